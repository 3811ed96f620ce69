// Automation over D-Bus: the main window published on a private session bus
// with a CAN interface on the vrbus daemon that decodes motohawk.dbc frames
// of a bus node (checked against python3-canmatrix) and runs a script with
// an action; clients are python3-dbus (tests/app/automation_client.py, which
// holds an automation object while it runs), gdbus and dbus-send.
#include "app/vyr_active_x.h"
#include "app/vyr_main.h"
#include "app/vyr_sys_if.h"
#include "core/vyr_question.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond.h"
#include "interfaces/can/vyr_can_if.h"
#include "message_window_rows.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/can_test_support.h" // runs the vrbus daemon around the program

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace can_test;

// SetUp skips the test when this file is missing.
const QString motohawk_dbc = vyr_test::configured_testdata_dir() + "/dbc/cantools/tests/files/dbc/motohawk.dbc";
// The identifier the frames are sent with; it has to be the one the database gives ExampleMessage,
// or nothing is decoded.
constexpr uint32_t example_message = 496;
// Signals are looked up by database, message and signal name; the canmatrix results use the same
// name without the leading database part.
const char *const temperature = "motohawk.ExampleMessage.Temperature";

// A session bus of the test program's own, never the machine's.
class PrivateBus : public ::testing::Environment
{
public:
    // Runs before the first test, so the address is in place before Qt opens its session bus
    // connection, which it then keeps for the process. Client processes inherit the variable as
    // well.
    void SetUp() override
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        if (!m_daemon.waitForStarted(vyr_test::patience_ms) || !m_daemon.waitForReadyRead(vyr_test::patience_ms))
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.readLine().trimmed());
    }
    void TearDown() override
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(vyr_test::patience_ms);
    }

private:
    QProcess m_daemon;
};
// Registered while the program's statics are initialised, hence before the tests run; googletest
// takes ownership and deletes the object.
const auto *const private_bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// The output of a command-line client, run while the event loop serves the bus.
QString run_client(const QString &program, const QStringList &arguments, int *exit_code = nullptr)
{
    QProcess process;
    // gdbus writes refusals to the error channel; merging lets the tests find error names in the
    // returned text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The server answers on this very thread. A blocking waitForFinished would keep it from
    // serving the call, and both sides would wait until the timeout.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, vyr_test::patience_ms))
        process.kill();
    if (exit_code)
        *exit_code = process.exitCode();
    return QString::fromUtf8(process.readAll()).trimmed();
}

// The python3-dbus client and its automation object.
class Client
{
public:
    Client()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {vyr_test::source_dir() + "/tests/app/automation_client.py"});
        // The client's first line is the path of its object, which the server has to create on
        // this thread meanwhile. Without a line in time the path stays empty, which tests check
        // before relying on it.
        if (QTest::qWaitFor([this] { return m_process.canReadLine(); }, vyr_test::patience_ms))
            m_path = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~Client() { kill(); }

    const QString &path() const { return m_path; }
    // Writes one request per line and does not wait. Compact JSON contains no line breaks, so
    // send("stop") becomes the single line {"args":[],"method":"stop"}.
    void send(const QString &method, const QJsonArray &args = {})
    {
        const QJsonObject request{{"method", method}, {"args", args}};
        m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    }
    // Only looks: the line stays in the buffer for answer() to read.
    bool answered() const { return m_process.canReadLine(); }
    // Answers carry no mark of their request and are matched by order alone, so the answer to each
    // send has to be read before the next call. On a timeout the result is an error object, which
    // makes a comparison with an expected answer fail instead of hanging the test.
    QJsonObject answer()
    {
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, vyr_test::patience_ms))
            return {{"error", "no answer"}};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    QJsonObject call(const QString &method, const QJsonArray &args = {})
    {
        send(method, args);
        return answer();
    }
    void kill()
    {
        // Tests may kill the client themselves, and the destructor does it again; the second call
        // ends here.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The process gets no chance to call Release, so the server can learn of its going only
        // from the bus.
        m_process.kill();
        m_process.waitForFinished(vyr_test::patience_ms);
    }

private:
    QProcess m_process;
    QString m_path;
};

// JSON has just one kind of number. The wrapper tells the client to pass a D-Bus integer, which
// matters to setSignalValue because it keeps the type.
QJsonObject int_arg(int value)
{
    return {{"int", value}};
}

