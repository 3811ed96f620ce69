/*
 * Exercises reference-counted description nodes and the types around them: shared strings, lists
 * with a name index, an integer hash map, values, conversions and layers. Nodes are made with new
 * and start uncounted; a list entry or a reference word then counts them, and releasing the owner
 * releases what it holds. The tests therefore release by hand just the nodes that nothing else
 * holds. The one variable the tests share is the count of destroyed nodes, which each test using
 * it sets back to 0 first.
 */
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_string.h"
#include "core/description_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <malloc.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(DescriptionStringTest, SharedTextNullAndOrder)
{
    DescriptionString a("engine");
    DescriptionString b(a);
    b = "gearbox"; // b shared a's record: a keeps its text
    EXPECT_STREQ(a.c_str(), "engine");
    EXPECT_STREQ(b.c_str(), "gearbox");
    b.append(a);
    EXPECT_STREQ(b.c_str(), "gearboxengine");
    EXPECT_STREQ(a.c_str(), "engine");
    // Source and destination are one record here, so the append must not read from a buffer it has
    // already replaced. The text doubles from 13 to 26 characters.
    b.append(b);
    EXPECT_STREQ(b.c_str(), "gearboxenginegearboxengine");
    DescriptionString shared(a);
    shared.append("!"); // a's record is shared: the append takes a copy
    EXPECT_STREQ(shared.c_str(), "engine!");
    EXPECT_STREQ(a.c_str(), "engine");

    // Null and empty are two different texts. Null sorts before "", which sorts before "engine",
    // and is_empty() is true for null but false for "".
    const DescriptionString null_text, other_null, empty("");
    EXPECT_LT(null_text.compare(empty), 0);
    EXPECT_EQ(null_text.compare(other_null), 0);
    EXPECT_TRUE(null_text == other_null);
    EXPECT_LT(empty.compare(a), 0);
    EXPECT_GT(empty.compare(static_cast<const char *>(nullptr)), 0);
    EXPECT_TRUE(null_text.is_empty());
    EXPECT_FALSE(empty.is_empty());
    EXPECT_EQ(null_text.c_str(), nullptr);
    EXPECT_EQ((a + DescriptionString(" 1")), "engine 1");
    DescriptionString released("x");
    // The cast picks the overload for C text. Assigning a null text drops "x" and leaves the
    // handle null.
    released = static_cast<const char *>(nullptr);
    EXPECT_TRUE(released.is_empty());
}

// The bytes the heap has handed out, mapped blocks included.
size_t heap_in_use()
{
    // uordblks counts the blocks in use inside the arenas, and hblkhd those mapped on their own.
    // The first figure alone would miss large allocations.
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// A handle that appends to a shared text takes a record of its own and gives
// it back when it goes: a model of many names copied and extended leaks none.
TEST(DescriptionStringTest, ACopyTakenForAnAppendIsFreedWithItsHandle)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps no figures of the heap in mallinfo2";
#endif
    // At 42 characters the text outgrows the inline buffer of the common std::string
    // implementations, so a text stored that way needs heap memory too.
    const DescriptionString name("a name longer than the short string buffer");
    const auto copy_and_extend = [&name] {
        // Both appends in a round meet a shared text: extended shares the record of name, and
        // again shares that of extended. Each round thus takes two copies that must be given back.
        for (int i = 0; i < 20000; ++i) {
            DescriptionString extended(name);
            extended.append(" 1");
            DescriptionString again(extended);
            again.append(" 2");
        }
    };
    // Memory the allocator keeps after its first use would otherwise count as growth, so the
    // measured run is the second one.
    copy_and_extend(); // the heap settles
    const size_t before = heap_in_use();
    copy_and_extend();
    // The slack allows for small shifts in the heap but not for a leak: only 16 bytes lost per
    // round would add 320000 bytes over 20000 rounds, against the 65536 allowed.
    EXPECT_LT(heap_in_use(), before + 64 * 1024);
    EXPECT_STREQ(name.c_str(), "a name longer than the short string buffer");
}

