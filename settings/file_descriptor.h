#pragma once
// A file descriptor that closes itself, and the waits on a named pipe or a
// device that are bounded, so that a pipe no program serves never hangs the
// program that reads or writes it.
#include <cstddef>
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
// byte came within pipe_wait_ms() (a named pipe no program writes).
ssize_t read_from_pipe(int fd, char *data, size_t size);

// The points where a save, a backup, a stamp or a read has looked at a name
// and is about to act on it, where another user could swap the name: a test
// sets a hook that swaps it at exactly that point. The hook gets the
// point's name ("look", "in place", "new file", "pipe", "backup", "folder",
// "stamp", "read", "followed", "open", "copy"); none is set in the programs.
using RacePointHook = void (*)(const char *point);
void set_race_point_hook(RacePointHook hook);
void race_point(const char *point);
