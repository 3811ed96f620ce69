// DaxText drawn into a recording view: rows, colours, gutter, the edit
// primitives' edge cases, blocks, marks and bracket matching.

#include "recording_view.h"
#include "text_support.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "tests/common/child_process.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <unistd.h>

using dax_test::contents;
using dax_test::fill;

namespace {

class DaxTextTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        DaxSyntaxRegistry::build();
        text.set_insert_mode(true);
    }
    void attach()
    {
        text.attach_display(&view);
        text.render();
    }
    void go(int column, int line)
    {
        text.cursor_line(line);
        text.cursor_column(column);
    }
    // ", told" when the view was told that memory ran out, else ", not told".
    std::string told() const
    {
        for (const auto &message : view.messages) {
            if (message.first == DaxText::MemoryExhausted)
                return ", told";
        }
        return ", not told";
    }
    // A run of w longer than all the free heap blocks together, built in
    // place: no block freed before could take it or a copy of it.
    static std::string wide_run()
    {
        const size_t wide = vyr_test::beyond_free_heap(8u << 20);
        std::string run;
        run.reserve(wide + 1);
        run.append(wide, 'w');
        return run;
    }

    DaxText text;
    RecordingView view{20, 6};
};

TEST_F(DaxTextTest, RowsShowSentinelsLineNumbersAndTheGutter)
{
    fill(text, {"one", "two"});
    text.set_filename("/tmp/a.c");
    text.set_bookmark(3);
    go(1, 2);
    text.set_diff_color(1, 2);
    attach();
    EXPECT_EQ(view.row(0), "========== Begin Of ");
    EXPECT_EQ(view.row(1), "one                 ");
    EXPECT_EQ(view.row(2), "two                 ");
    EXPECT_EQ(view.row(3), "=========== End Of F");
    EXPECT_EQ(view.row(4), std::string(20, ' '));
    EXPECT_EQ(view.line_numbers, (std::vector<int>{0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(view.bookmarks, (std::vector<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(view.line_colours, (std::vector<int>{0, 2, 0, 0, 0, 0}));
    // One line further down, the row that showed the bookmarked line shows the end.
    text.window_top(2, false);
    text.render();
    EXPECT_EQ(view.line_numbers, (std::vector<int>{1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(view.bookmarks, (std::vector<bool>{false, true, false, false, false, false}));
    EXPECT_EQ(view.line_colours, (std::vector<int>{2, 0, 0, 0, 0, 0}));
    text.window_top(1, false);

    // The name stands in the sentinels (seen from further right).
    text.window_left(21, false);
    text.render();
    EXPECT_EQ(view.row(0), "File [/tmp/a.c] ====");
    EXPECT_EQ(view.row(3), "ile [/tmp/a.c] =====");
    text.set_display_name("shown");
    text.render();
    EXPECT_EQ(view.row(0), "File [shown] =======");

    // Nothing is drawn again while the drawing is current, nor while drawing is off.
    const int prepared = view.prepared;
    text.render();
    EXPECT_EQ(view.prepared, prepared);
    text.set_display_enabled(false);
    text.set_display_name("other");
    text.render();
    EXPECT_EQ(view.prepared, prepared);

    // A window of a single row shows the cursor's line.
    text.set_display_enabled(true);
    RecordingView one_row(20, 1);
    text.attach_display(&one_row);
    text.window_left(1, false);
    text.render();
    EXPECT_EQ(one_row.row(0), "one                 ");
}

// A window scrolled right starts each row at its left column: a line of
// bytes (no valid UTF-8) at that byte, a UTF-8 line at that cell, where a
// wide character cut by the edge shows its visible half blank. One cut by
// the right edge shows in its first cell.
TEST_F(DaxTextTest, ScrolledRowsStartAtTheLeftColumn)
{
    fill(text,
         {"abcdefgh",
          "\xE9t\xE9"
          "abc",
          "\xC3\xA9t\xC3\xA9"
          "abc",
          "x\xE4\xB8\xAD"
          "yz",
          std::string(21, 'a') + "\xE4\xB8\xAD"});
    attach();
    text.window_left(3, false);
    text.render();
    EXPECT_EQ(view.row(1).substr(0, 6), "cdefgh");
    EXPECT_EQ(view.row(2).substr(0, 6),
              "\xE9"
              "abc  ");
    EXPECT_EQ(view.row(3).substr(0, 6),
              "\xE9"
              "abc  ");
    EXPECT_EQ(view.row(4).substr(0, 6), " yz   ");
    EXPECT_EQ(view.row(5), std::string(19, 'a') + char(0x4E2D));
}

// A character of several code points (a letter and its combining accent) is
// drawn whole in its cell, the others a code point each.
TEST_F(DaxTextTest, ACharacterOfSeveralCodePointsIsDrawnWhole)
{
    // The second: a wide character with an accent, once in its first cell.
    const QString accented_wide = QString::fromUtf8("\xE4\xB8\xAD\xCC\x81");
    fill(text, {"e\xCC\x81x", "x" + accented_wide.toStdString() + "y"});
    attach();
    using Joined = std::map<std::pair<int, int>, QString>;
    EXPECT_EQ(view.joined, (Joined{{{0, 1}, QString::fromUtf8("e\xCC\x81")}, {{1, 2}, accented_wide}}));
    EXPECT_EQ(view.row(1).substr(0, 3), "ex ");
    EXPECT_EQ(view.cell(2, 2), static_cast<unsigned char>(DaxEditorView::CoveredCell));
    EXPECT_EQ(view.cell(3, 2), 'y');
    // Cut by the window's left edge its visible half is blank.
    text.window_left(3, false);
    text.render();
    EXPECT_EQ(view.joined, Joined{});
    EXPECT_EQ(view.row(2).substr(0, 3), " y ");
}

// Marks set, toggled or recoloured on a drawn text show at the next drawing;
// a line holds one mark of each kind.
TEST_F(DaxTextTest, MarksChangeTheGutterOnTheNextDrawing)
{
    fill(text, {"one", "two", "three"});
    attach();
    text.set_bookmark(3);
    text.render();
    EXPECT_EQ(view.bookmarks, (std::vector<bool>{false, false, true, false, false, false}));
    go(1, 2);
    text.toggle_bookmark();
    text.render();
    EXPECT_EQ(view.bookmarks, (std::vector<bool>{false, true, true, false, false, false}));
    text.toggle_bookmark();
    text.render();
    EXPECT_EQ(view.bookmarks, (std::vector<bool>{false, false, true, false, false, false}));
    text.set_bookmark(3);
    EXPECT_EQ(text.bookmark_count(), 1);

    text.set_diff_mark(4);
    text.set_diff_mark(4);
    int lines[2];
    text.diff_mark_lines(lines, 2);
    EXPECT_EQ(std::vector<int>(lines, lines + 2), (std::vector<int>{4, 0}));

    go(1, 3);
    text.set_diff_color(5, 2); // up to the last line
    text.render();
    EXPECT_EQ(view.line_colours, (std::vector<int>{0, 0, 2, 2, 0, 0}));
    text.set_diff_color(1, 3);
    text.render();
    EXPECT_EQ(view.line_colours, (std::vector<int>{0, 0, 3, 2, 0, 0}));
    // The bookmark set before the colour goes; the colour stays.
    go(1, 3);
    text.toggle_bookmark();
    text.render();
    EXPECT_EQ(view.bookmarks, std::vector<bool>(6, false));
    EXPECT_EQ(view.line_colours, (std::vector<int>{0, 0, 3, 2, 0, 0}));
}

// Jumps go to the nearest mark above or below the cursor; with none there
// the cursor stays.
TEST_F(DaxTextTest, MarkJumpsGoToTheNearestMarkThatWay)
{
    fill(text, std::vector<std::string>(8, "x"));
    for (int line : {3, 5, 7})
        text.set_bookmark(line);
    const struct
    {
        int cursor;
        bool forward;
        int after;
    } cases[] = {
        {5, true, 7}, {5, false, 3}, {4, false, 3}, {4, true, 5}, {7, true, 7}, {3, false, 3}, {2, true, 3},
    };
    for (const auto &c : cases) {
        go(1, c.cursor);
        c.forward ? text.next_bookmark() : text.previous_bookmark();
        EXPECT_EQ(text.cursor_line(), c.after) << c.cursor << (c.forward ? " forward" : " back");
    }
}

TEST_F(DaxTextTest, CellColours)
{
    text.set_file_type("ANSI C");
    fill(text, {"if \"s\" 'c' // x", "#define A", "/* b */", std::string("\t       t\x01") + "z", "abcdef"});
    text.highlight_from(1, -1);
    view.tabs = true;
    attach();
    struct Cell
    {
        int column, row;
        int character, colour;
    };
    const Cell cells[] = {
        {0, 1, 'i', 6},  {3, 1, '"', 7},  {7, 1, '\'', 8}, {12, 1, '/', 10}, {2, 1, ' ', 1}, {0, 2, '#', 9},
        {0, 3, '/', 10}, {0, 4, 187, 5},  {1, 4, ' ', 1},  {8, 4, 't', 1},   {9, 4, 'A', 4}, // control byte 1 + 64
        {10, 4, 'z', 1}, {15, 5, ' ', 1},
    };
    for (const Cell &c : cells) {
        EXPECT_EQ(view.cell(c.column, c.row), c.character) << c.column << "," << c.row;
        EXPECT_EQ(view.colour(c.column, c.row), c.colour) << c.column << "," << c.row;
    }

    // The search hit, then each block kind (a TAB keeps the block colour).
    text.set_match(6, 2, 2);
    text.render();
    EXPECT_EQ(view.colour(0, 5), 1);
    EXPECT_EQ(view.colour(1, 5), 11);
    EXPECT_EQ(view.colour(2, 5), 11);
    EXPECT_EQ(view.colour(3, 5), 1);
    EXPECT_EQ(view.colour(1, 3), 10); // the same columns of another line
    text.set_match(0, 0, 0);

    text.set_block(1, 5, 3, 2); // column block: columns 1-3 of lines 5 and 6
    text.set_block_kind(DaxColumnBlock);
    text.render();
    EXPECT_EQ(view.cell(0, 4), 187);
    EXPECT_EQ(view.colour(0, 4), 2);
    EXPECT_EQ(view.colour(2, 5), 2);
    EXPECT_EQ(view.colour(3, 5), 1);
    EXPECT_EQ(view.colour(9, 4), 4);

    text.set_block_kind(DaxLineBlock);
    text.render();
    EXPECT_EQ(view.colour(15, 5), 2);
    EXPECT_EQ(view.colour(0, 3), 10);
    text.set_block(1, 3, 1, 1); // line 3 alone: the lines around it keep their colours
    text.render();
    EXPECT_EQ(view.colour(0, 1), 6);
    EXPECT_EQ(view.colour(0, 2), 2);
    EXPECT_EQ(view.colour(0, 3), 10);

    // A stream block from column 3 of line 5 to before column 2 of line 6:
    // column 3 lies in the fill of line 5's TAB, so the block starts at the TAB.
    text.set_block(3, 5, 2, 2);
    text.set_block_kind(DaxStreamBlock);
    text.render();
    EXPECT_EQ(view.colour(0, 4), 2);
    EXPECT_EQ(view.colour(2, 4), 2);
    EXPECT_EQ(view.colour(19, 4), 2);
    EXPECT_EQ(view.colour(0, 5), 2);
    EXPECT_EQ(view.colour(1, 5), 1);
    text.set_block(3, 3, 2, 3); // from column 3 of line 3: its first line only starts there
    text.render();
    EXPECT_EQ(view.colour(1, 2), 9);
    EXPECT_EQ(view.colour(2, 2), 2);
    EXPECT_EQ(view.colour(0, 3), 2);

    // Shading: rows of odd internal line numbers (the sentinel, shown numbers 2, 4, ...).
    text.clear_block();
    view.tabs = false;
    text.set_shaded_lines(true);
    text.render();
    EXPECT_EQ(view.cell(0, 4), ' ');
    EXPECT_EQ(view.colour(0, 0), 1 + 128);
    EXPECT_EQ(view.colour(0, 1), 6);
    EXPECT_EQ(view.colour(0, 2), 9 + 128);
    text.set_shaded_lines(false); // drawn anew at once
    text.render();
    EXPECT_EQ(view.colour(0, 0), 1);
}

// A block comment and a continued preprocessor line colour the lines below
// them, from the start and after an edit inside; closing the comment earlier
// gives the lines below their own colours back.
TEST_F(DaxTextTest, CommentsAndContinuedLinesCarryToTheNextLines)
{
    text.set_file_type("ANSI C");
    fill(text, {"/* a", "b", "c */ x", "#define A \\", "  1"});
    text.highlight_from(1, -1);
    attach();
    auto colours = [this] {
        text.render();
        return std::vector<int>{view.colour(0, 1), view.colour(0, 2), view.colour(0, 3), view.colour(5, 3),
                                view.colour(2, 5)};
    };
    EXPECT_EQ(colours(), (std::vector<int>{10, 10, 10, 1, 9}));
    go(1, 3);
    text.insert_string("z", false);
    EXPECT_EQ(colours(), (std::vector<int>{10, 10, 10, 1, 9}));
    text.insert_string("*/", false);
    EXPECT_EQ(colours(), (std::vector<int>{10, 10, 1, 1, 9}));

    // Lines reordered out of a comment take the colours of their new place.
    DaxText sorted;
    sorted.set_file_type("ANSI C");
    fill(sorted, {"x", "/* a", "b */"});
    sorted.highlight_from(1, -1);
    const int32_t keys[] = {1, 3, 2}; // x, b */, /* a
    ASSERT_EQ(sorted.reorder_lines(2, 3, keys), 0);
    const auto reordered = dax_test::all_runs(sorted);
    sorted.highlight_from(1, -1);
    EXPECT_EQ(reordered, dax_test::all_runs(sorted));
}

// Each edit leaves every line with the colours a fresh highlighting of the
// whole text gives it: a comment or continuation opened or closed carries
// on to the lines below as far as they change, typed or deleted, on a line
// being edited or on the lines around it; a line with more runs than it
// keeps hands on the state of the runs it kept, so an edit below it starts
// from the same state as a highlighting of the whole text.
TEST_F(DaxTextTest, EditsLeaveTheColoursOfTheWholeTextHighlightedAnew)
{
    std::string runs_beyond_room; // more runs than a line keeps: a comment opened after them is not kept
    while (runs_beyond_room.size() < 3000)
        runs_beyond_room += "/**/x";
    const std::vector<std::string> lines = {"int a; /* one", "two */ int b;", "#define X 1 \\", "  + 2",
                                            "char *s = \"str\";", "// end", "plain", "last",
                                            runs_beyond_room + " /* open", "after"};
    const DaxSyntax *c = DaxSyntaxRegistry::find_by_name("ANSI C");
    ASSERT_NE(c, nullptr);
    auto fresh_runs = [c](const std::string &bytes) {
        DaxText whole;
        fill(whole, dax_test::split_lines(bytes));
        whole.set_syntax(c);
        return dax_test::all_runs(whole);
    };
    fill(text, lines);
    go(3, 3); // a line under the cursor, not being edited, gets its runs too
    text.set_syntax(c);
    EXPECT_EQ(dax_test::all_runs(text), fresh_runs(contents(text)));
    attach();
    struct Edit
    {
        int line, column;  // in the file
        const char *typed; // null: delete `deleted` bytes
        int deleted;
    };
    const Edit edits[] = {
        {6, 1, "/* ", 0},   {7, 2, "*", 0},     {7, 1, nullptr, 2}, // a comment opened below, then closed on the next line
        {1, 8, nullptr, 2}, {2, 4, "/", 0},     {2, 5, nullptr, 1}, // the first one's opening taken away and given back
        {3, 13, "x", 0},    {3, 13, nullptr, 1}, {4, 1, "#", 0},   // a continuation broken and mended
        {5, 11, nullptr, 1}, {8, 5, " \"", 0},    {10, 1, "y", 0},
    };
    for (const Edit &edit : edits) {
        go(edit.column, edit.line + 1);
        if (edit.typed)
            text.insert_string(edit.typed, false);
        else
            text.delete_chars(edit.deleted);
        SCOPED_TRACE(testing::Message() << "after the edit at " << edit.column << "," << edit.line);
        text.render(); // the line being edited is drawn from its own runs
        EXPECT_EQ(dax_test::all_runs(text), fresh_runs(contents(text)));
    }

    // Lines sorted: the first keeps its colours, the ones behind it now lie
    // in the comment it opens.
    DaxText sorted;
    fill(sorted, {"b", "/* a", "c", "d"});
    sorted.set_syntax(c);
    sorted.set_block(1, 2, 4, 3); // lines 1 to 3 of the file
    sorted.set_block_kind(DaxLineBlock);
    ASSERT_EQ(sorted.sort_lines(true), 0);
    ASSERT_EQ(contents(sorted), "/* a\nb\nc\nd\n");
    EXPECT_EQ(dax_test::all_runs(sorted), fresh_runs(contents(sorted)));
}

// Colours that find no memory are left out, and the user is told so; the
// text keeps every line.
TEST_F(DaxTextTest, ColoursBeyondTheMemoryAreLeftOutWithAMessage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    std::string line;
    while (line.size() < 2000)
        line += "/**/x"; // two runs in five bytes: each line's runs take some 3 KB
    const std::vector<std::string> lines(4000, line);
    const std::string answer = vyr_test::in_child([&] {
        fill(text, lines);
        text.attach_display(&view);
        view.messages.reserve(lines.size()); // at most one for each line, in memory taken before
        const DaxSyntax *c = DaxSyntaxRegistry::find_by_name("ANSI C");
        if (!vyr_test::limit_memory_to_current_and(8u << 20))
            return std::string("no limit on the memory");
        text.set_syntax(c);
        vyr_test::lift_memory_limit();
        int coloured = 0;
        for (const std::vector<uint32_t> &runs : dax_test::all_runs(text))
            coloured += runs.size() > 1;
        return told().substr(2) +
            (coloured > 0 && coloured < 4000 ? ", some lines coloured" : ", " + std::to_string(coloured) + " coloured") +
            (text.line_count() == 4001 ? ", every line" : ", lines lost");
    });
    EXPECT_EQ(answer, "told, some lines coloured, every line");
}

// Plain text has no colours: a text whose type changes to it loses the
// colours of every line, the one being edited too, and edits keep none.
TEST_F(DaxTextTest, PlainTextLosesEveryColour)
{
    text.set_file_type("ANSI C");
    fill(text, {"if \"s\" // x", "#define A", "/* b */"});
    text.highlight_from(1, -1);
    attach();
    go(1, 3);
    text.insert_string(" ", false); // the line is in the edit buffer
    text.render();
    ASSERT_EQ(view.colour(0, 1), 6);
    ASSERT_EQ(view.colour(1, 2), 9);

    text.set_file_type("Plain text");
    text.render();
    for (int row = 1; row <= 3; ++row) {
        for (int column = 0; column < 12; ++column)
            EXPECT_EQ(view.colour(column, row), 1) << column << "," << row;
    }
    text.insert_string("/*", false);
    const std::vector<uint32_t> none = {0};
    for (const std::vector<uint32_t> &runs : dax_test::all_runs(text))
        EXPECT_EQ(runs, none);
}

TEST_F(DaxTextTest, TypingPadsKeepsTrailingSpacesAndUndoTakesThePaddingBack)
{
    fill(text, {"abc", "next"});
    go(9, 2); // five columns past the end
    ASSERT_EQ(text.insert_string("x  ", false), 0);
    EXPECT_EQ(std::string(text.current_text()), "abc     x  ");
    EXPECT_TRUE(text.modified());
    text.cursor_line(3);
    EXPECT_EQ(contents(text), "abc     x  \nnext\n");
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "abc\nnext\n");
    EXPECT_EQ(text.cursor_column(), 9);
    EXPECT_FALSE(text.modified());
    // Overwriting past the end: the same.
    text.set_insert_mode(false);
    go(6, 2);
    ASSERT_EQ(text.insert_string("yz", false), 0);
    EXPECT_EQ(contents(text), "abc  yz\nnext\n");
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "abc\nnext\n");
    EXPECT_EQ(text.cursor_column(), 6);
    text.set_insert_mode(true);

    // A TAB at column 1 with width 8 fills columns 1-8.
    go(1, 3);
    text.insert_string(dax_test::with_tab_fill("\t", 8).c_str(), false);
    EXPECT_EQ(std::string(text.current_text()), "\t       next");

    // Overwriting past the end extends the line.
    text.set_insert_mode(false);
    go(11, 3);
    text.insert_string("XYZ", false);
    EXPECT_EQ(std::string(text.current_text()), "\t       neXYZ");

    // A line longer than the edit buffer's first size grows it.
    text.set_insert_mode(true);
    const std::string wide(2500, 'q');
    go(2, 2);
    ASSERT_EQ(text.insert_string(wide.c_str(), false), 0);
    EXPECT_EQ(contents(text), "a" + wide + "bc\n\t       neXYZ\n");
}

TEST_F(DaxTextTest, PrimitivesRefuseTheSentinelAndReadOnlyTexts)
{
    fill(text, {"a"});
    go(1, 1);
    // The sentinel has no text of its own (the end of "its line" is column 1).
    EXPECT_EQ(text.current_length(), 0);
    EXPECT_STREQ(text.current_text(), "");
    EXPECT_EQ(text.insert_string("x", false), 0);
    EXPECT_EQ(text.delete_lines(1), 0);
    EXPECT_FALSE(text.modified());
    // No lines to delete or insert (an empty diff hunk): no change, no step to undo.
    go(1, 2);
    EXPECT_EQ(text.delete_lines(0), 0);
    EXPECT_EQ(text.insert_lines(0, "y", false), 0);
    // Nor are there characters to delete on a count below one (a width
    // that the caller worked out as end - start).
    go(1, 2);
    for (const int count : {0, -1})
        EXPECT_EQ(text.delete_chars(count), 0) << count;
    EXPECT_EQ(contents(text), "a\n");
    EXPECT_FALSE(text.modified());
    EXPECT_EQ(text.undo(), 0);
    text.set_read_only(true);
    go(1, 2);
    text.insert_string("x", false);
    text.delete_chars(1);
    text.insert_lines(1, "y", false);
    EXPECT_FALSE(text.modified());
    EXPECT_EQ(contents(text), "a\n");
}

// An edit on a line that no memory is left to load answers -1 and leaves
// the line, and the undo steps, as they were: the edit buffer still holds
// the line edited before, which the edit must not take for this one.
TEST_F(DaxTextTest, AnEditOnALineThatDoesNotFitInMemoryChangesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string answer = vyr_test::in_child([&] {
        const size_t wide = 8u << 20;
        fill(text, {"abcdef", std::string(wide, 'w')});
        text.attach_display(&view);
        go(1, 2);
        text.delete_chars(1); // "bcdef" stays in the edit buffer behind the line
        const std::string too_long(wide, 'v');
        go(1, 3);
        if (!vyr_test::limit_memory_to_current_and(2u << 20))
            return std::string("no limit on the memory");
        const int deleted = text.delete_chars(2);
        const int inserted = text.insert_string("x", false);
        go(1, 2);
        const int grown = text.insert_string(too_long.c_str(), false); // a line that fits, a text that does not
        vyr_test::lift_memory_limit();
        std::string result = "deleted " + std::to_string(deleted) + ", inserted " + std::to_string(inserted) +
            ", grown " + std::to_string(grown) + told();
        text.undo(); // the one edit that was made
        go(1, 2);
        result += ", line 2 " + std::string(text.current_text());
        go(1, 3);
        const std::string third(text.current_text(), size_t(text.current_length()));
        result += third == std::string(wide, 'w') ? ", line 3 kept" : ", line 3 changed: " + third.substr(0, 8);
        return result;
    });
    EXPECT_EQ(answer, "deleted -1, inserted -1, grown -1, told, line 2 abcdef, line 3 kept");
}

// A copy or a paste onto a line that no memory is left to load answers -1
// and leaves the text unmodified: nothing of it went in.
TEST_F(DaxTextTest, ACopyOrPasteThatDoesNotFitInMemoryLeavesTheTextUnmodified)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::pair<const char *, std::function<int(DaxText &)>> commands[] = {
        {"copy", [](DaxText &t) { return t.copy_block_to_cursor(nullptr); }},
        {"paste", [](DaxText &t) {
             DaxClipText column;
             column.add_piece("12", 2);
             return t.paste(column);
         }},
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command.first);
        const std::string answer = vyr_test::in_child([&] {
            const size_t wide = 8u << 20;
            DaxText full;
            fill(full, {"abc", std::string(wide, 'w')});
            full.set_block(1, 2, 2, 1);
            full.set_block_kind(DaxColumnBlock);
            full.cursor_line(3);
            if (!vyr_test::limit_memory_to_current_and(2u << 20))
                return std::string("no limit on the memory");
            const int result = command.second(full);
            vyr_test::lift_memory_limit();
            return "answer " + std::to_string(result) + (full.modified() ? ", modified" : ", unmodified");
        });
        EXPECT_EQ(answer, "answer -1, unmodified");
    }
}

// An edit that fits in the edit buffer takes no memory the size of its
// line: on a line longer than the memory left it is made, TAB fills and all.
TEST_F(DaxTextTest, AnEditOnALongLineInTheEditBufferNeedsNoMemoryOfItsLength)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string answer = vyr_test::in_child([&] {
        // Built in place: no copy of it freed again could make room for one.
        std::string long_line;
        long_line.reserve((8u << 20) + 32);
        long_line.append("\t       ").append(8u << 20, 'w').append("\t       .");
        fill(text, {"abc"});
        text.link_new_line(text.first_line()->next, long_line.data(), int(long_line.size()));
        text.attach_display(&view);
        go(9, 3);
        text.delete_chars(1); // the edit buffer holds the line from now on
        if (!vyr_test::limit_memory_to_current_and(2u << 20))
            return std::string("no limit on the memory");
        const int deleted = text.delete_chars(1);
        const int inserted = text.insert_string("xyz", false);
        vyr_test::lift_memory_limit();
        go(1, 2);
        const std::vector<std::string> lines = dax_test::split_lines(contents(text));
        // Two bytes deleted, three typed: the TAB behind moves on a column, its fill shrinks to six.
        const std::string expected = "\t       xyz" + std::string((8u << 20) - 2, 'w') + "\t      .";
        return "deleted " + std::to_string(deleted) + ", inserted " + std::to_string(inserted) +
            (lines.size() == 2 && lines[1] == expected ? ", line as typed" : ", line otherwise");
    });
    EXPECT_EQ(answer, "deleted 0, inserted 0, line as typed");
}

// A line edited longer than its node needs a bigger node when the cursor
// leaves it. With no memory for that the user is told and the cursor stays
// on the line, which the edit buffer still holds: no other line takes its
// text. Once memory is back, the next move stores it.
TEST_F(DaxTextTest, ALineThatFindsNoMemoryToBeStoredKeepsTheCursor)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string answer = vyr_test::in_child([&] {
        // Built in place, and the edit longer than what the heap holds free:
        // no memory freed before could take the bigger node.
        const std::string wide_line = wide_run();
        const size_t wide = wide_line.size();
        fill(text, {"abc"});
        text.link_new_line(text.first_line()->next, wide_line.data(), int(wide));
        text.attach_display(&view);
        text.set_file_type("C/C++");
        go(1, 3);
        text.delete_chars(1); // the edit buffer grows to the wide line, whose node keeps its place
        go(1, 2);
        text.set_block(1, 3, 1, 1);
        text.set_block_kind(DaxColumnBlock);
        const std::string typed(wide - (2u << 20), 't');
        view.messages.reserve(64); // the messages of the refusals, in memory taken before
        if (!vyr_test::limit_memory_to_current_and(4u << 20))
            return std::string("no limit on the memory");
        const int inserted = text.insert_string(typed.c_str(), false); // fits in the edit buffer
        text.cursor_line(3);
        text.window_top(3, true);
        const int line = text.cursor_line();
        // Nor does any change that works on other lines than the cursor's go
        // on, nor a write of the file, which would lose what was typed.
        DaxClipText clip("x");
        const int32_t swapped[] = {1, 0};
        const std::string written = testing::TempDir() + "unstored_line_" + std::to_string(getpid()) + ".txt";
        const std::pair<const char *, std::function<int()>> changes[] = {
            {"undo", [&] { return text.undo(); }},
            {"redo", [&] { return text.redo(); }},
            {"delete line", [&] { return text.delete_lines(1); }},
            {"reorder", [&] { return text.reorder_lines(2, 2, swapped); }},
            {"tab width", [&] { return text.change_tab_width(4); }},
            {"join", [&] { return text.join_next_line(false); }},
            {"paste", [&] { return text.paste(clip); }},
            {"sort", [&] { return text.sort_lines(true); }},
            {"copy", [&] { return text.copy_block_to_cursor(nullptr); }},
            {"move", [&] { return text.move_block(); }},
            {"comment", [&] { return text.insert_block_comment(true); }},
            {"uncomment", [&] { return text.remove_block_comment(); }},
            {"case", [&] { return text.convert_case(true); }},
            {"tabs in block", [&] { return text.convert_tabs_in_block(true); }},
            {"tabs", [&] { return text.convert_tabs(true); }},
            {"delete block", [&] { return text.delete_block(); }},
            {"write", [&] { return text.write_file(written.c_str()); }},
            {"shift", [&] {
                 text.set_block_kind(DaxLineBlock);
                 return text.shift_block(DaxRight);
             }},
        };
        std::string refusals;
        for (const auto &[what, change] : changes) {
            const int answer = change();
            if (answer != (std::string(what) == "undo" || std::string(what) == "redo" ? 0 : -1))
                refusals += std::string(" ") + what + " answered " + std::to_string(answer) + ",";
        }
        vyr_test::lift_memory_limit();
        if (access(written.c_str(), F_OK) == 0) {
            refusals += " a file written without the line,";
            unlink(written.c_str());
        }
        std::string result = "inserted " + std::to_string(inserted) + told() +
            ", cursor on line " + std::to_string(line) + (refusals.empty() ? ", every change refused" : "," + refusals);
        text.cursor_line(3);
        const std::vector<std::string> lines = dax_test::split_lines(contents(text));
        result += lines.size() == 2 && lines[0] == typed + "abc" ? ", line 2 stored" : ", line 2 lost";
        result += lines.size() == 2 && lines[1] == std::string(wide - 1, 'w') ? ", line 3 kept" : ", line 3 changed";
        return result;
    });
    EXPECT_EQ(answer, "inserted 0, told, cursor on line 2, every change refused, line 2 stored, line 3 kept");
}

// A save while the cursor line finds no memory to be stored writes nothing,
// even where the file's bytes (the lines as stored, shorter than the one
// being edited) would find memory: the file would lose what was typed.
TEST_F(DaxTextTest, ASaveWhileTheCursorLineFindsNoMemoryWritesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string written = testing::TempDir() + "unstored_save_" + std::to_string(getpid()) + ".txt";
    const std::string answer = vyr_test::in_child([&] {
        const std::string wide_line = wide_run();
        const size_t wide = wide_line.size();
        fill(text, {"abc", wide_line});
        go(1, 3);
        text.delete_chars(1); // the edit buffer grows to the wide line
        text.delete_lines(1); // and keeps its room once the line is gone
        go(1, 2);
        const std::string typed(wide - (2u << 20), 't');
        if (!vyr_test::limit_memory_to_current_and(4u << 20))
            return std::string("no limit on the memory");
        const int inserted = text.insert_string(typed.c_str(), false); // fits in the edit buffer
        const int saved = text.write_file(written.c_str());
        vyr_test::lift_memory_limit();
        return "inserted " + std::to_string(inserted) + ", saved " + std::to_string(saved) +
            (access(written.c_str(), F_OK) == 0 ? ", a file written" : ", no file");
    });
    unlink(written.c_str());
    EXPECT_EQ(answer, "inserted 0, saved -1, no file");
}

// An undo can leave the edit buffer holding a line longer than the node it
// came from. A redo with no memory to store that line first does nothing:
// the steps to redo stay as they were, to be redone once memory is back.
TEST_F(DaxTextTest, ARedoWaitsForTheLineAnUndoLeftUnstored)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string answer = vyr_test::in_child([&] {
        // Built in place and kept: no block of its size is freed but the node below.
        const std::string wide_line = wide_run();
        const size_t wide = wide_line.size();
        fill(text, {"abc"});
        text.link_new_line(text.first_line()->next, wide_line.data(), int(wide));
        text.attach_display(&view);
        go(1, 3);
        text.delete_chars(int(wide) - 16); // the line keeps its node
        text.delete_lines(1);              // which goes with it
        // The node's memory taken again, so that no block freed could store the line.
        std::string plug;
        plug.reserve(wide);
        text.undo(); // the line comes back in a node that fits what it held
        text.undo(); // and the characters into the edit buffer
        view.messages.reserve(64);
        if (!vyr_test::limit_memory_to_current_and(4u << 20))
            return std::string("no limit on the memory");
        const int refused = text.redo();
        vyr_test::lift_memory_limit();
        std::string result = "redo " + std::to_string(refused) + told();
        const auto third_line = [&] {
            const std::vector<std::string> lines = dax_test::split_lines(contents(text));
            if (lines.size() == 1)
                return std::string("gone");
            return lines.size() == 2 && lines[1] == std::string(lines[1].size(), 'w')
                ? (lines[1].size() == wide ? std::string("whole") : std::to_string(lines[1].size()) + " long")
                : std::string("changed");
        };
        result += ", line 3 " + third_line();
        for (int step = 1; step <= 2; ++step) {
            const int redone = text.redo();
            result += "; redo " + std::to_string(redone) + ", line 3 " + third_line();
        }
        return result;
    });
    EXPECT_EQ(answer, "redo 0, told, line 3 whole; redo 1, line 3 16 long; redo 1, line 3 gone");
}

// Lines inserted until memory runs out: the undo takes back the lines that
// went in, and no line that was there before.
TEST_F(DaxTextTest, AnUndoOfLinesInsertedUntilMemoryRanOutTakesOnlyThose)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string answer = vyr_test::in_child([&] {
        // Built in place and kept: each line made of it needs new memory.
        const std::string wide_line = wide_run();
        const size_t wide = wide_line.size();
        fill(text, {"a", "b", "c"});
        text.attach_display(&view);
        go(1, 2);
        view.messages.reserve(64);
        const auto lines = [&] {
            std::string joined;
            for (const std::string &line : dax_test::split_lines(contents(text)))
                joined += (joined.empty() ? "" : "|") + (line.size() == wide ? std::string("<long>") : line);
            return joined;
        };
        if (!vyr_test::limit_memory_to_current_and(wide + (4u << 20)))
            return std::string("no limit on the memory");
        const int inserted = text.insert_lines(3, wide_line.c_str(), true); // room for one of them
        vyr_test::lift_memory_limit();
        std::string result = std::to_string(inserted) + ", " + lines();
        result += text.undo() == 1 ? ", undone: " + lines() : ", no undo";
        return result;
    });
    EXPECT_EQ(answer, "-1, a|<long>|b|c, undone: a|b|c");
}

