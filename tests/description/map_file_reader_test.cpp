// The map file reader on a map made from a real symbol table (nm's listing
// of this test program) and on the line forms it must pass over.
#include "description/symbols/map_file_reader.h"
#include "settings/debug_trace.h"
#include "tests/common/eventually.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using Symbols = std::vector<std::pair<std::string, uint32_t>>;

Symbols read_symbols(MapFileReader &reader)
{
    Symbols symbols;
    for (const MapSymbol *symbol = reader.first_symbol(); symbol; symbol = reader.next_symbol())
        symbols.emplace_back(symbol->name, symbol->address);
    return symbols;
}

class MapFileReaderTest : public ::testing::Test
{
protected:
    std::string write(const std::string &name, const std::string &text)
    {
        const std::string path = m_dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(MapFileReaderTest, NmListingOfThisProgramReadsBackWithNmsAddresses)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    QProcess nm;
    nm.start("nm", {"--defined-only", QString::fromLocal8Bit(self, int(length))});
    ASSERT_TRUE(nm.waitForFinished(vyr_test::patience_ms)) << "nm (binutils) could not be run";
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();

    // "address type name" becomes "name address defined in module section
    // .x", the address written as nm gives it.
    std::istringstream listing(nm.readAllStandardOutput().toStdString());
    std::string map = "Symbols of the test program\n\n";
    Symbols expected;
    size_t longest = 0;
    for (std::string address, type, name; listing >> address >> type >> name;) {
        const char *section = type == "T" || type == "t" ? ".text"
                              : type == "D" || type == "d" ? ".data"
                              : type == "B" || type == "b" ? ".bss"
                              : type == "R" || type == "r" ? ".const"
                                                           : nullptr;
        map += name + (expected.size() % 2 ? "\t" : " ") + address + " defined in module.o";
        map += section ? std::string(" section ") + section + "\n" : "\n";
        const unsigned long long value = std::stoull(address, nullptr, 16);
        ASSERT_LE(value, 0xFFFFFFFFull) << name << " lies above 4 GB; the map holds 32-bit addresses";
        expected.emplace_back(name, uint32_t(value));
        longest = std::max(longest, name.size());
    }
    ASSERT_GT(expected.size(), 1000u);

    MapFileReader reader(write("nm.map", map).c_str());
    ASSERT_EQ(reader.read(), 0);
    EXPECT_EQ(read_symbols(reader), expected) << "longest name " << longest;
    // The names lie one after the other: the reader makes no allocation per
    // symbol, which a map of millions of them could not afford.
    const char *after_last = nullptr;
    size_t apart = 0;
    for (const MapSymbol *symbol = reader.first_symbol(); symbol; symbol = reader.next_symbol()) {
        apart += after_last && symbol->name != after_last;
        after_last = symbol->name + std::strlen(symbol->name) + 1;
    }
    EXPECT_EQ(apart, 0u) << "names not stored right after the name before";
}

TEST_F(MapFileReaderTest, OnlyLinesWithNameAddressAndModuleGiveSymbols)
{
    // A line that a reader of fixed-size lines would cut: its tail, from
    // character 350 on, reads as a symbol line of its own.
    const std::string long_name = std::string(360, 'x');
    const std::string map = "Linker map of engine.elf\n"
                            "\n"
                            "engine_speed 00001000 defined in engine.o section .text\n"
                            "idle_target\t\t0x2000  defined in idle.o section .data\n"
                            "no_address zzzz defined in x.o\n"
                            "no_module 00003000 in x.o\n"
                            "module_missing 00003100 defined in \n"
                            "   leading_blanks 00004000 defined in x.o\n"
                            "wide 0000000000005000 defined in wide.o\n"
                            "hex_digits 0xABCDEF09 defined in hex.o\n"
                            "upper_prefix 0X1234 defined in hex.o\n"
                            "lower_hex fedcba00 defined in hex.o\n"
                            "top FFFFFFFF defined in top.o\n"
                            "above_4gb 100000000 defined in wide.o\n"
                            "crlf 00006000 defined in crlf.o section .bss\r\n" +
                            long_name + " 00000010 defined in long.o section .text\n" +
                            "last_line 00008000 defined in last.o";
    MapFileReader reader(write("lines.map", map).c_str());
    ASSERT_EQ(reader.read(), 0);
    const Symbols expected = {{"engine_speed", 0x1000},  {"idle_target", 0x2000},  {"wide", 0x5000},
                              {"hex_digits", 0xABCDEF09}, {"upper_prefix", 0x1234}, {"lower_hex", 0xFEDCBA00}, {"top", 0xFFFFFFFF},
                              {"crlf", 0x6000},          {long_name, 0x10},        {"last_line", 0x8000}};
    EXPECT_EQ(read_symbols(reader), expected);
    // Iteration starts again at the first symbol.
    ASSERT_NE(reader.first_symbol(), nullptr);
    EXPECT_STREQ(reader.first_symbol()->name, "engine_speed");

    // Its lines ended by CR alone, the map reads the same.
    std::string cr_map = map;
    std::replace(cr_map.begin(), cr_map.end(), '\n', '\r');
    MapFileReader cr_lines(write("cr_lines.map", cr_map).c_str());
    ASSERT_EQ(cr_lines.read(), 0);
    EXPECT_EQ(read_symbols(cr_lines), expected);

    // A last line without its line feed loses its carriage return alone.
    MapFileReader cr_last(write("cr_last.map", "cr_last 00009000 defined in m\r").c_str());
    ASSERT_EQ(cr_last.read(), 0);
    EXPECT_EQ(read_symbols(cr_last), (Symbols{{"cr_last", 0x9000}}));
}

TEST_F(MapFileReaderTest, EmptyMissingAndUnnamedFiles)
{
    MapFileReader empty(write("empty.map", "").c_str());
    EXPECT_EQ(empty.read(), 0);
    EXPECT_EQ(empty.first_symbol(), nullptr);
    EXPECT_EQ(empty.next_symbol(), nullptr);

    MapFileReader no_symbols(write("header.map", "Memory map\n\nnothing here\n").c_str());
    EXPECT_EQ(no_symbols.read(), 0);
    EXPECT_EQ(no_symbols.first_symbol(), nullptr);
    EXPECT_EQ(no_symbols.last_error(), "");

    const std::string missing_path = m_dir.filePath("missing.map").toStdString();
    MapFileReader missing(missing_path.c_str());
    EXPECT_EQ(missing.read(), -2);
    EXPECT_NE(missing.last_error().find(missing_path), std::string::npos) << missing.last_error();

    MapFileReader folder(m_dir.path().toLocal8Bit().constData());
    EXPECT_EQ(folder.read(), -2);

    // A read that fails part way (/proc/self/mem at address 0) says so.
    MapFileReader unreadable("/proc/self/mem");
    EXPECT_EQ(unreadable.read(), -2);
    EXPECT_NE(unreadable.last_error().find("Cannot read"), std::string::npos) << unreadable.last_error();

    EXPECT_EQ(MapFileReader(nullptr).read(), -1);
    EXPECT_EQ(MapFileReader("").read(), -1);
}

// With the debug trace on, each symbol is traced with its module and the
// class of its section (1 code, 2 data, 3 constants, 0 none named).
TEST_F(MapFileReaderTest, TracedSymbolsNameTheirModuleAndSectionClass)
{
    MapFileReader reader(write("traced.map", "speed 00001000 defined in engine.o section .data\n"
                                             "bare 00002000 defined in idle.o\n").c_str());
    set_debug_trace_enabled(true);
    testing::internal::CaptureStderr();
    const int result = reader.read();
    const std::string traced = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    ASSERT_EQ(result, 0);
    EXPECT_NE(traced.find("MapFileReader::parse_line: sym=speed, addr=0x00001000, mod=engine.o, st=2\n"),
              std::string::npos) << traced;
    EXPECT_NE(traced.find("MapFileReader::parse_line: sym=bare, addr=0x00002000, mod=idle.o, st=0\n"),
              std::string::npos) << traced;
}

// A reader read again starts afresh: no symbol twice, no error of before.
TEST_F(MapFileReaderTest, AReaderReadAgainStartsAfresh)
{
    const std::string path = m_dir.filePath("later.map").toStdString();
    MapFileReader reader(path.c_str());
    EXPECT_EQ(reader.read(), -2);
    write("later.map", "a 00000010 defined in a.o\n");
    ASSERT_EQ(reader.read(), 0);
    EXPECT_EQ(reader.last_error(), "");
    ASSERT_EQ(reader.read(), 0);
    EXPECT_EQ(read_symbols(reader), (Symbols{{"a", 0x10}}));

    // Descriptor 0 is a file like any other when standard input is closed.
    const int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    close(0);
    const int result = reader.read();
    dup2(saved_stdin, 0);
    close(saved_stdin);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_symbols(reader), (Symbols{{"a", 0x10}}));
}

} // namespace
