#include "settings/qtb_config.h"
#include "core/timer_wheel.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_trigger.h"
#include "interfaces/can/vyr_can_if.h"
#include "../interfaces/can_test_support.h" // runs the vrbus daemon around the program
#include "child_process.h"
#include "logging_test_support.h"
#include "test_support.h"
#include "tests/common/eventually.h"
#include "windows/logging/ascii_log_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <functional>
#include <malloc.h>
#include <map>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// The test's seam for a file system that reports a failed write-back only
// when the file is closed (as network file systems do): while
// failing_close_prefix is set, fclose of a file whose name begins with it
// closes the file and fails with EIO.
namespace {
std::string failing_close_prefix;
}

extern "C" int fclose(FILE *stream)
{
    bool failing = false;
    if (!failing_close_prefix.empty()) {
        char name[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fileno(stream));
        const ssize_t length = readlink(link.c_str(), name, sizeof name);
        failing = length > 0 && std::string(name, size_t(length)).rfind(failing_close_prefix, 0) == 0;
    }
    using Fclose = int (*)(FILE *);
    static const auto system_fclose = reinterpret_cast<Fclose>(dlsym(RTLD_NEXT, "fclose"));
    const int result = system_fclose(stream);
    if (failing) {
        errno = EIO;
        return EOF;
    }
    return result;
}

using namespace vyr_test;

namespace {

using LogFileTest = LogDirTest;

VyrCanMessage numbered_frame(uint32_t number)
{
    VyrCanMessage message;
    message.time = number * 10;
    message.id = 0x100 + number;
    message.dlc = 1;
    message.data[0] = uint8_t(number);
    return message;
}

// The comment texts of an ASCII log, in order, without their dates.
std::vector<std::string> comments(const std::string &text)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# ", 0) == 0)
            found.push_back(line.substr(2, line.find(" (") - 2));
    return found;
}

std::unique_ptr<AsciiLogFile> ascii_log()
{
    std::unique_ptr<LogFile> log = LogFileFormat::create("ASCII");
    return std::unique_ptr<AsciiLogFile>(static_cast<AsciiLogFile *>(log.release()));
}

TEST(LogFileFormat, RegistryHoldsItsRowsInOrder)
{
    struct Row
    {
        const char *name, *extension, *description;
        uint32_t flags;
    };
    const Row rows[] = {
        {"ASCII", "txt", "Logging of CAN messages in ASCII format", 0x1F},
        {"VYR-BINARY", "wbl", "Logging of CAN messages in simple binary format", 0x07},
        {"Binary (mdf)", "log", "Logging of CAN messages in binary format", 0x07},
        {"ASCII (Vector)", "asc", "Logging of CAN messages in Vector ASCII format", 0x1B},
        {"Archivant", "lgz", "Logging of CAN messages in binary Vindra Archivant format", 0x09},
        {"Archivant2", "lgz25", "Logging of CAN messages in binary Vindra Archivant2 format", 0x09},
    };
    const LogFileFormat *format = LogFileFormat::first();
    for (const Row &row : rows) {
        ASSERT_NE(format, nullptr) << row.name;
        EXPECT_EQ(format->name(), row.name);
        EXPECT_EQ(format->extension(), row.extension);
        EXPECT_EQ(format->short_description(), row.description);
        EXPECT_EQ(format->long_description(), std::string(row.description) + "\n");
        EXPECT_EQ(format->flags(), row.flags);
        std::unique_ptr<LogFile> log = format->create_log_file(nullptr);
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->format(), format);
        format = format->next();
    }
    EXPECT_EQ(format, nullptr);
}

TEST(LogFileFormat, LookupByExtensionIgnoresCaseByNameDoesNot)
{
    EXPECT_EQ(LogFileFormat::find_by_extension("TXT"), LogFileFormat::find_by_name("ASCII"));
    EXPECT_EQ(LogFileFormat::find_by_extension("ASC"), LogFileFormat::find_by_name("ASCII (Vector)"));
    EXPECT_EQ(LogFileFormat::find_by_extension("LOG"), LogFileFormat::find_by_name("Binary (mdf)"));
    EXPECT_EQ(LogFileFormat::find_by_extension("Lgz25"), LogFileFormat::find_by_name("Archivant2"));
    EXPECT_NE(LogFileFormat::find_by_extension("txt"), nullptr);
    EXPECT_EQ(LogFileFormat::find_by_extension(nullptr), nullptr);
    EXPECT_EQ(LogFileFormat::find_by_extension("doc"), nullptr);
    EXPECT_EQ(LogFileFormat::find_by_name("ascii"), nullptr);
    EXPECT_EQ(LogFileFormat::find_by_name(nullptr), nullptr);
    EXPECT_EQ(LogFileFormat::create(nullptr), nullptr);
    EXPECT_EQ(LogFileFormat::create("Unknown"), nullptr);
}

// Real files of other kinds, read by every reader of the registry: each is
// refused with InvalidContents at its open or its first read, not read as a
// log without frames. Binary files are refused by the text readers for their
// zero bytes, text without one line of their format (a candump log) for that,
// the logger formats (records without a header) refuse text
// files by their length, no multiple of their record's.
TEST(LogFileFormat, ForeignFilesAreRefusedByEveryReader)
{
    VYR_REQUIRE_TESTDATA();
    const std::string blf = "canlog/ecubus-pro/test/replay/Logging.blf";
    const std::string pcap = "canlog/css-mdf4-converters/Tools/SystemTests/PCAP/TestData/multiple_CAN.pcap";
    const std::string mf4 = "mdf/asammdf/test/asammdf/gui/resources/test_batch.mf4";
    const std::string candump = "canlog/savvycan/examples/candump.log";
    const std::string trc = "canlog/python-can/test/data/test_CanMessage.trc";
    const std::string asc = "canlog/python-can/test/data/logfile.asc";
    const std::map<std::string, std::vector<std::string>> cases = {
        {"ASCII", {blf, pcap, mf4, candump}},
        {"VYR-BINARY", {blf, pcap, mf4, candump, trc, asc}},
        {"Binary (mdf)", {blf, pcap, mf4, candump, trc, asc}},
        {"ASCII (Vector)", {blf, pcap, mf4, candump}},
        {"Archivant", {candump, trc, asc}},
        {"Archivant2", {candump, trc, asc}},
    };
    for (const LogFileFormat *format = LogFileFormat::first(); format; format = format->next()) {
        if (!(format->flags() & LogFileFormat::Readable))
            continue;
        const auto row = cases.find(format->name());
        ASSERT_NE(row, cases.end()) << "no foreign files for the reader of " << format->name();
        for (const std::string &file : row->second) {
            SCOPED_TRACE(format->name() + " reading " + file);
            const std::string path = testdata_dir() + "/" + file;
            const std::unique_ptr<LogFile> log = LogFileFormat::create(format->name().c_str());
            log->set_file_name(path.c_str());
            log->set_write_mode(LogFile::ReadMode);
            int result = log->open();
            VyrCanMessage message;
            if (result == LogFile::Success)
                result = log->read_message(message);
            EXPECT_EQ(result, LogFile::InvalidContents);
            log->close();
        }
    }
}

