/*
 * Carries one command at a time to the ECU and its reply back. send_command() arms the hand-over,
 * sends and waits, while the receive path calls hand_over_response() to copy the reply and release
 * the wait. Two flags under m_response_lock link the two sides: a reply is wanted, a reply is
 * there. The wait sleeps on a condition variable or, once the medium is taken over, reads the
 * packets itself. The rest keeps the DAQ lists sorted by event channel and writes trace lines.
 */
#include "diag/calibration/cal_protocol_handler.h"

#include "core/description_log_sink.h"
#include "diag/calibration/daq_list.h"
#include "settings/debug_trace.h"
#include "settings/text_util.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

CalProtocolHandler::CalProtocolHandler() = default;

CalProtocolHandler::~CalProtocolHandler() = default;

int CalProtocolHandler::wait_response(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeout_ms == 0 ? m_response_timeout_ms : timeout_ms);
    // The choice hangs on whether take_over() succeeded, not on whether a reader is set: after a
    // refusal the receive thread still reads, and only its hand-over can end the wait.
    return m_medium_taken ? wait_reading(deadline) : wait_handed_over(deadline);
}

bool CalProtocolHandler::take_response_locked()
{
    const bool ready = m_response_ready;
    m_response_ready = false;
    return ready;
}

int CalProtocolHandler::wait_handed_over(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_response_lock);
    // Checked under the lock, so a response handed over at the time-out still counts.
    if (m_response_came.wait_until(lock, deadline, [this] { return take_response_locked(); }))
        return ok;
    // Disarmed under the same lock as the last check: a reply comes either before it and counts,
    // or after it and is refused by hand_over_response().
    m_awaiting_response = false;
    return timed_out;
}

int CalProtocolHandler::wait_reading(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(m_response_lock);
            // Looked at before the deadline, so a reply fetched by the last read_packets() still
            // counts.
            if (take_response_locked())
                return ok;
            if (now >= deadline)
                break;
        }
        // The reply itself, or DAQ packets before it. No other thread reads
        // the medium meanwhile, so none hands the reply over.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        if (!m_reader->read_packets(left.count()))
            break; // the medium closed under the wait: no reply comes
    }
    std::lock_guard<std::mutex> lock(m_response_lock);
    m_awaiting_response = false;
    return timed_out;
}

void CalProtocolHandler::signal_response()
{
    m_response_came.notify_one();
}

void CalProtocolHandler::put_ordered(uint8_t *into, int count, uint32_t value, bool high_first)
{
    // Byte i is the i-th lowest of the value: 0x1234 with count 2 is stored as 34 12, or with
    // high_first as 12 34, where i = 0 goes to index 1.
    for (int i = 0; i < count; ++i)
        into[high_first ? count - 1 - i : i] = uint8_t(value >> (8 * i));
}

CalProtocolHandler::Exchange CalProtocolHandler::send_command(const uint8_t *packet, int length, bool wait)
{
    Exchange exchange;
    // This path does not arm the hand-over, and `waited` keeps its initial ok.
    if (!wait) {
        exchange.sent = send(packet, length);
        return exchange;
    }
    {
        std::lock_guard<std::mutex> lock(m_response_lock);
        // Armed before the send, since the reply can reach the receive thread before send()
        // returns.
        m_response_ready = false;
        m_awaiting_response = true;
    }
    // From before the send: the reply must not wake the receive thread.
    if (m_reader && !m_medium_taken)
        m_medium_taken = m_reader->take_over();
    exchange.sent = send(packet, length);
    if (exchange.sent == ok) {
        exchange.waited = wait_response(0);
    } else {
        std::lock_guard<std::mutex> lock(m_response_lock);
        m_awaiting_response = false;
    }
    // A default thread id matches no running thread, so until keep_medium_on_this_thread() is
    // called each command hands the medium back here.
    if (std::this_thread::get_id() != m_keeping_thread)
        release_medium();
    return exchange;
}

void CalProtocolHandler::release_medium()
{
    if (!m_medium_taken)
        return;
    m_medium_taken = false;
    m_reader->hand_back();
}

bool CalProtocolHandler::hand_over_response(const uint8_t *packet, int length, uint8_t *into, int capacity,
                                            int *stored_length)
{
    {
        std::lock_guard<std::mutex> lock(m_response_lock);
        if (!m_awaiting_response)
            return false;
        const int stored = std::min(length, capacity);
        // Copied under the lock and before the ready flag is set, so the command that sees the
        // flag finds the whole reply; a longer packet is cut to `capacity`.
        std::memcpy(into, packet, size_t(stored));
        *stored_length = stored;
        m_awaiting_response = false;
        m_response_ready = true;
    }
    // After the unlock: the woken command does not find the lock still held.
    signal_response();
    return true;
}

void CalProtocolHandler::clear_daq_lists()
{
    m_daq_lists.clear();
}

void CalProtocolHandler::insert_daq_list(DaqList *list)
{
    // With channels 1, 3, 5 a new 3 lands before the old 3, and find_daq_list() then returns the
    // new one.
    const auto place = std::find_if(m_daq_lists.begin(), m_daq_lists.end(), [list](const std::unique_ptr<DaqList> &it) {
        return it->event_channel() >= list->event_channel();
    });
    m_daq_lists.emplace(place, list);
}

DaqList *CalProtocolHandler::find_daq_list(uint32_t event_channel) const
{
    for (const std::unique_ptr<DaqList> &list : m_daq_lists)
        if (list->event_channel() == event_channel)
            return list.get();
    return nullptr;
}

const char *CalProtocolHandler::identification(int) const
{
    return nullptr;
}

void CalProtocolHandler::log(const char *format, ...)
{
    if (!m_log_sink)
        return;
    // Formatted whole: the sink decides how much of a long line it shows.
    va_list arguments;
    va_start(arguments, format);
    const std::string text = string_vprintf(format, arguments);
    va_end(arguments);
    // Passed as an argument, so a percent sign in the text is not read as a format.
    m_log_sink->info("%s", text.c_str());
}

void CalProtocolHandler::log_command(const char *protocol, const char *command, const uint8_t *bytes, int count,
                                     const char *outcome)
{
    if (!m_log_sink)
        return;
    // The bytes in hex by hand: the line is made for every command, on the
    // round trip's own time.
    static constexpr char digits[] = "0123456789abcdef";
    std::string line = protocol;
    line += ": ";
    line += command;
    line += " / ";
    for (int i = 0; i < count; ++i) {
        // Three characters without a terminator: 0x1B appends "1b ", and sizeof gives the exact
        // length.
        const char hex[3] = {digits[bytes[i] >> 4], digits[bytes[i] & 0x0F], ' '};
        line.append(hex, sizeof hex);
    }
    line += " -> ";
    line += outcome;
    if (m_frames_to_debug_trace)
        debug_trace("%s", line.c_str());
    else
        m_log_sink->info("%s\n", line.c_str());
}
