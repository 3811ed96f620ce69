// Comparisons: a real diff of a 50,000-line file with 5,000 hunks parsed,
// applied to the file and shown in the diff window (load, apply, filler
// lines, colours and marks), set beside GNU patch applying the same diff to
// the same file (a whole patch process per iteration); and 20 MB of cat
// through PipeShell and its 10 ms ticks. Both sides report wall time: the
// counter "wall ms" (patch works in its own process).
//
//   bench/interleaved_runs.py --runs 7 build/bench/editor_diff_bench
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/tools/dax_diff.h"
#include "editor/tools/dax_diff_set.h"
#include "editor/tools/pipe_command.h"
#include "editor/tools/pipe_shell.h"
#include "offscreen_benchmark_main.h"
#include "tests/common/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 50000;
// Hunks sit at i = 5, 15, 25 and so on, with nine untouched lines between neighbours, so diff has
// no adjacent changes to join into one hunk.
constexpr int kHunkEvery = 10; // 5,000 hunks

// The paths lie inside folder, so the files last only as long as this object does. The entries of
// output carry no line ends.
struct DiffData
{
    QTemporaryDir folder;
    QString first, output_file;
    std::vector<std::string> output; // diff's lines
};

void write(const QString &path, const std::string &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes.data(), qint64(bytes.size()));
}

// The first file repeats lines of this program's library sources; the second
// deletes, inserts or changes one line in every ten.
const DiffData &data()
{
    // Built on the first call and then shared, so both benchmarks work on the same diff and the
    // building stays outside their timed loops.
    static DiffData *made = [] {
        auto *d = new DiffData;
        std::vector<std::string> pool;
        for (const char *name : {"dax_diff.cpp", "dax_diff_set.cpp", "pipe_command.cpp"}) {
            QFile file(vyr_test::source_dir() + "/editor/tools/" + name);
            file.open(QIODevice::ReadOnly);
            for (const QByteArray &line : file.readAll().split('\n'))
                pool.push_back(line.toStdString());
        }
        std::string first, second;
        for (int i = 0; i < kLines; ++i) {
            // The number makes each line unique although the pool repeats, so diff cannot pair a
            // line with a later copy of itself.
            const std::string line = pool[size_t(i) % pool.size()] + " // " + std::to_string(i);
            first += line + "\n";
            // The hunks take turns: i = 5 gives 0 (deleted), 15 gives 1 (a line inserted after
            // it), 25 gives 2 (changed), 35 gives 0 again. Other lines give -1 and are copied as
            // they are.
            switch (i % kHunkEvery == 5 ? (i / kHunkEvery) % 3 : -1) {
            case 0:
                break; // deleted
            case 1:
                second += line + "\ninserted " + std::to_string(i) + "\n";
                break;
            case 2:
                second += "changed " + line + "\n";
                break;
            default:
                second += line + "\n";
            }
        }
        d->first = d->folder.filePath("first.cpp");
        write(d->first, first);
        write(d->folder.filePath("second.cpp"), second);
        QProcess diff;
        diff.setWorkingDirectory(d->folder.path());
        // Without options diff writes its normal format, so the first hunk, the deleted sixth
        // line, starts with "6d5". An exit code of 1 only means that the files differ.
        diff.start("diff", {"first.cpp", "second.cpp"});
        diff.waitForFinished(-1);
        const QByteArray output = diff.readAllStandardOutput();
        d->output_file = d->folder.filePath("change.diff");
        write(d->output_file, output.toStdString());
        // The split leaves an empty piece after the last line end, which is dropped here. Lines of
        // the diff itself are not empty, as each has at least a command or a marker.
        for (const QByteArray &line : output.split('\n'))
            if (!line.isEmpty())
                d->output.push_back(line.toStdString());
        return d;
    }();
    return *made;
}

void BM_DaxDiffParseApplyShow(benchmark::State &state)
{
    DaxSyntaxRegistry::build();
    const DiffData &d = data();
    // Kept in a variable because constData() points into it throughout the loop.
    const QByteArray left = QFile::encodeName(d.first);
    size_t hunks = 0;
    QElapsedTimer clock;
    double wall = 0;
    for (auto _ : state) {
        clock.start();
        {
            // The set is declared before the window that is given its address, so it is destroyed
            // after it. The inner scope puts both destructions inside the measured time.
            DaxDiffSet set(false);
            for (const std::string &line : d.output)
                set.parse_line(line.c_str());
            set.finish();
            set.set_left_file(left.constData());
            DaxDiff window;
            window.set_diffset(&set);
            hunks = set.hunks().size();
            benchmark::DoNotOptimize(window.right_pane());
        }
        wall += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["hunks"] = double(hunks);
    state.counters["wall ms"] = wall / double(state.iterations());
}
// With real time the library picks the iteration count by the same clock as "wall ms".
BENCHMARK(BM_DaxDiffParseApplyShow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GnuPatchApply(benchmark::State &state)
{
    const DiffData &d = data();
    const QString out = d.folder.filePath("patched.cpp");
    QElapsedTimer clock;
    double wall = 0;
    for (auto _ : state) {
        clock.start();
        QProcess patch;
        // With -o the result goes to a file of its own, so the first file stays as it was and each
        // iteration patches the same input.
        patch.start("patch", {"-s", "-o", out, d.first, d.output_file});
        patch.waitForFinished(-1);
        if (patch.exitCode() != 0)
            state.SkipWithError("patch failed");
        wall += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["wall ms"] = wall / double(state.iterations());
}
BENCHMARK(BM_GnuPatchApply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PipeShellCat20MB(benchmark::State &state)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath("big.txt");
    // The library may call this function several times while it settles the iteration count; the
    // static folder lets later calls reuse the file.
    if (!QFile::exists(path)) {
        std::string line(99, 'x');
        line += '\n';
        std::string bytes;
        // Whole lines of 100 bytes are added until 20,971,520 is reached, which ends at 209,716
        // lines or 20,971,600 bytes.
        while (bytes.size() < (20u << 20))
            bytes += line;
        write(path, bytes);
    }
    const std::string command = "cat " + QFile::encodeName(path).toStdString();
    long long received = 0;
    QElapsedTimer clock;
    double wall = 0;
    for (auto _ : state) {
        clock.start();
        PipeShell shell(new PipeCommand(command.c_str(), true), true);
        QEventLoop loop;
        // strlen can count the chunks because the file holds no zero bytes. Both signals are
        // connected before start(), so nothing sent from then on is missed.
        QObject::connect(&shell, &PipeShell::data_received,
                         [&](const char *chunk) { received += static_cast<long long>(std::strlen(chunk)); });
        QObject::connect(&shell, &PipeShell::command_terminated, &loop, &QEventLoop::quit);
        shell.start();
        // Runs the event loop, which the shell's ticks need, until command_terminated ends it.
        loop.exec();
        wall += double(clock.nsecsElapsed()) / 1e6;
    }
    state.SetBytesProcessed(received);
    state.counters["wall ms"] = wall / double(state.iterations());
    // Both received and wall are totals over the iterations, so this is the mean rate: 20 MB in
    // 200 ms gives 100.
    state.counters["MB/s"] = double(received) / (1 << 20) / (wall / 1000);
}
BENCHMARK(BM_PipeShellCat20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
