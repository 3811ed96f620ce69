/*
 * Draws three round gauges: a tacho needle over an arc of any size, an artificial horizon built on
 * it, and a compass with a star. Positions are gauge angles in degrees, clockwise with 0 at the
 * left and 90 at the top. layout_face fixes the centre, the radii, the label places and whether
 * labels are shown, and the drawing methods only read these, so a change of size, font, arc or
 * labels needs a new layout before render_face. render_face paints between begin_face and
 * install_face. The tacho and the compass add their own needle in paint_moving_part, but a needle
 * picture belongs to the face and turns only when the face is rendered again.
 */
#include "widgets/gauges/qttacho.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegree = M_PI / 180.0;
// The tacho draws at most this many ticks, whatever the step.
constexpr int kMaxTicks = 101;

// Converts a gauge angle and a distance from the centre to a pixel. Both offsets are subtracted
// and y grows downwards, so angle 0 lies left of the centre, 90 above it, 180 right of it and 270
// below it.
QPoint gauge_point(int cx, int cy, double a, double d)
{
    return QPoint(cx - QtScale::round_pixel(std::cos(a * kDegree) * d),
                  cy - QtScale::round_pixel(std::sin(a * kDegree) * d));
}

// Brings an angle into 0 <= x < 360.
double normalised(double x)
{
    // A negative angle gains whole turns: for -30, floor(30 / 360) is 0, so one turn is added and
    // the result is 330.
    if (x < 0)
        return x + (std::floor(-x / 360.0) + 1) * 360.0;
    if (x >= 360.0)
        return std::fmod(x, 360.0);
    return x;
}

// QPainter takes the angles of arcs and chords as whole sixteenths of a degree, so 90 degrees
// become 1440.
int sixteenths(double degrees)
{
    return int(degrees * 16 + 0.5);
}

// The pen has the fill's colour, so the outline belongs to the shape and neighbouring polygons
// leave no seam. Pen and brush stay changed on the painter afterwards, so callers set their own
// before drawing anything else.
void fill_polygon(QPainter &painter, const QPolygon &polygon, const QColor &colour)
{
    painter.setPen(QPen(colour, 0));
    painter.setBrush(colour);
    painter.drawPolygon(polygon);
}

// Places each label around a centre at gauge angle angle_of(label) and distance d.
template <typename AngleOf>
void place_round_labels(QList<QtScale::Label> &labels, const QFont &font, int cx, int cy, double d, AngleOf angle_of)
{
    const int descent = QFontMetrics(font).descent();
    for (QtScale::Label &label : labels) {
        const double a = angle_of(label) * kDegree;
        const int w = label.size.width();
        const int h = label.size.height();
        // The text is centred on its point, but drawText wants the base line, which is why the top
        // holds that instead of the upper edge. With a height of 16 and a descent of 3 the base
        // line lies 16 / 2 - 3 = 5 pixels below the point.
        label.rect = QRect(cx - w / 2 - QtScale::round_pixel(std::cos(a) * d),
                           cy - QtScale::round_pixel(std::sin(a) * d) + h / 2 - descent, w, h);
    }
}

// Only the rectangles are cleared. Sizes, values and texts stay, so a later layout can place the
// same labels again without building them.
void hide_labels(QList<QtScale::Label> &labels)
{
    for (QtScale::Label &label : labels)
        label.rect = QRect();
}

void draw_labels(QPainter &painter, const QList<QtScale::Label> &labels, const QColor &colour)
{
    painter.setPen(QPen(colour, painter.pen().widthF()));
    for (const QtScale::Label &label : labels)
        painter.drawText(label.rect.left(), label.rect.top(), label.text);
}

// Draws a needle picture centred on the gauge centre, turned to gauge angle a.
void draw_picture(QPainter &painter, QSvgRenderer *picture, QPoint centre, double a, int radius,
                  double h_scale, double v_scale)
{
    const QSizeF size = picture->defaultSize();
    if (size.height() <= 0)
        return;
    // The picture is shrunk until its height fits the diameter, but never enlarged: a height of
    // 200 at radius 50 gives 100 / 200 = 0.5, a height of 60 stays at 1.
    const double s = std::min(1.0, 2.0 * radius / size.height());
    painter.save();
    painter.translate(centre);
    // An unturned picture stands for gauge angle 90, straight up. QPainter also turns clockwise
    // for positive angles, so the difference to 90 is the rotation. Scaling comes after the
    // rotation so that the two factors act along the picture's own width and height, not the
    // widget's.
    painter.rotate(a - 90);
    painter.scale(s * h_scale, s * v_scale);
    picture->render(&painter, QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()));
    painter.restore();
}

} // namespace

