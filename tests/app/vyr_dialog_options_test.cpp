/*
 * Checks the options dialog at three levels: the bare form with its texts and buttons, the
 * accessors and the help request, and the whole path from the main window's Settings menu to the
 * preferences file. The main window cases share one process-wide settings store and one file in a
 * temporary folder, so they clear both first. A modal dialog blocks the call that opens it; its
 * checks and clicks are therefore handed to when_modal before the menu entry is triggered, and the
 * file is read once that call has returned.
 */
#include "forms/dialog_options_base.h"
#include "app/shell/settings_store.h"
#include "app/vyr_dialog_options.h"
#include "app/vyr_main.h"
#include "tests/app/form_test_support.h"
#include "tests/common/eventually.h"

#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The per-user settings find their folder once per process: point it at a
// folder of this test before anything reads settings.
QTemporaryDir &config_home()
{
    // Built on first use, so the static initializer below can call this function whatever the
    // initialization order. The folder is removed when the process ends.
    static QTemporaryDir dir;
    return dir;
}

// The bool gives the lambda a reason to run during static initialization, which is before gtest
// starts a test.
const bool config_home_set = [] {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home().path()));
    return true;
}();

// Keys as passed to the store; in the file they stand in the group "V1". The first two are the
// opposite of their boxes: a checked cb_text_labels means DontShowToolbuttonLabels is false.
const char *const option_keys[] = {"DontShowToolbuttonLabels", "DontDisplayCompileOKMessage",
                                   "DisableMemoryOptimization", "DisableSplashWindow", "DisableDisclaimerWindow"};

// The preferences as the file holds them, read independently of the store.
QSettings preferences_file()
{
    // Brings the store's writes to disk first, since the QSettings returned below reads the file
    // and knows nothing of the store.
    settings_store().sync();
    return QSettings(QDir(config_home().path()).filePath("ORVANDEL/Vyr.conf"), QSettings::IniFormat);
}

void clear_preferences()
{
    // After this loop the store reads false for each option, the same answer the tests expect for
    // a key that is missing.
    for (const char *key : option_keys)
        settings_store().write_bool(key, false);
    // The false values have to reach the file before the group is removed, or a later flush could
    // bring the keys back.
    settings_store().sync();
    QSettings file(QDir(config_home().path()).filePath("ORVANDEL/Vyr.conf"), QSettings::IniFormat);
    // Removing the whole group, and not just resetting the values, lets the tests tell a key that
    // was not written from one written as false.
    file.remove("V1");
    file.sync();
    // The store must not keep the removed keys in its cache.
    settings_store().sync();
}

// A main widget that records the help pages asked for.
class HelpReceiver : public QWidget
{
    Q_OBJECT

public:
    // One entry per request, in order, so a repeated request would show up as a second entry.
    QStringList keys;

public slots:
    void activate_help_context(const QString &key) { keys << key; }
};

// Opens the Settings menu as a user would and picks "&Preferences".
void choose_preferences(VyrMain &window)
{
    // Stays null when the menu bar has no such title, which the assertion below reports before the
    // pointer is used.
    QMenu *settings = nullptr;
    for (QAction *action : window.menuBar()->actions())
        if (action->text() == "&Settings")
            settings = action->menu();
    ASSERT_NE(settings, nullptr);
    // The menu is never popped up here, so the signal is emitted by hand to run whatever is
    // attached to the menu's opening. The entries are listed only afterwards.
    emit settings->aboutToShow();
    // trigger() returns only after the modal dialog has closed, so the caller must have registered
    // its when_modal callback already. A failure here leaves this function but not the calling
    // test.
    for (QAction *action : settings->actions())
        if (action->text() == "&Preferences")
            return action->trigger();
    FAIL() << "no Preferences entry";
}

