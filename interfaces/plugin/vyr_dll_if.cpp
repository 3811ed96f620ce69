/*
 * Runs a plug-in library as an interface: it loads the library, joins its channels to CAN
 * interfaces for a measurement, and carries out the plug-in's requests for timers, log windows,
 * menus, variables, actions and signals. Loading fills the channel names and their count;
 * prepare_start() binds those names to CAN interfaces and attaches listeners, which hand frames
 * straight to the plug-in's function, and stop() detaches them. Where the timer wheel's lock and
 * the timer mutex are both needed, the wheel's is taken first. The plug-in's context exists only
 * while a library name is set, so methods test it before use.
 */
#include "interfaces/plugin/vyr_dll_if.h"

#include "core/env_var_record.h"
#include "core/signal_record.h"
#include "core/timer_wheel.h"
#include "core/vyr_env_var_list.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/interface_config_text.h"
#include "interfaces/plugin/vyr_plugin_host.h"
#include "interfaces/script_start.h"
#include "script/vyr_script_runtime.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <cstring>

namespace {

const char dll_prelude[] = "\n__pragma_internal;\n\n\n\n";
constexpr uint32_t repeat_forever = 0xFFFFFFFF;
constexpr int classic_frame_bytes = 8;
// Flags of a signal the plug-in defines: defined now (so a second definition
// is refused) and one of the plug-in's own.
constexpr uint32_t plugin_signal_flags = 0x201;

// Null until set_dll_settings_dialog_factory() is called; until then configure() shows nothing and
// returns false.
VyrDllSettingsDialogFactory s_dll_dialog_factory = nullptr;

std::unique_ptr<VyrSignalIf> create_dll(QtbConfigGroup *group, QObject *owner, VyrSignalIfNotification *notification)
{
    debug_trace("VyrDllIf::build () - start");
    auto dll = std::make_unique<VyrDllIf>(owner, notification);
    dll->read_configuration(group);
    debug_trace("VyrDllIf::build () - done");
    return dll;
}

// The constructor of the static object runs during static initialisation, so find_signal_if_type()
// must already know the "DLL" type at that time.
struct AttachDllType
{
    AttachDllType() { find_signal_if_type("DLL")->attach(create_dll); }
} attach_dll_type;

} // namespace

void set_dll_settings_dialog_factory(VyrDllSettingsDialogFactory factory)
{
    s_dll_dialog_factory = factory;
}

// A timer of the plug-in on the interface's timer wheel.
class VyrDllIf::Timer : public TimerEntry
{
public:
    Timer(VyrTimerFunction function, void *user_context) : function(function), user_context(user_context) {}

    // Scheduled again before the call, so the callback may stop, restart or
    // delete its own timer.
    void fire(uint32_t, uint32_t) override
    {
        // The count is of runs still to come after this one. Started with 2, a timer runs three
        // times: the first run leaves 1, the second leaves 0, and the third schedules nothing
        // more. The value repeat_forever is not counted down.
        if (repeat != 0) {
            if (repeat != repeat_forever)
                --repeat;
            wheel->schedule(this, period_ms);
        }
        // Nothing here may touch the timer after this call, because delete_timer() in the callback
        // destroys the object.
        if (function)
            function(user_context);
    }

    const VyrTimerFunction function;
    void *const user_context;
    // Null until start_timer() sets it, which is how cancel_timers() tells a timer that was never
    // started.
    TimerWheel *wheel = nullptr;
    uint32_t period_ms = 0;
    uint32_t repeat = 0;
};

// An action or variable watch of the plug-in: an internal trigger whose run
// calls the plug-in's function.
class VyrDllIf::EventTrigger : public ScriptTrigger
{
public:
    using ScriptTrigger::ScriptTrigger;
    // An action exists from create_action() on but gets its function only from register_action();
    // a run in between finds null and calls nothing.
    std::atomic<VyrEventFunction> function{nullptr};
    std::atomic<void *> user_context{nullptr};
};

