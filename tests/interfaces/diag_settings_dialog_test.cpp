// The settings dialog of the diagnostics interface and its form: the form's
// widgets, the enabling rules, the accessors, the pages over a real A2L file
// (variants, signal selection with its filter, signal settings with rasters
// and rates, memory pages), the file dialogs and path menus, and configure's
// round trip into the interface's keys. Set VYR_FORM_PNG_DIR to have every
// page rendered there.
#include "core/description_kinds.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "forms/dialog_diag_if_settings_base.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_diag_if_settings.h"
#include "interfaces/widgets/vyr_signal_settings_table.h"
#include "settings/qtb_config.h"
#include "tests/app/form_test_support.h"
#include "tests/common/eventually.h"
#include "tests/common/test_support.h"
#include "tests/interfaces/diag_slave_support.h"
#include "vyr_test_shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <atomic>

using form_test::TextRow;

namespace {

using form_test::save_png;

// A test that reads this file starts with VYR_REQUIRE_TESTDATA, because the path leads into the
// configured test data and not into the test's own temporary folder.
QString cpp_demo_a2l()
{
    return vyr_test::configured_testdata_dir() + "/a2l/xcplite/test/fixtures/cpp_demo.a2l";
}

// Walks the direct children only. With visible_only set it drops items whose own hidden flag is
// set, which is what the filter and the show buttons change, so the result does not depend on
// which tab is in front or on the scroll position.
QStringList children_texts(QTreeWidgetItem *parent, int column, bool visible_only = false)
{
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
        if (!visible_only || !parent->child(i)->isHidden())
            texts << parent->child(i)->text(column);
    return texts;
}

// Compares column 0 exactly and returns the first match among the direct children, or nullptr.
// Some tests expect the nullptr; those that use the result at once rely on the name being in the
// list.
QTreeWidgetItem *child_named(QTreeWidgetItem *parent, const QString &name)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    return nullptr;
}

// A cell without an item yields an empty string instead of being skipped, so index n of the result
// is row n of the table. An empty string in an expected list therefore stands for a missing item
// as well as for an empty one.
QStringList column_texts(QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// Needs an item in column 0 of every row up to the match, as it is read without a check. Returns
// -1 when no row has the name.
int row_of(QTableWidget *table, const QString &name)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == name)
            return row;
    return -1;
}

// Finds the submenu by its title and the entry by its text, both compared exactly, so "10ms" does
// not hit "100ms". If nothing matches, the failure is recorded with both names and the test goes
// on.
void trigger(QMenu *menu, const QString &submenu, const QString &entry)
{
    for (QAction *action : menu->actions())
        if (action->menu() && action->menu()->title() == submenu)
            for (QAction *inner : action->menu()->actions())
                if (inner->text() == entry) {
                    inner->trigger();
                    // Leaves at once, so one call triggers one entry at most and the failure below
                    // is reached only when nothing matched.
                    return;
                }
    ADD_FAILURE() << submenu.toStdString() << " > " << entry.toStdString();
}

// A description file of the given text in the folder; its path.
QString written_file(const QTemporaryDir &dir, const char *name, const char *text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A non-fatal check, because the ASSERT macros return without a value and do not compile in a
    // function that returns a path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name;
    file.write(text);
    // The local QFile closes on return and writes out its buffer, so the caller can hand the path
    // on to a reader straight away.
    return path;
}

// Gives each test a diagnostics interface and two carriers it could run on, all built on one test
// shell. Tests that need the UDP carrier take carriers[1], so the order in which SetUp adds them
// is part of the contract.
class DiagSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        carriers.push_back(carrier("CAN", 1));
        carriers.push_back(carrier("Udp", 1));
        diag = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
    }
    // The file chooser and the program starter are set through free functions and outlive a test.
    // FileDialogsAndPathMenus installs lambdas that hold its locals by reference, so they have to
    // be replaced before another test can call them.
    void TearDown() override
    {
        set_interface_file_chooser({});
        set_program_starter({});
    }

    // Builds the carrier from a configuration group holding just its index and the active flag.
    // The group is a local and ends with this call. Type "Udp" with index 1 is the one the channel
    // combo shows as "Udp 1".
    std::unique_ptr<VyrSignalIf> carrier(const char *type, int index)
    {
        QtbConfigGroup group;
        group.write_int("index", index);
        group.write_bool("active", true);
        return create_signal_if(type, &group, &shell, &shell.notification);
    }

    // A dialog on the interface with the demo A2L read into its own working set.
    std::unique_ptr<VyrDialogDiagIfSettings> dialog_on_demo()
    {
        // The dialog is returned hidden. Callers set the reference list first and then call
        // show(), so that the pages they visit start from the followed objects.
        auto dialog = std::make_unique<VyrDialogDiagIfSettings>(nullptr, "DiagSettings", true);
        dialog->set_interface(diag.get());
        dialog->set_active(true);
        dialog->add_description_file(cpp_demo_a2l());
        return dialog;
    }

    // Members are destroyed in reverse order: the interface first, then the carriers, then the
    // shell. The interface and the carriers were both given pointers to the shell and its
    // notification, so the shell has to be declared first.
    vyr_test::VyrTestShell shell;
    std::vector<std::unique_ptr<VyrSignalIf>> carriers;
    std::unique_ptr<VyrDiagIf> diag;
};

} // namespace

