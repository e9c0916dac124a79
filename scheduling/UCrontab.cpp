// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the crontab program with the table on its standard input or output.
#include "scheduling/UCrontab.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the crontab program as a child process and talks to it through three pipes. Reading asks it
// to print the table and collects its output; writing feeds it the new table on standard input.
// Both go through one runner, which returns the exit status and the two outputs, and both turn a
// bad status into an error with the first line of what the program complained about. The last
// functions settle which crontab program to use and whether it can be run.
extern char** environ;

namespace velmora {

namespace {

struct TRunResult {
    int Status = -1; // exit status, -1 when killed by a signal
    std::string Out;
    std::string Err;
};

// Runs the program with the arguments, feeds `input` to its standard input and collects its
// two outputs. Messages come in the C locale, so that they can be recognised. The error when it
// could not be started.
TResult<TRunResult> RunProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& input) {
    TRunResult result;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from inheriting the raw pipe ends. If it held the writing end
    // of its own input, it would never see the end of that input.
    if (pipe2(in, O_CLOEXEC) != 0)
        return SystemError(errno);
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        const int pipeErrno = errno;
        close(in[0]);
        close(in[1]);
        return SystemError(pipeErrno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made on 0, 1 and 2 do not carry the close-on-exec flag, so just these three stay
    // open in the child.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    // Both variables are dropped before LC_ALL=C is added, so the list has one LC_ALL only. Read
    // depends on this, as it looks for an English message.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0 && std::strncmp(*e, "LANGUAGE=", 9) != 0)
            env.emplace_back(*e);
    env.emplace_back("LC_ALL=C");
    // Holds pointers into the strings of env, so env must not grow or change from here until the
    // spawn. The same goes for argv and argStore.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, and looks a name without a slash
    // up on the PATH.
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up the child's ends: as long as it held the writing end of an output,
    // reading that output would never reach its end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return TextError("cannot run " + program + ": " + std::strerror(spawned), program, spawned);
    }

    // Feed and drain at the same time, so that neither side waits on a full pipe.
    std::size_t written = 0;
    int inFd = in[1];
    // With nothing to send, the input is closed at once, so the child reads an end of file instead
    // of waiting.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    // A program that leaves early must not end us with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    // Set only after the spawn, because an ignored signal stays ignored across exec and the child
    // would inherit it.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
        // Built anew each round from the descriptors still open; a finished one is set to -1 and
        // drops out.
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0)
            fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[n++] = {errFd, POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // A hang-up or an error also sets revents, and the read or write below then finds out
            // which it was.
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == inFd) {
                const ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                // A child that stopped reading makes the write fail. Counting the input as sent
                // closes the pipe, and the exit status decides about success.
                if (w < 0 && errno != EINTR && errno != EAGAIN)
                    written = input.size();
                if (written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
            } else {
                char buffer[4096];
                const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
                if (r > 0) {
                    (fds[i].fd == outFd ? result.Out : result.Err)
                        .append(buffer, static_cast<std::size_t>(r));
                } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                    close(fds[i].fd);
                    (fds[i].fd == outFd ? outFd : errFd) = -1;
                }
            }
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    // Comes after both outputs have been drained, and collects the child so that no zombie
    // remains. A signal may interrupt the wait, hence the loop.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Without a line break the whole text is taken; an empty first line gives "no message".
std::string FirstLine(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? std::string("no message") : line;
}

} // namespace

TCrontabProgram::TCrontabProgram(std::string program) : program_(std::move(program)) {}

TResult<std::string> TCrontabProgram::Read() {
    TResult<TRunResult> run = RunProgram(program_, {"-l"}, {});
    if (!run)
        return std::move(run).Error();
    if (run->Status == 0)
        return std::move(run->Out);
    // Only this answer means an empty table; any other failure leaves the table unknown.
    if (run->Status == 1 && run->Err.find("no crontab for ") != std::string::npos)
        return std::string();
    return TextError("crontab -l: " + FirstLine(run->Err) + " (exit status " + std::to_string(run->Status) +
                     ")");
}

// A child killed by a signal has status -1 and so counts as a failure too.
TStatus TCrontabProgram::Write(const std::string& table) {
    const TResult<TRunResult> run = RunProgram(program_, {"-"}, table);
    if (!run)
        return run.Error();
    if (run->Status != 0)
        return TextError("crontab -: " + FirstLine(run->Err) + " (exit status " +
                         std::to_string(run->Status) + ")");
    return {};
}

bool CrontabProgramFound(const std::string& program) {
    const auto executable = [](const std::string& path) {
        struct stat st {};
        // The test for a regular file matters because folders usually have the execute bit as
        // well.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (program.empty())
        return false;
    if (program.find('/') != std::string::npos)
        return executable(program);
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        // Walks the list one folder at a time. "/a::/b" gives /a, then an empty entry, which by
        // PATH's rules means the current folder, then /b.
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (executable((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program))
            return true;
        if (colon == std::string_view::npos)
            return false;
        folders.remove_prefix(colon + 1);
    }
}

std::string CrontabProgramFromEnvironment() {
    const char* program = std::getenv("VELMORA_CRONTAB");
    return program && *program ? std::string(program) : std::string("crontab");
}

} // namespace velmora
