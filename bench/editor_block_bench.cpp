// The block sum of a column block of 1,000,000 number lines ("%10.3f" and a
// row label), set beside awk '{ s += $1 } END { printf "%f\n", s }' on the
// same lines as a file, a whole awk process per iteration. Two figures on our
// side: the sum in a loaded text, what the user waits for after the key; and a
// whole process of this program that reads the file, marks the block and sums
// it (started again with --sum), which starts from the file as awk does. Every
// run checks that its sum is awk's, printed alike. The whole processes report
// their own CPU time as child_cpu_ms (the benchmark's CPU time is only the
// waiting).
//
//   bench/interleaved_runs.py --runs 7 build/bench/editor_block_bench
#include "editor/text/dax_text.h"
#include "child_runs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int kLines = 1000000;
constexpr int kNumberWidth = 10;
const char *const kAwkProgram = "{ s += $1 } END { printf \"%f\\n\", s }";

// The lines on disc.
const std::string &file_path()
{
    static const std::string path = [] {
        const std::string name = std::string(P_tmpdir) + "/editor_block_bench_" + std::to_string(getpid()) + ".txt";
        FILE *file = std::fopen(name.c_str(), "w");
        if (!file)
            return std::string();
        std::mt19937 generator(97);
        std::uniform_int_distribution<int> thousandths(-50000000, 50000000);
        for (int i = 0; i < kLines; ++i)
            std::fprintf(file, "%*.3f  row %d\n", kNumberWidth, thousandths(generator) / 1000.0, i);
        std::fclose(file);
        return name;
    }();
    return path;
}

// awk's sum of the file's first fields.
const std::string &awk_sum()
{
    static const std::string sum = [] {
        const std::string command = "awk '" + std::string(kAwkProgram) + "' " + file_path();
        std::string printed;
        if (FILE *awk = popen(command.c_str(), "r")) {
            char line[128];
            while (std::fgets(line, sizeof line, awk))
                printed += line;
            pclose(awk);
        }
        if (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        return printed;
    }();
    return sum;
}

// The file in a text, the block on its number column, the cursor on an empty
// line below it; the sum as the text shows it.
bool load_and_mark(DaxText &text, const char *path)
{
    if (text.read_file(path) != 0)
        return false;
    text.cursor_line(text.line_count());
    text.insert_lines(1, "", true);
    text.cursor_line(text.line_count());
    text.set_block(1, 2, kNumberWidth, kLines);
    text.set_block_kind(DaxColumnBlock);
    return true;
}

void BM_DaxBlockSum(benchmark::State &state)
{
    DaxText text;
    if (file_path().empty() || awk_sum().empty() || !load_and_mark(text, file_path().c_str())) {
        state.SkipWithError("the lines or awk's sum are missing");
        return;
    }
    for (auto _ : state) {
        text.sum_block(false);
        state.PauseTiming();
        const std::string sum = text.current_text();
        text.undo();
        state.ResumeTiming();
        if (sum != awk_sum()) {
            state.SkipWithError(("the sum " + sum + " is not awk's " + awk_sum()).c_str());
            return;
        }
    }
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_DaxBlockSum)->Unit(benchmark::kMillisecond);

// Whole processes: ours (the file read into a text, marked and summed) and awk's.
void measure_process(benchmark::State &state, const std::vector<std::string> &arguments)
{
    if (file_path().empty() || awk_sum().empty()) {
        state.SkipWithError("the lines or awk's sum are missing");
        return;
    }
    measure_child_runs(state, arguments, "/dev/null");
}

void BM_DaxLoadAndBlockSum(benchmark::State &state)
{
    measure_process(state, {own_program(), "--sum", file_path(), awk_sum()});
}
BENCHMARK(BM_DaxLoadAndBlockSum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AwkSum(benchmark::State &state)
{
    measure_process(state, {"/usr/bin/awk", kAwkProgram, file_path()});
}
BENCHMARK(BM_AwkSum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--sum") == 0) {
        // A run of its own: 0 when the sum is the one given.
        DaxText text;
        if (!load_and_mark(text, argv[2]))
            return 2;
        text.sum_block(false);
        std::puts(text.current_text());
        return std::strcmp(text.current_text(), argv[3]) == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!file_path().empty())
        std::remove(file_path().c_str());
    return 0;
}
