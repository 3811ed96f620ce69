// The context menus of the documents and of the message window, offscreen:
// what each entry offers in each state, what it does, and the version-control
// entries in real git and cvs repositories.

#include "editor/dax_main.h"
#include "editor/dax_message_log.h"
#include "editor/tools/dax_diff.h"
#include "editor/view/dax_dialog_cvs_commit.h"
#include "editor_window_support.h"
#include "settings/file_descriptor.h"
#include "tests/common/child_process.h"
#include "tests/common/eventually.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using dax_test::Boxes;
using dax_test::pane_lines;

// The numbers are those the menu actions carry in their data(), and
// on_context_menu_document_window_id() takes the same ones. A name without a value is one more
// than the name before it, so the order matters: Copy is 3002, CustomTabWidth 3041 and ShadedLines
// 3043. A name put in between would shift those after it up to the next explicit value.
enum Id {
    Cut = 3001, Copy, Paste, Clear, Stop, Undo, Load, Goto, Save, Close, DiffToDisk,
    SortAscending, SortDescending, UpperCase, LowerCase, TabsToSpaces, SpacesToTabs,
    BoxComment, LineComment, RemoveComment,
    MakeReadOnly = 3026, MakeWritable, CvsDiffBase, CvsDiffHead, CvsLog, CvsUpdate, CvsCommit,
    TabWidth1 = 3033, TabWidth8 = 3040, CustomTabWidth, Crosshair, ShadedLines,
    GitDiff = 3048, GitDiffStaged, GitDiffOrigin, GitLog, GitStatusShort, GitStatus, GitFetch, GitMerge, GitPull,
    GitPush, GitAdd, GitCommit, GitReset, BlockSum, BlockSumComma, FitLinear, FitExponential, FitReciprocal,
    FitQuadratic,
};

// The entry of that id in the menu or one of its submenus.
QAction *find_entry(QMenu *menu, int id)
{
    // Goes depth first. An action that opens a submenu is searched but never returned itself, and
    // one without data reads as 0, which is not an id here.
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            if (QAction *found = find_entry(action->menu(), id))
                return found;
        } else if (action->data().toInt() == id) {
            return action;
        }
    }
    // Null also tells the calling level to go on with its next action, so a submenu without the id
    // does not end the search.
    return nullptr;
}

// The ids of the enabled entries, in menu order.
void collect_enabled(QMenu *menu, QList<int> &ids)
{
    // Looks at the visible property of the action, not at whether the menu is on screen, so it
    // works after the menu has been closed. That is how a hidden CustomTabWidth stays out of the
    // list.
    for (QAction *action : menu->actions()) {
        if (action->menu())
            collect_enabled(action->menu(), ids);
        else if (!action->isSeparator() && action->isEnabled() && action->isVisible())
            ids.append(action->data().toInt());
    }
}

