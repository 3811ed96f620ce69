/*
 * Keeps the one installed host as a plain pointer, never deleted here.
 */
#include "interfaces/plugin/vyr_plugin_host.h"

namespace {
VyrPluginHost *s_host = nullptr;
}

VyrPluginHost *plugin_host()
{
    return s_host;
}

void set_plugin_host(VyrPluginHost *host)
{
    s_host = host;
}
