// What the start of a CAN interface asks of its channel, on stand-in
// channels that note each request, without the bus daemon: the open for LIN
// or CAN, the CAN FD settings a channel refuses, the acceptance filters, and
// whose clock a channel takes; and the frames written, or refused, alone or
// at the end of a timer step.
#include "core/timer_wheel.h"
#include "core/vyr_app_globals.h"
#include "bare_channel.h"
#include "core/vyr_signal_if_type.h"
#include "core/lin_schedule_table.h"
#include "core/candb_signal.h"
#include "core/db_signal_record.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_signal_listener.h"
#include "interfaces/can/lin_schedule.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "interfaces/hardware/can_hw_provider.h"
#include "settings/qtb_config.h"
#include "test_support.h"
#include "vyr_test_shell.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The channels of the stand-in cards: two on card 0, one on card 1, all of
// one card type and transceiver, a hybrid CAN/LIN channel (card 0 of another
// type) and a channel that carries a LIN cable.
struct StandinRecord
{
    const char *name;
    int32_t card_number;
    int32_t card_type;
    int32_t transceiver;
};
const StandinRecord standin_records[] = {
    {"Stand-in #1 (Channel 1)", 0, 3, 1},
    {"Stand-in #1 (Channel 2)", 0, 3, 1},
    {"Stand-in #2 (Channel 1)", 1, 3, 1},
    {"Hybrid #1 (Channel 1)", 0, 84, canhwTransceiverCanFdLin},
    {"Cable #1 (Channel 1)", 2, 3, canhwTransceiverLin},
};
constexpr int cable_channel = 4;

std::string hex_pair(const char *what, uint32_t first, uint32_t second)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %X %X", what, first, second);
    return text;
}

// A channel that accepts every request but those its test refuses, and notes
// the requests a start's outcome depends on.
class NotingChannel : public BareChannel
{
public:
    NotingChannel(std::vector<std::string> &notes, std::vector<VyrCanMessage> &written, CANhwStatus fd_params,
                  CANhwStatus writes, const void *provider)
        : m_notes(notes), m_written(written), m_fd_params(fd_params), m_writes(writes), m_provider(provider)
    {
    }
    CANhwStatus write(VyrCanMessage &message) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "write %X", message.id);
        m_notes.push_back(text);
        m_written.push_back(message);
        return message.id == refused_id ? canhwErrorWrongParameter : m_writes;
    }
    static constexpr uint32_t refused_id = 0x666;
    const void *provider_data() override { return m_provider; }
    bool is_fd_capable() override { return fd_capable; }
    CANhwStatus set_fd_mode(bool enable, int mode) override
    {
        m_notes.push_back("CAN FD mode " + std::to_string(enable) + " " + std::to_string(mode));
        return refused("CAN FD mode");
    }
    CANhwStatus set_bus_params(long bitrate, unsigned tseg1, unsigned tseg2, unsigned sjw, unsigned samples,
                               unsigned sync_mode) override
    {
        char text[96];
        std::snprintf(text, sizeof text, "bus params %ld %u %u %u %u %u", bitrate, tseg1, tseg2, sjw, samples,
                      sync_mode);
        m_notes.push_back(text);
        return canhwSuccess;
    }
    CANhwStatus set_bus_params_fd(long, unsigned, unsigned, unsigned) override
    {
        m_notes.push_back("CAN FD timing");
        return m_fd_params;
    }
    CANhwStatus open(bool lin_mode) override
    {
        m_notes.push_back(lin_mode ? "open LIN" : "open CAN");
        return refused("open");
    }
    CANhwStatus close() override
    {
        m_notes.push_back("closed");
        return canhwSuccess;
    }
    CANhwStatus busoff() override
    {
        m_notes.push_back("bus off");
        return canhwSuccess;
    }
    CANhwStatus read_can_message(VyrCanMessage *) override
    {
        m_notes.push_back("read");
        return canhwNoMessage;
    }
    CANhwStatus request_statistic(int) override
    {
        m_notes.push_back("statistic");
        return canhwSuccess;
    }
    bool event_follows_every_entry() override { return events_follow; }
    CANhwStatus get_event_handle(platform::WaitHandle *handle) override
    {
        if (!gives_handles)
            return canhwErrorNotImplemented;
        handle->fd = event_fd;
        return canhwSuccess;
    }
    CANhwStatus get_connection_handle(platform::WaitHandle *handle) override
    {
        *handle = platform::WaitHandle{};
        if (!gives_handles)
            return canhwErrorNotImplemented;
        handle->fd = connection_fd;
        return canhwSuccess;
    }
    // Handles no one waits on: a test's wait function looks for them only.
    static constexpr int event_fd = 1001;
    static constexpr int connection_fd = 1002;
    CANhwStatus set_acceptance_std(uint32_t code, uint32_t mask) override
    {
        m_notes.push_back(hex_pair("standard", code, mask));
        return canhwSuccess;
    }
    CANhwStatus set_acceptance_ext(uint32_t code, uint32_t mask) override
    {
        m_notes.push_back(hex_pair("extended", code, mask));
        return canhwSuccess;
    }
    CANhwStatus set_clock_offset(CANhwChannel *) override
    {
        m_notes.push_back("clock taken over");
        return canhwSuccess;
    }
    CANhwStatus adjust_clock_offset(int milliseconds) override
    {
        m_notes.push_back("clock moved back");
        m_notes.push_back("by " + std::to_string(milliseconds) + " ms");
        return canhwSuccess;
    }
    CANhwStatus set_output_mode(bool) override { return refused("output mode"); }
    CANhwStatus buson() override { return refused("bus on"); }
    CANhwStatus map_rx_queue() override
    {
        m_notes.push_back("queue mapped");
        return refused("map queue");
    }
    CANhwStatus connect_channel(CANhwChannel *) override { return refused("connect"); }
    CANhwStatus enable_tx_ack() override
    {
        m_notes.push_back("transmit acknowledgements");
        return canhwSuccess;
    }
    CANhwStatus enable_timer_events(bool on) override
    {
        m_notes.push_back(on ? "timer events" : "no timer events");
        return canhwSuccess;
    }
    CANhwStatus set_notify_target(CANhwNotifyCallback callback, void *context) override
    {
        if (!callback)
            m_notes.push_back("notify target cleared");
        notify = callback;
        notify_context = context;
        return canhwSuccess;
    }
    // Reports as the channel's reader gives them.
    void report(int32_t kind, int32_t value) const
    {
        if (notify)
            notify(kind, notify_context, 1, 0, value);
    }

    CANhwNotifyCallback notify = nullptr;
    void *notify_context = nullptr;
    // The answer a test gives to a request, by the request's name.
    std::map<std::string, CANhwStatus> *answers = nullptr;
    bool fd_capable = true;
    bool events_follow = false;
    bool gives_handles = false;

