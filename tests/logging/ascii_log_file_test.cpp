#include "settings/qtb_config.h"
#include "interfaces/can/id_formatter.h"
#include "interfaces/can/j1939_id_formatter.h"
#include "interfaces/can/vyr_can_if.h"
#include "logging_test_support.h"
#include "test_support.h"
#include "windows/logging/ascii_log_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace vyr_test;

namespace {

using AsciiLogFileTest = LogDirTest;

// The dates of the header and the comments, which change with every run.
std::string without_dates(const std::string &text)
{
    std::string masked;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Created: ", 0) == 0)
            line = "Created: <date>\r";
        else if (line.rfind("# ", 0) == 0)
            line = line.substr(0, line.rfind(" (")) + " (<date>)\r";
        masked += line + "\n";
    }
    return masked;
}

// The message lines of a log file (those that begin with the time stamp).
std::vector<std::string> message_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && isdigit(static_cast<unsigned char>(line[first])))
            lines.push_back(line);
    }
    return lines;
}

TEST_F(AsciiLogFileTest, LineOfTheDocumentedExample)
{
    AsciiLogFile log;
    ASSERT_EQ(write_log(log, path("t.txt"), {whole_ms_frame(3723004, 0x123, 0, {1, 2})}), 0);
    const std::vector<std::string> lines = message_lines(read_file(path("t.txt")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " 1:02:03.004" + std::string(2, ' ') + std::string(17, ' ') + "123" + "         "
                            + "  2  " + "01 02" + std::string(20, ' ') + "           1" + "  0");
    EXPECT_EQ(log.byte_count(), lines[0].size() + 2);
}

// A formatter of a protocol: the group number before the data, the source
// address after the counter; it takes an "id" field as a group number.
class GroupFormatter : public IdFormatter
{
public:
    GroupFormatter() : IdFormatter("Groups") {}
    bool set_id_field(uint32_t &id, const char *field, uint32_t value) const override
    {
        if (strcmp(field, "id") != 0)
            return false;
        id = value << 8;
        return true;
    }
    int column_count() const override { return 2; }
    const char *column_title(int index) const override { return index == 0 ? " PGN" : " SA"; }
    int column_text(const VyrCanMessage &message, int index, char *buffer) const override
    {
        return snprintf(buffer, IdFormatter::max_column_text + 1, index == 0 ? " %x" : " %02x",
                        index == 0 ? (message.id >> 8) & 0x1FFFF : message.id & 0xFF);
    }
    int column_width(int index) const override { return index == 0 ? 6 : 3; }
    bool column_after_counter(int index) const override { return index == 1; }
};

// Golden files hold whole logs byte for byte (dates masked): the header with
// its settings, every flag letter, an error frame, CAN FD data, comments,
// the counter and channel columns and the footer.
TEST_F(AsciiLogFileTest, WholeFilesMatchTheGoldenFiles)
{
    const std::vector<VyrCanMessage> frames = {
        whole_ms_frame(0, 0x7FF, 0, {}),
        whole_ms_frame(1500, 0x18FEF100, VyrCanMessage::Extended | VyrCanMessage::TxAck, {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 255}, 1),
        whole_ms_frame(2250, 0x1, VyrCanMessage::Remote | VyrCanMessage::WakeUp | VyrCanMessage::TxRequest, {}, 2),
        whole_ms_frame(2251, 0x2, VyrCanMessage::TransceiverError | VyrCanMessage::SoftwareOverrun, {9}),
        whole_ms_frame(2252, 0x3, VyrCanMessage::HardwareOverrun, {10}),
        whole_ms_frame(3000, 0, VyrCanMessage::ErrorFrame, {}),
        whole_ms_frame(4000, 0x100, VyrCanMessage::FdFrame | VyrCanMessage::BitRateSwitch,
              std::vector<uint8_t>(12, 0xA5), 3),
        whole_ms_frame(366000123, 0x42, 0, {7}),
    };
    struct Case
    {
        const char *golden;
        int time_format;
        bool data_hex, id_hex, abs_time, formatter;
    };
    VyrCanIf can_if("CAN", nullptr, nullptr);
    for (const Case &c : {Case{"ascii_hex_absolute.txt", 1, true, true, true, false},
                          Case{"ascii_decimal_relative.txt", 0, false, false, false, false},
                          Case{"ascii_formatter_columns.txt", 1, true, true, true, true}}) {
        SCOPED_TRACE(c.golden);
        can_if.set_id_formatter(c.formatter ? std::make_unique<GroupFormatter>() : nullptr);
        AsciiLogFile log;
        log.set_interface(&can_if);
        log.set_time_format(c.time_format);
        log.set_data_hex(c.data_hex);
        log.set_id_hex(c.id_hex);
        log.set_abs_time(c.abs_time);
        log.set_use_candb_for_id(false);
        log.set_file_name(path(c.golden).c_str());
        log.set_write_mode(LogFile::Overwrite);
        ASSERT_EQ(log.open(), 0);
        log.start_logging();
        for (const VyrCanMessage &message : frames)
            ASSERT_EQ(log.log_message(message), 0);
        log.stop_logging();
        ASSERT_EQ(log.measurement_stopped(), 0);
        ASSERT_EQ(log.close(), 0);
        EXPECT_EQ(without_dates(read_file(path(c.golden))),
                  read_file((vyr_test::source_dir() + "/tests/logging/golden/").toStdString() + c.golden));
    }
}

// The J1939 columns stand between the flags and the length: the reader
// takes them back through the formatter the header names, with or without
// that formatter on its own interface, or with another one there.
TEST_F(AsciiLogFileTest, J1939ColumnsReadBackThroughTheFormatterOfTheHeader)
{
    VyrCanIf j1939_if("CAN", nullptr, nullptr);
    j1939_if.set_id_formatter(std::make_unique<J1939IdFormatter>("J1939"));
    const std::vector<VyrCanMessage> frames = {
        whole_ms_frame(1000, 0x18010203, VyrCanMessage::Extended, {1, 2, 3, 4, 5, 6, 7, 8}, 2),
        whole_ms_frame(1001, 0x0CFEF1A5, VyrCanMessage::Extended, {9}, 1),
        whole_ms_frame(1002, 0x123, 0, {10, 11}, 0),
    };
    AsciiLogFile writer;
    writer.set_interface(&j1939_if);
    writer.set_use_candb_for_id(false);
    ASSERT_EQ(write_log(writer, path("j1939.txt"), frames), 0);

    VyrCanIf plain_if("CAN", nullptr, nullptr);
    VyrCanIf group_if("CAN", nullptr, nullptr);
    group_if.set_id_formatter(std::make_unique<GroupFormatter>());
    // The header's name may also follow its key without a blank.
    std::string compact = read_file(path("j1939.txt"));
    compact.replace(compact.find("Plugin: J1939"), 13, "Plugin:J1939");
    write_file(path("compact.txt"), compact);
    for (const auto &[reading_if, file] : {std::pair{&j1939_if, "j1939.txt"}, std::pair{&plain_if, "j1939.txt"},
                                           std::pair{&group_if, "j1939.txt"}, std::pair{&plain_if, "compact.txt"}}) {
        SCOPED_TRACE(file);
        AsciiLogFile reader;
        reader.set_interface(reading_if);
        const std::vector<ReadRecord> records = read_log(reader, path(file));
        ASSERT_EQ(records.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(records[i].result, 0) << LogFile::result_name(records[i].result);
            EXPECT_EQ(records[i].message.id, frames[i].id);
            EXPECT_EQ(records[i].message.dlc, frames[i].dlc);
            EXPECT_EQ(records[i].message.channel, frames[i].channel);
            EXPECT_EQ(records[i].message.data[0], frames[i].data[0]);
        }
    }

    // Columns that contradict the identifier, a flag field moved by one
    // place, and a formatter nobody knows: refused, never read as something
    // else.
    const std::string text = read_file(path("j1939.txt"));
    const std::string line = message_lines(text)[0];
    std::string contradicting = text;
    contradicting.replace(contradicting.find(line), line.size(),
                          std::string(line).replace(line.find(" 03 "), 4, " 04 "));
    write_file(path("contradicting.txt"), contradicting);
    std::string moved = text;
    moved.replace(moved.find(line), line.size(), std::string(line).replace(line.find("  X "), 4, " X  "));
    write_file(path("moved.txt"), moved);
    std::string unknown = text;
    unknown.replace(unknown.find("Plugin: J1939"), 13, "Plugin: J2000");
    write_file(path("unknown.txt"), unknown);
    for (const auto &[file, result] :
         {std::pair{"contradicting.txt", LogFile::InvalidId}, std::pair{"moved.txt", LogFile::InvalidFlags},
          std::pair{"unknown.txt", LogFile::InvalidContents}}) {
        SCOPED_TRACE(file);
        AsciiLogFile reader;
        const std::vector<ReadRecord> records = read_log(reader, path(file));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].result, result) << LogFile::result_name(records[0].result);
    }
}

