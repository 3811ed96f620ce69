/*
 * Serves a CAN channel through the access layer's handle calls and, for what those do not cover,
 * through canio calls on the device behind the handle. open() obtains both; once map_rx_queue()
 * has mapped the driver's receive queue, read_can_message() takes entries straight from it instead
 * of calling buslibRead. A connected channel has its entries delivered into its partner's queue,
 * where the partner's reader finds the owner by channel index and converts time and statistics
 * with the owner's state. The partner's connected_mutex_ guards that list, the callbacks and the
 * count of lost frames. Index and connection have to be set up after open(), since it begins with
 * close(), which undoes them.
 */
#include "interfaces/hardware/can_hw_channel_vindra.h"

#include "settings/debug_trace.h"
#include "interfaces/hardware/buslib.h"
#include "interfaces/hardware/canio_device.h"
#include "platform/device_transport.h"
#include "platform/service_manager.h"
#include "platform/vrbus_queue.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Access-layer open flags of a channel.
constexpr int open_accept_virtual = buslib_open::accept_virtual;
constexpr int open_lin = buslib_open::lin | buslib_open::accept_virtual;

constexpr uint32_t units_per_second = 100000; // driver time is in 10 µs units
constexpr int lost_daemon_wait_ms = 1000;
// Two counter totals this far apart or further give no frame rate; the later one then only becomes
// the new base.
constexpr uint32_t rate_window_ms = 500000;

using vrbus::queue::consume_entry;
using vrbus::queue::load_word;

// Record flags of a received frame entry.
uint32_t message_flags(uint8_t driver_flags)
{
    using namespace vrbus::record;
    uint32_t flags = 0;
    if (driver_flags & kRemote) flags |= VyrCanMessage::Remote;
    if (driver_flags & kWakeUp) flags |= VyrCanMessage::WakeUp;
    if (driver_flags & kTransceiverError) flags |= VyrCanMessage::TransceiverError;
    if (driver_flags & kErrorFrame) flags |= VyrCanMessage::ErrorFrame;
    if (driver_flags & kTxAcknowledge) flags |= VyrCanMessage::TxAck;
    if (driver_flags & kTxRequest) flags |= VyrCanMessage::TxRequest;
    if (driver_flags & kOverrun) flags |= VyrCanMessage::HardwareOverrun;
    return flags;
}

int32_t bus_status_of_chip_state(uint8_t state)
{
    using namespace vrbus::record;
    // The cases compare the whole byte, not single bits, so the combination of passive and warning
    // needs a case of its own. It reports the more severe of the two. A state without a case
    // counts as error active.
    switch (state) {
    case kChipBusOff: return canhwBusOff;
    case kChipErrorPassive: return canhwBusErrorPassive;
    case kChipWarning: return canhwBusWarning;
    case kChipErrorPassive | kChipWarning: return canhwBusErrorPassive;
    default: return canhwBusErrorActive;
    }
}

} // namespace

CANhwChannelVindra::CANhwChannelVindra(int channel_index, uint32_t capability)
    : channel_index_(channel_index), capability_(capability)
{
}

CANhwChannelVindra::~CANhwChannelVindra()
{
    // Takes this channel out of its partner's list and frees the channels connected to it, so that
    // no other channel keeps a pointer to the destroyed object.
    close();
}

const void *CANhwChannelVindra::provider_identity()
{
    // Only the address is used. Equal addresses prove that another channel is of this class, which
    // the casts in connect_channel() and set_clock_offset() rely on.
    static const char identity = 0;
    return &identity;
}

