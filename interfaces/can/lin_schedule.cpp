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

} // namespace

VyrLinScheduleTable::VyrLinScheduleTable(VyrLinSchedule &schedule, int index, CANdbNetwork *network,
                                         const LinScheduleTable *table)
    : m_schedule(schedule), m_index(index), m_name(network->source_name + "::" + table->name), m_network(network),
      m_table(table)
{
}

void VyrLinScheduleTable::fire(uint32_t, uint32_t)
{
    const std::vector<LinScheduleEntry> &entries = m_table->entries;
    if (entries.empty())
        return;
    if (m_current < 0 || m_current >= int(entries.size()))
        m_current = 0;
    const LinScheduleEntry &entry = entries[size_t(m_current)];
    VyrCanIf &can = m_schedule.interface();

    if (CANdbMessageData *buffer = can.send_buffers()->find(entry.frame->id)) {
        const bool header = header_only(can, *entry.frame);
        VyrCanMessage frame;
        bool send = false;
        {
            std::lock_guard<std::mutex> lock(can.send_buffer_mutex());
            if (buffer->send_pending || header) {
                send = true;
                frame.id = uint32_t(buffer->id >= 0 ? buffer->id : entry.frame->id);
                frame.flags = buffer->flags;
                if (header) {
                    frame.dlc = 0;
                    frame.flags |= VyrCanMessage::Remote;
                } else {
                    frame.flags |= VyrCanMessage::TxAck;
                    frame.dlc = uint8_t(std::min(buffer->length, VyrCanMessage::max_data));
                    std::memcpy(frame.data, buffer->data(), std::min<size_t>(frame.dlc, size_t(buffer->capacity())));
                    if (buffer->flags & VyrCanMessage::OneShot)
                        buffer->send_pending = false;
                }
                frame.flags &= ~uint32_t(VyrCanMessage::OneShot);
            }
        }
        if (send)
            can.send_message(&frame, false);
    }

    if (m_schedule.active() == this) {
        // The wheel counts whole milliseconds; the fractions are carried on so
        // that a table of 2.5 ms slots keeps the file's times on average.
        m_carry_ms += std::max(entry.delay, 0.0);
        const double whole = std::floor(m_carry_ms);
        m_carry_ms -= whole;
        if (TimerWheel *wheel = m_schedule.m_wheel)
            wheel->schedule(this, uint32_t(std::max(whole, 1.0)));
    } else {
        debug_trace("Schedule Table '%s' has been deactivated while pending", m_name.c_str());
    }
    m_current = m_current + 1 < int(entries.size()) ? m_current + 1 : -1;
}

void VyrLinSchedule::build(CANdbCluster &databases, CANdbMessageDataTable &send_buffers)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(&m_can);
    for (CANdbNetwork *network : databases.networks) {
        for (LinScheduleTable *table : network->schedule_tables) {
            for (const LinScheduleEntry &entry : table->entries)
                send_buffers.find_or_add(entry.frame->id, lin_send_buffer)->set_message(entry.frame);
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
