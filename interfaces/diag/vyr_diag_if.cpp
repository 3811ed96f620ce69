/*
 * Runs CCP or XCP sessions with an ECU over a CAN or UDP interface borrowed from the program's
 * interface list. The configuration names that carrier and the description files; the working set
 * read from them supplies the protocol and transport. Before a measurement, prepare_start picks
 * carrier, then protocol, then builds the master, and startup checks the three against each other
 * and sets up the DAQ lists. After that open connects, cyclic looks for DAQ lists gone silent, and
 * close and stop take everything down in reverse. The master, its response reader and the frame
 * handlers refer to each other by raw pointer, so the order of teardown matters.
 */
#include "interfaces/diag/vyr_diag_if.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_value.h"
#include "core/seed_key_library.h"
#include "core/vyr_signal_if_type.h"
#include "diag/calibration/daq_list.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/diag/diag_detail.h"
#include "interfaces/diag/diag_entity.h"
#include "interfaces/interface_config_text.h"
#include "interfaces/script_start.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"

#include <QFileInfo>

#include <arpa/inet.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// A null group is allowed: read_configuration returns at once and the interface keeps the defaults
// of its constructor.
std::unique_ptr<VyrSignalIf> create_diag(QtbConfigGroup *group, QObject *owner,
                                         VyrSignalIfNotification *notification)
{
    auto diag = std::make_unique<VyrDiagIf>(owner, notification);
    diag->read_configuration(group);
    return diag;
}

// The constructor of the one object declared here runs during static initialization, so the
// factory is attached to the "Diag" type without a call from anywhere else.
struct AttachDiagType
{
    AttachDiagType() { find_signal_if_type("Diag")->attach(create_diag); }
} attach_diag_type;

// The word holds a reference to a value node, and a missing node reads as 0. A caller that must
// tell a missing value from a real 0 tests data_ref first, as create_master does for the station
// address.
int32_t value_of(DescriptionNode *node, int word)
{
    auto *value = static_cast<DescriptionValue *>(node->data_ref(word));
    return value ? value->int_value() : 0;
}

uint64_t clock_ms()
{
    const TimeValue now = get_current_time();
    // The seconds are widened before the multiplication so that the product is formed in 64 bits.
    // 12 s and 345678 us give 12345; the rest below a millisecond is dropped.
    return uint64_t(now.seconds) * 1000u + now.microseconds / 1000u;
}

// Words of an event group (the raster of DAQ signals) and of its cycle event.
constexpr int event_group_channel_word = 2;
// Unlike the channel word, this one refers to another node, the event, and the next two words are
// counted within that node.
constexpr int event_group_cycle_word = 6;
constexpr int event_unit_word = 0;
constexpr int event_cycle_word = 1;

// The cycle of an event in microseconds, 0 for none: its unit (1 s, 2 ms,
// 3 us, 4 ns, 5 ps) times its cycle.
double event_cycle_us(const DescriptionNode *event)
{
    // Indexed directly by the unit code; the 0 in front only fills the place of code 0. Unit 2
    // with cycle 10 gives 1e3 * 10 = 10000 us.
    static constexpr double unit_us[] = {0, 1e6, 1e3, 1, 1e-3, 1e-6};
    const int32_t unit = event->data_word(event_unit_word);
    const int32_t cycle = event->data_word(event_cycle_word);
    // The unit comes from a description file, so this check also keeps the table index in range.
    if (unit < 1 || unit > 5 || cycle <= 0)
        return 0;
    return unit_us[unit] * cycle;
}

} // namespace

// Deleter of the setup protocol's unique_ptr: description nodes are given back through release
// instead of a plain delete.
void VyrDiagIf::ReleaseNode::operator()(DescriptionNode *node) const
{
    DescriptionNode::release(node);
}

VyrDiagIf::VyrDiagIf(QObject *owner, VyrSignalIfNotification *notification)
    : VyrSignalIf("Diag", owner, notification), m_entities(std::make_unique<DescriptionList>())
{
    m_entities->build_index();
    // These two settings also serve as the fallbacks in read_configuration, which passes the
    // current value as the default for a missing key.
    set_reconnect_time(30);
    set_fail_action(report_to_owner);
}

