// Bit rates that have no termios speed constant, set through the kernel's
// arbitrary-rate interface (termios2 with BOTHER). This file includes the
// kernel's terminal structures, which clash with <termios.h>, so it is
// compiled on its own.
#include "platform/serial_port_speed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace platform {

int set_serial_bitrate(int fd, uint32_t bitrate, uint32_t &offered)
{
    offered = 0;
    struct termios2 mode {};
    if (::ioctl(fd, TCGETS2, &mode) != 0)
        return errno;
    mode.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    mode.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    mode.c_ispeed = bitrate;
    mode.c_ospeed = bitrate;
    if (::ioctl(fd, TCSETS2, &mode) != 0)
        return errno;
    // A driver may round to what its clock can make; far off counts as refused.
    if (::ioctl(fd, TCGETS2, &mode) != 0)
        return errno;
    offered = mode.c_ospeed;
    return serial_bitrate_close_enough(bitrate, mode.c_ospeed) ? 0 : EINVAL;
}

bool serial_bitrate_close_enough(uint32_t wanted, uint32_t got)
{
    const uint64_t off = got > wanted ? got - wanted : wanted - got;
    return off * 100 <= uint64_t(wanted) * 3;
}

uint32_t serial_bitrate(int fd)
{
    struct termios2 mode {};
    if (::ioctl(fd, TCGETS2, &mode) != 0)
        return 0;
    return mode.c_ospeed;
}

} // namespace platform
