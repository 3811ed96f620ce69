/*
 * Drives a QGraphWindow by mouse, wheel, menu and dialog input and checks the outcome in pixels,
 * axis limits, texts and files. SyntheticSignal turns time and value pairs into one sample per
 * pixel column, and Window shows a graph over 0 to 10 s and converts values and columns into pixel
 * positions. Tests that open a modal dialog arm a DialogDriver before the blocking call. The tests
 * that grab the screen compare partly repainted windows with freshly or fully painted ones, for
 * which RunningSignal supplies curves that scroll by whole columns.
 */
#include "lib/qtundo/qtundo.h"
#include "tests/common/eventually.h"
#include "widgets/graph/qgraphaxis.h"
#include "widgets/graph/qgraphcursor.h"
#include "widgets/graph/qgraphlegend.h"
#include "widgets/graph/qgraphsignal.h"
#include "widgets/graph/qgraphwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A curve whose samples are given as (time, value) pairs; fetch puts the
// last sample of each pixel column into the column, no_value where a column
// has none.
class SyntheticSignal : public QGraphSignal
{
public:
    SyntheticSignal(QWidget *owner, const QString &name, const QString &unit = QString())
        : QGraphSignal(owner, name, unit)
    {}
    void fetch(bool, bool) override
    {
        // Without a time axis, or with one that has no extent yet, no column can be computed, and
        // the samples stay as they were.
        if (!x_axis() || x_axis()->time_per_pixel() <= 0.0)
            return;
        const int columns = rect().width();
        const double minimum = x_axis()->minimum(), step = x_axis()->time_per_pixel();
        // A negative width would become a huge size when converted to size_t, so it is raised to 0
        // first.
        std::vector<double> values(size_t(std::max(columns, 0)), no_value);
        for (const auto &sample : m_samples_in) {
            // floor sends a time just before the minimum to column -1, where it is dropped;
            // truncation would put it into column 0. The range is checked on the double, before a
            // time far outside could overflow the index.
            const double column = std::floor((sample.first - minimum) / step);
            if (column >= 0 && column < columns)
                values[size_t(column)] = sample.second;
        }
        // One value goes in per column, gaps included, so that the index in the ring is the column
        // number.
        samples().reset();
        for (double value : values)
            samples().append(value);
    }
    // One sample in the middle of each of the first columns of a 0..10 s
    // range over width pixels: value(column), or none where it gives no_value.
    void set_columns(int width, int count, const std::function<double(int)> &value)
    {
        // The middle of a column keeps rounding away from its edges: with a width of 350, column 0
        // gets the time 0.0143 s, which fetch divides back to 0.5 and floors to 0. A column whose
        // value is no_value gets no pair at all, and fetch marks it as empty.
        m_samples_in.clear();
        for (int c = 0; c < count; ++c) {
            const double v = value(c);
            if (v != no_value)
                m_samples_in.push_back({(c + 0.5) * 10.0 / width, v});
        }
        refetch();
    }
    std::vector<std::pair<double, double>> m_samples_in;
};

// Owns a window that is already on the screen when a test begins, so that layout, painting and
// mouse input work at once.
struct Window {
    explicit Window(QSize size = QSize(400, 300))
    {
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, vyr_test::patience_ms));
        // set_limits takes the maximum first. The range must be 0 to 10 s because set_columns
        // places its samples by it.
        window.x_axis()->set_limits(10.0, 0.0);
    }
    SyntheticSignal *add(const QString &name, const std::function<double(int)> &value, int count = 100000)
    {
        auto *signal = new SyntheticSignal(&window, name, "V");
        window.add_signal(signal);
        // The plot width is read after add_signal, so the samples fit the layout that includes the
        // new curve. The default count is larger than any plot here and therefore means every
        // column.
        signal->set_columns(window.plot_rect().width(), std::min(count, window.plot_rect().width()), value);
        window.update();
        return signal;
    }
    // The pixel row and column of a value and a column on the curve's axis.
    int row(QGraphSignal *signal, double value) const
    {
        const QGraphYAxis *axis = signal->y_axis();
        // Rows grow downwards, so the value is measured up from the bottom. In a plot 200 pixels
        // high with an axis from -10 to 10 the scale is 10, and the value 5 lies 150 rows above
        // the bottom.
        const double scale = signal->rect().height() / (axis->maximum() - axis->minimum());
        return int(std::lround(signal->rect().bottom() - (value - axis->minimum()) * scale));
    }
    int x(QGraphSignal *signal, int column) const { return signal->rect().left() + column; }
    QGraphWindow window;
};

// True if a pixel in the square around (x, y) has exactly the colour; radius 0 looks at the one
// pixel and radius 1 at 3 x 3. The tolerance takes up rounding in the position, not in the colour.
// Positions outside the image are skipped, as pixel() may not be asked for them.
bool colour_near(const QImage &image, int x, int y, const QColor &colour, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(x + dx, y + dy);
            if (image.rect().contains(p) && image.pixel(p) == colour.rgb())
                return true;
        }
    }
    return false;
}

void send_move(QWidget *widget, const QPoint &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move is caused by no button, but the left one is reported as held, which is what makes it
    // part of a drag. sendEvent returns after the widget has handled the event, so results can be
    // checked right away.
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &event);
}

void send_wheel(QWidget *widget, const QPoint &pos, int delta, Qt::KeyboardModifiers modifiers)
{
    // Angles count in eighths of a degree, and 120 is one notch of a common mouse wheel.
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Moves in two steps, by way of the middle, so that the widget sees the drag going on and not just
// one jump.
void drag(QWidget *widget, const QPoint &from, const QPoint &to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
    send_move(widget, (from + to) / 2, modifiers);
    send_move(widget, to, modifiers);
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, to);
}

const double gap = QGraphSignal::no_value;

} // namespace

