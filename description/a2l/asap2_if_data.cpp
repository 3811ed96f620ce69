// The interface data of A2L files: the CCP, GMLAN and XCP settings that the
// calibration masters run against the ECU. Each protocol reader switches to
// its keyword table and back to the main table when it leaves. Protocol nodes
// are built only for an IF_DATA of a module; in other owners the blocks are
// read into a protocol node of their own that is dropped at the end.
//
// Every block's optional part goes through one walker (walk_optional) with
// the block's list of words: words that carry nothing are skipped by the
// list's counts, the others are read by the block's reader.
#include "description/a2l/asap2_importer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "description/a2l/keyword_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Protocol types, written to word 0 of the protocol node when ProtocolOfOwner makes one. A node
// that is found by name keeps the type it has.
constexpr int32_t ccp_protocol = 2;
constexpr int32_t xcp_protocol = 3;
constexpr int32_t gmlan_protocol = 4;

// Transport types, written to word 0 of a transport node by new_transport. For XCP the type comes
// from xcp_transport_blocks; the CCP and GMLAN readers pass can_transport directly.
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
// Words 5 to 10 hold enumeration codes as plain integers that start at 1. Words 11 to 14 hold
// references to value nodes instead, so there a number that was not given can be told from a given
// zero. Word 0 refers to the event node of the timestamp.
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
// The two flag bytes have the same place in DAQ lists and in event groups. read_xcp_daq_list,
// read_xcp_event and read_gmlan_source share these constants, so a change here moves the flag in
// both node types.
constexpr int daq_byte = 1;
// The words from here to daq_list_can_id_word are references to value nodes, not plain integers.
// The merge in read_xcp relies on this when it tests the CAN identifier for null to see whether
// one was given.
constexpr int daq_list_length_word = 2;
constexpr int daq_list_max_odt_entries_word = 3;
constexpr int daq_list_event_word = 4;
constexpr int daq_list_first_pid_word = 5;
constexpr int daq_list_can_id_word = 6;
constexpr int event_group_short_name_word = 1;
// Channel, priority and list limit are references to value nodes, while the short name is text.
// The cycle word refers to an event node that new_event_group puts in place before set_cycle
// writes to it.
constexpr int event_group_channel_word = 2;
constexpr int event_group_priority_word = 4;
constexpr int event_group_max_daq_lists_word = 5;
constexpr int event_group_cycle_word = 6;
// Unit and cycle are plain integers that belong together: unit_ms with 50 means 50 milliseconds.
// The timestamp's event and the cycle of an event group use the same two words.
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
// First of five consecutive words, one per packet type. read_xcp_packet adds the packet's index, 0
// to 4, which gives the words 9 to 13.
constexpr int buffer_packet_word = 9;

// The kind is tested before word 0 is compared, because word 0 has this meaning in a layer node
// and another one elsewhere. A null owner counts as no module. ProtocolOfOwner uses the answer to
// choose between the module's node and one that is dropped.
bool is_module(const DescriptionNode *owner)
{
    return owner && owner->kind() == DescriptionLayer::kind_number && owner->data_word(0) == asap2_module_layer;
}

// Makes a fresh value node for a data reference or a list entry. Callers make one for each place
// and do not hang the same node under two parents; read_gmlan_source, for example, makes two for
// one number.
DescriptionValue *int_value(int32_t value)
{
    return new DescriptionValue(value);
}

// The named value in a list of named values, appended when missing.
DescriptionValue *named_value(DescriptionList *list, const char *name)
{
    // The lookup makes repeated writes under one name update the same entry, so a field that is
    // given twice leaves one value, the later one. The cast holds because the lists passed here
    // are those of new_entry, which contain named values.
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
    // A parameter of that name that is not a list is treated like a missing one. The value is
    // looked up again after set_list, since the first result is null or the value that was no
    // list. The returned list is the one the parameter holds, so what callers append to it is kept
    // there.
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
    // An entry is appended on each call without a search by name, so two blocks with equal names
    // give two entries. The returned inner list is still held by the appended entry; callers fill
    // in its fields afterwards through named_value.
    auto *entry = new DescriptionValue(new DescriptionList);
    entry->set_name(entry_name);
    parameter_list(params, list_name)->append(entry);
    return entry->list_value();
}

void append_int(DescriptionProtocolParams *params, const char *list_name, int32_t value)
{
    // The number goes in without a name and without a search, so duplicates are kept in file
    // order. The parameter optional_cmd is built this way, one entry for each command read.
    parameter_list(params, list_name)->append(int_value(value));
}

// The event group with its cycle event (one second until set), appended to
// the parameter node's event list.
DescriptionNode *new_event_group(DescriptionProtocolParams *params, const char *name)
{
    // The group gets its event node before it goes into the list, so set_cycle can follow the
    // reference without a null test. Groups with equal names are not merged.
    auto *group = new DescriptionEventGroup;
    group->set_name(name);
    group->set_data_ref(event_group_cycle_word, new DescriptionEvent);
    params->append_to_list(DescriptionProtocolParams::events_word, group);
    return group;
}

// `value` × `factor`, held to the range of the model's words.
int32_t scaled(int32_t value, int32_t factor)
{
    // The product is formed in 64 bits, where two 32-bit factors cannot overflow, and is clamped
    // after that. 30,000,000 × 100 gives 3,000,000,000, which is stored as 2,147,483,647 instead
    // of wrapping to a negative cycle.
    const int64_t product = int64_t(value) * factor;
    return int32_t(std::clamp<int64_t>(product, INT32_MIN, INT32_MAX));
}

// Time unit codes of event cycles: each range of three codes gives a unit
// with the factors 1, 10 and 100; any other code is seconds.
struct UnitRange {
    // First of three consecutive codes for the same unit: the code itself, the next and the one
    // after it select the factors 1, 10 and 100.
    int32_t first_code;
    int32_t unit;
};

template <size_t N>
void set_cycle(DescriptionNode *group, int32_t value, int32_t unit_code, const UnitRange (&ranges)[N])
{
    // With the ranges of read_xcp_event, code 7 and value 5 fall into the range that starts at 6:
    // the index is 7 - 6 = 1, the factor 10, and the event gets 50 milliseconds. Code 9 lies
    // between the ranges 6 to 8 and 10 to 12, so the starting values stay and the cycle is 5
    // seconds.
    static const int32_t factors[] = {1, 10, 100};
    int32_t unit = unit_s, cycle = value;
    // The ranges of a table must not overlap. The loop does not stop at a match, so a later range
    // that also matched would replace the result of the earlier one.
    for (const UnitRange &range : ranges) {
        if (unit_code >= range.first_code && unit_code < range.first_code + 3) {
            unit = range.unit;
            cycle = scaled(value, factors[unit_code - range.first_code]);
        }
    }
    DescriptionNode *event = group->data_ref(event_group_cycle_word);
    event->set_data_word(event_unit_word, unit);
    event->set_data_word(event_cycle_word, cycle);
}

// Appends without looking for an existing list. The sources of CCP and GMLAN use this directly, as
// they start from a name; the numbered lists of XCP come through daq_list_numbered.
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
    // A number that an earlier block gave for the same parameter node returns the existing list,
    // so later words add to it or replace its values. A new list has an empty name and gets its
    // number at once, which is what lets the next search find it.
    if (DescriptionNode *found = params->find_daq_list(number))
        return found;
    DescriptionNode *daq_list = new_daq_list(params, "");
    daq_list->set_data_ref(DescriptionDaqList::number_word, int_value(number));
    return daq_list;
}

// The protocol node of the IF_DATA, found or made on first use: in a module
// the module's node of that name; for any other owner a node of the reader's
// own that nothing else sees.
class ProtocolOfOwner
{
public:
    // Nothing is looked up or made yet. The name is kept as a pointer and not copied, so it must
    // outlive the object; the three protocol readers pass string literals.
    ProtocolOfOwner(DescriptionNode *owner, const char *name, int32_t type, int32_t default_byte_order)
        : m_owner(owner), m_name(name), m_type(type), m_default_byte_order(default_byte_order)
    {
    }
    // The first call settles which node is used and later calls return the cached pointer, so the
    // blocks of one IF_DATA fill the same node. As long as nobody calls this, the module is left
    // unchanged.
    DescriptionProtocol *get()
    {
        if (!m_protocol)
            m_protocol = find_or_make();
        return m_protocol;
    }
    // Calling this counts as use: it makes the protocol node when there is none yet. Code that
    // just wants to look must first know that a block was read, as read_xcp does with
    // had_protocol_layer.
    DescriptionProtocolParams *params() { return get()->params(); }

private:
    DescriptionProtocol *find_or_make()
    {
        DescriptionProtocol *protocol;
        if (is_module(m_owner)) {
            // The module may have no protocol list yet, hence the null test below. A node found by
            // name is returned with its type and byte order untouched: a second XCP IF_DATA in the
            // same module adds to the first, and a byte order set by an earlier block is not put
            // back to the default.
            DescriptionList *protocols = m_owner->data_list(DescriptionLayer::protocols_word);
            if (auto *found = static_cast<DescriptionProtocol *>(protocols ? protocols->find_by_name(m_name) : nullptr))
                return found;
            protocol = new DescriptionProtocol;
            m_owner->append_to_list(DescriptionLayer::protocols_word, protocol);
        } else {
            // m_dropped owns this node and frees it when the ProtocolOfOwner goes out of scope at
            // the end of the protocol reader. Pointers obtained through get() or params() must not
            // be kept beyond that.
            m_dropped.reset(new DescriptionProtocol);
            protocol = m_dropped.get();
        }
        protocol->set_name(m_name);
        protocol->set_data_word(0, m_type);
        // The importer's default serves as the starting value. A block that names another order
        // later goes through change_byte_order, which warns about the difference and stores the
        // new one.
        protocol->params()->set_data_word(DescriptionProtocolParams::byte_order_word, m_default_byte_order);
        return protocol;
    }

    DescriptionNode *m_owner;
    const char *m_name;
    int32_t m_type;
    int32_t m_default_byte_order;
    std::unique_ptr<DescriptionProtocol> m_dropped;
    // Null until the first get(). It then points to a node in the owner's list or to the one in
    // m_dropped, and owns neither.
    DescriptionProtocol *m_protocol = nullptr;
};

DescriptionTransport *new_transport(DescriptionProtocol *protocol, const char *name, int32_t type)
{
    // Each call appends a new node, so two blocks of the same kind give two transports with equal
    // names. The caller goes on filling the node through the returned pointer while it already
    // stands in the protocol's list.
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
    // These are the command bytes of the XCP protocol, running down without a gap from 0xFB to
    // 0xC7. None of them is 0, which leaves 0 free as the answer for a word that is no command.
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
    // A table whose result is tested needs codes other than 0, since code_of gives 0 for a word it
    // does not find. The size table in read_xcp_timestamp has a real 0 and is therefore searched
    // by a loop of its own.
    int32_t code;
};

