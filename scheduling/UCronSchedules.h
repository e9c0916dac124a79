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
    TResult<std::vector<TScheduleItem>> List();

    // Adds one item and gives the name it got: a name already in the table gets "_2", "_3" ...
    // appended, so that no other item changes. The table is read once and written once; when it
    // cannot be read (other than "no crontab") nothing is written.
    TResult<std::string> Create(const std::string& name, const TScheduleTrigger& trigger);

    // Removes this executable's items of that name. An error when there is none or the table
    // could not be read or written.
    TStatus Delete(const std::string& name);

    // The items of other Velmora copies whose program is gone (nothing at its path), in the
    // table's order. They are only reported: a copy on a drive that is not plugged in looks gone
    // too, so none is ever removed but by the user's choice.
    TResult<std::vector<TScheduleItem>> ListProgramMissing();

    // Removes the items of that name whose program is gone, as ListProgramMissing sees them at
    // this moment (a program that came back keeps its line). An error when there is none or the
    // table could not be read or written.
    TStatus DeleteProgramMissing(const std::string& name);

    const std::string& Executable() const { return executable_; }

private:
    // Removes the lines whose schedule `matches`; none matching: the error `notFound`.
    TStatus DeleteLines(const std::function<bool(const TScheduleItem&)>& matches,
                        const std::string& notFound);
    // The table; an empty one when there is no crontab yet.
    TResult<std::string> ReadTable();
    // The items of the table that `keep` picks, in its order.
    TResult<std::vector<TScheduleItem>> ListLines(const std::function<bool(const TScheduleItem&)>& keep);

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
