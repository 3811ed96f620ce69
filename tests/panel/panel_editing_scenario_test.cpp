// A user builds a panel on a CAN interface with a description file and a
// script: inserts three items from the context menu, selects by click,
// Ctrl+click and rubber band, moves, resizes and aligns them, gives one a
// name, a caption, a signal with a range and a script action in the
// properties dialog, saves the panel and reads it into a new one.
#include "../interfaces/can_test_support.h"
#include "panel_editing_support.h"
#include "test_paths.h"
#include "tests/app/form_test_support.h"
#include "tests/common/eventually.h"
#include "tests/panel/panel_bus_support.h"
#include "windows/panel/panel_item_type_info.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/vyr_dialog_control_properties.h"
#include "windows/panel/vyr_panel_item.h"
#include "windows/panel/vyr_script_activation.h"
#include "windows/signals/vyr_signal_select.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using panel_test::motohawk_dbc;

using namespace can_test;
using namespace panel_editing;

// The selection and properties dialogs are handed this name together with the interface id "CAN1".
// The dialog shows the pair as "CAN 1::" followed by the name, while the binding keeps id and name
// apart and unchanged.
const char temperature[] = "motohawk.ExampleMessage.Temperature";

// A file that cannot be opened gives an empty array, just like an empty file, so a caller asserts
// that the save succeeded before it compares bytes.
QByteArray read_file(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// In the widget's own coordinates, which is what the click and drag helpers expect for the widget
// they send to.
QPoint centre(QWidget *widget)
{
    return widget->rect().center();
}

// What an item keeps in the file: type, geometry, name, caption, bindings, actions.
QStringList describe(const VyrPanelItem &item)
{
    QWidget *widget = item.widget();
    // These four entries are always there, in this order. Binding and action lines follow, so
    // comparing two lists also finds a binding or action that one side lacks.
    QStringList lines{item.type_info()->name(),
                      QStringLiteral("%1,%2 %3x%4")
                          .arg(widget->x())
                          .arg(widget->y())
                          .arg(widget->width())
                          .arg(widget->height()),
                      widget->objectName(), widget->property("text").toString()};
    // Each binding gives a line, used or not. The button's reads
    // "CAN1::motohawk.ExampleMessage.Temperature 1 -5..5" after the dialog below: id, name, the
    // range flag as 1 or 0, then the two limits.
    for (const auto &binding : item.bindings())
        lines << QStringLiteral("%1::%2 %3 %4..%5")
                     .arg(binding->interface_id(), binding->signal_name())
                     .arg(binding->override_range)
                     .arg(binding->range_minimum)
                     .arg(binding->range_maximum);
    // An item may have no activation group; it then adds no lines. The event list's name leads
    // each line, so an action moved to another event makes a difference.
    if (const VyrScriptActivationGroup *group = item.activation_group())
        for (const auto &list : group->lists())
            for (const auto &entry : list->entries())
                lines << list->name() + QStringLiteral(": ") + entry->interface_id() + QStringLiteral("::") +
                             entry->action_name();
    return lines;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own empty directory,
// which is removed together with the fixture.
class PanelEditingScenario : public CanFixture
{
protected:
    QTemporaryDir dir;
};

} // namespace

TEST_F(PanelEditingScenario, UserBuildsEditsSavesAndReadsAPanel)
{
    // Checked before the interface is made from the description file. GTEST_SKIP also returns from
    // the test, so nothing below runs without the data.
    if (!QFileInfo::exists(motohawk_dbc))
        GTEST_SKIP() << "no test data at " << vyr_test::configured_testdata_dir().toStdString();
    VyrCanIf *can = make("CAN", virtual_channel, "", {motohawk_dbc});
    // The script has to be compiled before the properties dialog opens, because the dialog is
    // expected to list its action "Start" under the interface.
    ASSERT_EQ(compile(can, "variables { int started = 0; }\non action \"Start\" { started = this; }\n"), 0);

    VyrPanel panel(nullptr);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, vyr_test::patience_ms));
    QWidget *viewport = panel.panel_window()->viewport();
    panel.lock_button()->click();
    ASSERT_FALSE(panel.is_locked());

    // The three points lie off the grid on purpose. Each coordinate goes to the nearest multiple
    // of 10: (47, 33) to (50, 30), (202, 28) to (200, 30), (48, 118) to (50, 120).
    VyrPanelItem *button = insert_at(panel, "Control", "PushButton", QPoint(47, 33));
    VyrPanelItem *led = insert_at(panel, "Analog Signal Display (Output)", "LED", QPoint(202, 28));
    VyrPanelItem *slider = insert_at(panel, "Analog Signal Control (Input)", "Horizontal Slider", QPoint(48, 118));
    ASSERT_TRUE(button && led && slider);
    QWidget *b = button->widget();
    QWidget *l = led->widget();
    QWidget *s = slider->widget();
    EXPECT_EQ(b->pos(), QPoint(50, 30));
    EXPECT_EQ(l->pos(), QPoint(200, 30));
    EXPECT_EQ(s->pos(), QPoint(50, 120));
    for (QWidget *widget : {b, l, s}) {
        EXPECT_EQ(widget->width() % 10, 0);
        EXPECT_EQ(widget->height() % 10, 0);
    }
    ASSERT_LT(b->geometry().right(), l->x()) << "the button must not reach the LED for the bands below";

    // Click, Ctrl+click, and two rubber bands: one that encloses the slider,
    // one that encloses the button and cuts the LED.
    click(b, centre(b));
    EXPECT_EQ(panel.selection(), std::vector<VyrPanelItem *>{button});
    // Ctrl adds to the selection instead of replacing it, and the vector keeps the order in which
    // the items were selected.
    click(l, centre(l), Qt::ControlModifier);
    EXPECT_EQ(panel.selection(), (std::vector<VyrPanelItem *>{button, led}));
    // Works in viewport coordinates. The second move carries the held left button, without which
    // it would be a plain hover and not stretch the band.
    auto band = [&](const QPoint &from, const QPoint &to) {
        move(viewport, from);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        move(viewport, to, Qt::LeftButton);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    };
    // QRect's bottomRight is the last pixel inside, so 11 more reaches the grid point one step
    // past the slider. With a width of 100 that is 50 + 99 + 11 = 160.
    band(QPoint(40, 110), s->geometry().bottomRight() + QPoint(11, 11));
    EXPECT_EQ(panel.selection(), std::vector<VyrPanelItem *>{slider});
    // The right edge ends 10 pixels into the LED, while the bottom clears the taller of the two
    // widgets. So only the width keeps the LED from being enclosed.
    band(QPoint(40, 20), QPoint(l->x() + 10, std::max(b->geometry().bottom(), l->geometry().bottom()) + 11));
    EXPECT_EQ(panel.selection(), std::vector<VyrPanelItem *>{button}) << "the band cuts the LED";

    // Move the button and the LED by one offset.
    click(l, centre(l), Qt::ControlModifier);
    // Ctrl+click has just put the LED beside the button in the selection, so dragging the button
    // must carry both. The offset is in whole grid steps, so snapping takes nothing from it.
    const QRect button_before = b->geometry();
    const QRect led_before = l->geometry();
    drag(b, centre(b), QPoint(20, 10));
    EXPECT_EQ(b->geometry(), button_before.translated(20, 10));
    EXPECT_EQ(l->geometry(), led_before.translated(20, 10));

    // Resize the slider by its right edge, then by its top edge.
    click(s, centre(s));
    const QRect slider_before = s->geometry();
    // Two pixels from the right border is inside the edge zone, so this drag stretches the item
    // instead of moving it. The next drag reads the width anew and so starts at the middle of the
    // widened slider.
    drag(s, QPoint(s->width() - 2, s->height() / 2), QPoint(20, 0));
    drag(s, QPoint(s->width() / 2, 1), QPoint(0, -10));
    EXPECT_EQ(s->geometry(), slider_before.adjusted(0, -10, 20, 0));
    EXPECT_EQ(l->geometry(), led_before.translated(20, 10)) << "only the item under the mouse";

    // Without snap the LED moves off the grid; aligning puts it back.
    click(l, centre(l));
    // The entry is a toggle: run here it turns snapping off, run again it turns it on. The second
    // run has to come before the align entry, which is disabled while snapping is off.
    ASSERT_TRUE(run_menu_entry(panel, {"Snap to Grid"}));
    drag(l, centre(l), QPoint(3, 4));
    // The 20 and 10 are left from the earlier move, the 3 and 4 from this one: the LED goes from
    // (200, 30) to (220, 40) and then to (223, 44). Aligning brings it back to (220, 40).
    EXPECT_EQ(l->pos(), led_before.topLeft() + QPoint(23, 14));
    ASSERT_TRUE(run_menu_entry(panel, {"Snap to Grid"}));
    ASSERT_TRUE(run_menu_entry(panel, {"Align Items to Grid"}));
    EXPECT_EQ(l->pos(), led_before.topLeft() + QPoint(20, 10));

    // The properties dialog from a double click on the button.
    click(b, centre(b));
    bool dialog_ran = false;
    // Registered before the double click, since the dialog runs modally and is worked by this
    // callback. A failed ASSERT leaves only the callback, so the flag dialog_ran tells the test
    // whether the right dialog came up.
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogControlProperties *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog_ran = true;
        EXPECT_EQ(dialog->objectName(), "item_properties");
        dialog->le_name->setText("start_button");
        dialog->le_caption->setText("Start");
        dialog->insert_signal("CAN1", temperature);
        EXPECT_EQ(dialog->le_signal_name->text(), QString("CAN 1::") + temperature);
        dialog->cb_range->setChecked(true);
        // The limits are typed the wrong way round. The binding is expected to hold them in order,
        // -5 as minimum and 5 as maximum.
        dialog->le_minv->setText("5");
        dialog->le_maxv->setText("-5");
        QTreeWidgetItem *event = dialog->lv_triggered_actions->topLevelItem(0);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->text(0), "On Button Clicked");
        EXPECT_TRUE(event->isSelected());
        const auto interfaces = dialog->lv_script_actions->findItems("CAN 1", Qt::MatchExactly);
        ASSERT_EQ(interfaces.size(), 1);
        EXPECT_TRUE(interfaces[0]->isExpanded()) << "its actions in view";
        // Found by its text, so the test does not depend on the order in which the interface's
        // actions are listed.
        QTreeWidgetItem *action = nullptr;
        for (int i = 0; i < interfaces[0]->childCount(); ++i)
            if (interfaces[0]->child(i)->text(0) == "Start")
                action = interfaces[0]->child(i);
        ASSERT_NE(action, nullptr) << "the script's action under its interface";
        EXPECT_FALSE(dialog->pb_add_action->isEnabled());
        action->setSelected(true);
        EXPECT_TRUE(dialog->pb_add_action->isEnabled());
        dialog->pb_add_action->click();
        EXPECT_EQ(event->childCount(), 1);
        EXPECT_EQ(event->child(0)->text(0), "CAN 1::Start");
        // Ends the modal dialog and applies its fields; only then does the double click below
        // return.
        dialog->pb_ok->click();
    });
    // Cleared so that the flag checked afterwards can only come from the double click and its
    // dialog, not from the earlier moves.
    panel.set_modified(false);
    QTest::mouseDClick(b, Qt::LeftButton, Qt::NoModifier, centre(b));
    ASSERT_TRUE(dialog_ran);
    EXPECT_TRUE(panel.is_modified());
    EXPECT_EQ(b->objectName(), "start_button");
    EXPECT_EQ(b->property("text").toString(), "Start");
    const PanelSignalBinding &binding = *button->bindings()[0];
    EXPECT_EQ(binding.interface_id(), "CAN1");
    EXPECT_EQ(binding.signal_name(), temperature);
    EXPECT_NE(binding.signal(), nullptr) << "resolved";
    EXPECT_TRUE(binding.override_range);
    EXPECT_EQ(binding.range_minimum, -5.0);
    EXPECT_EQ(binding.range_maximum, 5.0);
    const auto &clicked = button->activation_group()->find_list("clicked")->entries();
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0]->interface_id(), "CAN1");
    EXPECT_EQ(clicked[0]->action_name(), "Start");
    EXPECT_TRUE(clicked[0]->resolved());

    // Opened again, the dialog shows the action under its event, and applied
    // unchanged it keeps the action on its interface.
    {
        // Used directly, without running it modally. The block destroys it before the item is
        // checked again.
        VyrDialogControlProperties again(&panel, "item_properties");
        again.load_item(button);
        QTreeWidgetItem *event = again.lv_triggered_actions->topLevelItem(0);
        ASSERT_EQ(event->childCount(), 1);
        EXPECT_EQ(event->child(0)->text(0), "CAN 1::Start");
        again.apply_to_item(button);
    }
    const auto &kept = button->activation_group()->find_list("clicked")->entries();
    // Still one entry: applying the dialog must replace the list, not add the shown action a
    // second time.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->interface_id(), "CAN1");
    EXPECT_EQ(kept[0]->action_name(), "Start");

    // Saved and read into a new panel: the same items; saved again, the same bytes.
    const QString file = dir.filePath("scenario.ui");
    panel.set_filename(file);
    ASSERT_TRUE(panel.save_panel_to_file());
    EXPECT_FALSE(panel.is_modified());
    VyrPanel copy(nullptr);
    ASSERT_TRUE(copy.read_panel_from_file(file));
    ASSERT_EQ(copy.items().size(), panel.items().size());
    // Compared by index, so the file must also keep the order of the items.
    for (size_t i = 0; i < panel.items().size(); ++i)
        EXPECT_EQ(describe(*copy.items()[i]), describe(*panel.items()[i])) << i;
    // Read before the copy is saved, because the copy took over the file name when it was read and
    // writes to the same file.
    const QByteArray first_save = read_file(file);
    ASSERT_TRUE(copy.save_panel_to_file());
    EXPECT_EQ(read_file(file), first_save);
}

