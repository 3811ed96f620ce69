/*
 * Runs a window whose surface carries widgets that the user arranges while it is unlocked and
 * stopped, and that show signals while it runs. In editing, eventFilter catches the widgets' mouse
 * events and passes them to item_event or surface_mouse_event, which select, move and resize.
 * Loading builds hidden items through make_item, and adopt_items then shows and lists them.
 * m_items owns the items; m_selection holds plain pointers into it and has to lose an item before
 * that item is destroyed. state_changed derives the buttons, the background and the mouse tracking
 * from the lock button and running(), so it has to follow a change of either or of the file name.
 */
#include "windows/panel/vyr_panel.h"

#include "core/path_util.h"
#include "core/time_base.h"
#include "core/vyr_question.h"
#include "core/vyr_signal_if.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "settings/save_file.h"
#include "windows/panel/cnp_reader.h"
#include "windows/panel/panel_file.h"
#include "windows/panel/panel_item_type_info.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/panel_widget_properties.h"
#include "windows/panel/vyr_panel_item.h"
#include "windows/panel/vyr_panel_window.h"
#include "windows/panel/vyr_script_activation.h"
#include "windows/panel/vyr_dialog_control_properties.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontDialog>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

namespace {

// The tool buttons' icons, 16 x 16: an open folder, a disk, a grid of
// points, and a padlock closed (locked) and open (unlocked for editing).
const char *const open_xpm[] = {"16 16 4 1", "  c None", ". c #000000", "y c #FFCC00", "l c #FFFF99",
                                "                ", "                ", "  ....          ", " .llll.         ",
                                " .lllll......   ", " .llllllllll.   ", " .ll..........  ", " .l.yyyyyyyyyy. ",
                                " .l.yyyyyyyyy.  ", " ..yyyyyyyyyy.  ", " ..yyyyyyyyy.   ", " .yyyyyyyyyy.   ",
                                " ............   ", "                ", "                ", "                "};
const char *const save_xpm[] = {"16 16 4 1", "  c None", ". c #000000", "b c #2040C0", "w c #FFFFFF",
                                "                ", " .............. ", " .bb.wwwwww.bb. ", " .bb.wwwwww.bb. ",
                                " .bb.wwwwww.bb. ", " .bb.wwwwww.bb. ", " .bb........bb. ", " .bbbbbbbbbbbb. ",
                                " .bbbbbbbbbbbb. ", " .bb........bb. ", " .bb.ww...w.bb. ", " .bb.ww...w.bb. ",
                                " .bb.ww...w.bb. ", " .............. ", "                ", "                "};
const char *const grid_xpm[] = {"16 16 2 1", "  c None", ". c #000000",
                                "                ", "                ", "  .  .  .  .  . ", "                ",
                                "                ", "  .  .  .  .  . ", "                ", "                ",
                                "  .  .  .  .  . ", "                ", "                ", "  .  .  .  .  . ",
                                "                ", "                ", "  .  .  .  .  . ", "                "};
const char *const locked_xpm[] = {"16 16 3 1", "  c None", ". c #000000", "y c #D0A000",
                                  "                ", "     ......     ", "    .      .    ", "   .        .   ",
                                  "   .        .   ", "   .        .   ", "  ............  ", "  .yyyyyyyyyy.  ",
                                  "  .yyyyyyyyyy.  ", "  .yyyy..yyyy.  ", "  .yyyy..yyyy.  ", "  .yyyyyyyyyy.  ",
                                  "  .yyyyyyyyyy.  ", "  ............  ", "                ", "                "};
const char *const unlocked_xpm[] = {"16 16 3 1", "  c None", ". c #000000", "y c #D0A000",
                                    "         ...... ", "        .      .", "       .        ", "       .        ",
                                    "       .        ", "       .        ", "  ............  ", "  .yyyyyyyyyy.  ",
                                    "  .yyyyyyyyyy.  ", "  .yyyy..yyyy.  ", "  .yyyy..yyyy.  ", "  .yyyyyyyyyy.  ",
                                    "  .yyyyyyyyyy.  ", "  ............  ", "                ", "                "};

// Serves both as the key handed to the base window and as the start of the title of a panel
// without a file, such as "panel 3" for index 3.
const char class_key_text[] = "panel";

// Kept without its dot, since the file filters write "*.%1"; save_panel_to_file puts the dot in
// front where it tests or appends the extension.
const char panel_extension[] = "ui";

// This and the four functions below are the default entries of the table in desktop(). An empty
// result means the user cancelled.
QString native_save_file(QWidget *parent, const QString &start, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, VyrPanel::tr("Save Config File As"), start, filter);
}

