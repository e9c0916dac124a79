// SPDX-License-Identifier: GPL-3.0-or-later
// TNetProxy: velmora-net-proxy as a child process of a test, between it and a server on 127.0.0.1.
#pragma once
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora::test {

// Started with the proxy's options (--to PORT, --delay-ms, --cut-down, --cut-up); its port read
// from its first line (0 when it did not start). Killed with the object.
class TNetProxy {
public:
    TNetProxy(const std::string& program, const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        if (lines == nullptr || std::fscanf(lines, "%d", &port_) != 1)
            port_ = 0;
        if (lines != nullptr)
            std::fclose(lines);
    }
    ~TNetProxy() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TNetProxy(const TNetProxy&) = delete;
    TNetProxy& operator=(const TNetProxy&) = delete;
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace velmora::test