// Each draw mode as the painted pixels show it: the gap is left open by Dots
// and Bars and bridged by the line, Digital steps, Bars stand on the 0 row.
TEST(GraphWindow, DrawModesPaintTheirShapes)
{
    Window w;
    // A sample every 10 columns, none in columns 40..69: -5 before, 5 from 70 on.
    SyntheticSignal *signal = w.add("s", [](int c) { return c % 10 ? gap : (c >= 40 && c < 70) ? gap : c < 40 ? -5.0 : 5.0; }, 120);
    // Samples stand at columns 0, 10, 20 and 30 with -5 and at 70, 80, 90, 100 and 110 with 5,
    // which leaves columns 31 to 69 empty.
    const QColor colour = signal->color();
    auto shot = [&](int mode) {
        w.window.set_draw_mode(mode);
        return w.window.screenshot();
    };
    // Column 55 is off the middle of the gap on purpose: the bridging line is there at -5 + 10 *
    // 25 / 40 = 1.25, so it can be told from the 0 row.
    const int mid_gap = w.x(signal, 55);
    const int zero = w.row(signal, 0.0);

    QImage image = shot(QGraphSignal::Dots);
    EXPECT_TRUE(colour_near(image, w.x(signal, 30), w.row(signal, -5), colour));
    EXPECT_FALSE(colour_near(image, w.x(signal, 35), w.row(signal, -5), colour, 0));
    EXPECT_FALSE(colour_near(image, mid_gap, zero, colour, 3));

    image = shot(QGraphSignal::ContinuousLine);
    // Column 25 has no sample of its own, so the colour there comes from the line between columns
    // 20 and 30.
    EXPECT_TRUE(colour_near(image, w.x(signal, 25), w.row(signal, -5), colour, 0));
    // From -5 at column 30 to 5 at column 70.
    EXPECT_TRUE(colour_near(image, mid_gap, w.row(signal, 1.25), colour, 1)) << "the line bridges the gap";

    image = shot(QGraphSignal::Digital);
    // The step stands at the last sample before the gap and runs on at the new level.
    EXPECT_TRUE(colour_near(image, w.x(signal, 30), zero, colour, 0));
    // The new level already holds inside the gap, where no sample stands, and the 0 row is empty
    // because the step was taken at column 30.
    EXPECT_TRUE(colour_near(image, mid_gap, w.row(signal, 5), colour, 0));
    EXPECT_FALSE(colour_near(image, mid_gap, zero, colour, 2));

    image = shot(QGraphSignal::Bars);
    // The bar of 5 covers the values from 0 to 5, so 2.5 lies in it and -2.5 does not. The bar at
    // column 20 hangs down from the 0 row to -5.
    EXPECT_TRUE(colour_near(image, w.x(signal, 80), w.row(signal, 2.5), colour, 0));
    EXPECT_FALSE(colour_near(image, w.x(signal, 80), w.row(signal, -2.5), colour, 0)) << "bars start at the 0 row";
    EXPECT_TRUE(colour_near(image, w.x(signal, 20), w.row(signal, -2.5), colour, 0));
    EXPECT_FALSE(colour_near(image, mid_gap, w.row(signal, 2.5), colour, 2));
}

