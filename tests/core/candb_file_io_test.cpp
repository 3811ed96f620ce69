// The description-file reader base: source names, message output and numbers.
#include "core/candb_file_io.h"
#include "core/candb_network.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Overriding read and write with fixed results makes the base instantiable, so the tests exercise
// only what the base does itself.
class TestIo : public CANdbFileIo {
public:
    using CANdbFileIo::CANdbFileIo;
    int read(CANdbNetwork *) override { return 0; }
    int write(CANdbNetwork *) override { return -1; }
    // No parsing runs here, so the tests place the line number that messages carry by hand.
    void set_line(int line) { line_number_ = line; }
};

TEST(CANdbFileIo, SourceNameIsTheBaseNameWithoutExtension)
{
    const std::string long_base(150, 'x');
    // Either slash ends the directory part, whichever comes last, and the base name stops at its
    // first dot: "body.old.dbc" gives "body", ".hidden.dbc" an empty name. A null file name yields
    // a fixed text.
    struct {
        const char *file_name;
        std::string source_name;
    } cases[] = {
        {"data/body.old.dbc", "body"},
        {"C:\\cars\\engine.dbc", "engine"},
        {"mixed\\dir/gear.ldf", "gear"},
        {"noextension", "noextension"},
        {".hidden.dbc", ""},
        {nullptr, "unkown"},
    };
    for (auto &c : cases) {
        TestIo io(c.file_name);
        CANdbNetwork net;
        io.set_source_name(&net);
        EXPECT_EQ(net.source_name, c.source_name) << (c.file_name ? c.file_name : "(none)");
    }
    // The temporary path is gone after this statement, so the set_source_name call below works
    // only if the reader keeps its own copy.
    TestIo io(("dir/" + long_base + ".dbc").c_str());
    CANdbNetwork net;
    io.set_source_name(&net);
    // The 150-character base name is cut to its first 100 characters.
    EXPECT_EQ(net.source_name, long_base.substr(0, 100));
}

struct Line {
    std::string level;
    int line;
    // Strings hold copies, so a recorded line can be compared after the reporting call has
    // returned.
    std::string file_name, text;
};

class RecordingReporter : public CANdbFileIoReporter {
public:
    std::vector<Line> lines;
    void info(int line, const char *file_name, const char *text) override { add("info", line, file_name, text); }
    void error(int line, const char *file_name, const char *text) override { add("error", line, file_name, text); }
    void warning(int line, const char *file_name, const char *text) override { add("warning", line, file_name, text); }

private:
    void add(const char *level, int line, const char *file_name, const char *text)
    {
        // A null file name is stored as empty, because a std::string cannot be built from null.
        // The text has no such guard and must not be null.
        lines.push_back({level, line, file_name ? file_name : "", text});
    }
};

TEST(CANdbFileIo, MessagesGoToTheReporterWithLineAndFile)
{
    TestIo io("cars/body.dbc");
    RecordingReporter reporter;
    io.set_reporter(&reporter);
    io.set_line(7);
    io.error("'%c' expected", ':');
    io.warning("Message %u not found", 42u);
    io.info("%s", "loaded");
    const Line expected[] = {
        {"error", 7, "cars/body.dbc", "':' expected"},
        {"warning", 7, "cars/body.dbc", "Message 42 not found"},
        {"info", 7, "cars/body.dbc", "loaded"},
    };
    // A fatal assertion, so that the loop never indexes past the recorded lines.
    ASSERT_EQ(reporter.lines.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].level);
        EXPECT_EQ(reporter.lines[i].level, expected[i].level);
        EXPECT_EQ(reporter.lines[i].line, expected[i].line);
        EXPECT_EQ(reporter.lines[i].file_name, expected[i].file_name);
        EXPECT_EQ(reporter.lines[i].text, expected[i].text);
    }

    // Texts are cut to the 200-character buffer.
    io.error("%s", std::string(300, 'a').c_str());
    // 199 characters and the terminating null fill the buffer.
    EXPECT_EQ(reporter.lines.back().text, std::string(199, 'a'));
}

TEST(CANdbFileIo, WithoutReporterMessagesGoToStandardOutput)
{
    TestIo io("x.dbc");
    io.set_line(12);
    testing::internal::CaptureStdout();
    io.error("Signal %s", "not found");
    io.warning("careful");
    io.info("done");
    // Errors and warnings carry level and line number, while info prints its bare text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error (line 12): Signal not found\nWarning (line 12): careful\ndone\n");
}

TEST(CANdbFileIo, Atoi64OrZero)
{
    // Conversion skips leading blanks, takes a sign and stops at the first non-digit, so "  -42x"
    // gives -42. 4294967295 would not survive a signed 32-bit step. The "\x01" "5" literal is
    // split because the hex escape would otherwise swallow the 5.
    struct {
        const char *text;
        int64_t value;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"123", 123},
        {"  -42x", -42},
        {"\t\n\r8", 8},
        {"\x01" "5", 0}, // a control byte below the tab is no blank
        {"+7", 7},
        {"9223372036854775807", INT64_MAX},
        {"4294967295", 4294967295LL},
        {"m5", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(CANdbFileIo::atoi64_or_zero(c.text), c.value) << (c.text ? c.text : "(null)");
}

} // namespace
