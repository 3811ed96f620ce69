/*
 * Connects a UDP socket with the script, the packet trace and the registered handlers. Received
 * datagrams are read in batches, either by the cyclic call or by a command that waits for its
 * reply, and both ways end in the same delivery: script handler first, then the trace, then the
 * handlers. Sending goes through one function that checks the length, records the datagram and
 * passes it to the socket. The lock of the receive gate decides who reads, and closing the socket
 * relies on it too. The settings are turned into socket addresses at startup.
 */
#include "interfaces/udp/vyr_udp_if.h"

#include "core/time_base.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_if_type.h"
#include "settings/qtb_config.h"
#include "core/path_util.h"
#include "interfaces/interface_config_text.h"
#include "interfaces/script_start.h"
#include "script/pcode_machine.h"
#include "script/vyr_native_context.h"
#include "script/vyr_script_runtime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The struct must agree with the offsets in VyrUdpIf, because the C++ code reads and writes it as
// raw bytes: eight ints of 4 bytes put data at 32, length is the eighth int at 28, and the array
// size equals max_datagram. The variable name is looked up again in basic_definitions().
const char udp_prelude[] = "\n__pragma_internal;\n"
                           "\n"
                           "struct UdpPacket {\n"
                           "    int  source_ip;\n"
                           "    int  source_port;\n"
                           "    int  dest_ip;\n"
                           "    int  dest_port;\n"
                           "    int  reserved_1;\n"
                           "    int  reserved_2;\n"
                           "    int  reserved_3;\n"
                           "    int  length;\n"
                           "    byte data [8192];\n"
                           "};\n"
                           "UdpPacket this_udp_packet;\n"
                           "int udpSendPacket (UdpPacket &packet);\n"
                           "int udpSendData (byte data[], int len);\n";

VyrUdpSettingsDialogFactory s_udp_dialog_factory = nullptr;

// Null when the calling script belongs to another kind of interface; both natives then answer -1.
VyrUdpIf *udp_of(Native &n)
{
    return dynamic_cast<VyrUdpIf *>(&n.signal_if());
}

int udp_send_data(void *context)
{
    return native(context, 2, "udpSendData", [](Native &n) {
        VyrUdpIf *udp = udp_of(n);
        const int32_t length = n.call.int_arg(1);
        // A length beyond the array sends nothing.
        const uint8_t *data = udp && length >= 0 && length <= n.call.reach(0) ? n.call.array_arg(0, length) : nullptr;
        n.call.set_int_result(data ? udp->send_data(data, length) : -1);
        return 0;
    });
}

// Sends to the destination stored in the script's packet. The source fields are ignored, since the
// socket's own binding determines the sender.
int udp_send_packet(void *context)
{
    return native(context, 1, "udpSendPacket", [](Native &n) {
        VyrUdpIf *udp = udp_of(n);
        PCodeMachine &machine = n.call.machine();
        const int32_t packet = n.call.address_arg(0);
        // Asks for the whole struct, so the later copies and the send of up to max_datagram bytes
        // stay inside the script's memory.
        const uint8_t *fields = machine.data_pointer(packet, VyrUdpIf::packet_size);
        // Stays -1 when the packet can't be reached, so no stray length is used.
        int32_t length = -1;
        if (fields)
            std::memcpy(&length, fields + VyrUdpIf::length_at, sizeof length);
        if (!udp || !fields || length < 0 || length > VyrUdpIf::max_datagram) {
            n.call.set_int_result(-1);
            return 0;
        }
        uint32_t address = 0;
        uint32_t port = 0;
        std::memcpy(&address, fields + VyrUdpIf::dest_ip_at, sizeof address);
        std::memcpy(&port, fields + VyrUdpIf::dest_port_at, sizeof port);
        n.call.set_int_result(udp->send_to(address, port, fields + VyrUdpIf::data_at, length));
        return 0;
    });
}

// The address is already in network order and is stored as it is; only the port is swapped. The
// port is cut to 16 bits, so 65616 becomes 80.
sockaddr_in socket_address(uint32_t address, uint32_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(uint16_t(port));
    result.sin_addr.s_addr = address;
    return result;
}

QString address_and_port(const sockaddr_in &address)
{
    return QStringLiteral("%1:%2").arg(udp_address_text(address.sin_addr.s_addr)).arg(ntohs(address.sin_port));
}

std::unique_ptr<VyrSignalIf> create_udp(QtbConfigGroup *group, QObject *owner, VyrSignalIfNotification *notification)
{
    auto udp = std::make_unique<VyrUdpIf>(owner, notification);
    udp->read_configuration(group);
    return udp;
}

