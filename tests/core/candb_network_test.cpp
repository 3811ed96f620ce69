// The network database model built in code: identifier hash with J1939 and
// FlexRay keys, frame decoding, post-load passes and the ownership links.
#include "core/candb_cluster.h"
#include "core/candb_default_message_data.h"
#include "core/candb_message_data.h"
#include "core/candb_mux_group.h"
#include "core/candb_network.h"
#include "core/lin_encoding_type.h"
#include "core/lin_schedule_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

CANdbSignal *add_signal(CANdbMessage *m, const char *name, int start, int length, int mux_value = -1)
{
    auto s = std::make_unique<CANdbSignal>(name);
    s->start_bit = start;
    s->length = length;
    s->mux_value = mux_value;
    s->value_type = CANdbRawUnsigned;
    s->update_value_kind();
    return m->insert_signal(std::move(s));
}

CANdbMessage *add_message(CANdbNetwork &net, const char *name, uint32_t id, bool extended = false, int dlc = 8)
{
    auto m = std::make_unique<CANdbMessage>(name);
    m->id = id;
    m->extended = extended;
    m->dlc = dlc;
    return net.insert_message(std::move(m));
}

// Records which signals were decoded, by name, with their integer values.
struct Decoded {
    std::map<std::string, int> values;
    static void record(void *context, const CANdbSignalValue *value, void *)
    {
        auto *entry = static_cast<std::pair<Decoded *, std::string> *>(context);
        entry->first->values[entry->second] = value->int_value;
    }
};

// Observes every signal of the network.
struct Observer {
    Decoded decoded;
    std::list<std::pair<Decoded *, std::string>> contexts; // stable addresses
    explicit Observer(CANdbNetwork &net)
    {
        for (CANdbMessage *m : net.messages)
            for (CANdbSignal *s : m->signal_list) {
                contexts.emplace_back(&decoded, s->name);
                s->add_observer(Decoded::record, &contexts.back());
            }
    }
};

TEST(CANdbNetwork, FindsMessagesByIdentifierAndName)
{
    CANdbNetwork net;
    CANdbMessage *std_msg = add_message(net, "Std", 100);
    CANdbMessage *ext_msg = add_message(net, "Ext", 100, true);
    // 100 + 4099 falls into the same bucket and lands in its overflow chain.
    CANdbMessage *chained = add_message(net, "Chained", 100 + CANdbNetwork::kHashBuckets);
    auto owned_pseudo = std::make_unique<CANdbMessage>("Pseudo");
    CANdbMessage *pseudo = owned_pseudo.get();
    pseudo->id = kCANdbPseudoMessageId;
    EXPECT_EQ(net.set_pseudo_message(std::move(owned_pseudo)), 0);
    EXPECT_EQ(net.set_pseudo_message(std::make_unique<CANdbMessage>("Second")), -1);

    EXPECT_EQ(net.find_message_by_id(100), std_msg);
    EXPECT_EQ(net.find_message_by_id(100 | kCANdbExtendedBit), ext_msg);
    EXPECT_EQ(net.find_message_by_id(100 + CANdbNetwork::kHashBuckets), chained);
    EXPECT_EQ(net.find_message_by_id(101), nullptr);
    EXPECT_EQ(net.find_message_by_id(100 + 2 * CANdbNetwork::kHashBuckets), nullptr)
        << "a bucket with an overflow chain holds no other identifier";
    EXPECT_EQ(net.find_message_by_id(kCANdbPseudoMessageId), pseudo);
    EXPECT_EQ(net.find_message("Ext"), ext_msg);
    EXPECT_EQ(net.find_message("ext"), nullptr) << "names compare with case";
    EXPECT_EQ(net.find_message(nullptr), nullptr);
    EXPECT_EQ(net.messages.count(), 3);

    EXPECT_EQ(net.next_message(), nullptr) << "no cursor before first_message";
    std::vector<std::string> order;
    for (CANdbMessage *m = net.first_message(); m; m = net.next_message())
        order.push_back(m->name);
    EXPECT_EQ(order, (std::vector<std::string>{"Std", "Ext", "Chained"}));
    EXPECT_EQ(net.next_message(), nullptr) << "the cursor stays past the end";
}

// A schedule table made without a name has an empty one.
TEST(CANdbNetwork, ScheduleTablesWithAndWithoutName)
{
    CANdbNetwork network;
    EXPECT_TRUE(network.add_schedule_table(std::make_unique<LinScheduleTable>())->name.empty());
    EXPECT_EQ(network.add_schedule_table(std::make_unique<LinScheduleTable>("Normal"))->name, "Normal");
    EXPECT_EQ(network.schedule_tables.count(), 2);
}

TEST(CANdbNetwork, InsertsAtPositions)
{
    CANdbNetwork net;
    add_message(net, "B", 2);
    CANdbMessage *a = net.insert_message(std::make_unique<CANdbMessage>("A"), 0);
    CANdbMessage *c = net.insert_message(std::make_unique<CANdbMessage>("C"), 7);
    net.insert_message(std::make_unique<CANdbMessage>("AB"), 1);
    std::vector<std::string> order;
    for (CANdbMessage *m : net.messages)
        order.push_back(m->name);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "AB", "B", "C"}));
    EXPECT_EQ(net.messages.last(), c);
    EXPECT_EQ(a->network, &net);
    EXPECT_EQ(net.insert_message(nullptr), nullptr);
}

TEST(CANdbNetwork, AddedElementsKnowTheirNetworkAndNullIsPassedOver)
{
    CANdbNetwork net;
    EXPECT_EQ(net.add_env_var(nullptr), nullptr);
    EXPECT_EQ(net.add_value_table(nullptr), nullptr);
    EXPECT_EQ(net.set_pseudo_message(nullptr), 0);
    EXPECT_EQ(net.pseudo_message, nullptr);
    EXPECT_EQ(net.add_env_var(std::make_unique<CANdbEnvVar>("Var"))->network, &net);
    EXPECT_EQ(net.add_value_table(std::make_unique<CANdbValueTable>("Table"))->network, &net);
    EXPECT_EQ(net.set_pseudo_message(std::make_unique<CANdbMessage>("Pseudo")), 0);
    EXPECT_EQ(net.pseudo_message->network, &net);
    EXPECT_EQ(net.env_vars.count(), 1);
    EXPECT_EQ(net.value_tables.count(), 1);
}

// A position outside the list, the first and last of an empty one among
// them, gives no element.
TEST(CANdbNetwork, PositionsOutsideAListGiveNothing)
{
    CANdbNamedList<CANdbNode> nodes;
    EXPECT_EQ(nodes.first(), nullptr);
    EXPECT_EQ(nodes.last(), nullptr);
    CANdbNode *only = nodes.append(std::make_unique<CANdbNode>("N"));
    EXPECT_EQ(nodes.first(), only);
    EXPECT_EQ(nodes.last(), only);
    EXPECT_EQ(nodes.at(-1), nullptr);
    EXPECT_EQ(nodes.at(1), nullptr);
}

TEST(CANdbNetwork, NameLookupsFindTheFirstInListOrderOnShortAndLongLists)
{
    for (int count : {3, CANdbNamedList<CANdbNode>::kIndexFrom + 20}) {
        SCOPED_TRACE(count);
        CANdbNamedList<CANdbNode> nodes;
        std::vector<CANdbNode *> made;
        for (int i = 0; i < count; ++i)
            made.push_back(nodes.append(std::make_unique<CANdbNode>(("N" + std::to_string(i)).c_str())));
        EXPECT_EQ(nodes.find("N2"), made[2]);
        EXPECT_EQ(nodes.find("n2"), nullptr);
        EXPECT_EQ(nodes.find(nullptr), nullptr);

        nodes.append(std::make_unique<CANdbNode>("N1"));
        EXPECT_EQ(nodes.find("N1"), made[1]) << "a repeated name finds the first";
        CANdbNode *in_front = nodes.insert_at(std::make_unique<CANdbNode>("N2"), 0);
        EXPECT_EQ(nodes.find("N2"), in_front) << "placed before the earlier one";
        nodes.take(in_front).reset();
        EXPECT_EQ(nodes.find("N2"), made[2]);
        CANdbNode *in_middle = nodes.insert_at(std::make_unique<CANdbNode>("N2"), 1);
        EXPECT_EQ(nodes.find("N2"), in_middle) << "placed between the first and the earlier one";
        nodes.take(in_middle).reset();
        std::unique_ptr<CANdbNode> taken = nodes.take(made[1]);
        EXPECT_EQ(taken.get(), made[1]);
        EXPECT_NE(nodes.find("N1"), nullptr) << "the repeat is found once the first leaves";
        EXPECT_NE(nodes.find("N1"), made[1]);
        EXPECT_EQ(nodes.take(made[1]), nullptr) << "no longer listed";
        EXPECT_EQ(nodes.count(), count);
    }

    // A list indexed while it was long keeps indexing what it appends, what
    // it places in front, between or at the end position once takes have
    // made it short, and passes a null over.
    CANdbNamedList<CANdbNode> nodes;
    std::vector<CANdbNode *> made;
    for (int i = 0; i < CANdbNamedList<CANdbNode>::kIndexFrom + 1; ++i)
        made.push_back(nodes.append(std::make_unique<CANdbNode>(("N" + std::to_string(i)).c_str())));
    nodes.take(made[0]).reset();
    nodes.take(made[1]).reset();
    CANdbNode *appended = nodes.append(std::make_unique<CANdbNode>("New"));
    EXPECT_EQ(nodes.find("New"), appended);
    for (int i = 2; i < 5; ++i)
        nodes.take(made[i]).reset();
    CANdbNode *in_front = nodes.insert_at(std::make_unique<CANdbNode>("N5"), 0);
    EXPECT_EQ(nodes.find("N5"), in_front) << "placed before the earlier one";
    CANdbNode *at_end = nodes.insert_at(std::make_unique<CANdbNode>("AtEnd"), nodes.count());
    EXPECT_EQ(nodes.find("AtEnd"), at_end) << "the position past the last appends";
    ASSERT_EQ(nodes.at(2), made[6]);
    CANdbNode *between = nodes.insert_at(std::make_unique<CANdbNode>("N6"), 1);
    EXPECT_EQ(nodes.find("N6"), between) << "placed between the first and the earlier one";
    EXPECT_EQ(nodes.append(nullptr), nullptr);
    EXPECT_EQ(nodes.insert_at(nullptr, 0), nullptr);
    EXPECT_EQ(nodes.count(), CANdbNamedList<CANdbNode>::kIndexFrom);
    // Iterators are equal where they stand at the same element.
    EXPECT_TRUE(nodes.begin() == nodes.begin());
    EXPECT_FALSE(nodes.begin() == nodes.end());
}

