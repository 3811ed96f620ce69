/*
 * Runs an interface's realtime thread, which waits on a row of events and device handles and
 * serves write requests, script triggers, deferred calls, polls and the timer wheel from one loop.
 * Other threads hand work over through a queue or the request ring and set the event that belongs
 * to it. start clears what an earlier run left and launches the thread, run opens the interface,
 * loops until the stop event and closes it, and stop waits for the finished event before it joins
 * and empties the queues. Polling goes in a circle: a fired timer queues its entry, the thread
 * reads the signal, notifies the listeners and schedules the timer again. A code other than zero
 * in m_last_error halts that circle until a reconnect or a new start.
 */
#include "core/vyr_signal_if.h"

#include "core/path_util.h"
#include "core/script_trigger.h"
#include "core/seed_key_library.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "core/signal_record.h"
#include "core/timer_wheel.h"
#include "core/vyr_app_globals.h"
#include "core/vyr_custom_event.h"
#include "core/vyr_deferred_call.h"
#include "core/vyr_env_var_list.h"
#include "core/vyr_message_log.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_if_timers.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_signal_listener.h"
#include "platform/realtime.h"
#include "platform/rt_clock_device.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

// --- The global interface list ------------------------------------------------

// Interfaces are created and deleted on the GUI thread; lookups also come from
// interface threads, so the links change under a mutex.
struct SignalIfList
{
    using List = IntrusiveList<VyrSignalIf, &VyrSignalIf::m_list_link>;

    // Built on first use, so mutex and list are ready for the first interface, even one
    // constructed before main begins.
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static List &list()
    {
        static List interfaces;
        return interfaces;
    }

    static void link(VyrSignalIf *signal_if)
    {
        std::lock_guard<std::mutex> lock(mutex());
        list().push_back(signal_if);
    }

    static void unlink(VyrSignalIf *signal_if)
    {
        std::lock_guard<std::mutex> lock(mutex());
        list().remove(signal_if);
    }

    // The lock covers only this one step; the caller must see to it that the interface returned is
    // not deleted while it is in use.
    static VyrSignalIf *next(const VyrSignalIf *signal_if)
    {
        std::lock_guard<std::mutex> lock(mutex());
        return List::next(signal_if);
    }

    // The match runs with the list mutex held, which is not recursive: it must not call next,
    // get_first_signal_if or another find. It may take an interface's name mutex, as the search by
    // name does, so the order is list first, name second.
    template <typename Match> static VyrSignalIf *find(Match match)
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (VyrSignalIf *p = list().first(); p; p = List::next(p))
            if (match(p))
                return p;
        return nullptr;
    }
};

VyrSignalIf *get_first_signal_if()
{
    std::lock_guard<std::mutex> lock(SignalIfList::mutex());
    return SignalIfList::list().first();
}

VyrSignalIf *VyrSignalIf::next() const
{
    return SignalIfList::next(this);
}

VyrSignalIf *find_signal_if_by_name(const char *name)
{
    if (!name)
        return nullptr;
    return SignalIfList::find([name](VyrSignalIf *p) { return p->name() == name; });
}

// An instance of ~0u stands for any number and yields the first listed interface of the type;
// otherwise type and number must both be equal.
VyrSignalIf *find_signal_if_by_type(const char *type_name, unsigned instance)
{
    if (!type_name)
        return nullptr;
    return SignalIfList::find([type_name, instance](VyrSignalIf *p) {
        return p->type_name() == type_name && (instance == ~0u || unsigned(p->instance()) == instance);
    });
}

VyrSignalIf *find_signal_if_by_id(const char *id)
{
    if (!id)
        return nullptr;
    return SignalIfList::find([id](VyrSignalIf *p) { return p->make_id() == id; });
}

void write_all_signal_if_configurations(QtbConfig &config)
{
    // The mutex is taken for each step and not held during write_configuration, which may
    // therefore look up interfaces itself.
    for (VyrSignalIf *p = get_first_signal_if(); p; p = p->next())
        p->write_configuration(config);
}

void link_signal_if(VyrSignalIf *signal_if)
{
    SignalIfList::link(signal_if);
}

void unlink_signal_if(VyrSignalIf *signal_if)
{
    SignalIfList::unlink(signal_if);
}

// --- Error reports --------------------------------------------------------------

static bool is_error_result(int r)
{
    // Three codes are successes: a value, no value, and no value with the polling kept up. Any
    // other code is an error, whatever its sign.
    return r != VyrSignalIf::ok && r != VyrSignalIf::ok_no_value && r != VyrSignalIf::ok_no_value_keep_polling;
}

const char *error_reason_text(int code)
{
    switch (code) {
    case VyrSignalIf::timeout:
        return "Timeout";
    case VyrSignalIf::protocol_error:
        return "Protocol error";
    case VyrSignalIf::internal_error:
        return "Internal error";
    case VyrSignalIf::device_busy:
        return "Device busy";
    case VyrSignalIf::access_denied:
        return "Access denied";
    case VyrSignalIf::invalid_address:
        return "Invalid address";
    default:
        return "Unknown";
    }
}

// Stores the code before anything else, because serve_poll_queue does nothing while m_last_error
// is not zero; callers filter out the nonzero successes for that reason. Without an owner the
// report ends there: no event, no log line and no reconnect timer.
void report_error(VyrSignalIf *signal_if, int code)
{
    signal_if->m_last_error = code;
    if (!is_error_result(code))
        return;
    const char *reason = error_reason_text(code);
    if (!signal_if->owner())
        return;
    const int action = signal_if->fail_action();
    if (action == VyrSignalIf::report_to_owner) {
        post_vyr_event(signal_if->owner(), new VyrErrorEvent(QString::fromLatin1(reason)));
        return;
    }
    if (action != VyrSignalIf::log_only && action != VyrSignalIf::log_and_reconnect)
        return;
    signal_if->error_printf("%s\n", (std::string("Communication with target broken, reason: ") + reason).c_str());
    if (action != VyrSignalIf::log_and_reconnect || signal_if->reconnect_time() <= 0)
        return;
    TimerWheel *wheel = signal_if->timer_wheel();
    if (!wheel)
        return;
    // Made at the first error that asks for a reconnect and kept until start or stop deletes it. A
    // reconnect time of 5 seconds schedules it 5000 ms ahead.
    if (!signal_if->m_reconnect_timer)
        signal_if->m_reconnect_timer = std::make_unique<VyrReconnectTimer>(signal_if);
    // An armed timer keeps its due time: the first error decides when the
    // reconnect comes.
    wheel->schedule(signal_if->m_reconnect_timer.get(), uint32_t(signal_if->reconnect_time()) * 1000u);
}

// --- Construction -------------------------------------------------------------------

namespace {
std::atomic<VyrScriptHostingFactory> g_script_hosting_factory{nullptr};
}

void set_script_hosting_factory(VyrScriptHostingFactory factory)
{
    g_script_hosting_factory = factory;
}

VyrSignalIf::VyrSignalIf(const char *type_name, QObject *owner, VyrSignalIfNotification *notification)
    : m_owner(owner),
      m_notification(notification),
      m_definer("script", this),
      m_signals(std::make_unique<VyrSignalList>()),
      m_type_name(type_name ? type_name : ""),
      m_wait(platform::wait_any_us)
{
    // Counts up until no listed interface has the same type and number. This one is linked only at
    // the end of the constructor, so it cannot find itself; with the first two numbers taken it
    // gets the third.
    while (find_signal_if_by_type(m_type_name.c_str(), unsigned(m_instance)))
        ++m_instance;
    set_name(m_type_name + " " + std::to_string(m_instance));

    // The request ring starts as a circle of eight empty nodes.
    for (int i = 0; i < initial_request_nodes; ++i)
        m_request_nodes.push_back(std::make_unique<RequestNode>());
    // Node i leads to node i + 1 and node 7 back to node 0, since 8 % 8 = 0. Equal read and write
    // pointers mean an empty ring, so one node always stays unused and the first eight hold up to
    // seven requests.
    for (int i = 0; i < initial_request_nodes; ++i)
        m_request_nodes[i]->next = m_request_nodes[(i + 1) % initial_request_nodes].get();
    m_request_node_count = initial_request_nodes;
    m_request_read = m_request_nodes[0].get();
    m_request_write = m_request_nodes[0].get();

    // The factory gets the interface while its derived part is not built yet: virtual calls made
    // from there reach the base versions.
    if (VyrScriptHostingFactory factory = g_script_hosting_factory.load())
        m_hosting = factory(this);
    SignalIfList::link(this);
}

