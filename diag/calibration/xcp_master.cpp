/*
 * Runs an XCP session as a series of command and response exchanges and sorts what the slave
 * sends. A command is built in m_command by begin and the put calls, sent by transact, and its
 * answer is then read from the response buffer through response, field16 and field32. The receive
 * path fills that buffer and hands DAQ packets to the lists. connect comes first, because it
 * learns the byte order and packet sizes that later commands are built with. setup_daq then plans
 * where each value lies in the packets, which is the layout the receive path relies on, and starts
 * the lists.
 */
#include "diag/calibration/xcp_master.h"

#include "core/description_log_sink.h"
#include "core/seed_key_handler.h"
#include "diag/calibration/daq_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Trace names of the command codes from 0xC8 up.
// clang-format off
const char *const command_names[] = {
    "PROGRAM_VERIFY", "PROGRAM_MAX", "PROGRAM_NEXT", "PROGRAM_FORMAT", "PROGRAM_PREPARE", "GET_SECTOR_INFO",
    "GET_PGM_PROCESSOR_INFO", "PROGRAM_RESET", "PROGRAM", "PROGRAM_CLEAR", "PROGRAM_START", "ALLOC_ODT_ENTRY",
    "ALLOC_ODT", "ALLOC_DAQ", "FREE_DAQ", "GET_DAQ_EVENT_INFO", "GET_DAQ_LIST_INFO", "GET_DAQ_RESOLUTION_INFO",
    "GET_DAQ_PROCESSOR_INFO", "READ_DAQ", "GET_DAQ_CLOCK", "START_STOP_SYNCH", "START_STOP_DAQ_LIST",
    "GET_DAQ_LIST_MODE", "SET_DAQ_LIST_MODE", "WRITE_DAQ", "SET_DAQ_PTR", "CLEAR_DAQ_LIST", "COPY_CAL_PAGE",
    "GET_SEGMENT_MODE", "SET_SEGMENT_MODE", "GET_PAGE_INFO", "GET_SEGMENT_INFO", "GET_PAG_PROCESSOR_INFO",
    "GET_CAL_PAGE", "SET_CAL_PAGE", "MODIFY_BITS", "SHORT_DOWNLOAD", "DOWNLOAD_MAX", "DOWNLOAD_NEXT", "DOWNLOAD",
    "USER", "TRANSPORT_LAYER", "BUILD_CHECKSUM", "SHORT_UPLOAD", "UPLOAD", "SET_MTA", "UNLOCK", "GET_SEED",
    "SET_REQUEST", "GET_ID", "GET_COMM_MODE_INFO", "SYNCH", "GET_STATUS", "DISCONNECT", "CONNECT"};
// clang-format on
constexpr int first_named_command = 0xC8;
// Names are found by code minus 0xC8, so a row lost or added would shift the names behind it. The
// assertion demands 56 rows, for 0xC8 to 0xFF.
static_assert(sizeof command_names / sizeof command_names[0] == 0x100 - first_named_command);

// A slave's error byte is kept with slave_error added, which sets it apart from the master's own
// codes. ErrCmdSynch counts as ok because it is the answer that SYNCH is meant to get. Both
// error_name and result_of read these rows, so a new code needs one row here.
const CalProtocolHandler::OutcomeRow error_rows[] = {
    {XcpMaster::success, "Success", CalProtocolHandler::ok},
    {XcpMaster::timeout, "Timeout", CalProtocolHandler::timed_out},
    {XcpMaster::protocol_error_code, "ProtocolError", CalProtocolHandler::protocol_error},
    {XcpMaster::tx_error, "TxError", CalProtocolHandler::transmit_error},
    {XcpMaster::slave_error + XcpMaster::err_cmd_synch, "ErrCmdSynch", CalProtocolHandler::ok},
    {XcpMaster::slave_error + XcpMaster::err_cmd_busy, "ErrCmdBusy", CalProtocolHandler::busy},
    {XcpMaster::slave_error + XcpMaster::err_daq_active, "ErrDaqActive", CalProtocolHandler::busy},
    {XcpMaster::slave_error + XcpMaster::err_pgm_active, "ErrPgmActive", CalProtocolHandler::busy},
    {XcpMaster::slave_error + XcpMaster::err_cmd_unknown, "ErrCmdUnknown", CalProtocolHandler::protocol_error},
    {XcpMaster::slave_error + XcpMaster::err_cmd_syntax, "ErrCmdSyntax", CalProtocolHandler::protocol_error},
    {XcpMaster::slave_error + XcpMaster::err_out_of_range, "ErrOutOfRange", CalProtocolHandler::out_of_range},
    {XcpMaster::slave_error + XcpMaster::err_write_protected, "ErrWriteProtected", CalProtocolHandler::access_denied},
    {XcpMaster::slave_error + XcpMaster::err_access_denied, "ErrAccessDenied", CalProtocolHandler::access_denied},
    {XcpMaster::slave_error + XcpMaster::err_access_locked, "ErrAccessLocked", CalProtocolHandler::access_denied},
    {XcpMaster::slave_error + XcpMaster::err_page_not_valid, "ErrPageNotValid", CalProtocolHandler::out_of_range},
    {XcpMaster::slave_error + XcpMaster::err_mode_not_valid, "ErrModeNotValid", CalProtocolHandler::out_of_range},
    {XcpMaster::slave_error + XcpMaster::err_segment_not_valid, "ErrSegmentNotValid", CalProtocolHandler::out_of_range},
    {XcpMaster::slave_error + XcpMaster::err_sequence, "ErrSequence", CalProtocolHandler::protocol_error},
    {XcpMaster::slave_error + XcpMaster::err_daq_config, "ErrDaqConfig", CalProtocolHandler::protocol_error},
    {XcpMaster::slave_error + XcpMaster::err_memory_overflow, "ErrMemoryOverflow", CalProtocolHandler::out_of_range},
    {XcpMaster::slave_error + XcpMaster::err_generic, "ErrGeneric", CalProtocolHandler::protocol_error},
    {XcpMaster::slave_error + XcpMaster::err_verify, "ErrVerify", CalProtocolHandler::protocol_error},
    {XcpMaster::slave_error + XcpMaster::err_resource_temporarily_not_accessible, "ErrResourceTemporaryNotAccessible",
     CalProtocolHandler::busy},
    {XcpMaster::slave_error + XcpMaster::err_subcommand_unknown, "ErrSubcmdUnknown",
     CalProtocolHandler::protocol_error},
};