template <size_t N>
int32_t code_of(const WordCode (&words)[N], int word)
{
    // The first match wins. The array length is deduced by the template, so a table can grow
    // without a count to keep in step.
    for (const WordCode &entry : words) {
        if (entry.word == word)
            return entry.code;
    }
    return 0;
}

// A walk whose words are all skipped by their counts.
constexpr auto no_reader = [](int, bool) { return int(Asap2Importer::error_token); };

// A word no token has: a place in a list of words that a reader leaves out.
constexpr int no_word = INT32_MIN;

} // namespace

bool Asap2Importer::next_integer(A2lToken &token, int &code)
{
    // When the result is false, code tells two cases apart: error_token means that the read itself
    // failed, another code that a token of the wrong kind was consumed and warned about. Callers
    // that test for error_token alone therefore carry on after a wrong token, with their value
    // left unset.
    code = next_token(token);
    if (code == integer_token)
        return true;
    if (code != error_token)
        warn_unexpected(token, code);
    return false;
}

bool Asap2Importer::next_string(A2lToken &token, int &code, const char *what)
{
    // Works like next_integer, but with the caller's text as the warning. The text is passed
    // through "%s", so a percent sign in it is not taken for a format.
    code = next_token(token);
    if (code == string_token)
        return true;
    if (code != error_token)
        warning("%s", what);
    return false;
}

template <typename Store>
int Asap2Importer::read_integer(A2lToken &token, Store store)
{
    // The callback runs when an integer was read and not otherwise, so a default set beforehand
    // survives a token of the wrong kind. The return value is the code of the token just consumed,
    // not of the one after it; the caller still has to fetch that.
    int code;
    if (next_integer(token, code))
        store(token.integer);
    return code;
}

template <typename Store>
int Asap2Importer::read_can_id(A2lToken &token, Store store)
{
    // The token is fetched here and judged by read_address, whose success decides whether the
    // callback runs. The code of the fetched token is returned in both cases, so a caller that
    // tests for error_token goes on after an identifier that could not be used.
    const int code = next_token(token);
    int32_t id;
    if (read_address(token, code, id))
        store(id);
    return code;
}

template <typename Store>
int Asap2Importer::read_string(A2lToken &token, Store store)
{
    // The callback gets the text straight from the token, which the next read fills again. A
    // callback that needs the text for longer must copy it, as those do that assign it to a
    // std::string.
    int code;
    if (next_string(token, code))
        store(token.text);
    return code;
}

template <typename Read>
int Asap2Importer::walk_optional(A2lToken &token, int code, std::initializer_list<OptionalWord> words, Read read,
                                 bool bare)
{
    // A word matches together with its form. KP_BLOB stands twice in the list of read_ccp: plain,
    // it goes to its reader, and after /begin the whole block is skipped. A word listed in one
    // form is unknown to the walk in the other.
    auto listed = [&words](int word, bool after_begin) -> const OptionalWord * {
        for (const OptionalWord &entry : words) {
            if (entry.word == word && entry.after_begin == after_begin)
                return &entry;
        }
        return nullptr;
    };
    // /begin and /end have the same codes in every table.
    while (code != a2l_main::kw_end && code != error_token) {
        // At this point code is the token to deal with next, and each branch below leaves the
        // first token it did not use. The walk stops with /end read but the name behind it not
        // yet, which is the state that the end checks start from.
        const bool after_begin = code == a2l_main::kw_begin;
        // A bare list has no /end of its own, so a /begin or a word outside the list closes it and
        // goes back to the enclosing walk. In QP_BLOB 0 LENGTH 8 DISPLAY_IDENTIFIER, LENGTH and
        // its value are taken here, while DISPLAY_IDENTIFIER is returned for the walk of SOURCE.
        if (bare && (after_begin || !listed(code, false)))
            return code;
        if (after_begin)
            code = next_token(token);
        const OptionalWord *entry = listed(code, after_begin);
        // A keyword of the table that is not in the list is an error, while an identifier is taken
        // for an unknown extension and skipped. The end of the file is neither, so an unclosed
        // block ends through report_unexpected and does not loop.
        if (!entry) {
            if (code != identifier_token)
                return report_unexpected(token, code);
            code = skip_unknown_word(token, after_begin);
        } else if (entry->params == read_here) {
            // The reader is called with its word already consumed and nothing more. It must return
            // the code of the token after its own data; for a block this is the token after the
            // closing keyword. Returning the last token it used would make the walk handle that
            // token again.
            code = read(code, after_begin);
        } else if (entry->params == skip_whole_block) {
            code = skip_block(token, code);
        } else {
            // The skip overwrites code, so the word is kept for the end check. CAN_PARAM with the
            // count 3 skips three values and then needs its own /end, while a plain word such as
            // SJW is done after its one value.
            const int keyword = code;
            code = skip_params(token, entry->params);
            if (after_begin)
                code = expect_end(code, keyword, token);
        }
    }
    return code;
}

void Asap2Importer::change_byte_order(DescriptionProtocolParams *params, int32_t order, const char *where)
{
    // An old order of 0 means that none was set and gives no warning. With 2 stored and 1 coming
    // in, the warning shows (2 -> 1) and 1 is kept, so the block read last wins. Since a new
    // protocol node starts with the importer's default, a block that differs from that default
    // warns as well.
    const int32_t old_order = params->data_word(DescriptionProtocolParams::byte_order_word);
    if (old_order && old_order != order)
        warning("Encoding changed in %s (%d -> %d)", where, old_order, order);
    params->set_data_word(DescriptionProtocolParams::byte_order_word, order);
}

int Asap2Importer::expect_end_named(int code, int keyword, const char *name, A2lToken &token)
{
    // The caller passes the token it has already read, which must be the /end; the name behind it
    // is read here. On success the token after the name is returned, so the enclosing walk can
    // continue with it. The name is a parameter of its own because it may differ from the keyword,
    // as for XCP_ON_UDP_IP, which is reported as XCP_ON_UDP.
    if (code != a2l_main::kw_end)
        return report_unexpected(token, code);
    code = next_token(token);
    if (code != keyword) {
        // A failed read is passed on without this message; it is given when another word stands
        // behind /end.
        if (code != error_token)
            error("Keyword '%s' expected after /end", name);
        return error_token;
    }
    return next_token(token);
}

int Asap2Importer::expect_end_if_data(int code, A2lToken &token)
{
    // The main table must be active before the next token is read, because IF_DATA is compared
    // with its main table code. Switching ahead of the test also restores the table after a failed
    // walk: the three protocol readers pass through here once they have changed it, and would
    // otherwise leave their own keywords active for the rest of the file.
    set_current_table(KeywordTable::main_table());
    return expect_end_named(code, a2l_main::kw_IF_DATA, "IF_DATA", token);
}

int Asap2Importer::skip_unknown_word(A2lToken &token, bool after_begin)
{
    // The text is copied because the reads below fill the token again, while skip_nested is still
    // given the name.
    const std::string name = token.text;
    warning("Unknown keyword '%s' skipped", name.c_str());
    if (after_begin)
        return skip_nested(token, identifier_token, name);
    int code;
    // Without /begin the extent of an unknown word is not known. Tokens are passed over up to one
    // that can start or end something else: /begin, /end, the end of the file or a code above
    // 1000. That token is returned, so the walk looks it up like an ordinary word.
    do
        code = next_token(token);
    while (code != a2l_main::kw_begin && code != a2l_main::kw_end && code != end_of_file_token &&
           code != error_token && code <= 1000);
    return code;
}

