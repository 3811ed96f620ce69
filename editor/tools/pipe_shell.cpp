#include "editor/tools/pipe_shell.h"

#include "editor/tools/shell_command.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kPollIntervalMs = 10;
constexpr int kReadSize = 64 << 10;
// One tick reads until the pipe is empty, but no more than this, so that a
// child writing as fast as it is read does not hold the event loop.
constexpr int kTickBudget = 2 << 20;

} // namespace

PipeShell::PipeShell(ShellCommand *command, bool owns_command) : m_command(command), m_owns_command(owns_command) {}

PipeShell::~PipeShell()
{
    if (m_timer_id != 0)
        killTimer(m_timer_id);
    m_timer_id = 0;
    if (m_active)
        stop();
    if (m_owns_command)
        delete m_command;
    m_command = nullptr;
}

int PipeShell::exit_code()
{
    return m_command ? m_command->exit_code() : -1;
}

int PipeShell::start()
{
    if (!m_command)
        return 0;
    m_active = true;
    m_command->start(); // a failed start shows as the end at the first tick
    m_timer_id = startTimer(kPollIntervalMs);
    return 0;
}

int PipeShell::stop()
{
    if (!m_command || !m_active)
        return 0;
    m_active = false;
    if (m_timer_id != 0)
        killTimer(m_timer_id);
    m_timer_id = 0;
    m_command->terminate();
    // Last: the receiver may delete this shell.
    emit command_terminated();
    return 0;
}

void PipeShell::timerEvent(QTimerEvent *)
{
    // One read takes a large block (few system calls for a fast writer); it
    // is handed on in chunks of at most kChunkSize bytes.
    std::vector<char> &buffer = m_read_buffer;
    buffer.resize(kReadSize);
    char chunk[kChunkSize + 1];
    for (int taken = 0; m_command && m_active && taken < kTickBudget;) {
        const int got = m_command->read_stdout(buffer.data(), kReadSize);
        if (got < 0) {
            stop(); // this shell may be gone now
            return;
        }
        if (got == 0)
            return;
        taken += got;
        for (int at = 0; at < got && m_active; at += kChunkSize) {
            const int length = std::min(kChunkSize, got - at);
            std::memcpy(chunk, buffer.data() + at, size_t(length));
            chunk[length] = '\0';
            emit data_received(chunk);
        }
    }
}
