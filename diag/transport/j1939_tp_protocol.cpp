/*
 * Splits a packet into 7-byte data frames and rebuilds received packets from such frames, with one
 * state machine for both directions. Sending and receiving share the buffer, m_length, m_offset,
 * m_sequence_number and m_pgn, so m_state decides which frames and timers count. A send begins in
 * transmit() and moves on through transmit_next(), driven by timer A, echoes or a CTS, until the
 * echo of a broadcast's last frame or the receiver's acknowledge ends it. A reception begins in
 * receive_announcement(), grows in receive_data() and ends in deliver(). Timer B bounds the
 * sender's waits, timer C the receiver's.
 */
#include "diag/transport/j1939_tp_protocol.h"

#include "diag/transport/transport_channel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t extended_bit = 0x80000000u;

enum Control : uint8_t {
    request_to_send = 0x10,
    clear_to_send = 0x11,
    end_of_message_ack = 0x13,
    broadcast_announce = 0x20,
    connection_abort = 0xFF
};
// Abort reasons: "a timeout occurred", "total message size is greater than
// 1785 bytes".
constexpr uint8_t abort_timeout = 3;
constexpr uint8_t abort_too_long = 9;

int destination_of(uint32_t id)
{
    return int((id >> 8) & 0xFF);
}

} // namespace

J1939TpProtocol::J1939TpProtocol(TransportChannel *channel) : TransportProtocol(channel, buffer_bytes) {}

int *J1939TpProtocol::own_parameter(const char *name) const
{
    // Pointers to members, so one table serves each instance. The caller gets a writable pointer
    // out of a const method, hence the const_cast below; an unknown name gives nullptr.
    static const std::pair<const char *, int J1939TpProtocol::*> parameters[] = {
        {"PGN", &J1939TpProtocol::m_pgn},
        {"PRI", &J1939TpProtocol::m_priority},
        {"SA", &J1939TpProtocol::m_source},
        {"DA", &J1939TpProtocol::m_destination},
    };
    for (const auto &[known, field] : parameters)
        if (std::strcmp(name, known) == 0)
            return &(const_cast<J1939TpProtocol *>(this)->*field);
    return nullptr;
}

uint32_t J1939TpProtocol::pgn_of(uint32_t id)
{
    const uint32_t pgn = (id >> 8) & 0x3FFFF;
    // A PF byte below 0xF0 means the low byte is a destination, which is cleared: 0x18EC21F9 gives
    // 0xEC21 and then 0xEC00. With 0x18FEF100 the PF byte is 0xFE, so 0xFEF1 stays whole.
    return ((pgn >> 8) & 0xFF) < 0xF0 ? pgn & ~0xFFu : pgn;
}

// Computed on each use: "SA", "DA", "txid", "rxid" and "PRI" all take effect
// at once.
uint32_t J1939TpProtocol::frame_id(uint32_t pgn, int destination) const
{
    // The destination is OR-ed into the low byte of the PGN, so that byte must be 0, as it is in
    // both TP PGNs. Priority 6, PGN 0xEC00, destination 0x21 and source 0xF9 give 0x98EC21F9.
    return extended_bit | uint32_t(m_priority & 7) << 26 | pgn << 8 | uint32_t(destination & 0xFF) << 8 |
        uint32_t(m_source & 0xFF);
}

bool J1939TpProtocol::is_rx_id(uint32_t id) const
{
    if (!(id & extended_bit))
        return false;
    const uint32_t pgn = pgn_of(id & ~extended_bit);
    return pgn == tp_cm_pgn || (pgn == tp_dt_pgn && m_state != idle);
}

void J1939TpProtocol::send_tp_cm(int destination, uint8_t control, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                 int pgn)
{
    // The PGN fills bytes 5 to 7, low byte first, the order in which receive_announcement() reads
    // it back.
    const uint8_t frame[transport_frame_bytes] = {control,           b1, b2, b3, b4, uint8_t(pgn), uint8_t(pgn >> 8),
                                                  uint8_t(pgn >> 16)};
    send_frame(frame_id(tp_cm_pgn, destination), frame, transport_frame_bytes);
}

