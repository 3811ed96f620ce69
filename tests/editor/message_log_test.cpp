// The message log and the output line buffer: lines cut from formatted text
// and from a child's output in pieces, long lines wrapped or handed out in
// pieces, and nothing lost however long a line grows.

#include "editor/dax_message_log.h"
#include "editor/text/dax_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RecordingLog : MessageLog
{
    explicit RecordingLog(int capacity) : MessageLog(capacity) {}
    void output_line(const char *line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

TEST(MessageLogTest, CutsFormattedTextIntoLines)
{
    const struct
    {
        std::vector<std::string> writes;
        Lines lines;
        std::string pending;
    } cases[] = {
        {{"abc", "def\n"}, {"abcdef"}, ""},
        {{"a\r\nb\n"}, {"a", "b"}, ""},
        {{"\n"}, {""}, ""},
        {{"one\ntwo"}, {"one"}, "two"},
        {{"x\r"}, {}, "x\r"},
    };
    for (const auto &c : cases) {
        RecordingLog log(512);
        for (const std::string &text : c.writes)
            log.printf("%s", text.c_str());
        EXPECT_EQ(log.lines, c.lines) << c.writes.front();
        EXPECT_EQ(log.pending(), c.pending) << c.writes.front();
    }
}

TEST(MessageLogTest, ALineLongerThanTheCapacityArrivesInPiecesAndNothingIsCut)
{
    RecordingLog log(512);
    log.printf("%s", std::string(600, 'a').c_str());
    ASSERT_EQ(log.lines, Lines{std::string(512, 'a')});
    EXPECT_EQ(log.pending(), std::string(88, 'a'));
    log.printf("b\n");
    EXPECT_EQ(log.lines.back(), std::string(88, 'a') + "b");

    // A finished line over the capacity: pieces of the capacity, then the rest.
    RecordingLog finished(10);
    finished.printf("%s\n", "0123456789ABCDEFGHIJ++");
    EXPECT_EQ(finished.lines, (Lines{"0123456789", "ABCDEFGHIJ", "++"}));
    EXPECT_EQ(finished.pending(), "");

    // Exactly the capacity: one piece, with a line end or without.
    RecordingLog exact(10);
    exact.printf("%s\n", "0123456789");
    EXPECT_EQ(exact.lines, Lines{"0123456789"});
    exact.printf("%s", "ABCDEFGHIJ");
    EXPECT_EQ(exact.lines, (Lines{"0123456789", "ABCDEFGHIJ"}));
    EXPECT_EQ(exact.pending(), "");
}

TEST(MessageLogTest, TheQtLogSendsItsLinesAndClearAsSignals)
{
    QtMessageLog log(512);
    Lines shown;
    int cleared = 0;
    QObject::connect(&log, &QtMessageLog::display_line, [&](const char *line) { shown.emplace_back(line); });
    QObject::connect(&log, &QtMessageLog::clear_display, [&] { ++cleared; });
    log.printf("done(%d).\n", 2);
    log.clear();
    EXPECT_EQ(shown, Lines{"done(2)."});
    EXPECT_EQ(cleared, 1);
}

// Every line the ring has ready.
Lines take_lines(OutputRing &ring, int width, int max = 512)
{
    Lines lines;
    std::vector<char> out(static_cast<size_t>(max));
    for (int length; (length = ring.get_line(out.data(), max, width)) >= 0;) {
        EXPECT_EQ(size_t(length), std::string(out.data()).size());
        lines.emplace_back(out.data());
    }
    return lines;
}

TEST(OutputRingTest, GivesBackWholeLines)
{
    const struct
    {
        std::vector<std::string> pieces;
        Lines lines;
    } cases[] = {
        {{"x\r\n"}, {"x"}},
        {{"ab", "c\nde", "f\n"}, {"abc", "def"}},
        {{"\n\n"}, {"", ""}},
        {{"unfinished"}, {}},
    };
    for (const auto &c : cases) {
        OutputRing ring(10240, 4);
        Lines lines;
        for (const std::string &piece : c.pieces) {
            EXPECT_EQ(ring.put(piece.data(), int(piece.size())), int(piece.size()));
            for (const std::string &line : take_lines(ring, 0))
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << c.pieces.front();
    }
}

TEST(OutputRingTest, WrapsALongLineAtTheFirstBlankBeyondTheWidthAndIndentsTheRest)
{
    std::string line;
    for (int word = 0; line.size() < 200; ++word)
        line += "word" + std::to_string(word % 10) + "xyz ";
    line.resize(200);
    OutputRing ring(10240, 4);
    ring.put(line.data(), int(line.size()));
    const Lines pieces = take_lines(ring, 80);
    ASSERT_GE(pieces.size(), 2u);
    // The first piece ends with the first blank taken after column 80.
    const size_t first_blank = line.find(' ', 80);
    EXPECT_EQ(pieces[0], line.substr(0, first_blank + 1));
    EXPECT_EQ(pieces[1].substr(0, 4), "    ");
    EXPECT_NE(pieces[1][4], ' ');
    // Together the pieces are the line, and the tail waits for its line end.
    std::string joined;
    for (const std::string &piece : pieces)
        joined += piece.substr(&piece == &pieces[0] ? 0 : 4);
    ring.put("\n", 1);
    const Lines tail = take_lines(ring, 80);
    ASSERT_EQ(tail.size(), 1u);
    joined += tail[0].substr(4);
    EXPECT_EQ(joined, line);
}

TEST(OutputRingTest, OutputNeverStopsWhenALineOutgrowsTheRing)
{
    // Width 0 waits for the line end: the ring grows to hold the line, takes
    // every byte it is given, and gives back everything that follows.
    OutputRing ring(64, 4);
    const std::string long_line(10000, 'q');
    EXPECT_EQ(ring.put(long_line.data(), int(long_line.size())), 10000);
    EXPECT_EQ(take_lines(ring, 0, 20000), Lines{});
    ring.put("\nnext\n", 6);
    EXPECT_EQ(take_lines(ring, 0, 20000), (Lines{long_line, "next"}));

    // A ring of 10240 bytes takes far more than 10239 before anything is taken out.
    OutputRing full(10240, 4);
    const std::string burst(30000, 'z');
    EXPECT_EQ(full.put(burst.data(), int(burst.size())), 30000);
    EXPECT_EQ(full.buffered(), 30000);
}

TEST(OutputRingTest, ALineLongerThanTheOutputBufferContinuesInTheNextPiece)
{
    OutputRing ring(256, 4);
    ring.put("abcdefghij\n", 11);
    EXPECT_EQ(take_lines(ring, 0, 5), (Lines{"abcd", "efgh", "ij"}));

    // A blank just past what the output buffer holds does not lengthen the piece.
    OutputRing wrapped(256, 4);
    wrapped.put("abc d\n", 6);
    EXPECT_EQ(take_lines(wrapped, 2, 4), (Lines{"abc", " d"}));
}

// A command's UTF-8 output cut into pieces by their size keeps each
// character whole in one piece, at every place of the cut, also across the
// ring's end; a piece shorter than a character still moves on.
TEST(OutputRingTest, PiecesCutBySizeKeepUtf8CharactersWhole)
{
    const std::string line = "ab\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z\xC3\xA9"; // abé中😀zé
    for (int max = 2; max <= 8; ++max) {
        for (int ring_size : {16, 10240}) {
            SCOPED_TRACE(std::to_string(max) + " bytes a piece, ring of " + std::to_string(ring_size));
            OutputRing ring(ring_size, 4);
            ring.put("xxxxxxxxx\n", 10); // the line starts at another place of the ring
            take_lines(ring, 0);
            ring.put((line + "\n").data(), int(line.size()) + 1);
            std::string joined;
            for (const std::string &piece : take_lines(ring, 0, max)) {
                // Room for four bytes holds any character.
                EXPECT_TRUE(dax_valid_utf8(piece.data(), int(piece.size())) || max - 1 < 4) << piece;
                joined += piece;
            }
            EXPECT_EQ(joined, line);
        }
    }

    // The message log's pieces of its capacity too.
    RecordingLog log(4);
    log.printf("%s\n", line.c_str());
    EXPECT_EQ(log.lines, (Lines{"ab\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "z\xC3\xA9"}));
    log.printf("%s", "abc\xC3\xA9");
    EXPECT_EQ(log.lines.back(), "abc");
    EXPECT_EQ(log.pending(), "\xC3\xA9");
    // A three-byte character of the lowest lead byte (U+0800 to U+0FFF) too.
    RecordingLog low(4);
    low.printf("%s\n", "ab\xE0\xB8\x81"); // abก
    EXPECT_EQ(low.lines, (Lines{"ab", "\xE0\xB8\x81"}));
    // And of the highest (U+F000 to U+FFFF, the replacement character among
    // them), which fills the piece it ends.
    RecordingLog high(4);
    high.printf("%s\n", "a\xEF\xBF\xBD" "b"); // a, U+FFFD, b
    EXPECT_EQ(high.lines, (Lines{"a\xEF\xBF\xBD", "b"}));
    // A character at the piece's second byte, for a capacity as small as two.
    RecordingLog two(2);
    two.printf("%s\n", "a\xC3\xA9");
    EXPECT_EQ(two.lines, (Lines{"a", "\xC3\xA9"}));
    // Bytes that are not UTF-8 are cut alike, by the bytes before the cut
    // alone: a lead byte (here Latin-1's "\xC3") goes with what follows it.
    RecordingLog latin1(4);
    latin1.printf("%s\n", "abc\xC3xyz");
    EXPECT_EQ(latin1.lines, (Lines{"abc", "\xC3xyz"}));
}

TEST(OutputRingTest, LinesAndPiecesComeWholeAcrossTheRingsEnd)
{
    // A small ring, odd chunk sizes and lines taken after every chunk: the
    // bytes wrap round the end of the ring at every place in a line.
    std::string text;
    Lines expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back(std::string(size_t(i % 13), char('a' + i % 26)));
        text += expected.back() + (i % 3 ? "\n" : "\r\n");
    }
    for (int chunk : {1, 5, 7, 16}) {
        OutputRing ring(16, 4);
        Lines lines;
        for (size_t at = 0; at < text.size(); at += size_t(chunk)) {
            const std::string piece = text.substr(at, size_t(chunk));
            ring.put(piece.data(), int(piece.size()));
            for (const std::string &line : take_lines(ring, 0))
                lines.push_back(line);
        }
        EXPECT_EQ(lines, expected) << chunk;
        EXPECT_EQ(ring.buffered(), 0) << chunk;
    }

    // Wrapped pieces: each ends at the first blank beyond the width.
    const std::string line = "aaaa bbbb cccc dddd eeee ffff gggg\n";
    OutputRing ring(16, 4);
    Lines pieces;
    for (int round = 0; round < 3; ++round) {
        for (size_t at = 0; at < line.size(); at += 7) {
            const std::string piece = line.substr(at, 7);
            ring.put(piece.data(), int(piece.size()));
            for (const std::string &taken : take_lines(ring, 12))
                pieces.push_back(taken);
        }
    }
    const Lines one_line = {"aaaa bbbb cccc ", "    dddd eeee ", "    ffff gggg"};
    Lines three_lines;
    for (int round = 0; round < 3; ++round)
        three_lines.insert(three_lines.end(), one_line.begin(), one_line.end());
    EXPECT_EQ(pieces, three_lines);
}

} // namespace
