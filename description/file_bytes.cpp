#include "description/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_regular_file(const char *name)
{
    // Without O_NONBLOCK the open of a FIFO would wait for a writer; a regular
    // file reads the same with it.
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info;
    const int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : not_regular_file_error;
    if (error) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool refused_as_not_regular()
{
    return errno == not_regular_file_error;
}

// Reads the whole file with as few system calls as it can: on this kind of
// machine each costs about as much as parsing a small file. A regular file is
// read by one request of one byte more than its size; a read that comes short
// where the file ends needs no further read to see that end.
bool read_file(const char *name, FileBytes &bytes)
{
    const int fd = open_regular_file(name);
    if (fd < 0)
        return false;
    struct stat info;
    fstat(fd, &info);
    const size_t size = static_cast<size_t>(info.st_size);
    size_t capacity = size + 1;
    bytes.data.reset(new char[capacity]);
    bytes.size = 0;
    bool ok = true;
    for (;;) {
        if (bytes.size == capacity) {
            // The file grew while it was read.
            std::unique_ptr<char[]> larger(new char[2 * capacity]);
            std::memcpy(larger.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(larger);
            capacity *= 2;
        }
        const size_t wanted = capacity - bytes.size;
        const ssize_t n = ::read(fd, bytes.data.get() + bytes.size, wanted);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.size += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < wanted && bytes.size >= size)
            break;
    }
    ::close(fd);
    return ok;
}

FileWindow::~FileWindow()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileWindow::open(const char *name)
{
    m_fd = open_regular_file(name);
    if (m_fd < 0)
        return false;
    struct stat info;
    fstat(m_fd, &info);
    // One byte more than the file, so that a small file is whole after one read.
    m_file_size = static_cast<size_t>(info.st_size);
    m_capacity = std::min(m_capacity, m_file_size + 1);
    m_data.reset(new char[m_capacity]);
    fill();
    return !m_failed;
}

void FileWindow::advance(const char *keep)
{
    if (m_at_file_end)
        return;
    const size_t kept = static_cast<size_t>(end() - keep);
    std::memmove(m_data.get(), keep, kept);
    m_size = kept;
    if (m_size == m_capacity) {
        std::unique_ptr<char[]> larger(new char[2 * m_capacity]);
        std::memcpy(larger.get(), m_data.get(), m_size);
        m_data = std::move(larger);
        m_capacity *= 2;
    }
    fill();
}

void FileWindow::fill()
{
    const size_t wanted = m_capacity - m_size;
    ssize_t n;
    do
        n = ::read(m_fd, m_data.get() + m_size, wanted);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_size += static_cast<size_t>(n);
        m_read += static_cast<size_t>(n);
    }
    // A read that came short where the file ends needs no further read to
    // see that end.
    m_failed = n < 0;
    m_at_file_end = n <= 0 || (static_cast<size_t>(n) < wanted && m_read >= m_file_size);
    if (m_at_file_end) {
        ::close(m_fd);
        m_fd = -1;
    }
}
