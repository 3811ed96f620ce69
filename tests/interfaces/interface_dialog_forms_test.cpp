// The forms of the interface dialogs: their widgets by object name, texts,
// items, creation order, which radio buttons exclude each other, their size,
// and a second languageChange() that adds nothing. Set VYR_FORM_PNG_DIR to
// have the dialogs rendered there.
#include "core/widgets/form_support.h"
#include "forms/dialog_can_bitrate_base.h"
#include "forms/dialog_lin_bitrate_base.h"
#include "forms/dialog_module_list_base.h"
#include "forms/vyr_bit_pattern_edit.h"
#include "interfaces/widgets/vyr_dialog_can_bitrate.h"
#include "interfaces/widgets/vyr_dialog_lin_bitrate.h"
#include "interfaces/widgets/vyr_dialog_module_list.h"
#include "tests/app/form_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>

using form_test::TextRow;

namespace {

using form_test::save_png;
using form_test::language_change_again;

// Reads the span from the grid that is the layout of the widget's parent. The widget must sit
// directly in that grid: the cast result is used without a null check, so a parent with another
// kind of layout cannot be passed.
int grid_column_span(QWidget *widget)
{
    auto *grid = qobject_cast<QGridLayout *>(widget->parentWidget()->layout());
    // For an index of -1 QGridLayout leaves these four untouched, so a widget that the grid does
    // not hold itself gives a span of 0, which matches neither of the spans expected below.
    int row = 0, column = 0, row_span = 0, column_span = 0;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &row_span, &column_span);
    return column_span;
}

} // namespace

// Checks the form as its constructor leaves it: nothing is clicked or entered before the
// comparisons, so a default changed in the form shows up here.
TEST(CanBitrateForm, WidgetsTextsAndItems)
{
    DialogCANBitrateBase form;
    EXPECT_EQ(form.objectName(), QString("DialogCANBitrateBase"));
    EXPECT_EQ(form.windowTitle(), QString("CAN Interface Configuration"));
    form_test::expect_initial_size(&form, QSize(559, 508));
    form_test::expect_spacing(&form, "DialogCANBitrateBaseLayout", 11, 6);
    form_test::expect_spacing(&form, "tab_chip_paramLayout", 11, 6);
    ASSERT_EQ(form.tab_settings->count(), 5);
    // Each entry joins the visible title to the object name of its page, as in
    // "Global=tab_global", so that one ordered comparison covers titles, page order and which page
    // belongs to which title.
    QStringList tabs;
    for (int i = 0; i < form.tab_settings->count(); ++i)
        tabs << form.tab_settings->tabText(i) + "=" + form.tab_settings->widget(i)->objectName();
    EXPECT_EQ(tabs,
              QStringList({"Global=tab_global", "Bus Parameters=tab_bus_param", "Chip Parameters=tab_chip_param",
                           "Global Filters=tab_global_filters", "Protocol Plugin=tab_protocol_plugin"}));

    // Object name, then expected text. The items of a combo box are joined with "|", an empty
    // string stands for no items or no text, and the "&" of a keyboard mnemonic is part of the
    // text.
    const TextRow rows[] = {
        {"cb_activate", "&Activate this CAN channel"},
        {"combo_connect_channel_list", "CAN1|CAN2|CAN3"},
        {"cb_can_channel", ""},
        {"cb_prescaler", ""},
        {"cb_sample_point", ""},
        {"cb_protocol_plugin", ""},
        {"cb_sjw", "1|2|3|4"},
        {"cb_canfd_mode", "ISO|NON-ISO"},
        {"cb_brs_clock", "16Mhz|160Mhz"},
        {"cb_brs_prescaler", "1|2|3|4"},
        {"rb_83kb", "83.333 kBit/s"},
        {"rb_other_bitrate", "Other:"},
        {"tl_mode", "Bus Driver Mode:"},
        {"rb_chip_params", "Enter Chip Parameters (or select the Bus Parameters tab)"},
        {"l_bitrate", "1000"},
        {"l_tseg1", "4"},
        {"l_tseg2", "6"},
        {"l_prescaler", "16"},
        {"l_sample_point", "0"},
        {"l_samples", "0"},
        {"l_sjw", "0"},
        {"gb_ext", "Extended Identifier (29 bit)"},
        {"pb_std_extend", "Extend by Id"},
        {"textLabel1", "Protocol Decoder Plugin:"},
        {"pb_help", "&Help"},
        {"pb_ok", "OK"},
        {"pb_popup_script", ""},
        {"pb_select_candb", ""},
    };
    form_test::expect_texts(&form, rows);
    // Three characters for the standard fields and eight for the extended ones, as many
    // hexadecimal digits as identifiers of 11 and 29 bits need.
    EXPECT_EQ(form.le_std_code->text(), QString("012"));
    EXPECT_EQ(form.le_std_mask->text(), QString("012"));
    EXPECT_EQ(form.le_ext_code->text(), QString("01234567"));
    EXPECT_EQ(form.le_ext_mask->text(), QString("01234567"));
    // The table above expects no text on this button, so the icon is all that tells the user what
    // it is.
    EXPECT_FALSE(form.pb_popup_script->icon().isNull());
    // Qt takes a button's shortcut from the "&" in its text and sets it anew with each setText(),
    // so this result depends on the text "&Help" as well.
    EXPECT_EQ(form.pb_help->shortcut(), QKeySequence("Alt+H"));
    EXPECT_TRUE(form.pb_ok->isDefault());
    EXPECT_FALSE(form.le_std_bits->extended_id());
    EXPECT_TRUE(form.le_ext_bits->extended_id());
    EXPECT_EQ(grid_column_span(form.le_std_bits), 1);
    EXPECT_EQ(grid_column_span(form.le_ext_bits), 2);

    // The names passed in select the widgets to look at; the form has more, such as the bitrate
    // buttons, which do not appear in the result. Only the order of these nine relative to each
    // other is fixed here.
    EXPECT_EQ(form_test::focus_order(&form,
                                     {"pb_popup_script", "rb_normal_mode", "rb_silent_mode", "pb_select_candb",
                                      "cb_can_channel", "le_script_file", "pb_select_script", "pb_popup_candb",
                                      "lb_candb_files"}),
              QStringList({"pb_popup_script", "rb_normal_mode", "rb_silent_mode", "pb_select_candb", "cb_can_channel",
                           "le_script_file", "pb_select_script", "pb_popup_candb", "lb_candb_files"}));
    // Comes last because the checks above describe the form after construction alone.
    language_change_again(&form);
}

