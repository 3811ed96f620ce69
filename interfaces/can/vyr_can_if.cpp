/*
 * Runs one CAN or LIN interface on a hardware channel, from its saved settings through a
 * measurement. startup picks and opens a channel, may connect it to another interface's channel,
 * sets timing and filters and chooses the handles the thread waits on; go_online and start build
 * on the channel it leaves behind, and stop takes it all down in a fixed order. The channel
 * reports statistics through the static notify, which passes them to the signal entries that
 * startup looked up. A mutex-guarded table of the CAN interfaces gives them their channel numbers
 * and serves the searches for partners and conflicts.
 */
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/packet_if_support.h"

#include "core/candb_cluster.h"
#include "core/candb_message_data.h"
#include "core/path_util.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "core/timer_wheel.h"
#include "core/vyr_app_globals.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "interfaces/can/can_bit_timing.h"
#include "interfaces/can/can_script_binding.h"
#include "interfaces/database_binding.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "interfaces/interface_config_text.h"
#include "interfaces/script_start.h"
#include "interfaces/statistic_signals.h"
#include "platform/event.h"
#include "script/pcode_machine.h"
#include "script/vyr_script_runtime.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

// Requests a statistic and a chip-state report of the interface's channel
// every second, on the thread that advances the timer wheel.
class VyrStatisticTimer : public TimerEntry
{
public:
    VyrStatisticTimer(VyrCanIf *owner, TimerWheel *wheel) : m_owner(owner), m_wheel(wheel) {}

    // The entry puts itself back on the wheel after each report, so it keeps running until
    // cancel_statistic_timer takes it off.
    void fire(uint32_t, uint32_t) override
    {
        m_owner->request_statistics_report();
        m_wheel->schedule(this, VyrCanIf::statistic_period_ms);
    }

    // Cancelling uses the wheel stored here, the one the entry was scheduled on, rather than
    // asking the interface for its current wheel.
    TimerWheel *wheel() const { return m_wheel; }

private:
    VyrCanIf *m_owner;
    TimerWheel *m_wheel;
};

static_assert(int(VyrCanIf::statistic_count) == int(bus_statistic_count) &&
                  int(VyrCanIf::BusStatus) == int(StatisticBusStatus) &&
                  int(VyrCanIf::MessageRate) == int(StatisticMessageRate),
              "the CAN statistics are the bus statistic signals");

