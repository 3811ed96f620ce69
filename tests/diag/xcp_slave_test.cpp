// The XCP master against a real XCP-on-UDP slave on 127.0.0.1: the session,
// memory reads and writes at the addresses of the A2L file that the running
// slave wrote, DAQ on two of its events, and the roads of a reply to the
// waiting command with what each keeps (late replies, time-outs, DAQ
// packets between).
#include "xcp_peer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_value.h"
#include "description/a2l/asap2_importer.h"
#include "diag/calibration/daq_list.h"
#include "recording_sink.h"
#include "tests/common/eventually.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One sample: the value's bytes read as a little-endian number (the slave's
// byte order) and the receive time in microseconds.
struct Sample
{
    uint32_t value;
    uint64_t time_us;
};

class RecordingEntry : public DaqOdtEntry
{
public:
    RecordingEntry(uint32_t channel, uint32_t address, uint8_t extension, uint32_t size)
        : DaqOdtEntry(channel, address, 0, size)
    {
        set_extension(extension);
    }
    void on_sample(const uint8_t *data, uint32_t size, int, uint32_t time_low, uint32_t time_high) override
    {
        uint32_t value = 0;
        std::memcpy(&value, data, std::min<uint32_t>(size, 4));
        std::lock_guard<std::mutex> lock(m_lock);
        m_samples.push_back({value, uint64_t(time_high) << 32 | time_low});
    }
    std::vector<Sample> samples() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_samples;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Sample> m_samples;
};

// The objects and events of the A2L file the slave wrote.
class SlaveDescription
{
public:
    explicit SlaveDescription(const QString &path)
    {
        m_workspace->add_ref();
        m_workspace->set_sink(&m_sink);
        Asap2Importer importer(path.toLocal8Bit().constData());
        importer.set_sink(&m_sink);
        m_result = importer.read_a2l(m_workspace);
    }
    ~SlaveDescription() { DescriptionNode::release(m_workspace); }
    int result() const { return m_result; }

    DescriptionLayer *module() const
    {
        auto *project =
            static_cast<DescriptionLayer *>(m_workspace->data_list(DescriptionWorkspace::layers_word)->first());
        return static_cast<DescriptionLayer *>(project->data_list(DescriptionLayer::child_layers_word)->first());
    }
    DescriptionObject *object(const char *name) const
    {
        return static_cast<DescriptionObject *>(
            module()->data_list(DescriptionLayer::objects_word)->find_by_name(name));
    }
    static uint32_t word_value(DescriptionNode *node, int word)
    {
        auto *value = static_cast<DescriptionValue *>(node->data_ref(word));
        return value ? uint32_t(value->int_value()) : 0;
    }
    uint32_t address(const char *name) const { return word_value(object(name), DescriptionObject::address_word); }
    uint8_t extension(const char *name) const
    {
        return uint8_t(word_value(object(name), DescriptionObject::address_extension_word));
    }
    // The channel number of an XCP event.
    int event_channel(const char *name) const
    {
        auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        DescriptionNode *event = xcp ? xcp->events()->find_by_name(name) : nullptr;
        return event ? int(word_value(event, 2)) : -1;
    }

private:
    RecordingSink m_sink;
    DescriptionWorkspace *m_workspace = new DescriptionWorkspace;
    int m_result = -1;
};

class XcpSlaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!m_slave.start(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_master.open(m_slave.port()));
        m_master.set_log_sink(&m_trace);
    }

    // Connects and reads the A2L file, which the slave completes at CONNECT.
    void connect_and_describe()
    {
        ASSERT_EQ(m_master.connect(), 0) << joined(m_trace.infos);
        ASSERT_TRUE(m_slave.wait_for_a2l());
        m_description = std::make_unique<SlaveDescription>(m_slave.a2l_path());
        ASSERT_EQ(m_description->result(), 0);
        ASSERT_NE(m_description->object("global_counter"), nullptr);
    }
    static std::string joined(const std::vector<std::string> &lines)
    {
        std::string text;
        for (const std::string &line : lines)
            text += line;
        return text;
    }

    xcp_peer::Slave m_slave;
    // Outlives the master, whose entries hold references on its objects.
    std::unique_ptr<SlaveDescription> m_description;
    RecordingSink m_trace;
    xcp_peer::UdpMaster m_master;
};

