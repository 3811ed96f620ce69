// UTF-8 on screen: a line that is valid UTF-8 shows one character per cell,
// and the cursor and selections count those characters; any other line
// shows its bytes one per cell.

#include "tests/editor/editor_window_support.h"

#include "tests/common/test_paths.h"

#include "editor/text/dax_utf8.h"
#include "editor/view/dax_search_dialogs.h"
#include "tests/common/eventually.h"

#include <QCheckBox>
#include <QClipboard>
#include <QProcess>

#include <string>
#include <vector>

namespace {

using namespace dax_test;

// The characters of a window row's first count cells, as shown (a wide
// character's second cell, which it covers, adds none).
QString row_text(const DaxEditorIO &window, int row, int count)
{
    std::u32string cells;
    for (int column = 0; column < count; ++column) {
        if (window.cell_character(column, row) != char32_t(DaxEditorView::CoveredCell))
            cells += window.cell_character(column, row);
    }
    return QString::fromUcs4(cells.data(), int(cells.size()));
}

struct Utf8Window : EditorWindow
{
    explicit Utf8Window(const std::string &bytes) : EditorWindow(bytes_source(bytes), "shown.txt") {}
};

// Two UTF-8 lines ("aéb…c", "x中yz") around a Latin-1 one ("été").
const char mixed_lines[] = "a\xC3\xA9"
                           "b\xE2\x80\xA6"
                           "c\n"
                           "\xE9t\xE9\n"
                           "x\xE4\xB8\xAD"
                           "yz\n";

TEST(DaxUtf8Screen, ValidLinesShowCharactersOthersTheirBytes)
{
    Utf8Window editor(mixed_lines);
    editor.window.set_cursor_line(2); // draws the window
    // Row 0 is the begin-of-file line.
    EXPECT_EQ(row_text(editor.window, 1, 6),
              QString::fromUtf8("a\xC3\xA9"
                                "b\xE2\x80\xA6"
                                "c "));
    EXPECT_EQ(row_text(editor.window, 2, 4), QString::fromUtf8("\xC3\xA9t\xC3\xA9 ")); // Latin-1 bytes, as ever
    EXPECT_EQ(row_text(editor.window, 3, 6),                                           // 中 takes two cells
              QString::fromUtf8("x\xE4\xB8\xAD"
                                "yz "));
    EXPECT_EQ(editor.window.cell_character(2, 3), char32_t(DaxEditorView::CoveredCell));
    EXPECT_EQ(editor.window.cell_character(3, 3), U'y');

    // The highest code point (F4 8F BF BF) is a character of its own, not the
    // mark of a covered cell.
    Utf8Window highest("\xF4\x8F\xBF\xBFz\n");
    highest.window.set_cursor_line(1);
    EXPECT_EQ(highest.window.cell_text(0, 1), QString::fromUcs4(U"\U0010FFFF", 1));
    EXPECT_EQ(highest.window.cell_text(1, 1), "z");

    // The real DBC's "…" (E2 80 A6) shows as one character.
    VYR_REQUIRE_TESTDATA();
    Utf8Window dbc(
        read_file(vyr_test::configured_testdata_dir() +
                  "/dbc/css-api-examples/examples/data-processing/dbc_files/CSS-Electronics-SAE-J1939-DEMO.dbc"));
    int line = 0;
    while (line < int(dbc.lines.size()) && dbc.lines[size_t(line)].find("\xE2\x80\xA6") == std::string::npos)
        ++line;
    ASSERT_LT(line, int(dbc.lines.size()));
    const QString written = QString::fromUtf8(dbc.lines[size_t(line)].c_str());
    const int left = std::max(1, written.indexOf(QChar(0x2026)) - 10); // the window's left column on it
    dbc.text().window_top(line + 2, false);                            // file line line + 1 in row 0
    dbc.text().window_left(left, false);
    dbc.window.set_cursor_line(line + 2);
    const QString shown = written.mid(left - 1, dbc.window.columns());
    ASSERT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(row_text(dbc.window, 0, shown.size()), shown);
}

TEST(DaxUtf8Screen, CursorMovesAndSelectionsCountCharacters)
{
    set_global("keymap", "Windows");
    Utf8Window editor(mixed_lines);
    editor.place(1, 1);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&editor.window, Qt::Key_Right);
    EXPECT_EQ(editor.text().cursor_column(), 5); // on the "…", after a, é and b
    EXPECT_EQ(editor.text().window_position(10), 4);
    QTest::keyClick(&editor.window, Qt::Key_Down);
    EXPECT_EQ(editor.text().cursor_column(), 4); // the Latin-1 line counts bytes
    QTest::keyClick(&editor.window, Qt::Key_Down);
    EXPECT_EQ(editor.text().cursor_column(), 5); // the y behind the 中, which takes cells 2 and 3
    QTest::keyClick(&editor.window, Qt::Key_Left);
    EXPECT_EQ(editor.text().cursor_column(), 2); // on the 中
    EXPECT_EQ(editor.text().window_position(10), 2);
    QTest::keyClick(&editor.window, Qt::Key_Right);
    EXPECT_EQ(editor.text().cursor_column(), 5);
    QTest::keyClick(&editor.window, Qt::Key_Left);

