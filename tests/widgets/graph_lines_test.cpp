/*
 * Checks that pixels written directly into a QImage equal those QPainter produces for the same
 * line or fill. painted and rastered each draw one line on their own copy of a blank image, and
 * the first test compares the copies for thousands of lines, two 32-bit formats and three clips.
 * The other tests cover the lines that the raster functions refuse by returning false, and the two
 * functions that choose between direct writing and the painter. The random lines come from fixed
 * seeds, so the lists are the same on each run.
 */
#include "widgets/graph/qgraphlines.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QColor colour(255, 170, 0);
// Width 0 makes the pen cosmetic: it stays one pixel wide under any transformation.
const QPen grid_pen(colour, 0, Qt::DotLine);

using RasterLine = bool (*)(QImage &, const QRect &, QRgb, const QLine &);

// The line as QPainter draws it with the pen, and as written directly.
QImage painted(const QImage &blank, const QRect &clip, const QPen &pen, const QLine &line)
{
    // QImage shares its data until the first write, so drawing detaches this copy and blank can
    // serve for the next line.
    QImage image = blank;
    QPainter painter(&image);
    painter.setClipRect(clip);
    painter.setPen(pen);
    painter.drawLine(line);
    return image;
}

QImage rastered(const QImage &blank, const QRect &clip, RasterLine raster, const QLine &line)
{
    QImage image = blank;
    // The line lists hold only lines that the raster function has to accept; a refusal would
    // otherwise show up merely as a differing image.
    EXPECT_TRUE(raster(image, clip, colour.rgb(), line));
    return image;
}

// Every slope around a point (short lines of every direction, both ways),
// lines across the image and lines that the clip cuts.
std::vector<QLine> any_lines(QSize size)
{
    std::vector<QLine> lines;
    const QPoint centre(size.width() / 2, size.height() / 2);
    // These are 51 x 51 lines, among them the single point where dx and dy are 0. In the 160 x 120
    // image they start at (80, 60) and stay within columns 55 to 105 and rows 35 to 85.
    for (int dx = -25; dx <= 25; ++dx) {
        for (int dy = -25; dy <= 25; ++dy)
            lines.emplace_back(centre, centre + QPoint(dx, dy));
    }
    // bounded(n) gives 0 to n - 1, so both ends lie inside the image, as the raster function
    // requires.
    QRandomGenerator random(68);
    for (int i = 0; i < 1500; ++i)
        lines.emplace_back(QPoint(random.bounded(size.width()), random.bounded(size.height())),
                           QPoint(random.bounded(size.width()), random.bounded(size.height())));
    return lines;
}

// Grid lines: horizontal ones drawn rightwards and vertical ones downwards,
// of every length from 1 pixel and from every start.
std::vector<QLine> grid_lines(QSize size)
{
    std::vector<QLine> lines;
    QRandomGenerator random(5);
    for (int length = 1; length < 40; ++length) {
        for (int i = 0; i < 6; ++i) {
            // The start leaves room for the length: in 160 columns a length of 39 allows x from 0
            // to 120, and the line ends at column 159 at most.
            const int x = random.bounded(size.width() - length), y = random.bounded(size.height() - length);
            lines.emplace_back(x, y, x + length, y);
            lines.emplace_back(x, y, x, y + length);
        }
    }
    // The random lengths stop at 39, so lines from edge to edge have to be added by hand.
    lines.emplace_back(0, 7, size.width() - 1, 7);
    lines.emplace_back(9, 0, 9, size.height() - 1);
    return lines;
}

TEST(GraphLines, WrittenPixelsAreThoseQPainterDraws)
{
    const QSize size(160, 120);
    const struct {
        const char *name;
        QPen pen;
        RasterLine raster;
        std::vector<QLine> lines;
    } cases[] = {{"solid", QPen(colour), graph_raster_line, any_lines(size)},
                 {"dotted", grid_pen, graph_raster_dotted_line, grid_lines(size)}};
    for (const auto &pen_case : cases) {
        for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            QImage blank(size, format);
            blank.fill(Qt::black);
            // The clips are the whole image, a part inside it and the single column 80, which is
            // the one where the short lines of any_lines start.
            for (const QRect &clip : {QRect(QPoint(0, 0), size), QRect(37, 21, 50, 64), QRect(80, 0, 1, 120)}) {
                int differing = 0;
                // Only the first five differing lines of a clip are reported one by one; the rest
                // are counted, and the check after the loop gives the total.
                for (const QLine &line : pen_case.lines) {
                    if (painted(blank, clip, pen_case.pen, line) != rastered(blank, clip, pen_case.raster, line) &&
                        ++differing <= 5)
                        ADD_FAILURE() << pen_case.name << " format " << format << " clip " << clip.x() << ","
                                      << clip.y() << " " << clip.width() << "x" << clip.height() << ": line "
                                      << line.x1() << "," << line.y1() << " - " << line.x2() << "," << line.y2();
                }
                EXPECT_EQ(differing, 0) << pen_case.name;
            }
        }
    }
}