TEST_F(XcpSlaveTest, ConnectReadsTheSlavesIdentificationAndSession)
{
    ASSERT_EQ(m_master.connect(), 0) << joined(m_trace.infos);
    EXPECT_TRUE(m_master.is_connected());
    EXPECT_EQ(m_master.max_cto(), 248u);
    EXPECT_EQ(m_master.max_dto(), 512u);
    EXPECT_EQ(m_master.byte_order(), XcpMaster::intel);
    EXPECT_EQ(m_master.id_text(0), "hello_xcp");
    EXPECT_EQ(m_master.id_text(1), "hello_xcp_200");
    EXPECT_EQ(m_master.id_text(2), "hello_xcp_200.a2l");
    EXPECT_EQ(m_master.id_text(3), "");
    EXPECT_EQ(QFileInfo(m_slave.a2l_path()).fileName().toStdString(), m_master.id_text(2))
        << "the A2L file the slave names is the one it wrote";
    const std::string trace = joined(m_trace.infos);
    EXPECT_NE(trace.find("XCP_ID: type=2, length=17, str='hello_xcp_200.a2l'\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("XCP: CONNECT / 02 00 00 00 ff 00  -> Success\n"), std::string::npos) << trace;

    EXPECT_EQ(m_master.disconnect(), 0);
    EXPECT_FALSE(m_master.is_connected());
    uint8_t byte;
    EXPECT_EQ(m_master.upload(0, 0, 1, &byte), CalProtocolHandler::not_connected);
}

TEST_F(XcpSlaveTest, UploadAndDownloadAtTheAddressesOfTheWrittenA2l)
{
    ASSERT_NO_FATAL_FAILURE(connect_and_describe());
    const uint32_t counter_address = m_description->address("global_counter");
    const uint8_t counter_extension = m_description->extension("global_counter");
    EXPECT_EQ(counter_extension, 1);
    uint32_t first = 0, second = 0;
    ASSERT_EQ(m_master.upload(counter_address, counter_extension, 4, reinterpret_cast<uint8_t *>(&first)), 0);
    // The slave's task counts on: read until it has (a busy machine may hold
    // that task back for a while).
    const QDeadlineTimer deadline(30000);
    do {
        QThread::msleep(10);
        ASSERT_EQ(m_master.upload(counter_address, counter_extension, 4, reinterpret_cast<uint8_t *>(&second)), 0);
    } while (second == first && !deadline.hasExpired());
    EXPECT_GT(second, first);
    // At extension 0 the slave refuses the counter's address.
    EXPECT_EQ(m_master.upload(counter_address, 0, 4, reinterpret_cast<uint8_t *>(&first)),
              CalProtocolHandler::access_denied);

    const uint32_t max_address = m_description->address("params.counter_max");
    const uint8_t max_extension = m_description->extension("params.counter_max");
    uint16_t original = 0;
    ASSERT_EQ(m_master.upload(max_address, max_extension, 2, reinterpret_cast<uint8_t *>(&original)), 0);
    EXPECT_EQ(original, 1024) << "the parameter's default";
    const uint16_t written = 777;
    ASSERT_EQ(m_master.download(max_address, max_extension, 2, reinterpret_cast<const uint8_t *>(&written)), 0);
    uint16_t read_back = 0;
    ASSERT_EQ(m_master.upload(max_address, max_extension, 2, reinterpret_cast<uint8_t *>(&read_back)), 0);
    EXPECT_EQ(read_back, written);
    EXPECT_EQ(m_master.disconnect(), 0);
}

TEST_F(XcpSlaveTest, AnAnswerLaterThanItsTimeOutAnswersNoLaterCommand)
{
    ASSERT_NO_FATAL_FAILURE(connect_and_describe());
    const uint32_t delay_address = m_description->address("params.delay_us");
    const uint8_t delay_extension = m_description->extension("params.delay_us");
    const uint32_t max_address = m_description->address("params.counter_max");
    const uint8_t max_extension = m_description->extension("params.counter_max");

    // The slave's answer to the first upload is held back until the master
    // has timed out and sends its next command.
    m_master.set_response_timeout(100);
    m_master.hold_received();
    uint32_t delay = 0;
    EXPECT_EQ(m_master.upload(delay_address, delay_extension, 4, reinterpret_cast<uint8_t *>(&delay)),
              CalProtocolHandler::timed_out);
    vyr_test::eventually([this] { return m_master.held_count() > 0; });
    ASSERT_GT(m_master.held_count(), 0u);
    std::vector<uint8_t> sent_after;
    m_master.before_send = [&](const uint8_t *payload, int) {
        if (sent_after.empty()) {
            m_master.set_response_timeout(60000);
            m_master.release_held();
        }
        sent_after.push_back(payload[0]);
    };
    uint16_t counter_max = 0;
    ASSERT_EQ(m_master.upload(max_address, max_extension, 2, reinterpret_cast<uint8_t *>(&counter_max)), 0)
        << joined(m_trace.infos);
    EXPECT_EQ(counter_max, 1024) << "the parameter's default, not the late answer's bytes";
    EXPECT_EQ(sent_after.front(), XcpMaster::cmd_synch);
    EXPECT_EQ(m_master.disconnect(), 0);
}

TEST_F(XcpSlaveTest, DaqOnTwoEventsDeliversRisingCounterAndParameters)
{
    ASSERT_NO_FATAL_FAILURE(connect_and_describe());
    const int mainloop = m_description->event_channel("mainloop");
    const int calc_power = m_description->event_channel("calc_power");
    ASSERT_GE(mainloop, 0);
    ASSERT_GE(calc_power, 0);

    auto *counter = new RecordingEntry(uint32_t(mainloop), m_description->address("global_counter"),
                                       m_description->extension("global_counter"), 4);
    counter->set_bound_object(m_description->object("global_counter"));
    auto *t1 =
        new RecordingEntry(uint32_t(calc_power), m_description->address("t1"), m_description->extension("t1"), 1);
    auto *t2 =
        new RecordingEntry(uint32_t(calc_power), m_description->address("t2"), m_description->extension("t2"), 1);
    auto *mainloop_list = new DaqList(&m_master, uint32_t(mainloop));
    mainloop_list->insert_entry(counter);
    auto *calc_list = new DaqList(&m_master, uint32_t(calc_power));
    calc_list->insert_entry(t1);
    calc_list->insert_entry(t2);
    m_master.insert_daq_list(mainloop_list);
    m_master.insert_daq_list(calc_list);

    ASSERT_EQ(m_master.setup_daq(), 0) << joined(m_trace.infos);
    EXPECT_TRUE(m_master.timestamps_enabled()) << "the slave's timestamps are fixed";
    EXPECT_EQ(m_master.identification_type(), XcpMaster::relative_odt_daq_word_aligned);
    vyr_test::eventually([&] { return counter->samples().size() >= 200 && !t2->samples().empty(); });
    EXPECT_EQ(m_master.disconnect(), 0);

    const std::vector<Sample> samples = counter->samples();
    ASSERT_GE(samples.size(), 200u);
    std::vector<int64_t> steps;
    for (size_t i = 1; i < samples.size(); ++i)
        steps.push_back(int64_t(samples[i].value) - int64_t(samples[i - 1].value));
    EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](int64_t step) { return step >= 1; }))
        << "the counter rises from sample to sample";
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    EXPECT_EQ(steps[steps.size() / 2], 1) << "one sample per main loop";
    // The main loop sleeps 1 ms a round: at most about one count per ms. The
    // bounds are wide because a busy machine delays some samples of a run this
    // short; a time stamp unit taken wrongly is off by a factor of ten or more.
    const double ms = double(samples.back().time_us - samples.front().time_us) / 1000.0;
    const double per_ms = double(samples.back().value - samples.front().value) / ms;
    EXPECT_GT(per_ms, 0.1);
    EXPECT_LT(per_ms, 3.0);

    ASSERT_FALSE(t1->samples().empty());
    EXPECT_EQ(t1->samples().back().value, 50u) << "-5 degrees plus 55";
    EXPECT_EQ(t2->samples().back().value, 75u) << "20 degrees plus 55";

    const std::string trace = joined(m_trace.infos);
    EXPECT_NE(trace.find("REL_ODT_ABS_DAQ_WORD_ALIGNED"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Setup DAQ: enable_timestamps=1, timestamps_enabled=1, ts_size=4\n"), std::string::npos);
    char write_line[96];
    std::snprintf(write_line, sizeof write_line, "XCP_CMD_WRITE_DAQ: address=1.%08x, size=4, offset=255\n",
                  m_description->address("global_counter"));
    EXPECT_NE(trace.find(write_line), std::string::npos) << "the entry's extension goes to the slave";
}

} // namespace