VyrSignalIf::~VyrSignalIf()
{
    if (m_thread.joinable()) {
        // Subclasses stop their thread in their own destructor; one that is
        // still running here is asked to stop and waited for, never cancelled.
        if (VyrSignalIf::stop() != 0) {
            error_printf("Realtime thread did not stop; waiting for it to end\n");
            // stop takes the abort flag back when it gives up, so it is raised again here, and the
            // join then waits without a time limit.
            m_abort = true;
            m_stop_event.set();
            m_thread.join();
        }
    }
    // Its triggers go before the wheel, the variables and the signals they refer to.
    m_hosting.reset();
    SignalIfList::unlink(this);
    if (VyrEnvVarList *variables = VyrEnvVarList::instance())
        variables->remove_definer(&m_definer);
    clear_signal_listeners();
    // The wheel is held by a plain pointer and may live on with other entries, so the timer has to
    // leave it before the member is destroyed. A wheel still set here must not have been deleted
    // yet.
    if (m_reconnect_timer && m_timer_wheel)
        m_timer_wheel->cancel(m_reconnect_timer.get());
}

// --- Identity ------------------------------------------------------------------------

std::string VyrSignalIf::type_name() const
{
    return m_type_name;
}

void VyrSignalIf::set_type_name(const char *type_name)
{
    m_type_name = type_name ? type_name : "";
}

// Type name and number without a space: type Abc with instance 2 has the id Abc2, while its
// default name is "Abc 2".
std::string VyrSignalIf::make_id() const
{
    return type_name() + std::to_string(m_instance);
}

std::string VyrSignalIf::name() const
{
    // Hands out a copy made under the lock, because the realtime thread puts the name into its log
    // lines while another thread may rename the interface.
    std::lock_guard<std::mutex> lock(m_name_mutex);
    return m_name;
}

void VyrSignalIf::set_name(const std::string &name)
{
    {
        std::lock_guard<std::mutex> lock(m_name_mutex);
        m_name = name;
    }
    // Emitted after the name mutex is released: a directly connected slot that asks for name()
    // would otherwise wait for a lock its own thread holds.
    if (m_notification)
        emit m_notification->interface_configuration_changed(QString::fromStdString(make_id()));
}

QString VyrSignalIf::info_text() const
{
    // Name and path are free text; escaped, a < or & in them shows as itself and is not taken for
    // markup.
    QString text = QString("<h3>Interface \"%1\"</h3>").arg(QString::fromStdString(name()).toHtmlEscaped());
    if (!m_script_file.isEmpty())
        text += QString("<p>Script file: \"%1\"</p>").arg(m_script_file.toHtmlEscaped());
    else
        text += "<p>No USR script file assigned.</p>";
    return text;
}

void VyrSignalIf::execute_internal_script_trigger(uint32_t type, uintptr_t address, uint32_t argument)
{
    // Nothing but a trace happens here; process_output_queue gets to this method for items whose
    // type is at least internal_base.
    debug_trace("VyrSignalIf::execute_internal_script_trigger (type=%d, address=%lu, argument=%u)", int(type),
                static_cast<unsigned long>(address), argument);
}

bool VyrSignalIf::has_script_file() const
{
    return !m_script_file.isEmpty();
}

int VyrSignalIf::reload_script()
{
    return has_script_file() ? after_reload() : 0;
}

void VyrSignalIf::rebase_script_file_path(const QString &old_dir, const QString &new_dir)
{
    // The script's own name: has_script_file also answers for the
    // description files of the interfaces that load them.
    if (m_script_file.isEmpty() || !QFileInfo(m_script_file).isRelative())
        return;
    // The relative path is first resolved against the old directory, then stored anew with regard
    // to the new one: s/x.usr under /a is /a/s/x.usr, and that file stays the one meant after the
    // move. An absolute path does not depend on the directory and was left alone above.
    m_script_file = stored_path(QDir(old_dir).absoluteFilePath(m_script_file), new_dir);
}

void VyrSignalIf::set_timer(TimerWheel *wheel, bool drives)
{
    // Neither owned nor copied: the wheel must exist as long as it is set here.
    m_timer_wheel = wheel;
    m_drives_timers = drives;
}

void VyrSignalIf::set_signal_list(std::unique_ptr<VyrSignalList> list)
{
    m_signals = std::move(list);
}

int VyrSignalIf::sclib_init()
{
    // Without a hosting object there is nothing to compile, which counts as success; the next two
    // methods answer 0 in the same way.
    return m_hosting ? m_hosting->sclib_init() : 0;
}

int VyrSignalIf::after_reload()
{
    return m_hosting ? m_hosting->after_reload() : 0;
}

int VyrSignalIf::check_script_file_modified(QWidget *parent)
{
    return m_hosting ? m_hosting->check_script_file_modified(parent) : 0;
}

unsigned VyrSignalIf::offered_kinds() const
{
    // The bit for signals is always set, the one for packets only with at least one packet source.
    return offers_signals | (packet_source_count() > 0 ? offers_packets : 0u);
}

int VyrSignalIf::read_script_signal(VyrSignalEntry *entry, SignalValue &value)
{
    // -1 is not among the success codes, so a poll or write that gets here without a hosting
    // object is reported as an error by the thread.
    return m_hosting ? m_hosting->read_script_signal(entry, value) : -1;
}

int VyrSignalIf::write_script_signal(VyrSignalEntry *entry, const SignalValue &value)
{
    return m_hosting ? m_hosting->write_script_signal(entry, value) : -1;
}

bool VyrSignalIf::has_script_machine() const
{
    return m_hosting && m_hosting->has_machine();
}

void VyrSignalIf::store_script_argument(const ScriptTrigger &item, uint32_t argument)
{
    if (m_hosting)
        m_hosting->store_argument(item, argument);
}

int VyrSignalIf::run_script_function(int function_id)
{
    return m_hosting ? m_hosting->run_function(function_id) : 0;
}

void VyrSignalIf::drop_script_run_state()
{
    if (m_hosting)
        m_hosting->drop_run_state();
}

SignalRecord *VyrSignalIf::new_signal(const char *name, uint32_t flags)
{
    // The record comes back as a bare pointer that the caller has to pass on, as
    // read_config_common does with the signal list.
    auto *signal = new SignalRecord;
    signal->set_name(name);
    signal->set_flags(flags);
    return signal;
}

void VyrSignalIf::set_reconnect_time(int seconds)
{
    // Zero and negative values are ignored and the earlier time stays, so this setter cannot
    // switch the reconnect off.
    if (seconds > 0)
        m_reconnect_time = seconds;
}

std::string VyrSignalIf::state_text() const
{
    // The thread stores pointers to string literals here, which never go away; loading the pointer
    // atomically is therefore enough and no lock is taken.
    return m_state_text.load();
}

void VyrSignalIf::set_seedkey_library(std::unique_ptr<SeedKeyLibrary> library)
{
    m_seedkey = std::move(library);
}

