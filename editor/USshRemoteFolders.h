// SPDX-License-Identifier: GPL-3.0-or-later
// TSshRemoteFolders: the editor's connection to another machine, over the SSH transport.
#pragma once
#include <string>

#include "editor/URemoteFolders.h"

namespace velmora {

// Every call makes a connection of its own (the editor calls seldom, each on a worker thread of
// its own), asks the user about an unknown host key, and polls the request's cancel flag.
class TSshRemoteFolders : public IRemoteFolders {
public:
    // sshFolder: the folder holding config, known_hosts and keys; "" is ~/.ssh.
    explicit TSshRemoteFolders(std::string sshFolder = {}) : sshFolder_(std::move(sshFolder)) {}
    TStatus TestConnection(const TRemoteRequest& request) override;
    TResult<std::vector<std::string>> ListFolders(const TRemoteRequest& request,
                                                  const std::string& path) override;

private:
    std::string sshFolder_;
};

} // namespace velmora
