/*
 * Connects the script compiler to a CAN or LIN interface, first by declaring types and later by
 * turning event hooks into triggers. basic_definitions has to run first: it builds CanMessage,
 * compiles the prelude, binds the natives and stores the data addresses of the this_ variables.
 * While scripts compile, declare_message_type supplies struct types on demand, and
 * script_struct_type registers a trigger whose key identifies the frame, LIN error or transport
 * channel it handles. At run time handler_key derives the same kind of key from a frame, so the
 * key rules on both sides have to stay in step.
 */
#include "interfaces/can/can_script_binding.h"

#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "interfaces/can/id_formatter.h"
#include "settings/debug_trace.h"
#include "core/time_base.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/packet_if_support.h"
#include "script/pcode_machine.h"
#include "script/script_hook_trigger.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/script_tokens.h"
#include "script/vyr_declaration_host.h"
#include "script/vyr_script_runtime.h"

#include <map>
#include <string>
#include <string_view>

// Called from basic_definitions once the prelude has compiled, because the prelude text is what
// declares the native functions to the symbol table.
void bind_can_natives(PCodeMachine *machine, ScriptSymbolTable *symbols);

namespace {

// The CAN prelude: flags, modes and states, the natives and the struct types
// of transport packets and LIN exceptions with their globals.
const char can_prelude[] = "__pragma_internal;\n"
                           "CanMessage this_message;\n"
                           "const int CANMSG_FLAG_REMOTE = 0x0001;\n"
                           "const int CANMSG_FLAG_FLAG_FILTER = 0x0002;\n"
                           "const int CANMSG_FLAG_EXT_ID = 0x0004;\n"
                           "const int CANMSG_FLAG_WAKEUP = 0x0008;\n"
                           "const int CANMSG_FLAG_NERR = 0x0010;\n"
                           "const int CANMSG_FLAG_ERROR = 0x0020;\n"
                           "const int CANMSG_FLAG_TXACK = 0x0040;\n"
                           "const int CANMSG_FLAG_TXRQ = 0x0080;\n"
                           "const int CANMSG_FLAG_ONE_SHOT = 0x0100;\n"
                           "const int CANMSG_FLAG_HEADER = 0x0800;\n"
                           "const int CANMSG_FLAG_EDL = 0x00010000;\n"
                           "const int CANMSG_FLAG_FDF = 0x00010000;\n"
                           "const int CANMSG_FLAG_BRS = 0x00020000;\n"
                           "const int CANMSG_FLAG_ESI = 0x00040000;\n"
                           "const int CANMSG_FLAG_CSUM = 0x8000;\n"
                           "const int LIN_MSGMODE_DISTURB_CSUM = 0x01;\n"
                           "const int LIN_MSGMODE_DISTURB_PARITY = 0x02;\n"
                           "const int LIN_MSGMODE_USE_STANDARD_PARITY = 0x04;\n"
                           "const int LIN_MSGMODE_USE_ENHANCED_PARITY = 0x08;\n"
                           "const int LIN_PARAMID_SYNC_FIELD = 0x10;\n"
                           "const int LIN_PARAMID_BREAK_LENGTH = 0x11;\n"
                           "const int LIN_PARAMID_CSUM = 0x12;\n"
                           "const int LIN_PARAM_ID_DELAY_AFTER_BREAK = 0x13;\n"
                           "const int LIN_PARAM_ID_DELAY_AFTER_SYNC = 0x14;\n"
                           "const int LIN_PARAM_ID_DELAY_AFTER_ID = 0x15;\n"
                           "const int vivOZOZAV_MODE_NORMAL = 4;\n"
                           "const int vivOZOZAV_MODE_SILENT = 1;\n"
                           "const int canLINE_MODE_SWC_SLEEP = 4;\n"
                           "const int canLINE_MODE_SWC_NORMAL = 5;\n"
                           "const int canLINE_MODE_SWC_FAST = 6;\n"
                           "const int canLINE_MODE_SWC_WAKEUP = 7;\n"
                           "const int canLINE_MODE_SLEEP = 8;\n"
                           "const int canLINE_MODE_NORMAL = 9;\n"
                           "const int canLINE_MODE_STDBY = 10;\n"
                           "const int canLINE_MODE_TT_CAN_H = 11;\n"
                           "const int canLINE_MODE_TT_CAN_L = 12;\n"
                           "const int canLINE_MODE_OEM1 = 13;\n"
                           "const int canLINE_MODE_OEM2 = 14;\n"
                           "const int canLINE_MODE_OEM3 = 15;\n"
                           "const int canLINE_MODE_OEM4 = 16;\n"
                           "const int canSTATUS_BUS_OFF = 0;\n"
                           "const int canSTATUS_BUS_ERROR_PASSIVE = 1;\n"
                           "const int canSTATUS_BUS_ERROR_WARNING = 2;\n"
                           "const int canSTATUS_BUS_ON = 3;\n"
                           "int canSendMessage (CanMessage msg);\n"
                           "int canChannelSendMessage (int chan, CanMessage msg);\n"
                           "int canSetBitRate (int freq, int tseg1, int tseg2, int samples, int sjw);\n"
                           "int canGetBitRate (int &freq, int &t1, int &t2, int &samples, int &sjw);\n"
                           "int canBusOff ();\n"
                           "int canBusOn ();\n"
                           "int canReset ();\n"
                           "int canSetSilentMode (int silent_mode);\n"
                           "int canGetSilentMode (int &silent_mode);\n"
                           "int canSetLineMode (int line_mode);\n"
                           "int canGetLineMode (int &lineMode);\n"
                           "int canGetBusStatus (int &status);\n"
                           "int canGetErrorCounters (int &rxErr, int &txErr);\n"
                           "int canSetFilterFlag (CanMessage msg, int flag);\n"
                           "int canGetFilterFlag (CanMessage msg);\n"
                           "int canGetChannelIndexByName (char name[]);\n"
                           "int canGetChannelIndexByHardwareName (char name[]);\n"
                           "int vivOzozavSendBlock (int command, char data[], int length);\n"
                           "int vivOzozavSendCommand (int command, int arg1, int arg2);\n"
                           "int linSelectScheduleTableByName (char name[]);\n"
                           "int linSetExtraBreakTime (int break_time);\n"
                           "int linSetBitrate (int bitrate);\n"
                           "int linSetIllegalMesageFlags (int id, int flags);\n"
                           "int linSetParameter (int param_id, int param_value);\n"
                           "int linResetParameter (int param_id);\n"
                           "int linCheckReferencePower ();\n"
                           "int canTpOpen (int rxid, int txid, char name[]);\n"
                           "int canTpClose (int handle);\n"
                           "int canTpTransmit (int handle, int len, byte data[]);\n"
                           "int canTpAbort (int handle);\n"
                           "int canTpSetTransmitNotification (int handle, char hook[]);\n"
                           "int canTpSetReceiveNotification (int handle, char hook[]);\n"
                           "int canTpGetData (int handle, byte data [], int length);\n"
                           "int canTpGetPacketLength (int handle);\n"
                           "int canTpSetAttrInt (int handle, char name[], int value);\n"
                           "int canTpGetAttrInt (int handle, char name[]);\n"
                           "struct CanTpMessage { int handle; int length; int txid; int rxid; byte data [4096]; };\n"
                           "CanTpMessage this_can_tp_message;\n"
                           "const int LIN_SYNCHERROR_UNDEF = 0;\n"
                           "const int LIN_SYNCHERROR_SYNCH_BREAK = 1;\n"
                           "const int LIN_SYNCHERROR_NO_SYNCH_FIELD = 2;\n"
                           "const int LIN_SYNCHERROR_SYNCH_FIELD = 3;\n"
                           "const int LIN_SYNCHERROR_SHORT_SYNCH_BREAK = 4;\n"
                           "struct LinException { int code; int break_length; int timestamp; int timestamp_us; };\n"
                           "LinException this_lin_exception;\n";

// The timing of a received LIN frame, in microseconds.
void declare_lin_message_info(ScriptSymbolTable *symbols)
{
    // The member order below is a binary layout, not a matter of taste: the struct has to fill
    // exactly lin_info_size bytes in the order the frame timing is stored. A new or moved member
    // needs the header constants changed with it.
    ScriptStructType *type = declare_struct_type(symbols, VyrCanScriptBinding::lin_info_type_name);
    if (!type)
        return;
    for (const char *name : {"break_length", "header_length", "frame_length", "slave_delay"})
        type->add_member(name, TYPE_INT, 0);
    // The three dummies pad csum to a full int, so that bitrate starts at offset 20 of the struct:
    // four ints take 16 bytes, these four bytes the next 4.
    for (const char *name : {"csum", "_dummy1", "_dummy2", "_dummy3"})
        type->add_member(name, TYPE_BYTE, 0);
    for (const char *name : {"bitrate", "byte_length", "break_bittimes"})
        type->add_member(name, TYPE_INT, 0);
    // An array of eight ints, 32 bytes. With the 16 + 4 + 12 bytes before it the struct comes to
    // 64, which is lin_info_size, and a LIN message to 84 + 64 = 148.
    type->add_member("byte_start", TYPE_INT, 8);
}

// The members of CanMessage, in their order; in LIN mode the frame's timing
// follows the data.
void add_can_message_members(ScriptStructType *type, ScriptSymbolTable *symbols, const VyrCanIf &can)
{
    // The sequence has to give the message_..._at offsets of the header, since init_variable
    // writes through those constants and not through the member names. Inserting a member here
    // shifts everything after it.
    type->add_member("id", TYPE_INT, 0);
    type->add_member("timestamp", TYPE_INT, 0);
    // A second spelling of timestamp that takes no room: timestamp_us still follows at offset 8,
    // directly after the int at 4.
    type->add_alias_member("time_stamp");
    type->add_member("timestamp_us", TYPE_INT, 0);
    type->add_member("channel", TYPE_BYTE, 0);
    type->add_member("dlc", TYPE_BYTE, 0);
    // The two reserved bytes fill offsets 14 and 15, so that flags lands on the int boundary at 16
    // and data at 20.
    type->add_member("reserved_1", TYPE_BYTE, 0);
    type->add_member("reserved_2", TYPE_BYTE, 0);
    type->add_member("flags", TYPE_INT, 0);
    type->add_member("data", TYPE_BYTE, VyrCanMessage::max_data);
    // The LIN part is appended after the data, so the offsets of the common members are the same
    // in both modes.
    if (!can.lin_mode())
        return;
    // The info type is looked up by name, so declare_lin_message_info has to run before this. If
    // the symbol is absent or not a struct, the message is left without the info member and no
    // error is raised.
    ScriptSymbol *info = symbols->find(VyrCanScriptBinding::lin_info_type_name, 0);
    if (info && info->kind() == SYMBOL_STRUCT_TYPE)
        type->add_struct_member("info", static_cast<ScriptStructType *>(info), 0);
}

// The handler key of a database message: its identifier as the interface's
// formatter shows it, bit 31 marking an extended one.
uint32_t message_key(const VyrCanIf &can, const CANdbMessage &message)
{
    // The formatter works on frames, so a frame is built with just the identifier and the extended
    // flag. Going through display_id here, as handler_key does for real frames, is what lets a
    // hook on a message name match the received frame.
    VyrCanMessage frame;
    frame.id = message.id;
    frame.flags = message.extended ? uint32_t(VyrCanMessage::Extended) : 0u;
    return can.id_formatter() ? can.id_formatter()->display_id(frame) : message.key_id();
}

// A message struct initialised from its database message: the identifier
// (as the formatter enters it when one is configured), its length, the
// extended flag; channel 0, data zeroed.
class CanMessageBinding : public ScriptMemberBinding
{
public:
    // Both pointers are borrowed. The database message and the interface have to outlive the
    // binding, which is kept in the runtime's entries.
    CanMessageBinding(const CANdbMessage *message, const VyrCanIf *can) : m_message(message), m_can(can) {}

