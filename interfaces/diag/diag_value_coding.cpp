#include "interfaces/diag/diag_value_coding.h"

#include "core/description_kinds.h"
#include "interfaces/diag/diag_detail.h"
#include "interfaces/diag/diag_working_set.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int shift_word = 3;

bool known_order(int32_t order)
{
    return order == DiagWorkingSet::big_endian || order == DiagWorkingSet::little_endian;
}

// The low `count` bytes of the value, most significant first or last.
void put_bytes(uint8_t *bytes, uint32_t count, uint64_t value, bool big_endian)
{
    for (uint32_t i = 0; i < count; ++i)
        bytes[big_endian ? count - 1 - i : i] = uint8_t(value >> (8 * i));
}

uint64_t get_bytes(const uint8_t *bytes, uint32_t count, bool big_endian)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value |= uint64_t(bytes[big_endian ? count - 1 - i : i]) << (8 * i);
    return value;
}

} // namespace

DescriptionNode *DiagValueCoding::data_type_of(const DescriptionObject *object)
{
    if (!object)
        return nullptr;
    if (DescriptionNode *layout = object->record_layout())
        if (DescriptionNode *data_type = layout->data_ref(0))
            return data_type;
    return object->data_type();
}

bool DiagValueCoding::conversion_changes_values(const DescriptionNode *conversion)
{
    if (!conversion || conversion->kind() != DescriptionConversion::kind_number)
        return false;
    const auto *rule = static_cast<const DescriptionConversion *>(conversion);
    if (rule->conversion_type() == DescriptionConversion::identity)
        return false;
    double factor, offset;
    return !(rule->conversion_type() == DescriptionConversion::linear && rule->linear_coefficients(factor, offset) &&
             factor == 1.0 && offset == 0.0);
}

DiagValueCoding DiagValueCoding::of(const DescriptionObject *object, bool fallback_big_endian)
{
    DiagValueCoding coding;
    const DescriptionNode *data_type = data_type_of(object);
    if (!data_type)
        return coding;
    coding.base_type = data_type->data_word(DescriptionDataType::base_type_word);
    coding.bit_length = data_type->data_word(DescriptionDataType::bit_length_word);
    coding.shift = data_type->data_word(shift_word);
    if (const DescriptionValue *mask = diag_detail::number_value_at(data_type, DescriptionDataType::bit_mask_word)) {
        coding.has_mask = true;
        coding.mask = uint32_t(mask->to_int());
    }
    // A record layout's data type knows neither byte order nor conversion:
    // those of the object's own data type hold then.
    const DescriptionNode *own = object->data_type();
    int32_t order = data_type->data_word(DescriptionDataType::byte_order_word);
    if (!known_order(order) && own)
        order = own->data_word(DescriptionDataType::byte_order_word);
    if (!known_order(order))
        order = object->data_word(DescriptionObject::byte_order_word);
    coding.big_endian = known_order(order) ? order == DiagWorkingSet::big_endian : fallback_big_endian;

    const DescriptionNode *conversion = static_cast<const DescriptionDataType *>(data_type)->conversion();
    if (!conversion && own)
        conversion = static_cast<const DescriptionDataType *>(own)->conversion();
    coding.converts = conversion_changes_values(conversion);
    if (coding.converts)
        coding.linear =
            static_cast<const DescriptionConversion *>(conversion)->linear_coefficients(coding.factor, coding.offset);
    return coding;
}

bool DiagValueCoding::supported() const
{
    switch (base_type) {
    case signed_integer:
    case unsigned_integer:
        return bit_length >= 1 && bit_length <= 64;
    case ieee_single:
        return bit_length == 32;
    case ieee_double:
        return bit_length == 64;
    default:
        return false;
    }
}

bool DiagValueCoding::decode(const uint8_t *bytes, SignalValue &value) const
{
    if (!supported())
        return false;
    double number;
    if (base_type == ieee_single || base_type == ieee_double) {
        // IEEE values come least significant byte first, whatever the order.
        if (base_type == ieee_single) {
            float single;
            std::memcpy(&single, bytes, sizeof single);
            number = single;
        } else {
            std::memcpy(&number, bytes, sizeof number);
        }
    } else {
        uint64_t raw = get_bytes(bytes, size(), big_endian);
        if (shift > 0 && shift < 64)
            raw = base_type == signed_integer ? uint64_t(int64_t(raw) >> shift) : raw >> shift;
        if (bit_length < 64)
            raw &= (uint64_t(1) << bit_length) - 1;
        if (has_mask)
            raw &= mask;
        int64_t integer = int64_t(raw);
        if (base_type == signed_integer && bit_length < 64 && (raw >> (bit_length - 1)) & 1)
            integer = int64_t(raw | ~((uint64_t(1) << bit_length) - 1));
        // An integer the value record cannot hold (a large 32-bit unsigned
        // or a 64-bit value) is passed as a double rather than cut.
        if (!converts && integer >= std::numeric_limits<int32_t>::min() &&
            integer <= std::numeric_limits<int32_t>::max()) {
            value.set_int(int32_t(integer));
            return true;
        }
        number = double(integer);
    }
    value.set_double(converts && linear ? number * factor + offset : number);
    return true;
}

bool DiagValueCoding::encode(const SignalValue &value, uint8_t *bytes) const
{
    if (!supported())
        return false;
    const bool is_double = value.type == SignalValue::Double;
    if (base_type == ieee_single) {
        const float single = float(is_double ? value.double_value : value.int_value);
        std::memcpy(bytes, &single, sizeof single);
    } else if (base_type == ieee_double) {
        const double number = is_double ? value.double_value : value.int_value;
        std::memcpy(bytes, &number, sizeof number);
    } else {
        int64_t integer = value.int_value;
        if (is_double) {
            // Truncated towards zero; held to what 64 bits take.
            const double truncated = std::trunc(value.double_value);
            integer = std::isnan(truncated)                                ? 0
                : truncated <= double(std::numeric_limits<int64_t>::min()) ? std::numeric_limits<int64_t>::min()
                : truncated >= double(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                           : int64_t(truncated);
        }
        put_bytes(bytes, size(), uint64_t(integer), big_endian);
    }
    return true;
}
