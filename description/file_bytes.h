#pragma once
// The bytes of a description file for the readers of the text formats to
// lex from: the whole file at once, or a window that moves through it.
#include <cerrno>
#include <cstddef>
#include <memory>

// The bytes of a whole file, in a buffer left uninitialised until read into.
struct FileBytes
{
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

// The errno of a file refused because it is not a regular file.
constexpr int not_regular_file_error = EINVAL;

// Opens a regular file for reading: its descriptor, or -1 with errno set. A
// device, FIFO, directory or socket is refused (errno not_regular_file_error)
// without waiting for it: reading one may never end (/dev/zero) or block
// until a writer comes (a FIFO). A link is followed to what it names.
int open_regular_file(const char *name);
// True when the last open_regular_file, read_file or FileWindow::open failed
// because the file is not a regular file (from errno, so asked at once).
bool refused_as_not_regular();

// Reads the whole of a regular file; false when it cannot be opened or read
// or is no regular file.
bool read_file(const char *name, FileBytes &bytes);

// A file read a window at a time: the unread bytes of the window move to its
// front and more are read behind them. Memory stays at one window however
// large the file (a whole file would need fresh pages of memory for every
// large file, which cost more than lexing them); the window grows only when
// the bytes kept fill it.
class FileWindow
{
public:
    // Largest window made at the start (a smaller file gets a window of its
    // size): a few pages, which the allocator hands out again load after load.
    static constexpr size_t kCapacity = 16 * 1024;

    explicit FileWindow(size_t capacity = kCapacity) : m_capacity(capacity < 1 ? 1 : capacity) {}
    FileWindow(const FileWindow &) = delete;
    FileWindow &operator=(const FileWindow &) = delete;
    ~FileWindow();

    // Opens the file and reads its first window; false when it cannot be
    // opened or read or is no regular file.
    bool open(const char *name);
    // The bytes of the window.
    const char *begin() const { return m_data.get(); }
    const char *end() const { return m_data.get() + m_size; }
    // True once the window holds the last byte of the file.
    bool at_file_end() const { return m_at_file_end; }
    // True when a read failed; the window then ends where the bytes read end.
    bool failed() const { return m_failed; }
    // Drops the bytes before `keep` (a position in the window), moves the
    // others to the front and reads more behind them, unless the window
    // already holds the end of the file. Pointers into the window are stale
    // afterwards.
    void advance(const char *keep);

private:
    // Reads into the room behind the window's bytes (one read for a regular file).
    void fill();

    std::unique_ptr<char[]> m_data;
    size_t m_capacity;
    size_t m_size = 0;
    size_t m_file_size = 0;
    size_t m_read = 0;      // bytes read from the file so far
    int m_fd = -1;
    bool m_at_file_end = false;
    bool m_failed = false;
};
