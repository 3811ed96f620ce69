#pragma once
// The LINbox cable on a CAN channel: the command exchange on the reserved
// identifiers 0x7F0 to 0x7FF with its waits and retries, the commands and the
// operations built on them, the cable start at bus on, the decoding of the
// cable's status frames and the timing analysis of a LIN frame from them.
//
// An exchange reads the channel itself: every frame it reads that is not the
// answer, the boot announcement or firmware debug text is kept, in order,
// for the receive loop (take_kept_frame), so no bus, status or wake-up frame
// is lost to a command.
#include "core/frames/vyr_can_message.h"

#include <cstdint>
#include <deque>

class VyrCanIf;

// The timing of one LIN frame in microseconds, as the script's
// structLinMessageInfo carries it.
struct LinFrameInfo
{
    int32_t break_length = 0;
    int32_t header_length = 0;
    int32_t frame_length = 0;
    int32_t slave_delay = 0;
    uint8_t csum = 0;
    int32_t bitrate = 0;
    int32_t byte_length = 0;
    int32_t break_bittimes = 0;
    int32_t byte_start[8] = {};
};

// The cable's status frames since the last LIN frame; times of arrival in ms
// (0: not arrived; an arrival at 0 counts as 1), values in timer ticks.
struct LinFrameStatistics
{
    uint32_t timing_at = 0, timing0_at = 0, synch_error_at = 0, timing_synch_at = 0, timing_data0_at = 0,
             timing_data1_at = 0;
    uint16_t break_length = 0;
    uint16_t frame_length = 0;
    uint8_t time_shift = 0;
    uint8_t checksum = 0;
    bool bit_error = false;
    uint32_t frame_start = 0;
    uint32_t header_length = 0; // the end of the frame on a hybrid channel
    uint8_t synch_error_code = 0;
    uint16_t synch_time[3] = {};
    uint16_t synch_length = 0;
    uint16_t byte_time[8] = {};
};

// A script event that a status frame raises: LinSynchError (key 1) or LinWakeup (key 2).
struct LinException
{
    uint32_t key = 0; // 0: none
    int32_t code = 0;
    int32_t break_length = 0; // microseconds
};

class LinboxCable
{
public:
    static constexpr uint32_t request_id = 0x7FF;
    static constexpr uint32_t answer_id = 0x7FE;
    static constexpr uint32_t boot_id = 0x7FD;
    static constexpr uint32_t timing_id = 0x7FC;
    static constexpr uint32_t synch_error_id = 0x7FA;
    static constexpr uint32_t rx_wakeup_id = 0x7F9;
    static constexpr uint32_t timing0_id = 0x7F8;
    static constexpr uint32_t timing_synch_id = 0x7F7;
    static constexpr uint32_t timing_data0_id = 0x7F6;
    static constexpr uint32_t timing_data1_id = 0x7F5;
    static constexpr uint32_t tx_wakeup_id = 0x7F4;
    static constexpr uint32_t debug_text_id = 0x7F2;
    static constexpr int min_bitrate = 1000;
    static constexpr int max_bitrate = 20000;

    enum Result { ok = 0, send_failed = -1, read_failed = -2, cable_refused = -3, no_answer = -4 };

    // How long the exchange waits; tests on a busy machine may lengthen them.
    struct Waits
    {
        int answer_ms = 100;
        int firmware_status_ms = 5;
        int debug_text_pause_ms = 10;
    };

    explicit LinboxCable(VyrCanIf &can) : m_can(can) {}

    // Clears the cable state and the statistics (channel start).
    void reset();
    void set_waits(const Waits &waits) { m_waits = waits; }

    // One command with its six argument bytes; answer gets the answer's 64
    // data bytes when given. A Result.
    int command(int command, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0, int a6 = 0,
                uint8_t *answer = nullptr);

    int check_cable();
    int firmware_status(bool verbose);
    int read_eeprom(bool verbose);
    // -1 for a bitrate outside min_bitrate to max_bitrate.
    int store_bitrate(int bitrate);
    int store_mode(int protocol_mode);
    // -1 for a bitrate outside min_bitrate to max_bitrate.
    int set_bitrate(int bitrate);
    int set_extra_break_time(int value);
    int set_break_length(int value);
    int set_message_mode(int identifier, int flags);
    int set_parameter(int id, int value);
    int reset_parameter(int id);
    int check_power();

    // The cable start at bus on for a channel of that transceiver type: 0, or
    // -1 after reporting the error line.
    int start(int transceiver_type);

    // A status frame (0x7F0-0x7FF) arrived: noted in the statistics; the
    // event it raises, if any.
    LinException decode_status_frame(const VyrCanMessage &frame, int transceiver_type);
    // The timing of a LIN frame received at `time` ms from the status frames
    // of the last 5 ms; false (info zeroed) without a TIMING frame among them.
    bool analyse_timing(uint32_t time, int transceiver_type, LinFrameInfo *info) const;
    void clear_statistics() { m_statistics = LinFrameStatistics(); }
    const LinFrameStatistics &statistics() const { return m_statistics; }

    // The oldest frame that an exchange read and kept for the receive loop.
    bool take_kept_frame(VyrCanMessage *frame);

    bool boot_loader_running() const { return m_boot_loader_running; }
    bool eeprom_read() const { return m_eeprom_read; }
    uint32_t eeprom_bit_time() const { return m_eeprom_bit_time; }
    int eeprom_bitrate() const { return m_eeprom_bitrate; }
    int eeprom_mode() const { return m_eeprom_mode; }
    int current_bitrate() const { return m_current_bitrate; }

private:
    // Reads every waiting frame of the exchange; false after a read error.
    bool read_exchange_frames(int command, uint8_t sequence, uint8_t *answer, int *result, bool *answered);

    VyrCanIf &m_can;
    Waits m_waits;
    uint8_t m_sequence = 0;
    bool m_boot_loader_running = false;
    bool m_eeprom_read = false;
    uint32_t m_eeprom_bit_time = 0;
    int m_eeprom_bitrate = 0;
    int m_current_bitrate = 0;
    int m_eeprom_mode = 0;
    LinFrameStatistics m_statistics;
    std::deque<VyrCanMessage> m_kept_frames;
};
