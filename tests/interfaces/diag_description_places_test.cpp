// Where the description puts a value, against the real XCP slave and a second
// master reading the bytes back: record layouts with elements before
// FNC_VALUES, 16-bit floats, a file of two modules in either order, and a DAQ
// entry the slave refuses.
#include "core/description_kinds.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "interfaces/diag/diag_value_coding.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "tests/common/eventually.h"
#include "tests/common/test_paths.h"
#include "tests/interfaces/diag_slave_support.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace {

using diag_test::Entity;

// Keeps the last value as a double together with a count of the calls. The mutex lets the test
// poll value() and count() while value_changed runs on another thread.
class PlacedValue : public VyrSignalListener
{
public:
    // Called in this destructor's body, while the mutex and the values still exist; by the time
    // the base's destructor runs they are gone.
    ~PlacedValue() override { detach(); }
    void value_changed(const SignalValue &value) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // An Int is widened to double and every other type is read from double_value, so the rows
        // can compare 16-bit integers and floats alike.
        m_value = value.type == SignalValue::Int ? double(value.int_value) : value.double_value;
        // Tells a first value of 0 from no value yet, since m_value starts at 0 too.
        ++m_count;
    }
    double value() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_value;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

private:
    mutable std::mutex m_lock;
    double m_value = 0;
    int m_count = 0;
};

// The bytes of the slave's calibration segment after its delay word: the
// objects of the rows lie there.
constexpr uint32_t place_bytes_address = 0x80010004;

// Each test edits a copy of the slave's own A2L text, passes it to make(), attaches a listener
// with follow() and then starts the interface. The interface belongs to ecu; diag is a plain
// pointer that make() sets anew, so one kept from before a further make() must not be used.
class DiagPlaces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        // A skip here returns from SetUp and leaves out the test's body, but TearDown still runs,
        // so ecu.stop() must cope with a slave that did not start.
        if (!ecu.start_slave(why))
            GTEST_SKIP() << why;
        QFile file(ecu.slave.a2l_path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        slave_a2l = QString::fromUtf8(file.readAll());
    }
    void TearDown() override
    {
        // The interface is stopped before the listener goes, so that no value is delivered to a
        // destroyed object.
        ecu.stop();
        listener.reset();
    }

    // The file, beside the slave's, that the interface reads.
    void make(const QString &a2l, const std::vector<Entity> &entities)
    {
        const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("places.a2l");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(a2l.toUtf8());
        // Flushes the buffered text to disk before ecu.make() has the interface read the file.
        file.close();
        // The tests expect exact counts of message lines; lines left from an earlier round of a
        // loop would be counted again.
        shell.lines.clear();
        ecu.make(entities, [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
        diag = ecu.diag.get();
    }
    SignalRecord *signal(const char *name) const { return diag->signal_list()->find(name); }
    bool follow(const char *name)
    {
        // A fresh listener starts at count 0, so a value of the previous row cannot pass for this
        // row's first. The old one is destroyed here, which is why the loops call
        // clear_signal_listeners() before they come round again.
        listener = std::make_unique<PlacedValue>();
        return signal(name) && diag->add_signal_listener(listener.get(), signal(name)) == 0;
    }
    bool connected()
    {
        // master() can be null while no session exists, so it is tested before it is used.
        return shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); });
    }

    vyr_test::VyrTestShell shell;
    // Holds a reference to shell and so is declared after it: members are destroyed in reverse
    // order, the listener first, then ecu, then shell.
    diag_test::SlaveInterfaces ecu{shell};
    VyrDiagIf *diag = nullptr;
    std::unique_ptr<PlacedValue> listener;
    QString slave_a2l;
};

// One object definition with the bytes and values expected around a write. The polled values are
// compared for equality, so they must be numbers the object's type holds exactly.
struct PlaceRow
{
    const char *what;
    const char *definitions; // blocks added to the slave's module; the object is "x"
    std::vector<uint8_t> before; // the segment's bytes 4 to 7 before
    double polled_before;
    double written;
    // Must list four bytes, as many as are read back, so that neighbours changed by mistake show
    // up as well.
    std::vector<uint8_t> after; // those bytes after the write
    double polled_after;
};