private:
    CANhwStatus refused(const std::string &request) const
    {
        const auto answer = answers ? answers->find(request) : std::map<std::string, CANhwStatus>::iterator();
        return answers && answer != answers->end() ? answer->second : canhwSuccess;
    }

    std::vector<std::string> &m_notes;
    std::vector<VyrCanMessage> &m_written;
    CANhwStatus m_fd_params;
    CANhwStatus m_writes;
    const void *m_provider;
};

// Lists its channels itself (it stays out of the program's provider list);
// the notes of each channel are the test's to read.
class NotingProvider : public CANhwProvider
{
public:
    NotingProvider() : CANhwProvider("Stand-in", nullptr) {}
    int initialize_driver() override { return 0; }
    int uninitialize_driver() override { return 0; }
    int enumerate_channels() override
    {
        int index = 0;
        for (const StandinRecord &r : standin_records)
            CANhwChannelInfoList::global().append(
                new CANhwChannelInfo(r.name, "Stand-in", "", this, r.card_number, index++, 1, r.card_type, r.transceiver));
        return 0;
    }
    std::unique_ptr<CANhwChannel> create_channel(const CANhwChannelInfo &info) override
    {
        const size_t index = size_t(info.channel_index());
        auto channel = std::make_unique<NotingChannel>(notes[index], written[index], fd_params, writes, this);
        if (index == 0)
            channel->answers = &answers;
        channel->fd_capable = fd_capable;
        channel->events_follow = events_follow;
        channel->gives_handles = gives_handles;
        channels[index] = channel.get();
        return channel;
    }
    std::map<std::string, CANhwStatus> answers; // of the first channel
    NotingChannel *channels[std::size(standin_records)] = {};
    std::vector<std::string> notes[std::size(standin_records)];
    std::vector<VyrCanMessage> written[std::size(standin_records)];
    CANhwStatus fd_params = canhwSuccess;
    CANhwStatus writes = canhwSuccess;
    bool fd_capable = true;
    bool events_follow = false;
    bool gives_handles = false;
};

class CanChannelStart : public ::testing::Test
{
protected:
    void SetUp() override { provider.enumerate_channels(); }
    void TearDown() override
    {
        stop_all();
        CANhwChannelInfoList::global().clear();
    }

    // Stops the interfaces started and lets them all go: the end of a case.
    void stop_all()
    {
        for (VyrCanIf *can : running)
            EXPECT_EQ(can->stop(), 0);
        running.clear();
        owned.clear();
    }

    // A LIN interface given a description file runs as the master of its tables.
    VyrCanIf *make(const char *type, int channel, const QString &master_description = QString())
    {
        QtbConfigGroup group;
        group.write_string("channel", standin_records[channel].name);
        if (!master_description.isEmpty()) {
            group.write_int("protocol_mode", 0);
            group.write_int("candb_file_count", 1);
            group.write_string("candb_file_0", master_description);
        }
        std::unique_ptr<VyrSignalIf> made = create_signal_if(type, &group, nullptr, &shell.notification);
        auto *can = dynamic_cast<VyrCanIf *>(made.get());
        EXPECT_NE(can, nullptr);
        made.release();
        owned.emplace_back(can);
        return can;
    }

