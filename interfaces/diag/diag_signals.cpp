// The signals of the diagnostics interface: ECU variables of the entity list
// bound to the selected layer's objects, read by polling, written by memory
// download, and measured by DAQ lists of the protocol's events.
#include "core/description_list.h"
#include "core/signal_number.h"
#include "core/timer_wheel.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_list.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/diag/diag_daq_signal.h"
#include "interfaces/diag/diag_detail.h"
#include "interfaces/diag/diag_entity.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/debug_trace.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// What a transfer of one variable needs, from its signal's entity entry.
struct VariableAccess
{
    // Null when the entity entry is bound to no object of the layer; the other fields then keep
    // their defaults.
    DescriptionObject *object = nullptr;
    bool has_data_type = false;
    // Callers check this and has_address before any transfer: without both, the address or the
    // size means nothing.
    bool has_address = false;
    uint32_t address = 0;
    uint8_t extension = 0;
    DiagValueCoding coding;
};

// Gathers address and coding anew from the description at each call. The byte order passed in
// counts only where neither the data types nor the object name one.
VariableAccess variable_access(const DescriptionNode *entity, bool protocol_big_endian)
{
    VariableAccess access;
    access.object = diag_entity::object(entity);
    if (!access.object)
        return access;
    access.has_data_type = DiagValueCoding::data_type_of(access.object) != nullptr;
    const VyrDiagIf::ObjectAddress place = VyrDiagIf::object_address(access.object);
    access.has_address = place.known;
    access.address = place.address;
    access.extension = place.extension;
    access.coding = DiagValueCoding::of(access.object, protocol_big_endian);
    return access;
}

// Whether the description lets the object be written: a characteristic
// unless it is READ_ONLY or its calibration access forbids it, a measurement
// (no record layout) only with READ_WRITE. Every write goes to the ECU on
// line, so an object calibrated offline only is not written either.
bool writable(const DescriptionObject *object)
{
    const int32_t flags = object->data_word(DescriptionObject::flags_word);
    // Without a record layout the object is a measurement, for which writing must be granted; with
    // one it is a characteristic, for which writing must be forbidden.
    if (!object->record_layout())
        return (flags & DescriptionObject::read_write_flag) != 0;
    return (flags &
            (DescriptionObject::read_only_flag | DescriptionObject::no_calibration_flag |
             DescriptionObject::offline_calibration_flag)) == 0;
}

// The memory type of the pages made for variables: "RAM".
constexpr int variable_page_type = 1;

// Accepts null. The bound flag goes with a description that points to an entry of the entity list:
// sync_signals() sets both and detach_signals() clears both, so the callers use description()
// without a further check.
bool is_bound_diag_signal(const SignalRecord *signal)
{
    return signal && signal->has_flag(VyrDiagIf::diag_signal_flag) && signal->has_flag(VyrDiagIf::bound_flag);
}

} // namespace

// --- Signals from the entity list --------------------------------------------------------------

VyrDiagIf::ObjectAddress VyrDiagIf::object_address(const DescriptionNode *object)
{
    // Address and extension are looked up independently: an object without an address keeps
    // `known` as it was made, and callers must look at it before they use the address.
    ObjectAddress place;
    if (const DescriptionValue *address = diag_detail::number_value_at(object, DescriptionObject::address_word)) {
        place.known = true;
        place.address = uint32_t(address->to_int());
    }
    if (const DescriptionValue *extension =
            diag_detail::number_value_at(object, DescriptionObject::address_extension_word))
        place.extension = uint8_t(extension->to_int());
    return place;
}

// Makes a record of this interface only when the diagnostics flag is asked for and leaves other
// requests to the base class. Of the caller's flags just Predefined and ScriptFunction are taken
// over, so the new signal is unbound until sync_signals() finds an entry for it.
SignalRecord *VyrDiagIf::new_signal(const char *name, uint32_t flags)
{
    if (!(flags & diag_signal_flag))
        return VyrSignalIf::new_signal(name, flags);
    auto *signal = new SignalRecord;
    signal->set_name(name);
    signal->set_flags(diag_signal_flag | (flags & (SignalRecord::Predefined | SignalRecord::ScriptFunction)));
    return signal;
}

