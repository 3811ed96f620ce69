/*
 * Connects one USB device with the script and with the packet trace. basic_definitions() compiles
 * the prelude and binds the natives, script_struct_type() registers the event handlers, and
 * startup() looks those handlers up and opens the device unless it is already open. cyclic() then
 * reads packets and hands each to deliver(), which runs the handler, records the packet and passes
 * it on. m_state links these paths: only open_device() sets it to open, and reading and sending do
 * nothing in another state.
 */
#include "interfaces/usb/vyr_usb_if.h"

#include "core/path_util.h"
#include "core/time_base.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/interface_config_text.h"
#include "interfaces/script_start.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "script/pcode_machine.h"
#include "script/vyr_native_context.h"
#include "script/vyr_script_runtime.h"

#include <cstring>

namespace {

// The layout must agree with the offsets in VyrUsbIf: six 4-byte integers put data at offset 24
// (data_at), and 1024 data bytes make 1048 in all (packet_size). deliver() writes by these
// offsets, so a field changed here must be changed there too.
const char usb_prelude[] = "\n__pragma_internal;\n"
                           "\n"
                           "struct UsbPacket {\n"
                           "    int  endpoint;\n"
                           "    int  length;\n"
                           "    int  reserved_0;\n"
                           "    int  reserved_1;\n"
                           "    int  reserved_2;\n"
                           "    int  reserved_3;\n"
                           "    byte data [1024];\n"
                           "};\n"
                           "UsbPacket this_usb_packet;\n"
                           "int usbSendData (byte data[], int len);\n"
                           "int usbReconnect ();\n";

// While this is null, configure() returns false without showing anything.
VyrUsbSettingsDialogFactory s_usb_dialog_factory = nullptr;

// Null when the script belongs to another kind of interface; both natives then return -1 to the
// script.
VyrUsbIf *usb_of(Native &n)
{
    return dynamic_cast<VyrUsbIf *>(&n.signal_if());
}

// The script receives -1 when the length is negative or exceeds the array, or when the device is
// not open. Otherwise it gets the driver's write status, where 0 is success.
int usb_send_data(void *context)
{
    return native(context, 2, "usbSendData", [](Native &n) {
        VyrUsbIf *usb = usb_of(n);
        const int32_t length = n.call.int_arg(1);
        // A length beyond the array sends nothing.
        const uint8_t *data = usb && length >= 0 && length <= n.call.reach(0) ? n.call.array_arg(0, length) : nullptr;
        n.call.set_int_result(data ? usb->send_data(data, length) : -1);
        return 0;
    });
}

int usb_reconnect(void *context)
{
    return native(context, 0, "usbReconnect", [](Native &n) {
        VyrUsbIf *usb = usb_of(n);
        n.call.set_int_result(usb ? usb->reconnect() : -1);
        return 0;
    });
}

std::unique_ptr<VyrSignalIf> create_usb(QtbConfigGroup *group, QObject *owner, VyrSignalIfNotification *notification)
{
    auto usb = std::make_unique<VyrUsbIf>(owner, notification);
    usb->read_configuration(group);
    return usb;
}

// Constructing this static object attaches create_usb to the "Usb" type before anything asks for
// such an interface. The lookup result is used directly, so that type must already be findable at
// this point.
struct AttachUsbType
{
    AttachUsbType() { find_signal_if_type("Usb")->attach(create_usb); }
} attach_usb_type;

} // namespace

void set_usb_settings_dialog_factory(VyrUsbSettingsDialogFactory factory)
{
    s_usb_dialog_factory = factory;
}

// Built once on the first call and kept for the rest of the program, because the packet source and
// the packet are given its address.
const VyrPacketLayout &VyrUsbIf::packet_layout()
{
    static const VyrPacketLayout layout = [] {
        VyrPacketLayout fields(2);
        fields.define_field(0, "Number", "Number of the Packet", VyrPacketLayout::Int2, -1);
        fields.define_field(1, "Data", "Contents of the Packet", VyrPacketLayout::Bytes, 8192);
        return fields;
    }();
    return layout;
}

// The base class is complete before the driver is constructed with this, so the driver can already
// report a load failure through its owner. Dropping a driver without a library leaves a single
// test, m_driver being null, for the rest of the class.
VyrUsbIf::VyrUsbIf(QObject *owner, VyrSignalIfNotification *notification)
    : VyrSignalIf("Usb", owner, notification), m_driver(std::make_unique<BulkUsbDriver>(this)),
      m_packet_source("Received USB-Packets", &packet_layout()), m_packet(&packet_layout())
{
    // A binding without its library is no driver at all.
    if (!m_driver->has_library())
        m_driver.reset();
}