    // The channel start alone: bus on would start a LIN cable, which no one plays here.
    void start(VyrCanIf *can)
    {
        can->set_timer(&shell.wheel, false);
        ASSERT_EQ(can->prepare_start(), 0);
        ASSERT_EQ(can->startup(), 0);
        running.push_back(can);
    }

    bool noted(int channel, const std::string &note) const
    {
        const std::vector<std::string> &notes = provider.notes[channel];
        return std::find(notes.begin(), notes.end(), note) != notes.end();
    }

    NotingProvider provider;
    vyr_test::VyrTestShell shell;
    std::vector<std::unique_ptr<VyrCanIf>> owned;
    std::vector<VyrCanIf *> running;
};

// Only a LIN interface on a hybrid channel opens it for LIN; a LIN cable's
// channel is opened for CAN, which carries its frames.
TEST_F(CanChannelStart, OpenForLinOnlyOnAHybridChannel)
{
    const struct
    {
        const char *type;
        int channel;
        const char *open;
    } cases[] = {
        {"CAN", 3, "open CAN"},
        {"LIN", 3, "open LIN"},
        {"LIN", 0, "open CAN"},
        {"CAN", 0, "open CAN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on " + standin_records[c.channel].name);
        provider.notes[c.channel].clear();
        start(make(c.type, c.channel));
        EXPECT_TRUE(noted(c.channel, c.open));
        stop_all();
    }
}

// What the start does when the channel refuses a request: a silent mode the
// channel does not know is no fault; a refused bus on or connection ends the
// start with its error. Bus on asks for the transmit acknowledgements.
TEST_F(CanChannelStart, RefusedRequestsOfTheStart)
{
    const struct
    {
        const char *request;
        CANhwStatus answer;
        int result;
        const char *line; // or none
    } cases[] = {
        {"output mode", canhwErrorWrongParameter, 0, "Warning in CAN 2: Set CAN bus driver mode failed (ErrorWrongParameter)."},
        {"output mode", canhwErrorNotImplemented, 0, nullptr},
        {"bus on", canhwErrorHardwareFailed, -1, "Error in CAN 2: CAN bus-on command failed (ErrorHardwareFailed)."},
        {"connect", canhwErrorIncompatibleHardware, -1, "Error in CAN 2: CAN interface 'CAN 2' connect to 'CAN 1' failed."},
        {"map queue", canhwErrorDriverFailed, -1, "Error in CAN 2: CAN interface 'CAN 2' mapping of receive queue failed."},
        {"map queue", canhwErrorNotImplemented, 0, nullptr},
        {"nothing", canhwSuccess, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.request) + " answered " + std::to_string(c.answer));
        provider.answers = {{c.request, c.answer}};
        provider.notes[0].clear();
        shell.lines.clear();
        VyrCanIf *partner = make("CAN", 1);
        VyrCanIf *can = make("CAN", 0);
        if (std::string(c.request) == "connect")
            can->set_connect_to_channel("CAN1");
        start(partner);
        can->set_timer(&shell.wheel, false);
        ASSERT_EQ(can->prepare_start(), 0);
        const int started = can->startup();
        running.push_back(can);
        EXPECT_EQ(started == 0 ? can->go_online() : started, c.result);
        EXPECT_EQ(std::count_if(shell.lines.begin(), shell.lines.end(),
                                [](const vyr_test::VyrTestShell::Line &line) {
                                    return line.text.rfind("Warning", 0) == 0 || line.text.rfind("Error", 0) == 0;
                                }),
                  c.line ? 1 : 0);
        if (c.line) {
            EXPECT_TRUE(shell.has_line(c.line));
        }
        EXPECT_EQ(noted(0, "transmit acknowledgements"), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(can->bus_state(), canhwBusErrorActive);
        }
        stop_all();
    }
}

// The bus state and the error counters of an interface come from the reports of
// their own kind only.
TEST_F(CanChannelStart, EachReportSetsItsOwnState)
{
    VyrCanIf *can = make("CAN", 0);
    start(can);
    ASSERT_NE(provider.channels[0], nullptr);
    const std::pair<VyrCanIf::Statistic, int32_t> reports[] = {
        {VyrCanIf::TxErr, 5},          {VyrCanIf::RxErr, 9},          {VyrCanIf::BusStatus, canhwBusWarning},
        {VyrCanIf::BusLoad, 700},      {VyrCanIf::StandardMessages, 300}, {VyrCanIf::ErrorFrames, 2},
        {VyrCanIf::MessageRate, 40}, {VyrCanIf::ExtendedMessages, 30}};
    for (const auto &[kind, value] : reports)
        provider.channels[0]->report(kind, value);
    EXPECT_EQ(can->tx_error_counter(), 5);
    EXPECT_EQ(can->rx_error_counter(), 9);
    EXPECT_EQ(can->bus_state(), canhwBusWarning);

    // A value of the last measurement is no value of the next one.
    SignalRecord *load = can->statistic_signal(VyrCanIf::BusLoad);
    load->set_double(0.7);
    EXPECT_EQ(can->stop(), 0);
    running.clear();
    start(can);
    EXPECT_EQ(load->state(), SignalRecord::NoValue);
}

