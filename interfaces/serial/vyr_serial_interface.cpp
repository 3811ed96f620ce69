/*
 * Holds what serial interfaces share: port settings, script file, settings dialog and the
 * registration of script handlers. Settings come from a configuration group or from the dialog
 * into m_line and m_port_name, and go back the same two ways. A changed script file is loaded at
 * once, while port settings are only stored here for a derived class to use when it opens the
 * port. The dialog comes from a factory set from outside, so this code builds without knowing the
 * dialog's class.
 */
#include "interfaces/serial/vyr_serial_interface.h"

#include "core/path_util.h"
#include "core/vyr_signal_if_notification.h"
#include "interfaces/interface_config_text.h"
#include "interfaces/serial/serial_settings_dialog.h"
#include "script/script_hook_trigger.h"
#include "script/script_symbol.h"
#include "script/vyr_declaration_host.h"
#include "script/vyr_script_runtime.h"
#include "settings/qtb_config.h"

namespace {

// While this is null, make_serial_settings_dialog gives no dialog and callers have to cope with
// null.
VyrSerialSettingsDialogFactory s_serial_dialog_factory = nullptr;

} // namespace

void set_serial_settings_dialog_factory(VyrSerialSettingsDialogFactory factory)
{
    s_serial_dialog_factory = factory;
}

std::unique_ptr<VyrSerialSettingsDialog> make_serial_settings_dialog(QWidget *parent)
{
    return s_serial_dialog_factory ? s_serial_dialog_factory(parent) : nullptr;
}

QString proposed_serial_port(const std::string &dev_dir)
{
    for (const std::string &path : platform::serial_port_paths(dev_dir)) {
        // Takes the part after the last slash. Without a slash, npos + 1 wraps to 0 and the whole
        // path is the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        // rfind with position 0 tests for a prefix: ttyUSB0 and ttyACM1 match, ttyS0 does not. The
        // first match in the listed order wins, and its full path is returned, not the bare name.
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
            return QString::fromStdString(path);
    }
    return QString();
}

VyrSerialInterface::VyrSerialInterface(const char *type_name, QObject *owner, VyrSignalIfNotification *notification)
    : VyrSignalIf(type_name, owner, notification)
{}

int VyrSerialInterface::prepare_start()
{
    // The variables functions run first, so the init functions can build on what they set. The
    // result is 0 whatever the scripts do.
    run_script_functions(variables_functions());
    run_script_functions(init_functions());
    return 0;
}

void VyrSerialInterface::read_port_configuration(QtbConfigGroup *group)
{
    // Each current value is passed as the fallback for its key. The casts bridge the signed
    // integers of the group and the unsigned line settings.
    m_port_name = group->read_string("port", m_port_name);
    m_line.bitrate = uint32_t(group->read_int("bitrate", int32_t(m_line.bitrate)));
    m_line.parity = uint32_t(group->read_int("parity", int32_t(m_line.parity)));
    m_line.stop_bits = uint32_t(group->read_int("stopbits", int32_t(m_line.stop_bits)));
    m_line.char_size = uint32_t(group->read_int("charsize", int32_t(m_line.char_size)));
}

void VyrSerialInterface::write_port_configuration(QtbConfigGroup *group) const
{
    // The same five keys as in read_port_configuration; a key changed in one place must be changed
    // in the other.
    group->write_string("port", m_port_name);
    group->write_int("bitrate", int32_t(m_line.bitrate));
    group->write_int("parity", int32_t(m_line.parity));
    group->write_int("stopbits", int32_t(m_line.stop_bits));
    group->write_int("charsize", int32_t(m_line.char_size));
}

void VyrSerialInterface::read_script_configuration(QtbConfigGroup *group)
{
    QString script = read_text_with_twin(group, QStringLiteral("script_file"), QString());
    // The second key is read only when script_file gives nothing. Writing uses script_file alone,
    // so a name found under signal_file is saved under the other key.
    if (script.isEmpty())
        script = group->read_string("signal_file", QString());
    set_script_file(stored_file_name(script));
}

