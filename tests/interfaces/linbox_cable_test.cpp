// The LINbox cable protocol against the cable tool on the daemon channel of
// the stand-in's LIN cable hardware: the cable start and its failures, the
// EEPROM and firmware reports, frames kept across a command, the status
// frames and the timing analysis.
#include "cable_tool_support.h"
#include "core/script_trigger.h"
#include "interfaces/can/can_script_binding.h"
#include "interfaces/hardware/can_hw_provider.h"
#include "settings/debug_trace.h"

#include <array>
#include <iterator>
#include <map>

namespace {

using namespace can_test;
using namespace vector_test;

const bool prepared = prepare_stand_in();

using LinboxCableTest = CableFixture;

// Starts the channel by hand, so that no receive thread reads beside the
// script's cable commands, and runs its "on CanMessage 1" handler once.
void run_message_1_handler_started_by_hand(VyrCanIf *lin)
{
    ASSERT_EQ(lin->prepare_start(), 0);
    lin->startup();
    lin->go_online();
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(lin);
    const ScriptTrigger *handler = runtime->find_script_trigger(VyrCanScriptBinding::can_message_trigger, 1);
    ASSERT_NE(handler, nullptr);
    VyrSignalIf::ScriptRunLock lock(*lin);
    ASSERT_EQ(runtime->run_function(handler->function_id()), 0);
}

TEST_F(LinboxCableTest, CableStartAnswersAndFailures)
{
    struct Case
    {
        const char *name;
        QStringList switches;
        int result;
        const char *line; // a line the start reports
        // Long waits where the cable answers, so that a late answer on a busy
        // machine is no time-out; short ones where it stays silent on purpose.
        LinboxCable::Waits waits = {2000, 2000, 1};
    };
    const std::vector<Case> cases = {
        {"plain", {}, 0, "Current mode of LINbox cable: Master"},
        {"stale answers", {"--stale"}, 0, "LINbox current operation mode: NONE"},
        {"debug text", {"--debug-text"}, 0, "Current mode of LINbox cable: Master"},
        {"status non-zero", {"--status", "3"}, -1, "Unable to read EEPROM settings from LINbox cable."},
        // Its boot text answers the check; its firmware status and EEPROM
        // answers are too short to be answers.
        {"short answers", {"--short"}, -1, "Unable to read EEPROM settings from LINbox cable.", {1000, 100, 1}},
        {"other boot text", {"--boot-text", "LIN BAD!"}, -1,
         "Unable to start LINbox cable - please check if power is connected.", {100, 100, 1}},
        {"empty EEPROM", {"--eeprom", "0,0,0"}, 0, "LINbox current bittime=0 = approx. 0 bit/s"},
        // 400 ticks of 4 MHz are 10000 bit/s exactly, rounded to nearest.
        {"whole bitrate", {"--eeprom", "1,144,1"}, 0, "LINbox current bittime=400 = approx. 10000 bit/s"},
        // An answer that comes too late is asked for again, as the check's is.
        {"first EEPROM read unanswered", {"--lose-first", "80"}, 0, "Current mode of LINbox cable: Master"},
        {"first firmware status unanswered", {"--lose-first", "2"}, 0, "Current mode of LINbox cable: Master"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CableProcess cable(c.switches);
        ASSERT_TRUE(cable.ready());
        VyrCanIf *can = make_on_cable("CAN", {}, c.waits);
        Measurement measurement({can});
        EXPECT_EQ(measurement.start(), c.result);
        EXPECT_GE(count_containing(c.line), 1u);
        measurement.stop();
        if (c.switches == QStringList{"--status", "3"}) {
            EXPECT_EQ(cable.count_of(80), 1); // a refusal is no time-out: no retry
        }
    }
}

TEST_F(LinboxCableTest, SilentCableIsAskedFourTimesPerCheckThreeTimes)
{
    CableProcess cable({"--silent"});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *can = make_on_cable("CAN", {}, {50, 5, 1});
    Measurement measurement({can});
    set_debug_trace_enabled(true);
    StderrCapture capture;
    EXPECT_EQ(measurement.start(), -1);
    const std::string trace = capture.restore();
    set_debug_trace_enabled(false);
    EXPECT_EQ(count_containing("Unable to start LINbox cable - please check if power is connected."), 1u);
    // The checks are said once, in the debug trace.
    EXPECT_EQ(count_containing("linbox_check_cable ()"), 0u);
    size_t said = 0;
    for (size_t at = trace.find("linbox_check_cable ()"); at != std::string::npos;
         at = trace.find("linbox_check_cable ()", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << trace;
    EXPECT_TRUE(eventually([&] { return cable.count_of(17) == 12; })) << cable.count_of(17);
    // Each attempt carries a sequence number of its own.
    const std::vector<Request> requests = cable.requests();
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i][1], (requests[i - 1][1] + 1) % 256);
}

// A LIN channel's start reports the LIN bit rate, not the CAN timing of the
// cable's side, and its own timing draws no forcing warning.
TEST_F(LinboxCableTest, LinChannelStartReportsTheLinBitrate)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_on_cable("LIN", {{"protocol_mode", 0}, {"subsystem_bitrate", 19200}});
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    measurement.stop();
    EXPECT_EQ(count_containing("Settings for "), 1u);
    EXPECT_EQ(count_containing(": LIN bitrate 19200 Bit/s."), 1u);
    EXPECT_EQ(count_containing("tseg1="), 0u);
}

TEST_F(LinboxCableTest, FirmwareReasons)
{
    const std::string not_running = "LIN firmware not running on LINbox, reason: ";
    // The status bytes 3 to 7 of the answer and the line they give.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"128,0,1,0,0", not_running + "LIN line is forced to ground"},
        {"128,0,2,0,0", not_running + "Invalid Code"},
        {"128,0,3,0,0", not_running + "Invalid EEPROM"},
        {"128,0,4,0,0", not_running + "No autostart flag set"},
        {"128,0,5,0,0", not_running + "Started by command"},
        // The older layout: the mode alone, or a reason in byte 4.
        {"1,0,0,0,0", "Current mode of LINbox cable: Master"},
        {"0,5,0,0,0", not_running + "Started by command"},
        {"4,1,0,0,0", not_running + "Unknown"},
    };
    for (const auto &[bytes, line] : cases) {
        SCOPED_TRACE(bytes);
        shell.lines.clear();
        CableProcess cable({"--firmware", bytes});
        ASSERT_TRUE(cable.ready());
        VyrCanIf *can = make_on_cable("CAN");
        Measurement measurement({can});
        EXPECT_EQ(measurement.start(), 0);
        EXPECT_EQ(count_containing(line), 1u);
        measurement.stop();
    }
}

