/*
 * Checks the x and y axes of a graph without the graph window: the choice of steps and ticks,
 * label text, undoable scrolling and zooming, and painting. Graph joins both axes and a recording
 * signal to an undo stack and a widget that paints the axes. A range set through the undo stack
 * can be read back from the axis, and the signal records the fetches that follow. Steps and units
 * per pixel depend on the geometry, so it has to be set first. Scrolling the x axis by pixels
 * takes effect after a pause, so that test has to run the event loop.
 */
#include "tests/common/eventually.h"
#include "widgets/graph/qgraphaxis.h"
#include "widgets/graph/qgraphsignal.h"

#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Paints its regions like the graph window does and records what it was asked to repaint.
class PlotOwner : public QWidget
{
public:
    PlotOwner()
    {
        // Steps, label widths and layout follow from the font's metrics, so the font is set here
        // and not left to the desktop.
        setFont(QFont("Courier New", 8));
        setAutoFillBackground(false);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::black);
        setPalette(colours);
        resize(400, 300);
    }
    void paintEvent(QPaintEvent *event) override
    {
        // Added up, because one change may arrive as several paint events. A test clears the
        // region before the step it measures.
        m_painted += event->region();
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
        for (QGraphRegion *region : m_regions)
            region->paint(painter, event->rect());
    }
    QRegion m_painted;
    // Plain pointers, painted in this order. A region that is deleted must leave the list before
    // the next paint event.
    QList<QGraphRegion *> m_regions;
};

// A curve that records its fetches and says its new columns start at m_new_from.
class RecordingSignal : public QGraphSignal
{
public:
    RecordingSignal(QWidget *owner) : QGraphSignal(owner, "speed", "km/h") {}
    void fetch(bool unmoved, bool full) override
    {
        // Leaves one word per fetch, such as "unmoved" or "moved full", so a test can compare the
        // whole sequence as text.
        m_fetches.append(QString("%1%2").arg(unmoved ? "unmoved" : "moved").arg(full ? " full" : ""));
        set_first_new_column(m_new_from);
    }
    void paint(QPainter &, const QRect &) override {}
    QStringList m_fetches;
    // The column the next fetch reports as its earliest new one; -1 adds nothing to the strip that
    // scrolling exposes.
    int m_new_from = -1;
};

// The plot is 300 x 200 pixels, with the y axis to its left and the x axis below. The default
// ranges, 0 .. 10 and -10 .. 10, give round units: 10 / 300 = 1/30 s and 20 / 200 = 0.1 per pixel.
// The expected numbers in the tests rest on these sizes.
struct Graph {
    Graph()
    {
        manager = new QtUndoManager(&owner);
        stack = new QtUndoStack(&owner, "qgraph_undo_stack", manager);
        x_axis = new QGraphXAxis(&owner, stack);
        y_axis = new QGraphYAxis(&owner, stack);
        signal = new RecordingSignal(&owner);
        signal->set_active(true);
        x_axis->add_signal(signal);
        y_axis->add_signal(signal);
        signal->set_geometry(QRect(60, 0, 300, 200));
        y_axis->set_geometry(QRect(0, 0, 60, 200));
        x_axis->set_geometry(QRect(60, 200, 300, x_axis->preferred_height()));
        // The signal is left out, so the plot itself stays black; the tests look at which parts of
        // it were repainted.
        owner.m_regions = {y_axis, x_axis};
    }
    PlotOwner owner;
    QtUndoManager *manager;
    QtUndoStack *stack;
    QGraphXAxis *x_axis;
    QGraphYAxis *y_axis;
    RecordingSignal *signal;
};

// The text of Python's % operator (which follows C's printf) for format and arguments.
QString python_format(const QString &format, const QStringList &arguments)
{
    QProcess python;
    // Both texts go in with one arg() call, because a second call could take the "%0" of an
    // inserted "%0.*e" for a place marker. The format ends up between single quotes and so must
    // not contain any. The comma after %2 makes a tuple even of one argument.
    python.start("/usr/bin/python3",
                 {"-c", QString("import sys; sys.stdout.write('%1' % (%2,))").arg(format, arguments.join(", "))});
    // The wait is bounded. If Python does not answer, the text is empty and the comparison fails.
    python.waitForFinished(vyr_test::patience_ms);
    return QString::fromUtf8(python.readAllStandardOutput());
}

