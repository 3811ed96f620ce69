// The main window's menu bar, the menus rebuilt each time they open, the
// workspace context menu, the tool bar and show_state, which enables all of
// them by the measurement state. Every entry runs a slot of the window
// connected by function pointer, so that a renamed slot fails to compile.
// Menu items that
// carry a number (a recent file, an interface, an interface type) keep it as
// their action's data and run their menu's command with it.
#include "app/vyr_main.h"

#include "app/shell/settings_store.h"
#include "app/shell/vyr_app_state.h"
#include "app/vyr_main_widgets.h"
#include "windows/base/data_window_type_info.h"
#include "windows/base/vyr_data_window.h"
#include "windows/packet/vyr_rt_log.h"
#include "core/vyr_recent_list.h"
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_if_type.h"
#include "lib/qtservice/qtservice.h"

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {

// The number of the one item in the View menu, which minimize_data_window compares with.
constexpr int id_message_dock = 1;
// Added to a type's place in the type list. These numbers and the open windows' numbers below both
// reach create_data_window(int), so the ranges must not meet: that holds for up to 1000 types,
// 3000 to 3999.
constexpr int id_window_type_base = 3000;
constexpr int id_window_base = 4000;

// Runs the slot of the main window when the entry is chosen.
template <typename Slot> void bind(QAction *entry, VyrMain *main, Slot slot)
{
    // The window is the receiver, so the connection ends when either the entry or the window is
    // destroyed. A slot's return value, such as the bool of save_configuration, is dropped.
    QObject::connect(entry, &QAction::triggered, main, slot);
}

template <typename Slot> void bind(QToolButton *entry, VyrMain *main, Slot slot)
{
    QObject::connect(entry, &QToolButton::clicked, main, slot);
}

// The action belongs to the menu, so clearing the menu deletes it: a pointer to one from a rebuilt
// menu must not be kept. An empty key sequence means no shortcut.
template <typename Command>
QAction *add_command(QMenu *menu, const QString &text, VyrMain *main, Command command,
                     const QKeySequence &shortcut = QKeySequence())
{
    QAction *action = menu->addAction(text);
    action->setShortcut(shortcut);
    bind(action, main, command);
    return action;
}

// Runs the slot with the number of the item chosen in the menu.
template <typename Result> void bind_items(QMenu *menu, VyrMain *main, Result (VyrMain::*slot)(int))
{
    // The connection is to the menu and not to its items, so it outlasts clear() and is made once
    // for a menu that is refilled. Entries without data, such as Tile, are passed over here
    // because they have connections of their own. In the Window menu the third open window carries
    // 4002, and create_data_window gets that number.
    QObject::connect(menu, &QMenu::triggered, main, [menu, main, slot](QAction *item) {
        // The menu also hears the items of its submenus.
        if (item->data().isValid() && menu->actions().contains(item))
            (main->*slot)(item->data().toInt());
    });
}

// An item of a numbered menu.
QAction *add_item(QMenu *menu, const QString &text, int id)
{
    QAction *action = menu->addAction(text);
    action->setData(id);
    return action;
}

// Deletes the submenus an earlier build left: clearing a menu keeps them.
void clear_with_submenus(QMenu *menu)
{
    menu->clear();
    // Direct children are enough, as a deleted submenu takes its own children with it.
    qDeleteAll(menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
}

} // namespace

// Makes the fixed entries once and keeps them in m_menus, where show_state finds them; menus whose
// contents vary are connected here to a method that refills them just before they show. It has to
// run before show_state, which uses these entries without testing them.
void VyrMain::build_menus()
{
    QMenu *file = m_menus.menu_file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("menu_file"));
    m_menus.id_new = add_command(file, tr("&New Configuration"), this, &VyrMain::new_configuration,
                                 QKeySequence(Qt::CTRL + Qt::Key_N));
    m_menus.id_open = add_command(file, tr("&Open Configuration..."), this, qOverload<>(&VyrMain::load_configuration),
                                  QKeySequence(Qt::CTRL + Qt::Key_O));
    m_menus.menu_reopen = file->addMenu(tr("&Reopen..."));
    m_menus.menu_reopen->setObjectName(QStringLiteral("menu_reopen"));
    connect(m_menus.menu_reopen, &QMenu::aboutToShow, this, &VyrMain::build_reopen_menu);
    // Connected here and not in build_reopen_menu, which runs at each opening and would add
    // another connection every time.
    bind_items(m_menus.menu_reopen, this, &VyrMain::reopen_config);
    file->addSeparator();
    m_menus.id_save = add_command(file, tr("&Save Configuration"), this, &VyrMain::save_configuration,
                                  QKeySequence(Qt::CTRL + Qt::Key_S));
    m_menus.id_save_as = add_command(file, tr("Save Configuration &As..."), this, &VyrMain::save_configuration_as);
    m_menus.id_describe_config = add_command(file, tr("&Describe Configuration..."), this, &VyrMain::describe_config);
    file->addSeparator();
    m_menus.id_exit = add_command(file, tr("E&xit"), this, &QWidget::close);

    m_menus.menu_settings = menuBar()->addMenu(tr("&Settings"));
    m_menus.menu_settings->setObjectName(QStringLiteral("menu_settings"));
    connect(m_menus.menu_settings, &QMenu::aboutToShow, this, &VyrMain::build_settings_menu);

    m_menus.menu_view = menuBar()->addMenu(tr("&View"));
    m_menus.menu_view->setObjectName(QStringLiteral("menu_view"));
    connect(m_menus.menu_view, &QMenu::aboutToShow, this, &VyrMain::build_view_menu);
    bind_items(m_menus.menu_view, this, &VyrMain::minimize_data_window);

    QMenu *measure = m_menus.menu_measure = menuBar()->addMenu(tr("&Measure"));
    measure->setObjectName(QStringLiteral("menu_measure"));
    m_menus.id_compile = add_command(measure, tr("&Compile"), this, &VyrMain::compile, QKeySequence(Qt::Key_F8));
    m_menus.id_start = add_command(measure, tr("&Start"), this, &VyrMain::start, QKeySequence(Qt::Key_F5));
    m_menus.id_stop = add_command(measure, tr("Sto&p"), this, &VyrMain::stop, QKeySequence(Qt::Key_F6));
    // Off until show_state finds a measurement running.
    m_menus.id_stop->setEnabled(false);

    m_menus.menu_window = menuBar()->addMenu(tr("&Window"));
    m_menus.menu_window->setObjectName(QStringLiteral("menu_window"));
    connect(m_menus.menu_window, &QMenu::aboutToShow, this, &VyrMain::build_window_menu);
    bind_items(m_menus.menu_window, this, &VyrMain::create_data_window);

    QMenu *workspace = m_menus.menu_workspace = menuBar()->addMenu(tr("Works&pace"));
    workspace->setObjectName(QStringLiteral("menu_workspace"));
    m_menus.id_create_workspace =
        add_command(workspace, tr("&Create New Workspace"), this, qOverload<>(&VyrMain::create_new_workspace));
    m_menus.id_rename_workspace =
        add_command(workspace, tr("&Rename Current Workspace"), this, &VyrMain::rename_current_workspace);
    m_menus.id_delete_workspace =
        add_command(workspace, tr("&Delete Current Workspace"), this, &VyrMain::delete_current_workspace);
    connect(workspace, &QMenu::aboutToShow, this, &VyrMain::build_workspace_menu);

    QMenu *help = m_menus.menu_help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("menu_help"));
    // Bit n of the mask offers names[n]: a mask of 5, binary 101, gives German and Japanese. With
    // no bit set the submenu is not made at all.
    const unsigned languages = vyr_app_state().help_language_mask;
    if (languages) {
        QMenu *language = m_menus.menu_help_language = help->addMenu(tr("Language for Online Help"));
        language->setObjectName(QStringLiteral("menu_help_language"));
        bind_items(language, this, &VyrMain::set_language);
        // The order is part of the rule: an item's position here is its bit in the mask, the
        // number set_language receives and the value build_language_menu compares with
        // help_language.
        static const char *const names[4] = {"German", "English", "Japanese", "Chinese"};
        for (int code = 0; code < 4; ++code)
            if (languages & (1u << code))
                add_item(language, tr(names[code]), code)->setCheckable(true);
        connect(language, &QMenu::aboutToShow, this, &VyrMain::build_language_menu);
    }
    add_command(help, tr("&Contents"), this, &VyrMain::help_contents);
    add_command(help, tr("&About..."), this, &VyrMain::info);

    // clang-format off
    const std::pair<QAction *, const char *> named_actions[] = {
        {m_menus.id_new, "id_new"},         {m_menus.id_open, "id_open"},     {m_menus.id_save, "id_save"},
        {m_menus.id_save_as, "id_save_as"}, {m_menus.id_describe_config, "id_describe_config"},
        {m_menus.id_exit, "id_exit"},       {m_menus.id_compile, "id_compile"},
        {m_menus.id_start, "id_start"},     {m_menus.id_stop, "id_stop"},
        {m_menus.id_create_workspace, "id_create_workspace"}, {m_menus.id_rename_workspace, "id_rename_workspace"},
        {m_menus.id_delete_workspace, "id_delete_workspace"}};
    // clang-format on
    for (const auto &[action, name] : named_actions)
        action->setObjectName(QLatin1String(name));
}

