#pragma once
// An entry of the diagnostics interface's entity reference list, one per ECU
// variable that becomes a signal: a raster node named after the variable
// with w0 the selected layer's object of that name (the node a signal's
// description refers to), w1 the raster (event) name as a text value, w2 the
// rate in ms as an integer value (absent: 1000 ms) and w3 the protocol's
// event that the raster name found. A copy (DescriptionRaster::clone) keeps
// object, raster name and rate.
#include "core/description_kinds.h"
#include "core/description_value.h"

#include <QString>

namespace diag_entity {

constexpr int object_word = 0;
constexpr int raster_name_word = 1;
constexpr int rate_word = 2;
constexpr int raster_word = 3;
constexpr int default_rate_ms = 1000;

// A new entry; a rate below 0 means none, an empty raster name none.
inline DescriptionRaster *make(const QString &name, int rate, const QString &raster_name)
{
    auto *entry = new DescriptionRaster;
    entry->set_name(name.toLatin1().constData());
    if (!raster_name.isEmpty())
        entry->set_data_ref(raster_name_word, new DescriptionValue(raster_name.toLatin1().constData()));
    if (rate >= 0)
        entry->set_data_ref(rate_word, new DescriptionValue(int32_t(rate)));
    return entry;
}

inline DescriptionObject *object(const DescriptionNode *entry)
{
    DescriptionNode *node = entry ? entry->data_ref(object_word) : nullptr;
    return node && node->kind() == DescriptionObject::kind_number ? static_cast<DescriptionObject *>(node) : nullptr;
}

inline bool has_rate(const DescriptionNode *entry)
{
    return entry && entry->data_ref(rate_word);
}

inline int rate(const DescriptionNode *entry)
{
    const auto *value = static_cast<const DescriptionValue *>(entry ? entry->data_ref(rate_word) : nullptr);
    return value ? value->to_int() : default_rate_ms;
}

// Null when the entry names no raster.
inline const char *raster_name(const DescriptionNode *entry)
{
    const auto *value = static_cast<const DescriptionValue *>(entry ? entry->data_ref(raster_name_word) : nullptr);
    const char *text = value && value->is_string() ? value->string_value().c_str() : nullptr;
    return text && *text ? text : nullptr;
}

inline DescriptionNode *raster(const DescriptionNode *entry)
{
    return entry ? entry->data_ref(raster_word) : nullptr;
}

} // namespace diag_entity
