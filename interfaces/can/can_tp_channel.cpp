/*
 * Connects the transport protocol code to a CAN interface and keeps the list of open channels.
 * Incoming frames enter through feed, which hands them to the channels by identifier; finished
 * packets come back through the on_packet callbacks, which record them and post script triggers.
 * Outgoing frames leave through send_frame, and their echoes return through feed as confirmations.
 * Due timers are routed through a deferred call on the interface. One recursive mutex guards the
 * list, and protocol code called from feed may use the list again.
 */
#include "interfaces/can/can_tp_channel.h"

#include "core/script_trigger.h"
#include "interfaces/can/can_script_binding.h"
#include "interfaces/can/vyr_can_if.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes in the host's byte order. The copy avoids an unaligned store; the buffer must already
// reach four bytes past the offset, as nothing is resized here.
void put_u32(std::vector<uint8_t> &buffer, size_t at, uint32_t value)
{
    std::memcpy(buffer.data() + at, &value, sizeof value);
}

} // namespace

// The binding is kept as a plain pointer and used by the callbacks below, so it must outlive the
// channel.
VyrCanTpChannel::VyrCanTpChannel(VyrCanScriptBinding *binding, uint32_t rx_id, uint32_t tx_id,
                                 const char *protocol_name, const char *channel_name)
    : TransportChannel(rx_id, tx_id, protocol_name, channel_name), m_binding(binding)
{}

TimerWheel *VyrCanTpChannel::timer_service() const
{
    return m_binding->can()->timer_wheel();
}

int VyrCanTpChannel::send_frame(uint32_t id, const uint8_t *data, int length)
{
    // Uses the same identifier convention as script messages: bit 31 selects an extended frame and
    // is stripped from the identifier.
    VyrCanMessage frame;
    frame.id = id & 0x7FFFFFFF;
    frame.flags = VyrCanMessage::TxAck | (id & 0x80000000u ? uint32_t(VyrCanMessage::Extended) : 0u);
    // The length is clamped before the copy, so a negative value sends an empty frame and a too
    // long one is cut.
    frame.dlc = uint8_t(std::clamp(length, 0, VyrCanMessage::max_data));
    std::memcpy(frame.data, data, size_t(frame.dlc));
    return m_binding->can()->send_message(&frame, false);
}

void VyrCanTpChannel::report_error(const char *text)
{
    m_binding->can()->error_printf("Transport Error: %s", text);
}

void VyrCanTpChannel::on_packet_received()
{
    // The packet is recorded before any trigger is posted. Then the message hook comes first and
    // the receive notification second.
    m_binding->add_transport_packet(*this, false);
    VyrSignalIf *can = m_binding->can();
    // A negative address means there is no script variable to fill, so the hook is skipped; the
    // notification below does not depend on it.
    const int32_t address = m_binding->this_can_tp_message();
    if (message_hook && address >= 0) {
        const int length = std::min(packet_length(), int(VyrCanScriptBinding::tp_data_size));
        // The buffer starts zeroed, so data bytes behind a short packet read as 0 in the script.
        std::vector<uint8_t> message(size_t(VyrCanScriptBinding::tp_data_at + VyrCanScriptBinding::tp_data_size));
        put_u32(message, VyrCanScriptBinding::tp_handle_at, uint32_t(handle));
        // Stores the full packet length even when the data is cut to tp_data_size, so a script can
        // tell that bytes are left and fetch them with canTpGetData.
        put_u32(message, VyrCanScriptBinding::tp_length_at, uint32_t(packet_length()));
        put_u32(message, VyrCanScriptBinding::tp_txid_at, tx_id());
        put_u32(message, VyrCanScriptBinding::tp_rxid_at, rx_id());
        if (length > 0)
            std::memcpy(message.data() + VyrCanScriptBinding::tp_data_at, packet_data(), size_t(length));
        message_hook->set_argument_buffer(std::move(message), uint32_t(address));
        can->post_output(message_hook);
    }
    if (receive_notification) {
        receive_notification->set_argument(uint32_t(handle));
        can->post_output(receive_notification);
    }
}

