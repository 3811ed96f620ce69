// The control properties dialog on real panel items: the pages and controls
// each kind shows, the fields' enabling, the string list with its menu and
// the Delete key, graphics files that cannot be read, and the colour and
// font choices (a cancelled colour dialog changes nothing).
#include "core/vyr_question.h"
#include "panel_editing_support.h"
#include "widgets/misc/qtcolorcombobox.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/panel_widget_properties.h"
#include "windows/panel/vyr_dialog_control_properties.h"
#include "windows/panel/vyr_panel_item.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace panel_editing;

namespace {

// The count includes tabs that are merely hidden, so a page that a kind does not have must be
// missing from the tab widget to be absent here.
QStringList pages(const VyrDialogControlProperties &dialog)
{
    QStringList titles;
    for (int i = 0; i < dialog.tab_widget->count(); ++i)
        titles << dialog.tab_widget->tabText(i);
    return titles;
}

// The texts come in row order, so comparing the list checks the order after a move or a sort as
// well as the content.
QStringList strings(const VyrDialogControlProperties &dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog.lv_string_list->topLevelItemCount(); ++i)
        texts << dialog.lv_string_list->topLevelItem(i)->text(0);
    return texts;
}

// The old selection is cleared first, so exactly the given rows end up selected. Each row must
// exist, as topLevelItem returns null for an index out of range.
void select_strings(VyrDialogControlProperties &dialog, std::initializer_list<int> rows)
{
    dialog.lv_string_list->clearSelection();
    for (int row : rows)
        dialog.lv_string_list->topLevelItem(row)->setSelected(true);
}

// Holds one panel and the latest item and dialog. Each call of open replaces both, so a dialog
// reference from an earlier call is dangling afterwards, and "item" then means the new item. Tests
// that open several dialogs finish with one before they open the next.
class ControlProperties : public ::testing::Test
{
protected:
    // A dialog loaded with a new item of the type.
    VyrDialogControlProperties &open(const char *type, const std::function<void(VyrPanelItem *)> &prepare = {})
    {
        item = panel.insert_new_item(QString::fromLatin1(type));
        EXPECT_NE(item, nullptr) << type;
        // Runs before the dialog is built and loaded, so what it sets on the widget or its
        // bindings is what the dialog finds when it reads the item.
        if (prepare)
            prepare(item);
        dialog = std::make_unique<VyrDialogControlProperties>(&panel, "item_properties");
        dialog->load_item(item);
        return *dialog;
    }

    // Declared before the dialog, which was given its address: members are destroyed in reverse
    // order, so the dialog goes first.
    VyrPanel panel{nullptr};
    // A plain pointer to the item made by insert_new_item; the fixture does not delete it.
    VyrPanelItem *item = nullptr;
    std::unique_ptr<VyrDialogControlProperties> dialog;
};

} // namespace

TEST_F(ControlProperties, EachKindShowsThePagesItsWidgetHas)
{
    // Each row lists the full set of tabs in order, so an extra page fails the test as much as a
    // missing one. Basic Settings comes first in each of them.
    const std::pair<const char *, QStringList> rows[] = {
        {"TextLabel", {"Basic Settings"}},
        {"GroupBox", {"Basic Settings"}},
        {"PushButton", {"Basic Settings", "Script Activation", "Signal Settings", "Signal Control"}},
        {"LineEdit", {"Basic Settings", "Script Activation", "Signal Settings", "Display Options"}},
        {"LCD Number", {"Basic Settings", "Signal Settings", "Display Options"}},
        {"LED", {"Basic Settings", "Signal Settings", "LED Settings"}},
        {"ComboBox", {"Basic Settings", "Script Activation", "String List"}},
        {"PanelButton", {"Basic Settings", "Window List"}},
        {"Tacho", {"Basic Settings", "Signal Settings", "Display Options", "Bitmap Graphic", "Pointer Graphic"}},
    };
    for (const auto &[type, expected] : rows) {
        SCOPED_TRACE(type);
        // The titles are joined into one string so that a failure prints both lists in readable
        // form.
        EXPECT_EQ(pages(open(type)).join(", ").toStdString(), expected.join(", ").toStdString());
    }
}

