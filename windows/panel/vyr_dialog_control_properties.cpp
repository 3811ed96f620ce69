/*
 * Moves the settings of one panel item between its widget and the fields of the dialog. load_item
 * probes the widget's declared properties, fills the matching fields, and hides fields or removes
 * tab pages the widget has no use for. While the dialog is open, the slots change fields, tree
 * rows and members such as m_signal_if_id, m_fg_color and m_font; the item itself stays as it was.
 * apply_to_item then repeats the same property tests and writes the fields back. It has to follow
 * load_item for the same item, because the event rows keep pointers into that item's activation
 * lists.
 */
#include "windows/panel/vyr_dialog_control_properties.h"

#include "core/path_util.h"
#include "core/script_trigger.h"
#include "core/vyr_question.h"
#include "core/vyr_signal_if.h"
#include "script/vyr_script_runtime.h"
#include "settings/debug_trace.h"
#include "widgets/misc/qtcolorcombobox.h"
#include "windows/base/vyr_data_window.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/panel_widget_properties.h"
#include "windows/panel/vyr_panel.h"
#include "windows/panel/vyr_panel_item.h"
#include "windows/panel/vyr_script_activation.h"
#include "windows/signals/vyr_signal_select.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// A row of the two action trees: an event row of "Triggered Actions:" keeps
// its activation list; an action row (a child in either tree) names the
// interface and the action it stands for.
class ActionListItem : public QTreeWidgetItem
{
public:
    // Makes a top-level row. Event rows pass their activation list; interface rows in the tree of
    // available actions leave it null.
    ActionListItem(QTreeWidget *tree, const QString &text, VyrScriptActivationList *list = nullptr)
        : QTreeWidgetItem(tree, QStringList(text)), list(list)
    {
    }
    // Makes an action row below an event or interface row. Its text is "interface::action";
    // load_item shortens it to the action name where the parent row already shows the interface.
    ActionListItem(QTreeWidgetItem *parent, const QString &interface_id, const QString &interface_name,
                   const QString &action_name)
        : QTreeWidgetItem(parent, QStringList(interface_name + QStringLiteral("::") + action_name)),
          interface_id(interface_id), interface_name(interface_name), action_name(action_name)
    {
    }

    // Borrowed from the item's activation group, which must outlive the row. Null marks a row that
    // apply_to_item has nothing to store for.
    VyrScriptActivationList *list = nullptr;
    // This id, not the interface name, goes into the activation entry on applying. It is empty in
    // top-level rows.
    QString interface_id;
    QString interface_name;
    QString action_name;
};

// The triggers that panel events may start.
const uint32_t script_action_types[] = {ScriptTrigger::action, ScriptTrigger::internal_base,
                                        VyrScriptRuntime::script_action_type_ext};

// Looks at declared properties, inherited ones included. Dynamic properties and the names mapped
// in panel_properties are not found this way.
bool has_property(const QWidget *widget, const char *name)
{
    return widget->metaObject()->indexOfProperty(name) >= 0;
}

// For settings that make sense only as a group: one missing property rules out the whole group, so
// fields are not half loaded or half written.
bool has_all(const QWidget *widget, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (!has_property(widget, name))
            return false;
    return true;
}

// Sets the property only when the widget has it.
void set_if_present(QWidget *widget, const char *name, const QVariant &value)
{
    // Without this test, setProperty would create a dynamic property on a widget that does not
    // declare the name.
    if (has_property(widget, name))
        widget->setProperty(name, value);
}

void hide_all(std::initializer_list<QWidget *> widgets)
{
    // Hidden fields still exist and keep their contents. They are not written back because
    // apply_to_item tests for the same properties.
    for (QWidget *widget : widgets)
        widget->hide();
}

// The name of the interface with that id, else the id; then "::" and the
// signal. Empty when the first part is empty.
QString signal_text(const QString &interface_id, const QString &signal_name)
{
    QString first = interface_id;
    // An interface that is not found keeps its id in the text: id "x1" with signal "speed" shows
    // as "x1::speed", while a found interface named "Bus" shows as "Bus::speed".
    if (VyrSignalIf *signal_if = find_signal_if_by_id(interface_id.toLatin1().constData()))
        first = QString::fromStdString(signal_if->name());
    if (first.isEmpty())
        return QString();
    return first + QStringLiteral("::") + signal_name;
}

QString number_text(double value)
{
    return QString::number(value);
}

bool readable(const QString &name)
{
    // Tries a real open instead of asking for permission bits, so a missing file and a locked one
    // both count as unreadable. The file closes when the object goes out of scope.
    QFile file(name);
    return file.open(QIODevice::ReadOnly);
}

} // namespace

