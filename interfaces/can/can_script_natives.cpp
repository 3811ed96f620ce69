// The natives of the CAN prelude: sending, bus and channel control, the
// filter flag, channel lookup, the LIN cable commands and the transport
// channels of scripts.
#include "core/script_trigger.h"
#include "settings/debug_trace.h"
#include "interfaces/can/can_script_binding.h"
#include "interfaces/can/vyr_can_if.h"
#include "script/pcode_machine.h"
#include "script/vyr_native_context.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Held as a signed 32-bit value, the type in which data_int hands over script memory, so the set
// and clear operations on the flag word need no casts.
constexpr int32_t filter_flag = VyrCanMessage::Filter;
// Flags of a script message that a sent frame keeps.
constexpr uint32_t sendable_flags = 0x3893D;
// Upper bound in bytes for one canTpGetData copy, whatever length the script asks for.
constexpr int max_tp_data = 4096;

// Finds the CAN interface behind the signal interface the script runs on. The result can be null,
// so callers test it before use.
VyrCanIf *can_of(Native &n)
{
    return VyrCanIf::of(&n.signal_if());
}

// Passes a missing interface on as a null binding, so the transport natives need one test for both
// cases.
VyrCanScriptBinding *binding_of(Native &n)
{
    VyrCanIf *can = can_of(n);
    return can ? can->script_binding() : nullptr;
}

// Runs body(native, interface, channel) for a native that needs the
// interface's hardware channel; -1 without one.
template <typename Body> int channel_native(void *context, int params, const char *name, Body body)
{
    // The body is captured by reference, so the wrapper relies on native running the lambda before
    // it returns.
    return native(context, params, name, [&body](Native &n) {
        VyrCanIf *can = can_of(n);
        CANhwChannel *channel = can ? can->channel() : nullptr;
        // The body's return value becomes the script's result, while the 0 below is what the
        // lambda reports to native. Without a channel the body does not run, so by-reference
        // arguments of the script stay as they were.
        n.call.set_int_result(channel ? body(n, *can, *channel) : -1);
        return 0;
    });
}

// Scripts see 0 or -1; the particular driver status is dropped here.
int status_result(CANhwStatus status)
{
    return status == canhwSuccess ? 0 : -1;
}

// The script message at the address as a frame to send: bit 31 of the
// identifier marks an extended one; the frame counts as sent by this program.
VyrCanMessage frame_of(PCodeMachine &machine, int32_t address)
{
    // Starts from a default frame, so an early return below still hands back a well-formed object.
    VyrCanMessage frame;
    const uint32_t id = uint32_t(machine.data_int(address + VyrCanScriptBinding::message_id_at));
    // Bit 31 is a marker and not part of the identifier: 0x98DA10F1 becomes 0x18DA10F1, and the
    // marker turns into the Extended flag further down.
    frame.id = id & 0x7FFFFFFF;
    // Asks for the whole message size at once, so the length byte and the data copy below stay
    // inside the checked block. On null the frame goes back with just its identifier filled in.
    const uint8_t *bytes = machine.data_pointer(address, VyrCanScriptBinding::message_size);
    if (!bytes)
        return frame;
    // The length byte comes from the script and may hold up to 255; capping it keeps dlc within
    // the frame's data array.
    frame.dlc = std::min<uint8_t>(bytes[VyrCanScriptBinding::message_dlc_at], VyrCanMessage::max_data);
    // Script flags outside sendable_flags are dropped first. TxAck is added after the mask, so it
    // is set whatever the script wrote.
    frame.flags = (uint32_t(machine.data_int(address + VyrCanScriptBinding::message_flags_at)) & sendable_flags) |
        VyrCanMessage::TxAck;
    if (id & 0x80000000u)
        frame.flags |= VyrCanMessage::Extended;
    // Copies the full data area and not just dlc bytes, so bytes past the length travel along in
    // the frame.
    std::memcpy(frame.data, bytes + VyrCanScriptBinding::message_data_at, VyrCanMessage::max_data);
    return frame;
}

