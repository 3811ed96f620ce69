// The raw serial interface's port thread on its own, on a pseudo-terminal:
// the error text of each way the open fails, a warning only where the port
// has one, a thread that runs only on an open port and only once, and a stop
// that closes the port and leaves no byte of the run for the next one.
#include "interfaces/serial/vyr_raw_serial_io.h"
#include "serial_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class RecordingOwner : public VyrRawSerialIoOwner
{
public:
    void line_event(int, int) override {}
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

private:
    std::mutex mutex;
    std::vector<std::string> messages;
};

// Lines that never change and output lines that are always taken: what the
// port thread does with the port alone shows in the answers.
class TakingLineSource : public VyrSerialLineSource
{
public:
    int read_lines(platform::SerialPort &, int &) override { return 0; }
    int set_output_line(platform::SerialPort &, platform::SerialPort::Output, bool) override { return 0; }
};

class RawSerialIo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.valid());
        io.port_name = pty.port_name;
        io.settings = {115200, 1, 8, 0};
        io.set_line_source(std::make_unique<TakingLineSource>());
        // Without an idle wake, every wake a test waits for comes from what
        // the port thread waits on.
        io.idle_wait_ms = -1;
    }

    // The bytes the far end gets until none comes for a fifth of a second.
    std::string far_end_reads()
    {
        std::string text;
        for (uint8_t byte : pty.read(SIZE_MAX, 200))
            text += char(byte);
        return text;
    }

    serial_test::PtyPair pty;
    RecordingOwner owner;
    VyrRawSerialIo io{&owner};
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
    EXPECT_EQ(far_end_reads(), "a");

    EXPECT_TRUE(io.stop());
    EXPECT_FALSE(io.running());
    // The stop closed the port.
    EXPECT_FALSE(io.start());
    EXPECT_EQ(io.set_output_line(platform::SerialPort::Output::dtr, true), -1);
}

// Bytes received and not taken, bytes queued and not sent, and bytes the
// port did not take when the far end stopped reading all end with the run.
TEST_F(RawSerialIo, AStopLeavesNoByteOfItsRunForTheNext)
{
    ASSERT_TRUE(io.open_port());
    ASSERT_TRUE(io.start());
    ASSERT_TRUE(pty.write(reinterpret_cast<const uint8_t *>("in"), 2));
    ASSERT_TRUE(io.receive_notification().wait(5000));
    // The far end reads nothing: the port, then the thread's bytes, then the
    // ring fill, and the ring stays full.
    int refused_in_a_row = 0;
    for (int i = 0; i < 100000 && refused_in_a_row < 20; ++i) {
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
    EXPECT_EQ(far_end_reads(), "n");
    // The new run goes on after its first byte.
    ASSERT_EQ(io.send_byte('m'), 0);
    EXPECT_EQ(far_end_reads(), "m");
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
        EXPECT_EQ(far_end_reads(), "e");
    }
    // Ended without a stop of its own: its thread ended with it.
    ASSERT_TRUE(io.open_port());
    ASSERT_TRUE(io.start());
}

} // namespace
