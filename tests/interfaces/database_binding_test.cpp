// The coding helpers of the database binding when no interface owns the
// write (a J1939 message member of a script): a value that no physical range
// holds, or one past the raw range, still goes out as its nearest raw value,
// with no warning to give and none marked as given.
#include "interfaces/database_binding.h"

#include "core/candb_signal.h"

#include <gtest/gtest.h>

namespace database_binding {

TEST(DatabaseBindingWithoutOwner, ValuesOutsideTheCodingGoOutAsTheNearestRawValue)
{
    CANdbSignal signal;
    signal.value_type = CANdbRawUnsigned;
    signal.length = 8;
    CANdbPhysicalRange low;
    low.minimum = 0;
    low.maximum = 10;
    CANdbPhysicalRange high;
    high.minimum = 20;
    high.maximum = 30;
    high.scale = 2.0;
    signal.physical_ranges = {low, high};

    bool reported = false;
    EXPECT_EQ(raw_to_send(nullptr, reported, signal, 5.0), 5.0);
    EXPECT_EQ(raw_to_send(nullptr, reported, signal, 15.0), 10.0); // in no range: the nearer end
    EXPECT_EQ(raw_to_send(nullptr, reported, signal, 100.0), 30.0);
    EXPECT_FALSE(reported);

    uint8_t data[8] = {};
    EXPECT_EQ(encode_raw_value(nullptr, reported, signal, data, 8, SignalNumber::of_whole(300)), 0);
    EXPECT_EQ(data[0], 255);
    EXPECT_EQ(encode_raw_value(nullptr, reported, signal, data, 8, SignalNumber::of_whole(-4)), 0);
    EXPECT_EQ(data[0], 0);
    EXPECT_FALSE(reported);
}

} // namespace database_binding
