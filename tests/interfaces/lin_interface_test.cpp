// The LIN interface as master and slave on the stand-in's LIN channel, with
// the cable tool as cable and slaves: the schedule tables of real LDF files
// as the bus sees them, their switching by script, trigger and name, the
// send buffers, the frame information of received frames and a database
// reload while a table runs.
#include "cable_tool_support.h"
#include "core/candb_cluster.h"
#include "core/candb_message_data.h"
#include "core/lin_schedule_table.h"
#include "core/script_trigger.h"

#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "interfaces/can/lin_schedule.h"
#include "interfaces/can/vyr_lin_if.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "settings/debug_trace.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace can_test;
using namespace vector_test;

const bool prepared = prepare_stand_in();

QString ldf(const char *name)
{
    return QString::fromStdString(vyr_test::testdata_dir()) + "/ldf/ldfparser/tests/ldf/" + name;
}

unsigned long long now_us()
{
    return (unsigned long long)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frames as identifier and data ("h" for a header), with the time seen
// in milliseconds unless left out.
std::string listed(const std::vector<BusFrame> &frames, bool with_times = true)
{
    std::string text;
    for (const BusFrame &f : frames) {
        text += std::to_string(f.id) + (f.header ? "h" : ":" + f.data);
        if (with_times)
            text += "@" + std::to_string(f.at_us / 1000 % 100000);
        text += " ";
    }
    return text;
}

// The frames of the cable tool after a time, without the echoes of answers.
std::vector<BusFrame> frames_after(CableProcess &cable, unsigned long long from_us)
{
    std::vector<BusFrame> after;
    for (const BusFrame &frame : cable.frames())
        if (frame.at_us >= from_us)
            after.push_back(frame);
    return after;
}

// How many frames of the identifier the cable tool saw after a time.
long frames_of_after(CableProcess &cable, unsigned id, unsigned long long from_us)
{
    const std::vector<BusFrame> seen = frames_after(cable, from_us);
    return std::count_if(seen.begin(), seen.end(), [id](const BusFrame &f) { return f.id == id; });
}

class LinInterfaceTest : public CableFixture
{
protected:
    VyrCanIf *make_master(const char *file, int protocol_mode = 0)
    {
        return make_master_of_path(ldf(file), protocol_mode);
    }
    VyrCanIf *make_master_of_path(const QString &path, int protocol_mode = 0)
    {
        return make_on_cable("LIN", {{"protocol_mode", protocol_mode},
                                     {"subsystem_bitrate", 19200},
                                     {"candb_file_count", 1},
                                     {"candb_file_0", path}});
    }
    // A master of the description written from text into a file of the test's own.
    VyrCanIf *make_master_of_text(const char *name, const std::string &text)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.c_str());
        out.close();
        return make_master_of_path(path);
    }
    // The README's LIN master: lin20.ldf and the demo's LIN script, with a
    // window (follower) following the script's output signal LightsRequest.
    VyrCanIf *make_demo_master(ValueRecorder &follower, SignalRecord *&request)
    {
        VyrCanIf *lin = make_master("lin20.ldf");
        QFile script(vyr_test::source_dir() + "/demo/demo_lin.vys");
        EXPECT_TRUE(script.open(QIODevice::ReadOnly));
        EXPECT_EQ(compile(lin, script.readAll().toStdString()), 0);
        request = lin->signal_list()->find("LightsRequest");
        if (request) {
            EXPECT_EQ(lin->add_signal_listener(&follower, request), 0);
        }
        return lin;
    }
    // Runs the schedule table's activation trigger as a window's trigger list
    // does (again while the thread, starting, may still empty its queue).
    static void post_activation(VyrCanIf *lin, const std::string &table)
    {
        ScriptTrigger *trigger = VyrScriptRuntime::of(lin)->find_script_trigger_by_name(
            VyrLinScheduleTable::activation_trigger, "activate_schedule_table (" + table + ")");
        ASSERT_NE(trigger, nullptr) << table;
        EXPECT_TRUE(eventually([&] {
            lin->post_output(trigger);
            return lin->lin_schedule().active() == lin->lin_schedule().find(table);
        }));
    }
    // What the cable hears in the first `slot_count` slots of the table of a
    // master of the text, after `write` (if any) wrote to it.
    void heard_in_slots(const char *name, const std::string &text, const char *table, size_t slot_count,
                        const std::function<void(VyrCanIf *)> &write, std::vector<BusFrame> *heard)
    {
        CableProcess cable({});
        ASSERT_TRUE(cable.ready());
        VyrCanIf *lin = make_master_of_text(name, text);
        Measurement measurement({lin});
        ASSERT_EQ(measurement.start(), 0);
        VyrLinScheduleTable *running = lin->lin_schedule().find(table);
        ASSERT_EQ(lin->lin_schedule().active(), running);
        if (write) {
            ASSERT_NO_FATAL_FAILURE(write(lin));
        }
        for (size_t slot = 0; slot < slot_count; ++slot)
            measurement.wheel.advance(running->due_time());
        EXPECT_TRUE(eventually([&] { return cable.frames().size() >= slot_count; })) << listed(cable.frames());
        measurement.stop();
        *heard = cable.frames();
    }
    // Writes a value to a signal of the description as a script does.
    static void write_signal(VyrCanIf *lin, const char *name, int64_t value)
    {
        SignalRecord *record = lin->signal_list()->find(name);
        ASSERT_NE(record, nullptr) << name;
        VyrSignalEntry entry;
        entry.bind(record);
        ASSERT_EQ(lin->write_script_signal(&entry, SignalValue::SignalValue_int(value)), 0);
    }

private:
    QTemporaryDir m_files;
};

// The head of a small LDF: master M and slave S at 19200 bit/s.
const std::string master_and_slave = "LIN_description_file;\nLIN_protocol_version = \"2.1\";\n"
                                     "LIN_language_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"
                                     "Nodes { Master: M, 5 ms, 0.1 ms; Slaves: S; }\n";
// With one frame Fa (0x10, one byte) that the master publishes in the table "Published".
const std::string one_master_frame = master_and_slave + "Signals { A: 8, 0, M, S; }\n"
                                                        "Frames { Fa: 0x10, M, 1 { A, 0; } }\n"
                                                        "Schedule_tables { Published { Fa delay 10 ms; } }\n";

TEST_F(LinInterfaceTest, NewInterfaceHasTheLinDefaults)
{
    std::unique_ptr<VyrSignalIf> made = create_signal_if("LIN", nullptr, nullptr, &shell.notification);
    auto *lin = dynamic_cast<VyrLinIf *>(made.get());
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(lin->lin_mode(), 1);
    EXPECT_EQ(lin->protocol_mode(), 1);
    EXPECT_EQ(lin->lin_break_length(), 0);
    EXPECT_EQ(lin->subsystem_bitrate(), 20000);
    EXPECT_EQ(lin->bitrate(), 500000);
    EXPECT_EQ(lin->tseg1(), 5);
    EXPECT_EQ(lin->tseg2(), 2);
    EXPECT_EQ(lin->sjw(), 1);
    EXPECT_EQ(lin->samples(), 1);
    EXPECT_FALSE(lin->silent_mode());
}

