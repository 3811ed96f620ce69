// The bytes of ECU variables as signal values and back, without a slave:
// integer kinds in both byte orders with shift, bit mask and sign, IEEE
// values, conversions, and the byte order an object leaves open.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_listener.h"
#include "interfaces/diag/diag_daq_signal.h"
#include "interfaces/diag/diag_value_coding.h"
#include "interfaces/diag/diag_working_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

DiagValueCoding integer(int base_type, int bits, bool big_endian, int shift = 0)
{
    DiagValueCoding coding;
    coding.base_type = base_type;
    coding.bit_length = bits;
    coding.big_endian = big_endian;
    coding.shift = shift;
    return coding;
}

DiagValueCoding ieee(int base_type, int bits)
{
    return integer(base_type, bits, false);
}

// The coding with a linear conversion PHYS = factor * INT + offset.
DiagValueCoding scaled(DiagValueCoding coding, double factor, double offset)
{
    coding.converts = true;
    coding.factor = factor;
    coding.offset = offset;
    return coding;
}

// The coding held to physical limits.
DiagValueCoding limited(DiagValueCoding coding, double lower, double upper)
{
    coding.has_limits = true;
    coding.lower_limit = lower;
    coding.upper_limit = upper;
    return coding;
}

// An unsigned byte under the rational function INT = a * PHYS^2 + c, held to
// the limits whose squares are given.
DiagValueCoding square_law(double a, double c, double lower_square, double upper_square)
{
    DiagValueCoding coding = integer(DiagValueCoding::unsigned_integer, 8, false);
    coding.rational = true;
    coding.function.a = a;
    coding.function.c = c;
    coding.function.f = 1.0;
    return limited(coding, std::sqrt(lower_square), std::sqrt(upper_square));
}

