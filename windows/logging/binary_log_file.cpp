#include "windows/logging/binary_log_file.h"

#include "platform/little_endian.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// Each bit of the flags byte and the message flag it stands for. Bits 6 and
// 7 stand for none: a damaged file's are dropped.
constexpr struct
{
    uint8_t file_bit;
    uint32_t message_flag;
} g_flags[] = {
    {0x01, VyrCanMessage::Extended}, {0x02, VyrCanMessage::ErrorFrame}, {0x04, VyrCanMessage::Remote},
    {0x08, VyrCanMessage::WakeUp},   {0x10, VyrCanMessage::TxAck},      {0x20, VyrCanMessage::TxRequest},
};

// The data bytes end a message record.
constexpr size_t data_offset = 14;
constexpr size_t data_size = 8;
static_assert(data_offset + data_size == BinaryLogFile::record_size, "the data bytes end the record");

} // namespace

BinaryLogFile::BinaryLogFile() = default;

BinaryLogFile::~BinaryLogFile()
{
    // The writer calls this format's own functions: it stops while they are
    // still there, before the base's destructor runs.
    stop_writer();
}

uint8_t BinaryLogFile::file_flags(uint32_t message_flags)
{
    uint8_t flags = 0;
    for (const auto &flag : g_flags)
        if (message_flags & flag.message_flag)
            flags |= flag.file_bit;
    return flags;
}

uint32_t BinaryLogFile::message_flags(uint8_t file_flags)
{
    uint32_t flags = 0;
    for (const auto &flag : g_flags)
        if (file_flags & flag.file_bit)
            flags |= flag.message_flag;
    return flags;
}

bool BinaryLogFile::write_record(const uint8_t *record)
{
    return write_text(reinterpret_cast<const char *>(record), record_size);
}

int BinaryLogFile::open()
{
    if (const int result = LogFile::open())
        return result;
    m_first_message = true;
    if (write_mode() == ReadMode) {
        m_read_time = 0;
        m_start_read = false;
        return Success;
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    uint8_t record[record_size] = {record_size, StartRecord, 1};
    little_endian::put_u16(record + 6, uint32_t(local.tm_year + 1900));
    record[8] = uint8_t(local.tm_mon + 1);
    record[9] = uint8_t(local.tm_mday);
    record[10] = uint8_t(local.tm_hour);
    record[11] = uint8_t(local.tm_min);
    record[12] = uint8_t(local.tm_sec);
    return write_record(record) ? Success : WriteError;
}

int BinaryLogFile::write_message(const VyrCanMessage &message, uint32_t &bytes_written)
{
    bytes_written = 0;
    if (!file())
        return Success;
    if (m_first_message) {
        m_previous_time = message.time;
        m_first_message = false;
    }
    // Built in the output buffer itself; a failed write of the buffer is
    // reported, as the disc-full reason needs it.
    uint8_t *const record = reinterpret_cast<uint8_t *>(output_space(record_size));
    if (!record)
        return WriteError;
    record[0] = record_size;
    record[1] = MessageRecord;
    record[2] = message.dlc;
    record[3] = message.channel;
    record[4] = file_flags(message.flags);
    record[5] = 0;
    little_endian::put_u32(record + 6, message.time - m_previous_time);
    little_endian::put_u32(record + 10, message.id);
    memcpy(record + data_offset, message.data, data_size);
    commit_output(record_size);
    m_previous_time = message.time;
    bytes_written = record_size;
    return Success;
}

int BinaryLogFile::close()
{
    if (is_open() && write_mode() != ReadMode) {
        const uint8_t record[record_size] = {record_size, EndRecord};
        if (!write_record(record)) {
            LogFile::close();
            return WriteError;
        }
    }
    return LogFile::close();
}

bool BinaryLogFile::read_start_record()
{
    uint8_t record[record_size];
    if (fread_unlocked(record, 1, record_size, file()) == record_size && record[0] == record_size &&
        record[1] == StartRecord)
        return true;
    fseeko(file(), 0, SEEK_END);
    return false;
}

int BinaryLogFile::read_message(VyrCanMessage &message)
{
    message = VyrCanMessage();
    if (!file())
        return NoFilename;
    if (!m_start_read) {
        m_start_read = true;
        if (!read_start_record())
            return InvalidContents;
    }
    uint8_t record[record_size];
    for (;;) {
        if (fread_unlocked(record, 1, 2, file()) != 2 || record[0] < 3)
            return EndOfFile;
        const size_t length = record[0];
        const size_t kept = std::min<size_t>(length, record_size) - 2;
        if (fread_unlocked(record + 2, 1, kept, file()) != kept)
            return EndOfFile;
        // A longer record than ours: its extra bytes are passed over.
        for (size_t extra = length - 2 - kept; extra > 0; --extra)
            if (getc_unlocked(file()) == EOF)
                return EndOfFile;
        // A file logged in append mode holds each measurement behind the
        // end record of the one before.
        if (record[1] == StartRecord || record[1] == EndRecord)
            continue;
        if (record[1] != MessageRecord)
            return EndOfFile;
        // A short record lacks fields; what it holds is not a frame.
        if (length < size_t(record_size))
            return InvalidContents;
        break;
    }
    message.dlc = std::min<uint8_t>(record[2], 8);
    message.channel = record[3];
    message.flags = message_flags(record[4]);
    message.id = little_endian::get_u32(record + 10);
    memcpy(message.data, record + data_offset, data_size);
    m_read_time += little_endian::get_u32(record + 6);
    message.time = m_read_time;
    return Success;
}