TEST(GraphWindow, SignalsTakePaletteColoursAndSeparateStrips)
{
    EXPECT_EQ(QGraphWindow::palette_color(0), QColor::fromHsv(0, 255, 255));
    EXPECT_EQ(QGraphWindow::palette_color(9), QColor::fromHsv(9, 255, 255)) << "hue 369 wraps to 9";
    // The colours repeat after 32 entries. Going on in steps of 41 degrees would give index 33 the
    // hue 273 instead of 41.
    EXPECT_EQ(QGraphWindow::palette_color(33), QGraphWindow::palette_color(1));

    Window w(QSize(400, 400));
    // The underscore is needed because Qt defines signals as a macro.
    QList<SyntheticSignal *> signals_;
    for (int i = 0; i < 3; ++i)
        signals_.append(w.add(QString("s%1").arg(i), [](int) { return 0.0; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signals_[i]->color(), QGraphWindow::palette_color(i));

    w.window.set_signal_mode(QGraphWindow::Separate);
    // The strips have rectangles of their own, so the samples are fetched again for their columns
    // before the pixels are checked.
    for (SyntheticSignal *signal : signals_)
        signal->refetch();
    const QImage image = w.window.screenshot();
    for (int i = 0; i < 3; ++i) {
        const QRect strip = signals_[i]->rect();
        EXPECT_EQ(strip.height(), signals_[0]->rect().height());
        if (i > 0) {
            // bottom() is the last row inside a QRect, so this lets neighbouring strips share one
            // row but not overlap by more.
            EXPECT_GT(strip.top(), signals_[i - 1]->rect().bottom() - 1);
        }
        EXPECT_TRUE(colour_near(image, strip.left() + 50, w.row(signals_[i], 0.0), signals_[i]->color(), 0));
        // In this mode y_axis() leads to the curve's own axis, so w.row above already converts by
        // the strip's scale.
        EXPECT_EQ(signals_[i]->y_axis(), signals_[i]->own_y_axis());
        EXPECT_TRUE(signals_[i]->own_y_axis()->is_active());
        EXPECT_FALSE(signals_[i]->legend()->is_laid_out()) << "a running curve has no legend line here";
    }
    EXPECT_FALSE(w.window.common_y_axis()->is_active());
}

TEST(GraphWindow, LegendLinesVanishWhenTheWindowIsTooLow)
{
    Window w(QSize(400, 300));
    for (int i = 0; i < 4; ++i)
        w.add(QString("s%1").arg(i), [](int) { return 0.0; });
    for (QGraphSignal *signal : w.window.signal_list())
        EXPECT_TRUE(signal->legend()->is_laid_out());
    const QImage tall = w.window.screenshot();
    QGraphLegend *first = w.window.signal_list().first()->legend();
    // The legend line shows a piece of the curve's colour near its left end, tested here at the
    // middle of the line's height.
    EXPECT_TRUE(colour_near(tall, first->rect().left() + 15, first->rect().center().y(), first->color(), 0));

    const int line = first->preferred_height();
    // Half of this height is 4 * line - 1, one pixel less than the four curves need, so all their
    // lines go. The two cursor lines need only 2 * line and still fit.
    w.window.resize(400, 8 * line - 2);
    for (QGraphSignal *signal : w.window.signal_list())
        EXPECT_FALSE(signal->legend()->is_laid_out());
    w.window.set_cursor_mode(true);
    EXPECT_TRUE(w.window.cursor_legend(0)->is_laid_out()) << "the cursor lines still fit in half the height";
    EXPECT_TRUE(w.window.cursor_legend(1)->is_laid_out());
    // Half the height is now one and a half lines, too little for the two cursor lines.
    w.window.resize(400, 3 * line);
    EXPECT_FALSE(w.window.cursor_legend(0)->is_laid_out());
}

// The read-outs as Python's '%10.*g' writes the same numbers.
TEST(GraphWindow, LegendTextsMatchPrintfG)
{
    const QList<double> values = {0.0, 1.0, -1.5, 123456.0, 0.000123456, 1e-7, 9.99, 10.0, -987654321.0, 3.14159};
    QStringList arguments = {"-c", "import sys\nfor v in sys.argv[1:]: print('%10.*g' % (3, float(v)))"};
    // 17 significant digits identify a double exactly, so Python formats the very same number.
    // After -c and its program, the remaining arguments go to the program, and -1.5 is not taken
    // for an option.
    for (double value : values)
        arguments << QString::number(value, 'g', 17);
    QProcess python;
    python.start("/usr/bin/python3", arguments);
    ASSERT_TRUE(python.waitForFinished(vyr_test::patience_ms));
    // Splitting at line ends only keeps the leading spaces, which are part of the width of 10
    // being compared.
    const QStringList expected = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The loop indexes expected by the position in values, so the sizes must agree first.
    ASSERT_EQ(expected.size(), values.size());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(graph_number_text(values[i]), expected[i]) << values[i];

    Window w;
    SyntheticSignal *signal = w.add("speed", [](int c) { return c * 0.25; });
    QGraphLegend *legend = signal->legend();
    EXPECT_EQ(legend->title(), "speed [V]");
    // The brackets show the limits and not the range of the samples, which pass 10 at column 41
    // with 10.25.
    EXPECT_EQ(legend->value_text(), " [" + graph_number_text(-10) + " ... " + graph_number_text(10) + "]");
    w.window.set_signal_active(signal, false);
    EXPECT_EQ(legend->value_text(), "  OFF !!");
    // The curve has to be active again, as the read-outs below replace the OFF text.
    w.window.set_signal_active(signal, true);

    w.window.set_cursor_mode(true);
    QGraphCrossing *c1 = w.window.crossing(0), *c2 = w.window.crossing(1);
    EXPECT_EQ(legend->value_text(), ": y1=" + graph_number_text(signal->value_at(c1->time())) +
                                         ", y2=" + graph_number_text(signal->value_at(c2->time())));
    // A time reads the sample of the pixel column it falls into, without interpolation. With 350
    // columns over 10 s, the time 3.33 is at 116.55, which is column 116 with the value 29.
    const double column = std::trunc((c1->time() - w.window.x_axis()->minimum()) / w.window.x_axis()->time_per_pixel());
    EXPECT_DOUBLE_EQ(signal->value_at(c1->time()), column * 0.25);
    EXPECT_EQ(w.window.cursor_legend(0)->value_text(),
              ": x=" + graph_number_text(c1->time()) + ", y=" + graph_number_text(c1->value()));
    // The second cursor's line also carries the differences, always second minus first.
    EXPECT_EQ(w.window.cursor_legend(1)->value_text(),
              ": x=" + graph_number_text(c2->time()) + ", y=" + graph_number_text(c2->value()) +
                  ", dx=" + graph_number_text(c2->time() - c1->time()) +
                  ", dy=" + graph_number_text(c2->value() - c1->value()));
    // With a single cursor left, the curve's read-out names its time and drops the numbering of y1
    // and y2.
    c2->set_active(false);
    EXPECT_EQ(legend->value_text(), ": x=" + graph_number_text(c1->time()) + ", y=" +
                                         graph_number_text(signal->value_at(c1->time())));

    // A column without a sample reads "-", not the marker's 1e+308.
    signal->set_columns(w.window.plot_rect().width(), 0, [](int) { return 0.0; });
    // value_at hands out the marker itself, so a caller has to compare with no_value before using
    // the number; the legend does so and writes a dash in a number's width.
    EXPECT_EQ(signal->value_at(c1->time()), QGraphSignal::no_value);
    EXPECT_EQ(legend->value_text(), ": x=" + graph_number_text(c1->time()) + ", y=         -");
}

TEST(GraphWindow, ClicksSelectByHitTestWithAndWithoutCtrl)
{
    Window w;
    SyntheticSignal *high = w.add("high", [](int) { return 5.0; });
    SyntheticSignal *low = w.add("low", [](int) { return -5.0; });
    const int x = w.x(high, 100);
    // Three pixels below the curve is still a hit. A plain click replaces the selection, while
    // Ctrl adds a curve or takes it out again.
    QTest::mouseClick(&w.window, Qt::LeftButton, Qt::NoModifier, QPoint(x, w.row(high, 5.0) + 3));
    EXPECT_EQ(w.window.selected_signals(), QList<QGraphSignal *>{high});
    EXPECT_EQ(w.window.current_region(), high);
    QTest::mouseClick(&w.window, Qt::LeftButton, Qt::NoModifier, QPoint(x, w.row(low, -5.0) - 3));
    EXPECT_EQ(w.window.selected_signals(), QList<QGraphSignal *>{low});
    QTest::mouseClick(&w.window, Qt::LeftButton, Qt::ControlModifier, QPoint(x, w.row(high, 5.0)));
    // high was clicked last but comes first: the list follows the order in which the curves were
    // added.
    EXPECT_EQ(w.window.selected_signals(), (QList<QGraphSignal *>{high, low}));
    QTest::mouseClick(&w.window, Qt::LeftButton, Qt::ControlModifier, QPoint(x, w.row(low, -5.0)));
    EXPECT_EQ(w.window.selected_signals(), QList<QGraphSignal *>{high});
    // Farther than 15 pixels from every curve: nothing is hit, all is deselected.
    QTest::mouseClick(&w.window, Qt::LeftButton, Qt::NoModifier, QPoint(x, w.row(high, 0.0)));
    EXPECT_TRUE(w.window.selected_signals().isEmpty());
    EXPECT_EQ(w.window.current_region(), nullptr);

    // The caller fills in the mouse position, and hit_test enters the curve, its distance in
    // pixels and the value found.
    GraphHit hit;
    hit.mouse_x = x;
    hit.mouse_y = w.row(high, 5.0) - 4;
    high->hit_test(hit);
    EXPECT_EQ(hit.hit_signal, high);
    // row() rounds to whole pixels, hence the tolerance of half a pixel.
    EXPECT_NEAR(hit.best_distance, 4.0, 0.5);
    // The value is that of the curve and not the one under the mouse, which is four pixels higher.
    EXPECT_NEAR(hit.hit_value, 5.0, 1e-9);
}

TEST(GraphWindow, RubberBandVanishesZoomsAndUndoes)
{
    Window w;
    SyntheticSignal *signal = w.add("s", [](int c) { return std::sin(c / 20.0) * 8.0; });
    QGraphXAxis *x_axis = w.window.x_axis();
    QGraphYAxis *y_axis = w.window.common_y_axis();
    const double x0 = x_axis->minimum(), x1 = x_axis->maximum(), y0 = y_axis->minimum(), y1 = y_axis->maximum();
    const QPoint start(w.x(signal, 20), signal->rect().top() + 20);

    // The band is 50 pixels high but only 2 wide, so its height alone does not keep it.
    drag(&w.window, start, start + QPoint(2, 50));
    EXPECT_FALSE(w.window.rubber()->is_active()) << "a band of 2 x 50 pixels vanishes on release";

    // A second zoom starts from limits that are no longer the initial ones, so the undo below has
    // to go back through two different states.
    for (int zoom = 0; zoom < 2; ++zoom) {
        const QPoint from(w.x(signal, 40), signal->rect().top() + 30);
        drag(&w.window, from, from + QPoint(200, 100));
        ASSERT_TRUE(w.window.rubber()->is_active());
        // The band and both resolutions are read before the double click, since zooming removes
        // the band and changes the axes.
        const QRect band = w.window.rubber()->rect();
        const double tpp = x_axis->time_per_pixel(), vpp = y_axis->value_per_pixel();
        // The new minimum lies as many pixels into the axis as the band does: 40 pixels into an
        // axis of 350 over 10 s gives 1.143 s. The value axis is counted down from its maximum,
        // because rows grow downwards.
        const double new_x0 = x_axis->minimum() + (band.left() - x_axis->rect().left()) * tpp;
        const double new_y1 = y_axis->maximum() - (band.top() - y_axis->rect().top()) * vpp;
        QTest::mouseDClick(&w.window, Qt::LeftButton, Qt::NoModifier, band.center());
        EXPECT_FALSE(w.window.rubber()->is_active());
        EXPECT_DOUBLE_EQ(x_axis->minimum(), new_x0);
        EXPECT_DOUBLE_EQ(x_axis->maximum(), new_x0 + band.width() * tpp);
        EXPECT_DOUBLE_EQ(y_axis->maximum(), new_y1);
        EXPECT_DOUBLE_EQ(y_axis->minimum(), new_y1 - band.height() * vpp);
    }
    // One undo takes back a whole zoom, both axes together, so two are enough.
    w.window.undo_stack()->undo();
    w.window.undo_stack()->undo();
    EXPECT_DOUBLE_EQ(x_axis->minimum(), x0);
    EXPECT_DOUBLE_EQ(x_axis->maximum(), x1);
    EXPECT_DOUBLE_EQ(y_axis->minimum(), y0);
    EXPECT_DOUBLE_EQ(y_axis->maximum(), y1);
}

TEST(GraphWindow, SnappingCrossingJumpsToTheCurve)
{
    Window w;
    SyntheticSignal *signal = w.add("s", [](int) { return 2.0; });
    w.window.set_cursor_mode(true);
    QGraphCrossing *crossing = w.window.crossing(0);
    EXPECT_TRUE(crossing->vertical_line()->is_active());
    // A double click on the crossing switches snap mode on, and the same click further down
    // switches it off again. In snap mode the crossing gives up MovesInX for SnapsToCurve.
    QTest::mouseDClick(&w.window, Qt::LeftButton, Qt::NoModifier, crossing->rect().center());
    ASSERT_TRUE(crossing->snap_mode());
    EXPECT_TRUE(crossing->has_flag(QGraphRegion::SnapsToCurve));
    EXPECT_FALSE(crossing->has_flag(QGraphRegion::MovesInX));

    const QPoint from = crossing->rect().center();
    // The mouse ends 6 pixels beside the curve, so a crossing that merely followed it would miss
    // the expected row.
    const QPoint near_curve(from.x() + 30, w.row(signal, 2.0) + 6);
    QTest::mousePress(&w.window, Qt::LeftButton, Qt::NoModifier, from);
    send_move(&w.window, near_curve);
    QTest::mouseRelease(&w.window, Qt::LeftButton, Qt::NoModifier, near_curve);
    EXPECT_EQ(crossing->rect().center(), QPoint(near_curve.x(), w.row(signal, 2.0)));
    // The value belongs to a whole pixel row, so it can differ from 2 by up to one row's worth.
    EXPECT_NEAR(crossing->value(), 2.0, w.window.common_y_axis()->value_per_pixel());
    // The two lines have to move with the crossing, each in its own direction.
    EXPECT_EQ(crossing->vertical_line()->rect().center().x(), near_curve.x());
    EXPECT_EQ(crossing->horizontal_line()->rect().center().y(), w.row(signal, 2.0));

    // Without snap mode it follows the mouse.
    QTest::mouseDClick(&w.window, Qt::LeftButton, Qt::NoModifier, crossing->rect().center());
    EXPECT_FALSE(crossing->snap_mode());
    const QPoint here = crossing->rect().center();
    // The flat curve must not attract the crossing any more, so it ends exactly where the mouse
    // does.
    drag(&w.window, here, here + QPoint(-20, 40));
    EXPECT_EQ(crossing->rect().center(), here + QPoint(-20, 40));
}

TEST(GraphWindow, WheelScrollsAndScalesTheAxisUnderThePointer)
{
    Window w;
    w.add("s", [](int) { return 0.0; });
    QGraphYAxis *axis = w.window.common_y_axis();
    const QPoint over_axis = axis->rect().center();
    // One notch moves by a twentieth of the axis length, at least one pixel. For an axis 200
    // pixels high from -10 to 10 that is 10 pixels, or a value of 1.
    const int step = std::max(1, axis->rect().height() / 20);
    const double vpp = axis->value_per_pixel();
    // Two notches with Ctrl push each end out by two steps, in the example to -12 and 12.
    send_wheel(&w.window, over_axis, 240, Qt::ControlModifier);
    EXPECT_NEAR(axis->maximum(), 10.0 + 2 * step * vpp, 1e-9);
    EXPECT_NEAR(axis->minimum(), -10.0 - 2 * step * vpp, 1e-9);
    const double span = axis->maximum() - axis->minimum();
    // The wider range makes each pixel worth more, so the next step needs the new resolution: 10
    // pixels at 0.12 move the minimum from -12 to -10.8 and leave the span at 24.
    const double vpp2 = axis->value_per_pixel();
    send_wheel(&w.window, over_axis, -120, Qt::NoModifier);
    EXPECT_NEAR(axis->maximum() - axis->minimum(), span, 1e-9);
    EXPECT_NEAR(axis->minimum(), -10.0 - 2 * step * vpp + step * vpp2, 1e-9);

    // Ctrl on the time axis scales it at once.
    QGraphXAxis *x_axis = w.window.x_axis();
    const double tpp = x_axis->time_per_pixel();
    const int x_step = std::max(1, x_axis->rect().width() / 20);
    // Turning the other way narrows the range, so the minimum rises and the maximum falls by the
    // same amount.
    send_wheel(&w.window, x_axis->rect().center(), -120, Qt::ControlModifier);
    EXPECT_NEAR(x_axis->minimum(), x_step * tpp, 1e-9);
    EXPECT_NEAR(x_axis->maximum(), 10.0 - x_step * tpp, 1e-9);
}

namespace {

// Plain copies of what a menu shows, so the checks need not handle separators themselves.
struct MenuEntry {
    QString text;
    bool enabled;
    bool checked;
};

QList<MenuEntry> entries(QMenu *menu)
{
    QList<MenuEntry> list;
    for (QAction *action : menu->actions())
        list.append({action->isSeparator() ? QString("---") : action->text(), action->isEnabled(),
                     action->isChecked()});
    return list;
}

} // namespace

TEST(GraphWindow, ContextMenuEntriesFollowSelectionAndOnlineState)
{
    Window w;
    SyntheticSignal *a = w.add("alpha", [](int) { return 1.0; });
    w.add("beta", [](int) { return 2.0; });
    struct Case {
        const char *name;
        std::function<void()> set_up;
        QString remove, fit;
        bool remove_enabled, colour_enabled, cursor_enabled;
    };
    // The cases run in this order on one window and build on each other: alpha stays selected when
    // beta is added to the selection, and the online case has to deselect both first.
    const QList<Case> cases = {
        {"offline, none selected", [] {}, "Delete all Signals", "Fit all Signals", true, false, true},
        {"offline, one selected", [&] { a->set_selected(true); }, "Delete selected Signal", "Fit selected Signal",
         true, true, true},
        {"offline, two selected", [&] { w.window.signal_list().at(1)->set_selected(true); },
         "Delete selected Signals", "Fit selected Signals", true, true, true},
        {"online", [&] { w.window.deselect_all_regions(); w.window.set_online(true); }, "Delete all Signals",
         "Fit all Signals", false, false, false},
    };
    for (const Case &c : cases) {
        c.set_up();
        // The caller owns the returned menu, and its submenus and actions are gone when it is
        // destroyed.
        std::unique_ptr<QMenu> menu(w.window.create_context_menu());
        const QList<MenuEntry> list = entries(menu.get());
        ASSERT_EQ(list.size(), 14) << c.name;
        // The undo and redo texts depend on the undo stack, so they are taken from the menu
        // itself, and the two entries are checked by identity below.
        const QStringList expected = {c.remove, list[1].text, list[2].text, c.fit, "Set Color of selected Signals",
                                      "Grid", "Cursor Mode", "Signal Properties", "Signal Mode", "Draw Mode",
                                      "Font Size", "---", "Screenshot to Clipboard", "Screenshot to File"};
        for (int i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].text, expected[i]) << c.name << " entry " << i;
        EXPECT_EQ(menu->actions()[1], w.window.undo_manager()->undoAction());
        EXPECT_EQ(menu->actions()[2], w.window.undo_manager()->redoAction());
        EXPECT_EQ(list[0].enabled, c.remove_enabled) << c.name;
        EXPECT_EQ(list[4].enabled, c.colour_enabled) << c.name;
        EXPECT_TRUE(list[5].checked) << c.name;
        EXPECT_EQ(list[6].enabled, c.cursor_enabled) << c.name;
    }
    std::unique_ptr<QMenu> menu(w.window.create_context_menu());
    QList<QAction *> actions = menu->actions();
    QMenu *properties = actions[7]->menu();
    ASSERT_EQ(properties->actions().size(), 2);
    EXPECT_EQ(properties->actions()[0]->text(), "alpha");
    // The entry carries the id of its signal, which is also what show_properties_dialog takes.
    EXPECT_EQ(properties->actions()[0]->data().toInt(), a->id());
    QStringList modes;
    for (QAction *action : actions[8]->menu()->actions())
        modes << action->text() + (action->isChecked() ? "*" : "");
    EXPECT_EQ(modes, (QStringList{"Separate Y-Axis", "Overlapped Y-Axis", "Common Y-Axis*"}));
    QMenu *draw = actions[9]->menu();
    ASSERT_EQ(draw->actions().size(), 5);
    EXPECT_EQ(draw->actions()[3]->text(), "Bars");
    EXPECT_EQ(draw->actions()[3]->data().toInt(), 10004);
    EXPECT_TRUE(draw->actions()[0]->isChecked());
    // While all curves share a mode its entry is checked; a single curve with another mode clears
    // every check mark.
    w.window.signal_list().at(1)->set_draw_mode(QGraphSignal::Dots);
    // Check marks are set when the menu is created, so the change needs a new menu. The pointers
    // in actions and draw belonged to the old one and may not be used from here on.
    menu.reset(w.window.create_context_menu());
    for (QAction *action : menu->actions()[9]->menu()->actions())
        EXPECT_FALSE(action->isChecked()) << "the curves differ";
    QStringList sizes;
    for (QAction *action : menu->actions()[10]->menu()->actions())
        sizes << action->text() + (action->isChecked() ? "*" : "");
    EXPECT_EQ(sizes, (QStringList{"5", "6", "7", "8*", "10", "11", "12", "14", "16"}));
    // trigger() runs the action as if the user had chosen it; index 8 is the size 16.
    menu->actions()[10]->menu()->actions()[8]->trigger();
    EXPECT_EQ(w.window.font_size(), 16);

    // A window without curves has no properties submenu.
    QGraphWindow empty;
    // With the properties entry missing, the entries after it move up by one, so index 7 is now
    // the signal mode.
    std::unique_ptr<QMenu> empty_menu(empty.create_context_menu());
    EXPECT_EQ(empty_menu->actions()[7]->text(), "Signal Mode");
}

TEST(GraphWindow, DeleteAllWithoutSelectionAndFitFallsBackOnLimits)
{
    Window w;
    w.add("a", [](int) { return gap; });
    w.add("b", [](int) { return gap; });
    // The axis is moved away from -10 to 10 first, as fit would otherwise have nothing to change.
    w.window.common_y_axis()->set_limits(3.0, 1.0);
    w.window.fit();
    EXPECT_DOUBLE_EQ(w.window.common_y_axis()->minimum(), -10.0) << "curves without samples fit to their limits";
    EXPECT_DOUBLE_EQ(w.window.common_y_axis()->maximum(), 10.0);
    w.window.undo_stack()->undo();
    EXPECT_DOUBLE_EQ(w.window.common_y_axis()->maximum(), 3.0) << "fit is one undo step";
    // No curve is selected, and in that case the function takes them all.
    w.window.delete_selected_signals();
    EXPECT_TRUE(w.window.signal_list().isEmpty());
}

// Removing a curve forgets it everywhere: the pressed region, the rubber
// band's target, the crossings' axis and legend lists.
TEST(GraphWindow, RemovedSignalLeavesNoReferenceBehind)
{
    Window w;
    SyntheticSignal *keep = w.add("keep", [](int) { return 1.0; });
    SyntheticSignal *gone = w.add("gone", [](int) { return 5.0; });
    w.window.set_signal_mode(QGraphWindow::Separate);
    // Separate mode: the cursors read the first active own axis.
    w.window.set_signal_active(keep, false);
    // The cursor mode must be switched on after keep was made inactive, because the crossings then
    // pick the axis of gone, the one whose removal is tested.
    w.window.set_cursor_mode(true);
    ASSERT_EQ(w.window.crossing(0)->y_axis(), gone->own_y_axis());
    // The QPointer turns null when the axis is destroyed. The plain address is kept as well, only
    // to be compared: after the deletion the QPointer could no longer tell the old axis from no
    // axis.
    QPointer<QGraphYAxis> gone_axis = gone->own_y_axis();
    const QGraphYAxis *gone_axis_address = gone_axis.data();
    QGraphLegend *gone_legend = gone->legend();

    const QPoint inside = gone->rect().center() + QPoint(-80, 0);
    // The button is left pressed, so the curve is removed in the middle of a drag whose target it
    // is.
    QTest::mousePress(&w.window, Qt::LeftButton, Qt::NoModifier, inside);
    ASSERT_EQ(w.window.rubber()->target(), gone);
    // remove_signal only detaches the curve, and deleting it is left to the caller. Its own axis
    // is destroyed with it.
    w.window.remove_signal(gone);
    delete gone;
    EXPECT_TRUE(gone_axis.isNull());
    EXPECT_EQ(w.window.rubber()->target(), nullptr);
    EXPECT_FALSE(w.window.rubber()->is_active());
    EXPECT_EQ(w.window.current_region(), nullptr);
    // Both crossings are checked, as each keeps an axis and a list of legends of its own.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(w.window.crossing(i)->y_axis(), gone_axis_address);
        EXPECT_FALSE(w.window.crossing(i)->legends().contains(gone_legend));
    }
    // The drag that goes on and the legend paint touch nothing of it.
    send_move(&w.window, inside + QPoint(30, 30));
    QTest::mouseRelease(&w.window, Qt::LeftButton, Qt::NoModifier, inside + QPoint(30, 30));
    w.window.screenshot();
}