// Shared tail of the two send natives. message_arg is the index of the argument holding the
// message address: 0 for canSendMessage, 1 for canChannelSendMessage, where the channel number
// comes first. A null target gives -1 without an error line.
int send_script_message(Native &n, VyrCanIf *target, int message_arg)
{
    if (!target)
        return -1;
    VyrCanMessage frame = frame_of(n.call.machine(), n.call.address_arg(message_arg));
    // Scripts pass true as the second argument, while frames of the transport channels are sent
    // with false.
    const int result = target->send_message(&frame, true);
    // The error appears on the interface that runs the script, which for canChannelSendMessage
    // need not be the one that was asked to send. The non-zero result still reaches the script.
    if (result != 0)
        n.signal_if().error_printf("canSendMessage() failed, res=%d.", result);
    return result;
}

int can_send_message(void *context)
{
    return native(context, 1, "canSendMessage", [](Native &n) {
        n.call.set_int_result(send_script_message(n, can_of(n), 0));
        return 0;
    });
}

int can_channel_send_message(void *context)
{
    return native(context, 2, "canChannelSendMessage", [](Native &n) {
        // The channel number may name an interface other than the script's own. An unknown number
        // and an interface of another type both end as a null target and so as -1.
        VyrCanIf *target = can_interface_by_channel(n.call.int_arg(0));
        if (target && target->type_name() != "CAN")
            target = nullptr;
        n.call.set_int_result(send_script_message(n, target, 1));
        return 0;
    });
}

int can_set_bit_rate(void *context)
{
    return channel_native(context, 5, "canSetBitRate", [](Native &n, VyrCanIf &, CANhwChannel &channel) {
        // The script's order is bit rate, tseg1, tseg2, samples, sjw, but set_bus_params takes sjw
        // before samples. That is why argument 4 is passed ahead of argument 3; swapping them back
        // would exchange the two values.
        const ScriptNativeCall &c = n.call;
        return status_result(channel.set_bus_params(c.int_arg(0), unsigned(c.int_arg(1)), unsigned(c.int_arg(2)),
                                                    unsigned(c.int_arg(4)), unsigned(c.int_arg(3)), 0));
    });
}

int can_get_bit_rate(void *context)
{
    return channel_native(context, 5, "canGetBitRate", [](Native &n, VyrCanIf &, CANhwChannel &channel) {
        // Driver values land in locals first, so a failed query leaves the script's variables
        // untouched.
        long bitrate = 0;
        unsigned tseg1 = 0, tseg2 = 0, sjw = 0, samples = 0, sync_mode = 0;
        if (channel.get_bus_params(&bitrate, &tseg1, &tseg2, &sjw, &samples, &sync_mode) != canhwSuccess)
            return -1;
        PCodeMachine &machine = n.call.machine();
        // Same order as the arguments of canSetBitRate, samples before sjw, so a script can read
        // the values and hand them back unchanged. The sync mode is read because the driver call
        // delivers it, and is then dropped.
        const int32_t values[] = {int32_t(bitrate), int32_t(tseg1), int32_t(tseg2), int32_t(samples), int32_t(sjw)};
        for (int i = 0; i < 5; ++i)
            machine.set_data_int(n.call.address_arg(i), values[i]);
        return 0;
    });
}

int can_bus_off(void *context)
{
    return channel_native(context, 0, "canBusOff", [](Native &, VyrCanIf &can, CANhwChannel &channel) {
        // The state is recorded before the driver call and is not taken back if that call fails,
        // so the script can get -1 while the interface already shows bus-off.
        can.set_bus_state(canhwBusOff);
        return status_result(channel.busoff());
    });
}

int can_bus_on(void *context)
{
    return channel_native(context, 0, "canBusOn", [](Native &, VyrCanIf &can, CANhwChannel &channel) {
        // As in canBusOff, the interface shows error-active before the driver has answered.
        can.set_bus_state(canhwBusErrorActive);
        return status_result(channel.buson());
    });
}

int can_reset(void *context)
{
    return channel_native(context, 0, "canReset", [](Native &, VyrCanIf &can, CANhwChannel &channel) {
        // The recorded state follows the two driver steps, off and then on, and ends as
        // error-active. The second step runs even when the first one failed.
        can.set_bus_state(canhwBusOff);
        const CANhwStatus off = channel.busoff();
        can.set_bus_state(canhwBusErrorActive);
        const CANhwStatus on = channel.buson();
        // One successful step is enough for 0; -1 means that both driver calls failed.
        return off == canhwSuccess || on == canhwSuccess ? 0 : -1;
    });
}