// The driver's timer events are asked for only with the start option and by
// the interface that drives the timers.
TEST_F(CanChannelStart, TimerEventsOnlyWithTheOptionForTheTimerDriver)
{
    const bool option_before = vyr_app_options().use_timerevents;
    for (const bool option : {false, true}) {
        for (const bool drives : {false, true}) {
            SCOPED_TRACE(std::to_string(option) + " " + std::to_string(drives));
            vyr_app_options().use_timerevents = option;
            provider.notes[0].clear();
            VyrCanIf *can = make("CAN", 0);
            can->set_timer(&shell.wheel, drives);
            ASSERT_EQ(can->prepare_start(), 0);
            ASSERT_EQ(can->startup(), 0);
            running.push_back(can);
            EXPECT_EQ(noted(0, "timer events"), option && drives);
            stop_all();
        }
    }
    vyr_app_options().use_timerevents = option_before;
}

// A connected interface reads through its partner's queue and maps none of its own.
TEST_F(CanChannelStart, AConnectedInterfaceMapsNoQueue)
{
    VyrCanIf *partner = make("CAN", 1);
    VyrCanIf *connected = make("CAN", 0);
    connected->set_connect_to_channel("CAN1");
    start(partner);
    start(connected);
    EXPECT_EQ(connected->partner(), partner);
    EXPECT_TRUE(noted(1, "queue mapped"));
    EXPECT_FALSE(noted(0, "queue mapped"));
    // Started again without the connection, it has no partner and maps its own.
    EXPECT_EQ(connected->stop(), 0);
    running.pop_back();
    connected->set_connect_to_channel(QString());
    start(connected);
    EXPECT_EQ(connected->partner(), nullptr);
    EXPECT_TRUE(noted(0, "queue mapped"));
}

// The CAN FD data-phase timing goes to the channel only where CAN FD is on,
// and a channel that takes it gives no warning.
TEST_F(CanChannelStart, CanFdTimingOnlyWhereCanFdIsOn)
{
    for (const bool fd : {false, true}) {
        SCOPED_TRACE(fd);
        provider.notes[0].clear();
        shell.lines.clear();
        VyrCanIf *can = make("CAN", 0);
        can->set_fd_timing(fd, 80000000, 2, 15, 4, 4);
        start(can);
        EXPECT_EQ(noted(0, "CAN FD timing"), fd);
        EXPECT_FALSE(shell.has_line("Warning in CAN 1: Set CAN bus params/CANFD failed (Success)."));
        stop_all();
    }
}

// A channel of another card is moved back by the largest head start, in
// milliseconds, of the channels started before it; the first by none.
TEST_F(CanChannelStart, AChannelOfAnotherCardIsMovedBackByTheHeadStart)
{
    vyr_test::ClockInstaller installer;
    installer.clock.set_us(999000);
    start(make("CAN", 0)); // at 0.999 s
    installer.clock.set_us(1500000);
    start(make("CAN", 1)); // at 1.5 s, on the same card: takes its clock
    installer.clock.set_us(2999000);
    start(make("CAN", 2)); // at 2.999 s, on another card: 2 s after the first
    EXPECT_TRUE(noted(0, "by 0 ms"));
    EXPECT_TRUE(noted(2, "by 2000 ms"));
}

// A LIN interface's channel gives no clock to a CAN interface on its card.
TEST_F(CanChannelStart, ALinChannelGivesNoClock)
{
    start(make("LIN", 0));
    start(make("CAN", 1));
    EXPECT_TRUE(noted(1, "clock moved back"));
    EXPECT_FALSE(noted(1, "clock taken over"));
}

TEST_F(CanChannelStart, RefusedCanFdBitTimingIsReported)
{
    provider.fd_params = canhwErrorWrongParameter;
    VyrCanIf *can = make("CAN", 0);
    can->set_fd_timing(true, 80000000, 2, 15, 4, 4);
    start(can);
    EXPECT_TRUE(shell.has_line("Warning in CAN 1: Set CAN bus params/CANFD failed (ErrorWrongParameter)."));
}