    // Fills the variable at the given data address field by field, using the header offsets. The
    // timestamps and the two reserved bytes are not written here.
    void init_variable(PCodeMachine &machine, int32_t address) override
    {
        const uint32_t flags = m_message->extended ? uint32_t(VyrCanMessage::Extended) : 0u;
        const uint32_t id = message_key(*m_can, *m_message);
        // The cast keeps the bit pattern, so a key with bit 31 set reads as a negative int:
        // 0x80000100 is stored as -2147483392.
        machine.set_data_int(address + VyrCanScriptBinding::message_id_at, int32_t(id));
        machine.set_data_byte(address + VyrCanScriptBinding::message_channel_at, 0);
        // The length from the database is capped at the size of the data array, so the dlc of a
        // fresh variable does not exceed the bytes the struct holds.
        machine.set_data_byte(address + VyrCanScriptBinding::message_dlc_at,
                              uint8_t(std::min(m_message->dlc, VyrCanMessage::max_data)));
        machine.set_data_int(address + VyrCanScriptBinding::message_flags_at, int32_t(flags));
        // A null pointer means that the data range could not be obtained; the zeroing is then
        // skipped and the fields already written stay.
        if (uint8_t *data =
                machine.data_pointer(address + VyrCanScriptBinding::message_data_at, VyrCanMessage::max_data))
            std::memset(data, 0, VyrCanMessage::max_data);
    }

private:
    const CANdbMessage *m_message;
    const VyrCanIf *m_can;
};

// The fields of a "Transport Layer" packet.
const VyrPacketLayout &transport_layout()
{
    // Built once on first use and kept until the program ends. That matters because the packet
    // source and the reused packet are constructed with its address.
    static const VyrPacketLayout layout = [] {
        // The field numbers 0 to 4 are the ones add_transport_packet writes by number, so a
        // reordering has to be made in both places.
        VyrPacketLayout fields(5);
        fields.define_field(0, "Socket Name", "Name of Communication Handle", VyrPacketLayout::Text, 32);
        fields.define_field(1, "TX Node", "Transmit Node", VyrPacketLayout::Int2, -1);
        fields.define_field(2, "RX Node", "Receive Node", VyrPacketLayout::Int2, -1);
        fields.define_field(3, "Length", "Packet Length", VyrPacketLayout::Int2, -1);
        // The capacity equals tp_data_size, the data array of the script's CanTpMessage, so a
        // packet has room for as much as a script can see.
        fields.define_field(4, "Data", "Contents of the Packet", VyrPacketLayout::Bytes, 4096);
        return fields;
    }();
    return layout;
}

} // namespace

