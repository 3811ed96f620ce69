/*
 * Builds a dialog for picking signals, shown twice: as a tree of name parts under each interface
 * and as a flat list. A double click or the Add button leads through emit_selected to the selected
 * signal, which carries the owner's id and the signal's full name to the insert_signal slot of the
 * current window. The free functions at the end share one dialog through s_instance: opening makes
 * and fills it or moves the existing one to another window. The items point at signal records they
 * do not own, so a hub's notice of a change deletes the dialog.
 */
#include "windows/signals/vyr_signal_select.h"

#include "core/signal_record.h"
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_list.h"
#include "core/widgets/vyr_signal_select_list_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The dialog that the open, detach and delete functions share, or null. The destructor resets it
// too, so it does not dangle when a parent window takes the dialog down with it.
VyrSignalSelect *s_instance = nullptr;

// A direction outside the three cases gives null, which translated() turns into an empty cell.
const char *direction_text(int direction)
{
    switch (direction) {
    case SignalRecord::Input:
        return "Input";
    case SignalRecord::Output:
        return "Output";
    case SignalRecord::InputOutput:
        return "In/Out";
    }
    return nullptr;
}

const char *format_text(int value_type)
{
    switch (value_type) {
    case SignalValue::Int:
        return "Integer";
    case SignalValue::Double:
        return "Float";
    }
    return nullptr;
}

// Modes are compared whole: a combination is no mode of the list.
const char *mode_text(int mode)
{
    switch (mode) {
    case SignalRecord::Polling:
        return "polling";
    case SignalRecord::Event:
        return "event";
    case SignalRecord::Cyclic:
        return "cyclic";
    }
    return nullptr;
}

// Looks the text up in the translation context of VyrSignalSelect. Null gives an empty string, so
// an unknown code leaves its cell blank.
QString translated(const char *text)
{
    return text ? VyrSignalSelect::tr(text) : QString();
}

// Six significant digits, with an exponent where 'g' needs one: 0.5 stays 0.5, but 4294967295
// shows as 4.29497e+09.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// Decides for both views whether a signal is listed, so that the tree and the list hold the same
// signals.
bool passes(const SignalRecord *signal, int value_type_filter, int direction_filter)
{
    // Signals without a name are dropped first, as the fill functions go on to split the name into
    // parts.
    if (!signal->name() || !signal->has_flag(SignalRecord::DefinedByCompile))
        return false;
    // A filter of 1 lets every value type through; any other number must equal the signal's type.
    if (value_type_filter != 1 && value_type_filter != signal->value_type())
        return false;
    const int direction = signal->direction();
    // A filter of 0 means any direction. A signal that is both input and output passes whatever
    // the filter: Input lists Input and InputOutput signals, while InputOutput lists just the
    // latter.
    return direction_filter == 0 || direction_filter == direction || direction == SignalRecord::InputOutput;
}

// Where the shared texts go in one view. The tree and the list number their columns differently,
// so set_row_texts takes the places from here.
struct RowColumns
{
    int direction, format, type, rate, min, max, offset, factor;
};

// Writes the cells that both views have in common. The name cells, and the list's interface cell,
// are left to the caller.
void set_row_texts(VyrSignalSelectItem *item, const SignalRecord *signal, const RowColumns &columns)
{
    item->setText(columns.direction, translated(direction_text(signal->direction())));
    item->setText(columns.format, translated(format_text(signal->value_type())));
    item->setText(columns.type, translated(mode_text(signal->mode())));
    // The unit follows without a space: a rate of 100 reads 100ms.
    item->setText(columns.rate, QString::number(signal->rate()) + VyrSignalSelect::tr("ms"));
    item->setText(columns.min, number(signal->min()));
    item->setText(columns.max, number(signal->max()));
    item->setText(columns.offset, number(signal->offset()));
    item->setText(columns.factor, number(signal->factor()));
    for (int column : {columns.rate, columns.min, columns.max, columns.offset, columns.factor})
        item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    // Ties the row to its record, which emit_selected reads back. The item takes a non-const
    // pointer, hence the cast; the fill functions got the record as non-const in the first place.
    item->set_signal(const_cast<SignalRecord *>(signal));
}

// A new item is the first child: without sorting, siblings show in the
// reverse order of their making.
VyrSignalSelectItem *new_first_child(QTreeWidgetItem *parent)
{
    auto *item = new VyrSignalSelectItem;
    parent->insertChild(0, item);
    return item;
}