// Text with neither a frame nor a line of the format's header is no log of
// the format: the text readers answer InvalidContents once, then EndOfFile,
// where an empty file, blank lines and a log of no frames end at once; none
// of these reads has a system reason.
TEST_F(LogFileTest, TextWithoutALineOfItsFormatIsNoEmptyLog)
{
    const std::string as = std::string(10 * 1024 * 1024, 'A');
    const std::vector<std::pair<std::string, int>> cases = {
        {"", LogFile::EndOfFile},
        {"\r\n \n\t\n", LogFile::EndOfFile},
        {as.substr(0, 100), LogFile::InvalidContents},
        {as.substr(0, 100) + "\n", LogFile::InvalidContents},
        {"\n" + as.substr(0, 5000) + "\n", LogFile::InvalidContents},
        {as, LogFile::InvalidContents},
    };
    for (const char *format : {"ASCII", "ASCII (Vector)"}) {
        const auto first_read = [&](const std::string &file) {
            const std::unique_ptr<LogFile> log = LogFileFormat::create(format);
            log->set_file_name(file.c_str());
            log->set_write_mode(LogFile::ReadMode);
            EXPECT_EQ(log->open(), 0);
            VyrCanMessage message;
            errno = EIO; // left over from an earlier call: no read that goes well takes it for its reason
            const int first = log->read_message(message);
            EXPECT_EQ(log->read_message(message), LogFile::EndOfFile);
            EXPECT_EQ(log->system_error(), 0);
            return first;
        };
        for (const auto &[text, expected] : cases) {
            SCOPED_TRACE(std::string(format) + ", " + std::to_string(text.size()) + " bytes");
            write_file(path("text.log"), text);
            EXPECT_EQ(first_read(path("text.log")), expected);
        }
        SCOPED_TRACE(std::string(format) + " without frames");
        const std::unique_ptr<LogFile> empty = LogFileFormat::create(format);
        ASSERT_EQ(write_log(*empty, path("empty.log"), {}), 0);
        EXPECT_EQ(first_read(path("empty.log")), LogFile::EndOfFile);
    }
}

TEST(LogFile, ResultNames)
{
    const std::pair<int, const char *> names[] = {
        {0, "Success"},           {-1, "NotImplemented"}, {-2, "NoFilename"},      {-3, "WriteError"},
        {-4, "ReadError"},        {-5, "FileNotFound"},   {-6, "UnableToOpenFile"}, {-7, "LimitReached"},
        {-8, "Failure"},          {-9, "EndOfFile"},      {-10, "InvalidTimestamp"}, {-11, "InvalidFlags"},
        {-12, "InvalidId"},       {-13, "InvalidData"},   {-14, "InvalidDlc"},     {-15, "IdLookupError"},
        {-16, "InvalidContents"}, {-17, "LogFormatError8"}, {-18, "Unkonwn"},      {-19, "Unkonwn"},
        {-20, "Unkonwn"},         {1, "Unkonwn"},
    };
    for (const auto &[code, name] : names)
        EXPECT_STREQ(LogFile::result_name(code), name) << code;
    // Each result a reader or writer gives carries the number its name stands at.
    const std::pair<LogFile::Result, const char *> results[] = {
        {LogFile::Success, "Success"},
        {LogFile::NotImplemented, "NotImplemented"},
        {LogFile::NoFilename, "NoFilename"},
        {LogFile::WriteError, "WriteError"},
        {LogFile::ReadError, "ReadError"},
        {LogFile::FileNotFound, "FileNotFound"},
        {LogFile::UnableToOpenFile, "UnableToOpenFile"},
        {LogFile::LimitReached, "LimitReached"},
        {LogFile::Failure, "Failure"},
        {LogFile::EndOfFile, "EndOfFile"},
        {LogFile::InvalidTimestamp, "InvalidTimestamp"},
        {LogFile::InvalidFlags, "InvalidFlags"},
        {LogFile::InvalidId, "InvalidId"},
        {LogFile::InvalidData, "InvalidData"},
        {LogFile::InvalidDlc, "InvalidDlc"},
        {LogFile::IdLookupError, "IdLookupError"},
        {LogFile::InvalidContents, "InvalidContents"},
        {LogFile::LogFormatError8, "LogFormatError8"},
    };
    for (const auto &[result, name] : results)
        EXPECT_STREQ(LogFile::result_name(result), name);
}