QString native_open_file(QWidget *parent, const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

// Builds the dialog as an object, so that it can carry an object name and be held to one existing
// file. Returns a null string when cancelled.
QString native_graphic_file(QWidget *parent, const QString &caption, const char *name, const QString &start,
                            const QString &filter)
{
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setObjectName(QString::fromLatin1(name));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// font is both input and output: it preselects the dialog's font and is overwritten only on
// acceptance, so after false it still holds the caller's value.
bool native_font(QWidget *parent, const char *name, QFont &font)
{
    QFontDialog dialog(font, parent);
    dialog.setObjectName(QString::fromLatin1(name));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    font = dialog.selectedFont();
    return true;
}

// Cancelling gives an invalid QColor, which callers can tell from any real choice, black included,
// with isValid().
QColor native_color(QWidget *parent, const char *name, const QColor &start)
{
    QColorDialog dialog(start, parent);
    dialog.setObjectName(QString::fromLatin1(name));
    if (dialog.exec() != QDialog::Accepted)
        return QColor();
    return dialog.selectedColor();
}

// A name relative to the current directory when the file lies in it or
// below; others are kept absolute.
QString relative_name(const QString &name)
{
    return QFileInfo(name).isRelative() ? name : stored_chosen_path(name);
}

// The test ignores case, so "OLD.CNP" counts too. It picks the import path in load_panel_file and
// keeps such a name from being written back.
bool is_cnp(const QString &name)
{
    return name.toLower().endsWith(QLatin1String(".cnp"));
}

} // namespace

// A panel frame with controls on it.
const char *const panel_xpm[] = {"16 16 5 1",        "  c None",         ". c #000000",      "w c #FFFFFF",
                                 "r c #C00000",      "g c #008000",      "................", ".wwwwwwwwwwwwww.",
                                 ".w....w..wwwwww.", ".w.rr.w..w.gg.w.", ".w.rr.w..w.gg.w.", ".w....w..wwwwww.",
                                 ".wwwwwwwwwwwwww.", ".w..........www.", ".w.gggggggg.www.", ".w..........www.",
                                 ".wwwwwwwwwwwwww.", ".wwww....wwwwww.", ".wwww.rr.wwwwww.", ".wwww....wwwwww.",
                                 ".wwwwwwwwwwwwww.", "................"};

// One table serves all panels, built on the first call. It is handed out by reference, so
// replacing an entry changes that dialog for each panel from then on. The initialisers have to
// stay in the order in which Desktop declares its fields.
VyrPanel::Desktop &VyrPanel::desktop()
{
    static Desktop desktop{native_save_file, native_open_file, native_graphic_file, native_font, native_color};
    return desktop;
}

// Builds the tool bar first, then the surface, and calls state_changed last, because that function
// reads the buttons as well as the viewport.
VyrPanel::VyrPanel(QWidget *parent) : VyrDataWindow(class_key_text, parent)
{
    setWindowIcon(QIcon(QPixmap(panel_xpm)));
    set_update_rate(250);
    set_help_key(QStringLiteral("PanelWindow"));

    m_open_button = add_tool_button("open_button", tr("<p><h3>Open</h3>Open file with panel description.</p>"), false);
    m_save_button =
        add_tool_button("save_button", tr("<p><h3>Save</h3>Save panel description to disk file.</p>"), false);
    tool_bar()->add_separator();
    m_grid_button = add_tool_button("grid_button", tr("<p><h3>Grid</h3>Show grid.</p>"), true);
    m_lock_button =
        add_tool_button("lock_button", tr("<p><h3>Lock</h3>Lock/Unlock panel for modification.</p>"), true);
    tool_bar()->add_separator();
    // Has to come before toggled is connected below: state_changed uses m_panel_window, which is
    // not created yet at this point.
    m_grid_button->setChecked(true);
    m_open_button->setIcon(QIcon(QPixmap(open_xpm)));
    m_save_button->setIcon(QIcon(QPixmap(save_xpm)));
    m_grid_button->setIcon(QIcon(QPixmap(grid_xpm)));
    QIcon lock_icon{QPixmap(locked_xpm)};
    // The open padlock belongs to the checked state, in line with is_locked: button down means
    // unlocked for editing.
    lock_icon.addPixmap(QPixmap(unlocked_xpm), QIcon::Normal, QIcon::On);
    m_lock_button->setIcon(lock_icon);
    for (QToolButton *button : {m_open_button, m_save_button, m_grid_button, m_lock_button})
        button->setAutoRepeat(true);
    // read_panel_from_file has two overloads. The lambda picks the one that asks the user for a
    // file and drops both the checked flag of clicked and the result.
    connect(m_open_button, &QToolButton::clicked, this, [this] { read_panel_from_file(); });
    connect(m_save_button, &QToolButton::clicked, this, &VyrPanel::save_panel_to_file);
    connect(m_grid_button, &QToolButton::toggled, this, &VyrPanel::state_changed);
    connect(m_lock_button, &QToolButton::toggled, this, &VyrPanel::state_changed);
    create_standard_tool_buttons();

    m_panel_window = new VyrPanelWindow(this);
    m_panel_window->set_panel(this);
    m_panel_window->resize_contents(400, 350);
    m_panel_window->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_panel_window->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    insert_tool_widget(m_panel_window);

    setGeometry(50, 50, 480, 300);
    m_modified = false;
    // Sends the viewport's events through eventFilter, where the rubber band and clicks on
    // disabled items are handled.
    m_panel_window->viewport()->installEventFilter(this);
    m_panel_window->viewport()->setMouseTracking(true);
    // The automatic fill paints the background role that state_changed switches between editing
    // and normal display.
    m_panel_window->viewport()->setAutoFillBackground(true);
    update_title();
    state_changed();
}

VyrPanel::~VyrPanel()
{
    // The selection points into m_items without owning anything, so it is emptied before the items
    // go.
    m_selection.clear();
    // Items leave the script directory before any of them goes, since scripts
    // may still run; then they leave their signals before the widgets go,
    // with the list empty while they do.
    for (const auto &item : m_items)
        item->unregister_item();
    std::vector<std::unique_ptr<VyrPanelItem>> items = std::move(m_items);
    m_items.clear();
    items.clear();
}

// A null group gives an empty panel. The panel is returned as a plain pointer; a non-null parent
// deletes it, as usual for Qt children.
VyrDataWindow *VyrPanel::create(QWidget *parent, QtbConfigGroup *group)
{
    auto *panel = new VyrPanel(parent);
    if (group)
        panel->read_configuration(group);
    return panel;
}

// --- State ---------------------------------------------------------------------------------------

bool VyrPanel::has_panel_file() const
{
    // An imported .cnp name does not count: "" and "a.cnp" give false, "a.ui" gives true. Titles,
    // the Save button and the questions on closing rest on this difference.
    return !m_file_name.isEmpty() && !is_cnp(m_file_name);
}

// The button's sense is reversed: checked means unlocked, so a new panel, whose button starts
// unchecked, is locked.
bool VyrPanel::is_locked() const
{
    return !m_lock_button->isChecked();
}

bool VyrPanel::is_grid_on() const
{
    return m_grid_button->isChecked();
}

// The signal goes out only for a panel without a file of its own. With one, the flag alone is kept
// until a save clears it or closing asks about it. Passing false emits nothing.
void VyrPanel::set_modified(bool modified)
{
    m_modified = modified;
    if (modified && !has_panel_file())
        emit configuration_changed();
}

// Builds items from a .cnp description. The file is read completely before the panel is touched,
// so a failed read leaves name, caption and items as they were. The result of read_cnp_file is 0
// on success.
bool VyrPanel::import_cnp_file(const QString &file_name, bool interactive)
{
    CnpDescription description;
    if (read_cnp_file(file_name, description) != 0) {
        report_error(tr("Unable to open file '%1' for reading !").arg(file_name), interactive);
        return false;
    }
    set_filename(file_name);
    if (description.has_caption)
        setCaption(description.caption);
    if (description.has_panel)
        resize(description.panel_width, description.panel_height);
    std::vector<std::unique_ptr<VyrPanelItem>> items;
    for (const CnpElement &element : description.elements) {
        // An unknown kind yields null and an item may come without a widget; both are skipped, and
        // the unique_ptr frees the item at the end of this pass.
        std::unique_ptr<VyrPanelItem> item = make_item(element.item_kind());
        QWidget *widget = item ? item->widget() : nullptr;
        if (!widget)
            continue;
        const int *n = element.numbers;
        // The element's first four numbers pass through clamped_screen_rect before they reach the
        // widget, so its size and position come from the clamped rectangle and not from the raw
        // file values.
        const QRect geometry = clamped_screen_rect(n[0], n[1], n[2], n[3]);
        widget->resize(geometry.size());
        widget->move(geometry.topLeft());
        if (element.names_widget)
            widget->setObjectName(QString::fromLatin1(element.params[0]));
        // An element with the mode flag does not get its text from the description: an ElemEdit is
        // emptied instead, and its mode goes to 0 if the element asks for that. Other elements
        // with the flag stay as created.
        if (element.mode_flag()) {
            if (element.name == "ElemEdit") {
                widget->setProperty("text", QString());
                if (element.resets_mode())
                    widget->setProperty("mode", 0);
            }
        } else if (element.has_text) {
            // The property is set by name, so no widget class has to be known here. A frame shows
            // its text as "title", the others as "text".
            widget->setProperty(element.name == "ElemFrame" ? "title" : "text", element.text);
        }
        items.push_back(std::move(item));
    }
    adopt_items(std::move(items));
    state_changed();
    return true;
}

// A .cnp name fits neither branch, so the caption that import_cnp_file took from the description
// stays in place.
void VyrPanel::update_title()
{
    if (has_panel_file())
        setCaption(tr("Panel <%1>").arg(m_file_name));
    else if (m_file_name.isEmpty())
        setCaption(QStringLiteral("%1 %2").arg(QLatin1String(class_key_text)).arg(index()));
}

// An unchanged name returns at once, without a signal and without a new title. Callers that need
// either in that case have to see to it themselves, as store_in_panel_file and load_panel_file do.
void VyrPanel::set_filename(const QString &file_name)
{
    if (file_name == m_file_name)
        return;
    m_file_name = file_name;
    emit configuration_changed();
    update_title();
}

// Empties the name but leaves the items and the modified flag alone. The closing state_changed
// matters because Save is allowed again for an empty name, where it asks for a file.
void VyrPanel::clear_panel_file()
{
    m_file_name.clear();
    update_title();
    emit configuration_changed();
    state_changed();
}

void VyrPanel::store_in_panel_file()
{
    save_panel_to_file();
    // Needed besides the signal from set_filename, which is silent when the panel is saved under
    // the name it already has.
    emit configuration_changed();
    state_changed();
}

// Editing needs both an unlocked panel and a stopped measurement. While running, the lock button
// is disabled as well, so the mode cannot be switched by the user in the middle of a measurement.
void VyrPanel::state_changed()
{
    const bool edit = m_lock_button->isChecked() && !running();
    m_grid_button->setEnabled(edit);
    m_lock_button->setEnabled(!running());
    // A new panel's Save asks for its file; an imported description is never written back.
    m_save_button->setEnabled(edit && (has_panel_file() || m_file_name.isEmpty()));
    m_open_button->setEnabled(edit);
    QWidget *viewport = m_panel_window->viewport();
    // Leaving the editing mode drops the selection. Delete in panel_key_press relies on this: with
    // nothing selected it has no effect on a locked panel.
    if (!edit)
        set_selected_item(nullptr, false);
    viewport->setBackgroundRole(edit ? QPalette::Dark : QPalette::Window);
    viewport->setMouseTracking(edit);
    viewport->update();
}

// Rounds each coordinate to the nearest grid point. With a step of 10, 14 becomes 19 / 10 * 10 =
// 10 and 15 becomes 20 / 10 * 10 = 20. The steps are divisors and must not be 0.
QPoint VyrPanel::snap_to_grid(const QPoint &point) const
{
    if (!m_snap_to_grid)
        return point;
    return QPoint((point.x() + m_grid_x / 2) / m_grid_x * m_grid_x, (point.y() + m_grid_y / 2) / m_grid_y * m_grid_y);
}

// --- Items and selection ---------------------------------------------------------------------------

std::unique_ptr<VyrPanelItem> VyrPanel::make_item(const QString &type_name)
{
    // A type name that is not found gives null, which the callers test for.
    const PanelItemTypeInfo *type = PanelItemTypeInfo::find(type_name);
    return type ? make_item(type) : nullptr;
}

// type must not be null. The new item belongs to the caller and is not in m_items yet, so item_of
// does not find it and its events take the normal path until it is listed.
std::unique_ptr<VyrPanelItem> VyrPanel::make_item(const PanelItemTypeInfo *type)
{
    std::unique_ptr<VyrPanelItem> item(type->create_item(m_panel_window->viewport()));
    if (!item)
        return nullptr;
    if (QWidget *widget = item->widget()) {
        // The editing mouse handling sees the widget's events and its children's.
        widget->installEventFilter(this);
        for (QObject *child : widget->children()) {
            child->installEventFilter(this);
            // Children can be plain QObjects such as layouts; the test is what makes the cast
            // valid.
            if (child->isWidgetType())
                static_cast<QWidget *>(child)->setMouseTracking(true);
        }
        // Without tracking, Qt reports moves only while a button is held, and the cursor could not
        // show the resize zones on hovering.
        widget->setMouseTracking(true);
        widget->setSizeIncrement(m_grid_x, m_grid_y);
        widget->move(0, 0);
        // An item stays invisible until adopt_items or the insertion by number shows it, so
        // half-prepared widgets do not appear on the surface.
        widget->hide();
    }
    return item;
}

// Takes over ownership and appends to the items already listed, in the given order. The modified
// flag is not set here, since taking over loaded items is no edit by the user.
void VyrPanel::adopt_items(std::vector<std::unique_ptr<VyrPanelItem>> items)
{
    for (auto &item : items) {
        if (QWidget *widget = item->widget())
            widget->show();
        m_items.push_back(std::move(item));
    }
    m_panel_window->viewport()->update();
}

// Leaves the widget hidden at the origin and does not mark the panel as modified: placing and
// showing it is up to the caller. The panel keeps ownership of the returned item.
VyrPanelItem *VyrPanel::insert_new_item(const QString &type_name)
{
    std::unique_ptr<VyrPanelItem> item = make_item(type_name);
    if (!item)
        return nullptr;
    m_items.push_back(std::move(item));
    m_panel_window->viewport()->update();
    return m_items.back().get();
}

// Insertion as an edit: unlike the overload by type name, it places, sizes and shows the widget
// and marks the panel as modified. An unknown number gives null and changes nothing.
VyrPanelItem *VyrPanel::insert_new_item(int number)
{
    const PanelItemTypeInfo *type = PanelItemTypeInfo::at_position(number);
    std::unique_ptr<VyrPanelItem> item = type ? make_item(type) : nullptr;
    if (!item)
        return nullptr;
    if (QWidget *widget = item->widget()) {
        widget->move(snap_to_grid(m_panel_window->insertion_point()));
        if (m_snap_to_grid) {
            const QSize hint = widget->sizeHint();
            // Rounds the size hint to whole grid steps but not to zero. With a step of 10, 74
            // gives 70, while 3 gives 0 and so becomes 10. The -1 of an invalid hint also ends up
            // as one step.
            auto whole_steps = [](int size, int step) {
                const int rounded = (size + step / 2) / step * step;
                return rounded > 0 ? rounded : step;
            };
            widget->resize(whole_steps(hint.width(), m_grid_x), whole_steps(hint.height(), m_grid_y));
        }
        widget->show();
    }
    m_items.push_back(std::move(item));
    set_modified(true);
    m_panel_window->viewport()->update();
    return m_items.back().get();
}

void VyrPanel::set_selected_item_by_widget(QWidget *, bool) {}

// A null item clears the selection whatever add says; without add the item replaces the selection.
// An item is not entered twice, and the order of selecting is kept, so the front is the one
// selected first.
void VyrPanel::set_selected_item(VyrPanelItem *item, bool add)
{
    if (!item) {
        m_selection.clear();
    } else {
        if (!add)
            m_selection.clear();
        if (!is_item_selected(item))
            m_selection.push_back(item);
    }
    m_panel_window->viewport()->update();
}

bool VyrPanel::is_item_selected(VyrPanelItem *item) const
{
    return std::find(m_selection.begin(), m_selection.end(), item) != m_selection.end();
}

// Switches only the drawing of the marks; the selection itself stays. drag_to uses it to take them
// off the surface while widgets move.
void VyrPanel::show_selections(bool show)
{
    m_panel_window->set_selections_shown(show);
    m_panel_window->viewport()->update();
}

void VyrPanel::delete_selected_item()
{
    if (m_selection.empty())
        return;
    // The selection is emptied before any item goes. The pointers kept here are only compared, and
    // the items they name stay alive in removed until the loop is done.
    const std::vector<VyrPanelItem *> selected = std::move(m_selection);
    m_selection.clear();
    // Out of the list first: events that deleting a widget sends meet a
    // consistent item list.
    std::vector<std::unique_ptr<VyrPanelItem>> removed;
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (std::find(selected.begin(), selected.end(), it->get()) != selected.end()) {
            removed.push_back(std::move(*it));
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
    // Here the items and their widgets are destroyed, after both m_items and m_selection have let
    // go of them.
    removed.clear();
    set_modified(true);
    m_panel_window->viewport()->update();
}

// Edits the item at the front of the selection, even if several are selected. Accepting marks the
// panel as modified without comparing old and new values.
void VyrPanel::show_property_dialog_for_selected_item()
{
    if (m_selection.empty())
        return;
    VyrPanelItem *item = m_selection.front();
    VyrDialogControlProperties dialog(this, "item_properties");
    dialog.load_item(item);
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.apply_to_item(item);
    set_modified(true);
    m_panel_window->viewport()->update();
}

// --- Editing ---------------------------------------------------------------------------------------

void VyrPanel::set_item_cursor(VyrPanelItem *item, const QCursor &cursor)
{
    QWidget *widget = item->widget();
    if (!widget)
        return;
    widget->setCursor(cursor);
    // Children are set as well, because a child with a cursor of its own, such as a text field,
    // would otherwise go on showing that one.
    for (QObject *child : widget->children())
        if (child->isWidgetType())
            static_cast<QWidget *>(child)->setCursor(cursor);
}

// Finds what a drag from this point would do. point is in the widget's coordinates. The mode is a
// sum of bits: 1 left, 2 right, 4 top, 8 bottom; 16 moves, 0 does nothing. With set_mode an
// unselected item yields 0, which item_event takes as the sign to select it first.
void VyrPanel::update_mouse_mode(VyrPanelItem *item, const QPoint &point, bool set_mode)
{
    if (set_mode)
        m_mouse_mode = 0;
    if (!item || !item->widget() || !is_item_selected(item))
        return;
    const QSize size = item->widget()->size();
    int zone_x = m_handle_width;
    int zone_y = m_handle_width;
    // On a widget too narrow for two full handles each zone shrinks to a quarter, leaving the
    // middle for moving. With a handle width of 8, a widget 12 wide gets zones of 3.
    if (size.width() < 2 * m_handle_width)
        zone_x = std::max(1, size.width() / 4);
    if (size.height() < 2 * m_handle_width)
        zone_y = std::max(1, size.height() / 4);
    // With a width of 100 and a zone of 8, x from 0 to 7 is the left zone and from 93 to 99 the
    // right one.
    const bool left = point.x() < zone_x;
    const bool right = size.width() - point.x() < zone_x;
    const bool top = point.y() < zone_y;
    const bool bottom = size.height() - point.y() < zone_y;
    Qt::CursorShape shape = Qt::SizeAllCursor;
    // The corners are tested before the edges, since in a corner two edge flags are set and the
    // later tests would match as well.
    if ((left && top) || (right && bottom))
        shape = Qt::SizeFDiagCursor;
    else if ((right && top) || (left && bottom))
        shape = Qt::SizeBDiagCursor;
    else if (left || right)
        shape = Qt::SizeHorCursor;
    else if (top || bottom)
        shape = Qt::SizeVerCursor;
    set_item_cursor(item, QCursor(shape));
    if (set_mode) {
        // A point in the top left corner gives 1 | 4 = 5, so drag_to changes both edges. A point
        // in no zone gives 0, which the next step turns into 16 to tell moving from no mode.
        m_mouse_mode = (left ? 1 : 0) | (right ? 2 : 0) | (top ? 4 : 0) | (bottom ? 8 : 0);
        if (m_mouse_mode == 0)
            m_mouse_mode = 16;
    }
}

// Climbs from the object through its parents until it meets an item's widget, so that a click on a
// part of a compound widget finds the whole item. The climb ends at the surface, and null means
// that no item is involved.
VyrPanelItem *VyrPanel::item_of(QObject *object) const
{
    const QObject *viewport = m_panel_window->viewport();
    for (; object && object != viewport && object != m_panel_window; object = object->parent())
        for (const auto &item : m_items)
            if (item->widget() == object)
                return item.get();
    return nullptr;
}

// Lets everything pass unless the panel is unlocked and stopped, so that the widgets then work
// normally. While editing, a true result from item_event swallows the event: pressing a button
// widget selects it and does not push it.
bool VyrPanel::eventFilter(QObject *object, QEvent *event)
{
    if (!object->isWidgetType() || running() || is_locked() || object == m_panel_window)
        return VyrDataWindow::eventFilter(object, event);
    const QEvent::Type type = event->type();
    if (object == m_panel_window->viewport()) {
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
            return VyrDataWindow::eventFilter(object, event);
        // A disabled widget gets no mouse events of its own: they reach the
        // viewport, and the item under the mouse takes them here.
        const QPoint point = m_panel_window->viewport()->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPos());
        // Widget geometry is relative to the viewport, as is point, so the two compare directly.
        // Where disabled items overlap, the first in the list takes the event.
        for (const auto &item : m_items) {
            QWidget *widget = item->widget();
            if (widget && !widget->isEnabled() && widget->geometry().contains(point))
                return item_event(item.get(), event);
        }
        surface_mouse_event(static_cast<QMouseEvent *>(event));
        return false;
    }
    if (VyrPanelItem *item = item_of(object))
        return item_event(item, event);
    return VyrDataWindow::eventFilter(object, event);
}

// Draws the rubber band on the free surface and selects what it encloses on release.
void VyrPanel::surface_mouse_event(QMouseEvent *event)
{
    QWidget *viewport = m_panel_window->viewport();
    const QPoint point = viewport->mapFromGlobal(event->globalPos());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton)
            break;
        m_drag_anchor = snap_to_grid(event->globalPos());
        m_rubber_band_active = true;
        // The band starts empty. A click without a move therefore encloses no item on release and
        // just clears the selection.
        m_panel_window->set_rubber_rect(QRect(point, QSize(0, 0)));
        break;
    case QEvent::MouseButtonRelease:
        if (event->button() != Qt::LeftButton || !m_rubber_band_active)
            break;
        m_rubber_band_active = false;
        set_selected_item(nullptr, false);
        for (const auto &item : m_items) {
            QWidget *widget = item->widget();
            // The second argument asks for items strictly inside the band; one that touches its
            // border is not selected.
            if (widget && m_panel_window->rubber_rect().contains(widget->geometry(), true))
                set_selected_item(item.get(), true);
        }
        break;
    case QEvent::MouseMove:
        if (m_rubber_band_active) {
            const QPoint a = snap_to_grid(viewport->mapFromGlobal(m_drag_anchor));
            const QPoint b = snap_to_grid(point);
            // Taking minimum and maximum lets the band be drawn in any direction. QRect counts its
            // corner points as inside, hence the - 1: from 10 to 30 it covers 10 to 29, a width of
            // 20.
            m_panel_window->set_rubber_rect(QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                                  QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1)));
        }
        break;
    default:
        break;
    }
}

