// The driver access layer and the Vindra provider on a card driver that the
// virtual driver does not stand for: a CAN FD and LIN capable channel with a
// transceiver, played by a stand-in daemon that records what it is asked and
// answers, refuses, reads and takes writes as each test sets it.
#include "hw_test_support.h"
#include "interfaces/hardware/buslib.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "interfaces/hardware/canio_driver.h"
#include "platform/registry.h"
#include "recording_daemon.h"
#include "tests/common/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vrbus;
using platform::NTSTATUS;
namespace nt = platform::nt_status;

// Capability bits of the driver: 7 (0x1 of the handle API), 23 CAN FD,
// 24 non-ISO CAN FD, 30 LIN.
constexpr uint32_t driver_can_fd = 1u << 23, driver_non_iso = 1u << 24, driver_lin = 1u << 30,
                   driver_open_flag_0x10 = 1u << 7;

std::vector<uint8_t> card_info_answer(uint32_t card_type)
{
    std::vector<uint8_t> card(card_info::kSize);
    std::memcpy(card.data() + card_info::kCardNameAt, "FD card", 7);
    canio_put_u32(card.data() + card_info::kCardTypeAt, card_type);
    canio_put_u32(card.data() + card_info::kCardNumberAt, 2);
    return card;
}

std::vector<uint8_t> channel_info_answer(uint32_t driver_capability, uint32_t channel_on_card = 0)
{
    std::vector<uint8_t> channel(channel_info::kSize);
    canio_put_u32(channel.data() + channel_info::kChannelIndexAt, channel_on_card);
    canio_put_u32(channel.data() + channel_info::kChannelIndexAt + 4, 0x5678);
    canio_put_u32(channel.data() + channel_info::kCapabilityAt, driver_capability);
    return channel;
}

std::vector<uint32_t> words(const std::vector<uint8_t> &bytes)
{
    std::vector<uint32_t> result;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        result.push_back(canio_get_u32(bytes.data() + at));
    return result;
}

// One record of a read, as the driver hands it over.
std::vector<uint8_t> read_record(uint8_t kind, uint32_t id, uint8_t flags, std::vector<uint8_t> data)
{
    std::vector<uint8_t> record(record::kSize);
    record[record::kKindAt] = kind;
    canio_put_u32(record.data() + record::kIdAt, id);
    record[record::kFlagsAt] = flags;
    record[record::kLengthAt] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), record.begin() + record::kDataAt);
    return record;
}

class CardDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::Registry registry;
        const std::string drivers = "SOFTWARE\\VINDRA AB\\VIVOzozav 1.0\\Drivers\\";
        // A second driver of 17 cards with 2 channels each, there only for the
        // tests that let its devices open.
        for (const char *driver : {"fdcard", "vcard"}) {
            ASSERT_EQ(registry.create_key(drivers + driver), 0);
            ASSERT_EQ(registry.write_int(drivers + driver, "ChannelsPerCard", driver == std::string("fdcard") ? 1 : 2), 0);
            ASSERT_EQ(registry.write_int(drivers + driver, "MaxCards", driver == std::string("fdcard") ? 1 : 17), 0);
        }
        ASSERT_TRUE(daemon.listening());
        daemon.answer_opens("vcard", nt::STATUS_OBJECT_NAME_NOT_FOUND);
        daemon.answer(code::kGetCardInfo, card_info_answer(48));
        daemon.answer(code::kGetChannelInfo,
                      channel_info_answer(driver_open_flag_0x10 | driver_can_fd | driver_non_iso | driver_lin));
        std::vector<uint8_t> transceiver(32);
        canio_put_u32(transceiver.data(), 7);
        canio_put_u32(transceiver.data() + 4, 0x1234);
        daemon.answer(code::kGetChannelCounters, transceiver);
        std::vector<uint8_t> accepted(48); // the verdict at byte 12: 0
        daemon.answer(code::kSetOpenMode, accepted);
        daemon.start();
        ASSERT_EQ(buslibInitialize(), buslibOK);
        ASSERT_EQ(buslibEnumerateHardware(), buslibOK); // the table of an earlier test is not this daemon's
        ASSERT_EQ(buslibChannelCount(), 1);
    }
    // Enumerates again after the channel's answers changed.
    void enumerate_with_capability(uint32_t driver_capability)
    {
        daemon.answer(code::kGetChannelInfo, channel_info_answer(driver_capability));
        ASSERT_EQ(buslibEnumerateHardware(), buslibOK);
        ASSERT_EQ(buslibChannelCount(), 1);
    }
    // How often the daemon was asked a control code so far.
    size_t requests_of(uint32_t control_code)
    {
        size_t count = 0;
        for (const auto &request : daemon.requests())
            count += request.second == control_code;
        return count;
    }
    // The input words of the last request of a control code on the handle the opens make (with init access).
    std::vector<uint32_t> input_words(uint32_t control_code)
    {
        return words(daemon.input("fdcard0a.init", control_code));
    }
    // An open handle on the channel, or a failed test.
    int open_handle(int flags = 0)
    {
        const int handle = buslibOpen(0, flags);
        EXPECT_GE(handle, 0);
        return handle;
    }
    // Waits until the daemon has no client left (a close ends the connection by itself).
    bool all_hung_up()
    {
        return vyr_test::eventually([this] { return daemon.open_connections() == 0; });
    }

    hw_test::PrivateDirectories dirs;
    hw_test::RecordingDaemon daemon;
};

