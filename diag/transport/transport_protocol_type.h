#pragma once
// The registry of transport protocols: one record per protocol name, made
// and registered before main() runs (and before any interface opens a
// channel), kept for the whole run. A channel creates its protocol through
// the record of its protocol name.
#include <cstdint>
#include <memory>
#include <string>

class TransportChannel;
class TransportProtocol;

using TransportProtocolFactory = std::unique_ptr<TransportProtocol> (*)(const char *name, TransportChannel *owner);

class TransportProtocolType
{
public:
    // Copies the texts (short name and description may be null) and appends
    // the record to the registry, at the next index.
    TransportProtocolType(const char *name, const char *short_name, const char *description, uint32_t flags,
                          TransportProtocolFactory factory);
    TransportProtocolType(const TransportProtocolType &) = delete;
    TransportProtocolType &operator=(const TransportProtocolType &) = delete;

    // The first record of that name (compared case-sensitively); null for
    // a null name or when there is none.
    static const TransportProtocolType *find(const char *name);
    // A new protocol of the record of that name; null when there is no such
    // record or it has no factory (a protocol not built into this program).
    static std::unique_ptr<TransportProtocol> create(const char *name, TransportChannel *owner);
    // The records in registration order.
    static const TransportProtocolType *first();
    const TransportProtocolType *next() const { return m_next; }
    static int count();

    const char *name() const { return m_name.c_str(); }
    const char *short_name() const { return m_has_short_name ? m_short_name.c_str() : nullptr; }
    const char *description() const { return m_has_description ? m_description.c_str() : nullptr; }
    uint32_t flags() const { return m_flags; }
    TransportProtocolFactory factory() const { return m_factory; }
    int index() const { return m_index; }

private:
    std::string m_name;
    std::string m_short_name;
    std::string m_description;
    bool m_has_short_name;
    bool m_has_description;
    uint32_t m_flags;
    TransportProtocolFactory m_factory;
    const TransportProtocolType *m_next = nullptr;
    int m_index = 0;
};
