#include "app/shell/settings_store.h"
#include "settings/passed_over_files.h"
#include "tests/common/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The per-user settings find their folder once per process: point it at a
// folder of this test before anything reads settings.
QTemporaryDir &config_home()
{
    static QTemporaryDir dir;
    return dir;
}

const bool config_home_set = [] {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home().path()));
    return true;
}();

QString preferences_file()
{
    return QDir(config_home().path()).filePath("ORVANDEL/Vyr.conf");
}

} // namespace

TEST(SettingsStore, EmptyPreferencesGiveTheDefaultsAndWritesLandInTheInstanceGroup)
{
    {
        SettingsStore store("ORVANDEL", "Vyr", 1);
        for (const char *key : {"DontShowToolbuttonLabels", "DontDisplayCompileOKMessage", "DisableMemoryOptimization",
                                "DisableSplashWindow", "DisableDisclaimerWindow", "BeCarefulWithThatAxe"})
            EXPECT_FALSE(store.read_bool(key, false)) << key;
        EXPECT_EQ(store.read_number("OnlineHelpLanguage", 0), 0);
        EXPECT_EQ(store.read_number("OnlineHelpLanguage", 3), 3);
        store.begin_group("ConfigLRU");
        EXPECT_EQ(store.read_entry("a"), "");
        store.write_entry("a", "/home/user/bench.vyr");
        store.end_group();
        store.write_bool("DisableSplashWindow", true);
        store.write_number("OnlineHelpLanguage", 1);
    }
    QSettings file(preferences_file(), QSettings::IniFormat);
    EXPECT_EQ(file.value("V1/ConfigLRU/a").toString(), "/home/user/bench.vyr");
    EXPECT_TRUE(file.value("V1/DisableSplashWindow").toBool());
    EXPECT_EQ(file.value("V1/OnlineHelpLanguage").toInt(), 1);

    // Another instance number is another group; the program's store reads instance 1.
    SettingsStore second("ORVANDEL", "Vyr", 2);
    EXPECT_FALSE(second.read_bool("DisableSplashWindow", false));
    EXPECT_TRUE(settings_store().read_bool("DisableSplashWindow", false));
    EXPECT_EQ(settings_store().read_number("OnlineHelpLanguage", 0), 1);
}

namespace {

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void put_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The reasons noted for the message window so far.
QStringList passed_over_reasons()
{
    QStringList reasons;
    set_passed_over_receiver([&reasons](const QString &reason) { reasons << reason; });
    set_passed_over_receiver(nullptr);
    return reasons;
}

} // namespace

