// The editor's settings dialog: what it shows of the stored settings, what
// it writes back, and the enabling of its fields.

#include "editor/view/dax_config_dialog.h"
#include "editor_window_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

namespace {

// Fixture for the dialog tests. The settings behind dax_settings() outlive a single test, so they
// are emptied before and after each one; otherwise a value saved by one test would show up as a
// stored value in the next.
class ConfigDialogTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        DaxSyntaxRegistry::build();
        dax_settings().clear();
    }
    void TearDown() override { dax_settings().clear(); }

    // Looked up again at every call, because the tests clear the settings in between;
    // get_or_add_group makes the group anew when it is gone.
    QtbConfigGroup &global() { return *dax_settings().get_or_add_group("global"); }
    // findChild matches the object name and the widget class together, so a name that belongs to
    // another kind of widget counts as missing. The failure message carries the name.
    template <class Widget> Widget *field(const char *name)
    {
        auto *found = dialog.findChild<Widget *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Built together with the fixture, so before SetUp runs. The tests therefore call setup()
    // themselves to load the settings into the fields.
    DaxConfigDialog dialog;
};

TEST_F(ConfigDialogTest, StoredValuesShowAndSaveBack)
{
    // Each row stores some settings, loads them into the dialog, may edit a field, saves, and then
    // compares one key.
    const struct
    {
        const char *case_name;
        std::function<void(QtbConfigGroup &)> store;
        // Null when the row saves the dialog just as setup() filled it.
        std::function<void(DaxConfigDialog &)> edit;
        const char *key;
        // The expected value as text, whatever type the entry is stored with.
        QString saved;
    } cases[] = {
        {"percent 75 shows the lines radio and saves percent 0",
         [](QtbConfigGroup &g) {
             // 75 is neither 50 nor 100, the two percentages that survive in the rows below, so
             // the dialog falls back to scrolling by lines, which is stored as percent 0.
             g.write_int("wheel_mouse_page_percent", 75);
             g.write_int("wheel_mouse_line_count", 3);
         },
         nullptr, "wheel_mouse_page_percent", "0"},
        {"percent 75 keeps the line count",
         [](QtbConfigGroup &g) {
             g.write_int("wheel_mouse_page_percent", 75);
             g.write_int("wheel_mouse_line_count", 3);
         },
         nullptr, "wheel_mouse_line_count", "3"},
        {"line count 0 is saved as 1", [](QtbConfigGroup &g) { g.write_int("wheel_mouse_page_percent", 75); }, nullptr,
         "wheel_mouse_line_count", "1"},
        {"a line count that is not a number is saved as 1",
         [](QtbConfigGroup &g) { g.write_int("wheel_mouse_page_percent", 75); },
         [](DaxConfigDialog &d) { d.findChild<QLineEdit *>("wheel_mouse_line_count")->setText("many"); },
         "wheel_mouse_line_count", "1"},
        {"the default is half a page", [](QtbConfigGroup &) {}, nullptr, "wheel_mouse_page_percent", "50"},
        {"full page", [](QtbConfigGroup &g) { g.write_int("wheel_mouse_page_percent", 100); }, nullptr,
         "wheel_mouse_page_percent", "100"},
        {"font size 20 is not offered: 6", [](QtbConfigGroup &g) { g.write_int("fontsize", 20); }, nullptr, "fontsize",
         "6"},
        {"font size 12 by default", [](QtbConfigGroup &) {}, nullptr, "fontsize", "12"},
        {"a missing keymap gives the first one", [](QtbConfigGroup &g) { g.write_string("keymap", "Emacs"); }, nullptr,
         "keymap", "Classic"},
        {"the keymap by default", [](QtbConfigGroup &) {}, nullptr, "keymap", "Windows"},
        {"stream selection is on as the editor reads it", [](QtbConfigGroup &) {}, nullptr, "stream_selection", "true"},
        {"tabs are shown by default", [](QtbConfigGroup &) {}, nullptr, "display_tabs", "true"},
        {"no backup files by default", [](QtbConfigGroup &) {}, nullptr, "backup_file_mode", "off"},
        {"backups in a sub directory", [](QtbConfigGroup &g) { g.write_string("backup_file_mode", "subdir"); }, nullptr,
         "backup_file_mode", "subdir"},
        {"backups switched on take the extension", [](QtbConfigGroup &) {},
         [](DaxConfigDialog &d) { d.findChild<QCheckBox *>("create_backup_files")->setChecked(true); },
         "backup_file_mode", "ext"},
        {"the make command", [](QtbConfigGroup &) {}, nullptr, "command_path_make", "make"},
        {"the include path", [](QtbConfigGroup &) {}, nullptr, "include_search_path", ".;$include;$qtdir/include"},
    };
    for (const auto &c : cases) {
        // One dialog serves all rows, so the settings are emptied and setup() must replace
        // whatever the row before left in the fields.
        dax_settings().clear();
        c.store(global());
        dialog.setup(&dax_settings());
        if (c.edit)
            c.edit(dialog);
        dialog.save_settings();
        // The raw entry is looked up first: the typed readers would hide a key that was never
        // written behind their fallback value.
        const QtbConfigValue *value = global().find_entry(c.key);
        ASSERT_NE(value, nullptr) << c.case_name;
        QString saved;
        // The stored type picks the reader. The fallbacks -1, false and the empty string are not
        // expected by any row, so a failed read cannot pass as a match.
        switch (value->type()) {
        case QtbConfigValue::Int:
            saved = QString::number(global().read_int(c.key, -1));
            break;
        case QtbConfigValue::Bool:
            saved = global().read_bool(c.key, false) ? "true" : "false";
            break;
        default:
            saved = global().read_string(c.key, QString());
        }
        EXPECT_EQ(saved.toStdString(), c.saved.toStdString()) << c.case_name;
    }
}

