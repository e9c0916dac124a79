// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli serve --stdio: the helper another machine's Velmora runs here over SSH.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "VelmoraVersion.h"
#include "cli/Commands.h"
#include "engine/UFileOps.h"
#include "remote/UChildProcessStream.h"
#include "remote/UServeServer.h"

namespace velmora::cli {

namespace {

#ifdef VELMORA_TEST_SEAMS
// Test builds only: the far side's file operations with a fault the tests name in
// VELMORA_TEST_SERVE_FAULT. "enospc-after=N": writes fail with ENOSPC once N bytes are written
// (a full far disk).
class TFaultyServeOps : public TPosixFileOps {
public:
    explicit TFaultyServeOps(std::int64_t limit) : left_(limit) {}
    TResult<std::int64_t> WriteAt(int fd, const void* buffer, std::size_t length,
                                  std::int64_t offset) override {
        if (!Take(length))
            return SystemError(ENOSPC);
        return TPosixFileOps::WriteAt(fd, buffer, length, offset);
    }
    TResult<std::int64_t> CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                                    std::size_t length) override {
        if (!Take(length))
            return SystemError(ENOSPC);
        return TPosixFileOps::CopyRange(in, inOffset, out, outOffset, length);
    }

private:
    bool Take(std::size_t length) {
        return left_.fetch_sub(static_cast<std::int64_t>(length)) >= static_cast<std::int64_t>(length);
    }
    std::atomic<std::int64_t> left_;
};

std::unique_ptr<IFileOps> FaultyOpsFromEnvironment() {
    const char* fault = std::getenv("VELMORA_TEST_SERVE_FAULT");
    constexpr const char* kFull = "enospc-after=";
    if (fault == nullptr || std::strncmp(fault, kFull, std::strlen(kFull)) != 0)
        return nullptr;
    return std::make_unique<TFaultyServeOps>(std::strtoll(fault + std::strlen(kFull), nullptr, 10));
}
#else
std::unique_ptr<IFileOps> FaultyOpsFromEnvironment() {
    return nullptr;
}
#endif

int RunServe() {
    // The protocol owns standard output: anything else printed by mistake goes to standard error.
    const int out = ::dup(STDOUT_FILENO);
    if (out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "velmora-cli serve: cannot take standard output\n";
        return kExitSomeFailed;
    }
    // A pipe from sshd holds 64 KiB: a larger one lets the far side go on sending while a chunk
    // is written to disk here. Where the input is no pipe, or the system refuses, it stays as it is.
    (void)::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
    // A client gone is an error of the write, not the end of this process by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    TFdStream stream(STDIN_FILENO, out);
    const std::unique_ptr<IFileOps> faulty = FaultyOpsFromEnvironment();
    TServeServer server(stream, faulty ? *faulty : RealFileOps(), VELMORA_VERSION);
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