// Sets up validators, selection modes and connections only; nothing here depends on an item. The
// values come later from load_item.
VyrDialogControlProperties::VyrDialogControlProperties(QWidget *parent, const char *name)
    : DialogControlPropertiesBase(parent, name, true)
{
    setWindowIcon(QIcon(m_color_picture));
    setWindowIconText(tr("Control Properties"));

    // Validators restrict what the user types. Text set by load_item is shown even when it lies
    // outside these ranges.
    le_timeout->setValidator(new QIntValidator(1, 100000, le_timeout));
    le_arc_start->setValidator(new QIntValidator(0, 360, le_arc_start));
    le_arc_size->setValidator(new QIntValidator(30, 360, le_arc_size));
    for (QLineEdit *field : {le_picture_h_scale, le_picture_v_scale, le_led_value_above, le_led_value_below, le_minv,
                             le_maxv, le_default_value, le_minv_2, le_maxv_2, le_default_value_2})
        field->setValidator(new QDoubleValidator(field));
    // Single selection matters here: show_state, add_action and remove_action look at the first
    // selected row and ignore others.
    lv_triggered_actions->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_script_actions->setSelectionMode(QAbstractItemView::SingleSelection);
    // Several strings can be deleted or moved in one step, so string_move_up and string_move_down
    // have to cope with selected blocks.
    lv_string_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows start in the order of the widget's "items" property, and apply_to_item writes them in
    // the order shown. Sorting would change the stored order, so it waits for the menu entry.
    lv_string_list->setSortingEnabled(false);
    lv_string_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The rows are flagged editable, but editing starts only through string_start_rename on a
    // double click, not on a key or a second click.
    lv_string_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click toggles one row without clearing the others, so the selection works like a column of
    // check marks. apply_to_item stores the selected rows.
    lv_window_list->setSelectionMode(QAbstractItemView::MultiSelection);

    // The signal also fires when load_item removes the current page. With no page left the index
    // is -1 and widget() returns null, which tab_page_selected ignores.
    connect(tab_widget, &QTabWidget::currentChanged, this,
            [this](int index) { tab_page_selected(tab_widget->widget(index)); });
    // qOverload<> picks the add_action without arguments, which takes the selected row; the double
    // click below passes its own row instead.
    connect(pb_add_action, &QPushButton::clicked, this, qOverload<>(&VyrDialogControlProperties::add_action));
    connect(pb_remove_action, &QPushButton::clicked, this, &VyrDialogControlProperties::remove_action);
    connect(lv_triggered_actions, &QTreeWidget::itemSelectionChanged, this, &VyrDialogControlProperties::show_state);
    connect(lv_script_actions, &QTreeWidget::itemSelectionChanged, this, &VyrDialogControlProperties::show_state);
    connect(lv_script_actions, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *row) { trigger_item_double_clicked(row); });
    // clicked reports user actions only, not setChecked. load_item can therefore tick the boxes
    // without running show_state each time, and calls it once at the end.
    for (QCheckBox *box : {cb_range, cb_default_value, cb_range_2, cb_default_value_2, cb_led_value_above,
                           cb_led_value_below, cb_timeout})
        connect(box, &QCheckBox::clicked, this, &VyrDialogControlProperties::show_state);
    connect(pb_select_signal, &QPushButton::clicked, this,
            &VyrDialogControlProperties::show_signal_selection_dialog_1);
    connect(pb_select_signal_2, &QPushButton::clicked, this,
            &VyrDialogControlProperties::show_signal_selection_dialog_2);
    connect(pb_clear_signal, &QPushButton::clicked, this, &VyrDialogControlProperties::clear_signal_1);
    connect(pb_clear_signal_2, &QPushButton::clicked, this, &VyrDialogControlProperties::clear_signal_2);
    connect(pb_reset_fg_color, &QPushButton::clicked, this, &VyrDialogControlProperties::reset_fg_color);
    connect(pb_reset_font, &QPushButton::clicked, this, &VyrDialogControlProperties::reset_font);
    connect(pb_chose_fg_color, &QPushButton::clicked, this, &VyrDialogControlProperties::show_fg_color_dialog);
    connect(pb_chose_font, &QPushButton::clicked, this, &VyrDialogControlProperties::show_font_dialog);
    connect(pb_string_add, &QPushButton::clicked, this, qOverload<>(&VyrDialogControlProperties::string_add));
    connect(le_string_new, &QLineEdit::returnPressed, this, qOverload<>(&VyrDialogControlProperties::string_add));
    connect(pb_string_delete, &QPushButton::clicked, this, &VyrDialogControlProperties::string_delete);
    connect(pb_string_move_up, &QPushButton::clicked, this, &VyrDialogControlProperties::string_move_up);
    connect(pb_string_move_down, &QPushButton::clicked, this, &VyrDialogControlProperties::string_move_down);
    connect(lv_string_list, &QTreeWidget::itemSelectionChanged, this, &VyrDialogControlProperties::string_show_state);
    connect(lv_string_list, &QTreeWidget::currentItemChanged, this, &VyrDialogControlProperties::string_show_state);
    // A finished rename arrives as itemChanged. The code that adds or moves rows blocks the list's
    // signals and updates flag and buttons itself where needed.
    connect(lv_string_list, &QTreeWidget::itemChanged, this, &VyrDialogControlProperties::string_set_modified);
    connect(lv_string_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *row) { string_start_rename(row); });
    // The position is relative to the viewport, as itemAt expects, but a menu needs screen
    // coordinates. Below the last row itemAt gives null, and the menu then disables its entry for
    // the current item.
    connect(lv_string_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        string_show_context_menu(lv_string_list->itemAt(position),
                                 lv_string_list->viewport()->mapToGlobal(position), 0);
    });
    connect(le_string_new, &QLineEdit::textChanged, this, &VyrDialogControlProperties::string_show_state);
    connect(pb_bitmap_open, &QPushButton::clicked, this, &VyrDialogControlProperties::open_bitmap_file_dialog);
    connect(pb_bitmap_popup, &QPushButton::clicked, this, &VyrDialogControlProperties::open_bitmap_context_menu);
    connect(pb_picture_open, &QPushButton::clicked, this, &VyrDialogControlProperties::open_picture_file_dialog);
    connect(pb_picture_popup, &QPushButton::clicked, this, &VyrDialogControlProperties::open_picture_context_menu);
}

VyrDialogControlProperties::~VyrDialogControlProperties()
{
    // open_signal_picker hands this dialog to the signal selection dialog; that link has to be cut
    // before this object is gone.
    detach_signal_select_dialog(this);
}

void VyrDialogControlProperties::remove_page(QWidget *page)
{
    // A page that is already out gives index -1 and is skipped, so removing twice does no harm.
    // removeTab does not delete the page, which is why show_state can go on using fields on
    // removed pages.
    const int index = tab_widget->indexOf(page);
    if (index >= 0)
        tab_widget->removeTab(index);
}

// --- Loading ---------------------------------------------------------------------------------------

