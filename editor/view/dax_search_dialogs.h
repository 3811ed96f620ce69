#pragma once
// The two non-modal search dialogs of the editor. They only emit requests;
// the main window passes them to the active editor window.

#include "ui_dax_search_dialog_base.h"

#include <QDialog>

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What both dialogs share: the search text, the four options, Up and Down,
// drawn in dax_search_dialog_base.ui; the class adds the requests. Each
// dialog adds its own buttons and Close (a form member named "close" would
// hide QWidget::close()). Texts go in and out as UTF-8: the editor window
// turns them into its text's encoding.
class DaxSearchDialogBase : public QDialog, public Ui::DaxSearchDialogBase
{
    Q_OBJECT

public:
    explicit DaxSearchDialogBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                 Qt::WindowFlags flags = {});

    void set_search_text(const char *text);

signals:
    void search(const char *text, bool backward, bool match_case, bool whole_word, bool in_selection, bool regexp);

public slots:
    void up_clicked() { emit_search(true); }
    void down_clicked() { emit_search(false); }
    void close_clicked() { close(); }
    // Whole words have no meaning for a regular expression.
    void update_state();

protected slots:
    virtual void languageChange();

protected:
    // Adds a button to the button column and connects it.
    QPushButton *add_button(const char *object_name, const QString &text);
    void emit_search(bool backward);

    // The generated widgets under the names the dialogs' code uses.
    QGridLayout *m_grid;
    QLineEdit *m_search_edit;
    QCheckBox *m_match_case;
    QCheckBox *m_whole_word;
    QCheckBox *m_in_selection;
    QCheckBox *m_regexp;

private:
    QVBoxLayout *m_buttons;
};

class DaxSearchDialog : public DaxSearchDialogBase
{
    Q_OBJECT

public:
    explicit DaxSearchDialog(QWidget *parent = nullptr);

public slots:
    // The button is there; marking every hit is not offered.
    void mark_all_clicked() {}
};

class DaxSearchReplaceDialog : public DaxSearchDialogBase
{
    Q_OBJECT

public:
    explicit DaxSearchReplaceDialog(QWidget *parent = nullptr);

signals:
    void replace(const char *text, const char *replacement, bool match_case, bool whole_word, bool in_selection,
                 bool regexp);

public slots:
    void replace_clicked();
    void set_replace_text(const char *text);

protected slots:
    void languageChange() override;

private:
    QLineEdit *m_replace_edit;
};