// The setup protocol is declared after the working set and so would be destroyed before it.
// Dropping the working set here by hand keeps it from outliving a protocol it points at.
VyrDiagIf::~VyrDiagIf()
{
    // The thread ends before the master and the handlers it uses go.
    stop();
    // The working set may point at the setup protocol.
    m_working_set.reset();
}

// --- Configuration ---------------------------------------------------------------------------

void VyrDiagIf::read_configuration(QtbConfigGroup *group)
{
    if (!group)
        return;
    read_config_common(group);
    // The value of can_channel is used only as the default for channel_name, so a configuration
    // that has just the first key still finds its carrier.
    const QString can_channel = read_text_with_twin(group, QStringLiteral("can_channel"), QString());
    m_channel_name = read_text_with_twin(group, QStringLiteral("channel_name"), can_channel);
    m_symbol_file = read_text_with_twin(group, QStringLiteral("symbol_file"), QString());
    m_dll_file = read_text_with_twin(group, QStringLiteral("dll_file"), QString());
    m_dbc_file = read_text_with_twin(group, QStringLiteral("dbc_file"), QString());
    m_atab_file = read_text_with_twin(group, QStringLiteral("atab_file"), QString());
    m_suppl_file = read_text_with_twin(group, QStringLiteral("gen_suppl_file"), QString());
    // More than a stored text: set_options also parses it, which builds the setup protocol and
    // sets the generator flag.
    set_options(read_text_with_twin(group, QStringLiteral("options"), QString()));
    set_script_file(read_text_with_twin(group, QStringLiteral("script_file"), script_file()));
    m_use_seed_key = group->read_bool("use_seed_key", m_use_seed_key);
    m_generate_output_files = group->read_bool("generate_output_files", m_generate_output_files);
    set_reconnect_time(group->read_int("reconnect_time", reconnect_time()));
    set_fail_action(group->read_int("fail_action", fail_action()));

    // An entry without a rate key is made with -1 and not with the default rate, so that "no rate
    // given" stays distinct from a rate that was set.
    if (QtbConfigGroup *entities = group->get_group("entity_ref_list"))
        for (QtbConfigGroup *entry = entities->first_group(); entry; entry = entities->next_group())
            m_entities->append(diag_entity::make(
                entry->read_string("name", QString()),
                entry->find_entry("rate") ? entry->read_int("rate", diag_entity::default_rate_ms) : -1,
                entry->read_string("raster", QString())));
    // The constructor indexed an empty list; the index is built anew once all entries are in.
    m_entities->build_index();

    // A group without a count is read as having one file, db_file_0. Empty names are skipped, so
    // the list may end up shorter than the count.
    const int file_count = group->read_int("db_file_count", 1);
    for (int i = 0; i < file_count; ++i) {
        const QString name = read_text_with_twin(group, QStringLiteral("db_file_%1").arg(i), QString());
        if (!name.isEmpty())
            add_description_file(name);
    }
    if (file_count >= 1)
        read_description_files();

    const QString group_name = group->read_string("group_name", QString());
    if (m_working_set && m_descriptions_loaded && !group_name.isEmpty()) {
        // Remembered before select_layer replaces it. An unknown name leaves no layer selected,
        // which differs from the default layer too, so the signals and pages are then rebuilt for
        // having none.
        DescriptionLayer *default_layer = m_working_set->layer();
        m_working_set->select_layer(group_name.toLatin1().constData());
        if (m_working_set->layer())
            debug_trace("Restore group '%s'", m_working_set->layer()->name().c_str());
        else
            debug_trace("Group '%s' not found", group_name.toLatin1().constData());
        // The signals and pages were made from the default layer.
        if (m_working_set->layer() != default_layer) {
            // The signals must let go of their entity entries and bindings before they are
            // synchronized with the newly selected layer.
            detach_signals();
            sync_signals();
            rebuild_shadow_pages();
        }
    }
    if (!m_symbol_file.isEmpty()) {
        message(diag_detail::local_text(QStringLiteral("Reading symbol file '%1' ...").arg(m_symbol_file)));
        read_symbol_file();
    }
    if (!script_file().isEmpty()) {
        message(diag_detail::local_text(QStringLiteral("Reading script file '%1' ...").arg(script_file())));
        sclib_init();
    }
}

