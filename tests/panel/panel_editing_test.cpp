// The panel editor on its own: what the viewport paints (hint, grid points,
// selection frames), the mouse zones of a selected item, the rubber band,
// the context menu's entries and their enabling, and that every edit of an
// item marks the panel as modified.
#include "panel_editing_support.h"
#include "tests/common/eventually.h"
#include "windows/panel/vyr_panel_item.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace panel_editing;

namespace {

// Each test gets its own shown panel, which starts locked; a test that edits has to call unlock
// first. The panel owns the viewport, so the pointer is valid as long as the fixture.
class PanelEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel.show();
        // A fatal failure in SetUp keeps the test body from running, so no test sees the viewport
        // pointer while it is still null.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, vyr_test::patience_ms));
        viewport = panel.panel_window()->viewport();
    }

    // Checked means unlocked for editing, unchecked means locked.
    void unlock() { panel.lock_button()->setChecked(true); }

    // A shown push button placed at the geometry.
    VyrPanelItem *button_at(const QRect &geometry)
    {
        // The geometry is set on the widget itself and so does not pass through the grid: a test
        // can place an item at (53, 27) and it stays there.
        VyrPanelItem *item = panel.insert_new_item(QStringLiteral("PushButton"));
        item->widget()->setGeometry(geometry);
        item->widget()->show();
        return item;
    }

    // The viewport takes the asked size first, so image and painted area match. QWidget::render
    // draws the background and the child widgets by default, so every pixel of the new image is
    // written and items in view are part of the picture.
    QImage render(const QSize &size)
    {
        viewport->resize(size);
        QImage image(size, QImage::Format_RGB32);
        viewport->render(&image);
        return image;
    }

    VyrPanel panel{nullptr};
    QWidget *viewport = nullptr;
};

// Separators become "-", so a comparison of the list checks the grouping of the entries as well as
// their order.
QStringList entry_texts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

