/*
 * Drives the clock device through its control requests and watches the events and the timer it
 * signals. A registered event is set on every tick until a next tick is armed; from then on it is
 * set once per arming. Taking the one-shot timer moves that signal from the event to a descriptor
 * the caller waits on. Waits for a signal are long and end early, while waits that expect none are
 * short and run to their end.
 */
#include "platform/event.h"
#include "platform/rt_clock_device.h"
#include "platform/wait.h"
#include "tests/common/eventually.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::Event;
using platform::RtClockDevice;

namespace {

int register_event(RtClockDevice &device, int fd)
{
    // The request takes the descriptor as a 32-bit number, and its size is checked: a 16-bit one
    // is refused with EINVAL.
    const uint32_t handle = uint32_t(fd);
    return device.control(RtClockDevice::ioctl_set_tick_event, &handle, sizeof handle, nullptr, 0);
}

int arm_next_tick(RtClockDevice &device, uint32_t delay_us)
{
    return device.control(RtClockDevice::ioctl_set_next_tick, &delay_us, sizeof delay_us, nullptr, 0);
}

} // namespace

TEST(RtClockDevice, OpensOnlyUnderItsName)
{
    EXPECT_EQ(RtClockDevice::open("\\\\.\\vrbus0a.init"), nullptr);
    EXPECT_NE(RtClockDevice::open("rtclockx0"), nullptr);
    EXPECT_NE(RtClockDevice::open(), nullptr);
}

TEST(RtClockDevice, AnswersItsVersionWithTheOpenCount)
{
    auto first = RtClockDevice::open();
    auto second = RtClockDevice::open();
    ASSERT_TRUE(first && second);
    uint32_t words[4] = {};
    size_t returned = 0;
    ASSERT_EQ(first->control(RtClockDevice::ioctl_get_version, nullptr, 0, words, sizeof words, &returned), 0);
    EXPECT_EQ(returned, sizeof words);
    EXPECT_EQ(words[0], RtClockDevice::version_major);
    EXPECT_EQ(words[1], RtClockDevice::version_minor);
    EXPECT_EQ(words[2], RtClockDevice::version_build);
    // Counts the devices open now, first and second; closing one brings it down to 1.
    EXPECT_EQ(words[3], 2u);
    second.reset();
    EXPECT_EQ(RtClockDevice::open_count(), 1);
}

TEST(RtClockDevice, RefusesBadRequests)
{
    auto device = RtClockDevice::open();
    ASSERT_TRUE(device);
    uint32_t small[2];
    // The answer takes four words, 16 bytes, and this buffer has 8.
    EXPECT_EQ(device->control(RtClockDevice::ioctl_get_version, nullptr, 0, small, sizeof small), EINVAL);
    EXPECT_EQ(device->control(0x80002000, nullptr, 0, nullptr, 0), EINVAL);
    uint16_t short_output;
    EXPECT_EQ(device->control(RtClockDevice::ioctl_take_next_tick_timer, nullptr, 0, &short_output,
                              sizeof short_output),
              EINVAL);
    const uint16_t short_handle = 3;
    EXPECT_EQ(device->control(RtClockDevice::ioctl_set_tick_event, &short_handle, sizeof short_handle, nullptr, 0),
              EINVAL);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The pipe end is an open descriptor, so EBADF here comes from its kind and not from a wrong
    // number.
    EXPECT_EQ(register_event(*device, pipe_fds[1]), EBADF); // only events take ticks
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(RtClockDevice, SetsTheRegisteredEventOnEveryTick)
{
    auto device = RtClockDevice::open();
    ASSERT_TRUE(device);
    Event first;
    ASSERT_EQ(register_event(*device, first.fd()), 0);
    // Each wait takes the signal, so three in a row need the event to be set again after each one.
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_TRUE(first.wait(vyr_test::patience_ms)) << "tick " << tick;

    // A new registration takes the place of the old one.
    Event second;
    ASSERT_EQ(register_event(*device, second.fd()), 0);
    // Clears a tick that came before the new registration. The waits on second then give the
    // device time for further ticks, which must not reach first.
    first.reset();
    EXPECT_TRUE(second.wait(vyr_test::patience_ms));
    EXPECT_TRUE(second.wait(vyr_test::patience_ms));
    EXPECT_FALSE(first.is_set());
}

TEST(RtClockDevice, OutlivesTheEventRegisteredWithIt)
{
    auto device = RtClockDevice::open();
    ASSERT_TRUE(device);
    {
        Event event;
        ASSERT_EQ(register_event(*device, event.fd()), 0);
        EXPECT_TRUE(event.wait(vyr_test::patience_ms));
    }
    // Ticks keep going into the device's own reference; a new descriptor with
    // the old number receives nothing.
    Event successor;
    EXPECT_FALSE(successor.wait(5));
}

TEST(RtClockDevice, ArmedForANextTickSetsTheEventOnceInsteadOfTicking)
{
    auto device = RtClockDevice::open();
    ASSERT_TRUE(device);
    Event event;
    ASSERT_EQ(register_event(*device, event.fd()), 0);
    // 60000000 us is a minute, far longer than the test, so this arming does not come due while
    // the event is watched.
    ASSERT_EQ(arm_next_tick(*device, 60000000), 0); // stops the ticks
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a tick under way lands
    event.reset();
    // The event was cleared after the ticks stopped, so any signal in these 50 ms would be a tick
    // that still runs.
    EXPECT_FALSE(event.wait(50));

    ASSERT_EQ(arm_next_tick(*device, 20000), 0);
    EXPECT_TRUE(event.wait(vyr_test::patience_ms));
    EXPECT_FALSE(event.wait(100)); // once
    // A delay of 0 means due at once; it does not disarm the timer.
    ASSERT_EQ(arm_next_tick(*device, 0), 0);
    EXPECT_TRUE(event.wait(vyr_test::patience_ms));
    const uint16_t short_delay = 1;
    EXPECT_EQ(device->control(RtClockDevice::ioctl_set_next_tick, &short_delay, sizeof short_delay, nullptr, 0),
              EINVAL);
}

// A thread that takes the one-shot timer waits on it itself: the timer turns
// ready once per arming, and the device's thread no longer sets the event.
TEST(RtClockDevice, TakenNextTickTimerIsReadyInsteadOfTheEvent)
{
    auto device = RtClockDevice::open();
    ASSERT_TRUE(device);
    Event event;
    ASSERT_EQ(register_event(*device, event.fd()), 0);
    uint32_t handle = 0;
    size_t returned = 0;
    ASSERT_EQ(device->control(RtClockDevice::ioctl_take_next_tick_timer, nullptr, 0, &handle, sizeof handle,
                              &returned),
              0);
    EXPECT_EQ(returned, sizeof handle);
    // The true makes the wait take the expiry, as with an auto-reset event. With false the timer
    // would stay ready and the second wait below would not time out.
    const std::vector<platform::WaitHandle> timer{{int(handle), true}};
    ASSERT_EQ(arm_next_tick(*device, 20000), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a tick under way lands
    // About 5 ms into the 20 ms delay, so the reset clears only an old tick. Should the device set
    // the event when the timer comes due, the wait on it below would see that.
    event.reset();
    EXPECT_EQ(platform::wait_any(timer, 1000), 0);
    EXPECT_EQ(platform::wait_any(timer, 100), platform::wait_timeout); // once
    EXPECT_FALSE(event.wait(50));
    ASSERT_EQ(arm_next_tick(*device, 0), 0);
    EXPECT_EQ(platform::wait_any(timer, 1000), 0);
    EXPECT_FALSE(event.wait(50));
}
