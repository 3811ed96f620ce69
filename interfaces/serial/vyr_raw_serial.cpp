/*
 * Joins scripts to a serial port thread in both directions. basic_definitions compiles the prelude
 * and binds the natives, which queue bytes into m_io; script_struct_type registers a trigger for
 * each handler the script defines, under handler_kind and a number, and startup and line_event
 * find it again by the same pair. Received bytes travel from the ring in m_io through cyclic into
 * the SerialChar function, one call per byte, while line events arrive on the port thread and are
 * only posted. The port has to be open before its thread starts, and stop ends both.
 */
#include "interfaces/serial/vyr_raw_serial.h"

#include "core/script_trigger.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/serial/serial_settings_dialog.h"
#include "script/pcode_machine.h"
#include "script/vyr_native_context.h"
#include "script/vyr_script_runtime.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"

#include <algorithm>
#include <cstring>

namespace {

// The names here must match those in raw_serial_natives, since basic_definitions binds each native
// by its name after compiling this text.
const char raw_serial_prelude[] = "\n__pragma_internal;\n\n"
                                  "int serialSendByte (int ch);\n"
                                  "int serialSendString (char str[], int len);\n"
                                  "int serialReceiveByte (int timeout);\n"
                                  "int serialLineControl (int value);\n";

// The handlers of the interface's events: hook name, trigger name, number.
const struct
{
    // Compared with strcmp, so case counts: "SerialCts" is found, "SerialCTS" is not.
    const char *hook;
    const char *trigger;
    int number;
} handlers[] = {
    {"SerialChar", "SerialChar", VyrRawSerial::serial_char},
    {"SerialBreak", "SerialBreak", VyrRawSerialIo::break_event},
    {"SerialCts", "SerialCTS", VyrRawSerialIo::cts_event},
    {"SerialDsr", "SerialDSR", VyrRawSerialIo::dsr_event},
    {"SerialRing", "SerialRING", VyrRawSerialIo::ring_event},
};

// Runs body(native, interface) for a native of the raw serial prelude.
template <typename Body> int serial_native(void *context, int params, const char *name, Body body)
{
    // The script sees -1 when it calls the native on an interface of another type. The script's
    // result goes through set_int_result; the 0 returned here is separate from it.
    return native(context, params, name, [&body](Native &n) {
        VyrRawSerial *serial = VyrRawSerial::of(&n.signal_if());
        n.call.set_int_result(serial ? body(n, *serial) : -1);
        return 0;
    });
}

int serial_send_byte(void *context)
{
    // The cast keeps the low eight bits, so 0x141 queues 0x41. The script gets 0, or 255 when the
    // transmit ring is full; 0 means queued, not yet sent.
    return serial_native(context, 1, "serialSendByte", [](Native &n, VyrRawSerial &serial) {
        return serial.io().send_byte(uint8_t(n.call.int_arg(0))) == 0 ? 0 : 255;
    });
}

// Queues up to `len` bytes of the array, never past its end; the number queued.
int serial_send_string(void *context)
{
    return serial_native(context, 2, "serialSendString", [](Native &n, VyrRawSerial &serial) {
        // A negative length counts as 0, and one beyond the array is cut to its reach: len 10 on
        // an array with a reach of 4 gives 4, len -3 gives 0 and queues nothing.
        const int64_t length = std::min<int64_t>(std::max(n.call.int_arg(1), 0), n.call.reach(0));
        const uint8_t *bytes = length > 0 ? n.call.array_arg(0, length) : nullptr;
        int queued = 0;
        // Stops at the first byte the ring refuses, so the bytes queued are an unbroken start of
        // the string and a script can go on from the returned count.
        while (bytes && queued < length && serial.io().send_byte(bytes[queued]) == 0)
            ++queued;
        debug_trace("Send string: len=%d, queued=%d", n.call.int_arg(1), queued);
        return queued;
    });
}

// Received bytes go to the SerialChar handler; there is nothing to wait for.
int serial_receive_byte(void *context)
{
    return serial_native(context, 1, "serialReceiveByte", [](Native &, VyrRawSerial &) { return -1; });
}

int serial_line_control(void *context)
{
    return serial_native(context, 1, "serialLineControl", [](Native &n, VyrRawSerial &serial) {
        const int value = n.call.int_arg(0);
        // Bit 1 chooses the line and bit 0 its level: 3 raises DTR, 2 drops it, 1 raises RTS, 0
        // drops it. Higher bits are ignored.
        const auto line = (value & 2) ? platform::SerialPort::Output::dtr : platform::SerialPort::Output::rts;
        return serial.io().set_output_line(line, (value & 1) != 0);
    });
}

const struct
{
    const char *name;
    PCodeNative native;
} raw_serial_natives[] = {
    {"serialSendByte", serial_send_byte},
    {"serialSendString", serial_send_string},
    {"serialReceiveByte", serial_receive_byte},
    {"serialLineControl", serial_line_control},
};

std::unique_ptr<VyrSignalIf> create_raw_serial(QtbConfigGroup *group, QObject *owner,
                                               VyrSignalIfNotification *notification)
{
    // A null group is allowed and leaves the member defaults in place.
    auto serial = std::make_unique<VyrRawSerial>(owner, notification);
    serial->read_configuration(group);
    return serial;
}

// The constructor of the static object below attaches the factory while the program's statics are
// initialised, so nothing has to call it.
struct AttachRawSerialType
{
    AttachRawSerialType() { find_signal_if_type("RawSerial")->attach(create_raw_serial); }
} attach_raw_serial_type;

} // namespace

