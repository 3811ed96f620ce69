// ISO 15765-2 with 4095-byte packets (BS 0, STmin 0): between two channels of
// a loopback owner that echoes every frame at once (frames per second, heap
// allocations per frame), and between two CAN interfaces on the vrbus
// daemon (time per packet, against about 70 ms that a 1 Mbit/s bus needs).
#include "bench/daemon_environment.h"
#include "bench/heap_allocation_counter.h"
#include "bench/transport_loopback.h"
#include "core/timer_wheel.h"
#include "core/vyr_packet.h"
#include "diag/transport/transport_channel.h"
#include "interfaces/can/can_script_binding.h"
#include "interfaces/can/can_tp_channel.h"
#include "interfaces/can/vyr_can_if.h"
#include "settings/qtb_config.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// 4095 is the largest length that the 12-bit field of an ISO 15765-2 first frame holds. With
// 8-byte frames and normal addressing, 6 bytes go in the first frame and the other 4089 in 585
// consecutive frames of up to 7.
constexpr int packet_length = 4095;
constexpr uint32_t request_id = 0x7E0;
constexpr uint32_t response_id = 0x7E8;

std::vector<uint8_t> payload()
{
    std::vector<uint8_t> bytes(static_cast<size_t>(packet_length));
    // The step of 7 is odd, so the pattern repeats only after 256 bytes. Losing one consecutive
    // frame of 7 bytes shifts the rest by 49, which the later memcmp shows.
    for (int i = 0; i < packet_length; ++i)
        bytes[size_t(i)] = uint8_t(i * 7);
    return bytes;
}

// --- Loopback ----------------------------------------------------------------------------

void BM_IsoTpLoopback(benchmark::State &state)
{
    Loopback bus;
    // Both channels take the same two identifiers in opposite order, so each one's sending
    // identifier is the one the other receives on.
    LoopbackChannel tester(bus, "ISO-15765", response_id, request_id);
    LoopbackChannel ecu(bus, "ISO-15765", request_id, response_id);
    bus.attach(&tester, &ecu);
    bool ok = true;
    // Set on the receiving side, since the receiver announces both values in its flow control: BS
    // 0 asks for no further flow control within the packet, STmin 0 for no gap between consecutive
    // frames.
    ecu.set_attr_int(&ok, "BS", 0);
    ecu.set_attr_int(&ok, "STmin", 0);
    const std::vector<uint8_t> packet = payload();
    uint64_t frames = 0;
    // Read after the channels and the payload are built, so that their allocations stay out of the
    // count per frame.
    const uint64_t allocations_before = heap_allocations.load();
    for (auto _ : state) {
        tester.transmit(packet.data(), packet_length);
        tester.start_transmit();
        frames += bus.pump();
    }
    const uint64_t allocations = heap_allocations.load() - allocations_before;
    // The two counts cover every iteration, while the byte comparison sees only the packet the
    // receiver holds last.
    if (ecu.received != int(state.iterations()) || tester.transmitted != int(state.iterations()) ||
        ecu.packet_length() != packet_length || std::memcmp(ecu.packet_data(), packet.data(), packet.size()) != 0 ||
        tester.errors + ecu.errors != 0) {
        state.SkipWithError("a packet did not arrive whole");
        return;
    }
    // kIsRate makes the library divide by the elapsed time; the two counters below are plain
    // quotients.
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames_per_packet"] = double(frames) / double(state.iterations());
    state.counters["allocations_per_frame"] = double(allocations) / double(frames);
}
BENCHMARK(BM_IsoTpLoopback);

// --- On the daemon ---------------------------------------------------------------------

DaemonEnvironment &environment()
{
    // Built on the first call, so a run filtered to the loopback benchmark never creates it.
    static DaemonEnvironment instance;
    return instance;
}

std::unique_ptr<VyrCanIf> make_interface()
{
    QtbConfigGroup group;
    group.write_string("channel", "Virtual #1 (Channel 1)");
    std::unique_ptr<VyrSignalIf> made = create_signal_if("CAN", &group, nullptr, nullptr);
    // Ownership moves to the derived type through an unchecked cast, which relies on the "CAN"
    // type name yielding a VyrCanIf.
    std::unique_ptr<VyrCanIf> can(static_cast<VyrCanIf *>(made.release()));
    can->set_active(true);
    return can;
}