int can_set_silent_mode(void *context)
{
    return channel_native(context, 1, "canSetSilentMode", [](Native &n, VyrCanIf &, CANhwChannel &channel) {
        // Any non-zero argument asks for silent mode, so 1 and 7 have the same effect.
        return status_result(channel.set_output_mode(n.call.int_arg(0) != 0));
    });
}

int can_get_silent_mode(void *context)
{
    return channel_native(context, 1, "canGetSilentMode", [](Native &n, VyrCanIf &, CANhwChannel &channel) {
        bool silent = false;
        if (channel.get_output_mode(&silent) != canhwSuccess)
            return -1;
        // The mode goes to the variable whose address the script passed, as 1 or 0. The script's
        // result carries just success or failure.
        n.call.machine().set_data_int(n.call.address_arg(0), silent ? 1 : 0);
        return 0;
    });
}

int can_set_line_mode(void *context)
{
    return channel_native(context, 1, "canSetLineMode", [](Native &n, VyrCanIf &, CANhwChannel &channel) {
        // The mode number goes to the driver unchecked by this native; a value the driver refuses
        // comes back as -1.
        return status_result(channel.set_transceiver_mode(n.call.int_arg(0)));
    });
}

int can_get_line_mode(void *context)
{
    return channel_native(context, 1, "canGetLineMode", [](Native &n, VyrCanIf &, CANhwChannel &channel) {
        int mode = 0;
        // On failure the script's variable keeps its old value.
        if (channel.get_transceiver_mode(&mode) != canhwSuccess)
            return -1;
        n.call.machine().set_data_int(n.call.address_arg(0), mode);
        return 0;
    });
}

int can_get_bus_status(void *context)
{
    // Uses native and not channel_native because the state is kept by the interface, so it can be
    // read while no hardware channel is there.
    return native(context, 1, "canGetBusStatus", [](Native &n) {
        VyrCanIf *can = can_of(n);
        if (!can)
            return -1;
        n.call.machine().set_data_int(n.call.address_arg(0), can->bus_state());
        n.call.set_int_result(0);
        return 0;
    });
}

// The counters of the channel's last chip-state report.
int can_get_error_counters(void *context)
{
    // Reads stored counters and makes no driver call, so no hardware channel is needed. The
    // receive counter goes to the first argument, the transmit counter to the second.
    return native(context, 2, "canGetErrorCounters", [](Native &n) {
        VyrCanIf *can = can_of(n);
        if (!can)
            return -1;
        n.call.machine().set_data_int(n.call.address_arg(0), can->rx_error_counter());
        n.call.machine().set_data_int(n.call.address_arg(1), can->tx_error_counter());
        n.call.set_int_result(0);
        return 0;
    });
}

int can_set_filter_flag(void *context)
{
    return native(context, 2, "canSetFilterFlag", [](Native &n) {
        PCodeMachine &machine = n.call.machine();
        // The argument is the address of a whole message in script memory; the flag word lies at a
        // fixed offset inside it.
        const int32_t at = n.call.address_arg(0) + VyrCanScriptBinding::message_flags_at;
        const int32_t flags = machine.data_int(at);
        // Changes this one bit and writes the other flags back as they were. The message itself is
        // edited in place, so the script sees the change in its own variable.
        machine.set_data_int(at, n.call.int_arg(1) ? flags | filter_flag : flags & ~filter_flag);
        n.call.set_int_result(0);
        return 0;
    });
}

int can_get_filter_flag(void *context)
{
    return native(context, 1, "canGetFilterFlag", [](Native &n) {
        const int32_t flags = n.call.machine().data_int(n.call.address_arg(0) + VyrCanScriptBinding::message_flags_at);
        // The masked bit is reduced to 1 or 0, so scripts do not depend on its position in the
        // flag word.
        n.call.set_int_result(flags & filter_flag ? 1 : 0);
        return 0;
    });
}

