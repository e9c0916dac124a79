// SPDX-License-Identifier: GPL-3.0-or-later
// A side over plain SFTP: the parallel scan of the far folder, and the far folder's writes.
#include "remote/USftpSide.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>

#include "engine/UFileOper.h"
#include "engine/UKeptNames.h"
#include "engine/USyncTempName.h"
#include "engine/UWinFile.h"
#include "platform/UFileAttributes.h"
#include "remote/URemoteProtocol.h"
#include "remote/USshCore.h"

namespace velmora {
namespace {

std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

std::int64_t SecondsOf(const sftp_attributes_struct& a) {
    return a.mtime64 != 0 ? static_cast<std::int64_t>(a.mtime64) : static_cast<std::int64_t>(a.mtime);
}

// The entry as lstat would give it here, from what SFTP tells: type, permissions, size, seconds.
struct stat StatOf(const sftp_attributes_struct& a) {
    struct stat st {};
    mode_t type = a.permissions & S_IFMT;
    if (type == 0) {
        switch (a.type) {
        case SSH_FILEXFER_TYPE_REGULAR:
            type = S_IFREG;
            break;
        case SSH_FILEXFER_TYPE_DIRECTORY:
            type = S_IFDIR;
            break;
        case SSH_FILEXFER_TYPE_SYMLINK:
            type = S_IFLNK;
            break;
        default:
            break;
        }
    }
    st.st_mode = type | (a.permissions & 07777);
    st.st_size = static_cast<off_t>(a.size);
    st.st_mtime = static_cast<std::time_t>(SecondsOf(a));
    return st;
}

TFileIdentity IdentityOf(const struct stat& st) {
    const std::int64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
    return {size, static_cast<std::int64_t>(st.st_mtime) * 1000000000, SftpStamp(size, st.st_mtime)};
}

// What SFTP can check of a version: its size and its whole seconds.
bool SameVersion(const TFileIdentity& expected, const struct stat& st) {
    auto floorSeconds = [](std::int64_t ns) { return ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0); };
    return !S_ISDIR(st.st_mode) && static_cast<std::int64_t>(st.st_size) == expected.Size &&
           floorSeconds(expected.MtimeNs) == static_cast<std::int64_t>(st.st_mtime);
}

bool IsSkippedName(const std::string& name) {
    return name == "." || name == ".." || name == kTagFolderSync || name == kTagFolderSave ||
           IsSyncTempName(name);
}

// Whether the connection is gone (every later call would fail too), rather than one request refused.
bool Lost(const TSshCore& core) {
    const int code = core.Sftp != nullptr ? sftp_get_error(core.Sftp) : SSH_FX_NO_CONNECTION;
    return ssh_is_connected(core.Session) == 0 || code == SSH_FX_NO_CONNECTION ||
           code == SSH_FX_CONNECTION_LOST || ssh_get_error_code(core.Session) == SSH_FATAL;
}

int ErrnoOf(const TSshCore& core) {
    if (Lost(core))
        return ECONNRESET;
    switch (sftp_get_error(core.Sftp)) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return ENOENT;
    case SSH_FX_PERMISSION_DENIED:
    case SSH_FX_WRITE_PROTECT:
        return EACCES;
    case SSH_FX_FILE_ALREADY_EXISTS:
        return EEXIST;
    case SSH_FX_OP_UNSUPPORTED:
        return ENOTSUP;
    default:
        return EIO;
    }
}

// One line for a refused or failed request: what, where, why.
TError Failure(const TSshCore& core, const std::string& what, const std::string& path) {
    const int error = ErrnoOf(core);
    if (error == ECONNRESET)
        return TextError("The connection to " + core.Where + " is lost: " + Text(ssh_get_error(core.Session)),
                         path, ECONNRESET);
    std::string why;
    switch (error) {
    case ENOENT:
        why = "it does not exist";
        break;
    case EACCES:
        why = "permission denied";
        break;
    case EEXIST:
        why = "it already exists";
        break;
    case ENOTSUP:
        why = "the SFTP server does not support it";
        break;
    default:
        why = Text(ssh_get_error(core.Session));
        break;
    }
    return TextError("Cannot " + what + " " + path + " on " + core.Where + ": " + why, path, error);
}

