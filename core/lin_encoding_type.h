#pragma once
// A signal encoding type of a LIN description file: logical values (texts for
// raw values) and physical ranges (scaling of raw ranges).
#include "core/candb_signal.h"
#include "core/candb_value_table.h"

#include <cstdint>
#include <string>
#include <vector>

using LinPhysicalRange = CANdbPhysicalRange;

class LinEncodingType {
public:
    explicit LinEncodingType(const char *name = nullptr);
    LinEncodingType(const LinEncodingType &) = delete;
    LinEncodingType &operator=(const LinEncodingType &) = delete;

    // Appends a logical value (repeated values are kept); -1 for a null text.
    int add_logical_value(int32_t value, const char *text);
    // Appends a physical range. A raw value reads by the first entry of the
    // type that names it, so the range leaves out the raw values of logical
    // values added before it: it is appended in the pieces between them.
    void add_physical_range(int32_t minimum, int32_t maximum, double scale, double offset, const std::string &unit);

    std::string name;
    std::string unit; // of the first physical range
    CANdbValueDescriptionList logical_values;
    std::vector<LinPhysicalRange> physical_ranges;
};
