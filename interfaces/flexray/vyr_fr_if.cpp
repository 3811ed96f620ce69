/*
 * Connects a FlexRay card to the program's signals, scripts, triggers and packet trace. A static
 * object registers the factory, which builds an interface and fills it from a configuration group.
 * That reading loads the description database first and then compiles the script. At start the
 * tables that dispatch reads are built before the driver is opened, configured, given its event
 * and started. From then on cyclic() empties the driver's receive queue and dispatch() passes each
 * frame to triggers, database, trace, script handlers and frame listeners. stop() unwinds this,
 * and still needs the driver open while it delivers the last frames.
 */
#include "interfaces/flexray/vyr_fr_if.h"

#include "core/candb_cluster.h"
#include "core/description_list.h"
#include "core/description_node.h"
#include "core/path_util.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_trigger_cond_can.h"
#include "interfaces/database_binding.h"
#include "interfaces/flexray/fr_register_script.h"
#include "interfaces/interface_config_text.h"
#include "interfaces/script_start.h"
#include "interfaces/statistic_signals.h"
#include "platform/event.h"
#include "settings/debug_trace.h"
#include "settings/line_ends.h"
#include "settings/qtb_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Words of the FIBEX description that the set-up search walks.
constexpr int top_elements_word = 0; // root: list of top elements
constexpr int elements_word = 0;     // top element: list of elements
constexpr int ecus_word = 1;         // top element: list of ECUs
constexpr int controllers_word = 0;  // ECU: list of controller entries
// Tested in two places: on an element of a top element when clusters are listed, and on the node
// that a controller entry refers to when controllers are listed.
constexpr int fibex_cluster_kind = 4;

const char flag_legend[] =
    "<p>Flags:<ul><li><b>F</b>: Filter</li><li><b>A</b>: Transmit Acknowledge</li><li><b>S</b>: Startup "
    "Frame</li><li><b>Y</b>: Sync Frame</li><li><b>N</b>: Null Frame</li><li><b>P</b>: Payload "
    "Preamble</li><li><b>V</b>: Valid Frame</li><li><b>E</b>: Syntax Error</li><li><b>C</b>: Content "
    "Error</li><li><b>B</b>: Slot Boundary Violation</li><li><b>T</b>: Timestamp</li></ul></p>";

// The flag letters of the packet trace, in their column order.
const std::pair<uint32_t, char> flag_letters[] = {
    {FrFrame::Filter, 'F'},       {FrFrame::TxAck, 'A'},
    {FrFrame::Startup, 'S'},      {FrFrame::Sync, 'Y'},
    {FrFrame::NullFrame, 'N'},    {FrFrame::PayloadPreamble, 'P'},
    {FrFrame::ValidFrame, 'V'},   {FrFrame::SyntaxError, 'E'},
    {FrFrame::ContentError, 'C'}, {FrFrame::SlotBoundaryViolation, 'B'},
    {FrFrame::TimeStamp, 'T'},
};

// The field numbers given here are the ones dispatch() fills, so a field that is moved or inserted
// must be changed in both places.
VyrPacketLayout packet_layout()
{
    VyrPacketLayout fields(6);
    fields.define_field(0, "Channel", "FlexRay Channel", VyrPacketLayout::Text, 3);
    fields.define_field(1, "Flags", flag_legend, VyrPacketLayout::Text, 14);
    fields.define_field(2, "ID", "FlexRay ID", VyrPacketLayout::Int2, -1);
    fields.define_field(3, "Cycle", "Cylce Counter", VyrPacketLayout::Int2, -1);
    fields.define_field(4, "Length", "Packet Length", VyrPacketLayout::Int2, -1);
    fields.define_field(5, "Data", "Contents of the Packet", VyrPacketLayout::Bytes, 256);
    return fields;
}

// Each text is two characters wide, so that A and B keep their own columns in the trace. Bit 0 of
// the value stands for A and bit 1 for B: 3 gives "AB", and 0 or a value above 3 gives two blanks.
const char *channel_text(uint8_t channel)
{
    switch (channel) {
    case 1:
        return "A ";
    case 2:
        return " B";
    case 3:
        return "AB";
    default:
        return "  ";
    }
}

