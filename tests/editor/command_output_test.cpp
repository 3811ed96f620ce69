// The main window's command line and command output, offscreen: the file
// and line found in output lines and the jump a double click makes.

#include "tests/common/group_users.h"
#include "editor/dax_main.h"
#include "editor/dax_start.h"
#include "editor/dax_message_log.h"
#include "editor/tools/dax_diff.h"
#include "editor/view/dax_command_line.h"
#include "editor_window_support.h"
#include "tests/common/child_process.h"
#include "tests/common/eventually.h"

#include <QAction>
#include <QLabel>
#include <QPointer>

#include <csignal>

namespace {

using dax_test::Boxes;
using dax_test::pane_lines;

// Runs a real DaxMain in a temporary workspace and judges its commands by their effects: lines in
// the message log, open documents, diff windows, boxes and files on disk. The base fixture builds
// the window and records the log in logged; the derived ones add waiting for typed commands and
// comparisons, and cvs or Mercurial repositories. External commands run asynchronously, so a test
// waits until external_running() turns false or a certain log line appears before it looks at the
// result. run() works beside the editor, to prepare files and to read them back.
class CommandOutputTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        dax_test::enter_private_workspace(folder, "work/include");
        // The workspace has to be entered first: the window takes its working folder from there,
        // as the tests that compare working_directory() with the work folder rely on.
        main = new DaxMain;
        main->show();
        // Connected after the window is built and shown, so lines logged during that time are not
        // in logged.
        QObject::connect(main->message_log(), &QtMessageLog::display_line,
                         [this](const char *line) { logged.append(QString::fromLocal8Bit(line)); });
    }
    void TearDown() override
    {
        // main is a QPointer, so a test may delete the window itself, as
        // ClosingTheWindowEndsARunningCommand does: the pointer is then null and this delete does
        // nothing.
        delete main;
        // No event loop runs between two tests, so objects handed to deleteLater() are deleted
        // here by hand. The settings are emptied after that, because they outlive the window and
        // the next test's window would start with this one's values.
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
        // Error output joins the normal output, so compiler messages can be filtered from the
        // result, and empty lines are dropped by the split. The exit status is not returned: a
        // caller that needs the whole chain to succeed ends it with "&& echo ready" and looks for
        // that word.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("/bin/sh", {"-c", command});
        process.waitForFinished(vyr_test::patience_ms);
        return QString::fromLocal8Bit(process.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    QPointer<DaxMain> main;
    // The log's lines in order. A typed command logs an empty line, then its own text with ":"
    // behind it, then its output and last "done(status).". That is why the tests take the command
    // from value(1) and the output from mid(2).
    QStringList logged;
    Boxes boxes;
};

TEST_F(CommandOutputTest, RecognisesTheFormsOfOutputLines)
{
    write("main.c", "int main;\n");
    write("include/stdio.h", "\n");
    write("notes.txt", "x\n");
    QDir(work(".")).mkpath("folder");
    // With this path "#include <stdio.h>" resolves to the stdio.h written into work/include, not
    // to the system's header, while main.c is found through the "." entry.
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
        // Both results start with values that no case expects, which shows what the call writes. A
        // line without a file leaves the name at "untouched" but still turns the 99 into -1; a
        // file found without a line number gives -1 as well.
        QString name = "untouched";
        int line = 99;
        EXPECT_EQ(main->extract_filename_and_linenumber(c.text, name, line), c.found) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(name, c.found ? QFileInfo(work(c.name)).absoluteFilePath() : QString("untouched")) << c.text;
    }
    QString name;
    int line = 0;
    // A null line counts as one without a file: the answer is false and the line number is again
    // set to -1.
    EXPECT_FALSE(main->extract_filename_and_linenumber(nullptr, name, line));
    EXPECT_EQ(line, -1);
}

TEST_F(CommandOutputTest, SearchPathTakesTheEnvironmentAndDropsUnsetEntries)
{
    write("include/only_here.h", "\n");
    // The variable is read at each lookup, not once at the start: the same name is found while
    // INCLUDE is set and gives a null string as soon as it is unset.
    qputenv("INCLUDE", work("include").toLocal8Bit());
    // An entry naming an unset variable expands to nothing. The name tried further down is the
    // real path without its leading slash, so joining it to such an empty entry with "/" would hit
    // the existing header and give a false find.
    qunsetenv("QTDIR");
    EXPECT_EQ(DaxMain::include_search_path("only_here.h"), QFileInfo(work("include/only_here.h")).absoluteFilePath());
    qunsetenv("INCLUDE");
    EXPECT_TRUE(DaxMain::include_search_path("only_here.h").isNull());
    // The entry of an unset variable is dropped, not searched as the root folder.
    EXPECT_TRUE(DaxMain::include_search_path(work("include/only_here.h").mid(1)).isNull());
    // An absolute name is taken as it is.
    EXPECT_EQ(DaxMain::include_search_path(work("include/only_here.h")),
              QFileInfo(work("include/only_here.h")).absoluteFilePath());
    // The current folder comes first.
    write("only_here.h", "\n");
    // The header now lies both in the current folder and in the INCLUDE folder, so the result
    // tells which of the two is searched first.
    qputenv("INCLUDE", work("include").toLocal8Bit());
    EXPECT_EQ(DaxMain::include_search_path("only_here.h"), QFileInfo(work("only_here.h")).absoluteFilePath());
    // The environment belongs to the whole test process, so the variable is taken away again for
    // the tests that follow.
    qunsetenv("INCLUDE");
}

TEST_F(CommandOutputTest, RealCompilerAndGrepLinesNameTheirFileAndLine)
{
    write("broken.c", "int f(void)\n{\n    return x;\n}\nint g(void)\n{\n    return y;\n}\n");
    const QStringList compiler = run("gcc -c broken.c -o /dev/null").filter(": error:");
    ASSERT_EQ(compiler.size(), 2) << run("gcc -c broken.c -o /dev/null").join('\n').toStdString();
    // grep puts the file name before a match when it searches more than one file; the empty
    // /dev/null is there as the second one.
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
    // Focus arrives through the event loop once the window is active, so the test waits for it
    // instead of relying on setFocus() having worked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->hasFocus(); }, vyr_test::patience_ms));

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->hasFocus(); }, vyr_test::patience_ms));
    messages->set_cursor_line(3);
    emit messages->double_click_on_cursor_line(3, messages->current_line_text());
    EXPECT_EQ(main->documents().size(), 1);
    EXPECT_EQ(document->cursor_line(), 4);
}

