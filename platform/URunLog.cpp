// SPDX-License-Identifier: GPL-3.0-or-later
// The per-pair run log and its rotation.
#include "platform/URunLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/URunFiles.h"

namespace velmora {
namespace {

// Adds one run to a pair's log by rebuilding the whole file: the old text is split at its mark
// lines, the new run is shortened if it is too large, the oldest runs fall away, and the rest goes
// to a temporary file renamed over the log. Until that rename succeeds, the old log stays as it
// was. Failures are worded from errno.
constexpr std::string_view kRunMark = "=== ";

// The runs of a log, each starting with its mark line.
std::vector<std::string> SplitRuns(const std::string& text) {
    std::vector<std::string> runs;
    std::size_t at = 0;
    while (at < text.size()) {
        // The newline before a mark stays with the run it ends, so the pieces joined give the text
        // back unchanged: "=== a\nx\n=== b\n" is cut at 8, just after the newline at 7.
        std::size_t next = text.find(std::string("\n") + std::string(kRunMark), at);
        const std::size_t end = next == std::string::npos ? text.size() : next + 1;
        runs.push_back(text.substr(at, end - at));
        at = end;
    }
    return runs;
}

// The failed step and the system's words for errno, about `path`.
TError Fail(const std::string& what, const std::string& path) {
    // Taken first, because building the message may change errno.
    const int err = errno;
    return TextError(what + ": " + std::strerror(err), path, err);
}

} // namespace

std::string RunLogPath(const std::string& runFilesFolder, std::string_view leftRoot,
                       std::string_view rightRoot) {
    return runFilesFolder + PairFileStem(leftRoot, rightRoot) + ".log";
}

TStatus AppendRunLog(const std::string& path, std::string_view title, std::string_view lines,
                     TRunLogLimits limits) {
    std::string old;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            old = all.str();
        }
    }
    std::string run = std::string(kRunMark) + std::string(title) + "\n" + std::string(lines);
    // SplitRuns finds a later mark only after a newline, so each run has to end with one.
    if (!run.empty() && run.back() != '\n')
        run += '\n';
    if (run.size() > limits.bytes) {
        // Only this run fits, and not whole: its last lines, under its mark.
        const std::string mark = std::string(kRunMark) + std::string(title) + " (its first lines dropped)\n";
        // With a run of 1000 bytes, a limit of 400 and a mark of 50, the cut starts at 650 and
        // moves past the next newline, so at most 349 bytes follow the mark. A mark that fills the
        // limit alone is kept without lines.
        std::size_t cut = run.size() - (limits.bytes > mark.size() ? limits.bytes - mark.size() : 0);
        cut = run.find('\n', cut);
        run = mark + (cut == std::string::npos ? std::string() : run.substr(cut + 1));
    }
    std::vector<std::string> runs = old.empty() ? std::vector<std::string>{} : SplitRuns(old);
    runs.push_back(run);
    std::size_t first = 0;
    std::size_t total = 0;
    for (const std::string& r : runs)
        total += r.size();
    // The newest run is kept even when it exceeds a limit by itself.
    while (runs.size() - first > 1 && (runs.size() - first > limits.runs || total > limits.bytes)) {
        total -= runs[first].size();
        ++first;
    }

    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail("cannot write \"" + temp + "\"", temp);
    bool written = true;
    for (std::size_t i = first; i < runs.size() && written; ++i) {
        const char* data = runs[i].data();
        std::size_t left = runs[i].size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                written = false;
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // Synced before the rename, so that a crash does not leave the log's name on data that never
    // reached the disk.
    if (!written || ::fsync(fd) != 0) {
        // close and unlink may overwrite errno, which Fail reads.
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return Fail("cannot write \"" + temp + "\"", temp);
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return Fail("cannot replace \"" + path + "\"", path);
    }
    return {};
}

} // namespace velmora
