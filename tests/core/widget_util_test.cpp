/*
 * Exercises small Qt widget helpers on real widgets: picking a combo box entry by number, text,
 * prefix or suffix, giving a form its background and first size, widening a combo box editor in
 * place and fitting table columns to the viewport. Each test builds its own widgets, calls one or
 * two helpers and reads the result back from Qt. The column tests share a fixture with a shown
 * table of three columns, whose section widths they set before fitting. No rows are there until a
 * test adds them.
 */
#include "core/widgets/form_support.h"
#include "core/widgets/widget_util.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

TEST(ComboHelpers, SelectTheFirstMatchOrLeaveTheSelection)
{
    QComboBox combo;
    combo.addItems({"10", "0x20", "abc", "abd", "script.sig", "500 kbit", "abc"});
    combo.setCurrentIndex(0);
    // An entry counts by the number its text begins with, hexadecimal included: 32 finds "0x20" at
    // index 1, and 500 finds "500 kbit" despite its unit.
    EXPECT_EQ(select_combo_item_by_number(&combo, 32), 1);
    EXPECT_EQ(select_combo_item_by_number(&combo, 500), 5);
    // "abc" stands at 2 and at 6; the first is taken.
    EXPECT_EQ(select_combo_item_by_text(&combo, "abc"), 2);
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(select_combo_item_by_prefix(&combo, "abd"), 3);
    EXPECT_EQ(select_combo_item_by_suffix(&combo, ".sig"), 4);
    EXPECT_EQ(combo.currentIndex(), 4);
    EXPECT_EQ(select_combo_item_by_text(&combo, "none"), -1);
    EXPECT_EQ(select_combo_item_by_number(&combo, 11), -1);
    EXPECT_EQ(select_combo_item_by_prefix(&combo, "x"), -1);
    // Three failed searches lie between this and the last hit, so index 4 shows that a miss keeps
    // the selection.
    EXPECT_EQ(combo.currentIndex(), 4);
    EXPECT_EQ(select_combo_item_by_text(nullptr, "abc"), -1);
}

TEST(FormSupport, BackgroundAndInitialSize)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(new QLabel("a label that asks for some width"));
    form::set_background(&form, QColor(10, 20, 30));
    EXPECT_EQ(form::background(&form), QColor(10, 20, 30));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(10, 20, 30));
    EXPECT_TRUE(form.autoFillBackground());
    // A width of 1 is below what the label needs, so the minimum size hint replaces it, while the
    // height of 300 is kept.
    form::resize(&form, QSize(1, 300));
    EXPECT_EQ(form.size(), QSize(form.minimumSizeHint().width(), 300));
}

TEST(WidenChoiceEditor, ANarrowComboGrowsToItsEntriesWhereItStands)
{
    QWidget viewport;
    viewport.resize(1000, 100);
    auto *combo = new QComboBox(&viewport);
    combo->addItems({"x", "a much longer choice than the cell is wide"});
    combo->setGeometry(50, 10, 30, 20);
    widen_choice_editor(combo);
    EXPECT_EQ(combo->geometry().left(), 50);
    EXPECT_EQ(combo->width(), combo->sizeHint().width());
}

class FitTableColumnsTest : public ::testing::Test
{
protected:
    FitTableColumnsTest()
    {
        table.setObjectName("table");
        table.setColumnCount(3);
        table.setHorizontalHeaderLabels({"Name", "Value", "Unit"});
        table.resize(500, 200);
        table.show();
    }

    int total_width() const
    {
        int total = 0;
        for (int c = 0; c < table.columnCount(); ++c)
            total += table.horizontalHeader()->sectionSize(c);
        return total;
    }

    QTableWidget table;
};

TEST_F(FitTableColumnsTest, SpreadsContentWidthsOverTheVisibleWidth)
{
    table.setRowCount(2);
    table.setItem(0, 0, new QTableWidgetItem("a rather long signal name here"));
    table.setItem(1, 1, new QTableWidgetItem("12"));
    table.setItem(0, 2, new QTableWidgetItem("km/h"));
    fit_table_columns(&table);
    QHeaderView *header = table.horizontalHeader();
    EXPECT_EQ(total_width(), table.viewport()->width());
    EXPECT_GT(header->sectionSize(0), header->sectionSize(1));
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(header->sectionSize(c), 20);
}

TEST_F(FitTableColumnsTest, ASingleColumnTakesTheWholeWidth)
{
    table.setColumnCount(1);
    table.horizontalHeader()->resizeSection(0, 50);
    fit_table_columns(&table);
    EXPECT_EQ(table.horizontalHeader()->sectionSize(0), table.viewport()->width());
}

TEST_F(FitTableColumnsTest, NarrowColumnsKeepTheMinimumWidth)
{
    QHeaderView *header = table.horizontalHeader();
    header->setMinimumSectionSize(0); // the table's own minimum decides
    header->resizeSection(0, 1000);
    header->resizeSection(1, 1);
    header->resizeSection(2, 1);
    fit_table_columns(&table);
    // The widths 1000, 1 and 1 in a view of 500 would scale the last two to nothing; the floor of
    // 20 holds them.
    EXPECT_EQ(header->sectionSize(1), 20);
    EXPECT_EQ(header->sectionSize(2), 20);

    // Columns without any width are left alone.
    for (int c = 0; c < 3; ++c)
        header->resizeSection(c, 0);
    fit_table_columns(&table);
    EXPECT_EQ(header->length(), 0);
}

TEST_F(FitTableColumnsTest, WithoutRowsScalesThePresentWidths)
{
    table.horizontalHeader()->resizeSection(0, 100);
    table.horizontalHeader()->resizeSection(1, 300);
    table.horizontalHeader()->resizeSection(2, 100);
    table.resize(260, 200);
    fit_table_columns(&table);
    const int visible = table.viewport()->width();
    // The widths sum to 500, so column 1 keeps three fifths of the visible width, in integer
    // arithmetic. The total must still fill the view exactly, whatever the division drops.
    EXPECT_EQ(table.horizontalHeader()->sectionSize(1), 300 * visible / 500);
    EXPECT_EQ(total_width(), visible);
}

} // namespace
