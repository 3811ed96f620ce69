#pragma once
// The editor's own settings store (the main window binds it to its file and
// reads it at start-up); every editor window reads its group "global".

#include <string>

class QtbConfig;

QtbConfig &dax_settings();

// The program the group "global" names under key ("command_path_make" ...),
// or program itself when none is set.
std::string configured_program(const char *key, const char *program);
