/*
 * Sends and receives packets over a channel that is first set up with the peer. A packet given
 * while idle stays in the buffer through the set-up request and the parameter exchange, and then
 * goes out frame by frame, each echo releasing the next. The last frame's echo or its acknowledge
 * completes it, after which the channel rests, still open, for further packets. Received data
 * frames are gathered in the same buffer and delivered at the last one. Timer A spaces frames,
 * timer B bounds the waits for an answer and timer C the gap between received frames.
 */
#include "diag/transport/vwtp16_protocol.h"

#include "diag/transport/transport_channel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// These two are flag bits of a data frame's first byte, whose low four bits hold the sequence
// number.
constexpr uint8_t last_frame = 0x10;
constexpr uint8_t no_acknowledge = 0x20;
constexpr uint8_t acknowledge = 0xB0;

constexpr uint8_t setup_refused = 0xD8;

} // namespace

Vwtp16Protocol::Vwtp16Protocol(TransportChannel *channel) : TransportProtocol(channel, buffer_bytes) {}

// The upper two bits choose the unit and the lower six hold the count: 0x8A is 10 times 10, so 100
// ms. The smallest unit is a tenth of a millisecond, so its values are cut to whole ones and 0x05
// gives 0.
int Vwtp16Protocol::decode_timing(uint8_t timing)
{
    const int value = timing & 0x3F;
    switch (timing >> 6) {
    case 0:
        return value / 10;
    case 1:
        return value;
    case 2:
        return value * 10;
    default:
        return value * 100;
    }
}

// Picks the finest unit whose count fits six bits and rounds down: 125 ms becomes 0x8C, which
// decodes to 120, and 1000 ms becomes 0xCA. From 6400 ms on the result is 0xFF, which decodes to
// 6300.
uint8_t Vwtp16Protocol::encode_timing(int ms)
{
    if (ms == 0)
        return 0x00;
    if (ms < 64)
        return uint8_t(ms | 0x40);
    if (ms / 10 < 64)
        return uint8_t(ms / 10 | 0x80);
    if (ms / 100 < 64)
        return uint8_t(ms / 100 | 0xC0);
    return 0xFF;
}

int *Vwtp16Protocol::own_parameter(const char *name) const
{
    // Two names may share a field: setting "ack_timeout" also changes "t1", and "receive_timeout"
    // also changes "t4".
    static const std::pair<const char *, int Vwtp16Protocol::*> parameters[] = {
        {"t4", &Vwtp16Protocol::m_t4},
        {"receive_timeout", &Vwtp16Protocol::m_t4},
        {"t1", &Vwtp16Protocol::m_t1},
        {"ack_timeout", &Vwtp16Protocol::m_t1},
        {"setup_timeout", &Vwtp16Protocol::m_setup_timeout},
        {"t2", &Vwtp16Protocol::m_t2},
        {"t3", &Vwtp16Protocol::m_t3},
        {"node_id_local", &Vwtp16Protocol::m_node_id_local},
        {"node_id_remote", &Vwtp16Protocol::m_node_id_remote},
        {"setup_tx_id", &Vwtp16Protocol::m_setup_tx_id},
        {"setup_rx_id", &Vwtp16Protocol::m_setup_rx_id},
    };
    // The lookup is const because reading uses it too; the cast lets set_parameter write through
    // the same pointer.
    for (const auto &[known, field] : parameters)
        if (std::strcmp(name, known) == 0)
            return &(const_cast<Vwtp16Protocol *>(this)->*field);
    return nullptr;
}

bool Vwtp16Protocol::is_rx_id(uint32_t id) const
{
    // The set-up identifier always counts, the data identifier only once the set-up request has
    // been answered.
    return id == setup_rx_id() || (m_state != idle && m_state != awaiting_setup && id == data_rx_id());
}

bool Vwtp16Protocol::is_tx_id(uint32_t id) const
{
    return id == setup_tx_id() || (m_state != idle && m_state != awaiting_setup && id == data_tx_id());
}