// The text lines of the search document; the cursor counts them from 2.
const char *const search_lines = "start\nfoo here\nFOO there\nxa/b a/b\nend\n";

TEST_F(CommandOutputTest, SearchLinesFindTheirPatternWithTheirFlags)
{
    write("find.txt", search_lines);
    DaxEditorIO *document = main->load_file(work("find.txt"));
    ASSERT_NE(document, nullptr);
    const struct
    {
        const char *line;
        int from, line_found, column_found;
    } cases[] = {
        {"/foo/", 1, 2, 1},
        {"/foo/rc", 5, 3, 1},
        {"/foo/r", 5, 2, 1},
        {"s|a/b|w", 1, 4, 6},
        {"/a\\/b/", 1, 4, 2},
        // The "f" is taken for the delimiter: the pattern is "oo".
        {"s foo", 1, 2, 2},
        {"  c/foo/bar/", 1, 2, 1},
        {"S\\FOO\\", 1, 3, 1},
    };
    for (const auto &c : cases) {
        // Each search moves the cursor, so every case sets its own start; the 1 added turns a text
        // line into a cursor line.
        document->set_cursor_line(c.from + 1);
        document->set_cursor_column(1);
        EXPECT_EQ(main->exec_command(c.line), 0);
        EXPECT_EQ(document->cursor_line(), c.line_found + 1) << c.line;
        EXPECT_EQ(document->cursor_column(), c.column_found) << c.line;
    }
    // "m" keeps the search inside the marked block: here the lines 3 and 4.
    document->text()->set_block(1, 4, 1, 2);
    document->text()->set_block_kind(DaxLineBlock);
    document->set_cursor_line(2);
    document->set_cursor_column(1);
    main->exec_command("/foo/mc");
    EXPECT_EQ(document->cursor_line(), 4);
    EXPECT_FALSE(main->external_running());
}

TEST_F(CommandOutputTest, BuiltInWordsActAtOnceAndRunNothing)
{
    std::string lines;
    for (int i = 1; i <= 50; ++i)
        lines += "line " + std::to_string(i) + "\n";
    write("a.c", "a\n");
    write("b.c", lines);
    QDir(work(".")).mkpath("sub");
    const QString work_folder = QDir(work(".")).absolutePath();
    const QString parent = QFileInfo(work_folder).absolutePath();

    EXPECT_EQ(main->exec_command("e *.c"), 0);
    ASSERT_EQ(main->documents().size(), 2);
    DaxEditorIO *document = main->active_document();
    main->exec_command("42");
    EXPECT_EQ(document->cursor_line(), 43);
    main->exec_command("0");
    EXPECT_EQ(document->cursor_line(), 43);
    main->exec_command("tw 12");
    EXPECT_EQ(main->custom_tab_width(), 12);
    main->exec_command("tw 4");
    EXPECT_EQ(main->custom_tab_width(), 4);
    main->exec_command("name renamed.c");
    EXPECT_TRUE(QString::fromLocal8Bit(document->file_name()).endsWith("renamed.c"));
    // A drive letter is taken as a built-in word that changes nothing; it must not reach the shell
    // as a command.
    main->exec_command("X:");
    EXPECT_EQ(main->working_directory().absolutePath(), work_folder);
    main->exec_command("cd missing");
    EXPECT_EQ(main->working_directory().absolutePath(), work_folder);
    main->exec_command("cd sub");
    EXPECT_EQ(main->working_directory().absolutePath(), work_folder + "/sub");
    // cd moves the process's current folder along with the window's own. From work/sub the "../.."
    // that follows leads past work to its parent.
    EXPECT_EQ(QDir::currentPath(), work_folder + "/sub");
    main->exec_command("cd ../..");
    EXPECT_EQ(main->working_directory().absolutePath(), parent);
    main->message_log()->printf("shown\n");
    main->exec_command("cls");
    // An emptied message window still counts one line, the one before its first text line.
    EXPECT_EQ(main->message_window()->line_count(), 1);
    EXPECT_EQ(main->exec_command(nullptr), 0);
    EXPECT_EQ(main->exec_command(" \t "), 0);
    // None of them went to the shell.
    EXPECT_FALSE(main->external_running());
    // A command given to the shell is logged with ":" behind its text, so a log without any colon
    // shows that none of these lines, "X:" included, was handed over.
    EXPECT_FALSE(logged.join('\n').contains(':')) << logged.join('\n').toStdString();
}

TEST_F(CommandOutputTest, TheFiftiethWordTakesTheRestOfTheLine)
{
    QString line = "e";
    for (int i = 1; i <= 59; ++i) {
        line += QString(" f%1").arg(i);
        // "e" is the first word, so f1 to f48 are words 2 to 49 and get a file each. The names
        // from f49 on exist just as parts of the one long file name written below, which makes 49
        // documents together.
        if (i < 49)
            write(QString("f%1").arg(i), "\n");
    }
    // Words 2 to 49 are single names; the 50th is "f49 ... f59".
    QString last = "f49";
    for (int i = 50; i <= 59; ++i)
        last += QString(" f%1").arg(i);
    write(last, "\n");
    main->exec_command(line.toLocal8Bit().constData());
    EXPECT_EQ(main->documents().size(), 49);
    EXPECT_TRUE(QString::fromLocal8Bit(main->active_document()->file_name()).endsWith(last));
}

