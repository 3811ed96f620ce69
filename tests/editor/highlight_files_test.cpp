// The highlighter on real files: Python's own tokenizer as the outside judge
// of comments and strings, and every source file of the project and the
// shared DBC and A2L files through the text model.

#include "text_support.h"
#include "test_paths.h"
#include "test_support.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "tests/common/eventually.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Start column (0-based) and class of every run of a line highlighted on its own.
std::vector<std::pair<int, int>> run_starts(const DaxSyntax &syntax, const std::string &line)
{
    // The words a run starts from: its class and its length. The buffer holds 1001 of them, the
    // size the other test takes as the limit for a line's runs.
    uint32_t runs[1001];
    // Nothing is carried over from the line before: each line is judged as if no comment were open
    // above it.
    bool in_comment = false, continues = false;
    const int count = syntax.highlight_line(line.data(), int(line.size()), runs, 1001, in_comment, continues);
    std::vector<std::pair<int, int>> starts;
    int column = 0;
    // The last word is not a run of its own and is left out. A run starts where the lengths before
    // it add up to, so runs of 4 and 3 bytes and a closing word give the columns 0 and 4.
    for (int i = 0; i + 1 < count; ++i) {
        starts.emplace_back(column, int(dax_run_class(runs[i])));
        column += int(dax_run_length(runs[i]));
    }
    return starts;
}

TEST(DaxHighlightFiles, PythonTokenizerAgreesOnCommentsAndStrings)
{
    if (!QFileInfo::exists("/usr/bin/python3"))
        GTEST_SKIP() << "/usr/bin/python3 is absent";
    // The registry has to be built before the lookup by name below.
    DaxSyntaxRegistry::build();
    const DaxSyntax *python = DaxSyntaxRegistry::find_by_name("Python");
    ASSERT_NE(python, nullptr);
    QProcess tokens;
    // The script prints two kinds of entries: "F " with a path opens a file, and the number lines
    // after it, row, column and class, belong to that file until the next "F ".
    tokens.start("/usr/bin/python3", {vyr_test::source_dir() + "/tests/editor/python_tokens.py"});
    ASSERT_TRUE(tokens.waitForFinished(vyr_test::patience_ms));
    ASSERT_EQ(tokens.exitCode(), 0) << tokens.readAllStandardError().toStdString();
    std::istringstream out(tokens.readAllStandardOutput().toStdString());

    int files = 0, checked = 0;
    std::vector<std::string> lines;
    std::string path;
    std::vector<std::string> misses;
    for (std::string entry; std::getline(out, entry);) {
        // rfind with position 0 matches only at the start of the entry, so this is a prefix test.
        if (entry.rfind("F ", 0) == 0) {
            path = entry.substr(2);
            lines = dax_test::split_lines(dax_test::read_file(QString::fromStdString(path)));
            ++files;
            continue;
        }
        // Rows count from 1 and columns from 0, so row 12 is lines[11], while the column is
        // compared as it is. The class is the number that dax_run_class gives.
        int row = 0, column = 0, expected = 0;
        std::istringstream(entry) >> row >> column >> expected;
        ASSERT_LE(size_t(row), lines.size()) << path;
        const auto starts = run_starts(*python, lines[size_t(row) - 1]);
        ++checked;
        // Start and class must both match exactly. A run of the right class that begins one column
        // earlier is a miss, but the length of a run is not compared.
        if (std::find(starts.begin(), starts.end(), std::make_pair(column, expected)) == starts.end())
            misses.push_back(path + ":" + std::to_string(row) + " column " + std::to_string(column) + " class " +
                             std::to_string(expected) + ": " + lines[size_t(row) - 1]);
    }
    // These floors keep the test from passing on nothing: a script that found no files would leave
    // the list of misses empty too.
    EXPECT_GT(files, 100);
    EXPECT_GT(checked, 10000);
    // The message is built only when the check fails, so front() is not reached with an empty
    // list.
    EXPECT_TRUE(misses.empty()) << misses.size() << " of " << checked << ", first: " << misses.front();
}

// The files of one kind with their file type.
struct RealFile
{
    QString path;
    // Points to a type that the registry hands out; null when the lookup finds none, which the
    // test checks for each file.
    const DaxSyntax *syntax;
};

