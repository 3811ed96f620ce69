/*
 * Opens, tests and closes a VW TP 2.0 channel around the data transfer inherited from VW TP 1.6. A
 * transmit on an idle channel sends the set-up request; the response supplies the transmit
 * identifier, two channel tests follow the parameter response, and only then does the waiting
 * packet go out. m_state carries this sequence from one received frame to the next. Timer D,
 * started when the set-up ends, tests a resting channel; the answer comes back as a 0xA1 frame.
 */
#include "diag/transport/vwtp20_protocol.h"

#include "diag/transport/transport_channel.h"

#include <cstdio>

Vwtp20Protocol::Vwtp20Protocol(TransportChannel *channel) : Vwtp16Protocol(channel)
{
    m_block_size = 15;
    m_node_id_local = 0;
    m_node_id_remote = 1;
    m_setup_tx_id = 0x200;
    m_setup_rx_id = 0x201;
}

void Vwtp20Protocol::send_setup_request()
{
    // The application type 0x01 and the identifier the peer is to send on.
    const uint8_t frame[] = {uint8_t(m_node_id_remote), vwtp_setup_request,    0x00, 0x10,
                             uint8_t(rx_id() & 0xFF),   uint8_t(rx_id() >> 8), 0x01};
    m_state = awaiting_setup;
    start_setup_wait();
    send_frame(setup_tx_id(), frame, int(sizeof frame));
}

void Vwtp20Protocol::send_parameter_request()
{
    // A new channel is numbered from 0 and owes its full count of tests again, whatever an earlier
    // channel left in these fields.
    m_tx_sn = 0;
    m_test_repeats = channel_tests_after_setup;
    Vwtp16Protocol::send_parameter_request();
}

void Vwtp20Protocol::send_channel_test()
{
    const uint8_t frame = 0xA3;
    send_frame(data_tx_id(), &frame, 1);
}

bool Vwtp20Protocol::is_sending() const
{
    return m_state == transmit_held || Vwtp16Protocol::is_sending();
}

bool Vwtp20Protocol::awaits_confirmation() const
{
    // A channel test is bounded by the keep-alive period.
    return is_busy() && m_state != testing_channel && m_state != transmit_held;
}

void Vwtp20Protocol::transmit()
{
    if (m_listen_only || m_length <= 0)
        return;
    switch (m_state) {
    case testing_channel:
        // Nothing of the held packet is sent yet: an abandon counts none.
        m_offset = 0;
        // receive_parameters() sends the packet when the answer arrives; on_timer_d() abandons it
        // when the period runs out first.
        m_state = transmit_held;
        return;
    case transmit_held:
    case awaiting_setup:
    case awaiting_parameters:
        return;
    case idle:
        send_setup_request();
        return;
    default:
        send_first_data_frame();
    }
}

void Vwtp20Protocol::receive_setup_response(const uint8_t *data, int length)
{
    switch (data[1]) {
    case vwtp_setup_accepted:
        if (length < 6)
            return;
        // Low byte first: 0x40 and 0x07 give 0x740. data_tx_id() returns this value, so it is set
        // before the parameter request.
        set_tx_id(uint32_t(data[4] | data[5] << 8));
        send_parameter_request();
        return;
    case 0xD6:
    case 0xD7:
    case 0xD8:
        abandon("Transmission", "channel set-up refused");
        return;
    default:
        return;
    }
}

void Vwtp20Protocol::receive_parameters(const uint8_t *data)
{
    if (m_state == awaiting_parameters) {
        take_parameters(data);
        // With the count at 2, the first 0xA1 frame sends a test and leaves 1, the second sends
        // another and leaves 0, and the third opens the channel.
        if (m_test_repeats > 0) {
            --m_test_repeats;
            // The set-up goes on with the answer to the channel test, which
            // the set-up timeout bounds like the parameter response.
            start_setup_wait();
            send_channel_test();
        } else {
            channel()->start_timer_d(uint32_t(m_keep_alive_period));
            // Set before transmit(), which would return without sending in awaiting_parameters.
            m_state = resting;
            transmit();
        }
    }
    if (m_state == testing_channel) {
        m_state = resting;
    } else if (m_state == transmit_held) {
        m_state = resting;
        transmit();
    }
}

void Vwtp20Protocol::receive_control(const uint8_t *data, int length)
{
    switch (data[0]) {
    case 0xA1:
        if (length < 5)
            break;
        receive_parameters(data);
        return;
    case 0xA3:
        if (m_state == resting)
            send_parameters(0xA1);
        return;
    case 0xA4:
        m_tx_sn = 0;
        return;
    case 0xA8:
        close_by_peer();
        m_tx_sn = 0;
        return;
    case 0xA0:
        return;
    default:
        break;
    }
    report_invalid_frame(data, length);
    reset();
}

void Vwtp20Protocol::on_timer_d()
{
    if (m_state == transmit_held) {
        char cause[64];
        std::snprintf(cause, sizeof cause, "no answer to the channel test (%d ms)", m_keep_alive_period);
        abandon("Transmission", cause);
    } else if (m_state == testing_channel) {
        reset(); // the channel test got no answer: the channel is closed
    } else if (m_state == resting) {
        m_state = testing_channel;
        send_channel_test();
    }
    // Restarted in any state but idle: a transfer under way skips its test while the period keeps
    // running.
    if (m_state != idle)
        channel()->start_timer_d(uint32_t(m_keep_alive_period));
}
