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
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString line = text();
        if (line.isEmpty())
            return;
        const QByteArray bytes = line.toLocal8Bit();
        emit command_valid(bytes.constData());
        // A recalled line entered again unchanged is not stored twice.
        if (m_current < 0 || m_history[m_current] != line) {
            m_history.append(line);
            ++m_current;
        }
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
        // Past the last entry the typed text stays.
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
