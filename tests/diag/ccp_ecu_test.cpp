// The CCP master against the CCP ECU process on the vrbus daemon, reached
// through a CAN interface of the program: the session with seed and key, the
// command sequences of uploads and downloads read back from the ECU's
// memory, DAQ lists whose DTOs reach their entries, and an ECU that mixes
// hostile frames into its answers.
#include "core/seed_key_library.h"
#include "tests/diag/ccp_ecu.h"
#include "tests/diag/master_test_support.h"
#include "tests/interfaces/can_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using ccp_ecu::EcuProcess;

// Fixture of the tests against the ECU process. The pointers stay null until a test calls start(),
// so TearDown must cope with a test that never got that far.
class CcpEcuTest : public can_test::CanFixture
{
protected:
    // Starts the ECU with the switches and the measurement of one CAN
    // interface that carries the master.
    void start(const QStringList &switches = {})
    {
        // The constructor blocks until the process prints its ready line, so no CRO goes out
        // before the ECU listens.
        ecu = std::make_unique<EcuProcess>(switches);
        ASSERT_TRUE(ecu->ready()) << "the ECU process did not come up";
        VyrCanIf *can = make("CAN");
        // The master's constructor adds it to the interface as the handler for DTOs, which is why
        // it is made before the measurement starts.
        master = std::make_unique<ccp_ecu::CanCcpMaster>(can);
        master->set_log_sink(&trace);
        master->set_response_timeout(5000);
        measurement = std::make_unique<can_test::Measurement>(std::vector<VyrCanIf *>{can});
        ASSERT_EQ(measurement->start(), 0);
    }
    // Takes down in the reverse order of start(): the measurement goes before the master that
    // handles its frames, and the master's destructor still needs the interface to remove its
    // handler. stop() returns at once on a process that has ended, so the later destructor of the
    // ECU does no harm.
    void TearDown() override
    {
        measurement.reset();
        master.reset();
        if (ecu)
            ecu->stop();
    }
    // Matches a part of a line, so a test can leave out what varies, such as the counter of a CRO.
    bool traced(const std::string &line) const
    {
        for (const std::string &text : trace.infos)
            if (text.find(line) != std::string::npos)
                return true;
        return false;
    }
    // The CROs logged after the first `first` ones: a test takes commands().size() before an
    // operation and passes it here, so 7 before and 10 now gives the last three. The clamp keeps
    // the iterator inside a log that is shorter than expected. It relies on the ECU having logged
    // a command by the time the master has its answer.
    std::vector<Bytes> cros_since(size_t first) const
    {
        std::vector<Bytes> all = ecu->commands();
        return std::vector<Bytes>(all.begin() + long(std::min(first, all.size())), all.end());
    }
    // Declared first and so destroyed last: the master holds a pointer to it as its log sink.
    RecordingSink trace;
    std::unique_ptr<EcuProcess> ecu;
    std::unique_ptr<ccp_ecu::CanCcpMaster> master;
    std::unique_ptr<can_test::Measurement> measurement;
};