VyrUsbIf::~VyrUsbIf()
{
    // The state is tested as well as the thread because usbReconnect can open the device before a
    // measurement has started. In a destructor, stop() runs this class's version.
    if (thread_running() || m_state.load() == state_open)
        stop();
}

// A null group leaves the defaults in place. The script file name is stored before sclib_init() is
// called.
void VyrUsbIf::read_configuration(QtbConfigGroup *group)
{
    if (!group)
        return;
    read_config_common(group);
    m_device_name = read_text_with_twin(group, QStringLiteral("device_name"), QString());
    set_script_file(stored_file_name(read_text_with_twin(group, QStringLiteral("script_file"), QString())));
    if (!script_file().isEmpty())
        message(QStringLiteral("Reading script file '%1' ...").arg(script_file()).toStdString());
    sclib_init();
}

void VyrUsbIf::write_configuration(QtbConfig &config)
{
    QtbConfigGroup *group = write_config_common(config);
    write_text_with_twin(group, QStringLiteral("device_name"), m_device_name);
    write_text_with_twin(group, QStringLiteral("script_file"), script_file());
}

bool VyrUsbIf::configure(QWidget *parent)
{
    std::unique_ptr<VyrUsbSettingsDialog> dialog = s_usb_dialog_factory ? s_usb_dialog_factory(parent) : nullptr;
    if (!dialog)
        return false;
    dialog->set_devices(m_driver ? m_driver->list_devices() : QStringList(), m_device_name);
    dialog->set_script_file(script_file());
    dialog->set_active(active());
    if (!dialog->run())
        return false;
    // The comparison must come before the assignments below, which would otherwise make old and
    // new equal. Listeners are notified only after all the new values are in place.
    bool changed = dialog->device_name() != m_device_name || dialog->active() != active();
    m_device_name = dialog->device_name();
    if (take_script_file(this, dialog->script_file()))
        changed = true;
    set_active(dialog->active());
    if (changed && notification())
        emit notification()->interface_configuration_changed(QString::fromStdString(make_id()));
    return changed;
}

// --- Script ----------------------------------------------------------------------------------

int VyrUsbIf::basic_definitions()
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!runtime)
        return 0;
    // Reset first, so that a failed compilation leaves no address from an earlier script;
    // deliver() skips the handler while this is negative.
    m_this_usb_packet = -1;
    const int r = runtime->compile_prelude(usb_prelude);
    if (r != 0) {
        error_printf("VyrUsbIf:: r=%d", r);
        return r;
    }
    // The natives are bound by looking their names up in the symbols, so this must follow the
    // prelude that declares them.
    runtime->machine()->bind_native_by_name(*runtime->symbols(), "usbSendData", usb_send_data);
    runtime->machine()->bind_native_by_name(*runtime->symbols(), "usbReconnect", usb_reconnect);
    m_this_usb_packet = runtime->variable_address("this_usb_packet");
    return 0;
}

// Returns -1 without a name, 0 for a name it does not handle, and otherwise the result of the
// registration. The trigger kinds and numbers must match those startup() searches for, or a
// handler would compile but not be found. Disconnect has no script variable, hence the null type
// and -1.
int VyrUsbIf::script_struct_type(const char *name, void *parser_context)
{
    if (!name)
        return -1;
    auto *compiler = static_cast<ScriptCompiler *>(parser_context);
    if (std::strcmp(name, "UsbPacket") == 0)
        return register_event_hook(this, compiler, name, packet_trigger, 0, "UsbPacket", m_this_usb_packet);
    if (std::strcmp(name, "Disconnect") == 0)
        return register_event_hook(this, compiler, name, disconnect_trigger, disconnect_number, nullptr, -1);
    return 0;
}

int VyrUsbIf::prepare_start()
{
    return run_script_prepare(this, true);
}

// --- Measurement -----------------------------------------------------------------------------

int VyrUsbIf::startup()
{
    VyrSignalIf::startup();
    m_packet_counter = 0;
    if (!m_driver) {
        m_state = state_no_driver;
        return -1;
    }
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    // The handlers are looked up once per start and reused for each packet. Null means that the
    // script has none, which deliver() and cyclic() test.
    m_packet_handler = runtime ? runtime->find_script_trigger(packet_trigger, 0) : nullptr;
    m_disconnect_handler = runtime ? runtime->find_script_trigger(disconnect_trigger, disconnect_number) : nullptr;
    // The script's init handler may have opened the device already
    // (usbReconnect): the measurement keeps that connection, since a second
    // open would leave the device talking to the first one, unread.
    if (m_state.load() != state_open && open_device("Open command failed (%d), device_name='%s'.\n") != 0)
        return -1;
    // This is the handle of the same event whose descriptor open_device() gave to the driver.
    set_device_handle(m_event.handle());
    return 0;
}