// Records a failure and returns null for a dialog of another type. ASSERT_NE cannot be used in a
// function that returns a value, so each caller asserts the pointer again before using it.
VyrDialogOptions *options_dialog(QWidget *modal)
{
    auto *dialog = qobject_cast<VyrDialogOptions *>(modal);
    EXPECT_NE(dialog, nullptr);
    return dialog;
}

} // namespace

TEST(DialogOptionsBase, TextsLayoutAndButtons)
{
    DialogOptionsBase form;
    EXPECT_EQ(form.objectName(), "DialogOptionsBase");
    EXPECT_EQ(DialogOptionsBase(nullptr, "Preferences").objectName(), "Preferences");
    EXPECT_EQ(form.windowTitle(), "Options");
    EXPECT_FALSE(form.isSizeGripEnabled());
    form_test::expect_initial_size(&form, QSize(401, 229));
    form_test::expect_spacing(&form, "DialogOptionsBaseLayout", 11, 6);
    form_test::expect_spacing(&form, "Layout1", 0, 6);

    const form_test::TextRow rows[] = {
        {"cb_text_labels", "Show text labels on main toolbar buttons"},
        {"cb_compiler_ok_message", "Display message on successful compilation"},
        {"cb_disable_memory_optimization", "Disable memory optimization"},
        {"cb_disable_splash_window", "Don't show splash window"},
        {"cb_disable_disclaimer_window", "Don't show disclaimer window"},
        {"pb_help", "Help"},
        {"buttonOk", "OK"},
        {"buttonCancel", "Cancel"},
    };
    form_test::expect_texts(&form, rows);
    // The names passed in and the names expected are in the same order, so the focus must visit
    // the boxes from top to bottom and then Help, OK and Cancel.
    EXPECT_EQ(form_test::focus_order(&form,
                                     {"cb_text_labels", "cb_compiler_ok_message", "cb_disable_memory_optimization",
                                      "cb_disable_splash_window", "cb_disable_disclaimer_window", "pb_help", "buttonOk",
                                      "buttonCancel"}),
              QStringList({"cb_text_labels", "cb_compiler_ok_message", "cb_disable_memory_optimization",
                           "cb_disable_splash_window", "cb_disable_disclaimer_window", "pb_help", "buttonOk",
                           "buttonCancel"}));

    EXPECT_EQ(form.pb_help->shortcut(), QKeySequence(Qt::Key_F1));
    // OK needs no key of its own: being the default button, it gets Return from the dialog.
    EXPECT_TRUE(form.buttonOk->shortcut().isEmpty());
    EXPECT_TRUE(form.buttonCancel->shortcut().isEmpty());
    EXPECT_TRUE(form.buttonOk->isDefault());
    EXPECT_FALSE(form.buttonCancel->isDefault());
    for (QPushButton *button : {form.pb_help, form.buttonOk, form.buttonCancel})
        EXPECT_TRUE(button->autoDefault()) << button->objectName().toStdString();

    // No translator is installed here, so setting the texts again must give the same ones. A text
    // that languageChange leaves out or sets differently from the constructor shows up as a
    // difference.
    const QStringList texts = form_test::all_texts(&form);
    ASSERT_TRUE(QMetaObject::invokeMethod(&form, "languageChange"));
    EXPECT_EQ(form_test::all_texts(&form), texts);
}

