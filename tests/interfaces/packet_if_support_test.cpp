// The head of a packet record of the packet interfaces: the time in whole
// milliseconds, the next number of the interface's counter, and the flags
// that say both are there; whatever an earlier record held is gone.
#include "interfaces/packet_if_support.h"
#include "interfaces/udp/vyr_udp_if.h"

#include "core/time_base.h"
#include "core/vyr_packet.h"

#include <gtest/gtest.h>

namespace packet_head {

TEST(PacketHead, TimeInMillisecondsTheNextNumberAndTheirFlags)
{
    VyrPacket packet(&VyrUdpIf::packet_layout());
    uint32_t counter = 41;
    packet.set_flags(0xFF);
    TimeValue time;
    time.seconds = 1234;
    time.microseconds = 567000; // a whole millisecond: no rounding hides a wrong divisor
    begin_packet(packet, counter, time);
    EXPECT_EQ(counter, 42u);
    EXPECT_EQ(packet.counter(), 42u);
    EXPECT_EQ(packet.time_ms(), 1234567u);
    EXPECT_EQ(packet.flags(), VyrPacket::TimeValid | VyrPacket::CounterValid);
}

} // namespace packet_head
