// The rules of the CAN receive loop and its dispatch, each with its own case,
// on stand-in channels that yield crafted frames, without the bus daemon: the
// CAN FD flags with CAN FD off and on, the frames that reach the transport
// channels, frames that carry another interface's channel number, and
// trigger conditions on remote frames; and a LIN cable command on a channel
// whose reads fail.
#include "bare_channel.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond_can.h"
#include "diag/transport/transport_protocol.h"
#include "diag/transport/transport_protocol_type.h"
#include "interfaces/can/can_script_binding.h"
#include "interfaces/can/can_tp_channel.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "interfaces/hardware/can_hw_provider.h"
#include "settings/qtb_config.h"
#include "vyr_test_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int standin_channels = 3;
constexpr int32_t card_type_virtual = 1; // no transceiver warning

std::string standin_name(int index)
{
    return "Stand-in #1 (Channel " + std::to_string(index + 1) + ")";
}

// The channel number of a frame that the stand-in stamps as a driver does.
constexpr uint8_t unstamped = 0xFF;

// What a stand-in channel's reads do: deliver the waiting frames, or fail
// (a device gone); how often they were asked.
struct StandinReads
{
    std::deque<VyrCanMessage> waiting;
    bool failing = false;
    int count = 0;
};

// A channel that reads the frames its test put into its queue and accepts
// every setting. A frame keeps the channel number the test gave it, else it
// gets the channel's own.
class StandinChannel : public BareChannel
{
public:
    StandinChannel(StandinReads &reads, const void *provider)
        : m_reads(reads), m_waiting(reads.waiting), m_provider(provider)
    {
    }
    CANhwStatus read_can_message(VyrCanMessage *message) override
    {
        ++m_reads.count;
        if (m_reads.failing)
            return canhwErrorHardwareFailed;
        if (m_waiting.empty())
            return canhwNoMessage;
        *message = m_waiting.front();
        m_waiting.pop_front();
        if (message->channel == unstamped)
            message->channel = uint8_t(m_index);
        return canhwSuccess;
    }
    CANhwStatus set_channel_index(int index) override
    {
        m_index = index;
        return canhwSuccess;
    }
    const void *provider_data() override { return m_provider; }
    bool is_fd_capable() override { return true; }
    CANhwStatus set_fd_mode(bool, int) override { return canhwSuccess; }
    CANhwStatus set_bus_params_fd(long, unsigned, unsigned, unsigned) override { return canhwSuccess; }

private:
    StandinReads &m_reads;
    std::deque<VyrCanMessage> &m_waiting;
    const void *m_provider;
    int m_index = 0;
};

// Lists its channels itself (it stays out of the program's provider list);
// the frames waiting on each channel are the test's to fill.
class StandinProvider : public CANhwProvider
{
public:
    StandinProvider() : CANhwProvider("Stand-in", nullptr) {}
    int initialize_driver() override { return 0; }
    int uninitialize_driver() override { return 0; }
    int enumerate_channels() override
    {
        for (int i = 0; i < standin_channels; ++i)
            CANhwChannelInfoList::global().append(
                new CANhwChannelInfo(standin_name(i), "Stand-in", "", this, 0, i, i + 1, card_type_virtual, 0));
        return 0;
    }
    std::unique_ptr<CANhwChannel> create_channel(const CANhwChannelInfo &info) override
    {
        return std::make_unique<StandinChannel>(reads[size_t(info.channel_index())], this);
    }
    std::array<StandinReads, standin_channels> reads;
};

VyrCanMessage frame(uint32_t id, uint32_t flags, uint8_t dlc = 1)
{
    VyrCanMessage message;
    message.id = id;
    message.flags = flags;
    message.dlc = dlc;
    message.channel = unstamped;
    message.data[0] = uint8_t(id);
    return message;
}

// A transport protocol that notes what its channel was fed.
class NotingProtocol : public TransportProtocol
{
public:
    static std::vector<std::string> noted;
    explicit NotingProtocol(TransportChannel *channel) : TransportProtocol(channel, 8) {}
    void receive_frame(const uint8_t *, int length, uint32_t key) override
    {
        noted.push_back("received " + hex(key) + " length " + std::to_string(length));
    }
    void on_tx_confirmed(uint32_t key) override { noted.push_back("sent " + hex(key)); }
    void reset() override {}
    void transmit() override {}

private:
    static std::string hex(uint32_t key)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%X", key);
        return text;
    }
};
std::vector<std::string> NotingProtocol::noted;
const TransportProtocolType noting_type("Noting", nullptr, nullptr, 0, [](const char *, TransportChannel *channel) {
    return std::unique_ptr<TransportProtocol>(std::make_unique<NotingProtocol>(channel));
});

class CanDispatchRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        provider.enumerate_channels();
        VyrTriggerList::set_instance(&triggers);
        VyrTriggerCondList::set_instance(&conditions);
    }
    void TearDown() override
    {
        for (VyrCanIf *can : running)
            EXPECT_EQ(can->stop(), 0);
        owned.clear();
        VyrTriggerCondList::set_instance(nullptr);
        VyrTriggerList::set_instance(nullptr);
        CANhwChannelInfoList::global().clear();
    }

    // An interface on the stand-in channel, with a queue that takes what it delivers.
    VyrCanIf *make(int channel, const std::string &connect_to = "")
    {
        QtbConfigGroup group;
        group.write_string("channel", standin_name(channel).c_str());
        group.write_string("connect_to_channel", connect_to.c_str());
        std::unique_ptr<VyrSignalIf> made = create_signal_if("CAN", &group, nullptr, &shell.notification);
        auto *can = dynamic_cast<VyrCanIf *>(made.get());
        EXPECT_NE(can, nullptr);
        made.release();
        owned.emplace_back(can);
        queues.push_back(std::make_unique<VyrMessageQueue>(0, 64, 1000));
        can->add_message_listener(queues.back().get());
        return can;
    }

    // Channel start and bus on in start order, without the receive threads:
    // the test runs the receive loops.
    void start(const std::vector<VyrCanIf *> &interfaces)
    {
        for (int order : {0, 1}) {
            for (VyrCanIf *can : interfaces) {
                if (can->start_order() != order)
                    continue;
                can->set_timer(&shell.wheel, false);
                ASSERT_EQ(can->prepare_start(), 0);
                ASSERT_EQ(can->startup(), 0);
                ASSERT_EQ(can->go_online(), 0);
                running.push_back(can);
            }
        }
    }

    // The frames come in on the channel; one pass of its interface's receive loop.
    void receive(int channel, VyrCanIf *reader, const std::vector<VyrCanMessage> &frames)
    {
        for (const VyrCanMessage &m : frames)
            provider.reads[size_t(channel)].waiting.push_back(m);
        reader->cyclic();
        EXPECT_TRUE(provider.reads[size_t(channel)].waiting.empty());
    }

    // (identifier, flags) of the frames the interface's queue took.
    std::vector<std::pair<uint32_t, uint32_t>> delivered(VyrCanIf *can)
    {
        std::vector<std::pair<uint32_t, uint32_t>> frames;
        VyrMessageQueue &queue = *queues[size_t(std::find_if(owned.begin(), owned.end(),
                                                             [can](const auto &o) { return o.get() == can; }) -
                                                owned.begin())];
        VyrCanMessage m;
        while (queue.get(m) == 0)
            frames.emplace_back(m.id, m.flags);
        return frames;
    }

    VyrTrigger *condition(VyrCanIf *can, const char *name, const char *first, const char *last = "",
                          std::vector<VyrTriggerCondDataCan::ByteTest> byte_tests = {})
    {
        auto *trigger = new VyrTrigger(&triggers, name);
        auto *cond = new VyrTriggerCond(&conditions);
        cond->set_target(trigger);
        cond->set_action(VyrTriggerCond::SetTrigger);
        auto data = std::make_unique<VyrTriggerCondDataCan>();
        data->can_if = QString::fromStdString(can->make_id());
        data->message_id_start = first;
        data->message_id_end = last;
        std::copy(byte_tests.begin(), byte_tests.end(), data->byte_tests.begin());
        cond->set_cond_data(std::move(data));
        return trigger;
    }

    vyr_test::VyrTestShell shell;
    StandinProvider provider;
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    // The queues outlive their interfaces' last receive pass, at the stop.
    std::vector<std::unique_ptr<VyrMessageQueue>> queues;
    std::vector<std::unique_ptr<VyrCanIf>> owned;
    std::vector<VyrCanIf *> running;
};

constexpr uint32_t fd_flags =
    VyrCanMessage::FdFrame | VyrCanMessage::BitRateSwitch | VyrCanMessage::ErrorStateIndicator;

