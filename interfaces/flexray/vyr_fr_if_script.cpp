// The script side of a FlexRay interface: the prelude with the struct types
// FrMessage and FrMessage_<message> of the database messages, the natives
// frSendMessage, frBusOff and frBusOn, the "on FrMessage" hooks and the runs
// of their handlers for each received frame.
#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "core/script_trigger.h"
#include "interfaces/can/script_member_binding.h"
#include "interfaces/flexray/vyr_fr_if.h"
#include "script/pcode_machine.h"
#include "script/script_hook_trigger.h"
#include "script/script_compiler.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/script_tokens.h"
#include "script/vyr_native_context.h"
#include "script/vyr_script_runtime.h"
#include "settings/debug_trace.h"

#include <cstring>

namespace {

// The FlexRay prelude, laid out as it is stored.
const char fr_prelude[] = "\n"
                          "__pragma_internal;\n"
                          "\n"
                          "FrMessage this_message;\n"
                          "\n"
                          "const FRMSG_FLAG_FILTER                  =  0x0001;\n"
                          "const FRMSG_FLAG_TXACK                   =  0x0002;\n"
                          "const FRMSG_FLAG_STARTUP                 =  0x0010;\n"
                          "const FRMSG_FLAG_SYNC                    =  0x0020;\n"
                          "const FRMSG_FLAG_NULL_FRAME              =  0x0040;\n"
                          "const FRMSG_FLAG_PAYLOAD_PREAMBLE        =  0x0080;\n"
                          "const FRMSG_FLAG_VALID_FRAME             =  0x0100;\n"
                          "const FRMSG_FLAG_SYNTAX_ERROR            =  0x0200;\n"
                          "const FRMSG_FLAG_CONTENT_ERROR           =  0x0400;\n"
                          "const FRMSG_FLAG_SLOT_BOUNDARY_VIOLATION =  0x0800;\n"
                          "const FRMSG_FLAG_TIMESTAMP               =  0x1000;\n"
                          "\n"
                          "const frSTATUS_BUS_OFF            = 4;\n"
                          "const frSTATUS_BUS_ERROR_PASSIVE  = 3;\n"
                          "const frSTATUS_BUS_ERROR_WARNING  = 2;\n"
                          "const frSTATUS_BUS_ON             = 1;\n"
                          "\n"
                          "int frSendMessage (FrMessage msg);\n"
                          "\n"
                          "int frBusOff ();\n"
                          "int frBusOn ();\n"
                          "\n";

// The members of FrMessage, in their order and without gaps.
void add_fr_message_members(ScriptStructType *type)
{
    // Without gaps these land at id 0, timestamp 4, channel 8, dlc 9, the two reserved bytes at 10
    // and 11, flags 12 and data 16. Those are the message_*_at offsets by which the natives and
    // handlers reach the bytes, so a member added or moved here needs the constants changed with
    // it.
    type->add_member("id", TYPE_INT, 0);
    type->add_member("timestamp", TYPE_INT, 0);
    type->add_member("channel", TYPE_BYTE, 0);
    type->add_member("dlc", TYPE_BYTE, 0);
    type->add_member("reserved_1", TYPE_BYTE, 0);
    type->add_member("reserved_2", TYPE_BYTE, 0);
    type->add_member("flags", TYPE_INT, 0);
    type->add_member("data", TYPE_BYTE, FrFrame::max_data);
}

// A FrMessage_<message> variable starts as its database message: its slot
// as identifier, length, channel and flags 0, data zeroed.
class FrMessageBinding : public ScriptMemberBinding
{
public:
    // Keeps the bare pointer, so the database message has to outlive the binding.
    explicit FrMessageBinding(const CANdbMessage *message) : m_message(message) {}

