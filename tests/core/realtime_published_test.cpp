// A value that the realtime thread reads in passes while other threads
// replace it: when an old value goes, and a reading thread that walks a
// published list while another thread changes it again and again (under the
// address or thread sanitizer a value freed too early is a finding).
#include "core/realtime_published.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Value
{
    explicit Value(int n = 0) : n(n) {}
    int n;
};

TEST(RealtimePublished, AReplacedValueLivesWhileAPassThatMayReadItRuns)
{
    RealtimePasses passes;
    RealtimePublished<Value> slot(passes);
    // Nothing was published: the first value retires nothing, also under a pass.
    {
        RealtimePasses::Pass pass(passes);
        slot.replace(std::make_unique<Value>(16));
        EXPECT_EQ(slot.retired_count(), 0);
    }

    // No pass running at the swap: the old value goes at once.
    slot.replace(std::make_unique<Value>(32));
    EXPECT_EQ(slot.retired_count(), 0);
    {
        RealtimePasses::Pass pass(passes);
        const Value *read = slot.get();
        slot.replace(std::make_unique<Value>(64));
        EXPECT_EQ(slot.retired_count(), 1);
        EXPECT_EQ(read->n, 32); // still readable
        slot.replace(std::make_unique<Value>(128));
        EXPECT_EQ(slot.retired_count(), 2);
    }
    slot.replace(nullptr);
    EXPECT_EQ(slot.retired_count(), 0);
    EXPECT_EQ(slot.get(), nullptr);
}

// Whichever way the next value comes, it frees the replaced values that no
// pass reads any more, not only those of its own kind.
TEST(RealtimePublished, EachKindOfReplacementFreesWhatNoPassReadsAnyMore)
{
    using Slot = RealtimePublished<Value>;
    const std::function<void(Slot &)> replacements[] = {
        [](Slot &slot) { slot.replace(std::make_unique<Value>(1)); },
        [](Slot &slot) { slot.replace_and_wait(std::make_unique<Value>(1)); },
        [](Slot &slot) { slot.update_and_wait([](Value &value) { value.n = 1; }); },
    };
    for (size_t kind = 0; kind < std::size(replacements); ++kind) {
        RealtimePasses passes;
        Slot slot(passes);
        slot.replace(std::make_unique<Value>(16));
        {
            RealtimePasses::Pass pass(passes);
            slot.replace(std::make_unique<Value>(32));
            ASSERT_EQ(slot.retired_count(), 1);
        }
        replacements[kind](slot);
        EXPECT_EQ(slot.retired_count(), 0) << kind;
        EXPECT_EQ(slot.get()->n, 1) << kind;
    }
}

TEST(RealtimePublished, AWaitingChangeReturnsOnlyAfterThePassThatSawTheOldValue)
{
    using List = RealtimePublished<std::vector<int>>;
    const std::function<void(List &)> changes[] = {
        [](List &list) { list.update_and_wait([](std::vector<int> &items) { items.push_back(2); }); },
        [](List &list) { list.replace_and_wait(std::make_unique<std::vector<int>>(std::vector<int>{1, 2})); },
    };
    for (size_t kind = 0; kind < std::size(changes); ++kind) {
        RealtimePasses passes;
        List list(passes);
        list.update_and_wait([](std::vector<int> &items) { items.push_back(1); });
        std::atomic<bool> in_pass{false};
        std::atomic<bool> leave{false};
        std::thread reader([&] {
            RealtimePasses::Pass pass(passes);
            const std::vector<int> *seen = list.get();
            in_pass = true;
            while (!leave.load())
                std::this_thread::yield();
            EXPECT_EQ(seen->size(), 1u) << kind; // not freed under the pass
        });
        while (!in_pass.load())
            std::this_thread::yield();
        std::atomic<bool> changed{false};
        std::thread changer([&] {
            changes[kind](list);
            changed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(changed.load()) << kind << ": the change returned while a pass could read the old list";
        leave = true;
        reader.join();
        changer.join();
        EXPECT_TRUE(changed.load());
        EXPECT_EQ(*list.get(), (std::vector<int>{1, 2})) << kind;
    }
}

TEST(RealtimePublished, AListChangedWhileTheReaderWalksItIsNeverReadFreed)
{
    RealtimePasses passes;
    RealtimePublished<std::vector<std::unique_ptr<Value>>> list(passes);
    std::atomic<bool> done{false};
    std::atomic<long> walked{0};
    std::thread reader([&] {
        while (!done.load()) {
            RealtimePasses::Pass pass(passes);
            if (const auto *items = list.get())
                for (const auto &item : *items)
                    walked += item->n;
        }
    });
    for (int round = 0; round < 2000; ++round) {
        auto items = std::make_unique<std::vector<std::unique_ptr<Value>>>();
        for (int i = 0; i < round % 8; ++i)
            items->push_back(std::make_unique<Value>(i));
        if (round % 2)
            list.replace(std::move(items));
        else
            list.replace_and_wait(std::move(items));
    }
    done = true;
    reader.join();
    EXPECT_GE(walked.load(), 0);
}

} // namespace
