#pragma once
// The raw serial interface ("RawSerial"): a plain serial port for scripts.
// Every received byte runs the script's "on SerialChar" handler in the
// interface's realtime thread; breaks and changes of CTS, DSR and RING run
// their handlers through the output queue; scripts send bytes and switch
// RTS and DTR. The port thread (VyrRawSerialIo) does the port's I/O.
#include "interfaces/serial/vyr_raw_serial_io.h"
#include "interfaces/serial/vyr_serial_interface.h"

#include <memory>

class VyrRawSerial : public VyrSerialInterface, private VyrRawSerialIoOwner
{
public:
    // The kind of the script triggers of the line and character handlers,
    // and their numbers.
    static constexpr uint32_t handler_kind = 8;
    static constexpr int serial_char = 1000;

    VyrRawSerial(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrRawSerial() override;

    // Null when the interface is no raw serial interface.
    static VyrRawSerial *of(VyrSignalIf *signal_if);
    static const char *prelude();

    // Reads the configuration group (null for a new interface).
    void read_configuration(QtbConfigGroup *group);

    int basic_definitions() override;
    int script_struct_type(const char *name, void *parser_context) override;
    int startup() override;
    int stop() override;
    int cyclic() override;
    void write_configuration(QtbConfig &config) override;
    bool configure(QWidget *parent) override;

    VyrRawSerialIo &io() { return m_io; }

private:
    void line_event(int number, int value) override;
    void io_message(const std::string &text) override;

    VyrRawSerialIo m_io{this};
    // The function of the SerialChar handler, 0 when the script has none;
    // read by the interface's thread.
    int m_char_handler = 0;
};