// Numeric results arrive tagged with their type, as {"double": 0.0} or {"int64": 7}; both become a
// double here. A value with neither tag gives 0.
double number(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return object.contains("double") ? object["double"].toDouble() : object["int64"].toDouble();
}

// Window and server live in the test's own process and thread while the clients are separate
// processes, so waits for a client have to keep the event loop running. SetUp installs the shared
// lists and the question function, then builds the window and last the server that publishes it;
// TearDown goes the other way round.
class AutomationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(motohawk_dbc))
            GTEST_SKIP() << "no test data at " << vyr_test::configured_testdata_dir().toStdString();
        // The lists are reached through process-wide pointers, so they are set before the window
        // exists.
        VyrTriggerList::set_instance(&triggers);
        add_running_trigger(&triggers);
        VyrTriggerCondList::set_instance(&conditions);
        set_vyr_question_function(
            [this](QWidget *, const QString &, const QString &text, const QStringList &buttons, VyrQuestionIcon) {
                // Records the text instead of opening a dialog, which would block the test. The
                // tests read boxes to tell a question from a line in the message window.
                boxes << text;
                // Answers with the last button: of two buttons, index 1.
                return int(buttons.size()) - 1;
            });
        // The counter makes the printed line tell how often the action ran. The timer is there to
        // give callAction a name that exists but is no action.
        write_file("auto.vys",
                   "variables { timer tick; int runs; }\n"
                   "on action \"beep\" { runs++; printf(\"beep action ran %d\\n\", runs); }\n"
                   "on timer tick { }\n");
        config_file = write_configuration("auto.vyr", "auto.vys");
        window = std::make_unique<VyrMain>();
        // The unique_ptr owns the window. If closing deleted it as well, it would be freed twice,
        // and one test goes on using it after close().
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // False means not started by the bus: no server lock is held, and the end callback has
        // nothing to do.
        server = std::make_unique<VyrAutomationServer>(false, [] {});
        ASSERT_TRUE(server->publish());
    }
    void TearDown() override
    {
        // The server goes before the window it publishes, and the list pointers are cleared only
        // after both. TearDown also runs when SetUp skipped; resetting the empty pointers then
        // does nothing.
        server.reset();
        window.reset();
        set_vyr_question_function(nullptr);
        VyrTriggerCondList::set_instance(nullptr);
        VyrTriggerList::set_instance(nullptr);
    }

    QString write_file(const QString &name, const QByteArray &text)
    {
        // The file is closed, and so flushed, when the function returns; the text is on disk
        // before anyone opens the path.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    QString write_configuration(const QString &name, const QString &script)
    {
        // The three values are filled in by a single arg call, so a percent sign in a path is not
        // taken for another placeholder.
        return write_file(name,
                          QStringLiteral("[defaults]\n"
                                         "workspaces=( ( {name}\"W\" {name_utf8}\"W\" {id}0 ) )\n"
                                         "active_workspace=0\n"
                                         "[CAN]\nactive=true\nindex=1\nname=\"CAN 1\"\nbitrate=500000\n"
                                         "channel=\"%1\"\nscript_file=\"%2\"\n"
                                         "candb_file_count=1\ncandb_file_0=\"%3\"\n")
                              .arg(QLatin1String(virtual_channel), dir.filePath(script), motohawk_dbc)
                              .toUtf8());
    }
    QStringList rows_containing(const QString &part) { return message_window_rows(*window).filter(part); }
    // Null before a configuration is loaded and when the first interface is not a CAN one. Looked
    // up afresh each time, since a load replaces the interfaces.
    VyrCanIf *can() const { return dynamic_cast<VyrCanIf *>(get_first_signal_if()); }

    QTemporaryDir dir;
    QString config_file;
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    QStringList boxes;
    std::unique_ptr<VyrMain> window;
    std::unique_ptr<VyrAutomationServer> server;
};

} // namespace

