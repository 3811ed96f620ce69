#include "platform/receive_gate.h"

#include "settings/debug_trace.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/epoll.h>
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
    watch(false);
}

void ReceiveGate::open()
{
    watch(true);
}

void ReceiveGate::watch(bool readable)
{
    m_open = readable;
    if (m_device < 0 || m_epoll < 0)
        return;
    epoll_event event{};
    event.events = readable ? uint32_t(EPOLLIN) : 0u;
    event.data.fd = m_device;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_device, &event);
}

} // namespace platform
