// The simple binary log format: its records byte for byte, the flags byte,
// delta times, the reader on crafted records and a real capture written and
// read back whole.
#include "logging_test_support.h"
#include "test_support.h"
#include "windows/logging/binary_log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>

using namespace vyr_test;

namespace {

using BinaryLogFileTest = LogDirTest;
using Bytes = std::vector<uint8_t>;

// Converts each char of read_file's string to uint8_t, so a byte such as 0xF0 compares as 240 even
// where char is signed.
Bytes file_bytes(const std::string &path)
{
    const std::string text = read_file(path);
    return Bytes(text.begin(), text.end());
}

// Pads the head with zeros up to `length`. The record's own length byte is not derived from
// `length`: callers put it first in the head, so a record of another size needs both, as in
// record({21, 1}, 21).
Bytes record(std::initializer_list<uint8_t> head, size_t length = BinaryLogFile::record_size)
{
    Bytes bytes(head);
    bytes.resize(length, 0);
    return bytes;
}

// Three frames at 100, 150 and 150 ms make five records of 22 bytes: start, three messages, end.
// The bytes are checked against literals before the reader is tried, so a mistake shared by writer
// and reader can't cancel itself out.
TEST_F(BinaryLogFileTest, RecordsByteForByteAndDeltaTimesReadBack)
{
    BinaryLogFile log;
    // Taken before the log is opened, so the stamp in the start record can't be earlier than this
    // reading.
    const time_t before = time(nullptr);
    ASSERT_EQ(
        write_log(log, path("t.wbl"),
                  {whole_ms_frame(100, 0x123, 0, {1, 2, 3}, 1),
                   whole_ms_frame(150, 0x1ABCDEF0, VyrCanMessage::Extended | VyrCanMessage::Remote | VyrCanMessage::TxAck, {}),
                   whole_ms_frame(150, 0x7FF, 0, {8, 7, 6, 5, 4, 3, 2, 1})}),
        0);
    EXPECT_EQ(log.open_mode(), "wb");
    // The count covers the message records alone, 3 * 22 = 66, while the file below holds 110
    // bytes with its start and end records.
    EXPECT_EQ(log.byte_count(), 3u * 22);
    const Bytes bytes = file_bytes(path("t.wbl"));
    ASSERT_EQ(bytes.size(), 5u * 22);

    // Start record: the date and time of creation (UTC in the tests).
    tm now{};
    localtime_r(&before, &now);
    const Bytes start(bytes.begin(), bytes.begin() + 22);
    EXPECT_EQ(Bytes(start.begin(), start.begin() + 6), (Bytes{22, 1, 1, 0, 0, 0}));
    // The year takes two bytes, low byte first: 2024 is 0x07E8, stored as E8 07. tm_year counts
    // from 1900 and tm_mon from 0, hence the additions here and for the month.
    EXPECT_EQ(start[6] | start[7] << 8, now.tm_year + 1900);
    EXPECT_EQ(start[8], now.tm_mon + 1);
    EXPECT_EQ(start[9], now.tm_mday);
    // Hour, minute and second lie between the clock's readings before and
    // after the file was made.
    const time_t after = time(nullptr);
    tm later{};
    localtime_r(&after, &later);
    const auto seconds_of_day = [](int hour, int minute, int second) { return (hour * 60 + minute) * 60 + second; };
    const int stamp = seconds_of_day(start[10], start[11], start[12]);
    EXPECT_GE(stamp, seconds_of_day(now.tm_hour, now.tm_min, now.tm_sec));
    EXPECT_LE(stamp, seconds_of_day(later.tm_hour, later.tm_min, later.tm_sec));
    EXPECT_EQ(Bytes(start.begin() + 13, start.end()), Bytes(9, 0));

    const Bytes messages(bytes.begin() + 22, bytes.begin() + 88);
    // By position: length, type 2, dlc, channel, flags, a zero, the delta time from byte 6, the id
    // from byte 10 with its low byte first, and eight data bytes from byte 14. The second row
    // shows it best: 150 - 100 gives 50, and 0x1ABCDEF0 becomes F0 DE BC 1A. The third frame has
    // the same time as the second, so its delta is 0.
    EXPECT_EQ(messages, (Bytes{22, 2, 3, 1, 0x00, 0, 0,  0, 0, 0, 0x23, 0x01, 0,    0,    1, 2, 3, 0, 0, 0, 0, 0,
                               22, 2, 0, 0, 0x15, 0, 50, 0, 0, 0, 0xF0, 0xDE, 0xBC, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0,
                               22, 2, 8, 0, 0x00, 0, 0,  0, 0, 0, 0xFF, 0x07, 0,    0,    8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(Bytes(bytes.begin() + 88, bytes.end()), record({22, 255}));

    BinaryLogFile reader;
    const std::vector<ReadRecord> read = read_log(reader, path("t.wbl"));
    EXPECT_EQ(reader.open_mode(), "rb");
    ASSERT_EQ(read.size(), 3u);
    // The reader adds up the deltas from 0: 0, 0 + 50, 50 + 0. The first frame's own time of 100
    // is not in the file, so it can't come back.
    const uint32_t times[] = {0, 50, 50};
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].result, 0);
        EXPECT_EQ(read[i].message.time, times[i]);
    }
    EXPECT_EQ(read[0].message.channel, 1);
    EXPECT_EQ(read[1].message.flags, VyrCanMessage::Extended | VyrCanMessage::Remote | VyrCanMessage::TxAck);
    EXPECT_EQ(read[1].message.id, 0x1ABCDEF0u);
    EXPECT_EQ(read[2].message.dlc, 8);
    EXPECT_EQ(read[2].message.data[7], 1);
}

TEST(BinaryLogFile, FlagsByteKeepsSixFlagsAndDropsTheRest)
{
    // `message` goes through file_flags to give `file`, and `file` through message_flags to give
    // `back`. `back` differs from `message` in the last row, where flags without a bit in the file
    // byte are lost.
    const struct
    {
        uint32_t message;
        uint8_t file;
        uint32_t back;
    } cases[] = {
        {VyrCanMessage::Extended, 0x01, VyrCanMessage::Extended},
        {VyrCanMessage::ErrorFrame, 0x02, VyrCanMessage::ErrorFrame},
        {VyrCanMessage::Remote, 0x04, VyrCanMessage::Remote},
        {VyrCanMessage::WakeUp, 0x08, VyrCanMessage::WakeUp},
        {VyrCanMessage::TxAck, 0x10, VyrCanMessage::TxAck},
        {VyrCanMessage::TxRequest, 0x20, VyrCanMessage::TxRequest},
        {VyrCanMessage::Extended | VyrCanMessage::Remote | VyrCanMessage::TxAck, 0x15,
         VyrCanMessage::Extended | VyrCanMessage::Remote | VyrCanMessage::TxAck},
        // Not stored: CAN FD, transceiver error, overruns.
        {VyrCanMessage::FdFrame | VyrCanMessage::BitRateSwitch | VyrCanMessage::TransceiverError |
             VyrCanMessage::HardwareOverrun | VyrCanMessage::Extended,
         0x01, VyrCanMessage::Extended},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BinaryLogFile::file_flags(c.message), c.file) << std::hex << c.message;
        EXPECT_EQ(BinaryLogFile::message_flags(c.file), c.back) << std::hex << c.message;
    }
    // A damaged file's bits 6 and 7 stand for no flag.
    EXPECT_EQ(BinaryLogFile::message_flags(0xC0), 0u);
    // Bits 6 and 7 must not disturb the six below them either: 0xFF reads as 0x3F does.
    EXPECT_EQ(BinaryLogFile::message_flags(0xFF), BinaryLogFile::message_flags(0x3F));
}