// A formatter whose texts overrun their columns: the upper identifier bits
// in a column of three, the low byte in columns without a width, before the
// length and after the counter.
class OverrunFormatter : public IdFormatter
{
public:
    OverrunFormatter() : IdFormatter("Overrun") {}
    int column_count() const override { return 3; }
    int column_text(const VyrCanMessage &message, int index, char *buffer) const override
    {
        return snprintf(buffer, IdFormatter::max_column_text + 1, " %x", index == 0 ? message.id >> 8 : message.id & 0xFF);
    }
    bool read_column_text(uint32_t &id, int index, const char *text) const override
    {
        const uint32_t value = uint32_t(strtoul(text, nullptr, 16));
        id = index == 0 ? (id & 0xFF) | value << 8 : (id & ~0xFFu) | value;
        return true;
    }
    int column_width(int index) const override { return index == 0 ? 3 : 0; }
    bool column_after_counter(int index) const override { return index == 2; }
};

// Columns of every width read back: a text longer than its column runs on
// to the next blank, a column without a width is the next word.
TEST_F(AsciiLogFileTest, ColumnsThatOverrunTheirWidthReadBack)
{
    VyrCanIf can_if("CAN", nullptr, nullptr);
    can_if.set_id_formatter(std::make_unique<OverrunFormatter>());
    const std::vector<VyrCanMessage> frames = {
        whole_ms_frame(1000, 0x18FEF1A5, VyrCanMessage::Extended, {1, 2, 3}, 1),
        whole_ms_frame(1001, 0x7, 0, {}),
        whole_ms_frame(1002, 0x123, 0, {0x44}, 2),
    };
    AsciiLogFile writer;
    writer.set_interface(&can_if);
    writer.set_use_candb_for_id(false);
    ASSERT_EQ(write_log(writer, path("overrun.txt"), frames), 0);
    ASSERT_NE(read_file(path("overrun.txt")).find("  X       18fef1 a5  3  01 02 03"), std::string::npos);

    AsciiLogFile reader;
    reader.set_interface(&can_if);
    const std::vector<ReadRecord> records = read_log(reader, path("overrun.txt"));
    ASSERT_EQ(records.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(records[i].result, 0) << LogFile::result_name(records[i].result);
        EXPECT_EQ(records[i].message.id, frames[i].id);
        EXPECT_EQ(records[i].message.channel, frames[i].channel);
        EXPECT_EQ(std::vector<uint8_t>(records[i].message.data, records[i].message.data + records[i].message.dlc),
                  std::vector<uint8_t>(frames[i].data, frames[i].data + frames[i].dlc));
    }

    // A column after the counter that contradicts the identifier is refused.
    std::string text = read_file(path("overrun.txt"));
    const size_t line_end = text.find("\r\n", text.find("18fef1 a5"));
    ASSERT_EQ(text.substr(line_end - 3, 3), " a5");
    write_file(path("contradicting.txt"), text.replace(line_end - 2, 2, "a6"));
    const std::vector<ReadRecord> contradicting = read_log(reader, path("contradicting.txt"));
    ASSERT_EQ(contradicting.size(), 1u);
    EXPECT_EQ(contradicting[0].result, LogFile::InvalidId) << LogFile::result_name(contradicting[0].result);
}

