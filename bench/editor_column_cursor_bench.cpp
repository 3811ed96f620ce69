// One character typed with the cursor over every line of a file (keymap
// Classic, Alt+Down, the character), in files of 2,000, 8,000 and 32,000
// lines, set beside vim's ":%s/^/X/" on the same file. The file is a UTF-8
// or a Latin-1 one: mostly ASCII lines, every eighth with "café" and
// "naïve" in the file's encoding. The character is X or é; é goes into
// every line in the file's encoding, as vim writes it.
//
// In the window (offscreen): BM_DaxType, the key and the window's repaint,
// what the user waits for after the key; BM_DaxUndo, the Ctrl+Z that takes
// it back in one step. Whole processes, each from the file on disc to the
// file written: BM_DaxRun, this program started again with --type (the file
// opened in the window, Alt+Down, the key, Ctrl+S), and BM_VimRun, vim
// without a terminal ("-es", no vimrc, no swap file, UTF-8 inside, a file
// that is not UTF-8 read as Latin-1) running ":%s/^/X/" and ":wq". Every
// run checks the written bytes (each line with the character in front, in
// the file's encoding); a whole run's CPU time is child_cpu_ms.
//
//   bench/editor_column_cursor_runs.sh 7
#include "child_runs.h"
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_settings.h"
#include "settings/qtb_config.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

const int kSizes[] = {2000, 8000, 32000};
const char *const kVim = "/usr/bin/vim";

struct Setup
{
    int lines;
    bool latin1;  // the file's encoding
    bool e_acute; // é, else X
};

QString utf8_character(const Setup &setup)
{
    return setup.e_acute ? QString::fromUtf8("\xC3\xA9") : QString("X");
}

// The character as the file holds it.
std::string file_character(const Setup &setup)
{
    return !setup.e_acute ? "X" : setup.latin1 ? "\xE9" : "\xC3\xA9";
}

std::string file_bytes(const Setup &setup, const std::string &prefix = "")
{
    const std::string e = setup.latin1 ? "\xE9" : "\xC3\xA9";
    const std::string i = setup.latin1 ? "\xEF" : "\xC3\xAF";
    std::string bytes;
    for (int n = 1; n <= setup.lines; ++n) {
        bytes += prefix + std::to_string(100000 + n).substr(1);
        bytes +=
            n % 8 == 0 ? " caf" + e + " au lait, na" + i + "ve\n" : " the quick brown fox jumps over the lazy dog\n";
    }
    return bytes;
}

std::string read_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool write_bytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// The folder of the files and of dax's settings (keymap Classic).
const QTemporaryDir &folder()
{
    static QTemporaryDir made;
    return made;
}

void use_classic_keymap()
{
    DaxSyntaxRegistry::build();
    dax_settings().clear();
    dax_settings().set_file_name(folder().filePath("dax.ini"));
    dax_settings().get_or_add_group("global")->write_string("keymap", "Classic");
}

void press(QWidget &window, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&window, &event);
    QApplication::processEvents();
}

void type(QWidget &window, const QString &character)
{
    press(window, Qt::Key_unknown, Qt::NoModifier, character);
}

// The window on the file, the cursor on its first line over all lines.
struct OpenFile
{
    DaxEditorIO window;

    explicit OpenFile(const QString &path)
    {
        window.resize(1000, 700);
        window.show();
        window.open_text(path.toLocal8Bit().constData());
        window.text()->set_insert_mode(true);
        window.text()->cursor_line(2);
        window.text()->cursor_column(1);
        press(window, Qt::Key_Down, Qt::AltModifier);
        QApplication::processEvents();
    }
    void save() { press(window, Qt::Key_S, Qt::ControlModifier); }
    void undo() { press(window, Qt::Key_Z, Qt::ControlModifier); }
};

QString file_of(const Setup &setup, const char *name)
{
    const QString path = folder().filePath(name);
    return write_bytes(path, file_bytes(setup)) ? path : QString();
}

