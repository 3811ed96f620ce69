/*
 * Carries packets over 8-byte CAN frames, each with a two-byte header: flags with a countdown of
 * the frames still to come, then a node number. The countdown takes the place of a length field,
 * so the receiver sizes the packet from its first frame. A frame that waits for an acknowledge is
 * followed by the next when that acknowledge arrives; otherwise the frame's own echo, or timer A
 * started from it, moves the transfer on. Acknowledges asked for but not waited for are counted
 * per countdown value, so that they are recognised when they turn up later.
 */
#include "diag/transport/ivlan_protocol.h"

#include "diag/transport/transport_channel.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int header_bytes = 2;
constexpr uint8_t acknowledge_wanted = 0x80;
constexpr uint8_t first_frame_flag = 0x40;
// The countdown's 6 bits, from the count that also sizes the table of late
// acknowledges, which the countdown indexes.
constexpr uint8_t countdown_mask = IvlanProtocol::countdown_count - 1;
// The same value as a first frame with countdown 0 and no acknowledge wanted, so byte 0 alone
// cannot tell the two apart.
constexpr uint8_t acknowledge_frame = 0x40;
constexpr uint8_t node_mark = 0x80;
constexpr uint8_t acknowledge_ready = 0x80;
constexpr uint8_t node_group = 0x70;

} // namespace

IvlanProtocol::IvlanProtocol(TransportChannel *channel) : TransportProtocol(channel, buffer_bytes) {}

// Maps a name to its field through member pointers and answers null for a name that is not in the
// table. The pointer is writable even from a const object, so a caller that only reads must not
// store through it.
int *IvlanProtocol::own_parameter(const char *name) const
{
    static const std::pair<const char *, int IvlanProtocol::*> parameters[] = {
        {"node_id_local", &IvlanProtocol::m_node_id_local},
        {"node_id_remote", &IvlanProtocol::m_node_id_remote},
        {"transmit_timeout", &IvlanProtocol::m_transmit_timeout},
        {"receive_timeout", &IvlanProtocol::m_receive_timeout},
    };
    for (const auto &[known, field] : parameters)
        if (std::strcmp(name, known) == 0)
            return &(const_cast<IvlanProtocol *>(this)->*field);
    return nullptr;
}

// A 13-byte packet with flow control on goes out with byte 0 as 0xC2, 0x81 and 0x80. The last
// frame holds one byte of it and stays zero-filled behind that.
void IvlanProtocol::send_data_frame(bool first)
{
    uint8_t frame[transport_frame_bytes] = {};
    frame[0] = uint8_t((m_flow_control ? acknowledge_wanted : 0) | (first ? first_frame_flag : 0) |
                       (m_frames_to_follow & countdown_mask));
    frame[1] = uint8_t(node_mark | m_node_id_remote);
    const int taken = std::min(m_length - m_offset, frame_payload);
    std::memcpy(frame + header_bytes, buffer() + m_offset, size_t(taken));
    // Advanced before the send because the echo handler compares m_offset with m_length to tell
    // whether this was the last frame.
    m_offset += taken;
    if (m_flow_control && !waits_for_acknowledge()) {
        uint8_t &owed = m_late_acknowledges[m_frames_to_follow & countdown_mask];
        // Capped at 255, since a wrap to 0 would make the owed acknowledges look unexpected.
        owed = uint8_t(std::min(owed + 1, 255));
    }
    send_frame(tx_id(), frame, transport_frame_bytes);
}

void IvlanProtocol::arm_acknowledge_wait()
{
    if (channel()->has_timer_service() && waits_for_acknowledge())
        channel()->start_timer_b(uint32_t(m_transmit_timeout));
}

void IvlanProtocol::transmit()
{
    if (m_listen_only || m_length <= 0)
        return;
    channel()->stop_timer_a();
    channel()->stop_timer_b();
    // Length minus one keeps an exact multiple from announcing an empty extra frame: 12 bytes give
    // 1 frame to follow, 13 give 2.
    m_frames_to_follow = (m_length - 1) / frame_payload;
    m_offset = 0;
    m_state = transmitting;
    arm_acknowledge_wait();
    send_data_frame(true);
}

void IvlanProtocol::transmit_next()
{
    // A stale timer or a late acknowledge sends nothing.
    if (m_state != transmitting || m_frames_to_follow == 0)
        return;
    // Counted down before the wait is armed and the frame built, because the header and the
    // acknowledge check both use the new value.
    --m_frames_to_follow;
    arm_acknowledge_wait();
    send_data_frame(false);
}

void IvlanProtocol::on_tx_confirmed(uint32_t)
{
    // While an acknowledge is awaited the echo must not advance the transfer; receive_acknowledge
    // does that.
    if (m_state != transmitting || waits_for_acknowledge())
        return;
    if (m_offset >= m_length) {
        m_state = idle;
        channel()->complete_transmission();
    } else if (!channel()->has_timer_service() || m_separation == 0) {
        transmit_next();
    } else {
        channel()->start_timer_a(uint32_t(m_separation));
    }
}

