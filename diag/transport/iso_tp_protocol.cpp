#include "diag/transport/iso_tp_protocol.h"

#include "diag/transport/transport_channel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

enum FrameType {
    single_frame = 0,
    first_frame = 1,
    consecutive_frame = 2,
    flow_control_frame = 3,
    first_frame_self_paced = 5,
    consecutive_frame_self_paced = 6
};
enum FlowStatus { continue_to_send = 0, wait = 1, overflow = 2 };

constexpr int longest_separation_ms = 127;

} // namespace

IsoTpProtocol::IsoTpProtocol(TransportChannel *channel) : TransportProtocol(channel, buffer_bytes) {}

int IsoTpProtocol::separation_of(uint8_t stmin)
{
    if (stmin <= 0x7F)
        return stmin;
    if (stmin >= 0xF1 && stmin <= 0xF9)
        return 1;
    return longest_separation_ms;
}

void IsoTpProtocol::set_parameter(bool *ok, const char *name, int value)
{
    bool known = true;
    if (std::strcmp(name, "BS") == 0)
        m_bs = value;
    else if (std::strcmp(name, "STmin") == 0)
        m_stmin = value;
    else if (std::strcmp(name, "transmit_timeout") == 0)
        m_transmit_timeout = value;
    else if (std::strcmp(name, "receive_timeout") == 0)
        m_receive_timeout = value;
    else if (std::strcmp(name, "ext_addr") == 0) {
        m_ext_addr = uint8_t(value);
        m_ext_addr_enabled = value >= 0 && value <= 255;
    } else if (std::strcmp(name, "ext_addr_enabled") == 0)
        m_ext_addr_enabled = value != 0;
    else
        known = false;
    if (known) {
        if (ok)
            *ok = true;
        return;
    }
    TransportProtocol::set_parameter(ok, name, value);
}

int IsoTpProtocol::get_parameter(bool *ok, const char *name) const
{
    int value;
    if (std::strcmp(name, "BS") == 0)
        value = m_bs;
    else if (std::strcmp(name, "STmin") == 0)
        value = m_stmin;
    else if (std::strcmp(name, "transmit_timeout") == 0)
        value = m_transmit_timeout;
    else if (std::strcmp(name, "receive_timeout") == 0)
        value = m_receive_timeout;
    else if (std::strcmp(name, "ext_addr") == 0)
        value = m_ext_addr;
    else if (std::strcmp(name, "ext_addr_enabled") == 0)
        value = m_ext_addr_enabled ? 1 : 0;
    else
        return TransportProtocol::get_parameter(ok, name);
    if (ok)
        *ok = true;
    return value;
}

int IsoTpProtocol::start_frame(uint8_t *frame) const
{
    std::memset(frame, 0, transport_frame_bytes);
    if (m_ext_addr_enabled)
        frame[0] = m_ext_addr;
    return address_bytes();
}

void IsoTpProtocol::send(const uint8_t *frame)
{
    send_frame(tx_id(), frame, transport_frame_bytes);
}

void IsoTpProtocol::transmit()
{
    if (m_listen_only || m_length <= 0)
        return;
    if (m_length > max_length) {
        channel()->report("Packet longer than 4095 bytes not sent.");
        return;
    }
    // A transfer that a received packet cut short may have left its timers.
    channel()->stop_timer_a();
    channel()->stop_timer_b();
    m_separation = 0;
    uint8_t frame[transport_frame_bytes];
    const int pci = start_frame(frame);
    const int single_limit = transport_frame_payload - address_bytes();
    if (m_length <= single_limit) {
        frame[pci] = uint8_t(single_frame << 4 | m_length);
        std::memcpy(frame + pci + 1, buffer(), size_t(m_length));
        m_state = transmitting;
        m_offset = m_length;
        send(frame);
        return;
    }
    const int type = m_flow_control ? first_frame : first_frame_self_paced;
    frame[pci] = uint8_t(type << 4 | ((m_length >> 8) & 0x0F));
    frame[pci + 1] = uint8_t(m_length & 0xFF);
    const int taken = transport_frame_bytes - pci - 2;
    std::memcpy(frame + pci + 2, buffer(), size_t(taken));
    m_offset = taken;
    m_tx_block_counter = m_flow_control ? 0 : unlimited_block;
    m_state = transmitting;
    m_sequence_number = 1;
    if (channel()->has_timer_service() && !m_flow_control) {
        m_separation = self_paced_separation_ms;
        channel()->start_timer_a(uint32_t(m_separation));
    }
    send(frame);
}

