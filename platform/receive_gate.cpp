/*
 * Puts an epoll set in front of a device so that the receive thread can be held off while another
 * thread reads the device directly. close() takes the reading mutex and then clears the set's
 * interest; open() undoes both, on the same thread because a std::mutex must be unlocked by its
 * locker. The device descriptor is borrowed: the destructor closes the epoll set alone.
 */
#include "platform/receive_gate.h"

#include "settings/debug_trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

ReceiveGate::ReceiveGate(int device_fd)
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        debug_trace("ReceiveGate: epoll_create1 failed: %s", std::strerror(errno));
    attach(device_fd);
}

ReceiveGate::~ReceiveGate()
{
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void ReceiveGate::attach(int device_fd)
{
    if (m_device >= 0 && m_epoll >= 0)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_device, nullptr);
    m_device = device_fd;
    // 0 matches no request, since requests are at least 1 ms, so the first timeout for the new
    // device is always applied.
    m_read_timeout_ms = 0;
    m_open = true;
    if (m_device < 0 || m_epoll < 0)
        return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_device;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_device, &event) != 0)
        debug_trace("ReceiveGate: epoll_ctl failed: %s", std::strerror(errno));
}

void ReceiveGate::close()
{
    m_reading.lock();
    watch(false);
}

void ReceiveGate::open()
{
    // Unlocked first: the receive thread that the open wakes finds reading() free.
    m_reading.unlock();
    watch(true);
}

void ReceiveGate::set_read_timeout(int64_t timeout_us)
{
    // Whole milliseconds, rounded up: the read never returns before the time is over.
    const int64_t timeout_ms = std::max<int64_t>((timeout_us + 999) / 1000, 1);
    // 1500 us becomes 2 ms; 0 becomes 1 ms, since a zero SO_RCVTIMEO would mean waiting without
    // limit.
    if (m_device < 0 || timeout_ms == m_read_timeout_ms)
        return;
    const timeval limit{time_t(timeout_ms / 1000), suseconds_t(timeout_ms % 1000 * 1000)};
    // Remembered only on success, so a refused timeout is tried again at the next call.
    if (setsockopt(m_device, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0)
        m_read_timeout_ms = timeout_ms;
    else
        debug_trace("ReceiveGate: setting the read timeout failed: %s", std::strerror(errno));
}

void ReceiveGate::watch(bool readable)
{
    m_open = readable;
    if (m_device < 0 || m_epoll < 0)
        return;
    epoll_event event{};
    // An empty interest keeps the device registered, so opening again is only a change; epoll
    // still reports errors and hang-ups.
    event.events = readable ? uint32_t(EPOLLIN) : 0u;
    event.data.fd = m_device;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_device, &event);
}

} // namespace platform
