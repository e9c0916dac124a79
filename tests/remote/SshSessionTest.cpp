// SPDX-License-Identifier: GPL-3.0-or-later
// The SSH transport against a real sshd of the test's own on 127.0.0.1: login, host keys,
// exec channels as byte streams, SFTP listings, and each failure's words.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "remote/USshSession.h"
#include "tests/common/SshServer.h"

namespace velmora {
namespace {

using test::TSshServer;
using test::TSshServerTest;
using namespace std::chrono_literals;

// Each test prepares files in a client folder, calls TSshSession::Connect, and checks what comes
// back: a working session, or an error by its errno and text. The fixture tests share the Server
// of their base class, and Options() points the session at that server's client folder, so keys,
// config and known hosts must be written before Connect. From a session the tests open channels,
// read them as byte streams and ask for folders over SFTP. The two SshConnect tests at the end use
// no sshd: one dials a free port, the other a socket that accepts and stays silent.
bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

class SshSessionTest : public TSshServerTest {
protected:
    // The port is read from the running server at each call, so no test relies on a fixed number.
    TSshAddress Address(const std::string& path = "/") const {
        return TSshAddress{TSshServer::User(), "127.0.0.1", Server->Port(), path};
    }
    // Sets the folder alone. HostKeyQuestion, Cancel and Password keep their defaults, so with
    // these options an unknown host key is refused without asking.
    TSshOptions Options() const {
        TSshOptions options;
        options.SshFolder = Server->ClientFolder();
        return options;
    }
    // Connects with the host key already trusted.
    std::unique_ptr<TSshSession> ConnectTrusted() {
        // Has to come before Connect: the options carry no question, so without this entry the
        // login would stop at the host key.
        TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
        auto session = TSshSession::Connect(Address(), Options());
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. A failure therefore gives null, and callers must check the
        // pointer before using it.
        EXPECT_TRUE(session.Ok()) << session.Error().Text;
        return session.Ok() ? std::move(session).Value() : nullptr;
    }
};

// Reads until a Read gives 0 bytes, which is how a command that ended well closes its output. A
// failed read is recorded as a test failure, and the bytes received up to then are returned.
std::string ReadToEnd(IByteStream& stream) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        auto n = stream.Read(buffer, sizeof buffer);
        EXPECT_TRUE(n.Ok()) << n.Error().Text;
        // Ok() is tested first, since a failed result holds no count to look at.
        if (!n.Ok() || *n == 0)
            return bytes;
        // Appended by count: the buffer has no terminator, and the bytes may contain zeros.
        bytes.append(buffer, *n);
    }
}

TEST_F(SshSessionTest, ExecEchoesAndReportsTheExitStatus) {
    auto session = ConnectTrusted();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Where(), "127.0.0.1:" + std::to_string(Server->Port()));

    // One line goes to the output, two to the error stream, and the status is not zero, so the
    // checks below can tell the three apart.
    auto echo = session->ExecChannel("echo hello; echo first >&2; echo oops >&2; exit 3");
    ASSERT_TRUE(echo.Ok()) << echo.Error().Text;
    char buffer[100];
    auto hello = (*echo)->Read(buffer, sizeof buffer);
    ASSERT_TRUE(hello.Ok()) << hello.Error().Text;
    EXPECT_EQ(std::string(buffer, *hello), "hello\n");
    // The end of a failed command's output: its status and its last error line.
    auto end = (*echo)->Read(buffer, sizeof buffer);
    // With exit status 3 the end of the output is an error, not a read of 0 bytes. A reader thus
    // cannot take a failed command's output for complete.
    ASSERT_FALSE(end.Ok());
    EXPECT_EQ(end.Error().Text,
              "The command \"echo hello; echo first >&2; echo oops >&2; exit 3\" on 127.0.0.1:" +
                  std::to_string(Server->Port()) + " ended with exit status 3: oops");
    // The failed read does not use the status up: it can still be asked for afterwards.
    auto status = (*echo)->ExitStatus();
    ASSERT_TRUE(status.Ok()) << status.Error().Text;
    EXPECT_EQ(*status, 3);
    // The message above quotes just the last error line, \"oops\", while the channel keeps both.
    EXPECT_EQ((*echo)->ErrorOutput(), "first\noops\n");
    (*echo)->Close();
    char byte;
    // After Close a read reports EPIPE and no longer the exit status, so a caller can tell its own
    // closing from the command's failure.
    EXPECT_EQ((*echo)->Read(&byte, 1).Errno(), EPIPE);
}

