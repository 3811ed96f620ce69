// The automation switches of the built program and its start by bus
// activation, on a private session bus whose daemon starts vyr with the
// test's own folders.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include "test_paths.h"
#include "tests/common/eventually.h"

namespace {

// Every test gets a fresh folder tree, an environment pointing into it and a bus daemon of its
// own. SetUp completes the environment before the daemon starts, because the daemon passes its own
// on to the programs it activates. A session daemon looks for service files below XDG_DATA_HOME,
// so what -regserver writes there is enough for a call on the name to start the built program. run
// and vyr use the same environment, extended by the daemon's address.
class AutomationProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *sub : {"config", "data", "runtime", "registry"})
            QDir(dir.path()).mkpath(sub);
        environment = QProcessEnvironment::systemEnvironment();
        // Lets the program create its windows without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("VRBUS_RUNTIME_DIR", path("runtime"));
        environment.insert("VYR_REGISTRY_DIR", path("registry"));
        environment.insert("VYR_TEST_DISCLAIMER", "accept");
        // The bus daemon starts vyr with its own environment: this one.
        bus.setProcessEnvironment(environment);
        // With --nofork the daemon stays the direct child of bus, so TearDown can end it;
        // --print-address writes the address line that SetUp waits for and reads.
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(bus.waitForStarted(vyr_test::patience_ms) && bus.waitForReadyRead(vyr_test::patience_ms));
        // The address exists only once the daemon runs, so it is added last, for the programs the
        // test starts itself.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus.readLine().trimmed()));
    }
    void TearDown() override
    {
        bus.terminate();
        bus.waitForFinished(vyr_test::patience_ms);
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    // The place below the data folder where the session bus looks for service files of the user.
    QString service_file() const { return path("data/dbus-1/services/org.vyr.Vyr.service"); }

    // Runs a program to its end; answers its exit code and output.
    int run(const QString &program, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        // Keeps error text out of the output, which callers compare exactly, as with "(true,)".
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        // Also false when the program could not be started, so -1 stands for both a failed start
        // and a timeout; output is then left as it was.
        if (!process.waitForFinished(vyr_test::patience_ms)) {
            process.kill();
            process.waitForFinished(vyr_test::patience_ms);
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        return process.exitCode();
    }
    int vyr(const QStringList &arguments) { return run(vyr_test::bin_dir() + "/vyr", arguments); }
    // A question to the bus daemon itself.
    QString ask_bus(const QString &method, const QString &name)
    {
        QString output;
        // gdbus prints the reply as a tuple, such as "(true,)". An error goes to the other
        // channel, so a failed question yields an empty string.
        run("gdbus",
            {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus." + method, name},
            &output);
        return output;
    }

    QTemporaryDir dir;
    QProcessEnvironment environment;
    QProcess bus;
};

// The interfaces of an introspection text, each as one line without blanks
// between elements, for comparing two writers.
QStringList automation_interfaces(const QString &xml)
{
    QStringList interfaces;
    // The lazy ".*?" ends each match at the nearest closing tag, where a greedy one would swallow
    // several interfaces. The name pattern also takes longer names such as IVyrActiveXEvents and
    // leaves out the standard D-Bus interfaces.
    const QRegularExpression interface("<interface name=\"org\\.vyr\\.IVyrActiveX[^\"]*\">.*?</interface>",
                                       QRegularExpression::DotMatchesEverythingOption);
    for (auto it = interface.globalMatch(xml); it.hasNext();)
        interfaces << it.next().captured(0).replace(QRegularExpression(">\\s+<"), "><");
    return interfaces;
}

} // namespace

TEST_F(AutomationProcessTest, RegisteredTheBusStartsTheServerWhichEndsWithItsLockAndObjects)
{
    ASSERT_EQ(vyr({"-regserver"}), 0);
    QFile file(service_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString service = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(service.contains("Name=org.vyr.Vyr\n"));
    EXPECT_TRUE(service.contains(
        QStringLiteral("Exec=%1 -activex\n").arg(QFileInfo(vyr_test::bin_dir() + "/vyr").canonicalFilePath())))
        << service.toStdString();

    // A call on the name starts the server: its object is the client's.
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start("/usr/bin/python3", {vyr_test::source_dir() + "/tests/app/automation_client.py"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.canReadLine(); }, vyr_test::patience_ms))
        << client.readAllStandardError().toStdString();
    const QString object = QString::fromUtf8(client.readLine()).trimmed();
    ASSERT_TRUE(object.startsWith("/org/vyr/Vyr/VyrActiveX/"));
    const QString owner = ask_bus("GetConnectionUnixProcessID", "org.vyr.Vyr");
    // An answer "(uint32 1234,)" is cut after the blank to "1234,)" and before the comma to
    // "1234".
    const QString pid = owner.section(' ', 1).section(',', 0, 0);
    // The server is a child of the bus daemon, not of this test, so its /proc entry tells whether
    // it lives.
    ASSERT_TRUE(QFile::exists("/proc/" + pid)) << owner.toStdString();

    // The lock goes, the object stays: the server runs on.
    client.write("{\"method\": \"unlockServer\", \"args\": []}\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.canReadLine(); }, vyr_test::patience_ms));
    EXPECT_EQ(client.readLine().trimmed(), "{\"ok\": []}");
    // An end that must not happen cannot be waited for; the pause gives a wrong one time to show.
    QTest::qWait(500);
    EXPECT_TRUE(QFile::exists("/proc/" + pid));
    // With the lock already gone, this object is the last thing that keeps the server running.
    client.write("{\"method\": \"Release\", \"args\": []}\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.canReadLine(); }, vyr_test::patience_ms));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists("/proc/" + pid); }, vyr_test::patience_ms));
    client.closeWriteChannel();
    client.waitForFinished(vyr_test::patience_ms);

    ASSERT_EQ(vyr({"-unregserver"}), 0);
    EXPECT_FALSE(QFile::exists(service_file()));
}

TEST_F(AutomationProcessTest, TheDumpedInterfacesAreThoseTheBusIntrospects)
{
    ASSERT_EQ(vyr({"-dumpidl", path("vyr.xml")}), 0);
    QFile file(path("vyr.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList dumped = automation_interfaces(QString::fromUtf8(file.readAll()));
    // Fixing the count keeps the comparison below from passing with two empty lists.
    ASSERT_EQ(dumped.size(), 2);

    // A running program on the bus, with an object of a client.
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(vyr_test::bin_dir() + "/vyr", {"-nosplash", "-noreopen"});
    ASSERT_TRUE(program.waitForStarted(vyr_test::patience_ms));
    // A started process need not own its name yet. This test registers no service, so the client
    // has to wait until the name is taken.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ask_bus("NameHasOwner", "org.vyr.Vyr") == "(true,)"; }, vyr_test::patience_ms));
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start("/usr/bin/python3", {vyr_test::source_dir() + "/tests/app/automation_client.py"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.canReadLine(); }, vyr_test::patience_ms))
        << client.readAllStandardError().toStdString();
    const QString object = QString::fromUtf8(client.readLine()).trimmed();
    QString introspected;
    ASSERT_EQ(run("gdbus", {"introspect", "--session", "--xml", "--dest", "org.vyr.Vyr", "--object-path", object},
                  &introspected),
              0);
    EXPECT_EQ(automation_interfaces(introspected), dumped);

    // Not started by the bus: the client's going leaves the program running; a termination signal ends it.
    client.kill();
    client.waitForFinished(vyr_test::patience_ms);
    // False is the wanted result: the program was still running after half a second.
    EXPECT_FALSE(program.waitForFinished(500));
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(vyr_test::patience_ms));
    // A process killed by an unhandled signal would give CrashExit, so this shows that the program
    // caught SIGTERM and left by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

TEST_F(AutomationProcessTest, RegistrationFailsWhereTheServiceFolderCannotBeMade)
{
    // A file where the bus's service folder would go.
    QFile blocker(path("data/dbus-1"));
    // Opening for writing creates an empty file named dbus-1, below which no services folder can
    // be made.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NE(vyr({"-regserver"}), 0);
    EXPECT_FALSE(QFile::exists(service_file()));
}