// The open mode follows what the channel can and what the open asks: 0
// classic CAN, 1 CAN FD, 2 non-ISO CAN FD, 3 LIN; a channel that knows no
// modes is told none. A channel without capability 0x1 refuses only an open
// that requires it.
TEST_F(CardDriver, OpenModesByWhatTheChannelCanAndWhatTheOpenAsks)
{
    using namespace buslib_open;
    constexpr int none = -1;
    struct Case
    {
        uint32_t capability;
        int flags;
        int mode; // none: no open mode sent
    };
    const Case cases[] = {
        {driver_can_fd | driver_non_iso | driver_lin, 0, 0},
        {driver_can_fd | driver_non_iso | driver_lin, can_fd, 1},
        {driver_can_fd | driver_non_iso | driver_lin, can_fd_non_iso, 2},
        {driver_can_fd | driver_non_iso | driver_lin, lin, 3},
        {driver_can_fd, can_fd, 1},
        {driver_can_fd, can_fd_non_iso, 0},
        {driver_can_fd, lin, 0},
        {driver_non_iso, can_fd, 0},
        {driver_non_iso, can_fd_non_iso, 2},
        {driver_lin, 0, none},
        {driver_lin, can_fd, none},
        {driver_lin, lin, 3},
        {0, lin, none},
        {0, can_fd, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "capability " << c.capability << " flags " << c.flags);
        enumerate_with_capability(c.capability);
        const size_t before = requests_of(code::kSetOpenMode);
        const int handle = open_handle(c.flags);
        EXPECT_EQ(requests_of(code::kSetOpenMode), before + (c.mode != none));
        if (c.mode != none) {
            EXPECT_EQ(input_words(code::kSetOpenMode).at(0), uint32_t(c.mode));
        }
        EXPECT_EQ(buslibClose(handle), buslibOK);
    }

    enumerate_with_capability(driver_can_fd);
    EXPECT_EQ(buslibOpen(0, require_capability), buslibErrNotUsable);
    EXPECT_EQ(buslibClose(open_handle()), buslibOK);
    enumerate_with_capability(driver_can_fd | driver_open_flag_0x10);
    EXPECT_EQ(buslibClose(open_handle(require_capability)), buslibOK);
}

// A mode the driver refuses gives no handle, and the device opened for it is closed again.
TEST_F(CardDriver, AnOpenModeTheDriverRefusesGivesNoHandle)
{
    std::vector<uint8_t> refused(48);
    canio_put_u32(refused.data() + 12, 1);
    daemon.answer(code::kSetOpenMode, refused);
    EXPECT_EQ(buslibOpen(0, buslib_open::can_fd), buslibErrNotUsable);
    EXPECT_TRUE(all_hung_up());
    EXPECT_EQ(requests_of(code::kBusOn), 0u);
}

// What an open tells the driver and what a close does: the handle's channel
// index, its name (the program's process and the handle number, for the
// driver's list of users) and the transmit acknowledgements on; a close
// takes the channel off the bus before the device closes.
TEST_F(CardDriver, WhatAnOpenAndACloseTellTheDriver)
{
    const int handle = open_handle();
    EXPECT_EQ(input_words(code::kSetChannelIndex), std::vector<uint32_t>{0});
    const std::vector<uint8_t> name = daemon.input("fdcard0a.init", code::kSetHandleName);
    char expected[64];
    std::snprintf(expected, sizeof expected, "BUSLIB32.0.%lx.%d", long(getpid()), handle);
    EXPECT_STREQ(reinterpret_cast<const char *>(name.data()), expected);
    EXPECT_EQ(input_words(code::kSetChannelMode), (std::vector<uint32_t>{1, 0}));
    // The handle's event is not signalled before the driver has anything.
    int event_fd = -1;
    ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::event_handle, &event_fd, sizeof event_fd), buslibOK);
    pollfd event{event_fd, POLLIN, 0};
    EXPECT_EQ(poll(&event, 1, 0), 0);
    EXPECT_EQ(requests_of(code::kBusOff), 0u);
    EXPECT_EQ(buslibClose(handle), buslibOK);
    EXPECT_EQ(requests_of(code::kBusOff), 1u);
    EXPECT_TRUE(all_hung_up());
}