// Tests the bare form without the dialog class that adds the behaviour, so what is checked here is
// what the form itself builds: names, texts, layout, read-only flags and focus order.
TEST(DiagSettingsForm, WidgetsTextsAndLayout)
{
    DialogDiagIfSettingsBase named(nullptr, "given");
    EXPECT_EQ(named.objectName(), QString("given"));
    DialogDiagIfSettingsBase form;
    EXPECT_EQ(form.objectName(), QString("DialogDiagIfSettingsBase"));
    EXPECT_EQ(form.windowTitle(), QString("Diagnostic Interface Settings"));
    EXPECT_TRUE(form.isSizeGripEnabled());
    form_test::expect_initial_size(&form, QSize(654, 456));
    // Each row pairs an object name with its expected text; the entries of a combo box are joined
    // with "|". In Qt a single "&" marks the shortcut letter, while "&&" stands for a literal
    // ampersand, so the seed and key box reads "Use Seed & Key" on screen.
    static const TextRow texts[] = {
        {"cb_activate", "Activate this Connection"},
        {"TextLabel4", "Hardware Interface:"},
        {"TextLabel3", "Description Files:"},
        {"TextLabel1_2", "Symbol File:"},
        {"textLabel1", "Script File:"},
        {"pb_select_db_file", ""},
        {"textLabel1_3", "Filter Text:"},
        {"pb_show_all", "Show All"},
        {"pb_show_selected", "Show Selected"},
        {"textLabel1_2", "Memory Pages"},
        {"pb_action_insert", "Insert"},
        {"pb_action_edit", "Edit"},
        {"pb_action_delete", "Delete"},
        {"cb_seed_key", "Use Seed && Key"},
        {"textLabel1_5", "DLL File:"},
        {"cb_generate_output_files", "Generate Output Files"},
        {"tl_dbc", "DBC File:"},
        {"tl_gen_script", "Script Code:"},
        {"tl_gen_suppl", "Supplementary File:"},
        {"textLabel1_4", "On communication error:"},
        {"combo_fail_action", "Stop Measurement|Stop Interface|Reconnect"},
        {"textLabel2", "Reconnect Time:"},
        {"textLabel3", "s"},
        {"textLabel2_2", "Options:"},
        {"pb_help", "&Help"},
        {"pb_ok", "&OK"},
        {"pb_cancel", "&Cancel"},
    };
    form_test::expect_texts(&form, texts);
    // Joining object name and title in one string ties them together: a page that keeps its title
    // but changes places with another fails the comparison just as a wrong title does.
    QStringList tabs;
    for (int i = 0; i < form.tab_main->count(); ++i)
        tabs << form.tab_main->widget(i)->objectName() + "=" + form.tab_main->tabText(i);
    EXPECT_EQ(tabs,
              QStringList({"tab_global=Global", "tab_variants=Variants", "tab_signal_selection=Signal Selection",
                           "tab_memory=Memory Pages", "tab_services=Predefined Services",
                           "tab_signal_settings=Signal Settings", "tab_protocol_options=Protocol Options"}));
    EXPECT_EQ(form.lv_entities->headerItem()->text(4), QString("Description"));
    EXPECT_EQ(form.lv_entities->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_EQ(form.table_actions->rowCount(), 0);
    EXPECT_EQ(form.table_actions->horizontalHeaderItem(1)->text(), QString("Service Name"));
    EXPECT_EQ(form.te_options->font().family(), QString("Courier New"));
    // The form leaves this page without layout and children. The table on it belongs to the dialog
    // class and is reached through signal_settings_table(), so a widget added to the form here
    // would share the page with that table.
    EXPECT_EQ(form.tab_signal_settings->layout(), nullptr);
    EXPECT_TRUE(form.tab_signal_settings->children().isEmpty());
    for (QLineEdit *field :
         {form.le_symbol_file, form.le_script_file, form.le_dll_file, form.le_dbc_file, form.le_gen_script_file})
        EXPECT_TRUE(field->isReadOnly()) << field->objectName().toStdString();
    // Unlike the five fields above, which are filled through their buttons and menus, the
    // supplementary file can also be typed in.
    EXPECT_FALSE(form.le_gen_suppl_file->isReadOnly());
    EXPECT_TRUE(form.pb_ok->isDefault());
    form_test::expect_spacing(&form, "DialogDiagIfSettingsBaseLayout", 11, 6);
    form_test::expect_spacing(&form, "tab_servicesLayout", 11, 6);
    form_test::expect_spacing(&form, "layout30", 0, 6);

    // Creation order is the focus order.
    const QStringList order{"tab_main",
                            "cb_activate",
                            "cb_channel",
                            "lb_db_files",
                            "pb_select_db_file",
                            "pb_popup_db",
                            "le_symbol_file",
                            "pb_select_symbol_file",
                            "pb_popup_symbol",
                            "le_script_file",
                            "pb_select_script_file",
                            "pb_popup_script",
                            "lv_groups",
                            "le_filter",
                            "pb_show_all",
                            "pb_show_selected",
                            "lv_entities",
                            "lv_memory_list",
                            "table_actions",
                            "pb_action_insert",
                            "pb_action_edit",
                            "pb_action_delete",
                            "cb_seed_key",
                            "le_dll_file",
                            "pb_select_dll",
                            "pb_popup_dll",
                            "cb_generate_output_files",
                            "le_dbc_file",
                            "pb_select_dbc",
                            "pb_popup_dbc",
                            "le_gen_script_file",
                            "pb_select_gen_script",
                            "pb_popup_gen_script",
                            "le_gen_suppl_file",
                            "pb_select_gen_suppl",
                            "pb_popup_gen_suppl",
                            "combo_fail_action",
                            "le_reconnect_time",
                            "te_options",
                            "pb_help",
                            "pb_ok",
                            "pb_cancel"};
    EXPECT_EQ(form_test::focus_order(&form, order), order);

    // Translating again must set the texts in place. If it appended the fail actions instead, the
    // combo would hold six entries rather than three, and the index 2 that stands for "Reconnect"
    // would no longer be the last one.
    const QStringList before = form_test::all_texts(&form);
    QMetaObject::invokeMethod(&form, "languageChange");
    EXPECT_EQ(form_test::all_texts(&form), before);
    EXPECT_EQ(form.combo_fail_action->count(), 3);
    EXPECT_EQ(form.combo_fail_action->itemText(2), QString("Reconnect"));
}

// One dialog goes through all the cases, so a widget enabled by one row has to be disabled again
// by a later one. Each row therefore sets all six inputs, and none is left over from the row
// before.
TEST_F(DiagSettings, EnablingFollowsActivationSeedKeyFailActionAndReadableFiles)
{
    QTemporaryDir dir;
    const QString readable = dir.filePath("ok.map");
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. It stays empty: the rule tested is that the file can be opened for reading,
    // whatever it contains.
    QFile(readable).open(QIODevice::WriteOnly);
    VyrDialogDiagIfSettings dialog;
    // The dialog is never shown in this test, so isVisible() would be false for every widget.
    // isVisibleTo() tells whether the widget would appear along with the dialog, and these two
    // would not while output files are switched off.
    EXPECT_FALSE(dialog.cb_generate_output_files->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.le_dbc_file->isVisibleTo(&dialog));
    struct Case
    {
        const char *what;
        bool active, seed_key, generate;
        int fail_action;
        // An empty path counts as no file and does not block OK. A path that is given has to be
        // readable, but only while the connection is active: the row "off" has missing.map and
        // still expects OK to be enabled.
        QString symbol, script;
        // The expected results. Everything but ok needs the connection active: channel needs
        // nothing more, dll also needs seed_key, dbc needs generate, and reconnect needs fail
        // action 2. With fail action 1 in the row "seed&key" the reconnect time stays disabled.
        bool channel, dll, dbc, reconnect, ok;
    } cases[] = {
        {"off", false, true, true, 2, "missing.map", "", false, false, false, false, true},
        {"on", true, false, false, 0, "", "", true, false, false, false, true},
        {"seed&key", true, true, false, 1, readable, "", true, true, false, false, true},
        {"outputs, reconnect", true, false, true, 2, "", readable, true, false, true, true, true},
        {"unreadable symbol file", true, false, false, 0, "missing.map", "", true, false, false, false, false},
        {"unreadable script", true, false, false, 0, "", "missing.sig", true, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialog.set_active(c.active);
        dialog.set_use_seed_key(c.seed_key);
        dialog.set_generate_output_files(c.generate);
        dialog.set_fail_action(c.fail_action);
        dialog.set_symbol_file(c.symbol);
        dialog.set_script_file(c.script);
        // These widgets stand for all that follows the activation alone. A few of each kind are
        // picked: fields, select buttons, popup buttons, combos and the options text.
        for (QWidget *widget :
             std::initializer_list<QWidget *>{dialog.cb_channel, dialog.lb_db_files, dialog.le_symbol_file,
                                              dialog.pb_select_symbol_file, dialog.pb_popup_script, dialog.pb_popup_db,
                                              dialog.cb_seed_key, dialog.combo_fail_action, dialog.te_options})
            EXPECT_EQ(widget->isEnabled(), c.channel) << widget->objectName().toStdString();
        EXPECT_EQ(dialog.le_dll_file->isEnabled(), c.dll);
        EXPECT_EQ(dialog.pb_popup_dll->isEnabled(), c.dll);
        EXPECT_EQ(dialog.le_dbc_file->isEnabled(), c.dbc);
        EXPECT_EQ(dialog.pb_select_gen_suppl->isEnabled(), c.dbc);
        EXPECT_EQ(dialog.le_reconnect_time->isEnabled(), c.reconnect);
        EXPECT_EQ(dialog.pb_ok->isEnabled(), c.ok);
        // Help and Cancel stay usable in every case, also when an unreadable file blocks OK, so
        // the user can always leave the dialog.
        EXPECT_TRUE(dialog.pb_help->isEnabled());
        EXPECT_TRUE(dialog.pb_cancel->isEnabled());
    }
}

TEST_F(DiagSettings, Accessors)
{
    VyrDialogDiagIfSettings dialog;
    // The combo lists the carriers even though no interface was set on this dialog. It shows
    // readable names, while channel_name() takes and returns the id from make_id(); the next
    // checks hold the two apart.
    EXPECT_EQ(form_test::text_of(dialog.cb_channel), QString("CAN 1|Udp 1"));
    dialog.set_channel_name(QString::fromStdString(carriers[1]->make_id()));
    EXPECT_EQ(dialog.cb_channel->currentText(), QString("Udp 1"));
    EXPECT_EQ(dialog.channel_name(), QString::fromStdString(carriers[1]->make_id()));
    // A carrier deleted since is kept as the configured one.
    dialog.set_channel_name("CAN7");
    EXPECT_EQ(dialog.cb_channel->currentText(), QString("CAN7"));
    EXPECT_EQ(dialog.channel_name(), QString("CAN7"));

    // The combo has the indexes 0 to 2, so 5 is out of range. The result has to be the first entry
    // and not a combo without a current entry, since fail_action() is read back as an index.
    dialog.set_fail_action(5);
    EXPECT_EQ(dialog.combo_fail_action->currentText(), QString("Stop Measurement"));
    EXPECT_EQ(dialog.fail_action(), 0);
    dialog.set_fail_action(2);
    EXPECT_EQ(dialog.fail_action(), 2);
    // Text that is not a number, an empty field, zero and a negative number all read as 1, so a
    // reconnect time of less than one second never leaves the dialog.
    for (const char *text : {"abc", "0", "", "-4"}) {
        dialog.le_reconnect_time->setText(text);
        EXPECT_EQ(dialog.reconnect_time(), 1) << text;
    }
    dialog.set_reconnect_time(30);
    EXPECT_EQ(dialog.reconnect_time(), 30);

    // After the flag is reset, adding a.a2l again and adding an empty name must change nothing:
    // the list keeps two entries, the flag stays clear, and the entry already present becomes the
    // current row, here row 0. An index past the end gives an empty string.
    dialog.add_description_file("a.a2l");
    dialog.add_description_file("b.odx");
    dialog.reset_description_list_changed();
    dialog.add_description_file("a.a2l");
    dialog.add_description_file("");
    EXPECT_EQ(dialog.lb_db_files->count(), 2);
    EXPECT_EQ(dialog.lb_db_files->currentRow(), 0);
    EXPECT_FALSE(dialog.description_list_changed());
    EXPECT_EQ(dialog.description_file(1), QString("b.odx"));
    EXPECT_EQ(dialog.description_file(2), QString());

    QSignalSpy help(&dialog, &VyrDialogDiagIfSettings::activate_help_context);
    dialog.pb_help->click();
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.front().front().toString(), QString("DiagIfSettingsDialog"));
}

// Walks through the pages in one long session. The steps build on each other: what is selected on
// the selection page decides the rows of the settings page, and row numbers used later hold only
// for the selection made before.
TEST_F(DiagSettings, PagesOverTheDemoDescription)
{
    VYR_REQUIRE_TESTDATA();
    // A followed object the description lacks, and one on a raster.
    VyrDiagSettingsDialog::EntityChoice gone, speed;
    gone.name = "gone_variable";
    speed.name = "speed";
    speed.raster = "SigGen1";
    std::unique_ptr<VyrDialogDiagIfSettings> dialog = dialog_on_demo();
    dialog->set_reference_list({gone, speed});
    dialog->show();

    dialog->tab_main->setCurrentWidget(dialog->tab_variants);
    ASSERT_NE(dialog->working_set(), nullptr);
    ASSERT_EQ(dialog->lv_groups->topLevelItemCount(), 1);
    QTreeWidgetItem *project = dialog->lv_groups->topLevelItem(0);
    EXPECT_EQ(project->text(0), QString("Project"));
    ASSERT_EQ(project->childCount(), 1);
    // The tree comes up ready to use: the project is expanded and its only module is selected
    // without a click. The pages that follow show that module's objects and memory.
    EXPECT_TRUE(project->isExpanded());
    QTreeWidgetItem *module = project->child(0);
    EXPECT_EQ(module->text(0), QString("Module"));
    EXPECT_EQ(module->text(1), QString("cpp_demo"));
    EXPECT_TRUE(module->isSelected());
    save_png(dialog.get(), "diag_settings_variants");

    dialog->tab_main->setCurrentWidget(dialog->tab_memory);
    ASSERT_EQ(dialog->lv_memory_list->topLevelItemCount(), 4);
    QTreeWidgetItem *epk = dialog->lv_memory_list->topLevelItem(0);
    EXPECT_EQ(epk->text(0), QString("epk"));
    // Address and size are hexadecimal with an "H" behind them, and the two trailing blanks belong
    // to the text. The columns are right-aligned, so the blanks keep the digits off the edge.
    EXPECT_EQ(epk->text(1), QString("80000000H  "));
    EXPECT_EQ(epk->text(2), QString("8H  "));
    EXPECT_EQ(epk->text(3), QString("Flash/Data/Intern"));
    for (int column : {1, 2})
        EXPECT_TRUE(dialog->lv_memory_list->headerItem()->textAlignment(column) & Qt::AlignRight) << column;
    save_png(dialog.get(), "diag_settings_memory");

    dialog->tab_main->setCurrentWidget(dialog->tab_signal_selection);
    ASSERT_EQ(dialog->lv_entities->topLevelItemCount(), 2);
    QTreeWidgetItem *root = dialog->lv_entities->topLevelItem(0);
    EXPECT_EQ(root->text(0), QString("Measurements"));
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(dialog->lv_entities->topLevelItem(1)->text(0), QString("Characteristics"));
    // A followed object that the description lacks is put at the end of the list, selected like
    // the others. That is what lets the user deselect it further down and so drop it.
    const QStringList names = children_texts(root, 0);
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.front(), QString("SigGen1.value_"));
    EXPECT_EQ(names.back(), QString("gone_variable"));
    QTreeWidgetItem *counter = child_named(root, "counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->text(1), QString("5.20000"));
    EXPECT_EQ(counter->text(2), QString("16"));
    EXPECT_EQ(counter->text(3), QString("UInt/LE"));
    EXPECT_EQ(counter->text(4), QString("Mainloop loop counter"));
    EXPECT_TRUE(child_named(root, "speed")->isSelected());
    EXPECT_TRUE(child_named(root, "gone_variable")->isSelected());
    EXPECT_FALSE(counter->isSelected());

    // The filter takes effect when its timer fires, case-sensitively.
    QTest::keyClicks(dialog->le_filter, "siggen");
    // Typing alone hides nothing; the full count right after the key strokes shows that the filter
    // is still waiting for its timer.
    EXPECT_EQ(children_texts(root, 0, true).size(), names.size());
    QTRY_VERIFY_WITH_TIMEOUT(child_named(root, "SigGen1.value_")->isHidden(), vyr_test::patience_ms);
    // With "siggen" even the two selected objects are hidden, since being selected does not exempt
    // an item from the filter.
    EXPECT_TRUE(children_texts(root, 0, true).isEmpty());
    // Show All acts at once, without the timer: it empties the filter field and brings every item
    // back, so the checks below need no waiting.
    dialog->pb_show_all->click();
    EXPECT_TRUE(dialog->le_filter->text().isEmpty());
    EXPECT_EQ(children_texts(root, 0, true).size(), names.size());
    // The filter looks for the text anywhere and beyond the name: "counter" stays although its
    // name has no "loop", because its description reads "Mainloop loop counter".
    dialog->le_filter->setText("loop");
    QTRY_COMPARE_WITH_TIMEOUT(children_texts(root, 0, true),
                              QStringList({"counter", "loop_cycletime", "loop_histogram"}), vyr_test::patience_ms);
    // Show Selected goes by the selection and not by the filter: the filter was "loop" a moment
    // ago, and neither speed nor gone_variable contains it.
    dialog->pb_show_selected->click();
    EXPECT_EQ(children_texts(root, 0, true), QStringList({"speed", "gone_variable"}));
    dialog->pb_show_all->click();

    // Selected in the opposite order to the list, where temperature comes before counter. The
    // table has to follow the list, so counter ends up in the last row.
    counter->setSelected(true);
    child_named(root, "temperature")->setSelected(true);
    save_png(dialog.get(), "diag_settings_selection");

    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    VyrSignalSettingsTable *table = dialog->signal_settings_table();
    // The followed objects first, then the new ones in the order of the list.
    EXPECT_EQ(table->columnCount(), 4);
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(column_texts(table, 0), QStringList({"gone_variable", "speed", "temperature", "counter"}));
    EXPECT_EQ(column_texts(table, 1), QStringList({"POLLING", "SigGen1", "POLLING", "POLLING"}));
    // The entries taken from the reference list never had has_rate set and show no rate. Objects
    // newly chosen on the selection page start with polling at 1000.
    EXPECT_EQ(column_texts(table, 2), QStringList({"", "", "1000", "1000"}));
    EXPECT_EQ(column_texts(table, 3),
              QStringList({"", "Speed in km/h", "Motor temperature in °C", "Mainloop loop counter"}));
    // The icon marks an object that the current layer does not have. gone_variable carries it,
    // temperature, which was found, does not.
    EXPECT_FALSE(table->item(0, 0)->icon().isNull());
    EXPECT_TRUE(table->item(2, 0)->icon().isNull());
    // A row on a raster has no polling rate to show, so its raster cell covers the rate column as
    // well and spans two. A polling row keeps the two cells apart.
    EXPECT_EQ(table->columnSpan(1, 1), 2);
    EXPECT_EQ(table->columnSpan(2, 1), 1);
    EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(table->item(2, 2)->flags() & Qt::ItemIsEditable);

    // Raster on the counter, then 10 ms polling on the two selected rows only.
    table->clearSelection();
    // Row 3 is the counter. The menu is made after the row is selected and made anew for the next
    // selection, because its entries act on the selected rows.
    table->selectRow(3);
    std::unique_ptr<QMenu> menu(dialog->make_signal_settings_menu());
    trigger(menu.get(), "Set Raster", "mainloop");
    EXPECT_EQ(table->item(3, 1)->text(), QString("mainloop"));
    EXPECT_EQ(table->columnSpan(3, 1), 2);
    table->clearSelection();
    // In this mode selectRow() adds to the selection. In the usual extended selection the second
    // call would replace the first, and only row 2 would get the new rate.
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    table->selectRow(1);
    table->selectRow(2);
    menu.reset(dialog->make_signal_settings_menu());
    trigger(menu.get(), "Set Polling Rate", "10ms");
    // Setting a polling rate takes a row off its raster: speed was on SigGen1 and is now polled.
    // Rows 0 and 3 were not selected and keep what they had.
    EXPECT_EQ(column_texts(table, 1), QStringList({"POLLING", "POLLING", "POLLING", "mainloop"}));
    EXPECT_EQ(table->item(1, 2)->text(), QString("10"));
    EXPECT_EQ(table->item(2, 2)->text(), QString("10"));
    // Once the row is polled again its span has to be undone, or the raster cell would go on
    // covering the new rate.
    EXPECT_EQ(table->columnSpan(1, 1), 1);
    EXPECT_TRUE(dialog->references_changed());
    save_png(dialog.get(), "diag_settings_signal_settings");

    // Deselecting an object removes its row.
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_selection);
    child_named(root, "gone_variable")->setSelected(false);
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    EXPECT_EQ(column_texts(table, 0), QStringList({"speed", "temperature", "counter"}));

    // The list comes back in the order of the table's rows. The counter still carries its rate of
    // 1000 although it is on a raster: the rate is only hidden, so that switching back to polling
    // has a value to show.
    const std::vector<VyrDiagSettingsDialog::EntityChoice> entries = dialog->reference_list();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QString("speed"));
    EXPECT_TRUE(entries[0].raster.isEmpty());
    EXPECT_EQ(entries[0].rate, 10);
    EXPECT_EQ(entries[1].rate, 10);
    EXPECT_EQ(entries[2].raster, QString("mainloop"));
    EXPECT_EQ(entries[2].rate, 1000);

    dialog->tab_main->setCurrentWidget(dialog->tab_protocol_options);
    save_png(dialog.get(), "diag_settings_protocol_options");
    dialog->tab_main->setCurrentWidget(dialog->tab_services);
    save_png(dialog.get(), "diag_settings_services");
    dialog->tab_main->setCurrentWidget(dialog->tab_global);
    save_png(dialog.get(), "diag_settings_global");
    // The demo file was read completely, so the dialog hands its working set over; a half-read one
    // is held back.
    EXPECT_NE(dialog->take_working_set(), nullptr);
}