// An item's number is its index in the recent list, which reopen_config uses to look the name up
// again. Refilling at each opening keeps the numbers in step with the list.
void VyrMain::build_reopen_menu()
{
    m_menus.menu_reopen->clear();
    const VyrRecentList &recent = config_lru();
    for (int i = 0; i < recent.count(); ++i)
        add_item(m_menus.menu_reopen, QString::fromLocal8Bit(recent.at(i)), i);
}

void VyrMain::build_settings_menu()
{
    QMenu *settings = m_menus.menu_settings;
    // The submenus below are made anew at each opening, so those of the last opening have to go
    // first or they would pile up as children of this menu.
    clear_with_submenus(settings);
    add_command(settings, tr("&Preferences"), this, &VyrMain::display_options_dialog);
    add_command(settings, tr("Interface List"), this, &VyrMain::show_module_list, QKeySequence(Qt::CTRL + Qt::Key_I));
    add_command(settings, tr("Trigger Settings"), this, &VyrMain::show_trigger_settings);
    settings->addSeparator();
    // The service's state is read each time the menu opens.
    QMenu *service_menu = settings->addMenu(tr("Service Control"));
    service_menu->setObjectName(QStringLiteral("menu_service_control"));
    QtService *service = QtService::instance();
    // Without a service object the menu offers the installation, just as for a service that is not
    // installed.
    if (service && service->is_installed()) {
        add_command(service_menu, tr("Remove the Vyr systemd User Service"), this, &VyrMain::service_remove);
        if (service->is_running())
            add_command(service_menu, tr("Stop Vyr Service"), this, &VyrMain::service_stop);
        else
            add_command(service_menu, tr("Start Vyr Service"), this, &VyrMain::service_start);
    } else {
        add_command(service_menu, tr("Install Vyr as a systemd User Service"), this, &VyrMain::service_install);
    }
    settings->addSeparator();
    QMenu *create_menu = settings->addMenu(tr("Create new Interface"));
    create_menu->setObjectName(QStringLiteral("menu_create_interface"));
    // This submenu is new at each opening, so unlike the fixed menus it has to be bound here each
    // time.
    bind_items(create_menu, this, &VyrMain::show_config_dialog);
    settings->addSeparator();

    int k = 0;
    // k advances for types left out of the create menu too, so the number is the type's place in
    // the full list: when the second type is not shown, the third still gets the base plus 2.
    for (const VyrSignalIfType *type = get_first_signal_if_type(); type; type = type->next(), ++k) {
        const QString type_name = QString::fromStdString(type->type_name());
        if (type->in_menu()) {
            QAction *item =
                add_item(create_menu, type_name + QLatin1Char(' ') + tr("Interface"), interface_type_menu_id_base + k);
            if (!type->enabled())
                item->setEnabled(false);
        }
        // Made for each type, even one that in_menu() keeps out of the create menu, so its
        // existing interfaces can still be reached.
        QMenu *type_menu = settings->addMenu(type_name + QLatin1Char(' ') + tr("Settings"));
        bind_items(type_menu, this, &VyrMain::show_config_dialog);
        // Counts interfaces of every type, not just the matching ones. With interfaces of types A,
        // B and A in that order, the menu for A holds positions 0 and 2. show_config_dialog
        // receives these and the type numbers alike; the two bases tell them apart.
        int position = 0;
        for (VyrSignalIf *interface = get_first_signal_if(); interface; interface = interface->next(), ++position)
            if (interface->type_name() == type->type_name())
                add_item(type_menu, QString::fromStdString(interface->name()), interface_menu_id_base + position);
        // A type without interfaces keeps its entry, greyed out.
        type_menu->setEnabled(!type_menu->isEmpty());
    }
}