TEST_F(ControlProperties, BasicControlsFollowTheWidget)
{
    VyrDialogControlProperties &label = open("TextLabel", [](VyrPanelItem *i) {
        i->widget()->setProperty("text", "Engine");
        i->widget()->setObjectName("engine_label");
        i->widget()->setEnabled(false);
    });
    EXPECT_EQ(label.le_caption->text(), "Engine");
    EXPECT_EQ(label.le_name->text(), "engine_label");
    EXPECT_FALSE(label.cb_enable->isChecked());
    // The dialog is never shown in these tests, so isVisible would be false for all its controls.
    // isHidden tells whether the control itself was hidden.
    EXPECT_TRUE(label.cb_readonly->isHidden()) << "not a line edit";

    // This call destroys the dialog behind "label", so the checks on the label have to come before
    // it. The same holds for each further open in this test.
    VyrDialogControlProperties &group = open("GroupBox", [](VyrPanelItem *i) { i->widget()->setProperty("title", "Gear"); });
    EXPECT_EQ(group.le_caption->text(), "Gear") << "a group box's caption is its title";
    EXPECT_FALSE(group.le_caption->isHidden());

    VyrDialogControlProperties &edit = open("LineEdit", [](VyrPanelItem *i) { i->widget()->setProperty("readOnly", true); });
    EXPECT_FALSE(edit.cb_readonly->isHidden());
    EXPECT_TRUE(edit.cb_readonly->isChecked());
    // A LineEdit has a Display Options page, but the controls for decimals on it are hidden.
    EXPECT_TRUE(edit.combo_decimals->isHidden());
    EXPECT_TRUE(edit.tl_decimals->isHidden());
    EXPECT_TRUE(edit.le_signal_name_2->isHidden()) << "one binding";

    VyrDialogControlProperties &hex = open("Hex Editor");
    EXPECT_TRUE(hex.le_caption->isHidden());
    EXPECT_TRUE(hex.tl_caption1->isHidden());
    EXPECT_TRUE(hex.tl_caption2->isHidden());
}

