/*
 * Runs request and answer exchanges with the cable, builds the configuration and start-up
 * operations on them, and turns the cable's status frames into the timing of a LIN frame. Nearly
 * every operation goes through command(), which sends one numbered request and lets
 * read_exchange_frames() drain the channel until the matching answer or the deadline.
 * read_eeprom() fills a cache that store_bitrate() and store_mode() consult to skip needless
 * writes, so start() reads before it stores. Apart from the exchanges, decode_status_frame()
 * collects tick values with their arrival times in m_statistics, and analyse_timing() later
 * converts those that are recent enough.
 */
#include "interfaces/can/linbox_cable.h"

#include "interfaces/can/vyr_can_if.h"
#include "settings/debug_trace.h"

#include <QString>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int attempts = 4;
// A status frame belongs to a LIN frame only when it arrived less than this many milliseconds
// before it.
constexpr uint32_t status_window_ms = 5;
constexpr uint32_t ticks_per_second = 4000000;
constexpr int hybrid_transceiver = 24;
constexpr int enhanced_csum_ids = 64;
const uint8_t boot_announcement[8] = {'L', 'I', 'N', ' ', 'B', 'O', 'O', 'T'};

enum Command : int {
    reset_hybrid = 0,
    get_firmware_status = 2,
    set_message_mode_command = 7,
    start_firmware = 16,
    restart_boot_loader = 17,
    set_bitrate_command = 32,
    extra_break_time = 38,
    set_parameter_command = 39,
    reset_parameter_command = 41,
    read_eeprom_command = 80,
    write_eeprom = 81,
    check_power_command = 96,
    break_length_command = 97,
};

enum EepromAddress : int { eeprom_mode_address = 16, eeprom_bit_time_low = 17, eeprom_bit_time_high = 18 };

// For these commands command() returns ok as soon as the request is sent, so ok does not mean that
// the cable carried them out.
bool without_answer(int command)
{
    return command == reset_hybrid || command == start_firmware || command == set_bitrate_command;
}

// Reads that change nothing in the cable are asked again when their answer
// does not come in time, as it may not on a busy machine.
bool retried(int command)
{
    return command == get_firmware_status || command == restart_boot_loader || command == read_eeprom_command;
}

// The cable's bit time of a bitrate: 4 MHz ticks, rounded.
uint32_t bit_time_of(int bitrate)
{
    // Adding half the divisor rounds to nearest: 19200 bit/s gives 4009600 / 19200 = 208 ticks.
    // The bitrate must not be 0; the callers check the range first, which also keeps the result
    // between 200 and 4000, so it fits the two bytes of the commands.
    return (ticks_per_second + uint32_t(bitrate) / 2) / uint32_t(bitrate);
}

uint16_t u16_at(const VyrCanMessage &frame, int at)
{
    // The low byte comes first: 0xA0, 0x0F reads as 4000.
    return uint16_t(frame.data[at] | frame.data[at + 1] << 8);
}

uint32_t u32_at(const VyrCanMessage &frame, int at)
{
    return uint32_t(u16_at(frame, at)) | uint32_t(u16_at(frame, at + 2)) << 16;
}

const char *mode_name(int mode)
{
    switch (mode) {
    case 0: return "NONE";
    case 1: return "MASTER";
    case 2: return "SLAVE";
    case 3: return "PASS-THRU";
    default: return "UNKNOWN";
    }
}

const char *firmware_reason(int reason)
{
    switch (reason) {
    case 1: return "LIN line is forced to ground";
    case 2: return "Invalid Code";
    case 3: return "Invalid EEPROM";
    case 4: return "No autostart flag set";
    case 5: return "Started by command";
    default: return "Unknown";
    }
}

const char *firmware_mode(int mode)
{
    switch (mode) {
    case 1: return "Master";
    case 2: return "Slave";
    case 3: return "PassThru";
    default: return "Unknown";
    }
}

} // namespace

// The kept frames and statistics are dropped here only, not in start(); the waits set by
// set_waits() stay.
void LinboxCable::reset()
{
    m_sequence = 0;
    m_boot_loader_running = false;
    m_eeprom_read = false;
    m_eeprom_bit_time = 0;
    m_eeprom_bitrate = 0;
    m_current_bitrate = 0;
    m_eeprom_mode = 0;
    m_statistics = LinFrameStatistics();
    m_kept_frames.clear();
}