TEST(CanBitrateForm, WhichRadioButtonsExcludeEachOther)
{
    // One form serves all the clicks, so each step starts from the state the previous one left;
    // the order of the clicks matters.
    DialogCANBitrateBase form;
    form.rb_1mb->click();
    // "Other:" belongs to the same group as the fixed rates, which is shown in both directions: it
    // releases 1 MBit here, and 125 kBit releases it two lines below.
    form.rb_other_bitrate->click();
    EXPECT_FALSE(form.rb_1mb->isChecked());
    form.rb_125kb->click();
    EXPECT_FALSE(form.rb_other_bitrate->isChecked());
    form.rb_sam1->click();
    form.rb_sam3->click();
    EXPECT_FALSE(form.rb_sam1->isChecked());
    // The dialog keeps these pairs itself.
    form.rb_silent_mode->click();
    // Qt makes radio buttons with the same parent exclude each other by default. Here silent mode
    // must stay checked after the click on normal mode, so grouping the two in the form would fail
    // this test.
    form.rb_normal_mode->click();
    EXPECT_TRUE(form.rb_silent_mode->isChecked());
    form.rb_bus_params->click();
    form.rb_chip_params->click();
    EXPECT_TRUE(form.rb_bus_params->isChecked());

    // Arranged before exec(), which blocks in its own event loop until the dialog closes. Without
    // the key press waiting, the test would never get past the next line.
    form_test::when_modal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
}

