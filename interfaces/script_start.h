#pragma once
// The first pass of a measurement start for an interface with a script.
class VyrSignalIf;

// With clear_data the script's data memory is zeroed first; then the
// "variables" and "init" functions run. Answers 0.
int run_script_prepare(VyrSignalIf *signal_if, bool clear_data);