TEST_F(SshSessionTest, CatSendsOneMebibyteBackUnchanged) {
    auto session = ConnectTrusted();
    ASSERT_TRUE(session);
    auto cat = session->ExecChannel("cat");
    ASSERT_TRUE(cat.Ok()) << cat.Error().Text;
    std::string sent(1 << 20, '\0');
    // The pattern makes lost, doubled or swapped pieces visible, which one repeated byte would
    // not. For i = 1 it gives 7919 >> 3 = 989, kept as the low byte 221; for i = 2 it gives 1979,
    // kept as 187.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>((i * 7919) >> 3);
    // Written on a thread of its own while this one reads: neither side may wait for the other.
    std::thread writer([&] {
        EXPECT_TRUE((*cat)->WriteAll(sent.data(), sent.size()).Ok());
        // cat ends when its input ends. Without this call ReadToEnd would wait for ever after the
        // last byte.
        EXPECT_TRUE((*cat)->CloseInput().Ok());
    });
    const std::string received = ReadToEnd(**cat);
    // Nothing between the thread's start and this join may leave the test, since destroying a
    // thread that is still joinable ends the whole program. That is why no ASSERT stands in
    // between.
    writer.join();
    EXPECT_EQ(received.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a mebibyte
    // each; the sizes are compared on their own above.
    EXPECT_TRUE(received == sent);
    auto status = (*cat)->ExitStatus();
    ASSERT_TRUE(status.Ok()) << status.Error().Text;
    EXPECT_EQ(*status, 0);
}

TEST_F(SshSessionTest, TwoChannelsOnOneSession) {
    auto session = ConnectTrusted();
    ASSERT_TRUE(session);
    auto first = session->Exec("echo one");
    auto second = session->Exec("echo two");
    ASSERT_TRUE(first.Ok() && second.Ok());
    // Read in the reverse order of opening: the first channel's output has to be kept for its own
    // reader while the second one is drained.
    EXPECT_EQ(ReadToEnd(**second), "two\n");
    EXPECT_EQ(ReadToEnd(**first), "one\n");

    // A helper missing on the far side: the shell's own words reach the reader.
    auto missing = session->Exec("velmora-no-such-program --stdio");
    // Opening the channel succeeds because the far shell itself starts. The missing program shows
    // at the first read.
    ASSERT_TRUE(missing.Ok()) << missing.Error().Text;
    char byte;
    auto end = (*missing)->Read(&byte, 1);
    ASSERT_FALSE(end.Ok());
    // 127 is the status a POSIX shell gives for a command it cannot find.
    EXPECT_TRUE(Contains(end.Error().Text, "ended with exit status 127: ")) << end.Error().Text;
    // These are the words of the account's login shell as bash puts them; another shell may phrase
    // it differently.
    EXPECT_TRUE(Contains(end.Error().Text, "velmora-no-such-program: command not found")) << end.Error().Text;
}

TEST_F(SshSessionTest, UnknownHostKeyIsAskedAndKeptOnYes) {
    // No question to ask: refused, with how to accept it, and nothing written.
    auto refused = TSshSession::Connect(Address(), Options());
    ASSERT_FALSE(refused.Ok());
    EXPECT_TRUE(Contains(refused.Error().Text, "is not known yet")) << refused.Error().Text;
    EXPECT_TRUE(Contains(refused.Error().Text, Server->HostKeyFingerprint())) << refused.Error().Text;
    EXPECT_TRUE(Contains(refused.Error().Text, "--accept-new-host-key"));
    EXPECT_EQ(TSshServer::ReadFile(Server->KnownHostsFile()), "");

    // Answered no: refused the same way.
    auto options = Options();
    int asked = 0;
    std::string askedHost, askedFingerprint;
    bool answer = false;
    // Captures by reference, so setting answer to true further down changes the reply without
    // building the options again, and asked counts over all connections made with them.
    options.HostKeyQuestion = [&](const std::string& host, const std::string& fingerprint) {
        ++asked;
        askedHost = host;
        askedFingerprint = fingerprint;
        return answer;
    };
    auto no = TSshSession::Connect(Address(), options);
    ASSERT_FALSE(no.Ok());
    EXPECT_TRUE(Contains(no.Error().Text, "is not known yet"));
    // One connection asks once, even though the answer was no.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(askedHost, "127.0.0.1:" + std::to_string(Server->Port()));
    EXPECT_EQ(askedFingerprint, Server->HostKeyFingerprint());
    EXPECT_EQ(TSshServer::ReadFile(Server->KnownHostsFile()), "");

    // Yes: connected and written; the next connection asks nothing.
    answer = true;
    auto yes = TSshSession::Connect(Address(), options);
    ASSERT_TRUE(yes.Ok()) << yes.Error().Text;
    // One question for the refused connection and one for this one.
    EXPECT_EQ(asked, 2);
    // The file uses the bracketed form known_hosts needs for a port other than 22, while the
    // question was given the plain host:port.
    EXPECT_TRUE(Contains(TSshServer::ReadFile(Server->KnownHostsFile()),
                         "[127.0.0.1]:" + std::to_string(Server->Port())));
    auto again = TSshSession::Connect(Address(), options);
    ASSERT_TRUE(again.Ok()) << again.Error().Text;
    // Still 2: the key written by the connection before was found.
    EXPECT_EQ(asked, 2);
}

TEST_F(SshSessionTest, ChangedHostKeyIsRefusedEvenWhenTheAnswerIsYes) {
    // known_hosts names this host:port with another key, in plain and in hashed form (Debian's
    // ssh hashes the names it writes).
    const std::string other = Server->Tree().Path("other_host_key");
    TSshServer::MakeKey(other);
    // A .pub line is the type, the key in base64 and a comment. The two extractions take the first
    // two and leave the comment behind.
    std::istringstream key(TSshServer::ReadFile(other + ".pub"));
    std::string type, base64;
    key >> type >> base64;
    for (const bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "hashed" : "plain");
        TSshServer::WriteFile(Server->KnownHostsFile(), "[127.0.0.1]:" + std::to_string(Server->Port()) +
                                                            " " + type + " " + base64 + "\n");
        if (hashed)
            TSshServer::HashKnownHosts(Server->KnownHostsFile());
        const std::string before = TSshServer::ReadFile(Server->KnownHostsFile());
        // Makes sure each round tests the form it claims: the address must be readable in the
        // plain file and gone from the hashed one. Otherwise the hashed round could pass without
        // any hashing.
        ASSERT_EQ(before.find("127.0.0.1") == std::string::npos, hashed);

        auto options = Options();
        int asked = 0;
        // Counts the call and then says yes. If a changed key were ever put to the user, the
        // connection would succeed and the checks below would fail.
        options.HostKeyQuestion = [&](const std::string&, const std::string&) { return ++asked, true; };
        auto changed = TSshSession::Connect(Address(), options);
        ASSERT_FALSE(changed.Ok());
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(Contains(changed.Error().Text, "has changed")) << changed.Error().Text;
        EXPECT_TRUE(Contains(changed.Error().Text, "127.0.0.1:" + std::to_string(Server->Port())));
        EXPECT_TRUE(Contains(changed.Error().Text, "now: " + Server->HostKeyFingerprint()));
        // Both fingerprints are in the error, the one offered now and the one on file, so the user
        // can compare them.
        EXPECT_TRUE(Contains(changed.Error().Text, "known: " + TSshServer::FingerprintOf(other + ".pub")))
            << changed.Error().Text;
        // A refusal must not replace or drop the old entry.
        EXPECT_EQ(TSshServer::ReadFile(Server->KnownHostsFile()), before);
    }

    // The right key, hashed, lets the connection in without a question.
    TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
    // A hashed entry holds no readable name, so it is found by hashing the host and port being
    // dialled. This shows that the refusal above came from the key and not from the hashing.
    TSshServer::HashKnownHosts(Server->KnownHostsFile());
    auto known = TSshSession::Connect(Address(), Options());
    EXPECT_TRUE(known.Ok()) << known.Error().Text;
}