// Response packet identifiers; packets from 0xFB up are never DAQ data.
constexpr uint8_t pid_response = 0xFF;
constexpr uint8_t pid_error = 0xFE;
constexpr uint8_t first_non_daq_pid = 0xFB;

// Tested in the protection status and sent as the resource in GET_SEED, so both must use the same
// bit.
constexpr uint8_t resource_daq = 0x04;
constexpr uint8_t list_mode_timestamp = 0x10;
// Smallest max CTO and max DTO a session works with: below them the pieces
// of upload, download and seed and key would hold no byte.
constexpr uint32_t min_packet_size = 8;

// Folds from the last byte down to the first: bytes 0x34 0x12 give 0x1234. A count of 0 gives 0
// and reads nothing.
uint32_t read_low_first(const uint8_t *bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// One ODT entry of the DAQ plan: a span of ECU memory read by one WRITE_DAQ.
struct PlannedEntry
{
    uint32_t address;
    uint8_t extension;
    uint32_t size;
};
// The entries lie in the packet in vector order without gaps, so `used` is also the offset at
// which the next entry starts. It leaves out the identification and the timestamp.
struct PlannedOdt
{
    uint32_t used = 0;
    std::vector<PlannedEntry> entries;
};
// A list's index in the plan is its DAQ number. The list itself is only borrowed from the master.
struct PlannedList
{
    DaqList *list;
    std::vector<PlannedOdt> odts;
};

} // namespace

XcpMaster::XcpMaster(int transport_kind) : m_transport_kind(transport_kind)
{
    reset();
    set_transport(transport_kind, 2, 2);
}

XcpMaster::~XcpMaster() = default;

// Called when the slave turns down one WRITE_DAQ. A span of 8 bytes at 0x1000 that was merged from
// values at 0x1000 and 0x1004 names both of them.
void XcpMaster::report_refused_entry(const DaqList &list, uint32_t address, uint8_t extension, uint32_t size,
                                     int code) const
{
    if (!log_sink())
        return;
    // The objects measured in the refused span: adjacent ones share one entry.
    std::string names;
    for (const std::unique_ptr<DaqOdtEntry> &measured : list.entries())
        if (measured->extension() == extension && measured->address() >= address &&
            measured->address() < address + size && measured->name())
            names += (names.empty() ? "'" : ", '") + std::string(measured->name()) + "'";
    log_sink()->error("WRITE_DAQ of %s at 0x%08X (extension %d, %u bytes) refused: %s\n",
                      names.empty() ? "an unnamed value" : names.c_str(), unsigned(address), int(extension),
                      unsigned(size), error_name(code));
}

const char *XcpMaster::error_name(int code)
{
    const OutcomeRow *row = find_outcome(error_rows, code);
    return row ? row->name : "<UNKNOWN>";
}

int XcpMaster::result_of(int code)
{
    if (const OutcomeRow *row = find_outcome(error_rows, code))
        return row->result;
    // An error packet with a code of no row still tells of a failure.
    return code >= slave_error ? protocol_error : ok;
}

// CONNECT, 0xFF, lands on index 55, the last row.
const char *XcpMaster::command_name(int code)
{
    if (code < first_named_command || code > 0xFF)
        return "<UNKONWN>";
    return command_names[code - first_named_command];
}

// A LEN size of 0 makes receive take each frame as one message. The payload is built behind the
// header, so the sizes must not change between begin and transact.
void XcpMaster::set_transport(int kind, int ctr_size, int len_size)
{
    m_transport_kind = kind;
    m_ctr_size = ctr_size;
    m_len_size = len_size;
    m_header_size = ctr_size + len_size;
}

void XcpMaster::reset()
{
    // The header goes back to 2 + 2 bytes here while m_transport_kind stays, so a transport with
    // other sizes needs set_transport after a reset, as the constructor does it.
    m_len_size = 2;
    m_ctr_size = 2;
    m_header_size = 4;
    m_ctr = 0;
    m_payload_length = 0;
    m_response_length = 0;
    m_trace_daq = true;
    m_trace_frames = true;
    m_connected = false;
    m_busy = false;
    m_want_timestamps = true;
    m_resource = 0;
    m_address_granularity = 1;
    m_byte_order = intel;
    m_optional_comm_mode = false;
    // While this is 0, transact does not compare a response with max CTO; the answer to the first
    // CONNECT has no limit to be measured against yet.
    m_max_cto = 0;
    m_max_dto = 0;
    m_protocol_version = 0;
    m_transport_version = 0;
    m_interleaved_mode = false;
    m_master_block_mode = false;
    m_max_bs = m_min_st = m_queue_size = m_driver_version = 0;
    m_session_status = m_protection_status = 0;
    m_session_configuration = 0;
    m_daq_properties = 0;
    m_max_daq = m_max_event_channel = 0;
    m_min_daq = m_daq_key = 0;
    m_identification_type = absolute_odt;
    m_identification_size = 1;
    m_optimisation_type = 0;
    m_granularity_daq = m_max_entry_size_daq = m_granularity_stim = m_max_entry_size_stim = 0;
    m_timestamp_size = 0;
    m_timestamp_fixed = true;
    m_timestamp_unit = 6;
    m_timestamp_ticks = 1;
    m_timestamps_enabled = false;
    for (std::string &text : m_id_texts)
        text.clear();
    m_seed.clear();
    m_key.clear();
}

// ---------------------------------------------------------------- commands

void XcpMaster::begin(uint8_t code)
{
    // The payload length counts from behind the header, whose bytes stay open until transact fills
    // them in. Starting a new command discards the one before it.
    m_payload_length = 0;
    put8(code);
}

void XcpMaster::put8(uint32_t value)
{
    m_command[m_header_size + m_payload_length++] = uint8_t(value);
}

void XcpMaster::put16(uint32_t value)
{
    // Follows the byte order that CONNECT reported, Intel until then: 0x1234 goes out as 12 34 for
    // Motorola and as 34 12 for Intel.
    put_ordered(m_command + m_header_size + m_payload_length, 2, value, m_byte_order == motorola);
    m_payload_length += 2;
}

