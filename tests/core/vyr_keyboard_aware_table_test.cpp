// The spreadsheet-like table: Tab and Backtab keep to the cells, Delete is
// reported, F1 goes on to the window, and end_edit keeps
// what an open editor holds.
#include "core/widgets/vyr_keyboard_aware_table.h"
#include "tests/common/eventually.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A window with the table and a line edit after it; it records the Tab and
// F1 keys that reach it.
class Window : public QWidget
{
public:
    Window()
    {
        auto *layout = new QVBoxLayout(this);
        table = new VyrKeyboardAwareTable(3, 2, this, "table_keys");
        after = new QLineEdit(this);
        layout->addWidget(table);
        layout->addWidget(after);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 2; ++column)
                table->setItem(row, column, new QTableWidgetItem(QString("%1%2").arg(row).arg(column)));
        show();
        activateWindow();
        table->setFocus();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_F1 || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
            keys.push_back(event->key());
    }

    VyrKeyboardAwareTable *table;
    QLineEdit *after;
    std::vector<int> keys;
};

QPoint current(const QTableWidget *table)
{
    return {table->currentRow(), table->currentColumn()};
}

TEST(VyrKeyboardAwareTable, IsMadeWithItsSizeNameAndTabNavigation)
{
    VyrKeyboardAwareTable table(3, 2, nullptr, "table_made");
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.columnCount(), 2);
    EXPECT_EQ(table.objectName(), "table_made");
    EXPECT_TRUE(table.tabKeyNavigation());
}

TEST(VyrKeyboardAwareTable, TabMovesBetweenTheCellsAndNeverOut)
{
    Window window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, vyr_test::patience_ms));
    window.table->setCurrentCell(0, 0);
    QTest::keyClick(window.table, Qt::Key_Tab);
    EXPECT_EQ(current(window.table), QPoint(0, 1));
    QTest::keyClick(window.table, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(current(window.table), QPoint(0, 0));
    QTest::keyClick(window.table, Qt::Key_Down);
    EXPECT_EQ(current(window.table), QPoint(1, 0)) << "other keys keep their table meaning";

    // From the last cell and from no cell at all the focus stays.
    window.table->setCurrentCell(2, 1);
    QTest::keyClick(window.table, Qt::Key_Tab);
    EXPECT_TRUE(window.table->hasFocus());
    window.table->setCurrentItem(nullptr);
    QTest::keyClick(window.table, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(window.table->hasFocus());
    EXPECT_TRUE(window.keys.empty());

    // Nor from a table without cells.
    window.table->setRowCount(0);
    QTest::keyClick(window.table, Qt::Key_Tab);
    EXPECT_TRUE(window.table->hasFocus());
    QTest::keyClick(window.table, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(window.table->hasFocus());
}

TEST(VyrKeyboardAwareTable, DeleteIsReportedAndF1GoesToTheWindow)
{
    Window window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, vyr_test::patience_ms));
    QSignalSpy deleted(window.table, &VyrKeyboardAwareTable::delete_key_pressed);
    window.table->setCurrentCell(1, 1);
    QTest::keyClick(window.table, Qt::Key_Delete);
    EXPECT_EQ(deleted.count(), 1);
    QTest::keyClick(window.table, Qt::Key_F1);
    EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_F1});
    EXPECT_EQ(deleted.count(), 1);
}

TEST(VyrKeyboardAwareTable, EndEditKeepsWhatTheEditorHolds)
{
    Window window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, vyr_test::patience_ms));
    window.table->setCurrentCell(1, 0);
    window.table->editItem(window.table->item(1, 0));
    auto *editor = qobject_cast<QLineEdit *>(window.table->indexWidget(window.table->model()->index(1, 0)));
    ASSERT_NE(editor, nullptr);
    window.table->set_open_editor(editor);
    editor->setText("typed");
    window.table->end_edit();
    EXPECT_EQ(window.table->item(1, 0)->text(), "typed");
    EXPECT_EQ(window.table->open_editor(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(window.table->indexWidget(window.table->model()->index(1, 0)), nullptr) << "the editor closed";
    EXPECT_TRUE(window.table->hasFocus());

    // Called from elsewhere (a button of the row), it gives the focus back.
    window.after->setFocus();
    window.table->end_edit();
    EXPECT_TRUE(window.table->hasFocus());
}

} // namespace
