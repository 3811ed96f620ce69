/*
 * Plays the CAN bus in memory: a transmitted frame is normalised, stamped and copied into the
 * receive queues of the handles on the chip, and chip state, statistics and timer events take a
 * similar path. Times stay on the driver's clock until a copy is made for a handle, which then
 * subtracts that handle's clock offset. Deliveries only mark queue signals as due. The timer tick
 * and the automatic answers send them themselves, while the bus, statistics and transmit
 * operations leave that to their caller.
 */
#include "driver/virtual_card.h"

#include <algorithm>

namespace {

// An extended id keeps its mark in bit 31 and the 29 identifier bits below these two: 0xFFFFFFFF
// becomes 0x9FFFFFFF.
constexpr uint32_t kExtendedIdBits29And30 = 0x60000000;

} // namespace

VirtualCard::VirtualCard(EventLoop &loop, const TimeBase &time_base, RxQueueTable &queues)
    : loop_(loop), time_base_(time_base), queues_(queues)
{
}

// ---- Card operations ----

void VirtualCard::start(card_info *card)
{
    card->started = true;
}

void VirtualCard::go_bus_on(chip_info *chip)
{
    // The state is set before the broadcast, which reads it from the chip. No handle's on_bus
    // changes here, and only handles that already have it set receive the event.
    chip->chip_state = vrbus::record::kChipErrorActive;
    broadcast_chip_state(chip, nullptr);
}

void VirtualCard::go_bus_off(chip_info *chip)
{
    chip->chip_state = vrbus::record::kChipBusOff;
    broadcast_chip_state(chip, nullptr);
}

// Builds a pair of records with the same time, each count being sent plus received.
// deliver_event() stores both or neither, so the requester never gets half an answer.
void VirtualCard::request_statistics(chip_info *chip, dev_handle *requester)
{
    const handle_counters &c = requester->counters;
    MessageRecord standard;
    standard.kind = vrbus::record::kFrameCounters;
    standard.time = time_base_.now();
    standard.put_u32(8, c.std_data_sent + c.std_data_received);
    standard.put_u32(12, c.std_remote_sent + c.std_remote_received);
    standard.put_u32(16, c.error_frames_sent + c.error_frames_received);
    standard.put_u16(20, uint16_t(requester->bus_load));
    MessageRecord extended;
    extended.kind = vrbus::record::kExtFrameCounters;
    extended.time = standard.time;
    extended.put_u32(8, c.ext_data_sent + c.ext_data_received);
    extended.put_u32(12, c.ext_remote_sent + c.ext_remote_received);
    deliver_event(chip, requester, standard, &extended);
}

void VirtualCard::read_clock(uint32_t *seconds, uint32_t *microseconds) const
{
    // The clock is read once so that both parts belong together: a count of 250003 gives 2 seconds
    // and 500030 microseconds.
    const uint32_t now = time_base_.now();
    *seconds = now / 100000;
    *microseconds = now % 100000 * 10;
}

void VirtualCard::set_timer_rate(card_info *card, uint32_t ms)
{
    card->timer_rate = ms;
    // Rate 0 leaves an armed timer running; its next tick sees the 0 and does not arm it again.
    if (ms != 0)
        card->timer->set(ms);
}

void VirtualCard::stop_timer(card_info *card)
{
    card->timer_rate = 0;
    card->timer->cancel();
}

void VirtualCard::transmit(card_info *card, chip_info *chip, dev_handle *sender, const MessageRecord *records,
                           uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Works on a copy, because the caller's record may be a stored automatic answer that is
        // sent again later.
        MessageRecord record = records[i];
        // A frame flagged 0x02 carries the writer's own time stamp.
        if (record.flags & vrbus::record::kOverrun)
            record.time += sender->clock_offset;
        else
            record.time = time_base_.now();
        // Must follow the time stamp test, which needs a bit that is cleared here. It also keeps a
        // writer from setting the request and acknowledge marks itself.
        record.flags &= vrbus::record::kErrorFrame | vrbus::record::kRemote;
        record.length = std::min<uint8_t>(record.length, 8);
        if (vrbus::record::is_extended(record.id))
            record.id &= ~kExtendedIdBits29And30;
        else
            record.id &= vrbus::record::kStandardIdMask;
        record.kind = vrbus::record::kFrame;

        // The request copy goes out before the frame, and its mark is cleared again so that the
        // frame itself does not carry it.
        if (sender->tx_request_mode) {
            record.flags |= vrbus::record::kTxRequest;
            deliver(chip, sender->identity, record);
            record.flags &= ~vrbus::record::kTxRequest;
        }
        // The mark goes to every receiver at first; deliver_to_handle() removes it from the copies
        // of other handles.
        if (sender->tx_acknowledge_mode)
            record.flags |= vrbus::record::kTxAcknowledge;
        deliver(chip, sender->identity, record);
        if (card->connect_channels) {
            for (auto &other : card->chips) {
                if (other.get() != chip)
                    deliver(other.get(), sender->identity, record);
            }
        }
    }
}

