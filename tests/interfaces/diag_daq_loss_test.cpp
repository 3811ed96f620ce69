// A slave lost during a measurement that only receives DAQ lists: the real
// XCP slave on 127.0.0.1 is killed while its main loop's list runs. Its
// silence is timed by the stepped measurement clock; once the list has been
// quiet for its bound the interface asks the slave for its status and, with
// no answer, reports the broken communication by its fail action. After a
// reconnect the list is set up again and its samples come anew.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/vyr_signal_listener.h"
#include "core/vyr_signal_list.h"
#include "diag/calibration/daq_list.h"
#include "diag/calibration/xcp_master.h"
#include "settings/debug_trace.h"
#include "tests/interfaces/diag_slave_support.h"
#include "tests/common/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

class CountingListener : public VyrSignalListener
{
public:
    ~CountingListener() override { detach(); }
    void value_changed(const SignalValue &) override { ++count; }
    std::atomic<int> count{0};
};

// The debug trace, where the master writes each command it sends during a
// measurement, written into a file while it lives (the trace goes to stderr).
class DebugTraceFile
{
public:
    DebugTraceFile()
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        m_file = std::tmpfile();
        dup2(fileno(m_file), STDERR_FILENO);
        set_debug_trace_enabled(true);
    }
    ~DebugTraceFile()
    {
        set_debug_trace_enabled(false);
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        std::fclose(m_file);
    }
    // The lines written so far that hold both parts.
    int count(const char *part, const char *other) const
    {
        std::fflush(stderr);
        std::rewind(m_file);
        int found = 0;
        char line[512];
        while (std::fgets(line, sizeof line, m_file))
            found += std::strstr(line, part) && std::strstr(line, other);
        return found;
    }

private:
    int m_saved = -1;
    std::FILE *m_file = nullptr;
};

class DiagDaqLoss : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!ecu.start_slave(why))
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        if (ecu.diag)
            ecu.diag->clear_signal_listeners();
        ecu.stop();
    }

    int error_events() const
    {
        int count = 0;
        for (const auto &event : shell.events)
            count += event.type == vyr_event_error;
        return count;
    }
    // Moves the measurement clock to `ms` after the measurement's start and
    // lets the interface's thread bring its wheel there (the thread passes
    // its checks on the way).
    void clock_to(uint32_t ms)
    {
        clock.clock.set_ms(m_start_ms + ms);
        ASSERT_TRUE(eventually([&] { return shell.wheel.current_time() >= ms; })) << ms;
    }
    int start_measurement()
    {
        m_start_ms += 60000;
        clock.clock.set_ms(m_start_ms);
        shell.wheel.clear();
        shell.wheel.set_time(0);
        return ecu.start();
    }
    // The ECU's global counter measured through the list of its main loop,
    // once 50 of its samples have come.
    void measure_the_counter(CountingListener &samples)
    {
        ecu.make({{"global_counter", -1, "mainloop"}});
        ASSERT_EQ(ecu.diag->add_signal_listener(&samples, ecu.diag->signal_list()->find("global_counter")), 0);
        ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
        ASSERT_TRUE(eventually([&] { return samples.count >= 50; })) << shell.all_lines();
    }
    // Another command stops the slave's DAQ lists behind the master's back
    // (behind its LEN and CTR, START_STOP_SYNCH to stop all, or
    // START_STOP_DAQ_LIST to stop the one of that number): the session
    // stays and the slave answers. The answer to the stop, which comes after
    // the list's last packets, must be in before a poll of the master's waits
    // for its own.
    void stop_lists_behind_the_masters_back(const CountingListener &samples, int list = -1)
    {
        const uint8_t stop_all[] = {2, 0, 0xFF, 0xFF, 0xDD, 0x00};
        const uint8_t stop_one[] = {4, 0, 0xFF, 0xFF, 0xDE, 0x00, uint8_t(list), uint8_t(list >> 8)};
        if (list < 0)
            ASSERT_EQ(ecu.diag->send_frame(stop_all, sizeof stop_all), int(sizeof stop_all));
        else
            ASSERT_EQ(ecu.diag->send_frame(stop_one, sizeof stop_one), int(sizeof stop_one));
        wait_until_the_samples_end(samples);
    }
    // The slave goes while its list sends.
    void lose_the_slave(const CountingListener &samples)
    {
        ecu.slave.stop();
        wait_until_the_samples_end(samples);
    }
    // Returns once no sample came for half a second. A busy machine may hold
    // up the packets a slave sent before its lists stopped: one delivered
    // after the clock moved would restart the list's quiet time there.
    void wait_until_the_samples_end(const CountingListener &samples)
    {
        int seen = -1;
        QDeadlineTimer quiet(500);
        ASSERT_TRUE(eventually(
            [&] {
                if (const int count = samples.count.load(); count != seen) {
                    seen = count;
                    quiet.setRemainingTime(500);
                }
                return quiet.hasExpired();
            }));
        QCoreApplication::processEvents();
    }
    // Real time for a few passes of the thread: only ever waited for what
    // must not happen.
    void let_thread_pass() { vyr_test::for_a_while(1200); }
    // Polls the condition, delivering the interfaces' lines and events meanwhile.
    static bool eventually(const std::function<bool()> &condition)
    {
        return vyr_test::eventually_delivering_events(condition);
    }

    vyr_test::ClockInstaller clock;
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};

