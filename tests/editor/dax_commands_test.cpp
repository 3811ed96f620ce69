// The main window's command surface offscreen: which menu entries and tool
// buttons are enabled or checked in each state, the slots behind them, the
// caption, and the settings dialog re-reading an open editor window.

#include "editor/dax_main.h"
#include "editor/view/dax_command_line.h"
#include "editor/view/dax_config_dialog.h"
#include "editor/view/dax_print_dialog.h"
#include "editor/view/dax_search_dialogs.h"
#include "editor_window_support.h"
#include "tests/common/eventually.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

namespace {

using dax_test::Boxes;

// Fixture that gives each test one shown DaxMain, a temporary folder and an empty settings store.
// Tests open private copies of a source file through open(), drive the window by triggering its
// QActions by object name, then read back action states, captions, text contents or files. The
// settings store is reached through dax_settings() and outlives a single test, so SetUp and
// TearDown both clear it.
class DaxCommandsTest : public dax_test::EditorTest
{
protected:
    // The settings are emptied and pointed at the temporary folder before DaxMain is built, so the
    // window starts without stored values and dax.ini is written to that folder.
    void SetUp() override
    {
        // A fatal failure here leaves SetUp early and skips the test body, but TearDown still
        // runs; main is then null, and deleting null does nothing.
        ASSERT_TRUE(folder.isValid());
        DaxSyntaxRegistry::build();
        dax_settings().clear();
        dax_settings().set_file_name(folder.filePath("dax.ini"));
        // Relative paths now resolve inside the temporary folder and not in the directory the test
        // was started from.
        QDir::setCurrent(folder.path());
        main = new DaxMain;
        main->show();
        // A widget has keyboard focus only while its window is the active one, and the focus waits
        // in open() and in the undo test depend on that.
        QApplication::setActiveWindow(main);
    }
    void TearDown() override
    {
        // The window goes first, while the settings and the folder still exist. Its QPointer
        // becomes null by itself.
        delete main;
        // Objects released with deleteLater() would otherwise wait for an event loop and could
        // live on into the next test; this destroys them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dax_settings().clear();
    }

    // Copies a file of the source tree into the temporary folder and returns the new path, so
    // tests can edit, save and lock it without touching the original. Copies made with the default
    // source have equal contents under different names, which lets one test compare two texts with
    // a single original.
    QString source_copy(const QString &name, const char *source = "editor/text/dax_clip_text.cpp")
    {
        const QString path = folder.filePath(name);
        dax_test::write_bytes(path, dax_test::read_file(vyr_test::source_dir() + "/" + source));
        return path;
    }
    DaxEditorIO *open(const QString &name)
    {
        DaxEditorIO *document = main->load_file(source_copy(name));
        document->set_cursor_line(2); // the file's first line
        document->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return document->hasFocus(); }, vyr_test::patience_ms));
        return document;
    }
    // Gives null for an unknown name, and the tests use the result without a check, so pass only
    // names of existing entries.
    QAction *action(const char *name) { return main->findChild<QAction *>(name); }
    // The entries of one row of the table below that are on.
    QStringList enabled(const QStringList &names)
    {
        QStringList on;
        for (const QString &name : names) {
            QAction *entry = main->findChild<QAction *>(name);
            if (!entry) {
                ADD_FAILURE() << "no entry " << name.toStdString();
                continue;
            }
            if (entry->isEnabled())
                on.append(name);
        }
        return on;
    }
    // Does nothing unless DAX_TEST_PICTURES is set; its value is the directory the picture is
    // written to.
    void save_picture(QWidget &widget, const char *name)
    {
        if (qEnvironmentVariableIsSet("DAX_TEST_PICTURES"))
            widget.grab().save(QString::fromLocal8Bit(qgetenv("DAX_TEST_PICTURES")) + "/" + name);
    }

    // Declared before main and boxes, so it is destroyed after them and the files stay in place
    // until the window is gone.
    QTemporaryDir folder;
    QPointer<DaxMain> main;
    // Keeps the message boxes that were shown, with their texts, in shown; the About test reads
    // them from there.
    Boxes boxes;
};

