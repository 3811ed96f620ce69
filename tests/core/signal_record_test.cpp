/*
 * Checks how a signal record keeps its latest value, name, range flags and description, and how
 * the value record it hands out carries a number. Values go in through the setters and come back
 * through get_value, whose state tells a fresh value from one already read. Whole numbers are
 * followed in both directions, into a Double record and back out as number and text, up to the
 * sizes where exactness ends. The tests build their own records, and one shares a record between
 * two threads. The last test also changes the process-wide database pointer and has to put it back
 * to null.
 */
#include "core/description_kinds.h"
#include "core/signal_number.h"
#include "core/signal_record.h"
#include "core/statistic_signal_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

TEST(SignalRecordTest, FreshRecord)
{
    // Factor 1 and offset 0 leave a raw number unchanged, and slot -1 lies outside the indexes
    // that count from 0. Code that tests for null, NoValue or -1 on an unset record relies on
    // these defaults.
    SignalRecord signal;
    EXPECT_EQ(signal.name(), nullptr);
    EXPECT_EQ(signal.name_part(0), nullptr);
    EXPECT_EQ(signal.direction(), SignalRecord::Input);
    EXPECT_EQ(signal.value_type(), SignalValue::Int);
    EXPECT_EQ(signal.slot(), -1);
    EXPECT_EQ(signal.flags(), 0u);
    EXPECT_EQ(signal.state(), SignalRecord::NoValue);
    EXPECT_EQ(signal.factor(), 1.0);
    EXPECT_EQ(signal.offset(), 0.0);
    EXPECT_EQ(signal.value_text(1), nullptr);
    EXPECT_EQ(signal.description_ref(), nullptr);
}

// A setter puts the state to NewValue, the first get_value reports that and moves it to ValueRead,
// and later reads repeat the same number as ValueRead. Reading at NoValue leaves the state where
// it is, so a reader that polls early cannot make a value appear.
TEST(SignalRecordTest, StateProtocolShowsANewValueOnce)
{
    SignalRecord signal;
    SignalValue value;
    EXPECT_EQ(signal.get_value(value), SignalRecord::NoValue);
    EXPECT_EQ(signal.get_value(value), SignalRecord::NoValue) << "a read without a value makes none";

    signal.set_int(-5);
    EXPECT_EQ(signal.get_value(value), SignalRecord::NewValue);
    EXPECT_EQ(value.type, SignalValue::Int);
    EXPECT_EQ(value.int_value, -5);
    EXPECT_EQ(signal.get_value(value), SignalRecord::ValueRead);
    EXPECT_EQ(value.int_value, -5);

    signal.set_double(2.5);
    EXPECT_EQ(signal.get_value(value), SignalRecord::NewValue);
    EXPECT_EQ(value.type, SignalValue::Double);
    EXPECT_EQ(value.double_value, 2.5);

    // The stamp is filled in before set_int(7), and 12 s and 999999 us still come back, so neither
    // set_int nor set_value replaces a stamp the caller has given.
    SignalValue stamped;
    stamped.seconds = 12;
    stamped.microseconds = 999999;
    stamped.set_int(7);
    signal.set_value(stamped);
    EXPECT_EQ(signal.get_value(value), SignalRecord::NewValue);
    EXPECT_EQ(value.seconds, 12u);
    EXPECT_EQ(value.microseconds, 999999u);
    EXPECT_EQ(value.int_value, 7);

    signal.clear_state();
    EXPECT_EQ(signal.get_value(value), SignalRecord::NoValue);
    EXPECT_EQ(value.int_value, 7); // the value stays, only the state goes
    EXPECT_EQ(signal.get_value(value), SignalRecord::NoValue);
}

// The byte positions are fixed here because moving a field would break any code that reads the
// record as raw memory.
TEST(SignalRecordTest, ValueRecordLayout)
{
    SignalValue value;
    value.set_double(1.0);
    value.set_int(0x12345678);
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    EXPECT_EQ(bytes[8], 2); // type at byte 8
    // 0x78 is the lowest byte of 0x12345678, so finding it first in the value also presumes a
    // little-endian machine.
    EXPECT_EQ(bytes[16], 0x78); // the int in the low half of the value
    EXPECT_EQ(bytes[20], 0); // the high half is cleared
}

