#pragma once
// A file descriptor that closes itself, and the waits on a named pipe or a
// device that are bounded, so that a pipe no program serves never hangs the
// program that reads or writes it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(-1); }
    Descriptor(Descriptor &&other) noexcept : m_fd(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    void reset(int fd);
    // Closes it: 0, or the errno of the close.
    int close();
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// How long a read from or a write to a pipe or a device waits for the
// program at its other end to give or take a byte before it gives up.
int pipe_wait_ms();
void set_pipe_wait_ms(int wait_ms);

// Writes every byte to the pipe or device open (without blocking) as `fd`;
// false with errno set when a write fails, or ETIMEDOUT when the other end
// took no byte within pipe_wait_ms(). A pipe whose reader is gone fails with
// EPIPE instead of ending the program by SIGPIPE.
bool write_to_pipe(int fd, const char *data, size_t size);

// Reads up to `size` bytes from the pipe or device open (without blocking)
// as `fd`: the count, 0 at its end, or -1 with errno set: ETIMEDOUT when no
// byte came within `wait_ms`.
ssize_t read_from_pipe(int fd, char *data, size_t size, int wait_ms);

// The longest a read of a pipe or a device to its end waits, all its bytes
// together: a program that writes a little now and then without end (tail
// -f) is given up on then, as one that writes more than the reader's limit.
int stream_wait_ms();
void set_stream_wait_ms(int wait_ms);

// The clock in milliseconds by which a read of a pipe to its end measures
// its waits: a steady clock, or the one a test sets (nullptr: the steady one).
using PipeClock = int64_t (*)();
void set_pipe_clock(PipeClock clock);
int64_t pipe_clock_ms();

// How a read of a pipe or a device to its end went.
struct StreamRead
{
    // 0 at its end; EFBIG past the limit; ETIMEDOUT when no byte came for
    // pipe_wait_ms() (a named pipe no program writes, or one that stopped
    // without an end); ETIME without an end within stream_wait_ms();
    // ECANCELED when the caller gave it up; ENOMEM; or the errno of a read.
    int error = 0;
    size_t bytes = 0;      // the bytes it gave
    int64_t waited_ms = 0; // on pipe_clock_ms()
};

// Reads the pipe or device open (without blocking) as `fd` to its end,
// appending its bytes to `bytes`, at most `limit` of them. Between waits of
// a few hundredths of a second it calls `answer` (where given), so that the
// program answers its user meanwhile; `answer` gives the read up by
// returning false. Where it ends with an error, `bytes` holds what came.
StreamRead read_stream(int fd, std::string &bytes, size_t limit, const std::function<bool()> &answer = {});

// The points where a save, a backup, a stamp or a read has looked at a name
// and is about to act on it, where another user could swap the name: a test
// sets a hook that swaps it at exactly that point. The hook gets the
// point's name ("look", "in place", "new file", "pipe", "backup", "folder",
// "stamp", "read", "followed", "open", "copy"); none is set in the programs.
using RacePointHook = void (*)(const char *point);
void set_race_point_hook(RacePointHook hook);
void race_point(const char *point);
