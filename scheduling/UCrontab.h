// SPDX-License-Identifier: GPL-3.0-or-later
// The user's crontab as the scheduling adapter sees it: read the whole table, write the whole table.
#pragma once
#include <string>

#include "base/UResult.h"

namespace velmora {

class ICrontab {
public:
    virtual ~ICrontab() = default;
    // The table as the crontab program printed it; empty when the user has no crontab yet.
    virtual TResult<std::string> Read() = 0;
    // Replaces the whole table.
    virtual TStatus Write(const std::string& table) = 0;
};

// The crontab program: `crontab -l` and `crontab -`. `program` is a path or a name looked up on
// the PATH.
class TCrontabProgram : public ICrontab {
public:
    explicit TCrontabProgram(std::string program);
    TResult<std::string> Read() override;
    TStatus Write(const std::string& table) override;

private:
    std::string program_;
};

// The crontab program to run: VELMORA_CRONTAB when set (tests put a fake there), else "crontab".
std::string CrontabProgramFromEnvironment();

// Whether the crontab program can be run: a path that is an executable file, or a name found as
// one on the PATH. Every cron daemon brings one; without it no scheduled start ever runs.
bool CrontabProgramFound(const std::string& program);

} // namespace velmora
