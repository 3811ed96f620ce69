/*
 * Converts numbers to text and back, escapes text for XML, decodes UTF-8 and cuts words out of
 * lines. The two signed integer readers share one scan that finds sign, base and digit span; they
 * differ in how they add the digits up, one wrapping at 32 bits, the other stopping at a ceiling.
 * The formatters that take a base fill a buffer from its right end, and the unpadded ones then
 * drop the blanks left in front. Both UTF-16 decoders hand a sink to one decoding loop, which the
 * sink can stop. Apart from a locale object made on first use, nothing is kept between calls.
 */
#include "settings/text_util.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <thread>

#include <QIODevice>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}


// Tests for the top bits 10. A terminating zero fails this, so a sequence cut off by the end of
// the text counts as incomplete.
bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Decodes one character at `s`, of which `available` bytes (at least one)
// belong to the text. Sets `length` to the bytes used and answers the code
// point.
uint32_t decode_one(const unsigned char *s, size_t available, size_t &length)
{
    const unsigned char lead = s[0];
    // The early returns below leave the length at 1, so a broken sequence uses up one byte and
    // decoding resumes at the next.
    length = 1;
    if (lead < 0x80)
        return lead;
    size_t needed = 0;
    uint32_t value = 0;
    // The leading one bits of the lead byte tell how many bytes follow, and the mask keeps its
    // payload: 0xE2 has two to follow and gives 2.
    if ((lead & 0xE0) == 0xC0) {
        needed = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        needed = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        needed = 3;
        value = lead & 0x07;
    } else {
        return 0; // lone continuation byte or 0xF8..0xFF
    }
    // The bound is tested before s[i] is read. E2 82 AC runs 0x2, 0x82, 0x20AC, as each byte adds
    // six bits.
    for (size_t i = 1; i <= needed; ++i) {
        if (i == available || !is_continuation(s[i]))
            return lead; // incomplete sequence: the lead byte stands for itself
        value = (value << 6) | (s[i] & 0x3F);
    }
    length = needed + 1;
    return value;
}

// Decodes `size` bytes; a zero byte among them is the character 0.
template <typename Sink>
void decode_utf8(const char *source, size_t size, Sink sink)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(source);
    const unsigned char *const end = s + size;
    while (s < end) {
        size_t length = 0;
        uint32_t code = decode_one(s, size_t(end - s), length);
        // Four bytes can carry values up to 0x1FFFFF, more than a surrogate pair can express.
        if (code > 0x10FFFF)
            code = 0xFFFD;
        if (!sink(code))
            return;
        s += length;
    }
}

// Where the digits of an integer text lie, as parse_int_text reads it: its
// sign, its base and the digits between `first` and `end`.
struct NumberDigits
{
    bool negative = false;
    unsigned base = 10;
    // A half-open range inside the caller's text, without prefix or suffix. Nothing is copied, so
    // it lasts only as long as that text.
    const char *first = nullptr;
    const char *end = nullptr;
};

// False for a null text and one without digits.
bool number_digits(const char *text, NumberDigits &digits)
{
    if (!text)
        return false;
    const char *p = text;
    while (is_blank(*p))
        ++p;
    digits.negative = *p == '-';
    if (digits.negative) {
        ++p;
        while (is_blank(*p))
            ++p;
    }
    // Only a space or a tab ends the number. A line feed stays in the span and fails later as a
    // digit, so "12\n" reads as 12 with *ok false.
    const char *end = p;
    while (*end && !is_blank(*end))
        ++end;

    // The prefix is tested before the suffix, so the last letter of "0x1b" stays a digit and gives
    // 27. "0x" alone leaves an empty span and is refused.
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        digits.base = 16;
        p += 2;
    } else if (end > p) {
        // "10h" becomes the digits "10" in base 16, and "10b" the same digits in base 2. A lone
        // "h" leaves no digits.
        const char last = end[-1];
        if (last == 'h' || last == 'H') {
            digits.base = 16;
            --end;
        } else if (last == 'b' || last == 'B') {
            digits.base = 2;
            --end;
        }
    }
    digits.first = p;
    digits.end = end;
    return p != end;
}

