// The document list in both forms: its widgets by name, its rows keyed by
// the full path, and the signals its rows and buttons send.

#include "editor/view/dax_document_list.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Reads the name column from top to bottom, so comparing the result checks the order of the rows
// as well as their text.
QStringList names(const DaxDocumentList &list)
{
    QStringList shown;
    for (int i = 0; i < list.list_view()->topLevelItemCount(); ++i)
        shown.append(list.list_view()->topLevelItem(i)->text(DaxDocumentList::NameColumn));
    return shown;
}

// Only the part behind the last slash is shown, with " *" added when modified. A file directly
// under the root keeps its slash: "/top.txt" stays as it is.
TEST(DocumentListTest, TheNameColumnShowsTheLastComponentAndTheModifiedMark)
{
    const struct
    {
        const char *path;
        bool modified;
        const char *shown;
    } cases[] = {
        {"/home/u/src/main.c", false, "main.c"},
        {"/home/u/src/main.c", true, "main.c *"},
        {"plain.txt", false, "plain.txt"},
        {"/top.txt", false, "/top.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DaxDocumentList::name_text(c.path, c.modified), c.shown) << c.path;
}

TEST(DocumentListTest, RowsAreKeyedByTheirPathAndUpdatedInPlace)
{
    QWidget main_window;
    // The list is a child widget on the stack. Declared after its parent it is destroyed first, so
    // the parent does not try to delete it.
    DaxDocumentList list(&main_window, "document_list");
    list.add_item("/a/one.c", "ANSI C", 10, 200, false);
    list.add_item("/b/two.py", "Python", 3, 40, true);
    list.add_item("/c/one.c", "ANSI C", 1, 1, false);
    EXPECT_EQ(names(list), (QStringList{"one.c", "two.py *", "one.c"}));

    list.update_item_modified("/a/one.c", true);
    list.update_item_modified("/b/two.py", false);
    list.update_item_lines("/c/one.c", 77);
    list.update_item_size("/c/one.c", 1234);
    list.update_item_type("/c/one.c", "Plain text");
    // A path without a row changes nothing.
    list.update_item_modified("/nowhere.c", true);
    // The displayed name is no key: "one.c" matches neither /a/one.c nor /c/one.c, so their line
    // counts stay 10 and 77, as checked below.
    list.update_item_lines("one.c", 5);
    EXPECT_EQ(names(list), (QStringList{"one.c *", "two.py", "one.c"}));
    QTreeWidgetItem *third = list.find_item("/c/one.c");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->text(DaxDocumentList::LinesColumn), "77");
    EXPECT_EQ(third->text(DaxDocumentList::SizeColumn), "1234");
    EXPECT_EQ(third->text(DaxDocumentList::TypeColumn), "Plain text");
    EXPECT_EQ(list.find_item("/a/one.c")->text(DaxDocumentList::LinesColumn), "10");

    list.clear();
    EXPECT_EQ(list.list_view()->topLevelItemCount(), 0);
}

// The signal has to mean a pick by the user. If set_active_item() sent it as well, a caller that
// marks the active text in the list would be told to switch to it again.
TEST(DocumentListTest, PickingARowNamesItsPathAndSettingTheActiveRowDoesNot)
{
    QWidget main_window;
    DaxDocumentList list(&main_window, "document_list");
    for (const char *path : {"/x/a.c", "/x/b.c", "/x/c.c"})
        list.add_item(path, "ANSI C", 1, 1, false);
    // The spy is attached after the rows are in, so nothing sent while filling the list can enter
    // the count.
    QSignalSpy selected(&list, &DaxDocumentList::item_selected);
    list.set_active_item("/x/b.c");
    EXPECT_EQ(list.list_view()->currentItem(), list.find_item("/x/b.c"));
    EXPECT_TRUE(list.find_item("/x/b.c")->isSelected());
    EXPECT_EQ(selected.count(), 0);

    // Changing the current row through the tree widget goes the way of a user's pick. It sends one
    // signal carrying the full path, not the name shown.
    list.list_view()->setCurrentItem(list.find_item("/x/c.c"));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toString(), "/x/c.c");
}

TEST(DocumentListTest, TheDockedFormHasThreeToolButtons)
{
    QWidget main_window;
    // Made with new and owned by the main window, which deletes it at the end of the test.
    auto *list = new DaxDocumentList(&main_window, "document_list");
    main_window.show();
    QSignalSpy up(list, &DaxDocumentList::text_up);
    QSignalSpy down(list, &DaxDocumentList::text_down);
    const struct
    {
        const char *name, *tip;
    } buttons[] = {
        {"up", "Move current text up in document list"},
        {"down", "Move current text down in document list"},
        {"close", "Close document window"},
    };
    for (const auto &b : buttons) {
        auto *button = list->findChild<QToolButton *>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->toolTip(), b.tip);
        EXPECT_TRUE(button->autoRaise());
    }
    EXPECT_EQ(list->list_view()->headerItem()->text(0), "Name");
    EXPECT_FALSE(list->list_view()->isColumnHidden(DaxDocumentList::NameColumn));
    EXPECT_TRUE(list->list_view()->isColumnHidden(DaxDocumentList::LinesColumn));
    // One click up and two down give different counts, so swapped connections would show.
    QTest::mouseClick(list->findChild<QToolButton *>("up"), Qt::LeftButton);
    QTest::mouseClick(list->findChild<QToolButton *>("down"), Qt::LeftButton);
    QTest::mouseClick(list->findChild<QToolButton *>("down"), Qt::LeftButton);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(down.count(), 2);
    QTest::mouseClick(list->findChild<QToolButton *>("close"), Qt::LeftButton);
    // The close button only hides the docked list; the object and its rows live on with the main
    // window.
    EXPECT_TRUE(list->isHidden());
}

TEST(DocumentListTest, TheWindowFormShowsNamesAndLinesAndClosesItself)
{
    // Without a parent the list takes its window form, with its own title, a visible Lines column
    // and a push button for closing.
    DaxDocumentList list;
    list.add_item("/x/long_file_name.cpp", "C++", 4321, 99, true);
    list.resize(420, 300);
    list.show();
    EXPECT_EQ(list.windowTitle(), "Document List");
    EXPECT_EQ(list.windowIconText(), "Document List");
    EXPECT_EQ(list.list_view()->headerItem()->text(0), "Name");
    EXPECT_EQ(list.list_view()->headerItem()->text(1), "Lines");
    EXPECT_EQ(list.list_view()->columnWidth(0), 300);
    EXPECT_EQ(list.list_view()->columnWidth(1), 80);
    EXPECT_TRUE(list.list_view()->isColumnHidden(DaxDocumentList::SizeColumn));
    // A picture is written only when the variable names a folder; an ordinary run leaves no file
    // behind.
    if (qEnvironmentVariableIsSet("DAX_TEST_PICTURES"))
        list.grab().save(QString::fromLocal8Bit(qgetenv("DAX_TEST_PICTURES")) + "/document_list.png");
    // Object names are case sensitive: this is the push button "Close", while the docked form has
    // a tool button "close".
    auto *close = list.findChild<QPushButton *>("Close");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // The list lives on the stack here, so closing may hide it but must not delete it.
    EXPECT_FALSE(list.isVisible());
}

} // namespace
