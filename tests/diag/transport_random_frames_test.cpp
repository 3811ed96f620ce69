// 100,000 seeded random frames into the receive path of each protocol, with
// packets sent, echoes and timers between them: every delivered packet lies
// within the protocol's buffer, and an address sanitizer build sees no
// access outside it.
#include "diag/transport/transport_protocol.h"
#include "transport_test_support.h"

#include <random>

namespace {

using namespace transport_test;

TEST(TransportRandomFrames, StayWithinTheBuffer)
{
    const struct
    {
        const char *protocol;
        uint32_t rx_id;
        uint32_t tx_id;
        std::vector<uint32_t> ids;        // the identifiers the frames come on
        std::vector<uint8_t> first_bytes; // the opcodes that mean something
    } cases[] = {
        {"IVLAN", 0x241, 0x240, {0x241}, {0x40, 0xC0, 0x80, 0x00, 0xFF, 0x41, 0x3F}},
        {"VWTP-1.6", 0x300, 0x740, {0x2E1, 0x301, 0x302}, {0xF0, 0x10, 0x20, 0x2F, 0xB1, 0x91, 0xA1, 0xA8, 0xA3}},
        {"VWTP-2.0", 0x300, 0x740, {0x201, 0x300}, {0x00, 0x10, 0x20, 0x2F, 0xB1, 0x91, 0xA1, 0xA3, 0xA4, 0xA8}},
        {"J1939",
         0x25,
         0x30,
         {0x98EC3025, 0x98EB3025, 0x98ECFF25, 0x98EBFF25, 0x98EC3125},
         {0x10, 0x11, 0x13, 0x20, 0xFF, 0x01, 0x02}},
    };
    std::mt19937 random(89);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        TimerWheel wheel(1024, 0, 1, 0);
        TestChannel channel(c.protocol, c.rx_id, c.tx_id, &wheel);
        const int buffer = channel.protocol()->buffer_size();
        int deliveries = 0;
        for (int i = 0; i < 100000; ++i) {
            Bytes frame(random() % 9);
            for (uint8_t &byte : frame)
                byte = uint8_t(random());
            if (!frame.empty() && random() % 2)
                frame[0] = c.first_bytes[random() % c.first_bytes.size()];
            if (frame.size() > 3 && random() % 4 == 0) {
                // A size and packet count that fit each other.
                frame[1] = uint8_t(random() % 20);
                frame[2] = 0;
                frame[3] = uint8_t((frame[1] + 6) / 7);
            }
            channel.inject(c.ids[random() % c.ids.size()], frame);
            switch (random() % 64) {
            case 0:
                channel.send_packet(Bytes(size_t(random() % (buffer + 1)), 0xA5));
                break;
            case 1:
                wheel.advance(wheel.current_time() + random() % 200);
                break;
            case 2:
                channel.on_tx_confirmed(channel.sent.empty() ? c.tx_id : channel.sent.back().id);
                break;
            default:
                break;
            }
            for (const Bytes &packet : channel.received)
                ASSERT_LE(int(packet.size()), buffer);
            deliveries += int(channel.received.size());
            channel.received.clear();
            channel.sent.clear();
            channel.outbox.clear();
            channel.errors.clear();
        }
        // The frames did reach the protocol's paths.
        EXPECT_GT(deliveries, 0);
    }
}

} // namespace
