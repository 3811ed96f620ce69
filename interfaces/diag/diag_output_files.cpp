// The files the diagnostics interface writes for other tools: an address
// table (C source) and a DBC file of the entity list's variables packed into
// CAN messages, at measurement start; and the first PID of each DAQ list,
// after every connect.
#include "core/candb_message.h"
#include "core/candb_network.h"
#include "core/candb_signal.h"
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_value.h"
#include "description/dbc/dbc_file_io.h"
#include "diag/calibration/cal_protocol_handler.h"
#include "diag/calibration/daq_list.h"
#include "interfaces/diag/diag_detail.h"
#include "interfaces/diag/diag_entity.h"
#include "interfaces/diag/diag_value_coding.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/debug_trace.h"
#include "settings/open_for_writing.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace {

// Identifiers count up from here, one per message, so 100 to 2047 gives 1948 messages before the
// extended format is needed.
constexpr uint32_t first_message_id = 100;
constexpr uint32_t max_standard_id = 0x7FF;

// False for null and for a text value, so a caller may convert with to_double() after it.
bool is_number(const DescriptionValue *value)
{
    return value && (value->is_int() || value->is_double());
}

// An entity entry's variable as the generated files see it.
struct Variable
{
    // The pointers are borrowed from the description model and hold only as long as the working
    // set does.
    const DescriptionObject *object = nullptr;
    const DescriptionNode *data_type = nullptr;
    uint32_t address = 0;
    // In whole bytes, while the data type gives its length in bits.
    uint32_t size = 0;
};

// False for an entry without a named object, data type, address or a base
// type of 1 to 4.
bool eligible(const DescriptionNode *entry, Variable &variable)
{
    const DescriptionObject *object = diag_entity::object(entry);
    const DescriptionNode *data_type = DiagValueCoding::data_type_of(object);
    const DescriptionValue *address = diag_detail::number_value_at(object, DescriptionObject::address_word);
    // The order matters: data_type is tested before object is used, which counts on data_type_of()
    // giving null when there is no object.
    if (!data_type || object->name().is_empty() || !*object->name().c_str() || !address)
        return false;
    const int base_type = data_type->data_word(DescriptionDataType::base_type_word);
    if (base_type < DiagValueCoding::signed_integer || base_type > DiagValueCoding::ieee_double)
        return false;
    // Filled in after the last test, so a rejected entry leaves the variable untouched.
    variable.object = object;
    variable.data_type = data_type;
    variable.address = uint32_t(address->to_int());
    // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2, and 8 bits give 1.
    variable.size = uint32_t(data_type->data_word(DescriptionDataType::bit_length_word) + 7) / 8;
    return true;
}

// A record layout's data type has no unit or conversion: the object's own
// data type gives them then.
const DescriptionDataType *own_type(const Variable &variable)
{
    const DescriptionNode *own = variable.object->data_type();
    // The kind is checked before the cast, because the reference is a plain node that need not be
    // a data type.
    return own && own->kind() == DescriptionDataType::kind_number ? static_cast<const DescriptionDataType *>(own)
                                                                  : nullptr;
}

// The conversion of the type in use comes first, then that of the object's own type; null when
// neither has one.
const DescriptionNode *conversion_of(const Variable &variable)
{
    const auto *type = static_cast<const DescriptionDataType *>(variable.data_type);
    if (const DescriptionNode *conversion = type->conversion())
        return conversion;
    const DescriptionDataType *own = own_type(variable);
    return own ? own->conversion() : nullptr;
}

// A DBC name is a C identifier: an object name such as a structure member
// "params.flow_rate" would make the file unreadable, so every other character
// becomes '_' ("params_flow_rate").
std::string dbc_identifier(const char *name)
{
    std::string identifier(name);
    // The cast to unsigned char is needed because std::isalnum is undefined for negative values,
    // which a plain char above 0x7F may have.
    for (char &c : identifier)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            c = '_';
    // An identifier must not begin with a digit: "2nd_gear" becomes "_2nd_gear". The name is not
    // empty here, since eligible() turns such objects away.
    if (std::isdigit(static_cast<unsigned char>(identifier[0])))
        identifier.insert(0, 1, '_');
    return identifier;
}