TEST_F(PanelEditing, ViewportPaintsHintOnlyUnlockedAndEmptyGridPointsAndFramesOutsideTheWidget)
{
    const QColor window = viewport->palette().color(QPalette::Window);
    // Each comparison adds 1 or 0 to the count. The result is 0 only when the whole picture has
    // the background colour.
    auto foreign_pixels = [](const QImage &image, QRgb background) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != background;
        return count;
    };
    panel.panel_window()->resize_contents(0, 0);
    EXPECT_EQ(foreign_pixels(render(QSize(300, 100)), window.rgb()), 0) << "a locked empty panel paints background only";
    // Editing mode changes the background from the Window colour to the Dark one, so the count is
    // taken against another colour now. How many pixels the text covers depends on the font, hence
    // only a lower bound.
    unlock();
    EXPECT_GT(foreign_pixels(render(QSize(300, 100)), viewport->palette().color(QPalette::Dark).rgb()), 100)
        << "the hint text on the editing background";

    // An item far outside the view: the panel is no longer empty.
    panel.insert_new_item(QStringLiteral("PushButton"))->widget()->setGeometry(500, 500, 10, 10);
    // A wide and a tall area: the points reach the right and the bottom edge.
    for (const QSize &size : {QSize(95, 45), QSize(45, 95)}) {
        const QImage grid = render(size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // Row 0 and column 0 carry no points. At 95 by 45 that leaves x from 10 to 90 and
                // y from 10 to 40, 36 points in all, and 36 again for the tall area.
                const bool point = x > 0 && y > 0 && x % 10 == 0 && y % 10 == 0;
                // The equality works both ways: white at each point and nowhere else. ASSERT stops
                // at the first wrong pixel instead of reporting up to 4275 of them.
                ASSERT_EQ(grid.pixel(x, y) == qRgb(255, 255, 255), point) << x << "," << y;
            }
    }
    panel.grid_button()->setChecked(false);
    EXPECT_EQ(render(QSize(95, 45)).pixel(10, 10), viewport->palette().color(QPalette::Dark).rgb()) << "grid off";

    // The widget covers x 20 to 49 and y 20 to 29, so a frame just outside it runs along columns
    // 19 and 50 and rows 19 and 30.
    VyrPanelItem *item = button_at(QRect(20, 20, 30, 10));
    panel.set_selected_item(item, false);
    const QImage frames = render(QSize(95, 45));
    const QRgb red = qRgb(255, 0, 0);
    for (const QPoint &p : {QPoint(19, 19), QPoint(19, 25), QPoint(50, 25), QPoint(35, 19), QPoint(35, 30), QPoint(50, 30)})
        EXPECT_EQ(frames.pixel(p), red) << p.x() << "," << p.y();
    // The widget's own border pixels and the pixels one step beyond the frame: together they show
    // that the frame is one pixel wide and covers nothing of the widget.
    for (const QPoint &p : {QPoint(20, 25), QPoint(49, 25), QPoint(35, 20), QPoint(18, 25), QPoint(51, 25)})
        EXPECT_NE(frames.pixel(p), red) << p.x() << "," << p.y();
    panel.show_selections(false);
    EXPECT_NE(render(QSize(95, 45)).pixel(19, 25), red) << "frames hidden";

    // The rubber band: a dotted yellow line one pixel wide on its edges.
    panel.panel_window()->set_rubber_rect(QRect(60, 10, 30, 30));
    const QImage band = render(QSize(95, 45));
    // The band covers columns 60 to 89. Counting only 62 to 87 leaves out its vertical edges,
    // which would otherwise put yellow pixels into the rows checked for none.
    auto yellow_in_row = [&band](int y) {
        int count = 0;
        for (int x = 62; x < 88; ++x) // between the left and right edges
            count += band.pixel(x, y) == qRgb(255, 255, 0);
        return count;
    };
    // The band starts at row 10 and is 30 high, so its last row is 39. The line is dotted, so only
    // some of the 26 pixels counted are yellow.
    EXPECT_GT(yellow_in_row(10), 5);
    EXPECT_GT(yellow_in_row(39), 5);
    for (int y : {9, 11, 38, 40})
        EXPECT_EQ(yellow_in_row(y), 0) << "row " << y;
    // A band one pixel wide, as a drag without the grid makes: a line.
    panel.panel_window()->set_rubber_rect(QRect(60, 10, 1, 30));
    // Left and right edge now fall on the same column, 60. Dots must remain there although both
    // edges share it.
    const QImage thin = render(QSize(95, 45));
    int dots = 0;
    for (int y = 10; y < 40; ++y)
        dots += thin.pixel(60, y) == qRgb(255, 255, 0);
    EXPECT_GT(dots, 5);
}

