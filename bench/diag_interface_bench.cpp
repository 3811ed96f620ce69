// SHORT_UPLOAD round trips of four bytes (and GET_STATUS round trips through
// the interface) to the real XCP-on-UDP slave of the
// shared test data: through the whole diagnostics interface stack (its XCP
// adapter, the frame handler on a UDP interface and that interface's
// socket), through the bare master on a socket of its own, and by the plain
// Python master (bench/diag_xcp_peer.py) at the same address; and through
// the whole stack on a CAN interface of the vrbus daemon to the ECU process
// of the tests (tests/tools/ccp_ecu.py) speaking XCP on CAN. The interface's
// uploads run on its realtime thread, which owns its master, once its
// connect and DAQ set-up are done.
//
// Counted in "rtt us" (wall time per round trip over 2,000 after 100 to warm
// up). Run whole runs in turns:
//     bench/interleaved_runs.py --runs 5 build/bench/diag_interface_bench
#include "bench/daemon_environment.h"
#include "tests/diag/ccp_ecu.h"
#include "tests/diag/xcp_peer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_value.h"
#include "core/vyr_deferred_call.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "settings/qtb_config.h"
#include "tests/common/run_on_thread.h"
#include "tests/common/vyr_test_shell.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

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

// Microseconds per round trip, negative when an upload failed.
double upload_rtt_us(const std::function<int(uint32_t &)> &upload)
{
    uint32_t value = 0;
    for (int i = 0; i < warm_up; ++i)
        upload(value);
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < round_trips; ++i)
        failed = upload(value) != 0 || failed;
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(value);
    return failed ? -1.0 : elapsed.count() / round_trips;
}

void report_rtt(benchmark::State &state, double rtt_us)
{
    if (rtt_us < 0)
        state.SkipWithError("SHORT_UPLOAD failed");
    else
        state.counters["rtt us"] = rtt_us;
}

// A command of the master, 0 when it succeeded.
using Command = std::function<int(CalProtocolHandler &)>;

// The command's round trips through a started diagnostics interface, timed
// on its realtime thread. The calls go to the thread once it connected: a
// thread that starts drops the calls posted before.
void time_interface_commands(benchmark::State &state, vyr_test::VyrTestShell &shell, VyrDiagIf *diag,
                             const Command &command)
{
    if (!shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); }, 10000)) {
        state.SkipWithError("no session through the interface");
        return;
    }
    for (auto _ : state) {
        double rtt_us = -1.0;
        const bool ran = run_on_thread(diag, std::chrono::minutes(2), [&] {
            CalProtocolHandler *master = diag->master();
            if (master && master->is_connected())
                rtt_us = upload_rtt_us([&](uint32_t &) { return command(*master); });
        });
        if (!ran)
            state.SkipWithError("the interface's thread did not run the commands");
        else if (rtt_us < 0)
            state.SkipWithError("the session ended, or a command failed");
        else
            state.counters["rtt us"] = rtt_us;
    }
}

// SHORT_UPLOADs of four bytes at that place.
Command short_upload(const Address &at)
{
    return [at](CalProtocolHandler &master) {
        uint32_t value = 0;
        const int result = master.upload(at.address, at.extension, 4, reinterpret_cast<uint8_t *>(&value));
        benchmark::DoNotOptimize(value);
        return result;
    };
}

// The interface's UDP carrier to the slave and the interface on it, started;
// the command's round trips timed through them.
void time_commands_on_udp(benchmark::State &state, const std::function<Command(const xcp_peer::Slave &)> &make_command)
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
    const Command command = make_command(slave);

    udp->prepare_start();
    diag->prepare_start();
    if (udp->startup() != 0 || diag->startup() != 0) {
        state.SkipWithError("the measurement did not start");
        return;
    }
    udp->start();
    diag->start();
    time_interface_commands(state, shell, diag, command);
    diag->stop();
    udp->stop();
}

void BM_DiagInterfaceShortUpload(benchmark::State &state)
{
    time_commands_on_udp(state, [](const xcp_peer::Slave &slave) { return short_upload(slave_address(slave)); });
}
BENCHMARK(BM_DiagInterfaceShortUpload)->Iterations(1)->Unit(benchmark::kMillisecond);

// GET_STATUS as the interface sends it to learn whether the slave still answers.
void BM_DiagInterfaceGetStatus(benchmark::State &state)
{
    time_commands_on_udp(state, [](const xcp_peer::Slave &) {
        return Command([](CalProtocolHandler &master) { return master.check_session(); });
    });
}
BENCHMARK(BM_DiagInterfaceGetStatus)->Iterations(1)->Unit(benchmark::kMillisecond);

// XCP on CAN on the ECU process's identifiers, as the tests describe it.
const char xcp_on_can_a2l[] = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
                              "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1000 1000 0 0 0 0 0 8 8 "
                              "BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
                              "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7F0 CAN_ID_SLAVE 0x7F1 BAUDRATE 500000 "
                              "/end XCP_ON_CAN /end IF_DATA\n/end MODULE\n/end PROJECT\n";

void BM_DiagInterfaceShortUploadOnDaemon(benchmark::State &state)
{
    static DaemonEnvironment daemon;
    if (!daemon.started) {
        state.SkipWithError("the vrbus daemon did not start");
        return;
    }
    ccp_ecu::EcuProcess ecu;
    if (!ecu.ready()) {
        state.SkipWithError("the ECU process did not come up");
        return;
    }
    QTemporaryDir dir;
    const QString a2l = dir.filePath("ecu.a2l");
    QFile file(a2l);
    if (!file.open(QIODevice::WriteOnly) || file.write(xcp_on_can_a2l) < 0) {
        state.SkipWithError("the A2L file was not written");
        return;
    }
    file.close();
    vyr_test::VyrTestShell shell;
    QtbConfigGroup can_group;
    can_group.write_bool("active", true);
    can_group.write_string("channel", "Virtual #1 (Channel 1)");
    std::unique_ptr<VyrSignalIf> made_can = create_signal_if("CAN", &can_group, &shell, &shell.notification);
    auto *can = static_cast<VyrCanIf *>(made_can.get());
    QtbConfigGroup diag_group;
    diag_group.write_bool("active", true);
    diag_group.write_string("channel_name", QString::fromStdString(can->make_id()));
    diag_group.write_string("db_file_0", a2l);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &diag_group, &shell, &shell.notification);
    auto *diag = static_cast<VyrDiagIf *>(made.get());

    can->prepare_start();
    can->set_timer(&shell.wheel, true);
    diag->prepare_start();
    if (can->startup() != 0 || can->go_online() != 0 || can->start() != 0 || diag->startup() != 0) {
        state.SkipWithError("the measurement did not start");
        can->stop();
        return;
    }
    diag->start();
    time_interface_commands(state, shell, diag, short_upload({ccp_ecu::counter_address, 0}));
    diag->stop();
    can->stop();
}
BENCHMARK(BM_DiagInterfaceShortUploadOnDaemon)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state)
        report_rtt(state, upload_rtt_us([&](uint32_t &value) {
                       return master.upload(at.address, at.extension, 4, reinterpret_cast<uint8_t *>(&value));
                   }));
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
