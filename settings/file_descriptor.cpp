/*
 * Owns descriptors and does pipe and device I/O with bounded waits. Reads and writes share one
 * poll helper, which reports a wait that ran out as ETIMEDOUT. The read to the end is built on the
 * single read: it polls in short slices and checks its own limits on silence, total time and size
 * between them. The limits, the clock and the test hook are atomics shared by the process, so a
 * change also reaches a read already running.
 */
#include "settings/file_descriptor.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> g_pipe_wait_ms{5000};
std::atomic<int> g_stream_wait_ms{30000};
std::atomic<PipeClock> g_pipe_clock{nullptr};

// How long a read to the end waits at a time before the caller answers.
constexpr int kAnswerEveryMs = 40;
constexpr size_t kStreamChunk = size_t(1) << 20;

// Waits until the descriptor is ready for `events`: true, or false with
// errno ETIMEDOUT once wait_ms passed, or the errno of the poll.
bool wait_for(int fd, short events, int wait_ms)
{
    pollfd watched{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, wait_ms);
        // A signal restarts the poll with the full wait, so interruptions can stretch it beyond
        // wait_ms.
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
    // A write to a pipe without a reader raises SIGPIPE in the writing thread. Blocked here, the
    // signal stays pending while the write returns EPIPE.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    bool written = true;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_for(fd, POLLOUT, pipe_wait_ms()))
                continue;
            written = false;
            break;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is given here for the caller.
            if (n == 0)
                errno = ENOSPC;
            written = false;
            break;
        }
        done += size_t(n);
    }
    // Kept because the signal calls below may overwrite errno.
    const int error = errno;
    if (!written && error == EPIPE) {
        const timespec no_wait{0, 0};
        // Takes the pending SIGPIPE without waiting; otherwise restoring the old mask would
        // deliver it.
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

ssize_t read_from_pipe(int fd, char *data, size_t size, int wait_ms)
{
    // A named pipe that no program has opened for writing shows no end
    // (POLLHUP) until one has: the wait is for the first byte or the end.
    if (!wait_for(fd, POLLIN, wait_ms))
        return -1;
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLIN, wait_ms))
                return -1;
            continue;
        }
        return n;
    }
}

int stream_wait_ms()
{
    return g_stream_wait_ms.load();
}

void set_stream_wait_ms(int wait_ms)
{
    g_stream_wait_ms.store(wait_ms);
}

void set_pipe_clock(PipeClock clock)
{
    g_pipe_clock.store(clock);
}

int64_t pipe_clock_ms()
{
    if (const PipeClock clock = g_pipe_clock.load())
        return clock();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 345,678,901 ns give 2000 + 345 = 2345.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

StreamRead read_stream(int fd, std::string &bytes, size_t limit, const std::function<bool()> &answer)
{
    StreamRead read;
    std::vector<char> chunk;
    try {
        chunk.resize(kStreamChunk);
    } catch (const std::bad_alloc &) {
        read.error = ENOMEM;
        return read;
    }
    const int64_t start = pipe_clock_ms();
    int64_t last_byte = start;
    for (;;) {
        const ssize_t got = read_from_pipe(fd, chunk.data(), chunk.size(), kAnswerEveryMs);
        // Saved before the clock is read, since that call may change errno.
        const int error = errno;
        const int64_t now = pipe_clock_ms();
        read.waited_ms = now - start;
        if (got == 0)
            return read;
        // ETIMEDOUT here only means that one short slice passed without a byte; the checks below
        // decide whether to go on.
        if (got < 0 && error != ETIMEDOUT && error != EINTR) {
            read.error = error;
            return read;
        }
        if (got > 0) {
            // The chunk that would pass the limit is dropped whole: with a limit of 10 and 8 bytes
            // read, 3 more end the read with 8 kept.
            if (read.bytes + size_t(got) > limit) {
                read.error = EFBIG;
                return read;
            }
            try {
                bytes.append(chunk.data(), size_t(got));
            } catch (const std::bad_alloc &) {
                read.error = ENOMEM;
                return read;
            }
            read.bytes += size_t(got);
            last_byte = now;
        } else if (now - last_byte >= pipe_wait_ms()) {
            read.error = ETIMEDOUT;
            return read;
        }
        // Measured from the start, so arriving bytes do not extend it: with the initial 5000 and
        // 30000 ms, a byte every 4 s passes the silence check but the read still ends after 30 s.
        if (now - start >= stream_wait_ms()) {
            read.error = ETIME;
            return read;
        }
        if (answer && !answer()) {
            read.error = ECANCELED;
            return read;
        }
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
    // Loaded once, so a hook cleared by another thread after the test cannot become a null call.
    if (const RacePointHook hook = g_race_point_hook.load())
        hook(point);
}
