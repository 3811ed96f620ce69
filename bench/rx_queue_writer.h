#pragma once
// Writes frames into a channel's receive queue as the vrbus daemon does, for
// benchmarks that run a CAN interface's receive loop over them, and empties
// the listener queue the loop fills.
#include "interfaces/can/vyr_message_queue.h"
#include "interfaces/hardware/canio_device.h"
#include "platform/vrbus_contract.h"

#include <cstdint>
#include <cstring>
#include <vector>

class RxQueueWriter
{
public:
    // The queue mapped into this process, and the channel number to stamp.
    RxQueueWriter(uint8_t *rx_queue, int channel) : m_rx_queue(rx_queue), m_channel(channel) {}

    // Writes n frames of 8 bytes, the identifiers taken from ids in turn.
    void fill(int n, const std::vector<uint32_t> &ids)
    {
        using namespace vrbus;
        const uint32_t capacity = word(queue::kCapacityAt);
        uint32_t write = word(queue::kWriteIndexAt);
        for (int i = 0; i < n; ++i) {
            uint8_t *entry = m_rx_queue + queue::kEntriesAt + size_t(write) * record::kSize;
            std::memset(entry, 0, record::kSize);
            entry[record::kKindAt] = record::kFrame;
            entry[record::kChannelAt] = uint8_t(m_channel);
            canio_put_u32(entry + record::kTimeAt, m_next_time++);
            canio_put_u32(entry + record::kIdAt, ids[size_t(sent % ids.size())]);
            entry[record::kLengthAt] = 8;
            for (int b = 0; b < record::kDataBytes; ++b)
                entry[record::kDataAt + b] = uint8_t(sent + b);
            write = (write + 1) % capacity;
            ++sent;
        }
        __atomic_store_n(reinterpret_cast<uint32_t *>(m_rx_queue + queue::kWriteIndexAt), write, __ATOMIC_RELEASE);
    }

    int free_entries() const
    {
        const uint32_t capacity = word(vrbus::queue::kCapacityAt);
        const uint32_t used =
            (word(vrbus::queue::kWriteIndexAt) + capacity - word(vrbus::queue::kReadIndexAt)) % capacity;
        return int(capacity - used - 1);
    }

    uint64_t sent = 0;

private:
    uint32_t word(int offset) const
    {
        return __atomic_load_n(reinterpret_cast<const uint32_t *>(m_rx_queue + offset), __ATOMIC_ACQUIRE);
    }

    uint8_t *m_rx_queue;
    int m_channel;
    uint32_t m_next_time = 0;
};

// Empties the listener queue; answers how many frames it held.
inline uint64_t drain(VyrMessageQueue &queue)
{
    uint64_t n = 0;
    VyrCanMessage message;
    while (queue.get(message) == 0)
        ++n;
    return n;
}