QString yes_no(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// A card name of the older form, "FlexCard 0 (Channel 0)", with both numbers counted from 1.
QString rewrite_old_channel_name(const QString &name)
{
    // Both ends are anchored, so a name with other text around this form comes back unchanged.
    static const QRegularExpression old_form(QStringLiteral("^([a-zA-Z]+) ([0-9]+) \\(Channel ([0-9])\\)$"));
    const QRegularExpressionMatch match = old_form.match(name);
    if (!match.hasMatch())
        return name;
    // "FlexCard 0 (Channel 1)" becomes "FlexCard 1 (Channel 2)". The first capture holds letters
    // only, so the chained arg calls cannot mistake part of it for a place marker.
    return QStringLiteral("%1 %2 (Channel %3)")
        .arg(match.captured(1))
        .arg(match.captured(2).toInt() + 1)
        .arg(match.captured(3).toInt() + 1);
}

// Visits the nodes of the list held in the given word of a node. A missing list counts as an empty
// one and entries without a node are passed over, so visitors get a valid reference and need no
// null checks.
template <typename Visit> void for_each_in(const DescriptionNode &node, int word, Visit visit)
{
    if (const DescriptionList *list = node.data_list(word))
        for (const DescriptionList::Entry *entry = list->first_entry(); entry; entry = entry->next)
            if (entry->node)
                visit(*entry->node);
}

QString name_of(const DescriptionNode &node)
{
    return QString::fromUtf8(node.name().c_str());
}

std::unique_ptr<VyrSignalIf> create_flexray(QtbConfigGroup *group, QObject *owner,
                                            VyrSignalIfNotification *notification)
{
    return VyrFrIf::create(group, owner, notification);
}

// The constructor runs during static initialisation, before main. The type "FlexRay" must be known
// to find_signal_if_type by then, because its result is used without a check.
struct AttachFlexRayType
{
    AttachFlexRayType() { find_signal_if_type("FlexRay")->attach(create_flexray); }
} attach_flexray_type;

// Stays null until set_fr_settings_dialog_factory is called; until then configure() returns false
// without changing a setting.
VyrFrSettingsDialogFactory s_fr_dialog_factory = nullptr;

} // namespace

// Walks the top elements and their element lists and keeps the nodes of the cluster kind, labelled
// "top::element". The choices point into the description tree and own nothing, so they must not
// outlive the database that root belongs to. A null root gives an empty list.
std::vector<FibexChoice> fibex_clusters(const DescriptionNode *root)
{
    std::vector<FibexChoice> clusters;
    if (root)
        for_each_in(*root, top_elements_word, [&](const DescriptionNode &top) {
            for_each_in(top, elements_word, [&](const DescriptionNode &element) {
                if (element.kind() == fibex_cluster_kind)
                    clusters.push_back(
                        {name_of(top), name_of(top) + QStringLiteral("::") + name_of(element), &element});
            });
        });
    return clusters;
}

// Goes one level deeper than the cluster search: top element, ECU, controller entry. The labels
// have three parts, "top::ecu::entry", and the pointers again belong to the description tree.
std::vector<FibexChoice> fibex_controllers(const DescriptionNode *root)
{
    std::vector<FibexChoice> controllers;
    if (root)
        for_each_in(*root, top_elements_word, [&](const DescriptionNode &top) {
            for_each_in(top, ecus_word, [&](const DescriptionNode &ecu) {
                for_each_in(ecu, controllers_word, [&](const DescriptionNode &entry) {
                    // An entry counts only if its first reference leads to a node of the cluster
                    // kind. The choice still holds the entry itself, not the node it refers to.
                    const DescriptionNode *node = entry.data_ref(0);
                    if (node && node->kind() == fibex_cluster_kind)
                        controllers.push_back({name_of(top),
                                               name_of(top) + QStringLiteral("::") + name_of(ecu) +
                                                   QStringLiteral("::") + name_of(entry),
                                               &entry});
                });
            });
        });
    return controllers;
}

void set_fr_settings_dialog_factory(VyrFrSettingsDialogFactory factory)
{
    s_fr_dialog_factory = factory;
}

// --- Construction and configuration ------------------------------------------------------

VyrFrIf::VyrFrIf(QObject *owner, VyrSignalIfNotification *notification)
    : VyrSignalIf("FlexRay", owner, notification), m_packet_layout(packet_layout()), m_packet(&m_packet_layout)
{
    // The packet, initialised above, and the packet source both hold the address of
    // m_packet_layout, so the layout has to stay in place as long as they are used.
    m_driver = std::make_unique<FlexCardDriver>(this);
    m_packet_source = std::make_unique<VyrPacketSource>("FlexRay Bus Traffic", &m_packet_layout);
    ::create_statistic_signals(*this);
}

// A start that failed after the event was made leaves m_frame_event set without a finished start,
// so the event is tested as well as the thread. Within a destructor the call reaches this class's
// stop(), not that of a derived class.
VyrFrIf::~VyrFrIf()
{
    // The thread must not run on into the base part while this part goes.
    if (m_frame_event || thread_running())
        stop();
}

