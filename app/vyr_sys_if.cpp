/*
 * Turns calls from automation and plug-ins into work on the main window, the signals and the
 * scripts. The signal and action bodies look up an interface by name, then its signal list or
 * script runtime, and answer a Code for the first step that fails. The measurement and
 * configuration bodies forward to the main window and answer success without doing anything when
 * there is none. Opening or closing a log goes through the shared instance to the GUI thread,
 * while its rows go straight to the window under the log's own mutex, so the instance must be set
 * before a log can open.
 */
#include "app/vyr_sys_if.h"

#include "app/vyr_main.h"
#include "app/vyr_main_widgets.h"
#include "core/signal_record.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_list.h"
#include "script/vyr_script_runtime.h"
#include "windows/packet/vyr_rt_log.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include <atomic>

namespace {

VyrSysIf *g_sys_if = nullptr;
// Atomic, so logs constructed at the same time on different threads still get different serial
// numbers; the first log gets 1.
std::atomic<int> g_next_log_serial{1};

// Widens the seconds before multiplying, so the product is formed in 64 bits. Microseconds are
// cut, not rounded: 3 s and 250999 us give 3250.
int64_t milliseconds(const SignalValue &value)
{
    return int64_t(value.seconds) * 1000 + value.microseconds / 1000;
}

// Every type other than Double is read through int_value.
double as_double(const SignalValue &value)
{
    return value.type == SignalValue::Double ? value.double_value : double(value.int_value);
}

// The interface and the signal of a body, or the code that says which is missing.
int find_signal(const QString &interface_name, const QString &signal_name, VyrSignalIf *&interface,
                SignalRecord *&signal)
{
    // The 8-bit text is a temporary that lives until the end of this statement, so the lookup can
    // use the pointer only during the call. On failure the interface may already be set; callers
    // go by the code alone.
    interface = find_signal_if_by_name(interface_name.toLocal8Bit().constData());
    if (!interface)
        return VyrSysIf::interface_not_found;
    VyrSignalList *list = interface->signal_list();
    if (!list)
        return VyrSysIf::no_signal_list;
    signal = list->find(signal_name.toLocal8Bit().constData());
    return signal ? VyrSysIf::success : VyrSysIf::signal_not_found;
}

} // namespace

VyrSysIf::VyrSysIf(VyrMain *main_window) : m_main_window(main_window) {}

VyrSysIf::~VyrSysIf()
{
    m_main_window = nullptr;
}

VyrSysIf *VyrSysIf::instance()
{
    return g_sys_if;
}

// Takes no ownership. The destructor does not reset this pointer or the plug-in host, so null has
// to be set here before the object goes.
void VyrSysIf::set_instance(VyrSysIf *sys_if)
{
    g_sys_if = sys_if;
    set_plugin_host(sys_if);
}

std::unique_ptr<VyrPluginLog> VyrSysIf::create_log(const QString &title)
{
    return std::make_unique<VyrSysLog>(title);
}

std::unique_ptr<VyrPluginMenu> VyrSysIf::create_menu(const QString &title, std::function<void(int)> picked)
{
    QMenuBar *bar = menu_bar();
    // Without a main window there is no menu bar, and the plug-in gets a null entry that it has to
    // test for.
    return bar ? std::make_unique<VyrDllIfMenuEntry>(bar, title, std::move(picked)) : nullptr;
}

QString VyrSysIf::caption() const
{
    return m_main_window ? m_main_window->windowTitle() : QString();
}

void VyrSysIf::set_caption(const QString &caption)
{
    if (m_main_window)
        m_main_window->setWindowTitle(caption);
}

QMenuBar *VyrSysIf::menu_bar() const
{
    return m_main_window ? m_main_window->menuBar() : nullptr;
}

QWidget *VyrSysIf::active_workspace_widget() const
{
    return m_main_window ? m_main_window->current_workspace() : nullptr;
}

int VyrSysIf::active_workspace_id() const
{
    return m_main_window ? m_main_window->current_workspace_id() : 0;
}

