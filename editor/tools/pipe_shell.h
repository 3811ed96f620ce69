#pragma once
// PipeShell: runs one ShellCommand from the GUI thread. A 10 ms timer takes
// the child's output and hands it on in NUL-terminated chunks; the end of
// the command, or stop(), is reported once by command_terminated(). The
// owner may delete the shell from the slot that receives that signal.

#include <QObject>

#include <vector>

class ShellCommand;

class PipeShell : public QObject
{
    Q_OBJECT

public:
    // Bytes handed on per chunk (the chunk's buffer holds one more for the NUL).
    static constexpr int kChunkSize = 1023;

    PipeShell(ShellCommand *command, bool owns_command);
    ~PipeShell() override;

    // -1 when there is no command.
    virtual int exit_code();
    bool active() const { return m_active; }

public slots:
    int start();
    int stop();

signals:
    // One chunk of output, valid only during the call; a NUL in the output ends it early.
    void data_received(const char *chunk);
    void command_terminated();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    ShellCommand *m_command;
    bool m_owns_command;
    bool m_active = false;
    int m_timer_id = 0;
    std::vector<char> m_read_buffer;
};
