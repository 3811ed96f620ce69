// The FlexRay interface on the virtual cluster of the card library: two
// interfaces exchanging frames through their scripts, frames injected into a
// card's receive queue on their way through triggers, decoding, the packet
// trace, handlers and listeners, the start failures, the configuration, the
// hooks and the signal members of the database messages.
#include "bus_test_support.h"
#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "core/candb_network.h"
#include "core/description_node.h"
#include "core/description_value.h"
#include "description/fibex/fibex_file_io.h"
#include "core/vyr_packet.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_signal_listener.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond.h"
#include "core/vyr_trigger_cond_can.h"
#include "flexray_test_support.h"
#include "interfaces/flexray/vyr_fr_if.h"
#include "script/pcode_machine.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "settings/qtb_config.h"
#include "test_paths.h"
#include "tests/interfaces/packet_rows.h"
#include "vyr_test_shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <cmath>
#include <thread>

namespace {

using vyr_test::hex;
using packet_test::PacketRecorder;

using can_test::eventually;
using can_test::ValueRecorder;

// Messages at slot * 64 + cycle: Speed in slot 18, cycle 0; Climate in slot 19, cycle 1.
const char flexray_dbc[] = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Node\n\n"
                           "BO_ 1152 Speed: 8 Node\n"
                           " SG_ Value : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" Node\n"
                           " SG_ Gear : 16|4@1+ (1,0) [0|15] \"\" Node\n"
                           " SG_ Temp : 24|8@1- (0.5,-40) [-104|23.5] \"C\" Node\n\n"
                           "BO_ 1217 Climate: 8 Node\n"
                           " SG_ Fan : 7|8@0+ (1,0) [0|255] \"\" Node\n"
                           " SG_ Target : 15|12@0+ (0.25,10) [10|1033.75] \"C\" Node\n";

// The packets of a packet source as "channel|flags|id cycle length data".
// A FlexRay packet as its channel, flags, three numbers and payload in hex.
std::string flexray_packet_row(const VyrPacket &packet)
{
    // Fields 0 and 1 are zero-terminated text and 2 to 4 are numbers. length is written again by
    // each field_data call, so the payload is fetched last and its length is the one that hex
    // receives.
    int length = 0;
    const char *channel = reinterpret_cast<const char *>(packet.field_data(0, &length));
    const char *flags = reinterpret_cast<const char *>(packet.field_data(1, &length));
    const uint8_t *data = packet.field_data(5, &length);
    char head[64];
    std::snprintf(head, sizeof head, "%s|%s|%u %u %u ", channel, flags, packet.field_int(2), packet.field_int(3),
                  packet.field_int(4));
    return head + hex(data, length);
}

// Collects the identifiers of the frames that an interface passes to its frame listeners. The
// interface calls on_frame while the test thread polls ids(), so both take the mutex and ids()
// returns a copy.
class FrameRecorder : public FrFrameListener
{
public:
    void on_frame(const FrFrame &frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(frame.id);
    }
    std::vector<uint32_t> ids()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }

private:
    std::mutex m_mutex;
    std::vector<uint32_t> m_ids;
};

// Fixture for whole interfaces: make builds one from a configuration, start brings several up
// together, and the script_ helpers read the scripts' global variables while the interfaces run.
// Since the interfaces work on their own threads, the tests wait with eventually for a counter or
// a recorder to change before they check the rest.
class FlexRayBus : public ::testing::Test
{
protected:
    // Stops the interfaces before the members go: running holds plain pointers to objects in
    // owned, and a running interface still uses the shell and its timer wheel. Tests that stop an
    // interface themselves clear running.
    ~FlexRayBus() override
    {
        for (VyrFrIf *flexray : running)
            flexray->stop();
    }

    QString write_file(const QString &name, const std::string &text)
    {
        const QString path = dir.filePath(name);
        // The file is closed when this object leaves scope, so the text is written before a caller
        // uses the path. No text mode is set, so line ends stay as given, on which the CHI
        // line-end cases rely. A second call with the same name replaces the content.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.c_str());
        return path;
    }

    // An interface on the card, set up from a CHI file with transmit buffers
    // for the slot_ids, with the script and description files.
    VyrFrIf *make(int card, const std::string &script, const QStringList &descriptions = {},
                  const std::vector<uint32_t> &slot_ids = {18, 7})
    {
        // The settings go through a configuration group, so an interface made here passes the same
        // reading code as one from a saved configuration.
        QtbConfigGroup group;
        group.write_string("channel", QStringLiteral("FlexCard #%1").arg(card));
        group.write_bool("use_chi", true);
        group.write_string(
            "chi_file", write_file(QStringLiteral("card%1.chi").arg(card), fr_test::chi_with_transmit_slots(slot_ids)));
        // The counter gives each script a file of its own, even when one test makes several
        // interfaces for a card. The CHI file is named by the card alone and is written again by
        // the next make for that card.
        if (!script.empty())
            group.write_string("script_file",
                               write_file(QStringLiteral("script%1_%2.vys").arg(card).arg(++files), script));
        // The files are numbered from 0 up to the count without gaps.
        group.write_int("candb_file_count", descriptions.size());
        for (int i = 0; i < descriptions.size(); ++i)
            group.write_string(QStringLiteral("candb_file_%1").arg(i).toLatin1().constData(), descriptions[i]);
        // The factory returns the base type. After the cast the object is released from made and
        // taken over by owned, so one owner is left and the returned pointer stays valid until the
        // fixture goes.
        std::unique_ptr<VyrSignalIf> made = create_signal_if("FlexRay", &group, nullptr, &shell.notification);
        auto *flexray = dynamic_cast<VyrFrIf *>(made.get());
        EXPECT_NE(flexray, nullptr);
        made.release();
        owned.emplace_back(flexray);
        return flexray;
    }

    // The measurement passes: all prepare and start up before any thread runs.
    int start(const std::vector<VyrFrIf *> &interfaces)
    {
        // An on start handler may send a frame as soon as its interface starts. With the cards of
        // the whole list started up by then, that frame finds its receivers on the cluster.
        for (VyrFrIf *flexray : interfaces) {
            EXPECT_EQ(flexray->prepare_start(), 0);
            flexray->set_timer(&shell.wheel, false);
        }
        // A failure returns at once with the interface's code. Nothing has been entered in running
        // at this point, so the caller has to stop the interface itself.
        for (VyrFrIf *flexray : interfaces)
            if (const int r = flexray->startup(); r != 0)
                return r;
        for (VyrFrIf *flexray : interfaces) {
            EXPECT_EQ(flexray->start(), 0);
            running.push_back(flexray);
        }
        return 0;
    }

    static int32_t script_int(VyrFrIf *flexray, const char *name)
    {
        // The lock keeps the script from running while its variable is read. The symbol table
        // gives the variable's address, and the machine's data holds the value there.
        VyrSignalIf::ScriptRunLock lock(*flexray);
        VyrScriptRuntime *runtime = VyrScriptRuntime::of(flexray);
        ScriptSymbol *symbol = runtime->symbols()->find(name, 0);
        // INT32_MIN stands for a name that is no variable. No expected value in these tests equals
        // it, so a misspelled name fails its comparison and no other address is read.
        if (!symbol || symbol->kind() != SYMBOL_VARIABLE)
            return INT32_MIN;
        return runtime->machine()->data_int(int32_t(static_cast<ScriptVariable *>(symbol)->address));
    }
    static double script_double(VyrFrIf *flexray, const char *name)
    {
        // The same path as in script_int, for a global that the script declares as double.
        VyrSignalIf::ScriptRunLock lock(*flexray);
        VyrScriptRuntime *runtime = VyrScriptRuntime::of(flexray);
        ScriptSymbol *symbol = runtime->symbols()->find(name, 0);
        return runtime->machine()->data_double(int32_t(static_cast<ScriptVariable *>(symbol)->address));
    }