// The top-level counterpart for the flat list: the signal walked last stands at the top, and the
// rows of an interface filled later stand above those filled earlier.
VyrSignalSelectItem *new_first_top_level(QTreeWidget *view)
{
    auto *item = new VyrSignalSelectItem;
    view->insertTopLevelItem(0, item);
    return item;
}

// Sets up either view on its page. The position of a title is its column number, so the titles
// must stay in the order of the Tree or List column constants that the fill functions use.
VyrSignalSelectListView *make_list(QWidget *page, const char *name, const QStringList &titles,
                                   std::initializer_list<int> right_aligned)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *list = new VyrSignalSelectListView(page);
    list->setObjectName(QString::fromLatin1(name));
    // With sorting off and the header not clickable, rows keep the places at which the fill
    // functions insert them.
    list->setSortingEnabled(false);
    list->header()->setSectionsClickable(false);
    // Several rows can be marked at once; add_selected then goes through them in one press of the
    // button.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setAllColumnsShowFocus(true);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setRootIsDecorated(true);
    list->setHeaderLabels(titles);
    for (int column : right_aligned)
        list->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(list, 10);
    return list;
}

} // namespace

VyrSignalSelect::VyrSignalSelect(QWidget *parent, const char *name, bool modal) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    if (parent && !parent->windowIcon().isNull())
        setWindowIcon(parent->windowIcon());

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tab_widget"));
    m_message_tree_page = new QWidget(m_tabs);
    m_message_tree_page->setObjectName(QStringLiteral("message_tree_page"));
    m_message_tree = make_list(m_message_tree_page, "message_tree",
                               {tr("Signal Name"), tr("Direction"), tr("Format"), tr("Type"), tr("Rate"), tr("Min"),
                                tr("Max"), tr("Offset"), tr("Factor")},
                               {TreeRate, TreeMin, TreeMax, TreeOffset, TreeFactor});
    m_signal_list_page = new QWidget(m_tabs);
    m_signal_list_page->setObjectName(QStringLiteral("signal_list_page"));
    m_signal_list = make_list(m_signal_list_page, "signal_list",
                              {tr("Signal Name"), tr("Message"), tr("DataBase"), tr("Iface"), tr("Direction"),
                               tr("Format"), tr("Type"), tr("Rate"), tr("Min"), tr("Max"), tr("Factor"), tr("Offset")},
                              {ListRate, ListMin, ListMax, ListFactor, ListOffset});
    m_tabs->addTab(m_message_tree_page, tr("Message Tree"));
    m_tabs->addTab(m_signal_list_page, tr("Signal List"));

    m_add_button = new QPushButton(tr("&Add"), this);
    m_add_button->setObjectName(QStringLiteral("add_button"));
    m_close_button = new QPushButton(tr("Close"), this);
    m_close_button->setObjectName(QStringLiteral("close_button"));
    m_help_button = new QPushButton(tr("&Help"), this);
    m_help_button->setObjectName(QStringLiteral("help_button"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_help_button);
    buttons->addStretch(1);
    buttons->addWidget(m_add_button);
    buttons->addWidget(m_close_button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);

    // qOverload<>() picks the add_selected without arguments, as the name alone is ambiguous among
    // the three overloads.
    connect(m_add_button, &QPushButton::clicked, this, qOverload<>(&VyrSignalSelect::add_selected));
    // Closing only hides: the lists stay filled for the next opening.
    connect(m_close_button, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_help_button, &QPushButton::clicked, this, &VyrSignalSelect::context_help);
    for (VyrSignalSelectListView *list : {m_message_tree, m_signal_list})
        connect(list, &QTreeWidget::itemDoubleClicked, this,
                [this](QTreeWidgetItem *item, int) { doubleClicked(item); });
    // The tree's name column follows the names of the branches opened.
    connect(m_message_tree, &QTreeWidget::itemExpanded, this,
            [this] { m_message_tree->resizeColumnToContents(TreeName); });
    // The program's main window opens the help pages.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // The main window is recognised by its slot, not by its type; indexOfSlot gives -1 where
        // there is none. The search runs once, in this constructor, so the window must exist by
        // then for the help button to reach it.
        if (top->metaObject()->indexOfSlot("activate_help_context(QString)") >= 0) {
            // The connection is made by signature text because the static type here is just
            // QWidget. The text must match the slot's signature.
            connect(this, SIGNAL(activate_help_context(QString)), top, SLOT(activate_help_context(QString)));
            break;
        }
    }
}

