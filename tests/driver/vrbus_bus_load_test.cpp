// The bus load a handle reports: the bits its frames took over what the
// period could carry at the channel's bit rate, in 0.01 %.
#include "driver/card_model.h"

#include <gtest/gtest.h>

TEST(BusLoad, BitsOverThePeriodInHundredthsOfAPercent)
{
    const struct
    {
        uint64_t bits;
        uint32_t bitrate;
        uint32_t elapsed; // 10 µs units
        uint32_t load;    // 0.01 %
    } cases[] = {
        {500000, 500000, 100000, 10000},   // a full second at 500 kbit/s
        {1300, 500000, 100000, 26},        // ten frames in a second: 0.26 %
        {1300, 500000, 50000, 52},         // the same frames in half a second
        {130, 500000, 100000, 2},          // one frame in a second
        {1300, 83333, 100000, 156},        // a bit rate that 10^7 does not divide
        {2000000, 500000, 100000, 10000},  // more bits than the period holds: 100 %
        {1300, 500000, 0, 0},              // no time passed
        {1300, 0, 100000, 0},              // no bit rate
        {0, 500000, 100000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.bitrate << " bit/s, " << c.elapsed);
        dev_handle handle;
        handle.load_time = 1000;
        handle.load_bits = c.bits;
        handle.update_bus_load(c.bitrate, 1000 + c.elapsed);
        EXPECT_EQ(handle.bus_load, c.load);
        EXPECT_EQ(handle.load_bits, 0u);
        EXPECT_EQ(handle.load_time, 1000 + c.elapsed);
    }
}

// Each frame delivered to a handle adds the bits it takes on the wire: 50
// (standard) or 70 (extended) plus 10 for each data byte of a data frame up
// to 8, 16 for an error frame; and it is counted by its kind in the sums
// that the statistics events report.
TEST(BusLoad, EachFrameAddsItsBitsAndCountsByItsKind)
{
    using namespace vrbus::record;
    constexpr uint32_t kExtended = 0x80000000;
    const struct
    {
        const char *what;
        uint32_t id;
        uint8_t flags;
        uint8_t length;
        uint64_t bits;
        uint32_t handle_counters::*counted;
        uint32_t handle_counters::*other; // the other direction of the same kind
    } cases[] = {
        {"standard data, received", 0x123, 0, 3, 80, &handle_counters::std_data_received,
         &handle_counters::std_data_sent},
        {"standard data, sent", 0x123, kTxAcknowledge, 8, 130, &handle_counters::std_data_sent,
         &handle_counters::std_data_received},
        {"standard data longer than 8 bytes", 0x123, 0, 12, 130, &handle_counters::std_data_received,
         &handle_counters::std_data_sent},
        {"standard remote with a length", 0x123, kRemote, 8, 50, &handle_counters::std_remote_received,
         &handle_counters::std_remote_sent},
        {"extended data, received", kExtended | 0x1234567, 0, 1, 80, &handle_counters::ext_data_received,
         &handle_counters::ext_data_sent},
        {"extended remote, sent", kExtended | 0x1234567, kRemote | kTxAcknowledge, 4, 70,
         &handle_counters::ext_remote_sent, &handle_counters::ext_remote_received},
        {"error frame, received", 0, kErrorFrame, 8, 16, &handle_counters::error_frames_received,
         &handle_counters::error_frames_sent},
        {"error frame, sent", 0, kErrorFrame | kTxAcknowledge, 0, 16, &handle_counters::error_frames_sent,
         &handle_counters::error_frames_received},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dev_handle handle;
        MessageRecord record;
        record.kind = kFrame;
        record.id = c.id;
        record.flags = c.flags;
        record.length = c.length;
        handle.count_frame(record);
        handle.count_frame(record);
        EXPECT_EQ(handle.load_bits, 2 * c.bits);
        EXPECT_EQ(handle.counters.*c.counted, 2u);
        EXPECT_EQ(handle.counters.*c.other, 0u);
    }
}
