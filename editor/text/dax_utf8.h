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

// The characters of the bytes as shown: UTF-8 when valid, else Latin-1.
QString dax_decode_shown(const char *bytes, int length);

// Characters for a text whose lines are UTF-8 (utf8) or Latin-1; a
// character Latin-1 cannot hold becomes "?".
QByteArray dax_encode_for(const QString &text, bool utf8);