void VyrDiagIf::set_entity_list(std::unique_ptr<DescriptionList> list)
{
    // Must come before the list is replaced: the signals' descriptions point to entries of the old
    // list and would dangle after it.
    detach_signals();
    // A null list becomes an empty one, so sync_signals() can walk m_entities without a check.
    m_entities = list ? std::move(list) : std::make_unique<DescriptionList>();
    m_entities->build_index();
}

// Unbinds the signals but leaves them in the list, so that the next sync_signals() can bind the
// same records again by name.
void VyrDiagIf::detach_signals()
{
    VyrSignalList *records = signal_list();
    for (SignalRecord *signal = records->first(); signal; signal = records->next())
        if (signal->has_flag(diag_signal_flag)) {
            signal->set_description(nullptr);
            signal->remove_flags(bound_flag);
        }
}

// Binds entries to the selected layer's objects by name, makes or updates a signal for each usable
// entry, announces what changed and last deals with the signals left unbound. The bound flag is
// not cleared here: a variable that is gone reaches the last pass as unbound only when
// detach_signals() ran before.
int VyrDiagIf::sync_signals()
{
    DescriptionLayer *layer = selected_layer();
    DescriptionListIterator entries(m_entities.get());
    // Cleared for all entries first, or an entry whose object is missing from the new layer would
    // keep its pointer to the old one.
    for (DescriptionNode *entry = entries.first(); entry; entry = entries.next())
        entry->set_data_ref(diag_entity::object_word, nullptr);
    VyrSignalList *records = signal_list();
    // Without a layer no entry is bound, yet the passes at the end still run, so signals already
    // unbound are announced or removed.
    if (layer) {
        DescriptionListIterator objects(layer->data_list(DescriptionLayer::objects_word));
        for (DescriptionNode *object = objects.first(); object; object = objects.next())
            if (DescriptionNode *entry = m_entities->find_by_name(object->name().c_str()))
                entry->set_data_ref(diag_entity::object_word, object);

        DescriptionProtocol *protocol = m_working_set->protocol();
        DescriptionList *events = protocol ? protocol->events() : nullptr;
        for (DescriptionNode *entry = entries.first(); entry; entry = entries.next()) {
            // An entry without a raster name is left as it is; one whose name is not found gets a
            // null raster, which makes it polled below.
            const char *raster_name = diag_entity::raster_name(entry);
            if (raster_name) {
                // Looked up at every sync: the files read again give new
                // events. Without any the variable is polled.
                DescriptionNode *event = events ? events->find_by_name(raster_name) : nullptr;
                if (events && !event)
                    warning_printf("Raster '%s' not found\n", raster_name);
                entry->set_data_ref(diag_entity::raster_word, event);
            }
            DescriptionObject *object = diag_entity::object(entry);
            // data_type_of() answers null for a null object, so an entry without an object gets
            // this far and is skipped by the check below.
            const DescriptionNode *data_type = DiagValueCoding::data_type_of(object);
            if (!object || !object->name().c_str() || !*object->name().c_str() || !data_type ||
                !diag_detail::number_value_at(object, DescriptionObject::address_word))
                continue;
            // Only the kinds from signed_integer to ieee_double become signals. The check is a
            // range, so it depends on the numeric order of these constants.
            const int base_type = data_type->data_word(DescriptionDataType::base_type_word);
            if (base_type < DiagValueCoding::signed_integer || base_type > DiagValueCoding::ieee_double)
                continue;

            const char *name = object->name().c_str();
            SignalRecord *signal = records->find(name);
            if (!signal) {
                signal = new SignalRecord;
                signal->set_name(name);
                signal->set_flags(created_flag | diag_signal_flag | bound_flag);
                records->insert(signal);
            } else if (!signal->has_flag(diag_signal_flag)) {
                // The name belongs to a signal of another kind: that one is left untouched and the
                // entry gets no signal.
                continue;
            } else {
                // The keep flag spares an unbound signal from removal in the last pass; this one
                // is bound again and no longer needs it.
                signal->remove_flags(keep_flag);
                signal->add_flags(changed_flag | bound_flag);
            }
            signal->set_description(entry);
            // Calls a setter only when the value differs and then marks the signal as changed,
            // which is what the announcing pass looks for.
            auto update = [signal](int now, int wanted, void (SignalRecord::*set)(int)) {
                if (now != wanted) {
                    (signal->*set)(wanted);
                    signal->add_flags(changed_flag);
                }
            };
            // The raster reference decides, not the raster name: a name without an event in the
            // files ends up as polling.
            update(signal->mode(), diag_entity::raster(entry) ? SignalRecord::Event : SignalRecord::Polling,
                   &SignalRecord::set_mode);
            update(signal->direction(), SignalRecord::InputOutput, &SignalRecord::set_direction);
            update(signal->characteristic(), SignalRecord::Continuous, &SignalRecord::set_characteristic);
            update(signal->rate(), diag_entity::rate(entry), &SignalRecord::set_rate);
            const DescriptionValue *lower = diag_detail::number_value_at(object, DescriptionObject::lower_limit_word);
            const DescriptionValue *upper = diag_detail::number_value_at(object, DescriptionObject::upper_limit_word);
            // Limits are taken over only as a pair; with one missing, the signal keeps the minimum
            // and maximum it had.
            if (lower && upper) {
                signal->set_min(lower->to_double());
                signal->set_max(upper->to_double());
            }
            // The fallback byte order does not matter here, because only value type, width, sign
            // and decimal places are used and no bytes are decoded.
            const DiagValueCoding coding = DiagValueCoding::of(object, false);
            if (coding.unapplied_conversion)
                warning_printf("Conversion '%s' of signal '%s' is not applied: its values show raw\n",
                               DiagValueCoding::conversion_of(object)->name().c_str(), name);
            update(signal->value_type(), coding.value_type(), &SignalRecord::set_value_type);
            // An unconverted unsigned 32-bit variable has value type Double and 32 whole bits, so
            // its numbers stay whole; a 16-bit one fits Int and reports 0 here.
            signal->set_whole_type(coding.whole_bits(), coding.base_type == DiagValueCoding::signed_integer);
            signal->set_decimal_places(coding.decimal_places);
        }
    }

    const QString id = QString::fromStdString(make_id());
    auto announce = [&](const SignalRecord *signal) {
        if (notification())
            notification()->notify_signal_changed(id, QString::fromLatin1(signal->name()));
    };
    for (SignalRecord *signal = records->first(); signal; signal = records->next()) {
        // Done for every record of the list, not just for the diagnostics signals.
        signal->set_owner(this);
        if (signal->has_flag(diag_signal_flag) && signal->has_flag(changed_flag) &&
            signal->has_flag(bound_flag | created_flag)) {
            // Removed once handled, so that the next sync announces only what changes from here
            // on.
            signal->remove_flags(changed_flag | created_flag);
            update_address_from_symbols(signal);
            announce(signal);
        }
    }
    for (SignalRecord *signal = records->first(); signal; signal = records->next()) {
        if (!signal->has_flag(diag_signal_flag) || signal->has_flag(bound_flag))
            continue;
        // A signal that still has an entry stays in the list unbound, and its listeners are told;
        // one without an entry is removed unless the keep flag holds it.
        if (signal->entry())
            announce(signal);
        else if (!signal->has_flag(keep_flag))
            records->remove(signal);
    }
    return 0;
}

