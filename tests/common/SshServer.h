// SPDX-License-Identifier: GPL-3.0-or-later
// TSshServer: a real OpenSSH server of the test's own on 127.0.0.1, with throw-away keys.
#pragma once
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/TempTree.h"

namespace velmora::test {

// Starts `sshd -D -f <config> -e` for the user running the tests, on a free port of 127.0.0.1,
// with a host key and a user key made in a temp folder; stops it at the end. The client's
// folder (ClientFolder: id_ed25519, known_hosts) stands in for ~/.ssh, which no test touches.
// Use through TSshServerTest, which skips the test where /usr/sbin/sshd is missing.
class TSshServer {
public:
    static constexpr const char* kSshd = "/usr/sbin/sshd";
    static constexpr const char* kKeygen = "/usr/bin/ssh-keygen";

    static bool Installed() { return ::access(kSshd, X_OK) == 0 && ::access(kKeygen, X_OK) == 0; }

    TSshServer() : tree_("sshd") {
        server_ = tree_.Folder("server");
        client_ = tree_.Folder("client");
        ::chmod(client_.c_str(), 0700);
        MakeKey(server_ + "/host_ed25519");
        MakeKey(client_ + "/id_ed25519");
        CopyFile(client_ + "/id_ed25519.pub", server_ + "/authorized_keys");
        // sshd, started as root, wants its privilege separation folder; the package's service
        // makes it at boot, which a container does not run.
        if (::geteuid() == 0)
            ::mkdir("/run/sshd", 0755);
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt)
            Start();
        if (pid_ <= 0)
            throw std::runtime_error("sshd did not start; its output: " + ReadFile(server_ + "/sshd.log"));
    }
    ~TSshServer() { Stop(); }
    TSshServer(const TSshServer&) = delete;
    TSshServer& operator=(const TSshServer&) = delete;

    int Port() const { return port_; }
    const std::string& ClientFolder() const { return client_; }
    // The user the server lets in: the one running the tests.
    static std::string User() {
        const char* user = std::getenv("USER");
        if (::geteuid() == 0)
            return "root";
        return user != nullptr ? user : "";
    }
    // The host key's line as known_hosts holds it for this server.
    std::string KnownHostsLine() const {
        std::istringstream key(ReadFile(server_ + "/host_ed25519.pub"));
        std::string type, base64;
        key >> type >> base64;
        return "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + base64 + "\n";
    }
    // The host key's fingerprint, "SHA256:...", as ssh-keygen prints it.
    std::string HostKeyFingerprint() const { return FingerprintOf(server_ + "/host_ed25519.pub"); }
    // The fingerprint of the public key file `path`, "SHA256:...".
    static std::string FingerprintOf(const std::string& path) {
        const std::string out = path + ".fingerprint";
        RunQuietly({kKeygen, "-l", "-E", "sha256", "-f", path}, out);
        std::istringstream line(ReadFile(out));
        std::string bits, fingerprint;
        line >> bits >> fingerprint;
        ::unlink(out.c_str());
        return fingerprint;
    }
    // The keys the server lets in (at first the client folder's id_ed25519.pub).
    std::string AuthorizedKeysFile() const { return server_ + "/authorized_keys"; }
    // The client's known_hosts: what the tests look at after a connection.
    std::string KnownHostsFile() const { return client_ + "/known_hosts"; }
    // A temp folder for a test's own files (another key, a far folder tree).
    TTempTree& Tree() { return tree_; }

    // Hashes the host names of a known_hosts file, as ssh does with HashKnownHosts.
    static void HashKnownHosts(const std::string& path) {
        if (RunQuietly({kKeygen, "-H", "-f", path}, "/dev/null") != 0)
            throw std::runtime_error("ssh-keygen -H failed for " + path);
        ::unlink((path + ".old").c_str());
    }
    // A new key pair of `type` (ed25519, ecdsa, rsa) at `path` (and `path`.pub), with this
    // passphrase ("" for none).
    static void MakeKey(const std::string& path, const std::string& passphrase = "",
                        const std::string& type = "ed25519") {
        ::unlink(path.c_str());
        ::unlink((path + ".pub").c_str());
        if (RunQuietly({kKeygen, "-q", "-t", type, "-N", passphrase, "-C", "velmora-test", "-f", path},
                       "/dev/null") != 0)
            throw std::runtime_error("ssh-keygen failed for " + path);
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // A port of 127.0.0.1 that nothing listens on at the moment of the call.
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no free port on 127.0.0.1");
        ::close(fd);
        return ntohs(address.sin_port);
    }

private:
    static void CopyFile(const std::string& from, const std::string& to) { WriteFile(to, ReadFile(from)); }

