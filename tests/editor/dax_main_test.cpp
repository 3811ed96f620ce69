// The editor's main window in-process, offscreen: opening files and
// patterns, the documents' order, the close questions, "Save As", and the
// workspace state written at close and restored at the next start.

#include "editor/dax_main.h"
#include "editor/dax_message_log.h"
#include "editor/text/dax_clip_text.h"
#include "editor/view/dax_command_line.h"
#include "editor/view/dax_document_list.h"
#include "editor/view/dax_keymap.h"
#include "editor_window_support.h"
#include "killed_save.h"
#include "settings/file_descriptor.h"
#include "settings/save_file.h"
#include "tests/common/eventually.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using dax_test::Boxes;

class DaxMainTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        dax_test::enter_private_workspace(folder);
    }
    void TearDown() override
    {
        delete main;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dax_settings().clear();
    }

    DaxMain &open_main()
    {
        delete main;
        main = new DaxMain;
        main->show();
        return *main;
    }
    // Closes the main window; whether it closed (it then deletes itself).
    bool close_main()
    {
        const bool closed = main->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed;
    }
    QString work(const QString &name) const { return folder.filePath("work/" + name); }
    void write(const QString &name, const std::string &bytes) { dax_test::write_bytes(work(name), bytes); }
    QString lines_file(const QString &name, int count)
    {
        std::string bytes;
        for (int i = 1; i <= count; ++i)
            bytes += "line " + std::to_string(i) + "\n";
        write(name, bytes);
        return work(name);
    }
    QStringList document_names() const
    {
        QStringList names;
        for (const DaxEditorIO *document : main->documents())
            names.append(QString::fromLocal8Bit(document->file_name()));
        return names;
    }
    QtbConfigGroup *group(const char *name) { return dax_settings().get_group(name); }

    QTemporaryDir folder;
    QPointer<DaxMain> main;
    Boxes boxes;
};

TEST_F(DaxMainTest, ClampToDesktop)
{
    const QSize desktop(1600, 1200);
    const struct
    {
        QRect rect, placed;
    } cases[] = {
        {{50, 50, 800, 800}, {50, 50, 800, 800}},
        {{1000, 100, 800, 600}, {780, 100, 800, 600}},
        {{100, 900, 800, 600}, {100, 580, 800, 600}},
        {{-300, -5, 400, 300}, {20, 20, 400, 300}},
        {{3000, 3000, 2000, 2000}, {20, 20, 2000, 2000}},
        {{0, 0, 1600, 1200}, {0, 0, 1600, 1200}}, // fills the desktop exactly
    };
    for (const auto &c : cases)
        EXPECT_EQ(DaxMain::clamp_to_desktop(c.rect, desktop), c.placed) << c.rect.x() << "," << c.rect.y();
}

TEST_F(DaxMainTest, WithoutSettingsTheWindowHasItsDefaultsAndNoDocuments)
{
    DaxMain &dax = open_main();
    const QSize desktop = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(dax.geometry(), DaxMain::clamp_to_desktop(QRect(50, 50, 800, 800), desktop));
    EXPECT_EQ(dax.geometry().size(), QSize(800, 800));
    EXPECT_EQ(dax.objectName(), "DaxMain");
    EXPECT_TRUE(dax.documents().isEmpty());
    EXPECT_EQ(dax.active_document(), nullptr);
    EXPECT_EQ(dax.windowTitle(), QString("Dax%1, <No Text>").arg(DaxMain::main_window_count()));
    ASSERT_NE(dax.document_list(), nullptr);
    ASSERT_NE(dax.message_window(), nullptr);
    EXPECT_EQ(dax.findChild<QLabel *>("working_directory_label")->text(), folder.filePath("work"));

    // The message window shows what the log is given.
    dax.message_log()->printf("Running %s\n", "make");
    dax.message_log()->printf("done(%d).\n", 0);
    EXPECT_NE(dax_test::contents(*dax.message_window()->text()).find("Running make\ndone(0).\n"), std::string::npos);
    EXPECT_TRUE(dax.message_window()->read_only());

    // New data on the system clipboard discards the editor's own copied block.
    dax_block_buffer() = std::make_unique<DaxClipText>("block");
    QApplication::clipboard()->setText("from elsewhere");
    EXPECT_EQ(dax_block_buffer(), nullptr);
}

TEST_F(DaxMainTest, ArgumentsOpenFilesAndPlusNMovesTheCursorOfTheFileBefore)
{
    const QString file = lines_file("file.c", 300);
    DaxMain &dax = open_main();
    dax.open_arguments({"file.c", "+120"});
    ASSERT_EQ(document_names(), QStringList{file});
    // File line n is the text's line n + 1.
    EXPECT_EQ(dax.active_document()->cursor_line(), 121);
    EXPECT_EQ(dax.windowTitle(), QString("Dax%1, %2").arg(DaxMain::main_window_count()).arg(file));

    lines_file("other.c", 10);
    dax.open_arguments({"+0", "other.c", "+5"});
    EXPECT_EQ(dax.active_document()->cursor_line(), 6);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts();

    // "+N" before any file moves nothing: the file opens at its top.
    DaxMain &fresh = open_main();
    fresh.open_arguments({"+120", "file.c"});
    ASSERT_EQ(fresh.documents().size(), 1);
    EXPECT_EQ(fresh.active_document()->cursor_line(), 1);
}

TEST_F(DaxMainTest, LoadFilesExpandsPatternsFollowsLinksAndSkipsFolders)
{
    for (const char *name : {"a.c", "b.c", "c.h", "real/target.txt"}) {
        QDir(folder.filePath("work")).mkpath(QFileInfo(work(name)).path());
        write(name, std::string("/* ") + name + " */\n");
    }
    QDir(folder.filePath("work")).mkpath("folder.c");
    ASSERT_TRUE(QFile::link(work("real/target.txt"), work("link.c")));
    DaxMain &dax = open_main();

    dax.load_files("*.c");
    EXPECT_EQ(document_names(), (QStringList{work("a.c"), work("b.c"), work("real/target.txt")}));
    dax.load_files("*.zz");
    dax.load_files("real/*.txt"); // already open: activated, not opened again
    EXPECT_EQ(dax.documents().size(), 3);
    EXPECT_EQ(dax.active_document(), dax.documents()[2]);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts();

    // A plain name that does not exist is offered as a new file.
    boxes.answers = {1};
    dax.load_files("new.c");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Open new file `" + work("new.c") + "` ?");
    EXPECT_EQ(boxes.shown[0].buttons, (QStringList{"YES", "NO"}));
    EXPECT_EQ(dax.documents().size(), 3);
    boxes.answers = {0};
    dax.load_files(work("new.c").toLocal8Bit().constData());
    EXPECT_EQ(document_names().last(), work("new.c"));

    // Names that differ in case name different files here.
    write("A.c", "/* the other a */\n");
    dax.load_files("A.c");
    EXPECT_EQ(document_names().last(), work("A.c"));
    EXPECT_EQ(dax.documents().size(), 5);

    // A pattern in load_file itself opens nothing.
    EXPECT_EQ(dax.load_file(work("*.h")), nullptr);
}