// --- The roads of a reply to its command ------------------------------------------------------

// The same master on each road: the waiting command reading its reply itself
// (the normal one), the commands of one thread keeping the socket from one to
// the next, and the receive thread handing every reply over.
class XcpSlaveRoadTest : public ::testing::TestWithParam<xcp_peer::UdpMaster::Road>
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!m_slave.start(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_master.open(m_slave.port()));
        m_master.set_log_sink(&m_trace);
        ASSERT_EQ(m_master.connect(), 0) << trace();
        ASSERT_TRUE(m_slave.wait_for_a2l());
        m_description = std::make_unique<SlaveDescription>(m_slave.a2l_path());
        ASSERT_EQ(m_description->result(), 0);
    }
    std::string trace() const
    {
        std::string text;
        for (const std::string &line : m_trace.infos)
            text += line;
        return text;
    }
    int upload_counter_max(uint16_t &value)
    {
        return m_master.upload(m_description->address("params.counter_max"),
                               m_description->extension("params.counter_max"), 2, reinterpret_cast<uint8_t *>(&value));
    }
    bool command_reads() const { return GetParam() != xcp_peer::UdpMaster::handed_over; }

    xcp_peer::Slave m_slave;
    std::unique_ptr<SlaveDescription> m_description;
    RecordingSink m_trace;
    xcp_peer::UdpMaster m_master{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Roads, XcpSlaveRoadTest,
                         ::testing::Values(xcp_peer::UdpMaster::command_reads, xcp_peer::UdpMaster::command_keeps,
                                           xcp_peer::UdpMaster::handed_over),
                         [](const auto &info) {
                             switch (info.param) {
                             case xcp_peer::UdpMaster::command_reads: return std::string("CommandReads");
                             case xcp_peer::UdpMaster::command_keeps: return std::string("CommandKeeps");
                             default: return std::string("HandedOver");
                             }
                         });

