// SPDX-License-Identifier: GPL-3.0-or-later
// The SSH transport on libssh: connecting, the host key, authentication, exec channels, SFTP.
#include "remote/USshSession.h"

#include <cstring>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "remote/USshCore.h"

namespace velmora {

namespace {

using TClock = std::chrono::steady_clock;

// How long one wait for the socket lasts at most between two looks at the cancel flag and the
// deadline. A wait starts at 1 ms and doubles while nothing comes: libssh may already hold
// a whole packet read from the socket, which a wait on the socket alone would not see.
constexpr int kPollMilliseconds = 20;
constexpr std::size_t kMaxErrorOutput = 64 * 1024;

std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

std::string DefaultSshFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != 0)
        return std::string(home) + "/.ssh";
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return std::string(entry->pw_dir) + "/.ssh";
    return ".ssh";
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Waits a little for the connection's socket to have something to read; `wait` is the length of
// this wait in ms, doubled for the next one.
void WaitForSocket(ssh_session session, int& wait) {
    const socket_t fd = ssh_get_fd(session);
    pollfd entry{fd, POLLIN, 0};
    ::poll(fd >= 0 ? &entry : nullptr, fd >= 0 ? 1 : 0, wait);
    wait = std::min(wait * 2, kPollMilliseconds);
}

bool IsCancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load();
}

// Repeats a non-blocking libssh step until it is done, cancelled or past the deadline.
template <class TStep>
TResult<int> Repeat(ssh_session session, int again, TStep step, TClock::time_point deadline,
                    const std::atomic<bool>* cancel, const std::string& what, int timeoutSeconds) {
    int wait = 1;
    for (;;) {
        if (IsCancelled(cancel))
            return TextError(what + " was cancelled", "", ECANCELED);
        const int rc = step();
        if (rc != again)
            return rc;
        if (TClock::now() >= deadline)
            return TextError(what + " timed out after " + std::to_string(timeoutSeconds) + " s", "",
                             ETIMEDOUT);
        WaitForSocket(session, wait);
    }
}

// A key's fingerprint as "SHA256:..." ("" when libssh cannot give it).
std::string Fingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    size_t length = 0;
    std::string fingerprint;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
        fingerprint = Text(text);
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    return fingerprint;
}

// The fingerprints known_hosts holds for `host` (as known_hosts names it: "[host]:port" unless
// the port is 22), to show beside a changed key.
std::string KnownFingerprints(const std::string& knownHosts, const std::string& host) {
    std::ifstream in(knownHosts);
    std::string line;
    std::string fingerprints;
    while (std::getline(in, line)) {
        ssh_knownhosts_entry* entry = nullptr;
        if (ssh_known_hosts_parse_line(host.c_str(), line.c_str(), &entry) == SSH_OK && entry != nullptr &&
            entry->publickey != nullptr) {
            const std::string fingerprint = Fingerprint(entry->publickey);
            if (!fingerprint.empty() && fingerprints.find(fingerprint) == std::string::npos)
                fingerprints += (fingerprints.empty() ? "" : ", ") + fingerprint;
        }
        ssh_knownhosts_entry_free(entry);
    }
    return fingerprints;
}

// The server's key as "SHA256:..." ("" when libssh cannot give it).
std::string ServerFingerprint(ssh_session session) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK)
        return {};
    std::string fingerprint = Fingerprint(key);
    ssh_key_free(key);
    return fingerprint;
}

TStatus CheckHostKey(ssh_session session, const std::string& host, unsigned int port,
                     const std::string& where, const std::string& knownHosts, const TSshOptions& options) {
    const std::string fingerprint = ServerFingerprint(session);
    const std::string knownName = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        return {};
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        return TextError(
            "The host key of " + where + " has changed (known: " + KnownFingerprints(knownHosts, knownName) +
                "; now: " + fingerprint +
                "); this may be another machine posing as it, so Velmora does not connect. If the "
                "change is expected, remove the host's old line from " +
                knownHosts + " and connect again",
            knownHosts, EPERM);
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        break;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        return TextError("Cannot check the host key of " + where + " against " + knownHosts + ": " +
                             Text(ssh_get_error(session)),
                         knownHosts);
    }
    if (!options.HostKeyQuestion || !options.HostKeyQuestion(where, fingerprint))
        return TextError("The host key of " + where + " is not known yet (" + fingerprint +
                             "); accept it when Velmora asks, or with --accept-new-host-key in velmora-cli",
                         knownHosts, EPERM);
    if (ssh_session_update_known_hosts(session) != SSH_OK)
        return TextError("Cannot add the host key of " + where + " to " + knownHosts + ": " +
                             Text(ssh_get_error(session)),
                         knownHosts);
    return {};
}

