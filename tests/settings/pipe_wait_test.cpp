#include "settings/file_descriptor.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// The test's seam for another reader of the same pipe: while
// taken_by_another names a descriptor, its next read takes the bytes there
// and answers that there were none, as when another program read them
// between the wait and the read.
namespace {
std::atomic<int> taken_by_another{-1};
}

extern "C" ssize_t read(int fd, void *data, size_t size)
{
    int another = fd;
    if (fd >= 0 && taken_by_another.compare_exchange_strong(another, -1)) {
        syscall(SYS_read, fd, data, size);
        errno = EAGAIN;
        return -1;
    }
    return ssize_t(syscall(SYS_read, fd, data, size));
}

namespace {

using vyr_test::in_child;

// A read from a pipe ends with its bytes, or with the reason it got none:
// what was in errno before it does not lead its wait astray, and a wait that
// fails says why instead of being taken for a pipe that is ready. Each row
// runs in a child that an endless wait does not outlive.
TEST(PipeWaitTest, AReadFromAPipeEndsWithItsBytesOrItsReason)
{
    enum Setup {
        ByteWaits,
        NoByte,
        AnotherReaderTakesIt, // the byte that waited is gone when it is read
        NoDescriptors,        // the process may hold none: its poll fails
        ReadFails,            // a descriptor whose read fails (a folder's, as a failing device's)
    };
    struct Case
    {
        const char *what;
        Setup setup;
        int errno_before; // errno as the caller left it
        const char *answer;
    };
    const Case cases[] = {
        {"a byte that waits", ByteWaits, 0, "1 x"},
        {"a byte that waits, after an interrupted call", ByteWaits, EINTR, "1 x"},
        {"no byte within the wait", NoByte, 0, "-1 Connection timed out"},
        {"no byte within the wait, after an interrupted call", NoByte, EINTR, "-1 Connection timed out"},
        {"a byte that another reader took", AnotherReaderTakesIt, 0, "-1 Connection timed out"},
        {"a poll that fails", NoDescriptors, 0, "-1 Invalid argument"},
        {"a read that fails", ReadFails, 0, "-1 Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = in_child([&] {
            alarm(10); // an endless wait ends with its child
            int ends[2];
            if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
                return std::string("pipe failed");
            if ((c.setup == ByteWaits || c.setup == AnotherReaderTakesIt) && write(ends[1], "x", 1) != 1)
                return std::string("write failed");
            const int fd = c.setup == ReadFails ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : ends[0];
            if (c.setup == AnotherReaderTakesIt)
                taken_by_another = fd;
            set_pipe_wait_ms(100);
            const rlimit none{0, 0};
            if (c.setup == NoDescriptors && setrlimit(RLIMIT_NOFILE, &none) != 0)
                return std::string("setrlimit failed");
            char byte = 0;
            errno = c.errno_before;
            const ssize_t n = read_from_pipe(fd, &byte, 1, pipe_wait_ms());
            const int error = errno;
            return std::to_string(n) + " " + (n > 0 ? std::string(1, byte) : std::strerror(error));
        });
        EXPECT_EQ(answer, c.answer);
    }
}

// A signal that interrupts the wait for a pipe's first byte does not end it.
TEST(PipeWaitTest, ASignalDuringTheWaitForAPipeDoesNotEndIt)
{
    const std::string answer = in_child([] {
        alarm(10);
        struct sigaction handled
        {};
        handled.sa_handler = [](int) {};
        sigaction(SIGUSR1, &handled, nullptr); // no SA_RESTART, which poll ignores anyway
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return std::string("pipe failed");
        set_pipe_wait_ms(5000);
        const pthread_t waiting = pthread_self();
        // Signals the waiting thread for a while, so that one lands in its
        // wait however late it gets there, then writes the byte.
        std::thread signaller([&] {
            for (int i = 0; i < 20; ++i) {
                pthread_kill(waiting, SIGUSR1);
                usleep(10000);
            }
            if (write(ends[1], "x", 1) != 1)
                std::abort();
        });
        char byte = 0;
        const ssize_t n = read_from_pipe(ends[0], &byte, 1, pipe_wait_ms());
        const int error = errno;
        signaller.join();
        return std::to_string(n) + " " + (n > 0 ? std::string(1, byte) : std::strerror(error));
    });
    EXPECT_EQ(answer, "1 x");
}

