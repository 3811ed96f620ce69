// VW TP 1.6 and 2.0 against an ECU that the test plays frame by frame:
// channel set-up, parameter exchange, timing bytes, data frames with their
// opcodes and sequence numbers, acknowledges, channel tests and keep-alive,
// closing, time-outs and the bound of the receive buffer.
#include "diag/transport/vwtp20_protocol.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

TEST(VwtpTiming, MillisecondsAndTimingBytes)
{
    const std::pair<int, int> encoded[] = {{0, 0x00},    {5, 0x45},    {63, 0x7F},    {64, 0x86},
                                           {450, 0xAD},  {500, 0xB2},  {639, 0xBF},   {640, 0xC6},
                                           {6300, 0xFF}, {6399, 0xFF}, {6400, 0xFF},  {100000, 0xFF}};
    for (const auto &[ms, byte] : encoded)
        EXPECT_EQ(Vwtp16Protocol::encode_timing(ms), byte) << ms;
    const std::pair<int, int> decoded[] = {{0x00, 0},   {0x0A, 1},   {0x3F, 6},   {0x45, 5},
                                           {0x8A, 100}, {0xAD, 450}, {0xC1, 100}, {0xFF, 6300}};
    for (const auto &[byte, ms] : decoded)
        EXPECT_EQ(Vwtp16Protocol::decode_timing(uint8_t(byte)), ms) << byte;
}

// The set-up step under way waits as long as the setup timeout (500 ms) and
// then closes the channel without sending the packet of 3 bytes, saying
// which answer did not come.
void expect_set_up_times_out(TestChannel &tester, TestBus &bus, TimerWheel &wheel, const char *missing)
{
    tester.errors.clear();
    bus.run_for(wheel, 499);
    EXPECT_TRUE(tester.is_busy());
    bus.run_for(wheel, 1);
    EXPECT_FALSE(tester.is_busy());
    EXPECT_EQ(tester.transmitted, 0);
    EXPECT_EQ(tester.errors,
              std::vector<std::string>{std::string("Transmission of 3 bytes abandoned after 0 bytes: ") + missing +
                                       " within the set-up timeout (500 ms)."});
}

// The tester opens with rx id 0x300: in 1.6 its data go on 0x300 + node_id_remote
// and come on 0x300 + the offset the set-up response gives.
class Vwtp16 : public ::testing::Test
{
protected:
    static constexpr uint32_t data_tx = 0x301;
    static constexpr uint32_t data_rx = 0x305;

    // Set-up and parameter exchange; the ECU's parameter response asks for
    // this separation and ack wait.
    void open(uint8_t separation = 0x00, uint8_t ack_wait = 0x8A)
    {
        tester.inject(0x2E1, {0xF0, 0xD0, 0x05});
        tester.inject(data_rx, {0xA1, 0x0F, 0x00, ack_wait, separation});
    }
    void run_for(uint32_t ms) { bus.run_for(wheel, ms); }

    TimerWheel wheel{1024, 0, 1, 0};
    TestChannel tester{"VWTP-1.6", 0x300, 0x123, &wheel};
    TestBus bus{{&tester}};
};

TEST_F(Vwtp16, ParametersHaveTheirDefaults)
{
    const std::pair<const char *, int> parameters[] = {{"t4", 500},
                                                       {"receive_timeout", 500},
                                                       {"t1", 50},
                                                       {"ack_timeout", 50},
                                                       {"setup_timeout", 500},
                                                       {"t2", 450},
                                                       {"t3", 0},
                                                       {"node_id_local", 0xF0},
                                                       {"node_id_remote", 1},
                                                       {"setup_tx_id", 0x2D0},
                                                       {"setup_rx_id", 0x2E1}};
    for (const auto &[name, initial] : parameters)
        EXPECT_EQ(tester.get(name), initial) << name;
    tester.set("ack_timeout", 70);
    EXPECT_EQ(tester.get("t1"), 70);
}

// The first transmit only asks for a channel; the parameter request follows
// the positive response, the packet the parameter response.
TEST_F(Vwtp16, SetUpAndParametersComeBeforeTheData)
{
    // The block size is the smaller of the peer's and this side's 3.
    const struct
    {
        int length;
        std::string frames;
        uint8_t peer_block_size;
        int block_size;
    } cases[] = {
        {7, "301:1001020304050607\n", 0x0F, 3},
        {8, "301:2001020304050607\n301:1108\n", 0x02, 2},
        {15, "301:2001020304050607\n301:2108090A0B0C0D0E\n301:120F\n", 0x03, 3},
    };
    auto &vwtp = *static_cast<Vwtp16Protocol *>(tester.protocol());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        tester.reset();
        ASSERT_TRUE(tester.send_packet(counting(c.length)));
        EXPECT_EQ(tester.take_sent(), "2D0:01C001\n");
        EXPECT_TRUE(tester.is_busy());
        tester.inject(0x2E1, {0xF0, 0xD0, 0x05});
        EXPECT_EQ(tester.take_sent(), "301:A00372AD00B2\n");
        tester.inject(data_rx, {0xA1, c.peer_block_size, 0x00, 0x8A, 0x00});
        EXPECT_EQ(vwtp.negotiated_block_size(), c.block_size);
        bus.pump(); // echo-paced: the separation is 0
        EXPECT_EQ(tester.take_sent(), c.frames);
        // The echo of the last frame completes a 1.6 packet; the ECU's
        // acknowledge carries the next sequence number.
        EXPECT_EQ(tester.transmitted, 1);
        EXPECT_FALSE(tester.is_busy());
        // That acknowledge completes nothing a second time.
        const int frames = (c.length + 6) / 7;
        tester.inject(data_rx, {uint8_t(0xB0 | frames)});
        EXPECT_TRUE(tester.errors.empty());
        EXPECT_EQ(tester.transmitted, 1);
        tester.transmitted = 0;
    }
    EXPECT_EQ(vwtp.ack_wait(), 100);
}