// A polled variable whose bytes no shadow page of its address space holds
// gets a page of its own, so that what the polls read is kept and shown as
// the segments' bytes are. Made before the realtime thread runs and kept
// until the segments' pages are rebuilt: windows hold pages by pointer.
void VyrDiagIf::add_variable_pages()
{
    VyrSignalList *records = signal_list();
    for (SignalRecord *signal = records->first(); signal; signal = records->next()) {
        if (!is_bound_diag_signal(signal) || signal->mode() != SignalRecord::Polling)
            continue;
        // Only address, extension and size are used below, so the fallback byte order is of no
        // consequence.
        const VariableAccess access = variable_access(signal->description(), false);
        const uint32_t size = access.coding.size();
        // The pages made in this loop count too: a second variable at the same address and
        // extension finds the first one's page and gets none of its own.
        if (!access.has_data_type || !access.has_address || size == 0 || size > io_buffer_size ||
            m_shadow.find_page_at(access.address, access.extension))
            continue;
        // Zeros stand in the page until the first poll writes the bytes it read.
        m_shadow.add_page(signal->name(), variable_page_type, access.address, size, access.extension)->fill(0);
    }
}

// --- Polling and writing, on the realtime thread -----------------------------------------------

int VyrDiagIf::transfer_result(int master_result)
{
    // Each timeout uses up one of the allowance, whether it came from a read or a write. With an
    // allowance of 2, the first two timeouts return ok_no_value_keep_polling and the third returns
    // timeout.
    if (master_result == CalProtocolHandler::timed_out) {
        if (m_timeout_allowance.load() >= 1) {
            --m_timeout_allowance;
            return ok_no_value_keep_polling;
        }
        return timeout;
    }
    return map_protocol_result(master_result);
}

