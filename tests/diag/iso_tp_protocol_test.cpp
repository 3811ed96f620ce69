// ISO 15765-2 between two channels on a bus of the test's own: every frame
// reaches the other channel and comes back to its sender as the echo. The
// timers run on a timer wheel that the test advances by hand.
#include "diag/transport/iso_tp_protocol.h"
#include "transport_test_support.h"

#include <functional>
#include <map>
#include <string>

namespace {

using namespace transport_test;

class IsoChannel : public TestChannel
{
public:
    IsoChannel(uint32_t rx_id, uint32_t tx_id, TimerWheel *wheel) : TestChannel("ISO-15765", rx_id, tx_id, wheel) {}
};

class IsoTp : public ::testing::Test
{
protected:
    void pump() { bus.pump(); }
    void run_for(uint32_t ms) { bus.run_for(wheel, ms); }
    // A frame from the bus that no channel of the test sent.
    void inject(TestChannel &to, const Bytes &data)
    {
        to.inject(to.rx_id(), data);
        pump();
    }

    TimerWheel wheel{1024, 0, 1, 0};
    IsoChannel tester{0x7E8, 0x7E0, &wheel};
    IsoChannel ecu{0x7E0, 0x7E8, &wheel};
    TestBus bus{{&tester, &ecu}};
};

TEST_F(IsoTp, ParametersHaveTheirDefaultsAndNames)
{
    const struct
    {
        const char *name;
        int initial;
    } parameters[] = {{"BS", 1},       {"STmin", 40},           {"transmit_timeout", 1000}, {"receive_timeout", 1000},
                      {"ext_addr", 0}, {"ext_addr_enabled", 0}, {"flow_control", 1},        {"listen_only", 0},
                      {"rxid", 0x7E8}, {"txid", 0x7E0}};
    for (const auto &p : parameters)
        EXPECT_EQ(tester.get(p.name), p.initial) << p.name;
    for (const auto &p : parameters) {
        tester.set(p.name, 0x42);
        const bool flag = p.name == std::string("flow_control") || p.name == std::string("listen_only") ||
            p.name == std::string("ext_addr_enabled");
        EXPECT_EQ(tester.get(p.name), flag ? 1 : 0x42) << p.name;
    }
    tester.set("ext_addr_enabled", 0);
    EXPECT_EQ(tester.get("ext_addr_enabled"), 0);
    EXPECT_EQ(tester.get("ext_addr"), 0x42);
    // Without the answer whether the name is known.
    tester.set_attr_int(nullptr, "BS", 3);
    EXPECT_EQ(tester.get_attr_int(nullptr, "BS"), 3);
    // An address beyond a byte switches extended addressing off, and is known.
    for (const auto &[address, enabled] : {std::pair{0, 1}, {255, 1}, {256, 0}, {300, 0}, {-1, 0}}) {
        tester.set("ext_addr", address);
        EXPECT_EQ(tester.get("ext_addr_enabled"), enabled) << address;
        EXPECT_EQ(tester.get("ext_addr"), address & 0xFF) << address;
    }
    bool ok = true;
    EXPECT_EQ(tester.get_attr_int(&ok, "colour"), 0);
    EXPECT_FALSE(ok);
    ok = true;
    tester.set_attr_int(&ok, "colour", 1);
    EXPECT_FALSE(ok);
}

// Packets of every size class arrive whole, in the frames the standard
// gives them; the address byte moves the limits by one.
TEST_F(IsoTp, PacketsTravelInSingleOrSegmentedFrames)
{
    const struct
    {
        int length;
        bool extended;
        int bs;
        size_t frames; // of the sender
        const char *first;
    } cases[] = {
        {1, false, 1, 1, "0101000000000000"},     {7, false, 1, 1, "0701020304050607"},
        {8, false, 1, 2, "1008010203040506"},     {6, true, 1, 1, "5506010203040506"},
        {7, true, 1, 2, "5510070102030405"},      {62, false, 0, 9, "103E010203040506"},
        {62, false, 3, 9, "103E010203040506"},    {300, false, 0, 43, "112C010203040506"},
        {4095, false, 0, 586, "1FFF010203040506"},
        {4095, true, 1, 683, "551FFF0102030405"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.extended ? " extended" : "") + " BS " + std::to_string(c.bs));
        for (TestChannel *channel : {&tester, &ecu}) {
            channel->sent.clear();
            channel->received.clear();
            channel->set("ext_addr", c.extended ? 0x55 : -1);
        }
        ecu.set("BS", c.bs);
        ecu.set("STmin", 0);
        const Bytes packet = counting(c.length);
        ASSERT_TRUE(tester.send_packet(packet));
        pump();
        ASSERT_EQ(ecu.received.size(), 1u);
        EXPECT_EQ(ecu.received[0], packet);
        EXPECT_EQ(tester.sent.size(), c.frames);
        EXPECT_EQ(hex(tester.sent[0].data), c.first);
        // One flow control frame per block, none for a single frame.
        const size_t consecutive = c.frames - 1;
        const size_t blocks = consecutive == 0 ? 0 : c.bs == 0 ? 1 : 1 + (consecutive - 1) / size_t(c.bs);
        EXPECT_EQ(ecu.sent.size(), blocks);
        EXPECT_FALSE(tester.is_busy());
        EXPECT_TRUE(tester.errors.empty() && ecu.errors.empty());
    }
    EXPECT_EQ(tester.transmitted, int(std::size(cases)));
}

