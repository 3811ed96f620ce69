#pragma once
// What the configure operations of the two serial interfaces need of their
// settings dialog. The dialog is a widget, which this library does not link:
// the library of the interface widgets installs the factory at start-up.
#include <QString>

#include <memory>

class QWidget;

class VyrSerialSettingsDialog
{
public:
    virtual ~VyrSerialSettingsDialog() = default;

    // The raw serial interface's shape: no byte order, connection type,
    // database or map file.
    virtual void hide_target_settings() = 0;
    virtual void set_script_file(const QString &file) = 0;
    virtual void set_db_file(const QString &file) = 0;
    virtual void set_map_file(const QString &file) = 0;
    virtual void set_active(bool active) = 0;
    virtual void set_bitrate(int bitrate) = 0;
    virtual void set_parity(int parity) = 0;
    virtual void set_stopbits(int stopbits) = 0;
    virtual void set_charsize(int charsize) = 0;
    virtual void set_port(const QString &port) = 0;
    virtual void set_connection_type(int type) = 0;
    virtual void set_byte_order(int order) = 0;

    // Runs the dialog modally; true when it was accepted.
    virtual bool run() = 0;

    virtual bool active() const = 0;
    virtual int bitrate() const = 0;
    virtual int parity() const = 0;
    virtual int stopbits() const = 0;
    virtual int charsize() const = 0;
    virtual QString port() const = 0;
    virtual int connection_type() const = 0;
    virtual int byte_order() const = 0;
    virtual QString script_file() const = 0;
    virtual QString db_file() const = 0;
    virtual QString map_file() const = 0;
};

using VyrSerialSettingsDialogFactory = std::unique_ptr<VyrSerialSettingsDialog> (*)(QWidget *parent);

// Null puts none back: configure then changes nothing.
void set_serial_settings_dialog_factory(VyrSerialSettingsDialogFactory factory);
// A new dialog, or null while no factory is installed.
std::unique_ptr<VyrSerialSettingsDialog> make_serial_settings_dialog(QWidget *parent);
