#pragma once
// DAQ entries of the calibration master tests: one that keeps its samples as
// byte strings (from whichever thread delivers them), one that counts samples
// lying outside the packet being received.
#include "diag/calibration/daq_list.h"

#include <mutex>
#include <vector>

class ByteEntry : public DaqOdtEntry
{
public:
    using Bytes = std::vector<uint8_t>;

    ByteEntry(uint32_t channel, uint32_t address, uint32_t size, uint8_t extension = 0)
        : DaqOdtEntry(channel, address, 0, size)
    {
        set_extension(extension);
    }
    void on_sample(const uint8_t *data, uint32_t size, int, uint32_t, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        samples.emplace_back(data, data + size);
    }
    std::vector<Bytes> taken() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return samples;
    }
    std::vector<Bytes> samples;

private:
    mutable std::mutex m_mutex;
};

class BoundsEntry : public DaqOdtEntry
{
public:
    BoundsEntry(uint32_t address, uint32_t size) : DaqOdtEntry(0, address, 0, size) {}
    void on_sample(const uint8_t *data, uint32_t size, int, uint32_t, uint32_t) override
    {
        ++samples;
        if (data < begin || data + size > end)
            ++outside;
    }
    // The packet being received.
    static inline const uint8_t *begin = nullptr;
    static inline const uint8_t *end = nullptr;
    int samples = 0;
    int outside = 0;
};
