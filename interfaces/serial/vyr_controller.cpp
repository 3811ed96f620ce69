/*
 * Lets a script reach the memory and functions of a serial target. basic_definitions compiles the
 * prelude and binds the natives by name; a script's call then goes through target_native to the
 * open SerialTargetPort, with values converted to and from the configured byte order. startup
 * creates and opens that port, and stop ends and destroys it, so between measurements the natives
 * answer -1. The settings come from the configuration group or the dialog, and startup hands the
 * line settings and the K-line flag to the port.
 */
#include "interfaces/serial/vyr_controller.h"

#include "core/path_util.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/interface_config_text.h"
#include "interfaces/serial/serial_settings_dialog.h"
#include "script/pcode_machine.h"
#include "script/vyr_native_context.h"
#include "script/vyr_script_runtime.h"
#include "settings/qtb_config.h"

namespace {

// Each declaration here needs a row of the same name in controller_natives, which ties the
// function to it.
const char controller_prelude[] = "\n__pragma_internal;\n\n"
                                  "int target_call (int addr);\n"
                                  "int target_read_byte (int addr);\n"
                                  "int target_read_word (int addr);\n"
                                  "int target_read_long (int addr);\n"
                                  "int target_write_byte (int addr, int val);\n"
                                  "int target_write_word (int addr, int val);\n"
                                  "int target_write_long (int addr, int val);\n";

// The value of `size` bytes in the target's byte order.
uint32_t from_target(const uint8_t *bytes, int size, VyrController::ByteOrder order)
{
    // For bytes 12 34 and size 2, motorola shifts the first by 8 and gives 0x1234; intel shifts
    // the second and gives 0x3412.
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= uint32_t(bytes[i]) << (8 * (order == VyrController::motorola ? size - 1 - i : i));
    return value;
}

// The reverse of from_target. Bits above `size` bytes are dropped, so 0x12345 as a motorola word
// becomes 23 45.
void to_target(uint32_t value, uint8_t *bytes, int size, VyrController::ByteOrder order)
{
    for (int i = 0; i < size; ++i)
        bytes[i] = uint8_t(value >> (8 * (order == VyrController::motorola ? size - 1 - i : i)));
}

// Runs body(native, interface, port) for a native of the target prelude;
// -1 while no port is open.
template <typename Body> int target_native(void *context, int params, const char *name, Body body)
{
    return native(context, params, name, [&body](Native &n) {
        VyrController *target = VyrController::of(&n.signal_if());
        SerialTargetPort *port = target ? target->port() : nullptr;
        // The value of body becomes the script's result, while the 0 below is what the native
        // itself returns. target is null when the interface is not a VyrController.
        n.call.set_int_result(port && port->is_open() ? body(n, *target, *port) : -1);
        return 0;
    });
}

// A read answers the value; 0 when nothing was read.
template <int Size> int target_read(void *context)
{
    static const char *const names[] = {"", "target_read_byte", "target_read_word", "", "target_read_long"};
    return target_native(context, 1, names[Size], [](Native &n, VyrController &target, SerialTargetPort &port) {
        uint8_t bytes[Size] = {};
        if (port.read_memory(uint32_t(n.call.int_arg(0)), bytes, Size) != SerialTargetPort::ok)
            return 0;
        // Bytes and words are not sign-extended: a byte FF gives 255. A long FFFFFFFF gives -1,
        // the same answer as with no open port.
        return int(from_target(bytes, Size, target.byte_order()));
    });
}

// A write answers the protocol status: 0, -1 or -2.
template <int Size> int target_write(void *context)
{
    static const char *const names[] = {"", "target_write_byte", "target_write_word", "", "target_write_long"};
    return target_native(context, 2, names[Size], [](Native &n, VyrController &target, SerialTargetPort &port) {
        uint8_t bytes[Size];
        to_target(uint32_t(n.call.int_arg(1)), bytes, Size, target.byte_order());
        return port.write_memory(uint32_t(n.call.int_arg(0)), bytes, Size);
    });
}

int target_call(void *context)
{
    return target_native(context, 1, "target_call", [](Native &n, VyrController &, SerialTargetPort &port) {
        return port.call(uint32_t(n.call.int_arg(0)));
    });
}

const struct
{
    const char *name;
    PCodeNative native;
} controller_natives[] = {
    {"target_write_byte", target_write<1>}, {"target_write_word", target_write<2>},
    {"target_write_long", target_write<4>}, {"target_read_byte", target_read<1>},
    {"target_read_word", target_read<2>},   {"target_read_long", target_read<4>},
    {"target_call", target_call},
};

std::unique_ptr<VyrSignalIf> create_controller(QtbConfigGroup *group, QObject *owner,
                                               VyrSignalIfNotification *notification)
{
    auto target = std::make_unique<VyrController>(owner, notification);
    target->read_configuration(group);
    return target;
}

// Runs during static initialisation and uses the lookup's result at once, so the "Serial" type
// must be found by then.
struct AttachSerialType
{
    AttachSerialType() { find_signal_if_type("Serial")->attach(create_controller); }
} attach_serial_type;

} // namespace

