#include "windows/panel/panel_widget_properties.h"

#include "widgets/gauges/qttacho.h"

#include <QColor>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPalette>
#include <QWidget>

#include <climits>
#include <cmath>
#include <cstring>

namespace panel_properties {

namespace {

enum class Mapped { None, Name, ForegroundColor, OwnPalette, OwnFont };

Mapped mapped(const char *name)
{
    if (std::strcmp(name, "name") == 0)
        return Mapped::Name;
    if (std::strcmp(name, "paletteForegroundColor") == 0)
        return Mapped::ForegroundColor;
    if (std::strcmp(name, "ownPalette") == 0)
        return Mapped::OwnPalette;
    if (std::strcmp(name, "ownFont") == 0)
        return Mapped::OwnFont;
    return Mapped::None;
}

const QPalette::ColorRole foreground_roles[] = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText};

// Properties of type int that hold a code of a fixed set: the placement of
// an item's picture, left, centre, right, stretched, centre of the left or
// of the right half (0 to 5).
struct CodedProperty
{
    const char *name;
    int last;
};
const CodedProperty coded_properties[] = {{"pixmapHAlign", 5}, {"pixmapVAlign", 5}};

// Double properties that the widget draws only within bounds: the tacho's
// arc starts and spans within one turn of its dial.
struct BoundedProperty
{
    const char *name;
    double lowest;
    double highest;
};
const BoundedProperty bounded_properties[] = {{"arcStart", 0.0, QtTacho::full_turn},
                                              {"arcSize", 0.0, QtTacho::full_turn}};

// The number a value holds (a number, or a text that reads as one); false
// for a value of another kind.
bool number_of(const QVariant &value, double &number)
{
    bool ok = false;
    number = value.toDouble(&ok);
    return ok;
}

// A whole number from lowest to highest: what an integer property can hold
// (a fraction such as 1.5, or 1e300, is none of its values).
bool whole_within(double number, double lowest, double highest)
{
    return number >= lowest && number <= highest && number == std::floor(number);
}

// Whether a number fits a property that is no enum: an integer property
// takes whole numbers of its range, a double property finite ones, within
// the bounds the widget draws.
bool number_fits(const QMetaProperty &property, const char *name, double number)
{
    switch (property.userType()) {
    case QMetaType::Int:
        return whole_within(number, INT_MIN, INT_MAX);
    case QMetaType::Double:
        for (const BoundedProperty &bounded : bounded_properties)
            if (std::strcmp(name, bounded.name) == 0)
                return number >= bounded.lowest && number <= bounded.highest;
        return std::isfinite(number);
    default:
        return true;
    }
}

} // namespace

bool has(const QWidget *widget, const char *name)
{
    return mapped(name) != Mapped::None || widget->metaObject()->indexOfProperty(name) >= 0 ||
           widget->dynamicPropertyNames().contains(name);
}

bool value_fits(const QWidget *widget, const char *name, const QVariant &value)
{
    if (mapped(name) != Mapped::None)
        return true;
    const int index = widget->metaObject()->indexOfProperty(name);
    if (index < 0)
        return true;
    double number = 0.0;
    const bool numeric = number_of(value, number);
    for (const CodedProperty &coded : coded_properties)
        if (std::strcmp(name, coded.name) == 0)
            return !numeric || whole_within(number, 0, coded.last);
    const QMetaProperty property = widget->metaObject()->property(index);
    if (!property.isEnumType())
        return !numeric || number_fits(property, name, number);
    const QMetaEnum values = property.enumerator();
    if (value.type() == QVariant::String || value.type() == QVariant::ByteArray) {
        // The name of a value (of flags joined by "|").
        bool ok = false;
        const QByteArray key = value.toByteArray();
        if (property.isFlagType())
            values.keysToValue(key.constData(), &ok);
        else
            values.keyToValue(key.constData(), &ok);
        return ok;
    }
    if (!numeric)
        return true;
    if (!whole_within(number, INT_MIN, INT_MAX))
        return false;
    const int code = int(number);
    if (!property.isFlagType())
        return values.valueToKey(code) != nullptr;
    // A set of flags: every bit one of the flags'.
    uint all = 0;
    for (int key = 0; key < values.keyCount(); ++key)
        all |= uint(values.value(key));
    return (uint(code) & ~all) == 0;
}

