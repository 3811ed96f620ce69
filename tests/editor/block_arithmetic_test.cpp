// The marked block as data: sums and fits inserted at the cursor (with their
// undo), the fits checked against Python's statistics and numpy on random
// points, the line-block shift and its refusal, and the command names and
// keys of an editor window that reach them.

#include "recording_view.h"
#include "editor/dax_main.h"
#include "settings/text_util.h"
#include "tests/common/eventually.h"
#include "tests/editor/editor_window_support.h"

#include <QProcess>

#include <functional>
#include <random>
#include <regex>

using dax_test::contents;
using dax_test::fill;

namespace {

using Operation = std::function<void(DaxText &)>;

Operation sum(bool decimal_comma)
{
    return [=](DaxText &text) { text.sum_block(decimal_comma); };
}

Operation fit(DaxCurveFit kind)
{
    return [=](DaxText &text) { text.fit_curve(kind); };
}

struct Inserted
{
    const char *what;
    std::vector<std::string> lines;
    Operation operation;
    const char *expected; // inserted at the cursor; "" for nothing
    int block_kind = DaxLineBlock;
    int block_column = 1, block_width = 1; // of a column block
};

const std::vector<Inserted> &inserted_cases()
{
    // A number read with a decimal comma is read from its first 200 characters.
    static const std::string first_200_digits =
        c_locale_format_lf(c_locale_atof(("1" + std::string(199, '0')).c_str()));
    static const std::vector<Inserted> all = {
        {"sum, a line without a number counts 0", {"1", "2.5", "abc"}, sum(false), "3.500000"},
        {"sum of the block's columns only", {"x 123", "y 12 ", "z -0.5e1 9"}, sum(false), "130.000000",
         DaxColumnBlock, 3, 6},
        {"sum with a decimal comma", {"1.234,5"}, sum(true), "1234.500000"},
        {"sum with decimal commas on more lines", {"1.234,5", " -0,25", "2"}, sum(true), "1236.250000"},
        {"sum with a decimal comma of a number of 251 digits", {"1" + std::string(250, '0')}, sum(true),
         first_200_digits.c_str()},
        {"sum without the comma rule stops at the comma", {"1.234,5"}, sum(false), "1.234000"},
        // What follows a column piece on its line is not read with it.
        {"a column piece ends at the block's edge", {"123", "75+", "-59"}, sum(false), "82.000000", DaxColumnBlock,
         1, 2},
        {"a column piece with a decimal comma ends at the block's edge", {"1,59"}, sum(true), "1.500000",
         DaxColumnBlock, 1, 3},
        {"linear", {"1 2", "2 4", "3 6"}, fit(DaxFitLinear), "f(x) = 0.000000 + 2.000000 * x"},
        {"linear, blanks and tabs between", {" \t1\t4.5", "3   +8.5 rest"}, fit(DaxFitLinear),
         "f(x) = 2.500000 + 2.000000 * x"},
        {"a line with one number or none is skipped", {"1 2", "7", "2 4", "abc 9", "3 6", "12345678901234567890"},
         fit(DaxFitLinear), "f(x) = 0.000000 + 2.000000 * x"},
        {"linear, numbers that start with their point", {".5 1", "1.5 3"}, fit(DaxFitLinear),
         "f(x) = 0.000000 + 2.000000 * x"},
        {"linear, the last x equal to the first", {"2 1", "3 5", "2 7"}, fit(DaxFitLinear),
         "f(x) = 2.000000 + 1.000000 * x"},
        {"exponential", {"0 1", "1 2", "2 4"}, fit(DaxFitExponential), "f(x) = 1.000000 * e ^ (0.693147 * x)"},
        {"reciprocal", {"1 3", "2 2"}, fit(DaxFitReciprocal), "f(x) = 1.000000 + 2.000000 * 1/x"},
        {"reciprocal takes 9.9999e+99 for 1/0", {"0 5", "1 3", "2 2"}, fit(DaxFitReciprocal),
         "f(x) = 2.500000 + 0.000000 * 1/x"},
        {"quadratic", {"0 5", "1 10", "2 19", "3 32"}, fit(DaxFitQuadratic),
         "f(x) = 2.000000 * x^2 + 3.000000 * x + 5.000000"},
        {"quadratic of a singular system gives zeros", {"1 1", "1 2", "2 3"}, fit(DaxFitQuadratic),
         "f(x) = 0.000000 * x^2 + 0.000000 * x + 0.000000"},
        // Nothing to insert.
        {"no block", {"1 2", "2 4"}, fit(DaxFitLinear), "", DaxNoBlock},
        {"sum without a block", {"1", "2"}, sum(false), "", DaxNoBlock},
        {"fit of one line", {"1 2"}, fit(DaxFitLinear), ""},
        {"fit of one point", {"1 2", "3"}, fit(DaxFitLinear), ""},
        {"quadratic of two points", {"1 2", "2 4"}, fit(DaxFitQuadratic), ""},
        {"linear with all x equal", {"2 1", "2 5", "2 7"}, fit(DaxFitLinear), ""},
        // The sums of these x leave a rounding difference where they should cancel, or cancel where they should
        // not: no line rather than one of infinities.
        {"linear with all x equal, their sums not cancelling", {"0.3 1", "0.3 5", "0.3 7"}, fit(DaxFitLinear), ""},
        {"linear with x whose sums cancel", {"100000000 1", "100000001 2"}, fit(DaxFitLinear), ""},
        {"reciprocal with all x equal", {"4 1", "4 5"}, fit(DaxFitReciprocal), ""},
        {"exponential with a y of 0", {"1 2", "2 0", "3 6"}, fit(DaxFitExponential), ""},
        {"exponential with a negative y", {"1 2", "2 -4"}, fit(DaxFitExponential), ""},
    };
    return all;
}

struct BlockText
{
    DaxText text;
    RecordingView view{60, 10};