void VyrDialogControlProperties::load_item(VyrPanelItem *item)
{
    // Meant to run once on a new dialog. Tree rows are appended without clearing the trees, and
    // hidden fields or removed pages are not brought back, so a second call would mix the settings
    // of two items.
    QWidget *w = item->widget();
    if (!w)
        return;
    // These two pages are removed for every widget; no property decides about them.
    remove_page(tab_state_bitmaps);
    remove_page(tab_color_list);

    // "text" wins when a widget has both properties. apply_to_item uses the same order, so the
    // caption returns to the property it came from.
    if (has_property(w, "text"))
        le_caption->setText(w->property("text").toString());
    else if (has_property(w, "title"))
        le_caption->setText(w->property("title").toString());
    else
        hide_all({le_caption, tl_caption1, tl_caption2});

    // Display options.
    if (has_property(w, "numDigits")) {
        // Searches by the visible number, as apply_to_item reads the entry's text back. A digit
        // count the list does not offer leaves the selection alone.
        const int index = combo_digits->findText(QString::number(w->property("numDigits").toInt()));
        if (index >= 0)
            combo_digits->setCurrentIndex(index);
    } else {
        hide_all({combo_digits, tl_digits});
    }
    if (has_property(w, "numDecimals")) {
        const int decimals = w->property("numDecimals").toInt();
        // Entry 0 stands for a negative count, and n decimals sit at entry n + 1: -1 selects entry
        // 0, 0 selects entry 1, 2 selects entry 3. apply_to_item takes the count from the entry's
        // text, so the texts must follow this order.
        const int index = decimals < 0 ? 0 : decimals + 1;
        if (index < combo_decimals->count())
            combo_decimals->setCurrentIndex(index);
    } else {
        hide_all({combo_decimals, tl_decimals});
    }
    if (has_property(w, "mode")) {
        // The property's value is used directly as the entry index, so the entries must keep the
        // order of the widget's modes. A value outside the list leaves the selection alone.
        const int mode = w->property("mode").toInt();
        if (mode >= 0 && mode < combo_number_format->count())
            combo_number_format->setCurrentIndex(mode);
        debug_trace("pidx_number_format=%d", combo_number_format->currentIndex());
        debug_trace("mode=%d", mode);
    } else {
        hide_all({combo_number_format, tl_number_format});
    }
    // The number is loaded even when the timeout is off; show_state then merely disables the
    // field, and the number is kept on applying.
    if (has_all(w, {"timeout", "timeoutEnabled"})) {
        le_timeout->setText(QString::number(w->property("timeout").toInt()));
        cb_timeout->setChecked(w->property("timeoutEnabled").toBool());
    } else {
        hide_all({cb_timeout, le_timeout, tl_timeout});
    }
    if (has_property(w, "showSignalName"))
        cb_show_signal_name->setChecked(w->property("showSignalName").toBool());
    else
        cb_show_signal_name->hide();
    // Remembered because the test for removing the display page needs it again below.
    const bool has_arc = has_all(w, {"arcStart", "arcSize"});
    if (has_arc) {
        le_arc_start->setText(w->property("arcStart").toString());
        le_arc_size->setText(w->property("arcSize").toString());
    } else {
        hide_all({tl_arc_start, le_arc_start, tl_arc_start_desc, tl_arc_size, le_arc_size, tl_arc_size_desc});
    }
    const std::pair<const char *, QCheckBox *> paint_boxes[] = {
        {"paintLabels", cb_paint_labels}, {"paintScale", cb_paint_scale},
        {"paintLabelsInsideScale", cb_paint_labels_inside_scale}};
    for (const auto &[property, box] : paint_boxes) {
        if (has_property(w, property))
            box->setChecked(w->property(property).toBool());
        else
            box->hide();
    }
    // One of these properties is enough to keep the page; fields for the missing ones have been
    // hidden above.
    if (!has_property(w, "numDigits") && !has_property(w, "numDecimals") && !has_property(w, "mode") && !has_arc &&
        !has_property(w, "paintLabels") && !has_property(w, "paintScale"))
        remove_page(tab_display_options);

    // Having the properties is not enough: the widget's pixmapSupported value decides whether it
    // can show a bitmap. apply_to_item repeats the whole test, so a removed page writes nothing.
    if (has_all(w, {"pixmapFile", "pixmapHAlign", "pixmapVAlign", "pixmapSupported"}) &&
        w->property("pixmapSupported").toBool()) {
        // The alignments are stored as entry indexes and written back the same way, so the order
        // of the entries is part of the stored format.
        combo_halign->setCurrentIndex(w->property("pixmapHAlign").toInt());
        combo_valign->setCurrentIndex(w->property("pixmapVAlign").toInt());
        le_bitmap_file->setText(w->property("pixmapFile").toString());
        // Reads the file name from the field, so the field has to be filled first.
        show_bitmap_graphic();
    } else {
        remove_page(tab_bitmap_graphic);
    }
    if (has_all(w, {"pictureFile", "pictureHScale", "pictureVScale", "pictureSupported"}) &&
        w->property("pictureSupported").toBool()) {
        le_picture_h_scale->setText(number_text(w->property("pictureHScale").toDouble()));
        le_picture_v_scale->setText(number_text(w->property("pictureVScale").toDouble()));
        le_picture_file->setText(w->property("pictureFile").toString());
    } else {
        remove_page(tab_picture_graphic);
    }

    if (has_all(w, {"ledColor", "ledColor2", "inverse", "upperLimit", "lowerLimit", "upperLimitValid",
                    "lowerLimitValid"})) {
        // Both boxes are emptied and given the same five colours before the widget's own colours
        // are selected; clearing afterwards would lose the selection.
        for (QtColorComboBox *combo : {combo_led_color, combo_led_color2}) {
            combo->set_more_entry_enabled(false);
            combo->clear();
            combo->insert_color(Qt::red, tr("Red"));
            combo->insert_color(Qt::yellow, tr("Yellow"));
            combo->insert_color(Qt::green, tr("Green"));
            combo->insert_color(Qt::blue, tr("Blue"));
            combo->insert_color(Qt::white, tr("White"));
        }
        combo_led_color->set_current_color(w->property("ledColor").value<QColor>());
        combo_led_color2->set_current_color(w->property("ledColor2").value<QColor>());
        cb_led_inverse_mode->setChecked(w->property("inverse").toBool());
        // Limits are loaded whether or not they are in force. The two check boxes carry the
        // validity, and show_state disables the field of an unticked one.
        le_led_value_above->setText(number_text(w->property("upperLimit").toDouble()));
        le_led_value_below->setText(number_text(w->property("lowerLimit").toDouble()));
        cb_led_value_above->setChecked(w->property("upperLimitValid").toBool());
        cb_led_value_below->setChecked(w->property("lowerLimitValid").toBool());
    } else {
        remove_page(tab_led_settings);
    }

    if (has_property(w, "activationList")) {
        // The property holds window identifiers joined by '|'. "a|b" selects two windows; skipping
        // empty parts makes "" select none and ignores a doubled separator.
        const QStringList parts = w->property("activationList").toString().split('|', Qt::SkipEmptyParts);
        for (VyrDataWindow *window = first_window(); window; window = window->next_window()) {
            // Column 0 holds the identifier that apply_to_item reads back; the caption is for the
            // user. The row is created inside the tree because setSelected has no effect on a row
            // without one.
            auto *row = new QTreeWidgetItem(lv_window_list, {window->window_identifier(), window->caption()});
            row->setSelected(parts.contains(window->window_identifier()));
        }
    } else {
        remove_page(tab_window_list);
    }

    le_name->setText(w->objectName());
    cb_enable->setChecked(w->isEnabled());
    // Other widget classes may declare "readOnly" too, but the box is offered for line edits only.
    // apply_to_item makes the same cast.
    if (has_property(w, "readOnly") && qobject_cast<QLineEdit *>(w))
        cb_readonly->setChecked(w->property("readOnly").toBool());
    else
        cb_readonly->hide();

    if (VyrScriptActivationGroup *group = item->activation_group()) {
        bool first = true;
        for (const auto &list : group->lists()) {
            // The row keeps a plain pointer to the list, through which apply_to_item later refills
            // it. The list must therefore still exist at that time.
            auto *event_row = new ActionListItem(lv_triggered_actions, list->title(), list.get());
            // With the first event already selected, picking an action is enough to enable the add
            // button.
            if (first)
                event_row->setSelected(true);
            first = false;
            for (const auto &entry : list->entries()) {
                VyrSignalIf *signal_if = nullptr;
                // Entries whose action or interface is not found get no row. As apply_to_item
                // rebuilds the lists from the rows, such entries are no longer in the list after
                // applying.
                if (!VyrScriptActivationEntry::find_action(entry->interface_id(), entry->action_name(), &signal_if) ||
                    !signal_if)
                    continue;
                // The id comes from the stored entry, the visible name from the interface as it is
                // called now.
                new ActionListItem(event_row, entry->interface_id(), QString::fromStdString(signal_if->name()),
                                   entry->action_name());
            }
            event_row->setExpanded(event_row->childCount() > 0);
        }
        for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next()) {
            const QString interface_name = QString::fromStdString(signal_if->name());
            // An interface without a script runtime still gets its row, but with no children. Such
            // a top-level row cannot be added, since add_action asks for a row with a parent.
            auto *interface_row = new ActionListItem(lv_script_actions, interface_name);
            if (VyrScriptRuntime *runtime = VyrScriptRuntime::of(signal_if))
                for (uint32_t type : script_action_types)
                    for (ScriptTrigger *trigger : runtime->script_triggers(type)) {
                        auto *row = new ActionListItem(interface_row, QString::fromStdString(signal_if->make_id()),
                                                       interface_name, QString::fromStdString(trigger->name()));
                        // The parent row already names the interface, so the "interface::action"
                        // text set by the constructor is cut to the action. Once added to an
                        // event, the copy shows the full text again.
                        row->setText(0, QString::fromStdString(trigger->name()));
                    }
            interface_row->setExpanded(true);
        }
    } else {
        remove_page(tab_script_activation);
    }

    const auto &bindings = item->bindings();
    // Without bindings there is no signal to edit, so both signal pages go and the signal members
    // stay unused by apply_to_item.
    if (bindings.empty()) {
        remove_page(tab_signal_settings);
        remove_page(tab_signal_control);
    } else {
        const PanelSignalBinding &first = *bindings[0];
        // Id and name are kept apart from the field, whose text is for display: it may show the
        // interface's name instead of its id. apply_to_item uses these members, not the text.
        m_signal_if_id[0] = first.interface_id();
        m_signal_name[0] = first.signal_name();
        le_signal_name->setText(signal_text(first.interface_id(), first.signal_name()));
        cb_range->setChecked(first.override_range);
        cb_default_value->setChecked(first.default_value_valid);
        le_minv->setText(number_text(first.range_minimum));
        le_maxv->setText(number_text(first.range_maximum));
        le_default_value->setText(number_text(first.default_value));
        le_value_active->setText(number_text(first.active_value));
        le_value_inactive->setText(number_text(first.inactive_value));
        // The second binding has range and default fields but none for active and inactive values;
        // those are edited for the first binding alone.
        if (bindings.size() > 1) {
            const PanelSignalBinding &second = *bindings[1];
            m_signal_if_id[1] = second.interface_id();
            m_signal_name[1] = second.signal_name();
            le_signal_name_2->setText(signal_text(second.interface_id(), second.signal_name()));
            cb_range_2->setChecked(second.override_range);
            cb_default_value_2->setChecked(second.default_value_valid);
            le_minv_2->setText(number_text(second.range_minimum));
            le_maxv_2->setText(number_text(second.range_maximum));
            le_default_value_2->setText(number_text(second.default_value));
        } else {
            hide_all({line7, tl_signal_2, tl_signal_name_2, le_signal_name_2, pb_clear_signal_2, pb_select_signal_2,
                      cb_default_value_2, le_default_value_2, cb_range_2, le_minv_2, tl_signal_dots_2, le_maxv_2});
        }
        // Either of the two values is enough to keep the control page.
        if (!first.has_active_value && !first.has_inactive_value)
            remove_page(tab_signal_control);
    }

    m_fg_color = w->palette().color(QPalette::WindowText);
    // Shown in the colour swatch while the widget has no foreground colour of its own; it is not
    // written back.
    m_bg_color = w->palette().color(w->backgroundRole());
    m_font = w->font();
    // The attributes tell a widget's own palette or font from an inherited one. The colour and
    // font read above are filled in both cases, so the flags are needed to know whether to keep or
    // reset them.
    m_color_set = w->testAttribute(Qt::WA_SetPalette);
    m_font_set = w->testAttribute(Qt::WA_SetFont);

    if (has_property(w, "items")) {
        for (const QString &text : w->property("items").toStringList())
            string_add(text);
    } else {
        remove_page(tab_string_list);
    }
    // Filling the list does not count as a change by the user, so the flag is cleared after the
    // rows are in.
    m_strings_modified = false;
    // Needed because setChecked does not emit clicked: until this call, the fields' enabled state
    // does not match the boxes just loaded.
    show_state();
    string_show_state();
}

