/*
 * Writes CAN frames as fixed-column text lines under a descriptive header and reads such text back
 * into frames. open() resets the per-file state, then either writes the header or sets reading
 * defaults that the file's own header lines correct. On reading, the first line that begins with a
 * digit ends the header and settles which formatter reads the extra columns. A frame line is then
 * taken apart from left to right, from the time stamp to the channel and the last columns. Writer
 * and reader rely on the same column positions, so a change to one needs the matching change to
 * the other.
 */
#include "windows/logging/ascii_log_file.h"

#include "forms/dialog_log_to_file_ascii_parameters.h"
#include "core/candb_cluster.h"
#include "core/frames/hex_digit.h"
#include "settings/qtb_config.h"
#include "interfaces/can/id_formatter.h"
#include "windows/logging/ascii_parameters_dialog.h"
#include "windows/logging/log_text.h"

#include <QCheckBox>
#include <QRadioButton>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

using namespace log_text;

namespace {

constexpr int separator_length = 88;
// Eight bytes take 23 characters in hex (8 x 2 digits and 7 blanks) and 31 in decimal (8 x 3 and
// 7), so both widths leave two blanks before the counter's own field.
constexpr int hex_data_width = 25;
constexpr int decimal_data_width = 33;
// Added to an extended identifier for the database lookup, so that standard 0x123 and extended
// 0x123 (key 0x80000123) are different keys.
constexpr uint32_t extended_key_bit = 0x80000000u;

// A header line that records a setting: the flag is set by the first word
// and cleared by the second.
void read_setting(const char *line, const char *key, const char *on_word, const char *off_word, bool &flag)
{
    // A line with the key but neither word leaves the flag alone, so the default from open() stays
    // in force.
    if (!strstr(line, key))
        return;
    if (strstr(line, on_word))
        flag = true;
    else if (strstr(line, off_word))
        flag = false;
}

// The number that fills [begin, end) in the base; false for any other
// character or a value above the maximum.
bool parse_whole_number(const char *begin, const char *end, int base, uint32_t maximum, uint32_t &value)
{
    // An empty range is no number; without this test it would come out as 0.
    if (begin == end)
        return false;
    uint64_t number = 0;
    for (const char *c = begin; c != end; ++c) {
        const int digit = hex_digit_value(*c);
        if (digit < 0 || digit >= base)
            return false;
        // The maximum is tested after each digit, so the 64-bit number cannot overflow, however
        // long the word is.
        number = number * uint64_t(base) + uint64_t(digit);
        if (number > maximum)
            return false;
    }
    value = uint32_t(number);
    return true;
}

// A line of the header the writer writes (or of a file converted from the
// Archivant logger), or a comment.
bool is_header_line(const char *line)
{
    // The caller has skipped the leading blanks, so the indented rule under the title is
    // recognised by its first character too.
    if (*line == '=' || *line == '#')
        return true;
    // A key may stand anywhere in the line: the title "Vyr CAN Log" has another word before it.
    for (const char *key : {"CAN Log", "Created:", "Settings:", "Format of data field:", "Format of id field:", "Time:",
                            "CAN Database for Id:", "Plugin:", "Converted from Archivant", "CAN Identifier"})
        if (strstr(line, key))
            return true;
    return false;
}

// A frame identifier has at most 29 bits.
constexpr uint32_t max_identifier = 0x1FFFFFFF;
// The identifier field is this wide: numbers right-aligned, names left-aligned
// (a longer name widens it).
constexpr int identifier_width = 20;
// Between the identifier and the formatter's first column: two blanks, the
// five flag letters, two blanks.
constexpr int flag_field_offset = 2;
constexpr int flag_field_width = 5;
constexpr int flags_to_columns = flag_field_offset + flag_field_width + 2;

// The flag of a letter of the flag field; false for a character that is none.
bool flag_of_letter(char c, uint32_t &flag)
{
    // If a letter that write_message() puts out were missing here, the reader would refuse the
    // whole line.
    switch (c) {
    case 'T': flag = VyrCanMessage::TxAck; return true;
    case 'Q': flag = VyrCanMessage::TxRequest; return true;
    case 'X': flag = VyrCanMessage::Extended; return true;
    case 'W': flag = VyrCanMessage::WakeUp; return true;
    case 'R': flag = VyrCanMessage::Remote; return true;
    case '+': flag = VyrCanMessage::BitRateSwitch; return true;
    case 'L': flag = VyrCanMessage::FdFrame; return true;
    // Written, but not kept on reading.
    case 'E': case 'o': case '#': flag = 0; return true;
    default: return false;
    }
}

// The text of a formatter column that starts at the cursor and is `width`
// characters wide (a longer text runs on to the next blank; without a width
// the column is the next word), blanks removed. The cursor moves past it.
std::string column_text_at(const char *&cursor, int width)
{
    const char *end = cursor;
    // With width 4, "  12" gives "12" and the cursor moves by four. If the last character within
    // the width is no blank, the text may go on, so the end moves to the end of that word and
    // "12345" is taken whole.
    if (width > 0) {
        for (int i = 0; i < width && !is_line_end(*end); ++i)
            ++end;
        if (end > cursor && !is_blank(end[-1]))
            end = word_end(end);
    } else {
        end = word_end(skip_blanks(cursor));
    }
    // In an all-blank column skip_blanks() runs on into later text; taking the smaller pointer
    // gives an empty text instead of a negative length.
    const char *first = std::min(skip_blanks(cursor), end);
    std::string text(first, size_t(end - first));
    cursor = end;
    return text;
}

// A decimal number that ends at a blank or the line's end; false for any
// other character or a value above the maximum. The cursor moves past it.
bool parse_decimal_word(const char *&cursor, uint32_t maximum, uint32_t &value)
{
    uint64_t number = 0;
    const char *c = cursor;
    for (; is_digit(*c); ++c) {
        number = number * 10 + uint64_t(*c - '0');
        if (number > maximum)
            return false;
    }
    // The cursor has not moved yet, so a refused word such as "12a" leaves it at the word's start.
    if (c == cursor || !(is_blank(*c) || is_line_end(*c)))
        return false;
    value = uint32_t(number);
    cursor = c;
    return true;
}

// The counter and channel after the data: both are optional (hand-made lines
// end after the data), a channel needs a counter before it.
int parse_counter_and_channel(const char *&cursor, VyrCanMessage &message)
{
    cursor = skip_blanks(cursor);
    if (is_line_end(*cursor))
        return LogFile::Success;
    // The counter must be a number, but its value is dropped. Without a channel after it the
    // message keeps its default channel.
    uint32_t counter = 0;
    if (!parse_decimal_word(cursor, UINT32_MAX, counter))
        return LogFile::InvalidContents;
    cursor = skip_blanks(cursor);
    if (is_line_end(*cursor))
        return LogFile::Success;
    uint32_t channel = 0;
    if (!parse_decimal_word(cursor, UINT8_MAX, channel))
        return LogFile::InvalidContents;
    message.channel = uint8_t(channel);
    return LogFile::Success;
}

} // namespace

