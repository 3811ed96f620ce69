// The data of a CAN message condition: its keys written and read back through
// the condition list, a short "message_data" list, and the byte relations.
#include "settings/qtb_config.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond_can.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using ByteTest = VyrTriggerCondDataCan::ByteTest;

TEST(VyrTriggerCondDataCan, ReadBackThroughTheConditionList)
{
    VyrTriggerList triggers;
    // The trigger list is made the program's current one for reading back, and is taken away again
    // at the end because it lives on this stack.
    VyrTriggerList::set_instance(&triggers);
    VyrTriggerCondList written;
    // The constructor enters the condition into the list given to it; no separate insertion
    // follows.
    auto *condition = new VyrTriggerCond(&written);
    condition->set_target(new VyrTrigger(&triggers, "Seen"));
    auto data = std::make_unique<VyrTriggerCondDataCan>();
    data->can_if = "CAN2";
    data->message_id_start = "100h";
    data->message_id_end = "1FFh";
    // The first and the last of the eight tests are filled with different values in each field, so
    // a shifted index or swapped fields would show.
    data->byte_tests[0] = {true, 0x10, 0xF0, VyrTriggerCondDataCan::GreaterOrEqual};
    // A disabled test keeps its numbers, so they must survive the round trip too.
    data->byte_tests[7] = {false, 0x22, 0xFF, VyrTriggerCondDataCan::NotEqual};
    condition->set_cond_data(std::move(data));
    QtbConfig config;
    written.write_config(config.add_group("main"));
    // All eight tests are written, also the six that were never filled, so their position in the
    // list is enough to identify them.
    EXPECT_EQ(config.get_group("main")->get_group("conditions")->first_group()->get_group("message_data")->count(), 8);

    VyrTriggerCondList read;
    read.read_config(config.get_group("main"));
    // This stops the test on another kind, since the cast below is unchecked.
    ASSERT_EQ(read.first()->type(), VyrTriggerCondDataCan::kind_number);
    const auto *back = static_cast<const VyrTriggerCondDataCan *>(read.first()->cond_data());
    EXPECT_EQ(back->can_if, "CAN2");
    EXPECT_EQ(back->message_id_start, "100h");
    EXPECT_EQ(back->message_id_end, "1FFh");
    for (int i : {0, 7}) {
        SCOPED_TRACE(i);
        // The data was moved into the condition, so the values to compare with are fetched from
        // there.
        const ByteTest &want =
            static_cast<const VyrTriggerCondDataCan *>(condition->cond_data())->byte_tests[size_t(i)];
        const ByteTest &got = back->byte_tests[size_t(i)];
        EXPECT_EQ(std::make_tuple(got.enabled, got.data, got.mask, got.relation),
                  std::make_tuple(want.enabled, want.data, want.mask, want.relation));
    }
    VyrTriggerList::set_instance(nullptr);
}

TEST(VyrTriggerCondDataCan, AShortByteListLeavesTheOtherTestsAsTheyWere)
{
    QtbConfig config;
    QtbConfigGroup *group = config.add_group("condition");
    // One entry with nothing but "enabled": its missing numbers are read as 0, while tests 1 to 7
    // have no entry and keep their old values.
    group->add_group("message_data")->add_group("")->write_bool("enabled", true);
    VyrTriggerCondDataCan data;
    data.byte_tests[1] = {true, 5, 0xFF, VyrTriggerCondDataCan::Less};
    data.read_config(group);
    EXPECT_TRUE(data.byte_tests[0].enabled);
    EXPECT_EQ(data.byte_tests[0].data, 0) << "a missing value reads as 0";
    EXPECT_EQ(data.byte_tests[0].mask, 0);
    EXPECT_TRUE(data.byte_tests[1].enabled);
    EXPECT_EQ(data.byte_tests[1].data, 5);
}

// The relations by the numbers that configurations store ("relation").
TEST(VyrTriggerCondDataCan, ByteRelations)
{
    struct Case
    {
        ByteTest test;
        uint8_t byte;
        bool passes;
    };
    // With mask 0xFF the relation alone decides. The tested byte stands on its left, so relation 2
    // with 0x7F and byte 0x80 asks 128 > 127, which a signed comparison would deny.
    const Case cases[] = {
        {{true, 0x80, 0xFF, 0}, 0x80, true}, // equal
        {{true, 0x80, 0xFF, 0}, 0x81, false},
        {{true, 0x80, 0xFF, 1}, 0x80, false}, // not equal
        {{true, 0x80, 0xFF, 1}, 0x7F, true},
        {{true, 0x7F, 0xFF, 2}, 0x80, true}, // greater, of unsigned bytes
        {{true, 0x80, 0xFF, 2}, 0x80, false},
        {{true, 0x80, 0xFF, 3}, 0x7F, true}, // less
        {{true, 0x80, 0xFF, 3}, 0x80, false},
        {{true, 0x80, 0xFF, 4}, 0x80, true}, // greater or equal
        {{true, 0x80, 0xFF, 4}, 0x7F, false},
        {{true, 0x80, 0xFF, 5}, 0x80, true}, // less or equal
        {{true, 0x80, 0xFF, 5}, 0x81, false},
        {{true, 0x80, 0xFF, 6}, 0x00, true},  // an unknown relation passes
        {{false, 0x80, 0xFF, 0}, 0x00, true}, // a disabled test passes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.test.relation);
        EXPECT_EQ(c.test.passes(c.byte), c.passes);
    }
}

// A new condition tests no byte: it passes any data, and saves eight
// disabled tests of 0 that the dialog shows.
TEST(VyrTriggerCondDataCan, ANewConditionTestsNoByteAndSavesZeros)
{
    VyrTriggerCondDataCan data;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(data.data_passes(bytes));
    QtbConfig config;
    QtbConfigGroup *group = config.add_group("condition");
    data.write_config(group);
    QtbConfigGroup *list = group->get_group("message_data");
    int tests = 0;
    for (QtbConfigGroup *entry = list->first_group(); entry; entry = list->next_group(), ++tests) {
        SCOPED_TRACE(tests);
        // The defaults passed here differ from the expected values, so a key that was not written
        // fails the check instead of looking like a zero.
        EXPECT_EQ(std::make_tuple(entry->read_bool("enabled", true), entry->read_int("data", -1),
                                  entry->read_int("mask", -1), entry->read_int("relation", -1)),
                  std::make_tuple(false, 0, 0, 0));
    }
    EXPECT_EQ(tests, 8);
}

} // namespace