// A bitrate the cable cannot run is refused before anything is sent.
TEST_F(LinboxCableTest, SetBitrateRefusesWhatTheCableCannotRun)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *can = make_on_cable("CAN");
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    LinboxCable &linbox = can->linbox();
    EXPECT_EQ(linbox.set_bitrate(LinboxCable::min_bitrate - 1), -1);
    EXPECT_EQ(linbox.set_bitrate(LinboxCable::max_bitrate + 1), -1);
    EXPECT_EQ(linbox.set_bitrate(9600), 0);
    EXPECT_EQ(linbox.current_bitrate(), 9600);
    EXPECT_TRUE(eventually([&] { return cable.count_of(32) == 1; })) << cable.count_of(32);
    const Request set = cable.requests().back();
    EXPECT_EQ(set[0], 32);
    EXPECT_EQ(set[2] + 256 * set[3], 417); // 4 MHz / 9600, rounded
    // 20 kbit/s, the fastest the cable runs, is taken.
    EXPECT_EQ(linbox.set_bitrate(20000), 0);
    EXPECT_EQ(linbox.current_bitrate(), 20000);
    measurement.stop();
}

TEST_F(LinboxCableTest, EepromIsProgrammedOnlyWhenItDiffers)
{
    const std::map<std::string, QVariant> master_19200 = {{"protocol_mode", 0}, {"subsystem_bitrate", 19200}};
    {
        // Master mode (1) and bit time 208 (19200 bit/s) stored already.
        CableProcess cable({"--eeprom", "1,208,0"});
        ASSERT_TRUE(cable.ready());
        Measurement measurement({make_on_cable("LIN", master_19200)});
        EXPECT_EQ(measurement.start(), 0);
        EXPECT_EQ(count_containing("Mode already stored in EEPROM - skip programming"), 1u);
        EXPECT_EQ(count_containing("Bitrate already stored in EEPROM - skip programming"), 1u);
        EXPECT_EQ(cable.count_of(81), 0);
    }
    {
        CableProcess cable({"--eeprom", "2,0,0"});
        ASSERT_TRUE(cable.ready());
        Measurement measurement({make_on_cable("LIN", master_19200)});
        EXPECT_EQ(measurement.start(), 0);
        EXPECT_EQ(count_containing("Storing new Bitrate in EEPROM: bittime=208 = approx. 19200 bit/s"), 1u);
        std::vector<Request> writes;
        for (const Request &r : cable.requests())
            if (r[0] == 81)
                writes.push_back(r);
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ((std::array<int, 4>{writes[0][2], writes[0][3], writes[0][4], writes[0][5]}),
                  (std::array<int, 4>{16, 1, 1, 3}));
        EXPECT_EQ(writes[1][2], 17);
        EXPECT_EQ(writes[1][3], 208);
        EXPECT_EQ(writes[2][2], 18);
        EXPECT_EQ(writes[2][3], 0);
    }
    {
        // The slowest bitrate the cable runs is stored like any other.
        CableProcess cable({});
        ASSERT_TRUE(cable.ready());
        Measurement measurement({make_on_cable("LIN", {{"protocol_mode", 0}, {"subsystem_bitrate", 1000}})});
        EXPECT_EQ(measurement.start(), 0);
        EXPECT_EQ(count_containing("Storing new Bitrate in EEPROM: bittime=4000 = approx. 1000 bit/s"), 1u);
    }
    {
        // A LIN bitrate the cable can't run is refused, not divided into a bit time.
        CableProcess cable({});
        ASSERT_TRUE(cable.ready());
        Measurement measurement({make_on_cable("LIN", {{"protocol_mode", 0}, {"subsystem_bitrate", 50000}})});
        EXPECT_EQ(measurement.start(), -1);
        EXPECT_EQ(count_containing("Unable to set bitrate for LINbox cable."), 1u);
    }
}

