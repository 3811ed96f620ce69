/*
 * Turns key presses in a one-line field into entered commands and a walk through earlier ones.
 * Return sends the text out, stores it and empties the field. Up and Down move one index through
 * the stored lines, and the same index decides which line Return compares with before storing.
 * Keys not taken here go on to QLineEdit.
 */
#include "editor/view/dax_command_line.h"

#include <QKeyEvent>

DaxCommandLine::DaxCommandLine(QWidget *parent, const char *name) : QLineEdit(parent)
{
    if (name)
        setObjectName(name);
    setMinimumWidth(200);
    setMaximumWidth(1500);
}

void DaxCommandLine::keyPressEvent(QKeyEvent *event)
{
    // Other modifiers are masked out, so that Insert or Delete on the keypad, which carries the
    // keypad modifier, still passes the equality tests below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString line = text();
        if (line.isEmpty())
            return;
        // The named array keeps the bytes alive while the slots run; a slot that needs the line
        // later has to copy it.
        const QByteArray bytes = line.toLocal8Bit();
        emit command_valid(bytes.constData());
        // A recalled line entered again unchanged, or the newest one typed
        // again, is not stored twice. Up then starts again from the newest.
        const QString &same = m_current >= 0 ? m_history[m_current] : m_history.value(m_history.size() - 1);
        if (m_history.isEmpty() || same != line)
            m_history.append(line);
        m_current = -1;
        clear();
        return;
    }
    case Qt::Key_Up:
        if (m_history.isEmpty())
            return;
        if (m_current < 0)
            m_current = int(m_history.size()) - 1;
        else if (m_current > 0)
            --m_current;
        setText(m_history[m_current]);
        return;
    case Qt::Key_Down:
        // Past the last entry, or with none recalled, the typed text stays.
        if (m_current < 0)
            return;
        // With three entries and index 1, Down shows the last one; a further Down keeps index 2.
        if (m_current + 1 < m_history.size())
            setText(m_history[++m_current]);
        else if (!m_history.isEmpty())
            m_current = int(m_history.size()) - 1;
        return;
    case Qt::Key_Delete:
        if (modifiers == Qt::ShiftModifier) {
            cut();
            return;
        }
        break;
    case Qt::Key_Insert:
        if (modifiers == Qt::ShiftModifier) {
            paste();
            return;
        }
        if (modifiers == Qt::ControlModifier) {
            copy();
            return;
        }
        break;
    }
    QLineEdit::keyPressEvent(event);
}
