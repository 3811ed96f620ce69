#pragma once
// What the DBC reader and writer share of the format.
#include <cstdint>

namespace dbc_detail {

// The node name that stands for no node.
constexpr char no_node[] = "Vector__XXX";

// Division and remainder rounding toward minus infinity, so that start bits
// beyond byte 7 (CAN FD) convert like the others.
inline int64_t floor_div(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

inline int64_t floor_mod(int64_t a, int64_t b)
{
    return a - b * floor_div(a, b);
}

} // namespace dbc_detail
