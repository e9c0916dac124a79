// SPDX-License-Identifier: GPL-3.0-or-later
// A crontab program for tests: a shell script that keeps its table in a temp folder, counts its
// writes and fails on request. The real crontab is never run.
#pragma once
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace velmora::test {

// Writes a shell script that stands in for the crontab program and passes all state through files
// in one folder. `-l` prints the file `table`, and `-` replaces it from standard input. The
// methods set up or read those same files directly, so a test can prepare a table, run the code
// against Program(), then look at what is left. The flag files must be in place before the run
// that is meant to fail.
class FakeCrontab {
public:
    // `dir` is an existing folder of the test's own.
    explicit FakeCrontab(std::string dir) : dir_(std::move(dir)) {
        // The path stands between single quotes in the script, so `dir` must not contain one.
        program_ = dir_ + "/crontab";
        std::ofstream script(program_, std::ios::binary);
        script << "#!/bin/sh\n"
                  "d='"
               << dir_
               << "'\n"
                  "case \"$1\" in\n"
                  "-l)\n"
                  "  if [ -f \"$d/fail-read\" ]; then echo 'crontab: cannot read table: Permission denied' "
                  ">&2; exit 1; fi\n"
                  "  if [ ! -f \"$d/table\" ]; then echo \"no crontab for $(id -un)\" >&2; exit 1; fi\n"
                  "  cat \"$d/table\" ;;\n"
                  "-)\n"
                  "  echo w >> \"$d/writes\"\n"
                  "  if [ -f \"$d/fail-write\" ]; then cat >/dev/null; echo 'crontab: disk full' >&2; exit "
                  "1; fi\n"
                  "  cat > \"$d/table.new\" && mv \"$d/table.new\" \"$d/table\" ;;\n"
                  "*) echo \"crontab: usage\" >&2; exit 1 ;;\n"
                  "esac\n";
        // Closing flushes the text, so the script is complete before anything can run it.
        script.close();
        chmod(program_.c_str(), 0755);
    }

    const std::string& Program() const { return program_; }
    void SetTable(const std::string& text) { Write("table", text); }
    std::string Table() const { return Read("table"); }
    bool HasTable() const { return Exists("table"); }
    // Each `-` call adds its line before the fail-write test, so a refused write counts too;
    // SetTable bypasses the script and does not count.
    int Writes() const {
        const std::string w = Read("writes");
        return static_cast<int>(std::count(w.begin(), w.end(), '\n'));
    }
    void FailRead(bool on) { Flag("fail-read", on); }
    void FailWrite(bool on) { Flag("fail-write", on); }

private:
    // A missing file reads as empty text; HasTable tells it from an empty table.
    std::string Read(const char* name) const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void Write(const char* name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    bool Exists(const char* name) const {
        struct stat st {};
        return stat((dir_ + "/" + name).c_str(), &st) == 0;
    }
    // The script tests only whether the file exists, so its content does not matter.
    void Flag(const char* name, bool on) {
        if (on)
            Write(name, "1");
        else
            std::remove((dir_ + "/" + name).c_str());
    }

    std::string dir_;
    std::string program_;
};

} // namespace velmora::test
