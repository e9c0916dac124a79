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
#include <sys/stat.h>

namespace velmora {

TSideState SideOf(const TFileAttri* node) {
    TSideState s;
    if (!node)
        return s;
    s.Kind = node->IsFolder ? TEntryKind::Folder : TEntryKind::File;
    s.Size = node->Size;
    s.MtimeNs = node->MtimeNs;
    s.Inode = node->Inode;
    return s;
}

bool SameSide(const TSideState& a, const TSideState& b) {
    return a.Kind == b.Kind && a.Size == b.Size && a.MtimeNs == b.MtimeNs && a.Inode == b.Inode;
}

namespace {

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
    switch (row.Code) {
    case LeftOnly:
    case RightNewer:
    case Conflict:
    case DeletedOnLeft:
    case DeleteOnLeft:
        ++folder.LeftChanges;
        break;
    case RightOnly:
    case LeftNewer:
    case DeletedOnRight:
    case DeleteOnRight:
    case Untouched:
        ++folder.RightChanges;
        break;
    default:
        break;
    }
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
            if (row.RowIsFolder) {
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

    void File(TFileAttri& row, const std::string& path, const TRecordEntry* entry) {
        TRowSides sides;
        sides.Left = SideOf(row.LeftNode);
        sides.Right = SideOf(row.RightNode);
        sides.TodayCode = row.Code;
        const bool trusted = in_.Trusted && entry;
        if (!row.LeftNode)
            sides.LeftHidden = Hidden(true, path, trusted ? &entry->Left : nullptr, row.RightNode);
        if (!row.RightNode)
            sides.RightHidden = Hidden(false, path, trusted ? &entry->Right : nullptr, row.LeftNode);
        const TRowDecision d = ClassifyRow(sides, entry, in_.Trusted, in_.Settings);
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
    }

    // An entry no row named: gone from both sides, or hidden on both (the filter, a folder not
    // listed). Only an entry whose path is missing on both sides goes.
    void NoRowFor(const TRecordEntry& entry) {
        if (in_.Changes && Gone(in_.LeftPrefix + entry.Path) && Gone(in_.RightPrefix + entry.Path))
            in_.Changes->Gone.push_back(entry.Path);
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
    if (input.Cursor && !cancelled.load(std::memory_order_relaxed))
        input.Cursor->Finish(classifier.Passed());
    return classifier.Counts();
}

} // namespace velmora
