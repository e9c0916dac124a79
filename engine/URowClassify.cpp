// SPDX-License-Identifier: GPL-3.0-or-later
// Each file row of a comparison against the record of the last run: its code and its choice.
#include "engine/URowClassify.h"

#include <algorithm>
#include <numeric>

#include "engine/UFileOper.h"
#include "engine/UItemData.h"
#include "engine/URunRecord.h"
#include "platform/UDosTime.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

TSideState SideOf(const TFileAttri* node, bool wholeSeconds) {
    TSideState s;
    if (!node)
        return s;
    s.Kind = node->IsFolder ? TEntryKind::Folder : TEntryKind::File;
    s.Size = node->Size;
    s.MtimeNs = node->MtimeNs;
    s.Inode = node->Inode;
    return wholeSeconds ? s.WholeSeconds() : s;
}

bool SameSide(const TSideState& a, const TSideState& b) {
    return a.Kind == b.Kind && a.Size == b.Size && a.MtimeNs == b.MtimeNs && a.Inode == b.Inode;
}

namespace {

// Whether two regular files hold the same bytes (read through, never following a link). A cancel
// stops the reading: not the same.
bool SameContent(const std::string& a, const std::string& b, const std::atomic<bool>& cancelled) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int fb = fa < 0 ? -1 : ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    if (same) {
        std::vector<char> ba(1 << 16), bb(1 << 16);
        for (;;) {
            if (cancelled.load(std::memory_order_relaxed)) {
                same = false;
                break;
            }
            const ssize_t na = ::read(fa, ba.data(), ba.size());
            ssize_t nb = 0;
            while (na > 0 && nb < na) { // the same count from b, or its end
                const ssize_t n = ::read(fb, bb.data() + nb, static_cast<std::size_t>(na - nb));
                if (n <= 0)
                    break;
                nb += n;
            }
            if (na < 0 || na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) {
                same = false;
                break;
            }
            if (na == 0) {
                char extra;
                same = ::read(fb, &extra, 1) == 0;
                break;
            }
        }
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

bool Gone(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The code a decision shows as; a copy keeps the code of its side's presence.
std::int32_t CodeOf(const TRowDecision& d, const TFileAttri& row) {
    switch (d.Fate) {
    case TRowFate::InStep:
        return Same;
    case TRowFate::CopyLeftToRight:
        return row.RightNode ? LeftNewer : LeftOnly;
    case TRowFate::CopyRightToLeft:
        return row.LeftNode ? RightNewer : RightOnly;
    case TRowFate::Conflict:
        return Conflict;
    case TRowFate::DeleteOnLeft:
        return DeleteOnLeft;
    case TRowFate::DeleteOnRight:
        return DeleteOnRight;
    case TRowFate::DeletedOnLeft:
        return DeletedOnLeft;
    case TRowFate::DeletedOnRight:
        return DeletedOnRight;
    case TRowFate::LeftAlone:
    case TRowFate::Unknown:
        break;
    }
    // Left alone: today's code where it copies nothing this job's way would not matter, but a
    // receiving side's own change must never be overwritten by an older one.
    return Untouched;
}

std::uint8_t ChoiceOf(const TRowDecision& d) {
    std::uint8_t choice = 0;
    if (d.Winner == TConflictWinner::Left)
        choice |= LeftToRight;
    else if (d.Winner == TConflictWinner::Right)
        choice |= RightToLeft;
    if (d.SaveReplaced)
        choice |= ChoiceSaveReplaced;
    if (d.KeepLoser)
        choice |= ChoiceKeepBoth;
    if (d.ContentCheck)
        choice |= ChoiceContentCheck;
    return choice;
}

void CountChange(const TFileAttri& row, TFileAttri& folder) {
    if (const int side = ChangeSideOf(row.Code); side >= 0)
        ++(side == 0 ? folder.LeftChanges : folder.RightChanges);
}

class TClassifier {
public:
    TClassifier(const TClassifyInput& input, const std::atomic<bool>& cancelled)
        : in_(input), cancelled_(cancelled) {}

    void Folder(TFileAttri& folder, std::string& path) {
        folder.LeftChanges = 0;
        folder.RightChanges = 0;
        std::vector<std::size_t> order(folder.Children.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&folder](std::size_t a, std::size_t b) {
            return folder.Children[a].RowName() < folder.Children[b].RowName();
        });
        const std::size_t base = path.size();
        for (std::size_t i : order) {
            if (cancelled_.load(std::memory_order_relaxed))
                return;
            TFileAttri& row = folder.Children[i];
            if (base != 0)
                path += '/';
            path += row.RowName();
            const TRecordEntry* entry = in_.Cursor ? in_.Cursor->Seek(path, passed_) : nullptr;
            if (row.RowIsFolder && EmptyFolder(row, path, entry)) {
                CountChange(row, folder);
            } else if (row.RowIsFolder) {
                if (in_.Changes && row.LeftNode && row.RightNode && row.LeftNode->IsFolder &&
                    row.RightNode->IsFolder &&
                    (!entry || entry->Left.Kind != TEntryKind::Folder ||
                     entry->Right.Kind != TEntryKind::Folder))
                    in_.Changes->InStep.push_back(&row); // folders are remembered for their removal
                Folder(row, path);
                folder.LeftChanges += row.LeftChanges;
                folder.RightChanges += row.RightChanges;
            } else {
                File(row, path, entry);
                CountChange(row, folder);
            }
            path.resize(base);
        }
    }

    TClassifyCounts Counts() const { return counts_; }
    const TRecordCursor::TPassed& Passed() const { return passed_; }

private:
    // Whether a side's file that is gone today may only be hidden there: below a folder that
    // could not be read, or one the filter would not list as it was at the last run.
    bool Hidden(bool left, const std::string& path, const TSideState* recorded,
                const TFileAttri* other) const {
        if (in_.Unreadable) {
            const std::string full = (left ? in_.LeftPrefix : in_.RightPrefix) + path;
            for (const TUnreadableFolder& f : *in_.Unreadable)
                if (full.size() > f.Path.size() && full.compare(0, f.Path.size(), f.Path) == 0 &&
                    (full[f.Path.size()] == '/' || f.Path.back() == '/'))
                    return true;
        }
        if (!in_.Filter || !recorded || !recorded->Present() || recorded->Kind == TEntryKind::Folder)
            return false;
        const std::size_t slash = path.rfind('/');
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        // The folder below the root with its "/", as the scan gives it to the filter ("" at the root).
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::time_t seconds = static_cast<std::time_t>(recorded->MtimeNs / 1000000000);
        const PackedTime time = PackDosTime(seconds);
        const std::uint32_t attr = other ? other->Attr : 0;
        return in_.Filter->IsExcluded(folder, name, time, attr, recorded->Size) ||
               !in_.Filter->IsIncluded(folder, name, time, recorded->Size);
    }

    // A folder on one side only, empty, against a record to trust: made on the other side since the
    // last run, or left there when the other side removed it. Acted on as a file row would be.
    bool EmptyFolder(TFileAttri& row, const std::string& path, const TRecordEntry* entry) {
        if (!in_.Trusted || !row.Children.empty() || (row.LeftNode && row.RightNode))
            return false;
        const TFileAttri* node = row.LeftNode ? row.LeftNode : row.RightNode;
        if (!node || !node->IsFolder)
            return false;
        TRowSides sides;
        sides.Left = SideOf(row.LeftNode);
        sides.Right = SideOf(row.RightNode);
        sides.TodayCode = row.Code;
        if (!row.LeftNode)
            sides.LeftHidden = Hidden(true, path, nullptr, nullptr);
        if (!row.RightNode)
            sides.RightHidden = Hidden(false, path, nullptr, nullptr);
        const TRowDecision d = ClassifyRow(sides, entry, true, in_.Settings);
        switch (d.Fate) {
        case TRowFate::CopyLeftToRight:
        case TRowFate::CopyRightToLeft:
        case TRowFate::DeleteOnLeft:
        case TRowFate::DeleteOnRight:
        case TRowFate::DeletedOnLeft:
        case TRowFate::DeletedOnRight:
            break;
        default:
            return false; // as without a record: neither made nor removed
        }
        row.Code = static_cast<std::int8_t>(CodeOf(d, row));
        row.Choice = ChoiceEmptyFolder;
        return true;
    }

    void File(TFileAttri& row, const std::string& path, const TRecordEntry* entry) {
        TRowSides sides;
        sides.Left = SideOf(row.LeftNode, in_.LeftWholeSeconds);
        sides.Right = SideOf(row.RightNode, in_.RightWholeSeconds);
        sides.TodayCode = row.Code;
        const bool trusted = in_.Trusted && entry;
        if (!row.LeftNode)
            sides.LeftHidden = Hidden(true, path, trusted ? &entry->Left : nullptr, row.RightNode);
        if (!row.RightNode)
            sides.RightHidden = Hidden(false, path, trusted ? &entry->Right : nullptr, row.LeftNode);
        // A side is compared by size and whole seconds where either the scan or the record knows no
        // more of it (SFTP now, or at the run that wrote the entry): a finer field on one end only
        // would count as a change of every file.
        TRowSides compared = sides;
        TRecordEntry coarse;
        if (entry) {
            coarse = *entry;
            if (in_.LeftWholeSeconds || entry->Left.WithoutInode()) {
                compared.Left = compared.Left.WholeSeconds();
                coarse.Left = coarse.Left.WholeSeconds();
            }
            if (in_.RightWholeSeconds || entry->Right.WithoutInode()) {
                compared.Right = compared.Right.WholeSeconds();
                coarse.Right = coarse.Right.WholeSeconds();
            }
        }
        TRowDecision d = ClassifyRow(compared, entry ? &coarse : nullptr, in_.Trusted, in_.Settings);
        // Changed on both sides to the same size: identical bytes are in step, whatever the times.
        // A far side's bytes are not read here (its path may name another file on this machine):
        // the row stays as decided.
        if (d.ContentCheck && row.LeftNode && row.RightNode && !in_.LeftFar && !in_.RightFar &&
            SameContent(row.LeftNode->FullPath(), row.RightNode->FullPath(), cancelled_))
            d = TRowDecision{};
        if (d.Conflict == TConflictKind::KindsDiffer && !in_.Trusted)
            return; // without a record, a file facing a folder is tried as today, and fails
        row.Code = static_cast<std::int8_t>(CodeOf(d, row));
        row.Choice = ChoiceOf(d);
        if (in_.Changes && d.Fate == TRowFate::InStep && row.LeftNode && row.RightNode &&
            (!entry || !SameSide(entry->Left, sides.Left) || !SameSide(entry->Right, sides.Right)))
            in_.Changes->InStep.push_back(&row);
        if (row.Code == Conflict)
            ++counts_.Conflicts;
        else if (row.Code == DeleteOnLeft)
            ++counts_.DeleteOnLeft;
        else if (row.Code == DeleteOnRight)
            ++counts_.DeleteOnRight;
        else if (row.Code == DeletedOnLeft || row.Code == DeletedOnRight)
            ++counts_.Deleted;
        if (in_.Trusted)
            NoteMoveEnd(row, entry, d);
    }

    // A file row that may be one end of a move on a side: its path vanished there since the last
    // run, or appeared there alone.
    void NoteMoveEnd(TFileAttri& row, const TRecordEntry* entry, const TRowDecision& d) {
        for (int side = 0; side < 2; ++side) {
            const TFileAttri* node = side == 0 ? row.LeftNode : row.RightNode;
            const TFileAttri* other = side == 0 ? row.RightNode : row.LeftNode;
            if (entry && !node) {
                const TSideState& was = side == 0 ? entry->Left : entry->Right;
                if (was.Present() && was.Kind != TEntryKind::Folder)
                    ends_[side].vanished.push_back({&row, was, d});
            } else if (!entry && node && !other && !node->IsFolder) {
                ends_[side].appeared.push_back(
                    {&row, SideOf(node, side == 0 ? in_.LeftWholeSeconds : in_.RightWholeSeconds), d});
            }
        }
    }

public:
    // Pairs the ends noted on each side; a pair the settings carry over as one rename is marked
    // on both rows and linked.
    void PairMovedFiles() {
        for (auto& side : ends_) {
            std::vector<TSideState> vanished, appeared;
            for (const TMoveEnd& e : side.vanished)
                vanished.push_back(e.state);
            for (const TMoveEnd& e : side.appeared)
                appeared.push_back(e.state);
            for (const auto& [v, a] : PairMoves(vanished, appeared)) {
                const TMoveEnd& from = side.vanished[v];
                const TMoveEnd& to = side.appeared[a];
                const TMoveFate fate = MoveOf(from.decision, to.decision);
                if (fate == TMoveFate::None)
                    continue;
                from.row->Choice |= ChoiceMoveSource;
                to.row->Choice |= ChoiceMoveTarget;
                from.row->Parent = to.row;
                to.row->Parent = from.row;
                ++counts_.Moves;
                --(fate == TMoveFate::MoveOnRight ? counts_.DeleteOnRight : counts_.DeleteOnLeft);
            }
        }
    }

private:
    struct TMoveEnd {
        TFileAttri* row;
        TSideState state;
        TRowDecision decision;
    };
    struct TMoveEnds {
        std::vector<TMoveEnd> vanished, appeared;
    };
    TMoveEnds ends_[2]; // left, right

    // An entry no row named: gone from both sides, or hidden on both (the filter, a folder not
    // listed). Only an entry whose path is missing on both sides goes.
    void NoRowFor(const TRecordEntry& entry) {
        if (in_.Changes && GoneFrom(true, entry) && GoneFrom(false, entry))
            in_.Changes->Gone.push_back(entry.Path);
    }

    // A far side's disk is not this machine's: there the scan tells, a path it did not list is gone
    // unless the scan could not have seen it (an unreadable folder, the filter).
    bool GoneFrom(bool left, const TRecordEntry& entry) const {
        if (left ? in_.LeftFar : in_.RightFar)
            return !Hidden(left, entry.Path, left ? &entry.Left : &entry.Right, nullptr);
        return Gone((left ? in_.LeftPrefix : in_.RightPrefix) + entry.Path);
    }

    const TClassifyInput& in_;
    const std::atomic<bool>& cancelled_;
    TClassifyCounts counts_;
    TRecordCursor::TPassed passed_ = [this](const TRecordEntry& entry) { NoRowFor(entry); };
};

} // namespace

TClassifyCounts ClassifyRows(TFileAttri& result, const TClassifyInput& input,
                             const std::atomic<bool>& cancelled) {
    TClassifier classifier(input, cancelled);
    std::string path;
    classifier.Folder(result, path);
    if (!cancelled.load(std::memory_order_relaxed))
        classifier.PairMovedFiles();
    if (input.Cursor && !cancelled.load(std::memory_order_relaxed))
        input.Cursor->Finish(classifier.Passed());
    return classifier.Counts();
}

} // namespace velmora
