#pragma once
// The settings dialog of a UDP interface: activation, script file, and the
// remote and local address and port, each pair enabled by its check box
// while the interface is active.
#include "forms/dialog_udp_settings_base.h"
#include "interfaces/udp/vyr_udp_if.h"

class QMenu;

class VyrDialogUdpSettings : public DialogUdpSettingsBase, public VyrUdpSettingsDialog
{
    Q_OBJECT

public:
    explicit VyrDialogUdpSettings(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

    // VyrUdpSettingsDialog.
    void set_active(bool active) override;
    void set_script_file(const QString &file) override;
    void set_remote(const QString &address, uint32_t port, bool valid) override;
    void set_local(const QString &address, uint32_t port, bool valid) override;
    bool run() override;
    bool active() const override;
    QString script_file() const override;
    QString remote_address() const override;
    uint32_t remote_port() const override;
    bool remote_port_valid() const override;
    QString local_address() const override;
    uint32_t local_port() const override;
    bool local_port_valid() const override;

signals:
    void activate_help_context(const QString &key);

public slots:
    void open_script_file_dialog();
    void open_script_context_menu();
    void status_changed();
    void help_context();
};
