#pragma once
// Reading the receive queue that vrbus maps into a client: the header words
// and the consumption of one entry, as every reader of a mapped queue does
// them (the layout is in vrbus_contract.h).
#include "platform/little_endian.h"
#include "platform/vrbus_contract.h"

#include <cstdint>
#include <cstring>

namespace vrbus {
namespace queue {

// The driver writes the write index, the reader the status mark and the read
// index, each with an atomic exchange. Loads and exchanges are sequentially
// consistent: the read index stored before the write index is loaded again,
// as the driver stores the write index before it loads the read index, lets
// one side always see the other, so the driver cannot skip the notification
// of a reader about to sleep.
inline uint32_t load_word(const uint8_t *queue, int offset)
{
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(queue + offset), __ATOMIC_SEQ_CST);
}

inline void exchange_word(uint8_t *queue, int offset, uint32_t value)
{
    __atomic_exchange_n(reinterpret_cast<uint32_t *>(queue + offset), value, __ATOMIC_SEQ_CST);
}

// Consumes the entry at the read index: the drained mark first (when the
// queue becomes empty), then the new read index.
inline void consume_entry(uint8_t *queue, uint32_t read, uint32_t capacity)
{
    const uint32_t next = (read + 1) % capacity;
    if (next == load_word(queue, kWriteIndexAt))
        exchange_word(queue, kStatusAt, load_word(queue, kStatusAt) | kDrained);
    exchange_word(queue, kReadIndexAt, next);
}

// The entry at the read index, null when the queue is empty or its indexes
// are out of range; *read and *capacity get the values to consume it with.
inline const uint8_t *next_entry(const uint8_t *queue, uint32_t *read, uint32_t *capacity)
{
    *capacity = load_word(queue, kCapacityAt);
    const uint32_t write = load_word(queue, kWriteIndexAt);
    *read = load_word(queue, kReadIndexAt);
    if (*read == write || *capacity == 0 || *read >= *capacity || write >= *capacity)
        return nullptr;
    return queue + kEntriesAt + size_t(*read) * record::kSize;
}

} // namespace queue

namespace record {

// The little-endian words of a record.
using little_endian::get_u32;
using little_endian::put_u32;

} // namespace record
} // namespace vrbus
