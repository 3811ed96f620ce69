// Load speed of the A2L reader with the link pass, in MB/s from the page
// cache, and its peak memory against the file size: a generated file of
// 50,000 MEASUREMENTs, 10,000 CHARACTERISTICs and 5,000 COMPU_METHODs (about
// 40 MB) and the same four times over (every name made unique per copy), so
// that growth beyond linear shows. Beside them the interface data: a module
// whose IF_DATA XCP block holds a protocol layer and a DAQ block of 1,000
// EVENTs.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "description/a2l/asap2_importer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void append_copy(std::string &text, int copy)
{
    const std::string suffix = "_" + std::to_string(copy);
    for (int c = 0; c < 5000; ++c) {
        const std::string name = "CM_" + std::to_string(c) + suffix;
        text += "    /begin COMPU_METHOD " + name + " \"Conversion of the raw value of group " + std::to_string(c) +
                " into its physical value\"\n      RAT_FUNC \"%8.3\" \"km/h\"\n      COEFFS 0 " +
                std::to_string(c % 7 + 1) + " " + std::to_string(c % 11) + " 0 0 1\n    /end COMPU_METHOD\n";
    }
    for (int r = 0; r < 10; ++r)
        text += "    /begin RECORD_LAYOUT RL_" + std::to_string(r) + suffix + "\n      FNC_VALUES 1 " +
                (r % 2 ? "SWORD" : "FLOAT32_IEEE") + " ROW_DIR DIRECT\n    /end RECORD_LAYOUT\n";
    for (int m = 0; m < 50000; ++m) {
        const std::string name = "Engine.Sensor.Signal_" + std::to_string(m) + suffix;
        // Conversions are named before and after their definition alike: the
        // link pass resolves the ones defined later.
        text += "    /begin MEASUREMENT " + name + " \"Measured value " + std::to_string(m) +
                " of the engine sensor group with its unit and range\"\n      " + (m % 3 ? "UWORD" : "SLONG") +
                " CM_" + std::to_string(m % 5000) + suffix + " 0 0 -3276.8 3276.7\n      ECU_ADDRESS 0x" +
                std::to_string(80000000 + m * 4) + "\n      BIT_MASK 0xFFFF\n      FORMAT \"%8.3\"\n"
                "      SYMBOL_LINK \"" + name + "\" 0\n"
                "      /begin IF_DATA CANAPE_EXT 100\n        LINK_MAP \"" + name +
                "\" 0x" + std::to_string(80000000 + m * 4) + " 0x0 0 0x0 1 0x0 0x0\n"
                "        DISPLAY 0 -3276.8 3276.7\n      /end IF_DATA\n    /end MEASUREMENT\n";
    }
    for (int c = 0; c < 10000; ++c) {
        const std::string name = "Engine.Calibration.Value_" + std::to_string(c) + suffix;
        text += "    /begin CHARACTERISTIC " + name + " \"Calibration value " + std::to_string(c) +
                " of the engine control with its limits\"\n      VALUE 0x" + std::to_string(81000000 + c * 4) +
                " RL_" + std::to_string(c % 10) + suffix + " 0 CM_" + std::to_string(c % 5000) + suffix +
                " -100 100\n      EXTENDED_LIMITS -200 200\n      FORMAT \"%8.3\"\n      SYMBOL_LINK \"" + name +
                "\" 0\n    /end CHARACTERISTIC\n";
    }
}

// The generated files by number of copies (0: the interface data file),
// removed when the program ends.
std::string generated_paths[5];

constexpr int xcp_event_count = 1000;

std::string write_generated(const std::string &text, int number)
{
    const char *tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/vyr_a2l_bench_" + std::to_string(getpid()) + "_" +
                             std::to_string(number) + ".a2l";
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    return path;
}

