// The MDF log format: an independent reader (mdf_reader.py, which follows the
// block links) sees every block field and every frame as we wrote it; our
// own round trip; append over two measurements; files of other layouts,
// truncated files and crafted block chains refused at open; a close that
// fails on a full disc, on a write the disc refuses before it takes the next
// ones, or where the system refuses to close the file.
#include "child_process.h"
#include "logging_test_support.h"
#include "test_support.h"
#include "tests/common/eventually.h"
#include "windows/logging/mdf_can_log_file.h"
#include "tests/common/open_descriptors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

using namespace vyr_test;

namespace {

using MdfLogFileTest = LogDirTest;


// Standard, extended, remote and error frames, sent, requested and received,
// on channels 0 and 1, with fractions of a millisecond.
std::vector<VyrCanMessage> mdf_kinds_of_frames()
{
    return {
        log_frame(0, 0, 0x123, 0, {1, 2, 3}),
        log_frame(12345, 67, 0x18FF0001, VyrCanMessage::Extended, {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 0xFF}, 1),
        log_frame(12346, 99, 0x7FF, VyrCanMessage::Remote | VyrCanMessage::TxAck, {}),
        log_frame(20000, 5, 0, VyrCanMessage::ErrorFrame | VyrCanMessage::TxRequest, {}, 1),
        log_frame(30000, 1, 0x1ABCDEF, VyrCanMessage::Extended | VyrCanMessage::TxAck, {9, 8, 7, 6, 5, 4, 3, 2}),
        log_frame(4000000, 50, 0x001, VyrCanMessage::TxRequest, {0x55}),
    };
}

// The frame as the file keeps it: data beyond the length, other flags and
// an error frame's identifier and data are not stored.
VyrCanMessage as_stored(VyrCanMessage message)
{
    const uint32_t kept = VyrCanMessage::Extended | VyrCanMessage::Remote | VyrCanMessage::ErrorFrame |
        VyrCanMessage::TxAck | VyrCanMessage::TxRequest;
    message.flags &= kept;
    if (message.flags & VyrCanMessage::ErrorFrame) {
        message.flags &= ~(VyrCanMessage::Extended | VyrCanMessage::Remote);
        message.id = 0;
        message.dlc = 8;
        std::fill(std::begin(message.data), std::end(message.data), 0);
    }
    return message;
}

void expect_same_frame(const VyrCanMessage &read, const VyrCanMessage &written, size_t index)
{
    EXPECT_EQ(read.id, written.id) << index;
    EXPECT_EQ(read.flags, written.flags) << index;
    EXPECT_EQ(read.channel, written.channel) << index;
    EXPECT_EQ(read.dlc, written.dlc) << index;
    EXPECT_EQ(read.time, written.time) << index;
    EXPECT_EQ(read.time_fraction, written.time_fraction) << index;
    EXPECT_EQ(memcmp(read.data, written.data, 8), 0) << index;
}

// What mdf_reader.py makes of the file; an empty object when it failed.
QJsonObject python_read(const std::string &path)
{
    QProcess process;
    process.start(vyr_test::system_python,
                  {vyr_test::source_dir() + "/tests/logging/mdf_reader.py", "read", QString::fromStdString(path)});
    EXPECT_TRUE(process.waitForFinished(vyr_test::patience_ms));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

std::string hex(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

// Opens the log over `file` anew and starts it, as a measurement's start does;
// false when the file could not be opened.
bool start_logging(MdfCanLogFile &log, const std::string &file)
{
    log.set_file_name(file.c_str());
    log.set_write_mode(LogFile::Overwrite);
    if (log.open() != 0)
        return false;
    log.set_stopped(false);
    return true;
}

// What the log's close answers and the reason of the stop it leaves: "<answer> <reason>".
std::string close_answer_and_reason(MdfCanLogFile &log)
{
    const int closed = log.close();
    std::string reason;
    log.stop_reason(reason);
    return std::to_string(closed) + " " + reason;
}

// Sets the local time zone so that the clock reads hh:mm:ss at `now`.
void clock_reads(int hour, int minute, int second, time_t &now)
{
    now = time(nullptr);
    const long wanted = hour * 3600L + minute * 60L + second;
    const long offset = ((wanted - long(now % 86400)) % 86400 + 86400) % 86400;
    char zone[32];
    snprintf(zone, sizeof zone, "XXX-%02ld:%02ld:%02ld", offset / 3600, offset / 60 % 60, offset % 60);
    setenv("TZ", zone, 1);
    tzset();
}

TEST_F(MdfLogFileTest, OutsideReaderSeesEveryBlockAndFrame)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    MdfCanLogFile log;
    // Made at 09:59:07 local time.
    time_t made = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        clock_reads(9, 59, 7, made);
        ASSERT_EQ(write_log(log, path("t.log"), frames), 0);
        if (time(nullptr) == made)
            break;
    }
    tm local{};
    localtime_r(&made, &local);
    char date[16];
    strftime(date, sizeof date, "%d:%m:%Y", &local);
    use_utc();
    EXPECT_EQ(log.byte_count(), frames.size() * 23);

    const QJsonObject file = python_read(path("t.log"));
    ASSERT_FALSE(file.isEmpty());
    const QJsonObject id = file["id"].toObject();
    EXPECT_EQ(id["file_id"].toString(), "MDF     ");
    EXPECT_EQ(id["format_id"].toString(), "0000000000000000");
    EXPECT_EQ(id["program_id"].toString().toStdString(), hex(std::string("VYR\0\0\0\0\0", 8)));
    EXPECT_EQ(id["byte_order"].toInt(), 0);
    EXPECT_EQ(id["float_format"].toInt(), 0);
    EXPECT_EQ(id["version"].toInt(), 200);
    EXPECT_TRUE(id["rest_zero"].toBool());

    const QJsonObject hd = file["hd"].toObject();
    EXPECT_EQ(hd["size"].toInt(), 164);
    EXPECT_EQ(hd["pr"].toInt(), 0);
    EXPECT_EQ(hd["data_groups"].toInt(), 1);
    EXPECT_EQ(hd["date"].toString().toStdString(), date);
    EXPECT_EQ(hd["time"].toString(), "09:59:07");
    EXPECT_TRUE(hd["rest_zero"].toBool());
    EXPECT_EQ(file["tx_size"].toInt(), 29);
    EXPECT_EQ(file["comment"].toString().toStdString(), hex(std::string("Quorlo InternalVersion\r\x1a\0", 25)));

    const QJsonObject dg = file["dg"].toObject();
    EXPECT_EQ(dg["size"].toInt(), 24);
    EXPECT_EQ(dg["next"].toInt(), 0);
    EXPECT_EQ(dg["trigger"].toInt(), 0);
    EXPECT_EQ(dg["data"].toInt(), 228);
    EXPECT_EQ(dg["channel_groups"].toInt(), 1);
    EXPECT_EQ(dg["record_ids"].toInt(), 1);
    const QJsonObject cg = file["cg"].toObject();
    EXPECT_EQ(cg["size"].toInt(), 26);
    EXPECT_EQ(cg["next"].toInt(), 0);
    EXPECT_EQ(cg["comment"].toInt(), 0);
    EXPECT_EQ(cg["record_id"].toInt(), 1);
    EXPECT_EQ(cg["channels"].toInt(), 15);
    EXPECT_EQ(cg["record_size"].toInt(), 22);
    EXPECT_EQ(cg["records"].toInt(), int(frames.size()));
    // The blocks follow the records in their order: CC, the channels from
    // the last back to the first, CG, DG, TX.
    const int tail = 228 + 23 * int(frames.size());
    EXPECT_EQ(hd["dg"].toInt(), tail + 62 + 15 * 218 + 26);
    EXPECT_EQ(dg["cg"].toInt(), tail + 62 + 15 * 218);
    EXPECT_EQ(hd["tx"].toInt(), hd["dg"].toInt() + 24);
    EXPECT_EQ(file["file_size"].toInt(), hd["tx"].toInt() + 29);

    const struct
    {
        const char *name;
        int first_bit, bits, type, data_type;
    } channels[] = {
        {"type", 0, 8, 0, 0},     {"can", 8, 16, 0, 1},     {"id", 24, 32, 0, 1},       {"dir", 56, 8, 0, 0},
        {"rtr", 64, 8, 0, 0},     {"dlc", 72, 8, 0, 0},     {"msg[0]", 80, 8, 0, 0},    {"msg[1]", 88, 8, 0, 0},
        {"msg[2]", 96, 8, 0, 0},  {"msg[3]", 104, 8, 0, 0}, {"msg[4]", 112, 8, 0, 0},   {"msg[5]", 120, 8, 0, 0},
        {"msg[6]", 128, 8, 0, 0}, {"msg[7]", 136, 8, 0, 0}, {"msgTime", 144, 32, 1, 0},
    };
    const QJsonArray cn = file["cn"].toArray();
    ASSERT_EQ(cn.size(), 15);
    for (int i = 0; i < cn.size(); ++i) {
        const QJsonObject channel = cn[i].toObject();
        SCOPED_TRACE(channels[i].name);
        EXPECT_EQ(channel["name"].toString(), channels[i].name);
        EXPECT_EQ(channel["name_field"].toString().size(), 64);
        EXPECT_EQ(channel["first_bit"].toInt(), channels[i].first_bit);
        EXPECT_EQ(channel["bits"].toInt(), channels[i].bits);
        EXPECT_EQ(channel["type"].toInt(), channels[i].type);
        EXPECT_EQ(channel["data_type"].toInt(), channels[i].data_type);
        EXPECT_EQ(channel["size"].toInt(), 218);
        EXPECT_EQ(channel["links_zero"].toArray(), QJsonArray({0, 0, 0}));
        EXPECT_TRUE(channel["description_zero"].toBool());
        EXPECT_TRUE(channel["tail_zero"].toBool());
        // Written last to first: each links to the one before it in the file.
        EXPECT_EQ(channel["offset"].toInt(), tail + 62 + (14 - i) * 218);
        EXPECT_EQ(channel["cc"].toInt(), i == 14 ? tail : 0);
    }
    const QJsonObject cc = cn[14].toObject()["conversion"].toObject();
    EXPECT_EQ(cc["size"].toInt(), 62);
    EXPECT_EQ(cc["range_valid"].toInt(), 0);
    EXPECT_EQ(cc["min"].toDouble(), 0.0);
    EXPECT_EQ(cc["max"].toDouble(), 0.0);
    EXPECT_TRUE(cc["unit_zero"].toBool());
    EXPECT_EQ(cc["type"].toInt(), 0);
    // Seconds: the time channel counts 10 microseconds.
    EXPECT_EQ(cc["params"].toArray(), QJsonArray({0.0, 0.00001}));

    const QJsonArray records = file["records"].toArray();
    ASSERT_EQ(records.size(), int(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject record = records[int(i)].toObject();
        const VyrCanMessage written = as_stored(frames[i]);
        const bool error = written.flags & VyrCanMessage::ErrorFrame;
        EXPECT_EQ(record["record_id"].toInt(), 1);
        EXPECT_EQ(record["type"].toInt(), error ? 9 : 0);
        EXPECT_EQ(record["can"].toInt(), written.channel + 1);
        const uint32_t stored_id =
            error ? 0xFFFFu : written.id | ((written.flags & VyrCanMessage::Extended) ? 0x80000000u : 0);
        EXPECT_EQ(uint32_t(record["id"].toInt()), stored_id); // signed 32 bits
        EXPECT_EQ(record["dir"].toInt(),
                  (written.flags & VyrCanMessage::TxAck)           ? 1
                      : (written.flags & VyrCanMessage::TxRequest) ? 2
                                                                   : 0);
        EXPECT_EQ(record["rtr"].toInt(), (written.flags & VyrCanMessage::Remote) ? 1 : 0);
        EXPECT_EQ(record["dlc"].toInt(), written.dlc);
        for (int byte = 0; byte < 8; ++byte)
            EXPECT_EQ(record[QStringLiteral("msg[%1]").arg(byte)].toInt(), byte < written.dlc ? written.data[byte] : 0);
        EXPECT_EQ(record["msgTime"].toInt(), int(written.time * 100 + written.time_fraction));
        EXPECT_NEAR(record["msgTime.phys"].toDouble(), written.time / 1e3 + written.time_fraction / 1e5, 1e-9);
    }
    // The examples: 0x18FF0001 as 0x98FF0001, 12345 ms and 67 as 1234567, channel index 0 as 1.
    EXPECT_EQ(uint32_t(records[1].toObject()["id"].toInt()), 0x98FF0001u);
    EXPECT_EQ(records[1].toObject()["msgTime"].toInt(), 1234567);
    EXPECT_EQ(records[0].toObject()["can"].toInt(), 1);
}

TEST_F(MdfLogFileTest, RoundTripOverEveryKindOfFrame)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    MdfCanLogFile writer;
    ASSERT_EQ(write_log(writer, path("t.log"), frames), 0);
    MdfCanLogFile reader;
    const std::vector<ReadRecord> read = read_log(reader, path("t.log"));
    ASSERT_EQ(read.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(read[i].result, 0);
        expect_same_frame(read[i].message, as_stored(frames[i]), i);
    }

    // A file without records: a count of 0, and the end at once.
    MdfCanLogFile empty;
    ASSERT_EQ(write_log(empty, path("empty.log"), {}), 0);
    EXPECT_EQ(python_read(path("empty.log"))["cg"].toObject()["records"].toInt(), 0);
    MdfCanLogFile empty_reader;
    EXPECT_TRUE(read_log(empty_reader, path("empty.log")).empty());
    // The walk finds the blocks.
    MdfLogFile mdf;
    ASSERT_EQ(mdf.open_read(path("empty.log")), 0);
    ASSERT_EQ(mdf.channels().size(), 15u);
    EXPECT_TRUE(mdf.has_channel_group());
    // In chain order, each with its place, width and types.
    const MdfLogFile::Channel &id = mdf.channels()[2], &time = mdf.channels()[14];
    EXPECT_EQ(id.name + " " + std::to_string(id.first_bit) + " " + std::to_string(id.bits) + " " +
                  std::to_string(id.channel_type) + " " + std::to_string(id.data_type),
              "id 24 32 0 1");
    EXPECT_EQ(time.name + " " + std::to_string(time.first_bit) + " " + std::to_string(time.bits) + " " +
                  std::to_string(time.channel_type) + " " + std::to_string(time.data_type),
              "msgTime 144 32 1 0");
    EXPECT_EQ(mdf.record_count(), 0u);

    // Numbered mode takes the format's extension; delete empty files removes a file without frames.
    // The file made to take the number is not left open.
    const int open_before = open_descriptors();
    MdfCanLogFile numbered;
    numbered.set_file_name(path("trace.LOG").c_str());
    numbered.set_write_mode(LogFile::Numbered);
    numbered.set_delete_empty_files(true);
    numbered.set_format(LogFileFormat::find_by_name("Binary (mdf)"));
    ASSERT_EQ(numbered.open(), 0);
    EXPECT_EQ(numbered.actual_file_name(), path("trace000.log"));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path("trace000.log"))));
    EXPECT_EQ(numbered.close(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("trace000.log"))));
    EXPECT_EQ(open_descriptors(), open_before);
}

