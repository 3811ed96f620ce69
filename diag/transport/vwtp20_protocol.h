#pragma once
// VW TP 2.0: VW TP 1.6 with another set-up frame, the data identifiers the
// channel's own tx and rx ids (the set-up response gives the tx id), a
// sequence number that runs on across packets, transmissions that only the
// peer's acknowledge completes, and channel tests on timer D that keep an
// open channel alive and close it when the peer stops answering.
#include "diag/transport/vwtp16_protocol.h"

class Vwtp20Protocol : public Vwtp16Protocol
{
public:
    // A channel test waits for its answer; a transmit during that wait
    // holds the packet until it comes.
    enum { testing_channel = 7, transmit_held = 8 };
    static constexpr int channel_tests_after_setup = 2;

    explicit Vwtp20Protocol(TransportChannel *channel);

    uint32_t data_tx_id() const override { return tx_id(); }
    uint32_t data_rx_id() const override { return rx_id(); }
    void send_setup_request() override;
    void send_parameter_request() override;
    virtual void send_channel_test();

    void transmit() override;
    // A channel test that gets no answer closes the channel; a packet held
    // for it is abandoned.
    void on_timer_d() override;
    bool is_sending() const override;
    bool awaits_confirmation() const override;

    int keep_alive_period() const { return m_keep_alive_period; }

protected:
    bool completes_on_echo() const override { return false; }
    void receive_setup_response(const uint8_t *data, int length) override;
    void receive_control(const uint8_t *data, int length) override;

private:
    void receive_parameters(const uint8_t *data);

    int m_keep_alive_period = 1000;
    int m_test_repeats = 0;
};
