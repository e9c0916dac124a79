// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's calls to the SSH transport in plain types (the transport's names stay out of the editor's
// headers).
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/UResult.h"

namespace velmora {

struct TSshCall {
    std::string User, Host, Path;
    int Port = 0;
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
