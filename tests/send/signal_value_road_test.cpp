// One table of values given to CAN signals, driven through every road by
// which a value reaches a frame's bytes: the raw and physical cells of the
// send window's signal table, the send table's "Message,Sig=value"
// assignments and the interface's writer that scripts, the tune window and
// panel controls go through. The bytes expected come from a coder of the
// test's own, and python3-canmatrix reads the bytes of every row back.
#include "core/candb_cluster.h"
#include "core/candb_file_format.h"
#include "core/candb_file_io.h"
#include "core/candb_message.h"
#include "core/candb_network.h"
#include "core/frames/vyr_can_message.h"
#include "interfaces/database_binding.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "windows/send/send_cell_syntax.h"
#include "windows/signals/vyr_can_signal_table.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

namespace {

const char *const dbc_text = R"(VERSION ""
BU_: ECU
BO_ 256 Road: 8 ECU
 SG_ B8 : 0|8@1+ (1,0) [0|255] "" ECU
 SG_ W16 : 8|16@1+ (1,0) [0|65535] "" ECU
 SG_ H8 : 24|8@1+ (0.5,0) [0|127.5] "" ECU
BO_ 512 Wide: 8 ECU
 SG_ U64 : 0|64@1+ (1,0) [0|18446744073709551615] "" ECU
BO_ 513 Signed: 8 ECU
 SG_ I64 : 7|64@0- (1,0) [-9223372036854775808|9223372036854775807] "" ECU
BO_ 514 Big: 8 ECU
 SG_ U33 : 7|33@0+ (1,0) [0|8589934591] "" ECU
)";

// The test's own coder: the raw value's low `length` bits placed into the
// payload bit by bit, Intel upwards from the start bit, Motorola from the
// start bit (its least significant bit) upwards within a byte and on into
// the byte before.
void place_bits(uint8_t *data, int start, int length, bool motorola, uint64_t raw)
{
    int bit = start;
    for (int i = 0; i < length; ++i) {
        const int byte = bit / 8, within = bit % 8;
        data[byte] = uint8_t((data[byte] & ~(1 << within)) | (((raw >> i) & 1) << within));
        if (!motorola || within < 7)
            ++bit;
        else
            bit = (byte - 1) * 8;
    }
}

// What a road does with one value: the raw value the frame holds after it
// (null: the frame keeps its bytes) and a part of the word said (null: none;
// the writer's warning goes to its interface, which the interface tests
// read).
struct Outcome
{
    const char *raw;
    const char *word = nullptr;
};

struct Row
{
    const char *message;
    const char *signal;
    const char *input;
    Outcome raw_cell, physical_cell, assignment, writer;
};

const char *const not_a_number = "is not a number";
const char *const not_raw = "is not a whole number";