// The entries compared as a set in each state. The order matters, because enabled() returns names
// in this order and the expected lists are compared element by element.
const QStringList watched = {"menu_save",          "menu_save_as",
                             "menu_save_all",      "menu_print",
                             "menu_close_text",    "menu_undo",
                             "menu_mark_block",    "menu_mark_line",
                             "menu_unmark",        "menu_block_copy",
                             "menu_block_move",    "menu_block_delete",
                             "menu_search",        "menu_search_replace",
                             "menu_next_text",     "menu_previous_text",
                             "tool_load",          "tool_save",
                             "tool_mark_block",    "tool_mark_line",
                             "tool_unmark_block",  "tool_move_block",
                             "tool_copy_block",    "tool_delete_block",
                             "tool_bookmark",      "tool_previous_bookmark",
                             "tool_next_bookmark", "tool_stop_command"};

// Walks one window through its states in turn: no text, one unmodified text, a modified one, a
// marked block, a bookmark, two texts and a read-only text. Each step builds on the one before, so
// the order cannot be changed freely.
TEST_F(DaxCommandsTest, EntriesFollowTheStateOfTheTexts)
{
    // Listed in the order of watched, as the comparison with enabled() needs. The menu's block
    // entries are on without a marked block, while the matching tool buttons are not.
    const QStringList one_text = {"menu_save_as",      "menu_save_all",  "menu_print",          "menu_close_text",
                                  "menu_mark_block",   "menu_mark_line", "menu_block_copy",     "menu_block_move",
                                  "menu_block_delete", "menu_search",    "menu_search_replace", "tool_load",
                                  "tool_mark_block",   "tool_mark_line", "tool_bookmark"};
    // No text: only Load.
    EXPECT_EQ(enabled(watched), QStringList{"tool_load"});
    EXPECT_FALSE(main->findChild<QComboBox *>("file_type_box")->isEnabled());

    DaxEditorIO *first = open("first.cpp");
    EXPECT_EQ(enabled(watched), one_text);
    auto *type_box = main->findChild<QComboBox *>("file_type_box");
    auto *mode_box = main->findChild<QComboBox *>("file_mode_box");
    EXPECT_TRUE(type_box->isEnabled());
    EXPECT_EQ(type_box->currentText(), first->file_type_name());
    EXPECT_EQ(mode_box->currentText(), "UNIX");

    // A modified text: Save and Undo; the caption marks the name.
    QTest::keyClicks(first, "abc");
    // The three added names stand at the end and not in the order of watched, so the lists cannot
    // be compared directly. The size is checked instead, 15 + 3 = 18, and then each added entry by
    // name.
    QStringList modified = one_text;
    modified << "menu_save"
             << "menu_undo"
             << "tool_save";
    EXPECT_EQ(enabled(watched).size(), modified.size());
    for (const char *name : {"menu_save", "menu_undo", "tool_save"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    // A modified text has its name between asterisks, both in the window title and in the status
    // label.
    const QString shown = QString("* %1 *").arg(first->file_name());
    EXPECT_EQ(main->windowTitle(), QString("Dax%1, %2").arg(DaxMain::main_window_count()).arg(shown));
    EXPECT_EQ(main->findChild<QLabel *>("file_name_label")->text(), shown);

    // A block: Unmark and the block buttons.
    action("tool_mark_line")->trigger();
    for (const char *name :
         {"menu_unmark", "tool_unmark_block", "tool_move_block", "tool_copy_block", "tool_delete_block"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    action("menu_unmark")->trigger();
    EXPECT_FALSE(action("tool_unmark_block")->isEnabled());

    // Bookmarks above and below the cursor.
    first->set_cursor_line(5);
    action("tool_bookmark")->trigger();
    first->set_cursor_line(2);
    // The cursor was moved by a direct call, so the toolbar is brought up to date by hand before
    // its buttons are read.
    main->update_toolbar();
    EXPECT_FALSE(action("tool_previous_bookmark")->isEnabled());
    EXPECT_TRUE(action("tool_next_bookmark")->isEnabled());
    action("tool_next_bookmark")->trigger();
    EXPECT_EQ(first->cursor_line(), 5);
    EXPECT_FALSE(action("tool_next_bookmark")->isEnabled()); // none below the last

    // Two texts: Next and Previous Text.
    EXPECT_FALSE(action("menu_next_text")->isEnabled());
    open("second.cpp");
    EXPECT_TRUE(action("menu_next_text")->isEnabled());
    EXPECT_TRUE(action("menu_previous_text")->isEnabled());

    // A read-only text: no block changes and no replace, but search.
    const QString locked = source_copy("locked.cpp");
    // The file is locked only while it is loaded. The document keeps the read-only state it found
    // then, even though the file is writable again before the checks.
    dax_test::set_writable(locked, false);
    DaxEditorIO *read_only = main->load_file(locked);
    dax_test::set_writable(locked, true);
    ASSERT_TRUE(read_only->read_only());
    // The block tool buttons are off without a marked block in any case, so a line is marked
    // first; what keeps them off now is the read-only state.
    read_only->execute_key_command("block-mark-line()");
    main->update_menu_items();
    for (const char *name : {"menu_block_copy", "menu_block_move", "menu_block_delete", "menu_search_replace",
                             "tool_move_block", "tool_copy_block", "tool_delete_block"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_TRUE(action("menu_search")->isEnabled());
    save_picture(*main, "dax_main.png");
}

// Opens three texts with equal contents and checks the switching order, a block copy, and which
// files Save All writes.
TEST_F(DaxCommandsTest, NextTextBlockCopyAndSaveAllDoWhatTheySay)
{
    DaxEditorIO *first = open("first.cpp");
    DaxEditorIO *second = open("second.cpp");
    DaxEditorIO *third = open("third.cpp");
    // All three files are copies of the same source, so this also serves as the starting content
    // of the third text below.
    const std::string original = dax_test::read_file(first->file_name());

    // Next Text goes from each text to the one opened after it, and round.
    for (DaxEditorIO *next : {first, second, third, first}) {
        // The third text is active after opening, so the first step already wraps round to the
        // first, and the fourth step wraps once more and leaves the first active.
        action("menu_next_text")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return main->active_document() == next; }, vyr_test::patience_ms))
            << "next should be " << next->file_name();
    }

    // Block Copy copies the marked line below the cursor line and leaves it where it was.
    ASSERT_EQ(main->active_document(), first);
    first->set_cursor_line(2);
    first->execute_key_command("block-mark-line()");
    first->set_cursor_line(4);
    action("menu_block_copy")->trigger();
    std::vector<std::string> lines = dax_test::split_lines(original);
    lines.insert(lines.begin() + 3, lines[0]);
    EXPECT_EQ(dax_test::contents(*first->text()), dax_test::joined(lines));

    // Save All writes the modified texts, the active one and another, and no other.
    third->execute_key_command("line-dup()");
    // The second text is unmodified, so its file time must stay the same across Save All.
    const QDateTime untouched = QFileInfo(second->file_name()).lastModified();
    // Lets the clock move on, so that a rewrite of the second file would show as a different time.
    QTest::qWait(20);
    action("menu_save_all")->trigger();
    EXPECT_FALSE(first->modified());
    EXPECT_FALSE(third->modified());
    EXPECT_EQ(dax_test::read_file(first->file_name()), dax_test::joined(lines));
    EXPECT_NE(dax_test::read_file(third->file_name()), original);
    EXPECT_EQ(QFileInfo(second->file_name()).lastModified(), untouched);
}

// The options belong to the document and the menu only mirrors the active one, so its check marks
// have to be refreshed when the active text changes.
TEST_F(DaxCommandsTest, OptionsArePerWindowAndNeedAText)
{
    // Without a text the entry is disabled, does nothing and stays unchecked.
    main->update_options_menu();
    EXPECT_FALSE(action("menu_crosshair")->isEnabled());
    // Called directly, the slot runs whatever the state of the menu entry, so it has to cope by
    // itself with there being no active text.
    main->on_option_menu_id(DaxMain::Crosshair);
    action("menu_crosshair")->trigger();
    EXPECT_FALSE(action("menu_crosshair")->isChecked());

    DaxEditorIO *first = open("first.cpp");
    main->update_options_menu();
    EXPECT_TRUE(action("menu_display_tabs")->isChecked()); // the default of "display_tabs"
    EXPECT_TRUE(action("menu_crosshair")->isEnabled());
    action("menu_crosshair")->trigger();
    action("menu_display_line_numbers")->trigger();
    EXPECT_TRUE(first->display_crosshair());
    EXPECT_TRUE(first->display_line_numbers());

    DaxEditorIO *second = open("second.cpp");
    main->update_options_menu();
    EXPECT_FALSE(action("menu_crosshair")->isChecked());
    EXPECT_FALSE(second->display_crosshair());
    // Goes back from the second text to the first, whose crosshair is still on.
    main->text_prev();
    // Opening the menu shows the active window's options.
    auto *options = main->findChild<QMenu *>("options_menu");
    ASSERT_NE(options, nullptr);
    // Sends the signal that Qt emits before a menu opens, which refreshes the check marks without
    // popping up a menu that would wait for input.
    emit options->aboutToShow();
    EXPECT_TRUE(action("menu_crosshair")->isChecked());
}

// The same Ctrl+Z is sent first to the message window and then to the document; only the second
// may change the document's text.
TEST_F(DaxCommandsTest, UndoGoesToTheWidgetWithTheFocus)
{
    DaxEditorIO *document = open("first.cpp");
    QTest::keyClicks(document, "xyz");
    // Taken after typing, so any undo that reaches the document makes the contents differ from it.
    const std::string typed = dax_test::contents(*document->text());

    // Ctrl+Z with the message window focused leaves the text alone.
    DaxEditorIO *messages = main->message_window();
    messages->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->hasFocus(); }, vyr_test::patience_ms));
    QTest::keyClick(messages, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dax_test::contents(*document->text()), typed);

    document->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->hasFocus(); }, vyr_test::patience_ms));
    QTest::keyClick(document, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(dax_test::contents(*document->text()), typed);
}

