// SPDX-License-Identifier: GPL-3.0-or-later
// The autostart entry: the Exec value's quoting read back, malformed values refused with a reason,
// and the entry written, recognised and removed, with the failures told by path and errno.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "scheduling/UAutostartEntry.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::TTempTree;

// The second path holds a blank, a percent sign, a double quote, a backtick, a dollar sign and a
// backslash, each with a meaning of its own in an Exec value. Getting one argument back shows that
// the writer's quoting and the reader's unquoting undo each other.
TEST(AutostartEntry, TheExecValueReadsBackAsTheOneProgramPath) {
    for (const std::string program :
         {"/opt/Velmora/Velmora", "/home/a b/Velmora", "/x/100%/\"q\"/`c`/$HOME/back\\slash/Velmora"}) {
        const TResult<std::vector<std::string>> args = SplitDesktopExec(DesktopExecValue(program));
        ASSERT_TRUE(args) << program << ": " << args.Error().Message();
        EXPECT_EQ(*args, std::vector<std::string>{program});
    }
}

// Each value breaks one quoting rule; the reason is searched for anywhere in the message, so the
// words around it may change.
TEST(AutostartEntry, AMalformedExecValueIsRefusedWithItsReason) {
    struct Case {
        const char* value;
        const char* reason;
    };
    const Case cases[] = {
        {"\"/opt/Velmora", "unclosed quote"},
        {"/opt/Velmora\\", "lone backslash"},
        {"/opt/\\qVelmora", "unknown escape"},
    };
    for (const Case& c : cases) {
        const TResult<std::vector<std::string>> args = SplitDesktopExec(c.value);
        // This must be an ASSERT, because the next line reads Error(), which belongs to a failed
        // result.
        ASSERT_FALSE(args) << c.value;
        EXPECT_NE(args.Error().Message().find(c.reason), std::string::npos) << args.Error().Message();
    }
}

TEST(AutostartEntry, WrittenRecognisedAndRemoved) {
    TTempTree t;
    // Nothing creates config/autostart beforehand, so the write has to make the missing folders
    // itself.
    const std::string entry = t.Path("config/autostart/Velmora.desktop");
    // The blank would split an unquoted value into "/opt/my" and "Velmora/Velmora".
    const std::string program = "/opt/my Velmora/Velmora";
    const TStatus written = WriteAutostartEntry(entry, program);
    ASSERT_TRUE(written) << written.Error().Message();
    EXPECT_TRUE(AutostartStartsProgram(entry, program));
    EXPECT_FALSE(AutostartStartsProgram(entry, "/opt/my Velmora/Other"));
    EXPECT_TRUE(RemoveAutostartEntry(entry));
    EXPECT_FALSE(AutostartStartsProgram(entry, program));
    EXPECT_TRUE(RemoveAutostartEntry(entry)) << "a missing entry is no failure";
}

TEST(AutostartEntry, FailuresTellThePathAndTheSystemsWords) {
    TTempTree t;
    // A file where the autostart folder should be.
    t.File("blocked", "");
    // "blocked" is a plain file, so the folder below it cannot be made. The error names that
    // folder, the step that failed, and not the entry.
    const TStatus written = WriteAutostartEntry(t.Path("blocked/autostart/Velmora.desktop"), "/opt/Velmora");
    ASSERT_FALSE(written);
    EXPECT_NE(written.Errno(), 0);
    EXPECT_EQ(written.Error().Path, t.Path("blocked/autostart"));
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(written.Error().Message().rfind(t.Path("blocked/autostart") + ": ", 0), 0u)
        << written.Error().Message();

    const TStatus lineBreak = WriteAutostartEntry(t.Path("autostart/Velmora.desktop"), "/opt/a\nb/Velmora");
    ASSERT_FALSE(lineBreak);
    EXPECT_EQ(lineBreak.Error().Message(), "The program's path holds a line break: /opt/a\nb/Velmora");
    // The refusal comes before any folder is created.
    EXPECT_FALSE(TTempTree::Exists(t.Path("autostart")));

    // A folder in the entry's place cannot be unlinked.
    const std::string folder = t.Folder("entry.desktop");
    const TStatus removed = RemoveAutostartEntry(folder);
    ASSERT_FALSE(removed);
    // Linux answers unlink on a folder with EISDIR.
    EXPECT_EQ(removed.Errno(), EISDIR);
    EXPECT_EQ(removed.Error().Path, folder);
    EXPECT_EQ(removed.Error().Message(), folder + ": " + std::strerror(EISDIR));
}

} // namespace
} // namespace velmora
