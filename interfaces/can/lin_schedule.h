#pragma once
// The schedule tables of a LIN master: one timer-wheel entry per schedule
// table of the interface's LIN databases, of which at most one is active. The
// active table's steps send the frames of the bus schedule in turn from their
// send buffers, each slot followed by the file's delay.
//
// The active table is exchanged by the interface's thread (scripts), the GUI
// thread (configuration, reload, triggers of windows) and read by the thread
// that drives the wheel: every exchange happens under the wheel's mutex, and
// the pointer itself is atomic for readers outside it.
#include "core/timer_wheel.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CANdbCluster;
class CANdbMessageDataTable;
class CANdbNetwork;
class LinScheduleTable;
class VyrCanIf;
class VyrLinSchedule;

class VyrLinScheduleTable : public TimerEntry
{
public:
    // The trigger type of a table's activation from a window's trigger list.
    static constexpr uint32_t activation_trigger = 0x10000;
    // The first step follows an activation after this delay.
    static constexpr uint32_t first_delay_ms = 100;

    VyrLinScheduleTable(VyrLinSchedule &schedule, int index, CANdbNetwork *network, const LinScheduleTable *table);

    // One slot: sends the current entry's frame and schedules the next one.
    // A step that runs late (the target time beyond the slot) sends the slot
    // due at the target, skips the ones before it and gives it its whole
    // delay from the target.
    void fire(uint32_t slot_time, uint32_t target_time) override;

    int index() const { return m_index; }
    // Network name "::" table name.
    const std::string &name() const { return m_name; }
    CANdbNetwork *network() const { return m_network; }
    const LinScheduleTable *table() const { return m_table; }

private:
    friend class VyrLinSchedule;
    VyrLinSchedule &m_schedule;
    const int m_index;
    const std::string m_name;
    CANdbNetwork *const m_network;
    const LinScheduleTable *const m_table;
    // The entry to send next; none (-1) starts over at the first.
    int m_current = -1;
    // The fraction of a millisecond by which the next slot is due after the
    // wheel's whole millisecond.
    double m_carry_ms = 0.0;
};

class VyrLinSchedule
{
public:
    friend class VyrLinScheduleTable;
    explicit VyrLinSchedule(VyrCanIf &can) : m_can(can) {}
    ~VyrLinSchedule() { clear(); }
    VyrLinSchedule(const VyrLinSchedule &) = delete;
    VyrLinSchedule &operator=(const VyrLinSchedule &) = delete;

    // One table object per schedule table of every network, each of its
    // messages (of a sporadic slot: the frames it chooses from) with an
    // 8-byte send buffer, each table with its activation
    // trigger "activate_schedule_table (<table>)" in the interface's script.
    void build(CANdbCluster &databases, CANdbMessageDataTable &send_buffers);
    // Deactivates the running table (its pending step leaves the wheel
    // first), removes the activation triggers and deletes the tables.
    void clear();

    // Makes the table (null: none) the active one: the previous table leaves
    // the wheel, the new one steps first after first_delay_ms.
    void activate(VyrLinScheduleTable *table);
    // The first table of that name ("<network>::<table>" or the table's own
    // name), or null.
    VyrLinScheduleTable *find(const std::string &name) const;
    VyrLinScheduleTable *first() const { return m_tables.empty() ? nullptr : m_tables.front().get(); }
    VyrLinScheduleTable *active() const { return m_active.load(); }
    // The table whose activation trigger carries that address; null when
    // the address is none of this interface's tables.
    VyrLinScheduleTable *by_address(uintptr_t address) const;
    int count() const { return int(m_tables.size()); }

    VyrCanIf &interface() const { return m_can; }

private:
    VyrCanIf &m_can;
    std::vector<std::unique_ptr<VyrLinScheduleTable>> m_tables;
    std::atomic<VyrLinScheduleTable *> m_active{nullptr};
    // The wheel the active table is scheduled on; null while none is.
    TimerWheel *m_wheel = nullptr;
};