// Turns mouse events on an item into selecting, dragging and dialogs. Returning true keeps the
// event from the widget; false lets the widget have it too.
bool VyrPanel::item_event(VyrPanelItem *item, QEvent *event)
{
    QWidget *widget = item->widget();
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // A mode other than 0 was set while hovering over a selected item, so the press leaves
            // the selection alone and several items can be dragged together. With mode 0 the item
            // is selected first, added to the others if Ctrl is held, and the mode is found anew,
            // so the same press can start a drag.
            if (m_mouse_mode == 0) {
                set_selected_item(item, mouse->modifiers() & Qt::ControlModifier);
                update_mouse_mode(item, widget->mapFromGlobal(mouse->globalPos()), true);
            }
            if (m_mouse_mode != 0) {
                // Kept in global coordinates, because the widget moves under the mouse during the
                // drag and local ones would shift with it.
                m_drag_anchor = snap_to_grid(mouse->globalPos());
                m_dragging = true;
            }
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_dragging = false;
        return true;
    case QEvent::MouseButtonDblClick:
        show_property_dialog_for_selected_item();
        return true;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_dragging) {
            update_mouse_mode(item, widget->mapFromGlobal(mouse->globalPos()), true);
        } else if (m_mouse_mode != 0 && !(mouse->buttons() & Qt::LeftButton)) {
            // The release went elsewhere: the drag ends without a change.
            m_mouse_mode = 0;
            m_dragging = false;
        } else {
            drag_to(item, mouse->globalPos());
        }
        return true;
    }
    case QEvent::Leave:
        set_item_cursor(item, QCursor(Qt::ArrowCursor));
        return false;
    case QEvent::ContextMenu:
        m_panel_window->open_context_menu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

