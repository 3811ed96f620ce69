// The bit coder of CANdbSignal: extraction and insertion of bit fields in both
// byte orders, raw-to-physical decoding and the observer calls. Runs for every
// signal of every received frame: no allocation, at most 9 bytes per field.
#include "core/candb_signal.h"

#include "core/signal_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// An infinity counts as whole, since floor returns it unchanged; NaN does not, as it equals
// nothing.
bool is_whole(double x)
{
    return std::floor(x) == x;
}

} // namespace

// Cuts toward zero and gives a negative value as two's complement: 2.9 becomes 2, and -1.5 becomes
// 0xFFFFFFFFFFFFFFFF. Values beyond the range stop at its end. The casts stand behind range tests
// because C++ leaves the conversion of a double that does not fit the target type undefined.
uint64_t truncate_to_raw(double value)
{
    if (std::isnan(value))
        return 0;
    // As a double this literal is 2^64, so the test catches the values that uint64_t cannot hold.
    if (value >= 18446744073709551615.0)
        return UINT64_MAX;
    if (value >= 9223372036854775808.0)
        return static_cast<uint64_t>(value);
    if (value < -9223372036854775808.0)
        return static_cast<uint64_t>(INT64_MIN);
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

// Keeps the low 32 bits instead of stopping at the limits of int32_t: 4294967295.0 becomes -1.
int32_t truncate_to_int32(double value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(truncate_to_raw(value)));
}

// Gathers the field from its least significant bit, which start_bit names, and moves to the next
// byte up, or down for Motorola. With the bytes A5 3C and length 12, start bit 4 takes A from byte
// 0, then 3C above it: 0x3CA. For Motorola, start bit 12 takes 3 from byte 1, then A5 from byte 0:
// 0xA53.
int CANdbSignal::extract_raw(const uint8_t *data, int payload_length, bool sign_extend, uint64_t &out) const
{
    // Cleared before the checks, so that callers which pass the value on after a failure, as
    // decode_signed does, pass on 0.
    out = 0;
    if (!data || start_bit < 0 || length < 1 || length > 64)
        return -1;
    const int step = byte_order == CANdbMotorola ? -1 : 1;
    int byte = start_bit / 8;
    int shift = start_bit % 8;
    int gathered = 0;
    int remaining = length;
    uint64_t value = 0;
    while (remaining > 0) {
        // A field that leaves the payload at either end fails as a whole; no partial value gets
        // out.
        if (byte < 0 || byte >= payload_length)
            return -1;
        const int n = remaining < 8 - shift ? remaining : 8 - shift;
        value |= static_cast<uint64_t>((data[byte] >> shift) & ((1u << n) - 1)) << gathered;
        gathered += n;
        remaining -= n;
        shift = 0;
        byte += step;
    }
    // Copies the top bit of the field upward: 0xA of length 4 becomes -6. A field of 64 bits has
    // nothing to fill, and a shift by 64 would be undefined.
    if (sign_extend && gathered < 64 && ((value >> (gathered - 1)) & 1))
        value |= ~uint64_t(0) << gathered;
    out = value;
    return 0;
}

int CANdbSignal::decode_signed(const uint8_t *data, int payload_length, int64_t &out) const
{
    uint64_t raw;
    const int result = extract_raw(data, payload_length, true, raw);
    out = static_cast<int64_t>(raw);
    return result;
}

int CANdbSignal::decode_unsigned(const uint8_t *data, int payload_length, uint64_t &out) const
{
    return extract_raw(data, payload_length, false, out);
}

int CANdbSignal::decode_float(const uint8_t *data, int payload_length, double &out) const
{
    out = 0.0;
    uint64_t raw;
    if (extract_raw(data, payload_length, false, raw))
        return -1;
    const uint32_t bits = static_cast<uint32_t>(raw);
    float single;
    std::memcpy(&single, &bits, sizeof single);
    out = single;
    return 0;
}

// The loop takes payload bytes 0 to 7, byte 7 being the most significant, without using start_bit
// or byte_order; encode_double writes the same layout. holds_double has to agree before a byte is
// read.
int CANdbSignal::decode_double(const uint8_t *data, int payload_length, double &out) const
{
    out = 0.0;
    if (!data || !holds_double(payload_length))
        return -1;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | data[i];
    std::memcpy(&out, &bits, sizeof out);
    return 0;
}

