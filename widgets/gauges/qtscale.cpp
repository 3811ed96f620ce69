/*
 * Holds what the gauges share: range, scale, labels, background image and a cached face. A change
 * of settings runs through up to three steps that subclasses fill in, namely building labels,
 * laying out and rendering the face, and each step uses the results of the one before. Painting
 * then copies the face and adds the moving part, so a new value normally costs no rendering. When
 * full redraw is on, the value is part of the face and is rendered with it.
 */
#include "widgets/gauges/qtscale.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

// More labels than this cannot be read on any gauge; a tiny step on a wide
// range would otherwise build millions of them.
constexpr int kMaxLabels = 101;

// The placement of one axis: where an image of the given length stands in
// the widget's length by a placement code. Code 3 stretches it.
void place_axis(int widget, int image, int code, int *position, int *length)
{
    *length = image;
    // For a widget of 100 and an image of 20, code 2 gives position 80. Codes 4 and 5 centre the
    // image in the first and second half, at 15 and 65. Other codes, 1 among them, centre it at
    // 40.
    switch (code) {
    case 0: *position = 0; break;
    case 2: *position = widget - image; break;
    case 3: *position = 0; *length = widget; break;
    case 4: *position = (widget / 2 - image) / 2; break;
    case 5: *position = (3 * widget / 2 - image) / 2; break;
    default: *position = (widget - image) / 2; break;
    }
}

} // namespace

QtScale::QtScale(QWidget *parent, const QString &name, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setObjectName(name);
}

QtScale::~QtScale() = default;

QRect QtScale::place_image(const QSize &widget, const QSize &image, int h_align, int v_align)
{
    int x, y, w, h;
    place_axis(widget.width(), image.width(), h_align, &x, &w);
    place_axis(widget.height(), image.height(), v_align, &y, &h);
    return QRect(x, y, w, h);
}

// Returns 0 for an empty or infinite range, which callers can test for instead of dividing by
// zero. A reversed range gives a negative result.
double QtScale::per_value_unit(double length) const
{
    const double span = m_range_max - m_range_min;
    if (span == 0.0 || !std::isfinite(span))
        return 0.0;
    return length / span;
}

QSvgRenderer *QtScale::picture() const
{
    return m_picture;
}

void QtScale::setScale(double minimum, double dist)
{
    // Returns early just when the scale is already fixed: setting the numbers that auto-scaling
    // found still has to switch it off.
    if (!m_auto_scale && minimum == m_scale_min && dist == m_scale_dist)
        return;
    m_scale_min = minimum;
    m_scale_dist = dist;
    m_auto_scale = false;
    build_labels();
    layout_face();
    render_face();
}

void QtScale::setScaleMin(double minimum)
{
    // Fixes the scale too, with the step in use so far, which may come from auto-scaling.
    setScale(minimum, m_scale_dist);
}

void QtScale::setScaleDist(double dist)
{
    setScale(m_scale_min, dist);
}

void QtScale::setRange(double minimum, double maximum)
{
    if (minimum == m_range_min && maximum == m_range_max)
        return;
    m_range_min = minimum;
    m_range_max = maximum;
    // The labels are rebuilt also with a fixed scale: they are those of the
    // grid that fall into the new range.
    compute_auto_scale();
    render_face();
}

void QtScale::setRangeMin(double minimum)
{
    // A minimum past the maximum moves the whole range and keeps its span.
    const double maximum = m_range_max < minimum ? minimum + (m_range_max - m_range_min) : m_range_max;
    // On a range of 0 to 10 a new minimum of 20 gives 20 to 30, while a minimum of 5 leaves the
    // maximum at 10.
    setRange(minimum, maximum);
}

void QtScale::setRangeMax(double maximum)
{
    // Unlike the minimum, a maximum past the other end does not move the range; it leaves it
    // reversed.
    setRange(m_range_min, maximum);
}

void QtScale::setText(const QString &text)
{
    m_text = text;
    render_face();
}

void QtScale::setPaintLabels(bool on)
{
    m_paint_labels = on;
    // Labels that are switched off take no room, so the layout has to follow before the face is
    // drawn.
    build_labels();
    layout_face();
    render_face();
}

void QtScale::setPaintScale(bool on)
{
    m_paint_scale = on;
    build_labels();
    layout_face();
    render_face();
}

void QtScale::setReadOnly(bool on)
{
    m_read_only = on;
}

void QtScale::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    render_face();
}

void QtScale::setPixmapFile(const QString &name)
{
    m_pixmap_file = name;
    QPixmap loaded;
    if (!name.isEmpty() && !loaded.load(name))
        qWarning() << "QtScale::setPixmapFile: cannot read the image" << name;
    // Passes on a null pixmap after a failed load, so the previous image does not stay under the
    // new name.
    setPixmap(loaded);
}

void QtScale::setPixmapHAlign(int code)
{
    m_pixmap_h_align = code;
    render_face();
}