TEST_F(LinInterfaceTest, MasterRunsTheTablesOfLin22)
{
    VYR_REQUIRE_TESTDATA();
    CableProcess cable({"--slave", "3:01", "--slave", "5:01", "--slave", "6:0000"});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master("lin22.ldf");
    ASSERT_EQ(lin->lin_schedule().count(), 5);
    // The master writes CEM_Frm1 once the third answer of RSM_Frm2 came.
    ASSERT_EQ(compile(lin, "variables { int answers; CanMessage_CEM_Frm1 request; }\n"
                           "on LinMessage RSM_Frm2 {\n"
                           "  if ((this.flags & CANMSG_FLAG_TXACK) == 0) {\n"
                           "    answers = answers + 1;\n"
                           "    if (answers == 3) { request.data[0] = 0x02; canSendMessage (request); }\n"
                           "  }\n"
                           "}\n"),
              0);
    Measurement measurement({lin}, true);
    ASSERT_EQ(measurement.start(), 0);
    // The first table holds only configuration commands: nothing to send.
    ASSERT_NE(lin->lin_schedule().active(), nullptr);
    EXPECT_EQ(lin->lin_schedule().active()->name(), "lin22::Configuration_Schedule");

    const unsigned long long switched = now_us();
    post_activation(lin, "lin22::Normal_Schedule");
    ASSERT_TRUE(eventually([&] { return frames_of_after(cable, 1, switched) >= 2; }))
        << listed(cable.frames()) << " answers " << script_int(lin, "answers") << " active "
        << (lin->lin_schedule().active() ? lin->lin_schedule().active()->name() : "none");
    measurement.stop();

    const std::vector<BusFrame> seen = frames_after(cable, switched);
    ASSERT_GE(seen.size(), 8u);
    // The first slot comes 100 ms after the activation (less one wheel step).
    EXPECT_GE(seen.front().at_us, switched + 99000);
    // Slaves publish LSM_Frm2, RSM_Frm2 and the event frame: headers only,
    // in the table's order; CEM_Frm1 goes out only once its buffer was written,
    // then in its slot before LSM_Frm2 with the script's data.
    const std::vector<uint32_t> order = {1, 3, 5, 6};
    // The slots' times in the file: CEM_Frm1 at 0, then 15, 30, 45; 55 ms a cycle.
    const std::map<uint32_t, unsigned long long> slot_us = {{1, 0}, {3, 15000}, {5, 30000}, {6, 45000}};
    const unsigned long long cycle_us = 55000;
    size_t cem_frames = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        const BusFrame &f = seen[i];
        SCOPED_TRACE(i);
        if (f.id == 1) {
            ++cem_frames;
            EXPECT_FALSE(f.header);
            EXPECT_EQ(f.data, "02");
        } else {
            EXPECT_TRUE(f.header);
        }
        if (i > 0) {
            // The next one in the table, CEM_Frm1's slot skipped while unwritten;
            // or a later one where the master woke late (a busy machine) and
            // skipped the slots it missed: then their time has passed since the
            // frame before (less one wheel step). The gap is taken from the
            // bus's stamps: the cable tool may read a frame late.
            const BusFrame &before = seen[i - 1];
            const size_t at = std::find(order.begin(), order.end(), before.id) - order.begin();
            const uint32_t next = order[(at + 1) % order.size()];
            const unsigned long long slots_us =
                (slot_us.at(f.id) + cycle_us - slot_us.at(before.id) - 1) % cycle_us + 1;
            const unsigned long long gap_us = uint32_t(f.bus_time - before.bus_time) * 10ull;
            EXPECT_TRUE(f.id == next || (next == 1 && f.id == 3 && cem_frames == 0) || gap_us + 1000 >= slots_us)
                << f.id << " after " << before.id << ", " << gap_us << " us later";
        }
    }
    EXPECT_GE(cem_frames, 2u);
    // The wheel never fires early: each slot comes no sooner than its time in
    // the file after the first.
    unsigned long long cycle = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (i > 0 && slot_us.at(seen[i].id) <= slot_us.at(seen[i - 1].id))
            ++cycle;
        EXPECT_GE(seen[i].at_us + 1000, switched + 100000 + cycle * cycle_us + slot_us.at(seen[i].id))
            << i << ": " << listed(seen);
    }
}

// Command entries keep their slots and delays on the stepped wheel: the
// request the file gives all of goes out, the slave response's header goes
// out, AssignNAD of a node the file gives no attributes for stays silent.
TEST_F(LinInterfaceTest, CommandSlotsOnTheSteppedWheel)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text(
        "commands.ldf", master_and_slave +
                            "Signals { A: 8, 0, M, S; }\n"
                            "Frames { Fa: 0x10, M, 1 { A, 0; } }\n"
                            "Schedule_tables {\n"
                            "  Commands { FreeFormat { 1, 2, 3, 4, 5, 6, 7, 8 } delay 10 ms; AssignNAD { S } delay 10 ms;\n"
                            "             SlaveResp delay 10 ms; }\n"
                            "  RequestOnly { MasterReq delay 10 ms; }\n"
                            "}\n");
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    VyrLinSchedule &schedule = lin->lin_schedule();
    VyrLinScheduleTable *commands = schedule.find("Commands");
    ASSERT_NE(commands, nullptr);
    ASSERT_EQ(schedule.active(), commands);

    // Two rounds of three 10 ms slots from 100 ms on.
    for (uint32_t slot = 100; slot < 160; slot += 10) {
        EXPECT_EQ(commands->due_time(), slot);
        measurement.wheel.advance(slot);
    }
    EXPECT_TRUE(eventually([&] { return cable.frames().size() >= 4; })) << listed(cable.frames());
    EXPECT_EQ(listed(cable.frames(), false), "60:0102030405060708 61h 60:0102030405060708 61h ");

    // A table of MasterReq alone keeps its pace; without a request written it sends nothing.
    VyrLinScheduleTable *request_only = schedule.find("RequestOnly");
    schedule.activate(request_only);
    for (uint32_t slot = 250; slot < 290; slot += 10) {
        EXPECT_EQ(request_only->due_time(), slot);
        measurement.wheel.advance(slot);
    }
    measurement.stop();
    EXPECT_EQ(cable.frames().size(), 4u) << listed(cable.frames());
}

// A cable command goes to the cable while a table runs, also where a
// database of the interface describes the cable's request frame (0x7FF):
// only script frames are kept in the send buffers of the schedule.
TEST_F(LinInterfaceTest, CableCommandsBypassTheSendBuffers)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    QTemporaryDir files;
    const QString ldf_path = files.filePath("table.ldf");
    const QString dbc_path = files.filePath("cable.dbc");
    for (const auto &[path, text] :
         {std::pair<QString, std::string>{ldf_path, master_and_slave + "Signals { A: 8, 0, M, S; }\n"
                                                                       "Frames { Fa: 0x10, M, 1 { A, 0; } }\n"
                                                                       "Schedule_tables { Table { Fa delay 10 ms; } }\n"},
          {dbc_path, "VERSION \"\"\nNS_ :\nBS_:\nBU_: Cable\nBO_ 2047 CableRequest: 8 Cable\n"
                     " SG_ Command : 0|8@1+ (1,0) [0|255] \"\" Cable\n"}}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.c_str());
    }
    VyrCanIf *lin = make_on_cable("LIN", {{"protocol_mode", 0},
                                          {"subsystem_bitrate", 19200},
                                          {"candb_file_count", 2},
                                          {"candb_file_0", ldf_path},
                                          {"candb_file_1", dbc_path}});
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    ASSERT_NE(lin->lin_schedule().active(), nullptr);
    ASSERT_NE(lin->databases()->find_message("CableRequest"), nullptr);
    const int before = cable.count_of(32);
    // The bitrate command has no answer: it counts as done once written.
    EXPECT_EQ(lin->linbox().set_bitrate(9600), 0);
    EXPECT_TRUE(eventually([&] { return cable.count_of(32) == before + 1; })) << cable.count_of(32);
    measurement.stop();
}

// An event-triggered frame's slot sends its header, which the slaves answer
// with one of the frames it carries; the master publishes none of them.
TEST_F(LinInterfaceTest, AnEventTriggeredSlotSendsItsHeader)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text("event.ldf", master_and_slave +
                                                         "Signals { A: 8, 0, S, M; }\n"
                                                         "Frames { Fa: 0x10, S, 1 { A, 0; } }\n"
                                                         "Event_triggered_frames { Ev: 0x13, Fa; }\n"
                                                         "Schedule_tables { Events { Ev delay 10 ms; } }\n");
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    VyrLinScheduleTable *events = lin->lin_schedule().find("Events");
    ASSERT_EQ(lin->lin_schedule().active(), events);
    for (int slot = 0; slot < 2; ++slot)
        measurement.wheel.advance(events->due_time());
    EXPECT_TRUE(eventually([&] { return cable.frames().size() >= 2; })) << listed(cable.frames());
    measurement.stop();
    EXPECT_EQ(listed(cable.frames(), false), "19h 19h ");
}

