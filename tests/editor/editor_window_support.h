#pragma once
// An editor window on a copy of a real file, offscreen, with its message
// boxes answered by code, for the editor window's tests.

#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_keymap.h"
#include "editor/view/dax_message_box.h"
#include "editor/view/dax_settings.h"
#include "settings/qtb_config.h"
#include "tests/common/test_support.h"
#include "tests/editor/text_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace dax_test {

// The boxes shown: caption, text, buttons and the default button; each is
// answered with the next of answers (the default button, as Return presses
// it, when they run out).
struct Boxes
{
    struct Box
    {
        QString caption, text;
        QStringList buttons;
        int default_button;
    };
    std::vector<Box> shown;
    std::vector<int> answers;

    Boxes()
    {
        dax_set_message_box([this](QWidget *, const QString &caption, const QString &text, const QStringList &buttons,
                                   int default_button) {
            shown.push_back({caption, text, buttons, default_button});
            if (answers.empty())
                return default_button;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    ~Boxes() { dax_set_message_box(nullptr); }
    // The texts shown, one a line.
    std::string texts() const
    {
        QString all;
        for (const Box &box : shown)
            all += box.text + "\n";
        return all.toStdString();
    }
};

// A test's own settings in <folder>/home/dax.ini, the highlighters built,
// and the working directory <folder>/work, made with the folders below it
// that work_folders names ("work/include").
inline void enter_private_workspace(const QTemporaryDir &folder, const QString &work_folders = "work")
{
    DaxSyntaxRegistry::build();
    dax_settings().clear();
    dax_settings().set_file_name(folder.filePath("home/dax.ini"));
    QDir(folder.path()).mkpath("home");
    QDir(folder.path()).mkpath(work_folders);
    QDir::setCurrent(folder.filePath("work"));
}

inline void set_global(const char *key, const QString &value)
{
    dax_settings().get_or_add_group("global")->write_string(key, value);
}

// A file or folder the owner cannot write: as root, whom permissions do
// not stop, through the immutable attribute.
inline void set_writable(const QString &path, bool writable)
{
    if (geteuid() == 0) {
        QProcess::execute("chattr", {writable ? "-i" : "+i", path});
    } else {
        QFile::Permissions permissions = QFile::permissions(path);
        if (writable)
            permissions |= QFile::WriteOwner;
        else
            permissions &= ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther);
        QFile::setPermissions(path, permissions);
    }
}

inline void write_bytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), qint64(bytes.size()));
}

// The bytes written to a file that lives as long as the program, as the
// absolute source name of an EditorWindow (each call writes it anew).
inline const char *bytes_source(const std::string &bytes)
{
    static QTemporaryDir folder;
    static QByteArray path;
    path = folder.filePath("source.txt").toLocal8Bit();
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), qint64(bytes.size()));
    return path.constData();
}

// A window of 800 × 600 on a copy of a file of the source tree (by default a
// C++ source kept for the tests, so that line and column places stay put).
struct EditorWindow
{
    SharedEditorState shared_state;
    QTemporaryDir folder;
    QString path;
    std::vector<std::string> lines; // the file's lines as read
    DaxEditorIO window;

    explicit EditorWindow(const char *source = "tests/editor/data/clip_source.txt", const char *name = "clip.cpp")
    {
        DaxSyntaxRegistry::build();
        path = folder.filePath(name);
        const QString from = QString(source).startsWith('/') ? QString(source) : vyr_test::source_dir() + "/" + source;
        const std::string bytes = read_file(from);
        write_bytes(path, bytes);
        lines = split_lines(bytes);
        window.resize(800, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        window.setFocus();
        window.open_text(path.toLocal8Bit().constData());
        place(1, 1);
        QApplication::processEvents();
    }

    DaxText &text() { return *window.text(); }
    // File line n (1-based) is text line n + 1: line 1 is the begin-of-file line.
    void place(int file_line, int column)
    {
        text().cursor_line(file_line + 1);
        text().cursor_column(column);
    }
    std::string contents() { return dax_test::contents(text()); }
};

inline std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    return all;
}

// A diff pane's text lines without the filler rows and the end line.
inline QStringList pane_lines(DaxEditorIO *pane)
{
    QStringList lines;
    for (const DaxTextLine *line = pane->text()->line_at(2); line; line = line->next) {
        const QString text = QString::fromLocal8Bit(line->text(), line->length);
        if (!text.isEmpty() && !text.contains("End Of File"))
            lines.append(text);
    }
    return lines;
}

} // namespace dax_test
