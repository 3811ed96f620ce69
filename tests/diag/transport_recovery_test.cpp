// Transfers whose peer falls silent half-way, on every protocol whose peer
// answers: once the protocol's wait has run out the channel is idle again,
// says so in one report (and aborts the connection where the protocol has
// an abort), and the next packet arrives whole. And a flood of one protocol
// error is one line per second with its count.
#include "transport_test_support.h"

#include <algorithm>
#include <functional>

namespace {

using namespace transport_test;

// VW TP, with the test as the ECU (the protocol has no answering side): the
// channel (rx id 0x300) asks for a channel and sends a one-byte request,
// which the ECU acknowledges; the channel is then open.
void open_vwtp16(TestChannel &channel)
{
    ASSERT_TRUE(channel.send_packet({0x3E}));
    channel.inject(0x2E1, {0xF0, 0xD0, 0x01}); // data on 0x301 both ways
    channel.inject(0x301, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
    channel.inject(0x301, {0xB1});
}

void open_vwtp20(TestChannel &channel)
{
    ASSERT_TRUE(channel.send_packet({0x3E}));
    channel.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07}); // the ECU answers on 0x740
    for (int i = 0; i < 3; ++i) // two channel tests, then the request goes
        channel.inject(0x300, {0xA1, 0x0F, 0x00, 0x8A, 0x00});
    channel.inject(0x300, {0xB1});
}

// The ECU's packet on the channel's data receive id, 7 bytes a frame, the
// last one marked.
void vwtp_ecu_sends(TestChannel &channel, uint32_t data_rx, const Bytes &packet)
{
    for (size_t at = 0, sn = 0; at < packet.size(); at += 7, ++sn) {
        const size_t count = std::min<size_t>(7, packet.size() - at);
        Bytes frame{uint8_t((at + count == packet.size() ? 0x10 : 0x20) | (sn & 15))};
        frame.insert(frame.end(), packet.begin() + long(at), packet.begin() + long(at + count));
        channel.inject(data_rx, frame);
    }
}

