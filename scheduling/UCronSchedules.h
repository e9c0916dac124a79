// SPDX-License-Identifier: GPL-3.0-or-later
// Creates, lists and deletes the scheduled starts of one executable in the user's crontab.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "scheduling/UCrontab.h"
#include "scheduling/UCrontabLine.h"

namespace velmora {

class TCronSchedules {
public:
    // The executable the lines start, and the session variables file they wait for.
    TCronSchedules(ICrontab& crontab, std::string executable, std::string sessionFile);

    // The items that start this very executable (exact path), in the table's order.
    bool List(std::vector<TScheduleItem>& items, std::string& error);

    // Adds one item. A name already in the table gets "_2", "_3" ... appended, so that no other
    // item changes; `usedName` tells the name given. The table is read once and written once;
    // when it cannot be read (other than "no crontab") nothing is written.
    bool Create(const std::string& name, const TScheduleTrigger& trigger, std::string& usedName,
                std::string& error);

    // Removes this executable's items of that name. False when there is none or the table could
    // not be read or written.
    bool Delete(const std::string& name, std::string& error);

    // The items of other Velmora copies whose program is gone (nothing at its path), in the
    // table's order. They are only reported: a copy on a drive that is not plugged in looks gone
    // too, so none is ever removed but by the user's choice.
    bool ListProgramMissing(std::vector<TScheduleItem>& items, std::string& error);

    // Removes the items of that name whose program is gone, as ListProgramMissing sees them at
    // this moment (a program that came back keeps its line). False when there is none or the
    // table could not be read or written.
    bool DeleteProgramMissing(const std::string& name, std::string& error);

    const std::string& Executable() const { return executable_; }

private:
    // Removes the lines whose schedule `matches`; none matching: false with `notFound`.
    bool DeleteLines(const std::function<bool(const TScheduleItem&)>& matches, const std::string& notFound,
                     std::string& error);
    bool ReadTable(std::string& table, std::string& error);

    ICrontab& crontab_;
    std::string executable_;
    std::string sessionFile_;
};

// Splits a table into its lines, each with its line break (the last may lack one), so that
// joining them again gives the same bytes.
std::vector<std::string> SplitTableLines(const std::string& table);
// A line without its line break.
std::string_view LineText(const std::string& line);

// True when nothing is at the program's path (or a folder on the way is missing). A path that
// cannot be looked at (no permission) does not count as missing.
bool ProgramMissing(const std::string& program);

} // namespace velmora
