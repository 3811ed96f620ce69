/*
 * Links the calibration masters and the description readers to the interfaces that carry their
 * traffic. Commands leave through the owner's send_frame, and replies come back through the frame
 * handler, which passes them to the master. A waiting command can also read the medium itself:
 * take_over closes the carrier's receive gate, read_packets then runs the carrier's receive on the
 * command's own thread, and hand_back opens the gate again. The log sink formats each text once
 * and sorts it by level.
 */
#include "interfaces/diag/diag_adapters.h"

#include "interfaces/can/vyr_can_if.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "platform/wait.h"
#include "settings/debug_trace.h"

#include <cstdarg>
#include <cstdio>

int DiagXcpMaster::send(const uint8_t *data, int length)
{
    return m_owner->send_frame(data, length) < 0 ? transmit_error : ok;
}

const char *DiagXcpMaster::identification(int index) const
{
    // The range check comes first, so id_text is not asked for an index outside 0 to id_text_count
    // - 1.
    if (index < 0 || index >= id_text_count || id_text(index).empty())
        return nullptr;
    return id_text(index).c_str();
}

int DiagCcpMaster::send(const uint8_t *data, int length)
{
    return m_owner->send_frame(data, length) < 0 ? transmit_error : ok;
}

bool UdpResponseReader::take_over()
{
    m_udp->receive_gate().close();
    return true;
}

void UdpResponseReader::hand_back()
{
    m_udp->receive_gate().open();
}

bool UdpResponseReader::read_packets(int64_t timeout_us)
{
    return m_udp->wait_for_datagrams(timeout_us);
}

bool CanResponseReader::take_over()
{
    // Without an event the answer is false before the gate is touched, so the interface's own
    // reading goes on as before.
    if (m_can->frame_event().fd < 0)
        return false;
    m_can->receive_gate().close();
    return true;
}

void CanResponseReader::hand_back()
{
    m_can->receive_gate().open();
}

bool CanResponseReader::read_packets(int64_t timeout_us)
{
    // The event is gone once the carrier stops; its stop sets it first, so a
    // command asleep on it wakes and reads what came before the bus off.
    const platform::WaitHandle event = m_can->frame_event();
    if (event.fd < 0)
        return false;
    // The result 0 is the index of the one handle waited on, so frames are read only when the
    // event fired. A timeout is no failure: the answer stays true as long as the event still
    // exists.
    const int ready = platform::wait_any_us({event}, timeout_us);
    if (ready == platform::wait_failed)
        return false;
    if (ready == 0)
        m_can->receive_frames();
    return m_can->frame_event().fd >= 0;
}

int DiagFrameHandler::on_frame(const uint8_t *data, int length, const TimeValue &time, const void *)
{
    if (m_master) {
        // The time must be set before receive, which handles the packet at once and would
        // otherwise work with the time of the packet before.
        m_master->set_receive_time(time.seconds, time.microseconds);
        m_master->receive(keys()[0], data, length);
    }
    return 0;
}

void DiagLogSink::write(Level level, const char *format, va_list args)
{
    char text[max_text];
    // A text longer than 1023 characters is cut there, the last byte being the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    if (!m_owner)
        return;
    // The finished text goes out as an argument of "%s", since a percent sign in it would
    // otherwise be read as a format again.
    switch (level) {
    // The debug level (names a description file uses beyond the reader's
    // tables) goes to the debug trace, not to the message window.
    case Level::debug: debug_trace("%s", text); break;
    case Level::info: m_owner->message_printf("%s", text); break;
    case Level::warning: m_owner->warning_printf("%s", text); break;
    case Level::error: m_owner->error_printf("%s", text); break;
    }
}

#define DIAG_LOG_SINK_LEVEL(operation, level)                                                                         \
    void DiagLogSink::operation(const char *format, ...)                                                               \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        write(level, format, args);                                                                                    \
        va_end(args);                                                                                                  \
    }
DIAG_LOG_SINK_LEVEL(debug, Level::debug)
DIAG_LOG_SINK_LEVEL(info, Level::info)
DIAG_LOG_SINK_LEVEL(warning, Level::warning)
DIAG_LOG_SINK_LEVEL(error, Level::error)
#undef DIAG_LOG_SINK_LEVEL
