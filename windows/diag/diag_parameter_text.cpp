/*
 * Turns description nodes into display text by reading their numbered data words and references.
 * Small helpers format single values and table rows; conversion_table() is nested in
 * data_type_table(), which parameter_definition() nests in its own table. The object functions
 * share data_type_of_object(), so size, type and byte count describe the same data type. Nothing
 * is stored between calls, and parts that are absent mostly become an omitted row, an empty string
 * or a fixed placeholder.
 */
#include "windows/diag/diag_parameter_text.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "interfaces/diag/diag_value_coding.h"

#include <QStringList>

#include <algorithm>

namespace {

// Where the ODX reader keeps a parameter's parts.
constexpr int semantic_word = 0;
constexpr int data_type_word = 3;
constexpr int default_value_word = 6;
constexpr int constant_value_word = 7;
constexpr int byte_position_word = 8;
constexpr int bit_position_word = 9;
constexpr int bit_length_word = 11;
// Indexes the words of the data type node, not of the parameter. It has the same number as
// data_type_word, but the two are applied to different nodes.
constexpr int data_type_shift_word = 3;

const DescriptionValue *as_value(const DescriptionNode *node)
{
    // The kind is checked before the static_cast because a reference may lead to another sort of
    // node. Null and foreign nodes both give null, so callers need a single test.
    return node && node->kind() == DescriptionValue::kind_number ? static_cast<const DescriptionValue *>(node)
                                                                 : nullptr;
}

QString hex2(const DescriptionNode *value)
{
    // At least two digits, more when needed: 5 gives "05", 31 gives "1f" and 300 gives "12c". A
    // null or non-value node counts as 0 and gives "00".
    const DescriptionValue *number = as_value(value);
    return QString::asprintf("%02x", unsigned(number ? number->to_int() : 0));
}

QString decimal(const DescriptionNode *value)
{
    // A null or non-value node reads as "0", so callers that must tell absence from zero test the
    // reference first, as parameter_position() does for its "?".
    const DescriptionValue *number = as_value(value);
    return QString::number(number ? number->to_int() : 0);
}

QString row(const QString &label, const QString &value, bool right = false)
{
    // The value goes in as markup, not as plain text. conversion_table() relies on this for its
    // line breaks and data_type_table() for a whole nested table.
    return QStringLiteral("<tr><td><b>") + label + QStringLiteral("</b></td>") +
        (right ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>")) + value +
        QStringLiteral("</td></tr>");
}

// The coefficients from the last to the first, in parentheses.
QString coefficients(DescriptionList *list)
{
    // Stored coefficients 1, 2, 3 come out as "(3 2 1)". An empty list gives an empty string
    // without parentheses, though the caller still adds its row.
    QStringList texts;
    for (int i = list->count() - 1; i >= 0; --i)
        texts << diag_text::value_text(list->at(i));
    return texts.isEmpty() ? QString() : "(" + texts.join(' ') + ")";
}

QString conversion_table(const DescriptionNode *conversion)
{
    QString html = QStringLiteral("<table>");
    if (!conversion->name().is_empty())
        html += row(QStringLiteral("Name:"), diag_text::utf8(conversion->name()));
    html += row(QStringLiteral("Conversion-Type:"),
                QString::fromLatin1(description_conversion_type_text(conversion->data_word(0))));
    // Null nodes and nodes of another kind in the list are skipped. If no scale remains, the row
    // is left out instead of being shown empty.
    if (DescriptionList *scales = conversion->data_list(DescriptionConversion::scales_word)) {
        QStringList entries;
        for (int i = 0; i < scales->count(); ++i)
            if (DescriptionNode *scale = scales->at(i); scale && scale->kind() == DescriptionScale::kind_number)
                entries << diag_text::scale_text(static_cast<const DescriptionScale *>(scale));
        if (!entries.isEmpty())
            html += row(QStringLiteral("Table:"), entries.join(QStringLiteral("<br>")));
    }
    if (DescriptionList *numerators = conversion->data_list(DescriptionConversion::numerators_word))
        html += row(QStringLiteral("Numerator:"), coefficients(numerators));
    if (DescriptionList *denominators = conversion->data_list(DescriptionConversion::denominators_word))
        html += row(QStringLiteral("Denominator:"), coefficients(denominators));
    // Only the name of the sub-conversion is shown. Its own table is not expanded, so a chain of
    // conversions causes no recursion here.
    if (DescriptionNode *sub = conversion->data_ref(DescriptionConversion::sub_conversion_word))
        html += row(QStringLiteral("Sub-Conversion:"), diag_text::utf8(sub->name()));
    if (DescriptionNode *unit = conversion->data_ref(DescriptionConversion::unit_word))
        html += row(QStringLiteral("Unit:"), diag_text::utf8(unit->data_text(0)));
    return html + QStringLiteral("</table>");
}

QString data_type_table(const DescriptionNode *type)
{
    QString html = QStringLiteral("<table>");
    if (!type->name().is_empty())
        html += row(QStringLiteral("Name:"), diag_text::utf8(type->name()));
    // The mask is filled by bit_mask() and used only when that returns true. It is printed with at
    // least two hex digits, so 0xf reads "0f".
    if (uint64_t mask; DescriptionDataType::bit_mask(type->data_ref(DescriptionDataType::bit_mask_word), mask))
        html += row(QStringLiteral("Bitmask:"), QString::asprintf("%02llx", static_cast<unsigned long long>(mask)));
    // Zero counts as not given, for the bit length here and for the shift below, and leaves the
    // row out.
    if (const int bits = type->data_word(DescriptionDataType::bit_length_word))
        html += row(QStringLiteral("Bitlength:"), QString::number(bits), true);
    if (const int shift = type->data_word(data_type_shift_word))
        html += row(QStringLiteral("Shift:"), QString::number(shift), true);
    html += row(QStringLiteral("Base Type:"),
                QString::fromLatin1(description_base_type_text(type->data_word(DescriptionDataType::base_type_word))));
    html +=
        row(QStringLiteral("Encoding:"),
            QString::fromLatin1(description_byte_order_text(type->data_word(DescriptionDataType::byte_order_word))));
    if (DescriptionNode *unit = type->data_ref(DescriptionDataType::unit_word))
        html += row(QStringLiteral("Unit:"), diag_text::utf8(unit->data_text(0)));
    if (DescriptionNode *conversion = type->data_ref(DescriptionDataType::conversion_word))
        html += row(QStringLiteral("Conversion:"), conversion_table(conversion));
    return html + QStringLiteral("</table>");
}

// The data type that describes the object's bytes: a characteristic's
// record layout's, else the object's own.
const DescriptionNode *data_type_of_object(const DescriptionNode *object)
{
    // Only a DescriptionObject may be cast for DiagValueCoding; other nodes are read through their
    // own type reference. A null object gives null, which the callers treat as no data type.
    if (object && object->kind() == DescriptionObject::kind_number)
        return DiagValueCoding::data_type_of(static_cast<const DescriptionObject *>(object));
    return object ? object->data_ref(DescriptionObject::data_type_word) : nullptr;
}

// The byte order of the object's bytes: its data type's, else that of its
// own data type (a record layout's data type has none).
int byte_order_of_object(const DescriptionNode *object, const DescriptionNode *type)
{
    // Both pointers must be non-null here. Order 0 is taken as not stated and triggers the
    // fallback; if the object has no type of its own, 0 is returned.
    const int order = type->data_word(DescriptionDataType::byte_order_word);
    const DescriptionNode *own = object->data_ref(DescriptionObject::data_type_word);
    return order == 0 && own ? own->data_word(DescriptionDataType::byte_order_word) : order;
}

} // namespace

namespace diag_text {

QString utf8(const DescriptionString &text)
{
    return QString::fromUtf8(text.c_str());
}

QString value_text(const DescriptionNode *node)
{
    const DescriptionValue *value = as_value(node);
    // The null and unset tests come first, because the kind tests below dereference the value.
    if (!value || !value->is_set())
        return QStringLiteral("NaN");
    if (value->is_int())
        return QString::number(value->int_value());
    // Six significant digits: 0.1234567 shows as "0.123457" and 1234567.0 as "1.23457e+06".
    if (value->is_double())
        return QString::number(value->double_value(), 'g', 6);
    if (value->is_string())
        return diag_text::utf8(value->string_value());
    if (value->is_plus_inf())
        return QStringLiteral("+INF");
    if (value->is_minus_inf())
        return QStringLiteral("-INF");
    if (value->is_data())
        return QStringLiteral("DATA");
    if (value->is_list())
        return QStringLiteral("LIST");
    return QStringLiteral("INVALID");
}

QString scale_text(const DescriptionScale *scale)
{
    const bool has_lower = scale->lower_limit().is_set();
    const bool has_upper = scale->upper_limit().is_set();
    const QString lower = value_text(&scale->lower_limit());
    const QString upper = value_text(&scale->upper_limit());
    QString text;
    // An open end is drawn with the bracket turned outwards: limits 0 and 10, lower closed and
    // upper open, give "[0 ... 10[". With one limit a comparison is used instead, so a closed
    // lower limit 5 with value 1 gives ">=5 -> 1". With no limit set the text starts at the arrow.
    if (has_lower && has_upper)
        text = (scale->lower_closed() ? "[" : "]") + lower + " ... " + upper + (scale->upper_closed() ? "]" : "[");
    else if (has_lower)
        text = (scale->lower_closed() ? ">=" : ">") + lower;
    else if (has_upper)
        text = (scale->upper_closed() ? "<=" : "<") + upper;
    return text + " -> " + value_text(&scale->value());
}

QString parameter_position(const DescriptionNode *parameter)
{
    const DescriptionNode *byte_position = parameter->data_ref(byte_position_word);
    QString text = byte_position ? decimal(byte_position) : QStringLiteral("?");
    if (const DescriptionNode *bit_position = parameter->data_ref(bit_position_word))
        text += ":" + decimal(bit_position);
    text += " /";
    const DescriptionNode *type = parameter->data_ref(data_type_word);
    // The parameter's own bit length wins over that of its type. Byte position 2 with no bit
    // position and a 16-bit type gives "2 /16 (T)"; with neither length the text ends after the
    // slash.
    if (const DescriptionNode *bits = parameter->data_ref(bit_length_word))
        text += decimal(bits);
    else if (type)
        text += QString::number(type->data_word(DescriptionDataType::bit_length_word)) + " (T)";
    return text;
}

QString parameter_data(const DescriptionNode *parameter)
{
    QString text;
    if (const DescriptionNode *value = parameter->data_ref(default_value_word))
        text = hex2(value) + "H";
    // The comma is added only after a default value, so a constant 0x22 alone reads "22H".
    if (const DescriptionNode *constant = parameter->data_ref(constant_value_word))
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + hex2(constant) + "H";
    return text;
}

QString parameter_definition(const DescriptionNode *parameter)
{
    // Null is a normal input here, answered with a prompt, unlike in parameter_position() and
    // parameter_data(), which need a parameter.
    if (!parameter)
        return QStringLiteral("<p>Select a parameter</p>");
    QString html = "<h2>" + diag_text::utf8(parameter->name()) + "</h2><table border=\"1\">";
    html += row(QStringLiteral("Semantic:"),
                QString::fromLatin1(description_parameter_semantic_text(parameter->data_word(semantic_word))));
    // Built by hand because row() has no top alignment, which keeps the label level with the first
    // line of the tall nested table.
    if (const DescriptionNode *type = parameter->data_ref(data_type_word))
        html += "<tr><td valign=\"top\"><b>" + QStringLiteral("Type:") + "</b></td><td>" + data_type_table(type) +
            "</td></tr>";
    if (const DescriptionNode *value = parameter->data_ref(byte_position_word))
        html += row(QStringLiteral("Byte Position:"), decimal(value), true);
    if (const DescriptionNode *value = parameter->data_ref(bit_position_word))
        html += row(QStringLiteral("Bit Position:"), decimal(value), true);
    if (const DescriptionNode *value = parameter->data_ref(bit_length_word))
        html += row(QStringLiteral("Bit Length:"), decimal(value), true);
    // Hexadecimal like the cells from parameter_data(), but without their "H" suffix; the
    // positions and lengths above are decimal.
    if (const DescriptionNode *value = parameter->data_ref(default_value_word))
        html += row(QStringLiteral("Default Value:"), hex2(value), true);
    if (const DescriptionNode *value = parameter->data_ref(constant_value_word))
        html += row(QStringLiteral("Const Value:"), hex2(value), true);
    return html + "</table>";
}

QString object_address(const DescriptionNode *object)
{
    // The object must not be null here, while object_size(), object_type() and object_byte_count()
    // accept null.
    const DescriptionValue *address = as_value(object->data_ref(DescriptionObject::address_word));
    if (!address)
        return QString();
    // The cast to 32 bits unsigned lets a negative to_int() result print as a high address:
    // -268435456 gives "f0000000".
    const QString text = QString::number(uint32_t(address->to_int()), 16);
    // The extension is hexadecimal too, so 16 is written "10." before the address. An extension of
    // 0 is still shown when its node exists.
    if (const DescriptionValue *extension = as_value(object->data_ref(DescriptionObject::address_extension_word)))
        return QString::number(uint32_t(extension->to_int()), 16) + "." + text;
    return text;
}

QString object_size(const DescriptionNode *object)
{
    const DescriptionNode *type = data_type_of_object(object);
    // Adding 7 rounds a partial byte up: 12 bits give 19 / 8 = 2. A type of 0 bits reads "0 Byte"
    // here, whereas object_byte_count() returns 1 for it.
    return type ? QString::number((type->data_word(DescriptionDataType::bit_length_word) + 7) / 8) + " Byte"
                : QString();
}

QString object_type(const DescriptionNode *object)
{
    const DescriptionNode *type = data_type_of_object(object);
    // A null object leaves here as well, since it has no data type, before byte_order_of_object()
    // dereferences it.
    if (!type)
        return QString();
    return QString::fromStdString(description_type_short_text(type->data_word(DescriptionDataType::base_type_word),
                                                              type->data_word(DescriptionDataType::bit_length_word),
                                                              byte_order_of_object(object, type)));
}

int object_byte_count(const DescriptionNode *object)
{
    // Bit lengths 0, 8 and 12 give 1, 1 and 2, so a caller can use the result as a length without
    // testing for zero.
    const DescriptionNode *type = data_type_of_object(object);
    // A type of no bits still occupies its address: a selection of 0 bytes
    // would end before it starts.
    return type ? std::max(1, (type->data_word(DescriptionDataType::bit_length_word) + 7) / 8) : 1;
}

} // namespace diag_text