TEST(DescriptionNodeTest, TextTablesGrowAndFallBackToSlotZero)
{
    DescriptionUnit node;
    node.set_long_name("seven", 7);
    // Index 7 needs at least 8 slots and the table grows to 12. The write at index -2 further down
    // must leave that figure alone.
    EXPECT_EQ(node.long_names().capacity(), 12);
    EXPECT_EQ(node.long_name(7), "seven");
    EXPECT_EQ(node.long_name(3), ""); // never set: slot 0
    node.set_long_name("zero", 0);
    // Slot 3 lies inside the table but was never set, so it answers with slot 0, which has a text
    // by now.
    EXPECT_EQ(node.long_name(3), "zero");
    EXPECT_EQ(node.long_name(-1), "zero"); // the default index
    // The fallback to slot 0 covers unset slots inside the table. Index 40 is past its 12 slots
    // and gives an empty text, although slot 0 holds "zero".
    EXPECT_EQ(node.long_name(40), "");
    node.set_long_name("ignored", -2);
    EXPECT_EQ(node.long_names().capacity(), 12);
    DescriptionString description("old");
    node.set_description("text", 1);
    // The text comes back through the first argument, whose old content is replaced.
    node.description(description, 1);
    EXPECT_EQ(description, "text");
}

// Counts the destructors of a chain of nodes.
int destroyed = 0;
class CountedNode : public DescriptionNode
{
public:
    // The second argument sets the role of each word: word 0 takes a reference and word 1 a list.
    // The tests below depend on these positions.
    CountedNode() : DescriptionNode(99, "RL") {}
    ~CountedNode() override { ++destroyed; }
};

TEST(DescriptionNodeTest, CountingAndReleaseCascade)
{
    destroyed = 0;
    DescriptionNode::release(new CountedNode); // never referenced: goes at once
    EXPECT_EQ(destroyed, 1);

    // head -> middle -> tail through reference words, plus a list entry.
    destroyed = 0;
    auto *head = new CountedNode, *middle = new CountedNode, *tail = new CountedNode, *listed = new CountedNode;
    head->set_data_ref(0, middle);
    middle->set_data_ref(0, tail);
    middle->append_to_list(1, listed);
    EXPECT_EQ(middle->ref_count(), 1);
    EXPECT_EQ(listed->ref_count(), 1);
    // Stands for an outside holder. The release of head further down gives up this count, taking
    // it from 1 to 0.
    head->add_ref();
    // Were the old reference dropped before the new one is counted, middle would fall from 1 to 0
    // and be deleted while it is being stored.
    head->set_data_ref(0, middle); // storing the same node keeps it
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(middle->ref_count(), 1);
    // The first drop takes the count from 1 to 0 while middle still points to tail. drop_ref()
    // must not delete here, or that pointer would dangle; deleting is left to release().
    tail->drop_ref();
    tail->drop_ref(); // never below 0, never deletes
    EXPECT_EQ(tail->ref_count(), 0);
    tail->add_ref(); // middle's reference again
    // The release runs down the chain: head gives up middle, and middle gives up tail and the list
    // entry. That makes four destructors.
    DescriptionNode::release(head);
    EXPECT_EQ(destroyed, 4);
    DescriptionNode::release(nullptr);
}

// A word asked for in another role than its own reads as nothing and is not
// written: a reference word gives no number and no list.
TEST(DescriptionNodeTest, AWordOfAnotherRoleReadsAsNothing)
{
    destroyed = 0;
    auto *owner = new CountedNode, *referenced = new CountedNode;
    owner->set_data_ref(0, referenced);
    owner->append_to_list(1, new CountedNode);
    EXPECT_EQ(owner->data_word(0), 0);
    EXPECT_EQ(owner->data_list(0), nullptr);
    EXPECT_EQ(owner->data_ref(1), nullptr);
    // If the 5 were stored over the reference, referenced would never be released, and the count
    // of 3 at the end (owner, referenced and the list entry) would come out short.
    owner->set_data_word(0, 5);
    EXPECT_EQ(owner->data_ref(0), referenced);
    EXPECT_EQ(owner->data_list(1)->count(), 1);
    DescriptionNode::release(owner);
    EXPECT_EQ(destroyed, 3);
}

