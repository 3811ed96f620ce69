#pragma once
// The pictures of the windows' 16 x 16 icons as the tests look at them.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPoint>

#include <algorithm>
#include <cstdlib>
#include <functional>

inline QImage icon_image(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The largest difference of a channel (alpha too) between a pixel of `a` and
// the pixel of `b` the mirror takes it to. Antialiasing rounds the two sides
// of an edge a little differently: a few steps at most (icon_rounding).
inline int mirror_difference(const QImage &a, const QImage &b, const std::function<QPoint(int, int)> &mirror)
{
    int most = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(mirror(x, y));
            most = std::max({most, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                             std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
        }
    return most;
}

inline int mirror_difference(const QImage &image, const std::function<QPoint(int, int)> &mirror)
{
    return mirror_difference(image, image, mirror);
}

constexpr int icon_rounding = 16;
inline QPoint left_right(int x, int y) { return QPoint(15 - x, y); }
inline QPoint top_bottom(int x, int y) { return QPoint(x, 15 - y); }