// A formatter that gives only its column's text and keeps what the base
// formatter says of the rest: the text stands unpadded before the length,
// the header and the rules are those of a log without the column, and a
// reader refuses the lines whose text the formatter cannot take back.
class TextOnlyFormatter : public IdFormatter
{
public:
    TextOnlyFormatter() : IdFormatter("TextOnly") {}
    int column_count() const override { return 1; }
    int column_text(const VyrCanMessage &message, int, char *buffer) const override
    {
        return snprintf(buffer, IdFormatter::max_column_text + 1, " g%x", message.id >> 8);
    }
};

TEST_F(AsciiLogFileTest, AColumnWithOnlyItsTextStandsUnpaddedAndIsNotReadBack)
{
    VyrCanIf can_if("CAN", nullptr, nullptr);
    can_if.set_id_formatter(std::make_unique<TextOnlyFormatter>());
    const std::vector<VyrCanMessage> frames = {whole_ms_frame(1000, 0x345, 0, {1}), whole_ms_frame(1001, 0x1207, 0, {})};
    AsciiLogFile writer;
    writer.set_interface(&can_if);
    writer.set_use_candb_for_id(false);
    ASSERT_EQ(write_log(writer, path("text_only.txt"), frames), 0);
    AsciiLogFile plain;
    plain.set_use_candb_for_id(false);
    ASSERT_EQ(write_log(plain, path("plain.txt"), frames), 0);

    std::string text = without_dates(read_file(path("text_only.txt")));
    for (const std::string added : {"   Plugin: TextOnly\r\n", " g3", " g12"}) {
        const size_t at = text.find(added);
        ASSERT_NE(at, std::string::npos) << added;
        text.erase(at, added.size());
    }
    EXPECT_EQ(text, without_dates(read_file(path("plain.txt"))));

    AsciiLogFile reader;
    reader.set_interface(&can_if);
    const std::vector<ReadRecord> records = read_through(reader, path("text_only.txt"));
    ASSERT_EQ(records.size(), frames.size());
    for (const ReadRecord &record : records)
        EXPECT_EQ(record.result, LogFile::InvalidId) << LogFile::result_name(record.result);
}

// Other text before the first frame is passed over: the frames read to the
// end of the file without an error.
TEST_F(AsciiLogFileTest, FramesAfterOtherTextReadToTheEndWithoutAnError)
{
    write_file(path("other.txt"), "a line of other text\r\n    0.000  100  1  1\r\n");
    AsciiLogFile reader;
    const std::vector<ReadRecord> records = read_through(reader, path("other.txt"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, 0);
    EXPECT_EQ(records[0].message.id, 0x100u);
}

// A line cut off in the formatter's columns (the last line of a log whose
// writer was killed) is refused: the columns end with the line, nothing
// after its end is read.
TEST_F(AsciiLogFileTest, ALineCutInTheColumnsIsRefused)
{
    VyrCanIf j1939_if("CAN", nullptr, nullptr);
    j1939_if.set_id_formatter(std::make_unique<J1939IdFormatter>("J1939"));
    AsciiLogFile writer;
    writer.set_interface(&j1939_if);
    writer.set_use_candb_for_id(false);
    ASSERT_EQ(write_log(writer, path("j1939.txt"),
                        {whole_ms_frame(1000, 0x18FEF100, VyrCanMessage::Extended, {1, 2, 3, 4, 5, 6, 7, 8}, 2)}),
              0);
    const std::string text = read_file(path("j1939.txt"));
    const std::string line = message_lines(text)[0];
    const std::string header = text.substr(0, text.find(line));
    // The columns start after the flag field and its two blanks.
    const size_t columns = line.find("  X") + 2 + 5 + 2;
    for (size_t cut : {columns, columns + 3, columns + 6, columns + 10}) {
        SCOPED_TRACE(line.substr(0, cut));
        write_file(path("cut.txt"), header + line + "\r\n" + line.substr(0, cut) + "\r\n");
        AsciiLogFile reader;
        const std::vector<ReadRecord> records = read_log(reader, path("cut.txt"));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].result, 0);
        EXPECT_EQ(records[1].result, LogFile::InvalidFlags) << LogFile::result_name(records[1].result);
    }
}