namespace {

// Card and transceiver types that the channel start reacts to.
constexpr int card_type_virtual = 1;
// A card of this type counts as both CAN and LIN capable in channel_name_list, but startup refuses
// to open its channel while another interface runs the same one in the other mode.
constexpr int card_type_hybrid = 84;
constexpr int transceiver_none = 0;
constexpr int card_type_can_lin = 2;
constexpr int transceiver_linx_lin = 64;

// The block-all settings of the two acceptance filters.
constexpr uint32_t block_all_std = 4095;
// Used as code and mask alike, each block-all value has one bit more than an identifier of its
// width, so no identifier can match: 4095 is 0xFFF while an 11-bit identifier ends at 0x7FF, and
// this value has 30 bits set while an extended identifier has 29.
constexpr uint32_t block_all_ext = 0x3FFFFFFF;

constexpr int lin_cable_bitrate = 500000;

// Guards the table below, which rebuild_channel_table fills from other threads' point of view in
// one step. An interface's position in the table is its m_message_channel; the table does not own
// the interfaces.
std::mutex table_mutex;
std::vector<VyrCanIf *> can_channel_table;

QString yes_no(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// Returns a copy, so callers walk the list without holding the lock. The mutex is not recursive: a
// loop that kept it locked would hang as soon as its body asked for the table again.
std::vector<VyrCanIf *> can_interfaces()
{
    std::lock_guard<std::mutex> lock(table_mutex);
    return can_channel_table;
}

// A channel name of the older form, "Virtual 0 (Channel 0)", in the form of
// the channel list, "Virtual #1 (Channel 1)"; other names unchanged. Vector's
// channels keep names of the older form: a name that a listed channel has
// stays as it is, so that a saved interface reopens on its own channel.
QString rewrite_old_channel_name(const QString &name)
{
    if (CANhwChannelInfoList::global().find_channel_info(name.toUtf8().constData()) >= 0)
        return name;
    // The first part takes letters only and the channel a single digit. "Virtual 3 (Channel 2)"
    // becomes "Virtual #4 (Channel 3)", while "Virtual 3 (Channel 12)" does not match and is kept.
    static const QRegularExpression old_form(QStringLiteral("^([a-zA-Z]+) ([0-9]+) \\(Channel ([0-9])\\)$"));
    const QRegularExpressionMatch match = old_form.match(name);
    if (!match.hasMatch())
        return name;
    return QStringLiteral("%1 #%2 (Channel %3)")
        .arg(match.captured(1))
        .arg(match.captured(2).toInt() + 1)
        .arg(match.captured(3).toInt() + 1);
}

// The statistic signals are made in the order of BusStatistic and found by
// the codes the channel notifies: both number the statistics alike.
static_assert(int(VyrCanIf::BusLoad) == StatisticBusLoad &&
                  int(VyrCanIf::StandardMessages) == StatisticStandardMessages &&
                  int(VyrCanIf::ExtendedMessages) == StatisticExtendedMessages &&
                  int(VyrCanIf::ErrorFrames) == StatisticErrorFrames && int(VyrCanIf::RxErr) == StatisticRxErr &&
                  int(VyrCanIf::TxErr) == StatisticTxErr && int(VyrCanIf::BusStatus) == StatisticBusStatus &&
                  int(VyrCanIf::MessageRate) == StatisticMessageRate &&
                  int(VyrCanIf::statistic_count) == bus_statistic_count,
              "the channel's statistics codes and the statistic signals' order differ");

} // namespace

// --- Construction and configuration ------------------------------------------------------

VyrCanIf::VyrCanIf(const char *type_name, QObject *owner, VyrSignalIfNotification *notification)
    : VyrSignalIf(type_name, owner, notification),
      m_send_buffers(std::make_unique<CANdbMessageDataTable>(send_buffer_buckets)),
      m_script_binding(std::make_unique<VyrCanScriptBinding>(this)), m_lin_mode(this->type_name() == "LIN" ? 1 : 0)
{
    const std::array<SignalRecord *, bus_statistic_count> statistics = create_statistic_signals(*this);
    std::copy(statistics.begin(), statistics.end(), m_statistic_signals.begin());
    // Needs to run in this constructor's body: only from here on do offered_kinds and the cast in
    // of() see a VyrCanIf. In the base constructor the new interface would not be recognised as
    // one.
    rebuild_channel_table(nullptr);
}

VyrCanIf::~VyrCanIf()
{
    // The thread must not run on into the base part while this part goes.
    if (m_channel || m_statistic_timer || thread_running())
        stop();
    // The base part still exists here, so this interface may still be in the interface list; it is
    // passed along to be left out while the others are renumbered.
    rebuild_channel_table(this);
}

// With a null group the settings stay as they are and only the script, if one is set, is read
// again.
void VyrCanIf::read_configuration(QtbConfigGroup *group)
{
    if (group) {
        read_config_common(group);
        if (QtbConfigGroup *filter = group->get_group("filter_std"))
            m_filter_std.read_config(filter);
        if (QtbConfigGroup *filter = group->get_group("filter_ext"))
            m_filter_ext.read_config(filter);

        m_canfd_mode = group->read_bool("canfd_mode", false) ? 1 : 0;
        const bool brs_enabled = group->read_bool("brs_enabled", false);
        const int brs_sjw = group->read_int("brs_sjw", 1);
        const int brs_tseg2 = group->read_int("brs_tseg2", 1);
        const int brs_tseg1 = group->read_int("brs_tseg1", 2);
        const int brs_prescaler = group->read_int("brs_prescaler", 1);
        const int brs_clock = group->read_int("brs_clock", 80000000);
        // brs_enabled is only the default: a group that has brs_enabled alone takes CAN FD from
        // it, and an explicit canfd_enabled wins. write_configuration saves the same flag under
        // both keys.
        const bool canfd_enabled = group->read_bool("canfd_enabled", brs_enabled);
        set_fd_timing(canfd_enabled, brs_clock, brs_prescaler, brs_tseg1, brs_tseg2, brs_sjw);

        // A LIN channel saves no CAN timing: the cable's CAN side runs at its
        // own (older files still carry it and are read as before).
        const int samples = group->read_int("samples", 1);
        const int sjw = group->read_int("sjw", 1);
        const int tseg2 = group->read_int("tseg2", 2);
        const int tseg1 = group->read_int("tseg1", 5);
        // Together with the other defaults (tseg1 5, tseg2 2, sjw 1, one sample) the LIN default
        // already is a timing that force_lin_cable_timing accepts, so a LIN group without timing
        // causes no warning there.
        const int bitrate = group->read_int("bitrate", m_lin_mode ? lin_cable_bitrate : 1000000);
        set_bit_timing(bitrate, tseg1, tseg2, sjw, samples);

        m_silent_mode = group->read_int("silent_mode", 0) != 0;
        m_protocol_mode = group->read_int("protocol_mode", 1);
        m_subsystem_bitrate = group->read_int("subsystem_bitrate", 20000);
        m_lin_break_length = group->read_int("lin_break_length", 0);
        if (m_lin_mode) {
            m_enhanced_csum_mask = group->read_string("enhanced_csum_mask", QString());
            m_enable_enhanced_csum = group->read_bool("enable_enhanced_csum", false);
        }
        set_protocol_plugin_name(group->read_string("protocol_plugin_name", QString()));

        set_channel_name(rewrite_old_channel_name(group->read_string("channel", QString())));
        m_channel_user_name = group->read_string("channel_user_name", QString());

        m_channel_number = group->read_int("channel_number", -1);
        m_connect_to_channel = group->read_string("connect_to_channel", m_connect_to_channel);
        QString script = read_text_with_twin(group, QStringLiteral("script_file"), QString());
        // signal_file is consulted only when script_file yields nothing; write_configuration saves
        // the name under script_file.
        if (script.isEmpty())
            script = group->read_string("signal_file", QString());
        set_script_file(stored_file_name(script));

        m_database_files = read_database_file_names(*group);
        // The databases are loaded before sclib_init reads the script below; in the other order
        // the script would be read against an interface without them.
        load_databases();
    }
    if (!script_file().isEmpty()) {
        message(QStringLiteral("Reading script file '%1' ...").arg(script_file()).toStdString());
        sclib_init();
    }
}

void VyrCanIf::write_configuration(QtbConfig &config)
{
    QtbConfigGroup *group = write_config_common(config);
    // The bit rate of a LIN channel is its LIN bit rate (subsystem_bitrate);
    // its settings have no CAN timing, silent mode or CAN FD to save.
    if (!m_lin_mode) {
        group->write_int("bitrate", m_bitrate);
        group->write_int("tseg1", m_tseg1);
        group->write_int("tseg2", m_tseg2);
        group->write_int("sjw", m_sjw);
        group->write_int("samples", m_samples);
        group->write_bool("silent_mode", m_silent_mode);
        group->write_int("canfd_mode", m_canfd_mode);
        group->write_bool("brs_enabled", m_canfd_enabled);
        group->write_bool("canfd_enabled", m_canfd_enabled);
        group->write_int("brs_clock", m_brs_clock);
        group->write_int("brs_prescaler", m_brs_prescaler);
        group->write_int("brs_tseg1", m_brs_tseg1);
        group->write_int("brs_tseg2", m_brs_tseg2);
        group->write_int("brs_sjw", m_brs_sjw);
    }
    // The configured name is saved, not m_substitute_channel, so a measurement that ran on a
    // substitute leaves the setting untouched.
    group->write_string("channel", m_channel_name);
    group->write_string("channel_user_name", m_channel_user_name);
    write_text_with_twin(group, QStringLiteral("script_file"), script_file());
    group->write_int("protocol_mode", m_protocol_mode);
    group->write_int("subsystem_bitrate", m_subsystem_bitrate);
    group->write_int("lin_break_length", m_lin_break_length);
    if (m_lin_mode) {
        group->write_string("enhanced_csum_mask", m_enhanced_csum_mask);
        group->write_bool("enable_enhanced_csum", m_enable_enhanced_csum);
    }
    group->write_string("protocol_plugin_name", m_protocol_plugin_name);
    write_database_file_names(*group, m_database_files);
    // Looked up afresh from the name, so the saved number reflects the channel list at the time of
    // saving and not the number that was read.
    m_channel_number = CANhwChannelInfoList::global().find_channel_info(m_channel_name.toLatin1().constData());
    group->write_int("channel_number", m_channel_number);
    group->write_string("connect_to_channel", m_connect_to_channel);
    m_filter_std.write_config(group->add_group("filter_std"));
    m_filter_ext.write_config(group->add_group("filter_ext"));
}

void VyrCanIf::set_bit_timing(int bitrate, int tseg1, int tseg2, int sjw, int samples)
{
    m_bitrate = bitrate;
    m_tseg1 = tseg1;
    m_tseg2 = tseg2;
    m_sjw = sjw;
    m_samples = samples;
}

void VyrCanIf::set_fd_timing(bool enabled, int clock, int prescaler, int tseg1, int tseg2, int sjw)
{
    m_canfd_enabled = enabled;
    m_brs_clock = clock;
    m_brs_prescaler = prescaler;
    m_brs_tseg1 = tseg1;
    m_brs_tseg2 = tseg2;
    m_brs_sjw = sjw;
}

void VyrCanIf::set_protocol_plugin_name(const QString &name)
{
    m_protocol_plugin_name = name;
    // The formatter is made from the plugin name, so both change together; setting the member
    // alone would leave identifiers shown in the previous plugin's form.
    set_id_formatter(create_id_formatter(name.toUtf8().constData()));
}

void VyrCanIf::set_channel_name(const QString &name)
{
    m_channel_name = name;
    // A substitute was chosen for the previous name. If it were kept, find_channel would go back
    // to it whenever the new name is not found, and other interfaces would still see it as in use.
    m_substitute_channel.clear();
}

// --- Channel lists and lookup ------------------------------------------------------------

QStringList VyrCanIf::channel_name_list(int lin_mode, bool with_user_names)
{
    QStringList names;
    const CANhwChannelInfoList &infos = CANhwChannelInfoList::global();
    for (int i = 0; i < infos.channel_info_count(); ++i) {
        const CANhwChannelInfo *info = infos.channel_info(i);
        const int card = info->card_type();
        const int transceiver = info->transceiver_type();
        const bool both = card == card_type_can_lin || card == card_type_hybrid;
        // LIN ability comes from the card type or the transceiver, and CAN ability is its opposite
        // except on cards that do both. A LIN transceiver on a plain card is therefore listed for
        // LIN only, while a hybrid card appears in both lists.
        const bool lin_capable = both || transceiver == canhwTransceiverLin || transceiver == transceiver_linx_lin;
        const bool can_capable = both || !lin_capable;
        if (!(lin_mode ? lin_capable : can_capable))
            continue;
        if (info->name().empty()) {
            names.append(QStringLiteral("Invalid Channel #%1").arg(i));
            continue;
        }
        QString name = QString::fromStdString(info->name());
        // The bracketed user name is for display. Callers that look a name up again, init_new and
        // find_channel, ask for the list without it, since the lookup goes by the plain channel
        // name.
        if (with_user_names && !info->user_channel_name().empty())
            name += QStringLiteral(" [%1]").arg(QString::fromStdString(info->user_channel_name()));
        names.append(name);
    }
    return names;
}

// A channel counts as taken by its configured name or as another interface's current substitute,
// whether that interface is CAN or LIN and whether or not it is running.
bool VyrCanIf::channel_used_by_other(const QString &name) const
{
    for (VyrCanIf *other : can_interfaces())
        if (other != this && (other->m_channel_name == name || other->m_substitute_channel == name))
            return true;
    return false;
}

void VyrCanIf::init_new()
{
    for (const QString &name : channel_name_list(m_lin_mode, false)) {
        if (!channel_used_by_other(name)) {
            set_channel_name(name);
            return;
        }
    }
    // Reached when the list is empty or each of its channels is taken.
    set_channel_name(QString::fromLatin1(not_assigned_channel));
}

// Returns an index into the global channel list, or -1 after reporting an error. The order of the
// attempts matters: the user-given channel name, the configured channel name, the substitute of an
// earlier start, and last the first channel no other interface uses.
int VyrCanIf::find_channel()
{
    const CANhwChannelInfoList &infos = CANhwChannelInfoList::global();
    // A match on the user-given name wins even if m_channel_name now belongs to a different
    // channel; the first match ends the search. Without a match the configured name still gets its
    // turn.
    if (!m_channel_user_name.isEmpty()) {
        const std::string wanted = m_channel_user_name.toStdString();
        int found = -1;
        for (int i = 0; i < infos.channel_info_count() && found < 0; ++i) {
            const std::string &user_name = infos.channel_info(i)->user_channel_name();
            debug_trace("%2d: channel_user_name='%s' user_name='%s'", i, user_name.c_str(), wanted.c_str());
            if (user_name == wanted)
                found = i;
        }
        debug_trace("->index=%d", found);
        if (found >= 0) {
            m_substitute_channel.clear();
            return found;
        }
    }
    int index = infos.find_channel_info(m_channel_name.toLatin1().constData());
    if (index >= 0) {
        // The configured channel is back, so the substitute is released for other interfaces.
        m_substitute_channel.clear();
        return index;
    }
    // Trying the earlier substitute before searching keeps repeated starts on the same channel and
    // avoids giving the message below again.
    m_channel_number = infos.find_channel_info(m_substitute_channel.toLatin1().constData());
    if (m_channel_number >= 0)
        return m_channel_number;
    for (const QString &name : channel_name_list(m_lin_mode, false)) {
        if (channel_used_by_other(name))
            continue;
        m_channel_number = infos.find_channel_info(name.toLatin1().constData());
        message(QStringLiteral("Could not find CAN channel '%1' - using channel '%2' instead.")
                    .arg(m_channel_name, name)
                    .toStdString());
        // Recorded so that channel_used_by_other reports this channel as taken when another
        // interface looks for a free one.
        m_substitute_channel = name;
        return m_channel_number;
    }
    error(QStringLiteral("Invalid CAN channel '%1'.").arg(m_channel_name).toStdString());
    return -1;
}

// --- Measurement ---------------------------------------------------------------------------

int VyrCanIf::start_order() const
{
    // A connected interface gets the higher order because connect_to_partner needs the partner's
    // channel to be open already.
    return m_connect_to_channel.isEmpty() ? 0 : 1;
}

int VyrCanIf::startup()
{
    VyrSignalIf::startup();
    // Everything up to m_lin_frame_info drops what an earlier measurement left. If startup then
    // fails before the channel is opened, m_channel stays null and go_online reports the missing
    // handle.
    m_send_buffers->clear_all();
    m_channel_info = nullptr;
    m_channel.reset();
    m_transceiver_type = 0;
    m_card_type = 0;
    m_card_number = -1;
    m_linbox.reset();
    m_lin_frame_info = LinFrameInfo();

    const int index = find_channel();
    if (index < 0) {
        error("CAN hardware not found");
        return -1;
    }
    const CANhwChannelInfoList &infos = CANhwChannelInfoList::global();
    m_channel_info = infos.channel_info(index);

    // Only the first CAN interface of a hardware channel asks for its statistics.
    m_requests_statistics = true;
    // The walk ends at this interface, so only those before it count: of three CAN interfaces with
    // the same channel name the first keeps the flag and the other two lose it.
    for (VyrSignalIf *other = get_first_signal_if(); other && other != this; other = other->next()) {
        // LIN channels ask for no bus statistics.
        VyrCanIf *can = of(other);
        if (can && !can->m_lin_mode && can->m_channel_name == m_channel_name)
            m_requests_statistics = false;
    }

    const QString display_name =
        m_channel_info->name().empty() ? m_channel_name : QString::fromStdString(m_channel_info->name());
    // Looked up before notify is registered further down, so that the first report already finds
    // the entries of this measurement.
    find_statistic_entries();
    observe_database_signals(true);
    build_trigger_table();
    collect_message_handlers();

    m_card_type = m_channel_info->card_type();
    m_card_number = m_channel_info->card_number();
    m_transceiver_type = m_channel_info->transceiver_type();
    if (m_card_type != card_type_virtual && m_transceiver_type == transceiver_none)
        warning(
            QStringLiteral("Unknown or no transceiver connected to interface '%1'.").arg(display_name).toStdString());
    message(QStringLiteral("Transceiver type %1 ('%2') connected to '%3'.")
                .arg(m_transceiver_type)
                .arg(QString::fromLatin1(transceiver_name(m_transceiver_type)), display_name)
                .toStdString());
    if (m_lin_mode)
        message(QStringLiteral("Settings for %1: LIN bitrate %2 Bit/s.")
                    .arg(display_name)
                    .arg(m_subsystem_bitrate)
                    .toStdString());
    else
        message(QStringLiteral("Settings for %1: Bitrate %2 Bit/s, tseg1=%3, tseg2=%4.")
                    .arg(display_name)
                    .arg(m_bitrate)
                    .arg(m_tseg1)
                    .arg(m_tseg2)
                    .toStdString());

    // Must come before set_up_bus, which hands the timing members to the channel.
    if (m_transceiver_type == canhwTransceiverLin)
        force_lin_cable_timing();

    // The channel stays in this local pointer until it has been opened. Each error return before
    // that destroys it and leaves m_channel null.
    std::unique_ptr<CANhwChannel> channel = infos.make_channel(index);
    if (!channel) {
        error(QStringLiteral("Creation of CAN handle for channel '%1' failed.").arg(display_name).toStdString());
        return -1;
    }
    channel->set_notify_target(&VyrCanIf::notify, this);

    if (channel->is_fd_capable()) {
        const CANhwStatus status = channel->set_fd_mode(m_canfd_enabled, m_canfd_mode);
        if (status != canhwSuccess)
            warning(QStringLiteral("Set CAN FD operation mode failed (%1).").arg(status_name(status)).toStdString());
    } else if (m_canfd_enabled) {
        warning("CAN FD not supported on this channel.");
    }

    if (m_card_type == card_type_hybrid && hybrid_mode_conflict()) {
        error(QStringLiteral("Open CAN channel '%1' failed, conflict in Hybrid channel mode detected.")
                  .arg(display_name)
                  .toStdString());
        return -1;
    }

    const CANhwStatus opened = channel->open(m_lin_mode && m_transceiver_type == canhwTransceiverCanFdLin);
    if (opened != canhwSuccess) {
        error(
            QStringLiteral("Open CAN channel '%1' failed (%2).").arg(display_name, status_name(opened)).toStdString());
        return -1;
    }
    m_channel = std::move(channel);

    // A result of 0 does not mean that there is a partner. Without one m_partner is null, and this
    // interface maps its own receive queue and waits on its own event.
    if (connect_to_partner() != 0)
        return -1;
    if (!m_partner) {
        const CANhwStatus status = m_channel->map_rx_queue();
        // A driver without queue mapping is accepted; any other failure ends the start.
        if (status != canhwSuccess && status != canhwErrorNotImplemented) {
            error(QStringLiteral("CAN interface '%1' mapping of receive queue failed.")
                      .arg(QString::fromStdString(name()))
                      .toStdString());
            return -1;
        }
    }
    // The number is this interface's position in the CAN channel table, the one
    // can_interface_by_channel takes.
    m_channel->set_channel_index(m_message_channel);

    set_up_bus(m_canfd_enabled);

    // A connected channel's frames arrive through its partner's event.
    set_device_handle(platform::WaitHandle{});
    set_extra_handles({});
    m_connection_handle = platform::WaitHandle{};
    // Lets go of the event of an earlier start before a new one may be attached below.
    detach_gate();
    if (!(m_partner && m_channel->is_driver_backed())) {
        platform::WaitHandle event;
        if (m_channel->get_event_handle(&event) == canhwSuccess) {
            // The channel's own queue behind an auto-reset event: the thread
            // waits on a gate in front of it, which a waiting command can close.
            if (!m_partner && event.auto_reset && event.fd >= 0) {
                // Kept for stop, which sets this event to wake a command that is still waiting for
                // frames.
                m_frame_event = event;
                m_gate.attach(event.fd);
                set_device_handle(m_gate.handle());
            } else {
                set_device_handle(event);
            }
        }
    }
    // The reader of the channel also wakes when the driver goes away.
    if (!m_partner && m_channel->get_connection_handle(&m_connection_handle) == canhwSuccess)
        set_extra_handles({m_connection_handle});

    // Needs both the application option and an interface whose own thread drives the timers.
    if (vyr_app_options().use_timerevents && uses_timers()) {
        m_channel->enable_timer_events(true);
        debug_trace("Enable timer events on interface '%s'", name().c_str());
    }

    // Taken right beside the clock reset, because align_clocks compares these start times to work
    // out how far the channel clocks lie apart.
    m_start_time = get_current_time();
    m_channel->reset_clock();
    align_clocks();
    return 0;
}

void VyrCanIf::force_lin_cable_timing()
{
    // The LIN cable runs its CAN side at 500 kBit/s with one of two timings.
    const bool timing_ok = m_bitrate == lin_cable_bitrate && m_sjw == 1 && m_samples == 1 &&
        ((m_tseg1 == 5 && m_tseg2 == 2) || (m_tseg1 == 11 && m_tseg2 == 4));
    if (timing_ok && !m_silent_mode)
        return;
    // Both accepted timings sample at 75 percent of the bit: with the sync segment, 1+5 of 8
    // quanta or 1+11 of 16. Silent mode alone also brings the code here, even when the timing is
    // right, and is switched off.
    set_bit_timing(lin_cable_bitrate, 5, 2, 1, 1);
    m_silent_mode = false;
    warning("LIN cable detected - forcing bitrate to 500 kBit/s, tseg1=5, tseg2=2.");
}

bool VyrCanIf::hybrid_mode_conflict() const
{
    // Compares entries of the channel list by address. stop sets m_channel_info back to null, so
    // an interface that was stopped completely no longer causes a conflict.
    for (VyrCanIf *other : can_interfaces())
        if (other != this && other->m_channel_info == m_channel_info && other->m_lin_mode != m_lin_mode)
            return true;
    return false;
}

void VyrCanIf::set_up_bus(bool fd_wanted)
{
    // The data-phase rate is not stored but computed from clock, prescaler and segments. A failure
    // here or in the following bus settings only warns, and the start goes on.
    if (fd_wanted && m_channel->is_fd_capable()) {
        const long data_bitrate = can_bitrate_from_timing(m_brs_clock, m_brs_prescaler, m_brs_tseg1, m_brs_tseg2);
        const CANhwStatus status = m_channel->set_bus_params_fd(data_bitrate, unsigned(m_brs_tseg1),
                                                                unsigned(m_brs_tseg2), unsigned(m_brs_sjw));
        if (status != canhwSuccess)
            warning(QStringLiteral("Set CAN bus params/CANFD failed (%1).").arg(status_name(status)).toStdString());
    }
    const CANhwStatus timing = m_channel->set_bus_params(m_bitrate, unsigned(m_tseg1), unsigned(m_tseg2),
                                                         unsigned(m_sjw), unsigned(m_samples), 0);
    if (timing != canhwSuccess)
        warning(QStringLiteral("Set CAN bus params failed (%1).").arg(status_name(timing)).toStdString());
    const CANhwStatus output = m_channel->set_output_mode(m_silent_mode);
    // A driver that has no output modes is no reason for a warning.
    if (output != canhwSuccess && output != canhwErrorNotImplemented)
        warning(QStringLiteral("Set CAN bus driver mode failed (%1).").arg(status_name(output)).toStdString());

    // The channel's own filter answers for every frame of a width that is blocked.
    if (m_filter_std.block_all)
        m_channel->set_acceptance_std(block_all_std, block_all_std);
    else
        m_channel->set_acceptance_std(m_filter_std.code, m_filter_std.mask);
    if (m_filter_ext.block_all)
        m_channel->set_acceptance_ext(block_all_ext, block_all_ext);
    else
        m_channel->set_acceptance_ext(m_filter_ext.code, m_filter_ext.mask);
}

// Follows the configured connections to the interface at their end, the one without a connection
// of its own, and attaches this channel there: with A connected to B and B to C, A is attached to
// C. Returns -1 when the start must fail; 0 covers success as well as the cases in which the
// interface runs on its own.
int VyrCanIf::connect_to_partner()
{
    m_partner = nullptr;
    if (m_connect_to_channel.isEmpty())
        return 0;
    const QString own_name = QString::fromStdString(name());
    debug_trace("connect to '%s', (this->get_key () -> '%s')", m_connect_to_channel.toLatin1().constData(),
                make_id().c_str());
    // Each interface of the chain is visited once: a circle of connections
    // that does not pass through this interface ends the start.
    std::set<const VyrCanIf *> visited;
    QString target = m_connect_to_channel;
    VyrCanIf *candidate = nullptr;
    while (!candidate) {
        VyrCanIf *found = nullptr;
        for (VyrCanIf *can : can_interfaces()) {
            // LIN interfaces are skipped, so a connection that names one ends in the error for an
            // interface not found.
            if (!can->m_lin_mode && QString::fromStdString(can->make_id()) == target) {
                found = can;
                break;
            }
        }
        if (!found) {
            error(QStringLiteral("CAN interface '%1' unable to connect to '%2' - interface not found.")
                      .arg(own_name, m_connect_to_channel)
                      .toStdString());
            return -1;
        }
        // Reached when the interface names itself or when a chain leads back to it. The error is
        // reported, but the interface still starts, unconnected.
        if (found == this) {
            error(QStringLiteral("CAN interface '%1' can't be connected to itself.").arg(own_name).toStdString());
            return 0;
        }
        if (!visited.insert(found).second) {
            error(QStringLiteral("CAN interface '%1' can't connect to '%2': the connections run in a circle.")
                      .arg(own_name, m_connect_to_channel)
                      .toStdString());
            return -1;
        }
        if (found->m_connect_to_channel.isEmpty())
            candidate = found;
        else
            target = found->m_connect_to_channel;
    }
    // The partner exists but has no open channel; this interface then starts on its own without a
    // message.
    if (!candidate->m_channel)
        return 0;
    const QString candidate_name = QString::fromStdString(candidate->name());
    if (m_channel->connect_channel(candidate->m_channel.get()) != canhwSuccess) {
        error(QStringLiteral("CAN interface '%1' connect to '%2' failed.").arg(own_name, candidate_name).toStdString());
        return -1;
    }
    message(QStringLiteral("CAN interface '%1' connected to '%2'.").arg(own_name, candidate_name).toStdString());
    // Set only once the channels are connected. A partner means that this interface starts no
    // thread and maps no queue, and that stop does not collect its remaining frames.
    m_partner = candidate;
    return 0;
}

void VyrCanIf::align_clocks()
{
    // Channels of one card share its clock; a channel of another card is
    // moved back by the largest head start of the channels started before it.
    int largest_difference = 0;
    bool same_card_found = false;
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next()) {
        VyrCanIf *other = of(signal_if);
        // Only interfaces with a channel at hand count; the rest have no clock to compare with.
        if (!other || other == this || other->m_lin_mode || !other->m_channel_info || !other->m_channel)
            continue;
        // Milliseconds by which the other channel started earlier. If this one started at 12 s
        // 300000 µs and the other at 10 s 800000 µs, the result is 2000 - 800 + 300 = 1500.
        const int difference = int(m_start_time.seconds - other->m_start_time.seconds) * 1000 -
            int(other->m_start_time.microseconds / 1000) + int(m_start_time.microseconds / 1000);
        largest_difference = std::max(largest_difference, difference);
        if (other->m_card_type == m_card_type && other->m_card_number == m_card_number) {
            // With several channels on the card, the last one in the list sets the offset.
            m_channel->set_clock_offset(other->m_channel.get());
            same_card_found = true;
        }
    }
    if (!same_card_found) {
        debug_trace("canio_adjust_clock_offset: clock_adjustment=%d", largest_difference);
        // largest_difference starts at zero, so the adjustment is never negative, and it stays
        // zero for the first channel started.
        m_channel->adjust_clock_offset(largest_difference);
    }
}

