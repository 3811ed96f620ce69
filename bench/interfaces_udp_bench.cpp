// Datagrams per second through the UDP interface: a local sender, the
// receive loop, an "on UdpPacket" handler and the packet record of every
// datagram, none lost; beside socat receiving the same stream into
// /dev/null (socat -u UDP-RECV:<port> /dev/null). Both receivers are fed
// the same way: bursts that fit the socket's default receive buffer, the
// next burst once the receiver's queue in /proc/net/udp is empty. A run with
// a lost datagram (the socket's drop counter; for the interface also its
// count of records) ends with an error. Compare with
//     bench/interleaved_runs.py --runs 7 build/bench/interfaces_udp_bench
// and read items_per_second (the runs are timed by the wall clock, so the
// CPU-time ratio of that script says nothing here).
#include "core/vyr_packet.h"
#include "interfaces/udp/vyr_udp_if.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int datagrams_per_iteration = 1024;

int burst_of(int size)
{
    return size <= 64 ? 64 : 12;
}

// Counts the records the interface hands its packet source.
class CountingListener : public VyrPacketListener
{
public:
    void on_packet(const VyrPacket &packet) override
    {
        bytes.fetch_add(uint64_t(packet.length()), std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    }
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> bytes{0};
};

// A sender connected to 127.0.0.1:port.
int sender_to(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    return fd;
}

// The receive queue and drop counter of the UDP socket bound to the port,
// from /proc/net/udp; false when none is listed.
bool udp_socket_state(int port, uint64_t &queued, uint64_t &drops)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0)
            continue;
        queued = std::stoull(queues.substr(queues.find(':') + 1), nullptr, 16);
        std::string field;
        for (int i = 0; i < 8 && fields >> field; ++i) {}
        drops = std::stoull(field);
        return true;
    }
    return false;
}

// Sends bursts to the port until the state ends, each after the socket's
// queue ran empty; the datagrams sent, or -1 when some were dropped.
int64_t feed(benchmark::State &state, int port, int size)
{
    const int sender = sender_to(port);
    const std::vector<char> payload(size_t(size), 'x');
    const int burst = burst_of(size);
    int64_t sent = 0;
    uint64_t queued = 0, drops = 0;
    for (auto _ : state) {
        for (int i = 0; i < datagrams_per_iteration; i += burst) {
            for (int k = 0; k < burst; ++k)
                ::send(sender, payload.data(), payload.size(), 0);
            sent += burst;
            while (udp_socket_state(port, queued, drops) && queued > 0)
                std::this_thread::yield();
        }
    }
    ::close(sender);
    udp_socket_state(port, queued, drops);
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * size);
    return drops == 0 ? sent : -1;
}

int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

const char handler_script[] = R"(
variables
{
  int count;
  int bytes;
}

on UdpPacket
{
  count = count + 1;
  bytes = bytes + this.length;
}
)";

void BM_UdpInterfaceReceive(benchmark::State &state)
{
    const int size = int(state.range(0));
    QTemporaryDir dir;
    const QString script = dir.filePath("bench.vys");
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    file.write(handler_script);
    file.close();

    VyrUdpIf udp(nullptr, nullptr);
    udp.set_local("127.0.0.1", 0, true);
    udp.set_remote("127.0.0.1", 9, false);
    udp.set_script_file(script);
    if (udp.sclib_init() != 0 || udp.prepare_start() != 0 || udp.startup() != 0 || udp.start() != 0) {
        state.SkipWithError("the UDP interface did not start");
        return;
    }
    CountingListener listener;
    udp.packet_source(0)->add_listener(&listener);
    const int64_t sent = feed(state, ntohs(udp.bound_address().sin_port), size);
    while (sent > 0 && listener.count.load(std::memory_order_acquire) < uint64_t(sent))
        std::this_thread::yield();
    udp.stop();
    udp.packet_source(0)->remove_listener(&listener);
    if (sent < 0)
        state.SkipWithError("datagrams were lost");
}
BENCHMARK(BM_UdpInterfaceReceive)->Arg(64)->Arg(8192)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SocatReceive(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int port = free_port();
    QProcess socat;
    socat.start("/usr/bin/socat", {"-u", QString("UDP-RECV:%1,bind=127.0.0.1").arg(port), "/dev/null"});
    uint64_t queued = 0, drops = 0;
    bool listening = false;
    for (int i = 0; i < 500 && !listening && socat.waitForStarted(); ++i) {
        listening = udp_socket_state(port, queued, drops);
        if (!listening)
            usleep(10000);
    }
    if (!listening) {
        state.SkipWithError("socat did not start (Debian package socat)");
        return;
    }
    const int64_t sent = feed(state, port, size);
    socat.kill();
    socat.waitForFinished();
    if (sent < 0)
        state.SkipWithError("socat lost datagrams");
}
BENCHMARK(BM_SocatReceive)->Arg(64)->Arg(8192)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
