// SPDX-License-Identifier: GPL-3.0-or-later
// Writing, reading and removing the autostart entry, with the Desktop Entry quoting of Exec.
#include "scheduling/UAutostartEntry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

#include "scheduling/USessionFile.h"

namespace velmora {

// Keeps the login autostart entry of the program as a small desktop file. The path comes from the
// environment, and the write, check and remove functions all take it as an argument, so they share
// no state. Writing turns the program's path into an Exec value by quoting and then escaping it;
// the check runs the same two steps backwards, escapes first and quotes second, and compares the
// result with the path. The two directions have to stay mirror images, or an entry written here
// would no longer be recognised as the program's own.
std::string AutostartEntryPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // Only an absolute value counts, as the XDG base directory rules demand; a relative or empty
    // one falls through to HOME.
    if (config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.config";
    return base + "/autostart/Velmora.desktop";
}

// Two layers of escaping: the path /opt/a$b first becomes "/opt/a\$b" with its quotes, and then
// "/opt/a\\$b", because the backslash of the first layer is itself doubled by the second. A
// backslash in the path therefore ends up as four.
std::string DesktopExecValue(const std::string& program) {
    // Quoting rule of an argument first, then the escapes of a string value.
    std::string argument = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            argument += '\\';
        argument += c;
    }
    argument += '"';
    std::string value;
    for (const char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

// Works in two passes, first over the whole value for the string escapes and then over the result
// for quotes, blanks and percent signs. Merging them would misread \\$, which is an escaped dollar
// only after the first pass.
TResult<std::vector<std::string>> SplitDesktopExec(const std::string& value) {
    // Undo the string escapes.
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        if (++i == value.size())
            return TextError("the Exec value ends in a lone backslash");
        switch (value[i]) {
        case '\\':
            text += '\\';
            break;
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        default:
            return TextError("the Exec value holds an unknown escape");
        }
    }
    std::vector<std::string> args;
    std::string arg;
    // Tells an empty quoted argument, which counts, from no argument at all; arg is empty in both
    // cases.
    bool inArg = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') {
            if (inArg)
                args.push_back(arg);
            arg.clear();
            inArg = false;
        } else if (c == '"') {
            inArg = true;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size() && std::strchr("\"`$\\", text[i + 1])) {
                    arg += text[++i];
                } else if (text[i] == '%') {
                    // "%%" is a percent sign; other field codes stand for nothing here.
                    if (i + 1 < text.size() && text[i + 1] == '%')
                        arg += '%';
                    ++i;
                } else {
                    arg += text[i];
                }
            }
            if (i == text.size())
                return TextError("the Exec value holds an unclosed quote");
        } else if (c == '%') {
            // "%%" is a percent sign; a field code stands for nothing when no file is given.
            if (i + 1 < text.size() && text[i + 1] == '%') {
                arg += '%';
                inArg = true;
            }
            // Skips the letter after the percent sign. As inArg stays untouched for a field code,
            // "/opt/x %U" yields the single argument /opt/x.
            ++i;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg)
        args.push_back(arg);
    return args;
}

// Reads the file line by line and judges only at the end, since Hidden may come before or after
// Exec. When a key is repeated, its last value counts.
bool AutostartStartsProgram(const std::string& entry, const std::string& program) {
    std::ifstream in(entry, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool inMain = false;
    std::optional<std::string> exec;
    bool hidden = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Other groups, such as those of desktop actions, can have an Exec of their own, which
            // must not be taken for the main one.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
                s.pop_back();
            std::size_t start = 0;
            while (start < s.size() && (s[start] == ' ' || s[start] == '\t'))
                ++start;
            return s.substr(start);
        };
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        // The whole key has to match, so a commented line such as "#Exec=..." is passed over
        // without a test of its own.
        if (key == "Exec")
            exec = value;
        else if (key == "Hidden")
            hidden = value == "true";
    }
    if (hidden || !exec)
        return false;
    const auto args = SplitDesktopExec(*exec);
    return args && args->size() == 1 && (*args)[0] == program;
}

TStatus WriteAutostartEntry(const std::string& entry, const std::string& program) {
    // DesktopExecValue does not escape line breaks, so one in the path would end the Exec line
    // early.
    if (program.find_first_of("\n\r") != std::string::npos)
        return TextError("The program's path holds a line break: " + program, program);
    std::error_code ec;
    const std::string folder = std::filesystem::path(entry).parent_path().string();
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return TextError(folder + ": " + ec.message(), folder, ec.value());
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Velmora\n"
                             "Comment=Keeps pairs of folders in step\n"
                             "Exec=" +
                             DesktopExecValue(program) +
                             "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    return WriteFileAtomically(entry, text, 0644);
}

TStatus RemoveAutostartEntry(const std::string& entry) {
    if (unlink(entry.c_str()) == 0 || errno == ENOENT)
        return {};
    // Saved before the message is built, because those calls may change errno.
    const int err = errno;
    return TextError(entry + ": " + std::strerror(err), entry, err);
}

} // namespace velmora
