#pragma once
// Form of the settings dialog of a USB interface: the page "Global" with the
// activation box, the device list and the script file, above Help, OK and
// Cancel.
#include "ui_dialog_usb_settings_base.h"

#include <QDialog>

class DialogUsbSettingsBase : public QDialog, public Ui::DialogUsbSettingsBase
{
    Q_OBJECT

public:
    explicit DialogUsbSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                   Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
