#pragma once
// How the bytes of one ECU variable become a signal value and back: the
// variable's data type (base type, byte order, bit length, shift, bit mask)
// and its conversion, taken once from the description so that a DAQ sample
// is decoded without touching the description model.
#include "core/description_kinds.h"
#include "core/signal_number.h"
#include "core/signal_record.h"

#include <cstdint>

class DescriptionNode;
class DescriptionConversion;
class DescriptionObject;
class DescriptionValue;

struct DiagValueCoding
{
    // Base types of the description model.
    enum BaseType { signed_integer = 1, unsigned_integer = 2, ieee_single = 3, ieee_double = 4 };

    int base_type = 0;
    bool big_endian = false;
    int bit_length = 0;
    int shift = 0;
    // A bit mask selects the value's bits within the object's bytes: a read
    // takes the masked bits shifted down to bit 0 (a signed kind extended
    // from the mask's highest bit), a write puts the value into them and
    // keeps every other bit of the bytes.
    bool has_mask = false;
    uint64_t mask = 0;
    // The object's lower and upper limit (physical values). A value written
    // beyond them is held to them, before the conversion, whatever the
    // base type. An object whose conversion is not applied has values that
    // stay raw: its limits are the raw values the physical ones stand for
    // through an interpolation table that can be inverted (one side may be
    // infinite) or through a rational function (the lowest and highest raw
    // value it gives between them), else it has none and the range of its
    // type holds them.
    bool has_limits = false;
    double lower_limit = 0.0;
    double upper_limit = 0.0;
    // Where the limits of a conversion that is not applied stand for
    // several raw ranges (a rational function parted by a pole), those
    // ranges in rising order: a raw value in a gap between them lies
    // outside the limits too and is held to the nearest end of one. Empty
    // where the limits stand for one range.
    DescriptionRawRanges raw_ranges;
    // A linear conversion other than the identity (factor 1 and offset 0)
    // maps raw to physical values, and the inverse back on writing; every
    // value is then a double (without one a whole number travels exactly). So does a rational function that is not
    // linear (`rational`), where it rises or falls all the way between the
    // limits: it gives a physical value's raw value, and a raw value's
    // physical value is solved for on that branch. Other conversions are
    // not applied: the value stays raw and `unapplied_conversion` says so.
    bool converts = false;
    bool unapplied_conversion = false;
    double factor = 1.0;
    double offset = 0.0;
    // A linear conversion of an integer kind whose factor and offset are
    // short decimals gives each raw value its physical decimal exactly
    // (`decimal`); decimal_places is its places, or -1 where the values
    // are doubles (no such conversion, or coefficients too long).
    int decimal_places = -1;
    DecimalLinear decimal;
    bool rational = false;
    DescriptionRationalFunction function;

    // The data type that describes the object's bytes: its record layout's
    // when it has one, else its own; null when neither exists.
    static DescriptionNode *data_type_of(const DescriptionObject *object);
    // The coding of the object. Its byte order, when the data type leaves it
    // open, is the object's, else `fallback_big_endian` (the protocol's).
    static DiagValueCoding of(const DescriptionObject *object, bool fallback_big_endian);
    // The conversion that the object's values go through: the data type's,
    // else the object's own data type's; null when there is none.
    static const DescriptionConversion *conversion_of(const DescriptionObject *object);
    // The bit mask of the object: its data type's, else that of its own data
    // type (where a characteristic, described by a record layout, keeps it);
    // null without one.
    static const DescriptionValue *bit_mask_of(const DescriptionObject *object);

    uint32_t size() const { return uint32_t(bit_length + 7) / 8; }
    // A write must read the object's bytes first: a mask keeps bits of them.
    bool masked() const { return has_mask; }
    bool is_ieee() const { return base_type == ieee_single || base_type == ieee_double; }
    // Integers of 1 to 64 bits, IEEE floats of 16 and 32 bits (base type
    // ieee_single) and doubles of 64 bits.
    bool supported() const;
    // The bits of an integer value: its mask's span, else its bit length.
    int value_width() const;
    // The kind of the signal value: Int where every value is a 32-bit int,
    // Double for the others (IEEE kinds, a conversion, a 32-bit unsigned or
    // a wider integer, whose whole number the record keeps exactly).
    int value_type() const;
    // The physical value of a raw one: through the linear conversion or the
    // rational function, else the raw value itself. A raw value that the
    // rational function gives for no physical value between the limits
    // stands for none: it is its own value (stands_for_physical says so).
    double physical_of(double raw) const;
    bool stands_for_physical(double raw) const;
    // The bits of the whole numbers that a Double value carries exactly: an
    // integer kind's value width where it takes no conversion and is no
    // 32-bit int; 0 for the others.
    int whole_bits() const;
    // Fills the value from size() bytes, of the kind value_type() names;
    // false, and nothing set, for an unsupported coding. `shown_raw`, when
    // given, tells whether the value is a raw value that stands for no
    // physical one.
    bool decode(const uint8_t *bytes, SignalValue &value, bool *shown_raw = nullptr) const;
    // Writes size() bytes of the value, held to the limits, through the
    // inverse of the conversion. An integer kind takes the nearest raw value
    // whose physical value lies inside the limits (an unconverted whole
    // number exactly, another value truncated towards zero), held to the
    // range of its bit length or mask; an IEEE kind is held to
    // the largest finite value of its size (`clamped` set when the value was
    // held to a limit or a range). With a mask the bytes hold the object's
    // current bytes on entry, and the bits outside the mask stay as they
    // are. False for an unsupported coding, a conversion that has no inverse
    // (factor 0), and a value that is not a finite number (NaN or an
    // infinity: `not_finite` then set); the bytes are then left alone.
    bool encode(const SignalValue &value, uint8_t *bytes, bool *clamped = nullptr, bool *not_finite = nullptr) const;
    // The coding of the variable's raw values: its data type alone, without
    // the conversion and the limits, so that a raw value (a step from a
    // value shown raw) is written and read back as the raw value it is.
    DiagValueCoding raw_coding() const;
    // Whether encode holds the value to a limit (not to its type's range):
    // an unconverted whole number compared exactly.
    bool outside_limits(const SignalValue &value) const;

private:
    // The whole numbers the limits allow an unconverted integer kind; false
    // without limits or where they hold none.
    bool whole_limits(WholeNumber &lowest, WholeNumber &highest) const;
    // The raw values a rational function gives between the limits, with a
    // millionth for rounding.
    void rational_raw_bounds(double &lowest, double &highest) const;
    // Whether the whole number lies in a gap between the raw ranges; then
    // `nearest` is the nearest whole number of one (the lower on a tie).
    bool in_raw_gap(WholeNumber whole, WholeNumber &nearest) const;
    // For a raw whole number whose physical value lies past a limit, the
    // raw step (1 or -1) towards the limits; 0 when it lies inside.
    double whole_number_past_limits(double raw) const;
};
