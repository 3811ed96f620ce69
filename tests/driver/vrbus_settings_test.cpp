// The driver's registry values: channel count with its clamps, connected
// channels, per-channel default bus parameters and the debug flags.
#include "tests/driver/vrbus_fixture.h"

using namespace vrbus_test;

namespace {

uint32_t channel_count_with(const std::string &machine_conf)
{
    Daemon daemon(machine_conf);
    EXPECT_TRUE(daemon.ready());
    DeviceFile info;
    EXPECT_EQ(open_device(info, "vrbus0.info"), STATUS_SUCCESS);
    const auto list = control(info, kListChannels, {}, 516);
    EXPECT_EQ(list.status, STATUS_SUCCESS);
    const auto card = control(info, kGetCardInfo, {}, 376);
    EXPECT_EQ(card.word(17), list.word(0));
    // The list names each channel by its card and index, in order.
    std::vector<uint8_t> pairs, expected;
    for (uint32_t index = 0; index < list.word(0); ++index) {
        pairs.insert(pairs.end(), {list.out[4 + 2 * index], list.out[5 + 2 * index]});
        expected.insert(expected.end(), {0, uint8_t(index)});
    }
    EXPECT_EQ(pairs, expected);
    return list.word(0);
}

TEST(VrbusSettings, ChannelsPerCardIsClampedToOneToEight)
{
    const struct
    {
        const char *value;
        uint32_t channels;
    } table[] = {{nullptr, 2}, {"0", 1}, {"3", 3}, {"12", 8}, {"\"4\"", 2} /* text: not read */};
    for (const auto &row : table) {
        SCOPED_TRACE(row.value ? row.value : "missing");
        const std::string conf =
            row.value ? std::string(kDriverKey) + "\nChannelsPerCard=" + row.value + "\n" : std::string();
        EXPECT_EQ(channel_count_with(conf), row.channels);
    }
}

TEST(VrbusSettings, ConnectedChannelsShareOneBus)
{
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "separate");
        Daemon daemon(std::string(kOptionsKey) + "\nConnectVirtualChannels=" + (connected ? "1" : "0") + "\n");
        ASSERT_TRUE(daemon.ready());
        auto a = open_on_bus("vrbus0a.1");
        auto b = open_on_bus("vrbus0b.1");
        auto beside_a = open_on_bus("vrbus0a.2"); // on the sender's own channel
        read_all(*b);
        read_all(*beside_a);
        ASSERT_EQ(write_records(*a, {frame(0x55)}), STATUS_SUCCESS);
        EXPECT_EQ(frames_of(read_all(*b)).size(), connected ? 1u : 0u);
        // The sender's channel hears the frame once, connected or not.
        EXPECT_EQ(frames_of(read_all(*beside_a)).size(), 1u);
        EXPECT_EQ(frames_of(read_all(*a)).size(), 1u);
    }
}

TEST(VrbusSettings, ChannelDefaultsComeFromTheRegistryAtTheFirstOpen)
{
    Daemon daemon("[Software\\VINDRA AB\\VIVOzozav 1.0\\defaults\\Virtual0_1]\n"
                  "bitrate=250000\nsjw=2\ntseg1=12\ntseg2=3\nsam=0\n"
                  "[Software\\VINDRA AB\\VIVOzozav 1.0\\defaults\\Virtual0_0]\n"
                  "bitrate=0\nsjw=1\ntseg1=4\ntseg2=3\nsam=0\n");
    ASSERT_TRUE(daemon.ready());
    {
        DeviceFile b;
        ASSERT_EQ(open_device(b, "vrbus0b.init"), STATUS_SUCCESS);
        const auto params = control(b, kGetChipParams, {}, 24);
        EXPECT_EQ(params.status, STATUS_SUCCESS);
        EXPECT_EQ(params.word(0), 250000u);
        EXPECT_EQ(params.word(1), 12u);
        EXPECT_EQ(params.word(2), 3u);
        EXPECT_EQ(params.word(3), 2u);
        EXPECT_EQ(params.word(4), 1u);  // one sample
        EXPECT_EQ(params.word(5), 81u); // 13 × 100 / 16
        ASSERT_EQ(control(b, kSetChipParams, {125000, 4, 3, 1, 3, 0}).status, STATUS_SUCCESS);
        EXPECT_EQ(control(b, kGetChipParams, {}, 24).word(0), 125000u);
        ASSERT_EQ(control(b, kSetOutputMode, {1}).status, STATUS_SUCCESS);
        EXPECT_EQ(control(b, kGetOutputMode, {}, 4).word(0), 1u);
    }
    // Settings last only while a slot of the channel is open.
    DeviceFile b;
    ASSERT_EQ(open_device(b, "vrbus0b.3"), STATUS_SUCCESS);
    EXPECT_EQ(control(b, kGetChipParams, {}, 24).word(0), 250000u);
    EXPECT_EQ(control(b, kGetOutputMode, {}, 4).word(0), 0u);
    // A bit rate of 0 cannot be run: all five values take the defaults.
    DeviceFile a;
    ASSERT_EQ(open_device(a, "vrbus0a.3"), STATUS_SUCCESS);
    const auto defaults = control(a, kGetChipParams, {}, 24);
    EXPECT_EQ(defaults.word(0), 500000u);
    EXPECT_EQ(defaults.word(1), 4u);
    EXPECT_EQ(defaults.word(2), 3u);
    EXPECT_EQ(defaults.word(3), 1u);
    EXPECT_EQ(defaults.word(4), 3u); // the default sampling flag: three samples
}

