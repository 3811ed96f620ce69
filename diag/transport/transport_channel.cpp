/*
 * Links an owner's frames, packets and timers to one transport protocol, picked by name. Frames,
 * echoes and due timers are passed to the protocol, and settle() then compares its state with the
 * channel's own flags to notice a transmission that ended without success. Timer expiries only set
 * bits in m_due; run_due_timers() does their work later. Error texts that repeat within a window
 * are counted instead of reported each time. Without a protocol, calls do nothing and queries
 * return 0, false or null.
 */
#include "diag/transport/transport_channel.h"

#include "diag/transport/transport_protocol.h"
#include "diag/transport/transport_protocol_type.h"

#include <cstdio>
#include <cstring>

void TransportTimer::fire(uint32_t, uint32_t)
{
    // Only marks the timer as due, because an expiry runs under the wheel's mutex; the handlers
    // wait for run_due_timers(). The bit is set before timer_due(), so whoever that call wakes
    // finds it.
    m_channel->m_due.fetch_or(1u << m_which);
    m_channel->timer_due();
}

TransportChannel::TransportChannel(uint32_t rx_id, uint32_t tx_id, const char *protocol_name, const char *channel_name)
    : m_name(channel_name ? channel_name : ""), m_protocol(TransportProtocolType::create(protocol_name, this))
{
    if (m_protocol) {
        m_protocol->set_tx_id(tx_id);
        m_protocol->set_rx_id(rx_id);
    }
    // The timers are made after the protocol, which already holds a pointer to this channel, so a
    // protocol's constructor must not start one.
    for (int i = 0; i < timer_count; ++i)
        m_timers[i] = std::make_unique<TransportTimer>(this, i);
}

TransportChannel::~TransportChannel()
{
    // Not reset(): the protocol may call back into the owner, whose part of
    // the object is gone already (and so is its timer_service()).
    cancel_timers();
}

void TransportChannel::set_attr_int(bool *ok, const char *name, int value)
{
    if (ok)
        *ok = false;
    if (m_protocol)
        m_protocol->set_parameter(ok, name, value);
}

int TransportChannel::get_attr_int(bool *ok, const char *name) const
{
    if (ok)
        *ok = false;
    if (!m_protocol)
        return 0;
    // The channel keeps this value itself, so it is answered before the protocol is asked for the
    // name.
    if (std::strcmp(name, "tx_status") == 0) {
        if (ok)
            *ok = true;
        return m_transmit_status;
    }
    return m_protocol->get_parameter(ok, name);
}

bool TransportChannel::is_busy() const
{
    return m_protocol && m_protocol->is_busy();
}

uint32_t TransportChannel::tx_id() const
{
    return m_protocol ? m_protocol->tx_id() : 0;
}

uint32_t TransportChannel::rx_id() const
{
    return m_protocol ? m_protocol->rx_id() : 0;
}

bool TransportChannel::is_rx_id(uint32_t id) const
{
    return m_protocol && m_protocol->is_rx_id(id);
}

bool TransportChannel::is_tx_id(uint32_t id) const
{
    return m_protocol && m_protocol->is_tx_id(id);
}

bool TransportChannel::is_listen_only() const
{
    return m_protocol && m_protocol->listen_only();
}

void TransportChannel::on_tx_confirmed(uint32_t id)
{
    if (!m_protocol)
        return;
    // The wait ends before the protocol hears of the echo, since the protocol may send its next
    // frame in that call and arm a new wait, which has to survive.
    if (m_awaiting_echo) {
        m_awaiting_echo = false;
        stop_timer(confirmation);
    }
    m_protocol->on_tx_confirmed(id);
    settle();
}

void TransportChannel::on_frame_received(const uint8_t *data, int length, uint32_t id)
{
    if (!m_protocol)
        return;
    m_protocol->receive_frame(data, length, id);
    settle();
}

const uint8_t *TransportChannel::packet_data() const
{
    return m_protocol ? m_protocol->buffer() : nullptr;
}

int TransportChannel::packet_length() const
{
    return m_protocol ? m_protocol->length() : 0;
}

bool TransportChannel::transmit(const uint8_t *data, int length)
{
    if (!m_protocol)
        return false;
    // Only fills the protocol's buffer; start_transmit() does the sending. A refused packet leaves
    // the buffer and its length as they were.
    const int limit = m_protocol->max_packet_length();
    if (length < 0 || length > limit) {
        char text[96];
        std::snprintf(text, sizeof text, "Packet of %d bytes refused: the protocol carries at most %d.", length, limit);
        report(text);
        return false;
    }
    if (length > 0)
        std::memcpy(m_protocol->buffer(), data, size_t(length));
    m_protocol->set_length(length);
    return true;
}

void TransportChannel::start_transmit()
{
    if (!m_protocol || m_protocol->listen_only())
        return;
    m_protocol->transmit();
    // A protocol that sent nothing (an empty packet) has nothing to end.
    m_transmit_pending = m_protocol->is_sending();
    settle();
}

void TransportChannel::complete_transmission()
{
    // Cleared before the callback, so the settle() that follows does not take the finished
    // transmission for a failed one, and a transmission started in the callback keeps its own
    // flag.
    m_transmit_pending = false;
    m_transmit_status = transmit_ok;
    on_packet_transmitted();
}

void TransportChannel::settle()
{
    if (m_awaiting_echo && !m_protocol->awaits_confirmation()) {
        m_awaiting_echo = false;
        stop_timer(confirmation);
    }
    // Success clears the flag in complete_transmission(), so a flag still set while the protocol
    // no longer sends means the transfer was given up. It is cleared before the callback, so a
    // nested settle() cannot report the failure twice.
    if (m_transmit_pending && !m_protocol->is_sending()) {
        m_transmit_pending = false;
        m_transmit_status = transmit_failed;
        on_packet_transmit_failed();
    }
}

