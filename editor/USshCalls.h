// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's calls to the SSH transport, in types of its own beside the address (the session's
// THostKeyQuestion stays out of the editor's headers, which name another).
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/UResult.h"
#include "remote/USshAddress.h"

namespace velmora {

struct TSshCall {
    TSshAddress Address;
    std::string Password;
    std::string SshFolder; // "": ~/.ssh
    // Asked about an unknown host key's fingerprint; true accepts it.
    std::function<bool(const std::string& fingerprint)> AcceptHostKey;
    const std::atomic<bool>* Cancel = nullptr;
};

// Connects and checks that the call's path is a folder there.
TStatus SshTestFolder(const TSshCall& call);
// Connects and lists the folders in `path` there.
TResult<std::vector<std::string>> SshListFolders(const TSshCall& call, const std::string& path);

} // namespace velmora
