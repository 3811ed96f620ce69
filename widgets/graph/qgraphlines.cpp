#include "widgets/graph/qgraphlines.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The pixels of a 32-bit image and the part of it lines may set.
struct RasterTarget {
    quint32 *pixels;
    int stride;
    QRect bounds;
    QRect clip;
    quint32 colour;

    RasterTarget(uchar *bits, const QImage &image, const QRect &clip_rect, QRgb rgb)
        : pixels(reinterpret_cast<quint32 *>(bits)), stride(image.bytesPerLine() / 4), bounds(image.rect()),
          clip(clip_rect & image.rect()), colour(0xff000000u | rgb)
    {}

    // A 16.16 fixed-point quotient of two 26.6 numbers, as the engine rounds it.
    static int fixed_div(int x, int y)
    {
        if (std::abs(x) > 0x7fff)
            return int(qint64(x) * 65536 / y);
        return x * 65536 / y;
    }

    // Sets the pixels of the line from a to b (ends included) the raster
    // engine sets for a one-pixel pen with caps: the ends are moved out by half
    // a pixel along the major direction and the minor coordinate is stepped
    // in 16.16 fixed point from there.
    void line(QPoint a, QPoint b)
    {
        if (a == b) {
            if (clip.contains(a))
                pixels[a.y() * stride + a.x()] = colour;
            return;
        }
        int x1 = a.x() * 64, y1 = a.y() * 64, x2 = b.x() * 64, y2 = b.y() * 64;
        if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
            if (y1 > y2) {
                std::swap(x1, x2);
                std::swap(y1, y2);
            }
            const int xinc = fixed_div(x2 - x1, y2 - y1);
            int x = x1 * 1024 - (xinc >> 1);
            y1 -= 32;
            y2 += 32;
            int y = (y1 + 32) >> 6;
            int end = (y2 + 32) >> 6;
            x += ((y * 64) + (xinc > 0 ? 32 : 0) - y1) * xinc >> 6;
            if (y < clip.top()) {
                x += (clip.top() - y) * xinc;
                y = clip.top();
            }
            end = std::min(end, clip.bottom() + 1);
            const int left = clip.left(), right = clip.right();
            for (; y < end; ++y, x += xinc) {
                const int column = x >> 16;
                if (column >= left && column <= right)
                    pixels[y * stride + column] = colour;
            }
        } else {
            if (x1 > x2) {
                std::swap(x1, x2);
                std::swap(y1, y2);
            }
            const int yinc = fixed_div(y2 - y1, x2 - x1);
            int y = y1 * 1024 - (yinc >> 1);
            x1 -= 32;
            x2 += 32;
            int x = (x1 + 32) >> 6;
            int end = (x2 + 32) >> 6;
            y += ((x * 64) + (yinc > 0 ? 32 : 0) - x1) * yinc >> 6;
            if (x < clip.left()) {
                y += (clip.left() - x) * yinc;
                x = clip.left();
            }
            end = std::min(end, clip.right() + 1);
            const int top = clip.top(), bottom = clip.bottom();
            for (; x < end; ++x, y += yinc) {
                const int row = y >> 16;
                if (row >= top && row <= bottom)
                    pixels[row * stride + x] = colour;
            }
        }
    }

    // The pixels of a horizontal or vertical line from a to b (a left of or
    // above b) that the engine sets for a width-0 Qt::DotLine pen: one pixel
    // on, two off, counted from a.
    void dotted(QPoint a, QPoint b)
    {
        if (a.y() == b.y()) {
            if (a.y() < clip.top() || a.y() > clip.bottom())
                return;
            const int end = std::min(b.x(), clip.right());
            quint32 *row = pixels + a.y() * stride;
            for (int x = first_dot(a.x(), clip.left()); x <= end; x += 3)
                row[x] = colour;
        } else {
            if (a.x() < clip.left() || a.x() > clip.right())
                return;
            const int end = std::min(b.y(), clip.bottom());
            for (int y = first_dot(a.y(), clip.top()); y <= end; y += 3)
                pixels[y * stride + a.x()] = colour;
        }
    }

    // The first dot at or after from of a line whose dots start at start.
    static int first_dot(int start, int from)
    {
        return from <= start ? start : start + (from - start + 2) / 3 * 3;
    }
};

bool direct_format(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// The image the painter paints on and the offset of its logical coordinates
// there, when writing pixels directly gives what the painter would draw.
QImage *direct_target(QPainter &painter, QPoint &offset)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(engine->paintDevice());
    if (!direct_format(image->format()) || painter.testRenderHint(QPainter::Antialiasing) ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy()))
        return nullptr;
    offset = QPoint(int(transform.dx()), int(transform.dy()));
    return image;
}