TEST_F(DaxMainTest, OpeningTheSettingsFileWarnsAndOpensIt)
{
    dax_settings().set_file_name(work("dax.ini"));
    write("dax.ini", "[global]\nkeymap=\"Windows\"\n");
    DaxMain &dax = open_main();
    dax.load_files("dax.ini");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "File '" + work("dax.ini") + "' is the Dax config file.\n Please do not edit with Dax !!!");
    EXPECT_EQ(document_names(), QStringList{work("dax.ini")});
}

TEST_F(DaxMainTest, AnUnreadableFileAndABinaryFileSayWhy)
{
    DaxMain &dax = open_main();
    if (geteuid() != 0) {
        const QString locked = lines_file("locked.c", 3);
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        EXPECT_EQ(dax.load_file(locked), nullptr);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Unable to read file `" + locked + "`!");
        boxes.shown.clear();
    }
    write("data.bin", std::string("ab\0cd\n", 6));
    ASSERT_NE(dax.load_file(work("data.bin")), nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "File `" + work("data.bin") +
                  "` contains NULL bytes or lines in mixed DOS/UNIX mode.\nFile mode is set to "
                  "BINARY. File can NOT be SAVED unless you have changed the file mode !");
}

TEST_F(DaxMainTest, SaveAsOfABinaryTextOverAnExistingFileLeavesThatFileWhole)
{
    write("data.bin", std::string("ab\0cd\n", 6));
    write("keep.txt", "precious contents\n");
    DaxMain &dax = open_main();
    ASSERT_NE(dax.load_file(work("data.bin")), nullptr);
    boxes.shown.clear();
    boxes.answers = {0, 0}; // YES, override; then the save's own box
    EXPECT_NE(dax.save_as_file(work("keep.txt")), 0);
    EXPECT_EQ(dax_test::read_file(work("keep.txt")), "precious contents\n");
    ASSERT_GE(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, "File '" + work("keep.txt") + "' already exists !!!\nDo you want to override ?");
    EXPECT_EQ(QString(dax.active_document()->file_name()), work("data.bin"));

    // NO keeps everything as it was; a plain text is saved under the new name.
    boxes.answers = {1};
    EXPECT_NE(dax.save_as_file(work("keep.txt")), 0);
    const QString plain = lines_file("plain.c", 2);
    dax.load_file(plain);
    EXPECT_EQ(dax.save_as_file(work("copy.c")), 0);
    EXPECT_EQ(dax_test::read_file(work("copy.c")), "line 1\nline 2\n");
    EXPECT_EQ(QString(dax.active_document()->file_name()), work("copy.c"));
    EXPECT_NE(dax.document_list()->find_item(work("copy.c")), nullptr);

    // YES saves a plain text over the existing file; a folder that does not
    // exist takes no file.
    boxes.answers = {0};
    EXPECT_EQ(dax.save_as_file(work("keep.txt")), 0);
    EXPECT_EQ(dax_test::read_file(work("keep.txt")), "line 1\nline 2\n");
    boxes.shown.clear();
    EXPECT_NE(dax.save_as_file(work("missing/copy.c")), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Unable to open file `" + work("missing/copy.c") + "` for writing !");
}

TEST_F(DaxMainTest, ADocumentsNewNameAndItsMessagesReachTheMainWindow)
{
    DaxMain &dax = open_main();
    ASSERT_NE(dax.load_file(lines_file("old.c", 2)), nullptr);
    ASSERT_NE(dax.document_list(), nullptr);
    dax.exec_command(("name " + work("new.c")).toLocal8Bit().constData());
    EXPECT_NE(dax.document_list()->find_item(work("new.c")), nullptr);
    EXPECT_EQ(dax.document_list()->find_item(work("old.c")), nullptr);

    dax.exec_command("/absent/");
    EXPECT_EQ(dax.statusBar()->currentMessage(), QString("String 'absent' not found"));
}

// A text that takes the name of a file it did not read ("name") asks before
// its save writes over that file, as "Save As" does; once saved there, the
// file is the text's own and the next save asks nothing.
TEST_F(DaxMainTest, ASaveUnderANameThatHoldsAnotherFileAsksFirst)
{
    write("keep.txt", "precious contents\n");
    DaxMain &dax = open_main();
    DaxEditorIO *document = dax.load_file(lines_file("old.c", 2));
    ASSERT_NE(document, nullptr);
    dax.exec_command(("name " + work("keep.txt")).toLocal8Bit().constData());
    document->jump_to_line(1);
    document->insert_text("x");
    const std::string question =
        ("File '" + work("keep.txt") + "' already exists !!!\nDo you want to override ?\n").toStdString();
    boxes.shown.clear();
    boxes.answers = {1}; // NO
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dax_test::read_file(work("keep.txt")), "precious contents\n");
    EXPECT_TRUE(document->modified());
    EXPECT_EQ(boxes.texts(), question);

    boxes.shown.clear();
    boxes.answers = {0}; // YES
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dax_test::read_file(work("keep.txt")), "xline 1\nline 2\n");
    EXPECT_EQ(boxes.texts(), question);

    boxes.shown.clear();
    document->insert_text("y");
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dax_test::read_file(work("keep.txt")), "yxline 1\nline 2\n");
    EXPECT_EQ(boxes.texts(), "");
    // The name of no file saves unasked.
    dax.exec_command(("name " + work("new.txt")).toLocal8Bit().constData());
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dax_test::read_file(work("new.txt")), "yxline 1\nline 2\n");
    EXPECT_EQ(boxes.texts(), "");
}

// A named pipe given up on (no program writes it) opens no document: the
// one in front stays in front, and the keys typed go into it.
TEST_F(DaxMainTest, APipeGivenUpOpensNoDocumentAndTheKeysGoToTheOneInFront)
{
    const int wait_ms = pipe_wait_ms();
    set_pipe_wait_ms(200);
    struct Restore
    {
        int wait_ms;
        ~Restore() { set_pipe_wait_ms(wait_ms); }
    } restore{wait_ms};
    DaxMain &dax = open_main();
    DaxEditorIO *edited = dax.load_file(lines_file("t.txt", 1));
    ASSERT_NE(edited, nullptr);
    ASSERT_NE(dax.load_file(lines_file("other.txt", 1)), nullptr);
    ASSERT_EQ(dax.load_file(work("t.txt")), edited); // in front again, though not the last opened
    edited->jump_to_line(1);
    edited->insert_text("E");
    ASSERT_EQ(mkfifo(QFile::encodeName(work("p")).constData(), 0644), 0);
    EXPECT_EQ(dax.load_file(work("p")), nullptr);
    const QString given_up = "No program writes the named pipe '" + work("p") + "'";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dax.statusBar()->currentMessage() == given_up; }, vyr_test::patience_ms));
    EXPECT_EQ(document_names(), QStringList({work("t.txt"), work("other.txt")}));
    EXPECT_EQ(dax.active_document(), edited);
    QTest::keyClicks(dax.active_document(), "abc");
    EXPECT_EQ(std::string(edited->text()->line_at(2)->text()), "abcEline 1");
}

