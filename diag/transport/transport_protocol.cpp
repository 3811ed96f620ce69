/*
 * Carries what the transport protocols have in common: parameters looked up by name, the sending
 * of frames and the orderly end of a transfer that stopped. A frame sent during a transfer first
 * arms the channel's wait for its echo. When that wait runs out, the channel calls back here and
 * the transfer is given up. The ways of giving up shown here meet in abandon, which stops the
 * timers, resets the protocol and only then reports.
 */
#include "diag/transport/transport_protocol.h"

#include "diag/transport/transport_channel.h"

#include <cstdio>
#include <cstring>

// A negative size gives an empty buffer; cast directly to size_t it would ask for an enormous one.
TransportProtocol::TransportProtocol(TransportChannel *channel, int buffer_size)
    : m_channel(channel), m_buffer(size_t(buffer_size > 0 ? buffer_size : 0))
{}

TransportProtocol::~TransportProtocol() = default;

void TransportProtocol::set_parameter(bool *ok, const char *name, int value)
{
    bool known = true;
    // The protocol's own names come first, so one of them would hide a common name. The
    // identifiers go through their virtual setters, which a protocol may override.
    if (int *field = own_parameter(name))
        *field = value;
    else if (std::strcmp(name, "flow_control") == 0)
        m_flow_control = value != 0;
    else if (std::strcmp(name, "listen_only") == 0)
        m_listen_only = value != 0;
    else if (std::strcmp(name, "rxid") == 0)
        set_rx_id(uint32_t(value));
    else if (std::strcmp(name, "txid") == 0)
        set_tx_id(uint32_t(value));
    else
        known = false;
    // An unknown name changes nothing; the caller learns of it only through ok.
    if (ok)
        *ok = known;
}

int TransportProtocol::get_parameter(bool *ok, const char *name) const
{
    bool known = true;
    int value = 0;
    if (const int *field = own_parameter(name))
        value = *field;
    else if (std::strcmp(name, "flow_control") == 0)
        value = m_flow_control ? 1 : 0;
    else if (std::strcmp(name, "listen_only") == 0)
        value = m_listen_only ? 1 : 0;
    else if (std::strcmp(name, "rxid") == 0)
        value = int(rx_id());
    else if (std::strcmp(name, "txid") == 0)
        value = int(tx_id());
    else
        known = false;
    if (ok)
        *ok = known;
    return value;
}

void TransportProtocol::report_invalid_frame(const uint8_t *data, int length)
{
    uint8_t head[4] = {};
    for (int i = 0; i < 4 && i < length; ++i)
        head[i] = data[i];
    char text[64];
    std::snprintf(text, sizeof text, "Invalid Frame [%02x %02x %02x %02x] received.", head[0], head[1], head[2],
                  head[3]);
    m_channel->report(text);
}

void TransportProtocol::abandon(const char *transfer, const char *cause)
{
    char text[192];
    // The text must be complete before reset, which empties the packet and with it the length and
    // offset printed here.
    if (length_announced())
        std::snprintf(text, sizeof text, "%s of %d bytes abandoned after %d bytes: %s.", transfer, m_length, m_offset,
                      cause);
    else
        std::snprintf(text, sizeof text, "%s abandoned after %d bytes: %s.", transfer, m_offset, cause);
    m_channel->stop_timers();
    reset();
    m_channel->report(text);
}

void TransportProtocol::abandon_after_wait(int state, const char *transfer, const char *missing, int wait_ms)
{
    // A timer may run after its transfer has moved on; the state check makes such a late call
    // harmless.
    if (m_state != state)
        return;
    char cause[128];
    std::snprintf(cause, sizeof cause, "%s (%d ms)", missing, wait_ms);
    abandon(transfer, cause);
}

int TransportProtocol::send_frame(uint32_t id, const uint8_t *data, int length)
{
    // The wait is armed before the frame goes out, so that an echo arriving during the send
    // already finds it. Whether it is armed depends on the state, so a protocol must enter its new
    // state before it sends.
    const int wait = confirmation_wait_ms();
    if (wait > 0 && awaits_confirmation())
        m_channel->await_confirmation(uint32_t(wait));
    return m_channel->send_frame(id, data, length);
}

void TransportProtocol::on_confirmation_timeout()
{
    if (!awaits_confirmation())
        return;
    const int wait = confirmation_wait_ms();
    const char *name = confirmation_wait_name();
    char cause[96];
    // With a name the cause reads like "no transmit confirmation within N_As (1000 ms)", without
    // one "no transmit confirmation within 1000 ms".
    if (name)
        std::snprintf(cause, sizeof cause, "no transmit confirmation within %s (%d ms)", name, wait);
    else
        std::snprintf(cause, sizeof cause, "no transmit confirmation within %d ms", wait);
    // is_sending is evaluated before abandon runs; after the reset the state would no longer tell
    // the direction.
    abandon(is_sending() ? "Transmission" : "Reception", cause);
}
