// SPDX-License-Identifier: GPL-3.0-or-later
// The session variables file and the atomic file write it shares with the autostart entry.
#include "scheduling/USessionFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

// Turns the environment of the running process into a small shell file that a later start can
// source. The path comes from the runtime folder, where a value of XDG_RUNTIME_DIR that is not
// absolute counts as unset. Each recorded value is quoted for the shell, and the finished text
// goes out in one atomic write, so a reader finds either the old file or the whole new one.
std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return runtime;
    return "/run/user/" + std::to_string(getuid());
}

std::string SessionVariablesFile() {
    return RuntimeFolder() + "/velmora-session";
}

namespace {
// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
// The error of a failed step on `path`, worded "<path>: <the system's words>".
TError FileError(const std::string& path, int err) {
    return TextError(path + ": " + std::strerror(err), path, err);
}
} // namespace

TStatus WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return FileError(path, errno);
    // mkstemp creates the file with owner-only access; fchmod sets exactly the given mode, which
    // the umask does not narrow.
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        // A write may take only part of the text, so the next one resumes at done.
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok)
            done += static_cast<std::size_t>(w);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && fsync(fd) == 0;
    // Kept because close may overwrite errno.
    const int savedErrno = errno;
    // close stands first so that the descriptor is released even after a failed step.
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return {};
    const TError error = FileError(path, ok ? errno : savedErrno);
    unlink(temp.c_str());
    return error;
}

TStatus RecordSessionVariables(const std::string& file) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland))
        return {};
    std::string text = "# The session of the running Velmora, read by its scheduled starts.\n";
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        // A value with a line break is left out, which keeps every assignment on one line.
        if (value && *value && !std::strchr(value, '\n'))
            text += "export " + std::string(name) + "=" + ShellQuote(value) + "\n";
    }
    return WriteFileAtomically(file, text, 0600);
}

} // namespace velmora