CANhwStatus CANhwChannelVindra::status_from_result(int result)
{
    // The numbered cases are codes of the maker's library that the access
    // layer does not answer.
    switch (result) {
    case buslibOK: return canhwSuccess;
    case buslibErrParam: return canhwErrorWrongParameter;
    case buslibErrNoMsg: return canhwNoMessage;
    case buslibErrNotUsable: return canhwErrorDeviceNotFound;
    case -4: return canhwErrorOutOfMemory;
    case buslibErrHeld: return canhwErrorNoHardware;
    case -7: return canhwErrorTimeout;
    case buslibErrNotInitialized: return canhwErrorNotInitialized;
    case buslibErrNoHandle: return canhwErrorOutOfHandles;
    case buslibErrInvalidHandle: return canhwErrorInvalidHandle;
    case buslibErrOutputMode: return canhwErrorDriverModeNotSupported;
    case buslibErrTxQueueFull: return canhwErrorTxQueueFull;
    case buslibErrHardware: return canhwErrorHardwareFailed;
    case -16: return canhwErrorDllLoadFailed;
    case -17: return canhwErrorDllVersion;
    case -18: return canhwErrorDllInitFailed;
    case buslibErrDriverLoad: return canhwErrorDriverLoadFailed;
    case buslibErrNoItem: return canhwErrorDriverFailed;
    case -28: return canhwErrorRegistryFailed;
    case buslibErrReserved: return canhwErrorReserved;
    case buslibErrAccessDenied: return canhwErrorAccessDenied;
    default: return canhwErrorInternalError;
    }
}