TEST_F(AutomationTest, AClientLoadsStartsReadsSetsActsAndStops)
{
    // Each entry is a message name and the data bytes in hex: canmatrix decodes the whole text,
    // and the part after the colon is sent as a frame below.
    const QStringList payloads = {"ExampleMessage:8001000000000000", "ExampleMessage:80f0000000000000"};
    const auto decoded = canmatrix_decode(motohawk_dbc, payloads);
    if (decoded.size() != size_t(payloads.size()))
        GTEST_SKIP() << "python3-canmatrix did not run";

    Client client;
    ASSERT_TRUE(client.path().startsWith("/org/vyr/Vyr/VyrActiveX/")) << client.path().toStdString();
    EXPECT_TRUE(window->under_remote_control());
    EXPECT_EQ(client.call("loadConfiguration", {config_file}), (QJsonObject{{"ok", QJsonArray()}}));
    ASSERT_NE(can(), nullptr);
    const QString interface = QString::fromStdString(can()->name());

    // gdbus answers the in/out name as its output.
    const QString configuration = run_client("gdbus",
                                             {"call", "--session", "--dest", "org.vyr.Vyr", "--object-path",
                                              client.path(), "--method", "org.vyr.IVyrActiveX.getConfiguration", "x"});
    // gdbus prints even a single result as a tuple, hence the comma before the closing bracket.
    EXPECT_EQ(configuration, QStringLiteral("('%1',)").arg(config_file));
    EXPECT_EQ(rows_containing("ActiveX::getConfiguration () -> " + config_file).size(), 1);

    // Before any frame every signal answers "NoValue".
    QJsonObject list = client.call("getSignalAndValueList", {interface, QJsonArray(), QJsonArray()});
    const QJsonArray names = list["ok"].toArray().at(0).toArray();
    const QJsonArray values = list["ok"].toArray().at(1).toArray();
    ASSERT_EQ(names.size(), can()->signal_list()->count());
    EXPECT_TRUE(names.contains(QString(temperature)));
    for (const QJsonValue &value : values)
        EXPECT_EQ(value.toString(), "NoValue");
    // The client passes 1.0 for both in/out arguments and gets 0.0 back, so the server has
    // overwritten them rather than returned them untouched.
    EXPECT_EQ(client.call("getCurrentSignalValue", {interface, temperature, 1.0, 1.0})["ok"].toArray(),
              (QJsonArray{QJsonObject{{"double", 0.0}}, QJsonObject{{"double", 0.0}}}));

    // The interface decodes the signals that someone follows, as a window does.
    SignalRecord *signal = can()->signal_list()->find(temperature);
    ValueRecorder recorder;
    // The recorder is a local of this test, so it has to leave the signal's listeners before it is
    // destroyed; clear_signal_listeners at the end sees to that.
    ASSERT_EQ(can()->add_signal_listener(&recorder, signal), 0);

    // dbus-send starts the measurement.
    EXPECT_EQ(
        run_client("dbus-send",
                   {"--session", "--print-reply", "--dest=org.vyr.Vyr", client.path(), "org.vyr.IVyrActiveX.start"})
            .count("method return"),
        1);
    ASSERT_TRUE(window->measurement_running()) << message_window_rows(*window).join('\n').toStdString();
    EXPECT_EQ(rows_containing("ActiveX::startMeasurement ()").size(), 1);

    BusNode node;
    for (const QString &payload : payloads) {
        // "ExampleMessage:8001000000000000" leaves "8001000000000000" after the colon, which makes
        // eight bytes.
        const QByteArray data = QByteArray::fromHex(payload.section(':', 1).toLatin1());
        node.send(example_message, 0, std::vector<uint8_t>(data.begin(), data.end()));
    }
    const double last_temperature = decoded.back().at("ExampleMessage.Temperature");
    QJsonArray current;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Frames arrive independently of the calls, so the value is asked for again until it
            // is that of the second payload.
            current = client.call("getCurrentSignalValue", {interface, temperature, 0.0, 0.0})["ok"].toArray();
            return number(current.at(0)) == last_temperature;
        },
        vyr_test::patience_ms))
        << QJsonDocument(current).toJson().toStdString();
    // The history is one deep: the newest value once, then nothing and no error.
    QJsonArray latest =
        client.call("getLatestValues", {interface, temperature, QJsonArray(), QJsonArray()})["ok"].toArray();
    ASSERT_EQ(latest.at(0).toArray().size(), 1);
    EXPECT_EQ(number(latest.at(0).toArray().at(0)), last_temperature);
    // Here the second result comes as int64, while getCurrentSignalValue gives a double; number()
    // makes the two comparable in the next check.
    EXPECT_TRUE(latest.at(1).toArray().at(0).toObject().contains("int64"));
    EXPECT_EQ(number(latest.at(1).toArray().at(0)), number(current.at(1)));
    latest = client.call("getLatestValues", {interface, temperature, QJsonArray(), QJsonArray()})["ok"].toArray();
    EXPECT_EQ(latest, (QJsonArray{QJsonArray(), QJsonArray()}));

    // Setting hands the value to the signal's listeners: an integer as an
    // integer, a numeric text as a double, any other text not at all.
    const size_t decoded_count = recorder.taken().size();
    EXPECT_EQ(client.call("setSignalValue", {interface, temperature, int_arg(5)}), (QJsonObject{{"ok", QJsonArray()}}));
    EXPECT_EQ(client.call("setSignalValue", {interface, temperature, "12"}), (QJsonObject{{"ok", QJsonArray()}}));
    EXPECT_EQ(client.call("setSignalValue", {interface, temperature, "abc"}),
              (QJsonObject{{"error", "org.vyr.Vyr.Error5"}, {"text", "Value is not a Number"}}));
    std::vector<SignalValue> set = recorder.taken();
    set.erase(set.begin(), set.begin() + long(decoded_count));
    // Two entries for three calls: the refused "abc" reached no listener.
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].type, uint32_t(SignalValue::Int));
    EXPECT_EQ(set[0].int_value, 5);
    EXPECT_EQ(set[1].type, uint32_t(SignalValue::Double));
    EXPECT_EQ(set[1].double_value, 12.0);

    // Errors by name and text, as gdbus shows them too.
    const struct
    {
        const char *method;
        QJsonArray args;
        const char *error;
        const char *text;
    } failures[] = {
        {"getCurrentSignalValue",
         {"no such interface", temperature, 0.0, 0.0},
         "org.vyr.Vyr.Error1",
         "Interface not Found"},
        {"getLatestValues",
         {interface, "no.such.signal", QJsonArray(), QJsonArray()},
         "org.vyr.Vyr.Error2",
         "Signal not Found"},
        {"setSignalValue", {interface, "no.such.signal", 1.5}, "org.vyr.Vyr.Error2", "Signal not Found"},
        {"callAction", {"no such interface", "beep"}, "org.vyr.Vyr.Error1", "Interface not Found"},
        // "tick" names a timer, not an action.
        {"callAction", {interface, "tick"}, "org.vyr.Vyr.Error6", "Action not Found"},
    };
    // Each row has one wrong argument and is otherwise valid, so the expected error has a single
    // cause. The trace names the method of a failing row.
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.method);
        EXPECT_EQ(client.call(failure.method, failure.args),
                  (QJsonObject{{"error", failure.error}, {"text", failure.text}}));
    }
    int exit_code = 0;
    const QString shown = run_client("gdbus",
                                     {"call", "--session", "--dest", "org.vyr.Vyr", "--object-path", client.path(),
                                      "--method", "org.vyr.IVyrActiveX.callAction", interface, "tick"},
                                     &exit_code);
    EXPECT_NE(exit_code, 0);
    EXPECT_TRUE(shown.contains("org.vyr.Vyr.Error6")) << shown.toStdString();

    EXPECT_EQ(client.call("callAction", {interface, "beep"}), (QJsonObject{{"ok", QJsonArray()}}));
    // The call may be answered before the script has run the action, so the printed line is waited
    // for.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return rows_containing("beep action ran 1").size() == 1; }, vyr_test::patience_ms));

    EXPECT_EQ(client.call("stop"), (QJsonObject{{"ok", QJsonArray()}}));
    // Checked without waiting: the measurement has to be over by the time stop is answered.
    EXPECT_FALSE(window->measurement_running());
    // Takes the recorder off the signal while it still exists.
    can()->clear_signal_listeners();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(AutomationTest, UnderRemoteControlFailuresAreLinesAndTheCloseWaitsForTheClientToGo)
{
    // A script that does not compile: the start fails.
    write_file("broken.vys", "on start { this is no statement }\n");
    const QString broken = write_configuration("broken.vyr", "broken.vys");
    // Shown so that the visibility check after the refused close means something.
    window->show();
    auto client = std::make_unique<Client>();
    ASSERT_FALSE(client->path().isEmpty());
    client->call("loadConfiguration", {broken});
    client->call("start");
    EXPECT_FALSE(window->measurement_running());
    // Under remote control nobody may be there to press a button, so the failure has to appear as
    // a line and leave boxes empty.
    EXPECT_EQ(rows_containing("Start failed !").size(), 1);
    client->call("loadConfiguration", {dir.filePath("missing.vyr")});
    EXPECT_EQ(rows_containing(QStringLiteral("Unable to open file '%1' for reading !").arg(dir.filePath("missing.vyr")))
                  .size(),
              1);
    window->compile();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // The client's object still exists, so the close is refused and the window stays visible.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(rows_containing("Application is under remote control - close not possible").size(), 1);

    // The client goes: so does its object, and the close goes through.
    client->kill();
    // The object disappears only when the server has handled the bus's notice that the client
    // left, which takes the event loop.
    EXPECT_TRUE(
        QTest::qWaitFor([] { return VyrSysIf::instance()->automation_object_count() == 0; }, vyr_test::patience_ms));
    EXPECT_TRUE(window->close());
    // Without remote control a failing start asks again.
    window->start();
    // The same failing start that gave a line above now gives a box; boxes was empty until here,
    // so exactly one is expected.
    EXPECT_EQ(boxes.filter("Start failed !").size(), 1);
}