// The set-up identifiers are the channel's at any time, the data
// identifiers only once the set-up has given them.
TEST_F(Vwtp16, DataIdentifiersAreTheChannelsOnceItIsOpen)
{
    const auto ownership = [this] {
        std::string text;
        for (const uint32_t id : {0x2E1u, 0x2D0u, data_rx, data_tx, 0x999u})
            text += std::string(tester.is_rx_id(id) ? "r" : "-") + (tester.is_tx_id(id) ? "t " : "- ");
        return text;
    };
    EXPECT_EQ(ownership(), "r- -t -- -- -- ");
    ASSERT_TRUE(tester.send_packet(counting(7)));
    EXPECT_EQ(ownership(), "r- -t -- -- -- ") << "awaiting the set-up";
    open();
    EXPECT_EQ(ownership(), "r- -t r- -t -- ");
    // A set-up response to an open channel is not answered.
    tester.take_sent();
    tester.inject(0x2E1, {0xF0, 0xD0, 0x05});
    EXPECT_EQ(tester.take_sent(), "");
}

// Data frames come separation apart on timer A; a packet longer than the ack
// wait still completes, because only its last frame waits for an
// acknowledge. Without that acknowledge the channel closes.
TEST_F(Vwtp16, SeparationPacesFramesAndTheLastWaitsForItsAcknowledge)
{
    ASSERT_TRUE(tester.send_packet(counting(140)));
    open(0x45, 0x72); // 5 ms apart, 50 ms ack wait
    bus.pump();
    EXPECT_EQ(tester.take_sent(), "2D0:01C001\n301:A00372AD00B2\n301:2001020304050607\n");
    run_for(4);
    EXPECT_TRUE(tester.sent.empty());
    run_for(1);
    EXPECT_EQ(tester.sent.size(), 1u);
    run_for(18 * 5); // the last of 20 frames, 95 ms after the first
    EXPECT_EQ(tester.sent.size(), 19u);
    EXPECT_EQ(hex(tester.sent.back().data).substr(0, 2), "13");
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::resting);
    run_for(49); // 50 ms from the last frame
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::resting);
    run_for(1);
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::idle);
    EXPECT_TRUE(tester.errors.empty());
}

// The echo of the last frame completes the packet; the peer's acknowledge
// that follows ends the wait for it, so the peer's answer, which runs past
// that wait, still arrives whole and the channel stays open.
TEST_F(Vwtp16, AnAcknowledgeAfterTheEchoEndsTheWaitForIt)
{
    ASSERT_TRUE(tester.send_packet(counting(8)));
    open(); // 100 ms ack wait
    bus.pump();
    ASSERT_EQ(tester.transmitted, 1);
    run_for(50);
    tester.inject(data_rx, {0xB2});
    tester.inject(data_rx, {0x20, 1, 2, 3, 4, 5, 6, 7});
    run_for(100);
    tester.inject(data_rx, {0x11, 8});
    ASSERT_EQ(tester.received.size(), 1u);
    EXPECT_EQ(tester.received[0], counting(8));
    run_for(1000);
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::resting);
    EXPECT_TRUE(tester.errors.empty());
}

// Frames with bit 5 set are not acknowledged; the last one is, with the
// next sequence number.
TEST_F(Vwtp16, ReceivedDataAreAcknowledgedAtTheEnd)
{
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    bus.pump();
    ASSERT_EQ(tester.transmitted, 1);
    tester.take_sent();
    tester.inject(data_rx, {0x20, 1, 2, 3, 4, 5, 6, 7});
    tester.inject(data_rx, {0x21, 8, 9, 10, 11, 12, 13, 14});
    EXPECT_TRUE(tester.sent.empty());
    tester.inject(data_rx, {0x12, 15, 16});
    ASSERT_EQ(tester.sent.size(), 1u);
    EXPECT_EQ(hex(tester.sent[0].data), "B3");
    bus.pump();
    EXPECT_EQ(tester.transmitted, 1) << "the acknowledge's echo completes no packet";
    ASSERT_EQ(tester.received.size(), 1u);
    EXPECT_EQ(tester.received[0], counting(16));
    EXPECT_FALSE(tester.is_busy());
    // The acknowledge's number wraps after 15.
    for (const auto &[last, ack] : {std::pair{0x1E, "BF"}, std::pair{0x1F, "B0"}}) {
        tester.sent.clear();
        tester.inject(data_rx, {uint8_t(last), 1});
        ASSERT_EQ(tester.sent.size(), 1u);
        EXPECT_EQ(hex(tester.sent[0].data), ack);
    }
}

