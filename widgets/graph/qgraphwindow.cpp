/*
 * Runs a plot widget made of rectangular regions: curves, axes, legend lines, cursor lines with
 * their crossings, and a rubber band. A curve, its own value axis and its legend line stand at the
 * same index of three parallel lists, and m_regions holds them again in z order, painted from the
 * front of the list and searched for the mouse from its back. Changes of mode, activity, font or
 * size lead to recalc_layout, which hands out rectangles and laid-out marks; painting and hit
 * tests then skip what is inactive or not laid out. Mouse and wheel input goes to a region
 * according to its flags, so the handlers need not know region types.
 */
#include "widgets/graph/qgraphwindow.h"

#include "lib/qtundo/qtundo.h"
#include "widgets/graph/qgraphaxis.h"
#include "widgets/graph/qgraphcursor.h"
#include "widgets/graph/qgraphdialogsignalproperties.h"
#include "widgets/graph/qgraphlegend.h"
#include "widgets/graph/qgraphlines.h"
#include "widgets/graph/qgraphsignal.h"
#include "settings/save_file.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVarLengthArray>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// Number of palette entries before palette_color repeats itself.
const int palette_size = 32;
// Seconds that one call of advance_time adds to the running time.
const double advance_step = 0.03;
// Thickness and crossing size are odd, so that half of them, rounded down, lies on either side of
// the centre pixel: a line at x = 150 covers columns 148 to 152.
const int cursor_line_thickness = 5;
const int crossing_size = 11;
// Lower bound for a curve's strip in separate mode; it wins over an even share of the plot height.
const int smallest_strip_height = 10;

} // namespace

// Builds the parts that exist without any curve: the time axis, the common value axis, two cursors
// and the rubber band. The undo stack comes before the axes and the rubber band because their
// constructors take it.
QGraphWindow::QGraphWindow(QWidget *parent) : QWidget(parent)
{
    setFont(QFont("Courier New", 8));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt does not clear the background with these two attributes set, so paint_area has to fill
    // each area itself before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    setPalette(colours);
    m_grid_pen = QPen(QColor(196, 196, 196), 0, Qt::DotLine);

    m_undo_manager = new QtUndoManager(this);
    m_undo_stack = new QtUndoStack(this, "qgraph_undo_stack", m_undo_manager);

    m_x_axis = new QGraphXAxis(this, m_undo_stack);
    m_x_axis->set_active(true);
    add_region(m_x_axis);
    m_common_y_axis = new QGraphYAxis(this, m_undo_stack);
    m_common_y_axis->set_name(tr("Common"));
    add_region(m_common_y_axis);
    connect(m_common_y_axis, &QGraphRegion::layout_change_required, this, &QGraphWindow::recalc_layout);
    connect(m_x_axis, &QGraphRegion::layout_change_required, this, &QGraphWindow::recalc_layout);
    connect(m_x_axis, &QGraphXAxis::limits_changed, this, &QGraphWindow::axis_limits_changed);
    connect(m_common_y_axis, &QGraphYAxis::limits_changed, this, &QGraphWindow::axis_limits_changed);

    const QColor cursor_colours[2] = {Qt::yellow, Qt::red};
    for (int i = 0; i < 2; ++i) {
        QGraphCursor *vertical = new QGraphCursor(this, QGraphCursor::Vertical);
        QGraphCursor *horizontal = new QGraphCursor(this, QGraphCursor::Horizontal);
        // Cursor i keeps its vertical line at 2 * i and its horizontal one at 2 * i + 1: cursor 1
        // uses entries 0 and 1, cursor 2 entries 2 and 3.
        m_cursor_lines[2 * i] = vertical;
        m_cursor_lines[2 * i + 1] = horizontal;
        m_crossings[i] = new QGraphCrossing(this);
        m_crossings[i]->set_lines(vertical, horizontal);
        m_crossings[i]->set_x_axis(m_x_axis);
        QGraphLegend *legend = new QGraphLegend(this);
        legend->set_name(i == 0 ? "CURSOR1" : "CURSOR2");
        legend->set_flags(legend->flags() | QGraphRegion::MeasuringTool);
        m_cursor_legends[i] = legend;
        for (QGraphRegion *region : {static_cast<QGraphRegion *>(vertical), static_cast<QGraphRegion *>(horizontal),
                                     static_cast<QGraphRegion *>(m_crossings[i]), static_cast<QGraphRegion *>(legend)}) {
            region->set_color(cursor_colours[i]);
            add_region(region);
        }
        m_crossings[i]->legends().append(legend);
    }
    // The first cursor's legend knows its own crossing only, the second one's knows both. That is
    // why the first crossing also lists the second legend, as the line depends on it too.
    m_cursor_legends[0]->set_crossings(m_crossings[0], nullptr);
    m_cursor_legends[1]->set_crossings(m_crossings[1], m_crossings[0]);
    m_crossings[0]->legends().append(m_cursor_legends[1]);

    m_rubber = new QGraphRubber(this, m_undo_stack);
    add_region(m_rubber);
    sort_regions();
    // set_signal_mode returns at once when the mode is already Common, so the flags and the common
    // axis are set up by an explicit call here.
    set_signal_mode(Common);
    apply_signal_mode();
    recalc_layout();
    connect(this, &QGraphWindow::selection_has_changed, this, &QGraphWindow::update_grid_in_overlapped_mode);
}

QGraphWindow::~QGraphWindow()
{
    // The regions are children of the window; the stack goes before its manager.
    delete m_cursor_timer;
    delete m_undo_stack;
}

QColor QGraphWindow::palette_color(int index)
{
    // Steps the hue by 41 degrees, so neighbouring curves differ clearly: index 1 gives 41, index
    // 9 gives 369 % 360 = 9. As 41 and 360 share no factor, the 32 hues are distinct; index 32
    // starts again at 0.
    return QColor::fromHsv((41 * (index % palette_size)) % 360, 255, 255);
}

// Only appends. Callers run sort_regions once they have added their regions, since painting and
// region_at rely on the order.
void QGraphWindow::add_region(QGraphRegion *region)
{
    m_regions.append(region);
}

void QGraphWindow::sort_regions()
{
    // Regions of equal z keep the order they had, so the one added later is painted above and
    // found first by the mouse.
    std::stable_sort(m_regions.begin(), m_regions.end(),
                     [](const QGraphRegion *a, const QGraphRegion *b) { return a->z() < b->z(); });
}