// The base constructor cannot reach the pure virtual methods, so the first scale and face are made
// here.
QtTacho::QtTacho(QWidget *parent, const QString &name, Qt::WindowFlags flags) : QtScale(parent, name, flags)
{
    compute_auto_scale();
    render_face();
}

QPoint QtTacho::point_at(double a, double d) const
{
    return gauge_point(m_cx, m_cy, a, d);
}

double QtTacho::needle_angle() const
{
    // An empty range has no degrees per unit: the needle rests at the start.
    if (m_degrees_per_unit == 0.0)
        return m_arc_start;
    // With a range of -10 to 10 on an arc of 270 degrees a unit is 13.5 degrees, so value 0 stands
    // 135 degrees after the start. A finite value outside the range is not clamped here and turns
    // the needle past the arc. A NaN value fails the comparison below and rests at the start.
    const double a = (m_value - rangeMin()) * m_degrees_per_unit + m_arc_start;
    // An infinite value leaves the needle at the end it passed.
    if (!std::isfinite(a))
        return m_value > rangeMin() ? m_arc_start + m_arc_size : m_arc_start;
    return a;
}

// Stores the arc and marks the quadrants it touches, from which layout_face chooses the centre and
// radius. Quadrant q covers the gauge angles from 90 * q to 90 * (q + 1), so 0 is the upper left
// and 3 the lower left.
void QtTacho::setArc(double start, double size)
{
    const auto on_dial = [](double degrees) { return degrees >= 0.0 && degrees <= full_turn; };
    // A NaN fails the comparisons in on_dial, so it is refused like an angle off the dial. An
    // unchanged arc returns as well and costs no render.
    if (!on_dial(start) || !on_dial(size) || (start == m_arc_start && size == m_arc_size))
        return;
    m_arc_start = start;
    m_arc_size = size;
    if (m_full_circle) {
        std::fill(std::begin(m_quadrants), std::end(m_quadrants), true);
    } else {
        std::fill(std::begin(m_quadrants), std::end(m_quadrants), false);
        const int first = start < 90 ? 0 : start < 180 ? 1 : start < 270 ? 2 : 3;
        const double end = start + size;
        // The end may lie beyond 360, so the quadrants are counted on past 3 and wrapped by q % 4
        // below. Start 300 and size 120 give first 3, end 420 and last 4, which marks quadrants 3
        // and 0. Index 6 is enough for a start in quadrant 3, as 3 to 6 already covers all four.
        int last = 6;
        for (int q = 0; q < 6; ++q) {
            if (end < 90.0 * (q + 1)) {
                last = q;
                break;
            }
        }
        for (int q = first; q <= last; ++q)
            m_quadrants[q % 4] = true;
    }
    compute_auto_scale();
    render_face();
}

// The order matters: layout_face needs the extent that build_labels measures, and render_face
// draws from the radii and places that layout_face sets.
void QtTacho::setPaintLabelsInsideScale(bool inside)
{
    m_labels_inside = inside;
    build_labels();
    layout_face();
    render_face();
}