// Describes the variable as a signal whose storage begins at byte_position of its message. What
// the description does not give, such as limits, a unit or a linear conversion, keeps the default
// of CANdbSignal.
std::unique_ptr<CANdbSignal> make_signal(const Variable &variable, uint32_t byte_position)
{
    auto signal = std::make_unique<CANdbSignal>(dbc_identifier(variable.object->name().c_str()).c_str());
    int shift = 0;
    int length = variable.data_type->data_word(DescriptionDataType::bit_length_word);
    // A bit mask narrows the signal to the span from its lowest to its highest set bit. For 0xF0
    // the shift is 4 and the length 64 - 56 - 4 = 4; 0x90 gives the same, as the gap counts too.
    if (uint64_t mask; DescriptionDataType::bit_mask(DiagValueCoding::bit_mask_of(variable.object), mask)) {
        // The builtins are undefined for 0, so an empty mask is handled apart and gives shift 0
        // and length 0.
        shift = mask ? __builtin_ctzll(mask) : 0;
        length = mask ? 64 - __builtin_clzll(mask) - shift : 0;
    }
    const DescriptionNode *conversion = conversion_of(variable);
    if (conversion && conversion->kind() == DescriptionConversion::kind_number) {
        double factor, offset;
        // False for a conversion that is not linear, which a DBC factor and offset cannot express;
        // the signal then keeps its default scaling.
        if (static_cast<const DescriptionConversion *>(conversion)->linear_coefficients(factor, offset)) {
            signal->factor = factor;
            signal->offset = offset;
        }
    }
    // In Intel order the start bit is that of the least significant bit, so the mask's shift is
    // simply added: byte 2 with shift 4 gives bit 20.
    signal->start_bit = int32_t(byte_position * 8) + shift;
    signal->length = length;
    signal->value_type = CANdbRawUnsigned;
    signal->byte_order = CANdbIntel;
    const DescriptionValue *lower = diag_detail::number_value_at(variable.object, DescriptionObject::lower_limit_word);
    const DescriptionValue *upper = diag_detail::number_value_at(variable.object, DescriptionObject::upper_limit_word);
    // A range needs both ends, so one limit alone is not used.
    if (is_number(lower) && is_number(upper)) {
        signal->minimum = lower->to_double();
        signal->maximum = upper->to_double();
    }
    const auto *type = static_cast<const DescriptionDataType *>(variable.data_type);
    const DescriptionNode *unit = type->unit();
    // The unit is looked for in three places, and the first one found counts: the type in use, the
    // object's own type, then the conversion.
    if (!unit && own_type(variable))
        unit = own_type(variable)->unit();
    if (!unit && conversion)
        unit = conversion->data_ref(DescriptionConversion::unit_word);
    if (unit && unit->kind() == DescriptionUnit::kind_number) {
        // The display text; an A2L unit of a conversion has no other name.
        const DescriptionString display = static_cast<const DescriptionUnit *>(unit)->data();
        signal->set_unit(display.is_empty() ? unit->name().c_str() : display.c_str());
    }
    signal->set_comment(variable.object->long_name().c_str());
    return signal;
}

} // namespace