VyrSignalSelect::~VyrSignalSelect()
{
    // A dialog that is not the shared one leaves the pointer alone.
    if (s_instance == this)
        s_instance = nullptr;
}

// Only stores the values, so that open_signal_select_dialog can tell whether the existing lists
// suit a new request. The filtering itself uses the arguments of fill_lists, so both must be given
// the same values.
void VyrSignalSelect::set_filters(int value_type_filter, int direction_filter)
{
    m_value_type_filter = value_type_filter;
    m_direction_filter = direction_filter;
}

// Adds one interface to both views without clearing them, so a call for each interface builds up
// the whole. A null list adds nothing, not even the interface's branch.
void VyrSignalSelect::fill_lists(VyrSignalList *list, const QString &interface_name, int value_type_filter,
                                 int direction_filter)
{
    if (!list)
        return;
    // Override cursors stack up, so this must be matched by the restore at the end; a return added
    // in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fill_message_tree(list, interface_name, value_type_filter, direction_filter);
    fill_signal_list(list, interface_name, value_type_filter, direction_filter);
    // Names are read whole: the name columns take the width of their texts.
    m_message_tree->resizeColumnToContents(TreeName);
    for (int column : {ListName, ListMessage, ListDatabase})
        m_signal_list->resizeColumnToContents(column);
    QApplication::restoreOverrideCursor();
}

void VyrSignalSelect::fill_message_tree(VyrSignalList *list, const QString &interface_name, int value_type_filter,
                                        int direction_filter)
{
    // Interfaces are listed in the order they are added: the new one goes last.
    auto *interface_item = new VyrSignalSelectItem;
    interface_item->setText(TreeName, interface_name);
    m_message_tree->addTopLevelItem(interface_item);
    // Repainting is held back while the items go in and must be switched on again at the end.
    m_message_tree->setUpdatesEnabled(false);
    const RowColumns columns{TreeDirection, TreeFormat, TreeType, TreeRate, TreeMin, TreeMax, TreeOffset, TreeFactor};
    // Made when the first script function turns up, so an interface without any has no such
    // branch. It is local to the call: every interface gets its own.
    VyrSignalSelectItem *script_item = nullptr;
    for (SignalRecord *signal = list->first(); signal; signal = list->next()) {
        if (!passes(signal, value_type_filter, direction_filter))
            continue;
        QTreeWidgetItem *parent = interface_item;
        if (signal->has_flag(SignalRecord::ScriptFunction)) {
            if (!script_item) {
                script_item = new_first_child(interface_item);
                script_item->setText(TreeName, tr("Script Defined"));
            }
            parent = script_item;
        }
        // The last part names the leaf and the parts before it name branches. For parts A, B, C
        // the loop finds or makes A, then B below it, and C becomes the leaf under B.
        const int parts = signal->name_part_count();
        for (int i = 0; i + 1 < parts; ++i) {
            const QString part = QString::fromLatin1(signal->name_part(i));
            QTreeWidgetItem *found = nullptr;
            // A branch is reused when its shown text equals the part, so signals with the same
            // leading parts gather under one branch. Only the children of the current parent are
            // compared, so equal names at different places stay apart.
            for (int c = 0; c < parent->childCount() && !found; ++c)
                if (parent->child(c)->text(TreeName) == part)
                    found = parent->child(c);
            if (!found) {
                found = new_first_child(parent);
                found->setText(TreeName, part);
            }
            parent = found;
        }
        VyrSignalSelectItem *leaf = new_first_child(parent);
        leaf->setText(TreeName, QString::fromLatin1(signal->name_part(parts - 1)));
        set_row_texts(leaf, signal, columns);
    }
    m_message_tree->setUpdatesEnabled(true);
}