// An open asks for init access first and, unless it must have it, takes a
// plain slot when that is refused. A failure without init access gives no
// handle, even where its code would be ignored.
TEST_F(CardDriver, InitAccessAndTheFallBackToAPlainSlot)
{
    using namespace buslib_open;
    struct Case
    {
        const char *what;
        NTSTATUS init, plain; // the answers to the opens of the two kinds of device name
        int flags;
        int expected; // 0: a handle; 1: a handle with init access
    };
    const Case cases[] = {
        {"init access", nt::STATUS_SUCCESS, nt::STATUS_SUCCESS, 0, 1},
        {"init access refused", nt::STATUS_ACCESS_DENIED, nt::STATUS_SUCCESS, 0, 0},
        {"no init access asked", nt::STATUS_SUCCESS, nt::STATUS_SUCCESS, no_init_access, 0},
        {"init access required", nt::STATUS_ACCESS_DENIED, nt::STATUS_SUCCESS, require_init_access,
         buslibErrAccessDenied},
        {"exclusive needs init access", nt::STATUS_ACCESS_DENIED, nt::STATUS_SUCCESS, exclusive,
         buslibErrAccessDenied},
        {"every slot in use", nt::STATUS_ACCESS_DENIED, nt::STATUS_ACCESS_DENIED, 0, buslibErrHeld},
        {"device busy", nt::STATUS_ACCESS_DENIED, nt::STATUS_DEVICE_BUSY, 0, buslibErrHardware},
        {"device gone", nt::STATUS_OBJECT_NAME_NOT_FOUND, nt::STATUS_OBJECT_NAME_NOT_FOUND, 0, buslibErrHardware},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        daemon.answer_opens("fdcard0a.", c.plain);
        daemon.answer_opens("fdcard0a.init", c.init);
        const int handle = buslibOpen(0, c.flags);
        if (c.expected < 0) {
            EXPECT_EQ(handle, c.expected);
            continue;
        }
        ASSERT_GE(handle, 0);
        uint8_t init_access = 9;
        EXPECT_EQ(buslibIoControl(handle, buslib_ioctl::get_init_access, &init_access, 1), buslibOK);
        EXPECT_EQ(init_access, c.expected);
        EXPECT_EQ(buslibClose(handle), buslibOK);
    }
    daemon.answer_opens("fdcard0a.", nt::STATUS_SUCCESS);
    daemon.answer_opens("fdcard0a.init", nt::STATUS_SUCCESS);
}