void VyrSignalIf::set_extra_handles(std::vector<platform::WaitHandle> handles)
{
    // Handles beyond max_extra_handles are dropped without a message. run copies the vector in
    // every round without a lock, so it may change only while no thread runs or from the thread
    // itself.
    if (handles.size() > size_t(max_extra_handles))
        handles.resize(max_extra_handles);
    m_extra_handles = std::move(handles);
}

void VyrSignalIf::set_wait_function(WaitFunction wait)
{
    // An empty function brings the platform's wait back. A replacement has to answer in the same
    // way: the index of the signalled handle, or wait_timeout or wait_failed.
    m_wait = wait ? std::move(wait) : WaitFunction(platform::wait_any_us);
}

// --- Measurement passes ------------------------------------------------------------------

int VyrSignalIf::startup()
{
    reset_signal_states();
    return 0;
}

void VyrSignalIf::reset_signal_states()
{
    m_script_busy = 0;
    // The list itself remembers the place of the walk, so the body must not start another walk
    // over the same list.
    for (SignalRecord *signal = m_signals->first(); signal; signal = m_signals->next())
        signal->clear_state();
}

int VyrSignalIf::start()
{
    if (thread_running())
        return -1; // a thread that did not stop keeps running; never start a second one
    // A thread that ended by itself stays joinable until it is joined, and assigning a new
    // std::thread over a joinable one terminates the program.
    if (m_thread.joinable())
        m_thread.join();
    m_last_error = 0;
    // Cancelled before it is deleted below, since the wheel would otherwise keep a pointer to
    // freed memory.
    if (m_reconnect_timer && m_timer_wheel)
        m_timer_wheel->cancel(m_reconnect_timer.get());
    m_reconnect_timer.reset();
    m_reconnect_requested = false;
    m_abort = false;
    // Requests left over from an earlier stop must not end the new thread.
    m_stop_event.reset();
    // Both marks are taken back before the thread exists. Done afterwards, this could wipe out the
    // report of a thread that ends at once, and stop would wait in vain.
    m_finished_event.reset();
    m_finished = false;
    m_thread = std::thread(&VyrSignalIf::thread_main, this);
    return 0;
}

int VyrSignalIf::stop()
{
    if (m_thread.joinable()) {
        bool stopped = false;
        // The first attempt only sets the stop event; from the second on m_abort is raised too,
        // for work that looks at it in between. In the worst case the loop lasts stop_tries times
        // stop_wait_ms. The realtime thread must not call stop itself: it cannot set the finished
        // event while it waits here for it.
        for (int attempt = 1; attempt <= stop_tries; ++attempt) {
            m_stop_event.set();
            if (attempt == 2)
                m_abort = true;
            // The wait takes microseconds, and 0 is the index of the only handle given, the
            // finished event.
            if (m_wait({m_finished_event.handle()}, int64_t(stop_wait_ms) * 1000) == 0) {
                stopped = true;
                break;
            }
            const std::string current = name();
            debug_trace("RT-Thread not stopped (%s)", current.empty() ? "NULL" : current.c_str());
        }
        if (!stopped) {
            // The thread still uses the wheel, the queues and the timers, so nothing is torn down.
            // The stop event stays set, and a later stop can try again.
            m_abort = false;
            return -1;
        }
        m_thread.join();
        debug_trace("VyrSignalIf::stop (%s) - stopped", name().c_str());
        m_abort = false;
    }
    // From here on no realtime thread is left to touch these members. This part also runs when
    // none was started, so a repeated stop does no more than empty what is empty.
    if (uses_timers())
        m_timer_wheel->clear();
    {
        std::lock_guard<std::mutex> lock(m_output_mutex);
        m_output_queue.clear();
    }
    clear_deferred_calls();
    if (m_reconnect_timer && m_timer_wheel)
        m_timer_wheel->cancel(m_reconnect_timer.get());
    m_reconnect_timer.reset();
    m_reconnect_requested = false;
    m_seedkey.reset();
    drop_script_run_state();
    return 0;
}

int VyrSignalIf::open()
{
    return run_script_functions(m_start_functions);
}

int VyrSignalIf::close()
{
    return run_script_functions(m_stop_functions);
}

int VyrSignalIf::run_script_functions(const std::vector<int> &functions)
{
    // Without a machine the lists are passed over and the answer is still success. The functions'
    // own results are not looked at either, so open and close here always return 0.
    if (!has_script_machine())
        return 0;
    for (int function_id : functions) {
        // Taken anew for each function, which lets another holder of the script lock in between
        // two of them.
        ScriptRunLock lock(*this);
        run_script_function(function_id);
    }
    return 0;
}

int VyrSignalIf::set_thread_priority(bool realtime)
{
    const int status = platform::set_thread_realtime(realtime);
    if (status == 0)
        return 0;
    debug_trace("Vyr Error: SetThreadPriority() failed, prio=%d, stat=0x%08x", realtime ? 15 : 0, unsigned(status));
    return -1;
}

// --- Signals followed by windows ---------------------------------------------------------

std::vector<VyrSignalEntry *> VyrSignalIf::signal_entries() const
{
    // The vector is a snapshot for the caller, but the entries in it still belong to the
    // interface: the pointers hold until clear_signal_listeners destroys them.
    std::lock_guard<std::mutex> entries_lock(m_entries_mutex);
    std::vector<VyrSignalEntry *> entries;
    for (const auto &entry : m_entries)
        entries.push_back(entry.get());
    return entries;
}

// The caller holds m_entries_mutex. Null means that no listener was ever added for this signal
// since the entries were last cleared.
VyrSignalEntry *VyrSignalIf::find_entry_locked(SignalRecord *signal) const
{
    for (const auto &entry : m_entries)
        if (entry->signal() == signal)
            return entry.get();
    return nullptr;
}

int VyrSignalIf::post_write_request(SignalRecord *signal, const SignalValue &value)
{
    return post_request(signal, value, false);
}

// Differs from post_write_request only in the mark that travels with the request;
// serving_raw_write answers true while the thread serves it.
int VyrSignalIf::post_raw_write_request(SignalRecord *signal, const SignalValue &raw)
{
    return post_request(signal, raw, true);
}

int VyrSignalIf::post_request(SignalRecord *signal, const SignalValue &value, bool raw)
{
    // Held to the end, so that the entry cannot go while its request is queued.
    std::lock_guard<std::mutex> entries_lock(m_entries_mutex);
    VyrSignalEntry *entry = signal ? find_entry_locked(signal) : nullptr;
    if (!entry)
        return -1;
    // Only a signal that can be written is accepted; a pure input gets -1, as does a null signal
    // or one that has no entry.
    const int direction = signal->direction();
    if (direction != SignalRecord::Output && direction != SignalRecord::InputOutput)
        return -1;

    std::lock_guard<std::mutex> lock(m_request_producer_mutex);
    // Producers exclude one another through the mutex, while the thread reads the ring without it.
    // Relaxed is enough here, since the pointer is moved under this mutex.
    RequestNode *write = m_request_write.load(std::memory_order_relaxed);
    // The ring is full when one more step would land on the read node: after that step both
    // pointers would be equal, which means empty.
    if (write->next.load(std::memory_order_acquire) == m_request_read.load(std::memory_order_acquire)) {
        debug_trace("Vyr: Write queue full - create new entries");
        // The new nodes go in behind the write node, which the thread does
        // not pass before the write node moves on.
        RequestNode *after = write->next.load(std::memory_order_relaxed);
        // Builds the chain backwards from the old successor. With two new nodes A and B in front
        // of R, A leads to R and B to A; then the write node is linked to B, giving write, B, A,
        // R. That link is stored last with release, so the thread never meets a half-built chain.
        for (int i = 0; i < request_growth; ++i) {
            auto node = std::make_unique<RequestNode>();
            node->next.store(after, std::memory_order_relaxed);
            after = node.get();
            m_request_nodes.push_back(std::move(node));
        }
        write->next.store(after, std::memory_order_release);
        m_request_node_count += request_growth;
    }
    // The node is filled before the write pointer moves on: the release store of the pointer pairs
    // with the acquire load in serve_request_ring, so the thread sees payload, value and mark
    // complete. The event comes last, when the request can be found.
    write->payload = entry;
    write->value = value;
    write->raw = raw;
    m_request_write.store(write->next.load(std::memory_order_relaxed), std::memory_order_release);
    m_request_event.set();
    return 0;
}