// A constant curve fits to a span around its value, and paints as a line.
TEST(GraphWindow, FitOfConstantSignalWidensTheSpan)
{
    Window w;
    SyntheticSignal *signal = w.add("flat", [](int) { return 4.0; });
    // Fitting exactly to the samples would make the minimum equal to the maximum, and converting
    // values to rows would divide by a span of zero.
    w.window.fit();
    QGraphYAxis *axis = w.window.common_y_axis();
    EXPECT_LT(axis->minimum(), 4.0);
    EXPECT_GT(axis->maximum(), 4.0);
    // The span is widened equally on both sides, so the value stays in the middle.
    EXPECT_DOUBLE_EQ((axis->maximum() + axis->minimum()) / 2, 4.0);
    const QImage image = w.window.screenshot();
    EXPECT_TRUE(colour_near(image, w.x(signal, 100), w.row(signal, 4.0), signal->color(), 0));
    GraphHit hit;
    hit.mouse_x = w.x(signal, 100);
    hit.mouse_y = w.row(signal, 4.0);
    signal->hit_test(hit);
    EXPECT_EQ(hit.hit_signal, signal);

    // Here fit works on the curve's own axis instead of the common one, and must widen that one
    // too.
    w.window.set_signal_mode(QGraphWindow::Separate);
    w.window.fit();
    EXPECT_GT(signal->own_y_axis()->maximum(), signal->own_y_axis()->minimum());
}