private:
    uint64_t m_start_ms = 0;
};

TEST_F(DiagDaqLoss, SilentListIsCheckedWithinItsBoundAndFailsByTheFailAction)
{
    const std::string broken = "Communication with target broken, reason: Timeout";
    struct Row
    {
        const char *what;
        int fail_action;
        bool reconnects;
    };
    const Row rows[] = {{"stop", VyrSignalIf::report_to_owner, false},
                        {"log only", VyrSignalIf::log_only, false},
                        {"log and reconnect", VyrSignalIf::log_and_reconnect, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        shell.lines.clear();
        shell.events.clear();
        if (&row != rows) {
            std::string why;
            ASSERT_TRUE(ecu.start_slave(why)) << why;
        }
        ecu.make({{"global_counter", -1, "mainloop"}}, [&](QtbConfigGroup &group) {
            group.write_int("fail_action", row.fail_action);
            group.write_int("reconnect_time", 2);
        });
        VyrDiagIf *diag = ecu.diag.get();
        ASSERT_TRUE(diag->descriptions_loaded()) << shell.all_lines();
        CountingListener samples;
        ASSERT_EQ(diag->add_signal_listener(&samples, diag->signal_list()->find("global_counter")), 0);
        ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
        uint32_t now = 0;
        ASSERT_TRUE(eventually([&] { return samples.count >= 50; })) << shell.all_lines();

        // The clock stands while the list sends and the slave goes: the
        // list's silence starts now.
        ASSERT_NO_FATAL_FAILURE(lose_the_slave(samples));
        clock_to(now += 500);
        clock_to(now += 499);
        let_thread_pass();
        EXPECT_EQ(shell.count_lines(broken), 0) << "silent for less than its bound " << shell.all_lines();
        EXPECT_EQ(error_events(), 0);
        clock_to(now += 1);
        if (row.fail_action == VyrSignalIf::report_to_owner) {
            ASSERT_TRUE(shell.wait_until([&] { return error_events() > 0; })) << shell.all_lines();
            EXPECT_EQ(shell.events.back().text, QStringLiteral("Timeout"));
            EXPECT_EQ(shell.count_lines(broken), 0) << "the owner reports it";
        } else {
            ASSERT_TRUE(shell.wait_until([&] { return shell.count_lines(broken) > 0; })) << shell.all_lines();
            EXPECT_EQ(error_events(), 0);
        }
        EXPECT_EQ(shell.count_lines("DAQ list 0 sent nothing for 1000 ms and the slave does not answer"), 1) << shell.all_lines();

        // The slave comes back; after the reconnect time the session opens
        // again with the setting that asks for it.
        std::string why;
        ASSERT_TRUE(ecu.slave.start(why, ecu.slave.port())) << why;
        const int before = samples.count;
        for (int step = 0; step < 6; ++step)
            clock_to(now += 500);
        if (row.reconnects) {
            ASSERT_TRUE(shell.wait_until([&] { return shell.count_lines("Reconnect - open new connection") > 0; }))
                << shell.all_lines();
            EXPECT_TRUE(eventually([&] { return samples.count >= before + 50; }))
                << "the DAQ list is set up again " << shell.all_lines();
            // A list that sends again is not reported, whatever the clock does.
            clock_to(now += 500);
            clock_to(now += 1000);
            let_thread_pass();
        } else {
            let_thread_pass();
            EXPECT_EQ(shell.count_lines("Reconnect"), 0) << shell.all_lines();
            EXPECT_EQ(samples.count, before) << "no session, no samples";
        }
        EXPECT_EQ(shell.count_lines(broken) + error_events(), 1) << shell.all_lines();
        diag->clear_signal_listeners();
        ecu.stop();
        ecu.slave.stop();
    }
}

TEST_F(DiagDaqLoss, QuietListOfASlaveThatAnswersIsNotReported)
{
    // A polled characteristic beside the list: the checks leave the master
    // free for its reads.
    ecu.make({{"global_counter", -1, "mainloop"}, {"params.counter_max", 100, nullptr}},
             [&](QtbConfigGroup &group) { group.write_int("fail_action", VyrSignalIf::log_and_reconnect); });
    VyrDiagIf *diag = ecu.diag.get();
    CountingListener samples, polled;
    ASSERT_EQ(diag->add_signal_listener(&samples, diag->signal_list()->find("global_counter")), 0);
    ASSERT_EQ(diag->add_signal_listener(&polled, diag->signal_list()->find("params.counter_max")), 0);
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(eventually([&] { return samples.count >= 50; })) << shell.all_lines();

    stop_lists_behind_the_masters_back(samples);
    shell.lines.clear();
    for (uint32_t now = 500; now <= 3500; now += 500)
        clock_to(now);
    const int polled_before = polled.count;
    clock_to(4000);
    EXPECT_TRUE(eventually([&] { return polled.count > polled_before; })) << shell.all_lines();
    let_thread_pass();
    EXPECT_EQ(shell.count_lines("Communication with target broken") + shell.count_lines("sent nothing"), 0) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("XCP_GET_STATUS"), 0) << "a check is no session trace " << shell.all_lines();
    EXPECT_EQ(error_events(), 0);
    EXPECT_TRUE(diag->master()->is_connected());
    ecu.stop();

    // The bound follows the cycle of the list's event: three cycles, at
    // least a second.
    DescriptionNode *mainloop = nullptr;
    DescriptionListIterator events(diag->working_set()->protocol()->events());
    for (DescriptionNode *group = events.first(); group; group = events.next())
        if (group->name() == "mainloop")
            mainloop = group;
    ASSERT_NE(mainloop, nullptr);
    DescriptionNode *cycle = mainloop->data_ref(6);
    struct Case
    {
        int unit; // 1 s, 2 ms, 3 us, 4 ns
        int cycle;
        uint32_t bound_ms;
    };
    const Case cases[] = {{2, 10, 1000},     {2, 500, 1500},       {1, 2, 6000},
                          {3, 333334, 1001}, {4, 400000000, 1200}, {2, 0, 1000}};
    for (const Case &c : cases) {
        cycle->set_data_word(0, c.unit);
        cycle->set_data_word(1, c.cycle);
        EXPECT_EQ(diag->daq_silence_bound_ms(1), c.bound_ms) << c.unit << " " << c.cycle;
    }
    EXPECT_EQ(diag->daq_silence_bound_ms(77), VyrDiagIf::min_daq_silence_ms) << "no event of that channel";
}

