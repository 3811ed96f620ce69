// The text operations on a DaxText: lines, blocks, paste, sorting, comments,
// case and tabs, each with its undo; sorting and tab expansion of real files
// against coreutils.

#include "recording_view.h"
#include "text_support.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "tests/common/child_process.h"
#include "tests/common/eventually.h"
#include "tests/common/test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

using dax_test::contents;
using dax_test::fill;

namespace {

class DaxOpsTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        DaxSyntaxRegistry::build();
        text.attach_display(&view);
        text.set_insert_mode(true);
    }
    void go(int column, int line)
    {
        text.cursor_line(line);
        text.cursor_column(column);
    }
    void block(int kind, int column, int line, int width_or_end, int lines)
    {
        text.set_block(column, line, width_or_end, lines);
        text.set_block_kind(kind);
    }
    // The operation changes the text to after; undo gives before back, redo after.
    void expect_undo_redo(const std::string &before, const std::string &after)
    {
        EXPECT_EQ(contents(text), after);
        while (text.undo() == 1 && contents(text) != before) {
        }
        EXPECT_EQ(contents(text), before);
        while (text.redo() == 1 && contents(text) != after) {
        }
        EXPECT_EQ(contents(text), after);
    }

    DaxText text;
    RecordingView view{40, 10};
};

TEST_F(DaxOpsTest, SplitAndJoinLines)
{
    fill(text, {"    foo bar", "      x"});
    go(9, 2); // on the b
    EXPECT_EQ(text.split_line(), 0);
    EXPECT_EQ(contents(text), "    foo\n    bar\n      x\n");
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "    foo bar\n      x\n");

    go(3, 2); // inside the indentation: the line goes down whole
    EXPECT_EQ(text.split_line(), 0);
    EXPECT_EQ(contents(text), "\n    foo bar\n      x\n");
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "    foo bar\n      x\n");

    go(1, 2);
    EXPECT_EQ(text.join_next_line(true), 0);
    EXPECT_EQ(contents(text), "    foo bar x\n");
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "    foo bar\n      x\n");
    go(1, 3);
    EXPECT_EQ(text.join_next_line(true), 0); // the last line has no next
    EXPECT_EQ(text.line_count(), 3);

    // What was just typed on the line is joined with it; the cursor stays.
    go(5, 2);
    EXPECT_EQ(text.insert_string("FOO ", false), 0);
    EXPECT_EQ(text.join_next_line(false), 0);
    EXPECT_EQ(contents(text), "    FOO foo bar      x\n");
    EXPECT_EQ(std::make_pair(text.cursor_column(), text.cursor_line()), std::make_pair(5, 2));

    // A TAB behind the trimmed blanks stays one TAB, its fill laid anew where it lands.
    DaxText tabbed;
    fill(tabbed, {"ab", dax_test::with_tab_fill("  \tx", 8)});
    tabbed.cursor_line(2);
    EXPECT_EQ(tabbed.join_next_line(true), 0);
    EXPECT_EQ(contents(tabbed), dax_test::with_tab_fill("ab \tx", 8) + "\n");
}

TEST_F(DaxOpsTest, CopyBlockPieces)
{
    fill(text, {"abcdef", "gh", "ijklmn"});
    EXPECT_EQ(text.copy_block(2), nullptr);
    auto whole = text.copy_block(0);
    EXPECT_TRUE(whole->lines);
    EXPECT_EQ(whole->line_count(), 3);

    block(DaxColumnBlock, 2, 2, 3, 3);
    auto column = text.copy_block(2);
    EXPECT_EQ(std::string(column->first_piece()), "bcd");
    EXPECT_EQ(std::string(column->next_piece()), "h");
    EXPECT_EQ(std::string(column->next_piece()), "jkl");
    EXPECT_EQ(column->next_piece(), nullptr);
    auto padded = text.copy_block(2 | 16);
    padded->first_piece();
    EXPECT_EQ(std::string(padded->next_piece()), "h  ");

    block(DaxStreamBlock, 3, 2, 3, 3); // from column 3 of line 2 to column 2 of line 4
    auto stream = text.copy_block(2);
    EXPECT_TRUE(stream->stream);
    EXPECT_EQ(std::string(stream->first_piece()), "cdef");
    EXPECT_EQ(std::string(stream->next_piece()), "gh");
    EXPECT_EQ(std::string(stream->next_piece()), "ij");

    go(1, 3);
    EXPECT_EQ(std::string(text.copy_block(4)->first_piece()), "gh");
    EXPECT_EQ(text.copy_block(5, 3, 2)->line_count(), 2);

    // The line modes take whole lines whatever the block; the padding flag
    // changes nothing for them.
    auto pieces = [](std::unique_ptr<DaxClipText> clip) {
        if (!clip)
            return std::string("none");
        std::string joined = clip->lines ? "lines:" : "";
        for (const char *piece = clip->first_piece(); piece; piece = clip->next_piece())
            joined += std::string(piece) + "|";
        return joined;
    };
    EXPECT_EQ(pieces(text.copy_block(4)), "lines:gh|");
    EXPECT_EQ(pieces(text.copy_block(4 | 16)), "lines:gh|");
    EXPECT_EQ(pieces(text.copy_block(5, 2, 1)), "lines:abcdef|");
    EXPECT_EQ(pieces(text.copy_block(5, 1, 1)), "lines:abcdef|"); // the sentinel is no line of the text
    EXPECT_EQ(pieces(text.copy_block(5, 3, 5)), "lines:gh|ijklmn|"); // up to the end
    text.clear_block();
    EXPECT_EQ(pieces(text.copy_block(16)), "lines:abcdef|gh|ijklmn|");
    go(1, 1);
    EXPECT_EQ(pieces(text.copy_block(4)), "none");
    go(2, 3);
    EXPECT_EQ(text.insert_string("X", false), 0); // typed, still on the line
    EXPECT_EQ(pieces(text.copy_block(4)), "lines:gXh|");
    EXPECT_EQ(pieces(text.copy_block(0)), "lines:abcdef|gXh|ijklmn|");

    // A block stretched up onto the begin line takes nothing of its marker:
    // its pieces start on the first line of the text, a stream's at its start.
    block(DaxColumnBlock, 2, 1, 3, 2);
    EXPECT_EQ(pieces(text.copy_block(0)), "bcd|");
    block(DaxStreamBlock, 3, 1, 3, 2); // to column 2 of line 2
    EXPECT_EQ(pieces(text.copy_block(0)), "ab|");
    block(DaxColumnBlock, 2, 1, 3, 1);
    EXPECT_EQ(pieces(text.copy_block(0)), "");
    // One grown past the last line (the window's "block-mark-down" does not
    // stop there) takes the lines there are.
    block(DaxColumnBlock, 1, 3, 2, 4);
    EXPECT_EQ(pieces(text.copy_block(0)), "gX|ij|");

    DaxClipText from_string("one\ntwo\nthree");
    EXPECT_TRUE(from_string.stream);
    EXPECT_EQ(from_string.line_count(), 3);
    EXPECT_EQ(from_string.size(), 14);
}

