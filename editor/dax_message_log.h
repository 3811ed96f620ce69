#pragma once
// The editor's message log and the line buffer of a child process's output.
//
// MessageLog takes printf-style text, cuts it into lines and hands each
// complete line to its output; QtMessageLog's output is a Qt signal that the
// main window routes to its message window. OutputRing buffers the bytes a
// child process prints, in pieces of any length, and gives them back as
// whole lines, wrapped at a width.

#include <QObject>

#include <string>
#include <vector>

class MessageLog
{
public:
    // Lines longer than capacity bytes are handed out in pieces of that
    // length, or a little shorter where a UTF-8 character would be split.
    explicit MessageLog(int capacity);
    virtual ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // Writes "MsgLog: <line>" to standard output.
    virtual void output_line(const char *line);
    virtual void clear() {}

    // Formats the text and passes every line it completes to output_line.
    // Nothing is cut: the text after the last line end waits for the next call.
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

    const std::string &pending() const { return m_pending; }
    int capacity() const { return m_capacity; }

private:
    void output_piece(const char *begin, size_t length);
    // The length of the piece that starts there, of a line longer than the capacity.
    size_t piece_length(const char *piece) const;

    int m_capacity;
    std::string m_pending;
};

class QtMessageLog : public QObject, public MessageLog
{
    Q_OBJECT

public:
    explicit QtMessageLog(int capacity) : MessageLog(capacity) {}

    void output_line(const char *line) override { emit display_line(line); }
    void clear() override { emit clear_display(); }

signals:
    void display_line(const char *line);
    void clear_display();
};

class OutputRing
{
public:
    // indent: blanks that begin each continuation of a wrapped line.
    OutputRing(int size, int indent);

    // Takes all n bytes: while an unfinished line fills the ring, the ring
    // grows rather than dropping output. Answers n.
    int put(const char *data, int n);
    // The next line (or wrapped piece of one) into out, which holds max
    // bytes with the terminating zero (a piece cut by that size ends between
    // UTF-8 characters); its length without trailing line ends, or -1 when
    // none is ready. width 0: no wrapping, an unfinished
    // line waits for its end. With a width, an unfinished line is handed out
    // once a blank beyond the width lets it be broken there.
    int get_line(char *out, int max, int width);

    int size() const { return int(m_buffer.size()); }
    int buffered() const { return used(); }

private:
    int used() const { return (m_write - m_read + size()) % size(); }
    void grow(int needed);
    // Offsets from the read position, in [from, to): the first line end or
    // blank (space or tab), -1 when there is none.
    int find_newline(int from, int to) const;
    int find_blank(int from, int to) const;

    std::vector<char> m_buffer;
    int m_write = 0, m_read = 0, m_scan = 0;
    bool m_continuation = false;
    int m_indent;
};
