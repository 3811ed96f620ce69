// Keys in an editor window on a real file, pressed with QTest in either
// keymap: the text, the cursor and the block each sequence leaves.

#include "tests/editor/editor_window_support.h"

#include <QClipboard>
#include <QFileInfo>

#include <functional>

namespace {

using namespace dax_test;

// One step of a key sequence. A non-null `typed` wins in press(), which then ignores `key` and
// `modifiers`; key() therefore leaves it null, and typed() fills the other two with idle values.
struct Press
{
    int key;
    Qt::KeyboardModifiers modifiers;
    const char *typed; // typed text instead of a key when set
};

Press key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {k, modifiers, nullptr};
}
Press shift(int k)
{
    return key(k, Qt::ShiftModifier);
}
Press ctrl(int k)
{
    return key(k, Qt::ControlModifier);
}
Press alt(int k)
{
    return key(k, Qt::AltModifier);
}
Press typed(const char *text)
{
    return {0, Qt::NoModifier, text};
}

// Sends the steps in order, each handled before the next goes out. keyClicks() presses one key per
// character, so typed("ab") counts as two key presses; the undo cases rely on this, since one
// Ctrl+Z after "ab" leaves the "a".
void press(DaxEditorIO &window, const std::vector<Press> &keys)
{
    for (const Press &p : keys) {
        if (p.typed)
            QTest::keyClicks(&window, p.typed);
        else
            QTest::keyClick(&window, Qt::Key(p.key), p.modifiers);
    }
}

// One row of the table: the settings and cursor to start from, the keys to press, and the text,
// cursor and block expected afterwards.
struct Case
{
    const char *what;
    const char *keymap;
    bool stream, persistent;
    int line, column; // where the cursor starts (file line)
    std::vector<Press> keys;
    std::function<void(std::vector<std::string> &)> edit; // the file's lines as they should end
    int end_line, end_column;                              // -1: not checked
    int block;                                             // block kind after
};

// For sequences that only move or select: the expected text stays equal to the file's original
// lines.
void unchanged(std::vector<std::string> &) {}