void VyrCanTpChannel::on_packet_transmitted()
{
    m_binding->add_transport_packet(*this, true);
    notify_transmitted();
}

// Fires the same notification as a success but records no packet. The notification therefore tells
// the script that sending has ended, not that it worked.
void VyrCanTpChannel::on_packet_transmit_failed()
{
    notify_transmitted();
}

void VyrCanTpChannel::notify_transmitted()
{
    if (transmit_notification) {
        // The handle is the argument, so one script action can serve several channels.
        transmit_notification->set_argument(uint32_t(handle));
        m_binding->can()->post_output(transmit_notification);
    }
}

void VyrCanTpChannel::timer_due()
{
    // Timers are not run here; the list is woken and serves them in its deferred call.
    m_binding->tp_channels().wake_for_timers();
}

// --- Channel list -----------------------------------------------------------------------

VyrCanTpChannelList::VyrCanTpChannelList(VyrCanScriptBinding *binding)
    : m_binding(binding),
      m_timer_call([](VyrDeferredCall *call) { static_cast<VyrCanTpChannelList *>(call->context())->run_due_timers(); },
                   this)
{}

VyrCanTpChannelList::~VyrCanTpChannelList()
{
    // The deferred call carries a pointer to this list, so it must be withdrawn before the list
    // goes away.
    m_binding->can()->remove_deferred_call(&m_timer_call);
}

void VyrCanTpChannelList::add(std::unique_ptr<VyrCanTpChannel> channel)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_channels.push_back(std::move(channel));
    m_count = int(m_channels.size());
}

bool VyrCanTpChannelList::remove(int handle)
{
    // Declared ahead of the lock so that it is destroyed after it: the channel's destructor then
    // runs with the mutex released.
    std::unique_ptr<VyrCanTpChannel> removed;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto it = std::find_if(m_channels.begin(), m_channels.end(),
                                 [handle](const auto &channel) { return channel->handle == handle; });
    if (it == m_channels.end())
        return false;
    removed = std::move(*it);
    m_channels.erase(it);
    m_count = int(m_channels.size());
    return true;
}

// The lock ends with this call. A caller that goes on using the pointer must hold mutex() itself,
// as the transport natives do.
VyrCanTpChannel *VyrCanTpChannelList::find(int handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto &channel : m_channels)
        if (channel->handle == handle)
            return channel.get();
    return nullptr;
}

void VyrCanTpChannelList::delete_kind(int kind)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Unlike in remove, the channels are destroyed while the mutex is held.
    m_channels.erase(std::remove_if(m_channels.begin(), m_channels.end(),
                                    [kind](const auto &channel) { return channel->kind == kind; }),
                     m_channels.end());
    m_count = int(m_channels.size());
}

void VyrCanTpChannelList::reset_all()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto &channel : m_channels)
        channel->reset();
}

int VyrCanTpChannelList::count()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return int(m_channels.size());
}

void VyrCanTpChannelList::feed(const VyrCanMessage &frame, uint32_t key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // TxAck marks a frame sent by this program. Such an echo confirms a transmission and is not
    // taken as received data.
    const bool echo = frame.flags & VyrCanMessage::TxAck;
    // By index: a protocol may open or close channels from inside.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        VyrCanTpChannel *channel = m_channels[i].get();
        if (echo && channel->is_tx_id(key))
            channel->on_tx_confirmed(key);
        // Tests echo first, so after on_tx_confirmed the channel pointer is not used again, even
        // if the channel was closed inside that call.
        if (!echo && channel->is_rx_id(key))
            channel->on_frame_received(frame.data, frame.dlc, key);
    }
}

void VyrCanTpChannelList::wake_for_timers()
{
    m_binding->can()->post_deferred_call(&m_timer_call);
}

void VyrCanTpChannelList::run_due_timers()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Walks by index and reads the size anew on each pass, so the list may change while a timer
    // runs.
    for (size_t i = 0; i < m_channels.size(); ++i)
        m_channels[i]->run_due_timers();
}
