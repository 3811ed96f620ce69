// The edges of a variable's coding: a bit mask wider than the variable's
// type, and the limits a floating value is held to, where a value is held
// (and the write warned about) only when it lies beyond them.
#include "core/description_kinds.h"
#include "interfaces/diag/diag_value_coding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

DiagValueCoding masked_byte(int base_type, uint64_t mask)
{
    DiagValueCoding coding;
    coding.base_type = base_type;
    coding.bit_length = 8;
    coding.has_mask = true;
    coding.mask = mask;
    return coding;
}

// A mask of 0x1F0 on a byte is the byte's 0xF0: four bits, the sign in bit 7.
TEST(DiagCodingEdges, AMaskWiderThanTheTypeIsCutToTheType)
{
    const DiagValueCoding sbyte = masked_byte(DiagValueCoding::signed_integer, 0x1F0);
    const uint8_t bytes[] = {0xA5};
    SignalValue read;
    ASSERT_TRUE(sbyte.decode(bytes, read));
    EXPECT_EQ(read.type, SignalValue::Int);
    EXPECT_EQ(read.int_value, -6) << "1010 in four bits";

    // 31 does not fit the four bits: held to 15, and said so.
    const DiagValueCoding ubyte = masked_byte(DiagValueCoding::unsigned_integer, 0x1F0);
    uint8_t written[] = {0x05};
    bool clamped = false;
    ASSERT_TRUE(ubyte.encode(SignalValue::SignalValue_int(31), written, &clamped));
    EXPECT_EQ(written[0], 0xF5);
    EXPECT_TRUE(clamped);
    ASSERT_TRUE(ubyte.decode(written, read));
    EXPECT_EQ(read.int_value, 15);
}

// A mask that holds none of a signed byte's bits leaves no value to write: a
// write within limits changes no byte (and the limits are not taken for the
// ends of a type without bits).
TEST(DiagCodingEdges, AMaskOutsideASignedTypeWritesNothingWithinLimits)
{
    DiagValueCoding sbyte = masked_byte(DiagValueCoding::signed_integer, 0xF00);
    sbyte.has_limits = true;
    sbyte.lower_limit = -5.0;
    sbyte.upper_limit = 5.0;
    uint8_t written[] = {0xA5};
    ASSERT_TRUE(sbyte.encode(SignalValue::SignalValue_int(3), written));
    EXPECT_EQ(written[0], 0xA5);
}

// A mask on a 64-bit integer: its bits, the top ones too, are the value, and
// a write leaves the bits outside them.
TEST(DiagCodingEdges, AMaskOnAWideIntegerTakesEveryBitOfTheTypeAndNoMore)
{
    DiagValueCoding coding = masked_byte(DiagValueCoding::unsigned_integer, 0xFFFF000000000000);
    coding.bit_length = 64;
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x34, 0x12};
    SignalValue read;
    ASSERT_TRUE(coding.decode(bytes, read));
    EXPECT_EQ(read.type, SignalValue::Int);
    EXPECT_EQ(read.int_value, 0x1234);

    uint8_t written[8];
    std::memcpy(written, bytes, sizeof written);
    ASSERT_TRUE(coding.encode(SignalValue::SignalValue_int(0xABCD), written));
    const uint8_t expected[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xCD, 0xAB};
    EXPECT_EQ(std::vector<uint8_t>(written, written + 8), std::vector<uint8_t>(expected, expected + 8));

    // A 63-bit integer has no bit 63 for its mask to take.
    coding.bit_length = 63;
    coding.mask = 0x80000000000000FF;
    const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(coding.decode(ones, read));
    EXPECT_EQ(read.type, SignalValue::Int);
    EXPECT_EQ(read.int_value, 0xFF);
}

// A float object with its limits, as the A2L reader builds it; a limit that
// is not a number in the file is left out.
DiagValueCoding float_between(std::optional<double> lower, std::optional<double> upper)
{
    auto *object = new DescriptionObject;
    object->add_ref();
    auto *data_type = static_cast<DescriptionDataType *>(object->data_type());
    if (!data_type) {
        data_type = new DescriptionDataType;
        object->set_data_ref(DescriptionObject::data_type_word, data_type);
    }
    data_type->set_data_word(DescriptionDataType::base_type_word, DiagValueCoding::ieee_single);
    data_type->set_data_word(DescriptionDataType::bit_length_word, 32);
    if (lower)
        object->set_data_ref(DescriptionObject::lower_limit_word, new DescriptionValue(*lower));
    if (upper)
        object->set_data_ref(DescriptionObject::upper_limit_word, new DescriptionValue(*upper));
    const DiagValueCoding coding = DiagValueCoding::of(object, false);
    DescriptionNode::release(object);
    return coding;
}

float written_float(const DiagValueCoding &coding, double value, bool &clamped)
{
    uint8_t bytes[4] = {};
    EXPECT_TRUE(coding.encode(SignalValue::SignalValue_double(value), bytes, &clamped));
    float single;
    std::memcpy(&single, bytes, sizeof single);
    return single;
}

TEST(DiagCodingEdges, AFloatIsHeldToItsLimitsOnlyBeyondThem)
{
    struct Case
    {
        const char *what;
        double lower, upper, value;
        float written;
        bool clamped;
    };
    const Case cases[] = {
        {"exactly the upper limit", -40.0, 215.5, 215.5, 215.5f, false},
        {"exactly the lower limit", -40.0, 215.5, -40.0, -40.0f, false},
        {"above the upper limit", -40.0, 215.5, 215.75, 215.5f, true},
        {"below the lower limit", -40.0, 215.5, -40.25, -40.0f, true},
        {"equal limits: the one value", 5.0, 5.0, 5.0, 5.0f, false},
        {"equal limits: held to it from above", 5.0, 5.0, 7.0, 5.0f, true},
        {"equal limits: held to it from below", 5.0, 5.0, -3.0, 5.0f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DiagValueCoding coding = float_between(c.lower, c.upper);
        ASSERT_TRUE(coding.has_limits);
        bool clamped = !c.clamped;
        EXPECT_EQ(written_float(coding, c.value, clamped), c.written);
        EXPECT_EQ(clamped, c.clamped);
    }
}

// Limits hold only as a pair with the lower one not above the upper one: a
// value is written as it is otherwise.
TEST(DiagCodingEdges, ALimitMissingOrLimitsInvertedHoldNothing)
{
    struct Case
    {
        const char *what;
        std::optional<double> lower, upper;
    };
    const Case cases[] = {
        {"no lower limit", std::nullopt, 10.0},
        {"no upper limit", -10.0, std::nullopt},
        {"lower limit above the upper one", 10.0, 5.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DiagValueCoding coding = float_between(c.lower, c.upper);
        EXPECT_FALSE(coding.has_limits);
        for (const double value : {-1000.0, 7.5, 1000.0}) {
            bool clamped = true;
            EXPECT_EQ(written_float(coding, value, clamped), float(value));
            EXPECT_FALSE(clamped);
        }
    }
}

} // namespace
