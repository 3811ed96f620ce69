/*
 * Exercises the path of a packet: a layout fixes where the fields lie, a packet is filled through
 * it, a ring stores packets as records, and a store feeds a ring while counting what is refused.
 * Records are recognised by a sequence number and by data bytes derived from it, so a lost,
 * swapped or damaged one shows up on reading. The ring has a read cursor, moved by seek(), and an
 * oldest end, moved by seek_begin(); dropping old records gives the writer room again. Writer and
 * reader may run on two threads, one of each.
 */
#include "core/vyr_packet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads four bytes of the raw packet, lowest byte first, so the header is checked independently of
// the packet's own getters and of the host's byte order. The top byte is cast before its shift
// because shifting it as an int could reach the sign bit.
uint32_t header_u32(const VyrPacket &packet, int offset)
{
    const uint8_t *p = packet.data() + offset;
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

// A layout of one counter field and one byte block, as the transport layer uses.
struct CounterLayout
{
    // A size of -1 gives the counter its type's default, while the block limit is chosen per test
    // to suit the record lengths it needs.
    CounterLayout(int block_max = 256) : layout(2)
    {
        layout.define_field(0, "seq", "Sequence", VyrPacketLayout::Int, -1);
        layout.define_field(1, "data", "Data", VyrPacketLayout::Bytes, block_max);
    }
    // A cleared packet with the sequence number and `bytes` data bytes.
    void fill(VyrPacket &packet, uint32_t seq, int bytes)
    {
        // Clearing has to come first: setting a variable field takes new space behind what the
        // packet already holds, so a reused packet would soon refuse its data.
        packet.clear();
        packet.set_int_field(0, seq);
        // The data repeats the low byte of the sequence number, so sequence 300 gives bytes of 44.
        // A reader can then check the last data byte against the number it expects.
        std::vector<uint8_t> data(static_cast<size_t>(bytes), static_cast<uint8_t>(seq));
        packet.set_data_field(1, data.data(), bytes);
    }
    VyrPacketLayout layout;
};

TEST(VyrPacketLayout, PlacesFixedFieldsAndVariableSlots)
{
    VyrPacketLayout layout(3);
    layout.define_field(0, "id", "Identifier", VyrPacketLayout::Int2, 4);
    layout.define_field(1, "name", "Name", VyrPacketLayout::Text, 16);
    layout.define_field(2, "data", "Data", VyrPacketLayout::Bytes, 8192);
    // The header takes 18 bytes and the integer 4, so the first slot is at 22. The slots are 2
    // bytes apart, yet the fixed part ends at 30 rather than 26, and that is where the first
    // variable length goes.
    EXPECT_EQ(layout.field_offset(0), 18);
    EXPECT_EQ(layout.field_offset(1), 22);
    EXPECT_EQ(layout.field_offset(2), 24);
    EXPECT_EQ(layout.fixed_size(), 18 + 4 + 8);
    // Every variable field at its maximum fits: the fixed part, then per
    // field a 2-byte length and the data.
    EXPECT_EQ(layout.max_size(), 30 + (2 + 16) + (2 + 8192));
    EXPECT_EQ(layout.field_max_size(1), 16);
    EXPECT_EQ(layout.field_name(2), "data");
    EXPECT_EQ(layout.field_text(0), "Identifier");

    VyrPacket packet(&layout);
    packet.clear();
    EXPECT_EQ(packet.length(), 30);
    EXPECT_EQ(packet.data()[1], 1) << "the cleared marker";
    packet.set_string_field(1, "abc");
    EXPECT_EQ(packet.data()[22] | packet.data()[23] << 8, 30) << "the slot holds the position of the length";
}

// Indices just outside the layout answer as no field, and defining one changes nothing.
TEST(VyrPacketLayout, IndicesOutsideTheLayoutAreNoFields)
{
    VyrPacketLayout layout(2);
    layout.define_field(0, "a", "A", VyrPacketLayout::Int, 4);
    layout.define_field(1, "b", "B", VyrPacketLayout::Bytes, 8);
    const int fixed = layout.fixed_size();
    // These are the nearest indices below and above the valid range 0 to 1.
    for (int index : {-1, 2}) {
        SCOPED_TRACE(index);
        layout.define_field(index, "c", "C", VyrPacketLayout::Bytes, 100);
        EXPECT_EQ(layout.field_type(index), VyrPacketLayout::None);
        EXPECT_EQ(layout.field_name(index), "");
        EXPECT_EQ(layout.field_text(index), "");
        EXPECT_EQ(layout.field_max_size(index), 0);
        EXPECT_FALSE(layout.field_variable(index));
        EXPECT_EQ(layout.field_offset(index), 0);
    }
    EXPECT_EQ(layout.fixed_size(), fixed);
    EXPECT_EQ(layout.field_name(1), "b");

    VyrPacket packet(&layout);
    packet.clear();
    // Starting at -1 shows that field_data() writes the length even when it returns null.
    int length = -1;
    EXPECT_EQ(packet.field_data(2, &length), nullptr);
    EXPECT_EQ(length, 0);
    // Set to no bytes, the last field of the packet holds an empty block.
    ASSERT_EQ(packet.set_data_field(1, nullptr, 0), 0);
    EXPECT_NE(packet.field_data(1, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(VyrPacketLayout, NegativeSizesTakeTheTypeDefaults)
{
    // The rows give a type number, its default size, and whether it is variable. The variable flag
    // comes from the type alone, since the size passed in is -1 in each row.
    const struct
    {
        int type;
        int max_size;
        bool variable;
    } cases[] = {{0, 0, false},  {1, 4, false},  {2, 4, false}, {3, 8, false},
                 {4, 250, true}, {5, 256, true}, {6, 250, true}};
    for (const auto &c : cases) {
        VyrPacketLayout layout(1);
        layout.define_field(0, "f", "", c.type, -1);
        EXPECT_EQ(layout.field_max_size(0), c.max_size) << "type " << c.type;
        EXPECT_EQ(layout.field_variable(0), c.variable) << "type " << c.type;
        // A size of 0 is a size: no default.
        layout.define_field(0, "f", "", c.type, 0);
        EXPECT_EQ(layout.field_max_size(0), 0) << "type " << c.type;
    }
}

TEST(VyrPacket, TimeAndCounterSetTheirFlags)
{
    VyrPacketLayout layout(0);
    VyrPacket packet(&layout);
    packet.clear();
    EXPECT_EQ(packet.flags(), 0);
    packet.set_time_ms(1234567);
    // The time is split into whole seconds at offset 6 and microseconds at offset 10: 1234567 ms
    // becomes 1234 s and 567000 us, and time_ms() joins them again.
    EXPECT_EQ(header_u32(packet, 6), 1234u);
    EXPECT_EQ(header_u32(packet, 10), 567000u);
    EXPECT_EQ(packet.time_ms(), 1234567u);
    packet.set_counter(0xDEADBEEF);
    EXPECT_EQ(packet.counter(), 0xDEADBEEFu);
    EXPECT_EQ(packet.flags(), VyrPacket::TimeValid | VyrPacket::CounterValid);
}

TEST(VyrPacket, FieldsKeepAtMostTheirMaximum)
{
    VyrPacketLayout layout(3);
    layout.define_field(0, "text", "", VyrPacketLayout::Text, 16);
    layout.define_field(1, "bytes", "", VyrPacketLayout::Bytes, 8);
    layout.define_field(2, "short", "", VyrPacketLayout::Int, 2);
    VyrPacket packet(&layout);
    packet.clear();

    int length = -1;
    EXPECT_EQ(packet.field_data(0, &length), nullptr) << "an unset variable field holds nothing";
    EXPECT_EQ(length, 0);

    ASSERT_EQ(packet.set_string_field(0, "abcdefghijklmnopqrst"), 0);
    const uint8_t *text = packet.field_data(0, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 16);
    // The 16 bytes kept include the terminating zero, so 15 of the 20 characters survive, "a" to
    // "o". Building the string from the bare pointer relies on that zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text)), "abcdefghijklmno");

    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(packet.set_data_field(1, bytes, 10), 0);
    const uint8_t *data = packet.field_data(1, &length);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(std::memcmp(data, bytes, 8), 0);

    // Only the low two bytes fit the field, so 0x12345678 reads back as 0x5678.
    packet.set_int_field(2, 0x12345678);
    EXPECT_EQ(packet.field_int(2), 0x5678u) << "a 2-byte field keeps 2 bytes";
    EXPECT_EQ(packet.set_string_field(2, "x"), -1) << "a fixed field takes no text";
}

TEST(VyrPacket, AFieldSetAgainCannotRunPastTheBuffer)
{
    VyrPacketLayout layout(1);
    layout.define_field(0, "data", "", VyrPacketLayout::Bytes, 100);
    VyrPacket packet(&layout);
    packet.clear();
    std::vector<uint8_t> bytes(100, 0xAA);
    EXPECT_EQ(packet.set_data_field(0, bytes.data(), 100), 0);
    // The first call used up the room for one length and 100 bytes. Setting the field again does
    // not reuse that space, so it needs another 102 bytes and is refused, leaving the length at
    // the maximum.
    EXPECT_EQ(packet.set_data_field(0, bytes.data(), 100), -1);
    EXPECT_EQ(packet.length(), packet.max_size());
}

TEST(VyrPacketRing, RecordsReadBackInOrderAcrossChunksAndBack)
{
    CounterLayout fields(1000);
    VyrPacket packet(&fields.layout);
    VyrPacketRing ring(VyrPacketStore::max_bytes);
    const int count = 2000; // about 2 MB: the ring grows past its 16 chunks
    for (int i = 0; i < count; ++i) {
        // Data lengths run from 1 to 997 and then start over, which moves the record boundaries to
        // many different places within the chunks.
        fields.fill(packet, uint32_t(i), 1 + i % 997);
        // This has to follow fill(), whose clear() leaves the flags at 0.
        packet.set_flags(uint8_t(i % 32)); // the stored header keeps the packet's flags
        ASSERT_EQ(ring.append(packet), 0) << i;
    }
    EXPECT_GT(ring.chunk_count(), 16);

    VyrPacket read(&fields.layout);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(ring.read_packet(read), 0) << i;
        ASSERT_EQ(read.field_int(0), uint32_t(i));
        ASSERT_EQ(read.flags(), uint8_t(i % 32)) << i;
        ASSERT_EQ(*ring.record_flags(), uint8_t(i % 32)) << i;
        ASSERT_EQ(read.data()[1], 1) << "the cleared marker";
        int length = 0;
        const uint8_t *data = read.field_data(1, &length);
        ASSERT_EQ(length, 1 + i % 997);
        ASSERT_EQ(data[length - 1], uint8_t(i));
        // seek() returns the number of steps it could not make, so 0 means the cursor moved the
        // whole way and 1 at the end means it stayed.
        ASSERT_EQ(ring.seek(1), 0);
    }
    EXPECT_TRUE(ring.at_end());
    EXPECT_EQ(ring.read_packet(read), -1);
    EXPECT_EQ(ring.seek(1), 1);

    // Back from the end, through the previous-record lengths.
    EXPECT_EQ(ring.seek(-3), 0);
    ASSERT_EQ(ring.read_packet(read), 0);
    EXPECT_EQ(read.field_int(0), uint32_t(count - 3));
    // The cursor stands on record count - 3, so only count - 3 of the count steps back exist and 3
    // remain.
    EXPECT_EQ(ring.seek(-count), 3) << "stops at the oldest record";
    EXPECT_TRUE(ring.at_begin());

    // The cursor is on record 0, one of the ten being dropped, so it is carried to record 10, the
    // new oldest. Nothing older is left, hence the later seek(-1) returns 1.
    EXPECT_EQ(ring.seek_begin(10), 0);
    EXPECT_TRUE(ring.at_begin()) << "the cursor moved along with the dropped records";
    ASSERT_EQ(ring.read_packet(read), 0);
    EXPECT_EQ(read.field_int(0), 10u);
    EXPECT_EQ(ring.seek(-1), 1);
}

// A reader that drops from the front while the writer goes on: the writer
// wraps around the ring and inserts chunks made ahead, and every kept record
// is still found walking back from the newest end.
TEST(VyrPacketRing, WalksBackAcrossTheWrapAndTheChunksInsertedAhead)
{
    CounterLayout fields(3000);
    VyrPacket packet(&fields.layout);
    VyrPacket read(&fields.layout);
    VyrPacketRing ring(VyrPacketStore::max_bytes);
    uint32_t next = 0;
    uint32_t oldest = 0;
    for (int round = 0; round < 40; ++round) {
        // Rounds add between 30 and 129 records and drop five fewer than they added, so the
        // backlog grows by five a round, to 200 records after the last one.
        const int added = 30 + (round * 37) % 100;
        for (int i = 0; i < added; ++i, ++next) {
            // Data lengths are scattered from 500 to 2999, within the block limit of 3000: record
            // 1 gets 500 + 7919 % 2500 = 919 bytes.
            fields.fill(packet, next, 500 + int(next * 7919 % 2500));
            ASSERT_EQ(ring.append(packet), 0) << next;
        }
        // One step more than there are records, so a result of exactly 1 proves two things: the
        // cursor began at the oldest record and now stands at the end. In round 0 it asks for 31
        // steps and 30 are made.
        ASSERT_EQ(ring.seek(int(next - oldest) + 1), 1);
        // The comparison uses the value before the decrement, so the body sees next - 1 down to
        // oldest. With oldest at 0 the loop still ends, although seq is unsigned.
        for (uint32_t seq = next; seq-- > oldest;) {
            ASSERT_EQ(ring.seek(-1), 0) << round;
            ASSERT_EQ(ring.read_packet(read), 0);
            ASSERT_EQ(read.field_int(0), seq) << "round " << round;
        }
        EXPECT_TRUE(ring.at_begin());
        const int dropped = added - 5;
        ASSERT_EQ(ring.seek_begin(dropped), 0);
        oldest += uint32_t(dropped);
        ring.make_room();
    }
    EXPECT_GT(ring.chunk_count(), 16);
}

TEST(VyrPacketRing, AFullRingRefusesWholeRecordsAndKeepsWhatItHas)
{
    CounterLayout fields(3000);
    VyrPacket packet(&fields.layout);
    // A ring grows by whole chunks as long as they fit its limit.
    const struct
    {
        int64_t max_bytes;
        // The first limit is one byte short of a 17th chunk, so the ring stays at 16. The second
        // fits that chunk exactly.
        int chunks;
    } limits[] = {{VyrPacketRing::initial_bytes + VyrPacketRing::chunk_size - 1, 16},
                  {VyrPacketRing::initial_bytes + VyrPacketRing::chunk_size, 17}};
    for (const auto &limit : limits) {
        VyrPacketRing ring(limit.max_bytes);
        // The loop has no bound of its own and ends when the ring refuses a record.
        for (int i = 0;; ++i) {
            fields.fill(packet, uint32_t(i), 3000);
            if (ring.append(packet) != 0)
                break;
        }
        EXPECT_EQ(ring.chunk_count(), limit.chunks) << limit.max_bytes;
    }

    VyrPacketRing ring(VyrPacketRing::initial_bytes); // no growth allowed
    int stored = 0;
    for (;; ++stored) {
        fields.fill(packet, uint32_t(stored), 3000);
        if (ring.append(packet) != 0)
            break;
    }
    EXPECT_EQ(ring.chunk_count(), 16);
    EXPECT_GT(stored, 70);

    VyrPacket read(&fields.layout);
    int seen = 0;
    // Appending left the cursor on the oldest record, so reading starts at sequence 0 without a
    // seek. Counting up to the end shows whether the refused record left a trace.
    for (; !ring.at_end(); ring.seek(1), ++seen) {
        ASSERT_EQ(ring.read_packet(read), 0);
        ASSERT_EQ(read.field_int(0), uint32_t(seen));
    }
    EXPECT_EQ(seen, stored) << "the refused record left no part behind";

    // Dropping records makes room again without growth.
    ring.seek_begin(stored);
    fields.fill(packet, 9999, 3000);
    EXPECT_EQ(ring.append(packet), 0);
    EXPECT_EQ(ring.chunk_count(), 16);
    // All earlier records were dropped, so the oldest record is the one just appended.
    ring.seek_oldest();
    ASSERT_EQ(ring.read_packet(read), 0);
    EXPECT_EQ(read.field_int(0), 9999u);
}

// A record is at least a packet's header and at most 0xFFFF bytes, the
// length its record header can hold.
TEST(VyrPacketRing, RecordsFromTheHeaderAloneToTheLongestLength)
{
    VyrPacketLayout no_fields(0);
    VyrPacketLayout block(1);
    // The block limit is wider than a record can hold, so that a packet of 0x10000 bytes can be
    // built and the refusal comes from the ring, not from the packet.
    block.define_field(0, "data", "", VyrPacketLayout::Bytes, 0x10000);
    VyrPacket header_only(&no_fields);
    header_only.clear();
    ASSERT_EQ(header_only.length(), VyrPacketLayout::header_size);
    VyrPacket longest(&block), too_long(&block);
    const std::vector<uint8_t> bytes(0x10000, 0x5A);
    for (auto [packet, length] : {std::make_pair(&longest, 0xFFFF), std::make_pair(&too_long, 0x10000)}) {
        packet->clear();
        // A packet with one block is its fixed part, a 2-byte length and the data, so subtracting
        // the first two from the wanted total gives the data size.
        ASSERT_EQ(packet->set_data_field(0, bytes.data(), length - block.fixed_size() - 2), 0);
        ASSERT_EQ(packet->length(), length);
    }
    VyrPacketRing ring(VyrPacketStore::max_bytes);
    EXPECT_EQ(ring.append(header_only), 0);
    EXPECT_EQ(ring.append(longest), 0);
    EXPECT_EQ(ring.append(too_long), -1);
    VyrPacket read(&block);
    ASSERT_EQ(ring.read_packet(read), 0);
    // The packet read into has a different layout from the one stored. Its length comes from the
    // record, so it shrinks to the bare header here and grows to 0xFFFF on the next read.
    EXPECT_EQ(read.length(), VyrPacketLayout::header_size);
    ASSERT_EQ(ring.seek(1), 0);
    ASSERT_EQ(ring.read_packet(read), 0);
    EXPECT_EQ(read.length(), 0xFFFF);
    // One step past the second record reaches the end, so the refused packet was not stored in
    // part either.
    EXPECT_EQ(ring.seek(1), 0);
    EXPECT_TRUE(ring.at_end());
}

TEST(VyrPacketStore, SetsTheFullFlagAndKeepsTheStoredRecordsReadable)
{
    CounterLayout fields(60000);
    VyrPacket packet(&fields.layout);
    VyrPacketStore store;
    int appended = 0;
    // The full flag rises on the first packet refused, so appended counts that one too and the
    // reader finds appended - 1 records.
    while (!store.full()) {
        fields.fill(packet, uint32_t(appended), 60000);
        store.on_packet(packet);
        ++appended;
    }
    EXPECT_LE(store.ring().total_bytes(), VyrPacketStore::max_bytes);
    VyrPacket read(&fields.layout);
    int seen = 0;
    for (; store.ring().read_packet(read) == 0; store.ring().seek(1))
        ASSERT_EQ(read.field_int(0), uint32_t(seen++));
    EXPECT_EQ(seen, appended - 1);

    store.clear();
    EXPECT_FALSE(store.full());
    EXPECT_TRUE(store.ring().at_end());
    EXPECT_EQ(store.ring().stored_bytes(), 0);
}

// With the reader making room on its ticks, a store grows to 64 MiB and no
// further: the producer is then refused, and every chunk made is in use.
TEST(VyrPacketStore, GrowsToSixtyFourMebibytesWhileTheReaderMakesRoom)
{
    CounterLayout fields(60000);
    VyrPacket packet(&fields.layout);
    VyrPacketStore store;
    uint32_t sent = 0;
    // A pass notes the size, fills the store until it refuses, then lets the reader make room. The
    // loop ends when make_room() adds nothing; starting made at -1 guarantees the first pass.
    for (int64_t made = -1; store.ring().total_bytes() != made;) {
        made = store.ring().total_bytes();
        // lost is taken once at the start, so the loop ends at the first refused packet. No record
        // is dropped in between, and the used part keeps growing.
        for (const uint64_t lost = store.lost_count(); store.lost_count() == lost;) {
            fields.fill(packet, sent++, 60000);
            store.on_packet(packet);
        }
        store.ring().make_room();
    }
    EXPECT_EQ(store.ring().total_bytes(), int64_t(64) << 20);
    EXPECT_EQ(int64_t(store.ring().chunk_count()) * VyrPacketRing::chunk_size, store.ring().total_bytes());
    // Less than two records' worth of room may stay unused at the limit: of 67108864 bytes at
    // least 66988665 must hold records.
    EXPECT_GT(store.ring().stored_bytes(), (int64_t(64) << 20) - 2 * 60100);
}

// The producer never allocates: it fills the chunks made so far and those
// the reader made ahead, then refuses; the store counts every refused packet.
TEST(VyrPacketStore, TheProducerUsesOnlyTheRoomMadeAheadAndCountsWhatItLoses)
{
    CounterLayout fields(1000);
    VyrPacket packet(&fields.layout);
    VyrPacketStore store;
    EXPECT_EQ(store.ring().total_bytes(), VyrPacketRing::initial_bytes + VyrPacketRing::minimum_reserve);
    uint32_t sent = 0;
    const auto send = [&] {
        fields.fill(packet, sent++, 1000);
        store.on_packet(packet);
    };
    // The loop's last packet is the refused one that sets the flag. The five sent after it are
    // refused as well, which makes 6.
    while (!store.full())
        send();
    for (int i = 0; i < 5; ++i)
        send();
    EXPECT_EQ(store.lost_count(), 6u);
    EXPECT_EQ(store.ring().total_bytes(), VyrPacketRing::initial_bytes + VyrPacketRing::minimum_reserve);

    // The reader's tick takes the packets over and makes room for twice as many.
    uint32_t kept = 0;
    // Moving the cursor reads the records without dropping them, so their space stays taken when
    // make_room() runs.
    for (; !store.ring().at_end(); store.ring().seek(1))
        ++kept;
    EXPECT_EQ(kept + store.lost_count(), sent);
    store.ring().make_room();
    // The kept records still occupy one share and the room for twice as many adds two, hence three
    // times the data bytes as a lower bound.
    EXPECT_GE(store.ring().total_bytes(), 3 * int64_t(kept) * 1000);
    send();
    EXPECT_EQ(store.lost_count(), 6u);
}

struct CountingListener : VyrPacketListener
{
    void on_packet(const VyrPacket &) override { ++calls; }
    int calls = 0;
};

// A producer asks whether a window listens before it makes a packet.
TEST(VyrPacketSource, NotifiesItsListenersAndKnowsWhenTheLastOneLeft)
{
    VyrPacketLayout layout(0);
    VyrPacketSource source("Received UDP-Packets", &layout);
    VyrPacket packet(&layout);
    packet.clear();
    CountingListener first, second;
    EXPECT_FALSE(source.has_listeners());
    source.add_listener(&first);
    source.add_listener(&second);
    EXPECT_TRUE(source.has_listeners());
    source.notify_listeners(packet);
    source.remove_listener(&first);
    EXPECT_TRUE(source.has_listeners());
    source.notify_listeners(packet);
    source.remove_listener(&second);
    EXPECT_FALSE(source.has_listeners());
    source.notify_listeners(packet);
    // The first listener left after one notification and the second after two. The third
    // notification went to nobody.
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 2);
}

// One producer thread and one GUI-side reader that drops what it has read:
// every record arrives once, whole and in order, while the oldest-record
// mark the writer reads for growth moves under it.
TEST(VyrPacketRing, OneWriterAndOneDroppingReaderWithoutALock)
{
    CounterLayout fields(2000);
    VyrPacketRing ring(8 * VyrPacketRing::initial_bytes);
    const uint32_t count = 60000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        VyrPacket packet(&fields.layout);
        // The counter advances only on success, so a refused record is filled again with the same
        // number and retried. The reader can therefore expect an unbroken sequence.
        for (uint32_t i = 0; i < count;) {
            fields.fill(packet, i, int(i % 1999) + 1);
            if (ring.append(packet) == 0)
                ++i;
            else
                std::this_thread::yield();
        }
        done = true;
    });
    VyrPacket read(&fields.layout);
    uint32_t expected = 0;
    while (expected < count) {
        // An empty ring means the writer has not caught up, not that it has finished; the end is
        // known by the count alone.
        if (ring.at_end()) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(ring.read_packet(read), 0);
        ASSERT_EQ(read.field_int(0), expected);
        int length = 0;
        const uint8_t *data = read.field_data(1, &length);
        ASSERT_EQ(length, int(expected % 1999) + 1) << expected;
        ASSERT_EQ(data[length - 1], uint8_t(expected));
        ring.seek(1);
        // Dropping what was read is what lets the writer go on. About 60 MB of data passes
        // through, far more than the ring may hold, so without it the writer would retry forever.
        ring.seek_begin(1);
        ++expected;
    }
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_LE(ring.total_bytes(), 8 * VyrPacketRing::initial_bytes);
}

} // namespace
