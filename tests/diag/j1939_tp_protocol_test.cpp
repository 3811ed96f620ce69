// SAE J1939 transport between two nodes (SA 0x25 and 0x30): identifiers,
// broadcasts paced on the wheel, RTS/CTS with blocks of CTS and the end of
// message acknowledge, and the frames that a node must not take.
#include "diag/transport/j1939_tp_protocol.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

constexpr uint32_t cm_to_0x30 = 0x98EC3025; // TP.CM from 0x25 to 0x30
constexpr uint32_t dt_to_0x30 = 0x98EB3025;

class J1939 : public ::testing::Test
{
protected:
    J1939()
    {
        for (TestChannel *channel : {&sender, &receiver})
            channel->set("PGN", 0xFECA);
    }
    void run_for(uint32_t ms) { bus.run_for(wheel, ms); }
    J1939TpProtocol &protocol(TestChannel &channel) { return *static_cast<J1939TpProtocol *>(channel.protocol()); }

    TimerWheel wheel{1024, 0, 1, 0};
    // canTpOpen (rxid = DA, txid = SA)
    TestChannel sender{"J1939", 0x30, 0x25, &wheel};
    TestChannel receiver{"J1939", 0x25, 0x30, &wheel};
    TestBus bus{{&sender, &receiver}};
};

TEST_F(J1939, IdentifiersFollowAddressesAndPriority)
{
    EXPECT_EQ(protocol(sender).tp_cm_id(), cm_to_0x30);
    EXPECT_EQ(protocol(sender).tp_dt_id(), dt_to_0x30);
    EXPECT_EQ(sender.get("SA"), 0x25);
    EXPECT_EQ(sender.get("DA"), 0x30);
    EXPECT_EQ(sender.get("PRI"), 6);
    // "txid" and "rxid" set the addresses, and the frames carry them.
    sender.set("txid", 0x26);
    sender.set("rxid", 0x31);
    sender.set("PRI", 3);
    EXPECT_EQ(protocol(sender).tp_cm_id(), 0x8CEC3126u);
    ASSERT_TRUE(sender.send_packet(counting(9)));
    EXPECT_EQ(sender.take_sent(), "8CEC3126:10090002FFCAFE00\n");
    TestChannel fresh("J1939", 0, 0, nullptr);
    fresh.set("DA", 255);
    EXPECT_EQ(fresh.get("PGN"), 0);
    EXPECT_EQ(protocol(fresh).tp_cm_id(), 0x98ECFF00u);
}

// A PGN of the second data page (0x1FECA) fills the third PGN byte of every
// TP.CM: the RTS, the receiver's CTS and acknowledge, and its refusal of an
// RTS it cannot take; the receiver takes the PGN from the RTS.
TEST_F(J1939, EveryConnectionFrameCarriesThePgnsThirdByte)
{
    sender.set("PGN", 0x1FECA);
    receiver.set("PGN", 0);
    ASSERT_TRUE(sender.send_packet(counting(9)));
    bus.pump();
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.get("PGN"), 0x1FECA);
    EXPECT_EQ(hex(sender.sent[0].data), "10090002FFCAFE01");
    EXPECT_EQ(receiver.take_sent(), "98EC2530:110201FFFFCAFE01\n98EC2530:13090002FFCAFE01\n");
    receiver.inject(cm_to_0x30, {0x10, 0xFA, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x01});
    EXPECT_EQ(receiver.take_sent(), "98EC2530:FF09FFFFFFCAFE01\n");
}

