// The diagnostics window's update tick.
//
// BM_DiagWindowTick: the GUI thread's time of one tick of a diagnostics
// window with 500 value rows during a measurement, each row's object
// 4 to 256 bytes long in a memory page whose bytes all change between ticks,
// and every row's listener holding a new value: the raw data and value
// columns are formatted and set anew for every row. The notifications that
// feed the listeners run inside the timed loop too (500 short locked copies).
// The tick runs every 250 ms; it should stay inside one 16 ms frame.
#include "core/description_kinds.h"
#include "core/memory_image.h"
#include "core/vyr_signal_list.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "windows/diag/diag_memory_access.h"
#include "windows/diag/diag_window_items.h"
#include "windows/diag/vyr_diag_window.h"

#include "offscreen_benchmark_main.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int row_count = 500;
constexpr uint32_t page_start = 0x80000000;

void BM_DiagWindowTick(benchmark::State &state)
{
    install_diag_if_memory_access();
    VyrDiagIf dif(nullptr, nullptr);
    NamedMemoryPage *page = dif.memory_image()->add_page("ram", 1, page_start, row_count * 256);
    std::vector<DescriptionNode *> entries;
    for (int i = 0; i < row_count; ++i) {
        const int bytes = 4 + (i * 252) / (row_count - 1); // 4 .. 256
        auto *type = new DescriptionDataType;
        type->set_data_word(DescriptionDataType::bit_length_word, bytes * 8);
        auto *object = new DescriptionObject;
        object->set_name(("value" + std::to_string(i)).c_str());
        object->set_data_ref(DescriptionObject::data_type_word, type);
        object->set_data_ref(DescriptionObject::address_word, new DescriptionValue(int32_t(page_start + i * 256)));
        auto *entry = new DescriptionRaster;
        entry->add_ref();
        entry->set_data_ref(0, object);
        entries.push_back(entry);
        auto *signal = new SignalRecord;
        signal->set_name(object->name().c_str());
        signal->set_flags(VyrDiagWindow::memory_signal_flags);
        signal->set_owner(&dif);
        signal->set_value_type(i % 2 ? SignalValue::Double : SignalValue::Int);
        signal->set_description(entry);
        dif.signal_list()->insert(signal);
    }
    {
        VyrDiagWindow window(nullptr);
        const QString id = QString::fromStdString(dif.make_id());
        for (int i = 0; i < row_count; ++i)
            window.insert_signal(id, QStringLiteral("value%1").arg(i));
        if (window.value_item(row_count - 1) == nullptr) {
            state.SkipWithError("rows missing");
            return;
        }
        window.startup();
        std::vector<DiagValueListener *> listeners;
        for (int i = 0; i < row_count; ++i)
            listeners.push_back(window.value_item(i)->listener());
        uint8_t fill = 0;
        SignalValue value;
        for (auto _ : state) {
            page->fill(++fill);
            for (DiagValueListener *listener : listeners) {
                value.int_value = fill;
                listener->value_changed(value);
            }
            window.update_signals();
        }
        window.stop();
        if (window.value_item(1)->text(VyrDiagWindow::ValueValue).isEmpty() ||
            window.value_item(row_count - 1)->text(VyrDiagWindow::ValueRaw).count(' ') != 256)
            state.SkipWithError("the tick did not fill the rows");
        state.counters["rows"] = row_count;
    }
    for (DescriptionNode *entry : entries)
        DescriptionNode::release(entry);
    set_diag_memory_access(nullptr);
}
BENCHMARK(BM_DiagWindowTick)->Unit(benchmark::kMillisecond);

} // namespace
