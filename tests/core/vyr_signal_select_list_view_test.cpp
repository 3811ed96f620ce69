/*
 * Checks a tree view of signal names and its items in two respects: the order in which items sort,
 * and the jump to an item when text is typed. Items compare by their text, case-sensitively until
 * they are told otherwise, and a typed text is searched in tree order, nested items included. The
 * last test needs an exposed window, as it judges visibility by item rectangles.
 */
#include "core/widgets/vyr_signal_select_list_view.h"
#include "tests/common/eventually.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

QStringList top_level_texts(QTreeWidget &view)
{
    QStringList texts;
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        texts << view.topLevelItem(i)->text(0);
    return texts;
}

TEST(VyrSignalSelectItemTest, SortsByTextLowerCasedWhenCaseInsensitive)
{
    for (bool insensitive : {false, true}) {
        VyrSignalSelectListView view;
        // Neither expected order is the insertion order, so the sort must really run; by character
        // codes 'B' (66) comes before 'a' (97).
        for (const char *name : {"cherry", "Banana", "apple"}) {
            auto *item = new VyrSignalSelectItem(&view);
            item->setText(0, name);
            item->set_case_insensitive(insensitive);
        }
        view.sortItems(0, Qt::AscendingOrder);
        const QStringList expected = insensitive ? QStringList{"apple", "Banana", "cherry"}
                                                 : QStringList{"Banana", "apple", "cherry"};
        EXPECT_EQ(top_level_texts(view), expected) << "case-insensitive " << insensitive;
    }
}

TEST(VyrSignalSelectItemTest, ItemsOutsideAViewCompareByTheFirstColumnStrictly)
{
    VyrSignalSelectItem a, b, same;
    a.setText(0, "alpha");
    b.setText(0, "beta");
    same.setText(0, "alpha");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < same) << "equal names are not less";
    // A new item compares case-sensitively: upper case sorts before lower case.
    same.setText(0, "ALPHA");
    EXPECT_TRUE(same < a);
    EXPECT_FALSE(a < same);
    a.set_case_insensitive(true);
    same.set_case_insensitive(true);
    EXPECT_FALSE(a < same);
    EXPECT_FALSE(same < a);
}

TEST(VyrSignalSelectItemTest, ChildItemsSortUnderTheirParent)
{
    VyrSignalSelectListView view;
    auto *parent = new VyrSignalSelectItem(&view);
    parent->setText(0, "Engine");
    // Compared case-sensitively these would sort Rpm, Torque, speed, so the expected order also
    // shows that the flag works for children.
    for (const char *name : {"Torque", "speed", "Rpm"}) {
        auto *child = new VyrSignalSelectItem(parent);
        child->setText(0, name);
        child->set_case_insensitive(true);
    }
    view.sortItems(0, Qt::AscendingOrder);
    ASSERT_EQ(parent->childCount(), 3);
    EXPECT_EQ(parent->child(0)->text(0), "Rpm");
    EXPECT_EQ(parent->child(1)->text(0), "speed");
    EXPECT_EQ(parent->child(2)->text(0), "Torque");
}

TEST(VyrSignalSelectListViewTest, TypedTextMakesTheFirstMatchingItemVisible)
{
    VyrSignalSelectListView view;
    view.setObjectName("signal_list");
    view.setColumnCount(1);
    for (int i = 0; i < 200; ++i) {
        auto *item = new VyrSignalSelectItem(&view);
        // Padded to three digits, 7 gives "a007"; all 200 of these names begin with a, so z cannot
        // match among them.
        item->setText(0, QString("a%1").arg(i, 3, 10, QChar('0')));
    }
    auto *group = new VyrSignalSelectItem(&view);
    group->setText(0, "Group");
    auto *nested = new VyrSignalSelectItem(group);
    nested->setText(0, "zeta");
    auto *later = new VyrSignalSelectItem(&view);
    later->setText(0, "zulu");
    view.resize(200, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, vyr_test::patience_ms));

    auto visible = [&view](QTreeWidgetItem *item) {
        const QRect rect = view.visualItemRect(item);
        // An item under a closed parent has no valid rectangle, and one scrolled away has a
        // rectangle outside the viewport.
        return rect.isValid() && view.viewport()->rect().intersects(rect);
    };
    ASSERT_FALSE(visible(nested));
    QTest::keyClick(&view, Qt::Key_Z, Qt::NoModifier);
    // The nested item comes first in tree order; its parent is opened for it.
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(visible(nested));
    EXPECT_FALSE(visible(view.topLevelItem(0)));

    // A text no item begins with, and a key without text, leave the view.
    QTest::keyClick(&view, Qt::Key_Q, Qt::NoModifier);
    // Shift carries no text; if it were searched as an empty beginning, the first item would match
    // and the view would jump to the top.
    QTest::keyClick(&view, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_TRUE(visible(nested));
    EXPECT_FALSE(visible(view.topLevelItem(0)));
    // The tree's own keys still work.
    view.setCurrentItem(view.topLevelItem(0));
    QTest::keyClick(&view, Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(view.currentItem(), view.topLevelItem(1));
}

} // namespace