int VyrSignalIf::add_signal_listener(VyrSignalListener *listener, SignalRecord *signal)
{
    // read_config_common removes the flag from the signals it restores, so those cannot be
    // followed until something sets it again.
    if (!signal || !signal->has_flag(SignalRecord::DefinedByCompile))
        return -1;
    std::unique_lock<std::mutex> entries_lock(m_entries_mutex);
    // One entry serves every listener of a signal; it is created with the first one, and the
    // polling timer is made along with it.
    VyrSignalEntry *entry = find_entry_locked(signal);
    VyrPollingTimer *new_polling_timer = nullptr;
    if (!entry) {
        m_entries.push_back(std::make_unique<VyrSignalEntry>());
        entry = m_entries.back().get();
        entry->bind(signal);
        const int direction = signal->direction();
        if ((direction == SignalRecord::Input || direction == SignalRecord::InputOutput) &&
            signal->mode() == SignalRecord::Polling) {
            // A rate below 10 is replaced by 1000 ms: 9 gives 1000, 10 stays 10.
            const uint32_t period = signal->rate() < 10 ? 1000u : uint32_t(signal->rate());
            auto timer = std::make_unique<VyrPollingTimer>(this, entry, period);
            // Remembered because the entry takes the timer over in the next step, while it is
            // scheduled only after the locks are released.
            new_polling_timer = timer.get();
            entry->polling_timer = std::move(timer);
            std::lock_guard<std::mutex> poll_lock(m_poll_mutex);
            m_polling_entries.push_back(entry);
        }
    }
    // Outside the entries' mutex: a listener's notification holds the
    // entry's listener lock and may post a write request, which takes it.
    entries_lock.unlock();
    entry->add_listener(listener);
    // A signal added while the measurement runs is polled from now on; the
    // thread's start arms the timers of those added before.
    if (new_polling_timer && m_timer_wheel && thread_running())
        m_timer_wheel->schedule(new_polling_timer, new_polling_timer->period());
    return 0;
}

// Takes its locks in the order serving, entries, poll, producer. It must not be called from a
// notification that serve_poll_queue makes: that thread holds the serving mutex already, and it is
// not recursive.
void VyrSignalIf::clear_signal_listeners()
{
    // A poll the thread is serving ends first, and no other starts: the
    // entries it reads stay whole until it is done with them.
    std::lock_guard<std::mutex> serving_lock(m_poll_serve_mutex);
    // Destroyed after the other locks are released: an entry detaches its
    // listeners under their own lock, which a notification holds while it
    // may post a write request.
    std::vector<std::unique_ptr<VyrSignalEntry>> entries;
    std::lock_guard<std::mutex> entries_lock(m_entries_mutex);
    // Deleting an entry deletes its timer, which must not be scheduled at that moment; each one is
    // cancelled while the entry still exists.
    for (const auto &entry : m_entries)
        if (entry->polling_timer && m_timer_wheel)
            m_timer_wheel->cancel(entry->polling_timer.get());
    {
        // The links of both lists lie inside the entries, so the lists are emptied before the
        // entries go.
        std::lock_guard<std::mutex> lock(m_poll_mutex);
        m_poll_queue.clear();
        m_polling_entries.clear();
    }
    entries.swap(m_entries);
    std::lock_guard<std::mutex> lock(m_request_producer_mutex);
    // Queued writes point at entries that are about to be destroyed. Their payload is cleared, and
    // moving the read pointer up to the write pointer leaves the ring empty; serve_request_ring
    // skips a node without payload.
    for (const auto &node : m_request_nodes)
        node->payload = nullptr;
    m_request_read.store(m_request_write.load());
}

void VyrSignalIf::queue_poll(VyrSignalEntry *entry)
{
    {
        std::lock_guard<std::mutex> lock(m_poll_mutex);
        // An entry has one link for this queue and can stand in it once; a timer that fires again
        // before the thread gets to it adds no second poll.
        if (m_poll_queue.contains(entry))
            return;
        m_poll_queue.push_back(entry);
    }
    m_wakeup_event.set();
}

void VyrSignalIf::request_reconnect()
{
    // The flag is set before the event, so that the thread, once woken, finds it.
    m_reconnect_requested = true;
    m_wakeup_event.set();
}

void VyrSignalIf::rearm_polling_timers()
{
    std::vector<VyrPollingTimer *> timers;
    {
        std::lock_guard<std::mutex> lock(m_poll_mutex);
        // Polls still queued are dropped without losing an entry: with a wheel set, each polling
        // timer is scheduled again below and brings its entry back after a full period.
        m_poll_queue.clear();
        for (VyrSignalEntry *entry = m_polling_entries.first(); entry; entry = m_polling_entries.next(entry)) {
            if (entry->polling_timer)
                timers.push_back(static_cast<VyrPollingTimer *>(entry->polling_timer.get()));
        }
    }
    if (!m_timer_wheel)
        return;
    // Scheduled outside the poll mutex: a firing timer takes it while the
    // wheel holds its own mutex.
    for (VyrPollingTimer *timer : timers)
        m_timer_wheel->schedule(timer, timer->period());
}

// --- Output queue and deferred calls ----------------------------------------------------------

void VyrSignalIf::post_output(ScriptTrigger *item)
{
    bool was_empty;
    {
        std::lock_guard<std::mutex> lock(m_output_mutex);
        if (!queue_output_locked(item, was_empty))
            return;
    }
    // process_output_queue goes on until the queue is empty, so only the first item has to wake
    // the thread.
    if (was_empty)
        m_output_event.set();
}

void VyrSignalIf::post_output(ScriptTrigger *item, uint32_t argument)
{
    bool was_empty;
    {
        // The argument is set under the mutex that process_output_queue holds when it reads it.
        std::lock_guard<std::mutex> lock(m_output_mutex);
        // An item queued already runs once, with the latest argument.
        item->set_argument(argument);
        if (!queue_output_locked(item, was_empty))
            return;
    }
    if (was_empty)
        m_output_event.set();
}

// The caller holds m_output_mutex. was_empty is filled only when the answer is true; after false
// it must not be read.
bool VyrSignalIf::queue_output_locked(ScriptTrigger *item, bool &was_empty)
{
    // Without a running thread the item would only wait for the next start,
    // which empties the queue; it must not wait there, since a script reload
    // in between deletes the script's triggers (a script timer of a stopped
    // interface still fires while the wheel's driver runs on).
    if (m_finished.load() || m_output_queue.contains(item))
        return false;
    was_empty = m_output_queue.empty();
    m_output_queue.push_back(item);
    return true;
}

int VyrSignalIf::process_output_queue()
{
    // Internal triggers run without a script machine too (a plug-in's actions
    // on an interface without a script file); script functions need one.
    const bool runs_scripts = has_script_machine();
    for (;;) {
        ScriptTrigger *item;
        uint32_t argument;
        {
            std::lock_guard<std::mutex> lock(m_output_mutex);
            item = m_output_queue.pop_front();
            if (!item)
                return 0;
            // Copied under the lock, because the item may be posted again with a new argument as
            // soon as the mutex is free.
            argument = item->argument();
        }
        // The script lock is taken only after the output mutex is released, so a script function
        // may post outputs, and does not wait for a lock its own thread holds.
        ScriptRunLock lock(*this);
        // Cleared before the run: a mark set again during the run then survives it.
        item->set_pending(false);
        // The low 16 bits of the type and a positive function id decide about the script function:
        // a type of 0x20000 has none of these bits and runs no function, 0x20001 does. The test
        // for an internal trigger below is separate, so one item can do both, the script function
        // first.
        if (runs_scripts && (item->type() & 0xFFFF) != 0 && item->function_id() > 0) {
            store_script_argument(*item, argument);
            run_script_function(item->function_id());
        }
        if (item->type() >= ScriptTrigger::internal_base)
            execute_internal_script_trigger(item->type(), item->address(), argument);
    }
}

