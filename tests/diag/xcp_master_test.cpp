// The calibration protocol objects and the XCP master against a scripted
// slave on the `send` hook: the cases the real slave never sends (error
// packets, small packet sizes, seeds in pieces, absolute ODT numbers, late
// and hostile packets).
#include "core/description_node.h"
#include "core/seed_key_handler.h"
#include "diag/calibration/daq_list.h"
#include "diag/calibration/xcp_master.h"
#include "settings/debug_trace.h"
#include "tests/diag/master_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A slave in the test's hands: answers each command payload at once (from
// the sending thread) with what `answer` gives; an empty answer sends nothing.
// The default answers model a small Intel slave with 64 KiB of memory.
class ScriptedMaster : public XcpMaster
{
public:
    ScriptedMaster() : XcpMaster(5) {}

    int send(const uint8_t *data, int length) override
    {
        const Bytes command(data + header_size(), data + length);
        commands.push_back(command);
        Bytes response = answer ? answer(command) : Bytes{};
        if (response.empty())
            response = standard_answer(command);
        if (!response.empty() && response != no_answer)
            deliver(response);
        return sent_result;
    }
    // A packet behind a transport header of this master's size (none on
    // CAN): the LEN low byte first, the CTR left 0.
    void deliver(const Bytes &payload, uint32_t id = 0)
    {
        Bytes packet(size_t(header_size()), 0);
        if (!packet.empty())
            packet[0] = uint8_t(payload.size());
        if (packet.size() > 1)
            packet[1] = uint8_t(payload.size() >> 8);
        packet.insert(packet.end(), payload.begin(), payload.end());
        receive(id, packet.data(), int(packet.size()));
    }
    Bytes standard_answer(const Bytes &c)
    {
        switch (c[0]) {
        case cmd_connect:
            return {0xFF, 0x05, 0x80, cto, uint8_t(dto), uint8_t(dto >> 8), 1, 1};
        case cmd_get_id: {
            // In the response when it fits max CTO, else through UPLOAD.
            const std::string text = "id" + std::to_string(c[1]);
            const bool fits = 8 + text.size() <= cto;
            Bytes r{0xFF, uint8_t(fits), 0, 0, uint8_t(text.size()), 0, 0, 0};
            if (fits)
                r.insert(r.end(), text.begin(), text.end());
            else
                mta_text = text;
            return r;
        }
        case cmd_get_status:
            return {0xFF, 0, protection, 0, 0, 0};
        case cmd_synch:
            return {0xFE, err_cmd_synch};
        case cmd_short_upload: {
            const uint32_t address = uint32_t(c[4] | c[5] << 8 | c[6] << 16 | c[7] << 24);
            Bytes r{0xFF};
            for (uint32_t i = 0; i < c[1]; ++i)
                r.push_back(uint8_t(address + i));
            return r;
        }
        case cmd_upload: {
            Bytes r(1 + c[1], 0xFF);
            const size_t count = std::min<size_t>(c[1], mta_text.size());
            std::copy(mta_text.begin(), mta_text.begin() + long(count), r.begin() + 1);
            mta_text.erase(0, count);
            return r;
        }
        case cmd_get_daq_processor_info:
            return {0xFF, 0x11, 0, 0, 2, 0, 0, daq_key};
        case cmd_get_daq_resolution_info:
            return {0xFF, 1, max_entry, 1, max_entry, timestamp_mode, 1, 0};
        case cmd_start_stop_daq_list:
            return {0xFF, next_first_pid++};
        case cmd_get_daq_list_mode:
            return {0xFF, 0x10, 0, 0, 0, 0, 1, 0};
        default:
            return {0xFF};
        }
    }
    std::vector<Bytes> sent(uint8_t code) const { return with_code(commands, code); }

    static inline const Bytes no_answer{0x00};
    std::function<Bytes(const Bytes &)> answer;
    std::vector<Bytes> commands;
    // What UPLOAD reads next: an identification text too long for a response.
    std::string mta_text;
    uint8_t cto = 8;
    uint16_t dto = 8;
    uint8_t protection = 0;
    uint8_t daq_key = 0x00;
    uint8_t max_entry = 8;
    uint8_t timestamp_mode = 0x00;
    uint8_t next_first_pid = 0;
    int sent_result = 0;
};

using XcpMasterTest = MasterTest<ScriptedMaster>;

// ---------------------------------------------------------------- base objects

TEST_F(XcpMasterTest, ResponseWaitTimesOutAfterTheResponseTimeout)
{
    EXPECT_EQ(ScriptedMaster().response_timeout(), 1000);
    // A response that comes before any command answers none: it is dropped.
    master.deliver({0xFF, 1, 2, 3});
    EXPECT_EQ(master.wait_response(5), CalProtocolHandler::timed_out);
}

TEST_F(XcpMasterTest, LateResponseIsDroppedAndNeverAnswersTheNextCommand)
{
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    master.answer = [](const Bytes &c) {
        return c[0] == XcpMaster::cmd_short_upload ? ScriptedMaster::no_answer : Bytes{};
    };
    uint8_t value[4] = {};
    EXPECT_EQ(master.upload(0x100, 0, 4, value), CalProtocolHandler::timed_out);
    EXPECT_NE(joined().find("XCP: SHORT_UPLOAD / "), std::string::npos);
    EXPECT_NE(joined().find(" -> Timeout\n"), std::string::npos);

    // The answer to the upload that gave up comes now, while no command waits:
    // it must neither release the next command nor fill its response.
    master.deliver({0xFF, 0xAA, 0xBB, 0xCC, 0xDD});
    EXPECT_EQ(master.upload(0x40, 0, 4, value), CalProtocolHandler::timed_out);
    EXPECT_EQ(Bytes(value, value + 4), Bytes(4, 0));
    master.answer = nullptr;
    ASSERT_EQ(master.upload(0x40, 0, 4, value), 0);
    EXPECT_EQ(Bytes(value, value + 4), (Bytes{0x40, 0x41, 0x42, 0x43})) << "the late bytes were not taken";
}

TEST_F(XcpMasterTest, AnAnswerLaterThanItsTimeOutIsDroppedUpToTheAnswerToSynch)
{
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    // A slave that answers in order, but an upload at 0x01000000 only late:
    // its answer comes when the next command is already sent, ahead of that
    // command's own answer. While `silent`, it does not answer SYNCH at all.
    Bytes owed;
    bool silent = false;
    master.answer = [&](const Bytes &c) {
        if (!owed.empty())
            master.deliver(std::exchange(owed, Bytes{}));
        if (c[0] == XcpMaster::cmd_short_upload && c[7] == 0x01) {
            owed = {0xFF, 0xAA, 0xBB, 0xCC, 0xDD};
            return ScriptedMaster::no_answer;
        }
        return silent && c[0] == XcpMaster::cmd_synch ? ScriptedMaster::no_answer : Bytes{};
    };
    const auto sent_by = [&](const std::function<void()> &step) {
        const size_t before = master.commands.size();
        step();
        return codes_of(std::vector<Bytes>(master.commands.begin() + long(before), master.commands.end()));
    };
    const Bytes upload_then_synch{XcpMaster::cmd_short_upload, XcpMaster::cmd_synch};
    uint8_t value[4] = {};

    EXPECT_EQ(sent_by([&] { EXPECT_EQ(master.upload(0x01000000, 0, 4, value), CalProtocolHandler::timed_out); }),
              upload_then_synch);
    EXPECT_TRUE(traced("XCP: SYNCH / ") && traced(" fc  -> ErrCmdSynch\n")) << joined();
    ASSERT_EQ(master.upload(0x40, 0, 4, value), 0);
    EXPECT_EQ(Bytes(value, value + 4), (Bytes{0x40, 0x41, 0x42, 0x43})) << "the late answer was taken";

    // When SYNCH goes unanswered too, the next command waits for a SYNCH
    // that is answered.
    silent = true;
    EXPECT_EQ(sent_by([&] { EXPECT_EQ(master.upload(0x01000000, 0, 4, value), CalProtocolHandler::timed_out); }),
              upload_then_synch);
    EXPECT_EQ(sent_by([&] { EXPECT_EQ(master.upload(0x40, 0, 4, value), CalProtocolHandler::timed_out); }),
              Bytes{XcpMaster::cmd_synch});
    silent = false;
    EXPECT_EQ(sent_by([&] { EXPECT_EQ(master.upload(0x44, 0, 4, value), 0); }),
              (Bytes{XcpMaster::cmd_synch, XcpMaster::cmd_short_upload}));
    EXPECT_EQ(Bytes(value, value + 4), (Bytes{0x44, 0x45, 0x46, 0x47}));

    // An error packet cut short before its code is no answer to SYNCH, even
    // where the datagram's next bytes would read as ERR_CMD_SYNCH.
    master.answer = [&](const Bytes &c) {
        if (c[0] == XcpMaster::cmd_short_upload && c[7] == 0x01)
            return ScriptedMaster::no_answer;
        if (c[0] == XcpMaster::cmd_synch) {
            Bytes datagram{0x01, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x01, 0x00, 0x00};
            master.receive(0, datagram.data(), int(datagram.size()));
        }
        return Bytes{};
    };
    EXPECT_EQ(master.upload(0x01000000, 0, 4, value), CalProtocolHandler::timed_out);
    EXPECT_EQ(sent_by([&] { EXPECT_EQ(master.upload(0x40, 0, 4, value), 0); }),
              Bytes{XcpMaster::cmd_short_upload})
        << "the master is in step after the slave's ERR_CMD_SYNCH";

    // The late answer to an earlier SYNCH is no other command's answer.
    master.answer = [&](const Bytes &c) {
        if (c[0] == XcpMaster::cmd_short_upload)
            master.deliver({0xFE, XcpMaster::err_cmd_synch});
        return Bytes{};
    };
    EXPECT_EQ(master.upload(0x48, 0, 4, value), 0);
    EXPECT_EQ(Bytes(value, value + 4), (Bytes{0x48, 0x49, 0x4A, 0x4B}));

    // A session that ends out of step, with a slave that went deaf and then
    // lost its session: the next session starts with CONNECT, the one
    // command a slave without a session answers.
    bool deaf = true;
    bool slave_connected = false;
    master.answer = [&](const Bytes &c) {
        if (deaf)
            return ScriptedMaster::no_answer;
        slave_connected = slave_connected || c[0] == XcpMaster::cmd_connect;
        return slave_connected ? Bytes{} : ScriptedMaster::no_answer;
    };
    EXPECT_EQ(master.upload(0x40, 0, 4, value), CalProtocolHandler::timed_out);
    master.disconnect();
    EXPECT_EQ(sent_by([&] { EXPECT_EQ(master.connect(), CalProtocolHandler::timed_out); }),
              Bytes{XcpMaster::cmd_connect})
        << "a CONNECT that times out is no session to resynchronise";
    deaf = false;
    const Bytes session = sent_by([&] { EXPECT_EQ(master.connect(), 0); });
    EXPECT_EQ(session.front(), XcpMaster::cmd_connect);
    EXPECT_EQ(std::count(session.begin(), session.end(), XcpMaster::cmd_synch), 0)
        << "a new session starts in step";
}

TEST_F(XcpMasterTest, SecondResponseToOneCommandLeavesTheFirstAsItIs)
{
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    // A slave (or the network) that answers twice: the master reads the
    // first answer after its wait, and the second must not replace it.
    master.answer = [&](const Bytes &c) {
        if (c[0] != XcpMaster::cmd_short_upload)
            return Bytes{};
        master.deliver({0xFF, 1, 2, 3, 4});
        return Bytes{0xFF, 9, 9, 9, 9};
    };
    uint8_t value[4] = {};
    ASSERT_EQ(master.upload(0x40, 0, 4, value), 0);
    EXPECT_EQ(Bytes(value, value + 4), (Bytes{1, 2, 3, 4}));
}

// A medium's reader that notes what the master asks of it.
class NotingReader : public CalProtocolHandler::ResponseReader
{
public:
    NotingReader(const char *name, std::string *notes) : m_name(name), m_notes(notes) {}
    bool take_over() override
    {
        *m_notes += m_name + " taken, ";
        return true;
    }
    void hand_back() override { *m_notes += m_name + " back, "; }
    bool read_packets(int64_t) override { return true; }

private:
    std::string m_name;
    std::string *m_notes;
};

// A thread that keeps the medium between its commands hands it back when the
// master is given another medium's reader, whose medium its next command takes.
TEST_F(XcpMasterTest, ANewResponseReaderHandsTheKeptMediumBack)
{
    std::string notes;
    NotingReader first("first", &notes);
    NotingReader second("second", &notes);
    master.set_response_reader(&first);
    master.keep_medium_on_this_thread();
    ASSERT_EQ(master.get_status(), 0);
    EXPECT_EQ(notes, "first taken, ");
    master.set_response_reader(&second);
    EXPECT_EQ(notes, "first taken, first back, ");
    ASSERT_EQ(master.get_status(), 0);
    master.release_medium();
    EXPECT_EQ(notes, "first taken, first back, second taken, second back, ");
}

TEST_F(XcpMasterTest, DaqListsStaySortedByEventChannelWithTiesInFront)
{
    auto *five = new DaqList(&master, 5);
    auto *one = new DaqList(&master, 1);
    auto *second_five = new DaqList(&master, 5);
    master.insert_daq_list(five);
    master.insert_daq_list(one);
    master.insert_daq_list(second_five);
    ASSERT_EQ(master.daq_lists().size(), 3u);
    EXPECT_EQ(master.daq_lists()[0].get(), one);
    EXPECT_EQ(master.daq_lists()[1].get(), second_five);
    EXPECT_EQ(master.daq_lists()[2].get(), five);
    EXPECT_EQ(master.find_daq_list(5), second_five);
    EXPECT_EQ(master.find_daq_list(2), nullptr);

    auto *high = new ByteEntry(5, 0x20, 1);
    auto *low = new ByteEntry(5, 0x10, 1);
    auto *tie = new ByteEntry(5, 0x20, 2);
    five->insert_entry(high);
    five->insert_entry(low);
    five->insert_entry(tie);
    EXPECT_EQ(five->entries()[0].get(), low);
    EXPECT_EQ(five->entries()[1].get(), tie);
    master.clear_daq_lists();
    EXPECT_TRUE(master.daq_lists().empty());
}