// Applies the distance from the last anchor, both ends snapped. With a step of 10, an anchor at
// 100 and the mouse at 117, which snaps to 120, the drag covers 20. As long as the snapped
// position stays the same nothing happens and the panel is not marked as modified.
void VyrPanel::drag_to(VyrPanelItem *item, const QPoint &global_position)
{
    const QPoint q = snap_to_grid(global_position);
    const int dx = q.x() - m_drag_anchor.x();
    const int dy = q.y() - m_drag_anchor.y();
    if (dx == 0 && dy == 0)
        return;
    show_selections(false);
    // Moving applies to the whole selection, resizing only to the item under the mouse.
    if (m_mouse_mode == 16) {
        for (VyrPanelItem *selected : m_selection)
            if (QWidget *widget = selected->widget())
                widget->move(widget->pos() + QPoint(dx, dy));
    } else if (QWidget *widget = item->widget()) {
        QRect geometry = widget->geometry();
        if (m_mouse_mode & 2)
            geometry.setWidth(geometry.width() + dx);
        // setLeft keeps the right edge in place: left 10 and width 50 with dx 10 become left 20
        // and width 40. setTop does the same for the bottom edge.
        if (m_mouse_mode & 1)
            geometry.setLeft(geometry.left() + dx);
        if (m_mouse_mode & 8)
            geometry.setHeight(geometry.height() + dy);
        if (m_mouse_mode & 4)
            geometry.setTop(geometry.top() + dy);
        widget->resize(geometry.size());
        if (m_mouse_mode & (1 | 4))
            widget->move(geometry.topLeft());
    }
    // The distance up to q is used up; without the new anchor the next move would apply it a
    // second time.
    m_drag_anchor = q;
    show_selections(true);
    set_modified(true);
}