// Fixture with a complete main window working in a folder of its own. The helpers open files, open
// the context menus and choose entries, then wait for what the entry started; the output of
// commands is seen through the lines gathered in logged. An entry carries no document, so the
// right one has to be active before an entry is triggered.
class ContextMenuTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp before the window exists; main is then still null, and
        // deleting it in TearDown does nothing.
        ASSERT_TRUE(folder.isValid());
        dax_test::enter_private_workspace(folder);
        main = new DaxMain;
        main->resize(900, 700);
        main->show();
        // Widgets get the keyboard focus only in an active window, and the tests wait for that
        // focus.
        QApplication::setActiveWindow(main);
        // The clipboard belongs to the application and keeps its text from one test to the next,
        // while Paste is enabled by what it holds.
        QApplication::clipboard()->clear();
        // Commands run beside the test, so their output is collected line by line as the message
        // log shows it.
        QObject::connect(main->message_log(), &QtMessageLog::display_line,
                         [this](const char *line) { logged.append(QString::fromLocal8Bit(line)); });
    }
    void TearDown() override
    {
        // Comparison windows are top level widgets found through QApplication; one left open would
        // be counted by the next test.
        qDeleteAll(diff_windows());
        delete main;
        // Objects given to deleteLater() are freed by an event, and no event loop runs here any
        // more, so these events are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dax_settings().clear();
    }
    // cleanPath makes work(".") the folder itself, without a trailing "/.", so paths can be
    // compared as text.
    QString work(const QString &name) const { return QDir::cleanPath(folder.filePath("work/" + name)); }
    void write(const QString &name, const std::string &bytes) { dax_test::write_bytes(work(name), bytes); }
    // Runs the command line in the work folder; its output.
    QString run(const QString &command)
    {
        // Error output is merged into the normal output, so a failed command explains itself. A
        // failure is recorded but does not stop the test.
        QProcess process;
        process.setWorkingDirectory(work("."));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("/bin/sh", {"-c", command});
        EXPECT_TRUE(process.waitForFinished(vyr_test::patience_ms)) << command.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << command.toStdString() << ": " << process.readAll().toStdString();
        return QString::fromLocal8Bit(process.readAll());
    }
    // Waits for the focus, since the entries act on the active document. After a failed load the
    // result is null, with the failure already recorded; callers assert on it before going on.
    DaxEditorIO *open(const QString &name)
    {
        DaxEditorIO *document = main->load_file(work(name));
        EXPECT_NE(document, nullptr) << name.toStdString();
        if (document) {
            document->setFocus();
            EXPECT_TRUE(QTest::qWaitFor([&] { return document->hasFocus(); }, vyr_test::patience_ms));
        }
        return document;
    }
    // The menus are found by their object names, so a renamed menu would turn up here as a null
    // pointer.
    QMenu *document_menu() const { return main->findChild<QMenu *>("document_context_menu"); }
    QMenu *message_menu() const { return main->findChild<QMenu *>("message_context_menu"); }
    QAction *entry(int id) const { return find_entry(document_menu(), id); }
    QAction *message_entry(int id) const { return find_entry(message_menu(), id); }
    // A right click on a row of the window (row 1 shows the first line
    // after the head line), as the user makes it; the menu it opened is
    // closed again.
    void right_click(DaxEditorIO *window, QMenu *menu, int row = 1)
    {
        // The middle of the row: with a line height of 16, row 1 is clicked at y = 24, well away
        // from the rows above and below.
        const int y = row * window->line_height() + window->line_height() / 2;
        QTest::mouseClick(window, Qt::RightButton, {}, QPoint(window->width() / 2, y));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, vyr_test::patience_ms)) << "no menu";
        // Hiding the menu leaves its entries as they were set for this opening, which is what the
        // tests go on to read.
        menu->hide();
    }
    QList<int> enabled_entries()
    {
        QList<int> ids;
        collect_enabled(document_menu(), ids);
        return ids;
    }
    // Chooses the entry and waits until the command it started has ended.
    void choose_and_wait(int id)
    {
        // Emptied first, so that what a test finds in logged afterwards comes from this command
        // and not from an earlier one.
        logged.clear();
        entry(id)->trigger();
        // A fatal failure in a helper leaves just the helper; the test itself runs on, with the
        // log lines in its output.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->external_running(); }, vyr_test::patience_ms))
            << logged.join('\n').toStdString();
    }
    // A comparison is waited for by the closing line it writes to the log, because the test then
    // looks at the window or message box that follows from the result of the diff.
    void choose_comparison(int id)
    {
        logged.clear();
        entry(id)->trigger();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !logged.filter("diff command terminated").isEmpty(); }, vyr_test::patience_ms))
            << logged.join('\n').toStdString();
    }
    // Gathered afresh at each call, so deleted windows drop out. The cast picks the comparison
    // windows from among the main window, menus and dialogs.
    static QList<DaxDiff *> diff_windows()
    {
        QList<DaxDiff *> found;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<DaxDiff *>(widget))
                found.append(window);
        }
        return found;
    }
    // Answers the commit dialog that the entry opens: the caption and the
    // text it offered are kept; OK with the message, or Cancel.
    void commit_with(int id, const QString &message, bool accept = true)
    {
        // trigger() does not return while the commit dialog is open, so the answer has to be
        // arranged beforehand: the timer fires in the event loop of the dialog. The references it
        // captures stay valid, as this function is still waiting in choose_and_wait().
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<DaxDialogCvsCommit *>(QApplication::activeModalWidget());
            // Leaves just the timer's function, not the test. Without this check a missing dialog
            // would be used through a null pointer.
            ASSERT_NE(dialog, nullptr);
            offered_caption = dialog->windowTitle();
            offered_message = dialog->te_log_message->toPlainText();
            // Also typed before Cancel, so that a test can show that the text of a cancelled
            // dialog goes nowhere.
            dialog->te_log_message->setPlainText(message);
            save_picture(*dialog, "commit_dialog.png");
            QTest::mouseClick(accept ? dialog->buttonOk : dialog->buttonCancel, Qt::LeftButton);
        });
        choose_and_wait(id);
    }
    void save_picture(QWidget &widget, const char *name)
    {
        // Pictures are for looking at, not for checking: without the variable, which names an
        // existing folder, nothing is drawn.
        if (!qEnvironmentVariableIsSet("DAX_TEST_PICTURES"))
            return;
        // A menu is drawn as it pops up.
        auto *menu = qobject_cast<QMenu *>(&widget);
        if (menu) {
            menu->popup(QPoint(0, 0));
            EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, vyr_test::patience_ms));
        }
        widget.grab().save(QString::fromLocal8Bit(qgetenv("DAX_TEST_PICTURES")) + "/" + name);
        if (menu)
            menu->hide();
    }

    QTemporaryDir folder;
    // Turns null by itself when the window is deleted.
    QPointer<DaxMain> main;
    QStringList logged;
    QString offered_caption, offered_message;
    // Holds the message boxes shown during the test; the tests look at them to see that one
    // appeared, or that none did.
    Boxes boxes;
};