void XcpMaster::put32(uint32_t value)
{
    put_ordered(m_command + m_header_size + m_payload_length, 4, value, m_byte_order == motorola);
    m_payload_length += 4;
}

void XcpMaster::put_bytes(const uint8_t *bytes, uint32_t count)
{
    std::memcpy(m_command + m_header_size + m_payload_length, bytes, count);
    m_payload_length += int(count);
}

// The offset counts from the packet identifier at byte 0. The length is not looked at here, so the
// min_response given to transact has to reach past the field: offset 4 needs at least 6 bytes.
uint32_t XcpMaster::field16(int offset) const
{
    const uint8_t *bytes = response() + offset;
    return m_byte_order == motorola ? uint32_t(bytes[0]) << 8 | bytes[1] : uint32_t(bytes[1]) << 8 | bytes[0];
}

uint32_t XcpMaster::field32(int offset) const
{
    // Bytes 12 34 56 78 give 0x12345678 for Motorola and 0x78563412 for Intel.
    return m_byte_order == motorola ? field16(offset) << 16 | field16(offset + 2)
                                    : field16(offset + 2) << 16 | field16(offset);
}

void XcpMaster::report_long_response(int longest) const
{
    // The protocol error alone would not say which answer broke the session.
    if (log_sink())
        log_sink()->warning("XCP: response to %s is %d bytes long, more than the %d bytes it may have\n",
                            command_name(m_command[m_header_size]), response_payload_length(), longest);
}

// Answers success, one of the master's own codes, or slave_error plus the slave's error byte.
// `min_response` counts payload bytes including the identifier, and a success promises at least
// that many, which is why the decoders index the response without further checks.
// `asked_response`, unless 0, is the length the command asked for and bounds the answer from
// above.
int XcpMaster::transact(int min_response, int asked_response)
{
    const bool synch = m_command[m_header_size] == cmd_synch;
    // After a time-out the slave may still owe an answer, which the next command would take for
    // its own. While the session is out of step, a command therefore waits for a successful SYNCH,
    // and if that fails it is not sent at all. SYNCH itself is exempt, or this would call itself
    // without end.
    if (m_connected && !m_in_step && !synch && !resynchronise())
        return timeout;
    // LEN and the counter go low byte first whatever byte order the slave reported. LEN leaves out
    // the header: the 2 bytes of CONNECT behind a 4-byte header have LEN 2 in a packet of 6 bytes.
    // The counter moves on for each packet, even when sending it fails.
    put_ordered(m_command, m_len_size, uint32_t(m_payload_length), false);
    put_ordered(m_command + m_len_size, m_ctr_size, m_ctr, false);
    ++m_ctr;
    const int packet_length = m_header_size + m_payload_length;

    int code = success;
    const Exchange exchange = send_command(m_command, packet_length, true);
    if (exchange.sent != 0) {
        code = exchange.sent == transmit_error ? tx_error : protocol_error_code;
    } else if (exchange.waited != 0) {
        // Each result becomes a code whose row in error_rows leads back to the same result, so
        // busy comes out of result_of as busy again.
        switch (exchange.waited) {
        case timed_out:
            code = timeout;
            break;
        case busy:
            code = slave_error + err_cmd_busy;
            break;
        case access_denied:
            code = slave_error + err_access_denied;
            break;
        case out_of_range:
            code = slave_error + err_out_of_range;
            break;
        case transmit_error:
            code = tx_error;
            break;
        default:
            code = protocol_error_code;
            break;
        }
    } else if (response()[0] == pid_error) {
        // Looked at before the minimum length, because an error packet is usually shorter than the
        // answer that was asked for. One without its code byte is a protocol error.
        code = response_payload_length() >= 2 ? slave_error + response()[1] : protocol_error_code;
    } else if (response_payload_length() < min_response) {
        code = protocol_error_code;
    } else if (m_max_cto != 0 && response_payload_length() > int(m_max_cto)) {
        code = protocol_error_code;
        report_long_response(int(m_max_cto));
    } else if (asked_response != 0 && m_len_size != 0 && response_payload_length() > ((asked_response + 3) & ~3)) {
        // On Ethernet a slave may fill a packet to a multiple of four bytes;
        // without a LEN field (CAN) a frame may be padded to its length.
        code = protocol_error_code;
        // The limit is the asked length rounded up to a multiple of four: 5 asked bytes allow 8,
        // and 8 allow no more than 8.
        report_long_response(asked_response);
    }

    // Logged before the SYNCH below, which logs itself, so the trace keeps the order in which the
    // commands went out. At most the first 12 bytes are shown.
    if (m_trace_frames && log_sink())
        log_command("XCP", command_name(m_command[m_header_size]), m_command, std::min(packet_length, 12),
                    error_name(code));
    // The caller still gets the time-out, whether SYNCH succeeds or not. If it fails, m_in_step
    // stays false and the next command tries again before it goes out.
    if (code == timeout && m_connected && !synch)
        resynchronise();
    return code;
}

// Brings commands and answers back in step after a time-out and tells whether that worked. It runs
// from inside transact, before or after another command, and calls transact again for the SYNCH.
bool XcpMaster::resynchronise()
{
    // The command being built waits in a copy while SYNCH takes the buffer.
    uint8_t command[sizeof m_command];
    std::memcpy(command, m_command, sizeof m_command);
    const int payload_length = m_payload_length;
    begin(cmd_synch);
    // Set before the send, since the answer can arrive while transact is still waiting. It makes
    // receive_message drop the overdue answers of earlier commands and accept only ERR_CMD_SYNCH.
    m_awaiting_synch = true;
    // Success looks like an error here: only the slave's ERR_CMD_SYNCH puts the session in step,
    // and a time-out or another code leaves it out of step.
    m_in_step = transact() == slave_error + err_cmd_synch;
    m_awaiting_synch = false;
    // The transact that called may not have sent its command yet, so both the bytes and the length
    // come back; otherwise it would send SYNCH a second time.
    std::memcpy(m_command, command, sizeof m_command);
    m_payload_length = payload_length;
    return m_in_step;
}

// ---------------------------------------------------------------- receive