TEST(GraphLines, LinesTheImageCannotTakeAreLeftToThePainter)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QImage blank = image;
    // Column 50 is outside the 40 columns, and row -1 below is outside as well. The dotted
    // function also refuses lines inside the image when they run leftwards or slanted.
    EXPECT_FALSE(graph_raster_line(image, image.rect(), colour.rgb(), QLine(5, 5, 50, 10)));
    EXPECT_FALSE(graph_raster_line(image, image.rect(), colour.rgb(), QLine(5, -1, 5, 10)));
    EXPECT_FALSE(graph_raster_dotted_line(image, image.rect(), colour.rgb(), QLine(20, 5, 10, 5)));
    EXPECT_FALSE(graph_raster_dotted_line(image, image.rect(), colour.rgb(), QLine(2, 2, 10, 5)));
    // A refused line is drawn by the painter afterwards, so no part of it may have been written
    // already.
    EXPECT_TRUE(image == blank);

    // graph_draw_lines hands such lines to the painter and writes the others
    // where the painter's translation puts them: all as drawLines draws them.
    const QLine lines[] = {QLine(5, 5, 50, 10), QLine(2, 2, 30, 20), QLine(-10, 40, 20, -5), QLine(20, 9, 3, 9),
                           QLine(4, 3, 4, 25)};
    // Moved by (3, 2), the lines cover both ways: the first leaves the image at column 53, the
    // second fits for the solid pen, and the fourth runs leftwards, which the dotted function
    // refuses.
    for (const QPen &pen : {QPen(colour), grid_pen}) {
        QImage direct = blank, reference = blank;
        {
            QPainter painter(&direct);
            painter.translate(3, 2);
            // The clip is given in the painter's translated coordinates, as setClipRect takes it
            // below: its corner (1, 1) is pixel (4, 3).
            graph_draw_lines(painter, QRect(1, 1, 35, 25), pen, lines, 5);
        }
        {
            QPainter painter(&reference);
            painter.translate(3, 2);
            painter.setClipRect(QRect(1, 1, 35, 25));
            painter.setPen(pen);
            painter.drawLines(lines, 5);
        }
        EXPECT_TRUE(direct == reference) << pen.style();
        if (pen.style() == Qt::SolidLine) {
            QImage by_colour = blank;
            QPainter painter(&by_colour);
            painter.translate(3, 2);
            graph_draw_lines(painter, QRect(1, 1, 35, 25), colour, lines, 5);
            // by_colour is compared while the painter is still in scope, so painting must be ended
            // explicitly; the blocks above end it by destroying the painter.
            painter.end();
            EXPECT_TRUE(by_colour == reference) << "drawn with the colour alone";
        }
    }
}

// Narrow fills are written directly where the painter paints on a 32-bit
// image with an opaque colour, others by the painter: all as
// QPainter::fillRect fills.
TEST(GraphLines, FillsAreThoseQPainterMakes)
{
    const struct {
        const char *name;
        QImage::Format format;
        QColor fill;
        QRect rect;
    } cases[] = {
        {"one column", QImage::Format_RGB32, colour, QRect(33, 0, 1, 28)},
        {"narrow", QImage::Format_ARGB32_Premultiplied, colour, QRect(2, 3, 8, 25)},
        {"wide", QImage::Format_RGB32, colour, QRect(0, 0, 37, 28)},
        {"16 bits", QImage::Format_RGB16, colour, QRect(2, 3, 3, 11)},
        {"translucent", QImage::Format_RGB32, QColor(0, 0, 255, 100), QRect(2, 3, 3, 11)},
        {"beyond the image", QImage::Format_RGB32, colour, QRect(35, 20, 5, 20)},
    };
    for (const auto &c : cases) {
        QImage blank(40, 30, c.format);
        // A background that is not black lets the translucent case show whether the fill is
        // blended with what was there.
        blank.fill(Qt::darkGreen);
        QImage direct = blank, reference = blank;
        // Both images get the same translation and clip, and each painter is destroyed at the end
        // of its round, before the comparison.
        for (QImage *image : {&direct, &reference}) {
            QPainter painter(image);
            painter.translate(3, 2);
            painter.setClipRect(c.rect);
            if (image == &direct)
                graph_fill_rect(painter, c.rect, c.fill);
            else
                painter.fillRect(c.rect, c.fill);
        }
        EXPECT_TRUE(direct == reference) << c.name;
    }
}

} // namespace