// The driver's answers as results: an access the driver denies matters only
// to a handle with init access, and a link that broke is a failure however
// the last answer went.
TEST_F(CardDriver, DriverAnswersBecomeResults)
{
    const int handle = open_handle();
    const struct
    {
        NTSTATUS status;
        int with_init_access, without;
    } cases[] = {
        {nt::STATUS_ACCESS_DENIED, buslibErrAccessDenied, buslibOK},
        {nt::STATUS_INVALID_PARAMETER, buslibErrParam, buslibErrParam},
        {nt::STATUS_DEVICE_BUSY, buslibErrHardware, buslibErrHardware},
        {nt::STATUS_OBJECT_NAME_NOT_FOUND, buslibErrHardware, buslibErrHardware},
        {nt::STATUS_UNSUCCESSFUL, buslibErrInternal, buslibErrInternal},
        {platform::NTSTATUS(0xC00000BB), buslibErrHardware, buslibErrHardware}, // a status of no other kind
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        daemon.refuse(code::kBusOn, 0, c.status);
        uint8_t init_access = 1;
        ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::set_init_access, &init_access, 1), buslibOK);
        EXPECT_EQ(buslibBusOn(handle, false), c.with_init_access);
        init_access = 0;
        ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::set_init_access, &init_access, 1), buslibOK);
        EXPECT_EQ(buslibBusOn(handle, false), c.without);
        uint8_t read_back = 9;
        EXPECT_EQ(buslibIoControl(handle, buslib_ioctl::get_init_access, &read_back, 1), buslibOK);
        EXPECT_EQ(read_back, 0);
    }
    daemon.allow(code::kBusOn, 0);
    EXPECT_EQ(buslibBusOn(handle, false), buslibOK);
    daemon.hang_up();
    EXPECT_EQ(buslibBusOn(handle, false), buslibErrInternal);
    EXPECT_EQ(buslibBusOff(handle), buslibErrInternal);
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// Bus on hands the driver the handle's event only when asked to, and goes no
// further when the driver refuses it; bus off is the driver's answer.
TEST_F(CardDriver, BusOnAndOff)
{
    const int handle = open_handle();
    ASSERT_EQ(buslibBusOn(handle, false), buslibOK);
    EXPECT_EQ(requests_of(code::kSetNotification), 0u);
    ASSERT_EQ(buslibBusOn(handle, true), buslibOK);
    EXPECT_EQ(requests_of(code::kSetNotification), 1u);
    EXPECT_EQ(requests_of(code::kBusOn), 2u);

    daemon.refuse(code::kSetNotification, 0, nt::STATUS_DEVICE_BUSY);
    EXPECT_EQ(buslibBusOn(handle, true), buslibErrHardware);
    EXPECT_EQ(requests_of(code::kBusOn), 2u);

    daemon.refuse(code::kBusOff, 0, nt::STATUS_DEVICE_BUSY);
    EXPECT_EQ(buslibBusOff(handle), buslibErrHardware);
    daemon.allow(code::kBusOff, 0);
    EXPECT_EQ(buslibBusOff(handle), buslibOK);
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// A setting the driver refuses is not kept: the output mode reads back as it
// was, and an acceptance half goes out later with the other half as it was.
TEST_F(CardDriver, RefusedSettingsAreNotKept)
{
    const int handle = open_handle();
    // The driver's output mode: 1 silent (modes 0 and 1), 0 normal (mode 4).
    for (const auto &[mode, driver_mode] : {std::pair{0, 1u}, std::pair{1, 1u}, std::pair{4, 0u}}) {
        ASSERT_EQ(buslibSetOutputMode(handle, mode), buslibOK);
        EXPECT_EQ(input_words(code::kSetOutputMode), std::vector<uint32_t>{driver_mode}) << mode;
    }
    daemon.refuse(code::kSetOutputMode, 0, nt::STATUS_DEVICE_BUSY);
    EXPECT_EQ(buslibSetOutputMode(handle, 1), buslibErrHardware);
    int mode = 0;
    ASSERT_EQ(buslibGetOutputMode(handle, &mode), buslibOK);
    EXPECT_EQ(mode, 4);

    // Acceptance words go out as mask, code.
    ASSERT_EQ(buslibAccept(handle, 0x7F0, 4), buslibOK);
    ASSERT_EQ(buslibAccept(handle, 0x1F000000, 6), buslibOK);
    daemon.refuse(code::kSetAcceptance, 0, nt::STATUS_DEVICE_BUSY);
    EXPECT_EQ(buslibAccept(handle, 0x0FF, 4), buslibErrHardware);
    EXPECT_EQ(buslibAccept(handle, 0x0FFFFFFF, 6), buslibErrHardware);
    daemon.allow(code::kSetAcceptance, 0);
    ASSERT_EQ(buslibAccept(handle, 0x123, 3), buslibOK);
    EXPECT_EQ(input_words(code::kSetAcceptance), (std::vector<uint32_t>{0x7F0, 0x123}));
    ASSERT_EQ(buslibAccept(handle, 0x1234567, 5), buslibOK);
    EXPECT_EQ(input_words(code::kSetAcceptance),
              (std::vector<uint32_t>{0x1F000000 | record::kExtendedId, 0x1234567 | record::kExtendedId}));
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// The data phase's timing and the transceiver's mode go to the driver as
// they are given, and a refusal is the call's result.
TEST_F(CardDriver, DataPhaseTimingAndTransceiverModeGoToTheDriver)
{
    const int handle = open_handle(buslib_open::can_fd);
    ASSERT_EQ(buslibSetBitTimingFd(handle, 2000000, 7, 2, 2), buslibOK);
    EXPECT_EQ(input_words(code::kSetChipParamsFd), (std::vector<uint32_t>{2000000, 7, 2, 2, 0, 0}));
    daemon.refuse(code::kSetChipParamsFd, 0, nt::STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buslibSetBitTimingFd(handle, 8000000, 1, 1, 1), buslibErrParam);

    ASSERT_EQ(buslibSetTransceiverMode(handle, 5, 2), buslibOK);
    EXPECT_EQ(input_words(code::kSetTransceiverMode), (std::vector<uint32_t>{0, 5, 2}));
    daemon.refuse(code::kSetTransceiverMode, 0, nt::STATUS_DEVICE_BUSY);
    EXPECT_EQ(buslibSetTransceiverMode(handle, 1, 0), buslibErrHardware);
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// Transmit acknowledgements (0 produced, 1 delivered, 2 refused) and transmit
// requests are one channel mode: each setting leaves the other as it was.
TEST_F(CardDriver, AcknowledgementAndRequestSettingsMakeOneChannelMode)
{
    const int handle = open_handle();
    const struct
    {
        int item;
        uint8_t value;
        std::vector<uint32_t> mode; // acknowledgements produced, requests delivered
    } steps[] = {
        {buslib_ioctl::tx_request, 1, {1, 1}}, {buslib_ioctl::tx_ack, 2, {0, 1}}, {buslib_ioctl::tx_ack, 1, {1, 1}},
        {buslib_ioctl::tx_request, 0, {1, 0}}, {buslib_ioctl::tx_ack, 2, {0, 0}}, {buslib_ioctl::tx_request, 7, {0, 1}},
        {buslib_ioctl::tx_ack, 0, {1, 1}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(testing::Message() << step.item << " " << int(step.value));
        uint8_t value = step.value;
        EXPECT_EQ(buslibIoControl(handle, step.item, &value, 1), buslibOK);
        EXPECT_EQ(input_words(code::kSetChannelMode), step.mode);
    }
    uint8_t too_large = 3;
    EXPECT_EQ(buslibIoControl(handle, buslib_ioctl::tx_ack, &too_large, 1), buslibErrParam);
    EXPECT_EQ(input_words(code::kSetChannelMode), (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// Each control item needs its buffer and room for its value; the flushes
// need none and send only their own request.
TEST_F(CardDriver, ControlItemsAndTheirBuffers)
{
    const int handle = open_handle();
    const struct
    {
        int item;
        size_t size; // the room it needs
    } items[] = {
        {buslib_ioctl::tx_ack, 1},          {buslib_ioctl::tx_request, 1},
        {buslib_ioctl::rx_queue_level, 4},  {buslib_ioctl::event_handle, sizeof(int)},
        {buslib_ioctl::device_handle, sizeof(void *)}, {buslib_ioctl::set_init_access, 1},
        {buslib_ioctl::get_init_access, 1},
    };
    for (const auto &item : items) {
        SCOPED_TRACE(item.item);
        uint8_t buffer[16] = {};
        EXPECT_EQ(buslibIoControl(handle, item.item, nullptr, sizeof buffer), buslibErrParam);
        EXPECT_EQ(buslibIoControl(handle, item.item, buffer, item.size - 1), buslibErrParam);
        EXPECT_EQ(buslibIoControl(handle, item.item, buffer, item.size), buslibOK);
    }
    // The queue level in all its bytes, and none where the driver gives none.
    daemon.answer(code::kGetRxQueueLevel, {4, 3, 2, 1});
    uint32_t level = 0;
    ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::rx_queue_level, &level, sizeof level), buslibOK);
    EXPECT_EQ(level, 0x01020304u);
    daemon.refuse(code::kGetRxQueueLevel, 4, nt::STATUS_DEVICE_BUSY);
    EXPECT_EQ(buslibIoControl(handle, buslib_ioctl::rx_queue_level, &level, sizeof level), buslibErrHardware);
    EXPECT_EQ(level, 0u);
    for (const uint32_t flush : {code::kFlushRxQueue, code::kFlushTxQueue}) {
        SCOPED_TRACE(flush);
        const size_t rx = requests_of(code::kFlushRxQueue), tx = requests_of(code::kFlushTxQueue);
        const int item = flush == code::kFlushRxQueue ? buslib_ioctl::flush_rx_queue : buslib_ioctl::flush_tx_queue;
        EXPECT_EQ(buslibIoControl(handle, item, nullptr, 0), buslibOK);
        EXPECT_EQ(requests_of(code::kFlushRxQueue), rx + (flush == code::kFlushRxQueue));
        EXPECT_EQ(requests_of(code::kFlushTxQueue), tx + (flush == code::kFlushTxQueue));
    }
    // Outputs a caller does not want are left out.
    EXPECT_EQ(buslibGetBitTiming(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), buslibOK);
    EXPECT_EQ(buslibGetOutputMode(handle, nullptr), buslibErrParam);
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// Items of the channel data that come from the driver's answers.
TEST_F(CardDriver, ChannelDataFromTheDriver)
{
    std::vector<uint8_t> card2(128);
    canio_put_u32(card2.data(), 0xA1);
    canio_put_u32(card2.data() + 4, 0xA2);
    canio_put_u32(card2.data() + 8, 0xA3);
    daemon.answer(code::kGetCardInfo2, card2);
    std::vector<uint8_t> user_name(72);
    const std::string long_name = "Brake bus " + std::string(54, 'b'); // the 64 bytes the driver holds
    std::memcpy(user_name.data() + 8, long_name.data(), long_name.size());
    daemon.answer(code::kGetUserChannelName, user_name);
    std::vector<uint8_t> card = card_info_answer(48);
    canio_put_u32(card.data() + card_info::kSerialNumberAt, 0x5151);
    daemon.answer(code::kGetCardInfo, card);
    daemon.answer(code::kGetChannelInfo, channel_info_answer(driver_can_fd, 1)); // the card's second channel
    ASSERT_EQ(buslibEnumerateHardware(), buslibOK);

    uint32_t pair[2] = {};
    ASSERT_EQ(buslibGetChannelData(0, 8, pair, sizeof pair), buslibOK);
    EXPECT_EQ(std::vector<uint32_t>(pair, pair + 2), (std::vector<uint32_t>{1, 0x5678}));
    ASSERT_EQ(buslibGetChannelData(0, 11, pair, sizeof pair), buslibOK);
    EXPECT_EQ(std::vector<uint32_t>(pair, pair + 2), (std::vector<uint32_t>{0xA1, 0xA2}));
    for (const size_t short_size : {4, 7})
        EXPECT_EQ(buslibGetChannelData(0, 11, pair, short_size), buslibErrParam); // needs 8 bytes
    ASSERT_EQ(buslibGetChannelData(0, 18, pair, sizeof pair), buslibOK);
    EXPECT_EQ(std::vector<uint32_t>(pair, pair + 2), (std::vector<uint32_t>{0xA2, 0}));
    // A one-word item clears the rest of the buffer.
    uint8_t filled[12];
    std::memset(filled, 0xAA, sizeof filled);
    ASSERT_EQ(buslibGetChannelData(0, buslib_item::serial_number, filled, sizeof filled), buslibOK);
    EXPECT_EQ(std::vector<uint8_t>(filled, filled + 12), std::vector<uint8_t>({0x51, 0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The words of the card and of the layer itself, each with a second word of 0.
    const std::pair<int, uint32_t> card_words[] = {{2, 1}, {buslib_item::serial_number, 0x5151}, {9, 48}, {10, 2}, {16, 2}};
    for (const auto &[item, word] : card_words) {
        SCOPED_TRACE(item);
        uint32_t got[2] = {7, 7};
        ASSERT_EQ(buslibGetChannelData(0, item, got, sizeof got), buslibOK);
        EXPECT_EQ(std::vector<uint32_t>(got, got + 2), (std::vector<uint32_t>{word, 0}));
    }
    // The user name of the channel on its card, cut to the buffer.
    char name[80];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(buslibGetChannelData(0, buslib_item::user_channel_name, name, sizeof name), buslibOK);
    EXPECT_EQ(std::string(name), long_name);
    EXPECT_EQ(words(daemon.input("fdcard0a.2", code::kGetUserChannelName)).at(1), 1u);
    char short_name[6];
    ASSERT_EQ(buslibGetChannelData(0, buslib_item::user_channel_name, short_name, sizeof short_name), buslibOK);
    EXPECT_STREQ(short_name, "Brake");

    daemon.refuse(code::kGetCardInfo2, 128);
    EXPECT_EQ(buslibGetChannelData(0, 11, pair, sizeof pair), buslibErrNoItem);
    for (const uint32_t refused : {code::kGetCardInfo, code::kGetChannelInfo, code::kGetChannelCounters}) {
        SCOPED_TRACE(refused);
        for (const uint32_t size : {card_info::kSize, channel_info::kNewSize, channel_info::kSize, 312u, 32u})
            daemon.refuse(refused, size);
        EXPECT_EQ(buslibGetChannelData(0, buslib_item::card_type, pair, sizeof pair), buslibErrCardInfo);
        for (const uint32_t size : {card_info::kSize, channel_info::kNewSize, channel_info::kSize, 312u, 32u})
            daemon.allow(refused, size);
    }
}

// Cards come before virtual channels in the table, whichever comes first in
// the drivers' list; both virtual card types count as virtual.
TEST_F(CardDriver, VirtualChannelsAreListedAfterTheCards)
{
    const std::string devices[] = {"fdcard0a", "vcard0a"};
    daemon.answer_opens("vcard0a", nt::STATUS_SUCCESS);
    for (const uint32_t virtual_type : {1u, 44u}) {
        SCOPED_TRACE(virtual_type);
        // Each device in turn is the virtual one, so that the order of the list is not the answer.
        for (const std::string &virtual_device : devices) {
            const std::string &card = virtual_device == devices[0] ? devices[1] : devices[0];
            daemon.answer_for(virtual_device, code::kGetCardInfo, card_info_answer(virtual_type));
            daemon.answer_for(card, code::kGetCardInfo, card_info_answer(48));
            ASSERT_EQ(buslibEnumerateHardware(), buslibOK);
            ASSERT_EQ(buslibChannelCount(), 2);
            uint32_t type = 0;
            ASSERT_EQ(buslibGetChannelData(0, buslib_item::card_type, &type, sizeof type), buslibOK);
            EXPECT_EQ(type, 48u);
            ASSERT_EQ(buslibGetChannelData(1, buslib_item::card_type, &type, sizeof type), buslibOK);
            EXPECT_EQ(type, virtual_type);
        }
    }
}

// The table holds 32 channels; the devices beyond them are left out.
TEST_F(CardDriver, TheTableHoldsThirtyTwoChannels)
{
    ASSERT_EQ(canio_channel_devices().size(), 35u);
    daemon.answer_opens("vcard", nt::STATUS_SUCCESS);
    ASSERT_EQ(buslibEnumerateHardware(), buslibOK);
    EXPECT_EQ(buslibChannelCount(), 32);
    uint32_t type = 0;
    EXPECT_EQ(buslibGetChannelData(31, buslib_item::card_type, &type, sizeof type), buslibOK);
    EXPECT_EQ(type, 48u);
    EXPECT_EQ(buslibGetChannelData(32, buslib_item::card_type, &type, sizeof type), buslibErrParam);
    EXPECT_EQ(buslibClose(open_handle()), buslibOK);
}

// A fresh handle starts from nothing: no output mode or timing yet, and the
// acceptance half not yet set goes out as 0.
TEST_F(CardDriver, AFreshHandleStartsFromNothing)
{
    const int handle = open_handle();
    int mode = 7;
    ASSERT_EQ(buslibGetOutputMode(handle, &mode), buslibOK);
    EXPECT_EQ(mode, 0);
    long bitrate = 7;
    unsigned tseg1 = 7, tseg2 = 7, sjw = 7, samples = 7, sync_mode = 7;
    ASSERT_EQ(buslibGetBitTiming(handle, &bitrate, &tseg1, &tseg2, &sjw, &samples, &sync_mode), buslibOK);
    EXPECT_EQ(std::vector<long>({bitrate, long(tseg1), long(tseg2), long(sjw), long(samples)}), std::vector<long>(5, 0));
    EXPECT_EQ(sync_mode, 1u);
    // Each output alone, and each one left out, as a caller that wants only some of them.
    ASSERT_EQ(buslibSetBitTiming(handle, 500000, 5, 2, 1, 3, 0), buslibOK);
    const std::vector<long> set = {500000, 5, 2, 1, 3, 1};
    for (int mask = 1; mask < 64; ++mask) {
        if (__builtin_popcount(mask) != 1 && __builtin_popcount(mask) != 5)
            continue;
        SCOPED_TRACE(mask);
        long outputs[6] = {-1, -1, -1, -1, -1, -1};
        unsigned u[5] = {9, 9, 9, 9, 9};
        const auto wanted = [&](int i) { return (mask >> i) & 1; };
        ASSERT_EQ(buslibGetBitTiming(handle, wanted(0) ? &outputs[0] : nullptr, wanted(1) ? &u[0] : nullptr,
                                     wanted(2) ? &u[1] : nullptr, wanted(3) ? &u[2] : nullptr,
                                     wanted(4) ? &u[3] : nullptr, wanted(5) ? &u[4] : nullptr),
                  buslibOK);
        for (int i = 1; i < 6; ++i)
            outputs[i] = wanted(i) ? long(u[i - 1]) : -1;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(outputs[i], wanted(i) ? set[size_t(i)] : -1) << i;
    }
    EXPECT_EQ(buslibClose(handle), buslibOK);
    // Acceptance words go out as mask, code.
    const struct
    {
        int kind;
        std::vector<uint32_t> words;
    } halves[] = {
        {3, {0, 0x123}},
        {4, {0x123, 0}},
        {5, {0, 0x123 | record::kExtendedId}},
        {6, {0x123 | record::kExtendedId, 0}},
    };
    for (const auto &half : halves) {
        SCOPED_TRACE(half.kind);
        const int fresh = open_handle();
        ASSERT_EQ(buslibAccept(fresh, 0x123, half.kind), buslibOK);
        EXPECT_EQ(input_words(code::kSetAcceptance), half.words);
        EXPECT_EQ(buslibClose(fresh), buslibOK);
    }
}

// An enumeration that cannot have the tables' lock leaves them as they were.
TEST_F(CardDriver, AnEnumerationWithoutTheLockChangesNothing)
{
    buslib_set_lock_timeout_ms(20);
    {
        std::unique_lock<std::timed_mutex> held(buslib_global_lock());
        daemon.hang_up(); // an enumeration now would find no channel
        EXPECT_EQ(std::async(std::launch::async, buslibEnumerateHardware).get(), buslibOK);
        EXPECT_EQ(buslibChannelCount(), 1);
    }
    buslib_set_lock_timeout_ms(5000);
    EXPECT_EQ(buslibEnumerateHardware(), buslibOK);
    EXPECT_EQ(buslibChannelCount(), 0);
    uint32_t word = 0;
    EXPECT_EQ(buslibGetChannelData(0, buslib_item::card_type, &word, sizeof word), buslibErrParam); // no such channel

}

// Reads skip what is no frame and what the handle does not want, and give
// the flags of what they deliver; a driver that is not ready has nothing.
TEST_F(CardDriver, ReadsOfTheDriversRecords)
{
    using namespace vrbus::record;
    const int handle = open_handle();
    uint8_t deliver = 1;
    ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::tx_request, &deliver, 1), buslibOK);
    daemon.queue_read(read_record(kChipState, 0x00030201, 0, {}));
    daemon.queue_read(read_record(kFrame, 0x123, kErrorFrame | kOverrun, {}));
    daemon.queue_read(read_record(kFrame, 0x124 | kExtendedId, kTxRequest | kRemote, {}));
    daemon.queue_read(read_record(kFrame, 0x125, kTxAcknowledge, {1})); // acknowledgements are not delivered
    daemon.queue_read(read_record(kFrame, 0x126, 0, {1, 2, 3}));
    daemon.queue_read({}, nt::STATUS_DEVICE_NOT_READY);
    daemon.queue_read({}, nt::STATUS_INVALID_PARAMETER);

    const struct
    {
        int result;
        long id;
        unsigned flags;
    } expected[] = {
        {buslibOK, 0x123, buslib_msg::error_frame | buslib_msg::overrun},
        {buslibOK, 0x124, buslib_msg::extended | buslib_msg::tx_request | buslib_msg::remote},
        {buslibOK, 0x126, buslib_msg::standard},
        {buslibErrNoMsg, -1, 99},
        {buslibErrInternal, -1, 99},
        {buslibErrNoMsg, -1, 99},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.id);
        long id = -1;
        unsigned flags = 99;
        uint8_t data[8] = {};
        EXPECT_EQ(buslibRead(handle, &id, data, nullptr, &flags, nullptr), e.result);
        EXPECT_EQ(id, e.id);
        EXPECT_EQ(flags, e.flags);
    }
    daemon.queue_read(read_record(kFrame, 0x127, 0, {1, 2, 3}));
    EXPECT_EQ(buslibRead(handle, nullptr, nullptr, nullptr, nullptr, nullptr), buslibOK);

    // A record that says more than 8 bytes gives 8, into no byte beyond them;
    // the time is always 0 here.
    std::vector<uint8_t> long_record = read_record(kFrame, 0x129, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    long_record[kLengthAt] = 20;
    daemon.queue_read(long_record);
    struct
    {
        uint8_t data[8];
        uint8_t after[16];
    } buffer;
    std::memset(&buffer, 0xAA, sizeof buffer);
    unsigned length = 0;
    unsigned long time = 7;
    ASSERT_EQ(buslibRead(handle, nullptr, buffer.data, &length, nullptr, &time), buslibOK);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<uint8_t>(buffer.after, buffer.after + 16), std::vector<uint8_t>(16, 0xAA));
    EXPECT_EQ(time, 0ul);

    // Requests not asked for are skipped, whatever the acknowledgements are set to.
    uint8_t off = 0, refused = 2;
    ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::tx_request, &off, 1), buslibOK);
    ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::tx_ack, &refused, 1), buslibOK);
    daemon.queue_read(read_record(kFrame, 0x12A, kTxRequest, {}));
    daemon.queue_read(read_record(kFrame, 0x12B, 0, {}));
    long id = 0;
    ASSERT_EQ(buslibRead(handle, &id, nullptr, nullptr, nullptr, nullptr), buslibOK);
    EXPECT_EQ(id, 0x12B);
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// Frames written together: a run of classic frames in one write, a CAN FD
// frame in one of its own; what the driver did not take whole counts as not
// written, and a frame that cannot be coded ends the call before it.
TEST_F(CardDriver, FramesWrittenTogether)
{
    using vrbus::record::kSize;
    const int handle = open_handle();
    const uint8_t data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const BuslibFrame classic{0x100, data, 8, buslib_msg::standard};
    const BuslibFrame fd{0x200, data, 20, buslib_msg::standard | buslib_msg::can_fd};
    const BuslibFrame wrong{0x300, data, 9, buslib_msg::standard};
    std::vector<size_t> sizes; // of the writes so far

    const auto write = [&](std::vector<BuslibFrame> frames, unsigned expected_written) {
        unsigned written = 99;
        const int result = buslibWriteFrames(handle, frames.data(), unsigned(frames.size()), &written);
        EXPECT_EQ(written, expected_written);
        sizes.clear();
        for (const std::vector<uint8_t> &bytes : daemon.writes())
            sizes.push_back(bytes.size());
        return result;
    };
    EXPECT_EQ(write({classic, classic, fd, classic}, 4), buslibOK);
    EXPECT_EQ(sizes, (std::vector<size_t>{2 * kSize, 2 * kSize, kSize}));
    const std::vector<uint8_t> last = daemon.writes().back(); // the last classic frame, not a record again
    EXPECT_EQ(std::vector<uint8_t>(last.begin() + record::kDataAt, last.begin() + record::kDataAt + 8),
              std::vector<uint8_t>(data, data + 8));
    EXPECT_EQ(canio_get_u32(last.data() + record::kIdAt), 0x100u);

    // A CAN FD frame right after one classic frame goes alone too; the longest takes five records.
    const uint8_t longest[64] = {1, 2, 3};
    const BuslibFrame fd64{0x201, longest, 64, buslib_msg::standard | buslib_msg::can_fd};
    const size_t writes_so_far = daemon.writes().size();
    EXPECT_EQ(write({classic, fd, fd64}, 3), buslibOK);
    EXPECT_EQ(std::vector<size_t>(sizes.begin() + long(writes_so_far), sizes.end()),
              (std::vector<size_t>{kSize, 2 * kSize, 5 * kSize}));
    ASSERT_EQ(buslibWrite(handle, 0x202, longest, 64, buslib_msg::standard | buslib_msg::can_fd), buslibOK);
    EXPECT_EQ(daemon.writes().back().size(), 5 * kSize);

    EXPECT_EQ(write({classic, wrong, classic}, 1), buslibErrParam);
    EXPECT_EQ(sizes.size(), 8u); // the classic frame before it only
    EXPECT_EQ(write({wrong}, 0), buslibErrParam);
    EXPECT_EQ(sizes.size(), 8u); // no empty write

    daemon.take_writes_up_to(kSize);
    EXPECT_EQ(write({fd}, 0), buslibErrTxQueueFull);
    EXPECT_EQ(write({classic, classic}, 1), buslibErrTxQueueFull);
    // A run cut short after frames that went out before it: the call ends at the first frame not taken.
    daemon.take_writes_up_to(2 * kSize);
    const size_t writes_before = daemon.writes().size();
    EXPECT_EQ(write({fd, classic, classic, classic}, 3), buslibErrTxQueueFull);
    EXPECT_EQ(sizes.size(), writes_before + 2);
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// The provider's channel list from the access layer's table, and the transceiver's items.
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
