// The FlexRay settings dialog and its form: the enabling rules of the
// activation, monitoring, CHI and the filter (with one rule for OK), the
// radio pairs, configure's round trip into the interface and its
// configuration, the FIBEX choices and the path menus. Set VYR_FORM_PNG_DIR
// to have the dialog rendered there.
#include "core/description_node.h"
#include "core/candb_cluster.h"
#include "core/vyr_property.h"
#include "flexray_test_support.h"
#include "forms/dialog_fr_settings_base.h"
#include "forms/vyr_bit_pattern_edit.h"
#include "interfaces/can/vyr_acceptance_filter.h"
#include "interfaces/flexray/vyr_fr_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_fr_settings.h"
#include "script/vyr_script_runtime.h"
#include "settings/qtb_config.h"
#include "tests/app/form_test_support.h"
#include "tests/app/popup_menu.h"
#include "vyr_test_shell.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using form_test::TextRow;

namespace {

using form_test::save_png;

// Answers the "Extend Filter by Id" question with the identifier.
void answer_extend(int id)
{
    // Must be called before the step that opens the question, since a modal dialog blocks its
    // caller until it is closed. The callback captures the identifier by value because this
    // function has returned by the time the dialog appears. A failed ASSERT_NE leaves only the
    // callback, not the test that armed it.
    form_test::when_modal([id](QWidget *modal) {
        auto *input = qobject_cast<QInputDialog *>(modal);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), QString("Extend Filter by Id"));
        input->setIntValue(id);
        input->accept();
    });
}

// A description with the top element "top", its clusters "cluster" and
// "second" (kind 4), a bus that is no cluster, and the ECU "ecu" with the controller
// "controller" on the cluster and one on no cluster.
DescriptionNode *fibex_description()
{
    // The top element keeps clusters in list 0 and ECUs in list 1, and the tests expect names
    // joined along this path, such as top::cluster and top::ecu::controller.
    auto *root = new DescriptionNode(0, "L");
    auto *top = new DescriptionNode(0, "LL");
    top->set_name("top");
    root->append_to_list(0, top);
    auto *cluster = new DescriptionNode(4, "NNR");
    cluster->set_name("cluster");
    top->append_to_list(0, cluster);
    auto *second = new DescriptionNode(4, "NNR");
    second->set_name("second");
    top->append_to_list(0, second);
    // Kind 3 instead of 4, so the cluster choices must skip this node although it sits in the same
    // list as the clusters.
    auto *other = new DescriptionNode(3, "");
    other->set_name("other");
    top->append_to_list(0, other);
    auto *ecu = new DescriptionNode(0, "L");
    ecu->set_name("ecu");
    top->append_to_list(1, ecu);
    auto *controller = new DescriptionNode(0, "RR");
    controller->set_name("controller");
    // The reference leads to a fresh, unnamed node of kind 4, not to the node named "cluster"
    // above. That is enough for this controller to be offered as a choice.
    controller->set_data_ref(0, new DescriptionNode(4, ""));
    ecu->append_to_list(0, controller);
    // Has no reference set, so it must be missing from the controller choices; the test expects
    // top::ecu::controller alone.
    auto *loose = new DescriptionNode(0, "RR");
    loose->set_name("loose");
    ecu->append_to_list(0, loose);
    return root;
}

// The description in the program-wide slot for the life of the object.
struct FibexInSlot
{
    FibexInSlot() : root(fibex_description()) { set_fibex_database(root); }
    ~FibexInSlot()
    {
        // The slot is emptied before the tree is released, so nobody can fetch a pointer to freed
        // nodes through get_fibex_database().
        set_fibex_database(nullptr);
        DescriptionNode::release(root);
    }
    DescriptionNode *root;
};

// Writes the value cell of the named property as the user would.
void edit_property(QPropertyTable *table, const QString &name, const QString &value)
{
    // Column 0 holds the name and column 1 the value. Only the first row with the name is written.
    // An unknown name fails the test but does not stop it, so the caller goes on with an unedited
    // table.
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == name) {
            table->item(row, 1)->setText(value);
            return;
        }
    ADD_FAILURE() << name.toStdString();
}

// Googletest builds a new fixture for each test and destroys it after the test body, so the member
// below outlives every dialog and interface that a test creates as a local.
class FrSettings : public ::testing::Test
{
protected:
    fr_test::UseBuiltLibrary library;
};

} // namespace