// Takes the curve in as a child of the window, creates its axis and legend line, links the three
// to one another and returns the new id. The lists must be complete before apply_signal_mode,
// which walks them by a common index.
int QGraphWindow::add_signal(QGraphSignal *signal, bool use_palette)
{
    // Ids come from a counter and not from the list position, so removing a curve does not
    // renumber the others. The axis and the legend line carry the same id, by which
    // set_signal_color finds the legend.
    const int id = m_next_id++;
    signal->setParent(this);
    signal->set_id(id);
    // The curve is not in the list yet, so the first one gets palette index 0.
    if (use_palette)
        signal->set_color(palette_color(m_signals.size()));
    auto *axis = new QGraphYAxis(this, m_undo_stack);
    axis->set_id(id);
    axis->set_name(signal->name());
    axis->set_label(signal->unit());
    axis->set_color(signal->color());
    axis->add_signal(signal);
    auto *legend = new QGraphLegend(this, signal);
    legend->set_id(id);
    legend->set_color(signal->color());
    legend->set_y_axis(axis);
    legend->set_crossings(m_crossings[0], m_crossings[1]);
    signal->set_own_y_axis(axis);
    signal->set_legend(legend);
    signal->set_x_axis(m_x_axis);
    m_x_axis->add_signal(signal);

    // The connections from the curve to the window are cut by hand in remove_signal, because the
    // curve outlives that call; those from the axis and the legend line end when these are
    // deleted.
    connect(signal, &QGraphSignal::show_properties_dialog, this,
            qOverload<QGraphSignal *>(&QGraphWindow::show_properties_dialog));
    connect(axis, &QGraphYAxis::set_signal_active, this, &QGraphWindow::set_signal_active);
    connect(legend, &QGraphLegend::set_signal_active, this, &QGraphWindow::set_signal_active);
    connect(axis, &QGraphRegion::layout_change_required, this, &QGraphWindow::recalc_layout);
    connect(signal, &QGraphRegion::activity_changed, this, qOverload<>(&QWidget::update));
    connect(axis, &QGraphYAxis::limits_changed, signal, &QGraphRegion::repaint);
    connect(axis, &QGraphYAxis::limits_changed, this, &QGraphWindow::axis_limits_changed);

    m_signals.append(signal);
    m_y_axes.append(axis);
    m_legends.append(legend);
    add_region(signal);
    add_region(axis);
    add_region(legend);
    // The legend line shows values at both cursors, so both crossings list it; remove_signal takes
    // it out of both again.
    for (QGraphCrossing *crossing : m_crossings)
        crossing->legends().append(legend);
    // Comes before the next calls: apply_signal_mode copies this state to the axis in separate
    // mode, and recalc_layout gives room to active curves only.
    signal->set_active(true);
    apply_signal_mode();
    update_common_y_limits();
    sort_regions();
    recalc_layout();
    return id;
}

// Unlinks the curve and deletes its axis and legend line, but not the curve itself: it stays a
// child of the window until the caller deletes it, as delete_selected_signals does. A curve that
// is not in the list is ignored.
void QGraphWindow::remove_signal(QGraphSignal *signal)
{
    const int index = m_signals.indexOf(signal);
    if (index < 0)
        return;
    QGraphYAxis *axis = m_y_axes.at(index);
    QGraphLegend *legend = m_legends.at(index);
    // Every reference the mouse, the rubber band and the cursors keep to the
    // curve, its axis or its legend line goes with them: a later drag, zoom
    // or legend paint would use what is deleted.
    for (QGraphRegion *gone : {static_cast<QGraphRegion *>(signal), static_cast<QGraphRegion *>(axis),
                               static_cast<QGraphRegion *>(legend)}) {
        m_regions.removeAll(gone);
        if (m_current == gone)
            m_current = nullptr;
        if (m_pressed_region == gone)
            m_pressed_region = nullptr;
    }
    // A band aimed at this curve is given up altogether, even in the middle of a drag; a band with
    // another target goes on.
    if (m_rubber->target() == signal) {
        m_rubber->set_target(nullptr);
        m_rubber->set_mode(false);
        m_rubber->set_active(false);
    }
    for (QGraphCrossing *crossing : m_crossings) {
        crossing->legends().removeAll(legend);
        if (crossing->y_axis() == axis)
            crossing->set_y_axis(nullptr);
    }
    // The three lists must lose the same index together, or the curves after it would be paired
    // with the wrong axis and legend line.
    m_signals.removeAt(index);
    m_y_axes.removeAt(index);
    m_legends.removeAt(index);
    m_x_axis->remove_signal(signal);
    m_common_y_axis->remove_signal(signal);
    signal->disconnect(this);
    signal->set_own_y_axis(nullptr);
    signal->set_y_axis(nullptr);
    signal->set_legend(nullptr);
    delete legend;
    delete axis;
    // Crossings that lost their axis above get another one. This has to follow the removal from
    // the lists, so that cursor_y_axis cannot return the deleted axis; it gives null when no
    // active curve is left outside the common mode.
    if (m_cursor_mode) {
        for (QGraphCrossing *crossing : m_crossings) {
            if (!crossing->y_axis())
                crossing->set_y_axis(cursor_y_axis());
        }
    }
    update_common_y_limits();
    sort_regions();
    recalc_layout();
    update();
}

// Deletes the selected curves, or all of them when none is selected, which matches the wording of
// the menu entry.
void QGraphWindow::delete_selected_signals()
{
    // The loop runs over a list of its own, as remove_signal shortens m_signals while it goes on.
    QList<QGraphSignal *> doomed = selected_signals();
    if (doomed.isEmpty())
        doomed = m_signals;
    for (QGraphSignal *signal : doomed) {
        remove_signal(signal);
        delete signal;
    }
    emit selection_has_changed();
}

QList<QGraphSignal *> QGraphWindow::selected_signals() const
{
    QList<QGraphSignal *> selected;
    for (QGraphSignal *signal : m_signals) {
        if (signal->is_selected())
            selected.append(signal);
    }
    return selected;
}

// The curves an action applies to: the selected ones, or all when nothing is selected, less the
// inactive ones if asked. The selection counts even when it is inactive: with curve 1 selected but
// off and curve 2 on, active_only gives an empty list and not curve 2.
QList<QGraphSignal *> QGraphWindow::concerned_signals(bool active_only) const
{
    QList<QGraphSignal *> concerned;
    const bool any_selected = !selected_signals().isEmpty();
    for (QGraphSignal *signal : m_signals) {
        if ((!active_only || signal->is_active()) && (!any_selected || signal->is_selected()))
            concerned.append(signal);
    }
    return concerned;
}

// The colour is kept in three places, the curve, its own axis and its legend line, and they have
// to change together.
void QGraphWindow::set_signal_color(QGraphSignal *signal, const QColor &colour)
{
    signal->set_color(colour);
    if (signal->own_y_axis())
        signal->own_y_axis()->set_color(colour);
    for (QGraphLegend *legend : m_legends) {
        if (legend->id() == signal->id())
            legend->set_color(colour);
    }
}

void QGraphWindow::set_signal_limits(QGraphSignal *signal, double maximum, double minimum)
{
    // Widened first, so that the curve, its axis and the common axis all get the same limits with
    // a span to scale by.
    graph_widen_empty_span(maximum, minimum);
    signal->set_data_limits(maximum, minimum);
    if (signal->own_y_axis())
        signal->own_y_axis()->set_limits(maximum, minimum);
    m_common_y_axis->add_signal(signal);
    // The common range can only grow here: -10 to 10 joined with 5 to 20 becomes -10 to 20.
    // Narrowing it takes update_common_y_limits, which starts from the curves alone.
    const double common_maximum = std::max(maximum, m_common_y_axis->maximum());
    const double common_minimum = std::min(minimum, m_common_y_axis->minimum());
    m_common_y_axis->set_limits(common_maximum, common_minimum);
}

