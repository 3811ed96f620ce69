#pragma once
// How the bytes of one ECU variable become a signal value and back: the
// variable's data type (base type, byte order, bit length, shift, bit mask)
// and its conversion, taken once from the description so that a DAQ sample
// is decoded without touching the description model.
#include "core/signal_record.h"

#include <cstdint>

class DescriptionNode;
class DescriptionConversion;
class DescriptionObject;

struct DiagValueCoding
{
    // Base types of the description model.
    enum BaseType { signed_integer = 1, unsigned_integer = 2, ieee_single = 3, ieee_double = 4 };

    int base_type = 0;
    bool big_endian = false;
    int bit_length = 0;
    int shift = 0;
    bool has_mask = false;
    uint64_t mask = 0;
    // A linear conversion other than the identity (factor 1 and offset 0)
    // maps raw to physical values, and the inverse back on writing; every
    // value is then a double. Other conversions are not applied: the value
    // stays raw and `unapplied_conversion` says so.
    bool converts = false;
    bool unapplied_conversion = false;
    double factor = 1.0;
    double offset = 0.0;

    // The data type that describes the object's bytes: its record layout's
    // when it has one, else its own; null when neither exists.
    static DescriptionNode *data_type_of(const DescriptionObject *object);
    // The coding of the object. Its byte order, when the data type leaves it
    // open, is the object's, else `fallback_big_endian` (the protocol's).
    static DiagValueCoding of(const DescriptionObject *object, bool fallback_big_endian);
    // The conversion that the object's values go through: the data type's,
    // else the object's own data type's; null when there is none.
    static const DescriptionConversion *conversion_of(const DescriptionObject *object);

    uint32_t size() const { return uint32_t(bit_length + 7) / 8; }
    // Integers of 1 to 64 bits, IEEE singles of 32 and doubles of 64 bits.
    bool supported() const;
    // Fills the value and its type from size() bytes; false, and nothing
    // set, for an unsupported coding.
    bool decode(const uint8_t *bytes, SignalValue &value) const;
    // Writes size() bytes of the value, through the inverse of the
    // conversion. An integer kind takes the nearest raw value, held to the
    // range of its bit length (`clamped` then set). False for an unsupported
    // coding and for a conversion that has no inverse (factor 0).
    bool encode(const SignalValue &value, uint8_t *bytes, bool *clamped = nullptr) const;
};
