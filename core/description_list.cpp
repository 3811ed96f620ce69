/*
 * Keeps nodes in a doubly linked list that holds one reference per entry, and can mirror it in a
 * hash index by name. Appending and removing update both while an index exists; without one, a
 * name is looked up by walking the list. The index keeps each name as it was on entry, so a
 * renamed node is found there under its old name until the next build. A cursor walks and unlinks
 * entries, and a separate integer map uses the same kind of chained buckets.
 */
#include "core/description_list.h"

#include "core/description_node.h"

#include <algorithm>

uint32_t description_name_hash(const char *name)
{
    uint32_t hash = 0;
    if (name) {
        // For "ab" the hash goes 97, then 2 * 97 + 98 = 292, which lands in bucket 292 % 111 = 70
        // of a 111-bucket index.
        for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c)
            hash = 2 * hash + *c;
    }
    return hash;
}

DescriptionList::~DescriptionList()
{
    clear();
}

void DescriptionList::append(DescriptionNode *node)
{
    if (!node)
        return;
    if (has_index())
        index_node(node);
    node->add_ref();
    ++m_count;
    Entry *entry = new Entry{nullptr, m_last, node};
    if (m_last)
        m_last->next = entry;
    else
        m_first = entry;
    m_last = entry;
}

void DescriptionList::remove(Entry *entry)
{
    if (!entry)
        return;
    // Must come before the release below, which may delete the node: the index search needs its
    // name.
    if (has_index())
        unindex_node(entry->node);
    DescriptionNode *node = entry->node;
    --m_count;
    (entry->previous ? entry->previous->next : m_first) = entry->next;
    (entry->next ? entry->next->previous : m_last) = entry->previous;
    delete entry;
    DescriptionNode::release(node);
}

void DescriptionList::clear()
{
    // Dropped first, so that the removals below have no index to search.
    drop_index();
    while (m_first)
        remove(m_first);
}

DescriptionNode *DescriptionList::find_by_name(const char *name) const
{
    if (has_index()) {
        const uint32_t hash = description_name_hash(name);
        for (IndexEntry *entry = m_index[hash % m_index.size()].get(); entry; entry = entry->next.get()) {
            // The cheap hash test spares most text comparisons; the name compared is the one
            // stored on entry.
            if (entry->hash == hash && entry->name == name)
                return entry->node;
        }
        return nullptr;
    }
    for (Entry *entry = m_first; entry; entry = entry->next) {
        if (entry->node->name() == name)
            return entry->node;
    }
    return nullptr;
}

DescriptionNode *DescriptionList::find_by_id(const char *id) const
{
    for (Entry *entry = m_first; entry; entry = entry->next) {
        if (entry->node->id() == id)
            return entry->node;
    }
    return nullptr;
}

DescriptionNode *DescriptionList::at(int position) const
{
    if (position < 0)
        return nullptr;
    Entry *entry = m_first;
    for (; entry && position > 0; --position)
        entry = entry->next;
    return entry ? entry->node : nullptr;
}

DescriptionNode *DescriptionList::first() const
{
    return m_first ? m_first->node : nullptr;
}

DescriptionNode *DescriptionList::last() const
{
    return m_last ? m_last->node : nullptr;
}

void DescriptionList::build_index()
{
    drop_index();
    ++m_index_builds;
    // Up to 11 nodes give 111 buckets, 50 give 150. Later appends lengthen the chains without
    // adding buckets.
    m_index.resize(size_t(std::max(m_count + 100, 111)));
    // Each node goes to the head of its bucket, so among equal names the one nearest the end of
    // the list is met first.
    for (Entry *entry = m_first; entry; entry = entry->next)
        index_node(entry->node);
}

void DescriptionList::drop_index()
{
    // Unlinked one by one: a long bucket chain must not recurse through destructors.
    for (auto &bucket : m_index) {
        // The move detaches the rest of the chain before the old head is deleted, so the head's
        // destructor finds a null next.
        while (bucket)
            bucket = std::move(bucket->next);
    }
    m_index.clear();
}

void DescriptionList::index_node(DescriptionNode *node)
{
    const uint32_t hash = description_name_hash(node->name().c_str());
    std::unique_ptr<IndexEntry> &bucket = m_index[hash % m_index.size()];
    bucket.reset(new IndexEntry{node->name(), hash, node, std::move(bucket)});
}

void DescriptionList::unindex_node(DescriptionNode *node)
{
    // Found by the node itself, in the bucket of its name first: the name may
    // have changed since it was entered.
    auto unlink_from = [node](std::unique_ptr<IndexEntry> &bucket) {
        for (std::unique_ptr<IndexEntry> *link = &bucket; *link; link = &(*link)->next) {
            if ((*link)->node == node) {
                *link = std::move((*link)->next);
                return true;
            }
        }
        return false;
    };
    // A node appended twice has two index entries; one call takes out one of them, matching the
    // single list entry being removed.
    if (unlink_from(m_index[description_name_hash(node->name().c_str()) % m_index.size()]))
        return;
    for (auto &bucket : m_index) {
        if (unlink_from(bucket))
            return;
    }
}

DescriptionNode *DescriptionListIterator::first()
{
    m_current = m_list ? m_list->first_entry() : nullptr;
    return current();
}

DescriptionNode *DescriptionListIterator::last()
{
    m_current = m_list ? m_list->last_entry() : nullptr;
    return current();
}

DescriptionNode *DescriptionListIterator::next()
{
    // Past either end the cursor holds no entry, and neither next() nor prev() brings it back;
    // first() or last() must set it again.
    if (m_current)
        m_current = m_current->next;
    return current();
}

DescriptionNode *DescriptionListIterator::prev()
{
    if (m_current)
        m_current = m_current->previous;
    return current();
}

DescriptionNode *DescriptionListIterator::current() const
{
    return m_current ? m_current->node : nullptr;
}

DescriptionNode *DescriptionListIterator::remove_current()
{
    if (!m_current)
        return nullptr;
    // Read before remove() frees the entry. Removing the current entry through the list itself
    // would leave this cursor on freed memory.
    DescriptionList::Entry *next = m_current->next;
    m_list->remove(m_current);
    m_current = next;
    return current();
}

// At least one bucket is made, so the modulo by the bucket count never divides by zero.
IntHashMap::IntHashMap(uint32_t bucket_count)
    : m_requested_buckets(std::max<uint32_t>(bucket_count, 1)), m_buckets(m_requested_buckets)
{
}

void IntHashMap::insert(uint32_t key, uintptr_t value)
{
    if (m_buckets.empty())
        m_buckets.resize(m_requested_buckets); // made again after destroy()
    std::unique_ptr<Entry> &bucket = m_buckets[key % m_buckets.size()];
    bucket.reset(new Entry{key, value, std::move(bucket)});
}

uintptr_t IntHashMap::find(uint32_t key) const
{
    if (m_buckets.empty())
        return 0;
    for (Entry *entry = m_buckets[key % m_buckets.size()].get(); entry; entry = entry->next.get()) {
        if (entry->key == key)
            return entry->value;
    }
    // A stored value of 0 reads the same as a missing key.
    return 0;
}

void IntHashMap::clear()
{
    for (auto &bucket : m_buckets) {
        while (bucket)
            bucket = std::move(bucket->next);
    }
}

void IntHashMap::destroy()
{
    clear();
    m_buckets.clear();
    m_buckets.shrink_to_fit();
}
