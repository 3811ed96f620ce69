/*
 * Collects the logical values and physical ranges of an encoding type, cutting values already
 * named out of each new range, so logical values must be added first.
 */
#include "core/lin_encoding_type.h"

#include <algorithm>

LinEncodingType::LinEncodingType(const char *type_name)
{
    if (type_name)
        name = type_name;
}

int LinEncodingType::add_logical_value(int32_t value, const char *text)
{
    return logical_values.append(value, text);
}

void LinEncodingType::add_physical_range(int32_t minimum, int32_t maximum, double scale, double offset,
                                         const std::string &unit)
{
    if (minimum > maximum) { // holds no raw value: kept as written
        physical_ranges.push_back({minimum, maximum, scale, offset, unit});
        return;
    }
    std::vector<int32_t> taken;
    for (const CANdbValueDescription &d : logical_values)
        if (d.value >= minimum && d.value <= maximum)
            taken.push_back(d.value);
    // The sweep below needs ascending order. For 0 to 10 with logical values 3, 3 and 10 it
    // appends 0 to 2 and 4 to 9; the repeated 3 lies below first and adds no piece.
    std::sort(taken.begin(), taken.end());
    // Widened so that the piece after a logical value at the top is empty.
    int64_t first = minimum;
    for (const int32_t value : taken) {
        if (value > first)
            physical_ranges.push_back({int32_t(first), value - 1, scale, offset, unit});
        first = int64_t(value) + 1;
    }
    if (first <= maximum)
        physical_ranges.push_back({int32_t(first), maximum, scale, offset, unit});
}