TEST_F(AutomationTest, ALoadDuringAMeasurementStopsItFirstAndACallWaitsForTheInterfaceList)
{
    Client client;
    client.call("loadConfiguration", {config_file});
    client.call("start");
    ASSERT_TRUE(window->measurement_running());
    // Valid only until the next load, which replaces the interface; the checks after it call can()
    // again.
    VyrCanIf *running = can();
    EXPECT_TRUE(running->thread_running());
    // The interfaces are replaced only after their threads ended.
    client.call("loadConfiguration", {config_file});
    EXPECT_FALSE(window->measurement_running());
    ASSERT_NE(can(), nullptr);
    EXPECT_FALSE(can()->thread_running());

    // A start that arrives while the interface list is open is answered once it closed.
    bool running_while_open = true;
    // Both flags start as true, the unwanted value, so the test also fails if the timer below
    // never ran.
    bool answered_while_open = true;
    // Fires inside the event loop of the dialog that show_module_list opens, so the request
    // arrives while the list is open.
    QTimer::singleShot(100, [&] { client.send("start"); });
    // Looks 1.4 seconds after the request went out, long enough for a wrong early answer to
    // arrive. Both states have to be read before the dialog closes, and closing it lets
    // show_module_list return.
    QTimer::singleShot(1500, [&] {
        running_while_open = window->measurement_running();
        answered_while_open = client.answered();
        if (QWidget *dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    window->show_module_list();
    EXPECT_FALSE(running_while_open);
    EXPECT_FALSE(answered_while_open);
    // Only now, with the list closed, may the held-back start be answered, and the measurement
    // runs.
    EXPECT_EQ(client.answer(), (QJsonObject{{"ok", QJsonArray()}}));
    EXPECT_TRUE(window->measurement_running());
    client.call("stop");
}

TEST_F(AutomationTest, TheFactoryMakesOnlyItsClassAndTheIntrospectionCarriesTheIdentifiers)
{
    int exit_code = 0;
    const QString refused = run_client("gdbus",
                                       {"call", "--session", "--dest", "org.vyr.Vyr", "--object-path", "/org/vyr/Vyr",
                                        "--method", "org.vyr.VyrFactory.CreateObject", "Other"},
                                       &exit_code);
    EXPECT_NE(exit_code, 0);
    EXPECT_TRUE(refused.contains("org.vyr.Vyr.NoSuchClass")) << refused.toStdString();
    // A refused class must not leave an object behind that would count as a client's.
    EXPECT_EQ(server->object_count(), 0);

    Client client;
    const QString xml = run_client(
        "gdbus", {"introspect", "--session", "--xml", "--dest", "org.vyr.Vyr", "--object-path", client.path()});
    EXPECT_TRUE(xml.contains("{10036F4F-D948-4d26-9AC8-ABD2E2345546}"));
    EXPECT_TRUE(xml.contains("{BFA394FE-C560-419b-ADC8-6E60C53F38D6}"));
    EXPECT_TRUE(xml.contains("<interface name=\"org.vyr.IVyrActiveXEvents\">"));
    // Counts the annotations over the whole text; a member added or removed together with its
    // identifier changes this number.
    EXPECT_EQ(xml.count("org.vyr.DispId"), 11);
    // Without a server lock the release is not possible and nothing ends.
    EXPECT_EQ(client.call("unlockServer"), (QJsonObject{{"ok", QJsonArray()}}));
    // The call itself succeeds although there is no lock to give up; only this line reports it.
    EXPECT_EQ(rows_containing("ActiveX::unlockServer () -  NOT possible in current mode!!!").size(), 1);
    EXPECT_EQ(client.call("Release"), (QJsonObject{{"ok", QJsonArray()}}));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return VyrSysIf::instance()->automation_object_count() == 0; }, vyr_test::patience_ms));
    EXPECT_EQ(server->object_count(), 0);
}