// An element whose name counts how often the list reads it: each conversion
// to a view (to hash it) and each comparison.
int name_reads = 0;
struct CountedName {
    std::string text;
    operator std::string_view() const
    {
        ++name_reads;
        return text;
    }
};
bool operator==(const CountedName &name, std::string_view text)
{
    ++name_reads;
    return name.text == text;
}
bool operator!=(const CountedName &name, std::string_view text) { return !(name == text); }
struct Named {
    explicit Named(std::string text) : name{std::move(text)} {}
    CountedName name;
};

// A long list keeps an index of its names that grows by doubling: filling it
// with thousands of names and looking each up reads every name a few times,
// not once per element listed, as a search or an index rebuilt at every
// append would. An insert past the end appends and is indexed alike.
TEST(CANdbNetwork, ALongListReadsEachNameAFewTimesOnly)
{
    const int count = 2000;
    for (bool past_the_end : {false, true}) {
        SCOPED_TRACE(past_the_end);
        CANdbNamedList<Named> list;
        name_reads = 0;
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<Named>("N" + std::to_string(i));
            if (past_the_end)
                list.insert_at(std::move(item), list.count() + 5);
            else
                list.append(std::move(item));
        }
        for (int i = 0; i < count; ++i)
            ASSERT_NE(list.find("N" + std::to_string(i)), nullptr) << i;
        EXPECT_EQ(list.find("absent"), nullptr);
        EXPECT_LT(name_reads, 10 * count);
    }
}

// A list growing one name at a time finds each new name and no absent one at
// every length, through each growth of its index. In the second row every
// hash is even, so all names start at even slots and crowd half of the table.
TEST(CANdbNetwork, AGrowingListFindsEveryNameAtEveryLength)
{
    const std::hash<std::string_view> hash;
    for (size_t parity : {1, 2}) {
        SCOPED_TRACE(parity);
        std::vector<std::string> names;
        for (int i = 0; names.size() < 300; ++i)
            if (std::string name = "N" + std::to_string(i); hash(name) % parity == 0)
                names.push_back(name);
        std::string absent;
        for (int i = 0; absent.empty(); ++i)
            if (std::string name = "Absent" + std::to_string(i); hash(name) % parity == 0)
                absent = name;

        CANdbNamedList<CANdbNode> nodes;
        std::vector<CANdbNode *> made;
        for (const std::string &name : names) {
            made.push_back(nodes.append(std::make_unique<CANdbNode>(name.c_str())));
            ASSERT_EQ(nodes.find(name), made.back()) << nodes.count();
            ASSERT_EQ(nodes.find(absent), nullptr) << nodes.count();
        }
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(nodes.find(names[i]), made[i]) << names[i];
    }
}

// A cleared list starts its index anew: refilled with as many other names, it
// finds each of them and no absent one, whatever length it had.
TEST(CANdbNetwork, AClearedListIndexesItsNewNamesAnew)
{
    CANdbNamedList<CANdbNode> nodes;
    for (int count = CANdbNamedList<CANdbNode>::kIndexFrom; count <= 140; ++count) {
        for (int i = 0; i < count; ++i)
            nodes.append(std::make_unique<CANdbNode>(("Old" + std::to_string(i)).c_str()));
        nodes.clear();
        EXPECT_TRUE(nodes.empty());
        std::vector<CANdbNode *> made;
        for (int i = 0; i < count; ++i)
            made.push_back(nodes.append(std::make_unique<CANdbNode>(("New" + std::to_string(i)).c_str())));
        ASSERT_EQ(nodes.find("absent"), nullptr) << count;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(nodes.find("New" + std::to_string(i)), made[static_cast<size_t>(i)]) << count;
        nodes.clear();
    }
}

// The index of a long list tells apart names that share their whole hash, and
// takes a name whose hash is 0 for a name, not for a free slot. The names
// were made for this standard library's string hash; with another one the
// test has nothing to show.
TEST(CANdbNetwork, NamesSharingTheirHashAreToldApart)
{
    const std::hash<std::string_view> hash;
    const char *speed_name = "Engine_Speed", *twin_name = "yoZJ0EOqyAdxEKW8", *zero_name = "P_haTC_ideuwpxDw";
    if (hash(speed_name) != hash(twin_name) || hash(zero_name) != 0)
        GTEST_SKIP() << "another string hash";
    // A name that starts where the name of hash 0 does, at the first slot.
    std::string after_zero;
    for (int i = 0; after_zero.empty(); ++i)
        if (std::string name = "Z" + std::to_string(i); hash(name) % 4096 == 0)
            after_zero = name;

    CANdbNamedList<CANdbNode> nodes;
    for (int i = 0; i <= CANdbNamedList<CANdbNode>::kIndexFrom; ++i)
        nodes.append(std::make_unique<CANdbNode>(("N" + std::to_string(i)).c_str()));
    CANdbNode *speed = nodes.append(std::make_unique<CANdbNode>(speed_name));
    CANdbNode *twin = nodes.append(std::make_unique<CANdbNode>(twin_name));
    CANdbNode *zero = nodes.append(std::make_unique<CANdbNode>(zero_name));
    CANdbNode *after = nodes.append(std::make_unique<CANdbNode>(after_zero.c_str()));
    EXPECT_EQ(nodes.find(speed_name), speed);
    EXPECT_EQ(nodes.find(twin_name), twin);
    EXPECT_EQ(nodes.find(zero_name), zero);
    EXPECT_EQ(nodes.find(after_zero), after);
}

// A walk over the messages that has passed the last one, or found none, has
// ended: messages added after it do not take it up again, a new walk sees
// them.
TEST(CANdbNetwork, AWalkPastTheLastMessageStaysEnded)
{
    CANdbNetwork net;
    EXPECT_EQ(net.first_message(), nullptr);
    add_message(net, "A", 1);
    add_message(net, "B", 2);
    EXPECT_EQ(net.next_message(), nullptr) << "a walk of no message has ended too";
    EXPECT_EQ(net.first_message()->name, "A");
    EXPECT_EQ(net.next_message()->name, "B");
    EXPECT_EQ(net.next_message(), nullptr);
    add_message(net, "C", 3);
    add_message(net, "D", 4);
    EXPECT_EQ(net.next_message(), nullptr);
    EXPECT_EQ(net.first_message()->name, "A");
    EXPECT_EQ(net.next_message()->name, "B");
}

TEST(CANdbNetwork, DecodesOnlyTheMatchingMultiplexedSignals)
{
    CANdbNetwork net;
    CANdbMessage *m = add_message(net, "Mux", 0x200);
    add_signal(m, "Selector", 0, 4)->is_multiplexor = true;
    add_signal(m, "Always", 8, 8);
    add_signal(m, "Page0", 16, 8, 0);
    add_signal(m, "Page1", 16, 8, 1);
    add_signal(m, "Page1Far", 56, 8, 1);
    Observer observer(net);

    const uint8_t page1[] = {0x01, 0x11, 0x22, 0, 0, 0, 0, 0x33};
    EXPECT_EQ(net.decode_frame(0x200, page1, 8, nullptr), 1);
    EXPECT_EQ(observer.decoded.values,
              (std::map<std::string, int>{{"Selector", 1}, {"Always", 0x11}, {"Page1", 0x22}, {"Page1Far", 0x33}}));

    observer.decoded.values.clear();
    const uint8_t page0[] = {0x00, 0x11, 0x44};
    EXPECT_EQ(net.decode_frame(0x200, page0, 3, nullptr), 1);
    EXPECT_EQ(observer.decoded.values, (std::map<std::string, int>{{"Selector", 0}, {"Always", 0x11}, {"Page0", 0x44}}));

    // Without a readable multiplexor no multiplexed signal decodes.
    m->signal_list.first()->start_bit = 60;
    observer.decoded.values.clear();
    EXPECT_EQ(net.decode_frame(0x200, page1, 3, nullptr), 1);
    EXPECT_EQ(observer.decoded.values, (std::map<std::string, int>{{"Always", 0x11}}));

    EXPECT_EQ(net.decode_frame(0x201, page1, 8, nullptr), 0);
}

// Binds an extended-multiplexing record with the ranges to the signal.
void add_record(CANdbNetwork &net, CANdbSignal *signal, CANdbSignal *multiplexor,
                std::vector<std::pair<uint32_t, uint32_t>> ranges)
{
    auto group = std::make_unique<CANdbMuxGroup>(&net);
    for (const auto &r : ranges)
        group->add_range(r.first, r.second);
    group->set_multiplexor(multiplexor);
    signal->set_mux_group(std::move(group));
}