int Asap2Importer::parse_if_data(DescriptionNode *owner, A2lToken &token)
{
    // The interface is chosen by comparing text, since the main table is active here and the
    // protocol readers switch tables later. A name that is no identifier, or one that matches
    // nothing, goes on to the general skip, which needs no protocol table.
    int code = next_token(token);
    if (code == error_token)
        return error_token;
    if (code == identifier_token) {
        if (std::strcmp(token.text, "ASAP1B_CCP") == 0)
            return read_ccp(owner, token);
        if (std::strcmp(token.text, "ASAP1B_GMLAN") == 0)
            return read_gmlan(owner, token);
        if (std::strcmp(token.text, "XCP") == 0)
            return read_xcp(owner, token);
        // XCPplus has one more token than XCP between its name and its blocks. That token is read
        // and dropped, after which the same reader handles the rest.
        if (std::strcmp(token.text, "XCPplus") == 0)
            return next_token(token) == error_token ? error_token : read_xcp(owner, token);
    }
    // Any other interface: up to the pair /end IF_DATA, nesting not counted.
    // The walk starts at the name, so an IF_DATA without one ends at its own
    // /end IF_DATA.
    if (m_flags[0])
        message("  Parse unknown IF_DATA '%s'\n", token.text);
    // What follows an /end is tested again from the top, because it can itself be an /end or the
    // end of the file. In /end DAQ /end IF_DATA the loop first meets DAQ, then the second /end,
    // and returns the token after IF_DATA. At the end of the file its code goes to the caller.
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

namespace {

// The XCP transport blocks: the transport node's name and type, and the
// names of the block in its end message and its trace line.
struct XcpTransportBlock {
    int word;
    const char *name;
    int32_t type;
    const char *end_name;
    const char *trace_name;
};

// The order of the rows does not matter apart from the first, which xcp_transport_block falls back
// to. A new transport needs a row here, an entry in the word list of read_xcp and its positional
// values in read_xcp_transport.
const XcpTransportBlock xcp_transport_blocks[] = {
    {a2l_xcp::kw_XCP_ON_CAN, "CAN", can_transport, "XCP_ON_CAN", "XCP_ON_CAN"},
    {a2l_xcp::kw_XCP_ON_UDP_IP, "UDP", udp_transport, "XCP_ON_UDP", "XCP_ON_UDP_IP"},
    {a2l_xcp::kw_XCP_ON_TCP_IP, "TCP", tcp_transport, "XCP_ON_TCP", "XCP_ON_TCP_IP"},
    {a2l_xcp::kw_XCP_ON_FLX, "FlexRay", flexray_transport, "XCP_ON_FLX", "XCP_ON_FLEXRAY"},
};

const XcpTransportBlock &xcp_transport_block(int word)
{
    for (const XcpTransportBlock &block : xcp_transport_blocks) {
        if (block.word == word)
            return block;
    }
    // Reached when a word has no row, which does not happen with the four keywords that read_xcp
    // passes on. The function returns a reference and has no way to say "none".
    return xcp_transport_blocks[0];
}

} // namespace

int Asap2Importer::read_xcp(DescriptionNode *owner, A2lToken &token)
{
    using namespace a2l_xcp;
    if (m_flags[0])
        message("  Parse IF_DATA XCP\n");
    // The walk looks up its first token in the table that is active at that moment, so the switch
    // has to come before it. From here on the function returns after expect_end_if_data, which
    // switches back.
    set_current_table(KeywordTable::xcp_table());
    ProtocolOfOwner protocol(owner, "XCP", xcp_protocol, m_default_byte_order);
    // Set when a PROTOCOL_LAYER block was read. The merge below depends on it, and it is tested
    // before params() so that the look at the protocol's lists does not make a node.
    bool had_protocol_layer = false;
    // Replaced by each transport block in turn, so after the walk it holds the latest one, with
    // whose DAQ lists the merge works. It stays null when the IF_DATA has no transport.
    DescriptionTransport *last_transport = nullptr;
    int code = walk_optional(token, next_token(token),
                             {{kw_XCP_ON_CAN, true, read_here},
                              {kw_XCP_ON_UDP_IP, true, read_here},
                              {kw_XCP_ON_TCP_IP, true, read_here},
                              {kw_XCP_ON_FLX, true, read_here},
                              {kw_PROTOCOL_LAYER, true, read_here},
                              {kw_DAQ, true, read_here},
                              {kw_DAQ_EVENT, true, skip_whole_block},
                              {kw_PAG, true, skip_whole_block},
                              {kw_PGM, true, skip_whole_block},
                              {kw_SEGMENT, true, skip_whole_block}},
                             [&](int word, bool) -> int {
                                 if (word == kw_PROTOCOL_LAYER) {
                                     had_protocol_layer = true;
                                     return read_xcp_protocol_layer(protocol.params(), token);
                                 }
                                 if (word == kw_DAQ)
                                     return read_xcp_daq(protocol.params(), token);
                                 // Besides the two words handled above, the four transport
                                 // keywords are what the list sends here, so the lookup finds a
                                 // row. The node is added to the protocol before its block is read
                                 // and stays there when the reading fails.
                                 const XcpTransportBlock &block = xcp_transport_block(word);
                                 last_transport = new_transport(protocol.get(), block.name, block.type);
                                 return read_xcp_transport(last_transport, word, token);
                             });
    code = expect_end_if_data(code, token);
    if (code == error_token)
        return error_token;

    // The DAQ lists that the transport block named give their CAN
    // identifiers to the protocol's DAQ lists of the same numbers.
    DescriptionProtocolParams *capabilities =
        last_transport ? static_cast<DescriptionProtocolParams *>(
                             last_transport->data_ref(DescriptionTransport::protocol_params_word))
                       : nullptr;
    DescriptionProtocolParams *params = had_protocol_layer ? protocol.params() : nullptr;
    DescriptionList *own_lists = params ? params->data_list(DescriptionProtocolParams::daq_lists_word) : nullptr;
    DescriptionList *their_lists =
        capabilities ? capabilities->data_list(DescriptionProtocolParams::daq_lists_word) : nullptr;
    // Both sides must have DAQ lists. Otherwise the transport's parameters are left as they were
    // read, lists included.
    if (their_lists && their_lists->count() && own_lists && own_lists->count()) {
        message("Merging DAQ-Lists ... \n");
        DescriptionListIterator lists(their_lists);
        for (DescriptionNode *theirs = lists.first(); theirs; theirs = lists.next()) {
            // Lists are paired by number: if the transport's list 3 has the identifier 0x7E0, the
            // protocol's list 3 gets 0x7E0. A transport list without a number, an identifier or a
            // partner changes nothing, and the protocol gains no new list.
            auto *number = static_cast<DescriptionValue *>(theirs->data_ref(DescriptionDaqList::number_word));
            DescriptionNode *ours = number ? params->find_daq_list(number->int_value()) : nullptr;
            // A new value node is made from the number instead of handing over the reference,
            // because the transport's lists are removed right after this loop.
            if (ours && theirs->data_ref(daq_list_can_id_word))
                ours->set_data_ref(daq_list_can_id_word,
                                   int_value(static_cast<DescriptionValue *>(theirs->data_ref(daq_list_can_id_word))
                                                 ->int_value()));
        }
        // The removal waits until the iteration is over, so the iterator does not walk a list that
        // changes under it. Taking the first entry again and again empties the list without an
        // iterator.
        while (their_lists->first_entry())
            their_lists->remove(their_lists->first_entry());
        // Without its DAQ lists the transport's parameter node is worth keeping if it has events
        // or named parameters. A PROTOCOL_LAYER inside the transport block, for example, leaves
        // names such as max_cto, and the node stays. If both lists are missing or empty, the
        // reference is cleared.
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
    // The names stand in the order of the values, which are told apart by position alone. A token
    // that is no number is warned about and leaves its parameter unset, but it uses up its place,
    // so the values after it still meet their own names.
    static const char *const names[] = {"xcp_version", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "max_cto", "max_dto"};
    for (const char *name : names) {
        if (read_integer(token, [&](int32_t value) { params->set_int(name, value); }) == error_token)
            return error_token;
    }
    // Byte order and address granularity are required, unlike the numbers before them: a word
    // outside the two sets, or a failed read, ends the block through report_unexpected.
    int code = next_token(token);
    const int32_t byte_order = code == kw_BYTE_ORDER_MSB_FIRST ? 1 : code == kw_BYTE_ORDER_MSB_LAST ? 2 : 0;
    if (!byte_order)
        return report_unexpected(token, code);
    change_byte_order(params, byte_order, "XCP/PROTOCOL_LAYER");
    // The order goes to two places: the byte order word, which the parameter nodes of the three
    // protocols share, and this named parameter, which belongs to XCP.
    params->set_int("xcp_byteorder_code", byte_order);
    code = next_token(token);
    // The codes equal the granularity in bytes. None of them is 0, so a result of 0 can stand for
    // an unknown word in the test below.
    static const WordCode granularities[] = {
        {kw_ADDRESS_GRANULARITY_BYTE, 1}, {kw_ADDRESS_GRANULARITY_WORD, 2}, {kw_ADDRESS_GRANULARITY_DWORD, 4}};
    const int32_t granularity = code_of(granularities, code);
    if (!granularity)
        return report_unexpected(token, code);
    params->set_int("address_granularity", granularity);

    // COMMUNICATION_MODE_SUPPORTED is listed in both forms because files give it plain or as a
    // block. after_begin tells the callback which form it has, and so whether an end has to be
    // checked.
    code = walk_optional(token, next_token(token),
                         {{kw_OPTIONAL_CMD, false, read_here},
                          {kw_COMMUNICATION_MODE_SUPPORTED, false, read_here},
                          {kw_COMMUNICATION_MODE_SUPPORTED, true, read_here},
                          {kw_SEED_AND_KEY_EXTERNAL_FUNCTION, false, read_here},
                          {kw_MAX_DTO_STIM, false, 1}},
                         [&](int word, bool after_begin) -> int {
                             int code;
                             switch (word) {
                             case kw_OPTIONAL_CMD:
                                 code = next_token(token);
                                 // GET_SEED, for example, adds 0xF8 to optional_cmd. A word that
                                 // names no command is warned about and skipped, and the block
                                 // goes on; a failed read gives no second warning.
                                 if (const int32_t command = xcp_command_code(code))
                                     append_int(params, "optional_cmd", command);
                                 else if (code != error_token)
                                     warn_unexpected(token, code);
                                 return after_value(code, token);
                             case kw_COMMUNICATION_MODE_SUPPORTED:
                                 code = read_xcp_communication_mode(params, token);
                                 // The plain form has no /end of its own, so the token that
                                 // stopped the reader is returned as it is and the walk continues
                                 // with it. The block form must still be closed by its keyword.
                                 return after_begin ? expect_end(code, kw_COMMUNICATION_MODE_SUPPORTED, token) : code;
                             default:
                                 return after_value(read_string(token,
                                                                [&](const char *text) {
                                                                    params->set_string(
                                                                        "seed_and_key_external_function", text);
                                                                }),
                                                    token);
                             }
                         });
    return expect_end(code, kw_PROTOCOL_LAYER, token);
}

int Asap2Importer::read_xcp_communication_mode(DescriptionProtocolParams *params, A2lToken &token)
{
    // BLOCK SLAVE, BLOCK MASTER max_bs min_st, INTERLEAVED queue_size; the
    // bare form ends at the next word that is none of these.
    using namespace a2l_xcp;
    // code holds the word to look at. Cases that have already fetched the following word use
    // continue; those that end on a value use break and leave the fetch to the end of the loop.
    // BLOCK MASTER 43 0 INTERLEAVED 5 sets the master flag, max_bs 43, min_st 0 and queue_size 5.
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
            // The second number is read even if the first token was no number, since that token
            // has used up its place. After a failed read nothing more is fetched, and the test
            // below the switch returns.
            if (code != error_token && next_integer(token, code))
                params->set_int("min_st", token.integer);
            break;
        case kw_INTERLEAVED:
            if (next_integer(token, code))
                params->set_int("queue_size", token.integer);
            break;
        // This covers the words of the enclosing block, the /end and error_token alike; the caller
        // decides what each of them means.
        default: return code;
        }
        if (code == error_token)
            return error_token;
        code = next_token(token);
    }
}