// Maps each statistic code to the entry that shows it. A code without a matching entry stays null,
// and notify then passes no value on.
void VyrCanIf::find_statistic_entries()
{
    for (auto &entry : m_statistic_entries)
        entry = nullptr;
    for (VyrSignalEntry *entry : signal_entries()) {
        SignalRecord *signal = entry->signal();
        if (!signal || !signal->has_flag(SignalRecord::Predefined) || signal->mode() != SignalRecord::Event)
            continue;
        for (int i = 0; i < statistic_count; ++i)
            if (m_statistic_signals[i] == signal)
                m_statistic_entries[i] = entry;
    }
}

int VyrCanIf::go_online()
{
    // Starts from an active bus; later reports from the channel replace this through notify.
    m_bus_state = canhwBusErrorActive;
    if (!m_channel) {
        error("CAN startup failed - no handle.");
        return -1;
    }
    const CANhwStatus status = m_channel->buson();
    if (status != canhwSuccess) {
        error(QStringLiteral("CAN bus-on command failed (%1).").arg(status_name(status)).toStdString());
        return -1;
    }
    m_channel->enable_tx_ack();
    if (uses_lin_cable() && m_linbox.start(m_transceiver_type) != 0)
        return -1;
    // An earlier timer must be off the wheel before the assignment below destroys it.
    cancel_statistic_timer();
    if (m_requests_statistics && timer_wheel()) {
        m_statistic_timer = std::make_unique<VyrStatisticTimer>(this, timer_wheel());
        timer_wheel()->schedule(m_statistic_timer.get(), statistic_period_ms);
    }
    // A schedule begins with its first table; an activation trigger from the script can switch to
    // another one later.
    if (VyrLinScheduleTable *first = m_lin_schedule.first())
        m_lin_schedule.activate(first);
    return 0;
}

