#pragma once
// VW TP 1.6: connection-oriented. Before its first packet the channel is set
// up on a fixed pair of set-up identifiers and its timing negotiated in a
// parameter exchange; data frames then carry up to 7 bytes behind an opcode
// nibble and a sequence number, and the last frame of a packet asks for an
// acknowledge. Timer A paces data frames, timer B waits for a response or an
// acknowledge and closes the channel when none comes, timer C waits for the
// next data frame of a reception (receive_timeout); a frame whose echo does
// not come within a second ends its transfer too. Each transfer so ended is
// reported once.
#include "diag/transport/transport_protocol.h"

// The channel set-up opcodes of VW TP 1.6 and 2.0.
constexpr uint8_t vwtp_setup_request = 0xC0;
constexpr uint8_t vwtp_setup_accepted = 0xD0;

class Vwtp16Protocol : public TransportProtocol
{
public:
    static constexpr int buffer_bytes = 4096;
    // States beyond those every protocol shares; an open channel rests in
    // `resting`.
    enum { awaiting_setup = 4, awaiting_parameters = 5 };

    explicit Vwtp16Protocol(TransportChannel *channel);

    // Timing bytes: bits 6-7 the unit (0.1, 1, 10 or 100 ms), bits 0-5 the
    // value. Encoding takes the finest unit that holds the value; 0xFF when
    // none does.
    static int decode_timing(uint8_t timing);
    static uint8_t encode_timing(int ms);

    uint32_t setup_tx_id() const { return uint32_t(m_setup_tx_id); }
    uint32_t setup_rx_id() const { return uint32_t(m_setup_rx_id); }
    void set_setup_tx_id(uint32_t id) { m_setup_tx_id = int(id); }
    void set_setup_rx_id(uint32_t id) { m_setup_rx_id = int(id); }
    // The data identifiers: rx id + node_id_remote and rx id + the offset
    // the set-up response gave.
    virtual uint32_t data_tx_id() const { return rx_id() + uint32_t(m_node_id_remote); }
    virtual uint32_t data_rx_id() const { return rx_id() + uint32_t(m_rx_id_offset); }
    virtual void send_setup_request();
    virtual void send_parameter_request();

    bool is_rx_id(uint32_t id) const override;
    bool is_tx_id(uint32_t id) const override;
    // On a closed channel only the set-up request goes; the packet follows
    // the parameter response.
    void transmit() override;
    void transmit_next() override;
    void on_tx_confirmed(uint32_t id) override;
    void receive_frame(const uint8_t *data, int length, uint32_t id) override;
    void reset() override;
    void on_timer_a() override { transmit_next(); }
    // The set-up, or the acknowledge of a packet's last frame, did not come:
    // the transmission is abandoned and the channel closed.
    void on_timer_b() override;
    bool is_sending() const override;
    void on_timer_c() override;

    int separation() const { return m_separation; }
    int ack_wait() const { return m_ack_wait; }
    int negotiated_block_size() const { return m_negotiated_block_size; }
    int tx_sequence_number() const { return m_tx_sn; }

protected:
    int *own_parameter(const char *name) const override;
    // Data frames do not announce the packet's length: a reception knows
    // only what arrived.
    bool length_announced() const override { return m_state != receiving; }
    // Whether the echo of a packet's last frame completes its transmission
    // (else the peer's acknowledge does).
    virtual bool completes_on_echo() const { return true; }
    virtual void receive_setup_response(const uint8_t *data, int length);
    // A frame on the data receive identifier that is neither data nor an
    // acknowledge.
    virtual void receive_control(const uint8_t *data, int length);

    // The first data frame of the packet in the buffer, numbered on from
    // the tx SN.
    void send_first_data_frame();
    void send_parameters(uint8_t opcode);
    void start_setup_wait();
    // Takes ack wait, separation and block size from a 0xA1 frame.
    void take_parameters(const uint8_t *data);
    // The peer closed the channel (0xA8): a transfer under way is abandoned.
    void close_by_peer();

    int m_separation = 50;
    int m_ack_wait = 50;
    int m_t4 = 500;
    int m_t1 = 50;
    int m_setup_timeout = 500;
    int m_block_size = 3;
    int m_negotiated_block_size = 1;
    int m_t2 = 450;
    int m_t3 = 0;
    int m_node_id_local = 0xF0;
    int m_node_id_remote = 1;
    int m_setup_tx_id = 0x2D0;
    int m_setup_rx_id = 0x2E1;
    int m_rx_id_offset = 1;
    int m_tx_sn = 0;
    int m_rx_sn = 0;
    // The acknowledge wait timer B runs, for the report.
    int m_answer_wait_ms = 0;

private:
    void send_data_frame();
    void receive_data(const uint8_t *data, int length);
    void receive_acknowledge(uint8_t opcode);
};
