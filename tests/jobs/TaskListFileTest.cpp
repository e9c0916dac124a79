// SPDX-License-Identifier: GPL-3.0-or-later
// The job list file element by element: the writer's exact output, round trips, and the reader's
// tolerances with hand-made files.
#include <gtest/gtest.h>

#include "JobListFixture.h"

namespace velmora {
namespace {

using test::LoadDetail;
using test::LoadKind;
using test::MakeFullJob;
using test::SaveDetail;
using test::SaveKind;
using test::TLoadKind;
using test::TSaveKind;
using test::TTempTree;

// Each test gets a fresh temporary folder and an empty list whose program folder is that temporary
// one. Tests reach the reader in two ways: LoadText feeds it made-up XML through a side file,
// while tests that also save write to the list's own path, so that SaveTaskList replaces the very
// file that was loaded. Stored() then shows the saved bytes. Whole strings are compared wherever
// the exact form of the file matters, and SameStoredFields compares jobs wherever only their
// content does.
class TaskListFormat : public ::testing::Test {
protected:
    TTempTree folder_;
    // Members are initialised in the order they are declared, and this initialiser uses folder_,
    // so folder_ has to stay above it.
    TSyncTaskList list_{ProgramFolder(folder_)};

    // Reads from the path of list_. A second list built on the same folder_ saves to that path
    // too, which lets the round trip test compare what the second list wrote.
    std::string Stored() const { return TTempTree::Read(list_.TaskListPath()); }
    // Loads `xml` from a file of its own into a fresh list.
    TResult<TJobListRead> LoadText(TSyncTaskList& list, const std::string& xml) const {
        // The name is the same on every call, so a test that loops over several texts relies on
        // each Write replacing the text before it.
        const std::string path = folder_.Path("hand-made.xml");
        TTempTree::Write(path, xml);
        return list.LoadTaskList(path);
    }
};

// Only the name and the include patterns are set. Everything else in the expected text is
// therefore a default: 0 for plain numbers, -1 for filter bounds and an empty element for texts.
TEST_F(TaskListFormat, WriterEmitsTheFixedOrderAndEncodings) {
    auto job = std::make_shared<TSyncTask>();
    job->SyncName = "Docs";
    job->IncludeFilterr = {"*.txt", "*.doc"};
    job->AddToTaskList(list_);
    ASSERT_TRUE(list_.SaveTaskList());

    // One string serves for both LFolder and RFolder because both are left at their defaults.
    // Numbers are written even when they are 0, and an empty text shrinks to a self-closed tag
    // such as <UserName/>.
    const std::string side = "<DeviceType>0</DeviceType><FolerAllName/><validate>0</validate><UserName/>"
                             "<PWD/><FactTime>0</FactTime><ActiveMode>0</ActiveMode><PrivateKey/>";
    const std::string bounds = "<FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax>"
                               "<FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax>";
    // Patterns are joined with CR LF, and the CR is written as &#13; because an XML parser turns a
    // bare CR LF into a single LF. The odd spellings, such as FolerAllName and ExcludeEmtpyFolder,
    // are part of the format: the reader matches names exactly, so a corrected spelling would no
    // longer be found in existing files.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TaskList><Tast><SyncName>Docs</SyncName><SyncID/><SyncDirection>0</SyncDirection>"
        "<ForcedOrVerified>0</ForcedOrVerified><IsDeleteFile>0</IsDeleteFile><SaveOldFile>0</SaveOldFile>"
        "<UseTempFile>0</UseTempFile><CheckNoChange>0</CheckNoChange><EstimateDiskSpace>0</EstimateDiskSpace>"
        "<LFolder>" +
        side + "</LFolder><RFolder>" + side +
        "</RFolder>"
        "<Filter><ExcludeEmtpyFolder>0</ExcludeEmtpyFolder><ExcludeHiddenFile>0</ExcludeHiddenFile>"
        "<ExcludeSystemFile>0</ExcludeSystemFile>"
        "<IncludeFilter><IncludeFilterr>*.txt&#13;\n*.doc&#13;\n</IncludeFilterr>" +
        bounds + "</IncludeFilter><ExcludeFilter><ExcludeFilterr/>" + bounds +
        "</ExcludeFilter></Filter>"
        "<Auto><StartAnalyze>0</StartAnalyze><StartSync>0</StartSync><ConnectAnalyze>0</ConnectAnalyze>"
        "<ConnectSync>0</ConnectSync><LogoffAnalyze>0</LogoffAnalyze><LogoffSync>0</LogoffSync>"
        "<PeriodAnalyze>0</PeriodAnalyze><PeriodSync>0</PeriodSync><Hours>0</Hours><minutes>0</minutes>"
        "<TaskScheduler/><TSsync>0</TSsync><TSanalyze>0</TSanalyze><Conflicts>0</Conflicts>"
        "<EnsureFolderTags>0</EnsureFolderTags></Auto></Tast></TaskList>\n";
    // The whole file is compared, so a new field, a changed order or added indentation fails here
    // and needs the expected text changed with it.
    EXPECT_EQ(Stored(), expected);
}

TEST_F(TaskListFormat, EmptyListIsARootWithoutChildren) {
    ASSERT_TRUE(list_.SaveTaskList());
    // With no file loaded the root is named TaskList. A list that was loaded keeps the root of its
    // file instead, as SaveKeepsRootAndWhatStandsAroundIt shows.
    EXPECT_EQ(Stored(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList/>\n");
}

// The three jobs cover markup characters with non-ASCII letters, a name with leading blanks and a
// trailing tab, and a job of defaults only. If the writer or the reader trimmed texts, the second
// job would no longer compare equal.
TEST_F(TaskListFormat, WrittenListReadsBackEqualAndRewritesByteForByte) {
    MakeFullJob("First <&> ünïcödé")->AddToTaskList(list_);
    MakeFullJob("  Second\t")->AddToTaskList(list_);
    std::make_shared<TSyncTask>()->AddToTaskList(list_); // every field at its default
    ASSERT_TRUE(list_.SaveTaskList());
    const std::string written = Stored();

    // A separate list does the reading, so the values compared below can only come from the file
    // and not from the memory of list_.
    TSyncTaskList reread(ProgramFolder(folder_));
    const TResult<TJobListRead> result = reread.LoadTaskList(list_.TaskListPath());
    EXPECT_EQ(LoadKind(result), TLoadKind::Complete);
    EXPECT_EQ(result->jobsRead, 3);
    // This has to be an ASSERT, because the loop below fetches jobs by index and would reach past
    // the end of a shorter list.
    ASSERT_EQ(reread.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(reread.GetSyncTask(i)->SameStoredFields(*list_.GetSyncTask(i))) << "job " << i;
        // SameStoredFields leaves ListState out, so it is checked by itself: a job just read
        // starts at 0.
        EXPECT_EQ(reread.GetSyncTask(i)->ListState, 0);
    }
    // Literal values are checked as well, since two jobs that had both lost a field would still
    // compare equal. The password holds both kinds of quote and all the markup characters, and the
    // key ends in a line feed that must survive.
    EXPECT_EQ(reread.GetSyncTask(0)->LFolder.PWD, "p\"w'd<&>");
    EXPECT_EQ(reread.GetSyncTask(0)->LFolder.PrivateKey, "-----KEY-----\nabc\n");

    // Saving what was just read must give the same bytes, so repeated loading and saving does not
    // make the file drift.
    ASSERT_TRUE(reread.SaveTaskList());
    EXPECT_EQ(Stored(), written);
}

TEST_F(TaskListFormat, SameStoredFieldsSeesEveryStoredField) {
    const auto base = MakeFullJob("A");
    EXPECT_TRUE(base->SameStoredFields(*MakeFullJob("A")));
    // Each entry changes one field of a job that otherwise equals base. The entries that assign 0
    // only prove something while MakeFullJob gives FileSizeMax, EnsureFolderTags and minutes
    // another value. An added empty pattern counts as a difference too.
    const std::vector<std::function<void(TSyncTask&)>> changes = {
        [](TSyncTask& j) { j.SyncName += "x"; },
        [](TSyncTask& j) { j.RFolder.PrivateKey = "k"; },
        [](TSyncTask& j) { j.LFolder.FactTime++; },
        [](TSyncTask& j) { j.ExcludeFilter.FileSizeMax = 0; },
        [](TSyncTask& j) { j.IncludeFilterr.push_back(""); },
        [](TSyncTask& j) { j.EnsureFolderTags = 0; },
        [](TSyncTask& j) { j.minutes = 0; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A new job is made for each change. If one were reused, the first difference would remain
        // and hide a later field that is not compared.
        auto changed = MakeFullJob("A");
        changes[i](*changed);
        EXPECT_FALSE(base->SameStoredFields(*changed)) << "change " << i;
    }
    // ListState and Cancelled describe a job while the program runs, so two jobs that differ only
    // in them still count as equal.
    auto state = MakeFullJob("A");
    state->ListState = 1;
    state->Cancelled = true;
    EXPECT_TRUE(base->SameStoredFields(*state)); // not stored
}

// A file made by hand: another root and job element names, things outside the root, elements in
// another order, indentation, lone LF pattern lines, CDATA, unknown elements, missing texts.
const char* const kHandMade = R"(<?xml version="1.0"?>
<!-- my jobs -->
<Jobs version="2" owner="me">
  <Job>
    <Auto>
      <EnsureFolderTags>5</EnsureFolderTags><Conflicts>4</Conflicts><TSanalyze>3</TSanalyze>
      <TSsync>2</TSsync><minutes>30</minutes><Hours>1</Hours><PeriodSync>0</PeriodSync>
      <PeriodAnalyze>1</PeriodAnalyze><LogoffSync>0</LogoffSync><LogoffAnalyze>0</LogoffAnalyze>
      <ConnectSync>0</ConnectSync><ConnectAnalyze>0</ConnectAnalyze><StartSync>0</StartSync>
      <StartAnalyze>1</StartAnalyze>
    </Auto>
    <Filter>
      <ExcludeFilter><FileSizeMax>-1</FileSizeMax><FileSizeMin>-1</FileSizeMin>
        <FileTimeMax>-1</FileTimeMax><FileTimeMin>-1</FileTimeMin></ExcludeFilter>
      <IncludeFilter><FileSizeMax>2147483647</FileSizeMax><FileSizeMin>-1</FileSizeMin>
        <FileTimeMax>-1</FileTimeMax><FileTimeMin>1</FileTimeMin>
        <IncludeFilterr>*.txt
*.doc</IncludeFilterr></IncludeFilter>
      <ExcludeSystemFile>1</ExcludeSystemFile><ExcludeHiddenFile>0</ExcludeHiddenFile>
      <ExcludeEmtpyFolder>2</ExcludeEmtpyFolder>
    </Filter>
    <RFolder><PrivateKey/><ActiveMode>0</ActiveMode><FactTime>0</FactTime><validate>0</validate>
      <FolerAllName>/srv/b</FolerAllName><DeviceType>1</DeviceType></RFolder>
    <LFolder><DeviceType>1</DeviceType><FactTime>7</FactTime><ActiveMode>8</ActiveMode>
      <validate>9</validate><FolerAllName><![CDATA[/srv/<a> & b]]></FolerAllName></LFolder>
    <EstimateDiskSpace>0</EstimateDiskSpace><CheckNoChange>0</CheckNoChange><UseTempFile>0</UseTempFile>
    <SaveOldFile>1</SaveOldFile><IsDeleteFile>0</IsDeleteFile><ForcedOrVerified>0</ForcedOrVerified>
    <SyncDirection>1</SyncDirection><Unknown>ignored</Unknown>
    <SyncName>Hand made</SyncName><SyncName>second SyncName is ignored</SyncName>
    <syncid>wrong case is not SyncID</syncid>
  </Job>
  <Other>
    <SyncName>Two</SyncName><SyncDirection>0</SyncDirection><ForcedOrVerified>0</ForcedOrVerified>
    <IsDeleteFile>0</IsDeleteFile><SaveOldFile>0</SaveOldFile><UseTempFile>0</UseTempFile>
    <CheckNoChange>0</CheckNoChange><EstimateDiskSpace>0</EstimateDiskSpace>
    <LFolder><DeviceType>0</DeviceType><validate>0</validate><FactTime>0</FactTime><ActiveMode>0</ActiveMode></LFolder>
    <RFolder><DeviceType>0</DeviceType><validate>0</validate><FactTime>0</FactTime><ActiveMode>0</ActiveMode></RFolder>
    <Filter><ExcludeEmtpyFolder>0</ExcludeEmtpyFolder><ExcludeHiddenFile>0</ExcludeHiddenFile>
      <ExcludeSystemFile>0</ExcludeSystemFile>
      <IncludeFilter><FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax><FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax></IncludeFilter>
      <ExcludeFilter><ExcludeFilterr>a&#13;&#13;b&#13;</ExcludeFilterr><FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax><FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax></ExcludeFilter></Filter>
    <Auto><StartAnalyze>0</StartAnalyze><StartSync>0</StartSync><ConnectAnalyze>0</ConnectAnalyze>
      <ConnectSync>0</ConnectSync><LogoffAnalyze>0</LogoffAnalyze><LogoffSync>0</LogoffSync>
      <PeriodAnalyze>0</PeriodAnalyze><PeriodSync>0</PeriodSync><Hours>0</Hours><minutes>0</minutes>
      <TSsync>0</TSsync><TSanalyze>0</TSanalyze><Conflicts>0</Conflicts><EnsureFolderTags>0</EnsureFolderTags></Auto>
  </Other>
  <!-- a comment inside the root is not a job -->
</Jobs>
<?velmora keep-me?>
)";

TEST_F(TaskListFormat, ReadsAHandMadeFile) {
    const TResult<TJobListRead> result = LoadText(list_, kHandMade);
    EXPECT_EQ(LoadKind(result), TLoadKind::Complete) << LoadDetail(result);
    // Job and Other both count as jobs, since the reader takes any element directly under the root
    // whatever its name. The comment inside the root adds none, which leaves 2.
    ASSERT_EQ(list_.Count(), 2);

    const TSyncTask& one = *list_.GetSyncTask(0);
    // Of two elements with the same name the first one wins.
    EXPECT_EQ(one.SyncName, "Hand made");
    // Names are matched with their case, so <syncid> is passed over like any unknown element. A
    // text element that is missing reads as an empty string and does not stop the reading.
    EXPECT_EQ(one.SyncID, "");
    EXPECT_EQ(one.SyncDirection, 1);
    EXPECT_EQ(one.SaveOldFile, 1);
    // In a CDATA section the < and & characters stand for themselves, so the path arrives without
    // any unescaping.
    EXPECT_EQ(one.LFolder.FolerAllName, "/srv/<a> & b");
    // The 9, 7 and 8 differ from each other and stand in the file in another order than the writer
    // uses, so a reader that went by position instead of by name would mix them up here.
    EXPECT_EQ(one.LFolder.validate, 9);
    EXPECT_EQ(one.LFolder.FactTime, 7);
    EXPECT_EQ(one.LFolder.ActiveMode, 8);
    EXPECT_EQ(one.LFolder.UserName, "");
    EXPECT_EQ(one.RFolder.FolerAllName, "/srv/b");
    EXPECT_EQ(one.RFolder.DeviceType, 1);
    // The two patterns are parted by a bare LF and the second has no line break after it, yet it
    // still counts as an entry.
    EXPECT_EQ(one.IncludeFilterr, (std::vector<std::string>{"*.txt", "*.doc"}));
    // A missing ExcludeFilterr gives no patterns at all, not a single empty one.
    EXPECT_TRUE(one.ExcludeFilterr.empty());
    EXPECT_EQ(one.IncludeFilter.FileTimeMin, 1);
    // This is the largest signed 32-bit number and is still accepted.
    // BadValueStopsTheReadingAtItsJob covers values outside the range.
    EXPECT_EQ(one.IncludeFilter.FileSizeMax, 2147483647);
    EXPECT_EQ(one.IncludeFilter.FileSizeMin, -1);
    // The number is kept as it stands in the file and is not reduced to 0 or 1.
    EXPECT_EQ(one.ExcludeEmtpyFolder, 2);
    EXPECT_EQ(one.ExcludeSystemFile, 1);
    EXPECT_EQ(one.StartAnalyze, 1);
    EXPECT_EQ(one.PeriodAnalyze, 1);
    EXPECT_EQ(one.Hours, 1);
    EXPECT_EQ(one.minutes, 30);
    // The values from here to EnsureFolderTags run 2, 3, 4, 5, so two swapped fields would show.
    EXPECT_EQ(one.TSsync, 2);
    EXPECT_EQ(one.TSanalyze, 3);
    EXPECT_EQ(one.Conflicts, 4);
    EXPECT_EQ(one.EnsureFolderTags, 5);
    EXPECT_EQ(one.TaskScheduler, "");

    const TSyncTask& two = *list_.GetSyncTask(1);
    EXPECT_EQ(two.SyncName, "Two");
    // The CRs are written as &#13; in the file, so the parser does not turn them into LF and the
    // splitter sees them. In a, CR, CR, b, CR the second CR ends an empty line, and the last one
    // ends b without adding an entry.
    EXPECT_EQ(two.ExcludeFilterr, (std::vector<std::string>{"a", "", "b"})); // lone CR breaks
}

TEST_F(TaskListFormat, SaveKeepsRootAndWhatStandsAroundIt) {
    // The text goes to the list's own path and not through LoadText, because SaveTaskList writes
    // there and Stored() reads there.
    TTempTree::Write(list_.TaskListPath(), kHandMade);
    ASSERT_EQ(LoadKind(list_.LoadTaskList(list_.TaskListPath())), TLoadKind::Complete);
    ASSERT_TRUE(list_.SaveTaskList());

    const std::string saved = Stored();
    // rfind with position 0 can only match at the very start, so a result of 0 means that the file
    // begins with this text. The comment, the root's name and its attributes are kept, the
    // declaration gains an encoding, and the job is written as Tast although it was read from
    // <Job>.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- my jobs -->\n"
                          "<Jobs version=\"2\" owner=\"me\"><Tast><SyncName>Hand made</SyncName>",
                          0),
              0u)
        << saved;
    EXPECT_NE(saved.find("</Tast><Tast><SyncName>Two</SyncName>"), std::string::npos);
    EXPECT_NE(saved.find("</Tast></Jobs>\n<?velmora keep-me?>\n"), std::string::npos);
    // The old job elements are replaced, not kept beside the new ones. Whatever the reader ignored
    // inside the root, such as unknown elements and comments, is therefore gone after a save.
    EXPECT_EQ(saved.find("<Job>"), std::string::npos);
    EXPECT_EQ(saved.find("Unknown"), std::string::npos);
    EXPECT_EQ(saved.find("a comment inside the root"), std::string::npos);

    // Reading the result into another list shows that renaming the job elements and dropping the
    // indentation changed no stored value.
    TSyncTaskList reread(ProgramFolder(folder_));
    ASSERT_EQ(LoadKind(reread.LoadTaskList(list_.TaskListPath())), TLoadKind::Complete);
    ASSERT_EQ(reread.Count(), 2);
    EXPECT_TRUE(reread.GetSyncTask(0)->SameStoredFields(*list_.GetSyncTask(0)));
    EXPECT_TRUE(reread.GetSyncTask(1)->SameStoredFields(*list_.GetSyncTask(1)));
}

// One job element whose name is given as raw bytes in the file's encoding.
std::string OneJobFile(const std::string& declaration, const std::string& nameBytes) {
    TSyncTask defaults;
    // Optional texts are left out, but all the numbers are there, because a missing one would stop
    // the reading. nameBytes goes in unescaped, so it must already be valid XML text in the
    // declared encoding. With an empty declaration the result starts with <L> and ends with </L>,
    // which other tests rely on when they cut the job out.
    return declaration + "<L><J><SyncName>" + nameBytes +
           "</SyncName><SyncDirection>0</SyncDirection><ForcedOrVerified>0</ForcedOrVerified>"
           "<IsDeleteFile>0</IsDeleteFile><SaveOldFile>0</SaveOldFile><UseTempFile>0</UseTempFile>"
           "<CheckNoChange>0</CheckNoChange><EstimateDiskSpace>0</EstimateDiskSpace>"
           "<LFolder><DeviceType>0</DeviceType><validate>0</validate><FactTime>0</FactTime>"
           "<ActiveMode>0</ActiveMode></LFolder><RFolder><DeviceType>0</DeviceType><validate>0</validate>"
           "<FactTime>0</FactTime><ActiveMode>0</ActiveMode></RFolder><Filter><ExcludeEmtpyFolder>0"
           "</ExcludeEmtpyFolder><ExcludeHiddenFile>0</ExcludeHiddenFile><ExcludeSystemFile>0"
           "</ExcludeSystemFile><IncludeFilter><FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax>"
           "<FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax></IncludeFilter><ExcludeFilter>"
           "<FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax><FileSizeMin>-1</FileSizeMin>"
           "<FileSizeMax>-1</FileSizeMax></ExcludeFilter></Filter><Auto><StartAnalyze>0</StartAnalyze>"
           "<StartSync>0</StartSync><ConnectAnalyze>0</ConnectAnalyze><ConnectSync>0</ConnectSync>"
           "<LogoffAnalyze>0</LogoffAnalyze><LogoffSync>0</LogoffSync><PeriodAnalyze>0</PeriodAnalyze>"
           "<PeriodSync>0</PeriodSync><Hours>0</Hours><minutes>0</minutes><TSsync>0</TSsync>"
           "<TSanalyze>0</TSanalyze><Conflicts>0</Conflicts><EnsureFolderTags>0</EnsureFolderTags></Auto>"
           "</J></L>";
}

TEST_F(TaskListFormat, ReadsEveryDeclaredEncodingAndSavesUtf8) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string name; // as UTF-8
    };
    // Byte E9 is é in both single-byte encodings, but byte 80 is € only in windows-1252, so that
    // case tells the two apart. The last two cases name no encoding, and XML then takes the bytes
    // as UTF-8.
    const Case cases[] = {
        {"ISO-8859-1", OneJobFile("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Caf\xE9 \xFC"),
         "Café ü"},
        {"windows-1252", OneJobFile("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "\x80 \x9C\xE9"),
         "€ œé"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + OneJobFile("<?xml version=\"1.0\"?>", "Caf\xC3\xA9"), "Café"},
        {"UTF-8 without declaration", OneJobFile("", "Caf\xC3\xA9"), "Café"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a folder of its own, so a file saved by the case before it cannot be read
        // by mistake.
        TTempTree folder;
        TSyncTaskList list(ProgramFolder(folder));
        TTempTree::Write(list.TaskListPath(), c.bytes);
        const TResult<TJobListRead> result = list.LoadTaskList(list.TaskListPath());
        ASSERT_EQ(LoadKind(result), TLoadKind::Complete) << LoadDetail(result);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.GetSyncTask(0)->SyncName, c.name);

        ASSERT_TRUE(list.SaveTaskList());
        const std::string saved = TTempTree::Read(list.TaskListPath());
        // The file must start with the utf-8 declaration, so a byte order mark from the source may
        // not be carried over. The name must follow in UTF-8 whatever encoding it was read from.
        EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<L><Tast><SyncName>" + c.name, 0),
                  0u)
            << saved;
    }
}