void IsoTpProtocol::transmit_next()
{
    // Only while sending and with bytes left: a stale timer or a late flow
    // control frame sends nothing.
    if (m_state != transmitting || m_tx_block_counter == 0 || m_offset >= m_length)
        return;
    uint8_t frame[transport_frame_bytes];
    const int pci = start_frame(frame);
    const int taken = std::min(m_length - m_offset, transport_frame_payload - address_bytes());
    const int type = m_flow_control ? consecutive_frame : consecutive_frame_self_paced;
    frame[pci] = uint8_t(type << 4 | m_sequence_number);
    m_sequence_number = (m_sequence_number + 1) % 16;
    if (m_tx_block_counter != unlimited_block)
        --m_tx_block_counter;
    std::memcpy(frame + pci + 1, buffer() + m_offset, size_t(taken));
    m_offset += taken;
    send(frame);
    if (!channel()->has_timer_service())
        return;
    if (m_separation > 0 && m_offset < m_length && m_tx_block_counter > 0)
        channel()->start_timer_a(uint32_t(m_separation));
}

void IsoTpProtocol::on_tx_confirmed(uint32_t)
{
    // The flow control frame of a reception is on the bus: the wait for the
    // next consecutive frame starts.
    if (m_state == receiving) {
        await_consecutive_frame();
        return;
    }
    if (m_state != transmitting)
        return;
    if (m_offset >= m_length) {
        // The last frame of a block may have armed the wait for a flow
        // control frame that no longer comes.
        channel()->stop_timer_b();
        m_state = idle;
        channel()->complete_transmission();
    } else if (m_tx_block_counter == 0) {
        // The first frame or the last of a block is on the bus: N_Bs, the
        // wait for the flow control frame, starts at its confirmation (so a
        // frame that is never confirmed runs out N_As, not N_Bs). The block
        // decides, not the flow_control flag, which may have changed since
        // the transfer began: a self-paced transfer's block has no end.
        if (channel()->has_timer_service() && m_transmit_timeout > 0)
            channel()->start_timer_b(uint32_t(m_transmit_timeout));
    } else if (!channel()->has_timer_service() || m_separation == 0) {
        transmit_next();
    }
}

void IsoTpProtocol::send_flow_control()
{
    if (m_listen_only)
        return;
    m_rx_block_counter = m_bs;
    send_flow_status(continue_to_send);
}

void IsoTpProtocol::send_flow_status(int status)
{
    uint8_t frame[transport_frame_bytes];
    const int pci = start_frame(frame);
    frame[pci] = uint8_t(flow_control_frame << 4 | status);
    frame[pci + 1] = uint8_t(m_bs);
    frame[pci + 2] = uint8_t(m_stmin);
    send(frame);
}

void IsoTpProtocol::receive_frame(const uint8_t *data, int length, uint32_t)
{
    length = std::min(length, transport_frame_bytes);
    const int address = address_bytes();
    if (length < 2 + address || (address && data[0] != m_ext_addr))
        return;
    const uint8_t *pci = data + address;
    const int available = length - address; // the PCI byte and what follows it
    switch (pci[0] >> 4) {
    case single_frame:
        receive_single_frame(pci, available);
        break;
    case first_frame:
    case first_frame_self_paced:
        receive_first_frame(pci, available);
        break;
    case consecutive_frame:
    case consecutive_frame_self_paced:
        receive_consecutive_frame(pci, available);
        break;
    case flow_control_frame:
        receive_flow_control(pci, available);
        break;
    default:
        break;
    }
}

void IsoTpProtocol::receive_single_frame(const uint8_t *pci, int available)
{
    // A length of 0, or more than the frame brought, would deliver bytes
    // that never arrived. A frame is read as 8 bytes at most, so this also
    // bounds the length to 7, 6 with the address byte.
    const int count = pci[0] & 0x0F;
    if (count == 0 || count > available - 1) {
        channel()->report("Single Frame (SF) with invalid length ignored.");
        return;
    }
    if (m_state != idle) {
        channel()->report("Single Frame (SF) received and not in idle state.");
        end_transmission();
    }
    std::memcpy(buffer(), pci + 1, size_t(count));
    m_length = count;
    deliver();
}

void IsoTpProtocol::receive_first_frame(const uint8_t *pci, int available)
{
    // A packet that fits a single frame never comes as a first frame; its
    // first frame would already hold more than the packet.
    const int announced = (pci[0] & 0x0F) << 8 | pci[1];
    if (announced == 0 && available >= 6) {
        refuse_long_first_frame(pci);
        return;
    }
    if (announced <= transport_frame_payload - address_bytes()) {
        channel()->report("First Frame (FF) with invalid length ignored.");
        return;
    }
    if (m_state != idle) {
        channel()->report("First Frame (FF) received and not in idle state.");
        end_transmission();
    }
    m_length = announced;
    m_offset = std::min(available - 2, m_length);
    std::memcpy(buffer(), pci + 2, size_t(m_offset));
    m_state = receiving;
    m_rx_block_counter = 0;
    m_sequence_number = 1;
    if (pci[0] >> 4 == first_frame)
        request_block();
    else
        await_consecutive_frame();
}

