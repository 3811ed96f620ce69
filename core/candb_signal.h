#pragma once
// A signal of the network database: a bit field of a message's payload with
// its scaling, limits, value descriptions, receivers and attributes, and the
// coder that reads and writes it.
//
// Bit numbering: bit n of a payload is bit n % 8 of byte n / 8. The start bit
// is the signal's least significant bit in both byte orders. Intel signals run
// upwards into the next byte; Motorola signals run upwards within a byte and
// then continue at bit 0 of the previous byte, so their most significant part
// lies in the lowest byte touched.
#include "core/candb_attribute_value.h"
#include "core/candb_mux_group.h"
#include "core/candb_node.h"
#include "core/candb_value_table.h"
#include "core/signal_number.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class CANdbMessage;

// The rules by which doubles become integers in the coder, defined for every
// double (a plain cast of one beyond the target's range is undefined):
// - the raw bits of a double for an integer signal: truncated toward zero,
//   values beyond the 64-bit range held at its ends, NaN as 0; the signal
//   keeps the low bits;
// - a value as a 32-bit integer: the same truncation, kept modulo 2^32, so
//   that an unsigned 32-bit value reads back from its bits.
uint64_t truncate_to_raw(double value);
int32_t truncate_to_int32(double value);

enum CANdbByteOrder : uint8_t { CANdbIntel = 0, CANdbMotorola = 1 };

// How the raw bits are coded.
enum CANdbRawType : uint8_t {
    CANdbRawUnset = 0,
    CANdbRawSigned = 1,   // two's complement of the signal's length
    CANdbRawUnsigned = 2,
    CANdbRawFloat = 3,    // IEEE 754 single: the 32 raw bits
    CANdbRawDouble = 4,   // IEEE 754 double: 8 bytes
};

// How the physical value is handed to observers (update_value_kind).
enum CANdbValueKind : uint8_t {
    CANdbKindNone = 0,
    CANdbKindSigned = 1,
    CANdbKindUnsigned = 2,
    CANdbKindSingle = 3,  // carried as a double
    CANdbKindDouble = 4,
};

// A raw value as its signal's value type codes it: an integer signal's whole
// bits (up to 64, two's complement for a signed one) or an IEEE value.
struct CANdbRawValue {
    bool integer = false;
    bool is_signed = false;
    uint64_t bits = 0;   // an integer signal's value
    double number = 0.0; // the value as a double (an integer one rounded past 2^53)
};

// The value record handed to observers: kinds 1 and 2 carry a 32-bit integer,
// kinds 3 and 4 a double; `reserved` is a kind 4 whole number's remainder
// past that double, as the signal value record carries it
// (SignalValue::set_whole_number), else 0.
struct CANdbSignalValue {
    int32_t kind = 0;
    int32_t reserved = 0;
    union {
        int32_t int_value;
        double double_value;
    };
    CANdbSignalValue() : double_value(0.0) {}
};
static_assert(sizeof(CANdbSignalValue) == 16, "value record layout");

// Called for every decoded value with the observer's context and the
// argument of the decode call (the frame's time stamp on the receive road).
using CANdbObserverCallback = void (*)(void *context, const CANdbSignalValue *value, void *argument);

// A range of raw values with a scaling and unit of its own: a signal coded
// piecewise (a LIN encoding's physical ranges) shows each raw value by the
// range that holds it.
struct CANdbPhysicalRange
{
    int32_t minimum = 0; // raw values minimum..maximum
    int32_t maximum = 0;
    double scale = 1.0;
    double offset = 0.0;
    std::string unit;

    bool holds_raw(double raw) const { return raw >= minimum && raw <= maximum; }
    double physical(double raw) const { return raw * scale + offset; }
};

struct CANdbSignalObserver {
    CANdbObserverCallback callback = nullptr;
    void *context = nullptr;
};