// A null group is allowed: the interface then keeps the values it was constructed with.
std::unique_ptr<VyrSignalIf> VyrFrIf::create(QtbConfigGroup *group, QObject *owner,
                                             VyrSignalIfNotification *notification)
{
    auto flexray = std::make_unique<VyrFrIf>(owner, notification);
    flexray->read_configuration(group);
    return flexray;
}

QStringList VyrFrIf::enumerate_cards()
{
    QStringList names;
    // A temporary driver without an owner is enough to ask for the names, so no interface object
    // is needed.
    FlexCardDriver(nullptr).enumerate(names);
    return names;
}

// The order matters: file names, filter and parameters are read first, then the database is
// loaded, and the script is compiled last so that it meets the database's signals. Without a group
// only the script step at the end is left.
void VyrFrIf::read_configuration(QtbConfigGroup *group)
{
    if (group) {
        read_config_common(group);
        m_wakeup = group->read_bool("wakeup", false);
        m_coldstart = group->read_bool("coldstart", false);
        m_monitoring = group->read_bool("monitoring", false);
        // The three use_ switches fall back to the value the member already has, whereas the three
        // flags above fall back to false when their key is missing.
        m_use_chi = group->read_bool("use_chi", m_use_chi);
        m_use_cluster_fibex = group->read_bool("use_cluster_fibex", m_use_cluster_fibex);
        m_use_controller_fibex = group->read_bool("use_controller_fibex", m_use_controller_fibex);
        m_channel = rewrite_old_channel_name(group->read_string("channel", QString()));
        QString script = read_text_with_twin(group, QStringLiteral("script_file"), QString());
        // A configuration without a script_file entry may name the script under the key
        // signal_file.
        if (script.isEmpty())
            script = group->read_string("signal_file", QString());
        set_script_file(stored_file_name(script));
        m_chi_file = stored_file_name(read_text_with_twin(group, QStringLiteral("chi_file"), QString()));
        m_fibex_cluster_name = group->read_string_utf8("fibex_cluster_name_utf8", QString());
        m_fibex_controller_name = group->read_string_utf8("fibex_controller_name_utf8", QString());
        // Older configurations name the CHI file and the FIBEX nodes without saying which is used.
        if (!m_use_chi && !m_chi_file.isEmpty() && !m_fibex_cluster_name.isEmpty() &&
            !m_fibex_controller_name.isEmpty())
            m_use_chi = true;
        // Cleared first, so that reading a configuration again replaces the list and does not add
        // to it.
        m_description_files.clear();
        for (const QString &file : read_database_file_names(*group))
            add_description_file(file);
        // A missing subgroup leaves the filter or the parameter set as it was; the same holds for
        // the two property groups below.
        if (QtbConfigGroup *filter = group->get_group("filter_std"))
            m_filter_std.read_config(filter);
        if (QtbConfigGroup *parameters = group->get_group("properties_cluster"))
            m_driver->cluster_parameters().read_configuration(parameters);
        if (QtbConfigGroup *parameters = group->get_group("properties_controller"))
            m_driver->node_parameters().read_configuration(parameters);
        load_database();
    }
    // A script name whose file does not exist is passed over here without a message, and the name
    // is kept.
    if (!script_file().isEmpty() && QFileInfo::exists(script_file())) {
        message(QStringLiteral("Reading script file '%1' ...").arg(script_file()).toStdString());
        sclib_init();
    }
}

// Writes under the keys that read_configuration() looks up, so a key renamed in one must be
// renamed in the other. The settings of the set-up way not in use are written too and survive a
// save and load.
void VyrFrIf::write_configuration(QtbConfig &config)
{
    QtbConfigGroup *group = write_config_common(config);
    group->write_bool("wakeup", m_wakeup);
    group->write_bool("coldstart", m_coldstart);
    group->write_bool("monitoring", m_monitoring);
    group->write_bool("use_chi", m_use_chi);
    group->write_bool("use_cluster_fibex", m_use_cluster_fibex);
    group->write_bool("use_controller_fibex", m_use_controller_fibex);
    group->write_string("channel", m_channel);
    write_text_with_twin(group, QStringLiteral("script_file"), script_file());
    write_text_with_twin(group, QStringLiteral("chi_file"), m_chi_file);
    group->write_string_utf8("fibex_cluster_name_utf8", m_fibex_cluster_name);
    group->write_string_utf8("fibex_controller_name_utf8", m_fibex_controller_name);
    QStringList files;
    for (const QString &file : m_description_files)
        files.append(file);
    write_database_file_names(*group, files);
    m_filter_std.write_config(group->add_group("filter_std"));
    m_driver->cluster_parameters().write_configuration(group->add_group("properties_cluster"));
    m_driver->node_parameters().write_configuration(group->add_group("properties_controller"));
}

