// Editing keys pressed in an editor window on a file of given bytes, then
// Ctrl+S: the saved file holds exactly the bytes the keys changed. Keys
// that remove or replace a character take a whole one on a valid UTF-8
// line (bytes on any other); blanks and TAB fills the keys did not remove
// stay, also after an undo.

#include "tests/editor/editor_window_support.h"

#include <QClipboard>

#include <random>

namespace {

using namespace dax_test;

// A key with its modifiers, or typed text (a key event that carries it).
struct Key
{
    int key;
    Qt::KeyboardModifiers modifiers;
    const char *typed; // UTF-8
};

Key press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {key, modifiers, nullptr};
}
Key type(const char *utf8)
{
    return {0, Qt::NoModifier, utf8};
}

const Key home = press(Qt::Key_Home), end = press(Qt::Key_End), right = press(Qt::Key_Right),
          left = press(Qt::Key_Left), up = press(Qt::Key_Up), down = press(Qt::Key_Down), del = press(Qt::Key_Delete),
          backspace = press(Qt::Key_Backspace), insert = press(Qt::Key_Insert),
          undo = press(Qt::Key_Z, Qt::ControlModifier);

void send(DaxEditorIO &window, const std::vector<Key> &keys)
{
    for (const Key &k : keys) {
        if (k.typed) {
            for (const uint code : QString::fromUtf8(k.typed).toUcs4()) {
                QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&code, 1));
                QApplication::sendEvent(&window, &event);
            }
        } else {
            QTest::keyClick(&window, Qt::Key(k.key), k.modifiers);
        }
    }
}

// A window on a file of these bytes, in that keymap, insert mode on and the
// cursor on file line 1, column 1.
struct BytesWindow : EditorWindow
{
    BytesWindow(const std::string &bytes, const char *keymap) : EditorWindow(source(bytes, keymap), "edited.txt")
    {
        text().set_insert_mode(true);
        place(1, 1);
    }
    static const char *source(const std::string &bytes, const char *keymap)
    {
        set_global("keymap", keymap);
        return bytes_source(bytes);
    }
    // Ctrl+S, and the file's bytes.
    std::string saved()
    {
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        return read_file(path);
    }
};

struct Case
{
    const char *what;
    std::string bytes;
    std::vector<Key> keys;
    std::string saved;
    const char *keymap = "Windows";
};

void run(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BytesWindow editor(c.bytes, c.keymap);
        send(editor.window, c.keys);
        EXPECT_EQ(editor.saved(), c.saved);
    }
}

// é, 中 and 😀 take 2, 3 and 4 bytes; 中 and 😀 take two cells on screen.
TEST(DaxCharacterKeys, KeysTakeWholeCharactersOnUtf8Lines)
{
    run({
        {"Delete on a 1-byte character", "kay\n", {home, right, del}, "ky\n"},
        {"Delete on é", "k\xC3\xA9y\n", {home, right, del}, "ky\n"},
        {"Delete on 中", "k\xE4\xB8\xADy\n", {home, right, del}, "ky\n"},
        {"Delete on 😀", "k\xF0\x9F\x98\x80y\n", {home, right, del}, "ky\n"},
        {"Backspace after é", "k\xC3\xA9y\n", {home, right, right, backspace}, "ky\n"},
        {"Backspace after 中", "k\xE4\xB8\xADy\n", {end, left, backspace}, "ky\n"},
        {"Backspace after 😀", "k\xF0\x9F\x98\x80y\n", {home, right, right, backspace}, "ky\n"},
        {"overwriting é", "k\xC3\xA9y\n", {insert, home, right, type("X")}, "kXy\n"},
        {"overwriting 中", "k\xE4\xB8\xADy\n", {insert, home, right, type("X")}, "kXy\n"},
        {"overwriting 😀 with é", "k\xF0\x9F\x98\x80y\n", {insert, home, right, type("\xC3\xA9")}, "k\xC3\xA9y\n"},
        {"overwriting two characters with two",
         "a\xE4\xB8\xAD\xC3\xA9z\n",
         {insert, home, right, type("xy")},
         "axyz\n"},
        {"Backspace in overwrite mode blanks the whole character",
         "k\xE4\xB8\xADy\n",
         {insert, home, right, right, backspace},
         "k y\n"},
        {"the cursor steps over a wide character whole",
         "\xF0\x9F\x98\x80"
         "ab\n",
         {home, right, del},
         "\xF0\x9F\x98\x80"
         "b\n"},
        {"a marked word of any script is deleted whole",
         "x a\xE4\xB8\xAD\xC3\xA9 y\n",
         {home, right, right, right, press(Qt::Key_A, Qt::AltModifier), press(Qt::Key_D, Qt::AltModifier)},
         "x  y\n",
         "Classic"},
        // A line that is not valid UTF-8 is edited byte by byte.
        {"Delete on a Latin-1 line", "k\xC3\xA9y\xFF\n", {home, right, del}, "k\xA9y\xFF\n"},
        {"overwriting on a Latin-1 line",
         "k\xE4\xB8\xADy\xFF\n",
         {insert, home, right, type("X")},
         "kX\xB8\xADy\xFF\n"},
    });
}