// Data written to a frame's send buffer as a one-shot goes out in the
// frame's next slot only; the slots after it stay silent until a new write.
TEST_F(LinInterfaceTest, AOneShotWriteOfAFrameGoesOutInOneSlot)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text("one_shot.ldf", master_and_slave +
                                                            "Signals { A: 8, 0, M, S; }\n"
                                                            "Frames { Fa: 0x10, M, 1 { A, 0; } }\n"
                                                            "Schedule_tables { Published { Fa delay 10 ms; } }\n");
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    VyrLinScheduleTable *published = lin->lin_schedule().find("Published");
    ASSERT_EQ(lin->lin_schedule().active(), published);
    // The frame's send buffer holds the eight bytes of a classic frame, the
    // most a LIN frame carries: a longer write goes out as its first eight.
    // Written with the protected identifier (0x10 with its parity bits), it
    // still reaches the frame's buffer.
    VyrCanMessage written;
    written.id = 0x50;
    written.dlc = 12;
    for (uint8_t i = 0; i < 12; ++i)
        written.data[i] = uint8_t(0x5A + i);
    written.flags = VyrCanMessage::OneShot;
    ASSERT_EQ(lin->send_message(&written, true), 0);
    for (int slot = 0; slot < 3; ++slot)
        measurement.wheel.advance(published->due_time());
    EXPECT_TRUE(eventually([&] { return !cable.frames().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    measurement.stop();
    EXPECT_EQ(listed(cable.frames(), false), "16:5a5b5c5d5e5f6061 ");
}

// A write to a signal of a master frame fills the frame's send buffer
// without frame flags of its own: the frame goes out in its slot with the
// data, not as a bare header.
TEST_F(LinInterfaceTest, ASignalWriteToAMasterFrameGoesOutWithItsData)
{
    std::vector<BusFrame> heard;
    ASSERT_NO_FATAL_FAILURE(heard_in_slots("signal_write.ldf", one_master_frame, "Published", 1, [](VyrCanIf *lin) {
        write_signal(lin, "signal_write.Fa.A", 0x5A);
    }, &heard));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(listed({heard.front()}, false), "16:5a ");
}

// A reload of the descriptions starts the send buffers afresh: data written
// before it is not sent afterwards.
TEST_F(LinInterfaceTest, AReloadForgetsTheDataWrittenBefore)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text("reload.ldf", master_and_slave +
                                                          "Signals { A: 8, 0, M, S; B: 8, 0, M, S; }\n"
                                                          "Frames { Fa: 0x10, M, 1 { A, 0; } Fb: 0x11, M, 1 { B, 0; } }\n"
                                                          "Schedule_tables { Published { Fa delay 10 ms; "
                                                          "Fb delay 10 ms; } }\n");
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    VyrCanMessage written;
    written.id = 0x10;
    written.dlc = 1;
    written.data[0] = 0x5A;
    ASSERT_EQ(lin->send_message(&written, true), 0);
    ASSERT_EQ(lin->load_databases(), 0);
    VyrLinScheduleTable *published = lin->lin_schedule().find("Published");
    lin->lin_schedule().activate(published);
    written.id = 0x11;
    written.data[0] = 0x33;
    written.flags = VyrCanMessage::OneShot;
    ASSERT_EQ(lin->send_message(&written, true), 0);
    for (int slot = 0; slot < 4; ++slot)
        measurement.wheel.advance(published->due_time());
    // Fa's slot comes before Fb's: by Fb's frame any frame of Fa has come.
    EXPECT_TRUE(eventually([&] { return !cable.frames().empty(); }));
    measurement.stop();
    EXPECT_EQ(listed(cable.frames(), false), "17:33 ");
}

// A frame written with the remote flag (a send window's "10hr") goes out in
// its slot as the header alone, for a slave to answer.
TEST_F(LinInterfaceTest, AFrameWrittenAsRemoteGoesOutAsItsHeader)
{
    std::vector<BusFrame> heard;
    ASSERT_NO_FATAL_FAILURE(heard_in_slots("remote.ldf", one_master_frame, "Published", 1, [](VyrCanIf *lin) {
        VyrCanMessage written;
        ASSERT_EQ(VyrCanMessage::parse_whole_id(written, "10hr"), 0);
        written.dlc = 1;
        written.data[0] = 0x5A;
        ASSERT_EQ(lin->send_message(&written, true), 0);
    }, &heard));
    EXPECT_EQ(listed(heard, false), "16h ");
}

// A file may define the diagnostic frames after its tables: a MasterReq
// entry is then a command, and it sends the master request written to the
// frame's buffer once per write, as the frame's entry does.
TEST_F(LinInterfaceTest, AMasterReqCommandSendsTheRequestWrittenToItsBuffer)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text(
        "request_after_tables.ldf",
        master_and_slave + "Schedule_tables { RequestOnly { MasterReq delay 10 ms; } }\n"
                           "Diagnostic_frames {\n"
                           "  MasterReq: 0x3c { MasterReqB0, 0; MasterReqB1, 8; MasterReqB2, 16; MasterReqB3, 24;\n"
                           "                    MasterReqB4, 32; MasterReqB5, 40; MasterReqB6, 48; MasterReqB7, 56; }\n"
                           "}\n");
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    VyrLinScheduleTable *request_only = lin->lin_schedule().find("RequestOnly");
    ASSERT_EQ(lin->lin_schedule().active(), request_only);
    ASSERT_EQ(request_only->table()->entries.front().frame, nullptr); // a command
    VyrCanMessage request;
    request.id = 0x3C;
    request.dlc = 8;
    request.data[0] = 0x7F;
    ASSERT_EQ(lin->send_message(&request, true), 0);
    for (int slot = 0; slot < 3; ++slot)
        measurement.wheel.advance(request_only->due_time());
    EXPECT_TRUE(eventually([&] { return !cable.frames().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    measurement.stop();
    EXPECT_EQ(listed(cable.frames(), false), "60:7f00000000000000 ");
}

// An entry of no delay (or a negative one, which counts as none) still
// sends its frame, and the next entry follows a wheel step later.
TEST_F(LinInterfaceTest, AnEntryOfNoDelaySendsItsFrame)
{
    std::vector<BusFrame> heard;
    ASSERT_NO_FATAL_FAILURE(heard_in_slots("no_delay.ldf",
                                           master_and_slave + "Signals { A: 8, 0, S, M; B: 8, 0, S, M; }\n"
                                                              "Frames { Fa: 0x10, S, 1 { A, 0; } Fb: 0x11, S, 1 { B, 0; } }\n"
                                                              "Schedule_tables { Quick { Fa delay 0 ms; Fb delay 10 ms; } }\n",
                                           "Quick", 4, nullptr, &heard));
    EXPECT_EQ(listed(heard, false), "16h 17h 16h 17h ");
}

// A frame whose description gives a length outside LIN's 1 to 8 bytes goes
// out with the nearest of them, as the cable counts the bytes.
TEST_F(LinInterfaceTest, AFrameOfAnOutOfRangeLengthGoesOutWithOneToEightBytes)
{
    std::vector<BusFrame> heard;
    ASSERT_NO_FATAL_FAILURE(heard_in_slots("lengths.ldf",
                                           master_and_slave + "Signals { A: 8, 0, M, S; B: 8, 0, M, S; }\n"
                                                              "Frames { Fa: 0x10, M, 0 { A, 0; } Fb: 0x11, M, 12 { B, 0; } }\n"
                                                              "Schedule_tables { Both { Fa delay 10 ms; Fb delay 10 ms; } }\n",
                                           "Both", 2, [](VyrCanIf *lin) {
                                               write_signal(lin, "lengths.Fa.A", 0x5A);
                                               write_signal(lin, "lengths.Fb.B", 0x5A);
                                           }, &heard));
    EXPECT_EQ(listed(heard, false), "16:5a 17:5a00000000000000 ");
}

// A sporadic slot and a MasterReq slot send what a script wrote once per
// write, in their next slot, and stay silent until the next write; the
// slave response keeps sending its header. The writes are the script's own
// canSendMessage from its output signals, which a window sets.
TEST_F(LinInterfaceTest, SporadicAndMasterRequestSlotsSendEachScriptWriteOnce)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text(
        "written_once.ldf",
        master_and_slave +
            "Signals { A: 8, 0, M, S; B: 8, 0, M, S; }\n"
            "Frames { Fa: 0x10, M, 1 { A, 0; } Fb: 0x11, M, 1 { B, 0; } }\n"
            "Sporadic_frames { Sp: Fa, Fb; }\n"
            "Diagnostic_frames {\n"
            "  MasterReq: 0x3c { MasterReqB0, 0; MasterReqB1, 8; MasterReqB2, 16; MasterReqB3, 24;\n"
            "                    MasterReqB4, 32; MasterReqB5, 40; MasterReqB6, 48; MasterReqB7, 56; }\n"
            "  SlaveResp: 0x3d { SlaveRespB0, 0; SlaveRespB1, 8; SlaveRespB2, 16; SlaveRespB3, 24;\n"
            "                    SlaveRespB4, 32; SlaveRespB5, 40; SlaveRespB6, 48; SlaveRespB7, 56; }\n"
            "}\n"
            "Schedule_tables {\n"
            "  Sporadic { Sp delay 10 ms; }\n"
            "  Diagnostics { MasterReq delay 10 ms; SlaveResp delay 10 ms; }\n"
            "}\n");
    ASSERT_EQ(compile(lin, "variables { int writes; }\n"
                           "output \"WriteA\" { CanMessage_Fa m; m.A = this; canSendMessage(m); writes = writes + 1; }\n"
                           "output \"WriteB\" { CanMessage_Fb m; m.B = this; canSendMessage(m); writes = writes + 1; }\n"
                           "output \"Request\" {\n"
                           "  CanMessage_MasterReq m; m.MasterReqB0 = this; m.MasterReqB1 = 0x11; canSendMessage(m);\n"
                           "  writes = writes + 1;\n"
                           "}\n"),
              0);
    // A window follows each output signal, as one that writes it does.
    ValueRecorder follower;
    for (const char *name : {"WriteA", "WriteB", "Request"}) {
        SignalRecord *signal = lin->signal_list()->find(name);
        ASSERT_NE(signal, nullptr) << name;
        ASSERT_EQ(lin->add_signal_listener(&follower, signal), 0) << name;
    }
    Measurement measurement({lin}); // the test steps the wheel
    ASSERT_EQ(measurement.start(), 0);
    VyrLinSchedule &schedule = lin->lin_schedule();
    TimerWheel &wheel = measurement.wheel;
    int writes = 0;
    // The script writes the value through its output signal; returns once its handler ran.
    const auto write = [&](const char *signal_name, int value) {
        SignalRecord *signal = lin->signal_list()->find(signal_name);
        ASSERT_EQ(lin->post_write_request(signal, SignalValue::SignalValue_int(value)), 0);
        ++writes;
        ASSERT_TRUE(eventually([&] { return script_int(lin, "writes") == writes; })) << signal_name;
    };
    // Runs the active table through that many slots of 10 ms.
    const auto run_slots = [&](int count) {
        for (int i = 0; i < count; ++i)
            wheel.advance(schedule.active()->due_time());
    };
    // The frames the cable saw, once it saw that many.
    const auto seen = [&](size_t count) {
        EXPECT_TRUE(eventually([&] { return cable.frames().size() >= count; })) << listed(cable.frames());
        return listed(cable.frames(), false);
    };

    schedule.activate(schedule.find("Sporadic"));
    run_slots(2); // nothing written yet: silent
    write("WriteA", 0xAA);
    run_slots(10);
    write("WriteB", 0xBB); // goes out in the next slot, not after the ten copies of A
    run_slots(1);
    EXPECT_EQ(seen(2), "16:aa 17:bb ");
    // Two frames written: the first of the list in the next slot, the other
    // in the one after, then silence until a write.
    write("WriteB", 0xBC);
    write("WriteA", 0xAB);
    run_slots(5);
    write("WriteA", 0xAC);
    run_slots(3);
    EXPECT_EQ(seen(5), "16:aa 17:bb 16:ab 17:bc 16:ac ");

    // The master request: once, in the next MasterReq slot; the slave
    // response's header in each of its slots.
    schedule.activate(schedule.find("Diagnostics"));
    write("Request", 0x7F);
    run_slots(8);
    write("Request", 0x3E);
    run_slots(2);
    measurement.stop();
    EXPECT_EQ(seen(12), "16:aa 17:bb 16:ab 17:bc 16:ac 60:7f11000000000000 61h 61h 61h 61h "
                        "60:3e11000000000000 61h ");
    EXPECT_EQ(cable.frames().size(), 12u) << listed(cable.frames());
}

// A file that defines the diagnostic frames has a send buffer for the master
// request; a command slot still puts its request on the bus at once.
TEST_F(LinInterfaceTest, ACommandSlotSendsItsRequestBesideTheDiagnosticFrames)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text(
        "diagnostic.ldf",
        master_and_slave + "Signals { A: 8, 0, M, S; }\nFrames { Fa: 0x10, M, 1 { A, 0; } }\n"
                           "Diagnostic_frames {\n"
                           "  MasterReq: 0x3c { MasterReqB0, 0; MasterReqB1, 8; MasterReqB2, 16; MasterReqB3, 24;\n"
                           "                    MasterReqB4, 32; MasterReqB5, 40; MasterReqB6, 48; MasterReqB7, 56; }\n"
                           "  SlaveResp: 0x3d { SlaveRespB0, 0; SlaveRespB1, 8; SlaveRespB2, 16; SlaveRespB3, 24;\n"
                           "                    SlaveRespB4, 32; SlaveRespB5, 40; SlaveRespB6, 48; SlaveRespB7, 56; }\n"
                           "}\n"
                           "Schedule_tables {\n"
                           "  Commands { FreeFormat { 1, 2, 3, 4, 5, 6, 7, 8 } delay 10 ms; }\n"
                           "  Diagnostics { MasterReq delay 10 ms; SlaveResp delay 10 ms; }\n"
                           "}\n");
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    ASSERT_NE(lin->send_buffers()->find(0x3C), nullptr);
    VyrLinScheduleTable *commands = lin->lin_schedule().find("Commands");
    ASSERT_EQ(lin->lin_schedule().active(), commands);
    measurement.wheel.advance(commands->due_time());
    EXPECT_TRUE(eventually([&] { return !cable.frames().empty(); })) << listed(cable.frames());
    EXPECT_EQ(listed(cable.frames(), false), "60:0102030405060708 ");
    measurement.stop();
}

// A value written from a window (the tune window's commit) to a script's
// output signal runs its handler on the interface's thread; the frame it
// sends lands in the send buffer and goes out in the frame's slot. The
// handler's send once waited for the buffer lock that the write held. The
// script is the demo's LIN script that the README starts beside the demo.
TEST_F(LinInterfaceTest, WindowWriteToAnOutputSignalGoesOutInItsSlot)
{
    VYR_REQUIRE_TESTDATA();
    CableProcess cable({"--slave", "2:01"});
    ASSERT_TRUE(cable.ready());
    ValueRecorder follower;
    SignalRecord *request = nullptr;
    VyrCanIf *lin = make_demo_master(follower, request);
    ASSERT_NE(request, nullptr);
    Measurement measurement({lin}, true);
    ASSERT_EQ(measurement.start(), 0);
    // Until written, the master's own frame keeps its slot empty.
    ASSERT_TRUE(eventually([&] { return cable.frames().size() >= 2; }));
    for (const BusFrame &frame : cable.frames())
        EXPECT_EQ(frame.id, 2u);

    const unsigned long long from = now_us();
    ASSERT_EQ(lin->post_write_request(request, SignalValue::SignalValue_int(1)), 0);
    ASSERT_TRUE(eventually([&] { return frames_of_after(cable, 1, from) >= 2; })) << listed(cable.frames());
    measurement.stop();
    // The file gives the frame no length: it has its identifier's two bytes.
    for (const BusFrame &frame : frames_after(cable, from)) {
        if (frame.id == 1) {
            EXPECT_FALSE(frame.header);
            EXPECT_EQ(frame.data, "0100");
        }
    }
}

// LightsRequest goes into the 2-bit InternalLightsRequest: values beyond
// it go out as 3 (not cut to their low bits), with one warning.
TEST_F(LinInterfaceTest, AValueBeyondTheSignalsFieldIsClampedWithOneWarning)
{
    VYR_REQUIRE_TESTDATA();
    CableProcess cable({"--slave", "2:01"});
    ASSERT_TRUE(cable.ready());
    ValueRecorder follower;
    SignalRecord *request = nullptr;
    VyrCanIf *lin = make_demo_master(follower, request);
    ASSERT_NE(request, nullptr);
    Measurement measurement({lin}, true);
    ASSERT_EQ(measurement.start(), 0);
    const unsigned long long from = now_us();
    for (int value : {5, 6})
        ASSERT_EQ(lin->post_write_request(request, SignalValue::SignalValue_int(value)), 0);
    ASSERT_TRUE(eventually([&] { return frames_of_after(cable, 1, from) >= 2; })) << listed(cable.frames());
    measurement.stop();
    for (const BusFrame &frame : frames_after(cable, from)) {
        if (frame.id == 1) {
            EXPECT_EQ(frame.data, "0300");
        }
    }
    EXPECT_TRUE(shell.wait_until([&] { return count_containing("is beyond its raw range") > 0; }));
    EXPECT_EQ(count_containing("is beyond its raw range"), 1u);
    EXPECT_EQ(count_containing("Value 5 of signal 'InternalLightsRequest' is beyond its raw range: sent as 3"), 1u);
}

// A signal whose encoding has several physical ranges goes out by the range
// that holds the value that the script writes to its Phys member: each
// range's bounds and inside values as their raw values, a value in no range
// as the nearest range bound, with one warning.
TEST_F(LinInterfaceTest, APiecewiseSignalGoesOutByItsRange)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin =
        make_master_of_path(vyr_test::source_dir() + "/tests/description/fixtures/ldf/piecewise_ranges.ldf");
    ASSERT_EQ(compile(lin,
                      "variables { int writes; }\n"
                      "output \"SetBattery\" {\n"
                      "  CanMessage_Supply m; m.Battery.Phys = this; canSendMessage(m); writes = writes + 1;\n"
                      "}\n"),
              0);
    SignalRecord *set_battery = lin->signal_list()->find("SetBattery");
    ASSERT_NE(set_battery, nullptr);
    ValueRecorder follower;
    ASSERT_EQ(lin->add_signal_listener(&follower, set_battery), 0);
    Measurement measurement({lin}); // the test steps the wheel
    ASSERT_EQ(measurement.start(), 0);
    VyrLinSchedule &schedule = lin->lin_schedule();
    ASSERT_NE(schedule.active(), nullptr);
    int writes = 0;
    std::string expected;
    for (const auto &[physical, raw] : std::vector<std::pair<double, const char *>>{{7.0625, "01"},
                                                                                    {10.9375, "3f"},
                                                                                    {11.6656, "40"},
                                                                                    {12.9864, "bf"},
                                                                                    {25.0, "c0"},
                                                                                    {28.8125, "fd"},
                                                                                    {8.0, "10"},
                                                                                    {12.5, "90"},
                                                                                    {27.0, "e0"},
                                                                                    {11.3, "3f"},
                                                                                    {1000.0, "fd"}}) {
        ASSERT_EQ(lin->post_write_request(set_battery, SignalValue::SignalValue_double(physical)), 0);
        ++writes;
        ASSERT_TRUE(eventually([&] { return script_int(lin, "writes") == writes; })) << physical;
        // The Supply slot, then the Status header that no slave answers.
        for (int slot = 0; slot < 2; ++slot)
            measurement.wheel.advance(schedule.active()->due_time());
        expected += std::string("16:") + raw + "00 17h ";
        EXPECT_TRUE(eventually([&] { return listed(cable.frames(), false).size() >= expected.size(); }));
    }
    measurement.stop();
    EXPECT_EQ(listed(cable.frames(), false), expected);
    // A window that wrote a value in no range is shown the value sent.
    const std::vector<SignalValue> shown = follower.taken();
    ASSERT_FALSE(shown.empty());
    EXPECT_DOUBLE_EQ(shown.back().double_value, 28.8125);
    EXPECT_TRUE(shell.wait_until([&] { return count_containing("in none of its ranges") > 0; }));
    EXPECT_EQ(count_containing("in none of its ranges"), 1u);
    EXPECT_EQ(count_containing("Value 11.3 of signal 'Battery' is in none of its ranges: sent as 10.9375"), 1u);
}

