// The keyed hash table of panel item ids and names.
#include "core/vyr_id_hash.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace {

int p, q, r;

TEST(VyrIdHash, HasAtLeastTheMinimumBuckets)
{
    EXPECT_EQ(VyrIdHash(10).bucket_count(), 111u);
    EXPECT_EQ(VyrIdHash(1023).bucket_count(), 1023u);
}

TEST(VyrIdHash, LastInsertedKeyIsFoundFirstAndRemovalIsByValue)
{
    VyrIdHash table(10);
    table.insert(5, &p);
    table.insert(5, &q);
    EXPECT_EQ(table.find(5), &q);
    table.remove(5, &r); // not stored: nothing changes
    EXPECT_EQ(table.find(5), &q);
    table.remove(5, &q);
    EXPECT_EQ(table.find(5), &p);
    table.remove(5, &p);
    EXPECT_EQ(table.find(5), nullptr);
}

TEST(VyrIdHash, KeysOfOneBucketAreToldApart)
{
    VyrIdHash table(111);
    table.insert(1, &p);
    table.insert(112, &q);
    table.insert(-1, &r); // a negative key takes the bucket of its unsigned value
    EXPECT_EQ(table.find(1), &p);
    EXPECT_EQ(table.find(112), &q);
    EXPECT_EQ(table.find(-1), &r);
    EXPECT_EQ(table.find(223), nullptr);
    table.remove(1, &q); // the value decides, not the key
    EXPECT_EQ(table.find(112), nullptr);
    EXPECT_EQ(table.find(1), &p);
    table.clear();
    EXPECT_EQ(table.find(1), nullptr);
    EXPECT_EQ(table.bucket_count(), 111u);
}

// Runs `work` on a thread with a stack of 256 KiB.
void run_on_small_stack(void (*work)())
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void *argument) -> void * {
                      reinterpret_cast<void (*)()>(argument)();
                      return nullptr;
                  },
                  reinterpret_cast<void *>(work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(VyrIdHash, ALongChainIsFreedWithoutDeepRecursion)
{
    // 100000 nodes in one bucket: freed one from the next, they would need
    // megabytes of stack.
    run_on_small_stack([] {
        VyrIdHash cleared(111);
        VyrIdHash destroyed(111);
        for (int32_t i = 0; i < 100000; ++i) {
            cleared.insert(i * 111, &p);
            destroyed.insert(i * 111, &q);
        }
        cleared.clear();
        EXPECT_EQ(cleared.find(0), nullptr);
    });
}

TEST(VyrIdHash, TextKeysAreCopiedAndComparedExactly)
{
    EXPECT_EQ(text_hash("abc"), 423984u);
    EXPECT_EQ(text_hash(""), 0u);
    EXPECT_EQ(text_hash("\xe9"), (uint32_t(-23) << 4) + (uint32_t(-23) >> 24)) << "bytes count as signed";

    VyrIdHash table(1023);
    char name[] = "Button1";
    table.insert(name, &p);
    name[0] = 'X'; // the table keeps its own copy
    EXPECT_EQ(table.find("Button1"), &p);
    EXPECT_EQ(table.find("button1"), nullptr);
    table.insert("Button1", &q);
    EXPECT_EQ(table.find("Button1"), &q);
    table.remove("Button1", &q);
    EXPECT_EQ(table.find("Button1"), &p);
}

} // namespace