TEST_F(BinaryLogFileTest, ReaderOnCraftedRecords)
{
    const Bytes start = record({22, 1, 1});
    const Bytes end = record({22, 255});
    // A frame with delta 10, id 0x55 and two data bytes. Since every copy adds 10 to the time, the
    // times expected below tell which records the reader counted.
    const Bytes message = record({22, 2, 2, 0, 0, 0, 10, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0xBB});
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    Bytes dlc12 = message;
    dlc12[2] = 12;
    // A record of 30 bytes whose first 22 are an ordinary message. A reader that stepped on by 22
    // instead of by the length byte would land in the 0xEE bytes and miss the message behind it.
    Bytes longer = message;
    longer[0] = 30;
    longer.resize(30, 0xEE);
    // Cut behind the delta time, which is still 10. The message after it is expected at 10, not
    // 20, so the delta of a skipped record must not be added.
    Bytes shorter(message.begin(), message.begin() + 10);
    shorter[0] = 10;

    // Each row: the file and the results of reading it to the end, with the
    // length and time of each frame read.
    const struct
    {
        const char *name;
        Bytes file;
        // Result, dlc and time of each read up to the end of the data. A second start record does
        // not set the time back: two messages with delta 10 read as 10 and 20 across it, also
        // behind an end record.
        std::vector<std::tuple<int, int, uint32_t>> reads;
    } cases[] = {
        {"start and end only", join({start, end}), {}},
        {"one message", join({start, message, end}), {{0, 2, 10}}},
        {"second start record passed over", join({start, message, start, message}), {{0, 2, 10}, {0, 2, 20}}},
        // A log in append mode writes each measurement behind the last one's end record.
        {"measurement appended behind an end record",
         join({start, message, end, start, message, end}),
         {{0, 2, 10}, {0, 2, 20}}},
        {"dlc 12 reads as 8", join({start, dlc12}), {{0, 8, 10}}},
        {"longer record read whole", join({start, longer, message}), {{0, 2, 10}, {0, 2, 20}}},
        {"short record skipped", join({start, shorter, message}), {{LogFile::InvalidContents, 0, 0}, {0, 2, 10}}},
        {"unknown type ends the data", join({start, message, record({22, 7}), message}), {{0, 2, 10}}},
        {"truncated record", join({start, message, Bytes(message.begin(), message.begin() + 12)}), {{0, 2, 10}}},
        {"longer record cut in its extra bytes",
         join({start, message, Bytes(longer.begin(), longer.begin() + 25)}),
         {{0, 2, 10}}},
        {"length below 3", join({start, Bytes{2, 2}, message}), {}},
        // Files of another kind: no start record of 22 bytes first.
        {"no start record", join({message, message}), {{LogFile::InvalidContents, 0, 0}}},
        {"start record of another length", join({record({21, 1}, 21), message}), {{LogFile::InvalidContents, 0, 0}}},
        {"cut start record", Bytes(start.begin(), start.begin() + 10), {{LogFile::InvalidContents, 0, 0}}},
        {"empty file", {}, {{LogFile::InvalidContents, 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The string is built from a pair of iterators, so the zero bytes in the records don't end
        // it early.
        write_file(path("c.wbl"), std::string(c.file.begin(), c.file.end()));
        BinaryLogFile log;
        log.set_file_name(path("c.wbl").c_str());
        log.set_write_mode(LogFile::ReadMode);
        // Opening succeeds for the foreign and empty files too: their contents are judged at the
        // first read.
        ASSERT_EQ(log.open(), 0);
        for (const auto &[result, dlc, time] : c.reads) {
            // Whatever the message held before is not taken for the frame's.
            VyrCanMessage read = log_frame(999, 77, 0x7, VyrCanMessage::Extended, {1, 2, 3, 4, 5}, 3);
            // Fills the whole data array, beyond the eight bytes a record carries, so the check
            // below sees whether the reader cleared the rest. dlc and time must be overwritten as
            // well, even when the read answers InvalidContents, where both are expected as 0.
            std::fill(std::begin(read.data), std::end(read.data), 0xEE);
            ASSERT_EQ(log.read_message(read), result);
            EXPECT_EQ(read.dlc, dlc);
            EXPECT_EQ(read.time, time);
            EXPECT_EQ(read.time_fraction, 0);
            EXPECT_TRUE(std::all_of(read.data + 8, std::end(read.data), [](uint8_t byte) { return byte == 0; }));
        }
        VyrCanMessage read;
        // The end follows in every row, also after InvalidContents, so a refused file reports its
        // error once. Truncated records and a length below 3 end the data in the same way, without
        // an error of their own.
        EXPECT_EQ(log.read_message(read), LogFile::EndOfFile);
        log.close();
    }

    BinaryLogFile closed;
    VyrCanMessage read;
    EXPECT_EQ(closed.read_message(read), LogFile::NoFilename);
}

// Two measurements logged in append mode both read back, the second's
// frames behind the first's.
TEST_F(BinaryLogFileTest, EveryMeasurementOfAnAppendedFileReadsBack)
{
    BinaryLogFile log;
    ASSERT_EQ(write_log(log, path("a.wbl"), {whole_ms_frame(1000, 1, 0, {}), whole_ms_frame(1010, 2, 0, {})}), 0);
    log.set_write_mode(LogFile::Append);
    ASSERT_EQ(log.open(), 0);
    // An open leaves the log stopped, and a stopped log takes messages without writing them.
    log.set_stopped(false);
    ASSERT_EQ(log.log_message(whole_ms_frame(5000, 3, 0, {})), 0);
    ASSERT_EQ(log.log_message(whole_ms_frame(5030, 4, 0, {})), 0);
    ASSERT_EQ(log.close(), 0);
    // Two measurements of four records each: start, two messages, end.
    ASSERT_EQ(file_bytes(path("a.wbl")).size(), 8u * BinaryLogFile::record_size);

    BinaryLogFile reader;
    std::vector<std::pair<uint32_t, uint32_t>> read;
    for (const ReadRecord &record : read_log(reader, path("a.wbl")))
        read.emplace_back(record.message.id, record.message.time);
    // The deltas in the file are 0, 10, 0 and 30, since the second measurement starts from 0
    // again. The reader sums them across both: 0, 10, 10, 40. The gap from 1010 to 5000 is not
    // stored.
    EXPECT_EQ(read, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 10}, {3, 10}, {4, 40}}));
}

