// Opening the editor's 100 MB C++ file (read, TAB fill, every line
// highlighted) and finding a word on its last line, plainly, without case
// and by a regular expression, set beside vim doing the same load and search
// (vim -u NONE -i NONE -N -es -c '/word' -c 'q!', no highlighting). Each
// iteration is a whole process, ours this program started again with
// --load, so that both sides start cold in memory and their peak resident
// memory compares: the counters are the child's wall time, CPU time and
// peak resident size (the program's own CPU time is only the waiting).
//
//   bench/interleaved_runs.py --runs 7 build/bench/editor_file_bench
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor_big_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Put together at run time: the file repeats this program's own source.
const std::string kWord = std::string("zyx") + "wordbench";
const std::string kWordUpper = std::string("ZYX") + "WORDBENCH";

// The file on disc, its last line holding the word once.
const std::string &file_path()
{
    static const std::string path = [] {
        const std::string name = std::string(P_tmpdir) + "/editor_file_bench_" + std::to_string(getpid()) + ".cpp";
        const std::string &bytes = big_file();
        if (bytes.empty())
            return std::string();
        FILE *file = std::fopen(name.c_str(), "wb");
        if (!file)
            return std::string();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fprintf(file, "int %s;\n", kWord.c_str());
        std::fclose(file);
        return name;
    }();
    return path;
}

// The load (and search) in a fresh process; 0 when the word was found
// (or nothing was searched) and every line was highlighted.
int load_and_search(const char *path, const char *how)
{
    DaxSyntaxRegistry::build();
    DaxText text;
    if (text.read_file(path) != 0 || !text.syntax())
        return 2;
    if (std::strcmp(how, "open") == 0)
        return 0;
    bool found = false;
    if (std::strcmp(how, "plain") == 0)
        found = text.search(0, kWord.c_str());
    else if (std::strcmp(how, "nocase") == 0)
        found = text.search(DaxIgnoreCase, kWordUpper.c_str());
    else
        found = text.search(DaxRegExp, "zyx[a-z]+bench");
    return found && text.cursor_line() == text.line_count() ? 0 : 1;
}

// Runs the program to its end: wall and CPU seconds, peak resident MB.
// Returns its wait status (-1 when it could not be run).
int run_child(const std::vector<std::string> &arguments, double &wall, double &cpu, double &resident_mb)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return -1;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    resident_mb = double(usage.ru_maxrss) / 1024.0;
    return status;
}

void measure(benchmark::State &state, const std::vector<std::string> &arguments)
{
    if (file_path().empty()) {
        state.SkipWithError("the project's sources were not found");
        return;
    }
    double wall_total = 0, cpu_total = 0, resident = 0;
    for (auto _ : state) {
        double wall = 0, cpu = 0;
        const int status = run_child(arguments, wall, cpu, resident);
        if (status != 0) {
            state.SkipWithError((arguments[0] + " ended with wait status " + std::to_string(status)).c_str());
            return;
        }
        state.SetIterationTime(wall);
        wall_total += wall;
        cpu_total += cpu;
    }
    state.counters["wall_ms"] = 1e3 * wall_total / double(state.iterations());
    state.counters["child_cpu_ms"] = 1e3 * cpu_total / double(state.iterations());
    state.counters["resident_MB"] = resident;
}

std::string self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? size_t(n) : 0);
}

void BM_DaxOpen(benchmark::State &state)
{
    measure(state, {self(), "--load", file_path(), "open"});
}

void BM_DaxFind(benchmark::State &state, const char *how)
{
    measure(state, {self(), "--load", file_path(), how});
}

std::vector<std::string> vim(const std::vector<std::string> &commands)
{
    std::vector<std::string> arguments = {"/usr/bin/vim", "-u", "NONE", "-i", "NONE", "-N", "-es"};
    for (const std::string &command : commands) {
        arguments.push_back("-c");
        arguments.push_back(command);
    }
    arguments.push_back(file_path());
    return arguments;
}

void BM_VimOpen(benchmark::State &state)
{
    measure(state, vim({"q!"}));
}

// vim ends with an error, and the run fails, when it finds nothing.
void BM_VimFind(benchmark::State &state, const char *how)
{
    const std::string pattern = std::strcmp(how, "plain") == 0 ? "/" + kWord
        : std::strcmp(how, "nocase") == 0                      ? "/\\c" + kWordUpper
                                                               : std::string("/zyx[a-z]\\+bench");
    measure(state, vim({pattern, "q!"}));
}

BENCHMARK(BM_DaxOpen)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VimOpen)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DaxFind, plain, "plain")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VimFind, plain, "plain")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DaxFind, nocase, "nocase")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VimFind, nocase, "nocase")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DaxFind, regexp, "regexp")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VimFind, regexp, "regexp")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0)
        return load_and_search(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!file_path().empty())
        std::remove(file_path().c_str());
    return 0;
}