// Started by the bus, the server ends only when its lock and its objects
// are both gone, whichever goes first.
TEST_F(AutomationTest, AServerRunsOnWhileItsLockIsHeldAndEndsWithIt)
{
    int ends = 0;
    // The server of SetUp owns the bus name, so it has to go before a second one can publish.
    server.reset();
    // True makes it a server started by the bus, which holds a lock from the beginning; the
    // callback counts how often it asks the program to end.
    server = std::make_unique<VyrAutomationServer>(true, [&ends] { ++ends; });
    ASSERT_TRUE(server->publish());
    Client client;
    ASSERT_FALSE(client.path().isEmpty());
    EXPECT_EQ(client.call("Release"), (QJsonObject{{"ok", QJsonArray()}}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return server->object_count() == 0; }, vyr_test::patience_ms));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return VyrSysIf::instance()->automation_object_count() == 0; }, vyr_test::patience_ms));
    QTest::qWait(50); // the queued end, if one was wrongly set off
    EXPECT_EQ(ends, 0) << "the lock is still held";
    // With the object already released, the lock is the last holder, so giving it up has to set
    // off the end exactly once. The end is queued, hence the wait.
    VyrSysIf::instance()->unlockServer();
    EXPECT_TRUE(QTest::qWaitFor([&ends] { return ends == 1; }, vyr_test::patience_ms));
}

