// SPDX-License-Identifier: GPL-3.0-or-later
// Byte streams over file descriptors: starting a child with a socket pair, reading and writing it.
#include "remote/UChildProcessStream.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

namespace {

// How long a child has to leave by itself once its input ended, before it is killed.
constexpr int kLeaveMilliseconds = 2000;

int StatusOf(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

TResult<std::size_t> ReadFd(int fd, void* buffer, std::size_t size, bool socket) {
    for (;;) {
        const ssize_t n = socket ? ::recv(fd, buffer, size, 0) : ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        // A peer gone with bytes unread resets the socket: for us that is the end of the stream.
        if (errno == ECONNRESET)
            return std::size_t{0};
        return SystemError(errno);
    }
}

TStatus WriteFd(int fd, const void* buffer, std::size_t size, bool socket) {
    const char* p = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = socket ? ::send(fd, p, size, MSG_NOSIGNAL) : ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EPIPE || errno == ECONNRESET
                       ? TextError("the far side ended the session", {}, errno)
                       : SystemError(errno);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

TResult<std::unique_ptr<TChildProcessStream>>
TChildProcessStream::Start(const std::vector<std::string>& argv) {
    if (argv.empty())
        return TextError("no program to start");
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return SystemError(errno);
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(pair[0]);
        ::close(pair[1]);
        return SystemError(err, argv[0]);
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // dup2 clears close-on-exec on the copies; the originals close at exec.
        if (::dup2(pair[1], 0) < 0 || ::dup2(pair[1], 1) < 0)
            ::_exit(127);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    return std::unique_ptr<TChildProcessStream>(new TChildProcessStream(pair[0], pid));
}

TChildProcessStream::~TChildProcessStream() {
    Close();
}

TResult<std::size_t> TChildProcessStream::Read(void* buffer, std::size_t size) {
    if (closed_)
        return TextError("the stream is closed", {}, EBADF);
    return ReadFd(fd_, buffer, size, true);
}

TStatus TChildProcessStream::WriteAll(const void* buffer, std::size_t size) {
    if (closed_)
        return TextError("the stream is closed", {}, EBADF);
    return WriteFd(fd_, buffer, size, true);
}

void TChildProcessStream::Close() {
    if (closed_)
        return;
    closed_ = true;
    // Shutting down wakes a Read blocked on another thread; the descriptor closes after the child.
    ::shutdown(fd_, SHUT_RDWR);
    int raw = 0;
    pid_t done = 0;
    for (int waited = 0; waited < kLeaveMilliseconds; waited += 10) {
        done = ::waitpid(pid_, &raw, WNOHANG);
        if (done != 0)
            break;
        ::poll(nullptr, 0, 10);
    }
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        done = ::waitpid(pid_, &raw, 0);
    }
    if (done == pid_)
        status_ = StatusOf(raw);
    ::close(fd_);
}

TResult<std::size_t> TFdStream::Read(void* buffer, std::size_t size) {
    if (closed_)
        return TextError("the stream is closed", {}, EBADF);
    return ReadFd(in_, buffer, size, false);
}

TStatus TFdStream::WriteAll(const void* buffer, std::size_t size) {
    if (closed_)
        return TextError("the stream is closed", {}, EBADF);
    return WriteFd(out_, buffer, size, false);
}

} // namespace velmora
