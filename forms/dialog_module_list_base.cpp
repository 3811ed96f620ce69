#include "forms/dialog_module_list_base.h"

#include "core/widgets/form_support.h"

DialogModuleListBase::DialogModuleListBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    form::resize(this, size());
}

void DialogModuleListBase::languageChange()
{
    retranslateUi(this);
}
