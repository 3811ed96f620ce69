/*
 * Checks a splash window that shows a picture and deletes itself once closed, whether by a call,
 * by its timer or by a mouse move. Mouse moves count only after start_close_timer() has been
 * called. A QPointer watches each splash, turning null when the object is really gone.
 */
#include "tests/common/eventually.h"
#include "widgets/vyr_splash.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QPixmap picture()
{
    QPixmap pixmap(120, 80);
    pixmap.fill(Qt::blue);
    return pixmap;
}

void move_mouse(QWidget *widget)
{
    // The event is sent straight to the widget and handled before sendEvent returns, so it can
    // live on the stack and the real pointer plays no part.
    QMouseEvent event(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

TEST(VyrSplash, ABorderlessPictureOnTopThatGoesWhenClosed)
{
    QPointer<VyrSplash> splash = new VyrSplash(nullptr, picture());
    EXPECT_EQ(splash->objectName(), "Splash");
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash->hasMouseTracking());
    auto *label = splash->findChild<QLabel *>("picture");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), QSize(120, 80));
    EXPECT_EQ(label->margin(), 5);
    EXPECT_EQ(splash->size(), QSize(120, 80));
    splash->close();
    // Closing only queues the deletion. No event loop runs here, so the queue is emptied by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

TEST(VyrSplash, MouseMovesCloseItOnlyOnceTimed)
{
    // The label covers the window and receives its own mouse events, so both targets are tried.
    for (bool over_picture : {false, true}) {
        SCOPED_TRACE(over_picture ? "over the picture" : "over the window");
        QPointer<VyrSplash> splash = new VyrSplash(nullptr, picture());
        splash->show();
        QWidget *target = over_picture ? static_cast<QWidget *>(splash->findChild<QLabel *>("picture"))
                                       : static_cast<QWidget *>(splash.data());
        move_mouse(target);
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_TRUE(splash->isVisible()); // not timed yet; presses never close it

        // A minute is far longer than the test takes, so the close seen below must come from the
        // mouse move.
        splash->start_close_timer(60000);
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_TRUE(splash->isVisible());
        move_mouse(target);
        EXPECT_FALSE(splash->isVisible()); // long before the timer
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(splash.isNull());
    }
}

TEST(VyrSplash, ClosesWhenTheTimeIsOver)
{
    QPointer<VyrSplash> splash = new VyrSplash(nullptr, picture());
    splash->show();
    splash->start_close_timer(20);
    // qWaitFor runs the event loop, which lets the timer fire and the deferred deletion take
    // place.
    EXPECT_TRUE(QTest::qWaitFor([&splash] { return splash.isNull(); }, vyr_test::patience_ms));
}
