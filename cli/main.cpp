// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli: the program's options and its commands.
#include <CLI/CLI.hpp>

#include "VelmoraVersion.h"
#include "cli/Commands.h"

// Registers the global options and the commands, then lets the parser run the chosen one. The
// command's callback runs inside parse and leaves its result in exitStatus, which is why that
// variable and options are handed over by reference and live until the end of main.
int main(int argc, char** argv) {
    using namespace velmora::cli;
    CLI::App app{"velmora-cli: list, analyse and synchronise Velmora jobs without windows"};
    app.set_version_flag("--version", VELMORA_VERSION);
    app.require_subcommand(1);
    TGlobalOptions options;
    app.add_option("--tasklist", options.TaskList,
                   "job list file (default: tasklist.qf of this installation: beside Velmora, or in "
                   "~/.config/Velmora/ when installed)");
    int exitStatus = kExitDone;
    AddListCommand(app, options, exitStatus);
    AddAnalyzeCommand(app, options, exitStatus);
    AddSyncCommand(app, options, exitStatus);
    AddScheduleCommand(app, exitStatus);
    AddServeCommand(app, exitStatus);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e); // --help
    } catch (const CLI::ParseError& e) {
        // Called for the message it prints; its own status is dropped in favour of kExitUsage.
        app.exit(e);
        return kExitUsage;
    }
    return exitStatus;
}