// Works whether or not snapping is on. Positions go to the nearest grid point, sizes up to the
// next whole step: with a step of 10, x 14 becomes 10, width 41 becomes 50 and width 40 stays.
void VyrPanel::align_items_to_grid()
{
    bool changed = false;
    for (VyrPanelItem *item : m_selection) {
        QWidget *widget = item->widget();
        if (!widget)
            continue;
        const QRect before = widget->geometry();
        widget->move((before.x() + m_grid_x / 2) / m_grid_x * m_grid_x,
                     (before.y() + m_grid_y / 2) / m_grid_y * m_grid_y);
        widget->resize((before.width() + m_grid_x - 1) / m_grid_x * m_grid_x,
                       (before.height() + m_grid_y - 1) / m_grid_y * m_grid_y);
        // Reads the geometry back from the widget, which may have limited the new size, so the
        // panel counts as modified only if something really changed.
        changed = changed || widget->geometry() != before;
    }
    if (changed)
        set_modified(true);
    m_panel_window->viewport()->update();
}

void VyrPanel::enable_selected_items(bool enable)
{
    bool changed = false;
    for (VyrPanelItem *item : m_selection)
        if (QWidget *widget = item->widget()) {
            // The comparison has to come before setEnabled, or it would find no difference.
            // Disabled items can still be selected and dragged, since eventFilter picks them by
            // position.
            changed = changed || widget->isEnabled() != enable;
            widget->setEnabled(enable);
        }
    if (changed)
        set_modified(true);
}