void PutU32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void PutString(std::string& out, const std::string& text) {
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

std::uint32_t GetU32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

// Reads exactly `size` bytes of the SFTP channel; false when it ended or failed.
bool ReadExactly(ssh_channel channel, unsigned char* buffer, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
        const int n = ssh_channel_read(channel, buffer + have, static_cast<std::uint32_t>(size - have), 0);
        if (n <= 0)
            return false;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

// Requests libssh 0.10 has no call for are written on the SFTP channel, and their replies read
// from it, between two of libssh's own calls (each of which reads all of its own replies), with
// the connection's lock held. Ids come from libssh's counter, so that they never meet its own.

// Sends one request: its type, a fresh id (given back) and the rest of its body.
bool SendRequest(sftp_session sftp, std::uint8_t type, const std::string& rest, std::uint32_t& id) {
    id = ++sftp->id_counter;
    std::string packet;
    PutU32(packet, static_cast<std::uint32_t>(1 + 4 + rest.size()));
    packet += static_cast<char>(type);
    PutU32(packet, id);
    packet += rest;
    std::size_t sent = 0;
    while (sent < packet.size()) {
        const int n = ssh_channel_write(sftp->channel, packet.data() + sent,
                                        static_cast<std::uint32_t>(packet.size() - sent));
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one status reply: its id and its code; SSH_FX_CONNECTION_LOST or SSH_FX_BAD_MESSAGE
// when none could be read.
int ReadStatus(sftp_session sftp, std::uint32_t& id) {
    unsigned char header[4];
    if (!ReadExactly(sftp->channel, header, sizeof header))
        return SSH_FX_CONNECTION_LOST;
    const std::uint32_t length = GetU32(header);
    if (length < 9 || length > 256 * 1024)
        return SSH_FX_BAD_MESSAGE;
    std::string reply(length, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(reply.data());
    if (!ReadExactly(sftp->channel, bytes, length))
        return SSH_FX_CONNECTION_LOST;
    if (bytes[0] != SSH_FXP_STATUS)
        return SSH_FX_BAD_MESSAGE;
    id = GetU32(bytes + 1);
    return static_cast<int>(GetU32(bytes + 5));
}

// Sends a request and reads its status; the code is left in errnum as libssh leaves it, so that
// the error reads alike.
int StatusRequest(sftp_session sftp, std::uint8_t type, const std::string& rest) {
    std::uint32_t id = 0;
    std::uint32_t replied = 0;
    int code = SendRequest(sftp, type, rest, id) ? ReadStatus(sftp, replied) : SSH_FX_CONNECTION_LOST;
    if (code != SSH_FX_CONNECTION_LOST && code != SSH_FX_BAD_MESSAGE && replied != id)
        code = SSH_FX_BAD_MESSAGE;
    sftp->errnum = code;
    return code;
}

// The rename that replaces its destination in one step (posix-rename@openssh.com): libssh 0.10
// sends only the protocol's own rename, which never replaces. 0, or the SFTP status code.
int PosixRename(TSshCore& core, const std::string& from, const std::string& to) {
    sftp_session sftp = core.Sftp;
    if (sftp_extension_supported(sftp, "posix-rename@openssh.com", "1") == 0) {
        sftp->errnum = SSH_FX_OP_UNSUPPORTED;
        return SSH_FX_OP_UNSUPPORTED;
    }
    std::string rest;
    PutString(rest, "posix-rename@openssh.com");
    PutString(rest, from);
    PutString(rest, to);
    return StatusRequest(sftp, SSH_FXP_EXTENDED, rest);
}

// Writes `bytes` at `offset` of an open file in pieces sent without waiting for each one's
// status (up to a window of them at once), so that a long write waits for the far side about
// once; libssh's own write waits for every piece. 0, or the first piece's failure.
int PipelinedWrite(sftp_file file, std::uint64_t offset, const std::string& bytes) {
    // OpenSSH takes messages up to 256 KiB; pieces well below that.
    constexpr std::size_t kPiece = 64 * 1024;
    constexpr std::size_t kWindow = 32;
    sftp_session sftp = file->sftp;
    const std::string handle(static_cast<const char*>(ssh_string_data(file->handle)),
                             ssh_string_len(file->handle));
    std::vector<std::uint32_t> waiting; // ids of the pieces sent, oldest first
    int failure = SSH_FX_OK;
    std::size_t next = 0;
    auto collect = [&]() -> bool {
        std::uint32_t id = 0;
        const int code = ReadStatus(sftp, id);
        if (code == SSH_FX_CONNECTION_LOST || code == SSH_FX_BAD_MESSAGE) {
            failure = code;
            return false;
        }
        const auto it = std::find(waiting.begin(), waiting.end(), id);
        if (it == waiting.end()) {
            failure = SSH_FX_BAD_MESSAGE;
            return false;
        }
        waiting.erase(it);
        if (code != SSH_FX_OK && failure == SSH_FX_OK)
            failure = code;
        return true;
    };
    while (next < bytes.size() || !waiting.empty()) {
        if (next < bytes.size() && waiting.size() < kWindow && failure == SSH_FX_OK) {
            const std::size_t size = std::min(kPiece, bytes.size() - next);
            std::string rest;
            rest.reserve(4 + handle.size() + 8 + 4 + size);
            PutString(rest, handle);
            PutU32(rest, static_cast<std::uint32_t>((offset + next) >> 32));
            PutU32(rest, static_cast<std::uint32_t>(offset + next));
            PutU32(rest, static_cast<std::uint32_t>(size));
            rest.append(bytes, next, size);
            std::uint32_t id = 0;
            if (!SendRequest(sftp, SSH_FXP_WRITE, rest, id)) {
                failure = SSH_FX_CONNECTION_LOST;
                break;
            }
            waiting.push_back(id);
            next += size;
            continue;
        }
        if (waiting.empty())
            break; // a piece failed: nothing more is sent
        if (!collect())
            break; // the connection's state is unknown now: nothing more is read
    }
    sftp->errnum = failure;
    return failure;
}

// The folder's path as SFTP takes it: the prefix without its trailing "/", except for "/".
std::string FolderPath(const std::string& prefix) {
    return prefix.size() > 1 && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1) : prefix;
}

struct TListed {
    std::string name;
    struct stat st {};
};

// One folder to list: its node and its prefix (with its trailing "/").
struct TScanItem {
    TFileAttri* node;
    std::string prefix;
};

// The scan's shared queue of folders and its end.
struct TScanWork {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TScanItem> queue;
    int busy = 0;
    bool stop = false;
    TError error;
    std::size_t rootLength = 0;
    const TBeenTortured* filter = nullptr;
    TUnreadableFolders* unreadable = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
};

// Lists one folder into its node's children (name order, Parent set); adds the child folders to
// `subfolders`. A folder the far side refuses goes into the unreadable ones; a lost connection
// is the error.
TStatus ListOne(TSshSession& session, TScanWork& work, const TScanItem& item, TPackedTimeCache& times,
                std::vector<TScanItem>& subfolders) {
    std::vector<TListed> entries;
    {
        TSshCore& core = *session.Core();
        std::lock_guard lock(core.Lock);
        if (TStatus open = session.OpenSftpLocked(); !open)
            return open;
        sftp_dir dir = sftp_opendir(core.Sftp, FolderPath(item.prefix).c_str());
        if (dir == nullptr) {
            const int error = ErrnoOf(core);
            if (error == ECONNRESET)
                return Failure(core, "list", item.prefix);
            work.unreadable->Add(item.prefix, error);
            return {};
        }
        while (sftp_attributes a = sftp_readdir(core.Sftp, dir)) {
            std::string name = Text(a->name);
            if (!IsSkippedName(name))
                entries.push_back({std::move(name), StatOf(*a)});
            sftp_attributes_free(a);
        }
        const bool complete = sftp_dir_eof(dir) == 1;
        TStatus status;
        if (!complete) {
            const int error = ErrnoOf(core);
            if (error == ECONNRESET)
                status = Failure(core, "list", item.prefix);
            else
                work.unreadable->Add(item.prefix, error);
        }
        sftp_closedir(dir);
        if (!status)
            return status;
    }
    std::sort(entries.begin(), entries.end(),
              [](const TListed& a, const TListed& b) { return a.name < b.name; });
    const std::string below = item.prefix.substr(std::min(work.rootLength, item.prefix.size()));
    TFileAttri& folder = *item.node;
    folder.Children.clear();
    folder.Children.reserve(entries.size());
    for (TListed& e : entries) {
        const bool isFolder = S_ISDIR(e.st.st_mode);
        const PackedTime time = times.Pack(e.st.st_mtime);
        const std::uint32_t attr = AttributeWord(e.name, e.st);
        const TFileIdentity identity = IdentityOf(e.st);
        if (!isFolder && (work.filter->IsExcluded(below, e.name, time, attr, identity.Size) ||
                          !work.filter->IsIncluded(below, e.name, time, identity.Size)))
            continue;
        TFileAttri& node = folder.Children.emplace_back();
        node.Name = std::move(e.name);
        node.Time = time;
        node.Size = identity.Size;
        node.MtimeNs = identity.MtimeNs;
        node.Stamp = identity.Stamp;
        node.Inode = 0;
        node.Attr = attr;
        node.IsFolder = isFolder ? 1 : 0;
        node.Parent = &folder;
    }
    // The children's vector is complete: pointers into it stay valid from here on.
    for (TFileAttri& child : folder.Children)
        if (child.IsFolder)
            subfolders.push_back({&child, item.prefix + child.Name + "/"});
    return {};
}

void ScanThread(TSshSession& session, TScanWork& work) {
    auto times = std::make_unique<TPackedTimeCache>();
    std::vector<TScanItem> subfolders;
    std::unique_lock lock(work.mutex);
    for (;;) {
        work.changed.wait(lock, [&] { return work.stop || !work.queue.empty() || work.busy == 0; });
        if (work.stop || work.queue.empty())
            break;
        if (work.cancelled->load()) {
            work.stop = true;
            work.error = TextError("cancelled", {}, ECANCELED);
            break;
        }
        const TScanItem item = std::move(work.queue.back());
        work.queue.pop_back();
        ++work.busy;
        lock.unlock();
        subfolders.clear();
        TStatus listed = ListOne(session, work, item, *times, subfolders);
        lock.lock();
        --work.busy;
        if (!listed && !work.stop) {
            work.stop = true;
            work.error = std::move(listed).Error();
        }
        for (TScanItem& s : subfolders)
            work.queue.push_back(std::move(s));
        work.changed.notify_all();
    }
    work.changed.notify_all();
}

} // namespace

std::uint64_t SftpStamp(std::int64_t size, std::int64_t seconds) {
    // splitmix64 of the pair: equal pairs give equal stamps, and 0 stays "not known".
    std::uint64_t x =
        static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(seconds);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x != 0 ? x : 1;
}

// ---------------------------------------------------------------------------------------------
// The scan

std::shared_ptr<TSftpSide> TSftpSide::Make(const TSshAddress& address, const TSshOptions& options,
                                           std::unique_ptr<TSshSession> first, int sessions) {
    std::shared_ptr<TSftpSide> side(new TSftpSide);
    side->address_ = address;
    side->options_ = options;
    // The host key is known by now; the caller's question may not outlive this call.
    side->options_.HostKeyQuestion = nullptr;
    side->wanted_ = std::clamp(sessions, 1, 16);
    side->sessions_.push_back(std::shared_ptr<TSshSession>(std::move(first)));
    return side;
}

TSftpSide::~TSftpSide() = default;

TStatus TSftpSide::Start() {
    TSshSession& session = Session();
    std::lock_guard lock(session.Core()->Lock);
    return session.OpenSftpLocked();
}

bool TSftpSide::Reachable() {
    const TResult<TSshPathInfo> info = Session().Stat(FolderPath(FolderPrefixOf(address_.Path)));
    return info && info->Exists && info->IsFolder;
}

std::vector<std::shared_ptr<TSshSession>> TSftpSide::ScanSessions() {
    std::lock_guard lock(mutex_);
    const std::size_t have = sessions_.size();
    if (have < static_cast<std::size_t>(wanted_)) {
        // The new connections log in at the same time; one that fails only means fewer threads.
        std::vector<std::unique_ptr<TSshSession>> made(wanted_ - have);
        std::vector<std::thread> connecting;
        for (auto& slot : made)
            connecting.emplace_back([&slot, this] {
                TResult<std::unique_ptr<TSshSession>> s = TSshSession::Connect(address_, options_);
                if (s)
                    slot = std::move(s).Value();
            });
        for (std::thread& t : connecting)
            t.join();
        for (auto& s : made)
            if (s)
                sessions_.push_back(std::shared_ptr<TSshSession>(std::move(s)));
        // Asked for again at the next scan only when some failed now.
        if (sessions_.size() < static_cast<std::size_t>(wanted_))
            wanted_ = static_cast<int>(sessions_.size());
    }
    return sessions_;
}

TStatus TSftpSide::Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                        const std::atomic<bool>& cancelled) {
    root.Children.clear();
    root.Name = FolderPrefixOf(address_.Path);
    const TBeenTortured filter(job);
    TScanWork work;
    work.rootLength = root.Name.size();
    work.filter = &filter;
    work.unreadable = &unreadable;
    work.cancelled = &cancelled;
    work.queue.push_back({&root, root.Name});
    const std::vector<std::shared_ptr<TSshSession>> sessions = ScanSessions();
    used_ = static_cast<int>(sessions.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < sessions.size(); ++i)
        threads.emplace_back([&work, s = sessions[i]] { ScanThread(*s, work); });
    ScanThread(*sessions.front(), work);
    for (std::thread& t : threads)
        t.join();
    if (work.stop) {
        root.Children.clear();
        return work.error;
    }
    SumFileCounts(root);
    return {};
}

std::shared_ptr<IFarFolder> TSftpSide::Folder() {
    std::lock_guard lock(mutex_);
    if (!folder_)
        folder_ = std::make_shared<TSftpFarFolder>(sessions_.front(), address_);
    return folder_;
}

// ---------------------------------------------------------------------------------------------
// The far folder

struct TSftpFarFolder::TOpenFile {
    sftp_file File = nullptr;
    std::string Temp;        // below the root
    std::string Destination; // below the root
    std::uint32_t Mode = 0;
};

struct TSftpFarFolder::TState {
    std::shared_ptr<TSshSession> Session;
    TSshAddress Address;
    std::string Root; // the folder's prefix, with its trailing "/"
    // One request at a time on the connection, and each call's checks and its change together.
    std::mutex Mutex;
    std::map<std::uint32_t, TOpenFile> Open;
    std::uint32_t NextHandle = 1;

    TSshCore& Core() { return *Session->Core(); }
    std::string Full(const std::string& relative) const { return Root + relative; }

    // lstat of an entry below the root; ENOENT when it is not there.
    TResult<struct stat> Lstat(const std::string& relative) {
        sftp_attributes a = sftp_lstat(Core().Sftp, Full(relative).c_str());
        if (a == nullptr)
            return Failure(Core(), "look at", Full(relative));
        const struct stat st = StatOf(*a);
        sftp_attributes_free(a);
        return st;
    }

    // The path is one plain path below the root, its folders there and none of them a link.
    // A folder on the way to a write: refused when it is a link (never written through) or no folder.
    TStatus PlainFolder(const std::string& folder, const struct stat& st) {
        if (S_ISLNK(st.st_mode))
            return TextError(Full(folder) + " on " + Core().Where +
                                 " is a link: Velmora does not write through it",
                             Full(folder), ELOOP);
        if (!S_ISDIR(st.st_mode))
            return TextError(Full(folder) + " on " + Core().Where + " is not a folder", Full(folder),
                             ENOTDIR);
        return {};
    }

    TStatus CheckWay(const std::string& relative) {
        if (!IsPlainRelativePath(relative))
            return TextError("is not a plain path below the folder", relative, EINVAL);
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            const std::string folder = relative.substr(0, slash);
            TResult<struct stat> st = Lstat(folder);
            if (!st)
                return std::move(st).Error();
            if (TStatus plain = PlainFolder(folder, *st); !plain)
                return plain;
        }
        return {};
    }

    // Opens SFTP once and checks the way; the caller holds Mutex.
    TStatus Begin(const std::string& relative) {
        std::lock_guard lock(Core().Lock);
        if (TStatus open = Session->OpenSftpLocked(); !open)
            return open;
        return CheckWay(relative);
    }

    TError Changed(const std::string& relative) {
        return TextError(Full(relative) + " on " + Core().Where +
                             " has changed since the analysis; it is left as it is",
                         Full(relative), ESTALE);
    }

    // The file at `relative` is there, not a folder nor a link, and `expected` when known.
    TResult<struct stat> Expect(const std::string& relative, const TFileIdentity& expected) {
        TResult<struct stat> st = Lstat(relative);
        if (!st)
            return st.Errno() == ENOENT ? Changed(relative) : TError(std::move(st).Error());
        if (S_ISDIR(st->st_mode) || (expected.Known() && !SameVersion(expected, *st)))
            return Changed(relative);
        return st;
    }

    TStatus MakeFolders(const std::string& relative, std::uint32_t mode) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t slash = relative.find('/', from);
            const std::string folder = relative.substr(0, slash);
            TResult<struct stat> st = Lstat(folder);
            if (!st && st.Errno() == ENOENT) {
                if (sftp_mkdir(Core().Sftp, Full(folder).c_str(), mode & 07777) != 0) {
                    TError made = Failure(Core(), "make the folder", Full(folder));
                    st = Lstat(folder); // made meanwhile by another: fine when a folder
                    if (!st)
                        return made;
                } else {
                    st = Lstat(folder);
                }
            }
            if (!st)
                return std::move(st).Error();
            if (TStatus plain = PlainFolder(folder, *st); !plain)
                return plain;
            if (slash == std::string::npos)
                return {};
            from = slash + 1;
        }
    }

    // Closes and removes a temporary file; one whose way turned into a link is left where it
    // is (the scan skips its name) rather than removed through the link.
    void Drop(std::map<std::uint32_t, TOpenFile>::iterator it) {
        if (it->second.File != nullptr)
            (void)sftp_close(it->second.File);
        if (CheckWay(it->second.Temp))
            (void)sftp_unlink(Core().Sftp, Full(it->second.Temp).c_str());
        Open.erase(it);
    }
};

