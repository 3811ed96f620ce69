// The daemon's command line: a request for help is answered and ends it, any
// other argument is refused; neither starts serving.
#include "test_paths.h"
#include "tests/common/eventually.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct VrbusRun
{
    int exit_code = -1;
    QString out, err;
};

// Runs vrbus with the arguments on a runtime directory of its own; a daemon
// that started serving instead is ended and fails the test.
VrbusRun run_vrbus(const QStringList &arguments, const QString &runtime_dir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VRBUS_RUNTIME_DIR", runtime_dir);
    process.setProcessEnvironment(environment);
    process.start(vyr_test::bin_dir() + "/vrbus", arguments);
    VrbusRun run;
    if (!process.waitForFinished(vyr_test::patience_ms)) {
        ADD_FAILURE() << "vrbus " << arguments.join(' ').toStdString() << " is still running";
        process.kill();
        process.waitForFinished(vyr_test::patience_ms);
        return run;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exit_code = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(VrbusCommandLine, HelpPrintsTheUsageAndEndsAnyOtherArgumentIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString runtime_dir = dir.filePath("run");
    for (const char *help : {"-h", "--help"}) {
        SCOPED_TRACE(help);
        const VrbusRun run = run_vrbus({help}, runtime_dir);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.out.startsWith("Usage: vrbus ")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("-h, --help")) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    for (const QStringList &arguments :
         {QStringList{"-x"}, QStringList{"--hepl"}, QStringList{"-h", "serve"}, QStringList{"configuration.vyr"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const VrbusRun run = run_vrbus(arguments, runtime_dir);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        const QString refused = arguments.last();
        EXPECT_TRUE(run.err.startsWith("vrbus: unknown argument '" + refused + "'\nUsage: vrbus "))
            << run.err.toStdString();
    }
    // None of them served: no socket was made.
    EXPECT_FALSE(QDir(runtime_dir).exists("vrbus.sock"));
}

} // namespace