TEST(CANdbNetwork, ExtendedMultiplexingDecodesBySelectorRanges)
{
    CANdbNetwork net;
    CANdbMessage *m = add_message(net, "Ext", 0x300);
    // As a DBC file with SG_MUL_VAL_ lines leaves them: the top multiplexor
    // has lost its plain flag, the others are selected through their records.
    CANdbSignal *sel = add_signal(m, "Sel", 0, 8);
    CANdbSignal *sub = add_signal(m, "Sub", 8, 8, 1);
    CANdbSignal *leaf = add_signal(m, "Leaf", 16, 8, 2);
    CANdbSignal *inner = add_signal(m, "Inner", 24, 8); // "M" with a record of its own
    CANdbSignal *ring_a = add_signal(m, "RingA", 32, 8, 0);
    CANdbSignal *ring_b = add_signal(m, "RingB", 40, 8, 0);
    add_signal(m, "Plain", 48, 8, 1); // no record: Sel, the outermost multiplexor, selects it
    add_record(net, sub, sel, {{1, 1}});
    add_record(net, leaf, sub, {{2, 2}, {4, 6}});
    add_record(net, inner, sel, {{3, 3}});
    add_record(net, ring_a, ring_b, {{0, 255}});
    add_record(net, ring_b, ring_a, {{0, 255}});
    Observer observer(net);

    const struct {
        const char *what;
        std::vector<uint8_t> frame;
        std::map<std::string, int> decoded;
    } cases[] = {
        // The ring of records that name each other is read in full and never present.
        {"leaf in its second range",
         {1, 5, 0x33, 0x44, 7, 7, 0x55, 0},
         {{"Sel", 1}, {"Sub", 5}, {"Leaf", 0x33}, {"Plain", 0x55}}},
        {"leaf in its first range", {1, 2, 0x33}, {{"Sel", 1}, {"Sub", 2}, {"Leaf", 0x33}}},
        {"sub selects no leaf", {1, 3, 0x33}, {{"Sel", 1}, {"Sub", 3}}},
        {"sel selects the inner multiplexor", {3, 5, 0x33, 0x44, 7, 7, 0x55}, {{"Sel", 3}, {"Inner", 0x44}}},
        {"leaf not reached while sub is absent", {2, 5, 0x33}, {{"Sel", 2}}},
        {"sub outside the frame", {1}, {{"Sel", 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        observer.decoded.values.clear();
        EXPECT_EQ(net.decode_frame(0x300, c.frame.data(), static_cast<int>(c.frame.size()), nullptr), 1);
        EXPECT_EQ(observer.decoded.values, c.decoded);
    }
    const uint8_t frame[] = {1, 5, 0x33, 0x44, 7, 7, 0x55, 0};
    EXPECT_FALSE(m->signal_present(*ring_a, frame, 8)) << "a ring of records selects neither of its signals";
    EXPECT_TRUE(m->signal_present(*leaf, frame, 8));
}

// A record whose multiplexor the message lacks (the DBC reader warns and keeps
// it) leaves the choice to the plain multiplexor.
TEST(CANdbNetwork, RecordWithoutMultiplexorLeavesThePlainOneToDecide)
{
    CANdbNetwork net;
    CANdbMessage *m = add_message(net, "Orphan", 0x320);
    add_signal(m, "Selector", 0, 8)->is_multiplexor = true;
    add_record(net, add_signal(m, "Page1", 8, 8, 1), nullptr, {{0, 255}});
    Observer observer(net);
    const uint8_t page1[] = {1, 0x22};
    EXPECT_EQ(net.decode_frame(0x320, page1, 2, nullptr), 1);
    EXPECT_EQ(observer.decoded.values, (std::map<std::string, int>{{"Selector", 1}, {"Page1", 0x22}}));
    observer.decoded.values.clear();
    const uint8_t page0[] = {0, 0x22};
    EXPECT_EQ(net.decode_frame(0x320, page0, 2, nullptr), 1);
    EXPECT_EQ(observer.decoded.values, (std::map<std::string, int>{{"Selector", 0}}));
    // The plain multiplexor is in every frame, also where it carries a multiplexor value itself.
    CANdbSignal *selector = m->find_signal("Selector");
    selector->mux_value = 3;
    EXPECT_TRUE(m->signal_present(*selector, page0, 2));
}

TEST(CANdbNetwork, MultiplexorChainsReadNoByteBeyondTheFrame)
{
    CANdbNetwork net;
    CANdbMessage *m = add_message(net, "Chain", 0x310);
    CANdbSignal *top = add_signal(m, "Top", 16, 8); // outside a frame of two bytes
    CANdbSignal *mid = add_signal(m, "Mid", 0, 8);
    CANdbSignal *leaf = add_signal(m, "Leaf", 8, 8);
    add_record(net, mid, top, {{1, 1}});
    add_record(net, leaf, mid, {{1, 1}});
    // An unread multiplexor selects no range, not even one holding 0.
    CANdbSignal *zero = add_signal(m, "Zero", 8, 8);
    add_record(net, zero, top, {{0, 0}});
    Observer observer(net);
    const uint8_t buffer[8] = {1, 0x22, 1};
    EXPECT_EQ(net.decode_frame(0x310, buffer, 2, nullptr), 1);
    EXPECT_TRUE(observer.decoded.values.empty());
    EXPECT_EQ(net.decode_frame(0x310, buffer, 3, nullptr), 1);
    EXPECT_EQ(observer.decoded.values, (std::map<std::string, int>{{"Top", 1}, {"Mid", 1}, {"Leaf", 0x22}}));
}

TEST(CANdbNetwork, J1939KeysOfPdu1AndPdu2Identifiers)
{
    CANdbNetwork net;
    // PDU1 (PF 0xEA): data page and PF only, the destination byte is ignored.
    CANdbMessage *request = add_message(net, "Request", 0x18EA10FE, true);
    request->j1939_mode = CANdbJ1939FrameFormat;
    // PDU2 (PF 0xFE): the group extension belongs to the parameter group.
    CANdbMessage *status = add_message(net, "Status", 0x18FEF100, true);
    status->j1939_mode = CANdbJ1939FrameFormat;
    net.rehash_messages();
    const uint8_t byte[] = {0};
    EXPECT_EQ(net.decode_frame(0x98FEF105, byte, 1, nullptr), 0) << "no J1939 flag, no J1939 pass";
    net.j1939_frames = true;

    EXPECT_EQ(request->j1939_key(), 0x4000EA00u);
    EXPECT_EQ(status->j1939_key(), 0x4000FEF1u);
    EXPECT_EQ(net.find_message_by_j1939_key(0xEA00), request);
    EXPECT_EQ(net.find_message_by_j1939_key(0x1FEF1), nullptr) << "data page 1 is another group";
    EXPECT_EQ(net.find_message_by_j1939_key(0xFEF1), status);
    // Another message in the bucket of a key is not that key's group.
    ASSERT_EQ((0x10EF4u | kCANdbJ1939KeyBit) % CANdbNetwork::kHashBuckets, 0x101u);
    CANdbMessage *other = add_message(net, "Other", 0x101);
    EXPECT_EQ(net.find_message_by_j1939_key(0x10EF4), nullptr);
    EXPECT_EQ(net.find_message_by_id(0x101), other);

    add_signal(request, "R", 0, 8);
    add_signal(status, "S", 0, 8);
    Observer observer(net);
    const uint8_t data[] = {7};
    EXPECT_EQ(net.decode_frame(0x98EA2033, data, 1, nullptr), 1) << "other destination and source";
    EXPECT_EQ(net.decode_frame(0x98FEF105, data, 1, nullptr), 1) << "other source";
    EXPECT_EQ(net.decode_frame(0x98FEF205, data, 1, nullptr), 0) << "other group extension";
    EXPECT_EQ(observer.decoded.values, (std::map<std::string, int>{{"R", 7}, {"S", 7}}));

    CANdbMessage plain;
    plain.id = 0x18FEF1F1;
    plain.j1939_mode = CANdbJ1939Network;
    EXPECT_EQ(plain.j1939_key(), 0u) << "standard-frame messages have no key, whatever their mode";
    plain.extended = true;
    EXPECT_EQ(plain.j1939_key(), 0x4000F1F1u) << "the low 17 bits of the identifier, the last one too";
    EXPECT_TRUE(plain.is_j1939());
    // A new message has no J1939 mode: extended, it still has no key.
    CANdbMessage fresh;
    fresh.id = 0x18FEF100;
    fresh.extended = true;
    EXPECT_FALSE(fresh.is_j1939());
    EXPECT_EQ(fresh.j1939_key(), 0u);
}

// The buckets are made in blocks as keys reach them: identifiers of the
// first, a middle and the last buckets are found and decoded.
TEST(CANdbNetwork, IdentifiersOfEveryBlockOfBucketsAreFound)
{
    CANdbNetwork net;
    const uint32_t ids[] = {0, 64, 2050, CANdbNetwork::kHashBuckets - 70, CANdbNetwork::kHashBuckets - 1,
                            CANdbNetwork::kHashBuckets + 5};
    for (uint32_t id : ids)
        add_signal(add_message(net, ("M" + std::to_string(id)).c_str(), id), "S", 0, 8);
    const uint8_t data[] = {3};
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        ASSERT_NE(net.find_message_by_id(id), nullptr);
        EXPECT_EQ(net.find_message_by_id(id)->id, id);
        EXPECT_EQ(net.decode_frame(id, data, 1, nullptr), 1);
    }
    EXPECT_EQ(net.find_message_by_id(CANdbNetwork::kHashBuckets - 2), nullptr);
}

// Clearing the hash forgets every block, so nothing is found until the
// messages are hashed again, and a network cleared before it held a message
// makes its blocks anew.
TEST(CANdbNetwork, AClearedHashFindsNothingUntilRehashed)
{
    CANdbNetwork net;
    add_message(net, "First", 5);
    add_message(net, "Later", 2050);
    net.clear_hash();
    EXPECT_EQ(net.find_message_by_id(5), nullptr);
    EXPECT_EQ(net.find_message_by_id(2050), nullptr);
    net.rehash_messages();
    ASSERT_NE(net.find_message_by_id(5), nullptr);
    EXPECT_EQ(net.find_message_by_id(5)->name, "First");
    ASSERT_NE(net.find_message_by_id(2050), nullptr);
    EXPECT_EQ(net.find_message_by_id(2050)->name, "Later");

    CANdbNetwork empty;
    empty.clear_hash();
    add_message(empty, "New", 7);
    ASSERT_NE(empty.find_message_by_id(7), nullptr);
    EXPECT_EQ(empty.find_message_by_id(7)->name, "New");
}

TEST(CANdbNetwork, J1939PassFallsBackToThePlainIdentifier)
{
    CANdbNetwork net;
    CANdbMessage *m = add_message(net, "Proprietary", 0x18FF0000, true);
    add_signal(m, "Value", 0, 8);
    // A network-wide J1939 network whose key for this message (0xFF0000 & 0x1FFFF)
    // is not the frame's parameter group.
    net.j1939_network = true;
    m->j1939_mode = CANdbJ1939Network;
    // Parameter group 0 (PDU1, destination 0x00, source 0x03).
    CANdbMessage *group0 = add_message(net, "Group0", 0x0C000003, true);
    group0->j1939_mode = CANdbJ1939FrameFormat;
    add_signal(group0, "Group0Value", 0, 8);
    net.rehash_messages();
    Observer observer(net);
    const uint8_t data[] = {9};
    EXPECT_EQ(net.decode_frame(0x98FF0000, data, 1, nullptr), 1);
    EXPECT_EQ(observer.decoded.values, (std::map<std::string, int>{{"Value", 9}}));
    // Standard frames take no J1939 pass, though 0x003 would give the key of
    // parameter group 0.
    observer.decoded.values.clear();
    EXPECT_EQ(net.decode_frame(0x003, data, 1, nullptr), 0);
    EXPECT_TRUE(observer.decoded.values.empty());
}

TEST(CANdbNetwork, J1939KeysInABucketsOverflowChain)
{
    CANdbNetwork net;
    ASSERT_EQ((0x10EF4u | kCANdbJ1939KeyBit) % CANdbNetwork::kHashBuckets, 0x101u);
    add_message(net, "Plain", 0x101);
    CANdbMessage *j1939 = add_message(net, "Group", 0x10EF4, true);
    j1939->j1939_mode = CANdbJ1939Network;
    net.rehash_messages();
    EXPECT_EQ(net.find_message_by_j1939_key(0x10EF4), j1939) << "behind the first message of its key's bucket";
    EXPECT_EQ(net.find_message_by_j1939_key(0x10EF5), nullptr) << "an empty bucket of a used block";
}

TEST(CANdbNetwork, IdentifierAndJ1939KeySharingABucketDecodeOnce)
{
    CANdbNetwork net;
    net.j1939_network = true;
    // 0x800C0100 and its key 0x40000100 fall into the same bucket.
    ASSERT_EQ((0xC0100u | kCANdbExtendedBit) % CANdbNetwork::kHashBuckets,
              (0x100u | kCANdbJ1939KeyBit) % CANdbNetwork::kHashBuckets);
    auto owned = std::make_unique<CANdbMessage>("Shared");
    owned->id = 0xC0100;
    owned->extended = true;
    owned->j1939_mode = CANdbJ1939Network;
    CANdbMessage *m = net.insert_message(std::move(owned));
    int calls = 0;
    CANdbSignal *s = add_signal(m, "V", 0, 8);
    s->add_observer([](void *context, const CANdbSignalValue *, void *) { ++*static_cast<int *>(context); }, &calls);

    const uint8_t data[] = {1};
    EXPECT_EQ(net.decode_frame(0xC0100 | kCANdbExtendedBit, data, 1, nullptr), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(net.find_message_by_j1939_key(0x100), m);
    net.rehash_messages();
    EXPECT_EQ(net.decode_frame(0xC0100 | kCANdbExtendedBit, data, 1, nullptr), 1) << "after a rehash too";

    // Other messages first in the bucket put the shared one into the
    // overflow chain, at its head or behind another node.
    for (int others : {1, 2}) {
        SCOPED_TRACE(others);
        CANdbNetwork crowded;
        crowded.j1939_network = true;
        ASSERT_EQ(0x340u, (0xC0100u | kCANdbExtendedBit) % CANdbNetwork::kHashBuckets);
        ASSERT_EQ(0x340u, (0xEC3u | kCANdbExtendedBit) % CANdbNetwork::kHashBuckets);
        add_message(crowded, "Standard", 0x340);
        if (others == 2)
            add_message(crowded, "Extended", 0xEC3, true);
        CANdbMessage *shared = add_message(crowded, "Shared", 0xC0100, true);
        shared->j1939_mode = CANdbJ1939Network;
        crowded.rehash_messages();
        int shared_calls = 0;
        add_signal(shared, "V", 0, 8)->add_observer(
            [](void *context, const CANdbSignalValue *, void *) { ++*static_cast<int *>(context); }, &shared_calls);
        EXPECT_EQ(crowded.decode_frame(0xC0100 | kCANdbExtendedBit, data, 1, nullptr), 1);
        EXPECT_EQ(shared_calls, 1);
    }
}

// A bucket walked from its first slot through its chain answers the message
// inserted first among those of an identifier.
TEST(CANdbNetwork, MessagesSharingABucketOrAnIdentifier)
{
    CANdbNetwork net;
    const uint32_t n = CANdbNetwork::kHashBuckets;
    CANdbMessage *first = add_message(net, "First", 100);
    CANdbMessage *second = add_message(net, "Second", 100 + n);
    CANdbMessage *third = add_message(net, "Third", 100 + 2 * n);
    add_message(net, "Twin", 100);
    EXPECT_EQ(net.find_message_by_id(100), first);
    EXPECT_EQ(net.find_message_by_id(100 + n), second);
    EXPECT_EQ(net.find_message_by_id(100 + 2 * n), third);
    // Decoding walks the whole chain and takes every message of the identifier.
    const uint8_t data[] = {0};
    EXPECT_EQ(net.decode_frame(100 + n, data, 1, nullptr), 1);
    EXPECT_EQ(net.decode_frame(100, data, 1, nullptr), 2);
}

TEST(CANdbNetwork, FlexRayMessagesDecodeInTheirCyclesOnly)
{
    // Repetitions of powers of two and the others a FlexRay 3 cluster may use;
    // one below 1 stands for every cycle, one above 64 for its base cycle
    // alone (a step past the int range from cycle 63 must not wrap round to
    // an earlier cycle), a base cycle below 0 for cycle 0.
    const struct {
        int base;
        int repetition;
    } rows[] = {{1, 4}, {0, 5}, {3, 10}, {2, 0}, {2, -1}, {-1, 4}, {0, 100}, {1, INT_MAX}, {63, INT_MAX}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "base " << row.base << ", repetition " << row.repetition);
        CANdbNetwork net;
        net.flexray = true;
        // An odd slot sets bit 6 of the frame's key, just above the cycle.
        auto m = std::make_unique<CANdbMessage>("Slot11");
        m->id = 11;
        m->base_cycle = row.base;
        m->cycle_repetition = row.repetition;
        add_signal(m.get(), "V", 0, 8);
        net.insert_message(std::move(m));
        Observer observer(net);
        const uint8_t data[] = {3};
        std::vector<int> decoded_cycles;
        for (uint32_t cycle = 0; cycle < 64; ++cycle) {
            observer.decoded.values.clear();
            const int matched = net.decode_frame(11 * 64 + cycle, data, 1, nullptr);
            EXPECT_EQ(matched, observer.decoded.values.empty() ? 0 : 1);
            if (matched)
                decoded_cycles.push_back(static_cast<int>(cycle));
        }
        std::vector<int> expected;
        for (int c = std::max(row.base, 0); c < 64; c += std::min(std::max(row.repetition, 1), 64))
            expected.push_back(c);
        EXPECT_EQ(decoded_cycles, expected);
        EXPECT_EQ(net.decode_frame(12 * 64 + expected.front(), data, 1, nullptr), 0) << "another slot";
    }

    // On a CAN network a repetition has no say.
    CANdbNetwork can;
    CANdbMessage *m = add_message(can, "Can", 0x101);
    m->cycle_repetition = 4;
    add_signal(m, "V", 0, 8);
    Observer observer(can);
    const uint8_t data[] = {3};
    EXPECT_EQ(can.decode_frame(0x101, data, 1, nullptr), 1);
    EXPECT_EQ(observer.decoded.values["V"], 3);
}

// A network with the attribute definitions of the post-load passes.
struct PostLoadNetwork : CANdbNetwork {
    CANdbAttributeDef *frame_format =
        add_attribute_def(std::make_unique<CANdbAttributeDef>("VFrameFormat", CANdbAttrEnum, CANdbObjectMessage));
    CANdbAttributeDef *brs =
        add_attribute_def(std::make_unique<CANdbAttributeDef>("CANFD_BRS", CANdbAttrEnum, CANdbObjectMessage));

    PostLoadNetwork()
    {
        const char *entries[] = {"StandardCAN", "ExtendedCAN", "reserved", "J1939PG", "reserved",
                                 "reserved", "reserved", "reserved", "reserved", "reserved",
                                 "reserved", "reserved", "reserved", "reserved", "StandardCAN_FD",
                                 "ExtendedCAN_FD"};
        for (int i = 0; i < 16; ++i)
            frame_format->add_enum_value(entries[i], i);
        brs->add_enum_value("0", 0);
        brs->add_enum_value("1", 1);
    }
    void set_int(CANdbAttributeValueList &list, CANdbAttributeDef *def, int value)
    {
        list.append(std::make_unique<CANdbAttributeValue>(def))->int_value = value;
    }
    void set_text(CANdbAttributeValueList &list, CANdbAttributeDef *def, const char *text)
    {
        list.append(std::make_unique<CANdbAttributeValue>(def))->set_string(text);
    }
};

TEST(CANdbNetwork, PostLoadPassesApplyFrameFormatsAndBusType)
{
    PostLoadNetwork net;
    CANdbAttributeDef *bus_type =
        net.add_attribute_def(std::make_unique<CANdbAttributeDef>("BusType", CANdbAttrString, CANdbObjectNetwork));
    net.set_text(net.attributes, bus_type, "CAN FD");

    // Each frame starts with the other extended flag than its format gives.
    CANdbMessage *fd = add_message(net, "Fd", 0x123, true);
    net.set_int(fd->attributes, net.frame_format, 14);
    net.set_int(fd->attributes, net.brs, 1);
    CANdbMessage *ext_fd = add_message(net, "ExtFd", 0x1234567);
    net.set_int(ext_fd->attributes, net.frame_format, 15);
    CANdbMessage *now_std = add_message(net, "NowStd", 0x7FF, true);
    net.set_int(now_std->attributes, net.frame_format, 0);
    CANdbMessage *pg = add_message(net, "Pgn", 0x18FEF100);
    net.set_int(pg->attributes, net.frame_format, 3);
    CANdbMessage *none = add_message(net, "NoValue", 0x10);
    CANdbMessage *reserved = add_message(net, "Reserved", 0x20);
    net.set_int(reserved->attributes, net.frame_format, 2);
    // A switch of another value type counts where it is not zero.
    CANdbAttributeDef float_brs("CANFD_BRS", CANdbAttrFloat, CANdbObjectMessage);
    CANdbMessage *float_off = add_message(net, "FloatOff", 0x30);
    float_off->attributes.append(std::make_unique<CANdbAttributeValue>(&float_brs))->double_value = 0.0;
    CANdbMessage *float_on = add_message(net, "FloatOn", 0x31);
    float_on->attributes.append(std::make_unique<CANdbAttributeValue>(&float_brs))->double_value = 0.5;
    CANdbAttributeDef int_brs("CANFD_BRS", CANdbAttrInt, CANdbObjectMessage);
    CANdbMessage *int_on = add_message(net, "IntOn", 0x32);
    int_on->attributes.append(std::make_unique<CANdbAttributeValue>(&int_brs))->int_value = 5;
    // A text is no number: even "1" switches nothing.
    CANdbAttributeDef text_brs("CANFD_BRS", CANdbAttrString, CANdbObjectMessage);
    CANdbMessage *text_on = add_message(net, "TextOn", 0x33);
    text_on->attributes.append(std::make_unique<CANdbAttributeValue>(&text_brs))->set_string("1");
    // Nor does a value of another tool chain's type, kept as written.
    CANdbAttributeDef other_brs("CANFD_BRS", CANdbAttrNone, CANdbObjectMessage);
    CANdbMessage *other_on = add_message(net, "OtherOn", 0x35);
    other_on->attributes.append(std::make_unique<CANdbAttributeValue>(&other_brs))->string_value = "1";
    CANdbMessage *enum_off = add_message(net, "EnumOff", 0x34);
    net.set_int(enum_off->attributes, net.brs, 0);

    net.apply_can_fd_attributes();
    EXPECT_FALSE(float_off->bit_rate_switch);
    EXPECT_TRUE(float_on->bit_rate_switch);
    EXPECT_TRUE(int_on->bit_rate_switch);
    EXPECT_FALSE(text_on->bit_rate_switch);
    EXPECT_FALSE(other_on->bit_rate_switch);
    EXPECT_FALSE(enum_off->bit_rate_switch);
    EXPECT_TRUE(net.can_fd);
    EXPECT_TRUE(fd->can_fd);
    EXPECT_TRUE(fd->bit_rate_switch);
    EXPECT_TRUE(ext_fd->can_fd);
    EXPECT_FALSE(ext_fd->bit_rate_switch);
    EXPECT_FALSE(now_std->can_fd);

    net.apply_j1939_attributes();
    EXPECT_FALSE(net.j1939_network);
    EXPECT_TRUE(net.j1939_frames);
    EXPECT_TRUE(fd->can_fd);
    EXPECT_FALSE(fd->extended);
    EXPECT_TRUE(ext_fd->can_fd);
    EXPECT_TRUE(ext_fd->extended);
    EXPECT_FALSE(reserved->extended) << "an entry of no known format changes nothing";
    EXPECT_EQ(reserved->j1939_mode, CANdbJ1939None);
    EXPECT_FALSE(now_std->extended);
    EXPECT_EQ(pg->j1939_mode, CANdbJ1939FrameFormat);
    EXPECT_TRUE(pg->extended);
    EXPECT_EQ(none->j1939_mode, CANdbJ1939None);
    for (const CANdbMessage *classic : {now_std, pg, none, reserved})
        EXPECT_FALSE(classic->can_fd) << classic->name;
    // The hash follows the changed flags and the new J1939 keys.
    EXPECT_EQ(net.find_message_by_id(0x7FF), now_std);
    EXPECT_EQ(net.find_message_by_id(0x7FF | kCANdbExtendedBit), nullptr);
    EXPECT_EQ(net.find_message_by_j1939_key(0xFEF1), pg);
}

TEST(CANdbNetwork, FrameFormatThatChangesTheExtendedFlagRehashes)
{
    // No J1939 message: only the changed extended flag calls for a new hash.
    PostLoadNetwork net;
    CANdbMessage *now_std = add_message(net, "NowStd", 0x7FF, true);
    net.set_int(now_std->attributes, net.frame_format, 0);
    CANdbMessage *now_ext = add_message(net, "NowExt", 0x123);
    net.set_int(now_ext->attributes, net.frame_format, 1);
    // A later message already under the new key gives way to the earlier one.
    add_message(net, "Twin", 0x123, true);
    net.apply_j1939_attributes();
    EXPECT_EQ(net.find_message_by_id(0x7FF), now_std);
    EXPECT_EQ(net.find_message_by_id(0x123 | kCANdbExtendedBit), now_ext);
    EXPECT_EQ(net.find_message_by_id(0x123), nullptr);

    // A standard frame that becomes extended alone.
    PostLoadNetwork only_ext;
    CANdbMessage *alone = add_message(only_ext, "Alone", 0x124);
    only_ext.set_int(alone->attributes, only_ext.frame_format, 1);
    only_ext.apply_j1939_attributes();
    EXPECT_EQ(only_ext.find_message_by_id(0x124 | kCANdbExtendedBit), alone);

    // An extended frame that becomes standard alone.
    PostLoadNetwork only_std;
    CANdbMessage *lone = add_message(only_std, "Lone", 0x125, true);
    only_std.set_int(lone->attributes, only_std.frame_format, 0);
    only_std.apply_j1939_attributes();
    EXPECT_EQ(only_std.find_message_by_id(0x125), lone);

    // A network of J1939 groups alone, already extended: the new keys call for the new hash.
    PostLoadNetwork only_groups;
    CANdbMessage *group = add_message(only_groups, "Group", 0x18FEF100, true);
    only_groups.set_int(group->attributes, only_groups.frame_format, 3);
    only_groups.apply_j1939_attributes();
    EXPECT_EQ(only_groups.find_message_by_j1939_key(0xFEF1), group);
}

TEST(CANdbNetwork, BusTypeOtherThanCanFd)
{
    for (const char *text : {"", "CAN"}) {
        PostLoadNetwork net;
        CANdbAttributeDef *bus_type =
            net.add_attribute_def(std::make_unique<CANdbAttributeDef>("BusType", CANdbAttrString, CANdbObjectNetwork));
        net.set_text(net.attributes, bus_type, text);
        net.can_fd = true;
        net.apply_can_fd_attributes();
        EXPECT_FALSE(net.can_fd) << text;
    }
    // A "BusType" defined for messages has no say, whatever value the network holds.
    PostLoadNetwork net;
    CANdbAttributeDef *message_bus_type =
        net.add_attribute_def(std::make_unique<CANdbAttributeDef>("BusType", CANdbAttrString, CANdbObjectMessage));
    net.set_text(net.attributes, message_bus_type, "CAN FD");
    net.apply_can_fd_attributes();
    EXPECT_FALSE(net.can_fd);
}

// A "VFrameFormat" that is no enumeration, or one for the network, changes
// no message: no format, no CAN FD, no bit-rate switch, no J1939 groups.
TEST(CANdbNetwork, FrameFormatOfAnotherTypeOrKindIsPassedOver)
{
    for (const auto &kind : {std::make_pair(CANdbAttrInt, CANdbObjectMessage),
                             std::make_pair(CANdbAttrEnum, CANdbObjectNetwork)}) {
        SCOPED_TRACE(testing::Message() << "type " << kind.first << ", object kind " << kind.second);
        CANdbNetwork net;
        CANdbAttributeDef *format =
            net.add_attribute_def(std::make_unique<CANdbAttributeDef>("VFrameFormat", kind.first, kind.second));
        int index = 0;
        for (const char *entry : {"StandardCAN", "ExtendedCAN", "ExtendedCAN_FD", "J1939PG"})
            format->add_enum_value(entry, index++);
        CANdbAttributeDef *brs =
            net.add_attribute_def(std::make_unique<CANdbAttributeDef>("CANFD_BRS", CANdbAttrInt, CANdbObjectMessage));
        CANdbMessage *m = add_message(net, "Std", 0x123);
        m->attributes.append(std::make_unique<CANdbAttributeValue>(format))->int_value = 2;
        m->attributes.append(std::make_unique<CANdbAttributeValue>(brs))->int_value = 1;
        net.apply_can_fd_attributes();
        net.apply_j1939_attributes();
        EXPECT_FALSE(m->can_fd);
        EXPECT_FALSE(m->bit_rate_switch);
        EXPECT_FALSE(m->extended);
        EXPECT_FALSE(net.j1939_frames);
        EXPECT_EQ(net.find_message_by_id(0x123), m);
    }
}

TEST(CANdbNetwork, J1939PgnAttributeMakesEveryMessageJ1939)
{
    CANdbNetwork net;
    CANdbAttributeDef *pgn =
        net.add_attribute_def(std::make_unique<CANdbAttributeDef>("J1939PGN", CANdbAttrInt, CANdbObjectNetwork));
    net.attributes.append(std::make_unique<CANdbAttributeValue>(pgn))->int_value = 1;
    CANdbMessage *m = add_message(net, "Eec1", 0xF004, true);
    // A frame format that is no enumeration is passed over.
    CANdbAttributeDef *format =
        net.add_attribute_def(std::make_unique<CANdbAttributeDef>("VFrameFormat", CANdbAttrInt, CANdbObjectMessage));
    m->attributes.append(std::make_unique<CANdbAttributeValue>(format))->int_value = 1;
    net.apply_j1939_attributes();
    EXPECT_TRUE(net.j1939_network);
    EXPECT_EQ(m->j1939_mode, CANdbJ1939Network);
    EXPECT_EQ(net.find_message_by_j1939_key(0xF004), m);
    // The flag alone opens the J1939 pass: the group from source 0x00 at priority 3.
    const uint8_t byte[] = {0};
    EXPECT_EQ(net.decode_frame(0x0CF00400 | kCANdbExtendedBit, byte, 1, nullptr), 1);

    // Only an INT of 1 makes the network J1939; the flag goes otherwise.
    const struct {
        int type;
        int value;
    } others[] = {{CANdbAttrInt, 0}, {CANdbAttrInt, 2}, {CANdbAttrHex, 1}, {CANdbAttrEnum, 1}};
    for (const auto &other : others) {
        SCOPED_TRACE(testing::Message() << "type " << other.type << ", value " << other.value);
        CANdbNetwork plain;
        CANdbAttributeDef *def =
            plain.add_attribute_def(std::make_unique<CANdbAttributeDef>("J1939PGN", other.type, CANdbObjectNetwork));
        plain.attributes.append(std::make_unique<CANdbAttributeValue>(def))->int_value = other.value;
        CANdbMessage *message = add_message(plain, "Eec1", 0xF004, true);
        plain.j1939_network = true;
        plain.apply_j1939_attributes();
        EXPECT_FALSE(plain.j1939_network);
        EXPECT_EQ(message->j1939_mode, CANdbJ1939None);
    }
}

// The J1939-frames flag follows an entry "J1939PG" wherever it stands in the
// enumeration.
TEST(CANdbNetwork, J1939FramesFlagFollowsTheEntry)
{
    for (const auto &entries : {std::vector<const char *>{"J1939PG", "ExtendedCAN"},
                                std::vector<const char *>{"StandardCAN", "ExtendedCAN"}}) {
        CANdbNetwork net;
        CANdbAttributeDef *format =
            net.add_attribute_def(std::make_unique<CANdbAttributeDef>("VFrameFormat", CANdbAttrEnum, CANdbObjectMessage));
        for (size_t i = 0; i < entries.size(); ++i)
            format->add_enum_value(entries[i], static_cast<int>(i));
        net.apply_j1939_attributes();
        EXPECT_EQ(net.j1939_frames, std::string(entries[0]) == "J1939PG") << entries[0];
    }
}

TEST(CANdbNetwork, SignSignalsAreResolvedByAttribute)
{
    CANdbAttributeDef foreign_def("SignSignal", CANdbAttrNone, CANdbObjectSignal);
    CANdbNetwork net;
    CANdbAttributeDef *sign_def =
        net.add_attribute_def(std::make_unique<CANdbAttributeDef>("SignSignal", CANdbAttrString, CANdbObjectSignal));
    CANdbMessage *m = add_message(net, "Speed", 0x300);
    CANdbSignal *speed = add_signal(m, "Speed", 0, 7);
    speed->maximum = 120;
    CANdbSignal *sign = add_signal(m, "SpeedSign", 7, 1);
    CANdbSignal *dangling = add_signal(m, "Dangling", 8, 8);
    speed->attributes.append(std::make_unique<CANdbAttributeValue>(sign_def))->set_string("SpeedSign");
    dangling->attributes.append(std::make_unique<CANdbAttributeValue>(sign_def))->set_string("NoSuchSignal");
    // A value of another type names no signal, nor does an empty text, even
    // beside a signal without a name.
    CANdbSignal *foreign = add_signal(m, "Foreign", 16, 8);
    foreign->attributes.append(std::make_unique<CANdbAttributeValue>(&foreign_def))->string_value = "SpeedSign";
    CANdbSignal *blank = add_signal(m, "Blank", 24, 8);
    blank->attributes.append(std::make_unique<CANdbAttributeValue>(sign_def));
    // A signal without a name is passed over.
    CANdbSignal *nameless = add_signal(m, "", 32, 8);
    nameless->attributes.append(std::make_unique<CANdbAttributeValue>(sign_def))->set_string("SpeedSign");
    // A minimum of its own is kept.
    CANdbSignal *ranged = add_signal(m, "Ranged", 40, 8);
    ranged->minimum = -5;
    ranged->maximum = 120;
    ranged->attributes.append(std::make_unique<CANdbAttributeValue>(sign_def))->set_string("SpeedSign");
    // A signal signed already keeps its type and its minimum of 0.
    CANdbSignal *signed_already = add_signal(m, "SignedAlready", 48, 8);
    signed_already->value_type = CANdbRawSigned;
    signed_already->update_value_kind();
    signed_already->maximum = 100;
    signed_already->attributes.append(std::make_unique<CANdbAttributeValue>(sign_def))->set_string("SpeedSign");
    // "VorzeichenSignal" comes first when it is a text; one of another type
    // leaves the choice to "SignSignal".
    CANdbAttributeDef *vorzeichen_def = net.add_attribute_def(
        std::make_unique<CANdbAttributeDef>("VorzeichenSignal", CANdbAttrString, CANdbObjectSignal));
    CANdbAttributeDef foreign_vorzeichen("VorzeichenSignal", CANdbAttrInt, CANdbObjectSignal);
    CANdbSignal *german = add_signal(m, "German", 56, 4);
    german->attributes.append(std::make_unique<CANdbAttributeValue>(sign_def))->set_string("Dangling");
    german->attributes.append(std::make_unique<CANdbAttributeValue>(vorzeichen_def))->set_string("SpeedSign");
    CANdbSignal *fallback = add_signal(m, "Fallback", 60, 4);
    fallback->attributes.append(std::make_unique<CANdbAttributeValue>(&foreign_vorzeichen))->int_value = 1;
    fallback->attributes.append(std::make_unique<CANdbAttributeValue>(sign_def))->set_string("SpeedSign");

    net.resolve_sign_signals(m);
    EXPECT_EQ(nameless->sign_signal, nullptr);
    EXPECT_EQ(signed_already->sign_signal, sign);
    EXPECT_EQ(signed_already->minimum, 0.0);
    EXPECT_EQ(german->sign_signal, sign);
    EXPECT_EQ(fallback->sign_signal, sign);
    EXPECT_EQ(foreign->sign_signal, nullptr);
    EXPECT_EQ(blank->sign_signal, nullptr);
    EXPECT_EQ(ranged->sign_signal, sign);
    EXPECT_EQ(ranged->minimum, -5.0);
    EXPECT_EQ(speed->sign_signal, sign);
    EXPECT_EQ(speed->value_type, CANdbRawSigned);
    EXPECT_EQ(speed->value_kind, CANdbKindSigned);
    EXPECT_EQ(speed->minimum, -120.0);
    EXPECT_EQ(dangling->sign_signal, nullptr);
    EXPECT_EQ(dangling->value_type, CANdbRawUnsigned);

    Observer observer(net);
    const uint8_t data[] = {0x80 | 42};
    net.decode_frame(0x300, data, 1, nullptr);
    EXPECT_EQ(observer.decoded.values["Speed"], -42);
}

TEST(CANdbNetwork, ExtendedMultiplexingRecordsFollowTheirMultiplexor)
{
    CANdbNetwork net;
    CANdbMessage *m = add_message(net, "Ext", 0x400);
    auto owned_group = std::make_unique<CANdbMuxGroup>(&net);
    CANdbMuxGroup *group = owned_group.get();
    group->set_multiplexor_name("Selector");
    EXPECT_EQ(group->add_range(1, 3), 0);
    group->add_range(7, 7);
    auto owned_dependent = std::make_unique<CANdbSignal>("Dependent");
    owned_dependent->set_mux_group(std::move(owned_group));
    EXPECT_EQ(net.mux_group_count, 1);

    CANdbSignal *selector = add_signal(m, "Selector", 0, 8);
    selector->is_multiplexor = true;
    CANdbSignal *dependent = m->insert_signal(std::move(owned_dependent));
    EXPECT_EQ(group->multiplexor, selector) << "bound by name when the signal joins the message";
    EXPECT_EQ(dependent->message, m);
    EXPECT_EQ(m->insert_signal(nullptr), nullptr);
    // A record without a multiplexor name binds to no signal, a nameless one neither.
    {
        CANdbNetwork loose_net;
        CANdbMessage *loose_message = add_message(loose_net, "Loose", 0x402);
        add_signal(loose_message, "", 8, 8);
        auto unnamed_group = std::make_unique<CANdbMuxGroup>(&loose_net);
        CANdbMuxGroup *unnamed = unnamed_group.get();
        auto owned_loose = std::make_unique<CANdbSignal>("Loose");
        owned_loose->set_mux_group(std::move(unnamed_group));
        loose_message->insert_signal(std::move(owned_loose));
        EXPECT_EQ(unnamed->multiplexor, nullptr);
    }
    EXPECT_TRUE(selector->has_dependent(group));
    EXPECT_EQ(m->multiplexor(), selector);
    uint32_t low = 0, high = 0;
    EXPECT_EQ(group->range_count(), 2);
    EXPECT_TRUE(group->range_at(0, low, high));
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(1u, 3u));
    EXPECT_TRUE(group->range_at(1, low, high));
    EXPECT_EQ(low, 7u);
    EXPECT_FALSE(group->range_at(2, low, high));
    EXPECT_FALSE(group->range_at(-1, low, high));

    // The multiplexor may go first: the record forgets it.
    m->signal_list.take(selector).reset();
    EXPECT_EQ(group->multiplexor, nullptr);
    dependent->set_mux_group(nullptr);
    EXPECT_EQ(net.mux_group_count, 0);

    // A multiplexor with its own record is no plain multiplexor.
    CANdbMessage *cascade = add_message(net, "Cascade", 0x401);
    CANdbSignal *inner = add_signal(cascade, "Inner", 0, 4);
    inner->is_multiplexor = true;
    inner->set_mux_group(std::make_unique<CANdbMuxGroup>(&net));
    CANdbSignal *outer = add_signal(cascade, "Outer", 4, 4);
    outer->is_multiplexor = true;
    EXPECT_EQ(cascade->multiplexor(), outer);
}

TEST(CANdbNetwork, ResetSignalCodesLikeANewOneAndForgetsItsDependents)
{
    CANdbNode receiver("Receiver");
    CANdbSignal signal("Used");
    signal.add_receiver(&receiver);
    signal.factor = 2.0;
    signal.minimum = signal.maximum = signal.offset = 5.0;
    signal.start_bit = 8;
    signal.length = 16;
    signal.mux_value = 3;
    signal.byte_order = CANdbMotorola;
    signal.value_type = CANdbRawSigned;
    signal.value_kind = CANdbKindSigned;
    signal.is_multiplexor = true;
    signal.physical_ranges.push_back(CANdbPhysicalRange{0, 10, 2.0, 1.0, "V"});
    CANdbSignal sign("Sign");
    signal.sign_signal = &sign;
    CANdbMessage owner("Owner");
    signal.message = &owner;
    signal.add_observer([](void *, const CANdbSignalValue *, void *) {}, nullptr);
    signal.set_mux_group(std::make_unique<CANdbMuxGroup>(nullptr));
    CANdbMuxGroup first(nullptr), second(nullptr), other(nullptr);
    EXPECT_FALSE(signal.has_dependent(&first)) << "a signal that no record names has none";
    signal.remove_dependent(&first);
    signal.add_dependent(nullptr);
    EXPECT_FALSE(signal.has_dependents()) << "taking out from none and adding no record leave it with none";
    first.set_multiplexor(&signal);
    second.set_multiplexor(&signal);
    EXPECT_TRUE(signal.has_dependent(&first)) << "a second record keeps the first";
    EXPECT_TRUE(signal.has_dependent(&second));
    CANdbSignal stranger("Stranger");
    other.set_multiplexor(&stranger);
    signal.add_dependent(&other);
    EXPECT_FALSE(signal.has_dependent(&other)) << "a record naming another multiplexor is no dependent";

    signal.reset();
    const CANdbSignal fresh;
    EXPECT_EQ(signal.name, fresh.name);
    EXPECT_EQ(std::make_tuple(signal.factor, signal.minimum, signal.maximum, signal.offset),
              std::make_tuple(fresh.factor, fresh.minimum, fresh.maximum, fresh.offset));
    EXPECT_EQ(std::make_tuple(signal.start_bit, signal.length, signal.mux_value),
              std::make_tuple(fresh.start_bit, fresh.length, fresh.mux_value));
    EXPECT_EQ(std::make_tuple(signal.byte_order, signal.value_type, signal.value_kind),
              std::make_tuple(fresh.byte_order, fresh.value_type, fresh.value_kind));
    EXPECT_EQ(std::make_tuple(signal.is_multiplexor, signal.physical_ranges.size(), signal.sign_signal, signal.message,
                              signal.has_observers()),
              std::make_tuple(false, size_t(0), nullptr, nullptr, false));
    EXPECT_EQ(signal.mux_group(), nullptr);
    EXPECT_EQ(first.multiplexor, nullptr);
    EXPECT_FALSE(signal.has_dependent(&first)) << "the records it let go are no longer its dependents";
    EXPECT_FALSE(signal.has_dependents());
    EXPECT_TRUE(signal.receivers.empty());
    EXPECT_TRUE(receiver.received.empty());

    // A record lets go of its multiplexor when released and when it goes.
    second.set_multiplexor(&signal);
    second.set_multiplexor_name("Used");
    second.add_range(1, 2);
    second.release();
    EXPECT_EQ(std::make_tuple(second.multiplexor, second.multiplexor_name, second.range_count()),
              std::make_tuple(nullptr, std::string(), 0));
    EXPECT_FALSE(signal.has_dependents());
    {
        CANdbMuxGroup scoped(nullptr);
        scoped.set_multiplexor(&signal);
        EXPECT_TRUE(signal.has_dependents());
    }
    EXPECT_FALSE(signal.has_dependents());
}

TEST(CANdbNetwork, NodesKnowTheirMessagesAndSignals)
{
    CANdbNetwork net;
    CANdbNode *engine = net.insert_node(std::make_unique<CANdbNode>("Engine"));
    CANdbNode *gateway = net.insert_node(std::make_unique<CANdbNode>("Gateway"));
    CANdbMessage *m = add_message(net, "Rpm", 0x100);
    CANdbSignal *s = add_signal(m, "Rpm", 0, 16);
    m->set_transmitter(engine);
    m->set_transmitter(engine);
    s->add_receiver(gateway);
    s->add_receiver(gateway);
    EXPECT_EQ(engine->transmitted.size(), 1u);
    EXPECT_EQ(gateway->received.size(), 1u);
    EXPECT_EQ(s->receivers.size(), 1u);
    m->set_transmitter(gateway);
    EXPECT_TRUE(engine->transmitted.empty());
    EXPECT_EQ(gateway->transmitted.front(), m);
    EXPECT_EQ(net.find_node("Gateway"), gateway);
    EXPECT_EQ(net.first_node(), engine);

    // A message dropped by a reader leaves no trace in the nodes.
    auto dropped = std::make_unique<CANdbMessage>("Dropped");
    dropped->set_transmitter(engine);
    CANdbSignal *ds = add_signal(dropped.get(), "D", 0, 1);
    ds->add_receiver(gateway);
    dropped.reset();
    EXPECT_TRUE(engine->transmitted.empty());
    EXPECT_EQ(gateway->received, std::vector<CANdbSignal *>{s});

    // The holder of frameless signals stands in the nodes' lists too and
    // leaves them before the nodes go with the network.
    auto pseudo = std::make_unique<CANdbMessage>("Independent");
    pseudo->set_transmitter(engine);
    add_signal(pseudo.get(), "Free", 0, 8)->add_receiver(gateway);
    EXPECT_EQ(net.set_pseudo_message(std::move(pseudo)), 0);
    EXPECT_EQ(gateway->received.size(), 2u);

    // A message that is not the node's last leaves its list alone.
    CANdbNode *brake = net.insert_node(std::make_unique<CANdbNode>("Brake"));
    CANdbMessage *first = add_message(net, "First", 0x200);
    CANdbMessage *second = add_message(net, "Second", 0x201);
    first->set_transmitter(brake);
    second->set_transmitter(brake);
    first->set_transmitter(nullptr);
    EXPECT_EQ(brake->transmitted, std::vector<CANdbMessage *>{second});
}

// The first receivers stand inline; the list keeps its order and refuses
// repeats across the move to the heap, and a signal that goes away leaves
// every receiver's list.
TEST(CANdbNetwork, SignalReceiversKeepTheirOrderPastTheInlineRoom)
{
    CANdbNetwork net;
    std::vector<CANdbNode *> nodes;
    for (const char *name : {"A", "B", "C", "D"})
        nodes.push_back(net.insert_node(std::make_unique<CANdbNode>(name)));
    auto m = std::make_unique<CANdbMessage>("M");
    CANdbSignal *s = add_signal(m.get(), "S", 0, 8);
    for (CANdbNode *node : {nodes[2], nodes[0], nodes[2], static_cast<CANdbNode *>(nullptr), nodes[3], nodes[0], nodes[1]})
        s->add_receiver(node);
    const std::vector<CANdbNode *> expected{nodes[2], nodes[0], nodes[3], nodes[1]};
    EXPECT_EQ(std::vector<CANdbNode *>(s->receivers.begin(), s->receivers.end()), expected);
    EXPECT_EQ(s->receivers[3], nodes[1]);
    m.reset();
    for (CANdbNode *node : nodes)
        EXPECT_TRUE(node->received.empty()) << node->name;
}

// The cursor walks the signals in list order; before first_signal and past
// the last signal it stands on none.
TEST(CANdbNetwork, AMessagesSignalCursorWalksItsSignals)
{
    CANdbMessage m("M");
    CANdbSignal *a = add_signal(&m, "A", 0, 8);
    CANdbSignal *b = add_signal(&m, "B", 8, 8);
    EXPECT_EQ(m.next_signal(), nullptr);
    EXPECT_EQ(m.first_signal(), a);
    EXPECT_EQ(m.next_signal(), b);
    EXPECT_EQ(m.next_signal(), nullptr);
    EXPECT_EQ(m.next_signal(), nullptr);
}

TEST(CANdbNetwork, ValueTablesKeepTheFirstText)
{
    CANdbValueTable table("Gear");
    EXPECT_EQ(table.name, "Gear");
    EXPECT_TRUE(CANdbValueTable().name.empty());
    EXPECT_EQ(table.add_description(1, "First"), 0);
    EXPECT_EQ(table.add_description(1, "Other"), -1);
    EXPECT_EQ(table.add_description(2, nullptr), -1);
    EXPECT_STREQ(table.description(1), "First");
    EXPECT_EQ(table.description(2), nullptr);

    CANdbEnvVar var("Mode");
    EXPECT_EQ(var.add_value_description(0, "Off"), 0);
    EXPECT_EQ(var.add_value_description(0, "Again"), -1);
    EXPECT_STREQ(var.value_description(0), "Off");

    LinEncodingType encoding("E");
    EXPECT_EQ(encoding.add_logical_value(1, nullptr), -1);
    EXPECT_EQ(encoding.logical_values.find(1), nullptr);
}

// A raw value reads by the first entry of its encoding that names it: a
// physical range goes in as the pieces between the logical values added
// before it, each with the range's scaling and unit.
TEST(LinEncoding, APhysicalRangeLeavesOutTheLogicalValuesBeforeIt)
{
    struct Piece
    {
        int32_t minimum, maximum;
    };
    struct Case
    {
        const char *what;
        std::vector<int32_t> logical;
        int32_t minimum, maximum;
        std::vector<Piece> pieces;
    } cases[] = {
        {"no logical value", {}, 0, 10, {{0, 10}}},
        {"one inside", {5}, 0, 10, {{0, 4}, {6, 10}}},
        {"at the minimum", {0}, 0, 10, {{1, 10}}},
        {"at the maximum", {10}, 0, 10, {{0, 9}}},
        {"one below the maximum", {9}, 0, 10, {{0, 8}, {10, 10}}},
        {"out of order", {7, 3}, 0, 10, {{0, 2}, {4, 6}, {8, 10}}},
        {"next to each other", {4, 5}, 0, 10, {{0, 3}, {6, 10}}},
        {"outside the range", {-5, -1, 11, 20}, 0, 10, {{0, 10}}},
        {"a range of one logical value", {3}, 3, 3, {}},
        {"at the top of the raw values", {INT32_MAX}, INT32_MAX - 2, INT32_MAX, {{INT32_MAX - 2, INT32_MAX - 1}}},
        {"a range that holds no raw value is kept as written", {}, 5, 4, {{5, 4}}},
        {"so is one around a logical value", {5}, 6, 4, {{6, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LinEncodingType encoding("E");
        for (const int32_t value : c.logical)
            ASSERT_EQ(encoding.add_logical_value(value, "logical"), 0);
        encoding.add_physical_range(c.minimum, c.maximum, 0.5, -3, "V");
        ASSERT_EQ(encoding.physical_ranges.size(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const LinPhysicalRange &range = encoding.physical_ranges[i];
            EXPECT_EQ(std::make_pair(range.minimum, range.maximum),
                      std::make_pair(c.pieces[i].minimum, c.pieces[i].maximum)) << i;
            EXPECT_EQ(std::make_tuple(range.scale, range.offset, range.unit), std::make_tuple(0.5, -3.0, std::string("V")));
        }
    }
    LinEncodingType unnamed;
    EXPECT_TRUE(unnamed.name.empty());
    EXPECT_EQ(LinEncodingType("E").name, "E");
}

TEST(LinSchedule, ATableKeepsItsFramesAndCommandsInOrder)
{
    LinScheduleTable unnamed;
    EXPECT_TRUE(unnamed.name.empty());
    LinScheduleTable table("T");
    EXPECT_EQ(table.name, "T");
    CANdbMessage frame("F");
    table.add_entry(&frame, 10);
    table.add_command("AssignNAD", {0x7F, 6, 0xB0, 1, 2, 3, 4, 5}, 20);
    ASSERT_EQ(table.entries.size(), 2u);
    const LinScheduleEntry &first = table.entries[0], &second = table.entries[1];
    EXPECT_EQ(std::make_tuple(first.frame, first.delay, first.command, first.request.size()),
              std::make_tuple(&frame, 10.0, std::string(), size_t(0)));
    EXPECT_EQ(std::make_tuple(second.frame, second.delay, second.command),
              std::make_tuple(nullptr, 20.0, std::string("AssignNAD")));
    EXPECT_EQ(second.request, (std::vector<uint8_t>{0x7F, 6, 0xB0, 1, 2, 3, 4, 5}));
}

TEST(CANdbNetwork, AttributeDefinitionsByType)
{
    CANdbAttributeDef def("Mode", CANdbAttrEnum, CANdbObjectMessage);
    EXPECT_EQ(def.add_enum_value("Off", 0), 0);
    EXPECT_EQ(def.add_enum_value("On", 1), 0);
    EXPECT_EQ(def.enum_index("On"), 1);
    EXPECT_STREQ(def.enum_name(0), "Off");
    EXPECT_EQ(def.enum_index("on"), -1);
    EXPECT_EQ(def.enum_index(nullptr), -1);
    EXPECT_EQ(def.add_enum_value(nullptr, 2), -1);
    EXPECT_EQ(def.enum_values.size(), 2u);
    def.int_min = def.int_max = def.int_default = 1;
    def.float_min = def.float_max = def.float_default = 1.5;
    def.set_default_string("On");
    def.has_default = true;
    def.other_type = "BOOL False True";
    // A new type forgets everything the old one held.
    def.set_type(CANdbAttrInt);
    EXPECT_EQ(def.enum_name(0), nullptr);
    EXPECT_EQ(def.add_enum_value("X", 2), -1);
    EXPECT_TRUE(def.enum_values.empty());
    EXPECT_EQ(std::make_tuple(def.int_min, def.int_max, def.int_default), std::make_tuple(0, 0, 0));
    EXPECT_EQ(std::make_tuple(def.float_min, def.float_max, def.float_default), std::make_tuple(0.0, 0.0, 0.0));
    EXPECT_EQ(std::make_tuple(def.default_string, def.has_default), std::make_tuple(std::string(), false));
    EXPECT_TRUE(def.other_type.empty());
    def.set_default_string("7");
    EXPECT_EQ(def.default_string, "7");
    def.set_default_string(nullptr);
    EXPECT_EQ(def.default_string, "");

    CANdbAttributeDef unnamed;
    EXPECT_TRUE(unnamed.name.empty());
    CANdbEnvVar unnamed_var;
    EXPECT_TRUE(unnamed_var.name.empty());
    CANdbNode unnamed_node;
    EXPECT_TRUE(unnamed_node.name.empty());

    CANdbAttributeValue value(&def);
    EXPECT_EQ(value.value_type, CANdbAttrInt);
    value.set_string("ignored");
    EXPECT_TRUE(value.string_value.empty());

    // A value made without its definition is passed over by name, one of
    // another definition by definition.
    CANdbAttributeValueList list;
    list.append(std::make_unique<CANdbAttributeValue>(nullptr));
    CANdbAttributeValue *named = list.append(std::make_unique<CANdbAttributeValue>(&def));
    EXPECT_EQ(list.find_by_name("Mode"), named);
    EXPECT_EQ(list.find_by_name(nullptr), nullptr);
    EXPECT_EQ(list.find_by_def(&def), named);
    EXPECT_EQ(list.find_by_def(&unnamed), nullptr);
}

class RecordingProvider : public CANdbDefaultMessageData {
public:
    int refreshes = 0;
    uint8_t bytes[8] = {};
    void data_changed() override {}
    uint8_t *default_data() override { return bytes; }
    void refresh() override { ++refreshes; }
};

TEST(CANdbNetwork, DefaultDataProvidersBindBothWays)
{
    auto owned_a = std::make_unique<CANdbMessage>("A");
    CANdbMessage *a = owned_a.get();
    CANdbMessage b("B");
    {
        RecordingProvider provider;
        provider.set_message(a);
        provider.set_message(a);
        EXPECT_EQ(provider.refreshes, 1);
        EXPECT_EQ(a->default_data, &provider);
        provider.set_message(&b);
        EXPECT_EQ(a->default_data, nullptr);
        EXPECT_EQ(b.default_data, &provider);
        provider.set_message(a);
        owned_a.reset(); // the message goes first
        EXPECT_EQ(provider.message, nullptr);
        provider.set_message(&b);
    }
    EXPECT_EQ(b.default_data, nullptr) << "the provider unbinds when it goes";

    // A provider leaves alone a message that another provider took over.
    RecordingProvider later;
    {
        RecordingProvider earlier, unbound;
        earlier.set_message(&b);
        later.set_message(&b);
        earlier.set_message(nullptr);
        EXPECT_EQ(b.default_data, &later);
        earlier.set_message(&b);
        later.set_message(nullptr);
        later.set_message(&b);
    }
    EXPECT_EQ(b.default_data, &later);
}

TEST(CANdbNetwork, MessageDataTableKeepsOneSendBufferPerIdentifier)
{
    CANdbMessage m("M");
    m.id = 0x123;
    CANdbMessageDataTable table(2048);
    CANdbMessageData *entry = table.find_or_add(0x123, 8);
    EXPECT_EQ(entry->id, 0x123);
    EXPECT_EQ(table.find(0x123), nullptr) << "an entry without its message never matches";
    EXPECT_EQ(table.find_or_add(0x123, 8), entry);
    entry->set_message(&m);
    EXPECT_EQ(table.find(0x123), entry);
    CANdbMessageData *other = table.find_or_add(0x123 + 2048, 8);
    EXPECT_NE(other, entry);
    CANdbMessage m2("M2");
    m2.id = 0x123 + 2048;
    other->set_message(&m2);
    EXPECT_EQ(table.find(0x123), entry) << "an entry of the same bucket is told apart by its identifier";
    EXPECT_EQ(table.find(0x123 + 2048), other);
    EXPECT_EQ(table.entries().size(), 2u);

    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    entry->set_data(bytes, 12);
    EXPECT_EQ(entry->length, 8);
    EXPECT_TRUE(entry->valid);
    EXPECT_TRUE(entry->send_pending) << "a LIN schedule sends the new data in its slot";
    EXPECT_EQ(entry->data()[7], 8);
    // A LIN schedule sends the buffer with the identifier and flags of the last stored frame.
    entry->set_id(0x3C);
    entry->set_flags(0x40);
    EXPECT_EQ(std::make_pair(entry->id, entry->flags), std::make_pair(int64_t(0x3C), 0x40u));
    table.clear_all();
    EXPECT_FALSE(entry->valid);
    EXPECT_FALSE(entry->send_pending);
    EXPECT_EQ(entry->length, 0);
    EXPECT_EQ(entry->data()[0], 0);
    for (const int length : {0, -1}) {
        entry->set_data(bytes, length);
        EXPECT_EQ(entry->length, 0) << "an empty frame stays empty";
        EXPECT_EQ(entry->data()[0], 0);
    }
    // No bytes keeps the buffer's bytes and takes the length.
    entry->set_data(bytes, 2);
    entry->set_data(nullptr, 4);
    EXPECT_EQ(std::make_tuple(entry->length, entry->data()[0], entry->data()[1]), std::make_tuple(4, 1, 2));
    table.clear();
    EXPECT_TRUE(table.entries().empty());
    EXPECT_EQ(table.find(0x123), nullptr) << "no bucket keeps a destroyed entry";
    CANdbMessageData *anew = table.find_or_add(0x123, 8);
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_EQ(table.entries().front().get(), anew);

    // A new buffer holds its capacity of zero bytes; no capacity holds no byte.
    const uint8_t one = 0xAA;
    for (const auto &[capacity, held] : {std::make_pair(1, 1), std::make_pair(0, 0), std::make_pair(-1, 0)}) {
        CANdbMessageData buffer(capacity);
        EXPECT_EQ(buffer.capacity(), held) << capacity;
        if (held) {
            EXPECT_EQ(buffer.data()[0], 0) << capacity;
        }
        buffer.set_data(&one, 1);
        EXPECT_EQ(buffer.length, held) << capacity;
    }

    for (const int count : {0, -1}) {
        CANdbMessageDataTable unbucketed(count);
        EXPECT_EQ(unbucketed.find_or_add(0x7, 8)->id, 0x7) << "a table asked for no buckets keeps one: " << count;
        EXPECT_EQ(unbucketed.find_or_add(0x7, 8), unbucketed.entries().front().get());
    }
}

// The hooks let a derived buffer follow its entry: each store of bytes, and each
// change of its message, identifier or flags, but no store of the same value.
TEST(CANdbNetwork, MessageDataCallsItsHooksOnEveryChangeOnly)
{
    struct Recording : CANdbMessageData {
        Recording() : CANdbMessageData(8) {}
        void data_changed() override { ++data_calls; }
        void changed() override { ++change_calls; }
        int data_calls = 0, change_calls = 0;
    } buffer;
    EXPECT_EQ(buffer.flags, 0u) << "no frame stored yet";
    EXPECT_FALSE(buffer.send_pending) << "nothing to send before bytes are stored";
    CANdbMessage message("M");
    const uint8_t byte = 7;
    buffer.set_data(&byte, 1);
    EXPECT_TRUE(buffer.send_pending);
    buffer.set_data(&byte, 1);
    EXPECT_EQ(buffer.data_calls, 2) << "every store of bytes, the same or not";
    buffer.set_message(&message);
    buffer.set_message(&message);
    buffer.set_id(0x10);
    buffer.set_id(0x10);
    buffer.set_flags(0x40);
    buffer.set_flags(0x40);
    EXPECT_EQ(buffer.change_calls, 3) << "once per new message, identifier and flags";
    EXPECT_EQ(buffer.data_calls, 2);
}

TEST(CANdbCluster, DecodesThroughEveryNetwork)
{
    CANdbCluster cluster;
    CANdbNetwork *first = cluster.add_network(std::make_unique<CANdbNetwork>());
    CANdbNetwork *second = cluster.add_network(std::make_unique<CANdbNetwork>());
    add_signal(add_message(*first, "A", 0x10), "a", 0, 8);
    add_message(*first, "B", 0x11);
    add_signal(add_message(*second, "C", 0x10), "c", 8, 8);
    Observer o1(*first), o2(*second);

    const uint8_t data[] = {1, 2};
    EXPECT_EQ(cluster.decode_frame(0x10, data, 2, nullptr), 2);
    EXPECT_EQ(o1.decoded.values["a"], 1);
    EXPECT_EQ(o2.decoded.values["c"], 2);
    EXPECT_EQ(cluster.find_message("C")->network, second);
    EXPECT_EQ(cluster.find_message_by_id(0x10)->name, "A");

    EXPECT_EQ(cluster.next_message(), nullptr) << "no cursor before first_message";
    std::vector<std::string> names;
    for (CANdbMessage *m = cluster.first_message(); m; m = cluster.next_message())
        names.push_back(m->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));

    // A network without messages is stepped over, first or in between.
    CANdbCluster gaps;
    gaps.add_network(std::make_unique<CANdbNetwork>());
    add_message(*gaps.add_network(std::make_unique<CANdbNetwork>()), "D", 0x1);
    gaps.add_network(std::make_unique<CANdbNetwork>());
    add_message(*gaps.add_network(std::make_unique<CANdbNetwork>()), "E", 0x2);
    names.clear();
    for (CANdbMessage *m = gaps.first_message(); m; m = gaps.next_message())
        names.push_back(m->name);
    EXPECT_EQ(names, (std::vector<std::string>{"D", "E"}));

    cluster.clear();
    EXPECT_EQ(cluster.first_message(), nullptr);

    // Clearing ends the cursor: new networks wait for first_message.
    gaps.first_message();
    gaps.clear();
    add_message(*gaps.add_network(std::make_unique<CANdbNetwork>()), "F", 0x3);
    add_message(*gaps.add_network(std::make_unique<CANdbNetwork>()), "G", 0x4);
    add_message(*gaps.add_network(std::make_unique<CANdbNetwork>()), "H", 0x5);
    EXPECT_EQ(gaps.next_message(), nullptr);
}

} // namespace