// The ScientificEncoding's ranges overlap: 5 Ohm lies in its second range,
// whose raw value 65 reads back by the first as 0.0369 Ohm. It goes out as
// raw 255, which reads nearest to it (0.1448 Ohm), with one warning that
// says so; 1,000,000 Ohm goes out as raw 2857 of the last range.
TEST_F(LinInterfaceTest, OverlappingRangesSendTheRawValueThatReadsNearest)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin =
        make_master_of_path(vyr_test::source_dir() + "/tests/description/fixtures/ldf/scientific_encoding.ldf");
    ASSERT_EQ(compile(lin,
                      "variables { int writes; }\n"
                      "output \"SetR\" {\n"
                      "  CanMessage_Resistance m; m.R.Phys = this; canSendMessage(m); writes = writes + 1;\n"
                      "}\n"),
              0);
    SignalRecord *set_r = lin->signal_list()->find("SetR");
    ASSERT_NE(set_r, nullptr);
    ValueRecorder follower;
    ASSERT_EQ(lin->add_signal_listener(&follower, set_r), 0);
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    VyrLinSchedule &schedule = lin->lin_schedule();
    ASSERT_NE(schedule.active(), nullptr);
    int writes = 0;
    std::string expected;
    for (const auto &[physical, raw] :
         std::vector<std::pair<double, const char *>>{{5.0, "ff00"}, {1e6, "290b"}, {0.0369, "4100"}}) {
        ASSERT_EQ(lin->post_write_request(set_r, SignalValue::SignalValue_double(physical)), 0);
        ++writes;
        ASSERT_TRUE(eventually([&] { return script_int(lin, "writes") == writes; })) << physical;
        measurement.wheel.advance(schedule.active()->due_time());
        expected += std::string("16:") + raw + " ";
        EXPECT_TRUE(eventually([&] { return listed(cable.frames(), false).size() >= expected.size(); }));
    }
    measurement.stop();
    EXPECT_EQ(listed(cable.frames(), false), expected);
    EXPECT_TRUE(shell.wait_until([&] { return count_containing("of its ranges") > 0; }));
    EXPECT_EQ(count_containing("of its ranges"), 1u);
    EXPECT_EQ(count_containing("Value 5 of signal 'R' reads back through another of its ranges: sent as 0.144803"), 1u);
}