void VyrSignalSelect::fill_signal_list(VyrSignalList *list, const QString &interface_name, int value_type_filter,
                                       int direction_filter)
{
    m_signal_list->setUpdatesEnabled(false);
    // The values follow the order of the fields in RowColumns, offset before factor, although the
    // list shows Factor before Offset. All of them are ints, so a swap would compile and put
    // numbers under the wrong title.
    const RowColumns columns{ListDirection, ListFormat, ListType, ListRate, ListMin, ListMax, ListOffset, ListFactor};
    for (SignalRecord *signal = list->first(); signal; signal = list->next()) {
        if (!passes(signal, value_type_filter, direction_filter))
            continue;
        // The name is taken apart from its end. Parts A, B, C, D give the name D, the message C
        // and the database A/B; a name of one part leaves message and database empty.
        const int parts = signal->name_part_count();
        VyrSignalSelectItem *row = new_first_top_level(m_signal_list);
        row->setText(ListName, QString::fromLatin1(signal->name_part(parts - 1)));
        if (parts >= 2)
            row->setText(ListMessage, QString::fromLatin1(signal->name_part(parts - 2)));
        if (parts >= 3) {
            QStringList database;
            for (int i = 0; i + 2 < parts; ++i)
                database << QString::fromLatin1(signal->name_part(i));
            row->setText(ListDatabase, database.join(QLatin1Char('/')));
        }
        row->setText(ListIface, interface_name);
        set_row_texts(row, signal, columns);
    }
    // The number columns grow to values such as a 32-bit maximum, never shrink.
    for (int column : {ListMin, ListMax, ListOffset, ListFactor}) {
        // The present width is kept as a lower bound, since resizing to the contents could make
        // the column narrower than it was.
        const int width = m_signal_list->columnWidth(column);
        m_signal_list->resizeColumnToContents(column);
        if (m_signal_list->columnWidth(column) < width)
            m_signal_list->setColumnWidth(column, width);
    }
    m_signal_list->setUpdatesEnabled(true);
}

// The one place from which selected goes out. Items without a record or whose record has no owner
// are passed over, since the owner supplies the id. The full name is sent, not the last part that
// the row shows.
void VyrSignalSelect::emit_selected(const VyrSignalSelectItem *item)
{
    const SignalRecord *signal = item->signal();
    if (!signal || !signal->owner())
        return;
    emit selected(QString::fromStdString(signal->owner()->make_id()), QString::fromLatin1(signal->name()));
}

void VyrSignalSelect::deselect(QTreeWidgetItem *item)
{
    item->setSelected(false);
}

// Picks a childless item at once. A branch is not picked, but it is deselected like a leaf, so
// that a later press of Add does not take what the double click had marked.
void VyrSignalSelect::doubleClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    if (item->childCount() == 0)
        emit_selected(static_cast<VyrSignalSelectItem *>(item));
    deselect(item);
}

// Serves the page in front only; marks on the other page stay as they are.
void VyrSignalSelect::add_selected()
{
    if (m_tabs->currentWidget() == m_message_tree_page) {
        // Starting at the first top-level item is enough, because the overload called goes on
        // through the following siblings and their children. An empty tree has no such item.
        if (m_message_tree->topLevelItemCount() > 0)
            add_selected(static_cast<VyrSignalSelectItem *>(m_message_tree->topLevelItem(0)), false);
        return;
    }
    for (int i = 0; i < m_signal_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_signal_list->topLevelItem(i);
        if (!row->isSelected())
            continue;
        emit_selected(static_cast<VyrSignalSelectItem *>(row));
        deselect(row);
    }
}

void VyrSignalSelect::add_selected(VyrSignalSelectItem *item)
{
    add_selected(item, false);
}

// Handles the item and the siblings after it, going down into branches, so callers pass a first
// child to cover a whole level. With all set, leaves are sent whether marked or not. A marked
// branch with three leaves sends three signals, each once, even if one of the leaves is marked as
// well.
void VyrSignalSelect::add_selected(VyrSignalSelectItem *item, bool all)
{
    QTreeWidgetItem *parent = item->parent();
    QTreeWidget *view = item->treeWidget();
    int index = parent ? parent->indexOfChild(item) : view->indexOfTopLevelItem(item);
    const int count = parent ? parent->childCount() : view->topLevelItemCount();
    for (; index < count; ++index) {
        // The cast relies on the views holding nothing but VyrSignalSelectItem, which is what the
        // fill functions insert.
        auto *sibling =
            static_cast<VyrSignalSelectItem *>(parent ? parent->child(index) : view->topLevelItem(index));
        const bool was_selected = sibling->isSelected();
        // A marked branch passes all down to its children, and from there it holds for every
        // deeper level. The call does not touch this level's own value, so the next sibling is
        // judged by its own mark.
        if (sibling->childCount() > 0)
            add_selected(static_cast<VyrSignalSelectItem *>(sibling->child(0)), all || was_selected);
        else if (was_selected || all)
            emit_selected(sibling);
        // Clearing the marks means a second press of Add does not send the same signals again.
        if (was_selected)
            deselect(sibling);
    }
}

