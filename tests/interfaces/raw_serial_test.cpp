// The raw serial interface on a pseudo-terminal: the port's settings after
// the open, received bytes through the port thread and the receive ring to
// "on SerialChar", sending through the transmit ring, the line events of a
// line source the test drives, the output lines, a far end that hangs up and
// comes back, the stop during a flood and a port that is missing.
#include "core/vyr_signal_if_type.h"
#include "interfaces/serial/vyr_raw_serial.h"
#include "serial_test_support.h"
#include "settings/qtb_config.h"
#include "vyr_test_shell.h"
#include "tests/common/eventually.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <time.h>

namespace {

using serial_test::script_int;

// Line states and breaks that the test sets; the port thread wakes on the
// event. The output lines are recorded, and so are the port's handle, the
// port thread and its wakes, as the thread reads the lines at each.
class TestLineSource : public VyrSerialLineSource
{
public:
    explicit TestLineSource(std::vector<std::pair<int, bool>> &outputs, std::mutex &mutex)
        : m_outputs(outputs), m_mutex(mutex)
    {}
    platform::WaitHandle wait_handle() const override { return event.handle(); }
    int read_lines(platform::SerialPort &port, int &breaks_seen) override
    {
        port_fd = port.fd();
        thread = ::pthread_self();
        ++reads;
        breaks_seen += breaks.exchange(0);
        return int(lines.load());
    }
    int set_output_line(platform::SerialPort &, platform::SerialPort::Output line, bool level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.emplace_back(line == platform::SerialPort::Output::dtr ? 1 : 0, level);
        return 0;
    }

    platform::Event event;
    std::atomic<unsigned> lines{platform::SerialPort::cts | platform::SerialPort::dsr | platform::SerialPort::ring};
    std::atomic<int> breaks{0};
    std::atomic<int> port_fd{-1};
    std::atomic<int> reads{0};
    std::atomic<pthread_t> thread{};

private:
    std::vector<std::pair<int, bool>> &m_outputs;
    std::mutex &m_mutex;
};

class RawSerial : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pty.valid()); }
    void TearDown() override
    {
        if (serial)
            serial->stop();
    }

    VyrRawSerial *make(const QString &port, int bitrate = 115200, int parity = 0, int stopbits = 1, int charsize = 8)
    {
        QtbConfigGroup group;
        group.write_string("port", port);
        group.write_int("bitrate", bitrate);
        group.write_int("parity", parity);
        group.write_int("stopbits", stopbits);
        group.write_int("charsize", charsize);
        std::unique_ptr<VyrSignalIf> made = create_signal_if("RawSerial", &group, nullptr, &shell.notification);
        serial.reset(VyrRawSerial::of(made.get()));
        EXPECT_NE(serial, nullptr);
        made.release();
        // Without an idle wake, every wake a test waits for comes from what
        // the port thread waits on.
        serial->io().idle_wait_ms = -1;
        return serial.get();
    }

    VyrRawSerial *started(const std::string &script, bool bounds_check = false)
    {
        VyrRawSerial *s = make(pty.port_name);
        VyrScriptRuntime::of(s)->context().bounds_check = bounds_check;
        EXPECT_EQ(serial_test::compile(s, dir, script), 0);
        EXPECT_EQ(serial_test::start(s), 0);
        return s;
    }

    bool wait_for(VyrRawSerial *s, const char *variable, int value)
    {
        return QTest::qWaitFor([&] { return script_int(s, variable) == value; }, vyr_test::patience_ms);
    }

    size_t lines_containing(const std::string &part) const
    {
        size_t count = 0;
        for (const auto &line : shell.lines)
            count += line.text.find(part) != std::string::npos;
        return count;
    }

    vyr_test::VyrTestShell shell;
    serial_test::PtyPair pty;
    QTemporaryDir dir;
    std::unique_ptr<VyrRawSerial> serial;
};