TSftpFarFolder::TSftpFarFolder(std::shared_ptr<TSshSession> session, TSshAddress address)
    : state_(std::make_unique<TState>()) {
    state_->Session = std::move(session);
    state_->Root = FolderPrefixOf(address.Path);
    state_->Address = std::move(address);
}

TSftpFarFolder::~TSftpFarFolder() {
    lock_.reset(); // its file removed while the connection is still there
    std::lock_guard lock(state_->Mutex);
    std::lock_guard core(state_->Core().Lock);
    while (!state_->Open.empty())
        state_->Drop(state_->Open.begin());
}

std::string TSftpFarFolder::Where() const {
    return state_->Address.ToString();
}

TResult<TFarEntry> TSftpFarFolder::Stat(const std::string& path) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(path); !way)
        return std::move(way).Error();
    std::lock_guard core(state_->Core().Lock);
    TResult<struct stat> st = state_->Lstat(path);
    if (!st)
        return std::move(st).Error();
    TFarEntry entry;
    entry.IsFolder = S_ISDIR(st->st_mode);
    entry.IsLink = S_ISLNK(st->st_mode);
    entry.Mode = st->st_mode & 07777;
    entry.Identity = IdentityOf(*st);
    return entry;
}

TResult<std::string> TSftpFarFolder::Read(const std::string& path, std::uint64_t offset, std::uint32_t length,
                                          const TFileIdentity& expected) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(path); !way)
        return std::move(way).Error();
    TState& s = *state_;
    std::lock_guard core(s.Core().Lock);
    TResult<struct stat> st = s.Expect(path, expected);
    if (!st)
        return std::move(st).Error();
    if (!S_ISREG(st->st_mode))
        return TextError(s.Full(path) + " on " + s.Core().Where + " is not a file", s.Full(path), EINVAL);
    sftp_file file = sftp_open(s.Core().Sftp, s.Full(path).c_str(), O_RDONLY, 0);
    if (file == nullptr)
        return Failure(s.Core(), "read", s.Full(path));
    std::string bytes;
    TStatus status;
    if (sftp_seek64(file, offset) != 0) {
        status = Failure(s.Core(), "read", s.Full(path));
    } else {
        // The pieces are asked for all at once, so that a long read waits for the far side
        // about once instead of once per piece; a piece that comes back short (the file's end,
        // or a server that gives less) ends the run of pieces, and the rest is read one by one.
        constexpr std::uint32_t kPiece = 64 * 1024;
        bytes.resize(length);
        std::vector<int> asked;
        for (std::uint32_t at = 0; at < length; at += kPiece) {
            const int id = sftp_async_read_begin(file, std::min(kPiece, length - at));
            if (id < 0)
                break;
            asked.push_back(id);
        }
        std::size_t have = 0;
        bool whole = true;
        bool end = false;
        for (std::size_t i = 0; i < asked.size(); ++i) {
            const std::uint32_t size =
                std::min<std::uint32_t>(kPiece, length - static_cast<std::uint32_t>(i) * kPiece);
            const int n =
                sftp_async_read(file, bytes.data() + i * kPiece, size, static_cast<std::uint32_t>(asked[i]));
            if (n < 0) {
                status = Failure(s.Core(), "read", s.Full(path));
                whole = false;
                break;
            }
            if (whole)
                have += static_cast<std::size_t>(n);
            if (static_cast<std::uint32_t>(n) < size)
                whole = false;
            if (n == 0)
                end = true;
        }
        if (end)
            length = static_cast<std::uint32_t>(have);
        if (status && have < length && sftp_seek64(file, offset + have) != 0)
            status = Failure(s.Core(), "read", s.Full(path));
        while (status && have < length) {
            const ssize_t n = sftp_read(file, bytes.data() + have, length - have);
            if (n < 0) {
                status = Failure(s.Core(), "read", s.Full(path));
                break;
            }
            if (n == 0)
                break;
            have += static_cast<std::size_t>(n);
        }
        bytes.resize(have);
    }
    (void)sftp_close(file);
    if (!status)
        return std::move(status).Error();
    return bytes;
}

