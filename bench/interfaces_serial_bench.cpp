// Bytes per second from a pseudo-terminal peer through the raw serial
// interface: the port thread, the receive ring and an "on SerialChar"
// handler of about 20 byte-code instructions that checks the order of every
// byte and counts it. Each iteration sends 204,800 bytes and waits until the
// handler has counted them all; "lost" counts bytes that never came or came
// out of order (it must stay 0). A serial line at 115200 bit/s carries
// 11,520 bytes/s.
#include "core/vyr_signal_if_type.h"
#include "interfaces/serial/vyr_raw_serial.h"
#include "settings/qtb_config.h"
#include "tests/interfaces/serial_test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

// A multiple of 256, so that every iteration continues the byte pattern.
constexpr int bytes_per_iteration = 800 * 256;

const char handler_script[] = "variables { int count; int bad; int expect; }\n"
                              "on SerialChar { if (this != expect) bad++; expect = (expect + 1) & 255; count++; }\n";

void BM_RawSerialReceive(benchmark::State &state)
{
    serial_test::PtyPair pty;
    QTemporaryDir dir;
    QtbConfigGroup group;
    group.write_string("port", pty.port_name);
    group.write_int("bitrate", 115200);
    std::unique_ptr<VyrSignalIf> serial = create_signal_if("RawSerial", &group, nullptr, nullptr);
    if (!pty.valid() || !serial || serial_test::compile(serial.get(), dir, handler_script) != 0 ||
        serial_test::start(serial.get()) != 0) {
        state.SkipWithError("the raw serial interface did not start on a pseudo-terminal");
        return;
    }
    std::vector<uint8_t> bytes(bytes_per_iteration);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    int64_t expected = 0;
    int64_t lost = 0;
    for (auto _ : state) {
        expected += bytes_per_iteration;
        if (!pty.write(bytes.data(), bytes.size())) {
            state.SkipWithError("the interface stopped taking bytes");
            break;
        }
        // The last bytes are in the port or the ring: wait for the handler.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (serial_test::script_int(serial.get(), "count") < expected && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    lost = expected - serial_test::script_int(serial.get(), "count") + serial_test::script_int(serial.get(), "bad");
    serial->stop();
    state.counters["lost"] = double(lost);
    state.counters["bytes_per_s"] =
        benchmark::Counter(double(state.iterations()) * bytes_per_iteration, benchmark::Counter::kIsRate);
    state.counters["line_multiple"] =
        benchmark::Counter(double(state.iterations()) * bytes_per_iteration / 11520.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawSerialReceive)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
