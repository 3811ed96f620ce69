#include "windows/logging/log_line_reader.h"

#include <algorithm>
#include <cstring>

namespace log_text {

bool LineReader::next_piece(FILE *file, const char *&piece, size_t &length)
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

LineRead LineReader::read_line(FILE *file, char *line, size_t limit)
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