void VyrSignalIf::remove_output(ScriptTrigger *item)
{
    std::lock_guard<std::mutex> lock(m_output_mutex);
    m_output_queue.remove(item);
}

void VyrSignalIf::unlink_deferred_locked(VyrDeferredCall *call)
{
    // The m_queued mark does not tell which of the two lists holds the call, so it is taken out of
    // both. The caller holds m_deferred_mutex.
    m_deferred_posted.remove(call);
    m_deferred_batch.remove(call);
}

void VyrSignalIf::post_deferred_call(VyrDeferredCall *call)
{
    std::lock_guard<std::mutex> lock(m_deferred_mutex);
    // A call that is queued already moves to the end and runs once. If it stood in the batch being
    // run, it leaves that batch and waits for the next one.
    if (call->m_queued)
        unlink_deferred_locked(call);
    m_deferred_posted.push_back(call);
    call->m_queued = true;
    call->m_pending = true;
    m_wakeup_event.set();
}

void VyrSignalIf::remove_deferred_call(VyrDeferredCall *call)
{
    // Since this may wait for the call to finish, the caller must not hold a lock that the call's
    // run needs.
    std::unique_lock<std::mutex> lock(m_deferred_mutex);
    if (call->m_queued)
        unlink_deferred_locked(call);
    call->m_queued = false;
    call->m_pending = false;
    // The owner may delete the call once this returns: wait for a run of it
    // in progress, unless that run is the caller itself.
    if (std::this_thread::get_id() != m_thread_id)
        m_deferred_done.wait(lock, [this, call] { return m_deferred_running != call; });
}

void VyrSignalIf::clear_deferred_calls()
{
    std::unique_lock<std::mutex> lock(m_deferred_mutex);
    // Both lists are emptied, the posted calls and what is left of a batch. run does this at its
    // start on the realtime thread itself and then skips the wait below; stop does it after the
    // join.
    for (auto *list : {&m_deferred_posted, &m_deferred_batch}) {
        while (VyrDeferredCall *call = list->pop_front()) {
            call->m_queued = false;
            call->m_pending = false;
        }
    }
    if (std::this_thread::get_id() != m_thread_id)
        m_deferred_done.wait(lock, [this] { return m_deferred_running == nullptr; });
}

void VyrSignalIf::run_deferred_calls()
{
    std::unique_lock<std::mutex> lock(m_deferred_mutex);
    // The posted calls become this round's batch; calls posted while the
    // batch runs (also by the calls themselves) wait for the next wake-up.
    m_deferred_batch.append_all(m_deferred_posted);
    while (VyrDeferredCall *call = m_deferred_batch.pop_front()) {
        call->m_pending = false;
        if (!call->m_queued)
            continue;
        call->m_queued = false;
        // Noted while the mutex is still held, so a remover sees the call either in a list or as
        // the running one, with no gap between.
        m_deferred_running = call;
        // Runs without the mutex, so the call may post and remove calls, itself included. The
        // pointer is not followed again after run returns, since the call may have been deleted by
        // then.
        lock.unlock();
        call->run();
        lock.lock();
        m_deferred_running = nullptr;
        m_deferred_done.notify_all();
    }
}

// --- Handlers of received frames -----------------------------------------------------------------

void VyrSignalIf::add_handler(VyrSignalIfHandler *handler)
{
    m_handlers.update_and_wait([handler](std::vector<VyrSignalIfHandler *> &handlers) { handlers.push_back(handler); });
}

void VyrSignalIf::remove_handler(VyrSignalIfHandler *handler)
{
    m_handlers.update_and_wait([handler](std::vector<VyrSignalIfHandler *> &handlers) {
        // Only the first match goes: a handler added twice stays in once. One that is not in the
        // list changes nothing.
        const auto found = std::find(handlers.begin(), handlers.end(), handler);
        if (found != handlers.end())
            handlers.erase(found);
    });
}

void VyrSignalIf::call_handlers(const uint8_t *data, int length, const TimeValue &time, const void *record,
                                uint32_t key0, uint32_t key1, uint32_t key2, uint32_t key3)
{
    const std::array<uint32_t, 4> keys{key0, key1, key2, key3};
    RealtimePasses::Pass pass(m_handler_passes);
    // The list can be null, in which case the frame is dropped. All four keys must be equal, and
    // several handlers with the same keys each get the frame, in the order of the list.
    if (const std::vector<VyrSignalIfHandler *> *handlers = m_handlers.get())
        for (VyrSignalIfHandler *handler : *handlers)
            if (handler->keys() == keys)
                handler->on_frame(data, length, time, record);
}

// --- The realtime thread ------------------------------------------------------------------------

void VyrSignalIf::thread_main()
{
    // Stored before any work starts, because remove_deferred_call and clear_deferred_calls compare
    // it to tell whether they are called from this thread and must not wait for themselves.
    m_thread_id = std::this_thread::get_id();
    run();
    // The flag goes before the event, so whoever the event wakes already finds it set. From now on
    // queue_output_locked turns items away.
    m_finished = true;
    m_finished_event.set();
}

