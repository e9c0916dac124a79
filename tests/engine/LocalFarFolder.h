// SPDX-License-Identifier: GPL-3.0-or-later
// TLocalFarFolder: a far folder for tests that is a folder of this machine.
#pragma once
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UFarFolder.h"

namespace velmora::test {

// A far folder that is a folder here, reached as IFarFolder promises: relative paths, a temporary
// file beside the destination, a commit that checks what it replaces. Counts the time settings.
class TLocalFarFolder : public IFarFolder {
public:
    // `namedAs`: the folder's path as the side's rows name it (its scan's prefix), when that is
    // not `root`, the folder here that plays it.
    explicit TLocalFarFolder(std::string root, std::string namedAs = {})
        : root_(std::move(root)), namedAs_(namedAs.empty() ? root_ : std::move(namedAs)) {}

    // Built from namedAs_, not root_, so that messages name the folder as the side's rows do even
    // when another folder here plays it.
    std::string Where() const override { return "ssh://far.example" + namedAs_; }
    bool KnowsInodes() const override { return true; }

    TResult<TFarEntry> Stat(const std::string& path) override {
        struct stat st {};
        // lstat describes a link itself, so IsLink can be true and a dangling link still has an
        // entry.
        if (::lstat(Full(path).c_str(), &st) != 0)
            return SystemError(errno, path);
        TFarEntry e;
        e.IsFolder = S_ISDIR(st.st_mode);
        e.IsLink = S_ISLNK(st.st_mode);
        // Keeps the permission, set-id and sticky bits; the file type is dropped here because
        // IsFolder and IsLink carry it.
        e.Mode = st.st_mode & 07777;
        e.Identity = TFileIdentity::Of(st);
        e.Inode = st.st_ino;
        return e;
    }
    TResult<std::string> Read(const std::string& path, std::uint64_t offset, std::uint32_t length,
                              const TFileIdentity& expected) override {
        // With O_NOFOLLOW the open fails when the last component is a link, so a link's target is
        // not read in its place.
        const int fd = ::open(Full(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return SystemError(errno, path);
        struct stat st {};
        ::fstat(fd, &st);
        // Checked on the open descriptor, so the bytes read below come from the very file that was
        // compared, even if the path is replaced in between. An identity that is not known skips
        // the check.
        if (expected.Known() && !expected.Matches(st)) {
            ::close(fd);
            return SystemError(ESTALE, path);
        }
        std::string bytes(length, '\0');
        const ssize_t n = ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
        ::close(fd);
        // Cuts the buffer to what was there: offset 8 and length 4 in a 10-byte file give 2 bytes,
        // and an offset at the end gives an empty string.
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
    TResult<TCreated> Create(const std::string& path, std::uint32_t mode) override {
        std::lock_guard lock(mutex_);
        const std::uint32_t handle = ++next_;
        // Handle 3 for "d/a.txt" gives "d/a.txt.tmp3". Being in the destination's own folder, the
        // temporary file can be renamed into place without crossing file systems, and O_EXCL
        // refuses a name that exists.
        const std::string temp = path + ".tmp" + std::to_string(handle);
        const int fd = ::open(Full(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0)
            return SystemError(errno, path);
        // From here the table owns the descriptor; Commit or Abort takes the entry out and closes
        // it.
        open_[handle] = {fd, path, temp};
        return TCreated{handle, temp};
    }
    TStatus Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes) override {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(handle);
        if (it == open_.end())
            return SystemError(EBADF);
        // Writes at the given offset and not at a file position, so blocks of one file may come in
        // any order.
        if (::pwrite(it->second.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(bytes.size()))
            return SystemError(errno, it->second.path);
        return {};
    }
    TResult<TFarFile> Commit(const TCommitRequest& request) override {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(request.Handle);
        if (it == open_.end())
            return SystemError(EBADF);
        // Copied because the erase ends the iterator. The handle is spent from here on whatever
        // the outcome, so a later Write, Commit or Abort with it gets EBADF.
        const TOpen file = it->second;
        open_.erase(it);
        // Set through the descriptor before the rename, so the file never stands at its
        // destination with another time. 1766000000500000000 ns is split into 1766000000 s and
        // 500000000 ns.
        if (request.SetTime) {
            const timespec times[2] = {{request.MtimeNs / 1000000000, request.MtimeNs % 1000000000},
                                       {request.MtimeNs / 1000000000, request.MtimeNs % 1000000000}};
            ::futimens(file.fd, times);
        }
        ::close(file.fd);
        // Every refusal removes the temporary file and leaves the destination as it was; the error
        // names the destination, which is the path the caller knows.
        const auto refuse = [&](int err) -> TResult<TFarFile> {
            ::unlink(Full(file.temp).c_str());
            return SystemError(err, file.path);
        };
        struct stat there {};
        const bool present = ::lstat(Full(file.path).c_str(), &there) == 0;
        // Presence comes from lstat, so even a dangling link at the destination counts as
        // something there.
        if (request.Expect == TExpect::Absent && present)
            return refuse(EEXIST);
        // A destination that has vanished is refused like one that has changed. Any other
        // expectation goes straight to the rename, which replaces what is there.
        if (request.Expect == TExpect::Identity && (!present || !request.Destination.Matches(there)))
            return refuse(ESTALE);
        // The rename swaps the file in as one step. errno is passed by value, so the unlink inside
        // refuse cannot alter the code that is reported.
        if (::rename(Full(file.temp).c_str(), Full(file.path).c_str()) != 0)
            return refuse(errno);
        // Read after the rename, so the identity returned is that of the file under its final
        // name.
        struct stat st {};
        ::lstat(Full(file.path).c_str(), &st);
        return TFarFile{TFileIdentity::Of(st), static_cast<std::uint64_t>(st.st_ino)};
    }
    TStatus Abort(std::uint32_t handle) override {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(handle);
        if (it == open_.end())
            return SystemError(EBADF);
        ::close(it->second.fd);
        ::unlink(Full(it->second.temp).c_str());
        open_.erase(it);
        return {};
    }
    TStatus MakeFolder(const std::string& path, std::uint32_t mode) override {
        // EEXIST counts as success, so a caller can ask for the folder without looking for it
        // first.
        if (::mkdir(Full(path).c_str(), mode) != 0 && errno != EEXIST)
            return SystemError(errno, path);
        return {};
    }
    // Answers ENOSYS, as Rename and MoveToSave do, so a test that came to depend on one of them
    // would see an error and not a silent success.
    TStatus RemoveEmptyFolder(const std::string& path) override { return SystemError(ENOSYS, path); }
    TStatus Rename(const std::string& from, const std::string&, const TFileIdentity&) override {
        return SystemError(ENOSYS, from);
    }
    TStatus Remove(const std::string& path, const TFileIdentity& expected) override {
        struct stat st {};
        if (::lstat(Full(path).c_str(), &st) != 0)
            return SystemError(errno, path);
        // The entry is removed only while it is still the one the caller saw; an unknown identity
        // removes whatever is there.
        if (expected.Known() && !expected.Matches(st))
            return SystemError(ESTALE, path);
        if (::unlink(Full(path).c_str()) != 0)
            return SystemError(errno, path);
        return {};
    }
    TResult<std::string> MoveToSave(const std::string& path, const TFileIdentity&) override {
        return SystemError(ENOSYS, path);
    }
    TStatus SetMeta(const TSetMeta& request) override {
        const timespec times[2] = {{request.MtimeNs / 1000000000, request.MtimeNs % 1000000000},
                                   {request.MtimeNs / 1000000000, request.MtimeNs % 1000000000}};
        if (::utimensat(AT_FDCWD, Full(request.Path).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return SystemError(errno, request.Path);
        std::lock_guard lock(mutex_);
        // Counted only after the time is really set, so a woken waiter finds it on the file. Times
        // set by Commit are not counted.
        ++timesSet_;
        changed_.notify_all();
        return {};
    }
    // Held at once: the lock file tests take TFarLockFile over this folder themselves.
    TStatus Lock() override { return {}; }

    // Waits until the lock file's time has been set `count` times; false after 10 s.
    bool WaitForTimesSet(int count) {
        // The wait gives up the mutex while it sleeps, which lets SetMeta count on another thread.
        // The count runs over the folder's whole life, so a number already reached returns at
        // once.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return timesSet_ >= count; });
    }

private:
    std::string Full(const std::string& path) const { return root_ + "/" + path; }
    struct TOpen {
        int fd;
        std::string path, temp;
    };
    std::string root_;
    std::string namedAs_;
    // Guards open_, next_ and timesSet_, since a lock's refresh may call in while the test's own
    // thread does.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint32_t, TOpen> open_;
    std::uint32_t next_ = 0;
    int timesSet_ = 0;
};

} // namespace velmora::test
