/*
 * Speaks CCP to an ECU as the master. Each operation builds a command in m_cro with begin(),
 * put8() and put_word(); transact() sends it and waits until receive() has placed the matching
 * reply in m_crm. Both buffers serve every command, so a reply's bytes must be used before the
 * next transact(). The inner steps return CCP codes, which finish() or result_of() turn into
 * master results. connect() comes first: until the slave accepts it, the other operations return
 * not_connected. setup_daq() writes the DAQ layout to the slave and records it in the lists, where
 * receive() needs it to dispatch DTOs.
 */
#include "diag/calibration/ccp_master.h"

#include "core/seed_key_handler.h"
#include "diag/calibration/daq_list.h"

#include <algorithm>
#include <cstring>

namespace {

struct NameRow
{
    int code;
    const char *name;
};
// Serves the trace only; a code without a row is still sent, under the placeholder name of
// command_name().
const NameRow command_rows[] = {
    {0x01, "CMD_CONNECT"},      {0x02, "CMD_SET_MTA"},        {0x03, "CMD_DNLOAD"},
    {0x04, "CMD_UPLOAD"},       {0x05, "CMD_TEST"},           {0x06, "CMD_START_STOP"},
    {0x07, "CMD_DISCONNECT"},   {0x08, "CMD_START_STOP_ALL"}, {0x09, "CMD_GET_ACTIVE_CAL_PAGE"},
    {0x0C, "CMD_SET_S_STATUS"}, {0x0D, "CMD_GET_S_STATUS"},   {0x0E, "CMD_BUILD_CHKSUM"},
    {0x0F, "CMD_SHORT_UP"},     {0x10, "CMD_CLEAR_MEMORY"},   {0x11, "CMD_SELECT_CAL_PAGE"},
    {0x12, "CMD_GET_SEED"},     {0x13, "CMD_UNLOCK"},         {0x14, "CMD_GET_DAQ_SIZE"},
    {0x15, "CMD_SET_DAQ_PTR"},  {0x16, "CMD_WRITE_DAQ"},      {0x17, "CMD_EXCHANGE_ID"},
    {0x18, "CMD_PROGRAM"},      {0x19, "CMD_MOVE"},           {0x1B, "CMD_GET_CCP_VERSION"},
    {0x20, "CMD_DIAG_SERVICE"}, {0x21, "CMD_ACTION_SERVICE"}, {0x22, "CMD_PROGRAM_6"},
    {0x23, "CMD_DNLOAD_6"},
};

// Holds the slave's own return codes and, in the last rows, those transact() makes up when no
// usable CRM came. The request codes, such as rc_key_request, map to ok because the slave did
// carry out the command.
const CalProtocolHandler::OutcomeRow return_rows[] = {
    {CcpMaster::rc_success, "Success", CalProtocolHandler::ok},
    {CcpMaster::rc_daq_processor_overload, "RcDaqProcessorOverload", CalProtocolHandler::protocol_error},
    {CcpMaster::rc_cmd_processor_busy, "RcCmdProcessorBusy", CalProtocolHandler::busy},
    {CcpMaster::rc_daq_processor_busy, "RcDaqProcessorBusy", CalProtocolHandler::busy},
    {CcpMaster::rc_internal_timeout, "RcInternalTimeout", CalProtocolHandler::timed_out},
    {CcpMaster::rc_key_request, "RcKeyRequest", CalProtocolHandler::ok},
    {CcpMaster::rc_session_status_request, "RcSessionStatusRequest", CalProtocolHandler::ok},
    {CcpMaster::rc_cold_start_request, "RcColdStartRequest", CalProtocolHandler::ok},
    {CcpMaster::rc_cal_data_init_request, "RcCalDataInitRequest", CalProtocolHandler::ok},
    {CcpMaster::rc_daq_list_init_request, "RcDaqListInitRequest", CalProtocolHandler::ok},
    {CcpMaster::rc_code_update_request, "RcCodeUpdateRequest", CalProtocolHandler::ok},
    {CcpMaster::rc_unknown_command, "RcUnkownCommand", CalProtocolHandler::protocol_error},
    {CcpMaster::rc_command_syntax, "RcCommandSyntax", CalProtocolHandler::protocol_error},
    {CcpMaster::rc_parameters_out_of_range, "RcParametersOutOfRange", CalProtocolHandler::out_of_range},
    {CcpMaster::rc_access_denied, "RcAccessDenied", CalProtocolHandler::access_denied},
    {CcpMaster::rc_overload, "RcOverload", CalProtocolHandler::protocol_error},
    {CcpMaster::rc_access_locked, "RcAccessLocked", CalProtocolHandler::access_denied},
    {CcpMaster::rc_res_fun_not_available, "RcResFunNotAvailable", CalProtocolHandler::protocol_error},
    {CcpMaster::rc_timeout, "Timeout", CalProtocolHandler::timed_out},
    {CcpMaster::rc_protocol_error, "ProtocolError", CalProtocolHandler::protocol_error},
    {CcpMaster::rc_tx_error, "TxError", CalProtocolHandler::transmit_error},
    {CcpMaster::rc_not_connected, "Not Connected", CalProtocolHandler::not_connected},
};

// Bytes of a CRM in front of its data: PID, return code, counter.
constexpr int crm_header = 3;
// Bytes of a DTO in front of its data: the PID.
constexpr uint32_t dto_header = 1;

} // namespace

