// The serial target interface against a target process
// (tests/interfaces/serial_target.py) on a pseudo-terminal: the seven natives
// in both byte orders, over RS 232 and a K-line with echo, the target's
// console text, the console fetch on every fourth transaction, a target that
// does not answer, answers the wrong letter or stops in the middle of an
// answer, the end of the session, a port that does not open or warns, a
// stored script, and a procedure signal set as the tune window sets it.
#include "core/signal_record.h"
#include "core/vyr_signal_listener.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "interfaces/serial/serial_settings_dialog.h"
#include "interfaces/serial/vyr_controller.h"
#include "serial_test_support.h"
#include "settings/qtb_config.h"
#include "test_support.h"
#include "tests/common/eventually.h"
#include "vyr_test_shell.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using serial_test::script_int;

class SerialTarget : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (target)
            target->stop();
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(vyr_test::patience_ms);
        }
    }

    // Starts the target process; the port name it offers, empty on failure.
    QString start_peer(const QStringList &options)
    {
        const QString script = vyr_test::source_dir() + "/tests/interfaces/serial_target.py";
        peer.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{script, QStringLiteral("--log"), dir.filePath(QStringLiteral("target.log"))} + options);
        if (!peer.waitForReadyRead(vyr_test::patience_ms))
            return QString();
        return QString::fromLocal8Bit(peer.readLine()).trimmed();
    }

    VyrController *make(const QString &port, bool kline, const char *byte_order,
                        const SerialTargetPort::Waits &waits = {}, int bitrate = 115200)
    {
        QtbConfigGroup group;
        group.write_string("port", port);
        group.write_int("bitrate", bitrate);
        group.write_bool("use_kline", kline);
        group.write_string("byteorder", QString::fromLatin1(byte_order));
        std::unique_ptr<VyrSignalIf> made = create_signal_if("Serial", &group, nullptr, &shell.notification);
        target.reset(VyrController::of(made.get()));
        EXPECT_NE(target, nullptr);
        made.release();
        target->set_port_waits(waits);
        return target.get();
    }

    // The target process with the options, and the interface on its port
    // running the script. Its time-outs are liveness bounds: an answer late
    // on a busy machine is still taken.
    VyrController *started(const std::string &script, const QStringList &options = {}, bool kline = false,
                           const char *byte_order = "Intel",
                           const SerialTargetPort::Waits &waits = {2000, 2000, 10, 20})
    {
        const QString port = start_peer(options + (kline ? QStringList{"--kline"} : QStringList{}));
        EXPECT_FALSE(port.isEmpty()) << peer.readAllStandardError().toStdString();
        VyrController *t = make(port, kline, byte_order, waits);
        EXPECT_EQ(serial_test::compile(t, dir, script), 0);
        EXPECT_EQ(serial_test::start(t), 0);
        return t;
    }

    bool wait_for(const char *variable, int value)
    {
        return QTest::qWaitFor([&] { return script_int(target.get(), variable) == value; }, vyr_test::patience_ms);
    }

    // The command letters the target received, in order.
    QString log_letters()
    {
        QFile file(dir.filePath(QStringLiteral("target.log")));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QString letters;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.size() == 1)
                letters += QLatin1Char(line[0]);
        return letters;
    }

    std::string lines_text() const
    {
        std::string text;
        for (const auto &line : shell.lines)
            text += line.text + "|\n";
        return text;
    }

    vyr_test::VyrTestShell shell;
    QTemporaryDir dir;
    QProcess peer;
    std::unique_ptr<VyrController> target;
};

const char natives_script[] = "variables { int b; int w; int l; int wb; int ww; int wl; int hb; int rw; int rl;\n"
                              "  int z; int c; int done; }\n"
                              "on start {\n"
                              "  b = target_read_byte(0x100); w = target_read_word(0x100);\n"
                              "  l = target_read_long(0x100);\n"
                              "  wb = target_write_byte(0x200, 0x1AB); ww = target_write_word(0x210, 0x1234);\n"
                              "  wl = target_write_long(0x220, 0x12345678);\n"
                              "  hb = target_read_byte(0x210); rw = target_read_word(0x210);\n"
                              "  rl = target_read_long(0x220) + (target_read_byte(0x200) << 24);\n"
                              "  z = target_read_word(0xDA);\n"
                              "  c = target_call(0x4000); done = 1; }\n";

