#include "core/candb_signal.h"
#include "core/db_signal_record.h"

#include <gtest/gtest.h>

namespace {

TEST(DbSignalRecordTest, UnboundRecordScalesByOne)
{
    DbSignalRecord record;
    EXPECT_EQ(record.db_signal(), nullptr);
    EXPECT_EQ(record.factor(), 1.0);
    EXPECT_EQ(record.offset(), 0.0);
    record.add_flags(SignalRecord::DefinedByCompile);
    EXPECT_EQ(record.value_text(0), nullptr);
    EXPECT_FALSE(record.has_flag(SignalRecord::HasValueDescriptions));
}

TEST(DbSignalRecordTest, BindingTakesScalingAndValueTextsFromTheDatabase)
{
    CANdbSignal gear("Gear");
    gear.factor = 0.5;
    gear.offset = -10.0;
    gear.add_value_description(0, "Neutral");
    gear.add_value_description(1, "First");
    CANdbSignal plain("Plain");

    DbSignalRecord record(&gear);
    EXPECT_TRUE(record.has_flag(SignalRecord::HasValueDescriptions));
    EXPECT_EQ(record.factor(), 0.5);
    EXPECT_EQ(record.offset(), -10.0);
    EXPECT_EQ(record.description_ref(), nullptr);

    // Value texts only while the signal is defined by the current compile.
    EXPECT_EQ(record.value_text(1), nullptr);
    record.add_flags(SignalRecord::DefinedByCompile);
    EXPECT_STREQ(record.value_text(1), "First");
    EXPECT_EQ(record.value_text(2), nullptr);
    // Whole values are looked up as they are: 2^64 - 1 is not the key -1,
    // nor -2^64 + 1 the key 1.
    gear.add_value_description(-1, "Reverse");
    EXPECT_STREQ(record.value_text(-1), "Reverse");
    EXPECT_EQ(record.value_text(WholeNumber(UINT64_MAX)), nullptr);
    EXPECT_EQ(record.value_text(-WholeNumber(UINT64_MAX)), nullptr);
    // The ends of the keys have their texts.
    gear.add_value_description(INT64_MAX, "Top");
    gear.add_value_description(INT64_MIN, "Bottom");
    EXPECT_STREQ(record.value_text(INT64_MAX), "Top");
    EXPECT_STREQ(record.value_text(INT64_MIN), "Bottom");

    record.set_db_signal(&plain);
    EXPECT_FALSE(record.has_flag(SignalRecord::HasValueDescriptions));
    EXPECT_EQ(record.value_text(1), nullptr);
    EXPECT_EQ(record.factor(), 1.0);

    record.set_db_signal(&gear);
    EXPECT_TRUE(record.has_flag(SignalRecord::HasValueDescriptions));
    record.set_db_signal(nullptr);
    EXPECT_FALSE(record.has_flag(SignalRecord::HasValueDescriptions));
    EXPECT_EQ(record.offset(), 0.0);
}

} // namespace

// The lookup every window goes through: an Int value, or a Double signal's
// exact whole number where the signal carries whole numbers; a Double of a
// scaled signal, or one that is not whole, has no text.
TEST(DbSignalRecordTest, ValueRecordsAreLookedUpByTheirExactWholeNumber)
{
    CANdbSignal wide("Wide");
    const WholeNumber past_53 = (WholeNumber(1) << 53) + 1;
    wide.add_value_description(3, "Three");
    wide.add_value_description(int64_t(1) << 32, "four G");
    wide.add_value_description(int64_t(past_53), "past 2^53");
    DbSignalRecord record(&wide);
    record.add_flags(SignalRecord::DefinedByCompile);
    record.set_whole_type(64, false);

    SignalValue value;
    value.set_int(3);
    EXPECT_STREQ(record.value_text_of(value), "Three");
    value.set_whole_number(WholeNumber(1) << 32);
    EXPECT_STREQ(record.value_text_of(value), "four G");
    value.set_whole_number(past_53);
    EXPECT_STREQ(record.value_text_of(value), "past 2^53");
    value.set_whole_number(past_53 - 1);
    EXPECT_EQ(record.value_text_of(value), nullptr);
    value.set_double(3.5);
    EXPECT_EQ(record.value_text_of(value), nullptr);

    record.set_whole_type(0, false);
    value.set_double(3.0);
    EXPECT_EQ(record.value_text_of(value), nullptr);
    value.set_int(3);
    EXPECT_STREQ(record.value_text_of(value), "Three");
}
