#pragma once
// Support of the calibration master tests: the commands a master sent, a
// fixture with a master whose traces are kept, and DAQ entries: one that
// keeps its samples as byte strings (from whichever thread delivers them),
// one that counts samples lying outside the packet being received, a
// master whose waits fail as told, a hand-driven measurement clock, and a
// key handler.
#include "core/seed_key_handler.h"
#include "core/time_base.h"
#include "diag/calibration/daq_list.h"
#include "platform/clock.h"
#include "recording_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The commands of one code, in order.
inline std::vector<Bytes> with_code(const std::vector<Bytes> &commands, uint8_t code)
{
    std::vector<Bytes> found;
    for (const Bytes &command : commands)
        if (command[0] == code)
            found.push_back(command);
    return found;
}

// The command codes, in order.
inline Bytes codes_of(const std::vector<Bytes> &commands)
{
    Bytes found;
    for (const Bytes &command : commands)
        found.push_back(command[0]);
    return found;
}

// Runs each named operation of the master, each expected to succeed, with
// `seen` taking the master's busy flag at each command it sends: busy at
// every command, free after the operation.
template <class Master, class Operations>
void expect_busy_while_each_runs(const Master &master, std::vector<bool> &seen, const Operations &operations)
{
    for (const auto &[what, operation] : operations) {
        seen.clear();
        EXPECT_EQ(operation(), 0) << what;
        EXPECT_FALSE(seen.empty()) << what;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << what << ": not busy while a command ran";
        EXPECT_FALSE(master.is_busy()) << what;
    }
}

// A master with a short response time-out whose traces the test reads.
template <class Master> class MasterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        master.set_log_sink(&trace);
        master.set_response_timeout(20);
    }
    std::string joined() const
    {
        std::string text;
        for (const std::string &line : trace.infos)
            text += line;
        return text;
    }
    bool traced(const std::string &part) const { return joined().find(part) != std::string::npos; }

    RecordingSink trace;
    Master master;
};

class ByteEntry : public DaqOdtEntry
{
public:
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

// The measurement clock on a hand-driven source (1 MHz), started at 0 and put
// back to the real clock when it goes.
class ManualMeasurementClock
{
public:
    ManualMeasurementClock()
    {
        platform::set_clock_source(&clock);
        reset_time_base();
        get_current_time();
    }
    ~ManualMeasurementClock()
    {
        platform::set_clock_source(nullptr);
        reset_time_base();
    }
    ManualMeasurementClock(const ManualMeasurementClock &) = delete;
    ManualMeasurementClock &operator=(const ManualMeasurementClock &) = delete;
    platform::ManualClock clock{1000000};
};

// A master whose waits for a response end with the result given (0: as its
// own wait ends).
template <class Master>
class FailingWait : public Master
{
public:
    int wait_response(int timeout_ms) override
    {
        const int waited = Master::wait_response(timeout_ms);
        return result != 0 ? result : waited;
    }
    int result = 0;
};

// A key of the seed's bytes plus one each; it may claim more bytes than the buffer.
class AddOneKey : public SeedKeyHandler
{
public:
    int compute_key(const uint8_t *seed, uint32_t seed_length, uint8_t *key, uint32_t key_size,
                    uint16_t *key_length) override
    {
        for (uint32_t i = 0; i < seed_length && i < key_size; ++i)
            key[i] = uint8_t(seed[i] + 1);
        *key_length = claimed ? claimed : uint16_t(seed_length);
        return 0;
    }
    uint16_t claimed = 0;
};