// A J1939 group's name stands for the identifier, the line's columns give
// the frame its priority and addresses: such a line reads only with its
// flag field and columns where the writer puts them. A line cut after the
// name (after a whole line whose fields stood there), a letter in a gap or
// in the flag field that is no flag, a name one place off, a line without
// the fixed fields and a priority no frame has are refused, never read as
// another frame.
TEST_F(AsciiLogFileTest, ANamedLineReadsOnlyWithItsFieldsInPlace)
{
    const std::unique_ptr<VyrCanIf> can_if = interface_with_database({{"Cruise", 0xFEF1, true}});
    can_if->set_id_formatter(std::make_unique<J1939IdFormatter>("J1939"));
    const std::vector<VyrCanMessage> frames = {
        whole_ms_frame(1000, 0x18FEF117, VyrCanMessage::Extended, {1, 2, 3}, 1),
        whole_ms_frame(1001, 0x0CFEF1A5, VyrCanMessage::Extended, {4}, 2),
    };
    AsciiLogFile writer;
    writer.set_interface(can_if.get());
    ASSERT_EQ(write_log(writer, path("named.txt"), frames), 0);
    const std::string text = read_file(path("named.txt"));
    const std::vector<std::string> lines = message_lines(text);
    ASSERT_EQ(lines.size(), 2u);
    const std::string &second = lines[1];
    const size_t name = second.find("Cruise");
    ASSERT_NE(name, std::string::npos);
    ASSERT_NE(second.find("  X "), std::string::npos);
    const size_t flag = second.find("  X ") + 2;
    const std::string head = text.substr(0, text.find(second));
    const auto changed = [&](size_t at, size_t count, const std::string &by) {
        return std::string(second).replace(at, count, by);
    };
    struct Case
    {
        std::string line;
        int result;
    };
    const Case cases[] = {
        {second, LogFile::Success},
        {second.substr(0, name + 6), LogFile::InvalidFlags},
        {second.substr(0, name + 12), LogFile::InvalidFlags},
        {changed(flag - 2, 3, "X  "), LogFile::InvalidFlags},
        {changed(flag, 7, "     X "), LogFile::InvalidFlags},
        {changed(flag, 1, "Z"), LogFile::InvalidFlags},
        {changed(name - 1, 8, "  Cruise"), LogFile::InvalidContents},
        {second.substr(0, name) + "Cruise  1  04", LogFile::InvalidFlags},
        {changed(second.find(" a5      3 "), 11, " a5      9 "), LogFile::InvalidId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        write_file(path("changed.txt"), head + c.line + "\r\n");
        AsciiLogFile reader;
        reader.set_interface(can_if.get());
        const std::vector<ReadRecord> records = read_log(reader, path("changed.txt"));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].result, 0);
        EXPECT_EQ(records[0].message.id, frames[0].id);
        EXPECT_EQ(records[1].result, c.result) << LogFile::result_name(records[1].result);
        if (c.result == LogFile::Success) {
            EXPECT_EQ(records[1].message.id, frames[1].id);
        }
    }
}

// A line longer than the reader's limit is one bad line, whatever it holds;
// the lines around it read as usual.
TEST_F(AsciiLogFileTest, ALongLineIsOneBadLine)
{
    std::string digits;
    for (int i = 0; i < 100000; ++i)
        digits += "1.000  100  1  1 ";
    write_file(path("long.txt"),
               "    0.000  100  1  1\r\n" + digits + "\r\n# " + digits + "\r\n    0.000  200  1  2\r\n" +
                   std::string(1025, '1') + "\r\n" + std::string(1024, '1') + "\r\n");
    AsciiLogFile reader;
    std::vector<int> results;
    reader.set_file_name(path("long.txt").c_str());
    reader.set_write_mode(LogFile::ReadMode);
    ASSERT_EQ(reader.open(), 0);
    VyrCanMessage message;
    for (int result; (result = reader.read_message(message)) != LogFile::EndOfFile;)
        results.push_back(result == 0 ? int(message.id) : result);
    // The limit is 1024 characters before the line end: the last line is
    // just within it, read as one line (a time stamp without an identifier);
    // the one before is one character over.
    EXPECT_EQ(results, (std::vector<int>{0x100, LogFile::InvalidContents, 0x200, LogFile::InvalidContents,
                                         LogFile::InvalidId}));
}

// The demo's drive log with a frame line of 100,000 data bytes put in after
// frame 27, or before its header: that line is one invalid line and every
// frame reads as without it, its time by the header's settings.
TEST_F(AsciiLogFileTest, AnOverLongLineInTheDemoLogCostsNoOtherFrame)
{
    const std::string demo = read_file((vyr_test::source_dir() + "/demo/demo_drive.txt").toStdString());
    std::string data;
    for (int i = 0; i < 100000; ++i)
        data += " 00";
    const std::string long_line = "       2.700                   100           8 " + data + "\r\n";
    write_file(path("plain.txt"), demo);
    AsciiLogFile reader;
    const std::vector<ReadRecord> plain = read_through(reader, path("plain.txt"));
    ASSERT_EQ(plain.size(), 90u);
    for (int after : {27, 0}) {
        SCOPED_TRACE(after);
        write_file(path("long.txt"), with_line_after_frames(demo, after, long_line));
        std::vector<ReadRecord> records = read_through(reader, path("long.txt"));
        ASSERT_EQ(records.size(), plain.size() + 1);
        EXPECT_EQ(records[size_t(after)].result, LogFile::InvalidContents);
        records.erase(records.begin() + after);
        EXPECT_EQ(records, plain);
    }
}

// Comments and rules of "=" are lines of the format: a file of only those is
// a log of no frames, not text of another kind.
TEST_F(AsciiLogFileTest, CommentsAndRulesAloneAreALogOfNoFrames)
{
    for (const char *text : {"# measured on the test bench\r\n", "==========\r\n", "  # indented\r\n=====\r\n"}) {
        SCOPED_TRACE(text);
        write_file(path("comments.txt"), text);
        AsciiLogFile reader;
        EXPECT_TRUE(read_log(reader, path("comments.txt")).empty());
    }
}