void J1939TpProtocol::transmit()
{
    if (m_listen_only || m_length <= 0)
        return;
    // Drops a gap left over from an earlier broadcast, so that it cannot pace this packet.
    channel()->stop_timer_a();
    const bool broadcast = (m_destination & 0xFF) == global_address;
    // Nobody grants packets to a broadcast, so all are allowed at once. To a single node nothing
    // may go out until a CTS raises the count from 0.
    m_tx_packets_allowed = broadcast ? packet_count() : 0;
    m_offset = 0;
    m_sequence_number = 1;
    m_state = transmitting;
    // The state, the counters and the wait are set before the announcement goes out, so an echo or
    // answer handled from then on finds them ready.
    if (broadcast)
        channel()->start_timer_a(bam_gap_ms);
    else
        await_answer(t3_ms);
    // Byte 4 of an RTS: no limit to the packets per CTS.
    send_tp_cm(m_destination, broadcast ? broadcast_announce : request_to_send, uint8_t(m_length),
               uint8_t(m_length >> 8), uint8_t(packet_count()), 0xFF, m_pgn);
}

void J1939TpProtocol::transmit_next()
{
    // Timer A, echoes and CTS frames all call this without checking first. The echo of a block's
    // last packet stops here, because the count is 0 until the next CTS.
    if (m_state != transmitting || m_tx_packets_allowed == 0 || m_offset >= m_length)
        return;
    uint8_t frame[transport_frame_bytes];
    std::memset(frame, 0xFF, sizeof frame); // the unused bytes of the last frame
    frame[0] = uint8_t(m_sequence_number++);
    // A packet of 16 bytes goes out as 7, 7 and 2 bytes; the third frame keeps five bytes of 0xFF.
    const int taken = std::min(m_length - m_offset, transport_frame_payload);
    std::memcpy(frame + 1, buffer() + m_offset, size_t(taken));
    m_offset += taken;
    --m_tx_packets_allowed;
    if ((m_destination & 0xFF) == global_address) {
        // No gap follows the last frame: its echo completes the broadcast in on_tx_confirmed().
        if (m_offset < m_length)
            channel()->start_timer_a(bam_gap_ms);
    } else if (m_tx_packets_allowed == 0) {
        await_answer(t3_ms); // the next CTS, or the acknowledge of the last block
    }
    send_frame(tp_dt_id(), frame, transport_frame_bytes);
}

void J1939TpProtocol::send_flow_control()
{
    if (m_listen_only || m_state != receiving || m_broadcast)
        return;
    // Rounded up to whole packets: with 30 bytes announced and 21 received, 9 are left, which is
    // (9 + 6) / 7 = 2 packets. The CTS then grants 2 even if m_packets_per_cts is 3.
    const int remaining = (m_length - m_offset + 6) / 7;
    m_rx_packets_to_cts = std::min(m_packets_per_cts, remaining);
    send_tp_cm(m_peer, clear_to_send, uint8_t(m_rx_packets_to_cts), uint8_t(m_sequence_number), 0xFF, 0xFF, m_pgn);
}

void J1939TpProtocol::on_tx_confirmed(uint32_t id)
{
    if (m_state != transmitting)
        return;
    const bool data_frame = pgn_of(id & ~extended_bit) == tp_dt_pgn;
    if ((m_destination & 0xFF) == global_address) {
        // The echo of the announcement is not enough: only a data frame's echo with nothing left
        // to send ends the broadcast. The state turns idle first, so a callback from
        // complete_transmission() finds the protocol no longer busy.
        if (data_frame && m_offset >= m_length) {
            m_state = idle;
            channel()->complete_transmission();
        } else if (!channel()->has_timer_service()) {
            transmit_next(); // no timer to space the broadcast's frames
        }
    } else if (data_frame) {
        // The echo paces the packets a CTS allows; the end of message
        // acknowledge completes the transmission.
        transmit_next();
    }
}

