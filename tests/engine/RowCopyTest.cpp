// SPDX-License-Identifier: GPL-3.0-or-later
// TRowCopier on its own, one row at a time: each way, new or replacing, previous versions kept,
// and every refusal or failure that must leave both sides as they were.
#include "engine/URowCopy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "SyncFixture.h"
#include "engine/UItemData.h"
#include "engine/UKeptNames.h"
#include "engine/USyncTempName.h"
#include "tests/common/TempTree.h"

namespace velmora::synctest {
namespace {

namespace fs = std::filesystem;
using test::TTempTree;

// kNew falls on an even second, so a test that wants an odd one adds 1 (11:30:04 becomes
// 11:30:05). kOld lies a day earlier, so a file's time tells which version is in place.
const std::time_t kOld = At(2024, 5, 1, 10, 0, 0);
const std::time_t kNew = At(2024, 5, 2, 11, 30, 4);

// A job's two sides, "L" and "R", in one temporary tree.
struct TSides {
    // Must stay the first member: left and right are initialised from it, and members are
    // initialised in the order they are declared.
    TTempTree tree{"rowcopy"};
    std::string left = tree.Folder("L");
    std::string right = tree.Folder("R");

    // The request the synchronisation makes for the row `relative` copied in `direction`: with the
    // destination's path and identity as the analysis saw them when `twoSided`.
    TCopyRequest Request(TDirection direction, const std::string& relative, bool twoSided) const {
        // Only RightToLeft swaps the sides. Any other direction, NoCopy included, reads from the
        // left, so a NoCopy request still carries well-formed paths.
        const bool toLeft = direction == RightToLeft;
        TCopyRequest request;
        request.Direction = direction;
        request.SourcePath = (toLeft ? right : left) + "/" + relative;
        // For a one-sided row the destination's path and identity stay as TCopyRequest sets them,
        // and the copier has to work out the path itself from its roots.
        if (twoSided) {
            request.DestinationPath = (toLeft ? left : right) + "/" + relative;
            // This is the real lstat, not the test's file access, so a lookup fault set on
            // TFaultyFileOps does not disturb the recorded identity. A destination that is not
            // there leaves the identity at its default.
            struct stat st {};
            if (::lstat(request.DestinationPath.c_str(), &st) == 0)
                request.DestinationIdentity = TFileIdentity::Of(st);
        }
        return request;
    }
};

// Every entry below `root` but folders and temporary files, with its bytes (a link: its
// target), permissions and time: what a failed copy must leave as it found.
std::map<std::string, std::string> Entries(const std::string& root) {
    // Two snapshots are compared with ==, so the map must hold whatever a failed copy could
    // damage. Folders are left out, which lets a failed copy leave behind a folder it had made,
    // and temporary files are checked apart through TempFilesIn.
    std::map<std::string, std::string> entries;
    std::error_code ec;
    // With the error code, a root that cannot be opened gives an end iterator and so an empty map,
    // not an exception. Links to folders are not entered by default; they are recorded as links.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
            IsSyncTempName(it->path().filename().string()))
            continue;
        // A FIFO must not be read here: opening one that has no writer would block the test for
        // good. Anything neither link nor regular file is therefore recorded by a fixed word.
        const std::string what = S_ISLNK(st.st_mode)   ? "-> " + fs::read_symlink(it->path(), ec).string()
                                 : S_ISREG(st.st_mode) ? TTempTree::Read(it->path().string())
                                                       : std::string("(special)");
        // The key is what follows root in the path: "/t/L/f.txt" under "/t" gives "/L/f.txt". The
        // mode is printed in decimal, so 0644 reads 420, and the time counts whole seconds only.
        entries[it->path().string().substr(root.size())] =
            what + " mode " + std::to_string(st.st_mode & 07777) + " time " + std::to_string(st.st_mtime);
    }
    return entries;
}

