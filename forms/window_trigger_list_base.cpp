#include "forms/window_trigger_list_base.h"

#include "core/widgets/form_support.h"

WindowTriggerListBase::WindowTriggerListBase(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setupUi(this);
    form::resize(this, size());
}

void WindowTriggerListBase::languageChange()
{
    retranslateUi(this);
}