// --- Applying --------------------------------------------------------------------------------------

void VyrDialogControlProperties::apply_to_item(VyrPanelItem *item) const
{
    // Writes each group under the condition load_item used for showing it, so the contents of a
    // hidden field do not reach the widget. The dialog's own state is left unchanged.
    QWidget *w = item->widget();
    if (!w)
        return;
    if (has_property(w, "text"))
        w->setProperty("text", le_caption->text());
    else
        set_if_present(w, "title", le_caption->text());

    if (has_all(w, {"pixmapFile", "pixmapHAlign", "pixmapVAlign", "pixmapSupported"}) &&
        w->property("pixmapSupported").toBool()) {
        w->setProperty("pixmapFile", le_bitmap_file->text());
        w->setProperty("pixmapHAlign", combo_halign->currentIndex());
        w->setProperty("pixmapVAlign", combo_valign->currentIndex());
    }
    if (has_all(w, {"pictureFile", "pictureHScale", "pictureVScale", "pictureSupported"}) &&
        w->property("pictureSupported").toBool()) {
        w->setProperty("pictureFile", le_picture_file->text());
        w->setProperty("pictureHScale", le_picture_h_scale->text().toDouble());
        w->setProperty("pictureVScale", le_picture_v_scale->text().toDouble());
    }
    if (has_all(w, {"ledColor", "ledColor2", "inverse", "upperLimit", "lowerLimit", "upperLimitValid",
                    "lowerLimitValid"})) {
        w->setProperty("ledColor", combo_led_color->current_color());
        w->setProperty("ledColor2", combo_led_color2->current_color());
        w->setProperty("inverse", cb_led_inverse_mode->isChecked());
        w->setProperty("upperLimitValid", cb_led_value_above->isChecked());
        w->setProperty("lowerLimitValid", cb_led_value_below->isChecked());
        // The limits are written even when their boxes are unticked, so a limit that is switched
        // off keeps its number for later.
        w->setProperty("upperLimit", le_led_value_above->text().toDouble());
        w->setProperty("lowerLimit", le_led_value_below->text().toDouble());
    }
    set_if_present(w, "paintLabels", cb_paint_labels->isChecked());
    set_if_present(w, "paintScale", cb_paint_scale->isChecked());
    set_if_present(w, "paintLabelsInsideScale", cb_paint_labels_inside_scale->isChecked());
    set_if_present(w, "numDigits", combo_digits->currentText().toInt());
    // Reverses the mapping in load_item: the first entry, or no selection, gives -1; any other
    // entry gives the number in its text, so entry 3 with the text "2" gives 2.
    set_if_present(w, "numDecimals",
                   combo_decimals->currentIndex() <= 0 ? -1 : combo_decimals->currentText().toInt());
    set_if_present(w, "mode", combo_number_format->currentIndex());
    if (has_property(w, "activationList")) {
        // Builds the format load_item splits: two selected rows "a" and "b" give "a|b", none gives
        // an empty string. An identifier must not contain '|', or it would come back as two.
        QStringList windows;
        for (int i = 0; i < lv_window_list->topLevelItemCount(); ++i)
            if (lv_window_list->topLevelItem(i)->isSelected())
                windows << lv_window_list->topLevelItem(i)->text(0);
        w->setProperty("activationList", windows.join('|'));
    }
    if (has_all(w, {"timeout", "timeoutEnabled"})) {
        w->setProperty("timeout", le_timeout->text().toInt());
        w->setProperty("timeoutEnabled", cb_timeout->isChecked());
    }
    set_if_present(w, "showSignalName", cb_show_signal_name->isChecked());
    if (has_all(w, {"arcStart", "arcSize"})) {
        const int size = le_arc_size->text().toInt();
        w->setProperty("arcStart", le_arc_start->text().toInt());
        w->setProperty("arcSize", size < 0 ? 30 : size);
    }
    w->setEnabled(cb_enable->isChecked());
    w->setObjectName(le_name->text());
    if (qobject_cast<QLineEdit *>(w))
        set_if_present(w, "readOnly", cb_readonly->isChecked());

    if (VyrScriptActivationGroup *group = item->activation_group()) {
        // Emptying the lists first makes the rows the complete new contents; adding without it
        // would double the entries already there. Only entries are cleared, so the list pointers
        // in the rows stay valid.
        for (const auto &list : group->lists())
            list->clear_entries();
        for (int i = 0; i < lv_triggered_actions->topLevelItemCount(); ++i) {
            // The cast relies on both action trees holding nothing but ActionListItem rows, so a
            // plain QTreeWidgetItem must not be added to them.
            auto *event_row = static_cast<ActionListItem *>(lv_triggered_actions->topLevelItem(i));
            if (!event_row->list)
                continue;
            for (int c = 0; c < event_row->childCount(); ++c) {
                auto *action_row = static_cast<ActionListItem *>(event_row->child(c));
                // Entries are added in row order, and the same action appears as often as it has
                // rows below the event.
                event_row->list->add_entry(std::make_unique<VyrScriptActivationEntry>(
                    action_row->interface_id, action_row->action_name, item->id()));
            }
        }
    }

    const auto &bindings = item->bindings();
    // Pairs the fields of the two signals, so one loop can handle both; the order must match
    // m_signal_if_id and m_signal_name.
    struct SignalFields
    {
        QCheckBox *range, *default_valid;
        QLineEdit *minimum, *maximum, *default_value;
    };
    const SignalFields fields[2] = {{cb_range, cb_default_value, le_minv, le_maxv, le_default_value},
                                    {cb_range_2, cb_default_value_2, le_minv_2, le_maxv_2, le_default_value_2}};
    // The page has fields for two signals. With one binding the loop stops after it, and a third
    // or later binding is left as it is.
    for (size_t i = 0; i < 2 && i < bindings.size(); ++i) {
        PanelSignalBinding &binding = *bindings[i];
        binding.set_names(m_signal_if_id[i], m_signal_name[i]);
        binding.override_range = fields[i].range->isChecked();
        const double a = fields[i].minimum->text().toDouble();
        const double b = fields[i].maximum->text().toDouble();
        // The user may enter the limits in either order: 100 and 20 are stored as minimum 20 and
        // maximum 100, so the minimum is not above the maximum.
        binding.range_minimum = std::min(a, b);
        binding.range_maximum = std::max(a, b);
        binding.default_value_valid = fields[i].default_valid->isChecked();
        binding.default_value = fields[i].default_value->text().toDouble();
        if (i == 0) {
            binding.active_value = le_value_active->text().toDouble();
            binding.inactive_value = le_value_inactive->text().toDouble();
        }
        // Runs after names, range and default are in place, so that it works with the new
        // settings. The item is refreshed here only when resolve() returns false.
        if (!binding.resolve())
            item->refresh_display();
    }

    // A default-constructed palette clears Qt::WA_SetPalette, so the widget inherits its colours
    // again and load_item will find no colour of its own next time.
    if (!m_color_set)
        w->setPalette(QPalette());
    else if (m_fg_color != w->palette().color(QPalette::WindowText))
        panel_properties::write(w, "paletteForegroundColor", m_fg_color);
    // Works like the palette: a default QFont clears Qt::WA_SetFont and lets the widget inherit. A
    // font equal to the present one is not set again.
    if (!m_font_set)
        w->setFont(QFont());
    else if (m_font != w->font())
        w->setFont(m_font);

    // The rows are written in the order shown, so moving or sorting them changes the stored list.
    // This does not depend on m_strings_modified.
    if (has_property(w, "items")) {
        QStringList strings;
        for (int i = 0; i < lv_string_list->topLevelItemCount(); ++i)
            strings << lv_string_list->topLevelItem(i)->text(0);
        w->setProperty("items", strings);
    }
}