TEST_F(ContextMenuTest, DocumentEntriesFollowTheDocumentState)
{
    // No document: a right click offers nothing.
    main->display_context_menu_document_window(5, 5);
    EXPECT_FALSE(document_menu()->isVisible());

    write("plain.c", "int b;\nint a;\n");
    write("locked.c", "int b;\nint a;\n");
    dax_test::set_writable(work("locked.c"), false);
    // Gives the write permission back at the end of the test, also when an ASSERT leaves it early.
    struct Unlock
    {
        QString path;
        ~Unlock() { dax_test::set_writable(path, true); }
    } unlock{work("locked.c")};
    DaxEditorIO *locked = open("locked.c");
    DaxEditorIO *plain = open("plain.c");
    ASSERT_TRUE(locked && plain && locked->read_only());
    const auto select_lines = [](DaxEditorIO *document) {
        document->text()->set_block(1, 2, 1, 2);
        document->text()->set_block_kind(DaxLineBlock);
    };

    // Enabled by a selection in a writable text. The read-only row has a selection too and expects
    // none of these.
    const QList<int> changing_selection = {UpperCase,     LowerCase,     BoxComment,     LineComment,
                                           RemoveComment, BlockSum,      BlockSumComma,  FitLinear,
                                           FitExponential, FitReciprocal, FitQuadratic};
    // Added to the expectation of each row, whatever the state. The tab widths 1 to 8 have
    // consecutive ids, so TabWidth1 + 1 to + 6 are the widths 2 to 7.
    const QList<int> always = {TabWidth1, TabWidth1 + 1, TabWidth1 + 2, TabWidth1 + 3, TabWidth1 + 4,
                               TabWidth1 + 5, TabWidth1 + 6, TabWidth8, CvsDiffBase, CvsDiffHead, CvsLog,
                               CvsUpdate, CvsCommit, GitDiff, GitDiffStaged, GitDiffOrigin, GitLog, GitAdd,
                               GitCommit, GitStatus, GitReset, GitFetch, GitMerge, GitPull, GitPush, GitStatusShort,
                               Crosshair, ShadedLines, Close};
    // The order of the rows counts. The row that inserts text comes last among those for plain.c,
    // because nothing takes the insertion back and the earlier rows expect an unmodified text.
    const struct
    {
        const char *state;
        DaxEditorIO *document;
        std::function<void(DaxEditorIO *)> prepare;
        QList<int> enabled; // besides those always enabled
    } cases[] = {
        {"unchanged, nothing selected", plain, [](DaxEditorIO *) {},
         {SortAscending, SortDescending, TabsToSpaces, SpacesToTabs, MakeReadOnly, Save}},
        {"the clipboard holds text", plain, [](DaxEditorIO *) { QApplication::clipboard()->setText("x"); },
         {Paste, SortAscending, SortDescending, TabsToSpaces, SpacesToTabs, MakeReadOnly, Save}},
        {"lines selected", plain, select_lines,
         QList<int>{Cut, Copy, SortAscending, SortDescending, TabsToSpaces, SpacesToTabs} + changing_selection +
             QList<int>{MakeReadOnly, Save}},
        {"modified", plain, [](DaxEditorIO *document) { document->insert_text("x"); },
         {Undo, DiffToDisk, SortAscending, SortDescending, TabsToSpaces, SpacesToTabs, Save}},
        {"read-only, lines selected, clipboard full", locked,
         [&](DaxEditorIO *document) {
             select_lines(document);
             QApplication::clipboard()->setText("x");
         },
         {Cut, Copy, MakeWritable}},
    };
    // Clipboard and selection are reset before each row, so a state comes from its own prepare
    // function and not from the row before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        QApplication::clipboard()->clear();
        c.document->setFocus();
        // The menu is filled for the active document, and two are open here, so the change of
        // focus has to have arrived first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->active_document() == c.document; }, vyr_test::patience_ms));
        c.document->text()->clear_block();
        c.prepare(c.document);
        right_click(c.document, document_menu());
        // Both lists are sorted: which entries are enabled matters here, not their place in the
        // menu. An entry listed twice would still be noticed.
        QList<int> expected = c.enabled + always;
        QList<int> shown = enabled_entries();
        std::sort(expected.begin(), expected.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(ContextMenuTest, TabWidthCrosshairAndShadedLinesAreCheckedAsTheWindowShowsThem)
{
    write("tabs.c", "\tint a;\n");
    DaxEditorIO *document = open("tabs.c");
    ASSERT_NE(document, nullptr);
    const auto checked = [&] {
        // Walks the ids 3033 to 3043, which have no gap: the eight widths, the custom width, the
        // crosshair and the shaded lines. Each must exist in the menu.
        QList<int> ids;
        for (int id = TabWidth1; id <= ShadedLines; ++id) {
            if (entry(id)->isChecked())
                ids.append(id);
        }
        return ids;
    };
    right_click(document, document_menu());
    // A new document has width 8. CustomTabWidth stays hidden as long as the width has an entry of
    // its own.
    EXPECT_EQ(checked(), QList<int>({TabWidth8}));
    EXPECT_FALSE(entry(CustomTabWidth)->isVisible());

    // Id 3036, the entry for width 4.
    entry(TabWidth1 + 3)->trigger();
    entry(Crosshair)->trigger();
    entry(ShadedLines)->trigger();
    // Opened once more, so that the marks are read as a user would see them after the change.
    right_click(document, document_menu());
    EXPECT_EQ(document->text()->tab_width(), 4);
    EXPECT_EQ(checked(), QList<int>({TabWidth1 + 3, Crosshair, ShadedLines}));

    // "tw 12" shows the twelve; choosing it sets it.
    main->exec_command("tw 12");
    // No menu was opened since the command, so the command itself must have brought the entry out.
    EXPECT_TRUE(entry(CustomTabWidth)->isVisible());
    EXPECT_EQ(entry(CustomTabWidth)->text(), " N(12)");
    entry(CustomTabWidth)->trigger();
    // Chosen a second time, the crosshair goes off again, while the shaded lines stay on.
    entry(Crosshair)->trigger();
    right_click(document, document_menu());
    EXPECT_EQ(document->text()->tab_width(), 12);
    EXPECT_EQ(checked(), QList<int>({CustomTabWidth, ShadedLines}));
    for (const char *menu : {"document_context_menu", "special_menu", "tab_width_menu", "git_menu", "cvs_menu"})
        save_picture(*main->findChild<QMenu *>(menu), (QString(menu) + ".png").toLatin1().constData());
    // Width 4 has its own entry, so the custom one goes away again.
    main->exec_command("tw 4");
    EXPECT_FALSE(entry(CustomTabWidth)->isVisible());
    main->exec_command("tw 8"); // the last width with an entry of its own
    EXPECT_FALSE(entry(CustomTabWidth)->isVisible());
    entry(TabWidth1)->trigger();
    EXPECT_EQ(document->text()->tab_width(), 1);

    // The menu opens where the click was (its height may move it up).
    main->display_context_menu_document_window(40, 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document_menu()->isVisible(); }, vyr_test::patience_ms));
    EXPECT_EQ(document_menu()->pos().x(), document->mapToGlobal(QPoint(40, 20)).x());
    document_menu()->hide();
}

