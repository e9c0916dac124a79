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

class TServeClient;
class TServeSideSource;

struct TSshSideOptions : TSshOptions {
    // The helper's absolute path on the far machine; "" looks for velmora-cli on the far PATH and
    // then in ~/.local/bin there. Tests give the velmora-cli they built.
    std::string HelperCommand;
};

// The far command that starts the helper. No text of the user's reaches the far shell but the
// helper's path, quoted; the folder goes in the protocol's Open.
TResult<std::string> HelperCommandLine(const std::string& helper);

// One connection to the far machine with its helper running, and the analysis's source of the
// side: the address's folder scanned there. Owns the session, the channel and the client; the
// helper ends with the channel when the object goes.
class TSshSide : public ISideSource, public std::enable_shared_from_this<TSshSide> {
public:
    ~TSshSide() override;
    TSshSide(const TSshSide&) = delete;
    TSshSide& operator=(const TSshSide&) = delete;

    bool Reachable() override;
    TStatus Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                 const std::atomic<bool>& cancelled) override;

    // The side's folder as the synchronisation writes it (the address's folder, opened there if
    // the analysis did not yet); keeps this side, its session and its helper alive while held.
    std::shared_ptr<IFarFolder> Folder();

    TSshSession& Session() { return *session_; }
    TServeClient& Client() { return *client_; }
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
    std::shared_ptr<IFarFolder> folder_;
    std::string helperVersion_;
};

// Connects, starts the helper and says hello. Each failure is one line in the user's words: the
// connection's own, or, for a far machine without a helper that answers in this protocol, what
// is missing and how to install it there.
TResult<std::shared_ptr<TSshSide>> OpenSshSide(const TSshAddress& address, const TSshSideOptions& options);

} // namespace velmora
