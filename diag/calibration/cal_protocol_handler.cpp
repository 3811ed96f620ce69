#include "diag/calibration/cal_protocol_handler.h"

#include "core/description_log_sink.h"
#include "diag/calibration/daq_list.h"
#include "settings/debug_trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

CalProtocolHandler::CalProtocolHandler() = default;

CalProtocolHandler::~CalProtocolHandler() = default;

int CalProtocolHandler::wait_response(int timeout_ms)
{
    const auto limit = std::chrono::milliseconds(timeout_ms == 0 ? m_response_timeout_ms : timeout_ms);
    std::unique_lock<std::mutex> lock(m_response_lock);
    // Checked under the lock, so a response handed over at the time-out still counts.
    if (m_response_came.wait_for(lock, limit, [this] { return m_response_ready; })) {
        m_response_ready = false;
        return ok;
    }
    m_awaiting_response = false;
    return timed_out;
}

void CalProtocolHandler::signal_response()
{
    m_response_came.notify_one();
}

void CalProtocolHandler::put_ordered(uint8_t *into, int count, uint32_t value, bool high_first)
{
    for (int i = 0; i < count; ++i)
        into[high_first ? count - 1 - i : i] = uint8_t(value >> (8 * i));
}

void CalProtocolHandler::expect_response()
{
    std::lock_guard<std::mutex> lock(m_response_lock);
    m_response_ready = false;
    m_awaiting_response = true;
}

bool CalProtocolHandler::hand_over_response(const uint8_t *packet, int length, uint8_t *into, int capacity,
                                            int *stored_length)
{
    {
        std::lock_guard<std::mutex> lock(m_response_lock);
        if (!m_awaiting_response)
            return false;
        const int stored = std::min(length, capacity);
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
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    m_log_sink->info("%s", text);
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