// The receivers of a signal in the order they were added. Most signals have
// one or two, which stand inline; a longer list moves to the heap.
class CANdbReceiverList {
public:
    CANdbNode *const *begin() const { return size_ <= kInline ? inline_ : spilled_.data(); }
    CANdbNode *const *end() const { return begin() + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    CANdbNode *operator[](size_t i) const { return begin()[i]; }
    void push_back(CANdbNode *node);
    void clear()
    {
        spilled_.clear();
        size_ = 0;
    }

private:
    static constexpr size_t kInline = 2;

    CANdbNode *inline_[kInline] = {};
    std::vector<CANdbNode *> spilled_; // all of them once there are more than kInline
    size_t size_ = 0;
};

class CANdbSignal {
public:
    explicit CANdbSignal(const char *name = nullptr);
    CANdbSignal(const CANdbSignal &) = delete;
    CANdbSignal &operator=(const CANdbSignal &) = delete;
    ~CANdbSignal();

    // Back to the defaults: no name, factor 1, Intel, not multiplexed, no links.
    void reset();

    void set_name(const char *text) { name = text ? text : ""; }
    // An empty text is a comment too (a file may give one); null is none.
    void set_comment(const char *text) { comment = text ? std::optional<std::string>(text) : std::nullopt; }
    void set_unit(const char *text) { unit = text ? text : ""; }

    // The signal's own value descriptions.
    const char *value_description(WholeNumber value) const { return value_table.description(value); }
    int add_value_description(WholeNumber value, const char *text) { return value_table.add_description(value, text); }

    // Adds the node once to the receivers and the signal once to the node's received signals.
    void add_receiver(CANdbNode *node);
    // Replaces (and destroys) the extended-multiplexing record.
    void set_mux_group(std::unique_ptr<CANdbMuxGroup> group);
    CANdbMuxGroup *mux_group() const { return mux_group_.get(); }

    // Extended-multiplexing records whose multiplexor is this signal.
    void add_dependent(CANdbMuxGroup *group);
    void remove_dependent(CANdbMuxGroup *group);
    bool has_dependent(const CANdbMuxGroup *group) const;
    bool has_dependents() const { return dependents_ && !dependents_->empty(); }

    // Coding. data is the payload, length its size in bytes. Results are 0 for
    // success and -1 for failure. Raw values are up to 64 bits wide.
    int extract_raw(const uint8_t *data, int length, bool sign_extend, uint64_t &out) const;
    int decode_signed(const uint8_t *data, int length, int64_t &out) const;
    int decode_unsigned(const uint8_t *data, int length, uint64_t &out) const;
    // The 32 raw bits read as an IEEE single.
    int decode_float(const uint8_t *data, int length, double &out) const;
    // A 64-bit signal at bit 0 of a payload of at least 8 bytes (a
    // little-endian IEEE double), as encode_double writes it.
    int decode_double(const uint8_t *data, int length, double &out) const;
    // The raw value by the signal's value type: the one decoding that every
    // window showing the signal goes through. -1 when the payload does not
    // hold the signal or the value type has no coding (has_raw_coding).
    int decode_raw(const uint8_t *data, int length, CANdbRawValue &out) const;
    bool has_raw_coding() const { return value_type >= CANdbRawSigned && value_type <= CANdbRawDouble; }
    // Writes the low bits of value; bits that run past the payload are dropped.
    int encode_raw(uint8_t *data, int length, uint64_t value) const;
    // Float and double signals take the value converted to double.
    int encode_int(uint8_t *data, int length, int64_t value) const;
    // Double signals: 64 bits at bit 0 of at least 8 bytes. Float signals: the
    // single-precision pattern. Others: the value truncated toward zero.
    int encode_double(uint8_t *data, int length, double value) const;
    // The whole numbers an integer field holds: two's complement of its
    // length for a signed one. False for float and double fields, which
    // take every value, and for a length the coder refuses.
    bool raw_range(WholeNumber &lowest, WholeNumber &highest) const;
    // The one coder of a raw number (SignalNumber) into the payload: an
    // integer field takes a whole number exactly and another number
    // truncated toward zero, held to raw_range (`held` set when it had to);
    // a float or double field takes the number as a double. `sent` is the
    // raw number coded. -1 as encode_raw and encode_double refuse.
    int encode_number(uint8_t *data, int length, const SignalNumber &raw, bool &held, SignalNumber &sent) const;
    // The raw number that codes a physical one: for an integer field the
    // nearest whole raw number (ties away from zero; exactly, past 2^53 too,
    // where the physical value is the raw integer or a decimal of decimal
    // coefficients), else raw_value, whose `held` it passes on.
    SignalNumber raw_number(const SignalNumber &physical, bool &held) const;
    // The physical number of a raw one: itself where the physical value is
    // the raw integer, the exact decimal of a raw whole number where one
    // scaling of decimal coefficients holds (DecimalLinear), else
    // physical_value.
    SignalNumber physical_number(const SignalNumber &raw) const;
    // Recomputes the physical value kind from raw type, factor, offset and
    // minimum: an integer kind only where every physical value of the raw
    // range is a 32-bit int, else a double.
    void update_value_kind();
    // Whether the physical values of every raw value of the signal's length
    // lie in the range of a 32-bit int.
    bool physical_values_fit_int32() const;
    // Whether the physical value is the raw integer itself (factor 1, offset
    // 0, no ranges, the sign in the field): a whole number handed over
    // exactly, past 2^53 too.
    bool physical_is_raw_integer() const;

