// The libxml2 wrapper: parsing, encodings, navigation and saving.
#include <gtest/gtest.h>

#include "JobListFixture.h"
#include "jobs/UXmlDocument.h"

namespace velmora {
namespace {

TEST(XmlDocument, RefusesWhatIsNotWellFormed) {
    struct Case {
        const char* label;
        std::string bytes;
        int line;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"text", "hello", 1},
        {"unclosed", "<a>\n<b>\n</a>", 3},
        {"two roots", "<a/><b/>", 1},
        {"malformed UTF-8", "<a>\xC3\x28</a>", 1},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such-code\"?><a/>", 1},
    };
    for (const Case& c : cases) {
        TXmlParseError error;
        EXPECT_FALSE(TXmlDocument::Parse(c.bytes, &error)) << c.label;
        if (c.line > 0) {
            EXPECT_EQ(error.line, c.line) << c.label;
        }
    }
}

TEST(XmlDocument, NeverLoadsExternalEntities) {
    test::TTempFolder folder;
    const std::string secret = folder.File("secret.txt");
    test::WriteFile(secret, "top secret");
    const std::string xml =
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r><SyncName>a&x;b</SyncName></r>";
    const auto document = TXmlDocument::Parse(xml);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->Root().FirstChild("SyncName").Text().find("top secret"), std::string::npos);
}

TEST(XmlDocument, TextJoinsTextAndCdataButNotComments) {
    const auto document = TXmlDocument::Parse("<r><v>a<!-- no -->b<![CDATA[<c>]]>&amp;&#13;</v></r>");
    ASSERT_TRUE(document);
    const TXmlElement value = document->Root().FirstChild("v");
    EXPECT_EQ(value.Text(), "ab<c>&\r");
    EXPECT_FALSE(value.HasChildElements());
    EXPECT_FALSE(document->Root().FirstChild("V"));
}

TEST(XmlDocument, KeepsWhatStandsAroundTheRoot) {
    auto document = TXmlDocument::Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>"
                                        "<?pi one?><!--c--><r a=\"1\"><x/></r><!--d-->");
    ASSERT_TRUE(document);
    document->Root().RemoveAllChildren();
    document->SetDeclaredEncoding("utf-8");
    EXPECT_EQ(document->Serialize(), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                                     "<?pi one?>\n<!--c-->\n<r a=\"1\"/>\n<!--d-->\n");
}

} // namespace
} // namespace velmora
