/*
 * Pins down the helpers that turn text into numbers and back, escape text for XML, decode UTF-8
 * and cut or copy C strings. Most tests run a table of rows through one helper and print the row's
 * input or a label when it fails, so a new case is usually one more row. The tests share no state,
 * apart from a Qt message handler that one of them installs and puts back. The limits matter most
 * here: neighbouring helpers differ on purpose in whether they wrap, hold or cut a value too large
 * for them.
 */
#include "settings/text_util.h"

#include <QBuffer>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <gtest/gtest.h>

namespace {

struct ParseCase
{
    const char *text;
    // Checked even where ok is false: it is then the number read up to the bad digit, as 1 for
    // "12b".
    int value;
    bool ok;
};

// A 0x prefix or an h suffix means base 16 and a b suffix base 2; a leading zero changes nothing,
// so "012" is 12. Blanks may stand before and after the sign, and a blank after the digits ends
// the number without an error. Prefix and suffix do not combine: in "0x1Bh" the h is a bad digit,
// which leaves 27 and a false flag.
TEST(ParseIntText, ReadsEveryBaseAndStopsAtBadDigits)
{
    const ParseCase cases[] = {
        {"0x1A", 26, true},   {"0X1a", 26, true},   {"1Ah", 26, true},   {"1Fh", 31, true},
        {"101b", 5, true},    {"12b", 1, false},    {"", 0, false},      {"   ", 0, false},
        {"-12", -12, true},   {" - 12", -12, true}, {"42 rest", 42, true}, {"4x2", 4, false},
        {"-1g", -1, false},   {"0xFFFFFFFF", -1, true}, {"-", 0, false}, {"0x", 0, false},
        {"h", 0, false},      {"0x1Bh", 27, false}, {"1b", 1, true},  {"012", 12, true},
    };
    for (const ParseCase &c : cases) {
        // Starts as the opposite of what is expected, so a call that never sets the flag fails the
        // row.
        bool ok = !c.ok;
        EXPECT_EQ(parse_int_text(c.text, &ok), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    }
    bool ok = true;
    EXPECT_EQ(parse_int_text(nullptr, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(parse_int_text("7"), 7); // the flag is optional
}

// Read as parse_int_text reads, but never wrapped: past 64 bits whole (a
// number beyond a 64-bit type is told from its end), past 2^127 held.
TEST(ParseWholeNumberText, ReadsPastSixtyFourBitsWholeAndHoldsMore)
{
    // The cast binds before the shift, so 1 is shifted as a 128-bit number. The complement also
    // comes before its shift: 128 one bits moved right by one give 2^127 - 1, the largest
    // magnitude kept.
    const unsigned __int128 two64 = (unsigned __int128)1 << 64, held = ~(unsigned __int128)0 >> 1;
    struct Case
    {
        const char *text;
        bool negative;
        unsigned __int128 magnitude;
        // Taken from the prefix or suffix and 10 without one; a failed parse reports it too, as 2
        // for "12b".
        int base;
        bool ok;
    };
    // C++ has no 128-bit literals, so larger values are put together: sixteen nines times 10^7
    // plus seven nines make the 23 nines of the text. One hex digit 1 before sixteen Fs is 2^65 -
    // 1, written as two64 * 2 - 1.
    const Case cases[] = {
        {"3000000001", false, 3000000001u, 10, true},
        {"18446744073709551615", false, UINT64_MAX, 10, true},
        {"18446744073709551616", false, two64, 10, true},
        {"99999999999999999999999", false, (unsigned __int128)9999999999999999 * 10000000 + 9999999, 10, true},
        {"999999999999999999999999999999999999999999", false, held, 10, true},
        {"170141183460469231731687303715884105720", false, held - 7, 10, true}, // 2^127 - 8 whole
        {"170141183460469231731687303715884105728", false, held, 10, true},     // 2^127 held
        {"-9223372036854775808", true, 9223372036854775808u, 10, true},
        {"FFFFFFFFFFFFFFFFh", false, UINT64_MAX, 16, true},
        {"0x1FFFFFFFFFFFFFFFF", false, two64 * 2 - 1, 16, true},
        {"B2D05E00h", false, 0xB2D05E00u, 16, true},
        {" - 101b", true, 5, 2, true},
        {"12b", false, 1, 2, false},
        {"42 rest", false, 42, 10, true},
        {"", false, 0, 10, false},
        {"-", false, 0, 10, false},
    };
    for (const Case &c : cases) {
        WholeNumberText number;
        EXPECT_EQ(parse_whole_number_text(c.text, number), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(number.negative, c.negative) << '"' << c.text << '"';
        // Standard streams cannot print a 128-bit integer, so a failure here names the text but
        // not the two magnitudes.
        EXPECT_TRUE(number.magnitude == c.magnitude) << '"' << c.text << '"';
        EXPECT_EQ(number.base, c.base) << '"' << c.text << '"';
    }
    WholeNumberText number;
    EXPECT_FALSE(parse_whole_number_text(nullptr, number));
    // The same digits in 32 bits: 3000000001 - 4294967296 = -1294967295.
    EXPECT_EQ(parse_int_text("3000000001"), -1294967295) << "parse_int_text still wraps";
}

// Sign and magnitude come apart, so -2^63 needs no signed type that holds 2^63. Zero loses its
// sign, digits are lower case before an upper case H or B, and base 8 gets no suffix.
TEST(FormatWholeNumberText, SignAndMagnitudeInEveryBase)
{
    EXPECT_EQ(format_whole_number_text(false, UINT64_MAX, 10), "18446744073709551615");
    EXPECT_EQ(format_whole_number_text(true, 9223372036854775808u, 10), "-9223372036854775808");
    EXPECT_EQ(format_whole_number_text(false, 0xB2D05E00u, 16), "b2d05e00H");
    EXPECT_EQ(format_whole_number_text(true, 5, 2), "-101B");
    EXPECT_EQ(format_whole_number_text(true, 0, 10), "0");
    EXPECT_EQ(format_whole_number_text(false, 7, 8), "7");
}

// The base counts only for whole numbers: -0.25 stays decimal in base 16. At the upper end 2^64 is
// expected as 2^64 - 1, the largest unsigned 64-bit value, while 1e20 takes the exponent form.
TEST(FormatNumberText, WholeNumbersInTheBaseOthersAsPrintfWritesThem)
{
    const struct
    {
        double value;
        int base;
        const char *text;
    } cases[] = {
        {-5.0, 10, "-5"},   {-255.0, 16, "-ffH"}, {6.0, 2, "110B"}, {0.0, 10, "0"},
        {2.5, 10, "2.5"},   {-0.25, 16, "-0.25"}, {18446744073709551616.0, 10, "18446744073709551615"},
        {1e20, 10, "1e+20"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_number_text(c.value, c.base), c.text) << c.value << " base " << c.base;
}

// The one formatter of numbers in texts: no two values read alike.
TEST(FormatNumber, EveryDigitThatTellsAValueApart)
{
    // Built from two halves for want of a 128-bit literal; the cast on the first factor makes the
    // whole sum run in 128 bits.
    EXPECT_EQ(format_number(__int128(-170141183460469231) * 1000000000000000000 - 731687303715884105),
              "-170141183460469231731687303715884105");
    EXPECT_EQ(format_number(__int128(0)), "0");
    EXPECT_EQ(format_number(8589934592.0), "8589934592");
    EXPECT_EQ(format_number(8589934591.0), "8589934591");
    EXPECT_EQ(format_number(18446744073709551616.0), "18446744073709551616");
    EXPECT_EQ(format_number(1e19), "10000000000000000000") << "a whole number below 2^64 with all its digits";
    // 2^53 + 1 has no double of its own: the literal itself is already rounded to 2^53, so the
    // formatter loses nothing here.
    EXPECT_EQ(format_number(-9007199254740993.0), "-9007199254740992");
    EXPECT_EQ(format_number(270.47), "270.47");
    // The sum is not the double nearest to 0.3, and it takes 17 digits to show that.
    EXPECT_EQ(format_number(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(format_number(1e20), "1e+20");
}

// A negative value has a sign in base 10 but shows its 32 bits in base 16, so -1 is ffffffffH. The
// cut keeps the front: 12345 in three characters is 123, where the padded numbers further down
// keep the end.
TEST(FormatIntText, WritesBaseSuffixAndCutsToSize)
{
    struct Case
    {
        int value, base;
        size_t size;
        const char *text;
    };
    const Case cases[] = {
        {0, 10, 99, "0"},          {-12, 10, 99, "-12"},
        {-2147483647 - 1, 10, 99, "-2147483648"},
        {255, 16, 99, "ffH"},      {5, 2, 99, "101B"},
        {-1, 16, 99, "ffffffffH"}, {12345, 10, 3, "123"},
        {77, 8, 99, "77"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format_int_text(c.value, c.base, c.size), c.text) << c.value << " base " << c.base;
}

// The characters just outside the digit ranges are the likely slips: '/' comes before '0', '@'
// before 'A' and 'g' after 'f'. Values outside a byte are tried as well; char(0xE6) is negative
// where char is signed.
TEST(HexDigitValue, DigitsOfEitherCaseAndNothingElse)
{
    const std::pair<int, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'f', 15},       {'g', -1},
                                         {'/', -1}, {'@', -1}, {-1, -1},  {256, -1}, {char(0xE6), -1}, {'\0', -1}};
    for (const auto &[c, value] : cases)
        EXPECT_EQ(hex_digit_value(c), value) << c;
}

// The field has a fixed width, and a number too long for it loses its leading digits. The strings
// are built with an explicit length, so nothing here relies on a terminator in the buffer.
TEST(FormatNumber, RightAlignsPadsSignsAndCutsFromTheFront)
{
    char text[8];
    format_number(text, 6, 0xBEEF, 16, '0');
    EXPECT_EQ(std::string(text, 6), "00beef");
    format_number(text, 6, 42, 10, ' ', true);
    EXPECT_EQ(std::string(text, 6), "   -42");
    format_number(text, 3, 123456, 10, ' ');
    EXPECT_EQ(std::string(text, 3), "456");

    // A width of zero or less gives an empty text. Base 36 is the last one with digits of its own,
    // so 35 is "z" there and "35" in base 37.
    const struct
    {
        uint32_t value;
        int width;
        char fill;
        int base;
        const char *text;
    } cases[] = {
        {42, 5, ' ', 10, "   42"}, {0, 3, '0', 10, "000"}, {255, 4, '0', 16, "00ff"}, {123456, 3, ' ', 10, "456"},
        {5, 0, ' ', 10, ""},       {5, -2, ' ', 10, ""},   {5, 4, '.', 2, ".101"},    {0xABCDEF, 6, ' ', 16, "abcdef"},
        {1239, 4, ' ', 10, "1239"}, // the last digit below the letters
        {35, 1, ' ', 36, "z"},      {35, 2, ' ', 37, "35"}, {7, 1, ' ', 1, "7"}, // bases out of range count as 10
    };
    for (const auto &c : cases)
        EXPECT_EQ(padded_number(c.value, c.width, c.base, c.fill), c.text) << c.value << " in " << c.width;
}

// The width is a minimum, so 0x1234 keeps four digits in a width of 2, and zero still shows one
// digit. Padding ends at 16 digits, the length of a 64-bit value, even for a width of 40.
TEST(HexString, PadsToWidth)
{
    EXPECT_EQ(hex_string(255, 4), "00ff");
    EXPECT_EQ(hex_string(0, 0), "0");
    EXPECT_EQ(hex_string(0x1234, 2), "1234");
    EXPECT_EQ(hex_string(0xABCDEF0123456789ull, 16), "abcdef0123456789");
    EXPECT_EQ(hex_string(1, 40), "0000000000000001");
    EXPECT_EQ(hex_string(0x123456789abcdefull, 16), "0123456789abcdef");
}

TEST(XmlEscaped, EscapesControlHighAndMarkupBytes)
{
    // Bytes are escaped one by one by their value and not decoded as UTF-8: 0xE4 becomes 228.
    // Blanks and slashes are escaped too.
    EXPECT_EQ(xml_escaped("a b<c>/&d\xE4"), "a&#32;b&#60;c&#62;&#47;&#38;d&#228;");
    EXPECT_EQ(xml_escaped(nullptr), "");
    // Control characters that XML cannot hold, even as references, stand as
    // private-use characters that the reader turns back; tab, line feed and
    // carriage return are references of their own.
    EXPECT_EQ(xml_escaped("a\x01\t\n\r\x1A\x1F"), "a&#57345;&#9;&#10;&#13;&#57370;&#57375;");
    // The private-use characters are 0xE000 plus the control code, so 0x1A is 57344 + 26 = 57370.
    // U+E009 and U+E020 must survive the way back, since tab has its own reference and 0x20 is no
    // control character.
    const QString read_back = QString::fromUtf16(u"a\uE001\t\n\r\uE01A\uE01F\uE009\uE020");
    EXPECT_EQ(xml_restored_controls(read_back), QString::fromUtf16(u"a\x01\t\n\r\x1A\x1F\uE009\uE020"));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write_xml_escaped(buffer, "x\n");
    EXPECT_EQ(buffer.data(), QByteArray("x&#10;"));

    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    write_xml_escaped(file, "<a>");
    write_xml_escaped(file, nullptr);
    write_xml_escaped(nullptr, "no file");
    char written[32] = {};
    // A stream that was written needs a repositioning before it may be read; this also goes back
    // to the first byte.
    std::rewind(file);
    EXPECT_EQ(std::string(written, std::fread(written, 1, sizeof written, file)), "&#60;a&#62;");
    std::fclose(file);

    // No text is no write: a device that is not open is not even asked.
    static int warnings = 0;
    // Qt warns when a closed device is written to, so the count shows whether a write was tried.
    // The handler is a plain function pointer, which allows the lambda no captures; hence the
    // static counter.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {
        ++warnings;
    });
    QBuffer closed;
    write_xml_escaped(closed, nullptr);
    write_xml_escaped(closed, "");
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 0);
}

struct Utf8Case
{
    const char *bytes;
    std::u16string text;
};

TEST(Utf8ToUtf16, DecodesLenientlyWithSurrogates)
{
    // Expected texts with a zero unit are built from lists, as a literal would end at the zero.
    // "\xC3" and "A" are separate literals because the hex escape would otherwise take the A as a
    // digit. U+1F600 less 0x10000 is 0xF600, whose upper and lower ten bits give D83D and DE00.
    // The last row decodes to 0x1FFFFF, past the end of Unicode.
    const Utf8Case cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA4", u"\u00E4"},
        {"\xC3" "A", std::u16string{0xC3, 'A'}},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}}, // the first beyond 16 bits
        {"\xF0\x9F", std::u16string{0xF0, 0}}, // lead stands alone, lone continuation is 0
        {"\x80x", std::u16string{0, 'x'}},
        {"\xFFy", std::u16string{0, 'y'}},
        {"\xF7\xBF\xBF\xBF", u"\uFFFD"},
    };
    for (const Utf8Case &c : cases) {
        char16_t out[16];
        // The count leaves out the terminator, which must stand right behind the counted units.
        const size_t n = utf8_to_utf16(c.bytes, out, 16);
        EXPECT_EQ(std::u16string(out, n), c.text) << c.bytes;
        EXPECT_EQ(out[n], 0);
        const QString q = utf8_to_utf16(c.bytes);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(q.utf16()), size_t(q.size())), c.text);
    }
}