TEST(DescriptionListTest, IndexOrderRemovalAndIterator)
{
    DescriptionList list;
    auto named = [](const char *name, const char *id = nullptr) {
        auto *node = new DescriptionUnit;
        node->set_name(name);
        node->set_id(id);
        return node;
    };
    DescriptionNode *first = named("twin", "ID1");
    DescriptionNode *second = named("twin", "ID2");
    list.append(first);
    // A null node is not entered, so four appends give a count of 3.
    list.append(nullptr);
    list.append(named("other"));
    list.append(second);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.find_by_name("twin"), first); // without an index: from the front
    // Building the index changes the answer for a name held twice: the plain search from the front
    // finds ID1, the index finds ID2.
    list.build_index();
    EXPECT_EQ(list.find_by_name("twin"), second); // the node entered last
    EXPECT_EQ(list.find_by_name("missing"), nullptr);
    EXPECT_EQ(list.find_by_id("ID2"), second);
    EXPECT_EQ(list.at(1)->name(), "other");
    // Index 3 equals the count and is the first one past the end. It gives null, as the farther
    // index 7 does.
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.at(7), nullptr); // past the end by more than one
    EXPECT_EQ(list.last(), second);

    list.append(named("late")); // entered into the existing index
    EXPECT_NE(list.find_by_name("late"), nullptr);
    // Renaming does not enter the node again, so "twin" still leads to it. A node has to carry its
    // final name before it goes into an indexed list.
    second->set_name("renamed"); // the index keeps the name it was entered with
    EXPECT_EQ(list.find_by_name("twin"), second);

    DescriptionListIterator it(&list);
    EXPECT_EQ(it.last()->name(), "late");
    EXPECT_EQ(it.prev(), second);
    // The iterator stands on second after prev(). remove_current() takes that node out and returns
    // the one behind it, "late", which becomes the current one; this is why the following next()
    // runs off the end.
    EXPECT_EQ(it.remove_current()->name(), "late"); // removed from the index too
    // The index entry goes by the name it was entered with, although the node has been renamed
    // since. With it gone, "twin" leads to the older node again.
    EXPECT_EQ(list.find_by_name("twin"), first);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(list.count(), 3);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    // An iterator over no list is allowed and finds nothing, so a caller may pass on a list
    // pointer that is null.
    EXPECT_EQ(DescriptionListIterator(nullptr).first(), nullptr);
}

// A node held twice by an indexed list keeps one index entry per list entry:
// taking out one of them leaves it found by its name.
TEST(DescriptionListTest, ANodeHeldTwiceStaysFoundUntilItsLastEntryGoes)
{
    DescriptionList list;
    auto *twice = new DescriptionUnit;
    twice->set_name("twice");
    list.build_index();
    list.append(twice);
    list.append(twice);
    // One list entry goes and exactly one index entry with it. Dropping every index entry of the
    // node would lose the name while the list still holds it.
    list.remove(list.first_entry());
    EXPECT_EQ(list.find_by_name("twice"), twice);
    list.remove(list.first_entry());
    EXPECT_EQ(list.find_by_name("twice"), nullptr);
}

TEST(DescriptionListTest, NameHash)
{
    EXPECT_EQ(description_name_hash(nullptr), 0u);
    EXPECT_EQ(description_name_hash(""), 0u);
    // The first byte is doubled and the second added: 2 * 97 + 98 = 292.
    EXPECT_EQ(description_name_hash("ab"), 2u * 'a' + 'b');
    // Where char is signed this byte is -1, and without the conversion the hash would depend on
    // the platform.
    EXPECT_EQ(description_name_hash("\xff"), 255u); // bytes taken unsigned
}

TEST(IntHashMapTest, FindInsertClearAndDestroy)
{
    IntHashMap map(7);
    map.insert(3, 30);
    // 10 modulo 7 is 3, so both keys share a chain and find() has to compare the key itself.
    map.insert(10, 100); // the same bucket as 3
    map.insert(3, 31);   // newest first
    EXPECT_EQ(map.find(3), 31u);
    EXPECT_EQ(map.find(10), 100u);
    // A missing key gives 0, so a stored value of 0 could not be told from no entry.
    EXPECT_EQ(map.find(4), 0u);
    // clear() drops the entries but keeps the 7 buckets; destroy() gives up the buckets too. The
    // next insert then has to make buckets again before it can store anything.
    map.clear();
    EXPECT_EQ(map.find(3), 0u);
    EXPECT_EQ(map.bucket_count(), 7u);
    map.destroy();
    EXPECT_EQ(map.bucket_count(), 0u);
    EXPECT_EQ(map.find(3), 0u); // no division by a bucket count of 0
    map.insert(3, 5);
    EXPECT_EQ(map.find(3), 5u);

    IntHashMap none(0); // asked for no buckets: one
    none.insert(4, 40);
    EXPECT_EQ(none.find(4), 40u);
}