// Checks the fixed parts of the window, then two things that change at run time: the shortcuts
// taken from the keymap, and the file mode set through its box.
TEST_F(DaxCommandsTest, MenuBarToolBarAndStatusBarHaveTheirEntries)
{
    QStringList titles;
    for (QAction *entry : main->menuBar()->actions()) {
        if (!entry->isSeparator())
            titles.append(entry->text());
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "Sea&rch", "&Options", "&Window", "&Help"}));
    EXPECT_EQ(action("menu_save")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(action("menu_close_text")->shortcut(), QKeySequence("Ctrl+F4"));
    EXPECT_EQ(action("menu_mark_block")->shortcut(), QKeySequence("Alt+B"));
    EXPECT_EQ(action("menu_search")->shortcut(), QKeySequence("Alt+F3"));
    // The keys of "shortcut-text-next()" and "shortcut-text-prev()" in the keymap in force.
    EXPECT_TRUE(action("menu_next_text")->shortcut().isEmpty());
    dax_test::set_global("keymap", "Classic");
    // Changing the stored keymap is not enough here; reading the configuration again puts the new
    // keys on the menu entries.
    main->read_configuration();
    EXPECT_EQ(action("menu_next_text")->shortcut(), QKeySequence(Qt::Key_F10));
    EXPECT_EQ(action("menu_previous_text")->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(action("tool_unmark_block")->statusTip(), "Unark block");

    QStatusBar *status = main->findChild<QStatusBar *>("dax_status");
    ASSERT_NE(status, nullptr);
    // An equal minimum and maximum mean that the status bar has a fixed height.
    EXPECT_EQ(status->minimumHeight(), status->maximumHeight());
    EXPECT_TRUE(main->findChild<QLabel *>("line_label")->isVisible());
    EXPECT_EQ(main->findChild<QLabel *>("file_name_label")->text(), "<No Text>");
    ASSERT_NE(main->findChild<QToolBar *>("tool_bar"), nullptr);
    EXPECT_TRUE(main->command_line()->isVisible());
    auto *mode_box = main->findChild<QComboBox *>("file_mode_box");
    EXPECT_EQ(mode_box->count(), 3);

    // The mode box sets the text's file mode.
    DaxEditorIO *document = open("first.cpp");
    mode_box->setCurrentIndex(1);
    // Changing the index in code does not emit textActivated, which Qt sends only when the user
    // picks an entry, so the test emits it itself.
    emit mode_box->textActivated("DOS");
    EXPECT_STREQ(document->file_mode_name(), "DOS");
}

// The number in the caption is the count of main windows at the time the caption is built, not a
// fixed number for each window.
TEST_F(DaxCommandsTest, TheCaptionCountsMainWindows)
{
    // Read at run time and not assumed to be 1, so the test holds whatever the count is when it
    // starts.
    const int count = DaxMain::main_window_count();
    EXPECT_EQ(main->windowTitle(), QString("Dax%1, <No Text>").arg(count));
    // Lives on the stack, so it is gone before TearDown deletes main.
    DaxMain second;
    EXPECT_EQ(second.windowTitle(), QString("Dax%1, <No Text>").arg(count + 1));
    // A maximised document keeps the caption as it is.
    DaxEditorIO *document = open("first.cpp");
    main->frame_of(document)->showMaximized();
    // Opening the text rebuilt the caption of main while two windows existed, so with a count of 1
    // it changes from Dax1 to Dax2. Qt normally adds the title of a maximised subwindow to the
    // main window's title; here nothing may be added.
    EXPECT_EQ(main->windowTitle(), QString("Dax%1, %2").arg(count + 1).arg(document->file_name()));
}

// The search dialog is created on first use with a text open and then kept, so its pointer is null
// before that and the same afterwards. The buttons' slots are called directly, without mouse
// clicks.
TEST_F(DaxCommandsTest, SearchDialogsReachTheActiveText)
{
    action("menu_search")->trigger();
    EXPECT_EQ(main->search_dialog(), nullptr); // nothing without a text
    DaxEditorIO *document = open("first.cpp");
    main->search();
    DaxSearchDialog *dialog = main->search_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->set_search_text("DaxClipText");
    dialog->down_clicked();
    EXPECT_GT(document->cursor_line(), 1);
    main->search();
    EXPECT_EQ(main->search_dialog(), dialog); // kept

    main->search_replace();
    // Search and replace has a dialog of its own, so the search text has to be set again here.
    DaxSearchReplaceDialog *replace = main->search_replace_dialog();
    ASSERT_NE(replace, nullptr);
    replace->set_search_text("DaxClipText");
    replace->set_replace_text("ClipBoardText");
    replace->replace_clicked();
    EXPECT_NE(dax_test::contents(*document->text()).find("ClipBoardText"), std::string::npos);
}

TEST_F(DaxCommandsTest, AboutNamesTheVersion)
{
    action("menu_about")->trigger();
    // Must stop the test on failure, because the next lines read the first element.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains("Version 1.0"));
    EXPECT_FALSE(boxes.shown[0].text.contains("  "));
}

// Changes settings through the dialog while a text is open, and checks that the editor, the stored
// values and finally the file follow.
TEST_F(DaxCommandsTest, GlobalSettingsApplyReLaysAnOpenWindow)
{
    DaxEditorIO *document = open("first.cpp");
    // The reference for both font changes: size 24 must come out wider than the starting font and
    // size 10 narrower.
    const int width = document->character_width();
    action("menu_global_settings")->trigger();
    DaxConfigDialog *dialog = main->config_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->findChild<QComboBox *>("fontsize")->setCurrentText("24");
    dialog->findChild<QComboBox *>("keymap")->setCurrentText("Classic");
    QTest::mouseClick(dialog->findChild<QPushButton *>("apply"), Qt::LeftButton);
    EXPECT_GT(document->character_width(), width);
    // The new grid shows the text at once: the file's first line under the start line.
    EXPECT_EQ(document->cell_character(0, 1), '#');
    EXPECT_EQ(document->keymap()->name(), "Classic");
    EXPECT_EQ(dax_settings().get_group("global")->read_int("fontsize", 0), 24);

    // OK stores and applies the settings; the file is written at exit.
    dialog->findChild<QComboBox *>("fontsize")->setCurrentText("10");
    QTest::mouseClick(dialog->findChild<QPushButton *>("ok"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_LT(document->character_width(), width);
    // OK changes only the settings in memory, so the test writes them itself; 0 means success. The
    // file lands in the temporary folder because SetUp set its name.
    ASSERT_EQ(dax_settings().write(), 0);
    EXPECT_NE(dax_test::read_file(folder.filePath("dax.ini")).find("fontsize"), std::string::npos);
}

TEST_F(DaxCommandsTest, PrinterSetupShowsTheStoredSettings)
{
    // SetUp emptied the settings, so the group may have to be created. The value is stored before
    // the dialog opens, and the dialog must show it as the text "33".
    dax_settings().get_or_add_group("printer")->write_int("left_margin", 33);
    action("menu_printer_setup")->trigger();
    DaxPrintDialog *dialog = main->printer_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLineEdit *>("left_margin")->text(), "33");
}

} // namespace