void QtScale::setPixmapVAlign(int code)
{
    m_pixmap_v_align = code;
    render_face();
}

void QtScale::setPictureFile(const QString &name)
{
    m_picture_file = name;
    // The old picture goes first; if the new one cannot be read, m_picture stays null and the
    // gauge has no picture.
    delete m_picture;
    m_picture = nullptr;
    if (!name.isEmpty()) {
        auto *loaded = new QSvgRenderer(this);
        if (QFileInfo(name).isReadable() && loaded->load(name) && loaded->isValid()) {
            m_picture = loaded;
        } else {
            qWarning() << "QtScale::setPictureFile: cannot read the picture" << name;
            delete loaded;
        }
    }
    // The needle is then part of the face: every value change renders it.
    set_full_redraw(m_picture != nullptr);
    render_face();
    update();
}

void QtScale::setPictureHScale(double factor)
{
    if (!std::isfinite(factor))
        return;
    m_picture_h_scale = factor;
    render_face();
    update();
}

void QtScale::setPictureVScale(double factor)
{
    if (!std::isfinite(factor))
        return;
    m_picture_v_scale = factor;
    render_face();
    update();
}

void QtScale::setValue(double value)
{
    // A NaN is dropped and the last value stays on display.
    if (value == m_value || std::isnan(value) || std::isnan(m_value))
        return;
    m_value = value;
    if (full_redraw())
        render_face();
    else
        update();
}

// Chooses step and origin of the labels, then builds and lays them out, and repeats with half the
// target while neighbours overlap. With a fixed scale it does one pass with the given step. For a
// range of 0 to 2500 and a target of 6 the span becomes 25 with a factor of 100; step 5 gives 5
// intervals, nearest to 6, so the labels stand 500 apart.
void QtScale::auto_scale(int target_ticks)
{
    double span = m_range_max - m_range_min;
    double factor = 1.0;
    if (m_auto_scale) {
        // A span of 0 would keep the second loop below running for ever, and an infinite one the
        // first.
        if (span == 0.0 || !std::isfinite(span))
            span = 10.0;
        span = std::fabs(span);
        while (span > 100.0) {
            span *= 0.1;
            factor *= 10.0;
        }
        while (span < 10.0) {
            span *= 10.0;
            factor *= 0.1;
        }
        span = std::floor(span);
    }
    int target = target_ticks;
    for (;;) {
        if (m_auto_scale) {
            // The step among 1, 2 and 5 times a power of ten whose tick count
            // comes nearest the target.
            double best = 1.0;
            double best_distance = 100.0;
            for (double f = 1.0;; f *= 10.0) {
                for (double candidate : {f, 2 * f, 5 * f}) {
                    const double distance = std::fabs(span / candidate - target);
                    if (distance < best_distance) {
                        best = candidate;
                        best_distance = distance;
                    }
                }
                // Once twice the power of ten exceeds the span, larger steps give less than one
                // interval; an exact hit cannot be improved either.
                if (span / (2 * f) < 1.0 || best_distance == 0.0)
                    break;
            }
            m_scale_dist = best * factor;
            // The multiple of the step next to rangeMin on the side of 0.
            m_scale_min = m_range_min >= 0 ? std::floor(m_range_min / m_scale_dist) * m_scale_dist
                                           : -(std::floor(-m_range_min / m_scale_dist) * m_scale_dist);
        }
        // The overlap test below needs the rectangles that the layout sets, and the layout needs
        // the new labels.
        build_labels();
        layout_face();
        if (!m_auto_scale)
            return;
        bool overlap = false;
        for (int i = 1; i < m_labels.size() && !overlap; ++i)
            overlap = m_labels[i].rect.intersects(m_labels[i - 1].rect);
        if (!overlap)
            return;
        target /= 2;
        // From 40 the target goes through 20, 10, 5 and 2. After that the step becomes 0, which
        // leaves the label list empty, and with it the ticks drawn from that list.
        if (target < 2) {
            m_scale_dist = 0.0;
            build_labels();
            layout_face();
            return;
        }
    }
}

