#include "forms/dialog_disclaimer_base.h"

#include "core/widgets/form_support.h"

DialogDisclaimerBase::DialogDisclaimerBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    form::resize(this, size());
}

void DialogDisclaimerBase::languageChange()
{
    retranslateUi(this);
}
