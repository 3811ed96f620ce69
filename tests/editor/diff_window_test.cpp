// The diff window offscreen: finished comparisons (set_diffset) and diff
// commands it runs itself (diff_exec with GNU diff), aligned panes with
// their colours and marks, stepping, scrolling together, titles, geometry,
// and sets that do not fit the text.

#include "editor/tools/dax_diff.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor/tools/dax_diff_set.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_message_box.h"
#include "editor/view/dax_search_dialogs.h"
#include "editor/view/dax_settings.h"
#include "settings/qtb_config.h"
#include "tests/common/eventually.h"
#include "tests/common/test_paths.h"
#include "tests/editor/text_support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace dax_test;

// One row of a pane: its text and its colour (0 for none).
struct Row
{
    // Copied by the line's stored length and without its line end, so a filler row that pads a
    // pane comes out as an empty string.
    std::string text;
    int colour;
    // True when a DaxDiffMarkKind mark sits on the row. In the expected rows only the first row of
    // a hunk has it, which is what the stepping commands stop at.
    bool diff_mark;
};

std::vector<Row> rows(DaxEditorIO *pane)
{
    std::vector<Row> all;
    for (const DaxTextLine *line = pane->text()->line_at(2); line; line = line->next) {
        Row row{std::string(line->text(), size_t(line->length)), 0, false};
        for (const DaxLineMark *mark = line->marks; mark; mark = mark->next_on_line) {
            // The colour is overwritten by each colour mark in turn, so the last one in the list
            // counts, while the diff mark is kept once seen.
            if (mark->kind() == DaxDiffColorKind)
                row.colour = static_cast<const DaxDiffColor *>(mark)->value();
            row.diff_mark = row.diff_mark || mark->kind() == DaxDiffMarkKind;
        }
        all.push_back(row);
    }
    return all;
}

// Both panes as one string per row: "left | right" with their colours.
std::vector<std::string> side_by_side(DaxDiff &window)
{
    const std::vector<Row> left = rows(window.left_pane()), right = rows(window.right_pane());
    // This check does not end the function, so the loop below stops at the shorter pane and the
    // rows that do pair up are still reported.
    EXPECT_EQ(left.size(), right.size());
    std::vector<std::string> joined;
    for (size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        // Each side is the colour number, then * for a diff mark or a blank, then the text. A
        // changed first row reads "3*b | 3*B", and the second row of a two-line insertion reads "1
        // | 1 Y".
        joined.push_back(std::to_string(left[i].colour) + (left[i].diff_mark ? "*" : " ") + left[i].text + " | " +
                         std::to_string(right[i].colour) + (right[i].diff_mark ? "*" : " ") + right[i].text);
        // Lines without a colour are equal lines, side by side.
        if (left[i].colour == 0 || right[i].colour == 0) {
            EXPECT_EQ(left[i].colour, right[i].colour) << "row " << i + 1;
            EXPECT_EQ(left[i].text, right[i].text) << "row " << i + 1;
        }
    }
    return joined;
}


// Returns what diff writes to standard output. The exit code is not looked at, since diff exits
// with 1 whenever the files differ, which is the normal case here.
std::string run_diff(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start("diff", arguments);
    process.waitForFinished(vyr_test::patience_ms);
    return process.readAllStandardOutput().toStdString();
}

// Two files in a temporary folder that is removed with the fixture, so the fixture has to outlive
// each load and command that reads them. In these tests it is declared before the window, which is
// therefore destroyed first.
struct Fixture
{
    QTemporaryDir folder;
    QString first, second;

    Fixture(const std::string &first_bytes, const std::string &second_bytes)
    {
        // The syntax registry is built here, ahead of the windows and the loads that follow in the
        // tests using a fixture.
        DaxSyntaxRegistry::build();
        first = folder.filePath("first.txt");
        second = folder.filePath("second.txt");
        write(first, first_bytes);
        write(second, second_bytes);
    }
    // Opened without text translation, so the bytes land exactly as given. An existing file is
    // truncated, and the data is flushed when the QFile goes out of scope.
    static void write(const QString &path, const std::string &bytes)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), qint64(bytes.size()));
    }
    // The set of diff's normal output between the two files.
    std::unique_ptr<DaxDiffSet> parsed(bool reversed)
    {
        // The flag only tells the set how to read the hunks; diff itself runs from first.txt to
        // second.txt either way.
        auto set = std::make_unique<DaxDiffSet>(reversed);
        for (const std::string &line : split_lines(run_diff(folder.path(), {"first.txt", "second.txt"})))
            set->parse_line(line.c_str());
        // finish() follows the last parse_line() in each set built by hand in these tests, before
        // the set is given to a window.
        set->finish();
        return set;
    }
};