// 17 significant digits carry a double over to Python without loss, so both sides format the same
// number.
QString number(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

TEST(QGraphXAxis, StepsByOneTwoOrFiveSecondsAsTheWidthAllows)
{
    QWidget owner;
    owner.setFont(QFont("Courier New", 8));
    QGraphXAxis axis(&owner);
    // Labels 0 .. 10 take 7 characters (two blanks between labels included).
    const int cell = 7 * axis.zero_width() + 10;
    // Ten seconds in steps of 1 need room for ten labels. Nine cells are too few, so the step
    // becomes 2 with 10 / 2 = 5 divisions; four cells lead to 5, and a single one to 10.
    const struct {
        int cells;
        double step;
        int divisions;
    } cases[] = {{12, 1, 10}, {10, 1, 10}, {9, 2, 5}, {5, 2, 5}, {4, 5, 2}, {2, 5, 2}, {1, 10, 1}};
    for (const auto &c : cases) {
        axis.set_geometry(QRect(0, 0, c.cells * cell, 20));
        EXPECT_DOUBLE_EQ(axis.step(), c.step) << c.cells << " cells";
        EXPECT_EQ(axis.divisions(), c.divisions) << c.cells << " cells";
        EXPECT_EQ(axis.label_width(), 7);
        EXPECT_EQ(axis.decimals(), 0);
        EXPECT_DOUBLE_EQ(axis.time_per_pixel(), 10.0 / (c.cells * cell));
    }
    axis.set_geometry(QRect(0, 0, 4 * cell, 20));
    // The step is 5 here, so tick 3 is at 15, past the maximum of 10: tick_value() calculates and
    // does not stop at the range.
    EXPECT_DOUBLE_EQ(axis.tick_value(3), 5 * 3.0) << "ticks count from the first multiple of the step";

    // Without a time per division the step comes from the room alone.
    axis.set_geometry(QRect(0, 0, 12 * cell, 20));
    axis.set_time_per_division(0.0, 0);
    // set_limits() takes the maximum first. A span of 1 needs steps below 1, and so decimals in
    // the labels.
    axis.set_limits(1.0, 0.0);
    EXPECT_DOUBLE_EQ(axis.step(), graph_nice_step(1.0 / axis.divisions()));
    EXPECT_GT(axis.decimals(), 0);
    // A time per division sets the range from the minimum.
    axis.set_time_per_division(0.5, 8);
    // 8 divisions of 0.5 from the minimum of 0 end at 4.
    EXPECT_DOUBLE_EQ(axis.maximum(), 4.0);
}

TEST(QGraphYAxis, TicksAnchorAtZeroOrStartBelowTheMinimum)
{
    QWidget owner;
    owner.setFont(QFont("Courier New", 8));
    QGraphYAxis axis(&owner);
    // One pixel short of ten font heights still makes five divisions, which the loop below
    // confirms.
    const int five_divisions = 10 * axis.font_height() - 1;
    axis.set_geometry(QRect(0, 0, 60, five_divisions));
    // The step is a fifth of the span, rounded up to 1, 2 or 5: 10 / 5 = 2 stays, 6 / 5 = 1.2
    // becomes 2 and 20 / 5 = 4 becomes 5. Ticks are multiples of it, so 3 .. 9 starts at 4. An
    // empty range has neither step nor ticks.
    const struct {
        double minimum, maximum, step;
        QVector<double> ticks;
    } cases[] = {
        {-3, 7, 2, {-2, 0, 2, 4, 6}},
        {2, 9, 2, {2, 4, 6, 8}},
        {3, 9, 2, {4, 6, 8}},
        {-9, -1, 2, {-8, -6, -4, -2}},
        {-10, 10, 5, {-10, -5, 0, 5, 10}},
        {4, 4, 0, {}},
        // A stored range of +-1e308 has an infinite span: the step search still ends.
        {-1e308, 1e308, 1, {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        axis.set_limits(c.maximum, c.minimum);
        EXPECT_EQ(axis.divisions(), c.minimum < c.maximum ? 5 : 0);
        EXPECT_DOUBLE_EQ(axis.step(), c.step) << c.minimum << " .. " << c.maximum;
        EXPECT_EQ(axis.visible_ticks(), c.ticks) << c.minimum << " .. " << c.maximum;
    }
}

TEST(GraphAxes, LabelsAreFormattedAsPrintfFormatsThem)
{
    QWidget owner;
    owner.setFont(QFont("Courier New", 8));
    QGraphYAxis y_axis(&owner);
    y_axis.set_geometry(QRect(0, 0, 60, 200));
    QGraphXAxis x_axis(&owner);
    x_axis.set_geometry(QRect(0, 0, 300, 20));
    const struct {
        double minimum, maximum, value;
        const char *format; // the format the label must be written with
    } cases[] = {
        {-3, 7, -2, "%*.*f"},       {0, 0.01, 0.0025, "%*.*f"}, {-0.5, 0.5, -0.25, "%*.*f"},
        {0, 100, 12.5, "%*.*f"},    {0, 1, 1e9, "%0.*e"},        {0, 1, -1e9, "%0.*e"},
        {0, 10, 0, "%*.*f"},
    };
    for (const auto &c : cases) {
        y_axis.set_limits(c.maximum, c.minimum);
        // Read after set_limits(), because the width of the labels depends on the range.
        const int width = y_axis.label_width();
        // The first digit, the point and an exponent such as e+09 take 6 characters, and one more
        // is kept free, which makes 7. A minus sign takes the eighth. The precision does not go
        // below 1.
        const int precision = std::max(1, width - (c.value < 0 ? 8 : 7));
        // "%0.*e" has one star and takes the precision; "%*.*f" has two and takes width and
        // decimals.
        const QString expected =
            QByteArray(c.format).endsWith('e')
                ? python_format(c.format, {QString::number(precision), number(c.value)})
                : python_format(c.format, {QString::number(width), QString::number(y_axis.decimals()),
                                           number(c.value)});
        EXPECT_EQ(y_axis.label_text(c.value), expected) << c.value;
    }
    x_axis.set_limits(2.5, 0.5);
    const QStringList x_arguments = {QString::number(x_axis.label_width()), QString::number(x_axis.decimals()), "1.25"};
    // The x axis writes its labels without the padding, so the blanks are cut from Python's text.
    EXPECT_EQ(x_axis.label_text(1.25), python_format("%*.*f", x_arguments).trimmed());
}

TEST(GraphAxes, ScrollStepsMergeIntoOneUndoStep)
{
    Graph graph;
    const double per_pixel = graph.y_axis->value_per_pixel();
    ASSERT_DOUBLE_EQ(per_pixel, 0.1);
    // Three steps of 10 pixels at 0.1 move the range by 3. They merge on the stack, so the single
    // undo below takes back the whole drag.
    for (int i = 0; i < 3; ++i)
        graph.y_axis->scroll_by_pixels(10);
    EXPECT_DOUBLE_EQ(graph.y_axis->minimum(), -7.0);
    EXPECT_DOUBLE_EQ(graph.y_axis->maximum(), 13.0);
    EXPECT_EQ(graph.stack->count(), 1);
    EXPECT_EQ(graph.stack->undoDescription(), "Scroll y");
    graph.stack->undo();
    EXPECT_DOUBLE_EQ(graph.y_axis->minimum(), -10.0);
    EXPECT_DOUBLE_EQ(graph.y_axis->maximum(), 10.0);
    graph.stack->redo();
    EXPECT_DOUBLE_EQ(graph.y_axis->maximum(), 13.0);

    // The x axis sums a run of drags and moves once the run paused for 100 ms.
    graph.x_axis->scroll_by_pixels(15);
    graph.x_axis->scroll_by_pixels(15);
    // Nothing has moved yet, and the stack still holds just the y step. Once the pause is over, 15
    // + 15 = 30 pixels at 1/30 s shift the range by 1 s in one step.
    EXPECT_DOUBLE_EQ(graph.x_axis->minimum(), 0.0);
    EXPECT_EQ(graph.stack->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(graph.stack->count(), 2, vyr_test::patience_ms);
    EXPECT_EQ(graph.stack->undoDescription(), "Scroll X");
    EXPECT_DOUBLE_EQ(graph.x_axis->minimum(), 1.0);
    EXPECT_DOUBLE_EQ(graph.x_axis->maximum(), 11.0);
    EXPECT_EQ(graph.signal->m_fetches.last(), "moved full") << "a new range refetches every column";
}

TEST(GraphAxes, ScaleStepsWidenBothEndsAndStopAtAPositiveSpan)
{
    Graph graph;
    graph.x_axis->scale_by_pixels(30); // 30 px x 1/30 s
    EXPECT_DOUBLE_EQ(graph.x_axis->minimum(), -1.0);
    EXPECT_DOUBLE_EQ(graph.x_axis->maximum(), 11.0);
    EXPECT_EQ(graph.stack->undoDescription(), "Scale X");
    // A negative distance narrows: 50 pixels at 0.1 take 5 off either end.
    graph.y_axis->scale_by_pixels(-50);
    EXPECT_DOUBLE_EQ(graph.y_axis->minimum(), -5.0);
    EXPECT_DOUBLE_EQ(graph.y_axis->maximum(), 5.0);
    EXPECT_EQ(graph.stack->undoDescription(), "Scale Y");

    // One large Ctrl+drag: the range must not turn over.
    graph.y_axis->scale_by_pixels(-5000);
    graph.x_axis->scale_by_pixels(-5000);
    EXPECT_GT(graph.y_axis->maximum(), graph.y_axis->minimum());
    EXPECT_NEAR(graph.y_axis->maximum() + graph.y_axis->minimum(), 0.0, 1e-12) << "the centre stays";
    EXPECT_GT(graph.x_axis->maximum(), graph.x_axis->minimum());
    EXPECT_GT(graph.x_axis->time_per_pixel(), 0.0);
    EXPECT_GT(graph.x_axis->divisions(), 0);
    // Scale X, the two merged Scale Y steps, Scale X.
    EXPECT_EQ(graph.stack->count(), 3);
    for (int i = 0; i < 3; ++i)
        graph.stack->undo();
    EXPECT_DOUBLE_EQ(graph.y_axis->minimum(), -10.0);
    EXPECT_DOUBLE_EQ(graph.x_axis->minimum(), 0.0);
}

TEST(GraphAxes, ZoomBeforeGoingOnlineRestoresOnlyTheYRange)
{
    Graph graph;
    // The commands between MacroBegin and MacroEnd become a single step under the macro's name, so
    // one undo covers both axes.
    graph.stack->push(new QtCommand(QtCommand::MacroBegin, "Zoom"));
    graph.x_axis->set_range(6.0, 2.0, "Zoom X");
    graph.y_axis->set_range(4.0, -1.0, "Zoom Y");
    graph.stack->push(new QtCommand(QtCommand::MacroEnd));
    EXPECT_EQ(graph.stack->undoDescription(), "Zoom");

    // An x range recorded before the counter was raised is no longer put back. The undo therefore
    // leaves the running range 22 .. 26 alone and restores just the y axis.
    graph.x_axis->raise_update_counter(); // the window went online
    graph.x_axis->set_limits(26.0, 22.0);
    graph.stack->undo();
    EXPECT_DOUBLE_EQ(graph.x_axis->minimum(), 22.0);
    EXPECT_DOUBLE_EQ(graph.y_axis->minimum(), -10.0);
    EXPECT_DOUBLE_EQ(graph.y_axis->maximum(), 10.0);

    // A zoom recorded online does not merge with one recorded before.
    graph.stack->clear();
    graph.x_axis->set_range(30.0, 20.0, "Scroll X");
    graph.x_axis->raise_update_counter();
    // Same axis and same description as the step before, which would otherwise merge; the raised
    // counter keeps them apart.
    graph.x_axis->set_range(40.0, 30.0, "Scroll X");
    EXPECT_EQ(graph.stack->count(), 2);
}

TEST(GraphAxes, UndoSkipsAnAxisThatIsGone)
{
    Graph graph;
    graph.y_axis->scroll_by_pixels(10);
    graph.x_axis->set_range(5.0, 1.0, "Zoom X");
    // The stack still holds the scroll step of this axis, so that command has to notice that its
    // target is gone.
    delete graph.y_axis; // the window removed its signal
    graph.owner.m_regions.removeAll(graph.y_axis);
    graph.stack->undo();
    graph.stack->undo();
    // The first undo put the x axis back to 0 .. 10 and the second met the deleted axis. This redo
    // meets it again, so the x maximum stays 10 and does not return to 5.
    graph.stack->redo();
    EXPECT_DOUBLE_EQ(graph.x_axis->maximum(), 10.0);
}

TEST(GraphAxes, DirectChangesAndDoubleClick)
{
    Graph graph;
    QSignalSpy limits(graph.y_axis, &QGraphYAxis::limits_changed);
    QSignalSpy layout(graph.y_axis, &QGraphRegion::layout_change_required);
    graph.y_axis->set_limits(10.0, -10.0);
    EXPECT_EQ(limits.count(), 0) << "an unchanged range is no change";
    graph.y_axis->set_limits(123456.0, -123456.0);
    EXPECT_EQ(limits.count(), 1);
    EXPECT_EQ(layout.count(), 1) << "wider labels ask for a new layout";
    // The axis does not widen itself: its rectangle is still 60 pixels until whoever lays out the
    // graph reacts to the signal.
    EXPECT_GT(graph.y_axis->preferred_width(), graph.y_axis->rect().width());

    graph.y_axis->set_vertical_title(true);
    EXPECT_EQ(graph.y_axis->preferred_width(), graph.y_axis->label_width() * graph.y_axis->zero_width() +
                                                   2 * graph.y_axis->font_height() + 3);

    // The spy keeps the arguments as QVariants, which needs the pointer type to be registered.
    qRegisterMetaType<QGraphSignal *>();
    QSignalSpy activity(graph.y_axis, &QGraphYAxis::set_signal_active);
    graph.y_axis->double_click_action();
    ASSERT_EQ(activity.count(), 1);
    EXPECT_EQ(activity.at(0).at(0).value<QGraphSignal *>(), graph.signal);
    // The signal was active, so the double click asks for false.
    EXPECT_EQ(activity.at(0).at(1).toBool(), false);
}

TEST(QGraphXAxis, ScrollTimeCopiesThePlotAndRepaintsTheNewStrip)
{
    Graph graph;
    graph.owner.show();
    // Repaints reach the widget once its window is exposed; before that the recorded region would
    // say nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph.owner, vyr_test::patience_ms));
    const QRect plot = graph.signal->rect();
    const double per_pixel = graph.x_axis->time_per_pixel();
    // The first processEvents() gets earlier repaints out of the way before the records are
    // cleared, so what is returned stems from this scroll alone.
    auto painted_after = [&](double dt) {
        QCoreApplication::processEvents();
        graph.owner.m_painted = QRegion();
        graph.signal->m_fetches.clear();
        graph.x_axis->scroll_time(dt);
        QCoreApplication::processEvents();
        return graph.owner.m_painted;
    };

    // Less than a pixel: nothing moves, the signal paints its own samples.
    EXPECT_TRUE(painted_after(per_pixel / 2).isEmpty());
    EXPECT_EQ(graph.signal->m_fetches, QStringList({"unmoved"}));

    // Ten pixels: the plot is copied, only the ten new columns, the two
    // columns on the left the dropped samples' marks reach and the axis are
    // painted.
    QRegion painted = painted_after(10.5 * per_pixel);
    EXPECT_EQ(graph.signal->m_fetches, QStringList({"moved"}));
    // right() is the last column inside the plot, so right() - 9 starts a strip of ten. Cutting
    // with the plot leaves the repainted axis out.
    EXPECT_EQ(painted.intersected(plot), QRegion(QRect(plot.right() - 9, plot.top(), 10, plot.height())) +
                                             QRect(plot.left(), plot.top(), 2, plot.height()));
    // 10.5 pixels count as 10 whole columns. The half pixel of the call before is not added, or
    // this would be 11.
    EXPECT_EQ(graph.x_axis->scrolled_columns(), 10);
    EXPECT_DOUBLE_EQ(graph.x_axis->minimum(), 10 * per_pixel);

    // A late sample widens the strip to two columns before the earliest new
    // one, as far as the marks of the new samples reach.
    graph.signal->m_new_from = 200;
    painted = painted_after(10.5 * per_pixel);
    EXPECT_EQ(painted.intersected(plot).boundingRect().right(), plot.right());
    // The two columns at the left edge are taken out first, or the bounding rectangle would start
    // there. What remains begins at 200 - 2 = 198.
    EXPECT_EQ((painted.intersected(plot) - QRect(plot.left(), plot.top(), 2, plot.height())).boundingRect().left(),
              plot.left() + 198);
    graph.signal->m_new_from = -1;

    // More than the width: everything at once.
    painted = painted_after(400.5 * per_pixel);
    EXPECT_EQ(painted.intersected(plot), QRegion(plot));
}

TEST(GraphAxes, PaintTicksLabelsAndTitle)
{
    Graph graph;
    graph.y_axis->set_name("speed");
    graph.y_axis->set_label("km/h");
    graph.y_axis->set_color(Qt::green);
    // Set after the name and the label, so that the preferred width is asked for with the title in
    // place.
    graph.y_axis->set_geometry(QRect(0, 0, graph.y_axis->preferred_width(), 200));
    const QImage image = graph.owner.grab().toImage();
    if (qEnvironmentVariableIsSet("VYR_SAVE_PNG"))
        image.save(qEnvironmentVariable("VYR_SAVE_PNG"));
    const int axis_x = graph.y_axis->rect().right();
    EXPECT_EQ(image.pixelColor(axis_x, 100), QColor(Qt::white)) << "the y axis line";
    EXPECT_EQ(image.pixelColor(200, graph.x_axis->rect().top()), QColor(Qt::white)) << "the x axis base line";
    // The tick at 0 sits in the middle of the y axis (-10 .. 10 over 200 pixels), in the axis colour.
    EXPECT_EQ(image.pixelColor(axis_x - 2, 199 - 100), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(axis_x - 2, 199 - 101), QColor(Qt::black));
    // Labels are written below the x axis' ticks and left of the y axis' ticks.
    auto has_text = [&](const QRect &area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::black))
                    return true;
        return false;
    };
    // A pixel that is not black counts as text, so the areas keep clear of the axis line and the
    // ticks: 4 rows below the x axis line, and 6 columns off the y axis line.
    const QRect x_labels(graph.x_axis->rect().left(), graph.x_axis->rect().top() + 4, 300, 10);
    EXPECT_TRUE(has_text(x_labels));
    EXPECT_TRUE(has_text(QRect(0, 90, axis_x - 6, 20)));
    EXPECT_FALSE(has_text(QRect(0, 160, axis_x - 6, 20))) << "nothing between the ticks at -10 and -5";

    // A vertical title runs up the left edge, centred on the axis' height.
    graph.y_axis->set_vertical_title(true);
    // The vertical title changes the preferred width, so the axis gets its new size before it is
    // painted again.
    graph.y_axis->set_geometry(QRect(0, 0, graph.y_axis->preferred_width(), 200));
    const QImage vertical = graph.owner.grab().toImage();
    if (qEnvironmentVariableIsSet("VYR_SAVE_PNG"))
        vertical.save(qEnvironmentVariable("VYR_SAVE_PNG").replace(".png", "_vertical.png"));
    const int height = graph.y_axis->font_height();
    QRect title_column(0, 0, height + 2, 200);
    // Start values beyond either end: if no pixel is found, bottom - top is -201 and the check
    // below fails.
    int top = 200, bottom = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = title_column.left(); x <= title_column.right(); ++x)
            if (vertical.pixelColor(x, y) != QColor(Qt::black)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Text written across would be about one font height tall; turned, it is as tall as the title
    // is long.
    EXPECT_GT(bottom - top, 5 * graph.y_axis->zero_width()) << "taller than wide: turned";
    EXPECT_NEAR((top + bottom) / 2.0, 100.0, 4.0);
}