TEST(LogFile, ConfigurationKeysInOrderWithBothSetsOfDefaults)
{
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    EXPECT_EQ(log->write_mode(), LogFile::Append);
    EXPECT_FALSE(log->active());
    EXPECT_TRUE(log->stopped());
    EXPECT_EQ(log->lost_count(), 0u) << "no writer ran";
    EXPECT_EQ(log->max_messages(), 1000u);
    EXPECT_EQ(log->max_bytes(), 1000u);
    EXPECT_EQ(log->max_pretrigger_messages(), 1000u);

    log->set_file_name("/logs/Motor\xc3\xb6l.txt");
    log->set_active(true);
    log->set_write_mode(LogFile::Numbered);
    log->set_size_mode(LogFile::LimitBytes);
    log->set_max_messages(7);
    log->set_max_bytes(4096);
    log->set_delete_empty_files(true);
    log->set_max_pretrigger_messages(3);
    log->set_enable_trigger(true);
    QtbConfigGroup group;
    log->write_options(&group);
    std::vector<std::string> names;
    for (QtbConfigValue *value = group.first_value(); value; value = group.next_value())
        names.push_back(group.current_name());
    const std::vector<std::string> facility_keys = {
        "facility",  "active",       "filename",           "filename_utf8",           "write_mode",     "size_mode",
        "max_messages", "max_bytes", "delete_empty_files", "max_pretrigger_messages", "enable_trigger", "trigger_name"};
    ASSERT_GE(names.size(), facility_keys.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 12), facility_keys);
    for (const char *flag : {"active", "delete_empty_files", "enable_trigger"})
        EXPECT_EQ(group.read_string(flag, QString()), "true") << flag << " is stored as a flag";

    std::unique_ptr<LogFile> copy = LogFileFormat::create_from_config(&group);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->format(), LogFileFormat::find_by_name("ASCII"));
    EXPECT_EQ(copy->file_name(), "/logs/Motor\xc3\xb6l.txt");
    EXPECT_TRUE(copy->active());
    EXPECT_EQ(copy->write_mode(), LogFile::Numbered);
    EXPECT_EQ(copy->size_mode(), LogFile::LimitBytes);
    EXPECT_EQ(copy->max_messages(), 7u);
    EXPECT_EQ(copy->max_bytes(), 4096u);
    EXPECT_TRUE(copy->delete_empty_files());
    EXPECT_EQ(copy->max_pretrigger_messages(), 3u);
    EXPECT_TRUE(copy->enable_trigger());
    // The key older versions read holds the name in Latin-1.
    EXPECT_EQ(group.read_string("filename", QString()), QString::fromUtf8("/logs/Motor\xc3\xb6l.txt"));

    // Each flag reads back as written, off as well as on, and a name beyond
    // Latin-1 reads back whole.
    log->set_delete_empty_files(false);
    log->set_enable_trigger(false);
    log->set_file_name("/logs/\xe6\x97\xa5\xe5\xbf\x97.txt");
    QtbConfigGroup flags_off;
    log->write_options(&flags_off);
    std::unique_ptr<LogFile> off = LogFileFormat::create_from_config(&flags_off);
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->delete_empty_files());
    EXPECT_FALSE(off->enable_trigger());
    EXPECT_EQ(off->file_name(), "/logs/\xe6\x97\xa5\xe5\xbf\x97.txt");

    // A missing key reads as its default, not as the construction value. A
    // file of older versions names its log in Latin-1 alone, read as Latin-1
    // even where its bytes would read as UTF-8 ("\xc3\xb6" is the Latin-1
    // "A tilde, pilcrow" and the UTF-8 "o umlaut").
    QtbConfigGroup only_facility;
    only_facility.write_string("facility", "ASCII");
    only_facility.write_string("filename", QString::fromLatin1("Motor\xc3\xb6l.txt"));
    std::unique_ptr<LogFile> defaults = LogFileFormat::create_from_config(&only_facility);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->file_name(), QString::fromLatin1("Motor\xc3\xb6l.txt").toStdString());
    EXPECT_EQ(defaults->max_messages(), 0u);
    EXPECT_EQ(defaults->max_bytes(), 0u);
    EXPECT_EQ(defaults->max_pretrigger_messages(), 0u);
    EXPECT_FALSE(defaults->active());
    EXPECT_EQ(defaults->write_mode(), LogFile::Append);
    EXPECT_EQ(defaults->size_mode(), LogFile::Unlimited);
    EXPECT_FALSE(defaults->delete_empty_files());
    EXPECT_FALSE(defaults->enable_trigger());

    QtbConfigGroup no_facility;
    EXPECT_EQ(LogFileFormat::create_from_config(&no_facility), nullptr);
    no_facility.write_string("facility", "Nope");
    EXPECT_EQ(LogFileFormat::create_from_config(&no_facility), nullptr);
}

TEST_F(LogFileTest, NumberedFilesTakeTheNextFreeNumber)
{
    struct Case
    {
        const char *configured;
        std::vector<std::string> opened;
    };
    for (const Case &c : {Case{"trace.TXT", {"trace000.txt", "trace001.txt"}},
                          Case{"other", {"other000.txt", "other001.txt"}}}) {
        for (const std::string &expected : c.opened) {
            std::unique_ptr<AsciiLogFile> log = ascii_log();
            log->set_file_name(path(c.configured).c_str());
            log->set_write_mode(LogFile::Numbered);
            ASSERT_EQ(log->open(), 0);
            EXPECT_EQ(log->actual_file_name(), path(expected.c_str()));
            EXPECT_EQ(log->open_mode(), "w");
            EXPECT_EQ(log->close(), 0);
        }
    }

    // The last free number is 999; with all thousand numbers taken, opening fails.
    for (int number = 2; number < 999; ++number) {
        char name[32];
        snprintf(name, sizeof name, "trace%03d.txt", number);
        write_file(path(name), "");
    }
    std::unique_ptr<AsciiLogFile> last = ascii_log();
    last->set_file_name(path("trace.txt").c_str());
    last->set_write_mode(LogFile::Numbered);
    ASSERT_EQ(last->open(), 0);
    EXPECT_EQ(last->actual_file_name(), path("trace999.txt"));
    EXPECT_EQ(last->close(), 0);
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_file_name(path("trace.txt").c_str());
    log->set_write_mode(LogFile::Numbered);
    EXPECT_EQ(log->open(), LogFile::UnableToOpenFile);
    EXPECT_EQ(log->system_error(), EEXIST);
    EXPECT_EQ(log->actual_file_name(), "");
    EXPECT_FALSE(log->is_open());
}

// Each failure keeps the system's reason, which the trace window shows; an
// open that succeeds clears it.
TEST_F(LogFileTest, OpenFailures)
{
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    EXPECT_EQ(log->open(), LogFile::NoFilename);
    EXPECT_EQ(log->system_error(), 0);
    log->set_file_name(path("missing/dir.txt").c_str());
    EXPECT_EQ(log->open(), LogFile::UnableToOpenFile);
    EXPECT_EQ(log->system_error(), ENOENT);
    log->set_write_mode(LogFile::ReadMode);
    log->set_file_name(path("absent.txt").c_str());
    EXPECT_EQ(log->open(), LogFile::UnableToOpenFile);
    EXPECT_EQ(log->system_error(), ENOENT);
    log->set_write_mode(LogFile::Numbered);
    log->set_file_name(path("missing/numbered.txt").c_str());
    EXPECT_EQ(log->open(), LogFile::UnableToOpenFile);
    EXPECT_EQ(log->system_error(), ENOENT);
    log->set_file_name(path("numbered.txt").c_str());
    EXPECT_EQ(log->open(), LogFile::Success);
    EXPECT_EQ(log->system_error(), 0);
    // A write mode of a newer configuration opens nothing, for no reason of the system's.
    log->set_write_mode(7);
    EXPECT_EQ(log->open(), LogFile::UnableToOpenFile);
    EXPECT_EQ(log->system_error(), 0);
}

// A log dropped while open (the program ending without a close) writes the
// frames it holds and leaves no file open.
TEST_F(LogFileTest, ALogDroppedWhileOpenWritesWhatItHoldsAndClosesItsFile)
{
    const int open_before = open_descriptors();
    {
        std::unique_ptr<AsciiLogFile> log = ascii_log();
        log->set_file_name(path("dropped.txt").c_str());
        log->set_write_mode(LogFile::Overwrite);
        ASSERT_EQ(log->open(), 0);
        log->set_stopped(false);
        for (uint32_t i = 1; i <= 3; ++i)
            ASSERT_EQ(log->log_message(numbered_frame(i)), 0);
        // Its file, and the folder it was made in, where an empty log goes.
        EXPECT_EQ(open_descriptors(), open_before + 2);
    }
    EXPECT_EQ(open_descriptors(), open_before);
    AsciiLogFile reader;
    EXPECT_EQ(read_log(reader, path("dropped.txt")).size(), 3u);
}

TEST_F(LogFileTest, AppendKeepsWhatTheFileHeld)
{
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_file_name(path("append.txt").c_str());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(log->open(), 0);
        log->set_stopped(false);
        ASSERT_EQ(log->log_message(numbered_frame(run)), 0);
        ASSERT_EQ(log->close(), 0);
    }
    AsciiLogFile reader;
    EXPECT_EQ(read_log(reader, path("append.txt")).size(), 2u);
}

