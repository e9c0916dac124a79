// SPDX-License-Identifier: GPL-3.0-or-later
// The libxml2 wrapper: parsing, encodings, navigation and saving.
#include <gtest/gtest.h>

#include "JobListFixture.h"
#include "jobs/UXmlDocument.h"
#include "jobs/UXmlPrescan.h"

namespace velmora {
namespace {

// Parse reports bad input through its result, and the message gives the line where the parser
// noticed the problem, which is not always where the mistake was made.
TEST(XmlDocument, RefusesWhatIsNotWellFormed) {
    struct Case {
        const char* label;
        std::string bytes;
        // 0 means that only the refusal is checked, not the wording or the line.
        int line;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"text", "hello", 1},
        {"unclosed", "<a>\n<b>\n</a>", 3},
        {"two roots", "<a/><b/>", 1},
        {"malformed UTF-8", "<a>\xC3\x28</a>", 1},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such-code\"?><a/>", 0},
    };
    for (const Case& c : cases) {
        const TResult<TXmlDocument> document = TXmlDocument::Parse(c.bytes);
        // The checks below call Error(), which needs a failed result, so the test must stop here
        // if the parse succeeded.
        ASSERT_FALSE(document) << c.label;
        if (c.line > 0) {
            EXPECT_EQ(document.Error().Message().rfind("it is not well-formed XML", 0), 0u) << c.label;
            EXPECT_NE(document.Error().Message().find(" (line " + std::to_string(c.line) + ")"),
                      std::string::npos)
                << c.label << ": " << document.Error().Message();
        }
    }
}

TEST(XmlDocument, NeverLoadsExternalEntities) {
    test::TTempTree folder;
    // The file really exists and can be read, so the refusal cannot be put down to a missing file.
    const std::string secret = folder.Path("secret.txt");
    test::TTempTree::Write(secret, "top secret");
    const std::string xml =
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r><SyncName>a&x;b</SyncName></r>";
    // A job list has no document type declaration: one is refused before any entity is declared.
    const TResult<TXmlDocument> document = TXmlDocument::Parse(xml);
    ASSERT_FALSE(document);
    EXPECT_NE(document.Error().Message().find("document type declaration"), std::string::npos)
        << document.Error().Message();
}

TEST(XmlDocument, ElementNamesMatchAsTheDocumentSpellsThem) {
    const auto document = TXmlDocument::Parse(
        "<q:TaskList xmlns:q=\"urn:q\" xmlns=\"urn:d\"><Tast><p:SyncName xmlns:p=\"urn:p\">P</p:SyncName>"
        "<q:SyncID>Q</q:SyncID><SyncID>plain</SyncID></Tast></q:TaskList>");
    ASSERT_TRUE(document);
    TXmlElement root = document->Root();
    EXPECT_EQ(root.Name(), "q:TaskList");
    // Names are compared as written, prefix included, and namespaces play no part. So "SyncName"
    // does not find <p:SyncName>, and "SyncID" passes over <q:SyncID> to the plain one after it.
    const TXmlElement job = root.FirstChild("Tast"); // in the default namespace, spelt without prefix
    ASSERT_TRUE(job);
    EXPECT_FALSE(job.FirstChild("SyncName"));
    EXPECT_EQ(job.FirstChild("p:SyncName").Text(), "P");
    EXPECT_EQ(job.FirstChild("SyncID").Text(), "plain");

    // Appended elements are in no namespace, whatever their parent's: no prefix is written.
    root.RemoveAllChildren();
    // AppendChild returns the new element, which allows the chaining. The element held in job has
    // just been removed from the tree, so job is not used from here on.
    root.AppendChild("Tast").AppendChild("SyncName", "N");
    const std::string saved = *document->Serialize();
    EXPECT_NE(saved.find("<q:TaskList xmlns:q=\"urn:q\" xmlns=\"urn:d\"><Tast><SyncName>N</SyncName></Tast>"),
              std::string::npos)
        << saved;
}

