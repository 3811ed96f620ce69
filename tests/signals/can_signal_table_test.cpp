// The CAN signal table on a small DBC: decoding into rows, raw and physical
// edits encoded back into the frame, sliders of the editable table and bars
// of the read-only one with their ranges.
#include "core/candb_cluster.h"
#include "core/candb_file_format.h"
#include "core/candb_file_io.h"
#include "core/candb_network.h"
#include "core/frames/vyr_can_message.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "windows/signals/vyr_can_signal_table.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// Nibble: 4-bit unsigned; Half: 8 bits, factor 0.5, range 0..0; Level:
// signed 8 bits with a range; Ratio: IEEE single. Muxed: A and B by the
// value of Sel, Sub for Sel 2, and Deep for Sub 3 to 5.
const char *const dbc_text = R"(VERSION ""
BU_: ECU
BO_ 256 Status: 8 ECU
 SG_ Nibble : 0|4@1+ (1,0) [0|15] "" ECU
 SG_ Half : 8|8@1+ (0.5,0) [0|0] "km/h" ECU
 SG_ Level : 16|8@1- (1,-10) [-50|50] "%" ECU
 SG_ Ratio : 32|32@1+ (1,0) [0|100] "" ECU
BO_ 512 Muxed: 8 ECU
 SG_ Sel M : 0|4@1+ (1,0) [0|15] "" ECU
 SG_ A m0 : 8|8@1+ (1,0) [0|255] "" ECU
 SG_ B m1 : 8|8@1+ (1,0) [0|255] "" ECU
 SG_ Sub m2M : 8|4@1+ (1,0) [0|15] "" ECU
 SG_ Deep m3 : 16|8@1+ (1,0) [0|255] "" ECU
SIG_VALTYPE_ 256 Ratio : 1;
SG_MUL_VAL_ 512 Sub Sel 2-2;
SG_MUL_VAL_ 512 Deep Sub 3-5;
)";

class CanSignalTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = dir.filePath(QStringLiteral("table.dbc"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dbc_text);
        file.close();
        CANdbNetwork *network = cluster.add_network(std::make_unique<CANdbNetwork>());
        std::unique_ptr<CANdbFileIo> io = CANdbFileFormat::create_io("DBC");
        io->set_file_name(path.toLocal8Bit().constData());
        ASSERT_EQ(io->read(network), 0);
        frame.id = 256;
        frame.dlc = 8;
    }

    int row_of(VyrCanSignalTable &table, const char *name)
    {
        for (int row = 0; row < table.table()->rowCount(); ++row)
            if (table.table()->item(row, VyrCanSignalTable::Name)->text() == name)
                return row;
        return -1;
    }
    QString cell(VyrCanSignalTable &table, const char *name, int column)
    {
        return table.table()->item(row_of(table, name), column)->text();
    }

    QTemporaryDir dir;
    CANdbCluster cluster;
    VyrCanMessage frame{};
};

TEST_F(CanSignalTable, DecodesTheFrameAndShowsNaOutsideItsLength)
{
    VyrCanSignalTable table(nullptr, "trace_signal_table", false);
    table.set_candb_cluster(&cluster);
    frame.data[0] = 0x07;
    frame.data[1] = 41;
    frame.data[2] = 0xF6; // -10 raw
    table.set_can_data(&frame);
    ASSERT_EQ(table.table()->rowCount(), 4);
    EXPECT_EQ(cell(table, "Half", VyrCanSignalTable::Raw), "41");
    EXPECT_EQ(cell(table, "Half", VyrCanSignalTable::Physical), "20.5");
    EXPECT_EQ(cell(table, "Half", VyrCanSignalTable::Unit), "km/h");
    EXPECT_EQ(cell(table, "Level", VyrCanSignalTable::Raw), "-10");
    EXPECT_EQ(cell(table, "Level", VyrCanSignalTable::Physical), "-20");
    // Rows sorted by name.
    EXPECT_EQ(table.table()->item(0, 0)->text(), "Half");

    frame.dlc = 2; // Level and Ratio lie outside
    table.update_table_from_data();
    EXPECT_EQ(cell(table, "Level", VyrCanSignalTable::Raw), "NA");
    EXPECT_FALSE(table.table()->item(row_of(table, "Level"), VyrCanSignalTable::Raw)->flags() & Qt::ItemIsEnabled);
    auto *bar = dynamic_cast<SignalRangeBar *>(table.table()->item(row_of(table, "Level"), VyrCanSignalTable::Range));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->bar_width(100), 0);

    // A frame without a database message empties the table.
    VyrCanMessage other{};
    other.id = 0x7FF;
    table.set_can_data(&other);
    EXPECT_EQ(table.table()->rowCount(), 0);
}