// The clock of the reads of a pipe in the tests below: a second for each
// byte the writer has written, as a writer that gives a byte a second.
std::atomic<int64_t> bytes_written{0};
int64_t second_a_byte()
{
    return bytes_written.load() * 1000;
}

// A writer of the named pipe at `path` that gives a byte every
// `every_ms` (none: it only holds the pipe open) until stopped or, at
// the latest, after `most` bytes, when it ends the pipe (or, where it
// `holds` it, goes silent until stopped).
struct PipeWriter
{
    std::atomic<bool> stop{false};
    std::thread thread;
    PipeWriter(const QString &path, int every_ms, int most, bool holds = false)
    {
        bytes_written = 0;
        thread = std::thread([this, name = QFile::encodeName(path), every_ms, most, holds] {
            // A reader that gave up ends the writes with EPIPE, not the tests with SIGPIPE.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            while (fd >= 0 && !stop && (holds || bytes_written < most)) {
                if (every_ms > 0 && bytes_written < most && ::write(fd, "b", 1) != 1)
                    break;
                bytes_written += every_ms > 0 && bytes_written < most;
                std::this_thread::sleep_for(std::chrono::milliseconds(every_ms > 0 ? every_ms : 5));
            }
            ::close(fd);
        });
    }
    ~PipeWriter()
    {
        stop = true;
        thread.join();
    }
};

// A pipe that gives a byte every second without end (as tail -f does) is
// read while the window answers: a key typed into another text goes in and
// the Window menu opens while the pipe is waited for; after 30 seconds the
// pipe is given up, saying so and what it gave, and opens no document.
TEST_F(DaxMainTest, APipeThatTricklesIsGivenUpInTimeAndTheWindowAnswersMeanwhile)
{
    set_pipe_clock(second_a_byte);
    struct Restore
    {
        ~Restore() { set_pipe_clock(nullptr); }
    } restore;
    DaxMain &dax = open_main();
    QApplication::setActiveWindow(&dax);
    DaxEditorIO *other = dax.load_file(lines_file("other.txt", 1));
    ASSERT_NE(other, nullptr);
    other->jump_to_line(1);
    ASSERT_EQ(mkfifo(QFile::encodeName(work("p")).constData(), 0644), 0);
    // At most 200 bytes: a read that is never given up ends there.
    PipeWriter writer(work("p"), 10, 200);
    bool typed_while_waiting = false, menu_while_waiting = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (bytes_written < 5)
            return;
        user.stop();
        const bool waiting = bytes_written < 200 && dax.statusBar()->currentMessage().startsWith("Loading");
        QTest::keyClicks(other, "k");
        typed_while_waiting = waiting && std::string(other->text()->line_at(2)->text()) == "kline 1";
        auto *menu = dax.findChild<QMenu *>("window_menu");
        menu->popup(dax.mapToGlobal(QPoint(10, 10)));
        menu_while_waiting = waiting && menu->isVisible();
        menu->hide();
    });
    user.start(10);
    EXPECT_EQ(dax.load_file(work("p")), nullptr);
    // The clock may have moved a second or two more between two reads.
    const QRegularExpression given_up("^'" + QRegularExpression::escape(work("p")) +
                                      "' was given up after ([0-9]+) seconds: it gave ([0-9]+) bytes and no end$");
    QRegularExpressionMatch said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (said = given_up.match(dax.statusBar()->currentMessage())).hasMatch(); }, vyr_test::patience_ms))
        << dax.statusBar()->currentMessage().toStdString();
    EXPECT_GE(said.captured(1).toInt(), 30);
    EXPECT_LT(said.captured(1).toInt(), 40);
    EXPECT_GE(said.captured(2).toInt(), 28);
    EXPECT_LE(said.captured(2).toInt(), said.captured(1).toInt() + 2);
    EXPECT_TRUE(typed_while_waiting);
    EXPECT_TRUE(menu_while_waiting);
    EXPECT_EQ(document_names(), QStringList({work("other.txt")}));
}

// A pipe that gave some bytes and then none, without an end, is given up
// after the pipe's wait, saying what it gave.
TEST_F(DaxMainTest, APipeThatStopsWithoutAnEndIsGivenUpWithWhatItGave)
{
    const int wait_ms = pipe_wait_ms();
    set_pipe_wait_ms(200);
    struct Restore
    {
        int wait_ms;
        ~Restore() { set_pipe_wait_ms(wait_ms); }
    } restore{wait_ms};
    DaxMain &dax = open_main();
    ASSERT_EQ(mkfifo(QFile::encodeName(work("p")).constData(), 0644), 0);
    PipeWriter writer(work("p"), 1, 2, true);
    EXPECT_EQ(dax.load_file(work("p")), nullptr);
    const QString prefix = "'" + work("p") + "' was given up after ";
    EXPECT_TRUE(QTest::qWaitFor([&] { return dax.statusBar()->currentMessage().startsWith(prefix); },
                                vyr_test::patience_ms));
    EXPECT_TRUE(dax.statusBar()->currentMessage().endsWith(" seconds: it gave 2 bytes and no end"))
        << dax.statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(dax.documents().isEmpty());
}

// The window closed while a pipe is read gives the read up and closes
// after it: the read does not outlive the window it would open a text in.
TEST_F(DaxMainTest, AWindowClosedWhileAPipeIsReadGivesTheReadUpAndCloses)
{
    DaxMain &dax = open_main();
    ASSERT_EQ(mkfifo(QFile::encodeName(work("p")).constData(), 0644), 0);
    PipeWriter writer(work("p"), 0, 1); // holds the pipe open, silent
    bool closed_at_once = true;
    QTimer::singleShot(50, &dax, [&] { closed_at_once = dax.close(); });
    EXPECT_EQ(dax.load_file(work("p")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.isNull(); }, vyr_test::patience_ms));
    EXPECT_FALSE(closed_at_once);
}

// A save in place that a kill cut short left its copy of the old bytes:
// the next open of the file says where it is.
TEST_F(DaxMainTest, OpeningAFileNamesTheCopyThatAnUnfinishedSaveLeft)
{
    const QString state_home = folder.filePath("state");
    const QByteArray saved_state_home = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_home));
    struct Restore
    {
        QByteArray value;
        ~Restore() { qputenv("XDG_STATE_HOME", value); }
    } restore{saved_state_home};
    const QString file = lines_file("cut.c", 2);
    ASSERT_TRUE(vyr_test::leave_copy_by_kill(file, state_home));
    const QStringList copies = older_copies_of(file);
    ASSERT_EQ(copies.size(), 1);
    lines_file("whole.c", 2);

    DaxMain &dax = open_main();
    ASSERT_NE(dax.load_file(work("cut.c")), nullptr);
    EXPECT_EQ(dax.statusBar()->currentMessage(),
              "A save of this file did not end; its older contents are in " + copies[0]);
    ASSERT_NE(dax.load_file(work("whole.c")), nullptr);
    EXPECT_EQ(dax.statusBar()->currentMessage(), "Loading file '" + work("whole.c") + "'");
}

