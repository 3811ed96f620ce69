/*
 * Turns a panel into the XML text of a panel file and builds panel items from such text again.
 * Writing goes from panel_file_text through the panel's items to write_value, with a Writer
 * collecting the lines. Reading goes through PanelFileReader::parse, which places an XML stream
 * reader on the root element and hands it to a Descent whose functions call one another as the
 * elements nest. Finished items gather in the reader until take_items hands them over; an XML
 * error empties them again. Values a widget does not accept are collected by RefusedPanelValues
 * and become warnings, not errors.
 */
#include "windows/panel/panel_file.h"

#include "settings/qtb_config.h"
#include "settings/text_util.h"
#include "windows/panel/panel_item_type_info.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/panel_widget_properties.h"
#include "windows/panel/vyr_panel.h"
#include "windows/panel/vyr_panel_item.h"
#include "windows/panel/vyr_panel_window.h"
#include "windows/panel/vyr_script_activation.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <QXmlStreamReader>

// Maps the variant's own type to the kinds that can be stored. A variant of another type, an
// invalid one included, gives None; write_value then writes no value element, and on reading such
// a property leaves the widget as it is.
PanelValueType panel_value_type(const QVariant &value)
{
    switch (int(value.type())) {
    case QVariant::String:
        return PanelValueType::String;
    case QVariant::Rect:
        return PanelValueType::Rect;
    case QVariant::Color:
        return PanelValueType::Color;
    case QVariant::Font:
        return PanelValueType::Font;
    case QVariant::StringList:
        return PanelValueType::StringList;
    case QVariant::Double:
        return PanelValueType::Double;
    case QVariant::Int:
        return PanelValueType::Int;
    case QVariant::UInt:
        return PanelValueType::UInt;
    case QVariant::Bool:
        return PanelValueType::Bool;
    case QVariant::ByteArray:
        return PanelValueType::CString;
    default:
        return PanelValueType::None;
    }
}

// These texts go into the "type" entry of the workspace configuration, where the reading side
// compares them literally, so changing one makes saved configurations unreadable for that type.
// The panel file's tags are spelled out separately in write_value.
const char *panel_value_type_name(PanelValueType type)
{
    switch (type) {
    case PanelValueType::String:
        return "string";
    case PanelValueType::Rect:
        return "rect";
    case PanelValueType::Color:
        return "QColor";
    case PanelValueType::Font:
        return "QFont";
    case PanelValueType::StringList:
        return "QStringList";
    case PanelValueType::Double:
        return "double";
    case PanelValueType::Int:
        return "int";
    case PanelValueType::UInt:
        return "uint";
    case PanelValueType::Bool:
        return "bool";
    case PanelValueType::CString:
        return "cstring";
    case PanelValueType::None:
        break;
    }
    return "";
}

bool panel_property_is_stored(const QWidget *widget, const QString &name, const QVariant &value)
{
    // Qt sets WA_SetPalette once a widget has been given a palette of its own. Without it the
    // colour is merely inherited, and storing it would freeze the present surroundings into the
    // panel.
    if (name == QLatin1String("paletteForegroundColor") && value.type() == QVariant::Color)
        return widget->testAttribute(Qt::WA_SetPalette);
    // The same holds for fonts, here by the value's type and not by the property's name: a font is
    // stored if it was set on this widget itself.
    if (value.type() == QVariant::Font)
        return widget->testAttribute(Qt::WA_SetFont);
    return true;
}

// Gives true when the value may be written. Otherwise it records the place, the property and the
// value's text for take_warnings and gives false, upon which the caller skips the write and the
// property keeps what it has.
bool RefusedPanelValues::check(const QWidget *widget, const QByteArray &name, const QVariant &value,
                               const QString &where)
{
    if (panel_properties::value_fits(widget, name.constData(), value))
        return true;
    m_refused.push_back({where, name, value.toString()});
    return false;
}

