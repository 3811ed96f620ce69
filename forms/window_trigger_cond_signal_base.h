#pragma once
// Form of the editor of a signal trigger condition: the table of relations
// and the buttons that insert and delete signals.
#include "ui_window_trigger_cond_signal_base.h"

#include <QWidget>

class WindowTriggerCondSignalBase : public QWidget, public Ui::WindowTriggerCondSignalBase
{
    Q_OBJECT

public:
    explicit WindowTriggerCondSignalBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