VyrDllIf::VyrDllIf(QObject *owner, VyrSignalIfNotification *notification)
    : VyrSignalIf("DLL", owner, notification)
{
    for (int i = 0; i < max_channels; ++i) {
        Channel &channel = m_channels[size_t(i)];
        channel.number = i;
        // Keeps nothing, so the smallest ring will do.
        channel.listener = std::make_unique<VyrMessageQueue>(0, 1, 1);
        // The channel's own address goes along as the context of each frame, so a channel must not
        // move while its queue delivers.
        channel.listener->deliver_to(&VyrDllIf::deliver_frame, &channel);
    }
}

VyrDllIf::~VyrDllIf()
{
    // Done here and not left to the base class: once its destructor runs, virtual calls no longer
    // reach this class, and the plug-in's stop function would not be called. The library goes only
    // after the stop.
    if (thread_running())
        stop();
    unload_library();
}

void VyrDllIf::read_configuration(QtbConfigGroup *group)
{
    if (!group)
        return;
    read_config_common(group);
    load_library(read_text_with_twin(group, QStringLiteral("dllname"), QString()));
    set_script_file(read_text_with_twin(group, QStringLiteral("script_file"), QString()));
    if (!script_file().isEmpty())
        message_raw(QStringLiteral("Reading script file \"%1\" ...\n").arg(script_file()).toStdString());
    after_reload();
    QtbConfigGroup *properties = group->get_group("properties");
    // The properties live in the context that load_library() made above, so they can be read only
    // now. Without a DLL name there is no context and they are passed over.
    if (properties && m_context)
        m_context->properties.read_configuration(properties);
}

void VyrDllIf::write_configuration(QtbConfig &config)
{
    QtbConfigGroup *group = write_config_common(config);
    for (int i = 0; i < max_channels; ++i) {
        // The id outlives the measurement, since detach_listeners() clears only the pointer. A
        // configuration saved afterwards therefore still holds the last assignment, with NONE for
        // a channel that has none.
        const std::string &id = m_channels[size_t(i)].assigned_id;
        group->write_string(QStringLiteral("sif%1").arg(i).toLatin1().constData(),
                            id.empty() ? QStringLiteral("NONE") : QString::fromStdString(id));
    }
    write_text_with_twin(group, QStringLiteral("dllname"), m_dll_name);
    write_text_with_twin(group, QStringLiteral("script_file"), script_file());
    if (m_context && m_context->properties.count() > 0)
        m_context->properties.write_configuration(group->add_group("properties"));
}

bool VyrDllIf::configure(QWidget *parent)
{
    std::unique_ptr<VyrDllSettingsDialog> dialog = s_dll_dialog_factory ? s_dll_dialog_factory(parent) : nullptr;
    if (!dialog)
        return false;
    dialog->set_active(active());
    dialog->set_script_file(script_file());
    dialog->set_dll_name(m_dll_name);
    if (m_context)
        dialog->set_properties(&m_context->properties);
    if (!dialog->run())
        return false;
    bool changed = dialog->active() != active();
    if (dialog->script_file() != script_file()) {
        message_raw(QStringLiteral("Reading script file \"%1\" ...\n").arg(dialog->script_file()).toStdString());
        set_script_file(dialog->script_file());
        after_reload();
        changed = true;
    }
    if (dialog->dll_name() != m_dll_name) {
        message_raw(QStringLiteral("Reading DLL \"%1\" ...\n").arg(dialog->dll_name()).toStdString());
        load_library(dialog->dll_name());
        changed = true;
    }
    // Edited in the dialog, on the plug-in's own or on a newly chosen one's.
    if (m_context)
        dialog->get_properties(&m_context->properties, &changed);
    set_active(dialog->active());
    // Sent last, so that whoever receives it finds the new script, library and active state in
    // place.
    if (changed && notification())
        emit notification()->interface_configuration_changed(QString::fromStdString(make_id()));
    return changed;
}

// --- Loading ---------------------------------------------------------------------------------

