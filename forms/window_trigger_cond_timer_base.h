#pragma once
// Form of the editor of a timer trigger condition: the time-out, the trigger
// and event that start it and, optionally, the trigger and event that cancel
// it.
#include "ui_window_trigger_cond_timer_base.h"

#include <QWidget>

class WindowTriggerCondTimerBase : public QWidget, public Ui::WindowTriggerCondTimerBase
{
    Q_OBJECT

public:
    explicit WindowTriggerCondTimerBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
