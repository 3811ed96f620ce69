#pragma once
// What the forms drawn in Qt Designer cannot say themselves and the
// hand-written dialogs share: the margin of a form's top-level layout, named
// widgets, background colours, the top alignment of a group box's layout and
// the rule for a dialog's initial size.
#include <QColor>
#include <QLayout>
#include <QSize>
#include <QString>
#include <initializer_list>

class QWidget;

namespace form {

// The margin of the forms' top-level layouts and of their tab pages.
constexpr int margin = 11;

// A widget of a hand-written dialog, created on its parent with its object name.
template <class Widget>
Widget *named(QWidget *parent, const char *name)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The colour of the widget's background (then painted), and the colour
// set_background (or a form's palette) gave it.
void set_background(QWidget *widget, const QColor &colour);
QColor background(const QWidget *widget);

// Designer cannot align a layout itself: the forms' group boxes keep their
// contents at the top through this.
void align_to_top(std::initializer_list<QLayout *> layouts);

// Resizes the dialog to the given size, never below its minimum size hint
// in either direction.
void resize(QWidget *form, const QSize &size);

} // namespace form