// --- State -----------------------------------------------------------------------------------------

void VyrDialogControlProperties::show_state()
{
    // Brings buttons, swatch, font label and enabled fields in line with the selections, flags and
    // check boxes. It reads state and changes none of the settings, so it can be called after any
    // change. value(0) gives null when nothing is selected.
    QTreeWidgetItem *possible = lv_script_actions->selectedItems().value(0);
    QTreeWidgetItem *triggered = lv_triggered_actions->selectedItems().value(0);
    // Adding needs an action, which has a parent row, in one tree and an event, which has none, in
    // the other. Removing needs an action row below an event.
    pb_add_action->setEnabled(possible && possible->parent() && triggered && !triggered->parent());
    pb_remove_action->setEnabled(triggered && triggered->parent());

    QPixmap swatch(pl_fg_color->size());
    // Without a colour of its own the widget's background fills the swatch, so it looks empty.
    swatch.fill(m_color_set ? m_fg_color : m_bg_color);
    pl_fg_color->setPixmap(swatch);
    tl_font->setText(m_font_set ? m_font.family() + QStringLiteral(", ") + QString::number(m_font.pointSize())
                                : QString());
    pb_reset_fg_color->setEnabled(m_color_set);
    pb_reset_font->setEnabled(m_font_set);

    le_minv->setEnabled(cb_range->isChecked());
    le_maxv->setEnabled(cb_range->isChecked());
    le_default_value->setEnabled(cb_default_value->isChecked());
    le_minv_2->setEnabled(cb_range_2->isChecked());
    le_maxv_2->setEnabled(cb_range_2->isChecked());
    le_default_value_2->setEnabled(cb_default_value_2->isChecked());
    le_led_value_above->setEnabled(cb_led_value_above->isChecked());
    le_led_value_below->setEnabled(cb_led_value_below->isChecked());
    le_timeout->setEnabled(cb_timeout->isChecked());
}

