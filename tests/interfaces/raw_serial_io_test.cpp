// The raw serial interface's port thread on its own, on a pseudo-terminal:
// the error text of each way the open fails, a warning only where the port
// has one, a thread that runs only on an open port and only once, and a stop
// that closes the port and leaves no byte of the run for the next one.
#include "bus_test_support.h"
#include "interfaces/serial/vyr_raw_serial_io.h"
#include "serial_test_support.h"
#include "settings/debug_trace.h"
#include "tests/common/eventually.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class RecordingOwner : public VyrRawSerialIoOwner
{
public:
    void line_event(int number, int value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        line_events.emplace_back(number, value);
    }
    void io_message(const std::string &text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(text);
    }
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(messages, {});
    }
    std::vector<std::pair<int, int>> taken_line_events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(line_events, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::pair<int, int>> line_events;
};

// Lines that never change and output lines that are always taken: what the
// port thread does with the port alone shows in the answers. The thread
// reads the lines at each wake, so the source counts its wakes, and records
// the thread.
class CountingLineSource : public VyrSerialLineSource
{
public:
    platform::WaitHandle wait_handle() const override { return event.handle(); }
    int read_lines(platform::SerialPort &, int &) override
    {
        thread = ::pthread_self();
        ++wakes;
        return lines;
    }
    int set_output_line(platform::SerialPort &, platform::SerialPort::Output, bool) override { return 0; }

    platform::Event event;
    std::atomic<int> lines{0};
    std::atomic<int> wakes{0};
    std::atomic<pthread_t> thread{};
};

class RawSerialIo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.valid());
        io.port_name = pty.port_name;
        io.settings = {115200, 1, 8, 0};
        auto source = std::make_unique<CountingLineSource>();
        lines = source.get();
        io.set_line_source(std::move(source));
        // Without an idle wake, every wake a test waits for comes from what
        // the port thread waits on.
        io.idle_wait_ms = -1;
    }

    // The bytes the far end gets: the expected count, however long the port
    // thread takes on a busy machine, then any more until none comes for a
    // fifth of a second.
    std::string far_end_reads(size_t expected = 0)
    {
        std::vector<uint8_t> bytes = pty.read(expected, 10000);
        const std::vector<uint8_t> more = pty.read(SIZE_MAX, 200);
        bytes.insert(bytes.end(), more.begin(), more.end());
        return std::string(bytes.begin(), bytes.end());
    }

    // The wakes of the port thread in a fifth of a second of nothing to do.
    int wakes_while_idle() const
    {
        const int before = lines->wakes;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return lines->wakes - before;
    }

    serial_test::PtyPair pty;
    RecordingOwner owner;
    VyrRawSerialIo io{&owner};
    CountingLineSource *lines = nullptr;
};

