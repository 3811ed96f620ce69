#pragma once
// Small helpers that the diagnostics interface's source files share.
#include "core/description_value.h"

#include <QString>

#include <string>

namespace diag_detail {

// A text of the settings (a file name, a path) in the local 8-bit encoding.
inline std::string local_text(const QString &value)
{
    return value.toLocal8Bit().toStdString();
}

// The number value a description node refers to at `word`, or null.
inline const DescriptionValue *number_value_at(const DescriptionNode *node, int word)
{
    DescriptionNode *value = node ? node->data_ref(word) : nullptr;
    return value && value->kind() == DescriptionValue::kind_number ? static_cast<const DescriptionValue *>(value)
                                                                   : nullptr;
}

} // namespace diag_detail
