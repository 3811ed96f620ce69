#pragma once
// The first pass of a measurement start for an interface with a script: the
// script's data memory is cleared and its "variables" and "init" functions run.
class VyrSignalIf;

void prepare_script_start(VyrSignalIf &signal_if);
