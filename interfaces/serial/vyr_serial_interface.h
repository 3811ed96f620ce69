#pragma once
// What the two serial interfaces (the raw serial line and the serial target)
// share: the port name and line settings with their configuration keys, the
// script file setting, the start pass that runs the script's "variables" and
// "init" functions, the settings dialog's serial part, and the script hook
// that makes "this" of a handler the interface's int value.
#include "core/vyr_signal_if.h"
#include "platform/serial_port.h"

#include <QString>

class QtbConfigGroup;
class ScriptCompiler;
class VyrSerialSettingsDialog;

// The port a new serial interface proposes: the first USB or ACM serial
// port among the devices of dev_dir, or the empty name (no port chosen).
QString proposed_serial_port(const std::string &dev_dir = "/dev");

class VyrSerialInterface : public VyrSignalIf
{
public:
    VyrSerialInterface(const char *type_name, QObject *owner, VyrSignalIfNotification *notification);

    int prepare_start() override;

    const QString &port_name() const { return m_port_name; }
    void set_port_name(const QString &name) { m_port_name = name; }
    const platform::SerialLineSettings &line_settings() const { return m_line; }
    void set_line_settings(const platform::SerialLineSettings &line) { m_line = line; }

protected:
    // "port", "bitrate", "parity", "stopbits", "charsize": the settings hold
    // the defaults of missing keys.
    void read_port_configuration(QtbConfigGroup *group);
    void write_port_configuration(QtbConfigGroup *group) const;
    // "script_file", or "signal_file" when that is empty.
    void read_script_configuration(QtbConfigGroup *group);
    void write_script_configuration(QtbConfigGroup *group) const;
    // Logs "Reading script file '...' ..." and compiles the script when
    // there is one.
    void load_script();

    // Fills the dialog's shared part (activation, script, port and line).
    void fill_dialog(VyrSerialSettingsDialog &dialog) const;
    // Takes the shared part back; true when something changed. A changed
    // script file is logged and compiled.
    bool take_dialog(const VyrSerialSettingsDialog &dialog);
    // Tells the windows that the settings changed.
    void announce_change();
    // A warning of the port (its framing), given once in the interface's life.
    void port_warning(const std::string &text);

    // Compiles the interface's prelude; logs "<class>:: r=<result>" on failure.
    int compile_prelude(const char *text, const char *class_name);
    // Declares "this" of the handler that follows as an int at the address of
    // this_value_i and records a script trigger of the kind and number whose
    // code starts there.
    int int_handler_hook(ScriptCompiler *compiler, uint32_t kind, int number, const char *trigger_name);

    // A new interface proposes the first USB or ACM port of the system, or
    // none: a port picked for the user would take over whatever it is.
    QString m_port_name = proposed_serial_port();
    platform::SerialLineSettings m_line;

private:
    bool m_port_warned = false;
};
