#pragma once
// Form of the dialog "Interface List": the table of the configured
// interfaces, a column of buttons at its right and an explanation below.
#include "ui_dialog_module_list_base.h"

#include <QDialog>

class DialogModuleListBase : public QDialog, public Ui::DialogModuleListBase
{
    Q_OBJECT

public:
    explicit DialogModuleListBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