// Short lines come from blocks the text takes as it needs them: one that
// finds no memory for its next block stops there, and once memory is free
// again its next lines go into a new block.
TEST_F(DaxTextTest, ShortLinesGoOnInANewBlockAfterMemoryRanOut)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string answer = vyr_test::in_child([&] {
        fill(text, {"a"});
        go(1, 2);
        if (!vyr_test::limit_memory_to_current_and(1u << 20)) // less than a block
            return std::string("no limit on the memory");
        const int short_lines = text.insert_lines(200000, "short", true);
        vyr_test::lift_memory_limit();
        const int more = text.insert_lines(3, "after", true);
        int shorts = 0, afters = 0, others = 0;
        for (const std::string &line : dax_test::split_lines(contents(text)))
            (line == "short" ? shorts : line == "after" ? afters : others) += 1;
        return std::to_string(short_lines) + " " + std::to_string(more) + ", " + std::to_string(afters) +
            " after, " + std::to_string(others) + " other, short lines " +
            (shorts > 0 && shorts < 200000 ? "cut short" : std::to_string(shorts));
    });
    EXPECT_EQ(answer, "-1 0, 3 after, 1 other, short lines cut short");
}

// A new line starts below the first character after the blanks and TABs
// (with their fills) that open the line above.
TEST_F(DaxTextTest, IndentIsTheColumnAfterLeadingBlanksAndTabs)
{
    const struct
    {
        std::string line;
        int indent;
    } cases[] = {
        {"x", 1},    {"   x", 4}, {dax_test::with_tab_fill("\tx", 8), 9}, {dax_test::with_tab_fill("  \t \tx", 4), 9},
        {"    ", 5},
    };
    for (const auto &c : cases) {
        DaxText line_text;
        fill(line_text, {c.line});
        line_text.cursor_line(2);
        EXPECT_EQ(line_text.indent_column(), c.indent) << c.line;
    }
    // A blank line being edited ends where it ends, whatever longer line the
    // edit buffer held before.
    fill(text, {"        x", "  "});
    go(1, 2);
    text.insert_string("y", false);
    go(1, 3);
    text.delete_chars(1);
    EXPECT_EQ(text.indent_column(), 2);
}

