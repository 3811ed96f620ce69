// The network databases of a CAN interface: loading the description files,
// the interface signal_records bound to the database signal_records, the send buffers of
// the database messages, and the database signal_records' values written by
// scripts and windows.
#include "core/candb_cluster.h"
#include "core/candb_message_data.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_list.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/database_binding.h"
#include "interfaces/hardware/can_hw_provider.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

constexpr int classic_send_buffer = 8;

} // namespace

void VyrCanIf::set_databases(std::unique_ptr<CANdbCluster> databases)
{
    std::lock_guard<std::mutex> decoding(m_database_mutex);
    m_databases.swap(databases);
}

int VyrCanIf::load_databases()
{
    // The load rebinds the database signals: whoever lists them lets go first.
    if (notification())
        notification()->notify_signal_reload_start(QString::fromStdString(make_id()));
    // The schedule tables go first: the active one leaves the wheel before
    // the networks and buffers its steps use are freed.
    m_lin_schedule.clear();
    // The receive thread decodes no frame with the networks being replaced
    // or with the signals being bound to them again.
    std::lock_guard<std::mutex> decoding(m_database_mutex);
    {
        std::lock_guard<std::mutex> lock(m_send_buffer_mutex);
        m_databases.reset();
        m_send_buffers->clear();
    }

    std::vector<std::string> lost;
    detach_database_signals(*this, lost);
    const int result = read_database_files(*this, m_database_files, m_database_times, m_databases, false);
    if (m_databases)
        bind_database_signals(*this, *m_databases, lost, SignalRecord::Input, [this](CANdbMessage &db_message) {
            CANdbMessageData *buffer = m_send_buffers->find_or_add(
                db_message.id, std::clamp(int(db_message.dlc), classic_send_buffer, VyrCanMessage::max_data));
            buffer->set_message(&db_message);
        });
    if (m_databases && m_lin_mode && m_protocol_mode == 0)
        m_lin_schedule.build(*m_databases, *m_send_buffers);
    report_reloaded_signals(*this, lost);
    return result;
}

void VyrCanIf::observe_database_signals(bool observe)
{
    ::observe_database_signals(signal_entries(), observe);
}

SignalRecord *VyrCanIf::new_signal(const char *name, uint32_t flags)
{
    return flags & SignalRecord::DatabaseBound ? new_database_signal(name, flags)
                                               : VyrSignalIf::new_signal(name, flags);
}

int VyrCanIf::write_script_signal(VyrSignalEntry *entry, const SignalValue &value)
{
    return write_database_signal(*this, m_send_buffers.get(), &m_send_buffer_mutex, entry, value);
}

int VyrCanIf::check_script_file_modified(QWidget *parent)
{
    CANhwProviderList::global().enumerate_all_channels();
    if (find_channel() < 0)
        return -1;
    // A reload that fails leaves its messages and the start goes on.
    if (const int result = check_database_files(parent, m_database_files, m_database_times, [this] {
            load_databases();
            return 0;
        }))
        return result;
    return VyrSignalIf::check_script_file_modified(parent);
}

bool VyrCanIf::has_script_file() const
{
    return !m_database_files.isEmpty() || VyrSignalIf::has_script_file();
}

int VyrCanIf::reload_script()
{
    if (!m_database_files.isEmpty()) {
        if (const int result = load_databases())
            return result;
    }
    return VyrSignalIf::reload_script();
}

void VyrCanIf::rebase_script_file_path(const QString &old_dir, const QString &new_dir)
{
    for (QString &file : m_database_files)
        if (QFileInfo(file).isRelative())
            file = QDir(old_dir).absoluteFilePath(file);
    VyrSignalIf::rebase_script_file_path(old_dir, new_dir);
}