CcpMaster::CcpMaster()
{
    reset();
}

CcpMaster::~CcpMaster() = default;

const char *CcpMaster::command_name(int code)
{
    for (const NameRow &row : command_rows)
        if (row.code == code)
            return row.name;
    return "<UNKONWN>";
}

const char *CcpMaster::return_name(int code)
{
    const OutcomeRow *row = find_outcome(return_rows, code);
    return row ? row->name : "<UNKNOWN>";
}

int CcpMaster::result_of(int code)
{
    // A return code of no row still tells of a failure.
    const OutcomeRow *row = find_outcome(return_rows, code);
    return row ? row->result : protocol_error;
}

void CcpMaster::reset()
{
    m_station_address = default_station_address;
    m_byte_order = intel;
    m_seed_key_enabled = false;
    m_cro_length = 0;
    m_crm_length = 0;
    m_counter = 0;
    m_expected_counter = 0;
    m_identification.clear();
    m_has_identification = false;
    std::memset(m_seed, 0, sizeof m_seed);
    // Upload pieces and the DAQ layout are sized from these base-class limits, so they must be set
    // before either runs.
    m_max_cto = frame_size;
    m_max_dto = frame_size;
    m_trace_daq = true;
    m_trace_frames = true;
    m_connected = false;
    m_busy = false;
}

const char *CcpMaster::identification(int) const
{
    // Null until do_exchange_id() has stored a text; a text that starts with a zero byte gives an
    // empty string, not null.
    return m_has_identification ? m_identification.c_str() : nullptr;
}

// ---------------------------------------------------------------- commands

void CcpMaster::begin(uint8_t code)
{
    m_cro[0] = code;
    // Holds the place of the counter, which transact() fills in just before sending; parameters
    // therefore start at byte 2.
    m_cro[1] = 0;
    m_cro_length = 2;
}

void CcpMaster::put8(uint32_t value)
{
    // Keeps the low byte of the value, which is why callers shift a 16-bit address by 8 for its
    // second byte. Bytes beyond the frame are dropped without a sign.
    if (m_cro_length < frame_size)
        m_cro[m_cro_length++] = uint8_t(value);
}

void CcpMaster::put_word(int count, uint32_t value)
{
    // A word goes in whole or not at all, so a frame never carries half an address.
    if (m_cro_length + count > frame_size)
        return;
    put_ordered(m_cro + m_cro_length, count, value, m_byte_order == motorola);
    m_cro_length += count;
}

