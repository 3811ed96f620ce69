// The trace's message store with frames appended to its intake as the
// receive thread does and taken over as the window's tick does: the line
// identity of the fixed-position table, the full table and its message, the
// filters, frames the intake had no room for, counted and reported once per
// burst, and a receive thread appending while the tick takes over.
#include "interfaces/can/vyr_can_if.h"
#include "tests/common/eventually.h"
#include "trace_test_frames.h"
#include "vyr_test_shell.h"
#include "windows/trace/vyr_trace_message_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The length is fixed at 8 and no payload is set; the tests that need other values change the
// returned frame.
VyrCanMessage frame_on(uint32_t id, uint32_t flags = 0, uint8_t channel = 0, uint32_t time = 0)
{
    VyrCanMessage message;
    message.id = id;
    message.flags = flags;
    message.channel = channel;
    message.time = time;
    message.dlc = 8;
    return message;
}

constexpr uint32_t StoreExt = VyrCanMessage::Extended;
constexpr uint32_t Tx = VyrCanMessage::TxAck;

// The identifier, the extended and remote flags and the direction tell lines apart. The channel
// and the CAN FD flag do not, and error frames fall together whatever their identifier.
TEST(TraceMessageStore, LinesAreKindsOfMessages)
{
    struct Case
    {
        const char *what;
        VyrCanMessage first, second;
        int lines;
    };
    const Case cases[] = {
        {"standard and extended of one identifier", frame_on(0x100), frame_on(0x100, StoreExt), 2},
        {"sent and received", frame_on(0x100), frame_on(0x100, Tx), 2},
        {"remote and data", frame_on(0x100), frame_on(0x100, VyrCanMessage::Remote), 2},
        {"two channels", frame_on(0x100, 0, 0), frame_on(0x100, 0, 1), 1},
        {"error frames of different identifiers", frame_on(0x100, VyrCanMessage::ErrorFrame),
         frame_on(0x7FF, VyrCanMessage::ErrorFrame), 1},
        {"CAN FD and classic", frame_on(0x100), frame_on(0x100, VyrCanMessage::FdFrame), 1},
        {"two identifiers", frame_on(0x100), frame_on(0x101), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VyrTraceMessageQueue store;
        EXPECT_TRUE(store.empty());
        receive(store, c.first);
        receive(store, c.second);
        EXPECT_FALSE(store.empty());
        ASSERT_EQ(store.lines().line_count(), c.lines);
        const TraceLineData last = store.lines().read_line(c.lines);
        // Lines are numbered from 1, so this reads the newest one. Two frames on one line count 2;
        // on lines of their own the second counts 1.
        EXPECT_EQ(last.counter, c.lines == 1 ? 2u : 1u);
    }
}

TEST(TraceMessageStore, ErrorFramesShareOneLineWithIdentifierZero)
{
    VyrTraceMessageQueue store;
    VyrCanMessage error = frame_on(0x123, VyrCanMessage::ErrorFrame);
    // A length other than 0 goes in, so the 0 expected below shows that the line does not keep the
    // frame's own.
    error.dlc = 5;
    receive(store, error);
    error.id = 0x456;
    receive(store, error);
    ASSERT_EQ(store.lines().line_count(), 1);
    const TraceLineData line = store.lines().read_line(1);
    EXPECT_EQ(line.message.id, 0u);
    EXPECT_EQ(line.message.dlc, 0);
    EXPECT_EQ(line.counter, 2u);
}

TEST(TraceMessageStore, ALineKeepsThePreviousTime)
{
    VyrTraceMessageQueue store;
    VyrCanMessage message = frame_on(0x10, 0, 0, 1000);
    // The fraction counts in steps of ten microseconds: 25 is read back as 250.
    message.time_fraction = 25;
    receive(store, message);
    TraceLineData line = store.lines().read_line(1);
    // A line's first frame counts as its own predecessor, so its time difference starts at 0.
    EXPECT_EQ(line.previous_ms, 1000u);
    EXPECT_EQ(line.previous_us, 250u);
    message.time = 1500;
    message.time_fraction = 3;
    message.data[0] = 0xAB;
    receive(store, message);
    line = store.lines().read_line(1);
    // The previous time is that of the first frame, while the message itself is replaced as a
    // whole, time and payload included.
    EXPECT_EQ(line.previous_ms, 1000u);
    EXPECT_EQ(line.previous_us, 250u);
    EXPECT_EQ(line.message.time, 1500u);
    EXPECT_EQ(line.message.data[0], 0xAB);
}

TEST(TraceMessageStore, AFullTableGoesOnOnTheLastLineAndSaysSoOncePerClear)
{
    vyr_test::VyrTestShell shell;
    VyrCanIf can("CAN", &shell, &shell.notification);
    VyrTraceMessageQueue store;
    store.set_interface(&can);
    // Counts the exact text in the shell's output, so other messages do not disturb the result.
    const auto full_lines = [&] {
        return std::count_if(shell.lines.begin(), shell.lines.end(), [](const vyr_test::VyrTestShell::Line &line) {
            return line.text == VyrTraceMessageQueue::table_full_text;
        });
    };
    // Fills the table to its last line with one frame each, so the next new identifier is the
    // first without a line.
    for (uint32_t id = 0; id < TraceLineTable::max_lines; ++id)
        receive(store, frame_on(id, StoreExt));
    receive(store, frame_on(0x1FFF0000, StoreExt, 0, 77));
    receive(store, frame_on(0x1FFF0001, StoreExt, 0, 78));
    // The report may reach the shell later than the frame that caused it, hence the wait before
    // the count.
    shell.wait_until([&] { return full_lines() >= 1; });
    ASSERT_EQ(store.lines().line_count(), TraceLineTable::max_lines);
    const TraceLineData last = store.lines().read_line(TraceLineTable::max_lines);
    EXPECT_EQ(last.message.id, 0x1FFF0001u);
    // One frame from the filling and the two that found no free line make 3. The previous time,
    // 77, belongs to the first of those two.
    EXPECT_EQ(last.counter, 3u);
    EXPECT_EQ(last.previous_ms, 77u);
    EXPECT_EQ(full_lines(), 1);

    // The last line now answers to its newest kind.
    receive(store, frame_on(0x1FFF0001, StoreExt));
    EXPECT_EQ(store.lines().read_line(TraceLineTable::max_lines).counter, 4u);

    store.clear();
    EXPECT_EQ(store.lines().line_count(), 0);
    EXPECT_TRUE(store.empty());
    // Runs to max_lines inclusive, one frame more than there are lines. Clearing has rearmed the
    // report, so the total rises to two.
    for (uint32_t id = 0; id <= TraceLineTable::max_lines; ++id)
        receive(store, frame_on(id));
    shell.wait_until([&] { return full_lines() >= 2; });
    EXPECT_EQ(full_lines(), 2);
    EXPECT_EQ(store.lines().read_line(1).message.id, 0u);
}

// No interface is set, so there is nowhere to report to; the overflow must still leave the line
// count at its limit.
TEST(TraceMessageStore, AFullTableWithoutInterfaceSaysNothing)
{
    VyrTraceMessageQueue store;
    for (uint32_t id = 0; id <= TraceLineTable::max_lines; ++id)
        receive(store, frame_on(id));
    EXPECT_EQ(store.lines().line_count(), TraceLineTable::max_lines);
}

TEST(TraceMessageStore, PassSetsDropWhatTheyBlock)
{
    VyrTraceMessageQueue store;
    // Covers the standard identifiers only. The extended ones need a set of their own, since 29
    // bits allow 536870912 values against 2048.
    auto standard = std::make_unique<IdBitSet>(0, VyrTraceMessageQueue::standard_id_count);
    standard->set(0x100);
    auto extended = std::make_unique<SparseIdBitSet>(0, VyrTraceMessageQueue::extended_id_count,
                                                     VyrTraceMessageQueue::extended_filter_page);
    extended->set(0x18FEF100);
    // The store takes ownership; both pointers are null afterwards.
    store.set_standard_filter(std::move(standard));
    store.set_extended_filter(std::move(extended));

    receive(store, frame_on(0x101));
    receive(store, frame_on(0x18FEF101, StoreExt));
    // A blocked frame leaves no trace at all: neither a line nor a change in what empty() reports.
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.lines().line_count(), 0);
    receive(store, frame_on(0x100));
    receive(store, frame_on(0x18FEF100, StoreExt));
    EXPECT_EQ(store.lines().line_count(), 2);

    // A null set lets all standard identifiers pass, so 0x101, blocked above, now gets a line.
    store.set_standard_filter(nullptr);
    receive(store, frame_on(0x101));
    EXPECT_EQ(store.lines().line_count(), 3);
    store.release_filters();
    EXPECT_EQ(store.extended_filter(), nullptr);
}