// Each object is written through the interface, and a second master reads
// the bytes it put into the slave; the bytes it did not name stay.
TEST_F(DiagPlaces, ValuesAreWrittenWhereTheRecordLayoutPutsThem)
{
    // The value's offset follows from the elements before it. A reserved WORD puts it at offset 2,
    // where CC DD, low byte first, is 0xDDCC. A reserved BYTE puts it at offset 1, where BB CC is
    // 0xCCBB; with ALIGNMENT_WORD 2 offset 1 is rounded up to 2. The position numbers decide the
    // order, not the order in the text: the third row names FNC_VALUES first. As 16-bit floats
    // 0x3C00 is 1.0 and 0x3E00 is 1.5; the MSB_FIRST row stores 0.1 as 2E 66, which is 1638/16384.
    const PlaceRow rows[] = {
        {"RESERVED before FNC_VALUES, as reported",
         "/begin RECORD_LAYOUT rl.reserved RESERVED 1 WORD FNC_VALUES 2 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
         "/begin CHARACTERISTIC x \"\" VALUE 0x80010004 rl.reserved 0 NO_COMPU_METHOD 0 65535 /end CHARACTERISTIC",
         {0xAA, 0xBB, 0xCC, 0xDD}, 0xDDCC, 0x1234, {0xAA, 0xBB, 0x34, 0x12}, 0x1234},
        {"a byte before, by the module's alignment of 1",
         "/begin RECORD_LAYOUT rl.byte RESERVED 1 BYTE FNC_VALUES 2 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
         "/begin CHARACTERISTIC x \"\" VALUE 0x80010004 rl.byte 0 NO_COMPU_METHOD 0 65535 /end CHARACTERISTIC",
         {0xAA, 0xBB, 0xCC, 0xDD}, 0xCCBB, 0x1234, {0xAA, 0x34, 0x12, 0xDD}, 0x1234},
        {"a byte before, by the layout's alignment of 2, the layout after its user",
         "/begin CHARACTERISTIC x \"\" VALUE 0x80010004 rl.aligned 0 NO_COMPU_METHOD 0 65535 /end CHARACTERISTIC\n"
         "/begin RECORD_LAYOUT rl.aligned FNC_VALUES 2 UWORD ROW_DIR DIRECT RESERVED 1 BYTE ALIGNMENT_WORD 2"
         " /end RECORD_LAYOUT",
         {0xAA, 0xBB, 0xCC, 0xDD}, 0xDDCC, 0x4321, {0xAA, 0xBB, 0x21, 0x43}, 0x4321},
        {"a 16-bit float",
         "/begin RECORD_LAYOUT rl.half FNC_VALUES 1 FLOAT16_IEEE ROW_DIR DIRECT /end RECORD_LAYOUT\n"
         "/begin CHARACTERISTIC x \"\" VALUE 0x80010006 rl.half 0 NO_COMPU_METHOD -100 100 /end CHARACTERISTIC",
         {0xAA, 0xBB, 0x00, 0x3C}, 1.0, 1.5, {0xAA, 0xBB, 0x00, 0x3E}, 1.5},
        {"a 16-bit float takes the nearest value it holds",
         "/begin MEASUREMENT x \"\" FLOAT16_IEEE NO_COMPU_METHOD 0 0 -100 100 ECU_ADDRESS 0x80010004"
         " BYTE_ORDER MSB_FIRST READ_WRITE /end MEASUREMENT",
         {0xC0, 0x00, 0xCC, 0xDD}, -2.0, 0.1, {0x2E, 0x66, 0xCC, 0xDD}, 0.0999755859375},
    };
    for (const PlaceRow &row : rows) {
        SCOPED_TRACE(row.what);
        // A new copy for each row, otherwise the definitions of "x" would pile up.
        QString a2l = slave_a2l;
        // replace() changes every occurrence, so this relies on the slave's file holding a single
        // module.
        a2l.replace("/end MODULE", QString::fromLatin1(row.definitions) + "\n/end MODULE");
        // Done before the interface starts, so that its first poll already finds this row's bytes
        // and not those the previous row left.
        ASSERT_TRUE(ecu.written_by_another_master(place_bytes_address, 0, row.before));
        make(a2l, {{"x", 20, nullptr}});
        ASSERT_TRUE(follow("x")) << shell.all_lines();
        ASSERT_EQ(ecu.start(), 0) << shell.all_lines();
        ASSERT_TRUE(connected()) << shell.all_lines();
        // Waits for a call rather than for the value, so that a wrong first value is reported by
        // the next check instead of as a time-out.
        EXPECT_TRUE(vyr_test::eventually([&] { return listener->count() > 0; }));
        EXPECT_EQ(listener->value(), row.polled_before);
        ASSERT_EQ(diag->post_write_request(signal("x"), SignalValue::SignalValue_double(row.written)), 0);
        // The polled value is what the ECU holds after rounding: 0.1 written comes back as
        // 0.0999755859375, and waiting for 0.1 would never end well.
        EXPECT_TRUE(vyr_test::eventually([&] { return listener->value() == row.polled_after; })) << listener->value();
        // With the session ended, the interface cannot touch the bytes while the second master
        // reads them.
        ecu.stop();
        diag->clear_signal_listeners();
        EXPECT_EQ(ecu.bytes_read_by_another_master(place_bytes_address, 0, 4), row.after);
    }
}

