#pragma once
// Benchmarks that time whole programs: each iteration runs the program to
// its end, and the iteration's time is its wall time. Counters: wall_ms and
// child_cpu_ms per run, and resident_MB, the peak resident size of the last.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ChildRun
{
    int status = -1; // the wait status; -1 when the program could not be run
    double wall_s = 0;
    double cpu_s = 0;
    double resident_mb = 0;
};

// The child's standard output goes to the file output when one is named
// (a peer that prints its result must not mix it into the benchmark's report).
inline ChildRun run_child(const std::vector<std::string> &arguments, const char *output = nullptr)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (output) {
            const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
                _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.status = status;
    run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu_s = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    run.resident_mb = double(usage.ru_maxrss) / 1024.0;
    return run;
}

// This program's own path, for benchmarks that run themselves as children.
inline std::string own_program()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? size_t(n) : 0);
}

// The benchmark's loop over runs of the program; a program that is missing
// or ends with a failure ends the benchmark with an error.
inline void measure_child_runs(benchmark::State &state, const std::vector<std::string> &arguments,
                               const char *output = nullptr)
{
    if (access(arguments[0].c_str(), X_OK) != 0) {
        state.SkipWithError((arguments[0] + " is not installed").c_str());
        return;
    }
    double wall_total = 0, cpu_total = 0, resident = 0;
    for (auto _ : state) {
        const ChildRun run = run_child(arguments, output);
        if (run.status != 0) {
            state.SkipWithError((arguments[0] + " ended with wait status " + std::to_string(run.status)).c_str());
            return;
        }
        state.SetIterationTime(run.wall_s);
        wall_total += run.wall_s;
        cpu_total += run.cpu_s;
        resident = run.resident_mb;
    }
    state.counters["wall_ms"] = 1e3 * wall_total / double(state.iterations());
    state.counters["child_cpu_ms"] = 1e3 * cpu_total / double(state.iterations());
    state.counters["resident_MB"] = resident;
}
