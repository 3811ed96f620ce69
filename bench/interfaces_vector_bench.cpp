// Frames through a CAN interface on our XL library stand-in beside the same
// through the Vindra channel of the same daemon channel, with one flood
// client writing batches of numbered frames to that channel; and the round
// trip of a LINbox cable command to the cable tool on the second channel.
//
// BM_FramesThroughVector and BM_FramesThroughVindra: per iteration the flood writes 512 frames, the
// interface's receive loop (on the benchmark's thread) hands them to a
// listener queue, which is emptied; frames per second over the manual time.
// BM_CableCommand: one EEPROM read (command 80) per iteration, answered by
// tests/tools/linbox_cable; its median and 99th percentile in microseconds.
// Run both programs' rounds interleaved with bench/interleaved_runs.py.
#include "bench/daemon_environment.h"
#include "bench/receive_road_flood.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/hardware/can_hw_provider_vector.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t batch = 512;
enum Provider { vector_provider, vindra_provider };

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

std::unique_ptr<VyrCanIf> started_interface(const char *channel, TimerWheel &wheel)
{
    QtbConfigGroup group;
    group.write_string("channel", channel);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("CAN", &group, nullptr, nullptr);
    std::unique_ptr<VyrCanIf> can(static_cast<VyrCanIf *>(made.release()));
    can->set_timer(&wheel, false);
    can->prepare_start();
    if (can->startup() != 0 || can->go_online() != 0)
        return nullptr;
    return can;
}

void frames_through(benchmark::State &state, Provider provider)
{
    if (!environment().daemon.started) {
        state.SkipWithError("the vrbus daemon did not start");
        return;
    }
    TimerWheel wheel{1024, 0, 1, 200};
    const bool vector = provider == vector_provider;
    std::unique_ptr<VyrCanIf> can =
        started_interface(vector ? "Virtual 0 (Channel 0)" : "Virtual #1 (Channel 1)", wheel);
    receive_road::FloodClient flood;
    if (!can || !flood.open(5000)) {
        state.SkipWithError("the interface or the flood client did not start");
        return;
    }
    VyrMessageQueue queue(batch * 2, batch * 2, batch * 8);
    can->add_message_listener(&queue);
    can->cyclic(); // what bus on brought
    VyrCanMessage message;
    while (queue.get(message) == 0) {
    }
    uint32_t number = 0;
    uint64_t frames = 0;
    bool lost = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!flood.send(0, number, batch)) {
            state.SkipWithError("the flood's write failed");
            break;
        }
        number += batch;
        uint32_t got = 0;
        const auto give_up = start + std::chrono::seconds(5);
        while (got < batch && !lost) {
            can->cyclic();
            while (queue.get(message) == 0)
                ++got;
            lost = got < batch && Clock::now() > give_up;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        frames += got;
        if (lost) {
            state.SkipWithError("frames were lost");
            break;
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    can->remove_message_listener(&queue);
    can->stop();
}

void BM_FramesThroughVector(benchmark::State &state)
{
    frames_through(state, vector_provider);
}

void BM_FramesThroughVindra(benchmark::State &state)
{
    frames_through(state, vindra_provider);
}

void BM_CableCommand(benchmark::State &state)
{
    if (!environment().daemon.started) {
        state.SkipWithError("the vrbus daemon did not start");
        return;
    }
    const std::string tool = vyr_test::bin_dir().toStdString() + "/linbox_cable";
    char *argv[] = {const_cast<char *>(tool.c_str()), const_cast<char *>("--device"), const_cast<char *>("vrbus0b"),
                    nullptr};
    // The tool's log of every request goes nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t cable = -1;
    const int spawned = posix_spawn(&cable, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        state.SkipWithError("the cable tool did not start");
        return;
    }
    TimerWheel wheel{1024, 0, 1, 200};
    std::unique_ptr<VyrCanIf> can;
    // The cable start at bus on needs the tool on bus: a few tries.
    for (int attempt = 0; attempt < 50 && !can; ++attempt) {
        can = started_interface("VN1610 0 (Channel 1)", wheel);
        if (!can)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<double> round_trips;
    round_trips.reserve(size_t(state.max_iterations));
    uint8_t answer[VyrCanMessage::max_data];
    if (!can) {
        state.SkipWithError("the cable did not start");
    } else {
        for (auto _ : state) {
            const auto start = Clock::now();
            if (can->linbox().command(80, 16, 0, 0, 0, 0, 0, answer) != 0) {
                state.SkipWithError("a command failed");
                break;
            }
            round_trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        can->stop();
    }
    kill(cable, SIGTERM);
    waitpid(cable, nullptr, 0);
    std::sort(round_trips.begin(), round_trips.end());
    const auto at = [&](double q) {
        return round_trips.empty() ? 0.0 : round_trips[size_t(q * double(round_trips.size() - 1))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

BENCHMARK(BM_FramesThroughVector)->UseManualTime();
BENCHMARK(BM_FramesThroughVindra)->UseManualTime();
BENCHMARK(BM_CableCommand)->Iterations(1000);

} // namespace

BENCHMARK_MAIN();