// A row per kind of value: within the field, past its ends by one, at 2^53
// +-1, 2^63 and 2^64, a fraction and a text that is no number. The writer
// takes the number as a script's double (past 2^53 the nearest one).
const Row rows[] = {
    {"Road", "B8", "200", {"200"}, {"200"}, {"200"}, {"200"}},
    {"Road", "B8", "-1", {nullptr, not_raw}, {"0", "Value -1 of signal 'B8' is beyond its raw range: sent as 0"},
     {"0", "Value -1 of signal 'B8' is beyond its raw range: sent as 0"},
     {"0", "Value -1 of signal 'B8' is beyond its raw range: sent as 0"}},
    {"Road", "B8", "256", {nullptr, not_raw}, {"255", "sent as 255"}, {"255", "Value 256 of signal 'B8'"},
     {"255", "sent as 255"}},
    {"Road", "W16", "4660.5", {nullptr, "Raw value 4660.5 of signal 'W16' is not a whole number from 0 to 65535"},
     {"4661"}, {nullptr, not_raw}, {"4660"}},
    // A physical value goes to its nearest raw value, ties away from zero;
    // the writer of scripts truncates.
    {"Road", "W16", "4661.7", {nullptr, not_raw}, {"4662"}, {nullptr, not_raw}, {"4661"}},
    {"Road", "W16", "4661.49", {nullptr, not_raw}, {"4661"}, {nullptr, not_raw}, {"4661"}},
    {"Road", "H8", "100.25", {nullptr, not_raw}, {"201"}, {nullptr, not_raw}, {"200"}},
    {"Road", "H8", "100.2", {nullptr, not_raw}, {"200"}, {nullptr, not_raw}, {"200"}},
    {"Road", "H8", "1e1", {"10"}, {"20"}, {"10"}, {"20"}},
    {"Road", "W16", "65537", {nullptr, not_raw}, {"65535", "sent as 65535"}, {"65535", "Value 65537 of signal 'W16'"},
     {"65535", "sent as 65535"}},
    {"Road", "W16", "abc", {nullptr, "\"abc\" is not a number"}, {nullptr, not_a_number}, {nullptr, not_a_number},
     {nullptr}},
    {"Road", "H8", "100", {"100"}, {"200"}, {"100"}, {"200"}},
    {"Road", "H8", "200", {"200"}, {"255", "Value 200 of signal 'H8' is beyond its raw range: sent as 127.5"},
     {"200"}, {"255", "Value 200 of signal 'H8' is beyond its raw range: sent as 127.5"}},
    {"Wide", "U64", "9007199254740993", {"9007199254740993"}, {"9007199254740993"}, {"9007199254740993"},
     {"9007199254740992"}},
    // Decimal fractions past 2^52 are read from their digits: no raw value,
    // and the physical one's nearest raw value, exactly.
    {"Wide", "U64", "4503599627370497.5", {nullptr, not_raw}, {"4503599627370498"}, {nullptr, not_raw},
     {"4503599627370498"}},
    {"Wide", "U64", "4503599627370497.25", {nullptr, not_raw}, {"4503599627370497"}, {nullptr, not_raw},
     {"4503599627370497"}},
    {"Wide", "U64", "9007199254740993.5", {nullptr, not_raw}, {"9007199254740994"}, {nullptr, not_raw},
     {"9007199254740994"}},
    {"Wide", "U64", "9007199254740993.49", {nullptr, not_raw}, {"9007199254740993"}, {nullptr, not_raw},
     {"9007199254740994"}},
    {"Wide", "U64", "18446744073709551614.5", {nullptr, not_raw}, {"18446744073709551615"}, {nullptr, not_raw},
     {"18446744073709551615", "sent as 18446744073709551615"}},
    {"Wide", "U64", "18446744073709551615.5", {nullptr, not_raw},
     {"18446744073709551615", "Value 18446744073709551615.5 of signal 'U64' is beyond its raw range: sent as "
                              "18446744073709551615"},
     {nullptr, not_raw}, {"18446744073709551615", "sent as 18446744073709551615"}},
    {"Signed", "I64", "-9007199254740993.5", {nullptr, not_raw}, {"-9007199254740994"}, {nullptr, not_raw},
     {"-9007199254740994"}},
    {"Wide", "U64", "18446744073709551615", {"18446744073709551615"}, {"18446744073709551615"},
     {"18446744073709551615"}, {"18446744073709551615", "Value 18446744073709551616 of signal 'U64'"}},
    {"Wide", "U64", "18446744073709551616", {nullptr, not_raw},
     {"18446744073709551615", "Value 18446744073709551616 of signal 'U64' is beyond its raw range: sent as "
                              "18446744073709551615"},
     {"18446744073709551615", "sent as 18446744073709551615"},
     {"18446744073709551615", "Value 18446744073709551616 of signal 'U64' is beyond its raw range: sent as "
                              "18446744073709551615"}},
    {"Signed", "I64", "-9007199254740993", {"-9007199254740993"}, {"-9007199254740993"}, {"-9007199254740993"},
     {"-9007199254740992"}},
    {"Signed", "I64", "9223372036854775808", {nullptr, not_raw},
     {"9223372036854775807", "sent as 9223372036854775807"}, {"9223372036854775807", "sent as 9223372036854775807"},
     {"9223372036854775807", "Value 9223372036854775808 of signal 'I64'"}},
    {"Big", "U33", "8589934592", {nullptr, not_raw},
     {"8589934591", "Value 8589934592 of signal 'U33' is beyond its raw range: sent as 8589934591"},
     {"8589934591", "sent as 8589934591"}, {"8589934591", "sent as 8589934591"}},
};

class SignalValueRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.filePath(QStringLiteral("road.dbc"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dbc_text);
        file.close();
        CANdbNetwork *network = cluster.add_network(std::make_unique<CANdbNetwork>());
        std::unique_ptr<CANdbFileIo> io = CANdbFileFormat::create_io("DBC");
        io->set_file_name(path.toLocal8Bit().constData());
        ASSERT_EQ(io->read(network), 0);
    }

    // The frame of the row's message, every byte 0x5A: what a road leaves
    // alone stays visible.
    VyrCanMessage start_frame(const CANdbMessage &message) const
    {
        VyrCanMessage frame{};
        frame.id = message.id;
        frame.dlc = 8;
        std::fill(frame.data, frame.data + 8, 0x5A);
        return frame;
    }

    // The bytes the test's coder expects: the start frame, and the raw value
    // placed where the outcome names one.
    std::vector<uint8_t> expected_bytes(const CANdbMessage &message, const CANdbSignal &signal, const Outcome &outcome)
    {
        VyrCanMessage frame = start_frame(message);
        if (outcome.raw) {
            const char *text = outcome.raw;
            const uint64_t raw = text[0] == '-' ? uint64_t(std::strtoll(text, nullptr, 10))
                                                : std::strtoull(text, nullptr, 10);
            place_bits(frame.data, signal.start_bit, signal.length, signal.byte_order == CANdbMotorola, raw);
        }
        return std::vector<uint8_t>(frame.data, frame.data + 8);
    }

    QTemporaryDir dir;
    QString path;
    CANdbCluster cluster;
};

// The word said matches the outcome's: contains it, or is none at all.
void expect_word(const QStringList &words, const Outcome &outcome)
{
    if (!outcome.word) {
        EXPECT_TRUE(words.isEmpty()) << words.join('|').toStdString();
        return;
    }
    ASSERT_EQ(words.size(), 1) << words.join('|').toStdString();
    EXPECT_TRUE(words[0].contains(QString::fromLatin1(outcome.word))) << words[0].toStdString();
}

