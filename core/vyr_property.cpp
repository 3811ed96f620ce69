/*
 * Makes typed properties, keeps them in an owning list and moves their values to and from a
 * configuration group. The type set at creation decides which value member counts and which group
 * call is used, and the name is the key. Reading fills properties that are already in the list, so
 * they must be appended before read_configuration runs.
 */
#include "core/vyr_property.h"

#include "settings/qtb_config.h"

std::unique_ptr<VyrProperty> VyrProperty::VyrProperty_int(const QString &name, int32_t value)
{
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    std::unique_ptr<VyrProperty> property(new VyrProperty(name));
    property->m_type = Int;
    property->m_int_value = value;
    return property;
}

std::unique_ptr<VyrProperty> VyrProperty::VyrProperty_bool(const QString &name, bool value)
{
    std::unique_ptr<VyrProperty> property(new VyrProperty(name));
    property->m_type = Bool;
    property->m_bool_value = value;
    return property;
}

std::unique_ptr<VyrProperty> VyrProperty::VyrProperty_double(const QString &name, double value)
{
    std::unique_ptr<VyrProperty> property(new VyrProperty(name));
    property->m_type = Double;
    property->m_double_value = value;
    return property;
}

std::unique_ptr<VyrProperty> VyrProperty::VyrProperty_string(const QString &name, const QString &value)
{
    std::unique_ptr<VyrProperty> property(new VyrProperty(name));
    // The setter also sets the type, so no separate assignment is needed here.
    property->set_string_value(value);
    return property;
}

void VyrProperty::set_string_value(const QString &value)
{
    m_type = String;
    m_string_value = value;
}

// Takes the pointer by reference so that the caller's own variable becomes null; a second call
// then deletes null, which does nothing.
void VyrPropertyList::destroy(VyrPropertyList *&list)
{
    delete list;
    list = nullptr;
}

void VyrPropertyList::append(std::unique_ptr<VyrProperty> property)
{
    // Null is dropped here, which lets find and the configuration loops use each entry without a
    // test.
    if (property)
        m_properties.push_back(std::move(property));
}

// Searches in list order, so of two equal names the later one is not found. The list keeps
// ownership; the pointer stays valid while the list grows, because only the owning pointers move.
VyrProperty *VyrPropertyList::find(const QString &name) const
{
    for (const auto &property : m_properties)
        if (property->name() == name)
            return property.get();
    return nullptr;
}

void VyrPropertyList::write_configuration(QtbConfigGroup *group) const
{
    if (!group)
        return;
    for (const auto &property : m_properties) {
        // The UTF-8 bytes need a named variable: constData points into it and must stay valid
        // through the call.
        const QByteArray key = property->name().toUtf8();
        switch (property->type()) {
        case VyrProperty::Int:
            group->write_int(key.constData(), property->int_value());
            break;
        case VyrProperty::Bool:
            group->write_bool(key.constData(), property->bool_value());
            break;
        case VyrProperty::Double:
            group->write_double(key.constData(), property->double_value());
            break;
        case VyrProperty::String:
            group->write_string_utf8(key.constData(), property->string_value());
            break;
        // Without a type there is no value to store, so the property is passed over.
        case VyrProperty::NoType:
            break;
        }
    }
}

void VyrPropertyList::read_configuration(QtbConfigGroup *group)
{
    if (!group)
        return;
    for (const auto &property : m_properties) {
        const QByteArray key = property->name().toUtf8();
        switch (property->type()) {
        case VyrProperty::Int:
            // The present value goes in as the fallback, so a property set to 5 remains 5 if the
            // group has no such entry.
            property->set_int_value(group->read_int(key.constData(), property->int_value()));
            break;
        case VyrProperty::Bool:
            property->set_bool_value(group->read_bool(key.constData(), property->bool_value()));
            break;
        case VyrProperty::Double:
            property->set_double_value(group->read_double(key.constData(), property->double_value()));
            break;
        case VyrProperty::String:
            // set_string_value would turn another type into a string, but this case is reached
            // only by string properties.
            property->set_string_value(group->read_string_utf8(key.constData(), property->string_value()));
            break;
        case VyrProperty::NoType:
            break;
        }
    }
}
