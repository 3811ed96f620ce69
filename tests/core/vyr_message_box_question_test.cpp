// The message box behind the program's questions: its texts and buttons, the
// answer of each button, and no box off the GUI thread.
#include "core/vyr_question.h"
#include "core/widgets/vyr_message_box_question.h"
#include "settings/debug_trace.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Clicks the button with that text in the box once it is shown.
void click_when_shown(const QString &button_text)
{
    // Has to be queued before the question is asked: that call returns only once the box is
    // closed, so the timer fires inside the box's own event loop.
    QTimer::singleShot(0, [button_text] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || box->objectName() != "question_box")
                continue;
            // The title and text are fixed here, so this helper fits only questions asked with
            // "Warning" and "Reload ?".
            EXPECT_EQ(box->windowTitle(), "Warning");
            EXPECT_EQ(box->text(), "Reload ?");
            for (QAbstractButton *button : box->buttons())
                if (button->text() == button_text)
                    QTest::mouseClick(button, Qt::LeftButton);
        }
    });
}

} // namespace

TEST(VyrMessageBoxQuestionTest, EachButtonAnswersItsIndex)
{
    // The installed function is shared by the whole program, so each test that installs it takes
    // it out again at its end.
    set_vyr_question_function(vyr_message_box_question);
    const QStringList buttons{"YES", "No", "Cancel"};
    for (int i = 0; i < buttons.size(); ++i) {
        click_when_shown(buttons[i]);
        EXPECT_EQ(vyr_ask_question(nullptr, "Warning", "Reload ?", buttons), i);
    }
    set_vyr_question_function(nullptr);
    // Without a function no box opens and the last button's index is the answer: 2 for three
    // buttons.
    EXPECT_EQ(vyr_ask_question(nullptr, "Warning", "Reload ?", buttons), 2); // none installed
}

// What Enter answers in a box that is shown, and the box's icon.
void press_enter_when_shown(QMessageBox::Icon &icon)
{
    // The icon is written through a reference while the question is open, so the caller's variable
    // must live until the question returns. It is read before Enter is sent, because Enter ends
    // the box.
    QTimer::singleShot(0, [&icon] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        QTest::keyClick(box, Qt::Key_Return);
    });
}

TEST(VyrMessageBoxQuestionTest, EnterChoosesTheLastButtonTheOneThatChangesNothing)
{
    set_vyr_question_function(vyr_message_box_question);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    press_enter_when_shown(icon);
    // No icon is passed here, and the check below shows that the default is the warning icon.
    EXPECT_EQ(vyr_ask_question(nullptr, "Warning", "Configuration has changed!\nDo you want to save ?",
                               {"YES", "No", "Cancel"}),
              2);
    EXPECT_EQ(icon, QMessageBox::Warning);

    press_enter_when_shown(icon);
    // A single button is also the last one, so Enter answers 0.
    EXPECT_EQ(vyr_ask_question(nullptr, "Info", "Reload/Compile was successful.", {"OK"}, VyrQuestionIcon::information),
              0);
    EXPECT_EQ(icon, QMessageBox::Information);
    press_enter_when_shown(icon);
    vyr_ask_question(nullptr, "Error", "Unable to open file", {"OK"}, VyrQuestionIcon::critical);
    EXPECT_EQ(icon, QMessageBox::Critical);
    set_vyr_question_function(nullptr);
}

TEST(VyrMessageBoxQuestionTest, ABoxWithoutButtonsIsClosedWithoutAnAnswer)
{
    set_debug_trace_enabled(true);
    testing::internal::CaptureStderr();
    // With no button to click, the box is closed from outside; the timer is queued first because
    // the next call blocks until then.
    QTimer::singleShot(0, [] { VyrOpenQuestion::close_all(); });
    EXPECT_EQ(vyr_message_box_question(nullptr, "Note", "Nothing to choose", {}), -1);
    // Ends the capture as well as returning the text, so it must run before anything else captures
    // stderr.
    const std::string trace = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    EXPECT_NE(trace.find("vyr_message_box_question: Note: Nothing to choose"), std::string::npos) << trace;
}

TEST(VyrMessageBoxQuestionTest, NoBoxOpensOffTheGuiThread)
{
    int answer = -1;
    // Calls the box function directly, so nothing needs to be installed. The answer is the last
    // index, as if the question had been declined.
    std::thread other([&] { answer = vyr_message_box_question(nullptr, "Warning", "Reload ?", {"YES", "No", "Cancel"}); });
    // The answer is written by the other thread and may be read only after the join.
    other.join();
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                !qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
}

// The box stands over its parent's window but is no child of it: a window
// deleted while the box is open (its program ends on a signal) does not
// delete the box, and closing the open boxes answers the last button.
TEST(VyrMessageBoxQuestionTest, TheBoxIsNoChildOfTheWindowThatItStandsOver)
{
    set_vyr_question_function(vyr_message_box_question);
    auto *window = new QWidget;
    window->setGeometry(200, 150, 600, 400);
    window->show();
    auto *button = new QPushButton(window);
    // Taken now, because the window no longer exists when the positions are compared.
    const QPoint window_centre = window->geometry().center();
    // Starts as non-null, so the later check for nullptr fails if the timer never looked at the
    // box.
    QObject *box_parent = window;
    QWindow *transient_parent = nullptr;
    QPoint box_centre;
    int open_inside = 0;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        box_parent = box->parent();
        transient_parent = box->windowHandle()->transientParent();
        EXPECT_EQ(transient_parent, window->windowHandle()) << "the window manager keeps it over the window";
        box_centre = box->geometry().center();
        open_inside = VyrOpenQuestion::count();
        // Deletes the button too, which was passed as the question's parent, so the question must
        // not use its parent after the box closes. Everything needed from the window and the box
        // has been read above.
        delete window;
        VyrOpenQuestion::close_all();
    });
    EXPECT_EQ(vyr_ask_question(button, "Warning", "Reload ?", {"YES", "No", "Cancel"}), 2);
    EXPECT_EQ(box_parent, nullptr);
    // Halving odd and even sizes rounds differently, so the centres may lie up to two pixels
    // apart, both axes added.
    EXPECT_LE((box_centre - window_centre).manhattanLength(), 2) << box_centre.x() << "," << box_centre.y();
    // The open box was counted while it was shown; after the answer the count is back to 0.
    EXPECT_EQ(open_inside, 1);
    EXPECT_EQ(VyrOpenQuestion::count(), 0);
    set_vyr_question_function(nullptr);
}