void J1939TpProtocol::receive_frame(const uint8_t *data, int length, uint32_t id)
{
    // The handlers below read up to data[7], so a shorter frame must not get past this point.
    if (length < transport_frame_bytes || !(id & extended_bit))
        return;
    const int source = int(id & 0xFF);
    const int destination = destination_of(id);
    const uint32_t pgn = pgn_of(id & ~extended_bit);
    if (pgn == tp_dt_pgn) {
        receive_data(data, source, destination);
        return;
    }
    if (pgn != tp_cm_pgn)
        return;
    // A broadcast goes to the global address; every other TP.CM to this
    // node only.
    if (data[0] == broadcast_announce) {
        if (destination == global_address && m_state != transmitting) {
            if (m_state == receiving)
                abandon(m_broadcast ? "BAM reception" : "Reception", "replaced by a new BAM");
            receive_announcement(data, source, true);
        }
        return;
    }
    if (destination != (m_source & 0xFF))
        return;
    switch (data[0]) {
    case request_to_send:
        // A sender has one connection to a node at a time: its new RTS ends
        // the one that it left.
        if (m_state == receiving && !m_broadcast && source == m_peer)
            abandon("Reception", "replaced by a new RTS from the sender");
        // An RTS is taken only if the state is idle by now. One that comes during a transmission,
        // a broadcast or another node's transfer gets no answer.
        if (m_state == idle)
            receive_announcement(data, source, false);
        break;
    case clear_to_send:
        if (m_state == transmitting && source == (m_destination & 0xFF))
            receive_clear_to_send(data);
        break;
    case end_of_message_ack:
        if (m_state == transmitting && source == (m_destination & 0xFF)) {
            channel()->stop_timer_b();
            m_state = idle;
            channel()->complete_transmission();
        }
        break;
    case connection_abort:
        receive_abort(data, source);
        break;
    default:
        break;
    }
}

void J1939TpProtocol::receive_announcement(const uint8_t *data, int source, bool broadcast)
{
    // The size comes low byte first: 0x10 and 0x00 are 16 bytes, which must be announced with a
    // count of (16 + 6) / 7 = 3.
    const int size = data[1] | data[2] << 8;
    const int count = data[3];
    // More than the buffer, or a packet count that does not fit the size,
    // is no transfer this side can take: an RTS is refused, a BAM ignored.
    if (size == 0 || size > buffer_size() || count != (size + 6) / 7) {
        if (!broadcast && !m_listen_only)
            send_tp_cm(source, connection_abort, abort_too_long, 0xFF, 0xFF, 0xFF,
                       data[5] | data[6] << 8 | data[7] << 16);
        return;
    }
    // The CTS, abort and acknowledge frames of this transfer name the announced PGN, so it is kept
    // in m_pgn.
    m_pgn = data[5] | data[6] << 8 | data[7] << 16;
    m_length = size;
    m_offset = 0;
    m_sequence_number = 1;
    m_peer = source;
    m_broadcast = broadcast;
    m_state = receiving;
    m_rx_packets_to_cts = broadcast ? count : 0;
    if (broadcast) {
        await_data(t1_ms);
    } else {
        // Works from the length, offset, sequence number, peer and state set above, so it has to
        // come after them.
        send_flow_control();
        await_data(t2_ms);
    }
}

void J1939TpProtocol::receive_clear_to_send(const uint8_t *data)
{
    // A CTS for 0 packets holds the sender; one that names a packet outside
    // the transfer is dropped.
    const int next = data[2];
    if (data[1] > 0 && (next < 1 || next > packet_count()))
        return;
    // A hold leaves the position alone, and the count below becomes 0, so transmit_next() sends
    // nothing.
    if (data[1] == 0) {
        await_answer(t4_ms); // the next CTS ends the hold
    } else {
        channel()->stop_timer_b();
        // The CTS may name a packet already sent, and the sender then goes back to it: packet 4
        // starts at offset (4 - 1) * 7 = 21.
        m_sequence_number = next;
        m_offset = (next - 1) * transport_frame_payload;
    }
    // A grant beyond the end is cut: of 5 packets, a CTS for 3 from packet 4 allows min(3, 5 - 4 +
    // 1) = 2.
    m_tx_packets_allowed = std::min(int(data[1]), packet_count() - m_sequence_number + 1);
    transmit_next();
}