void VyrCanIf::execute_internal_script_trigger(uint32_t type, uintptr_t address, uint32_t argument)
{
    VyrSignalIf::execute_internal_script_trigger(type, address, argument);
    if (type != VyrLinScheduleTable::activation_trigger)
        return;
    VyrLinScheduleTable *table = m_lin_schedule.by_address(address);
    // An address that belongs to no schedule table is ignored.
    if (!table)
        return;
    debug_trace("activate schedule table=%d, address=%08lx, (%s)", table->index(), static_cast<unsigned long>(address),
                table->name().c_str());
    m_lin_schedule.activate(table);
}

// Uses m_channel without a check: go_online schedules the timer only with a channel, and stop
// cancels the timer before it releases the channel.
void VyrCanIf::request_statistics_report()
{
    const int now = timer_wheel() ? int(timer_wheel()->current_time()) : 0;
    m_channel->request_statistic(now);
    m_channel->request_chip_state(now);
}

void VyrCanIf::cancel_statistic_timer()
{
    if (!m_statistic_timer)
        return;
    // The wheel was given a bare pointer to the entry, so the entry is taken off before it is
    // destroyed.
    m_statistic_timer->wheel()->cancel(m_statistic_timer.get());
    m_statistic_timer.reset();
}

bool VyrCanIf::uses_lin_cable() const
{
    // A LIN interface on a virtual card has no cable, and so starts no linbox in go_online.
    return (m_transceiver_type == canhwTransceiverLin || m_lin_mode) && m_card_type != card_type_virtual;
}