// Registers the creator during static initialisation. The result of find_signal_if_type() is used
// unchecked, so the type "Udp" must be known by then.
struct AttachUdpType
{
    AttachUdpType() { find_signal_if_type("Udp")->attach(create_udp); }
} attach_udp_type;

} // namespace

uint32_t udp_address_from_text(const QString &text)
{
    uint32_t address = 0;
    const QStringList numbers = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < numbers.size(); ++i) {
        uint32_t number = 0;
        for (const QChar c : numbers[i])
            if (c.isDigit())
                number = number * 10 + uint32_t(c.digitValue());
        address |= (number & 0xFF) << (8 * i);
    }
    return address;
}

void format_udp_address(char (&text)[16], uint32_t address)
{
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(address & 0xFF), int((address >> 8) & 0xFF),
                  int((address >> 16) & 0xFF), int(address >> 24));
}

QString udp_address_text(uint32_t address)
{
    char text[16];
    format_udp_address(text, address);
    return QString::fromLatin1(text);
}

void set_udp_settings_dialog_factory(VyrUdpSettingsDialogFactory factory)
{
    s_udp_dialog_factory = factory;
}

// Built once on first use and shared by the interfaces, whose packet source and packet are
// constructed with its address. record() relies on the field numbers: each address is directly
// followed by its port.
const VyrPacketLayout &VyrUdpIf::packet_layout()
{
    static const VyrPacketLayout layout = [] {
        VyrPacketLayout fields(6);
        fields.define_field(0, "Number", "Number of the Packet", VyrPacketLayout::Int2, -1);
        fields.define_field(1, "Source IP", "Sender IP Address", VyrPacketLayout::Text, 16);
        fields.define_field(2, "Source Port", "Sender Port", VyrPacketLayout::Int2, -1);
        fields.define_field(3, "Destination IP", "Destination IP Address", VyrPacketLayout::Text, 16);
        fields.define_field(4, "Destination Port", "Destination Port", VyrPacketLayout::Int2, -1);
        fields.define_field(5, "Data", "Contents of the Packet", VyrPacketLayout::Bytes, max_datagram);
        return fields;
    }();
    return layout;
}

// The buffers alone take 16 * 8192 = 131072 bytes, so the batch lives on the heap and is reused
// for each read. The entries with the same index in the four arrays belong to one datagram.
struct VyrUdpIf::Batch
{
    std::array<mmsghdr, receive_batch> messages{};
    std::array<iovec, receive_batch> vectors{};
    std::array<sockaddr_in, receive_batch> senders{};
    std::array<std::array<uint8_t, max_datagram>, receive_batch> buffers{};
};

VyrUdpIf::VyrUdpIf(QObject *owner, VyrSignalIfNotification *notification)
    : VyrSignalIf("Udp", owner, notification), m_packet_source("Received UDP-Packets", &packet_layout()),
      m_packet(&packet_layout()), m_batch(std::make_unique<Batch>())
{}

// Stops while the members that the thread uses still exist. The socket is tested as well, because
// startup() can report an error and leave it open. The destructor has to be defined here, where
// Batch is a complete type.
VyrUdpIf::~VyrUdpIf()
{
    if (thread_running() || m_socket >= 0)
        stop();
}

void VyrUdpIf::read_configuration(QtbConfigGroup *group)
{
    if (!group)
        return;
    read_config_common(group);
    m_remote_address = read_text_with_twin(group, QStringLiteral("remote_ip_address"), m_remote_address);
    m_local_address = read_text_with_twin(group, QStringLiteral("local_ip_address"), m_local_address);
    m_remote_port = uint32_t(group->read_int("remote_port_number", 9000));
    m_local_port = uint32_t(group->read_int("local_port_number", 9000));
    // listen_mode only supplies the defaults of the two flags: true means a fixed local port and
    // no remote one, false the reverse. A stored local_port_valid or remote_port_valid wins over
    // it.
    const bool listen_mode = group->read_bool("listen_mode", false);
    m_local_port_valid = group->read_bool("local_port_valid", listen_mode);
    m_remote_port_valid = group->read_bool("remote_port_valid", !listen_mode);
    set_script_file(stored_file_name(read_text_with_twin(group, QStringLiteral("script_file"), QString())));
    if (!script_file().isEmpty())
        message(QStringLiteral("Reading script file '%1' ...").arg(script_file()).toStdString());
    sclib_init();
}

