// The daemon's event loop and its timer: a descriptor that epoll cannot
// watch is refused (the server then closes the connection instead of keeping
// one it never serves), a watch ended stops its handler at once, also from
// inside it, and a timer counts from now and leaves no descriptor behind.
#include "driver/event_loop.h"
#include "driver/kernel_services.h"
#include "tests/common/open_descriptors.h"

#include <gtest/gtest.h>

#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using vyr_test::open_descriptors;

TEST(VrbusEventLoop, DescriptorsThatEpollCannotWatchAreRefused)
{
    EventLoop loop;
    ASSERT_TRUE(loop.is_valid());
    const int file = memfd_create("not pollable", MFD_CLOEXEC); // a regular file
    ASSERT_GE(file, 0);
    EXPECT_EQ(loop.watch(file, EPOLLIN, [](uint32_t) {}), 0u);
    EXPECT_EQ(loop.watch(-1, EPOLLIN, [](uint32_t) {}), 0u);
    close(file);
}

// A loop is valid when it holds both its descriptors, whatever their numbers:
// a daemon started with standard input closed gets epoll as descriptor 0, and
// one that finds a single descriptor left gets no wake event to stop it with.
TEST(VrbusEventLoop, ValidExactlyWhenItHoldsBothItsDescriptors)
{
    const int saved_input = fcntl(0, F_DUPFD_CLOEXEC, 3); // -1 when no standard input is open
    if (saved_input >= 0)
        close(0);
    {
        EventLoop loop;
        EXPECT_TRUE(loop.is_valid()) << "epoll on descriptor 0";
    }
    if (saved_input >= 0) {
        dup2(saved_input, 0);
        close(saved_input);
    }

    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowest_free = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit one_left = limit;
    one_left.rlim_cur = rlim_t(lowest_free) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &one_left), 0);
    auto loop = std::make_unique<EventLoop>();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_FALSE(loop->is_valid()) << "no wake event";
}

TEST(VrbusEventLoop, AnEndedWatchRunsItsHandlerNoMore)
{
    EventLoop loop;
    // Two descriptors that stay readable: the loop is level-triggered, so a
    // watch that still stood would run its handler in every round.
    const int ready = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    const int rounds_fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    loop.unwatch(12345); // an id never handed out: nothing to end
    int calls = 0;
    uint64_t self = 0;
    self = loop.watch(ready, EPOLLIN, [&](uint32_t) {
        ++calls;
        loop.unwatch(self); // from inside its own handler, twice
        loop.unwatch(self);
    });
    ASSERT_NE(self, 0u);
    int rounds = 0;
    loop.watch(rounds_fd, EPOLLIN, [&](uint32_t) {
        if (++rounds == 3)
            loop.stop();
    });
    loop.run();
    EXPECT_EQ(calls, 1);
    loop.unwatch(self); // after the loop forgot it
    close(ready);
    close(rounds_fd);
}

TEST(VrbusKernelTimer, ExpiresOnceAndLeavesNoDescriptorBehind)
{
    const int before = open_descriptors();
    for (uint32_t ms : {0u, 1000u}) { // at once; a whole second, with no part below it
        SCOPED_TRACE(ms);
        EventLoop loop;
        int expired = 0;
        KernelTimer timer(loop, [&] {
            ++expired;
            loop.stop();
        });
        timer.set(ms);
        // Times count from now: one an hour ahead has not come yet.
        int expired_ahead = 0;
        KernelTimer an_hour_ahead(loop, [&] { ++expired_ahead; });
        an_hour_ahead.set(3600000);
        KernelTimer give_up(loop, [&] { loop.stop(); }); // a liveness bound, not a measure of speed
        give_up.set(60000);
        loop.run();
        EXPECT_EQ(expired, 1);
        EXPECT_EQ(expired_ahead, 0);
    }
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