// Hexadecimal identifiers wider than 29 bits neither wrap nor reach the
// marker bit of extended identifiers.
TEST_F(AsciiLogFileTest, IdentifiersWiderThan29BitsAreRefused)
{
    for (const char *id : {"1ffffffff0", "80000123", "20000000"}) {
        SCOPED_TRACE(id);
        write_file(path("wide.txt"), std::string("   1.000  ") + id + "  1  5\r\n   2.000  1fffffff  X 1  6\r\n");
        AsciiLogFile reader;
        const std::vector<ReadRecord> records = read_log(reader, path("wide.txt"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].result, LogFile::InvalidId);
    }
    // The widest identifier reads; reading goes on after a refused line.
    write_file(path("wide.txt"), "   1.000  1ffffffff0  1  5\r\n   2.000  1fffffff  X 1  6\r\n");
    AsciiLogFile reader;
    reader.set_file_name(path("wide.txt").c_str());
    reader.set_write_mode(LogFile::ReadMode);
    ASSERT_EQ(reader.open(), 0);
    VyrCanMessage message;
    EXPECT_EQ(reader.read_message(message), LogFile::InvalidId);
    EXPECT_EQ(reader.read_message(message), 0);
    EXPECT_EQ(message.id, 0x1FFFFFFFu);
    EXPECT_EQ(message.flags, uint32_t(VyrCanMessage::Extended));
}

// One reader reads files in turn as fresh readers do: no setting, plugin,
// time sum or header state of one file reaches the next; one writer starts
// each file's counter and relative times anew.
TEST_F(AsciiLogFileTest, OneReaderOrWriterServesFilesInTurn)
{
    VyrCanIf j1939_if("CAN", nullptr, nullptr);
    j1939_if.set_id_formatter(std::make_unique<J1939IdFormatter>("J1939"));
    AsciiLogFile decimal_writer;
    decimal_writer.set_interface(&j1939_if);
    decimal_writer.set_data_hex(false);
    decimal_writer.set_id_hex(false);
    decimal_writer.set_use_candb_for_id(false);
    ASSERT_EQ(write_log(decimal_writer, path("j1939.txt"),
                        {whole_ms_frame(1000, 0x18FEF1A5, VyrCanMessage::Extended, {200, 10}, 1),
                         whole_ms_frame(1500, 0x10, 0, {255})}),
              0);
    std::string unknown = read_file(path("j1939.txt"));
    unknown.replace(unknown.find("Plugin: J1939"), 13, "Plugin: J2000");
    write_file(path("unknown.txt"), unknown);
    write_file(path("plain.txt"), "   1.000500  10  1  ff\r\n   0.000250  20  0\r\n");
    write_file(path("other.txt"), "a line of other text\r\n");
    AsciiLogFile reader;
    for (const char *file : {"j1939.txt", "plain.txt", "plain.txt", "other.txt", "unknown.txt", "plain.txt",
                             "j1939.txt", "other.txt"}) {
        SCOPED_TRACE(file);
        AsciiLogFile fresh;
        const std::vector<ReadRecord> expected = read_log(fresh, path(file));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(read_log(reader, path(file)), expected);
    }

    AsciiLogFile writer;
    writer.set_abs_time(false);
    const std::vector<VyrCanMessage> second = {whole_ms_frame(5000, 0x2, 0, {}), whole_ms_frame(5250, 0x3, 0, {})};
    ASSERT_EQ(write_log(writer, path("first.txt"), {whole_ms_frame(1000, 0x1, 0, {})}), 0);
    ASSERT_EQ(write_log(writer, path("second.txt"), second), 0);
    AsciiLogFile fresh_writer;
    fresh_writer.set_abs_time(false);
    ASSERT_EQ(write_log(fresh_writer, path("fresh.txt"), second), 0);
    EXPECT_EQ(message_lines(read_file(path("second.txt"))), message_lines(read_file(path("fresh.txt"))));
}

// Database names up to the limit (200 characters) stand for the identifier;
// a longer one gives way to the number, so that the line stays within the
// reader's limit.
TEST_F(AsciiLogFileTest, NamesOverTheLimitAreWrittenAsNumbers)
{
    const std::string longest(200, 'N');
    const std::string too_long(AsciiLogFile::line_size, 'M');
    const std::string just_over(201, 'O');
    const std::unique_ptr<VyrCanIf> can_if = interface_with_database(
        {{longest.c_str(), 0x100, false}, {too_long.c_str(), 0x200, false}, {just_over.c_str(), 0x300, false}});
    const std::vector<VyrCanMessage> frames = {whole_ms_frame(1, 0x100, 0, {1}), whole_ms_frame(2, 0x200, 0, {2}),
                                               whole_ms_frame(3, 0x300, 0, {3})};
    AsciiLogFile writer;
    writer.set_interface(can_if.get());
    ASSERT_EQ(write_log(writer, path("names.txt"), frames), 0);
    const std::vector<std::string> lines = message_lines(read_file(path("names.txt")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(longest + "  "), std::string::npos);
    EXPECT_NE(lines[1].find(" 200 "), std::string::npos);
    EXPECT_EQ(lines[1].find("MMMM"), std::string::npos);
    EXPECT_NE(lines[2].find(" 300 "), std::string::npos);
    EXPECT_EQ(lines[2].find("OOOO"), std::string::npos) << "a name one character over the limit";

    AsciiLogFile reader;
    reader.set_interface(can_if.get());
    const std::vector<ReadRecord> records = read_log(reader, path("names.txt"));
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].result, 0) << i;
        EXPECT_EQ(records[i].message.id, frames[i].id) << i;
    }
}

