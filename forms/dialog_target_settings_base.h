#pragma once
// Form of the settings dialog of the serial interfaces: the "Global" page
// (activation, script, signal database and map files) and the "Interface"
// page (port, bitrate, parity, stop bits, character size, connection type
// and byte order), above the Help, OK and Cancel row.
#include "ui_dialog_target_settings_base.h"

#include <QDialog>

class DialogTargetSettingsBase : public QDialog, public Ui::DialogTargetSettingsBase
{
    Q_OBJECT

public:
    explicit DialogTargetSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                      Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