// The identifier filter: TP.CM always, TP.DT only during a transfer, only
// extended identifiers; a PDU2 PGN keeps its low byte.
TEST_F(J1939, TakesTransportFramesOnly)
{
    EXPECT_TRUE(receiver.is_rx_id(cm_to_0x30));
    EXPECT_TRUE(receiver.is_rx_id(0x9CEC1122));
    EXPECT_FALSE(receiver.is_rx_id(dt_to_0x30));
    EXPECT_FALSE(receiver.is_rx_id(cm_to_0x30 & 0x7FFFFFFF));
    EXPECT_FALSE(receiver.is_rx_id(0x98FECA25));
    EXPECT_EQ(J1939TpProtocol::pgn_of(0x18FECA25), 0xFECAu);
    EXPECT_EQ(J1939TpProtocol::pgn_of(0x18EC3025), 0xEC00u);
    EXPECT_EQ(J1939TpProtocol::pgn_of(0x18EF3025), 0xEF00u); // the last PDU1 format
    EXPECT_EQ(J1939TpProtocol::pgn_of(0x18F00425), 0xF004u); // the first PDU2 format
    EXPECT_EQ(J1939TpProtocol::pgn_of(0x19FECB25), 0x1FECBu); // the data page, an odd group extension
    // During a transfer its TP.DT frames too, and still no other PGN.
    receiver.inject(cm_to_0x30, {0x10, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_TRUE(receiver.is_rx_id(dt_to_0x30));
    EXPECT_FALSE(receiver.is_rx_id(0x98FECA25));
}

// A 9-byte broadcast: the BAM, then two TP.DT 50 ms apart; the echo of the
// second completes it.
TEST_F(J1939, BroadcastSpacesItsDataFrames)
{
    sender.set("DA", 255);
    ASSERT_TRUE(sender.send_packet(counting(9)));
    bus.pump();
    run_for(99);
    EXPECT_EQ(sender.transmitted, 0);
    run_for(1);
    ASSERT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(sender.sent[0].id, 0x98ECFF25u);
    EXPECT_EQ(hex(sender.sent[0].data), "20090002FFCAFE00");
    EXPECT_EQ(sender.sent[1].id, 0x98EBFF25u);
    EXPECT_EQ(hex(sender.sent[1].data), "0101020304050607");
    EXPECT_EQ(hex(sender.sent[2].data), "020809FFFFFFFFFF");
    EXPECT_EQ(sender.sent[1].time, 50u);
    EXPECT_EQ(sender.sent[2].time, 100u);
    EXPECT_EQ(sender.transmitted, 1);
    EXPECT_FALSE(sender.is_busy());
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0], counting(9));
    EXPECT_TRUE(receiver.sent.empty());
}

// Each broadcast starts afresh: a second one on the channel carries its
// own bytes, and one given while another is under way waits its whole
// 50 ms before its first data frame. Without a timer service the echoes
// pace the data frames.
TEST_F(J1939, EachBroadcastStartsAfresh)
{
    sender.set("DA", 255);
    ASSERT_TRUE(sender.send_packet(counting(9)));
    run_for(200);
    ASSERT_TRUE(sender.send_packet(counting(20)));
    run_for(30);
    ASSERT_TRUE(sender.send_packet(counting(20)));
    bus.pump();
    sender.take_sent();
    run_for(49);
    EXPECT_EQ(sender.take_sent(), "") << "50 ms from the second BAM";
    run_for(200);
    ASSERT_EQ(receiver.received.size(), 2u) << "the first broadcast of 20 bytes was replaced";
    EXPECT_EQ(receiver.received[1], counting(20));
    EXPECT_EQ(receiver.errors, std::vector<std::string>{"BAM reception of 20 bytes abandoned after 0 bytes: replaced "
                                                        "by a new BAM."});
    EXPECT_EQ(sender.transmitted, 2);

    TestChannel plain{"J1939", 255, 0x25, nullptr};
    ASSERT_TRUE(plain.send_packet(counting(9)));
    for (size_t echoed = 0; echoed < plain.sent.size(); ++echoed)
        plain.on_tx_confirmed(plain.sent[echoed].id);
    EXPECT_EQ(plain.take_sent(), "98ECFF25:20090002FF000000\n98EBFF25:0101020304050607\n98EBFF25:020809FFFFFFFFFF\n");
    EXPECT_EQ(plain.transmitted, 1);
}

