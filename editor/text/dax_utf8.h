#pragma once
// UTF-8 in the editor: the text keeps the file's bytes; a line that is valid
// UTF-8 is shown and exchanged as characters, any other line byte by byte
// (as Latin-1).

#include <QString>

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut sequence); ASCII is.
bool dax_valid_utf8(const char *bytes, int length);

// The screen cells a character takes, as a terminal shows it: two for the
// wide characters of the East Asian scripts and for emoji, one for others.
int dax_char_cells(uint code);

// Columns of a line (1-based): on screen a valid UTF-8 line has the cells
// of its characters (one, or two for a wide one), any other line one per
// byte; past the line's end there is one column per byte on both sides. A
// byte column inside a character counts as that character's first column.
int dax_screen_column(const char *bytes, int length, int byte_column);
// The byte column where the character that covers that screen column starts.
int dax_byte_column(const char *bytes, int length, int screen_column);
// The screen columns the bytes take: characters when valid UTF-8, else bytes.
inline int dax_screen_width(const char *bytes, int length)
{
    return dax_screen_column(bytes, length, length + 1) - 1;
}

// The screen columns byte i of a line takes: on a valid UTF-8 line its
// character's cells for the first byte of a character and none for the
// others, else one.
int dax_columns_at(const char *bytes, int length, int i, bool utf8);

// The bytes of the character at byte i (0-based) of a valid UTF-8 line.
int dax_char_bytes(const char *bytes, int length, int i);

// The fill spaces that follow a TAB at that screen column up to the next tab
// stop: a TAB's fill is laid by the columns the line shows.
inline int dax_tab_fill(int screen_column, int tab_width)
{
    return tab_width - (screen_column - 1) % tab_width - 1;
}

// The encoding in which text goes into a line of these bytes: a line with
// characters above ASCII keeps its own (UTF-8 when valid, else Latin-1), a
// line of ASCII takes its text's (text_utf8).
bool dax_line_takes_utf8(const char *bytes, int length, bool text_utf8);

// The characters of the bytes as shown: UTF-8 when valid, else Latin-1.
QString dax_decode_shown(const char *bytes, int length);

// Characters for a text whose lines are UTF-8 (utf8) or Latin-1; a
// character Latin-1 cannot hold becomes "?" (see dax_unwritable).
QByteArray dax_encode_for(const QString &text, bool utf8);

// The characters of text that the encoding cannot hold, each once: those
// above U+00FF for Latin-1, none for UTF-8.
QString dax_unwritable(const QString &text, bool utf8);