void VyrMain::build_view_menu()
{
    QMenu *view = m_menus.menu_view;
    view->clear();
    // The check mark is taken from the dock at each opening, so it is right even after the dock
    // was closed by other means than this menu.
    QAction *dock = add_item(view, m_message_dock->windowTitle(), id_message_dock);
    dock->setCheckable(true);
    dock->setChecked(m_message_dock->isVisible());
    view->addSeparator();
}

// Switches the message dock between shown and hidden, and ignores any other number. It goes by the
// dock's visibility and not by the item's check mark.
void VyrMain::minimize_data_window(int id)
{
    if (id == id_message_dock)
        m_message_dock->setVisible(!m_message_dock->isVisible());
}

// Shared by the Window menu and the workspace context menu. As in the settings menu, k also counts
// the types that are skipped, so that a number stands for a place in the full type list.
void VyrMain::fill_create_window_menu(QMenu *menu)
{
    int k = 0;
    for (DataWindowTypeInfo *type = DataWindowTypeInfo::first(); type; type = type->next(), ++k) {
        if (!type->listed())
            continue;
        // A type whose three lowest flag bits are all set is listed but greyed, whereas
        // build_toolbar leaves it out: flags of 15 give 7 after the mask and grey the entry, flags
        // of 6 do not.
        QAction *action = menu->addAction(tr(type->menu_name()));
        // As the tool bar's buttons: a window opens during a measurement too.
        action->setEnabled(type->enabled() && (type->flags() & 7) != 7);
        const int id = id_window_type_base + k;
        // The number is captured by value and not stored as the action's data. With data it would
        // look like a numbered item to code such as bind_items, while this connection already runs
        // the command.
        connect(action, &QAction::triggered, this, [this, id] { create_data_window(id); });
    }
}