TEST_P(XcpSlaveRoadTest, EachReplyReachesItsCommandOnOneThread)
{
    const int before = m_master.taken_by_command() + m_master.taken_by_receive_thread();
    constexpr int commands = 200;
    for (int i = 0; i < commands; ++i) {
        ASSERT_EQ(m_master.get_status(), 0) << trace();
        uint16_t value = 0;
        ASSERT_EQ(upload_counter_max(value), 0) << trace();
        ASSERT_EQ(value, 1024);
    }
    const int replies = m_master.taken_by_command() + m_master.taken_by_receive_thread() - before;
    EXPECT_EQ(replies, 2 * commands) << "one datagram per reply, no DAQ running";
    if (command_reads()) {
        EXPECT_EQ(m_master.taken_by_receive_thread(), 0) << "the receive thread was woken for a reply";
    } else {
        EXPECT_EQ(m_master.taken_by_command(), 0);
    }
}

// A reply that comes after its command gave up, arriving between commands
// or while the next one waits, never answers a later command.
TEST_P(XcpSlaveRoadTest, ALateOrStrayReplyAnswersNoLaterCommand)
{
    for (const bool during_next : {false, true}) {
        SCOPED_TRACE(during_next ? "released while the next command waits" : "released between commands");
        m_master.set_response_timeout(100);
        m_master.hold_received();
        uint32_t delay = 0;
        EXPECT_EQ(m_master.upload(m_description->address("params.delay_us"),
                                  m_description->extension("params.delay_us"), 4, reinterpret_cast<uint8_t *>(&delay)),
                  CalProtocolHandler::timed_out);
        vyr_test::eventually([this] { return m_master.held_count() > 0; });
        ASSERT_GT(m_master.held_count(), 0u);
        m_master.set_response_timeout(60000);
        if (during_next)
            m_master.before_send = [&](const uint8_t *, int) { m_master.release_held(); };
        else
            m_master.release_held();
        uint16_t counter_max = 0;
        ASSERT_EQ(upload_counter_max(counter_max), 0) << trace();
        m_master.before_send = nullptr;
        EXPECT_EQ(counter_max, 1024) << "the parameter, not the late reply's bytes";
    }
    EXPECT_EQ(m_master.disconnect(), 0);
}