// A file found write-protected at saving makes its text read-only while a
// line may still be in the edit buffer: the line keeps what was typed on it,
// in the text and on the screen, when the cursor moves on.
TEST_F(DaxTextTest, ATextMadeReadOnlyKeepsTheLineBeingEdited)
{
    fill(text, {"abc", "def"});
    attach();
    go(1, 2);
    text.insert_string("x", false);
    text.set_read_only(true);
    go(1, 3);
    text.render();
    EXPECT_EQ(view.row(1).substr(0, 4), "xabc");
    EXPECT_EQ(view.row(2).substr(0, 4), "def ");
    EXPECT_EQ(contents(text), "xabc\ndef\n");
    text.insert_string("y", false);
    EXPECT_EQ(contents(text), "xabc\ndef\n");
}

// A line typed longer than its room moves to a bigger node: its marks go
// with it (and go when it is deleted), and the window's top line is the new node.
TEST_F(DaxTextTest, ALineThatGrowsKeepsItsMarksAndItsPlaceOnTheScreen)
{
    fill(text, {"ab", "cd"});
    text.set_bookmark(2);
    attach();
    text.window_top(2, false);
    go(1, 2);
    text.insert_string(std::string(300, 'x').c_str(), false);
    go(1, 3);
    text.render();
    EXPECT_EQ(view.row(0), std::string(20, 'x'));
    EXPECT_EQ(view.row(1).substr(0, 3), "cd ");
    EXPECT_EQ(view.bookmarks, (std::vector<bool>{true, false, false, false, false, false}));
    go(1, 2);
    text.delete_lines(1);
    EXPECT_EQ(text.bookmark_count(), 0);
}