// Four hunks: a change, a deletion and two insertions.
const char *const kFirst = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
// Against kFirst diff gives 2c2, 4d3, 6a6,7 and 10a12. Aligned, both panes have 13 rows: the 10
// lines of kFirst plus one for each of X, Y and k.
const char *const kSecond = "a\nB\nc\ne\nf\nX\nY\ng\nh\ni\nj\nk\n";

TEST(DaxDiff, ComparisonSideBySide)
{
    Fixture files(kFirst, kSecond);
    DaxDiff window;
    window.resize(900, 500);
    window.show();
    std::unique_ptr<DaxDiffSet> set = files.parsed(false);
    set->set_left_file(files.first.toLocal8Bit().constData());
    set->set_right_file(files.second.toLocal8Bit().constData());
    // An explicit title replaces the file name in the label above the pane. The left side gets
    // none, so its label shows the path.
    set->set_right_title("second (new)");
    ASSERT_EQ(window.set_diffset(set.get()), 0);

    // Inserted lines in the light red of the legend's " Inserted " (1),
    // deleted ones in its " Deleted " yellow (2), changed ones grey (3).
    const std::vector<std::string> expected = {
        "0 a | 0 a", "3*b | 3*B", "0 c | 0 c", "2*d | 2*",  "0 e | 0 e", "0 f | 0 f", "1* | 1*X",
        "1  | 1 Y",  "0 g | 0 g", "0 h | 0 h", "0 i | 0 i", "0 j | 0 j", "1* | 1*k",
    };
    EXPECT_EQ(side_by_side(window), expected);
    EXPECT_EQ(window.findChild<QLabel *>("left_title")->text(), files.first);
    EXPECT_EQ(window.findChild<QLabel *>("right_title")->text(), "second (new)");
    for (DaxEditorIO *pane : {window.left_pane(), window.right_pane()}) {
        EXPECT_TRUE(pane->read_only());
        EXPECT_FALSE(pane->modified());
        EXPECT_EQ(pane->cursor_line(), 1);
    }
    // A null set and a set that names no files are both refused with -1, even when a comparison is
    // already shown.
    EXPECT_EQ(window.set_diffset(nullptr), -1);
    DaxDiffSet no_file(false);
    EXPECT_EQ(window.set_diffset(&no_file), -1);

    // Next Diffmark from the top visits each hunk once, in file order, in
    // the current pane; the tool bar follows.
    window.window_activated(window.right_pane());
    EXPECT_EQ(window.current_pane(), window.right_pane());
    auto *next = window.findChild<QAction *>("diffmark_next_tool");
    auto *previous = window.findChild<QAction *>("diffmark_prev_tool");
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled());
    std::vector<int> visited;
    // At the last hunk diffmark_next() leaves the cursor where it is, so meeting the same row
    // twice in succession ends the loop.
    for (;;) {
        window.diffmark_next();
        const int line = window.right_pane()->cursor_line() - 1;
        if (!visited.empty() && visited.back() == line)
            break;
        visited.push_back(line);
    }
    EXPECT_EQ(visited, (std::vector<int>{2, 4, 7, 13}));
    // Stepping moves the cursor of the current pane alone. Scrolling together is a separate link
    // between the panes.
    EXPECT_EQ(window.left_pane()->cursor_line(), 1);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    window.diffmark_prev();
    EXPECT_EQ(window.right_pane()->cursor_line() - 1, 7);
}

