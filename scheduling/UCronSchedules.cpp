// SPDX-License-Identifier: GPL-3.0-or-later
// Create, list and delete over one read and one write of the whole crontab.
#include "scheduling/UCronSchedules.h"

#include <cerrno>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace velmora {

// Edits the crontab as text: the table is read whole, cut into lines, and every change is written
// back as one whole table. Listing and deleting parse each line and let a predicate pick the
// schedules, either those of this executable or those of others whose program is gone. Lines that
// do not parse as a schedule are never picked, so they are carried over byte for byte. No table is
// kept between calls; each operation starts from a fresh read, and a failed read ends it before
// anything is written.
std::vector<std::string> SplitTableLines(const std::string& table) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = table.find('\n', start);
        // For "a\nb" the pieces are "a\n" and "b": without a last line break the final piece runs
        // to the end of the table.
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

// The check follows symbolic links, so a link whose target is gone counts as missing. An empty or
// relative path never does.
bool ProgramMissing(const std::string& program) {
    struct stat st {};
    if (program.empty() || program.front() != '/')
        return false;
    return ::stat(program.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

TCronSchedules::TCronSchedules(ICrontab& crontab, std::string executable, std::string sessionFile)
    : crontab_(crontab), executable_(std::move(executable)), sessionFile_(std::move(sessionFile)) {}

// Gives a failed read a text of its own when the error carries none, so that callers have
// something to show.
TResult<std::string> TCronSchedules::ReadTable() {
    TResult<std::string> read = crontab_.Read();
    if (!read && read.Error().Message().empty())
        return TextError("The crontab cannot be read.");
    return read;
}

TResult<std::vector<TScheduleItem>>
TCronSchedules::ListLines(const std::function<bool(const TScheduleItem&)>& keep) {
    const TResult<std::string> table = ReadTable();
    if (!table)
        return table.Error();
    std::vector<TScheduleItem> items;
    for (const std::string& line : SplitTableLines(*table)) {
        auto item = ParseCrontabLine(LineText(line));
        if (item && keep(*item))
            items.push_back(std::move(*item));
    }
    return items;
}

TResult<std::vector<TScheduleItem>> TCronSchedules::List() {
    // Compares the paths as plain text: the same program reached through a link or another
    // spelling is not listed.
    return ListLines([&](const TScheduleItem& item) { return item.Executable == executable_; });
}

TResult<std::string> TCronSchedules::Create(const std::string& name, const TScheduleTrigger& trigger) {
    TResult<std::string> read = ReadTable();
    if (!read)
        return read;
    std::string table = std::move(read).Value();
    const std::vector<std::string> lines = SplitTableLines(table);
    // Holds the names of all marked lines, whichever program they start, and even of lines too
    // damaged for ParseCrontabLine.
    std::set<std::string, std::less<>> taken;
    for (const std::string& line : lines)
        if (auto marked = MarkedName(LineText(line)))
            taken.insert(*marked);
    std::string usedName = name;
    // With "a" and "a_2" taken, the new item becomes "a_3". The suffix counts towards the length
    // limit of a name, which WriteCrontabLine checks next.
    for (int suffix = 2; taken.contains(usedName); ++suffix)
        usedName = name + "_" + std::to_string(suffix);

    const TScheduleItem item{usedName, trigger, executable_};
    const TResult<std::string> line = WriteCrontabLine(item, sessionFile_);
    if (!line)
        return line.Error();
    // The other lines stay as they are; only a missing last line break is added, which cron
    // needs anyway.
    if (!table.empty() && table.back() != '\n')
        table += '\n';
    table += *line;
    table += '\n';
    if (TStatus written = crontab_.Write(table); !written)
        return std::move(written).Error();
    return usedName;
}

// Removes every line that matches, not just the first, should a name occur twice for this
// executable.
TStatus TCronSchedules::Delete(const std::string& name) {
    return DeleteLines(
        [&](const TScheduleItem& item) { return item.Name == name && item.Executable == executable_; },
        "No schedule named \"" + name + "\" starts " + executable_ + ".");
}

TStatus TCronSchedules::DeleteLines(const std::function<bool(const TScheduleItem&)>& matches,
                                    const std::string& notFound) {
    const TResult<std::string> table = ReadTable();
    if (!table)
        return table.Error();
    std::string kept;
    bool found = false;
    for (const std::string& line : SplitTableLines(*table)) {
        const auto item = ParseCrontabLine(LineText(line));
        if (item && matches(*item)) {
            found = true;
            continue;
        }
        kept += line;
    }
    // Without a match the crontab is not written at all.
    if (!found)
        return TextError(notFound);
    return crontab_.Write(kept);
}

TResult<std::vector<TScheduleItem>> TCronSchedules::ListProgramMissing() {
    return ListLines([&](const TScheduleItem& item) {
        return item.Executable != executable_ && ProgramMissing(item.Executable);
    });
}

TStatus TCronSchedules::DeleteProgramMissing(const std::string& name) {
    // Checked again at removal: a program on a drive plugged back in keeps its line.
    return DeleteLines(
        [&](const TScheduleItem& item) {
            return item.Name == name && item.Executable != executable_ && ProgramMissing(item.Executable);
        },
        "No schedule named \"" + name + "\" whose program is missing.");
}

} // namespace velmora