// The memory of a line's colours, once given back, may hold the next new
// line: typing that line long must not write past its room.
TEST_F(DaxTextTest, ANewLineInFreedColourMemoryGrowsIntoRoomOfItsOwn)
{
    text.set_file_type("ANSI C");
    fill(text, {"\"a\" b \"c\" d \"e\" f \"g\" h \"i\" j \"k\" l"});
    text.highlight_from(1, -1);
    ASSERT_EQ(dax_test::all_runs(text)[0].size(), 13u); // 12 runs and the end
    text.set_file_type("Plain text");                   // gives the colours' memory back
    go(1, 2);
    text.insert_lines(1, "x", false);
    go(1, 3);
    const std::string typed(200, 'y');
    text.insert_string(typed.c_str(), false);
    go(1, 2);
    text.insert_lines(3, "z", false);
    EXPECT_EQ(contents(text), "\"a\" b \"c\" d \"e\" f \"g\" h \"i\" j \"k\" l\nz\nz\nz\n" + typed + "x\n");
}

// The bytes the heap has handed out, mapped blocks included.
size_t heap_in_use()
{
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// A text that is closed gives back the memory of all its lines and colours,
// short ones (kept in the text's own blocks) and long ones alike: an editor
// that opens and closes files for a day must not grow with each of them.
TEST(DaxTextMemory, AClosedTextGivesBackTheMemoryOfItsLines)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps no figures of the heap in mallinfo2";
#endif
    DaxSyntaxRegistry::build();
    std::vector<std::string> lines; // every length up to past the text's block cells, many times each
    for (int copy = 0; copy < 100; ++copy) {
        for (int length = 0; length <= 1100; ++length)
            lines.push_back(std::string(size_t(length), char('a' + copy % 26)) + (length % 7 ? "" : " \"a\""));
    }
    const auto open_edit_and_close = [&] {
        DaxText text;
        text.set_file_type("ANSI C");
        fill(text, lines);
        text.highlight_from(1, -1);
        for (int line = 2; line < 2000; line += 3) { // lines stored anew, a size larger
            text.cursor_line(line);
            text.insert_string("typed", false);
        }
        text.delete_lines(1000);
    };
    open_edit_and_close(); // what a first text sets up once stays
    const size_t before = heap_in_use();
    open_edit_and_close();
    EXPECT_LE(heap_in_use(), before + (16u << 10)); // room for what another thread may hold at that moment
}