    BlockText()
    {
        text.attach_display(&view);
        text.set_insert_mode(false); // the operations insert whatever the mode
    }
    void block(int kind, int column, int line, int width_or_end, int lines)
    {
        text.set_block(column, line, width_or_end, lines);
        text.set_block_kind(kind);
    }
};

TEST(DaxBlockArithmetic, InsertsSumsAndFitsAtTheCursor)
{
    for (const Inserted &c : inserted_cases()) {
        SCOPED_TRACE(c.what);
        BlockText t;
        std::vector<std::string> lines = c.lines;
        lines.push_back("at end"); // the cursor's line
        fill(t.text, lines);
        const int data_lines = int(c.lines.size());
        if (c.block_kind != DaxNoBlock)
            t.block(c.block_kind, c.block_column, 2, c.block_width, data_lines);
        t.text.cursor_line(data_lines + 2);
        t.text.cursor_column(4);
        const std::string before = contents(t.text);

        c.operation(t.text);
        lines.back() = std::string("at ") + c.expected + "end";
        EXPECT_EQ(contents(t.text), dax_test::joined(lines));
        EXPECT_EQ(t.text.cursor_column(), 4);
        EXPECT_FALSE(t.text.insert_mode());
        if (*c.expected) {
            EXPECT_EQ(t.text.undo(), 1);
            EXPECT_EQ(contents(t.text), before);
        } else {
            EXPECT_FALSE(t.text.modified());
        }
    }
}

// A number just typed into the block, its line still being edited, counts as typed.
TEST(DaxBlockArithmetic, ASumReadsWhatWasJustTypedOnTheCursorLine)
{
    BlockText t;
    fill(t.text, {"1", "2"});
    t.block(DaxLineBlock, 1, 2, 1, 2);
    t.text.cursor_line(3);
    t.text.cursor_column(1);
    EXPECT_EQ(t.text.insert_string("4", false), 0); // over the 2
    EXPECT_EQ(t.text.sum_block(false), 0);
    EXPECT_EQ(contents(t.text), "1\n5.0000004\n");
}

// A cursor inside a character of a UTF-8 line (a move by whole screens
// counts bytes) takes the result before that character, never into it.
TEST(DaxBlockArithmetic, AResultGoesBeforeTheCharacterTheCursorStandsIn)
{
    BlockText t;
    fill(t.text, {"1", "2", "a\xE4\xB8\xAD end"});
    t.block(DaxLineBlock, 1, 2, 1, 2);
    t.text.cursor_line(4);
    t.text.cursor_column(3); // the second byte of 中
    EXPECT_EQ(t.text.sum_block(false), 0);
    EXPECT_EQ(contents(t.text), "1\n2\na3.000000\xE4\xB8\xAD end\n");
}

// Number texts of every form: what the sum reads must be what the C library's
// reading in the C locale gives, line by line.
TEST(DaxBlockArithmetic, ASumOfLinesSelectedWithShiftDownReadsTheirNumbers)
{
    // The main window's default selection, as a user meets it.
    dax_test::SharedEditorState shared_state;
    QTemporaryDir folder;
    dax_test::enter_private_workspace(folder);
    dax_test::write_bytes(folder.filePath("work/numbers.txt"), "1\n2.5\nabc\nend\n");
    DaxMain main;
    main.show();
    DaxEditorIO *document = main.load_file(folder.filePath("work/numbers.txt"));
    ASSERT_NE(document, nullptr);
    document->set_cursor_line(2);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(document, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_TRUE(document->execute_key_command("block-sum()"));
    EXPECT_EQ(contents(*document->text()), "1\n2.5\nabc\n3.500000end\n"); // at the cursor
    dax_settings().clear();
}

TEST(DaxBlockArithmetic, SumReadsNumbersAsTheCLibraryDoes)
{
    std::vector<std::string> lines = {"0x10", "1e2", " .5", "+-3", "\t-2.25x", "12345678901234567890", "-0",
                                      "9007199254740993", "0.1234567890123456789012345", "1.2.3", "-.", "7.e1",
                                      "\v\f+4", "inf", "1" + std::string(30, '0'), "1.5E3", "0X1F",
                                      "0." + std::string(22, '0') + "15", std::string("\x01") + "5",
                                      std::string("\xe9") + "5"};
    std::mt19937 generator(5);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 20), sign(0, 3);
    for (int i = 0; i < 10000; ++i) {
        std::string number = sign(generator) == 0 ? "-" : "";
        const int digits = length(generator);
        const int point = std::uniform_int_distribution<int>(0, digits)(generator);
        for (int k = 0; k < digits; ++k) {
            if (k == point)
                number += '.';
            number += char('0' + digit(generator));
        }
        lines.push_back(number);
    }
    BlockText t;
    fill(t.text, lines);
    fill(t.text, {""});
    t.text.cursor_line(t.text.line_count());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        t.block(DaxLineBlock, 1, int(i) + 2, 1, 1);
        t.text.sum_block(false);
        ASSERT_EQ(std::string(t.text.current_text()), c_locale_format_lf(0.0 + c_locale_atof(lines[i].c_str())));
        t.text.undo();
    }
}