namespace {

// The file a plug-in name stands for. A relative name (what "Make relative
// path" makes) is looked up in the current directory, which is the
// configuration's folder, then in the program directory; a name found in
// neither is left to the loader's own search.
QString plugin_file(const QString &name)
{
    if (QFileInfo(name).isAbsolute())
        return name;
    for (const QDir &directory : {QDir::current(), QDir(QCoreApplication::applicationDirPath())}) {
        const QString candidate = directory.absoluteFilePath(name);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return name;
}

} // namespace

void VyrDllIf::load_library(const QString &file)
{
    debug_trace("load_library () - start");
    // The old plug-in goes first, along with its triggers, timers, logs and menus, so even loading
    // the same name again starts it afresh. An empty name just unloads.
    unload_library();
    // Kept as it was given, not as plugin_file() resolves it, so a relative name is written back
    // to the configuration as a relative one.
    m_dll_name = file;
    if (file.isEmpty())
        return;
    // From here on a context exists even when the library does not load. A context that is not
    // null is thus no proof of an entry point, and code that calls one directly has to test that
    // one too.
    m_context = std::make_unique<VyrPluginContext>(plugin_file(file), this);
    // A library that did not load has no entry points either: one error says why.
    if (!m_context->library->isLoaded())
        error(QStringLiteral("Loading DLL '%1' failed: %2\n").arg(file, m_context->library->errorString()).toStdString());
    else if (!m_context->entry.complete())
        error(QStringLiteral("File '%1' is not a valid code DLL !\n").arg(file).toStdString());
    m_context->open();
    read_channel_names();
    report_version_and_title();
    debug_trace("load_library () - done");
}

void VyrDllIf::read_channel_names()
{
    const VyrPluginEntryPoints &entry = m_context->entry;
    // Stays 0 for a plug-in without can_message: it can't take frames, so no channel is bound for
    // it.
    m_channel_count = 0;
    if (!entry.can_message)
        return;
    // Both functions are needed, as a count without names can't be matched to interfaces. The
    // default names start at 1 while the channels start at 0, so channel 0 becomes "CAN 1".
    if (!entry.channel_count || !entry.channel_name) {
        warning("DLL did not return channel names - using default names !\n");
        m_channel_count = max_channels;
        for (int i = 0; i < max_channels; ++i)
            m_channels[size_t(i)].name = QStringLiteral("CAN %1").arg(i + 1);
        return;
    }
    int count = entry.channel_count();
    // The channel array has max_channels places, so a larger count is cut to that; zero or less
    // gives no channels at all.
    if (count > max_channels) {
        warning_printf("DLL is using too many CAN channels (%d). Max count = %d\n", count, max_channels);
        count = max_channels;
    } else if (count > 0) {
        message_printf("DLL CAN channel count: %d.\n", count);
    } else {
        warning_printf("DLL returned invalid number of CAN channels (%d).\n", count);
        count = 0;
    }
    m_channel_count = count;
    for (int i = 0; i < count; ++i) {
        char buffer[64] = {};
        const int r = entry.channel_name(i, sizeof buffer, buffer);
        // A name that fills the buffer without its zero is cut.
        buffer[sizeof buffer - 1] = '\0';
        if (r != 0) {
            warning_printf("No channel name for channel #%d (r=%d).\n", i, r);
            continue;
        }
        message_printf("DLL returned channel name '%s' for channel #%d.\n", buffer, i);
        m_channels[size_t(i)].name = QString::fromLocal8Bit(buffer);
    }
}

void VyrDllIf::report_version_and_title()
{
    const VyrPluginEntryPoints &entry = m_context->entry;
    int major = 0;
    int minor = 0;
    // The numbers count only when the function returns 0. Major 1 and minor 5 are shown as 1.05.
    const bool has_version = entry.version && entry.version(&major, &minor) == 0;
    if (has_version)
        message_printf("DLL Version: %d.%02d\n", major, minor);
    char title[256] = {};
    VyrPluginHost *host = plugin_host();
    if (!entry.title || entry.title(sizeof title, title) != 0 || !host || !host->has_main_window())
        return;
    title[sizeof title - 1] = '\0';
    QString caption = host->caption();
    // Everything from the first " - " on is replaced, so titles do not pile up with each load:
    // "Main - Old (V1.00)" becomes "Main - New (V1.05)".
    const int separator = caption.indexOf(QStringLiteral(" - "));
    if (separator >= 0)
        caption.truncate(separator);
    caption += QStringLiteral(" - ") + QString::fromLocal8Bit(title);
    if (has_version)
        caption += QString::asprintf(" (V%d.%02d)", major, minor);
    host->set_caption(caption);
}

void VyrDllIf::unload_library()
{
    if (!m_context)
        return;
    debug_trace("unload_library () - close");
    // The listeners call the plug-in's function directly, so they have to be off the CAN
    // interfaces before the context is closed.
    detach_listeners();
    m_context->close();
    m_context.reset();
    debug_trace("unload_library () - cleanup");
    // The address of m_dll_definer is the plug-in's identity in the variable list, the same one
    // that define_env_var() and watch_env_var() passed.
    if (VyrEnvVarList *variables = VyrEnvVarList::instance())
        variables->remove_definer(&m_dll_definer);
    if (VyrScriptRuntime *runtime = VyrScriptRuntime::of(this))
        runtime->remove_script_triggers(action_trigger | envvar_trigger);
    {
        // The wheel stays locked from cancelling to deleting. Otherwise start_timer() on another
        // thread could schedule a timer in between, and the wheel would keep a pointer to a
        // deleted object.
        TimerWheel *wheel = timer_wheel();
        if (wheel)
            wheel->lock();
        cancel_timers();
        {
            std::lock_guard<std::recursive_mutex> lock(m_timer_mutex);
            m_timers.clear();
        }
        if (wheel)
            wheel->unlock();
    }
    debug_trace("VyrDllIf::destroy log windows");
    {
        std::lock_guard<std::mutex> lock(m_logs_mutex);
        for (auto &log : m_logs)
            log.second->close_window();
        m_logs.clear();
    }
    m_menus.clear();
    m_menu_titles.clear();
    m_channel_count = 0;
}

// --- Script ----------------------------------------------------------------------------------

int VyrDllIf::basic_definitions()
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!runtime)
        return 0;
    const int r = runtime->compile_prelude(dll_prelude);
    if (r != 0)
        error_printf("VyrDllIf:: r=%d", r);
    return r;
}