void Vwtp16Protocol::start_setup_wait()
{
    // Arming a timer that still runs keeps its first expiry, so without the stop the parameter
    // exchange would get only what the set-up request left of the time.
    channel()->stop_timer_b();
    channel()->start_timer_b(uint32_t(m_setup_timeout));
}

void Vwtp16Protocol::send_setup_request()
{
    const uint8_t frame[] = {uint8_t(m_node_id_remote), vwtp_setup_request, uint8_t(m_node_id_remote)};
    // The state comes before the send: it makes send_frame wait for the echo, and the peer's
    // answer is accepted in this state only.
    m_state = awaiting_setup;
    start_setup_wait();
    send_frame(setup_tx_id(), frame, int(sizeof frame));
}

void Vwtp16Protocol::send_parameters(uint8_t opcode)
{
    const uint8_t frame[] = {opcode,
                             uint8_t(m_block_size),
                             encode_timing(m_t1),
                             encode_timing(m_t2),
                             encode_timing(m_t3),
                             encode_timing(m_t4)};
    send_frame(data_tx_id(), frame, int(sizeof frame));
}

void Vwtp16Protocol::send_parameter_request()
{
    m_state = awaiting_parameters;
    start_setup_wait();
    send_parameters(0xA0);
}

void Vwtp16Protocol::transmit()
{
    if (m_listen_only || m_length <= 0)
        return;
    // The packet stays in the buffer during the set-up; receive_control calls transmit again once
    // the parameters have arrived.
    if (m_state == idle) {
        m_offset = 0;
        send_setup_request();
        return;
    }
    // A set-up under way sends the packet when it ends.
    if (m_state == awaiting_setup || m_state == awaiting_parameters)
        return;
    m_tx_sn = 0;
    send_first_data_frame();
}

void Vwtp16Protocol::send_first_data_frame()
{
    // A separation delay or an acknowledge wait left from an earlier packet would otherwise fire
    // into this one.
    channel()->stop_timer_a();
    channel()->stop_timer_b();
    m_offset = 0;
    m_state = transmitting;
    send_data_frame();
}

void Vwtp16Protocol::transmit_next()
{
    // Also keeps a late call from sending an empty frame once all bytes are out.
    if (m_state != transmitting || m_offset >= m_length)
        return;
    send_data_frame();
}

void Vwtp16Protocol::send_data_frame()
{
    uint8_t frame[transport_frame_bytes];
    const int remaining = m_length - m_offset;
    // A packet of 10 bytes goes out as 0x20 with 7 bytes and 0x11 with the remaining 3.
    const bool last = remaining <= transport_frame_payload;
    const int taken = last ? remaining : transport_frame_payload;
    frame[0] = uint8_t((last ? last_frame : no_acknowledge) | m_tx_sn);
    // The counter now holds the number after this frame's, which is the one the acknowledge must
    // carry; 15 is followed by 0.
    m_tx_sn = (m_tx_sn + 1) % 16;
    std::memcpy(frame + 1, buffer() + m_offset, size_t(taken));
    // Offset and acknowledge wait are updated before the send, so that an echo or answer arriving
    // during it meets the right position.
    m_offset += taken;
    // Only the last frame asks for an acknowledge, so only it waits for one:
    // a wait armed by the first frame would run out during a long packet.
    // A packet that only the acknowledge completes waits for it even when
    // the peer asked for no ack wait: as long as this side's ack_timeout.
    const int ack_wait = m_ack_wait > 0 || completes_on_echo() ? m_ack_wait : m_t1;
    if (last && m_flow_control && ack_wait > 0 && channel()->has_timer_service()) {
        // Kept for on_timer_b, whose report names the wait that was really used.
        m_answer_wait_ms = ack_wait;
        channel()->start_timer_b(uint32_t(ack_wait));
    }
    send_frame(data_tx_id(), frame, taken + 1);
}