void IsoTpProtocol::refuse_long_first_frame(const uint8_t *pci)
{
    // The length 0 escapes to a 32-bit length in the next four bytes, for
    // packets past the 12-bit field. Those do not fit the buffer: a sender
    // that waits for flow control is told so at once instead of waiting out
    // N_Bs. An escaped length that the 12-bit field would hold is invalid.
    const uint32_t announced = uint32_t(pci[2]) << 24 | uint32_t(pci[3]) << 16 | uint32_t(pci[4]) << 8 | pci[5];
    if (announced <= uint32_t(max_length)) {
        channel()->report("First Frame (FF) with invalid length ignored.");
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "First Frame (FF) of %u bytes refused: at most %d fit.", unsigned(announced),
                  max_length);
    channel()->report(text);
    if (pci[0] >> 4 == first_frame && !m_listen_only)
        send_flow_status(overflow);
}

void IsoTpProtocol::receive_consecutive_frame(const uint8_t *pci, int available)
{
    if (m_state != receiving) {
        channel()->report("Consecutive Frame (CF) received and not in receive state.");
        return;
    }
    if ((pci[0] & 0x0F) != m_sequence_number) {
        // A frame was lost or repeated: the bytes after it would land in the
        // wrong places, so the reception ends (N_WRONG_SN).
        channel()->report("Invalid SN in CF.");
        abandon("Reception", "Consecutive Frame (CF) out of sequence");
        return;
    }
    const int taken = std::clamp(m_length - m_offset, 0, available - 1);
    std::memcpy(buffer() + m_offset, pci + 1, size_t(taken));
    m_offset += taken;
    if (m_offset >= m_length) {
        deliver();
        return;
    }
    m_sequence_number = (m_sequence_number + 1) % 16;
    if (pci[0] >> 4 == consecutive_frame && m_rx_block_counter > 0 && --m_rx_block_counter == 0)
        request_block();
    else
        await_consecutive_frame();
}

void IsoTpProtocol::request_block()
{
    send_flow_control();
    // N_Cr starts when the flow control frame is on the bus (its echo);
    // until then N_Ar bounds the wait. A listening channel sends none.
    if (m_listen_only)
        await_consecutive_frame();
    else
        channel()->stop_timer_c();
}

void IsoTpProtocol::receive_flow_control(const uint8_t *pci, int available)
{
    if (m_state != transmitting) {
        channel()->report("Flow control (FC) received and not in transmit state.");
        return;
    }
    // Only a sender that waits for one takes a flow control frame: after the
    // first frame, after a block or after a wait. One that comes while a
    // block is sent, after the last frame or to a sender that paces itself
    // (its block has no end) is ignored.
    if (available < 3 || m_tx_block_counter != 0 || m_offset >= m_length)
        return;
    const bool timers = channel()->has_timer_service();
    if (timers)
        channel()->stop_timer_b();
    switch (pci[0] & 0x0F) {
    case continue_to_send:
        m_tx_block_counter = pci[1] ? pci[1] : unlimited_block;
        break;
    case wait:
        m_tx_block_counter = 0;
        break;
    case overflow:
        // The receiver cannot take the packet: the transmission ends.
        channel()->stop_timer_a();
        m_state = idle;
        channel()->report("Flow control (FC) reported overflow: transmission ended.");
        return;
    default:
        // A reserved flow status gives no leave to go on (N_INVALID_FS).
        abandon("Transmission", "Flow Control (FC) with a reserved flow status");
        return;
    }
    if (timers && m_transmit_timeout > 0 && m_tx_block_counter == 0)
        channel()->start_timer_b(uint32_t(m_transmit_timeout));
    m_separation = separation_of(pci[2]);
    transmit_next();
}

void IsoTpProtocol::end_transmission()
{
    if (m_state != transmitting)
        return;
    channel()->stop_timer_a();
    channel()->stop_timer_b();
    // Not transmitting any more: the channel tells the owner that the
    // transmission failed.
    m_state = idle;
}

void IsoTpProtocol::await_consecutive_frame()
{
    if (m_receive_timeout > 0)
        channel()->restart_timer(TransportChannel::timer_c, uint32_t(m_receive_timeout));
}

void IsoTpProtocol::on_timer_b()
{
    abandon_after_wait(transmitting, "Transmission", "no Flow Control (FC) within N_Bs", m_transmit_timeout);
}

void IsoTpProtocol::on_timer_c()
{
    abandon_after_wait(receiving, "Reception", "no Consecutive Frame (CF) within N_Cr", m_receive_timeout);
}

void IsoTpProtocol::deliver()
{
    channel()->stop_timer_c();
    m_state = delivering;
    channel()->on_packet_received();
    m_state = idle;
}

void IsoTpProtocol::finish_receive()
{
    if (m_state != receiving)
        return;
    m_length = m_offset;
    deliver();
}

void IsoTpProtocol::reset()
{
    m_separation = 0;
    m_length = 0;
    m_offset = 0;
    m_rx_block_counter = 0;
    m_tx_block_counter = 0;
    m_state = idle;
}
