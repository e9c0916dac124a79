// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of the versions a run keeps beside others: a conflict's losing version ("Keep both")
// and an older version already in "__Save__", so that nothing is ever destroyed.
#include <ctime>
#include <functional>
#include <string>

#include "base/UResult.h"

namespace velmora {

// Whether a name (a path as the caller gave it, with the suffix put in) is already taken.
using TNameTaken = std::function<bool(const std::string& path)>;

// "name.conflict-YYYYMMDD-HHMMSS.ext" for `path` (a name, or a path whose last name is changed),
// with "-2", "-3" ... after the time while the name is taken. The extension is what follows the
// last dot of the name, unless that dot opens or ends it (".profile", "notes."). The name is
// shortened, on a character boundary, to stay within the 255 bytes a file name may have. EEXIST
// when no free name was found.
TResult<std::string> ConflictCopyName(const std::string& path, const std::tm& when, const TNameTaken& taken);

// The name an older version already kept in "__Save__" moves to before a newer one is kept under
// the file's own name: "name.YYYYMMDD-HHMMSS.ext" from the older version's modification time,
// with "-2", "-3" ... while taken; EEXIST when no free name was found.
TResult<std::string> OlderSavedName(const std::string& savedPath, const std::tm& modified,
                                    const TNameTaken& taken);

// A time as the local calendar time the names above carry.
std::tm LocalCalendarTime(std::time_t when);

} // namespace velmora
