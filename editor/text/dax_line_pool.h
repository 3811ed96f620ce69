#pragma once
// The memory of one text's lines and run lists: carved from 2 MB blocks in
// 8-byte steps, with a free list per size, so that millions of short lines
// cost neither a heap header each nor the heap's search for a fitting chunk.
// The blocks ask for huge pages: a large file then fills its memory with one
// page fault per block instead of 512.
// Sizes above 1 KB, and every size in a sanitizer build (so that overruns
// are caught), come from the heap.

#include <cstddef>
#include <vector>

class DaxLinePool
{
public:
    DaxLinePool() = default;
    ~DaxLinePool();
    DaxLinePool(const DaxLinePool &) = delete;
    DaxLinePool &operator=(const DaxLinePool &) = delete;

    // Null when memory is exhausted.
    void *allocate(size_t bytes);
    // bytes: the size it was allocated with.
    void release(void *memory, size_t bytes);

private:
    static constexpr size_t kGrain = 8;
    static constexpr size_t kLargest = 1024;
    static constexpr size_t kBlock = 2 << 20;

    struct FreeCell
    {
        FreeCell *next;
    };

    std::vector<char *> m_blocks;
    char *m_next = nullptr;
    char *m_end = nullptr;
    FreeCell *m_free[kLargest / kGrain + 1] = {};
};