// A program started for clients while another one holds the name cannot be
// reached: its publish fails, and so it ends (vyr_startup.cpp).
TEST_F(AutomationTest, AServerDoesNotPublishWhileAnotherHoldsTheName)
{
    server.reset();
    // A connection under a name of its own is a separate participant on the bus, although it lives
    // in the same process, and so can hold the service name against the server.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    ASSERT_TRUE(other.isConnected());
    ASSERT_TRUE(other.registerService(QLatin1String(vyr_automation::service_name)));
    {
        // The block destroys the second server before the name is given back.
        VyrAutomationServer second(false, [] {});
        EXPECT_FALSE(second.publish());
    }
    other.unregisterService(QLatin1String(vyr_automation::service_name));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

// A client that released one of its objects and then goes takes its other
// object with it.
TEST_F(AutomationTest, AClientThatGoesTakesTheObjectsItStillHolds)
{
    {
        // A connection of its own stands in for the client. The handle lives only in this block,
        // because the connection stays open as long as a handle refers to it.
        QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
        // Asked without blocking: the server answers on this thread.
        const auto call = [&client](const QString &path, const QString &interface, const QString &method,
                                    const QVariantList &arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(vyr_automation::service_name), path,
                                                                  interface, method);
            message.setArguments(arguments);
            // A blocking call would stop the thread on which the server has to answer it.
            QDBusPendingCall pending = client.asyncCall(message);
            EXPECT_TRUE(QTest::qWaitFor([&pending] { return pending.isFinished(); }, vyr_test::patience_ms))
                << method.toStdString();
            return pending.reply();
        };
        QStringList paths;
        for (int n = 0; n < 2; ++n) {
            const QDBusMessage reply = call(QLatin1String(vyr_automation::factory_path), "org.vyr.VyrFactory",
                                            "CreateObject", {QLatin1String(vyr_automation::class_key)});
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            // CreateObject returns a D-Bus object path, which has to be unpacked from the reply
            // before it can serve as a plain string.
            paths << qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
        }
        ASSERT_EQ(server->object_count(), 2);
        // Releasing the first object must not make the server stop watching this client, or the
        // second would stay behind once the client has gone.
        call(paths[0], "org.vyr.IVyrActiveX", "Release", {});
        ASSERT_TRUE(QTest::qWaitFor([this] { return server->object_count() == 1; }, vyr_test::patience_ms));
    }
    // The last reference gone, the connection closes.
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    // No Release was sent for the second object, so only the closed connection can have removed
    // it.
    EXPECT_TRUE(QTest::qWaitFor([this] { return server->object_count() == 0; }, vyr_test::patience_ms));
}
