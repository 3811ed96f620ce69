// Pastes between lines of both encodings, as a user copies in one window and
// pastes in another: every piece goes into its line in that line's encoding
// (UTF-8 or Latin-1), from dax's own block and from other programs' text,
// and a character a Latin-1 line cannot hold is refused with a box.

#include "tests/editor/user_keys_support.h"

#include <QClipboard>

// Named, not unnamed: the folder's test files compile in batches, where
// unnamed namespaces of several files meet.
namespace paste_encoding_test {

using namespace dax_test;
using namespace dax_test::keys;

const std::string latin1_file = "caf\xE9 latin\n";      // café in Latin-1
const std::string utf8_file = "utf8 \xC3\xBC\n";        // utf8 ü
const std::string wide_file = "\xE4\xB8\xAD\xC3\xBC\n"; // 中ü
const std::string mixed_file = "u\xC3\xBC\nl\xE9\n";    // uü in UTF-8, lé in Latin-1
const std::string refused_box = "The characters \"\xE4\xB8\xAD\" cannot be written in the encoding of this line "
                                "(Latin-1): nothing was inserted.\n";

struct PasteCase
{
    const char *what;
    std::string source; // the file copied from
    std::vector<UserKey> copy_keys;
    std::string target; // the file pasted into
    std::vector<UserKey> paste_keys;
    std::string saved; // the target as saved
    bool stream_selection = true;
    std::string told = ""; // the boxes shown
};

TEST(DaxPasteEncoding, DaxsOwnBlockGoesIntoEachLineInThatLinesEncoding)
{
    const std::vector<UserKey> four_characters = {shift_right, shift_right, shift_right, shift_right, copy};
    const std::vector<UserKey> four_columns = {shift_right, shift_right, shift_right, copy};
    const PasteCase cases[] = {
        {"a stream of a Latin-1 line behind ü",
         latin1_file,
         four_characters,
         utf8_file,
         {end, paste},
         "utf8 \xC3\xBC"
         "caf\xC3\xA9\n"},
        {"a stream of a UTF-8 line behind é",
         utf8_file,
         {shift_end, copy},
         latin1_file,
         {end, paste},
         "caf\xE9 latinutf8 \xFC\n"},
        {"a column of a Latin-1 line",
         latin1_file,
         four_columns,
         utf8_file,
         {end, paste},
         "utf8 \xC3\xBC"
         "caf\xC3\xA9\n",
         false},
        {"a column of a UTF-8 line",
         utf8_file,
         {right_arrow, right_arrow, right_arrow, right_arrow, right_arrow, shift_right, copy},
         latin1_file,
         {paste},
         "\xFC"
         "caf\xE9 latin\n",
         false},
        {"a Latin-1 line as a whole line",
         latin1_file,
         {mark_line, copy},
         utf8_file,
         {paste},
         "caf\xC3\xA9 latin\nutf8 \xC3\xBC\n"},
        {"a UTF-8 line as a whole line",
         utf8_file,
         {mark_line, copy},
         latin1_file,
         {paste},
         "utf8 \xFC\ncaf\xE9 latin\n"},
        {"a column of two Latin-1 rows into a UTF-8 and a Latin-1 line",
         "\xE9"
         "a\n\xE9"
         "b\n",
         {shift_down, copy},
         mixed_file,
         {paste},
         "\xC3\xA9u\xC3\xBC\n\xE9l\xE9\n",
         false},
        {"a column of two Latin-1 rows into a Latin-1 and a UTF-8 line",
         "\xE9"
         "a\n\xE9"
         "b\n",
         {shift_down, copy},
         "l\xE9\nu\xC3\xBC\n",
         {paste},
         "\xE9l\xE9\n\xC3\xA9u\xC3\xBC\n",
         false},
        {"a column of two UTF-8 rows into a UTF-8 and a Latin-1 line",
         "\xC3\xBC\n\xC3\xA4\n",
         {shift_down, copy},
         mixed_file,
         {paste},
         "\xC3\xBCu\xC3\xBC\n\xE4l\xE9\n",
         false},
        {"a stream of two UTF-8 lines into a Latin-1 line",
         "\xC3\xBC"
         "a\n\xC3\xA4"
         "b\n",
         {shift_down, copy},
         latin1_file,
         {paste},
         "\xFC"
         "a\ncaf\xE9 latin\n"},
        {"中 refused in a Latin-1 line",
         wide_file,
         {shift_end, copy},
         latin1_file,
         {end, paste},
         latin1_file,
         true,
         refused_box},
        {"中 refused in a column's Latin-1 row",
         "\xE4\xB8\xAD\n\xC3\xBC\n",
         {shift_right, shift_down, copy},
         "l\xE9\nu\xC3\xBC\n",
         {paste},
         "l\xE9\nu\xC3\xBC\n",
         false,
         refused_box},
        {"a Latin-1 line into a Latin-1 line keeps its bytes",
         latin1_file,
         four_characters,
         latin1_file,
         {end, paste},
         "caf\xE9 latincaf\xE9\n"},
        {"a UTF-8 line into a UTF-8 line keeps its bytes",
         wide_file,
         {shift_end, copy},
         utf8_file,
         {end, paste},
         "utf8 \xC3\xBC\xE4\xB8\xAD\xC3\xBC\n"},
        {"a stream marked in a Latin-1 line gives way to ü",
         utf8_file,
         {shift_end, copy},
         latin1_file,
         {end, shift_left, shift_left, shift_left, shift_left, shift_left, paste},
         "caf\xE9 utf8 \xFC\n"},
        {"a stream marked over two lines gives way to a column: its first row goes into the line the stream "
         "leaves (ASCII, so the text's Latin-1), its second into the line behind it",
         "\xE9"
         "a\n\xE9"
         "b\n",
         {shift_down, copy},
         "u\xC3\xBC\nab\nl\xE9\n",
         {right_arrow, shift_down, paste},
         "u\xE9"
         "b\nl\xE9\xE9\n",
         false},
    };
    for (const PasteCase &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        dax_block_buffer().reset();
        BytesEditor source(c.source, "source.txt");
        source.window.set_stream_selection(c.stream_selection);
        press_keys(source.window, c.copy_keys);
        ASSERT_NE(dax_block_buffer(), nullptr);
        BytesEditor target(c.target, "target.txt");
        target.window.set_stream_selection(true); // a marked stream gives way to the paste
        press_keys(target.window, c.paste_keys);
        EXPECT_EQ(target.written_bytes(), c.saved);
        EXPECT_EQ(boxes.texts(), c.told);
        EXPECT_EQ(source.written_bytes(), c.source); // a copy changes nothing
    }
}

// Other programs get the characters each line shows, also from a block of
// lines of both encodings; their text goes into a line in its encoding.
TEST(DaxPasteEncoding, OtherProgramsTextTakesTheSameRoad)
{
    dax_block_buffer().reset();
    BytesEditor source(mixed_file, "source.txt");
    press_keys(source.window, {shift_down, shift_end, copy});
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("u\xC3\xBC\nl\xC3\xA9"));
    // Lines reach them as lines, the last one ended by its LF too.
    BytesEditor lines(mixed_file, "lines.txt");
    lines.window.set_persistent_selection(true);
    press_keys(lines.window, {mark_line, down, mark_line, copy});
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("u\xC3\xBC\nl\xC3\xA9\n"));

    struct FromOtherProgram
    {
        const char *what;
        const char *clipboard; // UTF-8
        std::string target;
        std::string saved;
        std::string told;
        bool overwrite = false;
    };
    const FromOtherProgram cases[] = {
        {"ü and a line end into a Latin-1 line", "\xC3\xBC\nx", latin1_file, "\xFC\nxcaf\xE9 latin\n", ""},
        {"ü and a line end into a UTF-8 line", "\xC3\xBC\nx", utf8_file, "\xC3\xBC\nxutf8 \xC3\xBC\n", ""},
        {"中 on its second line refused in a Latin-1 line", "a\n\xE4\xB8\xAD", latin1_file, latin1_file, refused_box},
        // Latin-1 bytes that read as UTF-8 as well (C3 A9 is "Ã©" or "é"):
        // the three characters take the place of three.
        {"Ã©é over an ASCII line of a Latin-1 file",
         "\xC3\x83\xC2\xA9\xC3\xA9",
         "abcd\n\xE9\n",
         "\xC3\xA9\xE9"
         "d\n\xE9\n",
         "",
         true},
    };
    for (const FromOtherProgram &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        dax_block_buffer().reset();
        QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        BytesEditor target(c.target, "target.txt");
        if (c.overwrite)
            press_keys(target.window, {insert});
        press_keys(target.window, {paste});
        EXPECT_EQ(target.written_bytes(), c.saved);
        EXPECT_EQ(boxes.texts(), c.told);
    }
}

} // namespace paste_encoding_test
