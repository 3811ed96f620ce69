/*
 * Turns a ring of one value per pixel column into a drawn curve and answers lookups on it: the
 * value at a time, the point nearest to the mouse, the data range. Ring index i stands for the
 * column i pixels right of the plot's left edge, so time and position both follow from the index.
 * Activation and relayout() go through refetch(), which empties the ring and lets the subclass
 * fill it in fetch(). paint() and hit_test() then map values to rows with the same scale, taken
 * from the y axis. The sample before the range is kept apart from the ring.
 */
#include "widgets/graph/qgraphsignal.h"

#include "widgets/graph/qgraphaxis.h"
#include "widgets/graph/qgraphlegend.h"
#include "widgets/graph/qgraphlines.h"

#include <QVarLengthArray>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Pixel rows far outside the plot are clipped anyway; the limit keeps the
// conversion to int defined for any value.
int pixel_row(double y)
{
    // A NaN becomes the upper limit, since std::min returns its first argument when the comparison
    // fails; keep the argument order.
    return int(std::lround(std::max(-1.0e6, std::min(1.0e6, y))));
}

} // namespace

void graph_widen_empty_span(double &maximum, double &minimum)
{
    if (maximum > minimum)
        return;
    const double value = (maximum + minimum) / 2.0;
    // At least 1 to each side, else a tenth of the value: a constant 5 gets 4 to 6, a constant 200
    // gets 180 to 220.
    const double half = std::max(1.0, std::fabs(value) * 0.1);
    maximum = value + half;
    minimum = value - half;
}

QGraphSignal::QGraphSignal(QWidget *owner, const QString &name, const QString &unit)
    : QGraphRegion(owner, ClickMakesCurrent | Selectable | DoubleClickAction | HitTestsSignals | RubberBandStart)
{
    set_name(name);
    set_label(unit);
}

void QGraphSignal::clear()
{
    m_samples.reset();
    m_first_time = 0.0;
    m_last_time = 0.0;
}

void QGraphSignal::refetch()
{
    m_samples.reset();
    // Reset before the fetch, so that it stays -1 when nothing is added.
    m_first_new_column = -1;
    fetch(false, true);
}

int QGraphSignal::first_changed_column(int column) const
{
    for (int i = std::min(column, m_samples.count()) - 1; i >= 0; --i) {
        // With column 50, a newest sample in 40 gives 40, because the line starts there; one in 49
        // gives 48, because a mark in column 50 reaches two columns back. Near the left edge the
        // result can be negative.
        if (m_samples.at(i) != no_value)
            return std::min(i, column - 2);
    }
    return m_previous_value != no_value && m_previous_time != no_value ? 0 : column - 2;
}

int QGraphSignal::last_changed_column_at_front() const
{
    const int count = m_samples.count();
    for (int i = 0; i < count; ++i) {
        // At least 1, as the mark of a sample dropped from just left of the range covers columns 0
        // and 1.
        if (m_samples.at(i) != no_value)
            return std::max(i, 1);
    }
    return 1;
}

void QGraphSignal::set_previous_sample(double time, double value)
{
    m_previous_time = time;
    m_previous_value = value;
}

void QGraphSignal::set_draw_mode(int mode)
{
    if (mode < ContinuousLine || mode > Dots || mode == m_draw_mode)
        return;
    m_draw_mode = mode;
    repaint();
}

void QGraphSignal::set_y_limits(double maximum, double minimum)
{
    // The maximum comes first, as in set_data_limits(); the pair is stored without being ordered.
    m_y_maximum = maximum;
    m_y_minimum = minimum;
}

void QGraphSignal::set_data_limits(double maximum, double minimum)
{
    m_data_maximum = maximum;
    m_data_minimum = minimum;
}

double QGraphSignal::value_at(double time) const
{
    if (!m_x_axis || m_samples.capacity() == 0 || m_x_axis->time_per_pixel() == 0.0)
        return 0.0;
    // With a range from 100 and 0.5 per pixel, time 103.2 falls in column 6. The column stays a
    // double until it is limited to the ring, so a far-off time cannot overflow the int. A time
    // left of the range gets the previous sample only if it is not older than that.
    const double column = std::floor((time - m_x_axis->minimum()) / m_x_axis->time_per_pixel());
    // Samples are sparser than pixel columns: the signal holds its last
    // sample until the next one, so the value at a time is that of the
    // newest sample at or before it.
    if (!(column >= 0.0))
        return time >= m_previous_time ? m_previous_value : no_value;
    for (int i = int(std::min(column, double(m_samples.count() - 1))); i >= 0; --i) {
        const double value = m_samples.at(i);
        if (value != no_value)
            return value;
    }
    return m_previous_value;
}