TEST(LinBitrateForm, WidgetsTextsItemsAndFocusOrder)
{
    // The base form alone, without the code of VyrDialogLINBitrate, which is why the list of
    // enhanced checksum identifiers is still empty below.
    DialogLINBitrateBase form;
    EXPECT_EQ(form.objectName(), QString("DialogLINBitrateBase"));
    EXPECT_EQ(form.windowTitle(), QString("LIN Interface Configuration"));
    form_test::expect_initial_size(&form, QSize(509, 408));
    form_test::expect_spacing(&form, "DialogLINBitrateBaseLayout", 11, 6);
    form_test::expect_spacing(&form, "page_bus_paramLayout", 11, 6);
    QStringList tabs;
    for (int i = 0; i < form.TabWidget2->count(); ++i)
        tabs << form.TabWidget2->tabText(i) + "=" + form.TabWidget2->widget(i)->objectName();
    EXPECT_EQ(
        tabs,
        QStringList({"Global=page_global", "Bus Parameters=page_bus_param", "LIN 2.x=page_lin2x", "Advanced=TabPage"}));

    // Names are case-sensitive: "TextLabel1" is the note on the bitrate range and "textLabel1" the
    // unit "bittimes", two different labels of this form.
    const TextRow rows[] = {
        {"cb_activate", "&Activate this LIN channel"},
        {"cb_connect_to_can_channel", "Connect to CAN/LIN channel"},
        {"combo_connect_channel_list", "CAN1|CAN2|CAN3"},
        {"TextLabel3_3", "LIN Channel:"},
        {"cb_can_channel", ""},
        {"tl_candb", "LDF Files:"},
        {"tl_script_file", "Script File:"},
        {"pb_popup_script", ""},
        {"pb_select_candb", ""},
        {"gb_mode", "LIN Operation Mode"},
        {"rb_master", "LIN Master"},
        {"rb_slave", "LIN Slave"},
        {"gb_bitrate", "Bitrate Settings (Only required for Master Mode)"},
        {"rb_20000b", "20 kBit/s"},
        {"rb_19200b", "19.2 kBit/s"},
        {"rb_10000b", "10 kBit/s"},
        {"rb_9600b", "9600 Bit/s"},
        {"rb_1000b", "1000 Bit/s"},
        {"rb_other_bitrate", "Other:"},
        {"TextLabel1", "Bit/s (Bitrate must be in the range of 1000 ... 20000 Bit/s)"},
        {"cb_enhanced_csum", "Enable LIN 2.x Enhanced Checksum"},
        {"cb_break_length", "Extra Length (only if supported by Interface):"},
        {"textLabel1", "bittimes"},
        {"pb_help", "&Help"},
        {"pb_ok", "OK"},
        {"pb_cancel", "Cancel"},
    };
    form_test::expect_texts(&form, rows);
    EXPECT_EQ(form.cb_can_channel->toolTip(), QString("Select the CAN channel you want to use"));
    // text() returns the markup as it was set, not what is displayed, so the tags, the "&nbsp;"
    // and the line break after "<b>" must match literally.
    EXPECT_TRUE(form.tl_info->text().startsWith("Check <i>Activate this LIN channel</i> &nbsp; if you want"));
    EXPECT_TRUE(form.tl_info->text().contains("<br><br><b>\nImportant Note:</b> This interface dialog belongs"));
    ASSERT_EQ(form.lv_enhanced_csum->columnCount(), 1);
    EXPECT_EQ(form.lv_enhanced_csum->headerItem()->text(0), QString("Enhanced Checksum Id"));
    EXPECT_EQ(form.lv_enhanced_csum->topLevelItemCount(), 0); // the dialog adds the identifiers
    // In this mode a click toggles one item and leaves the others as they are, so several
    // identifiers can be selected without a modifier key.
    EXPECT_EQ(form.lv_enhanced_csum->selectionMode(), QAbstractItemView::MultiSelection);
    for (QPushButton *icon_button :
         {form.pb_popup_script, form.pb_popup_candb, form.pb_select_script, form.pb_select_candb})
        EXPECT_FALSE(icon_button->icon().isNull()) << icon_button->objectName().toStdString();
    // alignment() also carries the vertical flag; the mask removes it so that only the horizontal
    // part is compared.
    EXPECT_EQ(form.le_other_bitrate->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(form.pb_help->shortcut(), QKeySequence("Alt+H"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and such a button takes
    // over the Return key while it has the focus. With this off, Help leaves Return to OK.
    EXPECT_FALSE(form.pb_help->autoDefault());
    EXPECT_TRUE(form.pb_ok->isDefault());
    EXPECT_EQ(form.pb_cancel->minimumWidth(), 80);

    // No tab order of its own: the keyboard visits the widgets as they were created.
    const QStringList focus = {
        "cb_activate",     "cb_connect_to_can_channel", "combo_connect_channel_list", "pb_popup_script",
        "pb_select_candb", "cb_can_channel",            "le_script_file",             "pb_select_script",
        "pb_popup_candb",  "lb_candb_files",            "rb_master",                  "rb_slave",
        "rb_other_bitrate", "le_other_bitrate",         "rb_1000b",                   "rb_1200b",
        "rb_2400b",        "rb_4800b",                  "rb_9600b",                   "rb_10000b",
        "rb_19200b",       "rb_20000b",                 "cb_enhanced_csum",           "lv_enhanced_csum",
        "cb_break_length", "le_break_length",           "pb_help",                    "pb_ok",
        "pb_cancel"};
    // The same list is both the selection and the expected result. Creating one of these widgets
    // earlier or later in the form changes the outcome, so the list has to follow.
    EXPECT_EQ(form_test::focus_order(&form, focus), focus);
    language_change_again(&form);
}

TEST(LinBitrateForm, WhichRadioButtonsExcludeEachOther)
{
    DialogLINBitrateBase form;
    // "Other" stands last on purpose of the checks after the loop, which expect the button clicked
    // last to be still checked.
    const QList<QRadioButton *> bitrates = {form.rb_1000b,  form.rb_1200b,  form.rb_2400b,
                                            form.rb_4800b,  form.rb_9600b,  form.rb_10000b,
                                            form.rb_19200b, form.rb_20000b, form.rb_other_bitrate};
    // A mode is chosen before the loop so that each bitrate click can be shown to leave it alone.
    form.rb_master->click();
    for (QRadioButton *clicked : bitrates) {
        clicked->click();
        // Compares all nine buttons after each click: with rb_1200b clicked, it must be checked
        // and the other eight must not.
        for (QRadioButton *button : bitrates)
            EXPECT_EQ(button->isChecked(), button == clicked) << button->objectName().toStdString();
        EXPECT_TRUE(form.rb_master->isChecked()); // the mode is a group of its own
    }
    // The reverse direction: changing the mode releases the other mode but not the bitrate.
    form.rb_slave->click();
    EXPECT_FALSE(form.rb_master->isChecked());
    EXPECT_TRUE(form.rb_other_bitrate->isChecked());

    form_test::when_modal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
}

// The dialogs fill the partner channels in after the form is shown: the
// "Connect to" combo widens for a long name instead of cutting it off.
template <class Form>
void check_connect_combo_fits_a_long_partner_name()
{
    Form form;
    // Shown before the item is added, because Qt's default policy settles a combo box's size hint
    // at the first show. A combo that was filled first would not prove that it widens later.
    form.show();
    QComboBox *combo = form.combo_connect_channel_list;
    // The width with the form's own short items, CAN1 to CAN3, as the reference for the growth.
    const int width = combo->width();
    combo->clear();
    combo->addItem("Partner channel with a long name");
    // A changed size hint reaches the layout through a posted event, so the combo keeps its old
    // width until the events are processed.
    QApplication::processEvents();
    EXPECT_GT(combo->width(), width);
    // Strictly wider than the bare text, since the frame and the arrow need room too.
    EXPECT_GT(combo->width(), combo->fontMetrics().horizontalAdvance(combo->itemText(0)));
}

TEST(BitrateForms, TheConnectComboFitsALongPartnerName)
{
    check_connect_combo_fits_a_long_partner_name<DialogCANBitrateBase>();
    check_connect_combo_fits_a_long_partner_name<DialogLINBitrateBase>();
}

TEST(ModuleListForm, TableButtonsAndReturn)
{
    DialogModuleListBase form;
    EXPECT_EQ(form.objectName(), QString("DialogModuleListBase"));
    EXPECT_EQ(form.windowTitle(), QString("Interface List"));
    form_test::expect_initial_size(&form, QSize(659, 291));
    // Ends the test on a mismatch, because the loop below dereferences a header item for each of
    // four columns and a missing one would be null.
    ASSERT_EQ(form.table_module_list->columnCount(), 4);
    EXPECT_EQ(form.table_module_list->rowCount(), 0);
    QStringList headers;
    for (int i = 0; i < 4; ++i)
        headers << form.table_module_list->horizontalHeaderItem(i)->text();
    EXPECT_EQ(headers, QStringList({"Type", "Instance", "Name", "Info"}));
    // The five mnemonics differ: "&Close" already uses C, so "C&onfigure Interface" takes the O. A
    // shared letter would make the shortcut ambiguous.
    const TextRow rows[] = {
        {"pb_close", "&Close"},
        {"pb_help", "&Help"},
        {"pb_configure", "C&onfigure Interface"},
        {"pb_new", "&New Interface"},
        {"pb_delete", "&Delete Interface"},
    };
    form_test::expect_texts(&form, rows);
    EXPECT_TRUE(form.TextLabel1->text().startsWith("<p>This list displays all configured interfaces"));
    // The names go in out of order, so the expected list can only come from the form's own tab
    // order.
    EXPECT_EQ(form_test::focus_order(
                  &form, {"pb_delete", "pb_new", "pb_close", "table_module_list", "pb_configure", "pb_help"}),
              QStringList({"table_module_list", "pb_close", "pb_help", "pb_configure", "pb_new", "pb_delete"}));
    language_change_again(&form);

    // QDialog answers Return by clicking its default button, so the result Accepted depends on the
    // form having one that accepts.
    form_test::when_modal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Return); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
}

TEST(InterfaceDialogs, RenderOnce)
{
    // From here on the derived dialogs are used, not the bare forms, in a state a user would see:
    // activated and with a bitrate chosen.
    VyrDialogCANBitrate bitrate;
    bitrate.set_active(true);
    bitrate.rb_500kb->click();
    bitrate.show();
    save_png(&bitrate, "can_bitrate_global");
    bitrate.tab_settings->setCurrentIndex(1);
    save_png(&bitrate, "can_bitrate_bus");
    bitrate.tab_settings->setCurrentIndex(2);
    save_png(&bitrate, "can_bitrate_chip");
    bitrate.tab_settings->setCurrentIndex(3);
    save_png(&bitrate, "can_bitrate_filters");
    VyrDialogModuleList list;
    list.show();
    save_png(&list, "module_list");
    // The LIN dialog at its minimum size: neither the note on page Global nor a
    // five-digit bitrate is cut.
    VyrDialogLINBitrate lin;
    lin.set_active(true);
    // 10417 is none of the fixed rates, and with five digits it is as long as a value in the
    // permitted range of 1000 to 20000 can be.
    lin.set_lin_bitrate(10417);
    lin.resize(lin.minimumSizeHint());
    lin.show();
    // Showing the dialog must not have enlarged it; otherwise the checks below would not be
    // measuring the minimum size.
    EXPECT_EQ(lin.size(), lin.minimumSizeHint());
    EXPECT_GE(lin.tl_info->height(), lin.tl_info->heightForWidth(lin.tl_info->width()));
    // The note's height is fitted to the width that the page's margins leave
    // it, the forms' margin.
    const QMargins page_margins = lin.page_global->layout()->contentsMargins();
    EXPECT_EQ(page_margins, QMargins(form::margin, form::margin, form::margin, form::margin));
    // Twice the margin for left and right, which the line above has shown to be equal.
    EXPECT_EQ(lin.tl_info->width(), lin.page_global->width() - 2 * form::margin);
    EXPECT_GE(lin.le_other_bitrate->width(),
              lin.le_other_bitrate->fontMetrics().horizontalAdvance(lin.le_other_bitrate->text()));
    for (int page = 0; page < lin.TabWidget2->count(); ++page) {
        // The page is made current before saving because a tab widget shows only its current page.
        // The picture is named after the page, for example lin_bitrate_page_global.
        lin.TabWidget2->setCurrentIndex(page);
        save_png(&lin, qPrintable("lin_bitrate_" + lin.TabWidget2->widget(page)->objectName()));
    }
    // Renders one dialog directly, so that the test draws something whether or not a picture
    // directory is set.
    EXPECT_FALSE(bitrate.grab().isNull());
}
