// SHORT_UPLOAD round trips of four bytes to the real XCP-on-UDP slave of the
// shared test data: through the whole diagnostics interface stack (its XCP
// adapter, the frame handler on a UDP interface and that interface's
// socket), through the bare master on a socket of its own, and by the plain
// Python master (bench/diag_xcp_peer.py) at the same address.
//
// Counted in "rtt us" (wall time per round trip over 2,000 after 100 to warm
// up). Run whole runs in turns:
//     bench/interleaved_runs.py --runs 5 build/bench/diag_interface_bench
#include "tests/diag/xcp_peer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_value.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "settings/qtb_config.h"
#include "tests/common/vyr_test_shell.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int round_trips = 2000;
constexpr int warm_up = 100;
constexpr const char *measured = "global_counter";

struct Address
{
    uint32_t address = 0;
    uint8_t extension = 0;
};

uint32_t word_value(DescriptionNode *node, int word)
{
    auto *value = node ? static_cast<DescriptionValue *>(node->data_ref(word)) : nullptr;
    return value ? uint32_t(value->int_value()) : 0;
}

// The slave, started and its A2L file completed by one session.
bool start_slave(xcp_peer::Slave &slave, benchmark::State &state)
{
    std::string why;
    if (!slave.start(why)) {
        state.SkipWithError(why.c_str());
        return false;
    }
    xcp_peer::UdpMaster first;
    if (!first.open(slave.port()) || first.connect() != 0) {
        state.SkipWithError("no session with the slave");
        return false;
    }
    first.disconnect();
    return true;
}

// The address of the measured value in the slave's A2L file, read as the
// interface reads it.
Address slave_address(const xcp_peer::Slave &slave)
{
    VyrDiagIf reader(nullptr, nullptr);
    reader.add_description_file(slave.a2l_path());
    reader.read_description_files();
    DescriptionNode *object =
        reader.selected_layer()
            ? reader.selected_layer()->data_list(DescriptionLayer::objects_word)->find_by_name(measured)
            : nullptr;
    return {word_value(object, DescriptionObject::address_word),
            uint8_t(word_value(object, DescriptionObject::address_extension_word))};
}

template <typename Upload> void time_uploads(benchmark::State &state, const Upload &upload)
{
    for (auto _ : state) {
        uint32_t value = 0;
        for (int i = 0; i < warm_up; ++i)
            upload(value);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < round_trips; ++i)
            if (upload(value) != 0)
                state.SkipWithError("SHORT_UPLOAD failed");
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        state.counters["rtt us"] = elapsed.count() / round_trips;
        benchmark::DoNotOptimize(value);
    }
}

void BM_DiagInterfaceShortUpload(benchmark::State &state)
{
    xcp_peer::Slave slave;
    if (!start_slave(slave, state))
        return;
    vyr_test::VyrTestShell shell;
    QtbConfigGroup udp_group;
    udp_group.write_bool("active", true);
    udp_group.write_string("remote_ip_address", QStringLiteral("127.0.0.1"));
    udp_group.write_int("remote_port_number", slave.port());
    std::unique_ptr<VyrSignalIf> udp = create_signal_if("Udp", &udp_group, &shell, &shell.notification);
    static_cast<VyrUdpIf *>(udp.get())->set_local(QStringLiteral("127.0.0.1"), 0, true);
    QtbConfigGroup diag_group;
    diag_group.write_bool("active", true);
    diag_group.write_string("channel_name", QString::fromStdString(udp->make_id()));
    diag_group.write_string("db_file_0", slave.a2l_path());
    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &diag_group, &shell, &shell.notification);
    auto *diag = static_cast<VyrDiagIf *>(made.get());
    const Address at = slave_address(slave);

    udp->prepare_start();
    diag->prepare_start();
    if (udp->startup() != 0 || diag->startup() != 0) {
        state.SkipWithError("the measurement did not start");
        return;
    }
    udp->start();
    diag->start();
    if (!shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); }, 5000)) {
        state.SkipWithError("no session through the interface");
    } else {
        CalProtocolHandler *master = diag->master();
        time_uploads(state, [&](uint32_t &value) {
            return master->upload(at.address, at.extension, 4, reinterpret_cast<uint8_t *>(&value));
        });
    }
    diag->stop();
    udp->stop();
}
BENCHMARK(BM_DiagInterfaceShortUpload)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareMasterShortUpload(benchmark::State &state)
{
    xcp_peer::Slave slave;
    if (!start_slave(slave, state))
        return;
    const Address at = slave_address(slave);
    xcp_peer::UdpMaster master;
    if (!master.open(slave.port()) || master.connect() != 0) {
        state.SkipWithError("no session with the slave");
        return;
    }
    time_uploads(state, [&](uint32_t &value) {
        return master.upload(at.address, at.extension, 4, reinterpret_cast<uint8_t *>(&value));
    });
    master.disconnect();
}
BENCHMARK(BM_BareMasterShortUpload)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PythonShortUpload(benchmark::State &state)
{
    xcp_peer::Slave slave;
    if (!start_slave(slave, state))
        return;
    const Address at = slave_address(slave);
    for (auto _ : state) {
        QProcess peer;
        peer.start("/usr/bin/python3", {vyr_test::source_dir() + "/bench/diag_xcp_peer.py",
                                        QString::number(slave.port()), QString::number(round_trips),
                                        QString::number(at.address), QString::number(at.extension)});
        if (!peer.waitForFinished(60000) || peer.exitCode() != 0) {
            state.SkipWithError("the Python master failed");
            return;
        }
        state.counters["rtt us"] = peer.readAllStandardOutput().trimmed().toDouble();
    }
}
BENCHMARK(BM_PythonShortUpload)->Iterations(1)->Unit(benchmark::kMillisecond);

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
