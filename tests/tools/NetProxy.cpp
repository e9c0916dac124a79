// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-net-proxy: a TCP relay on 127.0.0.1 that delays every chunk and can cut the connection
// after a chosen number of bytes, to try sides on other machines over a slow or broken network.
//
//   velmora-net-proxy --to PORT [--listen PORT] [--delay-ms D] [--cut-down N] [--cut-up N]
//
// Prints the port it listens on as its first line, then relays each accepted connection to
// 127.0.0.1:PORT. --delay-ms holds every chunk D ms in each direction; --cut-down N ends both
// directions once N bytes went from the server to the client (--cut-up: from the client to the server).
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Most bytes waiting in one direction before the proxy stops reading that way.
constexpr std::size_t kMaxQueued = 4u << 20;

struct TChunk {
    Clock::time_point due;
    std::vector<char> bytes;
    std::size_t sent = 0;
};

// One direction of one connection: what was read from `from` waits its delay, then goes to `to`.
struct TFlow {
    int from = -1;
    int to = -1;
    std::deque<TChunk> queue;
    std::uint64_t passed = 0;
    std::uint64_t cutAfter = 0; // 0: never
    bool readEnded = false;
    bool writeEnded = false;
    std::size_t queued = 0;

    bool WantsRead() const { return !readEnded && queued < kMaxQueued; }
};

struct TConnection {
    TFlow up;   // client -> server
    TFlow down; // server -> client
    bool dead = false;
    // Cut: both ends got an end of stream after the bytes before the cut; what comes from them
    // is read and dropped until they close, so that no reset takes back what they were sent.
    bool cut = false;
};

struct TOptions {
    int to = 0;
    int listen = 0;
    int delayMs = 0;
    std::uint64_t cutDown = 0;
    std::uint64_t cutUp = 0;
};

void SetBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SetBlocking(fd, false);
    return fd;
}

// Reads what `flow.from` has; false once the connection must end (a cut).
bool ReadInto(TFlow& flow, int delayMs) {
    char buffer[65536];
    const ssize_t n = recv(flow.from, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        flow.readEnded = true;
        return true;
    }
    if (n < 0)
        return true;
    std::size_t take = static_cast<std::size_t>(n);
    bool cut = false;
    if (flow.cutAfter != 0 && flow.passed + take >= flow.cutAfter) {
        take = static_cast<std::size_t>(flow.cutAfter - flow.passed);
        cut = true;
    }
    flow.passed += take;
    flow.queued += take;
    if (take > 0)
        flow.queue.push_back(TChunk{Clock::now() + std::chrono::milliseconds(delayMs),
                                    std::vector<char>(buffer, buffer + take), 0});
    return !cut;
}

// Writes the chunks that are due; false when the other end is gone.
bool WriteDue(TFlow& flow) {
    const auto now = Clock::now();
    while (!flow.queue.empty() && flow.queue.front().due <= now) {
        TChunk& chunk = flow.queue.front();
        const ssize_t n =
            send(flow.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        chunk.sent += static_cast<std::size_t>(n);
        flow.queued -= static_cast<std::size_t>(n);
        if (chunk.sent < chunk.bytes.size())
            return true;
        flow.queue.pop_front();
    }
    if (flow.readEnded && flow.queue.empty() && !flow.writeEnded) {
        shutdown(flow.to, SHUT_WR);
        flow.writeEnded = true;
    }
    return true;
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--to")
            options.to = std::atoi(value);
        else if (name == "--listen")
            options.listen = std::atoi(value);
        else if (name == "--delay-ms")
            options.delayMs = std::atoi(value);
        else if (name == "--cut-down")
            options.cutDown = std::strtoull(value, nullptr, 10);
        else if (name == "--cut-up")
            options.cutUp = std::strtoull(value, nullptr, 10);
        else
            return false;
    }
    return argc % 2 == 1 && options.to > 0 && options.to < 65536;
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --to PORT [--listen PORT] [--delay-ms D] [--cut-down N] [--cut-up N]\n",
                     argv[0]);
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(options.listen));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        std::perror("velmora-net-proxy: listen");
        return 1;
    }
    std::printf("%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    std::vector<std::unique_ptr<TConnection>> connections;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        int timeoutMs = -1;
        const auto now = Clock::now();
        for (const auto& c : connections) {
            for (const TFlow* flow : {&c->up, &c->down}) {
                short events = flow->WantsRead() ? POLLIN : 0;
                if (!flow->queue.empty()) {
                    const auto wait =
                        std::chrono::duration_cast<std::chrono::milliseconds>(flow->queue.front().due - now)
                            .count();
                    if (wait <= 0) {
                        events |= POLLOUT; // written when `to` takes it
                    } else {
                        const int ms = static_cast<int>(wait) + 1;
                        timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
                    }
                }
                // The descriptor polled for reading is `from`; writing goes to `to`, polled as a
                // second entry so that a full `to` does not spin.
                fds.push_back({flow->from, static_cast<short>(events & POLLIN), 0});
                fds.push_back({flow->to, static_cast<short>(events & POLLOUT), 0});
            }
        }
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            const int server = client >= 0 ? ConnectTo(options.to) : -1;
            if (client >= 0 && server < 0) {
                close(client);
            } else if (client >= 0) {
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<TConnection>();
                c->up.from = client;
                c->up.to = server;
                c->up.cutAfter = options.cutUp;
                c->down.from = server;
                c->down.to = client;
                c->down.cutAfter = options.cutDown;
                connections.push_back(std::move(c));
            }
        }
        std::size_t at = 1;
        for (auto& c : connections) {
            for (TFlow* flow : {&c->up, &c->down}) {
                const short revents = at < fds.size() ? fds[at].revents : 0;
                at += 2;
                if (c->dead)
                    continue;
                if ((revents & (POLLIN | POLLHUP | POLLERR)) && flow->WantsRead() &&
                    !ReadInto(*flow, options.delayMs)) {
                    // The cut: the bytes before it still go out, at once, then both ends are reset.
                    for (TChunk& chunk : flow->queue)
                        chunk.due = Clock::now();
                    SetBlocking(flow->to, true);
                    WriteDue(*flow);
                    SetBlocking(flow->to, false);
                    c->cut = true;
                    for (TFlow* each : {&c->up, &c->down}) {
                        shutdown(each->to, SHUT_WR);
                        each->queue.clear();
                        each->queued = 0;
                        each->cutAfter = 0;
                        each->writeEnded = true;
                    }
                }
                if (c->cut) {
                    if (revents & (POLLIN | POLLHUP | POLLERR)) {
                        char drop[65536];
                        const ssize_t n = recv(flow->from, drop, sizeof drop, 0);
                        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                            flow->readEnded = true;
                    }
                    if (c->up.readEnded && c->down.readEnded)
                        c->dead = true;
                    continue;
                }
                if (!c->dead && !WriteDue(*flow))
                    c->dead = true;
            }
            if (!c->dead && c->up.readEnded && c->down.readEnded && c->up.queue.empty() &&
                c->down.queue.empty())
                c->dead = true;
        }
        for (auto& c : connections) {
            if (c->dead) {
                close(c->up.from);
                close(c->down.from);
            }
        }
        std::erase_if(connections, [](const auto& c) { return c->dead; });
    }
}
