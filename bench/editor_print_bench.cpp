// Printing a C file of 10,000 lines with page headers, line numbers and
// highlighting: dax writing PDF (this program started again with --print:
// read the file, highlight it, print every page) beside enscript writing
// PostScript of the same file with its headers, line numbers and C
// highlighting. Each iteration is a whole process on either side; the
// counters are the child's wall and CPU time.
//
//   bench/interleaved_runs.py --runs 7 build/bench/editor_print_bench
//       --ratio BM_DaxPrintPdf:BM_EnscriptPostScript   (one command line)
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "child_runs.h"
#include "editor_big_file.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLines = 10000;

std::string temporary(const char *suffix)
{
    return std::string(P_tmpdir) + "/editor_print_bench_" + std::to_string(getpid()) + suffix;
}

// The file on disc: the first 10,000 lines of the project's sources.
const std::string &file_path()
{
    static const std::string path = [] {
        const std::string &bytes = big_file();
        size_t end = 0;
        for (int line = 0; line < kLines && end != std::string::npos; ++line)
            end = bytes.find('\n', end + (line ? 1 : 0));
        if (bytes.empty() || end == std::string::npos)
            return std::string();
        const std::string name = temporary(".c");
        FILE *file = std::fopen(name.c_str(), "wb");
        if (!file)
            return std::string();
        std::fwrite(bytes.data(), 1, end + 1, file);
        std::fclose(file);
        return name;
    }();
    return path;
}

// The print in a fresh process, with the fonts the editor window prints in.
int print_file(int argc, char **argv, const char *path, const char *pdf)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    DaxSyntaxRegistry::build();
    DaxText text;
    if (text.read_file(path) != 0 || !text.syntax())
        return 2;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&printer))
        return 3;
    const QFont normal("Courier", 10, QFont::Normal);
    QFont comment(normal);
    comment.setItalic(true);
    text.print(painter, printer, normal, QFont("Courier", 10, QFont::Bold), comment);
    return painter.end() ? 0 : 4;
}

void measure(benchmark::State &state, const std::vector<std::string> &arguments)
{
    if (file_path().empty()) {
        state.SkipWithError("the project's sources were not found");
        return;
    }
    measure_child_runs(state, arguments);
}

void BM_DaxPrintPdf(benchmark::State &state)
{
    measure(state, {own_program(), "--print", file_path(), temporary(".pdf")});
}

// enscript's headers are on unless asked off; -C numbers the lines, -E
// highlights by the C rules, -q keeps its report off standard error.
void BM_EnscriptPostScript(benchmark::State &state)
{
    measure(state,
            {"/usr/bin/enscript", "-q", "-C", "--highlight=c", "--media=A4", "-o", temporary(".ps"), file_path()});
}

BENCHMARK(BM_DaxPrintPdf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnscriptPostScript)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--print") == 0)
        return print_file(argc, argv, argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char *suffix : {".c", ".pdf", ".ps"})
        std::remove(temporary(suffix).c_str());
    return 0;
}
