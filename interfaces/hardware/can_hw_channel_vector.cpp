/*
 * Drives one CAN channel through the XL driver library, whose functions are looked up as pointers
 * and tested before each use. open() gets a port, opens the acceptance filters and asks for an
 * event handle; buson() then activates the channel, and write() and read_can_message() translate
 * between the library's events and the program's records. The port handle is the shared state:
 * without a valid one, reading finds no message and writing answers a full queue. Times are
 * counted from the first frame read after open().
 */
#include "interfaces/hardware/can_hw_channel_vector.h"

#include "interfaces/hardware/can_hw_provider_vector.h"
#include "settings/debug_trace.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned receive_queue_size = 8192;

// Record flags of the library's message flags.
uint32_t record_flags(uint16_t flags)
{
    // The library's bits are translated one by one, and a bit without a line here does not reach
    // the record. The extended mark is not among them: it sits in the identifier, and
    // read_can_message() adds it.
    uint32_t out = 0;
    if (flags & XL_CAN_MSG_FLAG_TX_COMPLETED) out |= VyrCanMessage::TxAck;
    if (flags & XL_CAN_MSG_FLAG_TX_REQUEST) out |= VyrCanMessage::TxRequest;
    if (flags & XL_CAN_MSG_FLAG_WAKEUP) out |= VyrCanMessage::WakeUp;
    if (flags & XL_CAN_MSG_FLAG_NERR) out |= VyrCanMessage::TransceiverError;
    if (flags & XL_CAN_MSG_FLAG_REMOTE_FRAME) out |= VyrCanMessage::Remote;
    if (flags & XL_CAN_MSG_FLAG_ERROR_FRAME) out |= VyrCanMessage::ErrorFrame;
    return out;
}

} // namespace

CANhwChannelVector::CANhwChannelVector(int driver_channel) : driver_channel_(driver_channel)
{
}

CANhwChannelVector::~CANhwChannelVector()
{
    // A channel destroyed while open still gives its port back to the driver.
    if (port_ != XL_INVALID_PORTHANDLE)
        close();
    callback_ = nullptr;
    context_ = nullptr;
}

const void *CANhwChannelVector::provider_identity()
{
    // Only the address matters. A function static has one address for the whole run and shares it
    // with no other object, so it tells this provider from others.
    static const char identity = 0;
    return &identity;
}

CANhwStatus CANhwChannelVector::library_failure(const char *call, XLstatus status) const
{
    const VxlapiLibrary *xl = CANhwProviderVector::library();
    // The library pointer or this entry point may be null; the trace then shows an empty text.
    const char *text = xl && xl->xlGetErrorString ? xl->xlGetErrorString(status) : "";
    debug_trace("XLAPI: %s failed, chi=%d, error=%d (%s)", call, driver_channel_, int(int16_t(status)), text);
    return canhwErrorDriverFailed;
}