TEST_F(FrSettings, FormWidgetsTextsSizeAndFocus)
{
    DialogFrSettingsBase form;
    EXPECT_EQ(form.objectName(), QString("DialogFrSettingsBase"));
    EXPECT_EQ(form.windowTitle(), QString("FlexRay Interface Configuration"));
    form_test::expect_initial_size(&form, QSize(595, 442));
    form_test::expect_spacing(&form, "DialogFrSettingsBaseLayout", 11, 6);
    form_test::expect_spacing(&form, "tab_globalLayout", 11, 6);
    form_test::expect_spacing(&form, "tab_node_settingsLayout", 11, 6);
    form_test::expect_spacing(&form, "layout9", 0, 6);
    // Each entry joins the tab's caption with the object name of its page, so a swapped page is
    // noticed as well as a wrong caption or order.
    QStringList tabs;
    for (int i = 0; i < form.tab_settings->count(); ++i)
        tabs << form.tab_settings->tabText(i) + "=" + form.tab_settings->widget(i)->objectName();
    EXPECT_EQ(tabs, QStringList({"Global=tab_global", "Cluster Settings=tab_channel_settings",
                                 "Controller Settings=tab_node_settings", "Extended=tab_bus_param",
                                 "Global Filters=tab_global_filters"}));
    const TextRow rows[] = {
        {"cb_activate", "&Activate this FlexRay interface"},
        {"TextLabel3_3", "FlexRay Card:"},
        {"cb_channel", ""},
        {"cb_use_chi", "Use CHI File:"},
        {"tl_candb", "Description Files:"},
        {"TextLabel1_4", "Script File:"},
        {"pb_select_chi", ""},
        {"pb_popup_candb", ""},
        {"rb_cluster_properties", "Use Properties List"},
        {"rb_cluster_fibex", "Use Fibex Cluster Settings"},
        {"rb_controller_properties", "Use Properties List"},
        {"rb_controller_fibex", "Use Fibex Controller Settings"},
        {"cb_coldstart", "Coldstart"},
        {"cb_wakeup", "Wakeup"},
        {"cb_monitoring", "Monitoring"},
        {"gb_std", "Standard Identifier (11 bit)"},
        {"cb_std_block_all", "Block All"},
        {"pb_std_pass_all", "Pass All"},
        {"pb_std_extend", "Extend by Id"},
        {"TextLabel1_3", "Code:"},
        {"TextLabel2_2", "Mask:"},
        {"TextLabel3_2", "Bit Field:"},
        {"TextLabel8", "(hex)"},
        {"TextLabel9", "(hex)"},
        {"pb_help", "&Help"},
        {"pb_ok", "OK"},
        {"pb_cancel", "Cancel"},
    };
    form_test::expect_texts(&form, rows);
    EXPECT_EQ(form.cb_channel->toolTip(), QString("Select the CAN channel you want to use"));
    EXPECT_EQ(form.cb_activate->shortcut(), QKeySequence("Alt+A"));
    EXPECT_EQ(form.pb_help->shortcut(), QKeySequence("Alt+H"));
    EXPECT_TRUE(form.pb_ok->isDefault());
    EXPECT_FALSE(form.pb_help->autoDefault());
    for (QPushButton *button : {form.pb_select_chi, form.pb_select_candb, form.pb_popup_script})
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    EXPECT_EQ(form.property_table_cluster->objectName(), QString("property_table_cluster"));
    EXPECT_FALSE(form.le_std_bits->extended_id());
    // The radio buttons of a page do not exclude each other: the dialog keeps the pairs.
    form.rb_cluster_properties->click();
    form.rb_cluster_fibex->click();
    EXPECT_TRUE(form.rb_cluster_properties->isChecked());

    // The names are passed with pb_popup_script in front but expected after le_script_file, so the
    // result must follow the form's focus chain and not the order of the argument.
    EXPECT_EQ(form_test::focus_order(&form, {"pb_popup_script", "cb_activate", "cb_channel", "cb_use_chi",
                                             "le_chi_file", "lb_candb_files", "le_script_file",
                                             "rb_cluster_properties", "combo_cluster_fibex", "cb_monitoring",
                                             "le_std_bits", "pb_help", "pb_cancel"}),
              QStringList({"cb_activate", "cb_channel", "cb_use_chi", "le_chi_file", "lb_candb_files",
                           "le_script_file", "pb_popup_script", "rb_cluster_properties", "combo_cluster_fibex",
                           "cb_monitoring", "le_std_bits", "pb_help", "pb_cancel"}));

    // Code and mask start as "012", and read it again after every languageChange().
    EXPECT_EQ(form.le_std_code->text(), QString("012"));
    // Both fields are moved away from "012" first; otherwise the checks after languageChange()
    // would pass even if it did nothing.
    form.le_std_code->setText("7ff");
    form.le_std_mask->clear();
    // Taken after the two edits, yet equal to the texts read after the reset to "012". The
    // comparison therefore covers the form's captions and not the content of these two fields,
    // which are checked on their own.
    const QStringList before = form_test::all_texts(&form);
    // Called by name through the meta-object, so it has to stay a slot or an invokable method. If
    // the name were not found, the call would only return false and the code field would still
    // read "7ff".
    QMetaObject::invokeMethod(&form, "languageChange");
    EXPECT_EQ(form_test::all_texts(&form), before);
    EXPECT_EQ(form.le_std_code->text(), QString("012"));
    EXPECT_EQ(form.le_std_mask->text(), QString("012"));

    // Never below the minimum size hint; Help and Cancel at least 80 pixels.
    form.show();
    form.resize(10, 10);
    EXPECT_GE(form.width(), form.minimumSizeHint().width());
    EXPECT_GE(form.height(), form.minimumSizeHint().height());
    EXPECT_GE(form.pb_help->width(), 80);
    EXPECT_GE(form.pb_cancel->width(), 80);
    save_png(&form, "fr_settings_form");
}