// A peer that asks for no ack wait, or a channel without flow control,
// leaves the channel open after a packet.
TEST_F(Vwtp16, WithoutAckWaitTheChannelStaysOpenAfterAPacket)
{
    for (const bool flow_control : {true, false}) {
        SCOPED_TRACE(flow_control);
        tester.reset();
        tester.transmitted = 0;
        tester.set("flow_control", flow_control);
        ASSERT_TRUE(tester.send_packet(counting(8)));
        open(0x00, flow_control ? 0x00 : 0x8A);
        bus.pump();
        EXPECT_EQ(tester.transmitted, 1);
        run_for(1000);
        EXPECT_EQ(tester.protocol()->state(), TransportProtocol::resting);
    }
}

// A packet given during the set-up waits for it; on an open channel a
// packet starts afresh: its sequence numbers from 0, the wait for the last
// packet's acknowledge and the pace of a packet given before ended.
TEST_F(Vwtp16, EachPacketStartsAfresh)
{
    ASSERT_TRUE(tester.send_packet(counting(7)));
    ASSERT_TRUE(tester.send_packet(counting(7)));
    tester.inject(0x2E1, {0xF0, 0xD0, 0x05});
    ASSERT_TRUE(tester.send_packet(counting(7)));
    EXPECT_EQ(tester.take_sent(), "2D0:01C001\n301:A00372AD00B2\n");
    tester.inject(data_rx, {0xA1, 0x0F, 0x00, 0x72, 0x45}); // 50 ms ack wait, 5 ms apart
    bus.pump();
    EXPECT_EQ(tester.take_sent(), "301:1001020304050607\n");
    run_for(40); // of the 50 ms the last frame waits for its acknowledge
    ASSERT_TRUE(tester.send_packet(counting(36)));
    run_for(1);
    ASSERT_TRUE(tester.send_packet(counting(36)));
    run_for(60);
    EXPECT_EQ(tester.transmitted, 2);
    EXPECT_TRUE(tester.errors.empty());
    std::string heads;
    uint32_t previous = 0;
    for (const Frame &frame : tester.sent) {
        heads += hex({frame.data[0]}) + "+" + std::to_string(frame.time - previous) + " ";
        previous = frame.time;
    }
    EXPECT_EQ(heads.substr(heads.find("20+1 ")), "20+1 21+6 22+5 23+5 24+5 15+5 ");
}

// Without a timer service each echo sends the next frame, whatever the
// separation; a received frame longer than eight bytes brings its first
// seven data bytes only.
TEST(Vwtp16Plain, EchoesPaceTheFramesAndLongFramesAreCut)
{
    TestChannel plain{"VWTP-1.6", 0x300, 0x123, nullptr};
    ASSERT_TRUE(plain.send_packet(counting(15)));
    plain.inject(0x2E1, {0xF0, 0xD0, 0x05});
    plain.inject(0x305, {0xA1, 0x0F, 0x00, 0x8A, 0x45}); // 5 ms apart
    for (size_t echoed = 2; echoed < plain.sent.size(); ++echoed)
        plain.on_tx_confirmed(0x301);
    EXPECT_EQ(plain.sent.size(), 5u);
    EXPECT_EQ(plain.transmitted, 1);

    plain.inject(0x305, {0x20, 1, 2, 3, 4, 5, 6, 7, 0xEE, 0xEE});
    plain.inject(0x305, {0x11, 8, 9});
    ASSERT_EQ(plain.received.size(), 1u);
    EXPECT_EQ(plain.received[0], counting(9));
}

// A listening channel takes the frames of a packet and acknowledges none.
TEST_F(Vwtp16, AListeningChannelAcknowledgesNothing)
{
    tester.set("listen_only", 1);
    tester.inject(0x301, {0x00, 1, 2, 3, 4, 5, 6, 7}); // no set-up: the receive offset is 1
    tester.inject(0x301, {0x11, 8, 9});
    EXPECT_EQ(tester.take_sent(), "");
    ASSERT_EQ(tester.received.size(), 1u);
    EXPECT_EQ(tester.received[0], counting(9));
}

// A channel that the peer's data reached before any parameter exchange (the
// side that answers) paces its own packet by the default timing: frames
// 50 ms apart, and the last one's acknowledge awaited 50 ms before the
// channel closes.
TEST_F(Vwtp16, WithoutParameterExchangeTheDefaultTimingHolds)
{
    tester.inject(0x301, {0x10, 1});
    ASSERT_EQ(tester.received.size(), 1u);
    tester.take_sent();
    ASSERT_TRUE(tester.send_packet(counting(15)));
    bus.pump();
    EXPECT_EQ(tester.sent.size(), 1u);
    run_for(49);
    EXPECT_EQ(tester.sent.size(), 1u);
    run_for(1);
    EXPECT_EQ(tester.sent.size(), 2u);
    run_for(50);
    ASSERT_EQ(tester.sent.size(), 3u);
    EXPECT_EQ(hex(tester.sent.back().data), "120F");
    EXPECT_EQ(tester.transmitted, 1);
    run_for(49);
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::resting);
    run_for(1);
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::idle);
    EXPECT_TRUE(tester.errors.empty());
}