// The slave goes while the master waits for a transfer that another thread
// asked for: the list's bound passes meanwhile, but its check waits until
// the transfer has ended, and then finds the loss and reports it once.
TEST_F(DiagDaqLoss, AListSilentDuringATransferIsCheckedOnceTheTransferEnds)
{
    CountingListener samples;
    ASSERT_NO_FATAL_FAILURE(measure_the_counter(samples));

    auto *master = static_cast<XcpMaster *>(ecu.diag->master());
    ASSERT_NO_FATAL_FAILURE(lose_the_slave(samples));
    master->set_response_timeout(4000);
    int transferred = CalProtocolHandler::ok;
    const uint32_t before_the_upload = master->packet_counter();
    std::thread transfer([&] {
        uint8_t bytes[4];
        transferred = master->upload(0x80010000, 0, sizeof bytes, bytes);
    });
    // The master is busy a moment before its command leaves: count from the
    // command on, which then waits for the answer.
    ASSERT_TRUE(eventually([&] { return master->is_busy() && master->packet_counter() != before_the_upload; }));
    const uint32_t sent = master->packet_counter();
    clock_to(1000);
    let_thread_pass();
    EXPECT_EQ(master->packet_counter(), sent) << "no status check while the upload waits";
    EXPECT_EQ(shell.count_lines("sent nothing"), 0) << shell.all_lines();
    transfer.join();
    EXPECT_EQ(transferred, CalProtocolHandler::timed_out);
    master->set_response_timeout(20); // the check and the stop's disconnect wait no longer than that

    EXPECT_TRUE(shell.wait_until([&] { return error_events() > 0; })) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("DAQ list 0 sent nothing for 1000 ms and the slave does not answer"), 1)
        << shell.all_lines();
    ecu.stop();
}