void VyrSerialInterface::write_script_configuration(QtbConfigGroup *group) const
{
    write_text_with_twin(group, QStringLiteral("script_file"), script_file());
}

void VyrSerialInterface::load_script()
{
    // An interface without a script is normal, so this returns without a message.
    if (script_file().isEmpty())
        return;
    message(QStringLiteral("Reading script file '%1' ...").arg(script_file()).toStdString());
    sclib_init();
}

void VyrSerialInterface::fill_dialog(VyrSerialSettingsDialog &dialog) const
{
    dialog.set_script_file(script_file());
    dialog.set_active(active());
    dialog.set_bitrate(int(m_line.bitrate));
    dialog.set_parity(int(m_line.parity));
    dialog.set_stopbits(int(m_line.stop_bits));
    dialog.set_charsize(int(m_line.char_size));
    dialog.set_port(m_port_name);
}

bool VyrSerialInterface::take_dialog(const VyrSerialSettingsDialog &dialog)
{
    bool changed = false;
    // Assigns only on a difference and notes it, so confirming the dialog with 9600 still at 9600
    // counts as no change, while 19200 does.
    auto take = [&changed](auto &setting, const auto &value) {
        if (setting != value) {
            setting = value;
            changed = true;
        }
    };
    // The active state is reached through a getter and a setter, so a local copy stands in for the
    // setting.
    bool is_active = active();
    take(is_active, dialog.active());
    set_active(is_active);
    if (dialog.bitrate() > 0) // an emptied rate field keeps the rate
        take(m_line.bitrate, uint32_t(dialog.bitrate()));
    take(m_line.parity, uint32_t(dialog.parity()));
    take(m_line.stop_bits, uint32_t(dialog.stopbits()));
    take(m_line.char_size, uint32_t(dialog.charsize()));
    take(m_port_name, dialog.port());
    const QString script = dialog.script_file();
    if (script != script_file()) {
        // Set before loading, because load_script reads the name from the interface. An unchanged
        // name does not load the file again.
        set_script_file(script);
        load_script();
        changed = true;
    }
    return changed;
}

void VyrSerialInterface::announce_change()
{
    if (notification())
        emit notification()->interface_configuration_changed(QString::fromStdString(make_id()));
}

void VyrSerialInterface::port_warning(const std::string &text)
{
    // One warning is enough: once the flag is set, further texts are dropped, even if they differ,
    // so repeated starts do not repeat it.
    if (m_port_warned)
        return;
    m_port_warned = true;
    warning(text);
}

int VyrSerialInterface::compile_prelude(const char *text, const char *class_name)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    // No runtime counts as success, so an interface without a script can still start.
    if (!runtime)
        return 0;
    const int r = runtime->compile_prelude(text);
    if (r != 0)
        error_printf("%s:: r=%d", class_name, r);
    return r;
}

int VyrSerialInterface::int_handler_hook(ScriptCompiler *compiler, uint32_t kind, int number, const char *trigger_name)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!runtime || !compiler)
        return 0;
    // Makes the this value visible as an int while the handler is compiled; at run time the byte
    // or line level is found there.
    if (auto *host = dynamic_cast<VyrDeclarationHost *>(compiler))
        host->make_this_visible(runtime->this_value_i(), TYPE_INT);
    auto trigger = std::make_unique<ScriptHookTrigger>(this, kind, uintptr_t(number), trigger_name);
    // The current code position becomes the handler's function id, so this has to run before the
    // handler's body is compiled.
    trigger->set_function_id(compiler->machine->code_position());
    // The runtime takes ownership of the trigger; find_script_trigger later finds it by the kind
    // and number given here.
    runtime->add_script_trigger(std::move(trigger));
    return 0;
}