// Puts the centre where the marked quadrants fill the widget: in a corner for one quadrant, in the
// middle of an edge for two neighbours, in the middle of the widget for three or four. It then
// derives the scale radius and the label places from the room left.
void QtTacho::layout_face()
{
    const int w = width();
    const int h = height();
    const bool q0 = m_quadrants[0], q1 = m_quadrants[1], q2 = m_quadrants[2], q3 = m_quadrants[3];
    int radius = std::min(w, h);
    m_cx = w;
    m_cy = h;
    // Upper half: the centre sits on the bottom edge, so a widget of 200 x 100 gets radius 100 at
    // (100, 100). Any lower quadrant moves it to the middle of the widget.
    if (q0 && q1) {
        radius = std::min(w / 2, h);
        m_cx = w / 2;
        if (q2 || q3) {
            radius = std::min(w, h) / 2;
            m_cy = h / 2;
        }
    } else if (q0) {
        // Without quadrant 1, quadrants 0 and 3 form the left half and the centre stays on the
        // right edge. Quadrant 0 alone keeps the defaults, with the centre in the lower right
        // corner.
        if (q3) {
            radius = std::min(h / 2, w);
            m_cy = h / 2;
            if (q2) {
                radius = std::min(w, h) / 2;
                m_cx = w / 2;
            }
        }
    } else if (q2) {
        // Quadrant 2 alone opens to the lower right, so its centre is the upper left corner.
        // Quadrant 1 makes it the right half, quadrant 3 the lower half.
        m_cx = 0;
        m_cy = 0;
        if (q1) {
            radius = std::min(h / 2, w);
            m_cy = h / 2;
            if (q3) {
                radius = std::min(w, h) / 2;
                m_cx = w / 2;
            }
        } else if (q3) {
            radius = std::min(w / 2, h);
            m_cx = w / 2;
        }
    } else if (q1 && !q3) {
        m_cx = 0;
        m_cy = h;
    } else if (q3 && !q1) {
        m_cx = w;
        m_cy = 0;
    } else if (!q1 && !q3) {
        radius = std::min(w, h) / 2;
        m_cx = w / 2;
        m_cy = h / 2;
    }
    m_face_radius = radius;
    // Labels inside let the arc run along the edge of the face with its ticks pointing inwards.
    // Otherwise the ticks point outwards, and room for them and the rim is taken off.
    m_scale_radius = m_labels_inside ? radius : radius - m_rim_width - m_tick_length;
    m_degrees_per_unit = per_value_unit(m_arc_size);
    // Labels are shown only while their extent is below two thirds of the scale radius. This is
    // decided before the extent is taken off, so hidden labels leave the larger radius to the
    // scale.
    m_labels_shown = paintLabels() && 3 * m_label_extent < 2 * m_scale_radius;
    if (!m_labels_shown) {
        hide_labels(m_labels);
        return;
    }
    if (!m_labels_inside)
        m_scale_radius -= m_label_extent;
    // The distance is to the middle of the label ring. With radius 100, rim 3, ticks 6, extent 20
    // and labels outside, the scale radius is 100 - 9 - 20 = 71 and d is 71 + 10 + 6 = 87, so the
    // ring spans 77 to 97 and ends at the rim. With labels inside, d is 100 - 6 - 10 = 84.
    const double d = m_labels_inside ? m_scale_radius - m_tick_length - m_label_extent / 2
                                     : m_scale_radius + m_label_extent / 2 + m_tick_length;
    place_round_labels(m_labels, font(), m_cx, m_cy, d, [this](const Label &label) {
        return (label.value - rangeMin()) * m_degrees_per_unit + m_arc_start;
    });
}

void QtTacho::draw_face_background(QPainter *painter)
{
    if (!paintScale() && !paintLabels())
        return;
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::Base));
    // A whole disc is drawn even for a partial arc. Where the centre lies on an edge or in a
    // corner, the pixmap's border cuts off the rest.
    painter->drawEllipse(QPoint(m_cx, m_cy), m_face_radius, m_face_radius);
}

void QtTacho::draw_caption(QPainter *painter)
{
    if (text().isEmpty())
        return;
    // The direction of the middle of the gap that the arc leaves. Start 315 and size 270 end at
    // 585, and half of the remaining 90 makes 630, the same direction as 270. It needs no
    // normalising, as it only goes into sine and cosine.
    const double gap_middle = m_arc_start + m_arc_size + (360 - m_arc_size) / 2;
    int d = (m_labels_inside ? m_scale_radius - m_tick_length : m_scale_radius) / 3;
    if (d < 11)
        return;
    // Around a whole circle the caption stands opposite the gap, inside the dial.
    if (std::count(std::begin(m_quadrants), std::end(m_quadrants), true) >= 3)
        d = -d;
    const QFontMetrics metrics(font());
    const QPoint at = point_at(gap_middle, d);
    painter->setPen(palette().color(QPalette::WindowText));
    // Centres the text on the point: half the height up gives the top of the text, and the ascent
    // leads from there down to the base line.
    painter->drawText(at.x() - metrics.horizontalAdvance(text()) / 2, at.y() - metrics.height() / 2 + metrics.ascent(),
                      text());
}

