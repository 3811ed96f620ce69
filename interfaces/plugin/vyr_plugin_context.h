#pragma once
// A loaded plug-in: its library, the entry points resolved by name, the
// properties it defines, and the numbered callbacks it is handed. The
// plug-in gets the context's address and passes it back with every callback.
#include "core/vyr_property.h"
#include "interfaces/plugin/vyr_plugin.h"

#include <QString>

#include <memory>

class QLibrary;
class VyrDllIf;

struct VyrPluginEntryPoints
{
    VyrOnOpenInternalFunction open_internal = nullptr;
    VyrOnSetFunPtrFunction set_fun_ptr = nullptr;
    VyrOnOpenFunction open = nullptr;
    VyrOnCloseFunction close = nullptr;
    VyrOnStartFunction start = nullptr;
    VyrOnStopFunction stop = nullptr;
    VyrOnCanMessageFunction can_message = nullptr;
    VyrOnMenuIdFunction menu_id = nullptr;
    VyrOnCanGetNumberOfChannelsFunction channel_count = nullptr;
    VyrOnCanGetChannelNameFunction channel_name = nullptr;
    VyrOnInterfaceVersionGetFunction version = nullptr;
    VyrOnApplicationTitleGetFunction title = nullptr;

    // The first six are required of a plug-in.
    bool complete() const { return open_internal && set_fun_ptr && open && close && start && stop; }
};

struct VyrPluginContext
{
    // Opens the library (a file that does not load leaves every entry point
    // null), resolves the entry points, calls vyrOnOpenInternal and hands over
    // every callback. Those that need an interface answer -1 for a context
    // without one (the settings dialog's).
    VyrPluginContext(const QString &file, VyrDllIf *owner);
    // Unloads the library; vyrOnClose is not called here.
    ~VyrPluginContext();
    VyrPluginContext(const VyrPluginContext &) = delete;
    VyrPluginContext &operator=(const VyrPluginContext &) = delete;

    // vyrOnOpen and vyrOnClose under their states; nothing when absent.
    void open();
    void close();
    // The entry point under the state, which is left at `after`.
    void call_in_state(VyrOnStartFunction function, uint32_t during, uint32_t after);

    // The first word, read by the plug-in (vyr_plugin_state).
    volatile uint32_t state = 0;
    VyrPropertyList properties;
    std::unique_ptr<QLibrary> library;
    VyrDllIf *const owner;
    VyrPluginEntryPoints entry;
};