// The clock of the reads to the end: it moves a tenth of a second each time
// it is read, however long the machine takes.
std::atomic<int64_t> fake_now{0};
int64_t stepping_clock()
{
    return fake_now.fetch_add(100);
}

// A read of a pipe to its end is bounded in time as in size: a writer that
// trickles without end, or stops without an end, is given up, saying what it
// gave and how long it was waited for; the reader answers its user between
// the waits and may give the read up itself. Measured on a clock of the
// test's, so a busy machine changes no answer.
TEST(PipeWaitTest, AReadToTheEndIsBoundedInTimeAndSize)
{
    enum Writer {
        Ends,     // "abc", then its end
        Trickles, // a byte now and then until the reader is done
        Stops,    // "ab", then nothing without an end
        Silent,   // nothing, without an end
        Floods,   // more than the limit
        Folder,   // no pipe: a folder, whose read fails
    };
    struct Case
    {
        const char *what;
        Writer writer;
        int answers_before_giving_up; // -1: the reader never gives up
        size_t limit;
        const char *answer;
        int64_t waited_ms; // -1: as the machine's pace has it
    };
    const Case cases[] = {
        {"a writer that ends", Ends, -1, 3, "0 abc", -1},
        {"a writer that trickles without end", Trickles, -1, 1000, "Timer expired", 3000},
        {"a writer that stops without an end", Stops, -1, 1000, "Connection timed out ab", -1},
        {"a writer that writes nothing", Silent, -1, 1000, "Connection timed out ", 1000},
        {"a writer of more than the limit", Floods, -1, 9, "File too large ", -1},
        {"a reader that gives up", Silent, 3, 1000, "Operation canceled ", 300},
        {"a read that fails", Folder, -1, 1000, "Is a directory ", -1},
    };
    set_pipe_clock(stepping_clock);
    set_pipe_wait_ms(1000);
    set_stream_wait_ms(3000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            const std::string first = c.writer == Ends ? "abc" : c.writer == Stops ? "ab" : c.writer == Floods ? "0123456789" : "";
            EXPECT_EQ(write(ends[1], first.data(), first.size()), ssize_t(first.size()));
            if (c.writer == Ends) {
                ::close(ends[1]);
                return;
            }
            while (!done) {
                if (c.writer == Trickles) {
                    EXPECT_EQ(write(ends[1], "t", 1), 1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(ends[1]);
        });
        const int fd = c.writer == Folder ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : ends[0];
        int answered = 0;
        std::string bytes;
        const StreamRead read = read_stream(fd, bytes, c.limit, [&] { return ++answered != c.answers_before_giving_up; });
        done = true;
        writer.join();
        ::close(ends[0]);
        if (fd != ends[0])
            ::close(fd);
        EXPECT_EQ(read.bytes, bytes.size());
        if (c.waited_ms >= 0) {
            EXPECT_EQ(read.waited_ms, c.waited_ms);
        }
        if (c.writer == Trickles) {
            EXPECT_GT(answered, 0);
            EXPECT_GT(read.bytes, 0u);
            EXPECT_EQ(std::strerror(read.error), std::string(c.answer));
            continue;
        }
        EXPECT_EQ((read.error ? std::string(std::strerror(read.error)) : "0") + " " + bytes, c.answer);
    }
    set_pipe_clock(nullptr);
    set_pipe_wait_ms(5000);
    set_stream_wait_ms(30000);
}

// Without a clock of the test's the waits run on the steady clock: a pipe
// no program writes is given up after its wait, no sooner. In a child that
// an endless wait does not outlive.
TEST(PipeWaitTest, AReadToTheEndWaitsOnTheSteadyClock)
{
    const std::string answer = in_child([] {
        alarm(10);
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return std::string("pipe failed");
        set_pipe_wait_ms(300);
        std::string bytes;
        const StreamRead read = read_stream(ends[0], bytes, 1000);
        return std::string(std::strerror(read.error)) + (read.waited_ms >= 300 && read.waited_ms < 9000 ? ", in time" : ", waited " + std::to_string(read.waited_ms));
    });
    EXPECT_EQ(answer, "Connection timed out, in time");
}

} // namespace