// Takes the common range anew from the y limits of all curves, whether active or not, so it can
// shrink after a curve is gone or its limits were changed.
void QGraphWindow::update_common_y_limits()
{
    double minimum = 0.0, maximum = 0.0;
    for (int i = 0; i < m_signals.size(); ++i) {
        const QGraphSignal *signal = m_signals.at(i);
        // The first curve seeds the range. Starting from zero instead would force 0 into it:
        // curves from 5 to 8 and from 6 to 9 give 5 to 9.
        minimum = i == 0 ? signal->y_minimum() : std::min(minimum, signal->y_minimum());
        maximum = i == 0 ? signal->y_maximum() : std::max(maximum, signal->y_maximum());
    }
    // Without curves, or with nothing but zero limits, the axis falls back to -10 to 10.
    if (m_signals.isEmpty() || (minimum == 0.0 && maximum == 0.0)) {
        minimum = -10.0;
        maximum = 10.0;
    }
    graph_widen_empty_span(maximum, minimum);
    m_common_y_axis->set_limits(maximum, minimum);
}

void QGraphWindow::set_signal_active(QGraphSignal *signal, bool active)
{
    signal->set_active(active);
    // Only in separate mode does the axis simply follow the curve. In overlapped mode the call
    // below decides by the selection as well, and in common mode the curves' own axes stay off.
    if (m_signal_mode == Separate && signal->own_y_axis())
        signal->own_y_axis()->set_active(active);
    update_grid_in_overlapped_mode();
    // Needed in each mode, as the curve's legend line or strip may come or go, while the call
    // above lays out only for a changed axis in overlapped mode.
    recalc_layout();
    update();
}

void QGraphWindow::set_draw_mode(int mode)
{
    for (QGraphSignal *signal : concerned_signals(false))
        signal->set_draw_mode(mode);
}

// The draw mode shared by the active curves concerned, or 0 when they differ or there are none:
// modes 2 and 2 give 2, modes 2 and 3 give 0. The menu counts modes from 1, so 0 leaves every
// entry unchecked.
int QGraphWindow::common_draw_mode() const
{
    int mode = 0;
    for (QGraphSignal *signal : concerned_signals(true)) {
        if (mode == 0)
            mode = signal->draw_mode();
        else if (mode != signal->draw_mode())
            return 0;
    }
    return mode;
}

void QGraphWindow::set_signal_mode(int mode)
{
    if (mode < Overlapped || mode > Common || mode == m_signal_mode)
        return;
    // Cursors are switched off and on around the change because their value axis depends on the
    // mode. Switching them on picks the axis anew and puts them back at one third and two thirds
    // of the ranges.
    const bool cursors = m_cursor_mode;
    if (cursors)
        set_cursor_mode(false);
    m_signal_mode = mode;
    apply_signal_mode();
    sort_regions();
    recalc_layout();
    // A pass asks the value axes for their widths before it places them and relays their ticks;
    // the second pass asks again once that is done.
    recalc_layout();
    if (cursors)
        set_cursor_mode(true);
    emit signal_mode_has_changed();
}

// Gives every curve and its own axis what the signal mode asks.
void QGraphWindow::apply_signal_mode()
{
    const int own_axis_selection = QGraphRegion::Selectable | QGraphRegion::ClickTogglesSelection;
    for (int i = 0; i < m_signals.size(); ++i) {
        QGraphSignal *signal = m_signals.at(i);
        QGraphYAxis *axis = m_y_axes.at(i);
        QGraphLegend *legend = m_legends.at(i);
        switch (m_signal_mode) {
        case Separate:
            // In separate mode a curve has an axis of its own beside its strip, and that axis
            // becomes the thing to click for selecting; it takes over the selection shown by the
            // legend line.
            axis->set_flags(axis->flags() | own_axis_selection);
            axis->set_selected(legend->is_selected());
            axis->set_active(signal->is_active());
            signal->set_y_axis(axis);
            break;
        case Overlapped: {
            // The axis can no longer be selected, so the selection goes to the legend line, from
            // which update_grid_in_overlapped_mode reads which axes to show.
            const bool selected = signal->is_selected();
            axis->set_selected(false);
            axis->set_flags(axis->flags() & ~own_axis_selection);
            legend->set_selected(selected);
            signal->set_y_axis(axis);
            break;
        }
        default:
            axis->set_active(false);
            signal->set_y_axis(m_common_y_axis);
            m_common_y_axis->add_signal(signal);
            break;
        }
        // The common axis keeps a curve only while the common mode lasts.
        if (m_signal_mode != Common)
            m_common_y_axis->remove_signal(signal);
    }
    m_common_y_axis->set_active(m_signal_mode == Common);
    // Axis activity is not set in the Overlapped case above, because it depends on the selection
    // as well as on the curve.
    if (m_signal_mode == Overlapped)
        update_grid_in_overlapped_mode();
}

// In overlapped mode only the axes of curves both selected and active are shown. It is connected
// to selection_has_changed, so a click on a curve brings up its axis and grid lines; in other
// modes it does nothing.
void QGraphWindow::update_grid_in_overlapped_mode()
{
    if (m_signal_mode != Overlapped)
        return;
    bool changed = false;
    for (int i = 0; i < m_signals.size(); ++i) {
        const bool shown = m_legends.at(i)->is_selected() && m_signals.at(i)->is_active();
        if (m_y_axes.at(i)->is_active() != shown) {
            m_y_axes.at(i)->set_active(shown);
            changed = true;
        }
    }
    // Axes stand side by side and take their width from the plot, so showing or hiding one moves
    // everything; without such a change a repaint is enough.
    if (changed)
        recalc_layout();
    update();
}

void QGraphWindow::set_grid(bool on)
{
    if (on == m_grid)
        return;
    m_grid = on;
    update();
    emit grid_mode_has_changed();
}

int QGraphWindow::font_size() const
{
    return font().pointSize();
}

void QGraphWindow::set_font_size(int points)
{
    QFont changed = font();
    changed.setPointSize(points);
    setFont(changed);
    // The regions must know the new font before recalc_layout asks them for their preferred sizes.
    for (QGraphRegion *region : m_regions)
        region->update_font();
    for (QGraphYAxis *axis : m_y_axes)
        axis->update_font();
    recalc_layout();
}

// The value axis for the cursors: the common one, or the axis of the first active curve in the
// other modes. Null when no curve is active.
QGraphYAxis *QGraphWindow::cursor_y_axis() const
{
    if (m_signal_mode == Common)
        return m_common_y_axis;
    for (int i = 0; i < m_signals.size(); ++i) {
        if (m_signals.at(i)->is_active())
            return m_y_axes.at(i);
    }
    return nullptr;
}

