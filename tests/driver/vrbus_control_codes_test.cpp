// The control codes' preconditions, buffer sizes and output records.
#include "tests/driver/vrbus_fixture.h"

using namespace vrbus_test;

namespace {

class VrbusControlCodes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(daemon.ready());
        ASSERT_EQ(open_device(init, "vrbus0a.init"), STATUS_SUCCESS);
        ASSERT_EQ(control(init, kSetRxQueueSize, {16}).status, STATUS_SUCCESS);
        ASSERT_EQ(open_device(slot, "vrbus0a.2"), STATUS_SUCCESS);
        ASSERT_EQ(open_device(info, "vrbus0.info"), STATUS_SUCCESS);
    }

    Daemon daemon;
    DeviceFile init; // init access, with a queue
    DeviceFile slot; // no init access, no queue
    DeviceFile info; // no channel
};

TEST_F(VrbusControlCodes, BufferSizesAndPreconditionsGiveTheirStatuses)
{
    const struct
    {
        const char *device;
        uint32_t code;
        uint32_t in_len;
        uint32_t out_len;
        NTSTATUS status;
    } table[] = {
        {"init", kSetChipParams, 20, 0, STATUS_INVALID_PARAMETER},
        {"slot", kSetChipParams, 24, 0, STATUS_ACCESS_DENIED}, // before the length
        {"slot", kSetChipParams, 20, 0, STATUS_ACCESS_DENIED},
        {"info", kSetBitrate, 8, 8, STATUS_ACCESS_DENIED},
        {"init", kSetBitrate, 8, 4, STATUS_INVALID_PARAMETER},
        {"init", kGetChipParams, 0, 20, STATUS_INVALID_PARAMETER},
        {"info", kGetChipParams, 0, 24, STATUS_UNSUCCESSFUL},
        {"info", kGetCardInfo, 0, 376, STATUS_SUCCESS},
        {"info", kGetCardInfo, 0, 375, STATUS_INVALID_PARAMETER},
        {"info", kListChannels, 0, 516, STATUS_SUCCESS},
        {"slot", kGetChannelInfo, 0, 324, STATUS_INVALID_PARAMETER}, // the newer card drivers' size
        {"slot", kGetChannelInfo, 0, 320, STATUS_SUCCESS},
        {"info", kGetChannelInfo, 0, 320, STATUS_UNSUCCESSFUL},
        {"info", kSetChannelMode, 4, 0, STATUS_INVALID_PARAMETER}, // the length is tested first here
        {"info", kSetChannelMode, 8, 0, STATUS_UNSUCCESSFUL},
        {"info", kBusOff, 0, 0, STATUS_ACCESS_DENIED},
        {"slot", kGetRxQueueLevel, 0, 4, STATUS_UNSUCCESSFUL}, // no queue
        {"slot", kSetNotification, 8, 0, STATUS_UNSUCCESSFUL},
        {"slot", kFlushRxQueue, 0, 0, STATUS_UNSUCCESSFUL},
        {"slot", kLockRxQueue, 0, 0, STATUS_UNSUCCESSFUL},
        {"slot", kUnlockRxQueue, 0, 0, STATUS_UNSUCCESSFUL},
        {"slot", kSetChannelIndex, 4, 0, STATUS_SUCCESS}, // needs no queue
        {"slot", kSetTransceiverMode, 12, 0, STATUS_SUCCESS},
        {"slot", kGetChannelWords, 0, 12, STATUS_SUCCESS},
        {"slot", kGetTxQueueLevel, 0, 4, STATUS_SUCCESS},
        {"slot", kGetChannelCounters, 0, 32, STATUS_SUCCESS},
        {"slot", kSetChannelMode, 8, 0, STATUS_SUCCESS},
        {"slot", kSetOutputMode, 4, 0, STATUS_ACCESS_DENIED}, // not the init slot
        {"slot", kGetOutputMode, 0, 4, STATUS_SUCCESS},
        {"slot", kGetChannelInfo2, 0, 428, STATUS_SUCCESS},
        {"info", kGetCardText2, 0, 2, STATUS_SUCCESS},
        {"init", kGetCardText2, 0, 1, STATUS_INVALID_PARAMETER},
        {"slot", kSetEvents, 16, 0, STATUS_UNSUCCESSFUL},
        {"init", kSetRxQueueSize, 8, 0, STATUS_INVALID_PARAMETER},
        {"init", kSetHandleName, 64, 0, STATUS_INVALID_PARAMETER},
        {"init", kGetHandleInfo, 92, 92, STATUS_UNSUCCESSFUL}, // index 99: no such handle
        {"init", kGetLogMessage, 0, 80, STATUS_INVALID_PARAMETER},
        {"init", kAllocAutoResponse, 20, 4, STATUS_INVALID_PARAMETER},
        {"init", 0x80002818, 0, 0, STATUS_UNSUCCESSFUL}, // no auto-response table yet
        {"init", kSetOverwriteMode, 0, 0, STATUS_INVALID_PARAMETER},
        {"init", 0x8000284C, 0, 1, STATUS_INVALID_PARAMETER},
        {"info", 0x8000284C, 0, 2, STATUS_SUCCESS},
        {"init", kRejectStdRange, 8, 0, STATUS_INSUFFICIENT_RESOURCES}, // no standard filter yet
        {"init", kGetChannelName, 4, 552, STATUS_SUCCESS},
        {"init", 0x800020E4, 24, 0, STATUS_NOT_IMPLEMENTED}, // data-phase bit timing: no CAN FD here
        {"init", 0x80002914, 48, 48, STATUS_NOT_IMPLEMENTED}, // open mode
        {"init", 0x80002924, 72, 72, STATUS_NOT_IMPLEMENTED}, // user channel name
    };
    for (const auto &row : table) {
        SCOPED_TRACE(std::string(row.device) + " " + std::to_string(row.code - 0x80000000));
        DeviceFile &device = std::string(row.device) == "init" ? init : std::string(row.device) == "slot" ? slot : info;
        std::vector<uint8_t> input(row.in_len, 0);
        if (row.code == kGetHandleInfo)
            input[0] = 99; // no 100th handle
        ControlReply reply;
        reply.out.assign(row.out_len, 0);
        uint32_t returned = 0;
        device.io_control(row.code, input.data(), row.in_len, reply.out.data(), row.out_len, &returned);
        EXPECT_EQ(device.last_status(), row.status);
        EXPECT_EQ(returned, row.out_len); // whatever the status
    }
}