// A frame's message mode goes with its identifier (six bits) and the checksum
// model that the interface's mask gives it; the script's flags keep all but
// the model bits.
TEST_F(LinboxCableTest, MessageModesCarryTheIdentifierAndItsChecksumModel)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    QString mask = QString("0").repeated(64);
    mask[5] = QLatin1Char('1');
    VyrCanIf *lin = make_on_cable("LIN", {{"enhanced_csum_mask", mask}});
    // By hand: no receive thread reads beside the commands.
    ASSERT_EQ(lin->prepare_start(), 0);
    ASSERT_EQ(lin->startup(), 0);
    ASSERT_EQ(lin->go_online(), 0);
    struct Case
    {
        int id, flags, sent_id, sent_flags;
    };
    for (const Case &c : {Case{5, 0x13, 5, 0x1B}, Case{6, 0x13, 6, 0x17}, Case{69, 0x0C, 5, 0x08}}) {
        SCOPED_TRACE(c.id);
        const int before = cable.count_of(7);
        EXPECT_EQ(lin->linbox().set_message_mode(c.id, c.flags), 0);
        ASSERT_TRUE(eventually([&] { return cable.count_of(7) == before + 1; }));
        const Request sent = cable.requests().back();
        EXPECT_EQ(sent[0], 7);
        EXPECT_EQ(sent[3], c.sent_id);
        EXPECT_EQ(sent[4], c.sent_flags);
    }
    lin->stop();
}

TEST_F(LinboxCableTest, ChecksumModelsNeedTheWholeMask)
{
    const QString mask64 = QString("1").repeated(2) + QString("0").repeated(62);
    for (const QString &mask : {mask64.left(63), mask64}) {
        CableProcess cable({});
        ASSERT_TRUE(cable.ready());
        Measurement measurement(
            {make_on_cable("LIN", {{"enhanced_csum_mask", mask}, {"enable_enhanced_csum", true}})});
        EXPECT_EQ(measurement.start(), 0);
        std::vector<Request> models;
        for (const Request &r : cable.requests())
            if (r[0] == 7)
                models.push_back(r);
        if (mask.size() < 64) {
            EXPECT_TRUE(models.empty());
            continue;
        }
        ASSERT_EQ(models.size(), 64u);
        EXPECT_EQ(models[0][3], 0);
        EXPECT_EQ(models[0][4], 8);
        EXPECT_EQ(models[1][4], 8);
        EXPECT_EQ(models[2][4], 4);
        EXPECT_EQ(models[63][3], 63);
    }
}