// For integer signals bits keeps the exact value, while number is rounded once the value needs
// more than 53 bits. For float and double signals only number is filled, and integer keeps its
// default.
int CANdbSignal::decode_raw(const uint8_t *data, int payload_length, CANdbRawValue &out) const
{
    out = CANdbRawValue();
    switch (value_type) {
    case CANdbRawSigned: {
        int64_t value;
        const int result = decode_signed(data, payload_length, value);
        out.integer = true;
        out.is_signed = true;
        out.bits = static_cast<uint64_t>(value);
        out.number = static_cast<double>(value);
        return result;
    }
    case CANdbRawUnsigned: {
        const int result = decode_unsigned(data, payload_length, out.bits);
        out.integer = true;
        out.number = static_cast<double>(out.bits);
        return result;
    }
    case CANdbRawFloat:
        return decode_float(data, payload_length, out.number);
    case CANdbRawDouble:
        return decode_double(data, payload_length, out.number);
    default:
        return -1;
    }
}

// Mirrors the walk of extract_raw, but checks only the first byte against the payload: where the
// field runs out of it, the bits that fit are written and the result is still 0. Value bits above
// the length are dropped.
int CANdbSignal::encode_raw(uint8_t *data, int payload_length, uint64_t value) const
{
    if (!data || start_bit < 0 || start_bit / 8 >= payload_length || length > 64)
        return -1;
    const int step = byte_order == CANdbMotorola ? -1 : 1;
    int byte = start_bit / 8;
    int shift = start_bit % 8;
    int remaining = length;
    while (remaining > 0 && byte >= 0 && byte < payload_length) {
        const int n = remaining < 8 - shift ? remaining : 8 - shift;
        const unsigned field = ((1u << n) - 1) << shift;
        // Bits outside the field keep their value, so several signals can be written into one
        // payload in turn. Writing 3 to the upper half of 0xFF gives 0x3F.
        data[byte] = static_cast<uint8_t>((data[byte] & ~field) | ((static_cast<unsigned>(value) << shift) & field));
        value >>= n;
        remaining -= n;
        shift = 0;
        byte += step;
    }
    return 0;
}

// Takes a raw value, not a physical one, and does not hold it to the range of the field as
// encode_number does: encode_raw just cuts it to the length.
int CANdbSignal::encode_int(uint8_t *data, int payload_length, int64_t value) const
{
    // Both coders refuse a null payload.
    if (value_type == CANdbRawFloat || value_type == CANdbRawDouble)
        return encode_double(data, payload_length, static_cast<double>(value));
    return encode_raw(data, payload_length, static_cast<uint64_t>(value));
}

// False means that there is no integer range, because of the value type or the length, and leaves
// both outputs untouched; callers then go on in double.
bool CANdbSignal::raw_range(WholeNumber &lowest, WholeNumber &highest) const
{
    if ((value_type != CANdbRawSigned && value_type != CANdbRawUnsigned) || length < 1 || length > 64)
        return false;
    lowest = lowest_whole_number(length, value_type == CANdbRawSigned);
    highest = highest_whole_number(length, value_type == CANdbRawSigned);
    return true;
}

// Reports in sent the raw number handed to the coder, after it was held to the range. A float or
// double signal has no such range: held stays false and sent is raw as given, before any narrowing
// to float.
int CANdbSignal::encode_number(uint8_t *data, int payload_length, const SignalNumber &raw, bool &held,
                               SignalNumber &sent) const
{
    held = false;
    WholeNumber lowest, highest;
    if (!raw_range(lowest, highest)) {
        sent = raw;
        return encode_double(data, payload_length, raw.to_double());
    }
    const WholeNumber whole = held_to_range(raw, lowest, highest, held);
    sent = SignalNumber::of_whole(whole);
    return encode_raw(data, payload_length, uint64_t(whole));
}

// Tries the exact ways first: an unscaled integer passes unchanged, then decimal arithmetic, and
// only then double, which loses digits above 2^53. Float and double signals are not rounded. With
// factor 0.5 and offset 10, a physical 12.6 gives 5.2 and is sent as 5. Whether the result fits
// the field is not checked here.
SignalNumber CANdbSignal::raw_number(const SignalNumber &physical, bool &held) const
{
    held = true;
    if (physical.is_whole() && physical_is_raw_integer())
        return physical;
    WholeNumber lowest, highest;
    if (!raw_range(lowest, highest))
        return SignalNumber::of_double(raw_value(physical.to_double(), held));
    // An integer field holds whole raw numbers: a physical value goes to the
    // nearest one, ties away from zero (4661.7 to 4662), a decimal exactly
    // where one scaling of decimal coefficients holds.
    DecimalLinear linear;
    WholeNumber raw = 0;
    if (physical_ranges.empty() && linear.set(factor, offset) && linear.raw_of_number(physical, raw))
        return SignalNumber::of_whole(raw);
    return SignalNumber::of_double(std::round(raw_value(physical.to_double(), held)));
}

// The way back from raw_number, with the same preference for exact results; piecewise signals and
// raw numbers that are not whole go through double.
SignalNumber CANdbSignal::physical_number(const SignalNumber &raw) const
{
    if (physical_is_raw_integer())
        return raw;
    // One scaling of decimal coefficients: the physical decimal exactly.
    DecimalLinear linear;
    if (physical_ranges.empty() && raw.is_whole() && linear.set(factor, offset))
        return SignalNumber::of_decimal(linear.physical_scaled(raw.whole()), linear.places);
    return SignalNumber::of_double(physical_value(raw.to_double()));
}

