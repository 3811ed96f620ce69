#include "platform/receive_gate.h"
#include "platform/wait.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using platform::ReceiveGate;
using platform::wait_any;
using platform::wait_timeout;

namespace {

// Two connected datagram sockets: what is sent on one is readable on the other.
struct DatagramPair
{
    int device = -1;
    int peer = -1;
    DatagramPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) == 0) {
            device = fds[0];
            peer = fds[1];
        }
    }
    ~DatagramPair()
    {
        ::close(device);
        ::close(peer);
    }
    void send(char byte) const { ASSERT_EQ(::send(peer, &byte, 1, 0), 1); }
};

bool readable(const ReceiveGate &gate)
{
    return wait_any({gate.handle()}, 0) == 0;
}

int open_descriptors()
{
    int count = 0;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

timeval read_timeout(int fd)
{
    timeval limit{};
    socklen_t size = sizeof limit;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, &size);
    return limit;
}

} // namespace

TEST(ReceiveGate, LetsTheReceiveThreadThroughOnlyWhileOpen)
{
    DatagramPair pair;
    ASSERT_GE(pair.device, 0);
    ReceiveGate gate(pair.device);
    ASSERT_GE(gate.handle().fd, 0);
    EXPECT_NE(gate.handle().fd, pair.device);
    EXPECT_EQ(gate.device().fd, pair.device);
    EXPECT_TRUE(gate.is_open());
    EXPECT_EQ(wait_any({gate.handle()}, 0), wait_timeout);

    pair.send('a');
    EXPECT_TRUE(readable(gate));

    // Closed: the waiting datagram no longer wakes the receive thread, whose
    // try of reading() fails while the command reads the device itself.
    gate.close();
    EXPECT_FALSE(gate.is_open());
    EXPECT_EQ(wait_any({gate.handle()}, 0), wait_timeout);
    EXPECT_FALSE(gate.reading().try_lock());
    EXPECT_EQ(wait_any({gate.device()}, 0), 0);

    // Opened again: the datagram left behind wakes it, and nothing was taken.
    gate.open();
    EXPECT_TRUE(gate.is_open());
    EXPECT_TRUE(readable(gate));
    ASSERT_TRUE(gate.reading().try_lock());
    gate.reading().unlock();
    char byte = 0;
    EXPECT_EQ(::recv(pair.device, &byte, 1, MSG_DONTWAIT), 1);
    EXPECT_EQ(byte, 'a');
    EXPECT_EQ(wait_any({gate.handle()}, 0), wait_timeout);
}

TEST(ReceiveGate, FollowsTheDeviceItIsAttachedTo)
{
    DatagramPair first;
    DatagramPair second;
    ReceiveGate gate(first.device);
    gate.close();
    gate.open();

    gate.attach(second.device);
    EXPECT_TRUE(gate.is_open());
    EXPECT_EQ(gate.device().fd, second.device);
    first.send('1');
    EXPECT_EQ(wait_any({gate.handle()}, 0), wait_timeout);
    second.send('2');
    EXPECT_TRUE(readable(gate));

    // Attached while closed, the gate is open in front of the new device.
    gate.close();
    gate.reading().unlock();
    gate.attach(first.device);
    EXPECT_TRUE(gate.is_open());
    EXPECT_TRUE(readable(gate));

    gate.attach(-1);
    EXPECT_EQ(gate.handle().fd, -1);
    EXPECT_EQ(gate.device().fd, -1);
    gate.close();
    gate.open();
    EXPECT_TRUE(gate.is_open());

    ReceiveGate without_device;
    EXPECT_EQ(without_device.handle().fd, -1);
}

TEST(ReceiveGate, ReadTimeoutIsWholeMillisecondsRoundedUp)
{
    // The kernel keeps the time-out in its own ticks (up to 10 ms), rounded up.
    const int64_t tick_us = 10000;
    const struct
    {
        int64_t timeout_us;
        int64_t set_us;
    } cases[] = {
        {0, 1000}, // never the socket's own "no time-out", which would wait for ever
        {1, 1000},
        {2500000, 2500000},
        {3000000, 3000000},
        {999000, 999000},   // under a second: no whole second more
        {2998000, 2998000}, // the milliseconds beyond the seconds
        {40000, 40000},
    };
    for (const auto &c : cases) {
        DatagramPair pair;
        ReceiveGate gate(pair.device);
        gate.set_read_timeout(c.timeout_us);
        const timeval limit = read_timeout(pair.device);
        const int64_t set_us = int64_t(limit.tv_sec) * 1000000 + limit.tv_usec;
        EXPECT_GE(set_us, c.set_us) << c.timeout_us;
        EXPECT_LT(set_us, c.set_us + tick_us) << c.timeout_us;
    }

    // A device attached anew gets the time-out though the gate set the same before.
    DatagramPair first;
    DatagramPair second;
    ReceiveGate gate(first.device);
    gate.set_read_timeout(40000);
    gate.attach(second.device);
    gate.set_read_timeout(40000);
    EXPECT_EQ(read_timeout(second.device).tv_usec, 40000);
    // A changed time-out is set again.
    gate.set_read_timeout(80000);
    EXPECT_EQ(read_timeout(second.device).tv_usec, 80000);
    gate.set_read_timeout(40000);
    EXPECT_EQ(read_timeout(second.device).tv_usec, 40000);
    // The time-out last set is remembered in milliseconds, whatever the microseconds it came from.
    gate.set_read_timeout(40000000);
    EXPECT_EQ(read_timeout(second.device).tv_sec, 40);
}

TEST(ReceiveGate, LeavesNoDescriptorBehind)
{
    DatagramPair pair;
    const int before = open_descriptors();
    for (int i = 0; i < 3; ++i) {
        ReceiveGate gate(pair.device);
        gate.close();
        gate.open();
    }
    EXPECT_EQ(open_descriptors(), before);
}
