#include "widgets/graph/qgraphlines.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QColor colour(255, 170, 0);

// The line as QPainter draws it with the graph's pen, and as written directly.
QImage painted(const QImage &blank, const QRect &clip, const QLine &line)
{
    QImage image = blank;
    QPainter painter(&image);
    painter.setClipRect(clip);
    painter.setPen(colour);
    painter.drawLine(line);
    return image;
}

QImage rastered(const QImage &blank, const QRect &clip, const QLine &line)
{
    QImage image = blank;
    EXPECT_TRUE(graph_raster_line(image, clip, colour.rgb(), line));
    return image;
}

// Every slope around a point (short lines of every direction, both ways),
// lines across the image and lines that the clip cuts.
std::vector<QLine> sample_lines(QSize size)
{
    std::vector<QLine> lines;
    const QPoint centre(size.width() / 2, size.height() / 2);
    for (int dx = -25; dx <= 25; ++dx) {
        for (int dy = -25; dy <= 25; ++dy)
            lines.emplace_back(centre, centre + QPoint(dx, dy));
    }
    QRandomGenerator random(68);
    for (int i = 0; i < 1500; ++i)
        lines.emplace_back(QPoint(random.bounded(size.width()), random.bounded(size.height())),
                           QPoint(random.bounded(size.width()), random.bounded(size.height())));
    return lines;
}

TEST(GraphLines, WrittenPixelsAreThoseQPainterDraws)
{
    const QSize size(160, 120);
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage blank(size, format);
        blank.fill(Qt::black);
        for (const QRect &clip : {QRect(QPoint(0, 0), size), QRect(37, 21, 50, 64), QRect(80, 0, 1, 120)}) {
            int differing = 0;
            for (const QLine &line : sample_lines(size)) {
                if (painted(blank, clip, line) != rastered(blank, clip, line) && ++differing <= 5)
                    ADD_FAILURE() << "format " << format << " clip " << clip.x() << "," << clip.y() << " "
                                  << clip.width() << "x" << clip.height() << ": line " << line.x1() << ","
                                  << line.y1() << " - " << line.x2() << "," << line.y2();
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST(GraphLines, LineBeyondTheImageIsLeftToThePainter)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QImage blank = image;
    EXPECT_FALSE(graph_raster_line(image, image.rect(), colour.rgb(), QLine(5, 5, 50, 10)));
    EXPECT_FALSE(graph_raster_line(image, image.rect(), colour.rgb(), QLine(5, -1, 5, 10)));
    EXPECT_TRUE(image == blank);

    // graph_draw_lines hands such a line to the painter: drawn as drawLines draws it.
    QImage direct = blank, reference = blank;
    const QLine lines[] = {QLine(5, 5, 50, 10), QLine(2, 2, 30, 20), QLine(-10, 40, 20, -5)};
    {
        QPainter painter(&direct);
        graph_draw_lines(painter, QRect(1, 1, 35, 25), colour, lines, 3);
    }
    {
        QPainter painter(&reference);
        painter.setClipRect(QRect(1, 1, 35, 25));
        painter.setPen(colour);
        painter.drawLines(lines, 3);
    }
    EXPECT_TRUE(direct == reference);
}

} // namespace