// Counterpart of read_configuration: a key added to one of them needs its match in the other, or
// the setting is lost when saved and loaded.
void VyrDiagIf::write_configuration(QtbConfig &config)
{
    QtbConfigGroup *group = write_config_common(config);
    write_text_with_twin(group, QStringLiteral("channel_name"), m_channel_name);
    write_text_with_twin(group, QStringLiteral("symbol_file"), m_symbol_file);
    write_text_with_twin(group, QStringLiteral("dll_file"), m_dll_file);
    write_text_with_twin(group, QStringLiteral("dbc_file"), m_dbc_file);
    write_text_with_twin(group, QStringLiteral("atab_file"), m_atab_file);
    write_text_with_twin(group, QStringLiteral("gen_script_file"), m_atab_file); // kept for older readers
    write_text_with_twin(group, QStringLiteral("gen_suppl_file"), m_suppl_file);
    write_text_with_twin(group, QStringLiteral("options"), m_options);
    write_text_with_twin(group, QStringLiteral("script_file"), script_file());
    group->write_bool("use_seed_key", m_use_seed_key);
    group->write_bool("generate_output_files", m_generate_output_files);
    group->write_int("reconnect_time", reconnect_time());
    group->write_int("fail_action", fail_action());
    if (DescriptionLayer *layer = selected_layer())
        group->write_string("group_name", QString::fromLatin1(layer->name().c_str()));
    // Written even when it is 0, because read_configuration takes a missing count as 1.
    group->write_int("db_file_count", int32_t(m_description_files.size()));
    for (size_t i = 0; i < m_description_files.size(); ++i)
        write_text_with_twin(group, QStringLiteral("db_file_%1").arg(i), m_description_files[i].name);
    QtbConfigGroup *entities = group->add_group("entity_ref_list");
    DescriptionListIterator it(m_entities.get());
    for (DescriptionNode *entity = it.first(); entity; entity = it.next()) {
        QtbConfigGroup *entry = entities->add_group("entity");
        entry->write_string("name", QString::fromLatin1(entity->name().c_str()));
        if (diag_entity::has_rate(entity))
            entry->write_int("rate", diag_entity::rate(entity));
        const DescriptionNode *raster = diag_entity::raster(entity);
        // The name of a raster node the entity is bound to goes before the name kept in the entry.
        // With neither, the key is left out and reads back as an empty string.
        const char *raster_name = raster ? raster->name().c_str() : diag_entity::raster_name(entity);
        if (raster_name)
            entry->write_string("raster", QString::fromLatin1(raster_name));
    }
}

bool VyrDiagIf::has_script_file() const
{
    return !m_symbol_file.isEmpty() || !m_description_files.empty() || VyrSignalIf::has_script_file();
}

// Reads descriptions, then symbols, then the script. The first result other than 0 ends the
// reload, and the later files are not read again.
int VyrDiagIf::reload_script()
{
    if (!m_description_files.empty())
        if (const int result = read_description_files())
            return result;
    if (!m_symbol_file.isEmpty())
        if (const int result = read_symbol_file())
            return result;
    return VyrSignalIf::reload_script();
}

// --- Measurement -----------------------------------------------------------------------------

void VyrDiagIf::choose_carrier()
{
    // At most one of m_can and m_udp is set here. When no interface has this identifier, or only
    // one of another type, both stay null and startup reports the failure.
    const std::string id = diag_detail::local_text(m_channel_name);
    for (VyrSignalIf *candidate = get_first_signal_if(); candidate; candidate = candidate->next()) {
        if (candidate->make_id() != id)
            continue;
        // The casts below rest on this name alone, since nothing else checks the class of the
        // candidate.
        const std::string type = candidate->type_name();
        if (type == "CAN") {
            m_can = static_cast<VyrCanIf *>(candidate);
            return;
        }
        if (type == "Udp") {
            m_udp = static_cast<VyrUdpIf *>(candidate);
            return;
        }
    }
}

