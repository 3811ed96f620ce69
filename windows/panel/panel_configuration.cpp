// The panel's section of the workspace configuration: the panel file's name,
// or (for a panel without file) its items in a "controls" group that mirrors
// the panel file.
#include "settings/qtb_config.h"
#include "windows/panel/panel_file.h"
#include "windows/panel/panel_item_type_info.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/panel_widget_properties.h"
#include "windows/panel/vyr_panel.h"
#include "windows/panel/vyr_panel_item.h"
#include "windows/panel/vyr_script_activation.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QToolButton>
#include <QWidget>

namespace {

// Stores one property as a group with its "name", its "type" and the entries of its value. The
// name is written before the type is tested, so a value of no storable type leaves a group with
// the name alone. read_property_value picks its branch by the "type" text.
void write_property(QtbConfigGroup *group, const QString &name, const QVariant &value)
{
    group->write_string("name", name);
    const PanelValueType type = panel_value_type(value);
    if (type == PanelValueType::None)
        return;
    group->write_cstring("type", panel_value_type_name(type));
    switch (type) {
    // A rectangle has no "value" entry; its four numbers are read back under these same names.
    case PanelValueType::Rect: {
        const QRect rect = value.toRect();
        group->write_int("x", rect.x());
        group->write_int("y", rect.y());
        group->write_int("width", rect.width());
        group->write_int("height", rect.height());
        break;
    }
    case PanelValueType::String:
        // The text is kept twice. The reader prefers "value_utf8" and falls back to "value" when
        // the first is missing.
        group->write_string("value", value.toString());
        group->write_string_utf8("value_utf8", value.toString());
        break;
    case PanelValueType::Color:
        // The colour is stored as #rrggbb, so red becomes "#ff0000", a form QColor's constructor
        // parses.
        group->write_string("value", value.value<QColor>().name());
        break;
    case PanelValueType::Font:
        group->write_string("value", value.value<QFont>().toString());
        break;
    case PanelValueType::StringList: {
        // One unnamed group per entry, with the text under "se". The order of the groups carries
        // the order of the list.
        QtbConfigGroup *list = group->add_group("list");
        for (const QString &entry : value.toStringList())
            list->add_group("")->write_string("se", entry);
        break;
    }
    case PanelValueType::Int:
        group->write_string("value", QString::number(value.toInt()));
        break;
    case PanelValueType::UInt:
        group->write_string("value", QString::number(value.toUInt()));
        break;
    case PanelValueType::Bool:
        group->write_string("value", value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case PanelValueType::CString:
        group->write_cstring("value", value.toByteArray().constData());
        break;
    case PanelValueType::Double:
        group->write_double("value", value.toDouble());
        break;
    case PanelValueType::None:
        break;
    }
}

// Stores one binding. The index is its position in the item's bindings, by which read_binding
// finds its target, so the order of the groups does not matter on reading.
void write_binding(QtbConfigGroup *group, const PanelSignalBinding &binding, int index)
{
    group->write_string("sif", binding.interface_id());
    group->write_string("sname", binding.signal_name());
    group->write_int("index", index);
    group->write_bool("override_range", binding.override_range);
    group->write_double("override_range_min", binding.range_minimum);
    group->write_double("override_range_max", binding.range_maximum);
    group->write_bool("default_value_valid", binding.default_value_valid);
    group->write_double("default_value", binding.default_value);
    group->write_double("active_value", binding.active_value);
    group->write_double("inactive_value", binding.inactive_value);
}

// Stores an item as the groups "properties", "actions" and "signal", plus "more_signals" if there
// is more than one binding. On reading, "vyr-class" decides the kind of item; "class" is not used
// there.
void write_item(QtbConfigGroup *group, const VyrPanelItem &item)
{
    QWidget *widget = item.widget();
    const PanelItemTypeInfo *type = item.type_info();
    group->write_cstring("class", widget ? widget->metaObject()->className() : "");
    group->write_string("vyr-class", type ? type->name() : QString());
    QtbConfigGroup *properties = group->add_group("properties");
    if (widget && type) {
        for (const QString &name : type->property_names()) {
            const QByteArray key = name.toLatin1();
            const QVariant value = panel_properties::read(widget, key.constData());
            // Skipped properties, such as a font the widget merely inherits, are absent from the
            // group and so stay untouched on reading.
            if (panel_property_is_stored(widget, name, value))
                write_property(properties->add_group(""), name, value);
        }
    }
    if (const VyrScriptActivationGroup *activation = item.activation_group()) {
        QtbConfigGroup *actions = group->add_group("actions");
        for (const auto &list : activation->lists()) {
            // The list's name becomes the group's name, by which read_item looks the list up
            // again.
            QtbConfigGroup *list_group = actions->add_group(list->name().toUtf8().constData());
            for (const auto &entry : list->entries()) {
                QtbConfigGroup *entry_group = list_group->add_group("");
                entry_group->write_string("sif", entry->interface_id());
                entry_group->write_string("aname", entry->action_name());
            }
        }
    }
    const auto &bindings = item.bindings();
    QtbConfigGroup *signal = group->add_group("signal");
    // The first binding goes into "signal" and the rest into "more_signals". With three bindings,
    // "signal" has index 0 and "more_signals" holds two groups with the indices 1 and 2.
    if (!bindings.empty())
        write_binding(signal, *bindings.front(), 0);
    if (bindings.size() > 1) {
        QtbConfigGroup *more = group->add_group("more_signals");
        for (size_t index = 1; index < bindings.size(); ++index)
            write_binding(more->add_group("signal"), *bindings[index], int(index));
    }
}

// Gives the stored value as a variant of the named type. An invalid variant tells read_item that
// there is no value to write as it stands, which is how an empty colour or font is reported.
QVariant read_property_value(QtbConfigGroup *group, const QString &type, QWidget *widget)
{
    if (type == QLatin1String("rect")) {
        // The rectangle is clamped and applied to the widget right here, so nothing is left for
        // the caller to write; read_item skips this type.
        const QRect rect = clamped_screen_rect(group->read_int("x", 0), group->read_int("y", 0),
                                               group->read_int("width", 0), group->read_int("height", 0));
        widget->resize(rect.size());
        widget->move(rect.topLeft());
        return QVariant();
    }
    if (type == QLatin1String("string"))
        return group->read_string_utf8("value_utf8", group->read_string("value", QString()));
    // The bytes as written (a widget name's UTF-8), not re-encoded.
    if (type == QLatin1String("cstring") || type == QLatin1String("QCString"))
        return group->read_string("value", QString()).toLatin1();
    if (type == QLatin1String("QColor") || type == QLatin1String("QFont")) {
        const QString text = group->read_string("value", QString());
        // Empty text is reported as no value and not parsed, and read_item then resets the
        // property to its type's empty value.
        if (text.isEmpty())
            return QVariant();
        if (type == QLatin1String("QColor"))
            return QColor(text);
        QFont font;
        font.fromString(text);
        return font;
    }
    if (type == QLatin1String("bool"))
        return group->read_bool("value", false);
    if (type == QLatin1String("int"))
        return group->read_int("value", 0);
    if (type == QLatin1String("double"))
        return group->read_double("value", 0.0);
    if (type == QLatin1String("QStringList")) {
        QStringList entries;
        // next_group() takes no argument: the position of the walk is kept by the list group
        // itself, so the body must not start another walk over the same group.
        if (QtbConfigGroup *list = group->get_group("list"))
            for (QtbConfigGroup *entry = list->first_group(); entry; entry = list->next_group())
                entries << entry->read_string("se", QString());
        return entries;
    }
    return QVariant();
}

// Fills a binding the item already has; none is created. A missing index counts as 0, and one
// outside the bindings is ignored: an item with two bindings accepts 0 and 1.
void read_binding(QtbConfigGroup *group, VyrPanelItem &item)
{
    const int index = group->read_int("index", 0);
    if (index < 0 || size_t(index) >= item.bindings().size())
        return;
    PanelSignalBinding &binding = *item.bindings()[size_t(index)];
    binding.set_names(group->read_string("sif", QString()), group->read_string("sname", QString()));
    // The binding's present value serves as the default, so a missing entry leaves the field as
    // the item's kind set it up.
    binding.override_range = group->read_bool("override_range", binding.override_range);
    binding.range_minimum = group->read_double("override_range_min", binding.range_minimum);
    binding.range_maximum = group->read_double("override_range_max", binding.range_maximum);
    binding.default_value_valid = group->read_bool("default_value_valid", binding.default_value_valid);
    binding.default_value = group->read_double("default_value", binding.default_value);
    binding.active_value = group->read_double("active_value", binding.active_value);
    binding.inactive_value = group->read_double("inactive_value", binding.inactive_value);
    // Resolving comes last, when the names and values are in place. If it fails, the display is
    // refreshed here so that it shows the values just read.
    if (!binding.resolve())
        item.refresh_display();
}

// Fills a newly made item from its group. Properties come first, then action entries, then
// bindings, so that a binding is resolved against a widget that already has its properties.
void read_item(QtbConfigGroup *group, VyrPanelItem &item, const QString &where, QStringList &warnings)
{
    if (QWidget *widget = item.widget()) {
        if (QtbConfigGroup *properties = group->get_group("properties")) {
            RefusedPanelValues refused;
            for (QtbConfigGroup *property = properties->first_group(); property; property = properties->next_group()) {
                const QByteArray name = property->read_string("name", QString()).toLatin1();
                const QString type = property->read_string("type", QString());
                const QVariant value = read_property_value(property, type, widget);
                // A rectangle has been applied by read_property_value already. A value the widget
                // refuses is noted for the warnings, and the property keeps what it has.
                if (type == QLatin1String("rect") || !refused.check(widget, name, value, where))
                    continue;
                if (value.isValid()) {
                    panel_properties::write(widget, name.constData(), value);
                } else {
                    // An empty value sets the property to its type's empty value.
                    const QVariant current = panel_properties::read(widget, name.constData());
                    // The current value serves only to learn the property's type, from which an
                    // empty value of that type is made: a font property gets a default QFont. A
                    // property the widget does not have reads as invalid and is left out.
                    if (current.isValid())
                        panel_properties::write(widget, name.constData(), QVariant(current.userType(), nullptr));
                }
            }
            // Taken after the loop, because the warnings show the object name, which may be one of
            // the properties just read.
            refused.take_warnings(item, warnings);
        }
    }
    if (VyrScriptActivationGroup *activation = item.activation_group()) {
        if (QtbConfigGroup *actions = group->get_group("actions")) {
            // Goes by the lists the item has, not by the stored groups, so a stored list unknown
            // to this kind is passed over.
            for (const auto &list : activation->lists()) {
                QtbConfigGroup *list_group = actions->get_group(list->name().toUtf8().constData());
                if (!list_group)
                    continue;
                for (QtbConfigGroup *entry = list_group->first_group(); entry; entry = list_group->next_group())
                    list->add_entry(std::make_unique<VyrScriptActivationEntry>(
                        entry->read_string("sif", QString()), entry->read_string("aname", QString()), item.id()));
            }
        }
    }
    if (QtbConfigGroup *signal = group->get_group("signal"))
        read_binding(signal, item);
    if (QtbConfigGroup *more = group->get_group("more_signals"))
        for (QtbConfigGroup *signal = more->first_group(); signal; signal = more->next_group())
            read_binding(signal, item);
}

} // namespace

// Stores either the file's name or the items themselves, not both. An imported description that is
// still unmodified is stored by name; after an edit its items go into "controls".
void VyrPanel::write_configuration(QtbConfig *config)
{
    QtbConfigGroup *group = write_base_configuration(config);
    // An imported description is not written back: once edited, the panel
    // keeps its items here.
    const bool by_name = has_panel_file() || (!m_file_name.isEmpty() && !m_modified);
    if (by_name) {
        group->write_string("panelfile", m_file_name);
        group->write_string_utf8("panelfile_utf8", m_file_name);
        return;
    }
    QtbConfigGroup *controls = group->add_group("controls");
    for (const auto &item : m_items)
        write_item(controls->add_group(""), *item);
}

// Restores the panel from what write_configuration stored. A file name takes precedence, and
// "controls" is read only when there is none.
void VyrPanel::read_configuration(QtbConfigGroup *group)
{
    read_base_configuration(group);
    const QString file_name = group->read_string_utf8("panelfile_utf8", group->read_string("panelfile", QString()));
    if (!file_name.isEmpty()) {
        read_panel_from_file(file_name);
    } else if (QtbConfigGroup *controls = group->get_group("controls")) {
        std::vector<std::unique_ptr<VyrPanelItem>> items;
        for (QtbConfigGroup *item_group = controls->first_group(); item_group; item_group = controls->next_group()) {
            std::unique_ptr<VyrPanelItem> item = make_item(item_group->read_string("vyr-class", QString()));
            // A kind that is not available gives no item; its group is skipped and the others are
            // still read.
            if (!item)
                continue;
            // A fresh list for each item, so that warnings already shown are not repeated with the
            // next one.
            QStringList warnings;
            read_item(item_group, *item, tr("Configuration"), warnings);
            for (const QString &text : warnings)
                warning(text + QLatin1Char('\n'));
            items.push_back(std::move(item));
        }
        // The panel receives the items together once they are complete, and takes over their
        // ownership.
        adopt_items(std::move(items));
    }
    // A panel that ends up without items, for whatever reason, starts with the lock button
    // checked.
    if (m_items.empty())
        m_lock_button->setChecked(true);
    state_changed();
}