TEST(TraceMessageStore, FramesWithoutRoomAreCountedAndReportedOncePerBurst)
{
    vyr_test::VyrTestShell shell;
    VyrCanIf can("CAN", &shell, &shell.notification);
    VyrTraceMessageQueue store;
    store.set_interface(&can);
    VyrMessageQueue &intake = store.intake();
    // No tick comes while more frames arrive than the intake has room for.
    uint64_t refused = 0;
    const uint32_t offered = 2 * VyrTraceMessageQueue::intake_block_size + VyrTraceMessageQueue::intake_minimum_reserve;
    // The remainder keeps the identifiers within 11 bits. put() returns something other than 0 for
    // a frame it refuses, and the sum of those is what the store has to report.
    for (uint32_t n = 0; n < offered; ++n)
        refused += intake.put(frame_on(n % 2048, 0, 0, n)) != 0;
    ASSERT_GT(refused, 0u);
    EXPECT_EQ(store.lost_count(), refused);
    // The burst is over once a tick finds no new loss; then it is reported once.
    const uint32_t taken = store.take_over();
    // Frames are either taken over or refused, so the two counts must add up to the number
    // offered.
    EXPECT_EQ(taken + refused, offered);
    store.take_over();
    store.take_over();
    const std::string expected = "Warning in CAN 1: Trace window lost " + std::to_string(refused) +
        " messages: it could not take them over in time.\n";
    ASSERT_TRUE(shell.wait_until([&] { return !shell.lines.empty(); }));
    std::vector<std::string> texts;
    for (const vyr_test::VyrTestShell::Line &line : shell.lines)
        texts.push_back(line.text);
    // Comparing the whole list also rules out a second report or any other line beside the
    // expected one.
    EXPECT_EQ(texts, std::vector<std::string>{expected});
}

