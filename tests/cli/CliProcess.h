#pragma once
// Running velmora-cli through the shell, as a user would, for the command-line tests.
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace velmora::test {

struct CliResult {
    int status = -1; // the exit status, or -1 when the program did not exit by itself
    std::string out, err;
};

// A word for sh: single-quoted, so that nothing in it is expanded.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the shell command with its standard output and error going to the two files, and returns
// its exit status and what it wrote.
inline CliResult RunCommand(const std::string& command, const std::string& outPath,
                            const std::string& errPath) {
    const std::string cmd = command + " >" + Quote(outPath) + " 2>" + Quote(errPath);
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(outPath), ReadAll(errPath)};
}

} // namespace velmora::test
