#include "editor/tools/pipe_command.h"
#include "settings/file_descriptor.h"
#include "settings/open_for_writing.h"
#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// A child that ends on SIGTERM gets this long before the group is killed.
constexpr int kTerminateGraceMs = 100;
// A fast writer fills this much between two reads of the output before it waits.
constexpr int kOutputPipeSize = 1 << 20;

void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int waiting_bytes(int fd)
{
    int count = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0)
        return 0;
    return count;
}

int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1234;
}

} // namespace

PipeCommand::PipeCommand(const char *command, bool merge_stderr)
{
    set_command(command, merge_stderr);
}

PipeCommand::PipeCommand(std::vector<std::string> arguments, bool merge_stderr)
    : m_arguments(std::move(arguments)), m_merge_stderr(merge_stderr)
{}

PipeCommand::~PipeCommand()
{
    // Ends and reaps a running child; closes the pipes of one that ended by itself.
    close_handles();
}

int PipeCommand::set_command(const char *command, bool merge_stderr)
{
    m_arguments.clear();
    if (command)
        m_arguments = {"/bin/sh", "-c", command};
    m_merge_stderr = merge_stderr;
    return 0;
}

int PipeCommand::start()
{
    if (m_running || m_arguments.empty())
        return -1;
    close_handles();
    int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
    auto fail = [&] {
        for (int *pipe_ends : {out, err, in}) {
            close_fd(pipe_ends[0]);
            close_fd(pipe_ends[1]);
        }
        return -1;
    };
    if (::pipe2(out, O_CLOEXEC) != 0 || (!m_merge_stderr && ::pipe2(err, O_CLOEXEC) != 0) ||
        ::pipe2(in, O_CLOEXEC) != 0)
        return fail();
    ::fcntl(out[0], F_SETPIPE_SZ, kOutputPipeSize); // a smaller pipe only slows a fast writer
    for (int fd : {out[0], err[0]}) {
        if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
            return fail();
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // dup2 clears close-on-exec on the child's copies only.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, m_merge_stderr ? out[1] : err[1], STDERR_FILENO);
    if (!m_working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, m_working_directory.c_str());
    // The output file is opened here, as every file the program writes, and
    // handed to the child; one that cannot be opened starts no child.
    const Descriptor output(m_output_file.empty() ? -1
                                                  : open_for_writing(QFile::decodeName(m_output_file.c_str()),
                                                                     WriteOpen::Replace, nullptr, 0600));
    if (output.valid())
        posix_spawn_file_actions_adddup2(&actions, output.fd(), STDOUT_FILENO);
    // Its own process group; default signal handling and no blocked signals,
    // whatever this process has set up for itself.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char *> argv;
    for (std::string &argument : m_arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = m_output_file.empty() || output.valid()
        ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
        : -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // The child holds its ends now: only its exit can end them.
    close_fd(out[1]);
    close_fd(err[1]);
    close_fd(in[0]);
    m_stdout_read = out[0];
    m_stderr_read = err[0];
    m_stdin_write = in[1];
    m_exit_code = -1;
    if (spawned != 0)
        return 0; // not started: the first read reports the end
    m_process_id = pid;
    m_running = true;
    return 0;
}

void PipeCommand::refresh()
{
    if (!m_running)
        return;
    int status = 0;
    const pid_t done = ::waitpid(m_process_id, &status, WNOHANG);
    if (done == 0)
        return;
    m_running = false;
    m_exit_code = done == m_process_id ? exit_code_of(status) : -1234;
}

int PipeCommand::read_pipe(int &fd, char *buffer, int size)
{
    const bool ended_before = !m_running;
    // The pipe does not block: a read finds what waits, or nothing.
    if (fd >= 0) {
        ssize_t got;
        while ((got = ::read(fd, buffer, size_t(size))) < 0 && errno == EINTR) {}
        if (got > 0)
            return int(got);
    }
    if (ended_before) {
        close_fd(fd); // the end has been reported: nothing more comes from this pipe
        if (&fd == &m_stdout_read)
            close_fd(m_stdin_write);
        return -1;
    }
    // Only an empty pipe asks whether the child has ended.
    refresh();
    return 0;
}

int PipeCommand::read_stdout(char *buffer, int size)
{
    return read_pipe(m_stdout_read, buffer, size);
}

int PipeCommand::read_stderr(char *buffer, int size)
{
    return read_pipe(m_stderr_read, buffer, size);
}

int PipeCommand::write_stdin(const char *buffer, int size)
{
    if (m_stdin_write < 0)
        return -1;
    // A child that has closed its input must not end this process by SIGPIPE.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    int result = 0;
    while (size > 0) {
        const ssize_t written = ::write(m_stdin_write, buffer, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            result = -1;
            break;
        }
        buffer += written;
        size -= int(written);
    }
    if (result != 0 && errno == EPIPE) {
        const timespec no_wait{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

int PipeCommand::poll()
{
    refresh();
    if (!m_running)
        return 1;
    int state = 0;
    if (waiting_bytes(m_stdout_read) > 0)
        state |= 2;
    if (waiting_bytes(m_stderr_read) > 0)
        state |= 4;
    return state;
}

int PipeCommand::close_stdin()
{
    if (m_stdin_write < 0)
        return -1;
    const int result = ::close(m_stdin_write);
    m_stdin_write = -1;
    return result;
}

bool PipeCommand::is_running()
{
    refresh();
    return m_running;
}

int PipeCommand::terminate()
{
    if (!m_running)
        return 0;
    refresh();
    if (m_running) {
        if (::kill(-m_process_id, SIGTERM) != 0)
            return -1;
        // The leader stays a zombie (WNOWAIT) until the group is killed, so
        // its id cannot name another group meanwhile.
        siginfo_t info{};
        for (int waited = 0; waited < kTerminateGraceMs; ++waited) {
            info.si_pid = 0;
            if (::waitid(P_PID, id_t(m_process_id), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
                break;
            const timespec millisecond{0, 1000000};
            nanosleep(&millisecond, nullptr);
        }
        ::kill(-m_process_id, SIGKILL); // what ignored SIGTERM, and what the child left behind
        int status = 0;
        while (::waitpid(m_process_id, &status, 0) < 0 && errno == EINTR) {}
        m_running = false;
    }
    close_handles();
    return 0;
}

int PipeCommand::close_handles()
{
    if (m_running)
        return terminate();
    close_fd(m_stdout_read);
    close_fd(m_stderr_read);
    close_fd(m_stdin_write);
    return 0;
}