TEST_F(Vwtp16, WrongAcknowledgeDisconnectAndRefusalResetTheChannel)
{
    // A new channel has sent nothing: it expects sequence number 0.
    tester.inject(0x301, {0xB5});
    EXPECT_EQ(tester.errors, std::vector<std::string>{"ACK: SN does not match sn[received]=5 sn[expeced]=0."});
    tester.errors.clear();

    ASSERT_TRUE(tester.send_packet(counting(8)));
    open();
    bus.pump();
    tester.inject(data_rx, {0xB5});
    EXPECT_EQ(tester.errors, std::vector<std::string>{"ACK: SN does not match sn[received]=5 sn[expeced]=2."});
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::idle);

    // 0xA8 closes an open channel: the next packet sets it up again.
    tester.take_sent();
    ASSERT_TRUE(tester.send_packet(counting(3)));
    open();
    bus.pump();
    tester.inject(data_rx, {0xA8});
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::idle);
    tester.take_sent();
    ASSERT_TRUE(tester.send_packet(counting(3)));
    EXPECT_EQ(tester.take_sent(), "2D0:01C001\n");

    // A refused set-up, as long as an accepting response: back to closed,
    // the packet abandoned with a report.
    tester.inject(0x2E1, {0xF0, 0xD8, 0x05});
    EXPECT_FALSE(tester.is_busy());
    ASSERT_EQ(tester.errors.size(), 2u);
    EXPECT_EQ(tester.errors[1], "Transmission of 3 bytes abandoned after 0 bytes: channel set-up refused.");
}

// A disconnect from the peer in the middle of a packet ends the transfer
// with a report, and the packet counts as not sent.
TEST_F(Vwtp16, ThePeerClosingTheChannelEndsATransferUnderWay)
{
    ASSERT_TRUE(tester.send_packet(counting(15)));
    open(0x45); // 5 ms apart
    bus.pump();
    tester.inject(data_rx, {0xA8});
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::idle);
    EXPECT_EQ(tester.failed, 1);
    run_for(100);
    EXPECT_EQ(tester.take_sent(), "2D0:01C001\n301:A00372AD00B2\n301:2001020304050607\n");

    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    bus.pump();
    tester.inject(data_rx, {0x20, 1, 2, 3, 4, 5, 6, 7});
    tester.inject(data_rx, {0xA8});
    EXPECT_EQ(tester.protocol()->state(), TransportProtocol::idle);
    EXPECT_TRUE(tester.received.empty());
    EXPECT_EQ(tester.errors,
              (std::vector<std::string>{"Transmission of 15 bytes abandoned after 7 bytes: channel closed by the peer.",
                                        "Reception abandoned after 7 bytes: channel closed by the peer."}));
}

// An acknowledge that comes while frames remain sends the next one at once;
// the separation then paces the rest from there.
TEST_F(Vwtp16, AnAcknowledgeWhileFramesRemainSendsTheNextAtOnce)
{
    ASSERT_TRUE(tester.send_packet(counting(21)));
    open(0x4A); // 10 ms apart
    bus.pump();
    tester.take_sent();
    run_for(3);
    tester.inject(data_rx, {0xB1});
    EXPECT_EQ(tester.take_sent(), "301:2108090A0B0C0D0E\n");
    run_for(10);
    EXPECT_EQ(tester.take_sent(), "301:120F101112131415\n");
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_TRUE(tester.errors.empty());
}

// Of the control frames an open channel gets, 0xA0, 0xA3 and 0xA4 are passed
// over; one it does not know, or a parameter response too short for its
// separation, is reported and closes the channel.
TEST_F(Vwtp16, ControlFramesOfAnOpenChannel)
{
    const std::pair<Bytes, const char *> frames[] = {{{0xA0}, nullptr},
                                                     {{0xA3}, nullptr},
                                                     {{0xA4}, nullptr},
                                                     {{0xA1, 0x0F, 0x00, 0x8A, 0x00}, nullptr}, // no packet waits
                                                     {{0xA5}, "Invalid Frame [a5 00 00 00] received."},
                                                     {{0xA5, 1, 2, 3, 4, 5, 6, 7}, "Invalid Frame [a5 01 02 03] received."},
                                                     {{0xA1, 0x0F, 0x00, 0x8A}, "Invalid Frame [a1 0f 00 8a] received."}};
    for (const auto &[control, error] : frames) {
        SCOPED_TRACE(hex(control));
        tester.reset();
        tester.errors.clear();
        ASSERT_TRUE(tester.send_packet(counting(1)));
        open();
        bus.pump();
        tester.take_sent();
        tester.inject(data_rx, control);
        EXPECT_EQ(tester.take_sent(), "");
        EXPECT_EQ(tester.protocol()->state(), error ? TransportProtocol::idle : TransportProtocol::resting);
        EXPECT_EQ(tester.errors, error ? std::vector<std::string>{error} : std::vector<std::string>{});
    }
}

// A set-up response whose length stops short of the bytes it needs is no
// answer, whatever the frame's buffer holds beyond that length: a refusal
// needs its second byte, an acceptance its third (the data offset).
TEST_F(Vwtp16, ASetUpResponseShorterThanItsFieldsIsNoAnswer)
{
    const uint8_t refused[8] = {0xF0, 0xD8, 0x05};
    const uint8_t accepted[8] = {0xF0, 0xD0, 0x05};
    const std::pair<const uint8_t *, int> responses[] = {{refused, 1}, {accepted, 2}};
    for (const auto &[bytes, length] : responses) {
        SCOPED_TRACE(length);
        tester.reset();
        ASSERT_TRUE(tester.send_packet(counting(3)));
        tester.take_sent();
        tester.on_frame_received(bytes, length, 0x2E1);
        EXPECT_EQ(tester.take_sent(), "");
        expect_set_up_times_out(tester, bus, wheel, "no answer to the channel set-up");
    }
}