TEST(DescriptionValueTest, ArithmeticAndFlags)
{
    // An integer and a double add up to a double: 2 + 0.5 is 2.5.
    DescriptionValue sum(int32_t(2));
    sum.add(DescriptionValue(0.5));
    EXPECT_TRUE(sum.is_double());
    EXPECT_FALSE(sum.is_int());
    EXPECT_DOUBLE_EQ(sum.to_double(), 2.5);

    DescriptionValue integers(int32_t(6));
    integers.multiply(DescriptionValue(int32_t(7)));
    EXPECT_TRUE(integers.is_int());
    EXPECT_EQ(integers.to_int(), 42);
    integers.add(DescriptionValue(int32_t(0)));
    EXPECT_EQ(integers.to_int(), 42);
    integers.add(DescriptionValue(int32_t(3))); // integers stay integers
    EXPECT_TRUE(integers.is_int());
    EXPECT_EQ(integers.to_int(), 45);
    // Signed overflow is undefined in C++, so the sum must not be a plain int32_t addition.
    // 2147483647 + 1 becomes -2147483648.
    DescriptionValue largest(int32_t(INT32_MAX));
    largest.add(DescriptionValue(int32_t(1))); // wraps as a 32-bit word
    EXPECT_EQ(largest.to_int(), INT32_MIN);
    DescriptionValue unset;
    unset.add(DescriptionValue(int32_t(3))); // a value that was no number becomes one
    EXPECT_TRUE(unset.is_double());
    EXPECT_DOUBLE_EQ(unset.to_double(), 3.0);

    // If is_one() still saw the old integer 1 and the multiplication were skipped for it, the
    // product would stay 3.0 instead of 3.0 * 2.5 = 7.5.
    DescriptionValue was_one(int32_t(1));
    was_one.set_double(2.5); // a double now: the integer it held is gone
    EXPECT_FALSE(was_one.is_one());
    DescriptionValue product(3.0);
    product.multiply(was_one);
    EXPECT_DOUBLE_EQ(product.to_double(), 7.5);

    // A text multiplied by one keeps both its kind and its content.
    DescriptionValue text("km/h");
    text.multiply(DescriptionValue(int32_t(1)));
    EXPECT_TRUE(text.is_string());
    EXPECT_FALSE(text.is_double());
    EXPECT_EQ(text.string_value(), "km/h");

    // The argument picks the sign: 1 is minus infinity and 0 plus infinity. The flags are compared
    // as a whole, so the integer's flag must be gone as well.
    DescriptionValue infinite(int32_t(5));
    infinite.set_infinity(1);
    EXPECT_EQ(infinite.value_flags(), uint32_t(DescriptionValue::minus_inf_flag));
    infinite.set_infinity(0);
    EXPECT_TRUE(infinite.is_plus_inf());
    // The code 2 names neither infinity. It leaves the value unset rather than keeping the plus
    // infinity from before.
    infinite.set_infinity(2);
    EXPECT_FALSE(infinite.is_set());
    infinite.set_double(1.5);
    EXPECT_FALSE(infinite.is_plus_inf());

    DescriptionValue parsed;
    EXPECT_FALSE(parsed.set_from_text(nullptr));
    // A text with a fraction becomes a double and "12" an integer. to_int() cuts towards zero, so
    // -3.75 gives -3 and not -4.
    EXPECT_TRUE(parsed.set_from_text("-3.75"));
    EXPECT_EQ(parsed.to_int(), -3);
    parsed.negate();
    EXPECT_DOUBLE_EQ(parsed.to_double(), 3.75);
    EXPECT_TRUE(parsed.set_from_text("12"));
    EXPECT_TRUE(parsed.is_int());
    EXPECT_FALSE(parsed.is_double());
    EXPECT_EQ(parsed.to_double(), 12.0);
    EXPECT_TRUE(DescriptionValue(1.0).is_one());
    EXPECT_TRUE(DescriptionValue(0.0).is_zero());
    EXPECT_FALSE(DescriptionValue().is_zero());
    // Casting NaN or an out-of-range double to an integer is undefined in C++, so to_int() has to
    // handle both beforehand: NaN gives 0, and 1e12 is held at INT32_MAX.
    EXPECT_EQ(DescriptionValue(std::numeric_limits<double>::quiet_NaN()).to_int(), 0);
    EXPECT_EQ(DescriptionValue(1e12).to_int(), INT32_MAX);

    DescriptionValue copy;
    DescriptionValue source("x");
    source.set_data({1, 2, 3}, 9);
    source.set_list(new DescriptionList);
    // The copy takes the bytes and their count but not the list that was set after them. The count
    // is kept as given: 9, though there are 3 bytes.
    copy.copy_from(source);
    EXPECT_TRUE(copy.is_data());
    EXPECT_FALSE(copy.is_list());
    EXPECT_EQ(copy.data_bytes().size(), 3u);
    EXPECT_EQ(copy.data_count(), 9u);
}