// Each hunk takes as many rows as its longer side, and the shorter side is filled up with empty
// rows in the same colour. Changing b into X and Y gives "3*b | 3*X" and then "3  | 3 Y". Hunks at
// the top matter because their filler goes in before the first line the two files share.
TEST(DaxDiff, HunksAtTheTopAndChangesOfUnequalLength)
{
    const struct
    {
        const char *what;
        const char *first, *second;
        std::vector<std::string> shown;
    } cases[] = {
        {"lines deleted at the top", "a\nb\nc\n", "c\n", {"2*a | 2*", "2 b | 2 ", "0 c | 0 c"}},
        {"lines inserted at the top", "c\n", "a\nb\nc\n", {"1* | 1*a", "1  | 1 b", "0 c | 0 c"}},
        {"a line changed into two", "a\nb\nc\n", "a\nX\nY\nc\n", {"0 a | 0 a", "3*b | 3*X", "3  | 3 Y", "0 c | 0 c"}},
        {"two lines changed into one",
         "a\nb\nc\nd\n",
         "a\nX\nd\n",
         {"0 a | 0 a", "3*b | 3*X", "3 c | 3 ", "0 d | 0 d"}},
    };
    for (const auto &c : cases) {
        Fixture files(c.first, c.second);
        DaxDiff window;
        window.show();
        std::unique_ptr<DaxDiffSet> set = files.parsed(false);
        set->set_left_file(files.first.toLocal8Bit().constData());
        set->set_right_file(files.second.toLocal8Bit().constData());
        ASSERT_EQ(window.set_diffset(set.get()), 0) << c.what;
        EXPECT_EQ(side_by_side(window), c.shown) << c.what;
    }
}

// No comparison is loaded, so the colours come from the legend alone. They are the ones
// side_by_side() numbers 3 for modified, 2 for deleted and 1 for inserted.
TEST(DaxDiff, TheLegendShowsTheLineColours)
{
    DaxDiff window;
    window.show();
    const struct
    {
        const char *name;
        QColor colour;
    } legends[] = {{"legend_modified", QColor(220, 220, 220)},
                   {"legend_deleted", QColor(255, 255, 180)},
                   {"legend_inserted", QColor(255, 205, 205)}};
    for (const auto &legend : legends) {
        auto *label = window.findChild<QLabel *>(legend.name);
        ASSERT_NE(label, nullptr) << legend.name;
        // The window's picture, so that the label paints its own background.
        const QPoint corner = label->mapTo(&window, QPoint(1, 1));
        const QColor shown(window.grab(QRect(corner, QSize(1, 1))).toImage().pixel(0, 0));
        // Names such as #dcdcdc are compared instead of QColor objects, which leaves alpha out and
        // makes a failure readable.
        EXPECT_EQ(shown.name().toStdString(), legend.colour.name().toStdString()) << legend.name;
    }
}

TEST(DaxDiff, ReversedSetAppliedToTheLeftFile)
{
    // The way a version-control diff of a working file is read: the hunks
    // turn the working file (here the second) back into the first.
    Fixture files(kFirst, kSecond);
    DaxDiff window;
    window.show();
    // The set is still that of first to second, but read backwards, so it can rebuild the first
    // file from the second. Only a left file is set, hence the right pane is made from the left
    // text and the hunks.
    std::unique_ptr<DaxDiffSet> set = files.parsed(true);
    set->set_left_file(files.second.toLocal8Bit().constData());
    ASSERT_EQ(window.set_diffset(set.get()), 0);
    // Colours follow the kind of hunk in diff's output, not the side that holds the text: d keeps
    // the deleted colour 2 though it now stands on the right, and X, Y and k keep the inserted
    // colour 1 on the left.
    const std::vector<std::string> expected = {
        "0 a | 0 a", "3*B | 3*b", "0 c | 0 c", "2* | 2*d",  "0 e | 0 e", "0 f | 0 f", "1*X | 1*",
        "1 Y | 1 ",  "0 g | 0 g", "0 h | 0 h", "0 i | 0 i", "0 j | 0 j", "1*k | 1*",
    };
    EXPECT_EQ(side_by_side(window), expected);
    EXPECT_EQ(window.findChild<QLabel *>("right_title")->text(), "");
}

