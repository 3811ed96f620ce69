// The command line with its history, driven by keys offscreen.

#include "editor/view/dax_command_line.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives a DaxCommandLine by key events, without the main window, and checks what it hands over,
// what it stores in its history and which entry it recalls. The constructor connects command_valid
// to the list entered, so a test can compare the commands handed over with line.history(). enter()
// replaces the text and presses Return, while key() sends one key to the state the calls before it
// left, so the order of calls within a test matters.
struct CommandLine
{
    DaxCommandLine line{nullptr, "command_line"};
    QStringList entered;

    CommandLine()
    {
        QObject::connect(&line, &DaxCommandLine::command_valid,
                         [this](const char *text) { entered.append(QString::fromLocal8Bit(text)); });
    }
    void enter(const QString &text)
    {
        line.setText(text);
        QTest::keyClick(&line, Qt::Key_Return);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&line, key, modifiers); }
};

TEST(CommandLineTest, ReturnHandsOverTheLineAndKeepsItInTheHistory)
{
    CommandLine command;
    command.enter("make");
    // Return on an empty line is dropped: three Returns leave two entries in both lists.
    command.enter("");
    command.enter("cd /tmp");
    EXPECT_EQ(command.entered, (QStringList{"make", "cd /tmp"}));
    EXPECT_EQ(command.line.history(), (QStringList{"make", "cd /tmp"}));
    EXPECT_EQ(command.line.text(), "");
    EXPECT_EQ(command.line.minimumWidth(), 200);
    EXPECT_EQ(command.line.maximumWidth(), 1500);
}

TEST(CommandLineTest, UpAndDownWalkTheHistory)
{
    CommandLine command;
    // Up on an empty history leaves the line as it is.
    command.line.setText("typed");
    command.key(Qt::Key_Up);
    EXPECT_EQ(command.line.text(), "typed");

    for (const char *text : {"one", "two", "three"})
        command.enter(text);
    // Down with nothing recalled keeps the line; Up starts from the newest.
    command.line.setText("typed");
    command.key(Qt::Key_Down);
    EXPECT_EQ(command.line.text(), "typed");
    command.key(Qt::Key_Up);
    EXPECT_EQ(command.line.text(), "three");
    command.key(Qt::Key_Up);
    EXPECT_EQ(command.line.text(), "two");
    command.key(Qt::Key_Up);
    // The history holds "one", "two" and "three", so the third Up reaches "one" and this fourth
    // has no older entry to go to.
    command.key(Qt::Key_Up);
    EXPECT_EQ(command.line.text(), "one"); // the first entry stays current
    command.key(Qt::Key_Down);
    EXPECT_EQ(command.line.text(), "two");
    command.key(Qt::Key_Down);
    EXPECT_EQ(command.line.text(), "three");
    // Down past the end keeps what was typed.
    command.line.setText("new text");
    command.key(Qt::Key_Down);
    EXPECT_EQ(command.line.text(), "new text");
    // current() counts from 0: the 2 is "three", still the current entry after the Down that found
    // nothing newer.
    EXPECT_EQ(command.line.current(), 2);
}

TEST(CommandLineTest, ARecalledCommandEnteredAgainIsStoredOnce)
{
    CommandLine command;
    command.enter("make all");
    command.key(Qt::Key_Up);
    ASSERT_EQ(command.line.text(), "make all");
    command.key(Qt::Key_Return);
    command.key(Qt::Key_Up);
    command.key(Qt::Key_Return);
    command.enter("make all"); // typed again: the newest entry already
    // Handing over and storing are separate: four Returns give four commands but one history
    // entry.
    EXPECT_EQ(command.entered, (QStringList{"make all", "make all", "make all", "make all"}));
    EXPECT_EQ(command.line.history(), QStringList{"make all"});

    // A line recalled, changed and entered is a new entry.
    command.enter("make");
    command.key(Qt::Key_Up);
    // The history is now "make all", "make", so the first Up recalls "make" and this one "make
    // all". Changing the recalled text must leave the stored entry as it is.
    command.key(Qt::Key_Up);
    ASSERT_EQ(command.line.text(), "make all");
    command.line.setText("make clean");
    command.key(Qt::Key_Return);
    EXPECT_EQ(command.line.history(), (QStringList{"make all", "make", "make clean"}));
}

TEST(CommandLineTest, ShiftDeleteCutsShiftInsertPastesControlInsertCopies)
{
    CommandLine command;
    command.line.setText("grep word");
    command.line.selectAll();
    command.key(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "grep word");
    command.key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(command.line.text(), "");
    command.key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(command.line.text(), "grep word");
}

} // namespace