TEST_F(CanSignalTable, RangesAndBars)
{
    double minimum = 0;
    double maximum = 0;
    VyrCanSignalTable::physical_range(*cluster.find_message_by_id(256)->find_signal("Half"), minimum, maximum);
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(maximum, 127.5);
    VyrCanSignalTable::physical_range(*cluster.find_message_by_id(256)->find_signal("Level"), minimum, maximum);
    EXPECT_EQ(minimum, -50.0);
    EXPECT_EQ(maximum, 50.0);

    SignalRangeBar bar(0, 0, 10);
    EXPECT_EQ(bar.bar_width(100), 0);
    bar.set_value(5);
    EXPECT_EQ(bar.bar_width(100), 50);
    bar.set_value(20); // widens the range
    EXPECT_EQ(bar.maximum(), 20.0);
    EXPECT_EQ(bar.bar_width(100), 100);
}

TEST_F(CanSignalTable, EditsAreEncodedIntoTheFrame)
{
    VyrCanSignalTable table(nullptr, "can_send_signal_table", true);
    table.set_candb_cluster(&cluster);
    table.set_can_data(&frame);
    QSignalSpy changed(&table, &VyrCanSignalTable::can_data_changed);
    table.table()->item(row_of(table, "Nibble"), VyrCanSignalTable::Raw)->setText(QStringLiteral("12"));
    EXPECT_EQ(frame.data[0] & 0x0F, 12);
    EXPECT_EQ(cell(table, "Nibble", VyrCanSignalTable::Raw), "12");
    table.table()->item(row_of(table, "Half"), VyrCanSignalTable::Physical)->setText(QStringLiteral("30"));
    EXPECT_EQ(frame.data[1], 60);
    // A signed signal's physical value, and a float's raw value.
    table.table()->item(row_of(table, "Level"), VyrCanSignalTable::Physical)->setText(QStringLiteral("-20"));
    EXPECT_EQ(int8_t(frame.data[2]), -10);
    table.table()->item(row_of(table, "Ratio"), VyrCanSignalTable::Raw)->setText(QStringLiteral("0.5"));
    float typed_ratio = 0;
    std::memcpy(&typed_ratio, &frame.data[4], 4);
    EXPECT_EQ(typed_ratio, 0.5f);
    EXPECT_EQ(changed.count(), 4);

    // The float slider from 0 to its end writes the range's ends.
    auto *slider = qobject_cast<TableSlider *>(table.table()->cellWidget(row_of(table, "Ratio"), VyrCanSignalTable::Range));
    ASSERT_NE(slider, nullptr);
    slider->setValue(1000000);
    float ratio = 0;
    std::memcpy(&ratio, &frame.data[4], 4);
    EXPECT_EQ(ratio, 100.0f);
    slider->setValue(0);
    std::memcpy(&ratio, &frame.data[4], 4);
    EXPECT_EQ(ratio, 0.0f);
}

TEST_F(CanSignalTable, ASliderSetFromANewFrameWritesNothingBack)
{
    VyrCanSignalTable table(nullptr, "can_send_signal_table", true);
    table.set_candb_cluster(&cluster);
    table.set_can_data(&frame);
    QSignalSpy changed(&table, &VyrCanSignalTable::can_data_changed);
    // Level's slider spans raw -40..60; a frame with raw -100 lies outside it.
    VyrCanMessage next = frame;
    next.data[2] = uint8_t(int8_t(-100));
    table.set_can_data(&next);
    EXPECT_EQ(int8_t(next.data[2]), -100) << "the frame keeps its value";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(cell(table, "Level", VyrCanSignalTable::Raw), "-100");
}