TEST_F(ContextMenuTest, AnOutputLineNamesTheFileToLoadAndTheLineToGoTo)
{
    std::string lines;
    for (int i = 1; i <= 30; ++i)
        lines += "int v" + std::to_string(i) + ";\n";
    write("main.c", lines);
    write("notes.txt", "main.c:12: error\n");
    // The entries show the absolute path although the messages just say "main.c".
    const QString main_c = QFileInfo(work("main.c")).absoluteFilePath();
    DaxEditorIO *messages = main->message_window();
    ASSERT_NE(messages, nullptr);
    main->message_log()->printf("main.c:12: error\n#include \"main.c\"\nmain.c:1: first\n");
    messages->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->hasFocus(); }, vyr_test::patience_ms));

    // On the head line nothing is named.
    right_click(messages, message_menu(), 0);
    ASSERT_EQ(messages->cursor_line(), 1);
    EXPECT_EQ(message_entry(Load)->text(), "Load");
    EXPECT_EQ(message_entry(Goto)->text(), "Goto");
    EXPECT_FALSE(message_entry(Load)->isEnabled());
    EXPECT_FALSE(message_entry(Goto)->isEnabled());

    for (int id : {Goto, Load}) {
        messages->setFocus();
        // The menu goes by the line of the cursor, so the cursor is set directly instead of
        // clicking on the row.
        messages->set_cursor_line(2);
        main->display_context_menu_message_window(5, 5);
        message_menu()->hide();
        EXPECT_EQ(message_entry(Load)->text(), "Load \"" + main_c + "\"");
        EXPECT_EQ(message_entry(Goto)->text(), "Goto \"" + main_c + "\" : 12");
        EXPECT_TRUE(message_entry(Load)->isEnabled());
        EXPECT_TRUE(message_entry(Goto)->isEnabled());
        message_entry(id)->trigger();
        ASSERT_NE(main->active_document(), nullptr);
        EXPECT_EQ(QString::fromLocal8Bit(main->active_document()->file_name()), main_c);
        // The cursor counts the file's lines from 2.
        EXPECT_EQ(main->active_document()->cursor_line(), 13);
        main->active_document()->set_cursor_line(2);
    }
    save_picture(*message_menu(), "message_context_menu.png");

    // A name without a line: Load only. The menu opens where the click was.
    messages->set_cursor_line(3);
    main->display_context_menu_message_window(40, 20);
    EXPECT_EQ(message_menu()->pos().x(), messages->mapToGlobal(QPoint(40, 20)).x());
    message_menu()->hide();
    EXPECT_EQ(message_entry(Load)->text(), "Load \"" + main_c + "\"");
    EXPECT_TRUE(message_entry(Load)->isEnabled());
    EXPECT_EQ(message_entry(Goto)->text(), "Goto");
    EXPECT_FALSE(message_entry(Goto)->isEnabled());
    // Line 1 is a line to go to.
    messages->set_cursor_line(4);
    main->display_context_menu_message_window(5, 5);
    message_menu()->hide();
    // The smallest line number must not be taken for "no line given", the case just before.
    EXPECT_EQ(message_entry(Goto)->text(), "Goto \"" + main_c + "\" : 1");
    EXPECT_TRUE(message_entry(Goto)->isEnabled());

    // A document line that names a file: "Load" there too.
    DaxEditorIO *notes = open("notes.txt");
    notes->set_cursor_line(2);
    right_click(notes, document_menu());
    EXPECT_EQ(entry(Load)->text(), "Load \"" + main_c + "\"");
    entry(Load)->trigger();
    EXPECT_EQ(QString::fromLocal8Bit(main->active_document()->file_name()), main_c);
    EXPECT_EQ(main->active_document()->cursor_line(), 13);
    notes->set_cursor_line(3);
    main->display_context_menu_document_window(5, 5);
    document_menu()->hide();
    EXPECT_EQ(entry(Load)->text(), "Load");
    EXPECT_FALSE(entry(Load)->isEnabled());
}