// Places and shows both cursors or hides them. Asking for the state that already holds does
// nothing, so it neither moves the cursors nor creates a second timer.
void QGraphWindow::set_cursor_mode(bool on)
{
    if (on == m_cursor_mode)
        return;
    m_cursor_mode = on;
    if (on) {
        QGraphYAxis *axis = cursor_y_axis();
        const double span = m_x_axis->span();
        for (int i = 0; i < 2; ++i) {
            // The cursors start at one third and two thirds of both ranges: on a time axis from 0
            // to 9 they stand at 3 and 6. Without a value axis the value is 0.
            const double part = (i + 1) / 3.0;
            m_crossings[i]->set_y_axis(axis);
            const double value = axis ? axis->minimum() + (axis->maximum() - axis->minimum()) * part : 0.0;
            m_crossings[i]->set_position(m_x_axis->minimum() + span * part, value);
        }
        for (QGraphRegion *region : m_cursor_lines)
            region->set_active(true);
        for (int i = 0; i < 2; ++i) {
            m_crossings[i]->set_active(true);
            m_cursor_legends[i]->set_active(true);
        }
        // The timer exists only while cursor mode is on and calls all four cursor lines ten times
        // a second; in the other branch the pointer goes back to null, which makes the delete in
        // the destructor harmless.
        m_cursor_timer = new QTimer(this);
        m_cursor_timer->setInterval(100);
        for (QGraphCursor *line : m_cursor_lines)
            connect(m_cursor_timer, &QTimer::timeout, line, &QGraphCursor::indicate_activity);
        m_cursor_timer->start();
    } else {
        for (QGraphRegion *region : m_cursor_lines)
            region->set_active(false);
        for (int i = 0; i < 2; ++i) {
            m_crossings[i]->set_active(false);
            m_cursor_legends[i]->set_active(false);
        }
        delete m_cursor_timer;
        m_cursor_timer = nullptr;
    }
    // The legend lines of the cursors take or give back height at the bottom, so the whole plot
    // has to be laid out again.
    recalc_layout();
    update();
}

// While online, the time axis belongs to the running time: zooming by rubber band and dragging or
// scaling the time axis are turned off. Going offline gives the gestures back.
void QGraphWindow::set_online(bool online)
{
    m_online = online;
    const int x_gestures = QGraphRegion::ScrollHorizontally | QGraphRegion::ScaleHorizontally |
                           QGraphRegion::OwnCursorShape;
    for (QGraphSignal *signal : m_signals) {
        // The flag is cleared first and then set as needed, so repeated calls with the same state
        // give the same result.
        const int flags = signal->flags() & ~QGraphRegion::RubberBandStart;
        signal->set_flags(online ? flags : flags | QGraphRegion::RubberBandStart);
    }
    const int axis_flags = m_x_axis->flags() & ~x_gestures;
    m_x_axis->set_flags(online ? axis_flags : axis_flags | x_gestures);
    if (online) {
        m_x_axis->raise_update_counter();
        // Running time starts at the right edge of the view, so the next advance_time already
        // scrolls.
        m_running_time = m_x_axis->maximum();
    }
    update();
}

void QGraphWindow::scroll_time(double seconds)
{
    m_x_axis->scroll_time(seconds);
}

// Moves time on by one step and scrolls only by what runs past the right edge. With the edge at
// 10.00 and the time at 9.95 the first step gives 9.98 and no scroll, the second 10.01 and a
// scroll by 0.01.
void QGraphWindow::advance_time()
{
    if (!m_online)
        return;
    m_running_time += advance_step;
    if (m_running_time > m_x_axis->maximum())
        scroll_time(m_running_time - m_x_axis->maximum());
}

// Fits the value axes to the data of the active curves concerned. The macro commands at both ends
// group the range changes of all axes into one undo step, so no return may come between them.
void QGraphWindow::fit()
{
    m_undo_stack->push(new QtCommand(QtCommand::MacroBegin, tr("Fit")));
    bool any = false;
    double maximum = 0.0, minimum = 0.0;
    for (QGraphSignal *signal : concerned_signals(true)) {
        // The data limits read next are those this call works out.
        signal->compute_limits();
        double data_maximum = signal->data_maximum(), data_minimum = signal->data_minimum();
        // A constant curve gives equal limits: the axis gets a span around it.
        graph_widen_empty_span(data_maximum, data_minimum);
        // The common axis is left out in the loop, since each curve would overwrite the range of
        // the one before. The loop gathers the joint range instead: 0 to 5 and -2 to 3 give -2 to
        // 5.
        if (signal->y_axis() && signal->y_axis() != m_common_y_axis)
            signal->y_axis()->set_range(data_maximum, data_minimum, tr("Fit Y"));
        maximum = any ? std::max(maximum, data_maximum) : data_maximum;
        minimum = any ? std::min(minimum, data_minimum) : data_minimum;
        any = true;
    }
    if (any && m_common_y_axis->is_active())
        m_common_y_axis->set_range(maximum, minimum, tr("Fit Common Y"));
    m_undo_stack->push(new QtCommand(QtCommand::MacroEnd));
}

void QGraphWindow::set_color_of_selected_signals()
{
    const QList<QGraphSignal *> selected = selected_signals();
    if (selected.isEmpty())
        return;
    const QColor colour = QColorDialog::getColor(selected.first()->color(), this);
    // An invalid colour means that the dialog was cancelled.
    if (!colour.isValid())
        return;
    for (QGraphSignal *signal : selected)
        set_signal_color(signal, colour);
}

// Finds the curve by its id, because the menu entries keep an id and no pointer. An unknown id
// opens nothing.
void QGraphWindow::show_properties_dialog(int id)
{
    for (QGraphSignal *signal : m_signals) {
        if (signal->id() == id)
            show_properties_dialog(signal);
    }
}

void QGraphWindow::show_properties_dialog(QGraphSignal *signal)
{
    QGraphDialogSignalProperties dialog(this, "signal_properties_dialog", true);
    dialog.set_fixed_limits(signal->fixed_limits());
    dialog.set_color(signal->color());
    dialog.set_limits(signal->y_maximum(), signal->y_minimum());
    if (dialog.exec() != QDialog::Accepted)
        return;
    set_signal_color(signal, dialog.color());
    signal->set_fixed_limits(dialog.fixed_limits());
    // Limits typed into the dialog count only if they are marked as fixed; otherwise just the
    // colour and the mark are taken over.
    if (dialog.fixed_limits()) {
        signal->set_y_limits(dialog.maximum(), dialog.minimum());
        set_signal_limits(signal, dialog.maximum(), dialog.minimum());
    }
    // set_signal_limits only widens the common range. Taking it from all curves again also lets it
    // become narrower.
    update_common_y_limits();
    update();
}

// Sends selection_has_changed at most once, after the last region is cleared, so listeners see the
// final state.
void QGraphWindow::deselect_all_regions()
{
    bool changed = false;
    for (QGraphRegion *region : m_regions) {
        if (region->is_selected()) {
            region->set_selected(false);
            changed = true;
        }
    }
    if (changed)
        emit selection_has_changed();
}