// The tool buttons' pictures as drawn: the disk's outline under a clear top
// row, and the padlock, shut while locked and open (shackle raised and to
// the right) while unlocked for editing.
TEST_F(PanelEditing, ToolButtonIconsShowTheirPictures)
{
    // The state picks the picture: Off is the unchecked button, On the checked one, which for the
    // lock button means unlocked. The fixed format makes the pixels comparable with the colours
    // below, alpha included.
    auto picture = [](QToolButton *button, QIcon::State state) {
        return button->icon().pixmap(16, 16, QIcon::Normal, state).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // qRgb sets full opacity, so the black of an outline differs from a clear pixel although both
    // have zero red, green and blue.
    const QRgb clear = qRgba(0, 0, 0, 0), black = qRgb(0, 0, 0), brass = qRgb(0xD0, 0xA0, 0x00);
    struct Pixel
    {
        const char *what;
        QToolButton *button;
        QIcon::State state;
        QPoint at;
        QRgb colour;
    };
    // Positions count from the top left of the 16 by 16 picture. (5, 1) is looked up in both lock
    // states: black while the shackle is shut, clear once it has moved.
    const Pixel pixels[] = {
        {"disk: clear top row", panel.save_button(), QIcon::Off, {1, 0}, clear},
        {"disk: outline", panel.save_button(), QIcon::Off, {1, 1}, black},
        {"disk: label", panel.save_button(), QIcon::Off, {5, 2}, qRgb(255, 255, 255)},
        {"disk: body", panel.save_button(), QIcon::Off, {2, 2}, qRgb(0x20, 0x40, 0xC0)},
        {"locked: shackle", panel.lock_button(), QIcon::Off, {5, 1}, black},
        {"locked: nothing right of it", panel.lock_button(), QIcon::Off, {14, 1}, clear},
        {"locked: body", panel.lock_button(), QIcon::Off, {3, 7}, brass},
        {"locked: keyhole", panel.lock_button(), QIcon::Off, {7, 9}, black},
        {"unlocked: shackle raised", panel.lock_button(), QIcon::On, {9, 0}, black},
        {"unlocked: shackle open", panel.lock_button(), QIcon::On, {5, 1}, clear},
        {"unlocked: body", panel.lock_button(), QIcon::On, {3, 7}, brass},
        {"unlocked: outline", panel.lock_button(), QIcon::On, {2, 6}, black},
    };
    for (const Pixel &p : pixels)
        EXPECT_EQ(picture(p.button, p.state).pixel(p.at), p.colour) << p.what;
}

TEST_F(PanelEditing, ZonesAndCursorsOfASelectedItem)
{
    unlock();
    // The point is relative to the item. The mode is a sum of flags: 1 left edge, 2 right, 4 top,
    // 8 bottom, and 16 alone for moving. A corner adds its two edges, so top left is 1 + 4 = 5.
    struct Case
    {
        QSize size;
        QPoint point;
        int mode;
        Qt::CursorShape cursor;
    };
    // The edge zone shrinks with the widget so that a middle to grab remains: at 60 pixels wide
    // column 4 still resizes and column 5 moves, at 8 pixels column 1 resizes and column 2 moves.
    // The diagonal cursor follows the corner: modes 5 and 10 share one, 6 and 9 the other.
    const Case cases[] = {
        {{3, 40}, {0, 20}, 1, Qt::SizeHorCursor},  // a line 3 pixels wide: zone 1
        {{8, 40}, {1, 20}, 1, Qt::SizeHorCursor},  // an 8-pixel widget: zone 2
        {{8, 40}, {2, 20}, 16, Qt::SizeAllCursor},
        {{8, 40}, {7, 20}, 2, Qt::SizeHorCursor},
        {{60, 40}, {4, 20}, 1, Qt::SizeHorCursor}, // zone 5
        {{60, 40}, {5, 20}, 16, Qt::SizeAllCursor},
        {{60, 40}, {56, 20}, 2, Qt::SizeHorCursor},
        {{60, 40}, {30, 1}, 4, Qt::SizeVerCursor},
        {{60, 40}, {30, 38}, 8, Qt::SizeVerCursor},
        {{60, 40}, {1, 1}, 5, Qt::SizeFDiagCursor},
        {{60, 40}, {58, 38}, 10, Qt::SizeFDiagCursor},
        {{60, 40}, {58, 1}, 6, Qt::SizeBDiagCursor},
        {{60, 40}, {1, 38}, 9, Qt::SizeBDiagCursor},
    };
    VyrPanelItem *item = button_at(QRect(10, 10, 60, 40));
    // One item serves all cases. It is resized before the mode is worked out, since the zones
    // depend on the current size.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " wide at " << c.point.x() << "," << c.point.y());
        item->widget()->resize(c.size);
        panel.set_selected_item(item, false);
        panel.update_mouse_mode(item, c.point, true);
        EXPECT_EQ(panel.mouse_mode(), c.mode);
        EXPECT_EQ(item->widget()->cursor().shape(), c.cursor);
    }
    panel.set_selected_item(nullptr, false);
    // The same point as in the middle of a selected item, where it would arm moving; without the
    // selection the mode has to fall to 0.
    panel.update_mouse_mode(item, QPoint(30, 20), true);
    EXPECT_EQ(panel.mouse_mode(), 0) << "an item that is not selected arms nothing";
    // Sent by hand, since no real mouse leaves the widget. The cursor set by the cases above must
    // not stay on it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(item->widget(), &leave);
    EXPECT_EQ(item->widget()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PanelEditing, RubberBandSelectsWhatItEnclosesWhollyAndDisabledItemsTakeTheirEvents)
{
    unlock();
    // The band drawn below ends at column 119. The first item, columns 30 to 69, lies inside it;
    // the second, 100 to 139, is cut; the third, from 200 on, is not touched.
    VyrPanelItem *inside = button_at(QRect(30, 30, 40, 20));
    VyrPanelItem *cut = button_at(QRect(100, 30, 40, 20));
    VyrPanelItem *outside = button_at(QRect(200, 30, 40, 20));
    // A mouse that only moves over the surface draws no band.
    move(viewport, QPoint(20, 20));
    EXPECT_TRUE(panel.panel_window()->rubber_rect().isNull());
    // Pressed on a grid point, the anchor is that point wherever the window is.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(panel.rubber_band_active());
    move(viewport, QPoint(119, 61), Qt::LeftButton);
    // (119, 61) snaps to (120, 60). The far corner belongs to the next grid cell, so the band's
    // last pixel is one less each way, (119, 59).
    EXPECT_EQ(panel.panel_window()->rubber_rect(), QRect(QPoint(20, 20), QPoint(119, 59))) << "snapped corners";
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(119, 61));
    EXPECT_FALSE(panel.rubber_band_active());
    EXPECT_EQ(panel.selection(), std::vector<VyrPanelItem *>{inside});
    EXPECT_FALSE(panel.is_item_selected(cut));
    EXPECT_FALSE(panel.is_item_selected(outside));

    // A disabled widget gets no mouse events: the viewport hands them to its item.
    outside->widget()->setEnabled(false);
    // (220, 40) is the middle of the disabled item in viewport coordinates. Ctrl keeps the item
    // that the band has selected, so both are expected afterwards.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::ControlModifier, QPoint(220, 40));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ControlModifier, QPoint(220, 40));
    EXPECT_EQ(panel.selection(), (std::vector<VyrPanelItem *>{inside, outside}));
    // A press on the empty surface clears the selection.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(300, 150));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(300, 150));
    EXPECT_TRUE(panel.selection().empty());
}