// Uploads the variable's bytes into m_io_buffer, copies them to the shadow and decodes them into
// the value. The buffer is shared with write_script_signal(), so its content holds only until the
// next transfer.
int VyrDiagIf::read_script_signal(VyrSignalEntry *entry, SignalValue &value)
{
    SignalRecord *signal = entry ? entry->signal() : nullptr;
    if (!is_bound_diag_signal(signal))
        return internal_error;
    const VariableAccess access = variable_access(signal->description(), target_is_big_endian());
    // Answers ok with the value untouched: nothing was transferred.
    if (!access.has_data_type || !access.has_address)
        return ok;
    // A busy master is refused at once rather than waited for; the wait at the end of this method
    // is there to make that rare.
    if (!m_master || m_master->is_busy())
        return protocol_error;
    const uint32_t size = access.coding.size();
    // Refused before any transfer: the bytes must fit the I/O buffer.
    if (size > io_buffer_size)
        return invalid_address;
    const int result = transfer_result(m_master->upload(access.address, access.extension, size, m_io_buffer.data()));
    if (result != ok)
        return result;
    // Stored before decoding, so memory windows get the bytes even when the coding is unsupported
    // and no value comes out.
    m_shadow.write(access.extension, access.address, m_io_buffer.data(), size);
    const uint32_t ms = timer_wheel() ? timer_wheel()->current_time() : 0;
    // The timer counts milliseconds: 12345 becomes 12 seconds and 345000 microseconds.
    value.seconds = ms / 1000;
    value.microseconds = (ms % 1000) * 1000;
    bool shown_raw = false;
    const bool decoded = m_sample_decoder.decode(signal->name(), access.coding, m_io_buffer.data(), value, &shown_raw);
    // Set anew by every read that got its bytes, so the mark goes away as soon as a value has a
    // physical meaning again or cannot be decoded.
    entry->set_value_shown_raw(decoded && shown_raw);
    // Gives the master up to busy_checks times 10 ms to finish. The result is already settled, so
    // running out of checks does not change it.
    for (int check = 0; check < busy_checks && m_master->is_busy(); ++check)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return decoded ? ok : ok_no_value;
}