TEST_F(XcpMasterTest, ListDispatchRefusesShortAndLongPacketsAndReadsWithinThePacket)
{
    master.dto = 16;
    ASSERT_EQ(master.connect(), 0);
    DaqList list(&master, 0);
    auto *first = new ByteEntry(0, 0x10, 2);
    auto *late = new ByteEntry(0, 0x20, 4);
    list.insert_entry(first);
    list.insert_entry(late);
    first->set_placement(1, 0);
    late->set_placement(1, 2);
    list.set_first_pid(0x10);
    list.set_odt_count(2);

    const uint8_t three[] = {0x11, 1, 2};
    EXPECT_EQ(list.dispatch(three, 3), -1) << "3 bytes are too short";
    const Bytes seventeen(17, 0x11);
    EXPECT_EQ(list.dispatch(seventeen.data(), 17), -1) << "longer than max DTO";
    const uint8_t other_pid[] = {0x12, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(list.dispatch(other_pid, 7), 0);
    EXPECT_TRUE(first->samples.empty());
    // The second entry would reach past the packet's end: only the first gets bytes.
    const uint8_t packet[] = {0x11, 1, 2, 3, 4, 5};
    EXPECT_EQ(list.dispatch(packet, 6), 0);
    ASSERT_EQ(first->samples.size(), 1u);
    EXPECT_EQ(first->samples[0], (Bytes{1, 2}));
    EXPECT_TRUE(late->samples.empty());
}

// An entry that also keeps the receive time words of its samples.
class TimedEntry : public ByteEntry
{
public:
    using ByteEntry::ByteEntry;
    void on_sample(const uint8_t *data, uint32_t size, int flag, uint32_t time_low, uint32_t time_high) override
    {
        ByteEntry::on_sample(data, size, flag, time_low, time_high);
        times.emplace_back(time_low, time_high);
    }
    std::vector<std::pair<uint32_t, uint32_t>> times;
};

TEST_F(XcpMasterTest, ListDispatchTakesThePacketsOfItsOdtsAndStampsTheirTime)
{
    master.dto = 16;
    ASSERT_EQ(master.connect(), 0);
    ManualMeasurementClock measurement;
    measurement.clock.advance(1234999000); // 1234.999 s
    // Until a packet brings its time, samples carry time 0.
    EXPECT_EQ(std::make_pair(master.receive_time_low(), master.receive_time_high()), std::make_pair(0u, 0u));
    master.set_receive_time(0x11223344, 0x55);
    struct Case
    {
        const char *what;
        Bytes packet;
        int result;
        Bytes first; // ODT 0 (PID 0x10), bytes 0 to 2
        Bytes last;  // ODT 1 (PID 0x11), bytes 12 to 14: the end of a packet of max DTO
    };
    const Case cases[] = {
        {"four bytes", {0x10, 1, 2, 3}, 0, {1, 2, 3}, {}},
        {"max DTO", {0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9}, 0, {}, {7, 8, 9}},
        {"three bytes", {0x10, 1, 2}, -1, {}, {}},
        {"past max DTO", Bytes(17, 0x10), -1, {}, {}},
        {"PID below the list", {0x0F, 1, 2, 3}, 0, {}, {}},
        {"PID past the list's ODTs", {0x12, 1, 2, 3}, 0, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaqList list(&master, 0);
        list.set_first_pid(0x10);
        list.set_odt_count(2);
        auto *first = new TimedEntry(0, 0x10, 3);
        auto *last = new TimedEntry(0, 0x20, 3);
        first->set_placement(0, 0);
        last->set_placement(1, 12);
        list.insert_entry(first);
        list.insert_entry(last);
        EXPECT_EQ(list.dispatch(c.packet.data(), int(c.packet.size())), c.result);
        EXPECT_EQ(first->samples, c.first.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.first});
        EXPECT_EQ(last->samples, c.last.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.last});
        const bool taken = !c.first.empty() || !c.last.empty();
        // Only a packet of the list tells that the list still sends.
        EXPECT_EQ(list.last_packet_ms(), taken ? 1234999u : 0u);
        for (const TimedEntry *entry : {first, last})
            for (const auto &time : entry->times)
                EXPECT_EQ(time, std::make_pair(0x11223344u, 0x55u)) << "the master's receive time";
    }
}

TEST(DaqOdtEntryTest, BoundObjectHoldsOneReference)
{
    DescriptionNode first(0), second(0);
    {
        ByteEntry entry(0, 0, 1);
        entry.set_bound_object(&first);
        EXPECT_EQ(first.ref_count(), 1);
        entry.set_bound_object(&second);
        EXPECT_EQ(first.ref_count(), 0);
        EXPECT_EQ(second.ref_count(), 1);
        entry.set_bound_object(nullptr);
        EXPECT_EQ(second.ref_count(), 0);
        EXPECT_EQ(entry.bound_object(), nullptr);
        entry.set_bound_object(&second);
        entry.set_name("speed");
        EXPECT_STREQ(entry.name(), "speed");
        entry.set_name(nullptr);
        EXPECT_EQ(entry.name(), nullptr);
    }
    EXPECT_EQ(second.ref_count(), 0);
}

TEST(DaqOdtEntryTest, KeepsTheFourValuesItIsMadeWith)
{
    struct Entry : DaqOdtEntry {
        Entry() : DaqOdtEntry(11, 0x2200, 33, 44) {}
        void on_sample(const uint8_t *, uint32_t, int, uint32_t, uint32_t) override {}
    } entry;
    EXPECT_EQ(entry.event_channel(), 11u);
    EXPECT_EQ(entry.address(), 0x2200u);
    EXPECT_EQ(entry.extra(), 33u);
    EXPECT_EQ(entry.size(), 44u);
}

// ---------------------------------------------------------------- errors and traces

TEST(XcpErrorTableTest, EveryCodeHasItsNameAndResult)
{
    struct Row
    {
        int code;
        const char *name;
        int result;
    };
    const Row rows[] = {
        {0, "Success", 0},
        {1, "Timeout", -4},
        {2, "ProtocolError", -3},
        {3, "TxError", -7},
        {0x100, "ErrCmdSynch", 0},
        {0x110, "ErrCmdBusy", -1},
        {0x111, "ErrDaqActive", -1},
        {0x112, "ErrPgmActive", -1},
        {0x120, "ErrCmdUnknown", -3},
        {0x121, "ErrCmdSyntax", -3},
        {0x122, "ErrOutOfRange", -6},
        {0x123, "ErrWriteProtected", -5},
        {0x124, "ErrAccessDenied", -5},
        {0x125, "ErrAccessLocked", -5},
        {0x126, "ErrPageNotValid", -6},
        {0x127, "ErrModeNotValid", -6},
        {0x128, "ErrSegmentNotValid", -6},
        {0x129, "ErrSequence", -3},
        {0x130, "ErrMemoryOverflow", -6},
        {0x131, "ErrGeneric", -3},
        {0x132, "ErrVerify", -3},
        // The other codes of the standard: a slave without a DAQ list
        // answers ErrDaqConfig to the stop of all lists.
        {0x12A, "ErrDaqConfig", -3},
        {0x133, "ErrResourceTemporaryNotAccessible", -1},
        {0x134, "ErrSubcmdUnknown", -3},
        // An error packet of a code without a row is still a failure.
        {0x12B, "<UNKNOWN>", -3},
        {4, "<UNKNOWN>", 0},
    };
    for (const Row &row : rows) {
        EXPECT_STREQ(XcpMaster::error_name(row.code), row.name) << row.code;
        EXPECT_EQ(XcpMaster::result_of(row.code), row.result) << row.code;
    }
    EXPECT_STREQ(XcpMaster::command_name(0xC8), "PROGRAM_VERIFY");
    EXPECT_STREQ(XcpMaster::command_name(0xF4), "SHORT_UPLOAD");
    EXPECT_STREQ(XcpMaster::command_name(0xFF), "CONNECT");
    EXPECT_STREQ(XcpMaster::command_name(0xC7), "<UNKONWN>");
    EXPECT_STREQ(XcpMaster::command_name(0x100), "<UNKONWN>");
}

// Every command code of the XCP standard has its name in the trace lines.
TEST(XcpCommandNames, EachCommandCodeHasItsStandardName)
{
    const std::pair<int, const char *> names[] = {
        {0xFF, "CONNECT"}, {0xFE, "DISCONNECT"}, {0xFD, "GET_STATUS"}, {0xFC, "SYNCH"},
        {0xFB, "GET_COMM_MODE_INFO"}, {0xFA, "GET_ID"}, {0xF9, "SET_REQUEST"}, {0xF8, "GET_SEED"},
        {0xF7, "UNLOCK"}, {0xF6, "SET_MTA"}, {0xF5, "UPLOAD"}, {0xF4, "SHORT_UPLOAD"},
        {0xF3, "BUILD_CHECKSUM"}, {0xF2, "TRANSPORT_LAYER"}, {0xF1, "USER"}, {0xF0, "DOWNLOAD"},
        {0xEF, "DOWNLOAD_NEXT"}, {0xEE, "DOWNLOAD_MAX"}, {0xED, "SHORT_DOWNLOAD"}, {0xEC, "MODIFY_BITS"},
        {0xEB, "SET_CAL_PAGE"}, {0xEA, "GET_CAL_PAGE"}, {0xE9, "GET_PAG_PROCESSOR_INFO"}, {0xE8, "GET_SEGMENT_INFO"},
        {0xE7, "GET_PAGE_INFO"}, {0xE6, "SET_SEGMENT_MODE"}, {0xE5, "GET_SEGMENT_MODE"}, {0xE4, "COPY_CAL_PAGE"},
        {0xE3, "CLEAR_DAQ_LIST"}, {0xE2, "SET_DAQ_PTR"}, {0xE1, "WRITE_DAQ"}, {0xE0, "SET_DAQ_LIST_MODE"},
        {0xDF, "GET_DAQ_LIST_MODE"}, {0xDE, "START_STOP_DAQ_LIST"}, {0xDD, "START_STOP_SYNCH"},
        {0xDC, "GET_DAQ_CLOCK"}, {0xDB, "READ_DAQ"}, {0xDA, "GET_DAQ_PROCESSOR_INFO"},
        {0xD9, "GET_DAQ_RESOLUTION_INFO"}, {0xD8, "GET_DAQ_LIST_INFO"}, {0xD7, "GET_DAQ_EVENT_INFO"},
        {0xD6, "FREE_DAQ"}, {0xD5, "ALLOC_DAQ"}, {0xD4, "ALLOC_ODT"}, {0xD3, "ALLOC_ODT_ENTRY"},
        {0xD2, "PROGRAM_START"}, {0xD1, "PROGRAM_CLEAR"}, {0xD0, "PROGRAM"}, {0xCF, "PROGRAM_RESET"},
        {0xCE, "GET_PGM_PROCESSOR_INFO"}, {0xCD, "GET_SECTOR_INFO"}, {0xCC, "PROGRAM_PREPARE"},
        {0xCB, "PROGRAM_FORMAT"}, {0xCA, "PROGRAM_NEXT"}, {0xC9, "PROGRAM_MAX"}, {0xC8, "PROGRAM_VERIFY"},
    };
    for (const auto &[code, name] : names)
        EXPECT_STREQ(XcpMaster::command_name(code), name) << std::hex << code;
}

TEST_F(XcpMasterTest, ErrorPacketGivesItsResultAndTraceLine)
{
    master.cto = 16; // the identification texts come in their responses
    ASSERT_EQ(master.connect(), 0);
    master.answer = [](const Bytes &c) { return c[0] == XcpMaster::cmd_short_upload ? Bytes{0xFE, 0x22} : Bytes{}; };
    uint8_t value[2];
    EXPECT_EQ(master.upload(0x12345678, 3, 2, value), CalProtocolHandler::out_of_range);
    // LEN, CTR (the eighth command), then the command: count, 0, extension, address.
    EXPECT_NE(joined().find("XCP: SHORT_UPLOAD / 08 00 07 00 f4 02 00 03 78 56 34 12  -> ErrOutOfRange\n"),
              std::string::npos)
        << joined();

    // The code is the packet's second byte; bytes behind it (parameters, a
    // padded frame) leave it so, and a packet without it is a protocol error,
    // not the code of the packet before (in order: each row leaves 0x22 behind).
    const std::pair<Bytes, int> packets[] = {
        {{0xFE, 0x22, 0, 0, 0, 0, 0, 0}, CalProtocolHandler::out_of_range},
        {{0xFE}, CalProtocolHandler::protocol_error},
    };
    for (const auto &[packet, result] : packets) {
        master.answer = [&packet = packet](const Bytes &c) {
            return c[0] == XcpMaster::cmd_short_upload ? packet : Bytes{};
        };
        EXPECT_EQ(master.upload(0x12345678, 3, 2, value), result) << packet.size() << " bytes";
    }
}

TEST_F(XcpMasterTest, FrameLinesGoToTheDebugTraceWhenAsked)
{
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    master.set_frames_to_debug_trace(true);
    const bool tracing = debug_trace_enabled();
    set_debug_trace_enabled(true);
    trace.infos.clear();
    testing::internal::CaptureStderr();
    uint8_t value[2];
    const int result = master.upload(0x10, 0, 2, value);
    const std::string printed = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(tracing);
    EXPECT_EQ(result, 0);
    EXPECT_NE(printed.find("XCP: SHORT_UPLOAD / 08 00 07 00 f4 02 00 00 10 00 00 00  -> Success\n"), std::string::npos)
        << printed;
    EXPECT_EQ(joined().find("XCP: SHORT_UPLOAD"), std::string::npos) << "not in the message window as well";
}

