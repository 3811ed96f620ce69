// A typed command's output into the message window: "cat" of 1, 4 and 20 MB
// of source lines run from the command language, through PipeShell, the output
// ring and the message log into the "Program Output" text, until
// "done(0).", every line present. Beside it vim reading the same command's
// output into a buffer (a whole vim process per iteration). Both sides
// report wall time: the counter "wall ms", and --ratio compares wall times
// (vim runs as a child process, whose CPU time is not this program's).
//
//   bench/interleaved_runs.py --runs 7 build/bench/editor_output_bench
//       --ratio BM_DaxTypedCommandOutput/20:BM_VimReadCommandOutput/20   (one line)
#include "editor/dax_main.h"
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_settings.h"
#include "offscreen_benchmark_main.h"
#include "settings/qtb_config.h"
#include "tests/common/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace {

struct OutputData
{
    QTemporaryDir folder;
    QString file;
    int lines = 0;
};

// Lines of this program's editor sources, repeated to the size.
const OutputData &data(int megabytes)
{
    static std::map<int, OutputData *> made;
    OutputData *&d = made[megabytes];
    if (!d) {
        const qint64 bytes_wanted = qint64(megabytes) << 20;
        d = new OutputData;
        QByteArray pool;
        for (const char *name : {"dax_main.cpp", "dax_main_exec.cpp", "dax_message_log.cpp"}) {
            QFile file(vyr_test::source_dir() + "/editor/" + name);
            file.open(QIODevice::ReadOnly);
            pool += file.readAll();
        }
        QByteArray bytes;
        while (bytes.size() < bytes_wanted)
            bytes += pool;
        d->lines = int(bytes.count('\n'));
        d->file = d->folder.filePath("output.txt");
        QFile file(d->file);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    return *d;
}

void BM_DaxTypedCommandOutput(benchmark::State &state)
{
    const OutputData &d = data(int(state.range(0)));
    QTemporaryDir home;
    dax_settings().clear();
    dax_settings().set_file_name(home.filePath("dax.ini"));
    DaxSyntaxRegistry::build();
    double wall = 0;
    for (auto _ : state) {
        DaxMain main;
        main.show();
        const std::string command = "cat '" + d.file.toStdString() + "'";
        QElapsedTimer clock;
        clock.start();
        main.exec_command(command.c_str());
        while (main.external_running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        wall += double(clock.nsecsElapsed()) / 1e6;
        // The heading, the blank line before it and the end line come with the output.
        if (main.message_window()->line_count() < d.lines + 3)
            state.SkipWithError("lines missing in the message window");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) << 20);
    state.counters["wall ms"] = wall / double(state.iterations());
}
BENCHMARK(BM_DaxTypedCommandOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(1)->Arg(4)->Arg(20);

void BM_VimReadCommandOutput(benchmark::State &state)
{
    const OutputData &d = data(int(state.range(0)));
    double wall = 0;
    for (auto _ : state) {
        QProcess vim;
        QElapsedTimer clock;
        clock.start();
        vim.start("vim", {"-u", "NONE", "-i", "NONE", "-N", "-es", "-c", "r !cat '" + d.file + "'", "-c", "q!"});
        if (!vim.waitForFinished(-1) || vim.exitCode() != 0)
            state.SkipWithError("vim failed");
        wall += double(clock.nsecsElapsed()) / 1e6;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) << 20);
    state.counters["wall ms"] = wall / double(state.iterations());
}
BENCHMARK(BM_VimReadCommandOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(1)->Arg(4)->Arg(20);

} // namespace