void VyrPanel::choose_font_for_selected_items()
{
    // The dialog starts from the application's default font, not from that of a selected item; the
    // chosen font then goes to the whole selection.
    QFont font;
    if (!desktop().choose_font(this, "choose_font", font))
        return;
    for (VyrPanelItem *item : m_selection)
        if (QWidget *widget = item->widget())
            widget->setFont(font);
    set_modified(true);
}

void VyrPanel::choose_color_for_selected_items()
{
    const QColor colour = desktop().choose_color(this, "choose_fg_color", Qt::black);
    // An invalid colour means the dialog was cancelled. Black cannot stand for that, being the
    // start value and a possible choice.
    if (!colour.isValid())
        return;
    for (VyrPanelItem *item : m_selection)
        if (QWidget *widget = item->widget())
            panel_properties::write(widget, "paletteForegroundColor", colour);
    set_modified(true);
}

// --- Measurement ----------------------------------------------------------------------------------

void VyrPanel::register_signal_notifiers()
{
    // Bindings without a signal are passed over, so this has to run after startup has resolved
    // them.
    for (const auto &item : m_items) {
        for (const auto &binding : item->bindings()) {
            if (!binding->signal())
                continue;
            const QByteArray id = binding->interface_id().toLatin1();
            if (VyrSignalIf *signal_if = find_signal_if_by_id(id.constData()))
                signal_if->add_signal_listener(binding.get(), binding->signal());
        }
    }
}