// Without a set-up or parameter response timer B closes the channel; an
// acknowledge that comes instead does not stop that wait.
TEST_F(Vwtp16, SetUpTimesOut)
{
    for (int answered : {0, 1, 2}) {
        SCOPED_TRACE(answered);
        tester.reset();
        ASSERT_TRUE(tester.send_packet(counting(3)));
        if (answered >= 1) {
            run_for(300); // the parameter response's wait starts at the set-up response
            tester.inject(0x2E1, {0xF0, 0xD0, 0x05});
        }
        if (answered == 2)
            tester.inject(data_rx, {0xB0});
        expect_set_up_times_out(tester, bus, wheel,
                                answered == 0 ? "no answer to the channel set-up" : "no parameter response");
    }
}

// The 2.0 tester opens with rx id 0x300, which its set-up request names;
// the ECU's response gives 0x740 as its tx id.
class Vwtp20 : public ::testing::Test
{
protected:
    // Set-up, parameters and the two channel tests; the channel is open.
    void open()
    {
        tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07});
        for (int i = 0; i < 3; ++i)
            tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
    }
    void run_for(uint32_t ms) { bus.run_for(wheel, ms); }
    int state() const { return tester.protocol()->state(); }
    // Opens the channel again for a packet: it tests itself a whole
    // keep-alive period (1000 ms) after it opened, not before.
    void expect_a_whole_period_after_reopening()
    {
        ASSERT_TRUE(tester.send_packet(counting(1)));
        open();
        tester.inject(0x300, {0xB1});
        tester.take_sent();
        run_for(999);
        EXPECT_EQ(tester.take_sent(), "");
        run_for(1);
        EXPECT_EQ(tester.take_sent(), "740:A3\n");
    }

    TimerWheel wheel{1024, 0, 1, 0};
    TestChannel tester{"VWTP-2.0", 0x300, 0x123, &wheel};
    TestBus bus{{&tester}};
};

TEST_F(Vwtp20, ParametersHaveTheirDefaults)
{
    const std::pair<const char *, int> parameters[] = {{"node_id_local", 0},     {"node_id_remote", 1},
                                                       {"setup_tx_id", 0x200},   {"setup_rx_id", 0x201},
                                                       {"receive_timeout", 500}, {"t2", 450}};
    for (const auto &[name, initial] : parameters)
        EXPECT_EQ(tester.get(name), initial) << name;
}

// The set-up names the receive identifier; after the parameter exchange two
// channel tests go, and the packet on the third 0xA1.
TEST_F(Vwtp20, SetUpChannelTestsAndThenTheData)
{
    ASSERT_TRUE(tester.send_packet(counting(3)));
    EXPECT_EQ(tester.take_sent(), "200:01C00010000301\n");
    tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07});
    EXPECT_EQ(tester.tx_id(), 0x740u);
    EXPECT_EQ(tester.take_sent(), "740:A00F72AD00B2\n");
    tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
    EXPECT_EQ(tester.take_sent(), "740:A3\n");
    tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
    EXPECT_EQ(tester.take_sent(), "740:A3\n");
    tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
    tester.outbox.clear();
    EXPECT_EQ(tester.take_sent(), "740:10010203\n");
    // Only the acknowledge completes the packet.
    tester.on_tx_confirmed(0x740);
    EXPECT_EQ(tester.transmitted, 0);
    tester.inject(0x300, {0xB1});
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_EQ(state(), TransportProtocol::resting);
    EXPECT_TRUE(tester.errors.empty());
    // The peer's channel test is answered with the parameters.
    tester.inject(0x300, {0xA3});
    EXPECT_EQ(tester.take_sent(), "740:A10F72AD00B2\n");
}

// The sequence number runs on across packets until 0xA4, 0xA8 or a reset.
TEST_F(Vwtp20, SequenceNumberRunsAcrossPackets)
{
    const auto send = [this](int length, uint8_t acknowledge) {
        tester.take_sent();
        EXPECT_TRUE(tester.send_packet(counting(length)));
        bus.pump();
        const std::string first = tester.sent.empty() ? std::string() : hex(tester.sent[0].data).substr(0, 2);
        tester.inject(0x300, {acknowledge});
        return first;
    };
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    tester.inject(0x300, {0xB1});
    EXPECT_EQ(send(8, 0xB3), "21"); // frames 1 and 2
    EXPECT_EQ(send(2, 0xB4), "13");
    tester.inject(0x300, {0xA4});
    EXPECT_EQ(send(2, 0xB1), "10");
    EXPECT_EQ(tester.transmitted, 4);
    tester.inject(0x300, {0xA8});
    EXPECT_EQ(state(), TransportProtocol::idle);
    // Closed: a set-up request, and the new channel starts at sequence number 0.
    tester.take_sent();
    ASSERT_TRUE(tester.send_packet(counting(2)));
    EXPECT_EQ(tester.take_sent(), "200:01C00010000301\n");
    open();
    EXPECT_EQ(tester.take_sent(), "740:A00F72AD00B2\n740:A3\n740:A3\n740:100102\n");
    tester.reset();
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    EXPECT_EQ(hex(tester.sent.back().data), "1001");
    EXPECT_TRUE(tester.errors.empty());
}