// Divides the window from the bottom up: legend lines, time axis, then the plot with the value
// axes to its left. Rectangles and laid-out marks are set for all regions before the cursors are
// placed, as those are computed from the axes' rectangles.
void QGraphWindow::recalc_layout()
{
    // Laying out can make an axis ask for a layout again; the counter ends that recursion.
    // mousePressEvent raises it too, to hold layouts back for a moment.
    if (m_layout_freeze > 0)
        return;
    ++m_layout_freeze;
    const int width = this->width();
    const int height = this->height();
    const int margin = fontMetrics().height() / 4;

    // Legend lines: a curve's line in separate mode only while it is off.
    QList<QGraphLegend *> signal_lines;
    for (int i = 0; i < m_signals.size(); ++i) {
        QGraphLegend *legend = m_legends.at(i);
        const bool shown = m_signal_mode != Separate || !m_signals.at(i)->is_active();
        legend->set_active(shown);
        if (shown)
            signal_lines.append(legend);
    }
    QList<QGraphLegend *> cursor_lines;
    if (m_cursor_mode)
        cursor_lines = {m_cursor_legends[0], m_cursor_legends[1]};
    int name_width = 0;
    int signal_lines_height = 0, cursor_lines_height = 0;
    for (QGraphLegend *legend : signal_lines) {
        // Counted in characters and not in pixels: a name of 5 and a unit of 3 characters ask for
        // 11. The widest line sets the name column for all, so the values after it line up.
        name_width = std::max(name_width, legend->name().size() + legend->label().size() + 3);
        signal_lines_height += legend->preferred_height();
    }
    for (QGraphLegend *legend : cursor_lines) {
        name_width = std::max(name_width, legend->name().size() + 3);
        cursor_lines_height += legend->preferred_height();
    }
    QList<QGraphLegend *> shown_lines;
    // Legend lines may take half the window at most. Curve lines are dropped first, cursor lines
    // only if they do not fit by themselves: in a window 400 high, 180 for curves and 30 for
    // cursors make 210, so only the cursor lines stay.
    if (signal_lines_height + cursor_lines_height <= height / 2)
        shown_lines = signal_lines + cursor_lines;
    else if (cursor_lines_height <= height / 2)
        shown_lines = cursor_lines;
    for (QGraphLegend *legend : m_legends + QList<QGraphLegend *>{m_cursor_legends[0], m_cursor_legends[1]})
        legend->set_laid_out(shown_lines.contains(legend));
    int bottom = height;
    // Stacks the lines upwards from the window's lower edge; going through the list backwards
    // keeps its order on screen, with the cursor lines at the very bottom.
    for (int i = shown_lines.size() - 1; i >= 0; --i) {
        QGraphLegend *legend = shown_lines.at(i);
        const int line_height = legend->preferred_height();
        bottom -= line_height;
        legend->set_name_width(name_width);
        legend->set_geometry(QRect(0, bottom, width, line_height));
    }

    const int x_axis_height = m_x_axis->preferred_height();
    const int plot_top = margin;
    // The last row of the plot, counted inclusively. With bottom 400, a time axis 30 high and a
    // margin of 3, the plot covers rows 3 to 369, which is 367 rows, and the time axis rows 370 to
    // 399.
    const int plot_bottom = bottom - x_axis_height - 1;
    const int plot_height = std::max(0, plot_bottom - plot_top + 1);

    QList<int> active;
    for (int i = 0; i < m_signals.size(); ++i) {
        if (m_signals.at(i)->is_active())
            active.append(i);
    }
    // All value axes start as not laid out; the branch for the mode then marks those it places, so
    // none keeps a mark from an earlier mode.
    for (QGraphYAxis *axis : m_y_axes)
        axis->set_laid_out(false);
    m_common_y_axis->set_laid_out(false);
    int plot_left = 0;
    QVector<QRect> signal_rects(m_signals.size());
    if (m_signal_mode == Separate) {
        int axis_width = 0;
        // All strips use the widest axis, so that their left edges, and with them equal times,
        // stand above one another.
        for (int i : active)
            axis_width = std::max(axis_width, m_y_axes.at(i)->preferred_width());
        plot_left = axis_width;
        const int strips = std::max<int>(1, active.size());
        // Equal shares, rounded down: 367 rows for 3 curves give strips of 122. At least one strip
        // is assumed, which keeps the division valid when no curve is active.
        const int strip_height = std::max(smallest_strip_height, plot_height / strips);
        for (int n = 0; n < active.size(); ++n) {
            const int i = active.at(n);
            const QRect strip(plot_left, plot_top + n * strip_height, std::max(0, width - plot_left - margin),
                              strip_height);
            signal_rects[i] = strip;
            m_y_axes.at(i)->set_geometry(QRect(0, strip.top(), axis_width, strip_height));
            m_y_axes.at(i)->set_laid_out(true);
        }
    } else if (m_signal_mode == Overlapped) {
        for (int i : active) {
            QGraphYAxis *axis = m_y_axes.at(i);
            // An axis not shown takes no width, but its curve is still drawn in the common plot
            // area.
            if (!axis->is_active())
                continue;
            const int axis_width = axis->preferred_width();
            axis->set_geometry(QRect(plot_left, plot_top, axis_width, plot_height));
            axis->set_laid_out(true);
            plot_left += axis_width;
        }
    } else {
        plot_left = m_common_y_axis->preferred_width();
        m_common_y_axis->set_geometry(QRect(0, plot_top, plot_left, plot_height));
        m_common_y_axis->set_laid_out(true);
    }
    m_plot = QRect(plot_left, plot_top, std::max(0, width - plot_left - margin), plot_height);
    // The time axis has the plot's left edge and width, so a tick column of the axis is the same
    // column in the plot; paint_grid depends on this.
    m_x_axis->set_geometry(QRect(m_plot.left(), m_plot.bottom() + 1, m_plot.width(), x_axis_height));
    m_x_axis->set_laid_out(true);
    m_x_axis->relayout();
    for (int i = 0; i < m_signals.size(); ++i) {
        QGraphSignal *signal = m_signals.at(i);
        const QRect rect = m_signal_mode == Separate ? signal_rects.at(i) : m_plot;
        // An inactive curve, or one without any area, is neither painted nor found by the mouse.
        signal->set_laid_out(signal->is_active() && !rect.isEmpty());
        if (!signal->is_active())
            continue;
        const bool resized = rect.size() != signal->rect().size();
        signal->set_geometry(rect);
        // The same size does not mean the same picture, as the mode or the value axis may have
        // changed, so the curve is told to fetch again.
        if (!resized)
            signal->refetch();
        // The axis ticks follow the strip height.
        signal->y_axis()->relayout();
    }
    m_rubber->set_laid_out(true);
    --m_layout_freeze;
    recalc_cursor_positions();
    update();
}

