#pragma once
// The CAN side of a transport channel: its protocol's frames go out through
// the CAN interface, its timers run on the interface's timer wheel, complete
// packets run the channel's script hooks. And the interface's list of
// transport channels, which the receive loop feeds.
#include "core/vyr_deferred_call.h"
#include "diag/transport/transport_channel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ScriptTrigger;
class VyrCanScriptBinding;
class VyrCanTpChannelList;
struct VyrCanMessage;

class VyrCanTpChannel : public TransportChannel
{
public:
    // Kinds: declared by a CanTpMessage hook, or opened by canTpOpen.
    enum Kind { hook_channel = 1, opened_channel = 2 };

    VyrCanTpChannel(VyrCanScriptBinding *binding, uint32_t rx_id, uint32_t tx_id, const char *protocol_name,
                    const char *channel_name);

    // The timer wheel of the CAN interface; none outside a measurement.
    TimerWheel *timer_service() const override;
    // Sends the frame with the mark of an own frame, whose echo confirms it.
    int send_frame(uint32_t id, const uint8_t *data, int length) override;
    // "Transport Error: %s" as an error line of the interface in the message
    // window (the channel folds the repeats of a text into one line a second).
    void report_error(const char *text) override;
    // The packet goes to the "Transport Layer" packets; the message hook
    // gets it in this_can_tp_message, then the receive notification runs
    // with the handle.
    void on_packet_received() override;
    // The packet goes to the "Transport Layer" packets; the transmit
    // notification runs with the handle.
    void on_packet_transmitted() override;
    // The transmit notification runs with the handle: the transmission has
    // ended, and the channel's "tx_status" says that it failed.
    void on_packet_transmit_failed() override;
    // On the wheel's thread: the interface's thread runs the handler.
    void timer_due() override;

    // Handle and kind given by the owner of the channel list.
    int handle = -1;
    int kind = 0;
    ScriptTrigger *message_hook = nullptr;
    ScriptTrigger *transmit_notification = nullptr;
    ScriptTrigger *receive_notification = nullptr;

private:
    void notify_transmitted();

    VyrCanScriptBinding *m_binding;
};

// The transport channels of one interface, in the order they were added. The
// list owns its channels. Every call into a channel runs on the interface's
// thread under the list's mutex, which that thread may take again (a
// protocol that opens or closes channels from inside a frame it was fed).
class VyrCanTpChannelList
{
public:
    explicit VyrCanTpChannelList(VyrCanScriptBinding *binding);
    ~VyrCanTpChannelList();

    void add(std::unique_ptr<VyrCanTpChannel> channel);
    // Unlinks and deletes the channel of that handle; false when there is none.
    bool remove(int handle);
    // The first channel with that handle, or null. The channel stays valid
    // until it is removed: only the script of the interface removes them.
    VyrCanTpChannel *find(int handle);
    void delete_kind(int kind);
    // Abandons every transfer (the timers stop): the measurement ends.
    void reset_all();
    int count();
    // Without taking the lock: the receive loop asks for every frame.
    bool empty() const { return m_count.load(std::memory_order_relaxed) == 0; }
    // Feeds a frame that is no remote, error or transmit-request frame: a
    // channel's echoed frame confirms its transmission, a received frame of
    // its receive identifier goes to its protocol.
    void feed(const VyrCanMessage &frame, uint32_t key);
    // From a timer's expiry: the interface's thread runs the due timers.
    void wake_for_timers();
    // Runs the handlers of every channel's due timers.
    void run_due_timers();

    // Held around every call into a channel.
    std::recursive_mutex &mutex() { return m_mutex; }

private:
    VyrCanScriptBinding *m_binding;
    std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<VyrCanTpChannel>> m_channels;
    std::atomic<int> m_count{0};
    VyrDeferredCall m_timer_call;
};