void VyrDialogControlProperties::tab_page_selected(QWidget *page)
{
    // Puts the cursor where typing is most likely on two of the pages. Other pages, and the null
    // page left when no tab remains, keep the focus where it is.
    QLineEdit *field = page == tab_string_list ? le_string_new : page == tab_basic_settings ? le_caption : nullptr;
    if (!field)
        return;
    field->setFocus();
    field->selectAll();
}

void VyrDialogControlProperties::keyPressEvent(QKeyEvent *event)
{
    // Reaches the dialog when the focused child has not used the key itself; a line edit being
    // typed in handles Delete on its own.
    if (event->key() == Qt::Key_Delete) {
        string_delete();
        return;
    }
    DialogControlPropertiesBase::keyPressEvent(event);
}

// --- Script actions --------------------------------------------------------------------------------

void VyrDialogControlProperties::trigger_item_double_clicked(QTreeWidgetItem *row)
{
    // add_action checks the row, so a double click on an interface row adds nothing.
    add_action(row);
}

void VyrDialogControlProperties::add_action(QTreeWidgetItem *row)
{
    // Copies the action below the selected event and leaves the original available, so it can be
    // added to further events. Does nothing unless an event row is selected and the given row is
    // an action. The activation list itself changes only in apply_to_item.
    QTreeWidgetItem *event_row = lv_triggered_actions->selectedItems().value(0);
    if (!event_row || event_row->parent() || !row || !row->parent())
        return;
    auto *action = static_cast<ActionListItem *>(row);
    new ActionListItem(event_row, action->interface_id, action->interface_name, action->action_name);
    event_row->setExpanded(true);
}

void VyrDialogControlProperties::add_action()
{
    // With nothing selected this passes null, which the other overload ignores.
    add_action(lv_script_actions->selectedItems().value(0));
}

void VyrDialogControlProperties::remove_action()
{
    // Deleting a row also takes it out of its tree, and deleting null does nothing. The row's
    // level is not tested here: show_state keeps the button disabled for event rows, which must
    // stay.
    delete lv_triggered_actions->selectedItems().value(0);
    show_state();
}

// --- Signals ---------------------------------------------------------------------------------------

void VyrDialogControlProperties::show_signal_selection_dialog_1()
{
    open_signal_picker(0);
}

void VyrDialogControlProperties::show_signal_selection_dialog_2()
{
    open_signal_picker(1);
}

void VyrDialogControlProperties::open_signal_picker(int target)
{
    // Has to be set before the dialog runs, because insert_signal uses it to decide which of the
    // two signals receives the pick.
    m_picker_target = target;
    VyrSignalSelect *dialog = open_signal_select_dialog(this, true, nullptr, 1, 0);
    // Stored before exec() blocks, so that insert_signal can close the dialog from within.
    m_signal_dialog = dialog;
    // The pick reaches insert_signal, which closes the dialog.
    dialog->exec();
}