// Turns the time and value of each crossing into pixels and puts its two lines and itself there.
// Time and value are what the cursor keeps; the pixels follow them whenever the layout or an axis
// changes.
void QGraphWindow::recalc_cursor_positions()
{
    for (int i = 0; i < 2; ++i) {
        QGraphCrossing *crossing = m_crossings[i];
        // The thirds of the plot serve only until an axis has a scale; the checks below also
        // prevent a division by zero.
        const double part = (i + 1) / 3.0;
        int x = m_plot.left() + int(m_plot.width() * part);
        int y = m_plot.top() + int(m_plot.height() * part);
        if (m_x_axis->time_per_pixel() > 0.0)
            x = int(std::lround((crossing->time() - m_x_axis->minimum()) / m_x_axis->time_per_pixel())) +
                m_x_axis->rect().left();
        QGraphYAxis *axis = crossing->y_axis();
        // Rows count downwards and values upwards, so the distance is taken from the axis's last
        // row: bottom 299, minimum 0 and 0.5 per pixel put the value 50 on row 199.
        if (axis && axis->value_per_pixel() > 0.0)
            y = axis->rect().bottom() - int(std::lround((crossing->value() - axis->minimum()) / axis->value_per_pixel()));
        // Far outside the plot the lines are clipped anyway.
        x = std::max(-10000, std::min(10000, x));
        y = std::max(-10000, std::min(10000, y));
        crossing->vertical_line()->set_geometry(
            QRect(x - cursor_line_thickness / 2, m_plot.top(), cursor_line_thickness, m_plot.height()));
        crossing->horizontal_line()->set_geometry(
            QRect(m_x_axis->rect().left(), y - cursor_line_thickness / 2, m_x_axis->rect().width(),
                  cursor_line_thickness));
        crossing->set_geometry(QRect(x - crossing_size / 2, y - crossing_size / 2, crossing_size, crossing_size));
        for (QGraphRegion *region : {static_cast<QGraphRegion *>(crossing),
                                     static_cast<QGraphRegion *>(crossing->vertical_line()),
                                     static_cast<QGraphRegion *>(crossing->horizontal_line())})
            region->set_laid_out(true);
    }
}

// Moves the cursors with their axes. With cursor mode off nothing is lost by returning, because
// switching it on lays out the window and places them.
void QGraphWindow::axis_limits_changed()
{
    if (!m_cursor_mode)
        return;
    recalc_cursor_positions();
    update();
}

void QGraphWindow::resizeEvent(QResizeEvent *)
{
    // The band's rectangle is in pixels of the old size and would no longer mark the same times
    // and values.
    m_rubber->set_active(false);
    recalc_layout();
}

void QGraphWindow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setFont(font());
    // Paints each rectangle of the exposed region by itself, so that small separate changes do not
    // repaint everything between them.
    for (const QRect &rect : event->region())
        paint_area(painter, rect);
}

// Paints one rectangle from back to front: background, rubber band, grid, then the regions by z.
// Both the screen and screenshot use it, so they show the same picture.
void QGraphWindow::paint_area(QPainter &painter, const QRect &area) const
{
    painter.save();
    painter.setClipRect(area);
    graph_fill_rect(painter, area, palette().color(QPalette::Window));
    if (m_rubber->is_active() && m_rubber->rect().intersects(area))
        m_rubber->paint(painter, area);
    if (m_grid && area.intersects(m_plot))
        paint_grid(painter, area);
    for (QGraphRegion *region : m_regions) {
        // The rubber band was painted before the grid and is left out here, or it would cover the
        // grid and regions below it.
        if (region != m_rubber && region->is_active() && region->is_laid_out() && region->rect().intersects(area))
            region->paint(painter, area);
    }
    painter.restore();
}

// Gathers the vertical lines at the time ticks and the horizontal ones at the ticks of each shown
// value axis, then draws them in one call.
void QGraphWindow::paint_grid(QPainter &painter, const QRect &area) const
{
    QVarLengthArray<QLine, 64> lines;
    if (m_x_axis->span() > 0.0 && m_x_axis->divisions() >= 1) {
        for (int i = 1; i <= m_x_axis->divisions() + 1; ++i) {
            const int x = m_plot.left() + m_x_axis->tick_column(i);
            // Ticks that fall outside the plot are dropped.
            if (x >= m_plot.left() && x <= m_plot.right())
                lines.append(QLine(x, m_plot.top(), x, m_plot.bottom()));
        }
    }
    // The dots of a horizontal line are one on, two off; they start left of
    // the plot by the columns the view scrolled, so that a copied plot shows
    // them where a full paint puts them.
    const int dot_period = 3;
    // In C++ the remainder of a negative number is negative; adding the period brings it into 0 to
    // 2. Scrolled by -4 columns: -4 % 3 = -1, plus 3 is 2. Scrolled by 4: 1 + 3 = 4, and 4 % 3 =
    // 1.
    const int phase = int((m_x_axis->scrolled_columns() % dot_period + dot_period) % dot_period);
    QVarLengthArray<const QGraphYAxis *, 16> axes;
    if (m_signal_mode == Common) {
        axes.append(m_common_y_axis);
    } else {
        for (int i = 0; i < m_signals.size(); ++i) {
            const QGraphYAxis *axis = m_y_axes.at(i);
            const bool wanted = m_signal_mode == Separate ? axis->is_active() : axis->is_active() && axis->is_laid_out();
            if (wanted && m_signals.at(i)->is_active())
                axes.append(axis);
        }
    }
    for (const QGraphYAxis *axis : axes) {
        // An axis without a scale has no rows for its ticks, and dividing by zero must not happen
        // below.
        if (axis->value_per_pixel() <= 0.0)
            continue;
        for (double value : axis->visible_ticks()) {
            const int y = axis->rect().bottom() - int((value - axis->minimum()) / axis->value_per_pixel());
            lines.append(QLine(m_plot.left() - phase, y, m_plot.right(), y));
        }
    }
    // Clipping to the plot hides the columns by which the horizontal lines start too far left.
    graph_draw_lines(painter, area & m_plot, m_grid_pen, lines.constData(), lines.size());
}

QImage QGraphWindow::screenshot() const
{
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(font());
    // Draws the window anew into the image instead of copying the screen, so it is complete even
    // when other windows cover the widget.
    paint_area(painter, rect());
    return image;
}

// Passes one result through the hit tests of all visible curves. Callers have to check both that a
// curve was found and that its distance is within the tolerance.
GraphHit QGraphWindow::hit_signals(const QPoint &point) const
{
    GraphHit hit;
    hit.mouse_x = point.x();
    hit.mouse_y = point.y();
    for (QGraphSignal *signal : m_signals) {
        if (signal->is_active() && signal->is_laid_out())
            signal->hit_test(hit);
    }
    return hit;
}

// The topmost visible region at a point, found by searching the z order from its end. Without
// hit_test the rectangle alone decides.
QGraphRegion *QGraphWindow::region_at(const QPoint &point, bool hit_test) const
{
    for (int i = m_regions.size() - 1; i >= 0; --i) {
        QGraphRegion *region = m_regions.at(i);
        if (!region->is_active() || !region->is_laid_out() || !region->rect().contains(point))
            continue;
        // Outside separate mode the curves share one rectangle, so the topmost would always win.
        // The curve near the point is taken instead; when none is near the result is null, and
        // regions further below are not tried.
        if (hit_test && region->has_flag(QGraphRegion::HitTestsSignals) && m_signal_mode != Separate) {
            const GraphHit hit = hit_signals(point);
            return hit.hit_signal && hit.best_distance <= hit.tolerance ? hit.hit_signal : nullptr;
        }
        return region;
    }
    return nullptr;
}