TEST_F(LinboxCableTest, HybridRoadChecksPowerAndSkipsTheEeprom)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *can = make_on_cable("LIN", {{"protocol_mode", 1}});
    // The channel start and bus on by hand: no receive thread reads beside the commands.
    ASSERT_EQ(can->prepare_start(), 0);
    ASSERT_EQ(can->startup(), 0);
    ASSERT_EQ(can->go_online(), 0);
    // 1 and 255 are the ends of the range the cable takes; 0, the setting's
    // default, leaves the cable's own break length.
    for (int break_length : {1, 255, 0}) {
        SCOPED_TRACE(break_length);
        can->set_lin_break_length(break_length);
        const size_t before = cable.requests().size();
        EXPECT_EQ(can->linbox().start(canhwTransceiverCanFdLin), 0);
        // Power check, the slave mode stored, reset, boot loader, break length;
        // then a power check of the test's own, whose answer ends the list.
        std::vector<int> expected{96, 81, 0, 17, 97, 96};
        if (break_length == 0)
            expected.erase(expected.end() - 2);
        EXPECT_EQ(can->linbox().check_power(), 0);
        EXPECT_TRUE(eventually([&] { return cable.requests().size() >= before + expected.size(); }));
        std::vector<int> commands;
        for (size_t i = before; i < cable.requests().size(); ++i)
            commands.push_back(cable.requests()[i][0]);
        EXPECT_EQ(commands, expected);
        // The reset and the boot loader's restart take no arguments: all six bytes are 0.
        const std::vector<Request> requests = cable.requests();
        for (size_t i = before; i < requests.size(); ++i)
            if (requests[i][0] == 0 || requests[i][0] == 17) {
                EXPECT_EQ(std::vector<int>(requests[i].begin() + 2, requests[i].end()), std::vector<int>(6, 0))
                    << requests[i][0];
            }
        if (break_length != 0) {
            EXPECT_EQ(cable.requests()[cable.requests().size() - 2][3], break_length);
        }
    }
    EXPECT_FALSE(can->linbox().eeprom_read());
    can->stop();
}

TEST_F(LinboxCableTest, HybridRoadWithoutReferencePowerFails)
{
    CableProcess cable({"--no-power"});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *can = make_on_cable("CAN");
    ASSERT_EQ(can->prepare_start(), 0);
    ASSERT_EQ(can->startup(), 0);
    ASSERT_EQ(can->go_online(), 0);
    EXPECT_EQ(can->linbox().start(canhwTransceiverCanFdLin), -1);
    EXPECT_EQ(count_containing("Unable to start LINbox cable - please check if power is connected."), 1u);
    can->stop();
}

// linCheckReferencePower asks the cable of a hybrid CAN/LIN channel: 1 with
// reference power, 0 without.
TEST_F(LinboxCableTest, ScriptAsksAHybridChannelForReferencePower)
{
    // The cable's daemon channel once more, as a hybrid channel.
    const CANhwChannelInfo *cable_channel = record_named(lin_vindra_channel);
    ASSERT_NE(cable_channel, nullptr);
    const char *hybrid = "Hybrid #9 (Channel 1)";
    CANhwChannelInfoList::global().append(new CANhwChannelInfo(hybrid, "Hybrid", "", cable_channel->provider(), 0,
                                                               cable_channel->channel_index(), 1,
                                                               cable_channel->card_type(), canhwTransceiverCanFdLin));
    for (bool power : {true, false}) {
        SCOPED_TRACE(power);
        CableProcess cable(power ? QStringList{} : QStringList{"--no-power"});
        ASSERT_TRUE(cable.ready());
        VyrCanIf *lin = make("LIN", hybrid);
        lin->linbox().set_waits({2000, 2000, 1});
        ASSERT_EQ(compile(lin, "variables { int power = -9; }\n"
                               "on CanMessage 1 { power = linCheckReferencePower (); }\n"),
                  0);
        ASSERT_NO_FATAL_FAILURE(run_message_1_handler_started_by_hand(lin));
        EXPECT_EQ(script_int(lin, "power"), power ? 1 : 0);
        lin->stop();
    }
    CANhwProviderList::global().enumerate_all_channels();
}