// A log dropped while still open (the program ending during a measurement)
// completes its file with the frames it had taken.
TEST_F(MdfLogFileTest, LogDroppedWhileOpenCompletesItsFile)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    {
        MdfCanLogFile log;
        log.set_file_name(path("t.log").c_str());
        log.set_write_mode(LogFile::Overwrite);
        ASSERT_EQ(log.open(), 0);
        log.set_stopped(false);
        for (const VyrCanMessage &frame : frames)
            ASSERT_EQ(log.log_message(frame), 0);
    }
    EXPECT_EQ(python_read(path("t.log"))["cg"].toObject()["records"].toInt(), int(frames.size()));
    MdfCanLogFile reader;
    const std::vector<ReadRecord> read = read_log(reader, path("t.log"));
    ASSERT_EQ(read.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        expect_same_frame(read[i].message, as_stored(frames[i]), i);
}

// A real capture, more records than the output buffer holds at once: each
// reads back as written, and a record holds no byte beyond its frame's length
// (the slots of the buffer are used again after each write).
TEST_F(MdfLogFileTest, RealCaptureReadsBackWithNothingBeyondEachFramesLength)
{
    VYR_REQUIRE_TESTDATA();
    const std::vector<VyrCanMessage> frames = read_candump(testdata_dir() + "/canlog/savvycan/examples/candump.log");
    ASSERT_GT(frames.size() * MdfLogFile::record_size, LogFile::output_buffer_size);
    MdfCanLogFile log;
    ASSERT_EQ(write_log(log, path("capture.log"), frames), 0);

    const std::string bytes = read_file(path("capture.log"));
    ASSERT_GE(bytes.size(), 228 + MdfLogFile::record_size * frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const char *record = bytes.data() + 228 + MdfLogFile::record_size * i;
        const size_t length = uint8_t(record[10]);
        ASSERT_EQ(length, frames[i].dlc) << i;
        ASSERT_EQ(std::string(record + 11 + length, 8 - length), std::string(8 - length, '\0')) << i;
    }
    MdfCanLogFile reader;
    const std::vector<ReadRecord> read = read_log(reader, path("capture.log"));
    ASSERT_EQ(read.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(read[i].result, 0) << i;
        ASSERT_EQ(read[i].message.time, frames[i].time) << i;
        ASSERT_EQ(read[i].message.id, frames[i].id) << i;
        ASSERT_EQ(read[i].message.flags, frames[i].flags) << i;
        ASSERT_EQ(memcmp(read[i].message.data, frames[i].data, 8), 0) << i;
    }
}

