// The CCP master against a scripted slave on the `send` hook: the return-code
// table, the command counter (late and stale CRMs), dry run, traces, seed and
// key, byte order, the DAQ packing and hostile frames.
#include "core/seed_key_handler.h"
#include "diag/calibration/ccp_master.h"
#include "diag/calibration/daq_list.h"
#include "tests/common/eventually.h"
#include "tests/diag/master_test_support.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A slave in the test's hands: answers each CRO at once (from the sending
// thread) with the frames `answer` gives; none gives the standard CRM.
class ScriptedCcp : public CcpMaster
{
public:
    // Delivers the answer before it returns, so the master gets its CRM inside send and not while
    // it waits. The CRO is recorded first, which lets `answer` find it as the last element of
    // `cros`.
    int send(const uint8_t *data, int length) override
    {
        const Bytes cro(data, data + length);
        cros.push_back(cro);
        std::vector<Bytes> frames = answer ? answer(cro) : std::vector<Bytes>{};
        // No frames at all means the standard CRM; a list that holds one empty frame, such as
        // `nothing`, means silence, because the loop skips empty frames.
        if (frames.empty())
            frames.push_back(standard_crm(cro));
        for (const Bytes &frame : frames)
            if (!frame.empty())
                receive(dto_id, frame.data(), int(frame.size()));
        // Returned after the answer was delivered, so a send can fail here although its CRM came.
        return sent_result;
    }
    // Success with the CRO's counter; uploads answer the low address bytes
    // counted up from the MTA (or the SHORT_UP's address).
    Bytes standard_crm(const Bytes &cro)
    {
        // PID 0xFF, return code 0, the counter of the CRO echoed, then five data bytes.
        Bytes crm{0xFF, 0x00, cro[1], 0, 0, 0, 0, 0};
        switch (cro[0]) {
        case cmd_set_mta:
            // Reads the address low byte first, so the MTA is right for a master in Intel byte
            // order.
            mta = uint32_t(cro[4] | cro[5] << 8 | cro[6] << 16 | cro[7] << 24);
            break;
        case cmd_upload:
            // Moves the MTA on, so that the next UPLOAD continues: from 0x40 five bytes are 0x40
            // to 0x44 and the next piece starts at 0x45.
            for (int i = 0; i < cro[2]; ++i)
                crm[size_t(3 + i)] = uint8_t(mta++);
            break;
        case cmd_short_up:
            // Counts from the low address byte in the CRO itself and leaves the MTA as it was.
            for (int i = 0; i < cro[2]; ++i)
                crm[size_t(3 + i)] = uint8_t(cro[4] + i);
            break;
        case cmd_exchange_id:
            // A text length of 0: the master then sends no UPLOAD and has no identification.
            crm[3] = 0;
            break;
        case cmd_get_seed:
            // The lock state, then the seed 78 56 34 12, which the key tests build on.
            crm[3] = locked;
            crm[4] = 0x78, crm[5] = 0x56, crm[6] = 0x34, crm[7] = 0x12;
            break;
        case cmd_get_daq_size:
            crm[3] = 8;
            // The first PID is eight times the list number, so list 1 starts at PID 8 and the
            // lists do not overlap.
            crm[4] = uint8_t(cro[2] * 8);
            break;
        default:
            break;
        }
        return crm;
    }
    std::vector<Bytes> sent(uint8_t code) const { return with_code(cros, code); }
    Bytes codes() const { return codes_of(cros); }

    // An empty frame, for an `answer` that keeps the slave silent.
    static inline const Bytes nothing{};
    // Runs on the sending thread in the middle of send; an empty function gives the standard CRM
    // to each CRO.
    std::function<std::vector<Bytes>(const Bytes &)> answer;
    std::vector<Bytes> cros;
    uint32_t dto_id = 0x7E1;
    // Where the next UPLOAD reads. A test that answers EXCHANGE_ID itself sets it to 0, the start
    // of its text.
    uint32_t mta = 0;
    uint8_t locked = 1;
    int sent_result = 0;
};

using CcpMasterTest = MasterTest<ScriptedCcp>;

TEST(CcpTablesTest, ReturnCodesHaveTheirNamesAndResults)
{
    struct Row
    {
        int code;
        const char *name;
        int result;
    };
    // The results are written as numbers, so a renumbered CalProtocolHandler constant fails here.
    // The request codes 0x18 to 0x23 count as success, and the last four named codes stand for
    // outcomes on the master's own side, such as a CRM that did not come.
    const Row rows[] = {
        {0x00, "Success", 0},
        {0x01, "RcDaqProcessorOverload", -3},
        {0x10, "RcCmdProcessorBusy", -1},
        {0x11, "RcDaqProcessorBusy", -1},
        {0x12, "RcInternalTimeout", -4},
        {0x18, "RcKeyRequest", 0},
        {0x19, "RcSessionStatusRequest", 0},
        {0x20, "RcColdStartRequest", 0},
        {0x21, "RcCalDataInitRequest", 0},
        {0x22, "RcDaqListInitRequest", 0},
        {0x23, "RcCodeUpdateRequest", 0},
        {0x30, "RcUnkownCommand", -3},
        {0x31, "RcCommandSyntax", -3},
        {0x32, "RcParametersOutOfRange", -6},
        {0x33, "RcAccessDenied", -5},
        {0x34, "RcOverload", -3},
        {0x35, "RcAccessLocked", -5},
        {0x36, "RcResFunNotAvailable", -3},
        {113, "Timeout", -4},
        {114, "ProtocolError", -3},
        {115, "TxError", -7},
        {116, "Not Connected", -2},
        // A code of no row is no success.
        {0x37, "<UNKNOWN>", -3},
        {0xFF, "<UNKNOWN>", -3},
    };
    for (const Row &row : rows) {
        EXPECT_STREQ(CcpMaster::return_name(row.code), row.name) << row.code;
        EXPECT_EQ(CcpMaster::result_of(row.code), row.result) << row.code;
    }
    EXPECT_STREQ(CcpMaster::command_name(0x01), "CMD_CONNECT");
    EXPECT_STREQ(CcpMaster::command_name(0x1B), "CMD_GET_CCP_VERSION");
    EXPECT_STREQ(CcpMaster::command_name(0x23), "CMD_DNLOAD_6");
    // The command codes of the standard, each with its own name in the trace.
    const std::pair<int, const char *> commands[] = {
        {0x01, "CMD_CONNECT"},          {0x02, "CMD_SET_MTA"},
        {0x03, "CMD_DNLOAD"},           {0x04, "CMD_UPLOAD"},
        {0x05, "CMD_TEST"},             {0x06, "CMD_START_STOP"},
        {0x07, "CMD_DISCONNECT"},       {0x08, "CMD_START_STOP_ALL"},
        {0x09, "CMD_GET_ACTIVE_CAL_PAGE"}, {0x0C, "CMD_SET_S_STATUS"},
        {0x0D, "CMD_GET_S_STATUS"},     {0x0E, "CMD_BUILD_CHKSUM"},
        {0x0F, "CMD_SHORT_UP"},         {0x10, "CMD_CLEAR_MEMORY"},
        {0x11, "CMD_SELECT_CAL_PAGE"},  {0x12, "CMD_GET_SEED"},
        {0x13, "CMD_UNLOCK"},           {0x14, "CMD_GET_DAQ_SIZE"},
        {0x15, "CMD_SET_DAQ_PTR"},      {0x16, "CMD_WRITE_DAQ"},
        {0x17, "CMD_EXCHANGE_ID"},      {0x18, "CMD_PROGRAM"},
        {0x19, "CMD_MOVE"},             {0x1B, "CMD_GET_CCP_VERSION"},
        {0x20, "CMD_DIAG_SERVICE"},     {0x21, "CMD_ACTION_SERVICE"},
        {0x22, "CMD_PROGRAM_6"},        {0x23, "CMD_DNLOAD_6"},
    };
    for (const auto &[code, name] : commands)
        EXPECT_STREQ(CcpMaster::command_name(code), name) << code;
    // Codes before the first, in two gaps of the table and behind the last.
    for (int unnamed : {0x00, 0x0A, 0x1A, 0x24})
        EXPECT_STREQ(CcpMaster::command_name(unnamed), "<UNKONWN>") << unnamed;
}

