#include "interfaces/script_start.h"

#include "core/vyr_signal_if.h"
#include "script/pcode_machine.h"
#include "script/vyr_script_runtime.h"

#include <cstring>

void prepare_script_start(VyrSignalIf &signal_if)
{
    if (VyrScriptRuntime *runtime = VyrScriptRuntime::of(&signal_if)) {
        PCodeMachine *machine = runtime->machine();
        VyrSignalIf::ScriptRunLock lock(signal_if);
        if (uint8_t *data = machine->data_top() > 0 ? machine->data_pointer(0, machine->data_top()) : nullptr)
            std::memset(data, 0, size_t(machine->data_top()));
    }
    signal_if.run_script_functions(signal_if.variables_functions());
    signal_if.run_script_functions(signal_if.init_functions());
}