// A frame given to a log that is not open (its file could not be made) is
// neither written nor counted as bytes.
TEST_F(AsciiLogFileTest, AFrameForALogThatIsNotOpenIsNotWritten)
{
    AsciiLogFile log;
    log.set_file_name(path("missing/dir.txt").c_str());
    log.set_write_mode(LogFile::Overwrite);
    EXPECT_EQ(log.open(), LogFile::UnableToOpenFile);
    log.set_stopped(false);
    EXPECT_EQ(log.log_message(whole_ms_frame(1000, 0x10, 0, {1})), LogFile::Success);
    EXPECT_EQ(log.byte_count(), 0u);
}

// Reading leaves the file as it was: no footer, no error at its close.
TEST_F(AsciiLogFileTest, ClosingAFileOpenForReadingWritesNothing)
{
    AsciiLogFile writer;
    ASSERT_EQ(write_log(writer, path("read.txt"), {whole_ms_frame(1, 0x10, 0, {1})}), 0);
    const std::string written = read_file(path("read.txt"));
    AsciiLogFile reader;
    reader.set_file_name(path("read.txt").c_str());
    reader.set_write_mode(LogFile::ReadMode);
    ASSERT_EQ(reader.open(), 0);
    VyrCanMessage message;
    EXPECT_EQ(reader.read_message(message), 0);
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(read_file(path("read.txt")), written);
}

// Names in English whatever the locale says, times in the local zone.
TEST_F(AsciiLogFileTest, DateTextOfHeaderAndComments)
{
    setlocale(LC_TIME, "de_DE.UTF-8");
    EXPECT_EQ(AsciiLogFile::date_time_text(0), "Thu Jan 1 00:00:00 1970");
    EXPECT_EQ(AsciiLogFile::date_time_text(1796904000), "Thu Dec 10 12:00:00 2026");
    // Every month and every day of the week by its own name.
    const std::pair<time_t, const char *> dates[] = {
        {1767528000, "Sun Jan 4 12:00:00 2026"}, {1770033600, "Mon Feb 2 12:00:00 2026"},
        {1772539200, "Tue Mar 3 12:00:00 2026"}, {1775044800, "Wed Apr 1 12:00:00 2026"},
        {1778155200, "Thu May 7 12:00:00 2026"}, {1780660800, "Fri Jun 5 12:00:00 2026"},
        {1783166400, "Sat Jul 4 12:00:00 2026"}, {1785672000, "Sun Aug 2 12:00:00 2026"},
        {1788782400, "Mon Sep 7 12:00:00 2026"}, {1791288000, "Tue Oct 6 12:00:00 2026"},
        {1793793600, "Wed Nov 4 12:00:00 2026"}, {1796299200, "Thu Dec 3 12:00:00 2026"}};
    for (const auto &[time, text] : dates)
        EXPECT_EQ(AsciiLogFile::date_time_text(time), text);
    setlocale(LC_TIME, "C");
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_EQ(AsciiLogFile::date_time_text(0), "Thu Jan 1 09:00:00 1970");
    use_utc();
}