// The channel list receives this while the binding is still under construction; the transport
// members are initialised after it. The source and the packet get the same layout object, because
// transport_layout returns one static instance.
VyrCanScriptBinding::VyrCanScriptBinding(VyrCanIf *can)
    : m_can(can), m_tp_channels(this), m_transport_source("Transport Layer", &transport_layout()),
      m_transport_packet(&transport_layout())
{}

VyrCanScriptBinding::~VyrCanScriptBinding() = default;

const char *VyrCanScriptBinding::prelude()
{
    return can_prelude;
}

// Without a formatter, bit 31 keeps the two identifier ranges apart: standard 0x100 gives key
// 0x100, extended 0x100 gives 0x80000100. With a formatter its display_id decides alone, and
// message_key has to follow the same choice.
uint32_t VyrCanScriptBinding::handler_key(const VyrCanMessage &frame) const
{
    if (const IdFormatter *formatter = m_can->id_formatter())
        return formatter->display_id(frame);
    return frame.flags & VyrCanMessage::Extended ? frame.id | 0x80000000u : frame.id;
}

// Refills the one packet member for each message instead of creating a new one, so calls must not
// overlap. The listeners are notified last, when the fields are complete.
void VyrCanScriptBinding::add_transport_packet(const TransportChannel &channel, bool sent)
{
    begin_packet(m_transport_packet, m_transport_counter, get_current_time());
    m_transport_packet.set_string_field(0, channel.name().c_str());
    // The channel's own identifiers are swapped for a received message, because then the peer is
    // the transmitter. A channel with tx 0x7E0 and rx 0x7E8 shows TX Node 0x7E0 when it sent, and
    // TX Node 0x7E8 with RX Node 0x7E0 when it received.
    m_transport_packet.set_int_field(1, sent ? channel.tx_id() : channel.rx_id());
    m_transport_packet.set_int_field(2, sent ? channel.rx_id() : channel.tx_id());
    m_transport_packet.set_int_field(3, uint32_t(channel.packet_length()));
    m_transport_packet.set_data_field(4, channel.packet_data(), channel.packet_length());
    m_transport_source.notify_listeners(m_transport_packet);
}