void Vwtp16Protocol::on_tx_confirmed(uint32_t id)
{
    if (m_state != transmitting || id != data_tx_id())
        return;
    if (m_offset >= m_length) {
        if (completes_on_echo()) {
            // The state changes before the notice, so that the owner finds the channel ready for
            // another packet during the call.
            m_state = resting;
            channel()->complete_transmission();
        }
    } else if (!channel()->has_timer_service() || m_separation == 0) {
        // Without a timer service timer A would never fire and the packet would stop here, so the
        // next frame follows at once.
        transmit_next();
    } else {
        channel()->start_timer_a(uint32_t(m_separation));
    }
}

void Vwtp16Protocol::receive_frame(const uint8_t *data, int length, uint32_t id)
{
    length = std::min(length, transport_frame_bytes);
    if (length <= 0)
        return;
    if (id == setup_rx_id() && m_state == awaiting_setup) {
        // Set-up answers meant for another node are dropped, and timer B keeps running.
        if (length >= 2 && data[0] == m_node_id_local)
            receive_setup_response(data, length);
        return;
    }
    if (id != data_rx_id())
        return;
    // The first byte selects the kind: 0x11 is data, 0xB2 an acknowledge, 0xA1 control. The mask
    // 0xD0 leaves out bit 0x20, so 0x90 to 0x9F count as acknowledges too.
    if ((data[0] & 0xC0) == 0)
        receive_data(data, length);
    else if ((data[0] & 0xD0) == 0x90)
        receive_acknowledge(data[0]);
    else
        receive_control(data, length);
}

void Vwtp16Protocol::receive_setup_response(const uint8_t *data, int length)
{
    // The third byte is read only when the frame has it; an answer that is neither acceptance nor
    // refusal leaves the wait running.
    if (data[1] == vwtp_setup_accepted && length >= 3) {
        m_rx_id_offset = data[2];
        send_parameter_request();
    } else if (data[1] == setup_refused) {
        abandon("Transmission", "channel set-up refused");
    }
}

void Vwtp16Protocol::receive_data(const uint8_t *data, int length)
{
    m_rx_sn = data[0] & 0x0F;
    // The first frame after any other state begins a new packet; later ones append to it.
    if (m_state != receiving) {
        m_length = 0;
        m_state = receiving;
    }
    const int count = length - 1;
    // A packet longer than the buffer is no packet of this protocol.
    if (count > buffer_size() - m_length) {
        report_invalid_frame(data, length);
        reset();
        return;
    }
    std::memcpy(buffer() + m_length, data + 1, size_t(count));
    m_length += count;
    // The length is known only at the last frame: the offset counts what
    // arrived, for the report of a reception that stops.
    m_offset = m_length;
    if (!(data[0] & no_acknowledge) && !m_listen_only) {
        // The acknowledge names the number expected next: frame 0x11 is answered with 0xB2, and
        // number 15 with 0xB0. It goes out before the packet is delivered, so it precedes anything
        // the owner sends in reply.
        const uint8_t frame = uint8_t(acknowledge | ((m_rx_sn + 1) % 16));
        send_frame(data_tx_id(), &frame, 1);
    }
    if (data[0] & last_frame) {
        channel()->stop_timer_c();
        m_state = delivering;
        channel()->on_packet_received();
        m_state = resting;
    } else if (m_t4 > 0) {
        // Each frame starts the wait anew, so t4 limits the gap between frames and not the whole
        // reception. At 0 there is no limit.
        channel()->restart_timer(TransportChannel::timer_c, uint32_t(m_t4));
    }
}

bool Vwtp16Protocol::is_sending() const
{
    // During the set-up a packet is already waiting, so giving up there counts as a failed
    // transmission.
    return m_state == transmitting || m_state == awaiting_setup || m_state == awaiting_parameters;
}