TEST_F(SshSessionTest, WrongKeyAndWrongPasswordAreRefusedWithTheirLine) {
    TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
    // Takes the place of the key that would have logged in, while the server's list of authorized
    // keys stays as it was.
    TSshServer::MakeKey(Server->ClientFolder() + "/id_ed25519"); // not in authorized_keys
    auto key = TSshSession::Connect(Address(), Options());
    ASSERT_FALSE(key.Ok());
    EXPECT_EQ(key.Error().Errno, EACCES);
    EXPECT_TRUE(Contains(key.Error().Text, "refused the keys of user " + TSshServer::User()))
        << key.Error().Text;

    // The server never lets this user in by password: a password given is tried and refused,
    // and never shows in the error.
    auto options = Options();
    // The wrong key is still in the folder, so no key can log in before the password is tried.
    options.Password = "not-the-password-42";
    auto password = TSshSession::Connect(Address(), options);
    ASSERT_FALSE(password.Ok());
    EXPECT_EQ(password.Error().Errno, EACCES);
    // With a password given, the error speaks of the password and not of the keys.
    EXPECT_TRUE(Contains(password.Error().Text, "password of " + TSshServer::User()))
        << password.Error().Text;
    EXPECT_FALSE(Contains(password.Error().Text, options.Password));
}

