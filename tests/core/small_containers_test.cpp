// The recent list, the named value list, the string pool and the locks.
#include "core/locks.h"
#include "core/vyr_named_value_list.h"
#include "core/vyr_recent_list.h"
#include "core/vyr_string_pool.h"
#include "tests/common/eventually.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Indexes stay below count() because at() returns null outside the list, and a std::string must
// not be built from null.
std::vector<std::string> names_of(const VyrRecentList &list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i)
        names.push_back(list.at(i));
    return names;
}

TEST(VyrRecentList, MovesKnownNamesToTheFrontAndDropsTheOldest)
{
    VyrRecentList list(20);
    for (int i = 0; i < 8; ++i)
        list.add(("f" + std::to_string(i)).c_str());
    // The newest name sits at index 0, so after f0 to f7 index i holds f(7 - i): index 5 gives f2.
    EXPECT_STREQ(list.at(5), "f2");
    list.add("f2");
    EXPECT_EQ(list.count(), 8);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"f2", "f7", "f6", "f5", "f4", "f3", "f1", "f0"}));
    EXPECT_EQ(list.at(8), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
    list.add("F2"); // case-sensitive by default: a new name
    EXPECT_EQ(list.count(), 9);

    // INT_MIN has no positive counterpart, so a bounds check that negated the index or subtracted
    // from it would overflow here, while -1 would pass.
    EXPECT_EQ(list.at(INT_MIN), nullptr);
    list.add(nullptr); // nothing to remember
    EXPECT_EQ(list.count(), 9);

    // With false as second argument names match regardless of case. The fourth name pushes out
    // "a", leaving d, c, b; then "B" matches "b" and moves it to the front, keeping the spelling
    // stored first.
    VyrRecentList small(3, false);
    for (const char *name : {"a", "b", "c", "d", "B"})
        small.add(name);
    EXPECT_EQ(names_of(small), (std::vector<std::string>{"b", "d", "c"}));

    VyrRecentList one(1);
    one.add("a");
    one.add("b");
    EXPECT_EQ(names_of(one), (std::vector<std::string>{"b"}));
    // A list with no room must ignore the name rather than store it and then drop an older one.
    VyrRecentList none(0);
    none.add("a");
    EXPECT_EQ(none.count(), 0);
}

TEST(VyrNamedValueList, FirstEntryOfANameWinsAndSortingIgnoresCase)
{
    VyrNamedValueList list;
    list.add("beta", 2);
    list.add("Alpha", 1);
    // A repeated name is stored as a further entry, not merged. find() returns the earlier one,
    // and it must still do so after sort(), so entries with equal names have to keep their order:
    // Alpha 1, beta 2, beta 3.
    list.add("beta", 3);
    ASSERT_NE(list.find("beta"), nullptr);
    EXPECT_EQ(list.find("beta")->value, 2u);
    EXPECT_EQ(list.find("alpha"), nullptr);
    list.sort();
    EXPECT_EQ(list.at(0).name, "Alpha");
    EXPECT_EQ(list.at(1).value, 2u);
    EXPECT_EQ(list.find("beta")->value, 2u);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.find("beta"), nullptr);
}

TEST(VyrStringPool, HoldersShareOnePoolThatHandsOutBuffersInTurn)
{
    VyrStringPoolHolder first;
    VyrStringPool *second = nullptr;
    VyrStringPool::acquire(second);
    EXPECT_EQ(first.pool(), second);
    // The buffers lie inside the pool object itself, so each pointer handed out can be checked
    // against the object's address range.
    const char *pool_begin = reinterpret_cast<const char *>(second);
    const char *pool_end = pool_begin + sizeof(VyrStringPool);
    char *buffer = second->next_buffer();
    EXPECT_EQ(buffer[0], '\0');
    // Starts at 1 because one buffer is already out. The remaining buffer_count - 1 calls finish
    // the turn, and the call after the loop comes back to the first buffer.
    for (int i = 1; i < VyrStringPool::buffer_count; ++i) {
        const char *next = second->next_buffer();
        EXPECT_NE(next, buffer);
        EXPECT_TRUE(next >= pool_begin && next + VyrStringPool::buffer_size <= pool_end) << "a buffer of the pool";
    }
    EXPECT_EQ(second->next_buffer(), buffer);
    std::strcpy(buffer, "kept");
    // release() takes the pointer by reference and nulls it, which is what makes the second call
    // below harmless. The holder named first still keeps the pool alive.
    VyrStringPool::release(second);
    EXPECT_EQ(second, nullptr);
    VyrStringPool::release(second); // released already: nothing happens

    // The pool lives on, with its texts and its turn, while a holder is left.
    VyrStringPool *third = nullptr;
    VyrStringPool::acquire(third);
    EXPECT_EQ(third, first.pool());
    // "kept" went into the buffer handed out last, so buffer_count - 1 calls pass over the others
    // and the next one returns it, with its text not cleared.
    for (int i = 1; i < VyrStringPool::buffer_count; ++i)
        third->next_buffer();
    EXPECT_STREQ(third->next_buffer(), "kept");
    VyrStringPool::release(third);
}

TEST(VyrStringPool, APoolMadeAfterTheLastHolderLeftStartsEmpty)
{
    // The holder dies at the end of each round and is the last one. Every buffer was written, so a
    // text surviving into round 1 would show up.
    for (int round = 0; round < 2; ++round) {
        VyrStringPoolHolder holder;
        for (int i = 0; i < VyrStringPool::buffer_count; ++i) {
            char *buffer = holder.pool()->next_buffer();
            EXPECT_EQ(buffer[0], '\0') << round;
            std::strcpy(buffer, "used");
        }
    }
}

TEST(MutexLock, TheHoldingThreadMayTakeItAgain)
{
    EXPECT_EQ(LockBase(7).value(), 7);
    MutexLock lock;
    EXPECT_EQ(lock.value(), -1);
    EXPECT_EQ(lock.lock(), 0);
    EXPECT_EQ(lock.lock(), 0);
    // Each lock() needs its own unlock(). With one missing, the other thread would wait forever
    // and join() would hang.
    lock.unlock();
    lock.unlock();
    // Starts at a value other than the expected 0, so the check fails unless the thread stored its
    // result. join() makes the plain int readable here.
    int taken = -2;
    std::thread other([&] {
        taken = lock.lock();
        lock.unlock();
    });
    other.join();
    EXPECT_EQ(taken, 0);
}

// Another thread waits while one holds it.
TEST(MutexLock, AnotherThreadWaitsForTheHolder)
{
    MutexLock lock;
    ASSERT_EQ(lock.lock(), 0);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        lock.lock();
        taken = true;
        lock.unlock();
    });
    // Give the other thread the chance to take it (a liveness bound, not a
    // measurement: a busy machine only makes the check weaker).
    EXPECT_FALSE(vyr_test::eventually([&] { return taken.load(); }, std::chrono::milliseconds(100)));
    // Must come before join(), since the other thread can't finish until it gets the lock.
    lock.unlock();
    other.join();
    EXPECT_TRUE(taken);
}

} // namespace
