// The plug-in interface's settings dialog: the OK rules, the plug-in the
// dialog loads into a context of its own (every callback handed over, those
// that need the interface answering -1), choosing twice and "Clear", the
// edited properties taken back by the interface and a new script file alone
// counted as a change. Set VYR_FORM_PNG_DIR to have
// the dialog rendered there.
#include "core/vyr_env_var_list.h"
#include "interfaces/plugin/vyr_dll_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_dll_if_settings.h"
#include "plugin_test_support.h"
#include "tests/app/form_test_support.h"
#include "vyr_test_shell.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using plugin_test::TestPlugin;

namespace {

// The constructor hands the file chooser and the variable list, both process-wide, to members of
// this fixture. The destructor body takes both back before those members are destroyed.
class PluginSettingsDialog : public ::testing::Test
{
protected:
    PluginSettingsDialog()
    {
        install_interface_dialogs();
        VyrEnvVarList::set_instance(&variables);
        // No file dialog opens: a request is logged as caption|filter and answered with whatever
        // chosen holds at that moment, so a test sets chosen before the click.
        set_interface_file_chooser([this](QWidget *, const QString &caption, const QString &, const QString &filter) {
            chooser_calls << caption + "|" + filter;
            return chosen;
        });
    }
    ~PluginSettingsDialog() override
    {
        // The installed lambda captures this, so leaving it in place would let a later dialog call
        // into a destroyed fixture.
        set_interface_file_chooser({});
        VyrEnvVarList::set_instance(nullptr);
    }

