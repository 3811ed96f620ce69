// Child processes through pipes: PipeShell and PipeCommand with /bin/sh as
// the child, their output, ends and exit codes, stopping, the process group
// that terminate() ends, and no descriptor or child left behind.

#include "editor/tools/pipe_command.h"
#include "editor/tools/pipe_shell.h"
#include "tests/common/eventually.h"
#include "tests/common/open_descriptors.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

// What a shell handed on until its command ended.
struct ShellRun
{
    std::string output;
    std::vector<std::string> chunks;
    int terminated = 0;
    int exit_code = -1;
};


ShellRun run_shell(const char *command)
{
    ShellRun run;
    PipeShell shell(new PipeCommand(command, true), true);
    QObject::connect(&shell, &PipeShell::data_received, [&](const char *chunk) {
        run.chunks.emplace_back(chunk);
        run.output += chunk;
    });
    QObject::connect(&shell, &PipeShell::command_terminated, [&] { ++run.terminated; });
    shell.start();
    EXPECT_TRUE(vyr_test::eventually_delivering_events([&] { return run.terminated > 0; })) << command;
    run.exit_code = shell.exit_code();
    return run;
}

// The processes of a process group that have not ended (zombies are ended).
int live_members(pid_t group)
{
    int count = 0;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!entry.toInt() || !stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid pgrp ...: the name may hold blanks, so read after its ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            ++count;
    }
    return count;
}

using vyr_test::open_descriptors;

// Children of this process, ended or not.
int children()
{
    int count = 0;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!entry.toInt() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == getpid())
            ++count;
    }
    return count;
}

TEST(PipeShell, OutputEndsAndExitCodes)
{
    struct Case
    {
        const char *command;
        std::string output;
        int exit_code;
    };
    const Case cases[] = {
        {"true", "", 0},
        // Written in the last moment before the end, without a line end.
        {"printf 'last words'", "last words", 0},
        // A NUL ends its chunk: what follows it in that chunk is lost.
        {"printf 'ab\\000cd'", "ab", 0},
        {"echo out; echo err >&2; exit 3", "out\nerr\n", 3},
        {"kill -9 $$", "", 128 + 9},
        {"exec /nonexistent/program 2>/dev/null", "", 127},
    };
    for (const Case &c : cases) {
        const ShellRun run = run_shell(c.command);
        EXPECT_EQ(run.output, c.output) << c.command;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.command;
        EXPECT_EQ(run.terminated, 1) << c.command;
    }
}

TEST(PipeShell, ManyChunksArriveWholeAndInOrder)
{
    // 200,000 numbered lines: more than a pipe holds, so the child waits on it.
    const ShellRun run = run_shell("seq 1 200000");
    std::string expected;
    for (int i = 1; i <= 200000; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_GT(run.chunks.size(), 1u);
    for (const std::string &chunk : run.chunks)
        EXPECT_LE(chunk.size(), size_t(PipeShell::kChunkSize));
}

TEST(PipeShell, AChildReadingItsInputRunsUntilStopped)
{
    PipeShell shell(new PipeCommand("echo started; cat", true), true);
    std::string output;
    QSignalSpy terminated(&shell, &PipeShell::command_terminated);
    QObject::connect(&shell, &PipeShell::data_received, [&](const char *chunk) { output += chunk; });
    // Idle: stop does nothing and says nothing.
    EXPECT_EQ(shell.stop(), 0);
    EXPECT_EQ(terminated.count(), 0);

    shell.start();
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return output == "started\n"; }));
    EXPECT_TRUE(shell.active());
    EXPECT_EQ(terminated.count(), 0);
    shell.stop();
    EXPECT_EQ(terminated.count(), 1);
    EXPECT_FALSE(shell.active());
    EXPECT_EQ(shell.exit_code(), -1); // stopped, not ended
    shell.stop();
    EXPECT_EQ(terminated.count(), 1);
}

TEST(PipeShell, DeletedFromTheSlotOfItsEnd)
{
    auto *shell = new PipeShell(new PipeCommand("echo bye", true), true);
    bool ended = false;
    QObject::connect(shell, &PipeShell::command_terminated, [&] {
        delete shell;
        ended = true;
    });
    shell->start();
    EXPECT_TRUE(vyr_test::eventually_delivering_events([&] { return ended; }));
}

TEST(PipeCommand, TerminateEndsTheWholeGroup)
{
    PipeCommand command("sleep 100 & sleep 100", false);
    ASSERT_EQ(command.start(), 0);
    const pid_t group = command.process_id();
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return live_members(group) >= 2; }));
    EXPECT_TRUE(command.is_running());
    EXPECT_EQ(command.poll(), 0);
    EXPECT_EQ(command.terminate(), 0);
    EXPECT_FALSE(command.is_running());
    EXPECT_EQ(command.exit_code(), -1);
    EXPECT_TRUE(vyr_test::eventually_delivering_events([&] { return live_members(group) == 0; }));
    char buffer[16];
    EXPECT_EQ(command.read_stdout(buffer, sizeof buffer), -1);
}

