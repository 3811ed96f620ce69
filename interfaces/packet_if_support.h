#pragma once
// What the interfaces that exchange packets with scripts (UDP, USB) share:
// the script hook of a packet struct, the start of a measurement's script
// functions, the header of a recorded packet and the settings dialog around a
// script file.
#include <QString>

#include <cstdint>
#include <memory>

class QtbConfigGroup;
class ScriptCompiler;
class ScriptTrigger;
class VyrPacket;
class VyrSignalIf;


// Registers the handler that the compiler is about to compile as a script
// trigger of that kind and number, and declares "this" for its body: of the
// struct type at the address (a struct_name of null: an int at this_value_i).
// -1 when the struct type is missing.
int register_event_hook(VyrSignalIf *signal_if, ScriptCompiler *compiler, const char *hook_name, uint32_t kind,
                        uintptr_t number, const char *struct_name, int32_t this_address);
// The first script trigger of the kind, or null.
ScriptTrigger *first_script_trigger(VyrSignalIf *signal_if, uint32_t kind);

// Clears the packet and gives it the next number of the counter and the
// time in milliseconds.
struct TimeValue;
void begin_packet(VyrPacket &packet, uint32_t &counter, const TimeValue &time);

// The settings an interface dialog with an activation box and a script file
// hands back: filled before it runs, read after it was accepted.
class VyrScriptSettingsDialog
{
public:
    virtual ~VyrScriptSettingsDialog() = default;
    virtual void set_active(bool active) = 0;
    virtual void set_script_file(const QString &file) = 0;
    // Modal; true when accepted.
    virtual bool run() = 0;
    virtual bool active() const = 0;
    virtual QString script_file() const = 0;
};

// Takes a setting back from an accepted dialog; a value that differs marks
// the configuration changed.
template <typename Setting, typename Value> void take_setting(bool &changed, Setting &setting, const Value &value)
{
    if (setting != value) {
        setting = value;
        changed = true;
    }
}

// Takes a changed script file back from an accepted dialog: logged, and the
// script compiled again (also after a failed compile with nothing changed).
// True when it changed.
bool take_script_file(VyrSignalIf *signal_if, const QString &file);
