// SPDX-License-Identifier: GPL-3.0-or-later
// The libxml2 wrapper: parse, navigate, edit and serialise.
#include "jobs/UXmlDocument.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "jobs/UXmlPrescan.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace velmora {
namespace {

// Turns bytes into a libxml2 tree, lets callers walk and edit it, and writes it back to bytes.
// Parse runs PrescanXml first, then libxml2 with two replaced SAX hooks that can stop it; the
// hooks report why through a thread-local pointer that Parse sets and clears. Element handles
// borrow nodes from the tree, while documents and fragments own theirs and free them when
// destroyed. A fragment carries deep copies from one tree to another, so neither tree points into
// the other.
const xmlChar* Chars(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// Takes ownership of a string libxml2 allocated: it is copied, then released with xmlFree. Null
// becomes an empty string.
std::string TakeString(xmlChar* text) {
    if (text == nullptr)
        return {};
    std::string result(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return result;
}

// The element's name with its prefix, if any, as the document spells it.
bool HasQualifiedName(const xmlNode* node, std::string_view name) {
    const std::string_view local(reinterpret_cast<const char*>(node->name));
    if (node->ns == nullptr || node->ns->prefix == nullptr)
        return local == name;
    const std::string_view prefix(reinterpret_cast<const char*>(node->ns->prefix));
    // The length test comes first, so that name[prefix.size()] is in range. For prefix "p" and
    // local name "SyncName", only a name of 1 + 1 + 8 = 10 characters goes on to the comparisons.
    return name.size() == prefix.size() + 1 + local.size() && name.substr(0, prefix.size()) == prefix &&
           name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == local;
}

// Set while a parse runs on this thread: why the parse was stopped by the hooks below.
thread_local std::string* gStopReason = nullptr;

void StopParser(void* context, const char* reason) {
    // The first reason is kept; a later call cannot overwrite it.
    if (gStopReason != nullptr && gStopReason->empty())
        *gStopReason = reason;
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

// A second guard behind PrescanXml, for layouts it might have misjudged: a document type
// declaration stops the parse before its internal subset, and so before any entity declaration.
void OnDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    StopParser(context, "it has a document type declaration, which a job list never has");
}

// Counts namespace declarations and attributes together, as the prescan does: 1 declaration with
// 1000 attributes makes 1001 and stops the parse. Otherwise libxml2's own handler must be called,
// since it is what builds the element in the tree.
void OnStartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                    const xmlChar** attributes) {
    if (namespaceCount + attributeCount > kMaxAttributesPerElement) {
        StopParser(context, "an element has too many attributes");
        return;
    }
    xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                          defaultedCount, attributes);
}

// The type test matters because xmlIsBlankNode also accepts CDATA sections; a CDATA section of
// spaces is therefore not blank here.
bool IsBlankText(const xmlNode* node) {
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(node)) != 0;
}

} // namespace

// ---- TXmlElement

std::string TXmlElement::Name() const {
    if (node_ == nullptr || node_->name == nullptr)
        return {};
    std::string name;
    if (node_->ns != nullptr && node_->ns->prefix != nullptr)
        name.append(reinterpret_cast<const char*>(node_->ns->prefix)).append(":");
    return name.append(reinterpret_cast<const char*>(node_->name));
}

// Looks at direct children only, not deeper descendants.
TXmlElement TXmlElement::FirstChild(std::string_view name) const {
    if (node_ == nullptr)
        return {};
    for (xmlNode* child = node_->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || child->name == nullptr)
            continue;
        if (HasQualifiedName(child, name))
            return TXmlElement(child);
    }
    return {};
}