TEST(PipeCommand, SeparateErrorPipeAndInput)
{
    PipeCommand command("read line; echo \"got $line\"; echo oops >&2", false);
    ASSERT_EQ(command.start(), 0);
    EXPECT_EQ(command.write_stdin("hello\n", 6), 0);
    EXPECT_EQ(command.close_stdin(), 0);
    EXPECT_EQ(command.close_stdin(), -1);
    std::string out, err;
    char buffer[64];
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] {
        const int got = command.read_stdout(buffer, sizeof buffer);
        if (got > 0)
            out.append(buffer, size_t(got));
        return got < 0;
    }));
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] {
        const int got = command.read_stderr(buffer, sizeof buffer);
        if (got > 0)
            err.append(buffer, size_t(got));
        return got < 0;
    }));
    EXPECT_EQ(out, "got hello\n");
    EXPECT_EQ(err, "oops\n");
    EXPECT_EQ(command.poll(), 1);
    EXPECT_EQ(command.exit_code(), 0);
    // A child that is gone takes no input, and this process does not die of it.
    EXPECT_EQ(command.write_stdin("x", 1), -1);
}

// Blocks SIGPIPE while it lives: a signal left pending then shows as
// pending instead of ending the test program.
class PipeSignalBlocked
{
public:
    PipeSignalBlocked()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~PipeSignalBlocked()
    {
        const timespec no_wait{0, 0};
        sigtimedwait(&m_pipe, nullptr, &no_wait);
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    bool pending() const
    {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

private:
    sigset_t m_pipe, m_previous;
};

TEST(PipeCommand, AChildThatClosedItsInputRefusesWritesAndLeavesNoSignal)
{
    PipeSignalBlocked blocked;
    PipeCommand command("exec 0<&-; echo closed; exec sleep 30", true);
    ASSERT_EQ(command.start(), 0);
    // poll() tells that output waits before it is read.
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return command.poll() == 2; }));
    char buffer[64];
    const int got = command.read_stdout(buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer, size_t(got)), "closed\n");
    EXPECT_EQ(command.write_stdin("x", 1), -1);
    EXPECT_FALSE(blocked.pending());
    EXPECT_EQ(command.terminate(), 0);
}

TEST(PipeCommand, NoCommandCannotStart)
{
    PipeCommand command(nullptr, true);
    EXPECT_EQ(command.start(), -1);
    char buffer[4];
    EXPECT_EQ(command.read_stdout(buffer, sizeof buffer), -1);
    // A shell around it reports the end at its first tick.
    const ShellRun run = [] {
        ShellRun result;
        PipeShell shell(new PipeCommand(nullptr, true), true);
        QObject::connect(&shell, &PipeShell::command_terminated, [&] { ++result.terminated; });
        shell.start();
        EXPECT_TRUE(vyr_test::eventually_delivering_events([&] { return result.terminated > 0; }));
        return result;
    }();
    EXPECT_EQ(run.terminated, 1);
}

TEST(PipeCommand, TwoHundredCommandsLeaveNothingBehind)
{
    const int descriptors = open_descriptors();
    const int children_before = children();
    for (int i = 0; i < 200; ++i) {
        PipeCommand command(i % 2 ? "echo done" : "sleep 100", true);
        ASSERT_EQ(command.start(), 0);
        if (i % 2) {
            char buffer[64];
            ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return command.read_stdout(buffer, sizeof buffer) < 0; }));
        }
        // The running ones end with their owner.
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(children(), children_before);
}

TEST(PipeCommand, ArgumentListRunsWithoutAShell)
{
    PipeCommand command(std::vector<std::string>{"printf", "%s|", "a b", "$HOME", ";"}, true);
    ASSERT_EQ(command.start(), 0);
    std::string out;
    char buffer[64];
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] {
        const int got = command.read_stdout(buffer, sizeof buffer);
        if (got > 0)
            out.append(buffer, size_t(got));
        return got < 0;
    }));
    EXPECT_EQ(out, "a b|$HOME|;|");
    // A program that is not there shows as an end without output (at once
    // where the spawn reports it; under valgrind the child ends with 127).
    PipeCommand missing(std::vector<std::string>{"/nonexistent/program"}, true);
    EXPECT_EQ(missing.start(), 0);
    int got = 0;
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return (got = missing.read_stdout(buffer, sizeof buffer)) != 0; }));
    EXPECT_EQ(got, -1);
    EXPECT_FALSE(missing.is_running());
}

TEST(PipeCommand, OutputIntoAFileErrorsThroughThePipe)
{
    QTemporaryDir folder;
    const std::string file = folder.filePath("out").toStdString();
    QFile old(QString::fromStdString(file));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older and longer contents\n");
    old.close();
    PipeCommand command(std::vector<std::string>{"sh", "-c", "echo kept; echo said >&2"}, true);
    command.set_output_file(file);
    ASSERT_EQ(command.start(), 0);
    std::string piped;
    char buffer[64];
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] {
        const int got = command.read_stdout(buffer, sizeof buffer);
        if (got > 0)
            piped.append(buffer, size_t(got));
        return got < 0;
    }));
    EXPECT_EQ(piped, "said\n");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("kept\n"));
    // A file that cannot be made: the command does not start.
    PipeCommand nowhere(std::vector<std::string>{"echo", "x"}, true);
    nowhere.set_output_file(folder.filePath("missing/out").toStdString());
    ASSERT_EQ(nowhere.start(), 0);
    ASSERT_TRUE(vyr_test::eventually_delivering_events([&] { return nowhere.read_stdout(buffer, sizeof buffer) < 0; }));
    EXPECT_EQ(nowhere.exit_code(), -1);
}

} // namespace
