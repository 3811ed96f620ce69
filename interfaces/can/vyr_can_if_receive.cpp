// The road of a received frame through a CAN interface (its receive loop and
// the dispatch of each frame), the message listeners, and sending.
#include "core/candb_cluster.h"
#include "core/candb_message_data.h"
#include "core/vyr_custom_event.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_trigger_cond_can.h"
#include "interfaces/can/can_script_binding.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/hardware/can_hw_channel_info.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace {

// Without the timer wheel and an event for every entry: "no message" is
// asked again three times.
constexpr int reads_per_frame = 4;
constexpr unsigned short_waits_after_traffic = 5;

constexpr uint32_t lin_cable_first_id = 0x7F0;
constexpr uint32_t lin_cable_last_id = 0x7FF;
constexpr uint32_t lin_dropped_id_bit = 0x80;
constexpr uint32_t lin_checksum_id_bit = 0x100;
constexpr uint32_t lin_header_id_bit = 0x200;
constexpr uint32_t lin_send_id_bits = 0x700;

constexpr int virtual_card_type = 1; // the card type of the virtual bus's channels

constexpr uint32_t fd_flags =
    VyrCanMessage::FdFrame | VyrCanMessage::BitRateSwitch | VyrCanMessage::ErrorStateIndicator;

// The frame's time on the channel's time line.
TimeValue frame_time(const VyrCanMessage &frame)
{
    TimeValue time;
    time.seconds = frame.time / 1000;
    time.microseconds = (frame.time % 1000) * 1000;
    return time;
}

} // namespace

uint32_t VyrCanIf::message_key(const VyrCanMessage &frame)
{
    return frame.flags & VyrCanMessage::Extended ? frame.id | extended_key_bit : frame.id;
}

int VyrCanIf::cyclic()
{
    // While a command keeps the gate closed, it holds the reading lock, and
    // the channel's frames and the event's signal are the command's: it waits
    // for the one and reads the other. This thread never waits for it.
    std::unique_lock<std::mutex> reading(m_gate.reading(), std::try_to_lock);
    if (!reading.owns_lock() || m_partner || !m_channel)
        return 0;
    take_frame_signal();
    const bool looks_again = !uses_timers() && !m_sleeps_until_entry;
    VyrCanMessage frame;
    // Frames that a cable command read meanwhile come first, in their order.
    while (m_linbox.take_kept_frame(&frame))
        route(frame);
    bool traffic = false;
    if (read_frames(looks_again ? reads_per_frame : 1, &traffic) == canhwErrorBrokenLink)
        report_lost_connection();
    if (looks_again && traffic)
        set_short_waits(short_waits_after_traffic);
    return 0;
}