TEST_F(SerialTarget, TheNativesReadWriteAndCallInBothByteOrders)
{
    // Image bytes 0x100.. are 03 0a 11 18, bytes 0xDA.. f9 00.
    struct Case
    {
        const char *byte_order;
        bool kline;
        int word, word_high_first_byte;
        uint32_t long_value;
        int word_with_zero;
    } cases[] = {
        {"Intel", false, 0x0A03, 0x34, 0x18110A03u, 0x00F9},
        {"Motorola", true, 0x030A, 0x12, 0x030A1118u, 0xF900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.byte_order);
        started(natives_script, {}, c.kline, c.byte_order);
        ASSERT_TRUE(wait_for("done", 1)) << peer.readAllStandardError().toStdString();
        EXPECT_EQ(script_int(target.get(), "b"), 0x03);
        EXPECT_EQ(script_int(target.get(), "w"), c.word);
        EXPECT_EQ(uint32_t(script_int(target.get(), "l")), c.long_value);
        EXPECT_EQ(script_int(target.get(), "wb"), 0);
        EXPECT_EQ(script_int(target.get(), "ww"), 0);
        EXPECT_EQ(script_int(target.get(), "wl"), 0);
        EXPECT_EQ(script_int(target.get(), "hb"), c.word_high_first_byte);
        EXPECT_EQ(script_int(target.get(), "rw"), 0x1234);
        // 0x12345678 + (0xAB << 24) in 32 bits.
        EXPECT_EQ(uint32_t(script_int(target.get(), "rl")), 0x12345678u + (0xABu << 24));
        EXPECT_EQ(script_int(target.get(), "z"), c.word_with_zero);
        EXPECT_EQ(script_int(target.get(), "c"), 0);
        EXPECT_EQ(target->stop(), 0);
        EXPECT_TRUE(log_letters().endsWith(QLatin1String("NHE"))) << log_letters().toStdString();
        peer.kill();
        peer.waitForFinished(vyr_test::patience_ms);
        QFile::remove(dir.filePath(QStringLiteral("target.log")));
    }
}

TEST_F(SerialTarget, ConsoleTextComesInPairsAndByFetchAndEveryFourthTransactionFetches)
{
    const std::string long_line(85, 'x');
    // A zero byte, in a pair and in a fetch, is console text the line leaves
    // out, as is any other control character (here 0x1F, the last of them).
    started(
        "variables { int i; int done; }\n"
        "on start { for (i = 0; i < 8; i++) target_read_byte(i); done = 1; }\n",
        {QStringLiteral("--console"), QString::fromStdString("Hel\\0\x1Flo target\\n" + long_line + "\\nend\\0\\n")});
    ASSERT_TRUE(wait_for("done", 1));
    ASSERT_TRUE(shell.wait_until([&] { return shell.has_line("Serial 1: end"); })) << lines_text();
    // Start and the eight reads count: the fourth and the eighth fetch first.
    EXPECT_EQ(log_letters(), QStringLiteral("SNINIBNINININIBNINI")) << log_letters().toStdString();
    // Lines end at a line end or at 80 characters.
    EXPECT_TRUE(shell.has_line("Serial 1: Hello target"));
    EXPECT_TRUE(shell.has_line("Serial 1: " + std::string(80, 'x')));
    EXPECT_TRUE(shell.has_line("Serial 1: xxxxx"));
}

TEST_F(SerialTarget, ASilentTargetGivesMinusOneAndAWrongLetterMinusTwo)
{
    const char script[] = "variables { int w = 9; int r = 9; int done; }\n"
                          "on start { w = target_write_byte(0x10, 1); r = target_read_byte(0x10); done = 1; }\n";
    // The port's own time-outs: the target stays silent.
    started(script, {QStringLiteral("--silent")}, false, "Intel", SerialTargetPort::Waits{});
    ASSERT_TRUE(wait_for("done", 1));
    EXPECT_EQ(script_int(target.get(), "w"), -1);
    EXPECT_EQ(script_int(target.get(), "r"), 0);

    // A zero byte is a wrong letter like any other, not a silent target.
    for (const char *wrong : {"X", "\\0"}) {
        target->stop();
        peer.kill();
        peer.waitForFinished(vyr_test::patience_ms);
        started(script, {QStringLiteral("--wrong"), QString::fromLatin1(wrong)});
        ASSERT_TRUE(wait_for("done", 1)) << wrong;
        EXPECT_EQ(script_int(target.get(), "w"), -2) << wrong;
        EXPECT_EQ(script_int(target.get(), "r"), 0) << wrong;
    }
}