CANhwStatus CANhwChannelVindra::set_notify_target(CANhwNotifyCallback callback, void *context)
{
    // The reader that calls the callback (the partner's, for a connected
    // channel) may be running: an interface clears its callback before it
    // stops its thread.
    std::lock_guard<std::mutex> lock((partner_ ? partner_ : this)->connected_mutex_);
    // A reader holds this mutex while it runs callbacks. Once the pair is replaced here, no
    // callback with the old context is still running, and the owner may free that context. The
    // mutex is not recursive, so a callback must not call this method itself.
    callback_ = callback;
    context_ = context;
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::open(bool lin_mode)
{
    // A second open starts from nothing: the old handle, mapping, channel index and connections
    // are gone and have to be set up again.
    close();
    // Drops the counter baselines, so the frame counts start again with the first reports after
    // this open.
    statistics_ = Statistics();
    // The next entry read starts the time line anew.
    clock_reset_pending_ = true;
    // LIN mode leaves the CAN FD flags out, even when set_fd_mode() chose some before.
    const int flags = lin_mode ? open_lin : int(fd_open_flags_) | open_accept_virtual;
    const int handle = buslibOpen(channel_index_, flags);
    if (handle < 0)
        return status_from_result(handle);
    handle_ = handle;
    // Fixed for as long as the handle is open. A later set_fd_mode() changes only the next open,
    // while reading and writing go by the mode that this handle really has.
    opened_for_fd_ = !lin_mode && fd_open_flags_ != 0;
    buslibIoControl(handle_, buslib_ioctl::device_handle, &device_, sizeof device_);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::close()
{
    // The links go first, while handle and device still exist, so no reader can reach this channel
    // during the rest of the close. Every step here also works on a channel that is not open, as
    // the destructor and open() need.
    leave_partner();
    release_connected();
    // A daemon that this process started and that died under the channel
    // leaves no zombie; the next measurement start starts a new one.
    if (device_ && device_->connection_lost())
        platform::ServiceManager::instance().reap_ended(lost_daemon_wait_ms);
    if (handle_ >= 0) {
        uint8_t refused = 2; // no transmit acknowledgements any more
        buslibIoControl(handle_, buslib_ioctl::tx_ack, &refused, sizeof refused);
        buslibClose(handle_);
    }
    handle_ = -1;
    // Entries name their channel in one byte, 0 to 255, so -1 matches none of them.
    own_index_ = -1;
    device_ = nullptr;
    // Sends read_can_message() back to the access layer; the mapping must not be read once the
    // device is closed.
    rx_queue_ = nullptr;
    return canhwSuccess;
}

void CANhwChannelVindra::leave_partner()
{
    if (!partner_)
        return;
    // The guard keeps its own reference to the mutex, so partner_ can be cleared below while the
    // lock is held.
    std::lock_guard<std::mutex> lock(partner_->connected_mutex_);
    CANhwChannelVindra *previous = nullptr;
    // A walk with a trailing pointer, as the list has links in one direction only. Removing the
    // last of three makes the second one the tail; removing a sole entry leaves head and tail both
    // null.
    for (CANhwChannelVindra *c = partner_->connected_head_; c; previous = c, c = c->next_) {
        if (c != this)
            continue;
        (previous ? previous->next_ : partner_->connected_head_) = next_;
        if (partner_->connected_tail_ == this)
            partner_->connected_tail_ = previous;
        break;
    }
    partner_ = nullptr;
    next_ = nullptr;
}

// The channels connected to this one lose their partner: none of them may
// keep a reference to a channel that closes and may be deleted.
void CANhwChannelVindra::release_connected()
{
    std::lock_guard<std::mutex> lock(connected_mutex_);
    for (CANhwChannelVindra *c = connected_head_; c;) {
        // Saved before the loop clears the link it would otherwise follow.
        CANhwChannelVindra *next = c->next_;
        c->partner_ = nullptr;
        c->next_ = nullptr;
        c = next;
    }
    connected_head_ = nullptr;
    connected_tail_ = nullptr;
}

CANhwStatus CANhwChannelVindra::set_acceptance_std(uint32_t code, uint32_t mask)
{
    // Code and mask travel in separate calls: selector 3 takes the standard code and 4 the
    // standard mask, while 5 and 6 do the same for extended identifiers.
    buslibAccept(handle_, long(code), 3);
    buslibAccept(handle_, long(mask), 4);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::set_acceptance_ext(uint32_t code, uint32_t mask)
{
    buslibAccept(handle_, long(code), 5);
    buslibAccept(handle_, long(mask), 6);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::buson()
{
    // The second argument is true only for a channel without a partner, so connect_channel() has
    // to come before buson() to be taken into account.
    return status_from_result(buslibBusOn(handle_, partner_ == nullptr));
}

CANhwStatus CANhwChannelVindra::busoff()
{
    if (!has_device())
        return canhwErrorInvalidHandle;
    return canio_deactivate(*device_) == 0 ? canhwSuccess : canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVindra::map_rx_queue()
{
    // The reader tests this pointer on each call, and a null one selects the access layer.
    rx_queue_ = has_device() ? canio_map_rx_queue(*device_) : nullptr;
    // Overruns before the mapping are no loss of this reader's.
    overruns_seen_ = rx_queue_ ? load_word(rx_queue_, vrbus::queue::kOverrunCountAt) : 0;
    lost_frames_ = 0;
    return rx_queue_ ? canhwSuccess : canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVindra::lock_rx_queue()
{
    if (!has_device())
        return canhwErrorInvalidHandle;
    canio_lock_queue(*device_);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::unlock_rx_queue()
{
    if (!has_device())
        return canhwErrorInvalidHandle;
    canio_unlock_queue(*device_);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::set_output_mode(bool silent)
{
    // The access layer's mode 1 is silent and 4 is what this class sets for normal operation.
    // get_output_mode() reads back any mode other than 1 as not silent.
    return status_from_result(buslibSetOutputMode(handle_, silent ? 1 : 4));
}

CANhwStatus CANhwChannelVindra::get_output_mode(bool *silent)
{
    int mode = 0;
    const int result = buslibGetOutputMode(handle_, &mode);
    if (silent)
        *silent = mode == 1;
    return status_from_result(result);
}

bool CANhwChannelVindra::is_fd_capable()
{
    // Either bit is enough. The capability comes from the constructor, so the question can be
    // asked before open().
    return capability_ & (buslib_capability::can_fd | buslib_capability::can_fd_non_iso);
}

CANhwStatus CANhwChannelVindra::set_fd_mode(bool enable, int mode)
{
    // Cleared first, so that enable false or a mode other than 0 and 1 leaves the next open
    // without CAN FD.
    fd_open_flags_ = 0;
    if (enable && mode == 0)
        fd_open_flags_ = buslib_open::can_fd;
    else if (enable && mode == 1)
        fd_open_flags_ = buslib_open::can_fd_non_iso;
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::reserved_query(uint32_t, uint32_t)
{
    return canhwErrorNotImplemented;
}

CANhwStatus CANhwChannelVindra::set_bus_params_fd(long bitrate, unsigned tseg1, unsigned tseg2, unsigned sjw)
{
    debug_trace("              BRS: bitrate=%ld tseg1=%d tseg2=%d sjw=%d", bitrate, int(tseg1), int(tseg2), int(sjw));
    const int result = buslibSetBitTimingFd(handle_, bitrate, tseg1, tseg2, sjw);
    if (result != buslibOK)
        debug_trace("CANhwChannelVindra::set_bus_params_fd: canSetBusParamsFd() failed, status=%d", result);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::set_bus_params(long bitrate, unsigned tseg1, unsigned tseg2, unsigned sjw,
                                               unsigned samples, unsigned)
{
    // The caller's last argument is not used; the access layer gets 0 in its place.
    const int result = buslibSetBitTiming(handle_, bitrate, tseg1, tseg2, sjw, samples, 0);
    if (result != buslibOK)
        debug_trace("CANhwChannelVindra::set_bus_params: canSetBusParams() failed, status=%d", result);
    return status_from_result(result);
}

CANhwStatus CANhwChannelVindra::get_bus_params(long *bitrate, unsigned *tseg1, unsigned *tseg2, unsigned *sjw,
                                               unsigned *samples, unsigned *sync_mode)
{
    return status_from_result(buslibGetBitTiming(handle_, bitrate, tseg1, tseg2, sjw, samples, sync_mode));
}

CANhwStatus CANhwChannelVindra::reset_clock()
{
    if (!has_device())
        return canhwErrorInvalidHandle;
    // This resets the time line of this channel alone; partner and connected channels each convert
    // with their own base.
    canio_reset_clock(*device_);
    // The driver's time starts again at zero, so the time base must too.
    clock_reset_pending_ = true;
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::set_transceiver_mode(int mode)
{
    return status_from_result(buslibSetTransceiverMode(handle_, mode, 0));
}

CANhwStatus CANhwChannelVindra::get_transceiver_mode(int *mode)
{
    if (mode)
        *mode = 0;
    return canhwSuccess;
}

// Asks once per call and ignores the period. The answer comes back as counter entries in the
// receive queue and reaches the callback when a reader takes them, so a mapped queue and a running
// reader are needed.
CANhwStatus CANhwChannelVindra::request_statistic(int)
{
    if (has_device())
        canio_request_statistic(*device_);
    return canhwSuccess;
}

// Works like request_statistic(): take_chip_state() turns the answering entry into three callback
// reports.
CANhwStatus CANhwChannelVindra::request_chip_state(int)
{
    if (has_device())
        canio_request_chip_state(*device_);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::get_event_handle(platform::WaitHandle *handle)
{
    int fd = -1;
    // The caller has to look at the fd: the result is success even when there is no event to wait
    // on.
    if (buslibIoControl(handle_, buslib_ioctl::event_handle, &fd, sizeof fd) != buslibOK)
        fd = -1;
    if (handle)
        *handle = platform::WaitHandle{fd, true};
    return canhwSuccess;
}

CANhwStatus CANhwChannelVindra::get_connection_handle(platform::WaitHandle *handle)
{
    // Without a device the handle stays at its default, and the fd decides the result below.
    const platform::WaitHandle connection = has_device() ? device_->connection_handle() : platform::WaitHandle{};
    if (handle)
        *handle = connection;
    return connection.fd >= 0 ? canhwSuccess : canhwErrorInvalidHandle;
}

namespace {

// The frame as buslibWrite takes it; a frame of more than 8 bytes gets the FD flag.
BuslibFrame buslib_frame(VyrCanMessage &message, bool opened_for_fd)
{
    unsigned flags;
    // Extended takes precedence: a record with both flags set goes out as an extended frame, not
    // as an error frame.
    const bool error_frame = !(message.flags & VyrCanMessage::Extended) && (message.flags & VyrCanMessage::ErrorFrame);
    if (message.flags & VyrCanMessage::Extended)
        flags = buslib_msg::extended;
    else if (error_frame)
        flags = buslib_msg::error_frame;
    else
        flags = buslib_msg::standard;
    const unsigned length = std::min<unsigned>(message.dlc, VyrCanMessage::max_data);
    // The flag is set in the caller's record, which is why the parameter is not const. On a
    // channel not opened for CAN FD the record still gets it, but the access layer does not.
    if (length > 8)
        message.flags |= VyrCanMessage::FdFrame;
    if (!error_frame) {
        if (message.flags & VyrCanMessage::Remote) flags |= buslib_msg::remote;
        if (message.flags & VyrCanMessage::WakeUp) flags |= buslib_msg::wake_up;
        if (message.flags & VyrCanMessage::TxAck) flags |= buslib_msg::tx_ack;
        if (message.flags & VyrCanMessage::TxRequest) flags |= buslib_msg::tx_request;
        // On an FD channel a standard frame with dlc 12 goes out with length 12 and the flags
        // standard and can_fd.
        if (opened_for_fd && (message.flags & VyrCanMessage::FdFrame))
            flags |= buslib_msg::can_fd;
        // Bit rate switching exists only in CAN FD frames, so this flag brings can_fd along for
        // short frames that lack FdFrame.
        if (opened_for_fd && (message.flags & VyrCanMessage::BitRateSwitch))
            flags |= buslib_msg::can_fd | buslib_msg::bit_rate_switch;
    }
    // The result points into the record's data and copies nothing, so the record has to outlive
    // the write call.
    return BuslibFrame{long(message.id), message.data, length, flags};
}

} // namespace

CANhwStatus CANhwChannelVindra::write(VyrCanMessage &message)
{
    const BuslibFrame frame = buslib_frame(message, opened_for_fd_);
    return status_from_result(buslibWrite(handle_, frame.id, frame.data, frame.length, frame.flags));
}

CANhwStatus CANhwChannelVindra::write_frames(VyrCanMessage *messages, unsigned count, unsigned *written)
{
    // The list holds pointers into the caller's records, which stay in place until the single call
    // below returns. The access layer fills in written.
    std::vector<BuslibFrame> frames;
    frames.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        frames.push_back(buslib_frame(messages[i], opened_for_fd_));
    return status_from_result(buslibWriteFrames(handle_, frames.data(), count, written));
}

CANhwChannelVindra::EntryTime CANhwChannelVindra::convert_time(uint32_t units)
{
    // A pending reset starts the time line anew. The driver's count wraps
    // after about 11.9 hours; the unsigned difference to the base carries the
    // time line across the wrap.
    if (clock_reset_pending_.exchange(false)) {
        time_base_ = 0;
        seconds_ = 0;
        milliseconds_of_seconds_ = 0;
    }
    // Entries have to come in time order and less than one wrap apart. With a base of 4294900000
    // and a count of 50000 after the wrap, the difference is 117296: one whole second is added,
    // the base wraps to 32704 and 17296 units remain.
    uint32_t rest = units - time_base_;
    // The base moves on in whole seconds, so the rest stays below 100000. A first count of 1234567
    // gives 12 seconds, base 1200000 and rest 34567.
    if (rest >= units_per_second) {
        const uint32_t whole = rest / units_per_second;
        seconds_ += whole;
        time_base_ += whole * units_per_second;
        rest -= whole * units_per_second;
        milliseconds_of_seconds_ = seconds_ * 1000;
    }
    // A rest of 34567 after 12 seconds becomes 12345 ms with fraction 67, and 345670 µs within the
    // second.
    return EntryTime{milliseconds_of_seconds_ + rest / 100, uint8_t(rest % 100), seconds_, rest * 10};
}

void CANhwChannelVindra::notify(int32_t kind, const EntryTime &time, int32_t value)
{
    // Runs in the reader's thread with connected_mutex_ of the reading channel held, so a callback
    // must not call a method that takes the same mutex, such as take_lost_frames().
    if (callback_)
        callback_(kind, context_, time.seconds, time.microseconds, value);
}

void CANhwChannelVindra::take_frame_counters(const uint8_t *entry, const EntryTime &time)
{
    Statistics &s = statistics_;
    // The load is a 16-bit value with the low byte first. Bytes 0xE8 0x03 are 1000 and are
    // reported as 10000, which the receiver's factor of 0.001 turns into 10.
    notify(canhwStatBusLoad, time, int32_t(uint16_t(entry[20] | entry[21] << 8)) * 10);
    const uint32_t frames = canio_get_u32(entry + 8) + canio_get_u32(entry + 12);
    const uint32_t errors = canio_get_u32(entry + 16);
    // The driver's counters may have run before this open, so the first report only sets the
    // baselines. With 500 frames in the first report and 620 in the second, the callback gets 120.
    if (!s.has_std_baseline) {
        s.has_std_baseline = true;
        s.std_baseline = frames;
        s.error_baseline = errors;
    } else {
        // The unsigned difference stays right when the driver's counter wraps between two reports.
        s.std_count = int32_t(frames - s.std_baseline);
        notify(canhwStatStdFrames, time, s.std_count);
        notify(canhwStatErrorFrames, time, int32_t(errors - s.error_baseline));
    }
    // Set before the call below, which compares it with the time of the extended report to see
    // whether both belong together.
    s.std_time = time.ms;
    after_counter_report(time);
}

void CANhwChannelVindra::take_ext_frame_counters(const uint8_t *entry, const EntryTime &time)
{
    Statistics &s = statistics_;
    const uint32_t frames = canio_get_u32(entry + 8) + canio_get_u32(entry + 12);
    if (!s.has_ext_baseline) {
        s.has_ext_baseline = true;
        s.ext_baseline = frames;
    } else {
        // Error count and bus load come with the standard report alone, so only the extended
        // frames are reported here.
        s.ext_count = int32_t(frames - s.ext_baseline);
        notify(canhwStatExtFrames, time, s.ext_count);
    }
    s.ext_time = time.ms;
    after_counter_report(time);
}

// The frame rate, once the standard and the extended report of one moment are in.
void CANhwChannelVindra::after_counter_report(const EntryTime &time)
{
    Statistics &s = statistics_;
    const bool both = s.has_std_baseline && s.has_ext_baseline;
    // Reports of one moment carry equal times. The first of the pair returns here, and the second
    // computes the rate from both new counts; otherwise a total would mix old and new values.
    if (both && s.std_time != s.ext_time)
        return; // the partner report of this moment is still to come
    const int32_t total = s.ext_count + s.std_count;
    if (both) {
        const int64_t elapsed = int64_t(time.ms) - int64_t(s.previous_rate_time);
        // The lower bound prevents a division by zero and skips the first report after a clock
        // reset, when time runs backwards. The total and time are still stored below as the next
        // base.
        if (elapsed > 0 && elapsed < rate_window_ms) {
            // A total that rises from 150 at 2000 ms to 400 at 2500 ms gives 250 * 1000 / 500 =
            // 500 frames per second. The 64-bit product cannot overflow.
            const int64_t rate = int64_t(total - s.previous_total) * 1000 / elapsed;
            notify(canhwStatFrameRate, time, int32_t(rate));
        }
    }
    s.previous_total = total;
    s.previous_rate_time = time.ms;
}

void CANhwChannelVindra::take_chip_state(const uint8_t *entry, const EntryTime &time)
{
    notify(canhwStatBusStatus, time, bus_status_of_chip_state(entry[8]));
    notify(canhwStatTxErrorCounter, time, entry[9]);
    notify(canhwStatRxErrorCounter, time, entry[10]);
}

CANhwChannelVindra *CANhwChannelVindra::channel_of_entry(uint8_t index)
{
    // The caller must hold connected_mutex_, since the list may change under it otherwise. The
    // channel's own index is tested first; null means that no channel here has the index.
    if (index == own_index_)
        return this;
    for (CANhwChannelVindra *c = connected_head_; c; c = c->next_)
        if (c->own_index_ == index)
            return c;
    return nullptr;
}

bool CANhwChannelVindra::take_lost_frames(uint32_t *count)
{
    // The same lock as the reader's, so a loss is counted either in this answer or in the next
    // one, and not twice.
    std::lock_guard<std::mutex> lock(connected_mutex_);
    *count = std::exchange(lost_frames_, 0u);
    return true;
}

CANhwStatus CANhwChannelVindra::read_can_message(VyrCanMessage *message)
{
    // Until the queue is mapped, frames come one at a time through the access layer. This path
    // serves the channel's own handle only and calls no statistics callback.
    if (!rx_queue_) {
        long id = 0;
        unsigned length = 0, flags = 0;
        unsigned long time = 0;
        const int result = buslibRead(handle_, &id, message->data, &length, &flags, &time);
        if (result != buslibOK)
            return status_from_result(result);
        message->id = uint32_t(id);
        message->dlc = uint8_t(length);
        // The access layer's flags match the record's, except its mark of a
        // standard identifier, which would read as the script's filter mark.
        message->flags = flags & ~buslib_msg::standard;
        message->channel = 0;
        message->time = 0;
        message->time_fraction = 0;
        return canhwSuccess;
    }

    using namespace vrbus::record;
    // Held for the whole call: a connected channel can neither leave the list nor change its
    // callback while one of its entries is being handled.
    std::lock_guard<std::mutex> lock(connected_mutex_);
    uint8_t *const queue = rx_queue_;
    bool taken = false;
    unsigned filled = 0; // data bytes of the taken frame so far
    for (;;) {
        uint32_t read = 0, capacity = 0;
        // This only looks at the next entry; it stays in the queue until consume_entry() is called
        // with the same read position and capacity.
        const uint8_t *entry = vrbus::queue::next_entry(queue, &read, &capacity);
        if (!entry) {
            // The queue ran empty within a CAN FD frame. The frame is handed over, and data bytes
            // that have not arrived stay zero.
            if (taken)
                return canhwSuccess;
            // The mapping outlives the daemon: only the socket tells that no
            // frame will come any more.
            return device_ && device_->connection_lost() ? canhwErrorBrokenLink : canhwNoMessage;
        }

        if (taken) {
            // Only continuations of the CAN FD frame taken go on; anything
            // else stays in the queue for the next call.
            if (entry[kKindAt] != kContinuation)
                return canhwSuccess;
            // Keeps the copy inside the record: once 64 bytes are filled, the remaining room is 0
            // and nothing is copied.
            const unsigned at = std::min<unsigned>(filled, VyrCanMessage::max_data);
            std::memcpy(message->data + at, entry + kContinuationDataAt,
                        std::min<unsigned>(VyrCanMessage::max_data - at, kContinuationBytes));
            // Counts full entries even when the last one holds fewer useful bytes, so the end test
            // below asks for at least dlc.
            filled += kContinuationBytes;
            consume_entry(queue, read, capacity);
            if (filled >= message->dlc)
                return canhwSuccess;
            continue;
        }

        if (entry[kKindAt] == kContinuation) { // no frame of this call to continue: dropped
            consume_entry(queue, read, capacity);
            continue;
        }
        CANhwChannelVindra *target = channel_of_entry(entry[kChannelAt]);
        if (!target) {
            debug_trace("CANhwChannelVindra::read_can_message: No handle (evIdx=%d, myIdx=%d)",
                        entry[kChannelAt], own_index_.load());
            // The entry has to be consumed although nobody wants it, or the loop would find it
            // again for ever.
            consume_entry(queue, read, capacity);
            continue;
        }
        // Done for every kind of entry, so counter and chip state reports also move the owner's
        // base forward while no frames arrive.
        const EntryTime time = target->convert_time(canio_get_u32(entry + kTimeAt));
        switch (entry[kKindAt]) {
        case kFrame: {
            const uint32_t raw_id = canio_get_u32(entry + kIdAt);
            const uint8_t driver_flags = entry[kFlagsAt];
            // The extended mark is a bit of the identifier word; it is removed here and becomes a
            // record flag further down.
            message->id = raw_id & ~kExtendedId;
            message->time = time.ms;
            message->time_fraction = time.fraction;
            message->channel = entry[kChannelAt];
            // A length byte above 64 is cut so no data lands beyond the record.
            message->dlc = std::min<uint8_t>(entry[kLengthAt], VyrCanMessage::max_data);
            message->flags = message_flags(driver_flags);
            if (driver_flags & kOverrun) {
                // The count as of now: drops after this frame count with it,
                // and a later frame's mark adds only what came after them.
                const uint32_t overruns = load_word(queue, vrbus::queue::kOverrunCountAt);
                // With a count of 40 at mapping and 43 at this frame, 3 frames are added. Another
                // marked frame that still finds 43 adds nothing. The loss belongs to the queue, so
                // it is kept with the reading channel and not with the entry's owner.
                lost_frames_ += overruns - overruns_seen_;
                overruns_seen_ = overruns;
            }
            if (raw_id & kExtendedId)
                message->flags |= VyrCanMessage::Extended;
            if (opened_for_fd_ && (driver_flags & kFdFrame)) {
                message->flags |= VyrCanMessage::FdFrame;
                if (entry[kFdFlagsAt] & kErrorStateIndicator)
                    message->flags |= VyrCanMessage::ErrorStateIndicator;
                if (entry[kFdFlagsAt] & kBitRateSwitch)
                    message->flags |= VyrCanMessage::BitRateSwitch;
            }
            // Clears all data bytes, so a short frame shows nothing of what the caller's record
            // held before.
            std::memset(message->data, 0, sizeof message->data);
            std::memcpy(message->data, entry + kDataAt, kDataBytes);
            filled = kDataBytes;
            taken = true;
            // Consumed only after the last field has been copied, because the driver may then
            // reuse the slot.
            consume_entry(queue, read, capacity);
            // A longer CAN FD frame keeps the loop going: its remaining bytes follow in
            // continuation entries, which the branch for a taken frame appends.
            const bool continues = opened_for_fd_ && (message->flags & VyrCanMessage::FdFrame) && message->dlc > 8;
            if (!continues)
                return canhwSuccess;
            continue;
        }
        // Reports do not end the call. One call may run several callbacks and still answer
        // canhwNoMessage when no frame follows them.
        case kFrameCounters:
            target->take_frame_counters(entry, time);
            break;
        case kExtFrameCounters:
            target->take_ext_frame_counters(entry, time);
            break;
        case kChipState:
            target->take_chip_state(entry, time);
            break;
        default:
            break;
        }
        // Reached by reports and by kinds without a case, which are skipped so that the frames
        // behind them can be read.
        consume_entry(queue, read, capacity);
    }
}

CANhwStatus CANhwChannelVindra::set_channel_index(int index)
{
    if (!has_device())
        return canhwErrorInvalidHandle;
    // Stored before the driver learns it, so that the first entry with the new index already finds
    // its channel. Entries carry the index in one byte, so it has to lie between 0 and 255.
    own_index_ = index;
    return canio_set_channel_index(*device_, uint32_t(index)) == 0 ? canhwSuccess : canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVindra::flush_rx_queue()
{
    if (!has_device())
        return canhwErrorInvalidHandle;
    return canio_flush_rx_queue(*device_) == 0 ? canhwSuccess : canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVindra::connect_channel(CANhwChannel *partner)
{
    if (!partner)
        return canhwErrorWrongParameter;
    if (partner->provider_data() != provider_identity())
        return canhwErrorIncompatibleHardware;
    // The equal identity above makes this cast valid.
    auto *vindra = static_cast<CANhwChannelVindra *>(partner);
    if (vindra == this)
        return canhwErrorWrongParameter;
    if (!has_device() || !vindra->has_device())
        return canhwErrorDriverFailed;
    // A channel has a single link and can stand in one list only, so an earlier connection ends
    // first.
    leave_partner();
    // In the partner's list before the driver routes this channel's entries
    // to the partner's queue, so that its reader serves the first of them.
    {
        std::lock_guard<std::mutex> lock(vindra->connected_mutex_);
        partner_ = vindra;
        if (vindra->connected_tail_)
            vindra->connected_tail_->next_ = this;
        else
            vindra->connected_head_ = this;
        vindra->connected_tail_ = this;
    }
    // Called after the block has released the lock, because leave_partner() below locks the same
    // mutex again and would otherwise block for ever. On failure it undoes the entry in the list.
    if (canio_connect(*device_, *vindra->device_) == 0)
        return canhwSuccess;
    leave_partner();
    return canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVindra::set_clock_offset(CANhwChannel *other)
{
    if (!other)
        return canhwErrorWrongParameter;
    if (other->provider_data() != provider_identity())
        return canhwErrorIncompatibleHardware;
    auto *vindra = static_cast<CANhwChannelVindra *>(other);
    if (!has_device() || !vindra->has_device())
        return canhwErrorInvalidHandle;
    // This works on the driver's clocks only; the time base that convert_time() keeps for this
    // channel is not changed.
    return canio_copy_clock(*device_, *vindra->device_) == 0 ? canhwSuccess : canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVindra::adjust_clock_offset(int milliseconds)
{
    if (!has_device())
        return canhwErrorInvalidHandle;
    return canio_adjust_clock(*device_, milliseconds) == 0 ? canhwSuccess : canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVindra::enable_timer_events(bool on)
{
    if (!has_device())
        return canhwErrorInvalidHandle;
    return canio_enable_timer_events(*device_, on) == 0 ? canhwSuccess : canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVindra::enable_tx_ack()
{
    // The same request to which close() passes 2 to end the echo. Echoed frames arrive like
    // received ones and carry TxAck, which message_flags() sets from the driver's acknowledge bit.
    uint8_t delivered = 1;
    return status_from_result(buslibIoControl(handle_, buslib_ioctl::tx_ack, &delivered, sizeof delivered));
}