TEST_F(XcpMasterTest, ConnectTracesTheSessionAndStatusBits)
{
    master.protection = 0x11;
    ASSERT_EQ(master.connect(), 0);
    const std::string text = joined();
    for (const char *line :
         {"XCP_CONNECT:\n", "  max_cto = 8\n", "XCP_ID: type=3, length=3, str='id3'\n", "XCP_GET_STATUS:\n",
          "     CALPAG\n", "     PGM\n", "XCP: GET_STATUS / 01 00 0a 00 fd  -> Success\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("XCP_GET_SEED"), std::string::npos) << "DAQ is not protected";
    EXPECT_EQ(text.find("XCP_GET_COMM_MODE_INFO"), std::string::npos) << "the slave gave no comm mode info";
    EXPECT_EQ(master.identification(0), nullptr) << "a plain XCP master names no identification text";
    master.set_trace_frames(false);
    master.set_trace_daq(false);
    trace.infos.clear();
    EXPECT_EQ(master.disconnect(), 0);
    EXPECT_TRUE(trace.infos.empty());
}

// Each resource bit names its resource, in the block of CONNECT (offered) and
// in that of GET_STATUS (protected), and each session status bit its state,
// and no other.
TEST_F(XcpMasterTest, EachStatusBitNamesItsResourceOrStateAlone)
{
    for (const auto &[bit, name] : {std::pair{uint8_t(0x01), "CALPAG"}, {uint8_t(0x04), "DAQ"},
                                    {uint8_t(0x08), "STIM"}, {uint8_t(0x10), "PGM"}}) {
        ScriptedMaster slave;
        RecordingSink sink;
        slave.set_log_sink(&sink);
        slave.set_trace_frames(false);
        slave.protection = bit;
        slave.answer = [bit = bit](const Bytes &c) -> Bytes {
            if (c[0] == XcpMaster::cmd_connect)
                return {0xFF, bit, 0x00, 8, 8, 0, 1, 1};
            return c[0] == XcpMaster::cmd_get_seed ? Bytes{0xFF, 0} : Bytes{};
        };
        ASSERT_EQ(slave.connect(), 0) << name;
        std::string text;
        for (const std::string &line : sink.infos)
            text += line;
        const std::string named = std::string("     ") + name + "\n";
        char offered[80];
        char is_protected[80];
        std::snprintf(offered, sizeof offered, "  resource = 0x%02x\n%s  comm_mode_basic", bit, named.c_str());
        std::snprintf(is_protected, sizeof is_protected, "  resource_protection = 0x%02x\n%s  session_configuration_id",
                      bit, named.c_str());
        EXPECT_NE(text.find(offered), std::string::npos) << name << "\n" << text;
        EXPECT_NE(text.find(is_protected), std::string::npos) << name << "\n" << text;
    }
    for (const auto &[bit, name] : {std::pair{uint8_t(0x01), "STORE_CAL_REQ"}, {uint8_t(0x04), "STORE_DAQ_REQ"},
                                    {uint8_t(0x08), "CLEAR_DAQ_REQ"}, {uint8_t(0x40), "DAQ_RUNNING"},
                                    {uint8_t(0x80), "RESUME"}}) {
        ScriptedMaster slave;
        RecordingSink sink;
        slave.set_log_sink(&sink);
        slave.set_trace_frames(false);
        slave.answer = [bit = bit](const Bytes &c) {
            return c[0] == XcpMaster::cmd_get_status ? Bytes{0xFF, bit, 0, 0, 0, 0} : Bytes{};
        };
        ASSERT_EQ(slave.connect(), 0) << name;
        std::string text;
        for (const std::string &line : sink.infos)
            text += line;
        char block[80];
        std::snprintf(block, sizeof block, "  session_status = 0x%02x\n     %s\n  resource_protection", bit, name);
        EXPECT_NE(text.find(block), std::string::npos) << name << "\n" << text;
    }
}

// Every field of the session and DAQ info responses in its own trace line,
// read from where the slave puts it.
TEST_F(XcpMasterTest, TraceBlocksShowEachDecodedField)
{
    master.answer = [](const Bytes &c) -> Bytes {
        switch (c[0]) {
        case XcpMaster::cmd_connect: // CALPAG, DAQ, PGM; optional info, granularity 4
            return {0xFF, 0x15, 0x84, 8, 16, 0, 1, 2};
        case XcpMaster::cmd_get_comm_mode_info:
            return {0xFF, 0, 0x03, 0, 4, 5, 6, 7};
        case XcpMaster::cmd_get_status:
            return {0xFF, 0xC5, 0, 0, 0x34, 0x12};
        case XcpMaster::cmd_get_daq_processor_info: // 259 lists, 2 channels, min 1
            return {0xFF, 0x11, 3, 1, 2, 0, 1, 0x41};
        case XcpMaster::cmd_get_daq_resolution_info: // timestamps of one byte, unit 3, 10 ticks
            return {0xFF, 1, 6, 2, 5, 0x31, 10, 0};
        default:
            return {};
        }
    };
    master.set_trace_frames(false);
    ASSERT_EQ(master.connect(), 0);
    EXPECT_EQ(master.resource(), 0x15);
    EXPECT_EQ(master.address_granularity(), 4u);
    EXPECT_EQ(master.session_status(), 0xC5);
    auto *list = new DaqList(&master, 2);
    list->insert_entry(new ByteEntry(2, 0x100, 2));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    EXPECT_TRUE(master.timestamps_enabled());
    EXPECT_EQ(master.identification_type(), 1);

    std::string ids;
    for (int type = 0; type < 4; ++type)
        ids += "XCP_ID: type=" + std::to_string(type) + ", length=3, str='id" + std::to_string(type) + "'\n";
    EXPECT_EQ(joined(),
              "XCP_CONNECT:\n"
              "  resource = 0x15\n     CALPAG\n     DAQ\n     PGM\n"
              "  comm_mode_basic = 0x84\n"
              "  byte_order = Intel\n"
              "  address_granularity = 4\n"
              "  max_cto = 8\n"
              "  max_dto = 16\n"
              "  protocol_layer_version = 1\n"
              "  transport_layer_version = 2\n" +
                  ids +
                  "XCP_GET_COMM_MODE_INFO:\n"
                  "  master_block_mode = 1\n"
                  "  interleaved_mode = 1\n"
                  "  max_bs = 4\n"
                  "  min_st = 5\n"
                  "  queue_size = 6\n"
                  "  driver_version = 7\n"
                  "XCP_GET_STATUS:\n"
                  "  session_status = 0xc5\n"
                  "     STORE_CAL_REQ\n     STORE_DAQ_REQ\n     DAQ_RUNNING\n     RESUME\n"
                  "  resource_protection = 0x00\n"
                  "  session_configuration_id = 4660\n"
                  "XCP_GET_DAQ_PROCESSOR_INFO:\n"
                  "  properties = 0x11\n"
                  "      XCP_DAQ_PROP_DAQ_CONFIG_DYNAMIC\n"
                  "      XCP_DAQ_PROP_TIMESTAMP_SUPPORTED\n"
                  "  max_daq = 259\n"
                  "  max_event_channel = 2\n"
                  "  min_daq = 1\n"
                  "  daq_key_byte = 0x41\n"
                  "      REL_ODT_ABS_DAQ_BYTE\n"
                  "      OPT_OM_ODT_TYPE_16\n"
                  "XCP_CMD_GET_DAQ_RESOLUTION_INFO:\n"
                  "  granularity_daq = 1, max_odt_entry_size_daq = 6\n"
                  "  granularity_stim = 2, max_odt_entry_size_stim = 5\n"
                  "  timestamp_size = 1, fixed = 0, unit = 3, ticks = 10\n"
                  "Setup DAQ: enable_timestamps=1, timestamps_enabled=1, ts_size=1\n"
                  "XCP_CMD_SET_DAQ_PTR: daq=0, odt=0, odtentry=0\n"
                  "XCP_CMD_WRITE_DAQ: address=0.00000100, size=2, offset=255\n"
                  "XCP_CMD_GET_DAQ_LIST_MODE: mode=10\n");
}

// GET_DAQ_PROCESSOR_INFO's trace names each property bit, identification
// type and optimisation type by its own name.
TEST_F(XcpMasterTest, DaqProcessorInfoNamesEachPropertyAndKeyAlone)
{
    const char *const properties[] = {"DAQ_CONFIG_DYNAMIC", "PRESCALER_SUPPORTED", "RESUME_SUPPORTED",
                                      "BIT_STIM_SUPPORTED", "TIMESTAMP_SUPPORTED", "PID_OFF_SUPPORTED",
                                      "OVERRUN_MSB",        "OVERRUN_EVENT"};
    const char *const identifications[] = {"ABS_ODT", "REL_ODT_ABS_DAQ_BYTE", "REL_ODT_ABS_DAQ_WORD",
                                           "REL_ODT_ABS_DAQ_WORD_ALIGNED"};
    const char *const optimisations[] = {"OPT_OM_DEFAULT",     "OPT_OM_ODT_TYPE_16",    "OPT_OM_ODT_TYPE_32",
                                         "OPT_OM_ODT_TYPE_64", "OPT_OM_ODT_TYPE_ALIGN", "OPT_OM_MAX_ENTRY_SIZE"};
    const auto block = [](uint8_t property_bits, uint8_t key) {
        ScriptedMaster slave;
        RecordingSink sink;
        slave.set_log_sink(&sink);
        slave.set_trace_frames(false);
        slave.answer = [&](const Bytes &c) {
            return c[0] == XcpMaster::cmd_get_daq_processor_info ? Bytes{0xFF, property_bits, 0, 0, 2, 0, 0, key}
                                                                 : Bytes{};
        };
        EXPECT_EQ(slave.connect(), 0);
        EXPECT_EQ(slave.setup_daq(), 0);
        std::string text;
        for (const std::string &line : sink.infos)
            text += line;
        const size_t start = text.find("XCP_GET_DAQ_PROCESSOR_INFO:\n");
        const size_t end = text.find("XCP_CMD_GET_DAQ_RESOLUTION_INFO:\n");
        return start == std::string::npos || end == std::string::npos ? text : text.substr(start, end - start);
    };
    for (int bit = 0; bit < 8; ++bit) {
        char lines[120];
        std::snprintf(lines, sizeof lines, "  properties = 0x%02x\n      XCP_DAQ_PROP_%s\n  max_daq", 1 << bit,
                      properties[bit]);
        const std::string text = block(uint8_t(1 << bit), 0x00);
        EXPECT_NE(text.find(lines), std::string::npos) << properties[bit] << "\n" << text;
    }
    for (int type = 0; type < 4; ++type) {
        const std::string text = block(0x00, uint8_t(type << 6));
        EXPECT_NE(text.find(std::string("\n      ") + identifications[type] + "\n      OPT_OM_DEFAULT\n"),
                  std::string::npos)
            << identifications[type] << "\n" << text;
    }
    for (int type = 0; type < 6; ++type) {
        const std::string text = block(0x00, uint8_t(type));
        EXPECT_NE(text.find(std::string("\n      ABS_ODT\n      ") + optimisations[type] + "\n"), std::string::npos)
            << optimisations[type] << "\n" << text;
    }
    // Optimisation types past the named ones print no name.
    const std::string text = block(0x00, 0x06);
    EXPECT_EQ(text.substr(text.size() - std::string("      ABS_ODT\n").size()), "      ABS_ODT\n") << text;
}

// With the DAQ trace and the frame lines off, no step of a session writes a
// line: not the decoded blocks, not the DAQ plan's commands.
TEST_F(XcpMasterTest, WithTracesOffNoStepWritesALine)
{
    master.protection = 0x04;
    master.answer = [&](const Bytes &c) -> Bytes {
        switch (c[0]) {
        case XcpMaster::cmd_connect: // optional comm mode info
            return {0xFF, 0x05, 0x80, 8, 8, 0, 1, 1};
        case XcpMaster::cmd_get_comm_mode_info:
            return {0xFF, 0, 0x03, 0, 4, 5, 6, 7};
        case XcpMaster::cmd_get_seed:
            return {0xFF, 2, 1, 2};
        case XcpMaster::cmd_get_status:
            return {0xFF, 0, master.sent(XcpMaster::cmd_unlock).empty() ? uint8_t(0x04) : uint8_t(0), 0, 0, 0};
        default:
            return {};
        }
    };
    AddOneKey key;
    master.set_seed_key_handler(&key);
    master.set_trace_daq(false);
    master.set_trace_frames(false);
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 2);
    list->insert_entry(new ByteEntry(2, 0x100, 2));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    ASSERT_FALSE(master.sent(XcpMaster::cmd_get_comm_mode_info).empty());
    ASSERT_FALSE(master.sent(XcpMaster::cmd_unlock).empty());
    EXPECT_EQ(joined(), "");
}

// ---------------------------------------------------------------- session, memory

// CONNECT in normal mode; a refusal or a response too short for its fields
// ends the session's start there.
// The bits of CONNECT's COMM_MODE_BASIC: the byte order (bit 0), the address
// granularity (bits 1 and 2) and the optional communication mode (bit 7),
// which alone makes the master ask for GET_COMM_MODE_INFO.
TEST_F(XcpMasterTest, ConnectReadsEachBitOfTheCommModeByte)
{
    const struct
    {
        uint8_t comm_mode;
        int byte_order;
        uint32_t granularity;
        bool asks_comm_mode_info;
    } cases[] = {
        {0x00, XcpMaster::intel, 1, false}, {0x01, XcpMaster::motorola, 1, false},
        {0x02, XcpMaster::intel, 2, false}, {0x04, XcpMaster::intel, 4, false},
        {0x06, XcpMaster::intel, 8, false}, {0x80, XcpMaster::intel, 1, true},
    };
    for (const auto &c : cases) {
        ScriptedMaster slave;
        slave.answer = [&c](const Bytes &command) {
            return command[0] == XcpMaster::cmd_connect ? Bytes{0xFF, 0x05, c.comm_mode, 8, 8, 8, 1, 1} : Bytes{};
        };
        ASSERT_EQ(slave.connect(), 0) << int(c.comm_mode);
        EXPECT_EQ(slave.byte_order(), c.byte_order) << int(c.comm_mode);
        EXPECT_EQ(slave.address_granularity(), c.granularity) << int(c.comm_mode);
        EXPECT_EQ(slave.sent(XcpMaster::cmd_get_comm_mode_info).empty(), !c.asks_comm_mode_info) << int(c.comm_mode);
    }
}

TEST_F(XcpMasterTest, ConnectStopsAtARefusalOrAShortResponse)
{
    const struct
    {
        const char *what;
        Bytes response;
        int result;
    } cases[] = {
        {"refused", {0xFE, 0x10}, CalProtocolHandler::busy},
        {"seven bytes", {0xFF, 0x05, 0x80, 8, 8, 0, 1}, CalProtocolHandler::protocol_error},
    };
    for (const auto &c : cases) {
        ScriptedMaster slave;
        slave.answer = [&c](const Bytes &command) {
            return command[0] == XcpMaster::cmd_connect ? c.response : Bytes{};
        };
        EXPECT_EQ(slave.connect(), c.result) << c.what;
        EXPECT_FALSE(slave.is_connected()) << c.what;
        EXPECT_EQ(slave.commands, (std::vector<Bytes>{{0xFF, 0x00}})) << c.what;
    }
}

// GET_COMM_MODE_INFO's optional modes: bit 0 the master block mode, bit 1
// the interleaved mode.
TEST_F(XcpMasterTest, CommModeInfoReadsEachModeBitAlone)
{
    for (const auto &[bits, block] : {std::pair{uint8_t(0x01), "  master_block_mode = 1\n  interleaved_mode = 0\n"},
                                      {uint8_t(0x02), "  master_block_mode = 0\n  interleaved_mode = 1\n"}}) {
        ScriptedMaster slave;
        RecordingSink sink;
        slave.set_log_sink(&sink);
        slave.set_trace_frames(false);
        slave.answer = [bits = bits](const Bytes &c) {
            return c[0] == XcpMaster::cmd_get_comm_mode_info ? Bytes{0xFF, 0, bits, 0, 4, 5, 6, 7} : Bytes{};
        };
        ASSERT_EQ(slave.connect(), 0);
        std::string text;
        for (const std::string &line : sink.infos)
            text += line;
        EXPECT_NE(text.find(block), std::string::npos) << int(bits) << "\n" << text;
    }
}

// A positive response a byte shorter than the fields its command reads is a
// protocol error, and the operation stops there; GET_COMM_MODE_INFO's is
// only left unread, since its fields are for the trace alone.
TEST_F(XcpMasterTest, ResponsesShorterThanTheirFieldsAreRefused)
{
    enum Step { session, trace_only, daq_setup };
    const struct
    {
        uint8_t command;
        Step step;
        Bytes response; // of the shortest length taken
    } cases[] = {
        {XcpMaster::cmd_get_id, session, {0xFF, 1, 0, 0, 3, 0, 0, 0}},
        {XcpMaster::cmd_get_comm_mode_info, trace_only, {0xFF, 0, 0x03, 0, 4, 5, 6, 7}},
        {XcpMaster::cmd_get_status, session, {0xFF, 0, 0, 0, 0, 0}},
        {XcpMaster::cmd_get_seed, session, {0xFF, 0}},
        {XcpMaster::cmd_get_daq_processor_info, daq_setup, {0xFF, 0x11, 0, 0, 2, 0, 0, 0}},
        {XcpMaster::cmd_get_daq_resolution_info, daq_setup, {0xFF, 1, 8, 1, 8, 0, 1, 0}},
    };
    for (const auto &c : cases) {
        for (const bool whole : {true, false}) {
            const Bytes response(c.response.begin(), c.response.end() - (whole ? 0 : 1));
            const std::string what = std::string(XcpMaster::command_name(c.command)) + ", " +
                                     std::to_string(response.size()) + " bytes";
            ScriptedMaster slave;
            RecordingSink sink;
            slave.set_log_sink(&sink);
            slave.set_trace_frames(false);
            // DAQ is protected, and the slave's seed has no bytes.
            slave.protection = 0x04;
            slave.answer = [&](const Bytes &command) {
                if (command[0] == c.command)
                    return response;
                return command[0] == XcpMaster::cmd_get_seed ? Bytes{0xFF, 0} : Bytes{};
            };
            const int refused = whole ? 0 : CalProtocolHandler::protocol_error;
            const int connected = slave.connect();
            if (c.step == session) {
                EXPECT_EQ(connected, refused) << what;
            } else {
                ASSERT_EQ(connected, 0) << what;
            }
            if (c.step == daq_setup) {
                auto *list = new DaqList(&slave, 0);
                list->insert_entry(new ByteEntry(0, 0x10, 2));
                slave.insert_daq_list(list);
                EXPECT_EQ(slave.setup_daq(), refused) << what;
            }
            if (!whole && c.step != trace_only) {
                EXPECT_EQ(slave.commands.back()[0], c.command) << what << ": the last command sent";
            }
            std::string text;
            for (const std::string &line : sink.infos)
                text += line;
            if (c.step == trace_only) {
                EXPECT_EQ(text.find("XCP_GET_COMM_MODE_INFO:") != std::string::npos, whole) << what;
            }
        }
    }
}

TEST_F(XcpMasterTest, PacketsBelowEightBytesAreRefused)
{
    for (const auto &[cto, dto] : {std::pair{0, 8}, {1, 8}, {7, 8}, {8, 0}, {8, 7}}) {
        ScriptedMaster small;
        RecordingSink sink;
        small.set_log_sink(&sink);
        small.set_trace_frames(false);
        small.cto = uint8_t(cto);
        small.dto = uint16_t(dto);
        EXPECT_EQ(small.connect(), CalProtocolHandler::protocol_error) << cto << " " << dto;
        EXPECT_FALSE(small.is_connected());
        // The slave, connected by its answer, is told to end the session at
        // once, and the error says why.
        ASSERT_EQ(small.commands.size(), 2u) << cto << " " << dto;
        EXPECT_EQ(small.commands[1], Bytes{XcpMaster::cmd_disconnect});
        ASSERT_EQ(sink.warnings.size(), 1u);
        EXPECT_EQ(sink.warnings[0], "XCP: the slave's max CTO " + std::to_string(cto) + " and max DTO " +
                                        std::to_string(dto) +
                                        " are below the 8 bytes a command and a packet need: disconnected\n");
        uint8_t byte = 0;
        EXPECT_EQ(small.upload(0, 0, 1, &byte), CalProtocolHandler::not_connected);
        EXPECT_EQ(small.download(0, 0, 1, &byte), CalProtocolHandler::not_connected);
        EXPECT_EQ(small.setup_daq(), CalProtocolHandler::not_connected);

        // A CONNECT on an open session answered with such sizes closes it as
        // well: a download of 300 bytes must not be built as one command.
        ScriptedMaster again;
        ASSERT_EQ(again.connect(), 0);
        again.cto = uint8_t(cto);
        again.dto = uint16_t(dto);
        EXPECT_EQ(again.connect(), CalProtocolHandler::protocol_error) << cto << " " << dto;
        EXPECT_FALSE(again.is_connected());
        const Bytes data(300, 0x5A);
        EXPECT_EQ(again.download(0, 0, uint32_t(data.size()), data.data()), CalProtocolHandler::not_connected);
        EXPECT_TRUE(again.sent(XcpMaster::cmd_short_download).empty()) << cto << " " << dto;
    }
}

TEST_F(XcpMasterTest, ShortUploadsTakePiecesOfMaxCtoMinusOneAndStopAtAShortOrRefusedOne)
{
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    Bytes buffer(16);
    ASSERT_EQ(master.upload(0x1000, 2, 16, buffer.data()), 0);
    const std::vector<Bytes> uploads = master.sent(XcpMaster::cmd_short_upload);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0], (Bytes{0xF4, 15, 0, 2, 0x00, 0x10, 0, 0}));
    EXPECT_EQ(uploads[1], (Bytes{0xF4, 1, 0, 2, 0x0F, 0x10, 0, 0}));
    EXPECT_EQ(buffer[15], 0x0F);

    // A response shorter than the bytes asked for, or a refusal, ends the
    // upload; the pieces before it are kept and the rest of the buffer is
    // left as it was.
    const struct
    {
        const char *what;
        Bytes second_response;
        int result;
    } refusals[] = {
        // The second piece holds 5 bytes.
        {"four bytes short", {0xFF, 1}, CalProtocolHandler::protocol_error},
        {"a byte short", {0xFF, 1, 2, 3, 4}, CalProtocolHandler::protocol_error},
        {"refused", {0xFE, XcpMaster::err_out_of_range}, CalProtocolHandler::out_of_range},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        int uploads_seen = 0;
        master.answer = [&](const Bytes &c) {
            return c[0] == XcpMaster::cmd_short_upload && ++uploads_seen == 2 ? r.second_response : Bytes{};
        };
        Bytes kept(20, 0xAA);
        EXPECT_EQ(master.upload(0x1000, 0, 20, kept.data()), r.result);
        Bytes expected(20, 0xAA);
        for (uint8_t i = 0; i < 15; ++i)
            expected[i] = i;
        EXPECT_EQ(kept, expected);
    }
}

