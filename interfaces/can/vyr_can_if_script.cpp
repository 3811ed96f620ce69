// The runs of a CAN interface's script message handlers ("on CanMessage
// 0x100", "on CanMessage *") for each received frame, with the frame in
// this_message.
#include "core/script_trigger.h"
#include "interfaces/can/can_script_binding.h"
#include "interfaces/can/vyr_can_if.h"
#include "script/pcode_machine.h"
#include "script/vyr_script_runtime.h"

#include <cstring>

namespace {

// Runs script functions for received frames by laying each frame out as raw bytes in the script's
// data memory. The handler table maps a key to a function id and is a copy of the runtime's
// triggers, so it must be collected again when they change. Dispatch calls run_message_handlers,
// and a true result keeps the frame from the listeners and data handlers that follow. LIN
// exceptions take a similar path with their own struct, but look their trigger up directly and
// return no verdict.
void put_int(uint8_t *at, uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

// The script's structLinMessageInfo at `at`, member by member.
void put_lin_info(uint8_t *at, const LinFrameInfo &info)
{
    put_int(at, info.break_length);
    put_int(at + 4, info.header_length);
    put_int(at + 8, info.frame_length);
    put_int(at + 12, info.slave_delay);
    // A single byte: offsets 17 to 19 keep the zeros of the caller's memset, and the next int
    // starts at 20.
    at[16] = info.csum;
    put_int(at + 20, info.bitrate);
    put_int(at + 24, info.byte_length);
    put_int(at + 28, info.break_bittimes);
    // Eight ints from offset 32, the last at 60, so the block ends after 64 bytes.
    for (int i = 0; i < 8; ++i)
        put_int(at + 32 + 4 * i, info.byte_start[i]);
}

} // namespace

void VyrCanIf::collect_message_handlers()
{
    m_message_handlers.clear();
    if (VyrScriptRuntime *runtime = VyrScriptRuntime::of(this))
        for (ScriptTrigger *trigger : runtime->script_triggers(ScriptTrigger::message))
            m_message_handlers.emplace(uint32_t(trigger->address()), trigger->function_id());
}

// Returns 0 when no handler is registered for the key, which the callers test as false.
int VyrCanIf::message_handler(uint32_t key) const
{
    const auto found = m_message_handlers.find(key);
    return found == m_message_handlers.end() ? 0 : found->second;
}

bool VyrCanIf::run_message_handlers(const VyrCanMessage &frame, uint32_t key)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!runtime || m_script_binding->this_message() < 0 || m_message_handlers.empty())
        return false;
    // Error frames reach only their own handler and never the catch-all one.
    if (frame.flags & VyrCanMessage::ErrorFrame) {
        const int handler = message_handler(error_frame_key);
        return handler && run_message_handler(*runtime, handler, frame, 0);
    }
    bool filtered = false;
    if (const int handler = message_handler(key))
        filtered = run_message_handler(*runtime, handler, frame, VyrCanMessage::Extended);
    // Keeps the Extended flag visible, since this handler gets frames with either kind of
    // identifier. The message is filled in afresh from the frame, so edits made by the first
    // handler don't carry over.
    if (const int handler = message_handler(catch_all_key))
        filtered = run_message_handler(*runtime, handler, frame, 0);
    return filtered;
}

bool VyrCanIf::run_message_handler(VyrScriptRuntime &runtime, int function, const VyrCanMessage &frame,
                                   uint32_t hidden_flags)
{
    using Layout = VyrCanScriptBinding;
    PCodeMachine *machine = runtime.machine();
    const int32_t this_message = m_script_binding->this_message();
    const int32_t size = m_lin_mode ? Layout::lin_message_size : Layout::message_size;
    uint8_t *target = machine->data_pointer(this_message, size);
    if (!target)
        return false;
    const bool error_frame = frame.flags & VyrCanMessage::ErrorFrame;
    // Filled under the lock: another thread may run the script meanwhile (a
    // timer's function, or a command that reads the channel itself).
    ScriptRunLock lock(*this);
    std::memset(target, 0, size_t(size));
    if (m_lin_mode)
        put_lin_info(target + Layout::lin_info_at, m_lin_frame_info);
    // An error frame's identifier, length and data stay zero from the memset.
    if (error_frame) {
        put_int(target + Layout::message_flags_at, VyrCanMessage::ErrorFrame);
    } else {
        put_int(target + Layout::message_id_at, frame.id);
        target[Layout::message_dlc_at] = frame.dlc;
        // Filter is masked out beforehand, so that finding it set after the run means the script
        // set it.
        put_int(target + Layout::message_flags_at, frame.flags & ~(VyrCanMessage::Filter | hidden_flags));
        std::memcpy(target + Layout::message_data_at, frame.data, VyrCanMessage::max_data);
    }
    target[Layout::message_channel_at] = frame.channel;
    put_int(target + Layout::message_timestamp_at, frame.time);
    // Milliseconds and a fraction in units of 10 microseconds become microseconds: time 1234 with
    // fraction 56 gives (123400 + 56) * 10 = 1234560.
    put_int(target + Layout::message_timestamp_us_at, (frame.time * 100 + frame.time_fraction) * 10);
    runtime.run_function(function);
    // Read while the lock is still held, before another run can overwrite this_message.
    return machine->data_int(this_message + Layout::message_flags_at) & VyrCanMessage::Filter;
}

// Dispatch calls this only for a raised exception with a non-zero key, and the status frame then
// goes no further.
void VyrCanIf::run_lin_exception_handler(const LinException &raised, const VyrCanMessage &frame)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    const int32_t this_exception = m_script_binding->this_lin_exception();
    if (!runtime || this_exception < 0)
        return;
    const ScriptTrigger *handler =
        runtime->find_script_trigger(VyrCanScriptBinding::lin_exception_trigger, uintptr_t(raised.key));
    if (!handler)
        return;
    PCodeMachine *machine = runtime->machine();
    // struct LinException { int code; int break_length; int timestamp; int timestamp_us; }
    uint8_t *target = machine->data_pointer(this_exception, 16);
    if (!target)
        return;
    // The four ints written below cover all 16 bytes, so nothing has to be cleared first.
    ScriptRunLock lock(*this);
    put_int(target, uint32_t(raised.code));
    put_int(target + 4, uint32_t(raised.break_length));
    put_int(target + 8, frame.time);
    put_int(target + 12, (frame.time * 100 + frame.time_fraction) * 10);
    runtime->run_function(handler->function_id());
}
