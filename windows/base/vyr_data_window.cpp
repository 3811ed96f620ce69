/*
 * Carries a data window through its life: it takes a number within its class, joins the list of
 * open windows and enters an MDI area or a plain parent. startup and then start put it into
 * measurement, where a timer calls update_signals until stop, and meanwhile it refuses to close.
 * Inside a workspace, position and maximised state belong to the surrounding QMdiSubWindow,
 * watched by an event filter; detached, they are the window's own. The configuration, the state
 * handling and detach and attach share the normal geometry and the flags for maximised, minimised
 * and detached, so the order in which these are set matters.
 */
#include "windows/base/vyr_data_window.h"

#include "settings/qtb_config.h"
#include "core/signal_record.h"
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_list.h"
#include "windows/base/data_window_type_info.h"
#include "windows/base/tool_icons.h"
#include "windows/base/vyr_shell_services.h"
#include "windows/base/vyr_signal_display_list.h"
#include "windows/signals/vyr_signal_select.h"
#include "windows/vyr_window_properties.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaMethod>
#include <QPixmap>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <unordered_set>

namespace {

// Connects the sender's signal to the receiver's slot when the receiver has
// it (both given by their normalised signatures).
void connect_if_slot(QObject *sender, const char *signal, QObject *receiver, const char *slot)
{
    // The slot is looked up by name at run time, so the receiver's class need not be known here. A
    // null receiver or one without the slot is passed over silently, and the signal then goes
    // nowhere.
    if (!receiver)
        return;
    const int slot_index = receiver->metaObject()->indexOfSlot(slot);
    if (slot_index < 0)
        return;
    const QMetaObject *meta = sender->metaObject();
    QObject::connect(sender, meta->method(meta->indexOfSignal(signal)), receiver,
                     receiver->metaObject()->method(slot_index));
}

// A 16-pixel auto-raise button of the bar, sized to its hint with the icon
// it has (none: the caller draws one later), never taking the focus.
QToolButton *make_tool_button(VyrToolBar *bar, const char *name, const QIcon &icon, const QString &tip, bool toggle)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setCheckable(toggle);
    if (!icon.isNull())
        button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    // Comes after the icon and its size, on which the hint depends. What is set later, such as the
    // help button's text, does not widen the button any more.
    button->setFixedSize(button->sizeHint());
    bar->addWidget(button);
    return button;
}

QToolButton *make_tool_button(VyrToolBar *bar, const char *name, const char *const *xpm, const QString &tip)
{
    return make_tool_button(bar, name, QIcon(QPixmap(xpm)), tip, false);
}

bool has_dock_layout(const QMainWindow *window)
{
    // Direct children are enough: QMainWindow makes its bars and docks its own children, and one
    // nested in the content has no part in saveState.
    return !window->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly).isEmpty() ||
        !window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

} // namespace

// --- VyrToolBar -------------------------------------------------------------------

VyrToolBar::VyrToolBar(QWidget *parent) : QToolBar(parent)
{
    // saveState and restoreState match bars by object name, so a changed name makes stored layouts
    // miss this bar.
    setObjectName(QStringLiteral("tool_bar"));
    setMovable(false);
    setFloatable(false);
    setFocusPolicy(Qt::NoFocus);
    // Hidden only with its window: no entry in the window's context menu.
    toggleViewAction()->setEnabled(false);
    toggleViewAction()->setVisible(false);
}

VyrToolBar::~VyrToolBar()
{
    // The bar's own teardown would take each widget out of the window with
    // setParent(nullptr), and each such move walks the focus chain of the
    // whole main window: closing n windows would take time in n squared.
    // Deleted here, a widget only unlinks itself. Only the widgets added to
    // the bar go so; its own parts are the bar's to delete.
    for (QAction *action : actions())
        if (auto *holder = qobject_cast<QWidgetAction *>(action))
            delete holder->defaultWidget();
}

void VyrToolBar::childEvent(QChildEvent *event)
{
    QToolBar::childEvent(event);
    // Checked once the children are built and the bar has mapped its own
    // widgets, in one call for all that came until then (a call each would
    // pile up in the event queue while many windows are made at once).
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType() && !m_children_pending) {
        m_children_pending = true;
        QMetaObject::invokeMethod(this, [this] { take_children(); }, Qt::QueuedConnection);
    }
}