// The table is built on the first call and shared afterwards. Block widths differ by kind: five
// Shift+Right from column 5 put the cursor in column 10. A column block includes that column and
// covers the six characters "const ", so its rows erase(4, 6); a stream ends before it and covers
// the five of "const", so typing "x" leaves the blank in front of "char".
const std::vector<Case> &cases()
{
    // Line 8 of the file is `    const char *at = text ? text : "";`,
    // line 9 `    for (;;) {`, line 10 `        const char *newline = ...`.
    static const std::vector<Case> all = {
        {"typing", "Windows", false, false, 8, 1, {typed("ab")},
         [](auto &l) { l[7] = "ab" + l[7]; }, 8, 3, DaxNoBlock},
        {"an empty binding moves right", "Windows", false, false, 8, 1, {ctrl(Qt::Key_A)}, unchanged, 8, 2,
         DaxNoBlock},
        {"Home goes to the indentation", "Classic", false, false, 8, 12, {key(Qt::Key_Home)}, unchanged, 8, 5,
         DaxNoBlock},
        {"Home twice goes to column 1", "Classic", false, false, 8, 12, {key(Qt::Key_Home), key(Qt::Key_Home)},
         unchanged, 8, 1, DaxNoBlock},
        {"tab moves without inserting", "Windows", false, false, 8, 3, {key(Qt::Key_Tab)}, unchanged, 8, 9,
         DaxNoBlock},
        {"Shift+Tab goes back a stop", "Windows", false, false, 8, 12, {key(Qt::Key_Backtab, Qt::ShiftModifier)},
         unchanged, 8, 9, DaxNoBlock},
        {"Enter in Windows splits the line", "Windows", false, false, 8, 5, {key(Qt::Key_Return)},
         [](auto &l) { l.insert(l.begin() + 7, ""); }, 9, 5, DaxNoBlock},
        {"Enter in Classic opens a line below", "Classic", false, false, 8, 12, {key(Qt::Key_Return)},
         [](auto &l) { l.insert(l.begin() + 8, ""); }, 9, 5, DaxNoBlock},
        {"line split keeps the cursor", "Classic", false, false, 8, 16, {alt(Qt::Key_S)},
         [](auto &l) {
             // Reads the tail before the next line cuts it off. The split at column 16 moves the
             // text from `*at` on to a new line behind the four blanks of indentation, and the
             // kept part ends after `char` at 14 characters, without the blank that stood before
             // the star.
             l.insert(l.begin() + 8, "    " + l[7].substr(15));
             l[7] = l[7].substr(0, 14);
         },
         8, 16, DaxNoBlock},
        {"line join keeps one blank", "Windows", false, false, 9, 1, {alt(Qt::Key_J)},
         [](auto &l) {
             l[8] += " " + l[9].substr(l[9].find_first_not_of(' '));
             l.erase(l.begin() + 9);
         },
         9, 1, DaxNoBlock},
        {"line dup", "Windows", false, false, 8, 3, {ctrl(Qt::Key_Return)},
         [](auto &l) { l.insert(l.begin() + 8, l[7]); }, 9, 3, DaxNoBlock},
        {"Backspace in column 1 joins in Windows", "Windows", false, false, 9, 1, {key(Qt::Key_Backspace)},
         [](auto &l) {
             l[7] += l[8];
             l.erase(l.begin() + 8);
         },
         8, 39, DaxNoBlock},
        {"Backspace in column 1 stays in Classic", "Classic", false, false, 9, 1, {key(Qt::Key_Backspace)}, unchanged,
         9, 1, DaxNoBlock},
        {"Backspace deletes left", "Classic", false, false, 8, 6, {key(Qt::Key_Backspace)},
         [](auto &l) { l[7].erase(4, 1); }, 8, 5, DaxNoBlock},
        {"shifted keys select a column block", "Windows", false, false, 8, 5,
         {shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Down)}, unchanged, 9, 7, DaxColumnBlock},
        {"shifted keys select a stream", "Windows", true, false, 8, 5, {shift(Qt::Key_Right), shift(Qt::Key_Down)},
         unchanged, 9, 6, DaxStreamBlock},
        {"a plain move ends the selection", "Windows", false, false, 8, 5,
         {shift(Qt::Key_Right), key(Qt::Key_Right)}, unchanged, 8, 7, DaxNoBlock},
        {"typing replaces a stream selection", "Windows", true, false, 8, 5,
         {shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right),
          shift(Qt::Key_Right), typed("x")},
         [](auto &l) { l[7] = "    x " + l[7].substr(10); }, 8, 6, DaxNoBlock},
        {"block copy", "Classic", false, true, 8, 5,
         {shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right),
          shift(Qt::Key_Right), key(Qt::Key_Down), alt(Qt::Key_C)},
         [](auto &l) { l[8].insert(9, "const "); }, 9, 10, DaxColumnBlock},
        {"block move", "Windows", false, true, 8, 5,
         {shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right),
          shift(Qt::Key_Right), key(Qt::Key_Down), alt(Qt::Key_M)},
         [](auto &l) {
             l[7].erase(4, 6);
             l[8].insert(9, "const ");
         },
         -1, -1, DaxColumnBlock},
        {"block delete", "Windows", false, false, 8, 5,
         {shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right),
          shift(Qt::Key_Right), alt(Qt::Key_D)},
         [](auto &l) { l[7].erase(4, 6); }, 8, 5, DaxNoBlock},
        {"undo takes back one step", "Windows", false, false, 8, 1, {typed("ab"), ctrl(Qt::Key_Z)},
         [](auto &l) { l[7] = "a" + l[7]; }, 8, 2, DaxNoBlock},
        {"redo after undo", "Classic", false, false, 8, 1,
         {typed("ab"), ctrl(Qt::Key_Z), ctrl(Qt::Key_Z), alt(Qt::Key_Z)}, [](auto &l) { l[7] = "a" + l[7]; }, -1, -1,
         DaxNoBlock},
        {"a change after undo drops redo", "Classic", false, false, 8, 1,
         {typed("ab"), ctrl(Qt::Key_Z), typed("c"), alt(Qt::Key_Z)}, [](auto &l) { l[7] = "ac" + l[7]; }, 8, 3,
         DaxNoBlock},
        {"bracket jump", "Windows", false, false, 9, 9, {ctrl(Qt::Key_W)}, unchanged, 9, 12, DaxNoBlock},
        {"cursor extend types on two lines", "Classic", false, false, 8, 1, {ctrl(Qt::Key_Down), typed("#")},
         [](auto &l) {
             l[7] = "#" + l[7];
             l[8] = "#" + l[8];
         },
         8, 2, DaxNoBlock},
    };
    return all;
}