int XcpMaster::receive(uint32_t id, const uint8_t *data, int length)
{
    // Without a LEN field nothing could separate several messages, so the whole frame is one.
    if (m_len_size == 0)
        return receive_message(id, data, length);
    // XCP on Ethernet packs several messages into one datagram, each behind
    // its own header; a zero LEN is fill up to the end, and a LEN that reaches
    // past the end is a message cut short. So is a header the end cuts: the
    // LEN bytes it lacks read as zeros.
    int result = ok;
    while (length > 0) {
        // With a 4-byte header and LEN 8 the message takes 12 bytes; of a 20-byte datagram, 8 are
        // left for the next round.
        const int message_length = m_header_size + int(read_low_first(data, std::min(length, m_len_size)));
        if (message_length == m_header_size)
            break;
        if (message_length > length)
            return protocol_error;
        // A bad message is remembered but does not stop the loop, since its LEN still tells where
        // the next one starts.
        if (receive_message(id, data, message_length) != ok)
            result = protocol_error;
        data += message_length;
        length -= message_length;
    }
    return result;
}

int XcpMaster::receive_message(uint32_t id, const uint8_t *packet, int length)
{
    // A message needs at least the identifier behind its header and must fit the response buffer.
    if (length > response_capacity || length <= m_header_size)
        return protocol_error;
    const uint8_t pid = packet[m_header_size];
    if (pid == pid_response || pid == pid_error) {
        // ERR_CMD_SYNCH answers SYNCH and nothing else, and while SYNCH
        // waits every other answer is one the slave still owed.
        const bool synch_answer = pid == pid_error && length > m_header_size + 1 &&
                                  packet[m_header_size + 1] == err_cmd_synch;
        if (synch_answer != m_awaiting_synch)
            return ok;
        // Dropped while no command waits: a late response of a command that gave up.
        hand_over_response(packet, length, m_response_buffer, response_capacity, &m_response_length);
        return ok;
    }
    const int payload_length = length - m_header_size;
    // Identifiers 0xFB to 0xFD end here and are ignored without an error. The size check also
    // covers the DAQ number read below, whose bytes lie inside the identification, and leaves at
    // least one byte of data behind it.
    if (pid >= first_non_daq_pid || payload_length <= m_identification_size)
        return ok;
    const uint8_t *payload = packet + m_header_size;
    uint32_t daq = 0;
    switch (m_identification_type) {
    case relative_odt_daq_byte:
        daq = payload[1];
        break;
    case relative_odt_daq_word:
        daq = read_low_first(payload + 1, 2);
        break;
    case relative_odt_daq_word_aligned:
        daq = read_low_first(payload + 2, 2);
        break;
    default:
        break;
    }
    const uint8_t *data = payload + m_identification_size;
    const int data_length = payload_length - m_identification_size;
    // The loop does not stop at a match: each list that accepts the identifier and the ODT gets
    // the packet.
    for (const std::unique_ptr<DaqList> &list : daq_lists()) {
        if (!list->receives(id))
            continue;
        // Absolute ODT numbers run on across the lists from each list's first
        // PID; relative ones count every list's ODTs from 0.
        uint32_t odt = pid;
        if (m_identification_type == absolute_odt) {
            if (pid < list->first_pid())
                continue;
            // With first PIDs 0 and 3 and ODT counts 3 and 2, PID 4 is ODT 4 for the first list,
            // which the count check below drops, and ODT 1 for the second.
            odt = pid - list->first_pid();
        } else if (uint32_t(list->daq_number()) != daq) {
            // A list left out of the set-up has DAQ number -1, which as an unsigned value equals
            // no number read from one or two bytes.
            continue;
        }
        // Lists without entries have an ODT count of 0 since the set-up and so are passed over
        // here.
        if (odt >= list->odt_count())
            continue;
        int skip = 0;
        if (m_timestamps_enabled && odt == 0) {
            // The first ODT carries the timestamp; one with nothing behind it
            // holds no value, like a packet of the identification alone.
            skip = m_timestamp_size;
            if (data_length <= skip)
                continue;
        }
        // Planned offsets start behind the identification and the timestamp, so both are cut off
        // first. An entry at offset 0 of ODT 0 thus reads the byte right after the timestamp.
        list->dispatch_odt(odt, data + skip, data_length - skip);
    }
    return ok;
}

// ---------------------------------------------------------------- session

void XcpMaster::log_resource_names(uint8_t resources)
{
    // The same bits name the resources CONNECT offers and those GET_STATUS
    // says are protected.
    static const std::pair<uint8_t, const char *> names[] = {
        {0x01, "CALPAG"}, {0x04, "DAQ"}, {0x08, "STIM"}, {0x10, "PGM"}};
    for (const auto &[bit, name] : names)
        if (resources & bit)
            log("     %s\n", name);
}

// Opens the session and takes over the slave's basic parameters. Bytes up to r[7] are read, hence
// the minimum of 8.
int XcpMaster::do_connect()
{
    begin(cmd_connect);
    put8(0);
    int code = transact(8);
    if (code != success)
        return code;
    const uint8_t *r = response();
    m_resource = r[1];
    const uint8_t comm_mode = r[2];
    // Must be set before max DTO is read below, because field16 depends on it.
    m_byte_order = comm_mode & 0x01 ? motorola : intel;
    // Bits 1 and 2 hold the exponent: a mode byte of 0x02 gives 1 << 1, a granularity of 2.
    m_address_granularity = 1u << ((comm_mode >> 1) & 0x03);
    m_optional_comm_mode = comm_mode & 0x80;
    m_max_cto = r[3];
    m_max_dto = field16(4);
    m_protocol_version = r[6];
    m_transport_version = r[7];
    if (tracing()) {
        log("XCP_CONNECT:\n");
        log("  resource = 0x%02x\n", m_resource);
        log_resource_names(m_resource);
        log("  comm_mode_basic = 0x%02x\n", comm_mode);
        log("  byte_order = %s\n", m_byte_order == motorola ? "Motorola" : "Intel");
        log("  address_granularity = %u\n", m_address_granularity);
        log("  max_cto = %u\n", m_max_cto);
        log("  max_dto = %u\n", m_max_dto);
        log("  protocol_layer_version = %u\n", m_protocol_version);
        log("  transport_layer_version = %u\n", m_transport_version);
    }
    // Below these sizes no piece of a transfer would hold a byte. The slave
    // holds a session now: it is told to end it, and the reason is said. A
    // session that was open closes: its commands would be sized by the new
    // max CTO.
    if (m_max_cto < min_packet_size || m_max_dto < min_packet_size) {
        if (log_sink())
            log_sink()->warning("XCP: the slave's max CTO %u and max DTO %u are below the %u bytes a command and a "
                                "packet need: disconnected\n",
                                m_max_cto, m_max_dto, min_packet_size);
        // Cleared before the DISCONNECT goes out, so that transact neither precedes it with SYNCH
        // nor sends one after a time-out. The answer is not looked at, as the connect has failed
        // either way.
        m_connected = false;
        begin(cmd_disconnect);
        transact();
        return protocol_error_code;
    }
    m_connected = true;
    // The slave has just answered CONNECT, so no SYNCH is needed before the next command.
    m_in_step = true;
    return success;
}