// Fills the dialog from the members, runs it and takes the answers back one by one, noting whether
// one differs. Returns true only if something changed; without a dialog, or when run() returns
// false, the settings stay as they were.
bool VyrFrIf::configure(QWidget *parent)
{
    std::unique_ptr<VyrFrSettingsDialog> dialog = s_fr_dialog_factory ? s_fr_dialog_factory(parent) : nullptr;
    if (!dialog)
        return false;
    dialog->set_caption(QStringLiteral("FlexRay Interface Configuration - %1").arg(QString::fromStdString(name())));
    dialog->set_active(active());
    dialog->set_card_name(m_channel);
    dialog->set_script_file(script_file());
    dialog->set_chi_file(m_chi_file);
    dialog->set_coldstart(m_coldstart);
    dialog->set_wakeup(m_wakeup);
    dialog->set_monitoring(m_monitoring);
    dialog->set_filter(m_filter_std);
    dialog->set_use_chi(m_use_chi);
    dialog->set_use_cluster_fibex(m_use_cluster_fibex);
    dialog->set_use_controller_fibex(m_use_controller_fibex);
    dialog->set_properties(&m_driver->cluster_parameters(), &m_driver->node_parameters());
    dialog->fill_fibex_lists(get_fibex_database());
    dialog->set_fibex_names(m_fibex_cluster_name, m_fibex_controller_name);
    for (const QString &file : m_description_files)
        dialog->add_description_file(file);
    if (!dialog->run())
        return false;

    bool changed = false;
    // The changed flag is shared by the take calls and the two property getters, so one differing
    // setting is enough to have the change reported.
    auto take = [&changed](auto &setting, const auto &value) { take_setting(changed, setting, value); };
    // The dialog edits a copy, so the old filter is still there to compare with before it is
    // overwritten.
    VyrAcceptanceFilter filter = m_filter_std;
    dialog->get_filter(filter);
    if (filter.differs(m_filter_std))
        changed = true;
    m_filter_std.assign(filter);
    bool is_active = active();
    take(is_active, dialog->active());
    set_active(is_active);
    take(m_coldstart, dialog->coldstart());
    take(m_wakeup, dialog->wakeup());
    take(m_monitoring, dialog->monitoring());
    take(m_channel, dialog->card_name());
    take(m_use_chi, dialog->use_chi());
    take(m_use_cluster_fibex, dialog->cluster_fibex_chosen());
    take(m_use_controller_fibex, dialog->controller_fibex_chosen());

    // Only the fields of the chosen way are taken over. With a CHI file in use the FIBEX names and
    // the parameter sets keep their stored values, and the other way round.
    if (m_use_chi) {
        take(m_chi_file, dialog->chi_file());
    } else {
        // Cluster and controller are decided separately: each takes either a name from the FIBEX
        // file or the properties typed into the dialog.
        if (m_use_cluster_fibex)
            take(m_fibex_cluster_name, dialog->fibex_cluster_name());
        else
            dialog->get_cluster_properties(&m_driver->cluster_parameters(), &changed);
        if (m_use_controller_fibex)
            take(m_fibex_controller_name, dialog->fibex_controller_name());
        else
            dialog->get_controller_properties(&m_driver->node_parameters(), &changed);
    }

    // The comparison goes by position, so the same files in another order also count as a change
    // and load the database again. The sizes are compared first because std::equal with three
    // iterators would otherwise run past the end of a shorter member list.
    const QStringList files = dialog->description_files();
    if (files.size() != description_file_count() ||
        !std::equal(files.begin(), files.end(), m_description_files.begin())) {
        m_description_files.assign(files.begin(), files.end());
        load_database();
        // The script is compiled again against the new database.
        set_script_ok(0);
        changed = true;
    }
    if (take_script_file(this, dialog->script_file()))
        changed = true;

    // The dialog is destroyed before the change is announced, so whatever reacts to the signal
    // runs without it.
    dialog.reset();
    if (changed && notification())
        emit notification()->interface_configuration_changed(QString::fromStdString(make_id()));
    return changed;
}

