#pragma once
// A transport channel: one transport-protocol connection (protocol chosen by
// name, receive and transmit identifiers, parameters set by name) with its
// four one-shot timers. Its owner feeds it the frames of the bus, supplies
// the timer service, frame sending and the completion notices; the channel
// hands each call to its protocol. Without a registered protocol every
// forwarding call does nothing and answers 0, false or null.
#include "core/timer_wheel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class TransportChannel;
class TransportProtocol;

// A timer of a channel. Firing tells the channel which of its timers is due.
class TransportTimer : public TimerEntry
{
public:
    TransportTimer(TransportChannel *channel, int which) : m_channel(channel), m_which(which) {}
    void fire(uint32_t slot_time, uint32_t target_time) override;

private:
    TransportChannel *m_channel;
    int m_which;
};

class TransportChannel
{
public:
    // Timers A to D are the protocol's; the confirmation wait bounds the
    // wait for the echo of the protocol's last frame (see await_confirmation);
    // the report window is the channel's own (see report).
    enum Timer { timer_a, timer_b, timer_c, timer_d, confirmation, report_window, timer_count };
    // What tx_status reads: the last packet given to start_transmit was sent
    // whole, or its transmission was abandoned.
    enum TransmitStatus { transmit_ok = 0, transmit_failed = -1 };
    // Repeats of one protocol error are counted over this long.
    static constexpr uint32_t report_window_ms = 1000;

    // Identifiers carry bit 31 for an extended identifier.
    TransportChannel(uint32_t rx_id, uint32_t tx_id, const char *protocol_name, const char *channel_name);
    // Cancels the timers first (reset).
    virtual ~TransportChannel();
    TransportChannel(const TransportChannel &) = delete;
    TransportChannel &operator=(const TransportChannel &) = delete;

    TransportProtocol *protocol() const { return m_protocol.get(); }
    const std::string &name() const { return m_name; }

    // Parameters by name (the protocol's, then those every protocol has);
    // *ok (when given) false for a name that is not known. "tx_status" reads
    // the TransmitStatus of the last transmission and cannot be set.
    void set_attr_int(bool *ok, const char *name, int value);
    int get_attr_int(bool *ok, const char *name) const;
    bool is_busy() const;
    uint32_t tx_id() const;
    uint32_t rx_id() const;
    bool is_rx_id(uint32_t id) const;
    bool is_tx_id(uint32_t id) const;
    bool is_listen_only() const;
    // The owner saw one of this channel's frames sent on the bus.
    void on_tx_confirmed(uint32_t id);
    // A frame of the receive identifier.
    void on_frame_received(const uint8_t *data, int length, uint32_t id);
    // The protocol's packet: the last received one, or the one being sent.
    const uint8_t *packet_data() const;
    int packet_length() const;
    // Puts a packet into the protocol's buffer without sending it. A packet
    // longer than the protocol can carry is refused with an error report:
    // false, and the buffer keeps what it had.
    bool transmit(const uint8_t *data, int length);