// Each kind of value answers to its own question only: "int double string
// data list +inf -inf" as 0/1.
TEST(DescriptionValueTest, EachKindAnswersOnlyToItself)
{
    // The order of the questions is the order of the digits in the table below. Comparing all
    // seven at once also catches a kind that answers to another's question.
    const auto kinds = [](const DescriptionValue &v) {
        std::string answer;
        for (bool is : {v.is_int(), v.is_double(), v.is_string(), v.is_data(), v.is_list(), v.is_plus_inf(),
                        v.is_minus_inf()})
            answer += is ? '1' : '0';
        return answer;
    };
    const struct
    {
        const char *what;
        std::function<void(DescriptionValue &)> make;
        const char *kinds;
    } cases[] = {
        {"int", [](DescriptionValue &v) { v.set_int(7); }, "1000000"},
        {"double", [](DescriptionValue &v) { v.set_double(0.5); }, "0100000"},
        {"string", [](DescriptionValue &v) { v.set_string(DescriptionString("km/h")); }, "0010000"},
        {"data", [](DescriptionValue &v) { v.set_data({1, 2}, 2); }, "0001000"},
        {"list", [](DescriptionValue &v) { v.set_list(new DescriptionList); }, "0000100"},
        {"+inf", [](DescriptionValue &v) { v.set_infinity(0); }, "0000010"},
        {"-inf", [](DescriptionValue &v) { v.set_infinity(1); }, "0000001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DescriptionValue value;
        c.make(value);
        EXPECT_TRUE(value.is_set());
        EXPECT_EQ(kinds(value), c.kinds);
    }
}

TEST(DescriptionKindsTest, EnumerationTexts)
{
    // A code outside a table gives "*Undefined*" on either side: -1 for the transports, and 9 for
    // the conversions, whose code 8 still has a text. Code 0 of the base types is an entry with a
    // text of its own, "BtUndefined".
    struct Case {
        const char *(*text)(int);
        int code;
        const char *expected;
    } cases[] = {
        {description_byte_order_text, 2, "LittleEndian"},
        {description_layer_type_text, 8, "Module"},
        {description_parameter_semantic_text, 11, "ParameterId"},
        {description_memory_type_text, 6, "Register"},
        {description_segment_type_text, 5, "Parameters"},
        {description_memory_attribute_text, 1, "Intern"},
        {description_protocol_type_text, 2, "CCP"},
        {description_protocol_type_text, 3, "XCP"},
        {description_transport_type_text, 2, "CAN-ISO15765"},
        {description_transport_type_text, 9, "*Undefined*"}, // FlexRay has no text
        {description_transport_type_text, -1, "*Undefined*"},
        {description_base_type_text, 0, "BtUndefined"},
        {description_base_type_text, 10, "BtBoolean"},
        {description_conversion_type_text, 0, "CtUndefined"},
        {description_conversion_type_text, 8, "CtScale"},
        {description_conversion_type_text, 9, "*Undefined*"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.text(c.code), c.expected) << c.code;
}

TEST(DescriptionKindsTest, ProtocolsTransportsAndParameterSets)
{
    DescriptionProtocol protocol;
    auto *can = new DescriptionTransport;
    // Word 0 holds the code that find_transport() compares. Code 5 finds the second entry, so the
    // argument is no position in the list.
    can->set_data_word(0, 1);
    auto *udp = new DescriptionTransport;
    udp->set_data_word(0, 5);
    protocol.append_to_list(DescriptionProtocol::transports_word, can);
    protocol.append_to_list(DescriptionProtocol::transports_word, udp);
    EXPECT_EQ(protocol.find_transport(5), udp);
    EXPECT_EQ(protocol.find_transport(3), nullptr);

    can->set_int("BAUDRATE", 500000);
    can->set_int("BAUDRATE", 250000); // the same value again, not a second one
    can->set_string("NAME", "bus");
    EXPECT_EQ(can->param_set()->data_list(0)->count(), 2);
    EXPECT_EQ(can->param_set()->find("BAUDRATE")->to_int(), 250000);
    // Were the node made anew at each call, settings written through an earlier pointer would be
    // lost.
    EXPECT_EQ(can->protocol_params(), can->protocol_params()); // made once

    DescriptionProtocolParams *params = protocol.params();
    params->set_data_word(DescriptionProtocolParams::byte_order_word, 2);
    // The byte order written through params is read back from the protocol, so params() gives the
    // protocol's own node and not a copy.
    EXPECT_EQ(protocol.byte_order(), 2);
    auto *daq = new DescriptionDaqList;
    // The number is a value node held by reference, not a plain word, so find_daq_list() has to
    // read it through that node.
    daq->set_data_ref(DescriptionDaqList::number_word, new DescriptionValue(int32_t(4)));
    params->append_to_list(DescriptionProtocolParams::daq_lists_word, daq);
    EXPECT_EQ(params->find_daq_list(4), daq);
    EXPECT_EQ(params->find_daq_list(5), nullptr);
    EXPECT_EQ(protocol.daq_lists()->count(), 1);
    // Without entries the protocol has no event list at all, so callers must expect null and not
    // an empty list.
    EXPECT_EQ(protocol.events(), nullptr);

    DescriptionObject object;
    // These words start at 1. If one of them started at 0, the product would be 0.
    EXPECT_EQ(object.data_word(4) * object.data_word(5) * object.data_word(6), 1);
    EXPECT_EQ(DescriptionXcpOnFlexray().data_word(2), -1);
    EXPECT_EQ(DescriptionEvent().data_word(1), 1);

    DescriptionRaster raster;
    raster.set_name("10ms");
    raster.set_data_ref(2, new DescriptionUnit);
    raster.set_data_ref(3, new DescriptionUnit);
    // The clone shares the node in word 2 and leaves word 3 empty. Nothing counts the clone
    // itself, so the caller has to release it.
    DescriptionRaster *copy = raster.clone();
    EXPECT_EQ(copy->name(), "10ms");
    EXPECT_EQ(copy->data_ref(2), raster.data_ref(2));
    EXPECT_EQ(copy->data_ref(3), nullptr);
    DescriptionNode::release(copy);
}

// The node comes back uncounted. The list it is appended to counts it and later releases it.
DescriptionValue *value(double v)
{
    return new DescriptionValue(v);
}

// One interpolation point: x is stored as the lower limit and y as the value. The caller has to
// put the node into a list, which then owns it.
DescriptionScale *scale(double x, double y)
{
    auto *s = new DescriptionScale;
    s->set_lower_limit(DescriptionValue(x));
    s->set_value(DescriptionValue(y));
    return s;
}

TEST(DescriptionConversionTest, LinearCoefficientsAndApply)
{
    // The factor and offset are compared only where linear is true; in the other rows 1 and 0 are
    // fillers. The points (0, 10) and (10, 30) give the factor (30 - 10) / (10 - 0) = 2 and the
    // offset 10. Two points of equal x would divide by 0 and count as not linear.
    struct Case {
        const char *what;
        int type;
        std::vector<double> numerators, denominators;
        std::vector<std::pair<double, double>> points; // interpolation scales
        bool linear;
        double factor, offset;
    } cases[] = {
        {"identity", DescriptionConversion::identity, {}, {}, {}, true, 1.0, 0.0},
        {"interpolation, two points", DescriptionConversion::interpolation, {}, {}, {{0, 10}, {10, 30}}, true, 2.0, 10.0},
        {"interpolation, three points", DescriptionConversion::interpolation, {}, {}, {{0, 0}, {1, 1}, {2, 4}}, false, 1, 0},
        {"interpolation, equal x", DescriptionConversion::interpolation, {}, {}, {{5, 1}, {5, 2}}, false, 1, 0},
        {"rational, one numerator", DescriptionConversion::rational, {3}, {}, {}, true, 1.0, 3.0},
        {"rational, two numerators", DescriptionConversion::rational, {4, 6}, {}, {}, true, 4.0, 6.0},
        {"rational, denominator 0.0", DescriptionConversion::rational, {4, 6}, {0.0}, {}, true, 4.0, 6.0},
        {"rational, denominator 2.0", DescriptionConversion::rational, {4, 6}, {2.0}, {}, true, 2.0, 3.0},
        {"rational, two denominators", DescriptionConversion::rational, {4, 6}, {1, 2}, {}, false, 1, 0},
        {"rational, three numerators", DescriptionConversion::rational, {1, 2, 3}, {}, {}, false, 1, 0},
        {"linear", DescriptionConversion::linear, {0.5, -1}, {}, {}, true, 0.5, -1.0},
        {"linear, no coefficients", DescriptionConversion::linear, {}, {}, {}, true, 1.0, 0.0},
        {"table", DescriptionConversion::table, {}, {}, {}, false, 1, 0},
        // A scale conversion is piecewise: no one factor, even over two scales.
        {"scale, two points", DescriptionConversion::scale, {}, {}, {{0, 10}, {10, 30}}, false, 1, 0},
    };
    for (const Case &c : cases) {
        DescriptionConversion conversion;
        conversion.set_data_word(0, c.type);
        // Two numerators are factor and offset, in that order; a single one is the offset, with a
        // factor of 1. One denominator divides both, so 4 and 6 over 2 give 2 and 3, while a
        // denominator of 0 is passed over.
        for (double n : c.numerators)
            conversion.append_to_list(DescriptionConversion::numerators_word, value(n));
        for (double d : c.denominators)
            conversion.append_to_list(DescriptionConversion::denominators_word, value(d));
        if (!c.points.empty()) {
            // The points are read from the scales of a sub-conversion, not from the conversion
            // itself, which keeps it in a reference word.
            auto *sub = new DescriptionConversion;
            for (auto point : c.points)
                sub->append_to_list(DescriptionConversion::scales_word, scale(point.first, point.second));
            conversion.set_data_ref(DescriptionConversion::sub_conversion_word, sub);
        }
        // Starting at 0 shows up a call that returns true without writing its results, as even the
        // identity expects a factor of 1.
        double factor = 0, offset = 0;
        EXPECT_EQ(conversion.linear_coefficients(factor, offset), c.linear) << c.what;
        if (c.linear) {
            EXPECT_DOUBLE_EQ(factor, c.factor) << c.what;
            EXPECT_DOUBLE_EQ(offset, c.offset) << c.what;
        }

        // An integer and a double input through apply_linear.
        DescriptionValue out;
        // With the denominator 2.0 the input 4 gives 2 * 4 + 3 = 11. A conversion that is not
        // linear hands its input on unchanged.
        conversion.apply_linear(DescriptionValue(int32_t(4)), out);
        EXPECT_TRUE(std::isfinite(out.to_double())) << c.what;
        EXPECT_DOUBLE_EQ(out.to_double(), c.linear ? c.factor * 4 + c.offset : 4.0) << c.what;
        conversion.apply_linear(DescriptionValue(1.5), out);
        EXPECT_DOUBLE_EQ(out.to_double(), c.linear ? c.factor * 1.5 + c.offset : 1.5) << c.what;
    }
    // Identity leaves an integer an integer.
    DescriptionConversion identity;
    identity.set_data_word(0, DescriptionConversion::identity);
    DescriptionValue out;
    // Going through 1.0 * x + 0.0 would turn the 7 into a double.
    identity.apply_linear(DescriptionValue(int32_t(7)), out);
    EXPECT_TRUE(out.is_int());
}

// A direction needs an interval: bounds given the wrong way round or equal
// give none, as a pole or a turn between them does.
TEST(DescriptionConversionTest, RationalFunctionDirectionNeedsAnInterval)
{
    // The coefficients left alone are 0, so b and f alone make the function x / 1. It rises, which
    // is direction 1; 0 means no direction.
    DescriptionRationalFunction identity; // x / 1
    identity.b = 1;
    identity.f = 1;
    EXPECT_EQ(identity.direction_within(1, 5), 1);
    EXPECT_EQ(identity.direction_within(5, 1), 0);
    EXPECT_EQ(identity.direction_within(2, 2), 0);
}

// The raw values a rational function gives over an interval, branch by
// branch: a pole parts them into ranges that run off to an infinity, a turn
// bounds a branch, and ranges that overlap are one.
TEST(DescriptionConversionTest, RationalFunctionRangesFollowItsBranches)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *what;
        // The function is (a x^2 + b x + c) / (d x^2 + e x + f), so a row with c = 1000 and e = 1
        // stands for 1000 / x.
        double a, b, c, d, e, f, lower, upper;
        std::vector<std::pair<double, double>> ranges;
    } cases[] = {
        {"1000 / x across its pole", 0, 0, 1000, 0, 1, 0, -10, 10, {{-infinity, -100}, {100, infinity}}},
        {"1000 / x, the pole at the lower end", 0, 0, 1000, 0, 1, 0, 0, 10, {{100, infinity}}},
        {"-1000 / x across its pole", 0, 0, -1000, 0, 1, 0, -10, 10, {{-infinity, -100}, {100, infinity}}},
        {"x^2 turning at 0", 1, 0, 0, 0, 0, 1, -10, 5, {{0, 100}}},
        {"1 / x^2, both sides up", 0, 0, 1, 1, 0, 0, -1, 2, {{0.25, infinity}}},
        {"100 - x^2 falling", -1, 0, 100, 0, 0, 1, 0, 10, {{0, 100}}},
    };
    // 1000 / x over -10 to 10 runs from -100 down to minus infinity, then from plus infinity down
    // to 100: two ranges. x^2 over -10 to 5 gives 0 to 100 and 0 to 25, which merge into one. The
    // ranges come lowest first, even for -1000 / x, whose left branch gives the upper one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DescriptionRationalFunction function;
        function.a = c.a, function.b = c.b, function.c = c.c, function.d = c.d, function.e = c.e, function.f = c.f;
        DescriptionRawRanges ranges;
        ASSERT_TRUE(function.internal_ranges_within(c.lower, c.upper, ranges));
        // A wrong count has to end the test here, because the loop below indexes the expected
        // ranges by it.
        ASSERT_EQ(ranges.count, int(c.ranges.size()));
        for (int i = 0; i < ranges.count; ++i) {
            EXPECT_DOUBLE_EQ(ranges.range[i].first, c.ranges[size_t(i)].first) << i;
            EXPECT_DOUBLE_EQ(ranges.range[i].second, c.ranges[size_t(i)].second) << i;
        }
    }
    DescriptionRationalFunction none; // a denominator of 0 everywhere
    DescriptionRawRanges ranges;
    EXPECT_FALSE(none.internal_ranges_within(0, 1, ranges));
    none.f = 1;
    EXPECT_FALSE(none.internal_ranges_within(1, 0, ranges)) << "no interval";
}