TEST_F(VrbusControlCodes, RangesAndIndicesAreChecked)
{
    EXPECT_EQ(control(init, kAcceptStdRange, {5, 4}).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(init, kAcceptStdRange, {0, 2048}).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(init, kAcceptStdRange, {0, 2047}).status, STATUS_SUCCESS);
    EXPECT_EQ(control(init, kRejectStdRange, {7, 3}).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(init, kRejectStdRange, {0, 2048}).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(init, kRejectStdRange, {0, 2047}).status, STATUS_SUCCESS);
    // A range of one identifier.
    EXPECT_EQ(control(init, kAcceptStdRange, {3, 3}).status, STATUS_SUCCESS);
    EXPECT_EQ(control(init, kRejectStdRange, {3, 3}).status, STATUS_SUCCESS);
    EXPECT_EQ(control(init, kGetChannelName, {2}, 552).status, STATUS_INVALID_PARAMETER); // two channels
    EXPECT_EQ(control(init, 0x8000280C, {0, 100}).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(control(init, 0x8000280C, {0x1000, 100}).status, STATUS_SUCCESS);
    EXPECT_EQ(control(init, kWriteAutoResponse, {0, 1, 0, 0, 0, 0}).status, STATUS_UNSUCCESSFUL); // no table
}

// The information device has a handle but no channel: the codes of a handle
// and of its receive queue serve it, those of a channel are refused with
// their statuses whatever the buffer sizes.
TEST_F(VrbusControlCodes, TheInformationDeviceTakesTheCodesOfAHandleButNotOfAChannel)
{
    const uint32_t init_queue = control(init, kGetRxQueue, {}, 4).word(0);
    // A channel's handle without a queue of its own takes another's; while
    // they share it, neither can name a queue of its own.
    EXPECT_EQ(control(slot, kReuseRxQueue, {init_queue}).status, STATUS_SUCCESS);
    EXPECT_EQ(control(slot, kSetUserDefinedRxQueue, {0x1000, 100}).status, STATUS_ACCESS_DENIED);
    const struct
    {
        uint32_t code;
        std::vector<uint32_t> words;
        uint32_t out_len;
        NTSTATUS status;
    } handle_codes[] = {
        {kGetRxQueue, {}, 4, STATUS_SUCCESS},
        {kGetChannelMode, {}, 8, STATUS_SUCCESS},
        {kSetUserDefinedRxQueue, {0x1000, 100}, 0, STATUS_SUCCESS},
        {kGetRxQueueLevel, {}, 4, STATUS_UNSUCCESSFUL}, // no queue yet
        {kSetRxQueueSize, {16}, 0, STATUS_SUCCESS},
        {kGetRxQueueLevel, {}, 4, STATUS_SUCCESS},
        {kFlushRxQueue, {}, 0, STATUS_SUCCESS},
        {kSetNotification, {0, 1}, 0, STATUS_SUCCESS},
        {kSetEvents, {0, 0, 0, 0}, 0, STATUS_SUCCESS},
        {kReuseRxQueue, {init_queue}, 0, STATUS_SUCCESS},
    };
    for (const auto &row : handle_codes) {
        SCOPED_TRACE(row.code - 0x80000000);
        EXPECT_EQ(control(info, row.code, row.words, row.out_len).status, row.status);
    }
    EXPECT_EQ(control_bytes(info, kSetOverwriteMode, {1}, 0).status, STATUS_SUCCESS);

    const struct
    {
        uint32_t code;
        NTSTATUS status;
    } channel_codes[] = {
        {kSetAcceptance, STATUS_UNSUCCESSFUL},
        {kClearAcceptanceStd, STATUS_UNSUCCESSFUL},
        {kClearAcceptanceExt, STATUS_UNSUCCESSFUL},
        {kRequestStatistics, STATUS_UNSUCCESSFUL},
        {kRequestChipState, STATUS_UNSUCCESSFUL},
        {kResetClock, STATUS_UNSUCCESSFUL},
        {kGetClockOffset, STATUS_UNSUCCESSFUL},
        {kSetClockOffset, STATUS_UNSUCCESSFUL},
        {kBusOn, STATUS_ACCESS_DENIED},
        {kSetTransceiverMode, STATUS_UNSUCCESSFUL},
        {kGetChannelWords, STATUS_UNSUCCESSFUL},
        {kSetTimerRate, STATUS_UNSUCCESSFUL},
        {kGetTimerRate, STATUS_UNSUCCESSFUL},
        {kUnmapRxQueue, STATUS_UNSUCCESSFUL},
        {kFlushTxQueue, STATUS_UNSUCCESSFUL},
        {kGetTxQueueLevel, STATUS_UNSUCCESSFUL},
        {kSetChannelIndex, STATUS_UNSUCCESSFUL},
        {kSetHandleName, STATUS_UNSUCCESSFUL},
        {kGetChannelCounters, STATUS_UNSUCCESSFUL},
        {kGetChannelInfo2, STATUS_UNSUCCESSFUL},
        {kLockRxQueue, STATUS_UNSUCCESSFUL},
        {kUnlockRxQueue, STATUS_UNSUCCESSFUL},
        {kSetOutputMode, STATUS_ACCESS_DENIED},
        {kGetOutputMode, STATUS_UNSUCCESSFUL},
        {kSetEventSuppression, STATUS_UNSUCCESSFUL},
        {kGetEventSuppression, STATUS_UNSUCCESSFUL},
        {kAcceptStdRange, STATUS_UNSUCCESSFUL},
        {kRejectStdRange, STATUS_UNSUCCESSFUL},
        {kClearAutoResponses, STATUS_UNSUCCESSFUL},
        {kAllocAutoResponse, STATUS_UNSUCCESSFUL},
        {kFreeAutoResponse, STATUS_UNSUCCESSFUL},
        {kWriteAutoResponse, STATUS_UNSUCCESSFUL},
        {kSetAutoResponseFilter, STATUS_UNSUCCESSFUL},
        {kSetAutoResponseFlags, STATUS_UNSUCCESSFUL},
        {kEnableAutoResponse, STATUS_UNSUCCESSFUL},
        {kDisableAutoResponse, STATUS_UNSUCCESSFUL},
    };
    for (const auto &row : channel_codes) {
        SCOPED_TRACE(row.code - 0x80000000);
        EXPECT_EQ(control(info, row.code).status, row.status);
    }
    EXPECT_EQ(control(info, kSetChannelMode, {1, 1}).status, STATUS_UNSUCCESSFUL);
    void *address = nullptr;
    EXPECT_EQ(info.map_rx_queue(&address), platform::system_error::GEN_FAILURE); // it has a queue, but no channel
}

// What a setting code stores, its reading code gives back; the reading
// replaces the words the caller left in the shared buffer.
TEST_F(VrbusControlCodes, SettingsReadBackAsTheyWereSet)
{
    const struct
    {
        const char *device;
        uint32_t set;
        std::vector<uint32_t> words;
        uint32_t get;
        std::vector<uint32_t> read;
    } table[] = {
        {"info", kSetDebugFlags, {0x40000000}, kGetDebugFlags, {0x40000000}}, // a flag that traces nothing
        {"init", kSetTimerRate, {25}, kGetTimerRate, {25}},
        {"init", kSetChannelMode, {1, 0}, kGetChannelMode, {1, 0}},
        {"init", kSetChannelMode, {0, 1}, kGetChannelMode, {0, 1}},
        {"slot", kSetEventSuppression, {1, 0}, kGetEventSuppression, {1, 0}},
        {"slot", kSetEventSuppression, {0, 5}, kGetEventSuppression, {0, 1}},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(std::string(row.device) + " " + std::to_string(row.set - 0x80000000));
        DeviceFile &device = std::string(row.device) == "init" ? init : std::string(row.device) == "slot" ? slot : info;
        ASSERT_EQ(control(device, row.set, row.words).status, STATUS_SUCCESS);
        const uint32_t out_len = uint32_t(4 * row.read.size());
        const auto reply = control_bytes(device, row.get, std::vector<uint8_t>(out_len, 0xEE), out_len);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        for (size_t i = 0; i < row.read.size(); ++i)
            EXPECT_EQ(reply.word(int(i)), row.read[i]) << "word " << i;
    }
}

TEST_F(VrbusControlCodes, HandleNamesAreUniqueOnTheirChannel)
{
    std::vector<uint8_t> name(65, 0);
    std::memcpy(name.data(), "BUSLIB32.0.1a2b.0", 17);
    EXPECT_EQ(control_bytes(init, kSetHandleName, name, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(control_bytes(init, kSetHandleName, name, 0).status, STATUS_UNSUCCESSFUL); // its own name
    EXPECT_EQ(control_bytes(slot, kSetHandleName, name, 0).status, STATUS_UNSUCCESSFUL);
    DeviceFile other_channel;
    ASSERT_EQ(open_device(other_channel, "vrbus0b.2"), STATUS_SUCCESS);
    EXPECT_EQ(control_bytes(other_channel, kSetHandleName, name, 0).status, STATUS_SUCCESS);
    const std::vector<uint8_t> empty(65, 0);
    EXPECT_EQ(control_bytes(slot, kSetHandleName, empty, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(control_bytes(slot, kSetHandleName, empty, 0).status, STATUS_SUCCESS);
    // A name of one character is a name; one of 64 is kept whole, and the
    // 65th byte of the input is no part of it.
    std::vector<uint8_t> short_name(65, 0);
    short_name[0] = 'S';
    EXPECT_EQ(control_bytes(other_channel, kSetHandleName, short_name, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(control_bytes(other_channel, kSetHandleName, short_name, 0).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(control_bytes(other_channel, kSetHandleName, name, 0).status, STATUS_SUCCESS);
    DeviceFile named;
    ASSERT_EQ(open_device(named, "vrbus0a.3"), STATUS_SUCCESS);
    std::vector<uint8_t> long_name(65, 'L');
    long_name[64] = 'X';
    EXPECT_EQ(control_bytes(named, kSetHandleName, long_name, 0).status, STATUS_SUCCESS);
    long_name[64] = 'Y';
    EXPECT_EQ(control_bytes(slot, kSetHandleName, long_name, 0).status, STATUS_UNSUCCESSFUL);

    // Handle information walks the handles of every channel, the newest
    // first: the name, card, channel, 1, on bus and init access.
    ASSERT_EQ(control(init, kBusOn).status, STATUS_SUCCESS);
    ASSERT_EQ(control(slot, kBusOn).status, STATUS_SUCCESS);
    std::vector<std::string> names;
    std::vector<std::vector<uint32_t>> records;
    for (uint8_t n = 0;; ++n) {
        // Input and output share the buffer: the words of the record
        // replace what the input left there.
        std::vector<uint8_t> index(92, 0xFF);
        std::fill_n(index.begin(), 4, 0);
        index[0] = n;
        const auto handle = control_bytes(info, kGetHandleInfo, index, 92);
        if (handle.status != STATUS_SUCCESS)
            break;
        const char *text = reinterpret_cast<const char *>(handle.out.data() + 4);
        names.emplace_back(text, strnlen(text, 64));
        records.push_back({handle.word(18), handle.word(19), handle.word(20), handle.word(21), handle.word(22)});
        EXPECT_EQ(handle.out[68], 0xFF) << "the name is a field of 64 bytes";
        if (names.back() == "BUSLIB32.0.1a2b.0" && handle.word(19) == 0) {
            EXPECT_EQ(handle.word(18), 0u); // card
            EXPECT_EQ(handle.word(20), 1u);
            EXPECT_EQ(handle.word(21), 1u); // on bus
            EXPECT_EQ(handle.word(22), 1u); // init access
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{std::string(64, 'L'), "", "BUSLIB32.0.1a2b.0", "BUSLIB32.0.1a2b.0"}));
    EXPECT_EQ(records,
              (std::vector<std::vector<uint32_t>>{{0, 0, 1, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 1, 1, 1}, {0, 1, 1, 0, 0}}));
}

TEST_F(VrbusControlCodes, NinthAutoResponseSlotIsRefused)
{
    for (uint32_t n = 0; n < 8; ++n) {
        const auto slot_reply = control(init, kAllocAutoResponse, {0, 0, 0, 0, 1}, 20);
        ASSERT_EQ(slot_reply.status, STATUS_SUCCESS);
        EXPECT_EQ(slot_reply.word(0), n);
    }
    EXPECT_EQ(control(init, kAllocAutoResponse, {0, 0, 0, 0, 1}, 20).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(control(init, 0x80002820, {8, 0, 0, 0, 0}).status, STATUS_UNSUCCESSFUL); // free: no slot 8
    EXPECT_EQ(control(init, 0x80002820, {7, 0, 0, 0, 0}).status, STATUS_SUCCESS);      // the last slot
    EXPECT_EQ(control(init, 0x80002820, {3, 0, 0, 0, 0}).status, STATUS_SUCCESS); // free slot 3
    // A slot not in use takes no frame, filter, flags or switch.
    for (uint32_t code : {kWriteAutoResponse, kSetAutoResponseFilter, kSetAutoResponseFlags, kEnableAutoResponse,
                          kDisableAutoResponse}) {
        std::vector<uint32_t> words = {3, 0x100, 0x7FF, 1, 0};
        if (code == kWriteAutoResponse)
            words.push_back(0);
        EXPECT_EQ(control(init, code, words).status, STATUS_UNSUCCESSFUL) << code - 0x80000000;
    }
    EXPECT_EQ(control(init, kEnableAutoResponse, {8, 0, 0, 0, 0}).status, STATUS_UNSUCCESSFUL); // no such slot
    EXPECT_EQ(control(init, kAllocAutoResponse, {0, 0, 0, 0, 2}, 20).status, STATUS_UNSUCCESSFUL); // unknown type
    EXPECT_EQ(control(init, kAllocAutoResponse, {0, 0, 0, 0, 1}, 20).word(0), 3u);
    EXPECT_EQ(control(init, kAllocAutoResponse, {0, 0, 0, 0, 1}, 20).word(0), 7u);
    EXPECT_EQ(control(init, kEnableAutoResponse, {0x40000000, 0, 0, 0, 0}).status, STATUS_UNSUCCESSFUL);
    // A slot without a receive queue has auto responses too; clearing them
    // leaves no slot in use.
    EXPECT_EQ(control(slot, kFreeAutoResponse, {0, 0, 0, 0, 0}).status, STATUS_UNSUCCESSFUL); // no table yet
    EXPECT_EQ(control(slot, kAllocAutoResponse, {0, 0, 0, 0, 1}, 20).status, STATUS_SUCCESS);
    EXPECT_EQ(control(slot, kClearAutoResponses).status, STATUS_SUCCESS);
    EXPECT_EQ(control(slot, kEnableAutoResponse, {0, 0, 0, 0, 0}).status, STATUS_UNSUCCESSFUL);
}

// The records the virtual card has nothing for come back zeroed, not with
// the input the caller left in the shared buffer.
TEST_F(VrbusControlCodes, RecordsWithoutContentAreZeroed)
{
    const struct
    {
        const char *device;
        uint32_t code;
        uint32_t out_len;
    } table[] = {
        {"slot", kGetChannelWords, 12}, {"slot", kGetChannelCounters, 32}, {"slot", kGetChannelInfo2, 428},
        {"info", kGetCardText1, 2},     {"info", kGetCardText2, 40},       {"info", kGetCardInfo2, 128},
        {"slot", kGetTxQueueLevel, 4},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.code - 0x80000000);
        DeviceFile &device = std::string(row.device) == "slot" ? slot : info;
        auto reply = control_bytes(device, row.code, std::vector<uint8_t>(row.out_len, 0xEE), row.out_len);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        if (row.code == kGetCardInfo2) {
            EXPECT_EQ(reply.word(2), 0xFFFFFFFFu);
            EXPECT_EQ(reply.word(3), 0xFFFFFFFFu);
            std::fill_n(reply.out.begin() + 8, 8, 0);
        }
        EXPECT_EQ(reply.out, std::vector<uint8_t>(row.out_len, 0));
    }
}

TEST_F(VrbusControlCodes, CardChannelAndNameRecords)
{
    const auto card = control_bytes(info, kGetCardInfo, std::vector<uint8_t>(376, 0xEE), 376);
    // The texts are padded with zeros, whatever the input left.
    EXPECT_EQ(card.out[31], 0);
    EXPECT_EQ(card.out[63], 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(card.out.data()), "Virtual");
    EXPECT_STREQ(reinterpret_cast<const char *>(card.out.data() + 32), "vrbus.sys");
    EXPECT_EQ(card.word(16), 1u);
    EXPECT_EQ(card.word(17), 2u);
    EXPECT_EQ(card.word(18), 3u);
    EXPECT_EQ(card.word(19), 0u);
    EXPECT_EQ(card.word(20), 1u);
    EXPECT_EQ(card.word(28), 0u); // card number
    EXPECT_EQ(card.word(47), 3u);
    // The hardware words, serial number, timer rate and the words from 48 on are 0.
    for (int word : {21, 22, 23, 24, 25, 26, 27, 29, 30})
        EXPECT_EQ(card.word(word), 0u) << "word " << word;
    for (int word = 48; word <= 93; ++word)
        EXPECT_EQ(card.word(word), 0u) << "word " << word;

    DeviceFile b;
    ASSERT_EQ(open_device(b, "vrbus0b.1"), STATUS_SUCCESS);
    const auto channel = control_bytes(b, kGetChannelInfo, std::vector<uint8_t>(320, 0xEE), 320);
    // Nothing of the input is left: the words without a value are 0.
    EXPECT_EQ(channel.out[31], 0);
    for (int word : {9, 10, 15, 40, 79})
        EXPECT_EQ(channel.word(word), 0u) << "word " << word;
    EXPECT_STREQ(reinterpret_cast<const char *>(channel.out.data()), "Virtual Channel 2");
    EXPECT_EQ(channel.word(8), 1u);
    EXPECT_EQ(channel.word(11), 2u);
    EXPECT_EQ(channel.word(12), 16000000u);
    EXPECT_EQ(channel.word(13), 0x001C0083u); // no CAN FD capability
    EXPECT_EQ(channel.word(14), 0u);

    const auto name = control(info, kGetChannelName, {1}, 552);
    EXPECT_EQ(name.word(0), 0u); // not the index the input left
    EXPECT_STREQ(reinterpret_cast<const char *>(name.out.data() + 4), "Virtual");
    EXPECT_STREQ(reinterpret_cast<const char *>(name.out.data() + 36), "Virtual0b");
    EXPECT_EQ(name.word(73), 0u);

    const auto list = control_bytes(info, kListChannels, std::vector<uint8_t>(516, 0xEE), 516);
    EXPECT_EQ(list.out[8], 0); // nothing after the last pair
    EXPECT_EQ(list.word(0), 2u);
    EXPECT_EQ(list.out[4], 0);
    EXPECT_EQ(list.out[5], 0);
    EXPECT_EQ(list.out[7], 1);

    const auto info2 = control(info, 0x80002810, {}, 128);
    EXPECT_EQ(info2.word(0), 0u);
    EXPECT_EQ(info2.word(2), 0xFFFFFFFFu);
    EXPECT_EQ(info2.word(3), 0xFFFFFFFFu);
}

} // namespace