// A replace never cuts a character: a Latin-1 needle in a text with Latin-1
// lines does not match the second byte of a UTF-8 line's é.
TEST(DaxCharacterKeys, AReplaceTakesWholeCharacters)
{
    BytesWindow editor("\xC3\xA9\n\xA9\n", "Windows");
    editor.window.replace_text("\xC2\xA9", "X", true, false, false, false); // "©"
    EXPECT_EQ(editor.saved(), "\xC3\xA9\nX\n");
}

// Blanks and TABs the keys did not remove stay where they are, in the
// edited line too, and an undo gives back every byte.
TEST(DaxCharacterKeys, TrailingBlanksAndTabFillsStayAndUndoRestoresThem)
{
    run({
        {"typed and undone", "ab  \n", {home, type("X"), undo}, "ab  \n"},
        {"typed before trailing blanks", "ab  \n", {home, type("X")}, "Xab  \n"},
        {"Delete before a TAB and blanks", "abcdefgh\t  \n", {home, del}, "bcdefgh\t  \n"},
        {"a TSV's empty last fields", "a\tb\t\t\n", {home, type("X")}, "Xa\tb\t\t\n"},
        {"typed behind a line's last TAB lands behind its whole fill",
         "ab\t\nz\n",
         {home, type("X"), down, up, end, type("Z")},
         "Xab\tZ\nz\n"},
        {"a Markdown line break typed over", "one  \ntwo\n", {end, type("x"), backspace}, "one  \ntwo\n"},
        {"typed past the end and undone", "ab\n", {end, right, right, type("X"), undo}, "ab\n"},
        {"deleted blanks and undone", "a \t b  \n", {home, del, del, del, undo, undo, undo}, "a \t b  \n"},
        {"overwritten past the end and undone", "ab \n", {insert, end, type("X"), undo}, "ab \n"},
        {"a wide character overwritten before a TAB", "\xE4\xB8\xAD\tz\n", {insert, home, type("X")}, "X\tz\n"},
        {"lines the cursor passes over stay",
         "a  \n\tb\t \nc \t\n\xC3\xA9 \nlast\n",
         {down, end, down, end, down, end, down, end, type("!")},
         "a  \n\tb\t \nc \t\n\xC3\xA9 \nlast!\n"},
    });
}

