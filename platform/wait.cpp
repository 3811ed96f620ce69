/*
 * Waits with ppoll for the first ready descriptor of a set. wait_any converts milliseconds and
 * hands on to wait_any_us, which polls, looks for the lowest ready index and takes an auto-reset
 * signal through consume. When another thread took that signal first, it polls again for the time
 * that is left.
 */
#include "platform/wait.h"

#include "settings/debug_trace.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

int64_t monotonic_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Takes the signal of an auto-reset event. False when another waiter took it
// first, so the caller has to wait again.
bool consume(int fd)
{
    uint64_t count;
    for (;;) {
        // Reading an eventfd takes eight bytes and resets its counter. On a non-blocking
        // descriptor a signal already taken gives EAGAIN and so false.
        if (read(fd, &count, sizeof count) == ssize_t(sizeof count))
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

int wait_any(const std::vector<WaitHandle> &handles, int timeout_ms)
{
    return wait_any_us(handles, timeout_ms < 0 ? int64_t(wait_infinite) : int64_t(timeout_ms) * 1000);
}

int wait_any_us(const std::vector<WaitHandle> &handles, int64_t timeout_us)
{
    if (handles.size() > size_t(max_wait_handles))
        return wait_failed;
    std::array<pollfd, max_wait_handles> fds;
    const size_t count = handles.size();
    for (size_t i = 0; i < count; ++i)
        fds[i] = pollfd{handles[i].fd, POLLIN, 0};

    // Fixed once, so that interruptions do not lengthen the wait: 50 ms interrupted after 30 ms go
    // on with 20 ms.
    const int64_t deadline = timeout_us < 0 ? 0 : monotonic_us() + timeout_us;
    int64_t remaining = timeout_us;
    for (;;) {
        timespec limit{time_t(remaining / 1000000), long(remaining % 1000000) * 1000};
        const int n = ppoll(fds.data(), count, remaining < 0 ? nullptr : &limit, nullptr);
        if (n < 0 && errno != EINTR) {
            debug_trace("wait_any: poll failed: %s", std::strerror(errno));
            return wait_failed;
        }
        if (n > 0) {
            for (size_t i = 0; i < count; ++i) {
                const short revents = fds[i].revents;
                // POLLERR and POLLHUP count as ready too, so the caller meets the error when it
                // uses the descriptor.
                if (revents == 0)
                    continue;
                if (revents & POLLNVAL) {
                    debug_trace("wait_any: handle %d is not open", handles[i].fd);
                    return wait_failed;
                }
                if (!handles[i].auto_reset || consume(handles[i].fd))
                    return int(i);
                // Another thread took this event's signal; keep waiting.
                break;
            }
        }
        // Tested after polling, so a time-out of 0 still looks at the handles once.
        if (timeout_us >= 0) {
            remaining = deadline - monotonic_us();
            if (remaining <= 0)
                return wait_timeout;
        }
    }
}

} // namespace platform
