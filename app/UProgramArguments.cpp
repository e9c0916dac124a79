// SPDX-License-Identifier: GPL-3.0-or-later
// The few arguments Velmora answers without opening its window: --version and --help.
#include "app/UProgramArguments.h"

#include <string_view>

#include "VelmoraVersion.h"

namespace velmora {

// Scans from left to right and the first match wins: "--help --version" gives Help. The program
// name in argv[0] is skipped, and a null entry ends the scan even before argc is reached.
TProgramRequest ReadProgramArguments(int argc, const char* const* argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view argument = argv[i];
        // The whole argument must match, case included: "--versions" or "--Help" is passed over.
        if (argument == "--version")
            return TProgramRequest::Version;
        if (argument == "--help")
            return TProgramRequest::Help;
    }
    return TProgramRequest::Window;
}

// Does not look at the other arguments: for "-Scan --help" this is true while ReadProgramArguments
// gives Help, so the caller settles which one counts.
bool IsScheduledStart(int argc, const char* const* argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
        if (std::string_view(argv[i]) == "-Scan")
            return true;
    return false;
}

std::string VersionText() {
    return std::string("Velmora ") + VELMORA_VERSION + "\n";
}

// States in words what ReadProgramArguments and IsScheduledStart accept; a new argument there
// needs its line here.
std::string HelpText() {
    return "Usage: velmora [--help | --version]\n"
           "\n"
           "Velmora keeps pairs of folders in step: it opens its main window, where you define\n"
           "jobs, analyse both folders of a job, review the plan and synchronise.\n"
           "\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n"
           "\n"
           "Scheduled starts pass -Scan; every other argument is ignored. A start while\n"
           "Velmora runs with the same job list brings its window up; with -Scan the running\n"
           "Velmora also runs the start triggers of every job that is not busy, as a fresh\n"
           "start would.\n"
           "\n"
           "velmora-cli lists, analyses and synchronises the same jobs without windows.\n"
           "The manual: man velmora\n";
}

} // namespace velmora