void CcpMaster::pad()
{
    while (m_cro_length < frame_size)
        put8(0);
}

int CcpMaster::transact(int min_length)
{
    m_cro[1] = m_counter;
    // Set before the send, because receive() may compare a reply with it before send_command()
    // returns. If command 7 timed out and 8 is under way, a late CRM carrying 7 does not match.
    m_expected_counter = m_counter;
    ++m_counter;

    int code = rc_success;
    const Exchange exchange = send_command(m_cro, m_cro_length, !dry_run());
    if (exchange.sent != 0) {
        code = exchange.sent == transmit_error ? rc_tx_error : rc_protocol_error;
    } else if (dry_run()) {
        // A dry run reads an all-zero reply as success. Thus do_exchange_id() finds length 0 and
        // stops, do_seed_and_key() finds the resource unlocked, and uploads yield zeros.
        std::memset(m_crm, 0, sizeof m_crm);
        m_crm_length = frame_size;
    } else if (exchange.waited != 0) {
        // Wait results are turned back into CCP codes so that callers and the trace deal with one
        // kind of code. The base wait_response() yields only ok or timed_out; the other cases
        // serve an override.
        switch (exchange.waited) {
        case timed_out:
            code = rc_timeout;
            break;
        case busy:
            code = rc_cmd_processor_busy;
            break;
        case not_connected:
            code = rc_not_connected;
            break;
        case access_denied:
            code = rc_access_denied;
            break;
        case out_of_range:
            code = rc_parameters_out_of_range;
            break;
        case transmit_error:
            code = rc_tx_error;
            break;
        default:
            code = rc_protocol_error;
            break;
        }
    } else {
        // Byte 1 of a CRM is the slave's return code. The length test below applies only to
        // success, so a short refusal keeps its own code.
        code = m_crm[0] == pid_crm ? int(m_crm[1]) : int(rc_protocol_error);
        // A CRM that reports success must hold the data the command reads.
        if (!failed(code) && m_crm_length < min_length)
            code = rc_protocol_error;
    }

    if (m_trace_frames && log_sink())
        log_command("CCP", command_name(m_cro[0]), m_cro, m_cro_length, return_name(code));
    return code;
}

int CcpMaster::finish(int code)
{
    // Each operation that sets m_busy must leave through here, or is_busy() would stay true after
    // it.
    m_busy = false;
    return result_of(code);
}

// ---------------------------------------------------------------- receive

int CcpMaster::receive(uint32_t id, const uint8_t *data, int length)
{
    // At least four bytes are left after this test, so the PID, return code and counter can be
    // read without further checks.
    if (length <= crm_header || length > int(max_dto()))
        return protocol_error;
    if (data[0] == pid_crm) {
        // Skipped unless it answers the command in flight: a late CRM of an
        // earlier command must neither end the wait nor fill the CRM.
        if (data[2] == m_expected_counter.load())
            hand_over_response(data, length, m_crm, int(sizeof m_crm), &m_crm_length);
        return ok;
    }
    const uint32_t pid = data[0];
    for (const std::unique_ptr<DaqList> &list : daq_lists()) {
        // The distance from the first PID is the ODT number: with first PID 10 and 3 ODTs the list
        // takes PIDs 10 to 12, and PID 11 is ODT 1. The smaller-than test must precede the
        // unsigned subtraction, which would wrap. A list with ODT count 0 matches nothing, and a
        // frame goes to each list that matches.
        if (!list->receives(id) || pid < list->first_pid() || pid - list->first_pid() >= list->odt_count())
            continue;
        // The entries' offsets count from the frame's first byte, the PID.
        list->dispatch_odt(pid - list->first_pid(), data, length);
    }
    return ok;
}

// ---------------------------------------------------------------- session

