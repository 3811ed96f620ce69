// Database signals as wide as their raw values, through a CAN interface on
// the real vrbus daemon and its database binding: every raw boundary of
// unsigned and signed signals of 1 to 64 bits, and signals with integer
// factors and offsets, reach the signal and its listeners as canmatrix
// decodes the same file (exact up to 2^53, beyond as the nearest double,
// never wrapped into a 32-bit int).
#include "can_test_support.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "test_paths.h"
#include "tests/common/eventually.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

// Named: the folder's test files are compiled together.
namespace database_widths {

using namespace can_test;

// Builds a DBC text from a table of signal descriptions, encodes their boundary raws into CAN
// payloads, and compares two decodings of those payloads: one by a Python process, one by the CAN
// interface receiving them as bus frames. A description's position in the table gives its CAN
// identifier, both in the file and when sending. Recorders registered before the measurement
// starts collect the delivered values, and the comparison runs after it has stopped. The two
// results are matched purely by position, so the table and the raws must come out in the same
// order each time they are produced.
class ValueRecorder : public VyrSignalListener
{
public:
    // Detaches here and not later, because once this destructor has finished the mutex and the
    // vector are gone and a late value_changed would have nowhere to store its value.
    ~ValueRecorder() override { detach(); }
    void value_changed(const SignalValue &value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(value);
    }
    // Returns a copy made under the lock, so the test can poll the size while values are still
    // being added.
    std::vector<SignalValue> values() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SignalValue> m_values;
};

// One message of the file, with one signal "Value" at bit 0.
struct WideSignal
{
    std::string message;
    int length;
    bool is_signed;
    long long factor = 1, offset = 0;

