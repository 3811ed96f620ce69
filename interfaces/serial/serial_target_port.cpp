/*
 * Builds the target operations out of single-byte sends and receives that block until done or
 * timed out. A memory or call operation sets the address, then sends its own command letter and
 * operands, and ends on the target's 'O'; the first step that fails ends it, and its code goes
 * back to the caller. The console line and the transaction count are reset by open and kept
 * without a lock, so calls must not overlap.
 */
#include "interfaces/serial/serial_target_port.h"

#include "settings/debug_trace.h"

namespace {

char printable(int byte)
{
    return byte < 33 || byte >= 127 ? ' ' : char(byte);
}

} // namespace

bool SerialTargetPort::open(const std::string &port_name, const platform::SerialLineSettings &settings, bool kline_echo)
{
    m_error.clear();
    m_line.clear();
    m_transactions = 0;
    m_kline_echo = kline_echo;
    if (port_name.empty()) {
        m_error = platform::no_port_chosen;
        return false;
    }
    if (m_port.open(port_name, settings))
        return true;
    switch (m_port.failure()) {
    case platform::SerialPort::Failure::open:
        m_error = "Create File '" + platform::SerialPort::device_path(port_name) +
            "' failed: " + std::to_string(m_port.error_number()) + " !";
        break;
    case platform::SerialPort::Failure::bitrate:
        m_error = m_port.bitrate_refusal();
        break;
    default:
        m_error = "Failed to set comm state";
        break;
    }
    return false;
}

void SerialTargetPort::send(uint8_t byte)
{
    // send returns nothing, so a failed write shows to the caller only through the answer awaited
    // afterwards.
    if (m_port.write(&byte, 1, m_waits.write_ms_per_byte + m_waits.write_ms_extra) != 1) {
        debug_trace("WriteFile() failed\n");
        return;
    }
    // The K-line hands every byte back: drop it.
    if (m_kline_echo)
        receive();
}

int SerialTargetPort::receive()
{
    uint8_t byte = 0;
    const int n = m_port.read(&byte, 1, m_waits.read_ms_per_byte + m_waits.read_ms_extra);
    if (n < 0) {
        debug_trace("Error: ReadFile() failed\n");
        return -1;
    }
    if (n != 1) {
        debug_trace("Error: receive() -> n!=1 (%d)\n", n);
        return -1;
    }
    return byte;
}

void SerialTargetPort::console_char(uint8_t c)
{
    if (c >= 32)
        m_line += char(c);
    // Control characters are not kept; a newline or the 80th character hands the line on.
    if (c == '\n' || int(m_line.size()) >= console_capacity) {
        if (m_console)
            m_console(m_line);
        m_line.clear();
    }
}

int SerialTargetPort::await(uint8_t letter)
{
    for (;;) {
        const int byte = receive();
        if (byte < 0)
            return no_answer;
        // Tested before the awaited letter, so 'C' cannot serve as a command letter. Each receive
        // has its own time-out, so a steady stream of console pairs prolongs the wait.
        if (byte == 'C') {
            const int c = receive();
            if (c < 0)
                return no_answer;
            console_char(uint8_t(c));
            continue;
        }
        if (byte != letter) {
            m_wrong_byte = byte;
            debug_trace("comm_error %02x, %02x '%c'\n", byte, letter, printable(byte));
            return wrong_answer;
        }
        return ok;
    }
}

int SerialTargetPort::command(uint8_t letter)
{
    send(letter);
    return await(letter);
}

int SerialTargetPort::count_transaction()
{
    // open zeroes the count and start makes it 1, so the third read_memory after that is number 4
    // and fetches the console first; writes and calls do not count.
    return ++m_transactions % 4 == 0 ? fetch_console() : ok;
}

int SerialTargetPort::start()
{
    count_transaction();
    const int r = command('S');
    return r != ok ? r : await('O');
}

int SerialTargetPort::end()
{
    count_transaction();
    const int r = command('E');
    return r != ok ? r : await('O');
}

int SerialTargetPort::fetch_console()
{
    if (const int r = command('B'); r != ok)
        return r;
    // The count is one byte, 0 to 255, and the characters follow bare, without a 'C' before each.
    const int count = receive();
    if (count < 0)
        return no_answer;
    for (int i = 0; i < count; ++i) {
        const int c = receive();
        if (c < 0)
            return no_answer;
        console_char(uint8_t(c));
    }
    return ok;
}

int SerialTargetPort::set_address(uint32_t address)
{
    if (const int r = command('N'); r != ok)
        return r;
    // Highest byte first, whatever the target's byte order: 0x12345678 goes out as 12 34 56 78.
    for (int shift = 24; shift >= 0; shift -= 8)
        send(uint8_t(address >> shift));
    const int r = await('O');
    if (r == wrong_answer)
        debug_trace("RESP: %02x, '%c'\n", m_wrong_byte, printable(m_wrong_byte));
    return r;
}

int SerialTargetPort::read_memory(uint32_t address, uint8_t *buffer, int length)
{
    if (const int r = count_transaction(); r != ok)
        return r;
    if (const int r = set_address(address); r != ok)
        return r;
    if (const int r = command('I'); r != ok)
        return r;
    // The length travels as one byte, so it must not exceed 255. The data is taken raw: a 0x43 in
    // it is not a console mark. On a time-out the buffer keeps the bytes that arrived.
    send(uint8_t(length));
    for (int i = 0; i < length; ++i) {
        const int byte = receive();
        if (byte < 0)
            return no_answer;
        buffer[i] = uint8_t(byte);
    }
    return await('O');
}

int SerialTargetPort::write_memory(uint32_t address, const uint8_t *buffer, int length)
{
    if (const int r = set_address(address); r != ok)
        return r;
    if (const int r = command('J'); r != ok)
        return r;
    send(uint8_t(length));
    for (int i = 0; i < length; ++i)
        send(buffer[i]);
    return await('O');
}

int SerialTargetPort::call(uint32_t address)
{
    if (const int r = set_address(address); r != ok)
        return r;
    if (const int r = command('H'); r != ok)
        return r;
    return await('O');
}
