#include "core/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The ends of the integer types and their decimal texts, every digit kept
// where a double or a 64-bit integer of the other signedness would not.
TEST(WholeNumber, EndsOfTheIntegerTypesAndTheirDigits)
{
    const struct {
        int bits;
        bool is_signed;
        const char *lowest;
        const char *highest;
    } types[] = {
        {1, false, "0", "1"},
        {1, true, "-1", "0"},
        {8, true, "-128", "127"},
        {53, false, "0", "9007199254740991"},
        {63, false, "0", "9223372036854775807"},
        {64, true, "-9223372036854775808", "9223372036854775807"},
        {64, false, "0", "18446744073709551615"},
    };
    for (const auto &t : types) {
        SCOPED_TRACE(std::to_string(t.bits) + (t.is_signed ? " signed" : " unsigned"));
        EXPECT_EQ(whole_number_text(lowest_whole_number(t.bits, t.is_signed)), t.lowest);
        EXPECT_EQ(whole_number_text(highest_whole_number(t.bits, t.is_signed)), t.highest);
    }
    EXPECT_EQ(whole_number_text(-WholeNumber(UINT64_MAX)), "-18446744073709551615");
    EXPECT_EQ(whole_number_text(9007199254740993), "9007199254740993");
}

} // namespace
