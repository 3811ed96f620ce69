/*
 * Turns numbers into value records and back, and keeps each signal's record with its state. A
 * record holds a number as its nearest double and a signed 32-bit remainder, so writing and
 * reading must derive the same base from that double for the remainder to restore the number. The
 * signal picks the form to write from its value type, decimal places and whole-number type, and
 * the record's own methods do the arithmetic. Record and state change together under one mutex,
 * which the setters and the reading calls share.
 */
#include "core/signal_record.h"

#include "core/signal_number.h"

#include "core/description_node.h"
#include "core/time_base.h"
#include "core/vyr_signal_entry.h"
#include "settings/text_util.h"

#include <cmath>
#include <cstring>

SignalRecord::SignalRecord() = default;

SignalRecord::~SignalRecord()
{
    // The entry must not keep following a signal that is gone.
    if (m_entry)
        m_entry->bind(nullptr);
}

// A null or empty name hashes to 0. For "ab", 0x61 rotates to 0xC2, then XOR 0x62 gives 0xA0,
// which rotates to 0x140.
uint32_t SignalRecord::hash_name(const char *name)
{
    uint32_t hash = 0;
    for (const char *p = name; p && *p; ++p) {
        // The sign extension matters for bytes from 0x80 up: 0xE4 enters as 0xFFFFFFE4 and flips
        // the upper bits too. The explicit signed char keeps the hash the same where plain char is
        // unsigned.
        hash ^= uint32_t(int32_t(static_cast<signed char>(*p)));
        hash = (hash << 1) | (hash >> 31);
    }
    return hash;
}

double SignalRecord::factor() const
{
    return 1.0;
}

double SignalRecord::offset() const
{
    return 0.0;
}

DescriptionNode *SignalRecord::description_ref() const
{
    return m_description ? m_description->data_word0() : nullptr;
}

int SignalRecord::direction() const
{
    return m_direction;
}

const char *SignalRecord::value_text(WholeNumber) const
{
    return nullptr;
}

const char *SignalRecord::value_text_of(const SignalValue &value) const
{
    WholeNumber lowest, highest, number;
    if (value.type == SignalValue::Int)
        return value_text(value.int_value);
    // The range serves only as a gate here: a Double signal without a whole type gets no text even
    // for 3.0.
    if (whole_range(lowest, highest) && value.whole_number(number))
        return value_text(number);
    return nullptr;
}

std::string SignalRecord::number_text(const SignalValue &value, int base) const
{
    WholeNumber scaled = 0;
    if (m_decimal_places > 0 && base != 16 && base != 2 && value.decimal(m_decimal_places, scaled))
        return SignalNumber::of_decimal(scaled, m_decimal_places).text();
    return value.number_text(base);
}

bool SignalRecord::whole_range(WholeNumber &lowest, WholeNumber &highest) const
{
    if (m_whole_bits < 1 || m_whole_bits > 64)
        return false;
    lowest = lowest_whole_number(m_whole_bits, m_whole_signed);
    highest = highest_whole_number(m_whole_bits, m_whole_signed);
    return true;
}

SignalValue SignalRecord::value_of_whole_number(WholeNumber number, bool &exact) const
{
    SignalValue value;
    WholeNumber lowest, highest;
    // Decimal places take precedence over a whole type when both are set.
    if (m_decimal_places >= 0) {
        // A whole number is a decimal of any places, exactly where it fits.
        const WholeNumber scaled = number * power_of_ten(m_decimal_places);
        value.set_decimal(scaled, m_decimal_places);
        WholeNumber held = 0;
        // Exactness is found by reading the record back, which also covers a number whose
        // remainder could not be stored. With 2 places, 5 is written as 500 and must read as 500.
        exact = value.decimal(m_decimal_places, held) && held == scaled;
        return value;
    }
    if (whole_range(lowest, highest))
        value.set_whole_number(number);
    else
        value.set_double(double(number));
    WholeNumber held = 0;
    exact = value.whole_number(held) && held == number;
    return value;
}