// Counts the packets of a "Transport Layer" packet source; the bench thread
// sleeps until the count passes a mark rather than spinning beside the daemon.
class PacketCounter : public VyrPacketListener
{
public:
    void on_packet(const VyrPacket &) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        // Notified after the lock is released, so the woken thread need not wait for this one to
        // let go of the mutex.
        m_changed.notify_all();
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    // Whether the count passed `mark` before `deadline`.
    bool wait_past(int mark, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before sleeping, so a packet counted before the call is not
        // missed: with mark 3 and a count of 4 it returns true at once. At the deadline it returns
        // whether the count has passed by then.
        return m_changed.wait_until(lock, deadline, [&] { return m_count > mark; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

void BM_IsoTpOnDaemon(benchmark::State &state)
{
    if (!environment().started) {
        state.SkipWithError("the vrbus daemon did not start");
        return;
    }
    std::unique_ptr<VyrCanIf> tester = make_interface();
    std::unique_ptr<VyrCanIf> ecu = make_interface();
    VyrCanScriptBinding *tester_binding = tester->script_binding();
    auto tester_channel = std::make_unique<VyrCanTpChannel>(tester_binding, response_id, request_id, "ISO", "tester");
    auto ecu_channel = std::make_unique<VyrCanTpChannel>(ecu->script_binding(), request_id, response_id, "ISO", "ecu");
    bool ok = true;
    ecu_channel->set_attr_int(&ok, "BS", 0);
    ecu_channel->set_attr_int(&ok, "STmin", 0);
    // Plain pointers kept for the loop, because the moves below hand the channels over to the
    // bindings.
    VyrCanTpChannel *sender = tester_channel.get();
    VyrCanTpChannel *receiver = ecu_channel.get();
    tester_binding->tp_channels().add(std::move(tester_channel));
    ecu->script_binding()->tp_channels().add(std::move(ecu_channel));
    PacketCounter received;
    ecu->packet_source(0)->add_listener(&received);
    // The tester's source shows its own packet once the echo of its last frame came back.
    PacketCounter sent;
    tester->packet_source(0)->add_listener(&sent);

    TimerWheel wheel(1024, 0, 1, 0);
    // Both interfaces are prepared and given the shared wheel before the next loop starts either
    // of them.
    for (VyrCanIf *can : {tester.get(), ecu.get()}) {
        can->prepare_start();
        can->set_timer(&wheel, can == tester.get());
    }
    for (VyrCanIf *can : {tester.get(), ecu.get()}) {
        if (can->startup() != 0 || can->go_online() != 0 || can->start() != 0) {
            state.SkipWithError("the interfaces did not start");
            return;
        }
    }
    const std::vector<uint8_t> packet = payload();
    bool whole = true;
    double seconds = 0;
    for (auto _ : state) {
        // Both marks are taken before sending; taken later, they could already include this packet
        // and the wait would run to its deadline.
        const int before = received.count();
        const int sent_before = sent.count();
        const auto start = std::chrono::steady_clock::now();
        {
            // Held across both calls so that the packet is set and started as one step, and
            // released before the wait below.
            std::lock_guard<std::recursive_mutex> lock(tester_binding->tp_channels().mutex());
            sender->transmit(packet.data(), packet_length);
            sender->start_transmit();
        }
        // One deadline for both waits, so an iteration waits at most about 5 seconds in all.
        const auto give_up = start + std::chrono::seconds(5);
        const bool arrived = received.wait_past(before, give_up);
        // Taken before the wait for the sender, so the time ends with the packet's arrival at the
        // receiver.
        const auto end = std::chrono::steady_clock::now();
        const double taken = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(taken);
        seconds += taken;
        // The sender ends with the echo of its last frame, a moment later.
        if (!arrived || !sent.wait_past(sent_before, give_up)) {
            whole = false;
            break;
        }
    }
    // Before the stop, which resets the channels.
    whole = whole && receiver->packet_length() == packet_length &&
        std::memcmp(receiver->packet_data(), packet.data(), packet.size()) == 0;
    ecu->stop();
    tester->stop();
    // The counters are destroyed before the interfaces, which were declared earlier, so they leave
    // the listener lists first.
    ecu->packet_source(0)->remove_listener(&received);
    tester->packet_source(0)->remove_listener(&sent);
    if (!whole)
        state.SkipWithError("a packet did not arrive whole");
    // The mean over the iterations: 1.6 seconds over 20 packets would give 80.
    state.counters["ms_per_packet"] = seconds * 1e3 / double(state.iterations());
}
BENCHMARK(BM_IsoTpOnDaemon)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
