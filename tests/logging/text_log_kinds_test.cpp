// What a text log reader makes of a file without frames, and how a text
// log under a binary format's extension is named.
#include "logging_test_support.h"
#include "test_support.h"
#include "windows/logging/ascii_log_file.h"
#include "windows/logging/trigger_block_log_file.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vyr_test;

namespace {

using TextLogKinds = LogDirTest;

// Each text format's own header, written by the format for a log of no
// frames: with one more line of other text it is still a log of no frames.
// Other text alone is no log of the format.
TEST_F(TextLogKinds, AHeaderAndOneOtherLineAreALogOfNoFrames)
{
    const struct
    {
        const char *format;
        const char *file;
        std::function<std::unique_ptr<LogFile>()> make;
    } formats[] = {
        {"ASCII", "empty.txt", [] { return std::make_unique<AsciiLogFile>(); }},
        {"ASCII (Vector)", "empty.asc", [] { return std::make_unique<TriggerBlockLogFile>(); }},
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(f.format);
        const std::string file = path(f.file);
        std::unique_ptr<LogFile> writer = f.make();
        ASSERT_EQ(write_log(*writer, file, {}), 0);
        const std::string header = read_file(file);
        ASSERT_FALSE(header.empty());
        for (const char *other : {"a line of other text\n", "a line of other text"}) {
            SCOPED_TRACE(other);
            write_file(file, header + other);
            std::unique_ptr<LogFile> reader = f.make();
            EXPECT_TRUE(read_log(*reader, file).empty());
        }
        write_file(file, "a line of other text\n");
        std::unique_ptr<LogFile> reader = f.make();
        const std::vector<ReadRecord> records = read_log(*reader, file);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].result, LogFile::InvalidContents);
    }
}

// Real text logs with CRLF line ends, as a Windows program writes them, are
// named as text logs whatever their extension: the readers of binary formats
// say so when they refuse them.
TEST_F(TextLogKinds, ACrlfTextLogIsNamedAsATextLog)
{
    VYR_REQUIRE_TESTDATA();
    const struct
    {
        const char *file;
        const char *kind;
    } logs[] = {
        {"/canlog/python-can/test/data/test_CanMessage.trc", "a text log"},
        {"/canlog/css-mdf4-converters/Tools/SystemTests/Common/TestData/multiGeneratorCAN.log", "a candump text log"},
    };
    for (const auto &log : logs) {
        SCOPED_TRACE(log.file);
        std::string text = read_file(testdata_dir() + log.file);
        ASSERT_NE(text.find('\n'), std::string::npos);
        ASSERT_EQ(text.find('\r'), std::string::npos);
        std::string crlf;
        for (const char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (const char *name : {"crlf.log", "crlf.wbl"}) {
            write_file(path(name), crlf);
            EXPECT_EQ(LogFileFormat::text_log_kind(path(name)), log.kind) << name;
        }
    }
}

// A file is named by its first bytes: text is a text log, a candump log
// where its first line is one ("(seconds) interface identifier#data");
// anything else, an empty file or none is no text log. Naming a file leaves
// no descriptor open.
TEST_F(TextLogKinds, AFileIsNamedByItsFirstBytes)
{
    const char *const text = "a text log";
    const char *const candump = "a candump text log";
    const struct
    {
        const char *what;
        std::string bytes;
        const char *kind;
    } files[] = {
        {"empty", "", ""},
        {"a zero byte", std::string("(1.5) can0 123#11\n\0", 19), ""},
        {"an escape", "(1.5) can0 123#11\x1b\n", ""},
        {"blanks only", " \t\r\n\n", text},
        {"tabs and a form feed", "date\tThu Dec 13\f\r\n", text},
        {"candump after blank lines", "\r\n \t(1436509052.249713) vcan0 044#2A366C2BBA\n", candump},
        {"candump without a line end", "(166.000000) vcan0 21A#FE36", candump},
        {"empty stamp", "() vcan0 044#2A\n", text},
        {"stamp not a number", "(1.5s) vcan0 044#2A\n", text},
        {"no opening parenthesis", "1.5) vcan0 044#2A\n", text},
        {"no closing parenthesis", "(1.5 vcan0 044#2A\n", text},
        {"no data mark", "(1.5) vcan0 044 2A\n", text},
        {"no data mark nor line end", "(1.5) vcan0 044 2A", text},
        {"data mark on the next line", "(1.5) vcan0 044\n#2A\n", text},
    };
    const int descriptors = open_descriptors();
    for (const auto &f : files) {
        write_file(path("file"), f.bytes);
        EXPECT_EQ(LogFileFormat::text_log_kind(path("file")), f.kind) << f.what;
    }
    EXPECT_EQ(LogFileFormat::text_log_kind(path("missing")), "");
    EXPECT_EQ(open_descriptors(), descriptors);
}

// Real binary logs are no text logs.
TEST_F(TextLogKinds, BinaryLogsAreNoTextLogs)
{
    VYR_REQUIRE_TESTDATA();
    for (const char *file :
         {"/canlog/python-can/test/data/test_CanMessage.blf", "/mdf/asammdf/test/asammdf/gui/resources/test_batch.mf4",
          "/canlog/css-mdf4-converters/Tools/SystemTests/PCAP/TestData/single_can_bus_1_CAN.pcap"})
        EXPECT_EQ(LogFileFormat::text_log_kind(testdata_dir() + file), "") << file;
}

} // namespace
