// The last edges of long lines in the text logs: a frame line of the demo's
// drive log (ASCII) and of a real Vector ASCII log, made 1,023 to 1,026 and
// 4,095 to 4,098 characters long, with LF or CR LF, a zero byte at its start,
// middle or end or none, its blanks after the frame (with or without the
// blanks it starts with) or blanks or tabs before it. Within the reader's
// limit a line of text reads as the frame; every other line is one invalid
// line and costs no other.
#include "logging_test_support.h"
#include "test_support.h"
#include "windows/logging/ascii_log_file.h"
#include "windows/logging/trigger_block_log_file.h"

#include <gtest/gtest.h>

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
        {"ASCII", (source_dir() + "/demo/demo_drive.txt").toStdString(), AsciiLogFile::line_size, 90,
         [] { return std::make_unique<AsciiLogFile>(); }},
        {"ASCII (Vector)",
         testdata_dir() + "/canlog/css-mdf4-converters/Tools/SystemTests/ASC/TestData/multiple_CAN.asc",
         TriggerBlockLogFile::line_size, 164, [] { return std::make_unique<TriggerBlockLogFile>(); }},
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

} // namespace
