// The driver access layer and the Vindra provider on a card driver that the
// virtual driver does not stand for: a CAN FD and LIN capable channel with a
// transceiver, played by a stand-in daemon that records the open modes asked.
#include "hw_test_support.h"
#include "interfaces/hardware/buslib.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "platform/registry.h"
#include "recording_daemon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vrbus;

class CardDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::Registry registry;
        const std::string key = "SOFTWARE\\VINDRA AB\\VIVOzozav 1.0\\Drivers\\fdcard";
        ASSERT_EQ(registry.create_key(key), 0);
        ASSERT_EQ(registry.write_int(key, "ChannelsPerCard", 1), 0);
        ASSERT_TRUE(daemon.listening());

        std::vector<uint8_t> card(card_info::kSize);
        std::memcpy(card.data() + card_info::kCardNameAt, "FD card", 7);
        canio_put_u32(card.data() + card_info::kCardTypeAt, 48);
        canio_put_u32(card.data() + card_info::kCardNumberAt, 2);
        daemon.answer(code::kGetCardInfo, card);
        std::vector<uint8_t> channel(channel_info::kSize);
        canio_put_u32(channel.data() + channel_info::kChannelIndexAt, 0);
        canio_put_u32(channel.data() + channel_info::kCapabilityAt, 1u << 7 | 1u << 23 | 1u << 24 | 1u << 30);
        daemon.answer(code::kGetChannelInfo, channel);
        std::vector<uint8_t> transceiver(32);
        canio_put_u32(transceiver.data(), 7);
        canio_put_u32(transceiver.data() + 4, 0x1234);
        daemon.answer(code::kGetChannelCounters, transceiver);
        std::vector<uint8_t> accepted(48); // the verdict at byte 12: 0
        daemon.answer(code::kSetOpenMode, accepted);
        daemon.start();
        ASSERT_EQ(buslibInitialize(), buslibOK);
        ASSERT_EQ(buslibChannelCount(), 1);
    }
    // How often the daemon was told an open mode so far.
    size_t open_mode_requests()
    {
        size_t count = 0;
        for (const auto &request : daemon.requests())
            count += request.second == code::kSetOpenMode;
        return count;
    }
    // The mode of the last of them (the opens take init access).
    uint32_t open_mode_input()
    {
        const std::vector<uint8_t> input = daemon.input("fdcard0a.init", code::kSetOpenMode);
        return input.size() >= 4 ? canio_get_u32(input.data()) : 99;
    }

    hw_test::PrivateDirectories dirs;
    hw_test::RecordingDaemon daemon;
};

// A channel that knows modes is always told one: 0 classic CAN, 1 CAN FD,
// 2 non-ISO CAN FD, 3 LIN.
TEST_F(CardDriver, OpenModesOfACanFdAndLinChannel)
{
    const std::pair<int, uint32_t> cases[] = {
        {0, 0}, {buslib_open::can_fd, 1}, {buslib_open::can_fd_non_iso, 2}, {buslib_open::lin, 3}};
    for (const auto &[flags, mode] : cases) {
        SCOPED_TRACE(flags);
        const size_t before = open_mode_requests();
        const int handle = buslibOpen(0, flags);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(open_mode_requests(), before + 1);
        EXPECT_EQ(open_mode_input(), mode);
        EXPECT_EQ(buslibClose(handle), buslibOK);
    }
}

// The transceiver information: item 17 its type, item 12 its first two words.
TEST_F(CardDriver, TransceiverItemsAndTheChannelRecord)
{
    uint32_t words[2] = {};
    ASSERT_EQ(buslibGetChannelData(0, 12, words, sizeof words), buslibOK);
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(words[1], 0x1234u);
    uint32_t type = 0;
    ASSERT_EQ(buslibGetChannelData(0, buslib_item::transceiver_type, &type, sizeof type), buslibOK);
    EXPECT_EQ(type, 7u);

    CANhwProviderVindra *provider = hw_test::vindra_provider();
    ASSERT_NE(provider, nullptr);
    CANhwChannelInfoList::global().clear();
    ASSERT_EQ(provider->enumerate_channels(), 0);
    ASSERT_EQ(CANhwChannelInfoList::global().channel_info_count(), 1);
    const CANhwChannelInfo *info = CANhwChannelInfoList::global().channel_info(0);
    EXPECT_EQ(info->name(), "FD card #3 (Channel 1)");
    EXPECT_EQ(info->card_name(), "VindraPCI");
    EXPECT_EQ(info->card_number(), 2);
    EXPECT_EQ(info->card_type(), 48);
    EXPECT_EQ(info->transceiver_type(), 7);
    CANhwChannelInfoList::global().clear();
}

} // namespace