// The layout's first position is the number of axis points, so reading a value at the object's
// address would return that count. The description is just loaded here; no session is started.
TEST_F(DiagPlaces, ACharacteristicWithAxisPointsBeforeItsValueIsNotBound)
{
    QString a2l = slave_a2l;
    a2l.replace("/end MODULE", "/begin RECORD_LAYOUT rl.axis NO_AXIS_PTS_X 1 UWORD AXIS_PTS_X 2 UWORD INDEX_INCR"
                               " DIRECT FNC_VALUES 3 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                               "/begin CHARACTERISTIC x \"\" CURVE 0x80010004 rl.axis 0 NO_COMPU_METHOD 0 65535"
                               " /end CHARACTERISTIC\n/end MODULE");
    // The second entity shows that refusing one object does not cost the others.
    make(a2l, {{"x", 20, nullptr}, {"params.counter_max", 20, nullptr}});
    EXPECT_TRUE(diag->descriptions_loaded()) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("CHARACTERISTIC 'x' is not read: its record layout 'rl.axis' puts axis points before "
                          "FNC_VALUES"),
              1)
        << shell.all_lines();
    // Either outcome will do, no signal at all or one without the bound flag; the null test has to
    // come first.
    EXPECT_TRUE(signal("x") == nullptr || !signal("x")->has_flag(VyrDiagIf::bound_flag));
    ASSERT_NE(signal("params.counter_max"), nullptr) << "the file's other objects are read";
}

