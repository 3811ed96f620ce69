#pragma once
// A signal: one named value of an interface (computed or consumed by its
// script, decoded from a bus message, or a statistic of the bus) with its
// time-stamped value record, range and attributes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/whole_number.h"

class DescriptionNode;
class SignalNumber;
class VyrSignalEntry;
class VyrSignalIf;
class VyrSignalList;

// Whether two numbers of a signal are one value: equal, or both NaN (a value
// that stays NaN is not a change, and is not written again).
bool same_number(double a, double b);

// The value record, 24 bytes, copied as a whole.
struct SignalValue
{
    enum Type : uint32_t { Int = 2, Double = 3 };

    uint32_t seconds = 0;      // time stamp on the measurement clock
    uint32_t microseconds = 0; // 0..999999
    uint32_t type = 0;         // Int or Double
    // 0, except in a Double record of a whole number that the double cannot
    // hold: the number less the double, as a signed value (set_whole_number).
    uint32_t reserved = 0;
    union {
        int32_t int_value; // type Int: the low half of the 8 bytes
        double double_value = 0.0;
    };

    void set_int(int32_t value)
    {
        double_value = 0.0;
        int_value = value;
        reserved = 0;
        type = Int;
    }
    void set_double(double value)
    {
        double_value = value;
        reserved = 0;
        type = Double;
    }
    // A whole number kept exactly: a Double record of the nearest double,
    // which every reader of doubles takes, and in `reserved` the number less
    // that double (a double holds every whole number up to 2^53, and up to
    // 2^84 lies less than 2^31 from one). So a number typed past the end of a
    // 64-bit type reaches the coder that holds it as it was typed. A number
    // past +-2^84 keeps the nearest double alone.
    void set_whole_number(WholeNumber number);
    // The value as a whole number, exactly: an Int, or a Double that is whole
    // and at most 2^84 in magnitude with what `reserved` adds. False for any
    // other value.
    bool whole_number(WholeNumber &number) const;
    // A decimal of `places` places (scaled / 10^places) kept exactly, as
    // set_whole_number keeps a whole number (its case of 0 places): the
    // double of scaled / 10^places, and in `reserved` what `scaled` misses
    // from that double's own decimal of as many places. A decimal that the
    // remainder cannot carry keeps the double alone.
    void set_decimal(WholeNumber scaled, int places);
    // The value as a decimal of `places` places, exactly (that of a record
    // set_decimal wrote, the double's own for another Double); false for a
    // record of another type and a double too large.
    bool decimal(int places, WholeNumber &scaled) const;
    // A Double's text in the base (10, 16 or 2): a whole number with all its
    // digits, exactly (in base 16 and 2 up to 2^64 in magnitude); another
    // number as "%lg".
    std::string number_text(int base) const;
    // The value as a double: an Int's, a Double's nearest.
    double to_double() const { return type == Int ? double(int_value) : double_value; }
    // Whether both records hold one value: the same type, and the same int,
    // or the same double with the same remainder of a whole number past 2^53.
    // A NaN is the same as a NaN, so a signal that stays NaN is not a change.
    // The time stamps are not compared.
    bool same_value(const SignalValue &other) const;

    // Records of values set from outside the realtime side (automation,
    // panel items), stamped with the current time of the time base.
    static SignalValue SignalValue_double(double value);
    static SignalValue SignalValue_int(int32_t value);
};
static_assert(sizeof(SignalValue) == 24, "the value record is 24 bytes");

class SignalRecord
{
public:
    enum Direction { Input = 1, Output = 2, InputOutput = 3 };
    enum Characteristic { Continuous = 1, Digital = 2, Sample = 3 };
    enum Mode { Polling = 1, Cyclic = 64, Event = 128 };
    enum State { NoValue = 0, NewValue = 1, ValueRead = 2 };
    enum Flag : uint32_t {
        DefinedByCompile = 0x1,      // defined by the current script compile
        Predefined = 0x2,            // predefined by the interface; a script may not define it again
        ScriptFunction = 0x4,        // backed by a script function
        DatabaseBound = 0x8,         // bound to a network-database signal
        KeptForWindows = 0x8000,     // kept only because windows use it ("dummy_signals")
        HasValueDescriptions = 0x10000, // the bound database signal has value descriptions
        CreatedByScript = 0x20000,   // created by a script definition
        Changed = 0x80000,           // a property (the name included) changed since the last reload
    };

    SignalRecord();
    // Detaches the entry that follows the signal.
    virtual ~SignalRecord();
    SignalRecord(const SignalRecord &) = delete;
    SignalRecord &operator=(const SignalRecord &) = delete;

    // Rotate-left-by-1 of (h XOR c) over the name's bytes as signed 8-bit values.
    static uint32_t hash_name(const char *name);

    virtual double factor() const;
    virtual double offset() const;
    // The node that the signal's description node refers to, or null.
    virtual DescriptionNode *description_ref() const;
    virtual int direction() const;
    // A text for the whole value (a value description, a state name), or null.
    virtual const char *value_text(WholeNumber value) const;
    // The text for a value record, the lookup every window goes through: an
    // Int's value, or the exact whole number of a signal of whole numbers
    // (up to 64 bits, past 2^53 too); null for any other value.
    const char *value_text_of(const SignalValue &value) const;

