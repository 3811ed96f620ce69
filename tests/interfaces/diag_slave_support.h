#pragma once
// The diagnostics interface on a UDP interface to the real XCP slave on
// 127.0.0.1, with the A2L file the slave writes and an entity list, and the
// measurement passes in the shell's order: for the tests of the interface's
// signals and of the windows that show them. Link vyr_diagif.
#include "core/vyr_signal_if_type.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "settings/qtb_config.h"
#include "tests/diag/xcp_peer.h"
#include "tests/common/vyr_test_shell.h"
#include "tests/common/eventually.h"

#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace diag_test {

// An entry of the entity list: rate below 0 and null raster for none.
struct Entity
{
    const char *name;
    int rate;
    const char *raster;
};

class SlaveInterfaces
{
public:
    explicit SlaveInterfaces(vyr_test::VyrTestShell &shell) : m_shell(shell) {}
    ~SlaveInterfaces() { stop(); }

    // Starts the slave and lets it complete its A2L file (at its first
    // CONNECT); false, with the reason, when it cannot run.
    bool start_slave(std::string &why)
    {
        if (!slave.start(why))
            return false;
        // A busy machine may hold the slave back beyond the master's timeout:
        // its first CONNECT is tried for ten seconds.
        xcp_peer::UdpMaster first;
        bool answered = false;
        if (first.open(slave.port())) {
            const QDeadlineTimer deadline(vyr_test::patience.count());
            do
                answered = first.connect() == 0;
            while (!answered && !deadline.hasExpired());
        }
        if (!answered || first.disconnect() != 0) {
            why = "the XCP slave does not answer";
            return false;
        }
        if (!slave.wait_for_a2l()) {
            why = "the XCP slave wrote no whole A2L file";
            return false;
        }
        return true;
    }

    // `more_settings` adds keys to the diagnostics interface's settings.
    void make(const std::vector<Entity> &entities,
              const std::function<void(QtbConfigGroup &)> &more_settings = nullptr)
    {
        QtbConfigGroup udp_group;
        udp_group.write_bool("active", true);
        udp_group.write_string("remote_ip_address", QStringLiteral("127.0.0.1"));
        udp_group.write_int("remote_port_number", slave.port());
        udp.reset(
            static_cast<VyrUdpIf *>(create_signal_if("Udp", &udp_group, &m_shell, &m_shell.notification).release()));
        udp->set_local(QStringLiteral("127.0.0.1"), 0, true);

        QtbConfigGroup diag_group;
        diag_group.write_bool("active", true);
        diag_group.write_string("channel_name", QString::fromStdString(udp->make_id()));
        diag_group.write_string("db_file_0", slave.a2l_path());
        QtbConfigGroup *list = diag_group.add_group("entity_ref_list");
        for (const Entity &entity : entities) {
            QtbConfigGroup *entry = list->add_group("entity");
            entry->write_string("name", QString::fromLatin1(entity.name));
            if (entity.rate >= 0)
                entry->write_int("rate", entity.rate);
            if (entity.raster)
                entry->write_string("raster", QString::fromLatin1(entity.raster));
        }
        if (more_settings)
            more_settings(diag_group);
        diag.reset(
            static_cast<VyrDiagIf *>(create_signal_if("Diag", &diag_group, &m_shell, &m_shell.notification).release()));
    }

    // The shell's passes: prepare_start, startup, start, the carrier (rank 0)
    // before the diagnostics interface (rank 10), which drives the wheel of
    // the polling timers. As in the shell, the wheel starts each measurement
    // at time 0: left at the end of the last one, it would hold the timers
    // back until the new measurement's clock caught up with it.
    int start()
    {
        udp->prepare_start();
        diag->prepare_start();
        m_shell.wheel.set_time(0);
        diag->set_timer(&m_shell.wheel, true);
        if (udp->startup() != 0)
            return -1;
        if (const int result = diag->startup())
            return result;
        udp->start();
        diag->start();
        return 0;
    }
    // The 16-bit word at the address as another master reads it from the
    // slave (little-endian, as the slave is); -1 when it cannot.
    int word_read_by_another_master(uint32_t address)
    {
        xcp_peer::UdpMaster other;
        uint16_t word = 0;
        if (!other.open(slave.port()) || other.connect() != 0)
            return -1;
        const int result = other.upload(address, 0, 2, reinterpret_cast<uint8_t *>(&word));
        other.disconnect();
        return result == 0 ? word : -1;
    }

    // The bytes at the address as another master reads them; empty when it cannot.
    std::vector<uint8_t> bytes_read_by_another_master(uint32_t address, uint8_t extension, size_t size)
    {
        xcp_peer::UdpMaster other;
        std::vector<uint8_t> bytes(size);
        if (!other.open(slave.port()) || other.connect() != 0)
            return {};
        const int result = other.upload(address, extension, uint32_t(size), bytes.data());
        other.disconnect();
        return result == 0 ? bytes : std::vector<uint8_t>();
    }
    bool written_by_another_master(uint32_t address, uint8_t extension, const std::vector<uint8_t> &bytes)
    {
        xcp_peer::UdpMaster other;
        if (!other.open(slave.port()) || other.connect() != 0)
            return false;
        const int result = other.download(address, extension, uint32_t(bytes.size()), bytes.data());
        other.disconnect();
        return result == 0;
    }

    void stop()
    {
        if (diag)
            diag->stop();
        if (udp)
            udp->stop();
    }

    xcp_peer::Slave slave;
    std::unique_ptr<VyrUdpIf> udp;
    std::unique_ptr<VyrDiagIf> diag;

private:
    vyr_test::VyrTestShell &m_shell;
};

} // namespace diag_test