// Fills m_labels with the grid values inside the range and sets m_label_extent, the room the
// largest label needs. The list is emptied first, so an early return leaves no labels behind.
void QtScale::build_scale_labels(const QString &padding, bool widths_only)
{
    m_labels.clear();
    m_label_extent = 0;
    int decimals = 0;
    // Counts the decimals that show the step exactly, at most 6: a step of 0.25 becomes 2.5, then
    // 25, so 2.
    for (double step = m_scale_dist; step != std::floor(step) && decimals < 6; step *= 10.0)
        ++decimals;
    // The negated comparison also catches a NaN step, besides zero and negative ones.
    if (!(m_scale_dist > 0.0) || !std::isfinite(m_scale_dist))
        return;
    // Rounds down to the grid, so it can lie one step below the range. With range -7 to 12, origin
    // -5 and step 5 it is -10, which the loop skips; the labels are -5, 0, 5 and 10.
    const double first = std::floor((m_range_min - m_scale_min) / m_scale_dist) * m_scale_dist + m_scale_min;
    const double count = std::floor((m_range_max - first) / m_scale_dist) + 1;
    if (!std::isfinite(first) || !(count <= kMaxLabels)) {
        qWarning() << "QtScale::build_labels: a step of" << m_scale_dist << "gives too many labels on"
                   << m_range_min << ".." << m_range_max << "; none are drawn";
        return;
    }
    const QFontMetrics metrics(font());
    for (int i = 0; i < int(count); ++i) {
        // Multiplied out instead of added up, so rounding errors do not grow from label to label.
        const double v = first + i * m_scale_dist;
        if (v > m_range_max)
            break;
        if (v < m_range_min)
            continue;
        Label label;
        label.value = v;
        label.text = padding + QString::number(v, 'f', decimals) + padding;
        label.size = QSize(metrics.horizontalAdvance(label.text), metrics.height());
        m_labels.append(label);
    }
    // The list stays filled for the ticks, but with an extent of 0 the layout reserves no room for
    // text.
    if (!m_paint_labels)
        return;
    for (const Label &label : m_labels)
        m_label_extent = std::max({m_label_extent, label.size.width(), widths_only ? 0 : label.size.height()});
}

void QtScale::draw_background_image(QPainter *painter)
{
    if (m_pixmap.isNull())
        return;
    const QRect target = place_image(size(), m_pixmap.size(), m_pixmap_h_align, m_pixmap_v_align);
    if (target.size() == m_pixmap.size())
        painter->drawPixmap(target.topLeft(), m_pixmap);
    else
        painter->drawImage(target.topLeft(), m_pixmap.toImage().scaled(target.size()));
}

void QtScale::draw_rim(QPainter &painter, const QRect &face_rect) const
{
    const QColor mid = palette().color(QPalette::Mid);
    QPen pen(mid, m_rim_width);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    // Angles are in sixteenths of a degree. This full circle in the Mid colour shows wherever the
    // shaded bands do not reach.
    painter.drawArc(face_rect, 0, 360 * 16);
    // A band of arcs from the Mid colour at its ends to the other colour at
    // its centre, one degree at a time.
    auto shade = [&](int centre, int width, const QColor &other) {
        int h1, s1, v1, h2, s2, v2;
        mid.getHsv(&h1, &s1, &v1);
        other.getHsv(&h2, &s2, &v2);
        // Greys report a hue of -1, which must not enter the mixing.
        h1 = std::max(h1, 0);
        h2 = std::max(h2, 0);
        const int half = width / 2;
        for (int i = -half; i < half; ++i) {
            // Runs from 0 at the start of the band to 1 at its centre. A width of 160 gives a half
            // of 80, so 40 degrees off centre the colours mix evenly.
            const double t = 1.0 - std::abs(i) / double(half);
            auto mix = [t](int first, int second) { return first + int(std::floor((second - first) * t + 0.5)); };
            pen.setColor(QColor::fromHsv(mix(h1, h2), mix(s1, s2), mix(v1, v2)));
            painter.setPen(pen);
            painter.drawArc(face_rect, (centre + i) * 16, 16);
        }
    };
    if (mid != palette().color(QPalette::Dark))
        shade(150, 160, palette().color(QPalette::Dark));
    if (mid != palette().color(QPalette::Light))
        shade(330, 120, palette().color(QPalette::Light));
}

// Prepares the face and leaves the painter open on it; the caller draws, ends the painter and
// calls install_face.
void QtScale::begin_face(QPainter &painter)
{
    // The pixmap is replaced when the size no longer matches, and is at least one pixel each way
    // because a painter cannot open a null one.
    if (m_face.size() != size())
        m_face = QPixmap(size().expandedTo(QSize(1, 1)));
    m_face.fill(palette().color(QPalette::Window));
    painter.begin(&m_face);
    // A painter on a pixmap does not take over the widget's font, and the labels were measured
    // with that font.
    painter.setFont(font());
}

void QtScale::install_face()
{
    update();
}

void QtScale::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_face);
    // Comes after the face, which would otherwise cover it.
    paint_moving_part(painter);
}

void QtScale::resizeEvent(QResizeEvent *event)
{
    // Label count and layout can depend on the size, so they are settled before the face is
    // rendered.
    compute_auto_scale();
    render_face();
    QWidget::resizeEvent(event);
}

void QtScale::changeEvent(QEvent *event)
{
    // Both kinds make the face stale: it contains text drawn in the font and colours from the
    // palette.
    const bool restyled = event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange;
    // Label sizes follow the font: the list is rebuilt also with a fixed scale.
    if (restyled)
        compute_auto_scale();
    QWidget::changeEvent(event);
    if (restyled)
        render_face();
}