// The channel number of the first CAN (not LIN) interface whose display
// name (unless hardware_only) or hardware channel name is the text.
template <bool hardware_only> int channel_index_by_name(void *context)
{
    // The template argument picks both the native's name and the comparison, which lets one
    // function serve two table entries.
    return native(context, 1, hardware_only ? "canGetChannelIndexByHardwareName" : "canGetChannelIndexByName",
                  [](Native &n) {
                      const char *name = n.call.text_arg(0);
                      if (!name)
                          return -1;
                      int found = -1;
                      // Stops at the first match, so with two interfaces of the same name the one
                      // with the lower index wins.
                      for (int i = 0; i < can_channel_count() && found < 0; ++i) {
                          // Indexes without an interface give null and are skipped, as are
                          // interfaces in LIN mode.
                          VyrCanIf *can = can_interface_by_channel(i);
                          if (!can || can->lin_mode())
                              continue;
                          // The two names have different string types: the display name is
                          // compared with the raw bytes, the hardware name after conversion from
                          // UTF-8.
                          if ((!hardware_only && can->name() == name) || can->channel_name() == QString::fromUtf8(name))
                              found = can->message_channel_number();
                      }
                      // The result is the interface's message channel number and not the loop
                      // index. It stays -1 when nothing matched.
                      n.call.set_int_result(found);
                      return 0;
                  });
}

// The two driver operations give no result of their own.
int viv_ozozav_send_block(void *context)
{
    return native(context, 3, "vivOzozavSendBlock", [](Native &n) {
        VyrCanIf *can = can_of(n);
        if (!can || !can->channel()) {
            n.call.set_int_result(-1);
            return 0;
        }
        // The block is passed as an address in script memory and not as a host pointer, together
        // with its length in argument 2.
        can->channel()->driver_send_block(uint32_t(n.call.int_arg(0)), uint32_t(n.call.address_arg(1)),
                                          uint32_t(n.call.int_arg(2)));
        return 0;
    });
}

int viv_ozozav_send_command(void *context)
{
    return native(context, 3, "vivOzozavSendCommand", [](Native &n) {
        VyrCanIf *can = can_of(n);
        if (!can || !can->channel()) {
            n.call.set_int_result(-1);
            return 0;
        }
        // The script supplies three values; the driver's fourth parameter is fixed at 0.
        can->channel()->driver_send_command(uint32_t(n.call.int_arg(0)), uint32_t(n.call.int_arg(1)),
                                            uint32_t(n.call.int_arg(2)), 0);
        return 0;
    });
}

// The LIN cable protocol and the schedule tables are not part of this build:
// the LIN natives fail.
// --- LIN -----------------------------------------------------------------------------------

int lin_select_schedule_table_by_name(void *context)
{
    return native(context, 1, "linSelectScheduleTableByName", [](Native &n) {
        VyrCanIf *can = can_of(n);
        const char *name = n.call.text_arg(0);
        if (!can) {
            n.call.set_int_result(-1);
            return 0;
        }
        // A name no table has stops the running one.
        VyrLinScheduleTable *table = name ? can->lin_schedule().find(name) : nullptr;
        // Runs for a null table too. With tables "A" and "B" and "A" running, a request for "C"
        // returns -1 and "A" no longer runs, so a failing call here still has an effect.
        can->lin_schedule().activate(table);
        n.call.set_int_result(table ? 0 : -1);
        return 0;
    });
}

// Runs a LIN cable command with the native's integer arguments on the
// interface's channel; -1 without one.
template <int Params> int lin_cable_native(void *context, const char *name, int (*command)(LinboxCable &, const int *))
{
    // command is a plain function pointer, so the lambdas handed in by the natives below must not
    // capture anything. It is copied into this lambda, and its result goes to the script
    // unchanged.
    return channel_native(context, Params, name, [command](Native &n, VyrCanIf &can, CANhwChannel &) {
        // An array of length zero is not allowed in C++, hence the minimum of one element when
        // Params is 0.
        int args[Params > 0 ? Params : 1] = {};
        for (int i = 0; i < Params; ++i)
            args[i] = n.call.int_arg(i);
        return command(can.linbox(), args);
    });
}

int lin_set_extra_break_time(void *context)
{
    return lin_cable_native<1>(context, "linSetExtraBreakTime", [](LinboxCable &cable, const int *a) {
        // 39 is the largest value passed on to the cable; 40 and above give -1 without a command
        // being sent.
        return a[0] < 40 ? cable.set_extra_break_time(a[0]) : -1;
    });
}

int lin_set_bitrate(void *context)
{
    return lin_cable_native<1>(context, "linSetBitrate",
                               [](LinboxCable &cable, const int *a) { return cable.set_bitrate(a[0]); });
}