TEST_F(CommandOutputTest, WordsWithoutTheirArgumentRunInTheShell)
{
    // No document is open here, which matters for "diff": with one open, the bare word compares
    // the edited text with its file instead.
    for (const char *line : {"cd", "e", "name", "tw", "diff", "s"}) {
        logged.clear();
        main->exec_command(line);
        EXPECT_TRUE(main->external_running()) << line;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->external_running(); }, vyr_test::patience_ms));
        EXPECT_EQ(logged.value(1), QString(line) + ":") << line;
        // Which status comes depends on the word: 127 is the shell's for a command it does not
        // find, 2 is diff's for a call it cannot carry out, and cd alone succeeds with 0 in the
        // shell without moving the editor.
        EXPECT_TRUE(logged.contains("done(127).") || logged.contains("done(2).") || logged.contains("done(0)."))
            << logged.join('\n').toStdString();
    }
}

// Adds a helper that takes the whole way through the command line widget, with Return, where the
// base tests call exec_command() directly.
class TypedCommandTest : public CommandOutputTest
{
protected:
    // Runs the line from the command line and waits for its end.
    void run_typed(const char *line)
    {
        logged.clear();
        main->command_line()->setText(line);
        QTest::keyClick(main->command_line(), Qt::Key_Return);
        // Return must have started the command: either it is still running or, if it was quick,
        // its last log line is already there.
        ASSERT_TRUE(main->external_running() || logged.contains("done(0)."));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->external_running(); }, vyr_test::patience_ms));
    }
};

TEST_F(TypedCommandTest, OutputReachesTheMessageWindowLineByLine)
{
    run_typed("printf 'one\\ntwo\\n'; pwd");
    // The third line of output comes from pwd: the shell runs in the window's working directory.
    EXPECT_EQ(logged, QStringList({"", "printf 'one\\ntwo\\n'; pwd:", "one", "two",
                                   QDir(work(".")).absolutePath(), "done(0)."}));

    // The last line without its line end is not shown.
    run_typed("printf 'whole\\npartial'");
    EXPECT_EQ(logged.mid(2), QStringList({"whole", "done(0)."}));

    // Error output arrives in the same log as normal output, and the number in done() is the exit
    // status of the shell.
    run_typed("echo failed >&2; exit 3");
    EXPECT_EQ(logged.mid(2), QStringList({"failed", "done(3)."}));
}

TEST_F(TypedCommandTest, ManyLinesArriveInOrderAndTheWindowShowsTheirEnd)
{
    run_typed("seq 20000");
    // Two lines stand before the output and one behind it, so size() - 3 entries from index 2 on
    // are the numbers alone. The size is asserted first, so that a lost line is reported as such
    // and not as a run of wrong numbers.
    const QStringList numbers = logged.mid(2, logged.size() - 3);
    ASSERT_EQ(numbers.size(), 20000);
    for (int i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], QString::number(i + 1));
    DaxEditorIO *messages = main->message_window();
    EXPECT_NE(dax_test::contents(*messages->text()).find("19999\n20000\ndone(0).\n"), std::string::npos);
    // Drawn once the loop turns, with the last line in view.
    QCoreApplication::processEvents();
    const int last = messages->text()->line_count();
    // The last line is in view when it lies below window_top by less than the number of rows. Both
    // bounds are needed: the first fails if the window is scrolled past the end, the second if it
    // still shows the beginning.
    EXPECT_GT(last, messages->text()->window_top());
    EXPECT_LT(last - messages->text()->window_top(), messages->rows());
}

TEST_F(TypedCommandTest, ALongLineIsWrappedWithIndentedContinuations)
{
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QString("w%1 ").arg(i % 10, 3, 10, QChar('0'));
    words = words.trimmed(); // 299 characters
    run_typed(("echo " + words).toLocal8Bit().constData());
    const QStringList pieces = logged.mid(2, logged.size() - 3);
    ASSERT_GE(pieces.size(), 3);
    QString joined = pieces[0];
    // Without their indentation and joined by single blanks, the pieces must give the words again:
    // nothing is lost, doubled or cut inside a word.
    for (const QString &piece : pieces.mid(1)) {
        EXPECT_TRUE(piece.startsWith("    ")) << piece.toStdString();
        joined += " " + piece.trimmed();
    }
    EXPECT_EQ(joined.simplified(), words);
    // A piece ends at the first blank past the width; the words are four characters.
    const int columns = main->message_window()->columns();
    // For example, 80 columns give a width of 75, while a window of 40 or fewer uses 100. A piece
    // may run on to the end of the word that crosses the width, hence the 5 characters allowed on
    // top.
    const int width = columns > 40 ? columns - 5 : 100;
    for (const QString &piece : pieces)
        EXPECT_LE(piece.trimmed().size(), width + 5) << piece.toStdString();
}

TEST_F(TypedCommandTest, OneCommandAtATimeAndStopEndsIt)
{
    QAction *stop = main->findChild<QAction *>("tool_stop_command");
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isEnabled());
    // The sleep keeps the command running while the second one is tried, and "started" in the log
    // shows that the shell is really at work before that.
    main->exec_command("echo started; sleep 30");
    EXPECT_TRUE(stop->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged.contains("started"); }, vyr_test::patience_ms));
    main->exec_command("echo second");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Error");
    EXPECT_EQ(boxes.shown[0].text, "There is already a external command in execution");
    // The second command is refused, not queued: its text is never logged, neither now nor after
    // the first one ends.
    EXPECT_FALSE(logged.contains("echo second:"));

    stop->trigger();
    // Checked without turning the event loop: the stop has ended the process and logged its last
    // line by the time trigger() returns. The status itself is left open, since the command was
    // ended from outside.
    EXPECT_FALSE(main->external_running());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(logged.last().startsWith("done(")) << logged.last().toStdString();
    run_typed("echo again");
    EXPECT_TRUE(logged.contains("again"));
}

