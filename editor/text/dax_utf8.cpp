#include "editor/text/dax_utf8.h"

#include <QVector>

#include <algorithm>
#include <iterator>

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

// The code of the well-formed character at bytes[i] and its byte count.
uint decode(const char *bytes, int length, int i, int &size)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size = 1;
    if (lead < 0x80)
        return lead;
    uint code = lead >= 0xF0 ? lead & 0x07u : lead >= 0xE0 ? lead & 0x0Fu : lead & 0x1Fu;
    while (i + size < length && continuation(bytes[i + size]))
        code = (code << 6) | (static_cast<unsigned char>(bytes[i + size++]) & 0x3Fu);
    return code;
}

} // namespace

int dax_char_cells(uint code)
{
    // The East Asian Wide and Fullwidth ranges and the emoji shown wide.
    static const uint wide[][2] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
        {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
        {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
        {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
        {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
        {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
        {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
        {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
        {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
        {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
        {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
        {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
        {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
        {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
        {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
        {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
        {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
        {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    if (code < 0x1100)
        return 1;
    const auto after = std::upper_bound(std::begin(wide), std::end(wide), code,
                                        [](uint value, const uint(&range)[2]) { return value < range[0]; });
    return after != std::begin(wide) && code <= (after - 1)[0][1] ? 2 : 1;
}

int dax_char_bytes(const char *bytes, int length, int i)
{
    int size = 1;
    while (i + size < length && continuation(bytes[i + size]))
        ++size;
    return size;
}

int dax_columns_at(const char *bytes, int length, int i, bool utf8)
{
    if (!utf8 || static_cast<unsigned char>(bytes[i]) < 0x80)
        return 1;
    if (continuation(bytes[i]))
        return 0;
    int size;
    return dax_char_cells(decode(bytes, length, i, size));
}

int dax_screen_column(const char *bytes, int length, int byte_column)
{
    if (!dax_valid_utf8(bytes, length))
        return byte_column;
    int screen = 1; // where the character at bytes[i] starts
    int i = 0;
    while (i < length) {
        int size;
        const uint code = decode(bytes, length, i, size);
        if (byte_column <= i + size)
            return screen;
        screen += dax_char_cells(code);
        i += size;
    }
    return screen + byte_column - 1 - length;
}

int dax_byte_column(const char *bytes, int length, int screen_column)
{
    if (!dax_valid_utf8(bytes, length))
        return screen_column;
    int screen = 1;
    int i = 0;
    while (i < length) {
        int size;
        const int cells = dax_char_cells(decode(bytes, length, i, size));
        if (screen_column < screen + cells)
            return i + 1;
        screen += cells;
        i += size;
    }
    return length + 1 + screen_column - screen;
}

bool dax_line_takes_utf8(const char *bytes, int length, bool text_utf8)
{
    const bool above_ascii = std::any_of(bytes, bytes + length, [](char c) { return (c & 0x80) != 0; });
    return above_ascii ? dax_valid_utf8(bytes, length) : text_utf8;
}

QString dax_decode_shown(const char *bytes, int length)
{
    return dax_valid_utf8(bytes, length) ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);
}

QByteArray dax_encode_for(const QString &text, bool utf8)
{
    return utf8 ? text.toUtf8() : text.toLatin1();
}

QString dax_unwritable(const QString &text, bool utf8)
{
    QVector<uint> unwritable;
    if (!utf8) {
        for (const uint code : text.toUcs4()) {
            if (code > 0xFF && !unwritable.contains(code))
                unwritable.append(code);
        }
    }
    return QString::fromUcs4(unwritable.constData(), unwritable.size());
}
