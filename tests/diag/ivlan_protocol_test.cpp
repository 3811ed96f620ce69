// GM IVLAN between two channels: countdown segments, received lengths in
// whole frames, acknowledges with flow control, the acknowledge wait and
// the frames a peer must not send.
#include "diag/transport/ivlan_protocol.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

class Ivlan : public ::testing::Test
{
protected:
    Ivlan()
    {
        // Nodes of different ids: each acknowledge names its sender.
        tester.set("node_id_local", 0x10);
        tester.set("node_id_remote", 0x20);
        ecu.set("node_id_local", 0x20);
        ecu.set("node_id_remote", 0x10);
    }
    void run_for(uint32_t ms) { bus.run_for(wheel, ms); }

    TimerWheel wheel{1024, 0, 1, 0};
    TestChannel tester{"IVLAN", 0x241, 0x240, &wheel};
    TestChannel ecu{"IVLAN", 0x240, 0x241, &wheel};
    TestBus bus{{&tester, &ecu}};
};

TEST_F(Ivlan, ParametersHaveTheirDefaults)
{
    TestChannel fresh("IVLAN", 1, 2, nullptr);
    const std::pair<const char *, int> parameters[] = {{"node_id_local", 0},       {"node_id_remote", 0},
                                                       {"transmit_timeout", 1500}, {"receive_timeout", 1500},
                                                       {"flow_control", 1},        {"rxid", 1}};
    for (const auto &[name, initial] : parameters)
        EXPECT_EQ(fresh.get(name), initial) << name;
}

// The countdown in byte 0 says how many frames follow; the receiver's packet
// is whole frames of 6 bytes. With flow control every frame is acknowledged.
TEST_F(Ivlan, PacketsGoInCountdownFrames)
{
    const struct
    {
        int length;
        bool flow_control;
        std::vector<std::string> frames;
        int received_length;
    } cases[] = {
        {6, true, {"C0A0010203040506"}, 6},     {7, true, {"C1A0010203040506", "80A0070000000000"}, 12},
        {1, false, {"40A0010000000000"}, 6},    {13, false, {"42A0010203040506", "01A0", "00A0"}, 18},
        {384, true, {"FFA0010203040506"}, 384},
        // After a longer packet the last frame is still filled with zeros, not
        // with the bytes the buffer held beyond this packet.
        {7, true, {"C1A0010203040506", "80A0070000000000"}, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        tester.sent.clear();
        ecu.sent.clear();
        ecu.received.clear();
        tester.set("flow_control", c.flow_control);
        const Bytes packet = counting(c.length);
        ASSERT_TRUE(tester.send_packet(packet));
        bus.pump();
        const size_t frames = size_t((c.length + 5) / 6);
        ASSERT_EQ(tester.sent.size(), frames);
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(hex(tester.sent[i].data).substr(0, c.frames[i].size()), c.frames[i]);
        ASSERT_EQ(ecu.received.size(), 1u);
        ASSERT_EQ(int(ecu.received[0].size()), c.received_length);
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), ecu.received[0].begin()));
        // One acknowledge per frame, carrying the frame's countdown.
        EXPECT_EQ(ecu.sent.size(), c.flow_control ? frames : 0u);
        if (c.flow_control) {
            EXPECT_EQ(hex(ecu.sent.back().data), "40A0208000000000");
        }
        EXPECT_FALSE(tester.is_busy());
        EXPECT_TRUE(tester.errors.empty() && ecu.errors.empty());
    }
    EXPECT_EQ(tester.transmitted, int(std::size(cases)));
    // 64 frames are all the countdown can count: a longer packet is refused.
    tester.sent.clear();
    EXPECT_FALSE(tester.send_packet(counting(385)));
    EXPECT_TRUE(tester.sent.empty());
}