void VyrDialogControlProperties::insert_signal(const QString &interface_id, const QString &signal_name)
{
    // Closing the picker ends the exec() call in open_signal_picker. The pointer is reset so that
    // a later call does not close it again.
    if (m_signal_dialog) {
        m_signal_dialog->close();
        m_signal_dialog = nullptr;
    }
    // The members are what apply_to_item stores; the field set below only shows them.
    m_signal_if_id[m_picker_target] = interface_id;
    m_signal_name[m_picker_target] = signal_name;
    (m_picker_target == 0 ? le_signal_name : le_signal_name_2)->setText(signal_text(interface_id, signal_name));
}

void VyrDialogControlProperties::clear_signal_1()
{
    // Field and members are cleared together. The empty id and name are then handed to the binding
    // by apply_to_item, while range and default fields keep their values.
    le_signal_name->clear();
    m_signal_if_id[0].clear();
    m_signal_name[0].clear();
}

void VyrDialogControlProperties::clear_signal_2()
{
    le_signal_name_2->clear();
    m_signal_if_id[1].clear();
    m_signal_name[1].clear();
}

// --- Colour and font -------------------------------------------------------------------------------

void VyrDialogControlProperties::show_fg_color_dialog()
{
    // A cancelled dialog leaves the colour as it was.
    const QColor colour = VyrPanel::desktop().choose_color(this, "choose_fg_color", m_fg_color);
    if (colour.isValid()) {
        m_fg_color = colour;
        // The flag makes apply_to_item write the colour; otherwise it would reset the palette.
        m_color_set = true;
    }
    show_state();
}

void VyrDialogControlProperties::show_font_dialog()
{
    // The dialog works on a copy, so m_font changes only when the choice is confirmed.
    QFont font = m_font;
    if (VyrPanel::desktop().choose_font(this, "choose_font", font)) {
        m_font = font;
        m_font_set = true;
    }
    show_state();
}

void VyrDialogControlProperties::reset_fg_color()
{
    // Only the flag is dropped. m_fg_color stays as the starting colour for the next colour
    // dialog, and the widget's palette is reset on applying.
    m_color_set = false;
    show_state();
}

void VyrDialogControlProperties::reset_font()
{
    // m_font likewise stays as the starting point for the next font dialog.
    m_font_set = false;
    show_state();
}

// --- String list -----------------------------------------------------------------------------------

void VyrDialogControlProperties::string_add(const QString &text)
{
    // Adds a row without marking the list as modified, since load_item uses it too. The blocked
    // signals keep the connected string slots from running for each row.
    const QSignalBlocker quiet(lv_string_list);
    auto *row = new QTreeWidgetItem(QStringList(text));
    // Tree rows are not editable by default; without this flag string_start_rename could not open
    // an editor.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    lv_string_list->addTopLevelItem(row);
}

void VyrDialogControlProperties::string_add()
{
    string_add(le_string_new->text());
    // The text stays but is selected, so the next string typed replaces it.
    le_string_new->selectAll();
    m_strings_modified = true;
    // Called directly because the list's signals were blocked while the row was added.
    string_show_state();
}

void VyrDialogControlProperties::string_delete()
{
    // selectedItems() returns a separate list, so the rows can remove themselves from the tree
    // while it is being walked.
    qDeleteAll(lv_string_list->selectedItems());
    m_strings_modified = true;
    string_show_state();
}

void VyrDialogControlProperties::string_move_up()
{
    const QSignalBlocker quiet(lv_string_list);
    // Going from the top down moves each selected row by one place and keeps a block together: in
    // A B C D with B and C selected, B moves first (B A C D), then C (B C A D). The loop starts at
    // 1 because row 0 has nowhere to go; string_show_state disables the button when that row is
    // selected.
    for (int i = 1; i < lv_string_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lv_string_list->topLevelItem(i);
        if (!row->isSelected())
            continue;
        lv_string_list->takeTopLevelItem(i);
        lv_string_list->insertTopLevelItem(i - 1, row);
        // Taking a row out of the tree drops its selection, so it is set again and the user can
        // keep moving the same rows.
        row->setSelected(true);
    }
    m_strings_modified = true;
    string_show_state();
}

void VyrDialogControlProperties::string_move_down()
{
    const QSignalBlocker quiet(lv_string_list);
    // Goes from the bottom up, or a moved row would be met again and slide to the end. In A B C D
    // with B and C selected, C moves first (A B D C), then B (A D B C). With fewer than two rows
    // the start index is negative and the loop does not run.
    for (int i = lv_string_list->topLevelItemCount() - 2; i >= 0; --i) {
        QTreeWidgetItem *row = lv_string_list->topLevelItem(i);
        if (!row->isSelected())
            continue;
        lv_string_list->takeTopLevelItem(i);
        lv_string_list->insertTopLevelItem(i + 1, row);
        row->setSelected(true);
    }
    m_strings_modified = true;
    string_show_state();
}

void VyrDialogControlProperties::string_start_rename(QTreeWidgetItem *row)
{
    if (!row)
        return;
    // Leaves the edited row without the selection highlight. The result comes back through
    // itemChanged to string_set_modified.
    lv_string_list->clearSelection();
    lv_string_list->editItem(row, 0);
}

void VyrDialogControlProperties::string_set_modified()
{
    m_strings_modified = true;
    string_show_state();
}

void VyrDialogControlProperties::string_show_state()
{
    const QList<QTreeWidgetItem *> selected = lv_string_list->selectedItems();
    const int count = lv_string_list->topLevelItemCount();
    pb_string_add->setEnabled(!le_string_new->text().isEmpty());
    pb_string_delete->setEnabled(!selected.isEmpty());
    // The check for a selection comes first because an empty list has no row 0 or last row to ask.
    // A selected row at the edge disables the move in that direction for the whole selection.
    pb_string_move_up->setEnabled(!selected.isEmpty() && !lv_string_list->topLevelItem(0)->isSelected());
    pb_string_move_down->setEnabled(!selected.isEmpty() && !lv_string_list->topLevelItem(count - 1)->isSelected());
}