// Maps a curve, its axis or its legend line to the curve. Null for any other region, such as the
// time axis or a cursor.
QGraphSignal *QGraphWindow::signal_of(QGraphRegion *region) const
{
    for (int i = 0; i < m_signals.size(); ++i) {
        if (region == m_signals.at(i) || region == m_y_axes.at(i) || region == m_legends.at(i))
            return m_signals.at(i);
    }
    return nullptr;
}

// A click on an axis or a legend line selects the curve it belongs to; other regions keep a
// selection of their own.
void QGraphWindow::select_region(QGraphRegion *region, bool selected)
{
    if (QGraphSignal *signal = signal_of(region))
        signal->set_selected(selected);
    else
        region->set_selected(selected);
}

// At most one region is current: the former one is told before the new one. Null leaves none.
void QGraphWindow::set_current(QGraphRegion *region)
{
    if (m_current == region)
        return;
    if (m_current)
        m_current->set_current(false);
    m_current = region;
    if (region)
        region->set_current(true);
}

void QGraphWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->pos();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The press position stays as the fixed corner of the rubber band, while the last position
    // moves along and yields the step of each drag event.
    m_press_position = m_last_position = point;
    m_pressed = true;
    // Taken before the selection below changes: selecting a curve in the
    // overlapped mode shows its axis, and the new layout would put the
    // axis, not the curve, under the point.
    QGraphRegion *under = region_at(point, false);
    // Two answers for one point: this one, by distance to a curve, drives selection and dragging;
    // the one above, by rectangle, starts the rubber band, which is also possible between the
    // curves.
    QGraphRegion *region = region_at(point, true);
    m_pressed_region = region;
    if (region) {
        if (region->has_flag(QGraphRegion::ClickMakesCurrent))
            set_current(region);
        if (region->has_flag(QGraphRegion::Selectable)) {
            if (ctrl || region->has_flag(QGraphRegion::ClickTogglesSelection)) {
                select_region(region, !region->is_selected());
            } else if (!(selected_signals().size() == 1 && region->is_selected())) {
                // Clearing the old selection sends a signal that may lay out the window. The
                // freeze skips that layout with nothing selected; the emit below lets it happen
                // for the new selection.
                ++m_layout_freeze;
                deselect_all_regions();
                --m_layout_freeze;
                select_region(region, true);
            }
            emit selection_has_changed();
        }
    } else {
        deselect_all_regions();
        set_current(nullptr);
    }
    if (under && under->has_flag(QGraphRegion::RubberBandStart)) {
        // The band belongs to the curve whose rectangle was pressed: in separate mode that is the
        // curve of the strip.
        m_rubber->set_target(signal_of(under));
        m_rubber->stretch(QRect(point, QSize(2, 2)));
        m_rubber->set_mode(true);
        m_rubber->set_active(true);
        m_rubber->set_laid_out(true);
    }
    update();
}

void QGraphWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->pos();
    // Mouse tracking sends moves without a button too; they only choose the cursor shape.
    if (!m_pressed) {
        QGraphRegion *region = region_at(point, false);
        setCursor(region && region->has_flag(QGraphRegion::OwnCursorShape) ? region->cursor_shape()
                                                                            : Qt::ArrowCursor);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Last minus current: a drag from column 100 to 110 gives dx = -10. Regions that move with the
    // mouse therefore get the negated value, +10.
    const int dx = m_last_position.x() - point.x();
    const int dy = m_last_position.y() - point.y();
    // The region pressed first keeps the drag, even when the mouse has left its rectangle.
    if (QGraphRegion *region = m_pressed_region) {
        if (region->has_flag(QGraphRegion::SnapsToCurve)) {
            // Moves the region's centre onto the nearby curve point; too far from any curve it is
            // left to the ordinary moves below.
            const GraphHit hit = hit_signals(point);
            if (hit.hit_signal && hit.best_distance <= hit.tolerance) {
                const QPoint centre = region->rect().center();
                region->scroll_by(int(std::lround(hit.hit_x)) - centre.x(), int(std::lround(hit.hit_y)) - centre.y());
            }
        }
        if (dy != 0) {
            if (region->has_flag(QGraphRegion::MovesInY))
                region->scroll_by(0, -dy);
            else if (!ctrl && region->has_flag(QGraphRegion::ScrollVertically))
                region->scroll_by_pixels(-dy);
            else if (ctrl && region->has_flag(QGraphRegion::ScaleVertically))
                region->scale_by_pixels(dy);
        }
        if (dx != 0) {
            if (region->has_flag(QGraphRegion::MovesInX))
                region->scroll_by(-dx, 0);
            else if (!ctrl && region->has_flag(QGraphRegion::ScrollHorizontally))
                region->scroll_by_pixels(dx);
            else if (ctrl && region->has_flag(QGraphRegion::ScaleHorizontally))
                region->scale_by_pixels(dx);
        }
    }
    if (m_rubber->mode()) {
        // The band may be drawn in any direction, so the corner is the smaller of both
        // coordinates: pressed at (100, 80) and now at (60, 120) gives corner (60, 80) and size 40
        // by 40.
        const QPoint corner(std::min(m_press_position.x(), point.x()), std::min(m_press_position.y(), point.y()));
        const QSize size(std::abs(point.x() - m_press_position.x()), std::abs(point.y() - m_press_position.y()));
        m_rubber->stretch(QRect(corner, size));
    }
    m_last_position = point;
}

void QGraphWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left button ends a drag, just as only the left one starts it.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    m_pressed_region = nullptr;
    if (m_rubber->mode())
        m_rubber->set_mode(false);
    update();
}

void QGraphWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends the second press of a double click as this event and not as a press, so the
    // selection is not changed a second time.
    QGraphRegion *region = region_at(event->pos(), true);
    if (region && region->has_flag(QGraphRegion::DoubleClickAction))
        region->double_click_action();
    update();
}

