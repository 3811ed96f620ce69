#pragma once
// PipeShell: runs one ShellCommand from the GUI thread. A 10 ms timer takes
// the child's output and hands it on in NUL-terminated chunks; the end of
// the command, or stop(), is reported once by command_terminated(). The
// owner may delete the shell from the slot that receives that signal.

#include <QObject>

#include <string>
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

// A command's output as whole lines of any length, for the readers that parse
// it: chunks go in as they come, and each line they finish goes to the
// visitor without its line end (LF or CR LF); finish() hands on a last line
// that no line end followed.
class PipeLines
{
public:
    template <typename Visit> void take(const char *chunk, Visit visit)
    {
        const size_t scanned = m_partial.size(); // a long line's bytes are looked through once
        m_partial += chunk;
        size_t begin = 0;
        for (size_t end = scanned; (end = m_partial.find('\n', end)) != std::string::npos; begin = ++end) {
            const size_t length = end > begin && m_partial[end - 1] == '\r' ? end - begin - 1 : end - begin;
            m_partial[begin + length] = '\0';
            visit(m_partial.c_str() + begin);
        }
        m_partial.erase(0, begin);
    }
    template <typename Visit> void finish(Visit visit)
    {
        if (!m_partial.empty())
            visit(m_partial.c_str());
        m_partial.clear();
    }
    void clear() { m_partial.clear(); }

private:
    std::string m_partial; // output after the last complete line
};