int VyrDllIf::script_struct_type(const char *name, void *)
{
    // Any name is accepted without a lookup; only null is refused.
    return name ? 0 : -1;
}

void VyrDllIf::execute_internal_script_trigger(uint32_t type, uintptr_t address, uint32_t argument)
{
    VyrSignalIf::execute_internal_script_trigger(type, address, argument);
    if (type != action_trigger && type != envvar_trigger)
        return;
    debug_trace("DLL: activate trigger=%d, address=%08lx", int(type), static_cast<unsigned long>(address));
    EventTrigger *trigger = find_event_trigger(type, address);
    // Loaded once into a local, so that the test and the call use the same pointer even if
    // register_action() replaces it meanwhile.
    const VyrEventFunction function = trigger ? trigger->function.load() : nullptr;
    if (function)
        function(trigger->user_context.load(), argument);
}

VyrDllIf::EventTrigger *VyrDllIf::find_event_trigger(uint32_t type, uintptr_t id) const
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(const_cast<VyrDllIf *>(this));
    // The cast gives null for a trigger of this type and id that is not the plug-in's own, so
    // callers treat it as not found.
    return runtime ? dynamic_cast<EventTrigger *>(runtime->find_script_trigger(type, id)) : nullptr;
}

// --- Measurement -----------------------------------------------------------------------------

int VyrDllIf::prepare_start()
{
    run_script_prepare(this, false);
    // attach_listeners() takes the context and can_message without testing them, so this condition
    // has to hold before it is called. The channels are assigned first, as only assigned ones get
    // a listener.
    if (m_context && m_context->entry.can_message) {
        assign_channels();
        attach_listeners();
    }
    return 0;
}