// Needs DaxSyntaxRegistry::build() to have run, since each entry takes its type from the registry
// here. Without the shared test data the list holds the project's sources alone.
std::vector<RealFile> real_files()
{
    std::vector<RealFile> files;
    // The temporary behind constData() lives until the end of the whole expression, long enough
    // for the lookup.
    for (const QString &path : vyr_test::source_files({"*.cpp", "*.h", "*.sh", "*.py"}))
        files.push_back({path, DaxSyntaxRegistry::find_by_extension(QFileInfo(path).suffix().toLatin1().constData())});
    const std::string testdata = vyr_test::testdata_dir();
    if (!testdata.empty()) {
        // DBC files have no type of their own; their quoted names, comments and
        // value tables go through the C/C++ rules.
        for (const char *kind : {"dbc", "a2l"}) {
            QDirIterator it(QString::fromStdString(testdata) + "/" + kind, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // Lower case, so that names ending in ".DBC" or ".A2L" are taken as well. Files
                // with another suffix in these folders are passed over.
                const QString suffix = QFileInfo(path).suffix().toLower();
                if (suffix == "dbc")
                    files.push_back({path, DaxSyntaxRegistry::find_by_name("C/C++")});
                else if (suffix == "a2l")
                    files.push_back({path, DaxSyntaxRegistry::find_by_extension("a2l")});
            }
        }
    }
    return files;
}

// The yardstick for the edits: the same bytes put into a new text and highlighted from the start,
// with no earlier state that could be stale.
std::vector<std::vector<uint32_t>> runs_of_whole(const std::string &bytes, const DaxSyntax *syntax)
{
    DaxText text;
    dax_test::fill(text, dax_test::split_lines(bytes));
    text.set_syntax(syntax);
    return dax_test::all_runs(text);
}

TEST(DaxHighlightFiles, EveryLineCoveredAndEditsMatchHighlightingWhole)
{
    DaxSyntaxRegistry::build();
    VYR_REQUIRE_TESTDATA();
    const std::vector<RealFile> files = real_files();
    ASSERT_GT(files.size(), 500u);
    int dbc = 0, a2l = 0;
    for (const RealFile &file : files) {
        ASSERT_NE(file.syntax, nullptr) << file.path.toStdString();
        // A comparison adds 0 or 1. Files are counted before the short ones are skipped below.
        dbc += file.path.endsWith(".dbc", Qt::CaseInsensitive);
        a2l += file.path.endsWith(".a2l", Qt::CaseInsensitive);
        std::vector<std::string> lines = dax_test::split_lines(dax_test::read_file(file.path));
        for (std::string &line : lines)
            line = dax_test::with_tab_fill(line, 8);
        if (lines.size() < 3)
            continue;
        DaxText text;
        text.set_insert_mode(true);
        dax_test::fill(text, lines);
        text.set_syntax(file.syntax);
        const auto runs = dax_test::all_runs(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(runs[i].back(), 0u);
            int covered = 0;
            for (uint32_t word : runs[i])
                covered += int(dax_run_length(word));
            // A line with 1001 words has filled the limit and its runs may stop early, so full
            // cover is asked only below that. Runs may reach past the end of the line, hence GE
            // and not EQ.
            if (runs[i].size() < 1001) {
                ASSERT_GE(covered, int(lines[i].size())) << file.path.toStdString() << ":" << i + 1;
            }
        }
        // Edits that open a comment and a string, and one that cuts a line.
        const int count = int(lines.size());
        const struct
        {
            int line, column;
            const char *typed; // null: delete three bytes
        } edits[] = {{count / 2, 1, "/*"}, {count / 3, 3, "\""}, {count / 2 + 1, 1, nullptr}, {2, 1, "*/ #"}};
        for (const auto &edit : edits) {
            text.cursor_line(edit.line + 1);
            text.cursor_column(edit.column);
            if (edit.typed)
                text.insert_string(edit.typed, false);
            else
                text.delete_chars(3);
            // Checked after every edit, because a comment opened in the middle can change the runs
            // of all lines below it. Comparing only at the end could hide a state that a later
            // edit repairs.
            ASSERT_EQ(dax_test::all_runs(text), runs_of_whole(dax_test::contents(text), file.syntax))
                << file.path.toStdString() << " after editing line " << edit.line;
        }
    }
    // Makes sure that files of both shared kinds were really among those read.
    EXPECT_GT(dbc, 10);
    EXPECT_GT(a2l, 0);
}

} // namespace