// A pseudo-terminal keeps 8 bits without parity whatever it is told; speed,
// stop bits and the raw mode show on the slave.
TEST_F(RawSerial, OpenSetsTheLineOfThePortInRawMode)
{
    for (const auto &[bitrate, stopbits] : {std::pair{115200, 1}, {9600, 2}, {19200, 15}}) {
        SCOPED_TRACE(bitrate);
        VyrRawSerial *s = make(pty.port_name, bitrate, 0, stopbits);
        ASSERT_EQ(s->startup(), 0);
        termios mode{};
        ASSERT_EQ(tcgetattr(pty.slave, &mode), 0);
        termios expected{};
        ASSERT_TRUE(platform::serial_line_mode({uint32_t(bitrate), uint32_t(stopbits), 8, 0}, expected));
        EXPECT_EQ(cfgetispeed(&mode), cfgetispeed(&expected));
        EXPECT_EQ(mode.c_cflag & CSTOPB, expected.c_cflag & CSTOPB);
        EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(mode.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(mode.c_oflag & OPOST, 0u);
        EXPECT_EQ(s->stop(), 0);
    }
    EXPECT_EQ(lines_containing("Opening port '" + pty.port_name.toStdString() + "' at 115200 bit/s..."), 1u);
    // 1.5 stop bits warn once in the interface's life.
    EXPECT_EQ(lines_containing("1.5 stop bits are not available: the port runs with 2"), 1u);
}

TEST_F(RawSerial, EveryByteOfAFloodRunsTheCharHandlerInOrder)
{
    VyrRawSerial *s = started("variables { int count; int bad; int expect; }\n"
                              "on SerialChar { if (this != expect) bad++; expect = (expect + 1) & 255; count++; }\n");
    std::vector<uint8_t> flood(10000);
    for (size_t i = 0; i < flood.size(); ++i)
        flood[i] = uint8_t(i);
    ASSERT_TRUE(pty.write(flood.data(), flood.size()));
    ASSERT_TRUE(wait_for(s, "count", 10000)) << script_int(s, "count");
    EXPECT_EQ(script_int(s, "bad"), 0);
    EXPECT_EQ(lines_containing("VyrRawSerial:: r="), 0u); // the script's start compiled quietly
}

// The port thread's idle wait (a second) ends without ending the thread: a
// byte after a quiet second still arrives.
TEST_F(RawSerial, AByteAfterAQuietSecondStillArrives)
{
    VyrRawSerial *s = started("variables { int count; }\non SerialChar { count++; }\n");
    const uint8_t byte = 0x42;
    ASSERT_TRUE(pty.write(&byte, 1));
    ASSERT_TRUE(wait_for(s, "count", 1));
    QTest::qWait(1200);
    ASSERT_TRUE(pty.write(&byte, 1));
    EXPECT_TRUE(wait_for(s, "count", 2));
}

TEST_F(RawSerial, SentBytesReachThePeerAndAFullRingAnswers255)
{
    // "init" runs in the start pass before the port thread runs: the
    // transmit ring takes 2047 bytes, the rest find it full. The thread then
    // sends what was queued.
    VyrRawSerial *s = started("variables { int sent; int full; }\n"
                              "init { int i; for (i = 0; i < 3000; i++) {\n"
                              "  if (serialSendByte(i) == 255) full++; else sent++; } }\n");
    EXPECT_EQ(script_int(s, "sent"), int(SerialByteRing::capacity - 1));
    EXPECT_EQ(script_int(s, "full"), 3000 - int(SerialByteRing::capacity - 1));
    const std::vector<uint8_t> received = pty.read(SerialByteRing::capacity - 1);
    ASSERT_EQ(received.size(), size_t(SerialByteRing::capacity - 1));
    EXPECT_TRUE(pty.read(1, 100).empty()); // the refused bytes were dropped
    for (size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], uint8_t(i)) << i;
}