TResult<TCreated> TSftpFarFolder::Create(const std::string& path, std::uint32_t mode) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(path); !way)
        return std::move(way).Error();
    TState& s = *state_;
    std::lock_guard core(s.Core().Lock);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 1;; ++attempt) {
        const std::string temp = folder + MakeSyncTempName();
        // Private while it is written; the mode asked for is set before the rename.
        sftp_file file = sftp_open(s.Core().Sftp, s.Full(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (file == nullptr) {
            if (ErrnoOf(s.Core()) == EEXIST && attempt < 4)
                continue;
            return Failure(s.Core(), "write", s.Full(path));
        }
        const std::uint32_t handle = s.NextHandle++;
        s.Open[handle] = {file, temp, path, mode & 07777};
        return TCreated{handle, temp.substr(folder.size())};
    }
}

TStatus TSftpFarFolder::Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes) {
    std::lock_guard lock(state_->Mutex);
    TState& s = *state_;
    auto it = s.Open.find(handle);
    if (it == s.Open.end())
        return TextError("no such file being written", {}, EBADF);
    std::lock_guard core(s.Core().Lock);
    TOpenFile& f = it->second;
    if (PipelinedWrite(f.File, offset, bytes) != SSH_FX_OK)
        return Failure(s.Core(), "write", s.Full(f.Destination));
    return {};
}