// Two records hold one value when type and value match: an int is not the
// double of its number, a NaN is the same as a NaN, a whole number past 2^53
// counts the digits its remainder keeps, and the time stamps do not count.
TEST(SignalRecordTest, RecordsHoldOneValueWhenTypeAndValueMatch)
{
    const auto int_value = SignalValue::SignalValue_int;
    const auto double_value = SignalValue::SignalValue_double;
    const auto whole_value = [](WholeNumber v) {
        SignalValue value;
        value.set_whole_number(v);
        return value;
    };
    // The added seconds and the step in microseconds make both stamps differ from those of
    // int_value(5). The modulo keeps the microseconds below one million: 999999 becomes 0.
    SignalValue later = int_value(5);
    later.seconds += 9;
    later.microseconds = (later.microseconds + 1) % 1000000;
    SignalValue untyped_a, untyped_b;
    // Written straight to the field, so the type stays unset. The two untyped records then differ
    // in their bytes and must still compare as the same.
    untyped_a.double_value = 1.0;
    const WholeNumber two53 = WholeNumber(1) << 53;
    const struct
    {
        const char *what;
        SignalValue a, b;
        bool same;
    } cases[] = {
        {"same int", int_value(5), int_value(5), true},
        {"other int", int_value(5), int_value(-5), false},
        {"int 0 and double 0.0", int_value(0), double_value(0.0), false},
        {"same double", double_value(1.5), double_value(1.5), true},
        {"other double", double_value(1.5), double_value(1.25), false},
        {"NaN and NaN", double_value(std::nan("")), double_value(std::nan("")), true},
        {"NaN and 0", double_value(std::nan("")), double_value(0.0), false},
        {"0 and NaN", double_value(0.0), double_value(std::nan("")), false},
        {"2^53 and 2^53 + 1", whole_value(two53), whole_value(two53 + 1), false},
        {"2^53 + 1 twice", whole_value(two53 + 1), whole_value(two53 + 1), true},
        {"other time stamps", int_value(5), later, true},
        {"records of neither type", untyped_a, untyped_b, true},
    };
    // Comparing in both directions catches a NaN rule that looks at only one side.
    for (const auto &c : cases) {
        EXPECT_EQ(c.a.same_value(c.b), c.same) << c.what;
        EXPECT_EQ(c.b.same_value(c.a), c.same) << c.what << ", the other way round";
    }
}