    static int count(const std::string &text, const std::string &part)
    {
        int n = 0;
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // is found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    vyr_test::VyrTestShell shell;
    VyrEnvVarList variables;
    QString chosen;
    QStringList chooser_calls;
};

} // namespace

TEST_F(PluginSettingsDialog, OkFollowsActivationAndReadableFiles)
{
    VyrDialogDllIfSettings dialog;
    EXPECT_FALSE(dialog.cb_activate->isChecked());
    const QString plugin = plugin_test::plugin_path();
    // Inactive accepts two unreadable paths. Once active, an empty path is fine but a given one
    // must be readable, so the last row fails on its script although the plug-in file exists.
    const struct
    {
        bool active;
        QString script, dll;
        bool ok;
    } cases[] = {
        {false, "/no/such.sig", "/no/such.so", true}, {true, "", "", true},       {true, "", plugin, true},
        {true, "", "/no/such.so", false},             {true, "/no/such.sig", plugin, false},
    };
    // One dialog runs through all five rows, so the setters have to keep OK up to date; it cannot
    // be worked out just once.
    for (const auto &c : cases) {
        dialog.set_active(c.active);
        dialog.set_script_file(c.script);
        dialog.set_dll_name(c.dll);
        EXPECT_EQ(dialog.pb_ok->isEnabled(), c.ok) << c.active << c.script.toStdString() << c.dll.toStdString();
        // These widgets follow the activation alone: they stay enabled in the last two rows, where
        // OK is off, so a wrong path can still be corrected.
        for (QWidget *widget : std::initializer_list<QWidget *>{dialog.le_dll_file, dialog.pb_select_dll,
                                                                dialog.pb_popup_dll, dialog.le_script_file})
            EXPECT_EQ(widget->isEnabled(), c.active);
    }
}

TEST_F(PluginSettingsDialog, OwnContextGetsEveryCallbackAndClosesOnEachChange)
{
    // Declared before the dialog and so destroyed after it, which keeps the library and its record
    // open while the dialog closes its context.
    TestPlugin plugin;
    VyrDialogDllIfSettings dialog;
    dialog.set_active(true);
    chosen = plugin.path;
    dialog.pb_select_dll->click();
    EXPECT_EQ(chooser_calls, QStringList({"Select SLL File|DLL Files (*.so);;All Files (*)"}));
    EXPECT_EQ(dialog.le_dll_file->text(), plugin.path);
    ASSERT_NE(dialog.context(), nullptr);
    EXPECT_EQ(dialog.property_table->rowCount(), 4);
    // Every callback was handed over; what needs an interface answers -1.
    EXPECT_EQ(count(plugin.record(), "vyrOnSetFunPtr "), 44);
    EXPECT_TRUE(plugin.recorded("message=-1"));
    EXPECT_TRUE(plugin.recorded("reserved=0"));

    plugin.clear();
    dialog.pb_select_dll->click();
    const std::string second = plugin.record();
    // Choosing the same file again must close the old context before the new one opens. A missing
    // close gives npos, the largest value, and fails the comparison as well.
    EXPECT_LT(second.find("vyrOnClose state=2"), second.find("vyrOnOpenInternal"));

    plugin.clear();
    // The test owns the returned menu and triggers its action directly, without popping the menu
    // up.
    std::unique_ptr<QMenu> menu(dialog.make_dll_menu());
    menu->findChild<QAction *>("action_clear")->trigger();
    EXPECT_TRUE(plugin.recorded("vyrOnClose state=2"));
    EXPECT_EQ(dialog.context(), nullptr);
    EXPECT_EQ(dialog.property_table->rowCount(), 0);
    EXPECT_TRUE(dialog.le_dll_file->text().isEmpty());

    // A file that cannot be read keeps the dialog's plug-in as it is.
    chosen = "/no/such.so";
    // Set up before the click, because the click does not return until the modal box is dismissed.
    form_test::when_modal([](QWidget *box) { QTest::keyClick(box, Qt::Key_Enter); });
    dialog.pb_select_dll->click();
    // "Clear" has already left the dialog without a context, so null here shows that the failed
    // choice created none.
    EXPECT_EQ(dialog.context(), nullptr);
}

// Closing the dialog closes the plug-in it loaded for its properties.
TEST_F(PluginSettingsDialog, ClosingTheDialogClosesItsPlugIn)
{
    TestPlugin plugin;
    auto dialog = std::make_unique<VyrDialogDllIfSettings>();
    dialog->set_active(true);
    chosen = plugin.path;
    dialog->pb_select_dll->click();
    ASSERT_NE(dialog->context(), nullptr);
    // Drops what loading recorded, so the close found below can only come from destroying the
    // dialog.
    plugin.clear();
    dialog.reset();
    EXPECT_TRUE(plugin.recorded("vyrOnClose state=2")) << plugin.record();
}

TEST_F(PluginSettingsDialog, EditedPropertiesReachTheInterface)
{
    TestPlugin plugin;
    VyrDllIf dll(&shell, &shell.notification);
    dll.load_library(plugin.path);
    // configure() blocks in the modal dialog, so the steps are handed over first and run while it
    // is open. A failed ASSERT leaves only this lambda, not the test.
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogDllIfSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->le_dll_file->text(), plugin.path);
        // A click toggles the box; the interface starts inactive, so this turns it on, which
        // active() confirms after OK.
        dialog->cb_activate->click();
        dialog->tab_global->setCurrentIndex(1);
        QPropertyTable *table = dialog->property_table;
        ASSERT_EQ(table->rowCount(), 4);
        EXPECT_EQ(table->item(0, 0)->text(), "Gain");
        // Column 0 holds the name and column 1 the value; the text "9" must come back as the
        // integer 9 in the interface's own context.
        table->item(0, 1)->setText("9");
        if (const QByteArray dir = qgetenv("VYR_FORM_PNG_DIR"); !dir.isEmpty())
            dialog->grab().save(QString::fromLocal8Bit(dir) + "/dll_settings_properties.png");
        QTest::mouseClick(dialog->pb_ok, Qt::LeftButton);
    });
    EXPECT_TRUE(dll.configure(nullptr));
    EXPECT_TRUE(dll.active());
    EXPECT_EQ(dll.context()->properties.find("Gain")->int_value(), 9);

    // Cancel takes nothing back.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogDllIfSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        // The 11 goes into the dialog's table only. After Cancel the interface must still hold the
        // 9 of the first round.
        dialog->property_table->item(0, 1)->setText("11");
        QTest::mouseClick(dialog->pb_cancel, Qt::LeftButton);
    });
    EXPECT_FALSE(dll.configure(nullptr));
    EXPECT_EQ(dll.context()->properties.find("Gain")->int_value(), 9);

    // A new script file alone is a change.
    QTemporaryDir dir;
    const QString script = dir.filePath("plugin.sig");
    QFile file(script);
    // An empty file is enough, since OK asks only for a readable path; without the file the button
    // would stay disabled and the click would do nothing.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogDllIfSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->le_script_file->setText(script);
        QTest::mouseClick(dialog->pb_ok, Qt::LeftButton);
    });
    // Cleared just before configure(), so the checks below cover this third round and not the
    // first load.
    plugin.clear();
    shell.lines.clear();
    EXPECT_TRUE(dll.configure(nullptr));
    EXPECT_EQ(dll.script_file(), script);
    EXPECT_EQ(shell.count_lines("Reading script file \"" + script.toStdString() + "\" ..."), 1) << shell.all_lines();
    // The plug-in stays loaded as it was, with its edited property.
    EXPECT_EQ(shell.count_lines("Reading DLL"), 0) << shell.all_lines();
    EXPECT_FALSE(plugin.recorded("vyrOnClose state=2")) << plugin.record();
    EXPECT_EQ(dll.context()->properties.find("Gain")->int_value(), 9);
}