// The value of the digit in the base, or -1.
int digit_in_base(char c, unsigned base)
{
    // The comparison with the base turns away "a" in a decimal number and "2" in a binary one.
    const int digit = hex_digit_value(static_cast<unsigned char>(c));
    return digit >= 0 && unsigned(digit) < base ? digit : -1;
}

} // namespace

int parse_int_text(const char *text, bool *ok)
{
    bool dummy;
    bool &good = ok ? *ok : dummy;
    good = false;
    NumberDigits digits;
    if (!number_digits(text, digits))
        return 0;
    // Unsigned arithmetic: wraps at 32 bits instead of overflowing.
    uint32_t value = 0;
    const char *p = digits.first;
    for (int digit; p < digits.end && (digit = digit_in_base(*p, digits.base)) >= 0; ++p)
        value = value * digits.base + unsigned(digit);
    // A stop before the end means a character that is no digit: "12x4" gives 12 and false.
    good = p == digits.end;
    // Negating while unsigned keeps "-2147483648" defined: its magnitude 0x80000000 is its own
    // negative.
    return int(digits.negative ? 0u - value : value);
}

bool parse_whole_number_text(const char *text, WholeNumberText &number)
{
    // Clears what an earlier call left, so a text without digits yields the defaults.
    number = WholeNumberText();
    NumberDigits digits;
    if (!number_digits(text, digits))
        return false;
    number.negative = digits.negative;
    number.base = int(digits.base);
    const char *p = digits.first;
    constexpr unsigned __int128 largest = ~(unsigned __int128)0 >> 1; // 2^127 - 1: its negative is a signed one
    for (int digit; p < digits.end && (digit = digit_in_base(*p, digits.base)) >= 0; ++p) {
        // The limit is worked out before multiplying, so the product cannot overflow. Once held at
        // the ceiling, the magnitude exceeds every later limit and stays there, while the loop
        // goes on to check the remaining characters.
        const unsigned __int128 most = (largest - unsigned(digit)) / digits.base;
        number.magnitude = number.magnitude > most ? largest : number.magnitude * digits.base + unsigned(digit);
    }
    return p == digits.end;
}

void format_number(char *out, int width, uint64_t magnitude, int base, char pad, bool negative)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Keeps the division below from a base of 0 and the index within the 36 digits.
    if (base < 2 || base > 36)
        base = 10;
    int at = width - 1;
    // The body runs once even for 0, which writes "0". Testing the position first also covers a
    // width of 0 or less.
    do {
        if (at < 0)
            return; // the leading digits do not fit
        out[at--] = digits[magnitude % unsigned(base)];
        magnitude /= unsigned(base);
    } while (magnitude);
    for (int i = at; i >= 0; --i)
        out[i] = pad;
    // The sign replaces the last pad character: -42 in width 5 with pad "0" gives "00-42". In
    // width 2 no position is left, and the sign is dropped.
    if (negative && at >= 0)
        out[at] = '-';
}