// A slave that stopped answering: the wait ends at its time-out and the
// receive thread has the medium back, so the DAQ packets of a slave started
// again on the port reach it while no command waits.
TEST_P(XcpSlaveRoadTest, ATimeOutHandsTheMediumBack)
{
    const uint16_t port = m_slave.port();
    m_slave.stop();
    m_master.set_response_timeout(50);
    EXPECT_EQ(m_master.get_status(), CalProtocolHandler::timed_out);
    std::string why;
    ASSERT_TRUE(m_slave.start(why, port)) << why;
    // A new session: the slave started again knows nothing of the old one.
    m_master.reset();
    m_master.set_response_timeout(60000);
    ASSERT_EQ(m_master.connect(), 0) << trace();
    const int mainloop = m_description->event_channel("mainloop");
    auto *counter = new RecordingEntry(uint32_t(mainloop), m_description->address("global_counter"),
                                       m_description->extension("global_counter"), 4);
    auto *list = new DaqList(&m_master, uint32_t(mainloop));
    list->insert_entry(counter);
    m_master.insert_daq_list(list);
    ASSERT_EQ(m_master.setup_daq(), 0) << trace();
    // A thread that keeps the socket gives it back when it stops sending.
    m_master.release_medium();
    const int taken = m_master.taken_by_receive_thread();
    vyr_test::eventually([&] { return m_master.taken_by_receive_thread() >= taken + 10; });
    EXPECT_GE(m_master.taken_by_receive_thread(), taken + 10);
    EXPECT_EQ(m_master.disconnect(), 0);
}

// A wait ends at its own time-out, however long the one before it was: an
// answer that comes later is not taken.
TEST_P(XcpSlaveRoadTest, AWaitEndsAtItsOwnTimeOutAfterALongerOne)
{
    m_master.set_response_timeout(60000);
    ASSERT_EQ(m_master.get_status(), 0) << trace();
    m_slave.stop();
    xcp_peer::LateAnswerer late(m_slave.port());
    ASSERT_TRUE(late.bound());
    m_master.set_response_timeout(100);
    EXPECT_EQ(m_master.get_status(), CalProtocolHandler::timed_out) << "the wait lasted until the late answer";
}

