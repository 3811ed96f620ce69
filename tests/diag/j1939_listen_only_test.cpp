// A listen-only J1939 node (SA 0x30) watches transfers addressed to it and
// sends nothing: no CTS, no end of message acknowledge, and no Conn_Abort,
// neither for an RTS it cannot take nor for a transfer whose sender falls
// silent. Its timers still end such a transfer with a report.
#include "diag/transport/j1939_tp_protocol.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

constexpr uint32_t cm_from_0x25 = 0x98EC3025; // TP.CM from 0x25 to 0x30
constexpr uint32_t dt_from_0x25 = 0x98EB3025;

TEST(J1939ListenOnly, NeverSendsAConnAbort)
{
    TimerWheel wheel{1024, 0, 1, 0};
    TestChannel node{"J1939", 0x25, 0x30, &wheel};
    node.set("PGN", 0xFECA);
    TestBus bus{{&node}};

    // The node takes part in a transfer of 9 bytes (its CTS grants both
    // packets), then is set to listen only.
    node.inject(cm_from_0x25, {0x10, 9, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
    node.inject(dt_from_0x25, {0x01, 1, 2, 3, 4, 5, 6, 7});
    node.inject(dt_from_0x25, {0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(node.received.size(), 1u);
    EXPECT_EQ(node.take_sent(), "98EC2530:110201FFFFCAFE00\n98EC2530:13090002FFCAFE00\n");
    node.set("listen_only", 1);

    // 1786 bytes: more than a transfer holds. A node that takes part refuses
    // this RTS with a Conn_Abort (reason 9).
    node.inject(cm_from_0x25, {0x10, 0xFA, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_FALSE(node.is_busy());
    EXPECT_EQ(node.take_sent(), "");

    // A broadcast of one packet is taken as by any node.
    node.inject(0x98ECFF25, {0x20, 5, 0x00, 0x01, 0xFF, 0xCA, 0xFE, 0x00});
    node.inject(0x98EBFF25, {0x01, 1, 2, 3, 4, 5, 0xFF, 0xFF});
    ASSERT_EQ(node.received.size(), 2u);

    // An RTS of 30 bytes whose sender sends no data (T2), and ones whose
    // sender stops after one or two packets (T1 between data frames: the
    // node sends no CTS, so no block of its own ends, whether a transfer it
    // took part in, the broadcast or an abandoned transfer came before): each
    // ends with a report, and without the Conn_Abort (reason 3) a node that
    // takes part sends.
    struct Silence
    {
        int packets;
        uint32_t wait_ms;
        const char *error;
    };
    const Silence silences[] = {
        {1, 750, "Reception of 30 bytes abandoned after 7 bytes: no TP.DT within T1 (750 ms)."},
        {0, 1250, "Reception of 30 bytes abandoned after 0 bytes: no TP.DT after the CTS within T2 (1250 ms)."},
        {1, 750, "Reception of 30 bytes abandoned after 7 bytes: no TP.DT within T1 (750 ms)."},
        {2, 750, "Reception of 30 bytes abandoned after 14 bytes: no TP.DT within T1 (750 ms)."},
    };
    for (const Silence &s : silences) {
        SCOPED_TRACE(s.packets);
        node.errors.clear();
        node.inject(cm_from_0x25, {0x10, 30, 0x00, 0x05, 0xFF, 0xCA, 0xFE, 0x00});
        for (int sn = 1; sn <= s.packets; ++sn)
            node.inject(dt_from_0x25, {uint8_t(sn), 1, 2, 3, 4, 5, 6, 7});
        EXPECT_TRUE(node.is_busy());
        bus.run_for(wheel, s.wait_ms);
        EXPECT_FALSE(node.is_busy());
        EXPECT_EQ(node.errors, std::vector<std::string>{s.error});
        EXPECT_EQ(node.take_sent(), "");
    }
    // A transfer that ends whole is taken without an end of message
    // acknowledge.
    node.inject(cm_from_0x25, {0x10, 9, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
    node.inject(dt_from_0x25, {0x01, 1, 2, 3, 4, 5, 6, 7});
    node.inject(dt_from_0x25, {0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(node.received.size(), 3u);
    EXPECT_EQ(node.received[2], counting(9));
    EXPECT_EQ(node.take_sent(), "");
}

} // namespace
