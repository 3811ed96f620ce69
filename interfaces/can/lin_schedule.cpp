#include "interfaces/can/lin_schedule.h"

#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "core/candb_message_data.h"
#include "core/lin_schedule_table.h"
#include "interfaces/can/vyr_can_if.h"
#include "script/script_hook_trigger.h"
#include "script/vyr_script_runtime.h"
#include "settings/debug_trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr int lin_send_buffer = 8;
// The diagnostic frames: the master publishes the request, a slave the response.
constexpr uint32_t master_request_id = 0x3C;
constexpr uint32_t slave_response_id = 0x3D;

// The master sends only the header of a frame that a slave publishes, and of
// the diagnostic slave response; a slave never answers from a table.
bool header_only(const VyrCanIf &can, const CANdbMessage &message)
{
    if (can.protocol_mode() != 0)
        return false;
    if (message.lin_frame)
        return !message.lin_frame->send;
    return message.name == "SlaveResp";
}

// The frames a sporadic slot chooses from: those the master publishes in it.
const std::vector<CANdbMessage *> *sporadic_choice(const CANdbMessage &message)
{
    if (!message.lin_frame || !message.lin_frame->send || message.lin_frame->carried_frames.empty())
        return nullptr;
    return &message.lin_frame->carried_frames;
}

// Sends the slot of the identifier from its send buffer: the header alone,
// or the data once it was written. An unconditional frame goes on sending
// its last data in every slot; a frame sent `once` (a sporadic frame, the
// master request) waits for the next write, as does a buffer marked
// one-shot. True when it sent.
bool send_from_buffer(VyrCanIf &can, uint32_t id, bool header, bool once = false)
{
    CANdbMessageData *buffer = can.send_buffers()->find(id);
    if (!buffer)
        return false;
    VyrCanMessage frame;
    {
        std::lock_guard<std::mutex> lock(can.send_buffer_mutex());
        if (!buffer->send_pending && !header)
            return false;
        frame.id = uint32_t(buffer->id >= 0 ? buffer->id : id);
        frame.flags = buffer->flags;
        if (header) {
            frame.dlc = 0;
            frame.flags |= VyrCanMessage::Remote;
        } else {
            frame.flags |= VyrCanMessage::TxAck;
            frame.dlc = uint8_t(std::min(buffer->length, VyrCanMessage::max_data));
            std::memcpy(frame.data, buffer->data(), std::min<size_t>(frame.dlc, size_t(buffer->capacity())));
            if (once || (buffer->flags & VyrCanMessage::OneShot))
                buffer->send_pending = false;
        }
        frame.flags &= ~uint32_t(VyrCanMessage::OneShot);
    }
    can.send_message(&frame, false);
    return true;
}

// A command slot: the slave response header, the master request once per
// write of its send buffer, or the request bytes the file gave the command;
// a command without them leaves its slot silent.
void send_command(VyrCanIf &can, const LinScheduleEntry &entry)
{
    if (entry.command == "SlaveResp") {
        VyrCanMessage header;
        header.id = slave_response_id;
        header.flags = VyrCanMessage::Remote;
        header.dlc = 0;
        can.send_message(&header, false);
    } else if (entry.command == "MasterReq") {
        send_from_buffer(can, master_request_id, false, true);
    } else if (!entry.request.empty()) {
        VyrCanMessage request;
        request.id = master_request_id;
        request.flags = VyrCanMessage::TxAck;
        request.dlc = uint8_t(std::min<size_t>(entry.request.size(), VyrCanMessage::max_data));
        std::memcpy(request.data, entry.request.data(), request.dlc);
        can.send_message(&request, false);
    }
}

} // namespace

VyrLinScheduleTable::VyrLinScheduleTable(VyrLinSchedule &schedule, int index, CANdbNetwork *network,
                                         const LinScheduleTable *table)
    : m_schedule(schedule), m_index(index), m_name(network->source_name + "::" + table->name), m_network(network),
      m_table(table)
{
}

namespace {

// The time an entry's slot lasts; a negative delay counts as none.
double slot_delay(const LinScheduleEntry &entry)
{
    return std::max(entry.delay, 0.0);
}

} // namespace

