// The search and search/replace dialogs offscreen: their widgets by name,
// texts, the requests they emit, and whole words off for a regular expression.

#include "editor/view/dax_search_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Clicks through the search dialog and the search/replace dialog and checks what they show and
// emit. Widgets are looked up by object name through child, which puts the name into the failure
// message. check_options covers the options both dialogs share. Each test then connects a lambda
// that stores a signal's arguments as a Request, and sets texts and clicks buttons only after
// that, since an earlier signal would go unrecorded.
template <typename T>
T *child(QWidget &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The strings are std::string so that a request keeps its own copy of what the signal passes as a
// const char pointer.
struct Request
{
    std::string text;
    std::string replacement;
    // In the order backward, match case, whole word, in selection, regular expression; both
    // recording lambdas fill it this way.
    bool flags[5];
};

void check_options(QWidget &dialog)
{
    EXPECT_EQ(child<QCheckBox>(dialog, "match_case")->text(), "Match case");
    EXPECT_EQ(child<QCheckBox>(dialog, "whole_word")->text(), "Match whole word only");
    EXPECT_EQ(child<QCheckBox>(dialog, "in_selection")->text(), "Search in selected text");
    EXPECT_EQ(child<QCheckBox>(dialog, "regular_expression")->text(), "Regular expression");
    EXPECT_EQ(child<QPushButton>(dialog, "up")->text(), "Up");
    EXPECT_EQ(child<QPushButton>(dialog, "down")->text(), "Down");
    EXPECT_EQ(child<QPushButton>(dialog, "close")->text(), "Close");

    QCheckBox *whole_word = child<QCheckBox>(dialog, "whole_word");
    // Clicked twice, so the box ends as it began and whole words can be chosen again; the replace
    // test clicks whole_word after this check.
    QTest::mouseClick(child<QCheckBox>(dialog, "regular_expression"), Qt::LeftButton);
    EXPECT_FALSE(whole_word->isEnabled());
    QTest::mouseClick(child<QCheckBox>(dialog, "regular_expression"), Qt::LeftButton);
    EXPECT_TRUE(whole_word->isEnabled());
}

TEST(DaxSearchDialogs, TheSearchDialogEmitsItsRequests)
{
    DaxSearchDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Search");
    check_options(dialog);
    EXPECT_EQ(child<QPushButton>(dialog, "mark_all")->text(), "Mark all");
    EXPECT_FALSE(dialog.findChildren<QLabel *>().isEmpty());
    EXPECT_EQ(dialog.findChildren<QLabel *>().first()->text(), "Text:");

    std::vector<Request> requests;
    QObject::connect(&dialog, &DaxSearchDialog::search,
                     [&](const char *text, bool backward, bool match_case, bool whole, bool selection, bool regexp) {
                         requests.push_back({text, "", {backward, match_case, whole, selection, regexp}});
                     });
    dialog.set_search_text("needle");
    EXPECT_EQ(child<QLineEdit>(dialog, "search_text")->text(), "needle");
    QTest::mouseClick(child<QCheckBox>(dialog, "match_case"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dialog, "up"), Qt::LeftButton);
    // Clicked between the two searches, so flags[3] must be false in the first request and true in
    // the second.
    QTest::mouseClick(child<QCheckBox>(dialog, "in_selection"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dialog, "down"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dialog, "mark_all"), Qt::LeftButton);
    // Three buttons were clicked but two requests are expected: Mark all does not emit search.
    // ASSERT stops at a wrong count before requests is indexed.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "needle");
    EXPECT_TRUE(requests[0].flags[0]);
    EXPECT_TRUE(requests[0].flags[1]);
    EXPECT_FALSE(requests[0].flags[3]);
    EXPECT_FALSE(requests[1].flags[0]);
    EXPECT_TRUE(requests[1].flags[3]);

    QTest::mouseClick(child<QPushButton>(dialog, "close"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(DaxSearchDialogs, TheReplaceDialogEmitsSearchAndReplace)
{
    DaxSearchReplaceDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Search/Replace");
    check_options(dialog);
    EXPECT_EQ(child<QPushButton>(dialog, "replace")->text(), "Replace");
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    // The whole lists are compared, so an extra label or another order fails too.
    EXPECT_EQ(labels, (QStringList{"Search:", "Replace:"}));

    std::vector<Request> requests;
    QObject::connect(&dialog, &DaxSearchReplaceDialog::replace,
                     [&](const char *text, const char *with, bool match_case, bool whole, bool selection,
                         bool regexp) {
                         // The replace signal carries no direction; the fixed false fills slot 0
                         // and keeps the other flags at their indices.
                         requests.push_back({text, with, {false, match_case, whole, selection, regexp}});
                     });
    QSignalSpy searches(&dialog, &DaxSearchReplaceDialog::search);
    dialog.set_search_text("a");
    dialog.set_replace_text("ab");
    QTest::mouseClick(child<QCheckBox>(dialog, "whole_word"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dialog, "replace"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dialog, "down"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "a");
    EXPECT_EQ(requests[0].replacement, "ab");
    EXPECT_TRUE(requests[0].flags[2]);
    // Down and Replace were clicked once each; a count of 2 would mean that Replace emits search
    // as well.
    EXPECT_EQ(searches.count(), 1);
}

} // namespace