// --- Prelude ------------------------------------------------------------------------------

void VyrCanScriptBinding::declare_message_type(ScriptSymbolTable &symbols, const char *name)
{
    static constexpr std::string_view prefix = "CanMessage_";
    CANdbCluster *databases = m_can->databases();
    if (!databases)
        return;
    // Returning without declaring anything leaves the name unknown to the compiler; this path
    // reports no error of its own, here or at the later early returns.
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(m_can);
    if (!runtime)
        return;
    ScriptMemberBindings &bindings = runtime->entries();
    // Names without the prefix may still be types of the identifier formatter, so they are offered
    // to it. Names that have the prefix are not passed on, even when no database message matches.
    if (std::string_view(name).substr(0, prefix.size()) != prefix) {
        if (IdFormatter *formatter = m_can->id_formatter())
            formatter->declare_message_type(&symbols, databases, bindings, name);
        return;
    }
    // Skips the 11 characters of the prefix, so CanMessage_Engine looks up the database message
    // Engine.
    const CANdbMessage *message = databases->find_message(name + prefix.size());
    ScriptSymbol *can_message = symbols.find("CanMessage", 0);
    // CanMessage itself is needed as the reference for name clashes below, so the type from
    // basic_definitions has to exist already.
    if (!message || !can_message || can_message->kind() != SYMBOL_STRUCT_TYPE)
        return;
    ScriptStructType *type = declare_struct_type(&symbols, name);
    if (!type)
        return;
    for (CANdbSignal *signal : message->signal_list)
        // A signal named like a member of CanMessage would move the data.
        if (!static_cast<ScriptStructType *>(can_message)->find_member(signal->name.c_str()))
            type->add_tagged_struct_member(
                signal->name.c_str(), signal_struct_type(&symbols, *signal),
                bindings.add(std::make_unique<SignalMemberBinding>(signal, VyrCanMessage::max_data,
                                                                  SignalMemberBinding::can_data_offset, m_can)));
    // The ordinary members come from the same function that builds CanMessage, which keeps the two
    // types alike and lets a hook view this_message through either of them.
    add_can_message_members(type, &symbols, *m_can);
    if (IdFormatter *formatter = m_can->id_formatter())
        formatter->add_j1939_members(type, bindings);
    // The tag is the number of the binding in the runtime's entries; through it a variable of this
    // type gets its identifier, length and flags from the database message.
    type->tag = bindings.add(std::make_unique<CanMessageBinding>(message, m_can));
}

