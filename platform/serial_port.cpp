/*
 * Finds serial devices, opens one in raw mode for exclusive use and moves bytes through it with
 * time-outs. open() sets the line up in steps: the termios settings first, then any rate termios
 * has no constant for, then a purge. Each failed step goes through fail(), which closes the
 * descriptor and keeps the reason for later questions such as bitrate_refusal(). The descriptor is
 * non-blocking, so read() and write() try first and wait in poll only when nothing can move. A
 * descriptor of -1 means closed, and the transfer and line methods check for it.
 */
#include "platform/serial_port.h"

#include "platform/serial_port_speed.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// Maps a rate in bit/s to its termios constant. B0 doubles as the answer for a rate that is not
// listed, which has_termios_speed() and serial_line_mode() rely on.
speed_t speed_of(uint32_t bitrate)
{
    static const struct
    {
        uint32_t bitrate;
        speed_t speed;
    } speeds[] = {{50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
                  {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
                  {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                  {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto &entry : speeds)
        if (entry.bitrate == bitrate)
            return entry.speed;
    return B0;
}

tcflag_t size_flag(uint32_t char_size)
{
    // Any size other than 5, 6 or 7 is taken as 8 bits.
    switch (char_size) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// Waits until the descriptor is ready for the events; false after the time-out.
bool wait_ready(int fd, short events, int timeout_ms)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        // A signal restarts the wait with the full time-out, so the total can be longer than
        // asked. A positive result can also mean an error or hang-up on the descriptor, which the
        // caller's next read or write then reports.
        const int r = ::poll(&entry, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

} // namespace

bool serial_line_mode(const SerialLineSettings &settings, termios &mode)
{
    // Zero must be refused here: speed_of() would answer B0 for it, and the fallback below would
    // quietly turn it into 38400.
    if (settings.bitrate == 0)
        return false;
    // Other rates are set afterwards through set_serial_bitrate; until then
    // the port keeps a speed of its own list.
    speed_t speed = speed_of(settings.bitrate);
    if (speed == B0)
        speed = B38400;
    ::cfmakeraw(&mode);
    // The size bits are cleared before the new size is added, because cfmakeraw has set CS8. On
    // Linux that is all the size bits, so adding CS7 to it would still leave CS8. Without HUPCL,
    // closing the port does not drop the modem control lines.
    mode.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    mode.c_cflag |= CLOCAL | CREAD | size_flag(settings.char_size);
    mode.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // 1 selects even parity and 2 odd; any other number means none.
    if (settings.parity == 1 || settings.parity == 2) {
        mode.c_cflag |= PARENB | (settings.parity == 2 ? PARODD : 0);
        mode.c_iflag |= INPCK;
    }
    // Termios has no 1.5 stop bits: two come nearest.
    if (settings.stop_bits == 2 || settings.stop_bits == 15)
        mode.c_cflag |= CSTOPB;
    // With both at zero a read returns at once with whatever has arrived, even nothing. A count of
    // 0 in read() is therefore no end of file.
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    return ::cfsetispeed(&mode, speed) == 0 && ::cfsetospeed(&mode, speed) == 0;
}

std::vector<std::string> serial_port_paths(const std::string &dev_dir)
{
    std::vector<std::string> paths;
    const auto read_dir = [](const std::string &dir) {
        std::vector<std::string> names;
        // A folder that cannot be opened gives an empty list, so a system without by-id links is
        // no error.
        if (DIR *stream = ::opendir(dir.c_str())) {
            while (const dirent *entry = ::readdir(stream))
                names.emplace_back(entry->d_name);
            ::closedir(stream);
        }
        return names;
    };
    const std::vector<std::string> devices = read_dir(dev_dir);
    for (const char *family : {"ttyS", "ttyUSB", "ttyACM"}) {
        const std::string prefix = family;
        std::vector<std::pair<unsigned long, std::string>> numbered;
        for (const std::string &name : devices) {
            // Keeps only a family name followed by digits alone: "ttyS4" passes, "ttyS" and
            // "ttyS4x" do not.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
                name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
                continue;
            numbered.emplace_back(std::strtoul(name.c_str() + prefix.size(), nullptr, 10), name);
        }
        // Sorting by number puts ttyS2 before ttyS10, which sorting by name would reverse.
        std::sort(numbered.begin(), numbered.end());
        for (const auto &device : numbered)
            paths.push_back(dev_dir + "/" + device.second);
    }
    std::vector<std::string> by_id = read_dir(dev_dir + "/serial/by-id");
    // Drops "." and "..", which readdir lists too. A device may appear twice in the result, under
    // its own name and under its by-id name.
    by_id.erase(std::remove_if(by_id.begin(), by_id.end(), [](const std::string &name) { return name[0] == '.'; }),
                by_id.end());
    std::sort(by_id.begin(), by_id.end());
    for (const std::string &name : by_id)
        paths.push_back(dev_dir + "/serial/by-id/" + name);
    return paths;
}

bool has_termios_speed(uint32_t bitrate)
{
    return speed_of(bitrate) != B0;
}

SerialPort::~SerialPort()
{
    close();
}

std::string SerialPort::device_path(const std::string &port_name)
{
    // COM ports count from 1 and ttyS devices from 0, so "COM1" becomes "/dev/ttyS0". "COM0" has
    // no counterpart and falls through to "/dev/COM0".
    if (port_name.size() > 3 && port_name.compare(0, 3, "COM") == 0 &&
        port_name.find_first_not_of("0123456789", 3) == std::string::npos) {
        const long number = std::strtol(port_name.c_str() + 3, nullptr, 10);
        if (number >= 1)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    if (port_name.find('/') != std::string::npos)
        return port_name;
    return "/dev/" + port_name;
}

bool SerialPort::fail(Failure failure, int error_number)
{
    // The error number was passed by value, so the calls in close() cannot overwrite it.
    close();
    m_failure = failure;
    m_errno = error_number;
    return false;
}

bool SerialPort::open(const std::string &port_name, const SerialLineSettings &settings)
{
    close();
    m_failure = Failure::none;
    m_errno = 0;
    m_warning.clear();
    // O_NONBLOCK keeps the open from waiting for a carrier and makes later transfers answer
    // EAGAIN. O_NOCTTY keeps the device from becoming the controlling terminal.
    m_fd = ::open(device_path(port_name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(Failure::open, errno);
    // Not shared: a second open of the device fails while this one holds it.
    if (::ioctl(m_fd, TIOCEXCL) != 0)
        return fail(Failure::open, errno);

    termios mode{};
    if (::tcgetattr(m_fd, &mode) != 0)
        return fail(Failure::settings, errno);
    // Noted before the first step that can refuse the rate, since bitrate_refusal() quotes it
    // afterwards.
    m_bitrate = settings.bitrate;
    m_offered_bitrate = 0;
    if (!serial_line_mode(settings, mode))
        return fail(Failure::bitrate, EINVAL);
    if (settings.stop_bits == 15)
        m_warning = "1.5 stop bits are not available: the port runs with 2";
    if (::tcsetattr(m_fd, TCSANOW, &mode) != 0)
        return fail(Failure::settings, errno);
    if (!has_termios_speed(settings.bitrate)) {
        if (const int error = set_serial_bitrate(m_fd, settings.bitrate, m_offered_bitrate))
            return fail(Failure::bitrate, error);
    }
    // Discards bytes that arrived before the new line settings were in force.
    purge();
    return true;
}

std::string SerialPort::bitrate_refusal() const
{
    return bitrate_refusal(m_bitrate, m_offered_bitrate, m_errno);
}

std::string SerialPort::bitrate_refusal(uint32_t asked, uint32_t offered, int error_number)
{
    const std::string refused = "The device refused the bit rate of " + std::to_string(asked) + " bit/s";
    // A rate the driver rounded to one of its own is no system error.
    if (offered != 0 && offered != asked)
        return refused + ": it offers " + std::to_string(offered) + " bit/s instead";
    return refused + " (" + std::strerror(error_number) + ")";
}

void SerialPort::close()
{
    // Exclusive use belongs to the terminal and not to this descriptor, so it is lifted before
    // closing. Calling close() again does nothing.
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    m_fd = -1;
}

int SerialPort::write(const uint8_t *data, int length, int timeout_ms)
{
    int written = 0;
    while (m_fd >= 0 && written < length) {
        const ssize_t n = ::write(m_fd, data + written, size_t(length - written));
        if (n > 0) {
            written += int(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The time-out applies to each wait, not to the whole transfer. If 60 of 100 bytes go
            // out and the next wait runs out, the result is 60.
            if (!wait_ready(m_fd, POLLOUT, timeout_ms))
                break;
        } else {
            break;
        }
    }
    return written;
}

int SerialPort::read(uint8_t *data, int capacity, int timeout_ms)
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size_t(capacity));
        if (n > 0)
            return int(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return -1;
        // Nothing there (or the other end is closed for now): wait once.
        if (timeout_ms <= 0 || !wait_ready(m_fd, POLLIN, timeout_ms))
            return 0;
        // A second empty read then returns 0 instead of waiting again, even if poll reported the
        // descriptor ready without data.
        timeout_ms = 0;
    }
}

void SerialPort::purge()
{
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIOFLUSH);
}

int SerialPort::modem_lines() const
{
    int status = 0;
    // -1 stays distinct from 0, which means that the lines were read and none is set.
    if (m_fd < 0 || ::ioctl(m_fd, TIOCMGET, &status) != 0)
        return -1;
    unsigned lines = 0;
    if (status & TIOCM_CTS)
        lines |= cts;
    if (status & TIOCM_DSR)
        lines |= dsr;
    if (status & TIOCM_RNG)
        lines |= ring;
    if (status & TIOCM_CD)
        lines |= carrier;
    return int(lines);
}

int SerialPort::set_output_line(Output line, bool level)
{
    // TIOCMBIS and TIOCMBIC change only the lines named in bits, so the other output line keeps
    // its level.
    int bits = line == Output::rts ? TIOCM_RTS : TIOCM_DTR;
    if (m_fd < 0 || ::ioctl(m_fd, level ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        return -1;
    return 0;
}

} // namespace platform
