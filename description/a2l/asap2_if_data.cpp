// The interface data of A2L files: the XCP settings that the
// calibration masters run against the ECU. Each protocol reader switches to
// its keyword table and back to the main table when it leaves. Protocol nodes
// are built only for an IF_DATA of a module; in other owners the blocks are
// read into a protocol node of their own that is dropped at the end.
#include "description/a2l/asap2_importer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "description/a2l/keyword_table.h"

#include <cstring>
#include <memory>

namespace {

constexpr int32_t module_layer = 8;

constexpr int32_t xcp_protocol = 3;

constexpr int32_t can_transport = 1;
constexpr int32_t udp_transport = 5;
constexpr int32_t tcp_transport = 6;
constexpr int32_t flexray_transport = 9;

// Time units of the event node.
constexpr int32_t unit_s = 1;
constexpr int32_t unit_ms = 2;
constexpr int32_t unit_us = 3;
constexpr int32_t unit_ns = 4;
constexpr int32_t unit_ps = 5;

// Words of the protocol parameter node.
constexpr int timestamp_word = 0;
constexpr int daq_config_word = 5;
constexpr int optimisation_word = 6;
constexpr int address_extension_word = 7;
constexpr int identification_field_word = 8;
constexpr int granularity_word = 9;
constexpr int overload_word = 10;
constexpr int max_daq_word = 11;
constexpr int max_event_channel_word = 12;
constexpr int min_daq_word = 13;
constexpr int max_odt_entry_size_word = 14;
// Flag bytes of the protocol parameter node.
constexpr int prescaler_byte = 0;
constexpr int resume_byte = 1;
constexpr int timestamp_byte = 2;
constexpr int pid_off_byte = 3;
constexpr int store_daq_byte = 4;

// Words and bytes of the DAQ list, event group and event nodes.
constexpr int stim_byte = 0;
constexpr int daq_byte = 1;
constexpr int daq_list_length_word = 2;
constexpr int daq_list_max_odt_entries_word = 3;
constexpr int daq_list_event_word = 4;
constexpr int daq_list_first_pid_word = 5;
constexpr int daq_list_can_id_word = 6;
constexpr int event_group_short_name_word = 1;
constexpr int event_group_channel_word = 2;
constexpr int event_group_priority_word = 4;
constexpr int event_group_max_daq_lists_word = 5;
constexpr int event_group_cycle_word = 6;
constexpr int event_unit_word = 0;
constexpr int event_cycle_word = 1;
constexpr int event_fixed_byte = 0;

// The XCP-on-FlexRay buffer node: w0 buffer kind (1 command, 2 response and
// error, 3 pool), w1 buffer number, w2 maximum length; w3 slot id, w4 offset,
// w5 cycle repetition, w6 channel (values), each with a variable flag in
// bytes 0-3 and byte 4 for a variable maximum length; w9-w13 the packet
// settings of CMD, RES_ERR, EV_SERV, DAQ and STIM.
constexpr int buffer_kind_word = 0;
constexpr int buffer_number_word = 1;
constexpr int buffer_max_length_word = 2;
constexpr int buffer_slot_id_word = 3;
constexpr int buffer_max_length_variable_byte = 4;
constexpr int buffer_packet_word = 9;

bool is_module(const DescriptionNode *owner)
{
    return owner && owner->kind() == DescriptionLayer::kind_number && owner->data_word(0) == module_layer;
}

DescriptionValue *int_value(int32_t value)
{
    return new DescriptionValue(value);
}

// The named value in a list of named values, appended when missing.
DescriptionValue *named_value(DescriptionList *list, const char *name)
{
    if (auto *value = static_cast<DescriptionValue *>(list->find_by_name(name)))
        return value;
    auto *value = new DescriptionValue;
    value->set_name(name);
    list->append(value);
    return value;
}

// The list held by the parameter of that name, made when missing.
DescriptionList *parameter_list(DescriptionProtocolParams *params, const char *name)
{
    DescriptionValue *value = params->param_set()->find(name);
    if (!value || !value->is_list()) {
        params->set_list(name, new DescriptionList);
        value = params->param_set()->find(name);
    }
    return value->list_value();
}

// A new entry of a list parameter ("sources", "event_groups"): itself a list
// of named values.
DescriptionList *new_entry(DescriptionProtocolParams *params, const char *list_name, const char *entry_name)
{
    auto *entry = new DescriptionValue(new DescriptionList);
    entry->set_name(entry_name);
    parameter_list(params, list_name)->append(entry);
    return entry->list_value();
}

void append_int(DescriptionProtocolParams *params, const char *list_name, int32_t value)
{
    parameter_list(params, list_name)->append(int_value(value));
}

// The event group with its cycle event, appended to the parameter node's
// event list.
DescriptionNode *new_event_group(DescriptionProtocolParams *params, const char *name, int32_t channel,
                                 int32_t cycle, int32_t unit)
{
    auto *group = new DescriptionEventGroup;
    group->set_name(name);
    group->set_data_ref(event_group_channel_word, int_value(channel));
    auto *event = new DescriptionEvent;
    event->set_data_word(event_unit_word, unit);
    event->set_data_word(event_cycle_word, cycle);
    group->set_data_ref(event_group_cycle_word, event);
    params->append_to_list(DescriptionProtocolParams::events_word, group);
    return group;
}

DescriptionNode *new_daq_list(DescriptionProtocolParams *params, const char *name)
{
    auto *daq_list = new DescriptionDaqList;
    daq_list->set_name(name);
    params->append_to_list(DescriptionProtocolParams::daq_lists_word, daq_list);
    return daq_list;
}

// The DAQ list of that number, appended when missing.
DescriptionNode *daq_list_numbered(DescriptionProtocolParams *params, int32_t number)
{
    if (DescriptionNode *found = params->find_daq_list(number))
        return found;
    DescriptionNode *daq_list = new_daq_list(params, "");
    daq_list->set_data_ref(DescriptionDaqList::number_word, int_value(number));
    return daq_list;
}

// The protocol node of the IF_DATA: found or made in a module; for any other
// owner a node of the reader's own that nothing else sees.
class ProtocolOfOwner
{
public:
    ProtocolOfOwner(DescriptionNode *owner, const char *name, int32_t type, int32_t default_byte_order)
    {
        if (is_module(owner)) {
            DescriptionList *protocols = owner->data_list(DescriptionLayer::protocols_word);
            m_protocol = static_cast<DescriptionProtocol *>(protocols ? protocols->find_by_name(name) : nullptr);
            if (m_protocol)
                return;
            m_protocol = new DescriptionProtocol;
            owner->append_to_list(DescriptionLayer::protocols_word, m_protocol);
        } else {
            m_dropped.reset(new DescriptionProtocol);
            m_protocol = m_dropped.get();
        }
        m_protocol->set_name(name);
        m_protocol->set_data_word(0, type);
        m_protocol->params()->set_data_word(DescriptionProtocolParams::byte_order_word, default_byte_order);
    }
    DescriptionProtocol *get() const { return m_protocol; }
    DescriptionProtocolParams *params() const { return m_protocol->params(); }

private:
    std::unique_ptr<DescriptionProtocol> m_dropped;
    DescriptionProtocol *m_protocol;
};

DescriptionTransport *new_transport(DescriptionProtocol *protocol, const char *name, int32_t type)
{
    auto *transport = new DescriptionTransport;
    transport->set_name(name);
    transport->set_data_word(0, type);
    protocol->append_to_list(DescriptionProtocol::transports_word, transport);
    return transport;
}

// The code of an XCP command word for "optional_cmd", 0 for a word that
// names no command.
int32_t xcp_command_code(int code)
{
    using namespace a2l_xcp;
    switch (code) {
    case kw_GET_COMM_MODE_INFO: return 0xFB;
    case kw_GET_ID: return 0xFA;
    case kw_SET_REQUEST: return 0xF9;
    case kw_GET_SEED: return 0xF8;
    case kw_UNLOCK: return 0xF7;
    case kw_SET_MTA: return 0xF6;
    case kw_UPLOAD: return 0xF5;
    case kw_SHORT_UPLOAD: return 0xF4;
    case kw_BUILD_CHECKSUM: return 0xF3;
    case kw_TRANSPORT_LAYER_CMD: return 0xF2;
    case kw_USER_CMD: return 0xF1;
    case kw_DOWNLOAD: return 0xF0;
    case kw_DOWNLOAD_NEXT: return 0xEF;
    case kw_DOWNLOAD_MAX: return 0xEE;
    case kw_SHORT_DOWNLOAD: return 0xED;
    case kw_MODIFY_BITS: return 0xEC;
    case kw_SET_CAL_PAGE: return 0xEB;
    case kw_GET_CAL_PAGE: return 0xEA;
    case kw_GET_PAG_PROCESSOR_INFO: return 0xE9;
    case kw_GET_SEGMENT_INFO: return 0xE8;
    case kw_GET_PAGE_INFO: return 0xE7;
    case kw_SET_SEGMENT_MODE: return 0xE6;
    case kw_GET_SEGMENT_MODE: return 0xE5;
    case kw_COPY_CAL_PAGE: return 0xE4;
    case kw_CLEAR_DAQ_LIST: return 0xE3;
    case kw_SET_DAQ_PTR: return 0xE2;
    case kw_WRITE_DAQ: return 0xE1;
    case kw_SET_DAQ_LIST_MODE: return 0xE0;
    case kw_GET_DAQ_LIST_MODE: return 0xDF;
    case kw_START_STOP_DAQ_LIST: return 0xDE;
    case kw_START_STOP_SYNCH: return 0xDD;
    case kw_GET_DAQ_CLOCK: return 0xDC;
    case kw_READ_DAQ: return 0xDB;
    case kw_GET_DAQ_PROCESSOR_INFO: return 0xDA;
    case kw_GET_DAQ_RESOLUTION_INFO: return 0xD9;
    case kw_GET_DAQ_LIST_INFO: return 0xD8;
    case kw_GET_DAQ_EVENT_INFO: return 0xD7;
    case kw_FREE_DAQ: return 0xD6;
    case kw_ALLOC_DAQ: return 0xD5;
    case kw_ALLOC_ODT: return 0xD4;
    case kw_ALLOC_ODT_ENTRY: return 0xD3;
    case kw_PROGRAM_START: return 0xD2;
    case kw_PROGRAM_CLEAR: return 0xD1;
    case kw_PROGRAM: return 0xD0;
    case kw_PROGRAM_RESET: return 0xCF;
    case kw_GET_PGM_PROCESSOR_INFO: return 0xCE;
    case kw_GET_SECTOR_INFO: return 0xCD;
    case kw_PROGRAM_PREPARE: return 0xCC;
    case kw_PROGRAM_FORMAT: return 0xCB;
    case kw_PROGRAM_NEXT: return 0xCA;
    case kw_PROGRAM_MAX: return 0xC9;
    case kw_PROGRAM_VERIFY: return 0xC8;
    case kw_WRITE_DAQ_MULTIPLE: return 0xC7;
    default: return 0;
    }
}

// One value of a positional enumeration: the code of the word, 0 when the
// word is not in the list.
struct WordCode {
    int word;
    int32_t code;
};

template <size_t N>
int32_t code_of(const WordCode (&words)[N], int word)
{
    for (const WordCode &entry : words) {
        if (entry.word == word)
            return entry.code;
    }
    return 0;
}

// An event cycle of `value` in the time unit code of an XCP EVENT: 0-2 ns,
// 3-5 µs, 6-8 ms, 9 s, 10-12 ps, each as ×1, ×10, ×100; others are seconds.
void xcp_event_cycle(int32_t value, int32_t unit_code, int32_t &cycle, int32_t &unit)
{
    static const int32_t units[] = {unit_ns, unit_us, unit_ms};
    static const int32_t factors[] = {1, 10, 100};
    cycle = value;
    unit = unit_s;
    if (unit_code >= 0 && unit_code <= 8) {
        unit = units[unit_code / 3];
        cycle = value * factors[unit_code % 3];
    } else if (unit_code >= 10 && unit_code <= 12) {
        unit = unit_ps;
        cycle = value * factors[unit_code - 10];
    }
}

} // namespace