// The state becomes open only after both the open and the notification call have succeeded. The
// messages print the library's raw result, for example -9, rather than the translated status.
int VyrUsbIf::open_device(const char *failure_format)
{
    const int opened = m_driver->open(m_device_name);
    if (opened != BulkUsbDriver::success) {
        error_printf(failure_format, m_driver->last_result(), m_device_name.toLocal8Bit().constData());
        m_state = state_error;
        return -1;
    }
    if (m_driver->set_notification_event(m_event.fd()) != BulkUsbDriver::success) {
        error_printf("Notify command failed (%d).\n", m_driver->last_result());
        m_state = state_error;
        return -1;
    }
    m_state = state_open;
    return 0;
}

// The base class stops first. If it returns a nonzero result, the device stays open and the state
// unchanged, so the caller can try again.
int VyrUsbIf::stop()
{
    const int result = VyrSignalIf::stop();
    if (result != 0)
        return result;
    if (m_driver)
        m_driver->close();
    m_state = state_closed;
    set_device_handle(platform::WaitHandle{});
    return 0;
}

int VyrUsbIf::cyclic()
{
    if (m_state.load() != state_open)
        return 0;
    int length = 0;
    int status = BulkUsbDriver::success;
    // Reads until nothing is left, so packets that queued up are handled in one call. With three
    // waiting, deliver() runs three times and the fourth read ends the loop with nothing_to_read,
    // which leaves the state open.
    while ((status = m_driver->read(m_buffer.data(), max_packet, &length)) == BulkUsbDriver::success)
        deliver(m_buffer.data(), length, 0);
    if (status == BulkUsbDriver::disconnected) {
        // Leaving the open state makes the next calls return at the top, so one lost connection
        // posts the Disconnect handler once.
        m_state = state_closed;
        debug_trace("UsbIfDisconnected");
        if (m_disconnect_handler)
            post_output(m_disconnect_handler, 0);
    } else if (status != BulkUsbDriver::nothing_to_read) {
        m_state = state_error;
    }
    return 0;
}

// A packet longer than 1024 bytes, say 1500, did not fit the read buffer and is dropped before it
// is recorded. This check also keeps the copy into the script variable within its data array.
void VyrUsbIf::deliver(const uint8_t *data, int length, int endpoint)
{
    if (length > max_packet) {
        warning_printf("Packet too long, length=%d\n", length);
        return;
    }
    VyrScriptRuntime *runtime = m_packet_handler ? VyrScriptRuntime::of(this) : nullptr;
    // Stays null without a handler, a runtime or a variable address. The script part is then
    // skipped, but the packet is still recorded and passed on.
    uint8_t *target =
        runtime && m_this_usb_packet >= 0 ? runtime->machine()->data_pointer(m_this_usb_packet, packet_size) : nullptr;
    if (target) {
        const int32_t fields[] = {endpoint, length};
        std::memcpy(target + endpoint_at, fields, sizeof fields);
        // Only length bytes are copied. After a 3-byte packet, data[3] and beyond still hold what
        // was there before, so a script must go by the length field.
        std::memcpy(target + data_at, data, size_t(length));
        ScriptRunLock lock(*this);
        runtime->run_function(m_packet_handler->function_id());
    }
    const TimeValue now = get_current_time();
    // Recording fills m_packet, which the next call hands to the handlers, so these two lines must
    // keep their order.
    record(data, length, now);
    call_handlers(data, length, now, &m_packet, uint32_t(endpoint));
}

// Serves received and sent packets alike, so both reach the listeners of the same packet source.
void VyrUsbIf::record(const uint8_t *data, int length, const TimeValue &time)
{
    begin_packet(m_packet, m_packet_counter, time);
    m_packet.set_int_field(0, m_packet_counter);
    m_packet.set_data_field(1, data, length);
    m_packet_source.notify_listeners(m_packet);
}

int VyrUsbIf::send_data(const uint8_t *data, int length)
{
    if (m_state.load() != state_open)
        return -1;
    // Recorded before the write, so the trace also shows a packet whose write then fails.
    record(data, length, get_current_time());
    return m_driver->write(data, length);
}

int VyrUsbIf::reconnect()
{
    if (!m_driver)
        return -1;
    // The result is ignored because closing a device that is not open changes nothing. This lets a
    // script reconnect after a loss as well as while the connection is open.
    m_driver->close();
    return open_device("Reopen command failed (%d), device_name='%s'.\n");
}