// The slave RSM of lin22.ldf sends RightIntLightsSwitch, whose encoding has
// one physical range (raw 1..254 as 101..354 lux) between the logical values
// 0 "Off" and 255 "error". A value below or above the range goes out as the
// range's nearest raw value, never as a logical one, with one warning; a
// value inside as its raw value.
TEST_F(LinInterfaceTest, ASingleRangeBesideLogicalValuesSendsItsNearestRawValue)
{
    VYR_REQUIRE_TESTDATA();
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin =
        make_master_of_path(QString::fromStdString(vyr_test::testdata_dir()) + "/ldf/ldfparser/examples/lin22.ldf", 1);
    ASSERT_EQ(compile(lin,
                      "variables { int writes; }\n"
                      "output \"SetSwitch\" {\n"
                      "  CanMessage_RSM_Frm1 m; m.RightIntLightsSwitch.Phys = this; canSendMessage(m);\n"
                      "  writes = writes + 1;\n"
                      "}\n"),
              0);
    SignalRecord *set_switch = lin->signal_list()->find("SetSwitch");
    ASSERT_NE(set_switch, nullptr);
    ValueRecorder follower;
    ASSERT_EQ(lin->add_signal_listener(&follower, set_switch), 0);
    Measurement measurement({lin}, true);
    ASSERT_EQ(measurement.start(), 0);
    int writes = 0;
    for (double physical : {50.0, 400.0, 150.0}) {
        ASSERT_EQ(lin->post_write_request(set_switch, SignalValue::SignalValue_double(physical)), 0);
        ++writes;
        ASSERT_TRUE(eventually([&] { return script_int(lin, "writes") == writes; })) << physical;
    }
    ASSERT_TRUE(eventually([&] { return cable.frames().size() >= 3; })) << listed(cable.frames());
    measurement.stop();
    EXPECT_EQ(listed(cable.frames(), false), "4:0001 4:00fe 4:0032 ");
    EXPECT_TRUE(shell.wait_until([&] { return count_containing("in none of its ranges") > 0; }));
    EXPECT_EQ(count_containing("in none of its ranges"), 1u);
    EXPECT_EQ(count_containing("Value 50 of signal 'RightIntLightsSwitch' is in none of its ranges: sent as 101"), 1u);
}