void BM_DaxType(benchmark::State &state, Setup setup)
{
    use_classic_keymap();
    const QString path = file_of(setup, "typed.txt");
    if (path.isEmpty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    OpenFile open(path);
    for (auto _ : state) {
        type(open.window, utf8_character(setup));
        state.PauseTiming();
        open.undo();
        state.ResumeTiming();
    }
    type(open.window, utf8_character(setup));
    open.save();
    if (read_bytes(path) != file_bytes(setup, file_character(setup)))
        state.SkipWithError("the saved bytes are not the file with the character on every line");
    state.counters["lines"] = setup.lines;
}

void BM_DaxUndo(benchmark::State &state, Setup setup)
{
    use_classic_keymap();
    const QString path = file_of(setup, "undone.txt");
    if (path.isEmpty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    OpenFile open(path);
    for (auto _ : state) {
        state.PauseTiming();
        type(open.window, utf8_character(setup));
        state.ResumeTiming();
        open.undo();
    }
    // One undo step gave back every line.
    std::string undone;
    for (const DaxTextLine *line = open.window.text()->line_at(2); line; line = line->next)
        undone.append(line->text(), size_t(line->length)).append("\n");
    if (undone != file_bytes(setup) || open.window.can_undo())
        state.SkipWithError("one undo did not give back the file");
    state.counters["lines"] = setup.lines;
}

// Whole processes: each run starts from the file as it was.
void measure_runs(benchmark::State &state, const Setup &setup, const std::vector<std::string> &program,
                  const QString &path)
{
    if (access(program[0].c_str(), X_OK) != 0) {
        state.SkipWithError((program[0] + " is not installed").c_str());
        return;
    }
    const std::string expected = file_bytes(setup, file_character(setup));
    double cpu_total = 0;
    for (auto _ : state) {
        if (!write_bytes(path, file_bytes(setup))) {
            state.SkipWithError("the file could not be written");
            return;
        }
        const ChildRun run = run_child(program, "/dev/null");
        if (run.status != 0) {
            state.SkipWithError((program[0] + " ended with wait status " + std::to_string(run.status)).c_str());
            return;
        }
        if (read_bytes(path) != expected) {
            state.SkipWithError((program[0] + " did not write the character on every line").c_str());
            return;
        }
        state.SetIterationTime(run.wall_s);
        cpu_total += run.cpu_s;
    }
    state.counters["child_cpu_ms"] = 1e3 * cpu_total / double(state.iterations());
    state.counters["lines"] = setup.lines;
}

void BM_DaxRun(benchmark::State &state, Setup setup)
{
    const QString path = folder().filePath("dax_run.txt");
    measure_runs(state, setup,
                 {own_program(), "--type", path.toStdString(), utf8_character(setup).toUtf8().toStdString()}, path);
}

void BM_VimRun(benchmark::State &state, Setup setup)
{
    const QString path = folder().filePath("vim_run.txt");
    const std::string substitute = "%s/^/" + utf8_character(setup).toUtf8().toStdString() + "/";
    measure_runs(state, setup,
                 {kVim, "-u", "NONE", "-i", "NONE", "-N", "-n", "-es", "--cmd", "set encoding=utf-8", "--cmd",
                  "set fileencodings=utf-8,latin1", "-c", substitute, "-c", "wq", path.toStdString()},
                 path);
}

std::string name_of(const char *benchmark, const Setup &setup)
{
    return std::string(benchmark) + (setup.latin1 ? "/Latin-1" : "/UTF-8") + (setup.e_acute ? "/e-acute/" : "/X/") +
        std::to_string(setup.lines);
}

void register_benchmarks()
{
    for (const bool latin1 : {false, true}) {
        for (const bool e_acute : {false, true}) {
            for (const int lines : kSizes) {
                const Setup setup{lines, latin1, e_acute};
                benchmark::RegisterBenchmark(name_of("BM_DaxType", setup).c_str(), BM_DaxType, setup)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(name_of("BM_DaxUndo", setup).c_str(), BM_DaxUndo, setup)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(name_of("BM_DaxRun", setup).c_str(), BM_DaxRun, setup)
                    ->UseManualTime()
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(name_of("BM_VimRun", setup).c_str(), BM_VimRun, setup)
                    ->UseManualTime()
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// A run of its own: the file opened, Alt+Down, the character typed, Ctrl+S.
int type_and_save(const QString &path, const QString &character)
{
    use_classic_keymap();
    OpenFile open(path);
    if (open.window.cursor_length() != open.window.text()->line_count())
        return 2;
    type(open.window, character);
    open.save();
    return open.window.modified() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--type") == 0)
        return type_and_save(QString::fromLocal8Bit(argv[2]), QString::fromUtf8(argv[3]));
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