// One reader object reads a file from its first record at every open; a log
// without a file name says so and takes no frame.
TEST_F(MdfLogFileTest, ReaderOpenedAgainStartsAtTheFirstRecord)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    MdfCanLogFile writer;
    ASSERT_EQ(write_log(writer, path("t.log"), frames), 0);
    MdfCanLogFile reader;
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(read_log(reader, path("t.log")).size(), frames.size()) << pass;

    // A read takes nothing of what the message held before.
    ASSERT_EQ(reader.open(), 0);
    VyrCanMessage read = log_frame(999, 77, 0x7, VyrCanMessage::Extended | VyrCanMessage::Remote, {}, 3);
    std::fill(std::begin(read.data), std::end(read.data), 0xEE);
    ASSERT_EQ(reader.read_message(read), 0);
    expect_same_frame(read, as_stored(frames[0]), 0);
    EXPECT_TRUE(std::all_of(read.data + 3, std::end(read.data), [](uint8_t byte) { return byte == 0; }));
    while (reader.read_message(read) == 0) {}
    VyrCanMessage at_end = read;
    at_end.time = 999;
    at_end.id = 0x7;
    EXPECT_EQ(reader.read_message(at_end), LogFile::EndOfFile);
    EXPECT_EQ(at_end.time, 0u);
    EXPECT_EQ(at_end.id, 0u);
    reader.close();

    // A log that did not open takes no frame.
    MdfCanLogFile unnamed;
    EXPECT_EQ(unnamed.open(), LogFile::NoFilename);
    EXPECT_FALSE(unnamed.is_open());
    EXPECT_EQ(unnamed.read_message(read), LogFile::ReadError);
    unnamed.set_stopped(false);
    EXPECT_EQ(unnamed.log_message(frames[0]), LogFile::Failure);
    EXPECT_EQ(unnamed.byte_count(), 0u);
}