// Typed, pasted and replacing text goes into a line in that line's
// encoding: a UTF-8 line takes UTF-8, a Latin-1 line Latin-1, a line of
// ASCII the text's (UTF-8 only when every line is). A character a Latin-1
// line cannot hold is not put in as "?": nothing goes in, and a box says
// which characters.
TEST(DaxCharacterKeys, TextGoesInInTheEncodingOfItsLine)
{
    const Key paste = press(Qt::Key_V, Qt::ControlModifier);
    const std::string mixed = "a\xC3\xA9"
                              "b\n\xE9t\xE9\nabc\n"; // aéb in UTF-8, été in Latin-1, abc
    const std::string utf8 = "abc\n\xC3\xA9\n";
    const std::string refused = "The characters \"\xE2\x82\xAC\" cannot be written in the encoding of this line "
                                "(Latin-1): nothing was inserted.\n";
    struct EncodingCase
    {
        const char *what;
        std::string bytes;
        std::vector<Key> keys;
        const char *clipboard; // UTF-8, set before the keys when given
        std::string saved;
        std::string told;
    };
    const EncodingCase cases[] = {
        {"ü typed on a UTF-8 line",
         mixed,
         {down, end, type("\xC3\xBC")},
         nullptr,
         "a\xC3\xA9"
         "b\xC3\xBC\n\xE9t\xE9\nabc\n",
         ""},
        {"ü typed on a Latin-1 line",
         mixed,
         {down, down, end, type("\xC3\xBC")},
         nullptr,
         "a\xC3\xA9"
         "b\n\xE9t\xE9\xFC\nabc\n",
         ""},
        {"ü typed on an ASCII line of a mixed text",
         mixed,
         {down, down, down, end, type("\xC3\xBC")},
         nullptr,
         "a\xC3\xA9"
         "b\n\xE9t\xE9\nabc\xFC\n",
         ""},
        {"é pasted at the end of a UTF-8 line",
         mixed,
         {down, end, paste},
         "\xC3\xA9",
         "a\xC3\xA9"
         "b\xC3\xA9\n\xE9t\xE9\nabc\n",
         ""},
        {"é pasted into a Latin-1 line",
         mixed,
         {down, down, end, paste},
         "\xC3\xA9",
         "a\xC3\xA9"
         "b\n\xE9t\xE9\xE9\nabc\n",
         ""},
        {"x€y pasted into a Latin-1 line", mixed, {down, down, end, paste}, "x\xE2\x82\xACy", mixed, refused},
        {"€ typed on a Latin-1 line", mixed, {down, down, end, type("\xE2\x82\xAC")}, nullptr, mixed, refused},
        {"ü typed on an ASCII line of a UTF-8 text",
         utf8,
         {down, end, type("\xC3\xBC")},
         nullptr,
         "abc\xC3\xBC\n\xC3\xA9\n",
         ""},
        {"é typed on a UTF-8 line", utf8, {down, down, home, type("\xC3\xA9")}, nullptr, "abc\n\xC3\xA9\xC3\xA9\n", ""},
        {"€ typed on a UTF-8 line of a mixed text",
         mixed,
         {down, home, type("\xE2\x82\xAC")},
         nullptr,
         "\xE2\x82\xAC"
         "a\xC3\xA9"
         "b\n\xE9t\xE9\nabc\n",
         ""},
        {"€ typed on an ASCII line of a UTF-8 text",
         utf8,
         {down, home, type("\xE2\x82\xAC")},
         nullptr,
         "\xE2\x82\xAC"
         "abc\n\xC3\xA9\n",
         ""},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        dax_block_buffer().reset();
        if (c.clipboard)
            QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        BytesWindow editor(c.bytes, "Windows");
        editor.place(0, 1);
        send(editor.window, c.keys);
        EXPECT_EQ(editor.saved(), c.saved);
        EXPECT_EQ(boxes.texts(), c.told);
    }

    // A replacement goes into the hit's line in that line's encoding.
    BytesWindow editor(mixed, "Windows");
    editor.place(1, 1);
    editor.window.replace_text("b", "\xC3\xBC", true, false, false, false);
    editor.place(3, 1);
    editor.window.replace_text("b", "\xC3\xBC", true, false, false, false);
    EXPECT_EQ(editor.saved(),
              "a\xC3\xA9\xC3\xBC\n\xE9t\xE9\na\xFC"
              "c\n");
    editor.place(1, 1);
    editor.window.replace_text("t", "\xE2\x82\xAC", true, false, false, false); // refused on the Latin-1 line
    EXPECT_EQ(editor.saved(),
              "a\xC3\xA9\xC3\xBC\n\xE9t\xE9\na\xFC"
              "c\n");
}