// Data frames address the receiver's node group (its id without the low 4
// bits), and an acknowledge names its sender's whole id in byte 1 and its
// group in byte 2: nodes whose ids have low bits set take part, each way.
TEST_F(Ivlan, NodesWithLowIdBitsTakeTheirGroupsFramesAndNameThemselvesInAcknowledges)
{
    ecu.set("node_id_local", 0x2B);
    tester.set("flow_control", 0);
    ASSERT_TRUE(tester.send_packet(counting(13)));
    bus.pump();
    ASSERT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(int(ecu.received[0].size()), 18);
    ecu.set("flow_control", 0);
    ASSERT_TRUE(ecu.send_packet(counting(7)));
    bus.pump();
    ASSERT_EQ(tester.received.size(), 1u) << "the ECU's answer to the tester's group 0x10";
    EXPECT_EQ(int(tester.received[0].size()), 12);
    EXPECT_TRUE(tester.errors.empty() && ecu.errors.empty());
    // Another node of the group is not the group.
    ecu.inject(0x240, {0x40, 0xA1, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ecu.errors, std::vector<std::string>{"Invalid Frame [40 a1 01 02] received."});

    // The tester's peer 0x2B acknowledges as 0x2B of group 0x20; byte 2 with
    // a low bit set names no group: that frame is no acknowledge.
    tester.set("flow_control", 1);
    tester.set("node_id_remote", 0x2B);
    tester.sent.clear();
    ASSERT_TRUE(tester.send_packet(counting(13)));
    tester.outbox.clear();
    tester.inject(0x241, {0x40, 0xAB, 0x20, 0x82, 0, 0, 0, 0});
    EXPECT_EQ(tester.sent.size(), 2u);
    tester.inject(0x241, {0x40, 0xAB, 0x21, 0x81, 0, 0, 0, 0});
    EXPECT_EQ(tester.sent.size(), 2u);
    EXPECT_EQ(tester.errors, std::vector<std::string>{"Invalid Frame [40 ab 21 81] received."});
    // So it is when the acknowledge comes late, without a transmit timeout.
    tester.errors.clear();
    tester.set("transmit_timeout", 0);
    for (const uint8_t group : {0x20, 0x21}) {
        ASSERT_TRUE(tester.send_packet(counting(6)));
        tester.echo_unheard();
        tester.inject(0x241, {0x40, 0xAB, group, 0x80, 0, 0, 0, 0});
    }
    EXPECT_EQ(tester.errors, std::vector<std::string>{"Invalid Frame [40 ab 21 80] received."});
}

// Each frame waits for the acknowledge with its own countdown; one that is
// not ready (bit 7 of byte 3 clear) holds the sender.
TEST_F(Ivlan, EachFrameWaitsForItsAcknowledge)
{
    ASSERT_TRUE(tester.send_packet(counting(13)));
    tester.outbox.clear();
    EXPECT_EQ(tester.sent.size(), 1u);
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x02, 0, 0, 0, 0}); // not ready
    EXPECT_EQ(tester.sent.size(), 1u);
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x82, 0, 0, 0, 0});
    ASSERT_EQ(tester.sent.size(), 2u);
    EXPECT_EQ(hex(tester.sent[1].data), "81A00708090A0B0C");
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x81, 0, 0, 0, 0});
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x80}); // four bytes make an acknowledge
    EXPECT_EQ(tester.sent.size(), 3u);
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_TRUE(tester.errors.empty());
    // Each was taken when it came: the same acknowledge again answers nothing.
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x80});
    EXPECT_EQ(tester.errors, std::vector<std::string>{"Invalid Frame [40 a0 20 80] received."});
}

// Without an acknowledge timer B ends the transmission with one report; the
// next packet passes. A transmit_timeout of 0 waits without end.
TEST_F(Ivlan, TimerBEndsAnUnacknowledgedTransmission)
{
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.echo_unheard();
    run_for(1499);
    EXPECT_TRUE(tester.is_busy());
    run_for(1);
    EXPECT_FALSE(tester.is_busy());
    EXPECT_EQ(tester.transmitted, 0);
    EXPECT_EQ(tester.errors,
              std::vector<std::string>{"Transmission of 20 bytes abandoned after 6 bytes: no "
                                       "acknowledge within the transmit timeout (1500 ms)."});
    ASSERT_TRUE(tester.send_packet(counting(20)));
    bus.pump();
    EXPECT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(tester.transmitted, 1);

    // Nor any bound to the wait for the echo: a frame never echoed holds
    // the transfer until it is aborted (canTpAbort resets the channel).
    tester.set("transmit_timeout", 0);
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.outbox.clear();
    run_for(5000);
    EXPECT_TRUE(tester.is_busy());
    tester.reset();
    EXPECT_FALSE(tester.is_busy());
    tester.set("transmit_timeout", 1500);
    ASSERT_TRUE(tester.send_packet(counting(20)));
    bus.pump();
    EXPECT_EQ(tester.transmitted, 2);

    // The shortest timeout bounds the wait for the acknowledge as well.
    tester.set("transmit_timeout", 1);
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.echo_unheard();
    run_for(1);
    EXPECT_FALSE(tester.is_busy());
    EXPECT_EQ(tester.errors.back(), "Transmission of 20 bytes abandoned after 6 bytes: no acknowledge within the "
                                    "transmit timeout (1 ms).");
}

