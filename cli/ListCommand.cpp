// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli list: the jobs of the job list.
#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/UJsonText.h"
#include "cli/Commands.h"

namespace velmora::cli {

namespace {

// Prints the jobs of the job list on standard output, as tab-separated lines or as one JSON array.
// The callback runs RunList when the command is parsed, and its return value becomes the program's
// exit status.
struct TListOptions {
    std::string Format = "text";
};

int RunList(const TGlobalOptions& global, const TListOptions& options) {
    // A list read in part would show jobs as if they were all.
    auto jobs = LoadJobs(global, std::cerr, true);
    if (!jobs)
        return kExitUsage;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // The number shown is the place in the whole list, deleted jobs counted: with job 1 of 0 to 2
    // deleted, the output has 0 and 2.
    for (int i = 0; i < jobs->Count(); ++i) {
        auto job = jobs->GetSyncTask(i);
        if (!job || IsDeleted(*job))
            continue;
        if (options.Format == "json") {
            nlohmann::ordered_json entry;
            entry["index"] = i;
            AddJsonPath(entry, "name", job->SyncName);
            entry["direction"] = job->SyncDirection;
            AddJsonPath(entry, "left", job->LFolder.FolerAllName);
            AddJsonPath(entry, "right", job->RFolder.FolerAllName);
            list.push_back(std::move(entry));
        } else {
            std::cout << i << '\t' << EscapeForText(job->SyncName) << '\t' << job->SyncDirection << '\t'
                      << EscapeForText(job->LFolder.FolerAllName) << '\t'
                      << EscapeForText(job->RFolder.FolerAllName) << '\n';
        }
    }
    // The replace handler keeps dump from throwing on a name that is not valid UTF-8; AddJsonPath
    // has already added the exact bytes of such a name.
    if (options.Format == "json")
        std::cout << EscapeJsonControls(list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))
                  << '\n';
    return kExitDone;
}

} // namespace

void AddListCommand(CLI::App& app, const TGlobalOptions& options, int& exitStatus) {
    // Shared with the callback, which runs after this function has returned. options and
    // exitStatus are captured by reference, so the caller must keep them alive through parsing.
    auto listOptions = std::make_shared<TListOptions>();
    CLI::App* list = app.add_subcommand(
        "list",
        "One line per job: index, name, direction (0 two-way, 1 and 2 one-way), left folder, right folder");
    list->add_option("--format", listOptions->Format, "text or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    list->callback([&options, &exitStatus, listOptions] { exitStatus = RunList(options, *listOptions); });
}

} // namespace velmora::cli