TEST(DialogOptionsBase, OkAcceptsCancelRejectsAndReturnTakesOk)
{
    for (const char *button : {"buttonOk", "buttonCancel"}) {
        DialogOptionsBase form;
        // The zero timer cannot fire before exec() runs its event loop, so the click reaches a
        // dialog that is already open.
        QTimer::singleShot(0, form.findChild<QPushButton *>(button), &QPushButton::click);
        EXPECT_EQ(form.exec(), QString(button) == "buttonOk" ? QDialog::Accepted : QDialog::Rejected) << button;
    }
    DialogOptionsBase form;
    // The key goes to the dialog and not to a button, which tests the default button's handling of
    // Return.
    form_test::when_modal([](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
}

TEST(VyrDialogOptions, AccessorsFollowTheirBoxesAndF1AsksForTheHelpPage)
{
    // The test connects nothing between this widget and the dialog; the entry in keys at the end
    // shows that the dialog reached it by itself.
    HelpReceiver main_widget;
    main_widget.show();
    VyrDialogOptions dialog(nullptr, "Preferences", true);
    using Set = void (VyrDialogOptions::*)(bool);
    using Get = bool (VyrDialogOptions::*)() const;
    const struct
    {
        QCheckBox *box;
        Set set;
        Get get;
    } accessors[] = {
        {dialog.cb_text_labels, &VyrDialogOptions::set_text_labels, &VyrDialogOptions::text_labels},
        {dialog.cb_compiler_ok_message, &VyrDialogOptions::set_compiler_ok_message,
         &VyrDialogOptions::compiler_ok_message},
        {dialog.cb_disable_memory_optimization, &VyrDialogOptions::set_disable_memory_optimization,
         &VyrDialogOptions::disable_memory_optimization},
        {dialog.cb_disable_splash_window, &VyrDialogOptions::set_disable_splash_window,
         &VyrDialogOptions::disable_splash_window},
        {dialog.cb_disable_disclaimer_window, &VyrDialogOptions::set_disable_disclaimer_window,
         &VyrDialogOptions::disable_disclaimer_window},
    };
    // Both directions are checked with opposite values. For on = true the setter must check the
    // box, then the box is cleared directly and the getter must return false; a getter that merely
    // remembered the last set value would fail.
    for (const auto &accessor : accessors) {
        for (bool on : {true, false}) {
            (dialog.*accessor.set)(on);
            EXPECT_EQ(accessor.box->isChecked(), on);
            accessor.box->setChecked(!on);
            EXPECT_EQ((dialog.*accessor.get)(), !on);
        }
    }

    // F1 presses Help, which asks the main widget for the page.
    dialog.show();
    // Qt delivers shortcuts to the active window, so the key press has to wait for activation.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, vyr_test::patience_ms));
    QSignalSpy help(&dialog, &VyrDialogOptions::activate_help_context);
    QTest::keyClick(&dialog, Qt::Key_F1);
    // A shortcut clicks its button after a short animation.
    ASSERT_TRUE(QTest::qWaitFor([&help] { return help.count() == 1; }, vyr_test::patience_ms));
    EXPECT_EQ(help.at(0).at(0).toString(), "OptionsDialog");
    EXPECT_EQ(main_widget.keys, QStringList{"OptionsDialog"});
}

TEST(VyrMainPreferences, AFreshInstallationShowsTheTwoInvertedBoxesCheckedAndAcceptingUnchangedWritesNothing)
{
    clear_preferences();
    VyrMain window;
    // Proves that the callback ran. Without it, a dialog that never opened would skip every check
    // inside and still pass.
    bool shown = false;
    form_test::when_modal([&shown, &window](QWidget *modal) {
        VyrDialogOptions *dialog = options_dialog(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "Preferences");
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->parentWidget(), &window);
        // No key is stored, so each reads false. The two inverted boxes therefore start checked
        // and the three others clear.
        EXPECT_TRUE(dialog->text_labels());
        EXPECT_TRUE(dialog->compiler_ok_message());
        EXPECT_FALSE(dialog->disable_memory_optimization());
        EXPECT_FALSE(dialog->disable_splash_window());
        EXPECT_FALSE(dialog->disable_disclaimer_window());
        shown = true;
        dialog->buttonOk->click();
    });
    choose_preferences(window);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(preferences_file().childKeys().isEmpty());
    // childKeys() sees only keys outside a group; allKeys() also covers those inside groups such
    // as "V1".
    EXPECT_TRUE(preferences_file().allKeys().isEmpty());
}

TEST(VyrMainPreferences, AcceptWritesOnlyTheChangedKeysAndCancelNothing)
{
    // Each row: the stored preferences, the boxes the user clicks, and the
    // keys written after Accept.
    const struct
    {
        std::map<std::string, bool> stored;
        std::vector<const char *> clicked;
        // The full content of "V1" after Accept, not just the changes: in the third row
        // DisableDisclaimerWindow was stored, is not clicked and must still be there as true.
        std::map<std::string, bool> written;
    } cases[] = {
        {{}, {"cb_text_labels"}, {{"DontShowToolbuttonLabels", true}}},
        {{},
         {"cb_compiler_ok_message", "cb_disable_splash_window"},
         {{"DontDisplayCompileOKMessage", true}, {"DisableSplashWindow", true}}},
        {{{"DisableMemoryOptimization", true}, {"DisableDisclaimerWindow", true}},
         {"cb_disable_memory_optimization"},
         {{"DisableMemoryOptimization", false}, {"DisableDisclaimerWindow", true}}},
        {{{"DontShowToolbuttonLabels", true}}, {"cb_text_labels"}, {{"DontShowToolbuttonLabels", false}}},
        // Clicked twice: back where it was, nothing written.
        {{}, {"cb_disable_disclaimer_window", "cb_disable_disclaimer_window"}, {}},
    };
    for (const auto &row : cases) {
        // Each row runs once with OK and once with Cancel, starting from a cleared file, so
        // neither run sees the other's keys.
        for (bool accept : {true, false}) {
            SCOPED_TRACE(accept ? "accept" : "cancel");
            clear_preferences();
            for (const auto &[key, value] : row.stored)
                settings_store().write_bool(key.c_str(), value);
            VyrMain window;
            form_test::when_modal([&row, accept](QWidget *modal) {
                VyrDialogOptions *dialog = options_dialog(modal);
                ASSERT_NE(dialog, nullptr);
                // In the first row the box starts checked because nothing is stored; one click
                // clears it, and Accept must write DontShowToolbuttonLabels as true.
                for (const char *box : row.clicked)
                    QTest::mouseClick(dialog->findChild<QCheckBox *>(box), Qt::LeftButton);
                (accept ? dialog->buttonOk : dialog->buttonCancel)->click();
            });
            choose_preferences(window);

            // Comparing whole maps also catches an extra key, even one written as false.
            std::map<std::string, bool> in_file;
            QSettings file = preferences_file();
            file.beginGroup("V1");
            for (const QString &key : file.childKeys())
                in_file[key.toStdString()] = file.value(key).toBool();
            EXPECT_EQ(in_file, accept ? row.written : row.stored);
        }
    }
}

TEST(VyrMainPreferences, TheToolButtonLabelsFollowTheirBoxAtOnce)
{
    clear_preferences();
    VyrMain window;
    auto *tool_bar = window.addToolBar("Toolbar");
    QAction *start = tool_bar->addAction(window.windowIcon(), "Start");
    auto *button = qobject_cast<QToolButton *>(tool_bar->widgetForAction(start));
    ASSERT_NE(button, nullptr);
    // Starts with labels showing, so the first pass, which turns them off, has something to
    // change.
    window.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    // The order matters: ending with true leaves the labels on for the Cancel check below.
    for (bool labels : {false, true}) {
        form_test::when_modal([labels](QWidget *modal) {
            VyrDialogOptions *dialog = options_dialog(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->set_text_labels(labels);
            dialog->buttonOk->click();
        });
        choose_preferences(window);
        EXPECT_EQ(button->toolButtonStyle(), labels ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        // The key is the inverse of the box: labels off stores true, labels on gives false.
        EXPECT_EQ(preferences_file().value("V1/DontShowToolbuttonLabels").toBool(), !labels);
    }

    // Cancelled, the labels stay as they are.
    form_test::when_modal([](QWidget *modal) {
        VyrDialogOptions *dialog = options_dialog(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->set_text_labels(false);
        dialog->buttonCancel->click();
    });
    choose_preferences(window);
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

#include "vyr_dialog_options_test.moc"