TEST_F(TaskListFormat, ReadsUtf16WithByteOrderMark) {
    const std::string utf8 = OneJobFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "Zoë");
    // FF FE marks the low byte as coming first. The declaration says only UTF-16, which leaves the
    // byte order to this mark.
    std::string utf16 = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // In UTF-8 ë is the two bytes C3 AB, and as U+00EB it becomes EB 00 here. The extra ++i
        // steps over the AB. Another non-ASCII letter in the name would need its own conversion.
        if (c == 0xC3) { // ë, the only non-ASCII letter here
            utf16 += static_cast<char>(0xEB);
            utf16 += '\0';
            ++i;
            continue;
        }
        // An ASCII character has the same number in UTF-16, so it only needs a zero high byte: '<'
        // becomes 3C 00.
        utf16 += static_cast<char>(c);
        utf16 += '\0';
    }
    ASSERT_EQ(LoadKind(LoadText(list_, utf16)), TLoadKind::Complete);
    ASSERT_EQ(list_.Count(), 1);
    EXPECT_EQ(list_.GetSyncTask(0)->SyncName, "Zoë");
}

// A job element with one value replaced, to see what stops the reading.
std::string WithReplaced(std::string file, const std::string& from, const std::string& to) {
    // Only the first match is replaced. The two folders and the two filters hold identical
    // elements, so callers must include enough of the surrounding text to hit the right one.
    const auto at = file.find(from);
    // ASSERT_NE needs a function that returns void, so EXPECT_NE is used. If the text is not
    // found, replace then throws std::out_of_range, and the test fails instead of running on an
    // unchanged file.
    EXPECT_NE(at, std::string::npos) << from;
    return file.replace(at, from.size(), to);
}