// A file with NUL bytes is BINARY and is never saved; the text holds each
// NUL as a blank. Changing the mode so that it can be saved first says how
// many bytes will be written as blanks, and No keeps it BINARY.
TEST(DaxCharacterKeys, LeavingBinaryModeSaysHowManyNulBytesBecomeBlanks)
{
    struct NulCase
    {
        const char *what;
        std::string bytes;
        int answer; // 0 Yes, 1 No
        std::string saved;
        const char *count;
    };
    const NulCase cases[] = {
        {"one NUL, Yes", std::string("a\0b\n", 4), 0, "Xa b\n", "1 NUL byte(s)"},
        {"three NULs, Yes", std::string("\0\0a\n\0\n", 6), 0, "X  a\n \n", "3 NUL byte(s)"},
        {"No keeps BINARY: nothing is saved", std::string("a\0b\n", 4), 1, std::string("a\0b\n", 4), "1 NUL byte(s)"},
    };
    for (const NulCase &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        boxes.answers = {c.answer};
        BytesWindow editor(c.bytes, "Windows");
        ASSERT_EQ(editor.text().file_mode(), DaxModeBinary);
        editor.window.set_file_mode("UNIX");
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].text.contains(c.count)) << boxes.texts();
        EXPECT_EQ(editor.text().file_mode(), c.answer == 0 ? DaxModeUnix : DaxModeBinary);
        send(editor.window, {type("X")});
        EXPECT_EQ(editor.saved(), c.saved);
    }
    // A text without NUL bytes changes its mode without a word.
    Boxes boxes;
    BytesWindow editor("a\r\nb\n", "Windows");
    ASSERT_EQ(editor.text().file_mode(), DaxModeBinary);
    editor.window.set_file_mode("DOS");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(editor.text().file_mode(), DaxModeDos);
}

// A stream cut or delete whose start or end lies inside a TAB's fill takes
// that place as the TAB's: the TAB goes whole or stays, and every other TAB
// stays a TAB.
TEST(DaxCharacterKeys, AStreamCutInsideATabFillKeepsTabsWhole)
{
    const Key shift_down = press(Qt::Key_Down, Qt::ShiftModifier),
              shift_right = press(Qt::Key_Right, Qt::ShiftModifier), shift_end = press(Qt::Key_End, Qt::ShiftModifier),
              cut = press(Qt::Key_X, Qt::ControlModifier);
    struct StreamCase
    {
        const char *what;
        std::string bytes;
        std::vector<Key> keys;
        std::string saved;
        QString clipboard;
    };
    const std::string tsv = "id\tname\tnote\n1\talpha\t\t\n2\tbeta\t\t\n";
    const StreamCase cases[] = {
        {"from the fill after 1 to the fill after 2",
         tsv,
         {down, down, right, right, shift_down, cut},
         "id\tname\tnote\n1\tbeta\t\t\n",
         "\talpha\t\t\n2"},
        {"from column 1 into a fill",
         tsv,
         {down, down, shift_down, shift_right, shift_right, cut},
         "id\tname\tnote\n\tbeta\t\t\n",
         "1\talpha\t\t\n2"},
        {"from a fill to the line's end",
         "a\tb\tc  \nz\n",
         {down, right, right, right, shift_end, cut},
         "a\nz\n",
         "\tb\tc  "},
        {"the last line's blanks stay as they were",
         "ab\n   cd\n",
         {down, right, shift_down, cut},
         "a  cd\n",
         "b\n "},
        {"deleted from a fill on a UTF-8 line to a TAB",
         "\xC3\xA9\tb\tc\nzz\tw\n",
         {down, right, right, right, shift_down, del},
         "\xC3\xA9\tw\n",
         ""},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::clipboard()->clear();
        BytesWindow editor(c.bytes, "Windows");
        editor.window.set_stream_selection(true);
        editor.place(0, 1); // the begin-of-file line: the keys go down from there
        send(editor.window, c.keys);
        EXPECT_EQ(editor.saved(), c.saved);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
    }
}

