#pragma once
// The CCP ECU of the tests and the benchmarks: tests/tools/ccp_ecu.py run as
// its own process on the vrbus daemon of this program's runtime directory,
// stopped by its process id, which also answers XCP on CAN on identifiers of
// its own; and the CCP master's carrier, a CAN interface
// on the same daemon: `send` goes out through its send_message, and a
// handler on the DTO identifier feeds `receive` from the interface's thread.
#include "core/vyr_signal_if.h"
#include "diag/calibration/ccp_master.h"
#include "interfaces/can/vyr_can_if.h"
#include "tests/common/eventually.h"
#include "tests/common/test_paths.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace ccp_ecu {

constexpr uint32_t cro_id = 0x7E0;
constexpr uint32_t dto_id = 0x7E1;
// XCP on CAN: the master's commands and the slave's responses.
constexpr uint32_t xcp_master_id = 0x7F0;
constexpr uint32_t xcp_slave_id = 0x7F1;
// The ECU's identification text (of both protocols), where its memory holds
// it, and the value it counts up every 10 ms.
constexpr const char *identification = "VYR-ECU-CCP21";
constexpr uint32_t identification_address = 0xF000;
constexpr uint32_t counter_address = 0x0100;

class EcuProcess
{
public:
    // Starts the ECU with the further switches; check ready().
    explicit EcuProcess(const QStringList &switches = {})
    {
        m_log = m_dir.filePath("cro.log");
        m_process.setProgram("/usr/bin/python3");
        m_process.setArguments(QStringList{vyr_test::source_dir() + "/tests/tools/ccp_ecu.py", "--log", m_log,
                                           "--cro-id", QString::number(cro_id), "--dto-id", QString::number(dto_id),
                                           "--xcp-master-id", QString::number(xcp_master_id), "--xcp-slave-id",
                                           QString::number(xcp_slave_id)} +
                               switches);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_ready = m_process.waitForStarted(vyr_test::patience_ms) &&
            m_process.waitForReadyRead(vyr_test::patience_ms) && m_process.readLine().trimmed() == "ready";
    }
    ~EcuProcess() { stop(); }
    EcuProcess(const EcuProcess &) = delete;
    EcuProcess &operator=(const EcuProcess &) = delete;

    bool ready() const { return m_ready; }
    qint64 process_id() const { return m_process.processId(); }
    // Ends the process by its id.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(vyr_test::patience_ms)) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(vyr_test::patience_ms);
        }
    }
    // Every CRO and XCP command the ECU took, as its bytes.
    std::vector<std::vector<uint8_t>> commands() const
    {
        std::vector<std::vector<uint8_t>> taken;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return taken;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            std::vector<uint8_t> bytes;
            for (const QByteArray &hex : line.split(' '))
                bytes.push_back(uint8_t(hex.toUInt(nullptr, 16)));
            taken.push_back(bytes);
        }
        return taken;
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QProcess m_process;
    bool m_ready = false;
};

// A CCP master whose CROs go out on a CAN interface and whose CRMs and DTOs
// come from it. Install the handler before the measurement starts.
class CanCcpMaster : public CcpMaster, public VyrSignalIfHandler
{
public:
    explicit CanCcpMaster(VyrCanIf *can) : VyrSignalIfHandler(dto_id), m_can(can) { can->add_handler(this); }
    ~CanCcpMaster() override { m_can->remove_handler(this); }

    int send(const uint8_t *data, int length) override
    {
        VyrCanMessage frame;
        frame.id = cro_id;
        frame.dlc = uint8_t(length);
        std::memcpy(frame.data, data, size_t(length));
        return m_can->send_message(&frame, false) == 0 ? 0 : transmit_error;
    }
    int on_frame(const uint8_t *data, int length, const TimeValue &, const void *) override
    {
        receive(dto_id, data, length);
        return 0;
    }

private:
    VyrCanIf *m_can;
};

} // namespace ccp_ecu