TEST_F(CcpMasterTest, ReturnCodesOfTheSlaveEndTheOperationWithTheirResult)
{
    ASSERT_EQ(master.connect(), 0);
    // 0x18 is a request and still a success; 0x5A has no row in the table and counts as a protocol
    // error.
    const std::pair<uint8_t, int> cases[] = {{0x32, -6}, {0x33, -5}, {0x10, -1}, {0x30, -3}, {0x18, 0}, {0x5A, -3}};
    for (const auto &[code, result] : cases) {
        // The code is captured by value, since the function stays installed after this round of
        // the loop.
        master.answer = [code = code](const Bytes &cro) {
            return std::vector<Bytes>{{0xFF, code, cro[1], 1, 2, 3, 4, 5}};
        };
        uint8_t value[2];
        EXPECT_EQ(master.upload(0x100, 0, 2, value), result) << int(code);
        // A failed operation gives up its busy mark as well, or the next round could not run.
        EXPECT_FALSE(master.is_busy());
    }
    EXPECT_TRUE(traced(" -> RcParametersOutOfRange\n"));
    EXPECT_TRUE(traced(" -> <UNKNOWN>\n"));
    // A refusal needs no data bytes: a CRM too short for the upload keeps its code.
    master.answer = [](const Bytes &cro) { return std::vector<Bytes>{{0xFF, 0x33, cro[1], 0}}; };
    uint8_t refused[2];
    EXPECT_EQ(master.upload(0x100, 0, 2, refused), CalProtocolHandler::access_denied);
    // Frames not traced: the commands make no lines.
    master.set_trace_frames(false);
    // Drops the lines written so far, which would otherwise satisfy the search.
    trace.infos.clear();
    uint8_t value[2];
    master.upload(0x100, 0, 2, value);
    EXPECT_FALSE(traced("CCP: ")) << joined();
}

TEST_F(CcpMasterTest, EveryCroCarriesTheNextCounter)
{
    master.set_station_address(0xBEEF);
    ASSERT_EQ(master.connect(), 0);
    uint8_t value[6];
    ASSERT_EQ(master.upload(0x40, 0, 6, value), 0);
    // CONNECT 0, EXCHANGE_ID 1, SET_MTA 2 and two UPLOADs 3 and 4, for 5 and 1 bytes;
    // command_counter() then gives 5, the one to come.
    for (size_t i = 0; i < master.cros.size(); ++i)
        EXPECT_EQ(master.cros[i][1], uint8_t(i)) << i;
    EXPECT_EQ(master.cros[0], (Bytes{0x01, 0x00, 0xEF, 0xBE}));
    EXPECT_EQ(master.command_counter(), uint8_t(master.cros.size()));
}