void SetKeepAlive(ssh_session session, int idleSeconds) {
    const socket_t fd = ssh_get_fd(session);
    if (fd < 0)
        return;
    const int on = 1;
    const int interval = 10;
    const int count = 3;
    // Best effort: without them the connection still works, only a dead peer is found later.
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // Requests go out as they are made, never held back for the acknowledgement of the last
    // (Nagle): a far side's replies are waited for one by one.
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TStatus Authenticate(ssh_session session, const std::string& where, const std::string& sshFolder,
                     const TSshOptions& options) {
    char* userText = nullptr;
    std::string user;
    if (ssh_options_get(session, SSH_OPTIONS_USER, &userText) == SSH_OK) {
        user = Text(userText);
        ssh_string_free_char(userText);
    }
    const int timeout = options.ConnectTimeoutSeconds;
    const auto deadline = TClock::now() + std::chrono::seconds(timeout);
    const std::string what = "Logging in to " + where;
    auto failed = [&](int rc) -> TError {
        return TextError(what + " failed: " + Text(ssh_get_error(session)), "",
                         rc == SSH_AUTH_ERROR ? EIO : 0);
    };

    auto none = Repeat(
        session, SSH_AUTH_AGAIN, [&] { return ssh_userauth_none(session, nullptr); }, deadline,
        options.Cancel, what, timeout);
    if (!none)
        return std::move(none).Error();
    if (*none == SSH_AUTH_SUCCESS)
        return {};
    if (*none == SSH_AUTH_ERROR)
        return failed(*none);

    // The agent (libssh asks it when SSH_AUTH_SOCK is set), then the key files: the config's
    // IdentityFile and the folder's id_ed25519, id_ecdsa and id_rsa.
    auto keys = Repeat(
        session, SSH_AUTH_AGAIN, [&] { return ssh_userauth_publickey_auto(session, nullptr, nullptr); },
        deadline, options.Cancel, what, timeout);
    if (!keys)
        return std::move(keys).Error();
    if (*keys == SSH_AUTH_SUCCESS)
        return {};
    if (*keys == SSH_AUTH_ERROR)
        return failed(*keys);

    if (!options.Password.empty()) {
        auto password = Repeat(
            session, SSH_AUTH_AGAIN,
            [&] { return ssh_userauth_password(session, nullptr, options.Password.c_str()); }, deadline,
            options.Cancel, what, timeout);
        if (!password)
            return std::move(password).Error();
        if (*password == SSH_AUTH_SUCCESS)
            return {};
        if (*password == SSH_AUTH_ERROR)
            return failed(*password);
        return TextError("The password of " + user + " on " + where + " was refused", "", EACCES);
    }
    return TextError(where + " refused the keys of user " + user +
                         ": neither the ssh agent's keys nor the key files (the config's IdentityFile, or "
                         "id_ed25519, id_ecdsa, id_rsa in " +
                         sshFolder + ") are accepted there",
                     "", EACCES);
}

} // namespace