TEST(GraphWindow, OnlineModeFreezesTheTimeAxisAndAdvances)
{
    Window w;
    SyntheticSignal *signal = w.add("s", [](int) { return 0.0; });
    w.window.set_online(true);
    EXPECT_FALSE(signal->has_flag(QGraphRegion::RubberBandStart));
    EXPECT_FALSE(w.window.x_axis()->has_flag(QGraphRegion::ScaleHorizontally));
    const double maximum = w.window.x_axis()->maximum();
    // 40 calls have to move the view by about 1.2 s, which is 0.03 s for each; the check allows
    // two pixel columns of deviation.
    for (int i = 0; i < 40; ++i)
        w.window.advance_time();
    EXPECT_GT(w.window.x_axis()->maximum(), maximum);
    EXPECT_NEAR(w.window.x_axis()->maximum(), maximum + 1.2, 2 * w.window.x_axis()->time_per_pixel());
    // Offline the same wheel event would change the span.
    send_wheel(&w.window, w.window.x_axis()->rect().center(), 120, Qt::ControlModifier);
    EXPECT_NEAR(w.window.x_axis()->span(), 10.0, 1e-9) << "the running time axis ignores the wheel";
    w.window.set_online(false);
    EXPECT_TRUE(signal->has_flag(QGraphRegion::RubberBandStart));
}

