// IVLAN, VW TP 1.6, VW TP 2.0 and J1939 with packets of their buffer size
// between two channels of a loopback owner that passes every frame to the
// other channel and echoes it at once: frames per second (both directions,
// acknowledges and CTS frames counted) and heap allocations per frame. No
// timer service: the echoes pace the frames. The VW TP tester's channel is
// opened once with the ECU's set-up and parameter answers; the peer channel
// takes the data frames as an ECU would and acknowledges the last.
#include "bench/heap_allocation_counter.h"
#include "diag/transport/transport_channel.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

class Loopback;

class LoopbackChannel : public TransportChannel
{
public:
    LoopbackChannel(Loopback &bus, const char *protocol, uint32_t rx_id, uint32_t tx_id)
        : TransportChannel(rx_id, tx_id, protocol, "loopback"), m_bus(bus)
    {}
    void on_packet_received() override { ++received; }
    void on_packet_transmitted() override { ++transmitted; }
    int send_frame(uint32_t id, const uint8_t *data, int length) override;
    void report_error(const char *) override { ++errors; }
    void inject(uint32_t id, std::initializer_list<uint8_t> data)
    {
        on_frame_received(data.begin(), int(data.size()), id);
    }

    int received = 0;
    int transmitted = 0;
    int errors = 0;

private:
    Loopback &m_bus;
};

// Frames wait in a fixed ring; pump() hands each to the other channel (whose
// protocol picks its own frames by identifier) and echoes it to its sender.
class Loopback
{
public:
    struct Frame
    {
        LoopbackChannel *from;
        uint32_t id;
        int length;
        uint8_t data[8];
    };

    void attach(LoopbackChannel *a, LoopbackChannel *b)
    {
        m_a = a;
        m_b = b;
    }
    void put(LoopbackChannel *from, uint32_t id, const uint8_t *data, int length)
    {
        Frame &frame = m_ring[m_write++ % m_ring.size()];
        frame.from = from;
        frame.id = id;
        frame.length = length;
        std::memcpy(frame.data, data, size_t(length));
    }
    uint64_t pump()
    {
        uint64_t frames = 0;
        while (m_read != m_write) {
            const Frame frame = m_ring[m_read++ % m_ring.size()];
            LoopbackChannel *to = frame.from == m_a ? m_b : m_a;
            to->on_frame_received(frame.data, frame.length, frame.id);
            if (frame.from->is_tx_id(frame.id))
                frame.from->on_tx_confirmed(frame.id);
            ++frames;
        }
        return frames;
    }

private:
    std::array<Frame, 64> m_ring{};
    uint64_t m_read = 0;
    uint64_t m_write = 0;
    LoopbackChannel *m_a = nullptr;
    LoopbackChannel *m_b = nullptr;
};

int LoopbackChannel::send_frame(uint32_t id, const uint8_t *data, int length)
{
    m_bus.put(this, id, data, length);
    return 0;
}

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