// Builds the warnings in one go after the item's properties have been read, since the object name
// shown in them may itself come from one of those properties.
void RefusedPanelValues::take_warnings(const VyrPanelItem &item, QStringList &warnings)
{
    const QString name = item.widget() ? item.widget()->objectName() : QString();
    const QString kind = item.type_info() ? item.type_info()->name() : QString();
    // The five texts go into a single arg() call, which replaces the markers in one pass; a "%1"
    // inside a refused value is therefore printed as it stands.
    for (const Refused &refused : m_refused)
        warnings << QObject::tr("%1: item '%2' (%3) property '%4': %5 is none of its values; the default is kept")
                        .arg(refused.where, name, kind, QString::fromLatin1(refused.name), refused.value);
    // Emptied so that a second call does not report the same values again.
    m_refused.clear();
}

namespace {

// Builds the file text line by line.
class Writer
{
public:
    void line(int indent, const std::string &text)
    {
        m_text.append(size_t(indent), ' ');
        m_text += text;
        m_text += '\n';
    }
    // Moves the text out, so it is called once, when the file is complete.
    std::string take() { return std::move(m_text); }

private:
    std::string m_text;
};

// Works on bytes, not characters: text passed in as UTF-8 is written byte by byte, which
// element_bytes reverses on reading.
std::string escaped(const QByteArray &bytes)
{
    return xml_escaped(bytes.constData());
}
// Latin-1 has no place for characters above 0xFF, so text that may contain them needs a UTF-8
// element beside this one, as write_value gives it.
std::string escaped_latin1(const QString &text)
{
    return escaped(text.toLatin1());
}
std::string element(const char *tag, const std::string &content)
{
    return std::string("<") + tag + ">" + content + "</" + tag + ">";
}
// Six significant digits: 0.25 is written as "0.25", 1234567 as "1.23457e+06".
std::string number(double value)
{
    return QByteArray::number(value, 'g', 6).toStdString();
}
// The reader compares with "true" exactly and takes other content as false.
std::string truth(bool value)
{
    return value ? "true" : "false";
}

// Writes the value element that goes inside a "property" element. The tag carries the type, so the
// reader needs no separate type entry.
void write_value(Writer &out, PanelValueType type, const QVariant &value)
{
    switch (type) {
    case PanelValueType::String:
        // The order of the two elements matters. The reader keeps the last value element of a
        // property, so "string_utf8" has to follow "string" for the full text to win over the
        // Latin-1 one.
        out.line(8, element("string", escaped_latin1(value.toString())));
        out.line(8, element("string_utf8", escaped(value.toString().toUtf8())));
        break;
    case PanelValueType::Rect: {
        const QRect rect = value.toRect();
        out.line(8, "<rect>");
        out.line(10, element("x", std::to_string(rect.x())));
        out.line(10, element("y", std::to_string(rect.y())));
        out.line(10, element("width", std::to_string(rect.width())));
        out.line(10, element("height", std::to_string(rect.height())));
        out.line(8, "</rect>");
        break;
    }
    case PanelValueType::Color:
        // The colour goes out as #rrggbb, for example "#ff0000" for red.
        out.line(8, element("QColor", escaped_latin1(value.value<QColor>().name())));
        break;
    case PanelValueType::Font:
        out.line(8, element("QFont", escaped_latin1(value.value<QFont>().toString())));
        break;
    case PanelValueType::StringList:
        out.line(8, "<QStringList>");
        for (const QString &entry : value.toStringList())
            out.line(10, element("se", escaped_latin1(entry)));
        out.line(8, "</QStringList>");
        break;
    case PanelValueType::Double:
        out.line(8, element("double", number(value.toDouble())));
        break;
    case PanelValueType::Int:
        out.line(8, element("int", std::to_string(value.toInt())));
        break;
    case PanelValueType::UInt:
        out.line(8, element("uint", std::to_string(value.toUInt())));
        break;
    case PanelValueType::Bool:
        out.line(8, element("bool", truth(value.toBool())));
        break;
    case PanelValueType::CString:
        out.line(8, element("cstring", escaped(value.toByteArray())));
        break;
    case PanelValueType::None:
        break;
    }
}

// Interface, signal and action names: 8-bit text, as the reader takes a "string".
void write_string_property(Writer &out, int indent, const char *name, const QString &value)
{
    out.line(indent, std::string("<property name=\"") + name + "\">");
    out.line(indent + 2, element("string", escaped_latin1(value)));
    out.line(indent, "</property>");
}

// Writes one item as a "widget" element holding its properties, its action lists and its signals.
// A missing widget or type leaves the matching attribute empty and drops the properties, while
// actions and signals are still written.
void write_item(Writer &out, const VyrPanelItem &item)
{
    QWidget *widget = item.widget();
    const PanelItemTypeInfo *type = item.type_info();
    // On reading, "vyr-class" decides which kind of item is made; "class" is not looked at.
    out.line(4, "<widget class=\"" + escaped(widget ? QByteArray(widget->metaObject()->className()) : QByteArray()) +
                    "\" vyr-class=\"" + escaped(type ? type->name().toUtf8() : QByteArray()) + "\">");
    if (widget && type) {
        for (const QString &name : type->property_names()) {
            const QByteArray key = name.toLatin1();
            const QVariant value = panel_properties::read(widget, key.constData());
            // A property that is left out keeps the value a newly made widget has when the file is
            // read.
            if (!panel_property_is_stored(widget, name, value))
                continue;
            out.line(6, "<property name=\"" + escaped(key) + "\">");
            write_value(out, panel_value_type(value), value);
            out.line(6, "</property>");
        }
    }
    if (const VyrScriptActivationGroup *group = item.activation_group()) {
        out.line(4, "<actions>");
        for (const auto &list : group->lists()) {
            out.line(6, "<action_list name=\"" + escaped(list->name().toUtf8()) + "\">");
            for (const auto &entry : list->entries()) {
                out.line(8, "<action_entry>");
                write_string_property(out, 10, "sif", entry->interface_id());
                write_string_property(out, 10, "aname", entry->action_name());
                out.line(8, "</action_entry>");
            }
            out.line(6, "</action_list>");
        }
        out.line(4, "</actions>");
    }
    // The number is the binding's position in the item. The reader finds the binding by it, so it
    // must count in the order of bindings().
    int index = 0;
    for (const auto &binding : item.bindings()) {
        out.line(4, "<signal index=\"" + std::to_string(index++) + "\">");
        write_string_property(out, 6, "sif", binding->interface_id());
        write_string_property(out, 6, "sname", binding->signal_name());
        // Wraps a finished value element in a named property. The tag chosen here counts:
        // set_binding_field ignores a field whose element is of another type.
        const auto write_property = [&out](const char *name, const std::string &value_element) {
            out.line(6, std::string("<property name=\"") + name + "\">");
            out.line(8, value_element);
            out.line(6, "</property>");
        };
        write_property("override_range", element("bool", truth(binding->override_range)));
        write_property("override_range_min", element("double", number(binding->range_minimum)));
        write_property("override_range_max", element("double", number(binding->range_maximum)));
        write_property("default_value_valid", element("bool", truth(binding->default_value_valid)));
        write_property("default_value", element("double", number(binding->default_value)));
        write_property("active_value", element("double", number(binding->active_value)));
        write_property("inactive_value", element("double", number(binding->inactive_value)));
        out.line(4, "</signal>");
    }
    out.line(4, "</widget>");
}

} // namespace

