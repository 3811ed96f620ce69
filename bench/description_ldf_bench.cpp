// Load speed of the LDF reader in MB/s: every LDF file of the test data, and
// a generated LDF of about 5 MB. No other LDF reader runs on this system, so
// the generated network, written by our DBC writer, is read by our DBC reader
// beside it (the DBC reader is measured against canmatrix by
// description_dbc_peer.py). Run both in turns with
//     bench/interleaved_runs.py --runs 7 build/bench/description_ldf_bench
//         --ratio BM_LoadGeneratedLdf:BM_LoadGeneratedAsDbc
// (one command line).
#include "core/candb_network.h"
#include "description/dbc/dbc_file_io.h"
#include "description/ldf/ldf_file_io.h"
#include "tests/common/test_paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> testdata_ldf_files()
{
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path root = fs::path(vyr_test::configured_testdata_dir().toStdString()) / "ldf";
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".ldf")
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// 8,000 frames of 8 signals published by the master or one of ten slaves,
// each signal with its encoding (logical texts or a physical range) and
// representation, and a schedule table over every frame: about 5 MB.
std::string generated_ldf_text()
{
    std::string text = "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
                       "LIN_speed = 19.2 kbps;\nNodes {\n  Master: Master, 5 ms, 0.1 ms;\n  Slaves: ";
    for (int n = 0; n < 10; ++n)
        text += (n ? ", Slave_" : "Slave_") + std::to_string(n);
    text += ";\n}\n";
    const int frames = 8000, signals_per_frame = 8;
    auto publisher = [](int f) { return f % 11 == 10 ? std::string("Master") : "Slave_" + std::to_string(f % 11); };
    auto signal_name = [](int f, int s) { return "Signal_" + std::to_string(f) + "_" + std::to_string(s); };
    text += "Signals {\n";
    for (int f = 0; f < frames; ++f)
        for (int s = 0; s < signals_per_frame; ++s)
            text += "  " + signal_name(f, s) + ": 8, 0, " + publisher(f) + ", Master;\n";
    text += "}\nFrames {\n";
    for (int f = 0; f < frames; ++f) {
        text += "  Frame_" + std::to_string(f) + ": " + std::to_string(f % 60) + ", " + publisher(f) + ", 8 {\n";
        for (int s = 0; s < signals_per_frame; ++s)
            text += "    " + signal_name(f, s) + ", " + std::to_string(8 * s) + ";\n";
        text += "  }\n";
    }
    text += "}\nSchedule_tables {\n  Normal {\n";
    for (int f = 0; f < frames; ++f)
        text += "    Frame_" + std::to_string(f) + " delay 10 ms;\n";
    text += "  }\n}\nSignal_encoding_types {\n"
            "  State { logical_value, 0, \"off\"; logical_value, 1, \"on\"; logical_value, 2, \"error\"; }\n"
            "  Temperature { physical_value, 0, 250, 0.5, -40, \"degC\"; logical_value, 255, \"invalid\"; }\n}\n"
            "Signal_representation {\n";
    for (const char *encoding : {"State", "Temperature"}) {
        text += std::string("  ") + encoding + ": ";
        for (int f = 0; f < frames; ++f)
            for (int s = encoding[0] == 'S' ? 0 : 1; s < signals_per_frame; s += 2)
                text += (f || s > 1 ? ", " : "") + signal_name(f, s);
        text += ";\n";
    }
    return text + "}\n";
}

std::string temp_path(const char *suffix)
{
    char name[] = "/tmp/description_ldf_bench_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return std::string();
    close(fd);
    std::remove(name);
    return name + std::string(suffix);
}

// The readers' warnings and errors (the test data has both) are not printed.
class Silent : public CANdbFileIoReporter {
public:
    void info(int, const char *, const char *) override {}
    void error(int, const char *, const char *) override {}
    void warning(int, const char *, const char *) override {}
};

// The generated LDF file and the DBC file that our writer makes of its
// network. A DBC file looks messages up by identifier, so there each frame
// gets one of its own (LIN has 64).
struct GeneratedFiles {
    GeneratedFiles() : ldf(temp_path(".ldf")), dbc(temp_path(".dbc"))
    {
        std::ofstream(ldf, std::ios::binary) << generated_ldf_text();
        CANdbNetwork network;
        LdfFileIo reader(ldf.c_str());
        ok = reader.read(&network) == 0;
        uint32_t id = 0;
        for (CANdbMessage *m : network.messages)
            m->id = id++;
        network.rehash_messages();
        ok = ok && DbcFileIo(dbc.c_str()).write(&network) == 0;
    }
    ~GeneratedFiles()
    {
        std::remove(ldf.c_str());
        std::remove(dbc.c_str());
    }
    std::string ldf, dbc;
    bool ok = false;
};

const GeneratedFiles &generated()
{
    static const GeneratedFiles files;
    return files;
}

template <typename Reader> void load(benchmark::State &state, const std::vector<std::string> &paths)
{
    if (paths.empty() || paths.front().empty()) {
        state.SkipWithError("no file to read (is the shared test data there?)");
        return;
    }
    std::uintmax_t bytes = 0;
    for (const std::string &path : paths)
        bytes += fs::file_size(path);
    Silent silent;
    for (auto _ : state) {
        for (const std::string &path : paths) {
            CANdbNetwork network;
            Reader reader(path.c_str());
            reader.set_reporter(&silent);
            // The files that name undeclared nodes read to -1: measured all the same.
            benchmark::DoNotOptimize(reader.read(&network));
            benchmark::DoNotOptimize(network.messages.count());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_LoadEveryTestDataLdf(benchmark::State &state)
{
    static const std::vector<std::string> files = testdata_ldf_files();
    state.SetLabel(std::to_string(files.size()) + " files");
    load<LdfFileIo>(state, files);
}
BENCHMARK(BM_LoadEveryTestDataLdf)->Unit(benchmark::kMicrosecond);

void BM_LoadGeneratedLdf(benchmark::State &state)
{
    if (!generated().ok)
        return state.SkipWithError("the generated LDF could not be read or written as DBC");
    load<LdfFileIo>(state, {generated().ldf});
}
BENCHMARK(BM_LoadGeneratedLdf)->Unit(benchmark::kMillisecond);

void BM_LoadGeneratedAsDbc(benchmark::State &state)
{
    if (!generated().ok)
        return state.SkipWithError("the generated LDF could not be read or written as DBC");
    load<DbcFileIo>(state, {generated().dbc});
}
BENCHMARK(BM_LoadGeneratedAsDbc)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
