#pragma once
// The plug-in interface (type "DLL"): user code in a shared object that takes
// part in a measurement through the entry points and callbacks of
// vyr_plugin.h. It receives the frames of up to ten CAN interfaces on its
// channels, sends frames, runs timers on the timer wheel, fills log windows,
// adds menus, and defines properties, environment variables, actions and
// signals. Like every interface it may run a script file of its own.
#include "core/vyr_definer.h"
#include "core/vyr_signal_if.h"
#include "interfaces/can/vyr_message_queue.h"
#include "interfaces/packet_if_support.h"
#include "interfaces/plugin/vyr_plugin_context.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TimerWheel;
class VyrCanIf;
class VyrPluginLog;
class VyrPluginMenu;

class VyrDllIf : public VyrSignalIf
{
public:
    static constexpr int max_channels = 10;
    // Internal trigger types of the plug-in's actions and variable watches.
    static constexpr uint32_t action_trigger = 0x10000;
    static constexpr uint32_t envvar_trigger = 0x20000;

    VyrDllIf(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrDllIf() override;

    void read_configuration(QtbConfigGroup *group);

    int basic_definitions() override;
    int script_struct_type(const char *name, void *parser_context) override;
    void execute_internal_script_trigger(uint32_t type, uintptr_t address, uint32_t argument) override;
    int prepare_start() override;
    int startup() override;
    int stop() override;
    void write_configuration(QtbConfig &config) override;
    bool configure(QWidget *parent) override;

    // Loads the plug-in of that file (after unloading the present one); an
    // empty name loads nothing.
    void load_library(const QString &file);
    // vyrOnClose, then everything the plug-in made goes.
    void unload_library();
    const QString &dll_name() const { return m_dll_name; }
    // Null while no plug-in is loaded.
    VyrPluginContext *context() const { return m_context.get(); }
    // The plug-in's channels and the names of the CAN interfaces they want.
    int channel_count() const { return m_channel_count; }
    const QString &channel_name(int channel) const { return m_channels[size_t(channel)].name; }
    // The CAN interface bound to the channel while a measurement runs, or null.
    VyrCanIf *assigned_interface(int channel) const { return m_channels[size_t(channel)].assigned; }

    // --- What the callbacks do (answers as in vyr_plugin.h) ------------------
    int create_timer(VyrTimerFunction function, void *user_context);
    int delete_timer(int id);
    int start_timer(int id, uint32_t period_ms, uint32_t repeat);
    int stop_timer(int id);
    int send_frame(int channel, uint32_t flags, uint32_t id, int length, const uint8_t *data);
    int create_log(const char *title);
    // Null when no log has that id.
    VyrPluginLog *log(int id) const;
    int create_menu(const char *title);
    int add_menu_item(const char *menu_title, const char *text, int id);
    int define_env_var(const char *name, int type);
    int watch_env_var(int id, VyrEventFunction function, void *user_context);
    int create_action(const char *name);
    int register_action(int id, VyrEventFunction function, void *user_context);
    int define_signal(const char *name, int type);

private:
    struct Channel
    {
        QString name;
        // Bound at measurement start; the name and id stay for the
        // configuration and for telling a changed binding.
        VyrCanIf *assigned = nullptr;
        std::string assigned_name;
        std::string assigned_id;
        // Hands each frame to vyrOnCanMessage on the CAN interface's thread.
        std::unique_ptr<VyrMessageQueue> listener;
        VyrOnCanMessageFunction deliver = nullptr;
        int number = 0;
    };
    class Timer;
    class EventTrigger;

    static void deliver_frame(void *channel, const VyrCanMessage &frame);
    void read_channel_names();
    void report_version_and_title();
    void assign_channels();
    void bind_channel(int channel, VyrCanIf *can);
    void attach_listeners();
    void detach_listeners();
    void cancel_timers();
    // Changes the timer of that id under the wheel's lock, then the timers'
    // lock: 0, -1 when no timer has the id, -2 without a wheel.
    int change_timer(int id, const std::function<void(Timer &, TimerWheel &)> &change);
    EventTrigger *find_event_trigger(uint32_t type, uintptr_t id) const;

    std::vector<std::unique_ptr<VyrPluginMenu>> m_menus;
    std::vector<QString> m_menu_titles;
    // Logs are made and filled from the GUI thread and the interface's thread.
    mutable std::mutex m_logs_mutex;
    std::map<int, std::unique_ptr<VyrPluginLog>> m_logs;
    int m_next_log_id = 1;
    int m_next_action_id = 1;
    QString m_dll_name;
    std::array<Channel, max_channels> m_channels;
    int m_channel_count = 0;
    // Timers come and go from the GUI thread and from expiries on the
    // wheel's thread: the wheel's lock is taken first, then this one.
    mutable std::recursive_mutex m_timer_mutex;
    std::map<int, std::unique_ptr<Timer>> m_timers;
    bool m_assignment_warning_given = false;
    std::unique_ptr<VyrPluginContext> m_context;
    VyrDefiner m_dll_definer{"dll", this};
};

// The settings dialog: activation, script file, the plug-in's file and the
// properties of a plug-in that it loads into a context of its own.
class VyrDllSettingsDialog : public VyrScriptSettingsDialog
{
public:
    virtual void set_dll_name(const QString &name) = 0;
    // Shows the properties of the interface's plug-in.
    virtual void set_properties(const VyrPropertyList *properties) = 0;
    virtual QString dll_name() const = 0;
    // Writes the edited values into the list; changed is set when one changed.
    virtual void get_properties(VyrPropertyList *properties, bool *changed) = 0;
};
using VyrDllSettingsDialogFactory = std::unique_ptr<VyrDllSettingsDialog> (*)(QWidget *parent);
void set_dll_settings_dialog_factory(VyrDllSettingsDialogFactory factory);
