// The settings read at start-up, against settings files in temp folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "common/PublicFunctionUnit.h"

namespace velmora {
namespace {

const QString kHelpURL = QStringLiteral("https://www.velmora.example/help/");
const QString kHomePage = QStringLiteral("https://www.velmora.example");

class Settings : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("Velmora.conf"));
    int files_ = 0;

    // Each case gets a file of its own: QSettings caches what it read of a file.
    void WriteConf(const QByteArray& text) {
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

    EXPECT_EQ(Stored("CheckUpdate"), QStringLiteral("0"));
    EXPECT_EQ(Stored("HelpURL"), kHelpURL);
    EXPECT_EQ(Stored("HomePage"), kHomePage);
    EXPECT_EQ(Stored("len_up"), QStringLiteral("1"));
    EXPECT_EQ(Stored("len_down"), QStringLiteral("6"));
    EXPECT_FALSE(QSettings(path_, QSettings::IniFormat).contains(QStringLiteral("Version")));
}

TEST_F(Settings, ExistingValuesAreReadAndKept) {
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
        EXPECT_EQ(Stored("CheckUpdate"), QString::fromLatin1(c.text));
    }
}

TEST_F(Settings, ValueOfTheWrongKindCountsAsMissing) {
    struct Case {
        const char* line;
        const char* name;
        const char* written; // the default written back
    };
    const Case cases[] = {
        {"len_up=abc", "len_up", "1"},
        {"len_up=1.5", "len_up", "1"},
        {"len_down=5000000000", "len_down", "6"},
        {"len_down=@ByteArray(6)", "len_down", "6"},
        {"CheckUpdate=maybe", "CheckUpdate", "0"},
        {"HomePage=a, b", "HomePage", "https://www.velmora.example"},
        {"HelpURL=@Variant(AAAAAgAAAAU=)", "HelpURL", "https://www.velmora.example/help/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteConf(QByteArray("[General]\n") + c.line + "\n");
        const TMyRegistryInfo info = Read();
        EXPECT_EQ(info.len_up, 1);
        EXPECT_EQ(info.len_down, 6);
        EXPECT_FALSE(info.CheckUpdate);
        EXPECT_EQ(info.HelpURL, kHelpURL);
        EXPECT_EQ(info.HomePage, kHomePage);
        EXPECT_EQ(Stored(c.name), QString::fromLatin1(c.written));
    }
}

// The program's own store is the native settings file under the config folder that the test run
// provides; never the real user's.
TEST(ProgramSettings, LiveInTheVelmoraFolderOfTheConfigHome) {
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        GTEST_SKIP() << "run through ctest, which gives every test its own XDG_CONFIG_HOME";
    const QString conf = QString::fromLocal8Bit(configHome) + QStringLiteral("/Velmora/Velmora.conf");
    QFile::remove(conf);

    ReadRegistrySettings();
    EXPECT_TRUE(QFile::exists(conf));
    EXPECT_EQ(RegistryInfo.len_down, 6);
    EXPECT_EQ(RegistryInfo.HelpURL, kHelpURL);
    EXPECT_EQ(QSettings(conf, QSettings::IniFormat).value(QStringLiteral("len_up")).toString(),
              QStringLiteral("1"));
}

} // namespace
} // namespace velmora
