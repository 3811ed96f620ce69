// Signals of the diagnostics interface: polled reads of one ECU variable
// through the interface to the real XCP-on-UDP slave (one SHORT_UPLOAD each,
// decoded and copied to the shadow memory), beside the plain Python master's
// upload loop (bench/diag_xcp_peer.py) at the same address; and DAQ samples
// decoded and handed to a listener, without a slave.
//
// Counted in "reads/s" and "samples/s". Run whole runs in turns:
//     bench/interleaved_runs.py --runs 5 build/bench/diag_signals_bench
#include "core/description_kinds.h"
#include "core/description_value.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "interfaces/diag/diag_daq_signal.h"
#include "tests/interfaces/diag_slave_support.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Size of one timed block, for the interface and the Python peer alike, so both rates are averages
// over the same number of reads.
constexpr int reads = 5000;
// These reads run before the clock starts and their results are not checked.
constexpr int warm_up = 200;
// Must stay at or below 2^24 (16,777,216), since the DAQ loop writes just the low three bytes of
// its counter.
constexpr int samples = 10000000;
constexpr const char *measured = "global_counter";

void BM_PolledSignalReads(benchmark::State &state)
{
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu(shell);
    std::string why;
    if (!ecu.start_slave(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // The signal has to be made before the lookup by name below can find it.
    ecu.make({{measured, 10, nullptr}});
    SignalRecord *signal = ecu.diag->signal_list()->find(measured);
    if (!signal || ecu.start() != 0) {
        state.SkipWithError("the measurement did not start");
        return;
    }
    // The thread has opened the session once it waits; nothing is polled.
    if (!shell.wait_until([&] { return ecu.diag->state_text() != "???"; }, 10000)) {
        state.SkipWithError("no session through the interface");
        return;
    }
    VyrSignalEntry entry;
    entry.bind(signal);
    for (auto _ : state) {
        SignalValue value;
        for (int i = 0; i < warm_up; ++i)
            ecu.diag->read_script_signal(&entry, value);
        const auto start = std::chrono::steady_clock::now();
        // The status is tested on each read, so a run with failures is reported as an error and
        // not as a rate.
        for (int i = 0; i < reads; ++i)
            if (ecu.diag->read_script_signal(&entry, value) != VyrSignalIf::ok)
                state.SkipWithError("a read failed");
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.counters["reads/s"] = reads / elapsed.count();
        benchmark::DoNotOptimize(value);
    }
    // The entry lets go of the signal while the interface that owns the signal list still exists.
    entry.bind(nullptr);
}
// One iteration is enough: the body times its own block of 5000 reads, and a further iteration
// would overwrite the counter.
BENCHMARK(BM_PolledSignalReads)->Iterations(1)->Unit(benchmark::kMillisecond);

// The interface serves here just to look up the variable's address. Its measurement is not
// started; the Python process does the reads against the same slave port.
void BM_PythonUploadLoop(benchmark::State &state)
{
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu(shell);
    std::string why;
    if (!ecu.start_slave(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    ecu.make({{measured, 10, nullptr}});
    SignalRecord *signal = ecu.diag->signal_list()->find(measured);
    if (!signal) {
        state.SkipWithError("the variable is not a signal");
        return;
    }
    const DescriptionNode *object = signal->description_ref();
    // The cast is unchecked, so it may be used just for words that hold a DescriptionValue, as the
    // two address words do.
    const auto word = [object](int at) { return static_cast<DescriptionValue *>(object->data_ref(at))->to_int(); };
    for (auto _ : state) {
        QProcess peer;
        peer.start("/usr/bin/python3",
                   {vyr_test::source_dir() + "/bench/diag_xcp_peer.py", QString::number(ecu.slave.port()),
                    QString::number(reads), QString::number(word(DescriptionObject::address_word)),
                    QString::number(word(DescriptionObject::address_extension_word))});
        if (!peer.waitForFinished(60000) || peer.exitCode() != 0) {
            state.SkipWithError("the Python master failed");
            return;
        }
        // The peer prints microseconds per read, so 50 would give 1e6 / 50 = 20,000 reads/s.
        state.counters["reads/s"] = 1e6 / peer.readAllStandardOutput().trimmed().toDouble();
    }
}
BENCHMARK(BM_PythonUploadLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keeps a running count and the latest value, so the benchmark can prove that each sample led to a
// notification.
class CountingListener : public VyrSignalListener
{
public:
    // Leaves the entry before this object's members are gone.
    ~CountingListener() override { detach(); }
    void value_changed(const SignalValue &value) override
    {
        ++count;
        last = value.int_value;
    }
    uint64_t count = 0;
    int32_t last = 0;
};

void BM_DaqSamplesDecodedAndNotified(benchmark::State &state)
{
    // A 32-bit unsigned little-endian counter, as the slave's global_counter.
    DiagValueCoding coding;
    coding.base_type = DiagValueCoding::unsigned_integer;
    coding.bit_length = 32;
    SignalRecord signal;
    VyrSignalEntry entry;
    // Signal, entry and listener are declared in this order so that they are destroyed in reverse,
    // each before the one it is attached to.
    entry.bind(&signal);
    CountingListener listener;
    entry.add_listener(&listener);
    auto *object = new DescriptionObject;
    // This function's own reference, given back by the release at the end.
    object->add_ref();
    object->set_name(measured);
    DiagSampleDecoder decoder{[](const std::string &) {}};
    auto daq = std::make_unique<DiagDaqSignal>(0x29718, 1, 4, 1, &signal, object, coding, decoder);
    for (auto _ : state) {
        uint8_t bytes[4] = {};
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < uint32_t(samples); ++i) {
            // Little-endian split: the last counter, 9,999,999 (0x98967F), becomes 7F 96 98, and
            // the fourth byte stays 0.
            bytes[0] = uint8_t(i);
            bytes[1] = uint8_t(i >> 8);
            bytes[2] = uint8_t(i >> 16);
            // The last two arguments are the counter split at one million: 2,500,000 gives 2 and
            // 500,000.
            daq->on_sample(bytes, 4, 0, i / 1000000, i % 1000000);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.counters["samples/s"] = samples / elapsed.count();
    }
    // The listener is not reset between iterations, hence the product.
    if (listener.count != uint64_t(samples) * state.iterations())
        state.SkipWithError("samples went missing");
    benchmark::DoNotOptimize(listener.last);
    // The DAQ signal was built on the object, so it goes first.
    daq.reset();
    DescriptionNode::release(object);
}
BENCHMARK(BM_DaqSamplesDecodedAndNotified)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The interfaces' log lines and the wait for the session run on Qt's event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