void VyrDiagIf::choose_protocol()
{
    if (!m_working_set)
        return;
    DescriptionLayer *layer = m_working_set->layer();
    // With a layer the earlier choice is dropped, so a protocol picked for another carrier cannot
    // linger. Without a layer the present choice stays.
    if (layer)
        m_working_set->set_protocol(nullptr, nullptr);
    DescriptionList *protocols = layer ? layer->data_list(DescriptionLayer::protocols_word) : nullptr;
    for (int i = 0; protocols && i < protocols->count(); ++i) {
        auto *protocol = static_cast<DescriptionProtocol *>(protocols->at(i));
        const int type = protocol->data_word(0);
        if (type != DiagWorkingSet::protocol_ccp && type != DiagWorkingSet::protocol_xcp)
            continue;
        // Stays null when there is no carrier, and then no protocol of the layer is taken. This is
        // why choose_carrier has to run first.
        DescriptionTransport *transport = nullptr;
        if (m_can)
            transport = protocol->find_transport(DiagWorkingSet::transport_can);
        else if (m_udp)
            transport = protocol->find_transport(DiagWorkingSet::transport_udp);
        if (transport) {
            m_working_set->set_protocol(protocol, transport);
            return;
        }
    }
    // The setup protocol steps in only when nothing else was chosen. Its first transport is taken
    // whatever its type; startup compares that type with the carrier. The working set only points
    // at it, while m_setup_protocol keeps the ownership.
    if (!m_working_set->protocol() && m_setup_protocol) {
        auto *transports = m_setup_protocol->data_list(DescriptionProtocol::transports_word);
        m_working_set->set_protocol(m_setup_protocol.get(), transports && transports->count() > 0
                                                               ? static_cast<DescriptionTransport *>(transports->first())
                                                               : nullptr);
    }
}

void VyrDiagIf::add_frame_handler(VyrSignalIf *carrier, uint32_t id)
{
    // The handler keeps a raw pointer to the master, so m_master must be set before this call and
    // the handlers must be gone before the master is. The id is a CAN identifier on CAN and the
    // local port on UDP.
    m_frame_handlers.push_back(std::make_unique<DiagFrameHandler>(m_master.get(), id));
    carrier->add_handler(m_frame_handlers.back().get());
}

void VyrDiagIf::remove_frame_handlers()
{
    // Each handler is taken off the carrier before the clear below frees it, so this must run
    // while m_can and m_udp are still set.
    for (const std::unique_ptr<DiagFrameHandler> &handler : m_frame_handlers) {
        if (m_can)
            m_can->remove_handler(handler.get());
        if (m_udp)
            m_udp->remove_handler(handler.get());
    }
    m_frame_handlers.clear();
}

void VyrDiagIf::create_master()
{
    DescriptionProtocol *protocol = m_working_set ? m_working_set->protocol() : nullptr;
    DescriptionTransport *transport = m_working_set ? m_working_set->transport() : nullptr;
    // No master is made and no error is given here; startup names the missing part.
    if (!protocol || !transport)
        return;
    const int byte_order = protocol->byte_order();
    // The slave's identifier as its file gives it: 0 is a CAN identifier
    // like any other.
    const uint32_t receive_id = uint32_t(transport->data_word(DescriptionTransport::response_id_word));
    const int transport_type = transport->transport_type();
    if (protocol->data_word(0) == DiagWorkingSet::protocol_xcp) {
        auto xcp = std::make_unique<DiagXcpMaster>(this);
        if (byte_order == DiagWorkingSet::little_endian)
            xcp->set_byte_order(XcpMaster::intel);
        else if (byte_order == DiagWorkingSet::big_endian)
            xcp->set_byte_order(XcpMaster::motorola);
        // The master moves into its member first because add_frame_handler and read_replies_on_can
        // use m_master. The local xcp is empty afterwards, hence the cast on the next line.
        m_master = std::move(xcp);
        auto *master = static_cast<DiagXcpMaster *>(m_master.get());
        if (m_can && transport_type == DiagWorkingSet::transport_can) {
            add_frame_handler(m_can, receive_id);
            read_replies_on_can();
            master->set_transport(1, 0, 0);
            message("Using XCP on CAN");
        } else if (m_udp && transport_type == DiagWorkingSet::transport_udp) {
            // Its handler joins the UDP interface in startup, keyed by the
            // local port its socket is bound to then.
            master->set_transport(2, 2, 2);
            m_response_reader = std::make_unique<UdpResponseReader>(m_udp);
            master->set_response_reader(m_response_reader.get());
            message("Using XCP on UDP");
        }
    } else if (protocol->data_word(0) == DiagWorkingSet::protocol_ccp) {
        auto ccp = std::make_unique<DiagCcpMaster>(this);
        ccp->set_seed_key_enabled(m_use_seed_key);
        // Tested by reference, so a station address of 0 is still set, while a missing one leaves
        // the master's own default.
        if (transport->data_ref(DescriptionTransport::station_address_word))
            ccp->set_station_address(uint16_t(value_of(transport, DescriptionTransport::station_address_word)));
        if (byte_order == DiagWorkingSet::little_endian)
            ccp->set_byte_order(0);
        else if (byte_order == DiagWorkingSet::big_endian)
            ccp->set_byte_order(1);
        m_master = std::move(ccp);
        if (m_can) {
            add_frame_handler(m_can, receive_id);
            read_replies_on_can();
        }
    }
    if (m_master) {
        m_master->set_log_sink(&m_log_sink);
        // The library has to be in place by now, which is why prepare_start loads it before it
        // calls create_master.
        m_master->set_seed_key_handler(seedkey_library());
    }
}