// The mask keeps the set-ID and sticky bits along with the nine permission bits. If lstat fails,
// the failure is recorded with the path and the zeroed struct makes the result 0; the test goes
// on.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Like ModeOf, gives 0 after a recorded failure. lstat makes it the time of a link itself, not of
// its target.
std::time_t TimeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
}

// Each case builds its own two sides, copies a single row, then checks the outcome, the
// destination, "__Save__" and finally that the source is untouched.
TEST(RowCopy, CopiesOneRowEitherWay) {
    struct Case {
        const char* name;
        TDirection direction;
        std::string relative;
        bool replacing;
        // This field and the two after it have defaults, so a row of the table may stop at
        // `replacing` when it needs nothing more.
        bool keepPrevious = false;
        int linkError = 0;        // hard links refused: the previous version is moved instead
        std::string rootEnd = ""; // how the roots given to the copier end
    };
    const Case cases[] = {
        {"left to right, a new file in new folders", LeftToRight, "sub/deep/a.txt", false},
        {"right to left, a new file", RightToLeft, "b.txt", false},
        {"left to right, replacing", LeftToRight, "c.txt", true},
        {"right to left, replacing in a folder", RightToLeft, "sub/c.txt", true},
        {"replacing, the previous version kept", LeftToRight, "sub/d.txt", true, true},
        {"replacing without hard links, the previous version moved", RightToLeft, "d.txt", true, true, EPERM},
        {"a new file while previous versions are kept", LeftToRight, "sub/e.txt", false, true},
        {"roots given with a separator and blanks at the end", LeftToRight, "sub/f.txt", false, false, 0,
         "/ \t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSides s;
        const bool toLeft = c.direction == RightToLeft;
        const std::string sourceRoot = toLeft ? s.right : s.left;
        const std::string destinationRoot = toLeft ? s.left : s.right;
        const std::string source = sourceRoot + "/" + c.relative;
        const std::string destination = destinationRoot + "/" + c.relative;
        // 0640 differs from the 0600 given to the old destination, so the later mode check shows
        // that the permissions came from the source and were not kept from the replaced file.
        TTempTree::Write(source, "new " + c.relative, kNew + 1, 0640); // an odd second
        if (c.replacing)
            TTempTree::Write(destination, "OLD", kOld, 0600);
        // Only the source side is recorded, since the destination is meant to change.
        const auto sourceSide = Entries(sourceRoot);
        TFaultyFileOps ops;
        ops.linkError = c.linkError;
        // The roots may end in "/ \t" here while the request's paths are built from the plain
        // ones. The copier has to trim its roots, or the source would not be found below its own
        // side.
        TRowCopier copier(ops, s.left + c.rootEnd, s.right + c.rootEnd, c.keepPrevious);

        // `replacing` doubles as `twoSided`: a new file's request names no destination, a replaced
        // one carries the path and identity of the "OLD" file just written.
        const TCopyOutcome out = copier.Copy(s.Request(c.direction, c.relative, c.replacing));
        // Has to come before the folder permissions are compared below, because they are promised
        // only once the copies are over.
        copier.FinishFolders();

        EXPECT_TRUE(out.Copied);
        EXPECT_EQ(out.Problem.Text, "");
        EXPECT_EQ(out.Problem.Path, "");
        // The path is reported only for a new file, where the request did not have it. For "b.txt"
        // going left it is the left root plus "/b.txt"; for a replaced row it stays empty.
        EXPECT_EQ(out.NewDestinationPath, c.replacing ? "" : destination);
        EXPECT_EQ(TTempTree::Read(destination), "new " + c.relative);
        EXPECT_EQ(ModeOf(destination), 0640u);
        EXPECT_EQ(TimeOf(destination), kNew + 1);
        // The folders made on the way have their source's permissions once the copies are over.
        const std::string folder = fs::path(c.relative).parent_path().string();
        // "b.txt" has no parent folder and is skipped. For "sub/deep/a.txt" the folder is
        // "sub/deep", so only the innermost one is compared.
        if (!folder.empty()) {
            EXPECT_EQ(ModeOf(destinationRoot + "/" + folder), ModeOf(sourceRoot + "/" + folder));
        }
        const std::string saved = destinationRoot + "/__Save__/" + c.relative;
        // Both conditions are needed for a saved file: a new file has no previous version, and
        // without keepPrevious the old one is simply replaced.
        if (c.keepPrevious && c.replacing) {
            EXPECT_EQ(TTempTree::Read(saved), "OLD");
        } else {
            EXPECT_FALSE(TTempTree::Exists(saved));
        }
        // "__Save__" mirrors the folders copies go to, even where nothing was replaced yet.
        if (c.keepPrevious && !folder.empty()) {
            EXPECT_TRUE(fs::is_directory(destinationRoot + "/__Save__/" + folder));
        }
        EXPECT_EQ(Entries(sourceRoot), sourceSide);
        EXPECT_TRUE(TSyncTree::TempFilesIn(s.tree.Root()).empty());
    }
}

// Nothing is copied, the cause is named where it lies outside the source's reading, and no file
// on either side is changed, moved or left behind.
TEST(RowCopy, ARowNotCopiedLeavesBothSidesAsTheyWere) {
    struct Case {
        const char* name;
        // Changes the two sides (which hold "f.txt", newer on the left) and the file access, and
        // gives the row's request.
        std::function<TCopyRequest(TSides&, TFaultyFileOps&)> arrange;
        std::string problem;   // how the problem's text starts; empty: a reading error, no problem
        std::string problemAt; // the path it names, below the tree
        bool keepPrevious = false;
        // Done to the sides while the copy is written (the temporary file is full, not yet named).
        std::function<void(TSides&)> duringCopy = nullptr;
    };
    // These texts are compared as prefixes, so a longer message still matches. Expected texts that
    // end in "(" leave the system's own reason after the bracket unchecked.
    const std::string appeared = "already exists and is not overwritten";
    const std::string folderFacesFile = "is a folder facing a file";
    const std::string fileForFolder = "has a file where its folder should be";
    const std::string changed = "changed since the analysis: it is left as it is";
    const std::string notKept = "cannot be replaced: its previous version could not be kept in __Save__";
    // The request is made inside the call, so it records R/f.txt as it is at that moment. A case
    // that wants an outdated identity calls this first and changes the file afterwards.
    const auto replace = [](TSides& s, TFaultyFileOps&) { return s.Request(LeftToRight, "f.txt", true); };
    // Only the left side gets "g.txt": its name on the right is free when the copy starts, and
    // duringCopy takes it later.
    const auto addNew = [](TSides& s, TFaultyFileOps&) {
        s.tree.File("L/g.txt", "new g", kNew);
        return s.Request(LeftToRight, "g.txt", false);
    };
    // Keeps the old file's time and mode and changes only the content, from three bytes to four. A
    // check of modification time alone would miss it and overwrite the user's work.
    const auto userSaves = [](TSides& s) { s.tree.File("R/f.txt", "USER", kOld, 0640); };
    const Case cases[] = {
        {"no copy planned", [](TSides& s, TFaultyFileOps&) { return s.Request(NoCopy, "f.txt", true); }, "",
         ""},
        {"the source vanished since the analysis",
         [](TSides& s, TFaultyFileOps&) {
             // Request never looks at the source, so the request is the same as for a file still
             // there. The loss comes out as a reading error: not copied, with no problem text and
             // no path.
             TCopyRequest request = s.Request(LeftToRight, "f.txt", true);
             fs::remove(s.tree.Path("L/f.txt"));
             return request;
         },
         "", ""},
        {"the source is a folder facing a file",
         [](TSides& s, TFaultyFileOps&) {
             // Making "L/d/inner" turns L/d into a folder, while the right has a plain file of the
             // same name. The problem names the side that holds the folder, here the left.
             s.tree.Folder("L/d/inner");
             s.tree.File("R/d", "OLD", kOld);
             return s.Request(LeftToRight, "d", true);
         },
         folderFacesFile, "L/d"},
        {"the destination is a folder facing a file",
         [](TSides& s, TFaultyFileOps&) {
             // The same clash the other way round: the folder is now on the right, so the path in
             // the problem moves to R/d.
             s.tree.File("L/d", "new", kNew);
             s.tree.File("R/d/inner.txt", "inner", kOld);
             return s.Request(LeftToRight, "d", true);
         },
         folderFacesFile, "R/d"},
        {"the source is not a regular file",
         [](TSides& s, TFaultyFileOps&) {
             // If the pipe could not be made, the case would test a missing source instead, so its
             // creation is checked too.
             EXPECT_EQ(::mkfifo(s.tree.Path("L/pipe").c_str(), 0644), 0);
             return s.Request(LeftToRight, "pipe", false);
         },
         "is not a regular file", "L/pipe"},
        {"the source lies outside its side's folder, in one whose name starts alike",
         [](TSides& s, TFaultyFileOps&) {
             // "Lx" begins with "L", so a bare prefix comparison would accept ".../Lx/x.txt" as
             // lying below ".../L". The root must be followed by a separator to match.
             TCopyRequest request = s.Request(LeftToRight, "x.txt", false);
             request.SourcePath = s.tree.File("Lx/x.txt", "x", kNew);
             return request;
         },
         "lies outside its side's folder", "Lx/x.txt"},
        {"a new file whose name was taken since the analysis",
         [](TSides& s, TFaultyFileOps&) { return s.Request(LeftToRight, "f.txt", false); }, appeared,
         "R/f.txt"},
        {"a file where a new file's folder should be",
         [](TSides& s, TFaultyFileOps&) {
             // The left has a folder "sub" where the right has a file of that name, so the folder
             // for the copy cannot be made. The problem names the file to be copied, not "R/sub".
             s.tree.File("L/sub/g.txt", "g", kNew);
             s.tree.File("R/sub", "a file", kOld);
             return s.Request(LeftToRight, "sub/g.txt", false);
         },
         fileForFolder, "R/sub/g.txt"},
        {"a file where a replaced file's folder should be",
         [](TSides& s, TFaultyFileOps&) {
             // The identity recorded is that of R/f.txt, then the path is moved to a name below
             // that file. A lookup there fails because a regular file stands where a folder is
             // needed.
             TCopyRequest request = s.Request(LeftToRight, "f.txt", true);
             request.DestinationPath = s.tree.Path("R/f.txt/g.txt");
             return request;
         },
         fileForFolder, "R/f.txt/g.txt"},
        {"the destination changed since the analysis",
         [&](TSides& s, TFaultyFileOps& o) {
             // The order matters: the identity is taken first, then the user saves. Taken
             // afterwards it would match the new file, and the copy would be right to replace it.
             TCopyRequest request = replace(s, o);
             userSaves(s);
             return request;
         },
         changed, "R/f.txt"},
        {"the destination changed while the copy was written", replace, changed, "R/f.txt", false, userSaves},
        {"the destination changed while the copy was written, previous versions kept", replace, changed,
         "R/f.txt", true, userSaves},
        {"the destination cannot be looked up",
         [](TSides& s, TFaultyFileOps& o) {
             // The fault is in the copier's file access only, so Request still records the
             // identity normally and the failure arises in Copy.
             o.lstatPath = "/R/f.txt", o.lstatError = EACCES;
             return s.Request(LeftToRight, "f.txt", true);
         },
         "cannot be reached (", "R/f.txt"},
        {"the copy cannot be created",
         [&](TSides& s, TFaultyFileOps& o) {
             o.createPath = "/R/", o.createError = EROFS;
             return replace(s, o);
         },
         "cannot be written (", "R/f.txt"},
        {"the new file's folder cannot be created",
         [&](TSides& s, TFaultyFileOps& o) {
             // L/sub exists and R/sub does not, so the copier has to create a folder, which is the
             // step made to fail.
             s.tree.File("L/sub/g.txt", "g", kNew);
             o.folderError = EACCES;
             return s.Request(LeftToRight, "sub/g.txt", false);
         },
         "cannot be written: its folder could not be created", "R/sub/g.txt"},
        {"the copy cannot take the destination's name",
         [&](TSides& s, TFaultyFileOps& o) {
             // The failure comes after the copy has been written, at the last step. The old file
             // must still hold its name and the finished temporary file must be gone.
             o.renameError = EIO;
             return replace(s, o);
         },
         "cannot be replaced (", "R/f.txt"},
        {"the previous version cannot be kept",
         [&](TSides& s, TFaultyFileOps& o) {
             // With previous versions asked for, a version that cannot be saved stops the row: the
             // old file stays in place instead of being replaced without a saved copy.
             o.saveError = EACCES;
             return replace(s, o);
         },
         notKept, "R/f.txt", true},
        {"without hard links the old file, moved to __Save__, comes back when the copy cannot take its name",
         [&](TSides& s, TFaultyFileOps& o) {
             // Without hard links the old file has already left its name when the rename fails, so
             // the copier must put it back. The comparison demands "OLD" at R/f.txt again and
             // nothing in "__Save__".
             o.linkError = EPERM, o.renameError = EIO;
             return replace(s, o);
         },
         "cannot be replaced (", "R/f.txt", true},
        {"a new file's name taken while it was written", addNew, appeared, "R/g.txt", false,
         [](TSides& s) { s.tree.File("R/g.txt", "USER", kOld); }},
        {"a new file's name taken while it was written, on a file system that names every file",
         [&](TSides& s, TFaultyFileOps& o) {
             // The temporary file then has a name of its own in the folder while it is written, so
             // the refusal must also remove that name. TempFilesIn at the end would find it.
             o.noAnonymous = true;
             return addNew(s, o);
         },
         appeared, "R/g.txt", false, [](TSides& s) { s.tree.File("R/g.txt", "USER", kOld); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSides s;
        // Every case starts from this pair, even those that copy another name, so damage to an
        // unrelated file is noticed as well.
        s.tree.File("L/f.txt", "NEW", kNew, 0644);
        s.tree.File("R/f.txt", "OLD", kOld, 0640);
        TFaultyFileOps ops;
        // Runs before the snapshot, so the changes the case makes itself count as the state to be
        // preserved.
        const TCopyRequest request = c.arrange(s, ops);
        auto before = Entries(s.tree.Root());
        // The hook fires inside Copy. It changes the sides and then takes the snapshot again,
        // since from then on the user's new file is what must survive.
        if (c.duringCopy)
            ops.beforeSetTime = [&] {
                c.duringCopy(s);
                before = Entries(s.tree.Root());
            };
        TRowCopier copier(ops, s.left, s.right, c.keepPrevious);

        const TCopyOutcome out = copier.Copy(request);
        copier.FinishFolders();

        EXPECT_FALSE(out.Copied);
        // With an empty expected text this compares two empty strings and always holds. The next
        // check is the one that catches a problem reported where none is expected.
        EXPECT_EQ(out.Problem.Text.substr(0, c.problem.size()), c.problem) << out.Problem.Text;
        EXPECT_EQ(out.Problem.Text.empty(), c.problem.empty()) << out.Problem.Text;
        EXPECT_EQ(out.Problem.Path, c.problemAt.empty() ? "" : s.tree.Path(c.problemAt));
        // Covers the whole tree, "__Save__" included, so a previous version saved and then left
        // there after a failure makes the maps differ.
        EXPECT_EQ(Entries(s.tree.Root()), before);
        EXPECT_TRUE(TSyncTree::TempFilesIn(s.tree.Root()).empty());
    }
}

// Copies of one run share the folders they make: many at once into the same new folders all
// land, with each file's own bytes.
TEST(RowCopy, CopiesAtOnceIntoTheSameNewFoldersAllLand) {
    TSides s;
    constexpr int kThreads = 8;
    constexpr int kFilesEach = 16;
    // Thread 2's file 7 is "a/b/c1/t2-7". The remainder spreads each thread's files over c0, c1
    // and c2, so all threads need the same three folders, while no two files share a name.
    auto name = [](int thread, int file) {
        return "a/b/c" + std::to_string(file % 3) + "/t" + std::to_string(thread) + "-" +
               std::to_string(file);
    };
    // Each file holds its own name, so bytes that ended up in the wrong file are seen. All sources
    // exist before the threads start.
    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFilesEach; ++f)
            s.tree.File("L/" + name(t, f), name(t, f), kNew);
    // One copier serves all threads. Previous versions are on, so the folders mirrored in
    // "__Save__" are made under the same contention.
    TRowCopier copier(RealFileOps(), s.left, s.right, true);
    // The outer vector has its full size before any thread runs, and each thread appends only to
    // its own inner one, so no lock is needed.
    std::vector<std::vector<TCopyOutcome>> outcomes(kThreads);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for the last copy.
        // FinishFolders and the reading of the outcomes depend on that.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int f = 0; f < kFilesEach; ++f)
                    outcomes[static_cast<std::size_t>(t)].push_back(
                        copier.Copy(s.Request(LeftToRight, name(t, f), false)));
            });
    }
    copier.FinishFolders();
    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFilesEach; ++f) {
            const TCopyOutcome& out = outcomes[static_cast<std::size_t>(t)][static_cast<std::size_t>(f)];
            EXPECT_TRUE(out.Copied) << name(t, f) << ": " << out.Problem.Text;
            EXPECT_EQ(TTempTree::Read(s.tree.Path("R/" + name(t, f))), name(t, f));
        }
    EXPECT_EQ(ModeOf(s.tree.Path("R/a/b/c0")), ModeOf(s.tree.Path("L/a/b/c0")));
}

