#pragma once
// The SAE J1939-21 transport protocol: packets of up to 1785 bytes in TP.DT
// frames of 7 bytes, announced by a TP.CM frame. To the global address (255)
// a broadcast (BAM) whose data frames follow 50 ms apart on timer A; to one
// node request to send / clear to send: the receiver grants blocks of
// packets with CTS frames and confirms the whole packet with an end of
// message acknowledge.
// The waits of J1939-21 end a connection that stops: the sender waits T3 for
// a CTS or the acknowledge (T4 after a CTS that holds it) on timer B; the
// receiver waits T2 for the first data frame after its CTS and T1 between
// data frames, a broadcast's too, on timer C. A connection that runs out is
// abandoned, reported once and, unless it was a broadcast, aborted towards
// the peer with a Conn_Abort. A frame of a transfer whose echo does not
// come within T1 (the longest gap a receiver allows between data frames)
// ends it too, reported once.
#include "diag/transport/transport_protocol.h"

class J1939TpProtocol : public TransportProtocol
{
public:
    static constexpr int buffer_bytes = 1785;
    static constexpr int global_address = 255;
    static constexpr int bam_gap_ms = 50;
    static constexpr uint32_t tp_cm_pgn = 0xEC00;
    static constexpr uint32_t tp_dt_pgn = 0xEB00;
    static constexpr int t1_ms = 750;
    static constexpr int t2_ms = 1250;
    static constexpr int t3_ms = 1250;
    static constexpr int t4_ms = 1050;

    explicit J1939TpProtocol(TransportChannel *channel);

    // The source address is the tx id, the destination address the rx id.
    uint32_t tx_id() const override { return uint32_t(m_source); }
    uint32_t rx_id() const override { return uint32_t(m_destination); }
    void set_tx_id(uint32_t id) override { m_source = int(id & 0xFF); }
    void set_rx_id(uint32_t id) override { m_destination = int(id & 0xFF); }
    // Any TP.CM frame, and TP.DT frames while a transfer runs.
    bool is_rx_id(uint32_t id) const override;
    bool is_tx_id(uint32_t id) const override { return is_rx_id(id); }

    void transmit() override;
    void transmit_next() override;
    // The CTS for the next block of a reception.
    void send_flow_control() override;
    void on_tx_confirmed(uint32_t id) override;
    void receive_frame(const uint8_t *data, int length, uint32_t id) override;
    void reset() override;
    bool is_busy() const override { return m_state != idle; }
    void on_timer_a() override { transmit_next(); }
    // The sender's wait ran out.
    void on_timer_b() override;
    // The receiver's wait ran out.
    void on_timer_c() override;

    // Identifiers with bit 31 set: the priority, the PGN and the two
    // addresses.
    uint32_t tp_cm_id() const { return frame_id(tp_cm_pgn, m_destination); }
    uint32_t tp_dt_id() const { return frame_id(tp_dt_pgn, m_destination); }
    // The PGN of an identifier; a PDU1 identifier's destination byte is not
    // part of it.
    static uint32_t pgn_of(uint32_t id);
    int pgn() const { return m_pgn; }
    int packets_per_cts() const { return m_packets_per_cts; }

protected:
    int *own_parameter(const char *name) const override;
    int confirmation_wait_ms() const override { return t1_ms; }

private:
    uint32_t frame_id(uint32_t pgn, int destination) const;
    // A TP.CM frame to the destination: the control byte, bytes 1-4 and
    // the PGN.
    void send_tp_cm(int destination, uint8_t control, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, int pgn);
    int packet_count() const { return (m_length + 6) / 7; }
    // A TP.DT frame; receive_frame has checked that it holds 8 bytes.
    void receive_data(const uint8_t *data, int source, int destination);
    void receive_announcement(const uint8_t *data, int source, bool broadcast);
    void receive_clear_to_send(const uint8_t *data);
    void receive_abort(const uint8_t *data, int source);
    void deliver();
    // Arms the receiver's wait: T2 after a CTS, T1 between data frames.
    void await_data(int wait_ms);
    // Arms the sender's wait for a CTS or the acknowledge.
    void await_answer(int wait_ms);
    void send_abort(int destination, uint8_t reason);

    int m_pgn = 0;
    int m_priority = 6;
    int m_source = 0;
    int m_destination = global_address;
    int m_packets_per_cts = 3;
    int m_rx_packets_to_cts = 0;
    int m_tx_packets_allowed = 0;
    int m_sequence_number = 0;
    // The node whose packet is being received, and whether it broadcasts.
    int m_peer = global_address;
    bool m_broadcast = false;
    // The wait that timer B or C runs, in milliseconds, for the report.
    int m_answer_wait_ms = 0;
    int m_data_wait_ms = 0;
};