TEST_F(DiagSettings, AHalfReadWorkingSetIsShownButNotHandedOver)
{
    QTemporaryDir dir;
    // Only the data type of the measurement is unknown. The project and the module around it are
    // well formed, so reading gets far enough to leave something that can be shown.
    const QString broken = written_file(
        dir, "broken.a2l",
        "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
        "/begin MEASUREMENT bad \"\" NO_SUCH_TYPE NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 0x1000 /end MEASUREMENT\n"
        "/end MODULE\n/end PROJECT\n");
    VyrDialogDiagIfSettings dialog(nullptr, "DiagSettings", true);
    dialog.set_interface(diag.get());
    dialog.add_description_file(broken);
    dialog.tab_main->setCurrentWidget(dialog.tab_variants);
    EXPECT_NE(dialog.working_set(), nullptr) << "what was read is shown";
    EXPECT_EQ(dialog.take_working_set(), nullptr) << "the interface reads the files itself and reports the error";
}

// The dialog reads the files into a working set of its own and takes the
// first module that describes a protocol on any transport: one of XCP on CAN
// after it does not win over it.
TEST_F(DiagSettings, TheOwnWorkingSetTakesTheFirstModuleOfAProtocolOnAnyTransport)
{
    QTemporaryDir dir;
    // The three modules tell the possible rules apart by a single name: taking the first module of
    // any kind gives "plain", which has no IF_DATA; preferring CAN gives "on_can"; only the first
    // module with a protocol gives "on_udp".
    const QString path = written_file(
        dir, "two.a2l",
        "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n"
        "/begin MODULE plain \"\"\n/end MODULE\n"
        "/begin MODULE on_udp \"\"\n/begin IF_DATA XCP /begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" "
        "/end XCP_ON_UDP_IP /end IF_DATA\n/end MODULE\n"
        "/begin MODULE on_can \"\"\n/begin IF_DATA XCP /begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE "
        "0x7E1 BAUDRATE 500000 /end XCP_ON_CAN /end IF_DATA\n/end MODULE\n/end PROJECT\n");
    VyrDialogDiagIfSettings dialog(nullptr, "DiagSettings", true);
    dialog.set_interface(diag.get());
    // The UDP carrier named: the module on CAN would be the wrong one for it.
    const int udp = dialog.cb_channel->findData(QString::fromStdString(carriers[1]->make_id()));
    ASSERT_GE(udp, 0);
    dialog.cb_channel->setCurrentIndex(udp);
    dialog.add_description_file(path);
    dialog.tab_main->setCurrentWidget(dialog.tab_variants);
    ASSERT_NE(dialog.working_set(), nullptr);
    ASSERT_NE(dialog.working_set()->layer(), nullptr);
    EXPECT_STREQ(dialog.working_set()->layer()->name().c_str(), "on_udp");
}