void VyrSignalSelect::context_help()
{
    emit activate_help_context(QStringLiteral("SignalSelectionDialog"));
}

VyrSignalSelect *signal_select_dialog()
{
    return s_instance;
}

// Returns the shared dialog connected to the window, without showing it. The modal flag and
// interface_or_null count only when a dialog is made; an existing one keeps its lists.
VyrSignalSelect *open_signal_select_dialog(QWidget *window, bool modal, VyrSignalIf *interface_or_null,
                                           int value_type_filter, int direction_filter)
{
    // Lists filled under other filters cannot be reused. The deletion resets s_instance, so the
    // code below makes a new dialog.
    if (s_instance &&
        (s_instance->value_type_filter() != value_type_filter || s_instance->direction_filter() != direction_filter))
        delete_signal_select_dialog();
    VyrSignalSelect *dialog = s_instance;
    if (!dialog) {
        dialog = new VyrSignalSelect(window, "signal_select", modal);
        dialog->set_filters(value_type_filter, direction_filter);
        s_instance = dialog;
        // A change of the signal world leaves records behind that the items
        // point to (an interface removed frees its signals): the dialog goes
        // at once, and the next opening lists the signals anew.
        for (VyrSignalIfNotification *hub : VyrSignalIfNotification::hubs()) {
            // The dialog is the context of these connections, so they end with it: after the first
            // notice has deleted it, the others no longer fire for this dialog.
            QObject::connect(hub, &VyrSignalIfNotification::signal_reload_start, dialog, delete_signal_select_dialog);
            QObject::connect(hub, &VyrSignalIfNotification::interface_created, dialog, delete_signal_select_dialog);
            QObject::connect(hub, &VyrSignalIfNotification::interface_removed, dialog, delete_signal_select_dialog);
            QObject::connect(hub, &VyrSignalIfNotification::interface_configuration_changed, dialog,
                             delete_signal_select_dialog);
        }
        for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next()) {
            // Null stands for all interfaces; otherwise just the given one is filled in.
            if (interface_or_null && signal_if != interface_or_null)
                continue;
            dialog->fill_lists(signal_if->signal_list(), QString::fromStdString(signal_if->name()), value_type_filter,
                               direction_filter);
        }
    } else {
        // Taken over by the window, where it stands, without showing it.
        const QPoint position = dialog->pos();
        // setParent hides the widget and moves it to (0, 0) of its parent, so the position is
        // saved and restored. Passing the flags keeps the dialog a window of its own rather than a
        // child drawn inside its new parent.
        const Qt::WindowFlags flags = dialog->windowFlags();
        dialog->setParent(nullptr, flags);
        dialog->move(position);
        dialog->setParent(window, flags);
        dialog->move(position);
        // Cuts off the earlier receivers, so a pick goes to the new window alone, and not twice if
        // the same window opens the dialog again.
        QObject::disconnect(dialog, &VyrSignalSelect::selected, nullptr, nullptr);
    }
    if (window) {
        // The window is known only as a QWidget, so its insert_signal(QString, QString) slot is
        // found by name at run time. A window that is to receive picks must declare it as a slot.
        QObject::connect(dialog, SIGNAL(selected(QString, QString)), window, SLOT(insert_signal(QString, QString)));
        dialog->setWindowTitle(window->windowTitle() + QLatin1Char(' ') + VyrSignalSelect::tr("Signal Selection"));
    }
    return dialog;
}

// May be called with no dialog open, as deleting null does nothing. Pointers obtained earlier from
// signal_select_dialog or open_signal_select_dialog are invalid afterwards.
void delete_signal_select_dialog()
{
    delete s_instance;
    s_instance = nullptr;
}

// Lets the filled dialog outlive its window: without a parent it is not destroyed as a child, and
// the next opening can take it over. It ends up hidden, because setParent hides it.
void detach_signal_select_dialog(QWidget *window)
{
    VyrSignalSelect *dialog = s_instance;
    // A window that has already lost the dialog to another must not pull it away from the new one.
    if (!dialog || dialog->parentWidget() != window)
        return;
    const QPoint position = dialog->pos();
    dialog->setParent(nullptr, dialog->windowFlags());
    dialog->move(position);
    QObject::disconnect(dialog, &VyrSignalSelect::selected, nullptr, nullptr);
}