TEST(TransportRecovery, AbandonedTransfersFreeTheChannel)
{
    constexpr uint32_t j1939_cm_to_0x30 = 0x98EC3025;
    const struct
    {
        const char *what;
        const char *protocol;
        uint32_t rx_id, tx_id; // of the channel; its peer has them swapped
        // Starts a transfer that the peer leaves: frames the channel is fed,
        // or a packet it sends that never reaches the peer.
        std::function<void(TestChannel &)> start;
        uint32_t wait_ms;
        std::string sent_on_expiry;
        std::string report;
        bool channel_sends_next;
        // Where the test plays the peer: how the next packet reaches the
        // channel.
        std::function<void(TestChannel &, const Bytes &)> peer_sends_next;
    } cases[] = {
        {"ISO-TP first frame of 4095 bytes, then silence (N_Cr)", "ISO", 0x7E0, 0x7E8,
         [](TestChannel &c) { c.inject(0x7E0, {0x1F, 0xFF, 1, 2, 3, 4, 5, 6}); }, 1000, "",
         "Reception of 4095 bytes abandoned after 6 bytes: no Consecutive Frame (CF) within N_Cr (1000 ms).", false, {}},
        {"ISO-TP consecutive frame, then silence (N_Cr from the last frame)", "ISO", 0x7E0, 0x7E8,
         [](TestChannel &c) {
             c.inject(0x7E0, {0x10, 0x20, 1, 2, 3, 4, 5, 6});
             c.inject(0x7E0, {0x21, 7, 8, 9, 10, 11, 12, 13});
         },
         1000, "",
         "Reception of 32 bytes abandoned after 13 bytes: no Consecutive Frame (CF) within N_Cr (1000 ms).", false, {}},
        {"ISO-TP first frame sent, no flow control (N_Bs)", "ISO", 0x7E8, 0x7E0,
         [](TestChannel &c) { c.send_packet(counting(20)); }, 1000, "",
         "Transmission of 20 bytes abandoned after 6 bytes: no Flow Control (FC) within N_Bs (1000 ms).", true, {}},
        {"J1939 RTS for 1785 bytes, no data (T2)", "J1939", 0x25, 0x30,
         [=](TestChannel &c) { c.inject(j1939_cm_to_0x30, {0x10, 0xF9, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}); }, 1250,
         "98EC2530:FF03FFFFFFCAFE00\n",
         "Reception of 1785 bytes abandoned after 0 bytes: no TP.DT after the CTS within T2 (1250 ms).", false, {}},
        {"J1939 RTS and one TP.DT, then silence (T1)", "J1939", 0x25, 0x30,
         [=](TestChannel &c) {
             c.inject(j1939_cm_to_0x30, {0x10, 0x1E, 0x00, 0x05, 0xFF, 0xCA, 0xFE, 0x00});
             c.inject(0x98EB3025, {0x01, 1, 2, 3, 4, 5, 6, 7});
         },
         750, "98EC2530:FF03FFFFFFCAFE00\n", "Reception of 30 bytes abandoned after 7 bytes: no TP.DT within T1 (750 ms).",
         false, {}},
        {"J1939 BAM for 1785 bytes, no data (T1)", "J1939", 0x25, 0x30,
         [](TestChannel &c) { c.inject(0x98ECFF25, {0x20, 0xF9, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}); }, 750, "",
         "BAM reception of 1785 bytes abandoned after 0 bytes: no TP.DT within T1 (750 ms).", false, {}},
        {"J1939 RTS sent, no CTS (T3)", "J1939", 0x25, 0x30, [](TestChannel &c) { c.send_packet(counting(30)); }, 1250,
         "98EC2530:FF03FFFFFF000000\n",
         "Transmission of 30 bytes abandoned after 0 bytes: no CTS or end of message acknowledge within T3 (1250 ms).",
         true, {}},
        {"IVLAN first frame of 258 bytes, then silence", "IVLAN", 0x241, 0x240,
         [](TestChannel &c) { c.inject(0x241, {0xEA, 0x00, 0x00, 0x00, 0x00, 0x00}); }, 1500, "",
         "Reception of 258 bytes abandoned after 4 bytes: no frame within the receive timeout (1500 ms).", false, {}},
        {"VW TP 1.6 data frame without the last-frame bit, then silence", "VWTP-1.6", 0x300, 0x740,
         [](TestChannel &c) {
             open_vwtp16(c);
             c.inject(0x301, {0x20, 1, 2, 3, 4, 5, 6, 7});
         },
         500, "", "Reception abandoned after 7 bytes: no data frame within the receive timeout (500 ms).", false,
         [](TestChannel &c, const Bytes &packet) {
             open_vwtp16(c); // the abandoned reception closed the channel
             vwtp_ecu_sends(c, 0x301, packet);
         }},
        {"VW TP 2.0 two data frames without the last-frame bit, then silence", "VWTP-2.0", 0x300, 0x740,
         [](TestChannel &c) {
             open_vwtp20(c);
             c.inject(0x300, {0x20, 1, 2, 3, 4, 5, 6, 7});
             c.inject(0x300, {0x21, 8, 9, 10, 11, 12, 13, 14});
         },
         500, "", "Reception abandoned after 14 bytes: no data frame within the receive timeout (500 ms).", false,
         [](TestChannel &c, const Bytes &packet) {
             open_vwtp20(c);
             vwtp_ecu_sends(c, 0x300, packet);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TimerWheel wheel(1024, 0, 1, 0);
        TestChannel channel(c.protocol, c.rx_id, c.tx_id, &wheel);
        TestChannel peer(c.protocol, c.tx_id, c.rx_id, &wheel);
        TestBus bus({&channel, &peer});
        c.start(channel);
        channel.echo_unheard(); // on the bus, but lost on the way
        channel.take_sent();
        bus.run_for(wheel, c.wait_ms - 1);
        EXPECT_TRUE(channel.is_busy());
        EXPECT_TRUE(channel.errors.empty());
        EXPECT_EQ(channel.take_sent(), "");
        bus.run_for(wheel, 1);
        EXPECT_FALSE(channel.is_busy());
        EXPECT_EQ(channel.errors, std::vector<std::string>{c.report});
        EXPECT_EQ(channel.take_sent(), c.sent_on_expiry);

        // Once only, and the next packet passes whole.
        TestChannel &sender = c.channel_sends_next ? channel : peer;
        TestChannel &receiver = c.channel_sends_next ? peer : channel;
        const Bytes packet = counting(100);
        if (c.peer_sends_next)
            c.peer_sends_next(channel, packet);
        else
            ASSERT_TRUE(sender.send_packet(packet));
        bus.run_for(wheel, 10000);
        ASSERT_EQ(receiver.received.size(), 1u);
        // IVLAN fills the last frame: the packet is its first 100 bytes.
        ASSERT_GE(receiver.received[0].size(), packet.size());
        EXPECT_EQ(Bytes(receiver.received[0].begin(), receiver.received[0].begin() + 100), packet);
        EXPECT_EQ(channel.errors.size(), 1u);
        EXPECT_TRUE(peer.errors.empty());
        EXPECT_FALSE(channel.is_busy() || peer.is_busy());
    }
}

// A frame that the bus never confirms (no node acknowledges it): the
// transfer ends after the protocol's wait for the echo with one report, a
// transmission tells its owner that it failed, and the channel takes the
// next packet, which arrives whole where the peer answers.
TEST(TransportRecovery, UnconfirmedFrameEndsTheTransfer)
{
    const struct
    {
        const char *what;
        const char *protocol;
        uint32_t rx_id, tx_id; // of the channel; its peer has them swapped
        // Brings the channel to the frame that is never confirmed, which is
        // the last it sent.
        std::function<void(TestChannel &)> start;
        uint32_t wait_ms;
        std::string report;
        bool transmission;
        bool peer_answers; // the next packet goes to the peer and arrives
    } cases[] = {
        {"ISO-TP single frame", "ISO", 0x7E8, 0x7E0, [](TestChannel &c) { c.send_packet(counting(5)); }, 1000,
         "Transmission of 5 bytes abandoned after 5 bytes: no transmit confirmation within N_As (1000 ms).", true,
         true},
        {"ISO-TP last consecutive frame", "ISO", 0x7E8, 0x7E0,
         [](TestChannel &c) {
             c.send_packet(counting(13));
             c.echo_unheard();
             c.inject(0x7E8, {0x30, 0, 0, 0, 0, 0, 0, 0});
         },
         1000, "Transmission of 13 bytes abandoned after 13 bytes: no transmit confirmation within N_As (1000 ms).",
         true, true},
        {"ISO-TP flow control of a reception", "ISO", 0x7E8, 0x7E0,
         [](TestChannel &c) {
             c.inject(0x7E8, {0x10, 20, 1, 2, 3, 4, 5, 6});
         },
         1000, "Reception of 20 bytes abandoned after 6 bytes: no transmit confirmation within N_Ar (1000 ms).", false,
         true},
        {"J1939 data packet after the CTS", "J1939", 0x25, 0x30,
         [](TestChannel &c) {
             c.send_packet(counting(130));
             c.echo_unheard();
             c.inject(0x98EC3025, {0x11, 19, 1, 0xFF, 0xFF, 0, 0, 0});
         },
         750, "Transmission of 130 bytes abandoned after 7 bytes: no transmit confirmation within 750 ms.", true, true},
        {"IVLAN frame without flow control", "IVLAN", 0x241, 0x240,
         [](TestChannel &c) {
             c.set("flow_control", 0);
             c.send_packet(counting(20));
         },
         1500,
         "Transmission of 20 bytes abandoned after 6 bytes: no transmit confirmation within the transmit timeout "
         "(1500 ms).",
         true, true},
        {"IVLAN frame with the shortest transmit timeout", "IVLAN", 0x241, 0x240,
         [](TestChannel &c) {
             c.set("flow_control", 0);
             c.set("transmit_timeout", 1);
             c.send_packet(counting(20));
         },
         1,
         "Transmission of 20 bytes abandoned after 6 bytes: no transmit confirmation within the transmit timeout "
         "(1 ms).",
         true, false}, // the test's bus echoes after the wheel's step: too late for the next packet's 1 ms
        {"VW TP 1.6 data frame", "VWTP-1.6", 0x300, 0x740,
         [](TestChannel &c) {
             open_vwtp16(c);
             c.echo_unheard();
             c.send_packet(counting(20));
         },
         1000, "Transmission of 20 bytes abandoned after 7 bytes: no transmit confirmation within 1000 ms.", true,
         false},
        {"VW TP 2.0 data frame", "VWTP-2.0", 0x300, 0x740,
         [](TestChannel &c) {
             open_vwtp20(c);
             c.echo_unheard();
             c.send_packet(counting(20));
         },
         1000, "Transmission of 20 bytes abandoned after 7 bytes: no transmit confirmation within 1000 ms.", true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TimerWheel wheel(1024, 0, 1, 0);
        TestChannel channel(c.protocol, c.rx_id, c.tx_id, &wheel);
        TestChannel peer(c.protocol, c.tx_id, c.rx_id, &wheel);
        TestBus bus({&channel, &peer});
        c.start(channel);
        const int transmitted = channel.transmitted; // the packets that opened a channel
        ASSERT_FALSE(channel.outbox.empty());
        channel.outbox.clear(); // never on the bus
        bus.run_for(wheel, c.wait_ms - 1);
        EXPECT_TRUE(channel.is_busy());
        EXPECT_TRUE(channel.errors.empty());
        bus.run_for(wheel, 1);
        EXPECT_FALSE(channel.is_busy());
        EXPECT_EQ(channel.errors, std::vector<std::string>{c.report});
        EXPECT_EQ(channel.failed, c.transmission ? 1 : 0);
        EXPECT_EQ(channel.get("tx_status"), c.transmission ? -1 : 0);
        EXPECT_EQ(channel.transmitted, transmitted);

        // Nothing more comes of it, and the next packet is taken.
        bus.run_for(wheel, 5000);
        EXPECT_EQ(channel.errors.size(), 1u);
        EXPECT_EQ(channel.failed, c.transmission ? 1 : 0);
        channel.take_sent();
        const Bytes packet = counting(30);
        TestChannel &sender = c.transmission ? channel : peer;
        TestChannel &receiver = c.transmission ? peer : channel;
        ASSERT_TRUE(sender.send_packet(packet));
        EXPECT_TRUE(sender.is_busy());
        EXPECT_FALSE(sender.sent.empty());
        if (!c.peer_answers)
            continue;
        bus.run_for(wheel, 5000);
        ASSERT_EQ(receiver.received.size(), 1u);
        EXPECT_EQ(Bytes(receiver.received[0].begin(), receiver.received[0].begin() + 30), packet);
        EXPECT_EQ(sender.transmitted, 1);
        EXPECT_EQ(sender.get("tx_status"), 0);
        EXPECT_EQ(channel.errors.size(), 1u);
        EXPECT_TRUE(peer.errors.empty());
    }
}

// A reset ends a transmission under way without telling anyone: no failure
// follows, whatever comes after it.
TEST(TransportRecovery, AResetEndsATransmissionSilently)
{
    for (const char *protocol : {"ISO", "IVLAN", "VWTP-1.6", "VWTP-2.0", "J1939"}) {
        SCOPED_TRACE(protocol);
        TestChannel channel(protocol, 0x7E8, 0x7E0, nullptr);
        ASSERT_TRUE(channel.send_packet(counting(20)));
        ASSERT_TRUE(channel.is_busy());
        channel.reset();
        channel.echo_unheard();
        channel.inject(0x7E8, {0x30, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(channel.failed, 0);
        EXPECT_EQ(channel.transmitted, 0);
        EXPECT_EQ(channel.get("tx_status"), TransportChannel::transmit_ok);
    }
}

// A receive timeout of 0 waits for the next frame without end; the
// shortest one, 1 ms, ends the reception after that millisecond.
TEST(TransportRecovery, ReceiveTimeoutZeroWaitsWithoutEnd)
{
    const struct
    {
        const char *protocol;
        uint32_t rx_id, tx_id;
        std::function<void(TestChannel &)> start; // a reception that stops
    } cases[] = {
        {"ISO", 0x7E0, 0x7E8, [](TestChannel &c) { c.inject(0x7E0, {0x1F, 0xFF, 1, 2, 3, 4, 5, 6}); }},
        {"IVLAN", 0x241, 0x240, [](TestChannel &c) { c.inject(0x241, {0xEA, 0x00, 0x00, 0x00, 0x00, 0x00}); }},
        {"VWTP-1.6", 0x300, 0x740,
         [](TestChannel &c) {
             open_vwtp16(c);
             c.inject(0x301, {0x20, 1, 2, 3, 4, 5, 6, 7});
         }},
        {"VWTP-2.0", 0x300, 0x740,
         [](TestChannel &c) {
             open_vwtp20(c);
             c.inject(0x300, {0x20, 1, 2, 3, 4, 5, 6, 7});
         }},
    };
    for (const auto &c : cases) {
        for (const int timeout : {0, 1}) {
            SCOPED_TRACE(std::string(c.protocol) + " " + std::to_string(timeout));
            TimerWheel wheel(1024, 0, 1, 0);
            TestChannel channel(c.protocol, c.rx_id, c.tx_id, &wheel);
            channel.set("receive_timeout", timeout);
            c.start(channel);
            channel.echo_unheard();
            ASSERT_TRUE(channel.is_busy());
            wheel.advance(wheel.current_time() + 1);
            EXPECT_EQ(channel.is_busy(), timeout == 0);
            wheel.advance(10000);
            EXPECT_EQ(channel.is_busy(), timeout == 0);
            EXPECT_EQ(channel.errors.size(), timeout == 0 ? 0u : 1u);
        }
    }
}

// 10,000 first frames in 2 ms: the first unexpected one is reported at
// once, the rest as one line with their count when the second ends, and a
// flood that goes on as one line per second.
TEST(TransportRecovery, FloodOfOneErrorIsOneLinePerSecond)
{
    TimerWheel wheel(1024, 0, 1, 0);
    TestChannel channel("ISO", 0x7E0, 0x7E8, &wheel);
    channel.set("receive_timeout", 0); // the reception would end after N_Cr
    // Every first frame is answered with a flow control frame, which the bus
    // confirms.
    const auto inject = [&channel](const Bytes &frame) {
        channel.inject(0x7E0, frame);
        channel.echo_unheard();
    };
    const Bytes first_frame{0x10, 0x20, 1, 2, 3, 4, 5, 6};
    const std::string text = "First Frame (FF) received and not in idle state.";
    for (int ms = 0; ms < 2; ++ms) {
        for (int i = 0; i < 5000; ++i)
            inject(first_frame);
        wheel.advance(wheel.current_time() + 1);
    }
    EXPECT_EQ(channel.errors, std::vector<std::string>{text});
    wheel.advance(999);
    EXPECT_EQ(channel.errors.size(), 1u);
    wheel.advance(1000);
    EXPECT_EQ(channel.errors, (std::vector<std::string>{text, text + " (9998 more in the last second)"}));
    for (int i = 0; i < 50; ++i)
        inject(first_frame);
    wheel.advance(2000);
    ASSERT_EQ(channel.errors.size(), 3u);
    EXPECT_EQ(channel.errors[2], text + " (50 more in the last second)");
    // A quiet second closes the window: the next one is reported at once.
    wheel.advance(3000);
    inject(first_frame);
    ASSERT_EQ(channel.errors.size(), 4u);
    EXPECT_EQ(channel.errors[3], text);
    // Abandoning the channel reports what was counted and starts afresh.
    inject(first_frame);
    channel.reset();
    ASSERT_EQ(channel.errors.size(), 5u);
    EXPECT_EQ(channel.errors[4], text + " (1 more in the last second)");
    inject(first_frame);
    inject(first_frame);
    ASSERT_EQ(channel.errors.size(), 6u);
    EXPECT_EQ(channel.errors[5], text);
}

// A quiet window leaves no timer armed; the next window opens with its
// first text, and its summary comes a second after that text.
TEST(TransportRecovery, AWindowOpensWithItsFirstText)
{
    TimerWheel wheel(1024, 0, 1, 0);
    TestChannel channel("ISO", 0x7E0, 0x7E8, &wheel);
    channel.report("a");
    channel.report("a");
    wheel.advance(1000);
    wheel.advance(2000);
    uint32_t slot = 0;
    EXPECT_FALSE(wheel.next_slot(slot)) << "armed for " << slot;
    wheel.advance(2500);
    channel.report("b");
    channel.report("b");
    wheel.advance(3499);
    EXPECT_EQ(channel.errors, (std::vector<std::string>{"a", "a (1 more in the last second)", "b"}));
    wheel.advance(3500);
    EXPECT_EQ(channel.errors.back(), "b (1 more in the last second)");
}

// Of two texts in a window, the one that came again stays counted into the
// next window; the other leaves the table and is reported at once again.
TEST(TransportRecovery, OnlyARepeatedTextStaysCounted)
{
    TimerWheel wheel(1024, 0, 1, 0);
    TestChannel channel("ISO", 0x7E0, 0x7E8, &wheel);
    channel.report("once");
    channel.report("again");
    channel.report("again");
    wheel.advance(1000);
    EXPECT_EQ(channel.errors, (std::vector<std::string>{"once", "again", "again (1 more in the last second)"}));
    channel.report("again");
    channel.report("once");
    wheel.advance(2000);
    EXPECT_EQ(channel.errors, (std::vector<std::string>{"once", "again", "again (1 more in the last second)", "once",
                                                        "again (1 more in the last second)"}));
}

// The counting table holds four texts in a window: a fifth is not counted,
// each of its repeats goes through, while the fourth's are counted.
TEST(TransportRecovery, ATextBeyondTheCountingTableIsReportedEachTime)
{
    TimerWheel wheel(1024, 0, 1, 0);
    TestChannel channel("ISO", 0x7E0, 0x7E8, &wheel);
    for (const char *text : {"a", "b", "c", "d", "e", "e", "d"})
        channel.report(text);
    EXPECT_EQ(channel.errors, (std::vector<std::string>{"a", "b", "c", "d", "e", "e"}));
    wheel.advance(1000);
    EXPECT_EQ(channel.errors.back(), "d (1 more in the last second)");
}

// A text longer than the counting table holds (159 characters) is not
// counted: each repeat goes through. One that is counted comes back whole
// in the window's summary.
TEST(TransportRecovery, ALongTextIsReportedEachTime)
{
    for (const size_t length : {159u, 160u, 200u}) {
        SCOPED_TRACE(length);
        TimerWheel wheel(1024, 0, 1, 0);
        TestChannel channel("ISO", 0x7E0, 0x7E8, &wheel);
        const std::string text(length, 'x');
        channel.report(text.c_str());
        channel.report(text.c_str());
        EXPECT_EQ(channel.errors, std::vector<std::string>(length < 160 ? 1 : 2, text));
        // The summary of a counted text carries it whole.
        wheel.advance(1000);
        EXPECT_EQ(channel.errors.back(), length < 160 ? text + " (1 more in the last second)" : text);
    }
}

} // namespace