bool SignalRecord::value_of_number(const SignalNumber &number, SignalValue &value, bool &exact) const
{
    exact = true;
    if (m_value_type == SignalValue::Int) {
        if (!number.is_whole())
            return false;
        const WholeNumber whole = number.whole();
        // Only the record's type depends on this range; a larger whole number is passed on
        // unclipped as a Double record.
        if (whole >= INT32_MIN && whole <= INT32_MAX)
            value.set_int(int32_t(whole));
        else
            value.set_whole_number(whole);
        return true;
    }
    if (m_value_type != SignalValue::Double)
        return false;
    WholeNumber scaled = 0;
    // A number that does not scale to these places falls through to the cases below and normally
    // ends as its nearest double.
    if (m_decimal_places >= 0 && number.scaled_to(m_decimal_places, scaled)) {
        value.set_decimal(scaled, m_decimal_places);
        return true;
    }
    WholeNumber lowest, highest;
    if (whole_range(lowest, highest)) {
        if (!number.is_whole())
            return false;
        value.set_whole_number(number.whole());
        return true;
    }
    value.set_double(number.to_double());
    // Where the signal's interface takes the double as it is, the double
    // must read back as the number typed.
    exact = m_decimal_places >= 0 || SignalNumber::of_shortest(value.double_value).text() == number.text();
    return true;
}

namespace {

// The type is still 0 here, so the caller must follow with set_double or set_int, which leave the
// stamp alone.
SignalValue stamped_now()
{
    const TimeValue now = get_current_time();
    SignalValue value;
    value.seconds = now.seconds;
    value.microseconds = now.microseconds;
    return value;
}

} // namespace

namespace {

// 2^84: up to it a whole number lies within a 32-bit remainder of its
// nearest double (a double's step is at most 2^31 there), so a number typed
// past a 64-bit type's end still travels exactly and is told from that end.
constexpr double whole_number_bound = 19342813113834066795298816.0;

} // namespace

void SignalValue::set_whole_number(WholeNumber number)
{
    set_double(double(number));
    // For 9007199254740993 the double is 9007199254740992 and the remainder 1. Past the bound the
    // 0 that set_double stored stays.
    if (std::fabs(double_value) <= whole_number_bound)
        reserved = uint32_t(int32_t(number - WholeNumber(double_value)));
}

namespace {

// The whole number nearest value * 10^places, exactly (ties away from
// zero); false where it would pass about 2^120.
bool nearest_scaled(double value, int places, WholeNumber &scaled)
{
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent); // value = fraction * 2^exponent
    // A double has at most 53 significant bits, so this product is whole and the conversion drops
    // nothing.
    const WholeNumber mantissa = WholeNumber(std::ldexp(fraction, 53));
    exponent -= 53;
    const WholeNumber product = mantissa * power_of_ten(places); // below 2^113
    if (exponent >= 0) {
        const WholeNumber magnitude = product < 0 ? -product : product;
        // The limit is shifted down instead of the product up, so the test itself cannot overflow;
        // checking the exponent first keeps the shift count from going negative.
        if (exponent > 120 || magnitude > (WholeNumber(1) << (120 - exponent)))
            return false;
        scaled = product * (WholeNumber(1) << exponent);
        return true;
    }
    // The product is below 2^113, so the result is far under a half and rounds to 0. Leaving here
    // also keeps the shifts below within the width of the type.
    if (exponent < -120) {
        scaled = 0;
        return true;
    }
    const WholeNumber magnitude = product < 0 ? -product : product;
    // Half a unit is added to the magnitude before the shift, and the sign returns afterwards, so
    // ties move away from zero: 0.125 at 2 places is 12.5 and gives 13, -0.125 gives -13.
    const WholeNumber rounded = (magnitude + (WholeNumber(1) << (-exponent - 1))) >> -exponent;
    scaled = product < 0 ? -rounded : rounded;
    return true;
}

} // namespace

void SignalValue::set_decimal(WholeNumber scaled, int places)
{
    if (places <= 0) {
        set_whole_number(scaled);
        return;
    }
    set_double(SignalNumber::of_decimal(scaled, places).to_double());
    WholeNumber of_double = 0;
    if (!nearest_scaled(double_value, places, of_double))
        return;
    // The remainder is measured from what decimal() will compute from the same double, not from
    // the true quotient. 9007199254740992.5 at 1 place has the double 9007199254740992, so
    // 90071992547409925 less 90071992547409920 leaves 5.
    const WholeNumber remainder = scaled - of_double;
    if (remainder >= INT32_MIN && remainder <= INT32_MAX)
        reserved = uint32_t(int32_t(remainder));
}

bool SignalValue::decimal(int places, WholeNumber &scaled) const
{
    if (places <= 0)
        return whole_number(scaled);
    if (type == Int) {
        scaled = WholeNumber(int_value) * power_of_ten(places);
        return true;
    }
    if (type != Double || !std::isfinite(double_value) || !nearest_scaled(double_value, places, scaled))
        return false;
    // The remainder counts units of 10^-places, so a record must be read with the places it was
    // written with.
    scaled += int32_t(reserved);
    return true;
}