// The order of steps matters: the struct types that the prelude mentions come first, then the
// compilation, then the natives, and last the variable addresses. An interface without a runtime
// counts as success, since there is nothing to compile for.
int VyrCanScriptBinding::basic_definitions()
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(m_can);
    if (!runtime)
        return 0;
    PCodeMachine *machine = runtime->machine();
    ScriptSymbolTable *symbols = runtime->symbols();
    // Cleared before anything can fail, so that an aborted run leaves -1 and not the addresses of
    // an earlier compilation.
    m_this_message = m_this_can_tp_message = m_this_lin_exception = -1;
    ScriptMemberBindings &bindings = runtime->entries();
    IdFormatter *formatter = m_can->id_formatter();

    declare_signal_struct_types(symbols);
    // Has to precede the creation of CanMessage, which finds this type by name to append its info
    // member.
    if (m_can->lin_mode())
        declare_lin_message_info(symbols);
    // Built in code and not in the prelude text, because its members depend on the LIN mode. The
    // prelude's first declaration, this_message, already needs it.
    ScriptStructType *can_message = declare_struct_type(symbols, "CanMessage");
    if (!can_message) {
        m_can->error_printf("VyrCanIf:: r=%d", -1);
        return -1;
    }
    add_can_message_members(can_message, symbols, *m_can);
    // The callback captures this, so the binding has to stay alive as long as the table can call
    // it. It is installed before the prelude compiles and stays in force for the scripts after it.
    symbols->set_declarer([this](ScriptSymbolTable &table, const char *name) { declare_message_type(table, name); });
    std::string text = can_prelude;
    if (formatter) {
        formatter->script_struct_types(symbols, m_can->databases(), bindings);
        // The formatter's declarations are appended to the prelude and compiled in one go, so they
        // can use its constants and types. A null header adds nothing.
        if (const char *header = formatter->script_header())
            text += header;
    }
    const int r = runtime->compile_prelude(text.c_str());
    if (r != 0) {
        m_can->error_printf("VyrCanIf:: r=%d", r);
        return r;
    }
    bind_can_natives(machine, symbols);
    if (formatter)
        formatter->bind_natives(machine, symbols);

    // The addresses exist only after the prelude has compiled. The hooks pass them to
    // make_this_visible, so a hook compiled before this point would get -1.
    m_this_message = runtime->variable_address("this_message");
    m_this_can_tp_message = runtime->variable_address("this_can_tp_message");
    m_this_lin_exception = runtime->variable_address("this_lin_exception");
    return 0;
}