// Every option combination writes lines that read back to the same records:
// the frames of a real candump log with classic and CAN FD, standard and
// extended identifiers, plus remote, error and flagged frames, at times past
// 99 hours.
TEST_F(AsciiLogFileTest, EveryOptionCombinationReadsBack)
{
    VYR_REQUIRE_TESTDATA();
    std::vector<VyrCanMessage> frames = read_candump(
        testdata_dir() + "/canlog/css-mdf4-converters/Tools/SystemTests/Common/TestData/multiGeneratorCAN.log");
    ASSERT_GT(frames.size(), 100u);
    const uint32_t hour = 3600000;
    frames.push_back(whole_ms_frame(frames.back().time + 1, 0x10, VyrCanMessage::Remote | VyrCanMessage::TxAck, {}));
    frames.push_back(whole_ms_frame(frames.back().time + 2, 0, VyrCanMessage::ErrorFrame, {}));
    frames.push_back(whole_ms_frame(frames.back().time + 3, 0x1abcdef0, VyrCanMessage::Extended | VyrCanMessage::WakeUp
                                                                    | VyrCanMessage::TxRequest, {0, 0x80, 0xff}));
    frames.push_back(whole_ms_frame(150 * hour + 12345, 0x2, VyrCanMessage::FdFrame | VyrCanMessage::BitRateSwitch, {1}));
    frames.push_back(whole_ms_frame(1000 * hour + 7, 0x7ff, 0, {2, 3}));
    frames.push_back(whole_ms_frame(1000 * hour + 7, 0x123, 0, {}));
    // Database names: long, looking like a hexadecimal number, beginning
    // with a digit, an extended frame's own, and a J1939 group found through
    // the formatter's view (the line's columns give the frame's own address
    // and priority; with the extended data page set they cannot, and the
    // number is written).
    const std::string long_name = "DriverAssistanceLongitudinalControlStatus";
    for (auto [id, flags, channel] : {std::tuple{0x3A1u, 0u, 3},
                                      {0xACCu, 0u, 1},
                                      {0x4FBu, 0u, 2},
                                      {0x18FEF117u, uint32_t(VyrCanMessage::Extended), 1},
                                      {0x18FEF2AAu, uint32_t(VyrCanMessage::Extended), 2},
                                      {0x1AFEF117u, uint32_t(VyrCanMessage::Extended), 0},
                                      {0x18EA2233u, uint32_t(VyrCanMessage::Extended), 255}})
        frames.push_back(whole_ms_frame(1000 * hour + 8, id, flags, {1, 2, 3}, uint8_t(channel)));
    const std::unique_ptr<VyrCanIf> can_if = interface_with_database({{"EngineData", 0x123, false},
                                                                      {long_name.c_str(), 0x3A1, false},
                                                                      {"ACC", 0x7AB, false},
                                                                      {"ACB", 0xACC, false},
                                                                      {"2017_5", 0x4FB, false},
                                                                      {"CruiseControlVehicleSpeed", 0xFEF1, true},
                                                                      {"ExactExtendedFrame", 0x18FEF2AA, true}});

    for (int options = 0; options < 64; ++options) {
        const int time_format = options & 1;
        const bool data_hex = options & 2, id_hex = options & 4, abs_time = options & 8, use_database = options & 16;
        const bool j1939 = options & 32;
        SCOPED_TRACE(testing::Message() << "time format " << time_format << " data hex " << data_hex << " id hex "
                                        << id_hex << " absolute " << abs_time << " database " << use_database
                                        << " J1939 " << j1939);
        can_if->set_id_formatter(j1939 ? std::make_unique<J1939IdFormatter>("J1939") : nullptr);
        AsciiLogFile writer;
        writer.set_interface(can_if.get());
        writer.set_time_format(time_format);
        writer.set_data_hex(data_hex);
        writer.set_id_hex(id_hex);
        writer.set_abs_time(abs_time);
        writer.set_use_candb_for_id(use_database);
        ASSERT_EQ(write_log(writer, path("round.txt"), frames), 0);
        // Names only where the options ask for them.
        const std::string text = read_file(path("round.txt"));
        EXPECT_EQ(text.find("EngineData") != std::string::npos, use_database);
        EXPECT_EQ(text.find(long_name) != std::string::npos, use_database);
        EXPECT_EQ(text.find("ExactExtendedFrame") != std::string::npos, use_database);
        EXPECT_EQ(text.find("CruiseControlVehicleSpeed") != std::string::npos, use_database && j1939);

        AsciiLogFile reader;
        reader.set_interface(can_if.get());
        const std::vector<ReadRecord> records = read_log(reader, path("round.txt"));
        ASSERT_EQ(records.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const VyrCanMessage &expected = frames[i];
            const VyrCanMessage &read = records[i].message;
            ASSERT_EQ(records[i].result, 0) << LogFile::result_name(records[i].result);
            EXPECT_EQ(read.time, abs_time ? expected.time : expected.time - frames[0].time);
            EXPECT_EQ(read.time_fraction, 0);
            EXPECT_EQ(read.channel, expected.channel);
            EXPECT_EQ(read.flags, expected.flags);
            if (expected.flags & VyrCanMessage::ErrorFrame)
                continue;
            EXPECT_EQ(read.id, expected.id);
            ASSERT_EQ(read.dlc, expected.dlc);
            EXPECT_EQ(std::vector<uint8_t>(read.data, read.data + read.dlc),
                      std::vector<uint8_t>(expected.data, expected.data + expected.dlc));
        }
        EXPECT_EQ(read_log(reader, path("round.txt"), ReadInto::OneMessage), records);
    }
}

// Each refusal of the reader at the line where it occurs, after a header
// whose settings the reader takes over, and lines close to one it takes.
TEST_F(AsciiLogFileTest, ReaderRefusesMalformedLines)
{
    const std::string header = "   Format of data field: DEC\r\n   Format of id field: DEC\r\n   Time: Absolute\r\n";
    const std::unique_ptr<VyrCanIf> can_if = interface_with_database({{"Known", 0x10, false}});
    struct Case
    {
        const char *line;
        bool with_database;
        int result;
    };
    const Case cases[] = {
        {"1:2:3:4.000  291  2  1 2", false, LogFile::InvalidTimestamp},
        {"1.000.5  291  2  1 2", false, LogFile::InvalidTimestamp},
        {"1.000:5  291  2  1 2", false, LogFile::InvalidTimestamp},
        {"1.000  12a  2  1 2", false, LogFile::InvalidId},
        {"1.000  1x  2  1 2", false, LogFile::InvalidId},
        {"1.000  Known  2  1 2", false, LogFile::InvalidId},
        {"1.000  Unknown  2  1 2", true, LogFile::IdLookupError},
        {"1.000  291  Z  1 2", false, LogFile::InvalidFlags},
        {"1.000  291  T", false, LogFile::InvalidFlags},
        {"1.000  291  2  1 1a", false, LogFile::InvalidData},
        {"1.000  291  3  1 2", false, LogFile::InvalidData},
        {"1.000  291  2  1 -2", false, LogFile::InvalidData},
        {"1.000  291  2  1 256", false, LogFile::InvalidData},
        // Identifiers of more than 29 bits.
        {"1.000  536870912  X 2  1 2", false, LogFile::InvalidId},
        {"1.000  4294967587  2  1 2", false, LogFile::InvalidId},
        // Counter and channel.
        {"1.000  291  2  1 2  7  256", false, LogFile::InvalidContents},
        {"1.000  291  2  1 2  seven", false, LogFile::InvalidContents},
        {"1.000  291  2  1 2  7  3x", false, LogFile::InvalidContents},
        // A carriage return more before the line feed (CR CR LF) ends the
        // line as well: these are no refusals.
        {"1.000  291  2  1 2\r", false, LogFile::Success},
        {"1.000  291  2  1 2  7  3\r", false, LogFile::Success},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        write_file(path("bad.txt"), header + "# a comment line\r\n1.000  291  1  7\r\n" + c.line + "\r\n");
        AsciiLogFile reader;
        reader.set_interface(c.with_database ? can_if.get() : nullptr);
        const std::vector<ReadRecord> records = read_log(reader, path("bad.txt"));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].result, 0);
        EXPECT_EQ(records[0].message.id, 291u);
        EXPECT_EQ(records[1].result, c.result) << LogFile::result_name(records[1].result);
    }

    AsciiLogFile closed;
    VyrCanMessage message;
    EXPECT_EQ(closed.read_message(message), LogFile::NoFilename);
    write_file(path("empty.txt"), header);
    EXPECT_TRUE(read_log(closed, path("empty.txt")).empty());
}

