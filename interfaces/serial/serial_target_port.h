#pragma once
// One open connection to the monitor program of a serial target: the byte
// transport (with the K-line echo dropped) and the monitor protocol. The
// host sends a command letter and waits for the same letter back; while it
// waits, every "C" is followed by one character of the target's console,
// which is gathered into lines of at most 80 characters.
#include "platform/serial_port.h"

#include <cstdint>
#include <functional>
#include <string>

class SerialTargetPort
{
public:
    // Protocol results.
    enum Result { ok = 0, no_answer = -1, wrong_answer = -2 };
    static constexpr int console_capacity = 80;
    // Time-outs: a read waits 100 ms per byte plus 100 ms, a write 10 ms per
    // byte plus 20 ms. Tests of a target that answers lengthen them, so that
    // an answer late on a busy machine is not taken for a silent target.
    struct Waits
    {
        int read_ms_per_byte = 100;
        int read_ms_extra = 100;
        int write_ms_per_byte = 10;
        int write_ms_extra = 20;
    };

    using ConsoleSink = std::function<void(const std::string &line)>;

    SerialTargetPort(ConsoleSink console, const Waits &waits)
        : m_console(std::move(console)), m_waits(waits)
    {
    }

    // Opens the port; false with error_text() ("Create File '...' failed: 2 !").
    bool open(const std::string &port_name, const platform::SerialLineSettings &settings, bool kline_echo);
    const std::string &error_text() const { return m_error; }
    // Set by open for a framing the port cannot give (1.5 stop bits).
    const std::string &warning_text() const { return m_port.warning_text(); }
    bool is_open() const { return m_port.is_open(); }

    int start();
    int end();
    int read_memory(uint32_t address, uint8_t *buffer, int length);
    int write_memory(uint32_t address, const uint8_t *buffer, int length);
    int call(uint32_t address);

    uint32_t transactions() const { return m_transactions; }

private:
    void send(uint8_t byte);
    // The next byte, or -1 after the time-out.
    int receive();
    // Waits for the letter, serving console pairs on the way.
    int await(uint8_t letter);
    int command(uint8_t letter);
    // Counts a transaction; every fourth one fetches the console first.
    int count_transaction();
    int fetch_console();
    int set_address(uint32_t address);
    void console_char(uint8_t c);

    platform::SerialPort m_port;
    ConsoleSink m_console;
    Waits m_waits;
    bool m_kline_echo = false;
    std::string m_error;
    std::string m_line;
    uint32_t m_transactions = 0;
    int m_wrong_byte = 0; // the last byte that was not the awaited letter
};