TEST(DaxDiff, DiffCommandWithAndWithoutTheSecondFile)
{
    // A real DBC file with its longest line (1,840 bytes) changed: the whole
    // line reaches the parser through the command's output chunks.
    const QString dbc = vyr_test::configured_testdata_dir() + "/dbc/opendbc/opendbc/dbc/vw_mqb.dbc";
    // Where the DBC file is not present a source file takes its place, so the test still runs,
    // with a shorter longest line.
    const QString source = QFile::exists(dbc) ? dbc : vyr_test::source_dir() + "/editor/text/dax_text.cpp";
    std::vector<std::string> lines = split_lines(read_file(source));
    size_t longest = 0;
    // The comparison is strict, so the first of several equally long lines is chosen.
    for (size_t i = 0; i < lines.size(); ++i)
        longest = lines[i].size() > lines[longest].size() ? i : longest;
    std::string first, second;
    for (size_t i = 0; i < lines.size(); ++i) {
        first += lines[i] + "\n";
        // Drops indexes 3, 100, 197 and so on. The continue also skips the insertion below: index
        // 100 satisfies both conditions (100 % 89 is 11) and is dropped with no line added. The
        // longest line must not fall on a dropped index, or the search for its changed form finds
        // nothing.
        if (i % 97 == 3)
            continue;
        second += lines[i] + (i == longest ? " changed" : "") + "\n";
        if (i % 89 == 11)
            second += "added\n";
    }
    Fixture files(first, second);

    std::vector<std::vector<std::string>> results;
    for (bool with_second : {true, false}) {
        // The window deletes itself after close(), so it is made with new and watched through a
        // QPointer that turns null by itself.
        QPointer<DaxDiff> window = new DaxDiff;
        window->show();
        window->set_working_directory(QDir(files.folder.path()));
        // Without a command, or without a first file, nothing is started. The return value is 0
        // here as well, so running() is what tells whether a command is under way.
        EXPECT_EQ(window->diff_exec(nullptr, "first.txt", nullptr), 0);
        EXPECT_EQ(window->diff_exec("diff first.txt second.txt", nullptr, nullptr), 0);
        EXPECT_FALSE(window->running());
        window->diff_exec("diff first.txt second.txt", "first.txt", with_second ? "second.txt" : nullptr);
        EXPECT_TRUE(window->running());
        EXPECT_EQ(window->diff_exec("diff first.txt second.txt", "first.txt", nullptr), 0); // one at a time
        ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return !window->running(); }));
        results.push_back(side_by_side(*window));
        // With no second file the right title is the first file's name with an apostrophe, marking
        // a text derived from it.
        EXPECT_EQ(window->findChild<QLabel *>("right_title")->text(), with_second ? "second.txt" : "first.txt'");
        bool found = false;
        for (const Row &row : rows(window->right_pane()))
            found = found || row.text == lines[longest] + " changed";
        EXPECT_TRUE(found);
        window->close();
        EXPECT_TRUE(vyr_test::eventually_delivering_events([&] { return window.isNull(); })); // it deletes itself
    }
    // The right pane rebuilt from the first file shows what the second holds.
    EXPECT_EQ(results[0], results[1]);
    // A dropped line still takes a row, as filler on the right, and each added line takes one
    // more, so there are more rows than source lines.
    EXPECT_GT(results[0].size(), lines.size());
}

// Against a text of 10 lines the hunks at 50, 12 and 30 lie outside and only 1c1 can be applied.
// The backward range 7,3d1, the stray line and the control bytes leave neither a row nor a
// message, so the pane keeps its 10 rows.
TEST(DaxDiff, ForeignSetsAndGarbageDoNoHarm)
{
    Fixture files(kFirst, kSecond);
    // Output of another, longer file, garbage, and a hunk that fits.
    Fixture::write(files.folder.filePath("foreign.diff"),
                   "garbage\n> stray\n50,60c50,61\n< x\n---\n> y\n@@ -1 +1 @@\n\x01\x02\n"
                   "12d11\n< gone\n1c1\n< a\n---\n> A\n30a31\n> far\n7,3d1\n");
    DaxDiff window;
    window.show();
    QSignalSpy logged(&window, &DaxDiff::message_logged);
    window.set_working_directory(QDir(files.folder.path()));
    window.diff_exec("cat foreign.diff", "first.txt", nullptr);
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return !window.running(); }));
    const std::vector<std::string> shown = side_by_side(window);
    ASSERT_GE(shown.size(), 10u);
    EXPECT_EQ(shown[0], "3*a | 3*A");
    EXPECT_EQ(shown.size(), 10u);
    // Each hunk that lies beyond the text is said once when applied and once when marked.
    EXPECT_EQ(logged.count(), 6);
    EXPECT_TRUE(logged.at(0).at(0).toString().contains("line 50"));

    // The same set shown with the other file on the right: nothing fits there either.
    DaxDiffSet set(false);
    for (const char *line : {"50,60c50,61", "< x", "---", "> y", "12d11", "< gone", "30a31", "> far"})
        set.parse_line(line);
    set.finish();
    set.set_left_file(files.first.toLocal8Bit().constData());
    set.set_right_file(files.second.toLocal8Bit().constData());
    logged.clear();
    // Hunks that do not fit are logged and passed over; the call still returns 0 and the
    // comparison is shown.
    EXPECT_EQ(window.set_diffset(&set), 0);
    // With a right file given, that pane is loaded instead of being built from the hunks, so each
    // of the three is reported only once, when marked.
    EXPECT_EQ(logged.count(), 3);

    // A change into more lines than the right text holds from there on.
    Fixture::write(files.folder.filePath("short.txt"), "x\n");
    DaxDiffSet longer(false);
    for (const char *line : {"1c1,2", "< a", "---", "> x", "> y"})
        longer.parse_line(line);
    longer.finish();
    longer.set_left_file(files.first.toLocal8Bit().constData());
    longer.set_right_file(files.folder.filePath("short.txt").toLocal8Bit().constData());
    logged.clear();
    EXPECT_EQ(window.set_diffset(&longer), 0);
    ASSERT_EQ(logged.count(), 1);
    EXPECT_TRUE(logged.at(0).at(0).toString().startsWith("DaxDiff: Modify hunk at line 1"))
        << logged.at(0).at(0).toString().toStdString();
}

