// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's connection to another machine over the SSH transport: connect, look at a folder, list folders.
#include "editor/USshRemoteFolders.h"

#include <cerrno>
#include <memory>

namespace velmora {
namespace {

// Carries out the editor's remote folder requests over SSH, with a new session for each request.
// Connect translates the request into session options, and the two methods then either look at the
// address's folder or list a given path. Errors from connecting or from the session are returned
// unchanged. The session belongs to the method that opened it and closes on return.
TResult<std::unique_ptr<TSshSession>> Connect(const TRemoteRequest& request, const std::string& sshFolder) {
    TSshOptions options;
    options.SshFolder = sshFolder;
    options.Password = request.Password;
    // The pointer is handed on, not the flag's present value, so a cancel during the call can
    // still be noticed.
    options.Cancel = request.Cancelled;
    // The question names the host as the user typed it, not as known_hosts writes it.
    const TSshAddressText& address = request.Address;
    // Host "nas" with port 2222 is shown as "nas:2222"; with port 22, or 0 for none given, as
    // "nas".
    const std::string shown =
        address.Host +
        (address.Port != 0 && address.Port != 22 ? ":" + std::to_string(address.Port) : std::string());
    // The wrapper holds its own copies of the handler and the shown host, and puts that host in
    // place of the name the session passes.
    if (request.AskHostKey)
        options.HostKeyQuestion = [ask = request.AskHostKey, shown](const std::string&,
                                                                    const std::string& fingerprint) {
            return ask(shown, fingerprint);
        };
    return TSshSession::Connect(address, options);
}

} // namespace

TStatus TSshRemoteFolders::TestConnection(const TRemoteRequest& request) {
    TResult<std::unique_ptr<TSshSession>> session = Connect(request, sshFolder_);
    if (!session)
        return std::move(session).Error();
    const std::string& path = request.Address.Path;
    TResult<TSshPathInfo> info = (*session)->Stat(path);
    if (!info)
        return std::move(info).Error();
    // A failed Stat has already returned above; here the look-up worked, and its answer decides
    // between ENOENT and ENOTDIR.
    if (!info->Exists)
        return TextError("Connected to " + (*session)->Where() + ", but the folder " + path + " is not there",
                         path, ENOENT);
    if (!info->IsFolder)
        return TextError("Connected to " + (*session)->Where() + ", but " + path + " is not a folder", path,
                         ENOTDIR);
    return {};
}

TResult<std::vector<std::string>> TSshRemoteFolders::ListFolders(const TRemoteRequest& request,
                                                                 const std::string& path) {
    TResult<std::unique_ptr<TSshSession>> session = Connect(request, sshFolder_);
    if (!session)
        return std::move(session).Error();
    // Lists the `path` argument, not the address's own folder, so one request can serve for folder
    // after folder.
    return (*session)->ListFolders(path);
}

} // namespace velmora
