// The editor window on the offscreen platform with the 100 MB C++ file of
// the text model's benchmark open (about 2.8 million lines): a character
// typed in its middle (the command, the render of the window and the
// repaint of the changed cells), a page down, and a jump of the vertical
// scroll bar to the end. The counter "cells" is the number of cells painted
// per step. No other editor runs a keystroke offscreen on Debian without a
// display, so the figures are set against the budget of one 60 Hz frame
// (16.7 ms):
//
//   bench/interleaved_runs.py --runs 7 build/bench/editor_view_bench
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor/view/dax_editor_io.h"
#include "editor_big_file.h"
#include "offscreen_benchmark_main.h"

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

// One window on the big file, opened once for all benchmarks.
DaxEditorIO *big_window()
{
    static DaxEditorIO *window = [] {
        DaxSyntaxRegistry::build();
        static QTemporaryDir folder;
        const QString path = folder.filePath("big.cpp");
        QFile file(path);
        if (big_file().empty() || !file.open(QIODevice::WriteOnly))
            return static_cast<DaxEditorIO *>(nullptr);
        file.write(big_file().data(), qint64(big_file().size()));
        file.close();
        auto *opened = new DaxEditorIO;
        opened->resize(1000, 700);
        opened->show();
        opened->open_text(path.toLocal8Bit().constData());
        QApplication::processEvents();
        return opened;
    }();
    return window;
}

void paint(DaxEditorIO &)
{
    QApplication::processEvents();
}

DaxEditorIO *ready(benchmark::State &state)
{
    DaxEditorIO *window = big_window();
    if (!window)
        state.SkipWithError("the project's sources were not found");
    return window;
}

// The cursor in the middle of the text, on a line long enough to type into.
void to_middle(DaxEditorIO &window)
{
    window.jump_to_line(window.line_count() / 2);
    window.execute_key_command("cursor-end-line()");
    paint(window);
}

void BM_TypedCharacter(benchmark::State &state)
{
    DaxEditorIO *window = ready(state);
    if (!window)
        return;
    to_middle(*window);
    long long cells = 0;
    for (auto _ : state) {
        const long long before = window->painted_cells();
        window->execute_key_command("x");
        paint(*window);
        cells += window->painted_cells() - before;
        state.PauseTiming();
        window->execute_key_command("delete-left()");
        paint(*window);
        state.ResumeTiming();
    }
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TypedCharacter)->Unit(benchmark::kMicrosecond);

void BM_PageDown(benchmark::State &state)
{
    DaxEditorIO *window = ready(state);
    if (!window)
        return;
    to_middle(*window);
    const int middle = window->cursor_line();
    long long cells = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        const long long before = window->painted_cells();
        window->execute_key_command("page-down()");
        paint(*window);
        cells += window->painted_cells() - before;
        if (++steps % 10000 == 0) {
            state.PauseTiming();
            window->jump_to_line(middle);
            paint(*window);
            state.ResumeTiming();
        }
    }
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMicrosecond);

void BM_ScrollBarJumpToEnd(benchmark::State &state)
{
    DaxEditorIO *window = ready(state);
    if (!window)
        return;
    auto *bar = window->findChild<QScrollBar *>("dax_vscroll");
    const int middle = window->line_count() / 2;
    long long cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(middle);
        paint(*window);
        state.ResumeTiming();
        const long long before = window->painted_cells();
        bar->setValue(bar->maximum());
        paint(*window);
        cells += window->painted_cells() - before;
    }
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScrollBarJumpToEnd)->Unit(benchmark::kMicrosecond);

} // namespace
