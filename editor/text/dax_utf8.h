#pragma once
// UTF-8 in the editor: the text keeps the file's bytes; a line that is valid
// UTF-8 is shown and exchanged as characters, any other line byte by byte
// (as Latin-1).

#include <QString>

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut sequence); ASCII is.
bool dax_valid_utf8(const char *bytes, int length);

// Columns of a line (1-based): on screen a valid UTF-8 line has one column
// per character, any other line one per byte; past the line's end there is
// one column per byte on both sides. A byte column inside a character
// counts as that character's column.
int dax_screen_column(const char *bytes, int length, int byte_column);
// The byte column where the character of that screen column starts.
int dax_byte_column(const char *bytes, int length, int screen_column);
// The screen columns the bytes take: characters when valid UTF-8, else bytes.
inline int dax_screen_width(const char *bytes, int length)
{
    return dax_screen_column(bytes, length, length + 1) - 1;
}

// The screen columns a byte of a line takes: on a valid UTF-8 line one for
// the first byte of a character and none for the others, else one.
inline int dax_columns_of(char byte, bool utf8)
{
    return utf8 && (static_cast<unsigned char>(byte) & 0xC0) == 0x80 ? 0 : 1;
}

// The fill spaces that follow a TAB at that screen column up to the next tab
// stop: a TAB's fill is laid by the columns the line shows.
inline int dax_tab_fill(int screen_column, int tab_width)
{
    return tab_width - (screen_column - 1) % tab_width - 1;
}

// The characters of the bytes as shown: UTF-8 when valid, else Latin-1.
QString dax_decode_shown(const char *bytes, int length);

// Characters for a text whose lines are UTF-8 (utf8) or Latin-1; a
// character Latin-1 cannot hold becomes "?".
QByteArray dax_encode_for(const QString &text, bool utf8);