    void init_variable(PCodeMachine &machine, int32_t address) override
    {
        // The slot and not the database identifier goes in: on a network that is not FIBEX,
        // identifier 645 is 10 * 64 + 5, and the variable starts with id 10.
        machine.set_data_int(address + VyrFrIf::message_id_at, int32_t(VyrFrIf::slot_of(*m_message)));
        machine.set_data_byte(address + VyrFrIf::message_channel_at, 0);
        // The script's dlc is one byte and data holds max_data bytes, so a longer database length
        // is cut to that.
        machine.set_data_byte(address + VyrFrIf::message_dlc_at,
                              uint8_t(std::min<int>(m_message->dlc, FrFrame::max_data)));
        machine.set_data_int(address + VyrFrIf::message_flags_at, 0);
        // The data is cleared through one pointer to the whole block, and is left alone when the
        // machine gives none.
        if (uint8_t *data = machine.data_pointer(address + VyrFrIf::message_data_at, FrFrame::max_data))
            std::memset(data, 0, FrFrame::max_data);
    }

private:
    const CANdbMessage *m_message;
};

// Copying the bytes lets the address be unaligned; the value lands in the byte order of the host.
void put_int(uint8_t *at, uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

// Null when the script belongs to an interface of another kind; the natives below turn that into a
// result of -1.
VyrFrIf *flexray_of(Native &n)
{
    return dynamic_cast<VyrFrIf *>(&n.signal_if());
}

// Builds an FrFrame from the script's message and hands it to send_frame. Id, dlc, flags and data
// are taken over; the channel and timestamp the script set are not.
int fr_send_message(void *context)
{
    return native(context, 1, "frSendMessage", [](Native &n) {
        VyrFrIf *flexray = flexray_of(n);
        const int32_t address = n.call.address_arg(0);
        // Asking for all message_size bytes at once covers the dlc and data reads below with a
        // single check.
        const uint8_t *bytes = n.call.machine().data_pointer(address, VyrFrIf::message_size);
        if (!flexray || !bytes || !flexray->driver()) {
            // The script sees the failure as the function's result; the native itself ends with 0
            // either way.
            n.call.set_int_result(-1);
            return 0;
        }
        FrFrame frame;
        frame.id = uint32_t(n.call.machine().data_int(address + VyrFrIf::message_id_at));
        frame.length = bytes[VyrFrIf::message_dlc_at];
        // TxAck is added whatever the script put into flags.
        frame.flags = uint32_t(n.call.machine().data_int(address + VyrFrIf::message_flags_at)) | FrFrame::TxAck;
        // Copies the full data block; length alone says how many of the bytes count.
        std::memcpy(frame.data, bytes + VyrFrIf::message_data_at, FrFrame::max_data);
        n.call.set_int_result(flexray->send_frame(frame));
        return 0;
    });
}

int fr_bus_off(void *context)
{
    return native(context, 0, "frBusOff", [](Native &n) {
        VyrFrIf *flexray = flexray_of(n);
        n.call.set_int_result(flexray ? flexray->bus_off() : -1);
        return 0;
    });
}

int fr_bus_on(void *context)
{
    return native(context, 0, "frBusOn", [](Native &n) {
        VyrFrIf *flexray = flexray_of(n);
        n.call.set_int_result(flexray ? flexray->bus_on() : -1);
        return 0;
    });
}

} // namespace

// Declares FrMessage and, for each message of the loaded database, a FrMessage_<name> with its
// signals as further members. The runtime is not checked here, so callers must have made sure that
// there is one.
void VyrFrIf::declare_prelude_types()
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    ScriptSymbolTable *symbols = runtime->symbols();
    ScriptMemberBindings &bindings = runtime->entries();
    declare_signal_struct_types(symbols);
    ScriptStructType *fr_message = declare_struct_type(symbols, "FrMessage");
    if (fr_message)
        add_fr_message_members(fr_message);
    if (!m_network_database || !fr_message)
        return;
    for (CANdbNetwork *network : m_network_database->networks)
        for (CANdbMessage *message : network->messages) {
            // When the type cannot be declared, this message alone is left out and the others
            // follow.
            ScriptStructType *type = declare_struct_type(symbols, ("FrMessage_" + message->name).c_str());
            if (!type)
                continue;
            for (CANdbSignal *signal : message->signal_list)
                // A signal named like a member of FrMessage would move the data.
                if (!fr_message->find_member(signal->name.c_str()))
                    type->add_tagged_struct_member(signal->name.c_str(), signal_struct_type(symbols, *signal),
                                                   bindings.add(std::make_unique<SignalMemberBinding>(
                                                       signal, FrFrame::max_data, message_data_at, this)));
            // The same members as in FrMessage, so that the fixed offsets hold for both types and
            // a handler can see this_message as either.
            add_fr_message_members(type);
            // The tag ties the type to the binding whose init_variable presets a new variable with
            // slot and length.
            type->tag = bindings.add(std::make_unique<FrMessageBinding>(message));
        }
}

// Sets up the script side in a fixed order: types, prelude, natives, then the address of
// this_message. A prelude that fails to compile is reported by error_printf, and the result is
// still 0.
int VyrFrIf::basic_definitions()
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!runtime)
        return 0;
    // Reset first, so that a failed compile does not leave the address of an earlier program
    // behind.
    m_this_message_address = -1;
    // Has to come before the prelude, which already uses FrMessage for this_message and for the
    // parameter of frSendMessage.
    declare_prelude_types();
    const int r = runtime->compile_prelude(fr_prelude);
    if (r != 0) {
        error_printf("VyrFrIf:: r=%d", r);
        return 0;
    }
    // Bound after the compile because binding goes by the names that the prelude declares.
    const std::pair<const char *, int (*)(void *)> natives[] = {
        {"frSendMessage", fr_send_message}, {"frBusOff", fr_bus_off}, {"frBusOn", fr_bus_on}};
    for (const auto &[name, function] : natives)
        runtime->machine()->bind_native_by_name(*runtime->symbols(), name, function);
    m_this_message_address = runtime->variable_address("this_message");
    return 0;
}