// The rows are the signals the multiplexors select, and follow an edit of a
// multiplexor.
TEST_F(CanSignalTable, RowsFollowTheMultiplexors)
{
    VyrCanSignalTable table(nullptr, "can_send_signal_table", true);
    table.set_candb_cluster(&cluster);
    frame.id = 512;
    frame.data[0] = 1;
    frame.data[1] = 0x34;
    auto rows = [&table] {
        QStringList names;
        for (int row = 0; row < table.table()->rowCount(); ++row)
            names << table.table()->item(row, VyrCanSignalTable::Name)->text();
        return names;
    };
    table.set_can_data(&frame);
    EXPECT_EQ(rows(), (QStringList{"B", "Sel"}));
    // Typed into the cell's editor: the rows change under the committed edit.
    table.show();
    table.table()->editItem(table.table()->item(row_of(table, "Sel"), VyrCanSignalTable::Raw));
    auto *editor = table.table()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("2"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits by a queued call
    EXPECT_EQ(rows(), (QStringList{"Deep", "Sel", "Sub"})) << "Sub reads 4 from the frame";
    table.table()->item(row_of(table, "Sub"), VyrCanSignalTable::Raw)->setText(QStringLiteral("6"));
    EXPECT_EQ(rows(), (QStringList{"Sel", "Sub"}));
    table.table()->item(row_of(table, "Sel"), VyrCanSignalTable::Raw)->setText(QStringLiteral("0"));
    EXPECT_EQ(rows(), (QStringList{"A", "Sel"}));
    EXPECT_EQ(cell(table, "A", VyrCanSignalTable::Raw), "54");
}

// Wide, 768: Big is 40 bits (offset -1000), Word the 32 unsigned bits from bit 32; their
// raw values do not fit the slider's int.
const char *const wide_dbc_text = R"(VERSION ""
BU_: ECU
BO_ 768 Wide: 8 ECU
 SG_ Big : 0|40@1+ (1,-1000) [0|0] "" ECU
 SG_ Word : 32|32@1+ (1,0) [0|0] "" ECU
BO_ 256 Status: 8 ECU
 SG_ Ratio : 32|32@1+ (1,0) [0|100] "" ECU
SIG_VALTYPE_ 256 Ratio : 1;
)";