TEST_F(SignalValueRoad, EveryRoadCodesTheValueExactlyRefusesItOrHoldsItWithOneWord)
{
    VyrCanSignalTable table(nullptr, "can_send_signal_table", true);
    table.set_candb_cluster(&cluster);
    // "<message> <payload>" of every frame made, for canmatrix to read.
    std::map<std::string, std::string> payload_raw;
    QStringList payloads;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.signal) + " = " + row.input);
        CANdbMessage *message = cluster.find_message(row.message);
        ASSERT_NE(message, nullptr);
        CANdbSignal *signal = message->find_signal(row.signal);
        ASSERT_NE(signal, nullptr);
        const auto record = [&](const uint8_t *data, const Outcome &outcome) {
            if (!outcome.raw)
                return;
            const QString payload = QByteArray(reinterpret_cast<const char *>(data), 8).toHex();
            payloads << QString::fromLatin1(row.message) + ':' + payload;
            payload_raw[std::string(row.message) + ' ' + payload.toStdString() + ' ' + row.signal] = outcome.raw;
        };

        // The signal table's cells, as typed into the send window's table.
        for (const int column : {int(VyrCanSignalTable::Raw), int(VyrCanSignalTable::Physical)}) {
            SCOPED_TRACE(column == VyrCanSignalTable::Raw ? "raw cell" : "physical cell");
            const Outcome &outcome = column == VyrCanSignalTable::Raw ? row.raw_cell : row.physical_cell;
            VyrCanMessage frame = start_frame(*message);
            table.set_can_data(&frame);
            QSignalSpy words(&table, &VyrCanSignalTable::input_warning);
            QSignalSpy changed(&table, &VyrCanSignalTable::can_data_changed);
            int row_index = -1;
            for (int r = 0; r < table.table()->rowCount(); ++r)
                if (table.table()->item(r, VyrCanSignalTable::Name)->text() == row.signal)
                    row_index = r;
            ASSERT_GE(row_index, 0);
            table.table()->item(row_index, column)->setText(QString::fromLatin1(row.input));
            EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + 8), expected_bytes(*message, *signal, outcome));
            EXPECT_EQ(changed.count(), outcome.raw ? 1 : 0) << "a refused text changes no frame";
            QStringList said;
            for (const QList<QVariant> &word : words)
                said << word[0].toString();
            expect_word(said, outcome);
            record(frame.data, outcome);
        }

        {
            SCOPED_TRACE("send table assignment");
            VyrCanMessage frame = start_frame(*message);
            QStringList words;
            send_cell::apply_assignments(*message, QString::fromLatin1(row.signal) + '=' + row.input, frame.data, 8,
                                         &words);
            EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + 8),
                      expected_bytes(*message, *signal, row.assignment));
            expect_word(words, row.assignment);
            record(frame.data, row.assignment);
        }

        SignalNumber number;
        if (!SignalNumber::read(row.input, number))
            continue; // a script hands over numbers only
        {
            SCOPED_TRACE("writer of scripts, windows and controls");
            VyrCanMessage frame = start_frame(*message);
            bool reported = false;
            // The double a script assigns: past 2^53 the nearest one.
            EXPECT_EQ(encode_physical_value(nullptr, reported, *signal, frame.data, 8,
                                            SignalNumber::of_double(number.to_double())),
                      0);
            EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + 8), expected_bytes(*message, *signal, row.writer));
            record(frame.data, row.writer);
        }
    }

    if (!QFileInfo::exists(vyr_test::system_python))
        GTEST_SKIP() << "/usr/bin/python3 is not installed: the bytes are not read back by canmatrix";
    QProcess python;
    python.start(vyr_test::system_python,
                 QStringList{vyr_test::source_dir() + "/tests/description/canmatrix_decode.py", path} + payloads);
    ASSERT_TRUE(python.waitForFinished(vyr_test::patience_ms) && python.exitCode() == 0)
        << "python3-canmatrix failed: " << python.readAllStandardError().toStdString();
    std::set<std::string> read_back;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 4)
            continue;
        const auto it = payload_raw.find((words[0] + ' ' + words[1] + ' ' + words[2]).toStdString());
        if (it == payload_raw.end())
            continue;
        EXPECT_EQ(words[3].mid(4).toStdString(), it->second) << line.toStdString();
        read_back.insert(it->first);
    }
    EXPECT_EQ(read_back.size(), payload_raw.size());
}

// The physical cell's raw values against Python's fractions: the nearest
// raw value of (value - offset) / factor, ties away from zero, held to the
// field's range.
TEST_F(SignalValueRoad, PhysicalCellsGiveTheRawValueThatFractionsComputes)
{
    if (!QFileInfo::exists(vyr_test::system_python))
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    QStringList arguments{"-c", "import sys\n"
                                "from fractions import Fraction as F\n"
                                "for case in sys.argv[1:]:\n"
                                "    value, factor, offset, low, high = case.split()\n"
                                "    raw = (F(value) - F(offset)) / F(factor)\n"
                                "    whole = int(abs(raw) + F(1, 2)) * (1 if raw >= 0 else -1)\n"
                                "    print(min(max(whole, int(low)), int(high)))\n"};
    QStringList expected;
    for (const Row &row : rows) {
        SignalNumber number;
        if (!row.physical_cell.raw || !SignalNumber::read(row.input, number))
            continue;
        const CANdbSignal *signal = cluster.find_message(row.message)->find_signal(row.signal);
        WholeNumber lowest, highest;
        ASSERT_TRUE(signal->raw_range(lowest, highest));
        arguments << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(QString::fromLatin1(row.input))
                         .arg(signal->factor)
                         .arg(signal->offset)
                         .arg(QString::fromStdString(whole_number_text(lowest)),
                              QString::fromStdString(whole_number_text(highest)));
        expected << QString::fromLatin1(row.physical_cell.raw);
    }
    QProcess python;
    python.start(vyr_test::system_python, arguments);
    ASSERT_TRUE(python.waitForFinished(vyr_test::patience_ms) && python.exitCode() == 0)
        << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
    EXPECT_GE(expected.size(), 20);
}

} // namespace