// Reads a fixed sequence of values and then the optional words. The node that is passed in decides
// where they land: in the protocol's parameters for a DAQ block of the IF_DATA, in the transport's
// for one inside a transport block. The two can hold DAQ lists of the same number, which read_xcp
// brings together later.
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
    // These codes number the four sizes 1 to 4, so DLONG is 4 here, while the stimulation table in
    // read_xcp_stim stores 8 for it. The two settings cannot be compared without converting one of
    // them.
    static const WordCode granularities[] = {
        {kw_GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE, 1}, {kw_GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD, 2},
        {kw_GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD, 3}, {kw_GRANULARITY_ODT_ENTRY_SIZE_DAQ_DLONG, 4}};
    static const WordCode overloads[] = {
        {kw_NO_OVERLOAD_INDICATION, 1}, {kw_OVERLOAD_INDICATION_PID, 2}, {kw_OVERLOAD_INDICATION_EVENT, 3}};

    // Shared by the two helpers and the steps below. It holds the code of the token read last, and
    // error_token makes the remaining steps fall through to the test at the end. The first
    // read_word sets it before anything looks at it.
    int code;
    auto read_word = [&](int word, const auto &words) {
        code = next_token(token);
        if (code == error_token)
            return;
        // A word outside the table is warned about and its place in the node is left alone.
        // Reading goes on, because the token has been consumed and the next value is still in its
        // proper position.
        if (const int32_t value = code_of(words, code))
            params->set_data_word(word, value);
        else
            warn_unexpected(token, code);
    };
    auto read_value = [&](int word) {
        code = read_integer(token, [&](int32_t value) { params->set_data_ref(word, int_value(value)); });
    };
    // From here the calls follow the order of the values in the block and cannot be rearranged:
    // the configuration, three numbers, four enumerations, the largest entry size and the overload
    // indication.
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

    // Words with a count and those marked skip_whole_block are accepted and dropped. They have to
    // be listed all the same: a keyword of the table that is missing from the list would end the
    // DAQ block as unexpected.
    code = walk_optional(token, next_token(token),
                         {{kw_PRESCALER_SUPPORTED, false, read_here},
                          {kw_RESUME_SUPPORTED, false, read_here},
                          {kw_DAQ_RESUME_SUPPORTED, false, read_here},
                          {kw_PID_OFF_SUPPORTED, false, read_here},
                          {kw_STORE_DAQ_SUPPORTED, false, read_here},
                          {kw_CPU_LOAD_MAX, false, 1},
                          {kw_MAX_DAQ_TOTAL, false, 1},
                          {kw_MAX_ODT_TOTAL, false, 1},
                          {kw_MAX_ODT_DAQ_TOTAL, false, 1},
                          {kw_MAX_ODT_STIM_TOTAL, false, 1},
                          {kw_MAX_ODT_ENTRIES_TOTAL, false, 1},
                          {kw_MAX_ODT_ENTRIES_DAQ_TOTAL, false, 1},
                          {kw_MAX_ODT_ENTRIES_STIM_TOTAL, false, 1},
                          {kw_CPU_LOAD_MAX_TOTAL, false, 1},
                          {kw_STIM, true, read_here},
                          {kw_DAQ_LIST, true, read_here},
                          {kw_EVENT, true, read_here},
                          {kw_TIMESTAMP_SUPPORTED, true, read_here},
                          {kw_CPU_LOAD_CONSUMPTION_DAQ, true, skip_whole_block},
                          {kw_CPU_LOAD_CONSUMPTION_STIM, true, skip_whole_block},
                          {kw_CPU_LOAD_CONSUMPTION_QUEUE, true, skip_whole_block},
                          {kw_DAQ_MEMORY_CONSUMPTION, true, skip_whole_block},
                          {kw_MIN_CYCLE_TIME, true, skip_whole_block}},
                         [&](int word, bool) -> int {
                             switch (word) {
                             case kw_STIM: return read_xcp_stim(params, token);
                             case kw_DAQ_LIST: return read_xcp_daq_list(params, token);
                             case kw_EVENT: return read_xcp_event(params, token);
                             case kw_TIMESTAMP_SUPPORTED: return read_xcp_timestamp(params, token);
                             case kw_PRESCALER_SUPPORTED: params->set_data_byte(prescaler_byte, 1); break;
                             case kw_PID_OFF_SUPPORTED: params->set_data_byte(pid_off_byte, 1); break;
                             case kw_STORE_DAQ_SUPPORTED: params->set_data_byte(store_daq_byte, 1); break;
                             // What is left are RESUME_SUPPORTED and DAQ_RESUME_SUPPORTED, two
                             // words for the same flag. A new flag word needs its own case, or it
                             // would set this one.
                             default: params->set_data_byte(resume_byte, 1); break;
                             }
                             return next_token(token);
                         });
    return expect_end(code, kw_DAQ, token);
}

// The stimulation values go to named parameters and not to words of the node as in read_xcp_daq.
// The granularity codes are sizes in bytes: GRANULARITY_ODT_ENTRY_SIZE_STIM_DWORD gives 4. An
// unknown word leaves the parameter unset and the block goes on with the entry size.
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
    if (code == error_token ||
        read_integer(token, [&](int32_t value) { params->set_int("max_odt_entry_size_stim", value); }) == error_token)
        return error_token;
    code = walk_optional(token, next_token(token), {{kw_BIT_STIM_SUPPORTED, false, 0}, {kw_MIN_ST_STIM, false, 1}},
                         no_reader);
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
    // The units are words here and not numbers as in set_cycle, so unit and factor stand side by
    // side. UNIT_100US becomes unit_us with the factor 100.
    static const UnitWord units[] = {
        {kw_UNIT_1S, unit_s, 1},      {kw_UNIT_1MS, unit_ms, 1},    {kw_UNIT_10MS, unit_ms, 10},
        {kw_UNIT_100MS, unit_ms, 100}, {kw_UNIT_1US, unit_us, 1},    {kw_UNIT_10US, unit_us, 10},
        {kw_UNIT_100US, unit_us, 100}, {kw_UNIT_1NS, unit_ns, 1},    {kw_UNIT_10NS, unit_ns, 10},
        {kw_UNIT_100NS, unit_ns, 100}, {kw_UNIT_1PS, unit_ps, 1},    {kw_UNIT_10PS, unit_ps, 10},
        {kw_UNIT_100PS, unit_ps, 100}};
    // The event is attached before the size and the unit are read. A block that breaks off in
    // between leaves it in place with its starting values.
    auto *event = new DescriptionEvent;
    params->set_data_ref(timestamp_word, event);
    params->set_data_byte(timestamp_byte, 1);
    params->set_int("timestamp_resolution", 0);
    // The tick count may be left out. Then 1 is used, and the token already read is the size word,
    // so no further read takes place before the size is looked up. With 5 ticks and UNIT_10US the
    // event gets 5 × 10 = 50 microseconds.
    int32_t ticks = 1;
    int code = next_token(token);
    if (code == integer_token) {
        ticks = token.integer;
        code = next_token(token);
    }
    bool known_size = false;
    // code_of cannot serve here, because NO_TIME_STAMP has the code 0 that it also gives for an
    // unknown word. known_size keeps the two cases apart.
    for (const WordCode &size : sizes) {
        if (size.word == code) {
            params->set_int("timestamp_size", size.code);
            known_size = true;
        }
    }
    if (!known_size)
        return report_unexpected(token, code);
    code = next_token(token);
    const UnitWord *unit = nullptr;
    for (const UnitWord &candidate : units) {
        if (candidate.word == code)
            unit = &candidate;
    }
    if (!unit)
        return report_unexpected(token, code);
    event->set_data_word(event_unit_word, unit->unit);
    event->set_data_word(event_cycle_word, scaled(ticks, unit->factor));
    code = walk_optional(token, next_token(token), {{kw_TIMESTAMP_FIXED, false, read_here}}, [&](int, bool) -> int {
        event->set_data_byte(event_fixed_byte, 1);
        return next_token(token);
    });
    return expect_end(code, kw_TIMESTAMP_SUPPORTED, token);
}

// A DAQ list is known by its number, which comes first. Without it the values would have no list
// to go to, so a token that is no number ends the block here instead of giving just a warning.
int Asap2Importer::read_xcp_daq_list(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_xcp;
    if (m_flags[0])
        message("  Parse IF_DATA DAQ_LIST\n");
    int code;
    if (!next_integer(token, code))
        return report_unexpected(token, code);
    DescriptionNode *daq_list = daq_list_numbered(params, token.integer);
    code = walk_optional(token, next_token(token),
                         {{kw_DAQ_LIST_TYPE, false, read_here},
                          {kw_MAX_ODT, false, read_here},
                          {kw_MAX_ODT_ENTRIES, false, read_here},
                          {kw_FIRST_PID, false, read_here},
                          {kw_EVENT_FIXED, false, read_here},
                          {kw_ODT, true, read_here},
                          {kw_PREDEFINED, true, skip_whole_block}},
                         [&](int word, bool) -> int {
                             if (word == kw_ODT)
                                 return read_xcp_odt(token);
                             if (word == kw_DAQ_LIST_TYPE) {
                                 const int type = next_token(token);
                                 // DAQ_STIM passes this test and the next and sets both flags; DAQ
                                 // and STIM set one each. Another word sets neither, is warned
                                 // about, and the block continues.
                                 if (type == kw_DAQ || type == kw_DAQ_STIM)
                                     daq_list->set_data_byte(daq_byte, 1);
                                 if (type == kw_STIM || type == kw_DAQ_STIM)
                                     daq_list->set_data_byte(stim_byte, 1);
                                 if (type != kw_DAQ && type != kw_STIM && type != kw_DAQ_STIM && type != error_token)
                                     warning("Unexpected token for DAQ_LIST_TYPE: %d", type);
                                 return after_value(type, token);
                             }
                             // The last branch stands for EVENT_FIXED, the one listed word that no
                             // test before it names. A further word with read_here needs its own
                             // branch, or its value would land in the event word.
                             const int field = word == kw_MAX_ODT           ? daq_list_length_word
                                             : word == kw_MAX_ODT_ENTRIES ? daq_list_max_odt_entries_word
                                             : word == kw_FIRST_PID       ? daq_list_first_pid_word
                                                                          : daq_list_event_word;
                             return after_value(read_integer(token,
                                                             [&](int32_t value) {
                                                                 daq_list->set_data_ref(field, int_value(value));
                                                             }),
                                                token);
                         });
    return expect_end(code, kw_DAQ_LIST, token);
}

int Asap2Importer::read_xcp_odt(A2lToken &token)
{
    using namespace a2l_xcp;
    // The ODT number, then ODT_ENTRY lines of four values; nothing is kept.
    int code = skip_params(token, 1);
    // The loop relies on skip_params returning the token after the skipped ones: this is the next
    // ODT_ENTRY, or the /end that is checked below.
    while (code == kw_ODT_ENTRY)
        code = skip_params(token, 4);
    return expect_end(code, kw_ODT, token);
}