// A blocked width closes the channel's own filter; else it gets the code and mask.
TEST_F(CanChannelStart, AcceptanceFiltersReachTheChannel)
{
    const struct
    {
        bool block_std, block_ext;
        const char *standard;
        const char *extended;
    } cases[] = {
        {false, false, "standard 120 7F8", "extended 1234000 1FFFF000"},
        {true, false, "standard FFF FFF", "extended 1234000 1FFFF000"},
        {false, true, "standard 120 7F8", "extended 3FFFFFFF 3FFFFFFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.standard) + ", " + c.extended);
        provider.notes[0].clear();
        VyrCanIf *can = make("CAN", 0);
        can->filter_std().code = 0x120;
        can->filter_std().mask = 0x7F8;
        can->filter_std().block_all = c.block_std;
        can->filter_ext().code = 0x1234000;
        can->filter_ext().mask = 0x1FFFF000;
        can->filter_ext().block_all = c.block_ext;
        start(can);
        EXPECT_TRUE(noted(0, c.standard));
        EXPECT_TRUE(noted(0, c.extended));
        stop_all();
    }
}

// A channel takes over the clock of a channel of its own card started
// before it; on another card of the same type, or on a card of another type
// that has the same number, it is moved back instead.
TEST_F(CanChannelStart, OnlyChannelsOfOneCardShareTheirClock)
{
    start(make("CAN", 0));
    start(make("CAN", 1));
    start(make("CAN", 2));
    start(make("CAN", 3));
    EXPECT_TRUE(noted(1, "clock taken over"));
    EXPECT_FALSE(noted(1, "clock moved back"));
    for (const int channel : {2, 3}) {
        SCOPED_TRACE(standin_records[channel].name);
        EXPECT_TRUE(noted(channel, "clock moved back"));
        EXPECT_FALSE(noted(channel, "clock taken over"));
    }
}

// A channel whose start failed before it was open gives no clock to a
// channel of its card started later.
TEST_F(CanChannelStart, AChannelThatFailedToOpenGivesNoClock)
{
    provider.answers = {{"open", canhwErrorHardwareFailed}};
    VyrCanIf *failed = make("CAN", 0);
    failed->set_timer(&shell.wheel, false);
    ASSERT_EQ(failed->prepare_start(), 0);
    EXPECT_EQ(failed->startup(), -1);
    start(make("CAN", 1));
    EXPECT_TRUE(noted(1, "clock moved back"));
    EXPECT_FALSE(noted(1, "clock taken over"));
}

// A stopped CAN interface leaves its hybrid channel to a LIN interface.
TEST_F(CanChannelStart, AStoppedInterfaceLeavesItsHybridChannelFree)
{
    VyrCanIf *can = make("CAN", 3);
    start(can);
    EXPECT_EQ(can->stop(), 0);
    running.clear();
    start(make("LIN", 3));
    EXPECT_TRUE(noted(3, "open LIN"));
}

// A frame handed over for the end of a timer step (outside a step it goes at
// once) is written unless the interface or its channel refuses it; the
// sender learns which. A LIN interface writes a frame's six identifier bits
// unless the frame carries the cable's own bits, at the step end or at once.
TEST_F(CanChannelStart, FramesWrittenAtTheStepEnd)
{
    struct Sender : VyrStepSender
    {
        void frame_sent(bool sent) override { results.push_back(sent); }
        std::vector<bool> results;
    };
    const auto send = [this](VyrCanIf *can, std::vector<uint32_t> ids) {
        Sender sender;
        for (uint32_t id : ids) {
            VyrCanMessage frame;
            frame.id = id;
            can->send_at_step_end(shell.wheel, frame, &sender);
        }
        return sender.results;
    };
    const auto warned = [this] {
        return std::any_of(shell.lines.begin(), shell.lines.end(), [](const vyr_test::VyrTestShell::Line &line) {
            return line.text.find("Transmission of CAN packets not allowed") != std::string::npos;
        });
    };

    VyrCanIf *idle = make("CAN", 0); // no measurement: no channel
    EXPECT_EQ(send(idle, {0x100}), std::vector<bool>({false}));

    VyrCanIf *listener = make("CAN-RX", 1);
    start(listener);
    EXPECT_EQ(send(listener, {0x100}), std::vector<bool>({false}));
    EXPECT_TRUE(warned());
    EXPECT_FALSE(noted(1, "write 100"));

    VyrCanIf *lin = make("LIN", 2);
    start(lin);
    // 0x10 and 0x01 with their parity bits; 0x210 carries a cable bit.
    const std::vector<uint32_t> lin_ids = {0x50, 0x41, 0x210};
    const std::vector<std::string> lin_written = {"write 10", "write 1", "write 210"};
    EXPECT_EQ(send(lin, lin_ids), std::vector<bool>({true, true, true}));
    EXPECT_EQ(std::vector<std::string>(provider.notes[2].end() - 3, provider.notes[2].end()), lin_written);
    // A frame sent at once fares alike.
    for (uint32_t id : lin_ids) {
        VyrCanMessage frame;
        frame.id = id;
        EXPECT_EQ(lin->send_message(&frame, false), 0);
    }
    EXPECT_EQ(std::vector<std::string>(provider.notes[2].end() - 3, provider.notes[2].end()), lin_written);
}

// A LIN frame's send buffer holds the eight bytes of a classic frame: a
// longer write goes out in the frame's slot as its first eight, whatever the
// channel could carry.
TEST_F(CanChannelStart, ALinSlotSendsAtMostEightBytesOfALongerWrite)
{
    VYR_REQUIRE_TESTDATA();
    VyrCanIf *lin =
        make("LIN", 3, QString::fromStdString(vyr_test::testdata_dir()) + "/ldf/ldfparser/tests/ldf/lin20.ldf");
    lin->set_fd_timing(true, 80000000, 2, 15, 4, 4);
    start(lin);
    VyrLinScheduleTable *table = lin->lin_schedule().find("MySchedule1");
    ASSERT_NE(table, nullptr);
    lin->lin_schedule().activate(table);
    VyrCanMessage written;
    written.id = 1; // VL1_CEM_Frm1, the master's frame of the table's first slot
    written.dlc = 12;
    for (uint8_t i = 0; i < 12; ++i)
        written.data[i] = uint8_t(0x5A + i);
    ASSERT_EQ(lin->send_message(&written, true), 0);
    std::vector<VyrCanMessage> &frames = provider.written[3];
    frames.clear();
    for (int slot = 0; slot < 2; ++slot)
        shell.wheel.advance(table->due_time());
    const auto sent = std::find_if(frames.begin(), frames.end(), [](const VyrCanMessage &m) { return m.id == 1; });
    ASSERT_NE(sent, frames.end());
    EXPECT_EQ(std::vector<uint8_t>(sent->data, sent->data + sent->dlc),
              std::vector<uint8_t>(written.data, written.data + 8));
}

// The frames handed over during a timer step go at its end in their order;
// one that the channel refuses is reported and the rest are written on.
TEST_F(CanChannelStart, AFrameRefusedAtTheStepEndLeavesTheOthersGoing)
{
    struct Batch : TimerEntry, VyrStepSender
    {
        Batch(VyrCanIf *can, TimerWheel &wheel) : m_can(can), m_wheel(wheel) {}
        void fire(uint32_t, uint32_t) override
        {
            for (uint32_t id : {0x100u, NotingChannel::refused_id, 0x200u}) {
                VyrCanMessage frame;
                frame.id = id;
                m_can->send_at_step_end(m_wheel, frame, this);
            }
        }
        void frame_sent(bool sent) override { results.push_back(sent); }
        std::vector<bool> results;
        VyrCanIf *m_can;
        TimerWheel &m_wheel;
    };
    VyrCanIf *can = make("CAN", 0);
    start(can);
    provider.notes[0].clear();
    Batch batch(can, shell.wheel);
    shell.wheel.schedule(&batch, 1);
    shell.wheel.advance(shell.wheel.current_time() + 1);
    EXPECT_EQ(batch.results, std::vector<bool>({true, false, true}));
    EXPECT_EQ(provider.notes[0], std::vector<std::string>({"write 100", "write 666", "write 200"}));
}

// A frame the channel refuses is not sent, alone or at the step end.
TEST_F(CanChannelStart, FramesTheChannelRefuses)
{
    provider.writes = canhwErrorWrongParameter;
    VyrCanIf *can = make("CAN", 0);
    start(can);
    VyrCanMessage frame;
    frame.id = 0x100;
    EXPECT_EQ(can->send_message(&frame, false), -1);
    struct Sender : VyrStepSender
    {
        void frame_sent(bool sent) override { results.push_back(sent); }
        std::vector<bool> results;
    } sender;
    can->send_at_step_end(shell.wheel, frame, &sender);
    EXPECT_EQ(sender.results, std::vector<bool>({false}));
}

// Only the first CAN interface of a channel asks for its statistics, every
// second once on the bus; a LIN interface on the channel does not count, and
// an interface moved to a channel of its own asks again.
TEST_F(CanChannelStart, OnlyTheFirstCanInterfaceOfAChannelAsksForStatistics)
{
    VyrCanIf *first = make("CAN", 0);
    VyrCanIf *second = make("CAN", 0);
    VyrCanIf *other = make("CAN", 1);
    VyrCanIf *lin = make("LIN", 2);
    VyrCanIf *after_lin = make("CAN", 2);
    for (VyrCanIf *can : {first, second, other, lin, after_lin})
        start(can);
    ASSERT_EQ(first->go_online(), 0);
    ASSERT_EQ(second->go_online(), 0);
    EXPECT_TRUE(first->requests_statistics());
    EXPECT_FALSE(second->requests_statistics());
    EXPECT_TRUE(other->requests_statistics());
    EXPECT_TRUE(after_lin->requests_statistics());

    provider.notes[0].clear();
    shell.wheel.advance(shell.wheel.current_time() + VyrCanIf::statistic_period_ms);
    EXPECT_EQ(std::count(provider.notes[0].begin(), provider.notes[0].end(), "statistic"), 1);

    stop_all();
    second = make("CAN", 0);
    VyrCanIf *moved = make("CAN", 0);
    start(second);
    start(moved);
    EXPECT_FALSE(moved->requests_statistics());
    EXPECT_EQ(moved->stop(), 0);
    running.pop_back();
    moved->set_channel_name(standin_records[1].name);
    start(moved);
    EXPECT_TRUE(moved->requests_statistics());
}

// An interface that is not in the program's interface list starts as well
// and asks for its channel's statistics.
TEST_F(CanChannelStart, AnInterfaceOutsideTheListStarts)
{
    make("CAN", 1);
    VyrCanIf *unlisted = make("CAN", 0);
    unlink_signal_if(unlisted);
    start(unlisted);
    EXPECT_TRUE(unlisted->requests_statistics());
}

// The CAN FD mode goes to a channel that knows CAN FD (enabled, then the
// mode), a refusal with a warning; a channel without CAN FD gets no FD
// timing and a warning when CAN FD is on.
TEST_F(CanChannelStart, CanFdSettingsTheChannelIsGiven)
{
    const struct
    {
        bool capable, enabled;
        CANhwStatus mode_answer;
        const char *mode_note; // or none
        bool fd_timing;
        const char *line; // or none
    } cases[] = {
        {true, true, canhwSuccess, "CAN FD mode 1 0", true, nullptr},
        {true, false, canhwSuccess, "CAN FD mode 0 0", false, nullptr},
        {true, true, canhwErrorHardwareFailed, "CAN FD mode 1 0", true,
         "Warning in CAN 1: Set CAN FD operation mode failed (ErrorHardwareFailed)."},
        {false, true, canhwSuccess, nullptr, false, "Warning in CAN 1: CAN FD not supported on this channel."},
        {false, false, canhwSuccess, nullptr, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.capable) + " " + std::to_string(c.enabled) + " " + std::to_string(c.mode_answer));
        provider.fd_capable = c.capable;
        provider.answers = {{"CAN FD mode", c.mode_answer}};
        provider.notes[0].clear();
        shell.lines.clear();
        VyrCanIf *can = make("CAN", 0);
        can->set_fd_timing(c.enabled, 80000000, 2, 15, 4, 4);
        start(can);
        const std::vector<std::string> &notes = provider.notes[0];
        EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                                [](const std::string &note) { return note.rfind("CAN FD mode", 0) == 0; }),
                  c.mode_note ? 1 : 0);
        if (c.mode_note) {
            EXPECT_TRUE(noted(0, c.mode_note));
        }
        EXPECT_EQ(noted(0, "CAN FD timing"), c.fd_timing);
        EXPECT_EQ(std::count_if(shell.lines.begin(), shell.lines.end(),
                                [](const vyr_test::VyrTestShell::Line &line) { return line.text.rfind("Warning", 0) == 0; }),
                  c.line ? 1 : 0);
        if (c.line) {
            EXPECT_TRUE(shell.has_line(c.line));
        }
        stop_all();
    }
}