void VyrToolBar::take_children()
{
    // Cleared before the walk, so that a child added from here on can post a call again.
    m_children_pending = false;
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        take_child(child);
}

void VyrToolBar::take_child(QWidget *child)
{
    // Qt gives the bar's internal parts, such as its extension button, names that start with qt_;
    // they are not content. The parent is checked because a child may have moved elsewhere between
    // its event and this queued call.
    if (!child || child->parentWidget() != this || child->isWindow() ||
        child->objectName().startsWith(QLatin1String("qt_")))
        return;
    // A widget that came through addWidget already has its action; adding it again would give it a
    // second one.
    for (QAction *action : actions())
        if (widgetForAction(action) == child)
            return;
    addWidget(child);
    // A child made under a parent that is already visible stays hidden until it is shown itself.
    // With a hidden bar, showing the bar does it.
    if (isVisible())
        child->show();
}

void VyrToolBar::add_separator()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMinimumWidth(2);
    // Gives the line an action, by which the destructor finds it and take_child knows that it is
    // already placed.
    addWidget(line);
}

// One object speaks for the whole window list, so a listener connects once and not per window. It
// is made on the first call, whichever window or listener comes first.
VyrDataWindowNotification *data_window_notification()
{
    static VyrDataWindowNotification notification;
    return &notification;
}

// --- VyrDataWindow: construction and the window list -----------------------------------

VyrDataWindow::VyrDataWindow(const char *class_key, QWidget *parent)
    : QMainWindow(nullptr), m_class_key(class_key ? class_key : "")
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromLatin1(m_class_key.c_str()));

    QObject *receiver = DataWindowTypeInfo::message_receiver();
    connect_if_slot(this, "signal_log_message_info(QString)", receiver, "log_message_info(QString)");
    connect_if_slot(this, "signal_log_message_warning(QString)", receiver, "log_message_warning(QString)");
    connect_if_slot(this, "signal_log_message_error(QString)", receiver, "log_message_error(QString)");

    // The lowest number from 1 up that no window of the class has, in one
    // walk over the windows (a lookup per number tried took n squared).
    std::unordered_set<int> taken;
    for (VyrDataWindow *w = first_window(); w; w = w->next_window())
        if (w->m_class_key == m_class_key)
            taken.insert(w->m_index);
    // With 1, 2 and 4 taken the window gets 3. It joins the list further down, so its own initial
    // number is not among those taken.
    while (taken.count(m_index))
        ++m_index;

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    m_main_layout = new QVBoxLayout(content);
    m_main_layout->setContentsMargins(1, 1, 1, 1);
    setCentralWidget(content);

    m_tool_bar = new VyrToolBar(this);
    addToolBar(Qt::TopToolBarArea, m_tool_bar);

    m_status_label = new QLabel(tr("Status: Offline"), this);
    m_status_label->setObjectName(QStringLiteral("status_label"));
    m_status_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_status_label->setFixedHeight(m_status_label->sizeHint().height());
    // The width stays that of the offline text plus 10 when the label changes to online or paused,
    // so the info label beside it does not move.
    m_status_label->setFixedWidth(m_status_label->sizeHint().width() + 10);
    m_info_label = new QLabel(this);
    m_info_label->setObjectName(QStringLiteral("info_label"));
    m_info_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_info_label->setFixedHeight(m_status_label->sizeHint().height());
    statusBar()->addWidget(m_status_label);
    statusBar()->addWidget(m_info_label, 1);
    statusBar()->setSizeGripEnabled(false);
    // The line starts hidden; hide_status_line(false) brings it up.
    statusBar()->hide();

    if (VyrShellServices *shell = shell_services())
        connect_if_slot(this, "activate_help_context(QString)", shell->main_window(), "activate_help_context(QString)");

    // The class key doubles as the source text of the translation. Without one, translate returns
    // the key itself, and the third window of a class is titled with the key and 3.
    setCaption(QCoreApplication::translate("VyrMain", m_class_key.c_str()) + QLatin1Char(' ') +
               QString::number(m_index));

    // Listed before the notification, so that a listener walking from first_window finds the new
    // window. It has no frame yet at that moment.
    s_open_windows.push_back(this);
    emit data_window_notification()->window_list_changed();
    // The base class was given no parent; the window is placed here, once its bars, labels and
    // caption exist.
    enter_workspace(parent);
}

