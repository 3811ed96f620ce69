#pragma once
// The USB interface: bulk packets with one device through the USB bulk
// library. Each received packet runs the script's "on UsbPacket" handler,
// a lost device runs "on Disconnect", scripts send and reconnect, and every
// packet is recorded for the packet trace windows.
#include "core/vyr_packet.h"
#include "core/vyr_signal_if.h"
#include "interfaces/packet_if_support.h"
#include "interfaces/usb/bulk_usb_driver.h"
#include "platform/event.h"

#include <QStringList>

#include <array>
#include <atomic>
#include <memory>

class ScriptTrigger;

class VyrUsbIf : public VyrSignalIf
{
public:
    enum State { state_open = 0, state_closed = 1, state_error = 2, state_no_driver = 3 };
    static constexpr int max_packet = 1024;
    // Script trigger kinds and numbers of the handlers.
    static constexpr uint32_t packet_trigger = 32;
    static constexpr uint32_t disconnect_trigger = 8;
    static constexpr uint32_t disconnect_number = 1001;
    // Layout of the script's UsbPacket.
    static constexpr int32_t endpoint_at = 0;
    static constexpr int32_t length_at = 4;
    static constexpr int32_t data_at = 24;
    static constexpr int32_t packet_size = data_at + max_packet;

    VyrUsbIf(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrUsbIf() override;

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

    const QString &device_name() const { return m_device_name; }
    void set_device_name(const QString &name) { m_device_name = name; }
    int state() const { return m_state.load(); }
    // Null when the library could not be bound.
    BulkUsbDriver *driver() const { return m_driver.get(); }

    // The natives: -1 unless open; else the driver's write status.
    int send_data(const uint8_t *data, int length);
    // Closes the device and opens it again as at start: 0, or -1.
    int reconnect();

    static const VyrPacketLayout &packet_layout();

private:
    // Opens the device and hands it the notification event: 0, or -1 after
    // logging the failure with the format.
    int open_device(const char *failure_format);
    void deliver(const uint8_t *data, int length, int endpoint);
    void record(const uint8_t *data, int length, const TimeValue &time);

    QString m_device_name;
    std::unique_ptr<BulkUsbDriver> m_driver;
    std::atomic<int> m_state{state_closed};
    int32_t m_this_usb_packet = -1;
    ScriptTrigger *m_packet_handler = nullptr;
    ScriptTrigger *m_disconnect_handler = nullptr;
    platform::Event m_event;

    mutable VyrPacketSource m_packet_source;
    VyrPacket m_packet;
    uint32_t m_packet_counter = 0;
    std::array<uint8_t, max_packet> m_buffer{};
};

class VyrUsbSettingsDialog : public VyrScriptSettingsDialog
{
public:
    // Fills the device list and selects the name in it.
    virtual void set_devices(const QStringList &names, const QString &current) = 0;
    virtual QString device_name() const = 0;
};
using VyrUsbSettingsDialogFactory = std::unique_ptr<VyrUsbSettingsDialog> (*)(QWidget *parent);
void set_usb_settings_dialog_factory(VyrUsbSettingsDialogFactory factory);