int VyrDllIf::startup()
{
    // The plug-in's start function runs before the base class starts, still in the starting state;
    // the running state is set only when both are done.
    if (m_context)
        m_context->call_in_state(m_context->entry.start, VYR_STATE_STARTING, VYR_STATE_STARTING);
    VyrSignalIf::startup();
    if (m_context)
        m_context->state = VYR_STATE_RUNNING;
    return 0;
}

int VyrDllIf::stop()
{
    if (m_context)
        m_context->state = VYR_STATE_STOPPING;
    const int result = VyrSignalIf::stop();
    // The reverse of startup(): the base class stops first, then the plug-in hears of it.
    // Listeners and timers go after that, so a timer the plug-in starts in its stop function is
    // cancelled as well.
    if (m_context)
        m_context->call_in_state(m_context->entry.stop, VYR_STATE_STOPPING, VYR_STATE_STOPPING);
    detach_listeners();
    if (TimerWheel *wheel = timer_wheel()) {
        wheel->lock();
        cancel_timers();
        wheel->unlock();
    }
    if (m_context)
        m_context->state = VYR_STATE_IDLE;
    return result;
}

void VyrDllIf::assign_channels()
{
    std::vector<VyrCanIf *> found(max_channels, nullptr);
    bool any = false;
    for (int i = 0; i < m_channel_count; ++i) {
        const std::string wanted = m_channels[size_t(i)].name.toStdString();
        for (VyrSignalIf *p = get_first_signal_if(); p; p = p->next()) {
            auto *can = dynamic_cast<VyrCanIf *>(p);
            if (!can || p->type_name() != "CAN" || p->name() != wanted)
                continue;
            // One CAN interface serves one channel. If two channels ask for the same name, the
            // lower-numbered one keeps it and the other stays without.
            if (std::find(found.begin(), found.end(), can) != found.end()) {
                warning_printf("CAN channel '%s' can't be assignes twice\n", wanted.c_str());
                break;
            }
            found[size_t(i)] = can;
            any = true;
            break;
        }
    }
    // The fallback applies only when not a single name matched; one match is enough to leave the
    // other channels unbound. The flag keeps the warning from coming again at every start until a
    // name has matched once.
    if (any) {
        m_assignment_warning_given = false;
    } else {
        if (!m_assignment_warning_given)
            warning("No CAN channels found - assigning all available channels\n");
        m_assignment_warning_given = true;
        for (VyrSignalIf *p = get_first_signal_if(); p; p = p->next()) {
            auto *can = dynamic_cast<VyrCanIf *>(p);
            // Instances count from 1 and channels from 0: with two channels, instances 1 and 2 go
            // to channels 0 and 1, and instance 3 is left out.
            if (can && p->type_name() == "CAN" && p->instance() >= 1 && p->instance() <= m_channel_count)
                found[size_t(p->instance() - 1)] = can;
        }
    }
    // Runs over all channels, not just the plug-in's count, so that one left over from an earlier
    // assignment is released.
    for (int i = 0; i < max_channels; ++i)
        bind_channel(i, found[size_t(i)]);
}

void VyrDllIf::bind_channel(int number, VyrCanIf *can)
{
    Channel &channel = m_channels[size_t(number)];
    // Set even when the id is unchanged, because detach_listeners() cleared it after the last
    // measurement. The messages below come only when the assignment differs from the previous one.
    channel.assigned = can;
    const std::string id = can ? can->make_id() : std::string();
    if (id == channel.assigned_id)
        return;
    // Uses the stored name, because the interface that held this channel may no longer exist.
    if (!channel.assigned_id.empty())
        message_printf("CAN channel '%s' removed from simulation channel #%d\n", channel.assigned_name.c_str(),
                       number);
    channel.assigned_id = id;
    channel.assigned_name = can ? can->name() : std::string();
    if (can)
        message_printf("CAN channel '%s' will be assigned to simulation channel #%d\n", channel.assigned_name.c_str(),
                       number);
}