// Timer D tests an open channel each second; a transmit during the test
// waits for its answer, and a test without one closes the channel.
TEST_F(Vwtp20, KeepAliveHoldsTransmissionsAndClosesASilentChannel)
{
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    tester.inject(0x300, {0xB1});
    tester.take_sent();
    run_for(999);
    EXPECT_TRUE(tester.sent.empty());
    run_for(1);
    EXPECT_EQ(tester.take_sent(), "740:A3\n");
    ASSERT_TRUE(tester.send_packet(counting(2)));
    EXPECT_TRUE(tester.sent.empty());
    EXPECT_EQ(state(), Vwtp20Protocol::transmit_held);
    tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
    EXPECT_EQ(tester.take_sent(), "740:110102\n");
    tester.inject(0x300, {0xB2});
    EXPECT_EQ(tester.transmitted, 2);
    run_for(1000);
    EXPECT_EQ(tester.take_sent(), "740:A3\n");
    EXPECT_EQ(state(), Vwtp20Protocol::testing_channel);
    run_for(999);
    EXPECT_EQ(state(), Vwtp20Protocol::testing_channel);
    run_for(1);
    EXPECT_EQ(state(), TransportProtocol::idle);
    run_for(3000);
    EXPECT_TRUE(tester.sent.empty());
    EXPECT_TRUE(tester.errors.empty());
}

// The answer to the peer's channel test and this side's own channel test
// belong to no transfer and wait for no echo: on a bus that echoes nothing
// the keep-alive closes the channel, without a report.
TEST_F(Vwtp20, ChannelTestsWaitForNoEcho)
{
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    tester.inject(0x300, {0xB1});
    tester.inject(0x300, {0xA3});
    EXPECT_EQ(tester.take_sent(),
              "200:01C00010000301\n740:A00F72AD00B2\n740:A3\n740:A3\n740:1001\n740:A10F72AD00B2\n");
    wheel.advance(1000);
    EXPECT_EQ(tester.take_sent(), "740:A3\n");
    EXPECT_EQ(state(), Vwtp20Protocol::testing_channel);
    wheel.advance(2000);
    EXPECT_EQ(state(), TransportProtocol::idle);
    EXPECT_TRUE(tester.errors.empty());
}

// A reception that ended waits no more for the echo of an acknowledge it
// sent: the packet arrives and the channel stays open. (The acknowledge
// goes before a keep-alive, so its wait would run out before the next one.)
TEST_F(Vwtp20, AnEndedReceptionWaitsForNoEcho)
{
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    tester.inject(0x300, {0xB1});
    tester.take_sent();
    wheel.advance(999);
    tester.inject(0x300, {0x00, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(tester.take_sent(), "740:B1\n");
    wheel.advance(1000);
    tester.inject(0x300, {0x31, 8, 9, 10, 11, 12, 13, 14});
    EXPECT_EQ(tester.received, std::vector<Bytes>{counting(14)});
    wheel.advance(1999);
    EXPECT_EQ(state(), TransportProtocol::resting);
    EXPECT_TRUE(tester.errors.empty());
    wheel.advance(2000);
    EXPECT_EQ(tester.take_sent(), "740:A3\n");
}

// An abandoned transfer, and a reset, stop the keep-alive of the channel
// they close: a channel opened again soon after tests itself a whole period
// after it opened.
TEST_F(Vwtp20, AReopenedChannelKeepsAWholeKeepAlivePeriod)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        ASSERT_TRUE(tester.send_packet(counting(1)));
        open();
        run_for(reset ? 50 : 100); // no acknowledge within the 100 ms ack wait
        if (reset)
            tester.reset();
        ASSERT_EQ(state(), TransportProtocol::idle);
        expect_a_whole_period_after_reopening();
        tester.reset();
    }
    EXPECT_EQ(tester.failed, 1);
}

// A channel that a silent channel test closed keeps no keep-alive running:
// opened again half a period later, it tests itself a whole period after that.
TEST_F(Vwtp20, AChannelClosedByASilentTestKeepsAWholePeriodWhenReopened)
{
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    tester.inject(0x300, {0xB1});
    run_for(2000);
    ASSERT_EQ(state(), TransportProtocol::idle);
    run_for(500);
    expect_a_whole_period_after_reopening();
}

// An answered channel test leaves the channel open, test after test.
TEST_F(Vwtp20, AnAnsweredChannelTestKeepsTheChannelOpen)
{
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    tester.inject(0x300, {0xB1});
    tester.take_sent();
    for (int test = 0; test < 3; ++test) {
        SCOPED_TRACE(test);
        run_for(1000);
        EXPECT_EQ(tester.take_sent(), "740:A3\n");
        tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
        EXPECT_EQ(state(), TransportProtocol::resting);
    }
    EXPECT_TRUE(tester.errors.empty());
}

