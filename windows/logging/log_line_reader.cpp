#include "windows/logging/log_line_reader.h"

#include <algorithm>
#include <cstring>

namespace log_text {

void LineReader::reset()
{
    m_next = m_end = 0;
    m_cutter.reset();
}

bool LineReader::next_piece(FILE *file, const char *&piece, size_t &length, bool &line_end)
{
    if (m_next == m_end) {
        if (!m_buffer)
            m_buffer.reset(new char[buffer_size]);
        m_next = 0;
        m_end = fread(m_buffer.get(), 1, buffer_size, file);
        if (m_end == 0)
            return false;
    }
    const char *piece_end;
    const char *next;
    line_end = m_cutter.cut(m_buffer.get() + m_next, m_buffer.get() + m_end, piece, piece_end, next);
    length = size_t(piece_end - piece);
    m_next = size_t(next - m_buffer.get());
    return true;
}

LineRead LineReader::read_line(FILE *file, char *line, size_t limit)
{
    size_t length = 0; // of the line so far, without its line end
    size_t kept = 0;   // characters in line, from the first other than a blank
    bool zero = false;
    bool started = false;
    bool line_end = false;
    while (!line_end) {
        const char *piece;
        size_t piece_length;
        if (!next_piece(file, piece, piece_length, line_end)) {
            if (ferror(file))
                return LineRead::Failed;
            if (!started)
                return LineRead::EndOfFile;
            break; // the file's last line, without a line end
        }
        if (piece_length == 0 && !line_end)
            continue; // the LF of a CR LF that the last read cut in two
        started = true;
        zero = zero || std::memchr(piece, '\0', piece_length) != nullptr;
        size_t start = 0;
        if (kept == 0)
            while (start < piece_length && (piece[start] == ' ' || piece[start] == '\t'))
                ++start;
        const size_t taken = std::min(piece_length - start, limit - kept);
        std::memcpy(line + kept, piece + start, taken);
        kept += taken;
        length += piece_length;
    }
    line[kept] = '\0';
    if (zero)
        return LineRead::NotText;
    return length > limit ? LineRead::TooLong : LineRead::Line;
}

} // namespace log_text