// Fetches one identification text into m_id_texts[type]. `type` is both the number sent to the
// slave and the index, so it has to stay below id_text_count.
int XcpMaster::do_get_id(int type)
{
    begin(cmd_get_id);
    put8(uint32_t(type));
    const int code = transact(8);
    if (code != success)
        return code;
    const uint8_t mode = response()[1];
    // The slave's length is capped at max_id_length before it sizes a string or an upload.
    const uint32_t length = std::min(field32(4), max_id_length);
    std::string &text = m_id_texts[type];
    if (mode == 1) {
        // The text is in the response: no more than the packet holds.
        text.assign(reinterpret_cast<const char *>(response() + 8),
                    std::min(length, uint32_t(response_payload_length() - 8)));
    } else {
        // Outside mode 1 the slave has pointed its MTA at the text, so the upload must follow
        // directly, with no command between that moves the MTA. It goes into a separate string, so
        // a failed upload leaves the earlier text as it was.
        std::string fetched(length, '\0');
        if (const int uploaded = upload_from_mta(length, reinterpret_cast<uint8_t *>(fetched.data()));
            uploaded != success)
            return uploaded;
        text = std::move(fetched);
    }
    if (tracing())
        log("XCP_ID: type=%d, length=%d, str='%s'\n", type, int(text.size()), text.c_str());
    return success;
}

int XcpMaster::do_get_comm_mode_info()
{
    begin(cmd_get_comm_mode_info);
    const int code = transact(8);
    if (code != success)
        return code;
    const uint8_t *r = response();
    m_master_block_mode = r[2] & 0x01;
    m_interleaved_mode = r[2] & 0x02;
    m_max_bs = r[4];
    m_min_st = r[5];
    m_queue_size = r[6];
    m_driver_version = r[7];
    if (tracing()) {
        log("XCP_GET_COMM_MODE_INFO:\n");
        log("  master_block_mode = %d\n", m_master_block_mode);
        log("  interleaved_mode = %d\n", m_interleaved_mode);
        log("  max_bs = %u\n", m_max_bs);
        log("  min_st = %u\n", m_min_st);
        log("  queue_size = %u\n", m_queue_size);
        log("  driver_version = %u\n", m_driver_version);
    }
    return success;
}

int XcpMaster::do_get_status()
{
    begin(cmd_get_status);
    // Six bytes, because the configuration identifier occupies bytes 4 and 5.
    const int code = transact(6);
    if (code != success)
        return code;
    m_session_status = response()[1];
    m_protection_status = response()[2];
    m_session_configuration = field16(4);
    if (tracing()) {
        log("XCP_GET_STATUS:\n");
        log("  session_status = 0x%02x\n", m_session_status);
        for (const auto &[bit, name] : {std::pair{0x01, "STORE_CAL_REQ"},
                                        {0x04, "STORE_DAQ_REQ"},
                                        {0x08, "CLEAR_DAQ_REQ"},
                                        {0x40, "DAQ_RUNNING"},
                                        {0x80, "RESUME"}})
            if (m_session_status & bit)
                log("     %s\n", name);
        log("  resource_protection = 0x%02x\n", m_protection_status);
        log_resource_names(m_protection_status);
        log("  session_configuration_id = %u\n", m_session_configuration);
    }
    return success;
}

// Collects the seed in as many GET_SEED rounds as its length needs and leaves it in m_seed for
// do_unlock. With a total of 10 bytes and max CTO 8, the rounds bring 6 and 4 bytes.
int XcpMaster::do_get_seed(uint8_t resource)
{
    m_seed.clear();
    uint32_t total = 0;
    bool first = true;
    do {
        // Mode 0 asks for the seed, mode 1 for the rest of it.
        begin(cmd_get_seed);
        put8(first ? 0 : 1);
        put8(resource);
        const int code = transact(2);
        if (code != success)
            return code;
        if (first) {
            // Only the first answer sets the total; the length byte of later ones is not used. A
            // total of 0 leaves the seed empty, and connect then skips the unlock.
            total = response()[1];
            first = false;
            if (total == 0)
                break;
        }
        // A response holds at most max CTO - 2 seed bytes behind the length.
        const uint32_t piece =
            std::min({total - uint32_t(m_seed.size()), uint32_t(response_payload_length() - 2), m_max_cto - 2});
        // An answer without seed bytes would never bring the loop to its end, so it counts as a
        // protocol error.
        if (piece == 0)
            return protocol_error_code;
        m_seed.append(reinterpret_cast<const char *>(response() + 2), piece);
    } while (m_seed.size() < total);
    if (tracing()) {
        log("XCP_GET_SEED:\n");
        log("  seed_length  = %d\n", int(m_seed.size()));
    }
    return success;
}