// The band spans from the press to the mouse whichever way the mouse goes.
TEST_F(PanelEditing, RubberBandSpansFromThePressInEveryDirection)
{
    unlock();
    struct Case
    {
        QPoint from, to;
        // Always with its top left corner first, whichever way the mouse went.
        QRect band;
    };
    // Both ends snap, then the smaller coordinates give the first pixel and the larger ones, less
    // one, the last. In the first case 57 and 53 become 60 and 50, so the band covers x 60 to 119
    // and y 20 to 49.
    const Case cases[] = {
        {{120, 20}, {57, 53}, QRect(QPoint(60, 20), QPoint(119, 49))}, // left and down
        {{120, 60}, {23, 17}, QRect(QPoint(20, 20), QPoint(119, 59))}, // left and up
        {{20, 60}, {83, 33}, QRect(QPoint(20, 30), QPoint(79, 59))},   // right and up
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.to.x() << "," << c.to.y());
        move(viewport, c.from);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, c.from);
        move(viewport, c.to, Qt::LeftButton);
        EXPECT_EQ(panel.panel_window()->rubber_rect(), c.band);
        // Ends the band, so that the next case starts a new one from its own press.
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, c.to);
    }
}

// A drag is many small moves: the item follows the mouse's whole way, no
// more, whether it moves or stretches.
TEST_F(PanelEditing, ADragInSeveralMovesFollowsTheMouse)
{
    unlock();
    // The item starts at (30, 30), 60 by 30, in each case, and the mouse goes (30, 20) in all.
    struct Case
    {
        const char *what;
        QPoint press; // in the item
        QRect after;
    };
    // Moving shifts the item by the whole way. The right edge takes only the 30 across, so the
    // width becomes 90. The bottom left corner moves the left side by 30 and the bottom by 20, so
    // x is 60, the width 30 and the height 50.
    const Case cases[] = {
        {"move", {30, 15}, QRect(60, 50, 60, 30)},
        {"right edge", {58, 15}, QRect(30, 30, 90, 30)},
        {"bottom left corner", {1, 28}, QRect(60, 30, 30, 50)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VyrPanelItem *item = button_at(QRect(30, 30, 60, 30));
        QWidget *widget = item->widget();
        // Selects the item. The hover that follows is needed as well, because an item that is not
        // selected arms no mode.
        click(widget, c.press);
        // Kept as a screen position, since the item's own coordinates shift as it moves. The
        // offsets in the loop are totals from this point: adding them up would carry the item (60,
        // 30) instead of (30, 20).
        const QPoint start = widget->mapToGlobal(c.press);
        move(widget, c.press);
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, c.press);
        // The widget moves under the mouse: each move is placed by its screen position.
        for (const QPoint &way : {QPoint(10, 0), QPoint(20, 10), QPoint(30, 20)})
            move(widget, widget->mapFromGlobal(start + way), Qt::LeftButton);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, widget->mapFromGlobal(start + QPoint(30, 20)));
        EXPECT_EQ(widget->geometry(), c.after);
        // Removes the item so that the next case does not find one at the same place.
        panel.set_selected_item(item, false);
        panel.delete_selected_item();
    }
}

