// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the serve tests share: a stream in memory, and a session with a child `velmora-cli serve --stdio`.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "remote/UByteStream.h"
#include "remote/URemoteProtocol.h"

#ifdef VELMORA_CLI_BUILT
#include "remote/UChildProcessStream.h"
#include "remote/UServeClient.h"
#include "tests/cli/CliProcess.h"
#endif

namespace velmora::test {

// Reads `input` (in pieces of at most `piece` bytes, to cut frames anywhere) and keeps what is written.
class TMemoryStream : public IByteStream {
public:
    explicit TMemoryStream(std::string input, std::size_t piece = 1 << 20)
        : input_(std::move(input)), piece_(piece) {}
    TResult<std::size_t> Read(void* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, piece_, input_.size() - pos_});
        std::memcpy(buffer, input_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    TStatus WriteAll(const void* buffer, std::size_t size) override {
        written_.append(static_cast<const char*>(buffer), size);
        return {};
    }
    void Close() override {}
    const std::string& Written() const { return written_; }

private:
    std::string input_;
    std::size_t piece_;
    std::size_t pos_ = 0;
    std::string written_;
};

#ifdef VELMORA_CLI_BUILT
// A child `velmora-cli serve --stdio` and a client that said hello to it.
struct TServeSession {
    std::unique_ptr<TChildProcessStream> stream;
    std::unique_ptr<TServeClient> client;

    TServeSession() {
        auto started = TChildProcessStream::Start({VELMORA_CLI, "serve", "--stdio"});
        if (!started)
            throw std::runtime_error("cannot start velmora-cli serve: " + started.Error().Message());
        stream = std::move(started).Value();
        client = std::make_unique<TServeClient>(*stream);
        auto hello = client->Hello("test");
        if (!hello)
            throw std::runtime_error("no hello: " + hello.Error().Message());
    }
};
#endif

} // namespace velmora::test