bool LinboxCable::take_kept_frame(VyrCanMessage *frame)
{
    if (m_kept_frames.empty())
        return false;
    *frame = m_kept_frames.front();
    m_kept_frames.pop_front();
    return true;
}

// Drains the channel until it is empty, even after the answer was found, so that the frames behind
// the answer are sorted as well. The result and answered flag are written only on a match and
// otherwise keep the caller's values.
bool LinboxCable::read_exchange_frames(int command, uint8_t sequence, uint8_t *answer, int *result, bool *answered)
{
    CANhwChannel *channel = m_can.channel();
    for (;;) {
        VyrCanMessage frame;
        const CANhwStatus status = channel->read_can_message(&frame);
        if (status == canhwNoMessage)
            return true;
        if (status != canhwSuccess)
            return false;
        const bool standard = !(frame.flags & (VyrCanMessage::Extended | VyrCanMessage::TxAck));
        if (standard && frame.id == boot_id && frame.dlc >= 8 &&
            std::memcmp(frame.data, boot_announcement, sizeof boot_announcement) == 0) {
            // The announcement is noted during any command but ends only the restart command, as
            // it carries no sequence number to match.
            m_boot_loader_running = true;
            if (command == restart_boot_loader) {
                *result = ok;
                *answered = true;
            }
        } else if (standard && frame.id == answer_id && frame.dlc >= 3 && frame.data[0] == command &&
                   frame.data[1] == sequence) {
            // The whole data array is copied whatever the frame's length, so the caller's buffer
            // must hold max_data bytes.
            if (answer)
                std::memcpy(answer, frame.data, VyrCanMessage::max_data);
            *result = frame.data[2] == 0 ? ok : cable_refused;
            *answered = true;
        } else if (standard && frame.id == debug_text_id) {
            // Debug text is dropped, not kept; the pause counts against the deadline of the
            // command.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_waits.debug_text_pause_ms));
        } else {
            // Bus, status and wake-up frames, stale answers: the receive loop's.
            m_kept_frames.push_back(frame);
        }
    }
}

// Each attempt sends a fresh request and then alternates between draining the channel and waiting
// for its event. Only a time-out leads to another attempt; a refusal or a read error returns at
// once.
int LinboxCable::command(int command, int a1, int a2, int a3, int a4, int a5, int a6, uint8_t *answer)
{
    CANhwChannel *channel = m_can.channel();
    if (!channel)
        return send_failed;
    for (int attempt = 1;; ++attempt) {
        VyrCanMessage request;
        request.id = request_id;
        request.dlc = 8;
        request.flags = VyrCanMessage::TxAck;
        request.channel = 0;
        // Every attempt gets its own number, so a late answer to an earlier attempt does not match
        // and goes to the kept frames. The counter wraps from 255 to 0.
        const uint8_t sequence = ++m_sequence;
        const int arguments[6] = {a1, a2, a3, a4, a5, a6};
        request.data[0] = uint8_t(command);
        request.data[1] = sequence;
        for (int i = 0; i < 6; ++i)
            request.data[2 + i] = uint8_t(arguments[i]);
        if (m_can.send_message(&request, false) != 0)
            return send_failed;
        if (without_answer(command))
            return ok;

        platform::WaitHandle event;
        channel->get_event_handle(&event);
        const int wait_ms = command == get_firmware_status ? m_waits.firmware_status_ms : m_waits.answer_ms;
        // The deadline is fixed once per attempt, so a stream of unrelated frames wakes the loop
        // but does not prolong the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        int result = read_failed;
        bool answered = false;
        bool timed_out = false;
        while (!answered) {
            // The result is still read_failed here unless the answer came before the error in the
            // same pass; then the answer's result counts.
            if (!read_exchange_frames(command, sequence, answer, &result, &answered))
                return result;
            if (answered)
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Less than a whole millisecond left is cut to 0 and ends the wait. Without a usable
            // event handle there is no waiting at all, just the last look.
            if (left.count() <= 0 || event.fd < 0 ||
                platform::wait_any({event}, int(left.count())) == platform::wait_timeout) {
                // A last look: the answer may have come with the time-out.
                if (!read_exchange_frames(command, sequence, answer, &result, &answered))
                    return result;
                timed_out = !answered;
                break;
            }
        }
        if (!timed_out)
            return result;
        // With four attempts at most three repeats follow the first request. Other commands give
        // up after one time-out, as a lost answer does not tell whether the cable already acted on
        // them.
        if (retried(command) && attempt < attempts) {
            debug_trace("NOMSG: RETRY -> %d\n", attempts - attempt);
            continue;
        }
        debug_trace("ERROR: NO MORE RETRIES POSSIBLE\n");
        return no_answer;
    }
}

