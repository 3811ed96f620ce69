#pragma once
// DaxCommandLine: the one-line command entry of the editor's main window,
// with a history of the lines entered since the program started (Up and
// Down walk it). A finished line leaves by command_valid.

#include <QLineEdit>
#include <QStringList>

class DaxCommandLine : public QLineEdit
{
    Q_OBJECT

public:
    explicit DaxCommandLine(QWidget *parent = nullptr, const char *name = nullptr);

    const QStringList &history() const { return m_history; }
    // The history entry shown by Up and Down, -1 for none.
    int current() const { return m_current; }

signals:
    void command_valid(const char *line);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QStringList m_history;
    int m_current = -1;
};