// Preferences name what the program shows and does at start: a file another
// user could have written is neither read nor written, and the message
// window learns why.
TEST(SettingsStore, APreferencesFileAnotherUserCouldWriteIsNeitherReadNorWritten)
{
    const QByteArray hostile = "[V1]\nDisableSplashWindow=true\nOnlineHelpLanguage=7\n";
    const QString folder = QDir(config_home().path()).filePath("ORVANDEL");
    const QString secret = config_home().path() + "/secret";
    const QByteArray hop = QFile::encodeName(config_home().path() + "/hop");
    const QString roots_folder = config_home().path() + "/roots";
    const QByteArray file = QFile::encodeName(preferences_file());
    struct Case
    {
        const char *what;
        bool needs_root;
        std::function<void()> make;
        const char *reason;
    };
    const Case cases[] = {
        {"group-writable", false,
         [&] {
             put_file(preferences_file(), hostile);
             ASSERT_EQ(chmod(file.constData(), 0664), 0);
         },
         "another user may write it"},
        {"in a folder others may write", false,
         [&] {
             put_file(preferences_file(), hostile);
             ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0777), 0);
         },
         "another user may write its folder"},
        {"another user's", true,
         [&] {
             put_file(preferences_file(), hostile);
             ASSERT_EQ(chown(file.constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
         },
         "another user may write it"},
        {"another user's link to a file of root's alone", true,
         [&] {
             put_file(secret, hostile);
             ASSERT_EQ(chmod(QFile::encodeName(secret).constData(), 0600), 0);
             ASSERT_EQ(symlink(QFile::encodeName(secret).constData(), file.constData()), 0);
             ASSERT_EQ(lchown(file.constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
         },
         "it is another user's link"},
        {"root's link to another user's link to a file of root's alone", true,
         [&] {
             put_file(secret, hostile);
             ASSERT_EQ(chmod(QFile::encodeName(secret).constData(), 0600), 0);
             ASSERT_EQ(symlink(QFile::encodeName(secret).constData(), hop.constData()), 0);
             ASSERT_EQ(lchown(hop.constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
             ASSERT_EQ(symlink(hop.constData(), file.constData()), 0);
         },
         "it is another user's link"},
        // Its folder another user's link to a folder of root's that holds
        // root's file: the preferences file named is no link at all.
        {"in a folder that is another user's link to root's", true,
         [&] {
             ASSERT_TRUE(QDir().mkpath(roots_folder));
             put_file(roots_folder + "/Vyr.conf", hostile);
             ASSERT_EQ(chmod(QFile::encodeName(roots_folder + "/Vyr.conf").constData(), 0600), 0);
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_EQ(symlink(QFile::encodeName(roots_folder).constData(), QFile::encodeName(folder).constData()), 0);
             ASSERT_EQ(lchown(QFile::encodeName(folder).constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
         },
         "it is another user's link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0)
            continue;
        if (QFileInfo(folder).isSymLink())
            QFile::remove(folder);
        QDir().mkpath(folder);
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QFile::remove(preferences_file());
        QFile::remove(secret);
        QFile::remove(QFile::decodeName(hop));
        c.make();
        {
            SettingsStore store("ORVANDEL", "Vyr", 1);
            EXPECT_FALSE(store.read_bool("DisableSplashWindow", false));
            EXPECT_EQ(store.read_number("OnlineHelpLanguage", 0), 0);
            // What the program changes holds for its run.
            store.write_number("OnlineHelpLanguage", 2);
            EXPECT_EQ(store.read_number("OnlineHelpLanguage", 0), 2);
            store.sync();
        }
        EXPECT_EQ(file_bytes(QFile::exists(secret) ? secret : preferences_file()), hostile);
        EXPECT_EQ(QFileInfo(preferences_file()).isSymLink(), QFile::exists(secret));
        EXPECT_TRUE(passed_over_reasons().contains(preferences_file() + " is not read: " + c.reason))
            << passed_over_reasons().join('\n').toStdString();
    }
    if (QFileInfo(folder).isSymLink())
        QFile::remove(folder);
    QDir().mkpath(folder);
    QDir(roots_folder).removeRecursively();
    QFile::remove(QFile::decodeName(hop));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QFile::remove(preferences_file());
}

// The file is written over what was read: another instance's write since
// then is read again and kept, with this one's changes over it; keys the
// program does not know, and the texts QSettings gives its values, stay.
TEST(SettingsStore, AWriteKeepsWhatAnotherInstanceWroteAndTheTextsOfQSettings)
{
    QDir().mkpath(QDir(config_home().path()).filePath("ORVANDEL"));
    QFile::remove(preferences_file());
    {
        QSettings earlier(preferences_file(), QSettings::IniFormat);
        earlier.setValue("V1/ConfigLRU/a", " /home/user/a, b;=\\\"q\"\t\xC3\xA9\xF0\x9F\x98\x80");
        earlier.setValue("V1/List", QStringList{"x", "y"});
        earlier.setValue("V2/DisableSplashWindow", true);
        earlier.setValue("Loose", "@at");
    }
    SettingsStore store("ORVANDEL", "Vyr", 1);
    store.begin_group("ConfigLRU");
    EXPECT_EQ(store.read_entry("a"), QString::fromUtf8(" /home/user/a, b;=\\\"q\"\t\xC3\xA9\xF0\x9F\x98\x80"));
    store.end_group();
    {
        QSettings other(preferences_file(), QSettings::IniFormat);
        other.setValue("V1/OnlineHelpLanguage", 3);
    }
    store.write_bool("DisableSplashWindow", true);
    store.begin_group("ConfigLRU");
    store.write_entry("b", "@b , c");
    store.write_entry("c", store.read_entry("a") + "\x01" + "7");
    store.end_group();
    store.sync();

    QSettings file(preferences_file(), QSettings::IniFormat);
    EXPECT_EQ(file.value("V1/OnlineHelpLanguage").toInt(), 3);
    EXPECT_TRUE(file.value("V1/DisableSplashWindow").toBool());
    EXPECT_EQ(file.value("V1/ConfigLRU/a").toString(), QString::fromUtf8(" /home/user/a, b;=\\\"q\"\t\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_EQ(file.value("V1/ConfigLRU/b").toString(), "@b , c");
    EXPECT_EQ(file.value("V1/ConfigLRU/c").toString(), file.value("V1/ConfigLRU/a").toString() + "\x01" + "7");
    EXPECT_EQ(file.value("V1/List").toStringList(), (QStringList{"x", "y"}));
    EXPECT_TRUE(file.value("V2/DisableSplashWindow").toBool());
    EXPECT_EQ(file.value("Loose").toString(), "@at");
    EXPECT_EQ(file.status(), QSettings::NoError);
}

// A preferences file that is there but cannot be read (the user's own, its
// read bit taken away) is not written over with the few keys the program
// changed: what it holds stays.
TEST(SettingsStore, AFileThatCannotBeReadIsNotWrittenOver)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a user whom modes bind needs root to become";
    QTemporaryDir home;
    ASSERT_EQ(chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString folder = home.filePath("ORVANDEL");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chown(QFile::encodeName(folder).constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
    const QByteArray file = QFile::encodeName(folder + "/Vyr.conf");
    const std::string kept = "[V1]\nOnlineHelpLanguage=4\n";
    ASSERT_TRUE(vyr_test::make_owned_file(file.constData(), kept, 0200, vyr_test::kNobody, vyr_test::kNobody));
    const std::string seen = vyr_test::in_child([&] {
        if (!vyr_test::become_nobody())
            return std::string("skip: no change of user");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        SettingsStore store("ORVANDEL", "Vyr", 1);
        store.write_bool("DisableSplashWindow", true);
        store.sync();
        return std::string("written");
    });
    EXPECT_EQ(seen, "written");
    ASSERT_EQ(chmod(file.constData(), 0600), 0);
    EXPECT_EQ(file_bytes(QFile::decodeName(file)).toStdString(), kept);
}
