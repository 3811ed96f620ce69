#pragma once
// ISO 15765-2 on classical CAN: single, first, consecutive and flow-control
// frames, optional extended addressing (an address byte in front of every
// frame), and a mode without flow control in which first and consecutive
// frames carry the type nibbles 5 and 6 and the sender paces itself.
// Timer A paces consecutive frames, timer B is the sender's wait for a flow
// control frame (N_Bs, transmit_timeout), from the echo of its first frame or
// of a block's last frame, or from a wait frame; timer C the receiver's wait for the
// next consecutive frame (N_Cr, receive_timeout), from the echo of its flow
// control frame or from the last consecutive frame. Every frame sent waits
// for its echo: N_As for the sender's, N_Ar for the receiver's flow control.
// When a wait runs out the transfer is abandoned and reported.
#include "diag/transport/transport_protocol.h"

class IsoTpProtocol : public TransportProtocol
{
public:
    static constexpr int buffer_bytes = 4096;
    // The first frame's 12-bit length field.
    static constexpr int max_length = 4095;
    // The tx block counter's value for "no limit".
    static constexpr int unlimited_block = 65535;
    // Separation of consecutive frames without flow control.
    static constexpr int self_paced_separation_ms = 10;

    explicit IsoTpProtocol(TransportChannel *channel);

    void set_parameter(bool *ok, const char *name, int value) override;
    int get_parameter(bool *ok, const char *name) const override;
    void transmit() override;
    void transmit_next() override;
    void send_flow_control() override;
    void on_tx_confirmed(uint32_t id) override;
    void receive_frame(const uint8_t *data, int length, uint32_t id) override;
    void reset() override;
    void finish_receive() override;
    void on_timer_a() override { transmit_next(); }
    void on_timer_b() override;
    void on_timer_c() override;
    int max_packet_length() const override { return max_length; }

    // The separation in milliseconds that a flow control frame's STmin byte
    // asks for: 0x00-0x7F milliseconds, 0xF1-0xF9 (100-900 us) one
    // millisecond (the timer's step), reserved values the longest, 127 ms.
    static int separation_of(uint8_t stmin);

protected:
    const char *confirmation_wait_name() const override { return m_state == receiving ? "N_Ar" : "N_As"; }

private:
    // Bytes in front of the PCI byte: 1 with extended addressing.
    int address_bytes() const { return m_ext_addr_enabled ? 1 : 0; }
    // A frame of 8 bytes, zero-filled, with the address byte when enabled;
    // answers where the PCI byte goes.
    int start_frame(uint8_t *frame) const;
    void send(const uint8_t *frame);
    // A received packet takes over from a transmission: its timers go.
    void end_transmission();
    // (Re)starts N_Cr: the wait for the next consecutive frame.
    void await_consecutive_frame();
    // Sends the flow control frame that grants the next block.
    void request_block();
    // Sends a flow control frame of that flow status with this side's BS
    // and STmin.
    void send_flow_status(int status);
    // A first frame whose length escapes the 12-bit field.
    void refuse_long_first_frame(const uint8_t *pci);
    void deliver();
    void receive_single_frame(const uint8_t *pci, int available);
    void receive_first_frame(const uint8_t *pci, int available);
    void receive_consecutive_frame(const uint8_t *pci, int available);
    void receive_flow_control(const uint8_t *pci, int available);

    bool m_ext_addr_enabled = false;
    uint8_t m_ext_addr = 0;
    int m_separation = 0;
    int m_stmin = 40;
    // N_Bs and N_Cr: the timeouts of ISO 15765-2, 1000 ms each.
    int m_transmit_timeout = 1000;
    int m_receive_timeout = 1000;
    int m_bs = 1;
    int m_rx_block_counter = 0;
    int m_tx_block_counter = 0;
    int m_sequence_number = 0;
};
