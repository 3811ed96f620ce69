// The XCP master: GET_STATUS round trips to the real XCP-on-UDP slave of the
// shared test data (built and started on 127.0.0.1 as the tests do), beside
// a plain Python master on the standard library doing the same
// (bench/diag_xcp_peer.py) against the same slave; and DAQ dispatch of 10
// lists of 50 four-byte entries fed to receive().
//
// Round trips are counted in "rtt us" (wall time per round trip over 2,000
// after 100 to warm up). Three carriers of our master: the normal road, where
// the waiting command reads its reply itself while the receive thread stays
// off the socket (how the diagnostics interface runs it on UDP); the receive
// thread handing every reply over to the waiting command; and a master that
// reads the reply in send() before the wait. bench/diag_master_runs.sh runs
// this program and diag_interface_bench in turns, quiet and beside 8 busy
// loops, and prints the medians, spreads and ratios; one set of rounds:
//     bench/interleaved_runs.py --runs 5 build/bench/diag_xcp_bench
#include "tests/diag/xcp_peer.h"

#include "diag/calibration/daq_list.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int round_trips = 2000;
constexpr int warm_up = 100;

// A master whose send() also takes the reply off the socket and hands it to
// receive(), so the wait finds it there.
class SynchronousMaster : public XcpMaster
{
public:
    SynchronousMaster() : XcpMaster(5) {}
    ~SynchronousMaster() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool open(uint16_t port)
    {
        m_fd = xcp_peer::udp_socket_to(port);
        return m_fd >= 0;
    }
    int send(const uint8_t *data, int length) override
    {
        if (::send(m_fd, data, size_t(length), 0) != length)
            return transmit_error;
        const ssize_t received = recv(m_fd, m_datagram, sizeof m_datagram, 0);
        if (received > 0)
            receive(0, m_datagram, int(received));
        return 0;
    }

private:
    int m_fd = -1;
    uint8_t m_datagram[65536];
};

// Starts the slave; false (the benchmark skipped) when it cannot run.
bool start_slave(xcp_peer::Slave &slave, benchmark::State &state)
{
    std::string why;
    if (slave.start(why))
        return true;
    state.SkipWithError(why.c_str());
    return false;
}

template <typename Master> void get_status_round_trips(benchmark::State &state)
{
    xcp_peer::Slave slave;
    if (!start_slave(slave, state))
        return;
    Master master;
    if (!master.open(slave.port()) || master.connect() != 0) {
        state.SkipWithError("no session with the slave");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < warm_up; ++i)
            master.get_status();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < round_trips; ++i)
            if (master.get_status() != 0)
                state.SkipWithError("GET_STATUS failed");
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        state.counters["rtt us"] = elapsed.count() / round_trips;
    }
    master.disconnect();
}

void BM_XcpGetStatusReceiveThread(benchmark::State &state)
{
    get_status_round_trips<xcp_peer::UdpMaster>(state);
}
BENCHMARK(BM_XcpGetStatusReceiveThread)->Iterations(1)->Unit(benchmark::kMillisecond);

// The receive thread hands every reply over: two wake-ups a round trip.
class HandedOverMaster : public xcp_peer::UdpMaster
{
public:
    HandedOverMaster() : UdpMaster(handed_over) {}
};

void BM_XcpGetStatusHandedOver(benchmark::State &state)
{
    get_status_round_trips<HandedOverMaster>(state);
}
BENCHMARK(BM_XcpGetStatusHandedOver)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_XcpGetStatusInSend(benchmark::State &state)
{
    get_status_round_trips<SynchronousMaster>(state);
}
BENCHMARK(BM_XcpGetStatusInSend)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PythonGetStatus(benchmark::State &state)
{
    xcp_peer::Slave slave;
    if (!start_slave(slave, state))
        return;
    for (auto _ : state) {
        QProcess peer;
        peer.start("/usr/bin/python3",
                   {vyr_test::source_dir() + "/bench/diag_xcp_peer.py", QString::number(slave.port()),
                    QString::number(round_trips)});
        if (!peer.waitForFinished(60000) || peer.exitCode() != 0) {
            state.SkipWithError("the Python master failed");
            return;
        }
        state.counters["rtt us"] = peer.readAllStandardOutput().trimmed().toDouble();
    }
}
BENCHMARK(BM_PythonGetStatus)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- DAQ dispatch ------------------------------------------------------------------------

constexpr int list_count = 10;
constexpr int entries_per_list = 50;
constexpr int value_size = 4;

class SumEntry : public DaqOdtEntry
{
public:
    SumEntry(uint32_t channel, uint32_t address) : DaqOdtEntry(channel, address, 0, value_size) {}
    void on_sample(const uint8_t *data, uint32_t, int, uint32_t, uint32_t) override
    {
        uint32_t value;
        std::memcpy(&value, data, sizeof value);
        m_sum += value;
    }
    uint64_t sum() const { return m_sum; }

private:
    uint64_t m_sum = 0;
};

// A master that sends nothing: only its receive path runs.
class SilentMaster : public XcpMaster
{
public:
    SilentMaster() : XcpMaster(5) {}
    int send(const uint8_t *, int) override { return 0; }
};

void BM_XcpDaqDispatch(benchmark::State &state)
{
    SilentMaster master;
    std::vector<std::vector<uint8_t>> packets;
    // As the DAQ set-up would place them: list i is DAQ i with first PID i
    // (absolute ODT numbers), its 50 values in one ODT one after another.
    for (uint32_t list = 0; list < list_count; ++list) {
        auto *daq = new DaqList(&master, list);
        for (uint32_t entry = 0; entry < entries_per_list; ++entry) {
            auto *value = new SumEntry(list, 0x1000 * list + value_size * entry);
            value->set_placement(0, value_size * entry);
            daq->insert_entry(value);
        }
        daq->set_daq_number(int32_t(list));
        daq->set_first_pid(list);
        daq->set_odt_count(1);
        master.insert_daq_list(daq);
        const int payload = 1 + entries_per_list * value_size;
        std::vector<uint8_t> packet{uint8_t(payload), uint8_t(payload >> 8), 0, 0, uint8_t(list)};
        for (int i = 0; i < entries_per_list * value_size; ++i)
            packet.push_back(uint8_t(i));
        packets.push_back(std::move(packet));
    }
    for (auto _ : state)
        for (const std::vector<uint8_t> &packet : packets)
            master.receive(0, packet.data(), int(packet.size()));
    uint64_t total = 0;
    for (const std::unique_ptr<DaqList> &list : master.daq_lists())
        for (const std::unique_ptr<DaqOdtEntry> &entry : list->entries())
            total += static_cast<SumEntry *>(entry.get())->sum();
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(int64_t(state.iterations()) * list_count * entries_per_list);
}
BENCHMARK(BM_XcpDaqDispatch);

} // namespace

BENCHMARK_MAIN();
