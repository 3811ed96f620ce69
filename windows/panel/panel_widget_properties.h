#pragma once
// Widget properties by the names that panel files and panel items use. Most
// are the toolkit's own properties; a few names stored in panel files have no
// property of that name in Qt 5 and are mapped here, so every reader and
// writer of panel items agrees on them:
//   "name"                   the object name (stored type "cstring")
//   "paletteForegroundColor" the foreground colour roles of the palette
//   "ownPalette", "ownFont"  Qt::WA_SetPalette and Qt::WA_SetFont
#include <QString>
#include <QVariant>

class QWidget;

namespace panel_properties {

// Whether the widget has the property (a mapped name, a declared or a dynamic
// property).
bool has(const QWidget *widget, const char *name);
// The property's value; invalid when the widget has no such property.
QVariant read(const QWidget *widget, const char *name);
// False for a value the property cannot take: a number or a name that is
// none of an enum property's values (or, for a set of flags, holds a bit or
// a name none of them has), a placement code outside 0 to 5, a number that
// is no whole number of an integer property's range, a number of a double
// property that is not finite or lies outside what the widget draws (the
// tacho's arc: 0 to 360 degrees). Other values are the widget's to take or
// refuse.
bool value_fits(const QWidget *widget, const char *name, const QVariant &value);
// Sets the property; false when the widget refuses the value or it does not
// fit (the property keeps its value then).
bool write(QWidget *widget, const char *name, const QVariant &value);
// The type name under which a panel file stores the property ("string",
// "cstring", "number", "double", "bool", "color", "font", "rect", "size",
// "point", "pixmap", "palette", "cursor", "sizepolicy", "enum", "set"); for
// other types the toolkit's type name; empty when there is no such property.
QString stored_type_name(const QWidget *widget, const char *name);

} // namespace panel_properties
