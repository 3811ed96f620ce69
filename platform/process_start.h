#pragma once
// Starting another program as a process of its own, the way the "Edit"
// entries start the editors.
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts program (a path) with the arguments in the working directory
// (empty: this process's). The new process is not a child of this one, so
// nothing has to wait for it, and it gets the default signal mask and
// dispositions whatever this process blocks or ignores (the main program
// blocks its termination signals to read them from a descriptor). Returns
// its process id, or -1 when it could not be started.
pid_t start_detached_process(const std::string &program, const std::vector<std::string> &arguments,
                             const std::string &working_directory);

} // namespace platform