// One timer serves three waits, told apart by the state. In any other state the acknowledge is
// overdue for a packet its echo already completed; the channel then closes without a report, and
// the next packet sets it up again.
void Vwtp16Protocol::on_timer_b()
{
    // The packet waits for the set-up, or its last frame for the acknowledge.
    if (m_state == awaiting_setup)
        abandon_after_wait(m_state, "Transmission", "no answer to the channel set-up within the set-up timeout",
                           m_setup_timeout);
    else if (m_state == awaiting_parameters)
        abandon_after_wait(m_state, "Transmission", "no parameter response within the set-up timeout", m_setup_timeout);
    else if (m_state == transmitting)
        abandon_after_wait(m_state, "Transmission", "no acknowledge within the acknowledge timeout", m_answer_wait_ms);
    else
        m_state = idle;
}

void Vwtp16Protocol::close_by_peer()
{
    // Only a transfer under way is worth a report; a resting channel closes silently. Both end
    // idle, so the next packet begins with a new set-up.
    if (is_busy())
        abandon(m_state == receiving ? "Reception" : "Transmission", "channel closed by the peer");
    else
        m_state = idle;
}

void Vwtp16Protocol::on_timer_c()
{
    abandon_after_wait(receiving, "Reception", "no data frame within the receive timeout", m_t4);
}

void Vwtp16Protocol::receive_acknowledge(uint8_t opcode)
{
    const int sn = opcode & 0x0F;
    // After the two frames 0x20 and 0x11 the counter is 2, so only an acknowledge numbered 2 fits.
    // Any other drops the packet and closes the channel.
    if (sn != m_tx_sn) {
        char text[80];
        std::snprintf(text, sizeof text, "ACK: SN does not match sn[received]=%d sn[expeced]=%d.", sn, m_tx_sn);
        channel()->report(text);
        reset();
        return;
    }
    // The acknowledge ends the wait for it, also when the echo of the last
    // frame has completed the packet already (the channel rests, or receives
    // the peer's answer): that wait would otherwise close the channel under
    // the answer. During the parameter exchange timer B waits for the peer's
    // response, which a stray acknowledge is not (while the set-up is
    // awaited, no frame comes on the data identifiers).
    if (m_state != awaiting_parameters)
        channel()->stop_timer_b();
    if (m_offset >= m_length) {
        // When the echo completed the packet earlier, the state is no longer transmitting and the
        // owner is not told twice.
        if (m_state == transmitting) {
            m_state = resting;
            channel()->complete_transmission();
        }
    } else {
        transmit_next();
    }
}

void Vwtp16Protocol::take_parameters(const uint8_t *data)
{
    m_negotiated_block_size = std::min(int(data[1]), m_block_size);
    m_ack_wait = decode_timing(data[3]);
    m_separation = decode_timing(data[4]);
    channel()->stop_timer_b();
}

void Vwtp16Protocol::receive_control(const uint8_t *data, int length)
{
    switch (data[0]) {
    case 0xA1:
        // take_parameters reads up to the fifth byte, so a shorter response is treated as an
        // invalid frame.
        if (length < 5)
            break;
        if (m_state == awaiting_parameters) {
            take_parameters(data);
            // transmit returns at once while parameters are awaited; resting lets it send the
            // packet that has been waiting.
            m_state = resting;
            transmit();
        }
        return;
    case 0xA0:
    case 0xA3:
    case 0xA4:
        return;
    case 0xA8:
        close_by_peer();
        return;
    default:
        break;
    }
    report_invalid_frame(data, length);
    reset();
}

void Vwtp16Protocol::reset()
{
    // The timers are not touched: abandon stops them beforehand, and the handlers of timers B and
    // C look at the state. The values agreed with the peer stay too, but idle forces a new set-up,
    // which replaces them before the next packet goes out.
    m_tx_sn = 0;
    m_rx_sn = 0;
    m_length = 0;
    m_offset = 0;
    m_state = idle;
}
