// Bit coding of database signals: extraction and insertion in both byte
// orders, raw types, value kinds and the observer calls.
#include "core/candb_signal.h"
#include "core/signal_number.h"
#include "core/signal_record.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A signal of the given layout, built in place (signals are not copied).
struct TestSignal : CANdbSignal {
    TestSignal(uint8_t order, int start, int length, uint8_t type = CANdbRawUnsigned) : CANdbSignal("s")
    {
        byte_order = order;
        start_bit = start;
        this->length = length;
        value_type = type;
        update_value_kind();
    }
};

struct BitCase {
    const char *what;
    uint8_t order;
    int start;
    int length;
    std::vector<uint8_t> payload;
    uint64_t value;
};

const BitCase kBitCases[] = {
    {"Intel start 4 length 8 across two bytes", CANdbIntel, 4, 8, {0xA0, 0x0B}, 0xBA},
    {"Motorola start 8 length 16 is big-endian in bytes 0..1", CANdbMotorola, 8, 16, {0x12, 0x34}, 0x1234},
    {"Motorola start 2 length 4 inside one byte", CANdbMotorola, 2, 4, {0x28}, 0xA},
    {"Intel 1-bit field", CANdbIntel, 13, 1, {0x00, 0x20}, 1},
    {"Motorola 12 bits over a byte boundary", CANdbMotorola, 20, 12, {0x00, 0xAB, 0xC0, 0x00}, 0xABC},
    {"Intel 64-bit field", CANdbIntel, 0, 64, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201ull},
    {"Motorola 64-bit field", CANdbMotorola, 56, 64, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0102030405060708ull},
    {"Intel 64-bit field at an odd start", CANdbIntel, 3, 64, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07},
     ~uint64_t(0)},
    {"unsigned 32-bit all ones", CANdbIntel, 8, 32, {0, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
};

TEST(CANdbCoding, ExtractsAndInsertsEveryLayout)
{
    for (const BitCase &c : kBitCases) {
        SCOPED_TRACE(c.what);
        TestSignal s(c.order, c.start, c.length);
        const int n = static_cast<int>(c.payload.size());

        uint64_t raw = 0;
        ASSERT_EQ(s.decode_unsigned(c.payload.data(), n, raw), 0);
        EXPECT_EQ(raw, c.value);

        // Encoding into an empty payload reproduces the payload of the case.
        std::vector<uint8_t> built(c.payload.size(), 0);
        ASSERT_EQ(s.encode_raw(built.data(), n, c.value), 0);
        EXPECT_EQ(built, c.payload);

        // Other bits are never touched: over a payload of ones the field
        // takes the value and every bit outside it stays set.
        std::vector<uint8_t> field(c.payload.size(), 0);
        ASSERT_EQ(s.encode_raw(field.data(), n, ~uint64_t(0)), 0);
        std::vector<uint8_t> ones(c.payload.size(), 0xFF);
        ASSERT_EQ(s.encode_raw(ones.data(), n, c.value), 0);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(ones[i], static_cast<uint8_t>(~field[i] | c.payload[i])) << "byte " << i;
    }
}

// The truncation rules of the header, at each end of each range: the cast
// alone is undefined there and gives other bits on this machine.
TEST(CANdbCoding, DoublesTruncateToRawBitsAndInt32AsDeclared)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        uint64_t raw;
    } raw_cases[] = {
        {nan, 0},
        {inf, UINT64_MAX},
        {1e20, UINT64_MAX},
        {18446744073709551616.0, UINT64_MAX}, // 2^64
        {13835058055282163712.0, 13835058055282163712ull}, // 1.5 * 2^63: unsigned only
        {9223372036854775808.0, 9223372036854775808ull},   // 2^63
        {9223372036854774784.0, 9223372036854774784ull},   // the double below 2^63
        {7.9, 7},
        {-2.9, uint64_t(-2)},
        {-9223372036854775808.0, uint64_t(INT64_MIN)},
        {-1e30, uint64_t(INT64_MIN)},
        {-inf, uint64_t(INT64_MIN)},
    };
    for (const auto &c : raw_cases)
        EXPECT_EQ(truncate_to_raw(c.value), c.raw) << c.value;

    const struct {
        double value;
        int32_t int32;
    } int32_cases[] = {
        {nan, 0},
        {-1.5, -1},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MIN},           // kept modulo 2^32
        {4294967295.0, -1},                  // an unsigned 32-bit value reads back from its bits
        {4294967301.0, 5},
        {-2147483649.0, INT32_MAX},
    };
    for (const auto &c : int32_cases)
        EXPECT_EQ(truncate_to_int32(c.value), c.int32) << c.value;
}

// Every coder refuses a null payload instead of reading or writing through it.
TEST(CANdbCoding, NullPayloadIsRefused)
{
    uint64_t raw = 1;
    int64_t value = 1;
    double number = 1;
    TestSignal unsigned_signal(CANdbIntel, 0, 8);
    EXPECT_EQ(unsigned_signal.decode_unsigned(nullptr, 8, raw), -1);
    EXPECT_EQ(unsigned_signal.decode_signed(nullptr, 8, value), -1);
    EXPECT_EQ(unsigned_signal.encode_raw(nullptr, 8, 1), -1);
    EXPECT_EQ(unsigned_signal.encode_int(nullptr, 8, 1), -1);
    EXPECT_EQ(unsigned_signal.encode_double(nullptr, 8, 1.0), -1);
    TestSignal single(CANdbIntel, 0, 32, CANdbRawFloat);
    EXPECT_EQ(single.decode_float(nullptr, 8, number), -1);
    EXPECT_EQ(single.encode_double(nullptr, 8, 1.0), -1);
    TestSignal dbl(CANdbIntel, 0, 64, CANdbRawDouble);
    EXPECT_EQ(dbl.decode_double(nullptr, 8, number), -1);
    EXPECT_EQ(dbl.encode_double(nullptr, 8, 1.0), -1);
    EXPECT_EQ(number, 0.0);
}