void VyrUdpIf::write_configuration(QtbConfig &config)
{
    QtbConfigGroup *group = write_config_common(config);
    write_text_with_twin(group, QStringLiteral("remote_ip_address"), m_remote_address);
    write_text_with_twin(group, QStringLiteral("local_ip_address"), m_local_address);
    group->write_int("remote_port_number", int32_t(m_remote_port));
    group->write_int("local_port_number", int32_t(m_local_port));
    group->write_bool("local_port_valid", m_local_port_valid);
    group->write_bool("remote_port_valid", m_remote_port_valid);
    write_text_with_twin(group, QStringLiteral("script_file"), script_file());
}

void VyrUdpIf::set_remote(const QString &address, uint32_t port, bool valid)
{
    m_remote_address = address;
    m_remote_port = port;
    m_remote_port_valid = valid;
}

void VyrUdpIf::set_local(const QString &address, uint32_t port, bool valid)
{
    m_local_address = address;
    m_local_port = port;
    m_local_port_valid = valid;
}

// Returns true only when the user accepted the dialog and something differs. Without an installed
// factory, or after a cancel, nothing is touched.
bool VyrUdpIf::configure(QWidget *parent)
{
    std::unique_ptr<VyrUdpSettingsDialog> dialog = s_udp_dialog_factory ? s_udp_dialog_factory(parent) : nullptr;
    if (!dialog)
        return false;
    dialog->set_active(active());
    dialog->set_remote(m_remote_address, m_remote_port, m_remote_port_valid);
    dialog->set_local(m_local_address, m_local_port, m_local_port_valid);
    dialog->set_script_file(script_file());
    if (!dialog->run())
        return false;
    // Compared before the setters below run, since they overwrite the values compared with.
    const bool changed = dialog->active() != active() || dialog->remote_address() != m_remote_address ||
        dialog->remote_port() != m_remote_port || dialog->remote_port_valid() != m_remote_port_valid ||
        dialog->local_address() != m_local_address || dialog->local_port() != m_local_port ||
        dialog->local_port_valid() != m_local_port_valid;
    set_active(dialog->active());
    set_remote(dialog->remote_address(), dialog->remote_port(), dialog->remote_port_valid());
    set_local(dialog->local_address(), dialog->local_port(), dialog->local_port_valid());
    // Called on its own line so that it runs even when changed is already true; inside the ||
    // below it could be skipped.
    const bool script_changed = take_script_file(this, dialog->script_file());
    if ((changed || script_changed) && notification())
        emit notification()->interface_configuration_changed(QString::fromStdString(make_id()));
    return changed || script_changed;
}

// --- Script ----------------------------------------------------------------------------------

int VyrUdpIf::basic_definitions()
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!runtime)
        return 0;
    // Reset first, so that a failed compilation leaves no address from an earlier script behind.
    // deliver() skips the script while this is negative.
    m_this_udp_packet = -1;
    const int r = runtime->compile_prelude(udp_prelude);
    if (r != 0) {
        error_printf("VyrUdpIf:: r=%d\n", r);
        return r;
    }
    // The natives are bound by name, so the prelude that declares them must have been compiled
    // before.
    runtime->machine()->bind_native_by_name(*runtime->symbols(), "udpSendData", udp_send_data);
    runtime->machine()->bind_native_by_name(*runtime->symbols(), "udpSendPacket", udp_send_packet);
    m_this_udp_packet = VyrScriptRuntime::of(this)->variable_address("this_udp_packet");
    return 0;
}

// Answers 0 for a name other than UdpPacket. Otherwise it registers the handler with the packet's
// address, so basic_definitions() must have found this_udp_packet before.
int VyrUdpIf::script_struct_type(const char *name, void *parser_context)
{
    if (!name || std::strcmp(name, "UdpPacket") != 0)
        return 0;
    return register_event_hook(this, static_cast<ScriptCompiler *>(parser_context), name, packet_trigger,
                               uintptr_t(m_local_port), "UdpPacket", m_this_udp_packet);
}

int VyrUdpIf::prepare_start()
{
    return run_script_prepare(this, false);
}

// --- Measurement -----------------------------------------------------------------------------