void QGraphSignal::compute_limits()
{
    bool found = false;
    const int count = m_samples.count();
    for (int i = 0; i < count; ++i) {
        const double value = m_samples.at(i);
        if (value == no_value)
            continue;
        if (!found) {
            // The first sample sets both ends, so limits from an earlier call do not linger.
            m_data_minimum = m_data_maximum = value;
            found = true;
        } else {
            m_data_minimum = std::min(m_data_minimum, value);
            m_data_maximum = std::max(m_data_maximum, value);
        }
    }
    if (!found) {
        m_data_minimum = m_y_minimum;
        m_data_maximum = m_y_maximum;
    }
}

void QGraphSignal::hit_test(GraphHit &hit)
{
    if (!m_x_axis || !m_y_axis)
        return;
    const double span = m_y_axis->maximum() - m_y_axis->minimum();
    if (span <= 0.0)
        return;
    const double scale = m_rect.height() / span;
    const double y_minimum = m_y_axis->minimum();
    const double bottom = m_rect.bottom();
    const double mouse_x = hit.mouse_x;
    const double mouse_y = hit.mouse_y;
    const double time_per_pixel = m_x_axis->time_per_pixel();
    // Measured from the x axis' left edge, so it agrees with the columns only while axis and plot
    // share that edge.
    auto time_of = [&](double x) { return (x - m_x_axis->rect().left()) * time_per_pixel + m_x_axis->minimum(); };
    auto take = [&](double distance, double x, double y, double value) {
        hit.best_distance = distance;
        hit.hit_signal = this;
        hit.hit_time = time_of(x);
        hit.hit_value = value;
        hit.hit_x = x;
        hit.hit_y = y;
    };
    // Digital curves, bars and dots are hit at their sample points only.
    const bool lines = m_draw_mode == ContinuousLine || m_draw_mode == ConnectSamples;
    bool have_previous = false;
    double previous_x = 0.0, previous_y = 0.0, previous_value = 0.0;
    const int count = m_samples.count();
    for (int i = 0; i < count; ++i) {
        const double value = m_samples.at(i);
        if (value == no_value)
            continue;
        const double x = m_rect.left() + i;
        const double y = bottom - (value - y_minimum) * scale;
        const double distance = std::hypot(x - mouse_x, y - mouse_y);
        // The record is carried from curve to curve: the first point is taken at any distance,
        // later ones only when nearer. hit.tolerance is not applied here.
        if (!hit.hit_signal || distance < hit.best_distance)
            take(distance, x, y, value);
        if (lines && have_previous) {
            // The mouse projected onto the segment from the previous point.
            const double dx = x - previous_x, dy = y - previous_y;
            const double length2 = dx * dx + dy * dy;
            if (length2 > 0.0) {
                // From (10, 20) to (14, 20) with the mouse at (11, 23), t is 4 / 16 = 0.25: the
                // foot is (11, 20), 3 pixels away, and the value is a quarter of the way. Outside
                // 0 to 1 an end point is nearer, and those are tested already.
                const double t = ((mouse_x - previous_x) * dx + (mouse_y - previous_y) * dy) / length2;
                if (t >= 0.0 && t <= 1.0) {
                    const double px = previous_x + t * dx, py = previous_y + t * dy;
                    const double on_segment = std::hypot(px - mouse_x, py - mouse_y);
                    if (on_segment < hit.best_distance)
                        take(on_segment, px, py, previous_value + t * (value - previous_value));
                }
            }
        }
        have_previous = true;
        previous_x = x;
        previous_y = y;
        previous_value = value;
    }
}

bool QGraphSignal::is_selected() const
{
    // With a legend its state decides, not m_selected.
    return m_legend ? m_legend->is_selected() : QGraphRegion::is_selected();
}

void QGraphSignal::set_selected(bool selected)
{
    QGraphRegion::set_selected(selected);
    if (m_own_y_axis)
        m_own_y_axis->set_selected(selected);
    if (m_legend)
        m_legend->set_selected(selected);
}