int CcpMaster::do_connect()
{
    begin(cmd_connect);
    // The station address goes low byte first whatever m_byte_order says, hence two put8() instead
    // of put_word().
    put8(m_station_address);
    put8(m_station_address >> 8);
    const int code = transact();
    if (failed(code))
        return code;
    // Set as soon as the slave accepts CONNECT, so disconnect() can still end a session whose
    // identification or unlock failed.
    m_connected = true;
    if (tracing())
        log("CCP_CONNECT: ->Success\n");
    return code;
}

int CcpMaster::do_exchange_id()
{
    begin(cmd_exchange_id);
    pad();
    int code = transact(crm_header + 1);
    if (failed(code))
        return code;
    const uint32_t length = m_crm[3];
    // The slave has no text to offer: a success, with the identification left as it was.
    if (length == 0)
        return code;
    std::string text(length, '\0');
    // No SET_MTA is needed: in CCP the slave points its MTA at the text when it answers
    // EXCHANGE_ID. A command that moves the MTA in between would make this read something else.
    code = upload_from_mta(length, reinterpret_cast<uint8_t *>(text.data()));
    if (failed(code))
        return code;
    // The text ends at its first zero byte.
    text.resize(std::strlen(text.c_str()));
    m_identification = std::move(text);
    m_has_identification = true;
    if (tracing())
        log("CCP_ID: length=%d, str='%s'\n", int(length), m_identification.c_str());
    return code;
}

int CcpMaster::do_seed_and_key()
{
    begin(cmd_get_seed);
    put8(resource_daq);
    pad();
    // Five data bytes are read: the protection status and the four seed bytes.
    int code = transact(crm_header + 5);
    if (failed(code))
        return code;
    const bool locked = m_crm[3] != 0;
    std::memcpy(m_seed, m_crm + 4, sizeof m_seed);
    if (tracing())
        log("seed=(%02x %02x %02x %02x), locked=%d\n", m_seed[0], m_seed[1], m_seed[2], m_seed[3], locked);
    // The slave does not protect the DAQ resource at present, so there is nothing to unlock.
    if (!locked)
        return code;
    uint8_t key[4] = {};
    if (SeedKeyHandler *handler = seed_key_handler()) {
        uint16_t key_length = 0;
        handler->compute_key(m_seed, sizeof m_seed, key, sizeof key, &key_length);
        if (tracing())
            log("key=(%02x,%02x,%02x,%02x)\n", key[0], key[1], key[2], key[3]);
    }
    begin(cmd_unlock);
    for (uint8_t byte : key)
        put8(byte);
    pad();
    return transact();
}

int CcpMaster::connect()
{
    m_busy = true;
    int code = do_connect();
    if (!failed(code))
        code = do_exchange_id();
    // Tests the mapped result, so a request code such as rc_key_request from the step before still
    // leads to the unlock.
    if (result_of(code) == ok && m_seed_key_enabled)
        code = do_seed_and_key();
    return finish(code);
}

int CcpMaster::disconnect()
{
    if (!m_connected)
        return not_connected;
    m_busy = true;
    if (!daq_lists().empty()) {
        // Stop the DAQ; the session ends even when the slave refuses that.
        begin(cmd_start_stop);
        // Padding supplies the parameters as zeros; mode 0 means stop, where run_daq_setup() sends
        // 1 for start.
        pad();
        transact();
    }
    begin(cmd_disconnect);
    // In CCP 1 ends the session, while 0 would only suspend it; the next byte is filler.
    put8(0x01);
    put8(0x00);
    put8(m_station_address);
    put8(m_station_address >> 8);
    pad();
    const int code = transact();
    // Cleared even when the slave did not answer, so the other operations are refused until a new
    // connect().
    m_connected = false;
    return finish(code);
}

int CcpMaster::check_session()
{
    if (!m_connected)
        return not_connected;
    m_busy = true;
    begin(cmd_get_s_status);
    pad();
    // The status bytes are not looked at: any CRM reporting success proves the slave alive. A
    // failure leaves m_connected as it is, and the caller decides what follows.
    return finish(transact());
}

