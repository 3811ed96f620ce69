#pragma once
// UTF-8 in the editor: the text keeps the file's bytes; a line that is valid
// UTF-8 is shown and exchanged as characters, any other line byte by byte
// (as Latin-1).

#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut sequence); ASCII is.
bool dax_valid_utf8(const char *bytes, int length);
// Whether any of the bytes is above ASCII (0x80 and up).
bool dax_above_ascii(const char *bytes, int length);

// A character of a valid UTF-8 line is what the user sees as one: a base with
// its combining marks, a joined emoji (a grapheme cluster). It takes the
// screen cells a terminal gives it: two for the East Asian wide and
// fullwidth characters and for emoji shown as pictures (flags, and a base
// with the emoji presentation selector), one for others; its marks take none.
struct DaxScreenCharacter
{
    int start; // its first byte, 0-based
    int bytes;
    int cells;
};
// The characters of a valid UTF-8 line, in order.
std::vector<DaxScreenCharacter> dax_characters(const char *bytes, int length);

// Columns of a line (1-based): on screen a valid UTF-8 line has the cells
// of its characters, any other line one per byte; past the line's end there
// is one column per byte on both sides. A byte column inside a character
// counts as that character's first column.
int dax_screen_column(const char *bytes, int length, int byte_column);
// The screen columns the bytes take: characters when valid UTF-8, else bytes.
inline int dax_screen_width(const char *bytes, int length)
{
    return dax_screen_column(bytes, length, length + 1) - 1;
}
// The same for a line whose encoding is known (utf8: shown as UTF-8, which
// its bytes then are; else one column a byte): a line held as Latin-1 may
// hold bytes that read as UTF-8.
int dax_screen_column(const char *bytes, int length, int byte_column, bool utf8);
// The byte column where the character that covers that screen column starts.
int dax_byte_column(const char *bytes, int length, int screen_column, bool utf8);
inline int dax_screen_width(const char *bytes, int length, bool utf8)
{
    return dax_screen_column(bytes, length, length + 1, utf8) - 1;
}
// Calls visit(index, screen_column) for each TAB among the first count
// bytes of a line (utf8: the line is valid UTF-8), in order, until it
// returns false. No character spans a TAB, so the columns from one to the
// next add up: a line of any length needs no memory here.
template <typename Visit> void dax_for_each_tab(const char *text, int count, bool utf8, Visit visit)
{
    int screen = 1; // the screen column of text[counted]
    int counted = 0;
    for (int i = 0; i < count; ++i) {
        const void *tab = std::memchr(text + i, '\t', size_t(count - i));
        if (!tab)
            return;
        i = int(static_cast<const char *>(tab) - text);
        screen += utf8 ? dax_screen_width(text + counted, i - counted) : i - counted;
        counted = i;
        if (!visit(i, screen))
            return;
    }
}
// The byte columns of the characters that have a cell in screen columns
// first to last of a line: from the first character's byte column up to
// (not including) end, the column behind the last one.
void dax_cells_to_bytes(const char *bytes, int length, int first, int last, int &from, int &end, bool utf8);

// The screen cells of each byte of a line (utf8: the line is valid UTF-8):
// a character's cells at its first byte and none at its other bytes, one a
// byte on any other line.
std::vector<unsigned char> dax_byte_cells(const char *bytes, int length, bool utf8);
// The same into cells, which has room for length of them.
void dax_byte_cells(const char *bytes, int length, bool utf8, unsigned char *cells);

// The characters on screen that typed UTF-8 text takes the place of when it
// overwrites: its characters, but for marks at its start, which join the
// character before the cursor.
int dax_overwritten_characters(const char *bytes, int length);

// The fill spaces that follow a TAB at that screen column up to the next tab
// stop: a TAB's fill is laid by the columns the line shows.
inline int dax_tab_fill(int screen_column, int tab_width)
{
    return tab_width - (screen_column - 1) % tab_width - 1;
}

// Where to cut bytes into pieces at most `cut` long without splitting a
// UTF-8 character: before the character whose start stands in the last
// three bytes before the cut and whose bytes go on past it; the cut itself
// when there is none, or when that character starts the piece (a piece of
// fewer bytes than one character). byte_at(i) gives byte i.
template <typename ByteAt> int dax_cut_between_characters(int cut, ByteAt byte_at)
{
    for (int start = cut - 1; start >= std::max(1, cut - 3); --start) {
        const auto lead = static_cast<unsigned char>(byte_at(start));
        if ((lead & 0xC0) == 0x80)
            continue; // a continuation byte: its character starts further back
        const int needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return start + needed > cut ? start : cut;
    }
    return cut;
}

// Words, judged by character in a line's encoding (utf8: the line is valid
// UTF-8, else each byte is a Latin-1 character): a word starts with a letter
// or "_" and goes on over letters, digits, "_" and the marks that join them.
// at is a 0-based byte index at a character's start.
// Whether the character that starts at byte at can start a word.
bool dax_word_start_at(const char *bytes, int length, int at, bool utf8);
// Whether the character that starts at byte at belongs to a word.
bool dax_word_character_at(const char *bytes, int length, int at, bool utf8);
// The byte index of the character before the one at byte at (at > 0), and
// the one behind it (at < length).
int dax_previous_character(const char *bytes, int at, bool utf8);
int dax_next_character(const char *bytes, int length, int at, bool utf8);

// The encoding in which text goes into a line of these bytes: a line with
// characters above ASCII keeps its own (UTF-8 when valid, else Latin-1), a
// line of ASCII takes its text's (text_utf8).
bool dax_line_takes_utf8(const char *bytes, int length, bool text_utf8);

// Whether the bytes of a followed by those of b are valid UTF-8, checked
// where they are (no copy of either).
bool dax_valid_utf8_joined(const char *a, int a_length, const char *b, int b_length);
// The encoding of a line of a's bytes followed by b's (see
// dax_line_takes_utf8): what a line takes once a part between them is gone.
bool dax_joined_takes_utf8(const char *a, int a_length, const char *b, int b_length, bool text_utf8);

// The characters of the bytes as shown: UTF-8 when valid, else Latin-1.
QString dax_decode_shown(const char *bytes, int length);

// Characters for a text whose lines are UTF-8 (utf8) or Latin-1; a
// character Latin-1 cannot hold becomes "?" (see dax_unwritable).
QByteArray dax_encode_for(const QString &text, bool utf8);

// Bytes of a line in UTF-8 (from_utf8) or Latin-1 as the same characters
// in the encoding to_utf8: the bytes as they are when they are ASCII or the
// encodings agree. The characters the target cannot hold are added to
// unwritable (each once); they come out as "?".
std::string dax_reencoded(const char *bytes, int length, bool from_utf8, bool to_utf8, QString &unwritable);

// The characters of text that the encoding cannot hold, each once: those
// above U+00FF for Latin-1, none for UTF-8.
QString dax_unwritable(const QString &text, bool utf8);