// Takes one row through every way of changing it: raster editor, rate editor, a value set
// directly, and a typed one. The starting rate of 250 differs from the default of 1000, so a rate
// that was lost and filled in again would be noticed.
TEST_F(DiagSettings, RasterEditorOffersPollingAndTheEvents)
{
    VYR_REQUIRE_TESTDATA();
    VyrDiagSettingsDialog::EntityChoice counter;
    counter.name = "counter";
    counter.has_rate = true;
    counter.rate = 250;
    std::unique_ptr<VyrDialogDiagIfSettings> dialog = dialog_on_demo();
    dialog->set_reference_list({counter});
    dialog->show();
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    VyrSignalSettingsTable *table = dialog->signal_settings_table();
    ASSERT_EQ(table->rowCount(), 1);
    table->setCurrentCell(0, 1);
    table->editItem(table->item(0, 1));
    auto *combo = table->findChild<QComboBox *>("combo_raster");
    ASSERT_NE(combo, nullptr);
    // POLLING is entry 0 and the events follow from entry 1, so an event's place in the combo is
    // one more than its place among the events.
    EXPECT_EQ(form_test::text_of(combo), QString("POLLING|SigGen1|SigGen2|mainloop"));
    EXPECT_EQ(combo->currentText(), QString("POLLING"));
    combo->setCurrentIndex(3);
    // Qt emits activated() only when a user picks an entry, not on setCurrentIndex(), so the test
    // emits it itself to make the table take the choice.
    emit combo->activated(3);
    EXPECT_EQ(table->item(0, 1)->text(), QString("mainloop"));
    EXPECT_EQ(table->columnSpan(0, 1), 2);
    EXPECT_EQ(dialog->reference_list().front().raster, QString("mainloop"));
    // The first event is an event too, not polling.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A closed editor is deleted later and not at once. The deferred deletions are carried out
    // first, because findChild() could otherwise return the old combo, which has the same object
    // name.
    table->editItem(table->item(0, 1));
    combo = table->findChild<QComboBox *>("combo_raster");
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(dialog->reference_list().front().raster, QString("SigGen1"));

    // Back to polling: the rate shows again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    table->editItem(table->item(0, 1));
    combo = table->findChild<QComboBox *>("combo_raster");
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(table->item(0, 1)->text(), QString("POLLING"));
    EXPECT_EQ(table->columnSpan(0, 1), 1);
    // While the row was on a raster the rate was out of sight but not lost: the original 250 comes
    // back, not the default.
    EXPECT_EQ(table->item(0, 2)->text(), QString("250"));

    // The rate's editor opens on the rate shown.
    table->setCurrentCell(0, 2);
    table->editItem(table->item(0, 2));
    auto *rate_editor = table->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(rate_editor, nullptr);
    EXPECT_EQ(rate_editor->text(), QString("250"));
    // Escape closes the editor without taking anything over, so the next step starts from a plain
    // cell.
    QTest::keyClick(rate_editor, Qt::Key_Escape);
    table->item(0, 2)->setText("75");
    // The handler is called by hand with the row and column of the rate cell, as the text was set
    // on the item and not through an editor. The reference list then has to report 75.
    dialog->signal_settings_value_changed(0, 2);
    EXPECT_EQ(dialog->reference_list().front().rate, 75);
    std::unique_ptr<QMenu> menu(dialog->make_signal_settings_menu());
    QStringList rates;
    // These texts are also what trigger() looks for, so tests that pass "10ms" or "50ms" depend on
    // this exact spelling.
    for (QAction *action : menu->findChild<QMenu *>("menu_polling_rate")->actions())
        rates << action->text();
    EXPECT_EQ(rates, QStringList({"1000ms", "500ms", "100ms", "50ms", "10ms"}));
    menu->findChild<QAction *>("action_select_all")->trigger();
    EXPECT_TRUE(table->item(0, 0)->isSelected());

    // A rate typed into its editor is taken with Return.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    table->editItem(table->item(0, 2));
    rate_editor = table->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(rate_editor, nullptr);
    // Replaces the text instead of adding to it; without this the old digits could stay in front
    // of or behind the 40.
    rate_editor->selectAll();
    QTest::keyClicks(rate_editor, "40");
    QTest::keyClick(rate_editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits on a queued call
    EXPECT_EQ(table->item(0, 2)->text(), QString("40"));
    EXPECT_EQ(dialog->reference_list().front().rate, 40);

    // A click on a cell selects its whole row.
    table->clearSelection();
    // The click lands in column 0 and the check looks at column 3, the last one. The rectangle is
    // in viewport coordinates, so the viewport has to receive the click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->item(0, 0)).center());
    EXPECT_TRUE(table->item(0, 3)->isSelected());
}

namespace {

// A Qt message handler is a plain function pointer and cannot capture anything, so what it
// collects has to live outside the test.
QStringList g_span_warnings;

// Keeps warnings that mention a span and drops every other message while it is installed, which is
// why the test installs it for a single step only.
void catch_span_warning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg && text.contains("span"))
        g_span_warnings << text;
}

} // namespace