void VyrDiagIf::read_replies_on_can()
{
    // The master gets only a raw pointer to the reader. Wherever both are dropped, the master goes
    // first.
    m_response_reader = std::make_unique<CanResponseReader>(m_can);
    m_master->set_response_reader(m_response_reader.get());
}

int VyrDiagIf::prepare_start()
{
    // Has to come before the two carrier pointers are cleared, since the handlers are removed
    // through them.
    remove_frame_handlers();
    m_can = nullptr;
    m_udp = nullptr;
    if (m_master) {
        error("Protocol-Handler already existing");
        m_master.reset();
        m_response_reader.reset();
    }
    if (seedkey_library()) {
        error("Seed/Key-Handler already existing");
        set_seedkey_library(nullptr);
    }
    choose_carrier();
    choose_protocol();
    // Needs both the user's setting and the flag from the setup text. It runs after the protocol
    // is chosen and before any connection exists.
    if (m_generate_output_files && m_generator_flag)
        write_address_table_and_dbc();
    if (!m_dll_file.isEmpty()) {
        set_seedkey_library(std::make_unique<SeedKeyLibrary>(this, m_dll_file));
        seedkey_library()->start_up_test();
    }
    create_master();
    run_script_prepare(this, false);
    // A missing carrier, protocol or transport is no failure at this point; startup checks for
    // them and refuses the measurement.
    return 0;
}

int VyrDiagIf::startup()
{
    // The allowance and the lists of things already reported belong to one measurement, so each
    // new one starts with a full allowance and warns again.
    m_timeout_allowance = timeout_allowance;
    m_clamp_reported.clear();
    m_read_only_reported.clear();
    m_sample_decoder.clear_said();
    m_not_finite_reported.clear();
    DescriptionProtocol *protocol = m_working_set ? m_working_set->protocol() : nullptr;
    DescriptionTransport *transport = m_working_set ? m_working_set->transport() : nullptr;
    if (!selected_layer()) {
        error("No working set available.");
        return -1;
    }
    if (!protocol) {
        error("No protocol description available.");
        return -1;
    }
    if (!transport) {
        error("No transport description available.");
        return -1;
    }
    const int transport_type = transport->transport_type();
    message_printf("Transport type=%d", transport_type);
    VyrSignalIf *carrier = nullptr;
    // The transport decides which carrier is needed. A setup protocol with a UDP transport, for
    // example, is refused here when the channel name led to a CAN interface.
    if (transport_type == DiagWorkingSet::transport_udp) {
        if (!m_udp) {
            error_printf("Protocol '%s' requires an UDP interface.", transport->name().c_str());
            return -1;
        }
        carrier = m_udp;
    } else if (transport_type == DiagWorkingSet::transport_can) {
        if (!m_can) {
            error_printf("Protocol '%s' requires a CAN interface.", transport->name().c_str());
            return -1;
        }
        carrier = m_can;
    } else {
        error(diag_detail::local_text(
            QStringLiteral("Can't find or can't use hardware interface '%1'.").arg(m_channel_name)));
        return -1;
    }
    if (!carrier->active()) {
        error_printf("Can't use inactive hardware interface '%s'.", carrier->name().c_str());
        return -1;
    }
    message_printf("Using CommParam '%s' (%s/%s/%s) on hardware interface '%s'.", protocol->name().c_str(),
                   description_byte_order_text(protocol->byte_order()),
                   description_protocol_type_text(protocol->data_word(0)),
                   description_transport_type_text(transport_type), carrier->name().c_str());
    add_variable_pages();
    if (carrier == m_udp && m_master)
        add_frame_handler(m_udp, ntohs(m_udp->bound_address().sin_port));
    VyrSignalIf::startup();
    if (m_master) {
        // The lists must exist before signals can be registered in them, and both must be done
        // before open has the master set up DAQ in the slave.
        create_daq_lists();
        register_daq_signals();
    }
    return 0;
}