TEST_F(LogFileTest, EmptyFilesAreDeletedOnlyWhenAsked)
{
    for (const bool delete_empty : {false, true}) {
        for (const bool with_message : {false, true}) {
            SCOPED_TRACE(testing::Message() << "delete " << delete_empty << " message " << with_message);
            const std::string name = path("empty.txt");
            std::unique_ptr<AsciiLogFile> log = ascii_log();
            log->set_file_name(name.c_str());
            log->set_write_mode(LogFile::Overwrite);
            log->set_delete_empty_files(delete_empty);
            ASSERT_EQ(log->open(), 0);
            log->set_stopped(false);
            if (with_message) {
                ASSERT_EQ(log->log_message(numbered_frame(1)), 0);
            }
            ASSERT_EQ(log->close(), 0);
            EXPECT_EQ(access(name.c_str(), F_OK) == 0, !delete_empty || with_message);
            unlink(name.c_str());
        }
    }
}

// A file that holds earlier logs is kept, whether appended to without a
// message or read: only a file this run made and left empty goes.
TEST_F(LogFileTest, FilesWithEarlierLogsAreNeverDeletedAsEmpty)
{
    for (const int mode : {int(LogFile::Append), int(LogFile::ReadMode)}) {
        SCOPED_TRACE(mode);
        const std::string name = path("earlier.txt");
        {
            std::unique_ptr<AsciiLogFile> first = ascii_log();
            first->set_file_name(name.c_str());
            first->set_write_mode(LogFile::Overwrite);
            ASSERT_EQ(first->open(), 0);
            first->set_stopped(false);
            ASSERT_EQ(first->log_message(numbered_frame(1)), 0);
            ASSERT_EQ(first->close(), 0);
        }
        std::unique_ptr<AsciiLogFile> log = ascii_log();
        log->set_file_name(name.c_str());
        log->set_write_mode(mode);
        log->set_delete_empty_files(true);
        ASSERT_EQ(log->open(), 0);
        log->close();
        EXPECT_EQ(access(name.c_str(), F_OK), 0);
        AsciiLogFile reader;
        EXPECT_EQ(read_log(reader, name).size(), 1u);
        unlink(name.c_str());
    }
}

// An empty file read (for replay) is no file the log made: it stays, and the
// close succeeds.
TEST_F(LogFileTest, AnEmptyFileReadIsNeverDeleted)
{
    const std::string name = path("read.txt");
    write_file(name, "");
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_file_name(name.c_str());
    log->set_write_mode(LogFile::ReadMode);
    log->set_delete_empty_files(true);
    ASSERT_EQ(log->open(), 0);
    EXPECT_EQ(log->close(), 0);
    EXPECT_EQ(access(name.c_str(), F_OK), 0);
}

// A file this run left empty goes whatever was there before, unless it held
// earlier logs that the run appended to: an overwritten file, a numbered file
// beside a base name with logs, a new or an empty file appended to.
TEST_F(LogFileTest, AFileThisRunLeftEmptyIsDeleted)
{
    const struct
    {
        int mode;
        const char *before; // the configured name's content, or none
        const char *opened;
    } cases[] = {
        {LogFile::Overwrite, "12.5 1 100 Rx d 1 01\n", "left.txt"},
        {LogFile::Numbered, "12.5 1 100 Rx d 1 01\n", "left000.txt"},
        {LogFile::Append, nullptr, "left.txt"},
        {LogFile::Append, "", "left.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.before ? " after a file" : " new"));
        const std::string name = path("left.txt");
        if (c.before)
            write_file(name, c.before);
        std::unique_ptr<AsciiLogFile> log = ascii_log();
        log->set_file_name(name.c_str());
        log->set_write_mode(c.mode);
        log->set_delete_empty_files(true);
        ASSERT_EQ(log->open(), 0);
        EXPECT_EQ(log->actual_file_name(), path(c.opened));
        ASSERT_EQ(log->close(), 0);
        EXPECT_NE(access(path(c.opened).c_str(), F_OK), 0);
        unlink(name.c_str());
    }
}

// Each open starts the file's run afresh: stopped, counting from nothing and
// without the write error of the file before, which the open reports when
// closing that file failed.
TEST_F(LogFileTest, EachOpenStartsAFreshRun)
{
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_file_name("/dev/full");
    log->set_write_mode(LogFile::Overwrite);
    ASSERT_EQ(log->open(), 0);
    log->set_stopped(false);
    ASSERT_EQ(log->log_message(numbered_frame(1)), 0); // held in the output buffer
    EXPECT_EQ(log->open(), LogFile::WriteError);
    EXPECT_FALSE(log->is_open());
    EXPECT_EQ(log->system_error(), ENOSPC);
    std::string reason;
    EXPECT_TRUE(log->stop_reason(reason));

    log->set_file_name(path("fresh.txt").c_str());
    ASSERT_EQ(log->open(), 0);
    EXPECT_FALSE(log->stop_reason(reason));
    EXPECT_EQ(log->message_count(), 0u);
    EXPECT_TRUE(log->stopped());
    log->set_stopped(false);
    ASSERT_EQ(log->log_message(numbered_frame(2)), 0);
    ASSERT_EQ(log->log_message(numbered_frame(3)), 0);
    EXPECT_EQ(log->message_count(), 2u);
    ASSERT_EQ(log->open(), 0);
    EXPECT_EQ(log->message_count(), 0u);
    EXPECT_TRUE(log->stopped());
    ASSERT_EQ(log->close(), 0);
    AsciiLogFile reader;
    EXPECT_EQ(read_log(reader, path("fresh.txt")).size(), 0u);
}

// Size mode 1 with 10 messages: the tenth is written, then the limit comment
// and -7; the eleventh is refused without writing. The byte limit likewise.
TEST_F(LogFileTest, LimitStopsLoggingWithItsReason)
{
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_file_name(path("limit.txt").c_str());
    log->set_write_mode(LogFile::Overwrite);
    log->set_size_mode(LogFile::LimitMessages);
    log->set_max_messages(10);
    ASSERT_EQ(log->open(), 0);
    log->set_stopped(false);
    std::string reason;
    for (uint32_t i = 1; i < 10; ++i)
        ASSERT_EQ(log->log_message(numbered_frame(i)), 0) << i;
    EXPECT_FALSE(log->stop_reason(reason));
    EXPECT_EQ(log->log_message(numbered_frame(10)), LogFile::LimitReached);
    EXPECT_EQ(log->log_message(numbered_frame(11)), LogFile::LimitReached);
    EXPECT_EQ(log->message_count(), 10u);
    // Stopping and starting again once the limit is reached writes no further line.
    log->stop_logging();
    log->start_logging();
    EXPECT_EQ(log->log_message(numbered_frame(12)), LogFile::LimitReached);
    ASSERT_TRUE(log->stop_reason(reason));
    EXPECT_EQ(reason, "Logging to file stopped; max number of messages reached!\n");
    ASSERT_EQ(log->close(), 0);
    const std::string text = read_file(path("limit.txt"));
    EXPECT_EQ(comments(text), std::vector<std::string>{"Log-File Limit reached"});
    AsciiLogFile reader;
    const std::vector<ReadRecord> records = read_log(reader, path("limit.txt"));
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records.back().message.id, 0x100u + 10);

    // Lines count their length plus the line end; the limit is reached by
    // the line that makes the count reach it.
    log->set_size_mode(LogFile::LimitBytes);
    ASSERT_EQ(log->open(), 0);
    log->set_stopped(false);
    ASSERT_EQ(log->log_message(numbered_frame(1)), 0);
    const uint32_t line_bytes = log->byte_count();
    log->set_max_bytes(3 * line_bytes);
    EXPECT_EQ(log->log_message(numbered_frame(2)), 0);
    EXPECT_EQ(log->log_message(numbered_frame(3)), LogFile::LimitReached);
    EXPECT_EQ(log->byte_count(), 3 * line_bytes);
    ASSERT_TRUE(log->stop_reason(reason));
    EXPECT_EQ(reason, "Logging to file stopped; max file size reached!\n");
    ASSERT_EQ(log->close(), 0);
    // Opening again clears the latched flag.
    ASSERT_EQ(log->open(), 0);
    EXPECT_FALSE(log->stop_reason(reason));
    ASSERT_EQ(log->close(), 0);
}