// RTS/CTS: the receiver grants three packets per CTS, never more than
// remain, the sender sends all it is granted, and the end of message
// acknowledge completes the packet.
TEST_F(J1939, RequestToSendCarriesPacketsInBlocks)
{
    const struct
    {
        int length;
        const char *first_cts;
        const char *last_cts;
        const char *end;
    } cases[] = {
        {1, "110101FFFFCAFE00", "110101FFFFCAFE00", "13010001FFCAFE00"},
        {8, "110201FFFFCAFE00", "110201FFFFCAFE00", "13080002FFCAFE00"},
        {9, "110201FFFFCAFE00", "110201FFFFCAFE00", "13090002FFCAFE00"},
        {28, "110301FFFFCAFE00", "110104FFFFCAFE00", "131C0004FFCAFE00"}, // one packet of 7 bytes left
        {1785, "110301FFFFCAFE00", "1103FDFFFFCAFE00", "13F906FFFFCAFE00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        sender.sent.clear();
        receiver.sent.clear();
        receiver.received.clear();
        sender.transmitted = 0;
        const Bytes packet = counting(c.length);
        ASSERT_TRUE(sender.send_packet(packet));
        bus.pump();
        const int packets = (c.length + 6) / 7;
        const int blocks = (packets + 2) / 3;
        ASSERT_EQ(receiver.received.size(), 1u);
        EXPECT_EQ(receiver.received[0], packet);
        EXPECT_EQ(sender.transmitted, 1);
        EXPECT_EQ(sender.sent.size(), size_t(1 + packets));
        ASSERT_EQ(receiver.sent.size(), size_t(blocks + 1));
        EXPECT_EQ(receiver.sent[0].id, 0x98EC2530u);
        EXPECT_EQ(hex(receiver.sent[0].data), c.first_cts);
        EXPECT_EQ(hex(receiver.sent[size_t(blocks - 1)].data), c.last_cts);
        EXPECT_EQ(hex(receiver.sent.back().data), c.end);
        EXPECT_FALSE(sender.is_busy() || receiver.is_busy());
        EXPECT_TRUE(sender.errors.empty() && receiver.errors.empty());
    }
    // 1785 bytes are the most a transfer carries (255 packets): 1786 are
    // refused before anything goes out, and the buffer keeps what it had.
    sender.sent.clear();
    const Bytes too_long = counting(1786);
    EXPECT_FALSE(sender.transmit(too_long.data(), int(too_long.size())));
    EXPECT_EQ(sender.errors,
              std::vector<std::string>{"Packet of 1786 bytes refused: the protocol carries at most 1785."});
    EXPECT_EQ(sender.packet_length(), 1785);
    EXPECT_TRUE(sender.sent.empty());
}

// Frames the receiver must not take: a TP.DT out of sequence or from another
// node, a TP.CM for another node, announcements beyond 1785 bytes.
TEST_F(J1939, ForeignWrongAndOversizedFramesAreNotTaken)
{
    const Bytes rts{0x10, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00};
    receiver.inject(0x98EC3125, rts); // to 0x31
    EXPECT_FALSE(receiver.is_busy());
    EXPECT_TRUE(receiver.sent.empty());

    receiver.inject(cm_to_0x30, rts);
    EXPECT_EQ(receiver.take_sent(), "98EC2530:110201FFFFCAFE00\n");
    receiver.inject(dt_to_0x30, {0x02, 8, 9, 0, 0, 0, 0, 0}); // wrong SN
    receiver.inject(0x98EB3026, {0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}); // another source
    receiver.inject(0x98EB3125, {0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}); // another destination
    receiver.inject(dt_to_0x30, {0x01, 1, 2, 3, 4, 5, 6, 7});
    receiver.inject(dt_to_0x30, {0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0], counting(9));
    EXPECT_EQ(receiver.take_sent(), "98EC2530:13090002FFCAFE00\n");

    // 1786 bytes: the RTS is refused with an abort, the BAM ignored; a TP.DT
    // never lands beyond the buffer.
    receiver.inject(cm_to_0x30, {0x10, 0xFA, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_EQ(receiver.take_sent(), "98EC2530:FF09FFFFFFCAFE00\n");
    EXPECT_FALSE(receiver.is_busy());
    receiver.inject(0x98ECFF25, {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_FALSE(receiver.is_busy());
    receiver.inject(0x98EBFF25, {0x01, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(receiver.received.size(), 1u);
    EXPECT_TRUE(receiver.sent.empty());

    // An RTS of no bytes, or whose packet count does not fit its size, is
    // refused too; a BAM to one node is no broadcast.
    receiver.inject(cm_to_0x30, {0x10, 0x00, 0x00, 0x00, 0xFF, 0xCA, 0xFE, 0x00});
    receiver.inject(cm_to_0x30, {0x10, 0x09, 0x00, 0x03, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_EQ(receiver.take_sent(), "98EC2530:FF09FFFFFFCAFE00\n98EC2530:FF09FFFFFFCAFE00\n");
    EXPECT_FALSE(receiver.is_busy());
    receiver.inject(cm_to_0x30, {0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_FALSE(receiver.is_busy());
}

// A TP.DT carries bytes 1 to 7 of its frame, whatever the frame's length:
// the bytes of a longer (CAN FD) frame beyond its eighth neither join the
// packet nor move the packets after it.
TEST_F(J1939, ADataFrameCarriesSevenBytesWhateverItsLength)
{
    receiver.inject(cm_to_0x30, {0x10, 20, 0x00, 0x03, 0xFF, 0xCA, 0xFE, 0x00});
    Bytes first{0x01, 1, 2, 3, 4, 5, 6, 7};
    first.resize(64, 0xEE);
    Bytes last{0x03, 15, 16, 17, 18, 19, 20, 0xFF};
    last.resize(12, 0xEE);
    receiver.inject(dt_to_0x30, first);
    receiver.inject(dt_to_0x30, {0x02, 8, 9, 10, 11, 12, 13, 14});
    receiver.inject(dt_to_0x30, last);
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0], counting(20));
}

// An abort from the receiver ends the transmission with one report (one
// from another node does not); a CTS for 0 packets holds the sender.
TEST_F(J1939, AbortEndsAndEmptyCtsHoldsTheSender)
{
    ASSERT_TRUE(sender.send_packet(counting(30)));
    sender.take_sent();
    sender.inject(0x98EC2530, {0x11, 0x00, 0x01, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_TRUE(sender.sent.empty());
    sender.inject(0x98EC2530, {0x11, 0x02, 0x03, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(hex(sender.sent[0].data), "030F101112131415");
    sender.on_tx_confirmed(dt_to_0x30);
    EXPECT_EQ(sender.sent.size(), 2u);
    sender.on_tx_confirmed(dt_to_0x30);
    EXPECT_EQ(sender.sent.size(), 2u);
    sender.inject(0x98EC2540, {0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}); // node 0x40's abort
    EXPECT_TRUE(sender.is_busy());
    EXPECT_TRUE(sender.errors.empty());
    sender.inject(0x98EC2530, {0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_FALSE(sender.is_busy());
    EXPECT_EQ(sender.transmitted, 0);
    EXPECT_EQ(sender.failed, 1);
    EXPECT_EQ(sender.errors, std::vector<std::string>{"Transmission of 30 bytes abandoned after 28 bytes: connection "
                                                      "aborted by the receiver (reason 1)."});
    // So for a receiver of an odd address (0x25), every bit of it compared.
    ASSERT_TRUE(receiver.send_packet(counting(9)));
    receiver.inject(cm_to_0x30, {0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_FALSE(receiver.is_busy());
    EXPECT_EQ(receiver.failed, 1);
}

// A CTS for more packets than remain: only those that remain go out.
TEST_F(J1939, ACtsForMorePacketsThanRemainSendsWhatRemains)
{
    ASSERT_TRUE(sender.send_packet(counting(9)));
    sender.take_sent();
    sender.inject(0x98EC2530, {0x11, 0x05, 0x01, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    for (int echo = 0; echo < 3; ++echo)
        sender.on_tx_confirmed(dt_to_0x30);
    EXPECT_EQ(sender.sent.size(), 2u);
    // Then it waits T3 for the acknowledge.
    wheel.advance(wheel.current_time() + 1250);
    EXPECT_FALSE(sender.is_busy());
}

// Only the echo of a data frame of the transfer under way sends the next
// one: the echo of the previous packet's last data frame, which may come
// after the receiver's acknowledge and so after the next RTS, sends nothing
// before that transfer's CTS, and the echo of an RTS that comes after its
// CTS sends nothing beside the echo of the first packet.
TEST_F(J1939, OnlyTheEchoOfADataFrameOfTheTransferSendsTheNext)
{
    ASSERT_TRUE(sender.send_packet(counting(9)));
    sender.inject(0x98EC2530, {0x11, 0x02, 0x01, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    sender.on_tx_confirmed(dt_to_0x30);
    sender.inject(0x98EC2530, {0x13, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
    ASSERT_EQ(sender.transmitted, 1);
    ASSERT_TRUE(sender.send_packet(counting(20)));
    sender.take_sent();
    sender.on_tx_confirmed(dt_to_0x30);
    EXPECT_EQ(sender.take_sent(), "");
    sender.inject(0x98EC2530, {0x11, 0x02, 0x01, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_EQ(sender.take_sent(), "98EB3025:0101020304050607\n");
    sender.on_tx_confirmed(cm_to_0x30);
    EXPECT_EQ(sender.take_sent(), "");
    sender.on_tx_confirmed(dt_to_0x30);
    EXPECT_EQ(sender.take_sent(), "98EB3025:0208090A0B0C0D0E\n");
}

// While it sends, a node takes a CTS or an end of message acknowledge from
// its receiver only, and a CTS only for a packet of the transfer; a BAM of
// another node does not end the transmission.
TEST_F(J1939, TheSenderTakesOnlyItsReceiversAnswers)
{
    ASSERT_TRUE(sender.send_packet(counting(9)));
    sender.take_sent();
    const Bytes cts_of_packet_2{0x11, 0x01, 0x02, 0xFF, 0xFF, 0xCA, 0xFE, 0x00};
    const Bytes end_of_message{0x13, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00};
    sender.inject(0x98ECFF40, {0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}); // a BAM of node 0x40
    sender.inject(0x98EC2540, cts_of_packet_2);                                // node 0x40 is no receiver
    sender.inject(0x98EC2540, end_of_message);
    sender.inject(0x98EC2530, {0x11, 0x01, 0x00, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}); // packets 0 and 3 of 1 to 2
    sender.inject(0x98EC2530, {0x11, 0x01, 0x03, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(sender.is_busy());
    sender.inject(0x98EC2530, cts_of_packet_2);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(hex(sender.sent[0].data), "020809FFFFFFFFFF");
    sender.inject(0x98EC2530, end_of_message);
    EXPECT_EQ(sender.transmitted, 1);
    EXPECT_FALSE(sender.is_busy());
}

// After each block the sender waits T3 for the next CTS.
TEST_F(J1939, AfterABlockTheSenderWaitsT3ForTheNextCts)
{
    ASSERT_TRUE(sender.send_packet(counting(30)));
    sender.echo_unheard();
    wheel.advance(wheel.current_time() + 1000);
    sender.inject(0x98EC2530, {0x11, 0x01, 0x01, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    sender.echo_unheard();
    sender.take_sent();
    sender.inject(0x98EC2530, {0x11, 0x01, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}); // packet 6 of 5: no CTS
    wheel.advance(wheel.current_time() + 1249);
    EXPECT_TRUE(sender.is_busy());
    wheel.advance(wheel.current_time() + 1);
    EXPECT_FALSE(sender.is_busy());
    EXPECT_EQ(sender.errors, std::vector<std::string>{"Transmission of 30 bytes abandoned after 7 bytes: no CTS or end "
                                                      "of message acknowledge within T3 (1250 ms)."});
}

// A receiver whose sender gives up: a Conn_Abort from the sender ends the
// reception, and so does a new RTS from it, which then arrives whole. Each
// abandoned reception is reported once; nothing is sent back for either.
// Another node's abort or RTS leaves the reception running.
TEST_F(J1939, SenderAbortOrNewRtsEndsTheReception)
{
    const Bytes rts_1785{0x10, 0xF9, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00};
    receiver.inject(cm_to_0x30, rts_1785);
    receiver.inject(dt_to_0x30, {0x01, 1, 2, 3, 4, 5, 6, 7});
    receiver.take_sent();
    receiver.inject(0x98EC3026, {0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}); // another node's abort
    receiver.inject(0x98EC3026, rts_1785);                                         // and RTS
    EXPECT_TRUE(receiver.is_busy());
    EXPECT_TRUE(receiver.errors.empty());
    EXPECT_EQ(receiver.take_sent(), "");
    receiver.inject(cm_to_0x30, {0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_FALSE(receiver.is_busy());
    EXPECT_EQ(receiver.errors, std::vector<std::string>{"Reception of 1785 bytes abandoned after 7 bytes: connection "
                                                        "aborted by the sender (reason 2)."});
    EXPECT_EQ(receiver.take_sent(), "");

    receiver.errors.clear();
    receiver.inject(cm_to_0x30, rts_1785);
    receiver.take_sent();
    run_for(100);
    const Bytes packet = counting(40);
    ASSERT_TRUE(sender.send_packet(packet));
    run_for(5000);
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0], packet);
    EXPECT_EQ(sender.transmitted, 1);
    EXPECT_EQ(receiver.errors, std::vector<std::string>{"Reception of 1785 bytes abandoned after 0 bytes: replaced by "
                                                        "a new RTS from the sender."});
    EXPECT_TRUE(sender.errors.empty());
    EXPECT_FALSE(sender.is_busy() || receiver.is_busy());
    // A Conn_Abort of the sender after the packet arrived ends nothing.
    receiver.inject(cm_to_0x30, {0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_EQ(receiver.errors.size(), 1u);
}

// A node that receives takes no sender's answers: a CTS or an end of
// message acknowledge from its sender changes nothing. An RTS or a
// Conn_Abort of the node whose broadcast it receives does not end that
// broadcast.
TEST_F(J1939, AReceivingNodeTakesNoAnswersOfASender)
{
    const struct
    {
        Bytes frame;
        bool broadcast; // under way
    } stray[] = {{{0x11, 0x01, 0x01, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}, false},
                 {{0x13, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}, false},
                 {{0x10, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}, true},
                 {{0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}, true}};
    for (const auto &[frame, broadcast] : stray) {
        SCOPED_TRACE(hex(frame));
        receiver.reset();
        receiver.received.clear();
        if (broadcast)
            receiver.inject(0x98ECFF25, {0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
        else
            receiver.inject(cm_to_0x30, {0x10, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
        const uint32_t data_id = broadcast ? 0x98EBFF25 : dt_to_0x30;
        receiver.inject(data_id, {0x01, 1, 2, 3, 4, 5, 6, 7});
        receiver.take_sent();
        receiver.inject(cm_to_0x30, frame);
        EXPECT_EQ(receiver.take_sent(), "");
        receiver.inject(data_id, {0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        ASSERT_EQ(receiver.received.size(), 1u);
        EXPECT_EQ(receiver.received[0], counting(9));
        EXPECT_TRUE(receiver.errors.empty());
    }
}

// A node that sends takes no TP.DT into its packet, not even one of the
// node it last received from.
TEST_F(J1939, ANodeThatSendsTakesNoDataFrames)
{
    ASSERT_TRUE(receiver.send_packet(counting(9)));
    bus.pump();
    ASSERT_EQ(sender.received.size(), 1u);
    ASSERT_TRUE(sender.send_packet(counting(9)));
    sender.take_sent();
    sender.inject(0x98EB2530, {0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    sender.inject(0x98EC2530, {0x11, 0x02, 0x01, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(hex(sender.sent[0].data), "0101020304050607");
}

// A broadcast given while an RTS waits for its CTS replaces it; the T3 of
// the RTS does not end the broadcast.
TEST_F(J1939, ABroadcastAfterAnRtsIsNotEndedByItsT3)
{
    ASSERT_TRUE(sender.send_packet(counting(9)));
    sender.echo_unheard();
    run_for(100);
    sender.set("DA", 255);
    ASSERT_TRUE(sender.send_packet(counting(200)));
    run_for(1500);
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0], counting(200));
    EXPECT_TRUE(sender.errors.empty());
}

// A CTS for 0 packets holds the sender for T4 (not T3); a CTS within it
// lets it go on.
TEST_F(J1939, HeldSenderWaitsT4)
{
    for (bool cts_in_time : {true, false}) {
        SCOPED_TRACE(cts_in_time);
        sender.reset();
        sender.errors.clear();
        ASSERT_TRUE(sender.send_packet(counting(30)));
        sender.echo_unheard();
        sender.take_sent();
        sender.inject(0x98EC2530, {0x11, 0x00, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}); // no next packet in a hold
        run_for(1049);
        EXPECT_TRUE(sender.is_busy());
        if (cts_in_time) {
            sender.inject(0x98EC2530, {0x11, 0x05, 0x01, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
            wheel.advance(wheel.current_time() + 5); // the echo comes late: T4 is over
            sender.echo_unheard();
            sender.take_sent();
            run_for(1249);
            EXPECT_TRUE(sender.is_busy()); // T3 for the acknowledge
            EXPECT_TRUE(sender.errors.empty());
            continue;
        }
        run_for(1);
        EXPECT_FALSE(sender.is_busy());
        EXPECT_EQ(sender.take_sent(), "98EC3025:FF03FFFFFFCAFE00\n");
        EXPECT_EQ(sender.errors, std::vector<std::string>{"Transmission of 30 bytes abandoned after 0 bytes: no CTS "
                                                          "after a holding CTS within T4 (1050 ms)."});
    }
}

// The receiver waits T2 for the first data frame after each of its CTS, the
// RTS's and the one after a block, and T1 only between data frames.
TEST_F(J1939, AfterItsCtsTheReceiverWaitsT2)
{
    for (const int packets : {0, 3}) { // before the CTS: the block of three ends
        SCOPED_TRACE(packets);
        receiver.reset();
        receiver.errors.clear();
        receiver.inject(cm_to_0x30, {0x10, 30, 0x00, 0x05, 0xFF, 0xCA, 0xFE, 0x00});
        for (int sn = 1; sn <= packets; ++sn)
            receiver.inject(dt_to_0x30, {uint8_t(sn), 1, 2, 3, 4, 5, 6, 7});
        receiver.echo_unheard(); // its CTS, confirmed
        receiver.take_sent();
        run_for(1249);
        EXPECT_TRUE(receiver.is_busy());
        run_for(1);
        EXPECT_FALSE(receiver.is_busy());
        EXPECT_EQ(receiver.errors,
                  std::vector<std::string>{"Reception of 30 bytes abandoned after " + std::to_string(packets * 7) +
                                           " bytes: no TP.DT after the CTS within T2 (1250 ms)."});
    }
}

} // namespace
