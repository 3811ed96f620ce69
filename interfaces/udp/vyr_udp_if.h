#pragma once
// The UDP interface: a datagram socket whose received datagrams run the
// script's "on UdpPacket" handler, natives through which scripts send to the
// configured remote address or one of their choice, and every datagram in
// both directions recorded as a packet for the packet trace windows.
#include "core/vyr_packet.h"
#include "core/vyr_signal_if.h"
#include "interfaces/packet_if_support.h"
#include "platform/receive_gate.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class ScriptTrigger;

// Address text to address: up to four dot-separated decimal numbers
// (other characters inside a number are skipped), the first in the lowest
// byte, as a network-order address lies in memory.
uint32_t udp_address_from_text(const QString &text);
// "%d.%d.%d.%d" of a network-order address; the second writes it into 16
// characters without allocating.
QString udp_address_text(uint32_t address);
void format_udp_address(char (&text)[16], uint32_t address);

class VyrUdpIf : public VyrSignalIf
{
public:
    static constexpr int max_datagram = 8192;
    // Script trigger kind of the UdpPacket handler.
    static constexpr uint32_t packet_trigger = 32;
    // Layout of the script's UdpPacket.
    static constexpr int32_t source_ip_at = 0;
    static constexpr int32_t source_port_at = 4;
    static constexpr int32_t dest_ip_at = 8;
    static constexpr int32_t dest_port_at = 12;
    static constexpr int32_t length_at = 28;
    static constexpr int32_t data_at = 32;
    static constexpr int32_t packet_size = data_at + max_datagram;
    // Datagrams taken from the socket in one call.
    static constexpr int receive_batch = 16;

    VyrUdpIf(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrUdpIf() override;

    // Null group: a new interface. Otherwise the keys, with their defaults
    // for a configuration that lacks them.
    void read_configuration(QtbConfigGroup *group);

    int basic_definitions() override;
    int script_struct_type(const char *name, void *parser_context) override;
    int prepare_start() override;
    int startup() override;
    int stop() override;
    int cyclic() override;
    void write_configuration(QtbConfig &config) override;
    bool configure(QWidget *parent) override;
    int packet_source_count() const override { return 1; }
    VyrPacketSource *packet_source(int) const override { return &m_packet_source; }

    // Settings.
    const QString &remote_address() const { return m_remote_address; }
    const QString &local_address() const { return m_local_address; }
    uint32_t remote_port() const { return m_remote_port; }
    uint32_t local_port() const { return m_local_port; }
    bool remote_port_valid() const { return m_remote_port_valid; }
    bool local_port_valid() const { return m_local_port_valid; }
    void set_remote(const QString &address, uint32_t port, bool valid);
    void set_local(const QString &address, uint32_t port, bool valid);

    // While running: the socket (-1 otherwise) and the address it is bound to.
    int socket_fd() const { return m_socket; }
    // The gate before the socket: the thread waits on it, and a command that
    // waits for its reply (a calibration master's) closes it and takes the
    // datagrams itself with wait_for_datagrams(), on its own thread.
    platform::ReceiveGate &receive_gate() { return m_gate; }
    // For the thread that closed the gate: waits up to timeout_us for a
    // datagram and delivers it and every one behind it. False once the
    // socket is closed (or closing).
    bool wait_for_datagrams(int64_t timeout_us);
    const sockaddr_in &bound_address() const { return m_bound; }
    // The natives: send the bytes to the remote address, or to the address
    // and port given (port 0: the remote port). The bytes sent, or -1.
    int send_data(const uint8_t *data, int length);
    int send_to(uint32_t address, uint32_t port, const uint8_t *data, int length);

    // The packet layout of every UDP interface.
    static const VyrPacketLayout &packet_layout();

private:
    // Takes and delivers the datagrams that wait; `first_flags` are the
    // first read's (MSG_DONTWAIT, or MSG_WAITFORONE to wait up to the read
    // timeout). The caller holds the gate's reading lock. False when the
    // socket is closing or failed.
    bool take_datagrams(int first_flags);
    int send_datagram(const sockaddr_in &to, const uint8_t *data, int length);
    void deliver(const uint8_t *data, int length, const sockaddr_in &from);
    // Counts the datagram and, while a window listens to the packet source,
    // makes its packet and hands it on: true when it made one (m_packet).
    bool record(const sockaddr_in &from, const sockaddr_in &to, const uint8_t *data, int length, const TimeValue &time);
    void close_socket();

    QString m_remote_address = QStringLiteral("255.255.255.255");
    uint32_t m_remote_port = 9000;
    QString m_local_address = QStringLiteral("0.0.0.0");
    uint32_t m_local_port = 0;
    bool m_local_port_valid = false;
    bool m_remote_port_valid = false;

    int32_t m_this_udp_packet = -1;
    ScriptTrigger *m_packet_handler = nullptr; // found at start

    // Blocking, so that a command can sleep inside its read; every other
    // read and send passes MSG_DONTWAIT.
    int m_socket = -1;
    // Set before the socket is shut down to close it: a read it wakes ends.
    std::atomic<bool> m_closing{false};
    platform::ReceiveGate m_gate;
    sockaddr_in m_remote{};
    sockaddr_in m_alternative{};
    sockaddr_in m_bound{};

    mutable VyrPacketSource m_packet_source;
    VyrPacket m_packet;
    uint32_t m_packet_counter = 0;

    // The receive buffers of one batch, made once.
    struct Batch;
    std::unique_ptr<Batch> m_batch;
};

// What configure needs of the settings dialog; the interface widgets
// install the factory.
class VyrUdpSettingsDialog : public VyrScriptSettingsDialog
{
public:
    virtual void set_remote(const QString &address, uint32_t port, bool valid) = 0;
    virtual void set_local(const QString &address, uint32_t port, bool valid) = 0;
    virtual QString remote_address() const = 0;
    virtual uint32_t remote_port() const = 0;
    virtual bool remote_port_valid() const = 0;
    virtual QString local_address() const = 0;
    virtual uint32_t local_port() const = 0;
    virtual bool local_port_valid() const = 0;
};
using VyrUdpSettingsDialogFactory = std::unique_ptr<VyrUdpSettingsDialog> (*)(QWidget *parent);
void set_udp_settings_dialog_factory(VyrUdpSettingsDialogFactory factory);
