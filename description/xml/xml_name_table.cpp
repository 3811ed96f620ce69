#include "description/xml/xml_name_table.h"

#include <cstring>

XmlNameTable::XmlNameTable(int capacity) : m_slots(size_t(capacity < minimum_capacity ? minimum_capacity : capacity)) {}

uint32_t XmlNameTable::hash(const char *name)
{
    uint32_t h = 0;
    for (const char *c = name; *c; ++c)
        h = ((h << 1) | (h >> 31)) + uint32_t(int32_t(int8_t(*c)));
    return h;
}

int XmlNameTable::add(const char *name, int id)
{
    if (id < 0) {
        for (id = 0; id < capacity() && m_slots[size_t(id)]; ++id) {
        }
    }
    if (id >= capacity() || m_slots[size_t(id)])
        return -1;
    m_slots[size_t(id)] = std::make_unique<std::string>(name);
    const uint32_t h = hash(name);
    m_buckets[h % bucket_count].push_back({h, m_slots[size_t(id)].get(), id});
    return id;
}

int XmlNameTable::lookup(const char *name) const
{
    const uint32_t h = hash(name);
    for (const Entry &entry : m_buckets[h % bucket_count]) {
        if (entry.hash == h && std::strcmp(entry.name->c_str(), name) == 0)
            return entry.id;
    }
    return -1;
}

const char *XmlNameTable::name(int id) const
{
    return id >= 0 && id < capacity() && m_slots[size_t(id)] ? m_slots[size_t(id)]->c_str() : nullptr;
}