TEST_F(ControlProperties, NumberDisplayOptions)
{
    struct Case
    {
        int digits;
        int decimals;
        QString digits_text;
        QString decimals_text;
    };
    // The first two rows have digit counts that the box offers, the third has not. The decimals
    // -1, 2 and 0 must show as "Auto", "2" and "0", so -1 must not be taken for a number and 0 not
    // for "Auto".
    const Case cases[] = {{8, -1, "8", "Auto"}, {12, 2, "12", "2"}, {40, 0, "5", "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digits);
        VyrDialogControlProperties &d = open("LCD Number", [&c](VyrPanelItem *i) {
            i->widget()->setProperty("numDigits", c.digits);
            i->widget()->setProperty("numDecimals", c.decimals);
        });
        if (c.digits == 40)
            EXPECT_EQ(d.combo_digits->currentIndex(), 0) << "no entry for 40: the box is left as it was";
        else
            EXPECT_EQ(d.combo_digits->currentText(), c.digits_text);
        EXPECT_EQ(d.combo_decimals->currentText(), c.decimals_text);
        EXPECT_FALSE(d.cb_timeout->isHidden());
    }
    // Applied back: "Auto" is -1, and the chosen digits.
    VyrDialogControlProperties &d = open("LCD Number");
    d.combo_digits->setCurrentText("16");
    // Index 0 is the "Auto" entry, which has to come back as -1 and not as its index.
    d.combo_decimals->setCurrentIndex(0);
    // For the number format the index itself is the value: entry 3 gives mode 3.
    d.combo_number_format->setCurrentIndex(3);
    d.apply_to_item(item);
    EXPECT_EQ(item->widget()->property("numDigits").toInt(), 16);
    EXPECT_EQ(item->widget()->property("numDecimals").toInt(), -1);
    EXPECT_EQ(item->widget()->property("mode").toInt(), 3);
    // The first entry after "Auto" is a number of decimals.
    d.combo_decimals->setCurrentIndex(1);
    d.apply_to_item(item);
    // The property is compared with the text of the chosen entry, not with its index, so a mapping
    // that is off by one because of "Auto" in front would fail here.
    EXPECT_EQ(item->widget()->property("numDecimals").toInt(), d.combo_decimals->itemText(1).toInt());
}

TEST_F(ControlProperties, PanelButtonListsTheOpenWindowsAndSelectsThoseItOpens)
{
    // The panels must live as long as the dialog is used, as they are what puts W1, W2 and W3 into
    // its window list.
    VyrPanel first(nullptr), second(nullptr), third(nullptr);
    first.set_window_identifier("W1");
    second.set_window_identifier("W2");
    third.set_window_identifier("W3");
    // The list names its windows out of order, contains W9, which no window here has, and has an
    // empty part between two bars.
    VyrDialogControlProperties &d =
        open("PanelButton", [](VyrPanelItem *i) { i->widget()->setProperty("activationList", "W2|W9||W1"); });
    QStringList selected;
    int rows_of_w9 = 0;
    for (int i = 0; i < d.lv_window_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = d.lv_window_list->topLevelItem(i);
        // The comparison adds 1 for a row of that name, so the sum stays 0 when the unknown window
        // gets no row.
        rows_of_w9 += row->text(0) == "W9";
        if (row->isSelected())
            selected << row->text(0);
    }
    EXPECT_EQ(selected, QStringList({"W1", "W2"})) << "in window-list order";
    EXPECT_EQ(rows_of_w9, 0);
    EXPECT_EQ(d.lv_window_list->findItems("W3", Qt::MatchExactly).size(), 1);
    d.lv_window_list->findItems("W3", Qt::MatchExactly)[0]->setSelected(true);
    d.apply_to_item(item);
    // The property is rebuilt from the selected rows, in the order of the rows: "W2|W9||W1" with
    // W3 added becomes "W1|W2|W3". The unknown W9 and the empty part are gone.
    EXPECT_EQ(item->widget()->property("activationList").toString(), "W1|W2|W3");
    // The first row of the list counts as any other.
    QTreeWidgetItem *top = d.lv_window_list->topLevelItem(0);
    top->setSelected(true);
    d.apply_to_item(item);
    // Which window stands in the first row is not fixed here, so the test looks for its text in
    // the stored list instead of comparing the whole string.
    EXPECT_TRUE(item->widget()->property("activationList").toString().split('|').contains(top->text(0)))
        << top->text(0).toStdString();
}

TEST_F(ControlProperties, ShowStateEnablesWhatTheChecksAndFlagsAllow)
{
    VyrDialogControlProperties &d = open("LED");
    // Pairs each check box with the fields it governs; the range box governs two.
    const std::pair<QCheckBox *, std::vector<QWidget *>> rows[] = {
        {d.cb_range, {d.le_minv, d.le_maxv}},
        {d.cb_default_value, {d.le_default_value}},
        {d.cb_led_value_above, {d.le_led_value_above}},
        {d.cb_led_value_below, {d.le_led_value_below}},
        {d.cb_timeout, {d.le_timeout}},
    };
    for (const auto &[box, fields] : rows) {
        SCOPED_TRACE(box->objectName().toStdString());
        for (bool on : {true, false}) {
            // The box is first put into the opposite state so that the click brings it to "on".
            // click() also emits clicked, which setChecked does not, so this takes the same path
            // as a user's click.
            box->setChecked(!on);
            box->click();
            for (QWidget *field : fields)
                EXPECT_EQ(field->isEnabled(), on) << field->objectName().toStdString();
        }
    }
    // Nothing was chosen for this new item, so there is nothing to reset, and no font name is
    // shown.
    EXPECT_FALSE(d.pb_reset_fg_color->isEnabled());
    EXPECT_FALSE(d.pb_reset_font->isEnabled());
    EXPECT_TRUE(d.tl_font->text().isEmpty());

    // Supplies the results of the font and colour choices in place of real dialogs, and records in
    // "asked" which choice was requested.
    DesktopAnswers answers;
    answers.font = QFont("Courier New", 14);
    d.pb_chose_font->click();
    EXPECT_TRUE(d.font_set());
    // The label shows the family and the point size, here the family followed by ", 14". The
    // expected family is taken from a QFont built the same way, not written out.
    EXPECT_EQ(d.tl_font->text(), QFont("Courier New", 14).family() + ", 14");
    EXPECT_TRUE(d.pb_reset_font->isEnabled());
    answers.color = Qt::magenta;
    d.pb_chose_fg_color->click();
    EXPECT_TRUE(d.pb_reset_fg_color->isEnabled());
    EXPECT_EQ(d.pl_fg_color->pixmap(Qt::ReturnByValue).toImage().pixelColor(3, 3), QColor(Qt::magenta));
    d.pb_reset_fg_color->click();
    d.pb_reset_font->click();
    EXPECT_FALSE(d.color_set());
    EXPECT_FALSE(d.font_set());
    EXPECT_TRUE(d.tl_font->text().isEmpty());
    // Two requests in this order: the reset buttons clear the choice without asking for anything.
    EXPECT_EQ(answers.asked, QStringList({"choose_font", "choose_fg_color"}));
}

// A cancelled colour dialog leaves the colour as it was: nothing is marked
// as set, the swatch keeps its colour and the item's text colour stays.
TEST_F(ControlProperties, CancelledColourDialogChangesNothing)
{
    DesktopAnswers answers;
    VyrDialogControlProperties &d = open("TextLabel");
    // Taken before the click, as the state that the swatch and the palette are compared with
    // afterwards.
    const QImage swatch = d.pl_fg_color->pixmap(Qt::ReturnByValue).toImage();
    const QPalette palette = item->widget()->palette();
    // An invalid colour is what QColorDialog returns when the user cancels.
    answers.color = QColor();
    d.pb_chose_fg_color->click();
    EXPECT_FALSE(d.color_set());
    EXPECT_EQ(d.pl_fg_color->pixmap(Qt::ReturnByValue).toImage(), swatch);
    d.apply_to_item(item);
    EXPECT_EQ(item->widget()->palette(), palette);
    // Equal palettes alone would not show that a palette was set with the same colours. Qt sets
    // this attribute once a widget has a palette of its own, so it must still be off.
    EXPECT_FALSE(item->widget()->testAttribute(Qt::WA_SetPalette));

    // A chosen colour reaches the item; Reset takes its own palette away again.
    answers.color = Qt::darkRed;
    d.pb_chose_fg_color->click();
    d.apply_to_item(item);
    EXPECT_EQ(item->widget()->palette().color(QPalette::WindowText), QColor(Qt::darkRed));
    EXPECT_TRUE(item->widget()->testAttribute(Qt::WA_SetPalette));
    // Reset only changes the dialog; the item loses its palette when the dialog is applied.
    d.pb_reset_fg_color->click();
    d.apply_to_item(item);
    EXPECT_FALSE(item->widget()->testAttribute(Qt::WA_SetPalette));
}

// An item's own text colour shows in the swatch and stays when applied; a
// chosen font reaches the item.
TEST_F(ControlProperties, AnItemsOwnColourShowsAndStaysAndAChosenFontReachesIt)
{
    // The colour is written through panel_properties before the dialog loads the item, as a colour
    // the item already has.
    VyrDialogControlProperties &d = open("TextLabel", [](VyrPanelItem *i) {
        panel_properties::write(i->widget(), "paletteForegroundColor", QColor(Qt::darkGreen));
    });
    // Loading alone marks the colour as set, so the apply below writes it back instead of taking
    // it away, without any colour having been chosen.
    EXPECT_TRUE(d.color_set());
    EXPECT_EQ(d.pl_fg_color->pixmap(Qt::ReturnByValue).toImage().pixelColor(3, 3), QColor(Qt::darkGreen));
    d.apply_to_item(item);
    EXPECT_EQ(item->widget()->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));

    DesktopAnswers answers;
    answers.font = QFont("Courier New", 17);
    d.pb_chose_font->click();
    d.apply_to_item(item);
    EXPECT_EQ(item->widget()->font().pointSize(), 17);
}