TEST_F(LinInterfaceTest, SlaveResponsesCarryTheFrameInformationAndOneShotsGoOnce)
{
    VYR_REQUIRE_TESTDATA();
    CableProcess cable({"--slave", "61:0611223344556677"});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master("lin_diagnostics.ldf");
    // A busy machine may part an answer from its status frames by more than
    // the analysis allows: the timing is taken from the answers that have it,
    // and the table runs until three answers came and one of them was timed.
    ASSERT_EQ(compile(lin, "variables { int answers; int timed; int b1; int unknown = 1;\n"
                           "  int brk; int hdr; int frm; int sd; int cs; int br; int bl; int bbt; int bs0; int bs1;"
                           " int bs2; int tph; int reserved; }\n"
                           "on start { this_can_tp_message.handle = -1; }\n"
                           "on LinMessage SlaveResp {\n"
                           "  if ((this.flags & CANMSG_FLAG_TXACK) == 0) {\n"
                           "    answers = answers + 1; b1 = this.data[1];\n"
                           "    reserved = reserved | this.info._dummy1; this.info._dummy1 = 0x5A;\n"
                           "    if (this.info.bitrate != 0) { timed = timed + 1;\n"
                           "    brk = this.info.break_length; hdr = this.info.header_length;\n"
                           "    frm = this.info.frame_length; sd = this.info.slave_delay; cs = this.info.csum;\n"
                           "    br = this.info.bitrate; bl = this.info.byte_length; bbt = this.info.break_bittimes;\n"
                           "    bs0 = this.info.byte_start[0]; bs1 = this.info.byte_start[1];"
                           " bs2 = this.info.byte_start[2]; tph = this_can_tp_message.handle; }\n"
                           "    if (answers >= 3 && timed >= 1 && unknown == 1)\n"
                           "      unknown = linSelectScheduleTableByName (\"NoSuchTable\");\n"
                           "  }\n"
                           "}\n"),
              0);
    Measurement measurement({lin}, true);
    ASSERT_EQ(measurement.start(), 0);

    // MasterReq written once as a one-shot: its table sends it in one slot only.
    VyrCanMessage request;
    request.id = 0x3C;
    request.dlc = 8;
    request.flags = VyrCanMessage::OneShot;
    request.data[0] = 0x7F;
    const unsigned long long from = now_us();
    lin->lin_schedule().activate(lin->lin_schedule().find("MRF_schedule"));
    ASSERT_EQ(lin->send_message(&request, true), 0);
    ASSERT_TRUE(eventually([&] { return !frames_after(cable, from).empty(); }));
    // Ten more slots of 10 ms pass without it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    // SlaveResp goes out as a header; the answers reach the handler with the timing.
    lin->lin_schedule().activate(lin->lin_schedule().find("lin_diagnostics::SRF_schedule"));
    ASSERT_TRUE(eventually([&] { return script_int(lin, "unknown") == -1; }));
    EXPECT_EQ(lin->lin_schedule().active(), nullptr);
    measurement.stop();

    const std::vector<BusFrame> seen = frames_after(cable, from);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].id, 0x3Cu);
    EXPECT_EQ(seen[0].data, "7f00000000000000");
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].id, 0x3Du) << i;
        EXPECT_TRUE(seen[i].header) << i;
    }
    EXPECT_EQ(script_int(lin, "b1"), 0x11);
    ASSERT_GE(script_int(lin, "timed"), 1);
    const LinFrameInfo expected = worked_info_19200();
    EXPECT_EQ(script_int(lin, "brk"), expected.break_length);
    EXPECT_EQ(script_int(lin, "hdr"), expected.header_length);
    EXPECT_EQ(script_int(lin, "frm"), expected.frame_length);
    EXPECT_EQ(script_int(lin, "sd"), expected.slave_delay);
    EXPECT_EQ(script_int(lin, "cs"), expected.csum);
    EXPECT_EQ(script_int(lin, "br"), expected.bitrate);
    EXPECT_EQ(script_int(lin, "bl"), expected.byte_length);
    EXPECT_EQ(script_int(lin, "bbt"), expected.break_bittimes);
    EXPECT_EQ(script_int(lin, "bs0"), expected.byte_start[0]);
    EXPECT_EQ(script_int(lin, "bs1"), expected.byte_start[1]);
    EXPECT_EQ(script_int(lin, "bs2"), expected.byte_start[2]);
    // Every answer starts from a cleared struct: a reserved byte the handler
    // wrote reads 0 in the next answer. The timing ends with this_message: the
    // global after it (no transport packet came) keeps the handle the script set.
    EXPECT_EQ(script_int(lin, "reserved"), 0);
    EXPECT_EQ(script_int(lin, "tph"), -1);
}

