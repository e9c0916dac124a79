// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's connection to another machine over the SSH transport: connect, look at a folder, list folders.
#include "editor/USshRemoteFolders.h"

#include "editor/USshCalls.h"

namespace velmora {
namespace {

TSshCall CallOf(const TRemoteRequest& request, const std::string& sshFolder) {
    TSshCall call;
    call.Address = request.Address;
    call.Password = request.Password;
    call.SshFolder = sshFolder;
    call.Cancel = request.Cancelled;
    // The host as the user typed it: that is what the question shows.
    const std::string shown = call.Address.Host + (call.Address.Port != 0 && call.Address.Port != 22
                                                       ? ":" + std::to_string(call.Address.Port)
                                                       : std::string());
    if (request.AskHostKey)
        call.AcceptHostKey = [ask = request.AskHostKey, shown](const std::string& fingerprint) {
            return ask(THostKeyInfo{shown, fingerprint});
        };
    return call;
}

} // namespace

TStatus TSshRemoteFolders::TestConnection(const TRemoteRequest& request) {
    return SshTestFolder(CallOf(request, sshFolder_));
}

TResult<std::vector<std::string>> TSshRemoteFolders::ListFolders(const TRemoteRequest& request,
                                                                 const std::string& path) {
    return SshListFolders(CallOf(request, sshFolder_), path);
}

} // namespace velmora
