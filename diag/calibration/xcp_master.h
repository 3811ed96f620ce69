#pragma once
// The XCP master: opens a session (connect, identification, seed and key),
// reads and writes ECU memory, and configures and starts DAQ lists whose
// packets it hands to their measured values. It knows no medium: the
// interface's subclass sends each command packet and feeds every packet the
// ECU sends to receive(). A packet may carry a transport header (the LEN and
// CTR fields of XCP on Ethernet); on CAN both have length 0.
//
// Multi-byte parameters and response fields are in the slave's byte order;
// the transport header and the DAQ field of DAQ packets are always low byte
// first.
#include "diag/calibration/cal_protocol_handler.h"

#include <atomic>
#include <cstdint>
#include <string>

class XcpMaster : public CalProtocolHandler
{
public:
    // The outcome of one command, as the trace prints it: success, the
    // master's own failures, or 256 + the error code of the slave's error packet.
    enum Error {
        success = 0,
        timeout = 1,
        protocol_error_code = 2,
        tx_error = 3,
        slave_error = 256,
    };
    // The slave's error codes (added to slave_error).
    enum SlaveError {
        err_cmd_synch = 0x00,
        err_cmd_busy = 0x10,
        err_daq_active = 0x11,
        err_pgm_active = 0x12,
        err_cmd_unknown = 0x20,
        err_cmd_syntax = 0x21,
        err_out_of_range = 0x22,
        err_write_protected = 0x23,
        err_access_denied = 0x24,
        err_access_locked = 0x25,
        err_page_not_valid = 0x26,
        err_mode_not_valid = 0x27,
        err_segment_not_valid = 0x28,
        err_sequence = 0x29,
        err_daq_config = 0x2A,
        err_memory_overflow = 0x30,
        err_generic = 0x31,
        err_verify = 0x32,
        err_resource_temporarily_not_accessible = 0x33,
        err_subcommand_unknown = 0x34,
    };
    enum Command : uint8_t {
        cmd_connect = 0xFF,
        cmd_disconnect = 0xFE,
        cmd_get_status = 0xFD,
        cmd_get_comm_mode_info = 0xFB,
        cmd_synch = 0xFC,
        cmd_get_id = 0xFA,
        cmd_get_seed = 0xF8,
        cmd_unlock = 0xF7,
        cmd_set_mta = 0xF6,
        cmd_upload = 0xF5,
        cmd_short_upload = 0xF4,
        cmd_download = 0xF0,
        cmd_short_download = 0xED,
        cmd_set_daq_ptr = 0xE2,
        cmd_write_daq = 0xE1,
        cmd_set_daq_list_mode = 0xE0,
        cmd_get_daq_list_mode = 0xDF,
        cmd_start_stop_daq_list = 0xDE,
        cmd_start_stop_synch = 0xDD,
        cmd_get_daq_processor_info = 0xDA,
        cmd_get_daq_resolution_info = 0xD9,
        cmd_free_daq = 0xD6,
        cmd_alloc_daq = 0xD5,
        cmd_alloc_odt = 0xD4,
        cmd_alloc_odt_entry = 0xD3,
    };
    // How a DAQ packet names its list (bits 6-7 of the DAQ key byte).
    enum IdentificationType {
        absolute_odt = 0,
        relative_odt_daq_byte = 1,
        relative_odt_daq_word = 2,
        relative_odt_daq_word_aligned = 3,
    };
    enum ByteOrder { intel = 0, motorola = 1 };
    // The largest packet receive() takes, transport header included.
    static constexpr int response_capacity = 4096;
    // GET_ID texts are cut to this length.
    static constexpr uint32_t max_id_length = 131072;
    // The identification texts that connect asks for (GET_ID types 0 to 3).
    static constexpr int id_text_count = 4;

    // `transport_kind` is the description model's transport type (1 CAN, 5 UDP).
    explicit XcpMaster(int transport_kind);
    ~XcpMaster() override;

    // Name of an outcome code (the table the trace prints).
    static const char *error_name(int code);
    // The master result (CalProtocolHandler::Result) of an outcome code.
    static int result_of(int code);
    // Name of a command code; "<UNKONWN>" below 0xC8.
    static const char *command_name(int code);

    // Field sizes of the transport header: 0, 1, 2 or 4 bytes each.
    void set_transport(int kind, int ctr_size, int len_size);
    int transport_kind() const { return m_transport_kind; }
    // 0 Intel, 1 Motorola; CONNECT overwrites it with the slave's.
    void set_byte_order(int order) { m_byte_order = order; }
    int byte_order() const { return m_byte_order; }
    // All fields to their start values, the texts, the seed and the key dropped.
    void reset();

    int header_size() const override { return m_header_size; }
    int identification_size() const override { return m_identification_size; }
    // A packet from the slave (a datagram may hold several, each behind its
    // own transport header): a response is handed to the waiting command,
    // DAQ data to the entries of the list it belongs to. -3 for a packet that
    // is too long, holds no byte behind its header or whose LEN passes its end.
    int receive(uint32_t id, const uint8_t *data, int length) override;

    int connect() override;
    int disconnect() override;
    int upload(uint32_t address, uint8_t extension, uint32_t length, uint8_t *buffer) override;
    int download(uint32_t address, uint8_t extension, uint32_t length, const uint8_t *data) override;
    int setup_daq() override;
    // GET_STATUS.
    int check_session() override;

