/*
 * Gives each overridden driver call a fixed answer and stores nothing, so no call affects a later
 * one: a channel that was never opened answers just as an open one does. Arguments are ignored and
 * output parameters stay unwritten, even where the status is success. A test that needs settings,
 * frames or events to carry over from one call to the next has to keep them in its derived class.
 */
#pragma once
// A stand-in card channel that implements only what CANhwChannel leaves pure,
// each call answered as a quiet card would: done, no frame waiting, no
// mapped queue and no event handle (the interface then polls). A test
// derives from it and overrides the calls it records or steers; the base
// class answers the rest.
#include "interfaces/hardware/can_hw_channel.h"

class BareChannel : public CANhwChannel
{
public:
    // The object's own address is never null and differs between two live channels, so it can tell
    // them apart.
    const void *provider_data() override { return this; }
    // The callback and its context are dropped, so a derived class that wants to signal a frame
    // must override this and keep both.
    CANhwStatus set_notify_target(CANhwNotifyCallback, void *) override { return canhwSuccess; }
    CANhwStatus open(bool) override { return canhwSuccess; }
    CANhwStatus close() override { return canhwSuccess; }
    CANhwStatus set_acceptance_std(uint32_t, uint32_t) override { return canhwSuccess; }
    CANhwStatus set_acceptance_ext(uint32_t, uint32_t) override { return canhwSuccess; }
    CANhwStatus buson() override { return canhwSuccess; }
    CANhwStatus busoff() override { return canhwSuccess; }
    CANhwStatus map_rx_queue() override { return canhwErrorNotImplemented; }
    CANhwStatus lock_rx_queue() override { return canhwSuccess; }
    CANhwStatus unlock_rx_queue() override { return canhwSuccess; }
    CANhwStatus set_output_mode(bool) override { return canhwSuccess; }
    // Success without a value: the caller's bool keeps what it held before, so it must be
    // initialised before it is read.
    CANhwStatus get_output_mode(bool *) override { return canhwSuccess; }
    CANhwStatus set_bus_params(long, unsigned, unsigned, unsigned, unsigned, unsigned) override
    {
        return canhwSuccess;
    }
    // None of the six outputs is written, and values given to set_bus_params do not come back
    // here.
    CANhwStatus get_bus_params(long *, unsigned *, unsigned *, unsigned *, unsigned *, unsigned *) override
    {
        return canhwSuccess;
    }
    CANhwStatus reset_clock() override { return canhwSuccess; }
    CANhwStatus set_transceiver_mode(int) override { return canhwSuccess; }
    CANhwStatus get_transceiver_mode(int *) override { return canhwSuccess; }
    CANhwStatus request_statistic(int) override { return canhwSuccess; }
    CANhwStatus request_chip_state(int) override { return canhwSuccess; }
    CANhwStatus get_event_handle(platform::WaitHandle *) override { return canhwErrorNotImplemented; }
    // The frame is accepted and discarded; it does not turn up in read_can_message as an echo.
    CANhwStatus write(VyrCanMessage &) override { return canhwSuccess; }
    // Leaves the message untouched; a loop that reads until canhwNoMessage ends at its first call.
    CANhwStatus read_can_message(VyrCanMessage *) override { return canhwNoMessage; }
    CANhwStatus set_channel_index(int) override { return canhwSuccess; }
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
};
