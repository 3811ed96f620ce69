#pragma once
// The settings dialog of a plug-in interface: activation, script file, the
// plug-in's file and its properties. A plug-in chosen here is loaded into a
// context of the dialog's own, so that its properties show before the
// interface loads it.
#include "forms/dialog_dll_if_settings_base.h"
#include "interfaces/plugin/vyr_dll_if.h"

#include <memory>

class QMenu;

class VyrDialogDllIfSettings : public DialogDllIfSettingsBase, public VyrDllSettingsDialog
{
    Q_OBJECT

public:
    explicit VyrDialogDllIfSettings(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                    Qt::WindowFlags flags = {});
    // Closes the dialog's own plug-in.
    ~VyrDialogDllIfSettings() override;

    // VyrDllSettingsDialog.
    void set_active(bool active) override;
    void set_script_file(const QString &file) override;
    void set_dll_name(const QString &name) override;
    void set_properties(const VyrPropertyList *properties) override;
    bool run() override;
    bool active() const override;
    QString script_file() const override;
    QString dll_name() const override;
    void get_properties(VyrPropertyList *properties, bool *changed) override;

    // The plug-in chosen in the dialog, or null.
    VyrPluginContext *context() const { return m_context.get(); }
    // The path menu of the DLL field ("menu_dll"); the caller runs and deletes it.
    QMenu *make_dll_menu();

signals:
    void activate_help_context(const QString &key);

public slots:
    void status_changed();
    void open_script_file_dialog();
    void open_dll_file_dialog();
    void open_script_context_menu();
    void open_dll_context_menu();
    void help_context();

private:
    void close_context();

    std::unique_ptr<VyrPluginContext> m_context;
};