// Computes the key from m_seed and sends it. connect calls this only with a handler present and a
// seed that is not empty.
int XcpMaster::do_unlock()
{
    // The handler gets a buffer as long as the seed, so a key cannot be longer than its seed.
    m_key.assign(m_seed.size(), '\0');
    uint16_t key_length = 0;
    seed_key_handler()->compute_key(reinterpret_cast<const uint8_t *>(m_seed.data()), uint32_t(m_seed.size()),
                                    reinterpret_cast<uint8_t *>(m_key.data()), uint32_t(m_key.size()), &key_length);
    // A library may claim more than the buffer holds: send only the buffer.
    m_key.resize(std::min<size_t>(key_length, m_key.size()));
    if (tracing()) {
        log("XCP_UNLOCK:\n");
        log("  key_length  = %d\n", int(m_key.size()));
    }
    uint32_t sent = 0;
    do {
        const uint32_t remaining = uint32_t(m_key.size()) - sent;
        const uint32_t piece = std::min(remaining, m_max_cto - 3);
        begin(cmd_unlock);
        // The length byte tells how much of the key is still to come, this piece included, not the
        // size of the piece.
        put8(remaining);
        put_bytes(reinterpret_cast<const uint8_t *>(m_key.data()) + sent, piece);
        const int code = transact();
        if (code != success)
            return code;
        // The check stands at the end of the loop, so even an empty key sends one UNLOCK and the
        // slave's verdict on it is known.
        sent += piece;
    } while (sent < m_key.size());
    return success;
}

// Opens the session, reads the identifications and the status, and unlocks DAQ when the slave
// protects it. The first failing step decides the result, except for the communication mode
// information.
int XcpMaster::connect()
{
    m_busy = true;
    int code = do_connect();
    for (int type = 0; code == success && type < id_text_count; ++type)
        code = do_get_id(type);
    if (code == success) {
        // Asked for only when CONNECT announced it. Its result is dropped, so a slave that refuses
        // it can still be connected.
        if (m_optional_comm_mode)
            do_get_comm_mode_info();
        code = do_get_status();
    }
    if (code == success && (m_protection_status & resource_daq)) {
        code = do_get_seed(resource_daq);
        // Without a handler, or with an empty seed, connect ends well and DAQ is left as the slave
        // has it.
        if (code == success && seed_key_handler() && !m_seed.empty()) {
            code = do_unlock();
            // Reads the status again so that m_protection_status shows the state after the unlock.
            if (code == success)
                code = do_get_status();
        }
    }
    m_busy = false;
    return result_of(code);
}

int XcpMaster::disconnect()
{
    if (!m_connected)
        return not_connected;
    m_busy = true;
    // Stop all DAQ lists; a slave with none configured refuses that, and the
    // session ends all the same.
    begin(cmd_start_stop_synch);
    put8(0);
    transact();
    begin(cmd_disconnect);
    const int code = transact();
    // The session counts as closed even when DISCONNECT got no good answer; the result still
    // reports that failure.
    m_connected = false;
    m_busy = false;
    return result_of(code);
}

// Uses GET_STATUS as the sign that the slave still answers, and refreshes the stored status on the
// way. A failure leaves m_connected set.
int XcpMaster::check_session()
{
    if (!m_connected)
        return not_connected;
    m_busy = true;
    // The check comes while the session runs quietly: its decoded status
    // would fill the message window with a block per check.
    const bool trace = m_trace_daq;
    m_trace_daq = false;
    const int code = do_get_status();
    m_trace_daq = trace;
    m_busy = false;
    return result_of(code);
}

// ---------------------------------------------------------------- memory

int XcpMaster::upload_from_mta(uint32_t length, uint8_t *buffer)
{
    // Relies on the slave moving its MTA on after each UPLOAD, so no address is sent. Each
    // response spends one byte on its identifier: with max CTO 8, 20 bytes come as 7, 7 and 6.
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(length - done, m_max_cto - 1);
        begin(cmd_upload);
        put8(piece);
        // The same number is minimum and asked length: a shorter answer would leave the copy below
        // without data, and one longer than padding explains belongs to some other request.
        const int code = transact(int(1 + piece), int(1 + piece));
        if (code != success)
            return code;
        std::memcpy(buffer + done, response() + 1, piece);
        done += piece;
    }
    return success;
}

// Each SHORT_UPLOAD carries its own address, so the read does not depend on the MTA. After a
// failure the buffer holds the pieces that came before it.
int XcpMaster::upload(uint32_t address, uint8_t extension, uint32_t length, uint8_t *buffer)
{
    if (!m_connected)
        return not_connected;
    m_busy = true;
    int code = success;
    for (uint32_t done = 0; code == success && done < length;) {
        const uint32_t piece = std::min(length - done, m_max_cto - 1);
        begin(cmd_short_upload);
        put8(piece);
        put8(0);
        put8(extension);
        // Ten bytes at 0x1000 with max CTO 8 are read as 7 at 0x1000 and 3 at 0x1007.
        put32(address + done);
        code = transact(int(1 + piece), int(1 + piece));
        if (code == success) {
            std::memcpy(buffer + done, response() + 1, piece);
            done += piece;
        }
    }
    m_busy = false;
    return result_of(code);
}

int XcpMaster::download(uint32_t address, uint8_t extension, uint32_t length, const uint8_t *data)
{
    if (!m_connected)
        return not_connected;
    m_busy = true;
    int code;
    // SHORT_DOWNLOAD spends 8 bytes on code, count, extension and address. Max CTO 32 leaves 24
    // for data, while with max CTO 8 only an empty write goes this way. The minimum that
    // do_connect enforces keeps the subtraction from wrapping.
    if (length <= m_max_cto - 8) {
        begin(cmd_short_download);
        put8(length);
        put8(0);
        put8(extension);
        put32(address);
        put_bytes(data, length);
        code = transact();
    } else {
        // The address is sent once, and the slave moves its MTA on with each DOWNLOAD. The pieces
        // must therefore go out in order with no other MTA command between them.
        begin(cmd_set_mta);
        put8(0);
        put8(0);
        put8(extension);
        put32(address);
        code = transact();
        for (uint32_t done = 0; code == success && done < length;) {
            // Code and count take 2 bytes, so with max CTO 8 a write of 10 bytes goes out as 6 and
            // 4.
            const uint32_t piece = std::min(length - done, m_max_cto - 2);
            begin(cmd_download);
            put8(piece);
            put_bytes(data + done, piece);
            code = transact();
            done += piece;
        }
    }
    m_busy = false;
    return result_of(code);
}

// ---------------------------------------------------------------- DAQ