int VyrCanIf::start()
{
    // A thread that does not drive the timer wheel looks for frames every
    // 10 ms and, after traffic, every millisecond, unless the channel's event
    // reports every entry: then it sleeps until one comes (the cycle only
    // backs that up). A LIN cable's commands read the channel and keep what
    // they do not want for this thread, so they need the looking.
    m_sleeps_until_entry = !uses_timers() && m_channel && m_channel->event_follows_every_entry() &&
        !uses_lin_cable();
    set_cycle_time(uses_timers() || m_sleeps_until_entry ? 1000 : 10);
    // A connected interface starts no thread of its own; its frames come in through its partner.
    return m_partner ? 0 : VyrSignalIf::start();
}

int VyrCanIf::stop()
{
    // The order of this method matters: LIN schedule, reports and timer are shut off first, then
    // the thread ends, and only then is the channel closed. A thread still running would otherwise
    // use a channel that is gone.
    m_lin_schedule.activate(nullptr);
    if (m_channel) {
        m_channel->lock_rx_queue();
        // The notify context is a bare pointer to this interface, so it is withdrawn before
        // anything is torn down.
        m_channel->set_notify_target(nullptr, nullptr);
    }
    cancel_statistic_timer();
    // A thread that does not end keeps using the channel: leave it open.
    if (VyrSignalIf::stop() != 0)
        return -1;
    m_bus_state = canhwBusOff;
    // The hook channels outlive the measurement: their timers stop with it.
    m_script_binding->tp_channels().reset_all();
    // Channels that were opened during the measurement go with it, while hook channels are only
    // reset and stay until before_reload.
    m_script_binding->tp_channels().delete_kind(VyrCanTpChannel::opened_channel);
    if (m_channel) {
        m_channel->busoff();
        // Frames that arrived before bus off are still delivered: here, or
        // by a command that keeps the channel, which the event wakes to find
        // the channel going.
        const platform::WaitHandle event = m_frame_event;
        detach_gate();
        platform::set_event(event);
        // The interface's thread has ended by now, so this thread can run the receive cycle itself
        // to deliver what is left in the queue. A connected interface has no queue of its own to
        // empty.
        if (!m_partner)
            cyclic();
        // Waits until a command that is reading from the channel has finished; closing and
        // destroying the channel earlier would pull it away from under that command.
        std::lock_guard<std::mutex> reading(m_gate.reading());
        m_channel->close();
        m_channel.reset();
    }
    m_channel_info = nullptr;
    observe_database_signals(false);
    m_trigger_table.clear();
    set_device_handle(platform::WaitHandle{});
    set_extra_handles({});
    m_connection_handle = platform::WaitHandle{};
    return 0;
}