QString VyrFrIf::info_text() const
{
    QString text = VyrSignalIf::info_text();
    text += QStringLiteral("<ul>");
    text += QStringLiteral("<li>FlexRay Channel Name: %1</li>").arg(m_channel.toHtmlEscaped());
    // Exactly one file is shown inline; several, or none, go through the nested list, which is
    // then empty in the case of none.
    if (m_description_files.size() == 1) {
        text += QStringLiteral("<li>Description File: %1</li>").arg(m_description_files.front().toHtmlEscaped());
    } else {
        QString files = QStringLiteral("<ul>");
        for (const QString &file : m_description_files)
            files += QStringLiteral("<li>") + file.toHtmlEscaped() + QStringLiteral("</li>");
        files += QStringLiteral("</ul>");
        text += QStringLiteral("<li>Description Files: %1</li>").arg(files);
    }
    text += QStringLiteral("<li>Global Bitmask Filters:<ul>");
    // Hexadecimal, filled with zeros to eight digits: a code of 0x7ff is shown as 000007ff.
    text += QStringLiteral("<li>Code: %1</li>").arg(m_filter_std.code, 8, 16, QLatin1Char('0'));
    text += QStringLiteral("<li>Mask: %1</li>").arg(m_filter_std.mask, 8, 16, QLatin1Char('0'));
    text += QStringLiteral("<li>Block all: %1</li>").arg(yes_no(m_filter_std.block_all));
    text += QStringLiteral("</ul></li>");
    text += QStringLiteral("</ul>");
    return text;
}

VyrPacketSource *VyrFrIf::packet_source(int) const
{
    return m_packet_source.get();
}

// --- Description files -----------------------------------------------------------------------

void VyrFrIf::add_description_file(const QString &name)
{
    m_description_files.push_back(name);
}

QString VyrFrIf::description_file(int index) const
{
    // The index is checked for being negative before it is cast to size_t; an index outside the
    // list gives an empty string.
    return index >= 0 && index < description_file_count() ? m_description_files[size_t(index)] : QString();
}

void VyrFrIf::clear_description_files()
{
    m_description_files.clear();
}

// Replaces the database and rebinds its signals. A result other than 0 is what reload_script()
// takes as a failure.
int VyrFrIf::load_database()
{
    if (notification())
        notification()->notify_signal_reload_start(QString::fromStdString(make_id()));
    m_network_database.reset();
    // Filled while the old signals are detached, then handed to the binding and to the final
    // report. The report comes last and also runs when no database could be read, in which case
    // nothing has been bound again.
    std::vector<std::string> lost;
    detach_database_signals(*this, lost);
    QStringList files;
    for (const QString &file : m_description_files)
        files.append(file);
    const int result = read_database_files(*this, files, m_description_times, m_network_database, true);
    if (m_network_database)
        bind_database_signals(*this, *m_network_database, lost, SignalRecord::InputOutput, [](CANdbMessage &) {});
    report_reloaded_signals(*this, lost);
    return result;
}

// Description files alone are enough to count as something to reload, even when no script is set.
bool VyrFrIf::has_script_file() const
{
    return !m_description_files.empty() || VyrSignalIf::has_script_file();
}

// The database is loaded before the script is compiled. If loading fails its result is returned at
// once and the script is left alone.
int VyrFrIf::reload_script()
{
    if (!m_description_files.empty())
        if (const int result = load_database())
            return result;
    return VyrSignalIf::reload_script();
}

// The description files are checked before the script, and the callback reloads the database. A
// result other than 0 ends the check before the base class looks at the script file.
int VyrFrIf::check_script_file_modified(QWidget *parent)
{
    QStringList files;
    for (const QString &file : m_description_files)
        files.append(file);
    if (const int result = check_database_files(parent, files, m_description_times, [this] { return load_database(); }))
        return result;
    return VyrSignalIf::check_script_file_modified(parent);
}

void VyrFrIf::rebase_script_file_path(const QString &old_dir, const QString &new_dir)
{
    VyrSignalIf::rebase_script_file_path(old_dir, new_dir);
    for (QString &file : m_description_files) {
        // URLs and absolute paths do not depend on the directory of the configuration and stay as
        // they are.
        if (is_fibex_url(file.toUtf8().constData()) || !QFileInfo(file).isRelative())
            continue;
        // The relative name is first made absolute against the old directory and then stored anew
        // for the new one, so it still leads to the same file.
        file = stored_path(QDir(old_dir).absoluteFilePath(file), new_dir);
    }
}

SignalRecord *VyrFrIf::new_signal(const char *name, uint32_t flags)
{
    return flags & SignalRecord::DatabaseBound ? new_database_signal(name, flags)
                                               : VyrSignalIf::new_signal(name, flags);
}

// The result of the base class is dropped, so callers get 0 whatever it returned.
int VyrFrIf::read_script_signal(VyrSignalEntry *entry, SignalValue &value)
{
    VyrSignalIf::read_script_signal(entry, value);
    return 0;
}