TEST_F(RawSerialIo, EachFailedOpenSaysWhyAndTheNextOpenClearsIt)
{
    const struct
    {
        QString port;
        uint32_t bitrate;
        std::string error;
    } cases[] = {
        {QString(), 115200, platform::no_port_chosen},
        {QStringLiteral("ttyNOSUCHPORT9"), 115200, "Create File '/dev/ttyNOSUCHPORT9' failed: 2"},
        {pty.port_name, 0, "The device refused the bit rate of 0 bit/s (Invalid argument)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        io.port_name = c.port;
        io.settings.bitrate = c.bitrate;
        EXPECT_FALSE(io.open_port());
        EXPECT_EQ(io.error_text(), c.error);
        io.port_name = pty.port_name;
        io.settings.bitrate = 115200;
        EXPECT_TRUE(io.open_port());
        EXPECT_EQ(io.error_text(), "");
        io.stop();
    }
    // Only a port that warns about its settings has a message for the owner.
    EXPECT_EQ(owner.taken(), std::vector<std::string>());
    io.settings.stop_bits = 15;
    EXPECT_TRUE(io.open_port());
    EXPECT_EQ(owner.taken(), std::vector<std::string>{"1.5 stop bits are not available: the port runs with 2"});
}

TEST_F(RawSerialIo, TheThreadRunsOnAnOpenPortOnlyAndOnlyOnce)
{
    EXPECT_EQ(io.set_output_line(platform::SerialPort::Output::rts, true), -1) << "closed";
    EXPECT_FALSE(io.start()) << "closed";
    EXPECT_FALSE(io.running());

    ASSERT_TRUE(io.open_port());
    EXPECT_EQ(io.set_output_line(platform::SerialPort::Output::rts, true), 0);
    EXPECT_TRUE(io.start());
    EXPECT_TRUE(io.running());
    EXPECT_FALSE(io.start()) << "already running";
    ASSERT_EQ(io.send_byte('a'), 0);
    EXPECT_EQ(far_end_reads(1), "a");

    EXPECT_TRUE(io.stop());
    EXPECT_FALSE(io.running());
    // The stop closed the port.
    EXPECT_FALSE(io.start());
    EXPECT_EQ(io.set_output_line(platform::SerialPort::Output::dtr, true), -1);
}

// Bytes queued before the start go out at once, whole and in order, in
// several of the thread's writes.
TEST_F(RawSerialIo, BytesQueuedBeforeTheStartGoOutWholeAndInOrder)
{
    ASSERT_TRUE(io.open_port());
    std::string queued;
    for (int i = 0; i < 2000; ++i) {
        queued += char('a' + i % 26);
        ASSERT_EQ(io.send_byte(uint8_t(queued.back())), 0);
    }
    ASSERT_TRUE(io.start());
    EXPECT_EQ(far_end_reads(queued.size()), queued);
}

// Bytes received and not taken, bytes queued and not sent, and bytes the
// port did not take when the far end stopped reading all end with the run.
TEST_F(RawSerialIo, AStopLeavesNoByteOfItsRunForTheNext)
{
    ASSERT_TRUE(io.open_port());
    ASSERT_TRUE(io.start());
    ASSERT_TRUE(pty.write(reinterpret_cast<const uint8_t *>("in"), 2));
    ASSERT_TRUE(io.receive_notification().wait(vyr_test::patience_ms));
    // The far end reads nothing: the port, then the thread's bytes, then the
    // ring fill, and the ring stays full.
    int refused_in_a_row = 0;
    const auto end = std::chrono::steady_clock::now() + vyr_test::patience;
    while (refused_in_a_row < 20 && std::chrono::steady_clock::now() < end) {
        if (io.send_byte('o') == 0) {
            refused_in_a_row = 0;
        } else {
            ++refused_in_a_row;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_EQ(refused_in_a_row, 20);
    io.stop();
    EXPECT_EQ(io.receive_byte(), -1);
    far_end_reads();

    ASSERT_EQ(io.send_byte('q'), 0) << "queued while stopped";
    io.stop();
    ASSERT_TRUE(io.open_port());
    ASSERT_TRUE(io.start());
    ASSERT_EQ(io.send_byte('n'), 0);
    EXPECT_EQ(far_end_reads(1), "n");
    // The new run goes on after its first byte.
    ASSERT_EQ(io.send_byte('m'), 0);
    EXPECT_EQ(far_end_reads(1), "m");
}

// The thread takes all lines for high until it reads them at its start,
// then tells each change, all lines at once too; lines it cannot read
// change nothing.
TEST_F(RawSerialIo, EachChangeOfTheLinesIsToldAndOnlyThat)
{
    using platform::SerialPort;
    const int cts = VyrRawSerialIo::cts_event, dsr = VyrRawSerialIo::dsr_event, ring = VyrRawSerialIo::ring_event;
    const struct
    {
        int lines;
        std::vector<std::pair<int, int>> told;
    } steps[] = {
        {SerialPort::cts, {{dsr, 0}, {ring, 0}}},
        {SerialPort::cts | SerialPort::dsr | SerialPort::ring, {{dsr, 1}, {ring, 1}}},
        {0, {{cts, 0}, {dsr, 0}, {ring, 0}}},
        {-1, {}},
        {SerialPort::ring, {{ring, 1}}},
    };
    ASSERT_TRUE(io.open_port());
    bool started = false;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.lines);
        lines->lines = step.lines;
        const int before = lines->wakes;
        if (!started)
            started = io.start();
        else
            lines->event.set();
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines->wakes > before; }, vyr_test::patience_ms));
        // The thread tells the changes after it read the lines; a change told
        // wrongly in one step shows in the next.
        std::vector<std::pair<int, int>> told;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto &event : owner.taken_line_events())
                    told.push_back(event);
                return told.size() >= step.told.size();
            },
            vyr_test::patience_ms));
        EXPECT_EQ(told, step.told);
    }
}