// The flag is cleared first so that it reflects this restart alone. Either the boot announcement
// or a regular answer makes the result ok; only the announcement sets the flag.
int LinboxCable::check_cable()
{
    m_boot_loader_running = false;
    return command(restart_boot_loader);
}

// Returns 0 whenever the cable answers, even if it reports that the firmware is not running; that
// state is only written out when verbose.
int LinboxCable::firmware_status(bool verbose)
{
    uint8_t answer[VyrCanMessage::max_data] = {};
    if (command(get_firmware_status, 0, 0, 0, 0, 0, 0, answer) != ok)
        return -1;
    const int b3 = answer[3], b4 = answer[4], b5 = answer[5], b6 = answer[6], b7 = answer[7];
    bool running = false;
    int mode = 0, reason = 0;
    // The answer comes in several layouts, told apart by byte 3. 129 means running with the mode
    // in byte 4, and 128 means stopped with the reason in byte 5.
    if (b3 == 129) {
        running = true;
        mode = b4;
    } else if (b3 == 128) {
        reason = b5;
    } else if ((b3 == 1 || b3 == 2) && b4 == 0 && b5 == 0 && b6 == 0 && b7 == 0) {
        // Here byte 3 is itself the mode: 2, 0, 0, 0, 0 is a running slave.
        running = true;
        mode = b3;
    } else if (b3 < 4 && b4 >= 1 && b4 <= 5 && b5 == 0) {
        // A small byte 3 with a reason in byte 4 means stopped: 2, 3, 0 gives "Invalid EEPROM".
        // Any layout not listed counts as not running with an unknown reason.
        reason = b4;
    }
    if (!verbose)
        return 0;
    if (!running)
        m_can.warning(QStringLiteral("LIN firmware not running on LINbox, reason: %1")
                          .arg(firmware_reason(reason))
                          .toStdString());
    else if (mode != 0)
        m_can.message(QStringLiteral("Current mode of LINbox cable: %1").arg(firmware_mode(mode)).toStdString());
    return 0;
}

// Needs three separate reads, one per EEPROM byte. The members are set only after all three
// succeeded, so a failure leaves the earlier values untouched.
int LinboxCable::read_eeprom(bool verbose)
{
    uint8_t answer[VyrCanMessage::max_data] = {};
    if (command(read_eeprom_command, eeprom_mode_address, 0, 0, 0, 0, 0, answer) != ok)
        return -1;
    const int mode = answer[3];
    if (verbose)
        m_can.message(QStringLiteral("LINbox current operation mode: %1").arg(mode_name(mode)).toStdString());
    if (command(read_eeprom_command, eeprom_bit_time_low, 0, 0, 0, 0, 0, answer) != ok)
        return -1;
    const uint32_t low = answer[3];
    if (command(read_eeprom_command, eeprom_bit_time_high, 0, 0, 0, 0, 0, answer) != ok)
        return -1;
    // Low byte 208 and high byte 0 give 208 ticks, which read back as 4000104 / 208 = 19231 bit/s.
    // A stored 19200 therefore does not come back exactly.
    const uint32_t bit_time = low + 256 * answer[3];
    // An empty EEPROM holds bit time 0: no bitrate, and nothing to divide by.
    const int bitrate = bit_time ? int((ticks_per_second + bit_time / 2) / bit_time) : 0;
    if (verbose)
        m_can.message(QStringLiteral("LINbox current bittime=%1 = approx. %2 bit/s")
                          .arg(bit_time)
                          .arg(bitrate)
                          .toStdString());
    m_eeprom_bit_time = bit_time;
    m_eeprom_bitrate = bitrate;
    m_current_bitrate = bitrate;
    m_eeprom_mode = mode;
    m_eeprom_read = true;
    return 0;
}