// Whole numbers of 64-bit integers travel in a Double record exactly: the
// double is the nearest, what it misses rides in the reserved word, and the
// text shows every digit; past 2^84 only the double stays.
TEST(SignalRecordTest, WholeNumbersOfSixtyFourBitsTravelExactly)
{
    const WholeNumber two53 = WholeNumber(1) << 53, two63 = WholeNumber(1) << 63, two64 = WholeNumber(1) << 64;
    const struct {
        WholeNumber number;
        const char *decimal;
        const char *hexadecimal;
    } cases[] = {
        {0, "0", "0H"},
        {-1, "-1", "-1H"},
        {two53 - 1, "9007199254740991", "1fffffffffffffH"},
        {two53 + 1, "9007199254740993", "20000000000001H"},
        {-(two53 + 1), "-9007199254740993", "-20000000000001H"},
        {two63 - 1, "9223372036854775807", "7fffffffffffffffH"},
        {two63 + 1, "9223372036854775809", "8000000000000001H"},
        {-two63, "-9223372036854775808", "-8000000000000000H"},
        {two64 - 1, "18446744073709551615", "ffffffffffffffffH"},
        {-(two64 - 1), "-18446744073709551615", "-ffffffffffffffffH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.decimal);
        SignalValue value;
        // 2^53 + 1 lies midway between two doubles and rounds to 2^53, leaving a remainder of 1.
        // 2^64 - 1 rounds up to 2^64, leaving -1, so the remainder needs a sign.
        value.set_whole_number(c.number);
        EXPECT_EQ(value.type, SignalValue::Double);
        EXPECT_EQ(value.double_value, double(c.number)) << "readers of doubles take the nearest one";
        WholeNumber back = 0;
        ASSERT_TRUE(value.whole_number(back));
        EXPECT_TRUE(back == c.number);
        EXPECT_EQ(value.number_text(10), c.decimal);
        EXPECT_EQ(value.number_text(16), c.hexadecimal);
        // The record still holds the remainder of c.number here. If set_double left it in place,
        // 1.5 would carry the correction of an earlier number. The number is then set again so
        // that set_int starts from the same condition.
        value.set_double(1.5);
        EXPECT_EQ(value.reserved, 0u) << "a double of its own carries no remainder";
        value.set_whole_number(c.number);
        value.set_int(7);
        EXPECT_EQ(value.reserved, 0u);
    }
    // Past 2^64 still exact in decimal up to 2^84 (a number typed past a
    // 64-bit type's end is told from it), past 2^84 the double alone.
    SignalValue value;
    // This is 2^66 + 1. Doubles of that size lie 2^14 apart, so the nearest is 2^66 and the last
    // digit of the text, 5 and not 4, comes from the remainder.
    value.set_whole_number(two64 * 4 + 1);
    WholeNumber back = 0;
    ASSERT_TRUE(value.whole_number(back));
    EXPECT_TRUE(back == two64 * 4 + 1);
    EXPECT_EQ(value.number_text(10), "73786976294838206465");
    const WholeNumber two84 = WholeNumber(1) << 84;
    // Just below 2^84 neighbouring doubles lie 2^31 apart, so the nearest one misses a whole
    // number by at most 2^30. Here the double is -2^84 and the remainder 1.
    value.set_whole_number(-(two84 - 1));
    ASSERT_TRUE(value.whole_number(back));
    EXPECT_TRUE(back == -(two84 - 1));
    // 2^86 + 1 has lost its 1, so whole_number refuses the record and does not pass off 2^86 as
    // the number that was set.
    value.set_whole_number(two84 * 4 + 1);
    EXPECT_FALSE(value.whole_number(back));
    SignalValue nearest;
    nearest.set_double(double(two84 * 4 + 1));
    EXPECT_TRUE(value.same_value(nearest)) << "no remainder past 2^84";
    // A record of neither type holds no whole number.
    EXPECT_FALSE(SignalValue().whole_number(back));
    value.set_double(2.5);
    EXPECT_FALSE(value.whole_number(back));
    EXPECT_EQ(value.number_text(10), "2.5");
    // A double set directly also counts as a whole number when it has no fraction, without going
    // through set_whole_number.
    value.set_double(-18446744073709551616.0);
    ASSERT_TRUE(value.whole_number(back));
    EXPECT_TRUE(back == -two64);
    EXPECT_EQ(value.number_text(10), "-18446744073709551616");
    value.set_double(18446744073709551616.0);
    EXPECT_EQ(value.number_text(10), "18446744073709551616") << "2^64 is told from 2^64 - 1";
    // The hexadecimal text stops at 16 digits, so 2^64 reads like 2^64 - 1 there. Only the decimal
    // text tells the two apart.
    EXPECT_EQ(value.number_text(16), "ffffffffffffffffH");
    value.set_int(-42);
    ASSERT_TRUE(value.whole_number(back));
    EXPECT_TRUE(back == -42);
}

// A Double signal of whole numbers takes a typed one exactly, within or past
// its type's ends (the coder holds it there); a signal of other doubles takes
// the nearest double and says whether that is the number.
TEST(SignalRecordTest, AWholeNumberBecomesTheSignalsValue)
{
    SignalRecord signal;
    signal.set_value_type(SignalValue::Double);
    WholeNumber lowest = 0, highest = 0;
    // Being of type Double is not enough for a whole range; that comes with set_whole_type. Until
    // then 2^53 + 1 becomes the plain double 2^53 and is reported as inexact, while 2^53 itself is
    // exact.
    EXPECT_FALSE(signal.whole_range(lowest, highest));
    const WholeNumber beyond = (WholeNumber(1) << 53) + 1;
    bool exact = true;
    SignalValue value = signal.value_of_whole_number(beyond, exact);
    EXPECT_FALSE(exact);
    EXPECT_EQ(value.double_value, 9007199254740992.0);
    value = signal.value_of_whole_number(beyond - 1, exact);
    EXPECT_TRUE(exact);

    // A signed type of n bits runs from -2^(n-1) to 2^(n-1) - 1, so a single signed bit holds -1
    // and 0, not 0 and 1.
    const struct {
        int bits;
        bool is_signed;
        WholeNumber lowest, highest;
    } types[] = {{64, false, 0, (WholeNumber(1) << 64) - 1},
                 {64, true, -(WholeNumber(1) << 63), (WholeNumber(1) << 63) - 1},
                 {33, false, 0, (WholeNumber(1) << 33) - 1},
                 {1, true, -1, 0}};
    for (const auto &t : types) {
        SCOPED_TRACE(std::to_string(t.bits) + (t.is_signed ? " signed" : " unsigned"));
        signal.set_whole_type(t.bits, t.is_signed);
        ASSERT_TRUE(signal.whole_range(lowest, highest));
        EXPECT_TRUE(lowest == t.lowest);
        EXPECT_TRUE(highest == t.highest);
        // The numbers one past either end must come back unchanged and exact. For the signed
        // single bit these are 1 and -2. Holding them to the range here would hide from later code
        // that the typed number was too large or too small.
        for (const WholeNumber number : {t.highest, t.highest + 1, t.lowest - 1, beyond}) {
            value = signal.value_of_whole_number(number, exact);
            WholeNumber back = 0;
            EXPECT_TRUE(exact);
            ASSERT_TRUE(value.whole_number(back));
            EXPECT_TRUE(back == number);
        }
    }
    // The signal still has the signed single-bit type from the loop above, so a false result shows
    // that a width outside 1 to 64 also removes the earlier range.
    for (const int bits : {0, 65}) {
        signal.set_whole_type(bits, false);
        EXPECT_FALSE(signal.whole_range(lowest, highest)) << bits;
    }
}

// A number typed for a signal that holds a double is exact where the
// double reads back as the number typed: the shortest text of the double
// (as Python's repr writes it) is that number, however large.
TEST(SignalRecordTest, ANumberTypedForADoubleIsExactWhereTheDoubleReadsBackAsIt)
{
    SignalRecord signal;
    signal.set_value_type(SignalValue::Double);
    // 9.999999999999999e22 is refused as exact because it reads to the same double as 1e23, and
    // 1e23 is that double's shortest text. 123456789012345678e20 has 18 significant digits, while
    // the shortest text of a double needs at most 17.
    const struct {
        const char *typed;
        bool exact;
    } cases[] = {{"0.1", true},
                 {"0.30000000000000004", true},
                 {"1e21", true},
                 {"1.23e23", true},
                 {"-4.5e25", true},
                 {"1.2345678901234567e30", true},
                 {"1e37", true},
                 {"1e300", true},
                 {"1e-30", true},
                 {"9007199254740993", false},
                 {"9.999999999999999e22", false},
                 {"123456789012345678e20", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        SignalNumber number;
        ASSERT_TRUE(SignalNumber::read(c.typed, number));
        SignalValue value;
        // Starts as the opposite of the expected answer, so a call that forgets to set it fails
        // the check.
        bool exact = !c.exact;
        ASSERT_TRUE(signal.value_of_number(number, value, exact));
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(value.double_value, std::strtod(c.typed, nullptr));
    }
}

// The reader may miss numbers that the writer overwrites before it looks, so it does not count
// them. It requires that a value reported as new is larger than the last one, which fails if a
// value is shown as new twice or out of order.
TEST(SignalRecordTest, EachNewValueIsSeenExactlyOnceAcrossThreads)
{
    SignalRecord signal;
    constexpr int values = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= values; ++i)
            signal.set_int(i);
        done = true;
    });
    int last_new = 0;
    bool ordered = true;
    SignalValue value;
    for (;;) {
        // The flag is taken before the read, not after it. Otherwise the reader could fetch 19999,
        // the writer could store 20000 and set done, and the loop would end without a look at the
        // last value.
        const bool finished = done.load();
        if (signal.get_value(value) == SignalRecord::NewValue) {
            ordered = ordered && value.type == SignalValue::Int && value.int_value > last_new;
            last_new = value.int_value;
        }
        if (finished)
            break;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last_new, values);
    // The loop has already taken 20000 as new, so the same value must now be reported as read.
    EXPECT_EQ(signal.get_value(value), SignalRecord::ValueRead);
}

