#pragma once
// ShellCommand: one external command run as a child process whose standard
// input, output and error are pipes of this process. Every operation returns
// at once: reads take only what already waits.

class ShellCommand
{
public:
    virtual ~ShellCommand() = default;

    // 0, or -1 when a pipe could not be made or there is no command. A
    // program that cannot be started is not an error here: it shows as an
    // immediate end.
    virtual int start() = 0;
    // 0, or -1 when the child could not be signalled.
    virtual int terminate() = 0;
    // 0, or the result of terminate() while the child runs.
    virtual int close_handles() = 0;
    // Bytes read, 0 for nothing now, -1 for the end (after the last data).
    virtual int read_stdout(char *buffer, int size) = 0;
    virtual int read_stderr(char *buffer, int size) = 0;
    // 0, or -1 when a write failed.
    virtual int write_stdin(const char *buffer, int size) = 0;
    // 1 when the child no longer runs; else 2 when output waits, plus 4 when error output waits.
    virtual int poll() = 0;
    // The result of the close, -1 when the input was not open.
    virtual int close_stdin() = 0;
    virtual bool is_running() = 0;
    // -1 until the end is seen; 128 + the signal for a child ended by a signal;
    // -1234 when the status could not be read.
    virtual int exit_code() = 0;
};