void VyrMain::build_window_menu()
{
    QMenu *window = m_menus.menu_window;
    clear_with_submenus(window);
    // The workspace is looked up when the entry is chosen, not when the menu is built, and nothing
    // happens if there is none.
    window->addAction(tr("&Tile"), this, [this] {
        if (m_current_workspace)
            m_current_workspace->tileSubWindows();
    });
    window->addAction(tr("&Cascade"), this, [this] {
        if (m_current_workspace)
            m_current_workspace->cascadeSubWindows();
    });
    add_command(window, tr("&Standard Layout"), this, &VyrMain::standard_layout);
    window->addSeparator();
    QMenu *create = window->addMenu(tr("Create &Window"));
    create->setObjectName(QStringLiteral("menu_create_window"));
    fill_create_window_menu(create);
    window->addSeparator();
    // The open windows of the workspace shown and the detached ones, numbered
    // by their place among all open windows.
    int k = 0;
    // k advances for windows that are not shown here as well. If the second of three open windows
    // lies in another workspace and is not detached, the items carry 4000 and 4002.
    for (VyrDataWindow *open = first_window(); open; open = open->next_window(), ++k)
        if (open->detached() || open->workspace_id() == current_workspace_id())
            add_item(window, open->caption(), id_window_base + k);
}

void VyrMain::build_workspace_menu()
{
    const bool running = measurement_running();
    // The workspace with id 0 cannot be deleted, and none can be created, renamed or deleted while
    // a measurement runs. show_state does not touch these three entries, so they are set at each
    // opening.
    m_menus.id_delete_workspace->setEnabled(current_workspace_id() != 0 && !running);
    m_menus.id_create_workspace->setEnabled(!running);
    m_menus.id_rename_workspace->setEnabled(!running);
}

void VyrMain::build_language_menu()
{
    // Compares the language code kept as the item's data, so the mark follows the present setting
    // at each opening.
    for (QAction *action : m_menus.menu_help_language->actions())
        action->setChecked(action->data().toInt() == vyr_app_state().help_language);
}