std::string format_number(__int128 value)
{
    // Subtracting as unsigned gives -2^127 its magnitude, which no signed 128-bit value can hold.
    unsigned __int128 magnitude = value < 0 ? 0 - (unsigned __int128)value : (unsigned __int128)value;
    char digits[41]; // 2^127 has 39 digits, and a sign
    char *first = digits + sizeof digits;
    do {
        *--first = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--first = '-';
    return std::string(first, size_t(digits + sizeof digits - first));
}

std::string format_number(double value)
{
    constexpr double whole_digits_limit = 18446744073709551616.0; // 2^64
    // NaN and the infinities fail the first comparison and go on to to_chars. Within the limit the
    // cast to 128 bits is exact; -0.0 becomes "0".
    if (std::fabs(value) <= whole_digits_limit && std::trunc(value) == value)
        return format_number(__int128(value));
    char text[32]; // the longest shortest form, "-2.2250738585072014e-308", fits
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string padded_number(uint64_t magnitude, int width, int base, char pad, bool negative)
{
    std::string text(size_t(std::max(width, 0)), pad);
    format_number(text.data(), width, magnitude, base, pad, negative);
    return text;
}

namespace {

// The digits of the magnitude in the base, with a "-" in front when negative.
std::string unpadded_number(uint64_t magnitude, int base, bool negative)
{
    char text[66]; // 64 binary digits and a sign
    format_number(text, int(sizeof text), magnitude, base, ' ', negative);
    const char *first = text;
    // Needs no bound, since at least one digit is always written.
    while (*first == ' ')
        ++first;
    return std::string(first, size_t(text + sizeof text - first));
}

} // namespace

std::string format_whole_number_text(bool negative, uint64_t magnitude, int base)
{
    if (base != 2 && base != 16)
        base = 10;
    std::string text = unpadded_number(magnitude, base, negative && magnitude != 0);
    if (base == 16)
        text += 'H';
    else if (base == 2)
        text += 'B';
    return text;
}

std::string format_number_text(double value, int base)
{
    // The largest magnitude of a 64-bit integer as a double: 2^64, the
    // double nearest 2^64 - 1.
    constexpr double whole_magnitude_limit = 18446744073709551615.0;
    const double magnitude = std::fabs(value);
    // NaN differs from its own floor, so it takes the "%lg" path, as do infinities and fractions.
    if (magnitude > whole_magnitude_limit || std::floor(magnitude) != magnitude) {
        char text[64];
        std::snprintf(text, sizeof text, "%lg", value);
        return text;
    }
    // 2^64 does not fit in 64 bits and casting it would be undefined, so it is replaced by the
    // largest value.
    const uint64_t digits = magnitude >= whole_magnitude_limit ? UINT64_MAX : uint64_t(magnitude);
    return format_whole_number_text(value < 0, digits, base);
}

std::string format_int_text(int value, int base, size_t max_length)
{
    if (base != 2 && base != 16)
        base = 10;
    // Other bases show the bit pattern instead of a sign: -1 in base 16 gives "ffffffffH".
    const bool negative = base == 10 && value < 0;
    const uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
    std::string text = unpadded_number(magnitude, base, negative);
    if (base == 16)
        text += 'H';
    else if (base == 2)
        text += 'B';
    // Cutting comes after the suffix is added, so the suffix goes first: "ffffffffH" cut to 8
    // loses its "H".
    if (text.size() > max_length)
        text.resize(max_length);
    return text;
}

namespace {

// The first of the private-use characters that stand for the control bytes XML cannot hold.
constexpr char16_t xml_control_stand_in = 0xE000;

bool xml_holds_control(unsigned code)
{
    return code == '\t' || code == '\n' || code == '\r';
}

} // namespace

std::string xml_escaped(const char *text)
{
    std::string out;
    if (!text)
        return out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        const unsigned char c = *p;
        // Control bytes must be caught before the general case: byte 1 becomes "&#57345;", while a
        // tab goes on to become "&#9;". Each byte is escaped singly, so a two-byte UTF-8 character
        // gives two references.
        if (c < 32 && !xml_holds_control(c))
            out += "&#" + std::to_string(xml_control_stand_in + c) + ';';
        else if (c < 33 || c >= 127 || c == '<' || c == '>' || c == '/' || c == '&')
            out += "&#" + std::to_string(c) + ';';
        else
            out += char(c);
    }
    return out;
}

QString xml_restored_controls(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Unsigned subtraction wraps for characters below U+E000, so the one comparison with 32
        // checks both ends of the range.
        const unsigned control = unsigned(c.unicode()) - xml_control_stand_in;
        if (control < 32 && !xml_holds_control(control))
            c = QChar(control);
    }
    return out;
}

void write_xml_escaped(FILE *file, const char *text)
{
    const std::string out = xml_escaped(text);
    if (file && !out.empty())
        std::fwrite(out.data(), 1, out.size(), file);
}

void write_xml_escaped(QIODevice &device, const char *text)
{
    const std::string out = xml_escaped(text);
    if (!out.empty())
        device.write(out.data(), qint64(out.size()));
}

std::string hex_string(uint64_t value, int width)
{
    std::string text = unpadded_number(value, 16, false);
    // The comparison is signed, so a negative width adds nothing. 0x2a in width 4 gives "002a".
    if (int(text.size()) < std::min(width, 16))
        text.insert(text.begin(), size_t(std::min(width, 16)) - text.size(), '0');
    return text;
}

