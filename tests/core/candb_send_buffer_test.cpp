// The send buffer of a database message keeps no more than it holds: a
// script's longest message written into the buffer of a classic frame (a LIN
// frame's eight bytes) is cut to the buffer, and no byte lands beyond it.
// The buffer is made on a heap whose blocks end where an unmapped page
// begins, so a copy past its end stops the program at the copy.
#include "core/candb_message.h"
#include "core/candb_message_data.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

namespace {

// Set while the thread's allocations are to end at a guard page.
thread_local bool t_guarded = false;

// The mappings of the guarded blocks, so that delete knows them from the
// blocks of malloc; a full table makes further blocks plain ones.
struct GuardedBlock
{
    std::atomic<void *> block{nullptr};
    void *mapping = nullptr;
    size_t length = 0;
};
GuardedBlock g_guarded_blocks[256];

// A block of `size` bytes, rounded up to the 16 bytes every allocation is
// aligned to, right before a page that no one may read or write.
void *guarded_block(size_t size)
{
    for (GuardedBlock &slot : g_guarded_blocks) {
        if (slot.block.load())
            continue;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t rounded = (size + 15) / 16 * 16;
        const size_t length = (rounded + page - 1) / page * page + page;
        void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return nullptr;
        char *guard = static_cast<char *>(mapping) + length - page;
        mprotect(guard, page, PROT_NONE);
        slot.mapping = mapping;
        slot.length = length;
        slot.block.store(guard - rounded);
        return guard - rounded;
    }
    return nullptr;
}

bool release_guarded(void *p)
{
    for (GuardedBlock &slot : g_guarded_blocks)
        if (p && slot.block.load() == p) {
            munmap(slot.mapping, slot.length);
            slot.block.store(nullptr);
            return true;
        }
    return false;
}

// The allocations of its scope, on this thread, end at a guard page.
class GuardedHeap
{
public:
    GuardedHeap() { t_guarded = true; }
    ~GuardedHeap() { t_guarded = false; }
};

} // namespace

void *operator new(size_t size)
{
    if (t_guarded)
        if (void *p = guarded_block(size))
            return p;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    if (!release_guarded(p))
        std::free(p);
}
void operator delete(void *p, size_t) noexcept
{
    operator delete(p);
}

namespace {

TEST(CANdbSendBuffer, AScriptsLongestMessageIsCutToTheBuffer)
{
    CANdbMessage message("LinFrame");
    message.id = 0x21;
    uint8_t longest[64];
    std::iota(std::begin(longest), std::end(longest), uint8_t(1));
    GuardedHeap guarded;
    CANdbMessageDataTable table(16);
    CANdbMessageData *buffer = table.find_or_add(0x21, 8);
    buffer->set_message(&message);
    buffer->set_data(longest, 64);
    EXPECT_EQ(buffer->length, 8);
    EXPECT_EQ(std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->capacity()),
              std::vector<uint8_t>(longest, longest + 8));
}

} // namespace
