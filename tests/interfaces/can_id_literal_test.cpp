// Identifier literals of CAN messages, the lookup by database message name
// that is tried before them, and the bit timing rule.
#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "interfaces/can/can_bit_timing.h"
#include "interfaces/can/vyr_can_if.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CanIdLiteral, ParsesEveryForm)
{
    // A result of -1 does not mean that the record stayed untouched: id and flags are expected for
    // failed rows too.
    struct Case
    {
        const char *text;
        int result;
        uint32_t id;
        uint32_t flags;
    };
    // A closing h decides the base, and flag letters count at the end of the text: "1FFx" is
    // decimal 1 with its x as a flag, while the x in "0x100" has digits behind it and sets
    // nothing. 4294967297 is 2 to the power 32 plus 1, so 1 is left after the wrap.
    const Case cases[] = {
        {"100", 0, 100, 0},
        {"100h", 0, 0x100, 0},
        {"100H", 0, 0x100, 0},
        {"1FFhx", 0, 0x1FF, VyrCanMessage::Extended},
        {"7E0hr", 0, 0x7E0, VyrCanMessage::Remote},
        {"1FFx", 0, 1, VyrCanMessage::Extended}, // decimal: the F ends the number
        {"0x100", 0, 0, 0},                      // no hexadecimal prefix
        {"12s+", 0, 12, VyrCanMessage::OneShot | VyrCanMessage::BitRateSwitch},
        {"5W", 0, 5, VyrCanMessage::WakeUp},
        {"7lX", 0, 7, VyrCanMessage::FdFrame | VyrCanMessage::Extended},
        {"abh", 0, 0xAB, 0},
        {"9afh", 0, 0x9AF, 0}, // the last decimal digit, the first and last small hexadecimal ones
        {"A0Fh", 0, 0xA0F, 0},
        {"1Ax", 0, 1, VyrCanMessage::Extended}, // decimal: A, the first digit past 9, ends the number
        {"4294967297", 0, 1, 0}, // wraps in 32 bits
        {"ERR", 0, 0, VyrCanMessage::ErrorFrame},
        {"error", 0, 0, VyrCanMessage::ErrorFrame},
        {"errorframe", 0, 0, VyrCanMessage::ErrorFrame},
        {"ERROR FRAME", 0, 0, VyrCanMessage::ErrorFrame},
        {"Error F", 0, 0, VyrCanMessage::ErrorFrame},
        {"ER", -1, 0, VyrCanMessage::Remote}, // too short for an error frame, and no digit
        {"errors", -1, 0, VyrCanMessage::Remote | VyrCanMessage::OneShot},
        {"hx", -1, 0, VyrCanMessage::Extended},
        {"", -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        VyrCanMessage message;
        // No row expects these starting values, so the checks show what parse_id really stores.
        // "ER", for example, returns -1 but still replaces the 99 by 0 and the old flags by
        // Remote.
        message.id = 99;
        message.dlc = 5;
        message.flags = 0x80000000u;
        EXPECT_EQ(VyrCanMessage::parse_id(message, c.text), c.result);
        if (std::string(c.text).empty()) {
            EXPECT_EQ(message.id, 99u); // an empty text leaves the record alone
            continue;
        }
        EXPECT_EQ(message.id, c.id);
        EXPECT_EQ(message.flags, c.flags);
        // Only an error frame sets the length.
        EXPECT_EQ(message.dlc, c.flags == VyrCanMessage::ErrorFrame ? 0 : 5);
    }
}

// A whole literal: the same forms, and nothing else in the text.
TEST(CanIdLiteral, WholeLiteralsTakeNothingMore)
{
    // Here leftovers refuse the text: parse_id reads "1FFx" as 1, but this call returns -1.
    // 4294967295 is the largest value of 32 bits, and one more is refused instead of wrapping to
    // 0.
    const struct
    {
        const char *text;
        int result;
        uint32_t id;
        uint32_t flags;
    } cases[] = {
        {"100", 0, 100, 0},
        {"1FFhx", 0, 0x1FF, VyrCanMessage::Extended},
        {"7lX", 0, 7, VyrCanMessage::FdFrame | VyrCanMessage::Extended},
        {"4294967295", 0, 0xFFFFFFFF, 0},
        {"ERR", 0, 0, VyrCanMessage::ErrorFrame},
        {"0x100", -1, 0, 0},
        {"1FFx", -1, 0, 0},
        {"1A", -1, 0, 0},
        {"12 h", -1, 0, 0},
        {"4294967296", -1, 0, 0},
        {"hx", -1, 0, 0},
        {"", -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        VyrCanMessage message;
        EXPECT_EQ(VyrCanMessage::parse_whole_id(message, c.text), c.result);
        // After a failure the record's content is left open, so the zeros in the failing rows are
        // not compared.
        if (c.result == 0) {
            EXPECT_EQ(message.id, c.id);
            EXPECT_EQ(message.flags, c.flags);
        }
    }
}

TEST(CanIdLiteral, ClearKeepsTheFlags)
{
    VyrCanMessage message;
    message.id = 1;
    message.time = 2;
    message.channel = 3;
    message.dlc = 8;
    message.time_fraction = 7;
    message.flags = VyrCanMessage::Extended;
    // Byte 63 is the last of a 64-byte CAN FD payload; clearing just the 8 bytes of a classic
    // frame would leave it set.
    message.data[63] = 0xFF;
    VyrCanMessage::clear(message);
    EXPECT_EQ(message.id, 0u);
    EXPECT_EQ(message.time, 0u);
    EXPECT_EQ(message.channel, 0);
    EXPECT_EQ(message.dlc, 0);
    EXPECT_EQ(message.data[63], 0);
    EXPECT_EQ(message.flags, uint32_t(VyrCanMessage::Extended));
}

TEST(CanIdLiteral, DatabaseNameWinsOverTheLiteral)
{
    VyrCanIf can("CAN", nullptr, nullptr);
    VyrCanMessage message;
    // Without databases the literal is parsed.
    ASSERT_EQ(id_by_database_name(&can, "100", message), 0);
    EXPECT_EQ(message.id, 100u);

    auto network = std::make_unique<CANdbNetwork>();
    // The name is also a valid literal, and the identifiers 0x321 and 100 differ, so the result
    // tells which of the two readings won.
    auto named_like_literal = std::make_unique<CANdbMessage>("100");
    named_like_literal->id = 0x321;
    named_like_literal->dlc = 6;
    network->insert_message(std::move(named_like_literal));
    auto extended = std::make_unique<CANdbMessage>("EngineData");
    extended->id = 0x18FEF100;
    extended->extended = true;
    extended->dlc = 8;
    network->insert_message(std::move(extended));
    auto databases = std::make_unique<CANdbCluster>();
    databases->add_network(std::move(network));
    can.set_databases(std::move(databases));

    // A flag left in the record must not survive a database hit; the message found sets the flags
    // to 0.
    message.flags = VyrCanMessage::Remote;
    ASSERT_EQ(id_by_database_name(&can, "100", message), 0);
    EXPECT_EQ(message.id, 0x321u);
    EXPECT_EQ(message.dlc, 6);
    EXPECT_EQ(message.flags, 0u);
    ASSERT_EQ(id_by_database_name(&can, "EngineData", message), 0);
    // An extended message from the database carries bit 31 in its identifier: 0x18FEF100 with
    // 0x80000000 set gives 0x98FEF100. A literal such as "1FFhx" leaves the identifier plain and
    // reports Extended in the flags instead.
    EXPECT_EQ(message.id, 0x98FEF100u);
    EXPECT_EQ(message.dlc, 8);
    // No message is called "200h", so the search falls back to the literal. "NoSuchMessage" fails
    // both ways and gives -1.
    ASSERT_EQ(id_by_database_name(&can, "200h", message), 0);
    EXPECT_EQ(message.id, 0x200u);
    EXPECT_EQ(id_by_database_name(&can, "NoSuchMessage", message), -1);
    // No text, or no interface: nothing to look up.
    EXPECT_EQ(id_by_database_name(&can, nullptr, message), -1);
    // Without an interface there are no databases to search, but the literal is still read.
    ASSERT_EQ(id_by_database_name(nullptr, "7FFh", message), 0);
    EXPECT_EQ(message.id, 0x7FFu);
}

TEST(CanBitTiming, BitrateAndSamplePoint)
{
    struct Case
    {
        long clock;
        int prescaler, tseg1, tseg2;
        long bitrate;
        int sample_point;
    };
    // A bit has 1 + tseg1 + tseg2 quanta. In the second row that is 40, so the bitrate is 80000000
    // / (2 * 40) = 1000000 and the sample point is 30/40 = 75 percent. The bitrate is cut to a
    // whole number, while the sample point is rounded.
    const Case cases[] = {
        {80000000, 1, 2, 1, 20000000, 75},
        {80000000, 2, 29, 10, 1000000, 75},
        {80000000, 0, 2, 1, 20000000, 75}, // prescaler 0 counts as 1
        {16000000, 1, 5, 2, 2000000, 75},
        {8000000, 1, 11, 4, 500000, 75},
        {16000000, 3, 3, 1, 1066666, 80}, // integer division
        {1000000, 1, 0, 0, 1000000, 100},
        {24000000, 1, 12, 10, 1043478, 57}, // 13/23 = 56.52 rounds up
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.clock << "/" << c.prescaler << " " << c.tseg1 << "+" << c.tseg2);
        EXPECT_EQ(can_bitrate_from_timing(c.clock, c.prescaler, c.tseg1, c.tseg2), c.bitrate);
        EXPECT_EQ(can_sample_point(c.tseg1, c.tseg2), c.sample_point);
    }
    // With tseg1 at -1 the bit has 1 - 1 + 0 = 0 quanta. The answer is 0 instead of a division by
    // zero.
    EXPECT_EQ(can_bitrate_from_timing(80000000, 1, -1, 0), 0);
}

} // namespace