TEST_F(DaxMainTest, ACommandShowsTheMessageWindowThatWasClosedAtTheStartAndRunsOn)
{
    dax_settings().get_or_add_group("defaults")->write_bool("message_window_visible", false);
    DaxMain &dax = open_main();
    ASSERT_EQ(dax.message_window(), nullptr);
    dax.exec_command("sleep 30");
    ASSERT_NE(dax.message_window(), nullptr);
    EXPECT_FALSE(dax.message_window()->isHidden());
    // Opening the window menu leaves the command running.
    emit dax.window_menu()->aboutToShow();
    EXPECT_TRUE(dax.external_running());
    dax.external_command_stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dax.external_running(); }, vyr_test::patience_ms));
}

TEST_F(DaxMainTest, CloseWithModifiedDocumentsAsksForEachAndCancelKeepsThemAll)
{
    DaxMain &dax = open_main();
    for (const char *name : {"one.c", "two.c", "three.c"}) {
        DaxEditorIO *document = dax.load_file(lines_file(name, 5));
        document->jump_to_line(1);
        document->insert_text("edit ");
        ASSERT_TRUE(document->modified());
    }
    boxes.answers = {1, 1, 2}; // NO, NO, Cancel
    EXPECT_FALSE(close_main());
    ASSERT_TRUE(main);
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].text, "Save Text '" + work("one.c") + "' before closing ?");
    EXPECT_EQ(boxes.shown[0].buttons, (QStringList{"YES", "NO", "Cancel"}));
    EXPECT_EQ(boxes.shown[2].text, "Save Text '" + work("three.c") + "' before closing ?");
    EXPECT_EQ(dax.documents().size(), 3);
    for (const DaxEditorIO *document : dax.documents())
        EXPECT_TRUE(document->modified());
    EXPECT_EQ(group("document_0"), nullptr); // nothing written

    // The next close asks again about all three; NO to each closes without saving.
    boxes.shown.clear();
    boxes.answers = {1, 1, 1};
    EXPECT_TRUE(close_main());
    EXPECT_FALSE(main);
    EXPECT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(dax_test::read_file(work("one.c")).substr(0, 7), "line 1\n");
    EXPECT_EQ(group("global")->read_int("document_count", -1), 3);
}

TEST_F(DaxMainTest, AFailedSaveAtCloseCancelsTheClose)
{
    write("data.bin", std::string("ab\0cd\n", 6));
    DaxMain &dax = open_main();
    DaxEditorIO *document = dax.load_file(work("data.bin"));
    document->set_file_mode("BINARY");
    document->jump_to_line(1);
    document->insert_text("x");
    ASSERT_TRUE(document->modified());
    boxes.shown.clear();
    boxes.answers = {0}; // YES: the save of a BINARY text fails
    EXPECT_FALSE(close_main());
    ASSERT_TRUE(main);
    EXPECT_EQ(dax.documents().size(), 1);
    EXPECT_EQ(group("global"), nullptr);
    EXPECT_EQ(dax_test::read_file(work("data.bin")), std::string("ab\0cd\n", 6));
}

TEST_F(DaxMainTest, TheWorkspaceStateComesBackAtTheNextStart)
{
    const QString one = lines_file("one.c", 50), two = lines_file("two.py", 60), three = lines_file("three.txt", 70);
    dax_test::set_global("open_document_windows_maximized", "false");
    DaxMain &dax = open_main();
    const struct
    {
        QString name;
        int tab_width;
        std::vector<int32_t> bookmarks;
        int line, column;
    } documents[] = {
        {one, 4, {3, 10}, 20, 5},
        {two, 8, {}, 31, 1},
        {three, 2, {40}, 7, 3},
    };
    for (const auto &d : documents) {
        DaxEditorIO *document = dax.load_file(d.name, false, d.tab_width);
        ASSERT_NE(document, nullptr);
        document->set_bookmarks(d.bookmarks);
        document->set_cursor_line(d.line);
        document->set_cursor_column(d.column);
    }
    dax.frame_of(dax.documents()[1])->setGeometry(30, 40, 300, 200);
    dax.frame_of(dax.documents()[1])->showMinimized();
    ASSERT_TRUE(close_main());
    EXPECT_EQ(group("global")->read_int("document_count", -1), 3);
    EXPECT_EQ(group("document_1")->read_string_utf8("filename", ""), two);
    EXPECT_TRUE(group("document_1")->read_bool("minimized", false));
    EXPECT_FALSE(group("global")->read_bool("childs_maximized", true));
    EXPECT_EQ(group("defaults")->read_string_utf8("working_directory", ""), folder.filePath("work"));
    ASSERT_EQ(dax_settings().write(), 0);

    // The next start runs in another folder: the stored one comes back. The
    // stored windows keep their places even where new ones open maximized.
    dax_settings().clear();
    ASSERT_GE(dax_settings().read(), 0);
    dax_test::set_global("open_document_windows_maximized", "true");
    QDir::setCurrent(folder.filePath("home"));
    DaxMain &again = open_main();
    again.open_arguments({});
    EXPECT_EQ(QDir::currentPath(), folder.filePath("work"));
    EXPECT_EQ(again.working_directory().absolutePath(), folder.filePath("work"));
    EXPECT_EQ(group("global")->read_int("document_count", -1), 0);
    ASSERT_EQ(document_names(), (QStringList{one, two, three}));
    for (int i = 0; i < 3; ++i) {
        const DaxEditorIO *document = again.documents()[i];
        EXPECT_EQ(document->text()->tab_width(), documents[i].tab_width) << i;
        EXPECT_EQ(document->bookmarks(), documents[i].bookmarks) << i;
        EXPECT_EQ(document->cursor_line(), documents[i].line) << i;
        EXPECT_EQ(document->cursor_column(), documents[i].column) << i;
        EXPECT_EQ(again.frame_of(document)->isMinimized(), i == 1) << i;
        EXPECT_FALSE(again.frame_of(document)->isMaximized()) << i;
    }
    again.frame_of(again.documents()[1])->showNormal();
    EXPECT_EQ(again.frame_of(again.documents()[1])->geometry(), QRect(30, 40, 300, 200));
}

TEST_F(DaxMainTest, TheRestoreClampsTheWindowAndSkipsMissingFiles)
{
    const QString kept = lines_file("kept.c", 5);
    QtbConfigGroup *global = dax_settings().get_or_add_group("global");
    global->write_rect("geometry", QRect(5000, 4000, 640, 480));
    global->write_int("document_count", 3);
    dax_settings().get_or_add_group("document_0")->write_string_utf8("filename", work("gone.c"));
    dax_settings().get_or_add_group("document_2")->write_string_utf8("filename", kept);
    DaxMain &dax = open_main();
    dax.restore_workspace_state();
    const QSize desktop = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(dax.geometry(), DaxMain::clamp_to_desktop(QRect(5000, 4000, 640, 480), desktop));
    EXPECT_LE(dax.geometry().right(), desktop.width());
    EXPECT_EQ(document_names(), QStringList{kept});
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts();
    EXPECT_EQ(global->read_int("document_count", -1), 0);
}