TEST_F(CcpMasterTest, LateCrmOfThePreviousCommandIsSkipped)
{
    ASSERT_EQ(master.connect(), 0);
    master.answer = [](const Bytes &) { return std::vector<Bytes>{ScriptedCcp::nothing}; };
    uint8_t value[4] = {};
    EXPECT_EQ(master.upload(0x100, 0, 4, value), CalProtocolHandler::timed_out);
    // Connecting used the counters 0 and 1, so this CRO has 2; then come the size 4, extension 0
    // and address 0x100 low byte first.
    EXPECT_TRUE(traced("CCP: CMD_SHORT_UP / 0f 02 04 00 00 01 00 00  -> Timeout\n")) << joined();

    // The next command meets the late CRM of the one that gave up first: it
    // must neither end the wait nor fill the CRM.
    master.answer = [&](const Bytes &cro) {
        // Both frames arrive within one send: first a success with the counter of the command
        // before, then the CRM that belongs to this CRO. Only the counter tells them apart.
        return std::vector<Bytes>{{0xFF, 0x00, uint8_t(cro[1] - 1), 0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
                                  master.standard_crm(cro)};
    };
    ASSERT_EQ(master.upload(0x40, 0, 4, value), 0);
    EXPECT_EQ(Bytes(value, value + 4), (Bytes{0x40, 0x41, 0x42, 0x43})) << "the late bytes were taken";
}

TEST_F(CcpMasterTest, StreamOfStaleCrmsEndsInTimeoutAfterOneDeadline)
{
    ASSERT_EQ(master.connect(), 0);
    master.set_response_timeout(100);
    master.answer = [](const Bytes &) { return std::vector<Bytes>{ScriptedCcp::nothing}; };
    // A node that keeps answering an earlier counter, for ten seconds at most.
    std::atomic<bool> stop{false};
    std::atomic<bool> feeding{true};
    // The counter of the last CRO sent, one behind the one the upload is about to use.
    const uint8_t stale = master.command_counter() - 1;
    std::thread node([&] {
        const auto end = std::chrono::steady_clock::now() + vyr_test::patience;
        const uint8_t crm[8] = {0xFF, 0x00, stale, 1, 2, 3, 4, 5};
        while (!stop && std::chrono::steady_clock::now() < end) {
            // Comes from a second thread while the upload waits. With a frame about each
            // millisecond, a wait that began its 100 ms anew for each frame would last as long as
            // the node feeds.
            master.receive(master.dto_id, crm, 8);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        feeding = false;
    });
    uint8_t value[4] = {};
    const int result = master.upload(0x100, 0, 4, value);
    // Read before the node is told to stop: still true means that the upload ended by its own
    // deadline.
    const bool returned_while_fed = feeding;
    stop = true;
    node.join();
    EXPECT_EQ(result, CalProtocolHandler::timed_out);
    EXPECT_TRUE(returned_while_fed) << "the stale CRMs held the command until they stopped";
    EXPECT_TRUE(traced(" -> Timeout\n"));
}

TEST_F(CcpMasterTest, DryRunSendsWithoutWaitingAndAnswersZeroedCrms)
{
    // A CRM with data came before dry run is on: none of it may show after.
    ScriptedCcp answered;
    // Leaves 0x55 in the CRM, a trace that would show if dry run handed out the old bytes.
    answered.answer = [](const Bytes &cro) -> std::vector<Bytes> {
        if (cro[0] == CcpMaster::cmd_short_up)
            return {{0xFF, 0x00, cro[1], 0x55}};
        return {};
    };
    uint8_t byte = 0;
    ASSERT_EQ(answered.connect(), 0);
    ASSERT_EQ(answered.upload(0x55, 0, 1, &byte), 0);
    answered.set_dry_run(true);
    uint8_t zeroed[3] = {9, 9, 9};
    EXPECT_EQ(answered.upload(0x10, 0, 3, zeroed), 0);
    EXPECT_EQ(Bytes(zeroed, zeroed + 3), Bytes(3, 0));
    // The whole CRM reads as zeros, PID included, with the full length of eight.
    EXPECT_EQ(Bytes(answered.crm(), answered.crm() + 8), Bytes(8, 0));
    EXPECT_EQ(answered.crm_length(), 8);

    master.set_dry_run(true);
    // A master that did wait for this silent slave would be stuck for the long timeout, so
    // returning quickly is part of the test.
    master.set_response_timeout(60000);
    master.answer = [](const Bytes &) { return std::vector<Bytes>{ScriptedCcp::nothing}; };
    ASSERT_EQ(master.connect(), 0);
    EXPECT_TRUE(master.is_connected());
    uint8_t value[3] = {9, 9, 9};
    EXPECT_EQ(master.upload(0x10, 0, 3, value), 0);
    EXPECT_EQ(Bytes(value, value + 3), Bytes(3, 0));
    EXPECT_EQ(Bytes(master.crm(), master.crm() + 8), Bytes(8, 0));
    // The zeroed CRM gives EXCHANGE_ID a text length of 0, so no UPLOAD follows; the three bytes
    // are one SHORT_UP.
    EXPECT_EQ(master.codes(), (Bytes{0x01, 0x17, 0x0F}));
    EXPECT_EQ(master.identification(0), nullptr) << "an EXCHANGE_ID without a text gives none";
    // CONNECT is four bytes long, the other CROs are filled up to eight.
    EXPECT_TRUE(traced("CCP: CMD_CONNECT / 01 00 34 12  -> Success\n")) << joined();
    EXPECT_TRUE(traced("CCP: CMD_EXCHANGE_ID / 17 01 00 00 00 00 00 00  -> Success\n")) << joined();
}

TEST_F(CcpMasterTest, ConnectTracesItsSteps)
{
    const std::string text = "ECU-7";
    master.set_seed_key_enabled(true);
    master.answer = [&](const Bytes &cro) -> std::vector<Bytes> {
        if (cro[0] == CcpMaster::cmd_exchange_id) {
            // EXCHANGE_ID leaves the MTA at the text, which is why the master uploads it without a
            // SET_MTA.
            master.mta = 0;
            return {{0xFF, 0x00, cro[1], uint8_t(text.size() + 1), 0, 0, 0, 0}};
        }
        if (cro[0] == CcpMaster::cmd_upload) {
            // The CRM is just as long as the piece asked for, and reads as zero behind the end of
            // the text.
            Bytes crm{0xFF, 0x00, cro[1]};
            for (int i = 0; i < cro[2]; ++i, ++master.mta)
                crm.push_back(master.mta < text.size() ? uint8_t(text[master.mta]) : 0);
            return {crm};
        }
        return {};
    };
    ASSERT_EQ(master.connect(), 0) << joined();
    // An index other than 0 gives the text too.
    EXPECT_STREQ(master.identification(3), "ECU-7");
    // EXCHANGE_ID, then the six bytes of the text and its zero in pieces of five.
    EXPECT_EQ(master.codes(), (Bytes{0x01, 0x17, 0x04, 0x04, 0x12, 0x13}));
    // Six bytes in pieces of 5 and 1, with the counters 2 and 3 behind CONNECT and EXCHANGE_ID.
    EXPECT_EQ(master.sent(CcpMaster::cmd_upload),
              (std::vector<Bytes>{{0x04, 2, 5, 0, 0, 0, 0, 0}, {0x04, 3, 1, 0, 0, 0, 0, 0}}));
    const std::vector<std::string> session = {"CCP_CONNECT: ->Success\n", "CCP_ID: length=6, str='ECU-7'\n",
                                              "seed=(78 56 34 12), locked=1\n"};
    for (const std::string &line : session)
        EXPECT_TRUE(traced(line)) << line << joined();
    EXPECT_FALSE(traced("key=(")) << "no handler, no key line";
    // Without a handler the key is four zero bytes.
    EXPECT_EQ(master.sent(CcpMaster::cmd_unlock), (std::vector<Bytes>{{0x13, 5, 0, 0, 0, 0, 0, 0}}));
}

// Each session step reads only what its CRM holds: EXCHANGE_ID its length
// byte (4 bytes), GET_SEED its lock and seed (8 bytes); a shorter successful
// CRM is a protocol error. A text whose UPLOAD fails is no identification.
TEST_F(CcpMasterTest, SessionStepsNeedTheBytesTheyReadAndKeepNothingOfAFailedOne)
{
    struct Case
    {
        const char *what;
        // The command whose success is answered with the bytes of `crm`; the other commands get
        // the standard CRM.
        uint8_t command;
        Bytes crm; // after the PID, return code and counter
        // Has the slave refuse the UPLOADs of the text with return code 0x30.
        bool refuse_upload;
        int result;
    };
    // The 4 byte case gives a text length of 0, the 8 byte case a lock of 0, so both sessions come
    // up. In 7 bytes the last seed byte is missing. The last case announces five bytes of text
    // that cannot be read.
    const Case cases[] = {
        {"EXCHANGE_ID in 4 bytes", CcpMaster::cmd_exchange_id, {0}, false, 0},
        {"GET_SEED in 8 bytes", CcpMaster::cmd_get_seed, {0, 1, 2, 3, 4}, false, 0},
        {"GET_SEED in 7 bytes", CcpMaster::cmd_get_seed, {1, 1, 2, 3}, false, CalProtocolHandler::protocol_error},
        {"EXCHANGE_ID whose text UPLOAD refuses", CcpMaster::cmd_exchange_id, {5, 0, 0, 0, 0}, true,
         CalProtocolHandler::protocol_error},
    };
    for (const Case &c : cases) {
        // A fresh slave for each case, so no identification or session of the case before can
        // show.
        ScriptedCcp slave;
        slave.set_seed_key_enabled(true);
        slave.answer = [&c](const Bytes &cro) -> std::vector<Bytes> {
            if (cro[0] == CcpMaster::cmd_upload && c.refuse_upload)
                return {{0xFF, 0x30, cro[1], 0, 0, 0, 0, 0}};
            if (cro[0] != c.command)
                return {};
            Bytes crm{0xFF, 0x00, cro[1]};
            crm.insert(crm.end(), c.crm.begin(), c.crm.end());
            return {crm};
        };
        EXPECT_EQ(slave.connect(), c.result) << c.what;
        // Null in the good cases too, since the slave there announces no text.
        EXPECT_EQ(slave.identification(0), nullptr) << c.what;
    }
}

// With trace DAQ off the session and DAQ set-up steps write no lines of their own.
TEST_F(CcpMasterTest, SessionAndDaqLinesNeedTraceDaq)
{
    AddOneKey key;
    master.set_seed_key_handler(&key);
    master.set_seed_key_enabled(true);
    master.set_trace_daq(false);
    master.set_trace_frames(false);
    master.answer = [&](const Bytes &cro) -> std::vector<Bytes> {
        if (cro[0] == CcpMaster::cmd_exchange_id) {
            master.mta = 0;
            // A text of three bytes, so the step that would trace an identification does run.
            return {{0xFF, 0x00, cro[1], 3, 0, 0, 0, 0}};
        }
        return {};
    };
    ASSERT_EQ(master.connect(), 0);
    EXPECT_NE(master.identification(0), nullptr);
    auto *list = new DaqList(&master, 1);
    list->insert_entry(new ByteEntry(1, 0x10, 2));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    // Shows that the set-up went as far as START_STOP; otherwise the missing lines would prove
    // nothing.
    EXPECT_FALSE(master.sent(CcpMaster::cmd_start_stop).empty());
    EXPECT_TRUE(trace.infos.empty()) << joined();
}

TEST_F(CcpMasterTest, SeedAndKeyOnlyWhenEnabledAndLocked)
{
    AddOneKey key;
    master.set_seed_key_handler(&key);
    ASSERT_EQ(master.connect(), 0);
    // A handler by itself is not enough, the switch must be on as well.
    EXPECT_TRUE(master.sent(CcpMaster::cmd_get_seed).empty()) << "seed and key is off by default";

    ScriptedCcp unlocked;
    unlocked.locked = 0;
    unlocked.set_seed_key_enabled(true);
    unlocked.set_seed_key_handler(&key);
    ASSERT_EQ(unlocked.connect(), 0);
    EXPECT_EQ(unlocked.sent(CcpMaster::cmd_get_seed), (std::vector<Bytes>{{0x12, 2, 0x02, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(unlocked.sent(CcpMaster::cmd_unlock).empty()) << "an unlocked resource needs no key";

    ScriptedCcp locked;
    locked.set_log_sink(&trace);
    locked.set_seed_key_enabled(true);
    locked.set_seed_key_handler(&key);
    // Refuses the key, so the result of UNLOCK has to come out of connect.
    locked.answer = [](const Bytes &cro) -> std::vector<Bytes> {
        if (cro[0] == CcpMaster::cmd_unlock)
            return {{0xFF, 0x33, cro[1], 0, 0, 0, 0, 0}};
        return {};
    };
    EXPECT_EQ(locked.connect(), CalProtocolHandler::access_denied);
    // AddOneKey adds one to each byte of the seed 78 56 34 12, which gives 79 57 35 13.
    EXPECT_EQ(locked.sent(CcpMaster::cmd_unlock), (std::vector<Bytes>{{0x13, 3, 0x79, 0x57, 0x35, 0x13, 0, 0}}));
    EXPECT_TRUE(traced("key=(79,57,35,13)\n")) << joined();
    EXPECT_TRUE(traced("CCP: CMD_UNLOCK / 13 03 79 57 35 13 00 00  -> RcAccessDenied\n")) << joined();
}

// A key handler that fills all the room it is given: the master gives it
// the four key bytes that the UNLOCK carries.
class FillingKey : public SeedKeyHandler
{
public:
    // Ignores the seed, notes how much room it was given and reports all of it as the key's
    // length.
    int compute_key(const uint8_t *, uint32_t, uint8_t *key, uint32_t key_size, uint16_t *key_length) override
    {
        room = key_size;
        std::fill(key, key + key_size, 0xAA);
        *key_length = uint16_t(key_size);
        return 0;
    }
    uint32_t room = 0;
};

TEST_F(CcpMasterTest, TheKeyIsFourBytes)
{
    FillingKey key;
    master.set_seed_key_handler(&key);
    master.set_seed_key_enabled(true);
    ASSERT_EQ(master.connect(), 0);
    EXPECT_EQ(key.room, 4u);
    // The key takes bytes 2 to 5; the two behind it stay zero although the handler wrote all it
    // could.
    EXPECT_EQ(master.sent(CcpMaster::cmd_unlock), (std::vector<Bytes>{{0x13, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0}}));
}

TEST_F(CcpMasterTest, MemoryNeedsASessionAndFollowsTheByteOrder)
{
    // Without a session each operation is refused before it sends, so the list of CROs stays
    // empty.
    uint8_t value[4];
    EXPECT_EQ(master.upload(0, 0, 4, value), CalProtocolHandler::not_connected);
    EXPECT_EQ(master.download(0, 0, 4, value), CalProtocolHandler::not_connected);
    EXPECT_EQ(master.setup_daq(), CalProtocolHandler::not_connected);
    EXPECT_EQ(master.disconnect(), CalProtocolHandler::not_connected);
    EXPECT_TRUE(master.cros.empty());

    // The interface gives the order as a number: 1 is Motorola.
    master.set_byte_order(1);
    ASSERT_EQ(master.connect(), 0);
    const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    // Seven bytes need both kinds of download: six in a DNLOAD_6 and one in a DNLOAD.
    ASSERT_EQ(master.download(0x12345678, 2, 7, data), 0);
    // The station address stays low byte first; the address goes high byte first.
    EXPECT_EQ(master.cros[0], (Bytes{0x01, 0x00, 0x34, 0x12}));
    // Byte 3 is the extension 2; the address follows high byte first.
    EXPECT_EQ(master.sent(CcpMaster::cmd_set_mta), (std::vector<Bytes>{{0x02, 2, 0, 2, 0x12, 0x34, 0x56, 0x78}}));
    EXPECT_EQ(master.sent(CcpMaster::cmd_dnload_6), (std::vector<Bytes>{{0x23, 3, 1, 2, 3, 4, 5, 6}}));
    // DNLOAD names its size in front of the data and is filled up with zeros, while DNLOAD_6 has
    // no size byte.
    EXPECT_EQ(master.sent(CcpMaster::cmd_dnload), (std::vector<Bytes>{{0x03, 4, 1, 7, 0, 0, 0, 0}}));

    // Whole pieces of six bytes leave no DNLOAD of nothing behind them.
    master.cros.clear();
    const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(master.download(0x100, 0, 12, twelve), 0);
    EXPECT_EQ(codes_of(master.cros), (Bytes{CcpMaster::cmd_set_mta, CcpMaster::cmd_dnload_6, CcpMaster::cmd_dnload_6}));
}

// A download sends the data in DNLOAD_6 pieces and one DNLOAD for the rest,
// and reads no byte behind the data: they end where a page that no one may
// read begins.
TEST_F(CcpMasterTest, DownloadReadsNoByteBeyondTheData)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void *mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    // The second of two neighbouring pages. Once it has no access rights, a read at `guard` or
    // behind it ends the test with a fault.
    uint8_t *const guard = static_cast<uint8_t *>(mapping) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    ASSERT_EQ(master.connect(), 0);
    struct Case
    {
        uint32_t length;
        std::vector<Bytes> pieces; // the DNLOAD_6 and DNLOAD CROs behind the SET_MTA, counter left out
    };
    // Covers lengths below, at and between whole pieces of six: 11 is 6 and 5, while 12 is 6 and 6
    // with no DNLOAD.
    const Case cases[] = {
        {5, {{0x03, 5, 1, 2, 3, 4, 5}}},
        {6, {{0x23, 1, 2, 3, 4, 5, 6}}},
        {11, {{0x23, 1, 2, 3, 4, 5, 6}, {0x03, 5, 7, 8, 9, 10, 11}}},
        {12, {{0x23, 1, 2, 3, 4, 5, 6}, {0x23, 7, 8, 9, 10, 11, 12}}},
    };
    for (const Case &c : cases) {
        // Puts the data so that its last byte lies right in front of the guarded page.
        uint8_t *const data = guard - c.length;
        for (uint32_t i = 0; i < c.length; ++i)
            data[i] = uint8_t(i + 1);
        master.cros.clear();
        ASSERT_EQ(master.download(0x100, 0, c.length, data), 0) << c.length;
        std::vector<Bytes> pieces;
        // Starts behind the SET_MTA and drops the counter, which goes on rising from case to case.
        for (size_t i = 1; i < master.cros.size(); ++i) {
            Bytes piece = master.cros[i];
            piece.erase(piece.begin() + 1);
            pieces.push_back(piece);
        }
        EXPECT_EQ(pieces, c.pieces) << c.length;
    }
    munmap(mapping, 2 * page);
}

// An upload puts each piece at its place in the buffer, and its CRM must
// hold the bytes of the piece: one byte short is a protocol error and leaves
// the buffer as it was, on both roads (SHORT_UP up to five bytes, SET_MTA and
// UPLOAD above).
TEST_F(CcpMasterTest, UploadTakesEachPieceOnlyFromACrmThatHoldsIt)
{
    ASSERT_EQ(master.connect(), 0);
    uint8_t read[8] = {};
    // Eight bytes are UPLOADs of 5 and 3, so the second piece must land at read + 5.
    ASSERT_EQ(master.upload(0x40, 0, 8, read), 0);
    EXPECT_EQ(Bytes(read, read + 8), (Bytes{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}));
    EXPECT_EQ(master.sent(CcpMaster::cmd_upload),
              (std::vector<Bytes>{{0x04, 3, 5, 0, 0, 0, 0, 0}, {0x04, 4, 3, 0, 0, 0, 0, 0}}));
    // Five bytes, all a CRM holds, are one SHORT_UP.
    ASSERT_EQ(master.upload(0x50, 1, 5, read), 0);
    EXPECT_EQ(master.sent(CcpMaster::cmd_short_up), (std::vector<Bytes>{{0x0F, 5, 5, 1, 0x50, 0, 0, 0}}));
    // Still the one of the eight byte upload: SHORT_UP carries its own address and extension.
    EXPECT_EQ(master.sent(CcpMaster::cmd_set_mta).size(), 1u);
    EXPECT_EQ(Bytes(read, read + 5), (Bytes{0x50, 0x51, 0x52, 0x53, 0x54}));
    // Nothing to read sends nothing.
    master.cros.clear();
    EXPECT_EQ(master.upload(0x50, 1, 0, read), 0);
    EXPECT_TRUE(master.cros.empty());
    EXPECT_FALSE(master.is_busy());

    // SET_MTA keeps its full answer, so the eight byte upload gets as far as its first UPLOAD.
    master.answer = [&](const Bytes &cro) -> std::vector<Bytes> {
        if (cro[0] != CcpMaster::cmd_short_up && cro[0] != CcpMaster::cmd_upload)
            return {};
        Bytes crm = master.standard_crm(cro);
        // Three leading bytes and the data less one: a piece of 3 comes in 5 bytes instead of 6.
        crm.resize(size_t(3 + cro[2] - 1));
        return {crm};
    };
    // Three bytes take the road of SHORT_UP, eight that of SET_MTA and UPLOAD.
    for (uint32_t length : {3u, 8u}) {
        uint8_t value[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(master.upload(0x40, 0, length, value), CalProtocolHandler::protocol_error) << length;
        // The pattern 0xEE would show even one byte copied before the length was checked.
        EXPECT_EQ(Bytes(value, value + 8), Bytes(8, 0xEE)) << length;
    }
}

TEST_F(CcpMasterTest, DaqListPacksItsEntriesBehindThePid)
{
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 3);
    list->set_receive_id(0x7E1);
    auto *first = new ByteEntry(3, 0x200, 4);
    auto *second = new ByteEntry(3, 0x300, 4, 1);
    auto *third = new ByteEntry(3, 0x400, 2);
    // Inserted out of address order on purpose of the check below, where the places follow the
    // addresses.
    for (ByteEntry *entry : {third, first, second})
        list->insert_entry(entry);
    master.insert_daq_list(list);
    auto *fixed = new DaqList(&master, 9);
    fixed->set_first_pid(0x40);
    fixed->set_first_pid_fixed(true);
    fixed->set_daq_number(5);
    // Seven bytes, the most one DTO holds behind its PID, so this list has a single full ODT.
    fixed->insert_entry(new ByteEntry(9, 0x10, 7));
    master.insert_daq_list(fixed);
    master.insert_daq_list(new DaqList(&master, 11)); // no entries: not set up
    master.cros.clear();
    ASSERT_EQ(master.setup_daq(), 0) << joined();

    EXPECT_EQ(std::make_pair(first->odt_number(), first->offset()), std::make_pair(0u, 1u));
    EXPECT_EQ(std::make_pair(second->odt_number(), second->offset()), std::make_pair(1u, 1u));
    EXPECT_EQ(std::make_pair(third->odt_number(), third->offset()), std::make_pair(1u, 5u));
    EXPECT_EQ(list->daq_number(), 0);
    EXPECT_EQ(list->odt_count(), 2u);
    EXPECT_EQ(list->first_pid(), 0u);
    EXPECT_EQ(fixed->daq_number(), 5);
    // The slave answers 5 * 8 = 40 for list 5, and the fixed 0x40 is not replaced by it.
    EXPECT_EQ(fixed->first_pid(), 0x40u) << "a fixed first PID stays";
    // One SET_S_STATUS, then each list's size query and its pointer and write pairs, one more
    // SET_S_STATUS, and last a START_STOP for each list. The lists are thus written in full before
    // the first one starts.
    EXPECT_EQ(master.codes(),
              (Bytes{0x0C, 0x14, 0x15, 0x16, 0x15, 0x16, 0x15, 0x16, 0x14, 0x15, 0x16, 0x0C, 0x06, 0x06}));
    // List 0 and the identifier its DTOs shall have, 0x7E1, low byte first in four bytes.
    EXPECT_EQ(master.sent(CcpMaster::cmd_get_daq_size)[0], (Bytes{0x14, 3, 0, 0, 0xE1, 0x07, 0, 0}));
    // Each value with its own extension.
    EXPECT_EQ(master.sent(CcpMaster::cmd_write_daq)[1], (Bytes{0x16, 7, 4, 1, 0x00, 0x03, 0, 0}));
    EXPECT_EQ(master.sent(CcpMaster::cmd_set_daq_ptr)[0], (Bytes{0x15, 4, 0, 0, 0, 0, 0, 0}));
    // The third pair: list 0, ODT 1, entry 1, as the third value shares ODT 1 with the second.
    EXPECT_EQ(master.sent(CcpMaster::cmd_set_daq_ptr)[2], (Bytes{0x15, 8, 0, 1, 1, 0, 0, 0}));
    // The session status is 0 while the lists are written and 2 before they start.
    EXPECT_EQ(master.sent(CcpMaster::cmd_set_s_status),
              (std::vector<Bytes>{{0x0C, 2, 0, 0, 0, 0, 0, 0}, {0x0C, 13, 2, 0, 0, 0, 0, 0}}));
    // Mode, list, last ODT, event channel and prescaler. The first list ends at ODT 1, the one
    // with the fixed PID at ODT 0.
    EXPECT_EQ(master.sent(CcpMaster::cmd_start_stop),
              (std::vector<Bytes>{{0x06, 14, 1, 0, 1, 3, 1, 0}, {0x06, 15, 1, 5, 0, 9, 1, 0}}));
    for (const char *line : {"CCP_GET_DAQ_SIZE: daq_size=8, first_pid=0\n",
                             "CCP_SET_DAQ_PTR: daq_list_number=0, odt_number=1, odt_entry_number=0\n",
                             "CCP_SET_DAQ_PTR: daq_list_number=0, odt_number=1, odt_entry_number=1\n",
                             "CCP_WRITE_DAQ: size=4, address=0300, address_ext=1\n",
                             "CCP_START/STOP: mode=1, daq=5, last_odt=0, evtch=9, prescaler=1\n"})
        EXPECT_TRUE(traced(line)) << line << joined();

    // DTOs: ODT 1 carries the second and third entries.
    const uint8_t dto[8] = {0x01, 0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0x00};
    EXPECT_EQ(master.receive(0x7E1, dto, 8), 0);
    EXPECT_EQ(second->taken(), (std::vector<Bytes>{{0xA1, 0xA2, 0xA3, 0xA4}}));
    EXPECT_EQ(third->taken(), (std::vector<Bytes>{{0xB1, 0xB2}}));
    EXPECT_TRUE(first->taken().empty());
    // A foreign identifier is no error, the frame is just passed over.
    EXPECT_EQ(master.receive(0x7E2, dto, 8), 0);
    EXPECT_EQ(second->taken().size(), 1u) << "a frame of another identifier is no DTO of the list";

    master.cros.clear();
    EXPECT_EQ(master.disconnect(), 0);
    // Disconnecting sends START_STOP with mode 0 and then DISCONNECT, with the counters that
    // follow the 15 of the set-up.
    EXPECT_EQ(master.cros, (std::vector<Bytes>{{0x06, 16, 0, 0, 0, 0, 0, 0}, {0x07, 17, 1, 0, 0x34, 0x12, 0, 0}}));
    EXPECT_FALSE(master.is_connected());
}

// Each ODT after the first starts at entry 0 and at the byte behind the PID.
TEST_F(CcpMasterTest, EachNewOdtStartsAtItsFirstEntryBehindThePid)
{
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 1);
    ByteEntry *const entries[] = {new ByteEntry(1, 0x10, 4), new ByteEntry(1, 0x20, 3), new ByteEntry(1, 0x30, 4),
                                  new ByteEntry(1, 0x40, 4)};
    for (ByteEntry *entry : entries)
        list->insert_entry(entry);
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    // 4 and 3 bytes fill the seven of ODT 0. The next four open ODT 1, and the three bytes left
    // there are too few for the last four, which open ODT 2.
    const std::pair<uint32_t, uint32_t> placed[] = {{0, 1}, {0, 5}, {1, 1}, {2, 1}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::make_pair(entries[i]->odt_number(), entries[i]->offset()), placed[i]) << i;
    std::vector<Bytes> pointers; // DAQ list, ODT, entry
    for (const Bytes &cro : master.sent(CcpMaster::cmd_set_daq_ptr))
        pointers.push_back({cro[2], cro[3], cro[4]});
    EXPECT_EQ(pointers, (std::vector<Bytes>{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 2, 0}}));
    EXPECT_EQ(list->odt_count(), 3u);
    EXPECT_EQ(master.sent(CcpMaster::cmd_start_stop).back()[4], 2) << "the last ODT";
}

// The interface takes a list made for no channel in particular for a
// signal's channel: START_STOP names the channel the list was moved to.
TEST_F(CcpMasterTest, StartStopNamesTheChannelTheListWasMovedTo)
{
    ASSERT_EQ(master.connect(), 0);
    // The highest uint32_t stands for no channel in particular until set_event_channel gives one.
    auto *list = new DaqList(&master, uint32_t(-1));
    list->set_event_channel(6);
    list->insert_entry(new ByteEntry(6, 0x10, 2));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    // The sixth CRO of the set-up, counter 7 after the two of connect; its byte 5 is the channel
    // 6.
    EXPECT_EQ(master.sent(CcpMaster::cmd_start_stop), (std::vector<Bytes>{{0x06, 7, 1, 0, 0, 6, 1, 0}}));
}

// Sets up a list of one value on event channels 1, 2, ... for each DAQ number
// given (-1: none) and answers the numbers that GET_DAQ_SIZE asked for.
std::vector<int> daq_numbers_asked(ScriptedCcp &master, const std::vector<int> &given)
{
    uint32_t event = 0;
    for (int number : given) {
        auto *list = new DaqList(&master, ++event);
        // Left unset for -1, so that the master has to choose the number.
        if (number >= 0)
            list->set_daq_number(number);
        list->insert_entry(new ByteEntry(event, 0x10, 2));
        master.insert_daq_list(list);
    }
    master.cros.clear();
    if (master.setup_daq() != 0)
        return {};
    std::vector<int> asked;
    // Byte 2 of GET_DAQ_SIZE is the number of the DAQ list.
    for (const Bytes &size : master.sent(CcpMaster::cmd_get_daq_size))
        asked.push_back(size[2]);
    return asked;
}

// A list's own DAQ number is used, 0 too, whatever number a list before it had.
TEST_F(CcpMasterTest, AListsOwnDaqNumberIsUsedZeroToo)
{
    ASSERT_EQ(master.connect(), 0);
    EXPECT_EQ(daq_numbers_asked(master, {1, 0}), (std::vector<int>{1, 0})) << joined();
    // Each list takes the first PID that GET_DAQ_SIZE answers for it.
    EXPECT_EQ(master.daq_lists()[0]->first_pid(), 8u);
    EXPECT_EQ(master.daq_lists()[1]->first_pid(), 0u);
    EXPECT_TRUE(traced("CCP_GET_DAQ_SIZE: daq_size=8, first_pid=8\n")) << joined();
}

// A list that the description gives no DAQ number takes the one after the
// list before it, so no two lists share a number.
TEST_F(CcpMasterTest, AListWithoutANumberTakesTheOneAfterTheListBefore)
{
    ASSERT_EQ(master.connect(), 0);
    EXPECT_EQ(daq_numbers_asked(master, {3, -1}), (std::vector<int>{3, 4})) << joined();
    EXPECT_EQ(master.daq_lists()[1]->daq_number(), 4);
}

TEST_F(CcpMasterTest, ValuesThatFitNoDtoAreRefusedBeforeAnyCommand)
{
    ASSERT_EQ(master.connect(), 0);
    // A value of no bytes, and one of 8 where a DTO has room for 7 behind its PID.
    for (uint32_t size : {0u, 8u}) {
        // Takes away the list of the round before, which would be refused for its own value.
        master.clear_daq_lists();
        auto *list = new DaqList(&master, 1);
        list->insert_entry(new ByteEntry(1, 0x10, size));
        master.insert_daq_list(list);
        master.cros.clear();
        EXPECT_EQ(master.setup_daq(), CalProtocolHandler::out_of_range) << size;
        EXPECT_TRUE(master.cros.empty());
    }
}

TEST_F(CcpMasterTest, ShortAndLongFramesAreRefused)
{
    ASSERT_EQ(master.connect(), 0);
    const uint8_t frame[9] = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    // Lengths too short for a CRM, and one byte more than a CAN frame of eight.
    for (int length : {0, 1, 3, 9})
        EXPECT_EQ(master.receive(0x7E1, frame, length), CalProtocolHandler::protocol_error) << length;
    // A CRM too short for the bytes an upload reads is a protocol error.
    master.answer = [](const Bytes &cro) { return std::vector<Bytes>{{0xFF, 0x00, cro[1], 0x11}}; };
    uint8_t value[5] = {};
    // The CRM holds one of the five data bytes asked for; the buffer must stay untouched, that
    // first byte included.
    EXPECT_EQ(master.upload(0x10, 0, 5, value), CalProtocolHandler::protocol_error);
    EXPECT_EQ(Bytes(value, value + 5), Bytes(5, 0));
    // GET_DAQ_SIZE reads the size and the first PID: five bytes hold them, four do not.
    auto *list = new DaqList(&master, 1);
    list->insert_entry(new ByteEntry(1, 0x10, 2));
    master.insert_daq_list(list);
    // Cut to 5 bytes the CRM still holds the first PID 0x20 in its last byte, cut to 4 it ends
    // behind the size.
    for (const std::pair<size_t, int> &c : {std::pair<size_t, int>{5, 0}, {4, CalProtocolHandler::protocol_error}}) {
        const size_t length = c.first;
        master.answer = [length](const Bytes &cro) {
            Bytes crm{0xFF, 0x00, cro[1], 8, 0x20};
            crm.resize(length);
            return cro[0] == CcpMaster::cmd_get_daq_size ? std::vector<Bytes>{crm} : std::vector<Bytes>{};
        };
        EXPECT_EQ(master.setup_daq(), c.second) << length;
    }
    // Taken from the 5 byte answer, and kept through the failed set-up after it.
    EXPECT_EQ(list->first_pid(), 0x20u);
    // A failing send.
    master.answer = nullptr;
    // The slave still answers with a proper CRM, yet the failed send decides the result.
    master.sent_result = CalProtocolHandler::transmit_error;
    EXPECT_EQ(master.upload(0x10, 0, 1, value), CalProtocolHandler::transmit_error);
    // A failure other than transmit_error comes out as a protocol error.
    master.sent_result = -1;
    EXPECT_EQ(master.upload(0x10, 0, 1, value), CalProtocolHandler::protocol_error);
    EXPECT_TRUE(traced(" -> TxError\n"));
}

TEST_F(CcpMasterTest, RandomFramesNeitherHangNorReadOutsideTheFrame)
{
    ASSERT_EQ(master.connect(), 0);
    std::vector<BoundsEntry *> entries;
    for (uint32_t channel = 0; channel < 3; ++channel) {
        auto *list = new DaqList(&master, channel);
        // Takes DTOs from any identifier, so the random identifiers below do not keep frames from
        // the entries.
        list->set_receive_id(DaqList::any_receive_id);
        for (uint32_t i = 0; i < 10; ++i) {
            // Sizes from 1 to 7 bytes, so the entries end at many different places in a DTO.
            entries.push_back(new BoundsEntry(channel * 0x100 + i * 8, 1 + i % 7));
            list->insert_entry(entries.back());
        }
        master.insert_daq_list(list);
    }
    ASSERT_EQ(master.setup_daq(), 0);
    // A fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 random(83);
    uint8_t frame[12];
    for (int round = 0; round < 100000; ++round) {
        // 0 to 11 bytes: empty frames and ones longer than the eight of CAN are among them.
        const int length = int(random() % sizeof frame);
        for (int i = 0; i < length; ++i)
            frame[i] = uint8_t(random());
        if (length > 0 && random() % 4 != 0)
            frame[0] %= 24; // mostly PIDs of the lists
        // Tells the entries where the current frame begins and ends; must be set before receive,
        // as they count what they are given from outside it.
        BoundsEntry::begin = frame;
        BoundsEntry::end = frame + length;
        master.receive(uint32_t(random() % 2), frame, length);
    }
    int samples = 0, outside = 0;
    for (const BoundsEntry *entry : entries) {
        samples += entry->samples;
        outside += entry->outside;
    }
    // Shows that many frames did reach the entries, without which a count of 0 outside would mean
    // little.
    EXPECT_GT(samples, 1000);
    EXPECT_EQ(outside, 0);
    uint8_t byte = 0;
    // Some random frames begin with 0xFF like a CRM; the upload must still get its own answer, the
    // low address byte 0x30.
    EXPECT_EQ(master.upload(0x30, 0, 1, &byte), 0) << "no stray frame took the place of a CRM";
    EXPECT_EQ(byte, 0x30);
}

TEST(CcpWaitTest, AFailedWaitEndsTheOperationWithItsResult)
{
    FailingWait<ScriptedCcp> master;
    ASSERT_EQ(master.connect(), 0);
    // The first number is what the wait gives, the second what the upload must return. The results
    // known to CalProtocolHandler pass through as they are, and -9, which is none of them, becomes
    // a protocol error.
    const std::pair<int, int> cases[] = {
        {CalProtocolHandler::busy, CalProtocolHandler::busy},
        {CalProtocolHandler::not_connected, CalProtocolHandler::not_connected},
        {CalProtocolHandler::protocol_error, CalProtocolHandler::protocol_error},
        {CalProtocolHandler::timed_out, CalProtocolHandler::timed_out},
        {CalProtocolHandler::access_denied, CalProtocolHandler::access_denied},
        {CalProtocolHandler::out_of_range, CalProtocolHandler::out_of_range},
        {CalProtocolHandler::transmit_error, CalProtocolHandler::transmit_error},
        {-9, CalProtocolHandler::protocol_error},
    };
    for (const auto &[waited, result] : cases) {
        master.result = waited;
        uint8_t byte = 0;
        EXPECT_EQ(master.upload(0x10, 0, 1, &byte), result) << waited;
    }
}

TEST_F(CcpMasterTest, BusyWhileAnOperationRuns)
{
    std::vector<bool> seen;
    // Runs inside send, so it sees the busy mark in the middle of each command; the empty list it
    // returns keeps the standard CRM coming.
    master.answer = [&](const Bytes &) {
        seen.push_back(master.is_busy());
        return std::vector<Bytes>{};
    };
    uint8_t bytes[7] = {};
    // The order matters: connect opens the session that the following operations need, and
    // disconnect comes last because it ends it.
    const std::pair<const char *, std::function<int()>> operations[] = {
        {"connect", [&] { return master.connect(); }},
        {"short upload", [&] { return master.upload(0x10, 0, 2, bytes); }},
        {"upload", [&] { return master.upload(0x10, 0, 7, bytes); }},
        {"download", [&] { return master.download(0x10, 0, 7, bytes); }},
        {"session check", [&] { return master.check_session(); }},
        {"disconnect", [&] { return master.disconnect(); }},
    };
    expect_busy_while_each_runs(master, seen, operations);
}

TEST_F(CcpMasterTest, RefusedSessionStepEndsConnect)
{
    struct Case
    {
        uint8_t refused;
        // The codes the slave must have seen when connect gives up; the refused one is the last.
        Bytes sent;
        // Once CONNECT itself succeeded the session counts as open, even if a later step makes
        // connect return an error.
        bool connected;
    };
    // The refusals carry a byte 3 that EXCHANGE_ID would read as a length and
    // GET_SEED as a lock.
    const Case cases[] = {{CcpMaster::cmd_connect, {0x01}, false},
                          {CcpMaster::cmd_exchange_id, {0x01, 0x17}, true},
                          {CcpMaster::cmd_get_seed, {0x01, 0x17, 0x12}, true}};
    for (const Case &c : cases) {
        ScriptedCcp slave;
        slave.set_seed_key_enabled(true);
        slave.answer = [refused = c.refused](const Bytes &cro) -> std::vector<Bytes> {
            if (cro[0] == refused)
                return {{0xFF, 0x30, cro[1], 5, 0, 0, 0, 0}};
            return {};
        };
        EXPECT_EQ(slave.connect(), CalProtocolHandler::protocol_error) << int(c.refused);
        EXPECT_EQ(slave.codes(), c.sent) << int(c.refused);
        EXPECT_EQ(slave.is_connected(), c.connected) << int(c.refused);
        EXPECT_EQ(slave.identification(0), nullptr);
    }
}

TEST_F(CcpMasterTest, CrmIsNeverADto)
{
    ASSERT_EQ(master.connect(), 0);
    // A fixed first PID whose second ODT has the CRM's PID.
    auto *list = new DaqList(&master, 1);
    list->set_receive_id(DaqList::any_receive_id);
    // With the first PID 0xFE the second ODT has PID 0xFF, the same as a CRM.
    list->set_first_pid(0xFE);
    list->set_first_pid_fixed(true);
    // Fills ODT 0 completely, which pushes the second entry into ODT 1.
    auto *first = new ByteEntry(1, 0x10, 7);
    auto *second = new ByteEntry(1, 0x20, 2);
    list->insert_entry(first);
    list->insert_entry(second);
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    ASSERT_EQ(second->odt_number(), 1u);
    uint8_t byte = 0;
    // Its CRM arrives on an identifier that the list accepts, and with the PID of the second ODT.
    ASSERT_EQ(master.upload(0x10, 0, 1, &byte), 0);
    EXPECT_TRUE(second->samples.empty()) << "CRMs fed the entry of PID 0xFF";
}

TEST_F(CcpMasterTest, SessionCheckAsksForTheSessionStatus)
{
    EXPECT_EQ(master.check_session(), CalProtocolHandler::not_connected);
    EXPECT_TRUE(master.cros.empty());
    ASSERT_EQ(master.connect(), 0);
    master.cros.clear();
    EXPECT_EQ(master.check_session(), 0);
    // GET_S_STATUS with counter 2 and no parameters, the first CRO after the two of connect.
    EXPECT_EQ(master.cros, (std::vector<Bytes>{{0x0D, 2, 0, 0, 0, 0, 0, 0}}));
    master.answer = [](const Bytes &) { return std::vector<Bytes>{ScriptedCcp::nothing}; };
    EXPECT_EQ(master.check_session(), CalProtocolHandler::timed_out);
    EXPECT_TRUE(traced("CCP: CMD_GET_S_STATUS / 0d 03 00 00 00 00 00 00  -> Timeout\n")) << joined();
}

// Memory transfers stop at the first command the slave refuses.
TEST_F(CcpMasterTest, RefusedCommandEndsTheTransfer)
{
    ASSERT_EQ(master.connect(), 0);
    struct Case
    {
        bool download;
        uint8_t refused;
    };
    // Each command a transfer can consist of, refused in turn.
    const Case cases[] = {{true, CcpMaster::cmd_set_mta},   {true, CcpMaster::cmd_dnload_6},
                          {true, CcpMaster::cmd_dnload},    {false, CcpMaster::cmd_set_mta},
                          {false, CcpMaster::cmd_upload},   {false, CcpMaster::cmd_short_up}};
    for (const Case &c : cases) {
        master.answer = [refused = c.refused](const Bytes &cro) -> std::vector<Bytes> {
            if (cro[0] == refused)
                return {{0xFF, 0x33, cro[1], 0, 0, 0, 0, 0}};
            return {};
        };
        master.cros.clear();
        uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
        // Four bytes make the upload use SHORT_UP. Seven make an upload use SET_MTA and UPLOAD,
        // and a download use SET_MTA, DNLOAD_6 and DNLOAD.
        const uint32_t length = c.refused == CcpMaster::cmd_short_up ? 4 : 7;
        EXPECT_EQ(c.download ? master.download(0x100, 0, length, data) : master.upload(0x100, 0, length, data),
                  CalProtocolHandler::access_denied)
            << int(c.refused);
        ASSERT_FALSE(master.cros.empty());
        EXPECT_EQ(master.cros.back()[0], c.refused) << "nothing after the refused command";
    }
}

TEST_F(CcpMasterTest, RefusedDaqCommandEndsTheSetUp)
{
    // SET_S_STATUS, GET_DAQ_SIZE, SET_DAQ_PTR, WRITE_DAQ, SET_S_STATUS, START_STOP.
    for (size_t refused = 0; refused < 6; ++refused) {
        ScriptedCcp slave;
        ASSERT_EQ(slave.connect(), 0);
        auto *list = new DaqList(&slave, 1);
        list->insert_entry(new ByteEntry(1, 0x10, 2));
        slave.insert_daq_list(list);
        const size_t first = slave.cros.size();
        slave.answer = [&slave, first, refused](const Bytes &cro) -> std::vector<Bytes> {
            // The slave records a CRO before it asks `answer`, so size() - 1 is the index of the
            // current one, counted from the end of connect.
            if (slave.cros.size() - 1 == first + refused)
                return {{0xFF, 0x33, cro[1], 0, 0, 0, 0, 0}};
            return {};
        };
        EXPECT_EQ(slave.setup_daq(), CalProtocolHandler::access_denied) << refused;
        // The refused CRO is the last: with index 2 refused, three were sent.
        EXPECT_EQ(slave.cros.size() - first, refused + 1) << refused;
        // Refused before GET_DAQ_SIZE answered, the list has no first PID of
        // the slave: 0, which the supplementary file then names.
        if (refused <= 1) {
            EXPECT_EQ(list->first_pid(), 0u) << refused;
        }
    }

    // A set-up refused before any command leaves no ODT of the one before.
    ASSERT_EQ(master.connect(), 0);
    auto *list = new DaqList(&master, 1);
    list->insert_entry(new ByteEntry(1, 0x10, 2));
    master.insert_daq_list(list);
    ASSERT_EQ(master.setup_daq(), 0);
    EXPECT_EQ(list->odt_count(), 1u);
    // Eight bytes fit no DTO, so this set-up fails before it sends and must leave no ODT of the
    // earlier one.
    list->insert_entry(new ByteEntry(1, 0x20, 8));
    EXPECT_EQ(master.setup_daq(), CalProtocolHandler::out_of_range);
    EXPECT_EQ(list->odt_count(), 0u);
}

TEST_F(CcpMasterTest, OnlyDtosOfTheListsOdtsTellThatItSends)
{
    ASSERT_EQ(master.connect(), 0);
    ManualMeasurementClock measurement;
    // The clock counts in microseconds here: 5000000 show up below as 5000 ms.
    measurement.clock.advance(5000000);
    auto *list = new DaqList(&master, 1);
    list->set_receive_id(0x7E1);
    // First PID 4 and one ODT, so 4 is the single PID that belongs to the list.
    list->set_first_pid(4);
    list->set_first_pid_fixed(true);
    auto *value = new ByteEntry(1, 0x10, 2);
    list->insert_entry(value);
    master.insert_daq_list(list);
    // Before the set-up the list has no ODTs: a slave still sending from an
    // earlier session feeds no value.
    const uint8_t early[4] = {4, 9, 9, 9};
    EXPECT_EQ(master.receive(0x7E1, early, 4), 0);
    EXPECT_TRUE(value->samples.empty()) << "a DTO before the set-up";
    ASSERT_EQ(master.setup_daq(), 0);
    ASSERT_EQ(list->odt_count(), 1u);
    // The neighbours on both sides of PID 4; they are accepted without an error but must set no
    // time of a last packet.
    for (uint8_t pid : {uint8_t(3), uint8_t(5)}) {
        const uint8_t dto[4] = {pid, 1, 2, 3};
        EXPECT_EQ(master.receive(0x7E1, dto, 4), 0);
    }
    EXPECT_EQ(list->last_packet_ms(), 0u) << "PIDs outside the list";
    EXPECT_TRUE(value->samples.empty());
    const uint8_t dto[4] = {4, 1, 2, 3};
    EXPECT_EQ(master.receive(0x7E1, dto, 4), 0);
    EXPECT_EQ(list->last_packet_ms(), 5000u);
    // The entry takes its two bytes behind the PID; the third data byte belongs to no value.
    EXPECT_EQ(value->samples, (std::vector<Bytes>{{1, 2}}));
}

TEST_F(CcpMasterTest, ResetBringsBackTheStartValues)
{
    // Moves the settings away from their start values and then connects, so that reset has a
    // session, a text and a seed to clear.
    master.set_station_address(0xBEEF);
    master.set_byte_order(CcpMaster::motorola);
    master.set_seed_key_enabled(true);
    master.set_trace_daq(false);
    master.set_trace_frames(false);
    master.answer = [](const Bytes &cro) -> std::vector<Bytes> {
        if (cro[0] == CcpMaster::cmd_exchange_id)
            return {{0xFF, 0x00, cro[1], 2, 0, 0, 0, 0}};
        return {};
    };
    ASSERT_EQ(master.connect(), 0);
    ASSERT_NE(master.identification(0), nullptr);
    // Makes sure that there is a seed, or the zeros after reset would prove nothing.
    ASSERT_EQ(master.seed()[0], 0x78);

    master.reset();
    EXPECT_EQ(master.station_address(), CcpMaster::default_station_address);
    EXPECT_EQ(master.byte_order(), CcpMaster::intel);
    EXPECT_FALSE(master.seed_key_enabled());
    // The next session begins its CROs at 0 again, which a plain reconnect does not do.
    EXPECT_EQ(master.command_counter(), 0);
    EXPECT_EQ(master.crm_length(), 0);
    EXPECT_EQ(master.identification(0), nullptr);
    EXPECT_EQ(Bytes(master.seed(), master.seed() + 4), Bytes(4, 0));
    EXPECT_EQ(master.max_cto(), 8u);
    EXPECT_EQ(master.max_dto(), 8u);
    EXPECT_TRUE(master.trace_daq());
    EXPECT_TRUE(master.trace_frames());
    EXPECT_FALSE(master.is_connected());
    EXPECT_FALSE(master.is_busy());
}

} // namespace
