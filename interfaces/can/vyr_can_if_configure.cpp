// The settings dialog of a CAN interface: configure fills it from the
// interface, runs it and on acceptance takes every setting back.
#include "core/vyr_signal_if_notification.h"
#include "interfaces/can/can_settings_dialog.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/hardware/can_hw_provider.h"
#include "interfaces/packet_if_support.h"

namespace {

// Lets the user edit a CAN interface's settings in a dialog made by a registered factory. The
// factory pointer is shared by all interfaces and must be set before configure can show anything.
// Configure loads the members into the dialog, runs it, then compares what comes back with the
// members. One flag gathers the differences and decides both the change notification and the
// return value.
VyrCanSettingsDialogFactory s_can_dialog_factory = nullptr;

} // namespace

void set_can_settings_dialog_factory(VyrCanSettingsDialogFactory factory)
{
    s_can_dialog_factory = factory;
}

// Without a factory the result is null, which configure answers like a cancelled dialog.
std::unique_ptr<VyrCanSettingsDialog> make_can_settings_dialog(QWidget *parent)
{
    return s_can_dialog_factory ? s_can_dialog_factory(parent) : nullptr;
}

bool VyrCanIf::configure(QWidget *parent)
{
    CANhwProviderList::global().enumerate_all_channels();
    std::unique_ptr<VyrCanSettingsDialog> dialog = make_can_settings_dialog(parent);
    if (!dialog)
        return false;
    dialog->set_caption(QStringLiteral("CAN Interface Configuration - %1").arg(QString::fromStdString(name())));
    dialog->set_canfd_mode(m_canfd_mode);
    dialog->set_brs_timing(m_canfd_enabled, m_brs_clock, m_brs_prescaler, m_brs_tseg1, m_brs_tseg2, m_brs_sjw);
    dialog->set_timing(m_bitrate, m_tseg1, m_tseg2, m_sjw, m_samples);
    dialog->set_silent(m_silent_mode);
    dialog->select_channel(m_channel_name, m_channel_user_name);
    dialog->show_script_file(script_file());
    for (const QString &file : m_database_files)
        dialog->add_database_file(file);
    dialog->set_interface(this);
    // Active first: an inactive dialog unchecks the connection it disables.
    dialog->set_active(active());
    dialog->set_connect_to(m_connect_to_channel);
    dialog->set_filters(&m_filter_std, &m_filter_ext);
    dialog->set_protocol_plugin(m_protocol_plugin_name);
    // A rejected dialog leaves before any setting is taken back, so false means either no
    // acceptance or nothing changed.
    if (!dialog->run())
        return false;

    bool changed = false;
    // Captures the flag by reference, so that every setting taken below reports into the same one.
    auto take = [&changed](auto &setting, const auto &value) { take_setting(changed, setting, value); };
    // The active state is changed through its setter, so the comparison works on a local copy.
    bool is_active = active();
    take(is_active, dialog->active());
    set_active(is_active);
    take(m_bitrate, dialog->bitrate());
    take(m_tseg1, dialog->tseg1());
    take(m_tseg2, dialog->tseg2());
    take(m_sjw, dialog->sjw());
    take(m_samples, dialog->samples());
    take(m_canfd_enabled, dialog->canfd_enabled());
    take(m_canfd_mode, dialog->canfd_mode());
    take(m_brs_clock, dialog->brs_clock());
    take(m_brs_prescaler, dialog->brs_prescaler());
    take(m_brs_tseg1, dialog->brs_tseg1());
    take(m_brs_tseg2, dialog->brs_tseg2());
    take(m_brs_sjw, dialog->brs_sjw());
    take(m_silent_mode, dialog->silent());
    take(m_connect_to_channel, dialog->connect_to());

    QString user_name;
    // Also fills user_name, so it has to run before that name is taken below.
    const QString channel = dialog->channel(user_name);
    if (channel != m_channel_name) {
        set_channel_name(channel);
        changed = true;
    }
    take(m_channel_user_name, user_name);
    const QString plugin = dialog->protocol_plugin();
    if (plugin != m_protocol_plugin_name) {
        set_protocol_plugin_name(plugin);
        changed = true;
    }
    // The dialog's filters go into copies, because differs needs the old members intact until both
    // comparisons are done.
    VyrAcceptanceFilter standard = m_filter_std;
    VyrAcceptanceFilter extended = m_filter_ext;
    dialog->get_filters(standard, extended);
    if (standard.differs(m_filter_std) || extended.differs(m_filter_ext))
        changed = true;
    m_filter_std.assign(standard);
    m_filter_ext.assign(extended);

    QStringList databases;
    for (int i = 0; i < dialog->database_file_count(); ++i)
        databases << dialog->database_file(i);
    // The list comparison respects order, so the same files in another order are loaded again too.
    // The member is assigned first because load_databases reads its file names from it.
    if (databases != m_database_files) {
        m_database_files = databases;
        load_databases();
        changed = true;
    }
    // Compiled again also when the last compile failed and nothing changed:
    // the user may have mended the script in the meantime.
    if (take_script_file(this, dialog->script_file()))
        changed = true;

    // Sent last, so that listeners find all the new settings in place.
    if (changed && notification())
        emit notification()->interface_configuration_changed(QString::fromStdString(make_id()));
    return changed;
}