TEST_F(TypedCommandTest, TheMakeGrepAndDiffOfTheSettingsRun)
{
    // Each stand-in notes its call and runs the real program.
    for (const char *program : {"make", "grep", "diff"}) {
        const QString stand_in = work(QString("my") + program);
        // The script appends its own name and arguments to ran.txt, then exec replaces it by the
        // program of that name on the PATH. Its "my" prefix marks the calls that went through the
        // setting: "make --version" is noted as "mymake --version".
        write(QString("my") + program,
              std::string("#!/bin/sh\necho \"$(basename \"$0\") $*\" >> ran.txt\nexec ") + program + " \"$@\"\n");
        QFile::setPermissions(stand_in, QFile::permissions(stand_in) | QFile::ExeOwner);
        dax_test::set_global((std::string("command_path_") + program).c_str(), stand_in);
    }
    write("a.txt", "x\n");
    write("b.txt", "y\n");
    run_typed("make --version");
    run_typed("grep x a.txt");
    main->exec_command("diff a.txt b.txt");
    // The comparison is started without waiting for it, so the test polls for the third note;
    // qWaitFor keeps the event loop turning meanwhile, which the editor needs to work on the diff.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run("cat ran.txt").size() == 3; }, vyr_test::patience_ms))
        << run("cat ran.txt").join('|').toStdString();
    EXPECT_EQ(run("cat ran.txt"), QStringList({"mymake --version", "mygrep x a.txt", "mydiff a.txt b.txt"}));
}

TEST_F(TypedCommandTest, ACommandThatRewritesTheOpenFileAsksToReloadIt)
{
    write("built.c", "old\n");
    ASSERT_NE(main->load_file(work("built.c")), nullptr);
    // The answer 0 is the one that reloads: the document shows "new" at the end of the test.
    boxes.answers = {0};
    // A later modification time than the one the editor read.
    run_typed("sleep 1; printf 'new\\n' > built.c");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains("has been altered on disk")) << boxes.texts();
    DaxEditorIO *document = main->active_document();
    document->set_cursor_line(2);
    EXPECT_STREQ(document->current_line_text(), "new");
}

TEST_F(TypedCommandTest, TheOpenFileIsCheckedAgainTwoSecondsAfterTheEnd)
{
    write("late.c", "old\n");
    ASSERT_NE(main->load_file(work("late.c")), nullptr);
    // The command ends at once; what it left behind rewrites the file later.
    run_typed("(sleep 1; printf 'late\\n' > late.c) >/dev/null 2>&1 &");
    // The part in the background has its output redirected, so it does not keep the command's
    // output open and the command ends at once. The check made at that moment still finds the old
    // file. The rewrite follows about a second later, before the second check, which then shows
    // the box.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, vyr_test::patience_ms));
    EXPECT_TRUE(boxes.shown[0].text.contains("has been altered on disk")) << boxes.texts();
}

TEST_F(TypedCommandTest, ClosingTheWindowEndsARunningCommand)
{
    // exec lets sleep take over the shell's process, so the id written by "echo $$" stays that of
    // the long-running process.
    main->exec_command("echo $$ > pid; exec sleep 30");
    // The shell creates the file before echo fills it, so the test waits for a size above 0, not
    // just for the file to exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(work("pid")).size() > 0; }, vyr_test::patience_ms));
    QFile file(work("pid"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(file.readAll().trimmed().toInt());
    // Signal 0 sends nothing and just asks whether the id exists. It would still succeed for a
    // child that has ended but was not waited for, so the check below covers both the ending and
    // the reaping.
    delete main;
    // Ended and reaped: the id names no process any more.
    EXPECT_NE(kill(child, 0), 0);
}

// Adds what the comparisons need: finding the diff windows, waiting for the end of a comparison
// and reading the titles of the panes.
class DiffCommandTest : public TypedCommandTest
{
protected:
    void TearDown() override
    {
        // Diff windows are top-level widgets, and one left over would be counted by windows() in
        // the next test. They go before the base class deletes the main window; the loop walks a
        // list of its own, so deleting does not disturb it.
        for (DaxDiff *window : windows())
            delete window;
        TypedCommandTest::TearDown();
    }
    static QList<DaxDiff *> windows()
    {
        QList<DaxDiff *> found;
        // The command returns no window, so the windows are looked up among the application's
        // widgets. Tests that compare several times delete the window in between, so that a count
        // of 1 means the newest comparison.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<DaxDiff *>(widget))
                found.append(window);
        }
        return found;
    }
    // Runs the comparison and waits for its end.
    void compare(const char *line)
    {
        // The wait ends when exactly one end line is in the log. Without clearing it, the end line
        // of an earlier comparison would satisfy the wait at once or make the count 2.
        logged.clear();
        main->exec_command(line);
        // hg and cvs take many seconds to start on a busy machine.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logged.filter("diff command terminated").size() == 1; },
                                    vyr_test::patience_ms))
            << logged.join('\n').toStdString();
    }
    QString title(DaxDiff *window, const char *name) { return window->findChild<QLabel *>(name)->text(); }
};

TEST_F(DiffCommandTest, TwoNamedFilesOpenADiffWindow)
{
    write("old.c", "one\ntwo\nthree\nfour\n");
    write("new.c", "one\n2\nthree\nfour\nfive\n");
    // The file named first fills the left pane and the second one the right. The 1 logged at the
    // end is diff's own exit status for files that differ.
    compare("diff old.c new.c");
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"one", "2", "three", "four", "five"}));
    EXPECT_EQ(pane_lines(windows()[0]->left_pane()), QStringList({"one", "two", "three", "four"}));
    EXPECT_TRUE(logged.contains("diff command terminated (1).")) << logged.join('\n').toStdString();
    // The appended "five" (text line 6) carries the last mark: the hunks are not read reversed.
    EXPECT_EQ(windows()[0]->right_pane()->text()->last_diff_mark(), 6);
    delete windows()[0];

    // One name: the active document is the first file.
    ASSERT_NE(main->load_file(work("old.c")), nullptr);
    compare("diff new.c");
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"one", "2", "three", "four", "five"}));
}

