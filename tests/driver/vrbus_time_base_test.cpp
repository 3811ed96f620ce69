// The driver's time: 10 µs units since driver start, computed exactly from
// the performance counter at any counter frequency and wrapping at 32 bits.
#include "driver/time_base.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(VrbusTimeBase, TenMicrosecondUnitsSinceStartAtAnyCounterFrequency)
{
    const struct
    {
        uint64_t frequency;
        uint64_t elapsed; // counter ticks since start
        uint32_t now;
    } cases[] = {
        {1000000000, 0, 0},
        {1000000000, 3999999990, 399999},           // just under 4 s: the part second rounds down
        {1000000000, 1000000000, 100000},           // exactly one second
        {3579545, 3 * 3579545 + 3579544, 399999},   // the ACPI timer's rate, just under 4 s
        {3579545, 7 * 3579545 + 35796, 701000},     // 7.01 s and a fraction of 10 µs
        {1000000000, 60ull * 3600 * 1000000000, uint32_t(60ull * 3600 * 100000)}, // past the wrap at 11.9 h
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsed << " ticks at " << c.frequency << " Hz");
        // The counter does not start at 0: the time counts from driver start.
        platform::ManualClock clock(c.frequency, 5 * c.frequency + 12345);
        platform::set_clock_source(&clock);
        TimeBase time_base;
        time_base.start();
        clock.advance(c.elapsed);
        EXPECT_EQ(time_base.now(), c.now);
        platform::set_clock_source(nullptr);
    }
}
