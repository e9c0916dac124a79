// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis worker and the comparison of two scanned trees into rows with codes 0 to 4.
#include "engine/UFileAnalyze.h"

#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/UFileOper.h"
#include "engine/UItemData.h"
#include "engine/URowCopy.h"
#include "engine/URunRecord.h"
#include "engine/UWinFile.h"
#include "engine/UWorkerThreads.h"
#include "platform/UDosTime.h"

namespace velmora {
namespace {

constexpr std::size_t kNoPartner = static_cast<std::size_t>(-1);

// Sorted and distinct, as a scan lists a folder: then a merge of the two listings pairs them.
bool MergeablePairing(const std::vector<TFileAttri>& nodes) {
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (!(nodes[i - 1].Name < nodes[i].Name))
            return false;
    return true;
}

// partner[i]: the right entry paired with left entry i, the first right entry not yet paired
// whose name equals the left name byte for byte, in listing order; kNoPartner when none. Names
// are not trimmed: "a " and "a" are two different files here.
std::vector<std::size_t> PairEntries(const std::vector<TFileAttri>& left,
                                     const std::vector<TFileAttri>& right) {
    std::vector<std::size_t> partner(left.size(), kNoPartner);
    if (MergeablePairing(left) && MergeablePairing(right)) {
        std::size_t j = 0;
        for (std::size_t i = 0; i < left.size() && j < right.size(); ++i) {
            while (j < right.size() && right[j].Name < left[i].Name)
                ++j;
            if (j < right.size() && right[j].Name == left[i].Name)
                partner[i] = j++;
        }
        return partner;
    }
    struct Candidates {
        std::vector<std::size_t> indices;
        std::size_t next = 0;
    };
    std::unordered_map<std::string_view, Candidates> byName;
    byName.reserve(right.size());
    for (std::size_t j = 0; j < right.size(); ++j)
        byName[right[j].Name].indices.push_back(j);
    for (std::size_t i = 0; i < left.size(); ++i) {
        auto it = byName.find(left[i].Name);
        if (it != byName.end() && it->second.next < it->second.indices.size())
            partner[i] = it->second.indices[it->second.next++];
    }
    return partner;
}

std::string FoldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool SameInode(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Packed times clamp before 1980 and after 2107, so two different times there pack alike: where
// either side clamps, the real modification times are compared, in the two-second steps of the
// packed form. Otherwise the packed values compare in time order (unsigned).
bool Clamped(PackedTime t) {
    return t == kFirstPackedTime || t == kLastPackedTime;
}

std::int64_t TwoSecondStep(std::int64_t mtimeNs) {
    constexpr std::int64_t kStep = 2000000000;
    return mtimeNs / kStep - (mtimeNs % kStep < 0 ? 1 : 0);
}

int CompareTimes(const TFileAttri& l, const TFileAttri& r) {
    if (Clamped(l.Time) || Clamped(r.Time)) {
        const std::int64_t a = TwoSecondStep(l.MtimeNs);
        const std::int64_t b = TwoSecondStep(r.MtimeNs);
        return a > b ? 1 : (a < b ? -1 : 0);
    }
    const std::uint32_t a = TimeOrder(l.Time);
    const std::uint32_t b = TimeOrder(r.Time);
    return a > b ? 1 : (a < b ? -1 : 0);
}

// Whether a side has a record of the last run: a folder here, or a side scanned by its source.
bool Recorded(const TFolderSource& side, const ISideSource* source) {
    return source ? true : side.DeviceType == 1;
}

} // namespace

bool TTreeComparer::SameEntryOnDisk(const TFileAttri& left, const TFileAttri& right) {
    if (!left.Parent || !right.Parent)
        return false;
    // On a side that ignores case, the other side's spelling finds this side's entry.
    return SameInode(right.Parent->FolderPrefix() + left.Name, right.FullPath()) ||
           SameInode(left.Parent->FolderPrefix() + right.Name, left.FullPath());
}

void TTreeComparer::PairCaseTwins(const TFileAttri& left, const TFileAttri& right,
                                  std::vector<std::size_t>& partner) const {
    std::vector<bool> taken(right.Children.size());
    bool leftUnpaired = false;
    for (std::size_t i = 0; i < partner.size(); ++i) {
        if (partner[i] != kNoPartner)
            taken[partner[i]] = true;
        else
            leftUnpaired = true;
    }
    if (!leftUnpaired || std::find(taken.begin(), taken.end(), false) == taken.end())
        return;
    std::unordered_map<std::string, std::vector<std::size_t>> rightByFolded;
    for (std::size_t j = 0; j < right.Children.size(); ++j)
        if (!taken[j])
            rightByFolded[FoldCase(right.Children[j].Name)].push_back(j);
    for (std::size_t i = 0; i < partner.size(); ++i) {
        if (partner[i] != kNoPartner)
            continue;
        auto it = rightByFolded.find(FoldCase(left.Children[i].Name));
        if (it == rightByFolded.end())
            continue;
        for (std::size_t j : it->second)
            if (!taken[j] && sameEntry_(left.Children[i], right.Children[j])) {
                partner[i] = j;
                taken[j] = true;
                break;
            }
    }
}

void TTreeComparer::AddCounts(const TFileAttri& row, TFileAttri& out) {
    if (row.RowIsFolder) {
        out.LeftChanges += row.LeftChanges;
        out.RightChanges += row.RightChanges;
        out.FileCount += row.FileCount;
        return;
    }
    ++rowCounter_;
    ++out.FileCount;
    if (row.Code == LeftOnly || row.Code == RightNewer)
        ++out.LeftChanges;
    else if (row.Code == RightOnly || row.Code == LeftNewer)
        ++out.RightChanges;
}

// One row for a pair of entries or for an entry of one side; a folder's row holds the comparison
// of what lies below it (a right file of a left folder's name has nothing below).
void TTreeComparer::AddRow(const TFileAttri* l, const TFileAttri* r, TFileAttri& out) {
    TFileAttri row;
    row.LeftNode = l;
    row.RightNode = r;
    if (l && r) {
        const int order = CompareTimes(*l, *r);
        row.Code = order > 0 ? LeftNewer : (order < 0 ? RightNewer : Same);
    } else
        row.Code = l ? LeftOnly : RightOnly;
    const TFileAttri& named = l ? *l : *r;
    row.RowIsFolder = named.IsFolder;
    if (named.IsFolder)
        CompareTrees(l ? *l : empty_, r ? *r : empty_, row);
    AddCounts(row, out);
    out.AddChild(std::move(row));
}

void TTreeComparer::CompareTrees(const TFileAttri& left, const TFileAttri& right, TFileAttri& out) {
    out.LeftChanges = 0;
    out.RightChanges = 0;
    out.FileCount = 0;
    if (left.Children.empty()) {
        out.Children.reserve(right.Children.size());
        for (const auto& r : right.Children) {
            if (Stopped())
                return;
            AddRow(nullptr, &r, out);
        }
        return;
    }
    if (right.Children.empty()) {
        out.Children.reserve(left.Children.size());
        for (const auto& l : left.Children) {
            if (Stopped())
                return;
            AddRow(&l, nullptr, out);
        }
        return;
    }

    std::vector<std::size_t> partner = PairEntries(left.Children, right.Children);
    PairCaseTwins(left, right, partner);
    const auto paired = static_cast<std::size_t>(
        std::count_if(partner.begin(), partner.end(), [](std::size_t p) { return p != kNoPartner; }));
    out.Children.reserve(left.Children.size() + right.Children.size() - paired);
    // Which right entries are paired is this comparison's own record: the scan trees stay as
    // the scan left them.
    std::vector<bool> rightPaired(right.Children.size(), false);
    for (std::size_t i = 0; i < left.Children.size(); ++i) {
        if (Stopped())
            return;
        if (partner[i] != kNoPartner) {
            rightPaired[partner[i]] = true;
            AddRow(&left.Children[i], &right.Children[partner[i]], out);
        } else {
            AddRow(&left.Children[i], nullptr, out);
        }
    }
    for (std::size_t j = 0; j < right.Children.size(); ++j) {
        if (Stopped())
            return;
        if (!rightPaired[j])
            AddRow(nullptr, &right.Children[j], out);
    }
    if (events_)
        events_->ProgressInfo(0, rowCounter_);
}

TFileAnalyze::TFileAnalyze(std::shared_ptr<TSyncTask> job, IEngineEvents& events, Completion done,
                           unsigned scanThreads, std::string runFilesFolder, TSideSources sources)
    : job_(std::move(job)), events_(events), done_(std::move(done)), scanThreads_(scanThreads),
      runFilesFolder_(std::move(runFilesFolder)), sources_(std::move(sources)), thread_([this] { Run(); }) {}

TFileAnalyze::~TFileAnalyze() {
    Wait();
}

void TFileAnalyze::Wait() {
    if (thread_.joinable())
        thread_.join();
}

void TFileAnalyze::Run() {
    TAnalysisOutcome outcome;
    try {
        outcome = Analyze();
    } catch (...) {
        // Out of memory or threads: the run ends here, and the completion step runs with why.
        outcome = TAnalysisOutcome{};
        outcome.End = TAnalysisEnd::Failed;
        outcome.Failure = TextError(WhyRunStopped("analysis", std::current_exception()));
    }
    if (done_)
        done_(std::move(outcome));
}

// Each file row against the pair's record, where there is one the run may trust; the record stays
// open in the outcome for the synchronisation to write.
void TFileAnalyze::Classify(const TSyncTask& job, const TBeenTortured& filter, TRecordOpening opening,
                            TAnalysisOutcome& outcome) {
    if (!runFilesFolder_.empty() && Recorded(job.LFolder, sources_.Left.get()) &&
        Recorded(job.RFolder, sources_.Right.get())) {
        if (const std::string line = RecordNotUsedLine(opening); !line.empty())
            events_.RecordNotUsed(line);
    }
    std::optional<TRecordCursor> cursor;
    if (opening.Trusted())
        cursor.emplace(opening.Record->Entries());
    TClassifyInput input;
    input.Settings = ThreeWaySettingsOf(job.SyncDirection, job.IsDeleteFile, job.Conflicts);
    input.Cursor = cursor ? &*cursor : nullptr;
    input.Trusted = opening.Trusted();
    input.Filter = &filter;
    input.Unreadable = &outcome.Unreadable;
    input.LeftPrefix = outcome.Roots.Left->Name;
    input.RightPrefix = outcome.Roots.Right->Name;
    input.LeftFar = sources_.Left != nullptr;
    input.RightFar = sources_.Right != nullptr;
    input.LeftWholeSeconds = sources_.Left && !sources_.Left->KnowsInodes();
    input.RightWholeSeconds = sources_.Right && !sources_.Right->KnowsInodes();
    TRecordChanges changes;
    if (opening.Record)
        input.Changes = &changes;
    outcome.Counts = ClassifyRows(*outcome.Roots.Result, input, job.Cancelled);
    // A record whose reading failed half way decided rows from part of its entries only: the
    // rows beyond count as having none, which is today's rules, never a deletion.
    outcome.RecordTrusted = opening.Trusted() && !(cursor && cursor->Failed());
    cursor.reset();
    if (opening.Record && !job.Cancelled.load()) {
        // Rows in step and paths gone from both sides are so whatever the run does next: the
        // record says so now, which also starts the record of a first run on a pair in step.
        TRunRecord& record = *opening.Record;
        const std::size_t prefix = input.LeftPrefix.size();
        // A write that fails ends the record's writing (what was committed stays): the rows
        // stand as classified, and the record is written no further this run.
        for (const TFileAttri* row : changes.InStep)
            (void)record.Put({row->LeftNode->FullPath().substr(prefix),
                              SideOf(row->LeftNode, input.LeftWholeSeconds),
                              SideOf(row->RightNode, input.RightWholeSeconds)});
        for (const std::string& path : changes.Gone)
            (void)record.Remove(path);
        (void)record.Commit();
    }
    outcome.Record = std::move(opening.Record);
}

TAnalysisOutcome TFileAnalyze::Analyze() {
    TSyncTask& job = *job_;
    TAnalysisOutcome outcome;

    // A side with a source is scanned by it, not here.
    const bool scanLeft = !sources_.Left && job.LFolder.DeviceType == 1;
    const bool scanRight = !sources_.Right && job.RFolder.DeviceType == 1;
    int unreachable = 0;
    // A folder over SSH is reached only through its source: without one it is unreachable,
    // never taken for an empty side.
    const auto unreached = [](const TFolderSource& side, ISideSource* source, bool scanHere) {
        if (scanHere)
            return !FolderReachable(side);
        if (source)
            return !source->Reachable();
        return side.DeviceType == 3;
    };
    if (unreached(job.LFolder, sources_.Left.get(), scanLeft))
        unreachable = LeftSide;
    if (unreached(job.RFolder, sources_.Right.get(), scanRight))
        unreachable = RightSide; // the right side wins when both fail
    if (unreachable != 0) {
        events_.FolderUnreachable(unreachable);
        outcome.End = TAnalysisEnd::Unreachable;
        outcome.UnreachableSide = unreachable;
        return outcome;
    }

    // The record is opened (and checked whole) on a thread of its own while the sides are
    // scanned: its cost hides behind the scan's instead of adding to it.
    // A far side's record is keyed by its address, as a local side's by its folder.
    std::future<TRecordOpening> opening;
    if (!runFilesFolder_.empty() && Recorded(job.LFolder, sources_.Left.get()) &&
        Recorded(job.RFolder, sources_.Right.get()))
        opening = std::async(std::launch::async, [this, &job] {
            return OpenPairRecord(
                runFilesFolder_, TRowCopier::NormalizeRoot(job.LFolder.FolerAllName),
                TRowCopier::NormalizeRoot(job.RFolder.FolerAllName),
                [](dev_t d) { return FileSystemNameOf(d); }, TRecordOptions{},
                TFarRoots{sources_.Left != nullptr, sources_.Right != nullptr});
        });

    TAnalysisResult& roots = outcome.Roots;
    roots.Left = std::make_unique<TFileAttri>();
    roots.Right = std::make_unique<TFileAttri>();
    roots.Result = std::make_unique<TFileAttri>();
    const TBeenTortured filter(job);
    {
        const unsigned threads = WorkerThreads(scanThreads_);
        TUnreadableFolders unreadable;
        // A side from a source is scanned (far away) while this machine scans its own.
        auto fromSource = [&job, &unreadable](ISideSource* source, TFileAttri* root) {
            return source ? std::async(std::launch::async,
                                       [&job, &unreadable, source, root] {
                                           return source->Scan(job, *root, unreadable, job.Cancelled);
                                       })
                          : std::future<TStatus>();
        };
        std::future<TStatus> leftSourced = fromSource(sources_.Left.get(), roots.Left.get());
        std::future<TStatus> rightSourced = fromSource(sources_.Right.get(), roots.Right.get());
        TFileAttri leftHere, rightHere; // what the local scan touches of a side from a source
        ScanSides(scanLeft ? &job.LFolder : nullptr, sources_.Left ? leftHere : *roots.Left,
                  scanRight ? &job.RFolder : nullptr, sources_.Right ? rightHere : *roots.Right, filter,
                  threads, &unreadable);
        for (std::future<TStatus>* sourced : {&leftSourced, &rightSourced}) {
            if (!sourced->valid())
                continue;
            // A cancelled far scan leaves its side empty; the run ends as cancelled below.
            if (TStatus scanned = sourced->get(); !scanned && !job.Cancelled.load()) {
                const TError& error = scanned.Error();
                TAnalysisOutcome failed;
                failed.End = TAnalysisEnd::Failed;
                failed.Failure =
                    TextError(error.Path.empty() ? error.Message() : error.Path + ": " + error.Message(),
                              error.Path, error.Errno);
                return failed;
            }
        }
        outcome.Unreadable = unreadable.Take();
    }
    for (const TUnreadableFolder& folder : outcome.Unreadable)
        events_.FolderUnreadable(folder.Path, folder.Message());
    events_.ProgressInfo(static_cast<std::int64_t>(roots.Left->FileCount) + roots.Right->FileCount, 0);

    TTreeComparer comparer(job.Cancelled, &events_);
    // A far side's paths name nothing on this disk (or another file): names differing in case
    // are two files there, and a copy that meets the other refuses to replace it.
    if (sources_.Left || sources_.Right)
        comparer.SetSameEntryTest([](const TFileAttri&, const TFileAttri&) { return false; });
    comparer.CompareTrees(*roots.Left, *roots.Right, *roots.Result);
    if (!job.Cancelled.load())
        Classify(job, filter, opening.valid() ? opening.get() : TRecordOpening{}, outcome);
    outcome.End = job.Cancelled.load() ? TAnalysisEnd::Cancelled : TAnalysisEnd::Completed;
    return outcome;
}

} // namespace velmora