int LinboxCable::store_bitrate(int bitrate)
{
    if (bitrate < min_bitrate || bitrate > max_bitrate)
        return -1;
    const uint32_t bit_time = bit_time_of(bitrate);
    // Bit times are compared, not bitrates: 19200 and the 19231 computed from the EEPROM both
    // stand for 208 ticks. Without a previous successful read the value is always written.
    if (m_eeprom_read && m_eeprom_bit_time == bit_time) {
        m_can.message("Bitrate already stored in EEPROM - skip programming");
        return 0;
    }
    m_can.message(QStringLiteral("Storing new Bitrate in EEPROM: bittime=%1 = approx. %2 bit/s")
                      .arg(bit_time)
                      .arg(bitrate)
                      .toStdString());
    // The bit time goes out in two writes, low byte first: 1000 bit/s is 4000 ticks, sent as 160
    // and 15.
    if (command(write_eeprom, eeprom_bit_time_low, int(bit_time & 0xFF), 1, 3) != ok)
        return -1;
    return command(write_eeprom, eeprom_bit_time_high, int(bit_time >> 8), 1, 3) == ok ? 0 : -1;
}

int LinboxCable::store_mode(int protocol_mode)
{
    // Protocol mode 1 becomes the cable's slave mode 2; every other value becomes master mode 1.
    const int mode = protocol_mode == 1 ? 2 : 1;
    if (m_eeprom_read && m_eeprom_mode == mode) {
        m_can.message("Mode already stored in EEPROM - skip programming");
        return 0;
    }
    return command(write_eeprom, eeprom_mode_address, mode, 1, 3) == ok ? 0 : -1;
}

// Changes the running bitrate without touching the EEPROM. A bitrate equal to the one last set or
// read sends nothing.
int LinboxCable::set_bitrate(int bitrate)
{
    if (bitrate == m_current_bitrate)
        return 0;
    if (bitrate < min_bitrate || bitrate > max_bitrate)
        return -1;
    m_current_bitrate = bitrate;
    const uint32_t bit_time = bit_time_of(bitrate);
    return command(set_bitrate_command, int(bit_time & 0xFF), int(bit_time >> 8));
}

int LinboxCable::set_extra_break_time(int value)
{
    return command(extra_break_time, value & 255);
}

int LinboxCable::set_break_length(int value)
{
    return command(break_length_command, 0, value & 255);
}

int LinboxCable::set_message_mode(int identifier, int flags)
{
    // Only the low six bits name the identifier, so one given with its parity bits, such as 0xC1,
    // becomes 1.
    const int id = identifier & 63;
    const QString &mask = m_can.enhanced_csum_mask();
    const bool enhanced = id < mask.size() && mask[id] == QLatin1Char('1');
    // Bits 2 and 3 of the caller's flags are replaced by the checksum choice from the mask: flags
    // 0x0F become 0x0B with the enhanced checksum and 0x07 without. Identifiers beyond the end of
    // the mask count as not enhanced.
    return command(set_message_mode_command, 0, id, (flags & 0xF3) | (enhanced ? 0x08 : 0x04));
}

int LinboxCable::set_parameter(int id, int value)
{
    debug_trace("SET PARAM: param_id=%u, param_value=%04x", unsigned(id), unsigned(value));
    // The value is sent low byte first: 0x1234 goes out as 0x34, 0x12.
    return command(set_parameter_command, id, value & 0xFF, (value >> 8) & 0xFF);
}

int LinboxCable::reset_parameter(int id)
{
    debug_trace("RESET PARAM: param_id=%u", unsigned(id));
    return command(reset_parameter_command, id);
}

// Missing reference power arrives as a successful answer and is turned into -1 here, the same
// value as send_failed, so the result should only be compared with ok.
int LinboxCable::check_power()
{
    uint8_t answer[VyrCanMessage::max_data] = {};
    const int result = command(check_power_command, 0, 1, 0, 0, 0, 0, answer);
    if (result == ok && answer[3] == 1 && answer[4] == 0)
        return -1; // no reference power
    return result;
}

