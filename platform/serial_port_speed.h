#pragma once
// The bit rate of a terminal device in bit/s, whether or not termios has a
// speed constant for it.
#include <cstdint>

namespace platform {

// Sets both directions to the bit rate; 0, or the system's error number when
// the device refuses it (EINVAL when it runs more than 3 % away from it).
// `offered` takes the rate the device runs with after the request (0 when it
// could not be read).
int set_serial_bitrate(int fd, uint32_t bitrate, uint32_t &offered);
// Whether the rate a driver reports after setting `wanted` counts as set: a
// driver may round to what its clock makes, but more than 3 % off is refused.
bool serial_bitrate_close_enough(uint32_t wanted, uint32_t got);
// The output bit rate the device runs with; 0 when it cannot be read.
uint32_t serial_bitrate(int fd);

} // namespace platform