void VyrSignalIf::run()
{
    // Everything up to close happens on this thread: priority, emptying the queues, clock and
    // wheel, polling timers, open, then the loop. The start and stop functions of the script
    // therefore run on the same thread as the triggers.
    bool running = true;
    bool behind = false;
    m_short_waits = 0;
    int wakeups = 0;

    const VyrAppOptions &options = vyr_app_options();
    // Realtime priority is requested unless nort is set without nice. A refusal is no reason to
    // stop; the loop runs at the priority it has.
    if (!options.nort || options.nice) {
        if (set_thread_priority(true) != 0 && platform::first_refusal(platform::Privilege::realtime_priority))
            warning("No realtime thread priority set !");
    } else {
        warning("No realtime thread priority set !");
    }

    {
        // start already lets post_output accept items, so those that came in before this point are
        // dropped too.
        std::lock_guard<std::mutex> lock(m_output_mutex);
        m_output_queue.clear();
    }
    clear_deferred_calls();
    // The zero point of elapsed_us; it has to be set before the wheel gets wheel_clock, which
    // counts from it.
    m_thread_start = get_current_time();
    platform::WaitHandle tick_handle = m_tick_event.handle();
    platform::RtClockDevice *clock = register_clock_tick(tick_handle);
    if (uses_timers()) {
        m_timer_wheel->set_wake_hook(&VyrSignalIf::wake_for_timer, this);
        m_timer_wheel->set_clock(&VyrSignalIf::wheel_clock, this);
    }
    rearm_polling_timers();

    // 1 and 2 are successes: reported, they would stop the polling.
    const int r = open();
    if (is_error_result(r))
        report_error(this, r);
    m_state_text = "???";

    std::vector<platform::WaitHandle> handles;
    // The moment (in microseconds since the thread started) the clock's
    // one-shot is armed for, -1 when it is not: it ends a wait of the same
    // due time without being armed again.
    int64_t armed_due_us = -1;
    while (running) {
        const uint64_t elapsed = uses_timers() ? elapsed_us() : 0;
        int64_t timeout_us = wait_time_us(elapsed);
        bool tick = false;
        // Each count replaces the computed wait of one round with a fixed one of 1000
        // microseconds.
        if (m_short_waits > 0) {
            --m_short_waits;
            timeout_us = 1000;
        }

        // The order gives the numbers used in the switch below: 0 stop, 1 requests, 2 outputs, 3
        // wake-up, 4 tick. Device and extra handles follow from 5 on and share the default case,
        // so a new handle of the loop's own needs changes there and in the resize to five.
        handles.clear();
        handles.push_back(m_stop_event.handle());
        handles.push_back(m_request_event.handle());
        handles.push_back(m_output_event.handle());
        handles.push_back(m_wakeup_event.handle());
        handles.push_back(tick_handle);
        if (m_device_handle.fd >= 0)
            handles.push_back(m_device_handle);
        handles.insert(handles.end(), m_extra_handles.begin(), m_extra_handles.end());

        // With this option the thread does not sleep at all: a wait of zero only looks at the
        // handles, and a round without an event counts as a tick. The pause or yield eases the
        // spinning.
        if (options.use_timercpu && uses_timers() && !uses_own_time_base()) {
            timeout_us = 0;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#else
            std::this_thread::yield();
#endif
        }
        // The wheel still has steps to make up: do not sleep, and move it on after this round
        // whichever event comes first.
        if (behind) {
            timeout_us = 0;
            tick = true;
        }
        // The clock's tick ends the wait when it is over; the wait's own
        // time-out only backs it up, should the clock fail to tick.
        if (clock && timeout_us > 0) {
            // The due time is absolute, so that it can be compared between rounds. At 4200 with a
            // wait of 800 it is 5000; if a request ends the wait and the next round starts at 4500
            // with 500 to go, it is 5000 again and the clock stays as armed.
            const int64_t due_us = int64_t(elapsed) + timeout_us;
            const uint32_t delay_us = uint32_t(timeout_us);
            if (due_us != armed_due_us) {
                const bool armed = clock->control(platform::RtClockDevice::ioctl_set_next_tick, &delay_us,
                                                  sizeof delay_us, nullptr, 0) == 0;
                armed_due_us = armed ? due_us : -1;
            }
            // Armed, the wait gets one cycle on top so that the tick comes first: 800 microseconds
            // with a cycle time of 1 become 1800. When arming failed, the time-out stays exact and
            // ends the wait alone.
            if (armed_due_us >= 0)
                timeout_us += int64_t(m_cycle_time) * 1000;
        }

        before_wait();
        int result = m_wait(handles, timeout_us);
        if (result == platform::wait_failed) {
            // A device handle went bad. Waiting on our own events only keeps
            // the loop from spinning and stop working.
            if (!m_wait_failure_reported) {
                m_wait_failure_reported = true;
                warning_printf("Waiting for the device handles failed\n");
            }
            // Keeps the first five handles pushed above, from stop to tick, and drops the device
            // and extra ones for this round.
            handles.resize(5);
            result = m_wait(handles, timeout_us);
        }

        switch (result) {
        case 0: // stop
            running = false;
            break;
        case 1: // request ring
            serve_request_ring();
            ++wakeups;
            break;
        case 2: // output queue
            process_output_queue();
            ++wakeups;
            break;
        case 3: // wake-up
            service_wakeup();
            ++wakeups;
            break;
        case 4: // clock tick
            // The one-shot is spent; forgetting its due time makes the next round arm it again.
            armed_due_us = -1;
            m_state_text = "RTCLOCKX";
            tick = true;
            cyclic();
            break;
        case platform::wait_timeout:
            // The clock did not tick in time or was not armed, so nothing is taken as armed any
            // longer.
            armed_due_us = -1;
            m_state_text = "TIMEOUT";
            tick = true;
            cyclic();
            break;
        default: { // a device or channel handle
            bool deferred_waiting;
            {
                // Calls posted by now run before the device is served, and need not wait for the
                // wake-up event's turn. The lock ends with this block, since run_deferred_calls
                // takes the same mutex.
                std::lock_guard<std::mutex> lock(m_deferred_mutex);
                deferred_waiting = !m_deferred_posted.empty();
            }
            if (deferred_waiting)
                service_wakeup();
            m_state_text = "NOTIFICATION";
            cyclic();
            // A device event either moves the wheel at once or only counts towards the ten
            // wake-ups after which it is moved anyway.
            if (options.use_timerevents)
                tick = true;
            else
                ++wakeups;
            break;
        }
        }

        // Events that never stop coming must not starve the timers.
        if (wakeups >= 10) {
            wakeups = 0;
            tick = true;
        }
        if (tick && uses_timers())
            catch_up_timer_wheel(behind);
    }
    if (uses_timers()) {
        // Both hooks carry this interface as their context, and the wheel may be used after the
        // thread has ended.
        m_timer_wheel->set_wake_hook(nullptr, nullptr);
        m_timer_wheel->set_clock(nullptr, nullptr);
    }
    close();
}

// Without timers the thread wakes once per cycle. Driving the wheel, it
// sleeps until the millisecond of the earliest due entry begins, at most one
// cycle and at most half the lag the catch-up tolerates, so that an idle
// wheel is moved on long before it would count as lagging: the wait is
// counted in microseconds, since a wait of whole milliseconds from a moment
// inside one ends up to a millisecond late. An entry due already gets the
// shortest wait (a microsecond), still a timed one, which the clock driver
// ends when there is one. An entry scheduled earlier meanwhile wakes it
// through the wheel's hook.
int64_t VyrSignalIf::wait_time_us(uint64_t elapsed) const
{
    int64_t cycle_us = int64_t(m_cycle_time) * 1000;
    // With a time base of its own the cycle counts in steps of the wheel: cycle time 1 at a
    // resolution of 10 gives 10000 microseconds.
    if (uses_own_time_base() && m_timer_wheel)
        cycle_us *= m_timer_wheel->resolution();
    if (!uses_timers())
        return cycle_us;
    // A limit of 1000 ms caps the wait at 500000 microseconds.
    cycle_us = std::min<int64_t>(cycle_us, int64_t(wheel_lag_limit_ms()) * 1000 / 2);
    uint32_t slot = 0;
    if (!m_timer_wheel->watch_next_slot(slot))
        return cycle_us;
    // With 4200 microseconds elapsed and a slot at 5 this is (5 - 4) * 1000 - 200 = 800; a slot at
    // 3 gives -1200, which the last line raises to 1. The difference is taken unsigned and then
    // read as signed, so it stays right when the 32-bit millisecond count wraps around.
    const int64_t until_due = int64_t(int32_t(slot - uint32_t(elapsed / 1000))) * 1000 - int64_t(elapsed % 1000);
    return std::max<int64_t>(1, std::min(until_due, cycle_us));
}

void VyrSignalIf::wake_for_timer(void *context)
{
    // Only sets an event, so the wheel can call it from whichever thread schedules an entry; the
    // wheel itself is moved by the loop.
    static_cast<VyrSignalIf *>(context)->m_wakeup_event.set();
}

uint32_t VyrSignalIf::wheel_clock(void *context)
{
    return static_cast<VyrSignalIf *>(context)->elapsed_ms();
}

uint32_t VyrSignalIf::elapsed_ms() const
{
    return uint32_t(elapsed_us() / 1000);
}

uint64_t VyrSignalIf::elapsed_us() const
{
    const TimeValue now = get_current_time();
    // The start is cut down to a whole millisecond, so the elapsed milliseconds change together
    // with those of the clock. Started at 7 s and 250999 microseconds, read at 8 s and 1500:
    // 1000000 + 1500 - 250000 = 751500.
    return uint64_t(now.seconds - m_thread_start.seconds) * 1000000u + now.microseconds -
           m_thread_start.microseconds / 1000u * 1000u;
}

