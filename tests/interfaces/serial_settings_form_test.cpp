// The form of the serial settings dialog: its widgets by object name and
// kind, texts and items, the focus order of its creation, which radio
// buttons exclude each other, its size, read-only file fields and a second
// languageChange() that adds nothing. Set VYR_FORM_PNG_DIR to have both of
// the dialog's pages rendered there.
#include "forms/dialog_target_settings_base.h"
#include "tests/app/form_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using form_test::TextRow;

namespace {

// The tests work on the bare form class, each on an instance of its own that is never opened as a
// dialog, and reach the widgets through the form's public pointers or by object name through the
// form_test helpers. The first test compares the freshly built form with fixed tables and then
// runs languageChange() again to see that nothing piles up. The second clicks through the radio
// buttons, and the third draws each tab page into a picture.
TEST(TargetSettingsForm, WidgetsTextsAndItems)
{
    DialogTargetSettingsBase form;
    EXPECT_EQ(form.objectName(), QString("DialogTargetSettingsBase"));
    // The second constructor argument takes the place of the class name as object name; the form
    // above, built without arguments, shows the fallback.
    EXPECT_EQ(DialogTargetSettingsBase(nullptr, "named").objectName(), QString("named"));
    EXPECT_EQ(form.windowTitle(), QString("Serial Target Connection"));
    EXPECT_TRUE(form.isSizeGripEnabled());
    form_test::expect_initial_size(&form, QSize(441, 433));
    for (const char *layout : {"DialogTargetSettingsBaseLayout", "Widget2Layout", "Widget3Layout"})
        form_test::expect_spacing(&form, layout, 11, 6);
    // This has to stop the test on failure, because widget() returns null for an index without a
    // page and the lines below call objectName() on the result.
    ASSERT_EQ(form.tab_global->count(), 2);
    EXPECT_EQ(form.tab_global->tabText(0), QString("Global"));
    EXPECT_EQ(form.tab_global->widget(0)->objectName(), QString("Widget2"));
    EXPECT_EQ(form.tab_global->tabText(1), QString("Interface"));
    EXPECT_EQ(form.tab_global->widget(1)->objectName(), QString("Widget3"));

    // Each row pairs an object name with its text; for a combo box the items are joined with '|'.
    // The port box is expected empty, since the form itself puts no ports in it. The two buttons
    // with an empty text are among those whose icons are checked below.
    const TextRow rows[] = {
        {"cb_activate", "Activate this Target Connection"},
        {"tl_script", "Script File:"},
        {"tl_db", "Signal Database:"},
        {"tl_map", "Map File:"},
        {"gb_serial_interface", "Serial Interface"},
        {"TextLabel1", "Bitrate:"},
        {"TextLabel2", "COM Port:"},
        {"cbox_bitrate", "300|600|1200|2400|4800|9600|19200|38400|57600|115200"},
        {"cbox_port", ""},
        {"gb_connection_type", "Connection Type"},
        {"rb_ct_rs232", "RS 232"},
        {"rb_ct_kline", "K-Line"},
        {"gb_byteorder", "Byte Order"},
        {"rb_bo_intel", "Intel (low byte on low address)"},
        {"rb_bo_motorola", "Motorola (high byte on low address)"},
        {"gb_stopbits", "Stop Bits"},
        {"rb_sb_one", "One"},
        {"rb_sb_two", "Two"},
        {"gb_parity", "Parity"},
        {"rb_par_none", "None"},
        {"rb_par_even", "Even"},
        {"rb_par_odd", "Odd"},
        {"gb_charsize", "Bits/Char"},
        {"rb_cs_8", "8"},
        {"rb_cs_7", "7"},
        {"rb_cs_6", "6"},
        {"rb_cs_5", "5"},
        {"pb_help", "&Help"},
        {"pb_ok", "&OK"},
        {"pb_cancel", "&Cancel"},
        {"pb_select_script_file", ""},
        {"pb_popup_map", ""},
    };
    form_test::expect_texts(&form, rows);
    // QIcon::pixmap() may return less than the size asked for and keeps the proportions, so a
    // request for 16x16 that yields 16x13 shows a picture wider than it is high.
    for (QPushButton *button : {form.pb_select_script_file, form.pb_select_db_file, form.pb_select_map_file})
        EXPECT_EQ(button->icon().pixmap(16, 16).toImage().size(), QSize(16, 13));
    // value(0) yields an invalid QSize when the icon has no sizes, so a missing icon fails the
    // comparison instead of reading past the end of the list.
    for (QPushButton *button : {form.pb_popup_script, form.pb_popup_db, form.pb_popup_map})
        EXPECT_EQ(button->icon().availableSizes().value(0), QSize(16, 16));
    for (QLineEdit *field : {form.le_script_file, form.le_db_file, form.le_map_file})
        EXPECT_TRUE(field->isReadOnly());
    EXPECT_TRUE(form.pb_ok->isDefault());
    EXPECT_TRUE(form.pb_cancel->autoDefault());

    // Qt appends each widget to the focus chain as it is constructed, so moving a construction
    // line in the form changes this order. That is why the list does not follow the rows as they
    // read: the map file's select button comes before everything of the script file.
    const QStringList creation_order = {"cb_activate",
                                        "pb_select_map_file",
                                        "pb_popup_script",
                                        "pb_select_db_file",
                                        "pb_popup_db",
                                        "le_script_file",
                                        "pb_popup_map",
                                        "le_map_file",
                                        "pb_select_script_file",
                                        "le_db_file",
                                        "cbox_port",
                                        "cbox_bitrate",
                                        "rb_ct_rs232",
                                        "rb_ct_kline",
                                        "rb_bo_intel",
                                        "rb_bo_motorola",
                                        "rb_sb_one",
                                        "rb_sb_two",
                                        "rb_par_none",
                                        "rb_par_even",
                                        "rb_par_odd",
                                        "rb_cs_8",
                                        "rb_cs_7",
                                        "rb_cs_6",
                                        "rb_cs_5",
                                        "pb_help",
                                        "pb_ok",
                                        "pb_cancel"};
    EXPECT_EQ(form_test::focus_order(&form, creation_order), creation_order);

    // A second languageChange() sets the same texts and items, no more.
    const QStringList before = form_test::all_texts(&form);
    // The slot is called by name through the meta-object, which works whatever its access is but
    // needs it to remain a slot or an invokable method.
    QMetaObject::invokeMethod(&form, "languageChange");
    EXPECT_EQ(form_test::all_texts(&form), before);
    // Ten is the number of bit rates in the table above; adding the items again without clearing
    // the box would give 20.
    EXPECT_EQ(form.cbox_bitrate->count(), 10);
}

// Qt makes radio buttons with the same parent exclude each other by default, so the five groups
// stay independent only while each has its own parent or button group.
TEST(TargetSettingsForm, EachOfTheFiveGroupsIsExclusiveOnItsOwn)
{
    DialogTargetSettingsBase form;
    const std::vector<std::vector<QRadioButton *>> groups = {{form.rb_par_none, form.rb_par_even, form.rb_par_odd},
                                                             {form.rb_sb_one, form.rb_sb_two},
                                                             {form.rb_cs_8, form.rb_cs_7, form.rb_cs_6, form.rb_cs_5},
                                                             {form.rb_ct_rs232, form.rb_ct_kline},
                                                             {form.rb_bo_intel, form.rb_bo_motorola}};
    // Every group gets a checked button first, so a click that reached into another group would
    // have something to switch off there.
    for (const auto &group : groups)
        group.front()->click();
    for (const auto &group : groups) {
        for (QRadioButton *button : group) {
            // With the parity buttons, clicking Even must leave None, Even and Odd as off, on,
            // off. The walk runs from front to back, so each group ends on its last button, which
            // the final loop relies on.
            button->click();
            for (QRadioButton *other : group)
                EXPECT_EQ(other->isChecked(), other == button) << other->objectName().toStdString();
        }
    }
    // Each group keeps its own last click, whatever the other groups did.
    for (const auto &group : groups)
        EXPECT_TRUE(group.back()->isChecked());
}

TEST(TargetSettingsForm, RendersBothPages)
{
    DialogTargetSettingsBase form;
    // An unset variable gives an empty array, just as an empty one does; the pages are then still
    // drawn and checked but not saved.
    const QByteArray dir = qgetenv("VYR_FORM_PNG_DIR");
    for (int page : {0, 1}) {
        form.tab_global->setCurrentIndex(page);
        // grab() draws the widget and its children without the form being shown. It draws the
        // current tab page, so the index must be set first.
        const QPixmap picture = form.grab();
        EXPECT_FALSE(picture.isNull());
        if (!dir.isEmpty())
            picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/target_settings_%1.png").arg(page));
    }
}

} // namespace