int VyrFrIf::write_script_signal(VyrSignalEntry *entry, const SignalValue &value)
{
    // FlexRay messages have no send buffers: a database signal's value is written nowhere.
    return write_database_signal(*this, nullptr, nullptr, entry, value);
}

// Outside a FlexRay network a message id packs the slot and the cycle as slot * 64 + cycle, so the
// division drops the cycle: 645 / 64 gives slot 10, from cycle 5. An id of a FlexRay network, or
// of a message without a network, is taken as the slot itself.
uint32_t VyrFrIf::slot_of(const CANdbMessage &message)
{
    return message.network && !message.network->flexray ? message.id / 64 : message.id;
}

// A message name of the database wins over a number, and only then is the length filled in, cut to
// what a frame can hold. A parsed number sets the id alone and leaves the length as the caller had
// it.
int VyrFrIf::find_frame_id(const char *name, FrFrame &record) const
{
    if (m_network_database && name)
        if (const CANdbMessage *message = m_network_database->find_message(name)) {
            record.id = slot_of(*message);
            record.length = uint8_t(std::min<int>(message->dlc, FrFrame::max_data));
            return 0;
        }
    return parse_fr_id(name, record);
}

// Reads a slot number with optional suffix letters: "26" and "1Ah" both give 26. Returns -1 for a
// null or empty text or one without a leading digit, and then leaves the record untouched.
int VyrFrIf::parse_fr_id(const char *text, FrFrame &record)
{
    if (!text || !*text)
        return -1;
    std::string digits = text;
    bool hexadecimal = false;
    // Suffix letters are taken off the end in any number and order, and one h among them is enough
    // to make the number hexadecimal. None of them is a hexadecimal digit, so no digit is lost. A
    // text of suffix letters only, such as "h", ends up empty and is refused below.
    while (!digits.empty() && std::strchr("hHwWsS", digits.back())) {
        hexadecimal = hexadecimal || digits.back() == 'h' || digits.back() == 'H';
        digits.pop_back();
    }
    const uint32_t base = hexadecimal ? 16 : 10;
    uint32_t value = 0;
    int count = 0;
    for (const char c : digits) {
        const uint32_t digit = c >= '0' && c <= '9' ? uint32_t(c - '0')
            : c >= 'a' && c <= 'f'                  ? uint32_t(c - 'a' + 10)
            : c >= 'A' && c <= 'F'                  ? uint32_t(c - 'A' + 10)
                                                    : 16;
        // Reading stops at the first character that is no digit of the base, and what came before
        // counts: "12 x" gives 12. Other characters carry the value 16, which is too large for
        // either base.
        if (digit >= base)
            break;
        // Unsigned arithmetic: a number too large for 32 bits wraps around and is not refused.
        value = value * base + digit;
        ++count;
    }
    if (count == 0)
        return -1;
    record.id = value;
    return 0;
}

// --- Measurement -------------------------------------------------------------------------------

std::string VyrFrIf::setup_text()
{
    std::string text;
    if (m_use_chi) {
        QFile file(m_chi_file);
        if (!m_chi_file.isEmpty() && file.open(QIODevice::ReadOnly)) {
            // The library takes lines that end in LF; the file's may end otherwise.
            const QByteArray bytes = file.readAll();
            for (const std::string_view line :
                 line_ends::split_lines(std::string_view(bytes.constData(), size_t(bytes.size()))))
                text.append(line).append("\n");
        }
        // One warning covers a missing name, a file that cannot be opened and an empty file. The
        // empty text is still returned, and startup() hands it on to the driver.
        if (text.empty())
            warning("No CHI Information");
        return text;
    }
    const DescriptionNode *cluster = nullptr;
    const DescriptionNode *controller = nullptr;
    const DescriptionNode *root = get_fibex_database();
    if (root && (m_use_cluster_fibex || m_use_controller_fibex)) {
        // The names are compared whole and the first match wins. A name that is not found leaves
        // its pointer null, which the register script accepts.
        for (const FibexChoice &choice : fibex_clusters(root))
            if (choice.name == m_fibex_cluster_name) {
                debug_trace("FOUND: fibex_ph_cluster");
                cluster = choice.node;
                break;
            }
        for (const FibexChoice &choice : fibex_controllers(root))
            if (choice.name == m_fibex_controller_name) {
                debug_trace("FOUND: fibex_ph_controller");
                controller = choice.node;
                break;
            }
    }
    return generate_register_script(cluster, controller);
}

int VyrFrIf::prepare_start()
{
    // Every measurement starts from cleared script data and the script's
    // "variables" and "init" functions.
    return run_script_prepare(this, true);
}