// With the debug output on, each byte received is traced with its
// character where it has one to print.
TEST_F(RawSerialIo, WithTheDebugOutputOnEachReceivedByteIsTraced)
{
    ASSERT_TRUE(io.open_port());
    ASSERT_TRUE(io.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines->wakes > 0; }, vyr_test::patience_ms));
    const std::vector<uint8_t> sent = {0x1F, ' ', 'A', '~', 0x7F, 0xE4};
    set_debug_trace_enabled(true);
    can_test::StderrCapture capture;
    ASSERT_TRUE(pty.write(sent.data(), sent.size()));
    std::vector<int> received;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (int byte; (byte = io.receive_byte()) >= 0;)
                received.push_back(byte);
            return received.size() >= sent.size();
        },
        vyr_test::patience_ms));
    const std::string trace = capture.restore();
    set_debug_trace_enabled(false);
    EXPECT_EQ(received, std::vector<int>(sent.begin(), sent.end()));
    EXPECT_NE(trace.find("Received: 1f, ' '\nReceived: 20, ' '\nReceived: 41, 'A'\nReceived: 7e, '~'\n"
                         "Received: 7f, ' '\nReceived: e4, ' '\n"),
              std::string::npos)
        << trace;
}

// After each kind of wake (a line change, a full receive ring, the room the
// interface makes in it, a byte to send) the thread has served it and waits
// again.
TEST_F(RawSerialIo, ThePortThreadSleepsUntilThereIsWorkForIt)
{
    ASSERT_TRUE(io.open_port());
    ASSERT_TRUE(io.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines->wakes > 0; }, vyr_test::patience_ms))
        << "the lines read at the start";
    EXPECT_EQ(wakes_while_idle(), 0) << "started";

    const int before = lines->wakes;
    lines->event.set();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines->wakes > before; }, vyr_test::patience_ms));
    EXPECT_EQ(wakes_while_idle(), 0) << "after a line change";

    const int ring = int(SerialByteRing::capacity) - 1;
    const std::vector<uint8_t> sent(3000, 'r');
    ASSERT_TRUE(pty.write(sent.data(), sent.size()));
    int held = int(sent.size()) - ring;
    ASSERT_TRUE(QTest::qWaitFor([&] { return pty.held_for_the_port() == held; }, vyr_test::patience_ms))
        << pty.held_for_the_port();
    EXPECT_EQ(wakes_while_idle(), 0) << "with the ring full";

    // Room for one byte, then for a hundred: the thread fills it each time.
    for (int taken : {1, 100}) {
        SCOPED_TRACE(taken);
        for (int i = 0; i < taken; ++i)
            ASSERT_EQ(io.receive_byte(), 'r');
        io.receive_drained();
        held -= taken;
        ASSERT_TRUE(QTest::qWaitFor([&] { return pty.held_for_the_port() == held; }, vyr_test::patience_ms))
            << pty.held_for_the_port();
        EXPECT_EQ(wakes_while_idle(), 0) << "after the room was filled";
    }

    // A byte sent: the thread writes it and sleeps again.
    ASSERT_EQ(io.send_byte('t'), 0);
    EXPECT_EQ(far_end_reads(1), "t");
    EXPECT_EQ(wakes_while_idle(), 0) << "after a byte was sent";
}

// A signal that interrupts the thread's wait does not end the thread.
TEST_F(RawSerialIo, ASignalToThePortThreadLeavesItRunning)
{
    struct sigaction handled = {};
    handled.sa_handler = [](int) {};
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGUSR1, &handled, &before), 0);
    ASSERT_TRUE(io.open_port());
    ASSERT_TRUE(io.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines->wakes > 0; }, vyr_test::patience_ms));
    ASSERT_EQ(::pthread_kill(lines->thread, SIGUSR1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(io.send_byte('s'), 0);
    EXPECT_EQ(far_end_reads(1), "s");
    io.stop();
    ::sigaction(SIGUSR1, &before, nullptr);
}

TEST_F(RawSerialIo, ItsEndStopsTheThread)
{
    {
        VyrRawSerialIo running{&owner};
        running.port_name = pty.port_name;
        running.settings = io.settings;
        running.idle_wait_ms = -1;
        ASSERT_TRUE(running.open_port());
        ASSERT_TRUE(running.start());
        ASSERT_EQ(running.send_byte('e'), 0);
        EXPECT_EQ(far_end_reads(1), "e");
    }
    // Ended without a stop of its own: its thread ended with it.
    ASSERT_TRUE(io.open_port());
    ASSERT_TRUE(io.start());
}

} // namespace