// Each byte the script queues wakes the threads that carry it: a hundred
// replies to received bytes come well within the liveness bound, where
// waiting out a thread's idle second for each would not.
TEST_F(RawSerial, EachReplyOfTheScriptGoesOutWhenItIsQueued)
{
    started("on SerialChar { serialSendByte(this + 1); }\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < 100; ++i) {
        const uint8_t byte = uint8_t(i);
        ASSERT_TRUE(pty.write(&byte, 1));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ASSERT_EQ(pty.read(1, int(std::max<int64_t>(left.count(), 0))), std::vector<uint8_t>{uint8_t(i + 1)}) << i;
    }
}

// More bytes than the line takes at once: the port thread writes what it can,
// waits until the line takes more, and goes on where it stopped, so the peer
// gets every queued byte once and in order.
TEST_F(RawSerial, ABacklogBeyondWhatTheLineTakesGoesOutWhole)
{
    VyrRawSerial *s = started("variables { int n; int calls; }\n"
                              "on SerialChar { int i; for (i = 0; i < 2047; i++) if (serialSendByte(n) == 0) n++;\n"
                              "  calls++; }\n");
    const std::vector<uint8_t> triggers(100, 0);
    ASSERT_TRUE(pty.write(triggers.data(), triggers.size()));
    ASSERT_TRUE(wait_for(s, "calls", 100)) << script_int(s, "calls");
    const int queued = script_int(s, "n");
    ASSERT_LT(queued, 100 * 2047); // the line stopped taking bytes and the ring filled
    const std::vector<uint8_t> received = pty.read(size_t(queued));
    ASSERT_EQ(received.size(), size_t(queued));
    for (size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], uint8_t(i)) << i;
    EXPECT_TRUE(pty.read(1, 100).empty());
}

TEST_F(RawSerial, SendStringQueuesUpToItsLengthAndNeverPastTheArray)
{
    VyrRawSerial *s = started("variables { int a; int b; int c; char text[4]; int done; }\n"
                              "on start { text[0] = 'a'; text[1] = 0; text[2] = 'c'; text[3] = 'd';\n"
                              "  a = serialSendString(text, 3); b = serialSendString(text, 100);\n"
                              "  c = serialSendString(text, -1); done = serialReceiveByte(10); }\n",
                              true);
    ASSERT_TRUE(wait_for(s, "done", -1));
    EXPECT_EQ(script_int(s, "a"), 3);
    EXPECT_EQ(script_int(s, "b"), 4);
    EXPECT_EQ(script_int(s, "c"), 0);
    const std::vector<uint8_t> received = pty.read(7);
    EXPECT_EQ(received, (std::vector<uint8_t>{'a', 0, 'c', 'a', 0, 'c', 'd'}));
}

TEST_F(RawSerial, WithoutACharHandlerReceivedBytesAreTakenAndDropped)
{
    VyrRawSerial *s = started("variables { int started; }\non start { started = 1; }\n");
    ASSERT_TRUE(wait_for(s, "started", 1));
    // More than the receive ring holds: the port is emptied only when the
    // interface takes the bytes out of the ring.
    std::vector<uint8_t> bytes(3 * SerialByteRing::capacity, 0x55);
    ASSERT_TRUE(pty.write(bytes.data(), bytes.size()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pty.held_for_the_port() == 0; }, vyr_test::patience_ms));
}

// A full receive ring leaves the rest in the port until the interface took
// bytes out: the room it makes wakes the port thread.
TEST_F(RawSerial, TheRoomTheInterfaceMakesWakesThePortThread)
{
    VyrRawSerial *s = make(pty.port_name);
    ASSERT_EQ(serial_test::compile(s, dir, "variables { int count; }\non SerialChar { count++; }\n"), 0);
    ASSERT_EQ(serial_test::start(s), 0);
    const std::vector<uint8_t> bytes(2 * SerialByteRing::capacity, 0x55);
    {
        // The handler waits for the lock: the ring fills with 2047 bytes
        // (the interface may have taken one more), the port holds the rest.
        VyrSignalIf::ScriptRunLock lock(*s);
        ASSERT_TRUE(pty.write(bytes.data(), bytes.size()));
        const int held = int(bytes.size() - (SerialByteRing::capacity - 1));
        const auto ring_full = [&] { return pty.held_for_the_port() == held || pty.held_for_the_port() == held - 1; };
        ASSERT_TRUE(vyr_test::eventually(ring_full)) << pty.held_for_the_port();
    }
    EXPECT_TRUE(wait_for(s, "count", int(bytes.size()))) << script_int(s, "count");
    EXPECT_EQ(pty.held_for_the_port(), 0);
}

