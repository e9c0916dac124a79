// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an update installs: the files of a signed "Update.ini", each checked for a safe name, an
// address inside the update folder and a listed size and SHA-256.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updatecore/UUpdateIni.h"

namespace velmora::update {

struct TUpdateFile {
    std::string name;    // relative to the program's folder
    std::string address; // where it is downloaded from
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex
};

struct TUpdatePlan {
    std::string version;
    std::vector<TUpdateFile> files; // in the order of section "HTTP"
};

// The file name of an entry's address: the address with the folder address removed from its
// front; the whole address when it does not begin with it (such a name is refused below).
std::string FileNameOfAddress(std::string_view address, std::string_view folderAddress);

// True for a relative name that stays inside the program's folder: not absolute, no "..", no
// backslash, NUL or control character, no empty or "." part.
bool IsSafeFileName(std::string_view name);

// The plan of a description file, or std::nullopt with the reason in `error` when any entry is
// refused: then nothing of the update may be installed.
std::optional<TUpdatePlan> ReadUpdatePlan(const TUpdateIni& ini, std::string_view folderAddress,
                                          std::string* error);

// The backup of a replaced file: its whole name followed by ".BAK", so that "libx.so.5" and
// "libx.so.6" keep backups of their own.
std::string BackupName(std::string_view name);

} // namespace velmora::update
