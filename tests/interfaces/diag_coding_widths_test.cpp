// Integers as wide as their type through a variable's coding, against a
// coder of the test's own: every integer type's boundary values read and
// written whole (exactly, to the last bit of 64, never wrapped), linear conversions whose raw step does not divide the limits in
// both signs of the factor (the raw value written is the nearest one whose
// physical value lies inside the limits), and a conversion that is not
// applied, whose raw values only the type's range holds.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "interfaces/diag/diag_value_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

// Named: the folder's test files are compiled together.
namespace coding_widths {

using Int128 = __int128;

struct IntegerType
{
    const char *name;
    int bits;
    bool is_signed;

    Int128 lowest() const { return is_signed ? -(Int128(1) << (bits - 1)) : 0; }
    Int128 highest() const { return is_signed ? (Int128(1) << (bits - 1)) - 1 : (Int128(1) << bits) - 1; }
    // Where every value is a 32-bit int, the signal value is one.
    bool int_record() const { return is_signed ? bits <= 32 : bits < 32; }
};

const IntegerType integer_types[] = {{"UBYTE", 8, false},     {"SBYTE", 8, true},   {"UWORD", 16, false},
                                     {"SWORD", 16, true},     {"ULONG", 32, false}, {"SLONG", 32, true},
                                     {"A_UINT64", 64, false}, {"A_INT64", 64, true}};

Int128 power(int exponent)
{
    return Int128(1) << exponent;
}

// 0, 2^7, 2^15, 2^31 - 1, 2^31, 2^32 - 1, 2^53, 2^63, 2^64 - 1, their
// negatives down to -2^63, and the type's own ends with their neighbours.
std::vector<Int128> boundary_values(const IntegerType &type)
{
    std::vector<Int128> values = {0,          power(7),       power(15),  power(31) - 1, power(31), power(32) - 1,
                                  power(53),  power(53) + 1,  power(63),  power(64) - 1, -power(7), -power(15),
                                  -power(31), -power(31) - 1, -power(53), -power(63)};
    for (const Int128 end : {type.lowest(), type.highest()})
        for (const Int128 near : {end - 1, end, end + 1})
            values.push_back(near);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::string text_of(Int128 value)
{
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? (unsigned __int128)(-value) : (unsigned __int128)value;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude);
    return negative ? "-" + digits : digits;
}

DiagValueCoding coding_of(const IntegerType &type, bool big_endian)
{
    DiagValueCoding coding;
    coding.base_type = type.is_signed ? DiagValueCoding::signed_integer : DiagValueCoding::unsigned_integer;
    coding.bit_length = type.bits;
    coding.big_endian = big_endian;
    return coding;
}

std::vector<uint8_t> bytes_of(Int128 value, int bits, bool big_endian)
{
    const int size = bits / 8;
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    for (int i = 0; i < size; ++i)
        bytes[size_t(big_endian ? size - 1 - i : i)] = uint8_t(uint64_t(value) >> (8 * i));
    return bytes;
}

// A whole number as the windows hand it over: an int where it is one, else
// exactly.
SignalValue value_of(Int128 number)
{
    if (number >= INT32_MIN && number <= INT32_MAX)
        return SignalValue::SignalValue_int(int32_t(number));
    SignalValue value = SignalValue::SignalValue_double(0.0);
    value.set_whole_number(number);
    return value;
}

// The raw value the test's coder writes for a whole number: the type's end
// it lies beyond, else itself.
Int128 raw_held_by_type(Int128 number, const IntegerType &type, bool &beyond)
{
    beyond = number < type.lowest() || number > type.highest();
    return std::clamp(number, type.lowest(), type.highest());
}

TEST(DiagCodingWidths, EveryBoundaryValueOfEachIntegerTypeIsReadWhole)
{
    for (const IntegerType &type : integer_types)
        for (const bool big_endian : {false, true})
            for (const Int128 value : boundary_values(type)) {
                if (value < type.lowest() || value > type.highest())
                    continue;
                SCOPED_TRACE(std::string(type.name) + (big_endian ? " MSB_FIRST " : " MSB_LAST ") + text_of(value));
                SignalValue read;
                ASSERT_TRUE(coding_of(type, big_endian).decode(bytes_of(value, type.bits, big_endian).data(), read));
                EXPECT_EQ(read.type, type.int_record() ? SignalValue::Int : SignalValue::Double);
                EXPECT_EQ(coding_of(type, big_endian).value_type(), int(read.type));
                Int128 whole = 0;
                ASSERT_TRUE(read.whole_number(whole));
                EXPECT_EQ(text_of(whole), text_of(value)) << "exactly, never wrapped";
                if (!type.int_record()) {
                    EXPECT_EQ(read.double_value, double(value)) << "a reader of doubles takes the nearest one";
                }
            }
}

TEST(DiagCodingWidths, EveryBoundaryValueOfEachIntegerTypeIsWrittenWholeOrHeldToTheType)
{
    for (const IntegerType &type : integer_types)
        for (const bool big_endian : {false, true})
            for (const Int128 value : boundary_values(type)) {
                SCOPED_TRACE(std::string(type.name) + (big_endian ? " MSB_FIRST " : " MSB_LAST ") + text_of(value));
                bool beyond = false;
                const Int128 raw = raw_held_by_type(value, type, beyond);
                std::vector<uint8_t> written(size_t(type.bits / 8), 0xA5);
                bool clamped = !beyond;
                ASSERT_TRUE(coding_of(type, big_endian).encode(value_of(value), written.data(), &clamped));
                EXPECT_EQ(written, bytes_of(raw, type.bits, big_endian));
                EXPECT_EQ(clamped, beyond);
            }
}

// Limits as an A2L file gives them for the whole type: the upper limit of
// 2^64 - 1 (the double 2^64) holds 2^64 - 1 typed, which is no value beyond
// them.
TEST(DiagCodingWidths, TheTypesWholeRangeAsLimitsHoldsItsEnds)
{
    for (const IntegerType &type : integer_types) {
        SCOPED_TRACE(type.name);
        DiagValueCoding coding = coding_of(type, false);
        coding.has_limits = true;
        coding.lower_limit = double(type.lowest());
        coding.upper_limit = double(type.highest());
        for (const Int128 end : {type.lowest(), type.highest()}) {
            std::vector<uint8_t> written(size_t(type.bits / 8));
            bool clamped = true;
            ASSERT_TRUE(coding.encode(value_of(end), written.data(), &clamped));
            EXPECT_EQ(written, bytes_of(end, type.bits, false)) << text_of(end);
            EXPECT_FALSE(clamped) << text_of(end);
        }
    }
}

// Past 2^53 a whole number one beyond a limit has the limit's double: it is
// still held to the limit, and reported as held.
TEST(DiagCodingWidths, AWholeNumberJustPastALimitBeyondDoublesIsHeldAndReported)
{
    struct Case
    {
        IntegerType type;
        Int128 limit;
        Int128 written;
    };
    const Case cases[] = {{{"A_UINT64", 64, false}, power(60), power(60) + 1},
                          {{"A_INT64", 64, true}, -power(60), -power(60) - 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type.name) + " " + text_of(c.written));
        DiagValueCoding coding = coding_of(c.type, false);
        coding.has_limits = true;
        coding.lower_limit = c.limit < 0 ? double(c.limit) : 0.0;
        coding.upper_limit = c.limit < 0 ? 0.0 : double(c.limit);
        std::vector<uint8_t> written(8);
        bool clamped = false;
        ASSERT_TRUE(coding.encode(value_of(c.written), written.data(), &clamped));
        EXPECT_EQ(written, bytes_of(c.limit, 64, false));
        EXPECT_TRUE(clamped);
        EXPECT_TRUE(coding.outside_limits(value_of(c.written)));
    }
}

