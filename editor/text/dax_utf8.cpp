/*
 * Translates between bytes, characters and screen cells of a text line that is either UTF-8 or one
 * byte a character, and checks and converts the encoding of such lines. The column functions share
 * walk_characters, which cuts a line into user-perceived characters with ICU and hands each one's
 * start, size and cells to a callback that adds them up. Without UTF-8 a byte is a cell, so they
 * answer without walking. Columns count from 1, while offsets called at or start count from 0.
 */
#include "editor/text/dax_utf8.h"

#include <QVector>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>

// Takes the strict form only: E0 80 80 fails because the second byte after E0 must be at least A0.
// An empty range is valid.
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
            // A continuation byte without a lead, C0 and C1, which could only start overlong
            // forms, and F5 and above.
            return false;
        }
        // The length test comes first so that at[1] is not read past the end: E2 82 at the end
        // leaves 2 bytes where follow is 2, and is refused.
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

bool dax_above_ascii(const char *bytes, int length)
{
    return std::any_of(bytes, bytes + length, [](char c) { return (c & 0x80) != 0; });
}

namespace {

// The cells of a character of these code points (see DaxScreenCharacter): the
// East Asian width of its base, or two for a flag and for an emoji base
// that the presentation selector U+FE0F shows as a picture.
int character_cells(const uint *codes, int count)
{
    const auto base = UChar32(codes[0]);
    const int width = u_getIntPropertyValue(base, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH)
        return 2;
    if (count > 1 && u_hasBinaryProperty(base, UCHAR_REGIONAL_INDICATOR))
        return 2;
    // The digit 1 has the emoji property, so 1 followed by U+FE0F and U+20E3 takes two cells,
    // while a plain 1 takes one.
    if (u_hasBinaryProperty(base, UCHAR_EMOJI) && std::find(codes + 1, codes + count, 0xFE0Fu) != codes + count)
        return 2;
    return 1;
}

// ICU's iterator over user-perceived characters, one a thread (null when
// ICU has no rules). Qt 5's QTextBoundaryFinder cuts a flag that follows an
// emoji in two.
UBreakIterator *character_breaks()
{
    struct Breaks
    {
        UBreakIterator *iterator;
        Breaks()
        {
            UErrorCode status = U_ZERO_ERROR;
            iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
            if (U_FAILURE(status))
                iterator = nullptr;
        }
        ~Breaks() { ubrk_close(iterator); }
    };
    // An iterator holds its text and position, so threads cannot share one; keeping it saves
    // opening one for each line.
    thread_local Breaks breaks;
    return breaks.iterator;
}

// Calls visit(start, bytes, cells) for each character of a valid UTF-8 line
// in order, until it returns false.
template <typename Visit> void walk_characters(const char *bytes, int length, Visit visit)
{
    if (!dax_above_ascii(bytes, length)) {
        // Two ASCII bytes never join: each is a character.
        for (int i = 0; i < length; ++i) {
            if (!visit(i, 1, 1))
                return;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, bytes, length, &status);
    // Every walk on this thread uses this one iterator, so visit must not start another walk: that
    // would give the iterator a different text halfway.
    UBreakIterator *breaks = character_breaks();
    if (breaks)
        ubrk_setUText(breaks, &text, &status);
    const auto *units = reinterpret_cast<const uint8_t *>(bytes);
    std::vector<uint> codes;
    for (int start = 0; start < length;) {
        // Positions in a UTF-8 text are byte offsets; without rules (UBRK_DONE
        // is -1) each code point stands alone.
        const int following = breaks && U_SUCCESS(status) ? ubrk_following(breaks, start) : UBRK_DONE;
        codes.clear();
        int end = start;
        // At least one code point is read even when following is -1, so the loop always advances.
        // For e with U+0301 following is 3: the code points end at 1 and 3, and visit gets one
        // character of 3 bytes.
        do {
            UChar32 code;
            U8_NEXT(units, end, length, code);
            codes.push_back(uint(code));
        } while (end < following);
        // Leaves by break, not return, so that the UText is closed after an early stop too.
        if (!visit(start, end - start, character_cells(codes.data(), int(codes.size()))))
            break;
        start = end;
    }
    utext_close(&text);
}

} // namespace

std::vector<DaxScreenCharacter> dax_characters(const char *bytes, int length)
{
    std::vector<DaxScreenCharacter> characters;
    walk_characters(bytes, length, [&](int start, int size, int cells) {
        characters.push_back({start, size, cells});
        return true;
    });
    return characters;
}

std::vector<unsigned char> dax_byte_cells(const char *bytes, int length, bool utf8)
{
    std::vector<unsigned char> cells(static_cast<size_t>(length));
    dax_byte_cells(bytes, length, utf8, cells.data());
    return cells;
}

// The first byte of a character holds its cells and its other bytes hold 0, so the sum over whole
// characters is their width: a letter a followed by U+4E2D gives 1 2 0 0. cells needs room for
// length entries.
void dax_byte_cells(const char *bytes, int length, bool utf8, unsigned char *cells)
{
    std::fill(cells, cells + length, utf8 ? 0 : 1);
    if (utf8) {
        walk_characters(bytes, length, [&](int start, int, int count) {
            cells[start] = static_cast<unsigned char>(count);
            return true;
        });
    }
}

// A mark or joiner at the front attaches to whatever stands before these bytes, so the character
// it starts is not counted: U+0301 followed by b walks as two characters and returns 1. An empty
// range returns 0.
int dax_overwritten_characters(const char *bytes, int length)
{
    int characters = 0;
    walk_characters(bytes, length, [&](int, int, int) {
        ++characters;
        return true;
    });
    UChar32 first = 0;
    if (length > 0) {
        int i = 0;
        U8_NEXT(reinterpret_cast<const uint8_t *>(bytes), i, length, first);
    }
    const int kind = u_getIntPropertyValue(first, UCHAR_GRAPHEME_CLUSTER_BREAK);
    const bool mark_first = kind == U_GCB_EXTEND || kind == U_GCB_SPACING_MARK || kind == U_GCB_ZWJ;
    return mark_first ? characters - 1 : characters;
}

int dax_screen_column(const char *bytes, int length, int byte_column)
{
    return dax_screen_column(bytes, length, byte_column, dax_valid_utf8(bytes, length));
}

// Any byte of a character gives the column where that character starts. For a, U+4E2D, b the byte
// columns 2 to 4 all give 2, and 5 gives 4.
int dax_screen_column(const char *bytes, int length, int byte_column, bool utf8)
{
    if (!utf8)
        return byte_column;
    int screen = 1; // where the next character starts
    int found = 0;
    walk_characters(bytes, length, [&](int start, int size, int cells) {
        if (byte_column <= start + size) {
            found = screen;
            return false;
        }
        screen += cells;
        return true;
    });
    // Columns start at 1, so 0 means that the walk ended first. Past the end each byte adds one
    // column: in the 5-byte line above, byte column 7 gives 5 + 7 - 1 - 5 = 6.
    return found > 0 ? found : screen + byte_column - 1 - length;
}

// The reverse of dax_screen_column: either cell of a wide character gives its first byte. For a,
// U+4E2D, b the screen columns 2 and 3 both give 2, and 6, past the end, gives 5 + 1 + 6 - 5 = 7.
int dax_byte_column(const char *bytes, int length, int screen_column, bool utf8)
{
    if (!utf8)
        return screen_column;
    int screen = 1;
    int found = 0;
    walk_characters(bytes, length, [&](int start, int, int cells) {
        if (screen_column < screen + cells) {
            found = start + 1;
            return false;
        }
        screen += cells;
        return true;
    });
    return found > 0 ? found : length + 1 + screen_column - screen;
}

// Turns the cells first to last, both included, into the byte columns from up to but not including
// end. A character that is only partly covered is taken whole: for a, U+4E2D, b, cell 3 alone
// gives from 2 and end 5.
void dax_cells_to_bytes(const char *bytes, int length, int first, int last, int &from, int &end, bool utf8)
{
    from = first;
    end = last + 1;
    if (!utf8)
        return;
    int screen = 1;
    from = end = 0;
    walk_characters(bytes, length, [&](int start, int, int cells) {
        if (from == 0 && screen + cells - 1 >= first)
            from = start + 1;
        if (screen > last) {
            end = start + 1;
            return false;
        }
        screen += cells;
        return true;
    });
    // Past the line's end one column a byte.
    if (from == 0)
        from = length + 1 + first - screen;
    // The range may stop inside a wide last character, where last + 1 - screen is negative; the
    // maximum then keeps end just behind the line.
    if (end == 0)
        end = length + 1 + std::max(0, last + 1 - screen);
}

namespace {

// The code point of the character that starts at byte at.
UChar32 character_at(const char *bytes, int length, int at, bool utf8)
{
    // Latin-1 bytes equal their code points, but char may be signed, so the cast keeps bytes above
    // 7F from turning negative.
    if (!utf8)
        return static_cast<unsigned char>(bytes[at]);
    UChar32 code;
    U8_NEXT(reinterpret_cast<const uint8_t *>(bytes), at, length, code);
    return code;
}

bool is_word_start(UChar32 code)
{
    return code == '_' || (U_GET_GC_MASK(code) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

} // namespace

bool dax_word_start_at(const char *bytes, int length, int at, bool utf8)
{
    return is_word_start(character_at(bytes, length, at, utf8));
}

bool dax_word_character_at(const char *bytes, int length, int at, bool utf8)
{
    const UChar32 code = character_at(bytes, length, at, utf8);
    // Digits continue a word but do not start one, which is the only difference from
    // dax_word_start_at.
    return is_word_start(code) || u_isdigit(code);
}

// Steps over one code point, not one user-perceived character: e with U+0301 takes two steps. at
// must be above 0.
int dax_previous_character(const char *bytes, int at, bool utf8)
{
    if (utf8)
        U8_BACK_1(reinterpret_cast<const uint8_t *>(bytes), 0, at);
    else
        --at;
    return at;
}

int dax_next_character(const char *bytes, int length, int at, bool utf8)
{
    if (utf8)
        U8_FWD_1(reinterpret_cast<const uint8_t *>(bytes), at, length);
    else
        ++at;
    return at;
}

// A line of plain ASCII reads the same in both encodings, so it follows the text; any other line
// is judged by its own bytes.
bool dax_line_takes_utf8(const char *bytes, int length, bool text_utf8)
{
    return dax_above_ascii(bytes, length) ? dax_valid_utf8(bytes, length) : text_utf8;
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
        // Going by UCS-4 keeps a character outside the basic plane as one code instead of two
        // surrogates. Each is listed once, in order of first appearance.
        for (const uint code : text.toUcs4()) {
            if (code > 0xFF && !unwritable.contains(code))
                unwritable.append(code);
        }
    }
    return QString::fromUcs4(unwritable.constData(), unwritable.size());
}

// Checks the two pieces as if joined, but copies only the few bytes around the seam. With E2 82 at
// the end of a and AC at the start of b, head stops before E2, taken is 1 and the joint E2 82 AC
// is valid.
bool dax_valid_utf8_joined(const char *a, int a_length, const char *b, int b_length)
{
    const auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // A character that a's end cuts starts at most three bytes before it:
    // a's bytes before head hold whole characters.
    int head = a_length;
    // When the last three bytes all continue a character, head stays at the end of a: a four-byte
    // character is complete there, and anything else fails the check of a.
    for (int i = a_length - 1; i >= std::max(a_length - 3, 0); --i) {
        if (!continues(a[i])) {
            head = i;
            break;
        }
    }
    // Continuation bytes at the start of b can only belong to a character begun in a; if none is
    // open there, they make the joint invalid.
    const int taken = int(std::find_if_not(b, b + std::min(b_length, 3), continues) - b);
    const std::string joint = std::string(a + head, size_t(a_length - head)).append(b, size_t(taken));
    return dax_valid_utf8(a, head) && dax_valid_utf8(joint.data(), int(joint.size())) &&
        dax_valid_utf8(b + taken, b_length - taken);
}

bool dax_joined_takes_utf8(const char *a, int a_length, const char *b, int b_length, bool text_utf8)
{
    return dax_above_ascii(a, a_length) || dax_above_ascii(b, b_length)
        ? dax_valid_utf8_joined(a, a_length, b, b_length)
        : text_utf8;
}

std::string dax_reencoded(const char *bytes, int length, bool from_utf8, bool to_utf8, QString &unwritable)
{
    // ASCII bytes are the same in both encodings, so they are returned as they are and unwritable
    // is left alone.
    if (from_utf8 == to_utf8 || !dax_above_ascii(bytes, length))
        return std::string(bytes, size_t(length));
    // A UTF-8 piece cut inside a character is taken byte by byte.
    const QString characters = from_utf8 ? dax_decode_shown(bytes, length) : QString::fromLatin1(bytes, length);
    // What unwritable already holds is passed in again, so calls for several pieces build up one
    // list in which each character appears once.
    if (!to_utf8)
        unwritable = dax_unwritable(unwritable + characters, false);
    const QByteArray encoded = dax_encode_for(characters, to_utf8);
    return std::string(encoded.constData(), size_t(encoded.size()));
}