// A close that fails after every line was written (the file system reports
// a failed write-back only then) is a write error like a failed write: the
// close says so and the stop reason names it.
TEST_F(LogFileTest, AFailedCloseIsAWriteError)
{
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_file_name(path("closing.txt").c_str());
    log->set_write_mode(LogFile::Overwrite);
    ASSERT_EQ(log->open(), 0);
    log->set_stopped(false);
    ASSERT_EQ(log->log_message(numbered_frame(1)), 0);
    failing_close_prefix = path("closing.txt");
    const int closed = log->close();
    failing_close_prefix.clear();
    EXPECT_EQ(closed, LogFile::WriteError);
    std::string reason;
    ASSERT_TRUE(log->stop_reason(reason));
    EXPECT_EQ(reason, "Logging to file stopped due to write error; the disc may be full!\n");
    EXPECT_FALSE(log->is_open());
}

// While it lives, files of this process take no more than `bytes` bytes: a
// write beyond fails as on a full disc.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_saved_handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_saved_handler);
    }
    bool set() const { return m_set; }

private:
    struct rlimit m_saved;
    void (*m_saved_handler)(int);
    bool m_set;
};

// A file system that takes no more bytes: the write that fails latches the
// error (WriteError in every format), logging stops and says the disc may be
// full, and the close fails; the MDF log, whose blocks find no room, reads
// back up to its last whole record. The same holds for a log its trigger
// started, whose messages pass through the pre-trigger buffer.
TEST_F(LogFileTest, FullDiscStopsLoggingWithItsReason)
{
    VyrTriggerList triggers;
    VyrTrigger *trigger = new VyrTrigger(&triggers, "Go");
    std::vector<std::pair<const char *, bool>> cases;
    for (const bool triggered : {false, true})
        for (const char *format : {"ASCII", "VYR-BINARY", "ASCII (Vector)", "Binary (mdf)"})
            cases.emplace_back(format, triggered);
    for (const auto &[format, triggered] : cases) {
        SCOPED_TRACE(std::string(format) + (triggered ? ", triggered" : ""));
        const bool mdf = std::string(format) == "Binary (mdf)";
        std::optional<FileSizeLimit> limit(std::in_place, 200 * 1024);
        ASSERT_TRUE(limit->set());

        std::unique_ptr<LogFile> log = LogFileFormat::create(format);
        log->set_file_name(path("full.log").c_str());
        log->set_write_mode(LogFile::Overwrite);
        if (triggered) {
            log->set_enable_trigger(true);
            log->set_max_pretrigger_messages(5);
            log->set_trigger(trigger);
        }
        int result = log->open();
        if (triggered)
            log->start_logging();
        else
            log->set_stopped(false);
        uint32_t written = 0;
        while (result == 0 && written < 1000000)
            result = log->log_message(numbered_frame(written++));
        const int repeated = log->log_message(numbered_frame(written));
        std::string reason;
        const bool has_reason = log->stop_reason(reason);
        const uint32_t counted = log->message_count();
        const int closed = log->close();

        limit.reset();
        EXPECT_EQ(result, LogFile::WriteError);
        EXPECT_EQ(repeated, LogFile::LimitReached);
        ASSERT_TRUE(has_reason);
        EXPECT_EQ(reason, "Logging to file stopped due to write error; the disc may be full!\n");
        EXPECT_EQ(closed, LogFile::WriteError);
        EXPECT_EQ(counted, written - 1); // the message whose write failed is not counted
        if (mdf) {
            const std::unique_ptr<LogFile> reader = LogFileFormat::create(format);
            reader->set_file_name(path("full.log").c_str());
            reader->set_write_mode(LogFile::ReadMode);
            ASSERT_EQ(reader->open(), 0);
            VyrCanMessage message;
            uint32_t count = 0;
            while (reader->read_message(message) == LogFile::Success)
                EXPECT_EQ(message.id, numbered_frame(count++).id);
            EXPECT_GT(count, 8000u);
            EXPECT_LT(count, written);
        }
    }
}

using vyr_test::eventually;

// A log file with its writer attached to a CAN interface (whose thread does
// not run here: the test hands the file its messages itself).
class RequestTest : public LogFileTest
{
protected:
    void SetUp() override
    {
        LogFileTest::SetUp();
        m_log->set_interface(&m_interface);
        m_log->set_file_name(path("requests.txt").c_str());
        m_log->set_write_mode(LogFile::Overwrite);
    }
    void TearDown() override { m_log.reset(); }
    void open_with_writer()
    {
        ASSERT_EQ(m_log->open(), 0);
        m_log->start_writer(&m_interface);
    }
    void close()
    {
        m_log->stop_writer();
        ASSERT_EQ(m_log->close(), 0);
    }
    void start_on_thread()
    {
        m_log->post_start();
        ASSERT_TRUE(eventually([&] { return !m_log->stopped(); }));
    }
    void stop_on_thread()
    {
        m_log->post_stop();
        ASSERT_TRUE(eventually([&] { return m_log->stopped(); }));
    }
    std::string text() const { return read_file(path("requests.txt")); }

    // Logging that the trigger starts and stops.
    void use_trigger(uint32_t pretrigger_messages)
    {
        m_log->set_active(true);
        m_log->set_enable_trigger(true);
        m_log->set_max_pretrigger_messages(pretrigger_messages);
        m_log->set_trigger(m_trigger);
    }

