// The CCP master: a 4 KiB upload from the CCP ECU process (tests/tools/
// ccp_ecu.py) through the vrbus daemon and a CAN interface of the program,
// 5 bytes per CRO and CRM ("bytes_per_s"; a 1 Mbit/s bus manages about
// 19 KB/s: a CRO and CRM pair takes about 0.26 ms there), each CRM handed
// over by the interface's thread or read by the waiting command itself (the
// road of the diagnostics interface, its commands keeping the interface's
// queue from one to the next), and one
// transaction against a slave that answers on the `send` hook, the response
// hand-over alone ("us_per_transaction").
// Run whole runs in turns:
//     bench/interleaved_runs.py --runs 5 build/bench/diag_ccp_bench
#include "bench/daemon_environment.h"
#include "interfaces/diag/diag_adapters.h"
#include "settings/qtb_config.h"
#include "tests/diag/ccp_ecu.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t upload_length = 4096;
constexpr uint32_t upload_address = 0x4000;

DaemonEnvironment &environment()
{
    static DaemonEnvironment instance;
    return instance;
}

void BM_CcpUploadFromEcuOnDaemon(benchmark::State &state, bool command_reads)
{
    if (!environment().started) {
        state.SkipWithError("the vrbus daemon did not start");
        return;
    }
    ccp_ecu::EcuProcess ecu;
    if (!ecu.ready()) {
        state.SkipWithError("the ECU process did not come up");
        return;
    }
    QtbConfigGroup group;
    group.write_string("channel", "Virtual #1 (Channel 1)");
    std::unique_ptr<VyrSignalIf> made = create_signal_if("CAN", &group, nullptr, nullptr);
    std::unique_ptr<VyrCanIf> can(static_cast<VyrCanIf *>(made.release()));
    can->set_active(true);
    auto master = std::make_unique<ccp_ecu::CanCcpMaster>(can.get());
    CanResponseReader reader(can.get());
    if (command_reads) {
        master->set_response_reader(&reader);
        master->keep_medium_on_this_thread();
    }
    master->set_trace_frames(false);
    master->set_trace_daq(false);
    TimerWheel wheel(1024, 0, 1, 0);
    can->prepare_start();
    can->set_timer(&wheel, true);
    if (can->startup() != 0 || can->go_online() != 0 || can->start() != 0 || master->connect() != 0) {
        state.SkipWithError("no session with the ECU");
        return;
    }
    std::vector<uint8_t> written(upload_length), read(upload_length);
    for (uint32_t i = 0; i < upload_length; ++i)
        written[i] = uint8_t(i * 13 + 7);
    bool whole = master->download(upload_address, 0, upload_length, written.data()) == 0;
    double seconds = 0;
    for (auto _ : state) {
        if (!whole)
            break;
        const auto start = std::chrono::steady_clock::now();
        whole = master->upload(upload_address, 0, upload_length, read.data()) == 0;
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(taken);
        seconds += taken;
    }
    whole = whole && read == written;
    master->disconnect();
    master->release_medium();
    master.reset();
    can->stop();
    ecu.stop();
    if (!whole) {
        state.SkipWithError("an upload failed or read other bytes");
        return;
    }
    state.counters["bytes_per_s"] = double(upload_length) * double(state.iterations()) / seconds;
    state.counters["us_per_cro"] = seconds * 1e6 / double(state.iterations()) / double(upload_length / 5 + 1);
}
BENCHMARK_CAPTURE(BM_CcpUploadFromEcuOnDaemon, handed_over, false)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CcpUploadFromEcuOnDaemon, command_reads, true)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A slave that answers every CRO at once from `send`: each SHORT_UP of 5
// bytes is handed over through receive() and the response event.
class HookSlave : public CcpMaster
{
public:
    int send(const uint8_t *data, int length) override
    {
        const uint8_t crm[8] = {0xFF,
                                0x00,
                                data[1],
                                data[4],
                                uint8_t(data[4] + 1),
                                uint8_t(data[4] + 2),
                                uint8_t(data[4] + 3),
                                uint8_t(data[4] + 4)};
        (void)length;
        receive(0, crm, 8);
        return 0;
    }
};

void BM_CcpTransactionOnSendHook(benchmark::State &state)
{
    HookSlave master;
    master.set_trace_frames(false);
    master.set_trace_daq(false);
    if (master.connect() != 0) {
        state.SkipWithError("no session");
        return;
    }
    uint8_t value[5];
    uint32_t address = 0;
    bool right = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        right = master.upload(address, 0, 5, value) == 0 && value[4] == uint8_t(address + 4) && right;
        ++address;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!right)
        state.SkipWithError("a transaction failed");
    state.counters["us_per_transaction"] = seconds * 1e6 / double(state.iterations());
}
BENCHMARK(BM_CcpTransactionOnSendHook);

} // namespace

int main(int argc, char **argv)
{
    // The ECU process is a QProcess.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