// The positional values are read before the group is made, so a block that breaks off in the
// middle adds neither a group nor a source entry. The channel ties the two together: it is the
// channel of the group and the source_id of the source.
int Asap2Importer::read_xcp_event(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_xcp;
    if (m_flags[0])
        message("  Parse IF_DATA EVENT\n");
    int code;
    std::string name;
    if (read_string(token, [&](const char *text) { name = text; }) == error_token)
        return error_token;
    std::string short_name;
    code = next_token(token);
    // The identifier NULL stands for an empty short name.
    if (code == string_token)
        short_name = token.text;
    else if (code == error_token)
        return error_token;
    else if (code != identifier_token || std::strcmp(token.text, "NULL") != 0)
        warning("String expected");
    // Stays 0 when the token is no number; the four numbers below have the same starting value.
    int32_t channel = 0;
    if (read_integer(token, [&](int32_t value) { channel = value; }) == error_token)
        return error_token;
    code = next_token(token);
    // A direction is required. DAQ_STIM makes both flags true, and a word that is none of the
    // three ends the block, as does a failed read.
    const bool daq = code == kw_DAQ || code == kw_DAQ_STIM, stim = code == kw_STIM || code == kw_DAQ_STIM;
    if (!daq && !stim)
        return report_unexpected(token, code);
    int32_t numbers[4] = {}; // maximum DAQ lists, cycle, time unit, priority
    for (int32_t &number : numbers) {
        if (read_integer(token, [&](int32_t value) { number = value; }) == error_token)
            return error_token;
    }
    // Code 9 lies in none of the ranges and means seconds. For the numbers 1 10 6 0 the group gets
    // the list limit 1, a cycle of 10 × 1 ms and the priority 0; with the unit code 7 the cycle
    // would be 100 ms.
    static const UnitRange units[] = {{0, unit_ns}, {3, unit_us}, {6, unit_ms}, {10, unit_ps}};
    DescriptionNode *group = new_event_group(params, name.c_str());
    // A negative cycle is stored as 0, while the unit is still taken from the code.
    set_cycle(group, std::max(numbers[1], 0), numbers[2], units);
    group->set_data_ref(event_group_channel_word, int_value(channel));
    group->set_data_text(event_group_short_name_word, short_name.c_str());
    group->set_data_ref(event_group_max_daq_lists_word, int_value(numbers[0]));
    group->set_data_ref(event_group_priority_word, int_value(numbers[3]));
    group->set_data_byte(daq_byte, daq);
    group->set_data_byte(stim_byte, stim);
    named_value(new_entry(params, "sources", name.c_str()), "source_id")->set_int(channel);

    code = walk_optional(token, next_token(token),
                         {{kw_CONSISTENCY, false, 1},
                          {kw_COMPLEMENTARY_BYPASS_EVENT_CHANNEL_NUMBER, false, 1},
                          {kw_CPU_LOAD_MAX, false, 1},
                          {kw_CPU_LOAD_CONSUMPTION_DAQ, true, skip_whole_block},
                          {kw_CPU_LOAD_CONSUMPTION_STIM, true, skip_whole_block},
                          {kw_CPU_LOAD_CONSUMPTION_QUEUE, true, skip_whole_block},
                          {kw_MIN_CYCLE_TIME, true, skip_whole_block}},
                         no_reader);
    return expect_end(code, kw_EVENT, token);
}

// The list is found or made in the transport's parameter node and not in the protocol's; read_xcp
// carries the identifier over after its walk. VARIABLE stores nothing, and the merge passes over a
// list that has no identifier.
int Asap2Importer::read_xcp_daq_list_can_id(DescriptionProtocolParams *capabilities, A2lToken &token)
{
    using namespace a2l_xcp;
    int code;
    if (!next_integer(token, code))
        return report_unexpected(token, code);
    DescriptionNode *daq_list = daq_list_numbered(capabilities, token.integer);
    code = walk_optional(token, next_token(token), {{kw_VARIABLE, false, 0}, {kw_FIXED, false, read_here}},
                         [&](int, bool) -> int {
                             return after_value(read_can_id(token,
                                                            [&](int32_t value) {
                                                                daq_list->set_data_ref(daq_list_can_id_word,
                                                                                       int_value(value));
                                                            }),
                                                token);
                         });
    return expect_end(code, kw_DAQ_LIST_CAN_ID, token);
}

// Serves the four transports: the version, then the positional values of the kind, then one common
// list of optional words. That list does not tie its words to a kind, apart from the three FlexRay
// buffers.
int Asap2Importer::read_xcp_transport(DescriptionTransport *transport, int keyword, A2lToken &token)
{
    using namespace a2l_xcp;
    const XcpTransportBlock &block = xcp_transport_block(keyword);
    if (m_flags[0])
        message("  Parse IF_DATA %s\n", block.trace_name);
    // The transport layer version.
    if (next_token(token) == error_token)
        return error_token;
    // Replaced in the UDP, TCP and FlexRay branches. For CAN, which has no positional value after
    // the version here, it is not used.
    int code = error_token;
    // Positional values after the version.
    if (keyword == kw_XCP_ON_UDP_IP || keyword == kw_XCP_ON_TCP_IP) {
        code = read_integer(token, [&](int32_t port) {
            transport->set_data_ref(DescriptionTransport::port_word, int_value(port));
        });
    } else if (keyword == kw_XCP_ON_FLX) {
        static const WordCode headers[] = {
            {kw_HEADER_NAX, 1},          {kw_HEADER_NAX_FILL, 2},      {kw_HEADER_NAX_CTR, 3},
            {kw_HEADER_NAX_FILL3, 4},    {kw_HEADER_NAX_CTR_FILL2, 5}, {kw_HEADER_NAX_LEN, 6},
            {kw_HEADER_NAX_CTR_LEN, 7},  {kw_HEADER_NAX_FILL2_LEN, 8}, {kw_HEADER_NAX_CTR_FILL_LEN, 9}};
        static const WordCode alignments[] = {
            {kw_PACKET_ALIGNMENT_8, 1}, {kw_PACKET_ALIGNMENT_16, 2}, {kw_PACKET_ALIGNMENT_32, 3}};
        // T1_FLX, FIBEX_FILE, CLUSTER_ID, node address, header type, packet alignment.
        if (read_integer(token, [&](int32_t value) { transport->set_int("T1_FLX", value); }) == error_token ||
            read_string(token, [&](const char *text) { transport->set_string("FIBEX_FILE", text); }) == error_token ||
            read_string(token, [&](const char *text) { transport->set_string("CLUSTER_ID", text); }) == error_token ||
            read_integer(token, [&](int32_t value) {
                transport->set_data_ref(DescriptionTransport::station_address_word, int_value(value));
            }) == error_token)
            return error_token;
        code = next_token(token);
        if (code == error_token)
            return error_token;
        // An unknown header word is warned about and stored as 0, and the alignment below is
        // treated alike. The block goes on, since the token has been consumed and the next value
        // is in its place.
        const int32_t header = code_of(headers, code);
        if (!header)
            warning("Unexpected token for Header-Type: %d", code);
        transport->set_int("header_type", header);
        code = next_token(token);
        if (code == error_token)
            return error_token;
        const int32_t alignment = code_of(alignments, code);
        if (!alignment)
            warning("Unexpected token for Packet-Alignment: %d", code);
        transport->set_int("packet_alignment", alignment);
    }
    // For CAN the version was the last token read, so the walk needs a new one. For the others
    // code still belongs to their last positional value, and after_value goes on from there.
    code = keyword == kw_XCP_ON_CAN ? next_token(token) : after_value(code, token);
    // The buffer words are listed for FlexRay alone. For another transport no_word takes their
    // place, so a buffer block there is a keyword outside the list and ends the walk with an
    // error.
    const bool flexray = keyword == kw_XCP_ON_FLX;
    code = walk_optional(
        token, code,
        {{kw_BAUDRATE, false, read_here},
         {kw_CAN_ID_MASTER, false, read_here},
         {kw_CAN_ID_SLAVE, false, read_here},
         {kw_MAX_DLC_REQUIRED, false, read_here},
         {kw_TRANSPORT_LAYER_INSTANCE, false, read_here},
         {kw_ADDRESS, false, read_here},
         {kw_HOST_NAME, false, read_here},
         {kw_IPV6, false, read_here},
         {kw_CAN_ID_BROADCAST, false, 1},
         {kw_SAMPLE_POINT, false, 1},
         {kw_SAMPLE_RATE, false, 1},
         {kw_BTL_CYCLES, false, 1},
         {kw_SJW, false, 1},
         {kw_SYNC_EDGE, false, 1},
         {kw_MAX_BUS_LOAD, false, 1},
         {kw_MAX_BITRATE, false, 1},
         {kw_DAQ_LIST_CAN_ID, true, read_here},
         {kw_PROTOCOL_LAYER, true, read_here},
         {kw_DAQ, true, read_here},
         {flexray ? kw_INITIAL_CMD_BUFFER : no_word, true, read_here},
         {flexray ? kw_INITIAL_RES_ERR_BUFFER : no_word, true, read_here},
         {flexray ? kw_POOL_BUFFER : no_word, true, read_here}},
        [&](int word, bool) -> int {
            switch (word) {
            // The parameters belong to this transport. What the three readers store stays apart
            // from the protocol's own parameters until read_xcp merges the DAQ lists.
            case kw_DAQ_LIST_CAN_ID: return read_xcp_daq_list_can_id(transport->protocol_params(), token);
            case kw_PROTOCOL_LAYER: return read_xcp_protocol_layer(transport->protocol_params(), token);
            case kw_DAQ: return read_xcp_daq(transport->protocol_params(), token);
            case kw_INITIAL_CMD_BUFFER:
            case kw_INITIAL_RES_ERR_BUFFER:
            case kw_POOL_BUFFER: return read_xcp_flexray_buffer(transport, word, token);
            case kw_MAX_DLC_REQUIRED: transport->set_int("max_dlc_required", 1); return next_token(token);
            case kw_BAUDRATE:
                return after_value(read_integer(token, [&](int32_t value) { transport->set_int("bitrate", value); }),
                                   token);
            case kw_CAN_ID_MASTER:
            case kw_CAN_ID_SLAVE: {
                // The master sends the commands, so its identifier is the command identifier; the
                // slave's is that of the responses. Both are plain words of the node, not
                // references to value nodes.
                const int field = word == kw_CAN_ID_MASTER ? DescriptionTransport::command_id_word
                                                           : DescriptionTransport::response_id_word;
                return after_value(read_can_id(token, [&](int32_t id) { transport->set_data_word(field, id); }),
                                   token);
            }
            case kw_TRANSPORT_LAYER_INSTANCE:
                return after_value(read_string(token,
                                               [&](const char *text) {
                                                   transport->set_data_text(DescriptionTransport::instance_word,
                                                                            text);
                                               }),
                                   token);
            default: {
                // ADDRESS and HOST_NAME have their own names, and the one other word that gets
                // here is IPV6. A new word in the list needs a case above, or its text would be
                // stored as ipv6.
                const char *name = word == kw_ADDRESS ? "ip" : word == kw_HOST_NAME ? "hostname" : "ipv6";
                return after_value(read_string(token, [&](const char *text) { transport->set_string(name, text); }),
                                   token);
            }
            }
        });
    return expect_end_named(code, keyword, block.end_name, token);
}