TEST_F(RawSerial, LineEventsRunTheirHandlersWithTheNewState)
{
    std::vector<std::pair<int, bool>> outputs;
    std::mutex outputs_mutex;
    VyrRawSerial *s = make(pty.port_name);
    auto source = std::make_unique<TestLineSource>(outputs, outputs_mutex);
    TestLineSource *lines = source.get();
    s->io().set_line_source(std::move(source));
    ASSERT_EQ(serial_test::compile(s, dir,
                                   "variables { int cts = 9; int dsr = 9; int ring = 9; int brk = 9; int events;\n"
                                   "  int rts_on = 9; int dtr_off = 9; int dtr_on = 9; int chars; }\n"
                                   "on SerialChar { chars++; }\n"
                                   "on SerialCts { cts = this; events++; }\n"
                                   "on SerialDsr { dsr = this; events++; }\n"
                                   "on SerialRing { ring = this; events++; }\n"
                                   "on SerialBreak { brk = this; events++; }\n"
                                   "on start { rts_on = serialLineControl(1); dtr_off = serialLineControl(2);\n"
                                   "  dtr_on = serialLineControl(3); }\n"),
              0);
    ASSERT_EQ(serial_test::start(s), 0);
    ASSERT_TRUE(wait_for(s, "dtr_on", 0));
    EXPECT_EQ(script_int(s, "rts_on"), 0);
    EXPECT_EQ(script_int(s, "dtr_off"), 0);
    {
        std::lock_guard<std::mutex> lock(outputs_mutex);
        EXPECT_EQ(outputs, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {1, true}}));
    }

    lines->lines = platform::SerialPort::dsr | platform::SerialPort::ring; // CTS drops
    lines->event.set();
    ASSERT_TRUE(wait_for(s, "events", 1));
    EXPECT_EQ(script_int(s, "cts"), 0);
    lines->lines = platform::SerialPort::cts; // CTS back, DSR and RING drop
    lines->event.set();
    ASSERT_TRUE(wait_for(s, "events", 4));
    EXPECT_EQ(script_int(s, "cts"), 1);
    EXPECT_EQ(script_int(s, "dsr"), 0);
    EXPECT_EQ(script_int(s, "ring"), 0);
    lines->breaks = 1;
    lines->event.set();
    ASSERT_TRUE(wait_for(s, "events", 5));
    EXPECT_EQ(script_int(s, "brk"), 0);
    // No byte came: the character handler beside them never ran.
    EXPECT_EQ(script_int(s, "chars"), 0);
}