// The channel of a LIN cable runs its CAN side at 500 kBit/s with tseg1=5,
// tseg2=2 or tseg1=11, tseg2=4 (one sample, SJW 1), not silent; any other
// setting is replaced by the first timing with a warning.
TEST_F(CanChannelStart, ALinCableRunsItsCanSideAtOneOfTwoTimings)
{
    const struct
    {
        int bitrate, tseg1, tseg2, sjw, samples;
        bool silent;
        const char *params;
        bool forced;
    } cases[] = {
        {500000, 5, 2, 1, 1, false, "bus params 500000 5 2 1 1 0", false},
        {500000, 11, 4, 1, 1, false, "bus params 500000 11 4 1 1 0", false},
        {500000, 5, 4, 1, 1, false, "bus params 500000 5 2 1 1 0", true},
        {500000, 11, 2, 1, 1, false, "bus params 500000 5 2 1 1 0", true},
        {500000, 5, 3, 1, 1, false, "bus params 500000 5 2 1 1 0", true},
        {500000, 6, 2, 1, 1, false, "bus params 500000 5 2 1 1 0", true},
        {500000, 11, 5, 1, 1, false, "bus params 500000 5 2 1 1 0", true},
        {500000, 11, 4, 2, 1, false, "bus params 500000 5 2 1 1 0", true},
        {1000000, 5, 2, 1, 1, false, "bus params 500000 5 2 1 1 0", true},
        {500000, 5, 2, 1, 1, true, "bus params 500000 5 2 1 1 0", true},
    };
    const std::string warning = "Warning in CAN 1: LIN cable detected - forcing bitrate to 500 kBit/s, tseg1=5, tseg2=2.";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bitrate) + " " + std::to_string(c.tseg1) + " " + std::to_string(c.tseg2) + " " +
                     std::to_string(c.sjw) + " " + std::to_string(c.silent));
        provider.notes[cable_channel].clear();
        shell.lines.clear();
        VyrCanIf *can = make("CAN", cable_channel);
        can->set_bit_timing(c.bitrate, c.tseg1, c.tseg2, c.sjw, c.samples);
        can->set_silent_mode(c.silent);
        start(can);
        EXPECT_TRUE(noted(cable_channel, c.params));
        EXPECT_EQ(shell.has_line(warning), c.forced);
        EXPECT_FALSE(can->silent_mode());
        stop_all();
    }
}