// The module with one IF_DATA XCP block of 1,000 events, laid out as
// generated files write them.
const std::string &if_data_file()
{
    std::string &path = generated_paths[0];
    if (path.empty()) {
        std::string text = "ASAP2_VERSION 1 71\n/begin PROJECT Bench \"\"\n  /begin MODULE Engine \"\"\n"
                           "/begin IF_DATA XCP\n/begin PROTOCOL_LAYER\n 0x104 1000 2000 0 0 0 0 0 248 1024 "
                           "BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE\nOPTIONAL_CMD GET_COMM_MODE_INFO\n"
                           "OPTIONAL_CMD GET_ID\nOPTIONAL_CMD SET_MTA\nOPTIONAL_CMD UPLOAD\nOPTIONAL_CMD DOWNLOAD\n"
                           "/end PROTOCOL_LAYER\n/begin DAQ\nDYNAMIC 0 1000 0 OPTIMISATION_TYPE_DEFAULT "
                           "ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE "
                           "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0xF8 OVERLOAD_INDICATION_PID PRESCALER_SUPPORTED\n"
                           "/begin TIMESTAMP_SUPPORTED 0x1 SIZE_DWORD UNIT_1NS TIMESTAMP_FIXED /end TIMESTAMP_SUPPORTED\n";
        for (int event = 0; event < xcp_event_count; ++event)
            text += "/begin EVENT \"task_" + std::to_string(event) + "\" \"t" + std::to_string(event) + "\" 0x" +
                    std::to_string(event) + " DAQ 0xFF " + std::to_string(event % 100) + " " +
                    std::to_string(event % 13) + " 0 CONSISTENCY EVENT /end EVENT\n";
        text += "/end DAQ\n/begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" /end XCP_ON_UDP_IP\n/end IF_DATA\n"
                "  /end MODULE\n/end PROJECT\n";
        path = write_generated(text, 0);
    }
    return path;
}

// The file of `copies` copies, written once per size into the temporary folder.
const std::string &generated_file(int copies)
{
    std::string &path = generated_paths[copies];
    if (path.empty()) {
        std::string text = "ASAP2_VERSION 1 71\n/begin PROJECT Bench \"\"\n  /begin MODULE Engine \"\"\n"
                           "    /begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST ALIGNMENT_BYTE 1 /end MOD_COMMON\n";
        for (int copy = 0; copy < copies; ++copy)
            append_copy(text, copy);
        text += "  /end MODULE\n/end PROJECT\n";
        path = write_generated(text, copies);
    }
    return path;
}

long status_kib(const char *field)
{
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    }
    return 0;
}

int read_and_link(const std::string &path)
{
    auto *workspace = new DescriptionWorkspace;
    workspace->add_ref();
    Asap2Importer importer(path.c_str());
    const int result = importer.read_a2l(workspace);
    workspace->resolve_references();
    DescriptionNode::release(workspace);
    return result;
}

// The peak memory of one read with the link pass above what the process held
// before, measured in a child process: its heap starts with the free memory
// of earlier runs handed back and its peak resident size reset. -1 when the
// file does not read.
double peak_bytes(const std::string &path)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kib("VmRSS");
        const long peak = read_and_link(path) == 0 ? (status_kib("VmHWM") - before) * 1024 : -1;
        (void)!write(pipe_ends[1], &peak, sizeof peak);
        _exit(0);
    }
    long peak = -1;
    close(pipe_ends[1]);
    if (child < 0 || read(pipe_ends[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return double(peak);
}

void BM_ReadA2l(benchmark::State &state)
{
    const std::string &path = generated_file(int(state.range(0)));
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const double bytes = double(file.tellg());

    const double peak = peak_bytes(path);
    if (peak < 0) {
        state.SkipWithError("the generated file did not read");
        return;
    }

    for (auto _ : state)
        benchmark::DoNotOptimize(read_and_link(path));
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_file"] = peak / bytes;
}
BENCHMARK(BM_ReadA2l)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The events of the module's XCP protocol node, -1 when the file does not read.
int read_xcp_events(const std::string &path)
{
    auto *workspace = new DescriptionWorkspace;
    workspace->add_ref();
    Asap2Importer importer(path.c_str());
    int events = -1;
    if (importer.read_a2l(workspace) == 0) {
        workspace->resolve_references();
        auto *project = workspace->data_list(DescriptionWorkspace::layers_word)->first();
        auto *module = project->data_list(DescriptionLayer::child_layers_word)->first();
        auto *xcp = static_cast<DescriptionProtocol *>(module->data_list(DescriptionLayer::protocols_word)->first());
        events = xcp->events()->count();
    }
    DescriptionNode::release(workspace);
    return events;
}

void BM_ReadIfDataEvents(benchmark::State &state)
{
    const std::string &path = if_data_file();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const double bytes = double(file.tellg());
    if (read_xcp_events(path) != xcp_event_count) {
        state.SkipWithError("the interface data did not read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(read_xcp_events(path));
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.SetItemsProcessed(int64_t(xcp_event_count) * state.iterations());
    state.counters["file_kB"] = bytes / 1e3;
}
BENCHMARK(BM_ReadIfDataEvents)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string &path : generated_paths) {
        if (!path.empty())
            std::remove(path.c_str());
    }
    return 0;
}