// Column blocks with Shift and the arrows: the block starts at the screen
// column of the anchor's character, also behind a character of two bytes;
// pasted in overwrite mode, even a one-column piece takes the place of the
// character under it.
TEST(DaxCharacterKeys, ColumnBlocksFromUtf8AnchorsAndOverwritingPastes)
{
    const Key shift_down = press(Qt::Key_Down, Qt::ShiftModifier),
              shift_right = press(Qt::Key_Right, Qt::ShiftModifier), copy = press(Qt::Key_C, Qt::ControlModifier),
              paste = press(Qt::Key_V, Qt::ControlModifier);
    struct BlockCase
    {
        const char *what;
        std::vector<Key> keys;
        QString clipboard;
        std::string saved;
    };
    const std::string bytes = "\xC3\xA9"
                              "ab\nxyz\n12345\n";
    const BlockCase cases[] = {
        {"anchored on the b behind é", {right, right, shift_down, copy}, "b\nz", bytes},
        {"two columns from the a", {right, shift_right, shift_down, copy}, "ab\nyz", bytes},
        {"one column pasted over",
         {right, right, shift_down, copy, home, insert, paste},
         "b\nz",
         "\xC3\xA9"
         "ab\nbyz\nz2345\n"},
        {"one column pasted in insert mode",
         {right, right, shift_down, copy, home, paste},
         "b\nz",
         "\xC3\xA9"
         "ab\nbxyz\nz12345\n"},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.what);
        dax_block_buffer().reset();
        BytesWindow editor(bytes, "Windows");
        editor.window.set_stream_selection(false);
        editor.place(1, 1);
        send(editor.window, c.keys);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
        EXPECT_EQ(editor.saved(), c.saved);
    }
}

// Random editing keys on lines of every kind, all undone: every byte is
// back, and so is the file saved.
TEST(DaxCharacterKeys, SeededEditsUndoneGiveBackEveryByte)
{
    const std::string original = "plain line\n"
                                 "trailing  \n"
                                 "\ttab\tinside\t \n"
                                 "caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80\t\n"
                                 "caf\xE9 latin-1  \n"
                                 "a\tb\t\t\n"
                                 "\n"
                                 "  indented \t\n";
    Boxes boxes; // 中 typed on the Latin-1 line is refused with a box
    BytesWindow editor(original, "Windows");
    std::mt19937 random(20261212);
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    const std::vector<Key> keys = {del,
                                   backspace,
                                   right,
                                   left,
                                   up,
                                   down,
                                   down,
                                   home,
                                   end,
                                   insert,
                                   type("x"),
                                   type(" "),
                                   type("\xC3\xA9"),
                                   type("\xE4\xB8\xAD"),
                                   press(Qt::Key_Tab),
                                   press(Qt::Key_Delete, Qt::ControlModifier)};
    for (int step = 0; step < 200; ++step)
        send(editor.window, {keys[size_t(below(int(keys.size())))]});
    ASSERT_TRUE(editor.window.modified());
    for (int i = 0; i < 400 && editor.window.modified(); ++i)
        send(editor.window, {undo});
    EXPECT_FALSE(editor.window.modified());
    EXPECT_EQ(editor.saved(), original);
}

