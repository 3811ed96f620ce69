// The line-end rule of the text readers: LF, CR LF and a lone CR each end a
// line, in a whole text and in one cut into pieces anywhere.
#include "settings/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using line_ends::LineCutter;

// Texts and their lines; a line end at the very end starts no further line.
const struct
{
    std::string text;
    std::vector<std::string> lines;
} kTexts[] = {
    {"", {}},
    {"a", {"a"}},
    {"a\n", {"a"}},
    {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
    {"\r\n\r\r\n\n", {"", "", "", ""}},
    {"\n\r", {"", ""}},
    {"a\r\rb", {"a", "", "b"}},
    {"a\n\rb", {"a", "", "b"}},
    // A line end past the 32 bytes the search takes a step, and one in each half of a step.
    {std::string(40, 'x') + "\r" + std::string(15, 'y') + "\n" + std::string(20, 'z'),
     {std::string(40, 'x'), std::string(15, 'y'), std::string(20, 'z')}},
    {std::string(31, 'x') + "\r\n" + std::string(64, 'y'), {std::string(31, 'x'), std::string(64, 'y')}},
};

TEST(LineEnds, AWholeTextSplitsAtEachKindOfLineEnd)
{
    for (const auto &c : kTexts) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> lines;
        for (const std::string_view line : line_ends::split_lines(c.text))
            lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines);
    }
}

// The text cut into pieces at the two places given (every pair is tried), as
// a reader that refills a buffer gets it: the same lines as from the whole.
TEST(LineEnds, TextInPiecesCutsAsTheWhole)
{
    for (const auto &c : kTexts) {
        for (size_t first = 0; first <= c.text.size(); ++first) {
            for (size_t second = first; second <= c.text.size(); ++second) {
                SCOPED_TRACE(c.text + " cut at " + std::to_string(first) + ", " + std::to_string(second));
                LineCutter cutter;
                std::vector<std::string> lines;
                std::string line;
                bool open = false; // a line begun and not yet ended
                for (const auto &[from, to] : {std::pair(size_t(0), first), {first, second}, {second, c.text.size()}}) {
                    const std::string piece = c.text.substr(from, to - from);
                    const char *at = piece.data();
                    const char *const end = at + piece.size();
                    while (at < end) {
                        const char *text, *text_end, *next;
                        const bool ended = cutter.cut(at, end, text, text_end, next);
                        line.append(text, text_end);
                        open = open || text < text_end;
                        if (ended) {
                            lines.push_back(line);
                            line.clear();
                            open = false;
                        }
                        at = next;
                    }
                }
                if (open)
                    lines.push_back(line);
                EXPECT_EQ(lines, c.lines);
            }
        }
    }
    // A reset cutter no longer takes a LF as the end of a CR that ended the last text.
    LineCutter cutter;
    const std::string cr = "a\r", lf = "\nb";
    const char *text, *text_end, *next;
    ASSERT_TRUE(cutter.cut(cr.data(), cr.data() + 2, text, text_end, next));
    cutter.reset();
    ASSERT_TRUE(cutter.cut(lf.data(), lf.data() + 2, text, text_end, next));
    EXPECT_EQ(text, lf.data());
    EXPECT_EQ(text_end, lf.data());
}

TEST(LineEnds, TheBytesOfALineEnd)
{
    const std::string text = "a\r\n\r\rb\n\r";
    const char *end = text.data() + text.size();
    const size_t expected[] = {0, 2, 1, 1, 1, 0, 1, 1};
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(line_ends::line_end_length(text.data() + i, end), expected[i]) << i;
    // A CR whose LF lies beyond the bytes given is a line end of its own.
    EXPECT_EQ(line_ends::line_end_length(text.data() + 1, text.data() + 2), 1u);
}

} // namespace
