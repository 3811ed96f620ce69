// The numbers that texts, scripts and controls give a signal: what reads as
// one, exactly past 64 bits, and the one warning of a value held.
#include "core/signal_number.h"

#include "core/signal_record.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SignalNumber, ReadsWholeNumbersExactlyFractionsAsDoublesAndRefusesTheRest)
{
    const WholeNumber two64 = WholeNumber(1) << 64;
    const struct
    {
        const char *text;
        bool number;
        bool whole;
        WholeNumber value;
        double fraction;
    } cases[] = {
        {"-1", true, true, -1, 0},
        {" 255 ", true, true, 255, 0},
        {"\t7\t", true, true, 7, 0},
        // Past the whole number reader's end (2^127 - 1): a double.
        {"999999999999999999999999999999999999999999", true, false, 0, 1e42},
        {"18446744073709551616", true, true, two64, 0},
        {"-99999999999999999999", true, true, -WholeNumber(99999999999) * 1000000000 - 999999999, 0},
        {"FFh", true, true, 255, 0},
        {"0x10", true, true, 16, 0},
        {"101b", true, true, 5, 0},
        {"1e3", true, true, 1000, 0},
        {"150.0", true, true, 150, 0},
        {"4660.5", true, false, 0, 4660.5},
        {"-0.25", true, false, 0, -0.25},
        {"", false, false, 0, 0},
        {" \t ", false, false, 0, 0},
        {"-", false, false, 0, 0},
        {"abc", false, false, 0, 0},
        {"12abc", false, false, 0, 0},
        {"1 2", false, false, 0, 0},
        {"nan", false, false, 0, 0},
        {"inf", false, false, 0, 0},
        {"1e999", false, false, 0, 0},
        {"0x1p3", false, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SignalNumber number = SignalNumber::of_whole(77);
        ASSERT_EQ(SignalNumber::read(c.text, number), c.number);
        if (!c.number) {
            EXPECT_TRUE(number.is_whole() && number.whole() == 77) << "nothing read";
            continue;
        }
        EXPECT_EQ(number.is_whole(), c.whole);
        if (c.whole)
            EXPECT_TRUE(number.whole() == c.value) << number.text();
        else
            EXPECT_EQ(number.to_double(), c.fraction);
    }
}

// A decimal is read from its digits, never through a double: its fraction
// stays told apart past 2^53, and a number of more places than are kept is
// still no whole number. The text of each read number is the decimal written.
TEST(SignalNumber, DecimalsAreReadFromTheirDigits)
{
    const struct
    {
        const char *text;
        bool whole;
        const char *read; // the number's text; null: refused
    } cases[] = {
        {"4503599627370497.5", false, "4503599627370497.5"},
        {"9007199254740993.5", false, "9007199254740993.5"},
        {"-9007199254740993.25", false, "-9007199254740993.25"},
        {"18446744073709551615.5", false, "18446744073709551615.5"},
        {"9007199254740993.0", true, "9007199254740993"},
        {"12.50e1", true, "125"},
        {"180e-1", true, "18"},
        {"4661.7e-2", false, "46.617"},
        {"1.5E+17", true, "150000000000000000"},
        {"2.5e9", true, "2500000000"},
        {".5", false, "0.5"},
        {"5.", true, "5"},
        {"+2.5", false, "2.5"},
        {"-0.0", true, "0"},
        {"0.0000000000000000000000", true, "0"},
        {"-150.0", true, "-150"},
        // 2^126 held to tens: the largest whole number of a point and zeros.
        {"85070591730234615865843651857942052860.0", true, "85070591730234615865843651857942052860"},
        {"1e48", false, "1e+48"},
        {"123456789012345678901234567890.123456789", false, "1.2345678901234568e+29"},
        {"0.000000000000000001", false, "0.000000000000000001"},
        {"1.0000000000000000001", false, "1"}, // 19 places: its double, no whole number
        {"1e-400", false, "0"},
        {"1234567890123456789012345678901234567.5", false, "1.2345678901234568e+36"},
        {"1234567890123456789012345678901234567.0", true, "1234567890123456789012345678901234567"},
        {"1e37", true, "10000000000000000000000000000000000000"},
        // Past 36 digits: a dropped digit that is not 0 makes it a double,
        // whatever follows; dropped zeros keep the whole number's magnitude.
        {"10000000000000000000000000000000000005.0", false, "1e+37"},
        {"1234567890123456789012345678901234567.50", false, "1.2345678901234568e+36"},
        {"12345678901234567890123456789012345670.0", true, "12345678901234567890123456789012345670"},
        {"1e38", false, "1e+38"}, // past 2^126: a double
        {".", false, nullptr},
        {"1e", false, nullptr},
        {"1e+", false, nullptr},
        {"e3", false, nullptr},
        {"1.2.3", false, nullptr},
        {"+-1", false, nullptr},
        {"1e3.5", false, nullptr},
        {"1e3a", false, nullptr},
        {"--1", false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SignalNumber number = SignalNumber::of_whole(77);
        ASSERT_EQ(SignalNumber::read(c.text, number), c.read != nullptr);
        if (!c.read)
            continue;
        EXPECT_EQ(number.is_whole(), c.whole);
        EXPECT_EQ(number.text(), c.read);
    }
    // Past 2^53 the double of a decimal is the one nearest it.
    SignalNumber number;
    ASSERT_TRUE(SignalNumber::read("9007199254740993.5", number));
    EXPECT_EQ(number.to_double(), 9007199254740994.0);
    ASSERT_TRUE(SignalNumber::read("-4503599627370497.25", number));
    EXPECT_EQ(number.to_double(), -4503599627370497.0);
    // 9007199254740993 / 100: its double divided by 100 would be one step off.
    ASSERT_TRUE(SignalNumber::read("90071992547409.93", number));
    EXPECT_EQ(number.to_double(), 90071992547409.93);
    ASSERT_TRUE(SignalNumber::read("-90071992547409.93", number));
    EXPECT_EQ(number.to_double(), -90071992547409.93);
}

// A physical decimal of more places than the coefficients goes to its
// nearest raw value, ties away from zero, with the offset at its places.
TEST(SignalNumber, ADecimalOfMorePlacesGoesToItsNearestRawValue)
{
    DecimalLinear linear;
    ASSERT_TRUE(linear.set(0.5, 10));
    const struct
    {
        WholeNumber scaled;
        int places;
        WholeNumber raw;
    } cases[] = {
        {10025, 2, 181},   // 100.25: 180.5
        {-10025, 2, -221}, // -100.25: -220.5
        {100249, 3, 180},  // 100.249: 180.498
        {5, 0, -10},
    };
    for (const auto &c : cases) {
        WholeNumber raw = 0;
        ASSERT_TRUE(linear.raw_of_number(SignalNumber::of_decimal(c.scaled, c.places), raw));
        EXPECT_TRUE(raw == c.raw) << SignalNumber::of_decimal(c.scaled, c.places).text();
    }
    WholeNumber raw = 0;
    EXPECT_FALSE(linear.raw_of_number(SignalNumber::of_double(0.1 + 0.2), raw)) << "a double is no decimal";
}

// Doubles and value records give their whole numbers exactly; the text of a
// number has the digits that tell it from its neighbours.
TEST(SignalNumber, DoublesAndRecordsKeepTheirWholeNumbers)
{
    const WholeNumber two64 = WholeNumber(1) << 64;
    EXPECT_EQ(SignalNumber::of_double(18446744073709551616.0).text(), "18446744073709551616");
    EXPECT_EQ(SignalNumber::of_double(8589934592.5).text(), "8589934592.5");
    EXPECT_EQ(SignalNumber::of_double(-1e30).truncated(), -WholeNumber(1e30));
    EXPECT_EQ(SignalNumber::of_double(1e300).text(), "1e+300") << "past 2^126 a double stays one";
    EXPECT_FALSE(SignalNumber::of_double(std::nan("")).is_number());
    EXPECT_TRUE(SignalNumber::of_double(std::nan("")).truncated() == 0);
    SignalValue record;
    record.set_whole_number(two64 + 1);
    EXPECT_EQ(SignalNumber::of_value(record).text(), "18446744073709551617");
    record.set_int(-5);
    EXPECT_EQ(SignalNumber::of_value(record).text(), "-5");
}

TEST(SignalNumber, AHeldValueIsNamedWithBothNumbersWhole)
{
    const WholeNumber two33 = WholeNumber(1) << 33;
    bool held = false;
    const SignalNumber asked = SignalNumber::of_whole(two33);
    const WholeNumber sent = held_to_range(asked, 0, two33 - 1, held);
    EXPECT_TRUE(held);
    EXPECT_EQ(held_value_warning("U33", asked, SignalNumber::of_whole(sent)),
              "Value 8589934592 of signal 'U33' is beyond its raw range: sent as 8589934591");
    EXPECT_EQ(held_value_warning("I", SignalNumber::of_whole(-11), SignalNumber::of_whole(-10), HeldTo::limits),
              "Value -11 of signal 'I' lies outside its limits: sent as -10");
    held_to_range(SignalNumber::of_double(-0.5), 0, 3, held);
    EXPECT_FALSE(held) << "truncated toward zero first";
    EXPECT_TRUE(held_to_range(SignalNumber::of_double(std::nan("")), 0, 3, held) == 0);
    EXPECT_TRUE(held) << "NaN is no value of the range";
}

// A linear conversion of decimal coefficients gives each raw whole number
// its physical decimal exactly, past 2^53 too, and a decimal its nearest raw
// value; the value record carries the decimal whole.
TEST(SignalNumber, DecimalCoefficientsGiveExactPhysicalValues)
{
    EXPECT_EQ(SignalNumber::of_shortest(0.1).text(), "0.1");
    EXPECT_EQ(SignalNumber::of_shortest(-250.25).text(), "-250.25");
    EXPECT_EQ(SignalNumber::of_shortest(1e20).text(), "100000000000000000000");
    EXPECT_EQ(SignalNumber::of_shortest(-1e20).text(), "-100000000000000000000");
    EXPECT_EQ(SignalNumber::of_shortest(-19.99).text(), "-19.99");
    // The last of the exponents kept exactly: the digits written, not the
    // whole number of the double (12300000000000001048576).
    EXPECT_EQ(SignalNumber::of_shortest(1.23e22).text(), "12300000000000000000000");
    EXPECT_FALSE(SignalNumber::of_shortest(HUGE_VAL).is_exact()) << "an infinity has no decimal";
    EXPECT_TRUE(std::isnan(SignalNumber::of_shortest(std::nan("")).to_double()));
    EXPECT_EQ(SignalNumber::of_shortest(1e-30).is_exact(), false) << "too many places";
    EXPECT_EQ(SignalNumber::of_decimal(-5, 1).text(), "-0.5");
    EXPECT_EQ(SignalNumber::of_decimal(120, 2).text(), "1.2");
    EXPECT_EQ(SignalNumber::of_decimal(1500, 1).text(), "150") << "a whole number keeps its last zero";
    EXPECT_TRUE(SignalNumber::of_decimal(-15, 1).truncated() == -1);

    const WholeNumber two53 = WholeNumber(1) << 53;
    const struct
    {
        double factor, offset;
        WholeNumber raw;
        const char *physical;
    } cases[] = {
        {0.5, 0, two53 + 3, "4503599627370497.5"},
        {0.01, 250, 2047, "270.47"},
        {0.1, -0.05, -3, "-0.35"},
        {2, 0, two53 + 1, "18014398509481986"},
        {-0.25, 1e6, (WholeNumber(1) << 64) - 1, "-4611686018426387903.75"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.physical);
        DecimalLinear linear;
        ASSERT_TRUE(linear.set(c.factor, c.offset));
        const WholeNumber scaled = linear.physical_scaled(c.raw);
        EXPECT_EQ(SignalNumber::of_decimal(scaled, linear.places).text(), c.physical);
        EXPECT_TRUE(linear.raw_of_scaled(scaled) == c.raw) << "back to its raw value";
        SignalValue record;
        record.set_decimal(scaled, linear.places);
        WholeNumber back = 0;
        ASSERT_TRUE(record.decimal(linear.places, back));
        EXPECT_TRUE(back == scaled) << "the record carries it whole";
        EXPECT_NEAR(record.double_value, c.factor * double(c.raw) + c.offset, std::fabs(record.double_value) * 1e-15);
    }
    DecimalLinear linear;
    ASSERT_TRUE(linear.set(0.5, 0));
    EXPECT_TRUE(linear.raw_of_scaled(11) == 2) << "1.1 lies nearest raw 2 (1.0)";
    EXPECT_TRUE(linear.raw_of_scaled(-12) == -2) << "-1.2 lies nearest raw -2 (-1.0)";
    EXPECT_TRUE(linear.raw_of_scaled(-13) == -3) << "-1.3 lies nearest raw -3 (-1.5)";
    ASSERT_TRUE(linear.set(2, 0));
    EXPECT_TRUE(linear.raw_of_scaled(3) == 2) << "ties away from zero, as std::round";
    EXPECT_TRUE(linear.raw_of_scaled(-3) == -2);
    ASSERT_TRUE(linear.set(-0.5, 0));
    EXPECT_TRUE(linear.raw_of_scaled(13) == -3) << "1.3 lies nearest raw -3 (1.5) under a falling factor";
    EXPECT_TRUE(linear.raw_of_scaled(-13) == 3);
    EXPECT_FALSE(linear.set(0, 1)) << "a factor of 0 has no inverse";
    EXPECT_FALSE(linear.set(1, HUGE_VAL)) << "an infinite offset is no decimal";
    EXPECT_FALSE(linear.set(1e-30, 0));
    // The ends of the decimals kept: 18 places, and no coefficient past
    // 2^60 (an offset of 1e300 is no decimal of the whole numbers at all).
    ASSERT_TRUE(linear.set(1e-18, 0));
    EXPECT_EQ(linear.places, 18);
    ASSERT_TRUE(linear.set(0.5, -1000));
    EXPECT_TRUE(linear.offset == -10000) << "-1000 in tenths";
    EXPECT_FALSE(linear.set(1, 1e300));
    EXPECT_FALSE(linear.set(1, 1e19));
    EXPECT_FALSE(linear.set(2e18, 0)) << "a factor past 2^60";
    EXPECT_FALSE(linear.set(-2e18, 0)) << "a factor past -2^60";
    ASSERT_TRUE(linear.set(1e-18, 1.1)) << "an offset of 1.1 * 10^18 in 18 places lies below 2^60";
    EXPECT_TRUE(linear.offset == WholeNumber(11) * power_of_ten(17));
    EXPECT_FALSE(linear.set(1e-18, 1e19)) << "an offset of 10^19 in 18 places passes 2^120";
}

// The exact numbers end where their products would leave the whole
// numbers: a double from 2^126 on stays a double, a decimal scaled past 2^120
// or to more than 18 places is refused, and a physical number too large for
// the coefficients' places goes no road that would wrap around.
TEST(SignalNumber, ExactNumbersEndBeforeTheirProductsOverflow)
{
    EXPECT_TRUE(SignalNumber::of_double(0x1p125).is_whole());
    EXPECT_FALSE(SignalNumber::of_double(0x1p126).is_exact());
    const WholeNumber tenth = (WholeNumber(1) << 120) / 10;
    const struct
    {
        WholeNumber whole;
        int places;
        bool scaled;
    } cases[] = {
        {tenth, 1, true},      {tenth + 1, 1, false},  {-tenth, 1, true}, {-tenth - 1, 1, false},
        {1, 18, true},         {1, 19, false},         {tenth * 10, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(SignalNumber::of_whole(c.whole).text() + " to " + std::to_string(c.places) + " places");
        WholeNumber scaled = 7;
        ASSERT_EQ(SignalNumber::of_whole(c.whole).scaled_to(c.places, scaled), c.scaled);
        if (c.scaled)
            EXPECT_TRUE(scaled == c.whole * power_of_ten(c.places));
        else
            EXPECT_TRUE(scaled == 7) << "nothing scaled";
    }
    DecimalLinear linear;
    ASSERT_TRUE(linear.set(0.01, 0));
    const WholeNumber huge = WholeNumber(8) * power_of_ten(18) * power_of_ten(18) * 10; // 8e37
    WholeNumber raw = 0;
    EXPECT_FALSE(linear.raw_of_number(SignalNumber::of_whole(huge), raw));
    EXPECT_FALSE(linear.raw_of_number(SignalNumber::of_whole(-huge), raw));
}

} // namespace
