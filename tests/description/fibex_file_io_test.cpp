// The FIBEX adaptor on description trees built by hand: the channel chosen by
// name, signals from their instances and codings, the FlexRay slot and cycle
// keys, and the parts a description may lack; and on the tree of a shared
// FIBEX file read by the XML parser, whose frames and signals must equal
// Python's xml.etree reading of the file.
#include "description/fibex/fibex_file_io.h"
#include "description/xml/xml_name_table.h"
#include "description/xml/xml_parser.h"
#include "tests/common/test_support.h"
#include "tests/description/network_dump.h"
#include "tests/description/python_peer.h"
#include "tests/tools/candb_json.h"

#include "core/candb_network.h"
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_node.h"
#include "core/description_value.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using F = FibexFileIo;

// The adaptor looks at the words of these nodes, not at their kinds.
constexpr int kAnyKind = 0;

// Value words hold DescriptionValue nodes; a negative number leaves the word empty.
void set_value(DescriptionNode &node, int word, int value)
{
    // Zero counts as given and is stored, so a bit position of 0 differs from a missing one.
    if (value >= 0)
        node.set_data_ref(word, new DescriptionValue(int32_t(value)));
}

// Builds a description: clusters of channels of frame triggerings.
class FibexTree : public ::testing::Test {
protected:
    // One release at the root is enough, because each builder hangs its nodes into a word or list
    // of a parent that leads back to it.
    ~FibexTree() override { DescriptionNode::release(root_); }

    DescriptionNode *cluster(const char *name)
    {
        // Each letter of the layout string stands for one word of the node. The builders put plain
        // numbers into N words, node references into R words and children into L words, so the F::
        // word indexes must fall on a letter of the right sort.
        auto *node = new DescriptionNode(kAnyKind, "NNNNNNNNNNNNNNNNNNNNNL");
        node->set_name(name);
        // A list word is empty until the first append. Tests use this: a cluster that was given no
        // channel has no channel list at all, rather than an empty one.
        root_->append_to_list(F::kRootClusters, node);
        return node;
    }

    // The default type makes a channel that is not FlexRay; the FlexRay test passes its type
    // explicitly.
    DescriptionNode *channel(DescriptionNode *cluster, const char *name, int type = 1)
    {
        auto *node = new DescriptionNode(kAnyKind, "NL");
        node->set_name(name);
        node->set_data_word(F::kChannelType, type);
        cluster->append_to_list(F::kClusterChannels, node);
        return node;
    }

    // A frame triggering of the channel with its frame (and the frame's
    // layout when length is not -2); answers the layout.
    DescriptionNode *frame(DescriptionNode *channel, const char *name, int slot = -1, int length = -1,
                           int base_cycle = -1, int repetition = -1)
    {
        // Two negative lengths mean different things. With -1 the layout exists but its length
        // word stays empty; with -2 there is no layout and the result is null, so no instance may
        // be added to it.
        auto *triggering = new DescriptionNode(kAnyKind, "RNRRR");
        auto *frame = new DescriptionNode(kAnyKind, "NR");
        frame->set_name(name);
        triggering->set_data_ref(F::kTriggeringFrame, frame);
        set_value(*triggering, F::kTriggeringSlot, slot);
        set_value(*triggering, F::kTriggeringBaseCycle, base_cycle);
        set_value(*triggering, F::kTriggeringRepetition, repetition);
        // Joined to the channel before the early return, so that a frame without a layout is still
        // found when the channel is read.
        channel->append_to_list(F::kChannelTriggerings, triggering);
        if (length == -2)
            return nullptr;
        auto *layout = new DescriptionNode(kAnyKind, "NNNNNLR");
        set_value(*layout, F::kLayoutLength, length);
        frame->set_data_ref(F::kFrameLayout, layout);
        return layout;
    }

