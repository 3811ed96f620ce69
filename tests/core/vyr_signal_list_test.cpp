/*
 * Checks a list that owns signal records and reaches them in three ways: by the hash of their
 * name, by a slot number, and by a first/next walk in insertion order. Records are made on the
 * heap and handed to the list, which deletes them on remove and on clear, so afterwards a test
 * uses such a pointer for comparison only. The walk position is state inside the list, and several
 * tests change the list in mid-walk to pin where it goes on.
 */
#include "settings/debug_trace.h"
#include "core/signal_record.h"
#include "core/vyr_signal_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SignalRecord *named(const std::string &name)
{
    auto *signal = new SignalRecord;
    signal->set_name(name.c_str());
    return signal;
}

// Counts deletions, to see that the list deletes what it removes.
class CountedSignal : public SignalRecord
{
public:
    explicit CountedSignal(int *deleted) : deleted(deleted) {}
    ~CountedSignal() override { ++*deleted; }
    // Raw pointer to a counter of the test, which must outlive the record since the destructor
    // writes through it.
    int *deleted;
};

TEST(SignalNameHashTest, ValuesOfTheHash)
{
    // The values fit an XOR with each character followed by a rotation left by one bit: 0x61 turns
    // into 0xC2, then 0xC2 ^ 0x62 = 0xA0 into 0x140, and 0x140 ^ 0x63 = 0x123 into 0x246.
    EXPECT_EQ(SignalRecord::hash_name("a"), 0xC2u);
    EXPECT_EQ(SignalRecord::hash_name("ab"), 0x140u);
    EXPECT_EQ(SignalRecord::hash_name("abc"), 0x246u);
    // As a negative char 0xE4 widens to 0xFFFFFFE4, and rotating that gives 0xFFFFFFC9; without
    // the sign extension it would be 0x1C8.
    EXPECT_EQ(SignalRecord::hash_name("\xE4"), 0xFFFFFFC9u); // sign-extended before the XOR
    EXPECT_EQ(SignalRecord::hash_name(""), 0u);
    EXPECT_EQ(SignalRecord::hash_name(nullptr), 0u);
}

TEST(VyrSignalListTest, InsertFindAndIterateInInsertionOrder)
{
    VyrSignalList list;
    EXPECT_EQ(list.index_size(), 1024);
    SignalRecord *speed = named("Speed");
    SignalRecord *load = named("Statistic.BusLoad");
    SignalRecord *status = named("\xE4status"); // a name whose hash needs the sign extension
    EXPECT_EQ(list.insert(speed), 0);
    EXPECT_EQ(list.insert(load), 1);
    EXPECT_EQ(list.insert(status), 2);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(speed->hash(), SignalRecord::hash_name("Speed"));

    EXPECT_EQ(list.find("Speed"), speed);
    EXPECT_EQ(list.find("speed"), nullptr);
    EXPECT_EQ(list.find("Statistic.BusLoad"), load);
    EXPECT_EQ(list.find("\xE4status"), status);
    EXPECT_EQ(list.find(nullptr), nullptr);
    EXPECT_EQ(list.at(1), load);
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.at(1024), nullptr);

    EXPECT_EQ(list.first(), speed);
    EXPECT_EQ(list.next(), load);
    EXPECT_EQ(list.next(), status);
    EXPECT_EQ(list.next(), nullptr);
}

TEST(VyrSignalListTest, NamesSharingABucketAreToldApart)
{
    VyrSignalList list;
    // The remainder picks the chain, so names with different hashes can meet in it. Searching for
    // such names works for whatever the bucket count is.
    const uint32_t bucket = SignalRecord::hash_name("a") % VyrSignalList::bucket_count;
    std::vector<std::string> names = {"a"};
    for (int i = 0; names.size() < 3; ++i) {
        const std::string name = "n" + std::to_string(i);
        if (SignalRecord::hash_name(name.c_str()) % VyrSignalList::bucket_count == bucket)
            names.push_back(name);
    }
    std::vector<SignalRecord *> records;
    for (const std::string &name : names) {
        records.push_back(named(name));
        list.insert(records.back());
    }
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(list.find(names[i].c_str()), records[i]);
    list.remove(records[1]); // from the middle of the chain
    EXPECT_EQ(list.find(names[0].c_str()), records[0]);
    EXPECT_EQ(list.find(names[1].c_str()), nullptr);
    EXPECT_EQ(list.find(names[2].c_str()), records[2]);
}

TEST(VyrSignalListTest, IndexGrowsAtThe1025thSignalKeepingEarlierSlots)
{
    VyrSignalList list;
    std::vector<SignalRecord *> records;
    for (int i = 0; i < 1024; ++i) {
        records.push_back(named("s" + std::to_string(i)));
        ASSERT_EQ(list.insert(records.back()), i);
    }
    EXPECT_EQ(list.index_size(), 1024);
    SignalRecord *extra = named("extra");
    EXPECT_EQ(list.insert(extra), 1024);
    // Slots 0 to 1023 fill the first index, so slot 1024 needs a larger one. It doubles, and the
    // earlier records must keep both their position and their own slot number.
    EXPECT_EQ(list.index_size(), 2048);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(list.at(i), records[size_t(i)]);
        ASSERT_EQ(records[size_t(i)]->slot(), i);
    }
    EXPECT_EQ(list.at(1024), extra);
    EXPECT_EQ(list.at(1025), nullptr);
    EXPECT_EQ(list.at(2048), nullptr);

    // A removed signal's slot goes to the next insertion.
    list.remove(records[700]);
    EXPECT_EQ(list.at(700), nullptr);
    SignalRecord *again = named("again");
    EXPECT_EQ(list.insert(again), 700);
    EXPECT_EQ(list.at(700), again);
    EXPECT_EQ(list.insert(named("next")), 1025);
    EXPECT_EQ(list.count(), 1026);
    EXPECT_EQ(list.index_size(), 2048);
}

