#include "platform/serial_port.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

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
        const int r = ::poll(&entry, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

} // namespace

bool serial_line_mode(const SerialLineSettings &settings, termios &mode)
{
    const speed_t speed = speed_of(settings.bitrate);
    if (speed == B0)
        return false;
    ::cfmakeraw(&mode);
    mode.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    mode.c_cflag |= CLOCAL | CREAD | size_flag(settings.char_size);
    mode.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (settings.parity == 1 || settings.parity == 2) {
        mode.c_cflag |= PARENB | (settings.parity == 2 ? PARODD : 0);
        mode.c_iflag |= INPCK;
    }
    // Termios has no 1.5 stop bits: two come nearest.
    if (settings.stop_bits == 2 || settings.stop_bits == 15)
        mode.c_cflag |= CSTOPB;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    return ::cfsetispeed(&mode, speed) == 0 && ::cfsetospeed(&mode, speed) == 0;
}

SerialPort::~SerialPort()
{
    close();
}

std::string SerialPort::device_path(const std::string &port_name)
{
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
    m_fd = ::open(device_path(port_name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(Failure::open, errno);
    // Not shared: a second open of the device fails while this one holds it.
    if (::ioctl(m_fd, TIOCEXCL) != 0)
        return fail(Failure::open, errno);

    termios mode{};
    if (::tcgetattr(m_fd, &mode) != 0)
        return fail(Failure::settings, errno);
    if (!serial_line_mode(settings, mode))
        return fail(Failure::bitrate, EINVAL);
    if (settings.stop_bits == 15)
        m_warning = "1.5 stop bits are not available: the port runs with 2";
    if (::tcsetattr(m_fd, TCSANOW, &mode) != 0)
        return fail(Failure::settings, errno);
    purge();
    return true;
}

void SerialPort::close()
{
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
    int bits = line == Output::rts ? TIOCM_RTS : TIOCM_DTR;
    if (m_fd < 0 || ::ioctl(m_fd, level ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        return -1;
    return 0;
}

} // namespace platform