VyrController::VyrController(QObject *owner, VyrSignalIfNotification *notification)
    : VyrSerialInterface("Serial", owner, notification)
{}

VyrController::~VyrController()
{
    // Ends the connection while the port member still exists; after an earlier stop the port is
    // null and no end command is sent.
    VyrController::stop();
}

VyrController *VyrController::of(VyrSignalIf *signal_if)
{
    return dynamic_cast<VyrController *>(signal_if);
}

const char *VyrController::prelude()
{
    return controller_prelude;
}

void VyrController::read_configuration(QtbConfigGroup *group)
{
    if (group) {
        // A stored interface takes the older defaults for the keys it lacks.
        m_line.bitrate = 9600;
        m_use_kline = false;
        read_config_common(group);
        read_port_configuration(group);
        m_use_kline = group->read_bool("use_kline", false);
        // Only the exact text "Motorola" selects motorola; a missing key or another text gives
        // intel.
        m_byte_order =
            group->read_string("byteorder", QStringLiteral("Intel")) == QLatin1String("Motorola") ? motorola : intel;
        read_script_configuration(group);
        m_db_file = stored_file_name(read_text_with_twin(group, QStringLiteral("db_file"), QString()));
        m_map_file = stored_file_name(read_text_with_twin(group, QStringLiteral("map_file"), QString()));
    }
    load_script();
}

int VyrController::basic_definitions()
{
    // The prelude comes first, since the natives are bound by the names it declares; if it fails
    // to compile, none is bound.
    const int r = compile_prelude(controller_prelude, "VyrController");
    if (r != 0)
        return r;
    if (VyrScriptRuntime *runtime = VyrScriptRuntime::of(this))
        for (const auto &entry : controller_natives)
            runtime->machine()->bind_native_by_name(*runtime->symbols(), entry.name, entry.native);
    return 0;
}

int VyrController::startup()
{
    VyrSignalIf::startup();
    // Destroys a port left from an earlier start before the new one is opened, as both may name
    // the same device.
    m_port.reset();
    message(QStringLiteral("Opening port '%1' at %2 bit/s...").arg(m_port_name).arg(m_line.bitrate).toStdString());
    // The "%s" keeps a percent sign in the target's text from being read as a format. The object
    // stays after a failed open, and the natives then go by is_open.
    m_port = std::make_unique<SerialTargetPort>(
        [this](const std::string &line) { message_printf("%s", line.c_str()); }, m_port_waits);
    if (!m_port->open(m_port_name.toStdString(), m_line, m_use_kline)) {
        // The measurement runs on; the natives answer -1.
        error(QStringLiteral("Serial error '%1'.").arg(QString::fromStdString(m_port->error_text())).toStdString());
        return 0;
    }
    if (!m_port->warning_text().empty())
        port_warning(m_port->warning_text());
    m_port->start();
    return 0;
}

int VyrController::stop()
{
    const int r = VyrSignalIf::stop();
    // The end command needs an open port, so it goes out before the reset.
    if (m_port && m_port->is_open())
        m_port->end();
    m_port.reset();
    return r;
}

void VyrController::write_configuration(QtbConfig &config)
{
    // The keys and the two byte order texts must match those read_configuration looks for.
    QtbConfigGroup *group = write_config_common(config);
    write_port_configuration(group);
    group->write_bool("use_kline", m_use_kline);
    group->write_string("byteorder", m_byte_order == motorola ? QStringLiteral("Motorola") : QStringLiteral("Intel"));
    write_script_configuration(group);
    write_text_with_twin(group, QStringLiteral("db_file"), m_db_file);
    write_text_with_twin(group, QStringLiteral("map_file"), m_map_file);
}

bool VyrController::configure(QWidget *parent)
{
    std::unique_ptr<VyrSerialSettingsDialog> dialog = make_serial_settings_dialog(parent);
    if (!dialog)
        return false;
    dialog->set_db_file(m_db_file);
    dialog->set_map_file(m_map_file);
    fill_dialog(*dialog);
    dialog->set_connection_type(m_use_kline ? 1 : 0);
    dialog->set_byte_order(m_byte_order);
    if (!dialog->run())
        return false;
    // This result is kept, so a change among the shared settings is still announced when the
    // target settings below are equal.
    bool changed = take_dialog(*dialog);
    const bool kline = dialog->connection_type() == 1;
    const ByteOrder order = dialog->byte_order() == 1 ? motorola : intel;
    if (kline != m_use_kline || order != m_byte_order || dialog->db_file() != m_db_file ||
        dialog->map_file() != m_map_file) {
        // startup passes this flag to the port by value, so a change takes effect at the next
        // startup.
        m_use_kline = kline;
        m_byte_order = order;
        m_db_file = dialog->db_file();
        m_map_file = dialog->map_file();
        changed = true;
    }
    if (changed)
        announce_change();
    return changed;
}