// --- Statistics ------------------------------------------------------------------------------

void VyrCanIf::notify(int32_t code, void *context, uint32_t seconds, uint32_t microseconds, int32_t value)
{
    // The code is used as an index into m_statistic_entries below, so anything outside the range
    // is dropped here.
    if (code < 0 || code >= statistic_count)
        return;
    auto *self = static_cast<VyrCanIf *>(context);
    if (code == BusStatus)
        self->m_bus_state = value;
    else if (code == RxErr)
        self->m_rx_errors = value;
    else if (code == TxErr)
        self->m_tx_errors = value;
    // The bus state and error counters above are stored first, so they stay current even when no
    // entry shows the signal.
    VyrSignalEntry *entry = self->m_statistic_entries[code];
    if (!entry)
        return;
    SignalValue record;
    record.seconds = seconds;
    record.microseconds = microseconds;
    // The bus load arrives in thousandths: 45500 becomes 45.5. The other statistics are passed on
    // as whole numbers.
    if (code == BusLoad)
        record.set_double(uint32_t(value) * 0.001);
    else
        record.set_int(value);
    entry->signal()->set_value(record);
    entry->notify_listeners(record);
}

// --- Script hosting --------------------------------------------------------------------------

int VyrCanIf::basic_definitions()
{
    return m_script_binding->basic_definitions();
}

