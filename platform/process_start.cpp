#include "platform/process_start.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

// In the forked process: only calls that are safe after a fork of a
// process with threads.
[[noreturn]] void exec_with_default_signals(const char *program, char *const argv[], const char *working_directory,
                                            int report)
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &default_action, nullptr); // refused for SIGKILL, SIGSTOP and the C library's own
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    if (!*working_directory || chdir(working_directory) == 0)
        execve(program, argv, environ);
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
}

bool read_whole(int descriptor, void *into, size_t size)
{
    ssize_t got;
    do
        got = read(descriptor, into, size);
    while (got < 0 && errno == EINTR);
    return got == ssize_t(size);
}

} // namespace

pid_t start_detached_process(const std::string &program, const std::vector<std::string> &arguments,
                             const std::string &working_directory)
{
    // Everything the started process needs is made before the fork.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    // A go-between forks the program and ends at once, so the program is
    // nobody's child here. The pipe brings its id, then, only when the exec
    // failed, its error; a successful exec closes the pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    const pid_t between = fork();
    if (between == 0) {
        const pid_t pid = fork();
        if (pid == 0)
            exec_with_default_signals(program.c_str(), argv.data(), working_directory.c_str(), report[1]);
        (void)!write(report[1], &pid, sizeof pid);
        _exit(0);
    }
    ::close(report[1]);
    pid_t started = -1;
    if (between > 0) {
        while (waitpid(between, nullptr, 0) < 0 && errno == EINTR) {}
        int exec_error;
        if (!read_whole(report[0], &started, sizeof started) || read_whole(report[0], &exec_error, sizeof exec_error))
            started = -1;
    }
    ::close(report[0]);
    return started;
}

} // namespace platform
