// SPDX-License-Identifier: GPL-3.0-or-later
// TSshSession: one authenticated SSH connection (libssh) with its exec channels and SFTP basics.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/UResult.h"
#include "remote/UByteStream.h"
#include "remote/USshAddress.h"

namespace velmora {

// Asked when the far host's key is not in known_hosts: the host as known_hosts names it and the
// key's fingerprint ("SHA256:..."). true accepts the key and adds it to known_hosts.
using THostKeyQuestion = std::function<bool(const std::string& host, const std::string& fingerprint)>;

struct TSshOptions {
    // The folder holding config, known_hosts and the keys id_ed25519, id_ecdsa, id_rsa; "" is
    // the user's ~/.ssh. Tests give a folder of their own.
    std::string SshFolder;
    // Tried after the agent and the keys, only when not empty. Never logged, never in an error.
    std::string Password;
    THostKeyQuestion HostKeyQuestion;
    // Read at every step of a blocking call; true ends the call with ECANCELED. Must outlive the
    // session and its streams.
    const std::atomic<bool>* Cancel = nullptr;
    int ConnectTimeoutSeconds = 15;
    // Idle seconds before TCP keep-alive probes start on the connection.
    int KeepAliveSeconds = 30;
};

struct TSshPathInfo {
    bool Exists = false;
    bool IsFolder = false;
};

struct TSshCore; // the libssh session and the lock that keeps one thread in it at a time

// An exec channel: the far command's standard input and output. Its standard error is kept
// (up to 64 KiB) for the caller's error lines. At the end of the output Read returns 0 when the
// command exited with 0, and else an error with its exit status and the last line of its
// standard error (so that "velmora-cli: command not found" reaches the user).
class TSshExecStream : public IByteStream {
public:
    TSshExecStream(std::shared_ptr<TSshCore> core, void* channel, std::string command,
                   const std::atomic<bool>* cancel);
    ~TSshExecStream() override;
    TResult<std::size_t> Read(void* buffer, std::size_t size) override;
    TStatus WriteAll(const void* buffer, std::size_t size) override;
    void Close() override;
    // Tells the far command that no more input comes (its standard input ends).
    TStatus CloseInput();
    // The far command's exit status, after its output ended; waits for it if it is not there yet.
    TResult<int> ExitStatus();
    std::string ErrorOutput() const;

private:
    void DrainErrorLocked();
    TResult<int> ExitStatusLocked();
    // Takes the output that has come into `ahead_`: libssh looks at the connection again (for the
    // far side's window adjustments) only once the channel's output has been read.
    TStatus ReadAheadLocked();
    std::shared_ptr<TSshCore> core_;
    void* channel_;       // ssh_channel
    std::string ahead_;   // output read while writing, given out first; under the core's lock
    int wake_ = -1;       // an eventfd a reader waits on beside the socket: output went into ahead_
    int wakeWriter_ = -1; // an eventfd a writer waits on: a reader took in the far side's window
    std::atomic<bool> writerWaiting_{false};
    std::string command_;
    int exitStatus_ = -1; // -1: not known yet
    const std::atomic<bool>* cancel_;
    std::atomic<bool> closed_{false};
    std::string stderr_;
};

// Any thread may call; libssh sees one at a time (the session's lock). The session's streams
// keep its connection open after the session object is gone.
class TSshSession {
public:
    // Connects, checks the host key and authenticates: agent (when SSH_AUTH_SOCK is set), the
    // key files, then the password if one is given. Each failure is one error in the user's words.
    static TResult<std::unique_ptr<TSshSession>> Connect(const TSshAddress& address,
                                                         const TSshOptions& options);
    ~TSshSession();
    TSshSession(const TSshSession&) = delete;
    TSshSession& operator=(const TSshSession&) = delete;

    // Runs `command` through the far user's shell on a channel of its own (the caller quotes
    // what the shell must not read).
    TResult<std::unique_ptr<IByteStream>> Exec(const std::string& command);
    // The same, with the channel's own calls: end of input, exit status, standard error.
    TResult<std::unique_ptr<TSshExecStream>> ExecChannel(const std::string& command);
    // The names of the folders in the far folder `path` (links to folders count), in byte order.
    TResult<std::vector<std::string>> ListFolders(const std::string& path);
    // Whether the far `path` exists and is a folder (a link is followed).
    TResult<TSshPathInfo> Stat(const std::string& path);
    // Sends a keep-alive message now (for callers idle a long time).
    TStatus SendKeepAlive();

    // "host:port" as the connection used them (after the config's HostName and Port).
    const std::string& Where() const { return where_; }
    // The connection's libssh session and its lock, for remote/'s own SFTP calls (USshCore.h).
    const std::shared_ptr<TSshCore>& Core() const { return core_; }
    // Starts the connection's SFTP session once (the caller holds Core()->Lock).
    TStatus OpenSftpLocked();

private:
    TSshSession(std::shared_ptr<TSshCore> core, std::string where, const std::atomic<bool>* cancel);
    std::shared_ptr<TSshCore> core_;
    std::string where_;
    const std::atomic<bool>* cancel_;
};

} // namespace velmora