std::vector<uint8_t> bytes_of(double value)
{
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

std::vector<uint8_t> bytes_of(float value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::vector<uint8_t> reversed(std::vector<uint8_t> bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

struct DecodeCase
{
    const char *what;
    DiagValueCoding coding;
    std::vector<uint8_t> bytes;
    uint32_t type;
    double value;
};

TEST(DiagValueCoding, DecodesEachKind)
{
    DiagValueCoding masked = integer(DiagValueCoding::unsigned_integer, 16, false);
    masked.has_mask = true;
    masked.mask = 0x0FF0;
    DiagValueCoding low_masked = integer(DiagValueCoding::unsigned_integer, 16, false);
    low_masked.has_mask = true;
    low_masked.mask = 0x00FF;
    DiagValueCoding outside = integer(DiagValueCoding::unsigned_integer, 8, false);
    outside.has_mask = true;
    outside.mask = 0xF00;
    DiagValueCoding scaled = integer(DiagValueCoding::unsigned_integer, 8, false);
    scaled.converts = true;
    scaled.factor = 1.0;
    scaled.offset = -55.0;
    DiagValueCoding scaled_double = ieee(DiagValueCoding::ieee_double, 64);
    scaled_double.converts = true;
    scaled_double.factor = 2.0;
    scaled_double.offset = 1.0;

    const DecodeCase cases[] = {
        {"signed 12 bits 0x800 big-endian", integer(1, 12, true), {0x08, 0x00}, SignalValue::Int, -2048},
        {"signed 12 bits 0x7FF", integer(1, 12, true), {0x07, 0xFF}, SignalValue::Int, 2047},
        {"unsigned 12 bits 0x800", integer(2, 12, true), {0x08, 0x00}, SignalValue::Int, 2048},
        {"unsigned 12 bits: the bits above them are not the value", integer(2, 12, true), {0xF8, 0x00},
         SignalValue::Int, 2048},
        {"big-endian word", integer(2, 16, true), {0x12, 0x34}, SignalValue::Int, 0x1234},
        {"little-endian word", integer(2, 16, false), {0x12, 0x34}, SignalValue::Int, 0x3412},
        {"little-endian long 0x488: a 32-bit unsigned kind is a double",
         integer(2, 32, false),
         {0x88, 0x04, 0, 0},
         SignalValue::Double,
         0x488},
        {"signed long -1", integer(1, 32, false), {0xFF, 0xFF, 0xFF, 0xFF}, SignalValue::Int, -1},
        {"unsigned long past int32 as a double",
         integer(2, 32, false),
         {0xFF, 0xFF, 0xFF, 0xFF},
         SignalValue::Double,
         4294967295.0},
        {"signed byte", integer(1, 8, false), {0x80}, SignalValue::Int, -128},
        {"one bit", integer(2, 1, true), {0xFF}, SignalValue::Int, 1},
        {"signed 33 bits past int32: a double", integer(1, 33, true), {0x01, 0x00, 0x00, 0x00, 0x00},
         SignalValue::Double, -4294967296.0},
        {"shift 4 of a word", integer(2, 16, true, 4), {0x12, 0x34}, SignalValue::Int, 0x123},
        {"shift then bit length", integer(2, 4, true, 4), {0xAB}, SignalValue::Int, 0xA},
        {"shift 1", integer(2, 8, true, 1), {0x82}, SignalValue::Int, 0x41},
        {"shift 63 of 64 bits", integer(2, 64, true, 63), {0x80, 0, 0, 0, 0, 0, 0, 0}, SignalValue::Double, 1},
        // A shift the value's 64 bits cannot take is not applied (the
        // sanitizer build also sees a shift by 64 taken).
        {"shift 64 is not applied", integer(2, 16, true, 64), {0x12, 0x34}, SignalValue::Int, 0x1234},
        {"shift 100 is not applied", integer(2, 16, true, 100), {0x12, 0x34}, SignalValue::Int, 0x1234},
        {"a negative shift is not applied", integer(2, 16, true, -1), {0x12, 0x34}, SignalValue::Int, 0x1234},
        {"a signed value shifted keeps its sign", integer(1, 64, true, 4), {0xF0, 0, 0, 0, 0, 0, 0, 0},
         SignalValue::Double, -72057594037927936.0},
        {"bit mask: the masked bits moved down", masked, {0x34, 0x12}, SignalValue::Int, 0x23},
        {"bit mask from bit 0", low_masked, {0x35, 0x12}, SignalValue::Int, 0x35},
        {"a bit mask past the type's bits takes none", outside, {0xFF}, SignalValue::Int, 0},
        {"signed 64 bits: a double",
         integer(1, 64, false),
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         SignalValue::Double,
         -2},
        {"signed 63 bits: the sign is bit 62",
         integer(1, 63, false),
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         SignalValue::Double,
         -2},
        {"linear conversion", scaled, {50}, SignalValue::Double, -5.0},
        {"IEEE single", ieee(3, 32), bytes_of(0.301f), SignalValue::Double, double(0.301f)},
        {"IEEE double", ieee(4, 64), bytes_of(12.5), SignalValue::Double, 12.5},
        // IEEE values are in the object's byte order; 0x3E00 is 1.5 in 16 bits.
        {"big-endian IEEE half", integer(3, 16, true), {0x3E, 0x00}, SignalValue::Double, 1.5},
        {"big-endian IEEE single", integer(3, 32, true), reversed(bytes_of(0.301f)), SignalValue::Double,
         double(0.301f)},
        {"big-endian IEEE double", integer(4, 64, true), reversed(bytes_of(12.5)), SignalValue::Double, 12.5},
        {"converted double", scaled_double, bytes_of(3.0), SignalValue::Double, 7.0},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        SignalValue value;
        bool shown_raw = true;
        ASSERT_TRUE(c.coding.decode(c.bytes.data(), value, &shown_raw));
        EXPECT_FALSE(shown_raw) << "each of these raw values has its physical value";
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(c.type == SignalValue::Int ? double(value.int_value) : value.double_value, c.value);
    }
}

TEST(DiagValueCoding, EncodesInTheVariablesOrder)
{
    DiagValueCoding masked = integer(2, 16, true);
    masked.has_mask = true;
    masked.mask = 0x00F0;
    DiagValueCoding signed_masked = integer(1, 16, true);
    signed_masked.has_mask = true;
    signed_masked.mask = 0x0FF0;
    struct EncodeCase
    {
        const char *what;
        DiagValueCoding coding;
        SignalValue value;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> held = {}; // what the bytes hold before; 0xEE each when empty
    };
    const EncodeCase cases[] = {
        {"big-endian word", integer(2, 16, true), SignalValue::SignalValue_int(0x1234), {0x12, 0x34}},
        {"little-endian long", integer(2, 32, false), SignalValue::SignalValue_int(0x488), {0x88, 0x04, 0, 0}},
        {"a double truncated towards zero", integer(1, 16, false), SignalValue::SignalValue_double(-2.9), {0xFE, 0xFF}},
        {"12 bits take two bytes", integer(1, 12, true), SignalValue::SignalValue_int(-2048), {0xF8, 0x00}},
        {"IEEE single", ieee(3, 32), SignalValue::SignalValue_double(0.301), bytes_of(0.301f)},
        {"big-endian IEEE single", integer(3, 32, true), SignalValue::SignalValue_double(0.301),
         reversed(bytes_of(0.301f))},
        {"IEEE double", ieee(4, 64), SignalValue::SignalValue_int(12), bytes_of(12.0)},
        {"big-endian bit mask: the bits around it stay", masked, SignalValue::SignalValue_int(0xA), {0x12, 0xA4},
         {0x12, 0x34}},
        {"a negative value in a signed mask's bits", signed_masked, SignalValue::SignalValue_int(-3), {0x1F, 0xD4},
         {0x12, 0x34}},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // One byte more than the variable's, which no encoding may reach.
        std::vector<uint8_t> bytes = c.held.empty() ? std::vector<uint8_t>(c.coding.size(), 0xEE) : c.held;
        bytes.push_back(0xEE);
        ASSERT_TRUE(c.coding.encode(c.value, bytes.data()));
        std::vector<uint8_t> expected = c.bytes;
        expected.push_back(0xEE);
        EXPECT_EQ(bytes, expected);
    }
    // A value that is no finite number is not written, also where the caller does not ask why.
    for (const DiagValueCoding &coding : {integer(2, 16, true), ieee(3, 32)}) {
        std::vector<uint8_t> bytes(coding.size(), 0xEE);
        const SignalValue nan = SignalValue::SignalValue_double(std::nan(""));
        EXPECT_FALSE(coding.encode(nan, bytes.data()));
        bool not_finite = false;
        EXPECT_FALSE(coding.encode(nan, bytes.data(), nullptr, &not_finite));
        EXPECT_TRUE(not_finite);
        EXPECT_EQ(bytes, std::vector<uint8_t>(coding.size(), 0xEE));
    }
}

// An IEEE variable takes a number past its size's largest finite value (also
// one a conversion carries past it) as that value, reported as held; a number
// within it is written as it is, in every size.
TEST(DiagValueCoding, IeeeValuesPastTheLargestFiniteOneAreHeldToIt)
{
    DiagValueCoding tenth_double = ieee(4, 64);
    tenth_double.converts = true;
    tenth_double.factor = 0.1;
    // (x^2 - x) / (x^2 - 1) rises from 0 to 2/3 over [0, 2] and is 0 / 0 at 1:
    // a value that gives no number is written as 0, held.
    DiagValueCoding no_number = ieee(4, 64);
    no_number.rational = true;
    no_number.function.a = 1.0;
    no_number.function.b = -1.0;
    no_number.function.d = 1.0;
    no_number.function.f = -1.0;
    no_number.has_limits = true;
    no_number.upper_limit = 2.0;
    const float float_max = std::numeric_limits<float>::max();
    const double double_max = std::numeric_limits<double>::max();
    struct
    {
        const char *what;
        DiagValueCoding coding;
        double value;
        std::vector<uint8_t> bytes;
        bool held;
    } cases[] = {
        {"half 65504", ieee(3, 16), 65504.0, {0xFF, 0x7B}, false},
        {"half past 65504", ieee(3, 16), 1e5, {0xFF, 0x7B}, true},
        {"half below -65504", ieee(3, 16), -1e5, {0xFF, 0xFB}, true},
        {"single past the half's range", ieee(3, 32), 1e6, bytes_of(1e6f), false},
        {"single past its largest", ieee(3, 32), 1e39, bytes_of(float_max), true},
        {"single below its lowest", ieee(3, 32), -1e39, bytes_of(-float_max), true},
        {"double past the single's range", ieee(4, 64), 1e39, bytes_of(1e39), false},
        {"double carried past its largest by the conversion", tenth_double, 1e308, bytes_of(double_max), true},
        {"double carried below its lowest by the conversion", tenth_double, -1e308, bytes_of(-double_max), true},
        {"a rational function's 0 / 0", no_number, 1.0, bytes_of(0.0), true},
        {"the same function beside it", no_number, 0.5, bytes_of(1.0 / 3), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One byte more than the variable's, which no encoding may reach.
        std::vector<uint8_t> bytes(c.coding.size() + 1, 0xEE);
        bool held = !c.held;
        ASSERT_TRUE(c.coding.encode(SignalValue::SignalValue_double(c.value), bytes.data(), &held));
        std::vector<uint8_t> expected = c.bytes;
        expected.push_back(0xEE);
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(held, c.held);
    }
}

// An unconverted raw value is held to the whole numbers the limits hold: in a
// gap between two raw ranges (raw values 1..10 and 50..100) to the nearer
// end (30, as far from both, to the lower one), and where the limits hold no
// whole number to the limit, truncated. Three signed ranges (-10..-5, 3 alone
// and 10..20) hold their ends, their one number and negative values; equal
// limits hold one value, also where it is the type's highest, and so do
// limits around one whole number.
TEST(DiagValueCoding, RawValuesAreHeldToTheWholeNumbersTheLimitsHold)
{
    DiagValueCoding parted = integer(DiagValueCoding::unsigned_integer, 16, false);
    parted.has_limits = true;
    parted.lower_limit = 0.5;
    parted.upper_limit = 100.0;
    parted.raw_ranges.range[0] = {0.5, 10.2};
    parted.raw_ranges.range[1] = {49.6, 100.0};
    parted.raw_ranges.count = 2;
    DiagValueCoding between = integer(DiagValueCoding::unsigned_integer, 16, false);
    between.has_limits = true;
    between.lower_limit = 3.2;
    between.upper_limit = 3.8;
    DiagValueCoding signed_three = integer(DiagValueCoding::signed_integer, 16, false);
    signed_three.has_limits = true;
    signed_three.lower_limit = -10.5;
    signed_three.upper_limit = 20.0;
    signed_three.raw_ranges.range[0] = {-10.5, -4.5};
    signed_three.raw_ranges.range[1] = {2.5, 3.2};
    signed_three.raw_ranges.range[2] = {10.0, 20.0};
    signed_three.raw_ranges.count = 3;
    auto pinned = [](double limit) {
        return limited(integer(DiagValueCoding::signed_integer, 16, false), limit, limit);
    };
    const DiagValueCoding at_minus_five = pinned(-5.0);
    const DiagValueCoding at_the_top = pinned(32767.0);
    DiagValueCoding around_five = pinned(4.5);
    around_five.upper_limit = 5.5;
    struct
    {
        const char *what;
        const DiagValueCoding &coding;
        double written;
        int raw;
        bool held;
    } cases[] = {
        {"two ranges", parted, 5, 5, false},
        {"two ranges", parted, 50, 50, false},
        {"two ranges", parted, 10, 10, false},
        {"two ranges", parted, 25, 10, true},
        {"two ranges", parted, 25.5, 10, true},
        {"two ranges", parted, 40, 50, true},
        {"two ranges", parted, 30, 10, true},
        {"two ranges", parted, 0, 1, true},
        {"two ranges", parted, 700, 100, true},
        {"between 3.2 and 3.8", between, 700, 3, true},
        {"between 3.2 and 3.8", between, 0, 3, true},
        {"three signed ranges", signed_three, -7, -7, false},
        {"three signed ranges", signed_three, 3, 3, false},
        {"three signed ranges", signed_three, 5, 3, true},
        {"three signed ranges", signed_three, 8, 10, true},
        {"three signed ranges", signed_three, -1, -5, true},
        {"limits both -5", at_minus_five, 700, -5, true},
        {"limits both the type's highest", at_the_top, 7, 32767, true},
        {"limits 4.5 and 5.5", around_five, 0, 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.written) + " in " + c.what);
        uint8_t written[2] = {};
        bool held = !c.held;
        const SignalValue value = std::trunc(c.written) == c.written ? SignalValue::SignalValue_int(int(c.written))
                                                                     : SignalValue::SignalValue_double(c.written);
        ASSERT_TRUE(c.coding.encode(value, written, &held));
        EXPECT_EQ(int16_t(written[0] | written[1] << 8), c.raw);
        EXPECT_EQ(held, c.held);
    }
}

// Physical limits (those of an IEEE value, a linear conversion or a rational
// function) are compared as doubles: a whole value exactly on the limit
// 18446744073709551615, whose double is 2^64, is not held, though the integer
// type's highest value lies one below it.
TEST(DiagValueCoding, AWholeValueOnAPhysicalLimitIsNotHeld)
{
    auto limited_to_2_64 = [](DiagValueCoding coding) { return limited(coding, 0.0, 18446744073709551615.0); };
    DiagValueCoding doubled = integer(DiagValueCoding::unsigned_integer, 64, false);
    doubled.converts = true;
    doubled.factor = 2.0;
    DiagValueCoding halved = integer(DiagValueCoding::unsigned_integer, 64, false); // INT = PHYS / 2
    halved.rational = true;
    halved.function.b = 1.0;
    halved.function.f = 2.0;
    const struct
    {
        const char *what;
        DiagValueCoding coding;
    } cases[] = {
        {"IEEE double", limited_to_2_64(ieee(DiagValueCoding::ieee_double, 64))},
        {"factor 2", limited_to_2_64(doubled)},
        {"rational INT = PHYS / 2", limited_to_2_64(halved)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t bytes[8];
        bool held = true;
        ASSERT_TRUE(c.coding.encode(SignalValue::SignalValue_double(18446744073709551616.0), bytes, &held));
        EXPECT_FALSE(held);
        SignalValue read;
        ASSERT_TRUE(c.coding.decode(bytes, read));
        EXPECT_EQ(read.to_double(), 18446744073709551616.0);
    }
}

// A raw limit on the double nearest a 64-bit type's highest value (a file's
// 18446744073709551615 or 9223372036854775807, whose doubles are 2^64 and
// 2^63) stands for that value: the double itself lies past the limit, the
// type's highest value does not.
TEST(DiagValueCoding, ALimitOnTheDoubleOfA64BitTypesHighestValueStandsForIt)
{
    const struct
    {
        const char *what;
        int base_type;
        double upper_limit;
        WholeNumber highest;
    } cases[] = {
        {"unsigned", DiagValueCoding::unsigned_integer, 18446744073709551615.0, ~uint64_t(0)},
        {"signed", DiagValueCoding::signed_integer, 9223372036854775807.0, INT64_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DiagValueCoding coding = integer(c.base_type, 64, false);
        coding.has_limits = true;
        coding.upper_limit = c.upper_limit;
        SignalValue highest;
        highest.set_whole_number(c.highest);
        EXPECT_FALSE(coding.outside_limits(highest));
        EXPECT_TRUE(coding.outside_limits(SignalValue::SignalValue_double(c.upper_limit)));
    }
}

TEST(DiagValueCoding, WritesThroughTheInverseConversionHeldToTheRange)
{
    auto masked = [](DiagValueCoding coding, uint64_t mask) {
        coding.has_mask = true;
        coding.mask = mask;
        return coding;
    };
    struct Case
    {
        const char *what;
        DiagValueCoding coding;
        SignalValue value;
        std::vector<uint8_t> bytes;
        bool clamped;
    };
    const DiagValueCoding uword = integer(DiagValueCoding::unsigned_integer, 16, true);
    const DiagValueCoding sword = integer(DiagValueCoding::signed_integer, 16, true);
    DiagValueCoding two_thirds = uword; // INT = 2 PHYS / 3
    two_thirds.rational = true;
    two_thirds.function.b = 2.0;
    two_thirds.function.f = 3.0;
    const Case cases[] = {
        {"without limits no value is pulled towards any", scaled(uword, 0.5, 0), SignalValue::SignalValue_double(0.5),
         {0x00, 0x01}, false},
        {"a rational function's 1.67 goes to the nearest raw value",
         two_thirds,
         SignalValue::SignalValue_double(2.5),
         {0x00, 0x02},
         false},
        {"25.0 of factor 0.1 is 250",
         scaled(uword, 0.1, 0),
         SignalValue::SignalValue_double(25.0),
         {0x00, 0xFA},
         false},
        {"nearest raw value, not truncated",
         scaled(uword, 0.1, 0),
         SignalValue::SignalValue_double(2.46),
         {0x00, 0x19},
         false},
        {"an integer value converts too",
         scaled(uword, 0.5, 10),
         SignalValue::SignalValue_int(20),
         {0x00, 0x14},
         false},
        {"above the range", scaled(uword, 0.1, 0), SignalValue::SignalValue_double(7000.0), {0xFF, 0xFF}, true},
        {"below an unsigned range", scaled(uword, 0.1, 0), SignalValue::SignalValue_double(-1.0), {0x00, 0x00}, true},
        {"the lowest signed value fits", sword, SignalValue::SignalValue_int(-32768), {0x80, 0x00}, false},
        {"below a signed range", sword, SignalValue::SignalValue_int(-40000), {0x80, 0x00}, true},
        {"above a signed range", sword, SignalValue::SignalValue_double(32768.0), {0x7F, 0xFF}, true},
        {"an unconverted int past a byte", integer(2, 8, true), SignalValue::SignalValue_int(300), {0xFF}, true},
        {"64 bits held",
         integer(2, 64, false),
         SignalValue::SignalValue_double(1e30),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         true},
        {"a converted IEEE single", scaled(ieee(3, 32), 2.0, 1.0), SignalValue::SignalValue_double(7.0), bytes_of(3.0f),
         false},
        // The limits are physical values, held before the conversion.
        {"an integer held to its limits",
         limited(uword, 0, 100),
         SignalValue::SignalValue_int(5000),
         {0x00, 0x64},
         true},
        {"limits before the conversion",
         scaled(limited(uword, -10, 10), 0.5, -20),
         SignalValue::SignalValue_int(30),
         {0x00, 0x3C},
         true},
        {"a mask's field held to the limits",
         masked(limited(uword, 0, 10), 0x0FF0),
         SignalValue::SignalValue_int(200),
         {0xE0, 0xAE},
         true},
        {"at the lower limit", limited(sword, -50, 50), SignalValue::SignalValue_int(-50), {0xFF, 0xCE}, false},
        {"at the upper limit", limited(sword, -50, 50), SignalValue::SignalValue_int(50), {0x00, 0x32}, false},
        {"a mask outside the type's bits writes nothing",
         masked(integer(2, 8, true), 0xFF00),
         SignalValue::SignalValue_int(5),
         {0xEE},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.coding.size(), 0xEE);
        bool clamped = !c.clamped;
        ASSERT_TRUE(c.coding.encode(c.value, bytes.data(), &clamped));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(clamped, c.clamped);
        // What is written reads back as the value, when it fits.
        SignalValue read;
        ASSERT_TRUE(c.coding.decode(bytes.data(), read));
        if (!c.clamped && c.value.type == SignalValue::Double && c.coding.converts) {
            EXPECT_NEAR(read.double_value, c.value.double_value, c.coding.factor / 2);
        }
    }
    uint8_t out[2];
    EXPECT_FALSE(scaled(uword, 0.0, 5.0).encode(SignalValue::SignalValue_double(5.0), out)) << "no inverse";
}

// A rational function's limits hold the raw values they stand for, with a
// millionth of a raw step for the function's rounding: INT = PHYS^2 over
// limits whose squares lie just past raw 4 and just short of raw 9. A raw
// value they hold shows the physical value at the limit, one beyond shows
// raw. A falling function (INT = 100 - PHYS^2) holds the raw values of both
// its limits the other way round.
TEST(DiagValueCoding, ARationalFunctionsLimitsHoldTheirRawValuesWithinAMillionth)
{
    struct
    {
        const char *what;
        double lower_square, upper_square;
        uint8_t raw;
        bool shown_raw;
        bool falling;
    } cases[] = {
        {"raw 4 half a millionth below the lower limit's", 4 + 5e-7, 16, 4, false, false},
        {"raw 4 five millionths below it", 4 + 5e-6, 16, 4, true, false},
        {"raw 9 half a millionth above the upper limit's", 1, 9 - 5e-7, 9, false, false},
        {"raw 9 five millionths above it", 1, 9 - 5e-6, 9, true, false},
        // The squares' doubles lie a millionth from the raw value exactly.
        {"raw 9 a millionth below the lower limit's", 9 + 1e-6, 16, 9, false, false},
        {"raw 16 a millionth above the upper limit's", 1, 16 - 1e-6, 16, false, false},
        {"falling: raw 99 at the lower limit", 1, 81, 99, false, true},
        {"falling: raw 19 at the upper limit", 1, 81, 19, false, true},
        {"falling: raw 100 past the lower limit", 1, 81, 100, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const DiagValueCoding coding =
            square_law(c.falling ? -1.0 : 1.0, c.falling ? 100.0 : 0.0, c.lower_square, c.upper_square);
        SignalValue value;
        bool shown_raw = !c.shown_raw;
        ASSERT_TRUE(coding.decode(&c.raw, value, &shown_raw));
        EXPECT_EQ(shown_raw, c.shown_raw);
        const double physical = std::sqrt(c.falling ? 100.0 - c.raw : c.raw);
        EXPECT_NEAR(value.to_double(), c.shown_raw ? c.raw : physical, 1e-6);
    }
}

// A rational function's nearest raw value that lies past the raw value of a
// limit steps one inside: INT = PHYS^2 over limits whose raw values are 4.4
// and 9.6 writes 5 for the lower limit (not 4) and 9 for the upper one (not
// 10), also for values held to them; INT = 100 - PHYS^2 over the same limits
// gives 95 and 91. A raw value a millionth from a limit's stays.
TEST(DiagValueCoding, ARationalFunctionsRawValuePastALimitStepsInside)
{
    const DiagValueCoding rising = square_law(1.0, 0.0, 4.4, 9.6);
    const DiagValueCoding falling = square_law(-1.0, 100.0, 4.4, 9.6);
    // The squares' doubles lie a millionth from raw 9 and 16 exactly.
    const DiagValueCoding a_millionth_off = square_law(1.0, 0.0, 9 + 1e-6, 16 - 1e-6);
    const struct
    {
        const char *what;
        const DiagValueCoding &coding;
        double written;
        uint8_t raw;
        bool held;
    } cases[] = {
        {"rising, at the lower limit", rising, std::sqrt(4.4), 5, false},
        {"rising, at the upper limit", rising, std::sqrt(9.6), 9, false},
        {"rising, below the lower limit", rising, 0.0, 5, true},
        {"rising, past the upper limit", rising, 10.0, 9, true},
        {"rising, within", rising, std::sqrt(7.0), 7, false},
        {"falling, at the lower limit", falling, std::sqrt(4.4), 95, false},
        {"falling, at the upper limit", falling, std::sqrt(9.6), 91, false},
        {"a millionth above raw 9, at the lower limit", a_millionth_off, std::sqrt(9 + 1e-6), 9, false},
        {"a millionth below raw 16, at the upper limit", a_millionth_off, std::sqrt(16 - 1e-6), 16, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t raw = 0xEE;
        bool held = !c.held;
        ASSERT_TRUE(c.coding.encode(SignalValue::SignalValue_double(c.written), &raw, &held));
        EXPECT_EQ(raw, c.raw);
        EXPECT_EQ(held, c.held);
    }
}

// A value shown raw is stepped and written back raw: the raw coding writes
// the raw value as it is (no conversion, limits or raw ranges hold it) and
// reads it back raw. The coding itself codes each of these values otherwise.
TEST(DiagValueCoding, ItsRawCodingWritesAndReadsTheRawValueAsItIs)
{
    DiagValueCoding decimal_ulong =
        limited(scaled(integer(DiagValueCoding::unsigned_integer, 32, false), 0.5, 0.0), 0.0, 50.0);
    ASSERT_TRUE(decimal_ulong.decimal.set(0.5, 0.0));
    decimal_ulong.decimal_places = decimal_ulong.decimal.places;
    DiagValueCoding parted = limited(integer(DiagValueCoding::unsigned_integer, 8, false), 0.0, 30.0);
    parted.raw_ranges.range[0] = {0.0, 10.0};
    parted.raw_ranges.range[1] = {20.0, 30.0};
    parted.raw_ranges.count = 2;
    struct
    {
        const char *what;
        DiagValueCoding coding;
        int raw;
    } cases[] = {
        {"past a rational function's limits (INT = PHYS^2 over 2 to 9)", square_law(1.0, 0.0, 4.0, 81.0), 100},
        {"of a scaled ULONG with decimal places, past its limits", decimal_ulong, 201},
        {"between two raw ranges", parted, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const DiagValueCoding raw = c.coding.raw_coding();
        std::vector<uint8_t> bytes(raw.size());
        bool clamped = true;
        ASSERT_TRUE(raw.encode(SignalValue::SignalValue_int(c.raw), bytes.data(), &clamped));
        EXPECT_FALSE(clamped);
        EXPECT_EQ(int(bytes[0]), c.raw);
        EXPECT_FALSE(raw.outside_limits(SignalValue::SignalValue_int(c.raw)));
        SignalValue value;
        ASSERT_TRUE(raw.decode(bytes.data(), value));
        EXPECT_EQ(value.to_double(), c.raw);

        std::vector<uint8_t> coded(c.coding.size());
        ASSERT_TRUE(c.coding.encode(SignalValue::SignalValue_int(c.raw), coded.data()));
        EXPECT_NE(coded, bytes) << "the coding itself writes another raw value";
    }
}

// A converted value's nearest raw value counts as past a limit only beyond a
// millionth of a raw step (the conversion's rounding): with factor 2, a lower
// limit half a millionth (or a millionth) of a step above raw 50's 100
// writes 50, five millionths above it 51; an upper limit as far below raw
// 100's 200 writes 100, and 99.
TEST(DiagValueCoding, AConvertedRawValueIsPastALimitOnlyBeyondAMillionthOfAStep)
{
    auto doubled = [](double lower, double upper) {
        return limited(scaled(integer(DiagValueCoding::unsigned_integer, 8, false), 2.0, 0.0), lower, upper);
    };
    const struct
    {
        const char *what;
        DiagValueCoding coding;
        double written;
        uint8_t raw;
    } cases[] = {
        {"lower limit half a millionth of a step past", doubled(100.000001, 250), 100.000001, 50},
        {"lower limit five millionths of a step past", doubled(100.00001, 250), 100.00001, 51},
        {"upper limit half a millionth of a step short", doubled(0, 199.999999), 199.999999, 100},
        {"upper limit five millionths of a step short", doubled(0, 199.99999), 199.99999, 99},
        // The limits' doubles lie a millionth of a step from 100 and 200 exactly.
        {"lower limit a millionth of a step past", doubled(100.000002, 250), 100.000002, 50},
        {"upper limit a millionth of a step short", doubled(0, 199.999998), 199.999998, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t raw = 0xEE;
        bool held = true;
        ASSERT_TRUE(c.coding.encode(SignalValue::SignalValue_double(c.written), &raw, &held));
        EXPECT_EQ(raw, c.raw);
        EXPECT_FALSE(held);
    }
}

// The signal's type: Int where every value fits a 32-bit int, else Double;
// an unconverted integer that is a Double carries its whole numbers exactly
// in its value width's bits, every other kind in none.
TEST(DiagValueCoding, EachKindsSignalTypeAndWholeBits)
{
    DiagValueCoding rational = integer(DiagValueCoding::unsigned_integer, 32, false);
    rational.rational = true;
    const struct
    {
        const char *what;
        DiagValueCoding coding;
        uint32_t type;
        int whole_bits;
    } cases[] = {
        {"unsigned 31 bits", integer(DiagValueCoding::unsigned_integer, 31, false), SignalValue::Int, 0},
        {"unsigned 32 bits", integer(DiagValueCoding::unsigned_integer, 32, false), SignalValue::Double, 32},
        {"signed 32 bits", integer(DiagValueCoding::signed_integer, 32, false), SignalValue::Int, 0},
        {"signed 64 bits", integer(DiagValueCoding::signed_integer, 64, false), SignalValue::Double, 64},
        {"unsigned 32 bits, converted", scaled(integer(DiagValueCoding::unsigned_integer, 32, false), 2.0, 0.0),
         SignalValue::Double, 0},
        {"unsigned 32 bits, rational", rational, SignalValue::Double, 0},
        {"half float", ieee(DiagValueCoding::ieee_single, 16), SignalValue::Double, 0},
        {"float", ieee(DiagValueCoding::ieee_single, 32), SignalValue::Double, 0},
        {"double", ieee(DiagValueCoding::ieee_double, 64), SignalValue::Double, 0},
        {"a base type of no kind, 40 bits", integer(5, 40, false), SignalValue::Double, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(uint32_t(c.coding.value_type()), c.type);
        EXPECT_EQ(c.coding.whole_bits(), c.whole_bits);
    }
}

TEST(DiagValueCoding, RefusesKindsItCannotDecode)
{
    const DiagValueCoding refused[] = {integer(0, 8, false),  integer(5, 8, false), integer(2, 0, false),
                                       integer(2, 65, false), ieee(3, 64),          ieee(4, 32)};
    for (const DiagValueCoding &coding : refused) {
        const uint8_t bytes[16] = {};
        SignalValue value;
        uint8_t out[16];
        EXPECT_FALSE(coding.decode(bytes, value));
        EXPECT_FALSE(coding.encode(value, out));
        EXPECT_EQ(value.type, 0u);
    }
}

// A measurement object with its data type and conversion, as the A2L reader builds it.
class CodingOfObject : public ::testing::Test
{
protected:
    CodingOfObject()
    {
        object->add_ref();
        data_type = static_cast<DescriptionDataType *>(object->data_type());
        if (!data_type) {
            data_type = new DescriptionDataType;
            object->set_data_ref(DescriptionObject::data_type_word, data_type);
        }
        data_type->set_data_word(DescriptionDataType::base_type_word, 2);
        data_type->set_data_word(DescriptionDataType::bit_length_word, 16);
    }
    ~CodingOfObject() override { DescriptionNode::release(object); }

    DescriptionConversion *linear(double factor, double offset)
    {
        auto *conversion = new DescriptionConversion;
        conversion->set_data_word(0, DescriptionConversion::linear);
        conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(factor));
        conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(offset));
        return conversion;
    }

    DescriptionObject *object = new DescriptionObject;
    DescriptionDataType *data_type;
};

TEST_F(CodingOfObject, ByteOrderLeftOpenTakesTheObjectsThenTheProtocols)
{
    EXPECT_TRUE(DiagValueCoding::of(object, true).big_endian) << "open everywhere: the protocol's";
    EXPECT_FALSE(DiagValueCoding::of(object, false).big_endian);
    object->set_data_word(DescriptionObject::byte_order_word, 1);
    EXPECT_TRUE(DiagValueCoding::of(object, false).big_endian) << "the object's";
    data_type->set_data_word(DescriptionDataType::byte_order_word, 2);
    EXPECT_FALSE(DiagValueCoding::of(object, true).big_endian) << "the data type's first";

    // A record layout's data type leaves order and conversion to the object's own.
    auto *layout = new DescriptionRecordLayout;
    auto *layout_type = new DescriptionDataType;
    layout_type->set_data_word(DescriptionDataType::base_type_word, 1);
    layout_type->set_data_word(DescriptionDataType::bit_length_word, 32);
    layout->set_data_ref(0, layout_type);
    object->set_data_ref(DescriptionObject::record_layout_word, layout);
    data_type->set_data_ref(DescriptionDataType::conversion_word, linear(2.0, 0.0));
    const DiagValueCoding coding = DiagValueCoding::of(object, true);
    EXPECT_EQ(coding.base_type, 1);
    EXPECT_EQ(coding.size(), 4u);
    EXPECT_FALSE(coding.big_endian);
    EXPECT_TRUE(coding.converts);
    EXPECT_EQ(coding.factor, 2.0);
}

TEST_F(CodingOfObject, IdentityAndLinearOneZeroCountAsNoConversion)
{
    EXPECT_FALSE(DiagValueCoding::of(object, false).converts);
    data_type->set_data_ref(DescriptionDataType::conversion_word, linear(1.0, 0.0));
    EXPECT_FALSE(DiagValueCoding::of(object, false).converts);
    SignalValue value;
    const uint8_t bytes[] = {0x10, 0x00};
    ASSERT_TRUE(DiagValueCoding::of(object, false).decode(bytes, value));
    EXPECT_EQ(value.type, SignalValue::Int);
    EXPECT_EQ(value.int_value, 16);

    auto *identity = new DescriptionConversion;
    identity->set_data_word(0, DescriptionConversion::identity);
    data_type->set_data_ref(DescriptionDataType::conversion_word, identity);
    EXPECT_FALSE(DiagValueCoding::of(object, false).converts);
    data_type->set_data_ref(DescriptionDataType::conversion_word, linear(1.0, -55.0));
    EXPECT_TRUE(DiagValueCoding::of(object, false).converts);

    // RAT_FUNC 0 1 0 0 0 1 as the A2L reader keeps it: x = (1 y - 0) / 1.
    auto *rational = linear(1.0, 0.0);
    rational->set_data_word(0, DescriptionConversion::rational);
    rational->append_to_list(DescriptionConversion::denominators_word, new DescriptionValue(1.0));
    data_type->set_data_ref(DescriptionDataType::conversion_word, rational);
    EXPECT_FALSE(DiagValueCoding::of(object, false).converts);
    EXPECT_FALSE(DiagValueCoding::of(object, false).unapplied_conversion);
}

// The A2L reader keeps an object's BIT_MASK and conversion on its own data
// type, also for a characteristic whose record layout describes its bytes.
TEST_F(CodingOfObject, TheOwnDataTypesMaskAndConversionReachTheValue)
{
    data_type->set_data_ref(DescriptionDataType::bit_mask_word, new DescriptionValue(int32_t(0x0FF0)));
    data_type->set_data_ref(DescriptionDataType::conversion_word, linear(2.0, -55.0));
    const uint8_t bytes[] = {0x34, 0x12};
    for (const bool characteristic : {false, true}) {
        SCOPED_TRACE(characteristic ? "through a record layout" : "a measurement");
        if (characteristic) {
            auto *layout = new DescriptionRecordLayout;
            auto *layout_type = new DescriptionDataType;
            layout_type->set_data_word(DescriptionDataType::base_type_word, DiagValueCoding::unsigned_integer);
            layout_type->set_data_word(DescriptionDataType::bit_length_word, 16);
            layout->set_data_ref(0, layout_type);
            object->set_data_ref(DescriptionObject::record_layout_word, layout);
        }
        SignalValue value;
        ASSERT_TRUE(DiagValueCoding::of(object, false).decode(bytes, value));
        EXPECT_EQ(value.double_value, 0x23 * 2.0 - 55.0) << "bits 4 to 11, doubled, less 55";
    }
}

// A factor and offset of whole numbers code a 64-bit value as the exact
// whole number, also where a double would round it (2^61 + 3 lies between
// doubles 512 apart), and write it back to its raw bytes.
TEST_F(CodingOfObject, AWholeLinearConversionKeepsA64BitValueExact)
{
    data_type->set_data_word(DescriptionDataType::bit_length_word, 64);
    data_type->set_data_ref(DescriptionDataType::conversion_word, linear(2.0, 1.0));
    const DiagValueCoding coding = DiagValueCoding::of(object, false);
    const uint8_t bytes[] = {0x01, 0, 0, 0, 0, 0, 0, 0x10}; // 2^60 + 1
    SignalValue value;
    ASSERT_TRUE(coding.decode(bytes, value));
    WholeNumber whole = 0;
    ASSERT_TRUE(value.whole_number(whole));
    EXPECT_TRUE(whole == (WholeNumber(1) << 61) + 3);
    uint8_t written[8] = {};
    ASSERT_TRUE(coding.encode(value, written));
    EXPECT_EQ(std::vector<uint8_t>(written, written + 8), std::vector<uint8_t>(bytes, bytes + 8));
}

// A decimal past a limit is held to it before it goes to its raw value, as
// a double is: 25.0 through a factor of 0.1 held to 10.0 writes 100.
TEST_F(CodingOfObject, ADecimalPastALimitWritesTheLimitsRawValue)
{
    data_type->set_data_ref(DescriptionDataType::conversion_word, linear(0.1, 0.0));
    object->set_data_ref(DescriptionObject::lower_limit_word, new DescriptionValue(0.0));
    object->set_data_ref(DescriptionObject::upper_limit_word, new DescriptionValue(10.0));
    const DiagValueCoding coding = DiagValueCoding::of(object, false);
    ASSERT_EQ(coding.decimal_places, 1);
    for (const double value : {25.0, 10.0}) {
        uint8_t written[2] = {};
        bool held = value == 10.0;
        ASSERT_TRUE(coding.encode(SignalValue::SignalValue_double(value), written, &held));
        EXPECT_EQ(written[0] | written[1] << 8, 100) << value;
        EXPECT_EQ(held, value != 10.0) << value;
    }
}

// A linear conversion reaches every kind with its factor and its offset; only
// an integer kind's physical values are decimals of fixed places (the
// signal shows and steps them so). IEEE values stay doubles, and a factor of
// 1 with offset 0 is no conversion at all.
TEST_F(CodingOfObject, ALinearConversionCodesEachKindAndGivesOnlyIntegersDecimalPlaces)
{
    const struct
    {
        const char *what;
        int base_type, bits;
        double factor, offset;
        double raw, physical;
        int places;
    } cases[] = {
        {"unsigned word", DiagValueCoding::unsigned_integer, 16, 0.1, 5.0, 30, 8.0, 1},
        {"signed word", DiagValueCoding::signed_integer, 16, 0.25, -1.0, -8, -3.0, 2},
        {"word without a conversion", DiagValueCoding::unsigned_integer, 16, 1.0, 0.0, 30, 30.0, -1},
        {"half float", DiagValueCoding::ieee_single, 16, 0.5, 1.0, 6, 4.0, -1},
        {"float", DiagValueCoding::ieee_single, 32, 0.1, 5.0, 30, 8.0, -1},
        {"double", DiagValueCoding::ieee_double, 64, 0.5, -1.5, 7, 2.0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        data_type->set_data_word(DescriptionDataType::base_type_word, c.base_type);
        data_type->set_data_word(DescriptionDataType::bit_length_word, c.bits);
        data_type->set_data_ref(DescriptionDataType::conversion_word, nullptr);
        const DiagValueCoding raw_coding = DiagValueCoding::of(object, false);
        data_type->set_data_ref(DescriptionDataType::conversion_word, linear(c.factor, c.offset));
        const DiagValueCoding coding = DiagValueCoding::of(object, false);
        EXPECT_EQ(coding.decimal_places, c.places);
        uint8_t bytes[8] = {};
        ASSERT_TRUE(raw_coding.encode(SignalValue::SignalValue_double(c.raw), bytes));
        SignalValue value;
        ASSERT_TRUE(coding.decode(bytes, value));
        EXPECT_DOUBLE_EQ(value.to_double(), c.physical);
    }
}

// A rational function that is not linear is applied only between limits
// (its direction there decides): without both of them it stays raw.
TEST_F(CodingOfObject, ARationalFunctionWithoutLimitsIsNotApplied)
{
    // RAT_FUNC 1 0 0 0 0 1: INT = PHYS^2, which rises over 0 to 10.
    auto *square = new DescriptionConversion;
    square->set_data_word(0, DescriptionConversion::rational);
    for (const double coefficient : {1.0, 0.0, 0.0, 0.0, 0.0, 1.0})
        square->append_to_list(DescriptionConversion::internal_coefficients_word, new DescriptionValue(coefficient));
    data_type->set_data_ref(DescriptionDataType::conversion_word, square);
    const struct
    {
        const char *what;
        std::optional<double> lower, upper;
        bool applied;
    } cases[] = {
        {"no limits", std::nullopt, std::nullopt, false},
        {"only the upper limit", std::nullopt, 10.0, false},
        {"only the lower limit", 0.0, std::nullopt, false},
        {"limits the other way round", 10.0, 0.0, false},
        {"limits it rises between", 0.0, 10.0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        object->set_data_ref(DescriptionObject::lower_limit_word, c.lower ? new DescriptionValue(*c.lower) : nullptr);
        object->set_data_ref(DescriptionObject::upper_limit_word, c.upper ? new DescriptionValue(*c.upper) : nullptr);
        const DiagValueCoding coding = DiagValueCoding::of(object, false);
        EXPECT_EQ(coding.rational, c.applied);
        EXPECT_EQ(coding.unapplied_conversion, !c.applied);
    }
}

// A description can leave an object without a data type of its own: it
// codes by its record layout then, or not at all without one.
TEST(DiagValueCodingOf, AnObjectWithoutItsOwnDataType)
{
    EXPECT_FALSE(DiagValueCoding::of(nullptr, false).supported()) << "no object at all";
    EXPECT_EQ(DiagValueCoding::conversion_of(nullptr), nullptr);
    EXPECT_EQ(DiagValueCoding::bit_mask_of(nullptr), nullptr);
    auto *object = new DescriptionObject;
    object->add_ref();
    EXPECT_FALSE(DiagValueCoding::of(object, false).supported()) << "no data type at all";

    auto *layout = new DescriptionRecordLayout;
    auto *layout_type = new DescriptionDataType;
    layout_type->set_data_word(DescriptionDataType::base_type_word, DiagValueCoding::signed_integer);
    layout_type->set_data_word(DescriptionDataType::bit_length_word, 16);
    layout->set_data_ref(0, layout_type);
    object->set_data_ref(DescriptionObject::record_layout_word, layout);
    object->set_data_word(DescriptionObject::byte_order_word, DiagWorkingSet::big_endian);
    const DiagValueCoding coding = DiagValueCoding::of(object, false);
    const uint8_t bytes[] = {0xFF, 0xFE};
    SignalValue value;
    ASSERT_TRUE(coding.decode(bytes, value));
    EXPECT_EQ(value.type, SignalValue::Int);
    EXPECT_EQ(value.int_value, -2) << "the layout's type in the object's byte order";
    DescriptionNode::release(object);
}

// A DAQ sample reaches the signal's listeners decoded, stamped with the
// time the master received it.
TEST(DiagDaqSignal, ASampleCarriesTheReceiveTime)
{
    struct Listener : VyrSignalListener
    {
        std::vector<SignalValue> values;
        void value_changed(const SignalValue &value) override { values.push_back(value); }
    } listener;
    auto *object = new DescriptionObject;
    object->add_ref();
    object->set_name("speed");
    SignalRecord signal;
    VyrSignalEntry entry;
    entry.bind(&signal);
    entry.add_listener(&listener);
    const DiagValueCoding coding = integer(2, 16, false);
    {
        DiagSampleDecoder decoder{[](const std::string &) {}};
        DiagDaqSignal daq(0x100, 0, coding.size(), 1, &signal, object, coding, decoder);
        const uint8_t bytes[] = {0x34, 0x12};
        daq.on_sample(bytes, sizeof bytes, 0, 12, 345678);
    }
    ASSERT_EQ(listener.values.size(), 1u);
    EXPECT_EQ(listener.values[0].int_value, 0x1234);
    EXPECT_EQ(listener.values[0].seconds, 12u);
    EXPECT_EQ(listener.values[0].microseconds, 345678u);
    listener.detach();
    entry.bind(nullptr);
    DescriptionNode::release(object);
}

// A DAQ sample takes the polled read's road: INT = 100 - PHYS^2 over 0..10
// gives raw 0 to 100, so raw 200 stands for no physical value and shows raw
// (not as the limit 0 that raw 100 stands for), with the word said once per
// signal until the next measurement clears it.
TEST(DiagDaqSignal, ARawValueNoPhysicalValueGivesShowsRawWithItsWordOnce)
{
    struct Listener : VyrSignalListener
    {
        std::vector<double> values;
        void value_changed(const SignalValue &value) override { values.push_back(value.to_double()); }
    } listener;
    auto *object = new DescriptionObject;
    object->add_ref();
    object->set_name("level");
    SignalRecord signal;
    signal.set_name("level");
    VyrSignalEntry entry;
    entry.bind(&signal);
    entry.add_listener(&listener);
    DiagValueCoding coding = integer(2, 16, false);
    coding.rational = true;
    coding.function = {-1, 0, 100, 0, 0, 1};
    coding.has_limits = true;
    coding.lower_limit = 0;
    coding.upper_limit = 10;
    std::vector<std::string> words;
    {
        DiagSampleDecoder decoder{[&](const std::string &word) { words.push_back(word); }};
        DiagDaqSignal daq(0x100, 0, coding.size(), 1, &signal, object, coding, decoder);
        // A value of the conversion first: it says nothing and keeps no
        // word from the raw value that follows.
        for (const uint16_t raw : {64, 200, 64, 200, 201}) {
            const uint8_t bytes[] = {uint8_t(raw), uint8_t(raw >> 8)};
            daq.on_sample(bytes, sizeof bytes, 0, 0, 0);
        }
        decoder.clear_said();
        const uint8_t bytes[] = {202, 0};
        daq.on_sample(bytes, sizeof bytes, 0, 0, 0);
    }
    EXPECT_EQ(listener.values, (std::vector<double>{6, 200, 6, 200, 201, 202}));
    EXPECT_EQ(words, (std::vector<std::string>{"Raw value 200 of signal 'level' stands for no physical value: shown raw",
                                               "Raw value 202 of signal 'level' stands for no physical value: shown raw"}));
    // A coding the decoder cannot read gives no value.
    DiagSampleDecoder decoder{[&](const std::string &word) { words.push_back(word); }};
    SignalValue value;
    const uint8_t wide[9] = {};
    EXPECT_FALSE(decoder.decode("level", integer(2, 65, false), wide, value, nullptr));
    listener.detach();
    entry.bind(nullptr);
    DescriptionNode::release(object);
}

} // namespace
