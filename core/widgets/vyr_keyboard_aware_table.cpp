/*
 * Routes Tab, Delete and F1 before the table's own handling and closes a registered cell editor on
 * request. An editor is known here only after set_open_editor; without one, end_edit just takes
 * the focus. Keys pass through event first and then keyPressEvent.
 */
#include "core/widgets/vyr_keyboard_aware_table.h"

#include <QKeyEvent>

VyrKeyboardAwareTable::VyrKeyboardAwareTable(int rows, int columns, QWidget *parent, const char *name)
    : QTableWidget(rows, columns, parent)
{
    setObjectName(QString::fromLatin1(name));
    setTabKeyNavigation(true);
}

void VyrKeyboardAwareTable::end_edit()
{
    if (QWidget *editor = m_open_editor) {
        // Cleared first, so that code run by the commit or the close finds no open editor and
        // cannot end the same edit twice.
        m_open_editor = nullptr;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    setFocus();
}

bool VyrKeyboardAwareTable::event(QEvent *event)
{
    // Tab and Backtab move between the cells and never out of the table.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Answering true even if the key was ignored keeps QWidget from moving the focus to
            // the next widget.
            keyPressEvent(key);
            return true;
        }
    }
    return QTableWidget::event(event);
}

void VyrKeyboardAwareTable::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        event->ignore(); // for the window's help
        return;
    case Qt::Key_Delete:
        // The base class still gets the key after the signal.
        emit delete_key_pressed();
        break;
    default:
        break;
    }
    QTableWidget::keyPressEvent(event);
}
