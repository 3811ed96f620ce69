// libFuzzer target of the editor's file reader: any input is read as a text
// file; a text that may be saved writes back exactly the bytes it read, also
// after a character typed before the first line's start and deleted again
// (which lays the fills of its TABs anew). Then an editing step: keys drawn
// from the input (typing in each line's encoding, Delete, Backspace,
// overwriting, column blocks cut, column and stream blocks copied and
// pasted elsewhere, other programs' text pasted, each piece in the encoding
// of its line) on random lines; the save changes no line the keys did not
// touch, keeps a valid UTF-8 line valid, and after undoing every key the
// save gives back the input's bytes.
#include "editor/text/dax_text.h"
#include "editor/text/dax_utf8.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

namespace {

QByteArray read_back(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "dax text round trip: %s\n", what);
        std::abort();
    }
}

// The text's lines between line ends, as written (a DOS line keeps its CR).
QList<QByteArray> lines_of(const QByteArray &bytes)
{
    return bytes.split('\n');
}

// Pastes the clip at the cursor with each piece in the encoding of its line,
// unless a line cannot hold its piece (as the editor window does).
void paste_in_line_encodings(DaxText &text, DaxClipText &clip, bool insert)
{
    QString unwritable;
    const std::unique_ptr<DaxClipText> encoded =
        text.clip_for_lines(clip, text.line_takes_utf8(text.cursor_line()), text.cursor_line() + 1, unwritable);
    if (!encoded)
        return;
    text.set_insert_mode(insert);
    text.paste(*encoded);
    text.set_insert_mode(true);
    text.clear_block();
}

void edit_step(DaxText &text, const QByteArray &input, const QString &written)
{
    const QList<QByteArray> original = lines_of(input);
    std::vector<bool> utf8_before;
    for (const QByteArray &line : original)
        utf8_before.push_back(dax_valid_utf8(line.constData(), line.size()) &&
                              std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; }));
    std::mt19937 random(uint32_t(qHash(input)));
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    static const char *const typed[] = {"x",        " ",        "\xC3\xBC", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                        "\xC2\xA0", "\xC3\xA9", "\xCC\x81"}; // the last a combining mark
    std::set<int> touched; // file lines (0-based)
    // Lines that took typed or pasted characters as Latin-1: a UTF-8 line
    // whose last characters beyond ASCII went takes the text's encoding,
    // which a text with a Latin-1 line has.
    std::set<int> took_latin1;
    auto note_latin1_lines = [&](int first, int rows) {
        for (int n = first; n < first + rows && n <= text.line_count(); ++n)
            if (!text.line_takes_utf8(n))
                took_latin1.insert(n - 2);
    };
    text.undo_log().clear();
    text.clear_modified();
    for (int key = 0; key < 24; ++key) {
        const int line = 2 + below(text.line_count() - 1);
        text.cursor_line(line);
        text.cursor_column(1 + below(text.current_length() + 3));
        text.cursor_to_screen_column(text.cursor_screen_column()); // never inside a character
        touched.insert(line - 2);
        switch (below(8)) {
        case 0:
        case 1: {
            // A character in the line's encoding; none a Latin-1 line cannot hold.
            const QString characters = QString::fromUtf8(typed[below(8)]);
            const bool utf8 = text.line_takes_utf8(line);
            if (!dax_unwritable(characters, utf8).isEmpty())
                break;
            if (!utf8)
                took_latin1.insert(line - 2);
            text.set_insert_mode(below(3) != 0);
            text.insert_string(dax_encode_for(characters, utf8).constData(), false);
            text.set_insert_mode(true);
            break;
        }
        case 2:
            text.delete_chars(text.character_bytes(text.cursor_column(), 1));
            break;
        case 3:
            if (text.cursor_column() > 1) {
                text.cursor_to_screen_column(text.cursor_screen_column() - 1);
                text.delete_chars(text.character_bytes(text.cursor_column(), 1));
            }
            break;
        case 4: { // a column block cut at the cursor
            const int rows = 1 + below(std::min(3, text.line_count() - line + 1));
            text.set_block(text.cursor_screen_column(), line, 1 + below(6), rows);
            text.set_block_kind(DaxColumnBlock);
            text.delete_block();
            for (int row = 1; row < rows; ++row)
                touched.insert(line - 2 + row);
            break;
        }
        case 5:
        case 6: { // a column or one-line stream block copied from another line and pasted at the cursor
            const bool column = below(2) == 0;
            const int room = text.line_count() - line + 1; // pasted rows stay on the text's lines
            const int rows = column ? 1 + below(std::min(3, room)) : 1;
            const int from = 2 + below(text.line_count() - rows);
            const int start = 1 + below(12), width = 1 + below(6);
            text.set_block(start, from, column ? width : start + width, rows);
            text.set_block_kind(column ? DaxColumnBlock : DaxStreamBlock);
            const std::unique_ptr<DaxClipText> clip = text.copy_block(2);
            text.clear_block();
            text.cursor_line(line);
            note_latin1_lines(line, rows);
            paste_in_line_encodings(text, *clip, below(3) != 0);
            for (int row = 1; row < rows; ++row)
                touched.insert(line - 2 + row);
            break;
        }
        case 7: { // another program's text
            static const char *const copied[] = {"x\t", "\xC3\xA9", "\xE4\xB8\xAD", "a\tb", "\xC2\xA0 "};
            DaxClipText clip(copied[below(5)]);
            note_latin1_lines(line, 1);
            paste_in_line_encodings(text, clip, true);
            break;
        }
        }
    }
    text.cursor_line(1);
    require(text.write_file(written.toLocal8Bit().constData()) == 0, "write after the keys failed");
    const QList<QByteArray> edited = lines_of(read_back(written));
    require(edited.size() == original.size(), "the keys changed the number of lines");
    for (int i = 0; i < original.size(); ++i) {
        if (touched.count(i) == 0)
            require(edited[i] == original[i], "the keys changed a line they did not touch");
        else if (utf8_before[size_t(i)] && took_latin1.count(i) == 0)
            require(dax_valid_utf8(edited[i].constData(), edited[i].size()), "a UTF-8 line became invalid");
    }
    while (text.undo() == 1) {}
    require(!text.modified(), "undoing every key left the text modified");
    require(text.write_file(written.toLocal8Bit().constData()) == 0, "write after the undo failed");
    require(read_back(written) == input, "undoing every key did not give back the bytes read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString path = folder.filePath("input.txt");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(input);
    }
    DaxText text;
    text.set_tab_width(1 + int(size % 8));
    if (text.read_file(path.toLocal8Bit().constData()) != 0 || text.file_mode() == DaxModeBinary)
        return 0;
    const QString written = folder.filePath("written.txt");
    require(text.write_file(written.toLocal8Bit().constData()) == 0, "write failed");
    require(read_back(written) == input, "the bytes read are not the bytes written");

    if (text.line_count() >= 2) {
        text.set_insert_mode(true);
        text.cursor_line(2);
        text.cursor_column(1);
        text.insert_string("X", false);
        text.delete_chars(1);
        text.cursor_line(1);
        require(text.write_file(written.toLocal8Bit().constData()) == 0, "write after an edit failed");
        // Typed and deleted again: every line as it was, trailing blanks and TABs too.
        require(read_back(written) == input, "a typed and deleted character changed the text");
    }
    if (text.line_count() >= 2)
        edit_step(text, input, written);
    return 0;
}