void VyrDataWindow::enter_workspace(QWidget *parent)
{
    if (auto *area = qobject_cast<QMdiArea *>(parent)) {
        // addSubWindow wraps the window in a new frame. Both carry WA_DeleteOnClose, so that
        // closing does not leave an empty frame object behind in the area.
        area->addSubWindow(this)->setAttribute(Qt::WA_DeleteOnClose);
        watch_sub_window();
    } else if (parent) {
        // A QMainWindow is a top-level window by its type flag; with the type bits cleared it
        // becomes an ordinary child inside the parent. Without a parent it stays top-level.
        setParent(parent, windowFlags() & ~Qt::WindowType_Mask);
    }
}

VyrDataWindow::~VyrDataWindow()
{
    // The derived part of the object is already destroyed here, so a virtual call made by a
    // connected slot reaches this class's version.
    emit configuration_changed();
    s_open_windows.remove(this);
    // Sent after the removal, so that listeners rebuilding their view no longer meet this window.
    emit data_window_notification()->window_list_changed();
}

VyrDataWindow *find_window(const char *class_key, int index)
{
    if (!class_key)
        return nullptr;
    // Numbers count per class, so both have to match; the first match in list order is returned.
    for (VyrDataWindow *w = first_window(); w; w = w->next_window())
        if (w->index() == index && w->class_key() == class_key)
            return w;
    return nullptr;
}

VyrDataWindow::OpenWindows VyrDataWindow::s_open_windows;

VyrDataWindow *first_window()
{
    return VyrDataWindow::s_open_windows.first();
}