// A press on the panel's surface stays with the panel: the workspace around
// it opens its own menu on a right press.
TEST(PanelSurface, KeepsItsPressesFromTheWidgetsAroundIt)
{
    // Qt passes a mouse press that a widget ignores on to its parent, so a press the panel did not
    // keep would be counted here.
    struct PressRecorder : QWidget
    {
        void mousePressEvent(QMouseEvent *) override { ++presses; }
        int presses = 0;
    } outer;
    // Owned by the outer widget, which deletes it when the test ends.
    auto *panel = new VyrPanel(&outer);
    outer.resize(600, 400);
    outer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outer, vyr_test::patience_ms));
    QWidget *viewport = panel->panel_window()->viewport();
    // The panel treats presses differently when locked and when unlocked; in neither state may one
    // get through.
    for (bool unlocked : {false, true}) {
        panel->lock_button()->setChecked(unlocked);
        QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
        QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    }
    EXPECT_EQ(outer.presses, 0);
}

TEST_F(PanelEditing, LockedPanelLeavesTheMouseToTheItems)
{
    VyrPanelItem *item = button_at(QRect(30, 30, 60, 30));
    auto *button = static_cast<QPushButton *>(item->widget());
    int clicks = 0;
    // Counts the clicks that reach the button itself: one while locked, and no more once the
    // editor takes the mouse.
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    click(button, QPoint(30, 15));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(panel.selection().empty());
    unlock();
    click(button, QPoint(30, 15));
    EXPECT_EQ(clicks, 1) << "in edit mode the editor takes the press";
    EXPECT_EQ(panel.selection(), std::vector<VyrPanelItem *>{item});
    // The selection belongs to editing mode, so locking has to drop the item that the click before
    // had selected.
    panel.lock_button()->setChecked(false);
    EXPECT_TRUE(panel.selection().empty()) << "locking clears the selection";
}