void VyrDllIf::attach_listeners()
{
    for (Channel &channel : m_channels) {
        if (!channel.assigned)
            continue;
        // Set before the listener is added: a frame may come as soon as it is, and deliver_frame()
        // calls this pointer without a test.
        channel.deliver = m_context->entry.can_message;
        channel.assigned->add_message_listener(channel.listener.get());
    }
}

void VyrDllIf::detach_listeners()
{
    // Both stop() and unload_library() come here; a second call finds no channel assigned and
    // changes nothing.
    for (Channel &channel : m_channels) {
        if (channel.assigned)
            channel.assigned->remove_message_listener(channel.listener.get());
        // The interface may go while no measurement runs.
        channel.assigned = nullptr;
    }
}

void VyrDllIf::deliver_frame(void *context, const VyrCanMessage &frame)
{
    const Channel &channel = *static_cast<const Channel *>(context);
    // Error frames are kept from the plug-in; all others go on with the channel's number in front.
    if (!(frame.flags & VyrCanMessage::ErrorFrame))
        channel.deliver(channel.number, frame.flags, frame.id, frame.dlc, frame.data);
}

int VyrDllIf::send_frame(int channel, uint32_t flags, uint32_t id, int length, const uint8_t *data)
{
    // A classic frame carries at most 8 bytes: a longer one is refused
    // rather than sent cut short as if it had gone whole.
    if (channel < 0 || channel >= max_channels || length < 0 || length > classic_frame_bytes || (length > 0 && !data))
        return -1;
    // Bound from prepare_start() until the listeners are detached, so sending outside a
    // measurement gives -1.
    VyrCanIf *can = m_channels[size_t(channel)].assigned;
    if (!can)
        return -1;
    VyrCanMessage frame;
    frame.id = id;
    frame.flags = flags;
    frame.dlc = uint8_t(length);
    // An empty frame may come with null data, which must not reach memcpy.
    if (frame.dlc > 0)
        std::memcpy(frame.data, data, frame.dlc);
    return can->send_message(&frame, false) == 0 ? 0 : -1;
}

// --- Timers ----------------------------------------------------------------------------------

int VyrDllIf::create_timer(VyrTimerFunction function, void *user_context)
{
    // Shared by all interfaces of this type, so the ids run on across plug-ins and one plug-in's
    // timer id finds nothing in another's map. A new timer stands still until start_timer().
    static std::atomic<int> next_timer_id{1};
    const int id = next_timer_id++;
    std::lock_guard<std::recursive_mutex> lock(m_timer_mutex);
    m_timers.emplace(id, std::make_unique<Timer>(function, user_context));
    return id;
}

int VyrDllIf::delete_timer(int id)
{
    TimerWheel *wheel = timer_wheel();
    // The wheel is locked before the timer mutex, as in change_timer(). Taken the other way round
    // in one place, two threads could each wait for the other's lock.
    if (wheel)
        wheel->lock();
    {
        std::lock_guard<std::recursive_mutex> lock(m_timer_mutex);
        const auto it = m_timers.find(id);
        if (it != m_timers.end()) {
            // The wheel holds a plain pointer to the timer, so the entry has to leave it before
            // the object is erased. An id that is not found still gives 0.
            if (wheel)
                wheel->cancel(it->second.get());
            m_timers.erase(it);
        }
    }
    if (wheel)
        wheel->unlock();
    return 0;
}

int VyrDllIf::start_timer(int id, uint32_t period_ms, uint32_t repeat)
{
    return change_timer(id, [period_ms, repeat](Timer &timer, TimerWheel &wheel) {
        // Taken out of the wheel first, so that starting a running timer begins its period anew
        // instead of scheduling it twice. The first run comes one full period from now.
        wheel.cancel(&timer);
        timer.wheel = &wheel;
        timer.period_ms = period_ms;
        timer.repeat = repeat;
        wheel.schedule(&timer, period_ms);
    });
}

int VyrDllIf::stop_timer(int id)
{
    // The timer stays in the map, so the same id can be started again.
    return change_timer(id, [](Timer &timer, TimerWheel &wheel) { wheel.cancel(&timer); });
}

