#pragma once
// The CCP master (CAN Calibration Protocol 2.1): command receive objects
// (CRO, at most 8 bytes) go out through the interface's subclass (`send`);
// command return messages (CRM, PID 0xFF) and data transmission objects (DTO,
// PID below 0xFF) come back through receive(). It opens a session (CONNECT,
// EXCHANGE_ID, optional seed and key), reads and writes ECU memory and
// configures and starts DAQ lists.
//
// Each CRO carries a command counter in byte 1, which the slave's CRM
// repeats in byte 2: only the CRM with the counter of the command in flight
// ends its wait, so late CRMs of earlier commands are skipped, and a command
// waits one response time-out however many of those come.
#include "diag/calibration/cal_protocol_handler.h"

#include <atomic>
#include <cstdint>
#include <string>

class CcpMaster : public CalProtocolHandler
{
public:
    // The CRM's return codes and the master's own (113 to 116).
    enum ReturnCode {
        rc_success = 0x00,
        rc_daq_processor_overload = 0x01,
        rc_cmd_processor_busy = 0x10,
        rc_daq_processor_busy = 0x11,
        rc_internal_timeout = 0x12,
        rc_key_request = 0x18,
        rc_session_status_request = 0x19,
        rc_cold_start_request = 0x20,
        rc_cal_data_init_request = 0x21,
        rc_daq_list_init_request = 0x22,
        rc_code_update_request = 0x23,
        rc_unknown_command = 0x30,
        rc_command_syntax = 0x31,
        rc_parameters_out_of_range = 0x32,
        rc_access_denied = 0x33,
        rc_overload = 0x34,
        rc_access_locked = 0x35,
        rc_res_fun_not_available = 0x36,
        rc_timeout = 113,
        rc_protocol_error = 114,
        rc_tx_error = 115,
        rc_not_connected = 116,
    };
    enum Command : uint8_t {
        cmd_connect = 0x01,
        cmd_set_mta = 0x02,
        cmd_dnload = 0x03,
        cmd_upload = 0x04,
        cmd_start_stop = 0x06,
        cmd_disconnect = 0x07,
        cmd_set_s_status = 0x0C,
        cmd_get_s_status = 0x0D,
        cmd_short_up = 0x0F,
        cmd_get_seed = 0x12,
        cmd_unlock = 0x13,
        cmd_get_daq_size = 0x14,
        cmd_set_daq_ptr = 0x15,
        cmd_write_daq = 0x16,
        cmd_exchange_id = 0x17,
        cmd_dnload_6 = 0x23,
    };
    enum ByteOrder { intel = 0, motorola = 1 };
    static constexpr uint8_t pid_crm = 0xFF;
    static constexpr uint16_t default_station_address = 0x1234;
    // Session status bits of SET_S_STATUS.
    static constexpr uint8_t status_daq = 0x02;
    // The resource that connect unlocks.
    static constexpr uint8_t resource_daq = 0x02;
    static constexpr int frame_size = 8;

    CcpMaster();
    ~CcpMaster() override;

    // Name of a command code; "<UNKONWN>" for a code of no row.
    static const char *command_name(int code);
    // Name of a return code; "<UNKNOWN>" for a code of no row.
    static const char *return_name(int code);
    // The master result (CalProtocolHandler::Result) of a return code; a
    // code of no row is a protocol error.
    static int result_of(int code);
    // Whether the return code ends the operation (the slave's requests do not).
    static bool failed(int code) { return result_of(code) != ok; }

    // All fields to their start values; the identification dropped.
    void reset();
    // Sent low byte first in CONNECT and DISCONNECT.
    void set_station_address(uint16_t address) { m_station_address = address; }
    uint16_t station_address() const { return m_station_address; }
    // Byte order of addresses and other multi-byte parameters: 0 Intel, 1 Motorola.
    void set_byte_order(int order) { m_byte_order = order; }
    int byte_order() const { return m_byte_order; }
    // When set, connect unlocks the DAQ resource by GET_SEED and UNLOCK.
    void set_seed_key_enabled(bool enabled) { m_seed_key_enabled = enabled; }
    bool seed_key_enabled() const { return m_seed_key_enabled; }

    int header_size() const override { return 1; }
    int identification_size() const override { return 0; }
    // A frame from the ECU: a CRM goes to the waiting command when it carries
    // the command's counter, a DTO to the entries of the lists it belongs to.
    // -3 for a frame of 3 bytes or less or longer than max DTO.
    int receive(uint32_t id, const uint8_t *data, int length) override;

    int connect() override;
    int disconnect() override;
    int upload(uint32_t address, uint8_t extension, uint32_t length, uint8_t *buffer) override;
    int download(uint32_t address, uint8_t extension, uint32_t length, const uint8_t *data) override;
    int setup_daq() override;
    // GET_S_STATUS.
    int check_session() override;
    // The EXCHANGE_ID text, whatever the index; null before one came.
    const char *identification(int index) const override;

    // The last CRM (zeros after a dry-run command) and its length.
    const uint8_t *crm() const { return m_crm; }
    int crm_length() const { return m_crm_length; }
    // The counter the next CRO carries.
    uint8_t command_counter() const { return m_counter; }
    // The seed of the last GET_SEED.
    const uint8_t *seed() const { return m_seed; }

private:
    void begin(uint8_t code);
    void put8(uint32_t value);
    // The low `count` bytes of the value, in the slave's byte order.
    void put_word(int count, uint32_t value);
    // Fills the CRO with zeros up to its 8 bytes.
    void pad();
    // Sends the CRO and waits for its CRM; a positive CRM shorter than
    // `min_length` bytes is a protocol error. Answers the return code.
    int transact(int min_length = 3);
    // Ends a busy operation with its master result.
    int finish(int code);

    int do_connect();
    int do_exchange_id();
    int do_seed_and_key();
    // UPLOAD from the MTA the slave holds, in pieces of at most max DTO - 3 bytes.
    int upload_from_mta(uint32_t length, uint8_t *buffer);
    int set_mta(uint32_t address, uint8_t extension);
    int run_daq_setup();
    // Trace lines of the session and the DAQ set-up, with trace DAQ on.
    bool tracing() const { return m_trace_daq && log_sink(); }

    uint16_t m_station_address = default_station_address;
    int m_byte_order = intel;
    bool m_seed_key_enabled = false;

    uint8_t m_cro[frame_size] = {};
    int m_cro_length = 0;
    uint8_t m_crm[frame_size] = {};
    int m_crm_length = 0;
    uint8_t m_counter = 0;
    // The counter of the command in flight, read by the receive path.
    std::atomic<uint8_t> m_expected_counter{0};

    std::string m_identification;
    bool m_has_identification = false;
    uint8_t m_seed[4] = {};
};