// A polling row spans no cells, and the table asks for no one-cell span,
// which Qt would refuse with a warning on the console.
TEST_F(DiagSettings, PollingRowsAskForNoSpan)
{
    VYR_REQUIRE_TESTDATA();
    VyrDiagSettingsDialog::EntityChoice counter;
    counter.name = "counter";
    std::unique_ptr<VyrDialogDiagIfSettings> dialog = dialog_on_demo();
    dialog->set_reference_list({counter});
    dialog->show();
    g_span_warnings.clear();
    // The handler covers only the switch to the settings page, which is where the table gets its
    // rows. The previous handler is put back before anything is checked, so messages from later
    // steps come out as usual.
    const QtMessageHandler previous = qInstallMessageHandler(catch_span_warning);
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    qInstallMessageHandler(previous);
    VyrSignalSettingsTable *table = dialog->signal_settings_table();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->columnSpan(0, 1), 1);
    EXPECT_TRUE(g_span_warnings.isEmpty()) << g_span_warnings.join('\n').toStdString();
}

TEST_F(DiagSettings, ALookAtTheSignalSelectionKeepsTheRowsChosenInTheSignalSettings)
{
    VYR_REQUIRE_TESTDATA();
    VyrDiagSettingsDialog::EntityChoice speed, counter;
    speed.name = "speed";
    counter.name = "counter";
    std::unique_ptr<VyrDialogDiagIfSettings> dialog = dialog_on_demo();
    dialog->set_reference_list({speed, counter});
    dialog->show();
    VyrSignalSettingsTable *table = dialog->signal_settings_table();
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    ASSERT_EQ(column_texts(table, 0), QStringList({"speed", "counter"}));
    // Row 1 is the counter. The rest of the test depends on this selection surviving the visit to
    // the other page.
    table->selectRow(1);

    // Only looked at, nothing chosen anew: the table and its chosen row stay,
    // and a polling rate set afterwards goes to that row.
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_selection);
    // Makes sure the selection page was really filled. Without this the test could pass merely
    // because the visit did nothing.
    ASSERT_EQ(dialog->lv_entities->topLevelItemCount(), 2);
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    EXPECT_EQ(column_texts(table, 0), QStringList({"speed", "counter"}));
    std::unique_ptr<QMenu> menu(dialog->make_signal_settings_menu());
    trigger(menu.get(), "Set Polling Rate", "50ms");
    // Only row 1 has the rate. Had the table been rebuilt on the way back, the selection would be
    // gone and the menu would have had no row to act on.
    EXPECT_EQ(column_texts(table, 2), QStringList({"", "50"}));
}

