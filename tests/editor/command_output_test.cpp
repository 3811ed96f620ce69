// The main window's command line and command output, offscreen: the file
// and line found in output lines and the jump a double click makes.

#include "editor/dax_main.h"
#include "editor/dax_message_log.h"
#include "editor/view/dax_command_line.h"
#include "editor_window_support.h"

#include <QMouseEvent>
#include <QPointer>

// Names in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using dax_test::Boxes;

class CommandOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        DaxSyntaxRegistry::build();
        dax_settings().clear();
        dax_settings().set_file_name(folder.filePath("home/dax.ini"));
        QDir(folder.path()).mkpath("home");
        QDir(folder.path()).mkpath("work/include");
        QDir::setCurrent(folder.filePath("work"));
        main = new DaxMain;
        main->show();
        QObject::connect(main->message_log(), &QtMessageLog::display_line,
                         [this](const char *line) { logged.append(QString::fromLocal8Bit(line)); });
    }
    void TearDown() override
    {
        delete main;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dax_settings().clear();
    }
    QString work(const QString &name) const { return folder.filePath("work/" + name); }
    void write(const QString &name, const std::string &bytes) { dax_test::write_bytes(work(name), bytes); }
    // The lines a command prints, run in the work folder.
    QStringList run(const QString &command)
    {
        QProcess process;
        process.setWorkingDirectory(work("."));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("/bin/sh", {"-c", command});
        process.waitForFinished(-1);
        return QString::fromLocal8Bit(process.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    QPointer<DaxMain> main;
    QStringList logged;
    Boxes boxes;
};

TEST_F(CommandOutputTest, RecognisesTheFormsOfOutputLines)
{
    write("main.c", "int main;\n");
    write("include/stdio.h", "\n");
    write("notes.txt", "x\n");
    QDir(work(".")).mkpath("folder");
    dax_test::set_global("include_search_path", ".;include");
    const struct
    {
        const char *text;
        bool found;
        QString name;
        int line;
    } cases[] = {
        {"main.c:12: error: 'x' undeclared", true, "main.c", 12},
        {"main.c(12) : error C2065: 'x' : undeclared identifier", true, "main.c", 12},
        {"\"main.c\", line 7: syntax error", true, "main.c", 7},
        {"#include <stdio.h>", true, "include/stdio.h", -1},
        {"#  include \"main.c\"", true, "main.c", -1},
        {"#include <missing.h>", false, "", -1},
        {"2026.12.01  10:22  1234  notes.txt", true, "notes.txt", -1},
        // The line-start name: here the whole word before the blank.
        {"notes.txt is open", true, "notes.txt", -1},
        // A name that does not resolve is not looked for further on.
        {"gone.c:3: then notes.txt", false, "", -1},
        {"notes.txt:3: warning", true, "notes.txt", 3},
        {"folder:3: a folder is no file", false, "", -1},
        {"", false, "", -1},
    };
    for (const auto &c : cases) {
        QString name = "untouched";
        int line = 99;
        EXPECT_EQ(main->extract_filename_and_linenumber(c.text, name, line), c.found) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(name, c.found ? QFileInfo(work(c.name)).absoluteFilePath() : QString("untouched")) << c.text;
    }
    QString name;
    int line = 0;
    EXPECT_FALSE(main->extract_filename_and_linenumber(nullptr, name, line));
    EXPECT_EQ(line, -1);
}

TEST_F(CommandOutputTest, SearchPathTakesTheEnvironmentAndDropsUnsetEntries)
{
    write("include/only_here.h", "\n");
    qputenv("INCLUDE", work("include").toLocal8Bit());
    qunsetenv("QTDIR");
    EXPECT_EQ(DaxMain::include_search_path("only_here.h"), QFileInfo(work("include/only_here.h")).absoluteFilePath());
    qunsetenv("INCLUDE");
    EXPECT_TRUE(DaxMain::include_search_path("only_here.h").isNull());
    // An absolute name is taken as it is.
    EXPECT_EQ(DaxMain::include_search_path(work("include/only_here.h")),
              QFileInfo(work("include/only_here.h")).absoluteFilePath());
    // The current folder comes first.
    write("only_here.h", "\n");
    qputenv("INCLUDE", work("include").toLocal8Bit());
    EXPECT_EQ(DaxMain::include_search_path("only_here.h"), QFileInfo(work("only_here.h")).absoluteFilePath());
    qunsetenv("INCLUDE");
}

TEST_F(CommandOutputTest, RealCompilerAndGrepLinesNameTheirFileAndLine)
{
    write("broken.c", "int f(void)\n{\n    return x;\n}\nint g(void)\n{\n    return y;\n}\n");
    const QStringList compiler = run("gcc -c broken.c -o /dev/null").filter(": error:");
    ASSERT_EQ(compiler.size(), 2) << run("gcc -c broken.c -o /dev/null").join('\n').toStdString();
    const QStringList grep = run("grep -n return broken.c /dev/null");
    ASSERT_EQ(grep.size(), 2);
    const struct
    {
        QString text;
        int line;
    } cases[] = {{compiler[0], 3}, {compiler[1], 7}, {grep[0], 3}, {grep[1], 7}};
    for (const auto &c : cases) {
        QString name;
        int line = 0;
        EXPECT_TRUE(main->extract_filename_and_linenumber(c.text.toLocal8Bit().constData(), name, line)) << c.text.toStdString();
        EXPECT_EQ(name, QFileInfo(work("broken.c")).absoluteFilePath()) << c.text.toStdString();
        EXPECT_EQ(line, c.line) << c.text.toStdString();
    }
}

TEST_F(CommandOutputTest, DoubleClickInTheMessageWindowOpensTheFileAtTheLine)
{
    std::string lines;
    for (int i = 1; i <= 30; ++i)
        lines += "line " + std::to_string(i) + "\n";
    write("listed.c", lines);
    DaxEditorIO *messages = main->message_window();
    ASSERT_NE(messages, nullptr);
    main->message_log()->printf("listed.c:21: here\nnowhere.c:5: gone\n");
    QApplication::setActiveWindow(main);
    messages->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->hasFocus(); }));

    // The first text line of the message window is its second line.
    messages->set_cursor_line(2);
    emit messages->double_click_on_cursor_line(2, messages->current_line_text());
    ASSERT_NE(main->active_document(), nullptr);
    EXPECT_EQ(QString::fromLocal8Bit(main->active_document()->file_name()),
              QFileInfo(work("listed.c")).absoluteFilePath());
    // The cursor counts the text's lines from 2.
    EXPECT_EQ(main->active_document()->cursor_line(), 22);

    // A name that resolves nowhere leaves everything where it is.
    DaxEditorIO *document = main->active_document();
    document->set_cursor_line(4);
    messages->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->hasFocus(); }));
    messages->set_cursor_line(3);
    emit messages->double_click_on_cursor_line(3, messages->current_line_text());
    EXPECT_EQ(main->documents().size(), 1);
    EXPECT_EQ(document->cursor_line(), 4);
}

} // namespace
