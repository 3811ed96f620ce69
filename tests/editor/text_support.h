#pragma once
// Filling a DaxText with lines and reading its lines back, for the editor tests.

#include "editor/text/dax_text.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dax_test {

// What the editor keeps for the whole program, as a fresh program has it,
// set while a test runs and put back after it: insert mode on (shared by
// every text) and a working directory that exists (a test's own folder is
// gone after it). So the editor's tests also pass run in one program.
struct SharedEditorState
{
    SharedEditorState() { reset(); }
    ~SharedEditorState() { reset(); }
    static void reset()
    {
        DaxText().set_insert_mode(true);
        QDir::setCurrent(QDir::tempPath());
    }
};

// The fixture of the editor's tests: the shared state is set before and
// put back after every member of the test.
class EditorTest : public ::testing::Test
{
protected:
    SharedEditorState shared_state;
};

// A TAB stored with its fill up to the next stop, as a file is read in.
inline std::string with_tab_fill(const std::string &line, int tab_width)
{
    std::string stored;
    for (char c : line) {
        if (c == '\t') {
            const int fill = tab_width - int(stored.size()) % tab_width;
            stored += '\t';
            stored.append(size_t(fill - 1), ' ');
        } else {
            stored += c;
        }
    }
    return stored;
}

// The lines of a byte string split at LF (a CR before the LF dropped).
inline std::vector<std::string> split_lines(const std::string &bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

inline void fill(DaxText &text, const std::vector<std::string> &lines)
{
    DaxTextLine *last = text.first_line();
    while (last->next)
        last = last->next;
    for (const std::string &line : lines)
        last = text.link_new_line(last, line.data(), int(line.size()));
}

inline std::string read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Every line after the sentinel, each followed by LF.
inline std::string contents(DaxText &text)
{
    std::string all;
    for (const DaxTextLine *line = text.line_at(2); line; line = line->next) {
        all.append(line->text(), size_t(line->length));
        all += '\n';
    }
    return all;
}

inline std::vector<std::vector<uint32_t>> all_runs(DaxText &text)
{
    std::vector<std::vector<uint32_t>> runs;
    for (const DaxTextLine *node = text.line_at(2); node; node = node->next) {
        static const uint32_t none = 0;
        const uint32_t *words = node->attributes ? node->attributes : &none;
        std::vector<uint32_t> line;
        do
            line.push_back(*words);
        while (*words++ != 0);
        runs.push_back(line);
    }
    return runs;
}

} // namespace dax_test