namespace {

// Reads the pixels from the screen and not from a new paint of the widget, so leftovers of earlier
// frames are seen. The fixed format lets images be compared with ==.
QImage grab_screen(QWidget &window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

using WindowChange = std::function<void(QGraphWindow &, SyntheticSignal *)>;

// What the screen shows of a window with two curves after change: painted
// before the change (its shaped texts cached, its pixels in the backing
// store) or shown only after it.
QImage on_screen_after(const WindowChange &change, bool painted_before)
{
    QGraphWindow window;
    window.resize(400, 300);
    // Both variants are built by the same steps, so that a difference in the result can only come
    // from the earlier paint.
    window.x_axis()->set_limits(10.0, 0.0);
    auto *first = new SyntheticSignal(&window, "first", "V");
    auto *second = new SyntheticSignal(&window, "second", "A");
    window.add_signal(first);
    window.add_signal(second);
    const int width = window.plot_rect().width();
    first->set_columns(width, width, [](int c) { return std::sin(c * 0.05) * 4.0; });
    second->set_columns(width, width, [](int c) { return c % 40 < 20 ? 1.0 : -2.5; });
    window.fit();
    if (painted_before) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, vyr_test::patience_ms));
        // The events are handled here so that the old state is painted before the change is made.
        QApplication::processEvents();
    }
    change(window, first);
    // For a window that is already visible this does nothing; the other one appears here for the
    // first time.
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, vyr_test::patience_ms));
    // The repaint caused by the change is still queued and must be carried out before the screen
    // is read.
    QApplication::processEvents();
    return grab_screen(window);
}

} // namespace

