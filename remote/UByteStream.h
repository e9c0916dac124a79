// SPDX-License-Identifier: GPL-3.0-or-later
// IByteStream: a two-way stream of bytes to another program (an SSH exec channel, a child's pipes).
#pragma once
#include <cstddef>

#include "base/UResult.h"

namespace velmora {

// What a far side's helper and its client speak over. Blocking calls; one reader and one writer
// at a time. A closed or broken stream fails every later call.
class IByteStream {
public:
    virtual ~IByteStream() = default;
    // Reads at least one byte and at most `size`; 0 only at the end of the stream.
    virtual TResult<std::size_t> Read(void* buffer, std::size_t size) = 0;
    // Writes all `size` bytes, or fails.
    virtual TStatus WriteAll(const void* buffer, std::size_t size) = 0;
    // Ends the stream in both directions; a blocked Read returns.
    virtual void Close() = 0;
};

} // namespace velmora
