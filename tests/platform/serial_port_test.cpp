// The serial port layer: the raw terminal mode made from the line settings
// of the serial interfaces, and the devices that port names stand for.
#include "platform/serial_port.h"
#include "platform/serial_port_speed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(SerialPort, TheSettingsMakeARawTerminalMode)
{
    // The settings are filled in the order bit rate, stop-bit code, data bits, parity code. {9600,
    // 2, 7, 1} must thus give B9600, CSTOPB, CS7 and PARENB without PARODD, which termios takes as
    // even parity; code 2 adds PARODD for odd.
    struct Case
    {
        platform::SerialLineSettings settings;
        speed_t speed;
        tcflag_t size, parity_flags;
        bool two_stop_bits;
    } cases[] = {
        {{115200, 1, 8, 0}, B115200, CS8, 0, false},
        {{9600, 2, 7, 1}, B9600, CS7, PARENB, true},
        {{300, 1, 5, 2}, B300, CS5, PARENB | PARODD, false},
        {{19200, 15, 6, 0}, B19200, CS6, 0, true}, // 1.5 stop bits: two
        {{4800, 3, 9, 3}, B4800, CS8, 0, false},   // codes out of range: 1 stop bit, 8 bits, no parity
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings.bitrate);
        termios mode{};
        // The mode starts out as a line-editing terminal with flow control in both forms, so that
        // the checks below prove these flags are cleared. From an all-zero mode they would pass
        // even if the function never touched them.
        mode.c_lflag = ICANON | ECHO | ISIG;
        mode.c_iflag = IXON | ICRNL;
        mode.c_oflag = OPOST;
        mode.c_cflag = CRTSCTS;
        ASSERT_TRUE(platform::serial_line_mode(c.settings, mode));
        EXPECT_EQ(cfgetispeed(&mode), c.speed);
        // The character size is a field of several bits, so the whole CSIZE mask is compared;
        // testing for a single bit could not tell CS7 from CS8.
        EXPECT_EQ(mode.c_cflag & CSIZE, c.size);
        EXPECT_EQ(mode.c_cflag & (PARENB | PARODD), c.parity_flags);
        EXPECT_EQ((mode.c_iflag & INPCK) != 0, c.parity_flags != 0);
        EXPECT_EQ((mode.c_cflag & CSTOPB) != 0, c.two_stop_bits);
        EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(mode.c_iflag & (IXON | ICRNL), 0u);
        EXPECT_EQ(mode.c_oflag & OPOST, 0u);
        EXPECT_EQ(mode.c_cflag & CRTSCTS, 0u);
        // CREAD switches the receiver on, and CLOCAL makes the line ignore the modem's carrier
        // signal. Both have to be set, hence the comparison with the full pair.
        EXPECT_EQ(mode.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    }
    termios mode{};
    // A bit rate of 0 has to be refused: in termios the speed B0 means hanging up the line.
    EXPECT_FALSE(platform::serial_line_mode({0, 1, 8, 0}, mode));
}

// 10400 bit/s (the K-line rate) has no termios speed constant: the port sets
// it through termios2 and the device reports it back.
TEST(SerialPort, ABitRateWithoutASpeedConstantIsSetOnTheDevice)
{
    int controller = -1, device = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&controller, &device, name, nullptr, nullptr), 0);
    // 19200 has a speed constant and the other two have none, so both ways of setting a rate are
    // used. Each round finds the device at another rate than its own, so a matching answer can't
    // be left over from before.
    for (uint32_t bitrate : {10400u, 19200u, 250000u}) {
        SCOPED_TRACE(bitrate);
        platform::SerialPort port;
        ASSERT_TRUE(port.open(name, {bitrate, 1, 8, 0})) << port.bitrate_refusal();
        EXPECT_EQ(platform::serial_bitrate(port.fd()), bitrate);
    }
    ::close(device);
    ::close(controller);
}

