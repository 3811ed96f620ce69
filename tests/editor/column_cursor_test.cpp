// Typing with the cursor over every line (keymap Classic, Alt+Down): each
// line takes the character in its own encoding at the cursor's screen
// column, one Ctrl+Z takes it back from every line, and a character one of
// the lines cannot hold goes into none of them.

#include "tests/editor/user_keys_support.h"

namespace column_cursor_test {

using namespace dax_test;

const UserKey all_lines = key_press(Qt::Key_Down, Qt::AltModifier);

// A file of these bytes in a Classic window, insert mode on, the cursor on
// file line 1, column 1.
struct ClassicWindow : EditorWindow
{
    explicit ClassicWindow(const std::string &bytes) : EditorWindow(source(bytes), "typed.txt")
    {
        text().set_insert_mode(true);
        place(1, 1);
    }
    static const char *source(const std::string &bytes)
    {
        set_global("keymap", "Classic");
        return bytes_source(bytes);
    }
    std::string saved()
    {
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        return read_file(path);
    }
};

TEST(DaxColumnCursor, EachLineTakesTheCharacterInItsEncodingAndOneUndoTakesItBack)
{
    // A UTF-8 line, a Latin-1 line and one of ASCII, which takes the
    // text's encoding: Latin-1 beside the Latin-1 line, else UTF-8.
    const std::string mixed = "caf\xC3\xA9 utf\ncaf\xE9 lat\nplain\n";
    const std::string utf8 = "caf\xC3\xA9\nplain\n";
    const std::string latin1 = "Ren\xE9\nplain\n";
    const std::string refused = "The characters \"\xE2\x82\xAC\" cannot be written in the encoding of this line "
                                "(Latin-1): nothing was inserted.\n";
    struct Case
    {
        const char *what;
        std::string bytes;
        std::vector<UserKey> keys; // before Alt+Down
        const char *typed;
        std::string saved;
        std::string told;
    };
    const Case cases[] = {
        {"X in a mixed text", mixed, {}, "X", "Xcaf\xC3\xA9 utf\nXcaf\xE9 lat\nXplain\n", ""},
        {"\xC3\xA9 in a mixed text",
         mixed,
         {},
         "\xC3\xA9",
         "\xC3\xA9"
         "caf\xC3\xA9 utf\n\xE9"
         "caf\xE9 lat\n\xE9plain\n",
         ""},
        {"\xC3\xA9 in a UTF-8 text",
         utf8,
         {},
         "\xC3\xA9",
         "\xC3\xA9"
         "caf\xC3\xA9\n\xC3\xA9plain\n",
         ""},
        {"\xC3\xA9 in a Latin-1 text", latin1, {}, "\xC3\xA9", "\xE9Ren\xE9\n\xE9plain\n", ""},
        {"\xE2\x82\xAC in a UTF-8 text",
         utf8,
         {},
         "\xE2\x82\xAC",
         "\xE2\x82\xAC"
         "caf\xC3\xA9\n\xE2\x82\xAC"
         "plain\n",
         ""},
        {"\xE2\x82\xAC refused by the Latin-1 line", mixed, {}, "\xE2\x82\xAC", mixed, refused},
        {"\xC3\xA9 behind the fourth character of each line",
         mixed,
         {keys::right_arrow, keys::right_arrow, keys::right_arrow, keys::right_arrow},
         "\xC3\xA9",
         "caf\xC3\xA9\xC3\xA9 utf\ncaf\xE9\xE9 lat\nplai\xE9n\n",
         ""},
        {"\xC3\xA9 over the first character of each line",
         mixed,
         {keys::insert},
         "\xC3\xA9",
         "\xC3\xA9"
         "af\xC3\xA9 utf\n\xE9"
         "af\xE9 lat\n\xE9lain\n",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        ClassicWindow editor(c.bytes);
        press_keys(editor.window, c.keys);
        press_keys(editor.window, {all_lines});
        const int column = editor.text().cursor_column();
        // The key is used, also when the box refuses the character.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(c.typed));
        QApplication::sendEvent(&editor.window, &typed);
        EXPECT_TRUE(typed.isAccepted());
        EXPECT_EQ(editor.contents(), c.saved);
        EXPECT_EQ(boxes.texts(), c.told);
        press_keys(editor.window, {keys::undo});
        EXPECT_FALSE(editor.window.can_undo());
        EXPECT_EQ(editor.contents(), c.bytes);
        EXPECT_EQ(editor.text().cursor_line(), 2); // where the character was typed
        EXPECT_EQ(editor.text().cursor_column(), column);
        press_keys(editor.window, {keys::redo});
        EXPECT_EQ(editor.saved(), c.saved);
    }
}

} // namespace column_cursor_test