// Points under a random curve, with positive y for the exponential fit and
// no x near 0 for the reciprocal one.
std::vector<std::pair<double, double>> random_points(unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> x_values(0.2, 9.0), noise(0.0, 3.0), sign(-1.0, 1.0);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 25; ++i) {
        const double x = x_values(generator) * (sign(generator) < 0 ? -1 : 1);
        points.emplace_back(x, 2 + 0.4 * x * x - 0.7 * x + noise(generator));
    }
    return points;
}

// The numbers of a result text, and the text with each number made "#".
std::pair<std::vector<double>, std::string> numbers_of(const std::string &result)
{
    static const std::regex number("-?[0-9]+\\.[0-9]+");
    std::vector<double> values;
    for (auto it = std::sregex_iterator(result.begin(), result.end(), number); it != std::sregex_iterator(); ++it)
        values.push_back(std::stod(it->str()));
    return {values, std::regex_replace(result, number, "#")};
}

TEST(DaxBlockArithmetic, FitsAgreeWithPythonStatisticsAndNumpy)
{
    if (!QFileInfo::exists("/usr/bin/python3"))
        GTEST_SKIP() << "/usr/bin/python3 is absent";
    const DaxCurveFit fits[] = {DaxFitLinear, DaxFitExponential, DaxFitReciprocal, DaxFitQuadratic};
    for (unsigned seed : {1u, 97u, 2026u}) {
        SCOPED_TRACE(seed);
        std::vector<std::string> lines;
        for (const auto &point : random_points(seed)) {
            char line[64];
            std::snprintf(line, sizeof line, "%.17g %.17g", point.first, point.second);
            lines.push_back(line);
        }
        std::string input = dax_test::joined(lines);

        QProcess python;
        python.start("/usr/bin/python3", {vyr_test::source_dir() + "/tests/editor/curve_fits.py"});
        python.write(input.data(), qint64(input.size()));
        python.closeWriteChannel();
        ASSERT_TRUE(python.waitForFinished(vyr_test::patience_ms));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const std::vector<std::string> expected = dax_test::split_lines(python.readAllStandardOutput().toStdString());
        ASSERT_EQ(expected.size(), 4u);

        for (size_t i = 0; i < 4; ++i) {
            BlockText t;
            std::vector<std::string> with_cursor_line = lines;
            with_cursor_line.push_back("");
            fill(t.text, with_cursor_line);
            t.block(DaxLineBlock, 1, 2, 1, int(lines.size()));
            t.text.cursor_line(int(lines.size()) + 2);
            t.text.cursor_column(1);
            t.text.fit_curve(fits[i]);
            const auto ours = numbers_of(t.text.current_text());
            const auto theirs = numbers_of(expected[i]);
            EXPECT_EQ(ours.second, theirs.second);
            ASSERT_EQ(ours.first.size(), theirs.first.size()) << t.text.current_text();
            for (size_t k = 0; k < ours.first.size(); ++k) // one unit of the sixth decimal
                EXPECT_NEAR(ours.first[k], theirs.first[k], 1.000001e-6) << t.text.current_text();
        }
    }
}