void VyrSysIf::run_on_gui_thread(const std::function<void()> &work)
{
    // A blocking queued call to the caller's own thread would wait for itself forever, so work
    // asked for on this object's thread runs directly. A caller on another thread must not hold a
    // lock the work needs, such as a log's window mutex, or both threads stop.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void VyrSysIf::open_log_window(VyrSysLog *log)
{
    run_on_gui_thread([this, log] {
        if (m_main_window)
            m_main_window->create_log_window(log);
    });
}

void VyrSysIf::close_log_window(VyrSysLog *log)
{
    run_on_gui_thread([this, log] {
        if (m_main_window)
            m_main_window->close_log_window(log);
    });
}

// Uses the main window without a test: each caller returns early when it is null.
void VyrSysIf::log_info(const QString &line) const
{
    m_main_window->log_message_info(line);
}

int VyrSysIf::startMeasurement()
{
    // Without a main window the client still gets success, although nothing was started or logged.
    if (!m_main_window)
        return success;
    log_info(QStringLiteral("ActiveX::startMeasurement ()\n"));
    m_main_window->start();
    return success;
}

int VyrSysIf::stopMeasurement()
{
    if (!m_main_window)
        return success;
    log_info(QStringLiteral("ActiveX::stopMeasurement ()\n"));
    m_main_window->stop();
    return success;
}

int VyrSysIf::loadConfiguration(const QString &file)
{
    if (!m_main_window)
        return success;
    log_info(QStringLiteral("ActiveX::loadConfiguration (") + file + QStringLiteral(")\n"));
    m_main_window->load_configuration(file.toLocal8Bit().constData());
    return success;
}

int VyrSysIf::getConfiguration(QString &file)
{
    // Without a main window the answer is success and the file text stays as the caller passed it.
    if (!m_main_window)
        return success;
    file = m_main_window->get_configuration_filename();
    log_info(QStringLiteral("ActiveX::getConfiguration () -> ") + file + QStringLiteral("\n"));
    return success;
}

int VyrSysIf::unlockServer()
{
    if (!m_main_window)
        return success;
    // The unlock function is set only for a program running as the server. It stays set after the
    // call, so each call releases one more lock; without it the client gets success and only the
    // log line tells the difference.
    if (m_server_unlock) {
        log_info(QStringLiteral("ActiveX::unlockServer ()\n"));
        m_server_unlock();
    } else {
        log_info(QStringLiteral("ActiveX::unlockServer () -  NOT possible in current mode!!!\n"));
    }
    return success;
}

int VyrSysIf::callAction(const QString &interface_name, const QString &action_name)
{
    VyrSignalIf *interface = find_signal_if_by_name(interface_name.toLocal8Bit().constData());
    if (!interface)
        return interface_not_found;
    // The cast gives null when the interface has no script hosting or one of another kind, and
    // both cases end as action_not_found, like an unknown action name.
    auto *runtime = dynamic_cast<VyrScriptRuntime *>(interface->script_hosting());
    ScriptTrigger *action = runtime
        ? runtime->find_script_trigger_by_name(ScriptTrigger::action, action_name.toLocal8Bit().constData())
        : nullptr;
    if (!action)
        return action_not_found;
    interface->post_output(action);
    return success;
}

int VyrSysIf::set_signal_value(const QString &interface_name, const QString &signal_name, const SignalValue &value)
{
    VyrSignalIf *interface = nullptr;
    SignalRecord *signal = nullptr;
    const int code = find_signal(interface_name, signal_name, interface, signal);
    if (code != success)
        return code;
    // A signal that exists but has no entry is answered like a missing one. The value goes to the
    // entry's listeners; the signal record is not written here.
    VyrSignalEntry *entry = signal->entry();
    if (!entry)
        return signal_not_found;
    entry->notify_listeners(value);
    return success;
}

int VyrSysIf::setSignalValue(const QString &interface_name, const QString &signal_name, double value)
{
    return set_signal_value(interface_name, signal_name, SignalValue::SignalValue_double(value));
}

int VyrSysIf::setSignalValue(const QString &interface_name, const QString &signal_name, int32_t value)
{
    return set_signal_value(interface_name, signal_name, SignalValue::SignalValue_int(value));
}

// The outputs are written only when a value was read. Callers set them beforehand, since a current
// read of a signal without a value also answers success and leaves them untouched.
int VyrSysIf::read_value(const QString &interface_name, const QString &signal_name, bool latest, double &value,
                         int64_t &time_ms)
{
    VyrSignalIf *interface = nullptr;
    SignalRecord *signal = nullptr;
    const int code = find_signal(interface_name, signal_name, interface, signal);
    if (code != success)
        return code;
    SignalValue record;
    if (latest) {
        // Anything but NewValue counts as no value here, whereas the peek below accepts any state
        // except NoValue.
        if (signal->get_value(record) != SignalRecord::NewValue)
            return no_value;
    } else if (signal->peek_value(record) == SignalRecord::NoValue) {
        return success;
    }
    value = as_double(record);
    time_ms = milliseconds(record);
    return success;
}

int VyrSysIf::readLatestValue(const QString &interface_name, const QString &signal_name, double &value,
                              int64_t &time_ms)
{
    return read_value(interface_name, signal_name, true, value, time_ms);
}

int VyrSysIf::readCurrentValue(const QString &interface_name, const QString &signal_name, double &value,
                               int64_t &time_ms)
{
    return read_value(interface_name, signal_name, false, value, time_ms);
}

int VyrSysIf::getSignalAndValueList(const QString &interface_name, QList<QVariant> &names, QList<QVariant> &values)
{
    VyrSignalIf *interface = find_signal_if_by_name(interface_name.toLocal8Bit().constData());
    if (!interface)
        return interface_not_found;
    VyrSignalList *list = interface->signal_list();
    if (!list)
        return no_signal_list;
    // The walk's position is not held here, since next() takes no argument, so the loop body must
    // not start another walk of the same list. Both lists are appended to, not cleared, and grow
    // together: a signal at 1.5 and one without a value add 1.5 and the text "NoValue", so a
    // client has to check each value's type.
    for (SignalRecord *signal = list->first(); signal; signal = list->next()) {
        SignalValue record;
        if (signal->peek_value(record) == SignalRecord::NoValue)
            values.append(QStringLiteral("NoValue"));
        else
            values.append(as_double(record));
        names.append(QString::fromLocal8Bit(signal->name() ? signal->name() : ""));
    }
    return success;
}

// --- VyrSysLog ---------------------------------------------------------------------------------

VyrSysLog::VyrSysLog(const QString &name) : m_name(name), m_serial_number(g_next_log_serial++) {}

VyrSysLog::~VyrSysLog() = default;

void VyrSysLog::add_column(const QString &title, const QString &tool_tip, int width)
{
    m_columns.append(Column{title, tool_tip, width});
}

void VyrSysLog::open_window()
{
    // Without an instance, before start-up has set it or after shutdown, the call does nothing.
    if (VyrSysIf *sys_if = VyrSysIf::instance())
        sys_if->open_log_window(this);
}

void VyrSysLog::close_window()
{
    if (VyrSysIf *sys_if = VyrSysIf::instance())
        sys_if->close_log_window(this);
}

VyrRtLog *VyrSysLog::window() const
{
    // The lock covers only the copying of the pointer, not what the caller does with the window
    // afterwards.
    std::lock_guard<std::mutex> lock(m_window_mutex);
    return m_window;
}

void VyrSysLog::set_window(VyrRtLog *window)
{
    std::lock_guard<std::mutex> lock(m_window_mutex);
    m_window = window;
}

void VyrSysLog::add_row(const char *const texts[8])
{
    add_message(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7]);
}