// Prepares the items before the base window starts: each binding is reset and resolved, then the
// property values are loaded and the display is reset. The listeners come after the loop because
// they need the resolved signals.
void VyrPanel::startup()
{
    for (const auto &item : m_items) {
        if (VyrScriptActivationGroup *group = item->activation_group())
            group->resolve();
        for (const auto &binding : item->bindings()) {
            binding->reset();
            binding->resolve();
        }
        item->load_property_values();
        item->reset_display();
        if (item->widget())
            item->register_item();
    }
    set_selected_item(nullptr, false);
    register_signal_notifiers();
    VyrDataWindow::startup();
}

void VyrPanel::stop()
{
    // The reverse of startup: the base window stops first, then the items are unregistered, with
    // the same widget test that guarded register_item.
    VyrDataWindow::stop();
    for (const auto &item : m_items)
        if (item->widget())
            item->unregister_item();
}

void VyrPanel::update_signals()
{
    // While paused the display stays as it is and the signals are not synchronised.
    if (is_paused())
        return;
    // The time is taken once for the whole pass, so that all items are updated for the same
    // moment.
    TimeValue now;
    get_timer_time(now);
    for (const auto &item : m_items) {
        item->update_display(now);
        item->sync_signals();
    }
}

// Looks up again the bindings that match both the interface id and the signal name; one item can
// hold several of them.
void VyrPanel::signal_changed(const QString &interface_id, const QString &signal_name)
{
    for (const auto &item : m_items) {
        for (const auto &binding : item->bindings()) {
            SignalRecord *signal = binding->signal();
            if (!signal || binding->interface_id() != interface_id || binding->signal_name() != signal_name)
                continue;
            // A zero or false result of a binding's resolve is taken as success here. Action
            // entries are read the other way round: in check_actions false means not found.
            if (!binding->resolve())
                item->refresh_display();
        }
    }
}

void VyrPanel::add_interface(const QString &interface_id)
{
    // The interface list's changes are no news for the user: the debug trace only.
    debug_trace("%s: IfAdd: %s", caption().toLocal8Bit().constData(), interface_id.toLocal8Bit().constData());
    // A new interface may offer an action that was not found before, so the entries are looked up
    // again.
    check_actions();
}

void VyrPanel::interface_configuration_changed(const QString &interface_id)
{
    debug_trace("%s: IfChanged: %s", caption().toLocal8Bit().constData(), interface_id.toLocal8Bit().constData());
    check_actions();
}

// Looks up the script actions of all items again and warns about each one that is not found. Items
// without an activation group have none and are passed over.
void VyrPanel::check_actions()
{
    for (const auto &item : m_items) {
        const VyrScriptActivationGroup *group = item->activation_group();
        if (!group)
            continue;
        for (const auto &list : group->lists())
            for (const auto &entry : list->entries())
                if (!entry->resolve())
                    warning(QStringLiteral("Action ") + entry->interface_id() + QStringLiteral("::") +
                            entry->action_name() + QStringLiteral(" not found.\n"));
    }
}

void VyrPanel::remove_interface(const QString &interface_id)
{
    debug_trace("%s: IfRemove: %s", caption().toLocal8Bit().constData(), interface_id.toLocal8Bit().constData());
    for (const auto &item : m_items) {
        if (const VyrScriptActivationGroup *group = item->activation_group()) {
            for (const auto &list : group->lists())
                for (const auto &entry : list->entries())
                    if (entry->interface_id() == interface_id) {
                        // The result is not used: the removal is reported for each entry of this
                        // interface.
                        entry->resolve();
                        warning(QStringLiteral("Action ") + interface_id + QStringLiteral("::") +
                                entry->action_name() + QStringLiteral(" removed.\n"));
                    }
        }
        // Unlike the actions above, a binding is reported only if its resolve returns a true
        // value, the sense that signal_changed takes as failure.
        for (const auto &binding : item->bindings())
            if (binding->interface_id() == interface_id && binding->resolve())
                warning(QStringLiteral("Action ") + interface_id + QStringLiteral("::") + binding->signal_name() +
                        QStringLiteral(" removed.\n"));
    }
}

// --- Keys and closing ------------------------------------------------------------------------------

void VyrPanel::panel_key_press(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete)
        delete_selected_item();
    // Delete is passed on to the base window too, like any other key.
    VyrDataWindow::keyPressEvent(event);
}

void VyrPanel::keyPressEvent(QKeyEvent *event)
{
    panel_key_press(event);
}

// Returns whether closing may go on. Yes depends on the save, so a failed one keeps the window
// open; No goes on without saving; Cancel or any other answer stops it.
bool VyrPanel::save_before_close()
{
    const int answer = vyr_ask_question(
        this, tr("Warning"),
        tr("Panel has been changed.\nSave panel settings to file '%1' before closing ?\n").arg(m_file_name),
        {tr("Yes"), tr("No"), tr("Cancel")});
    if (answer == 0)
        return save_panel_to_file();
    return answer == 1;
}

