// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running velmora-cli through the shell, as a user would, for the command-line tests.
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora::test {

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
