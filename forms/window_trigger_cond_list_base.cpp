#include "forms/window_trigger_cond_list_base.h"

#include "core/widgets/form_support.h"

WindowTriggerCondListBase::WindowTriggerCondListBase(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setupUi(this);
    form::resize(this, size());
}

void WindowTriggerCondListBase::languageChange()
{
    retranslateUi(this);
}