TEST(DaxBlockArithmetic, ShiftsALineBlockRightAndLeft)
{
    BlockText t;
    const std::string tab_line = dax_test::with_tab_fill("\tb", 8);
    fill(t.text, {"head", "  a", tab_line, "", " c", "tail"});
    const std::string before = contents(t.text);
    t.block(DaxLineBlock, 1, 3, 1, 4);
    t.text.cursor_line(4);
    t.text.cursor_column(6);

    EXPECT_EQ(t.text.shift_block(DaxRight), 0);
    // The empty line stays empty: a line keeps no trailing blanks.
    EXPECT_EQ(contents(t.text), "head\n   a\n " + tab_line + "\n\n  c\ntail\n");
    EXPECT_EQ(t.text.cursor_line(), 4);
    EXPECT_EQ(t.text.cursor_column(), 6);
    EXPECT_EQ(t.text.block_kind(), DaxLineBlock);
    EXPECT_EQ(t.text.undo(), 1); // one step
    EXPECT_EQ(contents(t.text), before);
    EXPECT_EQ(t.text.cursor_line(), 4);
    EXPECT_EQ(t.text.cursor_column(), 6);

    // A TAB in column 1 is a blank: its fill stays.
    EXPECT_EQ(t.text.shift_block(DaxLeft), 0);
    const std::string shifted_left = "head\n a\n" + tab_line.substr(1) + "\n\nc\ntail\n";
    EXPECT_EQ(contents(t.text), shifted_left);
    EXPECT_EQ(t.text.cursor_column(), 6);

    // Now "c" is in column 1: the next left shift changes nothing.
    EXPECT_EQ(t.text.shift_block(DaxLeft), 0);
    EXPECT_EQ(contents(t.text), shifted_left);
    EXPECT_EQ(t.text.undo(), 1); // undoes the first left shift
    EXPECT_EQ(contents(t.text), before);

    // After the shifts a character typed before a TAB lays its fill anew.
    t.text.cursor_line(4);
    t.text.cursor_column(1);
    t.text.set_insert_mode(true);
    EXPECT_EQ(t.text.insert_string("x", false), 0);
    t.text.cursor_line(5);
    EXPECT_EQ(t.text.line_at(4)->text(), dax_test::with_tab_fill("x\tb", 8));
    EXPECT_EQ(t.text.undo(), 1);

    // Nor does a read-only text shift, nor does it take the step to redo.
    t.text.set_read_only(true);
    EXPECT_EQ(t.text.shift_block(DaxRight), 0);
    EXPECT_EQ(contents(t.text), before);
    t.text.set_read_only(false);
    EXPECT_EQ(t.text.redo(), 1);
    EXPECT_EQ(t.text.line_at(4)->text(), dax_test::with_tab_fill("x\tb", 8));
    EXPECT_EQ(t.text.undo(), 1);

    // Only a line block shifts.
    t.block(DaxColumnBlock, 1, 3, 2, 2);
    EXPECT_EQ(t.text.shift_block(DaxRight), 0);
    t.text.clear_block();
    EXPECT_EQ(t.text.shift_block(DaxRight), 0);
    EXPECT_EQ(contents(t.text), before);
}

