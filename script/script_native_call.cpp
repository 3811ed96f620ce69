/*
 * Gives a native function checked access to its arguments and its result cell on the machine's
 * stack. The accessors turn an argument index into a stack depth, and those for text and arrays
 * then test the address found there against two limits, the data memory and the argument's own
 * size bound. A null pointer from them means that the violation has already been reported.
 */
#include "script/script_native_call.h"

#include "script/pcode_machine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

ScriptNativeCall::ScriptNativeCall(PCodeMachine &machine, int params, bool bounds_check, const char *native)
    : ScriptNativeCall(machine, params, 0, bounds_check, native)
{
}

ScriptNativeCall::ScriptNativeCall(PCodeMachine &machine, int count, int count_cells, bool bounds_check,
                                   const char *native)
    : machine_(machine), count_(count), count_cells_(count_cells), bounds_check_(bounds_check), native_(native)
{
}

ScriptNativeCall ScriptNativeCall::variadic(PCodeMachine &machine, bool bounds_check, const char *native)
{
    // A count that the stack cannot hold (a corrupted call) reads as no
    // arguments; the accesses themselves are checked by the machine anyway.
    int count = machine.stack_int(0);
    // The 2 leaves room for the count cell and the result cell: 3 arguments need a stack pointer
    // of at least 5.
    if (count < 0 || count > machine.stack_pointer() - 2)
        count = 0;
    return ScriptNativeCall(machine, count, 1, bounds_check, native);
}

int32_t ScriptNativeCall::int_arg(int i) const
{
    return machine_.stack_int(depth(i));
}

double ScriptNativeCall::double_arg(int i) const
{
    return machine_.stack_double(depth(i));
}

int32_t ScriptNativeCall::address_arg(int i) const
{
    return machine_.stack_int(depth(i));
}

int64_t ScriptNativeCall::bound(int i) const
{
    if (!bounds_check_)
        return -1;
    const int32_t size = machine_.stack_size_bound(depth(i));
    // Callers take 0 or more as a limit, so an absent bound has to become -1; a 0 would allow no
    // bytes.
    return size > 0 ? size : -1;
}

void ScriptNativeCall::report_bounds() const
{
    char text[128];
    std::snprintf(text, sizeof text, "%s: Array bounds violated\n", native_);
    machine_.report_error(text);
}

const char *ScriptNativeCall::text_arg(int i) const
{
    return text_arg(i, -1);
}

const char *ScriptNativeCall::text_arg(int i, int64_t max_length) const
{
    const int32_t address = address_arg(i);
    if (address < 0 || address >= machine_.data_capacity())
        return reinterpret_cast<const char *>(machine_.data_pointer(address, 1)); // reports
    const int64_t in_memory = int64_t(machine_.data_capacity()) - address;
    const int64_t bounded = bound(i);
    const int64_t reach = bounded >= 0 ? std::min(in_memory, bounded) : in_memory;
    const char *text = reinterpret_cast<const char *>(machine_.data_pointer(address, int32_t(reach)));
    // With a reach of 8, an unterminated text passes for a max_length of 8 but fails for 9; a
    // max_length of -1 insists on the zero.
    if (text && (std::memchr(text, 0, size_t(reach)) || (max_length >= 0 && max_length <= reach)))
        return text;
    // The tighter limit decides the report. When it is the memory, asking for one byte past its
    // end makes the machine report: capacity 100 and address 90 ask for 11 bytes.
    if (reach < in_memory)
        report_bounds();
    else
        machine_.data_pointer(address, int32_t(std::min<int64_t>(in_memory + 1, INT32_MAX))); // reports
    return nullptr;
}

uint8_t *ScriptNativeCall::array_arg(int i, int64_t bytes) const
{
    const int64_t bounded = bound(i);
    if (bounded >= 0 && bytes > bounded) {
        report_bounds();
        return nullptr;
    }
    // Clamping comes before the narrowing, which could otherwise turn a huge count into a small
    // valid one, such as 4294967300 into 4.
    return machine_.data_pointer(address_arg(i), int32_t(std::clamp<int64_t>(bytes, -1, INT32_MAX)));
}

int64_t ScriptNativeCall::reach(int i) const
{
    const int32_t address = address_arg(i);
    if (address < 0 || address >= machine_.data_capacity())
        return 0;
    const int64_t in_memory = int64_t(machine_.data_capacity()) - address;
    const int64_t bounded = bound(i);
    return bounded >= 0 ? std::min(in_memory, bounded) : in_memory;
}

void ScriptNativeCall::set_int_result(int32_t value) const
{
    // The result lies just below the arguments: at depth 2 for two fixed parameters, at depth 3
    // for a "..." call with two arguments.
    machine_.set_stack_int(count_ + count_cells_, value);
}

void ScriptNativeCall::set_double_result(double value) const
{
    machine_.set_stack_double(count_ + count_cells_, value);
}
