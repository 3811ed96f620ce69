// bin/dax as a process on the offscreen platform, with a home folder and a
// working folder of its own: the settings file it picks, the files and line
// numbers of its command line, and the workspace state from one run to the
// next. Each run reports its first painted window (DAX_TEST_REPORT) and
// closes it, which writes the settings file.

#include "editor/dax_start.h"
#include "settings/qtb_config.h"
#include "tests/common/child_process.h"
#include "tests/common/eventually.h"
#include "tests/common/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DaxProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("home");
        QDir(dir.path()).mkpath("work");
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString lines_file(const QString &name, int count) const
    {
        QByteArray bytes;
        for (int i = 1; i <= count; ++i)
            bytes += "int line_" + QByteArray::number(i) + ";\n";
        write(name, bytes);
        return path(name);
    }

    // Runs dax to its end in the working folder; its exit code, -1 when it did not end.
    int run(const QStringList &arguments, const QString &home = QString("home"), bool home_set = true)
    {
        QFile::remove(path("report"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("DAX_TEST_REPORT", path("report"));
        environment.remove("HOME");
        if (home_set)
            environment.insert("HOME", path(home));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(path("work"));
        process.start(vyr_test::bin_dir() + "/dax", arguments);
        if (!process.waitForFinished(vyr_test::patience_ms)) {
            process.kill();
            process.waitForFinished(vyr_test::patience_ms);
            return -1;
        }
        output = QString::fromLocal8Bit(process.readAllStandardOutput());
        report = read("report");
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // The report's lines that begin with the key.
    QStringList reported(const QString &key) const
    {
        QStringList found;
        for (const QString &line : report.split('\n')) {
            if (line.startsWith(key + " "))
                found.append(line.mid(key.size() + 1));
        }
        return found;
    }
    QtbConfigGroup *stored(QtbConfig &settings, const char *group, const QString &file = "home/dax.ini")
    {
        settings.set_file_name(path(file));
        EXPECT_GE(settings.read(), 0) << file.toStdString();
        return settings.get_group(group);
    }

    QTemporaryDir dir;
    QString output, report;
};

TEST_F(DaxProcessTest, WithoutArgumentsOrSettingsAnEmptyWindowOpensAndItsStateIsWritten)
{
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(reported("documents"), QStringList{"0"});
    EXPECT_EQ(reported("title"), QStringList{"Dax1, <No Text>"});
    EXPECT_EQ(reported("message_window"), QStringList{"1"});
    EXPECT_EQ(reported("document_list"), QStringList{"1"});
    // 800 × 800 at 50, 50, moved onto the offscreen platform's 800 × 600 desktop.
    EXPECT_EQ(reported("geometry"), QStringList{"20 20 800 800"});
    QtbConfig settings;
    QtbConfigGroup *global = stored(settings, "global");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->read_int("document_count", -1), 0);
    EXPECT_EQ(global->read_rect("geometry", QRect()), QRect(20, 20, 800, 800));
    EXPECT_EQ(stored(settings, "defaults")->read_string_utf8("working_directory", ""), path("work"));
}

TEST_F(DaxProcessTest, WithoutAHomeFolderItSaysSoAndEnds)
{
    for (bool home_set : {false, true}) {
        EXPECT_EQ(run({}, "no such folder", home_set), 1) << home_set;
        EXPECT_EQ(output, "No home dir availablle\n");
        EXPECT_TRUE(report.isEmpty());
    }
}

TEST_F(DaxProcessTest, TheSettingsFileOfTheWorkingFolderWinsOverTheHomeOne)
{
    write("work/dax.ini", "[global]\ngeometry=( 60 70 500 400 )\n");
    write("home/dax.ini", "[global]\ngeometry=( 90 80 600 450 )\n");
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(reported("geometry"), QStringList{"60 70 500 400"});
    EXPECT_EQ(read("home/dax.ini"), "[global]\ngeometry=( 90 80 600 450 )\n");
    QtbConfig settings;
    ASSERT_NE(stored(settings, "global", "work/dax.ini"), nullptr);

    QFile::remove(path("work/dax.ini"));
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(reported("geometry"), QStringList{"90 80 600 450"});
}

// A settings file that another user could have written names programs dax
// would run (make, grep, diff): dax started in such a folder reads it not,
// and its write at exit changes no file it did not read, not even through a
// link. Each row's file holds a geometry that would show if it were read.
TEST_F(DaxProcessTest, ASettingsFileAnotherUserCouldWriteIsNeitherReadNorWritten)
{
    const QByteArray hostile = "[global]\ngeometry=( 60 70 500 400 )\ncommand_path_make=\"/bin/false\"\n";
    struct Case
    {
        const char *what;
        bool needs_root;
        std::function<void()> make;
    };
    const QByteArray settings = QFile::encodeName(path("work/dax.ini"));
    const Case cases[] = {
        // "nogroup", the first group of "nobody" and other users: shared.
        {"writable by a group other users share", true,
         [&] {
             write("work/dax.ini", hostile);
             ASSERT_EQ(chown(settings.constData(), uid_t(-1), vyr_test::kNobody), 0);
             ASSERT_EQ(chmod(settings.constData(), 0664), 0);
         }},
        {"in a folder others may write", false,
         [&] {
             write("work/dax.ini", hostile);
             ASSERT_EQ(chmod(QFile::encodeName(path("work")).constData(), 0777), 0);
         }},
        {"another user's", true,
         [&] {
             write("work/dax.ini", hostile);
             ASSERT_EQ(chown(settings.constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
         }},
        {"another user's link to a file of root's alone", true,
         [&] {
             write("secret", hostile);
             ASSERT_EQ(chmod(QFile::encodeName(path("secret")).constData(), 0600), 0);
             ASSERT_EQ(symlink(QFile::encodeName(path("secret")).constData(), settings.constData()), 0);
             ASSERT_EQ(lchown(settings.constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
         }},
        {"root's link to another user's link to a file of root's alone", true,
         [&] {
             write("secret", hostile);
             ASSERT_EQ(chmod(QFile::encodeName(path("secret")).constData(), 0600), 0);
             const QByteArray hop = QFile::encodeName(path("hop"));
             ASSERT_EQ(symlink(QFile::encodeName(path("secret")).constData(), hop.constData()), 0);
             ASSERT_EQ(lchown(hop.constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
             ASSERT_EQ(symlink(hop.constData(), settings.constData()), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0)
            continue;
        ASSERT_EQ(chmod(QFile::encodeName(path("work")).constData(), 0755), 0);
        QFile::remove(path("work/dax.ini"));
        QFile::remove(path("home/dax.ini"));
        QFile::remove(path("secret"));
        QFile::remove(path("hop"));
        c.make();
        ASSERT_EQ(run({}), 0);
        EXPECT_EQ(reported("geometry"), QStringList{"20 20 800 800"});
        EXPECT_EQ(QFile::exists(path("secret")) ? read("secret") : read("work/dax.ini"), QString(hostile));
        // The settings went to the home folder's file.
        QtbConfig stored_settings;
        ASSERT_NE(stored(stored_settings, "global"), nullptr);
    }
}

// The words of a skipped file, for the message log.
TEST_F(DaxProcessTest, ASkippedSettingsFileIsNamedWithItsReason)
{
    write("work/dax.ini", "[global]\n");
    ASSERT_EQ(chmod(QFile::encodeName(path("work/dax.ini")).constData(), 0666), 0);
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path("work")));
    QString skipped;
    const QString chosen = dax_settings_path(path("home"), &skipped);
    QDir::setCurrent(current);
    EXPECT_EQ(chosen, path("home/dax.ini"));
    EXPECT_EQ(skipped, path("work/dax.ini") + " is not read: another user may write it");
}

TEST_F(DaxProcessTest, APlusNumberMovesTheCursorOfTheFileNamedBeforeIt)
{
    const QString file = lines_file("work/file.c", 300);
    ASSERT_EQ(run({"file.c", "+120"}), 0);
    EXPECT_EQ(reported("documents"), QStringList{"1"});
    ASSERT_EQ(reported("document").size(), 1);
    EXPECT_TRUE(reported("document")[0].startsWith(file + " line 120 column 1 tab 8 ")) << report.toStdString();
    EXPECT_TRUE(reported("document")[0].endsWith(" type ANSI C")) << report.toStdString();
    EXPECT_EQ(reported("title"), QStringList{"Dax1, " + file});

    ASSERT_EQ(run({"+120", "file.c"}), 0);
    ASSERT_EQ(reported("document").size(), 1);
    EXPECT_TRUE(reported("document")[0].startsWith(file + " line 0 column 1 ")) << report.toStdString();
}

TEST_F(DaxProcessTest, TheNextStartWithoutArgumentsRestoresTheDocuments)
{
    const QString one = lines_file("work/one.c", 40), two = lines_file("work/two.c", 40);
    ASSERT_EQ(run({"one.c", "+30", "two.c", "+12"}), 0);
    QtbConfig settings;
    EXPECT_EQ(stored(settings, "global")->read_int("document_count", -1), 2);

    // Started from another folder: the stored working folder comes back with the documents.
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(reported("documents"), QStringList{"2"});
    const QStringList documents = reported("document");
    ASSERT_EQ(documents.size(), 2);
    EXPECT_TRUE(documents[0].startsWith(one + " line 30 ")) << report.toStdString();
    EXPECT_TRUE(documents[1].startsWith(two + " line 12 ")) << report.toStdString();
    // The documents were maximised: the active one is again.
    EXPECT_TRUE(documents[1].contains(" maximized 1 ")) << report.toStdString();
    EXPECT_EQ(reported("active"), QStringList{two});
}

} // namespace