// The thread looks for frames every 10 ms unless it drives the timer wheel
// or the channel's event follows every entry: then it waits whole seconds.
// A LIN cable's channel is always looked at, and an interface without a
// channel polls as well.
TEST_F(CanChannelStart, TheThreadsCycle)
{
    const struct
    {
        const char *type;
        bool drives, events_follow, channel;
        int cycle;
    } cases[] = {
        {"CAN", false, false, true, 10},  {"CAN", false, true, true, 1000}, {"CAN", true, false, true, 1000},
        {"LIN", false, true, true, 10},   {"CAN", false, true, false, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.drives) + " " + std::to_string(c.events_follow) +
                     " " + std::to_string(c.channel));
        provider.events_follow = c.events_follow;
        VyrCanIf *can = make(c.type, 0);
        can->set_timer(&shell.wheel, c.drives);
        ASSERT_EQ(can->prepare_start(), 0);
        if (c.channel) {
            ASSERT_EQ(can->startup(), 0);
        }
        running.push_back(can);
        ASSERT_EQ(can->start(), 0);
        EXPECT_EQ(can->cycle_time(), c.cycle);
        stop_all();
    }
}

// The thread of an unconnected interface waits on the channel's event and
// on its driver connection.
TEST_F(CanChannelStart, TheThreadWaitsOnTheChannelsEventAndConnection)
{
    provider.gives_handles = true;
    VyrCanIf *can = make("CAN", 0);
    std::mutex mutex;
    std::vector<int> fds;
    can->set_wait_function([&](const std::vector<platform::WaitHandle> &handles, int64_t timeout_us) {
        if (handles.size() > 5) {
            std::lock_guard<std::mutex> lock(mutex);
            if (fds.empty())
                for (const platform::WaitHandle &handle : handles)
                    fds.push_back(handle.fd);
        }
        // The stand-in's handles are no real ones: only the interface's own are waited on.
        return platform::wait_any_us({handles.begin(), handles.begin() + std::min<size_t>(handles.size(), 5)},
                                     timeout_us);
    });
    start(can);
    ASSERT_EQ(can->start(), 0);
    ASSERT_TRUE(vyr_test::eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !fds.empty();
    }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::count(fds.begin(), fds.end(), NotingChannel::event_fd), 1);
    EXPECT_EQ(std::count(fds.begin(), fds.end(), NotingChannel::connection_fd), 1);
}