// Each frame waits the whole transmit timeout for its acknowledge: a later
// frame of the packet, and the first frame of a packet given while another
// one waits.
TEST_F(Ivlan, EveryFrameWaitsTheWholeTransmitTimeout)
{
    const auto expect_abandoned_after_1500_ms = [this](const char *report) {
        tester.echo_unheard();
        run_for(1499);
        EXPECT_TRUE(tester.is_busy());
        run_for(1);
        EXPECT_FALSE(tester.is_busy());
        EXPECT_EQ(tester.errors, std::vector<std::string>{report});
        tester.errors.clear();
    };
    ASSERT_TRUE(tester.send_packet(counting(13)));
    tester.echo_unheard();
    run_for(1000);
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x82});
    expect_abandoned_after_1500_ms(
        "Transmission of 13 bytes abandoned after 12 bytes: no acknowledge within the transmit timeout (1500 ms).");

    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.echo_unheard();
    run_for(1000);
    ASSERT_TRUE(tester.send_packet(counting(20)));
    expect_abandoned_after_1500_ms(
        "Transmission of 20 bytes abandoned after 6 bytes: no acknowledge within the transmit timeout (1500 ms).");
}

// Without a transmit timeout only an acknowledge of a frame gone before is
// taken late: a frame that is none (three bytes, another kind, node or
// group) is reported, and the frame's own acknowledge is still taken after.
TEST_F(Ivlan, WithoutTransmitTimeoutOnlyTrueAcknowledgesAreTakenLate)
{
    const std::pair<const char *, Bytes> frames[] = {
        {"three bytes", {0x40, 0xA0, 0x20}},
        {"not an acknowledge", {0xC0, 0xA0, 0x20, 0x83}},
        {"another node of the group", {0x40, 0xA1, 0x20, 0x83}},
        {"another group", {0x40, 0xA0, 0x30, 0x83}},
    };
    tester.set("transmit_timeout", 0);
    for (const auto &[what, frame] : frames) {
        SCOPED_TRACE(what);
        tester.errors.clear();
        ASSERT_TRUE(tester.send_packet(counting(20)));
        tester.echo_unheard();
        ASSERT_FALSE(tester.is_busy());
        // Whatever lies behind a short frame is the countdown of the first frame.
        uint8_t bytes[4] = {0, 0, 0, 0x83};
        std::copy(frame.begin(), frame.end(), bytes);
        tester.on_frame_received(bytes, int(frame.size()), 0x241);
        EXPECT_EQ(tester.errors.size(), 1u);
        tester.errors.clear();
        ASSERT_TRUE(tester.send_packet(counting(20)));
        tester.echo_unheard();
        tester.inject(0x241, {0x40, 0xA0, 0x20, 0x83});
        EXPECT_TRUE(tester.errors.empty());
    }
    // A reset forgets the acknowledges owed.
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.echo_unheard();
    tester.reset();
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x83});
    EXPECT_EQ(tester.errors, std::vector<std::string>{"Invalid Frame [40 a0 20 83] received."});
    // An acknowledge not ready yet is followed by the ready one: both are taken.
    tester.errors.clear();
    tester.set("flow_control", 1);
    ASSERT_TRUE(tester.send_packet(counting(6)));
    tester.echo_unheard();
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x00});
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x80});
    EXPECT_TRUE(tester.errors.empty()) << tester.errors.front();
    EXPECT_TRUE(tester.received.empty());

    // The acknowledges owed for one countdown are counted up to 255, not
    // round to none: of 256 late ones the last alone is reported.
    for (int packet = 0; packet < 256; ++packet) {
        ASSERT_TRUE(tester.send_packet(counting(6)));
        tester.echo_unheard();
    }
    for (int late = 0; late < 255; ++late)
        tester.inject(0x241, {0x40, 0xA0, 0x20, 0x80});
    EXPECT_TRUE(tester.errors.empty()) << tester.errors.front();
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x80});
    EXPECT_EQ(tester.errors, std::vector<std::string>{"Invalid Frame [40 a0 20 80] received."});
}

// Without a transmit timeout the next frame follows the echo alone: an
// acknowledge that comes before the echo is taken as a late one.
TEST_F(Ivlan, WithoutTransmitTimeoutAnEarlyAcknowledgeSendsNothing)
{
    tester.set("transmit_timeout", 0);
    ASSERT_TRUE(tester.send_packet(counting(13)));
    tester.inject(0x241, {0x40, 0xA0, 0x20, 0x82});
    EXPECT_EQ(tester.take_sent(), "240:C2A0010203040506\n");
    tester.on_tx_confirmed(0x240);
    EXPECT_EQ(tester.take_sent(), "240:81A00708090A0B0C\n");
    EXPECT_TRUE(tester.errors.empty());
}

