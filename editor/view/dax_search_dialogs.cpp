#include "editor/view/dax_search_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCheckBox *option(QWidget *parent, const char *object_name, const QString &text)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(object_name);
    return box;
}

QLineEdit *text_row(QGridLayout *grid, int row, const char *object_name, const QString &label)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(object_name);
    auto *caption = new QLabel(label);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

} // namespace

DaxSearchDialogBase::DaxSearchDialogBase(const QString &caption, const QString &search_label, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    auto *top = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    m_grid = new QGridLayout;
    m_search_edit = text_row(m_grid, 0, "search_text", search_label);
    left->addLayout(m_grid);
    m_match_case = option(this, "match_case", tr("Match case"));
    m_whole_word = option(this, "whole_word", tr("Match whole word only"));
    m_in_selection = option(this, "in_selection", tr("Search in selected text"));
    m_regexp = option(this, "regular_expression", tr("Regular expression"));
    for (QCheckBox *box : {m_match_case, m_whole_word, m_in_selection, m_regexp})
        left->addWidget(box);
    left->addStretch();
    top->addLayout(left);
    m_buttons = new QVBoxLayout;
    top->addLayout(m_buttons);
    connect(m_regexp, &QCheckBox::clicked, this, &DaxSearchDialogBase::update_state);
    connect(add_button("up", tr("Up")), &QPushButton::clicked, this, &DaxSearchDialogBase::up_clicked);
    connect(add_button("down", tr("Down")), &QPushButton::clicked, this, &DaxSearchDialogBase::down_clicked);
}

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
    m_search_edit->setText(QString::fromLatin1(text ? text : ""));
}

void DaxSearchDialogBase::update_state()
{
    m_whole_word->setEnabled(!m_regexp->isChecked());
}

void DaxSearchDialogBase::emit_search(bool backward)
{
    const QByteArray text = m_search_edit->text().toLatin1();
    emit search(text.constData(), backward, m_match_case->isChecked(), m_whole_word->isChecked(),
                m_in_selection->isChecked(), m_regexp->isChecked());
}

DaxSearchDialog::DaxSearchDialog(QWidget *parent) : DaxSearchDialogBase(tr("Search"), tr("Text:"), parent)
{
    setObjectName("DaxSearchDialog");
    connect(add_button("mark_all", tr("Mark all")), &QPushButton::clicked, this, &DaxSearchDialog::mark_all_clicked);
    connect(add_button("close", tr("Close")), &QPushButton::clicked, this, &DaxSearchDialog::close_clicked);
}

DaxSearchReplaceDialog::DaxSearchReplaceDialog(QWidget *parent)
    : DaxSearchDialogBase(tr("Search/Replace"), tr("Search:"), parent)
{
    setObjectName("DaxSearchReplaceDialog");
    m_replace_edit = text_row(m_grid, 1, "replace_text", tr("Replace:"));
    connect(add_button("replace", tr("Replace")), &QPushButton::clicked, this,
            &DaxSearchReplaceDialog::replace_clicked);
    connect(add_button("close", tr("Close")), &QPushButton::clicked, this,
            &DaxSearchReplaceDialog::close_clicked);
}

void DaxSearchReplaceDialog::replace_clicked()
{
    const QByteArray text = m_search_edit->text().toLatin1();
    const QByteArray replacement = m_replace_edit->text().toLatin1();
    emit replace(text.constData(), replacement.constData(), m_match_case->isChecked(), m_whole_word->isChecked(),
                 m_in_selection->isChecked(), m_regexp->isChecked());
}

void DaxSearchReplaceDialog::set_replace_text(const char *text)
{
    m_replace_edit->setText(QString::fromLatin1(text ? text : ""));
}