// Blanks go from both ends first, then trailing separators: " \t/data/left//\r\n" becomes
// "/data/left//", then "/data/left". Blanks inside stay. "/" becomes empty, so that adding "/" and
// a name gives "/name" and not "//name".
TEST(RowCopy, ARootIsJoinedWithoutBlanksOrATrailingSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/left", "/data/left"},
        {"/data/left/", "/data/left"},
        {" \t/data/left//\r\n", "/data/left"},
        {"/data/a b ", "/data/a b"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [root, joined] : cases)
        EXPECT_EQ(TRowCopier::NormalizeRoot(root), joined) << "[" << root << "]";
}

TEST(RowCopy, KeepBothReplacesTheLoserOnlyOnceItsCopyIsBesideTheWinner) {
    // The left wins over the right: the right's version is copied beside the left's, then
    // replaced (kept in "__Save__"), then copied beside it on the right. A failure at any step
    // leaves the loser somewhere, never nowhere.
    struct Case {
        const char* name;
        // An empty string means no fault. The third case fails only on names with ".conflict-", so
        // the loser itself is read well and its first copy succeeds.
        const char* readFails; // a source path part whose reading fails
        bool copied;
        const char* right;      // R/f.txt afterwards
        const char* savedRight; // R/__Save__/f.txt ("-": none)
        int leftCopies;         // conflict copies holding the loser, on each side
        int rightCopies;
    };
    // In the third case the row counts as not copied although R/f.txt was already replaced: the
    // loser is then in "__Save__" and beside the winner on the left. In the second nothing has
    // changed yet.
    const Case cases[] = {
        {"all steps", "", true, "left's", "right's", 1, 1},
        {"the loser cannot be read", "/R/f.txt", false, "right's", "-", 0, 0},
        {"its second copy cannot be made", ".conflict-", false, "left's", "right's", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSides s;
        TTempTree::Write(s.left + "/f.txt", "left's", kNew);
        TTempTree::Write(s.right + "/f.txt", "right's", kOld);
        TFaultyFileOps ops;
        ops.readPath = c.readFails;
        ops.readBlock = *c.readFails ? 1 : 0;
        ops.noKernelCopy = true; // every byte through the reads the fault sees
        // The copier is told not to keep previous versions, yet "__Save__" is expected to hold
        // one: KeepPrevious in the request asks for it for this row alone.
        TRowCopier copier(ops, s.left, s.right, false);
        TCopyRequest request = s.Request(LeftToRight, "f.txt", true);
        // Request fills in only the destination's identity, so the winner's is added here.
        struct stat st {};
        ASSERT_EQ(::lstat(request.SourcePath.c_str(), &st), 0);
        request.SourceIdentity = TFileIdentity::Of(st);
        request.KeepPrevious = true;
        request.KeepBoth = true;
        const TCopyOutcome out = copier.CopyKeepingBoth(request, LocalCalendarTime(kNew));
        EXPECT_EQ(out.Copied, c.copied) << out.Problem.Text;
        EXPECT_EQ(TTempTree::Read(s.left + "/f.txt"), "left's");
        EXPECT_EQ(TTempTree::Read(s.right + "/f.txt"), c.right);
        const std::string saved = s.right + "/__Save__/f.txt";
        EXPECT_EQ(TTempTree::Exists(saved) ? TTempTree::Read(saved) : "-", c.savedRight);
        // Counts only names beginning "f.conflict-" that hold the loser's bytes, so a copy of the
        // wrong version does not count. The listing does not go into subfolders, so "__Save__"
        // stays out of it.
        const auto copies = [](const std::string& folder) {
            int n = 0;
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string().rfind("f.conflict-", 0) == 0 &&
                    TTempTree::Read(e.path().string()) == "right's")
                    ++n;
            return n;
        };
        EXPECT_EQ(copies(s.left), c.leftCopies);
        EXPECT_EQ(copies(s.right), c.rightCopies);
        // The outcome names each conflict copy that was made, even when the row failed: in the
        // third case the left path is set and the right one is empty.
        EXPECT_EQ(out.LeftConflictCopy.empty(), c.leftCopies == 0);
        EXPECT_EQ(out.RightConflictCopy.empty(), c.rightCopies == 0);
    }
}