// Writes the table rows and collects the DBC messages in one pass, so both files hold the same
// variables in the same order. The DBC file depends on the table: without a table name, or when
// the table cannot be opened, it is not written either.
void VyrDiagIf::write_address_table_and_dbc()
{
    if (m_atab_file.isEmpty())
        return;
    message(diag_detail::local_text(QStringLiteral("Writing address table file '%1'.").arg(m_atab_file)));
    FILE *table = open_stream(m_atab_file, "w+");
    if (!table) {
        error(diag_detail::local_text(QStringLiteral("Unable to write file '%1'.").arg(m_atab_file)));
        return;
    }
    // May be null; the table then consists of its closing row alone.
    DescriptionList *entries = m_entities.get();
    // The declared size counts every entry, also those that give no row.
    std::fprintf(table, "\n\nint measure_table [%d] [2] = {\n", entries ? int(entries->count()) + 1 : 1);

    CANdbNetwork network;
    uint32_t message_id = first_message_id;
    // Points to the message being filled, which network owns; null means that the next variable
    // opens a new one.
    CANdbMessage *current = nullptr;
    uint32_t byte_position = 0;
    DescriptionListIterator it(entries);
    for (const DescriptionNode *entry = entries ? it.first() : nullptr; entry; entry = it.next()) {
        Variable variable;
        if (!eligible(entry, variable))
            continue;
        std::fprintf(table, "  { 0x%06x, %u }, /* %s */\n", variable.address, variable.size,
                     variable.object->name().c_str());
        // A variable is not split across messages. In a frame of 8 bytes, sizes 4, 2 and 4 put the
        // first two at bytes 0 and 4; the third would end at 10 and opens the next message.
        if (variable.size + byte_position > can_frame_length)
            current = nullptr;
        // Messages are made only when a variable needs one, so an empty entity list gives a
        // network without messages.
        if (!current) {
            // The name takes the number before it is counted up below, so msg_100 is the message
            // with identifier 100.
            auto frame = std::make_unique<CANdbMessage>(QByteArray("msg_" + QByteArray::number(message_id)).constData());
            frame->id = message_id++;
            frame->dlc = can_frame_length;
            // Past 0x7FF the identifier no longer fits a standard frame.
            frame->extended = frame->id > max_standard_id;
            current = network.insert_message(std::move(frame));
            byte_position = 0;
        }
        current->insert_signal(make_signal(variable, byte_position));
        // Advances by the full storage size even when a bit mask makes the signal shorter, so two
        // variables do not share a byte.
        byte_position += variable.size;
    }
    // The zero row marks the end and is the extra one in the declared size. With 5 entries of
    // which 3 are eligible, the array has 6 rows and 4 are written; C sets the other two to zero,
    // so they read as end rows too.
    std::fprintf(table, "  {        0, 0 },\n};\n\n");
    std::fclose(table);

    // The table is already closed here, so it is complete whatever becomes of the DBC file.
    if (m_dbc_file.isEmpty())
        return;
    message(diag_detail::local_text(QStringLiteral("Writing DBC file '%1'.").arg(m_dbc_file)));
    DbcFileIo writer(diag_detail::local_text(m_dbc_file).c_str());
    if (writer.write(&network) != 0)
        error(diag_detail::local_text(QStringLiteral("Unable to write file '%1': %2").arg(m_dbc_file, writer.write_error())));
}

// Needs m_master, whose DAQ lists it walks without a test. The file is opened with "w+" and so
// starts empty, and first PIDs of an earlier connection do not remain in it.
void VyrDiagIf::write_supplementary_file()
{
    message(diag_detail::local_text(QStringLiteral("Writing Supplementary Description File '%1'.").arg(m_suppl_file)));
    FILE *file = open_stream(m_suppl_file, "w+");
    if (!file) {
        error(diag_detail::local_text(QStringLiteral("Unable to write file '%1'.").arg(m_suppl_file)));
        return;
    }
    for (const std::unique_ptr<DaqList> &list : m_master->daq_lists()) {
        // Left out are lists that carry nothing and lists whose first PID is fixed.
        if (list->entries().empty() || list->first_pid_fixed())
            continue;
        // A negative number is written as 0, so such a list appears as [DAQ0] and not as a huge
        // unsigned value.
        const unsigned number = list->daq_number() < 0 ? 0u : unsigned(list->daq_number());
        std::fprintf(file, "[DAQ%u]\nfirst_pid=%u\n\n", number, unsigned(list->first_pid()));
        debug_trace("FIRST_PID: daq=%u, first_pid=%u", number, unsigned(list->first_pid()));
    }
    std::fclose(file);
}