TEST(DescriptionLayerTest, ChainSearchesAndRecursiveFind)
{
    DescriptionWorkspace workspace;
    auto *parent = new DescriptionLayer;
    parent->set_name("base");
    workspace.append_to_list(DescriptionWorkspace::layers_word, parent);
    // The name serves as the id too, so the same nodes answer the searches by name and by id.
    auto unit = [](const char *name) {
        auto *u = new DescriptionUnit;
        u->set_name(name);
        u->set_id(name);
        return u;
    };
    DescriptionNode *parent_rpm = unit("rpm");
    DescriptionNode *parent_kmh = unit("km/h");
    parent->append_to_list(DescriptionLayer::units_word, parent_rpm);
    parent->append_to_list(DescriptionLayer::units_word, parent_kmh);

    auto *child = new DescriptionLayer;
    child->set_name("variant");
    DescriptionNode *child_rpm = unit("rpm");
    child->append_to_list(DescriptionLayer::units_word, child_rpm);
    EXPECT_EQ(child->find_in_chain(DescriptionLayer::units_word, "km/h"), nullptr); // no parent yet
    // Entering the child in this list is what sets its parent. Until then a chain search sees the
    // child's own units and nothing else.
    parent->append_to_list(DescriptionLayer::child_layers_word, child);
    EXPECT_EQ(child->parent(), parent);
    EXPECT_EQ(child->find_in_chain(DescriptionLayer::units_word, "km/h"), parent_kmh);
    EXPECT_EQ(child->find_in_chain(DescriptionLayer::units_word, "rpm"), child_rpm);
    EXPECT_EQ(child->find_id_in_chain(DescriptionLayer::units_word, "km/h"), parent_kmh);
    // The chain leads upwards only: the parent finds its own "rpm", not the child's.
    EXPECT_EQ(parent->find_in_chain(DescriptionLayer::units_word, "rpm"), parent_rpm);

    auto *grandchild = new DescriptionLayer;
    grandchild->set_name("deep");
    grandchild->set_id("L3");
    child->append_to_list(DescriptionLayer::child_layers_word, grandchild);
    EXPECT_EQ(workspace.find_by_name_recursive("deep"), grandchild);
    EXPECT_EQ(workspace.find_by_id_recursive("L3"), grandchild);
    // find_child() looks at the direct layers alone, so "deep", two levels further down, is found
    // by the recursive searches but not here.
    EXPECT_EQ(workspace.find_child("base"), parent);
    EXPECT_EQ(workspace.find_child("deep"), nullptr);

    // A child held elsewhere outlives its parent without a dangling parent.
    grandchild->add_ref();
    // The list held the only count on parent, so clearing it frees parent and then child; neither
    // pointer may be used afterwards. The grandchild lives on through the extra count, and its
    // parent pointer has to be reset, since the child it named is gone.
    workspace.data_list(DescriptionWorkspace::layers_word)->clear();
    EXPECT_EQ(grandchild->parent(), nullptr);
    // Gives up the count taken above, which is the last one and frees the node.
    DescriptionNode::release(grandchild);
}

} // namespace