TEST_F(DaxMainTest, DocumentOrderWindowMenuAndDocumentList)
{
    DaxMain &dax = open_main();
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names.append(lines_file(QString("f%1.c").arg(i, 2, 10, QChar('0')), 1));
    for (const QString &name : names)
        dax.load_file(name);
    // The document entries follow the menu's fixed entries.
    QStringList entries;
    for (const QAction *action : dax.window_menu()->actions()) {
        if (action->data().toInt() >= DaxMain::FirstDocumentId)
            entries.append(action->text());
    }
    ASSERT_EQ(entries.size(), 12);
    EXPECT_EQ(entries.first(), names.first());
    EXPECT_EQ(entries[10], names[10]);
    EXPECT_EQ(entries.last(), "...");
    EXPECT_EQ(dax.window_menu()->actions().last()->data().toInt(), 2011);

    // The last document is active; next wraps to the first, previous back.
    EXPECT_EQ(dax.active_document(), dax.documents().last());
    dax.text_next();
    EXPECT_EQ(dax.active_document(), dax.documents().first());
    dax.text_prev();
    EXPECT_EQ(dax.active_document(), dax.documents().last());
    dax.on_menu_id(2003);
    EXPECT_EQ(QString(dax.active_document()->file_name()), names[3]);

    // Up and down move the active document, never past the ends.
    dax.text_up();
    EXPECT_EQ(document_names()[2], names[3]);
    dax.on_menu_id(2000);
    dax.text_up();
    EXPECT_EQ(document_names()[0], names[0]);
    dax.text_down();
    EXPECT_EQ(document_names()[1], names[0]);
    // The list's up button moves the active document up; the last one goes no further down.
    auto *up = dax.document_list()->findChild<QToolButton *>("up");
    ASSERT_NE(up, nullptr);
    up->click();
    EXPECT_EQ(document_names()[0], names[0]);
    dax.text_prev();
    const QStringList order = document_names();
    dax.text_down();
    EXPECT_EQ(document_names(), order);
    dax.text_next();
    dax.text_down();
    QTreeWidget *rows = dax.document_list()->list_view();
    ASSERT_EQ(rows->topLevelItemCount(), 12);
    EXPECT_EQ(rows->topLevelItem(1)->text(0), "f00.c");
    EXPECT_EQ(rows->currentItem(), rows->topLevelItem(1));

    // Picking a row in the list selects that document; a modified one shows its mark.
    rows->setCurrentItem(rows->topLevelItem(5));
    EXPECT_EQ(dax.active_document(), dax.documents()[5]);
    dax.active_document()->jump_to_line(1);
    dax.active_document()->insert_text("x");
    EXPECT_EQ(rows->topLevelItem(5)->text(0), QFileInfo(document_names()[5]).fileName() + " *");

    // Closing a document makes the one before it active.
    DaxEditorIO *before = dax.documents()[4];
    dax.active_document()->set_close_without_asking(true);
    dax.frame_of(dax.active_document())->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dax.documents().size(), 11);
    EXPECT_EQ(dax.active_document(), before);
    EXPECT_EQ(rows->topLevelItemCount(), 11);
    const QList<QAction *> actions = dax.window_menu()->actions();
    EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                            [](const QAction *action) { return action->data().toInt() >= DaxMain::FirstDocumentId; }),
              11);

    // Closing the first document makes the next one active.
    dax.on_menu_id(2000);
    DaxEditorIO *next = dax.documents()[1];
    dax.active_document()->set_close_without_asking(true);
    dax.frame_of(dax.active_document())->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dax.active_document(), next);
}

TEST_F(DaxMainTest, DroppedFilesOpenAndDroppedTextIsInsertedAtTheCursor)
{
    const QString file = lines_file("dropped.c", 2);
    DaxMain &dax = open_main();
    // Text dropped while no document is open goes nowhere.
    QMimeData early_text;
    early_text.setText("nowhere");
    QDropEvent early_drop(QPointF(100, 100), Qt::CopyAction, &early_text, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject &>(dax).event(&early_drop);
    EXPECT_TRUE(dax.documents().isEmpty());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file)});
    QDropEvent file_drop(QPointF(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject &>(dax).event(&file_drop); // past the drag manager, which has no drag
    ASSERT_EQ(document_names(), QStringList{file});

    dax.active_document()->jump_to_line(1);
    QMimeData text;
    text.setText(QString::fromUtf8("dropped \xE2\x82\xAC ")); // into an ASCII text: UTF-8
    QDropEvent text_drop(QPointF(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject &>(dax).event(&text_drop);
    EXPECT_EQ(dax_test::contents(*dax.active_document()->text()).substr(0, 19), "dropped \xE2\x82\xAC line 1\n");

    // Into a Latin-1 text the dropped characters go in as Latin-1.
    write("latin1.txt", "caf\xE9\n");
    DaxEditorIO *latin1 = dax.load_file(work("latin1.txt"));
    ASSERT_NE(latin1, nullptr);
    latin1->jump_to_line(1);
    text.setText(QString::fromUtf8("\xC3\xA9t\xC3\xA9 "));
    QDropEvent latin1_drop(QPointF(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject &>(dax).event(&latin1_drop);
    EXPECT_EQ(dax_test::contents(*latin1->text()), "\xE9t\xE9 caf\xE9\n");

    // In a text of both encodings each line takes the dropped text in its own.
    write("mixed.txt", "caf\xC3\xA9\ncaf\xE9\n");
    DaxEditorIO *mixed = dax.load_file(work("mixed.txt"));
    ASSERT_NE(mixed, nullptr);
    for (int line : {1, 2}) {
        mixed->jump_to_line(line);
        text.setText(QString::fromUtf8("\xC3\xA9"));
        QDropEvent mixed_drop(QPointF(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject &>(dax).event(&mixed_drop);
    }
    EXPECT_EQ(dax_test::contents(*mixed->text()), "\xC3\xA9\x63\x61\x66\xC3\xA9\n\xE9\x63\x61\x66\xE9\n");
}

TEST_F(DaxMainTest, EscapeAndTheKeymapsKeyMoveTheFocusBetweenDocumentAndCommandLine)
{
    DaxMain &dax = open_main();
    QApplication::setActiveWindow(&dax);
    DaxEditorIO *document = dax.load_file(lines_file("focus.c", 3));
    document->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->hasFocus(); }, vyr_test::patience_ms));
    QTest::keyClick(document, Qt::Key_Escape);
    EXPECT_TRUE(dax.command_line()->hasFocus());
    QTest::keyClick(dax.command_line(), Qt::Key_Escape);
    EXPECT_TRUE(document->hasFocus());
    // The Windows keymap binds F12 to "toggle-commandline-text()".
    QTest::keyClick(document, Qt::Key_F12);
    EXPECT_TRUE(dax.command_line()->hasFocus());
}

// Every key that a keymap binds to a command of the editor's reaches that
// command in a text's window: no shortcut of the windows around takes it
// (the sub-window's Close on Ctrl+W, the Window menu's Alt+W, About's
// Ctrl+H). A key bound to nothing the editor runs (an empty string, a name
// of the main window's) goes on to the window's shortcuts.
TEST_F(DaxMainTest, EveryKeyOfTheKeymapsReachesItsCommand)
{
    // The presses of keys other than the modifiers (which QTest presses first).
    struct KeysSeen : QObject
    {
        int presses = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                presses += key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt;
            }
            return false;
        }
    };
    const bool insert_mode = DaxText().insert_mode();
    const struct
    {
        const char *name;
        const DaxKeyBinding *table;
    } keymaps[] = {{"Classic", dax_classic_keys()}, {"Windows", dax_windows_keys()}};
    for (const auto &keymap : keymaps) {
        SCOPED_TRACE(keymap.name);
        dax_test::set_global("keymap", keymap.name);
        DaxMain &dax = open_main();
        QApplication::setActiveWindow(&dax);
        const QPointer<DaxEditorIO> document = dax.load_file(lines_file("keys.c", 40));
        ASSERT_NE(document, nullptr);
        document->jump_to_line(3);
        KeysSeen seen;
        document->installEventFilter(&seen);
        int triggered = 0;
        for (QAction *action : dax.findChildren<QAction *>())
            QObject::connect(action, &QAction::triggered, &seen, [&] { ++triggered; });
        const DaxKeymap *bound = DaxKeymaps::find(keymap.name);
        ASSERT_NE(bound, nullptr);
        for (const DaxKeyBinding *binding = keymap.table; binding->command; ++binding) {
            const char *command = bound->command_for_code(binding->key);
            const int key = int(binding->key & 0x01ffffff);
            Qt::KeyboardModifiers modifiers;
            for (const auto &[bit, modifier] : {std::pair{dax_keys::Shift, Qt::ShiftModifier},
                                                std::pair{dax_keys::Control, Qt::ControlModifier},
                                                std::pair{dax_keys::Alt, Qt::AltModifier}}) {
                if (binding->key & bit)
                    modifiers |= modifier;
            }
            const std::string what = QKeySequence(key | int(modifiers)).toString().toStdString() + " " + command;
            SCOPED_TRACE(what);
            // The editor runs typed text and a string with a name of its own:
            // not an empty string, nor the names it leaves to the main window.
            static const QStringList main_window_names = {
                "toggle-commandline-text()", "cancel()",      "block-fill()", "macro-record()",
                "macro-play()",              "save-no-tabs()", "text-quit()",  "load-text-at-cursor()"};
            const QStringList names = QString(command).split(' ', Qt::SkipEmptyParts);
            const bool runs = *command && (std::strlen(command) < 2 ||
                                           std::any_of(names.begin(), names.end(), [](const QString &name) {
                                               return !main_window_names.contains(name);
                                           }));
            EXPECT_EQ(DaxEditorIO::runs_key_command(command), runs);
            if (!runs) {
                QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
                override.ignore();
                QApplication::sendEvent(document, &override);
                EXPECT_FALSE(override.isAccepted());
                continue;
            }
            document->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return document->hasFocus(); }, vyr_test::patience_ms));
            seen.presses = triggered = 0;
            QTest::keyClick(document, Qt::Key(key), modifiers);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(document.isNull());
            EXPECT_EQ(seen.presses, 1);
            EXPECT_EQ(triggered, 0);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            EXPECT_EQ(dax.documents().size(), 1);
        }
        document->text()->set_insert_mode(insert_mode);
        document->text()->clear_modified();
    }
}

