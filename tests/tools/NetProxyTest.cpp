// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-net-proxy, which the tests of far sides cut connections with: it relays every byte
// both ways, and a cut lets exactly the bytes before it through, then resets the connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/common/NetProxy.h"

namespace velmora {
namespace {

// A one-connection echo server on a free port of 127.0.0.1.
class TEchoServer {
public:
    TEchoServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            const int fd = accept(listener_, nullptr, nullptr);
            char buffer[4096];
            ssize_t n;
            while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
                received_ += static_cast<std::size_t>(n);
                // No SIGPIPE when the proxy has cut the connection meanwhile: the write just fails.
                if (send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                    break;
            }
            if (fd >= 0)
                close(fd);
        });
    }
    ~TEchoServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    int Port() const { return port_; }
    // What reached the server, once the proxy's connection to it is over.
    std::size_t Received() {
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

private:
    std::size_t received_ = 0;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// Sends `data` and reads back until the end or an error; what came back.
std::string RoundTrip(int port, const std::string& data) {
    const int fd = ConnectTo(port);
    std::thread writer([&] {
        // A cut connection may refuse the rest (EPIPE, no signal): what got through is what the
        // cases count.
        (void)send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
    });
    std::string back;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        back.append(buffer, static_cast<std::size_t>(n));
    writer.join();
    close(fd);
    return back;
}

std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

TEST(NetProxy, RelaysOrCutsAtTheChosenByte) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::size_t sent;
        std::size_t through; // bytes that reach the server
        std::size_t back;    // bytes the client gets before the end
    };
    const Case cases[] = {
        {"plain relay", {}, 300000, 300000, 300000},
        {"with a delay", {"--delay-ms", "1"}, 50000, 50000, 50000},
        {"cut on the way back", {"--cut-down", "12345"}, 300000, 300000, 12345},
        // The reset reaches the client before the echo of what got through.
        {"cut on the way there", {"--cut-up", "777"}, 300000, 777, 0},
    };
    for (const Case& c : cases) {
        TEchoServer echo;
        std::vector<std::string> args{"--to", std::to_string(echo.Port())};
        args.insert(args.end(), c.options.begin(), c.options.end());
        test::TNetProxy proxy(VELMORA_NET_PROXY, args);
        ASSERT_GT(proxy.Port(), 0) << c.what;
        const std::string data = Pattern(c.sent);
        const std::string back = RoundTrip(proxy.Port(), data);
        EXPECT_EQ(back.size(), c.back) << c.what;
        EXPECT_EQ(back, data.substr(0, c.back)) << c.what;
        if (c.through == c.sent && c.back < c.sent)
            continue; // the echo server may be cut before it read everything
        EXPECT_EQ(echo.Received(), c.through) << c.what;
    }
}

} // namespace
} // namespace velmora