// ---------------------------------------------------------------- memory

int CcpMaster::set_mta(uint32_t address, uint8_t extension)
{
    begin(cmd_set_mta);
    // Selects MTA number 0, the pointer that UPLOAD and DNLOAD work on.
    put8(0);
    put8(extension);
    put_word(4, address);
    return transact();
}

int CcpMaster::upload_from_mta(uint32_t length, uint8_t *buffer)
{
    for (uint32_t done = 0; done < length;) {
        // The slave moves its MTA on by each piece, so no address is sent here. With a DTO limit
        // of 8 a CRM holds 5 data bytes, and 12 bytes come as 5, 5 and 2. After a failure the
        // buffer keeps the pieces read so far.
        const uint32_t piece = std::min(length - done, max_dto() - crm_header);
        begin(cmd_upload);
        put8(piece);
        pad();
        const int code = transact(int(crm_header + piece));
        if (failed(code))
            return code;
        std::memcpy(buffer + done, m_crm + crm_header, piece);
        done += piece;
    }
    return rc_success;
}

int CcpMaster::upload(uint32_t address, uint8_t extension, uint32_t length, uint8_t *buffer)
{
    if (!m_connected)
        return not_connected;
    m_busy = true;
    // With a DTO limit of 8 this is 5: a read of 5 bytes costs one command, a read of 6 takes
    // SET_MTA and two UPLOADs.
    const uint32_t short_up_limit = max_dto() - crm_header;
    if (length > short_up_limit) {
        int code = set_mta(address, extension);
        if (!failed(code))
            code = upload_from_mta(length, buffer);
        return finish(code);
    }
    if (length == 0)
        return finish(rc_success);
    // What one CRM holds takes one SHORT_UP.
    begin(cmd_short_up);
    put8(length);
    put8(extension);
    put_word(4, address);
    const int code = transact(int(crm_header + length));
    if (!failed(code))
        std::memcpy(buffer, m_crm + crm_header, length);
    return finish(code);
}

int CcpMaster::download(uint32_t address, uint8_t extension, uint32_t length, const uint8_t *data)
{
    if (!m_connected)
        return not_connected;
    m_busy = true;
    int code = set_mta(address, extension);
    uint32_t done = 0;
    // DNLOAD_6 has no length byte and fills the frame with data; the slave advances its MTA after
    // each. 14 bytes go as 6, 6 and a DNLOAD of 2. `done` never passes `length`, so the
    // subtraction cannot wrap.
    for (; !failed(code) && length - done >= 6; done += 6) {
        begin(cmd_dnload_6);
        for (uint32_t i = 0; i < 6; ++i)
            put8(data[done + i]);
        code = transact();
    }
    if (!failed(code) && done < length) {
        begin(cmd_dnload);
        // One to five bytes are left here, which fit behind the code, counter and length in an
        // 8-byte frame.
        put8(length - done);
        for (; done < length; ++done)
            put8(data[done]);
        pad();
        code = transact();
    }
    return finish(code);
}

// ---------------------------------------------------------------- DAQ

int CcpMaster::setup_daq()
{
    if (!m_connected)
        return not_connected;
    return result_of(run_daq_setup());
}