// Runs the change with the wheel and the map both locked. Gives -2 when there is no timer wheel,
// -1 for an unknown id and 0 when the change was made.
int VyrDllIf::change_timer(int id, const std::function<void(Timer &, TimerWheel &)> &change)
{
    TimerWheel *wheel = timer_wheel();
    if (!wheel)
        return -2;
    wheel->lock();
    int result = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(m_timer_mutex);
        const auto it = m_timers.find(id);
        if (it != m_timers.end()) {
            change(*it->second, *wheel);
            result = 0;
        }
    }
    wheel->unlock();
    return result;
}

// Only takes the timers out of the wheel; they stay in the map and their ids can be started again
// in the next measurement. Callers hold the wheel's lock.
void VyrDllIf::cancel_timers()
{
    std::lock_guard<std::recursive_mutex> lock(m_timer_mutex);
    for (auto &timer : m_timers)
        if (timer.second->wheel)
            timer.second->wheel->cancel(timer.second.get());
}

// --- Log windows and menus -------------------------------------------------------------------

int VyrDllIf::create_log(const char *title)
{
    VyrPluginHost *host = plugin_host();
    if (!host || !title)
        return -1;
    std::lock_guard<std::mutex> lock(m_logs_mutex);
    const int id = m_next_log_id++;
    m_logs.emplace(id, host->create_log(QString::fromLocal8Bit(title)));
    return id;
}

// The log stays owned by the map, and the lock covers only the search: the pointer is good until
// unload_library() clears the map.
VyrPluginLog *VyrDllIf::log(int id) const
{
    std::lock_guard<std::mutex> lock(m_logs_mutex);
    const auto it = m_logs.find(id);
    return it == m_logs.end() ? nullptr : it->second.get();
}

int VyrDllIf::create_menu(const char *title)
{
    VyrPluginHost *host = plugin_host();
    if (!title)
        return -1;
    // Without a host there is no menu bar, which counts as success; only a null title is an error.
    if (!host)
        return 0;
    const QString text = QString::fromLocal8Bit(title);
    // One popup per title: a second one of the same title replaces the first.
    const auto same = std::find(m_menu_titles.begin(), m_menu_titles.end(), text);
    if (same != m_menu_titles.end()) {
        // Menus and titles are parallel lists: the position of a title is that of its menu, so
        // both must lose and gain entries together.
        m_menus.erase(m_menus.begin() + (same - m_menu_titles.begin()));
        m_menu_titles.erase(same);
    }
    // The menu bar names the menu after its plug-in's interface: two plug-ins
    // that ask for the same title get two menus told apart.
    const QString shown = QStringLiteral("%1 (%2)").arg(text, QString::fromStdString(name()));
    // The context is looked at when an item is chosen, not when the menu is made, so a plug-in
    // without a menu function is simply not called.
    std::unique_ptr<VyrPluginMenu> menu = host->create_menu(shown, [this](int id) {
        if (m_context && m_context->entry.menu_id)
            m_context->entry.menu_id(id);
    });
    if (!menu)
        return 0;
    m_menus.push_back(std::move(menu));
    m_menu_titles.push_back(text);
    return 0;
}

int VyrDllIf::add_menu_item(const char *menu_title, const char *text, int id)
{
    if (!menu_title || !text)
        return -1;
    // Searched by the title the plug-in gave, not by the longer one shown in the menu bar. A menu
    // that was not made, for want of a host for instance, gives -1.
    const auto same = std::find(m_menu_titles.begin(), m_menu_titles.end(), QString::fromLocal8Bit(menu_title));
    if (same == m_menu_titles.end())
        return -1;
    m_menus[size_t(same - m_menu_titles.begin())]->add_item(QString::fromLocal8Bit(text), id);
    return 0;
}

// --- Environment variables, actions and signals ----------------------------------------------