int VyrCanIf::script_struct_type(const char *name, void *parser_context)
{
    return m_script_binding->script_struct_type(name, static_cast<ScriptCompiler *>(parser_context));
}

VyrPacketSource *VyrCanIf::packet_source(int) const
{
    // There is a single source, so the index is ignored.
    return &m_script_binding->transport_packets();
}

unsigned VyrCanIf::offered_kinds() const
{
    // The added flag is what of() tests; without it the interface would be missing from the
    // channel table and from every search that goes through of().
    return VyrSignalIf::offered_kinds() | offers_can_frames;
}

VyrCanIf *VyrCanIf::of(VyrSignalIf *signal_if)
{
    // Every interface that offers CAN frames is a CAN interface; the cast
    // only keeps an interface that claims them wrongly from being misread.
    return signal_if && signal_if->offers(offers_can_frames) ? dynamic_cast<VyrCanIf *>(signal_if) : nullptr;
}

void VyrCanIf::before_reload()
{
    // stop keeps the hook channels alive between measurements, so they are removed here, before
    // the script is loaded again.
    m_script_binding->tp_channels().delete_kind(VyrCanTpChannel::hook_channel);
}

int VyrCanIf::read_script_signal(VyrSignalEntry *entry, SignalValue &value)
{
    VyrSignalIf::read_script_signal(entry, value);
    return 0;
}

