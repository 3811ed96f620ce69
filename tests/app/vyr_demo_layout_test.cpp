// The demo's layout on a small screen: the main window restored from the
// demo's configuration on a 1366x768 screen holds every data window whole
// (not cut by the fit to the workspace, none over another) above the message
// window, which shows at least six rows.
#include "app/vyr_main.h"
#include "app/vyr_main_window_config.h"
#include "app/vyr_main_widgets.h"
#include "demo_fixture.h"
#include "tests/common/eventually.h"
#include "windows/base/vyr_data_window.h"
#include "windows/packet/vyr_packet_display.h"
#include "windows/packet/vyr_rt_log.h"

#include <QDockWidget>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace {

using DemoLayout = DemoFixture;

// The rectangle of a widget in the main window's coordinates.
QRect in_window(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

} // namespace

TEST_F(DemoLayout, EveryWindowIsWholeAt1366x768AboveAMessageWindowOfSixRows)
{
    const QRect screen(0, 0, 1366, 768);
    set_available_screen_area(screen);
    // The stored rectangles, before the load takes the groups.
    std::map<QString, QRect> stored;
    for (QtbConfigGroup *group = config.first_group(); group; group = config.next_group())
        if (const QRect rect = group->read_rect("geometry", QRect());
            !rect.isNull() && QString::fromLatin1(config.current_name()) != "defaults")
            stored[QString::fromLatin1(config.current_name())] = rect;
    ASSERT_GE(stored.size(), 8u);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vyr_test::patience_ms));
    window.load_configuration(&config);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.workspace_size_timer() == 0; }, vyr_test::patience_ms));
    QTest::qWait(50);
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << window.frameGeometry().bottom();

    const QRect message_rect = in_window(window.message_dock(), &window);
    struct Placed
    {
        QString name;
        int workspace;
        QRect rect;
    };
    std::vector<Placed> placed;
    for (VyrDataWindow *data_window = first_window(); data_window; data_window = data_window->next_window()) {
        const QString name = QString::fromStdString(data_window->class_key());
        QMdiSubWindow *sub = data_window->sub_window();
        ASSERT_NE(sub, nullptr) << name.toStdString();
        SCOPED_TRACE(name.toStdString());
        // Whole as stored: no fit had to shrink or move it.
        ASSERT_TRUE(stored.count(name));
        EXPECT_EQ(sub->pos(), stored[name].topLeft());
        EXPECT_EQ(QSize(sub->width(), data_window->height()), stored[name].size());
        // Each workspace's page has the size of the visible one.
        const QRect workspace_rect = in_window(sub->parentWidget(), &window);
        const QRect rect = in_window(sub, &window);
        fprintf(stderr, "%s sub %d %d %d %d inner %d\n", qPrintable(name), sub->x(), sub->y(), sub->width(), sub->height(), data_window->height());
        EXPECT_TRUE(workspace_rect.contains(rect))
            << rect.right() << "," << rect.bottom() << " in " << workspace_rect.right() << ","
            << workspace_rect.bottom();
        EXPECT_FALSE(rect.intersects(message_rect));
        for (const Placed &other : placed)
            EXPECT_FALSE(other.workspace == data_window->workspace_id() && rect.intersects(other.rect))
                << "over " << other.name.toStdString();
        placed.push_back({name, data_window->workspace_id(), rect});
    }
    EXPECT_EQ(placed.size(), stored.size());

    VyrPacketDisplay *messages = window.message_window()->display();
    EXPECT_GE(messages->viewport()->height() / messages->row_height(), 6)
        << messages->viewport()->height() << " / " << messages->row_height();
}