size_t utf8_to_utf16(const char *source, char16_t *destination, size_t capacity)
{
    if (!destination || capacity == 0)
        return 0;
    size_t count = 0;
    if (source) {
        const size_t room = capacity - 1; // one unit stays for the terminating 0
        decode_utf8(source, std::strlen(source), [&](uint32_t code) {
            if (code > 0xFFFF) {
                // The count never passes the room, so the subtraction cannot wrap.
                if (room - count < 2)
                    return false;
                // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
                code -= 0x10000;
                destination[count++] = char16_t(0xD800 + (code >> 10));
                destination[count++] = char16_t(0xDC00 + (code & 0x3FF));
            } else {
                if (count == room)
                    return false;
                destination[count++] = char16_t(code);
            }
            return true;
        });
    }
    // Reached for a null source too, which yields an empty string.
    destination[count] = 0;
    return count;
}

QString utf8_to_utf16(const char *source)
{
    return source ? utf8_to_utf16(source, std::strlen(source)) : QString();
}

QString utf8_to_utf16(const char *source, size_t size)
{
    QString text;
    decode_utf8(source, size, [&](uint32_t code) {
        if (code > 0xFFFF) {
            code -= 0x10000;
            text += QChar(ushort(0xD800 + (code >> 10)));
            text += QChar(ushort(0xDC00 + (code & 0x3FF)));
        } else {
            text += QChar(ushort(code));
        }
        return true;
    });
    return text;
}

void set_owned_cstring(char *&slot, const char *text)
{
    // Copy before freeing: the new text may be the old string or a part of it.
    char *copy = nullptr;
    if (text) {
        const size_t size = std::strlen(text) + 1;
        copy = static_cast<char *>(std::malloc(size));
        if (copy)
            std::memcpy(copy, text, size);
    }
    // The slot must hold null or a malloc pointer. When the allocation above fails, the old string
    // is still freed and the slot becomes null.
    std::free(slot);
    slot = copy;
}

double step_function(double x)
{
    return x < 0.0 ? 0.0 : 1.0;
}

void sleep_ms(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int32_t clamp_to_int32(double value)
{
    // Must come first: NaN fails both range comparisons and would reach the cast.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

locale_t c_locale()
{
    // Made once and shared by all callers, so none of them may free it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

double c_locale_atof(const char *text)
{
    return text ? strtod_l(text, nullptr, c_locale()) : 0.0;
}

double c_locale_strtod(const char *text, char **end)
{
    return strtod_l(text, end, c_locale());
}

std::string c_locale_format_lf(double value)
{
    // "%lf" is fixed notation with six decimals; to_chars never looks at the locale.
    char buffer[400]; // the largest double has 309 digits before the point
    // A sign, 309 digits, the point and six decimals make 317 characters, so the buffer always
    // suffices.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

std::string string_vprintf(const char *format, va_list args)
{
    va_list copy;
    // Measuring uses up a va_list, so it runs on a copy and leaves `args` for the writing pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return std::string();
    std::string text(size_t(length), '\0');
    // The extra one is the terminator, which lands on the zero the string already keeps after its
    // last character.
    std::vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

std::string string_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    return text;
}

char *cut_token(char *text)
{
    // Only one separator is consumed: "ab; cd" leaves "ab" and returns " cd".
    char *end = text + std::strcspn(text, "; ");
    if (*end == '\0')
        return end;
    *end = '\0';
    return end + 1;
}

const char *skip_token(const char *text)
{
    const char *end = text + std::strcspn(text, ";\t\n ");
    // Returning the terminator itself lets a further call see an empty text instead of running
    // past the end.
    return *end == '\0' ? end : end + 1;
}

char *trim_blanks(char *text)
{
    auto blank = [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == ' '; };
    while (blank(*text))
        ++text;
    // Measured after the leading blanks are skipped, so an all-blank text has length 0. The result
    // may lie inside the buffer and is not the pointer to free.
    for (size_t length = std::strlen(text); length > 0 && blank(text[length - 1]); --length)
        text[length - 1] = '\0';
    return text;
}

int parse_decimal(const char *text, int *out)
{
    // A leading blank or sign is refused too, so -1 comes back for "-5".
    if (*text < '0' || *text > '9')
        return -1;
    // atoi is undefined beyond the int range: the number is held to its ends.
    *out = int(std::clamp<long long>(std::strtoll(text, nullptr, 10), INT32_MIN, INT32_MAX));
    return 0;
}