// --- Hooks ----------------------------------------------------------------------------------

int VyrCanScriptBinding::script_struct_type(const char *name, ScriptCompiler *compiler)
{
    // A null name becomes an empty string and matches no hook. The result -1 is also what a hook
    // of this interface returns after it has reported a syntax error.
    const std::string hook = name ? name : "";
    const bool lin = m_can->lin_mode() != 0;
    // LinMessage is the same hook under another name: it makes the same trigger and differs only
    // in the name shown in an error.
    if (hook == "CanMessage" || (lin && hook == "LinMessage"))
        return can_message_hook(*compiler, name);
    if (hook == "CanTpMessage")
        return can_tp_message_hook(*compiler);
    if (lin && hook == "LinSynchError")
        return lin_exception_hook(*compiler, name, lin_synch_error_key);
    if (lin && hook == "LinWakeup")
        return lin_exception_hook(*compiler, name, lin_wakeup_key);
    return -1;
}

// Used for the identifiers of a transport hook, where a text may be a message name as well as a
// literal; the result comes back in message, flags included.
int VyrCanScriptBinding::hook_id(const char *text, VyrCanMessage &message) const
{
    return id_by_database_name(m_can, text, message);
}

// Reads what follows the hook name, derives the handler key from it, and registers a trigger for
// the code compiled next. The key can come from the asterisk, a database message or an identifier
// literal.
int VyrCanScriptBinding::can_message_hook(ScriptCompiler &compiler, const char *hook_name)
{
    ScriptTokenValue value;
    const int token = compiler.next_token(&value);
    std::string text;
    uint32_t key = 0;
    std::string struct_name = "CanMessage";
    if (token == '*') {
        text = "*";
        // Without a formatter no frame has this key: standard identifiers end at 0x7FF, and
        // extended ones have bit 31 set, which is clear in 0x7FFF0000.
        key = catch_all_key;
    } else {
        if (token == T_INT_CONST) {
            bool bad_follower = false;
            // The lexer has already turned the number into an int, so the helper rebuilds the
            // identifier text from it, together with what may follow; parse_id then reads that
            // text.
            text = numeric_hook_literal(compiler, value.int_value, &bad_follower);
            if (bad_follower) {
                compiler.error("Expected flags or '{' after a numeric CanMessage hook");
                return -1;
            }
        } else if (token == T_IDENT) {
            text = value.text;
        }
        // Only a plain identifier can name a message. One that is not in the databases is not yet
        // an error, as it may still parse as an identifier literal below.
        const CANdbMessage *message =
            m_can->databases() && token == T_IDENT ? m_can->databases()->find_message(text.c_str()) : nullptr;
        VyrCanMessage literal;
        if (message) {
            key = message_key(*m_can, *message);
            // The handler body then sees this as the message's own type, with its signals, though
            // the storage is still that of this_message.
            struct_name = "CanMessage_" + message->name;
        } else if (VyrCanMessage::parse_id(literal, text.c_str()) != 0) {
            compiler.error("Invalid %s hook '%s'", hook_name, text.c_str());
            return -1;
        } else if (literal.flags & VyrCanMessage::ErrorFrame) {
            key = error_frame_key;
        } else {
            // The same bit 31 rule as in handler_key: an extended literal 0x18FEF100 becomes key
            // 0x98FEF100.
            key = literal.flags & VyrCanMessage::Extended ? literal.id | 0x80000000u : literal.id;
        }
    }
    ::make_this_visible(compiler, struct_name.c_str(), m_this_message);
    auto trigger = std::make_unique<ScriptHookTrigger>(m_can, can_message_trigger, uintptr_t(key), text);
    // The current code position becomes the function id, so it has to be taken here, before the
    // compiler emits code for the handler body.
    trigger->set_function_id(compiler.machine->code_position());
    VyrScriptRuntime::of(m_can)->add_script_trigger(std::move(trigger));
    return 0;
}