// Ctrl+W and Alt+W on a word search it downward, as the keymaps say; the
// text stays open and no menu opens.
TEST_F(DaxMainTest, CtrlWAndAltWOnAWordSearchIt)
{
    for (const Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::AltModifier}) {
        SCOPED_TRACE(modifier);
        DaxMain &dax = open_main();
        QApplication::setActiveWindow(&dax);
        write("words.txt", "alpha beta\ngamma\nbeta delta\n");
        const QPointer<DaxEditorIO> document = dax.load_file(work("words.txt"));
        ASSERT_NE(document, nullptr);
        document->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return document->hasFocus(); }, vyr_test::patience_ms));
        document->jump_to_line(1);
        document->set_cursor_column(7);
        QTest::keyClick(document, Qt::Key_W, modifier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(document.isNull());
        EXPECT_EQ(dax.documents().size(), 1);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(document->cursor_line(), 4);
        EXPECT_EQ(document->cursor_column(), 1);
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }
}

TEST_F(DaxMainTest, RightAfterStartEscapeAndF12ReachTheCommandLineBeforeAnyClick)
{
    // As at start where no window manager makes the window active: the
    // keys go to the document, the window's shortcuts sleep.
    DaxMain &dax = open_main();
    DaxEditorIO *document = dax.load_file(lines_file("start.c", 3));
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(dax.focusWidget(), document);
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_F12}) {
        SCOPED_TRACE(key);
        QTest::keyClick(document, key);
        ASSERT_EQ(dax.focusWidget(), dax.command_line());
        QTest::keyClicks(dax.focusWidget(), "ls");
        EXPECT_EQ(dax.command_line()->text(), "ls");
        dax.command_line()->clear();
        QTest::keyClick(dax.command_line(), key);
        EXPECT_EQ(dax.focusWidget(), document);
    }
    EXPECT_FALSE(document->modified());
}

} // namespace

// F10 or F9 bring the other text in front with the keyboard focus; what is
// typed then (End first or not) goes into that text, whose cursor still
// stands on its start sentinel, at the start of its first line.
TEST_F(DaxMainTest, AfterF10OrF9TheKeysTypedGoIntoTheTextInFront)
{
    const struct
    {
        Qt::Key key;
        bool end_first;
    } rows[] = {{Qt::Key_F10, false}, {Qt::Key_F9, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        DaxMain &dax = open_main();
        QApplication::setActiveWindow(&dax);
        write("a.txt", "aaa\n");
        write("b.txt", "bbb\n");
        DaxEditorIO *a = dax.load_file(work("a.txt"));
        DaxEditorIO *b = dax.load_file(work("b.txt"));
        b->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return b->hasFocus(); }, vyr_test::patience_ms));
        b->jump_to_line(1); // as a click on its line does
        QTest::keyClick(dax.focusWidget(), row.key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->hasFocus(); }, vyr_test::patience_ms));
        EXPECT_EQ(dax.active_document(), a);
        if (row.end_first)
            QTest::keyClick(dax.focusWidget(), Qt::Key_End);
        QTest::keyClicks(dax.focusWidget(), "xyz");
        QTest::keyClick(dax.focusWidget(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(dax_test::read_file(work("a.txt")), "xyzaaa\n");
        EXPECT_EQ(dax_test::read_file(work("b.txt")), "bbb\n");
        // A key bound to a text of one character types it there too.
        a->set_cursor_line(1);
        ASSERT_EQ(a->text()->cursor_line(), 1);
        a->execute_key_command("-");
        EXPECT_EQ(dax_test::contents(*a->text()), "-xyzaaa\n");
        a->text()->clear_modified();
        ASSERT_TRUE(close_main());
    }
}