// The choice is kept by name and not by description object, so it survives a change to a layer
// that lacks those objects. Descriptions and icons are looked up anew for the layer in use.
TEST_F(DiagSettings, AnotherVariantKeepsTheChoiceByNameAndShowsItsOwnObjects)
{
    VYR_REQUIRE_TESTDATA();
    VyrDiagSettingsDialog::EntityChoice speed;
    speed.name = "speed";
    std::unique_ptr<VyrDialogDiagIfSettings> dialog = dialog_on_demo();
    dialog->set_reference_list({speed});
    dialog->show();
    VyrSignalSettingsTable *table = dialog->signal_settings_table();
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    EXPECT_EQ(column_texts(table, 3), QStringList({"Speed in km/h"}));

    // An object chosen, then the project instead of its module: the
    // project has no objects of its own.
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_selection);
    child_named(dialog->lv_entities->topLevelItem(0), "counter")->setSelected(true);
    dialog->tab_main->setCurrentWidget(dialog->tab_variants);
    QTreeWidgetItem *project = dialog->lv_groups->topLevelItem(0);
    // Chooses a variant with a real mouse click. The position comes from visualItemRect(), which
    // is in viewport coordinates, so the Variants page has to be in front when this is called.
    auto click = [&dialog](QTreeWidgetItem *item) {
        QTest::mouseClick(dialog->lv_groups->viewport(), Qt::LeftButton, {},
                          dialog->lv_groups->visualItemRect(item).center());
    };
    click(project);
    // The items of the variants tree are DiagGroupItem and know their layer. Comparing the
    // pointers shows that the working set has moved to exactly the clicked one.
    ASSERT_EQ(dialog->working_set()->layer(), static_cast<DiagGroupItem *>(project)->layer());
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    // Both names stay, the counter chosen just before included, but their descriptions are empty
    // and the icon appears, as the project has neither object.
    EXPECT_EQ(column_texts(table, 0), QStringList({"speed", "counter"}));
    EXPECT_EQ(column_texts(table, 3), QStringList({"", ""}));
    EXPECT_FALSE(table->item(0, 0)->icon().isNull());

    // Back on the module, its objects describe the rows again.
    dialog->tab_main->setCurrentWidget(dialog->tab_variants);
    click(project->child(0));
    dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
    EXPECT_EQ(column_texts(table, 3), QStringList({"Speed in km/h", "Mainloop loop counter"}));
    EXPECT_TRUE(table->item(0, 0)->icon().isNull());
}