// The blocks a log writes are its own, whatever a file it read or appends to
// held (another count, two channel groups, another conversion): a log
// object that read such a file writes the next one, and one that appends
// completes it, with blocks of this layout.
TEST_F(MdfLogFileTest, WrittenBlocksTakeNothingOfTheBlocksRead)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    MdfCanLogFile writer;
    ASSERT_EQ(write_log(writer, path("t.log"), frames), 0);
    std::string odd = read_file(path("t.log"));
    const size_t tail = 228 + 23 * frames.size();
    const size_t data_group = tail + 62 + 15 * 218 + 26;
    odd[data_group + 20] = 2;        // two channel groups
    odd[tail + 54 + 7] = char(0x40); // a factor of 2.0
    std::fill_n(odd.begin() + tail + 54, 7, '\0');
    odd += std::string(100, '\x1a'); // padded behind its blocks, as a copy over a serial line leaves it
    write_file(path("odd.log"), odd);

    MdfCanLogFile log;
    ASSERT_EQ(read_log(log, path("odd.log")).size(), frames.size());
    ASSERT_EQ(write_log(log, path("new.log"), {frames[1]}), 0);
    log.set_file_name(path("odd.log").c_str());
    log.set_write_mode(LogFile::Append);
    ASSERT_EQ(log.open(), 0);
    log.set_stopped(false);
    ASSERT_EQ(log.log_message(frames[2]), 0);
    ASSERT_EQ(log.close(), 0);
    for (const auto &[name, records] : {std::pair<const char *, int>{"new.log", 1}, {"odd.log", 7}}) {
        SCOPED_TRACE(name);
        const QJsonObject file = python_read(path(name));
        EXPECT_EQ(file["cg"].toObject()["records"].toInt(), records);
        EXPECT_EQ(file["records"].toArray().size(), records);
        EXPECT_EQ(file["dg"].toObject()["channel_groups"].toInt(), 1);
        EXPECT_EQ(file["cn"].toArray()[14].toObject()["conversion"].toObject()["params"].toArray(),
                  QJsonArray({0.0, 0.00001}));
        EXPECT_EQ(file["file_size"].toInt(), 228 + 23 * records + 62 + 15 * 218 + 26 + 24 + 29);
    }
}

// A log that wrote a file and then reads one, and a log new to reading,
// close the reading clean: nothing is written to the file read.
TEST_F(MdfLogFileTest, ALogThatWroteReadsAndClosesWithoutWriting)
{
    MdfCanLogFile writer;
    ASSERT_EQ(write_log(writer, path("t.log"), mdf_kinds_of_frames()), 0);
    const std::string bytes = read_file(path("t.log"));
    for (const bool wrote_before : {true, false}) {
        SCOPED_TRACE(wrote_before ? "the log that wrote" : "a new log");
        MdfCanLogFile new_log;
        MdfCanLogFile &log = wrote_before ? writer : new_log;
        log.set_file_name(path("t.log").c_str());
        log.set_write_mode(LogFile::ReadMode);
        ASSERT_EQ(log.open(), 0);
        EXPECT_FALSE(log.mdf().writing());
        VyrCanMessage message;
        EXPECT_EQ(log.read_message(message), 0);
        EXPECT_EQ(log.close(), 0);
        EXPECT_EQ(read_file(path("t.log")), bytes);
    }
}

// Records of the layout, each with its identifier 1 and a time.
std::string raw_records(uint32_t count)
{
    std::string records(size_t(count) * MdfLogFile::record_size, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        records[i * MdfLogFile::record_size] = 1;
        records[i * MdfLogFile::record_size + 18] = char(i + 1);
    }
    return records;
}

