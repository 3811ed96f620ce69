// The texts of the message view's cells in every format and time mode, and
// the Signals column against python3-canmatrix decoding the same frame of a
// real DBC file.
#include "core/candb_cluster.h"
#include "core/candb_file_format.h"
#include "core/candb_file_io.h"
#include "core/candb_signal.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "windows/signals/vyr_can_signal_table.h"
#include "windows/trace/trace_cell_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace {

using namespace trace_text;

// The length is stored as given and not derived from the bytes, so a case can pair a length of 8
// with one byte or with none. Nothing checks the list against the size of data, so it must not be
// longer than that array.
VyrCanMessage cell_frame(uint32_t id, uint32_t flags, uint8_t dlc, std::initializer_list<uint8_t> data = {})
{
    VyrCanMessage message;
    message.id = id;
    message.flags = flags;
    message.dlc = dlc;
    int i = 0;
    for (uint8_t byte : data)
        message.data[i++] = byte;
    return message;
}

constexpr uint32_t CellExt = VyrCanMessage::Extended;
constexpr uint32_t Fd = VyrCanMessage::FdFrame;

// The expected texts share one layout. The identifier gets width - 8 characters, then come a space
// and eight letter positions, so the text is one character longer than the width. At width 15 that
// is 7 + 1 + 8 = 16. Error frames are the exception: a dash and nine spaces at the same width.
TEST(TraceCellText, Identifier)
{
    struct Case
    {
        VyrCanMessage message;
        int width;
        bool hex;
        // A null name selects the numeric form; with a name the hex flag has no visible effect on
        // the expected text.
        const char *name;
        const char *text;
    };
    // Several flags share a letter position, and the rows pin down which one wins. WakeUp together
    // with TransceiverError shows W, and E appears there only without WakeUp. SoftwareOverrun
    // together with HardwareOverrun shows + and not #. The + and E in the middle of "L+EQ#" come
    // from the bit rate switch and the error state indicator, so the same character means
    // different things by its position. At width 9 one digit is left, so decimal 16 shows as 6.
    const Case cases[] = {
        {cell_frame(0x123, 0, 8), 15, true, nullptr, "    123 " "        "},
        {cell_frame(291, 0, 8), 15, false, nullptr, "    291 " "        "},
        {cell_frame(0x18FEF100, CellExt, 8), 16, true, nullptr, "18fef100 X       "},
        // Digits that do not fit are lost at the left.
        {cell_frame(0x18FEF100, CellExt, 8), 13, true, nullptr, "ef100 X       "},
        {cell_frame(0x7E0, VyrCanMessage::Remote | VyrCanMessage::TxAck, 0), 12, true, nullptr, " 7e0   R   T "},
        {cell_frame(0x10, VyrCanMessage::WakeUp | VyrCanMessage::TransceiverError | Fd | VyrCanMessage::BitRateSwitch |
                         VyrCanMessage::ErrorStateIndicator | VyrCanMessage::TxRequest |
                         VyrCanMessage::HardwareOverrun,
               8),
         10, false, nullptr, "16  W L+EQ#"},
        {cell_frame(0x10, VyrCanMessage::TransceiverError | VyrCanMessage::SoftwareOverrun | VyrCanMessage::HardwareOverrun,
               8),
         9, false, nullptr, "6  E     +"},
        {cell_frame(0x10, VyrCanMessage::LinHeader, 0), 9, false, nullptr, "6  H      "},
        {cell_frame(0x10, VyrCanMessage::LinChecksum, 0), 9, false, nullptr, "6  C      "},
        // Too narrow for an identifier: a space and as many letters as the width.
        {cell_frame(0x10, CellExt | VyrCanMessage::Remote, 0), 8, true, nullptr, " X R     "},
        {cell_frame(0x10, CellExt | VyrCanMessage::Remote, 0), 5, true, nullptr, " X R  "},
        {cell_frame(0, VyrCanMessage::ErrorFrame, 0), 15, true, nullptr, "-         "},
        // Database mode: the message's name, cut to the room before the letters.
        {cell_frame(0x1F0, 0, 8), 15, true, "ExampleMessage", "Example         "},
        {cell_frame(0x1F0, 0, 8), 24, true, "ExampleMessage", "ExampleMessage           "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(identifier_cell(c.message, c.width, c.hex, c.name), c.text);
    }
}

TEST(TraceCellText, DataDlcAndAscii)
{
    // The bytes sit on the edges of the ASCII column: 0x20 and 0x7F are shown as they are, while
    // 0x11, 0x80 and 0xFF become dots.
    const VyrCanMessage classic = cell_frame(1, 0, 8, {0x00, 0x11, 0x48, 0x69, 0x7F, 0x80, 0xFF, 0x20});
    VyrCanMessage long_classic = classic;
    // Only the length changes; the payload stays that of the eight-byte frame, so the cell has to
    // limit the count by the frame type.
    long_classic.dlc = 12;
    // The length field holds a byte count, not the CAN FD length code: 12 shows twelve bytes here,
    // where code 12 would stand for 24.
    VyrCanMessage fd = cell_frame(1, Fd, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    struct Case
    {
        const char *what;
        std::string got;
        std::string expected;
    };
    // The cells are computed while the table is built, so the loop below merely compares. Decimal
    // bytes take three characters and a space: six of them fill 24 of 25 characters, which leaves
    // room for the 2 of 255. The twelve-byte frame shows 23 characters at width 25 and 22 at width
    // 24, yet 23 again at width 23, because the two-character margin applies only from 24 on.
    const Case cases[] = {
        {"hex", data_cell(classic, 25, true), "00 11 48 69 7f 80 ff 20"},
        {"decimal cut at the width", data_cell(classic, 25, false), "  0  17  72 105 127 128 2"},
        {"23 wide: all of an eight-byte frame", data_cell(classic, 23, true), "00 11 48 69 7f 80 ff 20"},
        {"narrow", data_cell(classic, 5, true), "00 11"},
        {"a length of 12 on a classic frame shows eight bytes", data_cell(long_classic, 40, true),
         "00 11 48 69 7f 80 ff 20"},
        {"a length of 12 on a CAN FD frame shows twelve", data_cell(fd, 40, true),
         "01 02 03 04 05 06 07 08 09 0a 0b 0c"},
        {"more than eight bytes stop two before the width", data_cell(fd, 25, true), "01 02 03 04 05 06 07 08"},
        {"from 24 wide on", data_cell(fd, 24, true), "01 02 03 04 05 06 07 0"},
        {"23 wide: cut at the width", data_cell(fd, 23, true), "01 02 03 04 05 06 07 08"},
        {"eight bytes are no more than eight", data_cell(classic, 24, true), "00 11 48 69 7f 80 ff 20"},
        {"remote", data_cell(cell_frame(1, VyrCanMessage::Remote, 8), 25, true), ""},
        {"error frame", data_cell(cell_frame(0, VyrCanMessage::ErrorFrame, 0), 25, true), "ERROR FRAME"},
        {"error frame cut", data_cell(cell_frame(0, VyrCanMessage::ErrorFrame, 0), 5, true), "ERROR"},
        {"DLC 12", dlc_cell(long_classic), "12"},
        {"DLC 3", dlc_cell(cell_frame(1, 0, 3)), " 3"},
        {"ASCII", ascii_cell(classic, 8), "..Hi\x7f.. "},
        {"ASCII narrow", ascii_cell(classic, 3), "..H"},
        {"ASCII from the space on", ascii_cell(cell_frame(1, 0, 2, {0x1F, 0x20}), 8), ". "},
        {"ASCII of a remote frame", ascii_cell(cell_frame(1, VyrCanMessage::Remote, 8, {0x41}), 8), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // A length beyond the CAN FD maximum is limited to 64, and an error frame has no data whatever
    // its length field says.
    EXPECT_EQ(VyrCanMessage::data_length(cell_frame(1, Fd, 70)), 64);
    EXPECT_EQ(VyrCanMessage::data_length(cell_frame(1, VyrCanMessage::ErrorFrame, 8)), 0);
}

// The format selects seconds with milliseconds (0), seconds with microseconds (1) or hours,
// minutes and seconds with milliseconds (2). At width 13 the first two fill 11 characters. Digits
// below the shown resolution are dropped, not rounded: -1500 microseconds are -1.5 ms and show as
// -0.001.
TEST(TraceCellText, TimeInEveryFormat)
{
    struct Case
    {
        // Signed and 64 bits wide, since deltas can be negative and an hour, 3600000000
        // microseconds, already exceeds a signed 32-bit number.
        int64_t microseconds;
        int width;
        int format;
        const char *text;
    };
    // 3723004000 microseconds are 3600 + 120 + 3 seconds and 4 ms, hence 1:02:03.004.
    const Case cases[] = {
        {1500000, 13, 0, "      1.500"},
        {1500000, 5, 0, "1.500"}, // room for one digit of seconds
        {4294967295, 13, 0, "   4294.967"},
        {1234567, 13, 1, "   1.234567"},
        {3723004000, 13, 2, " 1:02:03.004"},
        {3723004000, 15, 2, "  1:02:03.004"},
        // No room for the hours: minutes, seconds and milliseconds.
        {3723004000, 9, 2, "02:03.004"},
        // A negative delta carries its sign before the first digit.
        {-1500, 13, 0, "     -0.001"},
        {-2500000, 13, 1, "  -2.500000"},
        {-3600000000, 12, 2, "-1:00:00.000"},
        {0, 13, 0, "      0.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(time_cell(c.microseconds, c.width, c.format), c.text);
    }
}

TEST(TraceCellText, CounterAndChannel)
{
    EXPECT_EQ(counter_cell(42, 6), "    42");
    EXPECT_EQ(counter_cell(999999, 6), "999999");
    EXPECT_EQ(counter_cell(999999, 9), "   999999");
    // A counter wider than its column loses its leading digits, so the part that changes from
    // frame to frame stays visible.
    EXPECT_EQ(counter_cell(42, 1), "2");
    // From one million on, a point sets the millions apart if the column has room for it; at width
    // 6 the last six digits stand alone.
    EXPECT_EQ(counter_cell(1234567, 9), " 1.234567");
    EXPECT_EQ(counter_cell(1234567, 6), "234567");
    EXPECT_EQ(counter_cell(250000, 0), "");
    EXPECT_EQ(channel_cell(cell_frame(1, 0, 0), 8), "CAN?-0  ");
    VyrCanMessage other = cell_frame(1, 0, 0);
    other.channel = 17;
    // The channel text is padded up to the width but not cut to it: seven characters come back for
    // a width of 3.
    EXPECT_EQ(channel_cell(other, 3), "CAN?-17");
}

// --- The Signals column against canmatrix ------------------------------------------------------------

std::string testdata(const char *path)
{
    return vyr_test::configured_testdata_dir().toStdString() + "/" + path;
}

// Decodes a frame of the named message with python3-canmatrix (the script of
// the interfaces' tests): "MESSAGE.SIGNAL" to value.
QJsonObject canmatrix_decode(const std::string &dbc, const char *message, const std::string &hex)
{
    // Leaving the function destroys the QProcess, which also kills a script that is still running
    // after the timeout.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {vyr_test::source_dir() + "/tests/interfaces/canmatrix_decode.py", QString::fromStdString(dbc),
                  QString::fromLatin1(message) + ':' + QString::fromStdString(hex)});
    // A script that cannot start, takes too long or exits with an error yields an empty object,
    // which the caller has to check before it compares values.
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0)
        return QJsonObject();
    // Output that is not a JSON array gives an empty array here, and at(0) of that gives an
    // undefined value, so unreadable output ends in an empty object too.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array().at(0).toObject();
}

TEST(TraceCellText, SignalsAsCanmatrixDecodesThem)
{
    const std::string dbc = testdata("dbc/cantools/tests/files/dbc/motohawk.dbc");
    if (!std::ifstream(dbc))
        GTEST_SKIP() << "shared test data not found: " << dbc;
    CANdbCluster cluster;
    // The cluster takes ownership of the network. The raw pointer and the message found below stay
    // usable only as long as the cluster exists.
    CANdbNetwork *network = cluster.add_network(std::make_unique<CANdbNetwork>());
    std::unique_ptr<CANdbFileIo> io = CANdbFileFormat::create_io("DBC");
    ASSERT_TRUE(io);
    io->set_file_name(dbc.c_str());
    ASSERT_EQ(io->read(network), 0);
    // 496 is 0x1F0, the identifier of ExampleMessage.
    const CANdbMessage *message = cluster.find_message_by_id(496);
    ASSERT_NE(message, nullptr);

    for (const std::string hex : {"c0062dd900000000", "0fff000000000000", "8000000000000000"}) {
        SCOPED_TRACE(hex);
        VyrCanMessage record = cell_frame(496, 0, 8);
        // Two hex digits make one byte: of "c0062dd9...", i = 0 reads "c0" and i = 1 reads "06".
        for (int i = 0; i < 8; ++i)
            record.data[i] = uint8_t(std::stoi(hex.substr(size_t(2 * i), 2), nullptr, 16));
        const QJsonObject decoded = canmatrix_decode(dbc, "ExampleMessage", hex);
        ASSERT_FALSE(decoded.isEmpty()) << "python3-canmatrix did not decode";
        // The cell starts with a space, so a size above 1 below means that a signal is already
        // there and needs a separator before the next one.
        std::string expected = " ";
        // The order matters: the names are joined in the order in which the cell has to list the
        // signals.
        for (const char *name : {"Temperature", "AverageRadius", "Enable"}) {
            const CANdbSignal *signal = message->find_signal(name);
            char value[64];
            // %g keeps six significant digits, so the two decoders are compared at the precision
            // of the cell and not bit for bit.
            std::snprintf(value, sizeof value, "%g",
                          decoded.value(QStringLiteral("ExampleMessage.") + QString::fromLatin1(name)).toDouble());
            if (expected.size() > 1)
                expected += ", ";
            expected += std::string(name) + "[" + signal->unit + "]=" + value;
        }
        EXPECT_EQ(signals_cell(record, message, 200), expected);
    }

    // A signal that does not fit ends the text with "...".
    const std::string cut = signals_cell(cell_frame(496, 0, 8), message, 40);
    EXPECT_EQ(cut, " Temperature[degK]=250...");
    // The dots are added on top of the width. The first signal brings the text to 22 characters
    // and the second to 42, which just fits here, so the result is 45 long. At width 40 the second
    // no longer fits and the dots follow the first.
    EXPECT_EQ(signals_cell(cell_frame(496, 0, 8), message, 42), " Temperature[degK]=250, AverageRadius[m]=0...");
    // Bits outside a short frame cannot be decoded.
    EXPECT_EQ(signals_cell(cell_frame(496, 0, 1), message, 200).find("Temperature[degK]=---"), 1u);
    // Without a database message the column stays empty, without even the leading space.
    EXPECT_EQ(signals_cell(cell_frame(496, 0, 8), nullptr, 200), "");
}

// A signal's value by its value type: each of the four codings decodes, a
// value type without one shows 0 whatever the payload holds, and a payload
// short of the field shows "---".
TEST(TraceCellText, SignalValueOfEveryValueType)
{
    const float single = 1.5f;
    const double twice = -1234.5;
    // 0xFE is 254 unsigned and -2 signed, so the first two rows differ by the value type alone.
    uint8_t payload[8] = {0xFE};
    struct Row {
        const char *what;
        uint8_t type;
        int length;
        int payload_length;
        const char *text;
    } rows[] = {
        {"signed", CANdbRawSigned, 8, 8, "-2"},
        {"unsigned", CANdbRawUnsigned, 8, 8, "254"},
        {"single", CANdbRawFloat, 32, 8, "1.5"},
        {"double", CANdbRawDouble, 64, 8, "-1234.5"},
        {"no value type", CANdbRawUnset, 8, 8, "0"},
        {"no value type, short payload", CANdbRawUnset, 8, 0, "0"},
        {"double in 7 bytes", CANdbRawDouble, 64, 7, "---"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The bytes are copied in the host's order, which has to match the byte order and start
        // bit of a default-constructed signal, as neither is set here.
        if (row.type == CANdbRawFloat)
            std::memcpy(payload, &single, sizeof single);
        else if (row.type == CANdbRawDouble)
            std::memcpy(payload, &twice, sizeof twice);
        CANdbSignal signal("s");
        signal.length = row.length;
        signal.value_type = row.type;
        // Has to follow the assignments: the fields are written directly, and this is the one call
        // that lets the signal take note of them.
        signal.update_value_kind();
        // A 64-bit field needs 8 bytes, so 7 give "---". Without a value type even a length of 0
        // gives "0", so the missing coding takes precedence over the short payload.
        EXPECT_EQ(signal_value(signal, payload, row.payload_length), row.text);
    }
}

// The Signals column lists what the multiplexor selects, the same signals
// as the signal table of the frame: VIN_01 of vw_mqb.dbc carries one third of
// the identification number in each multiplexor value.
TEST(TraceCellText, SignalsOfAMultiplexedFrameAreThoseItsMultiplexorSelects)
{
    const std::string dbc = testdata("dbc/opendbc/opendbc/dbc/vw_mqb.dbc");
    if (!std::ifstream(dbc))
        GTEST_SKIP() << "shared test data not found: " << dbc;
    CANdbCluster cluster;
    std::unique_ptr<CANdbFileIo> io = CANdbFileFormat::create_io("DBC");
    io->set_file_name(dbc.c_str());
    ASSERT_EQ(io->read(cluster.add_network(std::make_unique<CANdbNetwork>())), 0);
    const CANdbMessage *vin = cluster.find_message("VIN_01");
    ASSERT_NE(vin, nullptr);
    VyrCanSignalTable table(nullptr, "signal_table", false);
    table.set_candb_cluster(&cluster);
    // The lists are in the order of std::sort, which compares text: VIN_10 comes before VIN_4. The
    // index is the multiplexor value, and value 3 selects nothing but the multiplexor itself.
    const std::vector<std::string> selected[] = {
        {"KS_Geheimnis_1", "KS_Geheimnis_2", "KS_Geheimnis_3", "KS_Geheimnis_4", "VIN_01_MUX", "VIN_1", "VIN_2",
         "VIN_3"},
        {"VIN_01_MUX", "VIN_10", "VIN_4", "VIN_5", "VIN_6", "VIN_7", "VIN_8", "VIN_9"},
        {"VIN_01_MUX", "VIN_11", "VIN_12", "VIN_13", "VIN_14", "VIN_15", "VIN_16", "VIN_17"},
        {"VIN_01_MUX"},
    };
    for (uint8_t mux = 0; mux < 4; ++mux) {
        SCOPED_TRACE(int(mux));
        // The first byte carries the multiplexor value; the other seven stay the same, so a change
        // in the listed signals can come only from the multiplexor.
        VyrCanMessage record = cell_frame(1716, 0, 8, {mux, 'W', 'V', 'W', 'Z', 'Z', 'Z', '1'});
        std::vector<std::string> in_cell;
        const std::string cell = signals_cell(record, vin, 480);
        // Splits "name=value, name=value" into names, starting at 1 to skip the leading space. A
        // unit in brackets would end up in the name, so this works only for signals without one.
        for (size_t at = 1; at < cell.size();) {
            const size_t equals = cell.find('=', at);
            in_cell.push_back(cell.substr(at, equals - at));
            // The search starts at the equals sign, so the separator found is the one after this
            // value. For " VIN_01_MUX=0, ..." the equals sign is at 11 and the comma at 13, and
            // the next name starts at 15.
            const size_t comma = cell.find(", ", equals);
            at = comma == std::string::npos ? cell.size() : comma + 2;
        }
        std::sort(in_cell.begin(), in_cell.end());
        EXPECT_EQ(in_cell, selected[mux]) << cell;

        // The table gets the same record as the cell, so both lists have to agree with the
        // selection and thereby with each other.
        table.set_can_data(&record);
        std::vector<std::string> rows;
        for (int row = 0; row < table.table()->rowCount(); ++row)
            rows.push_back(table.table()->item(row, VyrCanSignalTable::Name)->text().toStdString());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, selected[mux]);
    }
}

// A LIN signal coded piecewise shows in the Signals column and in the
// signal table by the range of its raw value, in that range's unit, and raw
// without a unit where no range holds it.
TEST(TraceCellText, APiecewiseSignalShowsByTheRangeOfItsRawValue)
{
    CANdbCluster cluster;
    std::unique_ptr<CANdbFileIo> io = CANdbFileFormat::create_io("LDF");
    ASSERT_TRUE(io);
    const QByteArray path = (vyr_test::source_dir() + "/tests/description/fixtures/ldf/piecewise_ranges.ldf").toUtf8();
    io->set_file_name(path.constData());
    ASSERT_EQ(io->read(cluster.add_network(std::make_unique<CANdbNetwork>())), 0);
    const CANdbMessage *supply = cluster.find_message("Supply");
    ASSERT_NE(supply, nullptr);
    VyrCanSignalTable table(nullptr, "signal_table", false);
    table.set_candb_cluster(&cluster);
    // Level shows the switch of ranges: raw 100 is 50 in %, raw 200 is 100 in "% (full)". In the
    // last row 0 and 255 lie in no range and appear unchanged.
    const struct
    {
        uint8_t battery, level;
        const char *cell;
        const char *battery_unit, *level_unit;
    } cases[] = {
        {0x40, 0xC8, " Battery[Volt]=11.6656, Level[% (full)]=100", "Volt", "% (full)"},
        {0xC8, 0x64, " Battery[Volt]=25.5, Level[%]=50", "Volt", "%"},
        {0x00, 0xFF, " Battery=0, Level=255", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell);
        VyrCanMessage record = cell_frame(0x10, 0, 2, {c.battery, c.level});
        EXPECT_EQ(signals_cell(record, supply, 480), c.cell);
        table.set_can_data(&record);
        ASSERT_EQ(table.table()->rowCount(), 2);
        // Keyed by signal name, so the check does not depend on the order of the table's rows.
        std::map<std::string, std::pair<std::string, std::string>> rows;
        for (int row = 0; row < 2; ++row) {
            // QTableWidget returns null for a cell without an item, so a missing unit is read as
            // an empty text.
            const QTableWidgetItem *unit = table.table()->item(row, VyrCanSignalTable::Unit);
            rows[table.table()->item(row, VyrCanSignalTable::Name)->text().toStdString()] = {
                table.table()->item(row, VyrCanSignalTable::Physical)->text().toStdString(),
                unit ? unit->text().toStdString() : std::string()};
        }
        const std::string cell = c.cell;
        // Cuts out the first value, which belongs to Battery: with the equals sign at 14 and the
        // comma at 22, the 7 characters "11.6656" remain.
        const std::string battery_value = cell.substr(cell.find('=') + 1, cell.find(',') - cell.find('=') - 1);
        EXPECT_EQ(rows["Battery"].second, c.battery_unit);
        EXPECT_EQ(rows["Level"].second, c.level_unit);
        // Compared as numbers, so the table may write the value differently from the cell.
        EXPECT_DOUBLE_EQ(std::stod(rows["Battery"].first), std::stod(battery_value));
    }
}

} // namespace