TResult<TFarFile> TSftpFarFolder::Commit(const TCommitRequest& request) {
    std::lock_guard lock(state_->Mutex);
    TState& s = *state_;
    auto it = s.Open.find(request.Handle);
    if (it == s.Open.end())
        return TextError("no such file being written", {}, EBADF);
    std::lock_guard core(s.Core().Lock);
    const std::string destination = it->second.Destination;
    const std::string temp = it->second.Temp;
    auto fail = [&](TError error) -> TError {
        s.Drop(it);
        return error;
    };
    const int closed = sftp_close(it->second.File);
    it->second.File = nullptr;
    if (closed != 0)
        return fail(Failure(s.Core(), "write", s.Full(destination)));
    // The way again (a folder may have been swapped for a link since Create), then the file's
    // time and mode, then the destination as the caller expects it, just before the rename.
    if (TStatus way = s.CheckWay(destination); !way)
        return fail(TError(std::move(way).Error()));
    if (request.SetTime) {
        const std::int64_t seconds =
            request.MtimeNs / 1000000000 - (request.MtimeNs % 1000000000 < 0 ? 1 : 0);
        const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        if (sftp_utimes(s.Core().Sftp, s.Full(temp).c_str(), times) != 0)
            return fail(Failure(s.Core(), "set the time of", s.Full(destination)));
    }
    const std::uint32_t mode = request.SetMode ? request.Mode & 07777 : it->second.Mode;
    if (sftp_chmod(s.Core().Sftp, s.Full(temp).c_str(), mode) != 0)
        return fail(Failure(s.Core(), "set the mode of", s.Full(destination)));
    TResult<struct stat> there = s.Lstat(destination);
    if (request.Expect == TExpect::Absent) {
        if (there)
            return fail(TextError(s.Full(destination) + " on " + s.Core().Where +
                                      " appeared since the analysis; it is left as it is",
                                  s.Full(destination), EEXIST));
        if (there.Errno() != ENOENT)
            return fail(TError(std::move(there).Error()));
    } else if (!there || S_ISLNK(there->st_mode) || !SameVersion(request.Destination, *there)) {
        if (!there && there.Errno() != ENOENT)
            return fail(TError(std::move(there).Error()));
        return fail(s.Changed(destination));
    }
    // Nothing expected there: the protocol's own rename, which never replaces (an entry made
    // since the look above stays). A version expected: replaced in one step.
    const bool renamed =
        request.Expect == TExpect::Absent
            ? sftp_rename(s.Core().Sftp, s.Full(temp).c_str(), s.Full(destination).c_str()) == 0
            : PosixRename(s.Core(), s.Full(temp), s.Full(destination)) == SSH_FX_OK;
    if (!renamed)
        return fail(Failure(s.Core(), "write", s.Full(destination)));
    s.Open.erase(it);
    TResult<struct stat> now = s.Lstat(destination);
    if (!now)
        return std::move(now).Error();
    return TFarFile{IdentityOf(*now), 0};
}