// ---- Delivery ----

void VirtualCard::deliver(chip_info *chip, const dev_ext *sender, const MessageRecord &record)
{
    for (dev_handle *handle : chip->handles)
        deliver_to_handle(chip, handle, sender, record);
}

void VirtualCard::deliver_to_handle(chip_info *chip, dev_handle *handle, const dev_ext *sender,
                                    const MessageRecord &record)
{
    RxQueue *queue = handle->queue;
    if (!queue || queue->delivery_suspended() || !handle->on_bus)
        return;
    // A transmit request (made only for a sender that asks for them) is a
    // copy for its sender alone: no other handle stores it, counts it or
    // loses it to a full queue.
    const bool own = sender == handle->identity;
    if ((record.flags & vrbus::record::kTxRequest) && !own)
        return;

    // A full queue drops the record, or in overwrite mode the oldest one.
    // The read index belongs to the reader: only while no client maps the
    // queue, so that the daemon's own read is the only reader, may the
    // driver move it.
    bool overwrite_oldest = false;
    if (queue->is_full()) {
        // A queue of capacity 1 is always full, since (0 + 1) % 1 is 0, and never holds a record
        // that could be overwritten.
        if (handle->overwrite_when_full && queue->mappings() == 0 && queue->capacity() > 1) {
            // Only noted here: the filters below may still reject the frame, and then the oldest
            // record must survive.
            overwrite_oldest = true;
        } else {
            handle->count_overrun();
            return;
        }
    }

    // Counted ahead of the filters, so the counters include frames that the handle does not store.
    // The request copy is left out because the frame itself follows it.
    if (!(record.flags & vrbus::record::kTxRequest))
        handle->count_frame(record);

    const bool error_frame = record.flags & vrbus::record::kErrorFrame;
    if (error_frame && handle->suppress_error_frames)
        return;
    uint8_t auto_responses = 0;
    // Own frames and error frames pass by the acceptance filter and the automatic answers, so a
    // handle never answers itself.
    if (!error_frame && !own) {
        if (!handle->accepts(record.id))
            return;
        auto_responses = handle->match_auto_responses(record);
    }

    MessageRecord entry = record;
    entry.channel = uint8_t(handle->channel_tag);
    if (own) {
        if ((entry.flags & vrbus::record::kTxAcknowledge) && !handle->tx_acknowledge_mode)
            return;
    } else {
        entry.flags &= ~vrbus::record::kTxAcknowledge;
        entry.byte2 = 0;
    }

    // Commit. The overrun flag stays pending until a record is stored.
    if (overwrite_oldest) {
        // Frees one slot before the push, which requires a queue that is not full; with capacity
        // 8, index 7 moves on to 0.
        queue->set_read_index((queue->read_index() + 1) % queue->capacity());
        handle->count_overrun();
    }
    if (handle->overrun_pending)
        entry.flags |= vrbus::record::kOverrun;
    handle->overrun_pending = false;
    // Converts to the receiver's clock: a writer's stamp of 500 with offset 1000 became 1500 in
    // transmit(), and a receiver with offset 1200 stores 300.
    entry.time -= handle->clock_offset;
    queue->push(entry);
    // Each record marks at most one slot, an error frame taking precedence; a transmit request
    // marks none, though the push may still make the notification due.
    if (error_frame)
        queue->make_event_due(vrbus::event_slot::kErrorFrame);
    else if (entry.flags & vrbus::record::kTxAcknowledge)
        queue->make_event_due(vrbus::event_slot::kTxAcknowledge);
    else if (!(entry.flags & vrbus::record::kTxRequest))
        queue->make_event_due(vrbus::event_slot::kReceive);

    if (auto_responses) {
        // The marks gather until the handle's work item runs: a handle has
        // one pending at most, so answers that answer each other cannot
        // multiply the pending work.
        const bool pending = handle->auto_responses_marked != 0;
        handle->auto_responses_marked |= auto_responses;
        if (!pending) {
            card_info *card = sender->card;
            const uint32_t opened = handle->opened;
            // Queued rather than sent at once, so that an answer does not start another delivery
            // inside the loop over the handles. The captured opened value lets the work item
            // recognise a handle that was closed meanwhile.
            queue_work_item(loop_,
                            [this, card, chip, handle, opened] { send_auto_responses(card, chip, handle, opened); });
        }
    }
}

