// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a job list of many jobs through the program's own writer, for timing the reading of
// large lists:  gen_tasklist FOLDER [JOBS]  ->  FOLDER/tasklist.qf (31,000 jobs: about 50 MB).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "jobs/USyncTaskList.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_tasklist FOLDER [JOBS]\n");
        return 2;
    }
    const int jobs = argc > 2 ? std::atoi(argv[2]) : 31000;
    velmora::TSyncTaskList list(std::string(argv[1]) + "/");
    for (int i = 0; i < jobs; ++i) {
        auto job = std::make_shared<velmora::TSyncTask>();
        const std::string n = std::to_string(i);
        job->SyncName = "Job " + n;
        job->SyncID = "{" + std::string(8 - std::min<std::size_t>(8, n.size()), '0') + n + "-0000-0000}";
        job->SaveOldFile = 1;
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = "/home/user/left/" + n;
        job->RFolder.DeviceType = 1;
        job->RFolder.FolerAllName = "/mnt/backup/right/" + n;
        job->ExcludeFilterr = {"~*"};
        job->AddToTaskList(list);
    }
    if (!list.SaveTaskList()) {
        std::fprintf(stderr, "cannot write %s\n", list.TaskListPath().c_str());
        return 1;
    }
    return 0;
}