void QtTacho::draw_scale(QPainter *painter)
{
    if (!paintScale() && !paintLabels())
        return;
    const int r = m_scale_radius;
    if (r >= 4) {
        if (paintScale()) {
            painter->setPen(QPen(palette().color(QPalette::WindowText), m_scale_line_width));
            painter->setBrush(Qt::NoBrush);
            // Qt counts counterclockwise from the right, the gauge clockwise from the left, so
            // gauge angle g is 180 - g for Qt and the arc's end becomes the start of the drawing.
            // Start 45 and size 90 are drawn from 45 to 135, across the top.
            painter->drawArc(QRect(m_cx - r, m_cy - r, 2 * r, 2 * r), sixteenths(180 - m_arc_start - m_arc_size),
                             sixteenths(m_arc_size));
            const int tick_end = m_labels_inside ? r - m_tick_length : r + m_tick_length;
            for (int i = 0; i < kMaxTicks && scaleDist() > 0; ++i) {
                // Each tick is computed from its index, so rounding errors do not add up. A tick
                // past rangeMax ends the loop, while one before the arc's start is only skipped,
                // as later ones may still fall on the arc.
                const double v = scaleMin() + i * scaleDist();
                if (v > rangeMax())
                    break;
                const double a = (v - rangeMin()) * m_degrees_per_unit + m_arc_start;
                if (a >= m_arc_start && a <= m_arc_start + m_arc_size)
                    painter->drawLine(point_at(a, r), point_at(a, tick_end));
            }
        }
        if (m_labels_shown)
            draw_labels(*painter, m_labels, palette().color(QPalette::WindowText));
    }
    draw_rim(*painter, QRect(m_cx - m_face_radius, m_cy - m_face_radius, 2 * m_face_radius, 2 * m_face_radius));
}

void QtTacho::draw_needle_picture(QPainter *painter)
{
    if (picture())
        draw_picture(*painter, picture(), centre(), needle_angle(), m_scale_radius, pictureHScale(), pictureVScale());
}

// Later steps paint over earlier ones: the image covers the dial's disc but not the caption, the
// scale or the needle picture. The painter must end before install_face, since it is still active
// on the face pixmap until then.
void QtTacho::render_face()
{
    QPainter painter;
    begin_face(painter);
    draw_face_background(&painter);
    draw_background_image(&painter);
    draw_caption(&painter);
    draw_scale(&painter);
    draw_needle_picture(&painter);
    painter.end();
    install_face();
}

void QtTacho::paint_moving_part(QPainter &painter)
{
    if (picture())
        return;
    const double a = needle_angle();
    // The needle ends where the ticks begin to be in its way: at their inner ends with labels
    // inside, at the arc itself with labels outside.
    const int rho = m_labels_inside ? m_scale_radius - m_tick_length : m_scale_radius;
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A triangle from the tip to a base 10 pixels wide across the centre. The black hub is drawn
    // last and covers that base.
    fill_polygon(painter, QPolygon({point_at(a, rho), point_at(a + 90, 5), point_at(a - 90, 5)}), Qt::red);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre(), 5, 5);
}

// While the QtTacho constructor runs, virtual calls reach only QtTacho's methods, so the horizon's
// own face has to be rendered here.
QtHorizont::QtHorizont(QWidget *parent, const QString &name, Qt::WindowFlags flags) : QtTacho(parent, name, flags)
{
    m_full_circle = true;
    compute_auto_scale();
    render_face();
}

double QtHorizont::pitch() const
{
    const double span = m_gradient_max - m_gradient_min;
    // An empty gradient range shows a level horizon. Beyond the range the
    // pitch stops at -90 (all ground) or 90 (all sky): a larger pitch would
    // give the chords spans past a whole circle.
    if (span == 0.0 || !std::isfinite(span))
        return 0.0;
    // Maps the gradient range linearly to -90 to 90 degrees: in a range of 0 to 100 the value 75
    // gives 1.8 * 75 - 90 = 45. NaN is tested separately because std::clamp would let it through.
    const double p = 180.0 / span * (m_gradient_value - m_gradient_min) - 90.0;
    return std::isnan(p) ? 0.0 : std::clamp(p, -90.0, 90.0);
}

void QtHorizont::setGradientValue(double value)
{
    if (value == m_gradient_value || std::isnan(value))
        return;
    m_gradient_value = value;
    // The horizon is part of the face, so a new pitch shows only after a render.
    render_face();
}