void QGraphSignal::set_active(bool active)
{
    // Read before the base call overwrites m_active.
    const bool switched_on = active && !m_active;
    QGraphRegion::set_active(active);
    if (switched_on)
        refetch();
}

void QGraphSignal::relayout()
{
    // The ring only grows: width 800 gets 1024 slots, which then serve up to 1023 columns.
    // Replacing it loses the samples, so the refetch has to follow.
    if (m_rect.width() > m_samples.capacity() - 1)
        m_samples = SampleRing(m_rect.width());
    refetch();
    QGraphRegion::relayout();
}

void QGraphSignal::double_click_action()
{
    emit show_properties_dialog(this);
}

void QGraphSignal::paint(QPainter &painter, const QRect &area)
{
    if (!m_y_axis || m_samples.is_empty())
        return;
    const double span = m_y_axis->maximum() - m_y_axis->minimum();
    if (span <= 0.0)
        return;
    const double scale = m_rect.height() / span;
    const double y_minimum = m_y_axis->minimum();
    const double bottom = m_rect.bottom();
    // The axis minimum lies on the bottom row and larger values go up: with height 100, bottom 99
    // and an axis from 0 to 10, value 4 is in row 59.
    auto row = [&](double value) { return pixel_row(bottom - (value - y_minimum) * scale); };
    const int left = m_rect.left();
    const int count = std::min(m_samples.count(), m_rect.width());
    // The last sample left of the area starts the walk, so that the line into
    // the area is drawn.
    const int from = std::max(0, area.left() - 3 - left);
    const int to = std::min(count - 1, area.right() + 4 - left);
    int first = from;
    for (int i = std::min(from, count - 1); i >= 0; --i) {
        if (m_samples.at(i) != no_value) {
            first = i;
            break;
        }
    }
    QVarLengthArray<QLine, 4096> lines;
    auto cross = [&](int x, int y) {
        lines.append(QLine(x - 2, y, x + 2, y));
        lines.append(QLine(x, y - 2, x, y + 2));
    };
    // Zero may lie off the axis; bars then start outside the plot and the clip cuts them at its
    // edge.
    const int zero_row = row(0.0);
    // A negative x means no sample was met yet, which relies on the plot lying at x 0 or more.
    int x = -1, y = 0;
    bool reached_beyond_area = false;
    // Each step draws the older sample's mark and the line to the new one. Past the area the walk
    // goes on to the next sample, so that the line leaving the area is complete.
    for (int i = first; i <= to || (x >= 0 && i < count); ++i) {
        const double value = m_samples.at(i);
        if (value == no_value)
            continue;
        const int x2 = left + i, y2 = row(value);
        if (x < 0) {
            // Into the first sample from the one before the visible range.
            if (i == first && first == 0 && m_previous_value != no_value && m_previous_time != no_value) {
                const int y0 = row(m_previous_value);
                if (m_draw_mode == Digital) {
                    lines.append(QLine(left, y0, left, y2));
                } else if (m_draw_mode != Bars && m_draw_mode != Dots) {
                    lines.append(QLine(left, y0, x2, y2));
                }
            }
        } else {
            switch (m_draw_mode) {
            case ConnectSamples:
                cross(x, y);
                [[fallthrough]];
            case ContinuousLine:
                lines.append(QLine(x, y, x2, y2));
                break;
            case Digital:
                cross(x, y);
                lines.append(QLine(x, y, x, y2));
                lines.append(QLine(x, y2, x2, y2));
                break;
            case Bars:
                lines.append(QLine(x, zero_row, x, y));
                break;
            default:
                cross(x, y);
                break;
            }
        }
        x = x2;
        y = y2;
        if (i > to) {
            reached_beyond_area = true;
            break;
        }
    }
    // The last sample has no successor: only its own mark.
    if (x >= 0 && !reached_beyond_area) {
        if (m_draw_mode == Bars)
            lines.append(QLine(x, zero_row, x, y));
        else if (m_draw_mode != ContinuousLine)
            cross(x, y);
    }
    // The clip is passed along because the painter's own is not read, and lines and marks reach
    // beyond the area.
    graph_draw_lines(painter, m_rect & area, m_color, lines.constData(), lines.size());
}
