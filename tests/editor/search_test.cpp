// Search and replace in a DaxText: the plain and regular-expression search
// with their flags, the shared state, replace, and a whole real file against
// grep's offsets.

#include "recording_view.h"
#include "text_support.h"

#include "tests/common/child_process.h"
#include "tests/common/eventually.h"
#include "tests/common/test_paths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

using dax_test::contents;
using dax_test::fill;

namespace {

class DaxSearchTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        text.attach_display(&view);
        text.set_insert_mode(true);
    }
    void go(int column, int line)
    {
        text.cursor_line(line);
        text.cursor_column(column);
    }
    std::pair<int, int> at() const { return {text.cursor_column(), text.cursor_line()}; }

    DaxText text;
    RecordingView view{40, 10};
};

TEST_F(DaxSearchTest, EdgeCases)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> lines;
        std::pair<int, int> cursor; // column, line
        int flags;
        const char *needle;
        std::pair<int, int> hit; // column, line; {0, 0}: none
    };
    const Case cases[] = {
        {"the hit under the cursor is passed", {"ab ab"}, {1, 2}, 0, "ab", {4, 2}},
        {"flag 32 takes the hit under the cursor", {"ab ab"}, {1, 2}, DaxAtCursor, "ab", {1, 2}},
        {"from the start sentinel line 2 column 1 counts", {"ab"}, {1, 1}, 0, "ab", {1, 2}},
        {"backwards from line 2 column 1 does not wrap", {"ab", "ab"}, {1, 2}, DaxBackward, "ab", {0, 0}},
        {"backwards from the start sentinel line 2 column 1 counts", {"ab"}, {1, 1}, DaxBackward, "ab", {1, 2}},
        {"backwards finds the nearest hit before", {"ab ab ab", "x"}, {7, 2}, DaxBackward, "ab", {4, 2}},
        {"forwards goes on over lines", {"x", "yy ab"}, {1, 2}, 0, "ab", {4, 3}},
        {"a cursor beyond the line end goes on below", {"ab", "ab"}, {9, 2}, 0, "ab", {1, 3}},
        {"whole word: a letter before", {"xab"}, {1, 1}, DaxWholeWord, "ab", {0, 0}},
        {"whole word: a digit after", {"ab1"}, {1, 1}, DaxWholeWord, "ab", {0, 0}},
        {"whole word: a digit before", {"1ab"}, {1, 1}, DaxWholeWord, "ab", {2, 2}},
        {"whole word: a sharp s after (Latin-1)", {"stra\xDF" "e"}, {1, 1}, DaxWholeWord, "stra", {0, 0}},
        {"case ignored: umlauts", {"x\xC4y"}, {1, 1}, DaxIgnoreCase, "\xE4", {2, 2}},
        // U+0100 is the first character Latin-1 has no byte for.
        {"a character beyond Latin-1 on a Latin-1 line", {"\xE4 ?"}, {1, 1}, 0, "\xC4\x80", {0, 0}},
        {"case kept", {"AB ab"}, {1, 1}, 0, "ab", {4, 2}},
        {"case ignored", {"xAB"}, {1, 1}, DaxIgnoreCase, "ab", {2, 2}},
        {"case ignored on a UTF-8 line that ends in a two-byte character", {"xA\xC3\xA9"}, {1, 1}, DaxIgnoreCase,
         "a", {2, 2}},
        {"backwards, case ignored", {"AB x"}, {4, 2}, DaxBackward | DaxIgnoreCase, "ab", {1, 2}},
        {"a regular expression", {"x = 42;"}, {1, 1}, DaxRegExp, "[0-9]+", {5, 2}},
        {"a regular expression backwards", {"1 22 333"}, {8, 2}, DaxRegExp | DaxBackward, "[0-9]+", {6, 2}},
        {"a regular expression without case", {"xAbC"}, {1, 1}, DaxRegExp | DaxIgnoreCase, "abc", {2, 2}},
        {"a regular expression keeps case", {"abc ABC"}, {1, 1}, DaxRegExp, "A.C", {5, 2}},
        {"case ignored, the needle plain", {"abc a.c"}, {1, 1}, DaxIgnoreCase, "A.C", {5, 2}},
        {"an invalid regular expression", {"("}, {1, 1}, DaxRegExp, "(", {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText fresh;
        fresh.attach_display(&view);
        fill(fresh, c.lines);
        fresh.cursor_line(c.cursor.second);
        fresh.cursor_column(c.cursor.first);
        view.messages.clear();
        const bool hit = fresh.search(c.flags, c.needle);
        EXPECT_EQ(hit, c.hit.first != 0);
        if (hit) {
            EXPECT_EQ(std::make_pair(fresh.cursor_column(), fresh.cursor_line()), c.hit);
            EXPECT_EQ(fresh.match_column(), c.hit.first);
            EXPECT_EQ(view.messages.back().first, DaxText::SearchHit);
        } else {
            EXPECT_EQ(view.messages.back().first, DaxText::SearchMiss);
        }
    }
}

// A line's memory may have held other bytes before (lines of a text closed
// earlier, handed out again by the heap): nothing in front of a line's first
// byte counts as a letter before a word at its start. Tried in a child whose
// heap keeps a large freed run of letters where the text's lines then go.
TEST_F(DaxSearchTest, AWholeWordAtALinesStartIsFoundWhateverItsMemoryHeldBefore)
{
    const std::string answer = vyr_test::in_child([] {
        mallopt(M_MMAP_THRESHOLD, 16 << 20); // large blocks from the heap, and kept there when freed
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        const size_t size = size_t(12) << 20;
        char *letters = static_cast<char *>(std::malloc(size));
        if (!letters)
            return std::string("no memory");
        std::memset(letters, 'w', size);
        asm volatile("" : : "r"(letters) : "memory"); // the letters are written before they are freed
        std::free(letters);
        DaxText text;
        fill(text, {"ab", "x", "ab c"});
        std::string hits;
        for (text.cursor_line(1); text.search(DaxWholeWord, "ab");)
            hits += std::to_string(text.cursor_column()) + ":" + std::to_string(text.cursor_line()) + " ";
        return hits;
    });
    EXPECT_EQ(answer, "1:2 1:4 ");
}

TEST_F(DaxSearchTest, InTheSelectedTextTheBlockBoundsTheSearch)
{
    fill(text, {"ab", "xx ab", "ab ab", "xx ab"});
    text.set_block(4, 3, 2, 2); // columns 4-5 of lines 3 and 4
    text.set_block_kind(DaxColumnBlock);
    go(1, 2); // outside: the search starts at the block's first line
    EXPECT_TRUE(text.search(DaxInBlock, "ab"));
    EXPECT_EQ(at(), std::make_pair(4, 3));
    EXPECT_TRUE(text.search(DaxInBlock, "ab"));
    EXPECT_EQ(at(), std::make_pair(4, 4));
    EXPECT_FALSE(text.search(DaxInBlock, "ab")); // line 5 is outside, its "ab" in the block's columns

    // A line block bounds the lines only.
    text.set_block(1, 3, 1, 2);
    text.set_block_kind(DaxLineBlock);
    go(1, 2);
    EXPECT_TRUE(text.search(DaxInBlock, "ab"));
    EXPECT_EQ(at(), std::make_pair(4, 3));

    // A stream block bounds each of its lines by its start column and width.
    text.set_block(4, 4, 2, 1); // columns 4-5 of line 4
    text.set_block_kind(DaxStreamBlock);
    go(1, 2);
    EXPECT_TRUE(text.search(DaxInBlock, "ab"));
    EXPECT_EQ(at(), std::make_pair(4, 4));
    text.set_block(4, 3, 2, 2);
    text.set_block_kind(DaxColumnBlock);

    // A regular expression matches inside the block's columns only.
    go(1, 2);
    EXPECT_TRUE(text.search(DaxInBlock | DaxRegExp, "^ab"));
    EXPECT_EQ(at(), std::make_pair(4, 3));
    EXPECT_EQ(text.match_length(), 2);

    // Only its own flag bounds the search: ignoring case searches the whole
    // text, and in the block case counts unless it is ignored.
    go(1, 2);
    EXPECT_TRUE(text.search(DaxAtCursor | DaxIgnoreCase, "AB"));
    EXPECT_EQ(at(), std::make_pair(1, 2));
    go(1, 2);
    EXPECT_FALSE(text.search(DaxInBlock, "AB"));
    EXPECT_TRUE(text.search(DaxInBlock | DaxIgnoreCase, "AB"));
    EXPECT_EQ(at(), std::make_pair(4, 3));
}

TEST_F(DaxSearchTest, TheLastSearchIsSharedAndRepeated)
{
    fill(text, {"Ab ab AB"});
    go(1, 1);
    EXPECT_TRUE(text.search(DaxIgnoreCase, "ab"));
    EXPECT_EQ(at(), std::make_pair(1, 2));

    DaxText other;
    fill(other, {"AB"});
    EXPECT_TRUE(other.search(DaxRepeat, nullptr)); // the text and the ignored case
    EXPECT_EQ(other.cursor_column(), 1);

    EXPECT_TRUE(text.search(DaxRepeat, nullptr));
    EXPECT_EQ(at(), std::make_pair(4, 2));
    EXPECT_TRUE(text.search(DaxRepeat | DaxBackward, nullptr));
    EXPECT_EQ(at(), std::make_pair(1, 2));
    EXPECT_FALSE(text.search(0, ""));
}

TEST_F(DaxSearchTest, ReplaceGoesOnBehindTheReplacement)
{
    fill(text, {"a a", "a"});
    go(1, 2);
    int replaced = 0;
    while (text.replace_text("a", "ab", true, false, false, false) && replaced < 10)
        ++replaced;
    EXPECT_EQ(replaced, 3);
    EXPECT_EQ(contents(text), "ab ab\nab\n");
    // One undo group per replacement.
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "ab ab\na\n");

    // A regular-expression hit goes with exactly its bytes.
    DaxText numbers;
    numbers.attach_display(&view);
    fill(numbers, {"x = 1234;"});
    numbers.cursor_line(2);
    EXPECT_TRUE(numbers.replace_text("[0-9]+", "N", true, false, false, true));
    EXPECT_EQ(contents(numbers), "x = N;\n");

    // No replacement, an empty one or none at all, takes the hit away.
    for (const char *nothing : {"", static_cast<const char *>(nullptr)}) {
        DaxText cut;
        fill(cut, {"x = 1234;"});
        cut.cursor_line(2);
        EXPECT_TRUE(cut.replace_text(" = 1234", nothing, true, false, false, false));
        EXPECT_EQ(contents(cut), "x;\n");
        EXPECT_EQ(cut.undo(), 1);
        EXPECT_EQ(contents(cut), "x = 1234;\n");
    }
}