int VyrDllIf::define_env_var(const char *name, int type)
{
    VyrEnvVarList *variables = VyrEnvVarList::instance();
    if (!variables)
        return -1;
    // Types 1 to 3 are kept and any other becomes 0, so type 7 defines a variable of kind 0.
    const int kind = type >= 1 && type <= 3 ? type : 0;
    EnvVarRecord *variable = variables->find_by_name(name);
    if (!variable) {
        variable = variables->insert(std::make_unique<EnvVarRecord>(kind, name, &m_dll_definer));
    } else if (variable->kind() != kind) {
        // A clash of types is only a warning: the plug-in still gets the id of the existing
        // variable, which keeps its own kind.
        warning_printf("EnvVar '%s' already defined with different type.\n", name);
    } else if (variable->definer_count() > 0) {
        warning_printf("EnvVar '%s' already defined.\n", name);
    }
    // The same plug-in may define a variable repeatedly but is listed as its definer only once.
    if (!variable->has_definer(&m_dll_definer))
        variable->add_definer(&m_dll_definer);
    return variable->id();
}

int VyrDllIf::watch_env_var(int id, VyrEventFunction function, void *user_context)
{
    VyrEnvVarList *variables = VyrEnvVarList::instance();
    EnvVarRecord *variable = variables ? variables->find_by_id(id) : nullptr;
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!variable || !runtime)
        return -1;
    auto trigger = std::make_unique<EventTrigger>(envvar_trigger, uintptr_t(id), variable->name());
    // Function and context are filled in before the trigger is handed to the runtime, so its first
    // run finds both.
    trigger->function = function;
    trigger->user_context = user_context;
    variable->add_action(runtime->add_script_trigger(std::move(trigger)), &m_dll_definer);
    return 0;
}

int VyrDllIf::create_action(const char *name)
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!runtime)
        return -1;
    debug_trace("api_action_create(): name='%s'", name);
    const int id = m_next_action_id++;
    runtime->add_script_trigger(std::make_unique<EventTrigger>(action_trigger, uintptr_t(id), name));
    return id;
}

int VyrDllIf::register_action(int id, VyrEventFunction function, void *user_context)
{
    debug_trace("api_action_register_callback(): id=%d, cn=%p, ctx=%p", id, reinterpret_cast<void *>(function),
                user_context);
    EventTrigger *trigger = find_event_trigger(action_trigger, uintptr_t(id));
    if (!trigger) {
        debug_trace("!st");
        return -1;
    }
    // The context is stored before the function, and a run loads them the other way round: one
    // that sees the first function registered also sees its context.
    trigger->user_context = user_context;
    trigger->function = function;
    return 0;
}

int VyrDllIf::define_signal(const char *name, int type)
{
    VyrSignalList *list = signal_list();
    if (!list)
        return -1;
    SignalRecord *signal = list->find(name);
    const bool created = !signal;
    if (signal) {
        // Predefined signals and those already defined are refused. Any other signal of that name
        // is taken over and marked changed.
        if (signal->has_flag(SignalRecord::Predefined)) {
            error_printf("Signal '%s' is pre defined.\n", name);
            return -1;
        }
        if (signal->has_flag(SignalRecord::DefinedByCompile)) {
            error_printf("Signal '%s' is already defined.\n", name);
            return -1;
        }
        signal->add_flags(SignalRecord::Changed);
    } else {
        signal = new_signal(name, SignalRecord::CreatedByScript);
        signal->set_owner(this);
    }
    const int value_type = type == 1 ? int(SignalValue::Int) : type == 2 ? int(SignalValue::Double) : 1;
    if (!created && (signal->value_type() != value_type || signal->direction() != SignalRecord::InputOutput ||
                     signal->mode() == 0))
        signal->add_flags(SignalRecord::Changed);
    signal->set_value_type(value_type);
    signal->set_direction(SignalRecord::InputOutput);
    // A mode that is already set is kept; only a signal without one is polled.
    if (signal->mode() == 0)
        signal->set_mode(SignalRecord::Polling);
    signal->remove_flags(SignalRecord::KeptForWindows);
    signal->add_flags(plugin_signal_flags);
    // A new signal enters the list only when its type, direction, mode and flags are set, so a
    // search never finds it half filled.
    if (created)
        list->insert(signal);
    return 0;
}