int VyrDiagIf::open()
{
    debug_trace("open_communication (thid=%d)", int(std::hash<std::thread::id>()(std::this_thread::get_id())));
    if (m_master) {
        m_master->keep_medium_on_this_thread();
        // The session's set-up is traced in the message window; the
        // transfers of its polls go to the debug trace.
        m_master->set_frames_to_debug_trace(false);
        int result = map_protocol_result(m_master->connect());
        if (const char *identification = m_master->identification(0))
            message_printf("ECU Identification: '%s'", identification);
        // Runs only after a good connect, so a connect error is kept as the result.
        if (result == 0)
            result = map_protocol_result(m_master->setup_daq());
        // The DAQ packets that now come go to the receive thread meanwhile.
        m_master->release_medium();
        // Comes before the result is looked at, so the file is also written when connecting or the
        // DAQ set-up failed.
        if (!m_suppl_file.isEmpty())
            write_supplementary_file();
        if (result != 0)
            return result;
        m_master->set_frames_to_debug_trace(true);
        // Reached only with a working session; after a failed open there are no watches and cyclic
        // does nothing.
        watch_daq_lists();
    }
    return VyrSignalIf::open();
}

uint32_t VyrDiagIf::daq_silence_bound_ms(uint32_t event_channel) const
{
    double cycle_us = 0;
    DescriptionProtocol *protocol = m_working_set ? m_working_set->protocol() : nullptr;
    DescriptionListIterator events(protocol ? protocol->events() : nullptr);
    for (DescriptionNode *group = events.first(); group; group = events.next()) {
        const DescriptionValue *channel = diag_detail::number_value_at(group, event_group_channel_word);
        const DescriptionNode *event = group->data_ref(event_group_cycle_word);
        if (channel && uint32_t(channel->to_int()) == event_channel && event) {
            cycle_us = event_cycle_us(event);
            break;
        }
    }
    // A 500 ms cycle gives 500000 * 3 / 1000 = 1500 ms. A 10 ms cycle gives 30 ms and is raised to
    // the minimum of 1000 ms, as is a cycle of 0.
    const double bound_ms = std::ceil(cycle_us * daq_silence_periods / 1000.0);
    // Capped while still a double, because converting a value beyond the range of uint32_t is
    // undefined.
    return bound_ms > min_daq_silence_ms ? uint32_t(std::min(bound_ms, double(UINT32_MAX))) : min_daq_silence_ms;
}

void VyrDiagIf::watch_daq_lists()
{
    m_daq_watches.clear();
    const uint64_t now = clock_ms();
    // A list without ODTs has nothing to send and would look silent forever. The others get a full
    // bound from now on before the first check. The watches point into the master's lists, so they
    // must not outlive them.
    for (const std::unique_ptr<DaqList> &list : m_master->daq_lists())
        if (list->odt_count() > 0)
            m_daq_watches.push_back({list.get(), now, daq_silence_bound_ms(list->event_channel())});
}

uint64_t VyrDiagIf::DaqWatch::quiet_since_ms() const
{
    // With a last packet at 4200 and a session start or answered check at 5000, the silence counts
    // from 5000.
    return std::max(since_ms, list->last_packet_ms());
}