TEST_F(ContextMenuTest, MessageEntriesCopyClearStopAndClose)
{
    DaxEditorIO *messages = main->message_window();
    ASSERT_NE(messages, nullptr);
    main->display_context_menu_message_window(5, 5);
    message_menu()->hide();
    // Nothing has been logged, selected or started yet, so these three entries have nothing to act
    // on.
    EXPECT_FALSE(message_entry(Clear)->isEnabled());
    EXPECT_FALSE(message_entry(Copy)->isEnabled());
    EXPECT_FALSE(message_entry(Stop)->isEnabled());

    // A running command can be stopped from the menu.
    main->exec_command("echo started; sleep 30");
    ASSERT_TRUE(main->external_running());
    // Waits for the output too: Clear is expected to be enabled next, and that needs something in
    // the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged.contains("started"); }, vyr_test::patience_ms));
    main->display_context_menu_message_window(5, 5);
    message_menu()->hide();
    EXPECT_TRUE(message_entry(Stop)->isEnabled());
    EXPECT_TRUE(message_entry(Clear)->isEnabled());
    message_entry(Stop)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->external_running(); }, vyr_test::patience_ms));

    int line = 2;
    while (line < messages->line_count() &&
           QString::fromLocal8Bit(messages->text()->line_at(line)->text(), messages->text()->line_at(line)->length) !=
               "started")
        ++line;
    // A block of whole lines, one line long.
    messages->text()->set_block(1, line, 1, 1);
    messages->text()->set_block_kind(DaxLineBlock);
    main->display_context_menu_message_window(5, 5);
    message_menu()->hide();
    EXPECT_TRUE(message_entry(Copy)->isEnabled());
    message_entry(Copy)->trigger();
    // trimmed() leaves out a line end that may come with a copied line.
    EXPECT_EQ(QApplication::clipboard()->text().trimmed(), "started");

    message_entry(Clear)->trigger();
    // The head line may stay, with at most one line below it.
    EXPECT_LE(messages->line_count(), 2);
    // The window is hidden, not deleted, so the pointer can still be asked.
    message_entry(Close)->trigger();
    EXPECT_TRUE(messages->isHidden());
}

TEST_F(ContextMenuTest, FileAttributeEntriesProtectTheFileAndTheText)
{
    write("guarded.c", "int a;\n");
    const QByteArray path = work("guarded.c").toLocal8Bit();
    // Root passes every permission check: then the file belongs to nobody and
    // the check that the text makes runs with nobody as the real user (the
    // check asks for the real user's rights), root staying the effective one.
    const bool root = geteuid() == 0;
    if (root) {
        // Search permission for others on both folders lets nobody reach the file by its path,
        // without being able to list them.
        ASSERT_EQ(chmod(folder.path().toLocal8Bit().constData(), 0711), 0);
        ASSERT_EQ(chmod(work(".").toLocal8Bit().constData(), 0711), 0);
        // A group of -1 leaves the group as it is.
        ASSERT_EQ(chown(path.constData(), 65534, gid_t(-1)), 0);
        ASSERT_EQ(setresuid(65534, 0, 0), 0);
    }
    // Puts the real user back on any way out of the test, including a failed ASSERT; otherwise the
    // tests that follow in this process would run with nobody as the real user.
    struct RealUserBack
    {
        bool root;
        ~RealUserBack()
        {
            if (root) {
                EXPECT_EQ(setresuid(0, 0, 0), 0);
            }
        }
    } back{root};
    // Reads the mode from the file system at each call and keeps the nine permission bits, without
    // the file type.
    const auto mode = [&] {
        struct stat facts;
        EXPECT_EQ(stat(path.constData(), &facts), 0);
        return facts.st_mode & 0777;
    };
    // Set by hand, so the umask has no say. The group may write at first, which makes a difference
    // below: 0664 becomes 0444 and then 0644, not 0664 again.
    ASSERT_EQ(chmod(path.constData(), 0664), 0);
    DaxEditorIO *document = open("guarded.c");
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->read_only());

    main->display_context_menu_document_window(5, 5);
    document_menu()->hide();
    EXPECT_TRUE(entry(MakeReadOnly)->isEnabled());
    EXPECT_FALSE(entry(MakeWritable)->isEnabled());
    entry(MakeReadOnly)->trigger();
    EXPECT_EQ(mode(), 0444u);
    EXPECT_TRUE(document->read_only());
    main->display_context_menu_document_window(5, 5);
    document_menu()->hide();
    EXPECT_FALSE(entry(MakeReadOnly)->isEnabled());
    EXPECT_TRUE(entry(MakeWritable)->isEnabled());

    // Writable again for the owner only.
    entry(MakeWritable)->trigger();
    EXPECT_EQ(mode(), 0644u);
    EXPECT_FALSE(document->read_only());
    // Neither change may ask or complain in a message box.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts();

    // A modified text is not made read-only.
    document->set_cursor_line(2);
    document->insert_text("x");
    ASSERT_TRUE(document->modified());
    main->display_context_menu_document_window(5, 5);
    document_menu()->hide();
    // The file itself is writable again at this point, so it is the unsaved change that disables
    // the entry.
    EXPECT_FALSE(entry(MakeReadOnly)->isEnabled());
}

