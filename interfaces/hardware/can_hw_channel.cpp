/*
 * Fallback answers for a channel: capability queries say no, optional operations report
 * canhwErrorNotImplemented, and a batch goes out through write one message at a time.
 */
#include "interfaces/hardware/can_hw_channel.h"

CANhwChannel::~CANhwChannel() = default;

bool CANhwChannel::is_driver_backed()
{
    return false;
}

bool CANhwChannel::event_follows_every_entry()
{
    return false;
}

bool CANhwChannel::is_fd_capable()
{
    return false;
}

CANhwStatus CANhwChannel::set_fd_mode(bool, int)
{
    return canhwErrorNotImplemented;
}

CANhwStatus CANhwChannel::reserved_query(uint32_t, uint32_t)
{
    return canhwErrorNotImplemented;
}

CANhwStatus CANhwChannel::set_bus_params_fd(long, unsigned, unsigned, unsigned)
{
    return canhwErrorNotImplemented;
}

bool CANhwChannel::take_lost_frames(uint32_t *)
{
    // The caller's counter is left untouched, so its value means nothing after false.
    return false;
}

CANhwStatus CANhwChannel::get_connection_handle(platform::WaitHandle *handle)
{
    // Reset even though the call fails, so no stale handle remains; null is accepted.
    if (handle)
        *handle = platform::WaitHandle{};
    return canhwErrorNotImplemented;
}

CANhwStatus CANhwChannel::write_frames(VyrCanMessage *messages, unsigned count, unsigned *written)
{
    *written = 0;
    // The index is the caller's count, so if the third of five messages fails, *written stays 2.
    for (; *written < count; ++*written) {
        const CANhwStatus status = write(messages[*written]);
        if (status != canhwSuccess)
            return status;
    }
    return canhwSuccess;
}