TEST_F(PanelEditing, ContextMenuEntriesAndTheirEnabling)
{
    std::unique_ptr<QMenu> menu = panel.panel_window()->build_context_menu();
    EXPECT_EQ(entry_texts(menu.get()),
              QStringList({"Window Properties", "Detach from Workspace", "-", "Item Properties", "Delete selected Items",
                           "Insert New Item", "-", "Snap to Grid", "Align Items to Grid", "-",
                           "Enable Selected Items", "Disable Selected Items", "Choose Font for Selected Items",
                           "Choose Color for Selected Items", "Startup Hidden", "-",
                           "Store Panel Setup in External File"}));
    // Points into the menu just built, so it is used only before the menu is built again further
    // down.
    QMenu *insert = menu_entry(menu.get(), {"Insert New Item"})->menu();
    EXPECT_EQ(entry_texts(insert), QStringList({"Analog Signal Control (Input)", "Analog Signal Display (Output)",
                                                "Control", "Static", "Data"}));
    EXPECT_EQ(entry_texts(menu_entry(menu.get(), {"Insert New Item", "Control"})->menu()),
              QStringList({"PushButton", "PanelButton", "RadioButton", "CheckBox", "LineEdit", "ComboBox"}));
    EXPECT_EQ(menu_entry(menu.get(), {"Insert New Item", "Data", "Hex Editor"})->data().toInt(), 22);

    VyrPanelItem *first = button_at(QRect(10, 10, 40, 20));
    VyrPanelItem *second = button_at(QRect(60, 10, 40, 20));
    // The order counts: the loop selects the first item from OneSelected on and adds the second
    // for the states after it, Running excepted. So SnapOff has two items selected, like
    // TwoSelected.
    enum State { Locked, Unlocked, OneSelected, TwoSelected, SnapOff, Running };
    // Some of the entries stand for others of their kind, such as one for enabling and one for
    // colour. Each row below gives its values in this order, so a new entry needs a value in every
    // row.
    const char *const entries[] = {"Window Properties", "Item Properties", "Delete selected Items", "Insert New Item",
                                   "Snap to Grid", "Align Items to Grid", "Enable Selected Items",
                                   "Choose Color for Selected Items", "Startup Hidden",
                                   "Store Panel Setup in External File"};
    // Enabled per entry, in the order of `entries`.
    const std::pair<State, std::vector<bool>> rows[] = {
        {Locked, {true, false, false, false, false, false, false, false, true, false}},
        {Unlocked, {true, false, false, true, true, false, false, false, true, true}},
        {OneSelected, {true, true, true, true, true, true, true, true, true, true}},
        {TwoSelected, {true, false, true, true, true, true, true, true, true, true}},
        {SnapOff, {true, false, true, true, true, false, true, true, true, true}},
        {Running, {false, false, false, false, false, false, false, false, true, false}},
    };
    for (const auto &[state, enabled] : rows) {
        SCOPED_TRACE(state);
        panel.lock_button()->setChecked(state != Locked);
        // Snapping is off in one row only. That row differs from TwoSelected in a single value,
        // the align entry, which needs the grid.
        panel.set_snap(state != SnapOff);
        // The panel is unlocked at this point, so it is the running state and not the lock that
        // disables the editing entries. Only "Startup Hidden" stays enabled in both.
        if (state == Running)
            panel.startup();
        if (state >= OneSelected && state != Running) {
            panel.set_selected_item(first, false);
            if (state != OneSelected)
                panel.set_selected_item(second, true);
        }
        // Enabling is settled while the menu is built, so each state needs a new menu after its
        // selection is made.
        menu = panel.panel_window()->build_context_menu();
        for (size_t i = 0; i < std::size(entries); ++i)
            EXPECT_EQ(menu_entry(menu.get(), {entries[i]})->isEnabled(), enabled[i]) << entries[i];
        if (state == Running)
            panel.stop();
        // Leaves no selection behind for the next row.
        panel.set_selected_item(nullptr, false);
    }
    panel.detach_from_workspace();
    menu = panel.panel_window()->build_context_menu();
    EXPECT_TRUE(menu_entry(menu.get(), {"Attach to Workspace"})->isEnabled());
}

