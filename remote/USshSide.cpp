// SPDX-License-Identifier: GPL-3.0-or-later
// A side on another machine: connect, start the helper there, check its protocol, hand out its scans.
#include "remote/USshSide.h"

#include <cerrno>

#include "VelmoraVersion.h"
#include "remote/UServeClient.h"
#include "remote/UServeFarFolder.h"
#include "remote/USftpSide.h"

namespace velmora {
namespace {

// The far shell may be any login shell: one single-quoted word for `sh -c` reads alike in all.
constexpr const char* kFindHelper =
    "sh -c 'PATH=\"$PATH:$HOME/.local/bin\"; export PATH; exec velmora-cli serve --stdio'";

std::string SingleQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string InstallAdvice() {
    return "install velmora-cli " VELMORA_VERSION " there (on the PATH or in ~/.local/bin)";
}

} // namespace

TResult<std::string> HelperCommandLine(const std::string& helper) {
    if (helper.empty())
        return std::string(kFindHelper);
    if (helper.front() != '/')
        return TextError("The helper's path on the far machine must be absolute", helper, EINVAL);
    for (const char c : helper)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return TextError("The helper's path on the far machine holds a control character", helper,
                             EINVAL);
    return "exec " + SingleQuoted(helper) + " serve --stdio";
}

TSshSide::~TSshSide() {
    // Closing the channel ends the helper's input and so the helper; never waits for a far side
    // that may be gone.
    folder_.reset();
    source_.reset();
    client_.reset();
    if (stream_)
        stream_->Close();
}

std::shared_ptr<IFarFolder> TSshSide::Folder() {
    if (sftp_)
        return SftpFolder();
    (void)source_->Reachable(); // opens the folder there, once
    if (!folder_)
        folder_ = std::make_shared<TServeFarFolder>(*client_, address_.ToString());
    // Shares this side's life: the session and the helper stay while the folder is held.
    return std::shared_ptr<IFarFolder>(shared_from_this(), folder_.get());
}

bool TSshSide::Reachable() {
    return sftp_ ? sftp_->Reachable() : source_->Reachable();
}

TStatus TSshSide::Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                       const std::atomic<bool>& cancelled) {
    return sftp_ ? sftp_->Scan(job, root, unreadable, cancelled)
                 : source_->Scan(job, root, unreadable, cancelled);
}

TSshSession& TSshSide::Session() {
    return sftp_ ? sftp_->Session() : *session_;
}

std::shared_ptr<IFarFolder> TSshSide::SftpFolder() {
    return sftp_ ? sftp_->Folder() : nullptr;
}

TResult<std::shared_ptr<TSshSide>> OpenSshSide(const TSshAddress& address, const TSshSideOptions& options) {
    TResult<std::string> command = HelperCommandLine(options.HelperCommand);
    if (!command)
        return std::move(command).Error();
    std::shared_ptr<TSshSide> side(new TSshSide);
    side->address_ = address;
    TResult<std::unique_ptr<TSshSession>> session = TSshSession::Connect(address, options);
    if (!session)
        return std::move(session).Error();
    side->session_ = std::move(session).Value();
    if (options.ForceSftp) {
        side->sftp_ = TSftpSide::Make(address, options, std::move(side->session_), options.SftpSessions);
        if (TStatus sftp = side->sftp_->Start(); !sftp)
            return std::move(sftp).Error();
        return side;
    }
    const std::string where = side->session_->Where();
    TResult<std::unique_ptr<TSshExecStream>> stream = side->session_->ExecChannel(*command);
    if (!stream)
        return std::move(stream).Error();
    side->stream_ = std::move(stream).Value();
    side->client_ = std::make_unique<TServeClient>(*side->stream_);
    TResult<THello> hello = side->client_->Hello(VELMORA_VERSION);
    if (!hello) {
        const TError& error = hello.Error();
        if (error.Errno == ECANCELED || error.Errno == ECONNRESET || error.Errno == ETIMEDOUT)
            return error;
        // A command that ended with a status: its status is known by now (the stream's end read it).
        const TResult<int> status = error.Errno == EIO ? side->stream_->ExitStatus() : TResult<int>(-1);
        const std::string helper = options.HelperCommand.empty() ? "velmora-cli" : options.HelperCommand;
        const TError refused =
            status.Ok() && (*status == 127 || *status == 126)
                ? TextError("velmora-cli is not found on " + where +
                                (options.HelperCommand.empty() ? " (neither on the PATH nor in ~/.local/bin)"
                                                               : " at " + options.HelperCommand) +
                                ": " + InstallAdvice() + " to reach its folders over SSH",
                            address.Path, ENOENT)
                : TextError("The " + helper + " on " + where + " cannot serve this Velmora (" +
                                error.Message() + "): " + InstallAdvice(),
                            address.Path, EPROTONOSUPPORT);
        if (!options.HelperCommand.empty())
            return refused;
        // No helper of ours there: plain SFTP on the same connection, when the far side serves it.
        side->client_.reset();
        side->stream_->Close();
        side->stream_.reset();
        side->sftp_ = TSftpSide::Make(address, options, std::move(side->session_), options.SftpSessions);
        if (TStatus sftp = side->sftp_->Start(); !sftp)
            return TextError(refused.Message() + "; nor does it serve SFTP (" + sftp.Error().Message() + ")",
                             address.Path, refused.Errno);
        return side;
    }
    side->helperVersion_ = hello->Program;
    side->source_ = std::make_unique<TServeSideSource>(*side->client_, address.Path);
    return side;
}

} // namespace velmora
