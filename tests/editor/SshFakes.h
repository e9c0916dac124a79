// SPDX-License-Identifier: GPL-3.0-or-later
// Test stand-ins for the editor's SSH seams: a scripted far machine and a secret store in memory.
#pragma once
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/URemoteFolders.h"
#include "editor/USecretStore.h"

namespace velmora::test {

// An unknown host key a fake far machine asks about.
struct TFakeHostKey {
    std::string Host;
    std::string Fingerprint;
};

// A far machine whose answers the test sets. A call may be held until the test releases it or
// the user cancels, and may ask the host-key question first.
class TFakeRemoteFolders : public IRemoteFolders {
public:
    // What the calls answer; "" error: success.
    std::string error;
    std::map<std::string, std::vector<std::string>> folders; // path -> folder names
    // Asked before answering, when set; a "no" fails the call as a refused key does.
    std::optional<TFakeHostKey> unknownKey;
    std::atomic<bool> hold{false};

    // What the last call received (read after it ended).
    std::string lastPassword;
    std::string lastPath;
    TSshAddressText lastAddress;
    std::atomic<int> calls{0};
    std::atomic<bool> sawCancel{false};

    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

    TStatus TestConnection(const TRemoteRequest& request) override {
        if (TStatus s = Begin(request, request.Address.Path); !s)
            return s;
        return error.empty() ? TStatus() : TStatus(TextError(error));
    }

    TResult<std::vector<std::string>> ListFolders(const TRemoteRequest& request,
                                                  const std::string& path) override {
        if (TStatus s = Begin(request, path); !s)
            return std::move(s).Error();
        if (!error.empty())
            return TextError(error);
        return folders[path];
    }

private:
    TStatus Begin(const TRemoteRequest& request, const std::string& path) {
        ++calls;
        {
            std::lock_guard lock(mutex_);
            lastPassword = request.Password;
            lastPath = path;
            lastAddress = request.Address;
        }
        if (hold) {
            std::unique_lock lock(mutex_);
            while (!released_ && !request.IsCancelled())
                wake_.wait_for(lock, std::chrono::milliseconds(10));
            if (request.IsCancelled()) {
                sawCancel = true;
                return TextError("cancelled");
            }
        }
        if (unknownKey && !request.AskHostKey(unknownKey->Host, unknownKey->Fingerprint))
            return TextError("The host key of " + unknownKey->Host + " was not accepted.");
        return {};
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
};

// Passwords in memory, answered at once.
class TFakeSecretStore : public ISecretStore {
public:
    std::map<QString, QString> kept;
    QString failWith; // a write answers this error when set
    int reads = 0;

    void ReadPassword(const QString& key, TReadDone done) override {
        ++reads;
        const auto found = kept.find(key);
        done(found == kept.end() ? std::nullopt : std::optional<QString>(found->second), QString());
    }
    void WritePassword(const QString& key, const QString& password, TDone done) override {
        if (failWith.isEmpty())
            kept[key] = password;
        done(failWith);
    }
    void DeletePassword(const QString& key, TDone done) override {
        kept.erase(key);
        done(QString());
    }
};

} // namespace velmora::test