int VyrUdpIf::startup()
{
    VyrSignalIf::startup();
    m_packet_counter = 0;
    // The one UdpPacket handler, whatever local port it was compiled for:
    // a port changed since still reaches it.
    m_packet_handler = first_script_trigger(this, packet_trigger);
    int result = 0;
    // An earlier close_socket() left this true, and take_datagrams() would then deliver nothing.
    m_closing = false;
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        error_printf("socket() failed (r=%d).", errno);
        return -1;
    }
    // A snapshot of the settings: a remote address changed while running reaches send_data() only
    // at the next startup.
    m_remote = socket_address(udp_address_from_text(m_remote_address), m_remote_port);
    m_alternative = m_remote;
    if (m_remote_port_valid)
        message(("VyrUdpIf: Connected to " + address_and_port(m_remote) + QLatin1Char('.')).toStdString());

    if (m_local_port_valid) {
        const sockaddr_in local = socket_address(udp_address_from_text(m_local_address), m_local_port);
        if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            message_printf("Error in VyrUdpIf: bind() failed (r=%d).", errno);
            result = -1;
        } else {
            message(("Listen on " + address_and_port(local) + QLatin1Char('.')).toStdString());
        }
    } else {
        // Port 0 lets the system pick a free port. Binding now, instead of at the first send,
        // gives getsockname() below a real port to report.
        const sockaddr_in any = socket_address(INADDR_ANY, 0);
        if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
            error_printf("bind() failed (r=%d)", errno);
            result = -1;
        }
    }
    // Read back from the socket, because deliver() gives this address to scripts and the trace as
    // the destination, and send_datagram() records it as the source.
    socklen_t length = sizeof m_bound;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&m_bound), &length) != 0) {
        error_printf("getsockname() failed (r=%d).", errno);
        result = -1;
    } else if (!m_local_port_valid) {
        message(("VyrUdpIf: Local address is " + address_and_port(m_bound) + QLatin1Char('.')).toStdString());
    }

    if (m_remote.sin_addr.s_addr == INADDR_BROADCAST) {
        const int on = 1;
        if (::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0)
            message("Broadcast enabled");
        else {
            error_printf("setsockopt(): r=%d.", errno);
            result = -1;
        }
    }
    // The gate before the socket is the thread's wait handle: readable while
    // a datagram waits that no waiting command takes itself.
    m_gate.attach(m_socket);
    set_device_handle(m_gate.handle());
    return result;
}

// The base class stops first, and the socket is closed only when that reports 0. Any other result
// is returned with the socket still open.
int VyrUdpIf::stop()
{
    const int result = VyrSignalIf::stop();
    if (result == 0)
        close_socket();
    return result;
}

void VyrUdpIf::close_socket()
{
    // Withdrawn first, so that the interface no longer offers a handle whose socket is about to
    // go.
    set_device_handle(platform::WaitHandle{});
    if (m_socket >= 0) {
        // The shutdown wakes a command that sleeps inside its read; the
        // socket is closed once that command has left the read.
        m_closing = true;
        ::shutdown(m_socket, SHUT_RDWR);
        // Waits for the reader to leave take_datagrams(). The flag and the shutdown must come
        // before this, or a reader asleep in its read could hold the lock until its timeout ends.
        std::lock_guard<std::mutex> reading(m_gate.reading());
        // Detached before the close, because the system may give the same descriptor number to
        // another file straight afterwards.
        m_gate.attach(-1);
        ::close(m_socket);
        m_socket = -1;
    } else {
        m_gate.attach(-1);
    }
}

int VyrUdpIf::cyclic()
{
    // While a waiting command holds the reading lock, it reads the socket itself.
    std::unique_lock<std::mutex> reading(m_gate.reading(), std::try_to_lock);
    // Without the lock there is nothing to do here: the command that holds it delivers the
    // datagrams, and waiting for it would block this thread.
    if (reading.owns_lock())
        take_datagrams(MSG_DONTWAIT);
    return 0;
}

// A timeout also returns true, because take_datagrams() treats EAGAIN as a normal end. The caller
// can't tell from the result whether a datagram came.
bool VyrUdpIf::wait_for_datagrams(int64_t timeout_us)
{
    m_gate.set_read_timeout(timeout_us);
    return take_datagrams(MSG_WAITFORONE);
}

