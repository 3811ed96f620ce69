#pragma once
// A table that keeps Tab, Delete and F1 to itself the way a spreadsheet
// does, and reports the cells the user changed through their editors.
#include <QPointer>
#include <QTableWidget>

class VyrKeyboardAwareTable : public QTableWidget
{
    Q_OBJECT
public:
    VyrKeyboardAwareTable(int rows, int columns, QWidget *parent, const char *name);

    // The editor the table has open, or null.
    QWidget *open_editor() const { return m_open_editor; }
    void set_open_editor(QWidget *editor) { m_open_editor = editor; }

public slots:
    // Ends the edit of the current cell, keeping what the editor holds, and
    // gives the focus back to the table.
    void end_edit();

signals:
    void delete_key_pressed();
    // The user changed a cell through its editor.
    void valueChanged(int row, int column);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_open_editor;
};