// A character is what the user sees as one: a base with its combining marks
// (é as e + U+0301), a joined emoji (a family of three, a flag of two
// regional indicators). The keys step over it, remove it and overwrite it
// whole; a mark typed joins the character before the cursor. A Latin-1
// line keeps one byte a character.
TEST(DaxCharacterKeys, KeysTakeABaseWithItsMarksAndJoinedEmojiWhole)
{
    const std::string accented = "ke\xCC\x81y\n"; // k é y
    const std::string family = "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                               "b\n";
    const std::string flags = "a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
                              "b\n"; // a, the German and the French flag, b
    run({
        {"Right steps over the mark: typed behind it", accented, {home, right, right, type("X")}, "ke\xCC\x81Xy\n"},
        {"Left steps back over it whole", accented, {end, left, left, type("X")}, "kXe\xCC\x81y\n"},
        {"typed before the base", accented, {home, right, type("X")}, "kXe\xCC\x81y\n"},
        {"Delete on the base takes its mark", accented, {home, right, del}, "ky\n"},
        {"Backspace behind it", accented, {home, right, right, backspace}, "ky\n"},
        {"Backspace at the line's end", "ke\xCC\x81\n", {end, backspace}, "k\n"},
        {"overwriting takes its place whole", accented, {insert, home, right, type("X")}, "kXy\n"},
        {"overwriting with a base and a mark", "kay\n", {insert, home, right, type("e\xCC\x81")}, accented},
        {"a mark typed over y joins the e", "key\n", {insert, home, right, right, type("\xCC\x81")}, accented},
        {"Delete undone", accented, {home, right, del, undo}, accented},
        {"overwriting undone", accented, {insert, home, right, type("X"), undo}, accented},
        {"Delete on a joined emoji", family, {home, right, del}, "ab\n"},
        {"Backspace behind a joined emoji", family, {end, left, backspace}, "ab\n"},
        {"overwriting a joined emoji", family, {insert, home, right, type("X")}, "aXb\n"},
        {"Delete on the second flag",
         flags,
         {home, right, right, del},
         "a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
         "b\n"},
        {"Backspace behind the second flag",
         flags,
         {end, left, backspace},
         "a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
         "b\n"},
        {"TABs behind marks saved as read", // the third TAB has no fill: the mark stands alone
         "\t\xCC\x81\tz\n\xCC\x81\tz\nabcdefg\t\xCC\x81\tz\nq\n",
         {down, down, down, type("X")},
         "\t\xCC\x81\tz\n\xCC\x81\tz\nabcdefg\t\xCC\x81\tz\nXq\n"},
        {"a Latin-1 line: the mark's bytes are characters",
         "ke\xCC\x81y\xFF\n",
         {home, right, right, del},
         "ke\x81y\xFF\n"},
    });
}