// Between two commands the DAQ packets go to the receive thread, except
// while the commands' thread keeps the socket: then they wait in it, for
// that thread's next command or for the release. A command of another
// thread gives the socket back at its end.
TEST_P(XcpSlaveRoadTest, BetweenCommandsDaqPacketsWaitOnlyForAThreadThatKeepsTheSocket)
{
    const int mainloop = m_description->event_channel("mainloop");
    ASSERT_GE(mainloop, 0);
    auto *list = new DaqList(&m_master, uint32_t(mainloop));
    list->insert_entry(new RecordingEntry(uint32_t(mainloop), m_description->address("global_counter"),
                                          m_description->extension("global_counter"), 4));
    m_master.insert_daq_list(list);
    ASSERT_EQ(m_master.setup_daq(), 0) << trace();
    const auto receive_thread_takes_more = [&] {
        const int taken = m_master.taken_by_receive_thread();
        return vyr_test::eventually([&] { return m_master.taken_by_receive_thread() > taken; });
    };
    if (GetParam() != xcp_peer::UdpMaster::command_keeps) {
        EXPECT_TRUE(receive_thread_takes_more());
    } else {
        const int taken = m_master.taken_by_receive_thread();
        vyr_test::eventually([this] { return m_master.datagram_waiting(); });
        ASSERT_TRUE(m_master.datagram_waiting());
        QThread::msleep(50);
        EXPECT_EQ(m_master.taken_by_receive_thread(), taken) << "the receive thread was woken for a kept socket";
        const int read_by_commands = m_master.taken_by_command();
        uint16_t value = 0;
        ASSERT_EQ(upload_counter_max(value), 0) << trace();
        EXPECT_EQ(value, 1024);
        EXPECT_GE(m_master.taken_by_command(), read_by_commands + 2) << "the waiting packets, then the reply";
        m_master.release_medium();
        EXPECT_TRUE(receive_thread_takes_more()) << "released";
        std::thread other([&] { EXPECT_EQ(m_master.get_status(), 0) << trace(); });
        other.join();
        EXPECT_TRUE(receive_thread_takes_more()) << "after another thread's command";
    }
    EXPECT_EQ(m_master.disconnect(), 0);
}

// DAQ packets that come between the replies are dispatched in their order,
// whichever thread reads them, and no reply is taken for a packet of DAQ.
TEST_P(XcpSlaveRoadTest, DaqPacketsBetweenRepliesKeepTheirOrder)
{
    const int mainloop = m_description->event_channel("mainloop");
    ASSERT_GE(mainloop, 0);
    auto *counter = new RecordingEntry(uint32_t(mainloop), m_description->address("global_counter"),
                                       m_description->extension("global_counter"), 4);
    counter->set_bound_object(m_description->object("global_counter"));
    auto *list = new DaqList(&m_master, uint32_t(mainloop));
    list->insert_entry(counter);
    m_master.insert_daq_list(list);
    ASSERT_EQ(m_master.setup_daq(), 0) << trace();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int uploads = 0;
    while ((uploads < 300 || counter->samples().size() < 300) && std::chrono::steady_clock::now() < deadline) {
        uint16_t value = 0;
        ASSERT_EQ(upload_counter_max(value), 0) << trace();
        ASSERT_EQ(value, 1024);
        ++uploads;
    }
    EXPECT_EQ(m_master.disconnect(), 0);
    const std::vector<Sample> samples = counter->samples();
    ASSERT_GE(samples.size(), 300u);
    // The counter rises by one each main loop and starts again from 0 after 1024.
    int out_of_order = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        out_of_order += samples[i].value <= samples[i - 1].value && samples[i].value > 16;
    EXPECT_EQ(out_of_order, 0);
    if (command_reads()) {
        EXPECT_GT(m_master.taken_by_command(), uploads) << "the commands read DAQ packets too";
    }
}