    bool has_line_containing(const std::string &part) const
    {
        for (const auto &line : shell.lines)
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    void inject(VyrFrIf *flexray, int card, const fr_test::PacketList &packets)
    {
        // card has to be the number given to make for this interface: the library puts the packets
        // into that card's receive queue, from which the interface reads them.
        ASSERT_EQ(flexray->driver()->inject_packets()(uint32_t(card), packets.head()), 0u);
    }

    // Members are destroyed from the bottom up, so the interfaces in owned go before the folder
    // with their files, the shell that takes their messages and the library setting.
    fr_test::UseBuiltLibrary library;
    vyr_test::VyrTestShell shell;
    QTemporaryDir dir;
    int files = 0;
    std::vector<std::unique_ptr<VyrFrIf>> owned;
    std::vector<VyrFrIf *> running;
};

TEST_F(FlexRayBus, TheTypeRowBuildsFlexRayInterfaces)
{
    // Neither a script nor a description file is given, so the packet source and the Statistic
    // signals must come from the interface alone.
    VyrFrIf *flexray = make(1, "");
    EXPECT_EQ(flexray->type_name(), "FlexRay");
    ASSERT_EQ(flexray->packet_source_count(), 1);
    EXPECT_EQ(flexray->packet_source(0)->name(), "FlexRay Bus Traffic");
    EXPECT_EQ(flexray->packet_source(0)->layout()->field_count(), 6);
    EXPECT_TRUE(flexray->offers(VyrSignalIf::offers_packets));
    for (const char *name : {"Statistic.BusLoad", "Statistic.BusStatus", "Statistic.ErrorFrames"})
        EXPECT_NE(flexray->signal_list()->find(name), nullptr) << name;
}

// frSendMessage on card #1 reaches the handlers of the interface on card #2;
// the sender sees its acknowledgement, the packet trace the frame.
TEST_F(FlexRayBus, ScriptsExchangeFramesAcrossTheCluster)
{
    // The frame leaves from on start with 7 bytes, the first and the last of them marked. The
    // catch-all handler of the sender counts the acknowledgement, which reaches its script like a
    // frame.
    VyrFrIf *sender = make(1,
                           "variables { FrMessage m; int acks; int ack_flags; }\n"
                           "on start { m.id = 18; m.dlc = 7; m.data[0] = 0x55; m.data[6] = 0x77;\n"
                           "  frSendMessage(m); }\n"
                           "on FrMessage * { acks = acks + 1; ack_flags = this.flags; }\n");
    // 12h is 18, the sender's slot, so this handler and the catch-all both run for the same frame
    // and must count it once each.
    VyrFrIf *receiver = make(2,
                             "variables { int numeric; int first; int last; int dlc; int channel;\n"
                             "  int any; int any_id; int time; }\n"
                             "on FrMessage 12h { numeric = numeric + 1; first = this.data[0];\n"
                             "  last = this.data[6]; dlc = this.dlc; channel = this.channel; }\n"
                             "on FrMessage * { any = any + 1; any_id = this.id; time = this.timestamp; }\n");
    PacketRecorder trace(flexray_packet_row);
    receiver->packet_source(0)->add_listener(&trace);
    // The receiver stands first, so it is running before the sender's on start sends its one
    // frame.
    ASSERT_EQ(start({receiver, sender}), 0);
    // The two scripts run on different threads, so both counters are awaited before the other
    // variables are read.
    ASSERT_TRUE(eventually([&] { return script_int(receiver, "any") == 1 && script_int(sender, "acks") == 1; }));
    EXPECT_EQ(script_int(receiver, "numeric"), 1);
    EXPECT_EQ(script_int(receiver, "first"), 0x55);
    EXPECT_EQ(script_int(receiver, "last"), 0x77);
    EXPECT_EQ(script_int(receiver, "dlc"), 8); // seven bytes and the pad byte
    // 3 is the bit of channel A together with that of channel B, shown as AB in the trace below.
    EXPECT_EQ(script_int(receiver, "channel"), 3);
    EXPECT_EQ(script_int(receiver, "any_id"), 18);
    EXPECT_EQ(script_int(sender, "ack_flags") & 0x2, 0x2);
    ASSERT_EQ(trace.rows().size(), 1u);
    // Channel, flag letters and identifier; the cycle is the cluster's; length and data.
    const std::string packet = trace.rows()[0];
    EXPECT_EQ(packet.substr(0, 18), "AB|      V   T|18 ");
    // The cycle begins at position 18, and its value depends on how far the cluster has run.
    // Searching for the next blank from there skips it, whether it has one digit or two.
    EXPECT_EQ(packet.substr(packet.find(' ', 18)), " 8 5500000000007700");
    // trace is a local of this test and the interface runs on until the fixture's destructor, so
    // the listener is taken off first.
    receiver->packet_source(0)->remove_listener(&trace);
}

// Puts frames straight into the receive queue of one interface on card #1, so that slot, cycle,
// flags, time and payload are in the test's hands. The script's any is counted by the catch-all
// handler and serves several tests as the sign that a frame has been handled.
class InjectedFrames : public FlexRayBus
{
protected:
    void SetUp() override
    {
        // The file's base name becomes the first part of the signal names, as in
        // flexray.Speed.Gear.
        dbc = write_file(QStringLiteral("flexray.dbc"), flexray_dbc);
        // The handler of slot 18 sets the filter flag when byte 7 is 1, so a test chooses by
        // payload which frames are held back. The Climate handler is hooked by message name; its
        // identifier 1217 = 19 * 64 + 1 means slot 19 in cycle 1.
        flexray = make(1,
                       "variables { int by_id; int any; int gear; int null_seen; int named; int stamp; int no_slot; }\n"
                       "on FrMessage 18 { by_id = by_id + 1; gear = this.data[2];\n"
                       "  if (this.data[7] == 1) this.flags = this.flags | FRMSG_FLAG_FILTER; }\n"
                       "on FrMessage Climate { named = this.Fan.Raw; }\n"
                       // Identifiers that no slot carries, beside the key of the catch-all handler.
                       "on FrMessage 0x7FFEFFFF { no_slot = no_slot + 1; }\n"
                       "on FrMessage 0x7FFF0001 { no_slot = no_slot + 1; }\n"
                       "on FrMessage * { any = any + 1; stamp = this.timestamp;\n"
                       "  if (this.flags & FRMSG_FLAG_NULL_FRAME) null_seen = null_seen + 1; }\n",
                       {dbc});
        // Both recorders are attached before a test starts the interface, so they see the first
        // frame too.
        flexray->add_frame_listener(&listener);
        flexray->packet_source(0)->add_listener(&trace);
    }
    void TearDown() override
    {
        // The recorders are members of this class and are destroyed before the base destructor
        // stops the interface, so they have to be taken off here, while they still exist.
        flexray->remove_frame_listener(&listener);
        flexray->packet_source(0)->remove_listener(&trace);
    }

