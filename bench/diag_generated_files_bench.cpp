// The address table and DBC file the diagnostics interface writes at
// measurement start, for 10,000 variables (two 4-byte variables per message,
// linear conversion, unit, limits and comment), beside python3-canmatrix
// building and writing the same network as DBC
// (bench/diag_generated_files_peer.py). Each round runs the interface's start
// and then the canmatrix process, so both sides share what the machine does
// meanwhile; each side counts its own processor time (thread time) for
// building and writing, canmatrix without its interpreter start and import.
// Reported: the medians of both sides in ms and of canmatrix's time over
// ours per round, with the lowest and highest round ratio.
//     build/bench/diag_generated_files_bench
#include "core/vyr_signal_if_type.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/qtb_config.h"
#include "tests/common/test_paths.h"
#include "tests/common/vyr_test_shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr int variables = 10000;
constexpr int rounds = 7;

double thread_us()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QByteArray module_of(int count)
{
    QByteArray text = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
                      "/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST /end MOD_COMMON\n"
                      "/begin COMPU_METHOD speed \"\" LINEAR \"%6.3\" \"km/h\" COEFFS_LINEAR 0.5 1 /end COMPU_METHOD\n";
    for (int i = 0; i < count; ++i)
        text += "/begin MEASUREMENT var_" + QByteArray::number(i) + " \"variable " + QByteArray::number(i) +
                "\" ULONG speed 0 0 0 1000 ECU_ADDRESS 0x" + QByteArray::number(0x10000 + 4 * i, 16) +
                " /end MEASUREMENT\n";
    return text + "/end MODULE\n/end PROJECT\n";
}

void BM_AddressTableAndDbcBesideCanmatrix(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString a2l = dir.filePath("ecu.a2l");
    QFile file(a2l);
    if (!file.open(QIODevice::WriteOnly) || file.write(module_of(variables)) < 0) {
        state.SkipWithError("cannot write the A2L file");
        return;
    }
    file.close();
    vyr_test::VyrTestShell shell;
    QtbConfigGroup group;
    group.write_string("db_file_0", a2l);
    group.write_string("atab_file", dir.filePath("table.h"));
    group.write_string("dbc_file", dir.filePath("ours.dbc"));
    group.write_string("options", QStringLiteral("generate_script_for_porsche_gateway"));
    group.write_bool("generate_output_files", true);
    QtbConfigGroup *list = group.add_group("entity_ref_list");
    for (int i = 0; i < variables; ++i)
        list->add_group("entity")->write_string("name", "var_" + QString::number(i));
    std::unique_ptr<VyrSignalIf> diag = create_signal_if("Diag", &group, &shell, &shell.notification);
    if (!diag) {
        state.SkipWithError("no Diag interface");
        return;
    }
    const QString peer = vyr_test::source_dir() + "/bench/diag_generated_files_peer.py";

    for (auto _ : state) {
        std::vector<double> ours, theirs, ratios;
        for (int round = 0; round < rounds; ++round) {
            const double started = thread_us();
            diag->prepare_start();
            ours.push_back(thread_us() - started);
            diag->stop();

            QProcess python;
            python.start("/usr/bin/python3", {peer, QString::number(variables), dir.filePath("canmatrix.dbc")});
            if (!python.waitForFinished(600000) || python.exitCode() != 0) {
                state.SkipWithError("python3-canmatrix did not run");
                return;
            }
            theirs.push_back(python.readAllStandardOutput().trimmed().toDouble());
            ratios.push_back(theirs.back() / ours.back());
        }
        state.counters["ours ms"] = median(ours) / 1e3;
        state.counters["canmatrix ms"] = median(theirs) / 1e3;
        state.counters["canmatrix/ours"] = median(ratios);
        state.counters["ratio low"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio high"] = *std::max_element(ratios.begin(), ratios.end());
    }
}
BENCHMARK(BM_AddressTableAndDbcBesideCanmatrix)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
