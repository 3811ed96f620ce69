// IVLAN, VW TP 1.6, VW TP 2.0 and J1939 with packets of their buffer size
// between two channels of a loopback owner that passes every frame to the
// other channel and echoes it at once: frames per second (both directions,
// acknowledges and CTS frames counted) and heap allocations per frame. No
// timer service: the echoes pace the frames. The VW TP tester's channel is
// opened once with the ECU's set-up and parameter answers; the peer channel
// takes the data frames as an ECU would and acknowledges the last.
#include "bench/heap_allocation_counter.h"
#include "bench/transport_loopback.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void set(LoopbackChannel &channel, const char *name, int value)
{
    bool ok = true;
    channel.set_attr_int(&ok, name, value);
}

// Sends the packet from `tester` to `peer` once per iteration.
void run(benchmark::State &state, Loopback &bus, LoopbackChannel &tester, LoopbackChannel &peer, int length)
{
    std::vector<uint8_t> packet(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        packet[size_t(i)] = uint8_t(i * 7);
    const int received_before = peer.received;
    const int transmitted_before = tester.transmitted;
    uint64_t frames = 0;
    const uint64_t allocations_before = heap_allocations.load();
    for (auto _ : state) {
        tester.transmit(packet.data(), length);
        tester.start_transmit();
        frames += bus.pump();
    }
    const uint64_t allocations = heap_allocations.load() - allocations_before;
    const int iterations = int(state.iterations());
    if (peer.received - received_before != iterations || tester.transmitted - transmitted_before != iterations ||
        peer.packet_length() < length || std::memcmp(peer.packet_data(), packet.data(), packet.size()) != 0 ||
        tester.errors + peer.errors != 0) {
        state.SkipWithError("a packet did not arrive whole");
        return;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames_per_packet"] = double(frames) / double(state.iterations());
    state.counters["allocations_per_frame"] = double(allocations) / double(frames);
}

// 384 bytes, each of the 64 frames acknowledged.
void BM_IvlanLoopback(benchmark::State &state)
{
    Loopback bus;
    LoopbackChannel tester(bus, "IVLAN", 0x241, 0x240);
    LoopbackChannel peer(bus, "IVLAN", 0x240, 0x241);
    bus.attach(&tester, &peer);
    run(state, bus, tester, peer, 384);
}
BENCHMARK(BM_IvlanLoopback);

// 4096 bytes in 586 data frames and one acknowledge.
void BM_Vwtp16Loopback(benchmark::State &state)
{
    Loopback bus;
    // Tester: data out on 0x300 + node_id_remote 1, in on 0x300 + offset 2.
    LoopbackChannel tester(bus, "VWTP-1.6", 0x300, 0x123);
    // Peer: data in on 0x300 + its offset 1, out on 0x300 + node_id_remote 2.
    LoopbackChannel peer(bus, "VWTP-1.6", 0x300, 0x123);
    set(peer, "node_id_remote", 2);
    bus.attach(&tester, &peer);
    const uint8_t one = 0;
    tester.transmit(&one, 1);
    tester.start_transmit();
    tester.inject(0x2E1, {0xF0, 0xD0, 0x02});
    tester.inject(0x302, {0xA1, 0x0F, 0x00, 0xCA, 0x00});
    bus.pump();
    peer.received = 0;
    tester.transmitted = 0;
    run(state, bus, tester, peer, 4096);
}
BENCHMARK(BM_Vwtp16Loopback);

// 4096 bytes; the sequence number runs on across packets.
void BM_Vwtp20Loopback(benchmark::State &state)
{
    Loopback bus;
    LoopbackChannel tester(bus, "VWTP-2.0", 0x300, 0x123);
    LoopbackChannel peer(bus, "VWTP-2.0", 0x740, 0x300);
    bus.attach(&tester, &peer);
    const uint8_t one = 0;
    tester.transmit(&one, 1);
    tester.start_transmit();
    tester.inject(0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07});
    for (int i = 0; i < 3; ++i)
        tester.inject(0x300, {0xA1, 0x0F, 0x00, 0xCA, 0x00});
    bus.pump();
    peer.received = 0;
    tester.transmitted = 0;
    run(state, bus, tester, peer, 4096);
}
BENCHMARK(BM_Vwtp20Loopback);

// 1785 bytes by RTS/CTS: 255 TP.DT, 85 CTS, the RTS and the acknowledge.
void BM_J1939Loopback(benchmark::State &state)
{
    Loopback bus;
    LoopbackChannel tester(bus, "J1939", 0x30, 0x25);
    LoopbackChannel peer(bus, "J1939", 0x25, 0x30);
    bus.attach(&tester, &peer);
    run(state, bus, tester, peer, 1785);
}
BENCHMARK(BM_J1939Loopback);

} // namespace

BENCHMARK_MAIN();