// Marks take no cell: the cursor's screen column, the cells drawn and the
// TAB fills count a base with its marks as one cell and a joined emoji or
// a flag as two; a TAB's fill is blank, also with a mark behind it, and the
// line is saved as it was read.
TEST(DaxCharacterKeys, MarksTakeNoCellJoinedEmojiTwo)
{
    const char *accented = "ke\xCC\x81y\t|";
    const char *family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const char *flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const char *hearts = "\xE2\x9D\xA4\xEF\xB8\x8F" // a heart the selector U+FE0F shows as a picture,
                         "\xE2\x9D\xA4"             // one shown as text
                         "\xF0\x9F\x87\xA9x";       // and a regional indicator without its pair
    const std::string bytes = std::string(accented) + "\n" + family + flag + "x\n\t\xCC\x81\tz\n" + hearts + "\n";
    BytesWindow editor(bytes, "Windows");
    editor.window.set_cursor_line(2); // draws the window; row 0 is the begin-of-file line
    const QString shown[][10] = {
        {"k", "e\u0301", "y", " ", " ", " ", " ", " ", "|", " "},
        {QString::fromUtf8(family), "", QString::fromUtf8(flag), "", "x", " ", " ", " ", " ", " "},
        {" ", " ", " ", " ", " ", " ", " ", " \u0301", " ", " "},
        {"\u2764\uFE0F", "", "\u2764", "\U0001F1E9", "x", " ", " ", " ", " ", " "},
    };
    for (int row = 0; row < 4; ++row) {
        for (int cell = 0; cell < 10; ++cell)
            EXPECT_EQ(editor.window.cell_text(cell, row + 1), shown[row][cell]) << row << " " << cell;
    }
    // Scrolled sideways, the window's left column counts cells: a character
    // it cuts shows its visible half blank.
    editor.text().window_left(2, false);
    editor.window.set_cursor_line(2);
    const std::pair<int, std::vector<QString>> scrolled[] = {
        {1, {"e\u0301", "y", " ", " "}},
        {2, {" ", QString::fromUtf8(flag), "", "x"}},
        {4, {" ", "\u2764", "\U0001F1E9", "x"}},
    };
    for (const auto &row : scrolled) {
        for (int cell = 0; cell < 4; ++cell)
            EXPECT_EQ(editor.window.cell_text(cell, row.first), row.second[size_t(cell)]) << row.first << " " << cell;
    }
    editor.text().window_left(1, false);

    const int screen_columns[][3] = {{2, 3, 4}, {3, 5, 6}}; // after one, two and three Right
    for (int line = 1; line <= 2; ++line) {
        editor.place(line, 1);
        for (int step = 0; step < 3; ++step) {
            QTest::keyClick(&editor.window, Qt::Key_Right);
            EXPECT_EQ(editor.text().cursor_screen_column(), screen_columns[line - 1][step]) << line << " " << step;
        }
    }
    // A mark behind a TAB rides on its fill's last blank (where Home
    // goes): the second TAB stands at column 9.
    editor.place(3, 1);
    send(editor.window, {end, home});
    EXPECT_EQ(editor.text().cursor_column(), 8);
    editor.text().cursor_to_screen_column(9);
    EXPECT_EQ(editor.text().current_char(editor.text().cursor_column()), '\t');
    send(editor.window, {type("A"), end, type("B")});
    EXPECT_EQ(editor.saved(),
              std::string(accented) + "\n" + family + flag +
                  "x\n\t\xCC\x81"
                  "A\tzB\n" +
                  hearts + "\n");

    // A joined character drawn where another was, then marked.
    editor.place(1, 2);
    send(editor.window, {del, type("n\xCC\x83")});
    editor.window.set_cursor_line(2);
    EXPECT_EQ(editor.window.cell_text(1, 1), "n\u0303");
    editor.text().set_block(2, 2, 1, 1);
    editor.text().set_block_kind(DaxColumnBlock);
    editor.window.set_cursor_line(2);
    EXPECT_EQ(editor.window.cell_attribute(1, 1) & 0x0F, 2);

    // Blanks turned into TABs: a blank that carries a mark is no blank, so
    // the x behind it stays in column 9.
    BytesWindow tabs("abcdefg \xCC\x81x\n", "Windows");
    ASSERT_EQ(tabs.text().convert_tabs(false), 0);
    EXPECT_EQ(tabs.saved(), "abcdefg \xCC\x81x\n");
}