// A script's cable command tells a cable that refuses it (-3) from one that
// does not answer (-4).
TEST_F(LinboxCableTest, ScriptCableCommandsTellARefusalFromNoAnswer)
{
    const std::vector<std::pair<QStringList, int>> cases = {{{"--status", "3"}, -3}, {{"--silent"}, -4}};
    for (const auto &[switches, result] : cases) {
        SCOPED_TRACE(switches.join(' ').toStdString());
        CableProcess cable(switches);
        ASSERT_TRUE(cable.ready());
        // Short waits only where the cable stays silent: a refusal that comes
        // late on a busy machine must not be taken for no answer.
        VyrCanIf *lin = make_on_cable("LIN", {}, result == -4 ? LinboxCable::Waits{100, 5, 1}
                                                             : LinboxCable::Waits{2000, 2000, 1});
        ASSERT_EQ(compile(lin, "variables { int set = -9; int reset = -9; }\n"
                               "on CanMessage 1 { set = linSetParameter (1, 2); reset = linResetParameter (1); }\n"),
                  0);
        // The cable start fails on either cable; the channel stays open.
        ASSERT_NO_FATAL_FAILURE(run_message_1_handler_started_by_hand(lin));
        EXPECT_EQ(script_int(lin, "set"), result);
        EXPECT_EQ(script_int(lin, "reset"), result);
        lin->stop();
    }
    // Without an open channel nothing is sent (-1).
    EXPECT_EQ(make("LIN")->linbox().set_parameter(1, 2), -1);
}

TEST_F(LinboxCableTest, FramesArrivingDuringCommandsReachTheTraceInOrder)
{
    CableProcess cable({"--early"});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *can = make_on_cable("CAN");
    VyrMessageQueue trace(5000, 5000, 500000);
    can->add_message_listener(&trace);
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    // Every answered command brought the three frames before its answer.
    int answered = 0;
    for (const Request &r : cable.requests())
        answered += r[0] != 16;
    std::vector<uint32_t> ids;
    EXPECT_TRUE(read_until(
        trace,
        [&](const VyrCanMessage &m) {
            if (!(m.flags & VyrCanMessage::TxAck))
                ids.push_back(m.id);
            return ids.size() == size_t(3 * answered);
        }));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], (std::array<uint32_t, 3>{0x100, 0x7F9, 0x101}[i % 3])) << i;
    measurement.stop();
    can->remove_message_listener(&trace);
}

TEST_F(LinboxCableTest, StatusFramesRaiseScriptEventsAndStayOffTheBusRoad)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_on_cable("LIN");
    ASSERT_EQ(compile(lin, "variables { int code; int brk; int ts; int tsus; int wakeups; }\n"
                           "on LinSynchError { code = this.code; brk = this.break_length;\n"
                           "  ts = this.timestamp; tsus = this.timestamp_us; }\n"
                           "on LinWakeup { wakeups = wakeups + 1; }\n"),
              0);
    VyrMessageQueue trace(100, 100, 1000);
    lin->add_message_listener(&trace);
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    const int node_index = CANhwChannelInfoList::global().find_channel_info(lin_vindra_channel);
    BusNode node(node_index);
    node.send(LinboxCable::timing_id, 0, {0x20, 0x03, 0, 0, 0, 0, 0, 0}); // break 800 ticks
    node.send(LinboxCable::synch_error_id, 0, {3});
    node.send(LinboxCable::rx_wakeup_id, 0, {});
    node.send(0x7F0, 0, {1});
    node.send(0x7FF, 0, {1});
    node.send(0x05, 0, {7});
    EXPECT_TRUE(eventually([&] { return script_int(lin, "wakeups") == 1; }));
    EXPECT_EQ(script_int(lin, "code"), 3);
    EXPECT_EQ(script_int(lin, "brk"), 200);
    const int32_t ts = script_int(lin, "ts"), tsus = script_int(lin, "tsus");
    EXPECT_GE(tsus, ts * 1000);
    EXPECT_LT(tsus, (ts + 1) * 1000);
    VyrCanMessage seen;
    ASSERT_TRUE(read_until(trace, [](const VyrCanMessage &m) { return !(m.flags & VyrCanMessage::TxAck); }, &seen));
    EXPECT_EQ(seen.id, 0x05u); // no status frame went before it
    measurement.stop();
    lin->remove_message_listener(&trace);
}

// --- Decoding and timing analysis on values worked by hand -------------------------------------

