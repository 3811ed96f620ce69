#pragma once
// DaxDialogCvsCommit: the form that asks for the log message of a commit.
// Its caption is "CVS Commit"; the caller gives it another for other tools,
// fills the text field with the last message and reads it back when the
// dialog is accepted.

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

class DaxDialogCvsCommit : public QDialog
{
    Q_OBJECT

public:
    explicit DaxDialogCvsCommit(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                Qt::WindowFlags flags = {});

    QLabel *TextLabel1;
    QTextEdit *te_log_message;
    QPushButton *buttonOk;
    QPushButton *buttonCancel;

protected:
    QVBoxLayout *DaxDialogCvsCommitLayout;
    QHBoxLayout *Layout1;

protected slots:
    virtual void languageChange();
};
