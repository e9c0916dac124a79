// SPDX-License-Identifier: GPL-3.0-or-later
// The settings read at start-up, against settings files in temp folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include "common/PublicFunctionUnit.h"

namespace velmora {
namespace {

const QString kHelpURL = QStringLiteral("https://www.velmora.example/help/");
const QString kHomePage = QStringLiteral("https://www.velmora.example");

// Each read opens a QSettings of its own and destroys it on return, which writes pending changes
// to the file; Stored() then sees what really landed there. GoogleTest builds a new fixture for
// each test, so the folder starts empty and the counter at 0.
class Settings : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    // Needs dir_ to be constructed first, so the order of these members matters. Until something
    // is written the file does not exist, which is the first-run case.
    QString path_ = dir_.filePath(QStringLiteral("Velmora.conf"));
    int files_ = 0;

    // Each case gets a file of its own: QSettings caches what it read of a file.
    void WriteConf(const QByteArray& text) {
        // The counter rises first: the first call in a test writes Velmora-1.conf, the next
        // Velmora-2.conf, and Read() and Stored() follow path_ to the new file.
        path_ = dir_.filePath(QStringLiteral("Velmora-%1.conf").arg(++files_));
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    TMyRegistryInfo Read() {
        QSettings store(path_, QSettings::IniFormat);
        TMyRegistryInfo info;
        ReadRegistrySettings(store, info);
        return info;
    }
    // The text the file holds for a key. A missing key gives an empty string, the same as an empty
    // value.
    QString Stored(const char* name) const {
        QSettings store(path_, QSettings::IniFormat);
        return store.value(QString::fromLatin1(name)).toString();
    }
};

TEST_F(Settings, FirstRunWritesEveryDefault) {
    const TMyRegistryInfo info = Read();
    EXPECT_FALSE(info.CheckUpdate);
    EXPECT_EQ(info.HelpURL, kHelpURL);
    EXPECT_EQ(info.HomePage, kHomePage);
    EXPECT_EQ(info.len_up, 1);
    EXPECT_EQ(info.len_down, 6);

    // The defaults must reach the file as well as the record; the switch is stored as "0", not
    // "false".
    EXPECT_EQ(Stored("CheckUpdate"), QStringLiteral("0"));
    EXPECT_EQ(Stored("HelpURL"), kHelpURL);
    EXPECT_EQ(Stored("HomePage"), kHomePage);
    EXPECT_EQ(Stored("len_up"), QStringLiteral("1"));
    EXPECT_EQ(Stored("len_down"), QStringLiteral("6"));
    // The reader adds no Version key of its own.
    EXPECT_FALSE(QSettings(path_, QSettings::IniFormat).contains(QStringLiteral("Version")));
}

TEST_F(Settings, ExistingValuesAreReadAndKept) {
    // An empty HelpURL is a value and not a missing one, so no default replaces it. The numbers 10
    // and -3 pass without being limited, and the Version key stays in the file.
    WriteConf("[General]\nCheckUpdate=1\nHelpURL=\nHomePage=http://other.example\nlen_up=10\nlen_down=-3\n"
              "Version=3.0.1\n");
    const TMyRegistryInfo info = Read();
    EXPECT_TRUE(info.CheckUpdate);
    EXPECT_EQ(info.HelpURL, QString());
    EXPECT_EQ(info.HomePage, QStringLiteral("http://other.example"));
    EXPECT_EQ(info.len_up, 10);
    EXPECT_EQ(info.len_down, -3);
    EXPECT_EQ(Stored("len_up"), QStringLiteral("10"));
    EXPECT_EQ(Stored("HelpURL"), QString());
    EXPECT_EQ(Stored("Version"), QStringLiteral("3.0.1"));
}

// A text holding a comma is a text, however the file spells it; the store keeps it as it was.
TEST_F(Settings, TextsWithCommasAreTexts) {
    struct Case {
        const char* line;
        const char* read;
    };
    // QSettings splits an unquoted value at its commas into a list, so the reader has to join the
    // parts again: "a,b,c" arrives as three parts. Quotes keep the text in one piece, blank
    // included, and a trailing comma survives.
    const Case cases[] = {
        {"HelpURL=https://help.example/a,b", "https://help.example/a,b"},
        {"HelpURL=a,b,c", "a,b,c"},
        {"HelpURL=a, b", "a,b"}, // the store's reader drops blanks next to a comma
        {"HelpURL=a,", "a,"},
        {"HelpURL=\"a, b\"", "a, b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteConf(QByteArray("[General]\n") + c.line + "\n");
        EXPECT_EQ(Read().HelpURL, QString::fromLatin1(c.read));
        // The second read opens the file afresh; had the first one taken the list for a wrong
        // kind, the default would be found here.
        EXPECT_EQ(Read().HelpURL, QString::fromLatin1(c.read)); // nothing was written over it
    }
}

TEST_F(Settings, CheckUpdateIsTrueWhenNotZero) {
    struct Case {
        const char* text;
        bool value;
    };
    const Case cases[] = {{"0", false}, {"1", true},    {"2", true},
                          {"-1", true}, {"true", true}, {"false", false}};
    for (const Case& c : cases) {
        WriteConf(QByteArray("[General]\nCheckUpdate=") + c.text + "\n");
        EXPECT_EQ(Read().CheckUpdate, c.value) << c.text;
        // Reading does not tidy the file: "2" or "true" stays as written instead of becoming "1".
        EXPECT_EQ(Stored("CheckUpdate"), QString::fromLatin1(c.text));
    }
}

TEST_F(Settings, ValueOfTheWrongKindCountsAsMissing) {
    struct Case {
        const char* line;
        const char* name;
        const char* written; // the default written back
    };
    // 1.5 is no whole number, and 5000000000 lies above 2147483647, the largest 32-bit int. The @
    // forms are QSettings' notation for typed values that are not plain text.
    const Case cases[] = {
        {"len_up=abc", "len_up", "1"},
        {"len_up=1.5", "len_up", "1"},
        {"len_down=5000000000", "len_down", "6"},
        {"len_down=@ByteArray(6)", "len_down", "6"},
        {"CheckUpdate=maybe", "CheckUpdate", "0"},
        {"HelpURL=@Variant(AAAAAgAAAAU=)", "HelpURL", "https://www.velmora.example/help/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteConf(QByteArray("[General]\n") + c.line + "\n");
        // Each file holds one bad line, so the other fields are missing too, and every case must
        // end with the full set of defaults.
        const TMyRegistryInfo info = Read();
        EXPECT_EQ(info.len_up, 1);
        EXPECT_EQ(info.len_down, 6);
        EXPECT_FALSE(info.CheckUpdate);
        EXPECT_EQ(info.HelpURL, kHelpURL);
        EXPECT_EQ(info.HomePage, kHomePage);
        EXPECT_EQ(Stored(c.name), QString::fromLatin1(c.written));
    }
}

// A store that cannot be written is a key that cannot be opened: every field stays empty, false or 0,
// and nothing is written, so no default ever replaces a value. Each case reads in a child process
// that is not root, as root writes files whatever their mode; the owner's write bit alone also
// protects a file from root.
TEST(ProtectedSettings, LeaveEveryFieldEmptyAndWriteNothing) {
    // Serves as both user and group id for the child when the test itself runs as root.
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* label;
        QFileDevice::Permissions fileMode; // no file when empty
        QFileDevice::Permissions folderMode;
        // The child keeps root's rights; such a case runs only if the test is root.
        bool asRoot;
    };
    const auto owner = [](bool write) {
        return QFileDevice::ReadOwner | (write ? QFileDevice::WriteOwner : QFileDevice::Permissions());
    };
    // Mode 0701 with write and 0501 without. The execute bit for others lets a different user pass
    // through the folder to the file.
    const auto folder = [](bool write) {
        return QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ExeOther |
               (write ? QFileDevice::WriteOwner : QFileDevice::Permissions());
    };
    const Case cases[] = {
        {"read-only file (chmod 444), a value missing", owner(false), folder(true), false},
        {"read-only file read by root", owner(false), folder(true), true},
        {"no file, and a folder that cannot be written", {}, folder(false), false},
        {"writable file in a folder that cannot be written, a value missing", owner(true), folder(false),
         false},
        {"file its owner may not read", QFileDevice::WriteOwner, folder(true), false},
    };
    // HomePage and len_down are left out on purpose: a reader that wrote defaults would add them
    // and change these bytes.
    const QByteArray stored = "[General]\nCheckUpdate=1\nHelpURL=mine\nlen_up=10\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.asRoot && ::geteuid() != 0)
            continue; // root's own case needs root
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Velmora.conf"));
        if (c.fileMode) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(stored);
            file.close();
            // The child will run as this user, so the file must belong to it for the owner bits
            // under test to apply.
            if (::geteuid() == 0 && !c.asRoot) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
            }
            ASSERT_TRUE(file.setPermissions(c.fileMode));
        }
        if (::geteuid() == 0 && !c.asRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), kNobody, kNobody), 0);
        }
        // The folder is locked last, because creating the file above needs write access to it.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), c.folderMode));

        // The child fills its own copy of the record, so the values come back as text through a
        // pipe.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        // The child leaves only through _exit: returning would run the rest of the tests twice and
        // delete the parent's temporary folder.
        if (child == 0) {
            ::close(fds[0]);
            // The group goes first, since after setuid the process may no longer change it. Exit
            // code 3 marks a failure here.
            if (!c.asRoot && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(3);
            QSettings store(path, QSettings::IniFormat);
            TMyRegistryInfo info;
            info.CheckUpdate = true; // whatever the record held before is replaced
            ReadRegistrySettings(store, info);
            // Five fields joined by bars; a record with nothing in it reads "0|||0|0". A report
            // not written in full exits with 4.
            const QByteArray report = QByteArray::number(info.CheckUpdate) + '|' + info.HelpURL.toUtf8() +
                                      '|' + info.HomePage.toUtf8() + '|' + QByteArray::number(info.len_up) +
                                      '|' + QByteArray::number(info.len_down);
            ::_exit(::write(fds[1], report.constData(), static_cast<size_t>(report.size())) == report.size()
                        ? 0
                        : 4);
        }
        ::close(fds[1]);
        char buffer[512] = {};
        // The parent has closed its writing end, so a child that dies without a report gives end
        // of file here and not an endless wait.
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child failed or could not drop privileges";
        // A failed read gives -1, which is turned into an empty text before the comparison.
        EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "0|||0|0");

        // Access is restored before the checks, so that the file can be read and the temporary
        // folder deleted. Without a file the second call merely fails.
        QFile::setPermissions(dir.path(), folder(true));
        QFile::setPermissions(path, owner(true));
        if (c.fileMode) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), stored);
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }
        // A lock or temporary file left in the folder would be counted too, even a hidden one.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(),
                  c.fileMode ? 1 : 0);
    }
}

// The program's own store is the native settings file under the config folder that the test run
// provides; never the real user's.
TEST(ProgramSettings, LiveInTheVelmoraFolderOfTheConfigHome) {
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        GTEST_SKIP() << "run through ctest, which gives every test its own XDG_CONFIG_HOME";
    const QString conf = QString::fromLocal8Bit(configHome) + QStringLiteral("/Velmora/Velmora.conf");
    // A file from an earlier run would hide whether the defaults are written now.
    QFile::remove(conf);

    // The overload without arguments fills the global RegistryInfo from the program's own store.
    ReadRegistrySettings();
    EXPECT_TRUE(QFile::exists(conf));
    EXPECT_EQ(RegistryInfo.len_down, 6);
    EXPECT_EQ(RegistryInfo.HelpURL, kHelpURL);
    // Opened by its path, so the check does not depend on how the program finds its store.
    EXPECT_EQ(QSettings(conf, QSettings::IniFormat).value(QStringLiteral("len_up")).toString(),
              QStringLiteral("1"));
}

} // namespace
} // namespace velmora