AsciiLogFile::AsciiLogFile() = default;
AsciiLogFile::~AsciiLogFile()
{
    // The writer calls this format's own functions: it stops while they are
    // still there, before the base's destructor runs.
    stop_writer();
}

std::string AsciiLogFile::date_time_text(time_t time)
{
    tm local {};
    localtime_r(&time, &local);
    char text[64];
    // tm_year counts from 1900, hence the addition; tm_wday and tm_mon count from 0 and serve
    // directly as indexes.
    snprintf(text, sizeof text, "%s %s %d %02d:%02d:%02d %d", week_days[local.tm_wday], months[local.tm_mon],
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    return text;
}

bool AsciiLogFile::write_line(const char *text, size_t length)
{
    return write_text(text, length) && write_text("\r\n", 2);
}

int AsciiLogFile::open()
{
    // The base opens the file first, because write_header() below already writes to it.
    if (const int result = LogFile::open())
        return result;
    m_counter = 0;
    m_first_message = true;
    if (write_mode() == ReadMode) {
        // Reading replaces the configured options with these fixed values. Header lines found
        // later override them one by one; a file without such lines is read as hex with relative
        // times.
        m_data_hex = true;
        m_id_hex = true;
        m_use_candb_for_id = true;
        m_abs_time = false;
        m_header_mode = true;
        m_leading_lines.reset();
        m_accumulated_ms = 0;
        m_accumulated_us = 0;
        m_plugin_name.clear();
        m_column_formatter = nullptr;
        m_own_formatter.reset();
        m_columns_unknown = false;
        return Success;
    }
    return write_header();
}

std::string AsciiLogFile::separator() const
{
    // Header and footer share this rule, which grows with the formatter's columns; a negative
    // column width counts as 0.
    int length = separator_length;
    if (const IdFormatter *formatter = id_formatter())
        for (int column = 0; column < formatter->column_count(); ++column)
            length += std::max(formatter->column_width(column), 0);
    return std::string(size_t(length), '=');
}

int AsciiLogFile::write_header()
{
    const IdFormatter *formatter = id_formatter();
    std::vector<std::string> lines = {
        std::string(33, ' ') + "Vyr CAN Log",
        std::string(33, ' ') + "===========",
        "",
        "Created: " + date_time_text(time(nullptr)),
        "",
        "Settings:",
        std::string("   Format of data field: ") + (m_data_hex ? "HEX" : "DEC"),
        std::string("   Format of id field: ") + (m_id_hex ? "HEX" : "DEC"),
        std::string("   Time: ") + (m_abs_time ? "Absolute" : "Relative"),
        std::string("   CAN Database for Id: ") + (m_use_candb_for_id ? "ON" : "OFF"),
    };
    // The reader uses this name, up to its first blank, to find the formatter again. A formatter
    // without a name gets no line, and name_gives_id() then turns down names that depend on its
    // columns.
    if (formatter && !formatter->name().empty())
        lines.push_back("   Plugin: " + formatter->name());
    lines.push_back("");
    // The titles of the formatter's columns before the data and after the counter.
    std::string titles[2];
    if (formatter) {
        for (int column = 0; column < formatter->column_count(); ++column) {
            std::string title = formatter->column_title(column) ? formatter->column_title(column) : "";
            // The title is padded to the column width but not cut: "Src" in a width of 6 gets
            // three blanks. A negative width is raised to 0 before the cast, which would otherwise
            // turn it into a huge size.
            title.resize(std::max(title.size(), size_t(std::max(formatter->column_width(column), 0))), ' ');
            // The bool serves as the index: 0 for columns before the data, 1 for those after the
            // counter.
            titles[formatter->column_after_counter(column)] += title;
        }
    }
    lines.push_back("        Time        CAN Identifier  Flags  " + titles[0]
                    + " DLC Data                          Counter Ch" + titles[1]);
    lines.push_back(separator());
    for (const std::string &line : lines)
        if (!write_line(line.data(), line.size()))
            return WriteError;
    return Success;
}

int AsciiLogFile::close()
{
    bool footer_written = true;
    // The footer has to go out while the file is still open. The base is closed even if that
    // fails, and an error from closing takes precedence over the footer's.
    if (file() && write_mode() != ReadMode) {
        const std::string footer = separator() + "\r\n\r\n";
        footer_written = write_text(footer.data(), footer.size());
    }
    const int result = LogFile::close();
    return result == Success && !footer_written ? WriteError : result;
}

int AsciiLogFile::write_comment(const char *text)
{
    if (!file())
        return Success;
    // The leading '#' makes read_message() pass over the line, as frames begin with a digit.
    const std::string line = std::string("# ") + text + " (" + date_time_text(time(nullptr)) + ")";
    return write_line(line.data(), line.size()) ? Success : WriteError;
}

// Looks for a database name by the frame's own identifier first, then by the formatter's view of
// it. The name is written only if it is short enough and name_gives_id() confirms that the reader
// gets the frame's identifier back from it; otherwise the number is written.
char *AsciiLogFile::put_identifier(char *out, const VyrCanMessage &message) const
{
    const bool extended = message.flags & VyrCanMessage::Extended;
    if (m_use_candb_for_id && database()) {
        const CANdbMessage *found = database()->find_message_by_id(message.id | (extended ? extended_key_bit : 0));
        if (!found && id_formatter())
            found = database()->find_message_by_id(id_formatter()->display_id(message));
        const int length = found ? int(found->name.size()) : 0;
        if (length > 0 && length <= max_name_length && name_gives_id(*found, message)) {
            memcpy(out, found->name.data(), size_t(length));
            return put_blanks(out + length, identifier_width - length);
        }
    }
    return m_id_hex ? put_hex(out, message.id, identifier_width) : put_decimal(out, message.id, identifier_width);
}

bool AsciiLogFile::name_gives_id(const CANdbMessage &found, const VyrCanMessage &message) const
{
    if (found.id == message.id)
        return true;
    // Found through the formatter's view of the identifier: the reader
    // applies the line's columns to the named message's identifier.
    const IdFormatter *formatter = id_formatter();
    if (!formatter || formatter->name().empty())
        return false;
    // Replays what the reader will do: start from the named message's identifier and let each
    // non-empty column change it. If the database has 0x100 and the frame is 0x123, the name is
    // accepted only when the columns turn 0x100 into 0x123.
    uint32_t id = found.id;
    for (int column = 0; column < formatter->column_count(); ++column) {
        char text[IdFormatter::max_column_text + 1];
        formatter->column_text(message, column, text);
        const char *first = skip_blanks(text);
        const std::string word(first, size_t(word_end(first) - first));
        if (!word.empty() && !formatter->read_column_text(id, column, word.c_str()))
            return false;
    }
    return id == message.id;
}

char *AsciiLogFile::put_columns(char *out, const char *end, const VyrCanMessage &message, bool after_counter) const
{
    const IdFormatter *formatter = id_formatter();
    for (int column = 0; column < formatter->column_count(); ++column) {
        if (formatter->column_after_counter(column) != after_counter)
            continue;
        char text[IdFormatter::max_column_text + 1];
        const int length = std::min(formatter->column_text(message, column, text), IdFormatter::max_column_text);
        // Counts the separating blank and the wider of column width and text, so a column is
        // written whole or not at all; once one does not fit, the later ones are dropped too.
        if (out + 1 + std::max(formatter->column_width(column), length) > end)
            break; // the line is full
        if (after_counter)
            *out++ = ' ';
        // Right-aligns the text: three characters in a width of 5 get two blanks. A longer text
        // gets none and runs over the width, which column_text_at() allows for.
        for (int pad = formatter->column_width(column) - length; pad > 0; --pad)
            *out++ = ' ';
        memcpy(out, text, size_t(length));
        out += length;
    }
    return out;
}

int AsciiLogFile::write_message(const VyrCanMessage &message, uint32_t &bytes_written)
{
    bytes_written = 0;
    if (!file())
        return Success;
    if (m_first_message) {
        m_base_time = message.time;
        m_first_message = false;
    }
    ++m_counter;
    // Relative time is the distance to the previous frame, with 0 for the first: frames at 1000,
    // 1250 and 1300 ms are written as 0, 250 and 50. The unsigned difference stays right when the
    // 32-bit time wraps round.
    const uint32_t t = m_abs_time ? message.time : message.time - m_base_time;
    m_base_time = message.time;
    // The line is built in place; blank runs may reach past its end.
    char *const line = output_space(line_size + 2 + max_blank_run);
    if (!line)
        return WriteError;
    char *out = line;

    // 3723004 ms is written as 1:02:03.004 in the first format and as 3723.004 in the second. A
    // 32-bit count of milliseconds reaches 4294967 seconds, seven digits, so the eight-character
    // field is wide enough.
    if (m_time_format == HoursMinutesSeconds) {
        // The hours take as many digits as they need: a measurement may run past 99 hours.
        out = put_decimal(out, t / 3600000, 2);
        *out++ = ':';
        out = put_two_digits(out, t / 60000 % 60);
        *out++ = ':';
        out = put_two_digits(out, t / 1000 % 60);
        *out++ = '.';
        out = put_three_digits(out, t % 1000);
    } else if (m_time_format == Seconds) {
        out = put_decimal(out, t / 1000 % 100000000, 8);
        *out++ = '.';
        out = put_three_digits(out, t % 1000);
    }
    out = put_blanks(out, 2);

    const uint32_t flags = message.flags;
    const bool error_frame = flags & VyrCanMessage::ErrorFrame;
    // An error frame has no identifier; blanks of the same width keep the flags in their place.
    out = error_frame ? put_blanks(out, 20) : put_identifier(out, message);

    // Five cells of one character, blank when unset, so that parse_fixed_fields() finds them by
    // position. Where flags share a cell the first one tested wins: a wake-up hides an FD mark. An
    // extended frame with TxAck gives "X  T ".
    out = put_blanks(out, 2);
    *out++ = flags & VyrCanMessage::Extended ? 'X' : ' ';
    *out++ = flags & VyrCanMessage::WakeUp             ? 'W'
             : flags & VyrCanMessage::TransceiverError ? 'E'
             : flags & VyrCanMessage::FdFrame          ? 'L'
                                                       : ' ';
    *out++ = flags & VyrCanMessage::Remote ? 'R' : flags & VyrCanMessage::BitRateSwitch ? '+' : ' ';
    *out++ = flags & VyrCanMessage::TxAck ? 'T' : flags & VyrCanMessage::TxRequest ? 'Q' : ' ';
    *out++ = flags & VyrCanMessage::SoftwareOverrun ? 'o' : flags & VyrCanMessage::HardwareOverrun ? '#' : ' ';
    out = put_blanks(out, 2);

    const IdFormatter *formatter = id_formatter();
    if (formatter)
        out = put_columns(out, line + line_size, message, false);

    char *data;
    if (error_frame) {
        // The blanks stand for the three characters of the length and the two after it, so the
        // text starts where data bytes would.
        out = put_blanks(out, 5);
        data = out;
        out = put_text(out, "ERROR FRAME");
    } else {
        const int length = message.dlc > VyrCanMessage::max_data ? VyrCanMessage::max_data : message.dlc;
        out = put_decimal(out, uint32_t(length), 3);
        out = put_blanks(out, 2);
        data = out;
        for (int i = 0; i < length; ++i) {
            if (i)
                *out++ = ' ';
            if (m_data_hex) {
                *out++ = hex_digits[message.data[i] >> 4];
                *out++ = hex_digits[message.data[i] & 0xF];
            } else {
                out = put_decimal(out, message.data[i], 3);
            }
        }
    }
    // data - out is minus the number of characters written, so the sum is what is missing from the
    // fixed width: three hex bytes take 8 characters and get 17 blanks.
    out = put_blanks(out, int(data - out) + (m_data_hex ? hex_data_width : decimal_data_width));
    out = put_decimal(out, m_counter, 12);
    // A blank keeps a channel of three digits apart from the counter.
    out = put_decimal(out, message.channel, message.channel >= 100 ? 4 : 3);
    if (formatter)
        out = put_columns(out, line + line_size, message, true);

    *out++ = '\r';
    *out++ = '\n';
    // Only the characters really built are committed, not the spare room requested above.
    bytes_written = uint32_t(out - line);
    commit_output(bytes_written);
    return Success;
}

void AsciiLogFile::find_column_formatter()
{
    if (m_plugin_name.empty())
        return;
    const IdFormatter *own = id_formatter();
    // The object's own formatter is borrowed when its name matches. Otherwise one is created and
    // kept in m_own_formatter, which must live as long as m_column_formatter points to it.
    if (own && own->name() == m_plugin_name) {
        m_column_formatter = own;
        return;
    }
    m_own_formatter = create_id_formatter(m_plugin_name.c_str());
    m_column_formatter = m_own_formatter.get();
    // Lines with columns that no formatter can read are refused one by one.
    m_columns_unknown = !m_column_formatter;
}

int AsciiLogFile::read_message(VyrCanMessage &message)
{
    message = VyrCanMessage();
    if (!file())
        return NoFilename;
    char line[line_size + 1];
    const char *cursor;
    for (;;) {
        const LineRead read = read_text_line(line, line_size);
        if (read == LineRead::Failed)
            return ReadError;
        // If the file ends before any frame and held nothing but unrecognised text, it is refused
        // as no log of this format.
        if (read == LineRead::EndOfFile)
            return m_header_mode && m_leading_lines.only_other_text() ? InvalidContents : EndOfFile;
        if (read == LineRead::NotText)
            return InvalidContents;
        cursor = skip_blanks(line);
        // A frame line over the limit is one invalid line where it stands:
        // it does not end the header, whose settings may follow it.
        if (read == LineRead::TooLong && is_digit(*cursor))
            return InvalidContents;
        // Settings count only up to the first frame, so a later comment that happens to contain a
        // key cannot change how the following lines are read.
        if (m_header_mode) {
            if (!is_digit(*cursor))
                m_leading_lines.note(cursor, is_header_line(cursor));
            // A converted file starts out with absolute times; a "Time:" setting read after this
            // line can still change that.
            if (strstr(cursor, "Converted from Archivant"))
                m_abs_time = true;
            read_setting(cursor, "Format of data field:", "HEX", "DEC", m_data_hex);
            read_setting(cursor, "Format of id field:", "HEX", "DEC", m_id_hex);
            read_setting(cursor, "Time:", "Absolute", "Relative", m_abs_time);
            read_setting(cursor, "CAN Database for Id:", "ON", "OFF", m_use_candb_for_id);
            static const char plugin_key[] = "Plugin:";
            if (strncmp(cursor, plugin_key, sizeof plugin_key - 1) == 0) {
                const char *name = skip_blanks(cursor + sizeof plugin_key - 1);
                m_plugin_name.assign(name, size_t(word_end(name) - name));
            }
            // The formatter is chosen only here, when the whole header, and with it any "Plugin:"
            // line, has been seen.
            if (is_digit(*cursor)) {
                m_header_mode = false;
                find_column_formatter();
            }
        }
        if (is_digit(*cursor))
            break;
    }

    // Time stamp: [[hours:]minutes:]seconds[.fraction], up to six fraction digits.
    uint64_t number = 0, hours = 0, minutes = 0, seconds = 0;
    // The weight runs from 100000 down to 1 and then to 0, so a seventh fraction digit and those
    // after it add nothing.
    uint32_t microseconds = 0, weight = 100000;
    int colons = 0;
    bool fraction = false;
    for (;; ++cursor) {
        const char c = *cursor;
        if (is_digit(c)) {
            if (fraction) {
                microseconds += uint32_t(c - '0') * weight;
                weight /= 10;
            } else {
                number = number * 10 + uint64_t(c - '0');
            }
        } else if (c == ':') {
            if (fraction || colons == 2)
                return InvalidTimestamp;
            // The fields shift as colons arrive. In 1:02:03.004 the first colon stores 1 as
            // minutes; the second moves it to hours and stores 2 as minutes; the point then stores
            // 3 as seconds.
            if (colons++ == 1)
                hours = minutes;
            minutes = number;
            number = 0;
        } else if (c == '.') {
            if (fraction)
                return InvalidTimestamp;
            fraction = true;
            seconds = number;
        } else {
            break;
        }
    }
    if (!fraction)
        seconds = number;
    message.time = uint32_t((seconds + minutes * 60 + hours * 3600) * 1000 + microseconds / 1000);
    // The part below a millisecond, in units of 10 us from 0 to 99: a fraction of .123456 gives
    // 123 ms and 45 here.
    message.time_fraction = uint8_t(microseconds % 1000 / 10);

    const int result = parse_after_time(cursor, message);
    if (result == Success)
        accumulate_relative_time(message);
    return result;
}

int AsciiLogFile::parse_identifier(const char *&cursor, bool left_aligned, bool &by_name, uint32_t &id) const
{
    const char *const end = word_end(cursor);
    // The limit is 32 bits and not 29, so that a slightly too large number is still recognised as
    // one and refused at the end as InvalidId; anything longer is treated as a name.
    const bool is_number = parse_whole_number(cursor, end, m_id_hex ? 16 : 10, UINT32_MAX, id);
    // A name that looks like a number ("ACC", "123") is a name where names
    // stand, when the database knows it.
    const CANdbMessage *found = nullptr;
    if (database() && (!is_number || left_aligned))
        found = database()->find_message(std::string(cursor, size_t(end - cursor)).c_str());
    cursor = end;
    by_name = found != nullptr;
    if (found) {
        id = found->id;
        return Success;
    }
    if (!is_number)
        return database() ? IdLookupError : InvalidId;
    // Wider identifiers would wrap or set the marker bits of other fields.
    return id <= max_identifier ? Success : InvalidId;
}

int AsciiLogFile::parse_fixed_fields(const char *time_end, const char *id_end, const char *&cursor,
                                     VyrCanMessage &message, std::string *column_texts) const
{
    // The identifier field starts two blanks after the time stamp.
    const char *const field_end = std::max(time_end + 2 + identifier_width, id_end);
    // The length is checked before the flags and the blanks around them are looked at, so a short
    // line is refused and not read past its end.
    const size_t needed = size_t(field_end - time_end) + flags_to_columns;
    if (strnlen(time_end, needed) < needed)
        return InvalidFlags;
    // After a number the field ends 22 characters behind the time stamp, the flags stand at 24 to
    // 28 and the first column starts at 31. A longer name shifts all of this to the right.
    const char *const flags = field_end + flag_field_offset;
    if (!is_blank(field_end[0]) || !is_blank(field_end[1]) || !is_blank(flags[flag_field_width]) ||
        !is_blank(flags[flag_field_width + 1]))
        return InvalidFlags;
    for (int i = 0; i < flag_field_width; ++i) {
        uint32_t flag = 0;
        if (!is_blank(flags[i]) && !flag_of_letter(flags[i], flag))
            return InvalidFlags;
        message.flags |= flag;
    }
    cursor = field_end + flags_to_columns;
    // Texts of the columns after the counter stay empty here; parse_after_time() fills them once
    // it has passed the data.
    for (int column = 0; column < m_column_formatter->column_count(); ++column)
        if (!m_column_formatter->column_after_counter(column))
            column_texts[column] = column_text_at(cursor, m_column_formatter->column_width(column));
    return Success;
}

int AsciiLogFile::parse_after_time(const char *time_end, VyrCanMessage &message)
{
    if (m_columns_unknown)
        return InvalidContents;
    const char *cursor = skip_blanks(time_end);
    // Tested before the identifier, because an error frame's identifier field is blank and the
    // next word would be mistaken for one. Flags and columns of such a line are not read.
    if (const char *error_frame = strstr(cursor, "ERROR FRAME")) {
        message.flags = VyrCanMessage::ErrorFrame;
        cursor = error_frame + strlen("ERROR FRAME");
        return parse_counter_and_channel(cursor, message);
    }

    // Names stand left-aligned after the time stamp's two blanks, numbers
    // right-aligned in the identifier field.
    const char *const id_start = cursor;
    bool by_name = false;
    uint32_t id = 0;
    // A name starts 2 characters after the time stamp, a right-aligned number of nine digits 13
    // after it, so a limit of 3 tells them apart and tolerates one extra blank.
    if (const int result = parse_identifier(cursor, id_start - time_end <= 3, by_name, id))
        return result;

    // The formatter's column texts by column; the writer puts the flags and
    // the columns before the length at fixed places then.
    const IdFormatter *const formatter = m_column_formatter;
    std::vector<std::string> column_texts(size_t(formatter ? formatter->column_count() : 0));
    if (formatter) {
        // A name must start exactly, and a number end exactly, where put_identifier() places it,
        // since the flags and columns that follow are found by counting from there.
        const bool aligned = by_name ? id_start == time_end + 2 : cursor == time_end + 2 + identifier_width;
        if (!aligned)
            return InvalidContents;
        // The cursor goes in twice: by value as the identifier's end, and by reference as the
        // position to continue from.
        if (const int result = parse_fixed_fields(time_end, cursor, cursor, message, column_texts.data()))
            return result;
        cursor = skip_blanks(cursor);
    } else {
        // Without a formatter the flag letters may stand in any order and spacing; the first
        // character that is none of them ends the run and must be the length's first digit.
        for (cursor = skip_blanks(cursor);; cursor = skip_blanks(cursor + 1)) {
            uint32_t flag = 0;
            if (!flag_of_letter(*cursor, flag))
                break;
            message.flags |= flag;
        }
    }

    if (!is_digit(*cursor))
        return InvalidFlags;
    int length = *cursor++ - '0';
    if (is_digit(*cursor))
        length = length * 10 + (*cursor++ - '0');
    // The limit keeps the loop below inside message.data, as two digits can say up to 99.
    if (length > VyrCanMessage::max_data)
        length = VyrCanMessage::max_data;
    message.dlc = uint8_t(length);

    const int base = m_data_hex ? 16 : 10;
    for (int i = 0; i < length; ++i) {
        cursor = skip_blanks(cursor);
        uint32_t value;
        // A value must fit in a byte: 256 in decimal or 1FF in hex is refused, not cut down.
        if (!parse_number(cursor, base, value) || value > 0xFF)
            return InvalidData;
        message.data[i] = uint8_t(value);
    }
    if (const int result = parse_counter_and_channel(cursor, message))
        return result;

    if (formatter) {
        // The columns after the counter, each after a blank.
        for (int column = 0; column < formatter->column_count(); ++column) {
            if (!formatter->column_after_counter(column))
                continue;
            // Steps over the one blank that put_columns() writes before such a column. At the
            // line's end the cursor stays, and the column's text is empty.
            if (!is_line_end(*cursor))
                ++cursor;
            column_texts[size_t(column)] = column_text_at(cursor, formatter->column_width(column));
        }
        // The columns give a named message's identifier the frame's own
        // parts; a number must agree with them.
        uint32_t from_columns = id;
        // Goes through the columns in the same order, and skips empty texts, as name_gives_id()
        // does. If the two differed, the writer would use names that lead the reader to another
        // identifier.
        for (int column = 0; column < formatter->column_count(); ++column) {
            const std::string &text = column_texts[size_t(column)];
            if (!text.empty() && !formatter->read_column_text(from_columns, column, text.c_str()))
                return InvalidId;
        }
        if (!by_name && from_columns != id)
            return InvalidId;
        id = from_columns;
    }
    message.id = id;
    return Success;
}

void AsciiLogFile::accumulate_relative_time(VyrCanMessage &message)
{
    if (m_abs_time)
        return;
    m_accumulated_ms += message.time;
    // time_fraction counts 10 us steps, the sum microseconds. Two fractions of 60 add up to 1200
    // us: one millisecond is carried over and 200 us remain, given out as 20.
    m_accumulated_us += uint32_t(message.time_fraction) * 10;
    if (m_accumulated_us >= 1000) {
        m_accumulated_ms += m_accumulated_us / 1000;
        m_accumulated_us %= 1000;
    }
    message.time = m_accumulated_ms;
    message.time_fraction = uint8_t(m_accumulated_us / 10);
}

bool AsciiLogFile::setup_dialog(QWidget *parent)
{
    const std::unique_ptr<DialogLogToFileAsciiParameters> dialog(make_ascii_parameters_dialog(false, parent));
    if (!dialog)
        return false;
    (m_time_format == HoursMinutesSeconds ? dialog->rb_time_hhmmss_msec : dialog->rb_time_sec_msec)->setChecked(true);
    (m_data_hex ? dialog->rb_data_hex : dialog->rb_data_dec)->setChecked(true);
    (m_id_hex ? dialog->rb_id_hex : dialog->rb_id_dec)->setChecked(true);
    (m_abs_time ? dialog->rb_abs_time : dialog->rb_rel_time)->setChecked(true);
    dialog->cb_candb->setChecked(m_use_candb_for_id);
    // Nothing has been stored up to here, so cancelling leaves the options untouched.
    if (dialog->exec() != QDialog::Accepted)
        return false;

    const int time_format = dialog->rb_time_hhmmss_msec->isChecked() ? HoursMinutesSeconds : Seconds;
    const bool data_hex = dialog->rb_data_hex->isChecked();
    const bool id_hex = dialog->rb_id_hex->isChecked();
    const bool abs_time = dialog->rb_abs_time->isChecked();
    const bool use_candb = dialog->cb_candb->isChecked();
    // Compared before the members are overwritten; accepting the dialog without a change returns
    // false, just as cancelling does.
    const bool changed = time_format != m_time_format || data_hex != m_data_hex || id_hex != m_id_hex ||
                         abs_time != m_abs_time || use_candb != m_use_candb_for_id;
    m_time_format = time_format;
    m_data_hex = data_hex;
    m_id_hex = id_hex;
    m_abs_time = abs_time;
    m_use_candb_for_id = use_candb;
    return changed;
}

void AsciiLogFile::write_options(QtbConfigGroup *group)
{
    LogFile::write_options(group);
    // The keys must stay the same as in read_options(), or a saved setting would not be found
    // again.
    group->write_int("time_format", m_time_format);
    group->write_bool("data_hex", m_data_hex);
    group->write_bool("id_hex", m_id_hex);
    group->write_bool("use_candb_for_id", m_use_candb_for_id);
    group->write_bool("abs_time", m_abs_time);
}

void AsciiLogFile::read_options(QtbConfigGroup *group)
{
    LogFile::read_options(group);
    // The values given here differ from those open() sets for reading a file: absolute times and
    // plain numbers here, relative times and database names there.
    m_time_format = group->read_int("time_format", Seconds);
    m_data_hex = group->read_bool("data_hex", true);
    m_id_hex = group->read_bool("id_hex", true);
    m_use_candb_for_id = group->read_bool("use_candb_for_id", false);
    m_abs_time = group->read_bool("abs_time", true);
}
