// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's calls to the SSH transport: one connection per call.
#include "editor/USshCalls.h"

#include <cerrno>
#include <memory>

#include "remote/USshSession.h"

namespace velmora {
namespace {

// Opens an SSH session for a single question, asks it and lets the session go. Both public
// functions start with Connect, which turns the call's fields into session options, and pass on
// its error if it fails. The session is owned by a local pointer, so it ends when the function
// returns and nothing is shared between calls.
TResult<std::unique_ptr<TSshSession>> Connect(const TSshCall& call) {
    TSshOptions options;
    options.SshFolder = call.SshFolder;
    options.Password = call.Password;
    options.Cancel = call.Cancel;
    // The option stays unset when the caller gave no handler. Otherwise a wrapper drops the first
    // argument and passes on the fingerprint.
    if (call.AcceptHostKey)
        options.HostKeyQuestion = [accept = call.AcceptHostKey](const std::string&,
                                                                const std::string& fingerprint) {
            return accept(fingerprint);
        };
    return TSshSession::Connect(call.Address, options);
}

} // namespace

TStatus SshTestFolder(const TSshCall& call) {
    TResult<std::unique_ptr<TSshSession>> session = Connect(call);
    if (!session)
        return std::move(session).Error();
    TResult<TSshPathInfo> info = (*session)->Stat(call.Address.Path);
    if (!info)
        return std::move(info).Error();
    // Stat can succeed for a path that is not there, so existence is tested before the kind: a
    // missing path gives ENOENT, a plain file ENOTDIR.
    if (!info->Exists)
        return TextError("Connected to " + (*session)->Where() + ", but the folder " + call.Address.Path +
                             " is not there",
                         call.Address.Path, ENOENT);
    if (!info->IsFolder)
        return TextError("Connected to " + (*session)->Where() + ", but " + call.Address.Path +
                             " is not a folder",
                         call.Address.Path, ENOTDIR);
    return {};
}

TResult<std::vector<std::string>> SshListFolders(const TSshCall& call, const std::string& path) {
    TResult<std::unique_ptr<TSshSession>> session = Connect(call);
    if (!session)
        return std::move(session).Error();
    return (*session)->ListFolders(path);
}

} // namespace velmora