bool SignalValue::whole_number(WholeNumber &number) const
{
    if (type == Int) {
        number = int_value;
        return true;
    }
    // The negated comparison also rejects NaN, for which <= is false.
    if (type != Double || !(std::fabs(double_value) <= whole_number_bound) ||
        std::trunc(double_value) != double_value)
        return false;
    number = WholeNumber(double_value) + int32_t(reserved);
    return true;
}

std::string SignalValue::number_text(int base) const
{
    WholeNumber whole;
    const WholeNumber magnitude_limit = ~uint64_t(0);
    if (whole_number(whole) && whole >= -magnitude_limit && whole <= magnitude_limit)
        return format_whole_number_text(whole < 0, uint64_t(whole < 0 ? -whole : whole), base);
    // Past 64 bits only base 10 keeps all digits; bases 16 and 2 go on to the text of the double.
    if (whole_number(whole) && base != 16 && base != 2)
        return format_number(whole);
    return format_number_text(double_value, base);
}

bool same_number(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SignalValue::same_value(const SignalValue &other) const
{
    if (type != other.type)
        return false;
    if (type == Int)
        return int_value == other.int_value;
    // 2^53 and 2^53 + 1 share one double, so only the remainder tells them apart.
    if (type == Double)
        return same_number(double_value, other.double_value) && reserved == other.reserved;
    return true;
}

SignalValue SignalValue::SignalValue_double(double value)
{
    SignalValue record = stamped_now();
    record.set_double(value);
    return record;
}

SignalValue SignalValue::SignalValue_int(int32_t value)
{
    SignalValue record = stamped_now();
    record.set_int(value);
    return record;
}

int SignalRecord::get_value(SignalValue &out)
{
    std::lock_guard<std::mutex> lock(m_value_mutex);
    out = m_value;
    const int previous = m_state;
    // The read mark is shared by all callers: one call takes NewValue away from the others, so an
    // observer should use peek_value. NoValue stays as it is.
    if (m_state == NewValue)
        m_state = ValueRead;
    return previous;
}

int SignalRecord::peek_value(SignalValue &out) const
{
    std::lock_guard<std::mutex> lock(m_value_mutex);
    out = m_value;
    return m_state;
}

void SignalRecord::set_value(const SignalValue &value)
{
    std::lock_guard<std::mutex> lock(m_value_mutex);
    m_value = value;
    m_state = NewValue;
}

void SignalRecord::set_double(double value)
{
    std::lock_guard<std::mutex> lock(m_value_mutex);
    // Only the number changes; the record keeps its earlier time stamp, unlike in set_value, which
    // replaces the whole record.
    m_value.set_double(value);
    m_state = NewValue;
}

void SignalRecord::set_int(int32_t value)
{
    std::lock_guard<std::mutex> lock(m_value_mutex);
    m_value.set_int(value);
    m_state = NewValue;
}

void SignalRecord::clear_state()
{
    std::lock_guard<std::mutex> lock(m_value_mutex);
    // The old record stays in place, so readers must go by the state and not by the value they
    // copy out.
    m_state = NoValue;
}

int SignalRecord::state() const
{
    std::lock_guard<std::mutex> lock(m_value_mutex);
    return m_state;
}

void SignalRecord::set_name(const char *name)
{
    // No name and an empty name count as different.
    const bool same = name ? (m_has_name && m_name == name) : !m_has_name;
    if (!same)
        m_flags |= Changed;
    m_has_name = name != nullptr;
    m_name = name ? name : "";
    // Pointers handed out earlier by name_part become invalid here.
    m_name_parts.clear();
    if (!name)
        return;
    size_t begin = 0;
    for (;;) {
        const size_t dot = m_name.find('.', begin);
        // Empty parts are kept: "a..b" gives "a", "" and "b", and an empty name gives one empty
        // part.
        m_name_parts.push_back(m_name.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
        if (dot == std::string::npos)
            break;
        begin = dot + 1;
    }
}

const char *SignalRecord::name_part(int index) const
{
    if (index < 0)
        index = 0;
    return size_t(index) < m_name_parts.size() ? m_name_parts[size_t(index)].c_str() : nullptr;
}

void SignalRecord::set_min(double min)
{
    // The flag is only raised here; putting the former value back does not clear it.
    if (min != m_min)
        m_flags |= Changed;
    m_min = min;
}

void SignalRecord::set_max(double max)
{
    if (max != m_max)
        m_flags |= Changed;
    m_max = max;
}