    // GET_STATUS: reads the session and protection status.
    int get_status() { return result_of(do_get_status()); }

    // The GET_ID text of that type (0 to 3), empty when none came.
    const std::string &id_text(int type) const { return m_id_texts[type]; }
    // Whether setup_daq asks for timestamps when the slave offers them.
    void set_want_timestamps(bool want) { m_want_timestamps = want; }
    bool timestamps_enabled() const { return m_timestamps_enabled; }
    int identification_type() const { return m_identification_type; }
    uint8_t resource() const { return m_resource; }
    uint8_t session_status() const { return m_session_status; }
    uint8_t protection_status() const { return m_protection_status; }
    uint32_t address_granularity() const { return m_address_granularity; }
    uint32_t packet_counter() const { return m_ctr; }
    const std::string &seed() const { return m_seed; }

private:
    // Building and running one command.
    void begin(uint8_t code);
    void put8(uint32_t value);
    void put16(uint32_t value);
    void put32(uint32_t value);
    void put_bytes(const uint8_t *bytes, uint32_t count);
    // Sends the command and waits for its response; a positive response
    // shorter than `min_response` bytes, longer than the slave's max CTO, or,
    // with a LEN field, longer than `asked_response` bytes (when given) and
    // their fill to a multiple of four is a protocol error. Answers the
    // outcome code.
    // After a command of a session timed out, the slave may still answer it,
    // and that late answer would be taken for the next command's: no command
    // but SYNCH is sent until a SYNCH is answered (a time-out when it is not).
    int transact(int min_response = 1, int asked_response = 0);
    // SYNCH: the slave answers it with ERR_CMD_SYNCH after any answer it still
    // owed, and every response before that one is dropped. True when it came.
    bool resynchronise();
    // Warns on the log sink of a response longer than `longest` bytes.
    void report_long_response(int longest) const;
    // An error line naming the objects of a DAQ list whose ODT entry the
    // slave refused (WRITE_DAQ answered with `code`), with its address.
    void report_refused_entry(const DaqList &list, uint32_t address, uint8_t extension, uint32_t size,
                              int code) const;
    uint32_t field16(int offset) const;
    uint32_t field32(int offset) const;
    int response_payload_length() const { return m_response_length - m_header_size; }
    const uint8_t *response() const { return m_response_buffer + m_header_size; }

    int receive_message(uint32_t id, const uint8_t *packet, int length);

    int do_connect();
    int do_get_id(int type);
    int do_get_comm_mode_info();
    int do_get_status();
    int do_get_seed(uint8_t resource);
    int do_unlock();
    // UPLOAD from the MTA the slave holds, in pieces.
    int upload_from_mta(uint32_t length, uint8_t *buffer);
    int do_get_daq_processor_info();
    int do_get_daq_resolution_info();
    int run_daq_setup();
    // Trace lines of a decoded response, with trace DAQ on.
    bool tracing() const { return m_trace_daq && log_sink(); }
    // A trace line for each resource whose bit is set.
    void log_resource_names(uint8_t resources);

    int m_transport_kind;
    int m_len_size = 2;
    int m_ctr_size = 2;
    int m_header_size = 4;
    uint32_t m_ctr = 0;
    // False from a time-out in the session until a SYNCH is answered.
    bool m_in_step = true;
    // While SYNCH waits, the receive thread takes ERR_CMD_SYNCH alone; at any
    // other time it drops it (the late answer to an earlier SYNCH).
    std::atomic<bool> m_awaiting_synch{false};

    // The command being built: header space, then the payload.
    uint8_t m_command[8 + 256] = {};
    int m_payload_length = 0;
    uint8_t m_response_buffer[response_capacity] = {};
    int m_response_length = 0;

    int m_byte_order = intel;
    bool m_want_timestamps = true;
    // CONNECT
    uint8_t m_resource = 0;
    uint32_t m_address_granularity = 1;
    bool m_optional_comm_mode = false;
    uint8_t m_protocol_version = 0;
    uint8_t m_transport_version = 0;
    // GET_COMM_MODE_INFO
    bool m_interleaved_mode = false;
    bool m_master_block_mode = false;
    uint8_t m_max_bs = 0;
    uint8_t m_min_st = 0;
    uint8_t m_queue_size = 0;
    uint8_t m_driver_version = 0;
    // GET_STATUS
    uint8_t m_session_status = 0;
    uint8_t m_protection_status = 0;
    uint32_t m_session_configuration = 0;
    // GET_DAQ_PROCESSOR_INFO
    uint8_t m_daq_properties = 0;
    uint32_t m_max_daq = 0;
    uint32_t m_max_event_channel = 0;
    uint8_t m_min_daq = 0;
    uint8_t m_daq_key = 0;
    int m_identification_type = absolute_odt;
    int m_identification_size = 1;
    int m_optimisation_type = 0;
    // GET_DAQ_RESOLUTION_INFO
    uint8_t m_granularity_daq = 0;
    uint8_t m_max_entry_size_daq = 0;
    uint8_t m_granularity_stim = 0;
    uint8_t m_max_entry_size_stim = 0;
    int m_timestamp_size = 0;
    bool m_timestamp_fixed = true;
    int m_timestamp_unit = 6;
    uint32_t m_timestamp_ticks = 1;
    bool m_timestamps_enabled = false;

    std::string m_id_texts[id_text_count];
    std::string m_seed;
    std::string m_key;
};