// The buffer goes into the transport's list before its number is read, so it stays there if the
// block breaks off. Its kind is also handed to read_xcp_lpdu_id, which copies the slot of some
// kinds to the transport.
int Asap2Importer::read_xcp_flexray_buffer(DescriptionTransport *transport, int keyword, A2lToken &token)
{
    using namespace a2l_xcp;
    const int32_t kind = keyword == kw_INITIAL_CMD_BUFFER ? 1 : keyword == kw_INITIAL_RES_ERR_BUFFER ? 2 : 3;
    auto *buffer = new DescriptionXcpOnFlexray;
    buffer->set_data_word(buffer_kind_word, kind);
    transport->append_to_list(DescriptionTransport::buffers_word, buffer);
    if (read_integer(token, [&](int32_t number) { buffer->set_data_word(buffer_number_word, number); }) ==
        error_token)
        return error_token;
    int code = walk_optional(token, next_token(token),
                             {{kw_MAX_FLX_LEN_BUF, false, read_here},
                              {kw_LPDU_ID, true, read_here},
                              {kw_XCP_PACKET, true, read_here}},
                             [&](int word, bool) -> int {
                                 if (word == kw_LPDU_ID)
                                     return read_xcp_lpdu_id(buffer, kind, transport, token);
                                 if (word == kw_XCP_PACKET)
                                     return read_xcp_packet(buffer, token);
                                 // length first holds the word FIXED or VARIABLE and then the code
                                 // of the number behind it, so after_value is given the last token
                                 // read in either case. MAX_FLX_LEN_BUF VARIABLE 32 sets byte 4 to
                                 // 1 and word 2 to 32.
                                 int length = next_token(token);
                                 if (length == kw_FIXED || length == kw_VARIABLE) {
                                     buffer->set_data_byte(buffer_max_length_variable_byte, length == kw_VARIABLE);
                                     length = read_integer(token, [&](int32_t value) {
                                         buffer->set_data_word(buffer_max_length_word, value);
                                     });
                                 } else if (length != error_token) {
                                     warn_unexpected(token, length);
                                 }
                                 return after_value(length, token);
                             });
    // The end is checked by hand because three names are accepted behind /end, whichever of them
    // opened the block. The end checks used elsewhere compare with a single keyword.
    if (code != kw_end)
        return report_unexpected(token, code);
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
    const int code = walk_optional(
        token, next_token(token),
        {{kw_FLX_SLOT_ID, false, read_here},
         {kw_OFFSET, false, read_here},
         {kw_CYCLE_REPETITION, false, read_here},
         {kw_CHANNEL, false, read_here}},
        [&](int word, bool) -> int {
            // The index serves twice: it is the byte of the variable flag and, added to
            // buffer_slot_id_word, the word of the value. CYCLE_REPETITION has the index 2, so its
            // value goes to word 3 + 2 = 5 and its flag to byte 2.
            const int field = word == kw_FLX_SLOT_ID ? 0 : word == kw_OFFSET ? 1 : word == kw_CYCLE_REPETITION ? 2 : 3;
            int next = next_token(token);
            // VARIABLE needs the word INITIAL_VALUE before its value, while FIXED is followed by
            // the value at once. Another word ends the block, because the place of the value would
            // no longer be known.
            const bool variable = next == kw_VARIABLE;
            if (variable) {
                next = next_token(token);
                if (next != kw_INITIAL_VALUE)
                    return report_unexpected(token, next);
            } else if (next != kw_FIXED) {
                return report_unexpected(token, next);
            }
            next = next_token(token);
            if (next == error_token)
                return error_token;
            int32_t value = 0;
            // The channel is a letter, stored as 1 for A and 2 for B; the other three fields take
            // numbers. A value of the wrong sort, such as A for OFFSET, is warned about and
            // skipped, and both the word and the flag of the field stay as they were.
            if (field == 3 && (next == kw_A || next == kw_B)) {
                value = next == kw_A ? 1 : 2;
            } else if (field != 3 && next == integer_token) {
                value = token.integer;
            } else {
                warn_unexpected(token, next);
                return next_token(token);
            }
            buffer->set_data_ref(buffer_slot_id_word + field, int_value(value));
            buffer->set_data_byte(field, variable);
            // The slot of a command buffer also becomes the transport's command identifier, and
            // that of a response buffer the response identifier. These are the same two words that
            // hold the CAN identifiers of a CAN transport. A pool buffer, kind 3, sets neither.
            if (field == 0 && buffer_kind == 1)
                transport->set_data_word(DescriptionTransport::command_id_word, value);
            if (field == 0 && buffer_kind == 2)
                transport->set_data_word(DescriptionTransport::response_id_word, value);
            return next_token(token);
        });
    return expect_end(code, kw_LPDU_ID, token);
}

int Asap2Importer::read_xcp_packet(DescriptionNode *buffer, A2lToken &token)
{
    using namespace a2l_xcp;
    // The codes are offsets from buffer_packet_word. CMD has the offset 0, which cannot be
    // mistaken for an unknown word here, because the walk passes on the five listed words and no
    // others. RES_ERR VARIABLE stores 4 in word 9 + 1 = 10.
    static const WordCode packets[] = {{kw_CMD, 0}, {kw_RES_ERR, 1}, {kw_EV_SERV, 2}, {kw_DAQ, 3}, {kw_STIM, 4}};
    static const WordCode settings[] = {
        {kw_NOT_ALLOWED, 1}, {kw_FIXED, 2}, {kw_VARIABLE_INITIALISED, 3}, {kw_VARIABLE, 4}};
    const int code = walk_optional(token, next_token(token),
                                   {{kw_CMD, false, read_here},
                                    {kw_RES_ERR, false, read_here},
                                    {kw_EV_SERV, false, read_here},
                                    {kw_DAQ, false, read_here},
                                    {kw_STIM, false, read_here}},
                                   [&](int word, bool) -> int {
                                       const int setting = next_token(token);
                                       if (const int32_t value = code_of(settings, setting))
                                           buffer->set_data_word(buffer_packet_word + code_of(packets, word), value);
                                       else if (setting != error_token)
                                           warn_unexpected(token, setting);
                                       return after_value(setting, token);
                                   });
    return expect_end(code, kw_XCP_PACKET, token);
}

// ---------------------------------------------------------------- CCP

int Asap2Importer::read_ccp(DescriptionNode *owner, A2lToken &token)
{
    using namespace a2l_ccp;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_CCP\n");
    set_current_table(KeywordTable::ccp_table());
    ProtocolOfOwner protocol(owner, "CCP", ccp_protocol, m_default_byte_order);
    const int code = walk_optional(token, next_token(token),
                                   {{kw_ADDRESS_MAPPING, false, 3},
                                    {kw_ADDR_MAPPING, false, 3},
                                    {kw_DP_BLOB, false, 3},
                                    {kw_KP_BLOB, false, read_here},
                                    {kw_SOURCE, true, read_here},
                                    {kw_RASTER, true, read_here},
                                    {kw_EVENT_GROUP, true, read_here},
                                    {kw_SEED_KEY, true, read_here},
                                    {kw_CHECKSUM, true, read_here},
                                    {kw_KP_BLOB, true, skip_whole_block},
                                    {kw_TP_BLOB, true, read_here}},
                                   [&](int word, bool) -> int {
                                       switch (word) {
                                       // This case works on the owner itself and does not ask for
                                       // the protocol, so an IF_DATA that holds just a KP_BLOB, as
                                       // at a measurement, makes no protocol node.
                                       case kw_KP_BLOB: return read_ccp_kp_blob(owner, token);
                                       case kw_SOURCE: return read_ccp_source(protocol.params(), token);
                                       case kw_RASTER: return read_ccp_raster(protocol.params(), token);
                                       case kw_EVENT_GROUP: return read_ccp_event_group(protocol.params(), token);
                                       case kw_TP_BLOB: return read_ccp_tp_blob(protocol.get(), token);
                                       // SEED_KEY and CHECKSUM are left. The word is passed on
                                       // because it decides how many names follow and which
                                       // keyword closes the block.
                                       default: return read_ccp_library_names(protocol.params(), word, token);
                                       }
                                   });
    return expect_end_if_data(code, token);
}

int Asap2Importer::read_ccp_kp_blob(DescriptionNode *owner, A2lToken &token)
{
    using namespace a2l_ccp;
    // Address extension, address and size; in a measurement's IF_DATA the
    // first two, when both are numbers, place the object.
    int32_t values[2];
    bool numbers = true;
    for (int32_t &value : values) {
        const int code = next_token(token);
        if (code == error_token)
            return error_token;
        // Both tokens are consumed whatever their kind. The integer is copied even from a token
        // that is no number, but the flag is then false and keeps the pair from being used.
        numbers = numbers && code == integer_token;
        value = token.integer;
    }
    // For KP_BLOB 0 0x4000 2 RASTER 1 the extension is 0 and not stored, 0x4000 becomes the
    // object's address, and the size and raster are skipped. A zero leaves the reference as it is,
    // so a value that the object already has is not replaced by 0.
    if (numbers && owner && owner->kind() == DescriptionObject::kind_number) {
        if (values[1])
            owner->set_data_ref(DescriptionObject::address_word, int_value(values[1]));
        if (values[0])
            owner->set_data_ref(DescriptionObject::address_extension_word, int_value(values[0]));
    }
    int code = skip_params(token, 1);
    // Several RASTER words may follow, each with one value. The first other token goes back to the
    // walk of read_ccp, since the plain form has no /end of its own.
    while (code == kw_RASTER)
        code = skip_params(token, 1);
    return code;
}

// A SOURCE becomes two things under one name: a DAQ list and an entry in the list "sources". Both
// are made as soon as the name is read and are handed to read_ccp_qp_blob, which keeps the shared
// numbers equal in the two.
int Asap2Importer::read_ccp_source(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_ccp;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_CCP/SOURCE\n");
    std::string name;
    if (read_string(token, [&](const char *text) { name = text; }) == error_token)
        return error_token;
    DescriptionNode *daq_list = new_daq_list(params, name.c_str());
    DescriptionList *source = new_entry(params, "sources", name.c_str());
    // The two numbers come in this order. named_value makes a field when it is first stored, so a
    // token that is no number leaves the entry without that field and not with a zero.
    for (const char *field : {"scaling_unit", "period"}) {
        if (read_integer(token, [&](int32_t value) { named_value(source, field)->set_int(value); }) == error_token)
            return error_token;
    }
    // QP_BLOB is accepted with and without /begin. after_begin becomes the block argument of the
    // reader and decides how it finds its end.
    const int code = walk_optional(
        token, next_token(token),
        {{kw_DISPLAY_IDENTIFIER, false, 1}, {kw_QP_BLOB, false, read_here}, {kw_QP_BLOB, true, read_here}},
        [&](int, bool after_begin) -> int { return read_ccp_qp_blob(source, daq_list, after_begin, token); });
    return expect_end(code, kw_SOURCE, token);
}