// Repaints keep shaped texts and write curves straight into the backing
// store: a change made after a paint shows on the screen as it does in a
// window that never painted the state before it.
TEST(GraphWindow, ChangesShowOnScreenAsInAFreshWindow)
{
    const std::pair<const char *, WindowChange> changes[] = {
        {"zoom", [](QGraphWindow &window, SyntheticSignal *) { window.x_axis()->set_limits(6.5, 2.25); }},
        {"font", [](QGraphWindow &window, SyntheticSignal *) { window.set_font_size(12); }},
        {"colour", [](QGraphWindow &window, SyntheticSignal *signal) { window.set_signal_color(signal, Qt::magenta); }},
        {"resize", [](QGraphWindow &window, SyntheticSignal *) { window.resize(520, 330); }},
        {"new samples",
         [](QGraphWindow &window, SyntheticSignal *signal) {
             // Sample times that do not hang on the layout of the window not yet shown.
             signal->set_columns(350, 350, [](int c) { return c < 150 ? std::cos(c * 0.1) * 3.0 : gap; });
             window.update();
         }},
        {"cursors", [](QGraphWindow &window, SyntheticSignal *) { window.set_cursor_mode(true); }},
    };
    for (const auto &change : changes) {
        const QImage changed = on_screen_after(change.second, true);
        const QImage fresh = on_screen_after(change.second, false);
        // Two null images compare equal, so a grab that failed has to be caught first.
        ASSERT_FALSE(changed.isNull()) << change.first;
        EXPECT_TRUE(changed == fresh) << change.first;
    }
}

namespace {

// Answers the file dialog with name and filter, then the message box that
// may follow with button (and records its text).
struct DialogDriver {
    DialogDriver(const QString &file_name, const QString &name_filter,
                 QMessageBox::StandardButton button = QMessageBox::Ok)
        : name(file_name), filter(name_filter), answer(button)
    {}
    QString name;
    QString filter;
    QMessageBox::StandardButton answer;
    QString message;
    // To be called right before the blocking call. The timers keep a pointer to this object, which
    // must therefore outlive them.
    void arm()
    {
        QTimer::singleShot(0, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->objectName(), "select_graphic_file");
            EXPECT_EQ(dialog->windowTitle(), "Save Screenshot");
            if (!filter.isEmpty())
                dialog->selectNameFilter(filter);
            dialog->selectFile(name);
            // Queued before the dialog is accepted, this runs in the event loop of a message box
            // if one follows. If none does, it finds no box and message stays empty.
            QTimer::singleShot(0, [this] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    message = box->windowTitle() + "|" + box->text();
                    box->button(answer)->click();
                }
            });
            // accept() is protected in QFileDialog but public in QDialog, and the virtual call
            // still reaches the file dialog's version.
            static_cast<QDialog *>(dialog)->accept();
        });
    }
};

// Lets the external identify tool judge the file, independently of Qt's own readers. The result is
// its output, or an empty string when it ends with an error.
QString identify(const QString &path)
{
    QProcess process;
    process.start("identify", {path});
    process.waitForFinished(vyr_test::patience_ms);
    return process.exitCode() == 0 ? QString::fromLatin1(process.readAllStandardOutput()) : QString();
}

} // namespace

TEST(GraphWindow, ScreenshotGoesToTheClipboard)
{
    Window w;
    w.add("s", [](int c) { return c % 7; });
    w.window.screenshot_to_clipboard();
    // Both images are brought to one format, since the clipboard may hold another than grab()
    // gives.
    const QImage clipboard = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    const QImage grabbed = w.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(clipboard.size(), grabbed.size());
    EXPECT_TRUE(clipboard == grabbed);
}

