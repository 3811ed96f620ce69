#pragma once
// Texts of the diagnostics window built from the description model: the
// parameter table's cells, the HTML definition of a parameter and the
// columns of a measurement object.
#include <QString>

class DescriptionNode;
class DescriptionString;
class DescriptionScale;

namespace diag_text {

// A text of the description model, which holds UTF-8.
QString utf8(const DescriptionString &text);

// A value node: integer, double, text, an infinity, DATA or LIST;
// "INVALID" for a value of another kind, "NaN" for an unset value or null.
QString value_text(const DescriptionNode *value);
// "[0 ... 10] -> 3", ">= 5 -> 1", "< 2 -> 0".
QString scale_text(const DescriptionScale *scale);

// "2:4 /8", "? /8 (T)": byte and bit position, then the bit length (or the
// data type's, marked "(T)").
QString parameter_position(const DescriptionNode *parameter);
// "1fH, 22H": the default value, then the constant.
QString parameter_data(const DescriptionNode *parameter);
// The definition view's HTML; "<p>Select a parameter</p>" for null.
QString parameter_definition(const DescriptionNode *parameter);

// The address in lower-case hexadecimal, "1.276f0" with an extension;
// empty without an address.
QString object_address(const DescriptionNode *object);
// "4 Byte": the bytes of the object's data type, (bit length + 7) / 8;
// empty without one.
QString object_size(const DescriptionNode *object);
// "UInt/LE": base type and byte order of the object's data type.
QString object_type(const DescriptionNode *object);
// The bytes an object occupies: (bit length + 7) / 8, at least 1 (also without a data type).
int object_byte_count(const DescriptionNode *object);

} // namespace diag_text