QMdiSubWindow *VyrDataWindow::sub_window() const
{
    // Read from the parent on each call instead of being stored, so it follows detaching and
    // attaching by itself. Null when the window is detached or sits in a plain parent.
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

// Lets callers treat both placements alike: the widget returned is the one that is moved,
// maximised or minimised.
QWidget *VyrDataWindow::frame() const
{
    if (QMdiSubWindow *sub = sub_window())
        return sub;
    return const_cast<VyrDataWindow *>(this);
}

QMargins VyrDataWindow::frame_margins() const
{
    QMdiSubWindow *sub = sub_window();
    if (!sub)
        return QMargins();
    // The margins depend on the style, which a frame not shown yet may not have taken on.
    sub->ensurePolished();
    return sub->contentsMargins();
}

void VyrDataWindow::fit_frame_to(const QSize &window_size)
{
    // The size given is the window's, without the frame. With margins of 4 left, right and below
    // and 24 above, a window of 400 x 300 gets a frame of 408 x 328.
    resize(window_size);
    if (QMdiSubWindow *sub = sub_window())
        sub->resize(window_size.grownBy(frame_margins()));
}

// Belongs after each addSubWindow, which makes a new frame; without the filter, eventFilter would
// miss that frame being maximised or minimised.
void VyrDataWindow::watch_sub_window()
{
    if (QMdiSubWindow *sub = sub_window())
        sub->installEventFilter(this);
}

// --- Tool bar and content ------------------------------------------------------------

void VyrDataWindow::create_standard_tool_buttons()
{
    // The constructor does not call this, so m_has_log_button can be set first. Until it has run
    // the button pointers are unset, which is why startup, stop and is_paused test them.
    if (m_has_log_button) {
        m_log_button =
            make_tool_button(m_tool_bar, "log_to_file_button", log_to_file_xpm,
                             tr("<p><h3>Log to File</h3>Opens a dialog for setting up the Log to File function.</p>"));
        connect(m_log_button, &QToolButton::clicked, this, &VyrDataWindow::open_log_to_file_dialog);
        m_tool_bar->add_separator();
    }
    m_properties_button = make_tool_button(
        m_tool_bar, "properties_button", window_properties_xpm,
        tr("<p><h3>Window Properties</h3>Opens the dialog for setting the window title and update rate.</p>"));
    connect(m_properties_button, &QToolButton::clicked, this, &VyrDataWindow::open_properties_dialog);
    m_pause_button =
        make_tool_button(m_tool_bar, "pause_button", pause_xpm,
                         tr("<p><h3>Pause</h3>Stops updating the window contents during measurement.</p>"));
    // The helper makes a plain button; this one has to latch, as is_paused reads the pause state
    // from it.
    m_pause_button->setCheckable(true);
    connect(m_pause_button, &QToolButton::toggled, this, &VyrDataWindow::signal_pause);
    m_help_button = make_tool_button(m_tool_bar, "help_button", help_xpm, tr("Help"));
    m_help_button->setText(tr("Help"));
    connect(m_help_button, &QToolButton::clicked, this, &VyrDataWindow::signal_help_context);
    m_pause_button->setChecked(false);
    // Pausing belongs to a measurement: startup enables the button, stop releases and disables it.
    m_pause_button->setEnabled(false);
}

void VyrDataWindow::insert_tool_widget(QWidget *widget)
{
    // Position 0 puts the widget above what the layout already holds, so of two inserted the later
    // one is on top. 50 is its stretch factor, its share of the spare height against the others.
    m_main_layout->insertWidget(0, widget, 50);
}

void VyrDataWindow::hide_status_line(bool hide)
{
    statusBar()->setVisible(!hide);
}

bool VyrDataWindow::is_paused() const
{
    // The button itself holds the state; a window without one counts as not paused.
    return m_pause_button && m_pause_button->isChecked();
}

void VyrDataWindow::setCaption(const QString &text)
{
    setWindowTitle(text);
    if (m_tool_bar)
        m_tool_bar->setWindowTitle(QStringLiteral("Toolbar <") + text + QLatin1Char('>'));
}

QString VyrDataWindow::description_text() const
{
    // The result is rich text, so a caption such as a<b is escaped to keep it from being read as a
    // tag. Each piece has its own arg call, so a %1 inside a caption is not filled by a later
    // value.
    return tr("<h3>Window \"%1\"</h3>").arg(caption().toHtmlEscaped()) +
        tr("<p>Belongs to class \"%1\".</p>").arg(QString::fromLatin1(m_class_key.c_str()).toHtmlEscaped()) +
        tr("<p>Update interval: %1 ms</p>").arg(m_update_rate);
}

// --- Measurement -------------------------------------------------------------------------

void VyrDataWindow::set_update_rate(int ms)
{
    m_update_rate = ms;
    // Before start the rate is just stored; afterwards the timer is replaced, so that the new rate
    // counts at once.
    if (m_started)
        restart_timer();
}

void VyrDataWindow::restart_timer()
{
    // The old timer goes before its id is overwritten. Otherwise it would run on with an id that
    // timerEvent no longer recognises and that nothing could stop.
    if (m_timer_active)
        killTimer(m_timer_id);
    m_timer_id = 0;
    m_timer_active = false;
    // A rate of 0 or less leaves the window without a timer, though it still counts as started,
    // and a later positive rate starts one.
    if (m_update_rate < 1)
        return;
    // A rate below min_update_interval runs at that minimum, while m_update_rate keeps the value
    // asked for, which the dialog shows and the configuration stores.
    m_timer_interval = std::max(m_update_rate, min_update_interval);
    m_timer_id = startTimer(m_timer_interval);
    m_timer_active = true;
}

void VyrDataWindow::startup()
{
    // Set before state_changed, which so finds the window running. From here on closeEvent refuses
    // to close it.
    m_running = true;
    state_changed();
    if (m_pause_button)
        m_pause_button->setEnabled(true);
    // Logging cannot be set up during a measurement; stop unlocks the button again.
    if (m_log_button)
        m_log_button->setEnabled(false);
    if (m_extra_tool_widget)
        m_extra_tool_widget->setEnabled(m_extra_enable);
    m_status_label->setText(tr("Status: Online"));
}

void VyrDataWindow::start()
{
    m_started = true;
    restart_timer();
}

void VyrDataWindow::stop()
{
    if (m_timer_active)
        killTimer(m_timer_id);
    // One last update without the timer, so that values that came in since the last tick are still
    // handled. The window still counts as running, and a paused one as paused, during this call.
    update_signals();
    m_started = false;
    m_running = false;
    m_timer_id = 0;
    m_timer_active = false;
    if (m_pause_button) {
        // In a paused window this emits toggled, and signal_pause writes the online text and calls
        // state_changed. The offline text therefore has to be set further down, after this.
        m_pause_button->setChecked(false);
        m_pause_button->setEnabled(false);
    }
    if (m_log_button)
        m_log_button->setEnabled(true);
    if (m_extra_tool_widget)
        m_extra_tool_widget->setEnabled(false);
    m_status_label->setText(tr("Status: Offline"));
    state_changed();
}

void VyrDataWindow::signal_pause()
{
    // The timer keeps running in a pause and goes on calling update_signals; what a paused window
    // still does there is up to that method.
    m_status_label->setText(is_paused() ? tr("Status: Paused") : tr("Status: Online"));
    state_changed();
}

void VyrDataWindow::timerEvent(QTimerEvent *event)
{
    // Other timers of the object have different ids and go on to the base class. The flag keeps an
    // id of 0, which stands for no timer, from being compared.
    if (m_timer_active && event->timerId() == m_timer_id)
        update_signals();
    else
        QMainWindow::timerEvent(event);
}

void VyrDataWindow::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // An ignored close also holds back WA_DeleteOnClose, so the window is not deleted during a
        // measurement. The QMdiSubWindow asks its widget before it closes and stays open with it.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void VyrDataWindow::close_window()
{
    m_open = false;
    // Inside a workspace the frame closes, and with it the window.
    if (QMdiSubWindow *sub = sub_window())
        sub->close();
    else
        close();
}

// --- Help and messages ---------------------------------------------------------------------

void VyrDataWindow::signal_help_context()
{
    emit activate_help_context(m_help_key);
}

void VyrDataWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        // Does the same as the help button. The event stays accepted, so F1 does not travel on to
        // the parent.
        signal_help_context();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void VyrDataWindow::info(const QString &text)
{
    emit signal_log_message_info(caption() + QStringLiteral(": ") + text);
}

void VyrDataWindow::warning(const QString &text)
{
    // The caption alone goes through arg; the text is appended afterwards, so a %1 in a message
    // stays as it is.
    emit signal_log_message_warning(tr("Warning in %1: ").arg(caption()) + text);
}

void VyrDataWindow::error(const QString &text)
{
    emit signal_log_message_error(tr("Error in %1: ").arg(caption()) + text);
}

// --- Properties ---------------------------------------------------------------------------------

void VyrDataWindow::open_properties_dialog()
{
    auto *dialog = new VyrWindowProperties(this, "window_properties");
    dialog->setWindowTitle(tr("%1 Properties").arg(caption()));
    dialog->set_title(caption());
    dialog->set_identifier(m_window_identifier);
    dialog->set_update_rate(m_update_rate);
    bool changed = false;
    if (dialog->exec() == QDialog::Accepted) {
        // Compared value by value, so that accepting the dialog with nothing altered does not
        // report a changed configuration.
        if (dialog->title() != caption()) {
            setCaption(dialog->title());
            changed = true;
        }
        if (dialog->identifier() != m_window_identifier) {
            m_window_identifier = dialog->identifier();
            changed = true;
        }
        if (dialog->update_rate() != m_update_rate) {
            // Goes through the setter, since a running timer has to be restarted for the new rate.
            set_update_rate(dialog->update_rate());
            changed = true;
        }
    }
    delete dialog;
    // One signal covers up to three changes, sent when the window has taken them all.
    if (changed)
        emit configuration_changed();
}

// --- Signals of the display list -------------------------------------------------------------------

void VyrDataWindow::open_signal_dialog()
{
    open_signal_select_dialog(this, false, nullptr, 1, 0)->show();
}

void VyrDataWindow::insert_signal(const QString &interface_id, const QString &signal_name)
{
    VyrSignalDisplayList *list = signal_display_list();
    if (!list)
        return;
    VyrSignalIf *signal_if = find_signal_if_by_id(interface_id.toLatin1().constData());
    if (!signal_if)
        return;
    SignalRecord *signal = nullptr;
    if (VyrSignalList *signals_of_if = signal_if->signal_list())
        signal = signals_of_if->find(signal_name.toLatin1().constData());
    // An unknown interface adds nothing, but a name the interface does not have still gets an
    // entry, with a null signal.
    SignalDisplayEntry *entry = list->append_signal(signal);
    // Added while the measurement runs: followed from now on, as the
    // window's startup follows the signals it holds before.
    if (running() && signal && signal->owner())
        signal->owner()->add_signal_listener(entry, signal);
}

int VyrDataWindow::remove_signal(const QString &interface_id, const QString &signal_name)
{
    VyrSignalDisplayList *list = signal_display_list();
    if (!list)
        return 0;
    const QByteArray id = interface_id.toLatin1();
    const QByteArray name = signal_name.toLatin1();
    int removed = 0;
    // Each removal starts the walk again: removing changes the list.
    for (bool found = true; found;) {
        found = false;
        for (SignalDisplayEntry *entry : list->entries()) {
            SignalRecord *signal = entry->signal();
            // Entries without a signal, a name or an owner cannot match. The name is compared
            // before make_id is called, so the id is built just for entries whose name fits.
            if (!signal || !signal->name() || name != signal->name() || !signal->owner() ||
                id != signal->owner()->make_id().c_str())
                continue;
            list->remove_entry(entry);
            ++removed;
            found = true;
            break;
        }
    }
    return removed;
}

void VyrDataWindow::signal_changed(const QString &interface_id, const QString &signal_name)
{
    VyrSignalDisplayList *list = signal_display_list();
    if (!list)
        return;
    const QByteArray id = interface_id.toLatin1();
    const QByteArray name = signal_name.toLatin1();
    // Several entries may show the same signal, so the walk does not stop at the first match. It
    // sets a flag in the entries and takes none out of the list, so it needs no restart.
    for (SignalDisplayEntry *entry : list->entries()) {
        SignalRecord *signal = entry->signal();
        if (signal && signal->name() && name == signal->name() && signal->owner() &&
            id == signal->owner()->make_id().c_str())
            entry->set_signal_flag((signal->flags() & 0x1) != 0);
    }
}

void VyrDataWindow::remove_interface(const QString &interface_id)
{
    VyrSignalDisplayList *list = signal_display_list();
    if (!list)
        return;
    const QByteArray id = interface_id.toLatin1();
    // The interface and its signals go away: the use counts are left alone.
    for (bool found = true; found;) {
        found = false;
        for (SignalDisplayEntry *entry : list->entries()) {
            SignalRecord *signal = entry->signal();
            // The owner alone decides, so entries of the interface go whatever their signal is
            // called, while those without a signal stay. The id is asked of the owner, so this has
            // to run while the interface still exists.
            if (signal && signal->owner() && id == signal->owner()->make_id().c_str()) {
                list->remove_entry(entry, false);
                found = true;
                break;
            }
        }
    }
}

// --- Configuration ------------------------------------------------------------------------------------

QtbConfigGroup *VyrDataWindow::write_base_configuration(QtbConfig *config)
{
    // Brings the geometry up to date first. For a maximised or minimised window in a workspace it
    // leaves the rectangle from before that state, which is then what gets stored.
    store_normal_geometry();
    QtbConfigGroup *group = config->add_group(m_class_key.c_str());
    group->write_rect("geometry", m_normal_geometry);
    group->write_string("title", caption());
    // Read in preference to the plain title, which serves groups that lack this entry.
    group->write_string_utf8("title_utf8", caption());
    group->write_string("wid", m_window_identifier);
    group->write_int("update_rate", m_update_rate);
    group->write_int("index", m_index);
    group->write_bool("startup_hidden", m_startup_hidden);
    // One saved state holds the tool bars and dock windows of both dock areas.
    if (has_dock_layout(this))
        group->write_string("top_dock_config", QString::fromLatin1(saveState().toBase64()));
    // What the frame reports at this moment, stored beside the tracked flags;
    // read_base_configuration takes up the tracked ones.
    group->write_bool("maximized_qt", frame()->isMaximized());
    group->write_bool("minimized_qt", frame()->isMinimized());
    group->write_bool("maximized", m_maximized);
    group->write_bool("minimized", m_minimized);
    group->write_bool("detached", m_detached);
    group->write_int("workspace_id", m_workspace_id);
    return group;
}

int VyrDataWindow::read_base_configuration(QtbConfigGroup *group)
{
    if (!group)
        return 0;
    // The current values serve as defaults here and for the titles and the identifier, so an entry
    // missing from the group leaves them as they were.
    m_update_rate = group->read_int("update_rate", m_update_rate);
    m_index = group->read_int("index", 0);
    const QString title = group->read_string("title", caption());
    const QString title_utf8 = group->read_string_utf8("title_utf8", title);
    m_window_identifier = group->read_string("wid", m_window_identifier);

    QWidget *placed = frame();
    const QPoint frame_position = placed->parentWidget() && placed != this ? placed->pos() : pos();
    const QRect geometry = group->read_rect("geometry", QRect(frame_position, size()));
    m_normal_geometry = geometry;
    // Reverses store_normal_geometry, which keeps the frame's width but the window's height. A
    // stored 408 x 300 with side margins of 4 makes the window 400 x 300, and fit_frame_to brings
    // the frame back to 408 wide.
    if (QMdiSubWindow *sub = sub_window()) {
        // The frame keeps the stored position and width, the window the height.
        fit_frame_to(QSize(geometry.width() - frame_margins().left() - frame_margins().right(), geometry.height()));
        sub->move(geometry.topLeft());
    } else {
        resize(geometry.size());
        move(geometry.topLeft());
    }
    m_startup_hidden = group->read_bool("startup_hidden", false);
    // Taken into the members alone: the window is placed at its normal geometry and not maximised
    // or minimised by this method.
    m_maximized = group->read_bool("maximized", false);
    m_minimized = group->read_bool("minimized", false);
    setCaption(title_utf8);
    const QString dock_state = group->read_string("top_dock_config", QString());
    // The state was written as Base64, which is plain ASCII, so the way through Latin-1 loses
    // nothing. A group without one leaves the bars where they are.
    if (!dock_state.isEmpty())
        restoreState(QByteArray::fromBase64(dock_state.toLatin1()));
    return 0;
}

// --- Geometry, states, detach and attach -------------------------------------------------------------

void VyrDataWindow::store_normal_geometry()
{
    if (m_detached) {
        // A detached window has no frame object, so its own position and size are taken, whatever
        // its state.
        m_normal_geometry = QRect(pos(), size());
        return;
    }
    QMdiSubWindow *sub = sub_window();
    // While one of the flags is set the last normal rectangle is kept. That is why
    // window_state_changed calls this before it sets them.
    if (!sub || m_maximized || m_minimized)
        return;
    // A mixed rectangle: position and width of the frame, height of the window.
    // read_base_configuration relies on exactly this mix.
    m_normal_geometry = QRect(sub->pos(), QSize(sub->width(), height()));
}

void VyrDataWindow::window_state_changed(Qt::WindowStates states)
{
    // Maximised is tested first, so a window with both bits set counts as maximised. Going from
    // one state to the other in a workspace keeps the stored rectangle, since the old flag is
    // still set when it is looked at.
    if (states & Qt::WindowMaximized) {
        store_normal_geometry();
        m_maximized = true;
        m_minimized = false;
    } else if (states & Qt::WindowMinimized) {
        store_normal_geometry();
        m_minimized = true;
        m_maximized = false;
    } else {
        // Read before the flag is cleared. A return from maximised also clears the flag of the
        // other attached windows with the same workspace id; a return from minimised leaves theirs
        // alone.
        const bool was_maximized = m_maximized;
        m_maximized = false;
        m_minimized = false;
        // The workspace restores its maximised windows together.
        if (was_maximized && !m_detached)
            for (VyrDataWindow *w = first_window(); w; w = w->next_window())
                if (w != this && !w->m_detached && w->m_workspace_id == m_workspace_id)
                    w->m_maximized = false;
    }
}

namespace {

// Activating a window changes its state as well; only maximising,
// minimising and restoring count here.
bool size_state_changed(QEvent *event, Qt::WindowStates now)
{
    if (event->type() != QEvent::WindowStateChange)
        return false;
    const Qt::WindowStates size_states = Qt::WindowMaximized | Qt::WindowMinimized;
    // The event carries just the old state, so the caller passes the new one. A maximised window
    // that becomes active differs in the active bit alone, which the mask removes, and gives
    // false.
    return (static_cast<QWindowStateChangeEvent *>(event)->oldState() & size_states) != (now & size_states);
}

} // namespace

bool VyrDataWindow::event(QEvent *event)
{
    // In a workspace the frame has the state and eventFilter sees it; testing m_detached keeps the
    // window's own events from being taken for it.
    if (m_detached && size_state_changed(event, windowState()))
        window_state_changed(windowState());
    return QMainWindow::event(event);
}

bool VyrDataWindow::eventFilter(QObject *watched, QEvent *event)
{
    QMdiSubWindow *sub = sub_window();
    // The frame's event is observed, not consumed: it goes on through the base class.
    if (watched == sub && size_state_changed(event, sub->windowState()))
        window_state_changed(sub->windowState());
    return QMainWindow::eventFilter(watched, event);
}

void VyrDataWindow::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, as when a window is restored from the task
    // bar. A show() by the program does not announce the list here.
    if (event->spontaneous())
        emit data_window_notification()->window_list_changed();
    QMainWindow::showEvent(event);
}