// One linear conversion with limits that its raw step does not divide.
struct LinearCase
{
    double factor, offset;
    double lower, upper; // physical
};

// The raw value the test's coder writes: the value held to the limits goes
// to the nearest raw value, which is then held to the raw values whose
// physical values lie inside the limits and to the type.
Int128 linear_raw(const LinearCase &c, const IntegerType &type, double value, bool &beyond_type)
{
    const double held = std::clamp(value, c.lower, c.upper);
    const double slack = 1e-6; // of a raw step: the conversion's rounding
    double first = (c.lower - c.offset) / c.factor, last = (c.upper - c.offset) / c.factor;
    if (first > last)
        std::swap(first, last);
    const double inside_low = std::ceil(first - slack), inside_high = std::floor(last + slack);
    double raw = std::round((held - c.offset) / c.factor);
    if (inside_low <= inside_high)
        raw = std::clamp(raw, inside_low, inside_high);
    return raw_held_by_type(Int128(raw), type, beyond_type);
}

TEST(DiagCodingWidths, RoundingKeepsALinearValueInsideItsLimitsInBothSignsOfTheFactor)
{
    std::vector<LinearCase> cases;
    for (const double factor : {0.5, -0.5, 0.3, -0.3, 0.1, -2.5})
        for (const double offset : {0.0, 100.0})
            cases.push_back({factor, offset, 0, 0});
    for (const IntegerType &type : integer_types)
        for (const LinearCase &base : cases)
            for (int limits = 0; limits < 3; ++limits) {
                LinearCase c = base;
                // Raw ends well inside the type, moved off the raw steps by
                // 0.3 of a step (limits 0 and 1), or on a step as decimal
                // text gives it (limits 2: 0.1 * 3 is no 0.3).
                const double low_raw = type.is_signed ? -100 : 2, high_raw = type.is_signed ? 100 : 200;
                const double nudge = limits == 2 ? 0.0 : (limits == 0 ? 0.3 : 0.6) * std::fabs(c.factor);
                double lower = c.factor * low_raw + c.offset, upper = c.factor * high_raw + c.offset;
                if (lower > upper)
                    std::swap(lower, upper);
                c.lower = std::stod(std::to_string(lower + nudge));
                c.upper = std::stod(std::to_string(upper - nudge));
                DiagValueCoding coding = coding_of(type, false);
                coding.converts = true;
                coding.factor = c.factor;
                coding.offset = c.offset;
                coding.has_limits = true;
                coding.lower_limit = c.lower;
                coding.upper_limit = c.upper;
                const double step = std::fabs(c.factor);
                for (const double value :
                     {c.lower, c.upper, c.lower - step / 3, c.upper + step / 3, c.lower + step * 0.49,
                      c.upper - step * 0.51, c.lower - 1e6, c.upper + 1e6, (c.lower + c.upper) / 2}) {
                    SCOPED_TRACE(std::string(type.name) + " factor " + std::to_string(c.factor) + " offset " +
                                 std::to_string(c.offset) + " limits " + std::to_string(c.lower) + ".." +
                                 std::to_string(c.upper) + " written " + std::to_string(value));
                    bool beyond_type = false;
                    const Int128 raw = linear_raw(c, type, value, beyond_type);
                    std::vector<uint8_t> written(size_t(type.bits / 8));
                    bool clamped = false;
                    ASSERT_TRUE(coding.encode(SignalValue::SignalValue_double(value), written.data(), &clamped));
                    EXPECT_EQ(written, bytes_of(raw, type.bits, false));
                    EXPECT_EQ(clamped, value < c.lower || value > c.upper || beyond_type);
                    SignalValue read;
                    ASSERT_TRUE(coding.decode(written.data(), read));
                    EXPECT_GE(read.double_value, c.lower - step * 1e-6);
                    EXPECT_LE(read.double_value, c.upper + step * 1e-6);
                }
            }
}

