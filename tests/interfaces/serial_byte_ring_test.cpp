// The byte ring between the serial port thread and the interface: room()
// is how many bytes put takes before the ring is full, wherever the reader
// and the writer stand, and the bytes come out in the order they went in.
#include "interfaces/serial/serial_byte_ring.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialByteRing, RoomIsWhatPutTakesWhereverTheIndicesStand)
{
    constexpr uint32_t cells = SerialByteRing::capacity;
    const struct
    {
        const char *what;
        uint32_t passed; // bytes put and taken before, which moves both indices
        uint32_t held;   // bytes put and left in the ring
    } cases[] = {
        {"empty", 0, 0},
        {"three held from the start", 0, 3},
        {"three held after one passed", 1, 3},
        {"the writer past the end, the reader before it", cells - 2, 5},
        {"both past the end", cells + 7, 2},
        {"one short of full after some passed", 100, cells - 2},
        {"full after some passed", 100, cells - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SerialByteRing ring;
        for (uint32_t i = 0; i < c.passed; ++i) {
            ASSERT_EQ(ring.put(uint8_t(i)), 0);
            ASSERT_EQ(ring.get(), int(uint8_t(i)));
        }
        for (uint32_t i = 0; i < c.held; ++i)
            ASSERT_EQ(ring.put(uint8_t(i)), 0);
        const uint32_t room = ring.room();
        EXPECT_EQ(room, cells - 1 - c.held);
        uint32_t taken = 0;
        while (taken <= cells && ring.put(uint8_t(c.held + taken)) == 0)
            ++taken;
        EXPECT_EQ(taken, room);
        EXPECT_EQ(ring.room(), 0u);
        // Everything put comes back in order, then nothing.
        uint32_t got = 0;
        for (int byte; (byte = ring.get()) >= 0 && got <= cells; ++got)
            ASSERT_EQ(byte, int(uint8_t(got))) << "byte " << got;
        EXPECT_EQ(got, c.held + taken);
        EXPECT_EQ(ring.room(), cells - 1);
    }
}

} // namespace