// Refuses what may not be written, reads the bytes first when a mask is used, encodes into
// m_io_buffer and downloads from there. Each step relies on what the one before left in that
// buffer.
int VyrDiagIf::write_script_signal(VyrSignalEntry *entry, const SignalValue &value)
{
    SignalRecord *signal = entry ? entry->signal() : nullptr;
    if (!is_bound_diag_signal(signal))
        return internal_error;
    if (signal->value_type() == SignalValue::Int)
        debug_trace("VyrDiagIf::set_value, sig='%s', iv=%d", signal->name(), value.int_value);
    else if (signal->value_type() == SignalValue::Double)
        debug_trace("VyrDiagIf::set_value, sig='%s', dv=%lf", signal->name(), value.double_value);
    else
        debug_trace("VyrDiagIf::set_value, sig='%s'", signal->name());
    // The fallback byte order matters here: encode() lays out the bytes that go to the ECU by it
    // when the description names none.
    const VariableAccess access = variable_access(signal->description(), target_is_big_endian());
    if (!access.has_data_type || !access.has_address)
        return ok;
    if (!m_master || m_master->is_busy())
        return protocol_error;
    const uint32_t size = access.coding.size();
    if (size > io_buffer_size)
        return invalid_address;
    // A value that is not written: said once per signal and measurement,
    // and the listeners (the window it was typed in) get the value the ECU
    // holds in its place.
    auto refuse = [&](std::set<std::string> &reported, const char *format) {
        // The insert succeeds only the first time a name comes, which keeps the warning to one;
        // the reading back below is done for every refusal.
        if (reported.insert(signal->name()).second)
            warning_printf(format, signal->name());
        SignalValue held{};
        const int result = read_script_signal(entry, held);
        // Listeners are told only of a value really read. After a failed read, `held` is still the
        // zero value made above.
        if (result == ok)
            entry->notify_listeners(held);
        // A good read back must not look like a good write, so ok turns into ok_no_value; a failed
        // read passes on its own result.
        return result == ok ? ok_no_value : result;
    };
    // Checked before any transfer of the new value, so a read-only variable costs just the read of
    // the value it holds.
    if (!writable(access.object))
        return refuse(m_read_only_reported, "Signal '%s' is read-only: the value is not written\n");
    // With a bit mask the bits around the value are the ECU's: its bytes
    // are read first and written back with the value put into them.
    if (access.coding.masked()) {
        // encode() merges into what the buffer holds, so it must be filled with the ECU's bytes by
        // now. With mask 0x0F, an ECU byte of 0xAB and the value 5, the byte 0xA5 is written.
        const int result =
            transfer_result(m_master->upload(access.address, access.extension, size, m_io_buffer.data()));
        if (result != ok)
            return result;
    }
    // A raw value (a step from a value shown raw) goes as the raw value it is.
    const DiagValueCoding coding = serving_raw_write() ? access.coding.raw_coding() : access.coding;
    bool clamped = false;
    bool not_finite = false;
    // encode() also fails for an unsupported coding or a conversion factor of zero; that is no
    // fault of the value, so it ends without a warning.
    if (!coding.encode(value, m_io_buffer.data(), &clamped, &not_finite))
        return not_finite ? refuse(m_not_finite_reported, "Value of signal '%s' is not a finite number: not written\n")
                          : ok_no_value;
    // A clamped value is still written each time; only the warning is held to one per signal.
    if (clamped && m_clamp_reported.insert(signal->name()).second) {
        // The value sent is what the written bytes read back as.
        SignalValue sent{};
        coding.decode(m_io_buffer.data(), sent);
        // For an unsigned 8-bit variable, 300 is sent as 100 under limits of 0 to 100 and the
        // warning names the limits; without limits it is sent as 255 and the warning names the raw
        // range.
        warning(held_value_warning(signal->name(), SignalNumber::of_value(value), SignalNumber::of_value(sent),
                                   coding.outside_limits(value) ? HeldTo::limits : HeldTo::raw_range));
    }
    m_shadow.write(access.extension, access.address, m_io_buffer.data(), size);
    const int result = m_master->download(access.address, access.extension, size, m_io_buffer.data());
    // The trace shows four bytes whatever the size; for a shorter variable the rest is what the
    // buffer held before.
    const uint8_t *b = m_io_buffer.data();
    debug_trace("write: address=%08x, length=%d, data=(%02x %02x %02x %02x)", access.address, int(size), b[0], b[1],
                b[2], b[3]);
    // Mapped like a read's result, so a timed out write draws on the same allowance.
    return transfer_result(result);
}

// --- DAQ, set up at measurement start ------------------------------------------------------------