// A wrong answer to any command of a transaction ends it there: the target
// gets no further byte of it, and the next transaction starts afresh.
TEST_F(SerialTarget, AWrongAnswerEndsItsTransaction)
{
    const struct
    {
        const char *wrong_for;
        int written, read, called;
        const char *letters;
    } cases[] = {
        {"SNIJ", -2, 0, -2, "SNNN"},
        {"J", -2, (0x10 * 7 + 3) & 0xFF, 0, "SNJNINH"},
        {"I", 0, 0, 0, "SNJNINH"},
        {"H", 0, 1, -2, "SNJNINH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wrong_for);
        if (target)
            target->stop();
        peer.kill();
        peer.waitForFinished(vyr_test::patience_ms);
        QFile::remove(dir.filePath(QStringLiteral("target.log")));
        started("variables { int w = 9; int r = 9; int h = 9; int done; }\n"
                "on start { w = target_write_byte(0x10, 1); r = target_read_byte(0x10);\n"
                "  h = target_call(0x10); done = 1; }\n",
                {QStringLiteral("--wrong"), QStringLiteral("X"), QStringLiteral("--wrong-for"),
                 QString::fromLatin1(c.wrong_for)});
        ASSERT_TRUE(wait_for("done", 1));
        EXPECT_EQ(script_int(target.get(), "w"), c.written);
        EXPECT_EQ(script_int(target.get(), "r"), c.read);
        EXPECT_EQ(script_int(target.get(), "h"), c.called);
        EXPECT_EQ(log_letters(), QString::fromLatin1(c.letters)) << log_letters().toStdString();
    }
}

// A target that stops answering in the middle of a console pair or of the
// console fetch (on the fourth transaction, before the third read) and comes
// back for the next command: the transaction it left fails, its commands
// end there, the part of a pair it left adds nothing to the console line,
// and the session goes on.
// A wrong letter in answer to the fetch fails the read in the same way, even
// when the count and text follow it.
TEST_F(SerialTarget, ATargetThatStopsInAConsolePairOrTheFetchFailsThatTransactionAlone)
{
    const struct
    {
        QStringList options;
        int third_read;
        const char *letters; // null: the bytes left by the wrong letter upset the fourth read
        const char *console_line;
    } cases[] = {
        // The first answer's two pairs are lost after its first "C".
        {{"--cut", "S:1", "--console", "xxok\\n"}, 0x81, "SNINIBNINI", "Serial 1: ok"},
        {{"--cut", "B:1"}, 0, "SNINIBNI", nullptr},
        {{"--cut", "B:3", "--fetch-only", "--console", "ab\\n"}, 0, "SNINIBNI", nullptr},
        {{"--garble", "B"}, 0, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        if (target)
            target->stop();
        peer.kill();
        peer.waitForFinished(vyr_test::patience_ms);
        QFile::remove(dir.filePath(QStringLiteral("target.log")));
        shell.lines.clear();
        // Each stop costs the read one time-out: shorter ones than the other
        // tests', still liveness bounds for an answer that does come.
        started("variables { int r1 = 9; int r2 = 9; int r3 = 9; int r4 = 9; int done; }\n"
                "on start { r1 = target_read_byte(0x10); r2 = target_read_byte(0x11);\n"
                "  r3 = target_read_byte(0x12); r4 = target_read_byte(0x13); done = 1; }\n",
                c.options, false, "Intel", {1000, 1000, 10, 20});
        ASSERT_TRUE(wait_for("done", 1));
        EXPECT_EQ(script_int(target.get(), "r1"), 0x73);
        EXPECT_EQ(script_int(target.get(), "r2"), 0x7A);
        EXPECT_EQ(script_int(target.get(), "r3"), c.third_read);
        if (c.letters) {
            EXPECT_EQ(script_int(target.get(), "r4"), 0x88);
            EXPECT_EQ(log_letters(), QString::fromLatin1(c.letters)) << log_letters().toStdString();
        }
        if (c.console_line) {
            EXPECT_TRUE(shell.wait_until([&] { return shell.has_line(c.console_line); })) << lines_text();
        }
    }
}

// A target that falls silent within the data of a read answers too late
// for it: the read fails (0), and the bytes that come late are not taken for
// the rest of its data. The test is the target on a pseudo-terminal: it
// answers a long read with its first byte, lets the port's time-out for the
// second pass, and then sends the rest (each byte the letter that ends a
// read, so that wherever a late byte lands the read could end well). On a
// machine slow enough that the rest still comes in time, the read gets the
// whole value instead.
TEST_F(SerialTarget, DataThatComesAfterTheTimeOutEndsTheRead)
{
    serial_test::PtyPair pty;
    ASSERT_TRUE(pty.valid());
    VyrController *t = make(pty.port_name, false, "Intel");
    ASSERT_EQ(serial_test::compile(t, dir, "variables { int l = 9; int done; }\n"
                                           "on start { l = target_read_long(0x10); done = 1; }\n"),
              0);
    const auto answer = [&pty](size_t count, std::vector<uint8_t> reply) {
        if (pty.read(count).size() != count)
            return false;
        return pty.write(reply.data(), reply.size());
    };
    std::thread target_end([&] {
        // Start, address, the read command with its length, and one data byte.
        if (answer(1, {'S', 'O'}) && answer(1, {'N'}) && answer(4, {'O'}) && answer(1, {'I'}) &&
            answer(1, {0x11})) {
            const SerialTargetPort::Waits port_waits;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(port_waits.read_ms_per_byte + port_waits.read_ms_extra + 300));
            const uint8_t rest[] = {'O', 'O', 'O', 'O'};
            pty.write(rest, sizeof rest);
        }
    });
    EXPECT_EQ(serial_test::start(t), 0);
    const bool done = wait_for("done", 1);
    target_end.join();
    ASSERT_TRUE(done);
    const uint32_t value = uint32_t(script_int(t, "l"));
    EXPECT_TRUE(value == 0 || value == 0x4F4F4F11u) << std::hex << value;
    t->stop();
}

// An interface removed while it runs stops first: the target hears the end
// of the session as after a measurement stop. The end counts as a
// transaction: as the fourth it fetches the console first. A session ends
// once: after a measurement stop the port is closed, and a target that stops
// answering within the end is not asked again.
TEST_F(SerialTarget, ARunningInterfaceThatGoesEndsTheSession)
{
    const struct
    {
        const char *reads;
        QStringList options;
        bool stopped_first;
        const char *letters;
    } cases[] = {
        {"", {}, false, "SE"},
        {"target_read_byte(1); target_read_byte(2);", {}, false, "SNINIBE"},
        {"", {}, true, "SE"},
        {"", {"--cut", "E:1"}, false, "SE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString() + c.letters + (c.stopped_first ? " stopped first" : ""));
        peer.kill();
        peer.waitForFinished(vyr_test::patience_ms);
        QFile::remove(dir.filePath(QStringLiteral("target.log")));
        started(std::string("variables { int done; }\non start { ") + c.reads + " done = 1; }\n", c.options, false,
                "Intel", {1000, 1000, 10, 20});
        ASSERT_TRUE(wait_for("done", 1));
        if (c.stopped_first) {
            EXPECT_EQ(target->stop(), 0);
            EXPECT_EQ(target->port(), nullptr);
        }
        target.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return log_letters() == QLatin1String(c.letters); }, vyr_test::patience_ms))
            << log_letters().toStdString();
    }
}