// A log is opened anew at each measurement: the writer's first frame starts
// at 0 again, and a reader reads each file from its own start.
TEST_F(BinaryLogFileTest, ReopenedLogStartsAnew)
{
    BinaryLogFile log;
    ASSERT_EQ(write_log(log, path("first.wbl"), {whole_ms_frame(1000, 1, 0, {}), whole_ms_frame(1010, 2, 0, {})}), 0);
    ASSERT_EQ(write_log(log, path("second.wbl"), {whole_ms_frame(5, 3, 0, {}), whole_ms_frame(25, 4, 0, {})}), 0);
    // Each byte is 0x16, which is 22: the length byte fits a start record, but the type byte is 22
    // instead of 1, so the type must be checked too.
    write_file(path("foreign.wbl"), std::string(BinaryLogFile::record_size, '\x16'));

    BinaryLogFile reader;
    // All three files go through the one reader, so a time or position kept from the file before
    // would show in the next result.
    const auto times = [&](const char *name) {
        std::vector<std::pair<int, uint32_t>> read;
        for (const ReadRecord &record : read_log(reader, path(name)))
            read.emplace_back(record.result, record.message.time);
        return read;
    };
    using Reads = std::vector<std::pair<int, uint32_t>>;
    EXPECT_EQ(times("first.wbl"), (Reads{{0, 0}, {0, 10}}));
    EXPECT_EQ(times("second.wbl"), (Reads{{0, 0}, {0, 20}}));
    EXPECT_EQ(times("foreign.wbl"), (Reads{{LogFile::InvalidContents, 0}}));
}