// Root shows nobody's file; nobody then puts something else under its name:
// a link of his to root's file, a link of root's to root's other file, or
// a file of his renamed over it, before the command or at the last moment
// before it acts. "Make file READONLY" and "WRITABLE" change the mode of the
// file the text was read from or of none, and say why they did not.
TEST_F(ContextMenuTest, APermissionChangeActsOnlyOnTheFileTheTextWasReadFrom)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "nobody's swaps need root to edit and nobody to own the folder";
    const auto native = [this](const QString &name) { return QFile::encodeName(work(name)); };
    // lstat looks at the name itself, so a link would give its own mode and not that of its
    // target.
    const auto mode = [&](const QString &name) {
        struct stat facts
        {};
        EXPECT_EQ(lstat(native(name).constData(), &facts), 0) << name.toStdString();
        return facts.st_mode & 07777;
    };
    // Puts a link in the place of the file, which is kept under another name. lchown sets the
    // owner of the link; chown would follow it and give away the target.
    const auto nobody_link = [&](const QString &name, const QString &target, uid_t owner) {
        ASSERT_EQ(rename(native(name).constData(), native(name + ".old").constData()), 0);
        ASSERT_EQ(symlink(native(target).constData(), native(name).constData()), 0);
        ASSERT_EQ(lchown(native(name).constData(), owner, owner), 0);
    };
    // Static because the hook below captures nothing and can reach only what has static storage.
    static std::function<void()> at_the_last_moment;
    set_race_point_hook([](const char *point) {
        // The function is taken out before it is called, so the swap happens once even if the
        // point is reached again.
        if (std::string(point) == "permissions" && at_the_last_moment)
            std::exchange(at_the_last_moment, nullptr)();
    });
    struct Case
    {
        const char *what;
        std::function<void()> swap;
        bool last_moment; // the swap comes between the command's look and its act
        // A piece of the logged reason, which tells the refusals apart.
        const char *why;
    };
    // The first and the last row make the same swap at different times. Made before the command,
    // it is refused as a link of another user; made between the look and the act, it is refused
    // because the file is no longer the same.
    const Case cases[] = {
        {"nobody's link to root's file", [&] { nobody_link("u/f", "rootonly/secret", vyr_test::kNobody); }, false,
         "Another user's symbolic link"},
        {"root's link to root's other file", [&] { nobody_link("u/f", "rootonly/secret", 0); }, false,
         "it is no longer the file the text was read from"},
        {"a file of nobody's renamed over it",
         [&] {
             // Made under its own name first and then renamed: the rename replaces u/f in one
             // step, and the new file is a different one with the same name.
             ASSERT_TRUE(vyr_test::make_owned_file(native("u/g").constData(), "g\n", 0664, vyr_test::kNobody,
                                                   vyr_test::kNobody));
             ASSERT_EQ(rename(native("u/g").constData(), native("u/f").constData()), 0);
         },
         false, "it is no longer the file the text was read from"},
        {"nobody's link to root's file, at the last moment",
         [&] { nobody_link("u/f", "rootonly/secret", vyr_test::kNobody); }, true,
         "it is no longer the file the text was read from"},
    };
    for (const int id : {MakeReadOnly, MakeWritable}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (id == MakeReadOnly ? ", READONLY" : ", WRITABLE"));
            // A swap leaves links and renamed files behind, so each case starts from new folders.
            QDir(work("u")).removeRecursively();
            QDir(work("rootonly")).removeRecursively();
            ASSERT_TRUE(QDir(work(".")).mkpath("u") && QDir(work(".")).mkpath("rootonly"));
            ASSERT_EQ(chmod(native(".").constData(), 0755), 0);
            // The folder u belongs to nobody, who may thus rename and replace what is in it;
            // rootonly stays closed to him.
            ASSERT_EQ(chown(native("u").constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
            ASSERT_EQ(chmod(native("rootonly").constData(), 0700), 0);
            // Chosen so that the command would leave a trace: 0600 has a write permission for
            // READONLY to take away, and 0400 lacks the one WRITABLE would add. An unchanged mode
            // then shows that the file was not touched.
            const mode_t secret_mode = id == MakeReadOnly ? 0600 : 0400;
            ASSERT_TRUE(vyr_test::make_owned_file(native("rootonly/secret").constData(), "root's\n", secret_mode, 0,
                                                  0));
            // The same choice for the file that is opened, so the command has something to change.
            ASSERT_TRUE(vyr_test::make_owned_file(native("u/f").constData(), "nobody's\n",
                                                  id == MakeReadOnly ? 0644 : 0444, vyr_test::kNobody,
                                                  vyr_test::kNobody));
            DaxEditorIO *document = open("u/f");
            ASSERT_NE(document, nullptr);
            // In both cases the text has already been read from the original file; what differs is
            // whether the name is swapped now or when the command reaches its race point.
            if (c.last_moment)
                at_the_last_moment = c.swap;
            else
                c.swap();
            logged.clear();
            // As the menu's entry does (it offers WRITABLE only for a text
            // shown read-only, which root's rights never make one).
            main->on_context_menu_document_window_id(id);
            // Disarmed, so that a swap whose point was never reached cannot go off in the next
            // case.
            at_the_last_moment = nullptr;
            EXPECT_EQ(mode("rootonly/secret"), secret_mode);
            // One message for one attempt, naming the path the document was opened under.
            EXPECT_EQ(logged.filter("Unable to change the attributes of " + work("u/f") + ": ").size(), 1)
                << logged.join('\n').toStdString();
            EXPECT_EQ(logged.filter(c.why).size(), 1) << logged.join('\n').toStdString();
            // Closed, so that the next case reads its new u/f instead of meeting the text already
            // open under that path.
            main->close_text();
        }
    }
    // The hook is set for the whole process and would otherwise stay in place for later tests.
    set_race_point_hook(nullptr);
}

