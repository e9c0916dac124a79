// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli sync --plan after the files changed under the plan: a source that is no longer the
// file the analysis saw, and folders on the way swapped for symbolic links, are left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "CliProcess.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::CliResult;
using test::Quote;
using test::RunCommand;
using test::TTempTree;

class PlanSwap : public ::testing::Test {
protected:
    CliResult Cli(const std::vector<std::string>& args) {
        return test::RunProgram(VELMORA_CLI, args, t.Path("stdout"), t.Path("stderr"));
    }

    TTempTree t{"planswap"};
};

TEST_F(PlanSwap, ARowWhoseFilesWereSwappedSinceTheAnalysisIsLeftAsItIs) {
    const std::time_t when = TTempTree::kDefaultTime;
    const struct {
        const char* name;
        // The files the analysis sees (left newer, so each row copies to the right) ...
        std::vector<std::pair<std::string, std::string>> files;
        // ... and what happens to them before the plan runs.
        void (*swap)(TTempTree& t);
        // A file that must not be written or copied anywhere.
        std::string untouched;
    } cases[] = {
        {"source replaced by another file of the same size and time",
         {{"L/a.txt", "plan"}, {"R/a.txt", "old"}},
         [](TTempTree& tree) {
             std::filesystem::rename(tree.Path("L/a.txt"), tree.Path("L/a.moved"));
             tree.File("L/a.txt", "swap", TTempTree::kDefaultTime + 10, 0600);
         },
         "R/a.txt"},
        {"source rewritten in place",
         {{"L/a.txt", "plan"}, {"R/a.txt", "old"}},
         [](TTempTree& tree) { tree.File("L/a.txt", "rewritten", TTempTree::kDefaultTime + 10); },
         "R/a.txt"},
        {"source folder now a link to a private folder",
         {{"L/sub/a.txt", "plan"}, {"R/sub/a.txt", "old"}},
         [](TTempTree& tree) {
             tree.File("private/a.txt", "secret", TTempTree::kDefaultTime + 10, 0600);
             std::filesystem::rename(tree.Path("L/sub"), tree.Path("L/sub.moved"));
             std::filesystem::create_directory_symlink(tree.Path("private"), tree.Path("L/sub"));
         },
         "R/sub/a.txt"},
        {"destination folder now a link, its file gone",
         {{"L/sub/a.txt", "plan"}, {"R/sub/a.txt", "old"}},
         [](TTempTree& tree) {
             tree.Folder("elsewhere");
             std::filesystem::rename(tree.Path("R/sub"), tree.Path("R/sub.moved"));
             std::filesystem::create_directory_symlink(tree.Path("elsewhere"), tree.Path("R/sub"));
         },
         "elsewhere/a.txt"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(t.Path("L"));
        std::filesystem::remove_all(t.Path("R"));
        std::filesystem::remove_all(t.Path("private"));
        std::filesystem::remove_all(t.Path("elsewhere"));
        for (const auto& [path, bytes] : c.files)
            t.File(path, bytes, path[0] == 'L' ? when + 10 : when);
        const std::string plan = t.Path("plan.json");
        const CliResult saved =
            Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R"), "--save-plan", plan});
        ASSERT_EQ(saved.status, 0) << c.name << saved.err;
        const bool existed = TTempTree::Exists(t.Path(c.untouched));
        const std::string before = existed ? TTempTree::Read(t.Path(c.untouched)) : "";
        c.swap(t);

        const CliResult r = Cli({"sync", "--plan", plan});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("Total numbers of error files : 1 ; Total numbers of synched files : 0"),
                  std::string::npos)
            << c.name << "\n"
            << r.out;
        EXPECT_EQ(TTempTree::Exists(t.Path(c.untouched)), existed) << c.name;
        if (existed) {
            EXPECT_EQ(TTempTree::Read(t.Path(c.untouched)), before) << c.name;
        }
    }
}

} // namespace
} // namespace velmora