TEST_F(CanDispatchRules, CanFdFlagsAreClearedWhenCanFdIsOffAndKeptWhenOn)
{
    VyrCanIf *classic = make(0);
    VyrCanIf *fd = make(1);
    fd->set_fd_timing(true, 80000000, 1, 2, 1, 1);
    start({classic, fd});
    const std::vector<VyrCanMessage> frames = {
        frame(0x100, fd_flags | VyrCanMessage::Extended, 12),
        frame(0x101, VyrCanMessage::BitRateSwitch),
        frame(0x102, VyrCanMessage::ErrorStateIndicator | VyrCanMessage::Remote),
    };
    receive(0, classic, frames);
    receive(1, fd, frames);
    using Delivered = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(delivered(classic),
              (Delivered{{0x100, VyrCanMessage::Extended}, {0x101, 0}, {0x102, VyrCanMessage::Remote}}));
    EXPECT_EQ(delivered(fd), (Delivered{{0x100, fd_flags | VyrCanMessage::Extended},
                                        {0x101, VyrCanMessage::BitRateSwitch},
                                        {0x102, VyrCanMessage::ErrorStateIndicator | VyrCanMessage::Remote}}));
}

// Remote, error and transmit-request frames stay away from the transport
// channels; the echo of a sent frame confirms the transmission.
TEST_F(CanDispatchRules, TransportChannelsGetDataFramesAndEchoes)
{
    NotingProtocol::noted.clear();
    VyrCanIf *can = make(0);
    can->script_binding()->tp_channels().add(
        std::make_unique<VyrCanTpChannel>(can->script_binding(), 0x700, 0x701, "Noting", "noting"));
    start({can});
    receive(0, can,
            {frame(0x700, 0, 3), frame(0x700, VyrCanMessage::Remote), frame(0x700, VyrCanMessage::ErrorFrame),
             frame(0x700, VyrCanMessage::TxRequest), frame(0x700, VyrCanMessage::Extended),
             frame(0x701, VyrCanMessage::TxAck), frame(0x701, 0), frame(0x700, VyrCanMessage::TxAck)});
    EXPECT_EQ(NotingProtocol::noted, (std::vector<std::string>{"received 700 length 3", "sent 701"}));
    EXPECT_EQ(delivered(can).size(), 8u); // the listeners see every frame
}

// A connected interface's frames come through its partner's channel with the
// connected one's number; a number of an interface that is not connected, or
// of none, leaves the frame with the reader.
TEST_F(CanDispatchRules, ChannelNumbersOfOtherInterfaces)
{
    VyrCanIf *reader = make(0);
    VyrCanIf *connected = make(1, reader->make_id());
    VyrCanIf *unconnected = make(2);
    start({reader, connected, unconnected});
    ASSERT_EQ(connected->partner(), reader);
    ASSERT_EQ(unconnected->partner(), nullptr);
    const auto stamped = [](uint32_t id, int channel) {
        VyrCanMessage m = frame(id, 0);
        m.channel = uint8_t(channel);
        return m;
    };
    receive(0, reader,
            {stamped(0x1, reader->message_channel_number()), stamped(0x2, connected->message_channel_number()),
             stamped(0x3, unconnected->message_channel_number()), stamped(0x4, can_channel_count())});
    using Delivered = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(delivered(reader), (Delivered{{0x1, 0}, {0x3, 0}, {0x4, 0}}));
    EXPECT_EQ(delivered(connected), (Delivered{{0x2, 0}}));
    EXPECT_TRUE(delivered(unconnected).empty());
}

VyrCanMessage with_last_byte(VyrCanMessage message, uint8_t value)
{
    message.data[7] = value;
    return message;
}

// A condition on a remote identifier fires on remote frames of it only, and
// one on a data identifier on data frames only; ranges likewise. The byte
// tests reach the last data byte.
// A frame handler (a calibration master's) gets the frame's time on the
// channel's clock, its milliseconds as seconds and microseconds.
TEST_F(CanDispatchRules, FrameHandlersGetTheFramesTime)
{
    struct TimeNoter : VyrSignalIfHandler
    {
        TimeNoter() : VyrSignalIfHandler(0x100) {}
        int on_frame(const uint8_t *, int, const TimeValue &time, const void *) override
        {
            noted.push_back(time);
            return 0;
        }
        std::vector<TimeValue> noted;
    } handler;
    VyrCanIf *can = make(0);
    can->add_handler(&handler);
    start({can});
    // Times on either side of a whole second as well.
    const uint32_t times[] = {12345, 1000, 999};
    std::vector<VyrCanMessage> frames;
    for (uint32_t time : times) {
        frames.push_back(frame(0x100, 0));
        frames.back().time = time;
    }
    receive(0, can, frames);
    can->remove_handler(&handler);
    std::vector<std::pair<uint32_t, uint32_t>> noted;
    for (const TimeValue &time : handler.noted)
        noted.emplace_back(time.seconds, time.microseconds);
    EXPECT_EQ(noted, (std::vector<std::pair<uint32_t, uint32_t>>{{12, 345000}, {1, 0}, {0, 999000}}));
}

