/*
 * Builds a small form with a label, a text field and OK and Cancel buttons. The constructor lays
 * out the widgets, lets languageChange() fill in the texts and connects the buttons to accept()
 * and reject(); what was typed stays in the public text field for the caller.
 */
#include "editor/view/dax_dialog_cvs_commit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 11;
constexpr int kSpacing = 6;

template <class Widget> Widget *named(QWidget *parent, const char *name)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

DaxDialogCvsCommit::DaxDialogCvsCommit(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setModal(modal);
    // A null or empty name falls back to the class name.
    setObjectName(QString::fromLatin1(name && *name ? name : "DaxDialogCvsCommit"));
    setSizeGripEnabled(true);
    DaxDialogCvsCommitLayout = new QVBoxLayout(this);
    DaxDialogCvsCommitLayout->setObjectName("DaxDialogCvsCommitLayout");
    DaxDialogCvsCommitLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    DaxDialogCvsCommitLayout->setSpacing(kSpacing);

    TextLabel1 = named<QLabel>(this, "TextLabel1");
    DaxDialogCvsCommitLayout->addWidget(TextLabel1);
    te_log_message = named<QTextEdit>(this, "te_log_message");
    DaxDialogCvsCommitLayout->addWidget(te_log_message);

    Layout1 = new QHBoxLayout();
    Layout1->setObjectName("Layout1");
    Layout1->setContentsMargins(0, 0, 0, 0);
    Layout1->setSpacing(kSpacing);
    // The expanding spacer takes up the spare width and keeps both buttons at the right edge.
    Layout1->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonOk = named<QPushButton>(this, "buttonOk");
    buttonOk->setAutoDefault(true);
    Layout1->addWidget(buttonOk);
    buttonCancel = named<QPushButton>(this, "buttonCancel");
    buttonCancel->setAutoDefault(true);
    Layout1->addWidget(buttonCancel);
    DaxDialogCvsCommitLayout->addLayout(Layout1);

    // The texts come before resize(), because minimumSizeHint() depends on them.
    languageChange();
    resize(QSize(429, 238).expandedTo(minimumSizeHint()));

    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Called from the constructor, where a subclass's override is not reached yet. Calling it again
// also resets a caption that the caller has set.
void DaxDialogCvsCommit::languageChange()
{
    setWindowTitle(tr("CVS Commit"));
    TextLabel1->setText(tr("Log Message:"));
    buttonOk->setText(tr("OK"));
    buttonCancel->setText(tr("Cancel"));
}