TEST(DaxDiff, StoppedOrClosedWhileTheCommandRuns)
{
    Fixture files(kFirst, kSecond);
    auto *window = new DaxDiff;
    window->show();
    window->set_working_directory(QDir(files.folder.path()));
    // Whatever output came before the stop is shown, aligned.
    window->diff_exec("printf '2d1\\n'; exec sleep 100", "first.txt", nullptr);
    ASSERT_TRUE(window->running());
    window->diff_stop();
    EXPECT_FALSE(window->running());
    EXPECT_TRUE(window->left_pane()->read_only());
    // How much output arrived before the stop is not fixed, so no particular rows are expected.
    // The call is made for the checks inside it: equal row counts and matching uncoloured rows.
    side_by_side(*window);
    // A window deleted while its command runs ends the command with it.
    window->diff_exec("exec sleep 100", "first.txt", nullptr);
    ASSERT_TRUE(window->running());
    delete window;
}

TEST(DaxDiff, PanesScrollTogetherAndTheWindowKeepsItsGeometry)
{
    std::string first, second;
    for (int i = 1; i <= 400; ++i) {
        first += "line " + std::to_string(i) + "\n";
        second += (i % 50 ? "line " : "LINE ") + std::to_string(i) + std::string(size_t(i % 120), '-') + "\n";
    }
    Fixture files(first, second);
    QPointer<DaxDiff> window = new DaxDiff;
    window->resize(700, 400);
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), "DaxDiff, <No Text>");
    std::unique_ptr<DaxDiffSet> set = files.parsed(false);
    set->set_left_file(files.first.toLocal8Bit().constData());
    set->set_right_file(files.second.toLocal8Bit().constData());
    ASSERT_EQ(window->set_diffset(set.get()), 0);
    QApplication::processEvents();

    auto bar = [&](DaxEditorIO *pane, const char *name) { return pane->findChild<QScrollBar *>(name); };
    // The bars are moved in turn on either side, so the link is checked in both directions.
    bar(window->left_pane(), "dax_vscroll")->setValue(120);
    EXPECT_EQ(window->right_pane()->text()->window_top(), 120);
    bar(window->right_pane(), "dax_vscroll")->setValue(33);
    EXPECT_EQ(window->left_pane()->text()->window_top(), 33);
    bar(window->right_pane(), "dax_hscroll")->setValue(40);
    EXPECT_EQ(window->left_pane()->text()->window_left(), 40);

    // The current pane's caption; typing in the read-only panes changes nothing.
    window->window_activated(window->left_pane());
    EXPECT_EQ(window->windowTitle().startsWith("DaxDiff, "), true);
    EXPECT_TRUE(window->findChild<QAction *>("mark_block_tool")->isEnabled());

    const QRect geometry(37, 41, 1111, 555);
    window->setGeometry(geometry);
    QApplication::processEvents();
    // Closing stores the geometry in the DiffDefaults group. The checks wait until the window is
    // gone and then compare the size only, not the position.
    window->close();
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return window.isNull(); }));
    QtbConfigGroup *defaults = dax_settings().get_group("DiffDefaults");
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->read_rect("geometry", QRect()).size(), geometry.size());
    // The stored size is taken on construction, before any show(). Windows built later in the same
    // process start with it too, unless they are resized.
    DaxDiff again;
    EXPECT_EQ(again.size(), geometry.size());
}

