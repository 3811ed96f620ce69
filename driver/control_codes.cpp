// The control codes of the slot devices: one table row per code with its
// preconditions and buffer sizes, and one handler each. Input and output
// share the system buffer; every request completes with the information
// length equal to the output length the caller gave.
#include "driver/vrbus_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace platform::nt_status;
using namespace vrbus::code;

namespace {

// Preconditions of a code.
constexpr unsigned kChannel = 1; // the device has a channel (not ".info" or ".exclusive")
constexpr unsigned kHandle = 2;  // it has a handle
constexpr unsigned kQueue = 4;   // the handle has a receive queue
constexpr unsigned kInit = 8;    // the handle has init access

constexpr uint32_t kDebugBusOn = 0x01;
constexpr uint32_t kDebugReadWrite = 0x08;
constexpr uint32_t kDebugClock = 0x10;
constexpr uint32_t kDebugControl = 0x800;

// The length rule of one buffer. Handlers read and write words without testing bounds, so a row's
// rules have to cover the highest word its handler touches.
struct Length
{
    enum Kind { kAny, kExact, kAtLeast } kind;
    uint32_t size;

    bool fits(uint32_t length) const
    {
        return kind == kAny || (kind == kExact ? length == size : length >= size);
    }
};
constexpr Length any{Length::kAny, 0};
constexpr Length exact(uint32_t size) { return {Length::kExact, size}; }
constexpr Length at_least(uint32_t size) { return {Length::kAtLeast, size}; }

constexpr int kAutoResponseSlots = 8;

} // namespace

// What one request hands its handler. chip and handle may be null unless the code's row asks for
// them. Because input and output overlay the same bytes, a handler must read the input words it
// still needs before its first out() or zero_output().
struct VrbusDriver::Call
{
    IoControlRequest &request;
    card_info *card;
    chip_info *chip;
    dev_handle *handle;

    uint8_t *buffer() { return request.buffer.data(); }
    // Takes a word index, not a byte offset: in(4) reads bytes 16 to 19. memcpy keeps this valid
    // for a byte buffer of any alignment.
    uint32_t in(int word) const
    {
        uint32_t value;
        std::memcpy(&value, request.buffer.data() + 4 * word, 4);
        return value;
    }
    void out(int word, uint32_t value) { std::memcpy(request.buffer.data() + 4 * word, &value, 4); }
    // Clears out_len bytes, so the buffer must hold at least that many. Input lying in the same
    // bytes is lost.
    void zero_output() { std::fill(request.buffer.begin(), request.buffer.begin() + request.out_len, 0); }
};

struct VrbusDriver::ControlCode
{
    uint32_t code;
    const char *name;
    unsigned needs;
    NTSTATUS missing; // the status when a precondition fails
    Length in;
    Length out;
    NTSTATUS (VrbusDriver::*handler)(Call &call);
    // When true, a wrong length is reported even to a device that lacks the channel or handle;
    // otherwise the missing status comes first.
    bool length_first = false; // test the lengths before the preconditions
};

