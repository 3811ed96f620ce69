/*
 * Optionally wipes the script's data, then runs the "variables" functions before the "init"
 * functions, even when no runtime was found to wipe.
 */
#include "interfaces/script_start.h"

#include "core/vyr_signal_if.h"
#include "script/pcode_machine.h"
#include "script/vyr_script_runtime.h"

#include <cstring>

int run_script_prepare(VyrSignalIf *signal_if, bool clear_data)
{
    if (VyrScriptRuntime *runtime = clear_data ? VyrScriptRuntime::of(signal_if) : nullptr) {
        PCodeMachine *machine = runtime->machine();
        // Held for the wipe only: the lock ends with this block, before the functions run.
        VyrSignalIf::ScriptRunLock lock(*signal_if);
        if (uint8_t *data =
                machine && machine->data_top() > 0 ? machine->data_pointer(0, machine->data_top()) : nullptr)
            std::memset(data, 0, size_t(machine->data_top()));
    }
    signal_if->run_script_functions(signal_if->variables_functions());
    signal_if->run_script_functions(signal_if->init_functions());
    return 0;
}