TEST(DaxDiff, CommandsGoToTheCurrentPane)
{
    Fixture files(kFirst, kSecond);
    DaxDiff window;
    window.show();
    std::unique_ptr<DaxDiffSet> set = files.parsed(false);
    set->set_left_file(files.first.toLocal8Bit().constData());
    ASSERT_EQ(window.set_diffset(set.get()), 0);
    auto tool = [&](const char *name) { return window.findChild<QAction *>(name)->isEnabled(); };

    // No current pane: nothing is enabled and keys go nowhere.
    for (const char *name : {"mark_block_tool", "mark_line_tool", "unmark_tool", "bookmark_toggle_tool",
                             "bookmark_next_tool", "diffmark_next_tool", "search_item", "mark_line_item"})
        EXPECT_FALSE(tool(name)) << name;
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(window.left_pane()->cursor_line(), 1);

    // A click into a pane makes it current; the pane does not ask about its
    // file on disk, which is writable while the pane is not.
    int boxes = 0;
    dax_set_message_box(
        [&](QWidget *, const QString &, const QString &, const QStringList &, int) { return ++boxes, 0; });
    QApplication::setActiveWindow(&window);
    QTest::mouseClick(window.left_pane(), Qt::LeftButton, {}, QPoint(60, 40));
    dax_set_message_box(nullptr);
    EXPECT_EQ(window.current_pane(), window.left_pane());
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(window.left_pane()->read_only());
    window.left_pane()->set_cursor_line(1);
    EXPECT_TRUE(tool("search_item"));
    EXPECT_TRUE(tool("mark_line_tool"));
    QTest::keyClick(&window, Qt::Key_Down); // through the window's keymap
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(window.left_pane()->cursor_line() - 1, 2);
    EXPECT_EQ(window.right_pane()->cursor_line(), 1);

    EXPECT_FALSE(tool("unmark_tool"));
    window.block_mark_line();
    EXPECT_TRUE(tool("unmark_tool"));
    window.block_unmark();
    EXPECT_FALSE(tool("unmark_tool"));
    // The bookmark is set on the cursor's own line, which does not count as a previous one. Only
    // after diffmark_next() has moved the cursor down to row 4 is there a bookmark behind it.
    window.bookmark_toggle();
    EXPECT_FALSE(tool("bookmark_prev_tool"));
    window.diffmark_next();
    EXPECT_TRUE(tool("bookmark_prev_tool"));
    EXPECT_FALSE(tool("bookmark_next_tool"));

    window.search();
    auto *dialog = window.findChild<DaxSearchDialog *>("search_dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    window.left_pane()->set_cursor_line(1);
    dialog->set_search_text("h");
    dialog->down_clicked();
    EXPECT_EQ(window.left_pane()->cursor_line() - 1, 10); // below two filler lines

    // Loading replaces the aligned text of the current pane, fillers included, so the count is the
    // plain 12 lines of the second file.
    window.load_file(files.second.toLocal8Bit().constData());
    EXPECT_EQ(window.left_pane()->line_count() - 1, 12);
    EXPECT_TRUE(window.left_pane()->read_only());
    EXPECT_EQ(window.windowTitle(), "DaxDiff, " + files.second);
}

// Makes one hunk of each kind in a real source text: index 8 is dropped, a line is added behind
// index 14 and index 20 is changed. The picture is for looking at; the test itself only requires
// that it can be saved.
TEST(DaxDiff, PictureOfAComparison)
{
    const QString source = vyr_test::source_dir() + "/editor/tools/pipe_shell.cpp";
    std::vector<std::string> lines = split_lines(read_file(source));
    std::string first, second;
    for (size_t i = 0; i < lines.size(); ++i) {
        first += lines[i] + "\n";
        if (i == 8)
            continue;
        second += (i == 20 ? lines[i] + " // changed" : lines[i]) + "\n";
        if (i == 14)
            second += "// an added line\n";
    }
    Fixture files(first, second);
    DaxDiff window;
    window.resize(1200, 700);
    window.show();
    window.set_working_directory(QDir(files.folder.path()));
    window.diff_exec("diff first.txt second.txt", "first.txt", "second.txt");
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return !window.running(); }));
    window.window_activated(window.right_pane());
    QApplication::processEvents();
    // The name is fixed, so each run overwrites the picture of the one before.
    const QString picture = QDir::tempPath() + "/dax_diff_window.png";
    EXPECT_TRUE(window.grab().save(picture));
    std::printf("picture: %s\n", picture.toLocal8Bit().constData());
}

} // namespace