TEST_F(ConfigDialogTest, FieldsAreEnabledByTheirRadios)
{
    // With empty settings the wheel scrolls half a page, so the line count starts out disabled.
    dialog.setup(&dax_settings());
    auto *line_count = field<QLineEdit>("wheel_mouse_line_count");
    EXPECT_FALSE(line_count->isEnabled());
    field<QRadioButton>("scroll_lines")->setChecked(true);
    EXPECT_TRUE(line_count->isEnabled());

    auto *ext = field<QLineEdit>("backup_file_ext");
    auto *subdir = field<QLineEdit>("backup_file_subdir");
    // Backups are off by default, which disables the radios as well as the text fields.
    EXPECT_FALSE(field<QRadioButton>("backup_with_extension")->isEnabled());
    EXPECT_FALSE(ext->isEnabled());
    field<QCheckBox>("create_backup_files")->setChecked(true);
    EXPECT_TRUE(ext->isEnabled());
    // A field needs both the check box and its own radio; the extension radio is the one already
    // chosen.
    EXPECT_FALSE(subdir->isEnabled());
    field<QRadioButton>("backup_in_subdirectory")->setChecked(true);
    EXPECT_FALSE(ext->isEnabled());
    EXPECT_TRUE(subdir->isEnabled());
    // Disabling a field keeps its text, and both defaults are there although nothing was stored.
    EXPECT_EQ(ext->text(), "bak");
    EXPECT_EQ(subdir->text(), "backup");
}

TEST_F(ConfigDialogTest, ApplyAndOkTellCancelOnlyCloses)
{
    // The spy counts over the whole test: one signal from Apply, none from Cancel, a second from
    // OK.
    QSignalSpy changed(&dialog, &DaxConfigDialog::config_changed);
    dialog.setup(&dax_settings());
    dialog.show();
    auto *keymaps = field<QComboBox>("keymap");
    EXPECT_EQ(keymaps->count(), int(DaxKeymaps::all().size()));
    EXPECT_EQ(keymaps->itemText(0), "Classic");
    EXPECT_EQ(field<QComboBox>("fontsize")->itemText(13), "24");
    field<QCheckBox>("display_crosshair")->setChecked(true);
    QTest::mouseClick(field<QPushButton>("apply"), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(global().read_bool("display_crosshair", false));

    // Apply stored true; this unsaved change must be dropped by Cancel, so the stored value stays
    // true.
    field<QCheckBox>("display_crosshair")->setChecked(false);
    QTest::mouseClick(field<QPushButton>("cancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(global().read_bool("display_crosshair", false));

    // Loading again replaces the unchecked state left in the widget with the stored one.
    dialog.setup(&dax_settings());
    dialog.show();
    EXPECT_TRUE(field<QCheckBox>("display_crosshair")->isChecked());
    if (qEnvironmentVariableIsSet("DAX_TEST_PICTURES"))
        dialog.grab().save(QString::fromLocal8Bit(qgetenv("DAX_TEST_PICTURES")) + "/config_dialog.png");
    field<QCheckBox>("display_shaded_lines")->setChecked(true);
    QTest::mouseClick(field<QPushButton>("ok"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(global().read_bool("display_shaded_lines", false));
}

} // namespace