    // Copies the value record out; a new value becomes read. Returns the state
    // before the call, so a reader sees NewValue exactly once per new value.
    int get_value(SignalValue &out);
    // Copies the value record out and answers the state, leaving it as it is.
    int peek_value(SignalValue &out) const;
    // The setters store the value and make it new.
    void set_value(const SignalValue &value);
    void set_double(double value);
    void set_int(int32_t value);
    // Makes the signal "no value" (at measurement start).
    void clear_state();
    int state() const;

    // Null when none. Sets the Changed flag when the name differs from the old one.
    const char *name() const { return m_has_name ? m_name.c_str() : nullptr; }
    void set_name(const char *name);
    // Part of the dotted name; a negative index counts as 0; null past the last part.
    const char *name_part(int index) const;
    int name_part_count() const { return int(m_name_parts.size()); }

    VyrSignalIf *owner() const { return m_owner; }
    void set_owner(VyrSignalIf *owner) { m_owner = owner; }
    int script_function() const { return m_script_function; }
    void set_script_function(int id) { m_script_function = id; }
    void set_direction(int direction) { m_direction = direction; }
    int value_type() const { return m_value_type; }
    void set_value_type(int type) { m_value_type = type; }
    int characteristic() const { return m_characteristic; }
    void set_characteristic(int characteristic) { m_characteristic = characteristic; }
    // A Double signal whose values are decimals of that many places (a
    // linear conversion's physical values) carries them exactly
    // (SignalValue::set_decimal); -1 for a signal of other values.
    void set_decimal_places(int places) { m_decimal_places = places; }
    int decimal_places() const { return m_decimal_places; }
    // The text of a value of the signal in the base: a decimal signal's
    // value in base 10 with all its places, else SignalValue::number_text.
    std::string number_text(const SignalValue &value, int base) const;
    // A Double signal whose values are the whole numbers of an integer
    // type carries them exactly (SignalValue::set_whole_number): the type's
    // bits (1 to 64) and sign; 0 bits for a signal of other values.
    void set_whole_type(int bits, bool is_signed)
    {
        m_whole_bits = bits;
        m_whole_signed = is_signed;
    }
    // The ends of that type; false for a signal of other values.
    bool whole_range(WholeNumber &lowest, WholeNumber &highest) const;
    // The value record of a whole number written to a Double signal (typed
    // in a window): a signal of whole numbers takes it exactly, any other
    // the nearest double; `exact` is false where that is not the number.
    SignalValue value_of_whole_number(WholeNumber number, bool &exact) const;
    // The value record of a number typed for the signal (read by
    // SignalNumber::read), carried as exactly as its values go: an int
    // signal's whole number as an Int (one beyond the int as the Double
    // record of the whole number, which the interface holds to the signal's
    // type and limits and says so), a decimal signal's decimal of up to its
    // places exactly, the whole number of a signal of whole numbers exactly
    // (held alike), any other number as its nearest double (which a decimal
    // signal's interface takes to its nearest raw value). `exact` is false
    // where that double goes as it is and reads as another number than the
    // one typed (9007199254740993 for a signal of doubles). False, and
    // nothing set, for a number that no value of the signal is: a fraction
    // for an int signal or a signal of whole numbers, and any number for a
    // signal of another type.
    bool value_of_number(const SignalNumber &number, SignalValue &value, bool &exact) const;
    double min() const { return m_min; }
    double max() const { return m_max; }
    // Both set the Changed flag when the value differs.
    void set_min(double min);
    void set_max(double max);
    int rate() const { return m_rate; }
    void set_rate(int ms) { m_rate = ms; }
    int mode() const { return m_mode; }
    void set_mode(int mode) { m_mode = mode; }
    uint32_t flags() const { return m_flags; }
    void set_flags(uint32_t flags) { m_flags = flags; }
    void add_flags(uint32_t flags) { m_flags |= flags; }
    void remove_flags(uint32_t flags) { m_flags &= ~flags; }
    bool has_flag(uint32_t flag) const { return (m_flags & flag) != 0; }

    // Windows, panel items and trigger conditions that refer to the signal.
    int use_count() const { return m_use_count.load(); }
    void add_use() { ++m_use_count; }
    void release_use() { --m_use_count; }

    // The entry that follows this signal (set by VyrSignalEntry::bind).
    VyrSignalEntry *entry() const { return m_entry; }
    DescriptionNode *description() const { return m_description; }
    void set_description(DescriptionNode *node) { m_description = node; }

    // Place in the owning list: -1 when in none.
    int slot() const { return m_slot; }
    uint32_t hash() const { return m_hash; }

private:
    friend class VyrSignalList;
    friend class VyrSignalEntry;

    std::string m_name;
    bool m_has_name = false;
    std::vector<std::string> m_name_parts;
    VyrSignalIf *m_owner = nullptr;
    int m_script_function = 0;
    int m_direction = Input;
    int m_value_type = SignalValue::Int;
    int m_characteristic = 0;
    int m_whole_bits = 0;
    bool m_whole_signed = false;
    int m_decimal_places = -1;
    double m_min = 0.0;
    double m_max = 0.0;
    int m_rate = 0;
    int m_mode = 0;
    uint32_t m_flags = 0;
    std::atomic<int> m_use_count{0};

    // The value is written by one thread and read by others (windows, scripts,
    // the automation interface): value and state change together under a lock.
    mutable std::mutex m_value_mutex;
    SignalValue m_value;
    int m_state = NoValue;

    VyrSignalEntry *m_entry = nullptr;
    SignalRecord *m_hash_next = nullptr;
    SignalRecord *m_list_next = nullptr;
    int m_slot = -1;
    uint32_t m_hash = 0;
    DescriptionNode *m_description = nullptr;
};
