// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running velmora-cli through the shell, as a user would, for the command-line tests.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora::test {

#ifdef VELMORA_CLI_BUILT
// The velmora-cli the tests run (VELMORA_CLI): a link to the built program in a temporary folder
// of this test process, removed at its end. A build copy keeps the files of each folder pair (the
// record of the last run) beside itself, so that they land there and not in the build folder.
inline const std::string& CliProgram() {
    struct TCopy {
        std::string folder;
        std::string program;
        TCopy() {
            const char* tmp = std::getenv("TMPDIR");
            const std::filesystem::path base =
                tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
            std::string pattern = (base / "velmora-cli-program-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
            folder = pattern;
            // Reachable by the runs made without privileges, as the build folder is.
            std::filesystem::permissions(folder, std::filesystem::perms(0755));
            program = folder + "/velmora-cli";
            std::error_code linked;
            std::filesystem::create_hard_link(VELMORA_CLI_BUILT, program, linked);
            if (linked)
                std::filesystem::copy_file(VELMORA_CLI_BUILT, program);
        }
        ~TCopy() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    };
    static const TCopy copy;
    return copy.program;
}
#endif

struct CliResult {
    int status = -1; // the exit status, or -1 (RunCommand) or 128 + the signal (WaitForExit) when
                     // the program did not exit by itself
    std::string out, err;
};

// A word for sh: single-quoted, so that nothing in it is expanded.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the shell command with its standard output and error going to the two files, and returns
// its exit status and what it wrote.
inline CliResult RunCommand(const std::string& command, const std::string& outPath,
                            const std::string& errPath) {
    const std::string cmd = command + " >" + Quote(outPath) + " 2>" + Quote(errPath);
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(outPath), ReadAll(errPath)};
}

// Runs `program` with `args`, each quoted, its output in outPath and errPath.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& outPath, const std::string& errPath) {
    std::string command = Quote(program);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    return RunCommand(command, outPath, errPath);
}

// The exit status of a child that could not be set up (output files, privileges, exec).
constexpr int kChildSetupFailed = 120;

// Starts `command` (the program's path and its arguments) without a shell, its standard output
// going to `outPath` and its standard error to `errPath` (they may name one file). Unprivileged:
// as a user without privileges when this process has them, so that folder permissions bind.
inline pid_t StartProcess(std::vector<std::string> command, const std::string& outPath,
                          const std::string& errPath, bool unprivileged) {
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err =
            errPath == outPath ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(kChildSetupFailed);
        const uid_t nobody = 65534;
        if (unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(kChildSetupFailed);
        ::execv(argv[0], argv.data());
        ::_exit(kChildSetupFailed);
    }
    return pid;
}

// Waits for the process to end: its exit status, or 128 + the signal that ended it.
inline int WaitForExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace velmora::test