// The list is a snapshot of borrowed handles: children appended later are not in it, and handles
// to removed children must not be used.
std::vector<TXmlElement> TXmlElement::ChildElements() const {
    std::vector<TXmlElement> result;
    if (node_ == nullptr)
        return result;
    for (xmlNode* child = node_->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            result.emplace_back(child);
    return result;
}

bool TXmlElement::HasChildElements() const {
    if (node_ == nullptr)
        return false;
    for (xmlNode* child = node_->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return true;
    return false;
}

std::string TXmlElement::Text() const {
    if (node_ == nullptr)
        return {};
    return TakeString(xmlNodeGetContent(node_));
}

TXmlElement TXmlElement::AppendChild(std::string_view name, std::string_view text) {
    // A string_view need not end in a zero byte, but libxml2 reads C strings, so both arguments
    // are copied first.
    const std::string ownName(name);
    const std::string ownText(text);
    // Not xmlNewTextChild: it would put the child into this element's namespace, and a reader that
    // matches exact names would no longer find it. The text is taken literally; the serialiser
    // escapes it.
    xmlNode* child =
        xmlNewDocRawNode(node_->doc, nullptr, Chars(ownName), text.empty() ? nullptr : Chars(ownText));
    if (child == nullptr)
        return {};
    // The tree owns the child from here on; the returned handle only refers to it.
    return TXmlElement(xmlAddChild(node_, child));
}

void TXmlElement::RemoveAllChildren() {
    if (node_ == nullptr)
        return;
    // Unlinking the first child makes its next sibling the new first child, so the loop ends when
    // none is left. Each child is freed with its whole subtree, which invalidates handles into it.
    while (xmlNode* child = node_->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
}

// ---- TXmlFragment

void TXmlFragment::TDocFree::operator()(_xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

TXmlFragment::TXmlFragment() = default;
TXmlFragment::~TXmlFragment() = default;
TXmlFragment::TXmlFragment(TXmlFragment&&) noexcept = default;
TXmlFragment& TXmlFragment::operator=(TXmlFragment&&) noexcept = default;

TXmlFragment TXmlFragment::CopyFrom(TXmlElement first) {
    TXmlFragment fragment;
    if (!first)
        return fragment;
    xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    fragment.holder_.reset(doc);
    // A document has a single root, so this wrapper element holds the run of siblings. It is never
    // copied out itself.
    xmlNode* holder = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("Kept"), nullptr);
    xmlDocSetRootElement(doc, holder);
    for (xmlNode* node = first.Node(); node != nullptr; node = node->next) {
        if (IsBlankText(node))
            continue;
        // The 1 asks for a deep copy, with attributes and descendants. The copy is made for the
        // holder's document, so the source document may be freed afterwards.
        if (xmlNode* copy = xmlDocCopyNode(node, doc, 1))
            xmlAddChild(holder, copy);
    }
    return fragment;
}

bool TXmlFragment::Empty() const {
    return !holder_ || xmlDocGetRootElement(holder_.get())->children == nullptr;
}

// Copies once more instead of moving the nodes, so the fragment stays intact and can be appended
// again.
void TXmlFragment::AppendCopiesTo(TXmlElement parent) const {
    if (!holder_ || !parent)
        return;
    for (xmlNode* node = xmlDocGetRootElement(holder_.get())->children; node != nullptr; node = node->next)
        if (xmlNode* copy = xmlDocCopyNode(node, parent.Node()->doc, 1))
            xmlAddChild(parent.Node(), copy);
}

// ---- TXmlDocument

void TXmlDocument::TDocFree::operator()(_xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

TXmlDocument::TXmlDocument(_xmlDoc* doc) : doc_(doc) {}
TXmlDocument::~TXmlDocument() = default;
// A moved-from document holds null and must not be serialised or given an encoding, as both read
// through doc_.
TXmlDocument::TXmlDocument(TXmlDocument&&) noexcept = default;
TXmlDocument& TXmlDocument::operator=(TXmlDocument&&) noexcept = default;

TResult<TXmlDocument> TXmlDocument::Parse(std::string_view bytes) {
    static constexpr const char* kNotWellFormed = "it is not well-formed XML";
    // xmlCtxtReadMemory takes the size as an int, so a larger size would not survive the cast
    // below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return TextError(kNotWellFormed, {}, EFBIG);
    if (TStatus prescan = PrescanXml(bytes); !prescan)
        return std::move(prescan).Error();
    xmlParserCtxt* context = xmlNewParserCtxt();
    if (context == nullptr)
        return TextError(kNotWellFormed, {}, ENOMEM);
    // The handler table belongs to this context, so other parsers in the process keep their own
    // hooks.
    context->sax->internalSubset = OnDocumentType;
    context->sax->startElementNs = OnStartElement;
    std::string stopReason;
    gStopReason = &stopReason;
    // No network, no external entities or DTDs loaded, no error text on stderr.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc* doc =
        xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
    // Cleared before stopReason goes out of scope, so the pointer never outlives the string.
    gStopReason = nullptr;
    // A parse stopped by a hook counts as failed even if libxml2 hands back a tree.
    const bool wellFormed = doc != nullptr && context->wellFormed != 0 && stopReason.empty();
    TError error;
    if (!wellFormed) {
        error.Text = stopReason;
        if (stopReason.empty()) {
            error.Text = kNotWellFormed;
            if (const xmlError* last = xmlCtxtGetLastError(context); last != nullptr && last->line > 0)
                error.Text += " (line " + std::to_string(last->line) + ")";
        }
    }
    // Freed only after the last error was read, because that error lives in the context. The tree
    // is separate and survives this call.
    xmlFreeParserCtxt(context);
    if (!wellFormed) {
        // A failed parse may have left a partial tree; xmlFreeDoc accepts null as well.
        xmlFreeDoc(doc);
        return error;
    }
    return TXmlDocument(doc);
}

TXmlElement TXmlDocument::Root() const {
    return TXmlElement(xmlDocGetRootElement(doc_.get()));
}

// Changes only the label, which Serialize later uses as the output encoding. The tree's text needs
// no conversion, since libxml2 holds it as UTF-8 in memory. The old label is freed and the new one
// duplicated, because the document owns that string.
void TXmlDocument::SetDeclaredEncoding(const std::string& encoding) {
    if (doc_->encoding != nullptr)
        xmlFree(const_cast<xmlChar*>(doc_->encoding));
    doc_->encoding = xmlStrdup(Chars(encoding));
}

TResult<std::string> TXmlDocument::Serialize() const {
    const char* encoding =
        doc_->encoding != nullptr ? reinterpret_cast<const char*>(doc_->encoding) : "UTF-8";
    xmlChar* bytes = nullptr;
    int size = 0;
    // The final 0 turns formatting off, so no indentation is added. The buffer stays null when the
    // output cannot be produced, for example for an unknown encoding.
    xmlDocDumpFormatMemoryEnc(doc_.get(), &bytes, &size, encoding, 0);
    if (bytes == nullptr)
        return TextError(std::string("the encoding ") + encoding + " cannot be written");
    // The length comes from size, not from a terminator: UTF-16 output contains zero bytes.
    std::string result(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    xmlFree(bytes);
    return result;
}

} // namespace velmora