// Lays out the lists in the slave in a fixed order: check the sizes, clear the session status,
// write each list, set the DAQ status, then start the lists. The first failure ends it with that
// code, and what was already written or started is not undone.
int CcpMaster::run_daq_setup()
{
    // A value must fit one DTO behind its PID; none may be empty.
    for (const std::unique_ptr<DaqList> &list : daq_lists()) {
        // Until its new layout is complete, the list matches no DTO in receive().
        list->set_odt_count(0);
        for (const std::unique_ptr<DaqOdtEntry> &entry : list->entries())
            if (entry->size() == 0 || entry->size() > max_dto() - dto_header)
                return rc_parameters_out_of_range;
    }

    begin(cmd_set_s_status);
    put8(0);
    pad();
    int code = transact();
    if (failed(code))
        return code;

    int32_t number = 0;
    for (const std::unique_ptr<DaqList> &list : daq_lists()) {
        if (list->entries().empty())
            continue;
        // A list with its own number resets the count, and the following ones go on from there:
        // -1, 4, -1 become 0, 4, 5. An empty list uses up no number.
        if (list->daq_number() >= 0)
            number = list->daq_number();
        begin(cmd_get_daq_size);
        put8(uint32_t(number));
        put8(0);
        put_word(4, list->receive_id());
        if (failed(code = transact(crm_header + 2)))
            return code;
        if (tracing())
            log("CCP_GET_DAQ_SIZE: daq_size=%d, first_pid=%d\n", m_crm[3], m_crm[4]);
        // The slave chooses the PID of ODT 0 unless the list fixes it; receive() recognises the
        // list's frames by it.
        if (!list->first_pid_fixed())
            list->set_first_pid(m_crm[4]);
        list->set_daq_number(number);

        // Entries in address order, each in the current ODT while it fits
        // behind the PID, else at the start of the next.
        uint32_t odt = 0;
        uint32_t element = 0;
        uint32_t position = dto_header;
        for (const std::unique_ptr<DaqOdtEntry> &entry : list->entries()) {
            // With a DTO limit of 8, sizes 4, 2, 4 get positions 1 and 5 in ODT 0; the third would
            // end at 11 and so opens ODT 1 at position 1. It is sure to fit there, as the check at
            // the top limits a value to 7 bytes.
            if (position + entry->size() > max_dto()) {
                ++odt;
                element = 0;
                position = dto_header;
            }
            // WRITE_DAQ names no target, so the pointer must be set right before each one.
            begin(cmd_set_daq_ptr);
            put8(uint32_t(number));
            put8(odt);
            put8(element);
            pad();
            if (tracing())
                log("CCP_SET_DAQ_PTR: daq_list_number=%d, odt_number=%d, odt_entry_number=%d\n", int(number), int(odt),
                    int(element));
            if (failed(code = transact()))
                return code;
            // Each value with its own extension: the ECU may have several address spaces.
            begin(cmd_write_daq);
            put8(entry->size());
            put8(entry->extension());
            put_word(4, entry->address());
            if (tracing())
                log("CCP_WRITE_DAQ: size=%d, address=%04x, address_ext=%d\n", int(entry->size()), entry->address(),
                    entry->extension());
            if (failed(code = transact()))
                return code;
            // Recorded only once the slave has accepted the entry; the position counts the PID, as
            // dispatch_odt() gets the whole frame.
            entry->set_placement(odt, position);
            position += entry->size();
            ++element;
        }
        // `odt` is the index of the last ODT used, so the count is one more. From here receive()
        // accepts the list's PIDs.
        list->set_odt_count(odt + 1);
        ++number;
    }

    begin(cmd_set_s_status);
    put8(status_daq);
    pad();
    if (failed(code = transact()))
        return code;

    for (const std::unique_ptr<DaqList> &list : daq_lists()) {
        // Still 0 only for a list without entries, which was skipped above and has nothing to
        // start.
        if (list->odt_count() == 0)
            continue;
        // START_STOP takes the last ODT's number, not the count: 2 ODTs give 1.
        const uint32_t last_odt = list->odt_count() - 1;
        begin(cmd_start_stop);
        put8(1);
        put8(uint32_t(list->daq_number()));
        put8(last_odt);
        put8(list->event_channel());
        // Prescaler 1 samples the list on each event of its channel.
        put_word(2, 1);
        if (tracing())
            log("CCP_START/STOP: mode=%d, daq=%d, last_odt=%d, evtch=%d, prescaler=%d\n", 1, list->daq_number(),
                int(last_odt), int(list->event_channel()), 1);
        if (failed(code = transact()))
            return code;
    }
    return rc_success;
}