// Asks only if there are unsaved changes and a panel file to put them in; otherwise it agrees at
// once.
bool VyrPanel::query_close()
{
    if (!m_modified || !has_panel_file())
        return true;
    return save_before_close();
}

void VyrPanel::closeEvent(QCloseEvent *event)
{
    // A running panel does not close. If it was started hidden it is hidden again, and the event
    // is ignored in either case.
    if (running()) {
        if (startup_hidden())
            hide();
        event->ignore();
        return;
    }
    if (m_modified && has_panel_file() && !save_before_close()) {
        event->ignore();
        return;
    }
    // Contents without a panel file would be lost, so from six items on the user is asked. Any
    // answer but the first keeps the window open.
    if (option_flag() && !has_panel_file() && m_items.size() > 5) {
        const int answer = vyr_ask_question(
            this, tr("Warning"),
            tr("Are you really sure that you want to close this Window.\nThe contents of this Panel will be lost!\n"),
            {tr("Yes, Close it"), tr("Cancel")});
        if (answer != 0) {
            event->ignore();
            return;
        }
    }
    VyrDataWindow::closeEvent(event);
}

// --- Panel file ------------------------------------------------------------------------------------

void VyrPanel::report_error(const QString &text, bool interactive)
{
    // Interactive errors wait for the user in a message box. The others go to the error output, so
    // that loading without a user's request is not held up.
    if (interactive)
        vyr_ask_question(this, tr("Error"), text, {tr("OK")}, VyrQuestionIcon::critical);
    else
        error(text + QStringLiteral("\n"));
}

// Returns true only once the file is written. A panel with a file of its own is saved without
// questions; one without a name or with an imported .cnp name has to be given a new one first.
bool VyrPanel::save_panel_to_file()
{
    QString name = m_file_name;
    if (name.isEmpty() || is_cnp(name)) {
        name = desktop().choose_save_file(this, m_file_name,
                                          tr("Config files (*.%1);;All files (*)").arg(QLatin1String(panel_extension)));
        if (name.isEmpty())
            return false;
        // "plant" becomes "plant.ui" and "Plant.UI" stays. A chosen "old.cnp" becomes
        // "old.cnp.ui", so an imported description is not overwritten.
        if (!name.toLower().endsWith(QStringLiteral(".") + QLatin1String(panel_extension)))
            name += QStringLiteral(".") + QLatin1String(panel_extension);
        name = relative_name(name);
        // Checked here because the extension may have been added after the file dialog made its
        // own check on the bare name.
        if (QFileInfo::exists(name)) {
            const int answer = vyr_ask_question(
                this, tr("Warning"), tr("File '%1' already exists.\nDo you want to overwrite it ?").arg(name),
                {tr("OK"), tr("Cancel")});
            if (answer != 0)
                return false;
        }
    }
    set_filename(name);
    QString reason;
    // save_file returns 0 on success. After a failure m_modified keeps its value, so unsaved
    // changes are still asked about on closing.
    if (save_file(name, panel_file_text(*this), &reason) != 0) {
        report_error(tr("Unable to write file '%1':\n%2").arg(name, reason), true);
        return false;
    }
    m_modified = false;
    // The name may have changed from an imported one to a panel file, for which the Save button
    // has to be enabled.
    state_changed();
    return true;
}

bool VyrPanel::read_panel_from_file()
{
    if (m_modified) {
        const int answer = vyr_ask_question(
            this, tr("Warning"), tr("Panel has been changed!\nDo you want to save before loading new configuration ?"),
            {tr("YES"), tr("No"), tr("Cancel")});
        // Cancel is answer 2, and a negative answer counts the same. No goes on to the file
        // dialog, while Yes does so only if the save succeeds.
        if (answer == 2 || answer < 0)
            return false;
        if (answer == 0 && !save_panel_to_file())
            return false;
    }
    QString name = desktop().choose_open_file(
        this, tr("Select Panel Configuration File"),
        tr("Panel files (*.%1 *.cnp);;All files (*)").arg(QLatin1String(panel_extension)));
    if (name.isEmpty())
        return false;
    name = relative_name(name);
    // Opened only to find out whether the file can be read; load_panel_file opens it again for its
    // contents.
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        report_error(tr("Unable to open file '%1' for reading !").arg(name), true);
        return false;
    }
    return load_panel_file(name, true);
}

// Loads without involving the user: there is no question about unsaved changes, and errors go to
// the error output.
bool VyrPanel::read_panel_from_file(const QString &file_name)
{
    return load_panel_file(file_name, false);
}

// Common end of both ways to load. The name and the items are taken over only after the whole file
// has parsed, so after an error this function leaves both as they were.
bool VyrPanel::load_panel_file(const QString &file_name, bool interactive)
{
    if (is_cnp(file_name))
        return import_cnp_file(file_name, interactive);
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly)) {
        report_error(tr("Unable to open file '%1' for reading !").arg(file_name), interactive);
        return false;
    }
    // A save that was killed may have cut the file: the copy of its older
    // contents is named whether or not the file still reads.
    const auto name_older_copies = [&] {
        for (const QString &copy : older_copies_of(file_name))
            warning(tr("%1: a save of it did not end; its older contents are in %2").arg(file_name, copy) +
                    QStringLiteral("\n"));
    };
    PanelFileReader reader(this);
    if (!reader.parse(file.readAll(), file_name)) {
        report_error(reader.error(), interactive);
        name_older_copies();
        return false;
    }
    set_filename(file_name);
    // set_filename returns early when the same file is loaded again; this call sets the title in
    // that case as well.
    update_title();
    adopt_items(reader.take_items());
    // Warnings do not stop the load: the items that were read are already in place.
    for (const QString &text : reader.warnings())
        warning(text + QStringLiteral("\n"));
    name_older_copies();
    state_changed();
    return true;
}
