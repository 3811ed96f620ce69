#pragma once
// GM IVLAN: a packet goes in frames of 6 data bytes behind a two-byte
// header that carries the count of frames still to follow and the
// destination node. With flow control each frame asks the receiver for an
// acknowledge and the next frame waits for it (timer B bounds the wait);
// without, frames follow each other's echo, which the transmit timeout
// bounds too. A transmit timeout of 0 is none: nothing bounds the wait for
// an echo, and no frame waits for an acknowledge: with flow control the
// frames still ask for one, follow each other's echo, and the acknowledges
// that come are taken as the answers to frames gone before. Timer C bounds
// the wait for the next frame of a reception (receive_timeout). A transfer
// whose wait runs out is abandoned and reported.
#include "diag/transport/transport_protocol.h"

class IvlanProtocol : public TransportProtocol
{
public:
    static constexpr int buffer_bytes = 384;
    static constexpr int frame_payload = 6;
    // Byte 0 counts the frames still to follow in 6 bits.
    static constexpr int countdown_count = 64;

    explicit IvlanProtocol(TransportChannel *channel);

    void transmit() override;
    void transmit_next() override;
    // The acknowledge of the frame received last.
    void send_flow_control() override;
    void on_tx_confirmed(uint32_t id) override;
    void receive_frame(const uint8_t *data, int length, uint32_t id) override;
    void reset() override;
    void on_timer_a() override { transmit_next(); }
    void on_timer_b() override;
    void on_timer_c() override;

    int frames_to_follow() const { return m_frames_to_follow; }

protected:
    int *own_parameter(const char *name) const override;
    int confirmation_wait_ms() const override { return m_transmit_timeout; }
    const char *confirmation_wait_name() const override { return "the transmit timeout"; }

private:
    // Whether the next frame waits for the acknowledge of the last one.
    bool waits_for_acknowledge() const { return m_flow_control && m_transmit_timeout > 0; }
    bool is_acknowledge(const uint8_t *frame) const;
    // An acknowledge of a frame that did not wait for it: taken, and true.
    bool take_late_acknowledge(const uint8_t *frame, int length);
    void send_data_frame(bool first);
    void arm_acknowledge_wait();
    void receive_data(const uint8_t *frame, int length);
    void receive_acknowledge();

    int m_separation = 0;
    int m_transmit_timeout = 1500;
    int m_receive_timeout = 1500;
    int m_frames_to_follow = 0;
    int m_rx_counter = 0;
    int m_node_id_local = 0;
    int m_node_id_remote = 0;
    // By countdown: the acknowledges asked for by frames that did not wait.
    uint8_t m_late_acknowledges[countdown_count] = {};
};