// Gives the whole file as text; storing it is left to the caller. The class name and the panel's
// own name, size and caption are written for the form's sake, as the Descent reads past them and
// takes only the items.
std::string panel_file_text(const VyrPanel &panel)
{
    Writer out;
    const std::string caption = escaped_latin1(panel.caption());
    const VyrPanelWindow *surface = panel.panel_window();
    out.line(0, "<!DOCTYPE UI><UI version=\"3.0\" stdsetdef=\"1\">");
    // The caption is used twice, here as the class and further down as a property.
    out.line(2, element("class", caption));
    out.line(2, "<widget class=\"QWidget\">");
    out.line(4, "<property name=\"name\">");
    out.line(8, element("cstring", escaped(surface->objectName().toUtf8())));
    out.line(4, "</property>");
    out.line(4, "<property name=\"geometry\">");
    out.line(8, "<rect>");
    out.line(12, "<x>0</x>");
    out.line(12, "<y>0</y>");
    // The size is that of the panel window's contents, next to a position fixed at 0, 0.
    out.line(12, element("width", std::to_string(surface->contents_size().width())));
    out.line(12, element("height", std::to_string(surface->contents_size().height())));
    out.line(8, "</rect>");
    out.line(4, "</property>");
    out.line(4, "<property name=\"caption\">");
    out.line(8, element("string", caption));
    out.line(4, "</property>");
    for (const auto &item : panel.items())
        write_item(out, *item);
    out.line(2, "</widget>");
    out.line(0, "<layoutdefaults spacing=\"6\" margin=\"11\"/>");
    out.line(0, "</UI>");
    return out.take();
}

