#pragma once
// The serial target interface ("Serial"): talks to the monitor program of a
// target (an ECU or evaluation board) over a serial line, optionally a
// K-line with echo. Scripts read and write target memory and call target
// routines through seven natives; the target's console text goes to the
// message window.
#include "interfaces/serial/serial_target_port.h"
#include "interfaces/serial/vyr_serial_interface.h"

#include <memory>

class VyrController : public VyrSerialInterface
{
public:
    enum ByteOrder { intel = 0, motorola = 1 };

    VyrController(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrController() override;

    // Null when the interface is no serial target interface.
    static VyrController *of(VyrSignalIf *signal_if);
    static const char *prelude();

    // Reads the configuration group; null sets up a new interface.
    void read_configuration(QtbConfigGroup *group);

    int basic_definitions() override;
    int script_struct_type(const char *, void *) override { return -1; }
    int startup() override;
    int stop() override;
    void write_configuration(QtbConfig &config) override;
    bool configure(QWidget *parent) override;

    bool kline_echo() const { return m_use_kline; }
    void set_kline_echo(bool on) { m_use_kline = on; }
    ByteOrder byte_order() const { return m_byte_order; }
    void set_byte_order(ByteOrder order) { m_byte_order = order; }
    const QString &db_file() const { return m_db_file; }
    const QString &map_file() const { return m_map_file; }

    // The open connection, null while closed.
    SerialTargetPort *port() const { return m_port.get(); }
    // The time-outs of the connections that later starts open.
    void set_port_waits(const SerialTargetPort::Waits &waits) { m_port_waits = waits; }

private:
    bool m_use_kline = true;
    ByteOrder m_byte_order = intel;
    QString m_db_file;
    QString m_map_file;
    std::unique_ptr<SerialTargetPort> m_port;
    SerialTargetPort::Waits m_port_waits;
};
