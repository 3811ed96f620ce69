#pragma once
// Form of the trigger settings dialog: a tab widget with a placeholder page
// that the dialog replaces by its panes, and the Help, OK and Cancel row.
#include "ui_dialog_trigger_settings_base.h"

#include <QDialog>

class DialogTriggerSettingsBase : public QDialog, public Ui::DialogTriggerSettingsBase
{
    Q_OBJECT

public:
    explicit DialogTriggerSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                       Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
