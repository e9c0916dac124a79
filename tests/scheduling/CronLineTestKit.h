// SPDX-License-Identifier: GPL-3.0-or-later
// What cron does to a line before `sh` sees it, and a check of the cron format, for the tests.
#pragma once
#include <string>
#include <vector>

namespace velmora::test {

// The five time fields and the command of a crontab line.
struct CronParts {
    std::vector<std::string> Fields;
    std::string Command;
};

inline CronParts SplitCronLine(const std::string& line) {
    CronParts parts;
    std::size_t pos = 0;
    for (int i = 0; i < 5; ++i) {
        const std::size_t end = line.find(' ', pos);
        parts.Fields.push_back(line.substr(pos, end - pos));
        pos = end == std::string::npos ? line.size() : end + 1;
    }
    parts.Command = line.substr(pos);
    return parts;
}

// Cron's "%" rule: "\%" becomes "%", a bare "%" ends the command (the rest is standard input).
inline std::string CronCommandForShell(const std::string& command) {
    std::string out;
    bool escaped = false;
    for (const char c : command) {
        if (escaped) {
            if (c == '%')
                out.back() = '%';
            else
                out += c;
            escaped = false;
            continue;
        }
        if (c == '%')
            break;
        out += c;
        if (c == '\\')
            escaped = true;
    }
    return out;
}

// A field: "*" or a comma list of numbers from lo to hi.
inline bool FieldInRange(const std::string& field, int lo, int hi) {
    if (field == "*")
        return true;
    if (field.empty())
        return false;
    std::size_t pos = 0;
    while (pos <= field.size()) {
        const std::size_t end = std::min(field.find(',', pos), field.size());
        const std::string number = field.substr(pos, end - pos);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int n = std::stoi(number);
        if (n < lo || n > hi)
            return false;
        pos = end + 1;
    }
    return true;
}

} // namespace velmora::test
