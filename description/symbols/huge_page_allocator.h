#pragma once
// An allocator for tables that a reader fills with millions of entries at
// once. Blocks of 2 MB and more come from anonymous mappings that the kernel
// may back with huge pages, so that filling a fresh table costs a page fault
// per 2 MB rather than per 4 KB (on a virtual machine each fault is dear).
// Smaller blocks come from the ordinary heap.
#include <cstddef>
#include <new>
#include <sys/mman.h>

template <class T> class HugePageAllocator
{
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <class U> HugePageAllocator(const HugePageAllocator<U> &) {}

    T *allocate(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T *>(::operator new(bytes));
        void *block = mmap(nullptr, mapped(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        madvise(block, mapped(bytes), MADV_HUGEPAGE);
        return static_cast<T *>(block);
    }

    void deallocate(T *block, size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < kHugePage)
            ::operator delete(block);
        else
            munmap(block, mapped(bytes));
    }

    template <class U> bool operator==(const HugePageAllocator<U> &) const { return true; }
    template <class U> bool operator!=(const HugePageAllocator<U> &) const { return false; }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;
    // Whole huge pages, which also lets the kernel align the mapping to one.
    static size_t mapped(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};
