#pragma once
// The base of every transport protocol: the packet buffer, the identifiers,
// the parameters every protocol shares and the operations a protocol fills.
// A protocol talks to the bus, its timers and its owner only through its
// channel.
#include <cstdint>
#include <vector>

class TransportChannel;

// The data bytes of a classic CAN frame, and what one byte of protocol
// information leaves of them.
constexpr int transport_frame_bytes = 8;
constexpr int transport_frame_payload = 7;

class TransportProtocol
{
public:
    // States every protocol shares; a protocol may rest in `resting` without
    // counting as busy.
    enum State { idle = 0, transmitting = 1, receiving = 2, delivering = 3, resting = 6 };

    TransportProtocol(TransportChannel *channel, int buffer_size);
    virtual ~TransportProtocol();
    TransportProtocol(const TransportProtocol &) = delete;
    TransportProtocol &operator=(const TransportProtocol &) = delete;

    // Identifiers carry bit 31 for an extended (29-bit) identifier.
    virtual uint32_t tx_id() const { return m_tx_id; }
    virtual uint32_t rx_id() const { return m_rx_id; }
    virtual void set_tx_id(uint32_t id) { m_tx_id = id; }
    virtual void set_rx_id(uint32_t id) { m_rx_id = id; }
    virtual bool is_rx_id(uint32_t id) const { return id == m_rx_id; }
    virtual bool is_tx_id(uint32_t id) const { return id == m_tx_id; }

    // Integer parameters by name: "flow_control", "listen_only", "rxid" and
    // "txid" here, a protocol's own names first. *ok (when given) tells
    // whether the name is known; an unknown name reads as 0.
    virtual void set_parameter(bool *ok, const char *name, int value);
    virtual int get_parameter(bool *ok, const char *name) const;

    // Starts sending the packet in the buffer.
    virtual void transmit() = 0;
    // Sends the next frame of the packet.
    virtual void transmit_next() {}
    // Sends the protocol's flow-control or acknowledge frame.
    virtual void send_flow_control() {}
    // One of this side's frames was seen on the bus.
    virtual void on_tx_confirmed(uint32_t id) = 0;
    // A frame on the receive identifier.
    virtual void receive_frame(const uint8_t *data, int length, uint32_t id) = 0;
    // Back to idle with the packet emptied.
    virtual void reset() = 0;
    // Delivers what a reception has brought so far.
    virtual void finish_receive() {}
    virtual bool is_busy() const { return m_state != idle && m_state != resting; }
    // Whether a packet given to transmit is on its way: sent in part, or
    // waiting for a connection to be set up.
    virtual bool is_sending() const { return m_state == transmitting; }
    // Whether a frame sent now belongs to a transfer that waits for its
    // echo; a transfer that ended waits no more.
    virtual bool awaits_confirmation() const { return is_busy(); }
    // The echo of a frame of the transfer under way did not come within
    // confirmation_wait_ms (a bus where no node acknowledges): the transfer
    // is abandoned, the cause "no transmit confirmation within <wait>".
    virtual void on_confirmation_timeout();
    virtual void on_timer_a() {}
    virtual void on_timer_b() {}
    virtual void on_timer_c() {}
    virtual void on_timer_d() {}
    // The longest packet the protocol can send: its buffer, unless its
    // length field holds less.
    virtual int max_packet_length() const { return buffer_size(); }

    int state() const { return m_state; }
    uint8_t *buffer() { return m_buffer.data(); }
    const uint8_t *buffer() const { return m_buffer.data(); }
    int buffer_size() const { return int(m_buffer.size()); }
    int length() const { return m_length; }
    void set_length(int length) { m_length = length; }
    bool flow_control() const { return m_flow_control; }
    bool listen_only() const { return m_listen_only; }

    // The default wait for the echo of a frame (ISO 15765-2's N_As and N_Ar).
    static constexpr int default_confirmation_wait_ms = 1000;

protected:
    TransportChannel *channel() const { return m_channel; }
    // Sends a frame; one sent for a transfer under way arms the wait for its
    // echo (with a timer service and a wait above 0).
    int send_frame(uint32_t id, const uint8_t *data, int length);
    // How long a frame's echo may take; 0 or less waits without end.
    virtual int confirmation_wait_ms() const { return default_confirmation_wait_ms; }
    // The wait's name for the report ("N_As"), or null for its length alone.
    virtual const char *confirmation_wait_name() const { return nullptr; }
    // The protocol's own integer parameter of that name, or null; set and
    // get look there before the common names.
    virtual int *own_parameter(const char *) const { return nullptr; }
    // "Invalid Frame [%02x %02x %02x %02x] received." with the frame's first
    // four bytes (0 for bytes the frame does not have).
    void report_invalid_frame(const uint8_t *data, int length);
    // Gives up a transfer that stopped: timers A to D stop, the protocol is
    // idle, and one report says "<transfer> of <length> bytes abandoned
    // after <offset> bytes: <cause>." (without "of <length> bytes" when the
    // transfer's length is not announced).
    void abandon(const char *transfer, const char *cause);
    // Whether the transfer under way knows its whole length; a reception
    // whose frames do not announce it does not.
    virtual bool length_announced() const { return true; }
    // A wait of wait_ms ran out: a transfer still in that state is
    // abandoned, the cause "<missing> (<wait_ms> ms)".
    void abandon_after_wait(int state, const char *transfer, const char *missing, int wait_ms);

    int m_state = idle;
    int m_length = 0;
    int m_offset = 0;
    bool m_flow_control = true;
    bool m_listen_only = false;

private:
    TransportChannel *m_channel;
    uint32_t m_tx_id = 0;
    uint32_t m_rx_id = 0;
    std::vector<uint8_t> m_buffer;
};
