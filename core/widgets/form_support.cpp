#include "core/widgets/form_support.h"

#include <QFrame>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

namespace form {

void set_object_name(QWidget *form, const char *name, const char *class_name)
{
    form->setObjectName(QString::fromLatin1(name && *name ? name : class_name));
}

void set_font(QWidget *widget, int point_size, int weight)
{
    QFont font = widget->font();
    font.setPointSize(point_size);
    if (weight >= 0)
        font.setWeight(weight);
    widget->setFont(font);
}

void set_foreground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

void set_background(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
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
    form->resize(size.expandedTo(form->minimumSizeHint()));
}

QFrame *horizontal_line(QWidget *parent, const char *name)
{
    auto *line = named<QFrame>(parent, name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLineEdit *read_only_edit(QWidget *parent, const char *name)
{
    auto *edit = named<QLineEdit>(parent, name);
    edit->setReadOnly(true);
    return edit;
}

QPushButton *icon_button(QWidget *parent, const char *name, const QPixmap &icon)
{
    auto *button = named<QPushButton>(parent, name);
    button->setIcon(icon);
    return button;
}

QTreeWidget *list_view(QWidget *parent, const char *name, int columns, bool root_decorated)
{
    auto *list = named<QTreeWidget>(parent, name);
    list->setColumnCount(columns);
    list->setRootIsDecorated(root_decorated);
    return list;
}

} // namespace form