TEST(DaxBlockArithmetic, CommandNamesAndKeysOfTheEditorWindow)
{
    using namespace dax_test;
    QTemporaryDir folder;
    const QString data = folder.filePath("points.txt");
    write_bytes(data, "1 7\n2 10\n3 19\n4 32\nend\n");
    set_global("keymap", "Classic");
    const struct
    {
        const char *command;
        const char *expected;
    } commands[] = {
        {"block-sum()", "10.000000"},
        {"block-sum-de()", "10.000000"},
        {"curve-fitting-linear()", "f(x) = -4.000000 + 8.400000 * x"},
        {"curve-fitting-exponential()", "f(x) = 3.913119 * e ^ (0.520133 * x)"},
        {"curve-fitting-reciprocal()", "f(x) = 30.974359 + -26.830769 * 1/x"},
        {"curve-fitting-quadratic()", "f(x) = 2.500000 * x^2 + -4.100000 * x + 8.500000"},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.command);
        EditorWindow editor(data.toLocal8Bit().constData(), "points.txt");
        editor.text().set_block(1, 2, 1, 4);
        editor.text().set_block_kind(DaxLineBlock);
        editor.place(5, 4);
        EXPECT_TRUE(editor.window.execute_key_command(c.command));
        EXPECT_EQ(editor.text().line_at(6)->text(), std::string("end") + c.expected);
    }

    EditorWindow editor(data.toLocal8Bit().constData(), "points.txt");
    editor.text().set_block(1, 2, 1, 2);
    editor.text().set_block_kind(DaxLineBlock);
    editor.place(5, 1);
    QTest::keyClick(&editor.window, Qt::Key_F8, Qt::ShiftModifier); // block-sum()
    EXPECT_EQ(editor.text().line_at(6)->text(), std::string("3.000000end"));
    QTest::keyClick(&editor.window, Qt::Key_X, Qt::AltModifier); // block-shift-right()
    EXPECT_EQ(editor.contents(), " 1 7\n 2 10\n3 19\n4 32\n3.000000end\n");
    QTest::keyClick(&editor.window, Qt::Key_Y, Qt::AltModifier); // block-shift-left()
    QTest::keyClick(&editor.window, Qt::Key_Y, Qt::AltModifier); // refused: "1" in column 1
    EXPECT_EQ(editor.contents(), "1 7\n2 10\n3 19\n4 32\n3.000000end\n");

    // A read-only window takes the commands and changes nothing.
    editor.window.set_write_lock(true);
    EXPECT_TRUE(editor.window.execute_key_command("block-shift-right() block-sum() curve-fitting-linear()"));
    EXPECT_EQ(editor.contents(), "1 7\n2 10\n3 19\n4 32\n3.000000end\n");
}

} // namespace