std::unique_ptr<QMenu> VyrDialogControlProperties::build_string_context_menu(QTreeWidgetItem *row)
{
    // Built anew for each use, so the enabled entries match the list at that moment. The dialog is
    // the Qt parent, but the returned pointer owns the menu and deletes it first.
    auto menu = std::make_unique<QMenu>(this);
    QAction *current = menu->addAction(tr("Delete Current Item"));
    current->setEnabled(row != nullptr);
    // The row pointer is captured as it is, so the menu must not be used after the row has been
    // deleted in another way.
    connect(current, &QAction::triggered, this, [this, row] {
        delete row;
        m_strings_modified = true;
        string_show_state();
    });
    QAction *selected = menu->addAction(tr("Delete Selected Items"));
    selected->setEnabled(!lv_string_list->selectedItems().isEmpty());
    connect(selected, &QAction::triggered, this, &VyrDialogControlProperties::string_delete);
    QAction *sort = menu->addAction(tr("Sort Items"));
    sort->setCheckable(true);
    // The state lives in m_sorted because the menu does not outlast one use.
    sort->setChecked(m_sorted);
    connect(sort, &QAction::triggered, this, [this] {
        m_sorted = !m_sorted;
        lv_string_list->setSortingEnabled(m_sorted);
        // Sorts by text from the highest down: a, b, c becomes c, b, a. Switching it off again
        // leaves the rows as they are; the earlier order is not restored.
        if (m_sorted)
            lv_string_list->sortItems(0, Qt::DescendingOrder);
        lv_string_list->header()->setSortIndicatorShown(m_sorted);
    });
    return menu;
}

void VyrDialogControlProperties::string_show_context_menu(QTreeWidgetItem *row, const QPoint &position, int)
{
    // exec() blocks until the menu closes, and the temporary pointer keeps the menu alive until
    // then.
    build_string_context_menu(row)->exec(position);
}

// --- Bitmap and pointer graphics -------------------------------------------------------------------

bool VyrDialogControlProperties::choose_graphic_file(QLineEdit *field, const QString &caption, const char *name,
                                                     const QString &filter)
{
    // Returns true only when the field has a new path, so that callers know when to refresh. A
    // cancelled dialog gives an empty name and leaves the field alone, as does a file that cannot
    // be opened.
    const QString file = VyrPanel::desktop().choose_graphic_file(this, caption, name, field->text(), filter);
    if (file.isEmpty())
        return false;
    if (!readable(file)) {
        vyr_ask_question(this, tr("Error"), tr("Unable to open file '%1' for reading !\n").arg(file), {tr("OK")},
                         VyrQuestionIcon::critical);
        return false;
    }
    field->setText(stored_chosen_path(file));
    return true;
}

void VyrDialogControlProperties::open_bitmap_file_dialog()
{
    if (choose_graphic_file(le_bitmap_file, tr("Select Bitmap File"), "bitmap_open",
                            tr("Bitmap Files (*.bmp *.gif *.png *.jpg *.jpeg *.xpm);;All Files (*)")))
        show_bitmap_graphic();
}

void VyrDialogControlProperties::open_picture_file_dialog()
{
    choose_graphic_file(le_picture_file, tr("Select Picture File"), "picture_open",
                        tr("Picture Files (*.svg);;All Files (*)"));
}

void VyrDialogControlProperties::show_bitmap_graphic()
{
    QPixmap pixmap;
    const QString file = le_bitmap_file->text();
    // The tests run in this order, so a file is decoded only if it can be opened. On failure the
    // text replaces an earlier picture, because a QLabel shows either a pixmap or a text.
    if (!file.isEmpty() && readable(file) && pixmap.load(file))
        tl_bitmap_preview->setPixmap(pixmap);
    else
        tl_bitmap_preview->setText(tr("No valid Bitmap Graphic !"));
}

void VyrDialogControlProperties::show_picture_graphic() {}

std::unique_ptr<QMenu> VyrDialogControlProperties::build_file_context_menu(bool bitmap)
{
    // Serves both file fields. The paths for the entries are worked out now and captured by value,
    // so they belong to the text the field has when the menu is built.
    QLineEdit *field = bitmap ? le_bitmap_file : le_picture_file;
    const QString text = field->text();
    auto menu = std::make_unique<QMenu>(this);
    // Captured by copy in the actions below, since this local object is gone by the time an entry
    // is chosen. Only the bitmap field has a preview to refresh.
    auto changed = [this, field, bitmap](const QString &path) {
        field->setText(path);
        if (bitmap)
            show_bitmap_graphic();
    };
    QAction *clear = menu->addAction(tr("Clear"));
    clear->setEnabled(!text.isEmpty());
    connect(clear, &QAction::triggered, this, [changed] { changed(QString()); });
    QAction *copy = menu->addAction(tr("Copy Selected Text to Clipboard"));
    copy->setEnabled(field->hasSelectedText());
    connect(copy, &QAction::triggered, this,
            [field] { QApplication::clipboard()->setText(field->selectedText()); });
    menu->addSeparator();
    const QString absolute = text.isEmpty() ? QString() : QFileInfo(text).absoluteFilePath();
    QFileInfo relative_info(text);
    // An empty text is not passed on. The relative path is taken from relative_info after this
    // call, and it is used only if the result is 1, because the entry is disabled otherwise.
    const bool can_relate = !text.isEmpty() && make_path_relative(relative_info, QDir::currentPath()) == 1;
    const QString relative = relative_info.filePath();
    QAction *make_absolute = menu->addAction(tr("Make absolute path"));
    // Offered only when it would change something: in the directory /data, "img/a.png" becomes
    // "/data/img/a.png", while a path already in that form disables the entry.
    make_absolute->setEnabled(!text.isEmpty() && absolute != text);
    connect(make_absolute, &QAction::triggered, this, [changed, absolute] { changed(absolute); });
    QAction *make_relative = menu->addAction(tr("Make relative path"));
    make_relative->setEnabled(can_relate);
    connect(make_relative, &QAction::triggered, this, [changed, relative] { changed(relative); });
    return menu;
}

void VyrDialogControlProperties::open_bitmap_context_menu()
{
    // A button click carries no position, so the menu opens at the mouse pointer.
    build_file_context_menu(true)->exec(QCursor::pos());
}

void VyrDialogControlProperties::open_picture_context_menu()
{
    build_file_context_menu(false)->exec(QCursor::pos());
}
