#pragma once
// What binds the calibration masters and the description readers to the
// diagnostics interface: masters that send through it, the handler that the
// borrowed CAN or UDP interface calls with the ECU's packets, and the log
// sink that writes into the interface's log.
#include "core/description_log_sink.h"
#include "core/vyr_signal_if.h"
#include "diag/calibration/ccp_master.h"
#include "diag/calibration/xcp_master.h"

class VyrCanIf;
class VyrDiagIf;
class VyrUdpIf;

class DiagXcpMaster : public XcpMaster
{
public:
    explicit DiagXcpMaster(VyrDiagIf *owner) : XcpMaster(0), m_owner(owner) {}
    int send(const uint8_t *data, int length) override;
    // The GET_ID text of that type, so that the start names the ECU as it
    // does with CCP; null when the slave gave none.
    const char *identification(int index) const override;

private:
    VyrDiagIf *m_owner;
};

class DiagCcpMaster : public CcpMaster
{
public:
    explicit DiagCcpMaster(VyrDiagIf *owner) : m_owner(owner) {}
    int send(const uint8_t *data, int length) override;

private:
    VyrDiagIf *m_owner;
};

// The UDP interface as the medium whose datagrams a waiting command reads
// itself, inside a blocking read: its thread is kept off the socket
// meanwhile, so the reply wakes the command alone. The datagrams go the
// interface's one road (its handlers, scripts and windows), on the command's
// thread.
class UdpResponseReader : public CalProtocolHandler::ResponseReader
{
public:
    explicit UdpResponseReader(VyrUdpIf *udp) : m_udp(udp) {}
    bool take_over() override;
    void hand_back() override;
    bool read_packets(int64_t timeout_us) override;

private:
    VyrUdpIf *m_udp;
};

// The CAN interface as the medium whose frames a waiting command reads
// itself, while the interface reads a queue of its own behind an event (else
// its thread hands the reply over). The frames go the interface's one road
// (trace, scripts, handlers), on the command's thread.
class CanResponseReader : public CalProtocolHandler::ResponseReader
{
public:
    explicit CanResponseReader(VyrCanIf *can) : m_can(can) {}
    bool take_over() override;
    void hand_back() override;
    bool read_packets(int64_t timeout_us) override;

private:
    VyrCanIf *m_can;
};

// Hands every packet of its key to the master, on the carrier's receive thread.
class DiagFrameHandler : public VyrSignalIfHandler
{
public:
    DiagFrameHandler(CalProtocolHandler *master, uint32_t id) : VyrSignalIfHandler(id), m_master(master) {}
    int on_frame(const uint8_t *data, int length, const TimeValue &time, const void *record) override;

private:
    CalProtocolHandler *m_master;
};

class DiagLogSink : public DescriptionLogSink
{
public:
    static constexpr int max_text = 1024;
    explicit DiagLogSink(VyrSignalIf *owner) : m_owner(owner) {}
    void debug(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void info(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void warning(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void error(const char *format, ...) override __attribute__((format(printf, 2, 3)));

private:
    enum class Level { debug, info, warning, error };
    void write(Level level, const char *format, va_list args);
    VyrSignalIf *m_owner;
};