QVariant read(const QWidget *widget, const char *name)
{
    switch (mapped(name)) {
    case Mapped::Name:
        return widget->objectName().toUtf8();
    case Mapped::ForegroundColor:
        return widget->palette().color(QPalette::WindowText);
    case Mapped::OwnPalette:
        return widget->testAttribute(Qt::WA_SetPalette);
    case Mapped::OwnFont:
        return widget->testAttribute(Qt::WA_SetFont);
    case Mapped::None:
        break;
    }
    return widget->property(name);
}

bool write(QWidget *widget, const char *name, const QVariant &value)
{
    switch (mapped(name)) {
    case Mapped::Name:
        widget->setObjectName(value.toString());
        return true;
    case Mapped::ForegroundColor: {
        const QColor colour = value.value<QColor>();
        if (!colour.isValid())
            return false;
        QPalette palette = widget->palette();
        for (QPalette::ColorRole role : foreground_roles)
            palette.setColor(role, colour);
        widget->setPalette(palette);
        return true;
    }
    case Mapped::OwnPalette:
        widget->setAttribute(Qt::WA_SetPalette, value.toBool());
        return true;
    case Mapped::OwnFont:
        widget->setAttribute(Qt::WA_SetFont, value.toBool());
        return true;
    case Mapped::None:
        break;
    }
    // A number outside an enum would reach the widget as no value of its enum.
    if (!value_fits(widget, name, value))
        return false;
    // Qt turns the name of an enum value (or flags joined by "|") into the
    // value from a QString only: a file's cstring would be refused.
    const int index = widget->metaObject()->indexOfProperty(name);
    if (value.type() == QVariant::ByteArray && index >= 0 && widget->metaObject()->property(index).isEnumType())
        return widget->setProperty(name, QString::fromLatin1(value.toByteArray()));
    return widget->setProperty(name, value) || widget->dynamicPropertyNames().contains(name);
}

QString stored_type_name(const QWidget *widget, const char *name)
{
    switch (mapped(name)) {
    case Mapped::Name:
        return QStringLiteral("cstring");
    case Mapped::ForegroundColor:
        return QStringLiteral("color");
    case Mapped::OwnPalette:
    case Mapped::OwnFont:
        return QStringLiteral("bool");
    case Mapped::None:
        break;
    }
    const int index = widget->metaObject()->indexOfProperty(name);
    if (index >= 0) {
        const QMetaProperty property = widget->metaObject()->property(index);
        if (property.isFlagType())
            return QStringLiteral("set");
        if (property.isEnumType())
            return QStringLiteral("enum");
    }
    const QVariant value = widget->property(name);
    switch (int(value.type())) {
    case QVariant::Invalid:
        return QString();
    case QVariant::String:
        return QStringLiteral("string");
    case QVariant::ByteArray:
        return QStringLiteral("cstring");
    case QVariant::Int:
    case QVariant::UInt:
        return QStringLiteral("number");
    case QVariant::Double:
        return QStringLiteral("double");
    case QVariant::Bool:
        return QStringLiteral("bool");
    case QVariant::Color:
        return QStringLiteral("color");
    case QVariant::Font:
        return QStringLiteral("font");
    case QVariant::Rect:
        return QStringLiteral("rect");
    case QVariant::Size:
        return QStringLiteral("size");
    case QVariant::Point:
        return QStringLiteral("point");
    case QVariant::Pixmap:
        return QStringLiteral("pixmap");
    case QVariant::Palette:
        return QStringLiteral("palette");
    case QVariant::Cursor:
        return QStringLiteral("cursor");
    case QVariant::SizePolicy:
        return QStringLiteral("sizepolicy");
    default:
        return QString::fromLatin1(value.typeName());
    }
}

} // namespace panel_properties