    VyrCanIf m_interface{"CAN", nullptr, nullptr};
    VyrTriggerList m_triggers;
    VyrTrigger *m_trigger = new VyrTrigger(&m_triggers, "Go");
    std::unique_ptr<AsciiLogFile> m_log = ascii_log();
};

TEST_F(RequestTest, StartAndStopRunOnTheWritersThread)
{
    open_with_writer();
    EXPECT_EQ(m_log->log_message(numbered_frame(1)), 0); // stopped: not written
    start_on_thread();
    EXPECT_EQ(m_log->log_message(numbered_frame(2)), 0);
    stop_on_thread();
    EXPECT_EQ(m_log->log_message(numbered_frame(3)), 0);
    m_log->stop_writer();
    EXPECT_EQ(m_log->measurement_stopped(), 0);
    EXPECT_EQ(m_log->close(), 0);

    EXPECT_EQ(comments(text()), (std::vector<std::string>{"Logging STARTED", "Logging STOPPED", "Measurement STOPPED"}));
    AsciiLogFile reader;
    const std::vector<ReadRecord> records = read_log(reader, path("requests.txt"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message.id, 0x102u);
}

// The bytes of this process's pages in memory.
size_t resident_bytes()
{
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%*d %ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

// A writer with nothing to write sleeps between its batches: a quiet bus
// costs the log no processor time. The process's processor time over a
// quiet spell stays far below the spell (a writer that spun would take about
// all of it); a busy machine only lowers it.
TEST_F(RequestTest, AnIdleWriterSleepsBetweenItsBatches)
{
    open_with_writer();
    const auto processor_time = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto used_before = processor_time();
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto spell = std::chrono::steady_clock::now() - began;
    const auto used = processor_time() - used_before;
    EXPECT_LT(used, spell / 4) << std::chrono::duration_cast<std::chrono::milliseconds>(used).count() << " ms of "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(spell).count() << " ms";
    close();
}

// A writer starts with a small queue and grows it only while bursts need the
// room: a queue made at its full size would take 85 MB at every start.
// Measured in a child process that first hands back what earlier tests freed,
// so that the queue's pages show as new ones.
TEST_F(RequestTest, AWriterStartsWithASmallQueue)
{
    ASSERT_EQ(m_log->open(), 0);
    const std::string answer = in_child([&] {
        malloc_trim(0);
        const size_t before = resident_bytes();
        m_log->start_writer(&m_interface);
        const size_t taken = resident_bytes() - before;
        m_log->stop_writer();
        return std::to_string(taken >> 20);
    });
    ASSERT_FALSE(answer.empty());
    ASSERT_EQ(answer.find_first_not_of("0123456789"), std::string::npos) << answer;
    EXPECT_LT(std::stoul(answer), 16u) << "MB taken by a writer's start";
}

// A write of the writer's batch that fails latches the error: logging stops
// with the disc-full reason instead of going on with a gap.
TEST_F(RequestTest, AFailedWriteOfTheWritersBatchStopsLoggingWithItsReason)
{
    m_log->set_file_name("/dev/full");
    open_with_writer();
    m_log->set_stopped(false);
    ASSERT_EQ(m_log->log_message(numbered_frame(1)), 0); // the writer writes it out in its next batch
    std::string reason;
    ASSERT_TRUE(eventually([&] { return m_log->stop_reason(reason); }));
    EXPECT_EQ(reason, "Logging to file stopped due to write error; the disc may be full!\n");
    EXPECT_EQ(m_log->log_message(numbered_frame(2)), LogFile::LimitReached);
    m_log->stop_writer();
}

// A log file whose trigger is not enabled logs from its start: the trigger's
// changes start and stop nothing, also where a writer runs, which takes the
// pending requests on every batch and at its stop.
TEST_F(RequestTest, ATriggerNotEnabledStopsNothingOnTheWritersThread)
{
    m_log->set_active(true);
    m_log->set_enable_trigger(false);
    m_log->set_max_pretrigger_messages(5);
    m_log->set_trigger(m_trigger);
    open_with_writer();
    m_log->set_stopped(false);
    m_trigger->set();
    m_trigger->reset();
    m_log->stop_writer();
    EXPECT_FALSE(m_log->stopped());
    EXPECT_EQ(m_log->log_message(numbered_frame(1)), 0);
    ASSERT_EQ(m_log->close(), 0);
    EXPECT_TRUE(comments(text()).empty());
    AsciiLogFile reader;
    EXPECT_EQ(read_log(reader, path("requests.txt")).size(), 1u);
}

// The trigger posts its requests only for an active log file with its
// trigger enabled and an interface set. No writer runs here: the next
// message takes the requests.
TEST_F(LogFileTest, TriggerStartsOnlyAnActiveTriggeredLog)
{
    VyrCanIf idle("CAN", nullptr, nullptr);
    VyrTriggerList triggers;
    VyrTrigger *trigger = new VyrTrigger(&triggers, "Go");
    for (int settings = 0; settings < 8; ++settings) {
        const bool active = settings & 1, enabled = settings & 2, with_interface = settings & 4;
        SCOPED_TRACE(testing::Message() << "active " << active << " enabled " << enabled << " interface "
                                        << with_interface);
        std::unique_ptr<AsciiLogFile> log = ascii_log();
        log->set_interface(with_interface ? &idle : nullptr);
        log->set_active(active);
        log->set_enable_trigger(enabled);
        log->set_max_pretrigger_messages(5);
        log->set_trigger(trigger);
        EXPECT_EQ(log->trigger_name(), "Go");
        log->set_file_name(path("trigger.txt").c_str());
        log->set_write_mode(LogFile::Overwrite);
        ASSERT_EQ(log->open(), 0);
        trigger->set();
        ASSERT_EQ(log->log_message(numbered_frame(1)), 0);
        EXPECT_EQ(log->stopped(), !(active && enabled && with_interface));
        trigger->reset();
        ASSERT_EQ(log->log_message(numbered_frame(2)), 0);
        EXPECT_TRUE(log->stopped());
        ASSERT_EQ(log->close(), 0);
    }
    // A deleted trigger leaves the log file without one.
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_trigger(trigger);
    delete trigger;
    EXPECT_EQ(log->trigger_name(), "");
}

TEST(LogFile, TriggerIsFoundByItsConfiguredName)
{
    VyrTriggerList triggers;
    VyrTriggerList::set_instance(&triggers);
    VyrTrigger *trigger = new VyrTrigger(&triggers, "Start_Logging");
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_trigger(trigger);
    QtbConfigGroup group;
    log->write_options(&group);
    EXPECT_EQ(group.read_string("trigger_name", QString()), "Start_Logging");
    std::unique_ptr<LogFile> copy = LogFileFormat::create_from_config(&group);
    EXPECT_EQ(copy->trigger_name(), "Start_Logging");
    ASSERT_EQ(trigger->listeners().size(), 2u);
    // Set to none, the log file lets go of the trigger it had.
    copy->set_trigger(nullptr);
    EXPECT_EQ(copy->trigger_name(), "");
    EXPECT_EQ(trigger->listeners().size(), 1u);
    group.write_string("trigger_name", "Missing");
    EXPECT_EQ(LogFileFormat::create_from_config(&group)->trigger_name(), "");
    VyrTriggerList::set_instance(nullptr);
}

// Requests that wait for the next message run in the order they were posted,
// and a request posted again before it ran runs once.
TEST_F(LogFileTest, PendingRequestsRunInTheirOrder)
{
    VyrCanIf idle("CAN", nullptr, nullptr); // no writer runs: the next message takes the requests
    VyrTriggerList triggers;
    VyrTrigger *trigger = new VyrTrigger(&triggers, "Go");
    const std::string started = "Logging STARTED", stopped = "Logging STOPPED";
    const struct {
        const char *posts; // s: start, p: stop
        std::vector<std::string> comments;
    } cases[] = {
        {"sp", {started, stopped}},
        {"ps", {stopped, started}},
        {"ss", {started}},
        {"pp", {stopped}},
        {"sps", {stopped, started}},
        {"psp", {started, stopped}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.posts);
        std::unique_ptr<AsciiLogFile> log = ascii_log();
        log->set_interface(&idle);
        log->set_enable_trigger(true);
        log->set_max_pretrigger_messages(5);
        log->set_trigger(trigger);
        log->set_file_name(path("order.txt").c_str());
        log->set_write_mode(LogFile::Overwrite);
        ASSERT_EQ(log->open(), 0);
        for (const char *post = c.posts; *post; ++post) {
            if (*post == 's')
                log->post_start();
            else
                log->post_stop();
        }
        ASSERT_EQ(log->log_message(numbered_frame(1)), 0);
        EXPECT_EQ(log->stopped(), c.comments.back() == stopped);
        ASSERT_EQ(log->close(), 0);
        EXPECT_EQ(comments(read_file(path("order.txt"))), c.comments);
    }
}

// A trace window without an interface opens its log but runs no writer, and
// its start and stop button leaves no request for a later message to take.
TEST_F(LogFileTest, WithoutAnInterfaceNoWriterRunsAndNoRequestWaits)
{
    VyrCanIf idle("CAN", nullptr, nullptr);
    VyrTriggerList triggers;
    VyrTrigger *trigger = new VyrTrigger(&triggers, "Go");
    for (const bool start : {true, false}) {
        SCOPED_TRACE(start ? "start" : "stop");
        std::unique_ptr<AsciiLogFile> log = ascii_log();
        log->set_enable_trigger(true);
        log->set_max_pretrigger_messages(5);
        log->set_trigger(trigger);
        log->set_file_name(path("unattached.txt").c_str());
        log->set_write_mode(LogFile::Overwrite);
        ASSERT_EQ(log->open(), 0);
        log->start_writer(nullptr);
        EXPECT_FALSE(log->writer_running());
        if (start)
            log->post_start();
        else
            log->post_stop();
        log->set_interface(&idle);
        ASSERT_EQ(log->log_message(numbered_frame(1)), 0);
        EXPECT_TRUE(log->stopped());
        ASSERT_EQ(log->close(), 0);
        EXPECT_EQ(comments(read_file(path("unattached.txt"))), std::vector<std::string>{});
    }
}

// Three pre-trigger messages kept of six: the trigger's start (run by the
// writer's thread) writes them between its comments, the messages after
// it follow, the trigger's stop ends the file's part.
TEST_F(RequestTest, PretriggerKeepsTheLastMessagesBeforeTheTrigger)
{
    use_trigger(3);
    open_with_writer();
    for (uint32_t i = 1; i <= 6; ++i)
        ASSERT_EQ(m_log->log_message(numbered_frame(i)), 0);
    EXPECT_EQ(m_log->pretrigger_count(), 3u);
    m_trigger->set();
    ASSERT_TRUE(eventually([&] { return !m_log->stopped(); }));
    EXPECT_EQ(m_log->message_count(), 3u);
    for (uint32_t i = 7; i <= 8; ++i)
        ASSERT_EQ(m_log->log_message(numbered_frame(i)), 0);
    m_trigger->reset();
    ASSERT_TRUE(eventually([&] { return m_log->stopped(); }));
    ASSERT_EQ(m_log->log_message(numbered_frame(9)), 0);
    close();

    std::vector<std::string> order;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0)
            order.push_back(line.substr(2, line.find(" (") - 2));
        else if (!line.empty() && isdigit(static_cast<unsigned char>(line[line.find_first_not_of(' ')])))
            order.push_back(std::to_string(std::stoul(line.substr(14, 20), nullptr, 16) - 0x100));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Logging STARTED", "Dumping Pre-Trigger Events ....", "4", "5", "6",
                                               "Logging Post-Trigger Events ....", "7", "8", "Logging STOPPED"}));
}

