#pragma once
// A ring of bytes between two threads, one writer and one reader, without a
// lock: the writer owns the write index, the reader the read index. Of its
// 2048 cells 2047 hold bytes; one stays free to tell full from empty.
#include <array>
#include <atomic>
#include <cstdint>

class SerialByteRing
{
public:
    static constexpr uint32_t capacity = 2048;
    static constexpr uint32_t mask = capacity - 1;
    static_assert((capacity & mask) == 0, "the capacity is a power of two");

    // 0, or -1 when the ring is full (the byte is dropped).
    int put(uint8_t byte)
    {
        const uint32_t write = m_write.load(std::memory_order_relaxed);
        const uint32_t next = (write + 1) & mask;
        if (next == m_read.load(std::memory_order_acquire))
            return -1;
        m_bytes[write] = byte;
        m_write.store(next, std::memory_order_release);
        return 0;
    }

    // The next byte, or -1 when the ring is empty.
    int get()
    {
        const uint32_t read = m_read.load(std::memory_order_relaxed);
        if (read == m_write.load(std::memory_order_acquire))
            return -1;
        const uint8_t byte = m_bytes[read];
        m_read.store((read + 1) & mask, std::memory_order_release);
        return byte;
    }

    // For the writer: how many bytes put takes before the ring is full.
    uint32_t room() const
    {
        const uint32_t used = (m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire)) & mask;
        return capacity - 1 - used;
    }

    // Drops every byte; only while neither side runs.
    void clear() { m_read.store(m_write.load()); }

private:
    alignas(64) std::atomic<uint32_t> m_write{0};
    alignas(64) std::atomic<uint32_t> m_read{0};
    std::array<uint8_t, capacity> m_bytes{};
};