    QString dbc;
    VyrFrIf *flexray = nullptr;
    FrameRecorder listener;
    PacketRecorder trace{flexray_packet_row};
};

// The filter flag keeps a frame from the listeners while the catch-all
// still runs; a null frame is traced and handled but not decoded. A handler
// of an identifier that no slot carries runs for none of them.
TEST_F(InjectedFrames, FilterFlagAndNullFrames)
{
    // Gear is the low four bits of byte 2, so the payloads below carry 3, 4 and 9.
    SignalRecord *gear = flexray->signal_list()->find("flexray.Speed.Gear");
    ASSERT_NE(gear, nullptr);
    ValueRecorder gears;
    ASSERT_EQ(flexray->add_signal_listener(&gears, gear), 0);
    ASSERT_EQ(start({flexray}), 0);
    using fr_test::frame_header;
    fr_test::PacketList packets;
    packets
        .frame(frame_header(18, 4, 0), 1, 1, 0, {0, 0, 3, 0, 0, 0, 0, 1}) // filtered
        .frame(frame_header(18, 4, 0), 1, 2, 0, {0, 0, 4, 0, 0, 0, 0, 0})
        .frame(frame_header(18, 4, 0, true), 1, 1, 0, {0, 0, 9, 0, 0, 0, 0, 0}); // null frame
    inject(flexray, 1, packets);
    // The catch-all runs for the three frames, the filtered one and the null frame included, so
    // its count tells when the last one has been reached.
    ASSERT_TRUE(eventually([&] { return script_int(flexray, "any") == 3; }));
    EXPECT_EQ(script_int(flexray, "by_id"), 3);
    EXPECT_EQ(script_int(flexray, "null_seen"), 1);
    EXPECT_EQ(script_int(flexray, "no_slot"), 0);
    EXPECT_EQ(listener.ids(), (std::vector<uint32_t>{18, 18}));
    // The null frame's payload did not reach the signal.
    std::vector<int32_t> decoded;
    for (const SignalValue &value : gears.taken())
        decoded.push_back(value.int_value);
    // The 3 belongs to the filtered frame: the flag holds it back from the listener but does not
    // stop its decoding. The 9 of the null frame is missing.
    EXPECT_EQ(decoded, (std::vector<int32_t>{3, 4}));
    const std::vector<std::string> packets_seen = trace.rows();
    // The filtered frame is in the trace as well, so the rows number three while the listener got
    // two.
    ASSERT_EQ(packets_seen.size(), 3u);
    // The flags field holds its eleven letters and nothing more.
    EXPECT_EQ(packets_seen[0].substr(0, 15), "A |      V    |");
    // Fifteen characters are compared: two for the channels, a bar, eleven flag letters and a bar.
    // Channel B alone leaves a blank in the place of the A.
    EXPECT_EQ(packets_seen[1].substr(0, 15), " B|      V    |");
    EXPECT_EQ(packets_seen[2].substr(0, 15), "A |    N V    |");
}

// Frame handlers of the interface see the frame's time.
class TimeHandler : public VyrSignalIfHandler
{
public:
    using VyrSignalIfHandler::VyrSignalIfHandler;
    // The running interface calls this, so the test takes the same mutex when it reads times.
    int on_frame(const uint8_t *, int, const TimeValue &time, const void *) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        times.emplace_back(time.seconds, time.microseconds);
        return 0;
    }
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> times;
};

// The frame's time reaches the script's handler in milliseconds, the frame
// handlers in seconds and microseconds, the decoded signals in whole milliseconds.
TEST_F(InjectedFrames, HandlersSeeTheFrameTime)
{
    SignalRecord *gear = flexray->signal_list()->find("flexray.Speed.Gear");
    ASSERT_NE(gear, nullptr);
    ValueRecorder gears;
    ASSERT_EQ(flexray->add_signal_listener(&gears, gear), 0);
    // 18 is the slot whose frames this handler receives.
    TimeHandler handler(18);
    flexray->add_handler(&handler);
    ASSERT_EQ(start({flexray}), 0);
    fr_test::PacketList packets;
    // One stamp of 2500250 us shows the three resolutions: the handler gets {2, 500250}, the
    // script 2500 ms and the signal {2, 500000}, which loses the 250 us.
    packets.time_stamp(2500250).frame(fr_test::frame_header(18, 4, 0), 1, 1, 0, {0, 0, 1, 0, 0, 0, 0, 0});
    inject(flexray, 1, packets);
    // The frame handlers run last.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(handler.mutex);
        return !handler.times.empty();
    }));
    // Read without another wait: the handler that was awaited comes after the script and the
    // decoding, so their results are there as well.
    EXPECT_EQ(script_int(flexray, "stamp"), 2500);
    {
        std::lock_guard<std::mutex> lock(handler.mutex);
        EXPECT_EQ(handler.times, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 500250}}));
    }
    const std::vector<SignalValue> values = gears.taken();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].seconds, 2u);
    EXPECT_EQ(values[0].microseconds, 500000u);
    // handler is a local of this test and the interface is still running, so it is removed before
    // the test returns.
    flexray->remove_handler(&handler);
}

TEST_F(InjectedFrames, BlockAllConsumesEveryFrame)
{
    // With the filter closed from the start, neither script, trace nor listener may see the two
    // frames.
    flexray->filter_std().block_all = true;
    ASSERT_EQ(start({flexray}), 0);
    fr_test::PacketList packets;
    packets.frame(fr_test::frame_header(18, 4, 0)).frame(fr_test::frame_header(19, 4, 1));
    inject(flexray, 1, packets);
    // The frames are read (the card's queue empties) and nothing else happens.
    FlexCardDriver *card = flexray->driver();
    // There is no event to wait for. The condition first finds nothing, then sleeps 50 ms to give
    // a frame that got through time to appear, and holds; the checks below look again after that
    // pause.
    ASSERT_TRUE(eventually([&] {
        fr_test::PacketList marker;
        return card != nullptr && trace.rows().empty() && script_int(flexray, "any") == 0 && [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        }();
    }));
    EXPECT_EQ(script_int(flexray, "any"), 0);
    EXPECT_TRUE(trace.rows().empty());
    EXPECT_TRUE(listener.ids().empty());
}

