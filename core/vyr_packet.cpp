/*
 * Builds packet records field by field and passes them from one producer thread to one reader
 * thread. A layout turns field definitions into byte offsets; a packet fills its buffer at those
 * offsets and appends variable data behind the fixed part. A source hands a finished packet to its
 * listeners, and a store attached as one copies it into its ring. There the two threads meet
 * mainly at the published write position, the oldest chunk and the list of spare chunks. The
 * reader has to call make_room regularly, because the writer can only link chunks that are already
 * made.
 */
#include "core/vyr_packet.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int header_size = VyrPacketLayout::header_size;
constexpr uint64_t count_mask = (uint64_t(1) << 48) - 1;

// Returned by reference for an index outside the layout, so it must outlive the call.
const std::string empty_text;

uint16_t get_u16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

void put_u16(uint8_t *p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

// Goes from the highest byte down, so fewer than 4 bytes give a zero-extended value: 34 12 with
// bytes = 2 reads as 0x1234.
uint32_t get_u32(const uint8_t *p, int bytes = 4)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

void put_u32(uint8_t *p, uint32_t value, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// For a variable type the size is the default limit on its data, for a fixed type the bytes it
// takes in the record.
struct TypeDefault
{
    bool variable;
    int size;
};

TypeDefault type_default(int type)
{
    switch (type) {
    case VyrPacketLayout::Int:
    case VyrPacketLayout::Int2:
        return {false, 4};
    case VyrPacketLayout::Value8:
        return {false, 8};
    case VyrPacketLayout::Text:
    case VyrPacketLayout::Utf8Text:
        return {true, 250};
    case VyrPacketLayout::Bytes:
        return {true, 256};
    // Size 0 takes no room, so the field after an undefined one gets the same offset.
    default:
        return {false, 0};
    }
}

} // namespace

// --- VyrPacketLayout ----------------------------------------------------------

VyrPacketLayout::VyrPacketLayout(int field_count) : m_fields(size_t(std::max(field_count, 0)))
{
    place_fields();
}

// Define the fields before a packet is made from the layout: a packet sizes its buffer once, at
// construction, but asks the layout for offsets at each access.
void VyrPacketLayout::define_field(int index, const char *name, const char *text, int type, int size)
{
    if (index < 0 || index >= field_count())
        return;
    Field &field = m_fields[size_t(index)];
    const TypeDefault def = type_default(type);
    field.type = type;
    field.name = name ? name : "";
    field.text = text ? text : "";
    field.variable = def.variable;
    const int chosen = size < 0 ? def.size : size;
    // The record holds only a 2-byte slot for a variable field; the chosen size limits the data
    // that the slot points to.
    field.size = def.variable ? 2 : chosen;
    field.max_size = def.variable ? chosen : 0;
    place_fields();
}

// An Int followed by a Text of default size gets offsets 18 and 22, a fixed size of 18 + 4 + 4 =
// 26 and a maximum of 26 + 2 + 250 = 278. A variable field moves the next offset by 2 but the
// fixed size by 4, so the spare bytes gather behind the last field.
void VyrPacketLayout::place_fields()
{
    int offset = header_size;
    int fixed = header_size;
    int max = header_size;
    for (Field &field : m_fields) {
        field.offset = offset;
        offset += field.size;
        if (field.variable) {
            // The slot and two spare bytes in the fixed part, then the
            // data's 2-byte length and the data.
            fixed += 4;
            max += 4 + 2 + field.max_size;
        } else {
            fixed += field.size;
            max += field.size;
        }
    }
    m_fixed_size = fixed;
    m_max_size = max;
}

int VyrPacketLayout::field_type(int index) const
{
    return index >= 0 && index < field_count() ? m_fields[size_t(index)].type : None;
}

const std::string &VyrPacketLayout::field_name(int index) const
{
    return index >= 0 && index < field_count() ? m_fields[size_t(index)].name : empty_text;
}

const std::string &VyrPacketLayout::field_text(int index) const
{
    return index >= 0 && index < field_count() ? m_fields[size_t(index)].text : empty_text;
}

int VyrPacketLayout::field_max_size(int index) const
{
    if (index < 0 || index >= field_count())
        return 0;
    const Field &field = m_fields[size_t(index)];
    return field.variable ? field.max_size : field.size;
}

bool VyrPacketLayout::field_variable(int index) const
{
    return index >= 0 && index < field_count() && m_fields[size_t(index)].variable;
}

int VyrPacketLayout::field_offset(int index) const
{
    return index >= 0 && index < field_count() ? m_fields[size_t(index)].offset : 0;
}

// --- VyrPacket ----------------------------------------------------------------

VyrPacket::VyrPacket(const VyrPacketLayout *layout)
    : m_layout(layout), m_max_size(layout ? layout->max_size() : header_size),
      m_length(layout ? layout->fixed_size() : header_size), m_buffer(size_t(m_max_size + 10), 0)
{}

void VyrPacket::clear()
{
    m_length = m_layout ? m_layout->fixed_size() : header_size;
    // Zeroing the fixed part is enough: a zero slot means no data, and old variable bytes now lie
    // beyond the record's length.
    std::fill(m_buffer.begin(), m_buffer.begin() + m_length, uint8_t(0));
    m_buffer[1] = 1;
}

uint32_t VyrPacket::time_ms() const
{
    return get_u32(&m_buffer[6]) * 1000 + get_u32(&m_buffer[10]) / 1000;
}

// Splits the time so that time_ms can join it again: 12345 ms is stored as 12 seconds and 345000
// microseconds. Both parts fit 24 bits for any 32-bit input, the largest being 4294967 and 999000.
void VyrPacket::set_time_ms(uint32_t ms)
{
    // 24 bits each, the top byte left 0.
    put_u32(&m_buffer[6], ms / 1000, 3);
    m_buffer[9] = 0;
    put_u32(&m_buffer[10], (ms % 1000) * 1000, 3);
    m_buffer[13] = 0;
    m_buffer[0] |= TimeValid;
}

uint32_t VyrPacket::counter() const
{
    return get_u32(&m_buffer[14]);
}

void VyrPacket::set_counter(uint32_t counter)
{
    put_u32(&m_buffer[14], counter);
    m_buffer[0] |= CounterValid;
}

const uint8_t *VyrPacket::field_data(int index, int *length) const
{
    *length = 0;
    if (!m_layout || index < 0 || index >= m_layout->field_count())
        return nullptr;
    const int offset = m_layout->field_offset(index);
    if (!m_layout->field_variable(index)) {
        *length = m_layout->field_max_size(index);
        return &m_buffer[size_t(offset)];
    }
    const int position = get_u16(&m_buffer[size_t(offset)]);
    // A slot of 0, as clear leaves it, is below the fixed size and so reads as empty. The second
    // test keeps the 2-byte length inside the record before it is read.
    if (position < m_layout->fixed_size() || position + 2 > m_length)
        return nullptr; // the field holds nothing
    *length = std::min<int>(get_u16(&m_buffer[size_t(position)]), m_length - position - 2);
    return &m_buffer[size_t(position) + 2];
}

uint32_t VyrPacket::field_int(int index) const
{
    int length = 0;
    const uint8_t *data = field_data(index, &length);
    return data ? get_u32(data, std::min(length, 4)) : 0;
}

void VyrPacket::set_int_field(int index, uint32_t value)
{
    if (!m_layout || m_layout->field_variable(index) || index < 0 || index >= m_layout->field_count())
        return;
    // At most 4 bytes are written, so the upper half of an 8-byte field keeps what it held.
    put_u32(&m_buffer[size_t(m_layout->field_offset(index))], value, std::min(m_layout->field_max_size(index), 4));
}

// Puts a 2-byte length and the data at the end of the record and stores that position in the
// field's slot. Both refusals come before the first write, so a failed call leaves the packet as
// it was.
int VyrPacket::append_variable(int index, const uint8_t *bytes, int count, bool zero_terminated)
{
    if (!m_layout || !m_layout->field_variable(index))
        return -1;
    const int max = m_layout->field_max_size(index);
    // With a maximum of 250, a text of 300 bytes gives min(301, 250) = 250 stored: 249 copied and
    // the zero last. The cut counts bytes, not characters.
    int stored = std::min(count + (zero_terminated ? 1 : 0), max);
    if (stored < 0)
        stored = 0;
    // The maximum size reserves 2 bytes plus the field's limit for each variable field, so setting
    // each once fits. Setting one again appends a second copy and leaves the first as dead bytes,
    // which may take the room of another field.
    if (m_length + 2 + stored > m_max_size)
        return -1;
    const int position = m_length;
    put_u16(&m_buffer[size_t(m_layout->field_offset(index))], uint16_t(position));
    put_u16(&m_buffer[size_t(position)], uint16_t(stored));
    uint8_t *out = &m_buffer[size_t(position) + 2];
    const int copied = zero_terminated ? stored - 1 : stored;
    if (copied > 0)
        std::memcpy(out, bytes, size_t(copied));
    if (zero_terminated && stored > 0)
        out[stored - 1] = 0;
    m_length = position + 2 + stored;
    return 0;
}

int VyrPacket::set_string_field(int index, const char *text)
{
    if (!text)
        text = "";
    return append_variable(index, reinterpret_cast<const uint8_t *>(text), int(std::strlen(text)), true);
}

int VyrPacket::set_data_field(int index, const uint8_t *bytes, int count)
{
    return append_variable(index, bytes, count, false);
}

// --- VyrPacketSource ----------------------------------------------------------

VyrPacketSource::VyrPacketSource(const std::string &name, const VyrPacketLayout *layout)
    : m_name(name), m_layout(layout)
{}

void VyrPacketSource::add_listener(VyrPacketListener *listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.push_back(listener);
    // Taken from the list itself, under the lock, so the count that has_listeners reads without it
    // agrees with the list after each change.
    m_listener_count.store(m_listeners.size(), std::memory_order_relaxed);
}

void VyrPacketSource::remove_listener(VyrPacketListener *listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.remove(listener);
    m_listener_count.store(m_listeners.size(), std::memory_order_relaxed);
}

// The lock is held through the callbacks, which makes remove_listener wait for a running
// notification. A listener must therefore not call back into this source's add, remove or notify
// from on_packet: the mutex is not recursive.
void VyrPacketSource::notify_listeners(const VyrPacket &packet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (VyrPacketListener *l = m_listeners.first(); l; l = m_listeners.next(l))
        l->on_packet(packet);
}

// --- VyrPacketRing --------------------------------------------------------------

struct VyrPacketRing::Chunk
{
    // Made and zeroed on the reader's side, so that its pages are in place.
    explicit Chunk(int size) : data(new uint8_t[size_t(size)]()), size(size) {}
    std::unique_ptr<uint8_t[]> data;
    int size;
    Chunk *previous = nullptr;
    Chunk *next = nullptr;
    Chunk *spare_next = nullptr; // in a list of chunks made ahead
};

// Links 0x40000 / 16384 = 16 chunks into a circle, whatever the maximum is, and starts the writer
// and both reader positions at the same chunk.
VyrPacketRing::VyrPacketRing(int64_t max_bytes) : m_max_bytes(max_bytes)
{
    Chunk *first = nullptr;
    Chunk *last = nullptr;
    for (int64_t bytes = 0; bytes < initial_bytes; bytes += chunk_size) {
        auto *chunk = new Chunk(chunk_size);
        if (last) {
            last->next = chunk;
            chunk->previous = last;
        } else {
            first = chunk;
        }
        last = chunk;
    }
    last->next = first;
    first->previous = last;
    m_chunk_count = initial_bytes / chunk_size;
    m_total_bytes = initial_bytes;
    m_write_chunk = first;
    m_oldest_chunk = first;
    m_oldest.chunk = first;
    m_read.chunk = first;
    // Gives the writer spare chunks before the reader's first tick.
    make_room();
}

// Neither thread may still use the ring. The circle has no end to test for, so the chunk count
// bounds the walk; the spares are not linked into it and go separately.
VyrPacketRing::~VyrPacketRing()
{
    Chunk *chunk = m_write_chunk;
    const int count = m_chunk_count.load();
    for (int i = 0; i < count; ++i) {
        Chunk *next = chunk->next;
        delete chunk;
        chunk = next;
    }
    delete_list(m_own_spares);
    delete_list(m_spares.load(std::memory_order_acquire));
}

void VyrPacketRing::delete_list(Chunk *chunk)
{
    while (chunk) {
        Chunk *next = chunk->spare_next;
        delete chunk;
        chunk = next;
    }
}

// Everything allocated minus everything linked is what is still spare, including chunks the writer
// took but has not linked. If 3 MiB arrived since the last call, 6 MiB of spares are wanted; a
// quiet period still asks for 1 MiB. Chunks are not given back before the destructor, so the total
// only grows.
void VyrPacketRing::make_room()
{
    const uint64_t appended = write_count();
    const int64_t wanted = std::max<int64_t>(minimum_reserve, 2 * int64_t(appended - m_appended_at_last_room));
    m_appended_at_last_room = appended;
    const int64_t linked = int64_t(m_chunk_count.load(std::memory_order_acquire)) * chunk_size;
    while (m_total_bytes.load() - linked < wanted && m_total_bytes.load() + chunk_size <= m_max_bytes) {
        auto *chunk = new Chunk(chunk_size);
        Chunk *head = m_spares.load(std::memory_order_relaxed);
        // The exchange fails if the writer emptied the list meanwhile; head is then reloaded and
        // the link set again. Release order lets the writer see the finished chunk.
        do
            chunk->spare_next = head;
        while (!m_spares.compare_exchange_weak(head, chunk, std::memory_order_release, std::memory_order_relaxed));
        m_total_bytes += chunk_size;
    }
}

// Taking the whole list at once means the writer never pops a single node that the reader is
// pushing onto. Only when its own list is used up does it touch the shared one.
VyrPacketRing::Chunk *VyrPacketRing::take_spare()
{
    if (!m_own_spares)
        m_own_spares = m_spares.exchange(nullptr, std::memory_order_acquire);
    Chunk *chunk = m_own_spares;
    if (chunk)
        m_own_spares = chunk->spare_next;
    return chunk;
}

// The length must fit the 16-bit fields of the stored header and of the published word, hence the
// limit of 0xFFFF.
int VyrPacketRing::append(const VyrPacket &packet)
{
    const int length = packet.length();
    if (length < header_size || length > 0xFFFF)
        return -1;
    const uint64_t published = m_published.load(std::memory_order_relaxed);
    uint8_t header[6];
    std::memcpy(header, packet.data(), 2);
    put_u16(header + 2, uint16_t(length));
    put_u16(header + 4, uint16_t(published >> 48));

    // The position moves in locals: nothing is visible to the reader, and
    // the position stays where it was, until the record is complete.
    Chunk *chunk = m_write_chunk;
    int offset = m_write_offset;
    int done = 0;
    while (done < length) {
        if (offset == chunk->size) {
            // Entering the oldest chunk would overwrite kept records, so the ring grows here
            // instead. A chunk linked before a later refusal in the same call stays in the ring,
            // and the next append uses it.
            if (chunk->next == m_oldest_chunk.load(std::memory_order_acquire)) {
                Chunk *added = take_spare();
                if (!added)
                    return -1;
                added->previous = chunk;
                added->next = chunk->next;
                chunk->next->previous = added;
                chunk->next = added;
                ++m_chunk_count;
            }
            chunk = chunk->next;
            offset = 0;
        }
        const int n = std::min(length - done, chunk->size - offset);
        for (int i = 0; i < n; ++i) {
            const int at = done + i;
            // The first 6 bytes come from the local header, so the lengths are right in the ring
            // while the caller's packet stays unchanged.
            chunk->data[size_t(offset + i)] = at < 6 ? header[at] : packet.data()[at];
        }
        done += n;
        offset += n;
    }
    m_write_chunk = chunk;
    m_write_offset = offset;
    // Count and length share one word so that the reader can never pair a count with another
    // record's length. The release makes the record's bytes and any new chunk links visible before
    // the count that covers them.
    m_published.store((uint64_t(length) << 48) | ((published & count_mask) + uint64_t(length)),
                      std::memory_order_release);
    return 0;
}

uint64_t VyrPacketRing::write_count() const
{
    return m_published.load(std::memory_order_acquire) & count_mask;
}

int64_t VyrPacketRing::stored_bytes() const
{
    return int64_t(write_count() - m_oldest.count);
}

// The caller must not advance past the published count.
VyrPacketRing::Position VyrPacketRing::advanced(const Position &from, int count) const
{
    Position to = from;
    Chunk *chunk = to.chunk;
    int left = count;
    while (left > 0) {
        // The next chunk is entered only when another byte is needed. A position that ends exactly
        // at a chunk's end stays there, since the writer may still insert a chunk behind it; a
        // link followed too early would miss that chunk.
        if (to.offset == chunk->size) {
            chunk = chunk->next;
            to.offset = 0;
        }
        const int n = std::min(left, chunk->size - to.offset);
        to.offset += n;
        left -= n;
    }
    to.chunk = chunk;
    to.count += uint64_t(count);
    return to;
}

VyrPacketRing::Position VyrPacketRing::stepped_back(const Position &from, int count) const
{
    Position to = from;
    Chunk *chunk = to.chunk;
    to.offset -= count;
    while (to.offset < 0) {
        chunk = chunk->previous;
        to.offset += chunk->size;
    }
    to.chunk = chunk;
    to.count -= uint64_t(count);
    return to;
}

void VyrPacketRing::copy_out(const Position &from, uint8_t *out, int count) const
{
    Chunk *chunk = from.chunk;
    int offset = from.offset;
    while (count > 0) {
        if (offset == chunk->size) {
            chunk = chunk->next;
            offset = 0;
        }
        const int n = std::min(count, chunk->size - offset);
        std::memcpy(out, &chunk->data[size_t(offset)], size_t(n));
        out += n;
        offset += n;
        count -= n;
    }
}

// Goes through copy_out because the two bytes may lie in different chunks.
uint16_t VyrPacketRing::read_u16(const Position &at, int offset) const
{
    uint8_t bytes[2];
    copy_out(advanced(at, offset), bytes, 2);
    return get_u16(bytes);
}

bool VyrPacketRing::at_end() const
{
    return m_read.count >= write_count();
}

bool VyrPacketRing::at_begin() const
{
    return m_read.count == m_oldest.count;
}

int VyrPacketRing::read_packet(VyrPacket &packet) const
{
    if (at_end())
        return -1;
    const int length = read_u16(m_read, 2);
    // A packet's buffer has 10 bytes more than its maximum size, so this is the exact limit of
    // what the copy may fill.
    if (length > packet.max_size() + 10)
        return -1;
    copy_out(m_read, packet.data(), length);
    packet.set_length(length);
    return 0;
}

uint8_t *VyrPacketRing::record_flags()
{
    if (at_end())
        return nullptr;
    Position at = m_read;
    Chunk *chunk = at.chunk;
    // The cursor may rest at a chunk's end; the flags byte is then the first of the next chunk.
    if (at.offset == chunk->size) {
        chunk = chunk->next;
        at.offset = 0;
    }
    return &chunk->data[size_t(at.offset)];
}

// Forward steps use the length in the record under the cursor, backward steps the previous length
// kept there. After records of 30 and 50 bytes the cursor at the end has count 80: the published
// length 50 takes it to 30, and the second record's previous length 30 takes it to 0.
int VyrPacketRing::seek(int n)
{
    for (; n > 0; --n) {
        if (at_end())
            return n;
        m_read = advanced(m_read, read_u16(m_read, 2));
    }
    for (; n < 0; ++n) {
        if (m_read.count <= m_oldest.count)
            return -n;
        // At the newest end there is no record under the cursor: the
        // writer's last length, read with the count it belongs to, gives
        // the step.
        const uint64_t published = m_published.load(std::memory_order_acquire);
        const int step = m_read.count == (published & count_mask) ? int(published >> 48) : read_u16(m_read, 4);
        m_read = stepped_back(m_read, step);
    }
    return 0;
}

int VyrPacketRing::seek_begin(int n)
{
    if (n <= 0)
        return 0;
    for (; n > 0; --n) {
        if (m_oldest.count >= write_count())
            return n;
        m_oldest = advanced(m_oldest, read_u16(m_oldest, 2));
        if (m_read.count < m_oldest.count)
            m_read = m_oldest;
        // From here on the writer may reuse the chunks in front of this one, so saved positions
        // and flag pointers into dropped records are no longer valid. A chunk comes free only when
        // the oldest position has left it.
        m_oldest_chunk.store(m_oldest.chunk, std::memory_order_release);
    }
    return 0;
}

void VyrPacketRing::seek_oldest()
{
    m_read = m_oldest;
}

void VyrPacketRing::discard_all()
{
    // The largest int serves as no limit: the loop stops at the newest end. Records appended while
    // it runs may be dropped too.
    seek_begin(0x7FFFFFFF);
    m_read = m_oldest;
}

// --- VyrPacketStore -------------------------------------------------------------

VyrPacketStore::VyrPacketStore() : m_ring(max_bytes) {}

// A refused packet does not stop later ones: each is tried again, while the full flag stays set
// until clear.
void VyrPacketStore::on_packet(const VyrPacket &packet)
{
    if (m_ring.append(packet) != 0) {
        m_full.store(true);
        // A plain load and store is enough because only the producer's thread changes the counter;
        // a second producer could lose counts.
        m_lost.store(m_lost.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

// Belongs to the reader's thread, as it moves the reader's positions. The lost count is kept.
void VyrPacketStore::clear()
{
    m_ring.discard_all();
    m_full.store(false);
}