// The cases the issue reports, byte for byte.
TEST(DiagCodingWidths, ReportedRoundingsPastALimit)
{
    struct Case
    {
        const char *what;
        IntegerType type;
        LinearCase conversion;
        double written;
        std::vector<uint8_t> bytes;
        bool clamped;
    };
    const Case cases[] = {
        {"U16 0.5 0, 0..100.3, 100.3", {"U16", 16, false}, {0.5, 0, 0, 100.3}, 100.3, {0xC8, 0x00}, false},
        {"U16 0.5 0, 0..100.3, 150", {"U16", 16, false}, {0.5, 0, 0, 100.3}, 150, {0xC8, 0x00}, true},
        {"I16 0.5 0, -100.3..100.3, -1000", {"I16", 16, true}, {0.5, 0, -100.3, 100.3}, -1000, {0x38, 0xFF}, true},
        {"U8 -0.5 100, 0.2..99.9, 99.9", {"U8", 8, false}, {-0.5, 100, 0.2, 99.9}, 99.9, {0x01}, false},
        {"U8 -0.5 100, 0.2..99.9, 0.2", {"U8", 8, false}, {-0.5, 100, 0.2, 99.9}, 0.2, {0xC7}, false},
        // No raw value lies inside limits narrower than a raw step: the one
        // nearest the limit is written, not the one past the other limit.
        {"U8 0.5 0, 0.2..0.4, 10", {"U8", 8, false}, {0.5, 0, 0.2, 0.4}, 10, {0x01}, true},
        {"U8 0.5 0, 0.2..0.4, -10", {"U8", 8, false}, {0.5, 0, 0.2, 0.4}, -10, {0x00}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DiagValueCoding coding = coding_of(c.type, false);
        coding.converts = true;
        coding.factor = c.conversion.factor;
        coding.offset = c.conversion.offset;
        coding.has_limits = true;
        coding.lower_limit = c.conversion.lower;
        coding.upper_limit = c.conversion.upper;
        std::vector<uint8_t> written(c.bytes.size());
        bool clamped = !c.clamped;
        ASSERT_TRUE(coding.encode(SignalValue::SignalValue_double(c.written), written.data(), &clamped));
        EXPECT_EQ(written, c.bytes);
        EXPECT_EQ(clamped, c.clamped);
    }
    // An unconverted value is truncated towards zero, and then held inside too.
    DiagValueCoding plain = coding_of({"U8", 8, false}, false);
    plain.has_limits = true;
    plain.lower_limit = 0.2;
    plain.upper_limit = 99.9;
    uint8_t byte = 0;
    bool clamped = true;
    ASSERT_TRUE(plain.encode(SignalValue::SignalValue_double(0.2), &byte, &clamped));
    EXPECT_EQ(byte, 1);
    EXPECT_FALSE(clamped);
}

// A UWORD object with limits 0..100 and a conversion as the A2L reader keeps
// a TAB_INTP of three points (0 -> 0, 100 -> 50, 1000 -> 100), or those
// given, with the given limits.
using TablePoints = std::vector<std::pair<double, double>>;
DiagValueCoding table_interpolated_word(const TablePoints &points = {{0, 0}, {100, 50}, {1000, 100}},
                                        double lower_limit = 0, double upper_limit = 100,
                                        int conversion_type = DescriptionConversion::interpolation,
                                        int base_type = DiagValueCoding::unsigned_integer, int bit_length = 16)
{
    auto *object = new DescriptionObject;
    object->add_ref();
    auto *data_type = new DescriptionDataType;
    object->set_data_ref(DescriptionObject::data_type_word, data_type);
    data_type->set_data_word(DescriptionDataType::base_type_word, base_type);
    data_type->set_data_word(DescriptionDataType::bit_length_word, bit_length);
    auto *table = new DescriptionConversion;
    auto *conversion = new DescriptionConversion;
    conversion->set_data_word(0, conversion_type);
    conversion->set_data_ref(DescriptionConversion::sub_conversion_word, table);
    for (const auto &[x, y] : points) {
        auto *scale = new DescriptionScale;
        scale->set_lower_limit(DescriptionValue(x));
        scale->set_value(DescriptionValue(y));
        table->append_to_list(DescriptionConversion::scales_word, scale);
    }
    data_type->set_data_ref(DescriptionDataType::conversion_word, conversion);
    object->set_data_ref(DescriptionObject::lower_limit_word, new DescriptionValue(lower_limit));
    object->set_data_ref(DescriptionObject::upper_limit_word, new DescriptionValue(upper_limit));
    const DiagValueCoding coding = DiagValueCoding::of(object, false);
    DescriptionNode::release(object);
    return coding;
}

TEST(DiagCodingWidths, AConversionNotAppliedHoldsRawValuesToTheTypeAlone)
{
    const DiagValueCoding coding = table_interpolated_word();
    ASSERT_TRUE(coding.unapplied_conversion);
    EXPECT_FALSE(coding.has_limits) << "physical limits hold no raw value";
    struct Case
    {
        int written;
        std::vector<uint8_t> bytes;
        bool clamped;
    };
    for (const Case &c : {Case{700, {0xBC, 0x02}, false}, Case{100, {0x64, 0x00}, false},
                          Case{70000, {0xFF, 0xFF}, true}, Case{-1, {0x00, 0x00}, true}}) {
        std::vector<uint8_t> written(2);
        bool clamped = !c.clamped;
        ASSERT_TRUE(coding.encode(SignalValue::SignalValue_int(c.written), written.data(), &clamped));
        EXPECT_EQ(written, c.bytes) << c.written;
        EXPECT_EQ(clamped, c.clamped) << c.written;
    }
}

// Where the table can be inverted, the physical limits stand for raw ones:
// a raw value the table reads outside them is held to the raw value the
// limit stands for (rounded inwards); a limit at or past a table's end holds
// nothing on its side, and limits that both lie past the same end hold
// nothing at all: the table reads no value between them.
TEST(DiagCodingWidths, AConversionNotAppliedHoldsRawValuesToTheLimitsThroughTheTable)
{
    const TablePoints rising = {{0, 0}, {100, 50}, {1000, 100}};
    const TablePoints falling = {{0, 100}, {100, 50}, {1000, 0}};
    const TablePoints not_monotonic = {{0, 0}, {100, 50}, {1000, 20}};
    const TablePoints turning_first = {{0, 50}, {100, 0}, {500, 60}, {1000, 100}};
    const TablePoints raw_not_rising = {{0, 0}, {100, 50}, {100, 100}};
    // Limits on points (0.3 and 0.7 of the tenths, which the slope before
    // them reads as 7.000000000000001 and 27.999999999999996) and between
    // them (0.3 of the sevenths, read as 3.0000000000000004).
    const TablePoints tenths = {{0, 0}, {7, 0.3}, {28, 0.7}, {200, 1.0}};
    const TablePoints sevenths = {{0, 0}, {7, 0.7}, {100, 1.0}};
    const TablePoints thousandths = {{0, 0}, {1000, 1}, {2000, 3}};
    const TablePoints rising_flat = {{0, 0}, {100, 50}, {200, 50}, {1000, 100}};
    const TablePoints falling_flat = {{0, 100}, {100, 50}, {200, 50}, {1000, 0}};
    const TablePoints one_point = {{0, 5}};
    // Two points whose slope is past the doubles: not linear, yet invertible.
    const TablePoints steep = {{0, -1e308}, {1, 1e308}};
    const TablePoints no_point = {};
    struct Case
    {
        const char *name;
        const TablePoints &points;
        double lower_limit, upper_limit;
        int written;
        int raw; // the raw value the bytes hold
        bool clamped;
        int conversion_type = DescriptionConversion::interpolation;
        int base_type = DiagValueCoding::unsigned_integer;
    };
    const Case cases[] = {
        {"rising, inside", rising, 10, 75, 300, 300, false},
        {"rising, past the upper limit's raw 550", rising, 10, 75, 700, 550, true},
        {"rising, below the lower limit's raw 20", rising, 10, 75, 10, 20, true},
        {"rising, upper limit past the table's end", rising, 10, 200, 60000, 60000, false},
        {"rising, upper limit past the table's end, below the lower", rising, 10, 200, 5, 20, true},
        {"rising, lower limit at the table's end, past the upper", rising, 0, 75, 700, 550, true},
        {"falling, upper limit past the table's end, a signed word far below", falling, 25, 150, -30000, -30000,
         false, DescriptionConversion::interpolation, DiagValueCoding::signed_integer},
        {"rising, raw 20.4 rounded inwards", rising, 10.2, 75, 0, 21, true},
        {"a lower limit on a point holds that point's raw value", tenths, 0.3, 0.7, 7, 7, false},
        {"an upper limit on a point holds that point's raw value", tenths, 0.3, 0.7, 28, 28, false},
        {"a lower limit on a raw value between points holds it", sevenths, 0.3, 0.9, 3, 3, false},
        {"a raw value a step below that limit is held", sevenths, 0.3, 0.9, 2, 3, true},
        // A millionth of a raw step is the rounding; more is past the limit.
        {"lower limit half a millionth of a raw step past raw 3", thousandths, 0.0030000005, 1.5, 3, 3, false},
        {"lower limit five millionths of a raw step past raw 3", thousandths, 0.003000005, 1.5, 3, 4, true},
        {"upper limit half a millionth of a raw step short of raw 7", thousandths, 0.001, 0.0069999995, 7, 7, false},
        {"upper limit five millionths of a raw step short of raw 7", thousandths, 0.001, 0.006999995, 7, 6, true},
        {"falling, past the raw the lower limit stands for", falling, 25, 75, 600, 550, true},
        {"falling, below the raw the upper limit stands for", falling, 25, 75, 10, 50, true},
        {"falling, inside", falling, 25, 75, 300, 300, false},
        {"falling, upper limit past the table's end, past the lower limit's raw", falling, 25, 150, 700, 550, true},
        {"falling, lower limit at the table's end: no raw bound above", falling, 0, 75, 60000, 60000, false},
        {"rising, upper limit at the table's bottom: the first point's raw", rising, -50, 0, 700, 0, true},
        {"rising, lower limit at the table's top: the last point's raw", rising, 100, 200, 700, 1000, true},
        {"rising, both limits above the table's top holds by the type", rising, 150, 200, 700, 700, false},
        {"rising, both limits below the table's bottom holds by the type", rising, -50, -10, 700, 700, false},
        {"falling, both limits above the table's top holds by the type", falling, 150, 200, 700, 700, false},
        {"falling, both limits below the table's bottom holds by the type", falling, -50, -10, 700, 700, false},
        {"a table that turns back holds by the type", not_monotonic, 10, 30, 700, 700, false},
        {"a table that turns back below its end holds by the type", not_monotonic, 10, 15, 700, 700, false},
        {"a table that turns back at its start holds by the type", turning_first, 10, 75, 700, 700, false},
        {"a table whose raw values do not rise holds by the type", raw_not_rising, 10, 75, 700, 700, false},
        {"a rising table with a flat step holds by the type", rising_flat, 10, 75, 700, 700, false},
        {"a falling table with a flat step holds by the type", falling_flat, 25, 75, 700, 700, false},
        {"two points of a slope past the doubles hold through the table", steep, -1e308, 0, 5, 0, true},
        {"a table of one point holds by the type", one_point, 10, 20, 700, 700, false},
        {"a table without points holds by the type", no_point, 10, 20, 700, 700, false},
        {"a table without interpolation holds by the type", rising, 10, 75, 700, 700, false,
         DescriptionConversion::table},
        {"a table without points or interpolation holds by the type", no_point, 10, 75, 700, 700, false,
         DescriptionConversion::table},
    };
    for (const Case &c : cases) {
        const DiagValueCoding coding =
            table_interpolated_word(c.points, c.lower_limit, c.upper_limit, c.conversion_type, c.base_type);
        ASSERT_TRUE(coding.unapplied_conversion) << c.name;
        std::vector<uint8_t> written(2);
        bool clamped = !c.clamped;
        ASSERT_TRUE(coding.encode(SignalValue::SignalValue_int(c.written), written.data(), &clamped)) << c.name;
        EXPECT_EQ(int16_t(written[0] | written[1] << 8), int16_t(c.raw)) << c.name;
        EXPECT_EQ(clamped, c.clamped) << c.name;
    }
}

// A limit on a point of a table, its last one too, stands for that point's
// raw value exactly: the slope's rounding misses raw values this large by
// 0.000244, -0.00098 and 0.00049, far more than the allowance.
TEST(DiagCodingWidths, ALimitOnAPointOfATableHoldsItsLargeRawValueExactly)
{
    struct Case
    {
        TablePoints points;
        double lower_limit, upper_limit;
        uint64_t written;
    };
    for (const Case &c : {Case{{{0, -0.0456}, {2071269749821, 2.3209}, {3000000000000, 3.0}}, 2.3209, 2.5,
                               2071269749821},
                          Case{{{0, -4.7165}, {8581747781261, -2.5}, {9000000000000, 0}}, -4.7165, -2.5,
                               8581747781261},
                          Case{{{0, 0}, {572107523934, 0.39}, {4109578105551, 1.779}}, 1.779, 2.0, 4109578105551}}) {
        const DiagValueCoding coding = table_interpolated_word(c.points, c.lower_limit, c.upper_limit,
                                                               DescriptionConversion::interpolation,
                                                               DiagValueCoding::unsigned_integer, 64);
        ASSERT_TRUE(coding.unapplied_conversion);
        std::vector<uint8_t> written(8);
        bool clamped = true;
        ASSERT_TRUE(coding.encode(SignalValue::SignalValue_double(double(c.written)), written.data(), &clamped));
        uint64_t raw = 0;
        for (int i = 7; i >= 0; --i)
            raw = raw << 8 | written[i];
        EXPECT_EQ(raw, c.written);
        EXPECT_FALSE(clamped) << c.written;
    }
}

// A half float whose table is not applied holds its raw values to those the
// limits stand for (20.4 to 550), fractions between the whole numbers too.
TEST(DiagCodingWidths, AFloatThroughATableIsHeldOnlyPastTheRawValuesTheLimitsStandFor)
{
    const DiagValueCoding coding = table_interpolated_word({{0, 0}, {100, 50}, {1000, 100}}, 10.2, 75,
                                                           DescriptionConversion::interpolation,
                                                           DiagValueCoding::ieee_single);
    ASSERT_TRUE(coding.unapplied_conversion);
    for (const auto &[written, stored, held] : {std::tuple<double, double, bool>{20.5, 20.5, false},
                                                {549.5, 549.5, false}, {600, 550, true}}) {
        uint8_t bytes[2] = {};
        bool clamped = !held;
        ASSERT_TRUE(coding.encode(SignalValue::SignalValue_double(written), bytes, &clamped)) << written;
        EXPECT_EQ(clamped, held) << written;
        SignalValue value;
        ASSERT_TRUE(coding.decode(bytes, value)) << written;
        EXPECT_EQ(value.to_double(), stored) << written;
    }
}

// A byte object whose conversion of the given type refers to a table of
// texts (0 "off", 1 "on"), with limits 0 and 1.
DiagValueCoding byte_with_texts(int conversion_type)
{
    auto *object = new DescriptionObject;
    object->add_ref();
    auto *data_type = new DescriptionDataType;
    object->set_data_ref(DescriptionObject::data_type_word, data_type);
    data_type->set_data_word(DescriptionDataType::base_type_word, DiagValueCoding::unsigned_integer);
    data_type->set_data_word(DescriptionDataType::bit_length_word, 8);
    auto *texts = new DescriptionConversion;
    for (const auto &[raw, text] : {std::pair<int, const char *>{0, "off"}, {1, "on"}}) {
        auto *scale = new DescriptionScale;
        scale->set_lower_limit(DescriptionValue(raw));
        scale->set_upper_limit(DescriptionValue(raw));
        scale->set_value(DescriptionValue(text));
        texts->append_to_list(DescriptionConversion::scales_word, scale);
    }
    auto *conversion = new DescriptionConversion;
    conversion->set_data_word(0, conversion_type);
    conversion->set_data_ref(DescriptionConversion::sub_conversion_word, texts);
    data_type->set_data_ref(DescriptionDataType::conversion_word, conversion);
    object->set_data_ref(DescriptionObject::lower_limit_word, new DescriptionValue(0.0));
    object->set_data_ref(DescriptionObject::upper_limit_word, new DescriptionValue(1.0));
    const DiagValueCoding coding = DiagValueCoding::of(object, false);
    DescriptionNode::release(object);
    return coding;
}

// A verbal table's limits are raw values (ASAP2 gives them so for TAB_VERB):
// a raw value past them is held to them with the word, not taken silently.
TEST(DiagCodingWidths, AVerbalTableHoldsRawValuesToItsLimits)
{
    const DiagValueCoding coding = byte_with_texts(DescriptionConversion::table);
    ASSERT_TRUE(coding.unapplied_conversion);
    for (const auto &[written, raw, held] : {std::tuple<int, int, bool>{1, 1, false}, {0, 0, false}, {2, 1, true},
                                             {255, 1, true}, {-1, 0, true}}) {
        uint8_t byte = 0xA5;
        bool clamped = !held;
        ASSERT_TRUE(coding.encode(SignalValue::SignalValue_int(written), &byte, &clamped)) << written;
        EXPECT_EQ(byte, raw) << written;
        EXPECT_EQ(clamped, held) << written;
        EXPECT_EQ(coding.outside_limits(SignalValue::SignalValue_int(written)), held) << written;
    }
}

// Texts that another kind of conversion refers to do not make its limits
// raw: a formula's limits stay physical, and its raw values are held by
// their type alone.
TEST(DiagCodingWidths, TextsUnderAFormulaLeaveItsLimitsPhysical)
{
    const DiagValueCoding coding = byte_with_texts(DescriptionConversion::formula);
    ASSERT_TRUE(coding.unapplied_conversion);
    EXPECT_FALSE(coding.has_limits);
    uint8_t byte = 0xA5;
    bool clamped = true;
    ASSERT_TRUE(coding.encode(SignalValue::SignalValue_int(200), &byte, &clamped));
    EXPECT_EQ(byte, 200);
    EXPECT_FALSE(clamped);
}

} // namespace coding_widths
