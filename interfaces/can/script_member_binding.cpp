/*
 * Lets script code read and write a database signal as struct members, and holds helpers that
 * declare struct types, build message hook literals and declare "this". A read finds the message
 * bytes in the machine's memory with data and decodes them; a write wraps the number in a
 * SignalNumber and passes it to encode. The view chooses between the raw number (0) and the
 * physical one, like the tags 0 and 1 that declare_signal_struct_types gives to Raw and Phys.
 */
#include "interfaces/can/script_member_binding.h"

#include "core/candb_signal.h"
#include "interfaces/database_binding.h"
#include "settings/debug_trace.h"
#include "script/pcode_machine.h"
#include "script/pcode_ops.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/script_tokens.h"
#include "script/vyr_declaration_host.h"

// --- Database signals ---------------------------------------------------------------------

uint8_t *SignalMemberBinding::data(PCodeMachine &machine, int32_t address) const
{
    // The address is that of the whole struct: one at 100 with the CAN offset of 20 has its data
    // at 120. Callers must test the result for null.
    return machine.data_pointer(address + m_data_offset, m_size);
}

bool SignalMemberBinding::integer_coded() const
{
    return m_signal->value_type != CANdbRawFloat && m_signal->value_type != CANdbRawDouble;
}

double SignalMemberBinding::value(PCodeMachine &machine, int32_t address, int view) const
{
    const uint8_t *bytes = data(machine, address);
    // Bytes that cannot be reached read as 0.0, and encode drops a write to them without a
    // message.
    if (!bytes)
        return 0.0;
    // A value type without a coding reads as its unsigned bits.
    CANdbRawValue raw;
    if (m_signal->has_raw_coding())
        m_signal->decode_raw(bytes, m_size, raw);
    else if (m_signal->decode_unsigned(bytes, m_size, raw.bits) == 0)
        raw.number = double(raw.bits);
    return view == 0 ? raw.number : m_signal->physical_value(raw.number);
}

void SignalMemberBinding::encode(PCodeMachine &machine, int32_t address, int view, const SignalNumber &value)
{
    uint8_t *bytes = data(machine, address);
    if (!bytes)
        return;
    if (view == 0)
        encode_raw_value(m_owner, m_range_reported, *m_signal, bytes, m_size, value);
    else
        encode_physical_value(m_owner, m_range_reported, *m_signal, bytes, m_size, value);
}

int32_t SignalMemberBinding::read_int(PCodeMachine &machine, int32_t address, int view)
{
    // A raw integer keeps its low 32 bits, as an int takes a wider integer
    // (through a double a 64-bit value would lose them); the rest follows the
    // coder's rule for doubles.
    const uint8_t *bytes = data(machine, address);
    // The bits come straight from the field, so an unsigned raw value of 0xFFFFFFFF is returned as
    // -1. Null bytes fall through to value, which gives zero.
    if (view == 0 && integer_coded() && bytes) {
        uint64_t raw = 0;
        m_signal->extract_raw(bytes, m_size, m_signal->value_type == CANdbRawSigned, raw);
        return int32_t(uint32_t(raw));
    }
    return truncate_to_int32(value(machine, address, view));
}

double SignalMemberBinding::read_double(PCodeMachine &machine, int32_t address, int view)
{
    return value(machine, address, view);
}

void SignalMemberBinding::write_int(PCodeMachine &machine, int32_t address, int view, int32_t value)
{
    // An int carries 32 raw bits, as read_int hands them out: for an
    // unsigned field of 32 bits or more a negative int is its upper half.
    // A physical int is the number it is.
    const bool bits = view == 0 && m_signal->value_type == CANdbRawUnsigned && m_signal->length >= 32;
    // For a 32-bit unsigned field -1 becomes 4294967295; for a 16-bit one it stays -1 and is left
    // to the encoder's range handling.
    encode(machine, address, view, SignalNumber::of_whole(bits ? WholeNumber(uint32_t(value)) : WholeNumber(value)));
}

void SignalMemberBinding::write_double(PCodeMachine &machine, int32_t address, int view, double value)
{
    encode(machine, address, view, SignalNumber::of_double(value));
}

// --- Struct types -----------------------------------------------------------------------

ScriptStructType *declare_struct_type(ScriptSymbolTable *symbols, const char *name)
{
    // Null tells the caller to leave the existing type alone, so a repeated declaration does not
    // add its members twice.
    if (symbols->find(name, 0))
        return nullptr;
    auto *type = new ScriptStructType;
    type->set_name(name, true);
    symbols->insert(type);
    return type;
}

void declare_signal_struct_types(ScriptSymbolTable *symbols)
{
    if (ScriptStructType *type = declare_struct_type(symbols, "structCandbSignalInt")) {
        type->add_tagged_member("Raw", TYPE_INT, 0);
        type->add_tagged_member("Phys", TYPE_DOUBLE, 1);
    }
    if (ScriptStructType *type = declare_struct_type(symbols, "structCandbSignalFloat")) {
        type->add_tagged_member("Raw", TYPE_DOUBLE, 0);
        type->add_tagged_member("Phys", TYPE_DOUBLE, 1);
    }
}

ScriptStructType *signal_struct_type(ScriptSymbolTable *symbols, const CANdbSignal &signal)
{
    const bool floating = signal.value_type == CANdbRawFloat || signal.value_type == CANdbRawDouble;
    // Finds a type only once declare_signal_struct_types has run; a name held by another kind of
    // symbol also gives null.
    ScriptSymbol *type = symbols->find(floating ? "structCandbSignalFloat" : "structCandbSignalInt", 0);
    return type && type->kind() == SYMBOL_STRUCT_TYPE ? static_cast<ScriptStructType *>(type) : nullptr;
}

// --- Message hooks ----------------------------------------------------------------------

std::string numeric_hook_literal(ScriptCompiler &compiler, int32_t value, bool *bad_follower)
{
    // Copied before the next token is read, because that may replace the compiler's number text.
    const std::string digits = compiler.number_text;
    ScriptTokenValue next;
    const int token = compiler.next_token(&next);
    if (token != T_IDENT) {
        // Written only on this path: when a name token follows, bad_follower keeps the value the
        // caller gave it.
        if (bad_follower)
            *bad_follower = token != '{';
        compiler.push_back_token(next, token);
        return std::to_string(uint32_t(value));
    }
    const std::string letters = next.text;
    const bool hexadecimal = letters.find_first_of("hH") != std::string::npos;
    // A value of 16 followed by "x" gives "16x", however the number itself was written.
    return (hexadecimal ? digits : std::to_string(uint32_t(value))) + letters;
}

void make_this_visible(ScriptCompiler &compiler, const char *struct_name, int32_t address)
{
    ScriptSymbol *type = compiler.symbols->find_or_declare(struct_name);
    if (!type || type->kind() != SYMBOL_STRUCT_TYPE) {
        debug_trace("make_this_visible: no struct type '%s'", struct_name);
        return;
    }
    // A compiler of another type declares nothing, and no message is given.
    if (auto *host = dynamic_cast<VyrDeclarationHost *>(&compiler))
        host->make_this_visible(address, TYPE_STRUCT, static_cast<ScriptStructType *>(type));
}
