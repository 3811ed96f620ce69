#pragma once
// Form of the settings dialog of a UDP interface: the page "Global" with the
// activation box and the script file, the page "UDP Connection" with the
// remote and the local address and port, above Help, OK and Cancel.
#include "ui_dialog_udp_settings_base.h"

#include <QDialog>

class DialogUdpSettingsBase : public QDialog, public Ui::DialogUdpSettingsBase
{
    Q_OBJECT

public:
    explicit DialogUdpSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                   Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