TEST_F(PanelEditing, ContextMenuPathEntriesAndFlags)
{
    unlock();
    QTemporaryDir dir;
    // Relative names are resolved against the working directory, which belongs to the whole
    // process. Set to the temporary directory, it makes the expected absolute path known.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    std::unique_ptr<QMenu> menu = panel.panel_window()->build_context_menu();
    EXPECT_FALSE(menu_entry(menu.get(), {"Make absolute path"})) << "shown only with a file name";

    panel.set_filename(QStringLiteral("sub/panel.ui"));
    menu = panel.panel_window()->build_context_menu();
    EXPECT_TRUE(menu_entry(menu.get(), {"Store Panel Setup in External File"})->isChecked());
    EXPECT_TRUE(menu_entry(menu.get(), {"Make absolute path"})->isEnabled());
    EXPECT_FALSE(menu_entry(menu.get(), {"Make relative path"})->isEnabled()) << "relative already";
    ASSERT_TRUE(run_menu_entry(panel, {"Make absolute path"}));
    // Only the name is converted: the folder "sub" is never created, and the entry works all the
    // same.
    EXPECT_EQ(panel.get_filename(), dir.filePath("sub/panel.ui"));
    menu = panel.panel_window()->build_context_menu();
    EXPECT_FALSE(menu_entry(menu.get(), {"Make absolute path"})->isEnabled());
    EXPECT_TRUE(menu_entry(menu.get(), {"Make relative path"})->isEnabled());
    // The name is absolute here, so the entry would be enabled if the panel were unlocked. That
    // makes the lock the only cause of the refusal.
    panel.lock_button()->setChecked(false);
    menu = panel.panel_window()->build_context_menu();
    EXPECT_FALSE(menu_entry(menu.get(), {"Make relative path"})->isEnabled()) << "locked: no edit";
    unlock();
    ASSERT_TRUE(run_menu_entry(panel, {"Make relative path"}));
    EXPECT_EQ(panel.get_filename(), "sub/panel.ui");
    ASSERT_TRUE(run_menu_entry(panel, {"Store Panel Setup in External File"}));
    EXPECT_TRUE(panel.get_filename().isEmpty()) << "ticked: the panel goes back into the configuration";

    EXPECT_FALSE(panel.startup_hidden());
    ASSERT_TRUE(run_menu_entry(panel, {"Startup Hidden"}));
    EXPECT_TRUE(panel.startup_hidden());
    menu = panel.panel_window()->build_context_menu();
    EXPECT_TRUE(menu_entry(menu.get(), {"Startup Hidden"})->isChecked());
    ASSERT_TRUE(run_menu_entry(panel, {"Snap to Grid"}));
    EXPECT_FALSE(panel.snap());
    // Leaves the directory before QTemporaryDir removes it, so that the process is not left in a
    // folder that no longer exists.
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
}

TEST_F(PanelEditing, InsertedItemSnapsToTheGridAndTakesWholeGridSteps)
{
    unlock();
    VyrPanelItem *item = insert_at(panel, "Control", "PushButton", QPoint(47, 33));
    ASSERT_NE(item, nullptr);
    const QRect geometry = item->widget()->geometry();
    EXPECT_EQ(geometry.topLeft(), QPoint(50, 30));
    // The size is rounded to the grid as well as the position, so the right and bottom edges also
    // fall on grid lines.
    EXPECT_EQ(geometry.width() % 10, 0);
    EXPECT_EQ(geometry.height() % 10, 0);
    EXPECT_GT(geometry.width(), 0);
    EXPECT_TRUE(item->widget()->isVisible());
    EXPECT_TRUE(panel.is_modified());

    panel.set_snap(false);
    item = insert_at(panel, "Static", "TextLabel", QPoint(47, 33));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->widget()->pos(), QPoint(47, 33)) << "no snap: placed at the click";
    // An unknown type gives null and adds nothing: the count stays at the button and the label
    // inserted above.
    EXPECT_EQ(panel.insert_new_item(QStringLiteral("NoSuchType")), nullptr);
    EXPECT_EQ(panel.items().size(), 2u);
}