TEST_F(LinInterfaceTest, FrameInformationFollowsTheDataOfEveryMessageStruct)
{
    VYR_REQUIRE_TESTDATA();
    VyrCanIf *lin = make_master("lin22.ldf");
    ASSERT_EQ(compile(lin, "variables { CanMessage_CEM_Frm1 m; }\n"), 0);
    ScriptSymbolTable *symbols = VyrScriptRuntime::of(lin)->symbols();
    auto *info = dynamic_cast<ScriptStructType *>(symbols->find("structLinMessageInfo", 0));
    ASSERT_NE(info, nullptr);
    const std::vector<std::pair<const char *, uint32_t>> offsets = {
        {"break_length", 0}, {"header_length", 4}, {"frame_length", 8}, {"slave_delay", 12}, {"csum", 16},
        {"_dummy1", 17},     {"_dummy2", 18},      {"_dummy3", 19},     {"bitrate", 20},     {"byte_length", 24},
        {"break_bittimes", 28}, {"byte_start", 32}};
    for (const auto &[name, offset] : offsets) {
        ASSERT_NE(info->find_member(name), nullptr) << name;
        EXPECT_EQ(info->find_member(name)->address, offset) << name;
    }
    EXPECT_EQ(info->size, 64);
    for (const char *type : {"CanMessage", "CanMessage_CEM_Frm1"}) {
        auto *message = dynamic_cast<ScriptStructType *>(symbols->find(type, 0));
        ASSERT_NE(message, nullptr) << type;
        ASSERT_NE(message->find_member("info"), nullptr) << type;
        EXPECT_EQ(message->find_member("info")->address, 84u) << type;
    }
    // A CAN interface's messages have none.
    VyrCanIf *can = make("CAN");
    ASSERT_EQ(compile(can, "variables { int x; }\n"), 0);
    auto *plain = dynamic_cast<ScriptStructType *>(VyrScriptRuntime::of(can)->symbols()->find("CanMessage", 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->find_member("info"), nullptr);
}

TEST_F(LinInterfaceTest, SlaveModeBuildsNoTables)
{
    VYR_REQUIRE_TESTDATA();
    VyrCanIf *slave = make_master("lin22.ldf", 1);
    EXPECT_EQ(slave->lin_schedule().count(), 0);
    EXPECT_EQ(slave->lin_schedule().find("Normal_Schedule"), nullptr);
    ASSERT_EQ(compile(slave, "variables { int r; }\n"), 0);
    EXPECT_EQ(VyrScriptRuntime::of(slave)->find_script_trigger_by_name(VyrLinScheduleTable::activation_trigger,
                                                                      "activate_schedule_table (lin22::Normal_Schedule)"),
              nullptr);
}

TEST_F(LinInterfaceTest, DeactivationLeavesTheWheelAndAStaleStepStops)
{
    VYR_REQUIRE_TESTDATA();
    VyrCanIf *lin = make_master("lin22.ldf");
    TimerWheel wheel(1024, 0, 1, 0);
    lin->set_timer(&wheel, false);
    VyrLinSchedule &schedule = lin->lin_schedule();
    VyrLinScheduleTable *normal = schedule.find("Normal_Schedule");
    VyrLinScheduleTable *collision = schedule.find("Collision_resolver");
    schedule.activate(normal);
    EXPECT_TRUE(normal->armed());
    EXPECT_EQ(normal->due_time(), 100u);
    schedule.activate(collision);
    EXPECT_FALSE(normal->armed());
    EXPECT_TRUE(collision->armed());
    schedule.activate(nullptr);
    EXPECT_FALSE(collision->armed());

    // A step that runs for a table no longer active says so and ends there.
    set_debug_trace_enabled(true);
    StderrCapture capture;
    normal->fire(0, 0);
    const std::string text = capture.restore();
    set_debug_trace_enabled(false);
    EXPECT_NE(text.find("Schedule Table 'lin22::Normal_Schedule' has been deactivated while pending"),
              std::string::npos);
    EXPECT_FALSE(normal->armed());
    lin->set_timer(nullptr, false);
}

TEST_F(LinInterfaceTest, ReloadWhileATableRunsLeavesNoStepBehind)
{
    VYR_REQUIRE_TESTDATA();
    CableProcess cable({"--slave", "3:01", "--slave", "5:01"});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master("lin22.ldf");
    Measurement measurement({lin}, true);
    ASSERT_EQ(measurement.start(), 0);
    for (int round = 0; round < 5; ++round) {
        const unsigned long long from = now_us();
        lin->lin_schedule().activate(lin->lin_schedule().find("Collision_resolver"));
        ASSERT_TRUE(eventually([&] { return !frames_after(cable, from).empty(); }));
        // The reload frees the tables while the wheel's thread steps them.
        ASSERT_EQ(lin->load_databases(), 0);
        EXPECT_EQ(lin->lin_schedule().active(), nullptr);
        EXPECT_EQ(lin->lin_schedule().count(), 5);
    }
    measurement.stop();
}

// Two slave frames and three tables: "Fast" steps every 2.5 ms, "Pair" and
// "Slow" send the two frames in turn.
const char *const two_table_ldf = R"(LIN_description_file;
LIN_protocol_version = "2.0";
LIN_language_version = "2.0";
LIN_speed = 19.2 kbps;
Nodes { Master: CEM, 5 ms, 0.1 ms; Slaves: LSM; }
Signals { A: 8, 0, LSM, CEM; B: 8, 0, LSM, CEM; }
Frames {
    FrameA: 2, LSM { A, 0; }
    FrameB: 3, LSM { B, 0; }
}
Schedule_tables {
    Fast { FrameA delay 2.5 ms; }
    Pair { FrameA delay 5 ms; FrameB delay 5 ms; }
    Slow { FrameA delay 10 ms; FrameB delay 10 ms; }
}
)";

// Before a measurement there is no wheel: a table may still be chosen and
// another after it, each to run once the measurement starts.
TEST_F(LinInterfaceTest, TablesSwitchBeforeAMeasurementWithoutAWheel)
{
    VyrCanIf *lin = make_master_of_text("two_tables.ldf", two_table_ldf);
    VyrLinSchedule &schedule = lin->lin_schedule();
    schedule.activate(schedule.find("Pair"));
    schedule.activate(schedule.find("Slow"));
    EXPECT_EQ(schedule.active(), schedule.find("Slow"));
    EXPECT_FALSE(schedule.find("Slow")->armed());
}

// The headers the cable saw after a moment, as their identifiers.
std::vector<uint32_t> header_ids(CableProcess &cable, size_t count)
{
    std::vector<uint32_t> ids;
    eventually([&] {
        ids.clear();
        for (const BusFrame &frame : cable.frames())
            if (frame.header)
                ids.push_back(frame.id);
        return ids.size() >= count;
    });
    return ids;
}

// The schedule on a wheel that the test steps: slots of 2.5 ms keep the
// file's time on average (five headers in the first 10 ms, not six of 2 ms
// nor four of 3 ms), and a table activated again starts over at its first
// entry rather than where it stopped.
TEST_F(LinInterfaceTest, SlotsOfTwoAndAHalfMillisecondsAndATableActivatedAgainStartsAtItsFirstEntry)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text("two_tables.ldf", two_table_ldf);
    Measurement measurement({lin}); // nobody drives the wheel but the test
    ASSERT_EQ(measurement.start(), 0);
    VyrLinSchedule &schedule = lin->lin_schedule();
    VyrLinScheduleTable *fast = schedule.find("Fast");
    VyrLinScheduleTable *pair = schedule.find("Pair");
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(schedule.active(), fast); // the first table runs from the start

    TimerWheel &wheel = measurement.wheel;
    const uint32_t first = wheel.current_time() + VyrLinScheduleTable::first_delay_ms;
    for (uint32_t t = wheel.current_time() + 1; t <= first + 10; ++t)
        wheel.advance(t);
    EXPECT_EQ(header_ids(cable, 5), std::vector<uint32_t>(5, 2u)); // at +0, 2.5, 5, 7.5 and 10 ms
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(header_ids(cable, 5).size(), 5u);

    // Pair sends A, then is left for Fast and comes back: A again, then B.
    schedule.activate(pair);
    for (uint32_t t = wheel.current_time() + 1, end = t + VyrLinScheduleTable::first_delay_ms; t < end; ++t)
        wheel.advance(t);
    schedule.activate(fast);
    schedule.activate(pair);
    for (uint32_t t = wheel.current_time() + 1, end = t + VyrLinScheduleTable::first_delay_ms + 5; t < end; ++t)
        wheel.advance(t);
    EXPECT_EQ(header_ids(cable, 8), (std::vector<uint32_t>{2, 2, 2, 2, 2, 2, 2, 3}));
    measurement.stop();
}