int VyrCanIf::prepare_start()
{
    // Every measurement starts from cleared script data and the script's
    // "variables" and "init" functions.
    return run_script_prepare(this, true);
}

// --- Texts and settings ----------------------------------------------------------------------

QString VyrCanIf::info_text() const
{
    QString text = VyrSignalIf::info_text();
    text += QStringLiteral("<ul>");
    text += QStringLiteral("<li>CAN Channel Name: %1</li>").arg(m_channel_name.toHtmlEscaped());
    // Exactly one file gets a plain line; with several, or none, a nested list is written, which
    // is empty in the latter case.
    if (m_database_files.size() == 1) {
        text += QStringLiteral("<li>CAN Database(s): %1</li>").arg(m_database_files.front().toHtmlEscaped());
    } else {
        QString files = QStringLiteral("<ul>");
        for (const QString &file : m_database_files)
            files += QStringLiteral("<li>") + file.toHtmlEscaped() + QStringLiteral("</li>");
        files += QStringLiteral("</ul>");
        text += QStringLiteral("<li>CAN Databases: %1</li>").arg(files);
    }
    // Six significant digits keep uneven rates readable: 500000 shows as 500 and 83333 as 83.333.
    text += QStringLiteral("<li>Bitrate: %1 kbit/s</li>").arg(QString::number(m_bitrate * 0.001, 'g', 6));
    text += QStringLiteral("<li>Tseg1: %1</li>").arg(m_tseg1);
    text += QStringLiteral("<li>Tseg2: %1</li>").arg(m_tseg2);
    text += QStringLiteral("<li>SJW: %1</li>").arg(m_sjw);
    text += QStringLiteral("<li>Samples: %1</li>").arg(m_samples);
    text += QStringLiteral("<li>Silent Mode: %1</li>").arg(yes_no(m_silent_mode));
    text += QStringLiteral("</ul>");
    const std::pair<const char *, const VyrAcceptanceFilter *> filters[] = {{"Standard", &m_filter_std},
                                                                            {"Extended", &m_filter_ext}};
    for (const auto &[width, filter] : filters) {
        text += QStringLiteral("<li>Global Filters for %1 CAN:<ul>").arg(QLatin1String(width));
        // Hexadecimal, padded with blanks to eight places: 0x7FF appears as "7ff" after five
        // blanks.
        text += QStringLiteral("<li>Code: %1</li>").arg(filter->code, 8, 16, QLatin1Char(' '));
        text += QStringLiteral("<li>Mask: %1</li>").arg(filter->mask, 8, 16, QLatin1Char(' '));
        text += QStringLiteral("<li>Block all: %1</li>").arg(yes_no(filter->block_all));
        text += QStringLiteral("</ul></li>");
    }
    return text;
}

// --- Global CAN channel table ----------------------------------------------------------------

void VyrCanIf::rebuild_channel_table(const VyrCanIf *leaving)
{
    // The lock covers both clearing and refilling, so readers never see a half-built table.
    // Numbers follow the interface list and close up when one leaves: if the second of three goes,
    // the third changes from 2 to 1.
    std::lock_guard<std::mutex> lock(table_mutex);
    can_channel_table.clear();
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next()) {
        VyrCanIf *can = of(signal_if);
        if (can && can != leaving) {
            can->m_message_channel = int(can_channel_table.size());
            can_channel_table.push_back(can);
        }
    }
}

int can_channel_count()
{
    std::lock_guard<std::mutex> lock(table_mutex);
    return int(can_channel_table.size());
}

VyrCanIf *can_interface_by_channel(int number)
{
    std::lock_guard<std::mutex> lock(table_mutex);
    // A number outside the table, including a negative one, gives null.
    return number >= 0 && number < int(can_channel_table.size()) ? can_channel_table[size_t(number)] : nullptr;
}

int id_by_database_name(const VyrCanIf *signal_if, const char *text, VyrCanMessage &message)
{
    // A database message name takes precedence; only a text that names no message is parsed as an
    // identifier. A null text or an interface without databases goes straight to parse_id, whose
    // result is returned as it is.
    if (signal_if && signal_if->databases() && text) {
        if (const CANdbMessage *found = signal_if->databases()->find_message(text)) {
            message.id = found->key_id();
            // A name lookup sets the flags to zero, so flags left in the caller's message do not
            // survive it.
            message.flags = 0;
            message.dlc = uint8_t(found->dlc);
            return 0;
        }
    }
    return VyrCanMessage::parse_id(message, text);
}