TEST_F(DiagSettings, FileDialogsAndPathMenus)
{
    QTemporaryDir dir;
    const QString a2l = dir.filePath("ecu.a2l");
    const QString map = dir.filePath("ecu.map");
    for (const QString &file : {a2l, map})
        QFile(file).open(QIODevice::WriteOnly);
    QStringList answers;
    QStringList captions;
    // Stands in for the file dialog: it notes the caption with the first of the filters and
    // returns the next prepared answer. With no answer left it returns an empty string, which the
    // dialog takes as cancelled.
    set_interface_file_chooser([&](QWidget *, const QString &caption, const QString &, const QString &filter) {
        captions << caption + " | " + filter.section(";;", 0, 0);
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    VyrDialogDiagIfSettings dialog;
    // All three switches are needed, as a disabled button ignores click() and the fields for the
    // DLL and the output files are enabled only by their own check boxes.
    dialog.set_active(true);
    dialog.set_use_seed_key(true);
    dialog.set_generate_output_files(true);
    // The rows run in order on the same fields, so the cancelled one expects "out.dbc" from the
    // row before. An output name gets the suffix appended when it has none that fits: "out"
    // becomes "out.dbc" and "gen.c" becomes "gen.c.sig", while "out.DBC", "gen.txt" and
    // "ecu.suppl" stay as they are.
    struct Case
    {
        QPushButton *button;
        QLineEdit *field;
        QString answer, expected;
    } cases[] = {
        {dialog.pb_select_dbc, dialog.le_dbc_file, "out.DBC", "out.DBC"},
        {dialog.pb_select_dbc, dialog.le_dbc_file, "out", "out.dbc"},
        {dialog.pb_select_dbc, dialog.le_dbc_file, "", "out.dbc"}, // cancelled
        {dialog.pb_select_gen_script, dialog.le_gen_script_file, "gen.txt", "gen.txt"},
        {dialog.pb_select_gen_script, dialog.le_gen_script_file, "gen.c", "gen.c.sig"},
        {dialog.pb_select_gen_suppl, dialog.le_gen_suppl_file, "ecu.suppl", "ecu.suppl"},
        {dialog.pb_select_gen_suppl, dialog.le_gen_suppl_file, "ecu", "ecu.sup"},
        {dialog.pb_select_symbol_file, dialog.le_symbol_file, map, map},
        {dialog.pb_select_dll, dialog.le_dll_file, map, map},
    };
    for (const Case &c : cases) {
        answers = QStringList{c.answer};
        c.button->click();
        EXPECT_EQ(c.field->text(), c.expected) << c.answer.toStdString();
    }
    EXPECT_TRUE(captions.contains("Select Symbol File | Shared Objects (*.so)"));
    EXPECT_TRUE(captions.contains("Select Supplementary Description File | Supplemtary Files (*.sup)"));

    // An unreadable choice is refused with a message and leaves the field.
    QString message;
    // The handler is registered before the click, because the click opens a modal box and does not
    // return until that box is closed. The accept() at its end is what lets the test go on.
    form_test::when_modal([&message](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        message = box->windowTitle() + ": " + box->text();
        box->accept();
    });
    answers = QStringList{dir.filePath("missing.map")};
    dialog.pb_select_symbol_file->click();
    EXPECT_EQ(message, "Error: Unable to open file '" + dir.filePath("missing.map") + "' for reading !\n");
    EXPECT_EQ(dialog.le_symbol_file->text(), map);

    answers = QStringList{a2l};
    dialog.pb_select_db_file->click();
    EXPECT_EQ(dialog.description_file(0), a2l);
    EXPECT_TRUE(dialog.description_list_changed());

    QStringList started;
    // Records the call instead of starting anything: the program without its folder, its arguments
    // and the working directory. Returning true reports a successful start.
    set_program_starter([&started](const QString &program, const QStringList &arguments, const QString &directory) {
        started << program.section('/', -1) + " " + arguments.join(' ') + " in " + directory;
        return true;
    });
    // Every entry of a field's menu with its enabling; "Edit" only for the
    // script and symbol files.
    dialog.set_script_file("scripts/ecu.sig");
    std::unique_ptr<QMenu> menu(dialog.make_field_menu(dialog.le_script_file));
    EXPECT_EQ(menu->objectName(), QString("menu_script_file"));
    EXPECT_TRUE(menu->findChild<QAction *>("action_clear")->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction *>("action_copy")->isEnabled());
    // A relative path offers only the change to an absolute one, and the other way round after the
    // change. The menu is made again after each step because the enabling is checked on a fresh
    // one.
    EXPECT_TRUE(menu->findChild<QAction *>("action_absolute")->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction *>("action_relative")->isEnabled());
    // Triggered while the field still holds the relative path. The recorded call at the end of the
    // test has the absolute one, so the path is resolved against the current directory before the
    // editor gets it.
    menu->findChild<QAction *>("action_edit")->trigger();
    menu->findChild<QAction *>("action_absolute")->trigger();
    EXPECT_EQ(dialog.script_file(), QDir::current().absoluteFilePath("scripts/ecu.sig"));
    menu.reset(dialog.make_field_menu(dialog.le_script_file));
    EXPECT_TRUE(menu->findChild<QAction *>("action_relative")->isEnabled());
    menu->findChild<QAction *>("action_relative")->trigger();
    EXPECT_EQ(dialog.script_file(), QString("scripts/ecu.sig"));
    menu.reset(dialog.make_field_menu(dialog.le_dll_file));
    EXPECT_EQ(menu->findChild<QAction *>("action_edit"), nullptr);
    menu->findChild<QAction *>("action_clear")->trigger();
    EXPECT_TRUE(dialog.dll_file().isEmpty());
    menu.reset(dialog.make_field_menu(dialog.le_dll_file));
    EXPECT_FALSE(menu->findChild<QAction *>("action_clear")->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction *>("action_absolute")->isEnabled());

    // The description list: from the button with "Edit", from the list without.
    dialog.lb_db_files->setCurrentRow(0);
    menu.reset(dialog.make_db_menu(true));
    EXPECT_EQ(menu->objectName(), QString("menu_db"));
    // The entry is an absolute path, so it can be made relative but not absolute. Row 0 was made
    // current above because the entries act on the current file.
    for (const char *name : {"action_clear", "action_remove", "action_copy", "action_relative", "action_edit"})
        EXPECT_TRUE(menu->findChild<QAction *>(name)->isEnabled()) << name;
    EXPECT_FALSE(menu->findChild<QAction *>("action_absolute")->isEnabled());
    menu->findChild<QAction *>("action_edit")->trigger();
    menu.reset(dialog.make_db_menu(false));
    EXPECT_EQ(menu->findChild<QAction *>("action_edit"), nullptr);
    // Adding the file had already set the flag. It is cleared here so that the check below speaks
    // for the removal alone.
    dialog.reset_description_list_changed();
    menu->findChild<QAction *>("action_remove")->trigger();
    EXPECT_EQ(dialog.lb_db_files->count(), 0);
    EXPECT_TRUE(dialog.description_list_changed());
    // With the list empty there is no file to act on, so every entry has to be disabled, clearing
    // included.
    menu.reset(dialog.make_db_menu(false));
    for (const char *name : {"action_clear", "action_remove", "action_copy", "action_absolute", "action_relative"})
        EXPECT_FALSE(menu->findChild<QAction *>(name)->isEnabled()) << name;

    // Both edits, the script's and the description file's, end up with the same program and the
    // current directory. Conversions, copies and removals start nothing.
    EXPECT_EQ(started,
              QStringList({"dax " + QDir::current().absoluteFilePath("scripts/ecu.sig") + " in " + QDir::currentPath(),
                           "dax " + a2l + " in " + QDir::currentPath()}));
}

TEST_F(DiagSettings, ConfigureTakesTheDialogsValuesIntoTheKeys)
{
    VYR_REQUIRE_TESTDATA();
    // Gives configure() the real dialog to open. The factory is global, so the end of the test
    // takes it back with set_diag_settings_dialog_factory(nullptr).
    install_interface_dialogs();
    QSignalSpy changes(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed);
    const QString udp_id = QString::fromStdString(carriers[1]->make_id());
    // Plays the user's part inside configure(), which blocks until the dialog closes. An ASSERT in
    // here leaves only the lambda and not the test.
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogDiagIfSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QString("DiagSettings"));
        dialog->cb_activate->click();
        dialog->cb_channel->setCurrentIndex(dialog->cb_channel->findData(udp_id));
        dialog->add_description_file(cpp_demo_a2l());
        dialog->tab_main->setCurrentWidget(dialog->tab_signal_selection);
        QTreeWidgetItem *root = dialog->lv_entities->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        for (const char *name : {"counter", "speed"})
            child_named(root, name)->setSelected(true);
        dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
        VyrSignalSettingsTable *table = dialog->signal_settings_table();
        // The row is looked up by name, since the table follows the order of the list and not that
        // of the selection: counter was selected first, yet speed comes first.
        table->selectRow(row_of(table, "speed"));
        std::unique_ptr<QMenu> menu(dialog->make_signal_settings_menu());
        trigger(menu.get(), "Set Raster", "mainloop");
        dialog->set_fail_action(2);
        dialog->le_reconnect_time->setText("7");
        dialog->te_options->setPlainText("protocol=XCP");
        dialog->pb_ok->click();
    });
    // True means that something was changed, and all the changes of one dialog are reported by a
    // single notification, not one for each value.
    EXPECT_TRUE(diag->configure(nullptr));
    EXPECT_EQ(changes.count(), 1);
    // The variant was never clicked in the dialog; the module selected when the file was read
    // becomes the interface's layer, and its name is written as group_name below.
    ASSERT_NE(diag->selected_layer(), nullptr);
    EXPECT_TRUE(diag->descriptions_loaded());

    QtbConfig config;
    diag->write_configuration(config);
    QtbConfigGroup *group = config.first_group();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->read_bool("active", false));
    EXPECT_EQ(group->read_string("channel_name", ""), udp_id);
    EXPECT_EQ(group->read_int("db_file_count", 0), 1);
    EXPECT_EQ(group->read_string("db_file_0", ""), cpp_demo_a2l());
    EXPECT_EQ(group->read_string("group_name", ""), QString("cpp_demo"));
    EXPECT_EQ(group->read_int("fail_action", 0), 2);
    EXPECT_EQ(group->read_int("reconnect_time", 0), 7);
    EXPECT_EQ(group->read_string("options", ""), QString("protocol=XCP"));
    QtbConfigGroup *entities = group->get_group("entity_ref_list");
    ASSERT_NE(entities, nullptr);
    QStringList rows;
    // Writes each entry as name/raster/rate. The default of -1 would show up for an entry without
    // a rate key, so 1000 proves that the rate is stored for the row on a raster too. The empty
    // raster in "counter//1000" stands for polling.
    for (QtbConfigGroup *entry = entities->first_group(); entry; entry = entities->next_group())
        rows << entry->read_string("name", "") + "/" + entry->read_string("raster", "") + "/" +
                QString::number(entry->read_int("rate", -1));
    EXPECT_EQ(rows, QStringList({"speed/mainloop/1000", "counter//1000"}));

    // Accepted unchanged: nothing changes. A carrier missing from the combo
    // stays the interface's.
    diag->set_channel_name("Udp9");
    // No carrier has the id "Udp9", so the combo has to offer it as an extra entry. Otherwise
    // pressing OK would quietly move the interface to another carrier.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogDiagIfSettings *>(modal);
        EXPECT_EQ(dialog->cb_channel->currentText(), QString("Udp9"));
        dialog->pb_ok->click();
    });
    EXPECT_FALSE(diag->configure(nullptr));
    EXPECT_EQ(diag->channel_name(), QString("Udp9"));
    // Still the one change from the first dialog: neither set_channel_name() nor accepting the
    // dialog unchanged raises another.
    EXPECT_EQ(changes.count(), 1);

    // Another variant chosen and cancelled: the interface keeps its own. The
    // project above the module has no measurement objects and no memory pages.
    DescriptionLayer *module = diag->selected_layer();
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogDiagIfSettings *>(modal);
        dialog->tab_main->setCurrentWidget(dialog->tab_memory);
        EXPECT_EQ(dialog->lv_memory_list->topLevelItemCount(), 4);
        dialog->tab_main->setCurrentWidget(dialog->tab_variants);
        dialog->lv_groups->setCurrentItem(dialog->lv_groups->topLevelItem(0));
        // The memory list is already empty while the Variants page is in front, so it follows the
        // chosen layer at once and not only when its own page is opened.
        EXPECT_EQ(dialog->lv_memory_list->topLevelItemCount(), 0);
        dialog->tab_main->setCurrentWidget(dialog->tab_signal_selection);
        // Only the followed objects, which this layer lacks.
        EXPECT_EQ(children_texts(dialog->lv_entities->topLevelItem(0), 0), QStringList({"speed", "counter"}));
        dialog->pb_cancel->click();
    });
    EXPECT_FALSE(diag->configure(nullptr));
    // Compares the pointer, so the interface must not only have a layer of the same name but still
    // hold the very same one.
    EXPECT_EQ(diag->selected_layer(), module);
    set_diag_settings_dialog_factory(nullptr);
}