// A file that does not open is reported and nothing is written to it or
// counted; a reader leaves its file as it was and closes without an error.
TEST_F(BinaryLogFileTest, OpenFailuresAndReadersWriteNothing)
{
    BinaryLogFile log;
    VyrCanMessage read;
    // Two ways for an open to fail: reading a file that does not exist, and writing into a folder
    // that does not exist.
    for (const auto &[mode, name] :
         {std::pair{LogFile::ReadMode, "absent.wbl"}, std::pair{LogFile::Overwrite, "missing/new.wbl"}}) {
        log.set_write_mode(mode);
        log.set_file_name(path(name).c_str());
        EXPECT_EQ(log.open(), LogFile::UnableToOpenFile) << name;
        EXPECT_FALSE(log.is_open());
        EXPECT_EQ(log.read_message(read), LogFile::NoFilename);
        // A frame handed to the log that did not open is not counted as written.
        log.set_stopped(false);
        EXPECT_EQ(log.log_message(whole_ms_frame(5, 1, 0, {1})), 0);
        EXPECT_EQ(log.byte_count(), 0u);
        EXPECT_EQ(log.close(), 0);
    }

    ASSERT_EQ(write_log(log, path("t.wbl"), {whole_ms_frame(5, 1, 0, {1})}), 0);
    // Compared after the reader has closed, which would show an end record written by a log in
    // read mode.
    const std::string written = read_file(path("t.wbl"));
    BinaryLogFile reader;
    reader.set_write_mode(LogFile::ReadMode);
    reader.set_file_name(path("t.wbl").c_str());
    ASSERT_EQ(reader.open(), 0);
    EXPECT_EQ(reader.read_message(read), 0);
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(read_file(path("t.wbl")), written);
}