// A slider whose raw values pass the int moves in steps over the physical
// range, from the frame and into it; a float's raw value shows as a number.
TEST_F(CanSignalTable, SlidersOfRawValuesBeyondAnIntMoveInStepsOverThePhysicalRange)
{
    const QString path = dir.filePath(QStringLiteral("wide_slider.dbc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wide_dbc_text);
    file.close();
    CANdbCluster wide;
    CANdbNetwork *network = wide.add_network(std::make_unique<CANdbNetwork>());
    std::unique_ptr<CANdbFileIo> io = CANdbFileFormat::create_io("DBC");
    io->set_file_name(path.toLocal8Bit().constData());
    ASSERT_EQ(io->read(network), 0);
    VyrCanSignalTable table(nullptr, "can_send_signal_table", true);
    table.set_candb_cluster(&wide);
    VyrCanMessage data{};
    data.id = 768;
    data.dlc = 8;
    data.data[4] = 0x80; // Big 2^39, Word 2^31 + 128
    data.data[7] = 0x80;
    table.set_can_data(&data);
    auto slider = [&](const char *name) {
        return qobject_cast<TableSlider *>(table.table()->cellWidget(row_of(table, name), VyrCanSignalTable::Range));
    };
    ASSERT_NE(slider("Big"), nullptr);
    EXPECT_EQ(slider("Big")->minimum(), 0);
    EXPECT_EQ(slider("Big")->maximum(), 1000000);
    EXPECT_EQ(slider("Big")->value(), 500000) << "2^39 of 2^40 - 1";
    EXPECT_EQ(slider("Word")->maximum(), 1000000);
    EXPECT_EQ(slider("Word")->value(), 500000) << "2^31 + 128 of 2^32 - 1";

    slider("Big")->setValue(1000000);
    EXPECT_EQ(cell(table, "Big", VyrCanSignalTable::Raw), "1099511627775");
    slider("Big")->setValue(250000);
    EXPECT_EQ(cell(table, "Big", VyrCanSignalTable::Raw), "274877906944")
        << "a quarter of 2^40 - 1 (274877906943.75), to its nearest raw value";
    slider("Word")->setValue(1000000);
    EXPECT_EQ(cell(table, "Word", VyrCanSignalTable::Raw), "4294967295");
    EXPECT_EQ(std::vector<uint8_t>(data.data + 4, data.data + 8), std::vector<uint8_t>(4, 0xFF));

    VyrCanMessage status{};
    status.id = 256;
    status.dlc = 8;
    const float ratio = 0.25f;
    std::memcpy(&status.data[4], &ratio, 4);
    table.set_can_data(&status);
    EXPECT_EQ(cell(table, "Ratio", VyrCanSignalTable::Raw), "0.25");
}

// --- Signals of 1 to 64 bits against canmatrix --------------------------------------------------

// One message per length and byte order, each with four signals over the
// same bits: unsigned and signed at the first bit, and again a few bits
// further in where the length leaves room. The signed ones scale by 0.5
// and -3 so that the physical column is not the raw one.
std::string wide_signals_dbc()
{
    std::ostringstream dbc;
    dbc << "VERSION \"\"\nBU_: ECU\n";
    for (int length = 1; length <= 64; ++length) {
        for (const bool motorola : {false, true}) {
            dbc << "BO_ " << length * 2 + motorola << " W" << length << (motorola ? "M" : "I") << ": 8 ECU\n";
            // A Motorola signal's start bit is its highest bit, at the top of byte 0.
            const int first = motorola ? 7 : 0;
            const int later = motorola ? 4 : 3;
            for (const int start : {first, later}) {
                if (start != first && length > 61)
                    continue;
                const char order = motorola ? '0' : '1';
                dbc << " SG_ U" << start << " : " << start << '|' << length << '@' << order << "+ (1,0) [0|0] \"\" ECU\n";
                dbc << " SG_ S" << start << " : " << start << '|' << length << '@' << order
                    << "- (0.5,-3) [0|0] \"\" ECU\n";
            }
        }
    }
    return dbc.str();
}

TEST_F(CanSignalTable, SignalsOfEveryLengthDecodeAsCanmatrixDecodesThem)
{
    if (!QFileInfo::exists(vyr_test::system_python))
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const QString path = dir.filePath(QStringLiteral("wide.dbc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wide_signals_dbc().c_str());
    file.close();
    CANdbCluster wide;
    CANdbNetwork *network = wide.add_network(std::make_unique<CANdbNetwork>());
    std::unique_ptr<CANdbFileIo> io = CANdbFileFormat::create_io("DBC");
    io->set_file_name(path.toLocal8Bit().constData());
    ASSERT_EQ(io->read(network), 0);

    // The frame of the report (a 33-bit value of all ones), every bit, the
    // top and bottom bits alone, and two patterns.
    const char *const payloads[] = {"ffffffff01000000", "ffffffffffffffff", "8000000000000001", "0123456789abcdef",
                                    "fedcba9876543210"};
    QStringList args{vyr_test::source_dir() + "/tests/description/canmatrix_decode.py", path};
    for (const CANdbMessage *message : network->messages)
        for (const char *payload : payloads)
            args << QString::fromStdString(message->name) + ':' + payload;
    QProcess python;
    python.start(vyr_test::system_python, args);
    ASSERT_TRUE(python.waitForFinished(vyr_test::patience_ms) && python.exitCode() == 0)
        << "python3-canmatrix failed: " << python.readAllStandardError().toStdString();
    // "<message> <payload> <signal>" to canmatrix's raw and physical values.
    std::map<std::string, std::pair<QString, double>> theirs;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 5)
            continue;
        theirs[(words[0] + ' ' + words[1] + ' ' + words[2]).toStdString()] = {
            QString::fromLatin1(words[3].mid(4)), words[4].mid(5).toDouble()};
    }

    VyrCanSignalTable shown(nullptr, "trace_signal_table", false);
    shown.set_candb_cluster(&wide);
    VyrCanSignalTable typed(nullptr, "can_send_signal_table", true);
    typed.set_candb_cluster(&wide);
    int compared = 0;
    for (const CANdbMessage *message : network->messages) {
        for (const char *payload : payloads) {
            VyrCanMessage data{};
            data.id = message->id;
            data.dlc = 8;
            for (int i = 0; i < 8; ++i)
                data.data[i] = uint8_t(QByteArray(payload).mid(2 * i, 2).toUInt(nullptr, 16));
            shown.set_can_data(&data);
            for (const CANdbSignal *signal : message->signal_list) {
                const std::string key = message->name + ' ' + payload + ' ' + signal->name;
                SCOPED_TRACE(key);
                ASSERT_EQ(theirs.count(key), 1u);
                const auto &[raw, physical] = theirs[key];
                const int row = row_of(shown, signal->name.c_str());
                EXPECT_EQ(shown.table()->item(row, VyrCanSignalTable::Raw)->text().toStdString(), raw.toStdString());
                EXPECT_EQ(shown.table()->item(row, VyrCanSignalTable::Physical)->text().toStdString(),
                          QString::number(physical, 'g', 6).toStdString());
                const auto *bar = dynamic_cast<SignalRangeBar *>(shown.table()->item(row, VyrCanSignalTable::Range));
                ASSERT_NE(bar, nullptr);
                EXPECT_NEAR(bar->value(), physical, std::fabs(physical) * 1e-9);
                // Typed into the editable table on a frame of zeros, the raw
                // value is written whole and reads back as it was typed.
                VyrCanMessage zeros{};
                zeros.id = message->id;
                zeros.dlc = 8;
                typed.set_can_data(&zeros);
                typed.table()->item(row_of(typed, signal->name.c_str()), VyrCanSignalTable::Raw)->setText(raw);
                EXPECT_EQ(cell(typed, signal->name.c_str(), VyrCanSignalTable::Raw).toStdString(), raw.toStdString());
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, int(theirs.size()));
}

} // namespace
