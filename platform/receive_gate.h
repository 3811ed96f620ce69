#pragma once
// The gate between a receive thread and its device (a socket, a driver's
// notification event): the receive thread waits on the gate's handle in
// place of the device's, and another thread can close the gate and open it
// again without waking that thread. A command that waits for its own reply
// closes the gate, reads the device itself and opens the gate when it has
// its reply: the reply wakes the one thread that waits for it, and packets
// the command left behind wake the receive thread once the gate is open.
//
// The gate is an epoll set holding the device alone: poll() on it reports
// readable while the device is, and its interest changes while a thread
// sleeps on it. Whoever reads the device holds reading(), so that packets
// are taken and handled one reader at a time, in the order they came.
#include "platform/wait.h"

#include <atomic>
#include <mutex>

namespace platform {

class ReceiveGate
{
public:
    // Open; without a device (negative fd) the gate's handle is -1.
    explicit ReceiveGate(int device_fd = -1);
    ~ReceiveGate();
    ReceiveGate(const ReceiveGate &) = delete;
    ReceiveGate &operator=(const ReceiveGate &) = delete;

    // Puts the gate in front of that device (open), or of none.
    void attach(int device_fd);
    // What the receive thread waits on: readable while the gate is open and
    // the device is readable.
    WaitHandle handle() const { return WaitHandle{m_device >= 0 ? m_epoll : -1, false}; }
    // The device itself, for the thread that took it over.
    WaitHandle device() const { return WaitHandle{m_device, false}; }
    // Close keeps the device's packets from the receive thread; open gives
    // them back (waking it when one waits).
    void close();
    void open();
    // Whether the receive thread is let through to the device.
    bool is_open() const { return m_open; }
    std::mutex &reading() { return m_reading; }

private:
    void watch(bool readable);

    int m_epoll = -1;
    int m_device = -1;
    std::atomic<bool> m_open{true};
    std::mutex m_reading;
};

} // namespace platform