int lin_set_illegal_message_flags(void *context)
{
    return lin_cable_native<2>(context, "linSetIllegalMesageFlags", [](LinboxCable &cable, const int *a) {
        // Keeps the low six bits of the first argument and the low eight of the second. Larger
        // values wrap and are not refused: 65 becomes 1, and 256 becomes 0.
        return cable.set_message_mode(a[0] & 63, a[1] & 255);
    });
}

int lin_set_parameter(void *context)
{
    return lin_cable_native<2>(context, "linSetParameter",
                               [](LinboxCable &cable, const int *a) { return cable.set_parameter(a[0], a[1]); });
}

int lin_reset_parameter(void *context)
{
    return lin_cable_native<1>(context, "linResetParameter",
                               [](LinboxCable &cable, const int *a) { return cable.reset_parameter(a[0]); });
}

int lin_check_reference_power(void *context)
{
    return channel_native(context, 0, "linCheckReferencePower", [](Native &, VyrCanIf &can, CANhwChannel &) {
        // The power check needs LIN mode as well as this transceiver type. Three results are
        // possible: -1 when the check does not apply, 1 when check_power returns 0, and 0 for any
        // other return.
        if (!can.lin_mode() || can.transceiver_type() != canhwTransceiverCanFdLin)
            return -1;
        return can.linbox().check_power() == 0 ? 1 : 0;
    });
}

// --- Transport channels ---------------------------------------------------------------------

int can_tp_open(void *context)
{
    return native(context, 3, "canTpOpen", [](Native &n) {
        VyrCanScriptBinding *binding = binding_of(n);
        const char *protocol = n.call.text_arg(2);
        if (!binding || !protocol)
            return -1;
        const int32_t rxid = n.call.int_arg(0);
        const int32_t txid = n.call.int_arg(1);
        n.signal_if().message_printf("canTpOpen: rxid=%d, txid=%d, protocol='%s'", rxid, txid, protocol);
        // Builds a readable label from the current channel count. On an interface "Bus" with two
        // channels, protocol "X" gives "Bus::X_3". Later calls find the channel by its handle and
        // not by this label.
        const std::string name =
            n.signal_if().name() + "::" + protocol + "_" + std::to_string(binding->tp_channels().count() + 1);
        auto channel =
            std::make_unique<VyrCanTpChannel>(binding, uint32_t(rxid), uint32_t(txid), protocol, name.c_str());
        // The kind marks channels opened by a script call, so delete_kind can remove them as a
        // group.
        channel->kind = VyrCanTpChannel::opened_channel;
        channel->handle = binding->next_tp_handle();
        // The handle is read out now because the move below leaves the local pointer empty.
        const int handle = channel->handle;
        // The list owns the channel from here on; it lives until canTpClose or a group removal
        // takes it out.
        binding->tp_channels().add(std::move(channel));
        n.call.set_int_result(handle);
        return 0;
    });
}

// Runs body(native, binding, channel) for the transport channel of the
// handle in argument 0; `missing` without one.
template <typename Body> int tp_native(void *context, int params, const char *name, int missing, Body body)
{
    return native(context, params, name, [&body, missing](Native &n) {
        VyrCanScriptBinding *binding = binding_of(n);
        if (!binding)
            return -1;
        // Held over both the lookup and the body, so another thread cannot remove the channel
        // while the body uses it. The mutex has to be recursive because find locks it again.
        std::lock_guard<std::recursive_mutex> lock(binding->tp_channels().mutex());
        VyrCanTpChannel *channel = binding->tp_channels().find(n.call.int_arg(0));
        n.call.set_int_result(channel ? body(n, *binding, *channel) : missing);
        return 0;
    });
}

int can_tp_close(void *context)
{
    return native(context, 1, "canTpClose", [](Native &n) {
        VyrCanScriptBinding *binding = binding_of(n);
        if (!binding)
            return -1;
        // Takes no lock of its own, since remove does the search and the erase under the list's
        // mutex. An unknown or already closed handle gives -1.
        n.call.set_int_result(binding->tp_channels().remove(n.call.int_arg(0)) ? 0 : -1);
        return 0;
    });
}

