#pragma once
// Form of the settings dialog of a plug-in DLL interface: the page "Global"
// with the activation box, the DLL and the script file, the page
// "Properties" with the table of the variables the DLL declares, above Help,
// OK and Cancel.
#include "ui_dialog_dll_if_settings_base.h"

#include <QDialog>

class DialogDllIfSettingsBase : public QDialog, public Ui::DialogDllIfSettingsBase
{
    Q_OBJECT

public:
    explicit DialogDllIfSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                     Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