TResult<std::unique_ptr<TSshSession>> TSshSession::Connect(const TSshAddress& address,
                                                           const TSshOptions& options) {
    auto core = std::make_shared<TSshCore>();
    core->Session = ssh_new();
    if (core->Session == nullptr)
        return TextError("Cannot start an SSH session (out of memory)", "", ENOMEM);
    ssh_session session = core->Session;
    const std::string folder = options.SshFolder.empty() ? DefaultSshFolder() : options.SshFolder;
    const std::string knownHosts = folder + "/known_hosts";
    const std::string config = folder + "/config";
    const long timeout = options.ConnectTimeoutSeconds;
    const int off = 0;
    // The host first, so that the config's Host blocks match it; the address's user and port
    // after the config, so that they win over it.
    if (ssh_options_set(session, SSH_OPTIONS_HOST, address.Host.c_str()) != SSH_OK ||
        ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &off) != SSH_OK ||
        ssh_options_set(session, SSH_OPTIONS_SSH_DIR, folder.c_str()) != SSH_OK ||
        ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) != SSH_OK ||
        ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK)
        return TextError("Cannot set up the connection to " + address.Host + ": " +
                         Text(ssh_get_error(session)));
    // The user's own folder: ~/.ssh/config and then /etc/ssh/ssh_config, as ssh reads them. A
    // folder of the caller's (the tests'): its config alone, so that nothing of the machine's
    // comes in.
    if (options.SshFolder.empty()
            ? ssh_options_parse_config(session, nullptr) != SSH_OK
            : FileExists(config) && ssh_options_parse_config(session, config.c_str()) != SSH_OK)
        return TextError("Cannot read " + config + ": " + Text(ssh_get_error(session)), config);
    if (!address.User.empty() && ssh_options_set(session, SSH_OPTIONS_USER, address.User.c_str()) != SSH_OK)
        return TextError("Cannot use the user name " + address.User + ": " + Text(ssh_get_error(session)));
    if (address.Port != 0 && ssh_options_set(session, SSH_OPTIONS_PORT, &address.Port) != SSH_OK)
        return TextError("Cannot use the port " + std::to_string(address.Port) + ": " +
                         Text(ssh_get_error(session)));

    std::string host = address.Host;
    char* hostText = nullptr;
    if (ssh_options_get(session, SSH_OPTIONS_HOST, &hostText) == SSH_OK) {
        host = Text(hostText);
        ssh_string_free_char(hostText);
    }
    unsigned int port = 22;
    (void)ssh_options_get_port(session, &port);
    const std::string where =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    core->Where = where;

    // Non-blocking while connecting and logging in, so that Cancel and the deadline are looked
    // at while the far side is slow.
    ssh_set_blocking(session, 0);
    const auto deadline = TClock::now() + std::chrono::seconds(options.ConnectTimeoutSeconds);
    auto connected = Repeat(
        session, SSH_AGAIN, [&] { return ssh_connect(session); }, deadline, options.Cancel,
        "Connecting to " + where, options.ConnectTimeoutSeconds);
    if (!connected)
        return std::move(connected).Error();
    if (*connected != SSH_OK)
        return TextError("The host " + where + " is unreachable: " + Text(ssh_get_error(session)), "",
                         EHOSTUNREACH);
    SetKeepAlive(session, options.KeepAliveSeconds);

    if (auto known = CheckHostKey(session, host, port, where, knownHosts, options); !known)
        return std::move(known).Error();
    if (auto in = Authenticate(session, where, folder, options); !in)
        return std::move(in).Error();
    ssh_set_blocking(session, 1);
    return std::unique_ptr<TSshSession>(new TSshSession(std::move(core), where, options.Cancel));
}

TSshSession::TSshSession(std::shared_ptr<TSshCore> core, std::string where, const std::atomic<bool>* cancel)
    : core_(std::move(core)), where_(std::move(where)), cancel_(cancel) {}

TSshSession::~TSshSession() = default;

TResult<std::unique_ptr<IByteStream>> TSshSession::Exec(const std::string& command) {
    auto channel = ExecChannel(command);
    if (!channel)
        return std::move(channel).Error();
    return std::unique_ptr<IByteStream>(std::move(channel).Value());
}

TResult<std::unique_ptr<TSshExecStream>> TSshSession::ExecChannel(const std::string& command) {
    std::lock_guard lock(core_->Lock);
    ssh_channel channel = ssh_channel_new(core_->Session);
    if (channel == nullptr)
        return TextError("Cannot open a channel to " + where_ + ": " + Text(ssh_get_error(core_->Session)));
    if (ssh_channel_open_session(channel) != SSH_OK ||
        ssh_channel_request_exec(channel, command.c_str()) != SSH_OK) {
        TError error =
            TextError("Cannot run a command on " + where_ + ": " + Text(ssh_get_error(core_->Session)));
        ssh_channel_free(channel);
        return error;
    }
    return std::make_unique<TSshExecStream>(core_, channel, command, cancel_);
}