TEST_F(ContextMenuTest, SpecialEntriesChangeASourceFileAndUndoTakesEachBack)
{
    const std::string source = dax_test::read_file(vyr_test::source_dir() + "/editor/text/dax_clip_text.cpp");
    // A copy in the work folder; the source file itself is just read.
    write("clip.cpp", source);
    DaxEditorIO *document = open("clip.cpp");
    ASSERT_NE(document, nullptr);
    DaxText &text = *document->text();
    const std::string before = dax_test::contents(text);
    // Lines 10-29 of the file, where its code is.
    const auto select = [&] {
        text.set_block(1, 11, 1, 20);
        text.set_block_kind(DaxLineBlock);
    };
    // Tabs are converted in place, back by the other conversion; the rest
    // is taken back by Undo.
    const struct
    {
        int id;
        bool selected;
        const char *made; // a piece of text the change makes
        // The entry that restores the text: Undo, or the opposite conversion.
        int back;
    } cases[] = {
        {SortAscending, true, "\n\n\n", Undo},
        {SortDescending, true, "}\n}\n", Undo},
        {UpperCase, true, "CONST CHAR", Undo},
        {LowerCase, true, "daxcliptext::add_piece", Undo},
        {SpacesToTabs, false, "for\t(;;)", TabsToSpaces},
        {BoxComment, true, "/*", Undo},
        {LineComment, true, "// ", Undo},
    };
    // The rows run on one document, each starting from the text the one before has restored, so a
    // failed restoration shows up in the rows after it too.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        if (c.selected)
            select();
        entry(c.id)->trigger();
        const std::string after = dax_test::contents(text);
        EXPECT_NE(after, before);
        EXPECT_NE(after.find(c.made), std::string::npos) << after;
        if (c.back == Undo) {
            // One entry may have made several undo steps, so Undo is chosen until none is left.
            // The limit of 100 ends the loop if that never happens.
            for (int undone = 0; document->can_undo() && undone < 100; ++undone)
                entry(Undo)->trigger();
        } else {
            entry(c.back)->trigger();
        }
        EXPECT_EQ(dax_test::contents(text), before);
    }

    // A comment the entries made is removed again.
    select();
    entry(LineComment)->trigger();
    // The same lines are selected again: a line comment adds no lines, so the commented ones are
    // still where they were.
    select();
    entry(RemoveComment)->trigger();
    EXPECT_EQ(dax_test::contents(text), before);
}