TEST(VyrSignalListTest, RemoveUnlinksDeletesAndKeepsTheIterationGoing)
{
    VyrSignalList list;
    int deleted = 0;
    std::vector<SignalRecord *> records;
    for (int i = 0; i < 5; ++i) {
        records.push_back(new CountedSignal(&deleted));
        records.back()->set_name(("s" + std::to_string(i)).c_str());
        list.insert(records.back());
    }
    // Remove the first, the third and the last while walking the list.
    std::vector<SignalRecord *> seen;
    // next() is called after the walk's current record has been deleted, so the list itself must
    // step its position back on removal; the loop cannot do it.
    for (SignalRecord *signal = list.first(); signal; signal = list.next()) {
        seen.push_back(signal);
        if (signal == records[0] || signal == records[2] || signal == records[4])
            list.remove(signal);
    }
    EXPECT_EQ(seen, records);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.first(), records[1]);
    EXPECT_EQ(list.next(), records[3]);
    EXPECT_EQ(list.next(), nullptr);

    // The last link moved back: a new signal is appended after records[3].
    SignalRecord *added = named("added");
    // Slots 0, 2 and 4 are free and 0 is given out, yet the walk meets the new record last: slot
    // number and walk order are independent.
    EXPECT_EQ(list.insert(added), 0);
    list.first();
    list.next();
    EXPECT_EQ(list.next(), added);

    list.clear();
    // 3 removed and 2 cleared; the added record is a plain one and does not count.
    EXPECT_EQ(deleted, 5);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.find("s1"), nullptr);
    EXPECT_EQ(list.at(0), nullptr);
}

// Removing the walk's current signal and adding one (which may take the
// removed record's memory) leaves the walk going; a clear ends it.
TEST(VyrSignalListTest, WalkGoesOnPastARemovedAndAnAddedSignalAndEndsWithAClear)
{
    VyrSignalList list;
    SignalRecord *a = named("a");
    SignalRecord *b = named("b");
    SignalRecord *c = named("c");
    for (SignalRecord *signal : {a, b, c})
        list.insert(signal);
    EXPECT_EQ(list.first(), a);
    EXPECT_EQ(list.next(), b);
    list.remove(b);
    SignalRecord *d = named("d");
    list.insert(d);
    // Removing b moved the walk back to a, so the next step is c and neither skips it nor repeats
    // a.
    EXPECT_EQ(list.next(), c);
    EXPECT_EQ(list.next(), d);
    EXPECT_EQ(list.next(), nullptr);

    EXPECT_EQ(list.first(), a);
    list.remove(a); // the walk stands before the first signal now
    list.clear();
    list.insert(named("e"));
    // The clear ended the walk, so next() does not pick up a record inserted later; first() has to
    // start again.
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_NE(list.first(), nullptr);
}

// A signal without a name (a plug-in may define one) is found by no name.
TEST(VyrSignalListTest, SignalWithoutANameIsFoundByNone)
{
    VyrSignalList list;
    SignalRecord *nameless = new SignalRecord;
    list.insert(nameless);
    EXPECT_EQ(list.find(""), nullptr);
    EXPECT_EQ(list.at(0), nameless);
}

TEST(VyrSignalListTest, RenamedSignalIsStillRemovedByItsStoredHash)
{
    VyrSignalList list;
    SignalRecord *signal = named("before");
    list.insert(signal);
    signal->set_name("after");
    EXPECT_EQ(list.find("after"), nullptr); // the hash is the one stored at insertion
    set_debug_trace_enabled(true);
    testing::internal::CaptureStderr();
    // The record still lies in the bucket of its old name, so removal must use the stored hash;
    // hashing the new name could search another bucket and miss it.
    list.remove(signal);
    const std::string trace = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    EXPECT_EQ(trace.find("not found in hash table"), std::string::npos) << trace;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.first(), nullptr);
}

TEST(VyrSignalListTest, SignalOfAnotherListIsLeftAlone)
{
    VyrSignalList mine, theirs;
    SignalRecord *own = named("x");
    SignalRecord *foreign = named("x");
    mine.insert(own);
    theirs.insert(foreign);
    // Both records have the same name and sit in slot 0 of their lists, so only a comparison of
    // the pointers tells that this one is not a member.
    mine.remove(foreign);
    EXPECT_EQ(mine.find("x"), own);
    EXPECT_EQ(theirs.find("x"), foreign);
    EXPECT_EQ(theirs.at(0), foreign);
    EXPECT_EQ(mine.count(), 1);
}

} // namespace