// Every dot separates two parts and empty parts count, so ".a.." with its three dots has four. An
// empty name has one empty part, while a null name has none.
TEST(SignalRecordTest, NameIsSplitIntoParts)
{
    SignalRecord signal;
    signal.set_name("Engine.Speed.Raw");
    EXPECT_STREQ(signal.name(), "Engine.Speed.Raw");
    ASSERT_EQ(signal.name_part_count(), 3);
    // An index below zero gives the first part and does not count from the end, whereas one past
    // the last part gives null.
    EXPECT_STREQ(signal.name_part(-4), "Engine");
    EXPECT_STREQ(signal.name_part(1), "Speed");
    EXPECT_STREQ(signal.name_part(2), "Raw");
    EXPECT_EQ(signal.name_part(3), nullptr);

    signal.set_name(".a..");
    EXPECT_EQ(signal.name_part_count(), 4);
    EXPECT_STREQ(signal.name_part(0), "");
    EXPECT_STREQ(signal.name_part(1), "a");
    EXPECT_STREQ(signal.name_part(3), "");

    signal.set_name("");
    EXPECT_STREQ(signal.name(), "");
    EXPECT_EQ(signal.name_part_count(), 1);
    signal.set_name(nullptr);
    EXPECT_EQ(signal.name(), nullptr);
    EXPECT_EQ(signal.name_part_count(), 0);
}

