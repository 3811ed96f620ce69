#pragma once
// Form of a pane of the trigger settings dialog: a table and, beside it, the
// buttons that add and delete rows.
#include "ui_window_trigger_list_base.h"

#include <QWidget>

class WindowTriggerListBase : public QWidget, public Ui::WindowTriggerListBase
{
    Q_OBJECT

public:
    explicit WindowTriggerListBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