// --- Reading ----------------------------------------------------------------------------------

namespace {

// A property's value as its last value element gave it; no type when it had none.
struct PropertyValue
{
    // The tag of the value element. Empty means that the property had no value element that
    // counts, and set_widget_property then does nothing.
    QString type;
    QVariant value;

    // Both string tags count, since a property may carry "string" alone, as signal and action
    // names do, or end with "string_utf8".
    bool is_string() const { return type == QLatin1String("string") || type == QLatin1String("string_utf8"); }
};

// The value elements of a property; "uint" is written but not read back.
const std::initializer_list<const char *> value_types = {"rect",     "string",      "string_utf8", "cstring",
                                                         "QCString", "QStringList", "QColor",      "QFont",
                                                         "double",   "int",         "bool",        "uint"};
// The other elements the reader knows; each belongs in one place of the file.
const std::initializer_list<const char *> structure_elements = {
    "UI", "class", "layoutdefaults", "widget", "property", "actions", "action_list", "action_entry", "signal",
    "x",  "y",     "width",          "height", "se"};

// Tells a misplaced element from a foreign one: next_child reports the first as an error and skips
// the second. A new tag must be added to one of the lists, or it is passed over silently wherever
// it is not allowed.
bool is_known_element(const QStringRef &name)
{
    for (const auto &names : {value_types, structure_elements})
        for (const char *known : names)
            if (name == QLatin1String(known))
                return true;
    return false;
}

// The element's characters taken as bytes, as the writer wrote each byte as
// one character; characters above 0xFF (typed into the file by hand) give
// their UTF-8 bytes.
QByteArray element_bytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    // As an example, the characters U+00C3 U+00A4 give the bytes C3 A4, which is "ä" in UTF-8,
    // while a typed "€" gives its own three bytes E2 82 AC.
    for (int i = 0; i < text.size();) {
        if (text[i].unicode() <= 0xff) {
            bytes.append(char(text[i++].unicode()));
            continue;
        }
        // A run of such characters is converted in one piece. Characters beyond the 16-bit range
        // consist of two surrogates, both above 0xFF, and converting them one at a time would
        // destroy them.
        const int from = i;
        while (i < text.size() && text[i].unicode() > 0xff)
            ++i;
        bytes.append(text.mid(from, i - from).toUtf8());
    }
    return bytes;
}

} // namespace

// Reads the file's elements by descent: each function stands on the start
// tag of its element and reads up to its end tag.
class PanelFileReader::Descent
{
public:
    Descent(QXmlStreamReader &xml, VyrPanel *panel, std::vector<std::unique_ptr<VyrPanelItem>> &items,
            const QString &file_name, QStringList &warnings)
        : m_xml(xml), m_panel(panel), m_items(items), m_file_name(file_name), m_warnings(warnings)
    {}

