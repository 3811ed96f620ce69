#pragma once
// Form of the preferences dialog: five check boxes for program-wide switches
// and the buttons "Help", "OK" and "Cancel".
#include "ui_dialog_options_base.h"

#include <QDialog>

class DialogOptionsBase : public QDialog, public Ui::DialogOptionsBase
{
    Q_OBJECT

public:
    explicit DialogOptionsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                               Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