int Asap2Importer::read_ccp_qp_blob(DescriptionList *source, DescriptionNode *daq_list, bool block, A2lToken &token)
{
    using namespace a2l_ccp;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_CCP/SOURCE/QP_BLOB\n");
    // Makes a callback that writes a number to the source entry and, as a value node of its own,
    // to the DAQ list. The inner lambda must capture by copy: field and daq_list_word are
    // parameters of the outer one and are gone once it returns, while the callback runs later.
    auto store = [&](const char *field, int daq_list_word) {
        return [=](int32_t value) {
            named_value(source, field)->set_int(value);
            daq_list->set_data_ref(daq_list_word, int_value(value));
        };
    };
    if (read_integer(token, store("daq_number", DescriptionDaqList::number_word)) == error_token)
        return error_token;
    const int code = walk_optional(
        token, next_token(token),
        {{kw_LENGTH, false, read_here},
         {kw_CAN_ID_VARIABLE, false, read_here},
         {kw_CAN_ID_FIXED, false, read_here},
         {kw_RASTER, false, read_here},
         {kw_FIRST_PID, false, read_here},
         {kw_EXCLUSIVE, false, 1},
         {kw_REDUCTION_ALLOWED, false, 0}},
        [&](int word, bool) -> int {
            switch (word) {
            case kw_LENGTH:
                return after_value(read_integer(token,
                                                [&](int32_t length) {
                                                    daq_list->set_data_ref(daq_list_length_word, int_value(length));
                                                }),
                                   token);
            // This is kept as a flag on the source; the DAQ list gets no identifier from it.
            // CAN_ID_FIXED, in contrast, stores its identifier in both places.
            case kw_CAN_ID_VARIABLE: named_value(source, "can_id_variable")->set_int(1); return next_token(token);
            case kw_CAN_ID_FIXED: return after_value(read_can_id(token, store("can_id_fixed", daq_list_can_id_word)), token);
            case kw_FIRST_PID: return after_value(read_integer(token, store("first_pid", daq_list_first_pid_word)), token);
            default: {
                // A raster by name, or by number as the source's event.
                const int raster = next_token(token);
                // RASTER with the text "10ms" puts that name on the source and leaves the DAQ list
                // alone. RASTER 2 sets source_id on the source and the event reference of the DAQ
                // list, both to 2.
                if (raster == string_token)
                    named_value(source, "raster")->set_string(token.text);
                else if (raster == integer_token)
                    store("source_id", daq_list_event_word)(token.integer);
                else if (raster != error_token)
                    warn_unexpected(token, raster);
                return after_value(raster, token);
            }
            }
        },
        !block);
    // Without /begin there is no end to check. code is then the first token that does not belong
    // to QP_BLOB, and the walk of SOURCE continues with it.
    return block ? expect_end(code, kw_QP_BLOB, token) : code;
}

// Turns a raster into an event group. Unlike read_xcp_event it adds no entry to "sources", since
// those entries come from the SOURCE blocks in CCP. The group is made after the positional values,
// so a block that breaks off earlier leaves nothing behind.
int Asap2Importer::read_ccp_raster(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_ccp;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_CCP/RASTER\n");
    std::string name, short_name;
    if (read_string(token, [&](const char *text) { name = text; }) == error_token)
        return error_token;
    int code = next_token(token);
    if (code == string_token || code == identifier_token)
        short_name = token.text;
    else if (code == error_token)
        return error_token;
    else
        warning("String or Identifier expected");
    int32_t numbers[3] = {}; // event channel, time unit, rate
    for (int32_t &number : numbers) {
        if (read_integer(token, [&](int32_t value) { number = value; }) == error_token)
            return error_token;
    }
    // Codes 0 to 2 are microseconds, 3 to 5 milliseconds, others seconds. The numbers 2 4 1 mean
    // channel 2 and a cycle of 1 × 10 ms. Note the order: here the unit stands before the rate,
    // while an XCP event gives the cycle before the unit.
    static const UnitRange units[] = {{0, unit_us}, {3, unit_ms}};
    DescriptionNode *group = new_event_group(params, name.c_str());
    group->set_data_text(event_group_short_name_word, short_name.c_str());
    group->set_data_ref(event_group_channel_word, int_value(numbers[0]));
    set_cycle(group, std::max(numbers[2], 0), numbers[1], units);
    code = walk_optional(token, next_token(token), {{kw_EXCLUSIVE, false, 1}}, no_reader);
    return expect_end(code, kw_RASTER, token);
}

// The group is a named entry of the parameter "event_groups" that holds raster numbers. It is no
// event group node like those that read_ccp_raster makes, and the numbers are not checked against
// them.
int Asap2Importer::read_ccp_event_group(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_ccp;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_CCP/EVENT_GROUP\n");
    // The long name is not kept; the short name is read whatever its words.
    if (read_string(token, [](const char *) {}) == error_token)
        return error_token;
    std::string short_name;
    int code = next_token(token, true);
    if (code == string_token)
        short_name = token.text;
    else if (code == error_token)
        return error_token;
    else
        warning("String expected");
    DescriptionList *group = new_entry(params, "event_groups", short_name.c_str());
    // The list is made with the first raster, so a group without one has no "rasters" value at
    // all. It is handed to the named value first and filled through this pointer afterwards, which
    // relies on set_list holding the list itself and not a copy.
    DescriptionList *rasters = nullptr;
    code = walk_optional(token, next_token(token), {{kw_RASTER, false, read_here}}, [&](int, bool) -> int {
        return after_value(read_integer(token,
                                        [&](int32_t raster) {
                                            if (!rasters) {
                                                rasters = new DescriptionList;
                                                named_value(group, "rasters")->set_list(rasters);
                                            }
                                            rasters->append(int_value(raster));
                                        }),
                           token);
    });
    return expect_end(code, kw_EVENT_GROUP, token);
}

int Asap2Importer::read_ccp_library_names(DescriptionProtocolParams *params, int keyword, A2lToken &token)
{
    using namespace a2l_ccp;
    // The names of the seed&key and checksum libraries, kept as written;
    // they are loaded when a master needs them.
    static const char *const seed_key[] = {"seed_key_dll_name_cal", "seed_key_dll_name_daq", "seed_key_dll_name_pgm"};
    static const char *const checksum[] = {"checksum_dll_name"};
    const bool is_seed_key = keyword == kw_SEED_KEY;
    if (m_flags[0])
        message(is_seed_key ? "  Parse IF_DATA ASAP1B_CCP/SEED_KEY\n" : "  Parse IF_DATA ASAP1B_CCP/CHECKSUM\n");
    const char *const *names = is_seed_key ? seed_key : checksum;
    // SEED_KEY has three names and CHECKSUM one, told apart by position alone, so the arrays must
    // keep the order of the block. A token that is no string is warned about and leaves its
    // parameter unset.
    for (int index = 0; index < (is_seed_key ? 3 : 1); ++index) {
        if (read_string(token, [&](const char *text) { params->set_string(names[index], text); }) == error_token)
            return error_token;
    }
    return expect_end(next_token(token), keyword, token);
}

// The bit rate, the identifiers and the station address go to a new CAN transport, while byte
// order, DAQ settings and optional commands go to the protocol's parameters. The chain of reads
// below runs from left to right and stops at the first failed one, so its order is the order of
// the values in the block.
int Asap2Importer::read_ccp_tp_blob(DescriptionProtocol *protocol, A2lToken &token)
{
    using namespace a2l_ccp;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_CCP/TP_BLOB\n");
    DescriptionTransport *transport = new_transport(protocol, "CAN", can_transport);
    DescriptionProtocolParams *params = protocol->params();
    // Version and blob version, then the identifiers and the station address.
    if (next_token(token) == error_token || next_token(token) == error_token ||
        read_can_id(token, [&](int32_t id) { transport->set_data_word(DescriptionTransport::command_id_word, id); }) ==
            error_token ||
        read_can_id(token, [&](int32_t id) { transport->set_data_word(DescriptionTransport::response_id_word, id); }) ==
            error_token ||
        read_integer(token, [&](int32_t address) {
            transport->set_data_ref(DescriptionTransport::station_address_word, int_value(address));
        }) == error_token)
        return error_token;
    // The byte order as a word or as its number.
    int code = next_token(token);
    // MSB_FIRST gives 1 and MSB_LAST gives 2, the same codes as the number form and as in the
    // other two protocols. The 0 stays for a word or token that is neither.
    int32_t order = 0;
    if (code == error_token)
        return error_token;
    if (code == identifier_token) {
        order = std::strcmp(token.text, "MSB_FIRST") == 0 ? 1 : std::strcmp(token.text, "MSB_LAST") == 0 ? 2 : 0;
        if (!order)
            warning("Invalid Byteorder '%s' in ASAP1B_CCP/TP_BLOB", token.text);
    } else if (code == integer_token) {
        order = token.integer;
        if (order != 1 && order != 2)
            warning("Invalid Byteorder %d in ASAP1B_CCP/TP_BLOB", order);
    } else {
        warn_unexpected(token, code);
    }
    // The order is kept here as it was read, even when it is unknown. A 3 is warned about and
    // stored under this name, but the byte order word of the node keeps its value, since just 1
    // and 2 are passed on.
    params->set_int("ccp_byteorder_code", order);
    if (order == 1 || order == 2)
        change_byte_order(params, order, "CCP/TP_BLOB");

    code = walk_optional(
        token, next_token(token),
        {{kw_BAUDRATE, false, read_here},
         {kw_SAMPLE_POINT, false, 1},
         {kw_SAMPLE_RATE, false, 1},
         {kw_BTL_CYCLES, false, 1},
         {kw_SJW, false, 1},
         {kw_SYNC_EDGE, false, 1},
         {kw_CONSISTENCY, false, 1},
         {kw_DAQ_MODE, false, read_here},
         {kw_BYTES_ONLY, false, read_here},
         {kw_RESUME_SUPPORTED, false, 0},
         {kw_STORE_SUPPORTED, false, 0},
         {kw_DAQ_RESUME_SUPPORTED, false, 0},
         {kw_ADDRESS_EXTENSION, false, read_here},
         {kw_OPTIONAL_CMD, false, read_here},
         {kw_CAN_PARAM, true, 3},
         {kw_DEFINED_PAGES, true, read_here},
         {kw_CHECKSUM_PARAM, true, read_here}},
        [&](int word, bool) -> int {
            int next;
            switch (word) {
            case kw_BAUDRATE:
                return after_value(read_integer(token, [&](int32_t rate) { transport->set_int("bitrate", rate); }),
                                   token);
            case kw_BYTES_ONLY: transport->set_int("bytes_only", 1); return next_token(token);
            case kw_OPTIONAL_CMD:
                return after_value(
                    read_integer(token, [&](int32_t command) { append_int(params, "optional_cmd", command); }), token);
            case kw_DAQ_MODE:
                next = next_token(token);
                if (next != kw_ALTERNATING && next != kw_BURST && next != error_token)
                    warn_unexpected(token, next);
                // BURST is stored as 1 and ALTERNATING as 0. Another word has been warned about by
                // now and is stored as 0 as well.
                if (next != error_token)
                    params->set_int("daq_mode", next == kw_BURST);
                return after_value(next, token);
            case kw_ADDRESS_EXTENSION:
                next = next_token(token);
                if (next == kw_DAQ || next == kw_ODT) {
                    // The setting goes to two places with different codes: the parameter holds 1
                    // for ODT and 0 for DAQ, while the node's word holds 2 for ODT and 3 for DAQ,
                    // as in the address extension table of read_xcp_daq.
                    params->set_int("address_extension", next == kw_ODT);
                    params->set_data_word(address_extension_word, next == kw_ODT ? 2 : 3);
                } else if (next != error_token) {
                    warn_unexpected(token, next);
                }
                return after_value(next, token);
            case kw_DEFINED_PAGES:
                // Page number, name, address extension, address and length,
                // then the page's kinds; none of it is kept.
                if (m_flags[0])
                    message("  Parse IF_DATA ASAP1B_CCP/TP_BLOB/DEFINED_PAGES\n");
                // skip_params returns the token after the five values, and the walk starts with
                // it. The page kinds have the count 0, so they are accepted in any order and may
                // repeat.
                next = walk_optional(token, skip_params(token, 5),
                                     {{kw_RAM, false, 0},
                                      {kw_ROM, false, 0},
                                      {kw_FLASH, false, 0},
                                      {kw_EEPROM, false, 0},
                                      {kw_RAM_INIT_BY_ECU, false, 0},
                                      {kw_RAM_INIT_BY_TOOL, false, 0},
                                      {kw_AUTO_FLASH_BACK, false, 0},
                                      {kw_FLASH_BACK, false, 0},
                                      {kw_DEFAULT, false, 0}},
                                     no_reader);
                return expect_end(next, kw_DEFINED_PAGES, token);
            // What is left is CHECKSUM_PARAM: two values and an optional CHECKSUM_CALCULATION with
            // one more. The form is checked, and nothing is stored.
            default:
                if (m_flags[0])
                    message("  Parse IF_DATA ASAP1B_CCP/TP_BLOB/CHECKSUM_PARAM\n");
                next = walk_optional(token, skip_params(token, 2), {{kw_CHECKSUM_CALCULATION, false, 1}}, no_reader);
                return expect_end(next, kw_CHECKSUM_PARAM, token);
            }
        });
    return expect_end(code, kw_TP_BLOB, token);
}

