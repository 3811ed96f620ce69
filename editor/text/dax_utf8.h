#pragma once
// UTF-8 in the editor: the text keeps the file's bytes; a line that is valid
// UTF-8 is shown and exchanged as characters, any other line byte by byte
// (as Latin-1).

#include <QString>

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut sequence); ASCII is.
bool dax_valid_utf8(const char *bytes, int length);

// The characters of the bytes as shown: UTF-8 when valid, else Latin-1.
QString dax_decode_shown(const char *bytes, int length);

// Characters for a text whose lines are UTF-8 (utf8) or Latin-1; a
// character Latin-1 cannot hold becomes "?".
QByteArray dax_encode_for(const QString &text, bool utf8);