// Signal states, triggers and handlers are prepared before the card runs, because dispatch() uses
// them from the first frame on. Returns -1 when a driver step fails, and 0 even when the warning
// about the cluster start is given.
int VyrFrIf::startup()
{
    VyrSignalIf::startup();
    reset_signal_states();
    observe_database_signals(true);
    build_trigger_table();
    collect_message_handlers();

    const std::string text = setup_text();
    debug_trace("CHI: %s", text.c_str());
    // The steps run in this order, each returning 0 on success. The lambdas capture by reference,
    // which holds because they are called and dropped within this function.
    const struct
    {
        const char *failure;
        std::function<int()> step;
    } steps[] = {
        {"Open command failed (%1).", [&] { return m_driver->open(m_channel); }},
        {"Setup command failed (%1).", [&] { return m_driver->configure_from_chi(text); }},
        {"Notify command failed (%1).",
         [&] {
             // The same event goes to both sides, its handle to the base class and its descriptor
             // to the driver. It has to be in place before the start step, so that the first
             // frames can already signal it.
             m_frame_event = std::make_unique<platform::Event>(platform::Event::Reset::automatic);
             set_device_handle(m_frame_event->handle());
             return m_driver->set_event_handle(m_frame_event->fd());
         }},
        {"Start command failed (%1).", [&] { return m_driver->monitoring_start(m_coldstart, m_wakeup, m_monitoring); }},
    };
    // The first failing step ends the start with its code in the message. Steps already done are
    // not undone here; closing the card and dropping the event are the work of stop().
    for (const auto &step : steps)
        if (const int r = step.step()) {
            error(QString::fromLatin1(step.failure).arg(r).toStdString());
            return -1;
        }
    // A cluster starts only when coldstart nodes send their sync frames; a
    // node that cannot do so waits for others, and without them it sees no
    // frame at all. Say so, or the set-up lines are the last word.
    const char *reason = m_monitoring ? "it only listens (monitoring mode)"
        : !m_coldstart                ? "it is no coldstart node"
        : !m_driver->sends_sync_frame() ? "none of its transmit buffers holds a sync frame"
                                        : nullptr;
    // The reason is the first that applies. Monitoring mode comes first because the coldstart
    // setting does not matter then, and the driver is asked about sync frames only after it has
    // been configured.
    if (reason)
        warning(QStringLiteral("This node does not start the cluster: %1. No frame comes until other nodes of the "
                               "cluster start it.")
                    .arg(QLatin1String(reason))
                    .toStdString());
    return 0;
}

// The base class is stopped before the driver. The trigger table goes only after the last
// cyclic(), whose frames still fire triggers, and the handle is withdrawn from the base class
// before the event behind it is destroyed.
int VyrFrIf::stop()
{
    debug_trace("VyrFrIf::stop () - entry");
    const int stopped = VyrSignalIf::stop();
    m_driver->monitoring_stop();
    // Frames that arrived before monitoring stopped are still delivered.
    cyclic();
    m_driver->close();
    set_device_handle(platform::WaitHandle{});
    m_frame_event.reset();
    observe_database_signals(false);
    m_trigger_table.clear();
    debug_trace("VyrFrIf::stop () - done");
    return stopped == 0 ? 0 : -1;
}

void VyrFrIf::observe_database_signals(bool observe)
{
    ::observe_database_signals(signal_entries(), observe);
}

int VyrFrIf::send_frame(const FrFrame &frame)
{
    return m_driver->transmit(frame) == 0 ? 0 : -1;
}

// The card stays open and configured, so bus_on() needs only to start monitoring again with the
// same three settings.
int VyrFrIf::bus_off()
{
    m_driver->monitoring_stop();
    return 0;
}

int VyrFrIf::bus_on()
{
    m_driver->monitoring_start(m_coldstart, m_wakeup, m_monitoring);
    return 0;
}

// --- Receive ---------------------------------------------------------------------------------

int VyrFrIf::cyclic()
{
    FrFrame frame;
    // Reads until the driver has nothing more to give. An automatic event that is set several
    // times before the wait still wakes it only once, so one wake-up can stand for many frames.
    while (m_driver->receive(frame) == 0)
        dispatch(frame);
    return 0;
}