TEST(CANdbCoding, SignedFieldsAreSignExtended)
{
    const uint8_t payload[] = {0x0F};
    TestSignal s(CANdbIntel, 0, 4, CANdbRawSigned);
    int64_t value = 0;
    ASSERT_EQ(s.decode_signed(payload, 1, value), 0);
    EXPECT_EQ(value, -1);
    uint64_t unsigned_value = 0;
    ASSERT_EQ(s.decode_unsigned(payload, 1, unsigned_value), 0);
    EXPECT_EQ(unsigned_value, 15u);

    // Encoding -3 writes the 4-bit two's complement and leaves the high nibble.
    uint8_t out[] = {0xA0};
    ASSERT_EQ(s.encode_int(out, 1, -3), 0);
    EXPECT_EQ(out[0], 0xAD);
    ASSERT_EQ(s.decode_signed(out, 1, value), 0);
    EXPECT_EQ(value, -3);

    // A 64-bit field already fills the value: its sign bit needs no extension.
    const uint8_t wide_payload[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    TestSignal wide(CANdbIntel, 0, 64, CANdbRawSigned);
    ASSERT_EQ(wide.decode_signed(wide_payload, 8, value), 0);
    EXPECT_EQ(value, -2);

    // The field's top bit alone decides the sign: the least value has only it
    // set, the greatest every bit below it.
    for (const uint8_t order : {CANdbIntel, CANdbMotorola}) {
        for (const int length : {1, 8, 12, 63}) {
            TestSignal field(order, order == CANdbIntel ? 3 : 67, length, CANdbRawSigned);
            const int64_t least = -(int64_t(1) << (length - 1));
            for (const int64_t expected : {least, -least - 1, int64_t(-1)}) {
                uint8_t bits[9] = {};
                ASSERT_EQ(field.encode_int(bits, 9, expected), 0);
                ASSERT_EQ(field.decode_signed(bits, 9, value), 0);
                EXPECT_EQ(value, expected) << "order " << int(order) << ", length " << length;
            }
        }
    }
}

TEST(CANdbCoding, FieldsOutsideThePayloadFail)
{
    const uint8_t payload[] = {0xFF, 0xFF};
    struct {
        const char *what;
        uint8_t order;
        int start, length;
    } cases[] = {
        {"Intel field running past the end", CANdbIntel, 12, 8},
        {"Motorola field running below byte 0", CANdbMotorola, 4, 8},
        {"negative start bit", CANdbIntel, -1, 4},
        {"length 0", CANdbIntel, 0, 0},
        {"length 65", CANdbIntel, 0, 65},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(c.order, c.start, c.length);
        uint64_t out = 99;
        EXPECT_EQ(s.extract_raw(payload, 2, false, out), -1);
        EXPECT_EQ(out, 0u);
    }
    uint64_t out = 0;
    EXPECT_EQ(TestSignal(CANdbIntel, 0, 8).extract_raw(nullptr, 8, false, out), -1);
    const uint8_t nine[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    out = 99;
    EXPECT_EQ(TestSignal(CANdbIntel, 0, 65).extract_raw(nine, 9, false, out), -1) << "65 bits, though the payload holds them";
    EXPECT_EQ(out, 0u);
}

TEST(CANdbCoding, EncodingPastThePayloadWritesWhatFits)
{
    uint8_t payload[] = {0x00, 0x00};
    TestSignal intel(CANdbIntel, 12, 8);
    EXPECT_EQ(intel.encode_raw(payload, 2, 0xAB), 0);
    EXPECT_EQ(payload[0], 0x00);
    EXPECT_EQ(payload[1], 0xB0);

    // The byte before the payload stays as it was: a Motorola field running
    // below byte 0 stops there.
    uint8_t guarded[] = {0x55, 0x00, 0x00};
    uint8_t *motorola_payload = guarded + 1;
    TestSignal motorola(CANdbMotorola, 4, 8);
    EXPECT_EQ(motorola.encode_raw(motorola_payload, 2, 0xAB), 0);
    EXPECT_EQ(motorola_payload[0], 0xB0);
    EXPECT_EQ(guarded[0], 0x55);

    TestSignal outside(CANdbIntel, 16, 8);
    EXPECT_EQ(outside.encode_raw(payload, 2, 1), -1);
    TestSignal negative(CANdbIntel, -1, 4);
    EXPECT_EQ(negative.encode_raw(payload, 2, 1), -1) << "start bit -1 lies before byte 0";
    EXPECT_EQ(payload[0], 0x00);
    EXPECT_EQ(outside.encode_raw(nullptr, 2, 1), -1);
    // A field of no bits (or a negative count) writes nothing.
    for (const int length : {0, -1}) {
        uint8_t untouched[] = {0x00, 0x00};
        EXPECT_EQ(TestSignal(CANdbIntel, 0, length).encode_raw(untouched, 2, ~uint64_t(0)), 0);
        EXPECT_EQ(untouched[0], 0x00) << length;
        EXPECT_EQ(untouched[1], 0x00) << length;
    }
    uint8_t nine[9] = {};
    EXPECT_EQ(TestSignal(CANdbIntel, 0, 65).encode_raw(nine, 9, ~uint64_t(0)), -1) << "no field is wider than 64 bits";
    EXPECT_EQ(nine[0], 0);
}

// A payload that ends where a page no one may read begins: a coder that
// reads a byte past the payload faults.
class PayloadAtPageEnd
{
public:
    explicit PayloadAtPageEnd(const std::vector<uint8_t> &bytes)
        : m_page(size_t(sysconf(_SC_PAGESIZE))),
          m_memory(mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        EXPECT_NE(m_memory, MAP_FAILED);
        EXPECT_EQ(mprotect(static_cast<uint8_t *>(m_memory) + m_page, m_page, PROT_NONE), 0);
        m_data = static_cast<uint8_t *>(m_memory) + m_page - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~PayloadAtPageEnd() { munmap(m_memory, 2 * m_page); }
    const uint8_t *data() const { return m_data; }

private:
    size_t m_page;
    void *m_memory;
    uint8_t *m_data;
};

// A payload of which only one field's bytes can be written, the rest lying on
// a read-only page: a coder that writes past its field, even the value a byte
// already holds, faults. Intel fields run up from their first byte, so theirs
// are the payload's first bytes; Motorola fields run down, so theirs the last.
class PayloadWithReadOnlyRest
{
public:
    PayloadWithReadOnlyRest(int size, int writable, bool writable_first)
        : m_page(size_t(sysconf(_SC_PAGESIZE))),
          m_memory(mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        EXPECT_NE(m_memory, MAP_FAILED);
        uint8_t *boundary = static_cast<uint8_t *>(m_memory) + m_page;
        m_data = boundary - (writable_first ? writable : size - writable);
        EXPECT_EQ(mprotect(writable_first ? boundary : m_memory, m_page, PROT_READ), 0);
    }
    ~PayloadWithReadOnlyRest() { munmap(m_memory, 2 * m_page); }
    uint8_t *data() const { return m_data; }

private:
    size_t m_page;
    void *m_memory;
    uint8_t *m_data;
};

// Encoding writes the bytes of the field and no other: the bytes around it
// may belong to fields another writer fills at the same time.
TEST(CANdbCoding, EncodingWritesNoByteBeyondTheField)
{
    PayloadWithReadOnlyRest intel(8, 2, true);
    const TestSignal low(CANdbIntel, 4, 12);
    ASSERT_EQ(low.encode_raw(intel.data(), 8, 0xABC), 0);
    uint64_t value = 0;
    ASSERT_EQ(low.decode_unsigned(intel.data(), 8, value), 0);
    EXPECT_EQ(value, 0xABCu);

    PayloadWithReadOnlyRest motorola(8, 2, false);
    const TestSignal high(CANdbMotorola, 58, 10);
    ASSERT_EQ(high.encode_raw(motorola.data(), 8, 0x2F1), 0);
    ASSERT_EQ(high.decode_unsigned(motorola.data(), 8, value), 0);
    EXPECT_EQ(value, 0x2F1u);
}

// A field that ends inside a byte leaves every bit beside it as it was:
// zero written into a payload of ones clears exactly the field's bits.
TEST(CANdbCoding, AFieldEndingInsideAByteLeavesTheBitsBesideIt)
{
    const struct
    {
        int start_bit;
        int length;
    } fields[] = {{0, 7}, {1, 6}, {3, 4}, {1, 7}, {4, 10}, {0, 15}};
    for (const auto &field : fields) {
        uint8_t payload[] = {0xFF, 0xFF, 0xFF};
        ASSERT_EQ(TestSignal(CANdbIntel, field.start_bit, field.length).encode_raw(payload, 3, 0), 0);
        for (int bit = 0; bit < 24; ++bit) {
            const bool in_field = bit >= field.start_bit && bit < field.start_bit + field.length;
            EXPECT_EQ((payload[bit / 8] >> (bit % 8)) & 1, in_field ? 0 : 1)
                << "bit " << bit << " of the field at " << field.start_bit << " of " << field.length << " bits";
        }
    }
}

TEST(CANdbCoding, FloatAndDoubleSignals)
{
    TestSignal single(CANdbIntel, 8, 32, CANdbRawFloat);
    uint8_t payload[6] = {};
    ASSERT_EQ(single.encode_double(payload, 6, 1.5), 0);
    double value = 0;
    ASSERT_EQ(single.decode_float(payload, 6, value), 0);
    EXPECT_EQ(value, 1.5);
    ASSERT_EQ(single.encode_int(payload, 6, -7), 0) << "an integer goes in as a float";
    ASSERT_EQ(single.decode_float(payload, 6, value), 0);
    EXPECT_EQ(value, -7.0);
    value = 5;
    EXPECT_EQ(single.decode_float(payload, 4, value), -1) << "the field runs past 4 bytes";
    EXPECT_EQ(value, 0.0);
    // A field shorter than 32 bits gives the low bits of the single, its top bit no sign.
    TestSignal short_single(CANdbIntel, 0, 24, CANdbRawFloat);
    const uint8_t smallest_normal[3] = {0x00, 0x00, 0x80};
    ASSERT_EQ(short_single.decode_float(smallest_normal, 3, value), 0);
    EXPECT_EQ(value, double(std::numeric_limits<float>::min()));

    TestSignal dbl(CANdbIntel, 0, 64, CANdbRawDouble);
    uint8_t eight[8] = {};
    ASSERT_EQ(dbl.encode_int(eight, 8, -7), 0) << "an integer goes in as a double";
    ASSERT_EQ(dbl.decode_double(eight, 8, value), 0);
    EXPECT_EQ(value, -7.0);
    ASSERT_EQ(dbl.encode_double(eight, 8, -1234.5), 0);
    ASSERT_EQ(dbl.decode_double(eight, 8, value), 0);
    EXPECT_EQ(value, -1234.5);
    const PayloadAtPageEnd at_page_end({eight, eight + 8});
    value = 0;
    ASSERT_EQ(dbl.decode_double(at_page_end.data(), 8, value), 0) << "reads the 8 bytes and no more";
    EXPECT_EQ(value, -1234.5);
    // What is written is read back, from a classic frame and a longer CAN FD
    // one alike; the bytes past the double are left as they were.
    for (const int size : {8, 12, 64}) {
        std::vector<uint8_t> payload(size, 0xA5);
        ASSERT_EQ(dbl.encode_double(payload.data(), size, -1234.5), 0) << size << " bytes";
        EXPECT_EQ(std::vector<uint8_t>(payload.begin() + 8, payload.end()), std::vector<uint8_t>(size - 8, 0xA5));
        value = 0;
        ASSERT_EQ(dbl.decode_double(payload.data(), size, value), 0) << size << " bytes";
        EXPECT_EQ(value, -1234.5) << size << " bytes";
    }
    value = 5;
    EXPECT_EQ(dbl.decode_double(eight, 7, value), -1) << "7 bytes do not hold a double";
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(dbl.encode_double(eight, 7, 1.0), -1);
    uint8_t nine[9] = {};

    TestSignal narrow(CANdbIntel, 0, 32, CANdbRawDouble);
    EXPECT_EQ(narrow.decode_double(eight, 8, value), -1) << "a double is 64 bits";
    EXPECT_EQ(narrow.encode_double(eight, 8, 1.0), -1);
    TestSignal misplaced(CANdbIntel, 8, 64, CANdbRawDouble);
    EXPECT_EQ(misplaced.decode_double(eight, 8, value), -1);
    EXPECT_EQ(misplaced.encode_double(nine, 9, 1.0), -1);
}

// The raw value of every raw type, into one record that each decode clears of
// what the one before left in it.
TEST(CANdbCoding, RawValuesOfEveryTypeStartFromAnEmptyRecord)
{
    const float single = 1.5f;
    const double twice = -1234.5;
    struct Row {
        const char *what;
        uint8_t type;
        int length;
        std::vector<uint8_t> payload;
        int result;
        bool integer, is_signed;
        uint64_t bits;
        double number;
    };
    std::vector<Row> rows = {
        {"signed", CANdbRawSigned, 12, {0x00, 0x08}, 0, true, true, uint64_t(-2048), -2048.0},
        {"single", CANdbRawFloat, 32, {}, 0, false, false, 0, 1.5},
        {"unsigned", CANdbRawUnsigned, 64, std::vector<uint8_t>(8, 0xFF), 0, true, false, UINT64_MAX, 18446744073709551615.0},
        {"double", CANdbRawDouble, 64, {}, 0, false, false, 0, -1234.5},
        {"no raw type", CANdbRawUnset, 8, {0xFF}, -1, false, false, 0, 0.0},
    };
    rows[1].payload.resize(4);
    std::memcpy(rows[1].payload.data(), &single, 4);
    rows[3].payload.resize(8);
    std::memcpy(rows[3].payload.data(), &twice, 8);
    CANdbRawValue out;
    out.number = 99.0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TestSignal s(CANdbIntel, 0, row.length, row.type);
        EXPECT_EQ(s.decode_raw(row.payload.data(), int(row.payload.size()), out), row.result);
        EXPECT_EQ(std::make_tuple(out.integer, out.is_signed, out.bits, out.number),
                  std::make_tuple(row.integer, row.is_signed, row.bits, row.number));
    }
}

// An integer goes into an integer field whole, not by way of a double
// (which holds 53 bits).
TEST(CANdbCoding, IntegersAreEncodedExactlyInEveryBit)
{
    for (const uint8_t type : {CANdbRawUnsigned, CANdbRawSigned}) {
        TestSignal s(CANdbIntel, 0, 64, type);
        for (const int64_t value : {int64_t(0x0123456789ABCDEF), INT64_MAX, INT64_MIN + 1, int64_t(-3)}) {
            uint8_t payload[8] = {};
            ASSERT_EQ(s.encode_int(payload, 8, value), 0);
            int64_t back = 0;
            ASSERT_EQ(s.decode_signed(payload, 8, back), 0);
            EXPECT_EQ(back, value) << int(type);
        }
    }
}

TEST(CANdbCoding, IntegerEncodingOfDoublesTruncatesTowardZero)
{
    TestSignal s(CANdbIntel, 0, 8, CANdbRawSigned);
    uint8_t payload[1] = {};
    ASSERT_EQ(s.encode_double(payload, 1, -2.9), 0);
    EXPECT_EQ(payload[0], 0xFE);
    ASSERT_EQ(s.encode_double(payload, 1, 7.9), 0);
    EXPECT_EQ(payload[0], 7);
}

TEST(CANdbCoding, ValueKindFollowsTypeAndScaling)
{
    struct {
        const char *what;
        uint8_t type;
        double factor, offset, minimum;
        uint8_t kind;
    } cases[] = {
        {"plain unsigned", CANdbRawUnsigned, 1, 0, 0, CANdbKindUnsigned},
        {"unsigned with factor 0.5", CANdbRawUnsigned, 0.5, 0, 0, CANdbKindDouble},
        {"unsigned with offset 0.25", CANdbRawUnsigned, 1, 0.25, 0, CANdbKindDouble},
        {"unsigned with factor -1", CANdbRawUnsigned, -1, 0, 0, CANdbKindSigned},
        {"unsigned with factor 0", CANdbRawUnsigned, 0, 5, 0, CANdbKindUnsigned},
        {"unsigned with minimum -10", CANdbRawUnsigned, 1, 0, -10, CANdbKindSigned},
        {"signed", CANdbRawSigned, 2, -40, 0, CANdbKindSigned},
        {"signed with factor 0.1", CANdbRawSigned, 0.1, 0, 0, CANdbKindDouble},
        {"float", CANdbRawFloat, 0.5, 0, 0, CANdbKindSingle},
        {"double", CANdbRawDouble, 1, 0, 0, CANdbKindDouble},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        CANdbSignal s("s");
        s.value_type = c.type;
        s.factor = c.factor;
        s.offset = c.offset;
        s.minimum = c.minimum;
        s.update_value_kind();
        EXPECT_EQ(s.value_kind, c.kind);
    }
    // An integer kind only where every physical value of the raw range is a
    // 32-bit int.
    struct WideCase
    {
        const char *what;
        uint8_t type;
        int length;
        double factor, offset;
        uint8_t kind;
    } wide_cases[] = {
        {"unsigned 31 bits", CANdbRawUnsigned, 31, 1, 0, CANdbKindUnsigned},
        {"unsigned 32 bits", CANdbRawUnsigned, 32, 1, 0, CANdbKindDouble},
        {"unsigned 31 bits with offset 1", CANdbRawUnsigned, 31, 1, 1, CANdbKindDouble},
        {"unsigned 31 bits with factor -1", CANdbRawUnsigned, 31, -1, 0, CANdbKindSigned},
        {"unsigned 31 bits with factor -1, offset -2", CANdbRawUnsigned, 31, -1, -2, CANdbKindDouble},
        {"signed 32 bits", CANdbRawSigned, 32, 1, 0, CANdbKindSigned},
        {"signed 32 bits with factor -1", CANdbRawSigned, 32, -1, 0, CANdbKindDouble},
        {"signed 32 bits with offset 1", CANdbRawSigned, 32, 1, 1, CANdbKindDouble},
        {"signed 32 bits with offset -1", CANdbRawSigned, 32, 1, -1, CANdbKindDouble},
        {"signed 16 bits with factor 100000", CANdbRawSigned, 16, 100000, 0, CANdbKindDouble},
        {"signed 64 bits", CANdbRawSigned, 64, 1, 0, CANdbKindDouble},
        {"unsigned 64 bits", CANdbRawUnsigned, 64, 1, 0, CANdbKindDouble},
        {"unsigned 1 bit with factor 2^32", CANdbRawUnsigned, 1, 4294967296.0, 0, CANdbKindDouble},
        {"unsigned 31 bits with factor 2", CANdbRawUnsigned, 31, 2, 0, CANdbKindDouble},
        {"signed 8 bits with factor 2, offset 200 above the lowest int", CANdbRawSigned, 8, 2, -2147483448.0,
         CANdbKindDouble},
    };
    for (auto &c : wide_cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(CANdbIntel, 0, c.length, c.type);
        s.factor = c.factor;
        s.offset = c.offset;
        s.update_value_kind();
        EXPECT_EQ(s.value_kind, c.kind);
    }
    CANdbSignal unset("s");
    unset.value_kind = CANdbKindDouble;
    unset.update_value_kind();
    EXPECT_EQ(unset.value_kind, CANdbKindDouble) << "a signal without raw type keeps its kind";
}

// A signal coded piecewise takes an integer kind only where every range's
// scale and offset are whole and the values at every range's ends are ints.
TEST(CANdbCoding, EveryRangeDecidesTheValueKind)
{
    struct Range
    {
        int32_t minimum, maximum;
        double scale, offset;
    };
    struct Case
    {
        const char *what;
        std::vector<Range> ranges;
        uint8_t kind;
    };
    const Case cases[] = {
        {"whole ranges", {{0, 10, 1, 0}, {11, 20, 2, -5}}, CANdbKindUnsigned},
        {"a fractional offset in the first range", {{0, 10, 1, 0.5}, {11, 20, 1, 0}}, CANdbKindDouble},
        {"a fractional offset", {{0, 10, 1, 0}, {11, 20, 1, 0.5}}, CANdbKindDouble},
        {"a fractional scale", {{0, 10, 1, 0}, {11, 20, 0.5, 0}}, CANdbKindDouble},
        {"the first range's values past the int", {{0, 10, 1e9, 0}, {11, 20, 1, 0}}, CANdbKindDouble},
        {"a range's maximum past the int", {{0, 255, 1e8, 0}}, CANdbKindDouble},
        {"a range's minimum past the int", {{200, 255, 1e8, -2.55e10}}, CANdbKindDouble},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(CANdbIntel, 0, 8, CANdbRawUnsigned);
        for (const Range &r : c.ranges) {
            CANdbPhysicalRange range;
            range.minimum = r.minimum;
            range.maximum = r.maximum;
            range.scale = r.scale;
            range.offset = r.offset;
            s.physical_ranges.push_back(range);
        }
        s.update_value_kind();
        EXPECT_EQ(s.value_kind, c.kind);
    }
}

struct Observed {
    std::vector<CANdbSignalValue> values;
    std::vector<void *> arguments;
    static void record(void *context, const CANdbSignalValue *value, void *argument)
    {
        auto *self = static_cast<Observed *>(context);
        self->values.push_back(*value);
        self->arguments.push_back(argument);
    }
};

TEST(CANdbCoding, DecodeAndNotifyHandsPhysicalValuesToObservers)
{
    int time_stamp = 0;
    {
        TestSignal s(CANdbIntel, 0, 32, CANdbRawUnsigned);
        s.factor = 1.0;
        s.value_kind = CANdbKindDouble; // as set by a reader or a caller
        Observed first, second;
        EXPECT_EQ(s.add_observer(Observed::record, &first), 0);
        s.add_observer(Observed::record, &second);
        const uint8_t payload[] = {0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(s.decode_and_notify(payload, 4, &time_stamp), 0);
        ASSERT_EQ(first.values.size(), 1u);
        ASSERT_EQ(second.values.size(), 1u);
        EXPECT_EQ(first.values[0].kind, CANdbKindDouble);
        EXPECT_EQ(first.values[0].double_value, 4294967295.0);
        EXPECT_EQ(first.arguments[0], &time_stamp);
        EXPECT_EQ(s.decode_and_notify(payload, 3, nullptr), -1) << "frame too short";
        EXPECT_EQ(first.values.size(), 1u);
    }
    {
        // Unsigned 32-bit: past the 32-bit int, so a double carries it.
        TestSignal s(CANdbIntel, 0, 32, CANdbRawUnsigned);
        ASSERT_EQ(s.value_kind, CANdbKindDouble);
        Observed o;
        s.add_observer(Observed::record, &o);
        const uint8_t payload[] = {0xFE, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(s.decode_and_notify(payload, 4, nullptr), 0);
        EXPECT_EQ(o.values[0].double_value, 4294967294.0);
    }
    {
        TestSignal s(CANdbIntel, 0, 8, CANdbRawSigned);
        s.factor = 2;
        s.offset = -40;
        s.update_value_kind();
        Observed o;
        s.add_observer(Observed::record, &o);
        const uint8_t payload[] = {0xFB}; // -5
        ASSERT_EQ(s.decode_and_notify(payload, 1, nullptr), 0);
        EXPECT_EQ(o.values[0].kind, CANdbKindSigned);
        EXPECT_EQ(o.values[0].int_value, -50);
    }
    {
        TestSignal s(CANdbIntel, 0, 32, CANdbRawFloat);
        s.factor = 2;
        s.offset = 1;
        Observed o;
        s.add_observer(Observed::record, &o);
        const float f = 1.25f;
        uint8_t payload[4];
        std::memcpy(payload, &f, 4);
        ASSERT_EQ(s.decode_and_notify(payload, 4, nullptr), 0);
        EXPECT_EQ(o.values[0].kind, CANdbKindSingle);
        EXPECT_EQ(o.values[0].double_value, 3.5);
    }
    {
        TestSignal s(CANdbIntel, 0, 64, CANdbRawDouble);
        s.factor = 2;
        s.offset = 1;
        Observed o;
        s.add_observer(Observed::record, &o);
        const double d = -1.25;
        uint8_t payload[8];
        std::memcpy(payload, &d, 8);
        ASSERT_EQ(s.decode_and_notify(payload, 8, nullptr), 0);
        EXPECT_EQ(o.values[0].kind, CANdbKindDouble);
        EXPECT_EQ(o.values[0].double_value, -1.5);
    }
    {
        TestSignal s(CANdbIntel, 0, 8, CANdbRawUnset);
        Observed o;
        s.add_observer(Observed::record, &o);
        const uint8_t payload[] = {1};
        EXPECT_EQ(s.decode_and_notify(payload, 1, nullptr), -1) << "no raw type";
        EXPECT_TRUE(o.values.empty());
    }
    {
        TestSignal s(CANdbIntel, 0, 8);
        const uint8_t payload[] = {1};
        EXPECT_EQ(s.decode_and_notify(payload, 1, nullptr), -1) << "no observer";
        Observed o;
        s.add_observer(Observed::record, &o);
        EXPECT_EQ(s.clear_observers(), 0);
        EXPECT_FALSE(s.has_observers());
    }
}

// The kind holds every physical value: -(2^31 - 1) - 2 of a sign-magnitude
// signal and a 32-bit raw value that no range holds are past the int.
TEST(CANdbCoding, ValuesPastTheIntMakeADoubleKind)
{
    TestSignal magnitude(CANdbIntel, 0, 31, CANdbRawSigned);
    TestSignal sign(CANdbIntel, 31, 1, CANdbRawSigned);
    magnitude.sign_signal = &sign;
    magnitude.offset = -2;
    magnitude.update_value_kind();
    EXPECT_EQ(magnitude.value_kind, CANdbKindDouble);
    Observed o;
    magnitude.add_observer(Observed::record, &o);
    const uint8_t most_negative[] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(magnitude.decode_and_notify(most_negative, 4, nullptr), 0);
    EXPECT_EQ(o.values[0].double_value, -2147483649.0);

    TestSignal ranged(CANdbIntel, 0, 32, CANdbRawUnsigned);
    CANdbPhysicalRange range;
    range.maximum = 10;
    ranged.physical_ranges.push_back(range);
    ranged.update_value_kind();
    EXPECT_EQ(ranged.value_kind, CANdbKindDouble);
    ranged.add_observer(Observed::record, &o);
    ASSERT_EQ(ranged.decode_and_notify(most_negative, 4, nullptr), 0);
    EXPECT_EQ(o.values[1].double_value, 4294967295.0) << "a raw value of no range shows as it is";
}

// A 64-bit signal whose physical value is its raw one hands every value over
// exactly, in both byte orders: the nearest double, and what it misses in
// the record's reserved word (as the signal value record carries it). With a
// factor the value is the nearest double alone.
TEST(CANdbCoding, SixtyFourBitWholeNumbersReachObserversExactly)
{
    using Int128 = __int128;
    const Int128 two53 = Int128(1) << 53, two63 = Int128(1) << 63;
    const struct {
        uint8_t type;
        Int128 value;
    } cases[] = {
        {CANdbRawUnsigned, two53 - 1},    {CANdbRawUnsigned, two53 + 1},       {CANdbRawUnsigned, two63 - 1},
        {CANdbRawUnsigned, two63 + 1},    {CANdbRawUnsigned, two63 * 2 - 1},   {CANdbRawSigned, -(two53 + 1)},
        {CANdbRawSigned, -two63},         {CANdbRawSigned, two63 - 1},         {CANdbRawSigned, two53 + 1},
    };
    for (const auto &c : cases) {
        for (const uint8_t order : {CANdbIntel, CANdbMotorola}) {
            SCOPED_TRACE(std::to_string(int64_t(c.value)) + (order == CANdbIntel ? " Intel" : " Motorola"));
            TestSignal s(order, order == CANdbIntel ? 0 : 56, 64, c.type); // the field's lowest bit
            ASSERT_EQ(s.value_kind, CANdbKindDouble);
            uint8_t payload[8] = {};
            ASSERT_EQ(s.encode_raw(payload, 8, uint64_t(c.value)), 0);
            Observed o;
            s.add_observer(Observed::record, &o);
            ASSERT_EQ(s.decode_and_notify(payload, 8, nullptr), 0);
            SignalValue value;
            value.set_double(o.values[0].double_value);
            value.reserved = uint32_t(o.values[0].reserved);
            WholeNumber whole = 0;
            ASSERT_TRUE(value.whole_number(whole));
            EXPECT_TRUE(whole == c.value) << int64_t(whole);
            EXPECT_EQ(o.values[0].double_value, double(c.value));

            s.factor = 2.0;
            ASSERT_EQ(s.decode_and_notify(payload, 8, nullptr), 0);
            EXPECT_EQ(o.values[1].double_value, double(c.value) * 2.0);
            EXPECT_EQ(o.values[1].reserved, 0);
        }
    }
}

// A payload too short for the field: -1 and no observer call, for every raw
// type and for a sign in a signal of its own.
TEST(CANdbCoding, AFieldPastThePayloadNotifiesNoOne)
{
    const uint8_t payload[8] = {0x85, 1, 2, 3, 4, 5, 6, 7};
    TestSignal sign(CANdbIntel, 7, 1, CANdbRawSigned);
    TestSignal sign_past(CANdbIntel, 40, 1, CANdbRawSigned);
    struct Case
    {
        const char *what;
        uint8_t type;
        int start, length;
        CANdbSignal *sign_signal;
    } cases[] = {
        {"signed", CANdbRawSigned, 0, 16, nullptr},
        {"unsigned", CANdbRawUnsigned, 0, 16, nullptr},
        {"float", CANdbRawFloat, 0, 32, nullptr},
        {"double", CANdbRawDouble, 0, 64, nullptr},
        {"magnitude past the payload", CANdbRawSigned, 0, 16, &sign},
        {"sign past the payload", CANdbRawSigned, 0, 7, &sign_past},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(CANdbIntel, c.start, c.length, c.type);
        s.sign_signal = c.sign_signal;
        Observed o;
        s.add_observer(Observed::record, &o);
        EXPECT_EQ(s.decode_and_notify(payload, 1, nullptr), -1);
        EXPECT_TRUE(o.values.empty());
    }
}

TEST(CANdbCoding, SignSignalGivesSignMagnitudeValues)
{
    TestSignal magnitude(CANdbIntel, 0, 7, CANdbRawSigned);
    TestSignal sign(CANdbIntel, 7, 1, CANdbRawSigned);
    magnitude.sign_signal = &sign;
    Observed o;
    magnitude.add_observer(Observed::record, &o);
    const uint8_t negative[] = {0x85}; // sign bit set, magnitude 5
    const uint8_t positive[] = {0x05};
    ASSERT_EQ(magnitude.decode_and_notify(negative, 1, nullptr), 0);
    ASSERT_EQ(magnitude.decode_and_notify(positive, 1, nullptr), 0);
    EXPECT_EQ(o.values[0].int_value, -5);
    EXPECT_EQ(o.values[1].int_value, 5);
}

// Without ranges a physical value codes as (physical - offset) / factor,
// (physical - offset) for a factor of 0, and is always held.
TEST(CANdbCoding, RawValueOfALinearSignal)
{
    const struct {
        double factor, offset, physical, raw;
    } cases[] = {{2, 10, 30, 10}, {0.5, -40, -39, 2}, {0, 5, 30, 25}};
    for (const auto &c : cases) {
        TestSignal s(CANdbIntel, 0, 16);
        s.factor = c.factor;
        s.offset = c.offset;
        bool held = false;
        EXPECT_EQ(s.raw_value(c.physical, held), c.raw) << c.factor;
        EXPECT_TRUE(held) << c.factor;
    }
}

// A physical value whose nearest raw value in its range is held by an
// earlier range codes as the raw value next to that range's end.
TEST(CANdbCoding, RawValueNextToAnEarlierRange)
{
    const struct {
        const char *what;
        int32_t earlier_minimum, earlier_maximum;
        double raw;
    } cases[] = {{"above the earlier range", 0, 10, 11}, {"below the earlier range", 10, 20, 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(CANdbIntel, 0, 8);
        CANdbPhysicalRange earlier;
        earlier.minimum = c.earlier_minimum;
        earlier.maximum = c.earlier_maximum;
        earlier.offset = 1000;
        CANdbPhysicalRange later;
        later.maximum = 20;
        later.scale = 2;
        s.physical_ranges = {earlier, later};
        bool held = false;
        EXPECT_EQ(s.raw_value(20, held), c.raw);
        EXPECT_TRUE(held) << "one raw step from 20";
    }
}

// A signal coded piecewise: the raw value whose reading lies nearest, the
// first of equal ones in the ranges' order, held while that reading is at
// most one raw step (the range's scale, whatever its sign) from the value.
TEST(CANdbCoding, RawValueOfRangesIsTheNearestReadingAndTheFirstOfATie)
{
    struct Range
    {
        int32_t minimum, maximum;
        double scale, offset;
    };
    struct Case
    {
        const char *what;
        std::vector<Range> ranges;
        double physical, raw;
        bool held;
    };
    const Case cases[] = {
        {"inside the first range", {{0, 10, 2, 0}, {20, 30, 1, 100}}, 8, 4, true},
        {"inside the second range", {{0, 10, 2, 0}, {20, 30, 1, 100}}, 125, 25, true},
        {"one raw step past the end is held", {{0, 10, 2, 0}, {20, 30, 1, 100}}, 22, 10, true},
        {"more than a step past the end is not", {{0, 10, 2, 0}, {20, 30, 1, 100}}, 22.5, 10, false},
        {"between the ranges, nearer the first", {{0, 10, 2, 0}, {20, 30, 1, 100}}, 50, 10, false},
        {"between the ranges, nearer the second", {{0, 10, 2, 0}, {20, 30, 1, 100}}, 90, 20, false},
        {"a falling range's step is its scale's size", {{0, 10, -2, 0}}, -22, 10, true},
        {"a falling range below its lowest reading", {{0, 10, -2, 0}}, -23, 10, false},
        {"a tie goes to the first range", {{0, 10, 1, 0}, {11, 20, -1, 16}}, 5, 5, true},
        {"a tie goes to the first range, either order", {{11, 20, -1, 16}, {0, 10, 1, 0}}, 5, 11, true},
        {"a range of one value reads every raw value as it", {{3, 10, 0, 7}}, 7, 3, true},
        {"a range of one value holds no other", {{3, 10, 0, 7}}, 8, 3, false},
        {"ranges that hold no raw value", {{5, 4, 1, 0}}, 4, 5, false},
        {"a range of one raw value", {{0, 3, 1, 0}, {10, 10, 1, 100}}, 110, 10, true},
        {"a raw value next to the range's lowest", {{0, 10, 2, 0}}, 2, 1, true},
        // 5 is held by the first range: 3 and 7 of the second read equally
        // near, and the second range's own end is taken.
        {"a tie within one range", {{4, 6, 1, 1000}, {0, 7, 1, 0}}, 5, 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(CANdbIntel, 0, 8);
        for (const Range &r : c.ranges) {
            CANdbPhysicalRange range;
            range.minimum = r.minimum;
            range.maximum = r.maximum;
            range.scale = r.scale;
            range.offset = r.offset;
            s.physical_ranges.push_back(range);
        }
        bool held = !c.held;
        EXPECT_EQ(s.raw_value(c.physical, held), c.raw);
        EXPECT_EQ(held, c.held);
    }
}

// Only the signal's ranges take part: a range taken out of the list, whose
// bytes may still lie past the list's end, reads no value.
TEST(CANdbCoding, ARangeTakenOutReadsNoValue)
{
    TestSignal s(CANdbIntel, 0, 8);
    s.physical_ranges.reserve(2);
    s.physical_ranges.push_back(CANdbPhysicalRange{0, 10, 1.0, 0.0, ""});
    s.physical_ranges.push_back(CANdbPhysicalRange{100, 200, 1.0, 1000.0, ""});
    s.physical_ranges.pop_back();
    bool held = true;
    EXPECT_EQ(s.raw_value(1150, held), 10);
    EXPECT_FALSE(held);
}

// A signal coded piecewise shows a raw value by the range that holds it, in
// its unit; a raw value of no range as it is, without a unit.
TEST(CANdbCoding, PhysicalValueAndUnitOfTheRangeThatHoldsTheRaw)
{
    TestSignal s(CANdbIntel, 0, 8);
    s.unit = "signal";
    EXPECT_EQ(s.unit_of_raw(5), "signal") << "without ranges";
    s.physical_ranges.push_back(CANdbPhysicalRange{0, 10, 2.0, 0.0, "A"});
    s.physical_ranges.push_back(CANdbPhysicalRange{20, 30, 1.0, 100.0, "B"});
    const struct
    {
        double raw, physical;
        const char *unit;
    } cases[] = {{5, 10, "A"}, {25, 125, "B"}, {15, 15, ""}};
    for (const auto &c : cases) {
        EXPECT_EQ(s.physical_value(c.raw), c.physical) << c.raw;
        EXPECT_EQ(s.unit_of_raw(c.raw), c.unit) << c.raw;
    }
}

// The physical value is the raw integer only for an integer field of
// factor 1, offset 0, no ranges and its sign in the field: there both ways
// keep every digit; another signal goes by way of a double (2^53 + 1 reads
// as 2^53) or, for decimal coefficients, by the exact decimal.
TEST(CANdbCoding, RawAndPhysicalNumbersKeepEveryDigitOfARawInteger)
{
    const WholeNumber past_double = (WholeNumber(1) << 53) + 1;
    TestSignal sign(CANdbIntel, 63, 1, CANdbRawSigned);
    struct Case
    {
        const char *what;
        uint8_t type;
        double factor, offset;
        bool ranged, signed_apart, raw_integer;
        bool same_raw; // the raw number is the physical one, every digit
    } cases[] = {
        {"unsigned", CANdbRawUnsigned, 1, 0, false, false, true, true},
        {"signed", CANdbRawSigned, 1, 0, false, false, true, true},
        {"float", CANdbRawFloat, 1, 0, false, false, false, false},
        {"double", CANdbRawDouble, 1, 0, false, false, false, false},
        {"factor 2", CANdbRawUnsigned, 2, 0, false, false, false, false},
        {"offset 1", CANdbRawUnsigned, 1, 1, false, false, false, false},
        {"coded piecewise", CANdbRawUnsigned, 1, 0, true, false, false, false},
        // Its scaling is decimal: the magnitude is exact as well.
        {"sign in another signal", CANdbRawSigned, 1, 0, false, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(CANdbIntel, 0, 63, c.type);
        s.factor = c.factor;
        s.offset = c.offset;
        if (c.ranged)
            s.physical_ranges.push_back(CANdbPhysicalRange{0, 1000, 1.0, 0.0, ""});
        if (c.signed_apart)
            s.sign_signal = &sign;
        EXPECT_EQ(s.physical_is_raw_integer(), c.raw_integer);
        bool held = false;
        const SignalNumber raw = s.raw_number(SignalNumber::of_whole(past_double), held);
        EXPECT_EQ(held, !c.ranged) << "no range reaches 2^53";
        EXPECT_EQ(raw.is_whole() && raw.whole() == past_double, c.same_raw) << raw.text();
    }
    TestSignal plain(CANdbIntel, 0, 64, CANdbRawUnsigned);
    EXPECT_EQ(plain.physical_number(SignalNumber::of_whole(past_double)).text(), "9007199254740993");
    EXPECT_EQ(plain.physical_number(SignalNumber::of_double(2.5)).text(), "2.5");

    // Decimal coefficients give the exact decimal of a raw whole number;
    // ranges, a fractional raw number and a factor of 0 go by physical_value.
    struct Physical
    {
        const char *what;
        double factor, offset;
        bool ranged;
        SignalNumber raw;
        const char *text;
    } physical_cases[] = {
        {"factor 0.1", 0.1, 0, false, SignalNumber::of_whole(3), "0.3"},
        {"factor 0.1 past 2^53", 0.1, 0, false, SignalNumber::of_whole(past_double), "900719925474099.3"},
        {"offset -40.5", 1, -40.5, false, SignalNumber::of_whole(1), "-39.5"},
        {"ranges scale by their range", 0.1, 0, true, SignalNumber::of_whole(3), "6"},
        {"a fraction of a raw value", 0.1, 0, false, SignalNumber::of_double(2.5), "0.25"},
        {"a decimal fraction of a raw value", 0.1, 0, false, SignalNumber::of_decimal(25, 1), "0.25"},
        {"factor 0", 0, 5, false, SignalNumber::of_whole(3), "5"},
    };
    for (const auto &c : physical_cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(CANdbIntel, 0, 64, CANdbRawUnsigned);
        s.factor = c.factor;
        s.offset = c.offset;
        if (c.ranged)
            s.physical_ranges.push_back(CANdbPhysicalRange{0, 1000, 2.0, 0.0, ""});
        EXPECT_EQ(s.physical_number(c.raw).text(), c.text);
    }
}

// A physical value goes to the raw number the field sends: an integer
// field's nearest whole one, ties away from zero, taken from the decimal's
// digits where the coefficients are decimal (0.35 / 0.1 is 3.4999999999999996
// as doubles); a float field's raw number is the quotient as it is.
TEST(CANdbCoding, RawNumbersOfAnIntegerFieldAreTheNearestWholeOnes)
{
    struct
    {
        const char *what;
        uint8_t type;
        double factor;
        bool ranged;
        SignalNumber physical;
        const char *raw;
    } cases[] = {
        {"a decimal of factor 1", CANdbRawUnsigned, 1, false, SignalNumber::of_decimal(46617, 1), "4662"},
        {"a double of factor 1", CANdbRawUnsigned, 1, false, SignalNumber::of_double(2.5), "3"},
        {"a tie of factor 0.1", CANdbRawUnsigned, 0.1, false, SignalNumber::of_decimal(35, 2), "4"},
        {"a negative tie of factor 0.1", CANdbRawSigned, 0.1, false, SignalNumber::of_decimal(-35, 2), "-4"},
        {"ranges scale by their range", CANdbRawUnsigned, 0.1, true, SignalNumber::of_whole(7), "4"},
        {"a float field", CANdbRawFloat, 0.1, false, SignalNumber::of_decimal(35, 2), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestSignal s(CANdbIntel, 0, c.type == CANdbRawFloat ? 32 : 16, c.type);
        s.factor = c.factor;
        if (c.ranged)
            s.physical_ranges.push_back(CANdbPhysicalRange{0, 1000, 2.0, 0.0, ""});
        bool held = false;
        const SignalNumber raw = s.raw_number(c.physical, held);
        if (c.raw) {
            EXPECT_TRUE(raw.is_whole());
            EXPECT_EQ(raw.text(), c.raw);
        } else {
            EXPECT_EQ(raw.to_double(), 0.35 / 0.1);
        }
    }
}

// A raw number beyond the field is held to the nearest value the field
// holds (the coder alone would keep its low bits: 5 in 2 bits is 1), compared
// as a whole number: 2^64 is beyond an unsigned 64-bit field though its
// double is that of 2^64 - 1. The bytes are read back by a coder of the test.
TEST(CandbCoding, RawNumbersBeyondTheFieldAreHeldToIt)
{
    const WholeNumber two64 = WholeNumber(1) << 64, two63 = WholeNumber(1) << 63;
    struct Case
    {
        uint8_t type;
        int length;
        SignalNumber raw;
        WholeNumber expected;
        bool held;
    } cases[] = {
        {CANdbRawUnsigned, 2, SignalNumber::of_whole(5), 3, true},
        {CANdbRawUnsigned, 2, SignalNumber::of_whole(3), 3, false},
        {CANdbRawUnsigned, 2, SignalNumber::of_double(3.9), 3, false}, // truncated toward zero
        {CANdbRawUnsigned, 2, SignalNumber::of_whole(-1), 0, true},
        {CANdbRawUnsigned, 1, SignalNumber::of_whole(2), 1, true},
        {CANdbRawUnsigned, 8, SignalNumber::of_whole(256), 255, true},
        {CANdbRawUnsigned, 32, SignalNumber::of_double(4294967296.0), 4294967295, true},
        {CANdbRawUnsigned, 64, SignalNumber::of_whole(two64 - 1), two64 - 1, false},
        {CANdbRawUnsigned, 64, SignalNumber::of_whole(two64), two64 - 1, true},
        {CANdbRawUnsigned, 64, SignalNumber::of_double(18446744073709551616.0), two64 - 1, true},
        {CANdbRawUnsigned, 64, SignalNumber::of_double(std::nan("")), 0, true},
        {CANdbRawSigned, 4, SignalNumber::of_whole(8), 7, true},
        {CANdbRawSigned, 4, SignalNumber::of_whole(-8), -8, false},
        {CANdbRawSigned, 4, SignalNumber::of_whole(-9), -8, true},
        {CANdbRawSigned, 4, SignalNumber::of_double(-8.5), -8, false},
        {CANdbRawSigned, 16, SignalNumber::of_whole(40000), 32767, true},
        {CANdbRawSigned, 64, SignalNumber::of_whole(-two63), -two63, false},
        {CANdbRawSigned, 64, SignalNumber::of_whole(two63), two63 - 1, true},
        {CANdbRawSigned, 64, SignalNumber::of_double(-1e30), -two63, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.length) + " " + c.raw.text());
        TestSignal signal(CANdbIntel, 0, c.length, c.type);
        uint8_t data[8] = {};
        bool held = !c.held;
        SignalNumber sent;
        ASSERT_EQ(signal.encode_number(data, 8, c.raw, held, sent), 0);
        EXPECT_EQ(held, c.held);
        EXPECT_TRUE(sent.is_whole() && sent.whole() == c.expected) << sent.text();
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | data[i];
        const uint64_t field = c.length == 64 ? ~uint64_t(0) : (uint64_t(1) << c.length) - 1;
        EXPECT_EQ(bits, uint64_t(c.expected) & field);
    }
    // A float field takes every number as it is.
    TestSignal single(CANdbIntel, 0, 32, CANdbRawFloat);
    uint8_t data[8] = {};
    bool held = true;
    SignalNumber sent;
    ASSERT_EQ(single.encode_number(data, 8, SignalNumber::of_double(1e30), held, sent), 0);
    EXPECT_FALSE(held);
    EXPECT_EQ(sent.to_double(), 1e30) << "sent as given";
    double back = 0.0;
    single.decode_float(data, 8, back);
    EXPECT_EQ(back, double(1e30f));
    // A length the coder refuses gives no range to hold to.
    for (const int length : {0, -1, 65}) {
        TestSignal signal(CANdbIntel, 0, length, CANdbRawUnsigned);
        WholeNumber lowest, highest;
        EXPECT_FALSE(signal.raw_range(lowest, highest)) << length;
    }
}

} // namespace
