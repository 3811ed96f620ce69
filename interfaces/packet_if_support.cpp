/*
 * Registers script handlers as triggers and finds them by kind, fills the header of a packet, and
 * applies a script file chosen in a dialog. Registration and lookup both go through the
 * interface's script runtime and fail without one. A handler has to be registered just before its
 * body is compiled, because the machine's code position at that moment becomes its function id.
 */
#include "interfaces/packet_if_support.h"

#include "core/time_base.h"
#include "core/vyr_packet.h"
#include "core/vyr_signal_if.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "script/pcode_machine.h"
#include "script/script_hook_trigger.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_declaration_host.h"
#include "script/vyr_script_runtime.h"

#include <cstring>

int register_event_hook(VyrSignalIf *signal_if, ScriptCompiler *compiler, const char *hook_name, uint32_t kind,
                        uintptr_t number, const char *struct_name, int32_t this_address)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(signal_if);
    if (!runtime || !compiler)
        return -1;
    auto *host = dynamic_cast<VyrDeclarationHost *>(compiler);
    if (struct_name) {
        // Looked up before the trigger is made, so a missing struct type leaves nothing
        // registered.
        ScriptSymbol *type = compiler->symbols->find(struct_name, 0);
        if (!type || type->kind() != SYMBOL_STRUCT_TYPE) {
            debug_trace("Struct '%s' not found", struct_name);
            return -1;
        }
        if (host)
            host->make_this_visible(this_address, TYPE_STRUCT, static_cast<ScriptStructType *>(type));
    } else if (host) {
        host->make_this_visible(runtime->this_value_i(), TYPE_INT);
    }
    auto trigger = std::make_unique<ScriptHookTrigger>(signal_if, kind, number, hook_name);
    trigger->set_function_id(compiler->machine->code_position());
    runtime->add_script_trigger(std::move(trigger));
    return 0;
}

ScriptTrigger *first_script_trigger(VyrSignalIf *signal_if, uint32_t kind)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(signal_if);
    if (!runtime || !runtime->machine())
        return nullptr;
    const std::vector<ScriptTrigger *> triggers = runtime->script_triggers(kind);
    return triggers.empty() ? nullptr : triggers.front();
}

void begin_packet(VyrPacket &packet, uint32_t &counter, const TimeValue &now)
{
    packet.clear();
    // Whole milliseconds, the rest is dropped: 3 s and 250900 µs give 3250.
    packet.set_time_ms(now.seconds * 1000 + now.microseconds / 1000);
    // Counted up before use: a counter that starts at 0 numbers the first packet 1.
    packet.set_counter(++counter);
    packet.set_flags(VyrPacket::TimeValid | VyrPacket::CounterValid);
}

bool take_script_file(VyrSignalIf *signal_if, const QString &file)
{
    bool changed = false;
    if (file != signal_if->script_file()) {
        signal_if->set_script_file(file);
        if (!file.isEmpty())
            signal_if->message(QStringLiteral("Reading script file '%1' ...").arg(file).toStdString());
        // Clearing the flag makes the test below call after_reload() for the new file.
        signal_if->set_script_ok(0);
        changed = true;
    }
    if (!signal_if->script_ok())
        signal_if->after_reload();
    return changed;
}