TEST_F(XcpMasterTest, ResponseLongerThanAskedOrThanMaxCtoIsAnError)
{
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    struct Case
    {
        const char *what;
        uint8_t command;
        Bytes response;
        int result;
        const char *warning; // which response, how long, and what it may have
        uint32_t uploaded = 4;
    };
    // An upload of four bytes asks for a response of five, one of three for four.
    const Case cases[] = {
        {"filled to a multiple of four", XcpMaster::cmd_short_upload, {0xFF, 1, 2, 3, 4, 0, 0, 0}, 0, nullptr},
        {"beyond the fill",
         XcpMaster::cmd_short_upload,
         {0xFF, 1, 2, 3, 4, 0, 0, 0, 0},
         CalProtocolHandler::protocol_error,
         "XCP: response to SHORT_UPLOAD is 9 bytes long, more than the 5 bytes it may have\n"},
        {"a multiple of four has no fill",
         XcpMaster::cmd_short_upload,
         {0xFF, 1, 2, 3, 0},
         CalProtocolHandler::protocol_error,
         "XCP: response to SHORT_UPLOAD is 5 bytes long, more than the 4 bytes it may have\n",
         3},
        {"more than max CTO",
         XcpMaster::cmd_get_status,
         {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         CalProtocolHandler::protocol_error,
         "XCP: response to GET_STATUS is 17 bytes long, more than the 16 bytes it may have\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        trace.warnings.clear();
        master.answer = [&c](const Bytes &command) { return command[0] == c.command ? c.response : Bytes{}; };
        uint8_t value[4] = {};
        const int result =
            c.command == XcpMaster::cmd_short_upload ? master.upload(0x1000, 0, c.uploaded, value) : master.connect();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(trace.warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST_F(XcpMasterTest, DownloadUpToMaxCtoMinusEightIsOneShortDownload)
{
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    ASSERT_EQ(master.download(0x2000, 1, 8, data.data()), 0);
    ASSERT_EQ(master.sent(XcpMaster::cmd_short_download).size(), 1u);
    EXPECT_EQ(master.sent(XcpMaster::cmd_short_download)[0],
              (Bytes{0xED, 8, 0, 1, 0x00, 0x20, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(master.sent(XcpMaster::cmd_set_mta).empty());
    // Its frame line shows the first 12 bytes of the packet: the header and the address, not the data.
    EXPECT_TRUE(traced(" ed 08 00 01 00 20 00 00  -> Success\n")) << joined();

    ASSERT_EQ(master.download(0x2000, 1, 9, data.data()), 0);
    EXPECT_EQ(master.sent(XcpMaster::cmd_short_download).size(), 1u);
    EXPECT_EQ(master.sent(XcpMaster::cmd_set_mta), (std::vector<Bytes>{{0xF6, 0, 0, 1, 0x00, 0x20, 0, 0}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_download), (std::vector<Bytes>{{0xF0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}}));

    // Pieces of max CTO - 2 bytes.
    ASSERT_EQ(master.download(0x2000, 1, 23, data.data()), 0);
    const std::vector<Bytes> pieces = master.sent(XcpMaster::cmd_download);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1][1], 14);
    EXPECT_EQ(pieces[2], (Bytes{0xF0, 9, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
}

// On CAN a packet has no header and a frame may be padded to its length.
TEST_F(XcpMasterTest, CanFramesCarryThePacketAloneAndMayBePadded)
{
    master.set_transport(1, 0, 0);
    ASSERT_EQ(master.connect(), 0) << joined();
    master.answer = [](const Bytes &c) {
        return c[0] == XcpMaster::cmd_short_upload ? Bytes{0xFF, 0x10, 0, 0, 0, 0, 0, 0} : Bytes{};
    };
    uint8_t byte = 0;
    EXPECT_EQ(master.upload(0x10, 0, 1, &byte), 0);
    EXPECT_EQ(byte, 0x10);
    EXPECT_TRUE(traced("XCP: SHORT_UPLOAD / f4 01 00 00 10 00 00 00  -> Success\n")) << joined();
    // A frame without a byte holds no packet: the byte behind it is never read as a PID.
    const uint8_t behind[1] = {0xFF};
    EXPECT_EQ(master.receive(0, behind, 0), CalProtocolHandler::protocol_error);
}

// The LEN and CTR fields of the header have sizes of their own: LEN first,
// each low byte first, the command code right behind them.
TEST_F(XcpMasterTest, HeaderFieldsTakeTheirOwnSizes)
{
    const struct
    {
        int ctr_size;
        int len_size;
        const char *upload_line;
    } cases[] = {
        {1, 2, "XCP: SHORT_UPLOAD / 08 00 0b f4 01 00 00 10 00 00 00  -> Success\n"},
        {0, 1, "XCP: SHORT_UPLOAD / 08 f4 01 00 00 10 00 00 00  -> Success\n"},
    };
    for (const auto &c : cases) {
        master.reset();
        master.set_transport(5, c.ctr_size, c.len_size);
        trace.infos.clear();
        EXPECT_EQ(master.header_size(), c.ctr_size + c.len_size);
        ASSERT_EQ(master.connect(), 0) << c.len_size << joined();
        uint8_t byte = 0;
        EXPECT_EQ(master.upload(0x10, 0, 1, &byte), 0) << c.len_size;
        EXPECT_EQ(byte, 0x10) << c.len_size;
        EXPECT_TRUE(traced(c.upload_line)) << joined();
    }
}

// A Motorola slave: every word and double word of a command and of a
// response high byte first, the transport header low byte first all the same.
TEST_F(XcpMasterTest, MotorolaSlaveGetsAndGivesEveryWordHighByteFirst)
{
    master.cto = 16;
    master.answer = [](const Bytes &c) -> Bytes {
        switch (c[0]) {
        case XcpMaster::cmd_connect: // max DTO 0x0010
            return {0xFF, 0x05, 0x81, 16, 0x00, 0x10, 1, 1};
        case XcpMaster::cmd_get_id: // a text of 0x00000003 bytes in the response
            return {0xFF, 1, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 'd'};
        case XcpMaster::cmd_get_status: // session configuration 0x1234
            return {0xFF, 0, 0, 0, 0x12, 0x34};
        case XcpMaster::cmd_get_daq_processor_info: // 0x0103 lists, 0x0002 channels
            return {0xFF, 0x11, 0x01, 0x03, 0x00, 0x02, 0, 0};
        case XcpMaster::cmd_get_daq_resolution_info: // no timestamps, 0x000A ticks
            return {0xFF, 1, 8, 1, 8, 0x00, 0x00, 0x0A};
        default:
            return {};
        }
    };
    ASSERT_EQ(master.connect(), 0);
    EXPECT_EQ(master.byte_order(), XcpMaster::motorola);
    EXPECT_EQ(master.max_dto(), 16u);
    EXPECT_EQ(master.id_text(1), "abc");
    EXPECT_TRUE(traced("  session_configuration_id = 4660\n")) << joined();

    uint8_t byte;
    ASSERT_EQ(master.upload(0x01020304, 0, 1, &byte), 0);
    EXPECT_EQ(master.sent(XcpMaster::cmd_short_upload)[0], (Bytes{0xF4, 1, 0, 0, 1, 2, 3, 4}));
    const Bytes data(9, 7);
    ASSERT_EQ(master.download(0x05060708, 2, 9, data.data()), 0);
    EXPECT_EQ(master.sent(XcpMaster::cmd_set_mta), (std::vector<Bytes>{{0xF6, 0, 0, 2, 5, 6, 7, 8}}));

    // Two lists: the second's DAQ number 1 and event channel 0x0102 as words.
    auto *first = new DaqList(&master, 0x0001);
    first->insert_entry(new ByteEntry(0x0001, 0x10203040, 2));
    auto *second = new DaqList(&master, 0x0102);
    second->insert_entry(new ByteEntry(0x0102, 0x50607080, 4, 3));
    master.insert_daq_list(first);
    master.insert_daq_list(second);
    ASSERT_EQ(master.setup_daq(), 0) << joined();
    EXPECT_TRUE(traced("  max_daq = 259\n")) << joined();
    EXPECT_TRUE(traced("  max_event_channel = 2\n")) << joined();
    EXPECT_TRUE(traced("ticks = 10\n")) << joined();
    EXPECT_EQ(master.sent(XcpMaster::cmd_alloc_daq), (std::vector<Bytes>{{0xD5, 0, 0, 2}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_alloc_odt), (std::vector<Bytes>{{0xD4, 0, 0, 0, 1}, {0xD4, 0, 0, 1, 1}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_alloc_odt_entry),
              (std::vector<Bytes>{{0xD3, 0, 0, 0, 0, 1}, {0xD3, 0, 0, 1, 0, 1}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_set_daq_ptr),
              (std::vector<Bytes>{{0xE2, 0, 0, 0, 0, 0}, {0xE2, 0, 0, 1, 0, 0}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_write_daq),
              (std::vector<Bytes>{{0xE1, 0xFF, 2, 0, 0x10, 0x20, 0x30, 0x40}, {0xE1, 0xFF, 4, 3, 0x50, 0x60, 0x70, 0x80}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_set_daq_list_mode),
              (std::vector<Bytes>{{0xE0, 0, 0, 0, 0, 1, 1, 0}, {0xE0, 0, 0, 1, 1, 2, 1, 0}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_start_stop_daq_list), (std::vector<Bytes>{{0xDE, 2, 0, 0}, {0xDE, 2, 0, 1}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_get_daq_list_mode), (std::vector<Bytes>{{0xDF, 0, 0, 0}, {0xDF, 0, 0, 1}}));
    // The transport header stays low byte first: LEN 1, CTR 6 (behind the optional comm mode info).
    EXPECT_TRUE(traced("XCP: GET_STATUS / 01 00 06 00 fd  -> Success\n")) << joined();
}

TEST_F(XcpMasterTest, IdentificationIsCutToWhatThePacketAndTheLimitHold)
{
    master.cto = 255;
    master.answer = [](const Bytes &c) -> Bytes {
        if (c[0] != XcpMaster::cmd_get_id)
            return {};
        if (c[1] == 0) // mode 1, a length far beyond the packet
            return {0xFF, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'};
        if (c[1] == 1) // mode 0: 200000 bytes through UPLOAD
            return {0xFF, 0, 0, 0, 0x40, 0x0D, 0x03, 0x00};
        return {};
    };
    ASSERT_EQ(master.connect(), 0);
    EXPECT_EQ(master.id_text(0), "abc");
    EXPECT_EQ(master.id_text(1).size(), XcpMaster::max_id_length);
    size_t uploaded = 0;
    for (const Bytes &upload : master.sent(XcpMaster::cmd_upload))
        uploaded += upload[1];
    EXPECT_EQ(uploaded, XcpMaster::max_id_length);
    EXPECT_EQ(master.id_text(2), "id2");
    const std::string traced = "XCP_ID: type=1, length=131072, str='" + master.id_text(1) + "'\n";
    EXPECT_NE(std::find(trace.infos.begin(), trace.infos.end(), traced), trace.infos.end())
        << "the trace line holds the whole text";
}

// An identification text of more than 64 KiB fetched through UPLOAD: the
// high word of its length counts in either byte order, each UPLOAD asks for
// max CTO - 1 bytes, and a piece answered a byte short or long is refused
// with nothing of the text kept.
TEST_F(XcpMasterTest, LongIdentificationIsUploadedPieceByPieceInEitherByteOrder)
{
    constexpr uint8_t cto = 255;
    const struct
    {
        const char *what;
        bool motorola;
        uint32_t length;
        int last_piece_change; // bytes added to the response to the last UPLOAD
        int result;
    } cases[] = {
        {"Intel, 64 KiB + 3", false, 0x10003, 0, 0},
        {"Motorola, 64 KiB + 3", true, 0x10003, 0, 0},
        // 257 bytes: a piece of 254 and one of 3, whose response may have 4 bytes.
        {"last piece a byte short", false, 257, -1, CalProtocolHandler::protocol_error},
        {"last piece a byte long", false, 257, +1, CalProtocolHandler::protocol_error},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMaster slave;
        // 23 letters round: a piece read twice, skipped or cut shows in the text.
        std::string text(c.length, '\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char('a' + i % 23);
        size_t served = 0;
        slave.answer = [&](const Bytes &command) -> Bytes {
            const uint32_t n = c.length;
            switch (command[0]) {
            case XcpMaster::cmd_connect:
                return {0xFF, 0x05, uint8_t(0x80 | c.motorola), cto, 0x01, 0x01, 1, 1};
            case XcpMaster::cmd_get_id:
                if (command[1] != 1)
                    return {0xFF, 1, 0, 0, 0, 0, 0, 0};
                if (c.motorola)
                    return {0xFF, 0, 0, 0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
                return {0xFF, 0, 0, 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
            case XcpMaster::cmd_upload: {
                const size_t count = std::min<size_t>(command[1], text.size() - served);
                Bytes response{0xFF};
                response.insert(response.end(), text.begin() + long(served), text.begin() + long(served + count));
                served += count;
                if (served == text.size())
                    response.resize(size_t(int(response.size()) + c.last_piece_change), '?');
                return response;
            }
            default:
                return {};
            }
        };
        EXPECT_EQ(slave.connect(), c.result);
        if (c.result != 0) {
            EXPECT_EQ(slave.id_text(1), "");
            continue;
        }
        EXPECT_EQ(slave.id_text(1), text);
        const std::vector<Bytes> uploads = slave.sent(XcpMaster::cmd_upload);
        ASSERT_EQ(uploads.size(), 259u) << "258 pieces of max CTO - 1 bytes and the last 7";
        EXPECT_EQ(uploads.front(), (Bytes{0xF5, cto - 1}));
        EXPECT_EQ(uploads.back(), (Bytes{0xF5, 7}));
    }
}

TEST_F(XcpMasterTest, SeedAndKeyTravelInPieces)
{
    master.protection = 0x04;
    int seed_requests = 0;
    master.answer = [&](const Bytes &c) -> Bytes {
        if (c[0] == XcpMaster::cmd_get_seed)
            // Ten seed bytes: six behind the length in the first answer, four in the second.
            return ++seed_requests == 1 ? Bytes{0xFF, 10, 1, 2, 3, 4, 5, 6} : Bytes{0xFF, 4, 7, 8, 9, 10};
        if (c[0] == XcpMaster::cmd_get_status && !master.sent(XcpMaster::cmd_unlock).empty())
            return {0xFF, 0, 0, 0, 0, 0};
        return {};
    };
    AddOneKey key;
    master.set_seed_key_handler(&key);
    ASSERT_EQ(master.connect(), 0) << joined();
    EXPECT_EQ(master.seed(), std::string("\1\2\3\4\5\6\7\10\11\12", 10));
    EXPECT_EQ(master.sent(XcpMaster::cmd_get_seed), (std::vector<Bytes>{{0xF8, 0, 4}, {0xF8, 1, 4}}));
    // Pieces of max CTO - 3 key bytes, each headed by the bytes still to send.
    EXPECT_EQ(master.sent(XcpMaster::cmd_unlock),
              (std::vector<Bytes>{{0xF7, 10, 2, 3, 4, 5, 6}, {0xF7, 5, 7, 8, 9, 10, 11}}));
    EXPECT_EQ(master.protection_status(), 0) << "the status is read again after UNLOCK";
    EXPECT_NE(joined().find("XCP_GET_SEED:\n  seed_length  = 10\n"), std::string::npos);
    EXPECT_NE(joined().find("XCP_UNLOCK:\n  key_length  = 10\n"), std::string::npos);
    // A new session reads a new seed, not the old one and more.
    seed_requests = 0;
    master.commands.clear();
    ASSERT_EQ(master.connect(), 0) << joined();
    EXPECT_EQ(master.seed(), std::string("\1\2\3\4\5\6\7\10\11\12", 10));
    EXPECT_EQ(master.sent(XcpMaster::cmd_unlock).size(), 2u);

    // A library claiming more than the buffer sends the buffer only.
    ScriptedMaster other;
    other.protection = 0x04;
    other.answer = [](const Bytes &c) { return c[0] == XcpMaster::cmd_get_seed ? Bytes{0xFF, 2, 9, 9} : Bytes{}; };
    key.claimed = 300;
    other.set_seed_key_handler(&key);
    EXPECT_EQ(other.connect(), 0);
    EXPECT_EQ(other.sent(XcpMaster::cmd_unlock), (std::vector<Bytes>{{0xF7, 2, 10, 10}}));
    // One claiming less sends that many; a seed of no bytes needs no key.
    key.claimed = 1;
    other.commands.clear();
    EXPECT_EQ(other.connect(), 0);
    EXPECT_EQ(other.sent(XcpMaster::cmd_unlock), (std::vector<Bytes>{{0xF7, 1, 10}}));
    other.answer = [](const Bytes &c) { return c[0] == XcpMaster::cmd_get_seed ? Bytes{0xFF, 0} : Bytes{}; };
    other.commands.clear();
    EXPECT_EQ(other.connect(), 0);
    EXPECT_TRUE(other.sent(XcpMaster::cmd_unlock).empty());

    // In three pieces: each answer gives the bytes still to come, the first
    // answer's length is the seed's, and the fill of a padded last answer
    // (a CAN frame's) is no part of it.
    seed_requests = 0;
    other.answer = [&](const Bytes &c) -> Bytes {
        if (c[0] != XcpMaster::cmd_get_seed)
            return {};
        switch (++seed_requests) {
        case 1:
            return {0xFF, 14, 1, 2, 3, 4, 5, 6};
        case 2:
            return {0xFF, 8, 7, 8, 9, 10, 11, 12};
        default:
            return {0xFF, 2, 13, 14, 0, 0, 0, 0};
        }
    };
    other.commands.clear();
    EXPECT_EQ(other.connect(), 0);
    EXPECT_EQ(other.seed(), std::string("\1\2\3\4\5\6\7\10\11\12\13\14\15\16", 14));
    EXPECT_EQ(other.sent(XcpMaster::cmd_get_seed).size(), 3u);
}

// A second session's start stops at the first step the slave refuses:
// GET_ID and its UPLOAD, GET_STATUS, either piece of the seed, either
// piece of the key, the status after UNLOCK. Only the optional
// GET_COMM_MODE_INFO may fail (here at every start).
TEST_F(XcpMasterTest, ConnectStopsAtTheFirstRefusedStep)
{
    master.protection = 0x04;
    const auto slave = [&](const Bytes &c) -> Bytes {
        if (c[0] == XcpMaster::cmd_get_seed)
            return c[1] == 0 ? Bytes{0xFF, 10, 1, 2, 3, 4, 5, 6} : Bytes{0xFF, 4, 7, 8, 9, 10};
        return {};
    };
    AddOneKey key;
    master.set_seed_key_handler(&key);
    // CONNECT, four GET_ID each with an UPLOAD, GET_COMM_MODE_INFO, GET_STATUS,
    // two GET_SEED, two UNLOCK, GET_STATUS.
    const Bytes steps{0xFF, 0xFA, 0xF5, 0xFA, 0xF5, 0xFA, 0xF5, 0xFA, 0xF5, 0xFB, 0xFD, 0xF8, 0xF8, 0xF7, 0xF7, 0xFD};
    master.answer = slave;
    ASSERT_EQ(master.connect(), 0) << joined();
    ASSERT_EQ(codes_of(master.commands), steps);
    for (size_t refused = 1; refused < steps.size(); ++refused) {
        if (steps[refused] == XcpMaster::cmd_get_comm_mode_info)
            continue;
        master.commands.clear();
        master.answer = [&, refused](const Bytes &c) {
            return master.commands.size() - 1 == refused ? Bytes{0xFE, 0x25} : slave(c);
        };
        EXPECT_EQ(master.connect(), CalProtocolHandler::access_denied) << refused;
        EXPECT_EQ(codes_of(master.commands), Bytes(steps.begin(), steps.begin() + long(refused) + 1)) << refused;
    }
}

TEST_F(XcpMasterTest, SeedResponseWithoutBytesStopsConnect)
{
    master.protection = 0x04;
    master.answer = [](const Bytes &c) { return c[0] == XcpMaster::cmd_get_seed ? Bytes{0xFF, 10} : Bytes{}; };
    EXPECT_EQ(master.connect(), CalProtocolHandler::protocol_error);
    EXPECT_EQ(master.sent(XcpMaster::cmd_get_seed).size(), 1u);
    EXPECT_TRUE(master.sent(XcpMaster::cmd_unlock).empty());
}

// ---------------------------------------------------------------- DAQ

TEST_F(XcpMasterTest, DaqPlanPacksEntriesIntoOdts)
{
    master.dto = 12;
    master.max_entry = 6;
    master.timestamp_mode = 0x02; // two-byte timestamps, not fixed
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 3);
    // Covered by one ODT entry: 0x100..0x103 and 0x102..0x105 (span 6).
    auto *a = new ByteEntry(3, 0x100, 4, 1);
    auto *b = new ByteEntry(3, 0x102, 4, 1);
    // Right behind, but the span would pass the maximum entry size.
    auto *c = new ByteEntry(3, 0x106, 2, 1);
    // Same address, other extension: never merged; no room in ODT 0 any more.
    auto *d = new ByteEntry(3, 0x106, 4, 2);
    // Fits the room left in ODT 0.
    auto *e = new ByteEntry(3, 0x200, 1, 0);
    for (ByteEntry *entry : {e, d, c, b, a})
        list->insert_entry(entry);
    master.insert_daq_list(list);
    master.insert_daq_list(new DaqList(&master, 1)); // no entries: not planned

    ASSERT_EQ(master.setup_daq(), 0) << joined();
    // ODT 0 holds 12 - 1 (PID) - 2 (timestamp) = 9 bytes: a+b (6), c (2), e (1).
    EXPECT_EQ(list->daq_number(), 0);
    EXPECT_EQ(list->odt_count(), 2u);
    const std::pair<uint32_t, uint32_t> expected[] = {{0, 0}, {0, 2}, {0, 6}, {1, 0}, {0, 8}};
    const ByteEntry *entries[] = {a, b, c, d, e};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::make_pair(entries[i]->odt_number(), entries[i]->offset()), expected[i]) << i;
    EXPECT_EQ(master.sent(XcpMaster::cmd_alloc_daq), (std::vector<Bytes>{{0xD5, 0, 1, 0}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_alloc_odt_entry),
              (std::vector<Bytes>{{0xD3, 0, 0, 0, 0, 3}, {0xD3, 0, 0, 0, 1, 1}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_write_daq),
              (std::vector<Bytes>{{0xE1, 0xFF, 6, 1, 0x00, 0x01, 0, 0},
                                  {0xE1, 0xFF, 2, 1, 0x06, 0x01, 0, 0},
                                  {0xE1, 0xFF, 1, 0, 0x00, 0x02, 0, 0},
                                  {0xE1, 0xFF, 4, 2, 0x06, 0x01, 0, 0}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_set_daq_list_mode), (std::vector<Bytes>{{0xE0, 0x10, 0, 0, 3, 0, 1, 0}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_start_stop_synch).back(), (Bytes{0xDD, 1}));
    EXPECT_NE(joined().find("XCP_CMD_WRITE_DAQ: address=2.00000106, size=4, offset=255\n"), std::string::npos);

    // The first ODT's samples sit behind the timestamp.
    master.deliver({0, 0xAA, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(b->samples.size(), 1u);
    EXPECT_EQ(b->samples[0], (Bytes{3, 4, 5, 6}));
    EXPECT_EQ(e->samples[0], (Bytes{9}));
    // Only the first ODT carries it: the later ones' data start right after their PID.
    master.deliver({1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    ASSERT_EQ(d->samples.size(), 1u);
    EXPECT_EQ(d->samples[0], (Bytes{0x11, 0x22, 0x33, 0x44}));

    // An entry no ODT can hold is refused before any command.
    list->insert_entry(new ByteEntry(3, 0x300, 7));
    const size_t before = master.commands.size();
    EXPECT_EQ(master.setup_daq(), CalProtocolHandler::out_of_range);
    EXPECT_EQ(master.commands.size(), before + 2) << "only the two info requests";
}

TEST_F(XcpMasterTest, EntriesNoOdtCanHoldAreRefusedBeforeAnyCommand)
{
    struct Case
    {
        uint16_t dto;
        uint8_t max_entry;
        uint32_t size;
        int result;
    };
    // Empty, past the slave's largest ODT entry, past the room behind the PID;
    // the largest entry and the whole room are taken.
    for (const Case &c :
         {Case{12, 6, 0, CalProtocolHandler::out_of_range}, Case{12, 6, 7, CalProtocolHandler::out_of_range},
          Case{12, 6, 6, 0}, Case{8, 8, 8, CalProtocolHandler::out_of_range}, Case{8, 8, 7, 0}}) {
        ScriptedMaster slave;
        slave.dto = c.dto;
        slave.max_entry = c.max_entry;
        ASSERT_EQ(slave.connect(), 0);
        auto *list = new DaqList(&slave, 1);
        list->insert_entry(new ByteEntry(1, 0x10, c.size));
        slave.insert_daq_list(list);
        slave.commands.clear();
        EXPECT_EQ(slave.setup_daq(), c.result) << c.size;
        if (c.result != 0) {
            EXPECT_EQ(slave.commands.size(), 2u) << c.size << ": only the two info requests";
        }
    }
}

// An entry right behind the open one grows it only while its ODT has room.
// A DTO beyond what one received packet holds: the ODTs are planned for the
// packets the master takes (4096 bytes with the header), or their data
// would be refused as too long.
TEST_F(XcpMasterTest, OdtsFitTheLargestPacketTheMasterTakes)
{
    master.dto = 0x2000;
    master.max_entry = 241;
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 1);
    // 16 entries of 241 bytes and one of 236 apart (4092 in all): one byte
    // more than the 4091 behind the header and the PID.
    for (uint32_t i = 0; i < 17; ++i)
        list->insert_entry(new ByteEntry(1, 0x1000 * i, i < 16 ? 241 : 236));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0) << joined();
    EXPECT_EQ(list->odt_count(), 2u);
}

TEST_F(XcpMasterTest, EntryGrowsOnlyWithinTheRoomOfItsOdt)
{
    master.max_entry = 8;
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 1);
    auto *first = new ByteEntry(1, 0x10, 4);
    auto *behind = new ByteEntry(1, 0x14, 4);
    auto *last = new ByteEntry(1, 0x18, 2);
    for (ByteEntry *entry : {first, behind, last})
        list->insert_entry(entry);
    master.insert_daq_list(list);
    master.commands.clear();
    ASSERT_EQ(master.setup_daq(), 0);
    // Seven bytes behind the PID: four and four do not fit one ODT; the last
    // value grows the entry it follows, in the second ODT.
    EXPECT_EQ(std::make_pair(first->odt_number(), first->offset()), std::make_pair(0u, 0u));
    EXPECT_EQ(std::make_pair(behind->odt_number(), behind->offset()), std::make_pair(1u, 0u));
    EXPECT_EQ(std::make_pair(last->odt_number(), last->offset()), std::make_pair(1u, 4u));
    EXPECT_EQ(master.sent(XcpMaster::cmd_write_daq),
              (std::vector<Bytes>{{0xE1, 0xFF, 4, 0, 0x10, 0, 0, 0}, {0xE1, 0xFF, 6, 0, 0x14, 0, 0, 0}}));
    // The two info requests, FREE_DAQ, ALLOC_DAQ, ALLOC_ODT, per ODT
    // ALLOC_ODT_ENTRY, then SET_DAQ_PTR and WRITE_DAQ, the list's mode,
    // start and mode read, START_STOP_SYNCH.
    EXPECT_EQ(codes_of(master.commands), (Bytes{0xDA, 0xD9, 0xD6, 0xD5, 0xD4, 0xD3, 0xD3, 0xE2, 0xE1, 0xE2, 0xE1,
                                                0xE0, 0xDE, 0xDF, 0xDD}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_alloc_odt), (std::vector<Bytes>{{0xD4, 0, 0, 0, 2}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_set_daq_ptr), (std::vector<Bytes>{{0xE2, 0, 0, 0, 0, 0}, {0xE2, 0, 0, 0, 1, 0}}));
    EXPECT_EQ(master.sent(XcpMaster::cmd_start_stop_daq_list), (std::vector<Bytes>{{0xDE, 2, 0, 0}})) << "select";
    EXPECT_EQ(master.sent(XcpMaster::cmd_get_daq_list_mode), (std::vector<Bytes>{{0xDF, 0, 0, 0}}));

    // A first value too big for the room the timestamp leaves in the first
    // ODT goes to the second.
    ScriptedMaster stamped;
    stamped.max_entry = 8;
    stamped.timestamp_mode = 0x02;
    ASSERT_EQ(stamped.connect(), 0);
    auto *wide = new DaqList(&stamped, 1);
    auto *seven = new ByteEntry(1, 0x10, 7);
    wide->insert_entry(seven);
    stamped.insert_daq_list(wide);
    ASSERT_EQ(stamped.setup_daq(), 0);
    EXPECT_EQ(std::make_pair(seven->odt_number(), seven->offset()), std::make_pair(1u, 0u));

    // A list emptied since is set up no more.
    list->clear_entries();
    master.commands.clear();
    ASSERT_EQ(master.setup_daq(), 0);
    EXPECT_EQ(list->daq_number(), -1);
    EXPECT_EQ(list->odt_count(), 0u);
    EXPECT_EQ(master.commands.size(), 2u) << "only the two info requests";
}

// A value joins the ODT entry before it when it starts inside it or right
// behind it; the entry grows to the farther end of the two.
TEST(XcpDaqPlanTest, ValuesShareAnEntryWhenTheyOverlapOrTouch)
{
    struct Value
    {
        uint32_t address;
        uint32_t size;
        uint8_t extension;
    };
    const struct
    {
        const char *what;
        std::vector<Value> values;
        std::vector<Bytes> write_daq;
    } cases[] = {
        {"inside", {{0x100, 4, 0}, {0x101, 1, 0}}, {{0xE1, 0xFF, 4, 0, 0x00, 0x01, 0, 0}}},
        {"same address", {{0x200, 2, 0}, {0x200, 1, 0}}, {{0xE1, 0xFF, 2, 0, 0x00, 0x02, 0, 0}}},
        {"gap",
         {{0x300, 1, 0}, {0x303, 1, 0}},
         {{0xE1, 0xFF, 1, 0, 0x00, 0x03, 0, 0}, {0xE1, 0xFF, 1, 0, 0x03, 0x03, 0, 0}}},
        {"overlap at address 0", {{0x0, 4, 8}, {0x2, 4, 8}}, {{0xE1, 0xFF, 6, 8, 0, 0, 0, 0}}},
    };
    for (const auto &c : cases) {
        ScriptedMaster master;
        master.dto = 64;
        ASSERT_EQ(master.connect(), 0);
        auto *list = new DaqList(&master, 1);
        for (const Value &v : c.values)
            list->insert_entry(new ByteEntry(1, v.address, v.size, v.extension));
        master.insert_daq_list(list);
        ASSERT_EQ(master.setup_daq(), 0) << c.what;
        EXPECT_EQ(master.sent(XcpMaster::cmd_write_daq), c.write_daq) << c.what;
    }
}

// A value that joins no entry goes to the first ODT with room for it, which
// may be one before the last; the first ODT's room is smaller by the timestamp.
TEST(XcpDaqPlanTest, ValueGoesToTheFirstOdtWithRoom)
{
    const struct
    {
        uint8_t timestamp_mode;
        uint32_t sizes[3];
        uint32_t odts[3];
    } cases[] = {
        // Seven bytes behind the PID: 6 fills ODT 0, 4 opens ODT 1, 3 joins it.
        {0x00, {6, 4, 3}, {0, 1, 1}},
        // Five in ODT 0 behind a two-byte timestamp, seven in ODT 1.
        {0x02, {5, 4, 2}, {0, 1, 1}},
        // 3 goes back to the room left in ODT 0.
        {0x00, {4, 4, 3}, {0, 1, 0}},
    };
    for (const auto &c : cases) {
        ScriptedMaster master;
        master.timestamp_mode = c.timestamp_mode;
        ASSERT_EQ(master.connect(), 0);
        auto *list = new DaqList(&master, 1);
        ByteEntry *entries[3];
        for (uint32_t i = 0; i < 3; ++i)
            list->insert_entry(entries[i] = new ByteEntry(1, 0x100 * (i + 1), c.sizes[i]));
        master.insert_daq_list(list);
        ASSERT_EQ(master.setup_daq(), 0);
        EXPECT_EQ(list->odt_count(), 2u) << c.sizes[0];
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(entries[i]->odt_number(), c.odts[i]) << c.sizes[0] << " " << i;
    }
}

// Values at one address of two address spaces read two spans of memory.
TEST_F(XcpMasterTest, ValuesOfAnotherExtensionNeverShareAnEntry)
{
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 1);
    list->insert_entry(new ByteEntry(1, 0x10, 2, 1));
    list->insert_entry(new ByteEntry(1, 0x10, 2, 2));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    EXPECT_EQ(master.sent(XcpMaster::cmd_write_daq).size(), 2u);
}

// The timestamp takes room in the first ODT only, and only when it comes.
TEST_F(XcpMasterTest, OnlyTheFirstOdtGivesRoomToTheTimestamp)
{
    for (const bool want : {true, false}) {
        ScriptedMaster slave;
        slave.max_entry = 8;
        slave.timestamp_mode = 0x02;
        slave.set_want_timestamps(want);
        ASSERT_EQ(slave.connect(), 0);
        auto *list = new DaqList(&slave, 1);
        // Seven bytes behind the PID, five of them behind a timestamp.
        auto *first = new ByteEntry(1, 0x10, want ? 5 : 7);
        auto *second = new ByteEntry(1, 0x100, 7);
        list->insert_entry(first);
        list->insert_entry(second);
        slave.insert_daq_list(list);
        ASSERT_EQ(slave.setup_daq(), 0) << want;
        EXPECT_EQ(list->odt_count(), 2u) << want;
        EXPECT_EQ(std::make_pair(second->odt_number(), second->offset()), std::make_pair(1u, 0u)) << want;
    }
}

// The error of a refused WRITE_DAQ names the objects measured in its span,
// of its extension, and no other.
TEST_F(XcpMasterTest, RefusedWriteDaqNamesTheObjectsOfItsSpan)
{
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 1);
    const struct
    {
        uint32_t address;
        uint32_t size;
        uint8_t extension;
        const char *name;
    } objects[] = {{0xF0, 1, 1, "below"},  {0x100, 2, 1, "speed"}, {0x102, 2, 1, "rpm"},
                   {0x103, 1, 1, nullptr}, {0x100, 2, 2, "other"}, {0x200, 1, 1, "far"},
                   // Right behind the span but too big to join it: an entry of its own.
                   {0x104, 5, 1, "next"}};
    for (const auto &o : objects) {
        auto *entry = new ByteEntry(1, o.address, o.size, o.extension);
        entry->set_name(o.name);
        list->insert_entry(entry);
    }
    master.insert_daq_list(list);
    // WRITE_DAQ: 0xFF, size, extension, address low byte first.
    master.answer = [](const Bytes &c) {
        const bool refused = c[0] == XcpMaster::cmd_write_daq && c[3] == 1 && c[4] == 0x00 && c[5] == 0x01;
        return refused ? Bytes{0xFE, 0x24} : Bytes{};
    };
    EXPECT_EQ(master.setup_daq(), CalProtocolHandler::access_denied);
    EXPECT_EQ(trace.errors,
              (std::vector<std::string>{"WRITE_DAQ of 'speed', 'rpm' at 0x00000100 (extension 1, 4 "
                                        "bytes) refused: ErrAccessDenied\n"}));

    // Without names the line still says what was refused.
    for (const std::unique_ptr<DaqOdtEntry> &entry : list->entries())
        entry->set_name(nullptr);
    trace.errors.clear();
    EXPECT_EQ(master.setup_daq(), CalProtocolHandler::access_denied);
    EXPECT_EQ(trace.errors,
              (std::vector<std::string>{"WRITE_DAQ of an unnamed value at 0x00000100 (extension 1, 4 "
                                        "bytes) refused: ErrAccessDenied\n"}));
}

// Timestamps the slave offers but may leave out are asked for only when
// wanted; fixed ones come always.
TEST_F(XcpMasterTest, TimestampsComeWhenWantedOrFixed)
{
    struct Case
    {
        uint8_t mode; // of GET_DAQ_RESOLUTION_INFO: size in bits 0-2, fixed in bit 3
        bool want;
        bool stamped;
    };
    for (const Case &c : {Case{0x02, false, false}, Case{0x02, true, true}, Case{0x00, true, false},
                          Case{0x0A, false, true}}) {
        ScriptedMaster slave;
        slave.timestamp_mode = c.mode;
        slave.set_want_timestamps(c.want);
        ASSERT_EQ(slave.connect(), 0);
        auto *list = new DaqList(&slave, 1);
        auto *value = new ByteEntry(1, 0x10, 2);
        list->insert_entry(value);
        slave.insert_daq_list(list);
        ASSERT_EQ(slave.setup_daq(), 0);
        EXPECT_EQ(slave.timestamps_enabled(), c.stamped) << int(c.mode) << c.want;
        EXPECT_EQ(slave.sent(XcpMaster::cmd_set_daq_list_mode).at(0)[1], c.stamped ? 0x10 : 0x00);
        // PID, then the timestamp when there is one, then the value.
        slave.deliver(c.stamped ? Bytes{0, 0xAA, 0xBB, 1, 2} : Bytes{0, 1, 2});
        EXPECT_EQ(value->samples, (std::vector<Bytes>{{1, 2}})) << int(c.mode) << c.want;
    }
}

TEST_F(XcpMasterTest, AbsoluteOdtNumbersMatchEachListByItsOwnFirstPid)
{
    master.next_first_pid = 4;
    ASSERT_EQ(master.connect(), 0);
    auto *slow = new DaqList(&master, 1);
    auto *fast = new DaqList(&master, 2);
    auto *slow_value = new ByteEntry(1, 0x10, 4);
    auto *fast_value = new ByteEntry(2, 0x20, 4);
    slow->insert_entry(slow_value);
    fast->insert_entry(fast_value);
    master.insert_daq_list(slow);
    master.insert_daq_list(fast);
    ASSERT_EQ(master.setup_daq(), 0);
    EXPECT_EQ(slow->first_pid(), 4u);
    EXPECT_EQ(fast->first_pid(), 5u);

    master.deliver({5, 1, 2, 3, 4});
    EXPECT_TRUE(slow_value->samples.empty()) << "the second list's packet is not the first's";
    ASSERT_EQ(fast_value->samples.size(), 1u);
    master.deliver({4, 9, 9, 9, 9});
    EXPECT_EQ(slow_value->samples.size(), 1u);
    master.deliver({3, 9, 9, 9, 9});
    master.deliver({6, 9, 9, 9, 9});
    EXPECT_EQ(slow_value->samples.size() + fast_value->samples.size(), 2u) << "PIDs outside both lists";
}

// Lists whose packets come on identifiers of their own are told apart by the
// identifier first: each list's PIDs count from its own first PID, even one
// below its DAQ number.
TEST_F(XcpMasterTest, ListsOnIdentifiersOfTheirOwnCountPidsFromTheirOwnFirstPid)
{
    master.answer = [](const Bytes &c) { return c[0] == XcpMaster::cmd_start_stop_daq_list ? Bytes{0xFF, 0} : Bytes{}; };
    ASSERT_EQ(master.connect(), 0);
    auto *first = new DaqList(&master, 1);
    auto *second = new DaqList(&master, 2);
    auto *first_value = new ByteEntry(1, 0x10, 2);
    auto *second_value = new ByteEntry(2, 0x20, 2);
    first->insert_entry(first_value);
    second->insert_entry(second_value);
    first->set_receive_id(0x101);
    second->set_receive_id(0x102);
    master.insert_daq_list(first);
    master.insert_daq_list(second);
    ASSERT_EQ(master.setup_daq(), 0);
    ASSERT_EQ(second->daq_number(), 1);
    ASSERT_EQ(second->first_pid(), 0u);
    master.deliver({0, 1, 2}, 0x102);
    EXPECT_TRUE(first_value->samples.empty());
    EXPECT_EQ(second_value->samples, (std::vector<Bytes>{{1, 2}}));
    master.deliver({0, 3, 4}, 0x101);
    EXPECT_EQ(first_value->samples, (std::vector<Bytes>{{3, 4}}));
}

TEST_F(XcpMasterTest, PidsFromFbAreNeverDaqData)
{
    master.next_first_pid = 0xFA;
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 0);
    for (uint32_t address = 0; address < 14; address += 7)
        list->insert_entry(new ByteEntry(0, address, 7));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    ASSERT_EQ(list->odt_count(), 2u);
    master.deliver({0xFB, 1, 2, 3, 4, 5, 6, 7});
    master.deliver({0xFC, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(static_cast<ByteEntry *>(list->entries()[1].get())->samples.empty());
    master.deliver({0xFA, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(static_cast<ByteEntry *>(list->entries()[0].get())->samples.size(), 1u);
}

// A packet that carries no byte of the list's ODTs is no sign of life of the
// list: its time of the last packet stays.
TEST_F(XcpMasterTest, PacketWithoutDataOfTheListIsNoDaqPacket)
{
    ManualMeasurementClock measurement;
    measurement.clock.advance_ms(5000);
    const struct
    {
        const char *what;
        uint8_t key;
        uint8_t timestamp_mode;
        Bytes packet;
    } cases[] = {
        {"the PID alone", 0x00, 0x00, {0}},
        {"the PID and the DAQ word alone", 0xC0, 0x00, {0, 0}},
        {"the PID and the timestamp alone", 0x00, 0x01, {0, 0xAA}},
        {"the PID of the ODT behind the list's last", 0x00, 0x00, {1, 1, 2}},
    };
    for (const auto &c : cases) {
        ScriptedMaster slave;
        slave.daq_key = c.key;
        slave.timestamp_mode = c.timestamp_mode;
        ASSERT_EQ(slave.connect(), 0);
        auto *list = new DaqList(&slave, 0);
        list->insert_entry(new ByteEntry(0, 0x10, 2));
        slave.insert_daq_list(list);
        ASSERT_EQ(slave.setup_daq(), 0);
        ASSERT_EQ(list->odt_count(), 1u);
        slave.deliver(c.packet);
        EXPECT_EQ(list->last_packet_ms(), 0u) << c.what;
        slave.deliver({0, 0, 0, 0, 1, 2});
        EXPECT_EQ(list->last_packet_ms(), 5000u) << c.what << ": a packet with data tells the time";
    }
}

TEST_F(XcpMasterTest, RelativeOdtNumbersMatchTheDaqField)
{
    struct Case
    {
        uint8_t key;
        Bytes header;       // PID and DAQ field of list 1, ODT 0
        Bytes other_header; // of DAQ list 257, or 3 in a byte: no list's
    };
    for (const Case &c : {Case{0x40, {0, 1}, {0, 3}}, Case{0x80, {0, 1, 0}, {0, 1, 1}},
                          Case{0xC0, {0, 0, 1, 0}, {0, 0, 1, 1}}}) {
        ScriptedMaster relative;
        relative.daq_key = c.key;
        ASSERT_EQ(relative.connect(), 0);
        auto *first = new ByteEntry(1, 0x10, 2);
        auto *second = new ByteEntry(2, 0x20, 2);
        relative.insert_daq_list(new DaqList(&relative, 1));
        relative.insert_daq_list(new DaqList(&relative, 2));
        relative.daq_lists()[0]->insert_entry(first);
        relative.daq_lists()[1]->insert_entry(second);
        ASSERT_EQ(relative.setup_daq(), 0);
        Bytes packet = c.header;
        packet.insert(packet.end(), {7, 8});
        relative.deliver(packet);
        EXPECT_TRUE(first->samples.empty()) << int(c.key);
        ASSERT_EQ(second->samples.size(), 1u) << int(c.key);
        EXPECT_EQ(second->samples[0], (Bytes{7, 8}));
        // A packet no longer than the identification field carries nothing.
        relative.deliver(c.header);
        EXPECT_EQ(second->samples.size(), 1u);
        packet = c.other_header;
        packet.insert(packet.end(), {7, 8});
        relative.deliver(packet);
        EXPECT_EQ(first->samples.size() + second->samples.size(), 1u) << int(c.key) << ": the whole DAQ field counts";
    }
}

TEST_F(XcpMasterTest, DatagramOfSeveralMessagesIsTakenMessageByMessage)
{
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 0);
    auto *value = new ByteEntry(0, 0, 2);
    list->insert_entry(value);
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    const Bytes two{3, 0, 0, 0, 0, 1, 2, 3, 0, 1, 0, 0, 3, 4, 0, 0, 0, 0};
    EXPECT_EQ(master.receive(0, two.data(), int(two.size())), 0) << "the zero LEN behind is fill";
    EXPECT_EQ(value->samples, (std::vector<Bytes>{{1, 2}, {3, 4}}));
    // A message too short for its entry takes no byte of the message behind it.
    const Bytes short_then_whole{2, 0, 0, 0, 0, 7, 3, 0, 0, 0, 0, 8, 9};
    EXPECT_EQ(master.receive(0, short_then_whole.data(), int(short_then_whole.size())), 0);
    EXPECT_EQ(value->samples, (std::vector<Bytes>{{1, 2}, {3, 4}, {8, 9}}));
    const Bytes beyond{3, 0, 0, 0, 0, 5, 6, 9, 0, 1, 0, 0, 7};
    EXPECT_EQ(master.receive(0, beyond.data(), int(beyond.size())), CalProtocolHandler::protocol_error);
    EXPECT_EQ(value->samples.size(), 4u) << "the messages before the broken one count";
    const Bytes header_only{0, 0, 0, 0};
    EXPECT_EQ(master.receive(0, header_only.data(), 4), 0);
    // What follows the last message: fill of any length is taken with it; a
    // header or part of one that promises more is a message cut short.
    const struct
    {
        const char *what;
        Bytes tail;
        int result;
    } tails[] = {
        {"fill longer than a header", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"fill shorter than a header", {0, 0}, 0},
        {"fill behind a part of a header's zero LEN", {0, 0, 5}, 0},
        {"a bare header", {3, 0, 2, 0}, CalProtocolHandler::protocol_error},
        {"a part of a header", {3, 0}, CalProtocolHandler::protocol_error},
        {"the low byte of a LEN alone", {3}, CalProtocolHandler::protocol_error},
        {"the high byte of a LEN alone", {0, 3}, CalProtocolHandler::protocol_error},
    };
    for (const auto &t : tails) {
        Bytes datagram{3, 0, 0, 0, 0, 5, 6};
        datagram.insert(datagram.end(), t.tail.begin(), t.tail.end());
        const size_t before = value->samples.size();
        EXPECT_EQ(master.receive(0, datagram.data(), int(datagram.size())), t.result) << t.what;
        ASSERT_EQ(value->samples.size(), before + 1) << t.what << ": the message before counts";
        EXPECT_EQ(value->samples.back(), (Bytes{5, 6})) << t.what;
    }
    Bytes too_long(4 + 4096, 0);
    too_long[0] = 0x00;
    too_long[1] = 0x10;
    EXPECT_EQ(master.receive(0, too_long.data(), int(too_long.size())), CalProtocolHandler::protocol_error);
    // A message of the whole 4096 bytes is still taken (a response no command waits for).
    Bytes largest(4096, 0);
    largest[0] = 0xFC;
    largest[1] = 0x0F;
    largest[4] = 0xFF;
    EXPECT_EQ(master.receive(0, largest.data(), int(largest.size())), 0);
}

TEST_F(XcpMasterTest, RandomPacketsNeitherHangNorReadOutsideThePacket)
{
    for (uint8_t key : {uint8_t(0x00), uint8_t(0xC0)}) {
        ScriptedMaster target;
        target.daq_key = key;
        target.cto = 255;
        target.dto = 64;
        target.max_entry = 32;
        target.timestamp_mode = 0x0C;
        ASSERT_EQ(target.connect(), 0);
        std::vector<BoundsEntry *> entries;
        for (uint32_t list = 0; list < 3; ++list) {
            auto *daq = new DaqList(&target, list);
            for (uint32_t i = 0; i < 12; ++i) {
                entries.push_back(new BoundsEntry(list * 0x1000 + i * 8, 1 + i % 6));
                daq->insert_entry(entries.back());
            }
            target.insert_daq_list(daq);
        }
        ASSERT_EQ(target.setup_daq(), 0);

        std::mt19937 random(82);
        Bytes packet(600);
        int samples = 0, outside = 0;
        for (int round = 0; round < 100000; ++round) {
            const int length = int(random() % packet.size());
            for (int i = 0; i < length; ++i)
                packet[size_t(i)] = uint8_t(random());
            // Mostly a LEN that fits, and small PIDs, so DAQ paths are reached.
            if (length >= 4 && random() % 4 != 0) {
                const int payload = length - 4 - int(random() % 3 == 0 ? random() % (length - 3) : 0);
                packet[0] = uint8_t(payload);
                packet[1] = uint8_t(payload >> 8);
                if (length > 4)
                    packet[4] %= 8;
                if (length > 7) {
                    packet[6] %= 3;
                    packet[7] = 0;
                }
            }
            BoundsEntry::begin = packet.data();
            BoundsEntry::end = packet.data() + length;
            target.receive(0, packet.data(), length);
        }
        for (const BoundsEntry *entry : entries) {
            samples += entry->samples;
            outside += entry->outside;
        }
        EXPECT_GT(samples, 1000) << int(key);
        EXPECT_EQ(outside, 0) << int(key);
        uint8_t byte;
        EXPECT_EQ(target.upload(0x30, 0, 1, &byte), 0) << "no stray packet took the place of a response";
        EXPECT_EQ(byte, 0x30);
    }
}

TEST_F(XcpMasterTest, SessionCheckReadsTheStatusQuietlyAndDisconnectStopsTheLists)
{
    EXPECT_EQ(master.check_session(), CalProtocolHandler::not_connected);
    EXPECT_EQ(master.disconnect(), CalProtocolHandler::not_connected);
    EXPECT_TRUE(master.commands.empty());
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    master.commands.clear();
    trace.infos.clear();
    master.set_trace_frames(false);
    master.protection = 0x04;
    EXPECT_EQ(master.check_session(), 0);
    EXPECT_EQ(master.commands, (std::vector<Bytes>{{0xFD}}));
    EXPECT_EQ(master.protection_status(), 0x04);
    EXPECT_TRUE(trace.infos.empty()) << "no status block per check: " << joined();
    EXPECT_TRUE(master.trace_daq()) << "the DAQ trace is on again after the check";
    EXPECT_FALSE(master.is_busy());

    master.answer = [](const Bytes &c) { return c[0] == XcpMaster::cmd_get_status ? Bytes{0xFE, 0x10} : Bytes{}; };
    EXPECT_EQ(master.check_session(), CalProtocolHandler::busy);

    master.commands.clear();
    master.answer = nullptr;
    EXPECT_EQ(master.disconnect(), 0);
    EXPECT_EQ(master.commands, (std::vector<Bytes>{{0xDD, 0}, {0xFE}}));
    EXPECT_FALSE(master.is_connected());
    EXPECT_FALSE(master.is_busy());
}

TEST_F(XcpMasterTest, ResetBringsBackTheStartValues)
{
    master.protection = 0x04;
    master.daq_key = 0x80;
    master.timestamp_mode = 0x02;
    master.answer = [](const Bytes &c) -> Bytes {
        if (c[0] == XcpMaster::cmd_connect) // Motorola, granularity 2
            return {0xFF, 0x05, 0x03, 8, 0, 8, 1, 1};
        if (c[0] == XcpMaster::cmd_get_status)
            return {0xFF, 0x40, 0x04, 0, 0, 0};
        return c[0] == XcpMaster::cmd_get_seed ? Bytes{0xFF, 2, 9, 9} : Bytes{};
    };
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 1);
    list->insert_entry(new ByteEntry(1, 0x10, 2));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    ASSERT_TRUE(master.timestamps_enabled());
    ASSERT_EQ(master.seed(), "\x09\x09");
    master.set_trace_daq(false);
    master.set_trace_frames(false);
    master.set_want_timestamps(false);
    master.set_transport(5, 1, 1);

    master.reset();
    EXPECT_EQ(master.header_size(), 4);
    EXPECT_EQ(master.byte_order(), XcpMaster::intel);
    EXPECT_EQ(master.address_granularity(), 1u);
    EXPECT_EQ(master.resource(), 0);
    EXPECT_EQ(master.session_status(), 0);
    EXPECT_EQ(master.protection_status(), 0);
    EXPECT_EQ(master.max_cto(), 0u);
    EXPECT_EQ(master.max_dto(), 0u);
    EXPECT_EQ(master.packet_counter(), 0u);
    EXPECT_EQ(master.identification_type(), XcpMaster::absolute_odt);
    EXPECT_EQ(master.identification_size(), 1);
    EXPECT_FALSE(master.timestamps_enabled());
    for (int type = 0; type < 4; ++type)
        EXPECT_EQ(master.id_text(type), "") << type;
    EXPECT_EQ(master.seed(), "");
    EXPECT_TRUE(master.trace_daq());
    EXPECT_TRUE(master.trace_frames());
    EXPECT_FALSE(master.is_connected());
    EXPECT_FALSE(master.is_busy());

    // The header has its two-byte LEN and CTR again, the counter from 0 (the
    // twelfth command: CONNECT, four GET_ID with their UPLOAD, the comm mode and status
    // requests), and timestamps are wanted: the next set-up asks for the ones offered.
    master.answer = nullptr;
    master.protection = 0;
    ASSERT_EQ(master.connect(), 0);
    uint8_t byte = 0;
    ASSERT_EQ(master.upload(0x10, 0, 1, &byte), 0);
    EXPECT_TRUE(traced("XCP: SHORT_UPLOAD / 08 00 0b 00 f4 01 00 00 10 00 00 00  -> Success\n")) << joined();
    ASSERT_EQ(master.setup_daq(), 0);
    EXPECT_TRUE(master.timestamps_enabled());
}

TEST_F(XcpMasterTest, BusyWhileAnOperationRuns)
{
    master.cto = 16;
    std::vector<bool> seen;
    master.answer = [&](const Bytes &) {
        seen.push_back(master.is_busy());
        return Bytes{};
    };
    uint8_t bytes[20] = {};
    const std::pair<const char *, std::function<int()>> operations[] = {
        {"connect", [&] { return master.connect(); }},
        {"upload", [&] { return master.upload(0x10, 0, 20, bytes); }},
        {"short download", [&] { return master.download(0x10, 0, 8, bytes); }},
        {"download", [&] { return master.download(0x10, 0, 20, bytes); }},
        {"session check", [&] { return master.check_session(); }},
        {"disconnect", [&] { return master.disconnect(); }},
    };
    expect_busy_while_each_runs(master, seen, operations);
}

TEST(XcpWaitTest, AFailedWaitEndsTheOperationWithItsResult)
{
    FailingWait<ScriptedMaster> master;
    ASSERT_EQ(master.connect(), 0);
    const std::pair<int, int> cases[] = {
        {CalProtocolHandler::busy, CalProtocolHandler::busy},
        // A wait that lost the session ends the transfer as failed, not as done.
        {CalProtocolHandler::not_connected, CalProtocolHandler::protocol_error},
        {CalProtocolHandler::access_denied, CalProtocolHandler::access_denied},
        {CalProtocolHandler::out_of_range, CalProtocolHandler::out_of_range},
        {CalProtocolHandler::transmit_error, CalProtocolHandler::transmit_error},
        {CalProtocolHandler::protocol_error, CalProtocolHandler::protocol_error},
        {-9, CalProtocolHandler::protocol_error},
        // Last: the SYNCH after a time-out fails as well, and leaves the
        // master out of step with the slave.
        {CalProtocolHandler::timed_out, CalProtocolHandler::timed_out},
    };
    for (const auto &[waited, result] : cases) {
        master.result = waited;
        uint8_t byte = 0;
        EXPECT_EQ(master.upload(0x10, 0, 1, &byte), result) << waited;
    }
}

TEST_F(XcpMasterTest, AFailedSendEndsTheCommandWithItsResult)
{
    ASSERT_EQ(master.connect(), 0);
    const struct
    {
        int sent;
        int result;
        const char *traced;
    } cases[] = {{CalProtocolHandler::transmit_error, CalProtocolHandler::transmit_error, " -> TxError\n"},
                 {-1, CalProtocolHandler::protocol_error, " -> ProtocolError\n"}};
    // No reply comes and the wait would last an hour: a command that waited
    // after its failed send would never end.
    master.answer = [](const Bytes &) { return ScriptedMaster::no_answer; };
    master.set_response_timeout(3600 * 1000);
    for (const auto &c : cases) {
        master.sent_result = c.sent;
        trace.infos.clear();
        uint8_t byte = 0;
        EXPECT_EQ(master.upload(0x10, 0, 1, &byte), c.result) << c.sent;
        EXPECT_TRUE(traced(c.traced)) << joined();
    }
}

// Transfers and the DAQ set-up stop at the first command the slave refuses.
TEST_F(XcpMasterTest, RefusedCommandEndsTheOperation)
{
    master.cto = 16;
    ASSERT_EQ(master.connect(), 0);
    const Bytes data(20, 7);
    for (uint8_t refused : {XcpMaster::cmd_set_mta, XcpMaster::cmd_download}) {
        master.answer = [refused](const Bytes &c) { return c[0] == refused ? Bytes{0xFE, 0x24} : Bytes{}; };
        master.commands.clear();
        EXPECT_EQ(master.download(0x100, 0, 20, data.data()), CalProtocolHandler::access_denied) << int(refused);
        EXPECT_EQ(master.commands.back()[0], refused) << "nothing after the refused command";
    }

    // GET_DAQ_PROCESSOR_INFO, GET_DAQ_RESOLUTION_INFO, FREE_DAQ, ALLOC_DAQ,
    // ALLOC_ODT, ALLOC_ODT_ENTRY, SET_DAQ_PTR, WRITE_DAQ, SET_DAQ_LIST_MODE,
    // START_STOP_DAQ_LIST, GET_DAQ_LIST_MODE, START_STOP_SYNCH.
    for (size_t refused = 0; refused < 12; ++refused) {
        ScriptedMaster slave;
        ASSERT_EQ(slave.connect(), 0);
        auto *list = new DaqList(&slave, 1);
        list->insert_entry(new ByteEntry(1, 0x10, 2));
        slave.insert_daq_list(list);
        const size_t first = slave.commands.size();
        slave.answer = [&slave, first, refused](const Bytes &) {
            return slave.commands.size() - 1 == first + refused ? Bytes{0xFE, 0x24} : Bytes{};
        };
        EXPECT_EQ(slave.setup_daq(), CalProtocolHandler::access_denied) << refused;
        EXPECT_EQ(slave.commands.size() - first, refused + 1) << refused;
    }

    // A DAQ setup response a byte shorter than the fields the master reads is
    // refused as well; GET_DAQ_LIST_MODE is read for its mode alone.
    struct Case
    {
        uint8_t command;
        Bytes response;
        int result;
    };
    const Case short_responses[] = {
        {XcpMaster::cmd_get_daq_processor_info, {0xFF, 0x11, 0, 0, 2, 0, 0}, CalProtocolHandler::protocol_error},
        {XcpMaster::cmd_get_daq_resolution_info, {0xFF, 1, 8, 1, 8, 0, 1}, CalProtocolHandler::protocol_error},
        {XcpMaster::cmd_start_stop_daq_list, {0xFF}, CalProtocolHandler::protocol_error}, // without the first PID
        {XcpMaster::cmd_get_daq_list_mode, {0xFF}, CalProtocolHandler::protocol_error},
        {XcpMaster::cmd_get_daq_list_mode, {0xFF, 0x10}, 0},
    };
    for (const Case &c : short_responses) {
        SCOPED_TRACE(int(c.command));
        ScriptedMaster slave;
        ASSERT_EQ(slave.connect(), 0);
        auto *list = new DaqList(&slave, 1);
        list->insert_entry(new ByteEntry(1, 0x10, 2));
        slave.insert_daq_list(list);
        slave.answer = [&c](const Bytes &command) { return command[0] == c.command ? c.response : Bytes{}; };
        EXPECT_EQ(slave.setup_daq(), c.result);
        if (c.result != 0) {
            EXPECT_EQ(slave.commands.back()[0], c.command) << "nothing after the short response";
        }
    }
}

} // namespace
