// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli serve --stdio: the helper another machine's Velmora runs here over SSH.
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <unistd.h>

#include "VelmoraVersion.h"
#include "cli/Commands.h"
#include "engine/UFileOps.h"
#include "remote/UChildProcessStream.h"
#include "remote/UServeServer.h"

namespace velmora::cli {

namespace {

int RunServe() {
    // The protocol owns standard output: anything else printed by mistake goes to standard error.
    const int out = ::dup(STDOUT_FILENO);
    if (out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "velmora-cli serve: cannot take standard output\n";
        return kExitSomeFailed;
    }
    // A client gone is an error of the write, not the end of this process by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    TFdStream stream(STDIN_FILENO, out);
    TServeServer server(stream, RealFileOps(), VELMORA_VERSION);
    const TStatus served = server.Run();
    ::close(out);
    if (!served) {
        std::cerr << "velmora-cli serve: " << served.Error().Message() << "\n";
        return kExitSomeFailed;
    }
    return kExitDone;
}

} // namespace

void AddServeCommand(CLI::App& app, int& exitStatus) {
    CLI::App* serve = app.add_subcommand(
        "serve", "Serves a folder of this machine to Velmora on another machine, which runs it over SSH");
    auto stdio = std::make_shared<bool>(false);
    serve->add_flag("--stdio", *stdio, "speak the protocol on standard input and output")->required();
    serve->callback([&exitStatus, stdio] { exitStatus = RunServe(); });
}

} // namespace velmora::cli
