#include "settings/line_ends.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace line_ends {

const char *find_line_end(const char *p, const char *end)
{
#ifdef __SSE2__
    // 32 bytes a step while as many remain: a log line is found in two or
    // three steps, and a file without a line end is crossed at memory speed.
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    for (; end - p >= 32; p += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const unsigned low_ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(low, line_feed), _mm_cmpeq_epi8(low, carriage_return))));
        const unsigned high_ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(high, line_feed), _mm_cmpeq_epi8(high, carriage_return))));
        if (const unsigned ends = low_ends | high_ends << 16)
            return p + __builtin_ctz(ends);
    }
#endif
    while (p < end && !begins_line_end(*p))
        ++p;
    return p;
}

bool LineCutter::cut(const char *p, const char *end, const char *&text, const char *&text_end, const char *&next)
{
    if (m_after_carriage_return && p < end) {
        m_after_carriage_return = false;
        if (*p == '\n')
            ++p;
    }
    text = p;
    text_end = find_line_end(p, end);
    if (text_end == end) {
        next = end;
        return false;
    }
    next = text_end + line_end_length(text_end, end);
    // A CR as the piece's last byte: its LF, if it has one, begins the next piece.
    m_after_carriage_return = *text_end == '\r' && text_end + 1 == end;
    return true;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const char *line_end = find_line_end(p, end);
        lines.emplace_back(p, size_t(line_end - p));
        p = line_end == end ? end : line_end + line_end_length(line_end, end);
    }
    return lines;
}

} // namespace line_ends
