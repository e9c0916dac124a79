// SPDX-License-Identifier: GPL-3.0-or-later
// The few arguments Velmora answers without opening its window: --version and --help.
#pragma once
#include <string>

namespace velmora {

// What the command line asks of Velmora. Every argument but these two and "-Scan" is ignored.
enum class TProgramRequest { Window, Version, Help };

// The first of --version or --help on the command line; Window when neither is there.
TProgramRequest ReadProgramArguments(int argc, const char* const* argv);

// True when "-Scan" is on the command line: a scheduled start. It starts as any other; when
// Velmora already runs, the running one carries out the jobs' start triggers, where a plain
// second start only brings its window up.
bool IsScheduledStart(int argc, const char* const* argv);

// The text that --version prints: "Velmora <version>\n".
std::string VersionText();
// The text that --help prints.
std::string HelpText();

} // namespace velmora
