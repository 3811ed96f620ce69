#pragma once
// The line ends of every text the program reads (logs, description files,
// settings files, panels, scripts, map files): a line ends at a line feed
// (LF), at a carriage return with the line feed after it (CR LF, one line
// end) or at a carriage return alone (CR), and a file may mix them. Every
// text reader cuts its lines with these helpers, so that a file reads the
// same whichever line ends an editor or another tool gave it.
#include <cstddef>
#include <string_view>
#include <vector>

namespace line_ends {

// True for the bytes that begin a line end.
constexpr bool begins_line_end(int c)
{
    return c == '\n' || c == '\r';
}

// True when `second` belongs to the line end that `first` began: the LF of a
// CR LF.
constexpr bool continues_line_end(int first, int second)
{
    return first == '\r' && second == '\n';
}

// The bytes of the line end at p (p before end): 2 for CR LF, 1 for LF or a
// CR that no LF follows within [p, end), 0 for any other byte. A reader that
// holds only part of its text asks its next piece for the LF of a CR at the
// end of this one (LineCutter does).
inline size_t line_end_length(const char *p, const char *end)
{
    if (!begins_line_end(*p))
        return 0;
    return p + 1 < end && continues_line_end(p[0], p[1]) ? 2 : 1;
}

// The first byte of [p, end) that begins a line end, or end.
const char *find_line_end(const char *p, const char *end);

// Cuts text into lines where it comes in pieces, such as reads of a file into
// a buffer: a CR that ends one piece and the LF that begins the next are one
// line end.
class LineCutter
{
public:
    // Forgets the last piece: a text read anew starts with it.
    void reset() { m_after_carriage_return = false; }

    // The next run of [p, end): the bytes up to the next line end, or to
    // end. Passes over the LF of a CR LF that the previous piece ended in
    // the middle of, then answers where the run's text begins (`text`) and
    // ends (`text_end`) and where the next run begins (`next`, after the line
    // end). True when a line end closed the run; false when it ran to end
    // (the rest of the line comes with the next piece).
    bool cut(const char *p, const char *end, const char *&text, const char *&text_end, const char *&next);

private:
    bool m_after_carriage_return = false; // the last piece ended with a CR
};

// The lines of a whole text without their line ends. A line end at the very
// end of the text starts no further line; an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

} // namespace line_ends