CANhwStatus CANhwChannelVector::set_notify_target(CANhwNotifyCallback callback, void *context)
{
    callback_ = callback;
    context_ = context;
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::open(bool)
{
    debug_trace("XLAPI: open: chi=%d", driver_channel_);
    if (port_ != XL_INVALID_PORTHANDLE)
        close();
    port_ = XL_INVALID_PORTHANDLE;
    permission_mask_ = access_mask_ = 0;
    time_base_us_ = 0;
    // The base is not taken here because no frame time is known yet; the first frame read sets it.
    time_base_pending_ = true;
    notification_ = 0;
    // A negative index stands for no driver channel: the open succeeds without a port, and later
    // reads and writes take their paths for an invalid port.
    if (driver_channel_ < 0)
        return canhwSuccess;
    const VxlapiLibrary *xl = CANhwProviderVector::library();
    // Tested before the port is opened, so that a library lacking one of these calls leaves no
    // half-configured port behind.
    if (!xl || !xl->xlOpenPort || !xl->xlCanSetChannelAcceptance || !xl->xlSetNotification || !xl->xlResetClock)
        return canhwErrorDriverFailed;
    access_mask_ = permission_mask_ = XLaccess(1) << driver_channel_;
    debug_trace("channel_mask=%d", int(access_mask_));
    // permission_mask_ goes in as the init access wanted and comes back as the access granted. For
    // driver channel 3 both masks start as 8; when another application holds init access,
    // permission_mask_ returns as 0 while access_mask_ stays 8 and still selects the channel.
    XLstatus status = xl->xlOpenPort(&port_, "VYR", access_mask_, &permission_mask_, receive_queue_size,
                                     XL_INTERFACE_VERSION, XL_BUS_TYPE_CAN);
    if (status != XL_SUCCESS)
        return library_failure("xlOpenPort", status);
    if (port_ == XL_INVALID_PORTHANDLE)
        return canhwErrorDriverFailed;
    debug_trace("XLAPI: xlOpenPort (ch=%d) -> port_handle=%d, permission_mask=%d, channel_mask=%d", driver_channel_,
                int(port_), int(permission_mask_), int(access_mask_));
    // A mask of 0 compares no identifier bit, so every standard identifier passes.
    status = xl->xlCanSetChannelAcceptance(port_, access_mask_, 0, 0, XL_CAN_STD);
    if (status != XL_SUCCESS)
        return library_failure("xlCanSetChannelAcceptance(STD)", status);
    // Only the bit that marks an extended identifier is compared, so every extended identifier
    // passes.
    status = xl->xlCanSetChannelAcceptance(port_, access_mask_, XL_CAN_EXT_MSG_ID, XL_CAN_EXT_MSG_ID, XL_CAN_EXT);
    if (status != XL_SUCCESS)
        return library_failure("xlCanSetChannelAcceptance(EXT)", status);
    // The level of 1 has the event signalled as soon as a single entry waits in the receive queue.
    status = xl->xlSetNotification(port_, &notification_, 1);
    if (status != XL_SUCCESS)
        return library_failure("xlSetNotification", status);
    xl->xlResetClock(port_);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::close()
{
    const VxlapiLibrary *xl = CANhwProviderVector::library();
    if (xl && xl->xlClosePort && port_ != XL_INVALID_PORTHANDLE)
        xl->xlClosePort(port_);
    port_ = XL_INVALID_PORTHANDLE;
    // With the handle at 0, get_event_handle() answers fd -1 and no one waits on an event of the
    // closed port.
    notification_ = 0;
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::buson()
{
    debug_trace("XLAPI: buson: chi=%d", driver_channel_);
    const VxlapiLibrary *xl = CANhwProviderVector::library();
    if (port_ != XL_INVALID_PORTHANDLE && xl && xl->xlActivateChannel)
        xl->xlActivateChannel(port_, access_mask_, XL_BUS_TYPE_CAN, XL_ACTIVATE_RESET_CLOCK);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::busoff()
{
    debug_trace("XLAPI: busoff: chi=%d", driver_channel_);
    const VxlapiLibrary *xl = CANhwProviderVector::library();
    if (port_ != XL_INVALID_PORTHANDLE && xl && xl->xlDeactivateChannel)
        xl->xlDeactivateChannel(port_, access_mask_);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::set_bus_params(long bitrate, unsigned tseg1, unsigned tseg2, unsigned sjw,
                                               unsigned samples, unsigned)
{
    debug_trace("XLAPI: set_bus_params: chi=%d, permission_mask=%d", driver_channel_, int(permission_mask_));
    // Without init access another owner set the bit timing: it stays.
    if (permission_mask_ == 0)
        return canhwSuccess;
    const VxlapiLibrary *xl = CANhwProviderVector::library();
    if (!xl || !xl->xlCanSetChannelParams)
        return canhwErrorDriverFailed;
    // The fields are filled by position: sjw comes before the two segments here, unlike in the
    // parameter list.
    const XLchipParams params{uint32_t(bitrate), uint8_t(sjw), uint8_t(tseg1), uint8_t(tseg2), uint8_t(samples)};
    const XLstatus status = xl->xlCanSetChannelParams(port_, permission_mask_, &params);
    if (status != XL_SUCCESS) {
        library_failure("xlCanSetChannelParams", status);
        return canhwErrorDriverFailed;
    }
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::get_bus_params(long *bitrate, unsigned *tseg1, unsigned *tseg2, unsigned *sjw,
                                               unsigned *samples, unsigned *)
{
    // The answer is zeros, not the timing in force. Each pointer may be null.
    if (bitrate) *bitrate = 0;
    if (tseg1) *tseg1 = 0;
    if (tseg2) *tseg2 = 0;
    if (sjw) *sjw = 0;
    if (samples) *samples = 0;
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::get_event_handle(platform::WaitHandle *handle)
{
    if (handle)
        *handle = platform::WaitHandle{notification_ > 0 ? notification_ : -1, true};
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::write(VyrCanMessage &message)
{
    const VxlapiLibrary *xl = CANhwProviderVector::library();
    if (!xl || !xl->xlCanTransmit || port_ == XL_INVALID_PORTHANDLE)
        return canhwErrorTxQueueFull;
    XLevent event{};
    event.tag = XL_TRANSMIT_MSG;
    // The library marks an extended frame in the top bit of the identifier: extended 0x123 goes
    // out as 0x80000123.
    event.msg.id = message.id | (message.flags & VyrCanMessage::Extended ? XL_CAN_EXT_MSG_ID : 0u);
    event.msg.dlc = std::min<uint8_t>(message.dlc, 8);
    // The whole data field is copied whatever the length; the dlc tells the receiver how many
    // bytes count.
    std::memcpy(event.msg.data, message.data, sizeof event.msg.data);
    if (message.flags & VyrCanMessage::ErrorFrame) {
        // An error frame carries this flag alone; the remote and wake-up flags apply to the other
        // branch.
        event.msg.flags = XL_CAN_MSG_FLAG_ERROR_FRAME;
    } else {
        event.msg.flags = XL_CAN_MSG_FLAG_TX_COMPLETED;
        if (message.flags & VyrCanMessage::Remote) event.msg.flags |= XL_CAN_MSG_FLAG_REMOTE_FRAME;
        if (message.flags & VyrCanMessage::WakeUp) event.msg.flags |= XL_CAN_MSG_FLAG_WAKEUP;
    }
    // Read by the library as the number of events offered, and written back, so it has to be a
    // variable.
    unsigned count = 1;
    return xl->xlCanTransmit(port_, access_mask_, &count, &event) == XL_SUCCESS ? canhwSuccess
                                                                                : canhwErrorTxQueueFull;
}

CANhwStatus CANhwChannelVector::read_can_message(VyrCanMessage *message)
{
    const VxlapiLibrary *xl = CANhwProviderVector::library();
    if (!xl || !xl->xlReceive || port_ == XL_INVALID_PORTHANDLE)
        return canhwNoMessage;
    XLevent event;
    // Events of other kinds, such as chip states, share the receive queue. They are taken and
    // skipped until a frame turns up or the queue has nothing more.
    do {
        unsigned count = 1;
        if (xl->xlReceive(port_, &count, &event) != XL_SUCCESS)
            return canhwNoMessage;
    } while (event.tag != XL_RECEIVE_MSG);

    message->dlc = uint8_t(std::min<uint16_t>(event.msg.dlc, 8));
    message->id = event.msg.id & ~XL_CAN_EXT_MSG_ID;
    message->flags = record_flags(event.msg.flags);
    if (event.msg.id & XL_CAN_EXT_MSG_ID)
        message->flags |= VyrCanMessage::Extended;
    // The record holds more data bytes than the event, so the rest is zeroed first and keeps
    // nothing from an earlier frame.
    std::memset(message->data, 0, sizeof message->data);
    std::memcpy(message->data, event.msg.data, sizeof event.msg.data);
    const uint64_t microseconds = event.timeStamp / 1000;
    // With a base of 5000000 µs, a time stamp of 5012345678 ns becomes 5012345 µs and lies 12345
    // µs after the base: time 12 ms, fraction 34. The first frame itself gets time 0.
    if (time_base_pending_) {
        time_base_pending_ = false;
        time_base_us_ = microseconds;
    }
    const uint64_t since_base = microseconds - time_base_us_;
    message->time = uint32_t(since_base / 1000);
    // Hundredths of a millisecond, as the record defines the fraction.
    message->time_fraction = uint8_t(since_base % 1000 / 10);
    message->channel = uint8_t(own_index_);
    return canhwSuccess;
}

CANhwStatus CANhwChannelVector::set_channel_index(int index)
{
    debug_trace("XLAPI: set_channel_index: chi=%d", driver_channel_);
    own_index_ = index;
    return canhwSuccess;
}