TEST_F(DaxSearchTest, RepeatedSearchVisitsGrepsOffsets)
{
    // A TAB-free file: its columns are byte positions.
    const QString file = vyr_test::source_dir() + "/README.md";
    const std::string bytes = dax_test::read_file(file);
    ASSERT_EQ(bytes.find('\t'), std::string::npos);
    const char *word = "the";
    QProcess grep;
    grep.start("grep", {"-o", "-b", "-F", word, file});
    ASSERT_TRUE(grep.waitForFinished(vyr_test::patience_ms));
    std::vector<long> expected;
    for (const QByteArray &line : grep.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            expected.push_back(line.left(line.indexOf(':')).toLong());
    }
    ASSERT_GT(expected.size(), 50u);

    DaxText readme;
    ASSERT_EQ(readme.read_file(file.toLocal8Bit().constData()), 0);
    std::vector<long> line_start{0, 0}; // by line number: line 2 starts at 0
    for (size_t at = 0; at < bytes.size(); at = bytes.find('\n', at) + 1)
        line_start.push_back(long(at));
    std::vector<long> visited;
    while (readme.search(0, word))
        visited.push_back(line_start[size_t(readme.cursor_line())] + readme.cursor_column() - 1);
    EXPECT_EQ(visited, expected);
}

} // namespace
