/*
 * Small requests take a released cell of their rounded size, or else the next bytes of the current
 * block; the rest go to malloc. The release side picks its route from the byte count alone, so a
 * wrong count would file the cell under another size or hand block memory to free.
 */
#include "editor/text/dax_line_pool.h"

#include <cstdlib>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DAX_POOL_USES_HEAP 1
#else
#define DAX_POOL_USES_HEAP 0
#endif

DaxLinePool::~DaxLinePool()
{
    for (char *block : m_blocks)
        std::free(block);
}

void *DaxLinePool::allocate(size_t bytes)
{
    // 13 bytes become 16 and use list 2.
    const size_t size = (bytes + kGrain - 1) / kGrain * kGrain;
    if (DAX_POOL_USES_HEAP || size > kLargest || size == 0)
        return std::malloc(bytes ? bytes : 1);
    FreeCell *&free_list = m_free[size / kGrain];
    if (free_list) {
        FreeCell *cell = free_list;
        free_list = cell->next;
        return cell;
    }
    // What is left of the old block is given up, at most 1016 bytes.
    if (size_t(m_end - m_next) < size) {
        char *block = static_cast<char *>(std::aligned_alloc(kBlock, kBlock));
        if (!block)
            return nullptr;
        madvise(block, kBlock, MADV_HUGEPAGE); // a hint: without huge pages the block still works
        m_blocks.push_back(block);
        m_next = block;
        m_end = block + kBlock;
    }
    void *memory = m_next;
    m_next += size;
    return memory;
}

void DaxLinePool::release(void *memory, size_t bytes)
{
    if (!memory)
        return;
    const size_t size = (bytes + kGrain - 1) / kGrain * kGrain;
    if (DAX_POOL_USES_HEAP || size > kLargest || size == 0) {
        std::free(memory);
        return;
    }
    auto *cell = static_cast<FreeCell *>(memory);
    cell->next = m_free[size / kGrain];
    m_free[size / kGrain] = cell;
}