TEST_F(SshSessionTest, AKeyWithAPassphraseIsSkippedForTheNextOne) {
    TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
    // id_ed25519 wants a passphrase nobody gives; id_ecdsa, tried after it, lets the user in.
    const std::string folder = Server->ClientFolder();
    TSshServer::MakeKey(folder + "/id_ed25519", "secret phrase");
    TSshServer::MakeKey(folder + "/id_ecdsa", "", "ecdsa");
    // The server would accept either key. Only the passphrase keeps the first from being used, so
    // a login proves that the second was tried.
    TSshServer::WriteFile(Server->AuthorizedKeysFile(), TSshServer::ReadFile(folder + "/id_ed25519.pub") +
                                                            TSshServer::ReadFile(folder + "/id_ecdsa.pub"));
    auto session = TSshSession::Connect(Address(), Options());
    ASSERT_TRUE(session.Ok()) << session.Error().Text;
}

TEST_F(SshSessionTest, TheAgentsKeyLogsIn) {
    if (!test::TSshAgent::Installed())
        GTEST_SKIP() << "ssh-agent is missing (openssh-client, scripts/install-deps.sh)";
    TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
    // The key only in the agent: no key file left where the session looks.
    const std::string key = Server->Tree().Path("agent_key");
    ASSERT_EQ(::rename((Server->ClientFolder() + "/id_ed25519").c_str(), key.c_str()), 0);
    ::unlink((Server->ClientFolder() + "/id_ed25519.pub").c_str());
    // The control run: it fails without the agent, so the success below can be put down to the
    // agent.
    auto without = TSshSession::Connect(Address(), Options());
    ASSERT_FALSE(without.Ok());
    EXPECT_EQ(without.Error().Errno, EACCES);

    test::TSshAgent agent;
    ASSERT_TRUE(agent.Add(key));
    auto with = TSshSession::Connect(Address(), Options());
    ASSERT_TRUE(with.Ok()) << with.Error().Text;
}

TEST_F(SshSessionTest, ABlockedReadEndsOnCancelAndOnClose) {
    TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
    std::atomic<bool> cancel{false};
    auto options = Options();
    // The session is given a pointer, so the flag must outlive it. It is declared first and
    // therefore destroyed last.
    options.Cancel = &cancel;
    auto session = TSshSession::Connect(Address(), options);
    ASSERT_TRUE(session.Ok()) << session.Error().Text;
    char byte;

    // cat without input writes nothing, which leaves the read below waiting.
    auto cancelled = (*session)->ExecChannel("cat");
    ASSERT_TRUE(cancelled.Ok()) << cancelled.Error().Text;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms); // the user presses Cancel while the read waits
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ((*cancelled)->Read(&byte, 1).Errno(), ECANCELED);
    canceller.join();
    // A wide bound for slow machines; it only has to show that the flag ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    (*cancelled)->Close();

    // Cancelling ends the read, not the session: once the flag is cleared, a new channel opens on
    // the same connection.
    cancel = false;
    auto closed = (*session)->ExecChannel("cat");
    ASSERT_TRUE(closed.Ok()) << closed.Error().Text;
    std::thread closer([&] {
        std::this_thread::sleep_for(200ms); // another thread ends the stream while the read waits
        (*closed)->Close();
    });
    EXPECT_EQ((*closed)->Read(&byte, 1).Errno(), EPIPE);
    // Read may return while Close is still at work in the other thread; joining first makes sure
    // the write below meets a stream that is fully closed.
    closer.join();
    EXPECT_EQ((*closed)->WriteAll("x", 1).Errno(), EPIPE);
}

TEST_F(SshSessionTest, ConfigGivesTheKeyTheUserAndThePortTheAddressWinsOverIt) {
    TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
    // Moved out of the client folder under another name, so that only the IdentityFile line leads
    // to it.
    const std::string key = Server->Tree().Path("elsewhere_key");
    ::rename((Server->ClientFolder() + "/id_ed25519").c_str(), key.c_str());
    TSshServer::WriteFile(Server->ClientFolder() + "/config",
                          "Host far\n  HostName 127.0.0.1\n  Port " + std::to_string(Server->Port()) +
                              "\n  User nobody-such\n  IdentityFile " + key + "\n");
    // Port 0 means that the address gives none, so the config's Port is taken. The address does
    // name a user, and that one wins over nobody-such, which could not log in.
    auto session = TSshSession::Connect(TSshAddress{TSshServer::User(), "far", 0, "/"}, Options());
    ASSERT_TRUE(session.Ok()) << session.Error().Text;
    EXPECT_EQ((*session)->Where(), "127.0.0.1:" + std::to_string(Server->Port()));
}

