#include "editor/dax_message_log.h"

#include "editor/text/dax_utf8.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

MessageLog::MessageLog(int capacity) : m_capacity(std::max(1, capacity)) {}

MessageLog::~MessageLog() = default;

void MessageLog::output_line(const char *line)
{
    std::printf("MsgLog: <%s>\n", line);
}

void MessageLog::output_piece(const char *begin, size_t length)
{
    const std::string line(begin, length);
    output_line(line.c_str());
}

size_t MessageLog::piece_length(const char *piece) const
{
    return size_t(dax_cut_between_characters(m_capacity, [piece](int i) { return piece[i]; }));
}

void MessageLog::printf(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list counting;
    va_copy(counting, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length > 0) {
        const size_t start = m_pending.size();
        m_pending.resize(start + size_t(length) + 1);
        std::vsnprintf(&m_pending[start], size_t(length) + 1, format, arguments);
        m_pending.resize(start + size_t(length));
    }
    va_end(arguments);

    // Complete lines, each in pieces of at most capacity characters.
    const size_t capacity = size_t(m_capacity);
    size_t begin = 0;
    for (size_t end; (end = m_pending.find('\n', begin)) != std::string::npos; begin = end + 1) {
        size_t line_end = end;
        if (line_end > begin && m_pending[line_end - 1] == '\r')
            --line_end;
        size_t piece = begin;
        while (line_end - piece > capacity) {
            const size_t length = piece_length(m_pending.data() + piece);
            output_piece(m_pending.data() + piece, length);
            piece += length;
        }
        output_piece(m_pending.data() + piece, line_end - piece);
    }
    m_pending.erase(0, begin);
    // An unfinished line of capacity characters or more leaves in pieces too.
    while (m_pending.size() >= capacity) {
        const size_t length = piece_length(m_pending.data());
        output_piece(m_pending.data(), length);
        m_pending.erase(0, length);
    }
}

OutputRing::OutputRing(int size, int indent) : m_buffer(size_t(std::max(2, size))), m_indent(indent) {}

void OutputRing::grow(int needed)
{
    std::vector<char> bigger(size_t(std::max(2 * size(), needed)));
    const int count = used();
    const int first = std::min(count, size() - m_read);
    std::memcpy(bigger.data(), &m_buffer[size_t(m_read)], size_t(first));
    std::memcpy(bigger.data() + first, m_buffer.data(), size_t(count - first));
    m_scan = (m_scan - m_read + size()) % size();
    m_read = 0;
    m_write = count;
    m_buffer.swap(bigger);
}

int OutputRing::put(const char *data, int n)
{
    if (n <= 0)
        return 0;
    // One byte always stays free, so that a full ring never looks empty.
    if (n > size() - used() - 1)
        grow(used() + n + 1);
    const int first = std::min(n, size() - m_write);
    std::memcpy(&m_buffer[size_t(m_write)], data, size_t(first));
    std::memcpy(m_buffer.data(), data + first, size_t(n - first));
    m_write = (m_write + n) % size();
    return n;
}

int OutputRing::find_newline(int from, int to) const
{
    while (from < to) {
        const int at = (m_read + from) % size();
        const int run = std::min(to - from, size() - at);
        if (const void *hit = std::memchr(&m_buffer[size_t(at)], '\n', size_t(run)))
            return from + int(static_cast<const char *>(hit) - &m_buffer[size_t(at)]);
        from += run;
    }
    return -1;
}

int OutputRing::find_blank(int from, int to) const
{
    for (int offset = std::max(0, from); offset < to; ++offset) {
        const char c = m_buffer[size_t((m_read + offset) % size())];
        if (c == ' ' || c == '\t')
            return offset;
    }
    return -1;
}

int OutputRing::get_line(char *out, int max, int width)
{
    if (m_read == m_write || max < 1)
        return -1;
    // The scan goes on where the last call left it: to the first line end,
    // else to the last byte there is.
    const int count = used();
    const int newline = find_newline((m_scan - m_read + size()) % size(), count);
    const int last = newline >= 0 ? newline : count - 1;
    m_scan = (m_read + last) % size();
    const int prefix = m_continuation && m_indent < width / 2 ? std::min(m_indent, max - 1) : 0;
    // A piece ends after a blank that stands beyond the width.
    const int first_breakable = width - prefix;
    if (newline < 0 && (width == 0 || find_blank(first_breakable, last + 1) < 0))
        return -1;

    // Up to the scanned byte, which ends the line, or as much as out holds.
    const int room = max - 1 - prefix;
    const bool reaches_end = last + 1 <= room;
    // Cut by the size of out, a piece ends between characters.
    int taken = reaches_end
        ? last + 1
        : dax_cut_between_characters(room, [this](int i) { return m_buffer[size_t((m_read + i) % size())]; });
    bool line_ended = reaches_end;
    if (width != 0) {
        const int blank = find_blank(first_breakable, reaches_end ? last : taken);
        if (blank >= 0) {
            taken = blank + 1;
            line_ended = false;
        }
    }
    std::memset(out, ' ', size_t(prefix));
    const int first = std::min(taken, size() - m_read);
    std::memcpy(out + prefix, &m_buffer[size_t(m_read)], size_t(first));
    std::memcpy(out + prefix + first, m_buffer.data(), size_t(taken - first));
    m_read = (m_read + taken) % size();
    // Broken at a blank or at the size of out, the rest follows as a continuation.
    m_continuation = !line_ended;
    m_scan = m_read;
    int length = prefix + taken;
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n'))
        --length;
    out[length] = '\0';
    return length;
}
