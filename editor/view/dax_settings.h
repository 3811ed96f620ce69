#pragma once
// The editor's own settings store (the main window binds it to its file and
// reads it at start-up); every editor window reads its group "global".

class QtbConfig;

QtbConfig &dax_settings();