    // A signal instance of the layout; answers the instance's signal node
    // (null when signal_name is null).
    DescriptionNode *instance(DescriptionNode *layout, const char *instance_name, const char *signal_name,
                              int byte_position, int bit_position, int bit_length, int byte_order = 0)
    {
        // Position and length go in as value nodes, so each can be missing on its own. The byte
        // order is a plain number and has no such state; 0 is its default.
        auto *node = new DescriptionNode(kAnyKind, "NNNNNRNNRRNR");
        if (instance_name)
            node->set_name(instance_name);
        node->set_data_word(F::kInstanceByteOrder, byte_order);
        set_value(*node, F::kInstanceBytePosition, byte_position);
        set_value(*node, F::kInstanceBitPosition, bit_position);
        set_value(*node, F::kInstanceBitLength, bit_length);
        DescriptionNode *signal = nullptr;
        // An empty name still makes a signal node, so a test can tell a signal without a name from
        // an instance without a signal. With null there is no node to pass to coding().
        if (signal_name) {
            signal = new DescriptionNode(kAnyKind, "R");
            signal->set_name(signal_name);
            node->set_data_ref(F::kInstanceSignal, signal);
        }
        layout->append_to_list(F::kLayoutInstances, node);
        return signal;
    }

    // A coding of the signal; answers it for the unit and conversion.
    DescriptionNode *coding(DescriptionNode *signal, int base_type, int bit_length)
    {
        // Base type and bit length are plain words here, unlike the instance's numbers, so a
        // caller has to pass something even when the length is unknown. The signal must not be
        // null.
        auto *node = new DescriptionNode(kAnyKind, "NNNNNRRRR");
        node->set_data_word(F::kCodingBaseType, base_type);
        node->set_data_word(F::kCodingBitLength, bit_length);
        signal->set_data_ref(F::kSignalCoding, node);
        return node;
    }

    // Takes the name of a channel, not a path. Each call sets up its own adaptor on the shared
    // tree, so a test can read several channels from one description into separate networks.
    int read(const char *name, CANdbNetwork &net)
    {
        FibexFileIo io(name);
        io.set_description(root_);
        return io.read(&net);
    }

    // Joins the names in the order of the network's list, so comparing the string checks the order
    // of the messages as well as which ones were read.
    static std::string message_names(const CANdbNetwork &net)
    {
        std::string names;
        for (const CANdbMessage *m : net.messages)
            names += (names.empty() ? "" : " ") + m->name;
        return names;
    }

    // Starts with its single list word empty; the first call of cluster() fills it.
    DescriptionNode *root_ = new DescriptionNode(kAnyKind, "L");
};

TEST_F(FibexTree, ChannelByPseudoNameOrBareName)
{
    // C1 holds two channels named A. Whichever form of the name is used, the first one in a
    // cluster wins, so "A1second" turns up in no expected result.
    DescriptionNode *c1 = cluster("C1");
    frame(channel(c1, "B"), "B1");
    frame(channel(c1, "A"), "A1");
    frame(channel(c1, "A"), "A1second");
    frame(channel(cluster("C2"), "A"), "A2");
    cluster("C3"); // no channel list

    // A bare name is looked for in each cluster: "A" gives A1 from C1 and A2 from C2. The long
    // form picks one cluster and needs the double colon. Upper and lower case differ, so "a" finds
    // nothing.
    const struct {
        const char *name;
        int result;
        const char *messages;
    } cases[] = {
        {"fibex://C1::A", 0, "A1"},
        {"A", 0, "A1 A2"},
        {"fibex://C2::A", 0, "A2"},
        {"B", 0, "B1"},
        {"fibex://C2::B", -1, ""},
        {"fibex://C1:A", -1, ""},
        {"a", -1, ""},
        {nullptr, -1, ""}, // no channel named: none is read
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CANdbNetwork net;
        net.set_source_name("file");
        EXPECT_EQ(read(c.name, net), c.result);
        EXPECT_EQ(message_names(net), c.messages);
        EXPECT_EQ(net.source_name, c.result == 0 ? std::string(c.name).substr(std::string(c.name).size() - 1)
                                                 : std::string("file"));
    }
}

