// Read speed of the symbol-file readers. The map reader reads a generated map
// of 1,000,000 symbols (about 70 MB) from the page cache; beside it, a plain
// memchr line scan of the same file in this program is the floor no line
// reader gets below (no outside tool reads these maps). The IEEE-695 reader
// reads a generated module of 40,000 N- and 15,000 I-variables.
//
// The pair takes turns, round by round, with the median and spread of the
// ratio:
//     bench/interleaved_runs.py --runs 9 build/bench/description_symbols_bench
//         --ratio BM_MemchrLineScan:BM_MapFileRead
#include "description/symbols/ieee695_reader.h"
#include "description/symbols/map_file_reader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMapSymbols = 1000000;

struct GeneratedFile {
    GeneratedFile(const char *name, const std::string &bytes)
        : path("/tmp/vyr_symbols_bench_" + std::to_string(getpid()) + name)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~GeneratedFile() { std::remove(path.c_str()); }
    std::string path;
};

// Lines as a linker writes them for a large target: mangled-looking names of
// varied length, eight-digit addresses, modules and sections.
std::string map_text()
{
    static const char *const kSections[] = {".text", ".data", ".bss", ".const"};
    std::string text = "Linker map of the generated target\n\n";
    text.reserve(size_t(kMapSymbols) * 72);
    char line[160];
    for (int i = 0; i < kMapSymbols; ++i) {
        const int length = std::snprintf(line, sizeof line, "%s_object_%07d%.*s %08X defined in module_%04d.o section %s\n",
                                         i % 3 ? "calibration" : "measurement", i, i % 7, "_ABCDEF", 0x40000000u + 4u * i,
                                         i % 5000, kSections[i % 4]);
        text.append(line, size_t(length));
    }
    return text;
}

const std::string &map_path()
{
    static const GeneratedFile file(".map", map_text());
    return file.path;
}

void append_integer(std::string &bytes, uint32_t value)
{
    if (value <= 0x7F) {
        bytes += char(value);
        return;
    }
    bytes += char(0x84);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char(value >> shift);
}

// NN and AS N for every local name, NI and AS I for every external one.
std::string module_bytes()
{
    std::string bytes;
    const char mb[] = "\xE0\x05" "68332" "\x06" "engine" "\xEC\x08\x04\xCD";
    bytes.append(mb, sizeof mb - 1);
    auto name_and_value = [&](char command, char variable, uint32_t index, const std::string &name) {
        bytes += command;
        append_integer(bytes, index);
        bytes += char(name.size());
        bytes += name;
        bytes += '\xE2'; // AS
        bytes += variable;
        append_integer(bytes, index);
        append_integer(bytes, 0x40000000u + 4u * index);
    };
    for (uint32_t n = 0; n < Ieee695Reader::kMaxNVariables; ++n)
        name_and_value('\xF0', '\xCE', n, "local_symbol_" + std::to_string(n));
    for (uint32_t i = 0; i < Ieee695Reader::kMaxIVariables; ++i)
        name_and_value('\xE8', '\xC9', i, "external_symbol_" + std::to_string(i));
    bytes += '\xE1'; // ME
    return bytes;
}

const std::string &module_path()
{
    static const GeneratedFile file(".695", module_bytes());
    return file.path;
}

int64_t file_size(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

void BM_MapFileRead(benchmark::State &state)
{
    const std::string &path = map_path();
    for (auto _ : state) {
        MapFileReader reader(path.c_str());
        if (reader.read() != 0) {
            state.SkipWithError("the map could not be read");
            return;
        }
        benchmark::DoNotOptimize(reader.first_symbol());
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}
BENCHMARK(BM_MapFileRead)->Unit(benchmark::kMillisecond);

// The same file in the same chunks, only its line ends found.
void BM_MemchrLineScan(benchmark::State &state)
{
    const std::string &path = map_path();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        FILE *file = std::fopen(path.c_str(), "r");
        if (!file) {
            state.SkipWithError("the map could not be opened");
            return;
        }
        int64_t lines = 0;
        for (size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;)
            for (const char *at = buffer.data(), *end = at + count;
                 (at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)))) != nullptr; ++at)
                ++lines;
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}
BENCHMARK(BM_MemchrLineScan)->Unit(benchmark::kMillisecond);

void BM_Ieee695Read(benchmark::State &state)
{
    const std::string &path = module_path();
    for (auto _ : state) {
        Ieee695Reader reader(path.c_str());
        if (reader.read() != 0) {
            state.SkipWithError("the module could not be read");
            return;
        }
        benchmark::DoNotOptimize(reader.find_i_variable("external_symbol_14999"));
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
    state.counters["symbols"] = Ieee695Reader::kMaxNVariables + Ieee695Reader::kMaxIVariables;
}
BENCHMARK(BM_Ieee695Read)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