void VyrDiagIf::create_daq_lists()
{
    // Expects a working set with protocol and transport as well as a master, none of which is
    // checked here. It must run before register_daq_signals(), which looks up the lists inserted
    // here.
    DescriptionProtocol *protocol = m_working_set->protocol();
    DescriptionProtocolParams *params = protocol->params();
    if (!params)
        return;
    // Without events there is no default list to make: a protocol that
    // measures by polling alone (the demo's CCP ECU) is not warned about.
    if (!protocol->daq_lists() && protocol->events() && protocol->events()->count() > 0) {
        warning("No DAQ List");
        warning("Creating Default DAQ List");
        DescriptionListIterator events(protocol->events());
        // One list per event, with the event's name and nothing else set on it, so its channel is
        // left to be chosen when the signals are registered.
        for (DescriptionNode *event = events.first(); event; event = events.next()) {
            auto *list = new DescriptionDaqList;
            list->set_name(event->name());
            params->append_to_list(DescriptionProtocolParams::daq_lists_word, list);
        }
    }
    constexpr int channel_word = 4;
    constexpr int can_id_word = 6;
    DescriptionTransport *transport = m_working_set->transport();
    const uint32_t transport_id = uint32_t(transport->data_word(DescriptionTransport::response_id_word));
    // Asked for again here, so that the default lists just appended are walked like those from a
    // file.
    DescriptionListIterator descriptions(protocol->daq_lists());
    for (DescriptionNode *description = descriptions.first(); description; description = descriptions.next()) {
        message("Processing DAQ entry ...");
        const DescriptionValue *channel = diag_detail::number_value_at(description, channel_word);
        const DescriptionValue *number = diag_detail::number_value_at(description, DescriptionDaqList::number_word);
        const DescriptionValue *can_id = diag_detail::number_value_at(description, can_id_word);
        // The channel uint32_t(-1) marks a list that no event has claimed; register_daq_signals()
        // searches for exactly this value.
        auto *list = new DaqList(m_master.get(), channel ? uint32_t(channel->to_int()) : uint32_t(-1));
        const QString channel_text = channel ? QString::number(channel->to_int()) : QStringLiteral("N/A");
        if (!m_can || !can_id) {
            // Without an identifier of its own the list sends on the slave's,
            // 0 as any other on CAN; elsewhere it takes every packet of the
            // carrier's handler (on UDP the only one there is).
            list->set_receive_id(m_can || transport_id != 0 ? transport_id : DaqList::any_receive_id);
            message(QStringLiteral("Create DAQ handler, channel_id=%1.").arg(channel_text).toStdString());
        } else {
            list->set_receive_id(uint32_t(can_id->to_int()));
            message(QStringLiteral("Create DAQ handler, channel_id=%1, can_id=%2")
                        .arg(channel_text)
                        .arg(can_id->to_int())
                        .toStdString());
            // One handler per identifier: a second one on the transport's
            // receive identifier would hand every packet to the master twice.
            const uint32_t id = uint32_t(can_id->to_int());
            // Compares the first key of each handler, so every handler in m_frame_handlers must
            // have at least one.
            if (std::none_of(
                    m_frame_handlers.begin(), m_frame_handlers.end(),
                    [id](const std::unique_ptr<DiagFrameHandler> &handler) { return handler->keys()[0] == id; }))
                add_frame_handler(m_can, id);
        }
        m_master->insert_daq_list(list);
        // Tests for the entry and not its value, so a described DAQ number of 0 is assigned as
        // well.
        if (number) {
            list->set_daq_number(number->to_int());
            message(QStringLiteral("Assigning DAQ-Number = %1").arg(number->to_int()).toStdString());
        }
    }
}

// Puts every bound event signal into the DAQ list of its event's channel. A signal that cannot be
// placed is skipped, and the others still go in.
void VyrDiagIf::register_daq_signals()
{
    constexpr int event_channel_word = 2;
    const bool big_endian = target_is_big_endian();
    VyrSignalList *records = signal_list();
    for (SignalRecord *signal = records->first(); signal; signal = records->next()) {
        if (!is_bound_diag_signal(signal) || signal->mode() != SignalRecord::Event)
            continue;
        const DescriptionValue *channel_value =
            diag_detail::number_value_at(diag_entity::raster(signal->description()), event_channel_word);
        // An event without a channel number counts as channel 0.
        const uint32_t channel = channel_value ? uint32_t(channel_value->to_int()) : 0;
        const VariableAccess access = variable_access(signal->description(), big_endian);
        if (!access.has_data_type || !access.has_address)
            continue;
        DaqList *list = m_master->find_daq_list(channel);
        // With two unclaimed lists and events on channels 0 and 1, the first signal of channel 0
        // claims one list, later signals of that channel find it by number, and channel 1 claims
        // the other.
        if (!list && (list = m_master->find_daq_list(uint32_t(-1))))
            list->set_event_channel(channel);
        const QString text = QStringLiteral("Signal '%1' registered, channel_id=%2.")
                                 .arg(QString::fromLatin1(signal->name()))
                                 .arg(channel);
        // Reached without a list when no list has this channel and no unclaimed one is left.
        if (!list || !access.coding.supported()) {
            warning(QStringLiteral("Unable to register signal '%1', channel_id=%2.")
                        .arg(QString::fromLatin1(signal->name()))
                        .arg(channel)
                        .toStdString());
            continue;
        }
        // The sample decoder is the one read_script_signal() uses, so both share one record of the
        // raw value warnings given.
        list->insert_entry(new DiagDaqSignal(access.address, access.extension, access.coding.size(), channel, signal,
                                             access.object, access.coding, m_sample_decoder));
        message(text.toStdString());
    }
}