    // Starts sending the packet given to transmit, unless listen-only. A
    // transmission that starts ends either with on_packet_transmitted or,
    // when the protocol gives it up (a timeout, an abort or a reception that
    // cuts it short), with on_packet_transmit_failed.
    virtual void start_transmit();
    // Abandons any transfer: the timers are cancelled, the protocol is idle.
    // A transmission ended so tells no one.
    virtual void reset();
    // The timer wheel the timers run on; none by default.
    virtual TimerWheel *timer_service() const { return nullptr; }
    bool has_timer_service() const { return timer_service() != nullptr; }
    // Arming a timer that is still armed (or due and not yet run) keeps its
    // first expiry. Without a timer service nothing happens.
    void start_timer_a(uint32_t delay_ms) { start_timer(timer_a, delay_ms); }
    void start_timer_b(uint32_t delay_ms) { start_timer(timer_b, delay_ms); }
    void start_timer_c(uint32_t delay_ms) { start_timer(timer_c, delay_ms); }
    void start_timer_d(uint32_t delay_ms) { start_timer(timer_d, delay_ms); }
    void stop_timer_a() { stop_timer(timer_a); }
    void stop_timer_b() { stop_timer(timer_b); }
    void stop_timer_c() { stop_timer(timer_c); }
    void stop_timer_d() { stop_timer(timer_d); }
    // Stops the timer and arms it anew: a wait that starts over.
    void restart_timer(Timer which, uint32_t delay_ms);
    // Stops timers A to D and the confirmation wait.
    void stop_timers();
    // A frame of the transfer under way went out: its echo (on_tx_confirmed)
    // is awaited for wait_ms, after which the protocol's
    // on_confirmation_timeout runs. Each frame starts the wait anew; the
    // echo, and the end of the transfer, stop it.
    void await_confirmation(uint32_t wait_ms);
    // The protocol sent the packet given to transmit whole: the transmit
    // status is ok and on_packet_transmitted runs.
    void complete_transmission();
    void on_timer_a();
    void on_timer_b();
    void on_timer_c();
    void on_timer_d();
    void finish_receive();

    // The protocol has a complete packet in its buffer (packet_data and
    // packet_length hold it during the call).
    virtual void on_packet_received() = 0;
    // The packet given to transmit has been sent completely.
    virtual void on_packet_transmitted() = 0;
    // The transmission of the packet given to transmit was abandoned (the
    // protocol has reported why); tx_status reads transmit_failed.
    virtual void on_packet_transmit_failed() {}
    // Sends one CAN frame; the id's bit 31 marks an extended identifier.
    virtual int send_frame(uint32_t id, const uint8_t *data, int length) = 0;
    // A protocol error in plain words.
    virtual void report_error(const char *text) = 0;
    // How a protocol reports an error: through report_error, except that
    // the repeats of a text within the report window (a flood of stray
    // frames) are counted and reported as one line when the window ends,
    // one line per window while they go on. Without a timer service every
    // report goes through.
    void report(const char *text);

    // Called by the timer service's thread, with its mutex held, when a timer
    // fired: the timer is due. The base runs the due timers at once; an owner
    // whose channel lives on another thread marks them only and calls
    // run_due_timers from there.
    virtual void timer_due() { run_due_timers(); }
    // Runs the handlers of the timers that fell due: the confirmation wait
    // first (a frame that never went out explains every later wait), then A
    // to D.
    void run_due_timers();

private:
    friend class TransportTimer;
    void start_timer(Timer which, uint32_t delay_ms);
    void stop_timer(Timer which);
    void cancel_timers();
    // The report window ended: the counted repeats are reported.
    void end_report_window();
    // After every call into the protocol: a transfer that ended needs no
    // echo any more, and a transmission that ended without being completed
    // was abandoned.
    void settle();

    std::string m_name;
    std::unique_ptr<TransportProtocol> m_protocol;
    std::unique_ptr<TransportTimer> m_timers[timer_count];
    // The wheel the timers were armed on since they were last all cancelled:
    // a destructor cannot ask the owner's timer_service() any more, and the
    // wheel must not keep entries that are freed.
    TimerWheel *m_armed_wheel = nullptr;
    // One bit per timer that fired and whose handler has not run yet.
    std::atomic<unsigned> m_due{0};
    // The confirmation wait is armed.
    bool m_awaiting_echo = false;
    // A transmission given to start_transmit has not ended yet.
    bool m_transmit_pending = false;
    int m_transmit_status = transmit_ok;
    // The texts reported in the current report window and their repeats
    // since. Fixed in size: reports come from the interface's thread, which
    // does not allocate. A text beyond the table's room goes through. A
    // std::array, so that the checked builds stop a read past its end.
    struct ReportedText
    {
        char text[160];
        int repeats;
    };
    static constexpr int reported_text_count = 4;
    std::array<ReportedText, reported_text_count> m_reported{};
    int m_reported_count = 0;
};