// ---------------------------------------------------------------- GMLAN

int Asap2Importer::read_gmlan(DescriptionNode *owner, A2lToken &token)
{
    using namespace a2l_gmlan;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_GMLAN\n");
    set_current_table(KeywordTable::gmlan_table());
    ProtocolOfOwner protocol(owner, "GMLAN", gmlan_protocol, m_default_byte_order);
    // TP_BLOB is given the protocol node, because it adds a transport to it; a SOURCE needs no
    // more than the parameters. In both cases the node is made on this first use.
    const int code = walk_optional(token, next_token(token),
                                   {{kw_TP_BLOB, true, read_here}, {kw_SOURCE, true, read_here}},
                                   [&](int word, bool) -> int {
                                       return word == kw_TP_BLOB ? read_gmlan_tp_blob(protocol.get(), token)
                                                                 : read_gmlan_source(protocol.params(), token);
                                   });
    return expect_end_if_data(code, token);
}

int Asap2Importer::read_gmlan_tp_blob(DescriptionProtocol *protocol, A2lToken &token)
{
    using namespace a2l_gmlan;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_GMLAN/TP_BLOB\n");
    DescriptionTransport *transport = new_transport(protocol, "CAN", can_transport);
    // Two values come before the byte order. skip_params returns the token after them, so code
    // already is the byte order word and no further read is needed.
    int code = skip_params(token, 2);
    if (code == error_token)
        return error_token;
    const int32_t order = code == kw_BYTEORDER_MSB_FIRST ? 1 : code == kw_BYTEORDER_MSB_LAST ? 2 : 0;
    if (order)
        change_byte_order(protocol->params(), order, "GMLAN/TP_BLOB");
    else
        warning("Invalid Byteorder %d in ASAP1B_GMLAN/TP_BLOB", order);
    // SESSION, DATA_ACCESS and DIAG_BAUD are blocks with a fixed count of values: the walk skips
    // the values and also checks the closing keyword. CAN is the one block with a reader, so the
    // callback need not look at the word.
    code = walk_optional(token, next_token(token),
                         {{kw_SESSION, true, 2}, {kw_DATA_ACCESS, true, 6}, {kw_DIAG_BAUD, true, 4}, {kw_CAN, true, read_here}},
                         [&](int, bool) -> int { return read_gmlan_can(transport, token); });
    return expect_end(code, kw_TP_BLOB, token);
}

int Asap2Importer::read_gmlan_can(DescriptionTransport *transport, A2lToken &token)
{
    using namespace a2l_gmlan;
    if (read_integer(token, [&](int32_t rate) { transport->set_int("bitrate", rate); }) == error_token)
        return error_token;
    // Of the listed words ADDRESS is the one with read_here, so the callback takes it for granted.
    // A second such word would need a test there. The timing values are skipped by their counts.
    const int code = walk_optional(
        token, next_token(token),
        {{kw_SamplePoint, false, 1},
         {kw_SamplesPerBit, false, 1},
         {kw_BTL_CYCLES, false, 1},
         {kw_SJW, false, 1},
         {kw_SYNC_EDGE, false, 1},
         {kw_NETWORK_LIMITS, false, 2},
         {kw_USDTP_TIMING, false, 6},
         {kw_USDTP_TIMING_DEFAULTS, false, 6},
         {kw_ADDRESS, true, read_here},
         {kw_ADDRESS_AND_LENGTH_FORMAT_IDENTIFIER, true, 1}},
        [&](int, bool) -> int {
            // The response identifier comes first, then the command identifier.
            for (int field : {DescriptionTransport::response_id_word, DescriptionTransport::command_id_word}) {
                if (read_can_id(token, [&](int32_t id) { transport->set_data_word(field, id); }) == error_token)
                    return int(error_token);
            }
            // TransportProtocolVersion with one value may follow the two identifiers. Without it,
            // next already is the /end that is checked below.
            int next = next_token(token);
            if (next == kw_TransportProtocolVersion)
                next = skip_params(token, 1);
            return expect_end(next, kw_ADDRESS, token);
        });
    return expect_end(code, kw_CAN, token);
}

int Asap2Importer::read_gmlan_source(DescriptionProtocolParams *params, A2lToken &token)
{
    using namespace a2l_gmlan;
    if (m_flags[0])
        message("  Parse IF_DATA ASAP1B_GMLAN/SOURCE\n");
    std::string name;
    if (read_string(token, [&](const char *text) { name = text; }) == error_token)
        return error_token;
    // The source is a DAQ list and an event group of the same name and number.
    DescriptionNode *daq_list = new_daq_list(params, name.c_str());
    // The source gives no cycle, so the group keeps the starting event of new_event_group and
    // set_cycle is not called.
    DescriptionNode *group = new_event_group(params, name.c_str());
    group->set_data_text(event_group_short_name_word, name.c_str());
    group->set_data_byte(daq_byte, 1);
    new_entry(params, "sources", name.c_str());
    if (read_integer(token,
                     [&](int32_t number) {
                         // One number, two value nodes: the DAQ list and the group hold one each.
                         // If the token is no number, both nodes stay in place without it and the
                         // block goes on.
                         daq_list->set_data_ref(DescriptionDaqList::number_word, int_value(number));
                         group->set_data_ref(event_group_channel_word, int_value(number));
                     }) == error_token)
        return error_token;
    // Identifier ranges: a block of FIRST and LAST words, each with its value.
    auto read_range = [&](int keyword, int first_word, const char *first_name, int last_word, const char *last_name) {
        // The two words may come in either order, and one may be missing. The values go to the
        // parameters of the protocol under the names that were passed in, not to the entry of this
        // source.
        const int code = walk_optional(
            token, next_token(token), {{first_word, false, read_here}, {last_word, false, read_here}},
            [&](int word, bool) -> int {
                return after_value(read_integer(token,
                                                [&](int32_t value) {
                                                    params->set_int(word == first_word ? first_name : last_name,
                                                                    value);
                                                    // This applies to the range UUDT_CAN_IDs, since the
                                                    // other two are read with FIRST_ID. FIRST_CAN_ID
                                                    // 0x5E8 thus sets can_id_first and also the CAN
                                                    // identifier of this source's DAQ list.
                                                    if (word == kw_FIRST_CAN_ID)
                                                        daq_list->set_data_ref(daq_list_can_id_word,
                                                                               int_value(value));
                                                }),
                                   token);
            });
        return expect_end(code, keyword, token);
    };
    // One value after the number is skipped, and the walk starts with the token behind it. QP_BLOB
    // has the count 0 here: unlike in CCP it opens no list of its own, and the words after it are
    // handled by this same walk.
    const int code = walk_optional(
        token, skip_params(token, 1),
        {{kw_QP_BLOB, false, 0},
         {kw_FREERUNNINGMODE, false, 0},
         {kw_QP_BLOB_VERSION, false, 1},
         {kw_TRANSMISSION_MODE, false, 1},
         {kw_AVAILABLE_ON, false, 1},
         {kw_RDBPI_PARAMETER, false, 2},
         {kw_CAN, true, read_here},
         {kw_AVAILABLE_PERIODIC_IDENTIFIER_RANGE, true, read_here},
         {kw_AVAILABLE_PARAMETER_IDENTIFIER_RANGE, true, read_here}},
        [&](int word, bool) -> int {
            if (word == kw_AVAILABLE_PERIODIC_IDENTIFIER_RANGE)
                return read_range(word, kw_FIRST_ID, "packet_id_first", kw_LAST_ID, "packet_id_last");
            if (word == kw_AVAILABLE_PARAMETER_IDENTIFIER_RANGE)
                return read_range(word, kw_FIRST_ID, "parameter_id_first", kw_LAST_ID, "parameter_id_last");
            // CAN is left, which holds its range one level deeper. An inner walk reads the range
            // with its own end, and the /end of CAN is checked after that.
            const int next = walk_optional(token, next_token(token), {{kw_UUDT_CAN_IDs, true, read_here}},
                                           [&](int ids, bool) -> int {
                                               return read_range(ids, kw_FIRST_CAN_ID, "can_id_first", kw_LAST_CAN_ID,
                                                                 "can_id_last");
                                           });
            return expect_end(next, kw_CAN, token);
        });
    return expect_end(code, kw_SOURCE, token);
}
