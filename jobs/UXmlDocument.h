// SPDX-License-Identifier: GPL-3.0-or-later
// A small RAII wrapper over libxml2: a document, its elements, parsing and saving.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/UResult.h"

// libxml2's node and document types, so that users of this header need not see libxml2.
struct _xmlNode;
struct _xmlDoc;

namespace velmora {

// A handle to an element of a TXmlDocument; it does not own the element and is valid as long as
// the document holds it. A default-made handle is null.
class TXmlElement {
public:
    TXmlElement() = default;
    explicit TXmlElement(_xmlNode* node) : node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }
    // The name as the document spells it, with its namespace prefix if it has one.
    std::string Name() const;

    // The first child element of exactly that name as the document spells it, prefix included
    // (case-sensitive; "p:SyncName" is not "SyncName"); null when there is none.
    TXmlElement FirstChild(std::string_view name) const;
    // The child elements in document order (text, comments and processing instructions left out).
    std::vector<TXmlElement> ChildElements() const;
    bool HasChildElements() const;
    // The character content: every text and CDATA node below, joined.
    std::string Text() const;

    // Appends a child element in no namespace, whatever namespace this element is in; with a
    // non-empty text it holds that text (escaped on output), otherwise it has no content.
    TXmlElement AppendChild(std::string_view name, std::string_view text = {});
    // Removes and frees every child node.
    void RemoveAllChildren();

    _xmlNode* Node() const { return node_; }

private:
    _xmlNode* node_ = nullptr;
};

// Copies of a run of sibling nodes, kept apart from the document they came from, so that they can
// be put back, unchanged, into another document.
class TXmlFragment {
public:
    TXmlFragment();
    ~TXmlFragment();
    TXmlFragment(TXmlFragment&&) noexcept;
    TXmlFragment& operator=(TXmlFragment&&) noexcept;

    // Copies `first` and every sibling after it, leaving out text that is only whitespace.
    static TXmlFragment CopyFrom(TXmlElement first);

    bool Empty() const;
    // Appends copies of the kept nodes, in order, to `parent`.
    void AppendCopiesTo(TXmlElement parent) const;

private:
    struct TDocFree {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, TDocFree> holder_; // its root element holds the kept nodes
};

// An XML document parsed by libxml2 and owned by this object. It reads any encoding the document
// declares (or that its byte order mark gives) and keeps what stands around the root element:
// the declaration, comments and processing instructions.
class TXmlDocument {
public:
    ~TXmlDocument();
    TXmlDocument(TXmlDocument&&) noexcept;
    TXmlDocument& operator=(TXmlDocument&&) noexcept;

    // The document, or the error when the bytes are not well-formed XML ("it is not well-formed
    // XML", with " (line N)" of the first error when known) or are refused before parsing (the
    // refusal of PrescanXml, or of the parser itself). No text of the document is in the error.
    // A document type declaration is refused, so that no entity is ever declared, expanded or
    // loaded; the network is never used.
    static TResult<TXmlDocument> Parse(std::string_view bytes);

    // The root element; null when the document has none.
    TXmlElement Root() const;
    // Sets the encoding that the declaration names (a declaration is written in any case).
    void SetDeclaredEncoding(const std::string& encoding);
    // The document's bytes in its declared encoding (UTF-8 when it declares none), without added
    // whitespace; an error when the encoding cannot be written.
    TResult<std::string> Serialize() const;

private:
    explicit TXmlDocument(_xmlDoc* doc);
    struct TDocFree {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, TDocFree> doc_;
};

} // namespace velmora