int can_tp_transmit(void *context)
{
    // Does its own lookup and does not go through tp_native, because each refusal has its own
    // message and result code.
    return native(context, 3, "canTpTransmit", [](Native &n) {
        VyrCanScriptBinding *binding = binding_of(n);
        if (!binding)
            return -1;
        const int32_t handle = n.call.int_arg(0);
        // Keeps the channel alive and its state steady from the busy test to the start of the
        // transfer.
        std::lock_guard<std::recursive_mutex> lock(binding->tp_channels().mutex());
        VyrCanTpChannel *channel = binding->tp_channels().find(handle);
        // Codes seen by the script: 0 started, -1 unknown handle, -2 busy, -3 listen only, -4
        // packet refused by the channel. Busy is tested before listen only, so it wins if both
        // hold.
        int result = 0;
        if (!channel) {
            n.signal_if().error_printf("canTpTransmit() failed - unknown handle (%d).", handle);
            result = -1;
        } else if (channel->is_busy()) {
            n.signal_if().error_printf("canTpTransmit() failed - transport handle is busy.");
            result = -2;
        } else if (channel->is_listen_only()) {
            n.signal_if().error_printf("canTpTransmit() failed - transport handle is in 'listen only' mode.");
            result = -3;
        } else {
            // A negative length counts as 0 before the script array is looked up. The lookup takes
            // the length, so the pointer is asked for exactly the bytes transmit will read.
            const int32_t length = std::max(n.call.int_arg(1), 0);
            const uint8_t *data = n.call.array_arg(2, length);
            if (!data)
                return -1;
            // A packet longer than the protocol carries is reported by the channel.
            if (channel->transmit(data, length))
                channel->start_transmit();
            else
                result = -4;
        }
        n.call.set_int_result(result);
        return 0;
    });
}

int can_tp_abort(void *context)
{
    return tp_native(context, 1, "canTpAbort", -1, [](Native &, VyrCanScriptBinding &, VyrCanTpChannel &channel) {
        // Resets the channel but leaves it in the list, so its handle stays valid for further
        // calls.
        channel.reset();
        return 0;
    });
}

// Binds the script's action of that name as a notification of the channel.
template <bool transmit> int can_tp_set_notification(void *context)
{
    return tp_native(context, 2, transmit ? "canTpSetTransmitNotification" : "canTpSetReceiveNotification", -1,
                     [](Native &n, VyrCanScriptBinding &, VyrCanTpChannel &channel) {
                         const char *hook = n.call.text_arg(1);
                         // Looks among triggers of the action kind; a trigger of another kind with
                         // the same name is not bound.
                         ScriptTrigger *trigger =
                             hook ? n.runtime.find_script_trigger_by_name(ScriptTrigger::action, hook) : nullptr;
                         // A missing or unknown name returns -1 and leaves the earlier
                         // notification in place, so this call cannot be used to clear one.
                         if (!trigger)
                             return -1;
                         (transmit ? channel.transmit_notification : channel.receive_notification) = trigger;
                         return 0;
                     });
}

int can_tp_get_data(void *context)
{
    return tp_native(context, 3, "canTpGetData", -1, [](Native &n, VyrCanScriptBinding &, VyrCanTpChannel &channel) {
        // The smallest of the request, max_tp_data and the packet wins. A request of 5000 for a
        // 12-byte packet copies 12 bytes; a request of -3 becomes 0 and copies nothing.
        const int length = std::min({std::max(n.call.int_arg(2), 0), max_tp_data, channel.packet_length()});
        if (length > 0) {
            // The script array is looked up with the shortened length, so it needs room for what
            // is copied and not for what was asked.
            uint8_t *target = n.call.array_arg(1, length);
            if (!target)
                return -1;
            std::memcpy(target, channel.packet_data(), size_t(length));
        }
        // Success is 0 and not the number of bytes copied; a script learns the size from
        // canTpGetPacketLength.
        return 0;
    });
}

int can_tp_get_packet_length(void *context)
{
    return tp_native(context, 1, "canTpGetPacketLength", -1,
                     [](Native &, VyrCanScriptBinding &, VyrCanTpChannel &channel) { return channel.packet_length(); });
}