VyrRawSerial::VyrRawSerial(QObject *owner, VyrSignalIfNotification *notification)
    : VyrSerialInterface("RawSerial", owner, notification)
{}

VyrRawSerial::~VyrRawSerial()
{
    // Joins the port thread while this object is still whole, because that thread calls line_event
    // on it.
    VyrRawSerial::stop();
}

VyrRawSerial *VyrRawSerial::of(VyrSignalIf *signal_if)
{
    return dynamic_cast<VyrRawSerial *>(signal_if);
}

const char *VyrRawSerial::prelude()
{
    return raw_serial_prelude;
}

void VyrRawSerial::read_configuration(QtbConfigGroup *group)
{
    if (group) {
        read_config_common(group);
        read_port_configuration(group);
        read_script_configuration(group);
    }
    // Comes last because the script's file name is read from the group above.
    load_script();
}

int VyrRawSerial::basic_definitions()
{
    // The prelude has to be compiled before the binding below, which looks its functions up in the
    // runtime's symbols. Without a runtime this gives 0 and the binding is skipped.
    const int r = compile_prelude(raw_serial_prelude, "VyrRawSerial");
    if (r != 0)
        return r;
    if (VyrScriptRuntime *runtime = VyrScriptRuntime::of(this))
        for (const auto &entry : raw_serial_natives)
            runtime->machine()->bind_native_by_name(*runtime->symbols(), entry.name, entry.native);
    return 0;
}

// The compiler arrives as an untyped pointer, so a caller must pass a ScriptCompiler. A null name
// gives -1; a name that is not in the table gives 0 and registers nothing.
int VyrRawSerial::script_struct_type(const char *name, void *parser_context)
{
    if (!name)
        return -1;
    for (const auto &handler : handlers)
        if (std::strcmp(name, handler.hook) == 0)
            return int_handler_hook(static_cast<ScriptCompiler *>(parser_context), handler_kind, handler.number,
                                    handler.trigger);
    return 0;
}

int VyrRawSerial::startup()
{
    VyrSignalIf::startup();
    message(QStringLiteral("Opening port '%1' at %2 bit/s...").arg(m_port_name).arg(m_line.bitrate).toStdString());
    // The settings are copied at each start, so changes made in the dialog while the port is open
    // wait for the next one.
    m_io.port_name = m_port_name;
    m_io.settings = m_line;
    if (!m_io.open_port()) {
        error(QStringLiteral("Serial error '%1'.").arg(QString::fromStdString(m_io.error_text())).toStdString());
        return -1;
    }
    // Looked up before the port thread starts, so the function is known when the first byte
    // reaches the ring.
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    ScriptTrigger *handler = runtime ? runtime->find_script_trigger(handler_kind, serial_char) : nullptr;
    m_char_handler = handler ? handler->function_id() : 0;
    m_io.start();
    // Lets the interface's thread wake on received bytes; stop clears the handle again.
    set_device_handle(m_io.receive_notification().handle());
    return 0;
}

int VyrRawSerial::stop()
{
    // The result is that of the base class alone: a port thread that is slow to leave is traced by
    // m_io but does not change it.
    const int r = VyrSignalIf::stop();
    m_io.stop();
    set_device_handle({});
    return r;
}

int VyrRawSerial::cyclic()
{
    VyrScriptRuntime *runtime = m_char_handler > 0 ? VyrScriptRuntime::of(this) : nullptr;
    PCodeMachine *machine = runtime ? runtime->machine() : nullptr;
    const int32_t this_value = runtime ? runtime->this_value_i() : -1;
    int byte;
    // Drains the whole ring, since one notification can stand for many bytes. A received 0 is
    // data; only a negative value means empty.
    while ((byte = m_io.receive_byte()) >= 0) {
        // Without a handler the bytes are taken and dropped.
        if (!machine || this_value < 0)
            continue;
        // Taken anew for each byte, so the lock is free between two handler runs. The byte must be
        // stored as the script's this value under the same lock as the run that reads it.
        ScriptRunLock lock(*this);
        machine->set_data_int(this_value, byte);
        runtime->run_function(m_char_handler);
    }
    // Only after the loop is there room in the ring, which a port thread that stopped reading may
    // be waiting for.
    m_io.receive_drained();
    return 0;
}

void VyrRawSerial::line_event(int number, int value)
{
    // Runs on the port thread, so the handler is posted rather than run here. An event without a
    // handler is dropped.
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (ScriptTrigger *handler = runtime ? runtime->find_script_trigger(handler_kind, uintptr_t(number)) : nullptr)
        post_output(handler, uint32_t(value));
}

void VyrRawSerial::io_message(const std::string &text)
{
    port_warning(text);
}

void VyrRawSerial::write_configuration(QtbConfig &config)
{
    // The keys written have to stay in step with those read_configuration reads.
    QtbConfigGroup *group = write_config_common(config);
    write_port_configuration(group);
    write_script_configuration(group);
}

bool VyrRawSerial::configure(QWidget *parent)
{
    // Null when no dialog factory is set; configure then reports no change, as it does when the
    // dialog is cancelled.
    std::unique_ptr<VyrSerialSettingsDialog> dialog = make_serial_settings_dialog(parent);
    if (!dialog)
        return false;
    dialog->hide_target_settings();
    fill_dialog(*dialog);
    if (!dialog->run())
        return false;
    const bool changed = take_dialog(*dialog);
    if (changed)
        announce_change();
    return changed;
}
