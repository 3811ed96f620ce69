#pragma once
// Whole numbers of integer types of up to 64 bits, signed and unsigned.
#include <charconv>
#include <cstdint>
#include <string>

// Wide enough for every value of a 64-bit integer, signed and unsigned, and
// for the steps just past its ends.
using WholeNumber = __int128;

// The ends of an integer type of 1 to 64 bits.
inline WholeNumber lowest_whole_number(int bits, bool is_signed)
{
    return is_signed ? -(WholeNumber(1) << (bits - 1)) : 0;
}
inline WholeNumber highest_whole_number(int bits, bool is_signed)
{
    return (WholeNumber(1) << (is_signed ? bits - 1 : bits)) - 1;
}

// Appends the decimal digits of a value from -(2^64 - 1) to 2^64 - 1, after
// a "-" where it is negative.
inline void append_whole_number(std::string &out, WholeNumber value)
{
    char digits[21];
    char *first = digits;
    if (value < 0)
        *first++ = '-';
    const auto magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
    out.append(digits, std::to_chars(first, digits + sizeof digits, magnitude).ptr);
}

inline std::string whole_number_text(WholeNumber value)
{
    std::string text;
    append_whole_number(text, value);
    return text;
}