TEST_F(ControlProperties, StringListMovesDeletesSortsAndAppliesItsRows)
{
    VyrDialogControlProperties &d =
        open("ComboBox", [](VyrPanelItem *i) { i->widget()->setProperty("items", QStringList({"a", "b", "c", "d"})); });
    EXPECT_EQ(strings(d), QStringList({"a", "b", "c", "d"}));
    EXPECT_FALSE(d.strings_modified());
    EXPECT_FALSE(d.pb_string_add->isEnabled());
    d.le_string_new->setText("e");
    // The Add button is enabled once there is text to add.
    EXPECT_TRUE(d.pb_string_add->isEnabled());
    d.pb_string_add->click();
    EXPECT_EQ(strings(d), QStringList({"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(d.strings_modified());
    // After adding, the text stays in the field but is selected, so typing the next string
    // replaces it.
    EXPECT_EQ(d.le_string_new->selectedText(), "e");

    // One step of the sequence below: the rows to select, the direction, the expected list, and
    // whether each button is enabled for that selection.
    struct Move
    {
        std::initializer_list<int> selected;
        bool up;
        QStringList after;
        bool up_enabled, down_enabled; // before the move
    };
    // Each row starts from the list the row before left. From a b c d e, b and c go down past d
    // and then back up; a goes down past b; last, d and e change places. A selection with the
    // first row disables Up, one with the last row disables Down.
    const Move moves[] = {
        {{1, 2}, false, {"a", "d", "b", "c", "e"}, true, true}, // two adjacent rows keep their order
        {{2, 3}, true, {"a", "b", "c", "d", "e"}, true, true},
        {{0}, false, {"b", "a", "c", "d", "e"}, false, true},
        {{4}, true, {"b", "a", "c", "e", "d"}, true, false},
    };
    for (const Move &m : moves) {
        select_strings(d, m.selected);
        EXPECT_EQ(d.pb_string_move_up->isEnabled(), m.up_enabled);
        EXPECT_EQ(d.pb_string_move_down->isEnabled(), m.down_enabled);
        (m.up ? d.pb_string_move_up : d.pb_string_move_down)->click();
        EXPECT_EQ(strings(d), m.after);
    }

    // The list is b a c e d at this point, so rows 0 and 4 are b and d. The key is sent to the
    // dialog, not to the list.
    select_strings(d, {0, 4});
    QTest::keyClick(&d, Qt::Key_Delete);
    EXPECT_EQ(strings(d), QStringList({"a", "c", "e"})) << "Delete removes the selected strings";

    // Built for no row, and the selected rows were just deleted, so neither delete entry has
    // anything to act on.
    std::unique_ptr<QMenu> menu = d.build_string_context_menu(nullptr);
    EXPECT_FALSE(menu_entry(menu.get(), {"Delete Current Item"})->isEnabled());
    EXPECT_FALSE(menu_entry(menu.get(), {"Delete Selected Items"})->isEnabled());
    // The menu is built for a given row, here c, and takes its enabled and checked entries from
    // the state at that moment. It is therefore built anew after each change.
    menu = d.build_string_context_menu(d.lv_string_list->topLevelItem(1));
    ASSERT_TRUE(menu_entry(menu.get(), {"Delete Current Item"})->isEnabled());
    menu_entry(menu.get(), {"Delete Current Item"})->trigger();
    EXPECT_EQ(strings(d), QStringList({"a", "e"}));
    menu = d.build_string_context_menu(nullptr);
    EXPECT_FALSE(menu_entry(menu.get(), {"Sort Items"})->isChecked());
    menu_entry(menu.get(), {"Sort Items"})->trigger();
    EXPECT_TRUE(d.strings_sorted());
    EXPECT_EQ(strings(d), QStringList({"e", "a"})) << "sorted descending";
    menu = d.build_string_context_menu(nullptr);
    EXPECT_TRUE(menu_entry(menu.get(), {"Sort Items"})->isChecked());

    // The rows go to the item in the order shown, so the sorted order is what gets stored.
    d.apply_to_item(item);
    EXPECT_EQ(item->widget()->property("items").toStringList(), QStringList({"e", "a"}));
}

TEST_F(ControlProperties, GraphicsFilesThatCannotBeReadLeaveTheFieldAsItWas)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("dot.png");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture));
    const QString not_a_picture = dir.filePath("text.png");
    {
        // The block ends the life of the QFile, which closes it, so the text is on disk before the
        // dialog tries to read it.
        QFile file(not_a_picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no picture");
    }
    QStringList messages;
    // Message boxes are collected as text and answered with 0 instead of being shown. The lambda
    // refers to the local list, so the function has to be reset before the test ends.
    set_vyr_question_function([&messages](QWidget *, const QString &title, const QString &text, const QStringList &,
                                          VyrQuestionIcon icon) {
        messages << title + ": " + text + (icon == VyrQuestionIcon::critical ? " (critical)" : "");
        return 0;
    });
    DesktopAnswers answers;
    VyrDialogControlProperties &d = open("Tacho");
    const QString before = d.le_bitmap_file->text();

    answers.file = dir.filePath("missing.png");
    d.pb_bitmap_open->click();
    // The dialog checks that the file can be opened before it touches the field, so a missing file
    // gives a message and leaves the old path.
    EXPECT_EQ(d.le_bitmap_file->text(), before);
    EXPECT_EQ(messages, QStringList({"Error: Unable to open file '" + answers.file + "' for reading !\n (critical)"}));

    answers.file = picture;
    d.pb_bitmap_open->click();
    EXPECT_EQ(d.le_bitmap_file->text(), picture);
    ASSERT_FALSE(d.tl_bitmap_preview->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(d.tl_bitmap_preview->pixmap(Qt::ReturnByValue).size(), QSize(4, 4));

    answers.file = not_a_picture;
    d.pb_bitmap_open->click();
    EXPECT_EQ(d.le_bitmap_file->text(), not_a_picture) << "readable, so taken";
    EXPECT_EQ(d.tl_bitmap_preview->text(), "No valid Bitmap Graphic !");

    // The same check for the other graphics field. The second message is this one, which also
    // shows that the readable file without a picture gave no message box.
    answers.file = dir.filePath("missing.svg");
    d.pb_picture_open->click();
    EXPECT_TRUE(d.le_picture_file->text().isEmpty());
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(answers.asked, QStringList({"bitmap_open", "bitmap_open", "bitmap_open", "picture_open"}));

    // The field's menu: Clear, and the path entries.
    std::unique_ptr<QMenu> menu = d.build_file_context_menu(false);
    // The argument selects the field: false is the picture file, which is still empty, so none of
    // its entries can be used; true is the bitmap file.
    EXPECT_FALSE(menu_entry(menu.get(), {"Clear"})->isEnabled());
    EXPECT_FALSE(menu_entry(menu.get(), {"Make absolute path"})->isEnabled());
    EXPECT_FALSE(menu_entry(menu.get(), {"Make relative path"})->isEnabled());
    menu = d.build_file_context_menu(true);
    EXPECT_TRUE(menu_entry(menu.get(), {"Make relative path"})->isEnabled());
    EXPECT_FALSE(menu_entry(menu.get(), {"Make absolute path"})->isEnabled()) << "absolute already";
    menu_entry(menu.get(), {"Clear"})->trigger();
    EXPECT_TRUE(d.le_bitmap_file->text().isEmpty());
    // Clearing the path also updates the preview, so the old picture does not stay beside an empty
    // field.
    EXPECT_EQ(d.tl_bitmap_preview->text(), "No valid Bitmap Graphic !");

    // In the configuration's folder (the working directory) a picture is
    // stored relative, and the preview finds it there.
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process, which is why the old one was saved
    // above.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    answers.file = picture;
    d.pb_bitmap_open->click();
    // The same picture gave its full path earlier; the stored form depends on whether it lies in
    // the working directory.
    EXPECT_EQ(d.le_bitmap_file->text().toStdString(), "dot.png");
    EXPECT_EQ(d.tl_bitmap_preview->pixmap(Qt::ReturnByValue).size(), QSize(4, 4));
    menu = d.build_file_context_menu(true);
    ASSERT_TRUE(menu_entry(menu.get(), {"Make absolute path"})->isEnabled());
    menu_entry(menu.get(), {"Make absolute path"})->trigger();
    EXPECT_EQ(d.le_bitmap_file->text(), QFileInfo(picture).absoluteFilePath());
    // Put back before the temporary directory is removed, and so that tests run later in this
    // process find the directory they expect.
    QDir::setCurrent(previous);
    set_vyr_question_function({});
}

TEST_F(ControlProperties, AppliedSignalsArcAndLedSettings)
{
    VyrDialogControlProperties &tacho = open("Tacho");
    EXPECT_EQ(tacho.le_signal_name->text(), "") << "no signal yet";
    // No interface has the id CAN7, so the field shows the id itself in front of the signal name.
    tacho.insert_signal("CAN7", "Engine.Speed");
    EXPECT_EQ(tacho.le_signal_name->text(), "CAN7::Engine.Speed") << "no such interface: its id";
    tacho.le_arc_start->setText("90");
    // A size below zero is not stored; the property ends up as 30.
    tacho.le_arc_size->setText("-20");
    tacho.cb_range->setChecked(true);
    tacho.le_minv->setText("");
    tacho.le_maxv->setText("7.5");
    tacho.apply_to_item(item);
    EXPECT_EQ(item->widget()->property("arcStart").toInt(), 90);
    EXPECT_EQ(item->widget()->property("arcSize").toInt(), 30) << "a negative size";
    // The signal and its range belong to the item's binding, not to a widget property, so they are
    // read from there after applying.
    const PanelSignalBinding &binding = *item->bindings()[0];
    EXPECT_EQ(binding.interface_id(), "CAN7");
    EXPECT_EQ(binding.signal_name(), "Engine.Speed");
    EXPECT_EQ(binding.range_minimum, 0.0) << "an empty field reads as 0";
    EXPECT_EQ(binding.range_maximum, 7.5);

    // This item has its signal before the dialog loads it. Clearing the field and applying must
    // then empty the names in the binding too.
    VyrDialogControlProperties &again = open("Tacho", [](VyrPanelItem *i) {
        i->bindings()[0]->set_names("CAN7", "Engine.Speed");
    });
    EXPECT_EQ(again.le_signal_name->text(), "CAN7::Engine.Speed");
    again.clear_signal_1();
    again.apply_to_item(item);
    EXPECT_TRUE(item->bindings()[0]->interface_id().isEmpty());

    // A tacho's picture scales are shown, and applied back unchanged.
    VyrDialogControlProperties &picture = open("Tacho", [](VyrPanelItem *i) {
        i->widget()->setProperty("pictureHScale", 2.5);
        i->widget()->setProperty("pictureVScale", 0.75);
    });
    EXPECT_EQ(picture.le_picture_h_scale->text(), "2.5");
    EXPECT_EQ(picture.le_picture_v_scale->text(), "0.75");
    picture.apply_to_item(item);
    EXPECT_EQ(item->widget()->property("pictureHScale").toDouble(), 2.5);

    // The second signal of an XY indicator shows its own range and default,
    // and each signal keeps its own name through the dialog.
    VyrDialogControlProperties &xy = open("XY-Indicator", [](VyrPanelItem *i) {
        i->bindings()[0]->set_names("CAN1", "Pen.X");
        PanelSignalBinding &second = *i->bindings()[1];
        second.set_names("CAN2", "Pen.Y");
        second.range_minimum = 1.5;
        second.range_maximum = 9.0;
        second.default_value = 4.0;
    });
    EXPECT_EQ(xy.le_minv_2->text(), "1.5");
    // The numbers are shown in short form, 9.0 as "9".
    EXPECT_EQ(xy.le_maxv_2->text(), "9");
    EXPECT_EQ(xy.le_default_value_2->text(), "4");
    xy.apply_to_item(item);
    // Nothing was edited in the dialog, so applying must give back both bindings as they were.
    // Interface and name are compared as a pair, which catches a name stored with the wrong
    // interface.
    EXPECT_EQ(std::make_pair(item->bindings()[0]->interface_id(), item->bindings()[0]->signal_name()),
              std::make_pair(QString("CAN1"), QString("Pen.X")));
    EXPECT_EQ(std::make_pair(item->bindings()[1]->interface_id(), item->bindings()[1]->signal_name()),
              std::make_pair(QString("CAN2"), QString("Pen.Y")));

    VyrDialogControlProperties &led = open("LED");
    ASSERT_EQ(led.combo_led_color->count(), 5);
    EXPECT_EQ(led.combo_led_color->itemText(4), "White");
    // The position in the box stands for the colour: entry 3 must arrive as blue and entry 1 as
    // yellow. The two boxes get different entries so that a swap would be noticed.
    led.combo_led_color->setCurrentIndex(3);
    led.combo_led_color2->setCurrentIndex(1);
    led.cb_led_value_above->setChecked(true);
    led.le_led_value_above->setText("2.5");
    led.cb_led_inverse_mode->setChecked(true);
    led.apply_to_item(item);
    EXPECT_EQ(item->widget()->property("ledColor").value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(item->widget()->property("ledColor2").value<QColor>(), QColor(Qt::yellow));
    // The check box becomes upperLimitValid and the field becomes upperLimit, so the widget can
    // tell a limit that is switched off from one that is 0.
    EXPECT_TRUE(item->widget()->property("upperLimitValid").toBool());
    EXPECT_EQ(item->widget()->property("upperLimit").toDouble(), 2.5);
    EXPECT_TRUE(item->widget()->property("inverse").toBool());
}