TEST_F(FibexTree, SignalsFromInstancesAndCodings)
{
    DescriptionNode *layout = frame(channel(cluster("C"), "Ch"), "F", 3, 8);
    // Byte position 2 and bit position 5 are both given on purpose. Only the byte position may
    // count: 2 * 8 = 16, not 21. The instance's 12 bits likewise win over the 16 of the coding.
    DescriptionNode *speed = instance(layout, "speed_instance", "Speed", 2, 5, 12, F::kMotorola);
    DescriptionNode *speed_coding = coding(speed, CANdbRawSigned, 16);
    speed_coding->set_data_ref(F::kCodingMinimum, new DescriptionValue(-100));
    speed_coding->set_data_ref(F::kCodingMaximum, new DescriptionValue(250.5));
    auto *unit = new DescriptionUnit;
    unit->set_data("km/h");
    speed_coding->set_data_ref(F::kCodingUnit, unit);
    auto *conversion = new DescriptionConversion;
    conversion->set_data_word(0, DescriptionConversion::linear);
    // The order in the list carries the meaning: the first numerator is the factor, the second the
    // offset. A raw value of 100 would thus stand for 0.5 * 100 - 40 = 10.
    conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(0.5));
    conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(-40));
    speed_coding->set_data_ref(F::kCodingConversion, conversion);
    // Length from the coding, bit position without byte position, only a minimum.
    DescriptionNode *gear = instance(layout, nullptr, "Gear", -1, 5, -1);
    coding(gear, 2, 3)->set_data_ref(F::kCodingMinimum, new DescriptionValue(1));
    // An empty signal name makes the instance's own name count, here "bare". Where both are
    // filled, as with "speed_instance" and "Speed", the signal's name is used.
    instance(layout, "bare", "", -1, -1, -1); // no coding: name only
    instance(layout, nullptr, "", 1, 1, 1);   // no name at all: passed over
    // A conversion that is not linear and an empty unit text leave the defaults.
    DescriptionNode *mode = coding(instance(layout, "m", "Mode", 7, -1, 2), 7, 2);
    auto *table = new DescriptionConversion;
    table->set_data_word(0, DescriptionConversion::table);
    mode->set_data_ref(F::kCodingConversion, table);
    mode->set_data_ref(F::kCodingUnit, new DescriptionUnit);
    // A float whose conversion word holds a node of another kind (laid out as
    // a linear conversion would be), and only a maximum.
    DescriptionNode *level_coding = coding(instance(layout, "lv", "Level", 6, -1, 32), CANdbRawFloat, 32);
    level_coding->set_data_ref(F::kCodingMaximum, new DescriptionValue(5));
    // Its words and numerators match those of a real linear conversion, 0.5 and -40, so only a
    // check of the node's kind can keep factor and offset at 1 and 0.
    auto *not_a_conversion = new DescriptionNode(kAnyKind, "NRLLL");
    not_a_conversion->set_data_word(0, DescriptionConversion::linear);
    not_a_conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(0.5));
    not_a_conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(-40));
    level_coding->set_data_ref(F::kCodingConversion, not_a_conversion);

    CANdbNetwork net;
    ASSERT_EQ(read("Ch", net), 0);
    const CANdbMessage *f = net.find_message("F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->id, 3u);
    EXPECT_EQ(f->dlc, 8);
    // Six instances were added; the one with neither a signal name nor an instance name is
    // missing.
    ASSERT_EQ(f->signal_list.count(), 5);

    const CANdbSignal *s = f->find_signal("Speed");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->start_bit, 16); // the byte position wins
    EXPECT_EQ(s->length, 12);
    EXPECT_EQ(s->byte_order, CANdbMotorola);
    EXPECT_EQ(s->value_type, CANdbRawSigned);
    EXPECT_EQ(s->value_kind, CANdbKindDouble);
    EXPECT_DOUBLE_EQ(s->minimum, -100.0);
    EXPECT_DOUBLE_EQ(s->maximum, 250.5);
    EXPECT_DOUBLE_EQ(s->factor, 0.5);
    EXPECT_DOUBLE_EQ(s->offset, -40.0);
    EXPECT_EQ(s->unit, "km/h");

    const CANdbSignal *g = f->find_signal("Gear");
    ASSERT_NE(g, nullptr);
    // Without a byte position the bit position is taken as it is.
    EXPECT_EQ(g->start_bit, 5);
    // The instance gave no length, so the 3 bits of the coding are used.
    EXPECT_EQ(g->length, 3);
    EXPECT_EQ(g->byte_order, CANdbIntel);
    EXPECT_EQ(g->value_type, CANdbRawUnsigned);
    // The coding has a minimum of 1 but no maximum, so the range is dropped as a whole and the
    // minimum stays 0.
    EXPECT_DOUBLE_EQ(g->minimum, 0.0);
    EXPECT_DOUBLE_EQ(g->maximum, 0.0);

    const CANdbSignal *bare = f->find_signal("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->start_bit, 0);
    EXPECT_EQ(bare->length, 0);
    EXPECT_EQ(bare->value_type, CANdbRawUnset);

    const CANdbSignal *m = f->find_signal("Mode");
    ASSERT_NE(m, nullptr);
    // Byte position 7 gives 7 * 8 = 56.
    EXPECT_EQ(m->start_bit, 56);
    EXPECT_EQ(m->value_type, CANdbRawUnset); // base type 7 is none of the four
    EXPECT_DOUBLE_EQ(m->factor, 1.0);
    EXPECT_EQ(m->unit, "");

    const CANdbSignal *level = f->find_signal("Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->value_type, CANdbRawFloat);
    EXPECT_EQ(level->value_kind, CANdbKindSingle);
    EXPECT_DOUBLE_EQ(level->maximum, 0.0) << "a range needs both its ends";
    EXPECT_DOUBLE_EQ(level->factor, 1.0) << "only a conversion node converts";
    EXPECT_DOUBLE_EQ(level->offset, 0.0);
}

TEST_F(FibexTree, FlexRayMessagesStandUnderTheirSlotAndCycles)
{
    DescriptionNode *fr = channel(cluster("C"), "FR", F::kFlexRayChannel);
    // Base cycle 1 with repetition 4 means the cycles 1, 5, 9 and so on up to 61.
    frame(fr, "Slot10", 10, 4, 1, 4);
    frame(fr, "Slot12", 12, 4); // without base cycle and repetition: every cycle from 0 on
    // Same slot, base cycle and repetition on a channel of another type, to show that they shape
    // the key only for FlexRay.
    frame(channel(cluster("D"), "CAN"), "Plain", 10, 4, 1, 4);
    CANdbNetwork flexray, can;
    ASSERT_EQ(read("FR", flexray), 0);
    ASSERT_EQ(read("CAN", can), 0);
    EXPECT_TRUE(flexray.flexray);
    EXPECT_FALSE(can.flexray);
    const CANdbMessage *m = flexray.find_message("Slot10");
    EXPECT_EQ(m->base_cycle, 1);
    EXPECT_EQ(m->cycle_repetition, 4);
    // The frames have no signals, so the bytes do not matter; what counts is whether decode_frame
    // finds a message.
    const uint8_t data[4] = {};
    // The key is the slot times 64 plus the cycle: slot 10 in cycle 5 is 645. A cycle matches when
    // its distance from the base cycle is a multiple of the repetition: 61 - 1 = 60 is one of 4.
    for (uint32_t cycle : {1u, 5u, 9u, 61u})
        EXPECT_EQ(flexray.decode_frame(10 * 64 + cycle, data, 4, nullptr), 1) << cycle;
    // Cycle 0 lies before the base cycle, and 2, 4 and 6 are 1, 3 and 5 cycles past it, none a
    // multiple of 4.
    for (uint32_t cycle : {0u, 2u, 4u, 6u})
        EXPECT_EQ(flexray.decode_frame(10 * 64 + cycle, data, 4, nullptr), 0) << cycle;
    // The first and the last of the 64 cycle numbers are included, the ends of the range one slot
    // covers.
    for (uint32_t cycle : {0u, 1u, 63u})
        EXPECT_EQ(flexray.decode_frame(12 * 64 + cycle, data, 4, nullptr), 1) << cycle;
    // Here the slot number alone is the message id, 10 and not 640 plus a cycle.
    EXPECT_EQ(can.find_message_by_id(10), can.find_message("Plain"));
}

TEST_F(FibexTree, MissingPartsLeaveDefaults)
{
    DescriptionNode *ch = channel(cluster("C"), "Ch");
    // A triggering that leads to no frame yields no message, so three triggerings give two
    // messages below.
    ch->append_to_list(F::kChannelTriggerings, new DescriptionNode(kAnyKind, "RNRRR")); // no frame
    frame(ch, "NoLayout", -1, -2);
    // Unlike a signal instance without any name, a frame without one is kept: its slot still
    // identifies it.
    frame(ch, "", 4); // a frame without name
    CANdbNetwork net;
    ASSERT_EQ(read("Ch", net), 0);
    ASSERT_EQ(net.messages.count(), 2);
    const CANdbMessage *no_layout = net.messages.at(0);
    EXPECT_EQ(no_layout->name, "NoLayout");
    EXPECT_EQ(no_layout->id, 0u);
    EXPECT_EQ(no_layout->dlc, 0);
    EXPECT_EQ(no_layout->cycle_repetition, 0);
    EXPECT_EQ(net.messages.at(1)->name, "");
    EXPECT_EQ(net.messages.at(1)->id, 4u);
}

TEST_F(FibexTree, WithoutDescriptionOrClustersNothingIsRead)
{
    CANdbNetwork net;
    // Has a channel name but no description was set, which must end in -1 rather than in a walk
    // over a null root.
    FibexFileIo no_description("Ch");
    EXPECT_EQ(no_description.read(&net), -1);
    EXPECT_EQ(read("Ch", net), -1); // the root has no cluster list yet
    EXPECT_FALSE(net.flexray);
    EXPECT_EQ(FibexFileIo().write(&net), -1);

    // Through the registry, as an interface loads a configured path.
    QTemporaryDir dir;
    const std::string path = dir.filePath("net.fibex").toStdString();
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before load() opens it.
    std::ofstream(path) << "<FIBEX/>";
    candb_json::Collector log;
    // The file is there and is well-formed XML, yet the load must report failure and add no
    // messages.
    EXPECT_EQ(candb_json::load(path, net, &log), -1);
    EXPECT_EQ(net.messages.count(), 0);
}

// The FIBEX elements and attributes the mapping below reads, under the names
// the shared files write them with.
enum FibexTag {
    kClusterTag = 1,
    kChannelRefTag,
    kChannelTag,
    kFrameTriggeringTag,
    kIdentifierValueTag,
    kFrameRefTag,
    kFrameTag,
    kByteLengthTag,
    kPduInstanceTag,
    kPduRefTag,
    kPduTag,
    kSignalInstanceTag,
    kSignalRefTag,
    kBitPositionTag,
    kBitLengthTag,
    kHighLowByteOrderTag,
    kSignalTag,
    kCodingRefTag,
    kCodingTag,
    kCompuMethodTag,
    kLowerLimitTag,
    kUpperLimitTag,
    kNumeratorTag,
    kDenominatorTag,
    kCoefficientTag,
    kUnitRefTag,
    kUnitTag,
    kDisplayNameTag,
    kShortNameTag,
    // One past the last tag, 30 at present, and the size handed to the element name table. A new
    // tag belongs before it and also needs a row in kTagNames, or the parser will not know its
    // name.
    kTagCount
};
// The prefix is part of each name as it is registered. Every row carries its own number, so the
// order of the rows does not matter.
const std::pair<int, const char *> kTagNames[] = {{kClusterTag, "fx:CLUSTER"},
                                                  {kChannelRefTag, "fx:CHANNEL-REF"},
                                                  {kChannelTag, "fx:CHANNEL"},
                                                  {kFrameTriggeringTag, "fx:FRAME-TRIGGERING"},
                                                  {kIdentifierValueTag, "fx:IDENTIFIER-VALUE"},
                                                  {kFrameRefTag, "fx:FRAME-REF"},
                                                  {kFrameTag, "fx:FRAME"},
                                                  {kByteLengthTag, "fx:BYTE-LENGTH"},
                                                  {kPduInstanceTag, "fx:PDU-INSTANCE"},
                                                  {kPduRefTag, "fx:PDU-REF"},
                                                  {kPduTag, "fx:PDU"},
                                                  {kSignalInstanceTag, "fx:SIGNAL-INSTANCE"},
                                                  {kSignalRefTag, "fx:SIGNAL-REF"},
                                                  {kBitPositionTag, "fx:BIT-POSITION"},
                                                  {kBitLengthTag, "fx:BIT-LENGTH"},
                                                  {kHighLowByteOrderTag, "fx:IS-HIGH-LOW-BYTE-ORDER"},
                                                  {kSignalTag, "fx:SIGNAL"},
                                                  {kCodingRefTag, "fx:CODING-REF"},
                                                  {kCodingTag, "fx:CODING"},
                                                  {kCompuMethodTag, "ho:COMPU-METHOD"},
                                                  {kLowerLimitTag, "ho:LOWER-LIMIT"},
                                                  {kUpperLimitTag, "ho:UPPER-LIMIT"},
                                                  {kNumeratorTag, "ho:COMPU-NUMERATOR"},
                                                  {kDenominatorTag, "ho:COMPU-DENOMINATOR"},
                                                  {kCoefficientTag, "ho:V"},
                                                  {kUnitRefTag, "ho:UNIT-REF"},
                                                  {kUnitTag, "ho:UNIT"},
                                                  {kDisplayNameTag, "ho:DISPLAY-NAME"},
                                                  {kShortNameTag, "ho:SHORT-NAME"}};
enum FibexAttribute { kIdAttribute = 1, kIdRefAttribute, kAttributeCount };
const std::pair<int, const char *> kAttributeNames[] = {{kIdAttribute, "ID"}, {kIdRefAttribute, "ID-REF"}};

// The elements the mapping does not read stay without a tag; that is no news.
class QuietXmlParser : public XmlParser
{
public:
    using XmlParser::XmlParser;

protected:
    // Warnings alone are silenced. The error count that map_file() returns comes from the base
    // class as before.
    void warning(const char *, ...) override {}
};

// Joins the text directly inside the element and leaves out text of nested elements. Callers also
// pass the null result of a failed child lookup and count on an empty string for it.
std::string text_of(const XmlRef &element)
{
    std::string text;
    XmlChildIterator children(element);
    for (XmlRef child = children.first(); children.valid(); child = children.next())
        if (child.is_text())
            text += child.text();
    return text;
}

// The element's number, or -1 (the tree builders' "not given") without one.
int number_of(const XmlRef &element)
{
    const std::string text = text_of(element);
    // Only empty text counts as missing. Text that does not begin with a number gives 0, because
    // strtol reports that when it converts nothing.
    return text.empty() ? -1 : int(std::strtol(text.c_str(), nullptr, 10));
}

// The elements of the tag below `element`, in document order.
std::vector<XmlRef> descendants(const XmlRef &element, int tag)
{
    std::vector<XmlRef> found;
    XmlChildIterator children(element);
    for (XmlRef child = children.first(); children.valid(); child = children.next()) {
        if (!child.is_element())
            continue;
        // A match is added before its own subtree is searched, which keeps document order. The
        // search goes on below a match too, so nested elements of the same tag are all found;
        // `element` itself is not considered.
        if (child.tag() == tag)
            found.push_back(child);
        const std::vector<XmlRef> below = descendants(child, tag);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

// Gives a null reference when there is no such element, which text_of() and number_of() then treat
// as missing.
XmlRef first_descendant(const XmlRef &element, int tag)
{
    const std::vector<XmlRef> found = descendants(element, tag);
    return found.empty() ? XmlRef() : found.front();
}

std::string short_name(const XmlRef &element)
{
    return text_of(element.child_by_tag(kShortNameTag));
}

// Finds what a reference names: the element with that ID, or else the element
// of the kind referred to with that short name (the shared files refer to
// channels and signals by their short names). The first of several is meant.
class References
{
public:
    explicit References(const XmlRef &document) { index(document); }

    XmlRef resolve(const XmlRef &reference, int tag) const
    {
        // A missing reference element and one without the attribute both end here with a null
        // result, so callers test only what comes back.
        const char *name = reference.attribute(kIdRefAttribute).text();
        if (!name)
            return {};
        // An ID is looked up first and without regard to `tag`; the tag matters only for the short
        // name below.
        if (auto it = by_id_.find(name); it != by_id_.end())
            return it->second;
        auto it = by_short_name_.find({tag, name});
        return it != by_short_name_.end() ? it->second : XmlRef();
    }

private:
    void index(const XmlRef &element)
    {
        XmlChildIterator children(element);
        for (XmlRef child = children.first(); children.valid(); child = children.next()) {
            if (!child.is_element())
                continue;
            // emplace leaves an existing entry alone, so the first element in document order keeps
            // the ID. The short names below work the same way.
            if (const char *id = child.attribute(kIdAttribute).text())
                by_id_.emplace(id, child);
            // The tag is part of the key, so a frame and a PDU with the same short name do not
            // hide each other.
            if (!child.child_by_tag(kShortNameTag).is_null())
                by_short_name_.emplace(std::make_pair(child.tag(), short_name(child)), child);
            index(child);
        }
    }

    std::map<std::string, XmlRef> by_id_;
    std::map<std::pair<int, std::string>, XmlRef> by_short_name_;
};

// Reads a FIBEX file with the XML parser and maps its elements to the words
// of the description the adaptor walks: clusters and their referenced
// channels, frame triggerings with their frames, the signal instances of each
// frame's PDUs (at the PDU's bit offset) as the frame's layout, and each
// signal's coding with the limits, linear coefficients and unit of its
// computation method.
class FibexFile : public FibexTree
{
protected:
    FibexFile()
    {
        // Fills the name tables before map_file() can hand them to a parser.
        for (const auto &[id, name] : kTagNames)
            elements_.add(name, id);
        for (const auto &[id, name] : kAttributeNames)
            attributes_.add(name, id);
    }

    // The parser's error count (-1 when the file cannot be read).
    int map_file(const std::string &path)
    {
        // The parser gets pointers to the tables. They are members of the fixture and so outlive
        // it.
        QuietXmlParser parser(&elements_, &attributes_, path.c_str());
        // An empty element that takes in the parsed tree. The searches below start at its
        // children, so the file's root element is covered as well.
        const XmlRef document = XmlRef::make(XmlRef::element_kind);
        if (parser.xml_parse(document) != 0)
            return -1;
        // Built over the whole document before any mapping, since a reference may name an element
        // that comes later in the file.
        const References references(document);
        for (const XmlRef &cluster_element : descendants(document, kClusterTag)) {
            DescriptionNode *cluster_node = cluster(short_name(cluster_element).c_str());
            // A cluster only refers to its channels. One that two clusters refer to is mapped
            // twice, once below each, as the tree has no shared channels.
            for (const XmlRef &channel_ref : descendants(cluster_element, kChannelRefTag)) {
                const XmlRef channel_element = references.resolve(channel_ref, kChannelTag);
                // A reference that names nothing is passed over and does not count as an error.
                if (!channel_element.is_null())
                    map_channel(channel_element, channel(cluster_node, short_name(channel_element).c_str()),
                                references);
            }
        }
        return parser.error_count();
    }

private:
    void map_channel(const XmlRef &channel_element, DescriptionNode *channel_node, const References &references)
    {
        for (const XmlRef &triggering : descendants(channel_element, kFrameTriggeringTag)) {
            const XmlRef frame_element = references.resolve(triggering.child_by_tag(kFrameRefTag), kFrameTag);
            if (frame_element.is_null())
                continue;
            // Numbers the file lacks arrive as -1, which frame() takes as not given. Base cycle
            // and repetition are not passed on, so their words stay empty.
            DescriptionNode *layout = frame(channel_node, short_name(frame_element).c_str(),
                                            number_of(first_descendant(triggering, kIdentifierValueTag)),
                                            number_of(frame_element.child_by_tag(kByteLengthTag)));
            for (const XmlRef &pdu_instance : descendants(frame_element, kPduInstanceTag)) {
                const XmlRef pdu = references.resolve(pdu_instance.child_by_tag(kPduRefTag), kPduTag);
                // A missing position is -1 and must become 0, or each signal of the PDU would move
                // down by one bit.
                const int offset = std::max(0, number_of(pdu_instance.child_by_tag(kBitPositionTag)));
                for (const XmlRef &signal_instance : descendants(pdu, kSignalInstanceTag))
                    map_signal_instance(signal_instance, offset, layout, references);
            }
        }
    }

    void map_signal_instance(const XmlRef &element, int offset, DescriptionNode *layout, const References &references)
    {
        const XmlRef signal_element = references.resolve(element.child_by_tag(kSignalRefTag), kSignalTag);
        // When the signal is not found its name is empty, but null is passed on below, so the
        // instance gets no signal node and stands under its own name.
        const std::string instance_name = short_name(element), signal_name = short_name(signal_element);
        // Only the exact text "true" selects Motorola; a missing element or any other text leaves
        // the byte order at 0.
        const bool motorola = text_of(element.child_by_tag(kHighLowByteOrderTag)) == "true";
        // The byte position is left out because the adaptor would prefer it and lose the bits
        // within the byte. The PDU's offset is added instead: a PDU at bit 16 with a signal at bit
        // 5 gives 21.
        DescriptionNode *signal = instance(layout, instance_name.empty() ? nullptr : instance_name.c_str(),
                                           signal_element.is_null() ? nullptr : signal_name.c_str(), -1,
                                           offset + std::max(0, number_of(element.child_by_tag(kBitPositionTag))),
                                           number_of(element.child_by_tag(kBitLengthTag)), motorola ? F::kMotorola : 0);
        // Without a signal node there is nothing to hang a coding on, so the search is skipped.
        const XmlRef coding_element =
            signal ? references.resolve(signal_element.child_by_tag(kCodingRefTag), kCodingTag) : XmlRef();
        if (coding_element.is_null())
            return;
        // The coded type's base data type is left out: the files carry none.
        DescriptionNode *coding_node =
            coding(signal, 0, std::max(0, number_of(first_descendant(coding_element, kBitLengthTag))));
        const XmlRef method = first_descendant(coding_element, kCompuMethodTag);
        if (method.is_null())
            return;
        const std::string lower = text_of(first_descendant(method, kLowerLimitTag));
        const std::string upper = text_of(first_descendant(method, kUpperLimitTag));
        // Both limits are stored or neither, in line with the adaptor, which ignores a range with
        // one end.
        if (!lower.empty() && !upper.empty()) {
            coding_node->set_data_ref(F::kCodingMinimum, new DescriptionValue(std::strtod(lower.c_str(), nullptr)));
            coding_node->set_data_ref(F::kCodingMaximum, new DescriptionValue(std::strtod(upper.c_str(), nullptr)));
        }
        // Set even if the method has no coefficients; the conversion then has no numerators or
        // denominators.
        coding_node->set_data_ref(F::kCodingConversion, rational_conversion(method));
        const XmlRef unit_element = references.resolve(method.child_by_tag(kUnitRefTag), kUnitTag);
        if (!unit_element.is_null()) {
            auto *unit = new DescriptionUnit;
            unit->set_data(text_of(unit_element.child_by_tag(kDisplayNameTag)).c_str());
            coding_node->set_data_ref(F::kCodingUnit, unit);
        }
    }

    // The file writes a numerator's coefficients offset first; the model
    // holds a linear numerator factor first.
    static DescriptionConversion *rational_conversion(const XmlRef &method)
    {
        // Gathers the coefficients of all parts with the tag into one list, in document order. Two
        // numerators with two values each therefore give four values, not two pairs.
        auto coefficients = [&](int tag) {
            std::vector<double> values;
            for (const XmlRef &part : descendants(method, tag))
                for (const XmlRef &v : descendants(part, kCoefficientTag))
                    values.push_back(std::strtod(text_of(v).c_str(), nullptr));
            return values;
        };
        std::vector<double> numerators = coefficients(kNumeratorTag);
        // Only a pair is a linear numerator: -40, 0.5 in the file becomes 0.5, -40. A single
        // constant or a longer list keeps the file's order.
        if (numerators.size() == 2)
            std::swap(numerators[0], numerators[1]);
        auto *conversion = new DescriptionConversion;
        conversion->set_data_word(0, DescriptionConversion::rational);
        for (double value : numerators)
            conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(value));
        // Denominators are taken over in the order of the file, without a swap.
        for (double value : coefficients(kDenominatorTag))
            conversion->append_to_list(DescriptionConversion::denominators_word, new DescriptionValue(value));
        return conversion;
    }

    XmlNameTable elements_{kTagCount};
    XmlNameTable attributes_{kAttributeCount};
};

TEST_F(FibexFile, SharedFileGivesTheFramesAndSignalsOfXmlEtree)
{
    VYR_REQUIRE_TESTDATA();
    const std::string path = vyr_test::testdata_dir() + "/fibex/canmatrix/tests/reference/from_arxml/test_CAN.xml";
    QByteArray expected;
    QString why;
    // A peer that cannot be run skips the test with its reason, because without its output there
    // is nothing to compare with.
    if (!vyr_test::run_python(
            {vyr_test::source_dir() + "/tests/description/fibex_extract.py", QString::fromStdString(path)}, expected,
            why))
        GTEST_SKIP() << why.toStdString();
    // Must come before read(), as it fills the tree that read() walks. Zero means both that the
    // file could be read and that the parser counted no errors.
    ASSERT_EQ(map_file(path), 0);

    CANdbNetwork net;
    ASSERT_EQ(read("CANCHANNEL01", net), 0);
    EXPECT_FALSE(net.flexray);
    EXPECT_EQ(net.source_name, "CANCHANNEL01");
    int signal_count = 0;
    for (const CANdbMessage *m : net.messages)
        signal_count += m->signal_list.count();
    // Fixed totals beside the comparison: if both readings lost the same frames or signals, the
    // two texts would still agree, but these numbers would not.
    EXPECT_EQ(net.messages.count(), 28);
    EXPECT_EQ(signal_count, 158);
    // Compares the complete dump as one text, so a difference in any dumped field or in the order
    // fails the test.
    EXPECT_EQ(network_dump::fibex_network(net), expected.toStdString());
}

} // namespace