TEST_F(AsciiLogFileTest, ReaderTakesTheTimeAndNamesAsWritten)
{
    // A database name that looks like a number is a name only where names
    // stand, left-aligned; other names are names wherever they stand.
    const std::unique_ptr<VyrCanIf> can_if = interface_with_database({{"Known", 0x10, false}, {"abc", 0x30, false}});
    // 64 data bytes for the length 70, which reads as 64.
    std::string data;
    for (int i = 0; i < 64; ++i)
        data += " 0" + std::to_string(i % 10);
    write_file(path("in.txt"), "Converted from Archivant\n"
                               "   1:01:01.123456  1  2  3 4\n"
                               "\t2:03.5\tKnown  X E T o # 1 ff\n"
                               "  7     abc  70" + data + "\n"
                               "  8  abd  1  05  17\n"
                               "  9          Known  0\n");
    AsciiLogFile reader;
    reader.set_interface(can_if.get());
    const std::vector<ReadRecord> records = read_log(reader, path("in.txt"));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].result, 0);
    EXPECT_EQ(records[0].message.time, 3661123u);
    EXPECT_EQ(records[0].message.time_fraction, 45);
    EXPECT_EQ(records[0].message.id, 1u);
    EXPECT_EQ(records[1].message.time, 123500u);
    EXPECT_EQ(records[1].message.id, 0x10u);
    // The flags E, o and # are read over and not kept.
    EXPECT_EQ(records[1].message.flags, uint32_t(VyrCanMessage::Extended | VyrCanMessage::TxAck));
    EXPECT_EQ(records[1].message.data[0], 0xff);
    EXPECT_EQ(records[2].result, 0);
    EXPECT_EQ(records[2].message.time, 7000u);
    EXPECT_EQ(records[2].message.id, 0xabcu);
    EXPECT_EQ(records[2].message.dlc, 64);
    EXPECT_EQ(records[2].message.data[63], 3);
    // A counter without a channel: channel 0.
    EXPECT_EQ(records[3].result, 0);
    EXPECT_EQ(records[3].message.id, 0xabdu);
    EXPECT_EQ(records[3].message.data[0], 5);
    EXPECT_EQ(records[3].message.channel, 0);
    EXPECT_EQ(records[3].message.time, 8000u);
    EXPECT_EQ(records[4].result, 0);
    EXPECT_EQ(records[4].message.id, 0x10u);
}

// Relative times add up on reading, the deltas of error frames included;
// a file that does not say its time setting is read as relative.
TEST_F(AsciiLogFileTest, RelativeTimesAddUpOverErrorFrames)
{
    write_file(path("rel.txt"), "    0.000  100  1  1\r\n"
                                "    0.250                          ERROR FRAME\r\n"
                                "    0.100  100  1  2\r\n"
                                "    1.000050  100  1  3\r\n"
                                "    0.000995  100  1  4\r\n"
                                "    0.000960  100  1  5\r\n"
                                "    0.000990  100  1  6\r\n");
    AsciiLogFile reader;
    const std::vector<ReadRecord> records = read_log(reader, path("rel.txt"));
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[1].message.flags, uint32_t(VyrCanMessage::ErrorFrame));
    // The fifth delta makes the microseconds exactly a millisecond; the last
    // one leaves them just below one.
    const uint32_t times[] = {0, 250, 350, 1350, 1351, 1352, 1352};
    const uint8_t fractions[] = {0, 0, 0, 5, 4, 0, 99};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].result, 0) << i;
        EXPECT_EQ(records[i].message.time, times[i]) << i;
        EXPECT_EQ(records[i].message.time_fraction, fractions[i]) << i;
    }
}

TEST_F(AsciiLogFileTest, OptionsKeysFollowTheFacilityKeys)
{
    AsciiLogFile log;
    QtbConfigGroup written;
    log.write_options(&written);
    std::vector<std::string> names;
    for (QtbConfigValue *value = written.first_value(); value; value = written.next_value())
        names.push_back(written.current_name());
    const std::vector<std::string> tail(names.end() - 5, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"time_format", "data_hex", "id_hex", "use_candb_for_id", "abs_time"}));

    // Construction defaults differ from the defaults of a read.
    EXPECT_EQ(log.time_format(), 1);
    EXPECT_TRUE(log.use_candb_for_id());
    QtbConfigGroup empty;
    log.read_options(&empty);
    EXPECT_EQ(log.time_format(), 0);
    EXPECT_TRUE(log.data_hex());
    EXPECT_TRUE(log.id_hex());
    EXPECT_FALSE(log.use_candb_for_id());
    EXPECT_TRUE(log.abs_time());

    log.set_time_format(1);
    log.set_data_hex(false);
    log.set_id_hex(false);
    log.set_abs_time(false);
    log.set_file_name("/tmp/bus.txt");
    log.set_write_mode(LogFile::Numbered);
    QtbConfigGroup changed;
    log.write_options(&changed);
    AsciiLogFile copy;
    copy.read_options(&changed);
    EXPECT_EQ(copy.time_format(), 1);
    EXPECT_FALSE(copy.data_hex());
    EXPECT_FALSE(copy.id_hex());
    EXPECT_FALSE(copy.abs_time());
    // The options every log format has come back with the format's own.
    EXPECT_EQ(copy.file_name(), "/tmp/bus.txt");
    EXPECT_EQ(copy.write_mode(), LogFile::Numbered);
}

} // namespace