void VyrFrIf::dispatch(FrFrame &frame)
{
    // Blocking comes before everything else: a blocked frame fires no trigger, changes no signal
    // and does not show in the trace.
    if (m_filter_std.block_all)
        return;
    fire_triggers(frame);
    TimeValue time;
    time.seconds = frame.seconds;
    time.microseconds = frame.microseconds;
    const uint32_t time_ms = frame.time_ms();
    // A null frame carries no valid payload, so it must not overwrite signal values. It still goes
    // on to the trace and the handlers.
    if (m_network_database && !(frame.flags & FrFrame::NullFrame)) {
        // The decoder hands the time in whole milliseconds.
        TimeValue decoded_time;
        // 12345 ms become 12 s and 345000 us. The finer microseconds of the frame remain in time,
        // which call_handlers gets below.
        decoded_time.seconds = time_ms / 1000;
        decoded_time.microseconds = (time_ms % 1000) * 1000;
        // Slot and cycle are packed into one id, the reverse of slot_of(): slot 10 in cycle 5
        // gives 645. FlexRay cycles run from 0 to 63, so neighbouring slots do not overlap.
        m_network_database->decode_frame(frame.id * 64 + frame.cycle, frame.data, frame.length, &decoded_time);
    }

    // One packet object is used again for every frame, so it is cleared before it is filled.
    m_packet.clear();
    m_packet.set_time_ms(time_ms);
    m_packet.set_flags(VyrPacket::TimeValid);
    m_packet.set_string_field(0, channel_text(frame.channel));
    char letters[std::size(flag_letters) + 1];
    // Each flag has a fixed column and leaves a blank when it is not set. A valid sync frame has
    // its Y at index 3 and its V at index 6, with blanks elsewhere if no other flag is set.
    for (size_t i = 0; i < std::size(flag_letters); ++i)
        letters[i] = frame.flags & flag_letters[i].first ? flag_letters[i].second : ' ';
    letters[std::size(flag_letters)] = '\0';
    m_packet.set_string_field(1, letters);
    m_packet.set_int_field(2, frame.id);
    m_packet.set_int_field(3, frame.cycle);
    m_packet.set_int_field(4, frame.length);
    m_packet.set_data_field(5, frame.data, frame.length);
    // The trace is served before the script handlers, so a frame that a handler filters out is
    // still shown there.
    m_packet_source->notify_listeners(m_packet);

    bool filtered = false;
    if (!m_message_handlers.empty() && m_this_message_address >= 0) {
        // Both the handler for this slot and the catch-all handler run, in that order, even if the
        // first has already filtered the frame. One of them asking for it is enough to keep the
        // frame from the listeners and handlers below.
        for (const uint32_t key : {frame.id, catch_all_key}) {
            const auto handler = m_message_handlers.find(key);
            if (handler != m_message_handlers.end() && run_message_handler(handler->second, frame))
                filtered = true;
        }
    }
    if (filtered)
        return;
    {
        // The pass stays open from fetching the list until the last listener has returned, so the
        // whole use of the list lies within it.
        RealtimePasses::Pass pass(m_listener_passes);
        if (const std::vector<FrFrameListener *> *listeners = m_frame_listeners.get())
            for (FrFrameListener *listener : *listeners)
                listener->on_frame(frame);
    }
    call_handlers(frame.data, frame.length, time, &frame, frame.id);
}

// Duplicates are not checked: a listener added twice is called twice for each frame.
void VyrFrIf::add_frame_listener(FrFrameListener *listener)
{
    m_frame_listeners.update_and_wait(
        [listener](std::vector<FrFrameListener *> &listeners) { listeners.push_back(listener); });
}

// Takes out every entry of this listener, so one call is enough even after it was added more than
// once.
void VyrFrIf::remove_frame_listener(FrFrameListener *listener)
{
    m_frame_listeners.update_and_wait([listener](std::vector<FrFrameListener *> &listeners) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    });
}

// --- Trigger conditions ----------------------------------------------------------------------

void VyrFrIf::build_trigger_table()
{
    // The callback turns the start and end texts of a condition into a slot range. They may be
    // message names or numbers, as find_frame_id() accepts them, so the database must be loaded
    // before. If either cannot be resolved the callback returns false.
    m_trigger_table.build(QString::fromStdString(make_id()),
                          [this](const VyrTriggerCondDataCan &data, uint32_t &low, uint32_t &high) {
                              FrFrame first, last;
                              // An empty end text means a single slot: start "10" with no end
                              // gives the range 10 to 10.
                              const QString last_text =
                                  data.message_id_end.isEmpty() ? data.message_id_start : data.message_id_end;
                              if (find_frame_id(data.message_id_start.toLatin1().constData(), first) != 0 ||
                                  find_frame_id(last_text.toLatin1().constData(), last) != 0)
                                  return false;
                              low = first.id;
                              high = last.id;
                              return true;
                          });
}

void VyrFrIf::fire_triggers(const FrFrame &frame)
{
    m_trigger_table.fire(frame.id, frame.data);
}
