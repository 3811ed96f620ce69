// The last edges of long lines in the text logs: a frame line of the demo's
// drive log (ASCII) and of a real Vector ASCII log, made 1,023 to 1,026 and
// 4,095 to 4,098 characters long, with LF or CR LF, a zero byte at its start,
// middle or end or none, its blanks after the frame (with or without the
// blanks it starts with) or blanks or tabs before it. Within the reader's
// limit a line of text reads as the frame; every other line is one invalid
// line and costs no other.
#include "logging_test_support.h"
#include "test_support.h"
#include "tests/common/child_process.h"
#include "windows/logging/ascii_log_file.h"
#include "windows/logging/log_line_reader.h"
#include "windows/logging/trigger_block_log_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

using namespace vyr_test;

namespace {

using LongLineEdgesTest = LogDirTest;

// Where a frame line's padding to its length goes.
enum class Padding { After, AfterUnindented, BlanksFirst, TabsFirst };

// The text with its line `index` (counted from 0, without its line end)
// replaced by `line` and that line end.
std::string with_line_replaced(const std::string &text, size_t index, const std::string &line, const char *end)
{
    std::string out;
    std::istringstream in(text);
    size_t n = 0;
    for (std::string current; std::getline(in, current); ++n)
        out += n == index ? line + end : current + "\n";
    return out;
}

// The line index of the frame line after `frames` frame lines.
size_t frame_line(const std::string &text, int frames, std::string &line)
{
    std::istringstream in(text);
    size_t n = 0;
    int seen = 0;
    for (std::string current; std::getline(in, current); ++n) {
        const size_t first = current.find_first_not_of(" \t");
        if (first != std::string::npos && isdigit(static_cast<unsigned char>(current[first])) && seen++ == frames) {
            if (!current.empty() && current.back() == '\r')
                current.pop_back();
            line = current;
            return n;
        }
    }
    return std::string::npos;
}

TEST_F(LongLineEdgesTest, EveryLineWithinTheLimitReadsAndEveryOtherIsOneInvalidLine)
{
    VYR_REQUIRE_TESTDATA();
    const struct
    {
        const char *format;
        std::string file;
        int limit;
        size_t frames;
        std::function<std::unique_ptr<LogFile>()> reader;
    } logs[] = {
        {"ASCII", (source_dir() + "/demo/demo_drive.txt").toStdString(), 1024, 90,
         [] { return std::make_unique<AsciiLogFile>(); }}, // its documented limit, written out
        {"ASCII (Vector)",
         testdata_dir() + "/canlog/css-mdf4-converters/Tools/SystemTests/ASC/TestData/multiple_CAN.asc",
         4096, 164, [] { return std::make_unique<TriggerBlockLogFile>(); }}, // its documented limit, written out
    };
    for (const auto &log : logs) {
        const std::string text = read_file(log.file);
        write_file(path("plain.log"), text);
        const std::vector<ReadRecord> plain = read_through(*log.reader(), path("plain.log"));
        ASSERT_EQ(plain.size(), log.frames) << log.format;
        const int frame = 27;
        std::string base;
        const size_t index = frame_line(text, frame, base);
        ASSERT_NE(index, std::string::npos);
        for (const size_t length : {1023u, 1024u, 1025u, 1026u, 4095u, 4096u, 4097u, 4098u})
            for (const char *end : {"\n", "\r\n"})
                for (const int zero_at : {-1, 0, 1, 2}) // none, start, middle, end
                    for (const Padding padding :
                         {Padding::After, Padding::AfterUnindented, Padding::BlanksFirst, Padding::TabsFirst}) {
                        // Unindented, the frame's first character starts the line: a line
                        // of exactly the limit is then kept whole, its CR with it.
                        const std::string text_of_frame =
                            padding == Padding::AfterUnindented ? base.substr(base.find_first_not_of(' ')) : base;
                        const std::string pad(length - text_of_frame.size(), padding == Padding::TabsFirst ? '\t' : ' ');
                        const bool first = padding == Padding::BlanksFirst || padding == Padding::TabsFirst;
                        std::string line = first ? pad + text_of_frame : text_of_frame + pad;
                        if (zero_at >= 0)
                            line[zero_at == 0 ? 0 : zero_at == 1 ? length / 2 : length - 1] = '\0';
                        SCOPED_TRACE(std::string(log.format) + ": " + std::to_string(length) +
                                     (end[0] == '\r' ? " CR LF" : " LF") +
                                     (zero_at < 0        ? ""
                                          : zero_at == 0 ? ", zero first"
                                          : zero_at == 1 ? ", zero in the middle"
                                                         : ", zero last") +
                                     (padding == Padding::AfterUnindented ? ", unindented"
                                      : padding == Padding::BlanksFirst       ? ", blanks first"
                                      : padding == Padding::TabsFirst         ? ", tabs first"
                                                                              : ""));
                        write_file(path("edge.log"), with_line_replaced(text, index, line, end));
                        std::vector<ReadRecord> expected = plain;
                        if (int(length) > log.limit || zero_at >= 0)
                            expected[frame] = ReadRecord{LogFile::InvalidContents, {}};
                        std::vector<ReadRecord> records = read_through(*log.reader(), path("edge.log"));
                        if (records.size() != expected.size()) {
                            ADD_FAILURE() << records.size() << " records, not " << expected.size();
                            continue;
                        }
                        if (expected[frame].result == LogFile::InvalidContents) {
                            EXPECT_EQ(records[frame].result, LogFile::InvalidContents);
                            records[frame] = expected[frame];
                        }
                        EXPECT_EQ(records, expected);
                    }
    }
}

// What reading the log through gives, in short: the frames read, the
// invalid lines and how the reading ended.
std::string read_summary(LogFile &log, const std::string &path)
{
    log.set_file_name(path.c_str());
    log.set_write_mode(LogFile::ReadMode);
    if (const int result = log.open())
        return "open " + std::to_string(result);
    int frames = 0, invalid = 0, result;
    VyrCanMessage message;
    while ((result = log.read_message(message)) == LogFile::Success || result == LogFile::InvalidContents)
        ++(result == LogFile::Success ? frames : invalid);
    log.close();
    return std::to_string(frames) + " frames, " + std::to_string(invalid) + " invalid, then " +
        LogFile::result_name(result);
}

// A frame line of 300 MB in a real log of each text format, read in a process
// that may take 48 MB more memory: every other frame reads, the line is one
// invalid line, and the file is read to its end.
TEST_F(LongLineEdgesTest, ALineOfHundredsOfMegabytesReadsInBoundedMemory)
{
    VYR_REQUIRE_TESTDATA();
    const struct
    {
        std::string log;
        std::unique_ptr<LogFile> reader;
        const char *frame_start;
    } cases[] = {
        {read_file((source_dir() + "/demo/demo_drive.txt").toStdString()), std::make_unique<AsciiLogFile>(),
         "       2.700                   100           8"},
        {read_file(testdata_dir() + "/canlog/css-mdf4-converters/Tools/SystemTests/ASC/TestData/multiple_CAN.asc"),
         std::make_unique<TriggerBlockLogFile>(), "  348.500000 1 123  Rx d 8"},
    };
    constexpr size_t line_bytes = size_t(300) << 20;
    constexpr size_t headroom = size_t(48) << 20;
    for (const auto &c : cases) {
        write_file(path("plain"), c.log);
        const std::string plain = read_summary(*c.reader, path("plain"));
        ASSERT_EQ(plain.find(" frames, 0 invalid, then EndOfFile"), plain.find(' ')) << plain;
        SCOPED_TRACE(plain);
        // The log with a mark after its 20th frame, where the long line goes.
        const std::string marked = with_line_after_frames(c.log, 20, "@\n");
        const size_t mark = marked.find("@\n");
        {
            std::ofstream out(path("long"), std::ios::binary);
            out << marked.substr(0, mark) << c.frame_start;
            std::string piece; // a megabyte of data bytes
            for (size_t i = 0; i < (size_t(1) << 20) / 3; ++i)
                piece += " 00";
            for (size_t written = 0; written < line_bytes; written += piece.size())
                out << piece;
            out << "\r\n" << marked.substr(mark + 2);
            ASSERT_TRUE(out.good());
        }
        const std::string frames = plain.substr(0, plain.find(' '));
        LogFile &reader = *c.reader;
        const std::string long_path = path("long");
        EXPECT_EQ(in_child([&] {
                      return limit_memory_to_current_and(headroom) ? read_summary(reader, long_path) : "no limit";
                  }),
                  frames + " frames, 1 invalid, then EndOfFile");
        std::remove(path("long").c_str());
    }
}

// A file that cannot be read (here a directory, opened as a file) is an
// error of reading with its reason, not a log that ends.
TEST_F(LongLineEdgesTest, AReadThatFailsIsAnErrorWithItsReason)
{
    AsciiLogFile ascii;
    TriggerBlockLogFile vector_ascii;
    for (LogFile *log : std::initializer_list<LogFile *>{&ascii, &vector_ascii}) {
        log->set_file_name(m_dir.path().toStdString().c_str());
        log->set_write_mode(LogFile::ReadMode);
        ASSERT_EQ(log->open(), LogFile::Success);
        VyrCanMessage message;
        EXPECT_EQ(log->read_message(message), LogFile::ReadError);
        EXPECT_EQ(log->system_error(), EISDIR);
        log->close();
    }
}

using log_text::LineRead;
using log_text::LineReader;

// Every line the reader gives from the bytes (up to `most` of them), with how
// it ended, up to the end.
std::vector<std::pair<LineRead, std::string>> lines_of(LineReader &reader, const std::string &bytes, size_t limit,
                                                       size_t most = SIZE_MAX)
{
    std::vector<std::pair<LineRead, std::string>> lines;
    std::string copy = bytes; // fmemopen wants room of its own
    FILE *file = fmemopen(copy.empty() ? nullptr : &copy[0], copy.size(), "r");
    if (!file)
        return lines;
    std::vector<char> line(limit + 1);
    for (LineRead read;
         lines.size() < most && (read = reader.read_line(file, line.data(), limit)) != LineRead::EndOfFile;)
        lines.push_back({read, line.data()});
    fclose(file);
    return lines;
}

// The line reader alone, a new one and one reset after another file alike
// (one with lines read ahead, one that ended in a CR): each kind of line end,
// a last line without one, a line of a carriage return alone, a zero byte,
// and lines at and past the limit.
TEST(LogLineReader, LinesEndEachWay)
{
    using Lines = std::vector<std::pair<LineRead, std::string>>;
    const struct
    {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a\r\n\r\n\t b\n\n", {{LineRead::Line, "a"}, {LineRead::Line, ""}, {LineRead::Line, "b"}, {LineRead::Line, ""}}},
        {"one\nlast", {{LineRead::Line, "one"}, {LineRead::Line, "last"}}},
        {"last\r", {{LineRead::Line, "last"}}},
        {"a\rb\r\r c\n\rd",
         {{LineRead::Line, "a"}, {LineRead::Line, "b"}, {LineRead::Line, ""}, {LineRead::Line, "c"},
          {LineRead::Line, ""}, {LineRead::Line, "d"}}},
        {std::string("x\0y\nz\n", 6), {{LineRead::NotText, "x"}, {LineRead::Line, "z"}}},
        {"1234\r\n12345\n  1234\n", {{LineRead::Line, "1234"}, {LineRead::TooLong, "1234"}, {LineRead::TooLong, "1234"}}},
        {"1234\r12345\r", {{LineRead::Line, "1234"}, {LineRead::TooLong, "1234"}}},
        // Blanks alone up to the end of the file: none of the bytes after them counts.
        {"  ", {{LineRead::Line, ""}}},
        {"\nx", {{LineRead::Line, ""}, {LineRead::Line, "x"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        LineReader fresh;
        EXPECT_EQ(lines_of(fresh, c.bytes, 4), c.lines);
        for (const std::string &before : {std::string(40, ' ') + "left over\nread ahead\n", std::string("left\r")}) {
            LineReader used;
            lines_of(used, before, 4, 1);
            used.reset();
            EXPECT_EQ(lines_of(used, c.bytes, 4), c.lines);
        }
    }
}

// A line reads the same wherever the end of the reader's buffer falls in it:
// a line of the demo's drive log (its blanks first) after filler that puts
// each of its bytes, and its line end, first in the next buffer.
TEST(LogLineReader, ALineReadsTheSameAcrossTheBufferEnd)
{
    const std::string frame = "       2.700                   100           8  01 02 03 04 05 06 07 08";
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        for (size_t cut = 0; cut <= frame.size() + 1; ++cut) {
            SCOPED_TRACE(std::to_string(cut) + (end == "\r" ? " CR" : end == "\n" ? " LF" : " CR LF"));
            const std::string filler = std::string(LineReader::buffer_size - cut - 1, '#') + "\n";
            LineReader reader;
            const auto lines = lines_of(reader, filler + frame + end + "next\n", AsciiLogFile::line_size);
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[1], std::make_pair(LineRead::Line, frame.substr(frame.find_first_not_of(' '))));
            EXPECT_EQ(lines[2], std::make_pair(LineRead::Line, std::string("next")));
        }
    }
}

} // namespace