bool Asap2Importer::next_integer(A2lToken &token, int &code)
{
    code = next_token(token);
    if (code == integer_token)
        return true;
    if (code != error_token)
        warn_unexpected(token, code);
    return false;
}

bool Asap2Importer::next_string(A2lToken &token, int &code, const char *what)
{
    code = next_token(token);
    if (code == string_token)
        return true;
    if (code != error_token)
        warning("%s", what);
    return false;
}

int Asap2Importer::expect_end_named(int code, int keyword, const char *name, A2lToken &token)
{
    if (code != a2l_main::kw_end)
        return report_unexpected(token, code);
    code = next_token(token);
    if (code != keyword) {
        if (code != error_token)
            error("Keyword '%s' expected after /end", name);
        return error_token;
    }
    return next_token(token);
}

int Asap2Importer::expect_end_if_data(int code, A2lToken &token)
{
    set_current_table(KeywordTable::main_table());
    return expect_end_named(code, a2l_main::kw_IF_DATA, "IF_DATA", token);
}

int Asap2Importer::skip_unknown_word(A2lToken &token, bool after_begin)
{
    const std::string name = token.text;
    warning("Unknown keyword '%s' skipped", name.c_str());
    if (after_begin)
        return skip_nested(token, identifier_token, name);
    int code;
    do
        code = next_token(token);
    while (code != a2l_main::kw_begin && code != a2l_main::kw_end && code != end_of_file_token &&
           code != error_token && code <= 1000);
    return code;
}

