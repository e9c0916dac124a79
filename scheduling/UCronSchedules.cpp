// SPDX-License-Identifier: GPL-3.0-or-later
// Create, list and delete over one read and one write of the whole crontab.
#include "scheduling/UCronSchedules.h"

#include <cerrno>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace velmora {

std::vector<std::string> SplitTableLines(const std::string& table) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = table.find('\n', start);
        const std::size_t next = end == std::string::npos ? table.size() : end + 1;
        lines.push_back(table.substr(start, next - start));
        start = next;
    }
    return lines;
}

std::string_view LineText(const std::string& line) {
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    return text;
}

bool ProgramMissing(const std::string& program) {
    struct stat st {};
    if (program.empty() || program.front() != '/')
        return false;
    return ::stat(program.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

TCronSchedules::TCronSchedules(ICrontab& crontab, std::string executable, std::string sessionFile)
    : crontab_(crontab), executable_(std::move(executable)), sessionFile_(std::move(sessionFile)) {}

bool TCronSchedules::ReadTable(std::string& table, std::string& error) {
    const TCrontabRead read = crontab_.Read();
    switch (read.State) {
    case TCrontabRead::Read:
        table = read.Text;
        return true;
    case TCrontabRead::NoCrontab:
        table.clear();
        return true;
    case TCrontabRead::Failed:
        break;
    }
    error = read.Error.empty() ? std::string("The crontab cannot be read.") : read.Error;
    return false;
}

bool TCronSchedules::List(std::vector<TScheduleItem>& items, std::string& error) {
    items.clear();
    std::string table;
    if (!ReadTable(table, error))
        return false;
    for (const std::string& line : SplitTableLines(table)) {
        auto item = ParseCrontabLine(LineText(line));
        if (item && item->Executable == executable_)
            items.push_back(std::move(*item));
    }
    return true;
}

bool TCronSchedules::Create(const std::string& name, const TScheduleTrigger& trigger, std::string& usedName,
                            std::string& error) {
    std::string table;
    if (!ReadTable(table, error))
        return false;
    const std::vector<std::string> lines = SplitTableLines(table);
    std::set<std::string, std::less<>> taken;
    for (const std::string& line : lines)
        if (auto marked = MarkedName(LineText(line)))
            taken.insert(*marked);
    usedName = name;
    for (int suffix = 2; taken.contains(usedName); ++suffix)
        usedName = name + "_" + std::to_string(suffix);

    const TScheduleItem item{usedName, trigger, executable_};
    const std::string line = WriteCrontabLine(item, sessionFile_, error);
    if (line.empty())
        return false;
    // The other lines stay as they are; only a missing last line break is added, which cron
    // needs anyway.
    if (!table.empty() && table.back() != '\n')
        table += '\n';
    table += line;
    table += '\n';
    return crontab_.Write(table, error);
}

bool TCronSchedules::Delete(const std::string& name, std::string& error) {
    return DeleteLines(
        [&](const TScheduleItem& item) { return item.Name == name && item.Executable == executable_; },
        "No schedule named \"" + name + "\" starts " + executable_ + ".", error);
}

bool TCronSchedules::DeleteLines(const std::function<bool(const TScheduleItem&)>& matches,
                                 const std::string& notFound, std::string& error) {
    std::string table;
    if (!ReadTable(table, error))
        return false;
    std::string kept;
    bool found = false;
    for (const std::string& line : SplitTableLines(table)) {
        const auto item = ParseCrontabLine(LineText(line));
        if (item && matches(*item)) {
            found = true;
            continue;
        }
        kept += line;
    }
    if (!found) {
        error = notFound;
        return false;
    }
    return crontab_.Write(kept, error);
}

bool TCronSchedules::ListProgramMissing(std::vector<TScheduleItem>& items, std::string& error) {
    items.clear();
    std::string table;
    if (!ReadTable(table, error))
        return false;
    for (const std::string& line : SplitTableLines(table)) {
        auto item = ParseCrontabLine(LineText(line));
        if (item && item->Executable != executable_ && ProgramMissing(item->Executable))
            items.push_back(std::move(*item));
    }
    return true;
}

bool TCronSchedules::DeleteProgramMissing(const std::string& name, std::string& error) {
    // Checked again at removal: a program on a drive plugged back in keeps its line.
    return DeleteLines(
        [&](const TScheduleItem& item) {
            return item.Name == name && item.Executable != executable_ && ProgramMissing(item.Executable);
        },
        "No schedule named \"" + name + "\" whose program is missing.", error);
}

} // namespace velmora