// The messages kept before the trigger belong to their measurement: cleared
// at the next start, the trigger then writes only the new ones.
TEST_F(LogFileTest, AClearedPretriggerKeepsNothingOfTheMeasurementBefore)
{
    VyrCanIf idle("CAN", nullptr, nullptr); // no writer runs: the next message takes the requests
    VyrTriggerList triggers;
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_interface(&idle);
    log->set_enable_trigger(true);
    log->set_max_pretrigger_messages(5);
    log->set_trigger(new VyrTrigger(&triggers, "Go"));
    log->set_file_name(path("cleared.txt").c_str());
    log->set_write_mode(LogFile::Overwrite);
    ASSERT_EQ(log->open(), 0);
    for (uint32_t i = 1; i <= 2; ++i)
        ASSERT_EQ(log->log_message(numbered_frame(i)), 0);
    ASSERT_EQ(log->close(), 0);

    log->clear_pretrigger();
    EXPECT_EQ(log->pretrigger_count(), 0u);
    ASSERT_EQ(log->open(), 0);
    ASSERT_EQ(log->log_message(numbered_frame(3)), 0);
    log->post_start();
    ASSERT_EQ(log->log_message(numbered_frame(4)), 0);
    ASSERT_EQ(log->close(), 0);
    AsciiLogFile reader;
    std::vector<uint32_t> ids;
    for (const ReadRecord &record : read_log(reader, path("cleared.txt")))
        ids.push_back(record.message.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x103, 0x104}));
}