platform::RtClockDevice *VyrSignalIf::register_clock_tick(platform::WaitHandle &tick_handle)
{
    platform::RtClockDevice *clock = clock_driver_handle();
    // Null tells the loop to time its waits by the time-out alone: the interface does not drive
    // the wheel or has its own time base, or the tick event or the driver is not there.
    if (!uses_timers() || uses_own_time_base() || !m_tick_event.is_valid() || !clock)
        return nullptr;
    message_printf("Using RTCLOCKX Driver as timebase\n");
    const uint32_t handle = uint32_t(m_tick_event.fd());
    if (clock->control(platform::RtClockDevice::ioctl_set_tick_event, &handle, sizeof handle, nullptr, 0) != 0) {
        warning_printf("Failed to set RTCLOCKX Event\n");
        return nullptr;
    }
    // Waiting on the clock's one-shot timer itself, the thread takes each
    // due time straight from it instead of through the clock's own thread.
    uint32_t timer = 0;
    // When the timer cannot be had, tick_handle keeps the tick event registered above and the loop
    // works the same way with it.
    if (clock->control(platform::RtClockDevice::ioctl_take_next_tick_timer, nullptr, 0, &timer, sizeof timer) == 0)
        tick_handle = platform::WaitHandle{int(timer), true};
    return clock;
}

namespace {

// The write request the thread serves, and the value a coder sent for it.
struct ServedWrite
{
    bool raw = false;
    double asked = 0.0;
    // Set by the first report that fits the request; later ones are ignored.
    bool clamped = false;
    double sent = 0.0;
};

// One per thread, since each interface serves its ring on its own thread. It points at a local of
// serve_request_ring while a request is being written and is null otherwise.
thread_local ServedWrite *served_write = nullptr;

} // namespace

bool VyrSignalIf::serving_raw_write()
{
    // False on a thread that is not serving a request at the moment.
    return served_write && served_write->raw;
}

void VyrSignalIf::report_sent_value(double asked, double sent)
{
    // The values may differ by a billionth of the request, but at least by 1e-9: for 5000 that is
    // 0.000005, for 0.2 it is 1e-9. Outside a served request the report is dropped.
    ServedWrite *write = served_write;
    // Only the coding of the request's own value (not of another member that
    // its script function fills) stands for the request.
    if (!write || write->clamped || std::fabs(asked - write->asked) > 1e-9 * std::max(1.0, std::fabs(write->asked)))
        return;
    write->clamped = true;
    write->sent = sent;
}

void VyrSignalIf::serve_request_ring()
{
    RequestNode *read = m_request_read.load(std::memory_order_relaxed);
    while (read != m_request_write.load(std::memory_order_acquire)) {
        // Everything is copied out before the read pointer moves on, because a producer may fill
        // the node again right after that store.
        VyrSignalEntry *entry = read->payload;
        const SignalValue value = read->value;
        const bool raw = read->raw;
        read->payload = nullptr;
        read = read->next.load(std::memory_order_acquire);
        m_request_read.store(read, std::memory_order_release);
        if (!entry)
            continue;
        ServedWrite write;
        write.raw = raw;
        write.asked = value.type == SignalValue::Double ? value.double_value : double(value.int_value);
        // report_sent_value and serving_raw_write find the request through this pointer while
        // write_script_signal runs. It is cleared right afterwards, since the local it points at
        // ends with this round.
        served_write = &write;
        const int r = write_script_signal(entry, value);
        served_write = nullptr;
        if (is_error_result(r))
            report_error(this, r);
        // The coder sent another value than the one requested, so the record and the listeners get
        // the one that went out. For an integer it is limited to the 32-bit range first: 3e9
        // becomes 2147483647.
        if (write.clamped && entry->signal()) {
            SignalValue sent = value;
            if (value.type == SignalValue::Double)
                sent.set_double(write.sent);
            else
                sent.set_int(int32_t(std::clamp(write.sent, double(INT32_MIN), double(INT32_MAX))));
            entry->signal()->set_value(sent);
            entry->notify_listeners(sent);
        }
    }
}

void VyrSignalIf::service_wakeup()
{
    // One event stands for three kinds of work and does not say which, so all three are looked at:
    // deferred calls, polls, then a reconnect.
    run_deferred_calls();
    serve_poll_queue();
    if (m_reconnect_requested)
        reconnect();
}

void VyrSignalIf::serve_poll_queue()
{
    std::lock_guard<std::mutex> serving_lock(m_poll_serve_mutex);
    std::vector<VyrSignalEntry *> polled;
    {
        std::lock_guard<std::mutex> lock(m_poll_mutex);
        // After an error the queue is left as it is; rearm_polling_timers empties it when the
        // reconnect comes.
        if (m_poll_queue.empty() || m_last_error != 0)
            return;
        // Moved out first, so the poll mutex is free during the reads and a firing timer does not
        // have to wait for them.
        while (VyrSignalEntry *entry = m_poll_queue.pop_front())
            polled.push_back(entry);
    }
    for (VyrSignalEntry *entry : polled) {
        if (m_last_error != 0)
            continue; // polling stops until a reconnect re-arms the timers
        SignalValue value{};
        // Only ok carries a value for the listeners; the two successes without a value leave them
        // as they are.
        const int r = read_script_signal(entry, value);
        if (r == ok)
            entry->notify_listeners(value);
        else if (is_error_result(r))
            report_error(this, r);
        // The timer is armed again after the read, so the period counts from its end and a slow
        // read cannot pile up polls. After ok_no_value or an error it stays off, and the entry is
        // not polled until the timers are re-armed.
        if ((r == ok || r == ok_no_value_keep_polling) && m_timer_wheel && entry->polling_timer) {
            auto *timer = static_cast<VyrPollingTimer *>(entry->polling_timer.get());
            m_timer_wheel->schedule(timer, timer->period());
        }
    }
}

void VyrSignalIf::reconnect()
{
    message_printf("Reconnect - close old connection\n");
    close();
    // Cleared before the new connection is opened, so that polling is allowed again and an error
    // from open is not wiped out.
    m_last_error = 0;
    message_printf("Reconnect - open new connection\n");
    rearm_polling_timers();
    // 1 and 2 are successes: reported, they would stop the polling.
    const int r = open();
    if (is_error_result(r))
        report_error(this, r);
    // Cleared last: a request that arrives while the reconnect runs counts as answered by it.
    m_reconnect_requested = false;
}

uint32_t VyrSignalIf::wheel_lag_limit_ms() const
{
    // With a time base of its own the limit is 1000 steps of the wheel: at a resolution of 10 that
    // is 10000 ms.
    return uses_own_time_base() ? 1000u * m_timer_wheel->resolution() : 1000u;
}