TEST_F(DiffCommandTest, EqualFilesGiveNoWindowButTheInfoBox)
{
    write("same.c", "x\n");
    write("copy.c", "x\n");
    compare("diff same.c copy.c");
    EXPECT_TRUE(windows().isEmpty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Info");
    EXPECT_EQ(boxes.shown[0].text, "No differences found !");
    // A missing file: diff's own message reaches the message window.
    boxes.shown.clear();
    // diff reports this on its error output, so the test also shows that this output is passed on
    // and opens no window.
    compare("diff same.c missing.c");
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_FALSE(logged.filter("missing.c").filter("No such file").isEmpty()) << logged.join('\n').toStdString();
}

TEST_F(DiffCommandTest, TheEditedTextAgainstItsFileEvenWithShellCharactersInTheName)
{
    // A shell given this name unquoted would cut it at ";" and run touch, leaving hacked.c in the
    // work folder. Its absence below shows that the name travels as one argument.
    const QString name = "my file;touch hacked.c";
    write(name, "alpha\nbeta\n");
    DaxEditorIO *document = main->load_file(work(name));
    ASSERT_NE(document, nullptr);
    document->set_cursor_line(3);
    document->insert_text("gamma\n");
    compare("diff");
    ASSERT_EQ(windows().size(), 1);
    DaxDiff *window = windows()[0];
    const QString file = QString::fromLocal8Bit(document->file_name());
    EXPECT_EQ(title(window, "left_title"), file + " (Disk file)");
    EXPECT_EQ(title(window, "right_title"), file + " (Editor text)");
    EXPECT_EQ(pane_lines(window->right_pane()), QStringList({"alpha", "gamma", "beta"}));
    EXPECT_FALSE(QFile::exists(work("hacked.c")));
    const QStringList removed = logged.filter("removing temporary file ");
    ASSERT_EQ(removed.size(), 1) << logged.join('\n').toStdString();
    // What is left after the fixed words and without the last character, the mark that ends the
    // log line, is the path of the temporary file.
    const QString temporary = removed[0].mid(int(strlen("removing temporary file "))).chopped(1);
    EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith("dax")) << temporary.toStdString();
    EXPECT_FALSE(QFile::exists(temporary));
}

TEST_F(DiffCommandTest, AComparisonAndATypedCommandNeverRunTogether)
{
    write("a.c", "a\n");
    write("b.c", "b\n");
    ASSERT_NE(main->load_file(work("a.c")), nullptr);
    main->exec_command("echo started; sleep 30");
    main->exec_command("diff a.c b.c");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "There is already a external command in execution");
    // Nor does the comparison of the edited text with its file.
    main->exec_command("diff");
    EXPECT_EQ(boxes.shown.size(), 2u);
    // The refusal comes before any work is done: the log has no line about saving the text, so no
    // temporary file was started for a comparison that cannot run.
    EXPECT_TRUE(logged.filter("Saving current text").isEmpty()) << logged.join('\n').toStdString();
    // Comparisons and typed commands share one place for a running command. Stopping frees it
    // before the call returns, so the comparison below can start right away.
    main->external_command_stop();
    ASSERT_FALSE(main->external_running());
    compare("diff a.c b.c");
    EXPECT_EQ(windows().size(), 1);
}

TEST_F(DiffCommandTest, GitDiffShowsTheCommittedOrStagedVersionOnTheRight)
{
    write("x.c", "one\ntwo\nthree\n");
    // The commit needs a name and an address, so both are set for this repository alone, whatever
    // the machine has configured. "ready" is printed when each step of the chain has succeeded.
    const QString setup = "git init -q . && git config user.email t@example.org && git config user.name t"
                          " && git add x.c && git commit -qm first";
    ASSERT_TRUE(run(setup + " && echo ready").contains("ready")) << run(setup).join('\n').toStdString();
    write("x.c", "one\n2\nthree\nfour\n");
    ASSERT_NE(main->load_file(work("x.c")), nullptr);

    // A further word is ignored: the active document's file is compared.
    compare("git diff other.c");
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(pane_lines(windows()[0]->left_pane()), QStringList({"one", "2", "three", "four"}));
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"one", "two", "three"}));
    EXPECT_TRUE(logged.contains("git diff x.c")) << logged.join('\n').toStdString();
    delete windows()[0];

    // Once staged, the edited file equals the index, so a plain git diff has nothing to show. With
    // --staged the index is compared with the commit, and the right pane has the three committed
    // lines again.
    run("git add x.c");
    compare("git diff --staged");
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"one", "two", "three"}));
    delete windows()[0];

    // Staged and working file agree: nothing to show.
    compare("gitdiff");
    EXPECT_TRUE(windows().isEmpty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "No differences found !");
}

// diff's output is parsed by whole lines, however long: a line of a hunk
// longer than a pipe's chunk is one row of its pane, and the rows behind it
// stay.
TEST_F(DiffCommandTest, GitDiffOfAFileWithALongLineShowsEveryCommittedLine)
{
    const std::string committed_line(2048, 'a'), changed_line(2048, 'b');
    // The long line stands in the middle: were it broken up or cut, the panes would get extra rows
    // or lose "two" and "three" behind it.
    write("x.c", "one\n" + committed_line + "\ntwo\nthree\n");
    const QString setup = "git init -q . && git config user.email t@example.org && git config user.name t"
                          " && git add x.c && git commit -qm first";
    ASSERT_TRUE(run(setup + " && echo ready").contains("ready")) << run(setup).join('\n').toStdString();
    write("x.c", "one\n" + changed_line + "\n2\nthree\n");
    ASSERT_NE(main->load_file(work("x.c")), nullptr);
    compare("git diff");
    ASSERT_EQ(windows().size(), 1);
    const QString committed = QString::fromStdString(committed_line), changed = QString::fromStdString(changed_line);
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"one", committed, "two", "three"}));
    EXPECT_EQ(pane_lines(windows()[0]->left_pane()), QStringList({"one", changed, "2", "three"}));
}

// A diff program whose output ends without a line end: its last line is a
// line of the hunk too (here the stand-in "git" first on the PATH).
TEST_F(DiffCommandTest, TheLastOutputLineWithoutALineEndIsParsedToo)
{
    write("x.c", "one\n2\n");
    ASSERT_TRUE(QDir().mkpath(work("bin")));
    // The hunk's header announces two lines on either side, and the unterminated "+2" is the
    // second of the new side. It agrees with the open document, while the right pane has to be
    // built from the "-" line as "one", "two".
    write("bin/git", "#!/bin/sh\nprintf -- '--- a/x.c\\n+++ b/x.c\\n@@ -1,2 +1,2 @@\\n one\\n-two\\n+2'\nexit 1\n");
    QFile::setPermissions(work("bin/git"), QFile::permissions(work("bin/git")) | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The script's folder goes in front of the old PATH, so "git" is found there first and the
    // other programs as before.
    qputenv("PATH", QFile::encodeName(work("bin")) + ":" + path);
    struct Restore
    {
        QByteArray path;
        // A destructor puts the PATH back also when one of the assertions below leaves the test
        // early; otherwise later tests would run this "git".
        ~Restore() { qputenv("PATH", path); }
    } restore{path};
    ASSERT_NE(main->load_file(work("x.c")), nullptr);
    compare("git diff");
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"one", "two"}));
}

