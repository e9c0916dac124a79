// SPDX-License-Identifier: GPL-3.0-or-later
// The file through which a start from cron reaches the user's graphical session.
#pragma once
#include <string>

#include "base/UResult.h"

namespace velmora {

// The user's runtime folder: XDG_RUNTIME_DIR, else /run/user/UID. The system empties it at
// logout, which is what makes a scheduled start run only while the user is logged on.
std::string RuntimeFolder();

// "velmora-session" in the runtime folder.
std::string SessionVariablesFile();

// Writes DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of
// this process, those that are set, as `sh` assignments to `file` (owner-only, replaced
// atomically). Does nothing and succeeds when neither DISPLAY nor WAYLAND_DISPLAY is set:
// without a display there is no session to record.
TStatus RecordSessionVariables(const std::string& file);

// Writes the text to the file through a temporary file beside it and a rename, with the mode.
// The error's text is "<path>: <the system's words>".
TStatus WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode);

} // namespace velmora