// A link in place of the loser's folder fails the row at the link, whichever side's walk went
// last: the winner's folder being fine does not hide the loser's.
TEST(RowCopy, KeepBothThroughALinkOnTheLosersSideNamesTheLink) {
    TSides s;
    TTempTree::Write(s.left + "/d/f.txt", "left's", kNew);
    TTempTree::Write(s.tree.Path("outside/f.txt"), "outside's", kOld);
    // Writing to R/d/f.txt would follow this link and change a file outside the right side, which
    // the checks on "outside" below rule out.
    fs::create_directory_symlink(s.tree.Path("outside"), s.right + "/d");
    TRowCopier copier(RealFileOps(), s.left, s.right, false);
    // lstat does not follow a link in the last part of a path but does follow one in the middle.
    // The identity recorded is therefore that of outside/f.txt, and matching it is no reason to go
    // ahead.
    TCopyRequest request = s.Request(LeftToRight, "d/f.txt", true);
    request.KeepBoth = true;
    const TCopyOutcome out = copier.CopyKeepingBoth(request, LocalCalendarTime(kNew));
    EXPECT_FALSE(out.Copied);
    EXPECT_EQ(out.Problem.Text, kLinkNow);
    EXPECT_EQ(out.Problem.Path, s.right + "/d");
    EXPECT_EQ(TTempTree::Read(s.tree.Path("outside/f.txt")), "outside's");
    // The folder still holds its one file, so no conflict copy was written through the link
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(s.tree.Path("outside")), fs::directory_iterator()), 1);
}

} // namespace
} // namespace velmora::synctest