// Of the control frames an open channel gets, the parameter request is
// passed over; one it does not know is reported and closes the channel.
TEST_F(Vwtp20, ControlFramesOfAnOpenChannel)
{
    const std::pair<uint8_t, const char *> frames[] = {{0xA0, nullptr},
                                                       {0xA5, "Invalid Frame [a5 00 00 00] received."}};
    for (const auto &[control, error] : frames) {
        SCOPED_TRACE(int(control));
        tester.reset();
        tester.errors.clear();
        ASSERT_TRUE(tester.send_packet(counting(1)));
        open();
        tester.inject(0x300, {0xB1});
        tester.inject(0x300, {control});
        EXPECT_EQ(state(), error ? TransportProtocol::idle : TransportProtocol::resting);
        EXPECT_EQ(tester.errors, error ? std::vector<std::string>{error} : std::vector<std::string>{});
    }
}

// The peer's channel test is answered while the channel rests, not while
// a packet waits for its acknowledge.
TEST_F(Vwtp20, ThePeersChannelTestIsAnsweredOnlyAtRest)
{
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    tester.take_sent();
    ASSERT_EQ(state(), TransportProtocol::transmitting);
    tester.inject(0x300, {0xA3});
    EXPECT_EQ(tester.take_sent(), "");
    tester.inject(0x300, {0xB1});
    tester.inject(0x300, {0xA3});
    EXPECT_EQ(tester.take_sent(), "740:A10F72AD00B2\n");
}

// A set-up response or a parameter frame of the length the peer really sends
// (7 and 6 bytes) is taken; one shorter than its fields is not.
TEST_F(Vwtp20, SetUpAndParameterFramesOfTheirFullLengthAreTaken)
{
    ASSERT_TRUE(tester.send_packet(counting(3)));
    tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07, 0x01});
    EXPECT_EQ(tester.tx_id(), 0x740u);
    for (int i = 0; i < 3; ++i)
        tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00, 0x00});
    EXPECT_EQ(tester.take_sent(), "200:01C00010000301\n740:A00F72AD00B2\n740:A3\n740:A3\n740:10010203\n");
    EXPECT_TRUE(tester.errors.empty());

    // Without the tx id's high byte the response is no answer.
    tester.reset();
    ASSERT_TRUE(tester.send_packet(counting(3)));
    tester.take_sent();
    const uint8_t short_response[8] = {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07};
    tester.on_frame_received(short_response, 5, 0x201);
    EXPECT_EQ(tester.take_sent(), "");
    expect_set_up_times_out(tester, bus, wheel, "no answer to the channel set-up");

    // A parameter frame without the separation byte is an invalid frame.
    tester.reset();
    tester.errors.clear();
    ASSERT_TRUE(tester.send_packet(counting(3)));
    tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07});
    tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A});
    EXPECT_EQ(state(), TransportProtocol::idle);
    EXPECT_EQ(tester.errors, std::vector<std::string>{"Invalid Frame [a1 0f 00 8a] received."});
}

// A packet held back by a channel test that gets no answer fails: the
// channel says so and the packet counts as not sent.
TEST_F(Vwtp20, APacketHeldByAnUnansweredChannelTestFails)
{
    ASSERT_TRUE(tester.send_packet(counting(1)));
    open();
    tester.inject(0x300, {0xB1});
    tester.take_sent();
    run_for(1000);
    ASSERT_EQ(tester.take_sent(), "740:A3\n");
    ASSERT_TRUE(tester.send_packet(counting(2)));
    EXPECT_EQ(state(), Vwtp20Protocol::transmit_held);
    run_for(1000);
    EXPECT_EQ(state(), TransportProtocol::idle);
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_EQ(tester.failed, 1);
    EXPECT_EQ(tester.errors,
              std::vector<std::string>{"Transmission of 2 bytes abandoned after 0 bytes: no answer to "
                                       "the channel test (1000 ms)."});
}

// A peer that asks for no ack wait still completes a 2.0 packet only with
// its acknowledge: without it the channel closes after the ack_timeout, and
// says so.
TEST_F(Vwtp20, UnacknowledgedPacketEndsEvenWithoutAckWait)
{
    ASSERT_TRUE(tester.send_packet(counting(3)));
    tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07});
    for (int i = 0; i < 3; ++i)
        tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x00, 0x00}); // ack wait 0
    EXPECT_EQ(tester.take_sent(), "200:01C00010000301\n740:A00F72AD00B2\n740:A3\n740:A3\n740:10010203\n");
    run_for(49);
    EXPECT_EQ(state(), TransportProtocol::transmitting);
    run_for(1);
    EXPECT_EQ(state(), TransportProtocol::idle);
    EXPECT_EQ(tester.transmitted, 0);
    EXPECT_EQ(tester.errors,
              std::vector<std::string>{"Transmission of 3 bytes abandoned after 3 bytes: no "
                                       "acknowledge within the acknowledge timeout (50 ms)."});
    // The next packet's set-up counts none of the bytes the abandoned one sent.
    ASSERT_TRUE(tester.send_packet(counting(3)));
    expect_set_up_times_out(tester, bus, wheel, "no answer to the channel set-up");
}

// The shortest ack wait a peer asks for is its own, not this side's.
TEST_F(Vwtp20, TheShortestAckWaitIsThePeers)
{
    ASSERT_TRUE(tester.send_packet(counting(3)));
    tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07});
    for (int i = 0; i < 3; ++i)
        tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x41, 0x00}); // ack wait 1 ms
    run_for(1);
    EXPECT_EQ(state(), TransportProtocol::idle);
    EXPECT_EQ(tester.errors,
              std::vector<std::string>{"Transmission of 3 bytes abandoned after 3 bytes: no "
                                       "acknowledge within the acknowledge timeout (1 ms)."});
}