void VyrCanIf::take_frame_signal()
{
    // The thread waits on the gate, which reports the event without taking
    // its signal. Taken before the frames are read, and by the reader that
    // reads them: the channel sets the event only when its queue was empty,
    // so a signal taken by one thread and frames left for another would leave
    // those frames unannounced.
    if (m_frame_event.fd < 0)
        return;
    uint64_t count;
    while (::read(m_frame_event.fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

CANhwStatus VyrCanIf::read_frames(int tries, bool *traffic)
{
    if (!m_channel)
        return canhwNoMessage;
    VyrCanMessage frame;
    for (;;) {
        CANhwStatus status = canhwNoMessage;
        for (int i = 0; i < tries && status == canhwNoMessage; ++i)
            status = m_channel->read_can_message(&frame);
        if (status != canhwSuccess)
            return status;
        if (traffic)
            *traffic = true;
        route(frame);
    }
}

void VyrCanIf::route(VyrCanMessage &frame)
{
    // A connected interface's frames come through this loop, carrying its number.
    VyrCanIf *receiver = this;
    if (frame.channel != m_message_channel) {
        VyrCanIf *owner = can_interface_by_channel(frame.channel);
        if (owner && owner->m_partner == this)
            receiver = owner;
    }
    receiver->dispatch(frame);
}

void VyrCanIf::report_lost_connection()
{
    // The connection handle stays ready once the driver is gone: stop
    // waiting on it, so that the thread goes back to its cycle.
    if (m_connection_handle.fd < 0)
        return;
    m_connection_handle = platform::WaitHandle{};
    set_extra_handles({});
    const bool virtual_bus = m_channel_info && m_channel_info->card_type() == virtual_card_type;
    error((virtual_bus ? QStringLiteral("Connection to the virtual CAN bus lost (channel '%1').")
                       : QStringLiteral("Connection to the CAN driver of channel '%1' lost."))
              .arg(m_channel_name)
              .toStdString());
    // Frames will not come any more: the measurement stops.
    if (owner())
        post_vyr_event(owner(), new VyrCustomEvent(vyr_event_stop));
}

void VyrCanIf::report_overrun()
{
    // The frame after each burst of drops carries the mark: one line per
    // burst, with the frames lost in it. A connected interface's frames come
    // through its partner's queue.
    CANhwChannel *reader = m_partner ? m_partner->m_channel.get() : m_channel.get();
    uint32_t lost = 0;
    if (!reader || !reader->take_lost_frames(&lost))
        warning("**** HW Overrun in CAN driver ****");
    else if (lost > 0) // none: an earlier mark's report counted them already
        warning(QStringLiteral("**** HW Overrun in CAN driver: %1 frames lost ****").arg(lost).toStdString());
}

void VyrCanIf::dispatch(VyrCanMessage &frame)
{
    if (!m_canfd_enabled)
        frame.flags &= ~fd_flags;

    if (m_lin_mode) {
        // Status frames of the LIN cable are the cable's own business.
        if (frame.id >= lin_cable_first_id && frame.id <= lin_cable_last_id) {
            const LinException raised = m_linbox.decode_status_frame(frame, m_transceiver_type);
            if (raised.key)
                run_lin_exception_handler(raised, frame);
            return;
        }
        if (frame.id & lin_dropped_id_bit)
            return;
        if (frame.id & lin_checksum_id_bit)
            frame.flags |= VyrCanMessage::LinChecksum;
        if (frame.id & lin_header_id_bit)
            frame.flags |= VyrCanMessage::LinHeader;
        frame.flags &= ~(VyrCanMessage::Extended | VyrCanMessage::TransceiverError | VyrCanMessage::ErrorFrame);
        frame.id %= 64;
        if (!(frame.flags & VyrCanMessage::TxAck)) {
            m_linbox.analyse_timing(frame.time, m_transceiver_type, &m_lin_frame_info);
            m_linbox.clear_statistics();
        }
    }

    if (frame.flags & VyrCanMessage::SoftwareOverrun)
        warning("**** SW Overrun in CAN driver ****");
    if (frame.flags & VyrCanMessage::HardwareOverrun)
        report_overrun();

    const bool extended = frame.flags & VyrCanMessage::Extended;
    if ((extended ? m_filter_ext : m_filter_std).block_all)
        return;

    fire_triggers(frame);
    const uint32_t key = message_key(frame);
    TimeValue time = frame_time(frame);
    {
        std::lock_guard<std::mutex> decoding(m_database_mutex);
        if (m_databases)
            m_databases->decode_frame(key, frame.data, frame.dlc, &time);
    }
    VyrCanTpChannelList &transport = m_script_binding->tp_channels();
    if (!transport.empty() &&
        !(frame.flags & (VyrCanMessage::Remote | VyrCanMessage::ErrorFrame | VyrCanMessage::TxRequest)))
        transport.feed(frame, key);
    // A protocol's formatter decides which identifier a handler is written for.
    const bool filtered = run_message_handlers(frame, m_script_binding->handler_key(frame));
    if (m_lin_mode)
        m_lin_frame_info = LinFrameInfo();
    if (filtered)
        return;

    {
        RealtimePasses::Pass pass(m_listener_passes);
        if (const std::vector<VyrMessageQueue *> *listeners = m_message_listeners.get())
            for (VyrMessageQueue *listener : *listeners)
                listener->put(frame);
    }
    call_handlers(frame.data, frame.dlc, time, &frame, key);
}

// --- Trigger conditions ----------------------------------------------------------------------

void VyrCanIf::build_trigger_table()
{
    m_trigger_table.build(QString::fromStdString(make_id()),
                          [this](const VyrTriggerCondDataCan &data, uint32_t &low, uint32_t &high) {
                              VyrCanMessage first, last;
                              const QString last_text =
                                  data.message_id_end.isEmpty() ? data.message_id_start : data.message_id_end;
                              if (id_by_database_name(this, data.message_id_start.toLatin1().constData(), first) != 0 ||
                                  id_by_database_name(this, last_text.toLatin1().constData(), last) != 0)
                                  return false;
                              const uint32_t extended = message_key(first) & extended_key_bit;
                              low = first.id | extended;
                              high = last.id | extended;
                              if (first.flags & VyrCanMessage::Remote) {
                                  low |= remote_trigger_bit;
                                  high |= remote_trigger_bit;
                              }
                              if (first.flags & VyrCanMessage::ErrorFrame)
                                  low = high = error_frame_trigger_key;
                              return true;
                          });
}

void VyrCanIf::fire_triggers(const VyrCanMessage &frame)
{
    uint32_t key = message_key(frame);
    if (frame.flags & VyrCanMessage::Remote)
        key |= remote_trigger_bit;
    if (frame.flags & VyrCanMessage::ErrorFrame)
        key = error_frame_trigger_key;
    m_trigger_table.fire(key, frame.data);
}

void VyrCanIf::add_message_listener(VyrMessageQueue *listener)
{
    m_message_listeners.update_and_wait(
        [listener](std::vector<VyrMessageQueue *> &listeners) { listeners.push_back(listener); });
}

void VyrCanIf::remove_message_listener(VyrMessageQueue *listener)
{
    m_message_listeners.update_and_wait([listener](std::vector<VyrMessageQueue *> &listeners) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    });
}

int VyrCanIf::send_message(VyrCanMessage *message, bool update_send_buffer)
{
    if (!message || !m_channel)
        return -1;
    if (!m_transmit_allowed) {
        warning("Transmission of CAN packets not allowed");
        return -1;
    }
    if (m_lin_mode && !(message->id & lin_send_id_bits))
        message->id &= 0x3F;
    if (update_send_buffer && m_lin_schedule.active()) {
        std::lock_guard<std::mutex> lock(m_send_buffer_mutex);
        if (CANdbMessageData *buffer = m_send_buffers->find(message->id)) {
            buffer->set_data(message->data, message->dlc);
            buffer->set_flags(message->flags);
            buffer->set_id(message->id);
            return 0;
        }
    }
    return m_channel->write(*message) == canhwSuccess ? 0 : -1;
}

unsigned VyrCanIf::write_frames(VyrCanMessage *frames, unsigned count)
{
    if (!m_channel)
        return 0;
    if (!m_transmit_allowed) {
        warning("Transmission of CAN packets not allowed");
        return 0;
    }
    if (m_lin_mode) {
        for (unsigned i = 0; i < count; ++i)
            if (!(frames[i].id & lin_send_id_bits))
                frames[i].id &= 0x3F;
    }
    unsigned written = 0;
    m_channel->write_frames(frames, count, &written);
    return written;
}

void VyrCanIf::send_at_step_end(TimerWheel &wheel, const VyrCanMessage &frame, VyrStepSender *sender)
{
    m_step_batch.add(frame, sender);
    wheel.at_step_end(&m_step_batch);
}

void VyrCanIf::StepBatch::add(const VyrCanMessage &frame, VyrStepSender *sender)
{
    m_frames.push_back(frame);
    m_senders.push_back(sender);
}

void VyrCanIf::StepBatch::step_end()
{
    // Taken out first: a sender may hand over its next frame from frame_sent.
    m_frames.swap(m_sending_frames);
    m_senders.swap(m_sending_senders);
    // A frame the channel refuses is reported and the rest written on, so
    // each frame fares as it would have alone.
    const unsigned count = unsigned(m_sending_frames.size());
    unsigned done = 0;
    while (done < count) {
        const unsigned written = m_can.write_frames(m_sending_frames.data() + done, count - done);
        for (unsigned i = done; i < done + written; ++i)
            m_sending_senders[i]->frame_sent(true);
        done += written;
        if (done < count)
            m_sending_senders[done++]->frame_sent(false);
    }
    m_sending_frames.clear();
    m_sending_senders.clear();
}
