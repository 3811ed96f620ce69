// The two ways the text readers take a file's bytes: read_file (the whole
// file) and FileWindow (a window moved through it), on files whose size says
// otherwise than their reads, reads that fail, and a caller's stale errno.
#include "description/file_bytes.h"
#include "tests/common/open_descriptors.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string contents_of(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole file through a window of that capacity, moved on by its whole
// width each time; `rounds` bounds the moves (a window that never reaches the
// file end stops there).
std::string through_window(const char *name, size_t capacity, bool &ended, int rounds = 100000)
{
    FileWindow window(capacity);
    ended = false;
    if (!window.open(name))
        return "(not opened)";
    std::string bytes(window.begin(), window.end());
    for (; !window.at_file_end() && rounds > 0; --rounds) {
        window.advance(window.end());
        bytes.append(window.begin(), window.end());
    }
    ended = window.at_file_end() && !window.failed();
    return bytes;
}

std::string by_read_file(const char *name)
{
    FileBytes bytes;
    if (!read_file(name, bytes))
        return "(not read)";
    return std::string(bytes.data.get(), bytes.size);
}

// Runs `body` in a child process: true when it answered true within the
// liveness bound (a read that loops for ever fails the test, not the run).
bool holds_in_child(const std::function<bool()> &body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using vyr_test::open_descriptors;

class FileBytesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::string put(const char *name, const std::string &text) const
    {
        const std::string path = m_dir.filePath(name).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    QTemporaryDir m_dir;
};

// /proc/version is a regular file of size 0 that reads as a line of text:
// both ways grow their buffer read by read and keep every byte.
TEST_F(FileBytesTest, AFileLargerThanItsSizeIsReadWhole)
{
    const char *name = "/proc/version";
    const std::string expected = contents_of(name);
    ASSERT_GT(expected.size(), 16u);
    EXPECT_EQ(by_read_file(name), expected);
    for (size_t capacity : {size_t(1), size_t(7), FileWindow::kCapacity}) {
        bool ended = false;
        EXPECT_EQ(through_window(name, capacity, ended), expected) << capacity;
        EXPECT_TRUE(ended) << capacity;
    }
}

// A read that fails (/proc/self/mem at address 0) fails the open of a window
// and the read of the whole file; neither retries it for ever.
TEST_F(FileBytesTest, AFailedReadFailsBothWays)
{
    EXPECT_TRUE(holds_in_child([] {
        FileBytes bytes;
        FileWindow window;
        return !read_file("/proc/self/mem", bytes) && !window.open("/proc/self/mem") && window.failed();
    }));
}

// errno is only read after a read that failed: one that a caller left at
// EINTR neither drops bytes read nor makes the file end a retry.
TEST_F(FileBytesTest, AStaleInterruptedErrnoChangesNothing)
{
    const std::string text = put("five.txt", "12345");
    const std::string empty = put("empty.txt", "");
    EXPECT_TRUE(holds_in_child([&] {
        errno = EINTR;
        if (by_read_file(text.c_str()) != "12345")
            return false;
        errno = EINTR;
        if (!by_read_file(empty.c_str()).empty())
            return false;
        bool ended = false;
        errno = EINTR;
        if (through_window(text.c_str(), 2, ended) != "12345" || !ended)
            return false;
        errno = EINTR;
        return through_window(empty.c_str(), 4, ended).empty() && ended;
    }));
}

// Descriptor 0 is a descriptor like any other when standard input is closed.
TEST_F(FileBytesTest, DescriptorZeroIsAFile)
{
    const std::string text = put("text.txt", "abc");
    const int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    close(0);
    const std::string whole = by_read_file(text.c_str());
    bool ended = false;
    const std::string windowed = through_window(text.c_str(), 2, ended);
    dup2(saved_stdin, 0);
    close(saved_stdin);
    EXPECT_EQ(whole, "abc");
    EXPECT_EQ(windowed, "abc");
}

// A window that was never opened (a reader given no file name) closes no
// descriptor when it goes, descriptor 0 among them.
TEST_F(FileBytesTest, AWindowNeverOpenedClosesNoDescriptor)
{
    const std::string text = put("text.txt", "abc");
    const int saved_stdin = dup(0); // -1 where standard input is closed
    const int file = open(text.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    if (file != 0) {
        dup2(file, 0);
        close(file);
    }
    {
        FileWindow window;
    }
    const bool still_open = fcntl(0, F_GETFD) != -1;
    if (saved_stdin >= 0) {
        dup2(saved_stdin, 0);
        close(saved_stdin);
    } else {
        close(0);
    }
    EXPECT_TRUE(still_open);
}

// A window dropped before the file end closes its descriptor.
TEST_F(FileBytesTest, AWindowDroppedPartWayClosesItsFile)
{
    const std::string text = put("long.txt", std::string(100, 'x'));
    const int before = open_descriptors();
    {
        FileWindow window(8);
        ASSERT_TRUE(window.open(text.c_str()));
        ASSERT_FALSE(window.at_file_end());
    }
    EXPECT_EQ(open_descriptors(), before);
}

// A file cut while a window moves through it ends where the cut is.
TEST_F(FileBytesTest, AFileCutWhileReadEndsAtTheCut)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += char('a' + i % 26) + std::string("0123");
    const std::string path = put("cut.txt", text);
    FileWindow window(16);
    ASSERT_TRUE(window.open(path.c_str()));
    std::string bytes(window.begin(), window.end());
    ASSERT_EQ(truncate(path.c_str(), 40), 0);
    int rounds = 100;
    for (; !window.at_file_end() && rounds > 0; --rounds) {
        window.advance(window.end());
        bytes.append(window.begin(), window.end());
    }
    EXPECT_TRUE(window.at_file_end());
    EXPECT_EQ(bytes, text.substr(0, 40));
}

// A window keeps its width while the bytes it keeps leave room for more, so a
// large file costs one window of memory; it doubles only when they fill it
// (a token longer than the window).
TEST_F(FileBytesTest, AWindowGrowsOnlyWhenItsKeptBytesFillIt)
{
    std::string text;
    for (int i = 0; i < 64; ++i)
        text += char('a' + i % 26);
    const std::string path = put("wide.txt", text);
    FileWindow window(8);
    ASSERT_TRUE(window.open(path.c_str()));
    std::string dropped;
    for (int keep : {3, 7, 1}) {
        ASSERT_EQ(window.end() - window.begin(), 8);
        const char *kept = window.end() - keep;
        dropped.append(window.begin(), kept);
        window.advance(kept);
    }
    ASSERT_EQ(window.end() - window.begin(), 8) << "kept bytes that leave room never grow the window";
    dropped.append(window.begin(), window.end());
    EXPECT_EQ(dropped, text.substr(0, dropped.size()));
    // Keeping the whole window doubles it: the kept bytes and as many new ones.
    const size_t at = dropped.size() - 8;
    window.advance(window.begin());
    ASSERT_EQ(window.end() - window.begin(), 16);
    EXPECT_EQ(std::string(window.begin(), window.end()), text.substr(at, 16));
}

} // namespace