VyrCanMessage status_frame(uint32_t id, uint32_t time, std::vector<uint16_t> words)
{
    VyrCanMessage frame;
    frame.id = id;
    frame.time = time;
    frame.dlc = uint8_t(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        frame.data[2 * i] = uint8_t(words[i]);
        frame.data[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    return frame;
}

TEST_F(LinboxCableTest, TimingAnalysisOfWorkedFrames)
{
    VyrCanIf *lin = make("LIN", vector_lin);
    LinboxCable &cable = lin->linbox();
    struct Worked
    {
        int bitrate;
        uint16_t shift;        // TIMING d6
        uint16_t break_ticks;  // stored ticks
        uint16_t synch[4];     // stored ticks
        uint16_t header_ticks; // stored ticks
        uint16_t byte1, byte2; // stored stamps; frame start 1000
        LinFrameInfo expected;
    };
    const LinFrameInfo at19200 = worked_info_19200();
    // 9600 bit/s with time shift 1: stored ticks are halved.
    LinFrameInfo at9600;
    at9600.break_length = 1354;  // 2708 * 2 / 4
    at9600.header_length = 3541; // 7083 * 2 / 4
    at9600.bitrate = 9598;       // 4e9 / (3334 * 125)
    at9600.byte_length = 1042;
    at9600.break_bittimes = 13;
    at9600.byte_start[0] = 3749; // (8499 - 1000) * 2 / 4
    at9600.byte_start[1] = 1041;
    at9600.slave_delay = 208;
    for (const Worked &w : {Worked{19200, 0, 2708, {417, 833, 1250, 1667}, 7083, 8499, 10582, at19200},
                            Worked{9600, 1, 2708, {417, 833, 1250, 1667}, 7083, 8499, 10582, at9600}}) {
        SCOPED_TRACE(w.bitrate);
        cable.clear_statistics();
        // The last bytes of an earlier frame: too old to count for this one.
        cable.decode_status_frame(status_frame(LinboxCable::timing_data1_id, 90, {12000, 12500, 0, 0}),
                                  canhwTransceiverLin);
        cable.decode_status_frame(status_frame(LinboxCable::timing_id, 100, {w.break_ticks, 0, 0, uint16_t(w.shift)}),
                                  canhwTransceiverLin);
        cable.decode_status_frame(status_frame(LinboxCable::timing0_id, 100, {1000, w.header_ticks}),
                                  canhwTransceiverLin);
        cable.decode_status_frame(
            status_frame(LinboxCable::timing_synch_id, 101, {w.synch[0], w.synch[1], w.synch[2], w.synch[3]}),
            canhwTransceiverLin);
        cable.decode_status_frame(status_frame(LinboxCable::timing_data0_id, 102, {w.byte1, w.byte2, 0, 0}),
                                  canhwTransceiverLin);
        LinFrameInfo info;
        ASSERT_TRUE(cable.analyse_timing(104, canhwTransceiverLin, &info));
        EXPECT_EQ(info.break_length, w.expected.break_length);
        EXPECT_EQ(info.header_length, w.expected.header_length);
        EXPECT_EQ(info.bitrate, w.expected.bitrate);
        EXPECT_EQ(info.byte_length, w.expected.byte_length);
        EXPECT_EQ(info.break_bittimes, w.expected.break_bittimes);
        EXPECT_EQ(info.byte_start[0], w.expected.byte_start[0]);
        EXPECT_EQ(info.byte_start[1], w.expected.byte_start[1]);
        EXPECT_EQ(info.byte_start[2], 0);
        EXPECT_EQ(info.byte_start[4], 0);
        EXPECT_EQ(info.slave_delay, w.expected.slave_delay);
        // 5 ms after the TIMING frame it no longer counts: no timing at all.
        EXPECT_FALSE(cable.analyse_timing(105, canhwTransceiverLin, &info));
        EXPECT_EQ(info.bitrate, 0);
        EXPECT_EQ(info.break_length, 0);
        EXPECT_EQ(info.header_length, 0);
        EXPECT_EQ(info.byte_start[0], 0);
    }
}

// A frame timed by its TIMING frame and the stamps of its bytes alone (no
// synch field, and no frame start since the statistics were cleared): the
// first byte counts from the timer's zero, every other from the byte before,
// through all eight; what the missing frames would give stays 0, and a
// wake-up the cable sent changes none of it.
TEST_F(LinboxCableTest, TimingOfAllEightBytesWithoutSynchFieldAndFrameStart)
{
    VyrCanIf *lin = make("LIN", vector_lin);
    LinboxCable &cable = lin->linbox();
    cable.clear_statistics();
    cable.decode_status_frame(status_frame(LinboxCable::timing_id, 100, {800, 0, 0, 0}), canhwTransceiverLin);
    cable.decode_status_frame(status_frame(LinboxCable::timing_data0_id, 101, {1400, 1840, 2320, 2840}),
                              canhwTransceiverLin);
    cable.decode_status_frame(status_frame(LinboxCable::timing_data1_id, 102, {3400, 4000, 4640, 5320}),
                              canhwTransceiverLin);
    // A wake-up the cable sent notes nothing.
    cable.decode_status_frame(status_frame(LinboxCable::tx_wakeup_id, 102, {1, 1, 1, 1}), canhwTransceiverLin);
    LinFrameInfo info;
    ASSERT_TRUE(cable.analyse_timing(103, canhwTransceiverLin, &info));
    EXPECT_EQ(std::vector<int32_t>(std::begin(info.byte_start), std::end(info.byte_start)),
              (std::vector<int32_t>{350, 110, 120, 130, 140, 150, 160, 170}));
    EXPECT_EQ(info.break_length, 200);
    EXPECT_EQ(info.header_length, 0);
    EXPECT_EQ(info.slave_delay, 350);
    EXPECT_EQ(info.bitrate, 0);
    EXPECT_EQ(info.byte_length, 0);
    EXPECT_EQ(info.break_bittimes, 0);
}

TEST_F(LinboxCableTest, HostileStatusFrames)
{
    VyrCanIf *lin = make("LIN", vector_lin);
    LinboxCable &cable = lin->linbox();
    VyrCanMessage empty_synch_error;
    empty_synch_error.id = LinboxCable::synch_error_id;
    empty_synch_error.dlc = 0;
    empty_synch_error.data[0] = 9; // beyond the length: not the code
    const LinException raised = cable.decode_status_frame(empty_synch_error, canhwTransceiverLin);
    EXPECT_EQ(raised.key, 1u);
    EXPECT_EQ(raised.code, 0);
    // Synch times that do not rise, or start at 0, give no bitrate.
    cable.decode_status_frame(status_frame(LinboxCable::timing_id, 10, {800, 0, 0, 0}), canhwTransceiverLin);
    LinFrameInfo info;
    for (const std::array<uint16_t, 4> &synch :
         {std::array<uint16_t, 4>{400, 400, 0, 0}, std::array<uint16_t, 4>{100, 200, 300, 300},
          std::array<uint16_t, 4>{300, 200, 400, 500}, std::array<uint16_t, 4>{0, 100, 200, 300}}) {
        cable.decode_status_frame(
            status_frame(LinboxCable::timing_synch_id, 10, {synch[0], synch[1], synch[2], synch[3]}),
            canhwTransceiverLin);
        EXPECT_TRUE(cable.analyse_timing(11, canhwTransceiverLin, &info));
        EXPECT_EQ(info.bitrate, 0) << synch[0] << " " << synch[1] << " " << synch[2] << " " << synch[3];
        EXPECT_EQ(info.break_length, 200);
    }
}

// A saved LIN configuration starts its measurement when it is loaded, often
// before the cable is there: that start fails, and the next Start, with the
// cable up, finds it at once (nothing of the failed start is left behind).
TEST_F(LinboxCableTest, AStartWithoutTheCableFailsAndTheNextOneWithItWorks)
{
    VyrCanIf *lin = make_on_cable("LIN", {{"protocol_mode", 0}, {"subsystem_bitrate", 19200}}, {100, 5, 10});
    {
        Measurement measurement({lin});
        EXPECT_EQ(measurement.start(), -1);
        EXPECT_EQ(count_containing("Unable to start LINbox cable - please check if power is connected."), 1u);
    }
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    lin->linbox().set_waits({2000, 2000, 10});
    shell.lines.clear();
    Measurement measurement({lin});
    EXPECT_EQ(measurement.start(), 0);
    EXPECT_EQ(count_containing("Unable to"), 0u);
    EXPECT_EQ(count_containing("Current mode of LINbox cable: Master"), 1u);
    EXPECT_EQ(cable.count_of(17), 1);
}

} // namespace