// The pre-trigger buffer grows to the number of messages asked for, far
// beyond what it holds at first: the trigger writes every one it kept. A
// buffer of a single message is a pre-trigger too. A count beyond what its
// ring holds keeps as many as the ring holds, and they are the newest before
// the trigger: the ring never refuses one for want of room.
TEST_F(LogFileTest, APretriggerKeepsAllTheMessagesAskedFor)
{
    VyrCanIf idle("CAN", nullptr, nullptr); // no writer runs: the next message takes the requests
    VyrTriggerList triggers;
    struct Case {
        uint32_t asked, kept, before;
    };
    // 494999: the ring's 100 blocks of 5000 less the block its reader is in,
    // less room for the next message, the most it keeps without refusing one.
    for (const Case &c : {Case{40000, 40000, 40010}, Case{1, 1, 11}, Case{600000, 494999, 700003}}) {
        SCOPED_TRACE(c.asked);
        std::unique_ptr<AsciiLogFile> log = ascii_log();
        log->set_interface(&idle);
        log->set_enable_trigger(true);
        log->set_max_pretrigger_messages(c.asked);
        EXPECT_EQ(log->max_pretrigger_messages(), c.kept);
        log->set_trigger(new VyrTrigger(&triggers, QString("Go%1").arg(c.asked)));
        log->set_file_name(path("kept.txt").c_str());
        log->set_write_mode(LogFile::Overwrite);
        ASSERT_EQ(log->open(), 0);
        for (uint32_t i = 0; i < c.before; ++i)
            ASSERT_EQ(log->log_message(numbered_frame(i % 1000)), 0);
        EXPECT_EQ(log->pretrigger_count(), c.kept);
        log->post_start();
        ASSERT_EQ(log->log_message(numbered_frame(c.before % 1000)), 0);
        ASSERT_EQ(log->close(), 0);
        EXPECT_EQ(log->message_count(), c.kept + 1);
        AsciiLogFile reader;
        const std::vector<ReadRecord> records = read_log(reader, path("kept.txt"));
        ASSERT_EQ(records.size(), c.kept + 1);
        for (uint32_t i = 0; i <= c.kept; ++i)
            ASSERT_EQ(records[i].message.id, numbered_frame((c.before - c.kept + i) % 1000).id) << i;
    }
}

// A settings file may ask for any pre-trigger count (the dialog stops far
// below): reading it takes the count through the same cap.
TEST(LogFile, ASettingsFileAsksForAtMostWhatThePretriggerRingHolds)
{
    QtbConfigGroup settings;
    settings.write_string("facility", "ASCII");
    settings.write_int("max_pretrigger_messages", 600000);
    const std::unique_ptr<LogFile> configured = LogFileFormat::create_from_config(&settings);
    ASSERT_NE(configured, nullptr);
    EXPECT_EQ(configured->max_pretrigger_messages(), LogFile::pretrigger_messages_max);
}

// A log file dropped while its trigger is telling its listeners of a change
// waits for that to end before it leaves the listener list: the trigger's
// thread never walks a list changing under it nor calls a log file that is
// gone.
TEST(LogFile, ADroppedLogLeavesItsTriggerOnlyBetweenNotifications)
{
    VyrTriggerList triggers;
    VyrTrigger *trigger = new VyrTrigger(&triggers, "Go");
    std::unique_ptr<AsciiLogFile> log = ascii_log();
    log->set_trigger(trigger);
    ASSERT_EQ(trigger->listeners().size(), 1u);
    ASSERT_EQ(trigger->rt_lock(), 0); // a notification under way
    std::atomic<bool> dropped{false};
    std::thread dropper([&] {
        log.reset();
        dropped = true;
    });
    const bool waits = eventually([&] { return trigger->gui_lock_count() == 1 || dropped.load(); }) && !dropped;
    const size_t listeners_meanwhile = trigger->listeners().size();
    trigger->rt_unlock();
    dropper.join();
    EXPECT_TRUE(waits) << "the log file left the listeners while the trigger walked them";
    EXPECT_EQ(listeners_meanwhile, 1u);
    EXPECT_TRUE(trigger->listeners().empty());
    EXPECT_EQ(trigger->gui_lock_count(), 0);
}

// A write that fails while the pre-trigger messages are written out stops
// logging with the disc-full reason: at a start, which dumps them, and at a
// stop while stopped, which writes what the buffer holds before its comment.
TEST_F(LogFileTest, FailedPretriggerDumpIsReported)
{
    const std::pair<const char *, void (LogFile::*)()> requests[] = {{"start", &LogFile::start_logging},
                                                                     {"stop", &LogFile::stop_logging}};
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        std::unique_ptr<AsciiLogFile> log = ascii_log();
        log->set_file_name(path("dump.txt").c_str());
        log->set_write_mode(LogFile::Overwrite);
        log->set_enable_trigger(true);
        log->set_max_pretrigger_messages(20000);
        VyrTriggerList triggers;
        log->set_trigger(new VyrTrigger(&triggers, "Go"));
        ASSERT_EQ(log->open(), 0);
        for (uint32_t i = 0; i < 20000; ++i)
            ASSERT_EQ(log->log_message(numbered_frame(i)), 0);

        std::optional<FileSizeLimit> limit(std::in_place, 100 * 1024);
        ASSERT_TRUE(limit->set());
        ((*log).*request)();
        const bool failed = log->write_error();
        const int next = log->log_message(numbered_frame(20000));
        log->close();
        limit.reset();

        EXPECT_TRUE(failed);
        EXPECT_EQ(next, LogFile::LimitReached);
        std::string reason;
        ASSERT_TRUE(log->stop_reason(reason));
        EXPECT_EQ(reason, "Logging to file stopped due to write error; the disc may be full!\n");
    }
}

// Messages arrive on one thread while a trigger set and reset on another
// starts and stops logging on the writer's thread again and again: every
// request runs once, never in the middle of a message, and the file reads
// back whole.
TEST_F(RequestTest, TriggerAndMessagesOnThreeThreads)
{
    use_trigger(50);
    open_with_writer();
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        for (uint32_t i = 0; !done.load(); ++i)
            ASSERT_EQ(m_log->log_message(numbered_frame(i % 1000)), 0);
    });
    std::thread condition([&] {
        for (int round = 0; round < 200; ++round) {
            m_trigger->set();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            m_trigger->reset();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    condition.join();
    // The receiver stops before any check: a thread left running when a
    // check ends the test would abort the whole program without a word.
    const bool stopped = eventually([&] { return m_log->stopped(); });
    done = true;
    receiver.join();
    ASSERT_TRUE(stopped) << "logging still runs after the trigger's last reset";
    close();

    const std::set<std::string> known = {"Logging STARTED", "Dumping Pre-Trigger Events ....",
                                         "Logging Post-Trigger Events ....", "Logging STOPPED"};
    const std::vector<std::string> texts = comments(text());
    ASSERT_FALSE(texts.empty());
    for (const std::string &comment : texts)
        EXPECT_EQ(known.count(comment), 1u) << comment;
    EXPECT_EQ(texts.back(), "Logging STOPPED");
    AsciiLogFile reader;
    const std::vector<ReadRecord> records = read_log(reader, path("requests.txt"));
    EXPECT_EQ(records.size(), m_log->message_count());
    for (const ReadRecord &record : records)
        ASSERT_EQ(record.result, 0);
}

} // namespace
