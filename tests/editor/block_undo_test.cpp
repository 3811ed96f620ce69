// Block commands undone and redone in an editor window: every undo gives
// back the exact bytes of the state it returns to (a TAB behind a pasted
// piece keeps its place), and every redo the bytes the command made.

#include "tests/editor/user_keys_support.h"

// Named, not unnamed: the folder's test files compile in batches, where
// unnamed namespaces of several files meet.
namespace block_undo_test {

using namespace dax_test;
using namespace dax_test::keys;

struct UndoCase
{
    const char *what;
    std::string bytes;
    std::vector<UserKey> keys;
    std::string after; // the bytes the keys give
    bool stream_selection = false;
    bool persistent_selection = false;
};

// Plays the keys one by one, keeping the bytes before each that recorded
// an undo step; then every undo must give back those bytes, newest first,
// and every redo the bytes after its step again.
void expect_exact_undo_and_redo(const UndoCase &c)
{
    SCOPED_TRACE(c.what);
    BytesEditor editor(c.bytes);
    editor.window.set_stream_selection(c.stream_selection);
    editor.window.set_persistent_selection(c.persistent_selection);
    std::vector<std::string> states{c.bytes}; // the bytes after each recorded step, opening bytes first
    for (const UserKey &k : c.keys) {
        const int records = editor.text().undo_log().record_count();
        press_keys(editor.window, {k});
        if (editor.text().undo_log().record_count() != records)
            states.push_back(editor.written_bytes());
    }
    EXPECT_EQ(states.back(), c.after);
    for (size_t i = states.size() - 1; i > 0; --i) {
        press_keys(editor.window, {undo});
        EXPECT_EQ(editor.written_bytes(), states[i - 1]) << "undo back to state " << i - 1;
    }
    EXPECT_FALSE(editor.window.modified());
    for (size_t i = 1; i < states.size(); ++i) {
        press_keys(editor.window, {redo});
        EXPECT_EQ(editor.written_bytes(), states[i]) << "redo of step " << i;
    }
}

TEST(DaxBlockUndo, ColumnPiecesUndoneBeforeATabGiveBackItsBytes)
{
    const std::vector<UndoCase> cases = {
        {"three columns pasted before a TAB",
         "abc\nd\te\n",
         {shift_right, shift_right, copy, down, home, paste},
         "abc\nabcd\te\n"},
        {"two lines pasted before TABs, the second onto a new line",
         "ab\n\tx\n",
         {shift_right, shift_down, copy, down, home, home, paste},
         "ab\nab\tx\n\t\n"},
        {"a wide character pasted before a TAB",
         "\xE4\xB8\xAD"
         "x\n\t\xE4\xB8\xAD\n",
         {shift_right, copy, down, home, home, paste},
         "\xE4\xB8\xAD"
         "x\n\xE4\xB8\xAD"
         "x\t\xE4\xB8\xAD\n"},
        {"pasted over the characters before a TAB",
         "abc\nd\te\n",
         {shift_right, copy, down, home, insert, paste, insert},
         "abc\nab      e\n"},
        {"copied to the cursor (Alt+C) before a TAB",
         "ab\nc\td\n",
         {shift_right, down, home, block_copy},
         "ab\nabc\td\n",
         false,
         true},
        {"moved to the cursor (Alt+M) before a TAB",
         "ab\nc\td\n",
         {shift_right, down, home, block_move},
         "\nabc\td\n",
         false,
         true},
        {"the cut-and-paste chain that emptied a line",
         "a\tb\nc\td\nplain line\nmore\n",
         {shift_right, shift_right, shift_down, cut, down, paste, up, shift_right, shift_right, shift_down, cut, down,
          paste},
         "     b\n  d\n     plain line\n   c\tmore\na\t\n"},
    };
    for (const UndoCase &c : cases)
        expect_exact_undo_and_redo(c);
}

TEST(DaxBlockUndo, StreamsAndLinesUndoneGiveBackTheirBytes)
{
    const std::vector<UndoCase> cases = {
        {"a stream pasted before a TAB",
         "ab\tc\n\td\n",
         {shift_right, shift_right, copy, down, home, home, paste},
         "ab\tc\nab\td\n",
         true},
        {"a line's stream with its break cut and pasted before a TAB",
         "a\tb\nc\td\n",
         {shift_down, cut, down, paste},
         "a\tb\nc\td\n",
         true},
        {"a line moved (Alt+M) below a line with TABs",
         "x\ty\na\tb\n",
         {mark_line, down, block_move},
         "a\tb\nx\ty\n",
         false,
         true},
        {"a line copied (Alt+C) and pasted",
         "x\ty\na\tb\n",
         {mark_line, block_copy, copy, down, paste},
         "x\ty\nx\ty\nx\ty\na\tb\n",
         false,
         true},
    };
    for (const UndoCase &c : cases)
        expect_exact_undo_and_redo(c);
}

} // namespace block_undo_test