void VirtualCard::send_auto_responses(card_info *card, chip_info *chip, dev_handle *handle, uint32_t opened)
{
    // A handle closed since took its marks with it (and, opened again, has
    // a work item of its own for new ones).
    if (handle->opened != opened)
        return;
    const uint8_t slots = handle->auto_responses_marked;
    // Cleared before the checks below can return: marks left behind would look like a pending work
    // item, and no new one would be queued for this handle.
    handle->auto_responses_marked = 0;
    // The handle may have gone off bus meanwhile.
    if (!handle->on_bus || !handle->auto_responses || !card->present || !card->started)
        return;
    for (size_t slot = 0; slot < handle->auto_responses->size(); ++slot) {
        const auto_response &response = (*handle->auto_responses)[slot];
        // Bit n stands for slot n, so marks of 5 send slots 0 and 2. A slot may have been given up
        // since it was marked, hence the second test.
        if ((slots & (1u << slot)) && response.in_use)
            transmit(card, chip, handle, &response.record, 1);
    }
    queues_.send_due_signals();
}

// ---- Events ----

void VirtualCard::deliver_event(chip_info *chip, dev_handle *requester, MessageRecord record,
                                const MessageRecord *second)
{
    for (dev_handle *handle : chip->handles) {
        RxQueue *queue = handle->queue;
        if (!queue || queue->delivery_suspended())
            continue;
        bool wanted = false;
        switch (record.kind) {
        case vrbus::record::kTimer:
            // Timer events do not need the handle to be on bus, unlike the other kinds.
            wanted = handle->timer_rate != 0;
            break;
        case vrbus::record::kChipState:
            // A handle that asked for the state itself gets it even if it suppresses the
            // broadcasts.
            wanted = handle->on_bus && (requester ? handle == requester : !handle->suppress_chip_state_broadcasts);
            break;
        default: // the statistics events
            // Leaves room for both records: with capacity 8 and 5 stored, 3 > 2 holds and the pair
            // fills the queue to its limit of 7. With less room the pair is skipped and no overrun
            // is counted.
            wanted = handle == requester && handle->on_bus && queue->capacity() - queue->fill_level() > 2;
            break;
        }
        if (!wanted)
            continue;

        MessageRecord entry = record;
        entry.channel = uint8_t(handle->channel_tag);
        entry.time -= handle->clock_offset;
        if (record.kind == vrbus::record::kTimer) {
            // Only into an empty queue: it wakes a waiting reader without piling up.
            if (queue->is_empty())
                queue->store(entry);
            continue;
        }
        store_event(handle, entry);
        if (second) {
            MessageRecord next = *second;
            next.channel = entry.channel;
            next.time -= handle->clock_offset;
            store_event(handle, next);
        }
        if (record.kind == vrbus::record::kChipState)
            queue->make_event_due(vrbus::event_slot::kChipState);
    }
}

void VirtualCard::store_event(dev_handle *handle, const MessageRecord &record)
{
    // Unlike frames, an event never displaces the oldest record; a full queue loses the new one.
    if (!handle->queue->store(record))
        handle->count_overrun();
}

void VirtualCard::broadcast_chip_state(chip_info *chip, dev_handle *requester)
{
    MessageRecord record;
    record.kind = vrbus::record::kChipState;
    record.time = time_base_.now();
    // Offset 8 is where event records start their own contents, in place of a frame's id.
    record.bytes()[8] = uint8_t(chip->chip_state);
    deliver_event(chip, requester, record);
}

// ---- Card timer ----

void VirtualCard::timer_tick(card_info *card)
{
    if (card->timer_rate == 0)
        return;
    MessageRecord record;
    record.kind = vrbus::record::kTimer;
    record.time = time_base_.now();
    for (auto &chip : card->chips)
        deliver_event(chip.get(), nullptr, record);
    // The tick comes from the loop and not from a request, so it has to end the round of
    // deliveries itself.
    queues_.send_due_signals();
    // The timer expires only once per setting, so each tick arms the next one.
    card->timer->set(card->timer_rate);
}
