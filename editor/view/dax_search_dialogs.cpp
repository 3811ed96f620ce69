/*
 * Builds the search and the search/replace dialog on one shared form and turns their buttons into
 * signals. The base constructor runs setupUi() and takes the widget pointers; the derived
 * constructors then add their own buttons and fields. A request reads the fields and check boxes
 * at the moment it is emitted, so the dialogs keep no search state beyond their widgets.
 */
#include "editor/view/dax_search_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DaxSearchDialogBase::DaxSearchDialogBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    // The widgets exist only once setupUi() has run; add_button() and the derived constructors
    // rely on these pointers.
    m_grid = text_grid;
    m_search_edit = search_text;
    m_match_case = match_case;
    m_whole_word = whole_word;
    m_in_selection = in_selection;
    m_regexp = regular_expression;
    m_buttons = button_column;
}

void DaxSearchDialogBase::languageChange()
{
    retranslateUi(this);
}

// Creates and places the button only; the caller connects its clicked signal. A push button in a
// dialog is auto-default unless told otherwise, and would then take the Return key when focused.
QPushButton *DaxSearchDialogBase::add_button(const char *object_name, const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setAutoDefault(false);
    m_buttons->addWidget(button);
    return button;
}

void DaxSearchDialogBase::set_search_text(const char *text)
{
    m_search_edit->setText(QString::fromUtf8(text ? text : ""));
}

void DaxSearchDialogBase::update_state()
{
    m_whole_word->setEnabled(!m_regexp->isChecked());
}

// The pointer passed on is valid only while text lives, that is during the emit: a directly
// connected slot must copy the bytes to keep them.
void DaxSearchDialogBase::emit_search(bool backward)
{
    const QByteArray text = m_search_edit->text().toUtf8();
    emit search(text.constData(), backward, m_match_case->isChecked(), m_whole_word->isChecked(),
                m_in_selection->isChecked(), m_regexp->isChecked());
}

DaxSearchDialog::DaxSearchDialog(QWidget *parent) : DaxSearchDialogBase(parent)
{
    setObjectName("DaxSearchDialog");
    connect(add_button("mark_all", tr("Mark all")), &QPushButton::clicked, this, &DaxSearchDialog::mark_all_clicked);
    connect(add_button("close", tr("Close")), &QPushButton::clicked, this, &DaxSearchDialog::close_clicked);
}

// The replacement row is this dialog's own, added to the form's grid here;
// the caption and the search label differ from the form's.
DaxSearchReplaceDialog::DaxSearchReplaceDialog(QWidget *parent) : DaxSearchDialogBase(parent)
{
    setObjectName("DaxSearchReplaceDialog");
    m_replace_edit = new QLineEdit(this);
    m_replace_edit->setObjectName("replace_text");
    auto *replace_label = new QLabel(tr("Replace:"), this);
    replace_label->setBuddy(m_replace_edit);
    m_grid->addWidget(replace_label, 1, 0);
    m_grid->addWidget(m_replace_edit, 1, 1);
    connect(add_button("replace", tr("Replace")), &QPushButton::clicked, this,
            &DaxSearchReplaceDialog::replace_clicked);
    connect(add_button("close", tr("Close")), &QPushButton::clicked, this,
            &DaxSearchReplaceDialog::close_clicked);
    // Comes last, when the form's own texts are already set, to put this dialog's caption and
    // label over them.
    languageChange();
}

void DaxSearchReplaceDialog::languageChange()
{
    // retranslateUi() restores the form's caption and label, so it must run before the lines
    // below.
    DaxSearchDialogBase::languageChange();
    setWindowTitle(tr("Search/Replace"));
    search_label->setText(tr("Search:"));
}

void DaxSearchReplaceDialog::replace_clicked()
{
    const QByteArray text = m_search_edit->text().toUtf8();
    const QByteArray replacement = m_replace_edit->text().toUtf8();
    emit replace(text.constData(), replacement.constData(), m_match_case->isChecked(), m_whole_word->isChecked(),
                 m_in_selection->isChecked(), m_regexp->isChecked());
}

void DaxSearchReplaceDialog::set_replace_text(const char *text)
{
    m_replace_edit->setText(QString::fromUtf8(text ? text : ""));
}