// "Select Signal" of the second signal opens the shared selection dialog
// modally; its pick fills the second signal, and the dialog outlives the
// properties dialog that borrowed it.
TEST_F(PanelEditingScenario, SecondSignalComesFromTheSharedSelectionDialog)
{
    if (!QFileInfo::exists(motohawk_dbc))
        GTEST_SKIP() << "no test data at " << vyr_test::configured_testdata_dir().toStdString();
    make("CAN", virtual_channel, "", {motohawk_dbc});
    VyrPanel panel(nullptr);
    // The panel is never shown; the dialog needs only the item. This type is used because it has
    // two bindings, and the second is the one under test.
    VyrPanelItem *item = panel.insert_new_item("Horizont");
    ASSERT_EQ(item->bindings().size(), 2u);
    {
        // The block ends the properties dialog's life before the checks on the shared dialog,
        // which is the point of the test.
        VyrDialogControlProperties dialog(&panel, "item_properties");
        dialog.load_item(item);
        bool picked = false;
        form_test::when_modal([&](QWidget *modal) {
            auto *select = qobject_cast<VyrSignalSelect *>(modal);
            ASSERT_NE(select, nullptr);
            EXPECT_EQ(select->value_type_filter(), 1);
            EXPECT_EQ(select->direction_filter(), 0);
            picked = true;
            // The pick is made by emitting the dialog's own signal, so the test does not depend on
            // how its list is laid out or filtered.
            emit select->selected("CAN1", temperature);
        });
        dialog.pb_select_signal_2->click();
        ASSERT_TRUE(picked);
        EXPECT_EQ(dialog.le_signal_name_2->text(), QString("CAN 1::") + temperature);
        // The pick goes only to the field whose button opened the dialog.
        EXPECT_TRUE(dialog.le_signal_name->text().isEmpty());
        ASSERT_NE(signal_select_dialog(), nullptr);
        EXPECT_FALSE(signal_select_dialog()->isVisible()) << "the pick closed it";
        dialog.apply_to_item(item);
    }
    EXPECT_EQ(item->bindings()[1]->interface_id(), "CAN1");
    EXPECT_EQ(item->bindings()[1]->signal_name(), temperature);
    ASSERT_NE(signal_select_dialog(), nullptr) << "detached, not deleted with the properties dialog";
    // Qt deletes children with their parent, so the shared dialog survives only if it has been
    // unparented before the properties dialog goes.
    EXPECT_EQ(signal_select_dialog()->parent(), nullptr);
    // With no parent left to delete it, the dialog is removed here so that it does not stay behind
    // for later tests.
    delete_signal_select_dialog();
}
