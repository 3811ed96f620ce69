#include "settings/file_descriptor.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using vyr_test::in_child;

// A read from a pipe ends with its bytes, or with the reason it got none:
// what was in errno before it does not lead its wait astray, and a wait that
// fails says why instead of being taken for a pipe that is ready. Each row
// runs in a child that an endless wait does not outlive.
TEST(PipeWaitTest, AReadFromAPipeEndsWithItsBytesOrItsReason)
{
    struct Case
    {
        const char *what;
        bool byte_written;    // a byte waits in the pipe
        int errno_before;     // errno as the caller left it
        bool no_descriptors;  // the process may hold no descriptor (its poll fails)
        const char *answer;
    };
    const Case cases[] = {
        {"a byte that waits", true, 0, false, "1 x"},
        {"a byte that waits, after an interrupted call", true, EINTR, false, "1 x"},
        {"no byte within the wait", false, 0, false, "-1 Connection timed out"},
        {"no byte within the wait, after an interrupted call", false, EINTR, false, "-1 Connection timed out"},
        {"a poll that fails", false, 0, true, "-1 Invalid argument"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = in_child([&] {
            alarm(10); // an endless wait ends with its child
            int ends[2];
            if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
                return std::string("pipe failed");
            if (c.byte_written && write(ends[1], "x", 1) != 1)
                return std::string("write failed");
            set_pipe_wait_ms(100);
            const rlimit none{0, 0};
            if (c.no_descriptors && setrlimit(RLIMIT_NOFILE, &none) != 0)
                return std::string("setrlimit failed");
            char byte = 0;
            errno = c.errno_before;
            const ssize_t n = read_from_pipe(ends[0], &byte, 1);
            return std::to_string(n) + " " + (n > 0 ? std::string(1, byte) : std::strerror(errno));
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
        const ssize_t n = read_from_pipe(ends[0], &byte, 1);
        const int error = errno;
        signaller.join();
        return std::to_string(n) + " " + (n > 0 ? std::string(1, byte) : std::strerror(error));
    });
    EXPECT_EQ(answer, "1 x");
}

} // namespace
