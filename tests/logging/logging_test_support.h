#pragma once
// Helpers of the log-file tests: frames from a real candump log, whole files
// written and read back, and a small network database.
#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "core/candb_network.h"
#include "interfaces/can/vyr_can_if.h"
#include "core/frames/vyr_can_message.h"
#include "windows/logging/log_file.h"
#include "tests/common/open_descriptors.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vyr_test {

// A CAN frame as a log file holds it: its time in milliseconds and the
// fraction of the next one, identifier, flags, data and channel.
inline VyrCanMessage log_frame(uint32_t time, uint8_t fraction, uint32_t id, uint32_t flags, std::vector<uint8_t> data,
                               uint8_t channel = 0)
{
    VyrCanMessage message;
    message.time = time;
    message.time_fraction = fraction;
    message.id = id;
    message.flags = flags;
    message.channel = channel;
    message.dlc = uint8_t(data.size());
    std::copy(data.begin(), data.end(), message.data);
    return message;
}

// The same at a whole millisecond.
inline VyrCanMessage whole_ms_frame(uint32_t time, uint32_t id, uint32_t flags, std::vector<uint8_t> data,
                                    uint8_t channel = 0)
{
    return log_frame(time, 0, id, flags, std::move(data), channel);
}

// Dates in the tests are in UTC.
inline void use_utc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

// A test with a folder of its own for its files, and dates in UTC.
class LogDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        use_utc();
        ASSERT_TRUE(m_dir.isValid());
    }
    std::string path(const char *name) const { return m_dir.filePath(name).toStdString(); }

    QTemporaryDir m_dir;
};

using vyr_test::open_descriptors;

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The frames of a candump -L log ("(seconds) can0 123#1122", "##" for CAN FD
// with its flag digit, "R" for a remote frame); times in ms from the first frame.
inline std::vector<VyrCanMessage> read_candump(const std::string &path)
{
    std::vector<VyrCanMessage> frames;
    std::ifstream in(path);
    std::string stamp, bus, frame;
    double first = -1;
    while (in >> stamp >> bus >> frame) {
        const double seconds = std::stod(stamp.substr(1));
        if (first < 0)
            first = seconds;
        VyrCanMessage message;
        message.time = uint32_t((seconds - first) * 1000.0 + 0.5);
        message.channel = uint8_t(bus.back() - '0');
        const size_t hash = frame.find('#');
        message.id = uint32_t(std::stoul(frame.substr(0, hash), nullptr, 16));
        if (hash > 3)
            message.flags |= VyrCanMessage::Extended;
        std::string data = frame.substr(hash + 1);
        if (!data.empty() && data[0] == '#') {
            message.flags |= VyrCanMessage::FdFrame;
            if ((data[1] - '0') & 1)
                message.flags |= VyrCanMessage::BitRateSwitch;
            data = data.substr(2);
        } else if (data == "R") {
            message.flags |= VyrCanMessage::Remote;
            data.clear();
        }
        message.dlc = uint8_t(data.size() / 2);
        for (size_t i = 0; i < message.dlc; ++i)
            message.data[i] = uint8_t(std::stoul(data.substr(2 * i, 2), nullptr, 16));
        frames.push_back(message);
    }
    return frames;
}

// A CAN interface whose database has one network with the messages (name,
// identifier, extended).
inline std::unique_ptr<VyrCanIf> interface_with_database(
    const std::vector<std::tuple<const char *, uint32_t, bool>> &messages)
{
    auto cluster = std::make_unique<CANdbCluster>();
    auto network = std::make_unique<CANdbNetwork>();
    for (const auto &[name, id, extended] : messages) {
        auto message = std::make_unique<CANdbMessage>(name);
        message->id = id;
        message->extended = extended;
        network->insert_message(std::move(message));
    }
    cluster->add_network(std::move(network));
    auto can_if = std::make_unique<VyrCanIf>("CAN", nullptr, nullptr);
    can_if->set_databases(std::move(cluster));
    return can_if;
}

// Logs the frames into a new file (logging starts at once) and closes it.
inline int write_log(LogFile &log, const std::string &path, const std::vector<VyrCanMessage> &frames)
{
    log.set_file_name(path.c_str());
    log.set_write_mode(LogFile::Overwrite);
    if (const int result = log.open())
        return result;
    log.set_stopped(false);
    for (const VyrCanMessage &frame : frames)
        if (const int result = log.log_message(frame))
            return result;
    return log.close();
}

struct ReadRecord
{
    int result;
    VyrCanMessage message;
};

// Records are alike when their results, times, frames and data agree.
inline bool operator==(const ReadRecord &a, const ReadRecord &b)
{
    const VyrCanMessage &x = a.message, &y = b.message;
    return a.result == b.result && x.time == y.time && x.time_fraction == y.time_fraction && x.id == y.id &&
        x.flags == y.flags && x.channel == y.channel && x.dlc == y.dlc && std::equal(x.data, x.data + x.dlc, y.data);
}

inline void PrintTo(const ReadRecord &record, std::ostream *out)
{
    *out << "{" << LogFile::result_name(record.result) << " " << record.message.time << " ms, id " << std::hex
         << record.message.id << std::dec << "}";
}

// Every record up to the end of the file or the first error, each read into
// a fresh message, or all into one message as a replay reads them (then
// nothing a frame leaves in the message may reach the next).
enum class ReadInto { FreshMessages, OneMessage };
inline std::vector<ReadRecord> read_log(LogFile &log, const std::string &path,
                                        ReadInto into = ReadInto::FreshMessages)
{
    std::vector<ReadRecord> records;
    log.set_file_name(path.c_str());
    log.set_write_mode(LogFile::ReadMode);
    if (const int result = log.open())
        return {{result, {}}};
    VyrCanMessage message;
    for (;;) {
        if (into == ReadInto::FreshMessages)
            message = VyrCanMessage();
        const int result = log.read_message(message);
        if (result == LogFile::EndOfFile)
            break;
        records.push_back({result, message});
        if (result != LogFile::Success)
            break;
    }
    log.close();
    return records;
}

// Every record up to the end of the file, the refused ones among them (a
// replay skips those and goes on); at most `limit` of them.
inline std::vector<ReadRecord> read_through(LogFile &log, const std::string &path, size_t limit = 100000)
{
    std::vector<ReadRecord> records;
    log.set_file_name(path.c_str());
    log.set_write_mode(LogFile::ReadMode);
    if (const int result = log.open())
        return {{result, {}}};
    while (records.size() < limit) {
        ReadRecord record{};
        record.result = log.read_message(record.message);
        if (record.result == LogFile::EndOfFile)
            break;
        records.push_back(record);
    }
    log.close();
    return records;
}

// The text with the line put in after its first `frames` frame lines (those
// that begin with a digit after their blanks); 0 puts it first.
inline std::string with_line_after_frames(const std::string &text, int frames, const std::string &line)
{
    if (frames == 0)
        return line + text;
    std::string out;
    std::istringstream in(text);
    int seen = 0;
    for (std::string current; std::getline(in, current);) {
        out += current + "\n";
        const size_t first = current.find_first_not_of(" \t");
        if (first != std::string::npos && isdigit(static_cast<unsigned char>(current[first])) && ++seen == frames)
            out += line;
    }
    return out;
}

} // namespace vyr_test
