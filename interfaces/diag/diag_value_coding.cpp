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

// The whole number `whole` as the bits of an integer of `bits` bits, held
// to that integer's range; `clamped` tells whether it had to be.
uint64_t held_to_bit_length(double whole, bool is_signed, int bits, bool *clamped)
{
    const double limit = std::ldexp(1.0, is_signed ? bits - 1 : bits); // the first value past the top
    const bool below = is_signed ? whole < -limit : whole < 0.0;
    const bool above = whole >= limit;
    if (clamped)
        *clamped = below || above;
    const uint64_t top = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    if (is_signed) {
        const uint64_t half = top >> 1; // the largest signed value
        return below ? ~half : above ? half : uint64_t(int64_t(whole));
    }
    return below ? 0 : above ? top : uint64_t(whole);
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

const DescriptionConversion *DiagValueCoding::conversion_of(const DescriptionObject *object)
{
    const DescriptionNode *data_type = data_type_of(object);
    const DescriptionNode *conversion =
        data_type ? static_cast<const DescriptionDataType *>(data_type)->conversion() : nullptr;
    if (!conversion && object && object->data_type())
        conversion = static_cast<const DescriptionDataType *>(object->data_type())->conversion();
    return conversion && conversion->kind() == DescriptionConversion::kind_number
        ? static_cast<const DescriptionConversion *>(conversion)
        : nullptr;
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

    // Every conversion that is linear (identity, linear, a rational
    // function of first degree, a two-point interpolation) is applied.
    if (const DescriptionConversion *conversion = conversion_of(object)) {
        double factor, offset;
        if (conversion->linear_coefficients(factor, offset)) {
            coding.converts = !(factor == 1.0 && offset == 0.0);
            coding.factor = factor;
            coding.offset = offset;
        } else {
            coding.unapplied_conversion = true;
        }
    }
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
    value.set_double(converts ? number * factor + offset : number);
    return true;
}

bool DiagValueCoding::encode(const SignalValue &value, uint8_t *bytes, bool *clamped) const
{
    if (clamped)
        *clamped = false;
    if (!supported() || (converts && factor == 0.0))
        return false;
    const bool is_double = value.type == SignalValue::Double;
    double number = is_double ? value.double_value : value.int_value;
    if (converts)
        number = (number - offset) / factor;
    if (base_type == ieee_single) {
        const float single = float(number);
        std::memcpy(bytes, &single, sizeof single);
    } else if (base_type == ieee_double) {
        std::memcpy(bytes, &number, sizeof number);
    } else {
        // A converted value goes to the nearest raw value; an unconverted
        // double is truncated towards zero.
        const double whole = std::isnan(number) ? 0.0 : converts ? std::round(number) : std::trunc(number);
        const uint64_t integer = held_to_bit_length(whole, base_type == signed_integer, bit_length, clamped);
        put_bytes(bytes, size(), integer, big_endian);
    }
    return true;
}