TStatus TSshSession::OpenSftpLocked() {
    if (core_->Sftp != nullptr)
        return {};
    sftp_session sftp = sftp_new(core_->Session);
    if (sftp == nullptr)
        return TextError("Cannot start SFTP on " + where_ + ": " + Text(ssh_get_error(core_->Session)));
    if (sftp_init(sftp) != SSH_OK) {
        TError error =
            TextError("Cannot start SFTP on " + where_ + ": " + Text(ssh_get_error(core_->Session)));
        sftp_free(sftp);
        return error;
    }
    core_->Sftp = sftp;
    return {};
}

namespace {

TError SftpError(sftp_session sftp, ssh_session session, const std::string& where, const std::string& path,
                 const std::string& what) {
    switch (sftp_get_error(sftp)) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return TextError(path + " does not exist on " + where, path, ENOENT);
    case SSH_FX_PERMISSION_DENIED:
        return TextError("Cannot " + what + " " + path + " on " + where + ": permission denied", path,
                         EACCES);
    default:
        return TextError("Cannot " + what + " " + path + " on " + where + ": " + Text(ssh_get_error(session)),
                         path, EIO);
    }
}

} // namespace

TResult<std::vector<std::string>> TSshSession::ListFolders(const std::string& path) {
    std::lock_guard lock(core_->Lock);
    if (auto open = OpenSftpLocked(); !open)
        return std::move(open).Error();
    sftp_dir dir = sftp_opendir(core_->Sftp, path.c_str());
    if (dir == nullptr)
        return SftpError(core_->Sftp, core_->Session, where_, path, "list");
    std::vector<std::string> names;
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    while (sftp_attributes entry = sftp_readdir(core_->Sftp, dir)) {
        const std::string name = Text(entry->name);
        bool folder = entry->type == SSH_FILEXFER_TYPE_DIRECTORY;
        if (entry->type == SSH_FILEXFER_TYPE_SYMLINK) {
            if (sftp_attributes target = sftp_stat(core_->Sftp, (prefix + name).c_str())) {
                folder = target->type == SSH_FILEXFER_TYPE_DIRECTORY;
                sftp_attributes_free(target);
            }
        }
        sftp_attributes_free(entry);
        if (folder && name != "." && name != "..")
            names.push_back(name);
    }
    const bool complete = sftp_dir_eof(dir) == 1;
    TError error;
    if (!complete)
        error = SftpError(core_->Sftp, core_->Session, where_, path, "list");
    sftp_closedir(dir);
    if (!complete)
        return error;
    std::sort(names.begin(), names.end());
    return names;
}

TResult<TSshPathInfo> TSshSession::Stat(const std::string& path) {
    std::lock_guard lock(core_->Lock);
    if (auto open = OpenSftpLocked(); !open)
        return std::move(open).Error();
    sftp_attributes attributes = sftp_stat(core_->Sftp, path.c_str());
    if (attributes == nullptr) {
        const int code = sftp_get_error(core_->Sftp);
        if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH)
            return TSshPathInfo{};
        return SftpError(core_->Sftp, core_->Session, where_, path, "look at");
    }
    TSshPathInfo info{true, attributes->type == SSH_FILEXFER_TYPE_DIRECTORY};
    sftp_attributes_free(attributes);
    return info;
}

TStatus TSshSession::SendKeepAlive() {
    std::lock_guard lock(core_->Lock);
    if (ssh_send_ignore(core_->Session, "") != SSH_OK)
        return TextError("The connection to " + where_ + " is lost: " + Text(ssh_get_error(core_->Session)),
                         "", ECONNRESET);
    return {};
}

TSshExecStream::TSshExecStream(std::shared_ptr<TSshCore> core, void* channel, std::string command,
                               const std::atomic<bool>* cancel)
    : core_(std::move(core)), channel_(channel), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      wakeWriter_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), command_(std::move(command)), cancel_(cancel) {}

TSshExecStream::~TSshExecStream() {
    Close();
    if (wake_ >= 0)
        ::close(wake_);
    if (wakeWriter_ >= 0)
        ::close(wakeWriter_);
}

void TSshExecStream::DrainErrorLocked() {
    auto channel = static_cast<ssh_channel>(channel_);
    char buffer[4096];
    for (;;) {
        const int n = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1);
        if (n <= 0)
            return;
        if (stderr_.size() < kMaxErrorOutput)
            stderr_.append(buffer, std::min<std::size_t>(n, kMaxErrorOutput - stderr_.size()));
    }
}