// The file that an object was writing is completed, with its records, when
// the object is dropped or opens another file.
TEST_F(MdfLogFileTest, AFileBeingWrittenIsCompletedWhenItsObjectMovesOn)
{
    MdfCanLogFile other;
    ASSERT_EQ(write_log(other, path("other.log"), mdf_kinds_of_frames()), 0);
    const std::string records = raw_records(2);
    for (const char *next : {"dropped", "create", "append", "open_read"}) {
        SCOPED_TRACE(next);
        {
            MdfLogFile mdf;
            ASSERT_EQ(mdf.create(path("t.log")), 0);
            ASSERT_EQ(mdf.write_records(reinterpret_cast<const uint8_t *>(records.data()), 2), 0);
            const std::string way = next;
            if (way == "create") {
                EXPECT_EQ(mdf.create(path("new.log")), 0);
            } else if (way == "append") {
                EXPECT_EQ(mdf.append(path("other.log")), 0);
            } else if (way == "open_read") {
                EXPECT_EQ(mdf.open_read(path("other.log")), 0);
            }
        }
        // A file never completed has no channel group and counts no record.
        MdfLogFile reader;
        ASSERT_EQ(reader.open_read(path("t.log")), 0);
        EXPECT_TRUE(reader.has_channel_group());
        EXPECT_EQ(reader.record_count(), 2u);
        ASSERT_EQ(reader.open_read(path("other.log")), 0);
        EXPECT_EQ(reader.record_count(), mdf_kinds_of_frames().size());
    }
}

void append_file(const std::string &path, const std::string &bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// Records read back while their file is still being written (as after a
// crash), also when errno held EINTR from an earlier call; only a file open
// for writing takes records.
TEST_F(MdfLogFileTest, RecordsReadBackBeforeTheFileIsCompleted)
{
    const std::string records = raw_records(2);
    const auto *bytes = reinterpret_cast<const uint8_t *>(records.data());
    MdfLogFile mdf;
    EXPECT_EQ(mdf.write_records(bytes, 2), 1);
    EXPECT_EQ(mdf.record(0), nullptr);
    ASSERT_EQ(mdf.create(path("t.log")), 0);
    errno = EINTR;
    ASSERT_EQ(mdf.write_records(bytes, 2), 0);
    MdfLogFile reader;
    ASSERT_EQ(reader.open_read(path("t.log")), 0);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint8_t *record = reader.record(i);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(record), MdfLogFile::record_size),
                  records.substr(i * MdfLogFile::record_size, MdfLogFile::record_size))
            << i;
    }
    // A record cut short reads when its writer has completed it.
    const std::string third = raw_records(3).substr(2 * MdfLogFile::record_size);
    append_file(path("t.log"), third.substr(0, 10));
    EXPECT_EQ(reader.record(2), nullptr);
    append_file(path("t.log"), third.substr(10));
    const uint8_t *completed = reader.record(2);
    ASSERT_NE(completed, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(completed), MdfLogFile::record_size), third);
    // Out of order too.
    for (const uint32_t i : {1u, 0u}) {
        const uint8_t *record = reader.record(i);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record[18], i + 1) << i;
    }
    EXPECT_EQ(mdf.close(), 0);
    EXPECT_EQ(reader.write_records(bytes, 2), 1);
    reader.close();
    EXPECT_EQ(read_file(path("t.log")).size(), 228 + 2 * MdfLogFile::record_size + 62 + 15 * 218 + 26 + 24 + 29);
}