// Database signals decode from the frames at slot * 64 + cycle as
// python3-canmatrix decodes the same payloads.
TEST_F(InjectedFrames, SignalsDecodeAsCanmatrixDecodes)
{
    // Row one gives Value 0x1234 = 4660 * 0.1 = 466, Gear 7 and Temp 0xF0 = -16 * 0.5 - 40 = -48.
    // Row two gives Fan 0xC8 = 200 and Target, 12 bits from the top of byte 1, 0x3F2 = 1010 * 0.25
    // + 10 = 262.5. Row three takes the fields of Speed to their upper ends: 6553.5, 15 and 23.5.
    const std::vector<std::tuple<const char *, uint32_t, uint32_t, std::vector<uint8_t>>> frames = {
        {"Speed", 18, 0, {0x34, 0x12, 0x07, 0xF0, 0, 0, 0, 0}},
        {"Climate", 19, 1, {0xC8, 0x3F, 0x20, 0, 0, 0, 0, 0}},
        {"Speed", 18, 0, {0xFF, 0xFF, 0x0F, 0x7F, 0, 0, 0, 0}},
    };
    QStringList payloads;
    for (const auto &[name, slot, cycle, bytes] : frames) {
        // Two digits per byte with a leading zero, so the first payload is written as
        // Speed:341207f000000000.
        QString hex;
        for (uint8_t byte : bytes)
            hex += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
        payloads << QStringLiteral("%1:%2").arg(QLatin1String(name), hex);
    }
    // The result holds one map per payload, from names such as Climate.Fan to physical values.
    const auto expected = can_test::canmatrix_decode(dbc, payloads);
    if (expected.empty())
        GTEST_SKIP() << "python3-canmatrix did not run";
    std::map<std::string, std::unique_ptr<ValueRecorder>> recorders;
    for (const auto &values : expected)
        for (const auto &[name, value] : values) {
            SignalRecord *signal = flexray->signal_list()->find(("flexray." + name).c_str());
            ASSERT_NE(signal, nullptr) << name;
            // Speed occurs twice in the list, so its signals come up again. The reference leads to
            // the map's entry, and one that is already filled is not attached a second time, which
            // would record its values twice.
            auto &recorder = recorders[name];
            if (!recorder) {
                recorder = std::make_unique<ValueRecorder>();
                ASSERT_EQ(flexray->add_signal_listener(recorder.get(), signal), 0);
            }
        }
    ASSERT_EQ(start({flexray}), 0);
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto &[name, slot, cycle, bytes] = frames[i];
        fr_test::PacketList packets;
        packets.frame(fr_test::frame_header(slot, 4, cycle), 1, 1, 0, bytes);
        inject(flexray, 1, packets);
        // One frame is injected at a time and awaited, so the newest recorded value belongs to
        // frame i.
        ASSERT_TRUE(eventually([&] { return script_int(flexray, "any") == int(i + 1); }));
        // The handler stores the raw value, which for Fan equals the physical one because its
        // factor is 1 and its offset 0.
        if (std::string(name) == "Climate") { // the named handler of slot 19 read its signal member
            EXPECT_EQ(script_int(flexray, "named"), int(expected[i].at("Climate.Fan")));
        }
        for (const auto &[signal_name, value] : expected[i]) {
            const std::vector<SignalValue> values = recorders[signal_name]->taken();
            // taken() returns the values collected so far and does not empty the recorder: after
            // the second Speed frame it has to hold two.
            ASSERT_EQ(values.size(), ++seen[signal_name]) << signal_name;
            const SignalValue &decoded = values.back();
            // A value arrives as a double or as an integer depending on the signal; the tolerance
            // below allows for rounding with factors such as 0.1.
            const double ours = decoded.type == SignalValue::Double ? decoded.double_value : decoded.int_value;
            EXPECT_NEAR(ours, value, 1e-9) << signal_name << " frame " << i;
        }
    }
}

// CAN-kind trigger conditions on the interface's slots: single slots,
// ranges with byte tests and message names; conditions of another interface
// stay quiet.
TEST_F(InjectedFrames, TriggerConditionsFireOnTheirSlots)
{
    // The trigger code reaches its lists through two global instances, which point to these locals
    // for the length of the test.
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    VyrTriggerList::set_instance(&triggers);
    VyrTriggerCondList::set_instance(&conditions);
    std::map<std::string, int> sets;
    std::vector<std::unique_ptr<VyrTriggerListener>> listeners;
    // Builds one condition with a trigger and a listener of its own. An empty last means a single
    // slot or message, and interface is the id of the interface whose frames count.
    const auto condition = [&](const char *name, const std::string &interface, const char *first, const char *last,
                               std::vector<VyrTriggerCondDataCan::ByteTest> tests) {
        auto *trigger = new VyrTrigger(&triggers, name);
        listeners.push_back(std::make_unique<VyrTriggerListener>(trigger, "test"));
        listeners.back()->set_callback(
            [](VyrTriggerListener *listener, void *counts) {
                // Counts just the calls in which the trigger is set, so the end of a pulse does
                // not add to the number.
                if (listener->trigger()->state())
                    ++(*static_cast<std::map<std::string, int> *>(counts))[listener->trigger()->name().toStdString()];
            },
            &sets);
        auto *cond = new VyrTriggerCond(&conditions);
        cond->set_target(trigger);
        cond->set_action(VyrTriggerCond::PulseTrigger);
        auto data = std::make_unique<VyrTriggerCondDataCan>();
        data->can_if = QString::fromStdString(interface);
        data->message_id_start = first;
        data->message_id_end = last;
        // The tests fill the front of the fixed array and the other places keep their defaults, so
        // there must not be more tests than places.
        std::copy(tests.begin(), tests.end(), data->byte_tests.begin());
        cond->set_cond_data(std::move(data));
    };
    const std::string id = flexray->make_id();
    condition("BySlot", id, "18", "", {});
    // 10h is 16, so the ends are given in falling order and still cover 16 to 20. Slots 18 and 19
    // lie inside, but the first byte must be at least 0x10: 0x20 passes and 0x05 does not. Slot 30
    // has 0x40 and lies outside.
    condition("ByRange", id, "20", "10h", {{true, 0x10, 0xFF, VyrTriggerCondDataCan::GreaterOrEqual}});
    condition("ByName", id, "Climate", "", {});
    // The id with one more character belongs to no interface here; a comparison of the beginnings
    // alone would let this condition fire.
    condition("Other", id + "9", "18", "", {});
    ASSERT_EQ(start({flexray}), 0);
    fr_test::PacketList packets;
    packets.frame(fr_test::frame_header(18, 4, 0), 1, 1, 0, {0x20})
        .frame(fr_test::frame_header(19, 4, 1), 1, 1, 0, {0x05})
        .frame(fr_test::frame_header(30, 4, 0), 1, 1, 0, {0x40});
    inject(flexray, 1, packets);
    ASSERT_TRUE(eventually([&] { return script_int(flexray, "any") == 3; }));
    // After the stop no more callbacks come, so sets can be read without a lock. running is
    // cleared to keep the destructor from stopping the interface again.
    flexray->stop();
    running.clear();
    // Other has no entry at all, because an entry arises with its first count.
    EXPECT_EQ(sets, (std::map<std::string, int>{{"BySlot", 1}, {"ByRange", 1}, {"ByName", 1}}));
    // The listeners go before the triggers they refer to, and the global pointers are reset before
    // the two lists leave scope.
    listeners.clear();
    VyrTriggerCondList::set_instance(nullptr);
    VyrTriggerList::set_instance(nullptr);
}