// A receiver whose own frames wait for no acknowledge still acknowledges
// the frames that ask for it; the echoes of its acknowledges complete no
// transmission of its own.
TEST_F(Ivlan, TheEchoOfAnAcknowledgeCompletesNothing)
{
    const std::pair<const char *, int> receivers[] = {{"flow_control", 0}, {"transmit_timeout", 0}};
    for (const auto &[name, value] : receivers) {
        SCOPED_TRACE(name);
        ecu.set("flow_control", 1);
        ecu.set("transmit_timeout", 1500);
        ecu.set(name, value);
        ecu.sent.clear();
        ecu.received.clear();
        ASSERT_TRUE(tester.send_packet(counting(13)));
        bus.pump();
        EXPECT_EQ(ecu.received.size(), 1u);
        EXPECT_EQ(ecu.sent.size(), 3u) << "the acknowledges";
        EXPECT_EQ(ecu.transmitted, 0);
    }
    EXPECT_EQ(tester.transmitted, 2);
}

// A transmit timeout of 0 is none: no frame waits for an acknowledge, each
// follows the echo of the one before and the echo of the last ends the
// transfer, with or without flow control and with or without a peer. With
// flow control the frames still ask for acknowledges, and the peer's come
// after the echoes they answer.
TEST_F(Ivlan, WithoutTransmitTimeoutFramesFollowTheirEcho)
{
    for (const bool flow_control : {false, true}) {
        SCOPED_TRACE(flow_control);
        TestChannel lone("IVLAN", 0x241, 0x240, &wheel);
        lone.set("node_id_local", 0x10);
        lone.set("node_id_remote", 0x20);
        lone.set("transmit_timeout", 0);
        lone.set("flow_control", flow_control);
        ASSERT_TRUE(lone.send_packet(counting(20)));
        lone.echo_unheard();
        EXPECT_EQ(lone.take_sent(),
                  flow_control ? "240:C3A0010203040506\n240:82A00708090A0B0C\n"
                                 "240:81A00D0E0F101112\n240:80A0131400000000\n"
                               : "240:43A0010203040506\n240:02A00708090A0B0C\n"
                                 "240:01A00D0E0F101112\n240:00A0131400000000\n");
        EXPECT_FALSE(lone.is_busy());
        EXPECT_EQ(lone.transmitted, 1);
        EXPECT_EQ(lone.get("tx_status"), TransportChannel::transmit_ok);
        // An acknowledge that comes late (four bytes make one) answers one
        // frame that asked for it; any other is an invalid frame.
        for (uint8_t countdown : {3, 2, 1, 0, 0})
            lone.inject(0x241, {0x40, 0xA0, 0x20, uint8_t(0x80 | countdown)});
        const std::vector<std::string> invalid = {
            "Invalid Frame [40 a0 20 83] received.", "Invalid Frame [40 a0 20 82] received.",
            "Invalid Frame [40 a0 20 81] received.", "Invalid Frame [40 a0 20 80] received."};
        EXPECT_EQ(lone.errors, flow_control ? std::vector<std::string>{invalid.back()} : invalid);

        tester.set("transmit_timeout", 0);
        tester.set("flow_control", flow_control);
        ecu.sent.clear();
        ecu.received.clear();
        for (int length : {20, 13, 6}) {
            ASSERT_TRUE(tester.send_packet(counting(length)));
            bus.pump();
        }
        ASSERT_EQ(ecu.received.size(), 3u);
        EXPECT_TRUE(std::equal(ecu.received[1].begin(), ecu.received[1].begin() + 13, counting(13).begin()));
        EXPECT_EQ(ecu.sent.size(), flow_control ? 4u + 3u + 1u : 0u) << "the acknowledges";
        EXPECT_FALSE(tester.is_busy());
        EXPECT_TRUE(tester.errors.empty()) << tester.errors.front();
        EXPECT_TRUE(ecu.errors.empty());
    }
    EXPECT_EQ(tester.transmitted, 6);
}