TEST_F(DiffCommandTest, GitDiffWithoutADocumentIsInvalid)
{
    // "git diff", "gitdiff" and "git-diff" are the same built-in word. With no document open there
    // is no file to compare, so the one log line is the refusal and no process is started.
    main->exec_command("git-diff");
    EXPECT_FALSE(main->external_running());
    EXPECT_EQ(logged, QStringList({"Invalid GIT command"}));
    // Another git word is a typed command.
    run_typed("git --version");
    EXPECT_TRUE(logged.value(1) == "git --version:");
}

// The temporary file that a comparison's log says it removed.
QString removed_temporary(const QStringList &logged)
{
    // Gives a null string unless exactly one such line was logged, so a comparison that logged
    // several removals is not judged by the first of them.
    const QStringList removed = logged.filter("removing temporary file ");
    return removed.size() == 1 ? removed[0].mid(int(strlen("removing temporary file "))).chopped(1) : QString();
}

// A checked-out cvs module "proj" in work/proj: x.c and a name with a blank
// and ";" at revision 1.1 and 1.2, edited again in the working copy.
class CvsDiffTest : public DiffCommandTest
{
protected:
    void SetUp() override
    {
        // The base class comes first: run() and write() need the workspace, and the cd at the end
        // needs the main window.
        DiffCommandTest::SetUp();
        const QString root = folder.filePath("repo");
        QDir(folder.path()).mkpath("import");
        dax_test::write_bytes(folder.filePath("import/x.c"), "one\ntwo\nthree\n");
        dax_test::write_bytes(folder.filePath("import/" + odd_name), "alpha\nbeta\n");
        // run() starts in the work folder, hence the way to ../import and back. The import puts
        // the two files into the repository as revision 1.1, and the checkout makes the working
        // copy work/proj from them.
        const QString setup = QString("cvs -d %1 init && cd ../import && cvs -Q -d %1 import -m i proj vendor start"
                                      " && cd ../work && cvs -Q -d %1 checkout proj && echo ready").arg(root);
        ASSERT_TRUE(run(setup).contains("ready")) << run(setup).join('\n').toStdString();
        write("proj/x.c", "one\n2\nthree\nfour\n");
        write("proj/" + odd_name, "alpha\nbeta\ngamma\n");
        ASSERT_TRUE(run("cd proj && cvs -Q commit -m second && echo ready").contains("ready"));
        // The three states of x.c differ so that a pane tells which one it shows: 1.1 has "two",
        // 1.2 has "2" and "four", and the working file has "2" and "five".
        write("proj/x.c", "one\n2\nthree\nfive\n");
        write("proj/" + odd_name, "alpha\nBETA\ngamma\n");
        // The editor moves into the working copy, so that plain names such as x.c and the cvs
        // commands refer to it.
        main->exec_command("cd proj");
        rcs_path = root + "/proj/";
    }

    const QString odd_name = "my file;touch hacked.c";
    QString rcs_path;
};

TEST_F(CvsDiffTest, TheWorkingFileAgainstItsRevisionTitledFromTheHeaders)
{
    compare("cvs diff x.c");
    ASSERT_EQ(windows().size(), 1) << logged.join('\n').toStdString();
    DaxDiff *window = windows()[0];
    EXPECT_EQ(pane_lines(window->left_pane()), QStringList({"one", "2", "three", "five"}));
    EXPECT_EQ(pane_lines(window->right_pane()), QStringList({"one", "2", "three", "four"}));
    EXPECT_EQ(title(window, "right_title"), rcs_path + "x.c,v revision 1.2");
    // The headers themselves are shown in the message window.
    EXPECT_TRUE(logged.contains("RCS file: " + rcs_path + "x.c,v")) << logged.join('\n').toStdString();
    // Without -r the comparison is made against the revision the working copy is based on, here
    // 1.2 after the second commit.
    EXPECT_TRUE(logged.contains("retrieving revision 1.2"));
    delete window;

    // "-r" and its value as two words; the active document is the file.
    ASSERT_NE(main->load_file(work("proj/" + odd_name)), nullptr);
    // Revision 1.1 of this file has two lines and 1.2 a third, "gamma", so the right pane below
    // shows that the value behind the blank was used. The log has it joined as "-r1.1".
    compare("cvs diff -r 1.1");
    EXPECT_TRUE(logged.contains("cvs diff -r1.1 " + odd_name)) << logged.join('\n').toStdString();
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"alpha", "beta"}));
    EXPECT_FALSE(QFile::exists(work("proj/hacked.c")));
}

TEST_F(CvsDiffTest, TwoRevisionsRetrieveTheFirstThenCompare)
{
    // The first revision is retrieved into a temporary file and then compared with the second. The
    // working file takes no part: its "five" is in neither pane.
    compare("cvsdiff -r1.1 -r1.2 x.c");
    ASSERT_EQ(windows().size(), 1) << logged.join('\n').toStdString();
    DaxDiff *window = windows()[0];
    EXPECT_EQ(pane_lines(window->left_pane()), QStringList({"one", "two", "three"}));
    EXPECT_EQ(pane_lines(window->right_pane()), QStringList({"one", "2", "three", "four"}));
    // Each pane is titled with its own revision.
    EXPECT_EQ(title(window, "left_title"), rcs_path + "x.c,v revision 1.1");
    EXPECT_EQ(title(window, "right_title"), rcs_path + "x.c,v revision 1.2");
    // The retrieval logs an end line with other words than the comparison's, so compare() does not
    // stop waiting between the two steps.
    EXPECT_TRUE(logged.contains("retrieve command terminated (0).")) << logged.join('\n').toStdString();
    const QString temporary = removed_temporary(logged);
    EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith("dax")) << logged.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(temporary));
    delete window;

    ASSERT_NE(main->load_file(work("proj/" + odd_name)), nullptr);
    compare("cvs diff -r1.1 -r 1.2");
    ASSERT_EQ(windows().size(), 1) << logged.join('\n').toStdString();
    EXPECT_EQ(pane_lines(windows()[0]->left_pane()), QStringList({"alpha", "beta"}));
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"alpha", "beta", "gamma"}));
    EXPECT_FALSE(QFile::exists(work("proj/hacked.c")));
}