TStatus TSftpFarFolder::Abort(std::uint32_t handle) {
    std::lock_guard lock(state_->Mutex);
    TState& s = *state_;
    auto it = s.Open.find(handle);
    if (it == s.Open.end())
        return TextError("no such file being written", {}, EBADF);
    std::lock_guard core(s.Core().Lock);
    s.Drop(it);
    return {};
}

TStatus TSftpFarFolder::MakeFolder(const std::string& path, std::uint32_t mode) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(path); !way && way.Errno() != ENOENT)
        return way;
    std::lock_guard core(state_->Core().Lock);
    return state_->MakeFolders(path, mode);
}

TStatus TSftpFarFolder::RemoveEmptyFolder(const std::string& path) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(path); !way)
        return way;
    TState& s = *state_;
    std::lock_guard core(s.Core().Lock);
    TResult<struct stat> st = s.Lstat(path);
    if (!st)
        return std::move(st).Error();
    if (!S_ISDIR(st->st_mode))
        return TextError(s.Full(path) + " on " + s.Core().Where + " is not a folder", s.Full(path), ENOTDIR);
    if (sftp_rmdir(s.Core().Sftp, s.Full(path).c_str()) != 0) {
        TError error = Failure(s.Core(), "remove the folder", s.Full(path));
        // SFTP says only "failure" for a folder that is not empty.
        if (error.Errno == EIO)
            return TextError("Cannot remove the folder " + s.Full(path) + " on " + s.Core().Where +
                                 ": it is not empty",
                             s.Full(path), ENOTEMPTY);
        return error;
    }
    return {};
}