// The steps run in a fixed order: find the cable, read the EEPROM, store mode and bitrate, start
// the firmware, then set the checksum modes. The first three and the firmware status end the start
// on failure; the results of the later commands are not looked at.
int LinboxCable::start(int transceiver_type)
{
    m_sequence = 0;
    m_boot_loader_running = false;
    m_eeprom_read = false;
    const bool hybrid = transceiver_type == hybrid_transceiver;
    const auto fail = [this](const char *text) {
        m_can.error(text);
        return -1;
    };

    bool cable_found = false;
    if (hybrid) {
        cable_found = check_power() == ok;
    } else {
        // Said once in the debug trace, however often it is tried.
        debug_trace("linbox_check_cable ()");
        // Each check already makes up to four attempts, so with the default waits a silent cable
        // is given up after twelve requests, about 1.2 seconds.
        for (int check = 0; check < 3 && !cable_found; ++check)
            cable_found = check_cable() == ok;
    }
    if (!cable_found)
        return fail("Unable to start LINbox cable - please check if power is connected.");

    if (hybrid) {
        // On a hybrid channel the EEPROM is not read, and m_eeprom_read stays false, so the store
        // calls below send their writes without comparing.
        m_eeprom_bit_time = 0;
        m_eeprom_bitrate = 0;
        m_eeprom_mode = 0;
    } else if (read_eeprom(true) != 0) {
        return fail("Unable to read EEPROM settings from LINbox cable.");
    }

    if (m_can.lin_mode()) {
        if (store_mode(m_can.protocol_mode()) != 0)
            return fail("Unable to set protocol mode for LINbox cable.");
        // The bitrate is stored for protocol mode 0 only, the mode that store_mode() maps to
        // master.
        if (m_can.protocol_mode() == 0 && store_bitrate(m_can.subsystem_bitrate()) != 0)
            return fail("Unable to set bitrate for LINbox cable.");
    }

    if (!hybrid) {
        command(start_firmware);
        // The start command has no answer, so this query is what shows that the cable still
        // responds after it.
        if (firmware_status(true) != 0)
            return fail("Unable to get firmware status of LINbox cable.");
    } else {
        command(reset_hybrid);
        command(restart_boot_loader);
        const int break_length = m_can.lin_break_length();
        // The range check matters because set_break_length() keeps only the low byte: 256 would be
        // sent as 0.
        if (break_length >= 1 && break_length <= 255)
            set_break_length(break_length);
    }

    const QString &mask = m_can.enhanced_csum_mask();
    // The length check keeps mask[id] in range; a shorter mask configures no identifier at all.
    // Each identifier is a full exchange that waits for its answer.
    if (m_can.enable_enhanced_csum() && mask.size() >= enhanced_csum_ids)
        for (int id = 0; id < enhanced_csum_ids; ++id)
            command(set_message_mode_command, 0, id, mask[id] == QLatin1Char('1') ? 8 : 4);
    return 0;
}

// Values are stored as raw ticks, since the shift and the transceiver type needed to convert them
// are applied in analyse_timing(). Old values are not erased here; their arrival times tell
// whether they still count.
LinException LinboxCable::decode_status_frame(const VyrCanMessage &frame, int transceiver_type)
{
    LinFrameStatistics &s = m_statistics;
    const bool hybrid = transceiver_type == hybrid_transceiver;
    const uint32_t at = frame.time ? frame.time : 1;
    LinException raised;
    switch (frame.id) {
    case timing_id:
        s.timing_at = at;
        s.break_length = u16_at(frame, 0);
        if (hybrid)
            s.header_length = u16_at(frame, 4);
        s.frame_length = u16_at(frame, 4);
        // One byte holds both the power of two by which the tick values are scaled, in its low
        // three bits, and the bit error flag in bit 5.
        s.time_shift = frame.data[6] & 7;
        s.bit_error = frame.data[6] & 0x20;
        s.checksum = frame.data[7];
        break;
    case timing0_id:
        s.timing0_at = at;
        // A hybrid channel sends two 32-bit values here, any other two 16-bit values, so the
        // second one starts at byte 4 or byte 2.
        s.frame_start = hybrid ? u32_at(frame, 0) : u16_at(frame, 0);
        s.header_length = hybrid ? u32_at(frame, 4) : u16_at(frame, 2);
        break;
    case timing_synch_id:
        s.timing_synch_at = at;
        for (int i = 0; i < 3; ++i)
            s.synch_time[i] = u16_at(frame, 2 * i);
        s.synch_length = u16_at(frame, 6);
        break;
    case timing_data0_id:
    case timing_data1_id: {
        const bool first_half = frame.id == timing_data0_id;
        (first_half ? s.timing_data0_at : s.timing_data1_at) = at;
        // Each of the two frames carries four stamps: the one at data bytes 4 and 5 of the second
        // frame goes to byte_time[6].
        for (int i = 0; i < 4; ++i)
            s.byte_time[(first_half ? 0 : 4) + i] = u16_at(frame, 2 * i);
        break;
    }
    case synch_error_id:
        s.synch_error_at = at;
        // A frame without data carries no code.
        s.synch_error_code = frame.dlc > 0 ? frame.data[0] : 0;
        raised = LinException{1, s.synch_error_code, s.break_length / 4};
        break;
    case rx_wakeup_id:
        raised = LinException{2, 0, s.break_length / 4};
        break;
    default:
        break; // TXE_WAKEUP, answers and requests: nothing to note
    }
    return raised;
}