TEST_F(CvsDiffTest, EqualRevisionsAndInvalidLines)
{
    compare("cvsdiff -r1.2 -r1.2 x.c");
    EXPECT_TRUE(windows().isEmpty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "No differences found !");
    // The temporary file is removed also when the comparison ends in the box instead of a window.
    EXPECT_FALSE(QFile::exists(removed_temporary(logged)));

    // No document is open, so the lines without a file name, the one with just "-w" included, have
    // nothing to compare; three revisions are more than a comparison takes. The refusal is the
    // single log line, so no step was started.
    const struct
    {
        const char *line, *logged;
    } invalid[] = {
        {"cvs diff", "Invalid CVS command"},
        {"cvsdiff -r1.1 -r1.2 -r1.3 x.c", "Invalid CVS command"},
        {"hg diff -w", "Invalid HG command"},
        {"hgdiff -r0 -r1 -r2 x.c", "Invalid HG command"},
    };
    for (const auto &c : invalid) {
        logged.clear();
        main->exec_command(c.line);
        EXPECT_FALSE(main->external_running()) << c.line;
        EXPECT_EQ(logged, QStringList({c.logged})) << c.line;
    }
    // Another cvs word is a typed command.
    run_typed("cvs log x.c");
    EXPECT_EQ(logged.value(1), "cvs log x.c:");
}

TEST_F(CvsDiffTest, StopDuringTheRetrievalStartsNoComparison)
{
    // A cvs that never ends, found first on the path.
    QDir(work(".")).mkpath("bin");
    write("bin/cvs", "#!/bin/sh\nexec sleep 30\n");
    QFile(work("bin/cvs")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", work("bin").toLocal8Bit() + ":" + path);
    main->exec_command("cvsdiff -r1.1 -r1.2 x.c");
    // The retrieval was started with the changed PATH and keeps it, so the old value can come back
    // at once; the later "echo free" then runs in the usual environment.
    qputenv("PATH", path);
    main->external_command_stop();
    EXPECT_EQ(logged.filter("retrieve command terminated (").size(), 1) << logged.join('\n').toStdString();
    // The end of the retrieval is what leads on to the comparison. After a stop that end is still
    // logged, once, but the second step must not follow, and the temporary file must be gone all
    // the same.
    EXPECT_FALSE(logged.contains("Running cvs diff -r1.1 -r1.2 x.c"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(QFile::exists(removed_temporary(logged))) << logged.join('\n').toStdString();
    // Nothing runs any more: a new command may start.
    run_typed("echo free");
    EXPECT_TRUE(logged.contains("free"));
}

// A mercurial repository in work/hg: x.c and a name with a blank and ";"
// at revisions 0 and 1, edited again in the working copy.
class HgDiffTest : public DiffCommandTest
{
protected:
    // Builds two commits, numbered 0 and 1 by Mercurial, with -u naming the committer so that no
    // user configuration is needed. Afterwards x.c alone is edited: the file with the odd name
    // stays as committed, which gives the test without differences its input.
    void SetUp() override
    {
        DiffCommandTest::SetUp();
        QDir(work(".")).mkpath("hg");
        write("hg/x.c", "one\ntwo\nthree\n");
        write("hg/" + odd_name, "alpha\nbeta\n");
        ASSERT_TRUE(run("cd hg && hg init && hg add -q && hg commit -q -u t -m first && echo ready").contains("ready"));
        write("hg/x.c", "one\n2\nthree\nfour\n");
        write("hg/" + odd_name, "alpha\nbeta\ngamma\n");
        ASSERT_TRUE(run("cd hg && hg commit -q -u t -m second && echo ready").contains("ready"));
        write("hg/x.c", "one\n2\nthree\nfive\n");
        main->exec_command("cd hg");
    }

    const QString odd_name = "my file;touch hacked.c";
};

TEST_F(HgDiffTest, TheWorkingFileAgainstTheLastCommit)
{
    compare("hg diff x.c");
    ASSERT_EQ(windows().size(), 1) << logged.join('\n').toStdString();
    // As with cvs, the left pane has the working file with "five" and the right one the last
    // commit with "four".
    EXPECT_EQ(pane_lines(windows()[0]->left_pane()), QStringList({"one", "2", "three", "five"}));
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"one", "2", "three", "four"}));
    delete windows()[0];
    // The committed name is unchanged in the working copy.
    ASSERT_NE(main->load_file(work("hg/" + odd_name)), nullptr);
    compare("hgdiff");
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(HgDiffTest, TwoRevisionsRetrieveTheFirstThenCompare)
{
    // Revision numbers given as separate words work like "-r0 -r1" further down. The left pane
    // comes from the retrieved revision 0, and the working file's "five" is in neither pane.
    compare("hg diff -r 0 -r 1 x.c");
    ASSERT_EQ(windows().size(), 1) << logged.join('\n').toStdString();
    EXPECT_EQ(pane_lines(windows()[0]->left_pane()), QStringList({"one", "two", "three"}));
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"one", "2", "three", "four"}));
    EXPECT_FALSE(QFile::exists(removed_temporary(logged))) << logged.join('\n').toStdString();
    delete windows()[0];

    ASSERT_NE(main->load_file(work("hg/" + odd_name)), nullptr);
    compare("hgdiff -r0 -r1");
    ASSERT_EQ(windows().size(), 1) << logged.join('\n').toStdString();
    EXPECT_EQ(pane_lines(windows()[0]->left_pane()), QStringList({"alpha", "beta"}));
    EXPECT_EQ(pane_lines(windows()[0]->right_pane()), QStringList({"alpha", "beta", "gamma"}));
    EXPECT_FALSE(QFile::exists(work("hg/hacked.c")));
}

