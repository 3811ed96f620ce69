#pragma once
// A serial port on a terminal device: opened for reading and writing, not
// shared (TIOCEXCL), in raw mode with every flow control off, with the line
// settings of the serial interfaces. Reads wait with poll for a time-out;
// the modem lines are read and switched with TIOCMGET, TIOCMBIS and TIOCMBIC.
#include <cstdint>
#include <string>
#include <vector>

struct termios;

namespace platform {

// The failure text of a port whose name is empty: no port was chosen.
inline constexpr const char *no_port_chosen = "No serial port chosen: choose one in the interface's settings";

struct SerialLineSettings
{
    uint32_t bitrate = 19200;
    // 1, 2, or 15 for one and a half, which termios cannot give: the port
    // then runs with two and warns once.
    uint32_t stop_bits = 1;
    uint32_t char_size = 8; // 5 to 8; other values keep 8
    uint32_t parity = 0;    // 0 none, 1 even, 2 odd
};

// Turns a terminal mode into the raw mode of the settings: no line editing,
// echo, signals or output processing, every flow control off, the receiver
// on, the speed, size, parity (checked on input) and stop bits. A bitrate
// without a termios speed constant leaves 38400 in the mode (SerialPort::open
// then sets the rate itself); false for bitrate 0.
bool serial_line_mode(const SerialLineSettings &settings, termios &mode);
// True when termios has a speed constant for the bitrate.
bool has_termios_speed(uint32_t bitrate);

// The serial ports the system has, as device paths below dev_dir: ttyS<n>,
// ttyUSB<n> and ttyACM<n> in this order, each by number, then the links of
// serial/by-id by name.
std::vector<std::string> serial_port_paths(const std::string &dev_dir = "/dev");

class SerialPort
{
public:
    // Modem line bits of modem_lines().
    enum Line : unsigned { cts = 1, dsr = 2, ring = 4, carrier = 8 };
    // The two output lines that set_output_line switches.
    enum class Output { rts, dtr };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // The device of a port name: "COMn" is /dev/ttyS<n-1>; a name with a "/"
    // is a path; any other name is a file of /dev ("ttyUSB0").
    static std::string device_path(const std::string &port_name);

    // The step at which open failed.
    enum class Failure { none, open, bitrate, settings };

    // Opens the port's device and applies the settings. False when a step
    // failed (failure(), with the system's error number); the port is then
    // closed.
    bool open(const std::string &port_name, const SerialLineSettings &settings);
    void close();
    bool is_open() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    Failure failure() const { return m_failure; }
    int error_number() const { return m_errno; }
    // Set by open when the settings asked for a framing the port cannot give
    // (1.5 stop bits); empty otherwise.
    const std::string &warning_text() const { return m_warning; }
    // The text for Failure::bitrate: the rate and the system's reason, or the
    // rate the device offered instead when it rounded the asked one far off.
    std::string bitrate_refusal() const;
    static std::string bitrate_refusal(uint32_t asked, uint32_t offered, int error_number);

    // Writes all bytes, waiting for room up to timeout_ms; the number written.
    int write(const uint8_t *data, int length, int timeout_ms);
    // Reads up to `capacity` bytes that are there, waiting up to timeout_ms for
    // the first; 0 after the time-out, -1 on an error.
    int read(uint8_t *data, int capacity, int timeout_ms);
    // Discards what is received and not yet read, and what is not yet sent.
    void purge();

    // The Line bits of the input lines, or -1 when they cannot be read (a
    // pseudo-terminal has none).
    int modem_lines() const;
    // 0, or -1 when the port refused.
    int set_output_line(Output line, bool level);

private:
    bool fail(Failure failure, int error_number);

    int m_fd = -1;
    Failure m_failure = Failure::none;
    int m_errno = 0;
    uint32_t m_bitrate = 0;
    uint32_t m_offered_bitrate = 0;
    std::string m_warning;
};

} // namespace platform