// The position is in global coordinates, as exec() expects and as the workspace's
// right_button_pressed signal delivers it.
void VyrMain::display_workspace_context_menu(const QPoint &position)
{
    const bool running = measurement_running();
    QMenu popup(this);
    popup.setObjectName(QStringLiteral("workspace_context_menu"));
    // Connected directly to the current workspace, so one has to exist when this menu is opened;
    // the Window menu's entries test for it instead.
    popup.addAction(tr("Tile"), m_current_workspace, &QMdiArea::tileSubWindows);
    popup.addAction(tr("Cascade"), m_current_workspace, &QMdiArea::cascadeSubWindows);
    add_command(&popup, tr("Standard Layout"), this, &VyrMain::standard_layout);
    popup.addSeparator();
    add_command(&popup, tr("Create new Workspace"), this, qOverload<>(&VyrMain::create_new_workspace))
        ->setEnabled(!running);
    add_command(&popup, tr("Rename current Workspace"), this, &VyrMain::rename_current_workspace)->setEnabled(!running);
    add_command(&popup, tr("Delete current Workspace"), this, &VyrMain::delete_current_workspace)
        ->setEnabled(current_workspace_id() != 0 && !running);
    popup.addSeparator();
    fill_create_window_menu(popup.addMenu(tr("Create Window")));
    popup.exec(position);
}

// Creates the tool bar on the first call and refills it on later ones, so it may be called again
// at any time, as read_window_settings does for each configuration it reads.
void VyrMain::build_toolbar()
{
    QToolBar *bar = m_tool_bar.bar;
    if (!bar) {
        bar = m_tool_bar.bar = new QToolBar(tr("Toolbar"), this);
        // saveState and restoreState know the tool bar by this name; under another name, layouts
        // already stored would no longer place it.
        bar->setObjectName(QStringLiteral("tool_bar"));
        addToolBar(Qt::TopToolBarArea, bar);
        // Stands inside the first-time branch so that rebuilding does not add a further
        // connection.
        connect(bar, &QToolBar::visibilityChanged, this, &VyrMain::build_toolbar);
    }
    // The tool bar owns its buttons' actions and separators; deleting an
    // action deletes its button.
    qDeleteAll(bar->actions());
    // addWidget wraps the button in an action of the tool bar. That action is among
    // bar->actions(), which is how the next rebuild finds and deletes the button.
    auto add_button = [this, bar](const char *name, QStyle::StandardPixmap icon, const QString &tip,
                                  const QString &label) {
        auto *button = new QToolButton(bar);
        button->setObjectName(QLatin1String(name));
        button->setAutoRaise(true);
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(tip);
        button->setText(label);
        bar->addWidget(button);
        return button;
    };
    VyrMainToolBar &buttons = m_tool_bar;
    buttons.button_new =
        add_button("button_new", QStyle::SP_FileIcon, tr("<p><h3>New</h3>Create new configuration.</p>"), tr("New"));
    bind(buttons.button_new, this, &VyrMain::new_configuration);
    buttons.button_open = add_button("button_open", QStyle::SP_DialogOpenButton,
                                     tr("<p><h3>Load</h3>Load saved configuration from disk.</p>"), tr("Open"));
    bind(buttons.button_open, this, qOverload<>(&VyrMain::load_configuration));
    buttons.button_save = add_button("button_save", QStyle::SP_DialogSaveButton,
                                     tr("<p><h3>Save</h3>Save configuration to disk.</p>"), tr("Save"));
    bind(buttons.button_save, this, &VyrMain::save_configuration);
    bar->addSeparator();
    buttons.button_interfaces =
        add_button("button_interfaces", QStyle::SP_ComputerIcon,
                   tr("<p><h3>Interfaces</h3>Displays the list of hardware interfaces.</p>"), tr("Interfaces"));
    bind(buttons.button_interfaces, this, &VyrMain::show_module_list);
    // Read at each build, so a changed setting shows after the next rebuild. True gives icons
    // alone; a missing entry counts as false and puts the text under the icon.
    setToolButtonStyle(settings_store().read_bool("DontShowToolbuttonLabels", false) ? Qt::ToolButtonIconOnly
                                                                                     : Qt::ToolButtonTextUnderIcon);
    // Buttons put in through addWidget do not take over the window's style by themselves, so it is
    // set on them one by one.
    for (QToolButton *button :
         {buttons.button_new, buttons.button_open, buttons.button_save, buttons.button_interfaces})
        button->setToolButtonStyle(toolButtonStyle());
    bar->addSeparator();
    for (DataWindowTypeInfo *type = DataWindowTypeInfo::first(); type; type = type->next()) {
        // Types that are unlisted or have all three low flag bits set get no button, so the
        // buttons can be fewer than the entries of the Create Window menu.
        if (!type->listed() || (type->flags() & 7) == 7)
            continue;
        const QString title = tr(type->title());
        auto *button = new QToolButton(bar);
        button->setObjectName(QStringLiteral("button_create_") + QString::fromStdString(type->class_key()));
        button->setAutoRaise(true);
        if (type->icon())
            button->setIcon(QIcon(QPixmap(type->icon())));
        button->setToolTip(tr("<p><h3>%1</h3>Create a new %2</p>").arg(title, title));
        button->setText(tr(type->menu_name()));
        button->setToolButtonStyle(toolButtonStyle());
        button->setEnabled(type->enabled());
        // Copied into a string that the lambda holds by value, since the button outlives the loop.
        // The tool bar names a type by its class key and needs no place number as the menus do.
        const QString key = QString::fromStdString(type->class_key());
        connect(button, &QToolButton::clicked, this, [this, key] { create_data_window(key, nullptr); });
        bar->addWidget(button);
    }
    bar->addSeparator();
    buttons.button_clear =
        add_button("button_clear", QStyle::SP_DialogResetButton,
                   tr("<p><h3>Clear Message Window</h3>Clear the contents of the message window.</p>"), tr("Clear"));
    // Goes straight to the message window and not through a slot of the main window, so
    // m_message_window has to exist before the tool bar is built.
    connect(buttons.button_clear, &QToolButton::clicked, m_message_window, &VyrRtLog::clear);
    bar->addSeparator();
    buttons.button_compile = add_button("button_compile", QStyle::SP_BrowserReload,
                                        tr("<p><h3>Compile</h3>Reload and compile all included script files into "
                                           "byte code.</p>"),
                                        tr("Compile"));
    bind(buttons.button_compile, this, &VyrMain::compile);
    buttons.button_start =
        add_button("button_start", QStyle::SP_MediaPlay,
                   tr("<p><h3>Start</h3>Start measurement and automatic window update.</p>"), tr("Start"));
    bind(buttons.button_start, this, &VyrMain::start);
    buttons.button_stop =
        add_button("button_stop", QStyle::SP_MediaStop, tr("<p><h3>Stop</h3>Stop measurement.</p>"), tr("Stop"));
    bind(buttons.button_stop, this, &VyrMain::stop);
    buttons.button_stop->setEnabled(false);
    for (QToolButton *button :
         {buttons.button_clear, buttons.button_compile, buttons.button_start, buttons.button_stop})
        button->setToolButtonStyle(toolButtonStyle());
    // Must come last: new buttons start enabled and need the present state. Until the assignments
    // above are done, the pointers from an earlier build refer to deleted buttons, so show_state
    // must not be called in between.
    show_state();
}