void QtHorizont::setGradientRange(double minimum, double maximum)
{
    if (minimum == m_gradient_min && maximum == m_gradient_max)
        return;
    m_gradient_min = minimum;
    m_gradient_max = maximum;
    // The pitch shown depends on the range: the face is rendered anew.
    render_face();
}

void QtHorizont::render_face()
{
    QPainter painter;
    begin_face(painter);
    draw_face_background(&painter);
    draw_scale(&painter);

    // Negated because the chords below count counterclockwise. A needle angle of 90, straight up,
    // becomes a roll of 270.
    const double roll = normalised(-needle_angle());
    // The disc stays inside the scale, and with labels inside it also leaves the ring of ticks and
    // labels free.
    const int rho = m_scale_radius - m_rim_width -
                    (paintLabelsInsideScale() ? m_label_extent + m_tick_length : 0);
    const double p = pitch();
    if (rho > 0) {
        const QRect disc(m_cx - rho, m_cy - rho, 2 * rho, 2 * rho);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::blue);
        // Sky and ground share the horizon line, and their spans add up to 360. At roll 270 and
        // pitch 30 the sky starts at 330 and spans 240, so it ends at 210, where the ground starts
        // and spans the remaining 120. At pitch 0 each takes half, with the sky on top.
        painter.drawChord(disc, sixteenths(normalised(roll + 90 - p)), sixteenths(2 * p + 180));
        painter.setBrush(Qt::green);
        painter.drawChord(disc, sixteenths(normalised(p + roll + 270)), sixteenths(180 - 2 * p));

        // An offset for a counterclockwise angle such as roll. As roll is the negated needle
        // angle, the tip lands at the same place as point_at would give for the needle.
        const auto corner = [&](double angle, double d) {
            return QPoint(-round_pixel(std::cos(angle * kDegree) * d), round_pixel(std::sin(angle * kDegree) * d));
        };
        const QPoint tip = QPoint(m_cx, m_cy) + corner(roll, rho);
        // A pointer touching the disc's edge: the other two corners lie 12 pixels from the tip, 20
        // degrees to either side of the way back to the centre.
        fill_polygon(painter, QPolygon({tip, tip + corner(roll + 160, 12), tip + corner(roll + 200, 12)}),
                     Qt::yellow);
    }
    // Drawn after the disc, which would otherwise cover the image, the caption and the needle
    // picture.
    draw_background_image(&painter);
    draw_caption(&painter);
    draw_needle_picture(&painter);
    painter.end();
    install_face();
}

QtCompass::QtCompass(QWidget *parent, const QString &name, Qt::WindowFlags flags) : QtScale(parent, name, flags)
{
    setScale(0, 45);
}

QPoint QtCompass::point_at(double a, double d) const
{
    return gauge_point(m_cx, m_cy, a, d);
}

// The compass points are fixed, so no step is derived here; the labels are only rebuilt and
// placed.
void QtCompass::compute_auto_scale()
{
    build_labels();
    layout_face();
}

void QtCompass::build_labels()
{
    static const struct {
        double value;
        const char *text;
    } kPoints[] = {{0, "N"}, {90, "E"}, {180, "S"}, {270, "W"}, {45, "NE"}, {135, "SE"}, {315, "NW"}, {225, "SW"}};
    m_labels.clear();
    m_label_extent = 0;
    const QFontMetrics metrics(font());
    for (const auto &point : kPoints) {
        Label label;
        label.value = point.value;
        label.text = point.text;
        label.size = QSize(metrics.horizontalAdvance(label.text), metrics.height());
        m_labels.append(label);
        // The larger of width and height counts, as a label may stand at any side of the dial.
        // With labels switched off the extent stays 0.
        if (paintLabels())
            m_label_extent = std::max({m_label_extent, label.size.width(), label.size.height()});
    }
}

void QtCompass::layout_face()
{
    m_face_radius = std::min(width(), height()) / 2;
    m_cx = width() / 2;
    m_cy = height() / 2;
    // A sixteenth of the radius, but at least 3 pixels: radius 40 gives 3, radius 100 gives 6.
    m_needle_half_width = m_face_radius / 16 < 4 ? 3 : m_face_radius / 16;
    m_scale_radius = m_face_radius - m_rim_width;
    m_labels_shown = paintLabels() && 3 * m_label_extent < 2 * m_scale_radius;
    if (!m_labels_shown) {
        hide_labels(m_labels);
        return;
    }
    // Unlike in the tacho, the scale radius keeps its full size here, so the star and the needle
    // subtract the label extent themselves. The added 90 puts value 0, north, at the top.
    place_round_labels(m_labels, font(), m_cx, m_cy, m_scale_radius - m_label_extent / 2,
                       [](const Label &label) { return label.value + 90; });
}

