#pragma once
// The settings dialog of a USB interface: activation, the device from the
// library's list, and the script file.
#include "forms/dialog_usb_settings_base.h"
#include "interfaces/usb/vyr_usb_if.h"

class VyrDialogUsbSettings : public DialogUsbSettingsBase, public VyrUsbSettingsDialog
{
    Q_OBJECT

public:
    explicit VyrDialogUsbSettings(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

    // VyrUsbSettingsDialog.
    void set_active(bool active) override;
    void set_script_file(const QString &file) override;
    void set_devices(const QStringList &names, const QString &current) override;
    bool run() override;
    bool active() const override;
    QString script_file() const override;
    QString device_name() const override;

signals:
    void activate_help_context(const QString &key);

public slots:
    void open_script_file_dialog();
    void open_script_context_menu();
    void status_changed();
    void help_context();
};