// Stop lets the channel report no more, takes it off the bus, reads the
// frames that came before, then closes it.
TEST_F(CanChannelStart, StopTakesTheChannelOffTheBusThenClosesIt)
{
    VyrCanIf *can = make("CAN", 0);
    start(can);
    provider.notes[0].clear();
    EXPECT_EQ(can->stop(), 0);
    running.clear();
    std::vector<std::string> notes = provider.notes[0];
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    EXPECT_EQ(notes, std::vector<std::string>({"notify target cleared", "bus off", "read", "closed"}));
}

// A thread that does not end keeps the channel: stop answers -1 and leaves
// it on the bus; a later stop closes it.
TEST_F(CanChannelStart, AStopWhoseThreadDoesNotEndLeavesTheChannelOpen)
{
    VyrCanIf *can = make("CAN", 0);
    std::atomic<bool> thread_ends{false};
    can->set_wait_function([&](const std::vector<platform::WaitHandle> &handles, int64_t timeout_us) {
        if (handles.size() == 1 && !thread_ends)
            return platform::wait_timeout; // as if the thread never finished
        return platform::wait_any_us(handles, timeout_us);
    });
    start(can);
    ASSERT_EQ(can->start(), 0);
    EXPECT_EQ(can->stop(), -1);
    EXPECT_FALSE(noted(0, "bus off"));
    EXPECT_FALSE(noted(0, "closed"));
    EXPECT_NE(can->channel(), nullptr);
    thread_ends = true;
    EXPECT_EQ(can->stop(), 0);
    running.clear();
    EXPECT_TRUE(noted(0, "closed"));
}

// A database signal followed during a measurement is observed while it runs
// and no longer once it stopped.
TEST_F(CanChannelStart, StopEndsTheObservationOfDatabaseSignals)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("speed.dbc");
    ASSERT_TRUE(vyr_test::write_file(path, "VERSION \"\"\n\nBU_: ECU\n\nBO_ 256 Speed: 8 ECU\n"
                                           " SG_ Value : 0|16@1+ (1,0) [0|65535] \"\" Vector__XXX\n"));
    VyrCanIf *can = make("CAN", 0);
    can->set_database_files({path});
    ASSERT_EQ(can->load_databases(), 0);
    DbSignalRecord *bound = nullptr;
    for (SignalRecord *signal = can->signal_list()->first(); signal && !bound; signal = can->signal_list()->next())
        if (signal->has_flag(SignalRecord::DatabaseBound))
            bound = dynamic_cast<DbSignalRecord *>(signal);
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(bound->db_signal(), nullptr);
    struct Listener : VyrSignalListener
    {
        ~Listener() override { detach(); }
        void value_changed(const SignalValue &) override {}
    } listener;
    ASSERT_EQ(can->add_signal_listener(&listener, bound), 0);
    start(can);
    EXPECT_TRUE(bound->db_signal()->has_observers());
    EXPECT_EQ(can->stop(), 0);
    running.clear();
    EXPECT_FALSE(bound->db_signal()->has_observers());
}

} // namespace