TEST_F(ContextMenuTest, SumsAndFitsRunTheirEditorCommands)
{
    // Written with decimal commas to tell the two sums apart: BlockSum takes 1 and 2 and gives 3,
    // BlockSumComma takes 1.5 and 2.5 and gives 4.
    write("numbers.txt", "1,5\n2,5\n");
    write("points.txt", "1 2\n2 4\n");
    write("parabola.txt", "1 1\n2 4\n3 9\n");
    const struct
    {
        const char *file;
        int id;
        const char *result;
        // Two unless a row says otherwise; the parabola needs its three points, 1, 4 and 9 at x =
        // 1, 2 and 3.
        int lines = 2; // of the block
    } cases[] = {
        {"numbers.txt", BlockSum, "3.000000"},
        {"numbers.txt", BlockSumComma, "4.000000"},
        {"points.txt", FitLinear, "f(x) = 0.000000 + 2.000000 * x"},
        {"parabola.txt", FitQuadratic, "f(x) = 1.000000 * x^2", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        DaxEditorIO *document = open(c.file);
        ASSERT_NE(document, nullptr);
        // Tried out before any block is set: a command that is not known returns false, and then
        // the test is skipped instead of failing.
        if (!document->execute_key_command("block-sum()"))
            GTEST_SKIP() << "the block sums are not built in this tree";
        document->text()->set_block(1, 2, 1, c.lines);
        document->text()->set_block_kind(DaxLineBlock);
        document->set_cursor_line(3);
        document->set_cursor_column(6);
        entry(c.id)->trigger();
        // Looked for in the whole text, so the check does not depend on where the result is put.
        EXPECT_NE(dax_test::contents(*document->text()).find(c.result), std::string::npos)
            << dax_test::contents(*document->text());
    }
}

TEST_F(ContextMenuTest, GitEntriesRunOnTheDocumentsFile)
{
    write("x.c", "one\ntwo\n");
    write("my file.c", "blank\n");
    // The name and address are set in this repository, because git refuses to commit without them
    // and the test must not depend on the user's own configuration. "my file.c" is left untracked
    // for later.
    run("git init -q . && git config user.email t@example.org && git config user.name t"
        " && git add x.c && git commit -qm first");
    DaxEditorIO *document = open("x.c");
    ASSERT_NE(document, nullptr);

    choose_and_wait(GitLog);
    EXPECT_TRUE(logged.contains("git log -- x.c:")) << logged.join('\n').toStdString();
    // git log indents the lines of a message by four blanks.
    EXPECT_TRUE(logged.contains("    first")) << logged.join('\n').toStdString();

    // Written past the open document: git compares the file on disk, not the text in the window.
    write("x.c", "one\n2\n");
    choose_and_wait(GitStatus);
    // Filtered twice, so that one and the same line has to hold both words.
    EXPECT_FALSE(logged.filter("modified:").filter("x.c").isEmpty()) << logged.join('\n').toStdString();
    choose_comparison(GitDiff);
    ASSERT_EQ(diff_windows().size(), 1);
    // Removed, so that the staged comparison below can count its own window from zero.
    delete diff_windows()[0];

    choose_and_wait(GitAdd);
    // Just x.c is staged, although "my file.c" lies untracked beside it: the entry acts on the
    // document's file.
    EXPECT_EQ(run("git diff --cached --name-only"), "x.c\n");
    choose_comparison(GitDiffStaged);
    EXPECT_EQ(diff_windows().size(), 1);
    choose_and_wait(GitReset);
    EXPECT_EQ(run("git diff --cached --name-only"), "");
    choose_and_wait(GitStatusShort);
    // In the short status the first column is the index and the second the work tree. A blank
    // followed by M says that the change is there but no longer staged.
    EXPECT_TRUE(logged.contains(" M x.c")) << logged.join('\n').toStdString();

    // The message reaches git as it was typed: no shell sees it.
    const QString message = "say \"hi\" $(touch pwned) `touch pwned2` $HOME \\\" 'q'\nsecond line";
    // Quotes, both forms of command substitution, a variable, a backslash and a line break: each
    // would come out changed if a shell read the message.
    commit_with(GitCommit, message);
    EXPECT_EQ(offered_caption, "GIT Commit");
    EXPECT_EQ(offered_message, "");
    // %B gives the message with its closing newline, and git log ends the entry with another.
    EXPECT_EQ(run("git log -1 --format=%B"), message + "\n\n");
    // Either file would be the trace of a substitution that was carried out.
    EXPECT_FALSE(QFile::exists(work("pwned")));
    EXPECT_FALSE(QFile::exists(work("pwned2")));
    // The change was unstaged by GitReset before, so the commit entry itself must have taken the
    // file along.
    EXPECT_EQ(run("git status --porcelain x.c"), "");

    // A name with a blank is one name; the last message is offered again,
    // and a cancelled dialog commits nothing.
    DaxEditorIO *blank = open("my file.c");
    ASSERT_NE(blank, nullptr);
    // The file is still untracked, and git commits a named file only if it knows it.
    choose_and_wait(GitAdd);
    commit_with(GitCommit, "ignored", false);
    EXPECT_EQ(offered_message, message);
    // The last commit is still the earlier one, so "ignored" was not used.
    EXPECT_EQ(run("git log -1 --format=%B"), message + "\n\n");
    commit_with(GitCommit, "with a blank");
    // The quotes are for the shell that run() uses, which would otherwise see two names.
    EXPECT_EQ(run("git log -1 --format=%s -- 'my file.c'"), "with a blank\n");
}

TEST_F(ContextMenuTest, CvsEntriesRunOnTheDocumentsFile)
{
    // Beside the work folder, not in it, so the repository does not mix with the files worked on.
    const QString root = folder.filePath("cvsroot");
    QDir(work(".")).mkpath("import");
    write("import/x.c", "int a;\n");
    run("cvs -Q -d " + root + " init && cd import && cvs -Q -d " + root + " import -m start mod vendor start" +
        " && cd .. && cvs -Q -d " + root + " checkout mod");
    // The commands name the file as plain x.c, so they have to run in the checked-out folder,
    // where cvs also keeps the place of the repository. That is why later commands need no -d.
    main->exec_command(("cd " + work("mod")).toLocal8Bit().constData());
    DaxEditorIO *document = open("mod/x.c");
    ASSERT_NE(document, nullptr);

    choose_and_wait(CvsLog);
    EXPECT_TRUE(logged.contains("cvs log x.c:")) << logged.join('\n').toStdString();
    EXPECT_FALSE(logged.filter("revision 1.1").isEmpty()) << logged.join('\n').toStdString();

    write("mod/x.c", "int a;\nint b;\n");
    const QString message = "cvs \"quoted\" $(touch pwned)\nnext";
    commit_with(CvsCommit, message);
    EXPECT_EQ(offered_caption, "CVS Commit");
    EXPECT_FALSE(QFile::exists(work("mod/pwned")));
    // The import made revision 1.1, so the first commit after it is 1.2.
    const QString log = run("cd mod && cvs log -r1.2 x.c");
    EXPECT_TRUE(log.contains("revision 1.2\n")) << log.toStdString();
    // The message has to come back with its quotes, its dollar sign and both lines intact.
    EXPECT_TRUE(log.contains(message + "\n")) << log.toStdString();

    // Another checkout commits: the file here is still its BASE revision,
    // and HEAD is newer. Update then brings HEAD here.
    run("mkdir other && cd other && cvs -Q -d " + root + " checkout mod && cd mod && echo 'int c;' >> x.c" +
        " && cvs -Q commit -m third x.c");
    // Forgets earlier boxes, as the text is compared as a whole below.
    boxes.shown.clear();
    choose_comparison(CvsDiffBase);
    // Equal files open no comparison window; the message box is the whole answer.
    EXPECT_TRUE(diff_windows().isEmpty());
    EXPECT_EQ(boxes.texts(), "No differences found !\n");
    choose_comparison(CvsDiffHead);
    ASSERT_EQ(diff_windows().size(), 1) << logged.join('\n').toStdString();
    // The left pane shows the file as it is here, the right one the newer HEAD with the line of
    // the other checkout.
    EXPECT_EQ(pane_lines(diff_windows()[0]->left_pane()), QStringList({"int a;", "int b;"}));
    EXPECT_EQ(pane_lines(diff_windows()[0]->right_pane()), QStringList({"int a;", "int b;", "int c;"}));
    choose_and_wait(CvsUpdate);
    EXPECT_TRUE(logged.contains("cvs update x.c:")) << logged.join('\n').toStdString();
    // Without a local change, the update leaves the file exactly as HEAD has it.
    EXPECT_EQ(dax_test::read_file(work("mod/x.c")), "int a;\nint b;\nint c;\n");
}

} // namespace
