/*
 * Checks a bit set over one run of identifiers and a paged variant for very large runs, in which
 * empty and full pages do not count as allocated. The tests change bits through single-id and
 * range calls, then compare the running count and test() at the borders, since a wrong count and a
 * wrong bit can occur separately. A single id outside the run gives -1 and changes nothing, while
 * a range that sticks out changes its inside part and still gives -1.
 */
#include "core/id_bit_set.h"

#include <gtest/gtest.h>

namespace {

TEST(IdBitSet, SetsClearsAndRejectsIdsOutsideTheRange)
{
    // The run is 100 to 119, base plus size less one, so 99 and 120 are the nearest ids outside
    // it.
    IdBitSet set(100, 20);
    EXPECT_EQ(set.set(100), 0);
    EXPECT_EQ(set.set(119), 0);
    EXPECT_EQ(set.set(119), 0); // already set: counted once
    EXPECT_EQ(set.set(120), -1);
    EXPECT_EQ(set.set(99), -1);
    EXPECT_EQ(set.set_bits(), 2u);
    EXPECT_TRUE(set.test(119));
    EXPECT_FALSE(set.test(118));
    EXPECT_FALSE(set.test(120));
    EXPECT_EQ(set.clear(119), 0);
    // Clearing a cleared id succeeds but must not lower the count a second time, or the final
    // count would be 0 instead of 1.
    EXPECT_EQ(set.clear(119), 0);
    EXPECT_EQ(set.clear(5), -1);
    EXPECT_EQ(set.set_bits(), 1u);
}

TEST(IdBitSet, RangesTakeBoundsInEitherOrderAndAnswerForTheLargerBound)
{
    IdBitSet set(0, 2048);
    EXPECT_EQ(set.set_range(0x7FF, 0x700), 0);
    EXPECT_EQ(set.set_bits(), 0x100u);
    EXPECT_TRUE(set.test(0x700));
    EXPECT_FALSE(set.test(0x6FF));
    EXPECT_EQ(set.clear_range(0x710, 0x71F), 0);
    // 0x700 to 0x7FF are 256 ids; clearing 0x710 to 0x71F takes 16 away and leaves 0xF0.
    EXPECT_EQ(set.set_bits(), 0xF0u);
    // Past the end: the ids inside still change, the answer is -1.
    EXPECT_EQ(set.set_range(2040, 0xFFFFFFFF), -1);
    // This clears the 16 ids from 0x7F0 to 0x7FF. The set_range before it found 2040 to 2047
    // already set, so the count goes from 0xF0 to 0xE0.
    EXPECT_EQ(set.clear_range(0xFFFFFFFF, 0x7F0), -1);
    EXPECT_FALSE(set.test(0x7FF));
    EXPECT_EQ(set.set_bits(), 0xE0u);
}

// Ids that share a byte, a range in a set whose base is not 0, and a set of
// one id.
TEST(IdBitSet, NeighboursInAByteRangesOffTheBaseAndASingleId)
{
    IdBitSet set(100, 16);
    set.set(100);
    set.set(101);
    EXPECT_TRUE(set.test(101));
    set.set(114);
    set.clear(114);
    EXPECT_FALSE(set.test(114));
    EXPECT_EQ(set.set_bits(), 2u);

    set.clear_all();
    EXPECT_EQ(set.set_range(100, 103), 0);
    EXPECT_EQ(set.set_bits(), 4u);
    EXPECT_FALSE(set.test(104));
    set.set_all();
    EXPECT_TRUE(set.test(100));
    EXPECT_TRUE(set.test(115));

    IdBitSet one(7, 1);
    EXPECT_EQ(one.set_range(7, 7), 0);
    EXPECT_TRUE(one.test(7));
    // Both bounds lie outside the set but enclose id 7, so it is cleared although the answer is
    // -1.
    EXPECT_EQ(one.clear_range(0, 100), -1);
    EXPECT_FALSE(one.test(7));
}

TEST(IdBitSet, SetAllAndClearAllKeepTheCount)
{
    IdBitSet set(0, 2047); // the last byte is partly used
    // One id is set beforehand: a set_all that added the size to the old count would end at 2048.
    set.set(3);
    set.set_all();
    EXPECT_EQ(set.set_bits(), 2047u);
    EXPECT_TRUE(set.test(2046));
    EXPECT_FALSE(set.test(2047));
    set.clear(10);
    EXPECT_EQ(set.set_bits(), 2046u);
    set.clear_all();
    EXPECT_EQ(set.set_bits(), 0u);
    set.set(10);
    EXPECT_EQ(set.set_bits(), 1u);
}

// The CAN interface's extended-identifier set.
class SparseIdBitSetTest : public ::testing::Test
{
protected:
    SparseIdBitSet set{0, 1u << 29, 32768};
};

TEST_F(SparseIdBitSetTest, AFullPageCollapsesAndComesBackWithOneBitCleared)
{
    using State = SparseIdBitSet::PageState;
    EXPECT_EQ(set.page_bits(), 32768u);
    EXPECT_EQ(set.page_count(), 16384u);
    const uint32_t first = 3 * 32768;
    // Page 3 covers ids 98304 to 131071. The last set() of the loop completes it, and from then on
    // it needs no allocated page.
    for (uint32_t id = first; id < first + 32768; ++id)
        ASSERT_EQ(set.set(id), 0);
    EXPECT_EQ(set.page_state(3), State::Full);
    EXPECT_EQ(set.allocated_pages(), 0u);
    EXPECT_EQ(set.set_bits(), 32768u);
    EXPECT_EQ(set.set(first + 5), 0); // nothing to do on a full page

    EXPECT_EQ(set.clear(first + 77), 0);
    EXPECT_EQ(set.page_state(3), State::Allocated);
    EXPECT_EQ(set.set_bits(), 32767u);
    EXPECT_FALSE(set.test(first + 77));
    EXPECT_TRUE(set.test(first + 76));
    EXPECT_TRUE(set.test(first + 32767));

    EXPECT_EQ(set.set(first + 77), 0);
    EXPECT_EQ(set.page_state(3), State::Full);
    EXPECT_EQ(set.clear_range(first, first + 32767), 0);
    EXPECT_EQ(set.page_state(3), State::Empty);
    EXPECT_EQ(set.set_bits(), 0u);
}

TEST_F(SparseIdBitSetTest, RangesFillCoveredPagesAtOnceAndEdgesBitByBit)
{
    using State = SparseIdBitSet::PageState;
    EXPECT_EQ(set.set_range(70000, 100), 0);
    EXPECT_EQ(set.page_state(0), State::Allocated);
    EXPECT_EQ(set.page_state(1), State::Full);
    EXPECT_EQ(set.page_state(2), State::Allocated);
    EXPECT_EQ(set.allocated_pages(), 2u);
    // Page 0 holds 32668 of these ids, page 1 all its 32768 and page 2 the 4465 from 65536 to
    // 70000, together 69901.
    EXPECT_EQ(set.set_bits(), 70000u - 100 + 1);
    EXPECT_FALSE(set.test(99));
    EXPECT_TRUE(set.test(100));
    EXPECT_TRUE(set.test(70000));
    EXPECT_FALSE(set.test(70001));

    EXPECT_EQ(set.clear_range(0, 40000), 0);
    EXPECT_EQ(set.page_state(0), State::Empty);
    EXPECT_EQ(set.page_state(1), State::Allocated);
    EXPECT_EQ(set.allocated_pages(), 2u);
    // Page 1 keeps 25535 ids, from 40001 to 65535, and page 2 its 4465, which makes 30000.
    EXPECT_EQ(set.set_bits(), 70000u - 40000);

    EXPECT_EQ(set.set(1u << 29), -1);
    EXPECT_EQ(set.clear(1u << 29), -1);
    EXPECT_FALSE(set.test(1u << 29));
    EXPECT_EQ(set.set_range(0x1FFFFFF0, 0xFFFFFFFF), -1);
    EXPECT_TRUE(set.test(0x1FFFFFFF));
}

TEST(SparseIdBitSet, AShortLastPageCountsOnlyItsIdentifiers)
{
    SparseIdBitSet set(1000, 100000, 32768); // 4 pages, the last holds 1696 ids
    EXPECT_EQ(set.page_count(), 4u);
    set.set(1000);
    set.set_all();
    EXPECT_EQ(set.set_bits(), 100000u);
    EXPECT_EQ(set.allocated_pages(), 0u);
    EXPECT_TRUE(set.test(1000 + 99999));
    EXPECT_FALSE(set.test(1000 + 100000));
    set.clear(1000 + 99999);
    EXPECT_EQ(set.set_bits(), 99999u);
    set.set(1000 + 99999);
    // The last page is full with 1696 ids, not 32768, so setting its one cleared id again must
    // bring it back to Full.
    EXPECT_EQ(set.page_state(3), SparseIdBitSet::PageState::Full);
    set.clear_all();
    EXPECT_EQ(set.set_bits(), 0u);
    EXPECT_FALSE(set.test(1000));
}

TEST(SparseIdBitSet, PageSizeIsTheNextPowerOfTwoOfAtLeastTwo)
{
    EXPECT_EQ(SparseIdBitSet(0, 10, 0).page_bits(), 2u);
    EXPECT_EQ(SparseIdBitSet(0, 10, 2).page_bits(), 2u);
    EXPECT_EQ(SparseIdBitSet(0, 10, 3).page_bits(), 4u);
    EXPECT_EQ(SparseIdBitSet(0, 10, 3).page_count(), 3u);
    EXPECT_EQ(SparseIdBitSet(0, 0, 8).page_count(), 0u);
}

} // namespace