    int add_observer(CANdbObserverCallback callback, void *context);
    int clear_observers();
    bool has_observers() const { return !observers.empty(); }
    // Decodes the physical value and hands it to every observer; -1 (and no
    // call) when there is no observer or the payload does not hold the signal.
    int decode_and_notify(const uint8_t *data, int length, void *argument) const;

    // The physical value of a raw value: raw * factor + offset. A signal
    // coded piecewise scales it by the range that holds it, and shows a raw
    // value that no range holds as it is.
    double physical_value(double raw) const
    {
        if (physical_ranges.empty())
            return raw * factor + offset;
        const CANdbPhysicalRange *range = range_of_raw(raw);
        return range ? range->physical(raw) : raw;
    }
    // The unit a raw value is shown in: that of its range for a signal coded
    // piecewise (none for a raw value that no range holds), else the signal's.
    const std::string &unit_of_raw(double raw) const;
    // The raw value that codes a physical value: (physical - offset) / factor
    // (physical - offset for a factor of 0), left for the coder to truncate.
    // A signal coded piecewise codes it by the raw value of its ranges whose
    // reading (physical_value) lies nearest to it, the first such in the
    // ranges' order; held is false when that reading is more than one raw
    // step (its range's scale) from the value.
    double raw_value(double physical, bool &held) const;
    // The range of a signal coded piecewise that holds the raw value (the
    // first in the file's order), or null.
    const CANdbPhysicalRange *range_of_raw(double raw) const;

    std::string name;
    std::optional<std::string> comment; // none, or the text (also empty) the file gave
    std::string unit;
    double minimum = 0.0;
    double maximum = 0.0;
    double offset = 0.0;
    double factor = 1.0;
    int32_t start_bit = 0; // least significant bit, see above
    int32_t length = 0;    // bits
    int32_t mux_value = -1; // -1: not multiplexed
    bool is_multiplexor = false;
    uint8_t byte_order = CANdbIntel;
    uint8_t value_type = CANdbRawUnset;
    uint8_t value_kind = CANdbKindNone;
    CANdbValueTable value_table;
    // The ranges of a signal coded piecewise, a LIN signal with physical
    // ranges (one or several; factor, offset and unit are then those of the
    // first): only the raw values they hold are physical values. Empty when
    // one scaling holds for every raw value, as it does for every DBC signal.
    std::vector<CANdbPhysicalRange> physical_ranges;
    CANdbSignal *sign_signal = nullptr; // sign of a sign-magnitude value, same message
    std::vector<CANdbSignalObserver> observers;
    CANdbAttributeValueList attributes;
    CANdbMessage *message = nullptr;
    CANdbReceiverList receivers;

private:
    // The one layout of a double field that both coders take: 64 bits at
    // bit 0, in a payload long enough for its 8 bytes.
    bool holds_double(int payload_length) const { return length == 64 && start_bit == 0 && payload_length >= 8; }
    void remove_receivers();
    void detach_dependents();

    std::unique_ptr<CANdbMuxGroup> mux_group_;
    // A set: one multiplexor may select thousands of signals. Made with the
    // first dependent, as most signals select none and the set is the size
    // of seven pointers even when empty.
    std::unique_ptr<std::unordered_set<CANdbMuxGroup *>> dependents_;
};