TEST_F(CanDispatchRules, TriggerConditionsTellRemoteFromDataFramesAndTestEveryByte)
{
    VyrCanIf *can = make(0);
    VyrTrigger *data = condition(can, "data", "100h");
    VyrTrigger *remote = condition(can, "remote", "100hr");
    VyrTrigger *remote_range = condition(can, "remote range", "200hr", "2FFh");
    VyrTrigger *extended_remote = condition(can, "extended remote", "100hxr");
    VyrTrigger *error = condition(can, "error", "ERR");
    std::vector<VyrTriggerCondDataCan::ByteTest> last_byte(8);
    last_byte[7] = {true, 0x55, 0xFF, VyrTriggerCondDataCan::Equal};
    VyrTrigger *last_byte_tested = condition(can, "last byte", "400h", "", last_byte);
    // An identifier that neither the databases nor the syntax know matches no frame.
    VyrTrigger *unknown = condition(can, "unknown", "Nonsense");
    const std::vector<VyrTrigger *> all = {data, remote, remote_range, extended_remote, error, last_byte_tested,
                                           unknown};
    start({can});
    const struct
    {
        VyrCanMessage frame;
        std::vector<VyrTrigger *> fired;
    } cases[] = {
        {frame(0x100, 0), {data}},
        {frame(0x100, VyrCanMessage::Remote), {remote}},
        {frame(0x101, VyrCanMessage::Remote), {}},
        {frame(0x100, VyrCanMessage::Remote | VyrCanMessage::Extended), {extended_remote}},
        {frame(0x100, VyrCanMessage::Extended), {}},
        {frame(0x200, VyrCanMessage::Remote), {remote_range}},
        {frame(0x2FF, VyrCanMessage::Remote), {remote_range}},
        {frame(0x300, VyrCanMessage::Remote), {}},
        {frame(0x250, 0), {}},
        {frame(0x100, VyrCanMessage::ErrorFrame | VyrCanMessage::Remote), {error}},
        {with_last_byte(frame(0x400, 0, 8), 0x55), {last_byte_tested}},
        {with_last_byte(frame(0x400, 0, 8), 0x54), {}},
        {frame(0x000, 0), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.frame.id << " flags " << c.frame.flags);
        for (VyrTrigger *trigger : all)
            trigger->reset();
        receive(0, can, {c.frame});
        for (VyrTrigger *trigger : all)
            EXPECT_EQ(trigger->state() != 0,
                      std::find(c.fired.begin(), c.fired.end(), trigger) != c.fired.end())
                << trigger->name().toStdString();
    }
}

// A frame that carries an overrun mark is reported once and still delivered;
// a channel that does not count the frames it lost gives the line without a
// count.
TEST_F(CanDispatchRules, OverrunMarksAreReportedAndTheirFramesDelivered)
{
    VyrCanIf *can = make(0);
    start({can});
    shell.lines.clear();
    receive(0, can,
            {frame(0x100, VyrCanMessage::SoftwareOverrun), frame(0x101, VyrCanMessage::HardwareOverrun),
             frame(0x102, 0)});
    std::vector<std::string> warnings;
    for (const auto &line : shell.lines)
        if (const size_t at = line.text.find("****"); at != std::string::npos)
            warnings.push_back(line.text.substr(at));
    EXPECT_EQ(warnings, (std::vector<std::string>{"**** SW Overrun in CAN driver ****",
                                                  "**** HW Overrun in CAN driver ****"}));
    EXPECT_EQ(delivered(can).size(), 3u);
}

// A cable command on a channel whose reads fail ends at the first failed
// read, rather than waiting out the cable's answer time.
TEST_F(CanDispatchRules, ACableCommandEndsAtTheFirstFailedRead)
{
    VyrCanIf *can = make(0);
    start({can});
    StandinReads &reads = provider.reads[0];
    reads.failing = true;
    reads.count = 0;
    EXPECT_EQ(can->linbox().check_power(), LinboxCable::read_failed);
    EXPECT_EQ(reads.count, 1);
    reads.failing = false;
}

} // namespace