TEST(VrbusSettings, DebugFlagsFromTheRegistryAreLogged)
{
    Daemon daemon(std::string(kOptionsKey) + "\nDebugFlags=16\n");
    ASSERT_TRUE(daemon.ready());
    DeviceFile info;
    ASSERT_EQ(open_device(info, "vrbus0.info"), STATUS_SUCCESS);
    EXPECT_EQ(control(info, 0x80002008, {}, 4).word(0), 16u);
    const auto line = control_bytes(info, kGetLogMessage, std::vector<uint8_t>(81, 0xEE), 81);
    EXPECT_STREQ(reinterpret_cast<const char *>(line.out.data()), "vrbus: debug flags set to 0x10\n");
    // The rest of the record is zeros, not the input.
    const size_t text = std::strlen("vrbus: debug flags set to 0x10\n");
    EXPECT_EQ(std::vector<uint8_t>(line.out.begin() + text, line.out.end()), std::vector<uint8_t>(81 - text, 0));
}

// The daemon's debug trace goes to its standard error, one line for each
// step that its flag names, and none for the steps of flags not set: each
// flag alone traces its own steps only.
TEST(VrbusSettings, DebugFlagsTraceWritesBusOnTimerRatesAndCloses)
{
    const struct
    {
        const char *flags;
        std::vector<std::string> traced;
        std::vector<std::string> not_traced;
    } cases[] = {
        // bus on 0x01, read and write 0x08, timer rate 0x80, close and control codes 0x800
        {"2185",
         {"vrbus: Default baudrate for 0/0: 500000/1/4/3/1\n", "VCAN_IOCTL_BUSON: BUSON\n", "vrbus_write\n",
          "vrbus_close vrbus0a.init\n", "set_minimal_timer_rate (TEST): 10\n", "set_minimal_timer_rate: 10\n",
          "vrbus_ioctl code=8000200c in_len=8 out_len=8\n", "Set bitrate (500000,75) -> 500000\n",
          "VCAN_IOCTL_SET_BITRATE: DONE\n", "VRBS_IOCTL_SET_USER_DEFINED_RX_QUEUE\n"},
         {"ResetTime"}},
        {"128",
         {"set_minimal_timer_rate: 10\n"},
         {"VCAN_IOCTL_BUSON", "vrbus_write", "vrbus_close", "vrbus_ioctl", "Set bitrate", "ResetTime", "VRBS_IOCTL"}},
        {"1",
         {"VCAN_IOCTL_BUSON: BUSON\n", "Set bitrate (500000,75) -> 500000\n"},
         {"vrbus_ioctl", "ResetTime", "VRBS_IOCTL", "set_minimal_timer_rate"}},
        {"16", {"ResetTime 10us="}, {"vrbus_ioctl", "Set bitrate", "VCAN_IOCTL_BUSON", "VRBS_IOCTL"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("DebugFlags=") + c.flags);
        QTemporaryDir trace_dir;
        const std::string trace = trace_dir.path().toStdString() + "/stderr.txt";
        Daemon daemon(std::string(kOptionsKey) + "\nDebugFlags=" + c.flags + "\n",
                      {"sh", "-c", "exec \"$0\" 2>\"" + trace + "\""});
        ASSERT_TRUE(daemon.ready());
        {
            auto a = open_on_bus("vrbus0a.init");
            ASSERT_EQ(write_records(*a, {frame(0x10)}), STATUS_SUCCESS);
            ASSERT_EQ(control(*a, kSetTimerRate, {10}).status, STATUS_SUCCESS);
            ASSERT_EQ(control(*a, kSetBitrate, {500000, 75}, 8).status, STATUS_SUCCESS);
            ASSERT_EQ(control(*a, kResetClock).status, STATUS_SUCCESS);
            ASSERT_EQ(control(*a, kSetUserDefinedRxQueue, {0x1000, 100}).status, STATUS_SUCCESS);
        }
        ASSERT_EQ(daemon.stop(), 0);
        std::ifstream file(trace);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const std::string &line : c.traced)
            EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
        for (const std::string &line : c.not_traced)
            EXPECT_EQ(text.find(line), std::string::npos) << line << " in:\n" << text;
    }
}

} // namespace