TEST_F(DaxMainTest, DaxsOwnBlocksPasteWithTheirKindAndShapeOtherTextAsAStream)
{
    dax_test::set_global("keymap", "Windows");
    const std::string original = "abcdef\nghijkl\nmnopqr\nstuvwx\nyz\n";
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    const Keys column_keys = {
        {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier}};
    const Keys line_keys = {{Qt::Key_L, Qt::AltModifier}, {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_L, Qt::AltModifier}};
    const Keys stream_keys = {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier}};
    struct Case
    {
        const char *what;
        bool stream, persistent;
        const Keys &marking; // from line 1, column 2
        int line, column;    // where the paste goes
        std::string expected;
    };
    const Case cases[] = {
        {"column block", false, false, column_keys, 3, 3, "abcdef\nghijkl\nmnbcdopqr\nsthijuvwx\nyz\n"},
        {"line block", false, true, line_keys, 4, 3, "abcdef\nghijkl\nmnopqr\nabcdef\nghijkl\nstuvwx\nyz\n"},
        {"stream block", true, false, stream_keys, 4, 3, "abcdef\nghijkl\nmnopqr\nstbcdef\nghuvwx\nyz\n"},
    };
    DaxMain &dax = open_main();
    QApplication::setActiveWindow(&dax);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString(c.what).replace(' ', '_') + ".txt";
        write(name, original);
        DaxEditorIO *document = dax.load_file(work(name));
        ASSERT_NE(document, nullptr);
        document->set_stream_selection(c.stream);
        document->set_persistent_selection(c.persistent);
        DaxText &text = *document->text();
        text.cursor_line(2); // file line 1
        text.cursor_column(2);
        for (const auto &[key, modifiers] : c.marking)
            QTest::keyClick(document, key, modifiers);
        QTest::keyClick(document, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(document, Qt::Key_U, Qt::AltModifier); // unmarked: the paste replaces nothing
        QCoreApplication::processEvents();
        text.cursor_line(c.line + 1);
        text.cursor_column(c.column);
        QTest::keyClick(document, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(dax_test::contents(text), c.expected);
    }

    // Once another program has put text on the clipboard, that text is
    // pasted as a stream, also right after a column block was copied.
    write("other.txt", original);
    DaxEditorIO *document = dax.load_file(work("other.txt"));
    document->set_stream_selection(false);
    DaxText &text = *document->text();
    text.cursor_line(2);
    text.cursor_column(2);
    QTest::keyClick(document, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(document, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(document, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(document, Qt::Key_U, Qt::AltModifier);
    QApplication::clipboard()->setText("12\n34");
    QCoreApplication::processEvents();
    text.cursor_line(4);
    text.cursor_column(3);
    QTest::keyClick(document, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dax_test::contents(text), "abcdef\nghijkl\nmn12\n34opqr\nstuvwx\nyz\n");
}

TEST_F(DaxMainTest, AFolderThatTakesNoNewFileStillSavesItsFilesAndAFailedSaveSaysWhy)
{
    // The folder takes no new file: a save and a "Save As" over a writable
    // file in it write that file in place.
    QDir(folder.filePath("work")).mkdir("locked");
    const QString locked = work("locked");
    write("locked/in.c", "int a;\n");
    write("locked/over.c", "old\n");
    dax_test::set_writable(locked, false);
    struct Unlock
    {
        QString path;
        ~Unlock() { dax_test::set_writable(path, true); }
    } unlock{locked};
    DaxMain &dax = open_main();
    DaxEditorIO *document = dax.load_file(work("locked/in.c"));
    ASSERT_NE(document, nullptr);
    document->jump_to_line(1);
    document->insert_text("x");
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dax_test::read_file(work("locked/in.c")), "xint a;\n");
    EXPECT_FALSE(document->modified());
    EXPECT_EQ(dax.save_as_file(work("locked/over.c")), 0); // YES to the question whether to override it
    EXPECT_EQ(dax_test::read_file(work("locked/over.c")), "xint a;\n");
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), (QStringList{"in.c", "over.c"}));
    EXPECT_EQ(boxes.texts(),
              ("File '" + work("locked/over.c") + "' already exists !!!\nDo you want to override ?\n").toStdString());

    // A save that fails names the system's reason.
    boxes.shown.clear();
    QDir(folder.filePath("work")).mkdir("gone");
    write("gone/x.c", "x\n");
    DaxEditorIO *orphan = dax.load_file(work("gone/x.c"));
    ASSERT_NE(orphan, nullptr);
    ASSERT_TRUE(QDir(work("gone")).removeRecursively());
    orphan->jump_to_line(1);
    orphan->insert_text("y");
    QTest::keyClick(orphan, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxes.texts(),
              ("An error occured during saving file `" + work("gone/x.c") + "` !\nNo such file or directory\n")
                  .toStdString());
    EXPECT_TRUE(orphan->modified());
}

// A link put in the place of the file since it was read is named in the
// question, and YES replaces the link by the text's file: the file it leads
// to keeps its bytes.
TEST_F(DaxMainTest, AYesToALinkPutInPlaceOfTheFileReplacesTheLink)
{
    DaxMain &dax = open_main();
    DaxEditorIO *document = dax.load_file(lines_file("linked.c", 1));
    ASSERT_NE(document, nullptr);
    write("secret.c", "secret\n");
    const QByteArray file = QFile::encodeName(work("linked.c"));
    ASSERT_EQ(::unlink(file.constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(work("secret.c")).constData(), file.constData()), 0);
    document->jump_to_line(1);
    document->insert_text("a");
    boxes.answers = {0};
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxes.texts(), ("File '" + work("linked.c") + "' has changed on disk since it was read (is now a link to '" +
                              work("secret.c") + "'). Overwrite?\n")
                                 .toStdString());
    EXPECT_EQ(dax_test::read_file(work("secret.c")), "secret\n");
    EXPECT_FALSE(QFileInfo(work("linked.c")).isSymLink());
    EXPECT_EQ(dax_test::read_file(work("linked.c")), "aline 1\n");
    EXPECT_FALSE(document->modified());
}

// A text that takes the name of the user's own symbolic link ("name" or
// Save As) writes through it, as a text opened by the link does: the link
// stays, the file it leads to gets the bytes, and the question names both.
TEST_F(DaxMainTest, NameOrSaveAsOntoTheUsersOwnLinkWritesThroughIt)
{
    for (const bool save_as : {false, true}) {
        SCOPED_TRACE(save_as ? "Save As" : "name");
        write("real.txt", "old bytes\n");
        const QByteArray link = QFile::encodeName(work("t.txt"));
        ::unlink(link.constData());
        ASSERT_EQ(::symlink("real.txt", link.constData()), 0);
        DaxMain &dax = open_main();
        DaxEditorIO *document = dax.load_file(lines_file("src.c", 1));
        ASSERT_NE(document, nullptr);
        document->jump_to_line(1);
        document->insert_text("x");
        const std::string question = ("File '" + work("t.txt") +
                                      "' already exists !!!\nIt is a symbolic link to 'real.txt': the save writes to "
                                      "'real.txt'.\nDo you want to override ?\n")
                                         .toStdString();
        const auto save_under_the_link = [&] {
            if (save_as) {
                dax.save_as_file(work("t.txt"));
                return;
            }
            dax.exec_command(("name " + work("t.txt")).toLocal8Bit().constData());
            QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
        };
        // NO writes nothing.
        boxes.answers = {1};
        save_under_the_link();
        EXPECT_EQ(boxes.texts(), question);
        EXPECT_EQ(dax_test::read_file(work("real.txt")), "old bytes\n");
        EXPECT_TRUE(document->modified());
        boxes.shown.clear();
        boxes.answers = {0}; // YES
        save_under_the_link();
        EXPECT_EQ(boxes.texts(), question);
        EXPECT_TRUE(QFileInfo(work("t.txt")).isSymLink());
        EXPECT_EQ(dax_test::read_file(work("real.txt")), "xline 1\n");
        EXPECT_FALSE(document->modified());
        // The next save goes the same way, unasked.
        boxes.shown.clear();
        document->insert_text("y");
        QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(boxes.texts(), "");
        EXPECT_TRUE(QFileInfo(work("t.txt")).isSymLink());
        EXPECT_EQ(dax_test::read_file(work("real.txt")), "yxline 1\n");
        document->text()->clear_modified();
        ASSERT_TRUE(close_main());
    }
}