    // This text is not all UTF-8 (line 2), but this line is: a typed
    // character goes in as UTF-8.
    editor.text().set_insert_mode(true);
    QKeyEvent u_umlaut(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xC3\xBC"));
    QApplication::sendEvent(&editor.window, &u_umlaut);
    EXPECT_EQ(editor.text().cursor_column(), 4);
    EXPECT_EQ(std::string(editor.text().current_text()), "x\xC3\xBC\xE4\xB8\xADyz");

    // A selection of two characters copies two characters.
    editor.window.set_stream_selection(true);
    editor.place(1, 1);
    QTest::keyClick(&editor.window, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&editor.window, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&editor.window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("a\xC3\xA9"));

    // TAB moves to the next stop on screen; typing never splits a character.
    editor.place(1, 1);
    QTest::keyClick(&editor.window, Qt::Key_Tab);
    EXPECT_EQ(editor.text().window_position(10), 9);
    editor.place(1, 3); // inside the é
    QTest::keyClicks(&editor.window, "z");
    EXPECT_EQ(std::string(editor.text().current_text()), "az\xC3\xA9" "b\xE2\x80\xA6" "c");

    // A click on the third cell of the row puts the cursor on the third character.
    editor.window.set_cursor_line(2);
    const QPoint third(editor.window.margin_width() + editor.window.gap_width() + 2 * editor.window.character_width() +
                           1,
                       editor.window.line_height() + 1);
    QTest::mouseClick(&editor.window, Qt::LeftButton, Qt::NoModifier, third);
    EXPECT_EQ(editor.text().cursor_column(), 3); // the é of "azé"
}

// TAB stops count characters on a UTF-8 line: the text behind a TAB shows
// at the stop on screen, stays there while characters are typed before it,
// and the TAB is saved and copied as a TAB.
TEST(DaxUtf8Screen, TabStopsCountCharacters)
{
    set_global("keymap", "Windows");
    Utf8Window editor("\xC3\xA9t\xC3\xA9\tz\n\tb\xE2\x80\xA6\tw\n");
    editor.window.set_display_tabs(false);
    editor.window.set_cursor_line(2);
    EXPECT_EQ(row_text(editor.window, 1, 10), QString::fromUtf8("\xC3\xA9t\xC3\xA9     z "));
    EXPECT_EQ(row_text(editor.window, 2, 18), QString::fromUtf8("        b\xE2\x80\xA6      w "));

    editor.text().set_insert_mode(true);
    editor.place(1, 1);
    QKeyEvent han(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xE4\xB8\xAD"));
    QApplication::sendEvent(&editor.window, &han);
    editor.window.set_cursor_line(2);
    EXPECT_EQ(row_text(editor.window, 1, 10), QString::fromUtf8("\xE4\xB8\xAD\xC3\xA9t\xC3\xA9   z "));

    // Copied from the middle of the line, the TAB crosses the clipboard as a
    // TAB and comes back with the fill it had.
    editor.window.set_stream_selection(true);
    editor.place(1, 1);
    editor.text().cursor_to_screen_column(4);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(&editor.window, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&editor.window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("t\xC3\xA9\tz"));
    editor.text().clear_block();
    dax_block_buffer().reset(); // pastes what the clipboard holds
    editor.text().cursor_to_screen_column(10);
    QTest::keyClick(&editor.window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(std::string(editor.text().current_text()), "\xE4\xB8\xAD\xC3\xA9t\xC3\xA9\t  zt\xC3\xA9\t    z");

    // A Latin-1 byte typed behind the TABs makes the second line count
    // bytes: its TABs stay TABs.
    editor.place(2, 1);
    editor.text().cursor_column(editor.text().current_length() + 1);
    editor.text().insert_string("\xE9", false);
    editor.place(1, 1);
    ASSERT_EQ(editor.text().save(), 0);
    EXPECT_EQ(read_file(editor.path), "\xE4\xB8\xAD\xC3\xA9t\xC3\xA9\tzt\xC3\xA9\tz\n\tb\xE2\x80\xA6\tw\xE9\n");
}

// A column block's pieces reach the clipboard with their TABs as TABs: each
// piece's fill counts from the screen column it starts at on its own line.
TEST(DaxUtf8Screen, ColumnBlockPiecesCopyTheirTabsAsTabs)
{
    set_global("keymap", "Windows");
    Utf8Window editor("\xC3\xA9" "a\tx\nab\ty\n");
    editor.text().set_block(3, 2, 10, 2); // screen columns 3 to 12 of both lines, the TAB and what follows
    editor.text().set_block_kind(DaxColumnBlock);
    QTest::keyClick(&editor.window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("\tx\n\ty"));
}

} // namespace

namespace {

// Three lines whose second and third screen columns hold 2, 4 and 2 bytes of
// "é…", "bc" and "€y".
const char block_lines[] = "a\xC3\xA9\xE2\x80\xA6"
                           "bc\nabcde\nx\xE2\x82\xAC"
                           "yzw\n";

// Shift+Right and Shift+Down in block mode from file line 1, screen column 2
// to file line 3, screen column 3.
void select_columns_two_and_three(Utf8Window &editor)
{
    editor.window.set_stream_selection(false);
    editor.place(1, 2);
    QTest::keyClick(&editor.window, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&editor.window, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&editor.window, Qt::Key_Down, Qt::ShiftModifier);
}

} // namespace

// A column block is a rectangle on screen: on each line it holds the
// characters of its screen columns, whatever their bytes, when it is drawn,
// copied, deleted, moved, copied to the cursor and undone.
TEST(DaxUtf8Screen, ColumnBlocksAreRectanglesOnScreen)
{
    set_global("keymap", "Windows");
    Utf8Window editor(block_lines);
    select_columns_two_and_three(editor);
    editor.window.set_cursor_line(2); // draws the window
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        for (int cell = 0; cell < 5; ++cell)
            EXPECT_EQ(editor.window.cell_attribute(cell, row) == 2, cell == 1 || cell == 2) << cell;
    }

    QTest::keyClick(&editor.window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("\xC3\xA9\xE2\x80\xA6\nbc\n\xE2\x82\xACy"));

    const std::string original = editor.contents();
    ASSERT_EQ(editor.text().delete_block(), 0);
    EXPECT_EQ(editor.contents(), "abc\nade\nxzw\n");
    EXPECT_EQ(editor.text().cursor_column(), 2); // it was on the y, inside the block: now at its left edge
    editor.text().undo();
    EXPECT_EQ(editor.contents(), original);

    // Moved behind its own columns on the first line: it lands at screen
    // column 3 of each line once it has left columns 2 and 3.
    select_columns_two_and_three(editor);
    editor.place(1, 8); // screen column 5, the c
    ASSERT_EQ(editor.text().move_block(), 0);
    EXPECT_EQ(editor.contents(),
              "ab\xC3\xA9\xE2\x80\xA6"
              "c\nadbce\nxz\xE2\x82\xAC"
              "yw\n");
    EXPECT_EQ(editor.text().cursor_line() - 1, 1);
    EXPECT_EQ(editor.text().cursor_column(), 3); // on the moved block's first character
    editor.text().undo();
    EXPECT_EQ(editor.contents(), original);

    // With a persistent selection the cursor jumps to the block's corners.
    select_columns_two_and_three(editor);
    editor.window.set_persistent_selection(true);
    QTest::keyClick(&editor.window, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(editor.text().cursor_line() - 1, 1);
    EXPECT_EQ(editor.text().cursor_column(), 2); // the é
    QTest::keyClick(&editor.window, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(editor.text().cursor_line() - 1, 3);
    EXPECT_EQ(editor.text().cursor_column(), 5); // the y behind the €
    editor.window.set_persistent_selection(false);

    select_columns_two_and_three(editor);
    editor.place(1, 9); // behind the line, screen column 6
    ASSERT_EQ(editor.text().copy_block_to_cursor(nullptr), 0);
    EXPECT_EQ(editor.contents(),
              "a\xC3\xA9\xE2\x80\xA6"
              "bc\xC3\xA9\xE2\x80\xA6\nabcdebc\nx\xE2\x82\xAC"
              "yzw\xE2\x82\xACy\n");
    editor.text().undo();
    EXPECT_EQ(editor.contents(), original);
}

// Block commands that read or change the characters of a block on UTF-8
// lines: a sort key starts at the block's screen column, a case change keeps
// every character whole, a double click marks a word of any script, and a
// one-line block follows its text while characters are typed before it.
TEST(DaxUtf8Screen, BlockCommandsKeepCharactersWhole)
{
    set_global("keymap", "Windows");
    {
        Utf8Window editor("\xC3\xA9" "a\nzb\n"); // keys "a" and "b" from screen column 2
        editor.text().set_block(2, 2, 1, 2);
        editor.text().set_block_kind(DaxColumnBlock);
        ASSERT_EQ(editor.text().sort_lines(true), 0);
        EXPECT_EQ(editor.contents(), "\xC3\xA9" "a\nzb\n");
    }
    {
        Utf8Window editor("a\xC3\xA9\xE4\xB8\xAD\xC4\x8C\n"); // aé中Č
        editor.text().set_block(1, 2, 5, 1);                  // 中 takes two cells
        editor.text().set_block_kind(DaxColumnBlock);
        ASSERT_EQ(editor.text().convert_case(true), 0);
        EXPECT_EQ(editor.contents(), "A\xC3\x89\xE4\xB8\xAD\xC4\x8C\n"); // AÉ中Č
        ASSERT_EQ(editor.text().convert_case(false), 0);
        EXPECT_EQ(editor.contents(), "a\xC3\xA9\xE4\xB8\xAD\xC4\x8D\n"); // aé中č
    }
    {
        Utf8Window editor("x n\xC3\x80\xC3\xAFve\n"); // x nÀïve
        editor.place(1, 9);                            // the v
        editor.text().mark_word();
        const DaxBlockExtent block = editor.text().block_extent();
        EXPECT_EQ(block.start_column, 3);
        EXPECT_EQ(block.end_column, 7);
    }
    // A one-line block over "nÀïve" (screen columns 3 to 7) and an edit on
    // its line: a column block counts screen columns, a stream block bytes.
    struct Edit
    {
        const char *what;
        int kind;
        int column;        // byte column of the edit
        const char *typed; // null: delete `removed` bytes
        int removed;
        int start, end; // the block's columns after it
    };
    const Edit edits[] = {
        {"typed before", DaxColumnBlock, 1, "\xC3\xA9", 0, 4, 8},
        {"typed inside", DaxColumnBlock, 6, "\xC3\xA9", 0, 3, 8},
        {"typed at its first column", DaxColumnBlock, 3, "\xC3\xA9", 0, 3, 8},
        {"typed behind", DaxColumnBlock, 10, "\xC3\xA9", 0, 3, 7},
        {"deleted before", DaxColumnBlock, 1, nullptr, 1, 2, 6},
        {"deleted inside", DaxColumnBlock, 4, nullptr, 2, 3, 6},
        {"deleted into it from before", DaxColumnBlock, 1, nullptr, 3, 1, 4},
        {"deleted from inside past its end", DaxColumnBlock, 8, nullptr, 4, 3, 5},
        {"typed before a stream block", DaxStreamBlock, 1, "\xC3\xA9", 0, 5, 12},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.what);
        Utf8Window editor("x n\xC3\x80\xC3\xAFve\n");
        if (e.kind == DaxColumnBlock)
            editor.text().set_block(3, 2, 5, 1);
        else
            editor.text().set_block(3, 2, 10, 1); // bytes 3 up to 10
        editor.text().set_block_kind(e.kind);
        editor.text().set_insert_mode(true);
        editor.place(1, e.column);
        if (e.typed)
            editor.text().insert_string(e.typed, false);
        else
            editor.text().delete_chars(e.removed);
        const DaxBlockExtent block = editor.text().block_extent();
        EXPECT_EQ(block.start_column, e.start);
        EXPECT_EQ(block.end_column, e.end);
    }
}

// The search dialogs' texts are looked for as the characters typed: UTF-8 in
// a UTF-8 text, Latin-1 bytes in another; a regular expression's "." takes
// one character of a UTF-8 line.
TEST(DaxUtf8Screen, SearchDialogsFindAndReplaceCharacters)
{
    struct Case
    {
        const char *what, *file, *search;
        bool regexp, backward;
        int from;                 // the cursor's byte column on the first line
        int line, column, length; // the hit: file line, byte column, bytes
    };
    const Case cases[] = {
        {"UTF-8 text", "x \xC3\xA9 y\n", "\xC3\xA9", false, false, 1, 1, 3, 2},
        {"Latin-1 text", "ab\ncaf\xE9\n", "\xC3\xA9", false, false, 1, 2, 4, 1},
        {"regular expression", "xa\xC3\xA9" "b\n", "a.b", true, false, 1, 1, 2, 4},
        {"regular expression backwards", "xa\xC3\xA9" "b\n", "a.b", true, true, 3, 1, 2, 4},
        {"case ignored beyond ASCII", "x M\xC3\x9Cller\n", "m\xC3\xBCller", false, false, 1, 1, 3, 7},
        {"case ignored beyond Latin-1", "x \xC4\x8C\xC3\x89\n", "\xC4\x8D\xC3\xA9", false, false, 1, 1, 3, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Utf8Window editor(c.file);
        DaxSearchDialog dialog;
        QObject::connect(&dialog, &DaxSearchDialog::search, &editor.window, &DaxEditorIO::search_text);
        dialog.findChild<QCheckBox *>("regular_expression")->setChecked(c.regexp);
        dialog.set_search_text(c.search);
        editor.place(1, c.from);
        if (c.backward)
            dialog.up_clicked();
        else
            dialog.down_clicked();
        EXPECT_EQ(editor.text().match_line() - 1, c.line);
        EXPECT_EQ(editor.text().match_column(), c.column);
        EXPECT_EQ(editor.text().match_length(), c.length);
    }

    Utf8Window editor("x \xC3\xA9 y\n");
    DaxSearchReplaceDialog dialog;
    QObject::connect(&dialog, &DaxSearchReplaceDialog::replace, &editor.window, &DaxEditorIO::replace_text);
    dialog.set_search_text("\xC3\xA9");
    dialog.set_replace_text("\xE2\x82\xAC");
    editor.place(1, 1);
    dialog.replace_clicked();
    EXPECT_EQ(editor.contents(), "x \xE2\x82\xAC y\n");
}

// Which lines count as UTF-8: every sequence around the edges of the
// standard's table of well-formed bytes (each lead byte's second-byte range,
// overlongs, surrogates, code points above U+10FFFF, cut and bad followers),
// checked against Python's strict decoder.
TEST(DaxUtf8Screen, AValidLineIsWhatAStrictDecoderTakes)
{
    const unsigned char leads[] = {0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
                                   0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    const unsigned char seconds[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
    const unsigned char follows[] = {0x80, 0xBF, 0x7F, 0xC0};
    std::vector<std::string> cases;
    for (const unsigned char lead : leads) {
        cases.push_back(std::string(1, char(lead)));
        for (const unsigned char second : seconds) {
            const std::string two = {char(lead), char(second)};
            cases.push_back(two);
            for (const unsigned char third : follows) {
                cases.push_back(two + char(third));
                for (const unsigned char fourth : follows)
                    cases.push_back(two + char(third) + char(fourth));
            }
        }
    }
    QByteArray input;
    for (const std::string &bytes : cases)
        input += QByteArray::fromStdString("a" + bytes + "z").toHex() + '\n';
    QProcess python;
    python.start(vyr_test::system_python,
                 {"-c", "import sys\n"
                        "for line in sys.stdin:\n"
                        "    try:\n"
                        "        bytes.fromhex(line.strip()).decode('utf-8', 'strict'); print(1)\n"
                        "    except UnicodeDecodeError:\n"
                        "        print(0)\n"});
    ASSERT_TRUE(python.waitForStarted(vyr_test::patience_ms));
    python.write(input);
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(vyr_test::patience_ms));
    const QList<QByteArray> verdicts = python.readAllStandardOutput().split('\n');
    ASSERT_GE(verdicts.size(), int(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string line = "a" + cases[i] + "z";
        EXPECT_EQ(dax_valid_utf8(line.data(), int(line.size())), verdicts[int(i)] == "1")
            << QByteArray::fromStdString(cases[i]).toHex().toStdString();
    }
    // A character cut by the length is not valid, though its other bytes follow in memory.
    for (const std::string full : {"a\xE2\x82\xAC", "a\xF0\x9F\x98\x80"}) {
        for (size_t cut = 2; cut < full.size(); ++cut)
            EXPECT_FALSE(dax_valid_utf8(full.data(), int(cut))) << full.size() << " bytes cut to " << cut;
    }
}
