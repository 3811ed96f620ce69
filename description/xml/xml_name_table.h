#pragma once
// The dictionary between element or attribute names and the small integer ids
// the XML parser stores in place of the names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XmlNameTable
{
public:
    static constexpr int minimum_capacity = 10;
    static constexpr int bucket_count = 117;

    // A capacity below 10 is raised to 10.
    explicit XmlNameTable(int capacity);

    // Stores the name under `id` (the lowest free id when negative) and
    // answers the id; -1 and nothing stored when the id is not below the
    // capacity, all ids are taken or the slot is occupied. A name may be
    // stored twice under different ids; lookup then finds the first.
    int add(const char *name, int id = -1);
    // The id of the name, or -1.
    int lookup(const char *name) const;
    // The name stored under `id`, or null.
    const char *name(int id) const;
    int capacity() const { return int(m_slots.size()); }

    // h = rotate-left(h, 1) + c for each character taken as signed 8 bits.
    static uint32_t hash(const char *name);

private:
    struct Entry {
        uint32_t hash;
        const std::string *name;
        int id;
    };
    std::vector<std::unique_ptr<std::string>> m_slots;
    std::vector<Entry> m_buckets[bucket_count];
};
