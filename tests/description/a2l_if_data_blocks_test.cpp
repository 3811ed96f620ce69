// The blocks of an A2L file's interface data (XCP, CCP, GMLAN) read into the
// module's protocol node: each value a master takes from them, in its place.
#include "tests/description/a2l_test_fixture.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "description/a2l/keyword_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace a2l_if_data_blocks {

using namespace a2l_test;

// The DAQ block of XCP up to its optional part.
const std::string daq_head = "/begin DAQ DYNAMIC 0 2 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                             "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                             "NO_OVERLOAD_INDICATION ";

// An IF_DATA XCP holding a DAQ block with `body` as its optional part.
std::string xcp_daq(const std::string &body)
{
    return "/begin IF_DATA XCP " + daq_head + body + " /end DAQ /end IF_DATA";
}

class A2lIfDataBlocksTest : public A2lTest
{
protected:
    // The module's only protocol node.
    DescriptionProtocol *protocol() const
    {
        const DescriptionList *protocols = module()->data_list(DescriptionLayer::protocols_word);
        return protocols ? static_cast<DescriptionProtocol *>(protocols->first()) : nullptr;
    }
    // The parameter of that name of the protocol's parameter node.
    const DescriptionValue *protocol_param(const char *name) const
    {
        return protocol()->params()->param_set()->find(name);
    }
};

// A timestamp block: its ticks (one when left out), its size word, which
// gives the bytes of a timestamp (none for NO_TIME_STAMP), and its unit make
// the parameter node's timestamp event, and the node says timestamps are
// supported.
TEST_F(A2lIfDataBlocksTest, TimestampBlockGivesItsSizeTicksAndUnit)
{
    const struct
    {
        const char *values;
        int32_t bytes, unit, cycle;
    } rows[] = {
        {"1 NO_TIME_STAMP UNIT_1MS", 0, 2, 1},
        {"SIZE_BYTE UNIT_1MS", 1, 2, 1},
        {"3 SIZE_WORD UNIT_10MS", 2, 2, 30},
        {"SIZE_DWORD UNIT_100US", 4, 3, 100},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.values);
        ASSERT_EQ(read_module(xcp_daq(std::string("/begin TIMESTAMP_SUPPORTED ") + row.values +
                                      " /end TIMESTAMP_SUPPORTED")),
                  0)
            << joined(sink.errors);
        DescriptionProtocolParams *params = protocol()->params();
        const DescriptionValue *size = protocol_param("timestamp_size");
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->int_value(), row.bytes);
        const DescriptionValue *resolution = protocol_param("timestamp_resolution");
        ASSERT_NE(resolution, nullptr);
        EXPECT_EQ(resolution->int_value(), 0);
        EXPECT_EQ(params->data_byte(2), 1) << "timestamps supported";
        const DescriptionNode *event = params->data_ref(0);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->data_word(0), row.unit);
        EXPECT_EQ(event->data_word(1), row.cycle);
        EXPECT_EQ(event->data_byte(0), 0) << "not fixed";
    }
}

// The optional words of the DAQ block's inner blocks, each with the values it
// takes: a block that holds them reads without a message.
TEST_F(A2lIfDataBlocksTest, OptionalWordsOfDaqBlocksTakeTheirValues)
{
    const char *const bodies[] = {
        "/begin STIM GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE 8 MIN_ST_STIM 5 /end STIM",
        "/begin STIM GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE 8 MIN_ST_STIM 5 BIT_STIM_SUPPORTED /end STIM",
        "/begin DAQ_LIST 0 /begin PREDEFINED /begin ODT 0 ODT_ENTRY 0 0x1000 0 1 /end ODT /end PREDEFINED "
        "MAX_ODT 1 /end DAQ_LIST",
        "/begin EVENT \"e\" \"e\" 0 DAQ 1 10 6 0 CONSISTENCY DAQ COMPLEMENTARY_BYPASS_EVENT_CHANNEL_NUMBER 2 "
        "/begin CPU_LOAD_CONSUMPTION_DAQ 1.0 2.0 /end CPU_LOAD_CONSUMPTION_DAQ "
        "/begin CPU_LOAD_CONSUMPTION_STIM 1.0 2.0 /end CPU_LOAD_CONSUMPTION_STIM "
        "/begin CPU_LOAD_CONSUMPTION_QUEUE 1.0 2.0 /end CPU_LOAD_CONSUMPTION_QUEUE "
        "/begin MIN_CYCLE_TIME 1 6 /end MIN_CYCLE_TIME CPU_LOAD_MAX 1.5 /end EVENT",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        sink.warnings.clear();
        sink.errors.clear();
        EXPECT_EQ(read_module(xcp_daq(body)), 0);
        EXPECT_EQ(joined(sink.warnings) + joined(sink.errors), "");
    }
}

