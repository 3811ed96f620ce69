#pragma once
// Little-endian fields of files and records, byte by byte whatever the
// machine's own order.
#include <cstdint>

namespace little_endian {

inline void put_u16(uint8_t *out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

inline void put_u32(uint8_t *out, uint32_t value)
{
    put_u16(out, value);
    put_u16(out + 2, value >> 16);
}

inline uint16_t get_u16(const uint8_t *in)
{
    return uint16_t(in[0] | in[1] << 8);
}

inline uint32_t get_u32(const uint8_t *in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

} // namespace little_endian