// A second module (MSB_FIRST, without IF_DATA or with XCP on CAN) with an
// object of the same name, before or after the slave's: the slave's module
// serves XCP on UDP, the carrier's transport, and is taken, and the message
// window says so.
TEST_F(DiagPlaces, TheModuleThatServesTheProtocolIsTakenInEitherOrder)
{
    const QString xcp_on_can = "/begin IF_DATA XCP /begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E1"
                               " BAUDRATE 500000 /end XCP_ON_CAN /end IF_DATA\n";
    for (const int variant : {0, 1, 2}) {
        const bool other_first = variant != 1;
        SCOPED_TRACE(variant == 0 ? "the other module first" : variant == 1 ? "the other module last"
                                                                            : "the other module first, XCP on CAN");
        // Same object name and address as in the slave's module but the opposite byte order, so a
        // wrong choice shows in the value: the bytes 34 12 would read as 0x3412 instead of 0x1234.
        const QString other = "/begin MODULE other \"\"\n/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n"
                              "/begin RECORD_LAYOUT U16 FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                              "/begin CHARACTERISTIC params.counter_max \"\" VALUE 0x80010004 U16 0 NO_COMPU_METHOD 0"
                              " 65535 /end CHARACTERISTIC\n" +
            (variant == 2 ? xcp_on_can : QString()) + "/end MODULE\n";
        QString a2l = slave_a2l;
        // The text goes in ahead of the slave's module header. In a regular expression's
        // replacement a backslash and digit would mean a capture, but the inserted text has no
        // backslash.
        if (other_first)
            a2l.replace(QRegularExpression("/begin MODULE hello_xcp"), other + "/begin MODULE hello_xcp");
        else
            a2l.replace("/end PROJECT", other + "/end PROJECT");
        ASSERT_TRUE(ecu.written_by_another_master(place_bytes_address, 0, {0x34, 0x12}));
        make(a2l, {{"params.counter_max", 20, nullptr}});
        ASSERT_TRUE(diag->descriptions_loaded()) << shell.all_lines();
        EXPECT_EQ(shell.count_lines("Using module 'hello_xcp', one of 2 in the description files: it describes XCP"), 1)
            << shell.all_lines();
        ASSERT_TRUE(follow("params.counter_max")) << shell.all_lines();
        ASSERT_EQ(ecu.start(), 0) << shell.all_lines();
        ASSERT_TRUE(connected()) << shell.all_lines();
        EXPECT_TRUE(vyr_test::eventually([&] { return listener->value() == 0x1234; })) << listener->value();
        // 777 is 0x0309, stored as 09 03 low byte first; written by the other module's order it
        // would be 03 09.
        ASSERT_EQ(diag->post_write_request(signal("params.counter_max"), SignalValue::SignalValue_int(777)), 0);
        EXPECT_TRUE(vyr_test::eventually([&] { return listener->value() == 777; })) << listener->value();
        ecu.stop();
        diag->clear_signal_listeners();
        EXPECT_EQ(ecu.bytes_read_by_another_master(place_bytes_address, 0, 2), std::vector<uint8_t>({0x09, 0x03}))
            << "in the slave's order, MSB_LAST";
    }
}

// The slave measures by DAQ only through its absolute and dynamic address
// extensions: a characteristic of its calibration segment (extension 0) on
// the main loop's event is refused.
TEST_F(DiagPlaces, ADaqEntryTheSlaveRefusesIsNamedWithItsAddress)
{
    // Names an event where the other tests pass a null pointer, which makes this a DAQ entry
    // instead of a polled one.
    make(slave_a2l, {{"params.counter_max", -1, "mainloop"}});
    ASSERT_TRUE(diag->descriptions_loaded()) << shell.all_lines();
    // The refusal does not fail the start; it is seen as a line in the message window, which may
    // come later.
    ASSERT_EQ(ecu.start(), 0) << shell.all_lines();
    EXPECT_TRUE(shell.wait_until([&] {
        return shell.count_lines("WRITE_DAQ of 'params.counter_max' at 0x80010004 (extension 0, 2 bytes) refused: "
                                 "ErrAccessDenied") == 1;
    })) << shell.all_lines();
}