// Each step of the set-up waits for its answer as long as the setup timeout:
// the set-up response, the parameter response and the answers to the two
// channel tests (parameter frames too). Without one the channel closes.
TEST_F(Vwtp20, SetUpTimesOutAtEachStep)
{
    ASSERT_TRUE(tester.send_packet(counting(3)));
    expect_set_up_times_out(tester, bus, wheel, "no answer to the channel set-up");
    for (int answered_parameters = 0; answered_parameters < 3; ++answered_parameters) {
        SCOPED_TRACE(answered_parameters);
        tester.reset();
        ASSERT_TRUE(tester.send_packet(counting(3)));
        tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07});
        for (int i = 0; i < answered_parameters; ++i)
            tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
        expect_set_up_times_out(tester, bus, wheel, "no parameter response");
    }
}

// An acknowledge that sends the last frame before the separation ends
// leaves that separation nothing to send: the packet waits for its own
// acknowledge, with no frame after the last.
TEST_F(Vwtp20, AnAcknowledgeThatSendsTheLastFrameLeavesTheSeparationNothing)
{
    ASSERT_TRUE(tester.send_packet(counting(14)));
    tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07});
    for (int i = 0; i < 3; ++i)
        tester.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x4A}); // 10 ms apart
    bus.pump();
    EXPECT_EQ(tester.take_sent(), "200:01C00010000301\n740:A00F72AD00B2\n740:A3\n740:A3\n740:2001020304050607\n");
    run_for(3);
    tester.inject(0x300, {0xB1});
    bus.pump();
    EXPECT_EQ(tester.take_sent(), "740:1108090A0B0C0D0E\n");
    run_for(10);
    EXPECT_EQ(tester.take_sent(), "");
    tester.inject(0x300, {0xB2});
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_TRUE(tester.errors.empty());
}

// The set-up request names the identifier the peer is to send on, low byte first.
TEST(Vwtp20SetUp, TheRequestNamesTheReceiveIdentifier)
{
    const std::pair<uint32_t, const char *> requests[] = {
        {0x300, "200:01C00010000301\n"}, {0x3A5, "200:01C00010A50301\n"}, {0x4FF, "200:01C00010FF0401\n"}};
    for (const auto &[rx_id, request] : requests) {
        SCOPED_TRACE(rx_id);
        TimerWheel wheel{1024, 0, 1, 0};
        TestChannel tester{"VWTP-2.0", rx_id, 0x123, &wheel};
        ASSERT_TRUE(tester.send_packet(counting(3)));
        EXPECT_EQ(tester.take_sent(), request);
    }
}

TEST_F(Vwtp20, NegativeSetUpResponsesCloseTheChannel)
{
    for (uint8_t answer : {0xD6, 0xD7, 0xD8}) {
        SCOPED_TRACE(int(answer));
        tester.reset();
        ASSERT_TRUE(tester.send_packet(counting(3)));
        EXPECT_TRUE(tester.is_busy());
        tester.errors.clear();
        tester.inject(0x201, {0x00, answer});
        EXPECT_FALSE(tester.is_busy());
        EXPECT_EQ(tester.errors,
                  std::vector<std::string>{"Transmission of 3 bytes abandoned after 0 bytes: channel set-up refused."});
        run_for(600);
        EXPECT_EQ(tester.take_sent(), "200:01C00010000301\n");
        EXPECT_EQ(tester.errors.size(), 1u);
    }
    // A response for another node is not this channel's.
    tester.errors.clear();
    ASSERT_TRUE(tester.send_packet(counting(3)));
    tester.inject(0x201, {0x05, 0xD8});
    EXPECT_TRUE(tester.is_busy());
    EXPECT_TRUE(tester.errors.empty());
}

// The receive buffer holds 4096 bytes: a frame beyond it is reported and
// resets the protocol; exactly 4096 bytes arrive.
TEST(VwtpBuffer, ReceptionStopsAtTheBufferEnd)
{
    const std::pair<const char *, uint32_t> protocols[] = {{"VWTP-1.6", 0x301}, {"VWTP-2.0", 0x300}};
    for (const auto &[protocol, data_rx] : protocols) {
        for (int total : {4096, 4097}) {
            SCOPED_TRACE(std::string(protocol) + " " + std::to_string(total));
            TestChannel ecu(protocol, 0x300, 0x740, nullptr);
            for (int sent = 0, sn = 0; sent < total; ++sn) {
                const int count = std::min(7, total - sent);
                sent += count;
                Bytes frame(size_t(count + 1), 0x55);
                frame[0] = uint8_t((sent == total ? 0x10 : 0x20) | (sn & 15));
                ecu.inject(data_rx, frame);
            }
            if (total == 4096) {
                ASSERT_EQ(ecu.received.size(), 1u);
                EXPECT_EQ(ecu.received[0], Bytes(4096, 0x55));
                EXPECT_TRUE(ecu.errors.empty());
            } else {
                EXPECT_TRUE(ecu.received.empty());
                EXPECT_EQ(ecu.errors, std::vector<std::string>{"Invalid Frame [19 55 55 00] received."});
                EXPECT_EQ(ecu.protocol()->state(), TransportProtocol::idle);
            }
        }
    }
}

} // namespace