// A master that wakes late (the test's clock jumps over ten slots of 10 ms)
// sends the slot due now and no burst of the missed ones, says so in the
// debug trace, and gives that slot its whole delay: one late by 3 ms moves
// the next slot by 3 ms rather than shortening it.
TEST_F(LinInterfaceTest, ALateMasterSkipsTheSlotsItMissed)
{
    CableProcess cable({});
    ASSERT_TRUE(cable.ready());
    VyrCanIf *lin = make_master_of_text("two_tables.ldf", two_table_ldf);
    Measurement measurement({lin});
    ASSERT_EQ(measurement.start(), 0);
    VyrLinSchedule &schedule = lin->lin_schedule();
    VyrLinScheduleTable *slow = schedule.find("Slow");
    ASSERT_NE(slow, nullptr);
    schedule.activate(slow);
    TimerWheel &wheel = measurement.wheel;
    const uint32_t first = slow->due_time();
    for (uint32_t t = wheel.current_time() + 1; t <= first + 10; ++t)
        wheel.advance(t);
    EXPECT_EQ(header_ids(cable, 2), (std::vector<uint32_t>{2, 3}));

    // Ten slots (first + 20 ... first + 110) fall due in one step: the one
    // due at the target goes out (B, the twelfth slot), nine are skipped.
    set_debug_trace_enabled(true);
    StderrCapture capture;
    wheel.advance(first + 110);
    const std::string trace = capture.restore();
    set_debug_trace_enabled(false);
    EXPECT_NE(trace.find("is 90 ms late: 9 slots skipped"), std::string::npos) << trace;
    EXPECT_EQ(slow->due_time(), first + 120);
    for (uint32_t t = wheel.current_time() + 1; t <= first + 130; ++t)
        wheel.advance(t);
    // Late by 3 ms: the slot due at first + 140 goes out at first + 143, the
    // next one a whole slot later; none was skipped, none is said to be.
    set_debug_trace_enabled(true);
    StderrCapture late_capture;
    wheel.advance(first + 143);
    const std::string late_trace = late_capture.restore();
    set_debug_trace_enabled(false);
    EXPECT_EQ(late_trace.find("skipped"), std::string::npos) << late_trace;
    EXPECT_EQ(slow->due_time(), first + 153);
    wheel.advance(first + 153);
    EXPECT_EQ(header_ids(cable, 7), (std::vector<uint32_t>{2, 3, 3, 2, 3, 2, 3}));
    measurement.stop();
    EXPECT_EQ(cable.frames().size(), 7u) << listed(cable.frames());
}

// A wheel that falls behind by more than its turn steps one turn, then jumps
// to the target and fires the slot that fell due in the jump, late by 3 s
// (a slot of 2 s due at +2000 ms, fired at +5000 ms): the next one follows a
// whole slot after the wheel's time, not 3 s further on.
TEST_F(LinInterfaceTest, ASlotFiredAfterAWheelJumpKeepsItsDelay)
{
    std::string text = two_table_ldf;
    const std::string slow = "Slow { FrameA delay 10 ms; FrameB delay 10 ms; }";
    text.replace(text.find(slow), slow.size(), "Slow { FrameA delay 2000 ms; }");
    VyrCanIf *lin = make_master_of_text("long_slot.ldf", text);
    TimerWheel wheel(1024, 0, 1, 0);
    lin->set_timer(&wheel, false);
    VyrLinSchedule &schedule = lin->lin_schedule();
    VyrLinScheduleTable *table = schedule.find("Slow");
    ASSERT_NE(table, nullptr);
    schedule.activate(table);
    const uint32_t first = table->due_time();
    wheel.advance(first);
    EXPECT_EQ(table->due_time(), first + 2000);
    wheel.advance(first + 5000);
    EXPECT_EQ(table->due_time(), first + 7000);
    schedule.activate(nullptr);
    lin->set_timer(nullptr, false);
}

// A table activated again starts its slots on the file's times: the
// fraction of a millisecond that its last run carried is gone (slots of
// 2.5 ms at +0, 2, 5, 7 and 10 ms, not +0, 3, 5, 8 and 10 ms).
TEST_F(LinInterfaceTest, ATableActivatedAgainStartsOnTheFilesTimes)
{
    VyrCanIf *lin = make_master_of_text("two_tables.ldf", two_table_ldf);
    TimerWheel wheel(1024, 0, 1, 0);
    lin->set_timer(&wheel, false);
    VyrLinSchedule &schedule = lin->lin_schedule();
    VyrLinScheduleTable *fast = schedule.find("Fast");
    ASSERT_NE(fast, nullptr);
    schedule.activate(fast);
    wheel.advance(fast->due_time()); // its first slot: the next is due 2.5 ms later
    schedule.activate(schedule.find("Pair"));
    schedule.activate(fast);
    const uint32_t start = fast->due_time();
    std::vector<uint32_t> offsets;
    while (offsets.size() < 5) {
        offsets.push_back(fast->due_time() - start);
        wheel.advance(fast->due_time());
    }
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 2, 5, 7, 10}));
    schedule.activate(nullptr);
    lin->set_timer(nullptr, false);
}

// A table switch takes the wheel's mutex, which the wheel's thread holds
// through each step: a switch waits for the step under way, which sees the
// schedule as it was, also where no table ran before.
TEST_F(LinInterfaceTest, ATableSwitchWaitsForTheStepUnderWay)
{
    VyrCanIf *lin = make_master_of_text("two_tables.ldf", two_table_ldf);
    TimerWheel wheel(1024, 0, 1, 0);
    lin->set_timer(&wheel, false);
    VyrLinSchedule &schedule = lin->lin_schedule();
    VyrLinScheduleTable *slow = schedule.find("Slow");
    schedule.activate(nullptr);
    std::promise<void> held, released;
    std::thread stepping([&] {
        wheel.lock();
        held.set_value();
        released.get_future().wait();
        wheel.unlock();
    });
    held.get_future().wait();
    std::future<void> switched = std::async(std::launch::async, [&] { schedule.activate(slow); });
    EXPECT_FALSE(switched.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready);
    EXPECT_EQ(schedule.active(), nullptr);
    released.set_value();
    switched.wait();
    stepping.join();
    EXPECT_EQ(schedule.active(), slow);
    EXPECT_TRUE(slow->armed());
    schedule.activate(nullptr);
    lin->set_timer(nullptr, false);
}

// A reload of the databases leaves each table one activation trigger, which
// carries the table of the new databases and is one of the script actions a
// panel's control may run; an address that is no table's activates none.
TEST_F(LinInterfaceTest, AReloadLeavesEachTableOneActivationTrigger)
{
    VyrCanIf *lin = make_master_of_text("two_tables.ldf", two_table_ldf);
    ASSERT_EQ(lin->load_databases(), 0);
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(lin);
    ASSERT_NE(runtime, nullptr);
    std::string triggers;
    for (ScriptTrigger *trigger : runtime->script_triggers(VyrLinScheduleTable::activation_trigger))
        triggers += trigger->name() + (lin->lin_schedule().by_address(trigger->address()) ? "" : " of no table") + "; ";
    EXPECT_EQ(triggers,
              "activate_schedule_table (two_tables::Fast); activate_schedule_table (two_tables::Pair); "
              "activate_schedule_table (two_tables::Slow); ");
    // A panel's control finds a table's activation among the script actions.
    ScriptTrigger *action = runtime->find_script_action("activate_schedule_table (two_tables::Fast)");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(lin->lin_schedule().by_address(action->address()), lin->lin_schedule().find("two_tables::Fast"));

    // An activation queued before the reload, for a table that is gone,
    // activates none.
    const int gone = 0;
    lin->execute_internal_script_trigger(VyrLinScheduleTable::activation_trigger, uintptr_t(&gone), 0);
    EXPECT_EQ(lin->lin_schedule().active(), nullptr);
}

} // namespace
