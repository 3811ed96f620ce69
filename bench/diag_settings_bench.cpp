// The "Signal Selection" page of the diagnostics settings dialog over an A2L
// file of 20,000 measurement objects (written by the benchmark): filling the
// list, and one pass of the filter over it. Offscreen, on a shown dialog.
// Aim: the filter pass within one 16 ms frame, the fill within 200 ms.
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/widgets/vyr_dialog_diag_if_settings.h"

#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int object_count = 20000;

// The dialog with the file read into its own working set.
struct Fixture
{
    Fixture()
    {
        const QString path = dir.filePath("many.a2l");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n");
        for (int i = 0; i < object_count; ++i)
            file.write(QStringLiteral("/begin MEASUREMENT Engine.Signal_%1 \"measured value %1\" UWORD NO_COMPU_METHOD "
                                      "0 0 0 65535 ECU_ADDRESS 0x%2 /end MEASUREMENT\n")
                           .arg(i)
                           .arg(0x10000 + 2 * i, 0, 16)
                           .toLatin1());
        file.write("/end MODULE\n/end PROJECT\n");
        file.close();
        dialog.set_interface(&diag);
        dialog.set_active(true);
        dialog.add_description_file(path);
        dialog.show();
        dialog.tab_main->setCurrentWidget(dialog.tab_signal_selection);
    }

    QTemporaryDir dir;
    VyrDiagIf diag{nullptr, nullptr};
    VyrDialogDiagIfSettings dialog;
};

// Made once and kept to the end of the process: the dialog must not be
// destroyed after the application object.
Fixture &fixture()
{
    static Fixture *instance = new Fixture;
    return *instance;
}

void BM_FillSignalSelection(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.dialog.tab_main->setCurrentWidget(f.dialog.tab_global);
        f.dialog.lv_entities->clear();
        state.ResumeTiming();
        f.dialog.tab_main->setCurrentWidget(f.dialog.tab_signal_selection);
    }
    state.counters["rows"] = f.dialog.lv_entities->topLevelItem(0)->childCount();
}
BENCHMARK(BM_FillSignalSelection)->Unit(benchmark::kMillisecond);

void BM_FilterPass(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString filters[] = {QStringLiteral("Signal_1"), QStringLiteral("value 2")};
    int pass = 0;
    for (auto _ : state) {
        {
            const QSignalBlocker blocker(f.dialog.le_filter);
            f.dialog.le_filter->setText(filters[pass++ % 2]);
        }
        f.dialog.apply_filter_text();
    }
}
BENCHMARK(BM_FilterPass)->Unit(benchmark::kMillisecond);

} // namespace

#include "offscreen_benchmark_main.h"