// The lines a text gives back hold the next ones it makes: a file reloaded
// again and again takes no more memory each time.
TEST(DaxTextMemory, AReloadedFileTakesTheMemoryItsOldLinesGaveBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps no figures of the heap in mallinfo2";
#endif
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("lines.txt"));
    std::string bytes; // lines of many lengths, each told apart
    for (int line = 0; line < 100000; ++line)
        bytes += QByteArray::number(line).rightJustified(line % 40, '.').toStdString() + '\n';
    {
        QFile file(QFile::decodeName(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    DaxText text;
    ASSERT_EQ(text.read_file(path.constData()), 0);
    ASSERT_EQ(text.reload(), 0); // the first lines given back
    const size_t before = heap_in_use();
    for (int time = 0; time < 3; ++time)
        ASSERT_EQ(text.reload(), 0);
    EXPECT_LE(heap_in_use(), before + (16u << 10));
    EXPECT_EQ(contents(text), bytes);
}

// Screen and byte columns of the line being edited count what was typed on
// it (a two-byte character takes one cell), as those of the other lines do.
TEST_F(DaxTextTest, ColumnsOfTheLineBeingEditedCountWhatWasTyped)
{
    fill(text, {"abc", "\xC3\xA9xy"});
    go(1, 2);
    text.insert_string("\xC3\xA9", false); // "\xC3\xA9abc", not yet stored
    EXPECT_EQ(text.screen_column_at(2, 4), 3);
    EXPECT_EQ(text.byte_column_at(2, 3), 4);
    EXPECT_EQ(text.screen_column_at(3, 4), 3);
    EXPECT_EQ(text.byte_column_at(3, 3), 4);
}

TEST_F(DaxTextTest, DeletingAndInsertingLinesMovesMarksAndTheBlock)
{
    fill(text, {"1", "2", "3", "4", "5", "6"});
    // Marks kept for a file that has since grown shorter are dropped.
    text.set_bookmark(text.line_count() + 5);
    text.set_diff_mark(text.line_count() + 5);
    EXPECT_EQ(text.bookmark_count(), 0);
    EXPECT_EQ(text.first_diff_mark(), -1);
    text.set_bookmark(3);
    text.set_bookmark(5);
    text.set_diff_mark(7);
    go(1, 3);
    text.insert_lines(2, "new", false);
    int lines[3];
    text.bookmark_lines(lines, 3);
    EXPECT_EQ(std::vector<int>(lines, lines + 3), (std::vector<int>{3, 7, 0})); // its own line stays
    EXPECT_EQ(text.first_diff_mark(), 9);
    EXPECT_EQ(contents(text), "1\n2\nnew\nnew\n3\n4\n5\n6\n");

    // A line block of lines 6-8: deleting two lines above it moves it up.
    text.set_block(1, 6, 1, 3);
    text.set_block_kind(DaxLineBlock);
    go(1, 4);
    text.delete_lines(2);
    const DaxBlockExtent block = text.block_extent();
    EXPECT_EQ(block.start_line, 4);
    EXPECT_EQ(block.end_line, 6);
    EXPECT_EQ(text.first_bookmark(), 3); // the ends of the list enable the previous and next bookmark tools
    EXPECT_EQ(text.last_bookmark(), 5);
    EXPECT_EQ(text.bookmark_count(), 2);

    // Deleting the last line moves the cursor up; a block past the end (as
    // growing it by lines leaves it) is cut at the new end.
    text.set_block(1, 4, 1, text.line_count() - 2); // lines 4 to one past the end
    go(1, text.line_count());
    text.delete_lines(1);
    EXPECT_EQ(text.cursor_line(), text.line_count());
    EXPECT_EQ(text.block_extent().start_line, 4);
    EXPECT_EQ(text.block_extent().end_line, text.line_count());
    EXPECT_EQ(text.last_diff_mark(), -1); // it went with its line
}

// Lines go in below the cursor's line: a block below moves down, one the
// new lines land inside grows, one that ends on the cursor's line stays.
TEST_F(DaxTextTest, InsertedLinesMoveOrGrowTheBlock)
{
    const struct
    {
        int cursor;
        int start, end; // the line block after two lines went in (before: 5-7)
    } cases[] = {
        {3, 7, 9}, {4, 7, 9}, {5, 5, 9}, {6, 5, 9}, {7, 5, 7}, {9, 5, 7},
    };
    for (const auto &c : cases) {
        DaxText lines;
        fill(lines, std::vector<std::string>(10, "x"));
        lines.set_block(1, 5, 1, 3);
        lines.set_block_kind(DaxLineBlock);
        lines.cursor_line(c.cursor);
        lines.insert_lines(2, "new", false);
        const DaxBlockExtent block = lines.block_extent();
        EXPECT_EQ(block.start_line, c.start) << "cursor " << c.cursor;
        EXPECT_EQ(block.end_line, c.end) << "cursor " << c.cursor;
    }
}

// Deleting the window's top line shows the lines that moved up into its place.
TEST_F(DaxTextTest, DeletingTheTopLineOfTheWindowShowsTheLinesBelow)
{
    fill(text, {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    attach();
    text.window_top(4, false);
    go(1, 4);
    text.delete_lines(2);
    text.render();
    EXPECT_EQ(text.window_top(), 4);
    EXPECT_EQ(view.row(0).substr(0, 2), "5 ");
    EXPECT_EQ(view.row(1).substr(0, 2), "6 ");

    // The last line at the top: the window goes up to the line above it.
    text.window_top(text.line_count(), false);
    go(1, text.line_count());
    text.delete_lines(1);
    text.render();
    EXPECT_EQ(text.window_top(), text.line_count());
    EXPECT_EQ(view.row(0).substr(0, 2), "8 ");
}

// The window scrolled away from the cursor (by the wheel) keeps showing its
// lines, with their new numbers, when lines are deleted or inserted at the
// cursor above it; scrolling back reaches the cursor's row.
TEST_F(DaxTextTest, LinesChangedAboveTheWindowMoveItsNumbersNotItsText)
{
    std::vector<std::string> lines;
    for (int n = 1; n <= 30; ++n)
        lines.push_back(std::to_string(n));
    fill(text, lines);
    attach();
    go(1, 3); // "2"
    text.window_top(20, false);
    text.delete_lines(2);
    text.render();
    EXPECT_EQ(text.window_top(), 18);
    EXPECT_EQ(view.row(0).substr(0, 3), "19 ");
    EXPECT_EQ(view.line_numbers[0], 17);

    text.insert_lines(3, "new", false);
    text.render();
    EXPECT_EQ(text.window_top(), 21);
    EXPECT_EQ(view.row(0).substr(0, 3), "19 ");
    EXPECT_EQ(view.line_numbers[0], 20);

    text.window_top(3, false);
    text.render();
    EXPECT_EQ(view.row(0).substr(0, 3), "4  ");
    EXPECT_EQ(view.row(1).substr(0, 3), "new");
}

// Each edit of whole lines shows at the next drawing, from the window's top
// line on, and makes the text modified.
TEST_F(DaxTextTest, LineEditsShowAtOnceAndModifyTheText)
{
    static const int32_t swapped[] = {2, 1};
    const struct
    {
        const char *what;
        void (*edit)(DaxText &);
        int row;
        std::string shown;
    } cases[] = {
        {"delete", [](DaxText &t) { t.delete_lines(1); }, 0, "a       z"},
        {"insert", [](DaxText &t) { t.insert_lines(1, "new", false); }, 1, "new"},
        {"reorder", [](DaxText &t) { t.reorder_lines(2, 2, swapped); }, 0, "a       z"},
        {"tab width", [](DaxText &t) { t.change_tab_width(4); }, 1, "a   z"},
        {"delete chars", [](DaxText &t) { t.delete_chars(1); }, 0, "c "},
        {"insert string", [](DaxText &t) { t.insert_string("x", false); }, 0, "xbc"},
    };
    for (const auto &c : cases) {
        DaxText edited;
        RecordingView shown{20, 6};
        fill(edited, {"bc", dax_test::with_tab_fill("a\tz", 8)});
        edited.attach_display(&shown);
        edited.cursor_line(2);
        edited.window_top(2, false); // the edited line at the window's top
        edited.render();
        c.edit(edited);
        edited.render();
        EXPECT_EQ(shown.row(c.row).substr(0, c.shown.size()), c.shown) << c.what;
        EXPECT_TRUE(edited.modified()) << c.what;
    }
}

// Laying the fills anew visits every TAB of the text; the window and the
// cursor stay where they were, though a TAB far right on the last line lies
// outside the window.
TEST_F(DaxTextTest, ATabWidthChangeLeavesTheWindowAndTheCursorInPlace)
{
    std::vector<std::string> lines(20, "x");
    const std::string last = std::string(32, 'y') + "\tz";
    lines.back() = dax_test::with_tab_fill(last, 8);
    fill(text, lines);
    attach(); // 20 columns, 6 rows
    go(15, 4);
    text.window_left(3, false);
    text.window_top(2, false);
    ASSERT_EQ(text.change_tab_width(4), 0);
    EXPECT_EQ(dax_test::split_lines(contents(text)).back(), dax_test::with_tab_fill(last, 4));
    EXPECT_EQ(text.window_left(), 3);
    EXPECT_EQ(text.window_top(), 2);
    EXPECT_EQ(text.cursor_column(), 15);
    EXPECT_EQ(text.cursor_line(), 4);
}

TEST_F(DaxTextTest, MarkLineAndMarkEdge)
{
    fill(text, std::vector<std::string>(20, "some text here"));
    struct Case
    {
        const char *what;
        int first, last; // line block before (0: none)
        int cursor;
        int start, end; // after
    } cases[] = {
        {"none", 0, 0, 7, 7, 7},
        {"middle moves the end", 10, 14, 12, 10, 12},
        {"second line moves the start", 10, 14, 11, 11, 14},
        {"above", 10, 14, 4, 4, 14},
        {"below", 10, 14, 18, 10, 18},
        {"its first line", 10, 14, 10, 10, 10},
        {"its last line", 10, 14, 14, 14, 14},
        {"the file's first line", 0, 0, 2, 2, 2},
    };
    for (const Case &c : cases) {
        text.clear_block();
        if (c.first) {
            text.set_block(1, c.first, 1, c.last - c.first + 1);
            text.set_block_kind(DaxLineBlock);
        }
        go(3, c.cursor);
        text.mark_line();
        const DaxBlockExtent block = text.block_extent();
        EXPECT_EQ(block.kind, DaxLineBlock) << c.what;
        EXPECT_EQ(block.start_line, c.start) << c.what;
        EXPECT_EQ(block.end_line, c.end) << c.what;
    }

    // A column block two columns wide collapses to the cursor column; its rows
    // follow the nearer end (the end when equally near).
    text.clear_block();
    text.set_block(4, 5, 2, 5); // columns 4-5, lines 5-9
    text.set_block_kind(DaxColumnBlock);
    go(5, 7);
    text.mark_edge();
    DaxBlockExtent block = text.block_extent();
    EXPECT_EQ(block.kind, DaxColumnBlock);
    EXPECT_EQ(block.start_column, 5);
    EXPECT_EQ(block.end_column, 5);
    EXPECT_EQ(block.start_line, 5);
    EXPECT_EQ(block.end_line, 7);
    go(9, 3); // outside: both ends grow to the cursor
    text.mark_edge();
    block = text.block_extent();
    EXPECT_EQ(block.start_line, 3);
    EXPECT_EQ(block.end_column, 9);
    go(6, 4); // inside, nearer the start on both axes: the start follows
    text.mark_edge();
    block = text.block_extent();
    EXPECT_EQ(std::vector<int>({block.start_column, block.end_column, block.start_line, block.end_line}),
              (std::vector<int>{6, 9, 4, 7}));

    // A line block only loses its line flag, on the screen too; nothing is
    // marked on the sentinel.
    attach();
    text.set_block_kind(DaxLineBlock);
    text.render();
    const int row = 5 - text.window_top(); // line 5, left of the block's columns
    ASSERT_EQ(view.colour(0, row), 2);
    text.mark_edge();
    EXPECT_EQ(text.block_kind(), DaxColumnBlock);
    text.render();
    EXPECT_EQ(view.colour(0, row), 1);
    // So does a line block that was a stream block before.
    text.set_block_kind(DaxStreamBlock);
    text.mark_line();
    ASSERT_EQ(text.block_kind(), DaxLineBlock);
    text.mark_edge();
    EXPECT_EQ(text.block_kind(), DaxColumnBlock);

    // With no block the cursor's cell becomes a column block, also where the
    // block that went (as an undo takes it) was a line block.
    text.set_block_kind(DaxLineBlock);
    text.set_block_kind(DaxNoBlock);
    go(6, 8);
    text.mark_edge();
    block = text.block_extent();
    EXPECT_EQ(block.kind, DaxColumnBlock);
    EXPECT_EQ(std::vector<int>({block.start_column, block.end_column, block.start_line, block.end_line}),
              (std::vector<int>{6, 6, 8, 8}));

    text.clear_block();
    go(1, 1);
    text.mark_edge();
    text.mark_line();
    EXPECT_FALSE(text.has_block());

    // "some text here": the word under the cursor, a column block in place of
    // the line block there was.
    text.set_block(1, 5, 1, 2);
    text.set_block_kind(DaxLineBlock);
    go(7, 2);
    text.mark_word();
    block = text.block_extent();
    EXPECT_EQ(block.kind, DaxColumnBlock);
    EXPECT_EQ(block.start_column, 6);
    EXPECT_EQ(block.end_column, 9);
}

// A word is letters, digits and '_' (and the Latin-1 umlauts and sharp s of
// a line that is no valid UTF-8); on a valid UTF-8 line every byte of a
// character beyond ASCII too. Each neighbour of a letter range ends it.
TEST_F(DaxTextTest, MarkWordStopsAtEveryOtherByte)
{
    struct Case
    {
        const char *line;
        int cursor;
        int start, end; // the block's screen columns
    } cases[] = {
        {"@[AB]`", 3, 3, 4},
        {"{ab}", 2, 2, 3},
        {"/09:", 2, 2, 3},
        {"a_z b", 1, 1, 3},
        {"x a\xC4\xD6\xDC\xE4\xF6\xFC\xDFz y", 3, 3, 11}, // Latin-1 letters
        {"x ab\xA0z y", 3, 3, 4},                         // no UTF-8: a byte of no letter ends it
        {"x ab\xC2\xA0z y", 3, 3, 4},       // valid UTF-8: a no-break space is no letter: it ends it
        {"x a\xC3\xA0\xE4\xB8\xADz y", 3, 3, 7}, // valid UTF-8: letters of any script are part of it
    };
    for (const Case &c : cases) {
        DaxText line_text;
        fill(line_text, {c.line});
        line_text.cursor_line(2);
        line_text.cursor_column(c.cursor);
        line_text.mark_word();
        const DaxBlockExtent block = line_text.block_extent();
        EXPECT_EQ(block.kind, DaxColumnBlock) << c.line;
        EXPECT_EQ(block.start_line, 2) << c.line;
        EXPECT_EQ(block.end_line, 2) << c.line;
        EXPECT_EQ(block.start_column, c.start) << c.line;
        EXPECT_EQ(block.end_column, c.end) << c.line;
    }
    // One character alone, of one byte or more, is nothing to mark.
    for (const char *line : {"x a y", "x \xC3\xA0 y", "x \xE0 y", "x , y"}) {
        DaxText line_text;
        fill(line_text, {line});
        line_text.cursor_line(2);
        line_text.cursor_column(3);
        line_text.mark_word();
        EXPECT_FALSE(line_text.has_block()) << line;
    }
}

TEST_F(DaxTextTest, EditsOnTheBlockLineMoveOrResizeIt)
{
    fill(text, {"0123456789", "other"});
    text.set_block(4, 2, 3, 1); // columns 4-6
    text.set_block_kind(DaxColumnBlock);
    go(5, 2);
    text.insert_string("ab", false); // inside: grows
    EXPECT_EQ(text.block_extent().end_column, 8);
    go(2, 2);
    text.insert_string("c", false); // before: moves right
    EXPECT_EQ(text.block_extent().start_column, 5);
    text.delete_chars(2); // before, fewer than the start column: moves left
    EXPECT_EQ(text.block_extent().start_column, 3);
    go(4, 2);
    text.delete_chars(9); // from inside past its end: what stands before the cut stays
    EXPECT_EQ(text.block_extent().start_column, 3);
    EXPECT_EQ(text.block_extent().end_column, 3);
    go(1, 3);
    text.insert_string("zz", false); // on another line: stays
    text.delete_chars(3);
    EXPECT_EQ(text.block_extent().start_column, 3);
    EXPECT_EQ(text.block_extent().end_column, 3);
    go(3, 2);
    text.delete_chars(1); // all of it: the block goes
    EXPECT_FALSE(text.has_block());
    // A line block holds whole lines: deleting the character it was marked at keeps it.
    go(2, 3);
    text.mark_line();
    text.delete_chars(1);
    EXPECT_EQ(text.block_kind(), DaxLineBlock);
}

TEST_F(DaxTextTest, MatchBracketCountsNesting)
{
    fill(text, {"f(a, (b)", "  [c]) <", "x)"});
    view.messages.clear();
    attach();
    go(2, 2);
    text.match_bracket();
    EXPECT_EQ(text.cursor_line(), 3);
    EXPECT_EQ(text.cursor_column(), 6);
    go(6, 3);
    text.match_bracket(); // backwards
    EXPECT_EQ(text.cursor_line(), 2);
    EXPECT_EQ(text.cursor_column(), 2);
    go(8, 3);
    text.match_bracket(); // no partner: the cursor stays
    EXPECT_EQ(text.cursor_column(), 8);
    ASSERT_EQ(view.messages.size(), 6u);
    EXPECT_EQ(view.messages[0], (std::pair<int, std::string>{23, ")"}));
    EXPECT_EQ(view.messages[1].first, 24);
    EXPECT_EQ(view.messages[5], (std::pair<int, std::string>{25, ">"}));

    // Past the end of a short line no bracket is under the cursor, though a
    // longer line edited before left its bytes in the edit buffer.
    go(1, 3);
    text.insert_string("((((((", false);
    go(1, 4);
    text.insert_string("y", false);
    go(5, 4);
    text.match_bracket();
    EXPECT_EQ(view.messages.size(), 6u);
    EXPECT_EQ(text.cursor_line(), 4);

    // Brackets typed on the line being edited match each other.
    go(1, 4);
    text.insert_string("(z)", false);
    go(1, 4);
    text.match_bracket();
    EXPECT_EQ(text.cursor_column(), 3);

    // A NUL byte is no bracket.
    DaxText nul_text;
    RecordingView nul_view{20, 6};
    fill(nul_text, {std::string("a\0b)", 4)});
    nul_text.attach_display(&nul_view);
    nul_text.cursor_line(2);
    nul_text.cursor_column(2);
    nul_text.match_bracket();
    EXPECT_TRUE(nul_view.messages.empty());
}

TEST_F(DaxTextTest, CursorAndWindowFollowEachOther)
{
    text.attach_display(&view);
    text.set_insert_mode(false); // the view shows the mode
    EXPECT_FALSE(view.insert_mode);
    text.set_insert_mode(true);
    EXPECT_TRUE(view.insert_mode);
    fill(text, std::vector<std::string>(30, "line"));
    attach();
    go(25, 12);
    EXPECT_EQ(text.window_left(), 6);
    EXPECT_EQ(text.window_top(), 7);
    EXPECT_EQ(text.window_position(10), 20);
    EXPECT_EQ(text.window_position(11), 1);
    EXPECT_EQ(text.window_position(13), 6);
    EXPECT_EQ(text.window_position(12), 1);
    text.update_cursor();
    EXPECT_EQ(view.cursor, (std::pair<int, int>{20, 6}));
    text.scroll(DaxDown, 100, true); // not past the last line
    EXPECT_EQ(text.window_top(), 31);
    EXPECT_EQ(text.cursor_line(), 31);
    EXPECT_EQ(text.window_top(0, false), 31); // below 1: only reads
    text.move_cursor(DaxUp, 100);
    EXPECT_EQ(text.cursor_line(), 1);
    EXPECT_EQ(text.window_top(), 1);
}

// A view attached (or resized) brings the cursor into its window by the
// fewest columns and lines; a view without cells yet (not laid out) moves
// nothing, so the window is where it was when the cells come.
TEST_F(DaxTextTest, AViewAttachedBringsTheCursorIntoItsWindow)
{
    struct Case
    {
        int column, line;    // the cursor
        int left, top;       // the window before
        int columns, rows;   // the view
        int new_left, new_top;
    };
    const Case cases[] = {
        {30, 12, 1, 1, 20, 6, 11, 7}, {21, 7, 1, 1, 20, 6, 2, 2}, {20, 6, 1, 1, 20, 6, 1, 1},
        {5, 3, 20, 15, 20, 6, 5, 3},  {25, 10, 20, 8, 20, 6, 20, 8}, {30, 12, 1, 1, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        DaxText shown;
        fill(shown, std::vector<std::string>(30, std::string(40, 'x')));
        shown.cursor_line(c.line); // no view yet: the window stays
        shown.cursor_column(c.column);
        shown.window_left(c.left, false);
        shown.window_top(c.top, false);
        RecordingView small(c.columns, c.rows);
        shown.attach_display(&small);
        SCOPED_TRACE(testing::Message() << "cursor " << c.column << "," << c.line << " in " << c.columns << "x"
                                        << c.rows);
        EXPECT_EQ(shown.window_left(), c.new_left);
        EXPECT_EQ(shown.window_top(), c.new_top);
        EXPECT_EQ(shown.cursor_column(), c.column);
        EXPECT_EQ(shown.cursor_line(), c.line);
        shown.render();
        EXPECT_EQ(small.prepared, c.columns > 0 ? 1 : 0);
        if (c.columns > 0) {
            EXPECT_EQ(small.line_numbers[0], c.new_top - 1);
            shown.update_cursor();
            EXPECT_EQ(small.cursor, (std::pair<int, int>{c.column - c.new_left + 1, c.line - c.new_top + 1}));
            // The cursor's cell counted from each edge of the window.
            EXPECT_EQ(shown.window_position(10), c.column - c.new_left + 1);
            EXPECT_EQ(shown.window_position(11), c.new_left + c.columns - c.column);
            EXPECT_EQ(shown.window_position(12), c.new_top + c.rows - c.line);
            EXPECT_EQ(shown.window_position(13), c.line - c.new_top + 1);
        }
        shown.attach_display(nullptr);
    }
}

// Scrolling moves the window as far as there is text to move over and is
// drawn at once; with the cursor, the cursor moves as far as the window (not
// off the text), and the line being edited keeps what was typed on it.
TEST_F(DaxTextTest, ScrollingMovesTheWindowAndTheCursorAsFar)
{
    std::vector<std::string> lines;
    for (int n = 2; n <= 31; ++n)
        lines.push_back("line " + std::to_string(n));
    fill(text, lines);
    attach(); // 20 columns, 6 rows
    go(6, 12); // the window's top follows to line 7, drawn so
    text.render();
    EXPECT_EQ(view.line_numbers[0], 6);
    text.insert_string("X", false);

    struct Step
    {
        DaxDirection direction;
        int count;
        bool with_cursor;
        int left, top, column, line;
    };
    const Step steps[] = {
        {DaxUp, 3, true, 1, 4, 6, 9},        {DaxUp, 10, true, 1, 1, 6, 6}, // only 3 lines above
        {DaxDown, 5, false, 1, 6, 6, 6},     {DaxDown, 100, true, 1, 31, 6, 31}, // 25 lines below
        {DaxRight, 4, true, 5, 31, 10, 31},  {DaxRight, 2, false, 7, 31, 10, 31},
        {DaxLeft, 10, true, 1, 31, 4, 31}, // only 6 columns to the left
        {DaxLeft, 2, true, 1, 31, 4, 31},
    };
    for (const Step &step : steps) {
        text.scroll(step.direction, step.count, step.with_cursor);
        SCOPED_TRACE(testing::Message() << "to " << step.left << "," << step.top);
        EXPECT_EQ(text.window_left(), step.left);
        EXPECT_EQ(text.window_top(), step.top);
        EXPECT_EQ(text.cursor_column(), step.column);
        EXPECT_EQ(text.cursor_line(), step.line);
        text.render();
        EXPECT_EQ(view.line_numbers[0], step.top - 1);
        if (step.top > 1) {
            std::string shown = "line " + std::to_string(step.top);
            shown = shown.substr(std::min(shown.size(), size_t(step.left - 1)));
            EXPECT_EQ(view.row(0), shown + std::string(20 - shown.size(), ' '));
        }
    }

    // A window scrolled away from the cursor takes it along only as far as
    // the text goes: up to the sentinel, down to the last line.
    text.window_left(7, false);
    go(3, 3);
    text.window_top(20, false);
    text.scroll(DaxLeft, 10, true);
    EXPECT_EQ(text.cursor_column(), 1);
    text.scroll(DaxUp, 30, true);
    EXPECT_EQ(text.window_top(), 1);
    EXPECT_EQ(text.cursor_line(), 1);
    go(1, 31);
    text.window_top(1, false);
    text.scroll(DaxDown, 40, true);
    EXPECT_EQ(text.window_top(), 31);
    EXPECT_EQ(text.cursor_line(), 31);
    go(1, 20);
    text.insert_string("Y", false);
    text.scroll(DaxDown, 2, true);
    EXPECT_EQ(text.cursor_line(), 22);

    lines[10] = "line X12";
    lines[18] = "Yline 20";
    std::string all;
    for (const std::string &line : lines)
        all += line + '\n';
    EXPECT_EQ(contents(text), all);
}

} // namespace