// Searched from the top for an equal code, so a second row for the same code would not be reached.
// needs must name every pointer the handler follows without a test: ioctl_flush_rx_queue relies on
// kQueue, while ioctl_get_rx_queue has only kHandle and tests the queue itself.
const VrbusDriver::ControlCode VrbusDriver::kControlCodes[] = {
    {kSetDebugFlags, "VCAN_IOCTL_SET_DEBUG_FLAGS", 0, STATUS_UNSUCCESSFUL, exact(4), any, &VrbusDriver::ioctl_set_debug_flags},
    {kGetDebugFlags, "VCAN_IOCTL_GET_DEBUG_FLAGS", 0, STATUS_UNSUCCESSFUL, any, exact(4), &VrbusDriver::ioctl_get_debug_flags},
    {kSetBitrate, "VCAN_IOCTL_SET_BITRATE", kChannel | kHandle | kInit, STATUS_ACCESS_DENIED, exact(8), exact(8), &VrbusDriver::ioctl_set_bitrate},
    {kSetChipParams, "VCAN_IOCTL_SET_CHIP_PARAMS", kChannel | kHandle | kInit, STATUS_ACCESS_DENIED, exact(24), any, &VrbusDriver::ioctl_set_chip_params},
    {kGetChipParams, "VCAN_IOCTL_GET_CHIP_PARAMS", kChannel, STATUS_UNSUCCESSFUL, any, exact(24), &VrbusDriver::ioctl_get_chip_params},
    {kSetAcceptance, "VCAN_IOCTL_SET_ACCEPTANCE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(8), any, &VrbusDriver::ioctl_set_acceptance},
    {kClearAcceptanceStd, "VCAN_IOCTL_CLEAR_ACCEPTANCE_STD", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_clear_acceptance_std},
    {kClearAcceptanceExt, "VCAN_IOCTL_CLEAR_ACCEPTANCE_EXT", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_clear_acceptance_ext},
    {kRequestStatistics, "VCAN_IOCTL_REQUEST_STATISTICS", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_request_statistics},
    {kRequestChipState, "VCAN_IOCTL_REQUEST_CHIP_STATE", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_request_chip_state},
    {kResetClock, "VCAN_IOCTL_RESET_CLOCK", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_reset_clock},
    {kGetClockOffset, "VCAN_IOCTL_GET_CLOCK_OFFSET", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, exact(8), &VrbusDriver::ioctl_get_clock_offset},
    {kSetClockOffset, "VCAN_IOCTL_SET_CLOCK_OFFSET", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(8), any, &VrbusDriver::ioctl_set_clock_offset},
    {kBusOn, "VCAN_IOCTL_BUSON", kChannel | kHandle, STATUS_ACCESS_DENIED, any, any, &VrbusDriver::ioctl_buson},
    {kBusOff, "VCAN_IOCTL_BUSOFF", kChannel | kHandle, STATUS_ACCESS_DENIED, any, any, &VrbusDriver::ioctl_busoff},
    {kSetTransceiverMode, "VCAN_IOCTL_SET_TRANSCEIVER_MODE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(12), any, &VrbusDriver::ioctl_set_transceiver_mode},
    {kGetChannelWords, "VCAN_IOCTL_GET_CHANNEL_WORDS", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, exact(12), &VrbusDriver::ioctl_get_channel_words},
    {kSetTimerRate, "VCAN_IOCTL_SET_TIMER_RATE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(4), any, &VrbusDriver::ioctl_set_timer_rate},
    {kGetTimerRate, "VCAN_IOCTL_GET_TIMER_RATE", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, exact(4), &VrbusDriver::ioctl_get_timer_rate},
    {kMapRxQueue, "VCAN_IOCTL_MAP_RX_QUEUE", kChannel | kHandle | kQueue, STATUS_UNSUCCESSFUL, exact(4), exact(4), &VrbusDriver::ioctl_map_rx_queue},
    {kUnmapRxQueue, "VCAN_IOCTL_UNMAP_RX_QUEUE", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_unmap_rx_queue},
    {kGetRxQueue, "VCAN_IOCTL_GET_RX_QUEUE", kHandle, STATUS_UNSUCCESSFUL, any, exact(4), &VrbusDriver::ioctl_get_rx_queue},
    {kReuseRxQueue, "VCAN_IOCTL_REUSE_RX_QUEUE", kHandle, STATUS_UNSUCCESSFUL, exact(4), any, &VrbusDriver::ioctl_reuse_rx_queue},
    {kSetRxQueueSize, "VCAN_IOCTL_SET_RX_QUEUE_SIZE", kHandle, STATUS_ACCESS_DENIED, exact(4), any, &VrbusDriver::ioctl_set_rx_queue_size},
    {kFlushRxQueue, "VCAN_IOCTL_FLUSH_RX_QUEUE", kHandle | kQueue, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_flush_rx_queue},
    {kFlushTxQueue, "VCAN_IOCTL_FLUSH_TX_QUEUE", kChannel, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_flush_tx_queue},
    {kGetRxQueueLevel, "VCAN_IOCTL_GET_RX_QUEUE_LEVEL", kHandle | kQueue, STATUS_UNSUCCESSFUL, any, exact(4), &VrbusDriver::ioctl_get_rx_queue_level},
    {kGetTxQueueLevel, "VCAN_IOCTL_GET_TX_QUEUE_LEVEL", kChannel, STATUS_UNSUCCESSFUL, any, exact(4), &VrbusDriver::ioctl_get_tx_queue_level},
    {kSetNotification, "VCAN_IOCTL_SET_NOTIFICATION", kHandle | kQueue, STATUS_UNSUCCESSFUL, exact(8), any, &VrbusDriver::ioctl_set_notification},
    {kSetChannelIndex, "VCAN_IOCTL_SET_CHANNEL_INDEX", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(4), any, &VrbusDriver::ioctl_set_channel_index},
    {kSetHandleName, "VCAN_IOCTL_SET_HANDLE_NAME", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(65), any, &VrbusDriver::ioctl_set_handle_name},
    {kGetHandleInfo, "VCAN_IOCTL_GET_HANDLE_INFO", 0, STATUS_UNSUCCESSFUL, exact(92), exact(92), &VrbusDriver::ioctl_get_handle_info},
    {kGetCardInfo, "VCAN_IOCTL_GET_CARD_INFO", 0, STATUS_UNSUCCESSFUL, any, exact(vrbus::card_info::kSize), &VrbusDriver::ioctl_get_card_info},
    {kGetChannelInfo, "VCAN_IOCTL_GET_CHANNEL_INFO", kChannel, STATUS_UNSUCCESSFUL, any, exact(vrbus::channel_info::kSize), &VrbusDriver::ioctl_get_channel_info},
    {kGetChannelCounters, "VCAN_IOCTL_GET_CHANNEL_COUNTERS", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, exact(32), &VrbusDriver::ioctl_get_channel_counters},
    {kLockRxQueue, "VCAN_IOCTL_LOCK_RX_QUEUE", kChannel | kHandle | kQueue, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_lock_rx_queue},
    {kUnlockRxQueue, "VCAN_IOCTL_UNLOCK_RX_QUEUE", kChannel | kHandle | kQueue, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_unlock_rx_queue},
    {kSetChannelMode, "VCAN_IOCTL_SET_CHANNEL_MODE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(8), any, &VrbusDriver::ioctl_set_channel_mode, true},
    {kGetChannelMode, "VCAN_IOCTL_GET_CHANNEL_MODE", kHandle, STATUS_UNSUCCESSFUL, any, exact(8), &VrbusDriver::ioctl_get_channel_mode},
    {kGetLogMessage, "VCAN_IOCTL_GET_LOG_MESSAGE", 0, STATUS_UNSUCCESSFUL, any, exact(81), &VrbusDriver::ioctl_get_log_message},
    {kSetOutputMode, "VCAN_IOCTL_SET_OUTPUT_MODE", kChannel | kHandle | kInit, STATUS_ACCESS_DENIED, exact(4), any, &VrbusDriver::ioctl_set_output_mode},
    {kGetOutputMode, "VCAN_IOCTL_GET_OUTPUT_MODE", kChannel, STATUS_UNSUCCESSFUL, any, exact(4), &VrbusDriver::ioctl_get_output_mode},
    {kSetEventSuppression, "VCAN_IOCTL_SET_EVENT_SUPPRESSION", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(8), any, &VrbusDriver::ioctl_set_event_suppression},
    {kGetEventSuppression, "VCAN_IOCTL_GET_EVENT_SUPPRESSION", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, exact(8), &VrbusDriver::ioctl_get_event_suppression},
    {kAcceptStdRange, "VCAN_IOCTL_ACCEPT_STD_RANGE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(8), any, &VrbusDriver::ioctl_accept_std_range},
    {kGetChannelName, "VCAN_IOCTL_GET_CHANNEL_NAME", 0, STATUS_UNSUCCESSFUL, exact(4), exact(552), &VrbusDriver::ioctl_get_channel_name},
    {kRejectStdRange, "VCAN_IOCTL_REJECT_STD_RANGE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(8), any, &VrbusDriver::ioctl_reject_std_range},
    {kSetEvents, "VRBS_IOCTL_SET_EVENTS", kHandle | kQueue, STATUS_UNSUCCESSFUL, exact(16), any, &VrbusDriver::ioctl_set_events},
    {kSetUserDefinedRxQueue, "VRBS_IOCTL_SET_USER_DEFINED_RX_QUEUE", kHandle, STATUS_ACCESS_DENIED, exact(8), any, &VrbusDriver::ioctl_set_user_defined_rx_queue},
    {kGetCardInfo2, "VRBS_IOCTL_GET_CARD_INFO2", 0, STATUS_UNSUCCESSFUL, any, exact(128), &VrbusDriver::ioctl_get_card_info2},
    {kGetChannelInfo2, "VRBS_IOCTL_GET_CHANNEL_INFO2", kChannel, STATUS_UNSUCCESSFUL, any, exact(428), &VrbusDriver::ioctl_get_channel_info2},
    {kClearAutoResponses, "VRBS_IOCTL_CLEAR_AUTO_RESPONSES", kChannel | kHandle, STATUS_UNSUCCESSFUL, any, any, &VrbusDriver::ioctl_clear_auto_responses},
    {kAllocAutoResponse, "VRBS_IOCTL_ALLOC_AUTO_RESPONSE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(20), exact(20), &VrbusDriver::ioctl_alloc_auto_response},
    {kFreeAutoResponse, "VRBS_IOCTL_FREE_AUTO_RESPONSE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(20), any, &VrbusDriver::ioctl_free_auto_response},
    {kWriteAutoResponse, "VRBS_IOCTL_WRITE_AUTO_RESPONSE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(24), any, &VrbusDriver::ioctl_write_auto_response},
    {kSetAutoResponseFilter, "VRBS_IOCTL_SET_AUTO_RESPONSE_FILTER", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(20), any, &VrbusDriver::ioctl_set_auto_response_filter},
    {kSetAutoResponseFlags, "VRBS_IOCTL_SET_AUTO_RESPONSE_FLAGS", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(20), any, &VrbusDriver::ioctl_set_auto_response_flags},
    {kEnableAutoResponse, "VRBS_IOCTL_ENABLE_AUTO_RESPONSE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(20), any, &VrbusDriver::ioctl_enable_auto_response},
    {kDisableAutoResponse, "VRBS_IOCTL_DISABLE_AUTO_RESPONSE", kChannel | kHandle, STATUS_UNSUCCESSFUL, exact(20), any, &VrbusDriver::ioctl_disable_auto_response},
    {kListChannels, "VRBS_IOCTL_LIST_CHANNELS", 0, STATUS_UNSUCCESSFUL, any, exact(516), &VrbusDriver::ioctl_list_channels},
    {kGetCardText1, "VRBS_IOCTL_GET_CARD_TEXT1", 0, STATUS_UNSUCCESSFUL, any, at_least(2), &VrbusDriver::ioctl_get_card_text1},
    {kGetCardText2, "VRBS_IOCTL_GET_CARD_TEXT2", 0, STATUS_UNSUCCESSFUL, any, at_least(2), &VrbusDriver::ioctl_get_card_text2},
    {kSetOverwriteMode, "VRBS_IOCTL_SET_OVERWRITE_MODE", kHandle, STATUS_UNSUCCESSFUL, at_least(1), any, &VrbusDriver::ioctl_set_overwrite_mode},
};

// Takes a request through the card check, the table search, the lengths and preconditions, and
// then the handler. The first step that fails gives the status and the handler is not entered, so
// a request refused here leaves card, channel and handle as they were.
NTSTATUS VrbusDriver::device_control(device_object *device, IoControlRequest &request)
{
    const dev_ext &ext = device->extension;
    // A device without a usable card completes with 0; later failures, an unknown code included,
    // report out_len.
    request.information = 0;
    if (!ext.card || !(ext.card->present || ext.card->started))
        return STATUS_UNSUCCESSFUL;
    debug_print(debug_flags_, kDebugControl, "%s_ioctl code=%x in_len=%u out_len=%u\n", kDriverName, request.code,
                request.in_len, request.out_len);
    request.information = request.out_len;

    const ControlCode *entry = std::find_if(std::begin(kControlCodes), std::end(kControlCodes),
                                            [&](const ControlCode &c) { return c.code == request.code; });
    if (entry == std::end(kControlCodes))
        return STATUS_NOT_IMPLEMENTED;
    // Worked out before either result is reported, since the row decides which comes first. A
    // 4-byte set-bitrate input on a handle without init access gives STATUS_ACCESS_DENIED, while a
    // 4-byte set-channel-mode input gives STATUS_INVALID_PARAMETER even on a device without a
    // channel.
    const bool lengths_fit = entry->in.fits(request.in_len) && entry->out.fits(request.out_len);
    if (entry->length_first && !lengths_fit)
        return STATUS_INVALID_PARAMETER;
    // The queue and init tests look at ext.handle themselves, so a row naming kQueue or kInit
    // without kHandle would still not follow a null handle.
    const bool needs_met = (!(entry->needs & kChannel) || ext.chip) && (!(entry->needs & kHandle) || ext.handle)
                           && (!(entry->needs & kQueue) || (ext.handle && ext.handle->queue))
                           && (!(entry->needs & kInit) || (ext.handle && ext.handle->init_access));
    if (!needs_met)
        return entry->missing;
    if (!lengths_fit)
        return STATUS_INVALID_PARAMETER;
    Call call{request, ext.card, ext.chip, ext.handle};
    const NTSTATUS status = (this->*entry->handler)(call);
    queues_.send_due_signals(); // of the events that bus on or off and the requests for reports stored
    return status;
}

// ---- Debug flags and bit timing ----

NTSTATUS VrbusDriver::ioctl_set_debug_flags(Call &call)
{
    debug_flags_ = call.in(0);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_debug_flags(Call &call)
{
    call.out(0, debug_flags_);
    return STATUS_SUCCESS;
}

// Derives the segments from a wanted rate and sample point, and returns the rate and sample point
// really obtained. The two can differ from the request because the divider and the segments are
// whole numbers.
NTSTATUS VrbusDriver::ioctl_set_bitrate(Call &call)
{
    // Both words are copied out first, as the results overwrite them at the end.
    const uint32_t bitrate = call.in(0);
    const uint32_t sample_point = call.in(1);
    uint32_t tseg1, tseg2;
    if (bitrate < kMinBitrate || bitrate > kMaxBitrate || !find_bit_timing(bitrate, sample_point, &tseg1, &tseg2))
        return STATUS_INVALID_PARAMETER;
    // The 1 is the synchronisation segment of a CAN bit: segments of 4 and 3 make a bit time of 8.
    const uint32_t bit_time = 1 + tseg1 + tseg2;
    chip_info *chip = call.chip;
    chip->tseg1 = tseg1;
    chip->tseg2 = tseg2;
    chip->sjw = 1;
    chip->sampling = 0;
    // The inner quotient is the whole-number divider; dividing by it again gives the real rate.
    // With a bit time of 8, 500000 gives divider 2 and stays 500000, while 300000 gives 8000000 /
    // 2400000 = 3 and becomes 333333. The product of rate and bit time must not exceed 8000000, or
    // the divider would be 0.
    chip->bitrate = 8000000 / (8000000 / (bitrate * bit_time)) / bit_time;
    debug_print(debug_flags_, kDebugBusOn, "Set bitrate (%u,%u) -> %u\n", bitrate, sample_point, chip->bitrate);
    call.out(0, chip->bitrate);
    // In whole percent, rounded down: segments 4 and 3 give 500 / 8 = 62.
    call.out(1, (tseg1 + 1) * 100 / bit_time);
    debug_print(debug_flags_, kDebugBusOn, "VCAN_IOCTL_SET_BITRATE: DONE\n");
    return STATUS_SUCCESS;
}

// Stores the caller's segments as given instead of deriving them. The four timing values are
// tested together before the first assignment, so a refused request leaves the old timing
// complete. The input has six words, of which the last is not read.
NTSTATUS VrbusDriver::ioctl_set_chip_params(Call &call)
{
    const uint32_t bitrate = call.in(0), tseg1 = call.in(1), tseg2 = call.in(2), sjw = call.in(3);
    if (!valid_bus_timing(bitrate, tseg1, tseg2, sjw))
        return STATUS_INVALID_PARAMETER;
    chip_info *chip = call.chip;
    chip->bitrate = bitrate;
    chip->tseg1 = tseg1;
    chip->tseg2 = tseg2;
    chip->sjw = sjw;
    // One meaning on both sides: the flag is set for three samples per bit.
    chip->sampling = call.in(4) == 3 ? 1 : 0;
    return STATUS_SUCCESS;
}

// Returns the values in the word order ioctl_set_chip_params takes them, with the sample point,
// worked out from the segments, in the sixth word.
NTSTATUS VrbusDriver::ioctl_get_chip_params(Call &call)
{
    const chip_info *chip = call.chip;
    call.out(0, chip->bitrate);
    call.out(1, chip->tseg1);
    call.out(2, chip->tseg2);
    call.out(3, chip->sjw);
    call.out(4, chip->sampling ? 3 : 1);
    call.out(5, (chip->tseg1 + 1) * 100 / (chip->tseg1 + chip->tseg2 + 1));
    return STATUS_SUCCESS;
}

// ---- Acceptance ----

NTSTATUS VrbusDriver::ioctl_set_acceptance(Call &call)
{
    call.handle->set_acceptance(call.in(0), call.in(1));
    return STATUS_SUCCESS;
}

// Shuts out every standard identifier. An empty bitmap passes none while an absent one passes all,
// so the bitmap is created here if need be and not dropped. Ranges can then be opened with
// ioctl_accept_std_range.
NTSTATUS VrbusDriver::ioctl_clear_acceptance_std(Call &call)
{
    if (!call.handle->acceptance)
        call.handle->acceptance = std::make_unique<std::bitset<2048>>();
    call.handle->acceptance->reset();
    return STATUS_SUCCESS;
}

// Has the opposite effect of the standard clear: with the filter off, accepts() passes every
// extended identifier.
NTSTATUS VrbusDriver::ioctl_clear_acceptance_ext(Call &call)
{
    call.handle->extended_filter = false;
    call.handle->extended_code = 0;
    call.handle->extended_mask = 0;
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_accept_std_range(Call &call)
{
    const uint32_t first = call.in(0), last = call.in(1);
    // Keeps the loop inside the 2048 bits of the bitmap. Equal bounds are allowed and name a
    // single identifier. A refused range creates no bitmap.
    if (first > last || last > 2047)
        return STATUS_INVALID_PARAMETER;
    // The first range on a handle without a bitmap starts from an empty one, so accepting only
    // 0x100 to 0x10F shuts out the other standard identifiers, which had passed until then.
    if (!call.handle->acceptance)
        call.handle->acceptance = std::make_unique<std::bitset<2048>>();
    for (uint32_t id = first; id <= last; ++id)
        call.handle->acceptance->set(id);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_reject_std_range(Call &call)
{
    const uint32_t first = call.in(0), last = call.in(1);
    // With no bitmap every standard identifier passes and there are no bits to clear; this request
    // does not create one. Tested before the range, so a bad range also gets this status here.
    if (!call.handle->acceptance)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (first > last || last > 2047)
        return STATUS_INVALID_PARAMETER;
    for (uint32_t id = first; id <= last; ++id)
        call.handle->acceptance->reset(id);
    return STATUS_SUCCESS;
}

// ---- Events on request, clock and bus state ----

NTSTATUS VrbusDriver::ioctl_request_statistics(Call &call)
{
    // Ends the load period first, so that bus_load reaches up to now when the report is requested.
    // Each request thereby starts a new period, and closely spaced requests measure short ones.
    call.handle->update_bus_load(call.chip->bitrate, time_base_.now());
    card_.request_statistics(call.chip, call.handle);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_request_chip_state(Call &call)
{
    card_.broadcast_chip_state(call.chip, call.handle);
    return STATUS_SUCCESS;
}

// Takes the present clock reading as the handle's offset, kept both as a pair of seconds and
// microseconds and as one count.
NTSTATUS VrbusDriver::ioctl_reset_clock(Call &call)
{
    dev_handle *handle = call.handle;
    card_.read_clock(&handle->clock_offset_seconds, &handle->clock_offset_microseconds);
    // One count is 10 µs: 12 s and 345678 µs give 34567 + 1200000 = 1234567. The 32-bit count
    // wraps after about 42949 s, a little under 12 hours.
    handle->clock_offset = handle->clock_offset_microseconds / 10 + handle->clock_offset_seconds * 100000;
    debug_print(debug_flags_, kDebugClock, "ResetTime 10us=%u\n", handle->clock_offset);
    // The pair is rebuilt from the count so that both name the same offset: 1234567 gives 12 s and
    // 345670 µs, without the last digit.
    handle->clock_offset_seconds = handle->clock_offset / 100000;
    handle->clock_offset_microseconds = handle->clock_offset % 100000 * 10;
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_clock_offset(Call &call)
{
    call.out(0, call.handle->clock_offset_seconds);
    call.out(1, call.handle->clock_offset_microseconds);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_clock_offset(Call &call)
{
    dev_handle *handle = call.handle;
    // The pair is kept as given and reads back unchanged; only the count drops what is below 10
    // µs. 2 s and 57 µs count as 200005.
    handle->clock_offset_seconds = call.in(0);
    handle->clock_offset_microseconds = call.in(1);
    handle->clock_offset = handle->clock_offset_seconds * 100000 + handle->clock_offset_microseconds / 10;
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_buson(Call &call)
{
    return bus_on(call.chip, call.handle);
}

NTSTATUS VrbusDriver::ioctl_busoff(Call &call)
{
    return bus_off(call.chip, call.handle);
}

NTSTATUS VrbusDriver::ioctl_set_transceiver_mode(Call &call)
{
    return STATUS_SUCCESS; // the virtual card has no transceiver to set
}

NTSTATUS VrbusDriver::ioctl_get_channel_words(Call &call)
{
    call.zero_output(); // the virtual card has no channel hardware words
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_timer_rate(Call &call)
{
    // 0 asks for no timer records on this handle. The card has one timer for all its handles, so a
    // change in one of them means working out the card's rate again.
    call.handle->timer_rate = call.in(0);
    recompute_card_timer(call.card);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_timer_rate(Call &call)
{
    call.out(0, call.handle->timer_rate);
    return STATUS_SUCCESS;
}

// ---- Receive queue ----

NTSTATUS VrbusDriver::ioctl_map_rx_queue(Call &call)
{
    dev_handle *handle = call.handle;
    // A handle counts as one mapping of its queue however often it asks. If the queue was replaced
    // since the last call, the old mapping is given up before the new one is counted. A repeated
    // call still gets the descriptor and the size.
    if (handle->mapped_queue != handle->queue) {
        unmap_queue(handle);
        handle->mapped_queue = handle->queue;
        handle->queue->add_mapping();
    }
    // The client maps the memfd; the output is the block's size.
    call.request.reply_fd = handle->queue->block().fd();
    call.out(0, uint32_t(handle->queue->block().size()));
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_unmap_rx_queue(Call &call)
{
    if (!call.handle->mapped_queue)
        return STATUS_UNSUCCESSFUL;
    unmap_queue(call.handle);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_rx_queue(Call &call)
{
    // 0 means that the handle has no queue. Another handle can pass the id to ioctl_reuse_rx_queue
    // to share this queue.
    call.out(0, call.handle->queue ? call.handle->queue->id() : 0);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_reuse_rx_queue(Call &call)
{
    // The reference is an id of this daemon's own live queues, never an address.
    RxQueue *queue = queues_.find(call.in(0));
    if (!queue)
        return STATUS_UNSUCCESSFUL;
    if (!queue->layout_matches()) {
        log_.add("ybusx: Drivers not compatible (Queue Layout is different)\n");
        return STATUS_UNSUCCESSFUL;
    }
    dev_handle *handle = call.handle;
    if (handle->queue == queue)
        return STATUS_SUCCESS; // releasing it first would free the queue it names
    // The queue is now held by this handle too. While its reference count is above 1,
    // ioctl_set_rx_queue_size and ioctl_set_user_defined_rx_queue refuse to act on it.
    queue->add_reference();
    release_queue(handle);
    handle->queue = queue;
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_rx_queue_size(Call &call)
{
    dev_handle *handle = call.handle;
    // Replacing a shared queue here would part this handle from the others that hold it.
    if (handle->queue && handle->queue->references() > 1)
        return STATUS_ACCESS_DENIED;
    // Created before the old queue is released, so a failed creation leaves the handle with the
    // queue it had. Records waiting in the old queue are not carried over to the new one.
    RxQueue *queue = queues_.create(call.in(0));
    if (!queue)
        return STATUS_UNSUCCESSFUL;
    release_queue(handle);
    queue->add_reference();
    handle->queue = queue;
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_flush_rx_queue(Call &call)
{
    // The flush acts on the queue, and so on every handle sharing it, while the overrun mark and
    // count are cleared for this handle alone.
    call.handle->queue->flush();
    call.handle->overrun_pending = false;
    call.handle->overrun_count = 0;
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_flush_tx_queue(Call &call)
{
    return STATUS_SUCCESS; // the virtual card keeps no transmit buffers
}

NTSTATUS VrbusDriver::ioctl_get_rx_queue_level(Call &call)
{
    call.out(0, call.handle->queue->fill_level());
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_tx_queue_level(Call &call)
{
    call.out(0, 0);
    return STATUS_SUCCESS;
}

// Takes the eventfds of the request for the non-zero words of its input, in
// word order. STATUS_INVALID_HANDLE when they do not match the words, and
// STATUS_OBJECT_TYPE_MISMATCH for a descriptor that is not an event.
static NTSTATUS take_events(IoControlRequest &request, uint32_t words, EventReference *events)
{
    // The first pass only checks, so a failure takes no descriptor and leaves the request as it
    // came. A word matters only as zero or non-zero; its value is not used.
    size_t next = 0;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, request.buffer.data() + 4 * i, 4);
        if (word == 0)
            continue;
        if (next >= request.event_fds.size())
            return STATUS_INVALID_HANDLE;
        if (!is_event_descriptor(request.event_fds[next]))
            return STATUS_OBJECT_TYPE_MISMATCH;
        ++next;
    }
    // Descriptors left over are refused as well: one non-zero word with two descriptors ends here.
    if (next != request.event_fds.size())
        return STATUS_INVALID_HANDLE;
    // The second pass takes them. Words 7, 0, 9, 0 with two descriptors put the first into
    // events[0] and the second into events[2]; events[1] and events[3] stay as the caller made
    // them.
    next = 0;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, request.buffer.data() + 4 * i, 4);
        if (word != 0) {
            events[i] = EventReference(request.event_fds[next]);
            // The -1 records that the descriptor now belongs to the EventReference, so that
            // request and reference do not both own it.
            request.event_fds[next++] = -1;
        }
    }
    return STATUS_SUCCESS;
}

// Word 0 tells whether an event comes with the request, and word 1 goes to the queue unchanged.
// With word 0 at zero and no descriptor, the queue is handed an empty reference.
NTSTATUS VrbusDriver::ioctl_set_notification(Call &call)
{
    EventReference event;
    const NTSTATUS status = take_events(call.request, 1, &event);
    if (status != STATUS_SUCCESS)
        return status;
    call.handle->queue->set_notification(std::move(event), call.in(1));
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_events(Call &call)
{
    EventReference events[4];
    const NTSTATUS status = take_events(call.request, 4, events);
    if (status != STATUS_SUCCESS)
        return status;
    // Reached only when the whole set was valid. All four slots are passed on, a zero word as an
    // empty reference, so a client that wants to change one event has to send the others again.
    for (int slot = 0; slot < 4; ++slot)
        call.handle->queue->set_event(slot, std::move(events[slot]));
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_lock_rx_queue(Call &call)
{
    // The setting lies in the queue, not in the handle, so it applies to every handle sharing the
    // queue.
    call.handle->queue->set_delivery_suspended(true);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_unlock_rx_queue(Call &call)
{
    call.handle->queue->set_delivery_suspended(false);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_user_defined_rx_queue(Call &call)
{
    dev_handle *handle = call.handle;
    if (handle->queue && handle->queue->references() > 1)
        return STATUS_ACCESS_DENIED;
    // Word 0 is the buffer's address, so 0 names no buffer. The length in word 1 is recorded as it
    // comes.
    if (call.in(0) == 0)
        return STATUS_INVALID_PARAMETER;
    debug_print(debug_flags_, kDebugReadWrite, "VRBS_IOCTL_SET_USER_DEFINED_RX_QUEUE\n");
    // The buffer lies in the client's process; it is recorded, nothing is delivered into it.
    handle->user_queue_address = call.in(0);
    handle->user_queue_length = call.in(1);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_overwrite_mode(Call &call)
{
    // Only the first byte counts; a longer input is accepted and the rest ignored.
    call.handle->overwrite_when_full = call.buffer()[0] != 0;
    return STATUS_SUCCESS;
}

// ---- Handle settings ----

NTSTATUS VrbusDriver::ioctl_set_channel_index(Call &call)
{
    // ioctl_write_auto_response copies the low byte into its slot's record, so a later change here
    // does not alter the records already written to slots.
    call.handle->channel_tag = call.in(0);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_handle_name(Call &call)
{
    // 65 bytes, of which 64 are copied and the last stays zero. The comparison below therefore
    // ends even if the client's text has no terminator.
    char name[sizeof handle_state::name] = {};
    std::memcpy(name, call.buffer(), sizeof name - 1);
    // A name may occur once among the open handles of a channel. The empty name is exempt, since
    // every handle starts with it.
    if (name[0] != '\0') {
        for (const dev_handle *other : call.chip->handles) {
            if (std::strcmp(other->name, name) == 0)
                return STATUS_UNSUCCESSFUL;
        }
    }
    std::memcpy(call.handle->name, name, sizeof name);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_channel_mode(Call &call)
{
    call.handle->tx_acknowledge_mode = call.in(0);
    call.handle->tx_request_mode = call.in(1);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_channel_mode(Call &call)
{
    call.out(0, call.handle->tx_acknowledge_mode);
    call.out(1, call.handle->tx_request_mode);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_output_mode(Call &call)
{
    call.chip->output_mode = call.in(0); // recorded: the virtual card has no output stage to set
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_output_mode(Call &call)
{
    call.out(0, call.chip->output_mode);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_event_suppression(Call &call)
{
    // Error frames come first and chip state second, here and in the getter. Any non-zero word is
    // stored as true and reads back as 1.
    call.handle->suppress_error_frames = call.in(0) != 0;
    call.handle->suppress_chip_state_broadcasts = call.in(1) != 0;
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_event_suppression(Call &call)
{
    call.out(0, call.handle->suppress_error_frames);
    call.out(1, call.handle->suppress_chip_state_broadcasts);
    return STATUS_SUCCESS;
}

// ---- Information ----

NTSTATUS VrbusDriver::ioctl_get_handle_info(Call &call)
{
    // A running index over the open handles of all cards and channels. With two handles on the
    // first channel and one on the second, index 2 names the latter. Each channel lists its newest
    // handle first, so opening or closing one can shift the numbers between two calls.
    uint32_t n = call.in(0);
    for (const auto &card : cards_) {
        for (const auto &chip : card->chips) {
            for (const dev_handle *handle : chip->handles) {
                // Tested before it counts down, so index 0 takes the first handle found.
                if (n-- != 0)
                    continue;
                // The name fills bytes 4 to 67, and the numbers start at word 18, byte 72. Word 0
                // and bytes 68 to 71 are not written and keep what the client sent.
                std::memcpy(call.buffer() + 4, handle->name, 64);
                call.out(18, card->number);
                call.out(19, chip->index);
                call.out(20, 1);
                call.out(21, handle->on_bus);
                call.out(22, handle->init_access);
                return STATUS_SUCCESS;
            }
        }
    }
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS VrbusDriver::ioctl_get_card_info(Call &call)
{
    using namespace vrbus::card_info;
    uint8_t *out = call.buffer();
    // The buffer may still hold input, so everything before the first number is cleared; the bytes
    // behind a short name are then zero.
    std::memset(out, 0, kCardTypeAt);
    std::snprintf(reinterpret_cast<char *>(out) + kCardNameAt, 32, "%s", kCardName);
    std::snprintf(reinterpret_cast<char *>(out) + kDriverNameAt, 32, "%s.sys", kDriverName);
    // The constants are byte offsets while out() counts words, hence the division by 4.
    call.out(kCardTypeAt / 4, 1);
    call.out(kChannelCountAt / 4, call.card->channel_count);
    for (int i = 0; i < 3; ++i)
        call.out(kVersionAt / 4 + i, kVersion[i]);
    for (int word = kVersionAt / 4 + 3; word < kCardNumberAt / 4; ++word)
        call.out(word, 0); // card hardware words: none on the virtual card
    call.out(kCardNumberAt / 4, call.card->number);
    call.out(kSerialNumberAt / 4, 0);
    call.out(kTimerRateAt / 4, call.card->timer_rate);
    call.out(47, 3);
    call.out(48, 0);
    // The buffer was not cleared as a whole, so without this loop the client's own input could
    // come back in these words.
    for (int word = 49; word <= 93; ++word)
        call.out(word, 0);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_channel_info(Call &call)
{
    using namespace vrbus::channel_info;
    const chip_info *chip = call.chip;
    call.zero_output();
    // Channels are numbered from 1 with a single character: index 0 gives '1', index 8 gives '9',
    // and anything higher 'X'.
    std::snprintf(reinterpret_cast<char *>(call.buffer()) + kNameAt, 32, "%s Channel %c", kCardName,
                  chip->index <= 8 ? char('1' + chip->index) : 'X');
    call.out(kChannelIndexAt / 4, chip->index);
    call.out(11, 2);
    call.out(12, 16000000);
    call.out(kCapabilityAt / 4, chip->capabilities);
    // Two independent bits: 0x08 while at least one handle is on bus, 0x04 while the chip is not
    // bus-off. Both together give 0x0C.
    call.out(kStatusAt / 4,
             (chip->on_bus_count > 0 ? 0x08 : 0) | (chip->chip_state != vrbus::record::kChipBusOff ? 0x04 : 0));
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_channel_counters(Call &call)
{
    call.zero_output(); // the virtual card has no channel counters
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_log_message(Call &call)
{
    // Cleared before the log is asked, so a call that finds no line returns zeros, and a short
    // line is followed by zeros.
    call.zero_output();
    std::string line;
    if (!log_.next(&line))
        return STATUS_UNSUCCESSFUL;
    std::memcpy(call.buffer(), line.data(), std::min<size_t>(line.size(), DriverLog::kLineLength));
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_channel_name(Call &call)
{
    // Must be read before zero_output(), which clears the word it comes from.
    const uint32_t index = call.in(0);
    if (index >= call.card->channel_count)
        return STATUS_INVALID_PARAMETER;
    call.zero_output();
    char *out = reinterpret_cast<char *>(call.buffer());
    std::snprintf(out + 4, 32, "%.31s", kCardName);
    // The card number and a letter follow the name: index 1 on card 0 ends in "0b".
    std::snprintf(out + 36, 64, "%s%u%c", kCardName, call.card->number, char('a' + index));
    call.out(73, call.card->number);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_card_info2(Call &call)
{
    call.zero_output();
    call.out(2, 0xFFFFFFFF); // words 0 and 1, the serial words, stay zero
    call.out(3, 0xFFFFFFFF);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_channel_info2(Call &call)
{
    call.zero_output();
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_list_channels(Call &call)
{
    call.zero_output();
    uint32_t count = 0;
    for (const auto &card : cards_) {
        for (const auto &chip : card->chips) {
            // Each channel takes two bytes behind the count word. In 516 bytes 256 pairs fit: at
            // count 255 the sum is exactly 516, at 256 it is 518. The break leaves only the inner
            // loop, but the test stays true for the cards that follow, so nothing more is written.
            if (4 + 2 * count + 2 > call.request.out_len)
                break;
            call.buffer()[4 + 2 * count] = uint8_t(card->number);
            call.buffer()[5 + 2 * count] = uint8_t(chip->index);
            ++count;
        }
    }
    call.out(0, count);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_card_text1(Call &call)
{
    call.zero_output(); // the virtual card's texts are empty
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_get_card_text2(Call &call)
{
    call.zero_output();
    return STATUS_SUCCESS;
}

// ---- Auto responses ----

auto_response *VrbusDriver::auto_response_slot(Call &call, uint32_t slot)
{
    // Gives null for a handle without a table, a slot number out of range or a slot not allocated.
    // The range is tested before the access because the array's operator[] does not check it.
    if (!call.handle->auto_responses || slot >= kAutoResponseSlots)
        return nullptr;
    auto_response *response = &(*call.handle->auto_responses)[slot];
    return response->in_use ? response : nullptr;
}

NTSTATUS VrbusDriver::ioctl_clear_auto_responses(Call &call)
{
    if (!call.handle->auto_responses)
        return STATUS_UNSUCCESSFUL;
    // Frees all slots but keeps the table, so clearing twice succeeds, while a handle that never
    // allocated a slot gets STATUS_UNSUCCESSFUL.
    call.handle->auto_responses->fill(auto_response());
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_alloc_auto_response(Call &call)
{
    // Only buffer type 1 is known; like every failure the table names no
    // status for, it completes with STATUS_UNSUCCESSFUL.
    if (call.in(4) != 1)
        return STATUS_UNSUCCESSFUL;
    // A reference, so that the table made here belongs to the handle. It is made at the first
    // allocation; until then match_auto_responses() finds no table and reports no match.
    auto &table = call.handle->auto_responses;
    if (!table)
        table = std::make_unique<std::array<auto_response, kAutoResponseSlots>>();
    for (uint32_t slot = 0; slot < kAutoResponseSlots; ++slot) {
        // The lowest free slot is taken, so a freed number is given out again. The slot starts
        // disabled with code 0 and mask 0, which would match every identifier if it were enabled
        // before its filter is set.
        if (!(*table)[slot].in_use) {
            (*table)[slot] = auto_response();
            (*table)[slot].in_use = true;
            // Only word 0 changes; the other four return as the client sent them.
            call.out(0, slot);
            return STATUS_SUCCESS;
        }
    }
    // All eight slots are in use.
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS VrbusDriver::ioctl_free_auto_response(Call &call)
{
    // Tests only the table and the range, unlike auto_response_slot(), so freeing a slot that is
    // not in use succeeds and merely resets it.
    if (!call.handle->auto_responses || call.in(0) >= kAutoResponseSlots)
        return STATUS_UNSUCCESSFUL;
    (*call.handle->auto_responses)[call.in(0)] = auto_response();
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_write_auto_response(Call &call)
{
    auto_response *response = auto_response_slot(call, call.in(0));
    if (!response)
        return STATUS_UNSUCCESSFUL;
    // The frame is rebuilt from an empty record, while the slot's filter, flags and enabled state
    // stay. A slot that is already enabled remains so with the new frame.
    MessageRecord &record = response->record;
    record = MessageRecord();
    record.kind = vrbus::record::kTxFrame;
    record.channel = uint8_t(call.handle->channel_tag);
    record.id = call.in(1);
    record.length = uint8_t(call.in(2));
    // The data lies in bytes 12 to 19, which are words 3 and 4, so the flags follow in word 5. All
    // 8 bytes are copied whatever the length says.
    std::memcpy(record.data, call.buffer() + 12, 8);
    // An answer is stamped as it goes out: a slot has no time stamp of its
    // own, so the flag of a written frame that keeps the writer's is dropped.
    record.flags = uint8_t(call.in(5) & ~uint32_t(vrbus::record::kOverrun));
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_auto_response_filter(Call &call)
{
    auto_response *response = auto_response_slot(call, call.in(0));
    if (!response)
        return STATUS_UNSUCCESSFUL;
    // A frame matches when its identifier under the mask equals the code. Mask 0x7FF with code
    // 0x123 matches 0x123 and also the extended identifier 0x80000123, since bit 31 is outside the
    // mask; mask 0x800007FF matches only the standard one of the two.
    response->code = call.in(1);
    response->mask = call.in(2);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_set_auto_response_flags(Call &call)
{
    auto_response *response = auto_response_slot(call, call.in(0));
    if (!response)
        return STATUS_UNSUCCESSFUL;
    // Word 3, because the 20-byte requests share one layout: slot, code, mask, flags and buffer
    // type. Bit 0 limits the slot to remote frames.
    response->flags = call.in(3);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_enable_auto_response(Call &call)
{
    auto_response *response = auto_response_slot(call, call.in(0));
    if (!response)
        return STATUS_UNSUCCESSFUL;
    // From here on match_auto_responses() considers the slot, so its frame and filter should be in
    // place before: allocate, write, set the filter, then enable.
    response->enabled = true;
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::ioctl_disable_auto_response(Call &call)
{
    auto_response *response = auto_response_slot(call, call.in(0));
    if (!response)
        return STATUS_UNSUCCESSFUL;
    // The slot stays allocated with its frame and filter, so enabling it again is enough to
    // resume; ioctl_free_auto_response would discard both.
    response->enabled = false;
    return STATUS_SUCCESS;
}
