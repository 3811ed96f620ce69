/*
 * Steps a manual clock by exact tick counts and checks that the time base turns the ticks since
 * its first read into seconds and microseconds, with no error building up over long runs. The
 * clock source and the time base are process-wide, so the fixture installs a clock, resets the
 * base and undoes both after each test. The first read after a reset fixes time zero, so tests
 * read once before they advance. Further tests cover the time stamped on signal values, the
 * frequency trace and the timer time, which comes from the main wheel instead of the clock.
 */
#include "core/time_base.h"
#include "core/signal_record.h"
#include "core/timer_wheel.h"
#include "platform/clock.h"
#include "settings/debug_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TimeBaseTest : public ::testing::Test
{
protected:
    // The reset follows the switch, so the next first read takes its zero and its frequency from
    // this clock.
    void use_clock(platform::ManualClock &clock)
    {
        platform::set_clock_source(&clock);
        reset_time_base();
    }
    // The source points to a clock local to the test body, so it must not stay installed for the
    // next test.
    void TearDown() override
    {
        platform::set_clock_source(nullptr);
        reset_time_base();
    }
};

TEST_F(TimeBaseTest, CrossesTheHundredSecondRebaseWithoutAJump)
{
    // At 10^9 ticks per second one tick is a nanosecond. The counter starts far from zero to show
    // that the first read is subtracted.
    platform::ManualClock clock(1000000000ull, 123456789ull);
    use_clock(clock);
    TimeValue t = get_current_time();
    EXPECT_EQ(t.seconds, 0u);
    EXPECT_EQ(t.microseconds, 0u);

    clock.advance(99999999000ull); // 99.999999 s
    t = get_current_time();
    EXPECT_EQ(t.seconds, 99u);
    EXPECT_EQ(t.microseconds, 999999u);

    clock.advance(2000); // 100.000001 s: the first rebase
    set_current_time(t);
    EXPECT_EQ(t.seconds, 100u);
    EXPECT_EQ(t.microseconds, 1u);

    // 100.000001 s + 150.499999 s = 250.5 s, so the microsecond past the rebase must not get lost.
    clock.advance(150499999000ull); // 250.5 s
    t = get_current_time();
    EXPECT_EQ(t.seconds, 250u);
    EXPECT_EQ(t.microseconds, 500000u);
}

// With an odd frequency every read must still equal ticks x 10^6 / frequency
// from the first read, before and after any number of rebases.
TEST_F(TimeBaseTest, ValuesMadeNowCarryTheClocksTime)
{
    platform::ManualClock clock(1000000000ull, 0);
    use_clock(clock);
    get_current_time(); // starts the clock
    clock.advance(12500000000ull); // 12.5 s
    for (const SignalValue &value : {SignalValue::SignalValue_double(1.5), SignalValue::SignalValue_int(3)})
        EXPECT_EQ(std::make_pair(value.seconds, value.microseconds), std::make_pair(12u, 500000u));
}

TEST_F(TimeBaseTest, MatchesExactArithmeticAcrossManyWindows)
{
    // This frequency doesn't divide evenly into microseconds, so rounding errors would add up if a
    // rebase dropped the remainder. One tick gives 0 microseconds; after the second step, 8352272
    // ticks give 2333333.
    const uint64_t frequency = 3579545;
    platform::ManualClock clock(frequency, (1ull << 50) + 42); // a counter that ran for long before the first read
    use_clock(clock);
    get_current_time();
    uint64_t ticks = 0;
    uint64_t previous = 0;
    // The steps hit a 100 s window exactly, miss it by one tick and leap over many windows at
    // once.
    for (const uint64_t step : {1ull, 7ull * frequency / 3, 100ull * frequency, 100ull * frequency - 1, 2ull,
                                1234ull * frequency + 17, 5ull, 6000000ull * frequency}) { // the last: 69 days
        clock.advance(step);
        ticks += step;
        const TimeValue t = get_current_time();
        // At the last step ticks * 1000000 is about 2.1 * 10^19, which no longer fits in 64 bits.
        const unsigned __int128 exact = (unsigned __int128)ticks * 1000000u / frequency;
        const uint64_t micros = uint64_t(t.seconds) * 1000000u + t.microseconds;
        EXPECT_EQ(micros, uint64_t(exact)) << "after " << ticks << " ticks";
        EXPECT_LT(t.microseconds, 1000000u);
        // Equal is allowed, as a step of one tick can be shorter than a microsecond.
        EXPECT_GE(micros, previous);
        previous = micros;
    }
}

// The first read traces the counter's frequency, in halves and whole.
TEST_F(TimeBaseTest, TheFirstReadTracesTheFrequency)
{
    // The high half of this frequency is 1 and the low half 5; a single 32-bit print would lose
    // the high half.
    platform::ManualClock clock((1ull << 32) + 5, 0);
    use_clock(clock);
    const bool was_enabled = debug_trace_enabled();
    set_debug_trace_enabled(true);
    testing::internal::CaptureStderr();
    get_current_time();
    // A second read must add nothing to the trace compared below.
    get_current_time();
    const std::string trace = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(was_enabled);
    EXPECT_EQ(trace, "set_current_time: freq=1 / 5\nset_current_time: freq=4294967301\n");
}

TEST_F(TimeBaseTest, TimerTimeFollowsTheMainWheel)
{
    TimeValue t;
    // A stale value shows that the call writes zero when there is no main wheel, rather than
    // leaving its argument alone.
    t.seconds = 9;
    get_timer_time(t);
    EXPECT_EQ(t.seconds, 0u);
    EXPECT_EQ(t.microseconds, 0u);

    TimerWheel wheel(1024, 0, 1, 200);
    // Wheel time counts milliseconds: 12345 becomes 12 s and 345000 microseconds.
    wheel.set_time(12345);
    set_main_timer_wheel(&wheel);
    EXPECT_EQ(main_timer_wheel(), &wheel);
    get_timer_time(t);
    EXPECT_EQ(t.seconds, 12u);
    EXPECT_EQ(t.microseconds, 345000u);
    // The wheel is local, so the global pointer is cleared before it goes out of scope.
    set_main_timer_wheel(nullptr);
}

} // namespace
