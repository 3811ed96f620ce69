#include "editor/text/dax_utf8.h"

#include <algorithm>

bool dax_valid_utf8(const char *bytes, int length)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *const end = at + length;
    while (at < end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int follow;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (end - at <= follow || at[1] < low || at[1] > high)
            return false;
        for (int i = 2; i <= follow; ++i) {
            if ((at[i] & 0xC0) != 0x80)
                return false;
        }
        at += follow + 1;
    }
    return true;
}

namespace {

bool continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

int dax_screen_column(const char *bytes, int length, int byte_column)
{
    if (!dax_valid_utf8(bytes, length))
        return byte_column;
    // The characters that start at or before the byte.
    const int last = std::min(byte_column, length);
    int screen = 0;
    for (int i = 0; i < last; ++i)
        screen += continuation(bytes[i]) ? 0 : 1;
    return screen + std::max(0, byte_column - length);
}

int dax_byte_column(const char *bytes, int length, int screen_column)
{
    if (!dax_valid_utf8(bytes, length))
        return screen_column;
    int byte = 0; // 0-based, at the start of a character
    for (int screen = 1; screen < screen_column; ++screen) {
        if (byte >= length)
            return byte + 1 + screen_column - screen;
        ++byte;
        while (byte < length && continuation(bytes[byte]))
            ++byte;
    }
    return byte + 1;
}

QString dax_decode_shown(const char *bytes, int length)
{
    return dax_valid_utf8(bytes, length) ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);
}

QByteArray dax_encode_for(const QString &text, bool utf8)
{
    return utf8 ? text.toUtf8() : text.toLatin1();
}
