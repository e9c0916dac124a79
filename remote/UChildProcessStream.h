// SPDX-License-Identifier: GPL-3.0-or-later
// Byte streams over file descriptors: a child process's standard input and output, or our own.
#pragma once
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/UResult.h"
#include "remote/UByteStream.h"

namespace velmora {

// A program started without a shell (arguments as given, no expansion), its standard input and
// output one end of a socket pair that this stream holds; its standard error stays ours. Close
// (and the end of the object) shuts the socket, which a blocked Read returns from, and ends the
// child: it has a moment to leave by itself on the end of its input, then it is killed. The child
// dies with this process (PR_SET_PDEATHSIG).
class TChildProcessStream : public IByteStream {
public:
    // argv[0] is the program's path (not looked up in PATH).
    static TResult<std::unique_ptr<TChildProcessStream>> Start(const std::vector<std::string>& argv);
    ~TChildProcessStream() override;
    TChildProcessStream(const TChildProcessStream&) = delete;
    TChildProcessStream& operator=(const TChildProcessStream&) = delete;

    TResult<std::size_t> Read(void* buffer, std::size_t size) override;
    TStatus WriteAll(const void* buffer, std::size_t size) override;
    void Close() override;

    pid_t Pid() const { return pid_; }
    // How the child ended: its exit status, 128 + the signal, or -1 while it was not waited for.
    int ExitStatus() const { return status_; }

private:
    TChildProcessStream(int fd, pid_t pid) : fd_(fd), pid_(pid) {}

    int fd_;
    pid_t pid_;
    int status_ = -1;
    bool closed_ = false;
};

// A stream over two descriptors of this process (the helper's standard input and output). Writes
// never raise SIGPIPE's default end: the caller ignores that signal. Close closes nothing that it
// does not own.
class TFdStream : public IByteStream {
public:
    TFdStream(int in, int out) : in_(in), out_(out) {}
    TResult<std::size_t> Read(void* buffer, std::size_t size) override;
    TStatus WriteAll(const void* buffer, std::size_t size) override;
    void Close() override { closed_ = true; }

private:
    int in_;
    int out_;
    bool closed_ = false;
};

} // namespace velmora
