#pragma once
// Bindings of tagged struct members and struct types of a CAN interface's
// script: database signals read and written in the data bytes of a message
// struct, the parts of an identifier, and message structs initialised from
// their database message. They are entries of the script runtime's host
// objects; the tag of a member names its binding and view.
#include "core/signal_number.h"
#include "script/script_host_objects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CANdbSignal;
class PCodeMachine;
class VyrSignalIf;

// A database signal in the data bytes of a message struct (those of a
// CanMessage from byte 20 on, of a FrMessage from byte 16 on).
class SignalMemberBinding : public ScriptMemberBinding
{
public:
    static constexpr int can_data_offset = 20;

    // owner, when given, warns of the first value beyond the signal's raw
    // range or in none of its ranges; such values are clamped to it either way.
    SignalMemberBinding(const CANdbSignal *signal, int size, int data_offset = can_data_offset,
                        VyrSignalIf *owner = nullptr)
        : m_signal(signal), m_size(size), m_data_offset(data_offset), m_owner(owner)
    {}
    void write_int(PCodeMachine &machine, int32_t address, int view, int32_t value) override;
    void write_double(PCodeMachine &machine, int32_t address, int view, double value) override;
    int32_t read_int(PCodeMachine &machine, int32_t address, int view) override;
    double read_double(PCodeMachine &machine, int32_t address, int view) override;

private:
    uint8_t *data(PCodeMachine &machine, int32_t address) const;
    bool integer_coded() const;
    double value(PCodeMachine &machine, int32_t address, int view) const;
    // Writes a raw number (view 0) or a physical one into the struct's
    // bytes by the one road of database signals (encode_raw_value,
    // encode_physical_value).
    void encode(PCodeMachine &machine, int32_t address, int view, const SignalNumber &value);

    const CANdbSignal *m_signal;
    int m_size; // data bytes of the struct
    int m_data_offset;
    VyrSignalIf *m_owner;
    bool m_range_reported = false;
};

class ScriptCompiler;
class ScriptStructType;
class ScriptSymbolTable;

// A new struct type of that name in the symbol table; null when the name is taken.
ScriptStructType *declare_struct_type(ScriptSymbolTable *symbols, const char *name);
// The member types of database signals, "structCandbSignalInt" { int Raw;
// double Phys } and "structCandbSignalFloat" { double Raw; double Phys },
// declared unless they exist.
void declare_signal_struct_types(ScriptSymbolTable *symbols);
// The member type of the signal: the float one for float and double signals.
ScriptStructType *signal_struct_type(ScriptSymbolTable *symbols, const CANdbSignal &signal);

// The number token just read with the letters of a name token right after
// it ("12" followed by "h"), as an identifier literal of a message hook: with
// an "h" among the letters the digits as written, else the value in decimal.
// Any other following token is handed back, and bad_follower tells whether
// it was something else than '{'.
std::string numeric_hook_literal(ScriptCompiler &compiler, int32_t value, bool *bad_follower);
// Declares "this" of the struct type at the address for the handler that follows.
void make_this_visible(ScriptCompiler &compiler, const char *struct_name, int32_t address);
