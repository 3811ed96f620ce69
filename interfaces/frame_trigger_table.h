#pragma once
// The trigger conditions of the CAN kind that watch one interface's frames,
// built at channel start and read by its receive loop. A condition on one key
// sits in the bucket of that key's low 11 bits (newest first); one on a range
// of keys in the range list, in the order of the condition list.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class VyrTriggerCond;
class VyrTriggerCondDataCan;

class FrameTriggerTable
{
public:
    // Gives the lowest and highest key of a condition's frames, or false to
    // leave the condition out (an unknown message name).
    using KeyRange = std::function<bool(const VyrTriggerCondDataCan &, uint32_t &low, uint32_t &high)>;

    // Fills the table anew from the active CAN-kind conditions that name the
    // interface `interface_id`.
    void build(const QString &interface_id, const KeyRange &key_range);
    void clear();
    // Fires each condition whose keys hold `key` and whose byte tests pass.
    void fire(uint32_t key, const uint8_t *data) const;

private:
    struct Entry
    {
        uint32_t low;
        uint32_t high;
        VyrTriggerCond *condition;
    };
    static constexpr int bucket_count = 2048;
    std::array<std::vector<Entry>, bucket_count> m_buckets;
    std::vector<Entry> m_ranges;
};
