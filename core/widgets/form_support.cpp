/*
 * Small helpers for the look and size of forms; background reads the Base role, one of those that
 * set_background writes.
 */
#include "core/widgets/form_support.h"

#include <QPalette>
#include <QWidget>

namespace form {

void set_background(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // Widgets paint their background from different roles, so the colour goes into all three.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QColor background(const QWidget *widget)
{
    return widget->palette().color(QPalette::Base);
}

void align_to_top(std::initializer_list<QLayout *> layouts)
{
    for (QLayout *layout : layouts)
        layout->setAlignment(Qt::AlignTop);
}

void resize(QWidget *form, const QSize &size)
{
    // For example, 300x200 with a hint of 350x150 gives 350x200.
    form->resize(size.expandedTo(form->minimumSizeHint()));
}

} // namespace form