// Moving, resizing, aligning, enabling, fonts and colours are changes of the
// panel: each one marks it modified, so none is lost without a question. A
// cancelled font or colour dialog changes nothing.
TEST_F(PanelEditing, EveryChangeToAnItemSetsModified)
{
    unlock();
    // Answers the font and colour dialogs for as long as it lives and puts the real ones back when
    // the test ends, also after a failed assertion.
    DesktopAnswers answers;
    // No value is a multiple of 10, so position and size are off the grid to begin with.
    VyrPanelItem *item = button_at(QRect(53, 27, 61, 33));
    QWidget *widget = item->widget();
    // The flag is cleared before each act and read after it, so "modifies" speaks of that step
    // alone.
    struct Step
    {
        const char *what;
        std::function<void()> act;
        bool modifies;
    };
    // The steps build on each other and must keep their order: the first selects the item that the
    // others change, and enabling is a change only because the step before disabled it.
    const Step steps[] = {
        {"select", [&] { click(widget, QPoint(30, 15)); }, false},
        {"move", [&] { drag(widget, QPoint(30, 15), QPoint(20, 10)); }, true},
        {"resize", [&] { drag(widget, QPoint(widget->width() - 2, 15), QPoint(10, 0)); }, true},
        {"align", [&] { run_menu_entry(panel, {"Align Items to Grid"}); }, true},
        {"disable", [&] { run_menu_entry(panel, {"Disable Selected Items"}); }, true},
        {"enable", [&] { run_menu_entry(panel, {"Enable Selected Items"}); }, true},
        {"cancelled font", [&] { answers.font_accepted = false; run_menu_entry(panel, {"Choose Font for Selected Items"}); }, false},
        {"font", [&] { answers.font_accepted = true; answers.font = QFont("Courier New", 15); run_menu_entry(panel, {"Choose Font for Selected Items"}); }, true},
        {"cancelled colour", [&] { answers.color = QColor(); run_menu_entry(panel, {"Choose Color for Selected Items"}); }, false},
        {"colour", [&] { answers.color = QColor(Qt::darkGreen); run_menu_entry(panel, {"Choose Color for Selected Items"}); }, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        panel.set_modified(false);
        // Copies taken before the step, to show that a cancelled dialog leaves both colours and
        // font as they were.
        const QPalette palette = widget->palette();
        const QFont font = widget->font();
        step.act();
        EXPECT_EQ(panel.is_modified(), step.modifies);
        if (!step.modifies) {
            EXPECT_EQ(widget->palette(), palette);
            EXPECT_EQ(widget->font(), font);
        }
    }
    EXPECT_EQ(widget->geometry(), QRect(70, 40, 80, 40)) << "moved by (20, 10), widened by 10, then aligned";
    EXPECT_TRUE(widget->isEnabled());
    EXPECT_EQ(widget->font().pointSize(), 15);
    // For a button the chosen colour goes into the role that paints its text.
    EXPECT_EQ(widget->palette().color(QPalette::ButtonText), QColor(Qt::darkGreen));
    // The cancelled dialogs are in the list too. That proves the cancelled steps did open a dialog
    // and left the panel unmodified for that reason, not because the menu entry was disabled.
    EXPECT_EQ(answers.asked, QStringList({"choose_font", "choose_font", "choose_fg_color", "choose_fg_color"}));
    // Optional: with the variable set, a picture of the editor is saved there for looking at. It
    // comes after the last check, so the items it adds affect no result.
    if (const char *dir = std::getenv("VYR_TEST_PNG_DIR")) {
        insert_at(panel, "Analog Signal Display (Output)", "LED", QPoint(200, 30));
        insert_at(panel, "Analog Signal Control (Input)", "Horizontal Slider", QPoint(30, 110));
        panel.set_selected_item(panel.items().back().get(), true);
        panel.panel_window()->set_rubber_rect(QRect(180, 20, 110, 60));
        panel.grab().save(QString::fromLocal8Bit(dir) + "/panel_editing.png");
    }
}

// Disabling a selection modifies the panel when any of its items changes, and
// not when every one of them was disabled already.
TEST_F(PanelEditing, DisablingSelectedItemsModifiesOnlyWhenOneChanges)
{
    unlock();
    VyrPanelItem *first = button_at(QRect(10, 10, 60, 30));
    VyrPanelItem *second = button_at(QRect(100, 10, 60, 30));
    // Disabled on the widget directly, so the selection is mixed: one item will change and the
    // other will not. The unchanged one comes last, which would show up an answer taken from the
    // last item only.
    second->widget()->setEnabled(false);
    panel.set_selected_item(first, false);
    panel.set_selected_item(second, true);
    ASSERT_EQ(panel.selection(), std::vector<VyrPanelItem *>({first, second}));
    panel.set_modified(false);
    panel.enable_selected_items(false);
    EXPECT_TRUE(panel.is_modified()) << "the first item was disabled";
    EXPECT_FALSE(first->widget()->isEnabled());
    panel.set_modified(false);
    // Both items are disabled by now, so the same call has nothing to change and must leave the
    // flag clear.
    panel.enable_selected_items(false);
    EXPECT_FALSE(panel.is_modified());
}