TEST(XmlPrescan, BoundsAttributesAndRefusesDocumentTypesInEveryLayout) {
    // Numbers the names, so attributes(2) gives " a0='v' a1='v'". XML forbids repeating an
    // attribute on one element.
    const auto attributes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "='v'";
        return text;
    };
    // Works for ASCII only: each character gets a zero byte before it in big-endian order or after
    // it in little-endian order.
    const auto utf16 = [](const std::string& text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : text)
            bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    struct Case {
        const char* label;
        std::string bytes;
        const char* refusal; // empty: passes
    };
    // The limit is 1000 for one element: 1000 pass and 1001 do not, and one xmlns declaration on
    // top of 1000 attributes also goes over. The case with rows of '=' shows that these count only
    // where they belong to an attribute of a real tag. UTF-7 is refused by name because markup can
    // be written in it without the usual '<' byte, while windows-1252 leaves ASCII bytes as they
    // are.
    const Case cases[] = {
        {"as many attributes as allowed", "<r" + attributes(1000) + "/>", ""},
        {"one more", "<r" + attributes(1001) + "/>", "more than 1000 attributes"},
        {"on an inner element", "<r><a" + attributes(1001) + "></a></r>", "more than 1000 attributes"},
        {"namespace declarations count", "<r xmlns:p='u'" + attributes(1000) + "/>",
         "more than 1000 attributes"},
        {"'=' in values, text, comments, CDATA and PIs is no attribute",
         "<?pi " + std::string(2000, '=') + "?><r a='" + std::string(2000, '=') + "'>" +
             std::string(2000, '=') + "<!--" + std::string(2000, '=') + "--><![CDATA[<x" + attributes(1001) +
             ">]]></r>",
         ""},
        {"UTF-16 LE", utf16("<r" + attributes(1001) + "/>", false), "more than 1000 attributes"},
        {"UTF-16 BE", utf16("<r" + attributes(1001) + "/>", true), "more than 1000 attributes"},
        {"UTF-16 document type", utf16("<!DOCTYPE r><r/>", true), "document type declaration"},
        {"document type", "<?xml version='1.0'?><!DOCTYPE r><r/>", "document type declaration"},
        {"document type after a byte order mark", "\xEF\xBB\xBF<!DOCTYPE r><r/>",
         "document type declaration"},
        {"UTF-7 hides markup", "<?xml version='1.0' encoding='UTF-7'?><r>+ADw-x/+AD4-</r>", "(utf-7)"},
        {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r>\xE9</r>", ""},
    };
    for (const Case& c : cases) {
        const TStatus prescan = PrescanXml(c.bytes);
        // The error is only fetched when the prescan failed, since a passing status has none to
        // give.
        const std::string refusal = prescan ? std::string() : prescan.Error().Message();
        if (*c.refusal == '\0') {
            EXPECT_TRUE(prescan) << c.label << ": " << refusal;
        } else {
            ASSERT_FALSE(prescan) << c.label;
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.label << ": " << refusal;
        }
    }
}

TEST(XmlDocument, TextJoinsTextAndCdataButNotComments) {
    const auto document = TXmlDocument::Parse("<r><v>a<!-- no -->b<![CDATA[<c>]]>&amp;&#13;</v></r>");
    ASSERT_TRUE(document);
    const TXmlElement value = document->Root().FirstChild("v");
    // The comment vanishes and the text on both sides of it is joined. The CDATA content is taken
    // literally, and &#13; stays a CR, which the CR LF pattern lines of the job list depend on.
    EXPECT_EQ(value.Text(), "ab<c>&\r");
    // The <c> comes from CDATA, so it is text and not a child element.
    EXPECT_FALSE(value.HasChildElements());
    EXPECT_FALSE(document->Root().FirstChild("V"));
}

TEST(XmlDocument, KeepsWhatStandsAroundTheRoot) {
    auto document = TXmlDocument::Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>"
                                        "<?pi one?><!--c--><r a=\"1\"><x/></r><!--d-->");
    ASSERT_TRUE(document);
    document->Root().RemoveAllChildren();
    // Only the encoding in the declaration changes. The version and standalone="yes" stay, and so
    // does the root's attribute after its children are removed.
    document->SetDeclaredEncoding("utf-8");
    // The input had no line breaks, but saving puts each node outside the root on a line of its
    // own.
    EXPECT_EQ(*document->Serialize(), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                                      "<?pi one?>\n<!--c-->\n<r a=\"1\"/>\n<!--d-->\n");
}

} // namespace
} // namespace velmora
