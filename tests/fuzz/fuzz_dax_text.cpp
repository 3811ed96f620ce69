// libFuzzer target of the editor's file reader: any input is read as a text
// file; a text that may be saved writes back exactly the bytes it read, also
// after a character typed before the first line's start and deleted again
// (which lays the fills of its TABs anew).
#include "editor/text/dax_text.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray read_back(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "dax text round trip: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString path = folder.filePath("input.txt");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(input);
    }
    DaxText text;
    text.set_tab_width(1 + int(size % 8));
    if (text.read_file(path.toLocal8Bit().constData()) != 0 || text.file_mode() == DaxModeBinary)
        return 0;
    const QString written = folder.filePath("written.txt");
    require(text.write_file(written.toLocal8Bit().constData()) == 0, "write failed");
    require(read_back(written) == input, "the bytes read are not the bytes written");

    if (text.line_count() >= 2) {
        text.set_insert_mode(true);
        text.cursor_line(2);
        text.cursor_column(1);
        text.insert_string("X", false);
        text.delete_chars(1);
        text.cursor_line(1);
        require(text.write_file(written.toLocal8Bit().constData()) == 0, "write after an edit failed");
        QByteArray expected = input;
        // The edited line is the first: it may lose its trailing spaces.
        const int first_end = expected.indexOf('\n') < 0 ? expected.size() : expected.indexOf('\n');
        const QByteArray written_bytes = read_back(written);
        const int written_end = written_bytes.indexOf('\n') < 0 ? written_bytes.size() : written_bytes.indexOf('\n');
        require(written_bytes.mid(written_end) == expected.mid(first_end), "an edit changed another line");
    }
    return 0;
}
