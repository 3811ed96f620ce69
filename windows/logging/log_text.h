#pragma once
// Helpers of the text log formats: fields put into a line buffer and the
// scanning of a line read back. Header-only, for the writers' hot paths.
#include "core/frames/hex_digit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace log_text {

// Blank runs in a line are at most this long. They are copied whole into
// the line buffer, which has room beyond any line, and the line goes on
// after the run: one fixed-size copy instead of a loop.
constexpr int max_blank_run = 40;
inline constexpr char blanks[max_blank_run + 1] = "                                        ";
inline constexpr char hex_digits[] = "0123456789abcdef";
// Dates in log files use the English names whatever the locale says.
inline constexpr const char *week_days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline char *put_text(char *out, const char *text, size_t length)
{
    memcpy(out, text, length);
    return out + length;
}

inline char *put_text(char *out, const char *text)
{
    return put_text(out, text, strlen(text));
}

inline char *put_blanks(char *out, int count)
{
    memcpy(out, blanks, max_blank_run);
    return count > 0 ? out + count : out;
}

// value in hexadecimal (lower case), right-aligned in `width` characters filled with blanks.
inline char *put_hex(char *out, uint32_t value, int width)
{
    char digits[8];
    int count = 0;
    do {
        digits[count++] = hex_digits[value & 0xF];
        value >>= 4;
    } while (value);
    out = put_blanks(out, width - count);
    while (count)
        *out++ = digits[--count];
    return out;
}

inline char *put_hex_byte(char *out, uint8_t value)
{
    *out++ = hex_digits[value >> 4];
    *out++ = hex_digits[value & 0xF];
    return out;
}