void J1939TpProtocol::receive_data(const uint8_t *data, int source, int destination)
{
    const int expected_destination = m_broadcast ? global_address : (m_source & 0xFF);
    // A repeated or out-of-order packet is dropped without restarting timer C. After a lost packet
    // the later ones do not match either, so the reception ends by timeout unless the missing one
    // comes.
    if (m_state != receiving || source != m_peer || destination != expected_destination || data[0] != m_sequence_number)
        return;
    // A TP.DT carries 7 bytes whatever the length of its frame: a longer
    // (CAN FD) frame's bytes past the eighth would move every later packet.
    const int taken = std::min(m_length - m_offset, transport_frame_payload);
    std::memcpy(buffer() + m_offset, data + 1, size_t(taken));
    m_offset += taken;
    if (m_offset >= m_length) {
        deliver();
        return;
    }
    ++m_sequence_number;
    // A grant of 3 counts down to 0 and then asks for the next block. A node that only listens
    // never sets the count, which drops below 0 and so never triggers a CTS.
    if (!m_broadcast && --m_rx_packets_to_cts == 0) {
        send_flow_control();
        await_data(t2_ms);
    } else {
        await_data(t1_ms);
    }
}

void J1939TpProtocol::receive_abort(const uint8_t *data, int source)
{
    char cause[64];
    if (m_state == transmitting && source == (m_destination & 0xFF)) {
        std::snprintf(cause, sizeof cause, "connection aborted by the receiver (reason %d)", data[1]);
        abandon("Transmission", cause);
    } else if (m_state == receiving && !m_broadcast && source == m_peer) {
        std::snprintf(cause, sizeof cause, "connection aborted by the sender (reason %d)", data[1]);
        abandon("Reception", cause);
    }
}

void J1939TpProtocol::await_answer(int wait_ms)
{
    // Kept because on_timer_b() tells a hold from an ordinary wait by its length alone; t3_ms and
    // t4_ms must therefore differ. The same goes for t1_ms and t2_ms in await_data().
    m_answer_wait_ms = wait_ms;
    channel()->restart_timer(TransportChannel::timer_b, uint32_t(wait_ms));
}

void J1939TpProtocol::await_data(int wait_ms)
{
    m_data_wait_ms = wait_ms;
    channel()->restart_timer(TransportChannel::timer_c, uint32_t(wait_ms));
}

void J1939TpProtocol::send_abort(int destination, uint8_t reason)
{
    if (!m_listen_only)
        send_tp_cm(destination, connection_abort, reason, 0xFF, 0xFF, 0xFF, m_pgn);
}

void J1939TpProtocol::on_timer_b()
{
    // An expiry handled after the transfer has ended does nothing. A broadcast expects no answer,
    // so it has no wait to run out.
    if (m_state != transmitting || (m_destination & 0xFF) == global_address)
        return;
    send_abort(m_destination, abort_timeout);
    abandon_after_wait(transmitting, "Transmission",
                       m_answer_wait_ms == t4_ms ? "no CTS after a holding CTS within T4"
                                                 : "no CTS or end of message acknowledge within T3",
                       m_answer_wait_ms);
}

void J1939TpProtocol::on_timer_c()
{
    if (m_state != receiving)
        return;
    if (!m_broadcast)
        send_abort(m_peer, abort_timeout);
    abandon_after_wait(receiving, m_broadcast ? "BAM reception" : "Reception",
                       m_data_wait_ms == t1_ms ? "no TP.DT within T1" : "no TP.DT after the CTS within T2",
                       m_data_wait_ms);
}

void J1939TpProtocol::deliver()
{
    channel()->stop_timer_c();
    if (!m_broadcast && !m_listen_only)
        send_tp_cm(m_peer, end_of_message_ack, uint8_t(m_length), uint8_t(m_length >> 8), uint8_t((m_length + 6) / 7),
                   0xFF, m_pgn);
    // Keeps is_busy() true while the owner handles the packet in the buffer; an RTS handled
    // meanwhile is not taken.
    m_state = delivering;
    channel()->on_packet_received();
    m_state = idle;
}

void J1939TpProtocol::reset()
{
    // Sends no abort and reports nothing. Addresses, priority and PGN are kept, and the timers are
    // left to the channel, whose reset() cancels them before calling this.
    m_length = 0;
    m_offset = 0;
    m_rx_packets_to_cts = 0;
    m_tx_packets_allowed = 0;
    m_state = idle;
}
