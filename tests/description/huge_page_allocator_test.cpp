// The allocator of the map file reader's tables, on blocks either side of its
// 2 MB threshold and of element types of one and of several bytes: a smaller
// block comes from the heap; a block of 2 MB or more is an anonymous mapping
// of its own that holds the whole block and is marked for huge pages, and is
// gone once the block is given back. The mappings are looked up in
// /proc/self/smaps, where the huge-page mark ("hg") keeps a block's mapping
// apart from its neighbours.
#include "description/symbols/huge_page_allocator.h"
#include "description/symbols/map_file_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr size_t kTwoMegabytes = size_t(2) << 20;

struct SmapsEntry
{
    bool found = false;
    uintptr_t start = 0, end = 0;
    bool huge_pages = false; // advised for huge pages
};

// The mapping of this process that holds the address.
SmapsEntry smaps_entry_at(const void *address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    SmapsEntry entry;
    bool current = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long start = 0, end = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %n", &start, &end, &used) == 2 && used > 0) {
            current = start <= at && at < end;
            if (current) {
                entry.found = true;
                entry.start = uintptr_t(start);
                entry.end = uintptr_t(end);
            }
        } else if (current && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            for (std::string flag; flags >> flag;)
                entry.huge_pages = entry.huge_pages || flag == "hg";
            return entry;
        }
    }
    return entry;
}

bool kernel_has_huge_pages()
{
    return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
}

// Allocates count elements, checks where the block lives, fills it whole and
// gives it back.
template <class T> void check_block(size_t count, bool mapped, bool check_mappings)
{
    HugePageAllocator<T> allocator;
    const size_t bytes = count * sizeof(T);
    T *block = allocator.allocate(count);
    ASSERT_NE(block, nullptr);
    auto *first = reinterpret_cast<unsigned char *>(block);
    unsigned char *last = first + bytes - 1;
    if (check_mappings) {
        const SmapsEntry head = smaps_entry_at(first);
        const SmapsEntry tail = smaps_entry_at(last);
        if (mapped) {
            // Checked before the block is written: one that outgrew its
            // mapping would write into another's memory.
            ASSERT_TRUE(head.huge_pages) << "the block is no mapping advised for huge pages";
            ASSERT_TRUE(tail.found && tail.start == head.start && tail.huge_pages)
                << "the block's last byte lies outside its mapping";
        } else {
            EXPECT_FALSE(head.huge_pages) << "a block under 2 MB comes from the heap";
        }
    }
    std::memset(first, 0x5A, bytes);
    EXPECT_EQ(*first, 0x5A);
    EXPECT_EQ(*last, 0x5A);
    allocator.deallocate(block, count);
    if (check_mappings && mapped) {
        EXPECT_FALSE(smaps_entry_at(first).huge_pages) << "the mapping outlived the block";
        EXPECT_FALSE(smaps_entry_at(last).huge_pages) << "the end of the mapping outlived the block";
    }
}

TEST(HugePageAllocatorTest, BlocksFromTwoMegabytesAreWholeMappingsGivenBackWithTheBlock)
{
    const bool check_mappings = kernel_has_huge_pages();
    constexpr size_t kSymbolsInTwoMegabytes = kTwoMegabytes / sizeof(MapSymbol);
    const struct
    {
        const char *what;
        bool symbols; // MapSymbol elements, else bytes
        size_t count;
        bool mapped;
    } cases[] = {
        {"bytes, one short of 2 MB", false, kTwoMegabytes - 1, false},
        {"bytes, 2 MB", false, kTwoMegabytes, true},
        {"bytes, one past 2 MB", false, kTwoMegabytes + 1, true},
        // Fewer elements than 2 M, yet 2 MB and more.
        {"symbols, one short of 2 MB", true, kSymbolsInTwoMegabytes - 1, false},
        {"symbols, 2 MB", true, kSymbolsInTwoMegabytes, true},
        {"symbols, one past 4 MB", true, 2 * kSymbolsInTwoMegabytes + 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.symbols)
            check_block<MapSymbol>(c.count, c.mapped, check_mappings);
        else
            check_block<char>(c.count, c.mapped, check_mappings);
    }
    if (!check_mappings)
        GTEST_SKIP() << "the kernel has no transparent huge pages: the blocks' mappings were not checked";
}

} // namespace