// "00" to "99": decimal numbers are written two digits per division.
struct TwoDigits
{
    char text[200];
    constexpr TwoDigits() : text()
    {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
};
inline constexpr TwoDigits two_digits;

// value below 100 as two digits.
inline char *put_two_digits(char *out, uint32_t value)
{
    memcpy(out, two_digits.text + 2 * value, 2);
    return out + 2;
}

// value below 1000 as three digits.
inline char *put_three_digits(char *out, uint32_t value)
{
    *out++ = char('0' + value / 100);
    return put_two_digits(out, value % 100);
}

// value in decimal, right-aligned in `width` characters filled with blanks.
inline char *put_decimal(char *out, uint32_t value, int width)
{
    char digits[12];
    char *const end = digits + sizeof digits;
    char *first = end;
    while (value >= 100) {
        first -= 2;
        memcpy(first, two_digits.text + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        first -= 2;
        memcpy(first, two_digits.text + 2 * value, 2);
    } else {
        *--first = char('0' + value);
    }
    const int count = int(end - first);
    out = put_blanks(out, width - count);
    memcpy(out, first, size_t(count));
    return out + count;
}

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool is_line_end(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

inline const char *skip_blanks(const char *cursor)
{
    while (is_blank(*cursor))
        ++cursor;
    return cursor;
}

// The end of the word that starts at the cursor: the next blank or line end.
inline const char *word_end(const char *cursor)
{
    while (!is_line_end(*cursor) && !is_blank(*cursor))
        ++cursor;
    return cursor;
}

// A number that begins with a hexadecimal digit and ends at the first
// character that is not one; false when it has a digit its base lacks.
inline bool parse_number(const char *&cursor, int base, uint32_t &value)
{
    int digit = hex_digit_value(*cursor);
    if (digit < 0)
        return false;
    value = 0;
    for (; digit >= 0; digit = hex_digit_value(*++cursor)) {
        if (digit >= base)
            return false;
        value = value * uint32_t(base) + uint32_t(digit);
    }
    return true;
}

// What the lines before a text log's first frame were: lines of the
// format's own (its header, its comments) or other text. A file of text
// without one line of its format is no log of it, where one without any
// text is an empty log.
class LeadingLines
{
public:
    void reset() { m_known = m_foreign = false; }
    // A line before the first frame, its blanks skipped.
    void note(const char *line, bool of_the_format)
    {
        if (of_the_format)
            m_known = true;
        else if (!is_line_end(*line))
            m_foreign = true;
    }
    // At the end of a file that held no frame: true once when it held other
    // text only (the read answers InvalidContents, then EndOfFile).
    bool only_other_text()
    {
        const bool only = m_foreign && !m_known;
        m_foreign = false;
        return only;
    }

private:
    bool m_known = false;
    bool m_foreign = false;
};

// How reading a line of a text log ended. Failed: the file could not be read
// (errno tells why); what was read of the line is lost.
enum class LineRead { EndOfFile, Line, TooLong, NotText, Failed };

// Reads the lines of a text log through a read-ahead buffer of a fixed size,
// so that a line of any length costs that much memory and no more. It reads
// the file alone: what it read ahead is lost to other reads of the file.
class LineReader
{
public:
    static constexpr size_t buffer_size = 64 * 1024;

    // Forgets what was read ahead: a file (re)opened starts with it.
    void reset() { m_next = m_end = 0; }
    // The next line into the buffer (limit + 1 bytes at least), without its
    // line end ("\n" or "\r\n"), its leading blanks and tabs dropped,
    // terminated by a zero byte. The whole line is consumed whatever it
    // holds, up to its line feed or the end of the file; only it is. Its
    // length counts the blanks and not the line end: a line of up to `limit`
    // characters is a Line; a longer one is TooLong, its start (from its
    // first other character) kept, so that a line of blanks before a frame
    // still shows the frame; the rest is passed over piece by piece. A line
    // that holds a zero byte is no text (NotText), whatever its length.
    LineRead read_line(FILE *file, char *line, size_t limit);

private:
    // The next piece of a line: up to its line feed (kept) or the end of what
    // the buffer holds. False at the end of the file or when it fails (ferror).
    bool next_piece(FILE *file, const char *&piece, size_t &length);

    std::unique_ptr<char[]> m_buffer; // made by the first read
    size_t m_next = 0;                // the first byte not yet handed out
    size_t m_end = 0;                 // the end of what the buffer holds
};

inline bool LineReader::next_piece(FILE *file, const char *&piece, size_t &length)
{
    if (m_next == m_end) {
        if (!m_buffer)
            m_buffer.reset(new char[buffer_size]);
        m_next = 0;
        m_end = fread(m_buffer.get(), 1, buffer_size, file);
        if (m_end == 0)
            return false;
    }
    piece = m_buffer.get() + m_next;
    const void *line_feed = std::memchr(piece, '\n', m_end - m_next);
    length = line_feed ? size_t(static_cast<const char *>(line_feed) - piece) + 1 : m_end - m_next;
    m_next += length;
    return true;
}

inline LineRead LineReader::read_line(FILE *file, char *line, size_t limit)
{
    size_t length = 0; // of the line so far, without its line feed
    size_t kept = 0;   // characters in line, from the first other than a blank
    bool zero = false;
    bool started = false;
    bool line_feed = false;
    while (!line_feed) {
        const char *piece;
        size_t piece_length;
        if (!next_piece(file, piece, piece_length)) {
            if (ferror(file))
                return LineRead::Failed;
            if (!started)
                return LineRead::EndOfFile;
            break; // the file's last line, without a line feed
        }
        started = true;
        line_feed = piece[piece_length - 1] == '\n';
        if (line_feed)
            --piece_length;
        zero = zero || std::memchr(piece, '\0', piece_length) != nullptr;
        size_t start = 0;
        if (kept == 0)
            while (start < piece_length && (piece[start] == ' ' || piece[start] == '\t'))
                ++start;
        // Room for a line within the limit with the carriage return of its end.
        const size_t taken = std::min(piece_length - start, limit + 1 - kept);
        std::memcpy(line + kept, piece + start, taken);
        kept += taken;
        length += piece_length;
    }
    // A line of up to limit + 1 characters is kept whole, its last one with it.
    if (kept > 0 && length <= limit + 1 && line[kept - 1] == '\r') {
        --kept;
        --length;
    }
    line[std::min(kept, limit)] = '\0';
    if (zero)
        return LineRead::NotText;
    return length > limit ? LineRead::TooLong : LineRead::Line;
}

} // namespace log_text