void VyrDataWindow::hideEvent(QHideEvent *event)
{
    if (event->spontaneous())
        emit data_window_notification()->window_list_changed();
    QMainWindow::hideEvent(event);
}

void VyrDataWindow::detach_from_workspace()
{
    if (m_detached)
        return;
    // Icon, visibility and size are read before the window leaves its frame, because changing the
    // parent hides it and its size may change on the way.
    const QIcon icon = windowIcon();
    QMdiSubWindow *sub = sub_window();
    const bool visible = sub ? sub->isVisible() : isVisible();
    const QSize window_size = size();
    QWidget *main = shell_services() ? shell_services()->main_window() : nullptr;
    if (sub) {
        // The filter goes first, so that the frame being dismantled no longer reports states. The
        // window then has to be out of the frame before that is deleted, or it would be deleted as
        // its child.
        sub->removeEventFilter(this);
        sub->setWidget(nullptr);
        if (QMdiArea *area = sub->mdiArea())
            area->removeSubWindow(sub);
        sub->deleteLater();
    }
    // Qt::Window keeps it top-level although it has a parent. The main window, when there is one,
    // then owns it.
    setParent(main, Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(window_size);
    move(50, 50);
    if (visible)
        show();
    m_detached = true;
    setWindowIcon(icon);
    // Stands for no workspace, until attach_to_workspace sets the id of the active one.
    m_workspace_id = -1;
}

void VyrDataWindow::attach_to_workspace()
{
    VyrShellServices *shell = shell_services();
    // The conditions are tested before anything is changed, so without an active workspace the
    // window stays detached as it was.
    if (!m_detached || !shell || !shell->main_window())
        return;
    QMdiArea *area = shell->active_workspace_widget();
    if (!area)
        return;
    const bool visible = isVisible();
    const QSize window_size = size();
    QMdiSubWindow *sub = area->addSubWindow(this);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    watch_sub_window();
    // Puts the size from before back, since the new frame may have given the window another one.
    fit_frame_to(window_size);
    sub->move(20, 20);
    if (visible)
        show();
    m_detached = false;
    // Decides with which windows this one is restored together in window_state_changed.
    m_workspace_id = shell->active_workspace_id();
}

QToolButton *VyrDataWindow::add_tool_button(const char *name, const QString &tip, bool toggle)
{
    return make_tool_button(m_tool_bar, name, QIcon(), tip, toggle);
}

VyrDataWindow::SearchTools VyrDataWindow::add_search_tools(const QString &label)
{
    // Puts label, field, down and up on the bar in this order and connects nothing: the caller
    // gets the widgets and does that. The buttons do not take the focus, so a click on them leaves
    // the cursor in the text field.
    SearchTools tools;
    m_tool_bar->addWidget(new QLabel(label, m_tool_bar));
    tools.text = new QLineEdit(m_tool_bar);
    tools.text->setObjectName(QStringLiteral("search_text"));
    tools.text->setToolTip(
        tr("<p><h3>Search Text</h3>Allows you to search for a text string in the message list.</p>"));
    tools.text->setMaximumWidth(120);
    m_tool_bar->addWidget(tools.text);
    tools.down = add_tool_button("search_down_button", tr("<p><h3>Search Down</h3>Search for text string.</p>"), false);
    tools.down->setArrowType(Qt::DownArrow);
    tools.up = add_tool_button("search_up_button", tr("<p><h3>Search Up</h3>Search for text string.</p>"), false);
    tools.up->setArrowType(Qt::UpArrow);
    return tools;
}

void VyrDataWindow::forward_list_keys(QKeyEvent *event, QWidget *list_view)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
        // Delivered directly and not queued, so the caller's event object can be passed on as it
        // is; the list handles the key although the focus is elsewhere.
        QCoreApplication::sendEvent(list_view, event);
        return;
    default:
        // Named with its class to bypass an override: a derived keyPressEvent can call this method
        // without being called again from here.
        VyrDataWindow::keyPressEvent(event);
    }
}
