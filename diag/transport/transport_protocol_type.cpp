/*
 * Keeps the protocol records in a linked list that their constructors build, and makes protocols
 * from it by name. A lookup walks the list from its head, and create hands the call to the factory
 * of the record found. Nothing unlinks a record, so each must live as long as the registry is
 * used.
 */
#include "diag/transport/transport_protocol_type.h"

#include "diag/transport/transport_protocol.h"

#include <cstring>

namespace {

// Constant-initialised, so records of any translation unit may register
// during static initialisation.
TransportProtocolType *registry_head = nullptr;
// The tail lets a record be appended without a walk, which keeps the list in registration order.
TransportProtocolType *registry_tail = nullptr;
int registry_count = 0;

} // namespace

TransportProtocolType::TransportProtocolType(const char *name, const char *short_name, const char *description,
                                             uint32_t flags, TransportProtocolFactory factory)
    : m_name(name ? name : ""), m_short_name(short_name ? short_name : ""),
      m_description(description ? description : ""), m_has_short_name(short_name != nullptr),
      m_has_description(description != nullptr), m_flags(flags), m_factory(factory), m_index(registry_count++)
{
    // The first record finds no tail and becomes the head, with index 0.
    if (registry_tail)
        registry_tail->m_next = this;
    else
        registry_head = this;
    registry_tail = this;
}

const TransportProtocolType *TransportProtocolType::find(const char *name)
{
    if (!name)
        return nullptr;
    for (const TransportProtocolType *type = registry_head; type; type = type->m_next)
        if (std::strcmp(type->name(), name) == 0)
            return type;
    return nullptr;
}

std::unique_ptr<TransportProtocol> TransportProtocolType::create(const char *name, TransportChannel *owner)
{
    const TransportProtocolType *type = find(name);
    if (!type || !type->m_factory)
        return nullptr;
    // The factory gets the record's own copy of the name, which lasts as long as the record, not
    // the caller's text.
    return type->m_factory(type->name(), owner);
}

const TransportProtocolType *TransportProtocolType::first()
{
    return registry_head;
}

int TransportProtocolType::count()
{
    return registry_count;
}