// A rate the driver rounds far off names both rates; a refusal of the
// system names its reason.
TEST(SerialPort, ARefusedBitRateNamesTheRateTheDeviceOffersOrTheSystemsReason)
{
    EXPECT_EQ(platform::SerialPort::bitrate_refusal(80000, 115200, EINVAL),
              "The device refused the bit rate of 80000 bit/s: it offers 115200 bit/s instead");
    // An offered rate of 0, or one equal to the wanted rate as in the next check, tells the user
    // nothing, so the text falls back to the system's reason.
    EXPECT_EQ(platform::SerialPort::bitrate_refusal(80000, 0, EINVAL),
              "The device refused the bit rate of 80000 bit/s (Invalid argument)");
    EXPECT_EQ(platform::SerialPort::bitrate_refusal(250000, 250000, EIO),
              "The device refused the bit rate of 250000 bit/s (Input/output error)");
}

// A driver that rounds the rate to what its clock makes: within 3 % the
// rate counts as set, further off it is refused.
TEST(SerialPort, ARateTheDriverSetsMoreThanThreePercentOffIsRefused)
{
    // For 10400 the margin is 312: 10712 and 10088 are the last rates taken, 10713 and 10087 the
    // first refused. At 4000000 it is 120000, so 100000 too low passes and 125000 too high
    // doesn't.
    const struct
    {
        uint32_t wanted, got;
        bool taken;
    } cases[] = {{10400, 10400, true},     {10400, 10712, true},     {10400, 10713, false}, {10400, 10088, true},
                 {10400, 10087, false},    {10400, 0, false},        {115200, 111111, false},
                 {4000000, 3900000, true}, {4000000, 4125000, false}};
    for (const auto &c : cases)
        EXPECT_EQ(platform::serial_bitrate_close_enough(c.wanted, c.got), c.taken) << c.wanted << " " << c.got;
}

TEST(SerialPort, TheSystemsPortsAreListedByFamilyAndNumber)
{
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    ASSERT_TRUE(QDir(dev.path()).mkpath("serial/by-id"));
    for (const char *name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "ttyACM0", "tty0", "ttyS", "ttySx", "null",
                             "ttyUSB1", "serial/by-id/usb-FTDI_FT232R-if00-port0", "serial/by-id/usb-Arduino-if00"}) {
        // Opening for writing creates an empty plain file, so the listing is tested on names
        // alone, without any real device.
        QFile file(dev.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
    }
    const std::string root = dev.path().toStdString();
    // Numbers are compared as numbers, so ttyS2 precedes ttyS10, and the by-id links come last in
    // order of name. Names without a number after the family (ttyS, ttySx), the console tty0 and
    // null are left out.
    const std::vector<std::string> expected = {
        root + "/ttyS2",   root + "/ttyS10",  root + "/ttyUSB0",
        root + "/ttyUSB1", root + "/ttyACM0", root + "/ttyACM1",
        root + "/serial/by-id/usb-Arduino-if00", root + "/serial/by-id/usb-FTDI_FT232R-if00-port0"};
    EXPECT_EQ(platform::serial_port_paths(root), expected);
    EXPECT_TRUE(platform::serial_port_paths(root + "/missing").empty());
}

TEST(SerialPort, PortNamesNameDevices)
{
    // COM ports count from 1 and ttyS devices from 0, so COM12 is ttyS11. COM0 would fall below
    // the first device and COMX has no number: both are treated like any other bare name and only
    // get /dev/ in front.
    EXPECT_EQ(platform::SerialPort::device_path("COM1"), "/dev/ttyS0");
    EXPECT_EQ(platform::SerialPort::device_path("COM12"), "/dev/ttyS11");
    EXPECT_EQ(platform::SerialPort::device_path("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(platform::SerialPort::device_path("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(platform::SerialPort::device_path("COM0"), "/dev/COM0");
    EXPECT_EQ(platform::SerialPort::device_path("COMX"), "/dev/COMX");
}

TEST(SerialPort, AMissingDeviceFailsAtTheOpenWithTheSystemError)
{
    platform::SerialPort port;
    EXPECT_FALSE(port.open("ttyNOSUCHPORT9", {}));
    // The failure names the step that went wrong, and the error number keeps the system's reason
    // for it, so a caller can tell a missing device from refused settings.
    EXPECT_EQ(port.failure(), platform::SerialPort::Failure::open);
    EXPECT_EQ(port.error_number(), ENOENT);
    EXPECT_FALSE(port.is_open());
}

} // namespace
