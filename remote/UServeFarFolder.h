// SPDX-License-Identifier: GPL-3.0-or-later
// TServeFarFolder: the far side's folder as the copy reaches it, through the helper's session.
#pragma once
#include <memory>
#include <string>

#include "engine/UFarFolder.h"
#include "remote/UServeClient.h"

namespace velmora {

// IFarFolder over a serve session whose root is open (TServeClient::Open). Every call is one
// request of the session, safe from several threads; writes are pipelined by the client: a file's
// create, chunks and commit go out without waiting for each other, and its commit's reply is the
// one round trip it waits for. The
// helper's identities carry inodes and change times.
class TServeFarFolder : public IFarFolder {
public:
    // `where`: the side's address for messages; `keep`: whatever owns the session (kept alive).
    TServeFarFolder(TServeClient& client, std::string where, std::shared_ptr<void> keep = nullptr)
        : client_(client), where_(std::move(where)), keep_(std::move(keep)) {}

    std::string Where() const override { return where_; }
    std::string Root() const override;
    bool KnowsInodes() const override { return true; }
    // Each file waits only for its commit's reply, and the helper takes the requests of all of them
    // in turn: enough files under way to keep a slow link full.
    unsigned CopiesAtOnce() const override { return kCopiesAtOnce; }
    static constexpr unsigned kCopiesAtOnce = 64;

    TResult<TFarEntry> Stat(const std::string& path) override { return client_.Stat(path); }
    TResult<std::string> Read(const std::string& path, std::uint64_t offset, std::uint32_t length,
                              const TFileIdentity& expected) override {
        return client_.Read(path, offset, length, expected);
    }
    TStatus ReadAll(const std::string& path, std::uint64_t size, std::uint32_t chunk,
                    const TFileIdentity& expected, const TReadSink& sink) override {
        return client_.ReadAll(path, size, chunk, expected, sink);
    }
    TResult<TCreated> Create(const std::string& path, std::uint32_t mode) override {
        return client_.CreateAhead(path, mode);
    }
    TStatus Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes) override {
        return client_.Write(handle, offset, bytes);
    }
    TResult<TFarFile> Commit(const TCommitRequest& request) override { return client_.Commit(request); }
    TStatus Abort(std::uint32_t handle) override { return client_.Abort(handle); }
    TStatus MakeFolder(const std::string& path, std::uint32_t mode) override {
        const TResult<std::uint32_t> made = client_.MakeFolder(path, mode);
        if (!made)
            return made.Error();
        return {};
    }
    // The helper answers in order: a folder's making goes ahead of the files into it.
    bool MakesFoldersAhead() const override { return true; }
    TResult<std::uint32_t> MakeFolderAhead(const std::string& path, std::uint32_t mode) override {
        return client_.MakeFolderAhead(path, mode);
    }
    TResult<std::uint32_t> FolderMadeAhead(std::uint32_t ticket) override {
        return client_.FolderMade(ticket);
    }
    TStatus RemoveEmptyFolder(const std::string& path) override { return client_.RemoveEmptyFolder(path); }
    TStatus Rename(const std::string& from, const std::string& to, const TFileIdentity& expected) override {
        return client_.Rename(from, to, expected);
    }
    TStatus Remove(const std::string& path, const TFileIdentity& expected) override {
        return client_.Remove(path, expected);
    }
    TResult<std::string> MoveToSave(const std::string& path, const TFileIdentity& expected) override {
        return client_.MoveToSave(path, expected);
    }
    TStatus SetMeta(const TSetMeta& request) override { return client_.SetMeta(request); }
    TStatus Lock() override { return client_.Lock(); }

private:
    TServeClient& client_;
    std::string where_;
    std::shared_ptr<void> keep_;
};

} // namespace velmora