void QGraphWindow::wheelEvent(QWheelEvent *event)
{
    QGraphRegion *region = region_at(event->position().toPoint(), false);
    const int delta = event->angleDelta().y();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // With no region below or a purely sideways turn, the event is left to the parent widget.
    if (!region || delta == 0) {
        event->ignore();
        return;
    }
    const int vertical = QGraphRegion::ScrollVertically | QGraphRegion::ScaleVertically;
    const int horizontal = QGraphRegion::ScrollHorizontally | QGraphRegion::ScaleHorizontally;
    if (region->flags() & vertical) {
        // One notch is 120 units and moves a twentieth of the region: at a height of 200 the step
        // is 10, so a notch forward scrolls by -10 or, with Ctrl, scales by 10.
        const int step = std::max(1, region->rect().height() / 20);
        if (!ctrl && region->has_flag(QGraphRegion::ScrollVertically))
            region->scroll_by_pixels(delta / -120 * step);
        else if (ctrl && region->has_flag(QGraphRegion::ScaleVertically))
            region->scale_by_pixels(delta / 120 * step);
    } else if (region->flags() & horizontal) {
        const int step = std::max(1, region->rect().width() / 20);
        if (!ctrl && region->has_flag(QGraphRegion::ScrollHorizontally))
            region->scroll_by_pixels(delta / -120 * step);
        else if (ctrl && region->has_flag(QGraphRegion::ScaleHorizontally))
            region->scale_by_pixels(delta / 120 * step);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

QString QGraphWindow::signal_count_text(const char *all, const char *one, const char *many) const
{
    const int selected = selected_signals().size();
    return tr(selected == 0 ? all : selected == 1 ? one : many);
}

void QGraphWindow::add_menu_items(QMenu *) {}

// Built anew for each use, so that texts, check marks and enabled entries match the present state.
// The caller owns the menu and deletes it.
QMenu *QGraphWindow::create_context_menu()
{
    auto *menu = new QMenu(this);
    add_menu_items(menu);

    QAction *remove = menu->addAction(
        signal_count_text("Delete all Signals", "Delete selected Signal", "Delete selected Signals"), this,
        &QGraphWindow::delete_selected_signals);
    remove->setEnabled(!m_online);
    // Brings the undo and redo entries up to date before they are shown.
    m_undo_manager->updateActions();
    menu->addAction(m_undo_manager->undoAction());
    menu->addAction(m_undo_manager->redoAction());
    menu->addAction(signal_count_text("Fit all Signals", "Fit selected Signal", "Fit selected Signals"), this,
                    &QGraphWindow::fit);
    QAction *colour = menu->addAction(tr("Set Color of selected Signals"), this,
                                      &QGraphWindow::set_color_of_selected_signals);
    colour->setEnabled(!selected_signals().isEmpty());
    QAction *grid = menu->addAction(tr("Grid"), this, &QGraphWindow::toggle_grid);
    grid->setCheckable(true);
    grid->setChecked(m_grid);
    QAction *cursors = menu->addAction(tr("Cursor Mode"), this, &QGraphWindow::toggle_cursor_mode);
    cursors->setCheckable(true);
    cursors->setChecked(m_cursor_mode);
    cursors->setEnabled(!m_online);

    if (!m_signals.isEmpty()) {
        QMenu *properties = menu->addMenu(tr("Signal Properties"));
        for (QGraphSignal *signal : m_signals) {
            const int id = signal->id();
            // The entry captures the id, not the curve, and the curve is looked up when the entry
            // is chosen.
            QAction *entry = properties->addAction(signal->name(), this, [this, id] { show_properties_dialog(id); });
            entry->setData(id);
        }
    }

    QMenu *modes = menu->addMenu(tr("Signal Mode"));
    const std::pair<const char *, int> mode_entries[] = {
        {"Separate Y-Axis", Separate}, {"Overlapped Y-Axis", Overlapped}, {"Common Y-Axis", Common}};
    for (const auto &entry : mode_entries) {
        const int mode = entry.second;
        QAction *action = modes->addAction(tr(entry.first), this, [this, mode] { set_signal_mode(mode); });
        action->setCheckable(true);
        action->setChecked(mode == m_signal_mode);
        action->setData(mode);
    }

    QMenu *draw_modes = menu->addMenu(tr("Draw Mode"));
    const char *draw_mode_names[] = {"Continuous Line", "Connect Samples", "Digital", "Bars", "Dots"};
    // 0 for mixed modes, which equals none of the modes 1 to 5 below, so nothing is checked then.
    const int shared_mode = common_draw_mode();
    for (int mode = 1; mode <= 5; ++mode) {
        QAction *action =
            draw_modes->addAction(tr(draw_mode_names[mode - 1]), this, [this, mode] { set_draw_mode(mode); });
        action->setCheckable(true);
        action->setChecked(mode == shared_mode);
        action->setData(draw_mode_id_base + mode);
    }

    QMenu *sizes = menu->addMenu(tr("Font Size"));
    for (int size : {5, 6, 7, 8, 10, 11, 12, 14, 16}) {
        QAction *action = sizes->addAction(QString::number(size), this, [this, size] { set_font_size(size); });
        action->setCheckable(true);
        action->setChecked(size == font_size());
        action->setData(size);
    }

    menu->addSeparator();
    menu->addAction(tr("Screenshot to Clipboard"), this, &QGraphWindow::screenshot_to_clipboard);
    menu->addAction(tr("Screenshot to File"), this, &QGraphWindow::screenshot_to_file);
    return menu;
}

void QGraphWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = create_context_menu();
    menu->exec(event->globalPos());
    delete menu;
}

void QGraphWindow::screenshot_to_clipboard()
{
    QApplication::clipboard()->setImage(screenshot());
}

void QGraphWindow::screenshot_to_file()
{
    QStringList formats;
    for (const QByteArray &format : QImageWriter::supportedImageFormats())
        formats.append(QString::fromLatin1(format).toLower());
    // One filter per format, so that the chosen filter names the format.
    QStringList filters;
    for (const QString &format : formats)
        filters.append(tr("Graphic Files") + " (*." + format + ")");
    // Added last, so its index equals the number of formats and the range check after the dialog
    // treats it as no format chosen.
    filters.append(tr("All files") + " (*)");

    QFileDialog dialog(this, tr("Save Screenshot"), m_screenshot_directory);
    dialog.setObjectName("select_graphic_file");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The extension may still be added to the path below, so the dialog would ask about the wrong
    // file; the question is put further down for the final path.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString path = dialog.selectedFiles().first();
    m_screenshot_directory = QFileInfo(path).absolutePath();

    QString format;
    const int filter = filters.indexOf(dialog.selectedNameFilter());
    if (filter >= 0 && filter < formats.size())
        format = formats.at(filter);
    // The filter goes before the extension: "plot.jpg" with the png filter becomes "plot.jpg.png".
    // With the filter for all files, a supported extension decides and the path stays as typed;
    // "plot" alone becomes "plot.png". Lower case lets "plot.PNG" count as png.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (format.isEmpty() && formats.contains(suffix))
        format = suffix;
    // Neither the filter nor the extension names a format: PNG.
    if (format.isEmpty())
        format = "png";
    if (suffix != format)
        path += "." + format;

    if (QFileInfo::exists(path) &&
        QMessageBox::warning(this, tr("Warning"),
                             tr("File '%1' already exists.\nDo you want to overwrite it ?").arg(path),
                             QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // The picture is encoded in memory first, so when encoding fails the file on disk is not
    // touched. Either failure leads to the same message.
    QByteArray picture;
    QBuffer buffer(&picture);
    QImageWriter writer(&buffer, format.toLatin1());
    if (!writer.write(screenshot()) || save_file(path, picture.toStdString()) != 0)
        QMessageBox::critical(this, tr("Error"), tr("Writing of file '%1' failed.").arg(path));
}