TStatus TSftpFarFolder::Rename(const std::string& from, const std::string& to,
                               const TFileIdentity& expected) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(from); !way)
        return way;
    TState& s = *state_;
    std::lock_guard core(s.Core().Lock);
    if (TStatus way = s.CheckWay(to); !way)
        return way;
    TResult<struct stat> st = s.Lstat(from);
    if (!st)
        return st.Errno() == ENOENT ? s.Changed(from) : TStatus(std::move(st).Error());
    if (expected.Known() && !SameVersion(expected, *st))
        return s.Changed(from);
    if (TResult<struct stat> there = s.Lstat(to); there || there.Errno() != ENOENT)
        return there
                   ? TextError(s.Full(to) + " on " + s.Core().Where + " already exists; nothing is replaced",
                               s.Full(to), EEXIST)
                   : TStatus(std::move(there).Error());
    if (sftp_rename(s.Core().Sftp, s.Full(from).c_str(), s.Full(to).c_str()) != 0)
        return Failure(s.Core(), "rename", s.Full(from));
    return {};
}

TStatus TSftpFarFolder::Remove(const std::string& path, const TFileIdentity& expected) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(path); !way)
        return way;
    TState& s = *state_;
    std::lock_guard core(s.Core().Lock);
    TResult<struct stat> st = s.Expect(path, expected);
    if (!st)
        return std::move(st).Error();
    if (sftp_unlink(s.Core().Sftp, s.Full(path).c_str()) != 0)
        return Failure(s.Core(), "remove", s.Full(path));
    return {};
}