TResult<std::size_t> TSshExecStream::Read(void* buffer, std::size_t size) {
    if (size == 0)
        return std::size_t{0};
    const auto count = static_cast<uint32_t>(std::min<std::size_t>(size, 1u << 20));
    int wait = 1;
    for (;;) {
        if (closed_)
            return TextError("The channel to " + core_->Where + " is closed", "", EPIPE);
        if (IsCancelled(cancel_))
            return TextError("Reading from " + core_->Where + " was cancelled", "", ECANCELED);
        {
            std::lock_guard lock(core_->Lock);
            if (!ahead_.empty()) {
                const std::size_t n = std::min<std::size_t>(count, ahead_.size());
                std::memcpy(buffer, ahead_.data(), n);
                ahead_.erase(0, n);
                return n;
            }
            if (channel_ == nullptr)
                return TextError("The channel to " + core_->Where + " is closed", "", EPIPE);
            auto channel = static_cast<ssh_channel>(channel_);
            DrainErrorLocked();
            const int n = ssh_channel_read_nonblocking(channel, buffer, count, 0);
            // The read may have taken in the far side's window adjustment a writer waits for.
            if (writerWaiting_.load() && ssh_channel_window_size(channel) > 0) {
                const std::uint64_t one = 1;
                if (::write(wakeWriter_, &one, sizeof one) < 0) {
                    // The counter is full: the writer wakes anyway.
                }
            }
            if (n > 0)
                return static_cast<std::size_t>(n);
            if (n == SSH_EOF || (n == 0 && ssh_channel_is_eof(channel) != 0)) {
                DrainErrorLocked();
                // A far side that sends no exit status (a command ended by a signal) counts as
                // a plain end: only a status says that the command failed.
                auto status = ExitStatusLocked();
                if (!status.Ok() || *status == 0)
                    return std::size_t{0};
                std::string line = stderr_;
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                    line.pop_back();
                line.erase(0, line.find_last_of('\n') + 1);
                return TextError("The command \"" + command_ + "\" on " + core_->Where +
                                     " ended with exit status " + std::to_string(*status) +
                                     (line.empty() ? "" : ": " + line),
                                 "", EIO);
            }
            if (n < 0)
                return TextError("The connection to " + core_->Where +
                                     " is lost: " + Text(ssh_get_error(core_->Session)),
                                 "", ECONNRESET);
        }
        // The socket, or a writer that took in output meanwhile (which the socket no longer shows).
        const socket_t fd = ssh_get_fd(core_->Session);
        pollfd entries[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (fd >= 0 && wake_ >= 0) {
            ::poll(entries, 2, wait);
            wait = std::min(wait * 2, kPollMilliseconds);
            std::uint64_t woken = 0;
            if (entries[1].revents != 0 && ::read(wake_, &woken, sizeof woken) < 0)
                woken = 0; // already taken by another wait
        } else {
            WaitForSocket(core_->Session, wait);
        }
    }
}

TStatus TSshExecStream::WriteAll(const void* buffer, std::size_t size) {
    auto bytes = static_cast<const char*>(buffer);
    int wait = 1;
    while (size > 0) {
        if (closed_)
            return TextError("The channel to " + core_->Where + " is closed", "", EPIPE);
        if (IsCancelled(cancel_))
            return TextError("Writing to " + core_->Where + " was cancelled", "", ECANCELED);
        {
            std::lock_guard lock(core_->Lock);
            if (channel_ == nullptr)
                return TextError("The channel to " + core_->Where + " is closed", "", EPIPE);
            auto channel = static_cast<ssh_channel>(channel_);
            if (ssh_channel_is_closed(channel) != 0)
                return TextError("The command on " + core_->Where + " has ended and takes no more input", "",
                                 EPIPE);
            // Only what the far side's window takes, so that the lock is never held while
            // waiting for the far side: the reader must go on reading meanwhile.
            const uint32_t window = ssh_channel_window_size(channel);
            if (window > 0) {
                const auto chunk = static_cast<uint32_t>(std::min<std::size_t>({size, window, 32768}));
                const int n = ssh_channel_write(channel, bytes, chunk);
                if (n < 0)
                    return TextError("The connection to " + core_->Where +
                                         " is lost: " + Text(ssh_get_error(core_->Session)),
                                     "", ECONNRESET);
                bytes += n;
                size -= static_cast<std::size_t>(n);
                wait = 1;
                // The write may have taken in output (libssh reads while it flushes), which the
                // socket no longer shows to a reader waiting on it: handed over at once.
                if (TStatus ahead = ReadAheadLocked(); !ahead)
                    return ahead;
                continue;
            }
            // Takes in what has come, among it the far side's window adjustments. Output that
            // came meanwhile (replies to requests sent ahead) is read first, or libssh would not
            // look at the connection again.
            if (TStatus ahead = ReadAheadLocked(); !ahead)
                return ahead;
            if (ssh_channel_poll(channel, 0) == SSH_ERROR)
                return TextError("The connection to " + core_->Where +
                                     " is lost: " + Text(ssh_get_error(core_->Session)),
                                 "", ECONNRESET);
            if (TStatus ahead = ReadAheadLocked(); !ahead)
                return ahead;
            if (ssh_channel_window_size(channel) > 0)
                continue;
            writerWaiting_ = true;
        }
        // The socket, or a reader that took in the window adjustment (which the socket no longer
        // shows).
        const socket_t fd = ssh_get_fd(core_->Session);
        pollfd entries[2] = {{fd, POLLIN, 0}, {wakeWriter_, POLLIN, 0}};
        if (fd >= 0 && wakeWriter_ >= 0) {
            ::poll(entries, 2, wait);
            wait = std::min(wait * 2, kPollMilliseconds);
            std::uint64_t woken = 0;
            if (entries[1].revents != 0 && ::read(wakeWriter_, &woken, sizeof woken) < 0)
                woken = 0;
        } else {
            WaitForSocket(core_->Session, wait);
        }
        writerWaiting_ = false;
    }
    return {};
}

TStatus TSshExecStream::ReadAheadLocked() {
    auto channel = static_cast<ssh_channel>(channel_);
    char chunk[16384];
    for (;;) {
        if (ssh_channel_poll(channel, 0) <= 0)
            return {}; // nothing waiting (or the end, which Read tells)
        const int n = ssh_channel_read_nonblocking(channel, chunk, sizeof chunk, 0);
        if (n < 0)
            return TextError("The connection to " + core_->Where +
                                 " is lost: " + Text(ssh_get_error(core_->Session)),
                             "", ECONNRESET);
        if (n == 0)
            return {};
        ahead_.append(chunk, static_cast<std::size_t>(n));
        const std::uint64_t one = 1;
        if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
            // The counter is full: a reader wakes anyway.
        }
    }
}

