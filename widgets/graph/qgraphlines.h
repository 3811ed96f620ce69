#pragma once
// Line drawing for the graph's curves. A repaint draws thousands of short
// lines between integer points; the raster engine spends most of that time in
// per-line set-up and per-pixel span handling. Where the picture is pixel-
// aligned (a raster painter on a 32-bit image, no scaling, no antialiasing,
// an opaque colour) the lines are written straight into the image, pixel for
// pixel as QPainter::drawLines would set them with a one-pixel pen.
#include <QColor>
#include <QLine>
#include <QPen>
#include <QRect>

class QImage;
class QPainter;

// Draws the lines with pen, clipped to clip (in the painter's logical
// coordinates); the painter's own clip is not read. Written directly: a
// solid one-pixel pen, and a width-0 dotted one on lines drawn rightwards or
// downwards (the grid's); other pens go to QPainter::drawLines.
void graph_draw_lines(QPainter &painter, const QRect &clip, const QPen &pen, const QLine *lines, int count);
// The same with a solid one-pixel pen of colour, without making the pen
// where the lines are written directly.
void graph_draw_lines(QPainter &painter, const QRect &clip, const QColor &colour, const QLine *lines, int count);
// Fills rect (in the painter's logical coordinates, inside the painter's
// clip) as QPainter::fillRect does. A narrow one in an opaque colour on an
// image fit for the lines is written straight into it: for a strip of a few
// columns the engine's set-up of every row costs more than its pixels.
void graph_fill_rect(QPainter &painter, const QRect &rect, const QColor &colour);

// The direct way for one line: writes it into image (32 bits a pixel),
// clipped to clip (in image pixels), with the opaque colour. A line with an
// end outside the image is not drawn and answers false: its pixels depend on
// how the raster engine cuts it at the image's edges.
bool graph_raster_line(QImage &image, const QRect &clip, QRgb colour, const QLine &line);
// The same for a line in a width-0 Qt::DotLine pen; false also for a line
// that is not horizontal or vertical or is drawn leftwards or upwards.
bool graph_raster_dotted_line(QImage &image, const QRect &clip, QRgb colour, const QLine &line);