void VyrSignalIf::catch_up_timer_wheel(bool &behind)
{
    const uint32_t resolution = m_timer_wheel->resolution();
    const uint32_t limit = wheel_lag_limit_ms();
    uint32_t elapsed = 0;
    uint32_t wheel_time = 0;
    uint32_t lag = 0;
    // Clock and wheel are read anew up to four times while they are further apart than the limit;
    // only a gap that lasts is warned about. The work then goes on with the last reading.
    for (int reading = 1;; ++reading) {
        elapsed = elapsed_ms();
        wheel_time = m_timer_wheel->current_time();
        lag = elapsed > wheel_time ? elapsed - wheel_time : wheel_time - elapsed;
        if (lag > 5)
            debug_trace("dt=%u", lag);
        if (lag <= limit)
            break;
        if (reading == 4) {
            warning_printf("Timebase gained %u ms (time_ms=%u, timebase_time_ms=%u)!!!\n", lag, elapsed, wheel_time);
            break;
        }
    }

    // A wheel ahead of the clock waits for it; it never moves backwards.
    behind = false;
    if (elapsed <= wheel_time)
        return;
    // With an own time base the lag is rounded up to whole steps: 25 ms at a resolution of 10 is
    // (25 + 9) / 10 = 3. Otherwise each millisecond is a step. Ten steps or more are made up in
    // one go, without a look at the events in between.
    const uint32_t steps = uses_own_time_base() ? (lag + resolution - 1) / resolution : lag;
    if (steps >= 10) {
        m_timer_wheel->advance(elapsed);
        return;
    }
    // A small lag is made up one due step per loop, with the events that
    // came in meanwhile served in between; steps without a due entry are
    // passed over at once.
    const uint32_t target = elapsed - elapsed % resolution;
    // The target is the elapsed time cut down to whole steps: 1237 at a resolution of 10 gives
    // 1230, and a wheel that stands there waits for 1240.
    if (wheel_time == target)
        return;
    uint32_t next = target;
    uint32_t slot = 0;
    // Compared as a signed difference, so the order holds across a wrap of the 32-bit count.
    if (m_timer_wheel->next_slot(slot) && int32_t(slot - target) < 0)
        next = slot;
    m_timer_wheel->advance(next);
    // With the wheel at 100, the target 105 and an entry due at 102, this round goes to 102 and
    // leaves behind set; run then skips its sleep, and the next round goes on towards 105.
    behind = m_timer_wheel->current_time() != target;
}

// --- Configuration ---------------------------------------------------------------------------------

QtbConfigGroup *VyrSignalIf::write_config_common(QtbConfig &config)
{
    QtbConfigGroup *group = config.add_group(type_name().c_str());
    group->write_bool("active", m_active);
    group->write_int("index", m_instance);
    // Names are 8-bit texts kept byte for byte, whatever their encoding.
    group->write_cstring("name", name().c_str());
    QtbConfigGroup *dummies = group->add_group("dummy_signals");
    for (SignalRecord *signal = m_signals->first(); signal; signal = m_signals->next()) {
        // Signals defined by a compile are left out, and so are those that nothing uses. What
        // remains is kept so that its users find the signal again after the configuration is read.
        if (signal->has_flag(SignalRecord::DefinedByCompile) || signal->use_count() < 1)
            continue;
        QtbConfigGroup *entry = dummies->add_group("");
        // A record without a name is written with an empty one.
        entry->write_cstring("name", signal->name() ? signal->name() : "");
        entry->write_int("flags", int32_t(signal->flags()));
        // The shortest text that reads back as the same double.
        entry->write_string("min", QString::number(signal->min(), 'g', QLocale::FloatingPointShortest));
        entry->write_string("max", QString::number(signal->max(), 'g', QLocale::FloatingPointShortest));
        entry->write_int("type", signal->value_type());
        entry->write_int("direction", signal->direction());
        entry->write_int("characteristic", signal->characteristic());
        entry->write_int("rate", signal->rate());
        entry->write_int("mode", signal->mode());
    }
    return group;
}

int VyrSignalIf::read_config_common(QtbConfigGroup *group)
{
    // The present value is the default, so a configuration without the key changes nothing.
    m_active = group->read_bool("active", m_active);
    const int index = group->read_int("index", 0);
    // Zero, which is also the answer for a missing key, keeps the number the constructor chose.
    if (index != 0)
        m_instance = index;
    // read_string hands the stored bytes over as Latin-1, so toLatin1 gives them back unchanged.
    const QByteArray configured_name = group->read_string("name", QString::fromLatin1(name().c_str())).toLatin1();
    if (!configured_name.isEmpty())
        set_name(configured_name.toStdString());

    QtbConfigGroup *dummies = group->get_group("dummy_signals");
    // Without the group the loop does not run. The dummy group keeps the place of the walk, so it
    // must not be walked a second time inside.
    for (QtbConfigGroup *entry = dummies ? dummies->first_group() : nullptr; entry; entry = dummies->next_group()) {
        const QByteArray signal_name = entry->read_string("name", QString()).toLatin1();
        const double min = entry->read_string("min", "0").toDouble();
        const double max = entry->read_string("max", "0").toDouble();
        const uint32_t flags = uint32_t(entry->read_int("flags", 0));
        SignalRecord *signal = new_signal(signal_name.constData(), flags);
        signal->set_owner(this);
        signal->set_min(min);
        signal->set_max(max);
        // Writes a value only when it differs from what the new record holds, and marks the signal
        // as changed in that case; a value equal to the default leaves no mark.
        auto set_changed = [signal](int current, int wanted, auto setter) {
            if (current != wanted) {
                setter(wanted);
                signal->add_flags(SignalRecord::Changed);
            }
        };
        set_changed(signal->value_type(), entry->read_int("type", 0), [signal](int v) { signal->set_value_type(v); });
        set_changed(signal->direction(), entry->read_int("direction", 0),
                    [signal](int v) { signal->set_direction(v); });
        set_changed(signal->characteristic(), entry->read_int("characteristic", 0),
                    [signal](int v) { signal->set_characteristic(v); });
        set_changed(signal->mode(), entry->read_int("mode", 0), [signal](int v) { signal->set_mode(v); });
        set_changed(signal->rate(), entry->read_int("rate", 0), [signal](int v) { signal->set_rate(v); });
        // The stored flags are not relied on for these two: whatever the configuration says, a
        // restored signal counts as not compiled and as kept for windows.
        signal->remove_flags(SignalRecord::DefinedByCompile);
        signal->add_flags(SignalRecord::KeptForWindows);
        m_signals->insert(signal);
    }
    return 0;
}

// --- Log lines ------------------------------------------------------------------------------------

void VyrSignalIf::log_prefixed(int level, const std::string &prefix, const std::string &text)
{
    // Every log method ends here; without a notification object the text is dropped.
    if (m_notification)
        m_notification->log(level, prefix + text);
}

static std::string translated(const char *text)
{
    return QCoreApplication::translate("VyrSignalIf", text).toStdString();
}

void VyrSignalIf::message_raw(const std::string &text)
{
    // Neither the interface's name nor a line end is added.
    log_prefixed(VyrMessageLog::info, std::string(), text);
}

void VyrSignalIf::message_no_newline(const std::string &text)
{
    log_prefixed(VyrMessageLog::info, name() + ": ", text);
}

void VyrSignalIf::message(const std::string &text)
{
    // Adds the line end itself; in the other log methods it has to be part of the text.
    log_prefixed(VyrMessageLog::info, name() + ": ", text + "\n");
}

void VyrSignalIf::warning(const std::string &text)
{
    log_prefixed(VyrMessageLog::warning, translated("Warning in") + " " + name() + ": ", text);
}

void VyrSignalIf::error(const std::string &text)
{
    log_prefixed(VyrMessageLog::error, translated("Error in") + " " + name() + ": ", text);
}

void VyrSignalIf::vlog_printf(int level, const char *prefix, const char *format, va_list args)
{
    // Asked before the formatting, so a line that nobody receives costs nothing.
    if (!m_notification)
        return;
    // Uses up the argument list: the caller may only end it afterwards. The text is limited to
    // max_printf_length; the prefix, which is not translated here, comes on top of that.
    const std::string text = vformat_limited(VyrSignalIfNotification::max_printf_length, format, args);
    log_prefixed(level, std::string(prefix) + name() + ": ", text);
}

void VyrSignalIf::message_printf(const char *format, ...)
{
    va_list args;
    // va_start and va_end have to stand in the same function, so each printf variant opens and
    // closes its own list around the shared call.
    va_start(args, format);
    vlog_printf(VyrMessageLog::info, "", format, args);
    va_end(args);
}

void VyrSignalIf::warning_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vlog_printf(VyrMessageLog::warning, "Warning in ", format, args);
    va_end(args);
}

void VyrSignalIf::error_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vlog_printf(VyrMessageLog::error, "Error in ", format, args);
    va_end(args);
}