// Expects a raw value. Integer fields cut it toward zero, so a caller that wants the nearest
// number rounds first, as raw_number does.
int CANdbSignal::encode_double(uint8_t *data, int payload_length, double value) const
{
    if (!data)
        return -1;
    if (value_type == CANdbRawDouble) {
        if (!holds_double(payload_length))
            return -1;
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i, bits >>= 8)
            data[i] = static_cast<uint8_t>(bits);
        return 0;
    }
    if (value_type == CANdbRawFloat) {
        const float single = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        return encode_raw(data, payload_length, bits);
    }
    return encode_raw(data, payload_length, truncate_to_raw(value));
}

// Where ranges overlap the first one wins, and raw_value relies on the same order. The pointer
// leads into physical_ranges and lasts only while that is unchanged.
const CANdbPhysicalRange *CANdbSignal::range_of_raw(double raw) const
{
    for (const CANdbPhysicalRange &range : physical_ranges)
        if (range.holds_raw(raw))
            return &range;
    return nullptr;
}

const std::string &CANdbSignal::unit_of_raw(double raw) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string no_unit;
    if (physical_ranges.empty())
        return unit;
    const CANdbPhysicalRange *range = range_of_raw(raw);
    return range ? range->unit : no_unit;
}

// The inverse of the physical reading. Without ranges the result is not rounded, and a factor of 0
// is left out of the division. With ranges, take raw 0..99 at scale 1 and then raw 50..200 at
// scale 0.5, both with offset 0: a physical 120 is 21 away from raw 99 but 20 away from raw 200,
// so the result is 200 with held false.
double CANdbSignal::raw_value(double physical, bool &held) const
{
    held = true;
    if (physical_ranges.empty())
        return factor != 0.0 ? (physical - offset) / factor : physical - offset;
    // A raw value reads by the first range that holds it, so each range reads
    // the raw values of its span that no range before it holds. Within them
    // its reading is linear: the raw value nearest to the value's is one of
    // them or an end of one, where the span or a range before it ends.
    double best_raw = physical_ranges.front().minimum;
    // While no candidate is accepted the distance stays infinite, so held ends false and the first
    // range's minimum is returned.
    double best_distance = std::numeric_limits<double>::infinity();
    double best_step = 0.0;
    for (size_t i = 0; i < physical_ranges.size(); ++i) {
        const CANdbPhysicalRange &range = physical_ranges[i];
        if (range.minimum > range.maximum)
            continue; // holds no raw value
        const auto read_here = [&](double raw) {
            if (!range.holds_raw(raw))
                return false;
            for (size_t before = 0; before < i; ++before)
                if (physical_ranges[before].holds_raw(raw))
                    return false;
            return true;
        };
        const auto consider = [&](double raw) {
            const double distance = std::fabs(range.physical(raw) - physical);
            // The strict comparison keeps the earlier candidate on a tie and refuses a NaN
            // distance.
            if (distance < best_distance && read_here(raw)) {
                best_raw = raw;
                best_distance = distance;
                best_step = std::fabs(range.scale);
            }
        };
        // A range of one physical value reads every raw value as it.
        if (range.scale != 0.0)
            consider(std::clamp(std::round((physical - range.offset) / range.scale), double(range.minimum),
                                double(range.maximum)));
        consider(range.minimum);
        consider(range.maximum);
        // Needed where an earlier range covers the best raw value. If raw 0..99 is read first and
        // a later range 50..200 has scale 1 and offset 1000, a physical 1090 asks for raw 90,
        // which the first range owns; raw 100, just past it, is the nearest one left.
        for (size_t before = 0; before < i; ++before) {
            consider(double(physical_ranges[before].minimum) - 1);
            consider(double(physical_ranges[before].maximum) + 1);
        }
    }
    // One step of the chosen range is allowed: at scale 0.5 with raw 200 as the last value, a
    // physical 100.5 is still held, 101 is not. A scale of 0 demands an exact match.
    held = best_distance <= best_step;
    return best_raw;
}