// The processor time a thread used, in milliseconds.
double thread_cpu_ms(pthread_t thread)
{
    clockid_t clock;
    timespec used{};
    if (::pthread_getcpuclockid(thread, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return -1.0;
    return double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;
}

// The far end of the line hangs up and comes back: the port is the master
// of a pseudo-terminal, the far end its slave, which the test closes and
// opens again. The port thread waits out the hang-up and then reads the
// line again. While the line is quiet, up or hung up, the thread waits: it
// takes next to no processor time.
TEST_F(RawSerial, BytesArriveAgainWhenTheFarEndComesBackAfterAHangUp)
{
    std::vector<std::pair<int, bool>> outputs;
    std::mutex outputs_mutex;
    VyrRawSerial *s = make(QStringLiteral("/dev/ptmx"));
    auto source = std::make_unique<TestLineSource>(outputs, outputs_mutex);
    TestLineSource *lines = source.get();
    s->io().set_line_source(std::move(source));
    ASSERT_EQ(serial_test::compile(s, dir, "variables { int count; int last; }\n"
                                           "on SerialChar { last = this; count++; }\n"),
              0);
    ASSERT_EQ(serial_test::start(s), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines->port_fd >= 0; }, vyr_test::patience_ms));
    const int port = lines->port_fd;
    ASSERT_EQ(::grantpt(port), 0);
    ASSERT_EQ(::unlockpt(port), 0);
    const std::string far_end_path = ::ptsname(port);
    const auto far_end_sends = [&](uint8_t byte) {
        const int far_end = ::open(far_end_path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(far_end, 0) << far_end_path;
        termios mode{};
        ::tcgetattr(far_end, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(far_end, TCSANOW, &mode);
        EXPECT_EQ(::write(far_end, &byte, 1), 1);
        return far_end;
    };
    const pthread_t port_thread = lines->thread;
    const auto quiet_cpu_ms = [&] {
        const double before = thread_cpu_ms(port_thread);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return thread_cpu_ms(port_thread) - before;
    };

    int far_end = far_end_sends('A');
    ASSERT_TRUE(wait_for(s, "count", 1));
    EXPECT_EQ(script_int(s, "last"), 'A');
    EXPECT_LT(quiet_cpu_ms(), 100.0) << "line up";
    ::close(far_end);
    // The thread sees the hang-up and wakes a few times while it lasts.
    const int reads = lines->reads;
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines->reads >= reads + 3; }, vyr_test::patience_ms));
    EXPECT_LT(quiet_cpu_ms(), 100.0) << "line hung up";

    far_end = far_end_sends('B');
    EXPECT_TRUE(wait_for(s, "count", 2)) << script_int(s, "count");
    EXPECT_EQ(script_int(s, "last"), 'B');
    ::close(far_end);
}

TEST_F(RawSerial, OutputLinesOfAPortThatHasNoneAreRefused)
{
    VyrRawSerial *s = started("variables { int r = 9; }\non start { r = serialLineControl(1); }\n");
    ASSERT_TRUE(wait_for(s, "r", -1)); // a pseudo-terminal has no modem lines
}

TEST_F(RawSerial, StopDuringAFloodEndsThePortThreadOnItsStopEvent)
{
    VyrRawSerial *s = started("variables { int count; }\non SerialChar { count++; }\n");
    std::atomic<bool> flooding{true};
    std::thread peer([&] {
        uint8_t chunk[1024] = {};
        while (flooding)
            if (::write(pty.master, chunk, sizeof chunk) < 0)
                std::this_thread::yield();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return script_int(s, "count") > 5000; }, vyr_test::patience_ms));
    EXPECT_EQ(s->VyrSignalIf::stop(), 0);
    EXPECT_TRUE(s->io().stop()); // left on the stop event, within its wait
    EXPECT_FALSE(s->io().running());
    flooding = false;
    peer.join();
}

TEST_F(RawSerial, AMissingPortIsASerialErrorAndTheStartFails)
{
    VyrRawSerial *s = make(QStringLiteral("ttyNOSUCHPORT9"));
    EXPECT_EQ(s->startup(), -1);
    EXPECT_TRUE(shell.has_line("Error in RawSerial 1: Serial error 'Create File '/dev/ttyNOSUCHPORT9' failed: 2'."))
        << (shell.lines.empty() ? std::string() : shell.lines.back().text);
}

TEST_F(RawSerial, WithoutAChosenPortTheStartFailsAndSaysSo)
{
    VyrRawSerial *s = make(QString());
    EXPECT_EQ(s->startup(), -1);
    EXPECT_TRUE(shell.has_line("Error in RawSerial 1: Serial error 'No serial port chosen: choose one in the "
                               "interface's settings'."))
        << (shell.lines.empty() ? std::string() : shell.lines.back().text);
}

} // namespace
