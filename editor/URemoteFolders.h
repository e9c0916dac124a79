// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's seam to another machine: test a connection, list its folders, answer a host key.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/UResult.h"
#include "editor/USshAddressText.h"
#include "remote/USshSession.h"

namespace velmora {

// What every call needs. The password is "" when the user typed none (agent and keys only).
struct TRemoteRequest {
    TSshAddressText Address;
    std::string Password;
    // Asked, on the calling worker's thread, about an unknown host key, with the host as the user
    // typed it (":port" added when not 22); true accepts the key and adds it to known_hosts. A
    // changed key is refused by the connection without asking.
    THostKeyQuestion AskHostKey;
    // Set when the user cancels; a call polls it and then returns soon with any error.
    const std::atomic<bool>* Cancelled = nullptr;

    bool IsCancelled() const { return Cancelled && Cancelled->load(); }
};

// The connection as the editor uses it. Calls block and run on a worker thread, never on the
// window's; an error's text is the line the user reads.
class IRemoteFolders {
public:
    virtual ~IRemoteFolders() = default;
    // Connects and logs in, and checks that the address's folder is there.
    virtual TStatus TestConnection(const TRemoteRequest& request) = 0;
    // The names of the folders directly in `path` on the far machine, sorted.
    virtual TResult<std::vector<std::string>> ListFolders(const TRemoteRequest& request,
                                                          const std::string& path) = 0;
};

// The connection of a build without SSH: every call says so.
class TNoRemoteFolders : public IRemoteFolders {
public:
    static constexpr const char* kText = "SSH is not available in this build yet.";
    TStatus TestConnection(const TRemoteRequest&) override { return TextError(kText); }
    TResult<std::vector<std::string>> ListFolders(const TRemoteRequest&, const std::string&) override {
        return TextError(kText);
    }
};

// The connection the editor uses when none is handed to it; a program sets its own at start.
std::shared_ptr<IRemoteFolders> DefaultRemoteFolders();
void SetDefaultRemoteFolders(std::shared_ptr<IRemoteFolders> folders);

} // namespace velmora
