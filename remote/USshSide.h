// SPDX-License-Identifier: GPL-3.0-or-later
// TSshSide: a side on another machine, scanned by velmora-cli serve --stdio started there over SSH.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "base/UResult.h"
#include "engine/UFarFolder.h"
#include "engine/USideSource.h"
#include "remote/USshAddress.h"
#include "remote/USshSession.h"

namespace velmora {

class IFarFolder;
class TServeClient;
class TServeSideSource;
class TSftpSide;

struct TSshSideOptions : TSshOptions {
    // The helper's absolute path on the far machine; "" looks for velmora-cli on the far PATH and
    // then in ~/.local/bin there. Tests give the velmora-cli they built.
    std::string HelperCommand;
    // SFTP without asking for the helper (tests, benchmarks). Without it, SFTP is used only when
    // no helper is found on the far PATH (HelperCommand "": a helper named by the caller that is
    // not there stays an error).
    bool ForceSftp = false;
    // The connections an SFTP scan lists with at once (the first one included).
    int SftpSessions = 6;
};

// The far command that starts the helper. No text of the user's reaches the far shell but the
// helper's path, quoted; the folder goes in the protocol's Open.
TResult<std::string> HelperCommandLine(const std::string& helper);

// One connection to the far machine with its helper running, and the analysis's source of the
// side: the address's folder scanned there. Owns the session, the channel and the client; the
// helper ends with the channel when the object goes. Without a helper there, the side is reached
// over plain SFTP instead (TSftpSide): IsSftp() tells which.
class TSshSide : public ISideSource, public std::enable_shared_from_this<TSshSide> {
public:
    ~TSshSide() override;
    TSshSide(const TSshSide&) = delete;
    TSshSide& operator=(const TSshSide&) = delete;

    bool Reachable() override;
    bool KnowsInodes() const override { return !IsSftp(); }
    TStatus Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                 const std::atomic<bool>& cancelled) override;

    // The side's folder as the synchronisation writes it (the address's folder, opened there if
    // the analysis did not yet; over SFTP where there is no helper); keeps this side, its
    // session and its helper alive while held.
    std::shared_ptr<IFarFolder> Folder();

    TSshSession& Session();
    // The helper's client; only when !IsSftp().
    TServeClient& Client() { return *client_; }
    bool IsSftp() const { return sftp_ != nullptr; }
    // The SFTP side (scan and far folder); null in helper mode.
    const std::shared_ptr<TSftpSide>& Sftp() const { return sftp_; }
    // The far folder as the synchronisation writes it over SFTP; null in helper mode.
    std::shared_ptr<IFarFolder> SftpFolder();
    const TSshAddress& Address() const { return address_; }
    // The far helper's program version, as its hello gave it.
    const std::string& HelperVersion() const { return helperVersion_; }

private:
    friend TResult<std::shared_ptr<TSshSide>> OpenSshSide(const TSshAddress&, const TSshSideOptions&);
    TSshSide() = default;

    TSshAddress address_;
    std::unique_ptr<TSshSession> session_;
    std::unique_ptr<TSshExecStream> stream_;
    std::unique_ptr<TServeClient> client_;
    std::unique_ptr<TServeSideSource> source_;
    std::shared_ptr<TSftpSide> sftp_;
    std::shared_ptr<IFarFolder> folder_;
    std::string helperVersion_;
};

// Connects, starts the helper and says hello. Each failure is one line in the user's words: the
// connection's own, or, for a helper named by the caller that does not answer in this protocol,
// what is missing and how to install it there. A far machine without velmora-cli on its PATH
// (or whose velmora-cli does not speak this protocol) is reached over SFTP on the same connection.
TResult<std::shared_ptr<TSshSide>> OpenSshSide(const TSshAddress& address, const TSshSideOptions& options);

} // namespace velmora