    // Starts on the "UI" start tag, where parse has left the reader, and ends at its end tag or at
    // an error.
    void root()
    {
        while (next_child("UI", {"class", "widget", "layoutdefaults"})) {
            if (at("widget"))
                form();
            else
                text(); // the caption is not read back
        }
    }

private:
    // Moves to the next child element that the element may hold: true on its
    // start tag, false at the element's end tag or an error. Unknown children
    // are skipped whole; a known one that does not belong here is an error.
    bool next_child(const char *element, std::initializer_list<const char *> allowed)
    {
        // Steps to the next child only if the previous one was read to its end tag. A caller that
        // leaves a child half read would find that child's own children here instead of its
        // siblings.
        while (m_xml.readNextStartElement()) {
            for (const char *name : allowed)
                if (at(name))
                    return true;
            if (!is_known_element(m_xml.qualifiedName())) {
                // Skipping to the end tag also keeps known elements inside the foreign one from
                // being taken for children of this element.
                m_xml.skipCurrentElement();
                continue;
            }
            // Raising the error on the stream makes the further reads fail too, so the enclosing
            // loops end one after the other without checks of their own, and parse reports the
            // message.
            m_xml.raiseError(QObject::tr("element '%1' does not belong in '%2'")
                                 .arg(m_xml.qualifiedName().toString(), QLatin1String(element)));
            return false;
        }
        return false;
    }

    bool at(const char *name) const { return m_xml.qualifiedName() == QLatin1String(name); }
    QString attribute(const char *name) const { return m_xml.attributes().value(QLatin1String(name)).toString(); }
    // The element's text (an element inside it is an error).
    QString text() { return xml_restored_controls(m_xml.readElementText()); }

    // The panel's own widget: its properties (name, geometry, caption) are
    // not read back; its widgets are the items.
    void form()
    {
        // The result of property() is dropped, but the call is needed to pass the element and to
        // check its nesting.
        while (next_child("widget", {"property", "widget"})) {
            if (at("property"))
                property();
            else
                item();
        }
    }

    // Makes the item from its kind and fills it from the children, which may come in any order.
    void item()
    {
        std::unique_ptr<VyrPanelItem> made = m_panel->make_item(attribute("vyr-class"));
        if (!made) {
            // A kind that is not registered: its block is ignored.
            m_xml.skipCurrentElement();
            return;
        }
        // The reference stays valid after the move: only the owning pointer changes its place, not
        // the item.
        VyrPanelItem &item = *made;
        m_items.push_back(std::move(made));
        RefusedPanelValues refused;
        while (next_child("widget", {"property", "actions", "signal"})) {
            if (at("property")) {
                // The name and the line number are taken before property() is called, as that
                // moves the reader beyond the start tag that holds the attribute.
                const QByteArray name = attribute("name").toLatin1();
                const QString where = QObject::tr("Panel file '%1', line %2").arg(m_file_name).arg(m_xml.lineNumber());
                const PropertyValue value = property();
                // Without a widget there is nothing to check against, and set_widget_property
                // returns at once.
                if (!item.widget() || refused.check(item.widget(), name, value.value, where))
                    set_widget_property(item, name, value);
            } else if (at("actions")) {
                actions(item);
            } else {
                signal(item);
            }
        }
        refused.take_warnings(item, m_warnings);
    }

    // With several value elements the last one counts: after "string" and "string_utf8" the result
    // is the UTF-8 text. Type and value are replaced together, so they belong to the same element.
    PropertyValue property()
    {
        PropertyValue result;
        while (next_child("property", value_types)) {
            const QString type = m_xml.qualifiedName().toString();
            if (type == QLatin1String("uint")) {
                // The text must still be read to reach the end tag; the result keeps what an
                // earlier element gave.
                text();
                continue;
            }
            result.type = type;
            result.value = value(type);
        }
        return result;
    }