    uint32_t id(size_t index) const { return 0x100 + uint32_t(index); }
    // 128 bits hold both -2^63 and 2^64 - 1, and keep the shift by 64 for a 64-bit unsigned signal
    // defined. A signed signal of one bit ranges from -1 to 0.
    __int128 lowest() const { return is_signed ? -(__int128(1) << (length - 1)) : 0; }
    __int128 highest() const { return is_signed ? (__int128(1) << (length - 1)) - 1 : (__int128(1) << length) - 1; }
    std::string line(size_t index) const
    {
        // A negative factor turns the range round: "Negated" gives low 0 and high -4294967295,
        // hence the min and max below. The 17 significant digits let a double be read back
        // unchanged.
        const double low = double(lowest() * factor + offset), high = double(highest() * factor + offset);
        char text[256];
        std::snprintf(text, sizeof text,
                      "BO_ %u %s: 8 ECU\n SG_ Value : 0|%d@1%c (%lld,%lld) [%.17g|%.17g] \"\" ECU\n\n", id(index),
                      message.c_str(), length, is_signed ? '-' : '+', factor, offset, std::min(low, high),
                      std::max(low, high));
        return text;
    }
    // 0, 2^7, 2^15, 2^31 - 1, 2^31, 2^32 - 1, 2^53, 2^63, 2^64 - 1, their
    // negatives, and the ends of the raw range with their neighbours inside it.
    std::vector<__int128> raw_boundaries() const
    {
        const auto power = [](int exponent) { return __int128(1) << exponent; };
        std::vector<__int128> raws = {0,         1,             power(7),  power(15),  power(31) - 1,
                                      power(31), power(32) - 1, power(53), power(63),  power(64) - 1,
                                      -1,        -power(7),     -power(15), -power(31), -power(63),
                                      lowest(),  lowest() + 1,  highest() - 1, highest()};
        std::vector<__int128> inside;
        for (const __int128 raw : raws)
            if (raw >= lowest() && raw <= highest() && std::find(inside.begin(), inside.end(), raw) == inside.end())
                inside.push_back(raw);
        return inside;
    }
    std::vector<uint8_t> payload(__int128 raw) const
    {
        // Cuts the two's complement to the signal's length: -128 in S8 becomes 0x80, with the bits
        // above left 0. Length 64 has its own mask because shifting a 64-bit value by 64 is
        // undefined.
        const uint64_t bits = uint64_t(raw) & (length == 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1);
        std::vector<uint8_t> data(8);
        for (int i = 0; i < 8; ++i)
            data[size_t(i)] = uint8_t(bits >> (8 * i));
        return data;
    }
};

std::vector<WideSignal> wide_signals()
{
    std::vector<WideSignal> wides;
    for (int length = 1; length <= 64; ++length) {
        wides.push_back({"U" + std::to_string(length), length, false});
        wides.push_back({"S" + std::to_string(length), length, true});
    }
    // The reported signal, and integer factors and offsets past the 32-bit int.
    wides.push_back({"Serial", 32, false});
    // The largest raw, 2^31 - 1, becomes 4294967293.
    wides.push_back({"Doubled", 31, false, 2, -1});
    wides.push_back({"Negated", 32, false, -1, 0});
    // The ends become -3276799995 and 3276700005, both outside a 32-bit int although the raw has
    // only 16 bits.
    wides.push_back({"Scaled16", 16, true, 100000, 5});
    // The largest raw becomes 2147483648, one more than a 32-bit int holds.
    wides.push_back({"Offset31", 31, false, 1, 1});
    return wides;
}

// canmatrix's physical values of the payloads, one object per payload.
QJsonArray canmatrix_values(const QString &dbc, const QStringList &frames, QString &why)
{
    QProcess python;
    python.start("/usr/bin/python3",
                 QStringList{vyr_test::source_dir() + "/tests/interfaces/canmatrix_decode.py", dbc} + frames);
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0) {
        why = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

class CanDatabaseWidths : public CanFixture
{};

TEST_F(CanDatabaseWidths, EveryRawBoundaryReachesTheSignalAsCanmatrixDecodesIt)
{
    QTemporaryDir dir;
    const QString dbc = dir.filePath("widths.dbc");
    const std::vector<WideSignal> wides = wide_signals();
    {
        std::string text = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n";
        for (size_t i = 0; i < wides.size(); ++i)
            text += wides[i].line(i);
        // The file object ends with this block, which flushes and closes the file before the
        // Python process and the interface read it.
        QFile file(dbc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.c_str());
    }
    QStringList frames;
    for (const WideSignal &wide : wides)
        for (const __int128 raw : wide.raw_boundaries()) {
            const std::vector<uint8_t> data = wide.payload(raw);
            // A frame is written as message name, colon and 16 hex digits, for example
            // "S8:8000000000000000" for the raw -128.
            frames << QString::fromStdString(wide.message) + ":" +
                    QByteArray(reinterpret_cast<const char *>(data.data()), 8).toHex();
        }
    QString why;
    const QJsonArray expected = canmatrix_values(dbc, frames, why);
    ASSERT_EQ(expected.size(), frames.size()) << "canmatrix did not decode: " << why.toStdString();

    VyrCanIf *can = make("CAN", virtual_channel, "", {dbc});
    ASSERT_EQ(can->load_databases(), 0);
    std::vector<std::unique_ptr<ValueRecorder>> recorders;
    std::vector<SignalRecord *> records;
    for (const WideSignal &wide : wides) {
        // The first part of the name is that of widths.dbc without its extension; the two have to
        // change together.
        SignalRecord *record = can->signal_list()->find(("widths." + wide.message + ".Value").c_str());
        ASSERT_NE(record, nullptr) << wide.message;
        records.push_back(record);
        // Held by pointer because the interface is given the recorder's address, which must stay
        // the same when the vector grows.
        recorders.push_back(std::make_unique<ValueRecorder>());
        ASSERT_EQ(can->add_signal_listener(recorders.back().get(), record), 0);
    }
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    {
        BusNode node;
        for (size_t i = 0; i < wides.size(); ++i) {
            const std::vector<__int128> raws = wides[i].raw_boundaries();
            for (const __int128 raw : raws)
                node.send(wides[i].id(i), 0, wides[i].payload(raw));
            // One message's frames at a time: the bus queue holds them all.
            ASSERT_TRUE(can_test::eventually([&] { return recorders[i]->values().size() >= raws.size(); }))
                << wides[i].message;
        }
    }
    measurement.stop();

    // Runs on across all messages, in step with frames and expected, which were filled by the same
    // nested loops. A failed ASSERT leaves the test, so the index cannot slip against them.
    int frame = 0;
    for (size_t i = 0; i < wides.size(); ++i) {
        const std::vector<SignalValue> values = recorders[i]->values();
        const std::vector<__int128> raws = wides[i].raw_boundaries();
        // The wait above accepts more values than were sent; here the number must be exact, or
        // values[k] would not belong to raws[k].
        ASSERT_EQ(values.size(), raws.size()) << wides[i].message;
        // The signal itself holds the last value its listeners got.
        SignalValue held;
        records[i]->peek_value(held);
        EXPECT_EQ(std::memcmp(&held, &values.back(), sizeof held), 0) << wides[i].message;
        for (size_t k = 0; k < raws.size(); ++k, ++frame) {
            // JSON numbers are read as doubles, so an integer value of ours is converted to double
            // before the exact comparison. The raw 2^64 - 1 of U64 is thus expected as
            // 18446744073709551616.
            const double theirs =
                expected[frame].toObject().value(QString::fromStdString(wides[i].message) + ".Value").toDouble();
            const SignalValue &ours = values[k];
            SCOPED_TRACE(wides[i].message + " payload " + frames[frame].toStdString());
            EXPECT_EQ(int(ours.type), records[i]->value_type()) << "the record's kind is the signal's";
            EXPECT_EQ(ours.type == SignalValue::Int ? double(ours.int_value) : ours.double_value, theirs);
        }
    }
    // Removes the listeners while the recorders still exist. After a failed ASSERT this line is
    // not reached, and the recorders' destructors do the detaching.
    can->clear_signal_listeners();
}

} // namespace database_widths
