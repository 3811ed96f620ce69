#pragma once
// PipeCommand: a ShellCommand on POSIX pipes. The child runs in a process
// group of its own, so that terminate() ends whatever it started too. A
// command line runs through /bin/sh -c (it may hold pipes and redirections);
// an argument list runs the program directly, with no shell in between.

#include "editor/tools/shell_command.h"

#include <string>
#include <sys/types.h>
#include <vector>

class PipeCommand : public ShellCommand
{
public:
    // A null command leaves the command unset: start() then fails.
    PipeCommand(const char *command, bool merge_stderr);
    PipeCommand(std::vector<std::string> arguments, bool merge_stderr);
    ~PipeCommand() override;
    PipeCommand(const PipeCommand &) = delete;
    PipeCommand &operator=(const PipeCommand &) = delete;

    // Replaces the command; a null one clears it. Always 0.
    int set_command(const char *command, bool merge_stderr);
    // Where the child starts; empty for this process's current directory.
    void set_working_directory(const std::string &directory) { m_working_directory = directory; }
    // The child's standard output goes to this file (made or emptied) in
    // place of the pipe; its error output still comes through the pipe.
    void set_output_file(const std::string &path) { m_output_file = path; }
    const std::vector<std::string> &command_line() const { return m_arguments; }
    // The child's process id (also its process group), 0 before the start.
    pid_t process_id() const { return m_process_id; }

    int start() override;
    int terminate() override;
    int close_handles() override;
    int read_stdout(char *buffer, int size) override;
    int read_stderr(char *buffer, int size) override;
    int write_stdin(const char *buffer, int size) override;
    int poll() override;
    int close_stdin() override;
    bool is_running() override;
    int exit_code() override { return m_exit_code; }

private:
    // Reaps the child when it has ended and takes its exit code.
    void refresh();
    // The end is reported only by a read that found nothing after the end
    // was already seen, so output written just before the end is delivered.
    int read_pipe(int &fd, char *buffer, int size);

    std::vector<std::string> m_arguments;
    std::string m_working_directory;
    std::string m_output_file;
    bool m_running = false;
    bool m_merge_stderr = false;
    int m_exit_code = -1;
    pid_t m_process_id = 0;
    // This process's ends of the three pipes, -1 when closed. The child's
    // ends are closed here as soon as the child has them.
    int m_stdout_read = -1;
    int m_stderr_read = -1;
    int m_stdin_write = -1;
};
