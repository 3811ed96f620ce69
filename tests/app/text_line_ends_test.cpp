// Every text reader of the program fed the same text with each kind of line
// end: LF, CR LF, CR alone and the three mixed. Each reads the same frames,
// signals, symbols, keys, items or script output as from the LF form.
#include "description/symbols/map_file_reader.h"
#include "settings/qtb_config.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "tests/common/test_support.h"
#include "tests/description/network_dump.h"
#include "tests/tools/candb_json.h"
#include "windows/logging/log_file.h"
#include "windows/panel/panel_item_type_info.h"
#include "windows/panel/vyr_panel.h"
#include "windows/panel/vyr_panel_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

enum class LineEnds { LF, CRLF, CR, Mixed };

const char *name_of(LineEnds ends)
{
    switch (ends) {
    case LineEnds::LF:
        return "LF";
    case LineEnds::CRLF:
        return "CR LF";
    case LineEnds::CR:
        return "CR";
    default:
        return "mixed";
    }
}

// The text with each of its line ends (LF or CR LF) written as `ends` says.
// The mixed form takes CR, CR LF and LF in turn: no CR alone stands right
// before a LF, where the two would be one line end.
std::string with_line_ends(const std::string &text, LineEnds ends)
{
    static const char *const mixed[] = {"\r", "\r\n", "\n"};
    std::string out;
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (text[i] != '\n' && !crlf) {
            out += text[i];
            continue;
        }
        i += crlf ? 1 : 0;
        static const char *const single[] = {"\n", "\r\n", "\r"};
        out += ends == LineEnds::Mixed ? mixed[count++ % 3] : single[int(ends)];
    }
    return out;
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// The text with every mention of the folder the form was written to as "<dir>".
std::string without_folder(std::string text, const QString &dir)
{
    const std::string folder = dir.toStdString();
    for (size_t at; (at = text.find(folder)) != std::string::npos;)
        text.replace(at, folder.size(), "<dir>");
    return text;
}

// Every record of a log as one line each: the frame or the code of the read.
std::string log_records(const QString &path)
{
    const std::string name = path.toStdString();
    std::unique_ptr<LogFile> log =
        LogFileFormat::find_by_extension(QFileInfo(path).suffix().toLatin1().constData())->create_log_file(nullptr);
    log->set_file_name(name.c_str());
    log->set_write_mode(LogFile::ReadMode);
    if (log->open() != LogFile::Success)
        return "not opened";
    std::string out;
    for (int records = 0; records < 100000; ++records) {
        VyrCanMessage message;
        const int result = log->read_message(message);
        if (result == LogFile::EndOfFile)
            break;
        if (result != LogFile::Success) {
            out += std::string(LogFile::result_name(result)) + "\n";
            continue;
        }
        out += std::to_string(message.time) + " " + std::to_string(message.id) + " " + std::to_string(message.flags) +
            " " + std::to_string(message.dlc) + ":";
        for (int i = 0; i < message.dlc; ++i)
            out += " " + std::to_string(message.data[i]);
        out += "\n";
    }
    return out;
}

std::string network_read(const QString &path, bool lin)
{
    CANdbNetwork net;
    candb_json::Collector log;
    const int result = candb_json::load(path.toStdString(), net, &log);
    return "result " + std::to_string(result) + "\n" + (log.errors + log.warnings).join('\n').toStdString() + "\n" +
        (lin ? network_dump::lin_network(net) : network_dump::network(net));
}

// What a test program prints, run in the form's folder on the file's name.
std::string program_output(const QString &program, const QString &path)
{
    QProcess process;
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    process.start(program, {QFileInfo(path).fileName()});
    if (!process.waitForFinished(vyr_test::patience_ms))
        return "did not end";
    return "exit " + std::to_string(process.exitCode()) + "\n" + process.readAllStandardOutput().toStdString() +
        process.readAllStandardError().toStdString();
}

std::string map_symbols(const QString &path)
{
    const std::string name = path.toStdString();
    MapFileReader reader(name.c_str());
    std::string out = "result " + std::to_string(reader.read()) + "\n";
    for (const MapSymbol *symbol = reader.first_symbol(); symbol; symbol = reader.next_symbol())
        out += std::to_string(symbol->address) + " " + symbol->name + "\n";
    return out;
}

// The settings file as it reads: its warnings and the file written from it.
std::string settings_entries(const QString &path)
{
    QtbConfig config(path);
    std::string out = "result " + std::to_string(config.read()) + "\n";
    for (const std::string &warning : config.warnings())
        out += warning + "\n";
    const QString written = path + ".written";
    if (config.write_file(written) != 0)
        return out + "not written";
    return without_folder(out, QFileInfo(path).absolutePath()) + file_bytes(written).toStdString();
}

// The panel's items: kind, place and text of each.
std::string panel_items(const QString &path)
{
    VyrPanel panel(nullptr);
    if (!panel.read_panel_from_file(path))
        return "not read";
    std::string out;
    for (const auto &item : panel.items()) {
        const QRect place = item->widget()->geometry();
        out += item->type_info()->name().toStdString() + " " + std::to_string(place.x()) + "," +
            std::to_string(place.y()) + " " + std::to_string(place.width()) + "x" + std::to_string(place.height()) +
            " \"" + item->widget()->property("text").toString().toStdString() + "\"\n";
    }
    return out;
}

