#include "forms/window_trigger_cond_signal_base.h"

WindowTriggerCondSignalBase::WindowTriggerCondSignalBase(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setupUi(this);
    // The form's size, never below what its contents need in either direction.
    resize(size().expandedTo(minimumSizeHint()));
}

void WindowTriggerCondSignalBase::languageChange()
{
    retranslateUi(this);
}