int VyrDiagIf::cyclic()
{
    // After a reported failure nothing is checked until a reconnect opens
    // the session again.
    if (m_daq_watches.empty() || !m_master || !m_master->is_connected() || last_error() != 0)
        return 0;
    const uint64_t now = clock_ms();
    const auto is_silent = [now](const DaqWatch &watch) { return now - watch.quiet_since_ms() >= watch.bound_ms; };
    const auto silent = std::find_if(m_daq_watches.begin(), m_daq_watches.end(), is_silent);
    // A busy master only puts the check off: the watches stay unchanged, so the same list is found
    // silent again on a later call.
    if (silent == m_daq_watches.end() || m_master->is_busy())
        return 0;
    const int result = m_master->check_session();
    // Only these two results count as a lost slave. An error reply is still a reply, so it does
    // not end the session.
    if (result != CalProtocolHandler::timed_out && result != CalProtocolHandler::transmit_error) {
        // The slave answers: the event is only quiet. Each silent list is
        // checked again after another bound.
        for (DaqWatch &watch : m_daq_watches)
            if (is_silent(watch))
                watch.since_ms = now;
        return 0;
    }
    warning_printf("DAQ list %d sent nothing for %u ms and the slave does not answer\n",
                   int(silent->list->daq_number()), unsigned(now - silent->quiet_since_ms()));
    // The failure goes out through report_error with the mapped code, while cyclic itself still
    // returns 0.
    report_error(this, map_protocol_result(result));
    return 0;
}

void VyrDiagIf::disconnect_master()
{
    // Both close and stop come through here; the test makes the second call do nothing once the
    // session is disconnected.
    if (m_master && m_master->is_connected()) {
        m_master->set_frames_to_debug_trace(false);
        m_master->disconnect();
    }
}

void VyrDiagIf::before_wait()
{
    if (m_master)
        m_master->release_medium();
}

int VyrDiagIf::close()
{
    // Cleared first, so no watch is left on a session that is about to end.
    m_daq_watches.clear();
    VyrSignalIf::close();
    disconnect_master();
    // The thread ends: the carrier's receive thread reads the medium again.
    before_wait();
    return 0;
}

int VyrDiagIf::stop()
{
    // The thread ends first: it may be inside a transaction of the master.
    VyrSignalIf::stop();
    // Each upload piece posts the next from the realtime thread, so the call can be removed for
    // good only after that thread has ended.
    remove_deferred_call(&m_upload_call);
    m_upload_flag = false;
    // From here the order counts: disconnecting still needs master, reader and carrier; the
    // handlers leave the carrier before the master they point at goes; the reader goes after the
    // master that uses it. With everything already empty the steps do nothing, so the destructor
    // may call stop again.
    disconnect_master();
    remove_frame_handlers();
    m_master.reset();
    m_response_reader.reset();
    m_can = nullptr;
    m_udp = nullptr;
    return 0;
}

int VyrDiagIf::map_protocol_result(int result) const
{
    // Several master results share one interface result, so the exact cause cannot be told from
    // the mapped value. Codes not listed become ok, which means a new failure code of the master
    // needs a case of its own.
    switch (result) {
    case CalProtocolHandler::busy: return device_busy;
    case CalProtocolHandler::not_connected:
    case CalProtocolHandler::protocol_error:
    case CalProtocolHandler::transmit_error: return protocol_error;
    case CalProtocolHandler::timed_out: return timeout;
    case CalProtocolHandler::access_denied: return access_denied;
    case CalProtocolHandler::out_of_range: return invalid_address;
    default: return ok;
    }
}

int VyrDiagIf::send_frame(const uint8_t *data, int length)
{
    if (m_udp)
        return m_udp->send_data(data, length);
    DescriptionTransport *transport = m_working_set ? m_working_set->transport() : nullptr;
    if (m_can && transport) {
        // A frame of its own: the caller's buffer may be shorter than a frame.
        const uint32_t id = uint32_t(transport->data_word(DescriptionTransport::command_id_word));
        VyrCanMessage frame;
        // The description marks an extended identifier by an extra bit in the number. The frame
        // wants the bare identifier, with the format in its flags.
        frame.id = id & ~VyrCanIf::extended_key_bit;
        frame.flags = id & VyrCanIf::extended_key_bit ? uint32_t(VyrCanMessage::Extended) : 0u;
        frame.dlc = can_frame_length;
        // A packet of 3 bytes has 3 bytes copied yet goes out with a length of 8; anything past 8
        // bytes is cut off.
        std::memcpy(frame.data, data, size_t(std::min(length, can_frame_length)));
        return m_can->send_message(&frame, false);
    }
    return 0;
}