TEST(DaxEditorKeys, SequencesLeaveTheirTextCursorAndBlock)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        // The keymap is a global setting and the rows alternate between the two, so each round
        // sets it again.
        set_global("keymap", c.keymap);
        EditorWindow editor;
        editor.window.set_stream_selection(c.stream);
        editor.window.set_persistent_selection(c.persistent);
        editor.place(c.line, c.column);
        // The expected texts assume that typing pushes the rest of the line to the right instead
        // of overwriting it.
        editor.text().set_insert_mode(true);
        press(editor.window, c.keys);
        // `lines` still holds the file as it was before the keys, so the edit is applied to a copy
        // of it and not to what the window now shows.
        std::vector<std::string> expected = editor.lines;
        c.edit(expected);
        EXPECT_EQ(editor.contents(), joined(expected));
        if (c.end_line > 0) {
            EXPECT_EQ(editor.text().cursor_line() - 1, c.end_line);
            EXPECT_EQ(editor.text().cursor_column(), c.end_column);
        }
        // Checked for every row, also where -1 leaves the cursor unchecked.
        EXPECT_EQ(editor.window.selection_type(), c.block);
    }
}

// Alt+PageDown and Alt+PageUp in Classic grow and shrink a line or column
// block by a line at its end, its columns and first line kept; a stream
// block and no block stay as they are, and a block keeps at least a line.
TEST(DaxEditorKeys, AltPageKeysResizeALineOrColumnBlock)
{
    struct Resize
    {
        const char *what;
        int kind;
        int start_column, start_line, width_or_end, lines; // start_line: file line
        int key;
        DaxBlockExtent after; // file lines
    };
    const Resize cases[] = {
        {"a line block grows", DaxLineBlock, 1, 8, 1, 2, Qt::Key_PageDown, {DaxLineBlock, 1, 8, 1, 10}},
        {"a column block shrinks", DaxColumnBlock, 5, 8, 3, 3, Qt::Key_PageUp, {DaxColumnBlock, 5, 8, 7, 9}},
        {"a block keeps its one line", DaxColumnBlock, 5, 8, 3, 1, Qt::Key_PageUp, {DaxColumnBlock, 5, 8, 7, 8}},
        {"a stream block stays", DaxStreamBlock, 5, 8, 10, 2, Qt::Key_PageDown, {DaxStreamBlock, 5, 8, 10, 9}},
        // A block of no lines is none: the key does not bring it back.
        {"no block stays none", DaxColumnBlock, 5, 8, 3, 0, Qt::Key_PageDown, {DaxNoBlock, 5, 8, 7, 7}},
    };
    set_global("keymap", "Classic");
    for (const Resize &c : cases) {
        SCOPED_TRACE(c.what);
        EditorWindow editor;
        editor.place(8, 1);
        // The 1 added turns the file line into the text's own line number, which counts the begin
        // row; the checks below take it off again.
        editor.text().set_block(c.start_column, c.start_line + 1, c.width_or_end, c.lines);
        editor.text().set_block_kind(c.kind);
        press(editor.window, {alt(c.key)});
        const DaxBlockExtent block = editor.text().block_extent();
        EXPECT_EQ(block.kind, c.after.kind);
        EXPECT_EQ(block.start_column, c.after.start_column);
        EXPECT_EQ(block.start_line - 1, c.after.start_line);
        EXPECT_EQ(block.end_column, c.after.end_column);
        EXPECT_EQ(block.end_line - 1, c.after.end_line);
        EXPECT_EQ(editor.contents(), joined(editor.lines));
    }
}