// After a status check that the slave answered, a list that stays quiet is
// checked again once its bound (here 1000 ms) has passed anew, not at every
// pass of the interface's thread.
TEST_F(DiagDaqLoss, AQuietListIsCheckedOncePerBound)
{
    CountingListener samples;
    ASSERT_NO_FATAL_FAILURE(measure_the_counter(samples));
    stop_lists_behind_the_masters_back(samples);

    DebugTraceFile trace;
    const auto answered_checks = [&] { return trace.count("GET_STATUS", "-> Success"); };
    clock_to(500);
    clock_to(1000);
    ASSERT_TRUE(eventually([&] { return answered_checks() >= 1; })) << shell.all_lines();
    for (const uint32_t ms : {1250u, 1500u, 1999u})
        clock_to(ms);
    let_thread_pass();
    EXPECT_EQ(answered_checks(), 1);
    clock_to(2000);
    EXPECT_TRUE(eventually([&] { return answered_checks() >= 2; }));
    EXPECT_EQ(answered_checks(), 2);
    EXPECT_EQ(shell.count_lines("sent nothing") + error_events(), 0) << shell.all_lines();
    ecu.stop();
}

// Each list's quiet time is its own: a check that the slave answers for one
// silent list leaves the time another list has been quiet as it is, and that
// list's loss is found once its own bound has passed.
TEST_F(DiagDaqLoss, AnAnsweredCheckOfOneListLeavesTheQuietTimeOfTheOthers)
{
    ecu.make({{"global_counter", -1, "mainloop"}, {"t1", -1, "calc_power"}});
    CountingListener main_samples, calc_samples;
    ASSERT_EQ(ecu.diag->add_signal_listener(&main_samples, ecu.diag->signal_list()->find("global_counter")), 0);
    ASSERT_EQ(ecu.diag->add_signal_listener(&calc_samples, ecu.diag->signal_list()->find("t1")), 0);
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(eventually([&] { return main_samples.count >= 50 && calc_samples.count >= 50; }))
        << shell.all_lines();
    int main_list = -1, calc_list = -1;
    // The slave's events: calc_power is channel 0, mainloop channel 1.
    for (const std::unique_ptr<DaqList> &list : ecu.diag->master()->daq_lists())
        (list->event_channel() == 1 ? main_list : calc_list) = int(list->daq_number());
    ASSERT_GE(main_list, 0);
    ASSERT_GE(calc_list, 0);

    DebugTraceFile trace;
    stop_lists_behind_the_masters_back(calc_samples, calc_list);
    clock_to(500);
    stop_lists_behind_the_masters_back(main_samples, main_list);
    clock_to(1000);
    ASSERT_TRUE(eventually([&] { return trace.count("GET_STATUS", "-> Success") >= 1; })) << shell.all_lines();
    ecu.slave.stop();
    clock_to(1500);
    ASSERT_TRUE(shell.wait_until([&] { return error_events() > 0; })) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("DAQ list " + std::to_string(main_list) +
                                " sent nothing for 1000 ms and the slave does not answer"),
              1)
        << shell.all_lines();
    ecu.stop();
}

} // namespace