TEST_F(DaxMainTest, ASaveAsksBeforeItOverwritesAChangeMadeOnDisk)
{
    DaxMain &dax = open_main();
    DaxEditorIO *document = dax.load_file(lines_file("disk.c", 2));
    ASSERT_NE(document, nullptr);
    const QString question = "File '" + work("disk.c") + "' has changed on disk since it was read. Overwrite?";
    const auto edit_and_save = [&](const char *typed) {
        document->jump_to_line(1);
        document->insert_text(typed);
        QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    };
    edit_and_save("a"); // nothing changed on disk: no question
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dax_test::read_file(work("disk.c")), "aline 1\nline 2\n");

    // Another program adds a line: NO (the default) keeps its file.
    write("disk.c", "aline 1\nline 2\nline 3\n");
    edit_and_save("b");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Warning");
    EXPECT_EQ(boxes.shown[0].text, question);
    EXPECT_EQ(boxes.shown[0].buttons, (QStringList{"YES", "NO"}));
    EXPECT_EQ(boxes.shown[0].default_button, 1);
    EXPECT_EQ(dax_test::read_file(work("disk.c")), "aline 1\nline 2\nline 3\n");
    EXPECT_TRUE(document->modified());

    // Declining the reload when the window gets the focus does not make the
    // change the text's: the save still asks, and YES overwrites.
    boxes.shown.clear();
    boxes.answers = {1, 0}; // NO to the reload, YES to the overwrite
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(document, &focus);
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(
        boxes.texts(),
        ("File '" + work("disk.c") + "' has been altered on disk !!\nReload ?\n" + question + "\n").toStdString());
    EXPECT_EQ(dax_test::read_file(work("disk.c")), "baline 1\nline 2\n");
    EXPECT_FALSE(document->modified());

    // The same size with a later time is a change too.
    boxes.shown.clear();
    write("disk.c", "BALINE 1\nLINE 2\n");
    QFile changed(work("disk.c"));
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    ASSERT_TRUE(changed.setFileTime(changed.fileTime(QFileDevice::FileModificationTime).addSecs(5),
                                    QFileDevice::FileModificationTime));
    changed.close();
    boxes.answers = {0};
    edit_and_save("c");
    EXPECT_EQ(boxes.texts(), (question + "\n").toStdString());
    EXPECT_EQ(dax_test::read_file(work("disk.c")), "cbaline 1\nline 2\n");
    // After its own save the next one asks nothing.
    boxes.shown.clear();
    edit_and_save("d");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dax_test::read_file(work("disk.c")), "dcbaline 1\nline 2\n");

    // The same size within the same second of a file system of one-second
    // times (ext2, ext3): the file keeps its time. The focus check and the
    // save see it.
    const QByteArray name = QFile::encodeName(work("disk.c"));
    struct stat before
    {};
    ASSERT_EQ(stat(name.constData(), &before), 0);
    QFile other(work("disk.c"));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    ASSERT_EQ(other.write("DCBALINE 1\nline 2\n"), 18);
    other.close();
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    boxes.shown.clear();
    boxes.answers = {1, 1}; // NO to the reload, NO to the overwrite
    QApplication::sendEvent(document, &focus);
    edit_and_save("e");
    EXPECT_EQ(
        boxes.texts(),
        ("File '" + work("disk.c") + "' has been altered on disk !!\nReload ?\n" + question + "\n").toStdString());
    EXPECT_EQ(dax_test::read_file(work("disk.c")), "DCBALINE 1\nline 2\n");
}

TEST_F(DaxMainTest, ASaveOfAReadOnlyFileSaysSoAndOffersSaveAs)
{
    DaxMain &dax = open_main();
    DaxEditorIO *document = dax.load_file(lines_file("ro.c", 2));
    ASSERT_NE(document, nullptr);
    document->jump_to_line(1);
    document->insert_text("x");
    // Write-protected after the edit, with no focus change in between.
    dax_test::set_writable(work("ro.c"), false);
    struct Unlock
    {
        QString path;
        ~Unlock() { dax_test::set_writable(path, true); }
    } unlock{work("ro.c")};
    const QString refused =
        "File '" + work("ro.c") + "' is READONLY: it has not been saved !\nSave it under another name ?";

    boxes.answers = {1}; // NO: nothing else happens
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Warning");
    EXPECT_EQ(boxes.shown[0].text, refused);
    EXPECT_EQ(boxes.shown[0].buttons, (QStringList{"YES", "NO"}));
    EXPECT_EQ(dax_test::read_file(work("ro.c")), "line 1\nline 2\n");
    EXPECT_TRUE(document->modified());

    // Closing the window with YES to saving keeps it open: the edit is not lost.
    boxes.shown.clear();
    boxes.answers = {0, 1}; // YES, save it; NO to another name
    EXPECT_FALSE(close_main());
    ASSERT_TRUE(main);
    EXPECT_EQ(boxes.shown.back().text, refused);

    // YES opens "Save As"; the copy is an ordinary writable text.
    boxes.shown.clear();
    boxes.answers = {0};
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(work("copy.c"));
        static_cast<QDialog *>(dialog)->accept();
    });
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxes.texts(), (refused + "\n").toStdString());
    EXPECT_EQ(dax_test::read_file(work("copy.c")), "xline 1\nline 2\n");
    EXPECT_EQ(QString(document->file_name()), work("copy.c"));
    EXPECT_FALSE(document->modified());
    document->insert_text("y");
    QTest::keyClick(document, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dax_test::read_file(work("copy.c")), "yxline 1\nline 2\n");
    EXPECT_EQ(dax_test::read_file(work("ro.c")), "line 1\nline 2\n");

    // Without changes a read-only text has nothing to save and says nothing.
    boxes.shown.clear();
    boxes.answers = {1}; // were a box shown: NO, no "Save As"
    DaxEditorIO *unchanged = dax.load_file(work("ro.c"));
    ASSERT_NE(unchanged, nullptr);
    QTest::keyClick(unchanged, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts();
}