// Only the timing frame is required. The header, synch and byte values are filled in when their
// own status frames are recent too, and otherwise stay 0.
bool LinboxCable::analyse_timing(uint32_t time, int transceiver_type, LinFrameInfo *info) const
{
    *info = LinFrameInfo();
    const LinFrameStatistics &s = m_statistics;
    // For a LIN frame at 104 ms a status frame from 100 ms counts and one from 99 ms does not.
    // Arrivals later than the LIN frame are refused before the subtraction, which would wrap.
    const auto recent = [time](uint32_t at) { return at != 0 && time >= at && time - at < status_window_ms; };
    if (!recent(s.timing_at))
        return false;
    const bool hybrid = transceiver_type == hybrid_transceiver;
    const int shift = s.time_shift;
    // Ticks of a duration and of a time stamp (counted from the frame start) in microseconds.
    const auto duration = [&](uint32_t ticks) {
        // With shift 0 a hybrid channel has five ticks to the microsecond and any other four: 500
        // ticks are 100 or 125 microseconds. Each step of the shift doubles the duration.
        return hybrid ? int32_t((uint64_t(ticks) << (shift + 4)) / 80) : int32_t((uint64_t(ticks) << shift) >> 2);
    };
    // The mask keeps differences right when the 16-bit counter wraps: from 65500 to 100 is 136
    // ticks.
    const auto since = [&](uint32_t stamp, uint32_t from) { return duration((stamp - from) & 0xFFFF); };

    info->break_length = duration(s.break_length);
    info->frame_length = duration(s.frame_length);
    info->csum = s.checksum;
    if (hybrid)
        info->header_length = duration(s.header_length & 0xFFFF);
    else if (recent(s.timing0_at))
        info->header_length = duration(s.header_length);

    // Four falling edges of the synch field, each two bit times after the
    // one before: together eight bit times.
    const uint32_t synch[4] = {s.synch_time[0], s.synch_time[1], s.synch_time[2], s.synch_length};
    // Strictly rising stamps starting above 0 also make sure that the sum used as a divisor below
    // is not 0.
    const bool synch_ok = recent(s.timing_synch_at) && synch[0] != 0 && synch[0] < synch[1] &&
                          synch[1] < synch[2] && synch[2] < synch[3];
    if (synch_ok) {
        const uint64_t sum = uint64_t(synch[3]) << shift; // ticks of eight bit times
        // A byte is ten bit times with its start and stop bits. At 19200 bit/s the sum is about
        // 1667 ticks, which gives 208425 / 100 / 4 = 521 microseconds.
        info->byte_length = int32_t((sum * 125 + 50) / 100 / 4);
        // A tick is 250 ns, so sum * 125 is four times the bit time in nanoseconds: 4000000000 /
        // 208375 = 19196 bit/s for 1667 ticks.
        info->bitrate = int32_t(4000000000ull / (sum * 125));
        // This is eight times the break over the sum, rounded to nearest: 2708 break ticks against
        // 1667 give 13 bit times.
        info->break_bittimes =
            int32_t((uint64_t(s.break_length << shift) * 1000 + sum * 125 / 2) / (sum * 125));
    }

    const bool first_bytes = recent(s.timing_data0_at);
    const bool last_bytes = recent(s.timing_data1_at);
    uint32_t previous = s.frame_start;
    for (int i = 0; i < 8; ++i) {
        const bool arrived = i < 4 ? first_bytes : last_bytes;
        const uint32_t stamp = s.byte_time[i];
        if (!arrived || stamp == 0)
            continue;
        // Despite the name this is the distance from the previous byte that has a stamp, or from
        // the frame start for the first one. A missing byte is skipped, so the next distance spans
        // the gap.
        info->byte_start[i] = since(stamp, previous);
        previous = stamp;
    }
    // A first byte 2300 microseconds after the frame start and a header of 1800 give a delay of
    // 500.
    info->slave_delay = info->byte_start[0] - info->header_length;
    return true;
}