// QRect::contains is not inlined; this runs twice a line.
bool inside(const QRect &rect, QPoint point)
{
    return point.x() >= rect.left() && point.x() <= rect.right() && point.y() >= rect.top() &&
           point.y() <= rect.bottom();
}

// A horizontal or vertical line drawn rightwards or downwards (or a point).
bool dotted_in_order(const QLine &line)
{
    return (line.y1() == line.y2() && line.x1() < line.x2()) || (line.x1() == line.x2() && line.y1() < line.y2());
}

} // namespace

bool graph_raster_line(QImage &image, const QRect &clip, QRgb colour, const QLine &line)
{
    if (!direct_format(image.format()) || !image.rect().contains(line.p1()) || !image.rect().contains(line.p2()))
        return false;
    RasterTarget(image.bits(), image, clip, colour).line(line.p1(), line.p2());
    return true;
}

bool graph_raster_dotted_line(QImage &image, const QRect &clip, QRgb colour, const QLine &line)
{
    if (!direct_format(image.format()) || !image.rect().contains(line.p1()) || !image.rect().contains(line.p2()) ||
        !dotted_in_order(line))
        return false;
    RasterTarget(image.bits(), image, clip, colour).dotted(line.p1(), line.p2());
    return true;
}

namespace {

// Writes the lines it can straight into the painter's image with the opaque
// colour (as a width-0 dotted pen with dotted) and answers the rest, all of
// them when the painter's target is not an image fit for it.
void draw_direct(QPainter &painter, const QRect &clip, QRgb colour, bool dotted, const QLine *lines, int count,
                 QVarLengthArray<QLine, 256> &rest)
{
    QPoint offset;
    QImage *image = direct_target(painter, offset);
    if (!image) {
        rest.append(lines, count);
        return;
    }
    // The engine writes through the same pointer: bits() could detach the
    // image from the buffer being painted on.
    RasterTarget target(const_cast<uchar *>(image->constBits()), *image, clip.translated(offset), colour);
    for (int i = 0; i < count; ++i) {
        const QPoint a = lines[i].p1() + offset, b = lines[i].p2() + offset;
        if (!inside(target.bounds, a) || !inside(target.bounds, b) || (dotted && !dotted_in_order(lines[i])))
            rest.append(lines[i]);
        else if (dotted)
            target.dotted(a, b);
        else
            target.line(a, b);
    }
}

void draw_with_painter(QPainter &painter, const QRect &clip, const QPen &pen, const QLine *lines, int count)
{
    painter.save();
    painter.setClipRect(clip);
    painter.setPen(pen);
    painter.drawLines(lines, count);
    painter.restore();
}

} // namespace

void graph_draw_lines(QPainter &painter, const QRect &clip, const QPen &pen, const QLine *lines, int count)
{
    const bool dotted = pen.style() == Qt::DotLine && pen.width() == 0;
    QVarLengthArray<QLine, 256> rest;
    if (pen.color().alpha() == 255 && pen.brush().style() == Qt::SolidPattern &&
        (pen.style() == Qt::SolidLine || dotted) && pen.width() <= 1 && pen.capStyle() != Qt::FlatCap) {
        draw_direct(painter, clip, pen.color().rgb(), dotted, lines, count, rest);
        lines = rest.constData();
        count = rest.size();
    }
    if (count > 0)
        draw_with_painter(painter, clip, pen, lines, count);
}

void graph_fill_rect(QPainter &painter, const QRect &rect, const QColor &colour)
{
    // Wider rectangles go to the engine, whose row fill is quicker than a loop.
    const int narrow = 8;
    QPoint offset;
    QImage *image = rect.width() <= narrow && colour.alpha() == 255 ? direct_target(painter, offset) : nullptr;
    const QRect target = rect.translated(offset);
    if (!image || !image->rect().contains(target)) {
        painter.fillRect(rect, colour);
        return;
    }
    const quint32 pixel = 0xff000000u | colour.rgb();
    const int stride = image->bytesPerLine() / 4;
    // Written through the engine's own pointer, as the lines are.
    quint32 *row = reinterpret_cast<quint32 *>(const_cast<uchar *>(image->constBits())) + target.top() * stride;
    for (int y = target.top(); y <= target.bottom(); ++y, row += stride) {
        for (int x = target.left(); x <= target.right(); ++x)
            row[x] = pixel;
    }
}

void graph_draw_lines(QPainter &painter, const QRect &clip, const QColor &colour, const QLine *lines, int count)
{
    if (colour.alpha() != 255) {
        draw_with_painter(painter, clip, QPen(colour), lines, count);
        return;
    }
    QVarLengthArray<QLine, 256> rest;
    draw_direct(painter, clip, colour.rgb(), false, lines, count, rest);
    if (!rest.isEmpty())
        draw_with_painter(painter, clip, QPen(colour), rest.constData(), rest.size());
}