// A script that reads a text file of its own with fileReadLine: comments of
// both kinds, strings and a character constant around the lines it prints.
const char kScript[] = "// Prints each line of lines.txt between brackets.\n"
                       "/* Its lines end as this file's do;\n"
                       "   both are read by lines. */\n"
                       "on start\n"
                       "{\n"
                       "  char line[100];\n"
                       "  int file = fileOpenRead(\"lines.txt\"); // text mode\n"
                       "  while (fileReadLine(file, line, 100))\n"
                       "    printf(\"[%s]%c\", line, '\\n');\n"
                       "  fileClose(file);\n"
                       "  printf(\"line %d\\n\", 12);\n"
                       "}\n";
const char kScriptLines[] = "first\n\n  third with blanks  \nlast";

// A linker map: symbols with their addresses and objects, lines of other kinds.
const char kMapFile[] = "Symbol table\n"
                        "\n"
                        "main 0x00010000 defined in main.o\n"
                        "counter 00020004 defined in data.o section .bss\n"
                        "not a symbol line\n"
                        "last_symbol 0x0003fffc defined in end.o";

struct TextReader
{
    const char *name;
    // The text: a file of the source tree (a "demo/" or "tests/" path), of
    // the shared test data, or the text itself (`text`).
    const char *source;
    const char *text;
    // The file name each form is written under, and more files its reading
    // needs, written in the same form.
    const char *file_name;
    std::vector<std::pair<const char *, const char *>> companions;
    std::function<std::string(const QString &path)> read;
};

TEST(TextLineEnds, EveryReaderReadsEveryFormAlike)
{
    VYR_REQUIRE_TESTDATA();
    const QString dumper = QCoreApplication::applicationDirPath() + "/description_dump";
    const QString script_run = vyr_test::bin_dir() + "/script_run";
    // One reader a row.
    // clang-format off
    const std::vector<TextReader> readers = {
        {"ASCII log", "demo/demo_drive.txt", nullptr, "drive.txt", {}, log_records},
        {"Vector ASCII log", "canlog/python-can/test/data/logfile.asc", nullptr, "logfile.asc", {}, log_records},
        {"DBC", "dbc/cantools/tests/files/dbc/open_actuator.dbc", nullptr, "actuator.dbc", {},
         [](const QString &path) { return network_read(path, false); }},
        {"LDF", "ldf/ldfparser/tests/ldf/lin20.ldf", nullptr, "lin20.ldf", {},
         [](const QString &path) { return network_read(path, true); }},
        {"A2L", "a2l/a2ltool/fixtures/a2l/update_test1.a2l", nullptr, "update.a2l", {},
         [&](const QString &path) { return program_output(dumper, path); }},
        {"ODX", "odx/ecubus-pro/test/odx/UDS-ExampleEcu-5.2.1/ISO_11898_2_DWCAN.odx-cs", nullptr, "can.odx-cs", {},
         [&](const QString &path) { return program_output(dumper, path); }},
        {"map file", nullptr, kMapFile, "program.map", {}, map_symbols},
        {"configuration", "demo/demo.vyr", nullptr, "demo.vyr", {}, settings_entries},
        {"panel", "demo/demo_panel.ui", nullptr, "panel.ui", {}, panel_items},
        {"imported panel", "tests/panel/data/control_captions.cnp", nullptr, "captions.cnp", {}, panel_items},
        {"script", nullptr, kScript, "lines.vys", {{"lines.txt", kScriptLines}},
         [&](const QString &path) { return program_output(script_run, path); }},
    };
    // clang-format on
    for (const TextReader &reader : readers) {
        SCOPED_TRACE(reader.name);
        std::string text = reader.text ? reader.text : "";
        if (reader.source) {
            const QString source = QString::fromLatin1(reader.source);
            const bool in_tree = source.startsWith("demo/") || source.startsWith("tests/");
            text = file_bytes((in_tree ? vyr_test::source_dir() : QString::fromStdString(vyr_test::testdata_dir())) +
                              "/" + source)
                       .toStdString();
        }
        ASSERT_FALSE(text.empty());
        std::string as_lf;
        for (LineEnds ends : {LineEnds::LF, LineEnds::CRLF, LineEnds::CR, LineEnds::Mixed}) {
            SCOPED_TRACE(name_of(ends));
            QTemporaryDir dir;
            const QString path = dir.filePath(QString::fromLatin1(reader.file_name));
            write_bytes(path, with_line_ends(text, ends));
            for (const auto &companion : reader.companions)
                write_bytes(dir.filePath(QString::fromLatin1(companion.first)), with_line_ends(companion.second, ends));
            const std::string read = reader.read(path);
            if (ends == LineEnds::LF)
                as_lf = read;
            else
                EXPECT_EQ(read, as_lf);
        }
        // What the LF form gave is a reading of the whole text, not a refusal.
        EXPECT_GT(std::count(as_lf.begin(), as_lf.end(), '\n'), 1) << as_lf;
    }
}

} // namespace