TEST_F(IsoTp, SequenceNumbersRunFromOneAndWrapToZero)
{
    ecu.set("BS", 0);
    ecu.set("STmin", 0);
    ASSERT_TRUE(tester.send_packet(counting(6 + 7 * 17)));
    pump();
    ASSERT_EQ(tester.sent.size(), 18u);
    std::string numbers;
    for (size_t i = 1; i < tester.sent.size(); ++i)
        numbers += std::to_string(tester.sent[i].data[0] - 0x20) + " ";
    EXPECT_EQ(numbers, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 0 1 ");
    EXPECT_EQ(ecu.received.size(), 1u);
}

// The flow control frame carries the receiver's BS and STmin, zero-filled;
// STmin paces the consecutive frames on timer A.
TEST_F(IsoTp, SeparationTimeSpacesConsecutiveFrames)
{
    ecu.set("BS", 0);
    ecu.set("STmin", 10);
    ASSERT_TRUE(tester.send_packet(counting(6 + 7 * 3)));
    pump();
    ASSERT_EQ(ecu.sent.size(), 1u);
    EXPECT_EQ(hex(ecu.sent[0].data), "30000A0000000000");
    EXPECT_EQ(tester.sent.size(), 2u); // the first frame and the first consecutive frame at once
    run_for(9);
    EXPECT_EQ(tester.sent.size(), 2u);
    run_for(1);
    EXPECT_EQ(tester.sent.size(), 3u);
    run_for(10);
    EXPECT_EQ(tester.sent.size(), 4u);
    EXPECT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(tester.transmitted, 1);
}

// The shortest separations, a millisecond and the microsecond range that
// the timer's step rounds up to one, pace the frames on timer A too.
TEST_F(IsoTp, TheShortestSeparationsPaceTheFramesAMillisecondApart)
{
    for (const int stmin : {0x01, 0xF1, 0xF9}) {
        SCOPED_TRACE(stmin);
        ecu.set("BS", 0);
        ecu.set("STmin", stmin);
        tester.take_sent();
        ASSERT_TRUE(tester.send_packet(counting(6 + 7 * 3)));
        pump();
        run_for(5);
        std::vector<uint32_t> gaps;
        for (size_t i = 2; i < tester.sent.size(); ++i)
            gaps.push_back(tester.sent[i].time - tester.sent[i - 1].time);
        EXPECT_EQ(gaps, (std::vector<uint32_t>{1, 1}));
        EXPECT_FALSE(tester.is_busy());
    }
    EXPECT_EQ(ecu.received.size(), 3u);
}

TEST(IsoTpSeparation, StminBytesBecomeMilliseconds)
{
    const std::pair<int, int> cases[] = {{0x00, 0}, {0x0A, 10}, {0x7F, 127}, {0x80, 127}, {0xF0, 127},
                                         {0xF1, 1}, {0xF9, 1},  {0xFA, 127}, {0xFF, 127}};
    for (const auto &[stmin, ms] : cases)
        EXPECT_EQ(IsoTpProtocol::separation_of(uint8_t(stmin)), ms) << stmin;
}

// Flow status 1 stops the sender and re-arms its wait; a later flow status
// 0 lets it go on.
TEST_F(IsoTp, FlowControlWaitHoldsTheSender)
{
    ASSERT_TRUE(tester.send_packet(counting(15)));
    tester.echo_unheard(); // the first frame never reaches the ECU
    run_for(900);
    inject(tester, {0x31, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(tester.sent.size(), 1u);
    run_for(999); // 1000 ms from the wait, not from the first frame
    EXPECT_TRUE(tester.is_busy());
    inject(tester, {0x30, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(tester.sent.size(), 3u);
    EXPECT_EQ(hex(tester.sent[2].data), "220E0F0000000000"); // the rest, zero-filled
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_TRUE(tester.errors.empty());
}

// The last consecutive frame carries the packet's rest and zeros, not the
// bytes a longer packet before it left in the buffer.
TEST_F(IsoTp, TheLastConsecutiveFrameIsZeroFilledAfterALongerPacket)
{
    ecu.set("BS", 0);
    ecu.set("STmin", 0);
    ASSERT_TRUE(tester.send_packet(counting(40)));
    pump();
    tester.take_sent();
    const Bytes packet(15, 0xAA);
    ASSERT_TRUE(tester.send_packet(packet));
    pump();
    EXPECT_EQ(tester.take_sent(), "7E0:100FAAAAAAAAAAAA\n7E0:21AAAAAAAAAAAAAA\n7E0:22AAAA0000000000\n");
    ASSERT_EQ(ecu.received.size(), 2u);
    EXPECT_EQ(ecu.received[1], packet);
}

// The sender waits transmit_timeout for each flow control frame: after the
// first frame, after a block and after a wait frame, the shortest wait too;
// 0 waits without end.
TEST_F(IsoTp, TheSenderWaitsForEachFlowControlWithinTheTransmitTimeout)
{
    const struct
    {
        const char *after;
        Bytes flow_control; // the one the sender got, if any
        size_t frames;      // it sent
    } stages[] = {
        {"the first frame", {}, 1},
        {"a block of one frame", {0x30, 0x01, 0, 0, 0, 0, 0, 0}, 2},
        {"a wait frame", {0x31, 0, 0, 0, 0, 0, 0, 0}, 1},
    };
    for (const int timeout : {1000, 1, 0}) {
        for (const auto &stage : stages) {
            SCOPED_TRACE(std::to_string(timeout) + " ms after " + stage.after);
            IsoChannel sender(0x7E8, 0x7E0, &wheel);
            sender.set("transmit_timeout", timeout);
            ASSERT_TRUE(sender.send_packet(counting(20)));
            sender.echo_unheard();
            if (!stage.flow_control.empty())
                sender.inject(0x7E8, stage.flow_control);
            sender.echo_unheard();
            ASSERT_EQ(sender.sent.size(), stage.frames);
            wheel.advance(wheel.current_time() + uint32_t(timeout > 0 ? timeout - 1 : 1499));
            EXPECT_TRUE(sender.is_busy());
            wheel.advance(wheel.current_time() + 1);
            EXPECT_EQ(sender.is_busy(), timeout == 0);
        }
    }
}

// A flow control frame needs no padding, but its three bytes; one that
// comes after the last consecutive frame was sent sends nothing more.
TEST_F(IsoTp, LateFlowControlOrAStaleTimerAfterTheLastFrameSendsNothing)
{
    IsoChannel sender(0x7E8, 0x7E0, &wheel);
    ASSERT_TRUE(sender.send_packet(counting(20)));
    sender.inject(0x7E8, {0x30, 0x00}); // no STmin: no flow control frame
    EXPECT_EQ(sender.sent.size(), 1u);
    sender.inject(0x7E8, {0x30, 0x00, 0x00}); // unpadded: three bytes are enough
    sender.on_tx_confirmed(0x7E0);
    ASSERT_EQ(sender.sent.size(), 3u);
    // Before the last frame's echo: a flow control frame, or a separation
    // timer that fires all the same, sends no consecutive frame without data.
    sender.inject(0x7E8, {0x30, 0x00, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sender.sent.size(), 3u);
    sender.on_timer_a();
    EXPECT_EQ(sender.sent.size(), 3u);
    sender.on_tx_confirmed(0x7E0);
    EXPECT_EQ(sender.transmitted, 1);
}

// A reception finished before its last frame delivers the bytes that
// arrived; outside a reception finishing delivers nothing.
TEST_F(IsoTp, AFinishedReceptionDeliversWhatArrived)
{
    IsoChannel receiver(0x7E0, 0x7E8, &wheel);
    receiver.finish_receive();
    EXPECT_TRUE(receiver.received.empty());
    receiver.inject(0x7E0, {0x10, 20, 1, 2, 3, 4, 5, 6});
    receiver.inject(0x7E0, {0x21, 7, 8, 9, 10, 11, 12, 13});
    EXPECT_TRUE(receiver.received.empty());
    receiver.finish_receive();
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0], counting(13));
    receiver.finish_receive();
    EXPECT_EQ(receiver.received.size(), 1u);
}

// Frames need no padding: a single frame of one byte is two bytes long.
TEST_F(IsoTp, AnUnpaddedSingleFrameArrives)
{
    inject(ecu, {0x01, 0x42});
    ASSERT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(ecu.received[0], Bytes{0x42});
}

// Without flow control the sender uses nibbles 5 and 6 and paces itself:
// 10 ms apart on the timer, back to back on the echoes without one. The
// receiver sends no flow control frame.
TEST_F(IsoTp, WithoutFlowControlTheSenderPacesItself)
{
    tester.set("flow_control", 0);
    const Bytes packet = counting(20);
    ASSERT_TRUE(tester.send_packet(packet));
    pump();
    ASSERT_EQ(tester.sent.size(), 1u);
    EXPECT_EQ(hex(tester.sent[0].data), "5014010203040506");
    run_for(10);
    ASSERT_EQ(tester.sent.size(), 2u);
    EXPECT_EQ(tester.sent[1].data[0], 0x61);
    run_for(9);
    EXPECT_EQ(tester.sent.size(), 2u);
    run_for(1);
    EXPECT_EQ(tester.sent.size(), 3u);
    EXPECT_TRUE(ecu.sent.empty());
    ASSERT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(ecu.received[0], packet);

    IsoChannel unpaced(0x7E8, 0x7E0, nullptr);
    unpaced.set("flow_control", 0);
    ASSERT_TRUE(unpaced.send_packet(packet));
    for (size_t echoed = 0; echoed < unpaced.sent.size(); ++echoed)
        unpaced.on_tx_confirmed(0x7E0);
    EXPECT_EQ(unpaced.sent.size(), 3u);
    EXPECT_EQ(unpaced.transmitted, 1);
}

// Frames a broken or hostile peer sends: each is reported (or, with a
// foreign address byte, ignored), nothing is delivered, and the next packet
// passes.
TEST_F(IsoTp, HostileFramesAreReportedAndIgnored)
{
    const std::string bad_ff = "First Frame (FF) with invalid length ignored.";
    const std::string bad_sf = "Single Frame (SF) with invalid length ignored.";
    const struct
    {
        const char *what;
        bool extended;
        std::vector<Bytes> frames;
        std::vector<std::string> errors;
    } cases[] = {
        {"first frame length 0 without room for a 32-bit length", false, {{0x10, 0x00, 1, 2, 3}}, {bad_ff}},
        {"escaped length that the 12-bit field holds", false, {{0x10, 0x00, 0, 0, 0x0F, 0xFF, 1, 2}}, {bad_ff}},
        {"first frame length 7", false, {{0x10, 0x07, 1, 2, 3, 4, 5, 6}}, {bad_ff}},
        {"first frame length 6 with address", true, {{0x55, 0x10, 0x06, 1, 2, 3, 4, 5}}, {bad_ff}},
        {"single frame length 0", false, {{0x00, 1, 2, 3, 4, 5, 6, 7}}, {bad_sf}},
        {"single frame longer than its frame", false, {{0x07, 1, 2, 3}}, {bad_sf}},
        {"single frame one byte longer than its frame", false, {{0x04, 1, 2, 3}}, {bad_sf}},
        {"single frame length 7 with address", true, {{0x55, 0x07, 1, 2, 3, 4, 5, 6}}, {bad_sf}},
        {"single frame one byte longer than its frame with address", true, {{0x55, 0x04, 1, 2, 3}}, {bad_sf}},
        {"consecutive frame when idle",
         false,
         {{0x21, 1, 2, 3, 4, 5, 6, 7}},
         {"Consecutive Frame (CF) received and not in receive state."}},
        {"wrong sequence number",
         false,
         {{0x10, 0x14, 1, 2, 3, 4, 5, 6}, {0x22, 1, 2, 3, 4, 5, 6, 7}},
         {"Invalid SN in CF.",
          "Reception of 20 bytes abandoned after 6 bytes: Consecutive Frame (CF) out of sequence."}},
        {"flow control when idle",
         false,
         {{0x30, 0, 0, 0, 0, 0, 0, 0}},
         {"Flow control (FC) received and not in transmit state."}},
        {"foreign address byte", true, {{0x56, 0x02, 1, 2, 0, 0, 0, 0}}, {}},
        {"frame of one byte", false, {{0x01}}, {}},
        {"address byte and PCI byte alone", true, {{0x55, 0x01}}, {}},
        {"address byte alone", true, {{0x55}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (TestChannel *channel : {&tester, &ecu}) {
            channel->reset();
            channel->errors.clear();
            channel->received.clear();
            channel->set("ext_addr", c.extended ? 0x55 : -1);
        }
        for (const Bytes &frame : c.frames)
            inject(ecu, frame);
        EXPECT_EQ(ecu.errors, c.errors);
        EXPECT_TRUE(ecu.received.empty());
        // A new packet starts over whatever the frames left behind.
        const Bytes packet = counting(40);
        ASSERT_TRUE(tester.send_packet(packet));
        pump();
        ASSERT_EQ(ecu.received.size(), 1u);
        EXPECT_EQ(ecu.received[0], packet);
    }
}

// Flow status 2: the receiver cannot take the packet; the sender stops.
TEST_F(IsoTp, OverflowEndsTheTransmission)
{
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.outbox.clear();
    inject(tester, {0x32, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(tester.is_busy());
    EXPECT_EQ(tester.errors, std::vector<std::string>{"Flow control (FC) reported overflow: transmission ended."});
    run_for(2000);
    EXPECT_EQ(tester.sent.size(), 1u);
    EXPECT_EQ(tester.transmitted, 0);
}

// A first frame whose length 0 escapes to a 32-bit length announces more
// than the buffer takes: the sender that waits for flow control is told at
// once with an overflow; a self-paced sender waits for none, a listening
// channel answers nothing. The next packet passes.
TEST_F(IsoTp, AnEscapedLengthPastTheBufferIsAnsweredWithOverflow)
{
    const struct
    {
        const char *what;
        Bytes frame;
        bool listening;
        const char *answer;
    } cases[] = {
        {"4096 bytes", {0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 1, 2}, false, "7E8:3201280000000000\n"},
        {"the longest", {0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, false, "7E8:3201280000000000\n"},
        {"unpadded", {0x10, 0x00, 0x00, 0x01, 0x00, 0x00}, false, "7E8:3201280000000000\n"},
        {"self-paced", {0x50, 0x00, 0x00, 0x00, 0x10, 0x00, 1, 2}, false, ""},
        {"listening", {0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 1, 2}, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IsoChannel receiver(0x7E0, 0x7E8, &wheel);
        receiver.set("listen_only", c.listening);
        receiver.inject(0x7E0, c.frame);
        EXPECT_EQ(receiver.take_sent(), c.answer);
        const uint32_t announced = uint32_t(c.frame[2]) << 24 | c.frame[3] << 16 | c.frame[4] << 8 | c.frame[5];
        EXPECT_EQ(receiver.errors, std::vector<std::string>{"First Frame (FF) of " + std::to_string(announced) +
                                                            " bytes refused: at most 4095 fit."});
        EXPECT_FALSE(receiver.is_busy());
        receiver.inject(0x7E0, {0x02, 0xAA, 0xBB});
        EXPECT_EQ(receiver.received, (std::vector<Bytes>{{0xAA, 0xBB}}));
    }
}

// A reserved flow status (3 to 15) gives the sender no leave to go on: the
// transmission ends, as at an overflow.
TEST_F(IsoTp, AReservedFlowStatusEndsTheTransmission)
{
    for (const uint8_t status : {3, 7, 15}) {
        SCOPED_TRACE(int(status));
        tester.reset();
        tester.errors.clear();
        tester.sent.clear();
        ASSERT_TRUE(tester.send_packet(counting(20)));
        tester.outbox.clear();
        inject(tester, {uint8_t(0x30 | status), 0, 0, 0, 0, 0, 0, 0});
        EXPECT_FALSE(tester.is_busy());
        EXPECT_EQ(tester.errors, std::vector<std::string>{"Transmission of 20 bytes abandoned after 6 bytes: Flow "
                                                          "Control (FC) with a reserved flow status."});
        run_for(2000);
        EXPECT_EQ(tester.sent.size(), 1u);
    }
}

// A consecutive frame lost on the way: the next one is out of sequence and
// ends the reception, so the frames after it are not taken into the wrong
// places; they are reported as frames of no reception.
TEST_F(IsoTp, AConsecutiveFrameOutOfSequenceEndsTheReception)
{
    const Bytes packet = counting(200);
    inject(ecu, {0x10, 200, packet[0], packet[1], packet[2], packet[3], packet[4], packet[5]});
    ecu.errors.clear();
    for (int k = 2, at = 13; at < 200; ++k, at += 7) {
        Bytes frame{uint8_t(0x20 | (k % 16))};
        frame.insert(frame.end(), packet.begin() + at, packet.begin() + std::min(at + 7, 200));
        inject(ecu, frame);
    }
    ASSERT_GE(ecu.errors.size(), 3u);
    EXPECT_EQ(ecu.errors[0], "Invalid SN in CF.");
    EXPECT_EQ(ecu.errors[1], "Reception of 200 bytes abandoned after 6 bytes: Consecutive Frame (CF) out of sequence.");
    EXPECT_EQ(ecu.errors[2], "Consecutive Frame (CF) received and not in receive state.");
    EXPECT_TRUE(ecu.received.empty());
    EXPECT_FALSE(ecu.is_busy());
}

// 4096 bytes fit the buffer but not the first frame's length field; a
// negative length is no packet either.
TEST_F(IsoTp, PacketBeyondTheLengthFieldIsRefused)
{
    ASSERT_TRUE(tester.send_packet(counting(5)));
    pump();
    const Bytes packet = counting(4096);
    for (const int length : {4096, -1}) {
        SCOPED_TRACE(length);
        tester.errors.clear();
        EXPECT_FALSE(tester.transmit(packet.data(), length));
        EXPECT_EQ(tester.errors,
                  std::vector<std::string>{"Packet of " + std::to_string(length) +
                                           " bytes refused: the protocol carries at most 4095."});
        EXPECT_EQ(tester.sent.size(), 1u);
        EXPECT_EQ(tester.packet_length(), 5); // the buffer keeps what it had
    }
}

// A packet given while another one is under way starts afresh: its first
// frame waits the whole N_Bs for the flow control, and without flow control
// its frames keep their own pace.
TEST_F(IsoTp, APacketGivenDuringATransmissionStartsAfresh)
{
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.echo_unheard(); // the ECU does not answer
    run_for(900);
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.echo_unheard();
    run_for(999);
    EXPECT_TRUE(tester.is_busy());
    run_for(1);
    EXPECT_FALSE(tester.is_busy());

    tester.set("flow_control", 0);
    tester.take_sent();
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.echo_unheard();
    run_for(5);
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.echo_unheard();
    run_for(9);
    EXPECT_EQ(tester.sent.size(), 2u) << "the two first frames";
    run_for(1);
    EXPECT_EQ(tester.sent.size(), 3u);
}

// A sender waiting for a flow control frame waits N_Bs for it, also when
// flow_control is switched off meanwhile: the transfer keeps the mode it
// started in and does not wait without end.
TEST_F(IsoTp, TheFlowControlWaitStaysBoundedWhenTheModeIsSwitchedMeanwhile)
{
    ASSERT_TRUE(tester.send_packet(counting(20)));
    tester.set("flow_control", 0);
    tester.echo_unheard();
    run_for(999);
    EXPECT_TRUE(tester.is_busy());
    run_for(1);
    EXPECT_FALSE(tester.is_busy());
    EXPECT_EQ(tester.errors,
              std::vector<std::string>{"Transmission of 20 bytes abandoned after 6 bytes: no Flow "
                                       "Control (FC) within N_Bs (1000 ms)."});
}

// N_Bs bounds the wait for a flow control frame only: a block that takes
// longer than it to send, frame by frame at STmin, arrives whole.
TEST_F(IsoTp, ABlockSlowerThanNBsIsNotCutShort)
{
    tester.set("transmit_timeout", 50);
    ecu.set("BS", 0);
    ecu.set("STmin", 10);
    const Bytes packet = counting(6 + 7 * 8);
    ASSERT_TRUE(tester.send_packet(packet));
    pump();
    run_for(100);
    ASSERT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(ecu.received[0], packet);
    EXPECT_EQ(tester.transmitted, 1);
    EXPECT_TRUE(tester.errors.empty());
}

// The consecutive frames of a sender whose flow control frames come late:
// STmin spaces every two of them, also across a block's end, and with
// STmin 0 each waits for the echo of the one before.
TEST_F(IsoTp, ConsecutiveFramesKeepSTminAcrossBlocksAndWaitForTheirEcho)
{
    TestBus alone{{&tester}};
    ASSERT_TRUE(tester.send_packet(counting(6 + 7 * 5)));
    alone.pump();
    inject(tester, {0x30, 0x02, 0x0A, 0, 0, 0, 0, 0});
    alone.run_for(wheel, 15);
    inject(tester, {0x30, 0x02, 0x0A, 0, 0, 0, 0, 0});
    alone.run_for(wheel, 15);
    std::vector<uint32_t> times;
    for (size_t i = 1; i < tester.sent.size(); ++i)
        times.push_back(tester.sent[i].time);
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 10, 15, 25}));

    tester.reset();
    tester.take_sent();
    ASSERT_TRUE(tester.send_packet(counting(6 + 7 * 5)));
    tester.inject(tester.rx_id(), {0x30, 0x00, 0x00, 0, 0, 0, 0, 0});
    wheel.advance(wheel.current_time() + 5);
    EXPECT_EQ(tester.sent.size(), 2u) << "no echo came";
    alone.pump();
    EXPECT_EQ(tester.sent.size(), 6u);
    EXPECT_EQ(tester.transmitted, 1);
}

// A single or first frame that comes while a packet is under way, sent or
// received, is reported and taken: the packet under way is given up.
TEST_F(IsoTp, ANewPacketInTheMiddleOfAnotherIsReportedAndTaken)
{
    const struct
    {
        bool sending;
        Bytes frame;
        const char *error;
    } cases[] = {
        {true, {0x02, 0xAA, 0xBB}, "Single Frame (SF) received and not in idle state."},
        {false, {0x02, 0xAA, 0xBB}, "Single Frame (SF) received and not in idle state."},
        {true, {0x10, 0x08, 1, 2, 3, 4, 5, 6}, "First Frame (FF) received and not in idle state."},
        {false, {0x10, 0x08, 1, 2, 3, 4, 5, 6}, "First Frame (FF) received and not in idle state."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.error) + (c.sending ? " sending" : " receiving"));
        IsoChannel node(0x7E8, 0x7E0, &wheel);
        if (c.sending)
            ASSERT_TRUE(node.send_packet(counting(20)));
        else
            node.inject(0x7E8, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
        node.echo_unheard();
        node.inject(0x7E8, c.frame);
        EXPECT_EQ(node.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(node.failed, c.sending ? 1 : 0);
        const bool single = c.frame[0] == 0x02;
        EXPECT_EQ(node.received, (single ? std::vector<Bytes>{{0xAA, 0xBB}} : std::vector<Bytes>{}));
        EXPECT_EQ(node.is_busy(), !single);
        run_for(1000);
        EXPECT_EQ(node.sent.size(), 1u + !single) << "no frame of the packet given up";
    }
}

// A self-paced first frame is answered by no flow control, also when it
// cuts a reception short in the middle of a block, and N_Cr bounds the wait
// for its consecutive frames from the first frame on.
TEST_F(IsoTp, ASelfPacedReceptionWaitsNCrAndSendsNoFlowControl)
{
    TestBus alone{{&ecu}};
    ecu.set("BS", 2);
    ecu.inject(0x7E0, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
    ecu.inject(0x7E0, {0x21, 7, 8, 9, 10, 11, 12, 13});
    ecu.take_sent();
    ecu.inject(0x7E0, {0x50, 0x14, 1, 2, 3, 4, 5, 6});
    ecu.inject(0x7E0, {0x21, 7, 8, 9, 10, 11, 12, 13});
    ecu.inject(0x7E0, {0x22, 14, 15, 16, 17, 18, 19, 20});
    EXPECT_EQ(ecu.take_sent(), "");
    ASSERT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(ecu.received[0], counting(20));
    // Self-paced consecutive frames count no block, whatever the first frame.
    ecu.inject(0x7E0, {0x10, 0x1B, 1, 2, 3, 4, 5, 6});
    ecu.take_sent();
    ecu.inject(0x7E0, {0x61, 7, 8, 9, 10, 11, 12, 13});
    ecu.inject(0x7E0, {0x62, 14, 15, 16, 17, 18, 19, 20});
    ecu.inject(0x7E0, {0x63, 21, 22, 23, 24, 25, 26, 27});
    EXPECT_EQ(ecu.take_sent(), "");
    ASSERT_EQ(ecu.received.size(), 2u);
    EXPECT_EQ(ecu.received[1], counting(27));

    ecu.errors.clear();
    ecu.inject(0x7E0, {0x50, 0x14, 1, 2, 3, 4, 5, 6});
    alone.run_for(wheel, 999);
    EXPECT_TRUE(ecu.is_busy());
    alone.run_for(wheel, 1);
    EXPECT_FALSE(ecu.is_busy());
    EXPECT_EQ(ecu.errors, std::vector<std::string>{"Reception of 20 bytes abandoned after 6 bytes: no Consecutive "
                                                   "Frame (CF) within N_Cr (1000 ms)."});
}

// The flow control frame after a block is bounded by the wait for its echo
// (N_Ar), not by an N_Cr of the frames before it: N_Cr starts anew at the
// echo.
TEST_F(IsoTp, TheFlowControlAfterABlockWaitsNArForItsEcho)
{
    TestBus alone{{&ecu}};
    // N_Cr shorter than N_Ar: it does not run while the echo is awaited.
    ecu.set("receive_timeout", 600);
    ecu.inject(0x7E0, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
    ecu.echo_unheard();
    ecu.take_sent();
    alone.run_for(wheel, 500);
    ecu.inject(0x7E0, {0x21, 7, 8, 9, 10, 11, 12, 13});
    EXPECT_EQ(ecu.take_sent(), "7E8:3001280000000000\n");
    wheel.advance(wheel.current_time() + 999);
    EXPECT_TRUE(ecu.is_busy());
    wheel.advance(wheel.current_time() + 1);
    EXPECT_EQ(ecu.errors, std::vector<std::string>{"Reception of 20 bytes abandoned after 13 bytes: no transmit "
                                                   "confirmation within N_Ar (1000 ms)."});
}

// The timeouts of ISO 15765-2's table of network layer timing parameters,
// written out here: N_As and N_Ar bound the wait for the confirmation (the
// echo) of the sender's and of the receiver's frames, N_Bs the sender's wait
// for a flow control frame, N_Cr the receiver's wait for a consecutive
// frame. Each wait, in either mode (with flow control and self-paced), runs
// out at its timeout and not a millisecond before, and is named in the
// report.
TEST_F(IsoTp, EveryWaitOfEitherModeRunsOutAtTheStandardsTimeout)
{
    const std::map<std::string, uint32_t> standard_timeout_ms = {
        {"N_As", 1000}, {"N_Ar", 1000}, {"N_Bs", 1000}, {"N_Cr", 1000}};
    const Bytes first_frame{0x10, 0x14, 1, 2, 3, 4, 5, 6};
    const Bytes self_paced_first_frame{0x50, 0x14, 1, 2, 3, 4, 5, 6};
    const struct
    {
        const char *mode, *wait;
        std::function<void(IsoChannel &)> start;
        const char *report; // before the timeout's name
        uint32_t last_frame_ms = 0; // after the start: when the wait starts
    } rows[] = {
        {"flow control", "N_As", [](IsoChannel &c) { c.send_packet(counting(20)); },
         "Transmission of 20 bytes abandoned after 6 bytes: no transmit confirmation within "},
        {"flow control", "N_Bs",
         [](IsoChannel &c) {
             c.send_packet(counting(20));
             c.echo_unheard();
         },
         "Transmission of 20 bytes abandoned after 6 bytes: no Flow Control (FC) within "},
        {"flow control", "N_Bs",
         [](IsoChannel &c) { // after a block of one frame
             c.send_packet(counting(20));
             c.echo_unheard();
             c.inject(0x7E8, {0x30, 0x01, 0, 0, 0, 0, 0, 0});
             c.echo_unheard();
         },
         "Transmission of 20 bytes abandoned after 13 bytes: no Flow Control (FC) within "},
        {"flow control", "N_Bs",
         [](IsoChannel &c) { // after a wait frame
             c.send_packet(counting(20));
             c.echo_unheard();
             c.inject(0x7E8, {0x31, 0, 0, 0, 0, 0, 0, 0});
         },
         "Transmission of 20 bytes abandoned after 6 bytes: no Flow Control (FC) within "},
        {"flow control", "N_Ar", [&](IsoChannel &c) { c.inject(0x7E8, first_frame); },
         "Reception of 20 bytes abandoned after 6 bytes: no transmit confirmation within "},
        {"flow control", "N_Cr",
         [&](IsoChannel &c) {
             c.inject(0x7E8, first_frame);
             c.echo_unheard();
         },
         "Reception of 20 bytes abandoned after 6 bytes: no Consecutive Frame (CF) within "},
        {"flow control", "N_Cr",
         [&](IsoChannel &c) { // between two consecutive frames
             c.set("BS", 0);
             c.inject(0x7E8, first_frame);
             c.echo_unheard();
             c.inject(0x7E8, {0x21, 7, 8, 9, 10, 11, 12, 13});
         },
         "Reception of 20 bytes abandoned after 13 bytes: no Consecutive Frame (CF) within "},
        {"self-paced", "N_As", // from the last of three frames 10 ms apart
         [](IsoChannel &c) {
             c.set("flow_control", 0);
             c.send_packet(counting(20));
         },
         "Transmission of 20 bytes abandoned after 20 bytes: no transmit confirmation within ", 20},
        {"self-paced", "N_Cr", [&](IsoChannel &c) { c.inject(0x7E8, self_paced_first_frame); },
         "Reception of 20 bytes abandoned after 6 bytes: no Consecutive Frame (CF) within "},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.mode) + ", " + row.wait + ": " + row.report);
        const uint32_t timeout = standard_timeout_ms.at(row.wait);
        IsoChannel channel(0x7E8, 0x7E0, &wheel);
        row.start(channel);
        wheel.advance(wheel.current_time() + row.last_frame_ms + timeout - 1);
        EXPECT_TRUE(channel.is_busy());
        EXPECT_EQ(channel.errors, std::vector<std::string>{});
        wheel.advance(wheel.current_time() + 1);
        EXPECT_FALSE(channel.is_busy());
        EXPECT_EQ(channel.errors, std::vector<std::string>{std::string(row.report) + row.wait + " (" +
                                                           std::to_string(timeout) + " ms)."});
    }
}

// A frame longer than a classic CAN frame is read as its first eight
// bytes: the rest is no data of the packet.
TEST_F(IsoTp, BytesBeyondTheEighthAreNotTaken)
{
    ecu.set("BS", 0);
    const Bytes packet = counting(20);
    inject(ecu, {0x10, 20, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE});
    inject(ecu, {0x21, 7, 8, 9, 10, 11, 12, 13, 0xEE, 0xEE});
    inject(ecu, {0x22, 14, 15, 16, 17, 18, 19, 20});
    ASSERT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(ecu.received[0], packet);
}

// Without a timer service there is nothing to wait STmin on: each echo
// sends the next consecutive frame.
TEST_F(IsoTp, WithoutTimerServiceTheEchoesPaceTheFrames)
{
    IsoChannel plain(0x7E8, 0x7E0, nullptr);
    ASSERT_TRUE(plain.send_packet(counting(20)));
    plain.inject(0x7E8, {0x30, 0x00, 0x0A, 0, 0, 0, 0, 0});
    for (size_t echoed = 1; echoed < plain.sent.size(); ++echoed)
        plain.on_tx_confirmed(0x7E0);
    EXPECT_EQ(plain.sent.size(), 3u);
    EXPECT_EQ(plain.transmitted, 1);
}

// A flow control frame that comes while a block is being sent was not
// asked for: whatever its flow status, the sender ignores it, goes on at
// the STmin it was given and waits for a flow control after the block. So
// does the sender of a single frame.
TEST_F(IsoTp, AFlowControlInTheMiddleOfABlockIsIgnored)
{
    const Bytes unasked[] = {{0x30, 0x00, 0x00, 0, 0, 0, 0, 0},
                             {0x31, 0x00, 0x00, 0, 0, 0, 0, 0},
                             {0x32, 0x00, 0x00, 0, 0, 0, 0, 0},
                             {0x35, 0x00, 0x00, 0, 0, 0, 0, 0}};
    for (const Bytes &frame : unasked) {
        SCOPED_TRACE(hex(frame));
        IsoChannel sender(0x7E8, 0x7E0, &wheel);
        TestBus alone{{&sender}};
        ASSERT_TRUE(sender.send_packet(counting(6 + 7 * 5)));
        alone.pump();
        sender.inject(0x7E8, {0x30, 0x03, 0x0A, 0, 0, 0, 0, 0});
        alone.run_for(wheel, 5);
        sender.inject(0x7E8, frame);
        alone.run_for(wheel, 100);
        const uint32_t start = sender.sent[1].time;
        std::vector<uint32_t> times;
        for (size_t i = 1; i < sender.sent.size(); ++i)
            times.push_back(sender.sent[i].time - start);
        EXPECT_EQ(times, (std::vector<uint32_t>{0, 10, 20}));
        EXPECT_TRUE(sender.is_busy());
        EXPECT_TRUE(sender.errors.empty());

        // Nor does a single frame await one.
        sender.reset();
        ASSERT_TRUE(sender.send_packet(counting(7)));
        sender.inject(0x7E8, frame);
        sender.echo_unheard();
        EXPECT_EQ(sender.transmitted, 1);
        EXPECT_TRUE(sender.errors.empty());
    }
}

// A sender that paces itself counts no blocks: a flow control frame that
// comes anyway does not hold it after its block size.
TEST_F(IsoTp, ASelfPacedSenderIsNotHeldByBlocks)
{
    tester.set("flow_control", 0);
    const Bytes packet = counting(6 + 7 * 4);
    ASSERT_TRUE(tester.send_packet(packet));
    pump();
    inject(tester, {0x30, 0x01, 0x00, 0, 0, 0, 0, 0});
    run_for(100);
    ASSERT_EQ(ecu.received.size(), 1u);
    EXPECT_EQ(ecu.received[0], packet);
    EXPECT_EQ(tester.transmitted, 1);
}

TEST_F(IsoTp, ListenOnlySendsNothing)
{
    ecu.set("listen_only", 1);
    ASSERT_TRUE(ecu.send_packet(counting(3)));
    EXPECT_TRUE(ecu.sent.empty());
    // It follows a transfer without answering with flow control.
    ASSERT_TRUE(tester.send_packet(counting(20)));
    pump();
    EXPECT_TRUE(ecu.sent.empty());
    EXPECT_TRUE(ecu.is_busy());
    // N_Cr bounds the wait from the first frame on: no flow control frame
    // starts it.
    run_for(999);
    EXPECT_TRUE(ecu.is_busy());
    run_for(1);
    EXPECT_FALSE(ecu.is_busy());
    EXPECT_TRUE(ecu.sent.empty());
}

TEST_F(IsoTp, ResetWithoutTimerServiceResetsTheProtocol)
{
    IsoChannel plain(0x7E0, 0x7E8, nullptr);
    const Bytes first_frame{0x10, 0x20, 1, 2, 3, 4, 5, 6};
    plain.on_frame_received(first_frame.data(), 8, 0x7E0);
    ASSERT_TRUE(plain.is_busy());
    plain.reset();
    EXPECT_FALSE(plain.is_busy());
    EXPECT_EQ(plain.packet_length(), 0);
}

// Each consecutive frame starts N_Cr anew: frames 999 ms apart bring a
// packet whole over many times N_Cr (BS 0: no flow control after the first).
TEST_F(IsoTp, EachConsecutiveFrameRestartsNCr)
{
    tester.set("BS", 0);
    const Bytes packet = counting(100);
    inject(tester, {0x10, 100, 1, 2, 3, 4, 5, 6});
    for (int at = 6, sn = 1; at < 100; at += 7, ++sn) {
        run_for(999);
        Bytes frame{uint8_t(0x20 | (sn & 15))};
        for (int i = at; i < at + 7; ++i)
            frame.push_back(i < 100 ? packet[size_t(i)] : 0);
        inject(tester, frame);
    }
    ASSERT_EQ(tester.received.size(), 1u);
    EXPECT_EQ(tester.received[0], packet);
    EXPECT_TRUE(tester.errors.empty());
}

// A channel that only marks its due timers, as one whose timer service runs
// on another thread does.
class MarkingChannel : public IsoChannel
{
public:
    using IsoChannel::IsoChannel;
    void timer_due() override { ++due_calls; }
    int due_calls = 0;
};

// Arming an armed timer keeps its first expiry; a due timer counts as armed
// until its handler runs; stopping it drops the expiry.
TEST_F(IsoTp, TimersKeepTheirFirstExpiryAndStopDropsDueOnes)
{
    MarkingChannel channel(0x7E8, 0x7E0, &wheel);
    channel.start_timer_c(10);
    run_for(5);
    channel.start_timer_c(10);
    run_for(4);
    EXPECT_EQ(channel.due_calls, 0);
    run_for(1);
    EXPECT_EQ(channel.due_calls, 1);
    channel.start_timer_c(5); // due, not run: no second expiry
    run_for(10);
    EXPECT_EQ(channel.due_calls, 1);

    // Timer B of a waiting sender: its handler ends the transmission.
    ASSERT_TRUE(channel.send_packet(counting(20)));
    channel.echo_unheard();
    run_for(1000);
    EXPECT_EQ(channel.due_calls, 2);
    EXPECT_TRUE(channel.is_busy());
    channel.stop_timer_b();
    channel.run_due_timers();
    EXPECT_TRUE(channel.is_busy());
    channel.start_timer_b(1);
    run_for(1);
    channel.run_due_timers();
    EXPECT_FALSE(channel.is_busy());
}

} // namespace