// One table of the dialog's enabling and filter rules, each case on a fresh
// dialog that configure would fill for an active interface.
TEST_F(FrSettings, EnablingAndFilterRules)
{
    // One row of the table: act changes the prepared dialog, then ok, code and mask are compared
    // with the OK button and the two hex fields, and check looks at whatever else the case is
    // about.
    struct Case
    {
        const char *name;
        std::function<void(VyrDialogFrSettings &)> act;
        bool ok;
        const char *code;
        const char *mask;
        std::function<void(VyrDialogFrSettings &)> check;
    };
    const auto nothing = [](VyrDialogFrSettings &) {};
    const Case cases[] = {
        {"inactive: everything off but OK",
         [](VyrDialogFrSettings &d) {
             // The bad mask comes before the switch to inactive, so the case also shows that an
             // inactive dialog can be accepted with a field that does not parse, and that the text
             // is left as typed.
             d.le_std_mask->setText("x");
             // The dialog was made active by the loop below, so this click turns it off.
             d.cb_activate->click();
         },
         true, "0", "x",
         [](VyrDialogFrSettings &d) {
             for (QWidget *widget : std::initializer_list<QWidget *>{
                      d.lb_candb_files, d.le_script_file, d.cb_channel, d.pb_select_script, d.pb_popup_candb,
                      d.gb_std, d.cb_monitoring, d.cb_use_chi, d.cb_coldstart, d.cb_wakeup, d.rb_cluster_fibex,
                      d.rb_controller_properties, d.combo_cluster_fibex, d.le_chi_file, d.pb_popup_chi})
                 EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
         }},
        {"monitoring: no coldstart, no wakeup", [](VyrDialogFrSettings &d) { d.cb_monitoring->click(); }, true, "0",
         "0",
         [](VyrDialogFrSettings &d) {
             EXPECT_FALSE(d.cb_coldstart->isEnabled());
             EXPECT_FALSE(d.cb_wakeup->isEnabled());
             // A second click ends monitoring and must give both boxes back. This changes the
             // dialog inside the check, which is possible because the loop compares the common
             // values before it calls check.
             d.cb_monitoring->click();
             EXPECT_TRUE(d.cb_coldstart->isEnabled());
             EXPECT_TRUE(d.cb_wakeup->isEnabled());
         }},
        {"pattern with the first and last bit",
         [](VyrDialogFrSettings &d) { d.le_std_bits->setText("1xx xxxx xxx1"); }, true, "401", "401", nothing},
        {"code and mask write the pattern",
         [](VyrDialogFrSettings &d) {
             // 0x123 is 001 0010 0011 and 0x70f is 111 0000 1111. The middle four mask bits are 0,
             // so those places turn into x and the pattern reads 001 xxxx 0011. The code field
             // keeps its 123, although the 2 no longer takes part in the comparison.
             d.le_std_code->setText("123");
             d.le_std_mask->setText("70f");
         },
         true, "123", "70f",
         [](VyrDialogFrSettings &d) { EXPECT_EQ(d.le_std_bits->text(), QString("001 xxxx 0011")); }},
        {"extending a pass-all filter changes nothing",
         [](VyrDialogFrSettings &d) {
             EXPECT_FALSE(d.pb_std_extend->isEnabled());
             answer_extend(0x123);
             // The slot is called directly because the button is disabled for a pass-all filter
             // and click() on a disabled button does nothing.
             d.std_extend_by_id();
         },
         true, "0", "0", nothing},
        {"extending a blocking filter",
         [](VyrDialogFrSettings &d) {
             d.cb_std_block_all->click();
             EXPECT_FALSE(d.le_std_code->isEnabled());
             EXPECT_TRUE(d.pb_std_extend->isEnabled());
             // The answer has to be armed before the click, which returns only after the question
             // has been closed.
             answer_extend(0x123);
             d.pb_std_extend->click();
         },
         true, "123", "7ff",
         [](VyrDialogFrSettings &d) {
             // Starting from a filter that lets nothing through, one identifier gives an exact
             // match: the code is 0x123, the mask 7ff compares all eleven bits, and the pattern
             // has no x left. Block All is cleared, which makes the code field editable again.
             EXPECT_FALSE(d.cb_std_block_all->isChecked());
             EXPECT_TRUE(d.le_std_code->isEnabled());
             EXPECT_EQ(d.le_std_bits->text(), QString("001 0010 0011"));
         }},
        {"invalid hex in the mask", [](VyrDialogFrSettings &d) { d.le_std_mask->setText("7g"); }, false, "0", "7g",
         nothing},
        {"an invalid mask stays invalid when a valid code follows",
         [](VyrDialogFrSettings &d) {
             // The order matters: the last edit is the valid one, so OK may not be decided by the
             // field edited last but must take both fields into account.
             d.le_std_mask->setText("zz");
             d.le_std_code->setText("12");
         },
         false, "12", "zz", nothing},
        {"an empty code does not parse", [](VyrDialogFrSettings &d) { d.le_std_code->clear(); }, false, "", "0",
         nothing},
        {"blocking all compares neither field",
         [](VyrDialogFrSettings &d) {
             // The same empty code that disables OK in the case before is accepted once Block All
             // is checked, because neither field is then used.
             d.le_std_code->clear();
             d.cb_std_block_all->click();
         },
         true, "", "0", nothing},
        {"pass all after a bad mask",
         [](VyrDialogFrSettings &d) {
             // Pass All has to undo two things at once: it overwrites the unreadable mask with 0
             // and takes back Block All. With mask 0 no bit is compared, hence the pattern of x
             // only.
             d.le_std_mask->setText("q");
             d.cb_std_block_all->click();
             d.pb_std_pass_all->click();
         },
         true, "0", "0",
         [](VyrDialogFrSettings &d) {
             EXPECT_FALSE(d.cb_std_block_all->isChecked());
             EXPECT_EQ(d.le_std_bits->text(), QString("xxx xxxx xxxx"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each row keeps the cases independent of their order. It is made active
        // and given the default filter, which shows as code 0 and mask 0, the values that
        // untouched fields keep in the table.
        VyrDialogFrSettings dialog;
        dialog.set_active(true);
        dialog.set_filter(VyrAcceptanceFilter(false));
        c.act(dialog);
        EXPECT_EQ(dialog.pb_ok->isEnabled(), c.ok);
        EXPECT_EQ(dialog.le_std_code->text(), QString(c.code));
        EXPECT_EQ(dialog.le_std_mask->text(), QString(c.mask));
        c.check(dialog);
    }

    // A field without a number leaves the stored value: no mask that was never entered.
    VyrDialogFrSettings dialog;
    VyrAcceptanceFilter filter(false);
    filter.code = 0x100;
    filter.mask = 0x700;
    dialog.set_filter(filter);
    // "zz" does not parse, so get_filter must leave the mask at 0x700. "fff" does parse but has
    // twelve bits, and is cut to the eleven of a standard identifier: 0xFFF becomes 0x7FF.
    dialog.le_std_mask->setText("zz");
    dialog.le_std_code->setText("fff");
    dialog.get_filter(filter);
    EXPECT_EQ(filter.code, 0x7FFu);
    EXPECT_EQ(filter.mask, 0x700u);
}

TEST_F(FrSettings, ChiAndTheRadioPairs)
{
    VyrDialogFrSettings dialog;
    EXPECT_EQ(form_test::combo_items(dialog.cb_channel), QStringList({"FlexCard #1", "FlexCard #2"}));
    // Both FIBEX buttons start checked.
    EXPECT_TRUE(dialog.rb_cluster_fibex->isChecked());
    EXPECT_TRUE(dialog.rb_controller_fibex->isChecked());
    dialog.set_active(true);
    // Gives one digit per widget in the order of the list: four radio buttons, then table and
    // combo box of the cluster, table and combo box of the controller, and the three widgets of
    // the CHI row.
    const auto enabled = [&dialog] {
        QString states;
        for (QWidget *widget : std::initializer_list<QWidget *>{
                 dialog.rb_cluster_properties, dialog.rb_cluster_fibex, dialog.rb_controller_properties,
                 dialog.rb_controller_fibex, dialog.property_table_cluster, dialog.combo_cluster_fibex,
                 dialog.property_table_controller, dialog.combo_controller_fibex, dialog.le_chi_file,
                 dialog.pb_select_chi, dialog.pb_popup_chi})
            states += widget->isEnabled() ? '1' : '0';
        return states;
    };
    // All four radio buttons are enabled, but with both FIBEX buttons checked only the combo boxes
    // are, not the tables: 1111, 01, 01, 000.
    EXPECT_EQ(enabled(), QString("11110101000"));
    // A CHI file replaces both groups of settings, so the first eight digits drop to 0 and the CHI
    // row becomes usable. The next click takes that back.
    dialog.cb_use_chi->click();
    EXPECT_EQ(enabled(), QString("00000000111"));
    dialog.cb_use_chi->click();

    struct Pair
    {
        QRadioButton *first;
        QRadioButton *second;
    };
    for (const Pair &pair : {Pair{dialog.rb_cluster_properties, dialog.rb_cluster_fibex},
                             Pair{dialog.rb_controller_properties, dialog.rb_controller_fibex}}) {
        SCOPED_TRACE(pair.first->objectName().toStdString());
        // Each click, on the checked button too, leaves exactly the clicked one checked.
        for (QRadioButton *button : {pair.first, pair.first, pair.second, pair.second, pair.first}) {
            button->click();
            EXPECT_TRUE(button->isChecked());
            EXPECT_FALSE((button == pair.first ? pair.second : pair.first)->isChecked());
        }
    }
    // Compared with the start, tables and combo boxes have changed places: 1111, 10, 10, 000.
    EXPECT_EQ(enabled(), QString("11111010000"));
    // With the property buttons checked the CHI file still turns the tables
    // off, and an inactive dialog turns off the CHI row too.
    dialog.cb_use_chi->click();
    EXPECT_EQ(enabled(), QString("00000000111"));
    dialog.set_active(false);
    EXPECT_EQ(enabled(), QString("00000000000"));
    // The CHI file is chosen, not typed.
    dialog.set_active(true);
    // CHI use is still ticked and the dialog is active again, so the field stays empty because it
    // takes no typing, not because it is disabled.
    QTest::keyClicks(dialog.le_chi_file, "typed.chi");
    EXPECT_TRUE(dialog.le_chi_file->text().isEmpty());
}

TEST_F(FrSettings, ConfigureTakesOverOnOkAndNothingOnCancel)
{
    vyr_test::VyrTestShell shell;
    QTemporaryDir dir;
    // The local QFile closes when the lambda returns, which flushes the text, so the file is
    // complete before the interface reads it.
    const auto write = [&dir](const QString &name, const char *text) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    };
    // The global variable "seen" is looked up after configure to prove that this script was really
    // compiled.
    const QString script = write("frames.vys", "variables { int seen; }\non FrMessage * { seen = seen + 1; }\n");
    const QString chi = write("card.chi", fr_test::chi_with_transmit_slots({18}).c_str());
    const QString dbc = write("speed.dbc", "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Node\n\nBO_ 1152 Speed: 8 Node\n"
                                           " SG_ Value : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" Node\n");
    // Removes any installed factory first, so that the configure call below has no dialog to show
    // and has to return false.
    set_fr_settings_dialog_factory(nullptr);
    // release() hands the object from the pointer returned by create to this one, so it is still
    // deleted exactly once.
    std::unique_ptr<VyrFrIf> flexray(
        static_cast<VyrFrIf *>(VyrFrIf::create(nullptr, nullptr, &shell.notification).release()));
    EXPECT_FALSE(flexray->configure(nullptr)); // no dialog installed
    // The dialog takes its active state from the interface. Without this the handler's check of
    // active() would fail and the fields to be filled would be disabled.
    flexray->set_active(true);
    install_interface_dialogs();
    QSignalSpy changes(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed);

    // The chooser hands these out one by one, so the order must match the clicks in
    // fill_and_press: CHI, script, description file. An empty list returns an empty name.
    QStringList chosen{chi, script, dbc};
    set_interface_file_chooser([&chosen](QWidget *, const QString &, const QString &, const QString &) {
        return chosen.isEmpty() ? QString() : chosen.takeFirst();
    });
    // Fills every field, then presses the button.
    const auto fill_and_press = [](const char *button) {
        // Only arms the handler; the fields are filled once configure has opened the dialog. The
        // button is found by its object name, so the same steps serve both Cancel and OK.
        form_test::when_modal([button](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogFrSettings *>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->objectName(), QString("FlexRaySettings"));
            EXPECT_TRUE(dialog->active());
            dialog->cb_channel->setCurrentIndex(1);
            dialog->rb_controller_fibex->click(); // before CHI disables the radio buttons
            // Has to come before the click on pb_select_chi, which is disabled until CHI use is
            // on. A lost click there would not take its file from the list, and the script button
            // would receive card.chi.
            dialog->cb_use_chi->click();
            dialog->pb_select_chi->click();
            dialog->pb_select_script->click();
            dialog->pb_select_candb->click();
            dialog->cb_wakeup->click(); // wake-up apart from coldstart and activation
            dialog->le_std_code->setText("12");
            dialog->le_std_mask->setText("7f0");
            dialog->findChild<QPushButton *>(button)->click();
        });
    };
    // Runs the complete set of edits and then cancels, so each getter below would show a value
    // that leaked from the dialog into the interface.
    fill_and_press("pb_cancel");
    EXPECT_FALSE(flexray->configure(nullptr));
    EXPECT_EQ(flexray->channel(), QString());
    EXPECT_EQ(flexray->script_file(), QString());
    EXPECT_EQ(flexray->description_file_count(), 0);
    EXPECT_FALSE(flexray->use_chi());
    EXPECT_FALSE(flexray->coldstart());
    EXPECT_EQ(flexray->filter_std().mask, 0u);
    EXPECT_EQ(changes.count(), 0);

    // The cancelled run has used up all three names, so the list is filled again.
    chosen = QStringList{chi, script, dbc};
    const QString caption = QString::fromStdString("FlexRay Interface Configuration - " + flexray->name());
    // This handler only reads the caption and leaves the dialog open; the one armed next fills it
    // and closes it with OK.
    form_test::when_modal([caption](QWidget *modal) { EXPECT_EQ(modal->windowTitle(), caption); });
    fill_and_press("pb_ok");
    // Drops earlier log lines, so the message searched for below can only come from this configure
    // call.
    shell.lines.clear();
    EXPECT_TRUE(flexray->configure(nullptr));
    // Index 1 counts from zero, so it selects the second entry, and the interface stores the
    // entry's text rather than its index.
    EXPECT_EQ(flexray->channel(), QString("FlexCard #2"));
    EXPECT_TRUE(flexray->use_chi());
    EXPECT_TRUE(QFileInfo(flexray->chi_file()).fileName() == "card.chi");
    EXPECT_FALSE(flexray->coldstart());
    EXPECT_TRUE(flexray->wakeup());
    EXPECT_FALSE(flexray->monitoring());
    EXPECT_FALSE(flexray->use_cluster_fibex()); // as the interface had it
    EXPECT_TRUE(flexray->use_controller_fibex());
    // The text "12" is read as hexadecimal, giving 0x12 = 18. The mask 0x7F0 ignores the low four
    // bits, yet the code keeps its 2.
    EXPECT_EQ(flexray->filter_std().code, 0x12u);
    EXPECT_EQ(flexray->filter_std().mask, 0x7F0u);
    // The description list changed: the database is read.
    ASSERT_EQ(flexray->description_file_count(), 1);
    ASSERT_NE(flexray->network_database(), nullptr);
    EXPECT_NE(flexray->network_database()->find_message("Speed"), nullptr);
    // The script changed: logged and compiled.
    EXPECT_TRUE(flexray->script_file().endsWith("frames.vys"));
    bool logged = false;
    for (const auto &line : shell.lines)
        logged = logged || line.text.find("Reading script file '" + flexray->script_file().toStdString() + "' ...") !=
                std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(flexray->script_ok(), 1);
    // An address of 0 or above means that the compiled script knows the variable.
    EXPECT_GE(VyrScriptRuntime::of(flexray.get())->variable_address("seen"), 0);
    // Many settings changed, but one accepted dialog gives one notification, and its argument is
    // the id of the interface.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.front().front().toString(), QString::fromStdString(flexray->make_id()));

    // Without CHI the edited tables reach the card's lists and the configuration.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogFrSettings *>(modal);
        EXPECT_EQ(dialog->property_table_cluster->rowCount() + dialog->property_table_controller->rowCount(), 57);
        // CHI use was taken over by the previous run, so this click switches it off. That must
        // happen first, because the radio buttons are disabled while it is on. The cluster is on
        // its property list already, so only the controller needs a click.
        dialog->cb_use_chi->click();
        dialog->rb_controller_properties->click();
        edit_property(dialog->property_table_cluster, "N_I_T", "77");
        edit_property(dialog->property_table_controller, "MAX_DRIFT", "90");
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(flexray->configure(nullptr));
    EXPECT_FALSE(flexray->use_chi());
    EXPECT_EQ(flexray->driver()->cluster_parameters().find("N_I_T")->int_value(), 77);
    EXPECT_EQ(flexray->driver()->node_parameters().find("MAX_DRIFT")->int_value(), 90);
    QtbConfig config;
    flexray->write_configuration(config);
    QtbConfigGroup *group = config.get_group("FlexRay");
    ASSERT_NE(group, nullptr);
    // The default of 0 differs from both edited values, so an entry that was not written would
    // fail the check instead of passing by chance.
    EXPECT_EQ(group->get_group("properties_cluster")->read_int("N_I_T", 0), 77);
    EXPECT_EQ(group->get_group("properties_controller")->read_int("MAX_DRIFT", 0), 90);
    // The count runs over the whole test: one from the CHI run and one from this run.
    EXPECT_EQ(changes.count(), 2);

    // The same settings accepted again change nothing.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogFrSettings *>(modal);
        // The dialog shows the interface's filter.
        EXPECT_EQ(dialog->le_std_code->text(), QString("12"));
        EXPECT_EQ(dialog->le_std_mask->text(), QString("7f0"));
        dialog->pb_ok->click();
    });
    // A false result here means that nothing changed, not that the dialog was cancelled: OK was
    // pressed, but no setting differs, so no notification is sent and the count stays at 2.
    EXPECT_FALSE(flexray->configure(nullptr));
    EXPECT_EQ(changes.count(), 2);
    // The chooser holds a reference to the local list, so it must be removed before the test
    // returns.
    set_interface_file_chooser({});
}

TEST_F(FrSettings, FibexChoicesAndPathMenus)
{
    QStringList started;
    // Records each start instead of running a program. Only the last part of the program's path is
    // kept, so the expected texts do not depend on where the tools are installed.
    set_program_starter([&started](const QString &program, const QStringList &arguments, const QString &) {
        started << program.section('/', -1) + " " + arguments.join(' ');
        return true;
    });
    VyrDialogFrSettings dialog;
    dialog.set_active(true);
    dialog.add_description_file("a.dbc");
    // The menu's edit action works on the current row, so one has to be selected before it is
    // triggered.
    dialog.lb_candb_files->setCurrentRow(0);
    // Without a FIBEX description: no names and no submenu.
    dialog.fill_fibex_lists(get_fibex_database());
    EXPECT_EQ(dialog.combo_cluster_fibex->count(), 0);
    // The test owns the menus that the make functions return; each reset() below deletes the
    // previous one.
    std::unique_ptr<QMenu> menu(dialog.make_candb_menu());
    EXPECT_EQ(menu->findChild<QMenu *>("menu_attach_fibex"), nullptr);
    menu->findChild<QAction *>("action_edit")->trigger();

    {
        FibexInSlot fibex;
        dialog.fill_fibex_lists(get_fibex_database());
        // The names are qualified by the top element. "other" is left out because it is no
        // cluster, and "loose" below because it is on none.
        EXPECT_EQ(form_test::combo_items(dialog.combo_cluster_fibex), QStringList({"top::cluster", "top::second"}));
        EXPECT_EQ(form_test::combo_items(dialog.combo_controller_fibex), QStringList({"top::ecu::controller"}));
        // A stored name the description lacks is kept.
        dialog.set_fibex_names("top::cluster", "old::ecu::controller");
        EXPECT_EQ(dialog.fibex_controller_name(), QString("old::ecu::controller"));
        EXPECT_EQ(dialog.fibex_cluster_name(), QString("top::cluster"));
        // The menu has to be made again, since its submenu is built from the description that is
        // present when it is created.
        menu.reset(dialog.make_candb_menu());
        auto *attach = menu->findChild<QMenu *>("menu_attach_fibex");
        ASSERT_NE(attach, nullptr);
        EXPECT_EQ(attach->title(), QString("Attach to Fibex"));
        ASSERT_EQ(attach->actions().size(), 1);
        QMenu *top = attach->actions().front()->menu();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->title(), QString("top"));
        // The clusters of one top element share its submenu.
        ASSERT_EQ(top->actions().size(), 2);
        EXPECT_EQ(top->actions().front()->text(), QString("cluster"));
        EXPECT_EQ(top->actions().back()->text(), QString("second"));
        top->actions().front()->trigger();
        EXPECT_EQ(dialog.description_files(), QStringList({"a.dbc", "fibex://top::cluster"}));
        // A right click on the list opens the same menu.
        when_popup("Remove Item");
        dialog.lb_candb_files->setCurrentRow(1);
        emit dialog.lb_candb_files->customContextMenuRequested(QPoint(1, 1));
        EXPECT_EQ(dialog.description_files(), QStringList({"a.dbc"}));
        dialog.show();
        dialog.tab_settings->setCurrentIndex(1);
        save_png(&dialog, "fr_settings_cluster");
    }

    dialog.set_script_file("scripts/frames.vys");
    menu.reset(dialog.make_script_menu());
    EXPECT_TRUE(menu->findChild<QAction *>("action_edit")->isEnabled()); // a relative name is edited too
    menu->findChild<QAction *>("action_edit")->trigger();
    dialog.set_chi_file("card.chi");
    menu.reset(dialog.make_chi_menu());
    EXPECT_EQ(menu->objectName(), QString("menu_chi"));
    menu->findChild<QAction *>("action_edit")->trigger();
    // The entries stand in the order of the three edit actions. Relative names are resolved
    // against the current directory; the description file goes to one program, the script and the
    // CHI file to the other. Attaching and removing entries start nothing.
    EXPECT_EQ(started, QStringList({"quillan " + QDir::current().absoluteFilePath("a.dbc"),
                                    "dax " + QDir::current().absoluteFilePath("scripts/frames.vys"),
                                    "dax " + QDir::current().absoluteFilePath("card.chi")}));
    // The starter refers to the local list, so it is taken out before that list goes away.
    set_program_starter({});

    QSignalSpy help(&dialog, &VyrDialogFrSettings::activate_help_context);
    dialog.pb_help->click();
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.front().front().toString(), QString("FlexRaySettingsDialog"));
}

TEST_F(FrSettings, RenderOnce)
{
    // Declared before the dialog and therefore destroyed after it, which keeps the parameter lists
    // passed to set_properties alive for as long as the dialog exists.
    VyrFrIf flexray(nullptr, nullptr);
    VyrDialogFrSettings dialog;
    dialog.set_active(true);
    dialog.set_card_name("FlexCard #1");
    dialog.set_properties(&flexray.driver()->cluster_parameters(), &flexray.driver()->node_parameters());
    dialog.set_filter(VyrAcceptanceFilter(false));
    dialog.add_description_file("speed.dbc");
    dialog.set_script_file("frames.vys");
    dialog.show();
    for (int page = 0; page < dialog.tab_settings->count(); ++page) {
        dialog.tab_settings->setCurrentIndex(page);
        // The temporary byte array lives until the end of the full statement, so the pointer is
        // valid during the call. The pages are numbered from 0, giving fr_settings_0 to
        // fr_settings_4 for the five tabs.
        save_png(&dialog, QStringLiteral("fr_settings_%1").arg(page).toLatin1().constData());
    }
    // Checks the rendering itself, so the test still has a result when no picture directory is
    // set.
    EXPECT_FALSE(dialog.grab().isNull());
}
