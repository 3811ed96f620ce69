#include "editor/dax_message_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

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
            output_piece(m_pending.data() + piece, capacity);
            piece += capacity;
        }
        output_piece(m_pending.data() + piece, line_end - piece);
    }
    m_pending.erase(0, begin);
    // An unfinished line of capacity characters or more leaves in pieces too.
    while (m_pending.size() >= capacity) {
        output_piece(m_pending.data(), capacity);
        m_pending.erase(0, capacity);
    }
}

OutputRing::OutputRing(int size, int indent) : m_buffer(size_t(std::max(2, size))), m_indent(indent) {}

void OutputRing::grow(int needed)
{
    std::vector<char> bigger(size_t(std::max(2 * size(), needed)));
    const int count = used();
    for (int i = 0, from = m_read; i < count; ++i, from = next(from))
        bigger[size_t(i)] = m_buffer[size_t(from)];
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
    for (int i = 0; i < n; ++i) {
        m_buffer[size_t(m_write)] = data[i];
        m_write = next(m_write);
    }
    return n;
}

bool OutputRing::breakable(int prefix, int width) const
{
    int column = prefix;
    for (int at = m_read;; at = next(at)) {
        const char c = m_buffer[size_t(at)];
        if (++column > width && (c == ' ' || c == '\t'))
            return true;
        if (at == m_scan)
            return false;
    }
}

int OutputRing::get_line(char *out, int max, int width)
{
    if (m_read == m_write || max < 1)
        return -1;
    while (m_buffer[size_t(m_scan)] != '\n' && next(m_scan) != m_write)
        m_scan = next(m_scan);
    const int prefix = m_continuation && m_indent < width / 2 ? std::min(m_indent, max - 1) : 0;
    if (m_buffer[size_t(m_scan)] != '\n' && (width == 0 || !breakable(prefix, width)))
        return -1;

    int length = 0;
    for (; length < prefix; ++length)
        out[length] = ' ';
    bool line_ended = false;
    while (length < max - 1) {
        const int at = m_read;
        const char c = m_buffer[size_t(at)];
        out[length++] = c;
        m_read = next(m_read);
        if (at == m_scan) {
            line_ended = true;
            break;
        }
        if (width != 0 && length > width && (c == ' ' || c == '\t'))
            break;
    }
    // Broken at a blank or at the size of out, the rest follows as a continuation.
    m_continuation = !line_ended;
    m_scan = m_read;
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n'))
        --length;
    out[length] = '\0';
    return length;
}
