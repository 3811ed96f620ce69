// The editor's text model on a 100 MB C++ file (the project's sources
// repeated, about 2.8 million lines): building the lines and highlighting
// them all, a keystroke in the middle of it, and typing "/*" on its first
// line, which re-highlights up to the next comment closer (or, in a copy
// without closers, to the end). No highlighter elsewhere on Debian
// does the same work, so the bound it is set against is splitting the same
// bytes into lines with memchr:
//
//   bench/interleaved_runs.py --runs 7 build/bench/editor_text_bench
//       --ratio BM_MemchrLineSplit:BM_BuildAndHighlight
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor_big_file.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <malloc.h>
#include <string>

namespace {

// The lines linked into the text as a file's lines are read in.
void build(DaxText &text, const std::string &bytes)
{
    DaxTextLine *last = text.first_line();
    const char *at = bytes.data();
    const char *const end = at + bytes.size();
    while (at < end) {
        const char *newline = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        const char *stop = newline ? newline : end;
        last = text.link_new_line(last, at, int(stop - at));
        at = stop + 1;
    }
}

size_t heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

bool ready(benchmark::State &state)
{
    if (big_file().empty()) {
        state.SkipWithError("the project's sources were not found");
        return false;
    }
    DaxSyntaxRegistry::build();
    return true;
}

void BM_MemchrLineSplit(benchmark::State &state)
{
    if (!ready(state))
        return;
    const std::string &bytes = big_file();
    for (auto _ : state) {
        int64_t lines = 0, longest = 0;
        const char *at = bytes.data();
        const char *const end = at + bytes.size();
        while (at < end) {
            const char *newline = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            const char *stop = newline ? newline : end;
            longest = std::max<int64_t>(longest, stop - at);
            ++lines;
            at = stop + 1;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(longest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_file().size()));
}
BENCHMARK(BM_MemchrLineSplit)->Unit(benchmark::kMillisecond);

void BM_BuildAndHighlight(benchmark::State &state)
{
    if (!ready(state))
        return;
    const DaxSyntax *cpp = DaxSyntaxRegistry::find_by_name("C/C++");
    double model_bytes = 0;
    int lines = 0;
    for (auto _ : state) {
        const size_t heap_before = heap_in_use();
        auto *text = new DaxText;
        build(*text, big_file());
        text->set_syntax(cpp);
        state.PauseTiming();
        model_bytes = double(heap_in_use() - heap_before);
        lines = text->line_count() - 1;
        delete text;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_file().size()));
    state.counters["lines"] = lines;
    // Heap the model holds (lines, runs, chunk headers) per byte of the file.
    state.counters["model_per_file_byte"] = model_bytes / double(big_file().size());
}
BENCHMARK(BM_BuildAndHighlight)->Unit(benchmark::kMillisecond);

// The same sources with every block comment's opener and closer taken out,
// so that a comment opened on the first line runs to the end.
const std::string &big_file_without_closers()
{
    static const std::string bytes = [] {
        std::string copy = big_file();
        for (const char *marker : {"/*", "*/"}) {
            for (size_t at = copy.find(marker); at != std::string::npos; at = copy.find(marker, at))
                copy[at] = copy[at + 1] = ' ';
        }
        return copy;
    }();
    return bytes;
}

DaxText *new_model(const std::string &bytes)
{
    auto *model = new DaxText;
    build(*model, bytes);
    model->set_syntax(DaxSyntaxRegistry::find_by_name("C/C++"));
    model->set_insert_mode(true);
    return model;
}

// The models for the edits, each built once.
DaxText &edited_model()
{
    static DaxText *text = new_model(big_file());
    return *text;
}

DaxText &model_without_closers()
{
    static DaxText *text = new_model(big_file_without_closers());
    return *text;
}

void BM_KeystrokeInTheMiddle(benchmark::State &state)
{
    if (!ready(state))
        return;
    DaxText &text = edited_model();
    text.cursor_line(text.line_count() / 2);
    text.cursor_column(1);
    bool typed = false;
    for (auto _ : state) {
        // A typed character, then Delete taking it back: one keystroke each.
        if (typed)
            text.delete_chars(1);
        else
            text.insert_string("x", false);
        typed = !typed;
    }
    if (typed)
        text.delete_chars(1);
    text.undo_log().clear();
}
BENCHMARK(BM_KeystrokeInTheMiddle)->Unit(benchmark::kMicrosecond);

// "/*" typed on the first line: the comment runs to the next "*/" and the
// walk stops where the runs no longer change.
void type_comment_opener(benchmark::State &state, DaxText &text)
{
    text.cursor_line(2);
    text.cursor_column(1);
    int changed_lines = 0;
    for (auto _ : state) {
        text.insert_string("/*", false);
        state.PauseTiming();
        changed_lines = 0;
        for (const DaxTextLine *line = text.first_line()->next; line; line = line->next)
            changed_lines += line->attributes && dax_run_class(line->attributes[0]) == DaxBlockComment;
        text.undo();
        text.cursor_line(2);
        text.cursor_column(1);
        state.ResumeTiming();
    }
    state.counters["comment_lines"] = changed_lines;
    text.undo_log().clear();
}

void BM_CommentOpenerOnTheFirstLine(benchmark::State &state)
{
    if (ready(state))
        type_comment_opener(state, edited_model());
}
BENCHMARK(BM_CommentOpenerOnTheFirstLine)->Unit(benchmark::kMillisecond);

// The same without any other block comment in the file: every line is
// re-highlighted.
void BM_CommentOpenerToTheEnd(benchmark::State &state)
{
    if (ready(state))
        type_comment_opener(state, model_without_closers());
}
BENCHMARK(BM_CommentOpenerToTheEnd)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