TEST_F(TaskListFormat, BadValueStopsTheReadingAtItsJob) {
    const std::string good = OneJobFile("", "Good");
    // The 3 is the length of <L> and the 4 that of </L>. This holds only because the declaration
    // passed above is empty.
    const std::string goodJob = good.substr(3, good.size() - 3 - 4); // "<J>...</J>"
    struct Case {
        const char* from;
        const char* to;
        // Part of the expected message: the element's path below the job, in some cases followed
        // by the reason.
        const char* path; // in the detail
    };
    // 3000000000 is above the 32-bit maximum of 2147483647, and -2147483649 is one below the
    // minimum. An empty element is a bad number, whereas an absent or differently spelt one is
    // reported as missing. When the whole LFolder is removed, the message names the first number
    // sought in it, not the folder.
    const Case cases[] = {
        {"<FileSizeMax>-1</FileSizeMax></IncludeFilter>",
         "<FileSizeMax>3000000000</FileSizeMax></IncludeFilter>",
         "\"Filter/IncludeFilter/FileSizeMax\" is not a 32-bit whole number"},
        {"<FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax></ExcludeFilter>",
         "<FileSizeMin>-2147483649</FileSizeMin><FileSizeMax>-1</FileSizeMax></ExcludeFilter>",
         "\"Filter/ExcludeFilter/FileSizeMin\""},
        {"<Hours>0</Hours>", "<Hours></Hours>", "\"Auto/Hours\" is not a 32-bit whole number"},
        {"<Hours>0</Hours>", "<Hours/>", "\"Auto/Hours\""},
        {"<Hours>0</Hours>", "", "\"Auto/Hours\" is missing"},
        {"<Hours>0</Hours>", "<hours>0</hours>", "\"Auto/Hours\" is missing"},
        {"<Hours>0</Hours>", "<Hours>1.5</Hours>", "\"Auto/Hours\""},
        {"<Hours>0</Hours>", "<Hours><n>1</n></Hours>", "\"Auto/Hours\" holds elements"},
        {"<SyncDirection>0</SyncDirection>", "<SyncDirection>0x1</SyncDirection>", "\"SyncDirection\""},
        {"<SyncName>Bad</SyncName>", "<SyncName><b>Bad</b></SyncName>", "\"SyncName\" holds elements"},
        {"<LFolder><DeviceType>0</DeviceType><validate>0</validate><FactTime>0</FactTime><ActiveMode>0"
         "</ActiveMode></LFolder>",
         "", "\"LFolder/DeviceType\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // The job is renamed before the case's own change, because one case looks for
        // <SyncName>Bad</SyncName>.
        std::string badJob = WithReplaced(goodJob, "<SyncName>Good</SyncName>", "<SyncName>Bad</SyncName>");
        badJob = WithReplaced(badJob, c.from, c.to);
        TSyncTaskList list(ProgramFolder(folder_));
        // The bad job stands between two good ones, so the third shows that reading stops there
        // and does not just skip the bad job.
        const TResult<TJobListRead> result = LoadText(list, "<L>" + goodJob + badJob + goodJob + "</L>");
        EXPECT_EQ(LoadKind(result), TLoadKind::StoppedEarly);
        EXPECT_EQ(result->jobsRead, 1);
        // The unread count includes the bad job itself: 3 jobs less 1 read leaves 2.
        EXPECT_EQ(result->jobsUnread, 2);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.GetSyncTask(0)->SyncName, "Good");
        // The detail counts jobs from 1, so the second element is "job 2".
        EXPECT_NE(LoadDetail(result).find(std::string("job 2: ") + c.path), std::string::npos)
            << LoadDetail(result);
        EXPECT_EQ(LoadDetail(result).find("3000000000"), std::string::npos) << "no values in the detail";
    }
}