TEST(DaxEditorKeys, CtrlXInClassicCutsForAPasteInAnotherWindow)
{
    set_global("keymap", "Classic");
    EditorWindow from;
    EditorWindow to;
    // What Ctrl+X does depends on the keymap, so the test stops here if the window did not get
    // Classic.
    ASSERT_EQ(from.window.keymap()->name(), "Classic");
    from.place(8, 5);
    // Five Shift+Right from column 5 mark the six columns 5 to 10, which hold "const ".
    press(from.window, {shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right),
                        shift(Qt::Key_Right), ctrl(Qt::Key_X)});
    std::vector<std::string> cut = from.lines;
    cut[7].erase(4, 6);
    EXPECT_EQ(from.contents(), joined(cut));
    // The cut also reaches the system clipboard, as plain text without a line break.
    EXPECT_EQ(QApplication::clipboard()->text(), "const ");

    to.place(3, 1);
    press(to.window, {ctrl(Qt::Key_V)});
    std::vector<std::string> pasted = to.lines;
    pasted[2] = "const " + pasted[2];
    EXPECT_EQ(to.contents(), joined(pasted));

    // Without the block buffer the system clipboard is pasted, its lines
    // ended by CR LF taken as line breaks.
    dax_block_buffer().reset();
    // Set after the buffer is emptied, with text that differs from the earlier cut, so the paste
    // shows which source was used.
    QApplication::clipboard()->setText("one\r\ntwo");
    to.place(1, 1);
    press(to.window, {ctrl(Qt::Key_V)});
    EXPECT_EQ(to.text().line_at(2)->text(), std::string("one"));
    EXPECT_EQ(to.text().line_at(3)->text(), "two" + to.lines[0]);
}

// A selection stretched up onto the begin row copies the file's text only,
// never the row's marker.
TEST(DaxEditorKeys, ASelectionUpOntoTheBeginRowCopiesOnlyTheFilesText)
{
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "columns");
        set_global("keymap", "Windows");
        EditorWindow editor;
        editor.window.set_stream_selection(stream);
        editor.place(2, 1);
        press(editor.window,
              {shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Up), shift(Qt::Key_Up), ctrl(Qt::Key_C)});
        ASSERT_EQ(editor.text().cursor_line(), 1); // on the begin row
        const std::string copied = QApplication::clipboard()->text().toStdString();
        // The columns the anchor and the cursor span on each line of the file;
        // the stream from the file's start to the anchor.
        EXPECT_EQ(copied, stream ? editor.lines[0] + "\n" : editor.lines[0].substr(0, 3) + "\n" +
                                                                editor.lines[1].substr(0, 3));
    }
}

TEST(DaxEditorKeys, AReadOnlyWindowRefusesTypingAndDeleteLeft)
{
    set_global("keymap", "Windows");
    EditorWindow editor;
    editor.window.set_write_lock(true);
    editor.place(8, 6);
    EXPECT_FALSE(editor.window.execute_key_command("x"));
    EXPECT_FALSE(editor.window.execute_key_command("delete-left()"));
    // The result tells whether the key counts as used, not whether the text changed: delete-line
    // returns true here, yet the contents compared below are still the original ones.
    EXPECT_TRUE(editor.window.execute_key_command("delete-line()"));
    // Names the dispatcher does not know leave the key to the parent.
    EXPECT_FALSE(editor.window.execute_key_command("text-quit()"));
    EXPECT_FALSE(editor.window.execute_key_command("toggle-commandline-text()"));
    // Built by hand and sent directly, because the accepted flag has to be read from the event
    // afterwards.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(&editor.window, &typed);
    EXPECT_FALSE(typed.isAccepted());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&editor.window, &escape);
    EXPECT_FALSE(escape.isAccepted());
    EXPECT_EQ(editor.contents(), joined(editor.lines));
    EXPECT_FALSE(editor.window.modified());

    // Writable again, a UTF-8 text takes a character outside Latin-1 as UTF-8.
    editor.window.set_write_lock(false);
    // The character travels in the event's text; the key code says nothing about it.
    QKeyEvent euro(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)));
    QApplication::sendEvent(&editor.window, &euro);
    EXPECT_TRUE(euro.isAccepted());
    std::vector<std::string> with_euro = editor.lines;
    // The cursor is still in column 6, offset 5, as none of the refused commands moved it. The
    // character takes three bytes in UTF-8 and columns count bytes, so the cursor ends in column 6
    // + 3 = 9.
    with_euro[7].insert(5, "\xE2\x82\xAC");
    EXPECT_EQ(editor.contents(), joined(with_euro));
    EXPECT_EQ(editor.text().cursor_column(), 9);
}

