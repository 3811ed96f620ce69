#include "settings/file_descriptor.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

std::atomic<int> g_pipe_wait_ms{5000};

// Waits until the descriptor is ready for `events`: true, or false with
// errno ETIMEDOUT once pipe_wait_ms() passed, or the errno of the poll.
bool wait_for(int fd, short events)
{
    pollfd watched{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, pipe_wait_ms());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        return true;
    }
}

} // namespace

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int Descriptor::close()
{
    const int result = ::close(m_fd) == 0 ? 0 : errno;
    m_fd = -1;
    return result;
}

int pipe_wait_ms()
{
    return g_pipe_wait_ms.load();
}

void set_pipe_wait_ms(int wait_ms)
{
    g_pipe_wait_ms.store(wait_ms);
}

bool write_to_pipe(int fd, const char *data, size_t size)
{
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    bool written = true;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_for(fd, POLLOUT))
                continue;
            written = false;
            break;
        }
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            written = false;
            break;
        }
        done += size_t(n);
    }
    const int error = errno;
    if (!written && error == EPIPE) {
        const timespec no_wait{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

ssize_t read_from_pipe(int fd, char *data, size_t size)
{
    // A named pipe that no program has opened for writing shows no end
    // (POLLHUP) until one has: the wait is for the first byte or the end.
    if (!wait_for(fd, POLLIN))
        return -1;
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLIN))
                return -1;
            continue;
        }
        return n;
    }
}

namespace {
std::atomic<RacePointHook> g_race_point_hook{nullptr};
}

void set_race_point_hook(RacePointHook hook)
{
    g_race_point_hook.store(hook);
}

void race_point(const char *point)
{
    if (const RacePointHook hook = g_race_point_hook.load())
        hook(point);
}
