/*
 * Sets up a CAN interface with LIN defaults and lets the user edit it through a dialog made by a
 * registered factory. configure copies the interface's settings into the dialog, runs it, and on
 * acceptance takes back only the values that differ; a difference is announced through the
 * notification object. The factory must be registered before configure is called, otherwise there
 * is no dialog and configure returns false.
 */
#include "interfaces/can/vyr_lin_if.h"

#include "core/vyr_signal_if_notification.h"
#include "interfaces/can/lin_settings_dialog.h"
#include "interfaces/hardware/can_hw_provider.h"
#include "interfaces/packet_if_support.h"

namespace {

VyrLinSettingsDialogFactory s_lin_dialog_factory = nullptr;

} // namespace

void set_lin_settings_dialog_factory(VyrLinSettingsDialogFactory factory)
{
    s_lin_dialog_factory = factory;
}

std::unique_ptr<VyrLinSettingsDialog> make_lin_settings_dialog(QWidget *parent)
{
    return s_lin_dialog_factory ? s_lin_dialog_factory(parent) : nullptr;
}

VyrLinIf::VyrLinIf(QObject *owner, VyrSignalIfNotification *notification) : VyrCanIf("LIN", owner, notification)
{
    // Defaults only: create_lin reads the stored configuration after construction, so values found
    // there can replace them.
    set_protocol_mode(1);
    set_lin_break_length(0);
    set_subsystem_bitrate(20000);
    set_bit_timing(500000, 5, 2, 1, 1);
    set_silent_mode(false);
}

VyrLinIf::~VyrLinIf() = default;

bool VyrLinIf::configure(QWidget *parent)
{
    // Listed anew so that the dialog can choose among the channels present now.
    CANhwProviderList::global().enumerate_all_channels();
    std::unique_ptr<VyrLinSettingsDialog> dialog = make_lin_settings_dialog(parent);
    if (!dialog)
        return false;
    dialog->set_caption(QStringLiteral("LIN Interface Configuration - %1").arg(QString::fromStdString(name())));
    dialog->set_lin_bitrate(subsystem_bitrate());
    dialog->set_break_length(lin_break_length());
    dialog->set_operation_mode(protocol_mode());
    dialog->select_channel(channel_name(), channel_user_name());
    dialog->show_script_file(script_file());
    dialog->set_enhanced_csum(enable_enhanced_csum());
    dialog->set_enhanced_csum_mask(enhanced_csum_mask());
    for (const QString &file : database_files())
        dialog->add_database_file(file);
    dialog->set_interface(this);
    // Active first: an inactive dialog unchecks the connection it disables.
    dialog->set_active(active());
    dialog->set_connect_to(connect_to_channel());
    // This method has written no setting so far, so a cancelled dialog leaves nothing to undo.
    if (!dialog->run())
        return false;

    bool changed = false;
    // Calls the setter only on a difference: accepting an untouched dialog leaves changed false,
    // and no notification goes out.
    auto take = [&changed](auto current, auto value, auto set) {
        if (current != value) {
            set(value);
            changed = true;
        }
    };
    take(active(), dialog->active(), [this](bool v) { set_active(v); });
    // The tables exist only in master mode: a new mode builds them anew.
    const bool mode_changed = protocol_mode() != dialog->operation_mode();
    // mode_changed is computed before this line, because afterwards both sides would be equal.
    take(protocol_mode(), dialog->operation_mode(), [this](int v) { set_protocol_mode(v); });
    take(subsystem_bitrate(), dialog->lin_bitrate(), [this](int v) { set_subsystem_bitrate(v); });
    take(lin_break_length(), dialog->break_length(), [this](int v) { set_lin_break_length(v); });
    take(enhanced_csum_mask(), dialog->enhanced_csum_mask(), [this](const QString &v) { set_enhanced_csum_mask(v); });
    take(enable_enhanced_csum(), dialog->enhanced_csum_enabled(), [this](bool v) { set_enable_enhanced_csum(v); });
    take(connect_to_channel(), dialog->connect_to(), [this](const QString &v) { set_connect_to_channel(v); });
    QString user_name;
    // channel() also fills user_name, so it must run before user_name is compared.
    const QString channel = dialog->channel(user_name);
    take(channel_name(), channel, [this](const QString &v) { set_channel_name(v); });
    take(channel_user_name(), user_name, [this](const QString &v) { set_channel_user_name(v); });

    QStringList databases;
    for (int i = 0; i < dialog->database_file_count(); ++i)
        databases << dialog->database_file(i);
    // A new mode alone reloads the same files; changed is then already true from the take of the
    // mode above.
    if (databases != database_files() || mode_changed) {
        changed = changed || databases != database_files();
        set_database_files(databases);
        load_databases();
    }
    if (take_script_file(this, dialog->script_file()))
        changed = true;

    if (changed && notification())
        emit notification()->interface_configuration_changed(QString::fromStdString(make_id()));
    return changed;
}
