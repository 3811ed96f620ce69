#pragma once
// The gate between a receive thread and its device (a socket, a driver's
// notification event): the receive thread waits on the gate's handle in
// place of the device's, and another thread can close the gate and open it
// again without waking that thread. A command that waits for its own reply
// closes the gate, reads the device itself (sleeping inside the read) and
// opens the gate when it has its reply: the reply wakes the one thread that
// waits for it, and packets the command left behind wake the receive thread
// once the gate is open.
//
// The gate is an epoll set holding the device alone: poll() on it reports
// readable while the device is, and its interest changes while a thread
// sleeps on it. Whoever reads the device holds reading(), so that packets
// are taken and handled one reader at a time, in the order they came: the
// thread that closes the gate holds it until it opens the gate again, and
// the receive thread only tries it, so it never waits for a command.
#include "platform/wait.h"

#include <atomic>
#include <cstdint>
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
    // Close keeps the device's packets from the receive thread and takes
    // reading() (after a read of that thread in progress); open gives them
    // back (waking it when one waits). Both on the same thread.
    void close();
    void open();
    // For the thread that closed the gate: a blocking read of the device (a
    // socket) returns empty-handed after at most that long. Set again only
    // when the whole milliseconds change, so that a run of waits of one
    // time-out costs no system call.
    void set_read_timeout(int64_t timeout_us);
    // Whether the receive thread is let through to the device.
    bool is_open() const { return m_open; }
    std::mutex &reading() { return m_reading; }

private:
    void watch(bool readable);

    int m_epoll = -1;
    int m_device = -1;
    // The device's read timeout as last set; 0 is the socket's own (none).
    int64_t m_read_timeout_ms = 0;
    std::atomic<bool> m_open{true};
    std::mutex m_reading;
};

} // namespace platform