    // Converts the element the reader stands on and leaves the reader at its end tag. Numbers that
    // cannot be read become 0.
    QVariant value(const QString &type)
    {
        // "rect" and "QStringList" hold child elements and are handled before text(), for which a
        // child element is an error.
        if (type == QLatin1String("rect"))
            return rect();
        if (type == QLatin1String("QStringList")) {
            QStringList entries;
            while (next_child("QStringList", {"se"}))
                entries << text();
            return entries;
        }
        const QString content = text();
        if (type == QLatin1String("string"))
            return content;
        // The characters are first turned back into the bytes the writer had, and then decoded as
        // UTF-8.
        if (type == QLatin1String("string_utf8"))
            return QString::fromUtf8(element_bytes(content));
        if (type == QLatin1String("cstring") || type == QLatin1String("QCString"))
            return element_bytes(content);
        if (type == QLatin1String("QColor"))
            return QColor(content);
        if (type == QLatin1String("QFont")) {
            QFont font;
            font.fromString(content);
            return font;
        }
        if (type == QLatin1String("double"))
            return content.toDouble();
        if (type == QLatin1String("int"))
            return content.toInt(nullptr, 10);
        // "bool" is the one type left here, as property() has dealt with "uint" itself.
        return content == QLatin1String("true");
    }

    // Collects the four fields in any order. A missing field stays 0, a repeated one takes its
    // last value, and the result is clamped before use.
    QRect rect()
    {
        const char *const fields[] = {"x", "y", "width", "height"};
        int numbers[4] = {0, 0, 0, 0};
        while (next_child("rect", {"x", "y", "width", "height"})) {
            int field = 0;
            // Ends without a bounds check because next_child has just accepted one of these same
            // four names; a name added there must be added to the fields too.
            while (!at(fields[field]))
                ++field;
            numbers[field] = text().toInt(nullptr, 10);
        }
        return clamped_screen_rect(numbers[0], numbers[1], numbers[2], numbers[3]);
    }

    static void set_widget_property(VyrPanelItem &item, const QByteArray &name, const PropertyValue &value)
    {
        QWidget *widget = item.widget();
        if (!widget || value.type.isEmpty())
            return;
        // A rectangle is applied as size and position whatever the property is called; other types
        // go to the property of the given name.
        if (value.type == QLatin1String("rect")) {
            const QRect rect = value.value.toRect();
            widget->resize(rect.size());
            widget->move(rect.topLeft());
        } else {
            panel_properties::write(widget, name.constData(), value.value);
        }
    }

    // Adds the entries to the item's existing lists, found by name; no list is created here.
    void actions(VyrPanelItem &item)
    {
        VyrScriptActivationGroup *group = item.activation_group();
        while (next_child("actions", {"action_list"})) {
            // A list the kind does not have is read and dropped with its entries.
            VyrScriptActivationList *list = group ? group->find_list(attribute("name")) : nullptr;
            while (next_child("action_list", {"action_entry"})) {
                QString interface_id;
                QString action_name;
                while (next_child("action_entry", {"property"})) {
                    // Read before property(), which leaves the start tag behind.
                    const QString name = attribute("name");
                    const PropertyValue value = property();
                    if (value.is_string() && name == QLatin1String("sif"))
                        interface_id = value.value.toString();
                    else if (value.is_string() && name == QLatin1String("aname"))
                        action_name = value.value.toString();
                }
                // The entry is made after its properties have been read, so "sif" and "aname" may
                // come in either order. A name that was missing stays empty.
                if (list)
                    list->add_entry(std::make_unique<VyrScriptActivationEntry>(interface_id, action_name, item.id()));
            }
        }
    }

