// The interface dialogs' "Edit" reaches the real editor: the default starter
// starts bin/dax with the absolute name of the file as its one argument,
// and dax opens it highlighted by its type. dax reports its first painted
// window (DAX_TEST_REPORT) and closes it. The started program gets the
// default signal mask and dispositions, whatever the main program blocks.

#include "interfaces/widgets/interface_dialog_services.h"
#include "tests/common/eventually.h"
#include "tests/common/test_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(EditInDax, TheDefaultStarterOpensTheScriptInDax)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("home");
    const QString script = dir.filePath("demo.vys");
    ASSERT_TRUE(QFile::copy(vyr_test::source_dir() + "/demo/demo.vys", script));
    const QString report = dir.filePath("report");
    // The started editor inherits this environment.
    qputenv("HOME", dir.filePath("home").toLocal8Bit());
    qputenv("DAX_TEST_REPORT", report.toLocal8Bit());

    ASSERT_TRUE(start_program(vyr_test::bin_dir() + "/dax", {script}, dir.path()));
    QString text;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(report);
            text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return text.endsWith("document_list 1\n");
        },
        vyr_test::patience_ms));
    qunsetenv("DAX_TEST_REPORT");
    EXPECT_TRUE(text.contains("documents 1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("document " + script + " line 0 column 1 tab 8 ")) << text.toStdString();
    EXPECT_TRUE(text.contains(" type Vyr Signal\n")) << text.toStdString();
}

TEST(EditInDax, TheStartedProgramGetsTheDefaultSignalMaskAndHandlers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // As the main program does: its termination signals blocked; one more ignored.
    sigset_t termination, before;
    sigemptyset(&termination);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&termination, signal);
    pthread_sigmask(SIG_BLOCK, &termination, &before);
    const auto ignored_before = std::signal(SIGUSR2, SIG_IGN);

    // The shell notes its process id and becomes sleep, which keeps the mask and dispositions it was started with.
    const bool started =
        start_program("/bin/sh", {"-c", "echo $$ > pid.part && mv pid.part pid && exec sleep 60"}, dir.path());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::signal(SIGUSR2, ignored_before);
    ASSERT_TRUE(started);
    QString pid;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(dir.filePath("pid"));
            pid = file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
            return !pid.isEmpty();
        },
        vyr_test::patience_ms));
    // The pid file is written before the exec: wait for sleep itself.
    const auto status_line = [&](const char *key) {
        QFile file("/proc/" + pid + "/status");
        if (!file.open(QIODevice::ReadOnly))
            return std::string();
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(key))
                return line.toStdString();
        }
        return std::string();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return status_line("Name:") == "Name:\tsleep"; }, vyr_test::patience_ms));
    EXPECT_EQ(status_line("SigBlk:"), "SigBlk:\t0000000000000000");
    EXPECT_EQ(status_line("SigIgn:"), "SigIgn:\t0000000000000000");

    // And so SIGTERM ends it (gone, or a zombie where nobody reaps it).
    ASSERT_EQ(kill(pid.toInt(), SIGTERM), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::string state = status_line("State:");
            return state.empty() || state.find("zombie") != std::string::npos;
        },
        vyr_test::patience_ms));
}

} // namespace
