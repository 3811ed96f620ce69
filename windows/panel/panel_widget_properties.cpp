#include "windows/panel/panel_widget_properties.h"

#include <QColor>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPalette>
#include <QWidget>

#include <climits>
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

// The number a value gives an enum property, or false when it gives none.
bool enum_number(const QVariant &value, qint64 &number)
{
    switch (int(value.type())) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
    case QVariant::Bool: {
        bool ok = false;
        number = value.toLongLong(&ok);
        return ok;
    }
    default:
        return false;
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
    for (const CodedProperty &coded : coded_properties) {
        if (std::strcmp(name, coded.name) == 0 && widget->metaObject()->indexOfProperty(name) >= 0) {
            bool ok = false;
            const qint64 code = value.toLongLong(&ok);
            return !ok || (code >= 0 && code <= coded.last);
        }
    }
    const int index = widget->metaObject()->indexOfProperty(name);
    if (index < 0)
        return true;
    const QMetaProperty property = widget->metaObject()->property(index);
    if (!property.isEnumType())
        return true;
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
    qint64 number = 0;
    if (!enum_number(value, number))
        return true;
    if (number < INT_MIN || number > INT_MAX)
        return false;
    if (!property.isFlagType())
        return values.valueToKey(int(number)) != nullptr;
    // A set of flags: every bit one of the flags'.
    uint all = 0;
    for (int key = 0; key < values.keyCount(); ++key)
        all |= uint(values.value(key));
    return (uint(number) & ~all) == 0;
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
