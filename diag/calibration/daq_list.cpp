/*
 * Routes the bytes of a received DAQ packet to the values measured in it. A list keeps its entries
 * sorted by address, the order in which the XCP set-up plans their places. dispatch turns the PID
 * into an ODT number, and dispatch_odt gives each entry placed in that ODT its slice of the data.
 * An entry holds one reference on its bound node until it is rebound or destroyed.
 */
#include "diag/calibration/daq_list.h"

#include "core/description_node.h"
#include "core/time_base.h"
#include "diag/calibration/cal_protocol_handler.h"

#include <algorithm>

DaqOdtEntry::DaqOdtEntry(uint32_t event_channel, uint32_t address, uint32_t extra, uint32_t size)
    : m_event_channel(event_channel), m_address(address), m_extra(extra), m_size(size)
{}

DaqOdtEntry::~DaqOdtEntry()
{
    if (m_bound_object)
        m_bound_object->drop_ref();
}

void DaqOdtEntry::set_bound_object(DescriptionNode *object)
{
    if (m_bound_object)
        m_bound_object->drop_ref();
    m_bound_object = object;
    if (m_bound_object)
        m_bound_object->add_ref();
}

DaqList::DaqList(CalProtocolHandler *master, uint32_t event_channel) : m_master(master), m_event_channel(event_channel)
{}

DaqList::~DaqList() = default;

void DaqList::insert_entry(DaqOdtEntry *entry)
{
    const auto place =
        std::find_if(m_entries.begin(), m_entries.end(),
                     [entry](const std::unique_ptr<DaqOdtEntry> &it) { return it->address() >= entry->address(); });
    m_entries.emplace(place, entry);
}

int DaqList::dispatch(const uint8_t *packet, int length)
{
    if (length > int(m_master->max_dto()) || length <= 3)
        return -1;
    const uint32_t pid = packet[0];
    if (pid < m_first_pid || pid >= m_first_pid + m_odt_count)
        return 0;
    // With first PID 10 and 3 ODTs, PIDs 10 to 12 pass, and PID 12 is ODT 2.
    dispatch_odt(pid - m_first_pid, packet + 1, length - 1);
    return 0;
}

void DaqList::dispatch_odt(uint32_t odt, const uint8_t *data, int length)
{
    const TimeValue now = get_current_time();
    // Stamped before the entries are looked at, so a packet that fits none still counts.
    m_last_packet_ms.store(uint64_t(now.seconds) * 1000u + now.microseconds / 1000u, std::memory_order_relaxed);
    const uint32_t time_low = m_master->receive_time_low();
    const uint32_t time_high = m_master->receive_time_high();
    for (const std::unique_ptr<DaqOdtEntry> &entry : m_entries) {
        // Offset and size are checked apart so that their sum cannot wrap.
        if (entry->odt_number() == odt && entry->offset() < uint32_t(length) &&
            entry->size() <= uint32_t(length) - entry->offset())
            entry->on_sample(data + entry->offset(), entry->size(), 0, time_low, time_high);
    }
}