// A characteristic chosen in the signal selection of the slave's description
// becomes a signal whose written value the slave keeps for another master.
TEST(DiagSettingsOnTheSlave, ACharacteristicChosenIsWrittenAndReadBack)
{
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    std::string why;
    // Without a running slave there is nothing to write to, so the test is skipped with the reason
    // and not failed.
    if (!ecu.start_slave(why))
        GTEST_SKIP() << why;
    // The interface is fetched only after make(), which is the step that provides it.
    ecu.make({});
    VyrDiagIf *diag = ecu.diag.get();
    install_interface_dialogs();
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogDiagIfSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->tab_main->setCurrentWidget(dialog->tab_signal_selection);
        ASSERT_EQ(dialog->lv_entities->topLevelItemCount(), 2);
        QTreeWidgetItem *characteristics = dialog->lv_entities->topLevelItem(1);
        EXPECT_EQ(characteristics->text(0), QString("Characteristics"));
        // The object must be listed under Characteristics and not under Measurements as well; the
        // same name in both would leave it open which kind was chosen.
        EXPECT_EQ(child_named(dialog->lv_entities->topLevelItem(0), "params.counter_max"), nullptr);
        QTreeWidgetItem *counter_max = child_named(characteristics, "params.counter_max");
        ASSERT_NE(counter_max, nullptr);
        EXPECT_EQ(counter_max->text(2), QString("16")) << "the record layout's bits";
        counter_max->setSelected(true);
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(diag->configure(nullptr));
    SignalRecord *signal = diag->signal_list()->find("params.counter_max");
    ASSERT_NE(signal, nullptr);
    EXPECT_TRUE(signal->has_flag(VyrDiagIf::bound_flag));

    // Followed, as a tune window follows the rows it may write.
    struct Follower : VyrSignalListener
    {
        // Detaches in the follower's own destructor, because by the time the base class is
        // destroyed, last is gone and value_changed() can no longer be reached.
        ~Follower() override { detach(); }
        void value_changed(const SignalValue &value) override { last = value.int_value; }
        // Atomic, so the value may be set on one thread while the test waits on another. It starts
        // at -1, so the 321 waited for can only come from a reported value.
        std::atomic<int> last{-1};
    } follower;
    ASSERT_EQ(diag->add_signal_listener(&follower, signal), 0);
    ASSERT_EQ(ecu.start(), 0);
    // The master exists only from some point after the start, so the pointer is tested first on
    // every try. The write is posted once the connection stands.
    ASSERT_TRUE(shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); }));
    // A result of 0 says that the request was taken, not that the slave has the value. That shows
    // only when the polled value comes back to the follower.
    ASSERT_EQ(diag->post_write_request(signal, SignalValue::SignalValue_int(321)), 0);
    EXPECT_TRUE(shell.wait_until([&] { return follower.last == 321; })) << "polled back " << follower.last;
    ecu.stop();

    // Read after the interface has stopped, so the value comes from the slave and not from
    // anything the interface still holds. 321 is 0x0141 and uses both bytes of the word: with the
    // bytes swapped it would read as 16641.
    EXPECT_EQ(ecu.word_read_by_another_master(0x80010004), 321);
    diag->clear_signal_listeners();
}