TEST_F(SerialTarget, AProcedureSignalSetLikeTheTuneWindowWritesTheTarget)
{
    started("variables { int written = 9; int read_back; int runs; }\n"
            "output \"Poke\" { int v; v = this; written = target_write_byte(0x300, v);\n"
            "  read_back = target_read_byte(0x300); runs++; }\n");
    SignalRecord *poke = target->signal_list()->find("Poke");
    ASSERT_NE(poke, nullptr);
    // A tune window follows the signal before it sets it.
    struct : VyrSignalListener
    {
        void value_changed(const SignalValue &) override {}
    } tune_line;
    ASSERT_EQ(target->add_signal_listener(&tune_line, poke), 0);
    SignalValue value;
    value.set_double(90.0);
    ASSERT_EQ(target->post_write_request(poke, value), 0);
    ASSERT_TRUE(wait_for("runs", 1));
    EXPECT_EQ(script_int(target.get(), "written"), 0);
    EXPECT_EQ(script_int(target.get(), "read_back"), 90);

    // The next measurement starts with no value of the last one.
    poke->set_double(90.0);
    EXPECT_EQ(target->stop(), 0);
    EXPECT_EQ(target->startup(), 0);
    EXPECT_EQ(poke->state(), SignalRecord::NoValue);
}