TResult<std::string> TSftpFarFolder::MoveToSave(const std::string& path, const TFileIdentity& expected) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(path); !way)
        return std::move(way).Error();
    TState& s = *state_;
    std::lock_guard core(s.Core().Lock);
    TResult<struct stat> st = s.Expect(path, expected);
    if (!st)
        return std::move(st).Error();
    const std::string saved = std::string(kTagFolderSave) + "/" + path;
    if (TStatus made = s.MakeFolders(saved.substr(0, saved.rfind('/')), 0755); !made)
        return std::move(made).Error();
    // An older saved version moves aside first, under its own time, as the local side does.
    if (TResult<struct stat> old = s.Lstat(saved); old) {
        const TResult<std::string> older =
            OlderSavedName(saved, LocalCalendarTime(old->st_mtime),
                           [&](const std::string& p) { return s.Lstat(p).Errno() != ENOENT; });
        if (!older)
            return TextError(s.Full(path) + " could not be moved into __Save__, it stays in place",
                             s.Full(path), older.Errno());
        if (sftp_rename(s.Core().Sftp, s.Full(saved).c_str(), s.Full(*older).c_str()) != 0)
            return Failure(s.Core(), "move into __Save__", s.Full(path));
    } else if (old.Errno() != ENOENT) {
        return std::move(old).Error();
    }
    if (sftp_rename(s.Core().Sftp, s.Full(path).c_str(), s.Full(saved).c_str()) != 0)
        return Failure(s.Core(), "move into __Save__", s.Full(path));
    return saved;
}

TStatus TSftpFarFolder::SetMeta(const TSetMeta& request) {
    std::lock_guard lock(state_->Mutex);
    if (TStatus way = state_->Begin(request.Path); !way)
        return way;
    TState& s = *state_;
    std::lock_guard core(s.Core().Lock);
    TResult<struct stat> st = s.Lstat(request.Path);
    if (!st)
        return std::move(st).Error();
    // SFTP sets times and modes through a link; a link's own are left as they are.
    if (S_ISLNK(st->st_mode))
        return TextError("The time or mode of the link " + s.Full(request.Path) + " on " + s.Core().Where +
                             " cannot be set over SFTP",
                         s.Full(request.Path), ENOTSUP);
    if (request.SetTime) {
        const std::int64_t seconds =
            request.MtimeNs / 1000000000 - (request.MtimeNs % 1000000000 < 0 ? 1 : 0);
        const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        if (sftp_utimes(s.Core().Sftp, s.Full(request.Path).c_str(), times) != 0)
            return Failure(s.Core(), "set the time of", s.Full(request.Path));
    }
    if (request.SetMode && sftp_chmod(s.Core().Sftp, s.Full(request.Path).c_str(), request.Mode & 07777) != 0)
        return Failure(s.Core(), "set the mode of", s.Full(request.Path));
    return {};
}

TStatus TSftpFarFolder::Lock() {
    std::lock_guard guard(lockMutex_);
    if (!lock_)
        lock_ = std::make_unique<TFarLockFile>(*this);
    return lock_->Take();
}

} // namespace velmora
