// The FlexRay settings dialog from the interface's configure to the dialog
// on screen with both parameter tables filled (33 cluster and 24 node
// parameters), offscreen. Not a hot path: it should stay within one 50 ms
// GUI tick. Each iteration is one opening; "p50 ms" is the median of the
// run's 20 openings.
#include "interfaces/flexray/vyr_fr_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_fr_settings.h"
#include "tests/common/test_paths.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

void BM_ConfigureToShownDialog(benchmark::State &state)
{
    FlexCardDriver::set_library_path(vyr_test::bin_dir() + "/libfcBase.so");
    install_interface_dialogs();
    VyrFrIf flexray(nullptr, nullptr);
    flexray.set_active(true);
    std::vector<double> openings_ms;
    int rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Runs once the dialog's own event loop shows it.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<VyrDialogFrSettings *>(QApplication::activeModalWidget());
            if (!dialog) {
                state.SkipWithError("no dialog on screen");
                return;
            }
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(elapsed.count());
            openings_ms.push_back(elapsed.count() * 1000.0);
            rows = dialog->property_table_cluster->rowCount() + dialog->property_table_controller->rowCount();
            dialog->reject();
        });
        flexray.configure(nullptr);
    }
    std::sort(openings_ms.begin(), openings_ms.end());
    if (!openings_ms.empty()) {
        state.counters["p50 ms"] = openings_ms[openings_ms.size() / 2];
        state.counters["max ms"] = openings_ms.back();
    }
    state.counters["parameters"] = rows;
    FlexCardDriver::set_library_path(QString());
}
BENCHMARK(BM_ConfigureToShownDialog)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

#include "offscreen_benchmark_main.h"