TEST(GraphWindow, ScreenshotToFileWritesEveryFormat)
{
    QTemporaryDir dir;
    Window w;
    w.add("s", [](int c) { return c % 7; });
    int written = 0;
    // The formats depend on the installed Qt plugins, so they are asked for and not listed here.
    for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
        const QString name = dir.filePath("shot_" + QString::fromLatin1(format));
        DialogDriver driver(name, "Graphic Files (*." + QString::fromLatin1(format).toLower() + ")");
        driver.arm();
        w.window.screenshot_to_file();
        // The chosen name has no extension, so the one of the selected filter is appended, in
        // lower case.
        const QString path = name + "." + QString::fromLatin1(format).toLower();
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_FALSE(identify(path).isEmpty()) << path.toStdString();
        ++written;
    }
    // Ensures that the loop has tested something, even where few plugins are installed.
    EXPECT_GE(written, 5);

    // Neither filter nor extension names a format: PNG, with its extension.
    DialogDriver plain(dir.filePath("plain"), "All files (*)");
    plain.arm();
    w.window.screenshot_to_file();
    EXPECT_TRUE(identify(dir.filePath("plain.png")).contains("PNG"));
    // The extension names the format when the filter does not.
    DialogDriver by_suffix(dir.filePath("by_suffix.BMP"), "All files (*)");
    by_suffix.arm();
    w.window.screenshot_to_file();
    // The extension is recognised in capitals too, and the name is kept as it was typed.
    EXPECT_TRUE(identify(dir.filePath("by_suffix.BMP")).contains("BMP"));

    // An existing file is only overwritten when the user says so.
    const QString existing = dir.filePath("plain.png");
    // Cut to 3 bytes, the file shows by its size whether it was written again, as any PNG is
    // longer.
    QFile::resize(existing, 3);
    DialogDriver cancel(existing, "All files (*)", QMessageBox::Cancel);
    cancel.arm();
    w.window.screenshot_to_file();
    EXPECT_EQ(cancel.message, "Warning|File '" + existing + "' already exists.\nDo you want to overwrite it ?");
    EXPECT_EQ(QFileInfo(existing).size(), 3);
    DialogDriver overwrite(existing, "All files (*)", QMessageBox::Ok);
    overwrite.arm();
    w.window.screenshot_to_file();
    EXPECT_GT(QFileInfo(existing).size(), 3);

    // A folder nobody may write to (root writes anywhere but in /proc).
    QString locked_dir = "/proc";
    QTemporaryDir read_only;
    if (geteuid() != 0) {
        // The folder can still be read and entered, so that only creating the file fails.
        QFile::setPermissions(read_only.path(), QFile::ReadOwner | QFile::ExeOwner);
        locked_dir = read_only.path();
    }
    const QString locked = locked_dir + "/vyr_shot.png";
    DialogDriver failing(locked, "All files (*)");
    failing.arm();
    w.window.screenshot_to_file();
    EXPECT_EQ(failing.message, "Error|Writing of file '" + locked + "' failed.");
    // Gives the write permission back before the destructor of read_only removes the folder.
    QFile::setPermissions(read_only.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {

// A running curve: column c of the view holds value(n) where n counts the
// columns from time 0, so a scroll keeps the columns it had and adds the new
// ones exactly as a full fetch would give them.
class RunningSignal : public QGraphSignal
{
public:
    RunningSignal(QWidget *owner, const QString &name, std::function<double(long)> value)
        : QGraphSignal(owner, name, "V"), m_value(std::move(value))
    {}
    // Keeps the columns that are still in view and appends the missing ones at the right, as a
    // scrolling display does. With 350 columns and a view moved by 4, four values are dropped, 346
    // are kept and columns 346 to 349 are new.
    void fetch(bool unmoved, bool full) override
    {
        const QGraphXAxis *axis = x_axis();
        if (!axis || axis->time_per_pixel() <= 0.0)
            return;
        const double step = axis->time_per_pixel();
        const int columns = rect().width();
        // Taken before anything is dropped or reset, to see below whether the ring has grown.
        const int old = samples().count();
        if (full)
            samples().reset();
        else
            drop_front(int(std::lround((axis->minimum() - first_time()) / step)));
        const int kept = samples().count();
        set_first_time(axis->minimum());
        // Where nothing is missing there is no new column, which is written as -1.
        set_first_new_column(kept < columns ? kept : -1);
        // The minimum is a multiple of the step up to rounding errors, so it is rounded and not
        // truncated. Truncation could shift the curve by one column from one fetch to the next.
        const long first = std::lround(axis->minimum() / step);
        for (int c = kept; c < columns; ++c)
            samples().append(m_value(first + c));
        if (unmoved && !full && samples().count() > old) {
            // Samples added to a view that did not move need only their own strip repainted. It
            // starts at the first changed column and ends two pixels past the last sample.
            const int first = first_changed_column(old);
            owner()->update(QRect(rect().left() + first, rect().top(), samples().count() + 2 - first, rect().height()));
        }
    }

private:
    std::function<double(long)> m_value;
};

} // namespace

// The running display copies what it showed and paints only what is new:
// after every step the screen shows what a full paint of the same view gives,
// so no step leaves anything behind for the next ones.
TEST(GraphWindow, OnlineFramesShowWhatAFullRepaintShows)
{
    // 300 steps of 0.1 s make 30 s, three times the view, so nothing of the first frame remains.
    // The step of 11 s exceeds the 10 s on show and leaves no column that could be copied.
    const std::pair<const char *, std::vector<double>> runs[] = {
        {"steps of several columns", std::vector<double>(300, 0.1)},
        {"steps of less than a column", std::vector<double>(12, 0.01)},
        {"steps between", {0.1, 0.05, 0.37, 0.01, 1.3, 0.2, 0.02, 0.9}},
        {"a step beyond the view", {0.1, 11.0, 0.1}},
    };
    // Every draw mode on the common axis, and the strips of the separate axes.
    const std::pair<int, int> modes[] = {
        {QGraphWindow::Common, QGraphSignal::ContinuousLine}, {QGraphWindow::Common, QGraphSignal::ConnectSamples},
        {QGraphWindow::Common, QGraphSignal::Digital},        {QGraphWindow::Common, QGraphSignal::Bars},
        {QGraphWindow::Common, QGraphSignal::Dots},           {QGraphWindow::Separate, QGraphSignal::ContinuousLine}};
    for (const auto &mode : modes) {
        for (const auto &run : runs) {
            // Each combination gets a new window, so that no frame of an earlier run can affect
            // it.
            QGraphWindow window;
            window.resize(400, 300);
            window.x_axis()->set_limits(10.0, 0.0);
            window.add_signal(new RunningSignal(&window, "sine", [](long n) { return std::sin(n * 0.07) * 4.0; }));
            window.add_signal(new RunningSignal(&window, "steps", [](long n) {
                return n % 50 < 10 ? gap : n % 50 < 30 ? 1.0 : -2.5;
            }));
            // Only the second curve, the one with gaps, gets the draw mode under test; the first
            // keeps its own.
            window.signal_list().at(1)->set_draw_mode(mode.second);
            window.set_signal_mode(mode.first);
            window.fit();
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vyr_test::patience_ms));
            window.set_online(true);
            // The first online frame must be on the screen before the steps begin, since they
            // build on it.
            QApplication::processEvents();
            for (size_t i = 0; i < run.second.size(); ++i) {
                window.scroll_time(run.second[i]);
                QApplication::processEvents();
                // Compared after each step, with an assertion that ends the test at the first
                // difference: later frames copy from this one and would only repeat its error.
                ASSERT_TRUE(grab_screen(window) == window.screenshot())
                    << run.first << ", mode " << mode.first << ", draw mode " << mode.second << ", step " << i;
            }
        }
    }
}