TEST_F(SerialTarget, APortThatDoesNotOpenIsLoggedAndTheNativesFail)
{
    const struct
    {
        const char *port;
        int bitrate;
        std::string line;
    } cases[] = {
        {"ttyNOSUCHPORT9", 115200, "Serial error 'Create File '/dev/ttyNOSUCHPORT9' failed: 2 !'."},
        {"", 115200, "Serial error 'No serial port chosen: choose one in the interface's settings'."},
        // A stored rate of 0, which no line can run at, on a terminal that opens.
        {"/dev/ptmx", 0, "Serial error 'The device refused the bit rate of 0 bit/s (Invalid argument)'."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        if (target)
            target->stop();
        shell.lines.clear();
        VyrController *t = make(QString::fromLatin1(c.port), false, "Intel", {}, c.bitrate);
        // A native called before the port opens ("init" runs first) fails too.
        ASSERT_EQ(serial_test::compile(t, dir,
                                       "variables { int i = 9; int r = 9; int b = 9; int done; }\n"
                                       "init { i = target_read_byte(0x10); }\n"
                                       "on start { r = target_call(0x10); b = target_read_byte(0x10); done = 1; }\n"),
                  0);
        EXPECT_EQ(serial_test::start(t), 0); // the measurement starts all the same
        ASSERT_TRUE(wait_for("done", 1));
        EXPECT_EQ(script_int(t, "i"), -1);
        EXPECT_EQ(script_int(t, "r"), -1);
        EXPECT_EQ(script_int(t, "b"), -1);
        EXPECT_EQ(shell.count_lines("Opening port '" + std::string(c.port) + "' at " + std::to_string(c.bitrate) +
                                    " bit/s..."),
                  1)
            << lines_text();
        EXPECT_EQ(shell.count_lines(c.line), 1) << lines_text();
    }
}

// A line of 1.5 stop bits runs with 2 and says so, once in the interface's
// life; other lines open without a warning.
TEST_F(SerialTarget, OneAndAHalfStopBitsWarnOnce)
{
    serial_test::PtyPair pty;
    ASSERT_TRUE(pty.valid());
    VyrController *t = make(pty.port_name, false, "Intel");
    for (int stop_bits : {1, 15, 15}) {
        QtbConfigGroup group;
        group.write_string("port", pty.port_name);
        group.write_int("bitrate", 115200);
        group.write_int("stopbits", stop_bits);
        t->read_configuration(&group);
        EXPECT_EQ(serial_test::start(t), 0);
        EXPECT_EQ(t->stop(), 0);
    }
    EXPECT_EQ(shell.count_lines("1.5 stop bits are not available: the port runs with 2"), 1) << lines_text();
    int warnings = 0;
    for (const auto &line : shell.lines)
        warnings += line.text.find("Opening port") == std::string::npos;
    EXPECT_EQ(warnings, 1) << lines_text();
}

// A stored interface that names a script reads and compiles it as it is made.
TEST_F(SerialTarget, AStoredInterfaceCompilesItsScriptAsItIsMade)
{
    const QString path = dir.filePath(QStringLiteral("stored.vys"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("variables { int stored = 5; }\n");
    file.close();
    QtbConfigGroup group;
    group.write_string("port", QStringLiteral("ttyS0"));
    group.write_string("script_file", path);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("Serial", &group, nullptr, &shell.notification);
    EXPECT_EQ(shell.count_lines("Serial 1: Reading script file '" + path.toStdString() + "' ..."), 1) << lines_text();
    EXPECT_NE(script_int(made.get(), "stored"), INT32_MIN);
}

// Without the settings dialog (a program without the interface widgets)
// configure changes nothing.
TEST_F(SerialTarget, WithoutTheSettingsDialogConfigureChangesNothing)
{
    set_serial_settings_dialog_factory(nullptr);
    VyrController *t = make(QStringLiteral("ttyS0"), false, "Intel");
    EXPECT_FALSE(t->configure(nullptr));
}

// The target interface has no message or event hooks of its own: a script
// with one of another interface's fails to compile and says which.
TEST_F(SerialTarget, HooksOfOtherInterfacesFailTheCompile)
{
    const struct
    {
        const char *script;
        const char *line;
    } cases[] = {
        {"on message 5 { }\n", "Invalid 'on message' hook detected"},
        {"on UdpPacket { }\n", "Invalid 'on UdpPacket' hook detected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        shell.lines.clear();
        VyrController *t = make(QStringLiteral("ttyS0"), false, "Intel");
        EXPECT_NE(serial_test::compile(t, dir, c.script), 0);
        EXPECT_EQ(shell.count_lines(c.line), 1) << lines_text();
    }
}

} // namespace