// The buffer filled so that the end record needs it written out, on a
// device that takes nothing: the close fails, and the file is closed.
TEST(BinaryLogFile, EndRecordThatFindsNoRoomFailsTheClose)
{
    BinaryLogFile log;
    log.set_file_name("/dev/full");
    log.set_write_mode(LogFile::Overwrite);
    ASSERT_EQ(log.open(), 0);
    log.set_stopped(false);
    // The start record takes one place in the buffer and the loop, counting from 1, fills the
    // others. Every message is therefore held in memory and returns 0, and the end record at the
    // close is the first that forces a write to the device.
    const size_t records_that_fit = LogFile::output_buffer_size / BinaryLogFile::record_size;
    for (size_t i = 1; i < records_that_fit; ++i)
        ASSERT_EQ(log.log_message(whole_ms_frame(uint32_t(i), 1, 0, {})), 0) << i;
    EXPECT_EQ(log.close(), LogFile::WriteError);
    EXPECT_FALSE(log.is_open());
}

TEST_F(BinaryLogFileTest, RealCaptureReadsBackAsWritten)
{
    VYR_REQUIRE_TESTDATA();
    const std::vector<VyrCanMessage> frames = read_candump(testdata_dir() + "/canlog/savvycan/examples/candump.log");
    // Guards the comparison below, which would pass with nothing to compare if the capture were
    // read as empty.
    ASSERT_EQ(frames.size(), 12974u);
    BinaryLogFile log;
    ASSERT_EQ(write_log(log, path("capture.wbl"), frames), 0);
    EXPECT_EQ(log.message_count(), frames.size());

    BinaryLogFile reader;
    const std::vector<ReadRecord> read = read_log(reader, path("capture.wbl"));
    ASSERT_EQ(read.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const VyrCanMessage &in = frames[i];
        const VyrCanMessage &out = read[i].message;
        ASSERT_EQ(read[i].result, 0) << i;
        // The times read back begin at 0, so this equality needs a capture whose first frame is at
        // time 0.
        ASSERT_EQ(out.time, in.time) << i;
        ASSERT_EQ(out.id, in.id) << i;
        ASSERT_EQ(out.flags, in.flags) << i;
        ASSERT_EQ(out.dlc, in.dlc) << i;
        // Compares all eight bytes, also those behind the frame's dlc.
        ASSERT_EQ(memcmp(out.data, in.data, 8), 0) << i;
    }
}

} // namespace
