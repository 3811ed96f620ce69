// What a plug-in on a CAN interface costs its receive road.
//
// BM_ReceiveLoop: the CAN interface's receive loop over frames that stand in
// the daemon's receive queue (written as the driver writes them, a batch at a
// time), handing each to a listener queue as a trace window's, without and
// with a plug-in interface whose channel is bound to it (plugin:0 / 1). The
// plug-in (bench/peer/counting_plugin.c) only counts, so the difference of
// the two is what delivery to vyrOnCanMessage adds per frame on the
// realtime thread. BM_IndirectCall is its bound: the bare call through the
// plug-in's entry point.
//
// BM_Flood: the receive road end to end (receive_road_flood.h): vyr, the
// daemon and this program as a flood client at a rate, without and with the
// plug-in in the configuration; reported is whether frames were lost
// (VYR_FLOOD_SECONDS, default 5 s per run). The highest loss-free rate of
// each is printed at the end.
//
// Run whole programs interleaved (bench/interleaved_runs.py) on an idle
// machine.
#include "bench/daemon_environment.h"
#include "bench/receive_road_flood.h"
#include "bench/rx_queue_writer.h"
#include "core/timer_wheel.h"
#include "core/vyr_env_var_list.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/hardware/can_hw_channel_vindra.h"
#include "interfaces/plugin/vyr_dll_if.h"
#include "tests/common/test_paths.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int batch = 512;

QString plugin_file()
{
    return vyr_test::bin_dir() + "/libvyr_bench_counting_plugin.so";
}

DaemonEnvironment &environment()
{
    static DaemonEnvironment instance;
    return instance;
}

// The listener queue of a trace window, with room for every batch.
class ListenerQueue : public VyrMessageQueue
{
public:
    ListenerQueue() : VyrMessageQueue(batch * 2, batch * 2, batch * 8) {}
};

// "CAN 1" on the virtual channel, on bus, with a trace's listener and, when
// asked, the plug-in interface bound to it; its receive loop runs when the
// benchmark calls it.
class Bench
{
public:
    explicit Bench(bool with_plugin)
    {
        VyrEnvVarList::set_instance(&variables);
        QtbConfigGroup group;
        group.write_string("channel", "Virtual #1 (Channel 1)");
        std::unique_ptr<VyrSignalIf> made = create_signal_if("CAN", &group, nullptr, nullptr);
        can.reset(static_cast<VyrCanIf *>(made.release()));
        can->add_message_listener(&queue);
        if (with_plugin) {
            QtbConfigGroup dll_group;
            dll_group.write_string("dllname", plugin_file());
            made = create_signal_if("DLL", &dll_group, nullptr, nullptr);
            dll.reset(static_cast<VyrDllIf *>(made.release()));
            dll->prepare_start();
        }
        can->set_timer(&wheel, false);
        can->prepare_start();
        ok = can->startup() == 0 && can->go_online() == 0 && (!dll || dll->assigned_interface(0) == can.get());
        if (ok)
            writer = std::make_unique<RxQueueWriter>(static_cast<CANhwChannelVindra *>(can->channel())->rx_queue(),
                                                     can->message_channel_number());
        for (uint32_t i = 0; i < 64; ++i)
            ids.push_back(0x100 + i);
        can->cyclic();
    }
    ~Bench()
    {
        if (dll)
            dll->stop();
        can->stop();
        dll.reset();
        can.reset();
        VyrEnvVarList::set_instance(nullptr);
    }

    // Frames of 64 identifiers in turn, written as the driver writes them.
    void fill(int n) { writer->fill(n, ids); }
    int free_entries() const { return writer->free_entries(); }
    uint64_t drain()
    {
        const uint64_t n = ::drain(queue);
        received += n;
        return n;
    }

    bool ok = false;
    VyrEnvVarList variables;
    std::unique_ptr<VyrCanIf> can;
    std::unique_ptr<VyrDllIf> dll;
    ListenerQueue queue;
    std::unique_ptr<RxQueueWriter> writer;
    uint64_t received = 0;

private:
    TimerWheel wheel{1024, 0, 1, 200};
    std::vector<uint32_t> ids;
};

void BM_ReceiveLoop(benchmark::State &state)
{
    if (!environment().started) {
        state.SkipWithError("the vrbus daemon did not start");
        return;
    }
    Bench bench(state.range(0) != 0);
    if (!bench.ok) {
        state.SkipWithError("the channel or the plug-in did not start");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        bench.fill(std::min(batch, bench.free_entries()));
        const auto start = Clock::now();
        bench.can->cyclic();
        const auto end = Clock::now();
        seconds += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        bench.drain();
    }
    state.SetItemsProcessed(int64_t(bench.received));
    state.counters["lost"] = double(bench.writer->sent - bench.received);
    state.counters["ns/frame"] = bench.received ? seconds * 1e9 / double(bench.received) : 0.0;
}
BENCHMARK(BM_ReceiveLoop)->ArgName("plugin")->Arg(0)->Arg(1)->UseManualTime();

void BM_IndirectCall(benchmark::State &state)
{
    void *handle = dlopen(plugin_file().toLocal8Bit().constData(), RTLD_NOW);
    if (!handle) {
        state.SkipWithError("no plug-in");
        return;
    }
    auto *volatile deliver = reinterpret_cast<VyrOnCanMessageFunction>(dlsym(handle, "vyrOnCanMessage"));
    VyrCanMessage frame;
    frame.dlc = 8;
    for (auto _ : state)
        deliver(0, frame.flags, frame.id, frame.dlc, frame.data);
    state.SetItemsProcessed(int64_t(state.iterations()));
    dlclose(handle);
}
BENCHMARK(BM_IndirectCall);

double flood_seconds()
{
    return receive_road::flood_seconds(5.0);
}

// Rate -> lost frames, without and with the plug-in.
std::map<int, uint64_t> g_lost[2];

void BM_Flood(benchmark::State &state)
{
    const int rate = int(state.range(0));
    const bool with_plugin = state.range(1) != 0;
    for (auto _ : state) {
        const receive_road::RunResult run =
            receive_road::run(vyr_test::bin_dir().toStdString(), {receive_road::Phase{rate, flood_seconds()}},
                              with_plugin ? plugin_file() : QString());
        if (!run.error.empty() || run.phases.size() != 1) {
            state.SkipWithError(run.error.empty() ? "no phase measured" : run.error.c_str());
            return;
        }
        const receive_road::PhaseResult &phase = run.phases.front();
        state.SetIterationTime(flood_seconds());
        state.counters["offered"] = double(phase.offered);
        state.counters["lost"] = double(phase.lost());
        state.counters["cpu_us/frame"] = phase.cpu_us_per_frame;
        g_lost[with_plugin][rate] = phase.lost();
    }
}
BENCHMARK(BM_Flood)
    ->ArgNames({"rate", "plugin"})
    ->ArgsProduct({{25000, 50000, 100000, 200000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int with_plugin : {0, 1}) {
        if (g_lost[with_plugin].empty())
            continue;
        int highest = 0;
        for (const auto &[rate, lost] : g_lost[with_plugin])
            if (lost == 0)
                highest = std::max(highest, rate);
        std::fprintf(stderr, "highest loss-free rate %s plug-in: %d frames/s\n", with_plugin ? "with" : "without",
                     highest);
    }
    return 0;
}