TEST_F(MdfLogFileTest, AppendContinuesTheFileOverTwoMeasurements)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    const std::vector<VyrCanMessage> first(frames.begin(), frames.begin() + 2);
    const std::vector<VyrCanMessage> second(frames.begin() + 2, frames.end());
    QJsonObject created;
    for (const auto *measurement : {&first, &second}) {
        MdfCanLogFile log; // append is the default write mode
        log.set_file_name(path("t.log").c_str());
        ASSERT_EQ(log.write_mode(), LogFile::Append);
        ASSERT_EQ(log.open(), 0);
        log.set_stopped(false);
        for (const VyrCanMessage &message : *measurement)
            ASSERT_EQ(log.log_message(message), 0);
        ASSERT_EQ(log.close(), 0);
        if (created.isEmpty())
            created = python_read(path("t.log"))["hd"].toObject();
    }
    // A measurement without frames leaves the earlier ones, even when empty files are deleted.
    MdfCanLogFile idle;
    idle.set_file_name(path("t.log").c_str());
    idle.set_delete_empty_files(true);
    ASSERT_EQ(idle.open(), 0);
    ASSERT_EQ(idle.close(), 0);

    const QJsonObject file = python_read(path("t.log"));
    EXPECT_EQ(file["cg"].toObject()["records"].toInt(), int(frames.size()));
    // The header keeps the date and time at which the file was made.
    ASSERT_EQ(created["date"].toString().size(), 10);
    EXPECT_EQ(file["hd"].toObject()["date"], created["date"]);
    EXPECT_EQ(file["hd"].toObject()["time"], created["time"]);
    const QJsonArray records = file["records"].toArray();
    ASSERT_EQ(records.size(), int(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        const VyrCanMessage written = as_stored(frames[i]);
        EXPECT_EQ(records[int(i)].toObject()["msgTime"].toInt(), int(written.time * 100 + written.time_fraction)) << i;
    }
    EXPECT_EQ(file["file_size"].toInt(), 228 + 23 * int(frames.size()) + 62 + 15 * 218 + 26 + 24 + 29);
    MdfCanLogFile reader;
    const std::vector<ReadRecord> read = read_log(reader, path("t.log"));
    ASSERT_EQ(read.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        expect_same_frame(read[i].message, as_stored(frames[i]), i);

    // A file of any other layout is refused and left as it was.
    VYR_REQUIRE_TESTDATA();
    const std::string candump = read_file(
        testdata_dir() + "/canlog/css-mdf4-converters/Tools/SystemTests/SocketCAN/TestData/single_can_bus_1_CAN.log");
    ASSERT_FALSE(candump.empty());
    write_file(path("candump.log"), candump);
    MdfCanLogFile log;
    log.set_file_name(path("candump.log").c_str());
    EXPECT_EQ(log.open(), LogFile::InvalidContents);
    EXPECT_FALSE(log.is_open());
    EXPECT_EQ(log.close(), 0);
    EXPECT_EQ(read_file(path("candump.log")), candump);
}

// Every read of the file up to its end: the result, and the time of each frame.
std::vector<std::pair<int, uint32_t>> read_all(const std::string &path)
{
    MdfCanLogFile log;
    log.set_file_name(path.c_str());
    log.set_write_mode(LogFile::ReadMode);
    std::vector<std::pair<int, uint32_t>> reads;
    if (const int result = log.open())
        return {{result, 0}};
    VyrCanMessage message;
    for (int result; (result = log.read_message(message)) != LogFile::EndOfFile && reads.size() < 1000;)
        reads.emplace_back(result, message.time);
    return reads;
}

// Appends one frame; the result of the open.
int append_frame(const std::string &path, const VyrCanMessage &frame)
{
    MdfCanLogFile log;
    log.set_file_name(path.c_str());
    if (const int result = log.open())
        return result;
    log.set_stopped(false);
    EXPECT_EQ(log.log_message(frame), 0);
    EXPECT_EQ(log.close(), 0);
    return 0;
}

// Sets the bytes at the offset of a copy of the file.
std::string patched(std::string bytes, size_t offset, std::initializer_list<uint8_t> values)
{
    for (uint8_t value : values)
        bytes[offset++] = char(value);
    return bytes;
}

TEST_F(MdfLogFileTest, ForeignTruncatedAndCraftedFilesAreRefused)
{
    VYR_REQUIRE_TESTDATA();
    MdfCanLogFile writer;
    ASSERT_EQ(write_log(writer, path("ours.log"), mdf_kinds_of_frames()), 0);
    const std::string ours = read_file(path("ours.log"));
    const size_t tail = 228 + 23 * mdf_kinds_of_frames().size();
    const size_t data_group = tail + 62 + 15 * 218 + 26;
    ASSERT_EQ(QProcess::execute(vyr_test::system_python,
                                {vyr_test::source_dir() + "/tests/logging/mdf_reader.py", "write33",
                                 QString::fromStdString(path("mdf330.log"))}),
              0);
    const std::string mdf4 = testdata_dir() + "/mdf/asammdf/test/asammdf/gui/resources/test_batch.mf4";
    const std::string unfinalised = testdata_dir() + "/mdf/css-api-examples/examples/other/matlab-basics/00000014.MF4";
    const std::string candump =
        testdata_dir() + "/canlog/css-mdf4-converters/Tools/SystemTests/Common/TestData/multiGeneratorCAN.log";
    // Our file with the header linking first to the block at the offset, that
    // block cut to the size: the walk's first block has no room behind it
    // (a read past its fields stops a sanitizer build).
    const auto first_block_cut = [&](size_t offset, uint8_t size) {
        return patched(patched(ours, 68, {uint8_t(offset), uint8_t(offset >> 8), 0, 0}), offset + 2, {size, 0});
    };

    // Each: the file's bytes and what opening it gives.
    const struct
    {
        const char *name;
        std::string bytes;
        int result;
    } cases[] = {
        {"MDF 4.10", read_file(mdf4), LogFile::InvalidContents},
        {"MDF 4.11 unfinalised", read_file(unfinalised), LogFile::InvalidContents},
        {"MDF 3.30 of another program", read_file(path("mdf330.log")), LogFile::InvalidContents},
        {"candump log", read_file(candump), LogFile::InvalidContents},
        {"empty", "", LogFile::InvalidContents},
        {"cut in the identification block", ours.substr(0, 40), LogFile::InvalidContents},
        {"cut in the HD block", ours.substr(0, 100), LogFile::InvalidContents},
        {"cut in the records", ours.substr(0, 228 + 23 * 2 + 5), LogFile::InvalidContents},
        {"cut in the blocks", ours.substr(0, tail + 300), LogFile::InvalidContents},
        {"HD of another size", patched(ours, 66, {165}), LogFile::InvalidContents},
        {"another file identifier", patched(ours, 0, {'M', 'D', 'G'}), LogFile::InvalidContents},
        {"a format identifier", patched(ours, 8, {'3', '.', '3', '0'}), LogFile::InvalidContents},
        {"another block at the HD's place", patched(ours, 64, {'H', 'E'}), LogFile::InvalidContents},
        {"a block size below its header", patched(ours, data_group + 2, {3, 0}), LogFile::InvalidContents},
        {"a link beyond the file", patched(ours, data_group + 8, {0xF0, 0xFF, 0xFF, 0x7F}), LogFile::InvalidContents},
        {"more records than the file holds", patched(ours, data_group - 4, {0xFF, 0xFF}), LogFile::InvalidContents},
        {"records elsewhere", patched(ours, data_group + 16, {0}), LogFile::InvalidContents},
        {"records of another size", patched(ours, data_group - 26 + 20, {30}), LogFile::InvalidContents},
        {"records without their identifier", patched(ours, data_group + 22, {0}), LogFile::InvalidContents},
        {"a header that links to the channel group, not to a data group",
         patched(ours, 68, {uint8_t(data_group - 26), uint8_t((data_group - 26) >> 8)}), LogFile::InvalidContents},
        {"a channel group shorter than its fields", patched(ours, data_group - 26 + 2, {24}),
         LogFile::InvalidContents},
        {"a data group shorter than its fields", patched(ours, data_group + 2, {20}), LogFile::InvalidContents},
        {"a first block that is a conversion shorter than its fields", first_block_cut(tail, 40),
         LogFile::InvalidContents},
        {"a first block that is a channel group shorter than its fields", first_block_cut(data_group - 26, 24),
         LogFile::InvalidContents},
        {"a first block that is a channel shorter than its fields", first_block_cut(tail + 62, 150),
         LogFile::InvalidContents},
        {"a first block too short for its second link", first_block_cut(tail, 10), LogFile::InvalidContents},
        // The conversion is not needed to read the records.
        {"a conversion shorter than its fields", patched(ours, tail + 2, {40}), 0},
        {"a block of an unknown type in the conversion's place", patched(ours, tail, {'D', 'C'}), 0},
        // A loop (the last channel back to the channel group) ends the walk; the file reads.
        {"a loop in the chain",
         patched(ours, tail + 62 + 8, {uint8_t(data_group - 26), uint8_t((data_group - 26) >> 8)}), 0},
    };
    // Refused files leave no descriptor open.
    const int descriptors = open_descriptors();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(!c.bytes.empty() || std::string(c.name) == "empty");
        write_file(path("file.log"), c.bytes);
        MdfCanLogFile log;
        const std::vector<ReadRecord> read = read_log(log, path("file.log"));
        if (c.result != 0) {
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(read[0].result, c.result);
        } else {
            EXPECT_EQ(read.size(), mdf_kinds_of_frames().size());
        }
        // Nor is it appended to: it is left as it was. (An empty file is
        // appended to as a new one.)
        if (c.result != 0 && !c.bytes.empty()) {
            EXPECT_EQ(append_frame(path("file.log"), mdf_kinds_of_frames()[0]), c.result);
            EXPECT_EQ(read_file(path("file.log")), c.bytes);
        }
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    MdfCanLogFile missing;
    EXPECT_EQ(read_log(missing, path("missing.log"))[0].result, LogFile::UnableToOpenFile);
    write_file(path("empty.log"), "");
    ASSERT_EQ(append_frame(path("empty.log"), mdf_kinds_of_frames()[1]), 0);
    EXPECT_EQ(read_all(path("empty.log")), (std::vector<std::pair<int, uint32_t>>{{0, 12345}}));
}

// The walk of the blocks ends at the link 0 that ends the chain: the first
// bytes of the file are no block, and what lies far behind the blocks (here a
// channel group with another count, behind a hole of half a gigabyte, where
// the text "    " of the identification block would point) is not read.
TEST_F(MdfLogFileTest, TheWalkEndsWhereTheChainEnds)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    MdfCanLogFile writer;
    ASSERT_EQ(write_log(writer, path("t.log"), frames), 0);
    std::string group = read_file(path("t.log")).substr(228 + 23 * frames.size() + 62 + 15 * 218, 26);
    ASSERT_EQ(group.substr(0, 2), "CG");
    group[22] = char(0xE7); // 999 records
    group[23] = 3;
    {
        QFile file(QString::fromStdString(path("t.log")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(0x20202020));
        ASSERT_EQ(file.write(group.data(), qint64(group.size())), qint64(group.size()));
    }
    std::vector<std::pair<int, uint32_t>> expected;
    for (const VyrCanMessage &frame : frames)
        expected.emplace_back(0, frame.time);
    EXPECT_EQ(read_all(path("t.log")), expected);
}

// A file that cannot be made or opened is no file of another layout, also
// for a log that refused one just before; it leaves the log closed.
TEST_F(MdfLogFileTest, AFileThatCannotBeOpenedIsNoFormatError)
{
    write_file(path("foreign.log"), "not a measurement file of this layout, and long enough for its blocks\n");
    ASSERT_TRUE(QDir(QString::fromStdString(path(""))).mkdir("folder.log"));
    const struct
    {
        LogFile::WriteMode mode;
        const char *name;
    } cases[] = {
        {LogFile::Overwrite, "missing/t.log"},
        {LogFile::Numbered, "missing/t.log"},
        {LogFile::Append, "missing/t.log"},
        {LogFile::Append, "folder.log"},
        {LogFile::ReadMode, "missing.log"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(c.mode));
        MdfCanLogFile log;
        ASSERT_EQ(read_log(log, path("foreign.log"))[0].result, LogFile::InvalidContents);
        log.set_file_name(path(c.name).c_str());
        log.set_write_mode(c.mode);
        EXPECT_EQ(log.open(), LogFile::UnableToOpenFile);
        EXPECT_FALSE(log.is_open());
    }
    // A file made after a refused one is no format error either.
    MdfLogFile mdf;
    ASSERT_EQ(mdf.open_read(path("foreign.log")), 1);
    ASSERT_TRUE(mdf.format_error());
    ASSERT_EQ(mdf.create(path("made.log")), 0);
    EXPECT_FALSE(mdf.format_error());
}

TEST_F(MdfLogFileTest, DamagedRecordIsPassedOverAndNotAppendedTo)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    MdfCanLogFile writer;
    ASSERT_EQ(write_log(writer, path("ours.log"), frames), 0);
    const std::string ours = read_file(path("ours.log"));
    const size_t tail = 228 + 23 * frames.size();
    std::vector<std::pair<int, uint32_t>> whole;
    for (const VyrCanMessage &frame : frames)
        whole.emplace_back(0, frame.time);
    VyrCanMessage later = frames[0];
    later.time = 999999;

    // The record identifier of the second record damaged: the channel group
    // counts the records behind it, which read.
    const std::string damaged = patched(ours, 228 + 23, {0x55});
    std::vector<std::pair<int, uint32_t>> expected = whole;
    expected[1] = {LogFile::InvalidContents, 0};
    write_file(path("damaged.log"), damaged);
    EXPECT_EQ(read_all(path("damaged.log")), expected);
    // Appending to it is refused, and the file is left as it was.
    EXPECT_EQ(append_frame(path("damaged.log"), later), LogFile::InvalidContents);
    EXPECT_EQ(read_file(path("damaged.log")), damaged);

    // A file whose writer ended early (no blocks, no link to them): its
    // records read up to the first that does not.
    const std::string unfinished = patched(ours.substr(0, tail), 68, {0, 0, 0, 0});
    write_file(path("unfinished.log"), unfinished);
    EXPECT_EQ(read_all(path("unfinished.log")), whole);
    const std::string damaged_unfinished = patched(unfinished, 228 + 23 * 2, {0x55});
    write_file(path("damaged_unfinished.log"), damaged_unfinished);
    const std::vector<std::pair<int, uint32_t>> first_two(whole.begin(), whole.begin() + 2);
    EXPECT_EQ(read_all(path("damaged_unfinished.log")), first_two);
    // Also for the log that wrote a file of six records just before.
    EXPECT_EQ(read_log(writer, path("damaged_unfinished.log")).size(), 2u);
    EXPECT_EQ(append_frame(path("damaged_unfinished.log"), later), LogFile::InvalidContents);
    EXPECT_EQ(read_file(path("damaged_unfinished.log")), damaged_unfinished);

    // One that ends in a record cut short is continued after its last whole record.
    write_file(path("cut.log"), unfinished + ours.substr(228, 10));
    ASSERT_EQ(append_frame(path("cut.log"), later), 0);
    expected = whole;
    expected.emplace_back(0, later.time);
    EXPECT_EQ(read_all(path("cut.log")), expected);
}