TEST_F(CcpEcuTest, SessionWithSeedAndKeyThroughTheTestLibrary)
{
    start({"--seed-key"});
    // The library works on behalf of the first interface, under whose name the shell later shows
    // the key.
    SeedKeyLibrary keys(owned.front().get(), vyr_test::bin_dir() + "/libvyr_test_seedkey.so");
    ASSERT_TRUE(keys.is_loaded());
    master->set_seed_key_handler(&keys);
    master->set_seed_key_enabled(true);
    ASSERT_EQ(master->connect(), 0) << testing::PrintToString(trace.infos);
    EXPECT_STREQ(master->identification(0), ccp_ecu::identification);

    std::vector<Bytes> cros = ecu->commands();
    ASSERT_FALSE(cros.empty());
    EXPECT_EQ(cros[0], (Bytes{0x01, 0x00, 0x34, 0x12})) << "CONNECT with the station address low byte first";
    // CONNECT, EXCHANGE_ID, the 13 bytes of the text in pieces of 5, GET_SEED, UNLOCK.
    EXPECT_EQ(codes_of(cros), (Bytes{0x01, 0x17, 0x04, 0x04, 0x04, 0x12, 0x13}));
    // The seventh CRO has counter 6, followed by the four key bytes and two bytes of padding.
    EXPECT_EQ(cros.back(), (Bytes{0x13, 6, 0x22, 0x0c, 0x6e, 0x48, 0, 0}));
    EXPECT_TRUE(traced("seed=(78 56 34 12), locked=1\n"));
    EXPECT_TRUE(traced("key=(22,0c,6e,48)\n"));
    EXPECT_TRUE(traced("CCP_ID: length=13, str='VYR-ECU-CCP21'\n"));
    // The line may reach the shell after connect has returned, so the check waits for it if it is
    // not there yet.
    EXPECT_TRUE(shell.has_line(owned.front()->name() + ": Key:  22 0c 6e 48\n") ||
                shell.wait_until([&] { return shell.has_line(owned.front()->name() + ": Key:  22 0c 6e 48\n"); }));

    // The session ends; a master without a library sends the zero key, which
    // the ECU refuses.
    ASSERT_EQ(master->disconnect(), 0);
    // DISCONNECT has the next counter, 7, and names the station low byte first, as CONNECT does.
    EXPECT_EQ(ecu->commands().back(), (Bytes{0x07, 7, 0x01, 0x00, 0x34, 0x12, 0, 0}));
    master->set_seed_key_handler(nullptr);
    EXPECT_EQ(master->connect(), CalProtocolHandler::access_denied);
    // The counter runs on across sessions: CONNECT 8, EXCHANGE_ID 9, three UPLOADs 10 to 12,
    // GET_SEED 13 and UNLOCK 14.
    EXPECT_EQ(ecu->commands().back(), (Bytes{0x13, 14, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(traced("CCP: CMD_UNLOCK / 13 0e 00 00 00 00 00 00  -> RcAccessDenied\n"));
}

TEST_F(CcpEcuTest, UploadsAndDownloadsWithTheirCommandSequences)
{
    start();
    ASSERT_EQ(master->connect(), 0);
    // The two patterns share no value, so data from the wrong address shows up in the comparisons.
    const Bytes twelve{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes thirteen{21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};

    size_t first = ecu->commands().size();
    ASSERT_EQ(master->download(0x2000, 0, 12, twelve.data()), 0);
    EXPECT_EQ(codes_of(cros_since(first)), (Bytes{0x02, 0x23, 0x23})) << "12 bytes: no DNLOAD";
    first = ecu->commands().size();
    ASSERT_EQ(master->download(0x3000, 1, 13, thirteen.data()), 0);
    std::vector<Bytes> cros = cros_since(first);
    // 13 bytes are two DNLOAD_6 and one DNLOAD behind the SET_MTA.
    EXPECT_EQ(codes_of(cros), (Bytes{0x02, 0x23, 0x23, 0x03}));
    EXPECT_EQ(cros[0][3], 1) << "the extension";
    EXPECT_EQ(cros[3][2], 1) << "one byte left for DNLOAD";

    Bytes five(5), six(6), thirteen_back(13);
    first = ecu->commands().size();
    // Five bytes fit one CRM behind its three leading bytes, so a single SHORT_UP does. Address
    // 0x2003 is the fourth byte of the twelve, hence 4 to 8.
    ASSERT_EQ(master->upload(0x2003, 0, 5, five.data()), 0);
    EXPECT_EQ(codes_of(cros_since(first)), (Bytes{0x0F}));
    EXPECT_EQ(five, (Bytes{4, 5, 6, 7, 8}));
    first = ecu->commands().size();
    // One byte more than a CRM holds: SET_MTA, then UPLOADs of 5 and 1 bytes that run on from the
    // same address.
    ASSERT_EQ(master->upload(0x2006, 0, 6, six.data()), 0);
    cros = cros_since(first);
    EXPECT_EQ(codes_of(cros), (Bytes{0x02, 0x04, 0x04}));
    EXPECT_EQ(cros[1][2], 5);
    EXPECT_EQ(cros[2][2], 1);
    EXPECT_EQ(six, (Bytes{7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(master->upload(0x3000, 1, 13, thirteen_back.data()), 0);
    EXPECT_EQ(thirteen_back, thirteen);
    ASSERT_EQ(master->upload(0x3000, 0, 5, five.data()), 0);
    EXPECT_EQ(five, Bytes(5, 0)) << "extension 0 is another address space";

    // Past the ECU's memory.
    EXPECT_EQ(master->upload(0xFFFE, 0, 4, five.data()), CalProtocolHandler::out_of_range);
    // Checked in two parts because the CRO bytes between them carry the running counter.
    EXPECT_TRUE(traced("CCP: CMD_SHORT_UP / "));
    EXPECT_TRUE(traced(" -> RcParametersOutOfRange\n"));
}

// Runs the DAQ list of 4, 4 and 2 bytes (the counter, 4 bytes in extension
// 1, 2 bytes) until the counter came `rounds` times.
struct DaqRun
{
    // Plain pointers for looking at the samples; the entries themselves are handed to the list,
    // and this struct deletes nothing.
    ByteEntry *counter;
    ByteEntry *wide;
    ByteEntry *narrow;
};

// Needs an open session, since it first downloads known values to 0x0200 and 0x0300 for the DTOs
// to bring back. It uses EXPECT because gtest's ASSERT macros do not work in a function that
// returns a value.
DaqRun set_up_list(ccp_ecu::CanCcpMaster &master)
{
    const Bytes wide{0xA1, 0xA2, 0xA3, 0xA4};
    const Bytes narrow{0xB1, 0xB2};
    EXPECT_EQ(master.download(0x0200, 1, 4, wide.data()), 0);
    EXPECT_EQ(master.download(0x0300, 0, 2, narrow.data()), 0);
    auto *list = new DaqList(&master, 1);
    list->set_receive_id(ccp_ecu::dto_id);
    DaqRun run{new ByteEntry(1, ccp_ecu::counter_address, 4), new ByteEntry(1, 0x0200, 4, 1),
               new ByteEntry(1, 0x0300, 2)};
    // Inserted out of order: the places the tests expect follow the addresses 0x0100, 0x0200,
    // 0x0300 and not the order of insertion.
    for (ByteEntry *entry : {run.narrow, run.counter, run.wide})
        list->insert_entry(entry);
    master.insert_daq_list(list);
    return run;
}

// Puts the four bytes together low byte first: 01 02 00 00 is 0x0201, or 513.
uint32_t counter_value(const Bytes &sample)
{
    return uint32_t(sample[0] | sample[1] << 8 | sample[2] << 16 | sample[3] << 24);
}

void expect_samples(const DaqRun &run)
{
    ASSERT_TRUE(can_test::eventually([&] { return run.counter->taken().size() >= 5; }));
    // A copy, so that the comparison works on a fixed set while the interface's thread may add
    // further samples.
    const std::vector<Bytes> counts = run.counter->taken();
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_GT(counter_value(counts[i]), counter_value(counts[i - 1])) << "the ECU counts up between rounds";
    for (const Bytes &sample : run.wide->taken())
        EXPECT_EQ(sample, (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
    for (const Bytes &sample : run.narrow->taken())
        EXPECT_EQ(sample, (Bytes{0xB1, 0xB2}));
    // Without these two checks the loops above would pass on entries that got no sample.
    EXPECT_FALSE(run.wide->taken().empty());
    EXPECT_FALSE(run.narrow->taken().empty());
}

TEST_F(CcpEcuTest, DaqListSendsItsDtosUntilDisconnect)
{
    start();
    ASSERT_EQ(master->connect(), 0);
    const DaqRun run = set_up_list(*master);
    // Counted after set_up_list, so its downloads stay out of the sequence checked below.
    const size_t first = ecu->commands().size();
    ASSERT_EQ(master->setup_daq(), 0) << testing::PrintToString(trace.infos);
    // A DTO has seven bytes behind its PID. The counter takes bytes 1 to 4 of ODT 0, the next four
    // bytes no longer fit and open ODT 1, and the narrow value follows them at byte 5.
    EXPECT_EQ(std::make_pair(run.counter->odt_number(), run.counter->offset()), std::make_pair(0u, 1u));
    EXPECT_EQ(std::make_pair(run.wide->odt_number(), run.wide->offset()), std::make_pair(1u, 1u));
    EXPECT_EQ(std::make_pair(run.narrow->odt_number(), run.narrow->offset()), std::make_pair(1u, 5u));
    const std::vector<Bytes> cros = cros_since(first);
    // One SET_S_STATUS and GET_DAQ_SIZE, a SET_DAQ_PTR and WRITE_DAQ pair for each of the three
    // values, SET_S_STATUS again, then START_STOP.
    EXPECT_EQ(codes_of(cros), (Bytes{0x0C, 0x14, 0x15, 0x16, 0x15, 0x16, 0x15, 0x16, 0x0C, 0x06}));
    EXPECT_EQ(Bytes(cros[1].begin() + 2, cros[1].end()), (Bytes{0, 0, 0xE1, 0x07, 0, 0})) << "GET_DAQ_SIZE";
    EXPECT_EQ(Bytes(cros[5].begin() + 2, cros[5].end()), (Bytes{4, 1, 0x00, 0x02, 0, 0})) << "WRITE_DAQ, extension 1";
    // Mode 1, DAQ list 0, last ODT 1, event channel 1 and prescaler 1 in two bytes, low byte
    // first.
    EXPECT_EQ(Bytes(cros[9].begin() + 2, cros[9].end()), (Bytes{1, 0, 1, 1, 1, 0})) << "START_STOP";
    expect_samples(run);

    ASSERT_EQ(master->disconnect(), 0);
    EXPECT_EQ(codes_of(ecu->commands()).back(), 0x07);
    // command_counter() is the number of the next CRO, so DISCONNECT had one less and the
    // START_STOP with mode 0 before it two less.
    EXPECT_EQ(ecu->commands()[ecu->commands().size() - 2],
              (Bytes{0x06, uint8_t(master->command_counter() - 2), 0, 0, 0, 0, 0, 0}));
    // The ECU stopped the list before it answered: no DTO follows.
    const size_t after = run.counter->taken().size();
    // Gives a frame still under way time to arrive before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(run.counter->taken().size(), after);
}

TEST_F(CcpEcuTest, HostileFramesOfTheEcuAreRefusedOrIgnored)
{
    start({"--hostile"});
    ASSERT_EQ(master->connect(), 0);
    EXPECT_STREQ(master->identification(0), ccp_ecu::identification);
    const DaqRun run = set_up_list(*master);
    Bytes back(6);
    // Reads back what set_up_list downloaded; four of the six bytes of the buffer are used.
    ASSERT_EQ(master->upload(0x0200, 1, 4, back.data()), 0);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 4), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
    ASSERT_EQ(master->setup_daq(), 0);
    // Short DTOs, DTOs that end before their entries and PIDs past every list
    // come with every round: only whole samples arrive.
    expect_samples(run);
    for (const ByteEntry *entry : {run.counter, run.wide, run.narrow})
        for (const Bytes &sample : entry->taken())
            EXPECT_EQ(sample.size(), entry->size());
    ASSERT_EQ(master->disconnect(), 0);
}

} // namespace
