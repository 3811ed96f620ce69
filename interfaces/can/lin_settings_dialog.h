#pragma once
// What the LIN interface's configure operation needs of its settings dialog.
// The dialog is a widget, which this library does not link: the library of
// the interface widgets installs the factory at start-up, as for the CAN
// dialog. configure fills the dialog, runs it and on acceptance reads it back.
#include <QString>

#include <memory>

class QWidget;
class VyrCanIf;

class VyrLinSettingsDialog
{
public:
    virtual ~VyrLinSettingsDialog() = default;

    virtual void set_caption(const QString &caption) = 0;
    virtual void set_lin_bitrate(int bitrate) = 0;
    virtual void set_break_length(int bit_times) = 0;
    // 0 master, 1 slave.
    virtual void set_operation_mode(int mode) = 0;
    virtual void select_channel(const QString &channel, const QString &user_name) = 0;
    virtual void show_script_file(const QString &file) = 0;
    virtual void set_enhanced_csum(bool enabled) = 0;
    // '1' for each identifier with the enhanced checksum, from identifier 0.
    virtual void set_enhanced_csum_mask(const QString &mask) = 0;
    virtual void add_database_file(const QString &file) = 0;
    virtual void set_interface(VyrCanIf *signal_if) = 0;
    virtual void set_connect_to(const QString &interface_id) = 0;
    virtual void set_active(bool active) = 0;

    // Runs the dialog modally; true when it was accepted.
    virtual bool run() = 0;

    virtual bool active() const = 0;
    virtual int lin_bitrate() const = 0;
    virtual int break_length() const = 0;
    // The channel name without its user name, which goes to user_name.
    virtual QString channel(QString &user_name) const = 0;
    virtual QString script_file() const = 0;
    // Empty when the interface is not connected to another.
    virtual QString connect_to() const = 0;
    virtual int operation_mode() const = 0;
    // 64 characters.
    virtual QString enhanced_csum_mask() const = 0;
    virtual bool enhanced_csum_enabled() const = 0;
    virtual int database_file_count() const = 0;
    // Empty past the end.
    virtual QString database_file(int index) const = 0;
};

using VyrLinSettingsDialogFactory = std::unique_ptr<VyrLinSettingsDialog> (*)(QWidget *parent);

// Null puts none back: configure then changes nothing.
void set_lin_settings_dialog_factory(VyrLinSettingsDialogFactory factory);
// A new dialog (named "LINBitrate"), or null while no factory is installed.
std::unique_ptr<VyrLinSettingsDialog> make_lin_settings_dialog(QWidget *parent);
