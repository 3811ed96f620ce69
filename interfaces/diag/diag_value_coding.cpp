#include "interfaces/diag/diag_value_coding.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "interfaces/diag/diag_detail.h"
#include "interfaces/diag/diag_working_set.h"

#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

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

// The whole number as the bits of an integer of `bits` bits, held to that
// integer's range; `clamped` tells whether it had to be.
uint64_t held_to_bit_length(WholeNumber whole, bool is_signed, int bits, bool &clamped)
{
    const WholeNumber lowest = lowest_whole_number(bits, is_signed);
    const WholeNumber highest = highest_whole_number(bits, is_signed);
    clamped = whole < lowest || whole > highest;
    return uint64_t(std::clamp(whole, lowest, highest));
}

// A double's whole part as a whole number; past +-2^100 (far beyond every
// integer type) held there.
WholeNumber whole_part(double number)
{
    constexpr double bound = 1267650600228229401496703205376.0; // 2^100
    return WholeNumber(std::clamp(std::trunc(number), -bound, bound));
}

// The bits of the value's field: the mask within the object's bits.
uint64_t field_mask(uint64_t mask, int bit_length)
{
    return bit_length < 64 ? mask & ((uint64_t(1) << bit_length) - 1) : mask;
}

// The value of `bits` bits in the low bits of `raw`, sign-extended for a
// signed kind; an unsigned value of 64 bits keeps its top bit as a value.
WholeNumber extended(uint64_t raw, int bits, bool is_signed)
{
    if (bits < 64) {
        raw &= (uint64_t(1) << bits) - 1;
        if (is_signed && (raw >> (bits - 1)) & 1)
            raw |= ~((uint64_t(1) << bits) - 1);
    }
    return is_signed ? WholeNumber(int64_t(raw)) : WholeNumber(raw);
}

// A 16-bit IEEE value (FLOAT16_IEEE): its largest finite value, and the
// one nearest to a number within its range (ties to even: 11 significant
// bits, none below 2^-24), which qfloat16 then holds exactly.
constexpr double largest_half = 65504.0;

double nearest_half(double number)
{
    int exponent;
    std::frexp(number, &exponent);
    const double quantum = std::ldexp(1.0, std::max(exponent - 11, -24));
    return std::nearbyint(number / quantum) * quantum;
}

// The raw values a conversion that is not applied may take within the
// physical limits [lower, upper], as ranges in rising order: those a
// rational function gives between them (it maps physical to raw values
// directly), branch by branch where a pole parts them, or, where it can be
// inverted, those of an interpolation table whose raw values rise and whose
// physical values rise or fall all the way. Past a table's ends the physical value stays the
// end's, so a limit at or beyond an end holds no raw value on that side (an
// infinite bound), and limits both beyond the same end hold none at all.
// False for any other conversion, and where neither limit holds a raw value.
bool raw_limits_through(const DescriptionConversion &conversion, double lower, double upper,
                        DescriptionRawRanges &ranges)
{
    ranges.count = 0;
    DescriptionRationalFunction function;
    if (conversion.rational_function(function))
        return function.internal_ranges_within(lower, upper, ranges);
    if (conversion.conversion_type() != DescriptionConversion::interpolation)
        return false;
    const DescriptionNode *table = conversion.data_ref(DescriptionConversion::sub_conversion_word);
    DescriptionListIterator it(table ? table->data_list(DescriptionConversion::scales_word) : nullptr);
    std::vector<std::pair<double, double>> points; // raw, physical
    for (const DescriptionNode *node = it.first(); node; node = it.next()) {
        const auto *scale = static_cast<const DescriptionScale *>(node);
        points.emplace_back(scale->lower_limit().to_double(), scale->value().to_double());
    }
    if (points.size() < 2)
        return false;
    const bool rising = points.back().second > points.front().second;
    for (size_t i = 1; i < points.size(); ++i) {
        const bool monotonic =
            rising ? points[i].second > points[i - 1].second : points[i].second < points[i - 1].second;
        if (!(points[i].first > points[i - 1].first) || !monotonic)
            return false;
    }
    // The raw value at which the table reads `physical`, one inside its span.
    auto raw_at = [&](double physical) {
        size_t i = 1;
        while (i + 1 < points.size() && (rising ? physical > points[i].second : physical < points[i].second))
            ++i;
        const auto &[x0, y0] = points[i - 1];
        const auto &[x1, y1] = points[i];
        // On a point the table reads the point's raw value: the slope's
        // rounding misses a large one by more than the allowance below.
        if (physical == y1)
            return x1;
        return x0 + (physical - y0) * (x1 - x0) / (y1 - y0);
    };
    const double lowest = std::min(points.front().second, points.back().second);
    const double highest = std::max(points.front().second, points.back().second);
    if (lower > highest || upper < lowest)
        return false;
    const double infinity = std::numeric_limits<double>::infinity();
    // The raw bound that a physical limit sets, or none past the table's end.
    const double from_lower = lower <= lowest ? (rising ? -infinity : infinity) : raw_at(lower);
    const double from_upper = upper >= highest ? (rising ? infinity : -infinity) : raw_at(upper);
    // A millionth of a raw step is the interpolation's rounding, as for the
    // other conversions: a limit on a raw value's physical value holds it.
    constexpr double rounding = 1e-6;
    ranges.range[0] = {(rising ? from_lower : from_upper) - rounding, (rising ? from_upper : from_lower) + rounding};
    ranges.count = 1;
    return std::isfinite(ranges.range[0].first) || std::isfinite(ranges.range[0].second);
}