TEST(Utf8ToUtf16, RespectsCapacityAndNeverSplitsAPair)
{
    // Filled with ones so that a unit written past the reported end shows up.
    char16_t out[4] = {1, 1, 1, 1};
    // "a" + U+1F600: room for 2 units + terminator is enough for "a" only.
    EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80", out, 3), 1u);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1); // untouched

    EXPECT_EQ(utf8_to_utf16("abcdef", out, 4), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(utf8_to_utf16("abc", out, 0), 0u);
    EXPECT_EQ(utf8_to_utf16(nullptr, out, 4), 0u);
    // This unit held 'a' after the abcdef call, so a null text must still leave an empty string
    // behind.
    EXPECT_EQ(out[0], 0);
}

TEST(SetOwnedCstring, CopiesReplacesAndClears)
{
    char *slot = nullptr;
    char text[] = "first";
    set_owned_cstring(slot, text);
    // Changing the source afterwards shows that the slot holds a copy and not the caller's
    // pointer.
    text[0] = 'X';
    EXPECT_STREQ(slot, "first");
    set_owned_cstring(slot, "second");
    EXPECT_STREQ(slot, "second");
    // The new text may be the old string itself or a part of it.
    set_owned_cstring(slot, "a name longer than the allocator's own words");
    // Releasing the old string before copying the new one would read freed memory in this call and
    // the next.
    set_owned_cstring(slot, slot);
    EXPECT_STREQ(slot, "a name longer than the allocator's own words");
    set_owned_cstring(slot, slot + 7);
    EXPECT_STREQ(slot, "longer than the allocator's own words");
    set_owned_cstring(slot, nullptr);
    EXPECT_EQ(slot, nullptr);
}

TEST(StepFunction, IsZeroOnlyBelowZero)
{
    EXPECT_EQ(step_function(-0.5), 0.0);
    EXPECT_EQ(step_function(0.0), 1.0);
    // Every comparison with NaN is false, so the result is 1 only if the function asks for "below
    // zero" and not for "zero or above".
    EXPECT_EQ(step_function(std::nan("")), 1.0);
}

TEST(WordHelpers, CutSkipAndTrimInPlace)
{
    // A writable array, because cut_token ends the word by putting a terminator over the
    // separator; skip_token only moves on and may be given a literal.
    char tokens[] = "ab;cd ef";
    char *rest = cut_token(tokens);
    EXPECT_STREQ(tokens, "ab");
    EXPECT_STREQ(rest, "cd ef");
    rest = cut_token(rest);
    EXPECT_STREQ(rest, "ef");
    char *last = cut_token(rest);
    EXPECT_EQ(*last, '\0') << "no separator: the terminator";
    EXPECT_STREQ(rest, "ef");

    const char *line = "key\tvalue";
    EXPECT_STREQ(skip_token(line), "value");
    EXPECT_STREQ(skip_token("a\nb"), "b");
    const char *single = "word";
    // Compares addresses, not text: without a separator the result is the word's own terminator,
    // so a loop over words can stop there.
    EXPECT_EQ(skip_token(single), single + 4);

    char padded[] = "  x \r\n";
    EXPECT_STREQ(trim_blanks(padded), "x");
    char blank[] = " \t\r\n";
    EXPECT_STREQ(trim_blanks(blank), "");
}

// Stricter at the start than parse_int_text, with no blank or sign allowed, but lenient at the
// end: "12ab" is 12. A number too large is held at INT32_MAX instead of wrapping.
TEST(WordHelpers, ParseDecimalOnlyFromADigit)
{
    struct Case { const char *text; int result; int value; };
    const Case cases[] = {{"12ab", 0, 12}, {"-5", -1, 99}, {"", -1, 99}, {" 7", -1, 99}, {"0", 0, 0},
                          {"99999999999", 0, INT32_MAX}};
    for (const Case &c : cases) {
        // The failing rows expect this same 99, which shows that a failure leaves the caller's
        // value alone.
        int value = 99;
        EXPECT_EQ(parse_decimal(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

} // namespace
