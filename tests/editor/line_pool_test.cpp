// The pool that holds a text's lines: its 2 MiB blocks are carved into cells
// to their last byte before it takes another block.

#include "editor/text/dax_line_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(DaxLinePoolTest, CellsFillABlockToItsLastByteBeforeTheNextIsTaken)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "in a sanitizer build every cell comes from the heap";
#endif
    constexpr size_t block = 2 << 20; // the blocks are aligned to their size
    for (const size_t cell : {size_t(8), size_t(1024)}) {
        SCOPED_TRACE(cell);
        DaxLinePool pool;
        // The cells each 2 MiB stretch of memory gets, in the order the
        // stretches are reached: two whole blocks, then the first cell of a third.
        std::vector<std::pair<uintptr_t, size_t>> stretches;
        for (size_t i = 0; i < 2 * (block / cell) + 1; ++i) {
            const uintptr_t stretch = reinterpret_cast<uintptr_t>(pool.allocate(cell)) / block;
            if (stretches.empty() || stretches.back().first != stretch)
                stretches.emplace_back(stretch, 0);
            ++stretches.back().second;
        }
        ASSERT_EQ(stretches.size(), 3u);
        EXPECT_EQ(stretches[0].second, block / cell);
        EXPECT_EQ(stretches[1].second, block / cell);
        EXPECT_EQ(stretches[2].second, 1u);
    }
}

// A request for no bytes is still a cell of its own: null would read as
// memory exhausted, and the release of a shared cell would free it twice.
TEST(DaxLinePoolTest, AnEmptyRequestGetsACellOfItsOwnThatReleaseTakesBack)
{
    for (const bool pool_started : {false, true}) {
        SCOPED_TRACE(pool_started);
        DaxLinePool pool;
        void *started = pool_started ? pool.allocate(8) : nullptr;
        void *first = pool.allocate(0);
        void *second = pool.allocate(0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        EXPECT_NE(first, started);
        pool.release(first, 0);
        pool.release(second, 0);
        pool.release(started, 8);
    }
}

// The kernel's flags of the mapping that holds an address ("rd wr mr ..."),
// from /proc/self/smaps; empty when no mapping holds it.
std::string mapping_flags(const void *address)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
        } else if (inside && line.compare(0, 8, "VmFlags:") == 0) {
            return line.substr(8);
        }
    }
    return {};
}

// A block asks the kernel for huge pages, so that a large file fills its
// lines' memory with a page fault per block instead of one per 4 KiB page.
TEST(DaxLinePoolTest, BlocksAskForHugePages)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "in a sanitizer build every cell comes from the heap";
#endif
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this kernel has no huge pages";
    DaxLinePool pool;
    const void *cell = pool.allocate(64);
    ASSERT_NE(cell, nullptr);
    const std::string flags = mapping_flags(cell);
    ASSERT_FALSE(flags.empty());
    EXPECT_NE((flags + " ").find(" hg "), std::string::npos) << flags;
}

} // namespace