// Both LIN hooks share one trigger kind and one variable; the key alone tells them apart, 1 for a
// synch error and 2 for a wakeup. No token is read, since these hooks take no argument.
int VyrCanScriptBinding::lin_exception_hook(ScriptCompiler &compiler, const char *hook_name, uint32_t key)
{
    ::make_this_visible(compiler, "LinException", m_this_lin_exception);
    auto trigger = std::make_unique<ScriptHookTrigger>(m_can, lin_exception_trigger, uintptr_t(key), hook_name);
    trigger->set_function_id(compiler.machine->code_position());
    VyrScriptRuntime::of(m_can)->add_script_trigger(std::move(trigger));
    return 0;
}

// Parses either an asterisk, which keeps the defaults, or a list such as (rxid = 0x7E8, txid =
// 0x7E0, protocol = "ISO-15765"), and opens a transport channel tied to the handler. Identifiers
// may be names or literals, protocol and name are strings, and other attributes are ints for the
// protocol.
int VyrCanScriptBinding::can_tp_message_hook(ScriptCompiler &compiler)
{
    std::string txid = "0";
    std::string rxid = "0";
    std::string protocol = "ISO-15765";
    std::string channel_name;
    std::map<std::string, int> protocol_attributes;
    // The map sorts by name, so this vector keeps the order in which the script wrote the
    // attributes, for use when they are applied.
    std::vector<std::string> attribute_order;

    ScriptTokenValue value;
    int token = compiler.next_token(&value);
    if (token == '(') {
        for (;;) {
            token = compiler.next_token(&value);
            // Also rejects an empty list and a trailing comma, because a name is required after
            // the opening parenthesis and after each comma.
            if (token != T_IDENT) {
                compiler.error("Expected parameter field (t=%d,'%c')", token, token > 0 && token < 256 ? token : ' ');
                return -1;
            }
            const std::string attribute = value.text;
            if (compiler.next_token(&value) != '=') {
                compiler.error("Expected assignment ('=')");
                return -1;
            }
            token = compiler.next_token(&value);
            if (attribute == "txid" || attribute == "rxid") {
                std::string &target = attribute == "txid" ? txid : rxid;
                if (token == T_INT_CONST)
                    target = numeric_hook_literal(compiler, value.int_value, nullptr);
                else
                    target = token == T_IDENT ? value.text : "";
            } else if (attribute == "protocol" || attribute == "name") {
                if (token != T_STRING_CONST) {
                    compiler.error("Attribute '%s' must be of type 'string'", attribute.c_str());
                    return -1;
                }
                (attribute == "protocol" ? protocol : channel_name) = value.text;
            } else {
                if (token != T_INT_CONST) {
                    compiler.error("Protocol defined attributes must be of type 'int'");
                    return -1;
                }
                // A repeated attribute keeps its first place but takes its last value: a = 1, b =
                // 2, a = 3 applies a = 3 and then b = 2.
                if (!protocol_attributes.count(attribute))
                    attribute_order.push_back(attribute);
                protocol_attributes[attribute] = value.int_value;
            }
            token = compiler.next_token(&value);
            if (token == ')')
                break;
            if (token != ',') {
                compiler.error("Expected parameter field (t=%d,'%c')", token, token > 0 && token < 256 ? token : ' ');
                return -1;
            }
        }
    } else if (token != '*') {
        compiler.error("Expected parameter field");
        return -1;
    }

    uint32_t ids[2] = {};
    // Receive identifier first, to match the order of the channel's constructor arguments below,
    // where ids[0] is rx and ids[1] is tx.
    const std::string *texts[2] = {&rxid, &txid};
    for (int i = 0; i < 2; ++i) {
        VyrCanMessage message;
        if (hook_id(texts[i]->c_str(), message) != 0) {
            compiler.error("Invalid identifier '%s' for CanTpMessage", texts[i]->c_str());
            return -1;
        }
        // A transport channel needs a data frame identifier for each direction, so a literal that
        // carries the error or remote flag is refused although it parsed.
        if (message.flags & VyrCanMessage::ErrorFrame) {
            compiler.error("Error frame not allowed for CanTpMessage");
            return -1;
        }
        if (message.flags & VyrCanMessage::Remote) {
            compiler.error("Remote frame not allowed for CanTpMessage");
            return -1;
        }
        ids[i] = message.flags & VyrCanMessage::Extended ? message.id | 0x80000000u : message.id;
    }
    // The generated name counts from the channels already in the list: the first one on an
    // interface called CAN1 is CAN1::ISO-15765_1.
    if (channel_name.empty())
        channel_name = m_can->name() + "::" + protocol + "_" + std::to_string(m_tp_channels.count() + 1);

    ::make_this_visible(compiler, "CanTpMessage", m_this_can_tp_message);
    // One number serves as the trigger's key and as the channel's handle, which is how a finished
    // message finds this handler. It has to be the same value in both places.
    const int handle = next_tp_handle();
    auto trigger = std::make_unique<ScriptHookTrigger>(m_can, tp_message_trigger, uintptr_t(handle), "CanTpMessage");
    trigger->set_function_id(compiler.machine->code_position());
    // Ownership goes to the runtime; the pointer returned is only borrowed by the channel as its
    // message_hook, so the trigger has to live as long as the channel uses it.
    ScriptTrigger *hook = VyrScriptRuntime::of(m_can)->add_script_trigger(std::move(trigger));

    auto channel = std::make_unique<VyrCanTpChannel>(this, ids[0], ids[1], protocol.c_str(), channel_name.c_str());
    // The channel sets up its protocol from the name, and a null protocol means that the name is
    // unknown. This has to be checked before the attributes, which the protocol judges.
    if (!channel->protocol()) {
        compiler.error("Protocol type '%s' is not valid", protocol.c_str());
        return -1;
    }
    for (const std::string &attribute : attribute_order) {
        bool ok = false;
        channel->set_attr_int(&ok, attribute.c_str(), protocol_attributes[attribute]);
        if (!ok) {
            compiler.error("Attribute '%s' is not accepted by protocol type '%s'", attribute.c_str(), protocol.c_str());
            return -1;
        }
    }
    channel->kind = VyrCanTpChannel::hook_channel;
    channel->handle = handle;
    channel->message_hook = hook;
    // Handed over last, so a hook rejected for its protocol or an attribute adds no channel to the
    // list.
    m_tp_channels.add(std::move(channel));
    return 0;
}