bool VyrUdpIf::take_datagrams(int first_flags)
{
    if (m_socket < 0)
        return false;
    Batch &batch = *m_batch;
    // Only the first read may wait; the later ones just empty the queue. With 20 datagrams
    // waiting, the first read takes 16 and the second 4, which ends the loop. With exactly 16, the
    // second read finds nothing and ends it with EAGAIN.
    for (int flags = first_flags;; flags = MSG_DONTWAIT) {
        // Filled in again for each read, since recvmmsg() overwrites the name length and the flags
        // in these headers.
        for (int i = 0; i < receive_batch; ++i) {
            batch.vectors[i] = {batch.buffers[i].data(), max_datagram};
            msghdr &header = batch.messages[i].msg_hdr;
            header = msghdr{};
            header.msg_name = &batch.senders[i];
            header.msg_namelen = sizeof(sockaddr_in);
            header.msg_iov = &batch.vectors[i];
            header.msg_iovlen = 1;
        }
        // MSG_TRUNC: a datagram longer than the buffer reports its real length.
        const int received = ::recvmmsg(m_socket, batch.messages.data(), receive_batch, flags | MSG_TRUNC, nullptr);
        // A shut-down socket reads as empty datagrams: none is delivered.
        if (m_closing)
            return false;
        // Nothing waiting, a timeout or an interrupting signal leaves the socket usable; any other
        // error is reported as false.
        if (received < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        for (int i = 0; i < received; ++i) {
            const int length = int(batch.messages[i].msg_len);
            // A datagram of 9000 bytes was cut to 8192 in the buffer. It is dropped with a warning
            // instead of being delivered incomplete, and the rest of the batch goes on.
            if (length > max_datagram || (batch.messages[i].msg_hdr.msg_flags & MSG_TRUNC))
                warning_printf("Packet too long, length=%d\n", length);
            else
                deliver(batch.buffers[i].data(), length, batch.senders[i]);
        }
        if (received < receive_batch)
            return true;
    }
}

// Without a script handler or a packet variable the target stays null and only the script part is
// skipped.
void VyrUdpIf::deliver(const uint8_t *data, int length, const sockaddr_in &from)
{
    VyrScriptRuntime *runtime = m_packet_handler ? VyrScriptRuntime::of(this) : nullptr;
    uint8_t *target =
        runtime && m_this_udp_packet >= 0 ? runtime->machine()->data_pointer(m_this_udp_packet, packet_size) : nullptr;
    if (target) {
        // In the order of the script struct, 32 bytes up to data_at. Addresses stay in network
        // order, as udpSendPacket expects them, and ports are in host order, so a handler can copy
        // the source fields to the destination fields to answer.
        const int32_t fields[] = {int32_t(from.sin_addr.s_addr),
                                  ntohs(from.sin_port),
                                  int32_t(m_bound.sin_addr.s_addr),
                                  ntohs(m_bound.sin_port),
                                  0,
                                  0,
                                  0,
                                  length};
        std::memcpy(target, fields, sizeof fields);
        // Only length bytes are written. After a datagram of 100 bytes, one of 10 leaves bytes 10
        // to 99 as they were, so a handler must go by length.
        std::memcpy(target + data_at, data, size_t(length));
        ScriptRunLock lock(*this);
        runtime->run_function(m_packet_handler->function_id());
    }
    const TimeValue now = get_current_time();
    const bool recorded = record(from, m_bound, data, length, now);
    // The packet is passed only when record() has just filled it; otherwise m_packet still holds
    // an older datagram.
    call_handlers(data, length, now, recorded ? &m_packet : nullptr, ntohs(m_bound.sin_port));
}

bool VyrUdpIf::record(const sockaddr_in &from, const sockaddr_in &to, const uint8_t *data, int length,
                      const TimeValue &time)
{
    // Counted always, so that a window opened later numbers on; made only for a window that shows it.
    if (!m_packet_source.has_listeners()) {
        ++m_packet_counter;
        return false;
    }
    begin_packet(m_packet, m_packet_counter, time);
    m_packet.set_int_field(0, m_packet_counter);
    char text[16];
    // Fills a pair of fields, the address text and the port after it: 1 and 2 for the sender, 3
    // and 4 for the destination.
    const auto put_address = [&](int field, const sockaddr_in &address) {
        format_udp_address(text, address.sin_addr.s_addr);
        m_packet.set_string_field(field, text);
        m_packet.set_int_field(field + 1, ntohs(address.sin_port));
    };
    put_address(1, from);
    put_address(3, to);
    m_packet.set_data_field(5, data, length);
    m_packet_source.notify_listeners(m_packet);
    return true;
}

// --- Sending ---------------------------------------------------------------------------------

int VyrUdpIf::send_data(const uint8_t *data, int length)
{
    return send_datagram(m_remote, data, length);
}

int VyrUdpIf::send_to(uint32_t address, uint32_t port, const uint8_t *data, int length)
{
    // Port 0 falls back to the configured remote port, for example 9000. The address has no such
    // fallback and is used as given.
    m_alternative = socket_address(address, port != 0 ? port : m_remote_port);
    return send_datagram(m_alternative, data, length);
}

int VyrUdpIf::send_datagram(const sockaddr_in &to, const uint8_t *data, int length)
{
    if (m_socket < 0 || length < 0 || length > max_datagram)
        return -1;
    // Recorded before the send, so the trace also shows a datagram that the system then refuses.
    record(m_bound, to, data, length, get_current_time());
    const ssize_t sent =
        ::sendto(m_socket, data, size_t(length), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return sent < 0 ? -1 : int(sent);
}