// Frames for another node, a consecutive frame outside a reception, and an
// acknowledge that does not fit are reported and reset the protocol; frames
// of two bytes or less are ignored.
TEST_F(Ivlan, InvalidFramesAreReported)
{
    const struct
    {
        const char *what;
        std::vector<Bytes> frames;
        std::vector<std::string> errors;
    } cases[] = {
        {"another node", {{0xC0, 0xB0, 1, 2, 3, 4, 5, 6}}, {"Invalid Frame [c0 b0 01 02] received."}},
        {"consecutive frame when idle", {{0x80, 0xA0, 1, 2, 3, 4, 5, 6}}, {"Invalid Frame [80 a0 01 02] received."}},
        {"consecutive frame when idle, 16 to follow",
         {{0x90, 0xA0, 1, 2, 3, 4, 5, 6}},
         {"Invalid Frame [90 a0 01 02] received."}},
        {"short frame", {{0xC0, 0xA0}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ecu.errors.clear();
        ecu.received.clear();
        for (const Bytes &frame : c.frames)
            ecu.inject(0x240, frame);
        EXPECT_EQ(ecu.errors, c.errors);
        EXPECT_FALSE(ecu.is_busy());
    }
    EXPECT_TRUE(ecu.received.empty());

    // What the tester takes for no acknowledge of its first frame (countdown 2
    // from node 0x20 of group 0x20).
    const std::pair<const char *, Bytes> not_acknowledges[] = {
        {"another countdown", {0x40, 0xA0, 0x20, 0x81, 0, 0, 0, 0}},
        {"not an acknowledge", {0xC0, 0xA0, 0x20, 0x82, 0, 0, 0, 0}},
        {"another node of the group", {0x40, 0xA1, 0x20, 0x82, 0, 0, 0, 0}},
        {"another group", {0x40, 0xA0, 0x30, 0x82, 0, 0, 0, 0}},
        {"a packet for this node", {0xC0, 0x90, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto &[what, frame] : not_acknowledges) {
        SCOPED_TRACE(what);
        tester.errors.clear();
        ASSERT_TRUE(tester.send_packet(counting(13)));
        tester.echo_unheard();
        tester.inject(0x241, frame);
        char report[64];
        std::snprintf(report, sizeof report, "Invalid Frame [%02x %02x %02x %02x] received.", frame[0], frame[1],
                      frame[2], frame[3]);
        EXPECT_EQ(tester.errors, std::vector<std::string>{report});
        EXPECT_FALSE(tester.is_busy());
        EXPECT_EQ(tester.take_sent(), "240:C2A0010203040506\n") << "the first frame only";
    }
    EXPECT_TRUE(tester.received.empty());
    // Three bytes make no acknowledge, whatever lies behind them.
    tester.errors.clear();
    ASSERT_TRUE(tester.send_packet(counting(13)));
    tester.echo_unheard();
    const uint8_t three[] = {0x40, 0xA0, 0x20, 0x82};
    tester.on_frame_received(three, 3, 0x241);
    EXPECT_EQ(tester.errors, std::vector<std::string>{"Invalid Frame [40 a0 20 00] received."});
    EXPECT_EQ(tester.take_sent(), "240:C2A0010203040506\n");
}

// A frame longer than a classic CAN frame (CAN FD) brings 6 bytes as any other.
TEST_F(Ivlan, ALongerFrameBringsSixBytes)
{
    ecu.inject(0x240, {0x41, 0xA0, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE});
    EXPECT_TRUE(ecu.received.empty());
    ecu.inject(0x240, {0x00, 0xA0, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE, 0xEE, 0xEE});
    EXPECT_EQ(ecu.received, std::vector<Bytes>{counting(12)});
    EXPECT_TRUE(ecu.errors.empty());
}

// A timer that fires after the last frame went out, before its echo, sends
// no frame without data; the echo still ends the transfer.
TEST_F(Ivlan, AStaleTimerAfterTheLastFrameSendsNothing)
{
    tester.set("flow_control", 0);
    ASSERT_TRUE(tester.send_packet(counting(13)));
    tester.on_tx_confirmed(0x240);
    tester.on_tx_confirmed(0x240);
    ASSERT_EQ(tester.sent.size(), 3u);
    tester.on_timer_a();
    EXPECT_EQ(tester.sent.size(), 3u);
    tester.on_tx_confirmed(0x240);
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_TRUE(tester.errors.empty());
}

TEST_F(Ivlan, WithoutTimerServiceFramesFollowTheirEcho)
{
    TestChannel plain("IVLAN", 0x241, 0x240, nullptr);
    plain.set("flow_control", 0);
    ASSERT_TRUE(plain.send_packet(counting(20)));
    for (size_t echoed = 0; echoed < plain.sent.size(); ++echoed)
        plain.on_tx_confirmed(0x240);
    EXPECT_EQ(plain.sent.size(), 4u);
    EXPECT_EQ(plain.transmitted, 1);
}

} // namespace