int XcpMaster::do_get_daq_processor_info()
{
    begin(cmd_get_daq_processor_info);
    const int code = transact(8);
    if (code != success)
        return code;
    m_daq_properties = response()[1];
    m_max_daq = field16(2);
    m_max_event_channel = field16(4);
    m_min_daq = response()[6];
    m_daq_key = response()[7];
    // The top two bits choose how a DAQ packet names its ODT, and the size follows from them: 0x40
    // gives type 1 and 2 bytes, one for the ODT and one for the DAQ number. receive_message parses
    // by these two fields, so they have to agree.
    m_identification_type = m_daq_key >> 6;
    m_identification_size = m_identification_type + 1;
    m_optimisation_type = m_daq_key & 0x0F;
    if (tracing()) {
        static const char *const properties[] = {"XCP_DAQ_PROP_DAQ_CONFIG_DYNAMIC",  "XCP_DAQ_PROP_PRESCALER_SUPPORTED",
                                                 "XCP_DAQ_PROP_RESUME_SUPPORTED",    "XCP_DAQ_PROP_BIT_STIM_SUPPORTED",
                                                 "XCP_DAQ_PROP_TIMESTAMP_SUPPORTED", "XCP_DAQ_PROP_PID_OFF_SUPPORTED",
                                                 "XCP_DAQ_PROP_OVERRUN_MSB",         "XCP_DAQ_PROP_OVERRUN_EVENT"};
        static const char *const identifications[] = {"ABS_ODT", "REL_ODT_ABS_DAQ_BYTE", "REL_ODT_ABS_DAQ_WORD",
                                                      "REL_ODT_ABS_DAQ_WORD_ALIGNED"};
        static const char *const optimisations[] = {"OPT_OM_DEFAULT",        "OPT_OM_ODT_TYPE_16",
                                                    "OPT_OM_ODT_TYPE_32",    "OPT_OM_ODT_TYPE_64",
                                                    "OPT_OM_ODT_TYPE_ALIGN", "OPT_OM_MAX_ENTRY_SIZE"};
        log("XCP_GET_DAQ_PROCESSOR_INFO:\n");
        log("  properties = 0x%02x\n", m_daq_properties);
        for (int bit = 0; bit < 8; ++bit)
            if (m_daq_properties & (1 << bit))
                log("      %s\n", properties[bit]);
        log("  max_daq = %u\n", m_max_daq);
        log("  max_event_channel = %u\n", m_max_event_channel);
        log("  min_daq = %u\n", m_min_daq);
        log("  daq_key_byte = 0x%02x\n", m_daq_key);
        log("      %s\n", identifications[m_identification_type]);
        // The field can hold values up to 15, but only the first six have a name.
        if (m_optimisation_type < 6)
            log("      %s\n", optimisations[m_optimisation_type]);
    }
    return success;
}

int XcpMaster::do_get_daq_resolution_info()
{
    begin(cmd_get_daq_resolution_info);
    const int code = transact(8);
    if (code != success)
        return code;
    const uint8_t *r = response();
    m_granularity_daq = r[1];
    m_max_entry_size_daq = r[2];
    m_granularity_stim = r[3];
    m_max_entry_size_stim = r[4];
    // One byte holds three fields: 0x3C means a size of 4 bytes, a fixed timestamp and unit 3.
    m_timestamp_size = r[5] & 0x07;
    m_timestamp_fixed = r[5] & 0x08;
    m_timestamp_unit = r[5] >> 4;
    m_timestamp_ticks = field16(6);
    if (tracing()) {
        log("XCP_CMD_GET_DAQ_RESOLUTION_INFO:\n");
        log("  granularity_daq = %u, max_odt_entry_size_daq = %u\n", m_granularity_daq, m_max_entry_size_daq);
        log("  granularity_stim = %u, max_odt_entry_size_stim = %u\n", m_granularity_stim, m_max_entry_size_stim);
        log("  timestamp_size = %d, fixed = %d, unit = %d, ticks = %u\n", m_timestamp_size, m_timestamp_fixed,
            m_timestamp_unit, m_timestamp_ticks);
    }
    return success;
}

int XcpMaster::setup_daq()
{
    if (!m_connected)
        return not_connected;
    return result_of(run_daq_setup());
}