TEST(DaxEditorKeys, OneKnownNameMakesTheKeyUsed)
{
    set_global("keymap", "Classic");
    EditorWindow editor;
    editor.place(8, 1);
    // Gives the save something to do: without a change, the unmodified state checked after F4
    // would prove nothing.
    QTest::keyClicks(&editor.window, "z");
    ASSERT_TRUE(editor.window.modified());
    // F4: "save() text-quit()" saves, though text-quit is the main window's.
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QApplication::sendEvent(&editor.window, &f4);
    EXPECT_TRUE(f4.isAccepted());
    EXPECT_FALSE(editor.window.modified());
    // Compares the file on disk, not the window's text, to show that the save really wrote the
    // "z".
    EXPECT_EQ(read_file(editor.path), joined([&] {
                  auto lines = editor.lines;
                  lines[7] = "z" + lines[7];
                  return lines;
              }()));
}

// Blanks and line breaks between a name and its bracket are not part of the
// name: each string runs two line moves down, and nothing else.
TEST(DaxEditorKeys, BlanksBeforeTheBracketAreNotPartOfTheName)
{
    const char *const commands[] = {
        "cursor-down () cursor-down()",  "cursor-down\n() cursor-down()",       "cursor-down\r() cursor-down()",
        "cursor-down \r\n() cursor-down()", "cursor-down()\tcursor-down\r\n ()",
    };
    set_global("keymap", "Windows");
    for (const char *command : commands) {
        // PrintToString escapes the CR, LF and tab characters, so a failure shows which string was
        // run.
        SCOPED_TRACE(::testing::PrintToString(std::string(command)));
        EditorWindow editor;
        editor.place(3, 2);
        EXPECT_TRUE(DaxEditorIO::runs_key_command(command));
        EXPECT_TRUE(editor.window.execute_key_command(command));
        EXPECT_EQ(editor.text().cursor_line() - 1, 5);
        EXPECT_EQ(editor.text().cursor_column(), 2);
        EXPECT_EQ(editor.contents(), joined(editor.lines));
    }
}

TEST(DaxEditorKeys, DescriptionFilesEditAndUndoInEitherKeymap)
{
    const QString data = vyr_test::configured_testdata_dir();
    const QString files[] = {
        data + "/dbc/css-api-examples/examples/data-processing/dbc_files/CSS-Electronics-SAE-J1939-DEMO.dbc",
        data + "/a2l/xcplite/test/fixtures/hello_xcp.a2l",
    };
    for (const QString &file : files) {
        // The skip returns from the whole test, so a missing file also ends the rounds for the
        // files after it.
        if (!QFile::exists(file))
            GTEST_SKIP() << "test data missing: " << file.toStdString();
        for (const char *keymap : {"Classic", "Windows"}) {
            SCOPED_TRACE(file.toStdString() + " " + keymap);
            set_global("keymap", keymap);
            // Kept in a variable so that the pointer handed to the window stays valid for the rest
            // of the round.
            const QByteArray path = file.toLocal8Bit();
            EditorWindow editor(path.constData(), QFileInfo(file).fileName().toLocal8Bit().constData());
            const std::string original = editor.contents();
            const int lines = editor.text().line_count();
            editor.place(3, 3);
            press(editor.window, {key(Qt::Key_Return), typed("xy"), key(Qt::Key_Backspace), key(Qt::Key_End),
                                  key(Qt::Key_Delete)});
            // Return adds one line in either keymap, and none of the later keys may change the
            // count, including Delete after End.
            EXPECT_EQ(editor.text().line_count(), lines + 1);
            // Undoes until the window reports itself unmodified. The sequence is six key presses,
            // so eight rounds leave some room, and the limit keeps a failing undo from looping
            // forever.
            for (int i = 0; i < 8 && editor.window.modified(); ++i)
                press(editor.window, {ctrl(Qt::Key_Z)});
            EXPECT_FALSE(editor.window.modified());
            // The modified flag alone would not show that undo restored the text, so the contents
            // are compared as well.
            EXPECT_EQ(editor.contents(), original);
        }
    }
}

} // namespace
