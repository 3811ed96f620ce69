/*
 * Turns the trigger conditions of one interface into a lookup by frame key. build asks the
 * caller's key_range for the keys of a condition and files it under a bucket or in the range list.
 * fire then walks one bucket and the whole range list and tests the data bytes of what matches.
 * Entries point at the conditions without owning them, so the table must be cleared or rebuilt
 * before a condition is deleted.
 */
#include "interfaces/frame_trigger_table.h"

#include "core/vyr_trigger_cond.h"
#include "core/vyr_trigger_cond_can.h"

#include <utility>

void FrameTriggerTable::build(const QString &interface_id, const KeyRange &key_range)
{
    clear();
    VyrTriggerCondList *conditions = VyrTriggerCondList::instance();
    if (!conditions)
        return;
    for (VyrTriggerCond *condition = conditions->first(); condition; condition = conditions->next()) {
        if (!condition->target() || condition->type() != VyrTriggerCondDataCan::kind_number)
            continue;
        const auto *data = static_cast<const VyrTriggerCondDataCan *>(condition->cond_data());
        if (data->can_if != interface_id)
            continue;
        uint32_t low = 0, high = 0;
        if (!key_range(*data, low, high))
            continue;
        if (high < low)
            std::swap(low, high);
        const Entry entry{low, high, condition};
        if (low == high) {
            std::vector<Entry> &bucket = m_buckets[low % bucket_count];
            bucket.insert(bucket.begin(), entry);
        } else {
            m_ranges.push_back(entry);
        }
    }
}

void FrameTriggerTable::clear()
{
    for (std::vector<Entry> &bucket : m_buckets)
        bucket.clear();
    m_ranges.clear();
}

void FrameTriggerTable::fire(uint32_t key, const uint8_t *data) const
{
    const auto fire_matching = [&](const std::vector<Entry> &entries) {
        for (const Entry &entry : entries) {
            // Keys 5 and 2053 share bucket 5 (2053 % 2048), so bucket entries need this comparison
            // as well.
            if (key < entry.low || key > entry.high)
                continue;
            if (static_cast<const VyrTriggerCondDataCan *>(entry.condition->cond_data())->data_passes(data))
                entry.condition->fire();
        }
    };
    fire_matching(m_buckets[key % bucket_count]);
    fire_matching(m_ranges);
}