// A verbal table (TAB_VERB): its rows name raw values by texts. Its
// object's limits are raw values, as ASAP2 gives them for it.
bool is_verbal_table(const DescriptionConversion &conversion)
{
    if (conversion.conversion_type() != DescriptionConversion::table)
        return false;
    const DescriptionNode *table = conversion.data_ref(DescriptionConversion::sub_conversion_word);
    DescriptionListIterator it(table ? table->data_list(DescriptionConversion::scales_word) : nullptr);
    const DescriptionNode *first = it.first();
    return first && static_cast<const DescriptionScale *>(first)->value().is_string();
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

const DescriptionValue *DiagValueCoding::bit_mask_of(const DescriptionObject *object)
{
    if (const DescriptionValue *mask =
            diag_detail::number_value_at(data_type_of(object), DescriptionDataType::bit_mask_word))
        return mask;
    return object ? diag_detail::number_value_at(object->data_type(), DescriptionDataType::bit_mask_word) : nullptr;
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
    coding.has_mask = DescriptionDataType::bit_mask(bit_mask_of(object), coding.mask);
    // A record layout's data type knows neither byte order nor conversion:
    // those of the object's own data type hold then.
    const DescriptionNode *own = object->data_type();
    int32_t order = data_type->data_word(DescriptionDataType::byte_order_word);
    if (!known_order(order) && own)
        order = own->data_word(DescriptionDataType::byte_order_word);
    if (!known_order(order))
        order = object->data_word(DescriptionObject::byte_order_word);
    coding.big_endian = known_order(order) ? order == DiagWorkingSet::big_endian : fallback_big_endian;

    const DescriptionValue *lower = diag_detail::number_value_at(object, DescriptionObject::lower_limit_word);
    const DescriptionValue *upper = diag_detail::number_value_at(object, DescriptionObject::upper_limit_word);
    const bool limited = lower && upper && lower->to_double() <= upper->to_double();
    // Every conversion that is linear (identity, linear, a rational
    // function of first degree, a two-point interpolation) is applied, and
    // a rational function that rises or falls all the way between the limits.
    const DescriptionConversion *conversion = conversion_of(object);
    if (conversion) {
        double factor, offset;
        DescriptionRationalFunction function;
        if (conversion->linear_coefficients(factor, offset)) {
            coding.converts = !(factor == 1.0 && offset == 0.0);
            coding.factor = factor;
            coding.offset = offset;
            if (coding.converts && !coding.is_ieee() && coding.decimal.set(factor, offset))
                coding.decimal_places = coding.decimal.places;
        } else if (limited && conversion->rational_function(function) &&
                   function.direction_within(lower->to_double(), upper->to_double()) != 0) {
            coding.rational = true;
            coding.function = function;
        } else {
            coding.unapplied_conversion = true;
        }
    }
    // The limits are physical values: a value that stays raw is held by the
    // raw values the limits stand for where the conversion gives them,
    // else by the range of its type alone.
    if (limited) {
        coding.lower_limit = lower->to_double();
        coding.upper_limit = upper->to_double();
        coding.has_limits = !coding.unapplied_conversion || is_verbal_table(*conversion);
        if (!coding.has_limits &&
            raw_limits_through(*conversion, coding.lower_limit, coding.upper_limit, coding.raw_ranges)) {
            coding.has_limits = true;
            coding.lower_limit = coding.raw_ranges.range[0].first;
            coding.upper_limit = coding.raw_ranges.range[coding.raw_ranges.count - 1].second;
            if (coding.raw_ranges.count == 1)
                coding.raw_ranges.count = 0; // the limits say it all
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
        return bit_length == 32 || bit_length == 16;
    case ieee_double:
        return bit_length == 64;
    default:
        return false;
    }
}

int DiagValueCoding::value_width() const
{
    if (!has_mask)
        return bit_length;
    const uint64_t field = field_mask(mask, bit_length);
    return field ? 64 - __builtin_clzll(field) - __builtin_ctzll(field) : 0;
}

int DiagValueCoding::value_type() const
{
    if (converts || rational || is_ieee())
        return SignalValue::Double;
    const int width = value_width();
    return (base_type == unsigned_integer ? width < 32 : width <= 32) ? SignalValue::Int : SignalValue::Double;
}

int DiagValueCoding::whole_bits() const
{
    return supported() && !is_ieee() && !converts && !rational && value_type() == SignalValue::Double ? value_width() : 0;
}

bool DiagValueCoding::decode(const uint8_t *bytes, SignalValue &value, bool *shown_raw) const
{
    if (!supported())
        return false;
    if (shown_raw)
        *shown_raw = false;
    double number;
    if (base_type == ieee_single && bit_length == 16) {
        const uint16_t bits = uint16_t(get_bytes(bytes, 2, big_endian));
        qfloat16 half;
        std::memcpy(static_cast<void *>(&half), &bits, sizeof bits);
        number = float(half);
    } else if (base_type == ieee_single) {
        // IEEE values are in the object's byte order, as integers are.
        const uint32_t bits = uint32_t(get_bytes(bytes, 4, big_endian));
        float single;
        std::memcpy(&single, &bits, sizeof single);
        number = single;
    } else if (base_type == ieee_double) {
        const uint64_t bits = get_bytes(bytes, 8, big_endian);
        std::memcpy(&number, &bits, sizeof number);
    } else {
        uint64_t raw = get_bytes(bytes, size(), big_endian);
        if (shift > 0 && shift < 64)
            raw = base_type == signed_integer ? uint64_t(int64_t(raw) >> shift) : raw >> shift;
        WholeNumber whole = 0;
        if (has_mask) {
            // The masked bits, moved down by the mask's low zero bits; a
            // signed value's sign is the mask's highest bit.
            const uint64_t field = field_mask(mask, bit_length);
            const int low = field ? __builtin_ctzll(field) : 0;
            whole = field ? extended((raw & field) >> low, value_width(), base_type == signed_integer) : 0;
        } else {
            whole = extended(raw, bit_length, base_type == signed_integer);
        }
        if (value_type() == SignalValue::Int)
            value.set_int(int32_t(whole));
        else if (decimal_places >= 0)
            value.set_decimal(decimal.physical_scaled(whole), decimal_places);
        else if (converts || rational) {
            value.set_double(physical_of(double(whole)));
            if (shown_raw)
                *shown_raw = !stands_for_physical(double(whole));
        } else
            value.set_whole_number(whole);
        return true;
    }
    value.set_double(physical_of(number));
    if (shown_raw)
        *shown_raw = !stands_for_physical(number);
    return true;
}

void DiagValueCoding::rational_raw_bounds(double &lowest, double &highest) const
{
    // The function rises or falls all the way between the limits: the raw
    // values of the limits bound those it gives, with a millionth for
    // rounding.
    const double at_lower = function.internal_of(lower_limit);
    const double at_upper = function.internal_of(upper_limit);
    lowest = std::min(at_lower, at_upper) - 1e-6;
    highest = std::max(at_lower, at_upper) + 1e-6;
}

bool DiagValueCoding::stands_for_physical(double raw) const
{
    if (!rational)
        return true;
    double lowest, highest;
    rational_raw_bounds(lowest, highest);
    return raw >= lowest && raw <= highest;
}

double DiagValueCoding::physical_of(double raw) const
{
    if (rational)
        return stands_for_physical(raw) ? function.physical_of(raw, lower_limit, upper_limit) : raw;
    return converts ? raw * factor + offset : raw;
}

bool DiagValueCoding::in_raw_gap(WholeNumber whole, WholeNumber &nearest) const
{
    bool found = false;
    WholeNumber best_distance = 0;
    for (const auto &[low, high] : raw_ranges) {
        const WholeNumber from = whole_part(std::ceil(low));
        const WholeNumber to = whole_part(std::floor(high));
        if (from > to)
            continue;
        if (whole >= from && whole <= to)
            return false;
        const WholeNumber end = whole < from ? from : to;
        const WholeNumber distance = end > whole ? end - whole : whole - end;
        if (!found || distance < best_distance) {
            nearest = end;
            best_distance = distance;
            found = true;
        }
    }
    return found;
}

bool DiagValueCoding::whole_limits(WholeNumber &lowest, WholeNumber &highest) const
{
    if (!has_limits)
        return false;
    lowest = whole_part(std::ceil(lower_limit));
    highest = whole_part(std::floor(upper_limit));
    // A limit on the double nearest an end of the type that a double cannot
    // hold (2^64 for a file's 18446744073709551615) stands for that end.
    const int bits = value_width();
    if (bits > 0) {
        const bool is_signed = base_type == signed_integer;
        const WholeNumber type_lowest = lowest_whole_number(bits, is_signed);
        const WholeNumber type_highest = highest_whole_number(bits, is_signed);
        if (lower_limit == double(type_lowest))
            lowest = type_lowest;
        if (upper_limit == double(type_highest))
            highest = type_highest;
    }
    return lowest <= highest;
}

bool DiagValueCoding::outside_limits(const SignalValue &value) const
{
    if (!has_limits)
        return false;
    // A whole number that travels exactly is compared exactly: past 2^53
    // its double may lie on a limit that the number passes.
    WholeNumber whole, lowest, highest, nearest;
    if (!converts && !rational && !is_ieee() && value.whole_number(whole) && whole_limits(lowest, highest))
        return whole < lowest || whole > highest || in_raw_gap(whole, nearest);
    const double number = value.to_double();
    return number < lower_limit || number > upper_limit || in_raw_gap(whole_part(number), nearest);
}

double DiagValueCoding::whole_number_past_limits(double raw) const
{
    if (rational) {
        double lowest, highest;
        rational_raw_bounds(lowest, highest);
        return raw < lowest ? 1.0 : raw > highest ? -1.0 : 0.0;
    }
    const double step = converts ? factor : 1.0;
    const double physical = converts ? raw * factor + offset : raw;
    // A millionth of a raw step is the conversion's rounding, not a value
    // past the limit: a limit on a raw step codes as that step.
    const double slack = std::fabs(step) * 1e-6;
    if (physical < lower_limit - slack)
        return step > 0 ? 1.0 : -1.0;
    if (physical > upper_limit + slack)
        return step > 0 ? -1.0 : 1.0;
    return 0.0;
}

DiagValueCoding DiagValueCoding::raw_coding() const
{
    DiagValueCoding raw = *this;
    raw.has_limits = false;
    raw.raw_ranges.count = 0;
    raw.converts = false;
    raw.decimal_places = -1;
    raw.rational = false;
    return raw;
}

bool DiagValueCoding::encode(const SignalValue &value, uint8_t *bytes, bool *clamped, bool *not_finite) const
{
    if (clamped)
        *clamped = false;
    if (not_finite)
        *not_finite = false;
    if (!supported() || (converts && factor == 0.0))
        return false;
    double number = value.to_double();
    // NaN and the infinities have no place in ECU memory: a float would hold
    // them as they are and an integer some arbitrary bits.
    if (!std::isfinite(number)) {
        if (not_finite)
            *not_finite = true;
        return false;
    }
    // The limits are physical values: held to them before the conversion.
    bool held = outside_limits(value);
    number = has_limits ? std::clamp(number, lower_limit, upper_limit) : number;
    if (converts)
        number = (number - offset) / factor;
    else if (rational)
        number = function.internal_of(number);
    if (is_ieee()) {
        // Past the largest finite value of the size (also a conversion's
        // overflow): held to it.
        const double largest = bit_length == 16 ? largest_half
            : base_type == ieee_single          ? double(std::numeric_limits<float>::max())
                                                : std::numeric_limits<double>::max();
        if (!(std::fabs(number) <= largest)) {
            number = std::isnan(number) ? 0.0 : std::copysign(largest, number);
            held = true;
        }
        if (bit_length == 16) {
            const qfloat16 half(float(nearest_half(number)));
            uint16_t bits;
            std::memcpy(&bits, static_cast<const void *>(&half), sizeof bits);
            put_bytes(bytes, 2, bits, big_endian);
        } else if (base_type == ieee_single) {
            const float single = float(number);
            uint32_t bits;
            std::memcpy(&bits, &single, sizeof bits);
            put_bytes(bytes, 4, bits, big_endian);
        } else {
            uint64_t bits;
            std::memcpy(&bits, &number, sizeof bits);
            put_bytes(bytes, 8, bits, big_endian);
        }
        if (clamped)
            *clamped = held;
        return true;
    }
    // A converted value (also through a rational function) goes to the
    // nearest raw value. Where that lands past a limit, the raw value next to
    // it, towards the limits, is taken when its physical value lies inside
    // them (the value was held inside, so that one is the nearest inside).
    WholeNumber whole = 0;
    if (converts || rational) {
        // A decimal within the limits goes to its nearest raw value exactly,
        // another number through its double.
        WholeNumber scaled = 0;
        whole = decimal_places >= 0 && !held && value.decimal(decimal_places, scaled) ? decimal.raw_of_scaled(scaled)
                                                                                      : whole_part(std::round(number));
        if (has_limits) {
            const double inward = whole_number_past_limits(double(whole));
            if (inward != 0.0 && whole_number_past_limits(double(whole) + inward) == 0.0)
                whole += WholeNumber(inward);
        }
    } else {
        // An unconverted whole number is taken exactly, any other value
        // truncated towards zero; both are then held to the whole numbers
        // within the limits. Where the limits hold none of the type's, the
        // value held to them goes, truncated, to the type's range.
        if (!value.whole_number(whole))
            whole = whole_part(number);
        WholeNumber lowest, highest, nearest;
        if (whole_limits(lowest, highest))
            whole = std::clamp(whole, lowest, highest);
        else if (has_limits)
            whole = whole_part(number);
        if (in_raw_gap(whole, nearest))
            whole = nearest;
    }
    const bool is_signed = base_type == signed_integer;
    bool beyond_range = false;
    if (!has_mask) {
        put_bytes(bytes, size(), held_to_bit_length(whole, is_signed, bit_length, beyond_range), big_endian);
    } else if (const uint64_t field = field_mask(mask, bit_length)) {
        // Into the mask's bits; the bits around them stay as the bytes hold them.
        const int low = __builtin_ctzll(field);
        const uint64_t integer = held_to_bit_length(whole, is_signed, value_width(), beyond_range);
        const uint64_t current = get_bytes(bytes, size(), big_endian);
        put_bytes(bytes, size(), (current & ~field) | ((integer << low) & field), big_endian);
    }
    if (clamped)
        *clamped = held || beyond_range;
    return true;
}