int Asap2Importer::parse_if_data(DescriptionNode *owner, A2lToken &token)
{
    int code = next_token(token);
    if (code == error_token)
        return error_token;
    if (code == identifier_token) {
        if (std::strcmp(token.text, "XCP") == 0)
            return read_xcp(owner, token);
        if (std::strcmp(token.text, "XCPplus") == 0)
            return next_token(token) == error_token ? error_token : read_xcp(owner, token);
    }
    // Any other interface: up to the pair /end IF_DATA, nesting not counted.
    if (m_flags[0])
        message("  Parse unknown IF_DATA '%s'\n", token.text);
    code = next_token(token);
    for (;;) {
        if (code == end_of_file_token || code == error_token)
            return code;
        if (code == a2l_main::kw_end) {
            code = next_token(token);
            if (code == a2l_main::kw_IF_DATA)
                return next_token(token);
            continue;
        }
        code = next_token(token);
    }
}

// ---------------------------------------------------------------- XCP

int Asap2Importer::read_xcp(DescriptionNode *owner, A2lToken &token)
{
    using namespace a2l_xcp;
    if (m_flags[0])
        message("  Parse IF_DATA XCP\n");
    set_current_table(KeywordTable::xcp_table());
    ProtocolOfOwner protocol(owner, "XCP", xcp_protocol, m_default_byte_order);
    DescriptionProtocolParams *params = protocol.params();
    bool had_protocol_layer = false;
    DescriptionTransport *last_transport = nullptr;
    int code = next_token(token);
    while (code != kw_end) {
        if (code == identifier_token) {
            code = skip_unknown_word(token, false);
            continue;
        }
        if (code != kw_begin)
            return report_unexpected(token, code);
        code = next_token(token);
        switch (code) {
        case kw_XCP_ON_CAN:
            last_transport = new_transport(protocol.get(), "CAN", can_transport);
            code = read_xcp_transport(last_transport, code, token);
            break;
        case kw_XCP_ON_UDP_IP:
            last_transport = new_transport(protocol.get(), "UDP", udp_transport);
            code = read_xcp_transport(last_transport, code, token);
            break;
        case kw_XCP_ON_TCP_IP:
            last_transport = new_transport(protocol.get(), "TCP", tcp_transport);
            code = read_xcp_transport(last_transport, code, token);
            break;
        case kw_XCP_ON_FLX:
            last_transport = new_transport(protocol.get(), "FlexRay", flexray_transport);
            code = read_xcp_transport(last_transport, code, token);
            break;
        case kw_PROTOCOL_LAYER:
            had_protocol_layer = true;
            code = read_xcp_protocol_layer(params, token);
            break;
        case kw_DAQ: code = read_xcp_daq(params, token); break;
        case kw_DAQ_EVENT:
        case kw_PAG:
        case kw_PGM:
        case kw_SEGMENT: code = skip_block(token, code); break;
        case identifier_token: code = skip_unknown_word(token, true); break;
        default: return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    code = expect_end_if_data(code, token);
    if (code == error_token)
        return error_token;

    // The DAQ lists that the transport block named give their CAN
    // identifiers to the protocol's DAQ lists of the same numbers.
    DescriptionProtocolParams *capabilities =
        last_transport ? static_cast<DescriptionProtocolParams *>(
                             last_transport->data_ref(DescriptionTransport::protocol_params_word))
                       : nullptr;
    DescriptionList *own_lists = params->data_list(DescriptionProtocolParams::daq_lists_word);
    DescriptionList *their_lists =
        capabilities ? capabilities->data_list(DescriptionProtocolParams::daq_lists_word) : nullptr;
    if (had_protocol_layer && their_lists && their_lists->count() && own_lists && own_lists->count()) {
        message("Merging DAQ-Lists ... \n");
        DescriptionListIterator lists(their_lists);
        while (DescriptionNode *theirs = lists.next()) {
            auto *number = static_cast<DescriptionValue *>(theirs->data_ref(DescriptionDaqList::number_word));
            DescriptionNode *ours = number ? params->find_daq_list(number->int_value()) : nullptr;
            if (ours && theirs->data_ref(daq_list_can_id_word))
                ours->set_data_ref(daq_list_can_id_word,
                                   int_value(static_cast<DescriptionValue *>(theirs->data_ref(daq_list_can_id_word))
                                                 ->int_value()));
        }
        while (their_lists->first_entry())
            their_lists->remove(their_lists->first_entry());
        const DescriptionList *events = capabilities->data_list(DescriptionProtocolParams::events_word);
        const DescriptionList *named = capabilities->param_set()->data_list(0);
        if ((!events || !events->count()) && (!named || !named->count())) {
            message("Delete PhDaqCapabilities\n");
            last_transport->set_data_ref(DescriptionTransport::protocol_params_word, nullptr);
        }
    }
    return code;
}

int Asap2Importer::read_xcp_protocol_layer(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_xcp;
    static const char *const names[] = {"xcp_version", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "max_cto", "max_dto"};
    int code;
    for (const char *name : names) {
        if (next_integer(token, code))
            params->set_int(name, token.integer);
        else if (code == error_token)
            return error_token;
    }
    code = next_token(token);
    const int32_t byte_order = code == kw_BYTE_ORDER_MSB_FIRST ? 1 : code == kw_BYTE_ORDER_MSB_LAST ? 2 : 0;
    if (!byte_order)
        return report_unexpected(token, code);
    const int32_t old_order = params->data_word(DescriptionProtocolParams::byte_order_word);
    if (old_order && old_order != byte_order)
        warning("Encoding changed in XCP/PROTOCOL_LAYER (%d -> %d)", old_order, byte_order);
    params->set_data_word(DescriptionProtocolParams::byte_order_word, byte_order);
    params->set_int("xcp_byteorder_code", byte_order);
    code = next_token(token);
    static const WordCode granularities[] = {
        {kw_ADDRESS_GRANULARITY_BYTE, 1}, {kw_ADDRESS_GRANULARITY_WORD, 2}, {kw_ADDRESS_GRANULARITY_DWORD, 4}};
    const int32_t granularity = code_of(granularities, code);
    if (!granularity)
        return report_unexpected(token, code);
    params->set_int("address_granularity", granularity);

    code = next_token(token);
    while (code != kw_end) {
        switch (code) {
        case kw_OPTIONAL_CMD: {
            code = next_token(token);
            if (const int32_t command = xcp_command_code(code))
                append_int(params, "optional_cmd", command);
            else if (code != error_token)
                warn_unexpected(token, code);
            code = code == error_token ? code : next_token(token);
            break;
        }
        case kw_COMMUNICATION_MODE_SUPPORTED: code = read_xcp_communication_mode(params, token); break;
        case kw_SEED_AND_KEY_EXTERNAL_FUNCTION:
            if (next_string(token, code))
                params->set_string("seed_and_key_external_function", token.text);
            code = code == error_token ? code : next_token(token);
            break;
        case kw_MAX_DTO_STIM: code = skip_params(token, 1); break;
        case identifier_token: code = skip_unknown_word(token, false); break;
        case kw_begin:
            code = next_token(token);
            if (code == kw_COMMUNICATION_MODE_SUPPORTED) {
                code = read_xcp_communication_mode(params, token);
                code = expect_end(code, kw_COMMUNICATION_MODE_SUPPORTED, token);
            } else if (code == identifier_token) {
                code = skip_unknown_word(token, true);
            } else {
                return report_unexpected(token, code);
            }
            break;
        default: return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end(code, kw_PROTOCOL_LAYER, token);
}

int Asap2Importer::read_xcp_communication_mode(DescriptionProtocolParams *params, A2lToken &token)
{
    // BLOCK SLAVE, BLOCK MASTER max_bs min_st, INTERLEAVED queue_size; the
    // bare form ends at the next word that is none of these.
    using namespace a2l_xcp;
    int code = next_token(token);
    for (;;) {
        switch (code) {
        case kw_BLOCK: code = next_token(token); continue;
        case kw_SLAVE:
            params->set_int("slave_block_mode_supported", 1);
            code = next_token(token);
            continue;
        case kw_MASTER:
            params->set_int("master_block_mode_supported", 1);
            if (next_integer(token, code))
                params->set_int("max_bs", token.integer);
            if (code != error_token && next_integer(token, code))
                params->set_int("min_st", token.integer);
            break;
        case kw_INTERLEAVED:
            if (next_integer(token, code))
                params->set_int("queue_size", token.integer);
            break;
        default: return code;
        }
        if (code == error_token)
            return error_token;
        code = next_token(token);
    }
}

int Asap2Importer::read_xcp_daq(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_xcp;
    if (m_flags[0])
        message("  Parse IF_DATA DAQ\n");
    static const WordCode configurations[] = {{kw_STATIC, 1}, {kw_DYNAMIC, 2}};
    static const WordCode optimisations[] = {
        {kw_OPTIMISATION_TYPE_DEFAULT, 1},         {kw_OPTIMISATION_TYPE_ODT_TYPE_16, 2},
        {kw_OPTIMISATION_TYPE_ODT_TYPE_32, 3},     {kw_OPTIMISATION_TYPE_ODT_TYPE_64, 4},
        {kw_OPTIMISATION_TYPE_ODT_TYPE_ALIGNMENT, 5}, {kw_OPTIMISATION_TYPE_MAX_ENTRY_SIZE, 6}};
    static const WordCode address_extensions[] = {
        {kw_ADDRESS_EXTENSION_FREE, 1}, {kw_ADDRESS_EXTENSION_ODT, 2}, {kw_ADDRESS_EXTENSION_DAQ, 3}};
    static const WordCode identification_fields[] = {{kw_IDENTIFICATION_FIELD_TYPE_ABSOLUTE, 1},
                                                     {kw_IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE, 2},
                                                     {kw_IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD, 3},
                                                     {kw_IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD_ALIGNED, 4}};
    static const WordCode granularities[] = {
        {kw_GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE, 1}, {kw_GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD, 2},
        {kw_GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD, 3}, {kw_GRANULARITY_ODT_ENTRY_SIZE_DAQ_DLONG, 4}};
    static const WordCode overloads[] = {
        {kw_NO_OVERLOAD_INDICATION, 1}, {kw_OVERLOAD_INDICATION_PID, 2}, {kw_OVERLOAD_INDICATION_EVENT, 3}};

    int code;
    auto read_word = [&](int word, const auto &words) {
        code = next_token(token);
        if (code == error_token)
            return;
        if (const int32_t value = code_of(words, code))
            params->set_data_word(word, value);
        else
            warn_unexpected(token, code);
    };
    auto read_value = [&](int word) {
        if (next_integer(token, code))
            params->set_data_ref(word, int_value(token.integer));
    };
    read_word(daq_config_word, configurations);
    for (int word : {max_daq_word, max_event_channel_word, min_daq_word}) {
        if (code != error_token)
            read_value(word);
    }
    if (code != error_token)
        read_word(optimisation_word, optimisations);
    if (code != error_token)
        read_word(address_extension_word, address_extensions);
    if (code != error_token)
        read_word(identification_field_word, identification_fields);
    if (code != error_token)
        read_word(granularity_word, granularities);
    if (code != error_token)
        read_value(max_odt_entry_size_word);
    if (code != error_token)
        read_word(overload_word, overloads);
    if (code == error_token)
        return error_token;

    code = next_token(token);
    while (code != kw_end) {
        switch (code) {
        case kw_PRESCALER_SUPPORTED: params->set_data_byte(prescaler_byte, 1); code = next_token(token); break;
        case kw_RESUME_SUPPORTED:
        case kw_DAQ_RESUME_SUPPORTED: params->set_data_byte(resume_byte, 1); code = next_token(token); break;
        case kw_PID_OFF_SUPPORTED: params->set_data_byte(pid_off_byte, 1); code = next_token(token); break;
        case kw_STORE_DAQ_SUPPORTED: params->set_data_byte(store_daq_byte, 1); code = next_token(token); break;
        case kw_CPU_LOAD_MAX:
        case kw_MAX_DAQ_TOTAL:
        case kw_MAX_ODT_TOTAL:
        case kw_MAX_ODT_DAQ_TOTAL:
        case kw_MAX_ODT_STIM_TOTAL:
        case kw_MAX_ODT_ENTRIES_TOTAL:
        case kw_MAX_ODT_ENTRIES_DAQ_TOTAL:
        case kw_MAX_ODT_ENTRIES_STIM_TOTAL:
        case kw_CPU_LOAD_MAX_TOTAL: code = skip_params(token, 1); break;
        case identifier_token: code = skip_unknown_word(token, false); break;
        case kw_begin:
            code = next_token(token);
            switch (code) {
            case kw_STIM: code = read_xcp_stim(params, token); break;
            case kw_DAQ_LIST: code = read_xcp_daq_list(params, token); break;
            case kw_EVENT: code = read_xcp_event(params, token); break;
            case kw_TIMESTAMP_SUPPORTED: code = read_xcp_timestamp(params, token); break;
            case kw_CPU_LOAD_CONSUMPTION_DAQ:
            case kw_CPU_LOAD_CONSUMPTION_STIM:
            case kw_CPU_LOAD_CONSUMPTION_QUEUE:
            case kw_DAQ_MEMORY_CONSUMPTION:
            case kw_MIN_CYCLE_TIME: code = skip_block(token, code); break;
            case identifier_token: code = skip_unknown_word(token, true); break;
            default: return report_unexpected(token, code);
            }
            break;
        default: return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end(code, kw_DAQ, token);
}

int Asap2Importer::read_xcp_stim(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_xcp;
    static const WordCode granularities[] = {
        {kw_GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE, 1}, {kw_GRANULARITY_ODT_ENTRY_SIZE_STIM_WORD, 2},
        {kw_GRANULARITY_ODT_ENTRY_SIZE_STIM_DWORD, 4}, {kw_GRANULARITY_ODT_ENTRY_SIZE_STIM_DLONG, 8}};
    int code = next_token(token);
    if (const int32_t granularity = code_of(granularities, code))
        params->set_int("granularity_odt_entry_size_stim", granularity);
    else if (code != error_token)
        warn_unexpected(token, code);
    if (code != error_token && next_integer(token, code))
        params->set_int("max_odt_entry_size_stim", token.integer);
    if (code == error_token)
        return error_token;
    code = next_token(token);
    while (code != kw_end) {
        switch (code) {
        case kw_BIT_STIM_SUPPORTED: code = next_token(token); break;
        case kw_MIN_ST_STIM: code = skip_params(token, 1); break;
        case identifier_token: code = skip_unknown_word(token, false); break;
        default: return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end(code, kw_STIM, token);
}

int Asap2Importer::read_xcp_timestamp(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_xcp;
    // Ticks (1 when absent), size, unit: the timestamp event of the parameter node.
    static const WordCode sizes[] = {{kw_NO_TIME_STAMP, 0}, {kw_SIZE_BYTE, 1}, {kw_SIZE_WORD, 2}, {kw_SIZE_DWORD, 4}};
    struct UnitWord {
        int word;
        int32_t unit;
        int32_t factor;
    };
    static const UnitWord units[] = {
        {kw_UNIT_1S, unit_s, 1},      {kw_UNIT_1MS, unit_ms, 1},    {kw_UNIT_10MS, unit_ms, 10},
        {kw_UNIT_100MS, unit_ms, 100}, {kw_UNIT_1US, unit_us, 1},    {kw_UNIT_10US, unit_us, 10},
        {kw_UNIT_100US, unit_us, 100}, {kw_UNIT_1NS, unit_ns, 1},    {kw_UNIT_10NS, unit_ns, 10},
        {kw_UNIT_100NS, unit_ns, 100}, {kw_UNIT_1PS, unit_ps, 1},    {kw_UNIT_10PS, unit_ps, 10},
        {kw_UNIT_100PS, unit_ps, 100}};
    auto *event = new DescriptionEvent;
    params->set_data_ref(timestamp_word, event);
    params->set_data_byte(timestamp_byte, 1);
    params->set_int("timestamp_resolution", 0);
    int32_t ticks = 1;
    int code = next_token(token);
    if (code == integer_token) {
        ticks = token.integer;
        code = next_token(token);
    }
    bool known_size = false;
    for (const WordCode &size : sizes) {
        if (size.word == code) {
            params->set_int("timestamp_size", size.code);
            known_size = true;
        }
    }
    if (!known_size)
        return code == error_token ? error_token : report_unexpected(token, code);
    code = next_token(token);
    const UnitWord *unit = nullptr;
    for (const UnitWord &candidate : units) {
        if (candidate.word == code)
            unit = &candidate;
    }
    if (!unit)
        return code == error_token ? error_token : report_unexpected(token, code);
    event->set_data_word(event_unit_word, unit->unit);
    event->set_data_word(event_cycle_word, ticks * unit->factor);
    code = next_token(token);
    while (code != kw_end) {
        if (code == kw_TIMESTAMP_FIXED) {
            event->set_data_byte(event_fixed_byte, 1);
            code = next_token(token);
        } else if (code == identifier_token) {
            code = skip_unknown_word(token, false);
        } else {
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end(code, kw_TIMESTAMP_SUPPORTED, token);
}

int Asap2Importer::read_xcp_daq_list(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_xcp;
    if (m_flags[0])
        message("  Parse IF_DATA DAQ_LIST\n");
    int code;
    if (!next_integer(token, code))
        return code == error_token ? error_token : report_unexpected(token, code);
    DescriptionNode *daq_list = daq_list_numbered(params, token.integer);
    code = next_token(token);
    while (code != kw_end) {
        int word = -1;
        switch (code) {
        case kw_DAQ_LIST_TYPE:
            code = next_token(token);
            if (code == kw_DAQ || code == kw_DAQ_STIM)
                daq_list->set_data_byte(daq_byte, 1);
            if (code == kw_STIM || code == kw_DAQ_STIM)
                daq_list->set_data_byte(stim_byte, 1);
            if (code != kw_DAQ && code != kw_STIM && code != kw_DAQ_STIM && code != error_token)
                warning("Unexpected token for DAQ_LIST_TYPE: %d", code);
            code = code == error_token ? code : next_token(token);
            break;
        case kw_MAX_ODT: word = daq_list_length_word; break;
        case kw_MAX_ODT_ENTRIES: word = daq_list_max_odt_entries_word; break;
        case kw_FIRST_PID: word = daq_list_first_pid_word; break;
        case kw_EVENT_FIXED: word = daq_list_event_word; break;
        case identifier_token: code = skip_unknown_word(token, false); break;
        case kw_begin:
            code = next_token(token);
            if (code == kw_ODT)
                code = read_xcp_odt(token);
            else if (code == kw_PREDEFINED)
                code = skip_block(token, code);
            else if (code == identifier_token)
                code = skip_unknown_word(token, true);
            else
                return report_unexpected(token, code);
            break;
        default: return report_unexpected(token, code);
        }
        if (word >= 0) {
            if (next_integer(token, code))
                daq_list->set_data_ref(word, int_value(token.integer));
            code = code == error_token ? code : next_token(token);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end(code, kw_DAQ_LIST, token);
}

int Asap2Importer::read_xcp_odt(A2lToken &token)
{
    using namespace a2l_xcp;
    // The ODT number, then ODT_ENTRY lines of four values; nothing is kept.
    int code = skip_params(token, 1);
    while (code == kw_ODT_ENTRY)
        code = skip_params(token, 4);
    return code == error_token ? error_token : expect_end(code, kw_ODT, token);
}

int Asap2Importer::read_xcp_event(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_xcp;
    if (m_flags[0])
        message("  Parse IF_DATA EVENT\n");
    int code;
    std::string name;
    if (next_string(token, code))
        name = token.text;
    if (code == error_token)
        return error_token;
    std::string short_name;
    code = next_token(token);
    // The identifier NULL stands for an empty short name.
    if (code == string_token)
        short_name = token.text;
    else if (code == identifier_token && std::strcmp(token.text, "NULL") == 0)
        short_name.clear();
    else if (code == error_token)
        return error_token;
    else
        warning("String expected");
    int32_t numbers[2] = {};  // channel, maximum DAQ lists
    int32_t cycle_and_unit[3] = {}; // cycle, time unit, priority
    if (next_integer(token, code))
        numbers[0] = token.integer;
    if (code == error_token)
        return error_token;
    code = next_token(token);
    const bool daq = code == kw_DAQ || code == kw_DAQ_STIM, stim = code == kw_STIM || code == kw_DAQ_STIM;
    if (!daq && !stim)
        return code == error_token ? error_token : report_unexpected(token, code);
    if (next_integer(token, code))
        numbers[1] = token.integer;
    for (int32_t &value : cycle_and_unit) {
        if (code == error_token)
            return error_token;
        if (next_integer(token, code))
            value = token.integer;
    }
    if (code == error_token)
        return error_token;
    int32_t cycle, unit;
    xcp_event_cycle(cycle_and_unit[0] < 0 ? 0 : cycle_and_unit[0], cycle_and_unit[1], cycle, unit);
    DescriptionNode *group = new_event_group(params, name.c_str(), numbers[0], cycle, unit);
    group->set_data_text(event_group_short_name_word, short_name.c_str());
    group->set_data_ref(event_group_max_daq_lists_word, int_value(numbers[1]));
    group->set_data_ref(event_group_priority_word, int_value(cycle_and_unit[2]));
    group->set_data_byte(daq_byte, daq);
    group->set_data_byte(stim_byte, stim);
    named_value(new_entry(params, "sources", name.c_str()), "source_id")->set_int(numbers[0]);

    code = next_token(token);
    while (code != kw_end) {
        switch (code) {
        case kw_CONSISTENCY:
        case kw_COMPLEMENTARY_BYPASS_EVENT_CHANNEL_NUMBER:
        case kw_CPU_LOAD_MAX: code = skip_params(token, 1); break;
        case identifier_token: code = skip_unknown_word(token, false); break;
        case kw_begin:
            code = next_token(token);
            switch (code) {
            case kw_CPU_LOAD_CONSUMPTION_DAQ:
            case kw_CPU_LOAD_CONSUMPTION_STIM:
            case kw_CPU_LOAD_CONSUMPTION_QUEUE:
            case kw_MIN_CYCLE_TIME: code = skip_block(token, code); break;
            case identifier_token: code = skip_unknown_word(token, true); break;
            default: return report_unexpected(token, code);
            }
            break;
        default: return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end(code, kw_EVENT, token);
}

int Asap2Importer::read_xcp_daq_list_can_id(DescriptionProtocolParams *capabilities, A2lToken &token)
{
    using namespace a2l_xcp;
    int code;
    if (!next_integer(token, code))
        return code == error_token ? error_token : report_unexpected(token, code);
    DescriptionNode *daq_list = daq_list_numbered(capabilities, token.integer);
    code = next_token(token);
    while (code != kw_end) {
        if (code == kw_VARIABLE) {
            code = next_token(token);
        } else if (code == kw_FIXED) {
            if (next_integer(token, code))
                daq_list->set_data_ref(daq_list_can_id_word, int_value(token.integer));
            code = code == error_token ? code : next_token(token);
        } else if (code == identifier_token) {
            code = skip_unknown_word(token, false);
        } else {
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end(code, kw_DAQ_LIST_CAN_ID, token);
}

int Asap2Importer::read_xcp_transport(DescriptionTransport *transport, int keyword, A2lToken &token)
{
    using namespace a2l_xcp;
    const char *end_name = "XCP_ON_CAN";
    switch (keyword) {
    case kw_XCP_ON_CAN: break;
    case kw_XCP_ON_UDP_IP: end_name = "XCP_ON_UDP"; break;
    case kw_XCP_ON_TCP_IP: end_name = "XCP_ON_TCP"; break;
    default: end_name = "XCP_ON_FLX"; break;
    }
    if (m_flags[0])
        message("  Parse IF_DATA %s\n", keyword == kw_XCP_ON_FLX ? "XCP_ON_FLEXRAY" : m_table->name_of(keyword));
    // The transport layer version.
    if (next_token(token) == error_token)
        return error_token;
    int code = next_token(token);
    // Positional values after the version.
    if (keyword == kw_XCP_ON_UDP_IP || keyword == kw_XCP_ON_TCP_IP) {
        if (code == integer_token)
            transport->set_data_ref(DescriptionTransport::port_word, int_value(token.integer));
        else if (code != error_token)
            warn_unexpected(token, code);
        code = code == error_token ? code : next_token(token);
    } else if (keyword == kw_XCP_ON_FLX) {
        static const WordCode headers[] = {
            {kw_HEADER_NAX, 1},          {kw_HEADER_NAX_FILL, 2},      {kw_HEADER_NAX_CTR, 3},
            {kw_HEADER_NAX_FILL3, 4},    {kw_HEADER_NAX_CTR_FILL2, 5}, {kw_HEADER_NAX_LEN, 6},
            {kw_HEADER_NAX_CTR_LEN, 7},  {kw_HEADER_NAX_FILL2_LEN, 8}, {kw_HEADER_NAX_CTR_FILL_LEN, 9}};
        static const WordCode alignments[] = {
            {kw_PACKET_ALIGNMENT_8, 1}, {kw_PACKET_ALIGNMENT_16, 2}, {kw_PACKET_ALIGNMENT_32, 3}};
        // T1_FLX, FIBEX_FILE, CLUSTER_ID, node address, header type, packet alignment.
        if (code == integer_token)
            transport->set_int("T1_FLX", token.integer);
        else if (code != error_token)
            warn_unexpected(token, code);
        if (code != error_token && next_string(token, code))
            transport->set_string("FIBEX_FILE", token.text);
        if (code != error_token && next_string(token, code))
            transport->set_string("CLUSTER_ID", token.text);
        if (code != error_token && next_integer(token, code))
            transport->set_data_ref(DescriptionTransport::station_address_word, int_value(token.integer));
        if (code == error_token)
            return error_token;
        code = next_token(token);
        int32_t header = code_of(headers, code);
        if (!header && code != error_token)
            warning("Unexpected token for Header-Type: %d", code);
        transport->set_int("header_type", header);
        if (code != error_token)
            code = next_token(token);
        const int32_t alignment = code_of(alignments, code);
        if (!alignment && code != error_token)
            warning("Unexpected token for Packet-Alignment: %d", code);
        transport->set_int("packet_alignment", alignment);
        code = code == error_token ? code : next_token(token);
    }
    while (code != kw_end) {
        switch (code) {
        case kw_BAUDRATE:
            if (next_integer(token, code))
                transport->set_int("bitrate", token.integer);
            code = code == error_token ? code : next_token(token);
            break;
        case kw_CAN_ID_MASTER:
        case kw_CAN_ID_SLAVE: {
            const int word = code == kw_CAN_ID_MASTER ? DescriptionTransport::command_id_word
                                                      : DescriptionTransport::response_id_word;
            if (next_integer(token, code))
                transport->set_data_word(word, token.integer);
            code = code == error_token ? code : next_token(token);
            break;
        }
        case kw_MAX_DLC_REQUIRED:
            transport->set_int("max_dlc_required", 1);
            code = next_token(token);
            break;
        case kw_TRANSPORT_LAYER_INSTANCE:
            if (next_string(token, code))
                transport->set_data_text(DescriptionTransport::instance_word, token.text);
            code = code == error_token ? code : next_token(token);
            break;
        case kw_ADDRESS:
        case kw_HOST_NAME:
        case kw_IPV6: {
            const char *name = code == kw_ADDRESS ? "ip" : code == kw_HOST_NAME ? "hostname" : "ipv6";
            if (next_string(token, code))
                transport->set_string(name, token.text);
            code = code == error_token ? code : next_token(token);
            break;
        }
        case kw_CAN_ID_BROADCAST:
        case kw_SAMPLE_POINT:
        case kw_SAMPLE_RATE:
        case kw_BTL_CYCLES:
        case kw_SJW:
        case kw_SYNC_EDGE:
        case kw_MAX_BUS_LOAD:
        case kw_MAX_BITRATE: code = skip_params(token, 1); break;
        case identifier_token: code = skip_unknown_word(token, false); break;
        case kw_begin:
            code = next_token(token);
            switch (code) {
            case kw_DAQ_LIST_CAN_ID: code = read_xcp_daq_list_can_id(transport->protocol_params(), token); break;
            case kw_PROTOCOL_LAYER: code = read_xcp_protocol_layer(transport->protocol_params(), token); break;
            case kw_DAQ: code = read_xcp_daq(transport->protocol_params(), token); break;
            case kw_INITIAL_CMD_BUFFER:
            case kw_INITIAL_RES_ERR_BUFFER:
            case kw_POOL_BUFFER:
                if (keyword != kw_XCP_ON_FLX)
                    return report_unexpected(token, code);
                code = read_xcp_flexray_buffer(transport, code, token);
                break;
            case identifier_token: code = skip_unknown_word(token, true); break;
            default: return report_unexpected(token, code);
            }
            break;
        default: return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end_named(code, keyword, end_name, token);
}

int Asap2Importer::read_xcp_flexray_buffer(DescriptionTransport *transport, int keyword, A2lToken &token)
{
    using namespace a2l_xcp;
    const int32_t kind = keyword == kw_INITIAL_CMD_BUFFER ? 1 : keyword == kw_INITIAL_RES_ERR_BUFFER ? 2 : 3;
    auto *buffer = new DescriptionXcpOnFlexray;
    buffer->set_data_word(buffer_kind_word, kind);
    transport->append_to_list(DescriptionTransport::buffers_word, buffer);
    int code;
    if (next_integer(token, code))
        buffer->set_data_word(buffer_number_word, token.integer);
    if (code == error_token)
        return error_token;
    code = next_token(token);
    while (code != kw_end) {
        switch (code) {
        case kw_MAX_FLX_LEN_BUF:
            code = next_token(token);
            if (code == kw_FIXED || code == kw_VARIABLE) {
                buffer->set_data_byte(buffer_max_length_variable_byte, code == kw_VARIABLE);
                if (next_integer(token, code))
                    buffer->set_data_word(buffer_max_length_word, token.integer);
            } else if (code != error_token) {
                warn_unexpected(token, code);
            }
            code = code == error_token ? code : next_token(token);
            break;
        case identifier_token: code = skip_unknown_word(token, false); break;
        case kw_begin:
            code = next_token(token);
            if (code == kw_LPDU_ID)
                code = read_xcp_lpdu_id(buffer, kind, transport, token);
            else if (code == kw_XCP_PACKET)
                code = read_xcp_packet(buffer, token);
            else if (code == identifier_token)
                code = skip_unknown_word(token, true);
            else
                return report_unexpected(token, code);
            break;
        default: return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
    code = next_token(token);
    if (code != kw_INITIAL_CMD_BUFFER && code != kw_INITIAL_RES_ERR_BUFFER && code != kw_POOL_BUFFER) {
        if (code != error_token)
            error("Keyword 'INITIAL_CMD_BUFFER' or'INITIAL_RES_ERR_BUFFER' or'POOL_BUFFER' expected after /end");
        return error_token;
    }
    return next_token(token);
}

int Asap2Importer::read_xcp_lpdu_id(DescriptionNode *buffer, int32_t buffer_kind, DescriptionTransport *transport,
                                    A2lToken &token)
{
    using namespace a2l_xcp;
    // FLX_SLOT_ID, OFFSET, CYCLE_REPETITION and CHANNEL, each FIXED value or
    // VARIABLE INITIAL_VALUE value, into w3-w6 with their variable flags.
    int code = next_token(token);
    while (code != kw_end) {
        const int field = code == kw_FLX_SLOT_ID ? 0 : code == kw_OFFSET ? 1 : code == kw_CYCLE_REPETITION ? 2
                        : code == kw_CHANNEL     ? 3 : -1;
        if (field < 0) {
            if (code != identifier_token)
                return report_unexpected(token, code);
            code = skip_unknown_word(token, false);
            if (code == error_token)
                return error_token;
            continue;
        }
        code = next_token(token);
        const bool variable = code == kw_VARIABLE;
        if (variable) {
            code = next_token(token);
            if (code != kw_INITIAL_VALUE)
                return code == error_token ? error_token : report_unexpected(token, code);
        } else if (code != kw_FIXED) {
            return code == error_token ? error_token : report_unexpected(token, code);
        }
        code = next_token(token);
        if (code == error_token)
            return error_token;
        int32_t value = 0;
        bool stored = false;
        if (field == 3 && (code == kw_A || code == kw_B)) {
            value = code == kw_A ? 1 : 2;
            stored = true;
        } else if (field != 3 && code == integer_token) {
            value = token.integer;
            stored = true;
        } else {
            warn_unexpected(token, code);
        }
        if (stored) {
            buffer->set_data_ref(buffer_slot_id_word + field, int_value(value));
            buffer->set_data_byte(field, variable);
            if (field == 0 && buffer_kind == 1)
                transport->set_data_word(DescriptionTransport::command_id_word, value);
            if (field == 0 && buffer_kind == 2)
                transport->set_data_word(DescriptionTransport::response_id_word, value);
        }
        code = next_token(token);
    }
    return expect_end(code, kw_LPDU_ID, token);
}

int Asap2Importer::read_xcp_packet(DescriptionNode *buffer, A2lToken &token)
{
    using namespace a2l_xcp;
    static const WordCode packets[] = {{kw_CMD, 0}, {kw_RES_ERR, 1}, {kw_EV_SERV, 2}, {kw_DAQ, 3}, {kw_STIM, 4}};
    static const WordCode settings[] = {
        {kw_NOT_ALLOWED, 1}, {kw_FIXED, 2}, {kw_VARIABLE_INITIALISED, 3}, {kw_VARIABLE, 4}};
    int code = next_token(token);
    while (code != kw_end) {
        bool known = false;
        for (const WordCode &packet : packets) {
            if (packet.word != code)
                continue;
            known = true;
            code = next_token(token);
            if (const int32_t setting = code_of(settings, code))
                buffer->set_data_word(buffer_packet_word + packet.code, setting);
            else if (code != error_token)
                warn_unexpected(token, code);
            break;
        }
        if (!known && code == identifier_token) {
            code = skip_unknown_word(token, false);
        } else if (!known) {
            return report_unexpected(token, code);
        } else if (code != error_token) {
            code = next_token(token);
        }
        if (code == error_token)
            return error_token;
    }
    return expect_end(code, kw_XCP_PACKET, token);
}