TEST(SignalRecordTest, ChangesOfNameAndRangeAreFlagged)
{
    struct Case {
        const char *before;
        const char *after;
        bool changed;
    };
    // Names are compared by their text, so setting "a" over "a" is no change. Null and the empty
    // name count as different.
    const Case cases[] = {
        {nullptr, "a", true}, {"a", nullptr, true}, {"a", "b", true},
        {"a", "a", false},    {nullptr, nullptr, false}, {nullptr, "", true},
    };
    for (const Case &c : cases) {
        SignalRecord signal;
        signal.set_name(c.before);
        // Setting the first name may raise the flag already, so it is taken down to show the
        // effect of the second call alone.
        signal.remove_flags(SignalRecord::Changed);
        signal.set_name(c.after);
        EXPECT_EQ(signal.has_flag(SignalRecord::Changed), c.changed)
            << (c.before ? c.before : "null") << " -> " << (c.after ? c.after : "null");
    }

    SignalRecord signal;
    signal.set_min(0.0);
    signal.set_max(0.0);
    EXPECT_FALSE(signal.has_flag(SignalRecord::Changed));
    signal.set_max(10.0);
    EXPECT_TRUE(signal.has_flag(SignalRecord::Changed));
    // The flag stays up until it is removed. Without this the check after set_min would pass on
    // the change made by set_max.
    signal.remove_flags(SignalRecord::Changed);
    signal.set_min(-1.0);
    EXPECT_TRUE(signal.has_flag(SignalRecord::Changed));
}

TEST(SignalRecordTest, StatisticSignalNamesTheBusState)
{
    StatisticSignalRecord status;
    const char *names[] = {"BUSOFF", "PASSIVE", "WARNING", "ACTIVE"};
    for (int state = 0; state < 4; ++state)
        EXPECT_STREQ(status.value_text(state), names[state]);
    EXPECT_EQ(status.value_text(4), nullptr);
    EXPECT_EQ(status.value_text(-1), nullptr);
    // 2^32 + 1 has 1 in its low 32 bits and would read "PASSIVE" if the code were narrowed before
    // the range check. The whole number has to be compared at full width.
    EXPECT_EQ(status.value_text((WholeNumber(1) << 32) + 1), nullptr);
    EXPECT_EQ(status.value_text(INT32_MIN), nullptr);
    EXPECT_EQ(status.value_text(-(WholeNumber(1) << 32) + 2), nullptr); // not the 32-bit code 2
}

TEST(SignalRecordTest, DescriptionIsFollowedToItsReferencedNode)
{
    // Both layouts are declared before the signal and so are destroyed after it, which keeps the
    // descriptions it is given alive for as long as it exists.
    DescriptionRecordLayout with_reference;
    DescriptionRecordLayout without_reference;
    DescriptionNode *target = new DescriptionDataType;
    with_reference.set_data_ref(0, target); // with_reference now owns it
    SignalRecord signal;
    signal.set_description(&with_reference);
    EXPECT_EQ(signal.description_ref(), target);
    // A description without a reference gives null, not the target found through the previous
    // description.
    signal.set_description(&without_reference);
    EXPECT_EQ(signal.description_ref(), nullptr);
}

// The prefix must match in full and in lower case, and a null address is simply no such URL.
TEST(FibexReferenceTest, UrlsAndTheLoadedDatabase)
{
    EXPECT_STREQ(fibex_url_prefix(), "fibex://");
    EXPECT_TRUE(is_fibex_url("fibex://cluster/node"));
    EXPECT_FALSE(is_fibex_url("fibex:/x"));
    EXPECT_FALSE(is_fibex_url("FIBEX://x"));
    EXPECT_FALSE(is_fibex_url(nullptr));

    // Holds only if no earlier test in the same process has left a database set.
    EXPECT_EQ(get_fibex_database(), nullptr);
    DescriptionLayer root;
    set_fibex_database(&root);
    EXPECT_EQ(get_fibex_database(), &root);
    // The global pointer refers to a local object, so it is cleared before root goes out of scope.
    // Otherwise later code would follow a dangling pointer.
    set_fibex_database(nullptr);
}

} // namespace