TEST_F(MdfLogFileTest, FailedCloseIsAWriteErrorWithTheDiscFullReason)
{
    MdfCanLogFile log;
    log.set_file_name("/dev/full");
    log.set_write_mode(LogFile::Overwrite);
    ASSERT_EQ(log.open(), 0);
    log.set_stopped(false);
    EXPECT_EQ(log.log_message(mdf_kinds_of_frames()[0]), 0);
    EXPECT_EQ(log.close(), LogFile::WriteError);
    EXPECT_EQ(log.system_error(), ENOSPC);
    std::string reason;
    EXPECT_TRUE(log.stop_reason(reason));
    EXPECT_EQ(reason, "Logging to file stopped due to write error; the disc may be full!\n");
    EXPECT_FALSE(log.is_open());
}

// A limit on the size of files that lifts at its first refusal, as a disc
// that has room again right after a write it refused.
void lift_file_size_limit(int)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The descriptors of this process open on the file.
std::vector<int> descriptors_of(const std::string &file)
{
    const QString target = QFileInfo(QString::fromStdString(file)).canonicalFilePath();
    std::vector<int> found;
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            found.push_back(fd.fileName().toInt());
    return found;
}

// Has the system refuse every close of the descriptor with EIO, as a network
// file system refuses the close of a file whose deferred write failed (a
// filter of this process's system calls; the descriptor stays open).
bool refuse_to_close(int fd)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{uint16_t(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A close of the file that the system refuses after every byte was written
// to it (a network file system's deferred write error) is a write error: the
// file may lack what was written last.
TEST_F(MdfLogFileTest, AFileCloseTheSystemRefusesIsAWriteError)
{
    const std::string file = path("t.log");
    const std::string answer = in_child([&] {
        MdfCanLogFile log;
        if (!start_logging(log, file))
            return std::string("open failed");
        log.log_message(mdf_kinds_of_frames()[0]);
        const std::vector<int> descriptors = descriptors_of(file);
        if (descriptors.size() != 1)
            return std::to_string(descriptors.size()) + " descriptors on the file";
        if (!refuse_to_close(descriptors[0]))
            return std::string("skip: no filter of system calls could be set");
        return close_answer_and_reason(log);
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, std::to_string(LogFile::WriteError) +
                  " Logging to file stopped due to write error; the disc may be full!\n");
    EXPECT_EQ(read_all(file), (std::vector<std::pair<int, uint32_t>>{{0, mdf_kinds_of_frames()[0].time}}));
}

// A write of records that the disc refuses at close fails the close, also
// where the disc takes the blocks written behind them; the file keeps the
// whole records that reached it.
TEST_F(MdfLogFileTest, ARecordWriteRefusedAtCloseFailsItWhenTheDiscTakesTheBlocks)
{
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    const std::string file = path("t.log");
    const std::string answer = in_child([&] {
        MdfCanLogFile log;
        if (!start_logging(log, file))
            return std::string("open failed");
        for (const VyrCanMessage &frame : frames)
            log.log_message(frame);
        // The limit falls within the fourth record.
        signal(SIGXFSZ, lift_file_size_limit);
        const rlimit limit{rlim_t(MdfLogFile::records_offset + MdfLogFile::record_size * 3 + 10), RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int closed = log.close();
        return std::to_string(closed) + " " + std::to_string(log.system_error());
    });
    EXPECT_EQ(answer, std::to_string(LogFile::WriteError) + " " + std::to_string(EFBIG));
    std::vector<std::pair<int, uint32_t>> first_three;
    for (size_t i = 0; i < 3; ++i)
        first_three.emplace_back(0, frames[i].time);
    EXPECT_EQ(read_all(file), first_three);
}

// On a file system of 1 KiB blocks the stream's buffer is smaller than the
// blocks written at close, so that it reaches the disc while they are
// written: a write of them that the disc refuses fails the close, also where
// the disc takes the blocks after it (the file lacks bytes of its blocks).
TEST_F(MdfLogFileTest, ABlockWriteRefusedAtCloseFailsItWhenTheDiscTakesTheNextOnes)
{
    const std::string image = path("disc.img");
    const std::string point = path("disc");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(point)));
    write_file(image, "");
    ASSERT_EQ(truncate(image.c_str(), 1 << 20), 0);
    if (QProcess::execute("mke2fs", {"-q", "-t", "ext2", "-b", "1024", "-F", QString::fromStdString(image)}) != 0)
        GTEST_SKIP() << "no mke2fs to make a file system of 1 KiB blocks";
    const std::vector<VyrCanMessage> frames = mdf_kinds_of_frames();
    const std::string answer = in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            system(("mount -o loop " + image + " " + point + " 2>/dev/null").c_str()) != 0)
            return std::string("skip: no loop device could be mounted");
        const std::string file = point + "/t.log";
        MdfCanLogFile log;
        if (!start_logging(log, file))
            return std::string("open failed");
        struct stat facts
        {};
        if (stat(file.c_str(), &facts) != 0 || facts.st_blksize != 1024)
            return std::string("skip: the file system's blocks are not of 1 KiB");
        for (const VyrCanMessage &frame : frames)
            log.log_message(frame);
        // The limit falls within the first kilobyte of blocks behind the records.
        signal(SIGXFSZ, lift_file_size_limit);
        const rlimit limit{rlim_t(MdfLogFile::records_offset + MdfLogFile::record_size * frames.size() + 500),
                           RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        return close_answer_and_reason(log);
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, std::to_string(LogFile::WriteError) +
                  " Logging to file stopped due to write error; the disc may be full!\n");
}

} // namespace