void VyrSysLog::add_message(const char *text1, const char *text2, const char *text3, const char *text4,
                            const char *text5, const char *text6, const char *text7, const char *text8)
{
    // Held through the window's own call, so set_window waits until the row is in. The mutex is
    // not recursive: the window must not call window() or set_window() of this log while it adds
    // the row.
    std::lock_guard<std::mutex> lock(m_window_mutex);
    if (m_window)
        m_window->add_message(0, text1, text2, text3, text4, text5, text6, text7, text8);
}

// --- VyrDllIfMenuEntry -------------------------------------------------------------------------

VyrDllIfMenuEntry::VyrDllIfMenuEntry(QMenuBar *menu_bar, const QString &title, std::function<void(int)> picked)
    : m_popup(new QMenu(title, menu_bar)), m_picked(std::move(picked))
{
    // The object name carries the title, so entries with different titles can be told apart by
    // name.
    m_popup->setObjectName(QStringLiteral("dll_menu_") + title);
    menu_bar->addMenu(m_popup);
}

VyrDllIfMenuEntry::~VyrDllIfMenuEntry()
{
    // Null when the menu bar went first and deleted its child, so the popup is not deleted twice.
    delete m_popup;
}

QMenu *VyrDllIfMenuEntry::popup() const
{
    return m_popup.data();
}

void VyrDllIfMenuEntry::add_item(const QString &text, int id)
{
    if (!m_popup)
        return;
    QAction *action = m_popup->addAction(text);
    // The id is captured by value for each item. With this entry as the context object, the
    // connection ends when the entry is deleted.
    connect(action, &QAction::triggered, this, [this, id] { handle_user_menu(id); });
}

void VyrDllIfMenuEntry::handle_user_menu(int id)
{
    m_picked(id);
}
