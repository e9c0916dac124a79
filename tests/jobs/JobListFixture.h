// Temporary job list files and jobs for the job list tests.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>

#include "jobs/USyncTaskList.h"

namespace velmora::test {

// A fresh folder under the system's temp folder, removed with everything in it.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-jobs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder as the program's folder is given: with its trailing separator.
    std::string ProgramFolder() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A job whose every stored field differs from its default, with the characters that test the
// encodings: markup, non-ASCII, blanks, negative numbers and empty pattern entries.
inline std::shared_ptr<TSyncTask> MakeFullJob(const std::string& name) {
    auto job = std::make_shared<TSyncTask>();
    job->SyncName = name;
    job->SyncID = "{id <&> " + name + "}";
    job->SyncDirection = 2;
    job->ForcedOrVerified = -7;
    job->IsDeleteFile = 1;
    job->SaveOldFile = 1;
    job->UseTempFile = 2;
    job->CheckNoChange = 3;
    job->EstimateDiskSpace = 1;
    job->LFolder = {1, "/home/ünï/left & <dir>", 4, "alice", "p\"w'd<&>", 5, 6, "-----KEY-----\nabc\n"};
    job->RFolder = {2, "/mnt/right", -1, "", "", 0, 0, ""};
    job->IncludeFilterr = {"*.txt", "", "naïve *.doc", "  spaced  "};
    job->ExcludeFilterr = {"~*"};
    job->ExcludeEmtpyFolder = 1;
    job->ExcludeHiddenFile = 1;
    job->ExcludeSystemFile = -1;
    job->IncludeFilter = {0x4A210000, 0x5A210000, 0, 2147483647};
    job->ExcludeFilter = {-1, 123, -2147483648LL, -1};
    job->StartAnalyze = 1;
    job->StartSync = 1;
    job->ConnectAnalyze = 1;
    job->ConnectSync = 1;
    job->LogoffAnalyze = 1;
    job->LogoffSync = 1;
    job->PeriodAnalyze = 1;
    job->PeriodSync = 1;
    job->Hours = 25;
    job->minutes = 59;
    job->TSsync = 8;
    job->TSanalyze = 9;
    job->TaskScheduler = "daily 03:00";
    job->Conflicts = 10;
    job->EnsureFolderTags = 11;
    return job;
}

} // namespace velmora::test
