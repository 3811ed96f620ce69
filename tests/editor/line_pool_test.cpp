// The pool that holds a text's lines: its 2 MiB blocks are carved into cells
// to their last byte before it takes another block.

#include "editor/text/dax_line_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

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
        std::set<uintptr_t> blocks;
        for (size_t i = 0; i < block / cell; ++i)
            blocks.insert(reinterpret_cast<uintptr_t>(pool.allocate(cell)) / block);
        EXPECT_EQ(blocks.size(), 1u);
        blocks.insert(reinterpret_cast<uintptr_t>(pool.allocate(cell)) / block);
        EXPECT_EQ(blocks.size(), 2u);
    }
}

} // namespace