TEST_F(DaxOpsTest, BlockOperationsAndTheirUndo)
{
    const std::vector<std::string> lines = {"l1", "l2", "l3", "l4", "l5"};
    struct Case
    {
        const char *what;
        int kind, column, line, width_or_end, lines;
        std::pair<int, int> cursor;
        int (*operation)(DaxText &);
        std::string after;
        std::vector<std::string> text = {}; // the lines, when not l1 to l5
    };
    auto move = [](DaxText &t) { return t.move_block(); };
    auto copy = [](DaxText &t) { return t.copy_block_to_cursor(nullptr); };
    auto remove = [](DaxText &t) { return t.delete_block(); };
    const Case cases[] = {
        {"line block moved down", DaxLineBlock, 1, 2, 1, 2, {1, 5}, move, "l3\nl4\nl1\nl2\nl5\n"},
        {"line block moved up", DaxLineBlock, 1, 4, 1, 2, {1, 2}, move, "l1\nl3\nl4\nl2\nl5\n"},
        {"line block onto the sentinel", DaxLineBlock, 1, 5, 1, 1, {1, 1}, move, "l4\nl1\nl2\nl3\nl5\n"},
        {"column block moved", DaxColumnBlock, 2, 2, 1, 2, {1, 5}, move, "l\nl\nl3\n1l4\n2l5\n"},
        {"column block moved right on its lines", DaxColumnBlock, 1, 2, 1, 1, {3, 2}, move, "1l\nl2\nl3\nl4\nl5\n"},
        {"line block copied", DaxLineBlock, 1, 2, 1, 2, {1, 6}, copy, "l1\nl2\nl3\nl4\nl5\nl1\nl2\n"},
        {"column block copied", DaxColumnBlock, 2, 2, 1, 2, {1, 4}, copy, "l1\nl2\n1l3\n2l4\nl5\n"},
        {"column block copied past the end", DaxColumnBlock, 2, 2, 1, 2, {1, 6}, copy,
         "l1\nl2\nl3\nl4\n1l5\n2\n"},
        {"lines of two lengths copied as they are", DaxLineBlock, 1, 2, 1, 2, {1, 3}, copy, "ab\nabcd\nab\nabcd\n",
         {"ab", "abcd"}},
        {"stream block deleted", DaxStreamBlock, 2, 2, 2, 3, {1, 2}, remove, "l3\nl4\nl5\n"},
        {"stream block on one line", DaxStreamBlock, 1, 3, 2, 1, {1, 2}, remove, "l1\n2\nl3\nl4\nl5\n"},
        {"line block deleted", DaxLineBlock, 1, 3, 1, 2, {1, 6}, remove, "l1\nl4\nl5\n"},
        {"column block deleted", DaxColumnBlock, 2, 2, 1, 3, {1, 2}, remove, "l\nl\nl\nl4\nl5\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText fresh;
        fresh.attach_display(&view);
        fill(fresh, c.text.empty() ? lines : c.text);
        const std::string before = contents(fresh);
        fresh.set_block(c.column, c.line, c.width_or_end, c.lines);
        fresh.set_block_kind(c.kind);
        fresh.cursor_line(c.cursor.second);
        fresh.cursor_column(c.cursor.first);
        const DaxBlockExtent marked = fresh.block_extent();
        EXPECT_EQ(c.operation(fresh), 0);
        EXPECT_EQ(contents(fresh), c.after);
        EXPECT_TRUE(fresh.modified());
        const DaxBlockExtent done = fresh.block_extent();
        while (fresh.undo() == 1) {
        }
        EXPECT_EQ(contents(fresh), before);
        EXPECT_FALSE(fresh.modified());
        // Undo gives back the block as it was; after a move or a copy the cursor too
        // (a deletion's undo leaves the cursor where the text came back).
        const DaxBlockExtent restored = fresh.block_extent();
        EXPECT_EQ(std::make_tuple(restored.kind, restored.start_column, restored.start_line, restored.end_column,
                                  restored.end_line),
                  std::make_tuple(marked.kind, marked.start_column, marked.start_line, marked.end_column,
                                  marked.end_line));
        if (c.operation != static_cast<int (*)(DaxText &)>(remove)) {
            EXPECT_EQ(std::make_pair(fresh.cursor_column(), fresh.cursor_line()), c.cursor);
        }
        while (fresh.redo() == 1) {
        }
        EXPECT_EQ(contents(fresh), c.after);
        const DaxBlockExtent redone = fresh.block_extent();
        EXPECT_EQ(std::make_tuple(redone.kind, redone.start_column, redone.start_line, redone.end_column,
                                  redone.end_line),
                  std::make_tuple(done.kind, done.start_column, done.start_line, done.end_column, done.end_line));
    }
}

// A block copied to the cursor is marked where it landed, as wide as it is
// there; the cursor stays where it was.
TEST_F(DaxOpsTest, ACopyIsMarkedWhereItLandedAndTheCursorStays)
{
    using dax_test::with_tab_fill;
    struct Case
    {
        const char *what;
        std::vector<std::string> lines;
        DaxBlockExtent block;
        std::pair<int, int> cursor;
        std::string after;
        DaxBlockExtent copy;
    };
    const Case cases[] = {
        {"columns", {"abcd", "efgh", "ijkl"}, {DaxColumnBlock, 2, 2, 3, 3}, {1, 3},
         "abcd\nbcefgh\nfgijkl\n", {DaxColumnBlock, 1, 3, 2, 4}},
        {"columns past the end", {"abcd", "efgh"}, {DaxColumnBlock, 2, 2, 3, 3}, {3, 3},
         "abcd\nefbcgh\n  fg\n", {DaxColumnBlock, 3, 3, 4, 4}},
        // The TAB takes the seven columns up to the next stop where it was, eight where it lands.
        {"a TAB wider where it lands", {"a\tb", "xy"}, {DaxColumnBlock, 2, 2, 8, 2}, {1, 3},
         with_tab_fill("a\tb", 8) + "\n" + with_tab_fill("\txy", 8) + "\n", {DaxColumnBlock, 1, 3, 8, 3}},
        {"lines", {"a", "b", "c"}, {DaxLineBlock, 1, 2, 1, 2}, {1, 4}, "a\nb\nc\na\n", {DaxLineBlock, 1, 5, 1, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText copied;
        std::vector<std::string> lines;
        for (const std::string &line : c.lines)
            lines.push_back(with_tab_fill(line, 8));
        fill(copied, lines);
        copied.set_insert_mode(true);
        const int width_or_end = c.block.kind == DaxLineBlock ? 1 : c.block.end_column - c.block.start_column + 1;
        copied.set_block(c.block.start_column, c.block.start_line, width_or_end,
                         c.block.end_line - c.block.start_line + 1);
        copied.set_block_kind(c.block.kind);
        copied.cursor_line(c.cursor.second);
        copied.cursor_column(c.cursor.first);
        EXPECT_EQ(copied.copy_block_to_cursor(nullptr), 0);
        EXPECT_EQ(contents(copied), c.after);
        const DaxBlockExtent block = copied.block_extent();
        EXPECT_EQ(std::make_tuple(block.kind, block.start_column, block.start_line, block.end_column, block.end_line),
                  std::make_tuple(c.copy.kind, c.copy.start_column, c.copy.start_line, c.copy.end_column,
                                  c.copy.end_line));
        EXPECT_EQ(std::make_pair(copied.cursor_column(), copied.cursor_line()), c.cursor);
        EXPECT_TRUE(copied.modified());
    }

    // Lines from another text are marked as lines in this one, which had no block.
    DaxText source, target;
    fill(source, {"a", "b"});
    source.set_block(1, 2, 1, 2);
    source.set_block_kind(DaxLineBlock);
    fill(target, {"x"});
    target.cursor_line(2);
    EXPECT_EQ(target.copy_block_to_cursor(&source), 0);
    EXPECT_EQ(contents(target), "x\na\nb\n");
    EXPECT_EQ(target.block_kind(), DaxLineBlock);
    EXPECT_EQ(contents(source), "a\nb\n");
}

// A column block moves to the cursor's screen column: on its own rows, right
// of itself, that column counts after it left; into itself it does not move.
// It is marked where it landed, the cursor at its start.
TEST_F(DaxOpsTest, AColumnBlockMovesToTheCursorColumn)
{
    struct Case
    {
        const char *what;
        int block_line; // the block: columns 2 and 3 of two lines from this one
        std::pair<int, int> cursor;
        std::string after;
        DaxBlockExtent moved; // the block after; kind DaxNoBlock: as it was
    };
    const std::string before = "abcd\nefgh\nijkl\n";
    const Case cases[] = {
        {"left on its second row", 2, {1, 3}, "ad\nbceh\nfgijkl\n", {DaxColumnBlock, 1, 3, 2, 4}},
        {"right on its rows", 2, {5, 2}, "adbc\nehfg\nijkl\n", {DaxColumnBlock, 3, 2, 4, 3}},
        {"above its rows, into its columns", 3, {2, 2}, "afgbcd\nejkh\nil\n", {DaxColumnBlock, 2, 2, 3, 3}},
        {"below its rows, right of it, past the end", 2, {5, 4}, "ad\neh\nijklbc\n    fg\n",
         {DaxColumnBlock, 5, 4, 6, 5}},
        {"into itself", 2, {3, 3}, before, {DaxNoBlock, 0, 0, 0, 0}},
        {"onto its first column", 2, {2, 2}, before, {DaxNoBlock, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText moved;
        fill(moved, {"abcd", "efgh", "ijkl"});
        moved.set_insert_mode(true);
        moved.set_block(2, c.block_line, 2, 2);
        moved.set_block_kind(DaxColumnBlock);
        moved.cursor_line(c.cursor.second);
        moved.cursor_column(c.cursor.first);
        EXPECT_EQ(moved.move_block(), 0);
        EXPECT_EQ(contents(moved), c.after);
        const DaxBlockExtent block = moved.block_extent();
        const DaxBlockExtent expected =
            c.moved.kind == DaxNoBlock ? DaxBlockExtent{DaxColumnBlock, 2, c.block_line, 3, c.block_line + 1} : c.moved;
        EXPECT_EQ(std::make_tuple(block.kind, block.start_column, block.start_line, block.end_column, block.end_line),
                  std::make_tuple(expected.kind, expected.start_column, expected.start_line, expected.end_column,
                                  expected.end_line));
        const int cursor_column = c.moved.kind == DaxNoBlock ? c.cursor.first : c.moved.start_column;
        EXPECT_EQ(std::make_pair(moved.cursor_column(), moved.cursor_line()),
                  std::make_pair(cursor_column, c.cursor.second));
        EXPECT_EQ(moved.modified(), c.after != before);
        while (moved.undo() == 1) {
        }
        EXPECT_EQ(contents(moved), before);
    }
}

// Copying or moving a block to the cursor needs a block; a stream block, a
// read-only text and a column block to the sentinel line change nothing,
// while lines go below the sentinel.
TEST_F(DaxOpsTest, BlockCopiesAndMovesRefusedWhereNothingMayChange)
{
    struct Case
    {
        const char *what;
        bool move;
        int kind; // DaxNoBlock: none marked
        bool read_only;
        int cursor_line;
        int result;
        std::string after;
    };
    const std::string before = "ab\ncd\n";
    const Case cases[] = {
        {"copy without a block", false, DaxNoBlock, false, 2, -1, before},
        {"move without a block", true, DaxNoBlock, false, 2, -1, before},
        {"copy of a stream", false, DaxStreamBlock, false, 2, 0, before},
        {"move of a stream", true, DaxStreamBlock, false, 2, 0, before},
        {"copy in a read-only text", false, DaxLineBlock, true, 2, 0, before},
        {"move in a read-only text", true, DaxLineBlock, true, 1, 0, before},
        {"copy of columns to the sentinel", false, DaxColumnBlock, false, 1, 0, before},
        {"move of columns to the sentinel", true, DaxColumnBlock, false, 1, 0, before},
        {"lines moved behind the line before them", true, DaxLineBlock, false, 2, 0, before},
        {"copy of lines below the sentinel", false, DaxLineBlock, false, 1, 0, "cd\nab\ncd\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText kept;
        RecordingView shown{40, 10};
        kept.attach_display(&shown);
        fill(kept, {"ab", "cd"});
        if (c.kind != DaxNoBlock) {
            kept.set_block(1, 3, c.kind == DaxStreamBlock ? 2 : 1, 1); // on "cd"
            kept.set_block_kind(c.kind);
        }
        kept.set_read_only(c.read_only);
        kept.cursor_line(c.cursor_line);
        kept.cursor_column(2);
        const DaxBlockExtent marked = kept.block_extent();
        EXPECT_EQ(c.move ? kept.move_block() : kept.copy_block_to_cursor(nullptr), c.result);
        EXPECT_EQ(contents(kept), c.after);
        if (c.after == before) {
            const DaxBlockExtent block = kept.block_extent();
            EXPECT_EQ(std::make_tuple(block.kind, block.start_column, block.start_line, block.end_line),
                      std::make_tuple(marked.kind, marked.start_column, marked.start_line, marked.end_line));
            EXPECT_FALSE(kept.modified());
            EXPECT_EQ(kept.undo(), 0);
        }
        if (c.result < 0) {
            EXPECT_EQ(shown.messages, (std::vector<std::pair<int, std::string>>{{14, "No block marked"}}));
        }
    }
}

// A deleted column block is unmarked; a cursor on one of its rows but left
// of it keeps its column.
TEST_F(DaxOpsTest, ADeletedColumnBlockIsUnmarkedAndACursorLeftOfItStays)
{
    fill(text, {"abcdef", "ghijkl"});
    block(DaxColumnBlock, 4, 2, 2, 2);
    go(2, 3);
    EXPECT_EQ(text.delete_block(), 0);
    EXPECT_EQ(contents(text), "abcf\nghil\n");
    EXPECT_EQ(text.cursor_column(), 2);
    EXPECT_FALSE(text.has_block());
}

// After a block is deleted the cursor stays on its own text: below deleted
// lines it moves up with it, inside them to the line above; right of a
// deleted rectangle on its rows it moves left by the width, inside it to its
// left edge, counted in the screen columns of its own line (the UTF-8 "ä"
// on line 3 takes two bytes and one column). Rows outside the rectangle keep
// their column.
TEST_F(DaxOpsTest, ADeletedBlockLeavesTheCursorBesideWhatWasRemoved)
{
    struct Case
    {
        const char *what;
        int kind, column, line, width, lines;
        std::pair<int, int> cursor, after; // column, line
    };
    const Case cases[] = {
        {"below deleted lines", DaxLineBlock, 1, 3, 1, 2, {3, 6}, {3, 4}},
        {"inside deleted lines", DaxLineBlock, 1, 3, 1, 2, {3, 4}, {3, 2}},
        {"above deleted lines", DaxLineBlock, 1, 3, 1, 2, {3, 2}, {3, 2}},
        {"inside a rectangle", DaxColumnBlock, 3, 3, 2, 2, {5, 3}, {4, 3}},
        {"right of a rectangle", DaxColumnBlock, 3, 3, 2, 2, {6, 4}, {4, 4}},
        {"right of a rectangle, a row below", DaxColumnBlock, 3, 3, 2, 2, {6, 5}, {6, 5}},
        {"right of a rectangle, a row above", DaxColumnBlock, 3, 3, 2, 2, {6, 2}, {6, 2}},
        {"over a rectangle, a row above", DaxColumnBlock, 3, 3, 2, 2, {4, 2}, {4, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText cut;
        cut.attach_display(&view);
        fill(cut, {"abcdef", "\xC3\xA4hijkl", "mnopqr", "stuvwx", "yz0123", "456789", "ABCDEF"});
        cut.set_block(c.column, c.line, c.width, c.lines);
        cut.set_block_kind(c.kind);
        cut.cursor_line(c.cursor.second);
        cut.cursor_column(c.cursor.first);
        EXPECT_EQ(cut.delete_block(), 0);
        EXPECT_EQ(std::make_pair(cut.cursor_column(), cut.cursor_line()), c.after);
    }
}

TEST_F(DaxOpsTest, MovedLinesLeaveTheirBookmarksAndTheBlockFollows)
{
    fill(text, {"a", "b", "c", "d"});
    text.set_bookmark(2);
    text.set_bookmark(4);
    block(DaxLineBlock, 1, 2, 3, 1);
    go(1, 4);
    EXPECT_EQ(text.move_block(), 0);
    EXPECT_EQ(contents(text), "b\nc\na\nd\n");
    EXPECT_EQ(text.bookmark_count(), 1);
    EXPECT_EQ(text.first_bookmark(), 3); // "c" moved up with its mark
    EXPECT_EQ(text.block_extent().start_line, 4);
    // The block keeps the columns it was marked at, which marking an edge turns into a column block's.
    EXPECT_EQ(text.block_extent().start_column, 1);
    EXPECT_EQ(text.block_extent().end_column, 3);
    EXPECT_EQ(text.cursor_line(), 3);
    EXPECT_EQ(text.move_block(), 0); // onto itself: nothing
    text.clear_block();
    EXPECT_EQ(text.move_block(), -1);
    EXPECT_EQ(view.messages.back(), std::make_pair(14, std::string("No block marked")));
}

// Moved lines keep their colours; the lines they pass keep their bookmarks,
// the cursor line what was just typed on it, and the window the lines it showed.
TEST_F(DaxOpsTest, MovedLinesLeaveTheLinesTheyPassAsTheyWere)
{
    fill(text, {"a", "b", "c", "d"});
    text.set_bookmark(3); // "b"
    go(1, 4);
    text.set_diff_color(1, 2); // "c"
    block(DaxLineBlock, 1, 4, 1, 1);
    go(1, 2);
    EXPECT_EQ(text.move_block(), 0); // up, behind "a"
    EXPECT_EQ(contents(text), "a\nc\nb\nd\n");
    EXPECT_EQ(text.first_bookmark(), 4);
    text.render();
    EXPECT_EQ(view.line_colours[2], 2); // the row of line 3, "c"

    block(DaxLineBlock, 1, 2, 1, 1);
    go(1, 5);
    EXPECT_EQ(text.insert_string("X", false), 0); // still on the line
    EXPECT_EQ(text.move_block(), 0); // "a" down, behind "Xd"
    EXPECT_EQ(contents(text), "c\nb\nXd\na\n");

    std::vector<std::string> lines;
    for (int i = 1; i <= 30; ++i)
        lines.push_back("n" + std::to_string(i));
    DaxText scrolled;
    scrolled.attach_display(&view);
    fill(scrolled, lines);
    scrolled.window_top(10, false);
    scrolled.set_block(1, 2, 1, 2);
    scrolled.set_block_kind(DaxLineBlock);
    scrolled.cursor_line(20);
    const int top = scrolled.window_top();
    EXPECT_EQ(scrolled.move_block(), 0); // "n1" and "n2" from above the window into it
    EXPECT_EQ(scrolled.window_top(), top - 2);

    // The window's top line moved away: the window shows the lines now at its top, from the sentinel on.
    scrolled.clear_block();
    scrolled.window_top(3, false);
    scrolled.set_block(1, 3, 1, 2);
    scrolled.set_block_kind(DaxLineBlock);
    scrolled.cursor_line(10);
    EXPECT_EQ(scrolled.move_block(), 0);
    EXPECT_EQ(scrolled.window_top(), 1);
    scrolled.clear_block();
    scrolled.render();
    EXPECT_EQ(view.row(1).substr(0, 3), "n3 "); // line 2 since the first move
}

// Lines moved out of a comment's way are coloured as the same text read from
// a file is.
TEST_F(DaxOpsTest, MovedLinesAreColouredWhereTheyLand)
{
    QTemporaryDir folder;
    const std::vector<std::string> after = {"int a;", "y */ int c;", "int b;", "/* x"};
    const std::pair<const char *, const char *> files[] = {{"moved.c", "int a;\n/* x\ny */ int c;\nint b;\n"},
                                                           {"read.c", "int a;\ny */ int c;\nint b;\n/* x\n"}};
    DaxText moved, read;
    RecordingView moved_view{20, 6}, read_view{20, 6};
    for (auto [t, v, file] : {std::make_tuple(&moved, &moved_view, files[0]), std::make_tuple(&read, &read_view, files[1])}) {
        const QString path = folder.filePath(file.first);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.second);
        out.close();
        ASSERT_EQ(t->read_file(QFile::encodeName(path).constData()), 0);
        t->attach_display(v);
    }
    moved.set_block(1, 3, 1, 1);
    moved.set_block_kind(DaxLineBlock);
    moved.cursor_line(5);
    EXPECT_EQ(moved.move_block(), 0);
    EXPECT_EQ(contents(moved), contents(read));
    moved.clear_block(); // shown in the block's colour else
    moved.render();
    read.render();
    for (int row = 1; row <= 4; ++row) {
        SCOPED_TRACE(after[size_t(row - 1)]);
        for (int column = 0; column < 12; ++column)
            EXPECT_EQ(moved_view.colour(column, row), read_view.colour(column, row)) << column;
    }
}

TEST_F(DaxOpsTest, PasteKindsAndTheirUndo)
{
    fill(text, {"one", "two", "three"});
    DaxClipText lines;
    lines.lines = true;
    lines.add_piece("A", 1);
    lines.add_piece("B", 1);

    go(1, 1); // on the sentinel: below it
    EXPECT_EQ(text.paste(lines), 0);
    expect_undo_redo("one\ntwo\nthree\n", "A\nB\none\ntwo\nthree\n");
    EXPECT_EQ(text.block_extent().start_line, 2);
    while (text.undo() == 1) {
    }

    // Overwriting lines: undo gives back the lines they replaced.
    text.set_insert_mode(false);
    go(1, 3);
    EXPECT_EQ(text.paste(lines), 0);
    expect_undo_redo("one\ntwo\nthree\n", "one\nA\nB\n");
    while (text.undo() == 1) {
    }
    go(1, 4);
    EXPECT_EQ(text.paste(lines), 0); // past the end the lines are added
    expect_undo_redo("one\ntwo\nthree\n", "one\ntwo\nA\nB\n");
    while (text.undo() == 1) {
    }
    text.set_insert_mode(true);

    DaxClipText stream("X\nY");
    go(3, 2);
    EXPECT_EQ(text.paste(stream), 0);
    expect_undo_redo("one\ntwo\nthree\n", "onX\nYe\ntwo\nthree\n");
    while (text.undo() == 1) {
    }

    DaxClipText column;
    column.add_piece("12", 2);
    column.add_piece("34", 2);
    go(2, 3);
    EXPECT_EQ(text.paste(column), 0);
    expect_undo_redo("one\ntwo\nthree\n", "one\nt12wo\nt34hree\n");
    EXPECT_EQ(text.block_kind(), DaxColumnBlock); // over what was pasted
    const DaxBlockExtent pasted = text.block_extent();
    EXPECT_EQ(std::make_pair(pasted.start_column, pasted.end_column), std::make_pair(2, 3));
    EXPECT_EQ(std::make_pair(pasted.start_line, pasted.end_line), std::make_pair(3, 4));
}

// Each kind of paste, inserted or overwriting, is one undo step that takes
// the text back to unmodified, and one redo. A paste of lines or columns
// leaves the cursor where it was and marks what it pasted.
TEST_F(DaxOpsTest, APasteIsOneUndoStep)
{
    DaxClipText lines, stream("X\nY"), column;
    lines.lines = true;
    lines.add_piece("A", 1);
    lines.add_piece("B", 1);
    column.add_piece("12", 2);
    column.add_piece("34", 2);
    struct Case
    {
        DaxClipText *clip;
        bool insert;
        int column, line;
        std::string after;
    };
    const Case cases[] = {
        {&lines, true, 3, 3, "one\nA\nB\ntwo\nthree\n"}, {&lines, false, 3, 3, "one\nA\nB\n"},
        {&stream, true, 3, 2, "onX\nYe\ntwo\nthree\n"},   {&stream, false, 3, 2, "onX\nY\ntwo\nthree\n"},
        {&column, true, 2, 3, "one\nt12wo\nt34hree\n"},    {&column, false, 2, 3, "one\nt12\nt34ee\n"},
        {&column, true, 2, 4, "one\ntwo\nt12hree\n 34\n"}, {&column, false, 2, 4, "one\ntwo\nt12ee\n 34\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        DaxText pasted;
        fill(pasted, {"one", "two", "three"});
        pasted.set_block(1, 2, 2, 1); // a block marked before comes back with the undo
        pasted.set_block_kind(DaxColumnBlock);
        pasted.set_insert_mode(c.insert);
        pasted.cursor_line(c.line);
        pasted.cursor_column(c.column);
        EXPECT_EQ(pasted.paste(*c.clip), 0);
        EXPECT_EQ(contents(pasted), c.after);
        EXPECT_TRUE(pasted.modified());
        if (!c.clip->stream) { // the cursor keeps its place; what was pasted is marked
            EXPECT_EQ(std::make_pair(pasted.cursor_column(), pasted.cursor_line()), std::make_pair(c.column, c.line));
            EXPECT_EQ(pasted.block_kind(), c.clip->lines ? DaxLineBlock : DaxColumnBlock);
        }
        EXPECT_EQ(pasted.undo(), 1);
        EXPECT_EQ(contents(pasted), "one\ntwo\nthree\n");
        EXPECT_FALSE(pasted.modified());
        const DaxBlockExtent block = pasted.block_extent();
        EXPECT_EQ(block.kind, DaxColumnBlock);
        EXPECT_EQ(std::make_pair(block.start_column, block.end_column), std::make_pair(1, 2));
        EXPECT_EQ(std::make_pair(block.start_line, block.end_line), std::make_pair(2, 2));
        EXPECT_EQ(pasted.redo(), 1);
        EXPECT_EQ(contents(pasted), c.after);
        EXPECT_EQ(pasted.undo(), 1);
        EXPECT_EQ(contents(pasted), "one\ntwo\nthree\n");
    }
}

// An empty column piece pasted over a line takes nothing from it, though
// its column falls inside a wide character there.
TEST_F(DaxOpsTest, AnEmptyColumnPieceOverwritesNothing)
{
    fill(text, {"abc", "\xE4\xB8\xAD" "x"}); // the CJK character takes screen columns 1 and 2
    text.set_insert_mode(false);
    go(2, 2);
    DaxClipText column;
    column.add_piece("1", 1);
    column.add_piece("", 0);
    EXPECT_EQ(text.paste(column), 0);
    EXPECT_EQ(contents(text), "a1c\n\xE4\xB8\xAD" "x\n");
}

// A column clip of empty pieces (a block marked right of short lines) pasted
// inside the text changes nothing, so the text stays unmodified; lines it
// adds past the end are a change.
TEST_F(DaxOpsTest, APasteOfEmptyColumnPiecesLeavesTheTextUnmodified)
{
    DaxClipText empty;
    empty.add_piece("", 0);
    empty.add_piece("", 0);
    struct Case
    {
        bool insert;
        int line;
        std::string after;
    };
    const Case cases[] = {
        {true, 2, "one\ntwo\n"}, {false, 2, "one\ntwo\n"}, {true, 3, "one\ntwo\n\n"}, {false, 3, "one\ntwo\n\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after + (c.insert ? "" : ", overwriting"));
        DaxText pasted;
        fill(pasted, {"one", "two"});
        pasted.set_insert_mode(c.insert);
        pasted.cursor_line(c.line);
        pasted.cursor_column(2);
        EXPECT_EQ(pasted.paste(empty), 0);
        EXPECT_EQ(contents(pasted), c.after);
        EXPECT_EQ(pasted.modified(), c.after != "one\ntwo\n");
    }
}

// A column clip's pieces take the encoding of the lines they land in, the
// line being typed in as its keys left it: "\xE4" typed makes it Latin-1.
TEST_F(DaxOpsTest, ClipPiecesTakeTheEncodingOfTheLineBeingTyped)
{
    fill(text, {"ab", "cd"});
    go(2, 3);
    EXPECT_EQ(text.insert_string("\xE4", false), 0);
    DaxClipText column;
    column.add_piece("\xC3\xA9", 2);
    column.add_piece("\xC3\xA9", 2);
    QString unwritable;
    const std::unique_ptr<DaxClipText> encoded = text.clip_for_lines(column, true, 3, unwritable);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(std::string(encoded->first_piece()), "\xC3\xA9");
    EXPECT_EQ(std::string(encoded->next_piece()), "\xE9");
}

// What goes in for a marked stream takes the encoding of the line that stays
// of it: its first line's start joined by the last line's rest. One line's
// bytes keep their encoding though its start alone reads as UTF-8; a last
// line's rest joins a UTF-8 start as UTF-8. The line being typed in counts
// as its keys left it.
TEST_F(DaxOpsTest, AStreamGivesWayToTheEncodingOfWhatStaysOfItsLines)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> lines;
        int start_column, end_column, line_count;
        bool utf8;
    };
    const Case cases[] = {
        {"a Latin-1 line whose start reads as UTF-8", {"\xC3\xA9xy\xE4"}, 3, 4, 1, false},
        {"a Latin-1 rest behind a UTF-8 start", {"\xC3\xA9x", "y\xE4"}, 3, 2, 2, true},
        // The line as a whole counts: a rest can complete the character that the start cuts.
        {"a rest that completes the start's last character", {"x\xC3", "\xA9y"}, 3, 1, 2, true},
        {"a UTF-8 rest that does so once in Latin-1", {"x\xC3", "\xC2\xA9y"}, 3, 1, 2, true},
        {"a rest that completes a four-byte character", {"x\xF0\x9F", "\x98\x80z"}, 4, 1, 2, true},
        {"a rest that completes it from its first byte on", {"x\xF0", "\x9F\x98\x80z"}, 3, 1, 2, true},
        {"a rest that completes it from its last byte on", {"x\xF0\x9F\x98", "\x80z"}, 5, 1, 2, true},
        {"a rest that leaves the start's last character cut", {"x\xC3", "y"}, 3, 1, 2, false},
        {"a rest with a byte too many for the start's last character", {"x\xC3", "\xA9\xA9y"}, 3, 1, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText marked;
        fill(marked, c.lines);
        marked.set_block(c.start_column, 2, c.end_column, c.line_count);
        marked.set_block_kind(DaxStreamBlock);
        EXPECT_EQ(marked.stream_start_takes_utf8(), c.utf8);
    }

    fill(text, {"xy"});
    go(1, 2);
    EXPECT_EQ(text.insert_string("\xE4", false), 0);
    block(DaxStreamBlock, 3, 2, 4, 1); // the x
    EXPECT_FALSE(text.stream_start_takes_utf8());
}

TEST_F(DaxOpsTest, AnEditBeforeATabLaysItsFillAnewWithItsUndo)
{
    using dax_test::with_tab_fill;
    fill(text, {with_tab_fill("ab\tc\td", 8)});
    go(1, 2);
    EXPECT_EQ(text.insert_string("XYZ", false), 0);
    EXPECT_EQ(text.cursor_column(), 1); // laying the fill leaves the cursor where the keys are
    expect_undo_redo(with_tab_fill("ab\tc\td", 8) + "\n", with_tab_fill("XYZab\tc\td", 8) + "\n");
    go(1, 2);
    EXPECT_EQ(text.delete_chars(4), 0);
    expect_undo_redo(with_tab_fill("XYZab\tc\td", 8) + "\n", with_tab_fill("b\tc\td", 8) + "\n");
}

// A byte typed behind the TABs that makes a UTF-8 line Latin-1 counts its
// columns anew: each TAB gets the fill of its new column (with_tab_fill counts
// bytes, as a Latin-1 line does), a TAB whose column stays keeps its own.
TEST_F(DaxOpsTest, AnEditThatChangesTheLinesEncodingLaysEveryTabAnew)
{
    using dax_test::with_tab_fill;
    const std::string six(6, ' '), seven(7, ' ');
    const struct
    {
        const char *what;
        std::string stored; // a UTF-8 line with its fills
        std::string typed;  // its bytes without fills, with the Latin-1 byte typed at the end
    } cases[] = {
        {"ASCII before the TABs: the fills stay", "a\t" + six + "\t" + seven + "c\xC3\xA9", "a\t\tc\xC3\xA9\xE9"},
        {"a two-byte character before them", "\xC3\xA9\t" + six + "\t" + seven + "c", "\xC3\xA9\t\tc\xE9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText edited;
        fill(edited, {c.stored});
        edited.set_insert_mode(true);
        edited.cursor_line(2);
        edited.cursor_column(int(c.stored.size()) + 1);
        EXPECT_EQ(edited.insert_string("\xE9", false), 0);
        EXPECT_EQ(contents(edited), with_tab_fill(c.typed, 8) + "\n");
        EXPECT_EQ(edited.undo(), 1);
        EXPECT_EQ(contents(edited), c.stored + "\n");
    }
}

// A fill is the spaces up to the TAB's stop: blanks typed behind it are text
// of their own and stay, and a fill cut short at the line end counts up to
// there, not into the bytes an edit of a longer line left behind it.
TEST_F(DaxOpsTest, ATabsFillIsOnlyItsOwnBlanks)
{
    using dax_test::with_tab_fill;
    fill(text, {std::string(12, ' '), "a\t   ", with_tab_fill("a\t  x", 8)});
    go(1, 2);
    text.insert_string("y", false); // the edit buffer holds blanks up to column 13
    for (const int line : {3, 4}) {
        go(1, line);
        text.insert_string("Z", false);
    }
    EXPECT_EQ(contents(text), "y" + std::string(12, ' ') + "\n" + with_tab_fill("Za\t", 8) + "\n" +
                                  with_tab_fill("Za\t  x", 8) + "\n");
}

TEST_F(DaxOpsTest, SortingAColumnBlockAndItsUndo)
{
    fill(text, {"1 c", "2 a", "3 b", "x"});
    text.set_bookmark(2);
    block(DaxColumnBlock, 3, 2, 1, 3);
    EXPECT_EQ(text.sort_lines(true), 0);
    EXPECT_EQ(contents(text), "2 a\n3 b\n1 c\nx\n");
    EXPECT_EQ(text.first_bookmark(), 4); // with its line
    EXPECT_EQ(text.sort_lines(false), 0);
    EXPECT_EQ(contents(text), "1 c\n3 b\n2 a\nx\n");
    text.undo();
    text.undo();
    EXPECT_EQ(contents(text), "1 c\n2 a\n3 b\nx\n");

    // A line block grown by lines past the text's end sorts the lines up to the end.
    block(DaxLineBlock, 1, 3, 1, 5);
    EXPECT_EQ(text.sort_lines(true), 0);
    EXPECT_EQ(contents(text), "1 c\n2 a\n3 b\nx\n");
    EXPECT_EQ(text.sort_lines(false), 0);
    EXPECT_EQ(contents(text), "1 c\nx\n3 b\n2 a\n");
}

// The undo of a sort puts back the cursor, the window and the block as they
// were when it sorted.
TEST_F(DaxOpsTest, TheUndoOfASortPutsBackCursorWindowAndBlock)
{
    std::vector<std::string> lines;
    for (int i = 30; i > 0; --i)
        lines.push_back("l" + std::to_string(i));
    fill(text, lines);
    text.window_top(10, false);
    go(2, 12);
    block(DaxLineBlock, 1, 5, 1, 20);
    EXPECT_EQ(text.sort_lines(true), 0);
    text.clear_block();
    go(1, 30);
    text.window_top(25, false);
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text).substr(0, 8), "l30\nl29\n");
    EXPECT_EQ(std::make_pair(text.cursor_column(), text.cursor_line()), std::make_pair(2, 12));
    EXPECT_EQ(text.window_top(), 10);
    EXPECT_EQ(text.block_kind(), DaxLineBlock);
    EXPECT_EQ(std::make_pair(text.block_extent().start_line, text.block_extent().end_line), std::make_pair(5, 24));
}

// Sorting takes the line being typed in as the keys left it; a block of one
// line leaves the text alone.
TEST_F(DaxOpsTest, SortingTakesTheTypedLineAndLeavesOneLineAlone)
{
    fill(text, {"b", "c"});
    go(1, 3);
    EXPECT_EQ(text.insert_string("a", false), 0);
    EXPECT_EQ(text.sort_lines(true), 0);
    EXPECT_EQ(contents(text), "ac\nb\n");

    DaxText one;
    fill(one, {"b", "a"});
    one.set_block(1, 3, 1, 1);
    one.set_block_kind(DaxLineBlock);
    EXPECT_EQ(one.sort_lines(false), 0);
    EXPECT_EQ(contents(one), "b\na\n");
    EXPECT_FALSE(one.modified());
    EXPECT_EQ(one.undo(), 0); // nor leaves an undo step
}

TEST_F(DaxOpsTest, CommentsCaseAndTabsInABlock)
{
    fill(text, {"ab", "c\xE4"});
    block(DaxLineBlock, 1, 2, 1, 2);
    EXPECT_EQ(text.insert_block_comment(true), 0);
    expect_undo_redo("ab\nc\xE4\n", "//ab\n//c\xE4\n");
    text.undo();
    EXPECT_EQ(text.insert_block_comment(false), 0);
    EXPECT_EQ(contents(text), "{*ab*}\n{*c\xE4*}\n");
    text.undo();
    // A stream block's comment opens at its start and closes at its end; a
    // column block's opens at its left edge, and the block moves behind it.
    block(DaxStreamBlock, 2, 2, 2, 2);
    EXPECT_EQ(text.insert_block_comment(false), 0);
    EXPECT_EQ(contents(text), "a{*b*}\n{*c*}\xE4\n");
    text.undo();
    block(DaxColumnBlock, 2, 2, 1, 2);
    EXPECT_EQ(text.insert_block_comment(true), 0);
    EXPECT_EQ(contents(text), "a//b\nc//\xE4\n");
    EXPECT_EQ(text.block_extent().start_column, 4);
    text.undo();
    EXPECT_EQ(contents(text), "ab\nc\xE4\n");
    block(DaxLineBlock, 1, 2, 1, 2);

    EXPECT_EQ(text.convert_case(true), 0);
    expect_undo_redo("ab\nc\xE4\n", "AB\nC\xC4\n");
    EXPECT_EQ(text.convert_case(false), 0);
    EXPECT_EQ(contents(text), "ab\nc\xE4\n");

    // With a C file type its comments are taken, and removed again.
    DaxText c;
    fill(c, {"int x;", "int y;"});
    c.set_file_type("C/C++");
    c.set_block(1, 2, 1, 2);
    c.set_block_kind(DaxLineBlock);
    c.insert_block_comment(false);
    EXPECT_EQ(contents(c), "/*int x;*/\n/*int y;*/\n");
    c.remove_block_comment();
    EXPECT_EQ(contents(c), "int x;\nint y;\n");

    DaxText tabs;
    tabs.set_tab_width(4);
    fill(tabs, {"a   b", "\t   x"});
    EXPECT_EQ(tabs.convert_tabs_in_block(true), 0);
    EXPECT_EQ(contents(tabs), "a\t  b\n\t   x\n");
    EXPECT_EQ(tabs.convert_tabs_in_block(false), 0);
    EXPECT_EQ(contents(tabs), "a   b\n    x\n");
    // A TAB inside the blanks that a new TAB covers turns into fill.
    DaxText inner;
    inner.set_tab_width(4);
    fill(inner, {"a \t b"}); // "a \tb" as read: the TAB in column 3 has one blank of fill
    EXPECT_EQ(inner.convert_tabs_in_block(true), 0);
    EXPECT_EQ(contents(inner), "a\t  b\n");

    // On a UTF-8 line the stops count characters: "é" takes one column.
    for (const bool whole_text : {false, true}) {
        DaxText utf8;
        utf8.set_tab_width(4);
        fill(utf8, {"\xC3\xA9      b"});
        EXPECT_EQ(whole_text ? utf8.convert_tabs(false) : utf8.convert_tabs_in_block(true), 0);
        EXPECT_EQ(contents(utf8), "\xC3\xA9\t     b\n");
        EXPECT_TRUE(utf8.modified());
    }
}

// The comment marks are the file type's; a type without line or block
// comments takes "//" or "{*" "*}" in their place.
TEST_F(DaxOpsTest, CommentMarksComeFromTheFileType)
{
    struct Case
    {
        const char *type;
        std::string line_commented, block_commented;
    };
    const Case cases[] = {
        {nullptr, "//ab\n", "{*ab*}\n"}, {"C/C++", "//ab\n", "/*ab*/\n"}, {"Shell", "#ab\n", "{*ab*}\n"},
        {"ASAP2", "//ab\n", "/*ab*/\n"},  {"HTML", "//ab\n", "<ab>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type ? c.type : "no type");
        for (const bool line_comments : {true, false}) {
            DaxText typed;
            fill(typed, {"ab"});
            if (c.type)
                typed.set_file_type(c.type);
            typed.set_block(1, 2, 1, 1);
            typed.set_block_kind(DaxLineBlock);
            EXPECT_EQ(typed.insert_block_comment(line_comments), 0);
            EXPECT_EQ(contents(typed), line_comments ? c.line_commented : c.block_commented);
        }
    }
}

// Block comments close in one column behind the longest line of the block
// (lines outside it do not count), a stream block's last one where the
// block ends; a stream block's line comments go at its start on its first
// line and at the indentation on the others.
TEST_F(DaxOpsTest, CommentsFollowTheBlocksLines)
{
    struct Case
    {
        const char *what;
        int kind, column, line, width_or_end, count;
        bool line_comments;
        std::string after;
    };
    const Case cases[] = {
        {"a line block", DaxLineBlock, 1, 2, 1, 2, false, "{*ab*}\n{*c *}\n  x\nlonger line\n"},
        {"a stream block's ends", DaxStreamBlock, 2, 2, 4, 3, false, "a{*b *}\n{*c  *}\n  {*x*}\nlonger line\n"},
        {"a stream block ending in the indentation", DaxStreamBlock, 2, 2, 2, 3, false,
         "a{*b *}\n{*c  *}\n  x\nlonger line\n"},
        {"a stream block ending where the last line's text begins", DaxStreamBlock, 2, 2, 3, 3, false,
         "a{*b *}\n{*c  *}\n  x\nlonger line\n"},
        {"a stream block of whole lines", DaxStreamBlock, 1, 2, 1, 3, true, "//ab\n//c\n  x\nlonger line\n"},
        {"a stream block on one line's indentation", DaxStreamBlock, 1, 4, 3, 1, false,
         "ab\nc\n{*  *}x\nlonger line\n"},
        {"a stream block's line comments", DaxStreamBlock, 2, 2, 4, 3, true, "a//b\n//c\n  //x\nlonger line\n"},
        {"a column block", DaxColumnBlock, 2, 3, 2, 2, false, "ab\nc{*  *}\n {* x*}\nlonger line\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText commented;
        fill(commented, {"ab", "c", "  x", "longer line"});
        commented.set_block(c.column, c.line, c.width_or_end, c.count);
        commented.set_block_kind(c.kind);
        EXPECT_EQ(commented.insert_block_comment(c.line_comments), 0);
        EXPECT_EQ(contents(commented), c.after);
        commented.undo();
        EXPECT_EQ(contents(commented), "ab\nc\n  x\nlonger line\n") << "one undo takes every mark back";
    }
}

// The block's kind, start column and line, end column and line.
std::tuple<int, int, int, int, int> block_of(const DaxText &text)
{
    const DaxBlockExtent block = text.block_extent();
    return std::make_tuple(block.kind, block.start_column, block.start_line, block.end_column, block.end_line);
}

// What a block marks, one line a piece, without the comment marks and the
// box's padding in it.
std::string marked_code(DaxText &text)
{
    std::string code;
    const std::unique_ptr<DaxClipText> clip = text.copy_block(2);
    for (const char *piece = clip->first_piece(); piece; piece = clip->next_piece())
        code += std::string(piece) + "\n";
    for (const char *mark : {"/*", "*/", "//", " \n"}) {
        for (size_t at; (at = code.find(mark)) != std::string::npos;)
            code.erase(at, mark[0] == ' ' ? 1 : 2);
    }
    return code;
}

// Comments put in over a block come out again over the same block: no line
// is left with a comment that "Remove comment" does not find (the box's
// padding stays). A block marked by whole lines ends at the first column of
// the next line, which it does not touch. Inserted marks leave the block
// over the code it marked; a stream block's last line takes a box's end mark
// too, and keeps its end where a line comment took the place of code. Undo
// gives the block back with the text, redo the block as the comment left it.
TEST_F(DaxOpsTest, CommentsPutInOverABlockComeOutOverTheSameBlock)
{
    struct Case
    {
        const char *what;
        int kind, column, line, width_or_end, count;
    };
    const Case cases[] = {
        {"a line block", DaxLineBlock, 1, 2, 1, 2},
        {"a stream block of whole lines", DaxStreamBlock, 1, 2, 1, 3},
        {"a stream block ending in the indentation", DaxStreamBlock, 1, 2, 2, 3},
        {"a stream block ending inside its last line", DaxStreamBlock, 1, 2, 5, 3},
        {"a stream block inside one line", DaxStreamBlock, 3, 3, 6, 1},
        {"a column block", DaxColumnBlock, 3, 3, 3, 2},
    };
    const std::vector<std::string> lines = {"int b;", "  int a;", "  return a;"};
    for (const Case &c : cases) {
        for (const bool line_comments : {true, false}) {
            for (const bool insert_mode : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (line_comments ? ", line comments" : ", box comments") +
                             (insert_mode ? "" : ", overwriting"));
                DaxText typed;
                fill(typed, lines);
                typed.set_file_type("C/C++");
                typed.set_insert_mode(insert_mode);
                typed.set_block(c.column, c.line, c.width_or_end, c.count);
                typed.set_block_kind(c.kind);
                const auto marked = block_of(typed);
                const std::string code = marked_code(typed);
                ASSERT_EQ(typed.insert_block_comment(line_comments), 0);
                const std::string commented = contents(typed);
                const auto holding = block_of(typed);
                if (insert_mode) {
                    EXPECT_EQ(marked_code(typed), code);
                }
                if (c.kind == DaxLineBlock || (c.kind == DaxStreamBlock && line_comments && !insert_mode)) {
                    EXPECT_EQ(holding, marked);
                }
                typed.undo();
                EXPECT_EQ(contents(typed), "int b;\n  int a;\n  return a;\n");
                EXPECT_EQ(block_of(typed), marked);
                typed.redo();
                EXPECT_EQ(contents(typed), commented);
                EXPECT_EQ(block_of(typed), holding);
                // Overwriting marks took the place of code; a column block
                // moved on with its text, away from its begin marks.
                if (!insert_mode || c.kind == DaxColumnBlock)
                    continue;
                ASSERT_EQ(typed.remove_block_comment(), 0);
                std::string text = contents(typed);
                for (size_t blanks; (blanks = text.find(" \n")) != std::string::npos;)
                    text.erase(blanks, 1);
                EXPECT_EQ(text, "int b;\n  int a;\n  return a;\n");
            }
        }
    }
}

// Removing comments takes, on each line of the block, the first line comment
// and the first whole block comment that start inside the block's range. A
// block comment that ends beyond the range or on another line stays, and so
// do comment marks inside a string.
TEST_F(DaxOpsTest, RemovingCommentsTakesWholeCommentsInsideTheBlock)
{
    struct Case
    {
        const char *what, *type;
        std::vector<std::string> lines;
        int kind, column, line, width_or_end, count;
        std::string after;
    };
    const Case cases[] = {
        {"both kinds on a line", "C/C++", {"/*a*/ x // b", "", "s = \"//\";"}, DaxLineBlock, 1, 2, 1, 3,
         "a x  b\n\ns = \"//\";\n"},
        {"an empty line", "C/C++", {"x", "", "// y"}, DaxLineBlock, 1, 2, 1, 3, "x\n\n y\n"},
        {"the first block comment only", "C/C++", {"/*a*/ /*b*/"}, DaxLineBlock, 1, 2, 1, 1, "a /*b*/\n"},
        {"a block comment over two lines", "C/C++", {"x /* a", "b */ y"}, DaxLineBlock, 1, 2, 1, 2,
         "x /* a\nb */ y\n"},
        // Comments do not nest: the second begin mark is text of the comment
        // opened above, which ends at its first end mark; the next comment is whole.
        {"the rest of a comment opened above", "C/C++", {"x /* a", "/* b */ /*c*/ y"}, DaxLineBlock, 1, 3, 1, 1,
         "x /* a\n/* b */ c y\n"},
        {"a comment closed where the line starts", "C/C++", {"x /* a", "*/ /*c*/ y"}, DaxLineBlock, 1, 3, 1, 1,
         "x /* a\n*/ c y\n"},
        {"a comment the removal above opened", "C/C++", {"/* a /* b */", "/* c */ d"}, DaxLineBlock, 1, 2, 1, 2,
         " a /* b \n/* c */ d\n"},
        {"a shell script's line comment", "Shell", {"x # c"}, DaxLineBlock, 1, 2, 1, 1, "x  c\n"},
        {"a type without line comments", "ASAP2", {"/*a*/ x"}, DaxLineBlock, 1, 2, 1, 1, "a x\n"},
        {"a stream block's edges", "C/C++", {"x // a", "/*b*/ y", "u // v"}, DaxStreamBlock, 5, 2, 2, 3,
         "x // a\nb y\nu // v\n"},
        {"a column block's edges", "C/C++", {"/*a*/ //b", "xx /*dd*/"}, DaxColumnBlock, 3, 2, 6, 2,
         "/*a*/ b\nxx /*dd*/\n"},
        {"the second of two comments side by side", "C/C++", {"/*a*//*b*/"}, DaxColumnBlock, 6, 2, 5, 1,
         "/*a*/b\n"},
        // Colours are kept in runs of at most 65535 bytes: each comment's second
        // run starts with a begin mark, which is comment text.
        {"a line comment longer than a run", "C/C++", {"x //" + std::string(65533, 'c') + "/*y*/"}, DaxLineBlock,
         1, 2, 1, 1, "x " + std::string(65533, 'c') + "/*y*/\n"},
        {"a block comment longer than a run", "C/C++", {"/*" + std::string(65533, 'c') + "/*y*/"}, DaxLineBlock, 1,
         2, 1, 1, std::string(65533, 'c') + "/*y\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText typed;
        fill(typed, c.lines);
        typed.set_file_type(c.type);
        typed.set_block(c.column, c.line, c.width_or_end, c.count);
        typed.set_block_kind(c.kind);
        const std::string before = contents(typed);
        EXPECT_EQ(typed.remove_block_comment(), 0);
        EXPECT_EQ(contents(typed), c.after);
        if (c.after != before) { // one undo step gives all back
            EXPECT_EQ(typed.undo(), 1);
            EXPECT_EQ(contents(typed), before);
            EXPECT_FALSE(typed.modified());
        }
    }

    // The line being typed in counts as its keys left it.
    DaxText typed;
    fill(typed, {"x"});
    typed.set_file_type("C/C++");
    typed.set_block(1, 2, 1, 1);
    typed.set_block_kind(DaxLineBlock);
    typed.cursor_line(2);
    EXPECT_EQ(typed.insert_string("//", false), 0);
    EXPECT_EQ(typed.remove_block_comment(), 0);
    EXPECT_EQ(contents(typed), "x\n");

    // Whether a line starts inside a comment follows the line right above it,
    // not the line typed in last: neither one the removal just edited two
    // lines up, nor one typed on below before the cursor moved up.
    {
        SCOPED_TRACE("a removal two lines up");
        DaxText edited;
        fill(edited, {"/*a*/ x /* b", "c */", "/* d */"});
        edited.set_file_type("C/C++");
        edited.set_block(1, 2, 1, 3);
        edited.set_block_kind(DaxLineBlock);
        EXPECT_EQ(edited.remove_block_comment(), 0);
        EXPECT_EQ(contents(edited), "a x /* b\nc */\n d \n");
    }
    {
        SCOPED_TRACE("a comment typed below");
        DaxText edited;
        fill(edited, {"x", "/* d */", ""});
        edited.set_file_type("C/C++");
        edited.cursor_line(4);
        EXPECT_EQ(edited.insert_string("/* b", false), 0);
        edited.cursor_line(2);
        edited.set_block(1, 3, 1, 1);
        edited.set_block_kind(DaxLineBlock);
        EXPECT_EQ(edited.remove_block_comment(), 0);
        EXPECT_EQ(contents(edited), "x\n d \n/* b\n");
    }

    // Without a file type nothing is highlighted as a comment.
    fill(text, {"/*a*/ // b"});
    block(DaxLineBlock, 1, 2, 1, 1);
    EXPECT_EQ(text.remove_block_comment(), 0);
    EXPECT_EQ(contents(text), "/*a*/ // b\n");
    EXPECT_EQ(text.undo(), 0);
}

// Case and tab changes take the line being typed in as the keys left it;
// those with an undo take it back in one step, to what was typed.
TEST_F(DaxOpsTest, CaseAndTabChangesTakeTheTypedLine)
{
    struct Case
    {
        const char *what;
        std::function<int(DaxText &)> run;
        std::string after;
        bool undone;
    };
    const Case cases[] = {
        {"upper case", [](DaxText &t) { return t.convert_case(true); }, "A   B\nC   D\n", true},
        {"tabs in the block", [](DaxText &t) { return t.convert_tabs_in_block(true); }, "a\t  b\nc\t  d\n", true},
        {"tabs", [](DaxText &t) { return t.convert_tabs(false); }, "a\t  b\nc\t  d\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText typed;
        typed.set_tab_width(4);
        fill(typed, {"ab", "c   d"});
        typed.set_block(1, 2, 1, 2);
        typed.set_block_kind(DaxLineBlock);
        typed.cursor_line(2);
        typed.cursor_column(2);
        EXPECT_EQ(typed.insert_string("   ", false), 0);
        EXPECT_EQ(c.run(typed), 0);
        EXPECT_EQ(contents(typed), c.after);
        EXPECT_TRUE(typed.modified());
        if (c.undone) {
            EXPECT_EQ(typed.undo(), 1);
            EXPECT_EQ(contents(typed), "a   b\nc   d\n");
        }
    }
}

std::string run(const QString &program, const QStringList &arguments, const QString &input)
{
    QProcess process;
    process.setProcessEnvironment([] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", "C");
        return environment;
    }());
    process.setStandardInputFile(input);
    process.start(program, arguments);
    process.waitForFinished(vyr_test::patience_ms);
    return process.readAllStandardOutput().toStdString();
}

// The tab commands of the whole text change bytes in place on every line: a
// run of blanks that reaches a tab stop starts with a TAB (a lone blank just
// before a stop is a TAB without fill), stops counted behind the TABs made
// before it on the line; blanks that a character parts from the stop stay,
// and a TAB among a new TAB's blanks becomes fill. The bytes are those of the
// same command run as a block command without a block. The window shows the
// change at once.
TEST_F(DaxOpsTest, TabCommandsOfTheWholeTextChangeEveryLineInPlace)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> stored;
        bool to_spaces;
        std::string after;
        std::string shown; // the first line on the screen, TABs shown as \xBB
    };
    const Case cases[] = {
        {"tabs", {"a   b   c", "    x"}, false, "a\t  b\t  c\n\t   x\n", "a\xBB  b\xBB  c"},
        {"stops behind a new tab", {"a   bc  d"}, false, "a\t  bc\t d\n", "a\xBB  bc\xBB d"},
        {"blanks short of a stop", {"a b  c"}, false, "a b\t c\n", "a b\xBB c"},
        {"blanks at the end", {"abcd    ", "a   "}, false, "abcd\t   \na\t  \n", "abcd\xBB   "},
        {"a tab among a new tab's blanks", {"a \t b"}, false, "a\t  b\n", "a\xBB  b"},
        {"a tab among a new tab's blanks behind a tab", {"ab\t x \t y"}, false, "ab\t x\t  y\n", "ab\xBB x\xBB  y"},
        {"a tab at the stop that a new tab's blanks reach", {"a  \tb"}, false, "a\t  b\n", "a\xBB  b"},
        {"a lone blank at the end before a stop", {"abc "}, false, "abc\t\n", "abc\xBB"},
        {"blanks behind characters of two bytes", {"\xC3\xA9\xC3\xA9  x"}, false, "\xC3\xA9\xC3\xA9\t x\n",
         "\xE9\xE9\xBB x"},
        {"a blank that carries a mark at the stop", {"abcde   \xCC\x81x"}, false, "abcde   \xCC\x81x\n", "abcde   x"},
        // Behind a longer line whose byte past this one's end is inside a character.
        // Bytes that would read as a UTF-8 character take a column each on a Latin-1 line.
        {"a Latin-1 line", {"\xC3\xA9\xE4     x"}, false, "\xC3\xA9\xE4\t\t   x\n", "\xC3\xA9\xE4\xBB\xBB   x"},
        {"blanks at the end of a UTF-8 line",
         {"\xC3\xA9 x\xC3\xA9", "\xC3\xA9   "},
         false,
         "\xC3\xA9 x\xC3\xA9\n\xC3\xA9\t  \n",
         "\xE9 x\xE9"},
        {"spaces", {"a\t  b", "\t   x"}, true, "a   b\n    x\n", "a   b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText tabs;
        RecordingView window{20, 5};
        window.tabs = true;
        tabs.attach_display(&window);
        tabs.set_tab_width(4);
        fill(tabs, c.stored);
        tabs.render();
        EXPECT_EQ(tabs.convert_tabs(c.to_spaces), 0);
        EXPECT_EQ(contents(tabs), c.after);
        EXPECT_TRUE(tabs.modified());
        tabs.render();
        EXPECT_EQ(window.row(1).substr(0, c.shown.size()), c.shown);

        DaxText unmarked;
        unmarked.set_tab_width(4);
        fill(unmarked, c.stored);
        const std::string before = contents(unmarked);
        EXPECT_EQ(unmarked.convert_tabs_in_block(!c.to_spaces), 0);
        EXPECT_EQ(contents(unmarked), c.after) << "the block command";
        // The block command's undo goes back to the opening bytes (the
        // whole-text command is the one without undo).
        while (unmarked.undo() == 1) {
        }
        EXPECT_EQ(contents(unmarked), before) << "undone";
    }
}

TEST_F(DaxOpsTest, RealFilesSortLikeSortAndExpandLikeExpand)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy");
    const QString readme = vyr_test::source_dir() + "/README.md";
    for (const bool ascending : {true, false}) {
        DaxText sorted;
        ASSERT_EQ(sorted.read_file(readme.toLocal8Bit().constData()), 0);
        EXPECT_EQ(sorted.sort_lines(ascending), 0);
        ASSERT_EQ(sorted.write_file(copy.toLocal8Bit().constData()), 0);
        EXPECT_EQ(dax_test::read_file(copy), run("sort", ascending ? QStringList{} : QStringList{"-r"}, readme));
    }

    // Files with TABs inside lines, read at one width, changed to another and back.
    VYR_REQUIRE_TESTDATA();
    const QString data = vyr_test::configured_testdata_dir();
    const QStringList tabbed = {data + "/ldf/ldfparser/examples/network.ldf",
                                data + "/ldf/ldfparser/tests/ldf/valid.ldf"};
    for (const QString &file : tabbed) {
        SCOPED_TRACE(file.toStdString());
        for (int width : {3, 4, 8}) {
            DaxText expanded;
            expanded.set_tab_width(width);
            ASSERT_EQ(expanded.read_file(file.toLocal8Bit().constData()), 0);
            // Lines the change passes through keep their trailing blanks.
            const std::string original = contents(expanded);
            ASSERT_NE(original.find('\t'), std::string::npos);
            EXPECT_EQ(expanded.change_tab_width(width == 8 ? 4 : 8), 0);
            EXPECT_EQ(expanded.change_tab_width(width), 0);
            EXPECT_EQ(contents(expanded), original);
            EXPECT_EQ(expanded.undo(), 1);
            EXPECT_EQ(expanded.undo(), 1);
            EXPECT_EQ(contents(expanded), original);
            EXPECT_EQ(expanded.convert_tabs_in_block(false), 0);
            expanded.set_file_mode("UNIX");
            ASSERT_EQ(expanded.write_file(copy.toLocal8Bit().constData()), 0);
            const std::string bytes = dax_test::read_file(file);
            QFile unix_copy(dir.filePath("lf"));
            ASSERT_TRUE(unix_copy.open(QIODevice::WriteOnly));
            std::string lf_lines;
            for (const std::string &line : dax_test::split_lines(bytes))
                lf_lines += line + "\n";
            if (bytes.back() != '\n') // a last line without a line end stays without
                lf_lines.pop_back();
            unix_copy.write(lf_lines.c_str());
            unix_copy.close();
            EXPECT_EQ(dax_test::read_file(copy), run("expand", {"-t", QString::number(width)}, unix_copy.fileName()));
        }
    }
}

// Blanks become a TAB only where every column up to the next stop is blank
// and inside the block; a run cut by a character or by the block's edge
// stays, and the runs behind it are still taken. What expand makes of the
// saved line is the line as it was.
TEST_F(DaxOpsTest, BlanksBecomeATabOnlyWhereTheyReachAStopInsideTheBlock)
{
    struct Case
    {
        const char *what;
        std::string line;
        int block_column, block_width; // a column block on the line; 0: the whole text
        std::string after;
    };
    const Case cases[] = {
        {"a run cut by a character, one behind it", "a  b    c", 0, 0, "a  b\t   c"},
        {"only the run inside the block", "a       b       c", 10, 8, "a       b\t      c"},
        {"a run cut by the block's edge", "a       b       c", 10, 4, "a       b       c"},
    };
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText tabs;
        fill(tabs, {c.line, c.line}); // the line below the block keeps its blanks
        if (c.block_width > 0) {
            tabs.set_block(c.block_column, 2, c.block_width, 1);
            tabs.set_block_kind(DaxColumnBlock);
        }
        EXPECT_EQ(tabs.convert_tabs_in_block(true), 0);
        EXPECT_EQ(contents(tabs), c.after + "\n" + (c.block_width > 0 ? c.line : c.after) + "\n");
        tabs.set_file_mode("UNIX");
        ASSERT_EQ(tabs.write_file(saved.toLocal8Bit().constData()), 0);
        EXPECT_EQ(run("expand", {"-t", "8"}, saved), c.line + "\n" + c.line + "\n");
    }
}

TEST_F(DaxOpsTest, TheWindowFollowsTheCursorByHalves)
{
    std::vector<std::string> lines(50, "x");
    fill(text, lines);
    go(1, 10); // the last of 10 rows
    text.follow_cursor_vertically();
    EXPECT_EQ(text.window_top(), 6);
    go(1, 6);
    text.follow_cursor_vertically();
    EXPECT_EQ(text.window_top(), 1);
    go(40, 2);
    text.follow_cursor_horizontally();
    EXPECT_EQ(text.window_left(), 21);

    go(1, 2);
    text.save_window_origin();
    text.window_top(30, false);
    EXPECT_TRUE(text.restore_window_origin());
    EXPECT_EQ(text.window_top(), 1);
    text.save_window_origin();
    EXPECT_FALSE(text.restore_window_origin()); // the cursor is inside
}


// The window moves by half only with the cursor on its edge row or column.
TEST_F(DaxOpsTest, TheWindowStaysWhileTheCursorIsInsideIt)
{
    fill(text, std::vector<std::string>(50, std::string(70, 'x')));
    text.window_top(20, false);
    text.window_left(21, false);
    go(30, 25); // inside: nothing moves
    text.follow_cursor_vertically();
    text.follow_cursor_horizontally();
    EXPECT_EQ(std::make_pair(text.window_top(), text.window_left()), std::make_pair(20, 21));
    go(21, 20); // on the top row and the left column
    text.follow_cursor_vertically();
    text.follow_cursor_horizontally();
    EXPECT_EQ(std::make_pair(text.window_top(), text.window_left()), std::make_pair(15, 1));
}

// A window of one row or one column has no half to move by: following
// leaves it on the cursor, on the first line, on any other and on the last.
TEST_F(DaxOpsTest, AWindowOfOneRowOrColumnStaysOnTheCursor)
{
    for (const int line : {1, 5, 51}) {
        SCOPED_TRACE(line);
        DaxText narrow;
        RecordingView one_row{40, 1};
        narrow.attach_display(&one_row);
        fill(narrow, std::vector<std::string>(50, "x"));
        narrow.cursor_line(line);
        ASSERT_EQ(narrow.window_top(), line);
        narrow.follow_cursor_vertically();
        EXPECT_EQ(narrow.window_top(), line);
    }
    for (const int column : {1, 5, 70}) {
        SCOPED_TRACE(column);
        DaxText narrow;
        RecordingView one_column{1, 10};
        narrow.attach_display(&one_column);
        fill(narrow, {std::string(70, 'x')});
        narrow.cursor_line(2);
        narrow.cursor_column(column);
        ASSERT_EQ(narrow.window_left(), column);
        narrow.follow_cursor_horizontally();
        EXPECT_EQ(narrow.window_left(), column);
    }
}

// A saved window origin comes back when the cursor is outside the window on
// any side; with the cursor inside, the window stays. Either way the saved
// copy is used up.
TEST_F(DaxOpsTest, TheWindowOriginComesBackWhenTheCursorIsOutside)
{
    const std::pair<int, int> cursors[] = {{30, 2}, {30, 35}, {5, 25}, {65, 25}, {30, 25}};
    for (const auto &[column, line] : cursors) {
        SCOPED_TRACE(std::to_string(column) + "," + std::to_string(line));
        DaxText scrolled;
        RecordingView window{40, 10};
        scrolled.attach_display(&window);
        fill(scrolled, std::vector<std::string>(50, std::string(70, 'x')));
        scrolled.cursor_line(line);
        scrolled.cursor_column(column);
        scrolled.window_top(3, false);
        scrolled.window_left(2, false);
        scrolled.save_window_origin();
        scrolled.window_top(20, false);
        scrolled.window_left(21, false);
        scrolled.save_window_origin(); // kept once saved
        const bool outside = !(column == 30 && line == 25);
        EXPECT_EQ(scrolled.restore_window_origin(), outside);
        EXPECT_EQ(std::make_pair(scrolled.window_top(), scrolled.window_left()),
                  outside ? std::make_pair(3, 2) : std::make_pair(20, 21));
        scrolled.window_top(20, false);
        EXPECT_FALSE(scrolled.restore_window_origin());
    }
}

} // namespace

// Text that moves to another screen column takes its TABs along as TABs: the
// fill each TAB had where it stood is laid anew where it lands (a stale fill
// was saved as a blank in place of the TAB).
TEST_F(DaxOpsTest, MovedTextLaysItsTabFillsWhereItLands)
{
    using dax_test::with_tab_fill;
    auto stored = [](std::initializer_list<const char *> lines) {
        std::string joined;
        for (const char *line : lines)
            joined += with_tab_fill(line, 8) + "\n";
        return joined;
    };
    // Copies the stream block, clears it and pastes the copy at the column and line.
    auto paste_stream_copy = [](DaxBlockExtent block, int column, int line) {
        return [=](DaxText &t) {
            t.set_block(block.start_column, block.start_line, block.end_column, block.end_line - block.start_line + 1);
            t.set_block_kind(block.kind);
            std::unique_ptr<DaxClipText> clip = t.copy_block(2);
            t.clear_block();
            t.cursor_line(line);
            t.cursor_column(column);
            t.paste(*clip);
        };
    };
    struct Case
    {
        const char *what;
        std::vector<std::string> lines;
        std::function<void(DaxText &)> edit;
        std::string after;
    };
    const Case cases[] = {
        {"a line split before a TAB", {"x\tc"},
         [](DaxText &t) {
             t.cursor_line(2);
             t.cursor_column(2);
             t.split_line();
         },
         stored({"x", "\tc"})},
        {"a line joined to one ending in text", {"ab", "\tc"},
         [](DaxText &t) {
             t.cursor_line(2);
             t.join_next_line(false);
         },
         stored({"ab\tc"})},
        {"a stream block cut over a line end", {"abc", "xy\tz"},
         [](DaxText &t) {
             t.set_block(3, 2, 2, 2); // from column 3 of the first line to column 2 of the second
             t.set_block_kind(DaxStreamBlock);
             t.delete_block();
         },
         stored({"aby\tz"})},
        {"a stream block pasted further right", {"a\tb", "cd"},
         paste_stream_copy({DaxStreamBlock, 1, 2, 1, 3}, 3, 3), // the first line and its line end
         stored({"a\tb", "cda\tb", ""})},
        {"a column block copied to another column", {"\tx", "ab"},
         [](DaxText &t) {
             t.set_block(1, 2, 9, 1);
             t.set_block_kind(DaxColumnBlock);
             t.cursor_line(3);
             t.cursor_column(3);
             t.copy_block_to_cursor(nullptr);
         },
         stored({"\tx", "ab\tx"})},
        {"a stream block over a line with a TAB", {"ab", "\tc", "z"},
         paste_stream_copy({DaxStreamBlock, 2, 2, 1, 4}, 2, 4), // from the b up to the start of the z's line
         stored({"ab", "\tc", "zb", "\tc", ""})},
        {"a stream block from inside a line over a line with a TAB", {"ab", "x\tyz", "c"},
         paste_stream_copy({DaxStreamBlock, 2, 2, 11, 3}, 1, 4), // from the b to the end of the next line
         stored({"ab", "x\tyz", "b", "x\tyzc"})},
        {"a line block marked behind its line's start copied to the cursor", {"abcdef\tx", "z"},
         [](DaxText &t) {
             t.set_block(3, 2, 1, 1);
             t.set_block_kind(DaxLineBlock);
             t.cursor_line(3);
             t.copy_block_to_cursor(nullptr);
         },
         stored({"abcdef\tx", "z", "abcdef\tx"})},
        {"text from another program", {"ab"},
         [](DaxText &t) {
             DaxClipText clip("p\tq");
             t.cursor_line(2);
             t.cursor_column(2);
             t.paste(clip);
         },
         stored({"ap\tqb"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText moved;
        std::vector<std::string> lines;
        for (const std::string &line : c.lines)
            lines.push_back(with_tab_fill(line, 8));
        fill(moved, lines);
        moved.set_insert_mode(true);
        c.edit(moved);
        EXPECT_EQ(contents(moved), c.after);
    }
}

// Case conversion changes letters only, each to its other case in the line's
// encoding: Latin-1 bytes by the Latin-1 table, UTF-8 characters where their
// other case takes as many bytes. The neighbours of the letter ranges stay.
TEST_F(DaxOpsTest, CaseConversionChangesLettersOnly)
{
    struct Case
    {
        const char *what;
        std::string line;
        bool upper;
        std::string converted;
        int stream_end = 0; // a stream block from column 1 up to this column; 0: the line
    };
    const Case cases[] = {
        {"Latin-1 up", "`azAZ{09\xE4\xF6\xFC\xC4\xF7\xFF", true, "`AZAZ{09\xC4\xD6\xDC\xC4\xF7\xFF"},
        {"Latin-1 down", "@AZaz[\xC4\xD6\xDC\xE4\xD7", false, "@azaz[\xE4\xF6\xFC\xE4\xD7"},
        {"UTF-8 up", "`az{\xC3\xA9\xC3\x89", true, "`AZ{\xC3\x89\xC3\x89"},
        {"UTF-8 down", "@AZ[\xC3\x89\xC3\xA9", false, "@az[\xC3\xA9\xC3\xA9"},
        {"a dotless i, whose capital is shorter", "\xC4\xB1x", true, "IX"},
        // The marked bytes read as UTF-8, the line does not: they are Latin-1 "Ã©".
        {"UTF-8 bytes marked on a Latin-1 line", "a\xC3\xA9 \xFF", true, "A\xC3\xA9 \xFF", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText converted;
        fill(converted, {c.line, "tail"});
        converted.set_block(1, 2, c.stream_end ? c.stream_end : 1, 1);
        converted.set_block_kind(c.stream_end ? DaxStreamBlock : DaxLineBlock);
        EXPECT_EQ(converted.convert_case(c.upper), 0);
        EXPECT_EQ(contents(converted), c.converted + "\ntail\n");
        EXPECT_EQ(converted.undo(), 1);
        EXPECT_EQ(contents(converted), c.line + "\ntail\n");
    }
}

// A stream block's edge inside a TAB's fill takes the TAB whole; an edge on
// the blanks typed behind the fill, or on what was typed over the fill,
// keeps the TAB. An edge inside a UTF-8 character takes it whole, one behind
// the line's end the line's rest.
TEST_F(DaxOpsTest, AStreamEdgeTakesATabOnlyFromInsideItsFill)
{
    using dax_test::with_tab_fill;
    struct Case
    {
        std::string line;
        int start, end; // the block's columns on the line, end excluded
        std::string after;
    };
    const std::string filled = with_tab_fill("a\t  x", 8); // the TAB at column 2, its fill up to 8
    const Case cases[] = {
        {filled, 5, 11, "ax"},
        {filled, 9, 11, with_tab_fill("a\tx", 8)},
        {filled, 10, 11, with_tab_fill("a\t x", 8)},
        {"a\txyz", 3, 4, "a\tyz"}, // the fill typed over
        {with_tab_fill("\tx", 8), 2, 9, "x"}, // just inside the fill of a TAB that starts the line
        // On a Latin-1 line (a degree sign before the TAB) the fill counts bytes: the first typed blank stays apart.
        {with_tab_fill("\xB0\t  x", 8), 9, 10, with_tab_fill("\xB0\t x", 8)},
        {"a\xB0\xB0" "b", 3, 4, "a\xB0" "b"}, // Latin-1 degree signs, bytes that UTF-8 continues with
        {"abc", 2, 9, "a"},                       // an end behind the line's end
        {"a\xC3\xA9" "b", 3, 5, "a"},               // a start inside a character takes it whole
        // A wide character (two columns, three bytes) before the TAB: its fill is five blanks.
        {"\xE6\x97\xA5\t     x", 9, 10, "\xE6\x97\xA5x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line + " from " + std::to_string(c.start));
        DaxText cut;
        fill(cut, {c.line, "z"});
        cut.set_block(c.start, 2, c.end, 1);
        cut.set_block_kind(DaxStreamBlock);
        EXPECT_EQ(cut.delete_block(), 0);
        EXPECT_EQ(contents(cut), c.after + "\nz\n");
        EXPECT_EQ(cut.undo(), 1);
        EXPECT_EQ(contents(cut), c.line + "\nz\n");
    }
}

// A command over a block leaves the window where it was, though the cursor
// went over every line and column of the block meanwhile.
TEST_F(DaxOpsTest, BlockCommandsLeaveTheWindowWhereItWas)
{
    // The block's columns hold a letter, the start of a C line comment and a blank.
    const std::string line = std::string(30, ' ') + std::string(47, 'x') + "// " + std::string(10, 'x');
    const std::vector<std::string> lines(60, line);
    const std::pair<const char *, std::function<int(DaxText &)>> commands[] = {
        {"comment", [](DaxText &t) { return t.insert_block_comment(true); }},
        {"comment removal", [](DaxText &t) { return t.remove_block_comment(); }},
        {"case", [](DaxText &t) { return t.convert_case(true); }},
        {"tabs", [](DaxText &t) { return t.convert_tabs_in_block(true); }},
        {"column paste",
         [](DaxText &t) {
             DaxClipText clip;
             clip.add_piece("12", 2);
             clip.add_piece("34", 2);
             return t.paste(clip);
         }},
    };
    for (const auto &[name, command] : commands) {
        SCOPED_TRACE(name);
        DaxText changed;
        changed.attach_display(&view);
        fill(changed, lines);
        changed.set_file_type("C/C++");
        changed.set_block(77, 20, 4, 30); // "x// " right of the window, on lines 20 to 49 below it
        changed.set_block_kind(DaxColumnBlock);
        changed.window_top(15, false);
        changed.window_left(30, false);
        changed.cursor_line(20);
        changed.cursor_column(45);
        EXPECT_EQ(command(changed), 0);
        EXPECT_EQ(changed.window_top(), 15);
        EXPECT_EQ(changed.window_left(), 30);
        EXPECT_EQ(changed.cursor_line(), 20);
        EXPECT_EQ(changed.cursor_column(), 45);
    }
}

// A read-only text and the sentinel line above the file are never split or joined.
TEST_F(DaxOpsTest, SplitsAndJoinsAreRefusedWhereNothingMayChange)
{
    for (const bool read_only : {true, false}) {
        SCOPED_TRACE(read_only ? "read-only" : "on the sentinel");
        DaxText kept;
        fill(kept, {"ab cd", "ef"});
        kept.set_read_only(read_only);
        kept.cursor_line(read_only ? 2 : 1);
        kept.cursor_column(3);
        EXPECT_EQ(kept.split_line(), 0);
        EXPECT_EQ(kept.join_next_line(true), 0);
        EXPECT_EQ(contents(kept), "ab cd\nef\n");
        EXPECT_EQ(kept.line_count(), 3);
    }
}

// A read-only text refuses every block command, and the commands that work
// on a block do nothing without one.
TEST_F(DaxOpsTest, BlockCommandsLeaveAReadOnlyTextAndAMissingBlockAlone)
{
    DaxClipText lines;
    lines.lines = true;
    lines.add_piece("new", 3);
    struct Command
    {
        const char *name;
        bool needs_block; // the others work on the whole text without one
        std::function<int(DaxText &)> run;
    };
    const Command commands[] = {
        {"paste", false, [&](DaxText &t) { return t.paste(lines); }},
        {"sort", false, [](DaxText &t) { return t.sort_lines(true); }},
        {"line comment", true, [](DaxText &t) { return t.insert_block_comment(true); }},
        {"block comment", true, [](DaxText &t) { return t.insert_block_comment(false); }},
        {"remove comments", true, [](DaxText &t) { return t.remove_block_comment(); }},
        {"delete", true, [](DaxText &t) { return t.delete_block(); }},
        {"upper case", true, [](DaxText &t) { return t.convert_case(true); }},
        {"tabs in the block", false, [](DaxText &t) { return t.convert_tabs_in_block(true); }},
        {"spaces in the block", false, [](DaxText &t) { return t.convert_tabs_in_block(false); }},
        {"tabs", false, [](DaxText &t) { return t.convert_tabs(false); }},
        {"spaces", false, [](DaxText &t) { return t.convert_tabs(true); }},
    };
    const std::string before = "b  /*x*/\n\ta    //y\n";
    for (const bool read_only : {true, false}) {
        for (const Command &command : commands) {
            if (!read_only && !command.needs_block)
                continue;
            SCOPED_TRACE(std::string(command.name) + (read_only ? ", read-only" : ", no block"));
            DaxText kept;
            kept.set_tab_width(4);
            fill(kept, {"b  /*x*/", "\ta    //y"});
            kept.set_file_type("C/C++");
            if (read_only) {
                kept.set_block(1, 2, 1, 2);
                kept.set_block_kind(DaxLineBlock);
            }
            kept.set_read_only(read_only);
            kept.cursor_line(2);
            EXPECT_EQ(command.run(kept), 0);
            EXPECT_EQ(contents(kept), before);
            EXPECT_FALSE(kept.modified());
            EXPECT_EQ(kept.undo(), 0); // no undo step either
        }
    }
    // Nothing is pasted from an empty clip, nor from a clip other than lines
    // onto the sentinel line above the text.
    DaxClipText empty, empty_lines, column, stream("x\ny");
    empty_lines.lines = true;
    column.add_piece("x", 1);
    const std::tuple<const char *, DaxClipText *, int> pastes[] = {{"an empty clip", &empty, 2},
                                                                   {"an empty line clip", &empty_lines, 2},
                                                                   {"a column onto the sentinel", &column, 1},
                                                                   {"a stream onto the sentinel", &stream, 1}};
    for (const auto &[what, clip, line] : pastes) {
        SCOPED_TRACE(what);
        DaxText kept;
        fill(kept, {"ab"});
        kept.cursor_line(line);
        EXPECT_EQ(kept.paste(*clip), 0);
        EXPECT_EQ(contents(kept), "ab\n");
        EXPECT_FALSE(kept.modified());
        EXPECT_FALSE(kept.has_block());
    }
}

// A block operation whose step finds no memory for a line answers -1, tells
// the user and goes no further: the lines after it stay as they were, and
// one undo takes back what it did. The text's first line is one that no
// memory is left to edit; the short lines after it would still find room.
TEST_F(DaxOpsTest, ABlockOperationStopsAtTheStepThatFindsNoMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    // Longer than what the heap holds free: no memory freed before can take it.
    const std::string wide(vyr_test::beyond_free_heap(8u << 20), 'w');
    const std::vector<std::string> lines = {wide, "abc", "def", "ghi", "jkl", "mno", "pqr"};
    auto column_clip = [] {
        DaxClipText clip("xy\nz1\nz2");
        clip.stream = false;
        return clip;
    };
    struct Case
    {
        const char *what;
        std::vector<std::string> lines; // the lines above when empty
        std::function<void(DaxText &)> prepare;
        std::function<int(DaxText &)> run;
        std::string after; // the lines after the first, joined by "|"
    };
    const std::string unchanged = "abc|def|ghi|jkl|mno|pqr";
    const Case cases[] = {
        {"copying columns onto the first line", {},
         [](DaxText &t) { t.set_block(1, 4, 2, 3), t.set_block_kind(DaxColumnBlock), t.cursor_line(2); },
         [](DaxText &t) { return t.copy_block_to_cursor(nullptr); }, unchanged},
        {"moving columns whose first row is on the first line", {},
         [](DaxText &t) { t.set_block(1, 2, 2, 3), t.set_block_kind(DaxColumnBlock), t.cursor_line(6); },
         [](DaxText &t) { return t.move_block(); }, unchanged},
        // The rows are cut before the first of them finds no room where they go.
        {"moving columns onto the first line", {},
         [](DaxText &t) { t.set_block(1, 4, 2, 3), t.set_block_kind(DaxColumnBlock), t.cursor_line(2); },
         [](DaxText &t) { return t.move_block(); }, "abc|f|i|l|mno|pqr"},
        {"deleting a stream from the first line on", {},
         [](DaxText &t) { t.set_block(3, 2, 2, 4), t.set_block_kind(DaxStreamBlock), t.cursor_line(7); },
         [](DaxText &t) { return t.delete_block(); }, unchanged},
        {"joining the first line and the next", {}, [](DaxText &t) { t.cursor_line(2); },
         [](DaxText &t) { return t.join_next_line(false); }, unchanged},
        {"pasting a stream onto the first line", {}, [](DaxText &t) { t.cursor_line(2); },
         [](DaxText &t) {
             DaxClipText clip("xy\nz1\nz2");
             return t.paste(clip);
         },
         unchanged},
        {"pasting columns into the first line", {}, [](DaxText &t) { t.cursor_line(2); },
         [&](DaxText &t) {
             DaxClipText clip = column_clip();
             return t.paste(clip);
         },
         unchanged},
        {"pasting columns over the first line", {},
         [](DaxText &t) { t.cursor_line(2), t.set_insert_mode(false); },
         [&](DaxText &t) {
             DaxClipText clip = column_clip();
             return t.paste(clip);
         },
         unchanged},
        {"commenting lines from the first line on", {},
         [](DaxText &t) { t.set_block(1, 2, 1, 3), t.set_block_kind(DaxLineBlock); },
         [](DaxText &t) { return t.insert_block_comment(true); }, unchanged},
        {"removing comments from the first line on", {"/*c*/" + wide, "/*a*/bc", "/*d*/ef", "/*g*/hi"},
         [](DaxText &t) { t.set_file_type("C/C++"), t.set_block(1, 2, 1, 4), t.set_block_kind(DaxLineBlock); },
         [](DaxText &t) { return t.remove_block_comment(); }, "/*a*/bc|/*d*/ef|/*g*/hi"},
        {"shifting lines right from the first line on", {},
         [](DaxText &t) { t.set_block(1, 2, 1, 3), t.set_block_kind(DaxLineBlock); },
         [](DaxText &t) { return t.shift_block(DaxRight); }, unchanged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> &before = c.lines.empty() ? lines : c.lines;
        const std::string answer = vyr_test::in_child([&] {
            DaxText big;
            RecordingView seen{40, 10};
            fill(big, before);
            big.attach_display(&seen);
            c.prepare(big);
            // Nothing as long as the first line is built before the limit:
            // memory freed again stays the process's and would hold it.
            if (!vyr_test::limit_memory_to_current_and(2u << 20))
                return std::string("no limit on the memory");
            const int result = c.run(big);
            vyr_test::lift_memory_limit();
            int exhausted = 0;
            for (const auto &message : seen.messages)
                exhausted += message.first == DaxText::MemoryExhausted;
            std::string answer = std::to_string(result) + (exhausted > 0 ? ", told, " : ", not told, ");
            const std::string after = contents(big);
            const std::vector<std::string> now = dax_test::split_lines(after);
            answer += now.front() == before.front() ? "" : "first line changed, ";
            for (size_t i = 1; i < now.size(); ++i)
                answer += (i > 1 ? "|" : "") + now[i];
            // The next edit is an undo step of its own; the operation's comes after it.
            big.set_insert_mode(true);
            big.cursor_line(3);
            big.cursor_column(1);
            big.insert_string("z", false);
            big.undo();
            answer += contents(big) == after ? ", z undone alone" : ", undo took more than z";
            big.undo();
            answer += dax_test::split_lines(contents(big)) == before ? ", then all back" : ", not all back";
            return answer;
        });
        EXPECT_EQ(answer, "-1, told, " + c.after + ", z undone alone, then all back");
    }
}

namespace {

// A text for the tests below, in a child process: its lines, where "<long>"
// stands for a line of prefix, `wide` 'w' and suffix. That line is built in
// place and kept, so that no block freed before could hold a copy of it.
// The line's length is rounded up to a multiple of the edit buffer's
// 1000-byte step, so that every run meets the same case: a line that ends
// at a step, which a buffer grown to a column just before the end does not
// hold.
struct LongLineText
{
    LongLineText(const std::vector<std::string> &lines, const std::string &prefix, const std::string &suffix,
                 size_t wide)
    {
        constexpr size_t edit_buffer_step = 1000;
        const size_t past_step = (prefix.size() + wide + suffix.size()) % edit_buffer_step;
        wide += (edit_buffer_step - past_step) % edit_buffer_step;
        long_line.reserve(prefix.size() + wide + suffix.size());
        long_line.append(prefix).append(wide, 'w').append(suffix);
        DaxTextLine *last = text.first_line();
        for (const std::string &line : lines) {
            const std::string &bytes = line == "<long>" ? long_line : line;
            last = text.link_new_line(last, bytes.data(), int(bytes.size()));
        }
        text.attach_display(&view);
        view.messages.reserve(64);
    }
    int long_length() const { return int(long_line.size()); }
    // Whether the user was told that memory ran out: once is enough.
    std::string told() const
    {
        const auto times = std::count_if(view.messages.begin(), view.messages.end(),
                                         [](const auto &message) { return message.first == DaxText::MemoryExhausted; });
        return times == 0 ? "not told" : times == 1 ? "told" : "told " + std::to_string(times) + " times";
    }
    // The lines joined by "|", the long one as "<long>" when it is long_after
    // (as it was when that is null), any other line of more than 1000 bytes
    // as "<its length>".
    std::string summary(const std::function<std::string(const std::string &)> &long_after = nullptr)
    {
        const std::string expected = long_after ? long_after(long_line) : long_line;
        std::string joined;
        for (const std::string &line : dax_test::split_lines(contents(text))) {
            joined += joined.empty() ? "" : "|";
            joined += line == expected ? "<long>" : line.size() > 1000 ? "<" + std::to_string(line.size()) + ">" : line;
        }
        return joined;
    }

    std::string long_line;
    DaxText text;
    RecordingView view{40, 10};
};

} // namespace

// An edit on a line longer than the memory left that needs a copy of the
// line (or of much of it) answers -1 and tells the user; the text stays as
// it was, with no step to undo. An operation of several steps finds that
// before its first step.
TEST_F(DaxOpsTest, AnOperationThatFindsNoMemoryForItsCopyOfALongLineChangesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    struct Case
    {
        const char *what;
        std::string prefix; // of the long line
        std::function<void(DaxText &, int long_length)> prepare;
        std::function<int(DaxText &)> run;
        std::vector<std::string> lines = {"abc", "<long>", "def", "ghi"};
        std::string suffix = ""; // of the long line
    };
    // The edit buffer grows as the cursor goes right: to hold the long line.
    const auto buffer_for_long_line = [](DaxText &t, int length) {
        t.cursor_line(3);
        t.cursor_column(length + 10);
    };
    const auto stream = [](DaxText &t, int start_column, int start_line, int end_column, int lines) {
        t.set_block(start_column, start_line, end_column, lines);
        t.set_block_kind(DaxStreamBlock);
    };
    const Case cases[] = {
        {"Enter in the middle of the long line", "", [](DaxText &t, int) { t.cursor_line(3), t.cursor_column(5); },
         [](DaxText &t) { return t.split_line(); }},
        // The rest would fit; the edit buffer, grown as the cursor went right, not the line.
        {"Enter some way before the end of the long line", "",
         [](DaxText &t, int length) { t.cursor_line(3), t.cursor_column(length - 5000); },
         [](DaxText &t) { return t.split_line(); }},
        {"Enter in the middle of the long line as it is edited", "",
         [](DaxText &t, int) {
             t.cursor_line(3), t.cursor_column(5);
             t.set_insert_mode(false);
             t.insert_string("w", false); // the edit buffer holds the line from now on
             t.set_insert_mode(true);
         },
         [](DaxText &t) { return t.split_line(); }},
        {"joining the long line to the line above", "", [](DaxText &t, int) { t.cursor_line(2); },
         [](DaxText &t) { return t.join_next_line(false); }},
        {"deleting a stream from late on the long line on", "",
         [&](DaxText &t, int length) { stream(t, length - 1, 3, 2, 2); }, [](DaxText &t) { return t.delete_block(); }},
        {"deleting a stream up to early on the long line", "", [&](DaxText &t, int) { stream(t, 2, 2, 3, 2); },
         [](DaxText &t) { return t.delete_block(); }},
        {"copying a stream over the long line", "", [&](DaxText &t, int) { stream(t, 2, 2, 2, 3); },
         [](DaxText &t) { return t.copy_block(2) ? 0 : -1; }},
        {"moving columns as wide as the long line", "",
         [](DaxText &t, int length) {
             t.set_block(1, 3, length, 1), t.set_block_kind(DaxColumnBlock), t.cursor_line(5);
         },
         [](DaxText &t) { return t.move_block(); }},
        {"copying the long line to the cursor", "",
         [](DaxText &t, int) { t.set_block(1, 3, 1, 1), t.set_block_kind(DaxLineBlock), t.cursor_line(5); },
         [](DaxText &t) { return t.copy_block_to_cursor(nullptr); }},
        {"TABs to blanks in a block over the long line", "\t       \t       ",
         [](DaxText &t, int) { t.set_block(1, 3, 1, 1), t.set_block_kind(DaxLineBlock); },
         [](DaxText &t) { return t.convert_tabs_in_block(false); }},
        // Its characters take a table of cells as long as the line.
        {"blanks to TABs in the whole text of a UTF-8 line", "\xC3\xA9       ", [](DaxText &, int) {},
         [](DaxText &t) { return t.convert_tabs(false); }},
        // The lines behind the one that found no memory stay as they were.
        {"blanks to TABs in the whole text",
         "    \t   ",
         [](DaxText &, int) {},
         [](DaxText &t) { return t.convert_tabs_in_block(true); },
         {"abc", "<long>", "        d", "ghi"}},
        // The line the two ends join to would not fit in the edit buffer though each end does.
        {"deleting a stream from late on the long line into a line of 2000 bytes",
         "",
         [&](DaxText &t, int length) { buffer_for_long_line(t, length), stream(t, length - 1, 3, 2, 2); },
         [](DaxText &t) { return t.delete_block(); },
         {"abc", "<long>", std::string(2000, 'd'), "ghi"}},
        // Its rest in Latin-1 would join a UTF-8 line: no memory to convert it.
        {"deleting a stream up to early on the long line from a UTF-8 line",
         "\xE4",
         [&](DaxText &t, int length) { buffer_for_long_line(t, length), stream(t, 4, 2, 3, 2); },
         [](DaxText &t) { return t.delete_block(); },
         {"d\xC3\xA9", "<long>", "def", "ghi"},
         "\xE4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = vyr_test::in_child([&] {
            // Longer than what the heap holds free, which differs from run
            // to run: a copy of it needs memory beyond the limit.
            LongLineText big(c.lines, c.prefix, c.suffix, vyr_test::beyond_free_heap(8u << 20));
            c.prepare(big.text, big.long_length());
            if (!vyr_test::limit_memory_to_current_and(2u << 20))
                return std::string("no limit on the memory");
            const int result = c.run(big.text);
            vyr_test::lift_memory_limit();
            std::string answer = std::to_string(result) + ", " + big.told() + ", " + big.summary();
            // The next edit is the only step to undo.
            big.text.cursor_line(2);
            big.text.cursor_column(1);
            big.text.insert_string("z", false);
            big.text.undo();
            const std::string after_undo = big.summary();
            answer += ", undone " + after_undo;
            return answer + (big.text.undo() == 0 || big.summary() == after_undo ? ", nothing more" : ", more undone");
        });
        std::string lines;
        for (const std::string &line : c.lines)
            lines += (lines.empty() ? "" : "|") + (line.size() > 1000 ? "<" + std::to_string(line.size()) + ">" : line);
        EXPECT_EQ(answer, "-1, told, " + lines + ", undone " + lines + ", nothing more");
    }
}

// Work on a line longer than the memory left that needs no copy of it is
// done: a new line behind its end or one for the end of a line that the
// edit buffer holds, its TABs turned to blanks and back in place, the
// encoding of the line that a stream from it leaves (its other line Latin-1
// or UTF-8).
TEST_F(DaxOpsTest, WorkOnALongLineThatNeedsNoCopyOfItIsDoneBeyondTheMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    // The same line on every run, whatever earlier tests left free in the
    // heap: five times the room the limit leaves. (Where a free block could
    // hold a copy of it, a copy would go unnoticed, but no run fails.)
    constexpr size_t long_line_width = 10'000'000;
    struct Case
    {
        const char *what;
        std::string last_line; // the line below the long one
        std::string prefix;    // of the long line
        std::function<void(DaxText &, int long_length)> prepare;
        std::function<int(DaxText &)> run;
        std::function<std::string(const std::string &)> long_after; // the long line after the run, as it was when null
        std::string expected;
        std::vector<std::string> lines = {}; // "abc", the long line and last_line when empty
        std::string suffix = "";             // of the long line
    };
    const auto stream_from = [](int start_column) {
        return [start_column](DaxText &t, int) {
            t.set_block(start_column, 2, 3, 2);
            t.set_block_kind(DaxStreamBlock);
        };
    };
    const auto stream_start_utf8 = [](DaxText &t) { return int(t.stream_start_takes_utf8()); };
    const auto stream_from_late = [](DaxText &t, int length) {
        t.set_block(length - 1, 3, 2, 2);
        t.set_block_kind(DaxStreamBlock);
    };
    const Case cases[] = {
        {"Enter behind the end of the long line", "def", "",
         [](DaxText &t, int length) { t.cursor_line(3), t.cursor_column(length + 1); },
         [](DaxText &t) { return t.split_line(); }, nullptr, "0, not told, abc|<long>||def"},
        // The edit buffer grew as the cursor went right past the line's end:
        // it holds the line. (Grown only to the cursor's column it could end
        // short of the line's end, and loading the line would need a bigger one.)
        {"Enter near the end of the long line", "def", "",
         [](DaxText &t, int length) { t.cursor_line(3), t.cursor_column(length + 1), t.cursor_column(length - 2); },
         [](DaxText &t) { return t.split_line(); }, [](std::string line) { return line.substr(0, line.size() - 3); },
         "0, not told, abc|<long>|www|def"},
        {"TABs to blanks", "d\tf", "\t       ", [](DaxText &, int) {}, [](DaxText &t) { return t.convert_tabs(true); },
         [](std::string line) { return line.replace(0, 1, " "); }, "0, not told, abc|<long>|d f"},
        {"blanks to TABs", "def", "        ", [](DaxText &, int) {}, [](DaxText &t) { return t.convert_tabs(false); },
         [](std::string line) { return line.replace(0, 1, "\t"); }, "0, not told, abc|<long>|def"},
        {"the encoding a stream leaves before a Latin-1 rest", "d\xE4g", "", stream_from_late,
         [](DaxText &t) { return int(t.stream_start_takes_utf8()); }, nullptr, "0, not told, abc|<long>|d\xE4g"},
        {"the encoding a stream leaves before a UTF-8 rest", "d\xC3\xA9g", "", stream_from_late,
         [](DaxText &t) { return int(t.stream_start_takes_utf8()); }, nullptr, "1, not told, abc|<long>|d\xC3\xA9g"},
        // The stream from the line above ends early on the long line; the text
        // holds a Latin-1 line, is no UTF-8 text. The rest needs no converting
        // where it is ASCII or in the start's encoding; where it does and finds
        // no memory for that, the answer is the text's.
        {"the encoding a stream leaves before the ASCII rest of a Latin-1 line",
         "",
         "\xE4",
         stream_from(4),
         stream_start_utf8,
         nullptr,
         "1, not told, d\xC3\xA9|<long>",
         {"d\xC3\xA9", "<long>"}},
        {"the encoding a stream leaves before a UTF-8 rest",
         "",
         "",
         stream_from(2),
         stream_start_utf8,
         nullptr,
         "1, not told, d|<long>|\xE4",
         {"d", "<long>", "\xE4"},
         "\xC3\xA9"},
        {"the encoding a stream leaves before a rest that finds no memory to be converted",
         "",
         "\xE4",
         stream_from(4),
         stream_start_utf8,
         nullptr,
         "0, not told, d\xC3\xA9|<long>",
         {"d\xC3\xA9", "<long>"},
         "\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = vyr_test::in_child([&] {
            LongLineText big(c.lines.empty() ? std::vector<std::string>{"abc", "<long>", c.last_line} : c.lines,
                             c.prefix, c.suffix, long_line_width);
            c.prepare(big.text, big.long_length());
            if (!vyr_test::limit_memory_to_current_and(2u << 20))
                return std::string("no limit on the memory");
            const int result = c.run(big.text);
            vyr_test::lift_memory_limit();
            return std::to_string(result) + ", " + big.told() + ", " + big.summary(c.long_after);
        });
        EXPECT_EQ(answer, c.expected);
    }
}