    // Runs a program with its output to `out`, waits for it, returns its exit code.
    static int RunQuietly(const std::vector<std::string>& argv, const std::string& out) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> args;
            for (const auto& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Start() {
        port_ = FreePort();
        const std::string config = server_ + "/sshd_config";
        WriteFile(config, "Port " + std::to_string(port_) +
                              "\n"
                              "ListenAddress 127.0.0.1\n"
                              "HostKey " +
                              server_ +
                              "/host_ed25519\n"
                              "PidFile none\n"
                              "AuthorizedKeysFile " +
                              server_ +
                              "/authorized_keys\n"
                              "PermitRootLogin prohibit-password\n"
                              "StrictModes no\n"
                              "UsePAM no\n"
                              "PubkeyAuthentication yes\n"
                              "PasswordAuthentication yes\n"
                              "KbdInteractiveAuthentication no\n"
                              "Subsystem sftp internal-sftp\n"
                              "LogLevel VERBOSE\n");
        const std::string log = server_ + "/sshd.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0 || !WaitForPort()) {
            Stop();
            pid_ = -1;
        }
    }

    // Waits until this sshd says that it listens (a connection alone could reach another test's
    // sshd that took the port first), it ended (the port taken meanwhile) or 20 s have passed.
    bool WaitForPort() {
        const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (ReadFile(server_ + "/sshd.log").find(listening) != std::string::npos)
                return true;
            ::poll(nullptr, 0, 10); // sshd needs a moment to bind; the deadline bounds the wait
        }
        return false;
    }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    TTempTree tree_;
    std::string server_;
    std::string client_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// An ssh-agent of the test's own, its socket in a temp folder, holding the keys given to Add.
// SSH_AUTH_SOCK is set to it while it lives and taken away at the end.
class TSshAgent {
public:
    static constexpr const char* kAgent = "/usr/bin/ssh-agent";
    static constexpr const char* kAdd = "/usr/bin/ssh-add";

    TSshAgent() : tree_("agent") {
        socket_ = tree_.Path("agent.sock");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open("/dev/null", O_WRONLY);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execl(kAgent, kAgent, "-D", "-a", socket_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        struct stat info {};
        while (::stat(socket_.c_str(), &info) != 0) {
            if (pid_ < 0 || std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("ssh-agent did not start");
            ::poll(nullptr, 0, 10); // the agent needs a moment to bind; the deadline bounds the wait
        }
        ::setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
    }
    ~TSshAgent() {
        ::unsetenv("SSH_AUTH_SOCK");
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    TSshAgent(const TSshAgent&) = delete;
    TSshAgent& operator=(const TSshAgent&) = delete;

    static bool Installed() { return ::access(kAgent, X_OK) == 0 && ::access(kAdd, X_OK) == 0; }
    // Gives the agent the private key at `path`; true when it took it.
    bool Add(const std::string& path) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open("/dev/null", O_WRONLY);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execl(kAdd, kAdd, "-q", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    TTempTree tree_;
    std::string socket_;
    pid_t pid_ = -1;
};

// A test with its own sshd (Server), skipped where OpenSSH's server is not installed
// (scripts/install-deps.sh installs it). Keeps the tests away from any ssh agent of the caller.
class TSshServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TSshServer::Installed())
            GTEST_SKIP() << TSshServer::kSshd << " is missing (openssh-server, scripts/install-deps.sh)";
        ::unsetenv("SSH_AUTH_SOCK");
        Server = std::make_unique<TSshServer>();
    }
    std::unique_ptr<TSshServer> Server;
};

} // namespace velmora::test
