// SPDX-License-Identifier: GPL-3.0-or-later
// The node of a scanned tree and the row of a comparison (TFileAttri), and the three roots of one
// analysis.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/UFileIdentity.h"

namespace velmora {

// One node of a scanned folder tree (scan group) or one row of a comparison result (row
// group). FileCount and Children serve both.
//
// A tree may hold hundreds of thousands of nodes, so a node stores only what cannot be
// derived: a scan node keeps its bare name and finds its full path through its parents (the
// root of a scan tree holds the scanned folder's prefix in Name); a row keeps the two scan
// nodes it was made from and reads names, times, sizes, attributes and paths through them.
// Children are held by value; a scan node's children are final before anything points at them.
class TFileAttri {
public:
    TFileAttri() = default;
    TFileAttri(const TFileAttri&) = delete;
    TFileAttri& operator=(const TFileAttri&) = delete;
    TFileAttri(TFileAttri&&) noexcept = default;
    TFileAttri& operator=(TFileAttri&&) noexcept = default;

    // The fields are ordered and sized to keep a node small; the values are those of the
    // 32-bit fields they stand for.

    // --- both groups
    std::vector<TFileAttri> Children;

    // --- scan group
    std::string Name;
    // Scan nodes: the folder holding it, null at the root. File rows (which have no parent) of a
    // move carried over (ChoiceMoveSource, ChoiceMoveTarget): the row at the move's other end.
    const TFileAttri* Parent = nullptr;
    std::int64_t Size = 0;
    std::int64_t MtimeNs = 0; // the real modification time, where the packed Time clamps
    std::uint64_t Stamp = 0;  // IdentityStamp of the entry at the scan
    std::uint64_t Inode = 0;  // the entry's inode, which the record of the last run compares
    std::int32_t Time = 0;
    std::uint32_t Attr = 0;

    // --- row group
    const TFileAttri* LeftNode = nullptr;  // the left scan node of this row, or none
    const TFileAttri* RightNode = nullptr; // the right scan node of this row, or none
    std::int32_t LeftChanges = 0;          // file rows below with code 1 or 3
    std::int32_t RightChanges = 0;         // file rows below with code 2 or 4

    // --- both groups
    std::int32_t FileCount = 0;

    std::int8_t Code = -1;       // row: comparison code
    std::int8_t RowIsFolder = 0; // row: 1 folder, 0 file
    std::int8_t IsFolder = 0;    // scan: 1 folder entry, 0 file
    std::uint8_t Choice = 0;     // row: what the job's settings chose (TRowChoice bits)

    // Row fields read through the scan nodes; a side without a file reads time -1,
    // attributes -1, size 0 and an empty path.
    const std::string& RowName() const;
    std::int32_t LeftTime() const { return LeftNode ? LeftNode->Time : -1; }
    std::uint32_t LeftAttr() const { return LeftNode ? LeftNode->Attr : 0xFFFFFFFFu; }
    std::int64_t LeftSize() const { return LeftNode ? LeftNode->Size : 0; }
    std::string LeftPath() const { return LeftNode ? LeftNode->FullPath() : std::string(); }
    std::int32_t RightTime() const { return RightNode ? RightNode->Time : -1; }
    std::uint32_t RightAttr() const { return RightNode ? RightNode->Attr : 0xFFFFFFFFu; }
    std::int64_t RightSize() const { return RightNode ? RightNode->Size : 0; }
    std::string RightPath() const { return RightNode ? RightNode->FullPath() : std::string(); }
    TFileIdentity LeftIdentity() const { return LeftNode ? LeftNode->Identity() : TFileIdentity{}; }
    TFileIdentity RightIdentity() const { return RightNode ? RightNode->Identity() : TFileIdentity{}; }
    // Scan nodes: the entry as the scan saw it.
    TFileIdentity Identity() const { return {Size, MtimeNs, Stamp}; }

    // Scan nodes: the scanned folder's prefix followed by Name. The root gives its prefix.
    std::string FullPath() const;
    // The prefix of the entries of this folder: its full path with a trailing "/".
    std::string FolderPrefix() const;

    void AddChild(TFileAttri&& child) { Children.push_back(std::move(child)); }
};

// The three roots of one analysis. The result rows point into the two scan trees, so the
// three travel together; moving the holder keeps every node where it is.
struct TAnalysisResult {
    std::unique_ptr<TFileAttri> Left;
    std::unique_ptr<TFileAttri> Right;
    std::unique_ptr<TFileAttri> Result;
};

} // namespace velmora
