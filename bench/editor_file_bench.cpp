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
#include "child_runs.h"
#include "editor_big_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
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

void measure(benchmark::State &state, const std::vector<std::string> &arguments)
{
    if (file_path().empty()) {
        state.SkipWithError("the project's sources were not found");
        return;
    }
    measure_child_runs(state, arguments);
}

void BM_DaxOpen(benchmark::State &state)
{
    measure(state, {own_program(), "--load", file_path(), "open"});
}

void BM_DaxFind(benchmark::State &state, const char *how)
{
    measure(state, {own_program(), "--load", file_path(), how});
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