TEST_F(TaskListFormat, MinusOneReadsAsNoBound) {
    ASSERT_EQ(LoadKind(LoadText(list_, OneJobFile("", "x"))), TLoadKind::Complete);
    const TSyncTask& job = *list_.GetSyncTask(0);
    // OneJobFile writes -1 for all four bounds of both filters, so both are held to the same
    // checks.
    for (const TFilterBounds& bounds : {job.IncludeFilter, job.ExcludeFilter}) {
        EXPECT_EQ(bounds.FileTimeMin, -1);
        EXPECT_EQ(bounds.FileTimeMax, -1);
        EXPECT_EQ(bounds.FileSizeMin, -1); // widened with its sign: the whole 64-bit value is -1
        EXPECT_EQ(bounds.FileSizeMax, -1);
    }
}

TEST_F(TaskListFormat, JobsWithTheSameSyncIdAreBothRead) {
    const std::string file = OneJobFile("", "A");
    // The 7 is 3 for <L> plus 4 for </L>, which leaves the bare job element.
    const std::string job = file.substr(3, file.size() - 7);
    const std::string withId =
        WithReplaced(job, "<SyncName>A</SyncName>", "<SyncName>A</SyncName><SyncID>7</SyncID>");
    // Two jobs share the ID 7 and two have none. Neither equal nor missing IDs make the reader
    // drop or merge jobs, so all 4 are counted.
    EXPECT_EQ(LoadText(list_, "<L>" + withId + withId + job + job + "</L>")->jobsRead, 4);
}

} // namespace
} // namespace velmora