// 0 stands both for a name that is not FrMessage and for a hook that was registered; -1 means that
// an error was reported. parser_context must be the ScriptCompiler, as the cast does not check it.
int VyrFrIf::script_struct_type(const char *name, void *parser_context)
{
    if (!name || std::strcmp(name, "FrMessage") != 0)
        return 0;
    return frame_message_hook(*static_cast<ScriptCompiler *>(parser_context));
}

// Reads what follows "on FrMessage": a message name, a slot number or '*'. It works out the
// handler's key and the type of its "this", then registers a trigger that points at the code to
// come.
int VyrFrIf::frame_message_hook(ScriptCompiler &compiler)
{
    ScriptTokenValue value;
    const int token = compiler.next_token(&value);
    std::string text;
    uint32_t key = catch_all_key;
    std::string struct_name = "FrMessage";
    if (token == T_IDENT) {
        text = value.text;
        debug_trace("Hook: message=%s\n", text.c_str());
    } else if (token == T_INT_CONST) {
        bool bad_follower = false;
        // The number goes on as text because parse_fr_id settles its base: 10 is slot 10, while
        // 10h is slot 16.
        text = numeric_hook_literal(compiler, value.int_value, &bad_follower);
        debug_trace("Hook: message=%d\n", value.int_value);
        if (bad_follower) {
            compiler.error("Expected flags or '{' after a numeric FrMessage hook");
            return -1;
        }
    } else if (token == '*') {
        text = "*";
    } else {
        compiler.error("Invalid FrMessage hook '%s'", "");
        return -1;
    }
    if (text != "*") {
        // The database is asked for identifiers alone; a number is always taken as a slot.
        const CANdbMessage *message =
            m_network_database && token == T_IDENT ? m_network_database->find_message(text.c_str()) : nullptr;
        FrFrame literal;
        if (message) {
            key = slot_of(*message);
            struct_name = "FrMessage_" + message->name;
        } else if (parse_fr_id(text.c_str(), literal) == 0) {
            // An identifier that names no message also gets this far, so it may still pass as an
            // identifier literal. "this" then stays a plain FrMessage without signal members.
            key = literal.id;
        } else {
            compiler.error("Invalid FrMessage hook '%s'", text.c_str());
            return -1;
        }
    }
    // Lays the chosen type over the memory of this_message, so the handler reads the received
    // bytes in place.
    make_this_visible(compiler, struct_name.c_str(), m_this_message_address);
    auto trigger = std::make_unique<ScriptHookTrigger>(this, ScriptTrigger::message, uintptr_t(key), text);
    // The handler's body is compiled next, so the current code position is its entry point. Code
    // emitted before this line would shift it.
    trigger->set_function_id(compiler.machine->code_position());
    VyrScriptRuntime::of(this)->add_script_trigger(std::move(trigger));
    return 0;
}

// Copies the hooks into a map for the receive loop. emplace keeps the first entry of a key, so of
// two handlers for slot 10 the one listed first runs and the other is passed over.
void VyrFrIf::collect_message_handlers()
{
    m_message_handlers.clear();
    if (VyrScriptRuntime *runtime = VyrScriptRuntime::of(this))
        for (ScriptTrigger *trigger : runtime->script_triggers(ScriptTrigger::message))
            m_message_handlers.emplace(uint32_t(trigger->address()), trigger->function_id());
}

bool VyrFrIf::run_message_handler(int function, const FrFrame &frame)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    PCodeMachine *machine = runtime ? runtime->machine() : nullptr;
    // One pointer for the whole message; null, and so no filtering, when there is no runtime or no
    // such memory.
    uint8_t *target = machine ? machine->data_pointer(m_this_message_address, message_size) : nullptr;
    if (!target)
        return false;
    // Held from filling this_message until its flags are read back, so that another run under the
    // same lock cannot change the message in between.
    ScriptRunLock lock(*this);
    std::memcpy(target + message_data_at, frame.data, FrFrame::max_data);
    target[message_channel_at] = frame.channel;
    target[message_dlc_at] = frame.length;
    // The filter bit is cleared on the way in, so that finding it set after the run means that the
    // handler set it.
    put_int(target + message_flags_at, frame.flags & ~uint32_t(FrFrame::Filter));
    put_int(target + message_id_at, frame.id);
    put_int(target + message_timestamp_at, frame.time_ms());
    runtime->run_function(function);
    // Read from the script's memory after the run; any other flags the handler changed are
    // ignored.
    return machine->data_int(m_this_message_address + message_flags_at) & FrFrame::Filter;
}
