// Each line keeps its encoding under the edits that reach lines of both
// kinds, as a user types them: what is typed over a marked stream goes in
// for the line it lands in, a text keeps the encoding it was opened with,
// joined lines take one encoding (or are refused with a box), and a command
// is one undo step.

#include "tests/editor/user_keys_support.h"

// Named, not unnamed: the folder's test files compile in batches, where
// unnamed namespaces of several files meet.
namespace line_encoding_test {

using namespace dax_test;
using namespace dax_test::keys;

const UserKey join = key_press(Qt::Key_J, Qt::AltModifier);

// The count must not be negative, as it is turned into a size_t.
std::vector<UserKey> times(int count, const UserKey &key)
{
    return std::vector<UserKey>(size_t(count), key);
}

// Joins key sequences; the left one is taken by value, so the named sequences stay as they are. A
// bare brace list cannot stand beside +, which is why the cases spell out
// std::vector<UserKey>{...}.
std::vector<UserKey> operator+(std::vector<UserKey> keys, const std::vector<UserKey> &more)
{
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

// The whole text of one box with its line end, as run_cases compares it exactly. The encoding is
// fixed because every refusal in these tests comes from a Latin-1 line.
std::string refused(const char *characters, const char *what)
{
    return std::string("The characters \"") + characters +
        "\" cannot be written in the encoding of this line (Latin-1): nothing was " + what + ".\n";
}

struct KeysCase
{
    const char *what;
    std::string opened;
    std::vector<UserKey> keys;
    std::string saved;
    // Left empty, it demands that no box appears at all.
    std::string told = ""; // the boxes shown
};

// Every case starts from its own editor and is judged by the bytes written, which show the
// encoding of each line where the text on the screen would not.
void run_cases(const std::vector<KeysCase> &cases)
{
    for (const KeysCase &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        // The block buffer outlives an editor, so without the reset a paste could bring in what an
        // earlier case had cut or copied.
        dax_block_buffer().reset();
        BytesEditor editor(c.opened);
        // The cases count on Shift with an arrow key marking a stream, which may start and end in
        // the middle of lines.
        editor.window.set_stream_selection(true);
        press_keys(editor.window, c.keys);
        EXPECT_EQ(editor.written_bytes(), c.saved);
        EXPECT_EQ(boxes.texts(), c.told);
    }
}

// The same é in both encodings: \xC3\xA9 in UTF-8 and \xE9 in Latin-1. The words "utf" and "lat"
// tell in a result which line a rest came from.
const std::string utf8_then_latin1 = "caf\xC3\xA9 utf\ncaf\xE9 lat\n";
const std::string latin1_then_utf8 = "caf\xE9 lat\ncaf\xC3\xA9 utf\n";

TEST(DaxLineEncoding, TypingOverAMarkedStreamGoesInForTheLineLeftOnceItIsGone)
{
    // Five steps right stand behind "café ", and Shift+Down goes to the same place one line below.
    // The stream is "utf", the line end and the second "café ", so deleting it leaves "café lat",
    // with the typed character going in before "lat".
    const std::vector<UserKey> over_both = times(5, right_arrow) + std::vector<UserKey>{shift_down};
    // The line that keeps its start decides: ü becomes \xC3\xBC or \xFC by the first line's
    // encoding. € has no place in Latin-1, so nothing is deleted either. In the last case "a" is
    // plain ASCII and the rest "dé" brings UTF-8. Its d is written \x64, because a plain d after
    // \xBC would be read as one more hex digit.
    run_cases({
        {"ü into the UTF-8 line that keeps the Latin-1 line's rest", utf8_then_latin1,
         over_both + std::vector<UserKey>{typed_text("\xC3\xBC")}, "caf\xC3\xA9 \xC3\xBClat\n"},
        {"ü into the Latin-1 line that keeps the UTF-8 line's rest", latin1_then_utf8,
         over_both + std::vector<UserKey>{typed_text("\xC3\xBC")}, "caf\xE9 \xFCutf\n"},
        {"€ into the UTF-8 line", utf8_then_latin1, over_both + std::vector<UserKey>{typed_text("\xE2\x82\xAC")},
         "caf\xC3\xA9 \xE2\x82\xAClat\n"},
        {"€ refused by the Latin-1 line, the stream kept", latin1_then_utf8,
         over_both + std::vector<UserKey>{typed_text("\xE2\x82\xAC")}, latin1_then_utf8,
         refused("\xE2\x82\xAC", "inserted")},
        {"a marked stream in an ASCII line of a UTF-8 line's rest",
         "ab\ncd\xC3\xA9\n",
         {right_arrow, shift_down, typed_text("\xC3\xBC")},
         "a\xC3\xBC\x64\xC3\xA9\n"},
    });
}

TEST(DaxLineEncoding, ATextKeepsTheEncodingItWasOpenedWith)
{
    const std::string latin1 = "Ren\xE9 was here\nplain\n";
    const std::string utf8 = "Ren\xC3\xA9 was here\nplain\n";
    // BackSpace removes the only é and leaves the whole text ASCII for a moment. The é typed next
    // must still go in as the file had it, so the encoding cannot be worked out from the bytes
    // left.
    const std::vector<UserKey> retyped =
        times(4, right_arrow) + std::vector<UserKey>{backspace, typed_text("\xC3\xA9")};
    // Marks "René" from the start of the line and puts it back where it was, so the saved bytes
    // must equal the opened ones.
    const std::vector<UserKey> word_moved = times(4, shift_right) + std::vector<UserKey>{cut, paste};
    const std::vector<UserKey> line_moved = {mark_line, cut, paste};
    // In the case with the other line the cursor stands behind "Ren" and goes down to behind
    // "pla", which gives "plaéin" with the Latin-1 byte. A file of ASCII alone counts as UTF-8, so
    // é takes two bytes there.
    run_cases({
        {"Latin-1: é retyped", latin1, retyped, latin1},
        {"Latin-1: the word cut and pasted", latin1, word_moved, latin1},
        {"Latin-1: the line cut and pasted", latin1, line_moved, latin1},
        {"Latin-1: é gone, then typed into the other line", latin1,
         times(4, right_arrow) + std::vector<UserKey>{backspace, down, typed_text("\xC3\xA9")},
         "Ren was here\npla\xE9in\n"},
        {"UTF-8: é retyped", utf8, retyped, utf8},
        {"UTF-8: the line cut and pasted", utf8, line_moved, utf8},
        {"ASCII is UTF-8", "plain\n", {typed_text("\xC3\xA9")}, "\xC3\xA9plain\n"},
    });
}

TEST(DaxLineEncoding, JoinedLinesTakeOneEncodingOrAreRefused)
{
    // From the start of the second line BackSpace joins it to the first, the way Alt+J does from
    // the first line itself.
    const std::vector<UserKey> backspace_at_start = {down, backspace};
    // The upper line's encoding wins and the lower part is converted, \xE9 to \xC3\xA9 or back; an
    // ASCII upper line takes over the lower one's. A refusal changes nothing: the x typed after it
    // lands at the start of the second line, where the cursor was. In the stream cases the mark
    // ends before 中, as the result "cafe 中" shows, so that character would have to move into the
    // upper line.
    run_cases({
        {"Alt+J: the Latin-1 line joins the UTF-8 one",
         "caf\xC3\xA9 u\ncaf\xE9 l\n",
         {join},
         "caf\xC3\xA9 ucaf\xC3\xA9 l\n"},
        {"BackSpace at column 1: the same", "caf\xC3\xA9 u\ncaf\xE9 l\n", backspace_at_start,
         "caf\xC3\xA9 ucaf\xC3\xA9 l\n"},
        {"Alt+J: the UTF-8 line joins the Latin-1 one", "caf\xE9 l\ncaf\xC3\xA9 u\n", {join}, "caf\xE9 lcaf\xE9 u\n"},
        {"an ASCII line takes the joined line's encoding",
         "ab\n\xE4\xB8\xAD\n\xE9\n",
         {join},
         "ab\xE4\xB8\xAD\n\xE9\n"},
        {"中 refused by the Latin-1 line",
         "caf\xE9 l\n\xE4\xB8\xAD u\n",
         {join},
         "caf\xE9 l\n\xE4\xB8\xAD u\n",
         refused("\xE4\xB8\xAD", "joined")},
        {"BackSpace refused the same and the cursor stays", "caf\xE9 l\n\xE4\xB8\xAD u\n",
         backspace_at_start + std::vector<UserKey>{typed_text("x")}, "caf\xE9 l\nx\xE4\xB8\xAD u\n",
         refused("\xE4\xB8\xAD", "joined")},
        {"a stream deleted over both refused whole", "caf\xE9 l\nabcd\xE4\xB8\xAD\n",
         times(5, right_arrow) + std::vector<UserKey>{shift_down, del}, "caf\xE9 l\nabcd\xE4\xB8\xAD\n",
         refused("\xE4\xB8\xAD", "joined")},
        {"an ASCII start takes the stream's last line as it is", "cafe l\nabcd\xE4\xB8\xAD\n\xE9\n",
         times(5, right_arrow) + std::vector<UserKey>{shift_down, del}, "cafe \xE4\xB8\xAD\n\xE9\n"},
        {"undo gives both lines back, redo joins again",
         "caf\xC3\xA9 u\ncaf\xE9 l\n",
         {join, undo},
         "caf\xC3\xA9 u\ncaf\xE9 l\n"},
        {"redo joins again", "caf\xC3\xA9 u\ncaf\xE9 l\n", {join, undo, redo}, "caf\xC3\xA9 ucaf\xC3\xA9 l\n"},
        {"a TAB of the joined part gets the fill of its new place",
         "caf\xC3\xA9\n\xE9\tx\n",
         {join},
         "caf\xC3\xA9\xC3\xA9\tx\n"},
    });
}

TEST(DaxLineEncoding, TypingOrPastingOverAMarkedStreamIsOneUndoStep)
{
    // Marks "two" and its line end. Shift+Down from behind "one " reaches the fifth character of
    // the second line; four steps left lead to its start and the other three have no effect, or
    // the mark would shrink back into the first line.
    const std::vector<UserKey> marked = times(4, right_arrow) + std::vector<UserKey>{shift_down} + times(7, shift_left);
    const std::string opened = "one two\nthree four\n";
    // Typing over a mark both deletes and inserts, yet one undo must bring back the opened bytes
    // and one redo the result. In the paste cases "o" is copied first, and home returns to the
    // start of the line, from where the four steps of the mark are counted.
    run_cases({
        {"X typed", opened, marked + std::vector<UserKey>{typed_text("X")}, "one Xthree four\n"},
        {"X typed, undone", opened, marked + std::vector<UserKey>{typed_text("X"), undo}, opened},
        {"X typed, undone, redone", opened, marked + std::vector<UserKey>{typed_text("X"), undo, redo},
         "one Xthree four\n"},
        {"é typed into a Latin-1 line's stream, undone", "one tw\xE9\nthree four\n",
         marked + std::vector<UserKey>{typed_text("\xC3\xA9"), undo}, "one tw\xE9\nthree four\n"},
        {"a paste, undone", opened,
         std::vector<UserKey>{shift_right, copy, home} + marked + std::vector<UserKey>{paste, undo}, opened},
        {"a paste, undone, redone", opened,
         std::vector<UserKey>{shift_right, copy, home} + marked + std::vector<UserKey>{paste, undo, redo},
         "one othree four\n"},
    });
}

// A reload takes the encoding of the file as it is now: é typed into its
// ASCII line goes in so.
TEST(DaxLineEncoding, AReloadedTextTakesTheEncodingOfTheFileAsItIsNow)
{
    struct ReloadCase
    {
        const char *what;
        std::string before, after; // the file as opened and as reloaded
        std::string saved;
    };
    // The é goes into an ASCII line each time, so its bytes show the encoding of the file and not
    // of the line. In the first case the Latin-1 of the old contents must be forgotten; in the
    // last one it comes from the second line of the new contents.
    const ReloadCase cases[] = {
        {"Latin-1, then ASCII", "caf\xE9\n", "plain\n", "\xC3\xA9plain\n"},
        {"ASCII both times", "plain\n", "plain\n", "\xC3\xA9plain\n"},
        {"UTF-8, then Latin-1", "caf\xC3\xA9\n", "plain\ncaf\xE9\n", "\xE9plain\ncaf\xE9\n"},
    };
    for (const ReloadCase &c : cases) {
        SCOPED_TRACE(c.what);
        BytesEditor editor(c.before);
        // The file is changed on disk behind the open editor, and only the reload brings the new
        // contents in, so this order is needed.
        write_bytes(editor.path, c.after);
        editor.text().reload();
        // The expected bytes have é in front of "plain", so the cursor is set there and not left
        // to wherever the reload puts it.
        editor.place(1, 1);
        press_keys(editor.window, {typed_text("\xC3\xA9")});
        EXPECT_EQ(editor.written_bytes(), c.saved);
    }
}

} // namespace line_encoding_test
