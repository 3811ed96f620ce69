#pragma once
// The line reader of the text logs: lines of any length in bounded memory.
#include "settings/line_ends.h"

#include <cstddef>
#include <cstdio>
#include <memory>

namespace log_text {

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
    void reset();
    // The next line into the buffer (limit + 1 bytes at least), without its
    // line end (LF, CR LF or CR alone), its leading blanks and tabs dropped,
    // terminated by a zero byte. The whole line is consumed whatever it
    // holds, up to its line end or the end of the file; only it is. Its
    // length counts the blanks and not the line end: a line of up to `limit`
    // characters is a Line; a longer one is TooLong, its start (from its
    // first other character) kept, so that a line of blanks before a frame
    // still shows the frame; the rest is passed over piece by piece. A line
    // that holds a zero byte is no text (NotText), whatever its length.
    LineRead read_line(FILE *file, char *line, size_t limit);

private:
    // The next piece of a line: up to its line end (passed over, line_end
    // true) or the end of what the buffer holds. False at the end of the file
    // or when it fails (ferror).
    bool next_piece(FILE *file, const char *&piece, size_t &length, bool &line_end);

    std::unique_ptr<char[]> m_buffer; // made by the first read
    size_t m_next = 0;                // the first byte not yet handed out
    size_t m_end = 0;                 // the end of what the buffer holds
    line_ends::LineCutter m_cutter;   // a CR LF may span two reads
};

} // namespace log_text