int can_tp_set_attr_int(void *context)
{
    // The outer call reads the name and logs the request, then the nested tp_native runs on the
    // same context for the lookup and the result. The log line therefore appears for unknown
    // handles too.
    return native(context, 3, "canTpSetAttrInt", [context](Native &n) {
        const char *name = n.call.text_arg(1);
        if (!name)
            return -1;
        n.signal_if().message_printf("canTpSetAttrInt: handle=%d, name='%s', value=%d", n.call.int_arg(0), name,
                                     n.call.int_arg(2));
        return tp_native(context, 3, "canTpSetAttrInt", -1,
                         [name](Native &n, VyrCanScriptBinding &, VyrCanTpChannel &channel) {
                             // Attributes are not changed while a transfer runs: a busy channel
                             // gives -2, and an attribute the channel does not accept gives -3.
                             if (channel.is_busy())
                                 return -2;
                             bool ok = false;
                             channel.set_attr_int(&ok, name, n.call.int_arg(2));
                             return ok ? 0 : -3;
                         });
    });
}

int can_tp_get_attr_int(void *context)
{
    // Built like canTpSetAttrInt: log first, then look up the channel through a nested call.
    return native(context, 2, "canTpGetAttrInt", [context](Native &n) {
        const char *name = n.call.text_arg(1);
        if (!name)
            return -1;
        n.signal_if().message_printf("canTpGetAttrInt: handle=%d, name='%s'", n.call.int_arg(0), name);
        return tp_native(context, 2, "canTpGetAttrInt", -1,
                         [name](Native &n, VyrCanScriptBinding &, VyrCanTpChannel &channel) {
                             if (channel.is_busy())
                                 return -2;
                             bool ok = false;
                             const int value = channel.get_attr_int(&ok, name);
                             // On success the attribute's value itself is the result, with -1 for
                             // an unknown handle, -2 for a busy channel and -3 for an attribute
                             // that could not be read.
                             return ok ? value : -3;
                         });
    });
}

// Pairs the name a script declares with the function that serves it. A new native needs a row
// here, since bind_can_natives walks this table and nothing else.
const struct
{
    const char *name;
    PCodeNative native;
} can_natives[] = {
    {"canSendMessage", can_send_message},
    {"canChannelSendMessage", can_channel_send_message},
    {"canSetBitRate", can_set_bit_rate},
    {"canGetBitRate", can_get_bit_rate},
    {"canBusOff", can_bus_off},
    {"canBusOn", can_bus_on},
    {"canReset", can_reset},
    {"canSetSilentMode", can_set_silent_mode},
    {"canGetSilentMode", can_get_silent_mode},
    {"canSetLineMode", can_set_line_mode},
    {"canGetLineMode", can_get_line_mode},
    {"canGetBusStatus", can_get_bus_status},
    {"canGetErrorCounters", can_get_error_counters},
    {"canSetFilterFlag", can_set_filter_flag},
    {"canGetFilterFlag", can_get_filter_flag},
    {"canGetChannelIndexByName", channel_index_by_name<false>},
    {"canGetChannelIndexByHardwareName", channel_index_by_name<true>},
    {"vivOzozavSendBlock", viv_ozozav_send_block},
    {"vivOzozavSendCommand", viv_ozozav_send_command},
    {"linSelectScheduleTableByName", lin_select_schedule_table_by_name},
    {"linSetExtraBreakTime", lin_set_extra_break_time},
    {"linSetBitrate", lin_set_bitrate},
    {"linSetIllegalMesageFlags", lin_set_illegal_message_flags},
    {"linSetParameter", lin_set_parameter},
    {"linResetParameter", lin_reset_parameter},
    {"linCheckReferencePower", lin_check_reference_power},
    {"canTpOpen", can_tp_open},
    {"canTpClose", can_tp_close},
    {"canTpTransmit", can_tp_transmit},
    {"canTpAbort", can_tp_abort},
    {"canTpSetTransmitNotification", can_tp_set_notification<true>},
    {"canTpSetReceiveNotification", can_tp_set_notification<false>},
    {"canTpGetData", can_tp_get_data},
    {"canTpGetPacketLength", can_tp_get_packet_length},
    {"canTpSetAttrInt", can_tp_set_attr_int},
    {"canTpGetAttrInt", can_tp_get_attr_int},
};

} // namespace

// Binding goes by name through the given symbol table, so the script's symbols must be in it
// before this is called.
void bind_can_natives(PCodeMachine *machine, ScriptSymbolTable *symbols)
{
    for (const auto &entry : can_natives)
        machine->bind_native_by_name(*symbols, entry.name, entry.native);
}