void VyrMain::show_state()
{
    const bool running = measurement_running();
    // Both stay false during a measurement because the interfaces are not looked at then. That is
    // why Compile needs no test of its own for a running measurement.
    bool any_active = false;
    bool any_script = false;
    if (!running)
        for (VyrSignalIf *interface = get_first_signal_if(); interface && !any_script; interface = interface->next())
            if (interface->active()) {
                any_active = true;
                // Overwritten for each active interface, but the loop ends at the first true, so a
                // found script is not lost again. With one active interface without a script and a
                // second with one, it goes from false to true and stops. Scripts of inactive
                // interfaces do not count.
                any_script = interface->has_script_file();
            }

    // The two menus are switched through their menuAction, which greys the entry that opens them.
    for (QAction *action :
         {m_menus.id_new, m_menus.id_open, m_menus.id_save, m_menus.id_save_as, m_menus.id_describe_config,
          m_menus.id_exit, m_menus.menu_reopen->menuAction(), m_menus.menu_settings->menuAction()})
        action->setEnabled(!running);
    m_menus.id_compile->setEnabled(any_script);
    m_menus.id_start->setEnabled(!running && any_active);
    m_menus.id_stop->setEnabled(running);
    const VyrMainToolBar &buttons = m_tool_bar;
    // The menus can be in use before the tool bar is first built, and then there are no buttons to
    // set.
    if (buttons.bar && buttons.button_start) {
        buttons.button_compile->setEnabled(any_script);
        buttons.button_start->setEnabled(!running && any_active);
        buttons.button_stop->setEnabled(running);
        for (QToolButton *button :
             {buttons.button_new, buttons.button_open, buttons.button_save, buttons.button_interfaces})
            button->setEnabled(!running);
    }
    // The labels are tested because this can run before the status bar has them.
    if (m_label_working_directory)
        m_label_working_directory->setText(QDir::toNativeSeparators(working_directory().absolutePath()));
    if (m_label_config_file)
        m_label_config_file->setText(get_configuration_filename());
}
