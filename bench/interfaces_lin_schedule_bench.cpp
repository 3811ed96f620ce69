// How late the slots of a LIN schedule table reach the bus. A LIN master on
// our XL library stand-in runs the 10 ms table SRF_schedule of lin_diagnostics.ldf (a
// slave-response header in every slot); the cable tool (tests/tools/
// linbox_cable) plays the cable and the slave that answers each header, and
// logs the arrival of every frame on its own steady clock. A slot's lateness
// is its arrival less its time by the file: the activation, the table's
// first delay of 100 ms, then 10 ms per slot.
//
// BM_ScheduleSlotLateness: one run of the table for --lin_seconds=<n>
// seconds (default 5; the long run takes 60); the median, 99th percentile
// and maximum of the lateness in microseconds, the slots seen and those that
// never came. Rounds interleaved with bench/interleaved_runs.py.
#include "bench/daemon_environment.h"
#include "core/timer_wheel.h"
#include "interfaces/can/lin_schedule.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/hardware/can_hw_provider_vector.h"
#include "settings/qtb_config.h"

#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char *lin_channel = "VN1610 0 (Channel 1)";
constexpr uint32_t slave_response_id = 0x3D;
constexpr long long slot_us = 10000;

int run_seconds = 5;

long long now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The stand-in is chosen, and its second channel made a LIN cable's, before
// the daemon environment runs the CAN types' start-up hook.
struct Environment
{
    bool library = [] {
        setenv("VYR_VXLAPI_CHANNELS", "1:0,55:23", 1);
        CANhwProviderVector::use_library_path(vyr_test::bin_dir().toStdString() + "/libvxlapi.so");
        return true;
    }();
    DaemonEnvironment daemon;
};

Environment &environment()
{
    static Environment instance;
    return instance;
}

// The cable tool with a slave on the slave-response identifier; its log
// goes to a file, read once the run is over.
class CableTool
{
public:
    explicit CableTool(const QString &log) : m_log(log)
    {
        const std::string tool = vyr_test::bin_dir().toStdString() + "/linbox_cable";
        const std::string path = log.toStdString();
        char *argv[] = {const_cast<char *>(tool.c_str()),
                        const_cast<char *>("--device"),
                        const_cast<char *>("vrbus0b"),
                        const_cast<char *>("--slave"),
                        const_cast<char *>("61:0611223344556677"),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&m_pid, tool.c_str(), &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CableTool()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CableTool(const CableTool &) = delete;
    CableTool &operator=(const CableTool &) = delete;

    // Waits for its first line "ready".
    bool ready() const
    {
        for (int tries = 0; m_pid > 0 && tries < 1000; ++tries) {
            QFile file(m_log);
            if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == "ready")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The arrival times of the headers of the identifier, in microseconds.
    std::vector<long long> headers_of(uint32_t wanted) const
    {
        std::vector<long long> at;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return at;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            unsigned id = 0;
            int length = 0, header = 0;
            unsigned long long us = 0;
            if (std::sscanf(line.constData(), "frame %u len %d flags %d at %llu", &id, &length, &header, &us) == 4 &&
                id == wanted && header)
                at.push_back((long long)us);
        }
        return at;
    }

private:
    QString m_log;
    pid_t m_pid = -1;
};

std::unique_ptr<VyrCanIf> lin_master(const QString &ldf)
{
    QtbConfigGroup group;
    group.write_string("channel", lin_channel);
    group.write_int("protocol_mode", 0);
    group.write_int("subsystem_bitrate", 19200);
    group.write_int("candb_file_count", 1);
    group.write_string("candb_file_0", ldf);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("LIN", &group, nullptr, nullptr);
    return std::unique_ptr<VyrCanIf>(static_cast<VyrCanIf *>(made.release()));
}

// Starts the interface as a measurement does, its thread driving the wheel.
bool start(VyrCanIf &lin, TimerWheel &wheel)
{
    if (call_measurement_start_hook(find_signal_if_type("LIN")) != 0 || lin.prepare_start() != 0)
        return false;
    lin.set_timer(&wheel, true);
    return lin.startup() == 0 && lin.go_online() == 0 && lin.start() == 0;
}

long long at_fraction(const std::vector<long long> &sorted, double q)
{
    return sorted.empty() ? 0 : sorted[size_t(q * double(sorted.size() - 1))];
}

void BM_ScheduleSlotLateness(benchmark::State &state)
{
    const QString ldf = vyr_test::configured_testdata_dir() + "/ldf/ldfparser/tests/ldf/lin_diagnostics.ldf";
    if (!QFileInfo::exists(ldf)) {
        state.SkipWithError("the shared test data folder is absent");
        return;
    }
    if (!environment().daemon.started) {
        state.SkipWithError("the vrbus daemon did not start");
        return;
    }
    CableTool cable(environment().daemon.dir.filePath("cable.log"));
    if (!cable.ready()) {
        state.SkipWithError("the cable tool did not start");
        return;
    }
    std::vector<long long> lateness;
    long long missing = 0;
    for (auto _ : state) {
        TimerWheel wheel{1024, 0, 1, 200};
        std::unique_ptr<VyrCanIf> lin = lin_master(ldf);
        // The start reads the databases again: the tables are looked up after it.
        const bool started = start(*lin, wheel);
        VyrLinScheduleTable *table = lin->lin_schedule().find("SRF_schedule");
        if (!started || !table) {
            state.SkipWithError("the LIN master did not start");
            break;
        }
        // An activation is timed on the clock that the interface's thread
        // gives the wheel once it runs; the step of the first table, 100 ms
        // after bus on, shows that it does.
        for (int tries = 0; wheel.current_time() < VyrLinScheduleTable::first_delay_ms && tries < 500; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long long activated = now_us();
        lin->lin_schedule().activate(table);
        std::this_thread::sleep_for(std::chrono::seconds(run_seconds));
        const long long stopped = now_us();
        lin->stop();

        const long long first = activated + 1000 * VyrLinScheduleTable::first_delay_ms;
        std::vector<long long> seen;
        for (long long at : cable.headers_of(slave_response_id))
            if (at >= activated)
                seen.push_back(at);
        // Slot k belongs at first + k slots; a slot that never came shifts
        // the later ones by a whole slot and shows in the maximum.
        for (size_t k = 0; k < seen.size(); ++k)
            lateness.push_back(seen[k] - first - (long long)k * slot_us);
        // The slots due up to 50 ms before the stop have had time to arrive.
        const long long due = (stopped - 50000 - first) / slot_us + 1;
        missing += std::max(0LL, due - (long long)seen.size());
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["p50_us"] = double(at_fraction(lateness, 0.50));
    state.counters["p99_us"] = double(at_fraction(lateness, 0.99));
    state.counters["max_us"] = double(lateness.empty() ? 0 : lateness.back());
    state.counters["slots"] = double(lateness.size());
    state.counters["missing"] = double(missing);
}

BENCHMARK(BM_ScheduleSlotLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--lin_seconds=", 14) == 0)
            run_seconds = std::max(1, std::atoi(argv[i] + 14));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