void TransportChannel::await_confirmation(uint32_t wait_ms)
{
    // With no timer to bound the wait, the flag stays false and the echo is simply taken when it
    // comes.
    if (!has_timer_service())
        return;
    m_awaiting_echo = true;
    restart_timer(confirmation, wait_ms);
}

void TransportChannel::reset()
{
    // Cleared first, so a transmission cut off by a reset does not lead to
    // on_packet_transmit_failed().
    m_transmit_pending = false;
    // The repeats counted so far are reported now, and counting starts
    // afresh: the window's timer goes.
    end_report_window();
    m_reported_count = 0;
    cancel_timers();
    if (m_protocol)
        m_protocol->reset();
}

void TransportChannel::stop_timers()
{
    // The report window is left out: it belongs to the error texts, not to a transfer, and goes on
    // counting.
    for (Timer which : {timer_b, timer_c, timer_a, timer_d, confirmation})
        stop_timer(which);
    m_awaiting_echo = false;
}

void TransportChannel::cancel_timers()
{
    stop_timers();
    stop_timer(report_window);
    // Forgotten only after the stops above, which cancel through this pointer.
    m_armed_wheel = nullptr;
}

void TransportChannel::restart_timer(Timer which, uint32_t delay_ms)
{
    // The stop also clears the due bit. Without that, start_timer() would refuse to arm a timer
    // whose expiry is still waiting to be handled.
    stop_timer(which);
    start_timer(which, delay_ms);
}

void TransportChannel::report(const char *text)
{
    // Without a timer no window could ever end, so each text is reported at once and none is
    // counted.
    if (!has_timer_service()) {
        report_error(text);
        return;
    }
    for (int i = 0; i < m_reported_count; ++i) {
        if (std::strcmp(m_reported[i].text, text) == 0) {
            ++m_reported[i].repeats;
            return;
        }
    }
    report_error(text);
    // A text that finds the table full, or is too long for an entry, has been reported but is not
    // remembered, so its repeats are reported one by one.
    if (m_reported_count == reported_text_count || std::strlen(text) >= sizeof m_reported[0].text)
        return;
    ReportedText &reported = m_reported[m_reported_count++];
    std::strcpy(reported.text, text);
    reported.repeats = 0;
    start_timer(report_window, report_window_ms);
}

void TransportChannel::end_report_window()
{
    // A text that came again stays counted for the next window; one that
    // did not leaves the table.
    int kept = 0;
    // Closes the gaps while it walks: with repeats of 2, 0 and 5, two lines are reported, and the
    // first and third entries end up at 0 and 1.
    for (int i = 0; i < m_reported_count; ++i) {
        ReportedText &reported = m_reported[i];
        if (reported.repeats == 0)
            continue;
        // The added words and a ten-digit count take 37 characters, which the 48 extra bytes hold.
        char line[sizeof reported.text + 48];
        std::snprintf(line, sizeof line, "%s (%d more in the last second)", reported.text, reported.repeats);
        report_error(line);
        reported.repeats = 0;
        if (kept != i)
            m_reported[kept] = reported;
        ++kept;
    }
    m_reported_count = kept;
    if (kept > 0)
        start_timer(report_window, report_window_ms);
}

void TransportChannel::start_timer(Timer which, uint32_t delay_ms)
{
    TimerWheel *wheel = timer_service();
    if (!wheel)
        return;
    // Under the wheel's mutex, which its expiries hold: the timer cannot
    // fall due between the look at its due bit and the arming.
    wheel->lock();
    // A timer already due is not armed again; its waiting expiry is left to run_due_timers().
    if (!(m_due.load() & (1u << which))) {
        wheel->schedule(m_timers[which].get(), delay_ms);
        m_armed_wheel = wheel;
    }
    wheel->unlock();
}

void TransportChannel::stop_timer(Timer which)
{
    // Cancels on the wheel that was armed, not on timer_service(), which the destructor can no
    // longer ask. Null means nothing has been armed.
    if (m_armed_wheel)
        m_armed_wheel->cancel(m_timers[which].get());
    // After the cancel: an expiry that came before it is dropped too.
    m_due.fetch_and(~(1u << which));
}

void TransportChannel::run_due_timers()
{
    // One bit at a time: a handler that stops a later timer drops its expiry.
    const auto take = [this](Timer which) { return (m_due.fetch_and(~(1u << which)) & (1u << which)) != 0; };
    if (take(confirmation) && m_protocol) {
        m_awaiting_echo = false;
        m_protocol->on_confirmation_timeout();
    }
    if (take(timer_a))
        on_timer_a();
    if (take(timer_b))
        on_timer_b();
    if (take(timer_c))
        on_timer_c();
    if (take(timer_d))
        on_timer_d();
    if (take(report_window))
        end_report_window();
    // settle() uses m_protocol unchecked, so the test has to be made here.
    if (m_protocol)
        settle();
}

void TransportChannel::on_timer_a()
{
    if (m_protocol)
        m_protocol->on_timer_a();
}

void TransportChannel::on_timer_b()
{
    if (m_protocol)
        m_protocol->on_timer_b();
}

void TransportChannel::on_timer_c()
{
    if (m_protocol)
        m_protocol->on_timer_c();
}

void TransportChannel::on_timer_d()
{
    if (m_protocol)
        m_protocol->on_timer_d();
}

void TransportChannel::finish_receive()
{
    if (!m_protocol)
        return;
    // The protocol may change its state in this call, so settle() follows, as it does after a
    // frame.
    m_protocol->finish_receive();
    settle();
}
