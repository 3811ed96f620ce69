// bin/dax started on the editor's 100 MB C++ file until its first painted
// window, as whole processes on the offscreen platform, set beside the bare
// load of the same file into a text (the load figure of editor_file_bench,
// measured here again so that both share the machine's state). The
// difference is what the program's start adds to the load: the application,
// the main window with its side windows, the document window and its
// first paint.
//
// dax reports its first paint into a FIFO (DAX_TEST_REPORT) that this
// program waits on, and the bare load reports its end there likewise; the
// manual time ends there. The counters: first_paint_ms (that time),
// exit_ms (until the process has ended, freeing the text included), the
// child's CPU time and peak resident size.
//
//   bench/interleaved_runs.py --runs 7 build/bench/editor_start_bench --ratio BM_TextLoad:BM_DaxFirstPaint
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor_big_file.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// A home, a working folder, the FIFO and the file, made once.
struct Scene
{
    QTemporaryDir dir;
    std::string file, fifo, home;

    Scene()
    {
        const std::string &bytes = big_file();
        if (!dir.isValid() || bytes.empty())
            return;
        QDir(dir.path()).mkpath("home");
        home = dir.filePath("home").toStdString();
        fifo = dir.filePath("report").toStdString();
        if (mkfifo(fifo.c_str(), 0600) != 0)
            return;
        const std::string name = dir.filePath("big.cpp").toStdString();
        FILE *out = std::fopen(name.c_str(), "wb");
        if (!out)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        file = name;
    }
};

Scene &scene()
{
    static Scene made;
    return made;
}

std::string self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? size_t(n) : 0);
}

struct Run
{
    int status = -1;
    double first_ms = 0, exit_ms = 0, cpu_ms = 0, resident_mb = 0;
};

// Starts the program with the environment; the time until it writes into
// the FIFO is the first figure.
Run run_child(const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
    Run run;
    std::vector<char *> argv, envp;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // The given entries replace those of the same name.
    for (char **entry = environ; *entry; ++entry) {
        const std::string name(*entry, std::strcspn(*entry, "=") + 1);
        bool replaced = false;
        for (const std::string &given : environment)
            replaced = replaced || given.compare(0, name.size(), name) == 0;
        if (!replaced)
            envp.push_back(*entry);
    }
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    // Opened before the child: its writer end then opens at once.
    const int fifo = open(scene().fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(scene().home.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (fifo >= 0) {
        pollfd ready{fifo, POLLIN, 0};
        if (poll(&ready, 1, 300000) == 1)
            run.first_ms = 1e3 * std::chrono::duration<double>(Clock::now() - start).count();
        char bytes[4096];
        while (poll(&ready, 1, 300000) == 1 && read(fifo, bytes, sizeof bytes) > 0) {}
        close(fifo);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.status = status;
    run.exit_ms = 1e3 * std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu_ms = 1e3 *
        (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
    run.resident_mb = double(usage.ru_maxrss) / 1024.0;
    return run;
}

void measure(benchmark::State &state, const std::vector<std::string> &arguments,
             const std::vector<std::string> &environment)
{
    if (scene().file.empty()) {
        state.SkipWithError("the project's sources were not found, or no FIFO could be made");
        return;
    }
    double first = 0, exit = 0, cpu = 0, resident = 0;
    for (auto _ : state) {
        const Run run = run_child(arguments, environment);
        if (run.status != 0 || run.first_ms <= 0) {
            state.SkipWithError((arguments[0] + " ended with wait status " + std::to_string(run.status)).c_str());
            return;
        }
        state.SetIterationTime(run.first_ms / 1e3);
        first += run.first_ms;
        exit += run.exit_ms;
        cpu += run.cpu_ms;
        resident = run.resident_mb;
    }
    const double n = double(state.iterations());
    state.counters["first_paint_ms"] = first / n;
    state.counters["exit_ms"] = exit / n;
    state.counters["child_cpu_ms"] = cpu / n;
    state.counters["resident_MB"] = resident;
}

// The load alone in a fresh process (read, TAB fill, every line
// highlighted), reported into the FIFO once done, as dax reports its paint.
int load_text(const char *path, const char *report)
{
    DaxSyntaxRegistry::build();
    DaxText text;
    if (text.read_file(path) != 0 || !text.syntax())
        return 2;
    FILE *out = std::fopen(report, "w");
    if (!out)
        return 3;
    std::fputs("loaded\n", out);
    std::fclose(out);
    return 0;
}

void BM_TextLoad(benchmark::State &state)
{
    measure(state, {self(), "--load", scene().file, scene().fifo}, {});
}

void BM_DaxFirstPaint(benchmark::State &state)
{
    measure(state, {vyr_test::bin_dir().toStdString() + "/dax", scene().file},
            {"QT_QPA_PLATFORM=offscreen", "HOME=" + scene().home, "DAX_TEST_REPORT=" + scene().fifo});
}

BENCHMARK(BM_TextLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaxFirstPaint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0)
        return load_text(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