TEST_F(CommandOutputTest, SaveSessionWritesTheSettingsIntoTheWorkingDirectory)
{
    QDir(work(".")).mkpath("session");
    main->exec_command("cd session");
    // A value set while the editor runs: finding it in the written file shows that the session
    // holds the current settings, not those read at the start.
    dax_test::set_global("marker", "kept");
    QAction *entry = main->findChild<QAction *>("menu_save_session");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    // Read back through an object of its own, so that the check sees the bytes on disk and not the
    // settings in memory.
    QtbConfig written(work("session/dax.ini"));
    ASSERT_EQ(written.read(), 0);
    ASSERT_NE(written.get_group("global"), nullptr);
    EXPECT_EQ(written.get_group("global")->read_string("marker", ""), "kept");
    // The store stays bound to its own file.
    EXPECT_EQ(dax_settings().file_name(), folder.filePath("home/dax.ini"));
    // A folder that cannot be written is reported, with the save's reason.
    main->exec_command("cd /proc");
    // /proc takes no new files, from root either, so the save fails whichever user runs the tests.
    // The words behind the path are the system's text for the error.
    main->save_config_in_working_directory();
    EXPECT_TRUE(logged.contains("Unable to write /proc/dax.ini: No such file or directory"))
        << logged.join('\n').toStdString();
}

// The session is written only where dax's start would read it back (its own
// choice of dax.ini is the judge), and for its owner alone to change, also
// where the umask lets the group write new files; elsewhere the save is
// refused with its reason and writes nothing.
TEST_F(CommandOutputTest, SaveSessionWritesOnlyWhereDaxReadsItBack)
{
    // Giving a folder or a file to another user needs root; for other users the two cases that do
    // so are passed over in the loop.
    const bool root = geteuid() == 0;
    struct Case
    {
        const char *what;
        mode_t folder_mode;
        bool nobody_owns_folder;
        const char *old_file; // a dax.ini there before, of nobody's (0644), or none
        const char *why;      // the refusal's words; null where written
        bool private_group = false; // the folder's group has the user alone, else a group mate too
    };
    // The mode alone does not decide: 0775 is refused while the group has a second member and
    // accepted when the user is alone in it. The sticky bit does not help either, since it keeps
    // others from removing files but not from creating them.
    const Case cases[] = {
        {"a folder of the user's", 0755, false, nullptr, nullptr},
        {"a folder others may write", 0777, false, nullptr, "another user may write its folder"},
        {"a shared sticky folder", 01777, false, nullptr, "another user may write its folder"},
        {"a folder the group may write", 0775, false, nullptr, "another user may write its folder"},
        {"a folder its private group may write", 0775, false, nullptr, nullptr, true},
        {"a folder of another user's", 0755, true, nullptr, "another user may write its folder"},
        {"a dax.ini of another user's", 0755, false, "other", "another user may write it"},
    };
    QTemporaryDir home; // no dax.ini of its own: the start finds the session's or none
    ASSERT_TRUE(home.isValid());
    // With this umask a new file would get 0664. The 0644 expected below therefore has to come
    // from the save itself, which takes the group's right to write away. The umask holds for the
    // whole process, so the old one is kept and set back after the loop.
    const mode_t umask_before = umask(002);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Sets who belongs to the group for one turn of the loop: the user alone, or the user and
        // a group mate.
        const vyr_test::ScopedGroupUsers group(c.private_group ? std::vector<uid_t>{geteuid()}
                                                               : std::vector<uid_t>{geteuid(), vyr_test::kGroupMate});
        if ((c.nobody_owns_folder || c.old_file) && !root)
            continue;
        // The difference of the two addresses is the index of the case, so the folders are
        // session0, session1 and so on, and no case meets a dax.ini written by another.
        const QString place = work(QString("session%1").arg(&c - cases));
        ASSERT_TRUE(QDir(place).mkpath("."));
        // Set explicitly, because the mode a new folder gets depends on the umask and would lack
        // bits that some cases need.
        ASSERT_EQ(chmod(QFile::encodeName(place).constData(), c.folder_mode), 0);
        if (c.nobody_owns_folder) {
            ASSERT_EQ(chown(QFile::encodeName(place).constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
        }
        if (c.old_file) {
            ASSERT_TRUE(vyr_test::make_owned_file(QFile::encodeName(place + "/dax.ini").constData(), "[other]\n",
                                                  0644, vyr_test::kNobody, vyr_test::kNobody));
        }
        main->exec_command(("cd " + place).toLocal8Bit().constData());
        // Cleared after the cd, so that the counts below see the lines of the save alone.
        logged.clear();
        main->save_config_in_working_directory();
        if (c.why) {
            EXPECT_EQ(logged.filter("Unable to write " + place + "/dax.ini: ").size(), 1)
                << logged.join('\n').toStdString();
            EXPECT_EQ(logged.filter(c.why).size(), 1) << logged.join('\n').toStdString();
            // A refused save leaves the other user's file with its old bytes; where none was there
            // before, the empty string stands for no content.
            EXPECT_EQ(dax_test::read_file(place + "/dax.ini"), c.old_file ? "[other]\n" : "");
        } else {
            EXPECT_TRUE(logged.filter("Unable to write").isEmpty()) << logged.join('\n').toStdString();
            struct stat facts
            {};
            ASSERT_EQ(stat(QFile::encodeName(place + "/dax.ini").constData(), &facts), 0);
            EXPECT_EQ(facts.st_mode & 0777, 0644u);
        }
        // dax started there reads the session where it was written, else the one of its home.
        ASSERT_TRUE(QDir::setCurrent(place));
        QString skipped;
        EXPECT_EQ(dax_settings_path(home.path(), &skipped), c.why ? home.filePath("dax.ini") : place + "/dax.ini")
            << skipped.toStdString();
        ASSERT_TRUE(QDir::setCurrent(work(".")));
    }
    umask(umask_before);
}

} // namespace