// Works in two phases: it first plans the place of every value without allocating anything in the
// slave, then sends the plan. The slave wants the allocations in the order FREE_DAQ, ALLOC_DAQ,
// ALLOC_ODT, ALLOC_ODT_ENTRY, which is why each has a loop of its own over all lists. A failure
// returns at once and undoes nothing; the next run begins again with FREE_DAQ.
int XcpMaster::run_daq_setup()
{
    int code = do_get_daq_processor_info();
    if (code == success)
        code = do_get_daq_resolution_info();
    if (code != success)
        return code;
    // A slave with fixed timestamps sends them whether they are wanted or not, so they must be
    // reckoned with in the layout. Otherwise they are used when wanted and when the slave has any.
    m_timestamps_enabled = m_timestamp_fixed || (m_want_timestamps && m_timestamp_size != 0);
    const uint8_t list_mode = m_timestamps_enabled ? list_mode_timestamp : 0;
    if (tracing())
        log("Setup DAQ: enable_timestamps=%d, timestamps_enabled=%d, ts_size=%d\n", m_want_timestamps,
            m_timestamps_enabled, m_timestamp_size);

    // The plan: every list with entries gets the next DAQ number; its
    // entries, in address order, fill its ODTs. An ODT entry grows over the
    // following entries while they start inside or right behind it.
    const int dto = int(std::min<uint32_t>(m_max_dto, uint32_t(response_capacity - m_header_size)));
    const int max_entry_size = m_max_entry_size_daq;
    std::vector<PlannedList> plan;
    for (const std::unique_ptr<DaqList> &list : daq_lists()) {
        // Taken back for each list, also those without entries, so that no numbers of an earlier
        // set-up stay behind to match packets.
        list->set_daq_number(-1);
        list->set_odt_count(0);
        if (list->entries().empty())
            continue;
        PlannedList planned{list.get(), {}};
        // Data bytes that an ODT can hold. With 8-byte packets, 1 byte of identification and a
        // 4-byte timestamp, ODT 0 has room for 3 and the others for 7.
        auto room = [&](size_t odt) {
            return dto - m_identification_size - (odt == 0 && m_timestamps_enabled ? m_timestamp_size : 0);
        };
        size_t open_odt = 0;
        PlannedEntry *open = nullptr;
        uint32_t open_offset = 0;
        for (const std::unique_ptr<DaqOdtEntry> &entry : list->entries()) {
            const int size = int(entry->size());
            // The timestamp is left out on purpose: a value too large for ODT 0 can still go into
            // a later one. A value that fits no ODT fails the set-up here, which also guarantees
            // that the search below ends.
            if (size == 0 || size > max_entry_size || size > dto - m_identification_size)
                return slave_error + err_out_of_range;
            if (open && entry->extension() == open->extension && entry->address() >= open->address &&
                entry->address() <= open->address + open->size) {
                // The value may end inside the open entry, and then nothing grows. With 4 bytes
                // open at 0x1000, a 2-byte value at 0x1002 adds 0 bytes, and one at 0x1004 adds 2
                // and sits 4 bytes into the entry.
                const uint32_t end = std::max(open->address + open->size, entry->address() + entry->size());
                const uint32_t growth = end - (open->address + open->size);
                PlannedOdt &odt = planned.odts[open_odt];
                if (end - open->address <= uint32_t(max_entry_size) && int(odt.used + growth) <= room(open_odt)) {
                    // The open entry is the last one in its ODT, so it can grow without moving the
                    // offsets of others. When the limits forbid the growth, the value gets an
                    // entry of its own below.
                    open->size += growth;
                    odt.used += growth;
                    entry->set_placement(uint32_t(open_odt), open_offset + (entry->address() - open->address));
                    continue;
                }
            }
            // Takes the first ODT with enough room, so small values fill gaps that larger ones
            // left in earlier ODTs.
            size_t target = 0;
            while (target < planned.odts.size() && int(planned.odts[target].used) + size > room(target))
                ++target;
            // May add two ODTs at once. With room for 3 bytes in ODT 0 and 7 in the next, a first
            // value of 4 bytes creates ODT 0, does not fit and goes into ODT 1; ODT 0 stays free
            // for smaller values.
            while (target == planned.odts.size() || int(planned.odts[target].used) + size > room(target)) {
                planned.odts.emplace_back();
                target = planned.odts.size() - 1;
            }
            PlannedOdt &odt = planned.odts[target];
            open_offset = odt.used;
            odt.entries.push_back({entry->address(), entry->extension(), entry->size()});
            odt.used += entry->size();
            // Taken anew after each push_back, because that may move the entries and leave the old
            // pointer dangling.
            open = &odt.entries.back();
            open_odt = target;
            entry->set_placement(uint32_t(target), open_offset);
        }
        // Read before the push, so the first list with entries gets DAQ number 0.
        list->set_daq_number(int32_t(plan.size()));
        list->set_odt_count(uint32_t(planned.odts.size()));
        plan.push_back(std::move(planned));
    }
    // With nothing to measure, the slave's present DAQ configuration is left untouched.
    if (plan.empty())
        return success;

    begin(cmd_free_daq);
    if ((code = transact()) != success)
        return code;
    begin(cmd_alloc_daq);
    put8(0);
    put16(uint32_t(plan.size()));
    if ((code = transact()) != success)
        return code;
    for (const PlannedList &planned : plan) {
        begin(cmd_alloc_odt);
        put8(0);
        put16(uint32_t(planned.list->daq_number()));
        put8(uint32_t(planned.odts.size()));
        if ((code = transact()) != success)
            return code;
    }
    for (const PlannedList &planned : plan) {
        for (size_t odt = 0; odt < planned.odts.size(); ++odt) {
            begin(cmd_alloc_odt_entry);
            put8(0);
            put16(uint32_t(planned.list->daq_number()));
            put8(uint32_t(odt));
            put8(uint32_t(planned.odts[odt].entries.size()));
            if ((code = transact()) != success)
                return code;
        }
    }
    for (const PlannedList &planned : plan) {
        const uint32_t daq = uint32_t(planned.list->daq_number());
        for (size_t odt = 0; odt < planned.odts.size(); ++odt) {
            // Set once per ODT: the slave moves the pointer on after each WRITE_DAQ. The entries
            // must go out in plan order, since the offsets given by set_placement assume it.
            begin(cmd_set_daq_ptr);
            put8(0);
            put16(daq);
            put8(uint32_t(odt));
            put8(0);
            if (tracing())
                log("XCP_CMD_SET_DAQ_PTR: daq=%d, odt=%d, odtentry=%d\n", int(daq), int(odt), 0);
            if ((code = transact()) != success)
                return code;
            for (const PlannedEntry &entry : planned.odts[odt].entries) {
                begin(cmd_write_daq);
                put8(0xFF);
                put8(entry.size);
                put8(entry.extension);
                put32(entry.address);
                if (tracing())
                    log("XCP_CMD_WRITE_DAQ: address=%d.%08x, size=%d, offset=%d\n", entry.extension, entry.address,
                        int(entry.size), 0xFF);
                if ((code = transact()) != success) {
                    report_refused_entry(*planned.list, entry.address, entry.extension, entry.size, code);
                    return code;
                }
            }
        }
    }
    for (const PlannedList &planned : plan) {
        begin(cmd_set_daq_list_mode);
        // The same mode goes to each list, because receive_message knows a single
        // m_timestamps_enabled for all of them.
        put8(list_mode);
        put16(uint32_t(planned.list->daq_number()));
        put16(planned.list->event_channel());
        put8(1);
        put8(0);
        if ((code = transact()) != success)
            return code;
    }
    for (const PlannedList &planned : plan) {
        begin(cmd_start_stop_daq_list);
        // Mode 2 only selects the list; the START_STOP_SYNCH at the end starts the selected ones
        // together.
        put8(2);
        put16(uint32_t(planned.list->daq_number()));
        if ((code = transact(2)) != success)
            return code;
        // Has to be read before the next command, whose answer takes over the response buffer.
        // Absolute ODT numbers are resolved with it.
        planned.list->set_first_pid(response()[1]);
        begin(cmd_get_daq_list_mode);
        put8(0);
        put16(uint32_t(planned.list->daq_number()));
        if ((code = transact(2)) != success)
            return code;
        if (tracing())
            log("XCP_CMD_GET_DAQ_LIST_MODE: mode=%02x\n", response()[1]);
    }
    // Comes last, so that placements and first PIDs are known for all lists before the slave is
    // told to send data.
    begin(cmd_start_stop_synch);
    put8(1);
    return transact();
}