void QtCompass::render_face()
{
    QPainter painter;
    begin_face(painter);
    const bool dial = paintScale() || paintLabels();
    if (dial) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Base).darker(120));
        painter.drawEllipse(centre(), m_face_radius, m_face_radius);
    }
    draw_background_image(&painter);
    if (!text().isEmpty()) {
        const QFontMetrics metrics(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(m_cx + metrics.horizontalAdvance(text()) / 2, m_cy + metrics.height() / 2 + metrics.ascent(),
                         text());
    }
    if (dial && m_scale_radius >= 4) {
        if (paintScale() && scaleDist() > 0) {
            const QColor base = QColor(Qt::blue).lighter(130);
            const QColor c1 = base.lighter(150);
            const QColor c2 = base.darker(110);
            const int rho = m_labels_shown ? m_scale_radius - m_label_extent : m_scale_radius;
            const int length = rho - rho / 5;
            const double half_step = scaleDist() / 2;
            const QPoint c = centre();
            // A point per step round the circle, bounded like the tacho's ticks.
            QVector<double> points;
            // A step of 45 from 0 gives eight points, 0 to 315; 360 would repeat the first. The
            // bound keeps a tiny step from filling the list endlessly.
            for (int i = 0; i < 101; ++i) {
                const double t = scaleMin() + i * scaleDist();
                if (t >= 360)
                    break;
                points.append(t);
            }
            // The shorter points halfway between the steps go first, so that the main points
            // overlap them. Each point is two triangles in a lighter and a darker blue, which
            // makes it look raised. With rho 100 the short ones reach 80 pixels.
            if (rho / 2 < length) {
                for (double t : points) {
                    const double a = t + half_step;
                    fill_polygon(painter, QPolygon({c, point_at(a + 90, length / 6), point_at(a, length)}), c1);
                    fill_polygon(painter, QPolygon({c, point_at(a - 90, length / 6), point_at(a, length)}), c2);
                }
            }
            for (double t : points) {
                fill_polygon(painter, QPolygon({c, point_at(t, rho), point_at(t + half_step, rho / 3)}), c1);
                fill_polygon(painter, QPolygon({c, point_at(t, rho), point_at(t - half_step, rho / 3)}), c2);
            }
        }
        if (m_labels_shown)
            draw_labels(painter, m_labels, palette().color(QPalette::WindowText));
    }
    if (dial)
        draw_rim(painter, QRect(m_cx - m_face_radius, m_cy - m_face_radius, 2 * m_face_radius, 2 * m_face_radius));
    if (picture()) {
        const double a = (m_value - rangeMin()) * per_value_unit(360) + 270;
        draw_picture(painter, picture(), centre(), std::isfinite(a) ? a : 270, m_scale_radius, pictureHScale(),
                     pictureVScale());
    }
    painter.end();
    install_face();
}

void QtCompass::paint_moving_part(QPainter &painter)
{
    if (picture())
        return;
    // The whole range makes one turn, starting at the top: with a range of 0 to 360 the value 90
    // gives angle 180, which points right, to the east.
    double a = per_value_unit(360) * (m_value - rangeMin()) + 90;
    if (!std::isfinite(a))
        a = 90;
    const int rho = m_labels_shown ? m_scale_radius - m_label_extent : m_scale_radius;
    const QPoint c = centre();
    const QPoint north = point_at(a, rho);
    // Mirrors the rounded north tip through the centre, so both halves have the same length and
    // lie on one line. Both tips share the side points, and the darker shade on one side gives the
    // needle a ridge.
    const QPoint south = 2 * c - north;
    const QPoint side1 = point_at(a + 90, m_needle_half_width);
    const QPoint side2 = point_at(a - 90, m_needle_half_width);
    const QColor red = QColor(Qt::red).lighter(120);
    fill_polygon(painter, QPolygon({north, side1, c}), red);
    fill_polygon(painter, QPolygon({north, side2, c}), red.darker(115));
    fill_polygon(painter, QPolygon({south, side1, c}), Qt::white);
    fill_polygon(painter, QPolygon({south, side2, c}), QColor(Qt::white).darker(115));
}
