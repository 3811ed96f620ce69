/*
 * Paints the small button icons with QPainter on transparent pixmaps, so a QGuiApplication has to
 * exist before they are called. Both folder icons share draw_folder() and differ in the row where
 * the folder starts.
 */
#include "forms/interface_settings_form.h"

#include <QPainter>
#include <QPushButton>

namespace {

// Columns run from 0 to 15 and rows from 0 to 12; the folder's front uses both limits.
constexpr QSize icon_size(16, 13);

// An open folder whose back starts at the row top and whose front leans out to the right.
void draw_folder(QPainter &painter, int top)
{
    painter.setPen(QColor(128, 96, 0));
    painter.setBrush(QColor(255, 220, 64));
    painter.drawPolygon(QPolygon(
        {QPoint(1, top), QPoint(5, top), QPoint(6, top + 2), QPoint(12, top + 2), QPoint(12, 12), QPoint(1, 12)}));
    // Painted second so that it covers the lower part of the back. With top 4 it starts at row 8,
    // with top 2 at row 6.
    painter.setBrush(QColor(255, 240, 128));
    painter.drawPolygon(QPolygon({QPoint(3, top + 4), QPoint(15, top + 4), QPoint(12, 12), QPoint(1, 12)}));
}

} // namespace

QPixmap form::script_icon()
{
    QPixmap pixmap(icon_size);
    // A new pixmap has undefined content, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Starting at row 4 leaves the rows above to the arrow.
    draw_folder(painter, 4);
    // The bent arrow: up from the folder, then to the right.
    painter.setPen(Qt::black);
    painter.drawLine(8, 4, 8, 1);
    painter.drawLine(8, 1, 13, 1);
    painter.drawLine(13, 1, 11, 0);
    painter.drawLine(13, 1, 11, 2);
    return pixmap;
}

QPixmap form::open_icon()
{
    QPixmap pixmap(icon_size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw_folder(painter, 2);
    return pixmap;
}

QPixmap form::menu_icon()
{
    QPixmap pixmap(icon_size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Without a pen only the filled area is painted, with no outline around it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygon({QPoint(5, 2), QPoint(11, 6), QPoint(5, 10)}));
    return pixmap;
}

// The pointers are used unchecked, so none may be null.
void form::set_icon(std::initializer_list<QPushButton *> buttons, const QPixmap &icon)
{
    for (QPushButton *button : buttons)
        button->setIcon(icon);
}