// Testing the ends is enough, since a linear reading has its extremes there. An unsigned signal of
// 32 bits at factor 1 reaches 4294967295 and does not fit.
bool CANdbSignal::physical_values_fit_int32() const
{
    if (length < 1 || length > 64)
        return true;
    // The raw range: two's complement of the length, or a magnitude of the
    // length with the sign in another signal.
    const double span = std::ldexp(1.0, length);
    double lowest = 0.0, highest = span - 1;
    if (sign_signal)
        lowest = -highest;
    else if (value_type == CANdbRawSigned)
        lowest = -span / 2, highest = span / 2 - 1;
    const auto fits = [](double physical) {
        return physical >= std::numeric_limits<int32_t>::min() && physical <= std::numeric_limits<int32_t>::max();
    };
    if (physical_ranges.empty())
        return fits(lowest * factor + offset) && fits(highest * factor + offset);
    // A raw value of no range shows as it is.
    bool all_fit = fits(lowest) && fits(highest);
    for (const CANdbPhysicalRange &range : physical_ranges)
        all_fit = all_fit && fits(range.physical(range.minimum)) && fits(range.physical(range.maximum));
    return all_fit;
}

// Guards the paths that bypass double, so that 64-bit values keep all their digits. A separate
// sign signal rules it out, because the field then holds only the magnitude.
bool CANdbSignal::physical_is_raw_integer() const
{
    return (value_type == CANdbRawSigned || value_type == CANdbRawUnsigned) && !sign_signal && factor == 1.0 &&
        offset == 0.0 && physical_ranges.empty();
}

// Stores the kind that decode_and_notify uses for each record, so it has to run again after a
// change of value type, length, scaling, ranges, minimum or sign signal. An unsigned signal with
// offset -40 and minimum -40 becomes signed; with factor 0.5 it becomes double.
void CANdbSignal::update_value_kind()
{
    switch (value_type) {
    case CANdbRawFloat:
    case CANdbRawDouble:
        value_kind = value_type;
        break;
    case CANdbRawSigned:
    case CANdbRawUnsigned: {
        // A signal coded piecewise shows the values of every range (its
        // minimum is the least of them).
        bool whole = is_whole(offset) && is_whole(factor);
        for (const CANdbPhysicalRange &range : physical_ranges)
            whole = whole && is_whole(range.offset) && is_whole(range.scale);
        // The integer kinds are delivered through a 32-bit field, so whole values beyond it go out
        // as double.
        if (!whole || !physical_values_fit_int32())
            value_kind = CANdbKindDouble;
        else if (value_type == CANdbRawSigned || factor < 0.0 || minimum < 0.0)
            value_kind = CANdbKindSigned;
        else
            value_kind = CANdbKindUnsigned;
        break;
    }
    default:
        break;
    }
}

// Decodes once and hands the same record to the observers in their order. Without observers, or
// when decoding fails, it returns -1 and calls none. The record lives on the stack, so an observer
// must copy what it wants to keep.
int CANdbSignal::decode_and_notify(const uint8_t *data, int payload_length, void *argument) const
{
    if (observers.empty())
        return -1;
    CANdbSignalValue record;
    record.kind = value_kind;
    double physical;
    WholeNumber whole = 0;
    switch (value_type) {
    case CANdbRawSigned: {
        int64_t value;
        if (sign_signal) {
            // Sign-magnitude coding: the magnitude here, the sign in another signal.
            uint64_t magnitude;
            int64_t sign;
            if (extract_raw(data, payload_length, false, magnitude) || sign_signal->decode_signed(data, payload_length, sign))
                return -1;
            // A sign other than 0 means negative. The subtraction is done unsigned, where wrapping
            // is defined: magnitude 5 gives the bit pattern of -5.
            value = static_cast<int64_t>(sign ? 0 - magnitude : magnitude);
        } else if (decode_signed(data, payload_length, value)) {
            return -1;
        }
        physical = physical_value(static_cast<double>(value));
        whole = value;
        break;
    }
    case CANdbRawUnsigned: {
        uint64_t value;
        if (decode_unsigned(data, payload_length, value))
            return -1;
        physical = physical_value(static_cast<double>(value));
        whole = value;
        break;
    }
    case CANdbRawFloat:
        if (decode_float(data, payload_length, physical))
            return -1;
        // physical still holds the raw number here; factor and offset are applied directly, and
        // ranges are not consulted.
        record.double_value = physical * factor + offset;
        break;
    case CANdbRawDouble:
        if (decode_double(data, payload_length, physical))
            return -1;
        record.double_value = physical * factor + offset;
        break;
    default:
        return -1;
    }
    if (value_type == CANdbRawSigned || value_type == CANdbRawUnsigned) {
        // A double cannot hold every whole number above 2^53, so the undecoded integer goes
        // through set_whole_number and both fields it leaves are copied.
        if (value_kind == CANdbKindDouble && physical_is_raw_integer()) {
            SignalValue exact;
            exact.set_whole_number(whole);
            record.double_value = exact.double_value;
            record.reserved = int32_t(exact.reserved);
        } else if (value_kind == CANdbKindDouble)
            record.double_value = physical;
        else
            record.int_value = truncate_to_int32(physical);
    }
    for (const CANdbSignalObserver &o : observers)
        o.callback(o.context, &record, argument);
    return 0;
}