// An XCP event's short name may be the identifier NULL, an empty name said
// without a warning; a channel that is no number is warned of and the event
// keeps channel 0. The event's source, named as the event, holds the channel.
TEST_F(A2lIfDataBlocksTest, EventShortNameNullAndAChannelOfAnotherKind)
{
    const struct
    {
        const char *event, *short_name;
        int32_t channel;
        size_t warnings;
    } rows[] = {
        {"\"e\" NULL 3 DAQ 1 10 6 0", "", 3, 0},
        {"\"e\" \"s\" \"x\" DAQ 1 10 6 0", "s", 0, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.event);
        sink.warnings.clear();
        ASSERT_EQ(read_module(xcp_daq(std::string("/begin EVENT ") + row.event + " /end EVENT")), 0)
            << joined(sink.errors);
        EXPECT_EQ(sink.warnings.size(), row.warnings) << joined(sink.warnings);
        DescriptionNode *group = protocol()->events()->first();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->data_text(1), row.short_name);
        const auto *channel = static_cast<const DescriptionValue *>(group->data_ref(2));
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->int_value(), row.channel);
        // The event's source, under the event's name, holds its channel.
        const DescriptionValue *sources = protocol_param("sources");
        ASSERT_NE(sources, nullptr);
        const auto *source = static_cast<const DescriptionValue *>(sources->list_value()->find_by_name("e"));
        ASSERT_NE(source, nullptr);
        const auto *source_id = static_cast<const DescriptionValue *>(source->list_value()->find_by_name("source_id"));
        ASSERT_NE(source_id, nullptr);
        EXPECT_EQ(source_id->int_value(), row.channel);
    }
}

// A CCP event group whose short name the lexer refuses (a comment left open)
// ends the read there: no group is made of it.
TEST_F(A2lIfDataBlocksTest, EventGroupCutInItsShortNameMakesNoGroup)
{
    EXPECT_EQ(read("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n"
                   "/begin IF_DATA ASAP1B_CCP /begin EVENT_GROUP \"g\" /* open"),
              -1);
    ASSERT_NE(protocol(), nullptr);
    EXPECT_EQ(protocol_param("event_groups"), nullptr);
}

// A DAQ list type of another word is warned of with that word's code, and the
// read goes on.
TEST_F(A2lIfDataBlocksTest, DaqListTypeOfAnotherWordIsWarnedOfByItsCode)
{
    EXPECT_EQ(read_module(xcp_daq("/begin DAQ_LIST 0 DAQ_LIST_TYPE EVENT /end DAQ_LIST")), 0) << joined(sink.errors);
    ASSERT_EQ(sink.warnings.size(), 1u) << joined(sink.warnings);
    const std::string expected = "Unexpected token for DAQ_LIST_TYPE: " + std::to_string(a2l_xcp::kw_EVENT) + "\n";
    const std::string &warning = sink.warnings[0];
    EXPECT_EQ(warning.substr(warning.size() - std::min(warning.size(), expected.size())), expected) << warning;
}

} // namespace a2l_if_data_blocks
