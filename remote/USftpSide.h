// SPDX-License-Identifier: GPL-3.0-or-later
// TSftpSide: a side on another machine without the helper, scanned and written over plain SFTP.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/UResult.h"
#include "engine/UFarFolder.h"
#include "engine/ULockFile.h"
#include "engine/USideSource.h"
#include "remote/USshAddress.h"
#include "remote/USshSession.h"

namespace velmora {

// SFTP tells a file's size and its modification time in whole seconds, nothing of its change time
// nor its inode: a version of a file there is that pair, folded into a stamp that is never 0.
std::uint64_t SftpStamp(std::int64_t size, std::int64_t seconds);

// The analysis's source of a far folder listed over SFTP: the same tree the local scan gives
// through the job's filter (links listed, never entered; "__FileSync__", "__Save__" and the
// copies in progress left out), with whole seconds, the SftpStamp and no inode. The folders are
// spread over several connections at once (libssh allows one thread per session), each thread
// taking the next folder from one shared queue.
class TSftpSide : public ISideSource {
public:
    // `first`: the connection already made (it becomes the first scanning one and the far
    // folder's); the others are made like it at the first scan, up to `sessions` in all.
    static std::shared_ptr<TSftpSide> Make(const TSshAddress& address, const TSshOptions& options,
                                           std::unique_ptr<TSshSession> first, int sessions);
    ~TSftpSide() override;
    // Starts SFTP on the first connection: an error when the far side does not serve it.
    TStatus Start();

    bool Reachable() override;
    TStatus Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                 const std::atomic<bool>& cancelled) override;
    bool KnowsInodes() const override { return false; }
    // The side's folder as the synchronisation writes it, over the first connection.
    std::shared_ptr<IFarFolder> Folder();
    TSshSession& Session() { return *sessions_.front(); }
    // How many connections the last scan listed with.
    int ScanSessionsUsed() const { return used_; }

private:
    TSftpSide() = default;
    // The connections for a scan: the ones made before, and new ones up to sessions_ wanted.
    std::vector<std::shared_ptr<TSshSession>> ScanSessions();

    TSshAddress address_;
    TSshOptions options_;
    int wanted_ = 1;
    int used_ = 0;
    std::mutex mutex_;
    std::vector<std::shared_ptr<TSshSession>> sessions_;
    std::shared_ptr<IFarFolder> folder_;
};

// A far folder written over SFTP. Every write goes to a temporary file beside its destination,
// whose times and mode are set before it is renamed (posix-rename@openssh.com) over the
// destination; the destination is looked at again (size and seconds) just before the rename and
// left alone when it is not what the caller expects. Each folder on the way is checked with lstat
// (not a link) before a write: SFTP has no handle to a folder, so a folder swapped for a link
// between that check and the write is followed (the helper mode walks from handles and has no such
// race). Calls from several threads take turns on the one connection.
class TSftpFarFolder : public IFarFolder {
public:
    TSftpFarFolder(std::shared_ptr<TSshSession> session, TSshAddress address);
    ~TSftpFarFolder() override;

    std::string Where() const override;
    bool KnowsInodes() const override { return false; }
    TResult<TFarEntry> Stat(const std::string& path) override;
    TResult<std::string> Read(const std::string& path, std::uint64_t offset, std::uint32_t length,
                              const TFileIdentity& expected) override;
    TResult<TCreated> Create(const std::string& path, std::uint32_t mode) override;
    TStatus Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes) override;
    TResult<TFarFile> Commit(const TCommitRequest& request) override;
    TStatus Abort(std::uint32_t handle) override;
    TStatus MakeFolder(const std::string& path, std::uint32_t mode) override;
    TStatus RemoveEmptyFolder(const std::string& path) override;
    TStatus Rename(const std::string& from, const std::string& to, const TFileIdentity& expected) override;
    TStatus Remove(const std::string& path, const TFileIdentity& expected) override;
    TResult<std::string> MoveToSave(const std::string& path, const TFileIdentity& expected) override;
    TStatus SetMeta(const TSetMeta& request) override;
    TStatus Lock() override;

    struct TOpenFile;

private:
    struct TState;
    std::unique_ptr<TState> state_;
    // The lock file in "__FileSync__" while a run holds the folder (SFTP has no flock).
    std::mutex lockMutex_;
    std::unique_ptr<TFarLockFile> lock_;
};

} // namespace velmora
