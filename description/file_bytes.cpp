#include "description/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads the whole file with as few system calls as it can: on this kind of
// machine each costs about as much as parsing a small file. A regular file is
// read by one request of one byte more than its size; a read that comes short
// where the file ends needs no further read to see that end.
bool read_file(const char *name, FileBytes &bytes)
{
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const size_t size = regular ? static_cast<size_t>(info.st_size) : 0;
    size_t capacity = regular ? size + 1 : 65536;
    bytes.data.reset(new char[capacity]);
    bytes.size = 0;
    bool ok = true;
    for (;;) {
        if (bytes.size == capacity) {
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
        if (regular && static_cast<size_t>(n) < wanted && bytes.size >= size)
            break;
    }
    ::close(fd);
    return ok;
}