// Python's struct codes 16-bit IEEE values ("e", ties to even): every bit
// pattern decodes as it decodes them, and numbers within the range encode as
// it encodes them; beyond the largest finite value (65504) a number is held
// to it.
TEST(DiagHalfFloat, CodedAsPythonsStructCodesIt)
{
    if (!QFileInfo::exists(vyr_test::system_python))
        GTEST_SKIP() << "the peer needs /usr/bin/python3";
    DiagValueCoding coding;
    coding.base_type = DiagValueCoding::ieee_single;
    // The base type says that it is an IEEE float and the bit length picks the 16-bit form, hence
    // the size of two bytes below.
    coding.bit_length = 16;
    ASSERT_TRUE(coding.supported());
    ASSERT_EQ(coding.size(), 2u);

    // Values near the edges of the format. 65519.99 still rounds to 65504, while from 65520 on
    // Python raises an error and would print no further lines. 2049 lies halfway between 2048 and
    // 2050 and goes to 2048; 2051 goes up to 2052. 1e-8 is below half the smallest step (2^-25,
    // about 2.98e-8) and becomes 0, whereas 3.0e-8 is just above it and becomes 2^-24.
    std::vector<double> numbers = {0.0,     -0.0,         1.0,        -2.0,     65504.0,   -65504.0, 65519.99,
                                   1e-8,    -1e-8,        0.1,        1.5,      2049.0,    2051.0,   4097.0,
                                   1e-4,    6.1e-5,       6.0e-5,     3.0e-8,   100000.0 / 3, -0.333333};
    // From the smallest subnormal, 2^-24, to the highest power of two in range, 2^15. Below 2^-14
    // the step stays at 2^-24, so there the two sums are no longer halfway cases.
    for (int k = -24; k <= 15; ++k) {
        numbers.push_back(std::ldexp(1.0, k));
        numbers.push_back(std::ldexp(1.0 + std::ldexp(1.0, -11), k)); // halfway above a power of two: to even
        numbers.push_back(std::ldexp(1.0 + 3 * std::ldexp(1.0, -11), k)); // halfway: up to even
    }
    // A fixed seed keeps the numbers the same from run to run.
    std::mt19937 random(134);
    std::uniform_real_distribution<double> spread(-65504.0, 65504.0);
    // Dividing by 2^0 to 2^29 spreads the numbers over the small exponents, which a uniform draw
    // up to 65504 would hardly reach.
    for (int i = 0; i < 200; ++i)
        numbers.push_back(spread(random) / std::ldexp(1.0, int(random() % 30)));

    // Prints one line of hex per number, then one per bit pattern in rising order, so pattern b is
    // found at line numbers.size() + b.
    QStringList arguments{"-c", "import struct,sys\n"
                                "for n in sys.argv[1:]: print(struct.pack('<e', float(n)).hex())\n"
                                "for b in range(65536): print(repr(struct.unpack('<e', b.to_bytes(2, 'little'))[0]))"};
    // Through printf: QString::number drops the sign of -0.
    const auto text = [](double number) {
        char digits[32];
        // 17 significant digits carry a double through text unchanged, so Python rounds the very
        // same number.
        std::snprintf(digits, sizeof digits, "%.17g", number);
        return std::string(digits);
    };
    for (double number : numbers)
        arguments << QString::fromStdString(text(number));
    QProcess python;
    python.start(vyr_test::system_python, arguments);
    ASSERT_TRUE(python.waitForFinished(vyr_test::patience_ms));
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    // Guards the indexing below: a script that broke off leaves fewer lines. One more than the sum
    // is normal, as split() adds an empty entry after the last newline.
    ASSERT_GE(lines.size(), int(numbers.size()) + 65536);

    for (size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(text(numbers[i]));
        // Filled with a pattern so that a byte encode() leaves unwritten is noticed.
        uint8_t bytes[2] = {0x55, 0x55};
        bool clamped = false;
        ASSERT_TRUE(coding.encode(SignalValue::SignalValue_double(numbers[i]), bytes, &clamped));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bytes), 2).toHex(), lines[int(i)]);
        // Clamping is judged on the number before rounding: 65519.99 is reported as clamped
        // although its bytes, FF 7B, are the ones rounding gives too.
        EXPECT_EQ(clamped, std::fabs(numbers[i]) > 65504.0);
    }
    uint8_t held[2];
    ASSERT_TRUE(coding.encode(SignalValue::SignalValue_double(-1e6), held));
    EXPECT_EQ(held[0] | held[1] << 8, 0xFBFF) << "-65504, where Python has no value";

    for (int pattern = 0; pattern < 65536; ++pattern) {
        const uint8_t bytes[2] = {uint8_t(pattern), uint8_t(pattern >> 8)};
        SignalValue value;
        ASSERT_TRUE(coding.decode(bytes, value));
        const QByteArray expected = lines[int(numbers.size()) + pattern];
        const double number = value.type == SignalValue::Double ? value.double_value : double(value.int_value);
        // NaN compares unequal even to itself, so these patterns are checked by isnan() and skip
        // the comparisons below.
        if (expected == "nan") {
            EXPECT_TRUE(std::isnan(number)) << pattern;
            continue;
        }
        // Python's repr gives enough digits to restore the double exactly, so the comparison needs
        // no tolerance.
        const double wanted = expected == "inf" ? std::numeric_limits<double>::infinity()
            : expected == "-inf"                ? -std::numeric_limits<double>::infinity()
                                                : expected.toDouble();
        ASSERT_EQ(number, wanted) << std::hex << pattern;
        // 0.0 and -0.0 compare equal; the sign bit is what tells pattern 0x8000 from 0x0000.
        ASSERT_EQ(std::signbit(number), std::signbit(wanted)) << std::hex << pattern;
    }
}

} // namespace