void IvlanProtocol::send_flow_control()
{
    if (m_listen_only)
        return;
    // With local id 0x25 and a received countdown of 3, the frame starts 40 A5 20 83.
    const uint8_t frame[transport_frame_bytes] = {acknowledge_frame,
                                                  uint8_t(m_node_id_local | node_mark),
                                                  uint8_t(m_node_id_local & node_group),
                                                  uint8_t(m_rx_counter | acknowledge_ready),
                                                  0,
                                                  0,
                                                  0,
                                                  0};
    send_frame(tx_id(), frame, transport_frame_bytes);
}

// The acknowledger names itself in byte 1 and its node group in byte 2: both
// are the peer's, node_id_remote. (Comparing byte 2 with this node's own id
// would refuse every acknowledge from a node of another id.)
bool IvlanProtocol::is_acknowledge(const uint8_t *frame) const
{
    return frame[0] == acknowledge_frame && (frame[1] & 0x7F) == (m_node_id_remote & 0x7F) &&
        (frame[2] & 0x7F) == (m_node_id_remote & node_group) && (frame[3] & countdown_mask) == m_frames_to_follow;
}

void IvlanProtocol::receive_frame(const uint8_t *data, int length, uint32_t)
{
    length = std::min(length, transport_frame_bytes);
    if (length <= header_bytes)
        return;
    if (m_state == transmitting && waits_for_acknowledge() && length >= 4 && is_acknowledge(data)) {
        // An acknowledge without the ready bit is swallowed, and timer B keeps running for the
        // ready one.
        if (data[3] & acknowledge_ready)
            receive_acknowledge();
        return;
    }
    // Checked before the data branch, where an acknowledge could pass for a first frame or else
    // end in the reset below.
    if (take_late_acknowledge(data, length))
        return;
    if (m_state != transmitting && (data[1] & 0x7F) == (m_node_id_local & node_group)) {
        // A consecutive frame belongs to a reception under way; outside one
        // it would deliver an empty packet.
        if ((data[0] & first_frame_flag) || m_state == receiving) {
            receive_data(data, length);
            return;
        }
    }
    report_invalid_frame(data, length);
    // Drops the transfer under way in either direction, along with the counts of owed
    // acknowledges.
    reset();
}

bool IvlanProtocol::take_late_acknowledge(const uint8_t *frame, int length)
{
    if (length < 4 || frame[0] != acknowledge_frame || (frame[1] & 0x7F) != (m_node_id_remote & 0x7F) ||
        (frame[2] & 0x7F) != (m_node_id_remote & node_group))
        return false;
    uint8_t &owed = m_late_acknowledges[frame[3] & countdown_mask];
    if (owed == 0)
        return false;
    // One that is not ready yet is followed by the ready one.
    if (frame[3] & acknowledge_ready)
        --owed;
    return true;
}

void IvlanProtocol::receive_data(const uint8_t *frame, int length)
{
    m_rx_counter = frame[0] & countdown_mask;
    if (frame[0] & first_frame_flag) {
        // At most 64 frames of 6 bytes: the buffer's 384.
        m_length = (m_rx_counter + 1) * frame_payload;
        m_offset = 0;
        m_state = receiving;
    }
    // Bounded by the room left as well as by the bytes that came, so surplus frames cannot write
    // past the announced length.
    const int taken = std::min(m_length - m_offset, length - header_bytes);
    std::memcpy(buffer() + m_offset, frame + header_bytes, size_t(taken));
    m_offset += taken;
    // Sent before delivery, while m_rx_counter still holds the countdown of this frame, which the
    // acknowledge echoes.
    if (frame[0] & acknowledge_wanted)
        send_flow_control();
    if (m_offset >= m_length) {
        channel()->stop_timer_c();
        m_state = delivering;
        channel()->on_packet_received();
        m_state = idle;
    } else if (m_receive_timeout > 0) {
        channel()->restart_timer(TransportChannel::timer_c, uint32_t(m_receive_timeout));
    }
}

void IvlanProtocol::on_timer_b()
{
    abandon_after_wait(transmitting, "Transmission", "no acknowledge within the transmit timeout", m_transmit_timeout);
}

void IvlanProtocol::on_timer_c()
{
    abandon_after_wait(receiving, "Reception", "no frame within the receive timeout", m_receive_timeout);
}

void IvlanProtocol::receive_acknowledge()
{
    // Stopped first, since transmit_next may arm the same timer again for the following frame.
    if (channel()->has_timer_service())
        channel()->stop_timer_b();
    if (m_offset >= m_length) {
        m_state = idle;
        channel()->complete_transmission();
    } else {
        transmit_next();
    }
}

// Leaves the channel's timers alone; a timer that fires later finds the state idle, and
// transmit_next then sends nothing.
void IvlanProtocol::reset()
{
    m_frames_to_follow = 0;
    m_rx_counter = 0;
    m_length = 0;
    m_offset = 0;
    m_state = idle;
    std::fill(std::begin(m_late_acknowledges), std::end(m_late_acknowledges), uint8_t(0));
}