void VyrLinScheduleTable::fire(uint32_t slot_time, uint32_t target_time)
{
    const std::vector<LinScheduleEntry> &entries = m_table->entries;
    if (entries.empty())
        return;
    if (m_current < 0 || m_current >= int(entries.size()))
        m_current = 0;
    VyrCanIf &can = m_schedule.interface();
    const bool active = m_schedule.active() == this;
    const auto advance_entry = [this, &entries] {
        m_current = m_current + 1 < int(entries.size()) ? m_current + 1 : 0;
    };

    // Times in milliseconds after slot_time: `due` is when this slot was due
    // (the wheel counts whole milliseconds, the file's fractions are carried),
    // `now` the time the wheel is advancing to, when the frame goes out. A
    // master that wakes late (a stalled thread) sends the slot due now and
    // skips those it missed, rather than sending them all at once.
    const double now = double(int32_t(target_time - slot_time));
    double due = m_carry_ms;
    long missed = 0;
    if (active && now >= 1.0) {
        double cycle = 0.0;
        for (const LinScheduleEntry &entry : entries)
            cycle += slot_delay(entry);
        if (cycle > 0.0) {
            // Whole cycles missed first, then slot by slot: the next slot
            // being due too means this one was missed.
            const double cycles = std::floor((now - due) / cycle) - 1.0;
            if (cycles >= 1.0) {
                due += cycles * cycle;
                missed += long(cycles) * long(entries.size());
            }
            while (std::floor(due + slot_delay(entries[size_t(m_current)])) <= now) {
                due += slot_delay(entries[size_t(m_current)]);
                advance_entry();
                ++missed;
            }
        }
        if (missed > 0)
            debug_trace("Schedule Table '%s' is %d ms late: %ld slots skipped", m_name.c_str(), int(now - m_carry_ms),
                        missed);
    }
    const LinScheduleEntry &entry = entries[size_t(m_current)];

    if (!entry.frame) {
        send_command(can, entry);
    } else if (const std::vector<CANdbMessage *> *choice = sporadic_choice(*entry.frame)) {
        // The first of the frames written since it was last sent, else nothing.
        for (const CANdbMessage *frame : *choice)
            if (send_from_buffer(can, frame->id, false, true))
                break;
    } else {
        // The master request (a MasterReq entry of a file that defines the
        // diagnostic frames) goes once per write, as the command does.
        send_from_buffer(can, entry.frame->id, header_only(can, *entry.frame), entry.frame->id == master_request_id);
    }

    if (active) {
        // The next slot follows after this one's delay from when it was due,
        // or from now when it went out late: a slot never gets less than its
        // delay, which the frame in it may take whole. The fractions of a
        // millisecond are carried on, so that a table of 2.5 ms slots keeps
        // the file's times on average.
        const double next = std::max(due, now) + slot_delay(entry);
        if (TimerWheel *wheel = m_schedule.m_wheel) {
            // After a jump of more than a turn the wheel's time is the target already.
            const double from = double(int32_t(wheel->current_time() - slot_time));
            const double whole = std::floor(next);
            m_carry_ms = next - whole;
            wheel->schedule(this, uint32_t(std::max(whole - from, 1.0)));
        }
    } else {
        debug_trace("Schedule Table '%s' has been deactivated while pending", m_name.c_str());
    }
    advance_entry();
}

void VyrLinSchedule::build(CANdbCluster &databases, CANdbMessageDataTable &send_buffers)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(&m_can);
    for (CANdbNetwork *network : databases.networks) {
        for (LinScheduleTable *table : network->schedule_tables) {
            for (const LinScheduleEntry &entry : table->entries) {
                if (!entry.frame)
                    continue;
                if (const std::vector<CANdbMessage *> *choice = sporadic_choice(*entry.frame)) {
                    for (CANdbMessage *frame : *choice)
                        send_buffers.find_or_add(frame->id, lin_send_buffer)->set_message(frame);
                } else {
                    send_buffers.find_or_add(entry.frame->id, lin_send_buffer)->set_message(entry.frame);
                }
            }
            m_tables.push_back(std::make_unique<VyrLinScheduleTable>(*this, 0, network, table));
            VyrLinScheduleTable *made = m_tables.back().get();
            if (runtime)
                runtime->add_script_trigger(std::make_unique<ScriptHookTrigger>(
                    &m_can, VyrLinScheduleTable::activation_trigger, uintptr_t(made),
                    "activate_schedule_table (" + made->name() + ")"));
        }
    }
}

void VyrLinSchedule::clear()
{
    // The running table leaves the wheel before its object goes, so that no
    // step runs on a freed table.
    activate(nullptr);
    if (VyrScriptRuntime *runtime = VyrScriptRuntime::of(&m_can))
        runtime->remove_script_triggers(VyrLinScheduleTable::activation_trigger);
    m_tables.clear();
}

void VyrLinSchedule::activate(VyrLinScheduleTable *table)
{
    // Nothing to change: the wheel of a past measurement may be gone.
    if (m_active.load() == table)
        return;
    // The interface's wheel stays the same through a measurement.
    TimerWheel *wheel = m_can.timer_wheel();
    if (wheel)
        wheel->lock();
    VyrLinScheduleTable *previous = m_active.load();
    if (previous != table) {
        if (previous && m_wheel)
            m_wheel->cancel(previous);
        m_active = table;
        m_wheel = table ? wheel : nullptr;
        if (table) {
            table->m_current = -1;
            table->m_carry_ms = 0.0;
            if (m_wheel)
                m_wheel->schedule(table, VyrLinScheduleTable::first_delay_ms);
        }
    }
    if (wheel)
        wheel->unlock();
}

VyrLinScheduleTable *VyrLinSchedule::find(const std::string &name) const
{
    for (const auto &table : m_tables)
        if (table->name() == name || table->table()->name == name)
            return table.get();
    return nullptr;
}

VyrLinScheduleTable *VyrLinSchedule::by_address(uintptr_t address) const
{
    for (const auto &table : m_tables)
        if (uintptr_t(table.get()) == address)
            return table.get();
    return nullptr;
}