    // Fills one of the bindings the item already has. A missing index means 0; one that is no
    // number or lies outside the bindings selects none, so with two bindings "2" is passed over.
    void signal(VyrPanelItem &item)
    {
        bool ok = true;
        const QString index_text = attribute("index");
        const int index = index_text.isEmpty() ? 0 : index_text.toInt(&ok, 10);
        PanelSignalBinding *binding =
            ok && index >= 0 && size_t(index) < item.bindings().size() ? item.bindings()[size_t(index)].get() : nullptr;
        // The properties are read even without a binding, as the reader has to arrive at the end
        // tag of the element.
        while (next_child("signal", {"property"})) {
            const QString name = attribute("name");
            const PropertyValue value = property();
            if (binding)
                set_binding_field(*binding, name, value);
        }
        // Resolved once at the end, when both the interface and the signal name are in place.
        if (binding)
            binding->resolve();
    }

    // Assigns a field only when name and element type fit together; an "active_value" given as
    // "int", for example, is ignored and the binding keeps its value.
    static void set_binding_field(PanelSignalBinding &binding, const QString &name, const PropertyValue &value)
    {
        if (value.is_string()) {
            // The two names arrive as separate properties but are set as a pair, so the one not
            // being read is passed back unchanged.
            if (name == QLatin1String("sif"))
                binding.set_names(value.value.toString(), binding.signal_name());
            else if (name == QLatin1String("sname"))
                binding.set_names(binding.interface_id(), value.value.toString());
        } else if (value.type == QLatin1String("bool")) {
            if (name == QLatin1String("override_range"))
                binding.override_range = value.value.toBool();
            else if (name == QLatin1String("default_value_valid"))
                binding.default_value_valid = value.value.toBool();
        } else if (value.type == QLatin1String("double")) {
            const double number = value.value.toDouble();
            if (name == QLatin1String("override_range_min"))
                binding.range_minimum = number;
            else if (name == QLatin1String("override_range_max"))
                binding.range_maximum = number;
            else if (name == QLatin1String("default_value"))
                binding.default_value = number;
            else if (name == QLatin1String("active_value"))
                binding.active_value = number;
            else if (name == QLatin1String("inactive_value"))
                binding.inactive_value = number;
        }
    }

    // The references point to the caller's objects, so a Descent must not outlive the parse call
    // that makes it.
    QXmlStreamReader &m_xml;
    VyrPanel *m_panel;
    std::vector<std::unique_ptr<VyrPanelItem>> &m_items;
    const QString &m_file_name;
    QStringList &m_warnings;
};

PanelFileReader::PanelFileReader(VyrPanel *panel) : m_panel(panel) {}

// Defined here, where VyrPanelItem is a complete type, which deleting the items requires.
PanelFileReader::~PanelFileReader() = default;

// Hands over ownership of the items; the reader holds none afterwards.
std::vector<std::unique_ptr<VyrPanelItem>> PanelFileReader::take_items()
{
    return std::move(m_items);
}

// Reads the whole data and gives true on success. On failure the reason is in m_error, and after
// an XML error no items or warnings from it remain.
bool PanelFileReader::parse(const QByteArray &data, const QString &file_name)
{
    QXmlStreamReader xml(data);
    // Passes over what precedes the root element, such as the DOCTYPE. Data without a root element
    // ends this loop with an XML error, which is reported further down.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {}
    if (xml.isStartElement()) {
        // Well-formed XML with another root gets a message of its own, without line and column.
        if (xml.qualifiedName() != QLatin1String("UI")) {
            m_error = QObject::tr("File '%1' is not a panel file.").arg(file_name);
            return false;
        }
        m_warnings.clear();
        Descent(xml, m_panel, m_items, file_name, m_warnings).root();
    }
    // What follows the root element must be well-formed too.
    while (!xml.atEnd())
        xml.readNext();
    // Covers both malformed XML and the errors raised by next_child. Items made before the error
    // are dropped, so a panel is not loaded in part.
    if (xml.hasError()) {
        m_items.clear();
        m_warnings.clear();
        m_error = QObject::tr("Error in panel file '%1', line %2, column %3: %4")
                      .arg(file_name)
                      .arg(xml.lineNumber())
                      .arg(xml.columnNumber())
                      .arg(xml.errorString());
        return false;
    }
    return true;
}
