#pragma once
// Form of a pane of the trigger settings dialog: a table and, beside it, the
// buttons that add and delete rows.
#include "ui_window_trigger_cond_list_base.h"

#include <QWidget>

class WindowTriggerCondListBase : public QWidget, public Ui::WindowTriggerCondListBase
{
    Q_OBJECT

public:
    explicit WindowTriggerCondListBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
