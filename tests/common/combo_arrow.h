#pragma once
// A combo box used as a person does: its arrow clicked through the window
// system (so that focus changes and popup routing run as in the program),
// and an entry picked from its open list.
#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWindow>

namespace vyr_test {

// A press and a release at the middle of the arrow's sub-control, sent to
// the combo box's window.
inline void click_combo_arrow(QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.subControls = QStyle::SC_All;
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    QWidget *window = combo->window();
    const QPoint at = combo->mapTo(window, arrow.center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Picks the entry of the combo box's open list as the keyboard does: the
// entry made current, then Return.
inline void pick_list_entry(QComboBox *combo, int row)
{
    combo->view()->setCurrentIndex(combo->model()->index(row, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
}

} // namespace vyr_test