TStatus TSshExecStream::CloseInput() {
    std::lock_guard lock(core_->Lock);
    if (channel_ == nullptr)
        return TextError("The channel to " + core_->Where + " is closed", "", EPIPE);
    if (ssh_channel_send_eof(static_cast<ssh_channel>(channel_)) != SSH_OK)
        return TextError("The connection to " + core_->Where +
                             " is lost: " + Text(ssh_get_error(core_->Session)),
                         "", ECONNRESET);
    return {};
}

TResult<int> TSshExecStream::ExitStatus() {
    std::lock_guard lock(core_->Lock);
    return ExitStatusLocked();
}

TResult<int> TSshExecStream::ExitStatusLocked() {
    if (exitStatus_ >= 0)
        return exitStatus_;
    if (channel_ == nullptr)
        return TextError("The channel to " + core_->Where + " is closed", "", EPIPE);
    const int status = ssh_channel_get_exit_status(static_cast<ssh_channel>(channel_));
    if (status < 0)
        return TextError("The command on " + core_->Where + " ended without an exit status", "", EIO);
    exitStatus_ = status;
    return status;
}

std::string TSshExecStream::ErrorOutput() const {
    std::lock_guard lock(core_->Lock);
    return stderr_;
}

void TSshExecStream::Close() {
    closed_ = true;
    std::lock_guard lock(core_->Lock);
    if (channel_ == nullptr)
        return;
    auto channel = static_cast<ssh_channel>(channel_);
    if (ssh_channel_is_open(channel) != 0) {
        // Non-blocking: Close must not wait for a far side that may be gone; what is not sent
        // now goes out with the session's next packets.
        ssh_set_blocking(core_->Session, 0);
        (void)ssh_channel_send_eof(channel);
        (void)ssh_channel_close(channel);
        ssh_set_blocking(core_->Session, 1);
    }
    ssh_channel_free(channel);
    channel_ = nullptr;
}

} // namespace velmora
