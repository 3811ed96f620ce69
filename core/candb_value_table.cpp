/*
 * Keeps value texts in a list that is searched from the front. The plain append lets a value in
 * twice, and find then answers with the earlier entry; tables add through append_unique, which
 * searches before it appends.
 */
#include "core/candb_value_table.h"

const CANdbValueDescription *CANdbValueDescriptionList::find(WholeNumber value) const
{
    for (const CANdbValueDescription &d : entries_)
        if (d.value == value)
            return &d;
    return nullptr;
}

int CANdbValueDescriptionList::append(WholeNumber value, const char *text)
{
    if (!text)
        return -1;
    // Most value tables hold several entries: the first allocation makes room for them.
    if (entries_.capacity() == 0)
        entries_.reserve(8);
    entries_.push_back({text, value});
    return 0;
}

int CANdbValueDescriptionList::append_unique(WholeNumber value, const char *text)
{
    if (!text || find(value))
        return -1;
    return append(value, text);
}

CANdbValueTable::CANdbValueTable(const char *table_name)
{
    if (table_name)
        name = table_name;
}

// The pointer leads into the stored entry, so adding or clearing descriptions can invalidate it.
const char *CANdbValueTable::description(WholeNumber value) const
{
    const CANdbValueDescription *d = descriptions.find(value);
    return d ? d->text.c_str() : nullptr;
}

int CANdbValueTable::add_description(WholeNumber value, const char *text)
{
    return descriptions.append_unique(value, text);
}