// The receive thread appends numbered frames while the tick takes them over:
// every frame is in the scrolling list, in order, or counted as lost.
TEST(TraceMessageStore, AReceiveThreadAndTheTickLoseNothingUncounted)
{
    VyrTraceMessageQueue store;
    constexpr uint32_t count = 300000;
    std::atomic<bool> done{false};
    // This thread touches nothing but the intake and the flag; the list, the lines and the
    // takeover belong to the main thread.
    std::thread receiver([&] {
        for (uint32_t n = 0; n < count; ++n)
            store.intake().put(frame_on(0x100, 0, 0, n));
        done = true;
    });
    VyrMessageRing<VyrCanMessage> &list = store.ring();
    uint64_t shown = 0;
    uint32_t last = 0;
    bool in_order = true;
    for (bool finished = false; !finished;) {
        // The flag is read before the takeover. Once it is true, all frames are in the intake and
        // this last round fetches them; read afterwards, it could end the loop with frames still
        // waiting.
        finished = done.load();
        store.take_over();
        for (; !list.is_rp_at_wp(); list.move_read_pointer(1), ++shown) {
            const uint32_t time = list.read_record().time;
            // The time is the frame's number. Gaps are allowed, as lost frames leave them, but a
            // repeated or smaller number is not; the first frame has no predecessor to compare
            // with.
            in_order &= shown == 0 || time > last;
            last = time;
        }
    }
    // Joined before the checks, because destroying a std::thread that is still joinable ends the
    // program.
    receiver.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(shown + store.lost_count(), count);
    EXPECT_EQ(store.lines().read_line(1).counter, shown);
}

TEST(TraceLineTable, J1939GroupsOfOneSourceSpreadOverTheBuckets)
{
    // Parameter groups 0xFE00-0xFEFF of source address 0x00 share their low 11 bits in groups of 8.
    std::set<int> buckets;
    // Group 0xFEF1 gives identifier 0x18FEF100. Only the lowest three bits of the group reach the
    // low 11 bits of the identifier, so those alone would give 8 buckets: 0xFE00 and 0xFE08 both
    // end in 0x000. The 256 expected means that no two collide.
    for (uint32_t pgn = 0xFE00; pgn <= 0xFEFF; ++pgn)
        buckets.insert(TraceLineTable::bucket_of((0x18u << 24 | pgn << 8) & 0x1FFFFFFF));
    EXPECT_EQ(buckets.size(), 256u);
    // A standard identifier keeps its own bucket.
    for (uint32_t id : {0u, 0x7FFu, 0x123u})
        EXPECT_EQ(TraceLineTable::bucket_of(id), int(id));
}

} // namespace