// frBusOff stops the card's monitoring: a frame sent meanwhile does not
// arrive; frBusOn, run by an output signal's write on the interface's
// thread, starts it again.
TEST_F(FlexRayBus, BusOffAndOnFromTheScript)
{
    VyrFrIf *sender = make(1, "");
    // bus_on becomes -1 after frBusOff has returned, so whoever reads -1 knows that monitoring is
    // already off and that bus_off holds the result.
    VyrFrIf *receiver = make(2,
                             "variables { int bus_off; int bus_on; int any; }\n"
                             "on start { bus_off = frBusOff(); bus_on = -1; }\n"
                             "output \"Power\" { bus_on = frBusOn(); }\n"
                             "on FrMessage * { any = any + 1; }\n");
    SignalRecord *power = receiver->signal_list()->find("Power");
    ASSERT_NE(power, nullptr);
    ValueRecorder follower;
    ASSERT_EQ(receiver->add_signal_listener(&follower, power), 0);
    // The sender has no script, so its acknowledgements are counted by a frame listener.
    FrameRecorder acks;
    sender->add_frame_listener(&acks);
    ASSERT_EQ(start({receiver, sender}), 0);
    ASSERT_TRUE(eventually([&] { return script_int(receiver, "bus_on") == -1; }));
    EXPECT_EQ(script_int(receiver, "bus_off"), 0);
    FrFrame frame;
    frame.id = 18;
    frame.length = 2;
    EXPECT_EQ(sender->send_frame(frame), 0);
    // The acknowledgement shows that the frame has gone out on the cluster; the pause after it
    // gives the receiver time to count it, which must not happen.
    ASSERT_TRUE(eventually([&] { return acks.ids().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(script_int(receiver, "any"), 0);

    SignalValue on;
    on.set_int(1);
    // The write is queued for the receiver's thread, where the output handler calls frBusOn. Its
    // result 0 then replaces the -1.
    ASSERT_EQ(receiver->post_write_request(power, on), 0);
    ASSERT_TRUE(eventually([&] { return script_int(receiver, "bus_on") == 0; }));
    EXPECT_EQ(sender->send_frame(frame), 0);
    // The count reaches 1 with this second frame; the first, sent while monitoring was off, had
    // left it at 0.
    EXPECT_TRUE(eventually([&] { return script_int(receiver, "any") == 1; }));
    sender->remove_frame_listener(&acks);
}

TEST_F(FlexRayBus, StartFailuresNameTheirStep)
{
    // startup gives -1 whichever step failed. The message names the step and, in brackets, the
    // driver's code: 1 for a refusal, 2 for a missing library. The interface is stopped here
    // because the fixture's start does not enter a failed one in running.
    const auto expect_failure = [&](VyrFrIf *flexray, const char *message) {
        shell.lines.clear();
        EXPECT_EQ(start({flexray}), -1);
        EXPECT_TRUE(has_line_containing(message)) << message;
        flexray->stop();
    };
    VyrFrIf *busy = make(1, "");
    ASSERT_EQ(start({busy}), 0);
    // The first interface holds card #1, so the second one for the same card already fails at the
    // open.
    expect_failure(make(1, ""), "Open command failed (1).");
    busy->stop();
    running.clear();

    // The line named is the file's second, whichever way its lines end.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        VyrFrIf *malformed = make(2, "");
        // The second command lacks its parentheses. If one of the line ends were not recognised,
        // both commands would run together and the message would name another line.
        malformed->set_chi_file(write_file("bad.chi", "SET_CONFIGMODE();" + end + "WRITE32 0x1, 0x2" + end));
        expect_failure(malformed, "Setup command failed (1).");
        EXPECT_TRUE(has_line_containing("CHI line 2 is malformed")) << int(end.back());
    }

    VyrFrIf *empty = make(2, "");
    empty->set_chi_file(write_file("empty.chi", ""));
    expect_failure(empty, "Setup command failed (1).");
    // An empty file gets a message of its own beside the general one for the failed step.
    EXPECT_TRUE(has_line_containing("No CHI Information"));

    FlexCardDriver::set_library_path(QStringLiteral("/nonexistent/libfcBase.so"));
    shell.lines.clear();
    VyrFrIf *without_library = make(1, "");
    // The library is loaded when the interface is created, so this message is there before the
    // start and has to be looked for before expect_failure clears the lines.
    EXPECT_TRUE(has_line_containing("Unable to load DLL 'fcBase.dll'"));
    expect_failure(without_library, "Open command failed (2).");
}

// The set-up from FIBEX parameters, when no CHI file is used: the register
// script of the cluster and controller that the configured names find in
// the loaded description (none found: every parameter 0).
TEST_F(FlexRayBus, WithoutChiTheRegisterScriptSetsTheCardUp)
{
    // Returns the list alone; below it is put into word 2 of the cluster and word 1 of the
    // controller, the places that the register script reads.
    const auto parameters = [](std::initializer_list<std::pair<const char *, int32_t>> values) {
        auto *list = new DescriptionNode(0, "L");
        for (const auto &[name, value] : values) {
            auto *parameter = new DescriptionValue(value);
            parameter->set_name(name);
            list->append_to_list(0, parameter);
        }
        return list;
    };
    auto *root = new DescriptionNode(0, "L");
    // Top has two lists: the cluster goes into list 0 and Ecu into list 1, with the controller
    // below Ecu. The names along the way make up the paths Top::Cluster and Top::Ecu::Ctrl.
    auto *top = new DescriptionNode(0, "LL");
    top->set_name("Top");
    root->append_to_list(0, top);
    auto *cluster = new DescriptionNode(4, "NNR");
    cluster->set_name("Cluster");
    cluster->set_data_ref(2, parameters({{"MACRO_PER_CYCLE", 3000}, {"N_I_T", 10}, {"STATIC_SLOT", 20}}));
    top->append_to_list(0, cluster);
    auto *ecu = new DescriptionNode(0, "L");
    ecu->set_name("Ecu");
    top->append_to_list(1, ecu);
    auto *controller = new DescriptionNode(0, "RR");
    controller->set_name("Ctrl");
    controller->set_data_ref(0, new DescriptionNode(4, ""));
    controller->set_data_ref(1, parameters({{"N_I_T", 20}}));
    ecu->append_to_list(0, controller);
    set_fibex_database(root);

    VyrFrIf *flexray = make(1, "");
    flexray->set_use_chi(false);
    flexray->set_use_cluster_fibex(true);
    flexray->set_fibex_cluster_name(QStringLiteral("Top::Cluster"));
    flexray->set_fibex_controller_name(QStringLiteral("Top::Ecu::Ctrl"));
    const std::string text = flexray->setup_text();
    EXPECT_EQ(text, generate_register_script(cluster, controller));
    // The controller's N_I_T of 20 wins over the cluster's 10: 2979 is 0xba3, while 10 would give
    // 2989 = 0xbad.
    EXPECT_NE(text.find("WRITE32(0x00000ba3, 0x000000ac);"), std::string::npos); // 3000 - 20 - 1
    // A controller is found through its Ecu, so this shorter path finds none and the cluster's
    // parameters stand alone.
    flexray->set_fibex_controller_name(QStringLiteral("Top::Ctrl"));
    EXPECT_EQ(flexray->setup_text(), generate_register_script(cluster, nullptr));
    // With the cluster choice off and a controller name that still finds nothing, neither node
    // goes into the script.
    flexray->set_use_cluster_fibex(false);
    EXPECT_EQ(flexray->setup_text(), generate_register_script(nullptr, nullptr));
    // The global pointer is cleared before the tree is released, so that it does not refer to
    // freed nodes.
    set_fibex_database(nullptr);
    DescriptionNode::release(root);

    // The description is gone by now, so the card is set up by the script without nodes, which
    // brings its own transmit buffer for slot 2.
    ASSERT_EQ(start({flexray}), 0);
    EXPECT_TRUE(has_line_containing("Message buffer  1 (TX): id=2, length=10/10"));
}

// A new interface (default lists, no CHI file, no second node) cannot start
// the cluster: after its buffer lines the message window says why no frame
// comes.
TEST_F(FlexRayBus, ANodeThatCannotStartTheClusterSaysWhyNoFrameComes)
{
    struct Case
    {
        bool coldstart, monitoring;
        const char *reason; // null: no such line
    } cases[] = {
        {false, false, "it is no coldstart node"},
        {true, false, "none of its transmit buffers holds a sync frame"},
        {true, true, "it only listens (monitoring mode)"},
    };
    // The third node would also lack a sync frame, as the second does, but monitoring is the
    // reason given, so it takes precedence.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        shell.lines.clear();
        // Created without a configuration and not through make, which would give the interface a
        // CHI file.
        std::unique_ptr<VyrSignalIf> made = create_signal_if("FlexRay", nullptr, nullptr, &shell.notification);
        auto *flexray = dynamic_cast<VyrFrIf *>(made.get());
        ASSERT_NE(flexray, nullptr);
        made.release();
        owned.emplace_back(flexray);
        flexray->set_coldstart(c.coldstart);
        flexray->set_monitoring(c.monitoring);
        ASSERT_EQ(start({flexray}), 0);
        // A second buffer in the FIFO is the mark of the generated register script, in which the
        // buffers after the first one receive.
        EXPECT_TRUE(has_line_containing("Message buffer  2 (FIFO)"));
        EXPECT_TRUE(has_line_containing(std::string("This node does not start the cluster: ") + c.reason +
                                        ". No frame comes until other nodes of the cluster start it."));
        // The rounds use the same default card, so it has to be freed before the next interface
        // opens it.
        EXPECT_EQ(flexray->stop(), 0);
        running.clear();
    }
}

// A "fibex://cluster::channel" description file reads that channel of the
// loaded FIBEX description: its frames once each, under the channel's name.
TEST_F(FlexRayBus, AFibexChannelOfTheLoadedDescriptionGivesItsFrames)
{
    auto *root = new DescriptionNode(0, "L");
    auto *cluster = new DescriptionNode(0, "NNNNNNNNNNNNNNNNNNNNNL");
    cluster->set_name("C");
    // The list and word numbers are taken from FibexFileIo, so this hand-made tree keeps the
    // layout that its constants describe.
    root->append_to_list(FibexFileIo::kRootClusters, cluster);
    auto *channel = new DescriptionNode(0, "NL");
    channel->set_name("A");
    channel->set_data_word(FibexFileIo::kChannelType, FibexFileIo::kFlexRayChannel);
    cluster->append_to_list(FibexFileIo::kClusterChannels, channel);
    for (const auto &[name, slot] : {std::pair<const char *, int32_t>{"Speed", 18}, {"Climate", 19}}) {
        // A triggering joins a frame to its slot: the frame gives the message its name and the
        // slot gives the identifier.
        auto *triggering = new DescriptionNode(0, "RNRRR");
        auto *frame = new DescriptionNode(0, "NR");
        frame->set_name(name);
        triggering->set_data_ref(FibexFileIo::kTriggeringFrame, frame);
        triggering->set_data_ref(FibexFileIo::kTriggeringSlot, new DescriptionValue(slot));
        channel->append_to_list(FibexFileIo::kChannelTriggerings, triggering);
    }
    set_fibex_database(root);
    VyrFrIf *flexray = make(1, "", {QStringLiteral("fibex://C::A")});
    // The interface reads the channel while it is created and keeps what it needs: the description
    // is cleared and released before the results are checked.
    set_fibex_database(nullptr);
    DescriptionNode::release(root);

    ASSERT_NE(flexray->network_database(), nullptr);
    ASSERT_EQ(flexray->network_database()->networks.count(), 1);
    const CANdbNetwork *network = flexray->network_database()->networks.at(0);
    EXPECT_EQ(network->source_name, "A");
    std::vector<std::string> messages;
    for (const CANdbMessage *message : network->messages)
        messages.push_back(message->name + " " + std::to_string(message->id));
    // The identifiers are the plain slots 18 and 19, not slot * 64 + cycle as in the DBC text
    // above, and the order is that of the triggerings.
    EXPECT_EQ(messages, std::vector<std::string>({"Speed 18", "Climate 19"}));
    EXPECT_FALSE(has_line_containing("Error"));
}

TEST_F(FlexRayBus, ConfigurationRoundTrip)
{
    // This test writes no file a.dbc and loads no FIBEX description, yet both names have to
    // survive the round trip.
    VyrFrIf *flexray = make(2, "", {QStringLiteral("a.dbc"), QStringLiteral("fibex://C::A")});
    flexray->set_coldstart(true);
    flexray->set_wakeup(true);
    flexray->set_monitoring(true);
    flexray->set_use_cluster_fibex(true);
    flexray->set_use_controller_fibex(true);
    flexray->set_script_file(QStringLiteral("/nonexistent/node.vys"));
    // The letter outside ASCII checks the encoding in which the names are stored and read.
    flexray->set_fibex_cluster_name(QStringLiteral("Top::Cluster ü"));
    flexray->set_fibex_controller_name(QStringLiteral("Top::Ecu::Controller"));
    flexray->filter_std().code = 0x12345678;
    flexray->filter_std().block_all = true;
    flexray->driver()->cluster_parameters().find("MACRO_PER_CYCLE")->set_int_value(3000);
    flexray->driver()->node_parameters().find("MICROTICK")->set_double_value(0.05);
    QtbConfig config;
    flexray->write_configuration(config);
    QtbConfigGroup *group = config.get_group("FlexRay");
    ASSERT_NE(group, nullptr);
    // The first description file is also stored under the plain key, which is the one that older
    // configurations with a single file use.
    EXPECT_EQ(group->read_string("candb_file", QString()), QStringLiteral("a.dbc"));
    // The slot filter is saved as a filter of standard (11-bit) identifiers.
    QtbConfigGroup *filter = group->get_group("filter_std");
    ASSERT_NE(filter, nullptr);
    // The fallback -1 tells a missing entry from a stored 0.
    EXPECT_EQ(filter->read_int("extended_id", -1), 0);

    auto copy = VyrFrIf::create(group, nullptr, &shell.notification);
    auto *read = dynamic_cast<VyrFrIf *>(copy.get());
    EXPECT_EQ(read->channel(), QStringLiteral("FlexCard #2"));
    EXPECT_TRUE(read->coldstart());
    // A configuration written before the coldstart setting makes no coldstart node.
    ASSERT_EQ(group->remove_value(group->find_entry("coldstart")), 0);
    // read was created before the entry was removed and keeps its coldstart setting; older is the
    // one that sees the shortened group.
    auto older = VyrFrIf::create(group, nullptr, &shell.notification);
    ASSERT_NE(dynamic_cast<VyrFrIf *>(older.get()), nullptr);
    EXPECT_FALSE(dynamic_cast<VyrFrIf *>(older.get())->coldstart());
    EXPECT_TRUE(read->wakeup());
    EXPECT_TRUE(read->monitoring());
    EXPECT_TRUE(read->use_chi());
    EXPECT_TRUE(read->use_controller_fibex());
    EXPECT_TRUE(read->use_cluster_fibex());
    EXPECT_EQ(read->script_file(), QStringLiteral("/nonexistent/node.vys"));
    // Compared with the source interface, because the path lies in a temporary folder that differs
    // from run to run.
    EXPECT_EQ(read->chi_file(), flexray->chi_file());
    EXPECT_EQ(read->fibex_cluster_name(), QStringLiteral("Top::Cluster ü"));
    EXPECT_EQ(read->fibex_controller_name(), QStringLiteral("Top::Ecu::Controller"));
    EXPECT_EQ(read->description_file_count(), 2);
    EXPECT_EQ(read->description_file(1), QStringLiteral("fibex://C::A"));
    EXPECT_EQ(read->filter_std().code, 0x12345678u);
    EXPECT_TRUE(read->filter_std().block_all);
    EXPECT_EQ(read->driver()->cluster_parameters().find("MACRO_PER_CYCLE")->int_value(), 3000);
    EXPECT_DOUBLE_EQ(read->driver()->node_parameters().find("MICROTICK")->double_value(), 0.05);
    // No FIBEX description is loaded: its channel reads nothing.
    EXPECT_TRUE(has_line_containing("No Fibex file loaded"));
}

// Without FIBEX names nothing but the stored choice makes the CHI file used.
TEST_F(FlexRayBus, TheChiChoiceIsStored)
{
    VyrFrIf *flexray = make(1, "");
    ASSERT_TRUE(flexray->use_chi());
    // The empty name matters: for a group without a stored choice, a CHI file together with FIBEX
    // names is enough to turn the CHI file on, and that rule must not be what answers here.
    ASSERT_TRUE(flexray->fibex_cluster_name().isEmpty());
    QtbConfig config;
    flexray->write_configuration(config);
    auto copy = VyrFrIf::create(config.get_group("FlexRay"), nullptr, &shell.notification);
    ASSERT_NE(dynamic_cast<VyrFrIf *>(copy.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<VyrFrIf *>(copy.get())->use_chi());
}

// Frame identifiers written as text: decimal, or hexadecimal with an h or H
// suffix; a trailing w or s is a unit; digits end at the first that is none.
TEST(FrFrameIds, ParsedFromText)
{
    // -1 marks the texts that must be refused, which have no digit to start with. The h at the end
    // makes letters count as digits: abh is 0xAB = 171 and 12h is 18, while 12x ends at the x and
    // gives 12.
    const std::pair<const char *, int64_t> cases[] = {
        {"18", 18},  {"12h", 0x12}, {"1FH", 0x1F}, {"abh", 0xAB}, {"AEh", 0xAE},
        {"7s", 7},   {"9w", 9},     {"12x", 12},   {"", -1},      {"x", -1},
    };
    for (const auto &[text, id] : cases) {
        FrFrame record;
        const int result = VyrFrIf::parse_fr_id(text, record);
        if (id < 0) {
            EXPECT_EQ(result, -1) << text;
        } else {
            EXPECT_EQ(result, 0) << text;
            EXPECT_EQ(record.id, uint32_t(id)) << text;
        }
    }
}

// The slot of a database message: a FlexRay network's message identifier is
// its slot; another network's holds slot * 64 + cycle.
TEST(FrFrameIds, SlotsOfDatabaseMessages)
{
    CANdbNetwork network;
    CANdbMessage message;
    message.id = 130;
    EXPECT_EQ(VyrFrIf::slot_of(message), 130u);
    message.network = &network;
    // 130 = 2 * 64 + 2, that is slot 2 in cycle 2. Without a network, as above, the identifier is
    // taken as it stands.
    EXPECT_EQ(VyrFrIf::slot_of(message), 2u);
    network.flexray = true;
    EXPECT_EQ(VyrFrIf::slot_of(message), 130u);
}

// A project moved to another folder: relative description files follow it,
// absolute ones and FIBEX links stay, and no script name comes of the move.
TEST_F(FlexRayBus, DescriptionFilesFollowAMovedProject)
{
    VyrFrIf *flexray = make(1, "", {QStringLiteral("a.dbc"), QStringLiteral("/abs/b.dbc"),
                                    QStringLiteral("fibex://C::A")});
    // The project goes from /data/bench to /data while a.dbc stays where it is, so the path from
    // the new folder is bench/a.dbc.
    flexray->rebase_script_file_path(QStringLiteral("/data/bench"), QStringLiteral("/data"));
    EXPECT_EQ(flexray->description_file(0), QStringLiteral("bench/a.dbc"));
    EXPECT_EQ(flexray->description_file(1), QStringLiteral("/abs/b.dbc"));
    EXPECT_EQ(flexray->description_file(2), QStringLiteral("fibex://C::A"));
    // An empty script name has to stay empty; rebased like a file name it would turn into the name
    // of a folder.
    EXPECT_EQ(flexray->script_file(), QString());
}

// A database message's variable starts with its slot as identifier, slots
// past 255 too, and with no more bytes than a frame carries, so that it can
// be sent as it is.
TEST_F(FlexRayBus, DatabaseVariablesCarryTheirSlot)
{
    // High is 300 * 64 = 19200 and Long is 301 * 64 = 19264. The 300 bytes of Long are more than a
    // frame can hold.
    const QString dbc = write_file(QStringLiteral("high.dbc"),
                                   "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Node\n\n"
                                   "BO_ 19200 High: 8 Node\n SG_ Value : 0|8@1+ (1,0) [0|255] \"\" Node\n\n"
                                   "BO_ 19264 Long: 300 Node\n");
    // flags adds up what h.flags holds before the script sets it to 5. If the variable kept its 5
    // for the next run, the sum after two runs would be 5 and not 0.
    VyrFrIf *flexray = make(1,
                            "variables { int id; int flags; int long_dlc; }\n"
                            "on start { FrMessage_High h; id = h.id; flags = flags + h.flags; h.flags = 5;\n"
                            "  FrMessage_Long l; long_dlc = l.dlc; }\n",
                            {dbc});
    ASSERT_EQ(flexray->script_ok(), 1);
    // Runs the on start handler directly, without opening a card or starting the interface.
    ASSERT_EQ(flexray->run_script_functions(flexray->start_functions()), 0);
    // Cut to one byte, this identifier would read 300 - 256 = 44.
    EXPECT_EQ(script_int(flexray, "id"), 300); // 19200 = 300 * 64 + 0
    EXPECT_EQ(script_int(flexray, "long_dlc"), 254); // 127 words, the most a frame carries
    // Run again, the variable starts anew where the last one left flags.
    ASSERT_EQ(flexray->run_script_functions(flexray->start_functions()), 0);
    EXPECT_EQ(script_int(flexray, "flags"), 0);
}

TEST_F(FlexRayBus, OlderConfigurationForms)
{
    QtbConfigGroup group;
    // The older name counts from 0, so both of its numbers go up by one. The group has neither a
    // use_chi entry nor a file count, so these two have to be worked out from what is there.
    group.write_string("channel", "FlexCard 0 (Channel 0)");
    group.write_string("chi_file", "x.chi");
    group.write_string_utf8("fibex_cluster_name_utf8", "T::C");
    group.write_string_utf8("fibex_controller_name_utf8", "T::E::K");
    // One name without a number, which becomes the single entry of the description list.
    group.write_string("candb_file", "only.dbc");
    auto made = VyrFrIf::create(&group, nullptr, &shell.notification);
    auto *flexray = dynamic_cast<VyrFrIf *>(made.get());
    EXPECT_EQ(flexray->channel(), QStringLiteral("FlexCard 1 (Channel 1)"));
    EXPECT_TRUE(flexray->use_chi()); // named CHI file and FIBEX nodes: the CHI file is used
    ASSERT_EQ(flexray->description_file_count(), 1);
    EXPECT_EQ(flexray->description_file(0), QStringLiteral("only.dbc"));
    // The text shows the converted channel name, not the one in the group.
    const QString info = flexray->info_text();
    EXPECT_TRUE(info.contains("<li>FlexRay Channel Name: FlexCard 1 (Channel 1)</li>"));
    EXPECT_TRUE(info.contains("<li>Description File: only.dbc</li>"));
    EXPECT_TRUE(info.contains("<li>Block all: No</li>"));

    // The FIBEX names are still in the group; with no CHI file named, the missing use_chi now
    // reads as off.
    group.write_string("chi_file", "");
    auto without_chi = VyrFrIf::create(&group, nullptr, &shell.notification);
    EXPECT_FALSE(dynamic_cast<VyrFrIf *>(without_chi.get())->use_chi());
}

TEST_F(FlexRayBus, HookTextsAndTheirErrors)
{
    // An identifier can be written with an h suffix, with 0x or in decimal. The trigger's address
    // is then the number itself, while the catch-all has a key of its own.
    VyrFrIf *flexray = make(1,
                            "variables { int which; }\n"
                            "on FrMessage 12h { which = 1; }\n"
                            "on FrMessage 0x13 { which = 2; }\n"
                            "on FrMessage 20 { which = 3; }\n"
                            "on FrMessage 1Fh { which = 4; }\n"
                            "on FrMessage * { which = 5; }\n"
                            "on CanMessage 7 { which = 6; }\n"); // another bus's hook: no FlexRay trigger
    std::vector<uintptr_t> keys;
    for (ScriptTrigger *trigger : VyrScriptRuntime::of(flexray)->script_triggers(ScriptTrigger::message))
        keys.push_back(trigger->address());
    // Five keys for six hooks, in the order of the script: the CanMessage hook is not among them.
    EXPECT_EQ(keys, (std::vector<uintptr_t>{0x12, 0x13, 20, 0x1F, VyrFrIf::catch_all_key}));

    // In the first row the number is fine and what follows it is not. The second names a message
    // although no description file is loaded, and the third has a string where a number or name
    // belongs.
    const struct
    {
        const char *hook;
        const char *message;
    } errors[] = {
        {"on FrMessage 12 ; { }\n", "Expected flags or '{' after a numeric FrMessage hook"},
        {"on FrMessage Engine { }\n", "Invalid FrMessage hook 'Engine'"},
        {"on FrMessage \"x\" { }\n", "Invalid FrMessage hook ''"},
    };
    for (const auto &e : errors) {
        shell.lines.clear();
        // The script is compiled while the interface is created, so the message is there without a
        // start, and script_ok is 0.
        VyrFrIf *failing = make(2, e.hook);
        EXPECT_EQ(failing->script_ok(), 0) << e.hook;
        EXPECT_TRUE(has_line_containing(e.message)) << e.hook;
    }
}

// Signal members of FrMessage_<message>: physical writes store raw values,
// steps count in raw units; a window's write reaches no transmit data. Of
// two messages of one name the first network's gives the struct.
TEST_F(FlexRayBus, SignalMembersOfDatabaseMessages)
{
    const QString dbc = write_file(QStringLiteral("flexray.dbc"), flexray_dbc);
    const QString same_name = write_file(QStringLiteral("flexray_b.dbc"),
                                         "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Node\n\n"
                                         "BO_ 1153 Speed: 8 Node\n SG_ Other : 0|8@1+ (1,0) [0|255] \"\" Node\n");
    // flexray.dbc comes first. The second Speed has no signal Value, so the script would not
    // compile with its struct; its identifier 1153 is slot 18 as well and would not show the
    // difference.
    VyrFrIf *flexray =
        make(1,
             "variables { int raw; int phys; int id; int dlc; int flags; int post; int pre; int after;\n"
             "  double temp; double phys_post; double phys_pre; int raw_after_phys; }\n"
             "on start { FrMessage_Speed s; id = s.id; dlc = s.dlc; flags = s.flags; s.Value.Phys = 25;\n"
             "  raw = s.Value.Raw;\n"
             "  phys = s.Value.Phys; post = s.Value.Raw++; pre = ++s.Value.Raw; after = s.Value.Raw;\n"
             "  phys_post = s.Value.Phys++; phys_pre = --s.Value.Phys; raw_after_phys = s.Value.Raw;\n"
             "  s.Temp.Phys = -20; temp = s.Temp.Phys; }\n",
             {dbc, same_name});
    ASSERT_EQ(flexray->script_ok(), 1);
    ASSERT_EQ(flexray->run_script_functions(flexray->start_functions()), 0);
    EXPECT_EQ(script_int(flexray, "id"), 18); // the slot of 1152 = 18 * 64 + 0
    EXPECT_EQ(script_int(flexray, "dlc"), 8);
    EXPECT_EQ(script_int(flexray, "flags"), 0);
    // A physical 25 with factor 0.1 is stored as 25 / 0.1 = 250.
    EXPECT_EQ(script_int(flexray, "raw"), 250);
    EXPECT_EQ(script_int(flexray, "phys"), 25);
    // The step after the read yields 250 and leaves 251; the step before the read then makes 252
    // and yields it.
    EXPECT_EQ(script_int(flexray, "post"), 250);
    EXPECT_EQ(script_int(flexray, "pre"), 252);
    EXPECT_EQ(script_int(flexray, "after"), 252);
    // Steps on Phys count in raw units: one factor each.
    EXPECT_NEAR(script_double(flexray, "phys_post"), 25.2, 1e-9);
    // The step above yielded 25.2 and left 253 as the raw value; the decrement goes back to 252,
    // which is 25.2 again.
    EXPECT_NEAR(script_double(flexray, "phys_pre"), 25.2, 1e-9);
    EXPECT_EQ(script_int(flexray, "raw_after_phys"), 252);
    // The write goes through the offset: (-20 + 40) / 0.5 = 40 is stored, and 40 * 0.5 - 40 = -20
    // is read back.
    EXPECT_DOUBLE_EQ(script_double(flexray, "temp"), -20.0);

    SignalRecord *value = flexray->signal_list()->find("flexray.Speed.Value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->direction(), SignalRecord::InputOutput);
    // A window's write: FlexRay messages have no transmit data, so nothing is written and the write succeeds.
    VyrSignalEntry entry;
    entry.bind(value);
    SignalValue written;
    written.set_double(12.5);
    EXPECT_EQ(flexray->write_script_signal(&entry, written), 0);
    VyrSignalEntry undefined;
    // An entry bound to no signal is refused with -1, unlike the bound one, whose write succeeds
    // without an effect.
    EXPECT_EQ(flexray->write_script_signal(&undefined, written), -1);
}

} // namespace
