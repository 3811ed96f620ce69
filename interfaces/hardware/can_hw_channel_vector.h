/*
 * Declares a channel whose working calls are open, close, bus on and off, bit timing, transmit and
 * receive; the inline overrides that answer a status do so without touching the driver. open()
 * obtains the port, the two access masks and the notification handle, and the other methods work
 * with these until close() gives the port up. set_channel_index() supplies the number that
 * received records carry.
 */
#pragma once
// A channel of the Vector provider: one port of the XL driver library on one
// driver channel. Received frames carry the time since the first frame after
// open; everything the library has no call for answers success.
#include "interfaces/hardware/can_hw_channel.h"
#include "platform/vxlapi.h"

class CANhwChannelVector : public CANhwChannel
{
public:
    // driver_channel: the channel's index in the library's driver configuration.
    explicit CANhwChannelVector(int driver_channel);
    ~CANhwChannelVector() override;

    // The identity that provider_data() answers for every Vector channel.
    static const void *provider_identity();

    bool is_driver_backed() override { return true; }
    // Callers compare this value before they connect two channels or share a clock between them.
    const void *provider_data() override { return provider_identity(); }
    CANhwStatus set_notify_target(CANhwNotifyCallback callback, void *context) override;
    CANhwStatus open(bool lin_mode) override;
    CANhwStatus close() override;
    CANhwStatus set_acceptance_std(uint32_t, uint32_t) override { return canhwSuccess; }
    CANhwStatus set_acceptance_ext(uint32_t, uint32_t) override { return canhwSuccess; }
    CANhwStatus buson() override;
    CANhwStatus busoff() override;
    CANhwStatus map_rx_queue() override { return canhwSuccess; }
    CANhwStatus lock_rx_queue() override { return canhwSuccess; }
    CANhwStatus unlock_rx_queue() override { return canhwSuccess; }
    CANhwStatus set_output_mode(bool) override { return canhwSuccess; }
    CANhwStatus get_output_mode(bool *) override { return canhwSuccess; }
    CANhwStatus set_bus_params(long bitrate, unsigned tseg1, unsigned tseg2, unsigned sjw, unsigned samples,
                               unsigned sync_mode) override;
    CANhwStatus get_bus_params(long *bitrate, unsigned *tseg1, unsigned *tseg2, unsigned *sjw, unsigned *samples,
                               unsigned *sync_mode) override;
    CANhwStatus reset_clock() override { return canhwSuccess; }
    CANhwStatus set_transceiver_mode(int) override { return canhwSuccess; }
    CANhwStatus get_transceiver_mode(int *) override { return canhwSuccess; }
    CANhwStatus request_statistic(int) override { return canhwSuccess; }
    CANhwStatus request_chip_state(int) override { return canhwSuccess; }
    CANhwStatus get_event_handle(platform::WaitHandle *handle) override;
    CANhwStatus write(VyrCanMessage &message) override;
    CANhwStatus read_can_message(VyrCanMessage *message) override;
    CANhwStatus set_channel_index(int index) override;
    CANhwStatus flush_rx_queue() override { return canhwSuccess; }
    CANhwStatus connect_channel(CANhwChannel *) override { return canhwSuccess; }
    CANhwStatus set_clock_offset(CANhwChannel *) override { return canhwSuccess; }
    CANhwStatus adjust_clock_offset(int) override { return canhwSuccess; }
    CANhwStatus enable_timer_events(bool) override { return canhwSuccess; }
    CANhwStatus enable_tx_ack() override { return canhwSuccess; }
    CANhwStatus enable_tx_ack_again() override { return canhwSuccess; }
    CANhwStatus driver_send_block(uint32_t, uint32_t, uint32_t) override { return canhwSuccess; }
    CANhwStatus reserved_block(uint32_t, uint32_t, uint32_t) override { return canhwSuccess; }
    CANhwStatus driver_send_command(uint32_t, uint32_t, uint32_t, uint32_t) override { return canhwSuccess; }

    XLaccess permission_mask() const { return permission_mask_; }

private:
    // Prints a failed library call with the library's error text; answers canhwErrorDriverFailed.
    CANhwStatus library_failure(const char *call, XLstatus status) const;

    CANhwNotifyCallback callback_ = nullptr;
    void *context_ = nullptr;
    XLportHandle port_ = XL_INVALID_PORTHANDLE;
    // The channels for which the driver granted init access, written by xlOpenPort. Zero means
    // that another owner holds the bit timing, which set_bus_params() then leaves alone.
    XLaccess permission_mask_ = 0;
    // A single bit, 1 shifted by driver_channel_; driver channel 3 gives 8. It selects the channel
    // in transmit, activate and deactivate calls.
    XLaccess access_mask_ = 0;
    // When negative, open() succeeds without a port.
    int driver_channel_;
    // Copied into the channel field of each received record, cut to 8 bits.
    int own_index_ = 0;
    // Event handle from xlSetNotification. 0 stands for none, and get_event_handle() turns it into
    // fd -1.
    XLhandle notification_ = 0;
    // Driver time in microseconds of the first frame read after open(), subtracted from every
    // frame time.
    uint64_t time_base_us_ = 0;
    // True from open() until the first frame is read, which sets the base and clears this.
    bool time_base_pending_ = true;
};
