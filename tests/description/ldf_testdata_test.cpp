// The LIN description files of the shared test data: each against an
// independent extraction (ldf_extract.py) and, written as DBC, against
// python3-canmatrix's decoding; copies with CR LF line ends; and damaged copies.
#include "description/dbc/dbc_file_io.h"
#include "ldf_reading.h"
#include "network_dump.h"
#include "test_support.h"
#include "tests/tools/candb_json.h"

#include "core/candb_network.h"
#include "tests/common/eventually.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace ldf_test;

// Gives the full path of each .ldf file at any depth below the ldf folder, sorted because a
// directory iterator promises no order and the tests should go through the files alike on every
// machine.
std::vector<std::string> testdata_ldf_files()
{
    std::vector<std::string> files;
    QDirIterator it(QString::fromStdString(vyr_test::testdata_dir() + "/ldf"), {"*.ldf"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(it.next().toStdString());
    std::sort(files.begin(), files.end());
    return files;
}

// Identifiers above 0x3F are read by their low six bits, as the files that
// write them rely on, each with a warning on its line; so are the frames
// that end with one identifier.
TEST(LdfTestdata, IdentifiersAboveTheLinRangeAreWarnedAbout)
{
    VYR_REQUIRE_TESTDATA();
    CANdbNetwork net;
    candb_json::Collector log;
    // A warning does not fail the reading: the result is still 0.
    ASSERT_EQ(read_ldf(vyr_test::testdata_dir() + "/ldf/ldfparser/tests/ldf/lin_schedules.ldf", net, log), 0);
    // The whole list is compared, so an extra, missing or reordered warning fails too. Worked for
    // the last line: 0x45 & 0x3F = 0x05.
    EXPECT_EQ(log.warnings.join("\n").toStdString(),
              "line 43: Identifier 0x40 of frame 'LeftLightStatus' is above 0x3F: read as 0x00\n"
              "line 46: Identifier 0x41 of frame 'RightLightStatus' is above 0x3F: read as 0x01\n"
              "line 49: Identifier 0x42 of frame 'LeftLightSet' is above 0x3F: read as 0x02\n"
              "line 52: Identifier 0x43 of frame 'RightLightSet' is above 0x3F: read as 0x03\n"
              "line 55: Identifier 0x44 of frame 'LeftLightError' is above 0x3F: read as 0x04\n"
              "line 58: Identifier 0x45 of frame 'RightLightError' is above 0x3F: read as 0x05");
    // The network holds the reduced identifier, not the 0x45 written in the file.
    EXPECT_EQ(net.find_message("RightLightError")->id, 5u);
}

bool ends_with(const std::string &text, const std::string &end)
{
    // The sizes are compared first: with a longer end the unsigned subtraction would wrap round,
    // and compare would throw for a position past the text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Files that name what they do not declare: the reading stops there with -1.
const struct
{
    // The tail of the path, matched by ends_with, so that the place of the test data does not
    // matter.
    const char *file;
    // The complete text of the errors: a second error in the same file would fail the comparison.
    const char *error;
} kFailingFiles[] = {
    {"ldfparser/examples/network.ldf", "line 12: Publisher node 'MasterECU' not found"},
    {"ldfparser/tests/ldf/logic_error.ldf", "line 12: Publisher node 'MasterECU' not found"},
    {"ldfparser/tests/ldf/valid.ldf", "line 18: Subscriber node 'Slave' not found"},
    {"ecubus-pro/test/dolin/test (2).ldf", "line 230: Signal encoding type 'gMus_Encoding' not found"},
};

// Returns null for a file that must read without error, which is how the caller tells the two
// kinds apart.
const char *expected_failure(const std::string &path)
{
    for (const auto &f : kFailingFiles)
        if (ends_with(path, f.file))
            return f.error;
    return nullptr;
}

// Returns what the script prints. On failure the result is empty and why holds the reason, which
// the tests use as their skip message.
std::string run_python(const QStringList &args, QString &why)
{
    if (!QFileInfo::exists(vyr_test::system_python)) {
        why = "/usr/bin/python3 is not installed";
        return {};
    }
    QProcess python;
    python.start(vyr_test::system_python, args);
    // The wait gives false when python did not start or ran out of time; the exit code is looked
    // at only after a finished run.
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0) {
        why = "python failed: " + QString::fromLocal8Bit(python.readAllStandardError()).left(400);
        return {};
    }
    return python.readAllStandardOutput().toStdString();
}

// What ldf_extract.py reads from the file; empty, with the reason, when it did not run.
std::string independent_extraction(const std::string &path, QString &why)
{
    return run_python({vyr_test::source_dir() + "/tests/description/ldf_extract.py", QString::fromStdString(path)},
                      why);
}

TEST(LdfTestdata, EveryFileReadsAsTheIndependentExtraction)
{
    VYR_REQUIRE_TESTDATA();
    const std::vector<std::string> files = testdata_ldf_files();
    // Pins the set of files, so that an empty or incomplete folder cannot pass as a loop with
    // nothing to do.
    ASSERT_EQ(files.size(), 22u);
    int failing = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        CANdbNetwork net;
        candb_json::Collector log;
        const int result = read_ldf(path, net, log);
        // A file of the table must stop with exactly its error. It has no complete network to
        // compare, hence the continue before the checks for success.
        if (const char *error = expected_failure(path)) {
            ++failing;
            EXPECT_EQ(result, -1);
            EXPECT_EQ(log.errors.join("\n").toStdString(), error);
            continue;
        }
        ASSERT_EQ(result, 0) << messages_of(log);
        EXPECT_TRUE(log.errors.isEmpty()) << messages_of(log);
        QString why;
        const std::string theirs = independent_extraction(path, why);
        // The skip returns from the whole test, so the files after this one are not compared
        // either.
        if (theirs.empty())
            GTEST_SKIP() << why.toStdString();
        // Both sides are plain text, so lin_network and ldf_extract.py must keep the same layout
        // and order; a change to one needs the same change to the other.
        EXPECT_EQ(network_dump::lin_network(net), theirs);
    }
    // One for each entry of kFailingFiles; adding an entry means raising this number.
    EXPECT_EQ(failing, 4);
}

// The signals of several physical ranges span the values of them all.
TEST(LdfPiecewise, FixtureReadsAsTheIndependentExtraction)
{
    // The fixture lies in the source tree, so this test runs without the shared test data. Its
    // constant begins with a slash and can be appended as it is.
    const std::string path = vyr_test::source_dir().toStdString() + piecewise_fixture;
    CANdbNetwork net;
    candb_json::Collector log;
    ASSERT_EQ(read_ldf(path, net, log), 0) << messages_of(log);
    QString why;
    const std::string theirs = independent_extraction(path, why);
    if (theirs.empty())
        GTEST_SKIP() << why.toStdString();
    EXPECT_EQ(network_dump::lin_network(net), theirs);
}

TEST(LdfTestdata, CrLfCopiesReadAlike)
{
    VYR_REQUIRE_TESTDATA();
    QTemporaryDir dir;
    for (const std::string &path : testdata_ldf_files()) {
        SCOPED_TRACE(path);
        std::string text = file_text(path), crlf;
        // Puts a CR before each LF: "a\nb" becomes "a\r\nb".
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        const std::string copy = dir.filePath("copy.ldf").toStdString();
        put_file(copy, crlf);
        CANdbNetwork plain, converted;
        candb_json::Collector plain_log, converted_log;
        // The results are compared with each other, not with 0, so the files that fail take part
        // as well: both copies must stop alike, with the same messages and line numbers.
        EXPECT_EQ(read_ldf(path, plain, plain_log), read_ldf(copy, converted, converted_log));
        EXPECT_EQ(network_dump::lin_network(plain), network_dump::lin_network(converted));
        EXPECT_EQ(messages_of(plain_log), messages_of(converted_log));
    }
}

// Our networks of these files, written by our DBC writer and decoded by
// python3-canmatrix, give the values, units and texts that we decode.
TEST(LdfTestdata, CanmatrixDecodesOurNetworkWrittenAsDbc)
{
    VYR_REQUIRE_TESTDATA();
    QTemporaryDir dir;
    for (const char *name : {"ldfparser/tests/ldf/lin22.ldf", "ldfparser/tests/ldf/lin_diagnostics.ldf",
                             "ecubus-pro/test/dolin/2.2.ldf", "ecubus-pro/test/dolin/t1.ldf"}) {
        SCOPED_TRACE(name);
        CANdbNetwork net;
        candb_json::Collector log;
        ASSERT_EQ(read_ldf(vyr_test::testdata_dir() + "/ldf/" + name, net, log), 0);
        const std::string dbc = dir.filePath("net.dbc").toStdString();
        ASSERT_EQ(DbcFileIo(dbc.c_str()).write(&net), 0);
        // The script takes the DBC file and then one NAME:HEX argument per frame, so a single run
        // decodes all frames of a file.
        QStringList args{vyr_test::source_dir() + "/tests/description/canmatrix_decode.py",
                         QString::fromStdString(dbc)};
        // Our lines are gathered in the order of the arguments, and within a frame in the order of
        // signal_list, because the two outputs are compared as one text.
        std::string ours;
        for (const CANdbMessage *m : net.messages) {
            if (m->signal_list.count() == 0)
                continue;
            // Three payloads per message: all bits clear, all bits set, and bytes that differ from
            // each other (0x2D, 0x3E, 0x4F and so on), which show a wrong byte order or start bit
            // that the uniform ones would hide.
            for (int pattern = 0; pattern < 3; ++pattern) {
                std::vector<uint8_t> data(size_t(m->dlc));
                char hex[3];
                std::string payload;
                for (size_t i = 0; i < data.size(); ++i) {
                    data[i] = uint8_t(pattern == 0 ? 0 : pattern == 1 ? 0xFF : 0x11 * i + 0x2D);
                    std::snprintf(hex, sizeof hex, "%02x", data[i]);
                    payload += hex;
                }
                args << QString::fromStdString(m->name + ":" + payload);
                for (const CANdbSignal *s : m->signal_list) {
                    uint64_t raw = 0;
                    ASSERT_EQ(s->decode_unsigned(data.data(), int(data.size()), raw), 0) << s->name;
                    // The lookup takes a 32-bit value, and a null result, for a value without
                    // text, is printed as an empty text.
                    const char *text = s->value_description(int32_t(raw));
                    ours += m->name + " " + payload + " " + s->name + " raw=" + std::to_string(raw) +
                            " phys=" + network_dump::number(double(raw) * s->factor + s->offset) + " unit=\"" +
                            s->unit + "\" text=\"" + (text ? text : "") + "\"\n";
                }
            }
        }
        QString why;
        const std::string theirs = run_python(args, why);
        if (theirs.empty())
            GTEST_SKIP() << why.toStdString();
        EXPECT_EQ(ours, theirs);
        // Equal outputs could both lack the unit, so for t1.ldf the degree sign is looked for
        // itself: it must pass through the DBC file unharmed.
        if (std::string(name).find("t1") != std::string::npos) {
            EXPECT_NE(theirs.find("unit=\"\u2103\""), std::string::npos);
        }
    }
}

// Damaged copies of every file: cut every 64 bytes or with bytes flipped,
// each reads to 0, or to -1 with an error on a line of the file; the
// frames read before a cut are the first frames of the whole file.
TEST(LdfTestdata, DamagedFilesFailCleanly)
{
    VYR_REQUIRE_TESTDATA();
    QTemporaryDir dir;
    const std::string copy = dir.filePath("damaged.ldf").toStdString();
    for (const std::string &path : testdata_ldf_files()) {
        SCOPED_TRACE(path);
        const std::string text = file_text(path);
        CANdbNetwork whole;
        candb_json::Collector whole_log;
        // The result is not checked, since files with known errors are damaged too; their messages
        // still serve for comparison.
        read_ldf(path, whole, whole_log);
        // One more than the line feeds, for a last line without one. Neither a cut nor a flipped
        // ASCII byte adds a line feed, so the limit holds for the damaged copies.
        const int lines = int(std::count(text.begin(), text.end(), '\n')) + 1;
        // A failed ASSERT in here leaves only this lambda, and the loops go on with the next copy.
        auto check = [&](const std::string &damaged, bool cut) {
            put_file(copy, damaged);
            CANdbNetwork net;
            candb_json::Collector log;
            const int result = read_ldf(copy, net, log);
            ASSERT_TRUE(result == 0 || result == -1);
            if (result == -1) {
                ASSERT_FALSE(log.errors.isEmpty());
                const int line = log.errors.last().section(' ', 1, 1).remove(':').toInt();
                EXPECT_GE(line, 1);
                EXPECT_LE(line, lines);
            }
            // Only cuts keep the start of the file as it was; a flipped byte may alter a name or
            // lose a frame in the middle.
            if (cut) {
                // Must hold before the loop, which indexes the whole file's messages by the
                // positions of the cut one's.
                ASSERT_LE(net.messages.count(), whole.messages.count());
                for (int i = 0; i < net.messages.count(); ++i)
                    EXPECT_EQ(net.messages.at(i)->name, whole.messages.at(i)->name);
            }
        };
        // Starts with the empty file and stops short of the full one: 1000 bytes give 16 cuts,
        // from 0 to 960.
        for (size_t length = 0; length < text.size(); length += 64)
            check(text.substr(0, length), true);
        for (size_t at = 0; at < text.size(); at += 37) {
            std::string flipped = text;
            // 0xA5 has the top bit set, so an ASCII byte always leaves the ASCII range: '{' (0x7B)
            // becomes 0xDE. Each copy has just one byte changed.
            flipped[at] = char(flipped[at] ^ 0xA5);
            check(flipped, false);
        }
    }
}

} // namespace