// A column block takes what the screen marks: a wide character with either
// of its cells inside it goes whole, the block's other lines as they show
// it. Shift+Up from the c below 中 marks its left half; the mark mode from
// the d above it down to the d below marks its right half.
TEST(DaxCharacterKeys, AColumnBlockTakesWhatTheScreenMarks)
{
    const Key shift_up = press(Qt::Key_Up, Qt::ShiftModifier), shift_right = press(Qt::Key_Right, Qt::ShiftModifier),
              cut = press(Qt::Key_X, Qt::ControlModifier), copy = press(Qt::Key_C, Qt::ControlModifier),
              paste = press(Qt::Key_V, Qt::ControlModifier), block_delete = press(Qt::Key_D, Qt::AltModifier),
              mark_mode = press(Qt::Key_V, Qt::AltModifier);
    const std::string wide_above = "ab\xE4\xB8\xAD"
                                   "cd\nabcdef\n"; // ab中cd
    const std::string wide_between = "abcdef\nab\xE4\xB8\xAD"
                                     "cd\nabcdef\n";
    const std::vector<Key> left_half = {down, right, right, shift_up};
    const std::vector<Key> right_half = {right, right, right, mark_mode, down, down, right};
    struct BlockCase
    {
        const char *what;
        std::string bytes;
        std::vector<Key> keys;
        QString clipboard;
        std::string saved;
    };
    auto then = [](std::vector<Key> keys, const std::vector<Key> &more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    const BlockCase cases[] = {
        {"cut over the left half", wide_above, then(left_half, {cut}), "\u4E2D\nc", "abcd\nabdef\n"},
        {"copied over the left half", wide_above, then(left_half, {copy}), "\u4E2D\nc", wide_above},
        {"deleted over the left half", wide_above, then(left_half, {block_delete}), "", "abcd\nabdef\n"},
        {"cut and undone", wide_above, then(left_half, {cut, undo}), "\u4E2D\nc", wide_above},
        {"cut and pasted at the line's start", wide_above, then(left_half, {cut, home, paste}), "\u4E2D\nc",
         "\xE4\xB8\xAD"
         "abcd\ncabdef\n"},
        {"cut over the right half", wide_between, then(right_half, {cut}), "d\n\u4E2D\nd", "abcef\nabcd\nabcef\n"},
        {"deleted over the right half and undone", wide_between, then(right_half, {block_delete, undo}), "",
         wide_between},
        {"cut past a UTF-8 line's end",
         "\xC3\xA9\nabcd\n",
         {down, right, right, shift_right, shift_up, cut},
         "\ncd",
         "\xC3\xA9\nab\n"},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::clipboard()->clear();
        dax_block_buffer().reset();
        BytesWindow editor(c.bytes, "Windows");
        editor.window.set_stream_selection(false);
        send(editor.window, c.keys);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
        EXPECT_EQ(editor.saved(), c.saved);
    }

    // Both cells of 中 are drawn marked over either half, as is each line's one cell.
    for (const auto &marked : {std::make_pair(wide_above, left_half), std::make_pair(wide_between, right_half)}) {
        BytesWindow editor(marked.first, "Windows");
        editor.window.set_stream_selection(false);
        send(editor.window, marked.second);
        editor.window.set_cursor_line(editor.text().cursor_line()); // draws the window
        const int wide_row = marked.first == wide_above ? 1 : 2;
        for (int row = 1; row <= (wide_row == 1 ? 2 : 3); ++row) {
            for (int cell = 0; cell < 6; ++cell) {
                const bool inside = row == wide_row ? cell == 2 || cell == 3 : cell == (wide_row == 1 ? 2 : 3);
                EXPECT_EQ(editor.window.cell_attribute(cell, row) == 2, inside) << row << " " << cell;
            }
        }
    }

    // Copied to the cursor, the pieces are as wide as the widest, 中: the
    // copy is a rectangle, and undone it gives back every byte.
    BytesWindow editor(wide_above, "Windows");
    editor.text().set_block(3, 2, 1, 2);
    editor.text().set_block_kind(DaxColumnBlock);
    editor.place(1, 1);
    ASSERT_EQ(editor.text().copy_block_to_cursor(nullptr), 0);
    EXPECT_EQ(editor.contents(),
              "\xE4\xB8\xAD"
              "ab\xE4\xB8\xAD"
              "cd\nc abcdef\n");
    editor.text().undo();
    EXPECT_EQ(editor.saved(), wide_above);
}

} // namespace