TEST_F(SshSessionTest, SftpListsFoldersAndStatsPaths) {
    auto session = ConnectTrusted();
    ASSERT_TRUE(session);
    auto& tree = Server->Tree();
    tree.Folder("far/b folder");
    tree.Folder("far/a");
    tree.Folder("far/.hidden");
    tree.File("far/file.txt", "x");
    ASSERT_EQ(::symlink("a", tree.Path("far/link-to-a").c_str()), 0);
    ASSERT_EQ(::symlink("file.txt", tree.Path("far/link-to-file").c_str()), 0);

    auto names = session->ListFolders(tree.Path("far"));
    ASSERT_TRUE(names.Ok()) << names.Error().Text;
    // In byte order, hidden folders included and \".\" and \"..\" left out. A link counts by what
    // it points to: link-to-a is listed, link-to-file is not.
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "b folder", "link-to-a"}));

    auto missing = session->ListFolders(tree.Path("nowhere"));
    ASSERT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Error().Errno, ENOENT);
    EXPECT_TRUE(Contains(missing.Error().Text, tree.Path("nowhere") + " does not exist on 127.0.0.1:"));

    struct TCase {
        std::string Path;
        bool Exists;
        bool IsFolder;
    };
    // A path that is not there is an answer here, Exists false in a successful result, even when
    // its parent is missing too. ListFolders treats the same situation as an error.
    const TCase cases[] = {
        {tree.Path("far"), true, true},
        {tree.Path("far/file.txt"), true, false},
        {tree.Path("far/link-to-a"), true, true},
        {tree.Path("far/nothing"), false, false},
        {tree.Path("far/nothing/deeper"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto info = session->Stat(c.Path);
        ASSERT_TRUE(info.Ok()) << info.Error().Text;
        EXPECT_EQ(info->Exists, c.Exists);
        EXPECT_EQ(info->IsFolder, c.IsFolder);
    }
}

TEST(SshConnect, APortNobodyListensOnIsUnreachableAtOnce) {
    test::TTempTree folder("ssh");
    TSshOptions options;
    // An empty folder, so no key, config or known host of the person running the tests plays a
    // part.
    options.SshFolder = folder.Root();
    const int port = TSshServer::FreePort();
    const auto start = std::chrono::steady_clock::now();
    auto session = TSshSession::Connect(TSshAddress{"", "127.0.0.1", port, "/"}, options);
    ASSERT_FALSE(session.Ok());
    // A closed port on the loopback refuses at once, so a longer wait would mean that the refusal
    // was not noticed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(Contains(session.Error().Text, "127.0.0.1:" + std::to_string(port) + " is unreachable"))
        << session.Error().Text;
}

// A listening socket that never says a word: the far side of a hung host.
class TSilentListener {
public:
    // No accept is called: the kernel completes TCP connections for a listening socket by itself.
    // A client therefore gets connected and then waits for a greeting that never comes.
    TSilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port was left 0, so bind lets the kernel choose one and getsockname reads it back
        // into address. The calls have to run in this order, and the first failure stops the rest.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
    }
    ~TSilentListener() { ::close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(SshConnect, CancelAndTheTimeoutEndAConnectionThatHangs) {
    test::TTempTree folder("ssh");
    TSilentListener silent;
    const TSshAddress address{"", "127.0.0.1", silent.Port(), "/"};

    std::atomic<bool> cancel{false};
    TSshOptions options;
    options.SshFolder = folder.Root();
    options.Cancel = &cancel;
    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms); // the user presses Cancel a moment later
        cancel = true;
    });
    auto cancelled = TSshSession::Connect(address, options);
    // Joined before the first ASSERT, which could otherwise leave the test with the thread still
    // running.
    canceller.join();
    ASSERT_FALSE(cancelled.Ok());
    EXPECT_EQ(cancelled.Error().Errno, ECANCELED);
    EXPECT_TRUE(Contains(cancelled.Error().Text, "was cancelled")) << cancelled.Error().Text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // The flag is still true from the first half and would cancel this connection too, hiding the
    // timeout under test.
    options.Cancel = nullptr;
    options.ConnectTimeoutSeconds = 1;
    auto late = TSshSession::Connect(address, options);
    ASSERT_FALSE(late.Ok());
    EXPECT_EQ(late.Error().Errno, ETIMEDOUT);
    EXPECT_TRUE(Contains(late.Error().Text, "timed out after 1 s")) << late.Error().Text;
}

} // namespace
} // namespace velmora
