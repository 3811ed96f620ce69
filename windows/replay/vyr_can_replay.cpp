/*
 * Shows the replay window: a table whose cells hold what the user chose and whose row buttons each
 * own the replay that does the sending. An edit, a loaded configuration or an interface change
 * first alters a cell, then value_changed() copies that cell into the replay, so the two agree
 * only if the call follows the change. The start of a measurement opens the files of rows with an
 * active first interface, its end halts the replays, and update_signals() brings counts and
 * captions back into the table. Code that moves or removes rows ends an open cell edit first and
 * refreshes the tool buttons afterwards.
 */
#include "windows/replay/vyr_can_replay.h"
#include "windows/base/tool_icons.h"

#include "core/path_util.h"
#include "core/vyr_trigger.h"
#include "interfaces/can/vyr_can_if.h"
#include "settings/qtb_config.h"
#include "windows/base/header_tool_tip.h"
#include "windows/logging/log_file.h"
#include "windows/replay/can_replay_table.h"
#include "windows/replay/replay_table_button.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

// The Action cell: holds the row's button, which moves between cells when rows are swapped.
class ActionCell : public QWidget
{
public:
    explicit ActionCell(ReplayTableButton *button)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        put(button);
    }
    ReplayTableButton *button() const { return m_button; }
    // Releases the button without deleting it or changing its parent: it stays a child of this
    // cell until another cell's put() or a delete. button() is null from here on, so the window's
    // row loops skip such a cell.
    ReplayTableButton *take()
    {
        ReplayTableButton *button = m_button;
        layout()->removeWidget(button);
        m_button = nullptr;
        return button;
    }
    // setParent() hides a widget, so show() is needed for the button to reappear after a move. The
    // old m_button is overwritten, not freed: call take() first on a filled cell.
    void put(ReplayTableButton *button)
    {
        m_button = button;
        button->setParent(this);
        layout()->addWidget(button);
        button->show();
    }

private:
    ReplayTableButton *m_button = nullptr;
};

// The order here is that of key_columns, not of the Column enum: entry 6 is "action" and
// key_columns[6] is Action, whose enum value is 8. A change in one array needs the same change in
// the other, or widths and visibility land in the wrong column.
const char *const column_keys[] = {"channel", "channel2", "file",    "timing", "mode",
                                   "progress", "action",  "comment", "trigger"};
// The columns in the order of their configuration keys.
const int key_columns[] = {CanReplayTable::Channel,  CanReplayTable::Channel2, CanReplayTable::File,
                           CanReplayTable::Timing,   CanReplayTable::Mode,     CanReplayTable::Progress,
                           CanReplayTable::Action,   CanReplayTable::Comment,  CanReplayTable::Trigger};

QByteArray key(const char *prefix, int n)
{
    return QByteArray(prefix) + column_keys[n];
}

// Default file chooser of desktop(); Qt returns an empty string when the user cancels, which
// choose_replay_file() takes as no choice.
QString choose_open_file(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

void show_error(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox::critical(parent, caption, text);
}

// An empty id, as read for a row saved without an interface, gives null without a search.
VyrCanIf *can_interface_by_id(const QString &id)
{
    return id.isEmpty() ? nullptr : VyrCanIf::of(find_signal_if_by_id(id.toLatin1().constData()));
}

} // namespace

// One set of functions shared by the windows of this class and returned by reference, so replacing
// an entry changes the file dialog or error box for them all at once.
VyrCanReplay::Desktop &VyrCanReplay::desktop()
{
    static Desktop functions{&choose_open_file, &show_error};
    return functions;
}

// The order matters: the tool buttons are made before the table's signals are connected, since
// state_changed() uses them, and the columns get their title widths before three of them are
// hidden, so that show_column() saves a usable width for each.
VyrCanReplay::VyrCanReplay(QWidget *parent) : VyrDataWindow(class_key_text, parent)
{
    set_help_key(QStringLiteral("CanReplayWindow"));
    set_update_rate(150);

    m_insert_button = add_tool_button("insert_button", tr("<p><h3>Insert</h3>Insert new replay file</p>"),
                                      QStringLiteral("+"));
    connect(m_insert_button, &QToolButton::clicked, this, qOverload<>(&VyrCanReplay::add_message));
    m_delete_button = add_tool_button("delete_button", tr("<p><h3>Delete</h3>Delete selected line</p>"),
                                      QStringLiteral("\u2212"));
    connect(m_delete_button, &QToolButton::clicked, this, &VyrCanReplay::delete_selected_lines);
    m_up_button = add_tool_button("move_up_button", tr("<p><h3>Move Up</h3>Shuffle UP selected line</p>"),
                                  QStringLiteral("\u2191"));
    connect(m_up_button, &QToolButton::clicked, this, &VyrCanReplay::shuffle_up);
    m_down_button = add_tool_button("move_down_button", tr("<p><h3>Move Down</h3>Shuffle DOWN selected line</p>"),
                                    QStringLiteral("\u2193"));
    connect(m_down_button, &QToolButton::clicked, this, &VyrCanReplay::shuffle_down);
    tool_bar()->add_separator();
    create_standard_tool_buttons();

    m_table = new CanReplayTable(this);
    insert_tool_widget(m_table);
    // Indexed by the Column enum, as are menu_names and tips; a new column needs an entry at the
    // same position in all three.
    const char *const headers[] = {"Channel",  "Channel2", "Name of Replay File", "Timing [ms]", "Mode",
                                   "Progress", "Comment",  "Trigger",             "Action"};
    const char *const menu_names[] = {"Channel",  "Channel2", "Name of Replay File", "Timing", "Mode",
                                      "Progress", "Comment",  "Trigger",             "Action"};
    const QString tips[] = {
        tr("<p><h3>CAN Channel</h3>Select the CAN channel on which the message shall be sent.</p>"),
        tr("<p><h3>CAN Channel2</h3>Select the second CAN channel on which the message shall be sent.</p>"),
        tr("<p><h3>Name of Replay File</h3>The name of the file which should be replayed. Could be in ASCII or MDF "
           "format.</p>"),
        tr("<p><h3>Timing</h3>Select the message rate which should be used to transmit the CAN messages.</p>"),
        tr("<p><h3>Replay Mode</h3>Action on end of file: Restart replay or Stop.</p>"),
        tr("<p><h3>Number of transmitted messages</h3>Counts the transmitted messages.</p>"),
        tr("<p><h3>Comment</h3>Add a description for the current Line.</p>"),
        tr("<p><h3>Trigger</h3>Select a trigger object which controls sending of the related CAN message.</p>"),
        tr("<p><h3>Action</h3>Button that triggers the Action, which is either transmission of one the complete "
           "file or transmission of one messages.</p>"),
    };
    QStringList labels;
    auto *header_tips = new HeaderToolTip(m_table->horizontalHeader());
    for (int column = 0; column < CanReplayTable::column_count; ++column) {
        labels << tr(headers[column]);
        m_columns[column].menu_name = tr(menu_names[column]);
        header_tips->set_tip(column, tips[column]);
    }
    m_table->setHorizontalHeaderLabels(labels);
    // Each column starts wide enough for its title.
    for (int column = 0; column < CanReplayTable::column_count; ++column)
        m_table->setColumnWidth(column,
                                std::max(m_table->columnWidth(column), m_table->horizontalHeader()->sectionSizeHint(column)));
    show_column(CanReplayTable::Comment, false);
    show_column(CanReplayTable::Channel2, false);
    show_column(CanReplayTable::Trigger, false);

    // The table reports edits made through its editors; code in this window that sets a value cell
    // itself calls value_changed() directly.
    connect(m_table, &CanReplayTable::value_changed, this, &VyrCanReplay::value_changed);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &VyrCanReplay::state_changed);
    // The position is in viewport coordinates. A click below the last row gives row -1, which the
    // menu takes as no line, while the column is still found from x alone.
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = m_table->indexAt(position);
        show_context_menu(index.isValid() ? index.row() : -1, m_table->columnAt(position.x()),
                          m_table->viewport()->mapToGlobal(position));
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { double_clicked(row, column, 1); });
    state_changed();
    setGeometry(50, 50, 600, 180);
}

VyrCanReplay::~VyrCanReplay()
{
    // The rows go with the table, once this window is no more than a plain
    // widget: they leave their wheels first, so that no expiry on an
    // interface's thread reports to a window being destroyed.
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (ReplayTableButton *row_button = button(row))
            row_button->replay().leave_wheel();
}

QToolButton *VyrCanReplay::add_tool_button(const char *name, const QString &tip, const QString &letters)
{
    auto *button = new QToolButton(tool_bar());
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    button->setIcon(letter_icon(letters));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    // Keeps a click from moving the keyboard focus out of the table, so an open editor is still
    // there when the delete and move handlers call end_edit().
    button->setFocusPolicy(Qt::NoFocus);
    tool_bar()->addWidget(button);
    return button;
}

// Null when the row has no action cell or its button has been taken, so callers must test the
// result.
ReplayTableButton *VyrCanReplay::button(int row) const
{
    auto *cell = dynamic_cast<ActionCell *>(m_table->cellWidget(row, CanReplayTable::Action));
    return cell ? cell->button() : nullptr;
}

// A one-message replay is captioned "Send" whether or not it runs, so its timing is tested before
// running(). The const_cast is there because replay() has only a non-const form; nothing is
// changed through it here.
QString VyrCanReplay::caption_for(const ReplayTableButton &button)
{
    const CanReplayFile &replay = const_cast<ReplayTableButton &>(button).replay();
    if (replay.timing() == CanReplayFile::OneMessage)
        return tr("Send");
    return replay.running() ? tr("Stop") : tr("Start");
}

// --- Rows --------------------------------------------------------------------------------

int VyrCanReplay::add_message(VyrCanIf *canif, VyrCanIf *canif2, const QString &file_name, int timing, int mode,
                              const QString &comment, VyrTrigger *trigger)
{
    // Rows are appended, so the returned index is the old row count. The replay gets only its file
    // name and trigger here; interfaces, timing and mode stay in the cells until the caller runs
    // value_changed() over the row's columns, as read_configuration() and the overload without
    // arguments do.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto *button = new ReplayTableButton(m_table, this, timing == CanReplayFile::OneMessage ? tr("Send") : tr("Start"));
    // Set here by the measurement alone, whatever the interface; value_changed() for the Channel
    // column then narrows it to an active interface.
    button->setEnabled(running());
    m_table->setCellWidget(row, CanReplayTable::Action, new ActionCell(button));
    button->set_trigger(trigger);
    button->replay().set_file_name(file_name);

    m_table->setItem(row, CanReplayTable::Channel, new ReplayChannelItem(canif));
    m_table->setItem(row, CanReplayTable::Channel2, new ReplayChannelItem(canif2));
    m_table->setItem(row, CanReplayTable::File, new QTableWidgetItem(file_name));
    m_table->setItem(row, CanReplayTable::Timing, new QTableWidgetItem(replay_text::timing_text(timing)));
    m_table->setItem(row, CanReplayTable::Mode, new QTableWidgetItem(replay_text::mode_text(mode)));
    auto *progress = new QTableWidgetItem(QStringLiteral("0"));
    // The window writes the count itself, so the user must not open an editor on it.
    progress->setFlags(progress->flags() & ~Qt::ItemIsEditable);
    m_table->setItem(row, CanReplayTable::Progress, progress);
    m_table->setItem(row, CanReplayTable::Comment, new QTableWidgetItem(comment));
    m_table->setItem(row, CanReplayTable::Trigger, new ReplayTriggerItem(trigger));
    auto *action = new QTableWidgetItem;
    action->setFlags(action->flags() & ~Qt::ItemIsEditable);
    m_table->setItem(row, CanReplayTable::Action, action);
    // The columns are fitted when the table goes from empty to one row; later rows leave the
    // user's widths alone.
    if (row == 0)
        m_table->resizeColumnsToContents();
    state_changed();
    return row;
}

void VyrCanReplay::add_message()
{
    const QString file = choose_replay_file(QString());
    if (file.isEmpty())
        return;
    VyrCanIf *can = VyrCanIf::of(find_signal_if_by_type("CAN", ~0u));
    const int row = add_message(can, nullptr, file, default_timing_ms, CanReplayFile::Endless, QString(), nullptr);
    // Passes the new cells on to the replay, which has not yet been given the interface, timing
    // and mode shown in the table.
    for (int column = 0; column < CanReplayTable::column_count; ++column)
        value_changed(row, column);
}

void VyrCanReplay::value_changed(int row, int column)
{
    // Copies one cell into the row's replay; the cell is the source and the replay follows. A row
    // without a button or item is left alone, and no signal is sent.
    ReplayTableButton *row_button = button(row);
    QTableWidgetItem *item = m_table->item(row, column);
    if (!row_button || !item)
        return;
    CanReplayFile &replay = row_button->replay();
    switch (column) {
    case CanReplayTable::Timing:
        replay.set_timing(replay_text::timing_value(item->text()));
        break;
    case CanReplayTable::Channel: {
        VyrCanIf *can = item->type() == ReplayChannelItem::item_type
                            ? static_cast<ReplayChannelItem *>(item)->interface()
                            : nullptr;
        replay.set_first_interface(can);
        // Outside a measurement the button stays disabled and startup() settles its state. While
        // running, a row without an active first interface can't be started by a click; the second
        // interface has no say.
        if (running())
            row_button->setEnabled(can && can->active());
        break;
    }
    case CanReplayTable::Channel2:
        replay.set_second_interface(item->type() == ReplayChannelItem::item_type
                                        ? static_cast<ReplayChannelItem *>(item)->interface()
                                        : nullptr);
        break;
    case CanReplayTable::File:
        replay.set_file_name(item->text());
        break;
    case CanReplayTable::Mode:
        replay.set_mode(replay_text::mode_value(item->text()));
        break;
    case CanReplayTable::Trigger:
        // The item looks its trigger up by name, so a name no longer in the program's list leaves
        // the row without a trigger.
        row_button->set_trigger(item->type() == ReplayTriggerItem::item_type
                                    ? static_cast<ReplayTriggerItem *>(item)->trigger()
                                    : nullptr);
        break;
    // Progress, Comment and Action have nothing in the replay to set, but the configuration still
    // counts as changed.
    default:
        break;
    }
    emit configuration_changed();
}

void VyrCanReplay::double_clicked(int row, int column, int mouse_button)
{
    if (row < 0 || row >= m_table->rowCount() || mouse_button != 1 || column != CanReplayTable::File)
        return;
    QTableWidgetItem *item = m_table->item(row, column);
    if (!item)
        return;
    // The dialog takes the place of the cell's line editor.
    if (QWidget *editor = m_table->open_editor())
        emit m_table->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    const QString file = choose_replay_file(item->text());
    if (file.isEmpty())
        return;
    item->setText(file);
    value_changed(row, column);
}

void VyrCanReplay::delete_selected_lines()
{
    m_table->end_edit();
    const QList<int> rows = m_table->selected_rows();
    // From the last row to the first, as removing a row shifts those below it up: with rows 1 and
    // 3 selected, removing 1 first would turn 3 into 2. This relies on selected_rows() being in
    // ascending order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        remove_row(*it);
    state_changed();
    emit configuration_changed();
}

void VyrCanReplay::delete_line(int row)
{
    if (row < 0 || row >= m_table->rowCount())
        return;
    m_table->end_edit();
    remove_row(row);
    state_changed();
    emit configuration_changed();
}

void VyrCanReplay::remove_row(int row)
{
    // The table deletes its cell widgets later: the button, its replay and
    // its trigger listener go now, the replay leaving the wheel first.
    if (auto *cell = dynamic_cast<ActionCell *>(m_table->cellWidget(row, CanReplayTable::Action)))
        delete cell->take();
    m_table->removeRow(row);
}

// Exchanges the items and buttons of two rows but leaves the cell widgets where they are. Each
// button takes its replay and trigger listener along, so the replay's settings still match the
// moved cells and value_changed() isn't needed. Both rows must hold an ActionCell with a button,
// as the casts are unchecked.
void VyrCanReplay::swap_rows(int first, int second)
{
    for (int column = 0; column < CanReplayTable::column_count; ++column) {
        // takeItem() hands ownership over, and setItem() accepts an item only when no table owns
        // it, so both must be out before either goes in.
        QTableWidgetItem *a = m_table->takeItem(first, column);
        QTableWidgetItem *b = m_table->takeItem(second, column);
        m_table->setItem(first, column, b);
        m_table->setItem(second, column, a);
    }
    auto *cell_a = static_cast<ActionCell *>(m_table->cellWidget(first, CanReplayTable::Action));
    auto *cell_b = static_cast<ActionCell *>(m_table->cellWidget(second, CanReplayTable::Action));
    ReplayTableButton *a = cell_a->take();
    ReplayTableButton *b = cell_b->take();
    cell_a->put(b);
    cell_b->put(a);
}

void VyrCanReplay::shuffle(int direction)
{
    const int rows = m_table->rowCount();
    if (rows < 2)
        return;
    m_table->end_edit();
    // Taken before the swaps: the loops below test the old row numbers against this list.
    QList<int> selected = m_table->selected_rows();
    QList<int> moved;
    if (direction > 0) {
        // Starts next to the last row, which has nowhere to go, and works upward so that a row
        // just moved down isn't met again.
        for (int row = rows - 2; row >= 0; --row)
            if (selected.contains(row)) {
                swap_rows(row, row + 1);
                moved << row + 1;
            }
    } else {
        // Works downward for the same reason. With B and C selected in A, B, C, swapping rows 1
        // and 0 gives B, A, C, then rows 2 and 1 give B, C, A.
        for (int row = 1; row < rows; ++row)
            if (selected.contains(row)) {
                swap_rows(row, row - 1);
                moved << row - 1;
            }
    }
    if (moved.isEmpty())
        return;
    QItemSelection selection;
    for (int row : moved)
        selection.select(m_table->model()->index(row, 0),
                         m_table->model()->index(row, CanReplayTable::column_count - 1));
    // The selection stays on row positions while the contents move, so it is set anew on the moved
    // rows over their full width; a further click then moves the same rows.
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    state_changed();
    emit configuration_changed();
}

void VyrCanReplay::shuffle_up()
{
    shuffle(-1);
}

void VyrCanReplay::shuffle_down()
{
    shuffle(1);
}

void VyrCanReplay::state_changed()
{
    const int rows = m_table->rowCount();
    const bool selection = !m_table->selected_rows().isEmpty();
    m_delete_button->setEnabled(selection);
    // One selected row at the top blocks the move for the whole selection, so the buttons don't
    // ask shuffle() to move a block that has no free place above it.
    m_up_button->setEnabled(selection && !m_table->row_selected(0));
    // In an empty table rows - 1 is -1, but selection is then false and row_selected() isn't
    // called.
    m_down_button->setEnabled(selection && !m_table->row_selected(rows - 1));
}

void VyrCanReplay::remove_interface(const QString &interface_id)
{
    VyrDataWindow::remove_interface(interface_id);
    // An open interface editor could still write its choice after the cells are cleared, so the
    // edit is ended first.
    m_table->end_edit();
    for (int row = 0; row < m_table->rowCount(); ++row)
        for (int column : {int(CanReplayTable::Channel), int(CanReplayTable::Channel2)}) {
            auto *item = dynamic_cast<ReplayChannelItem *>(m_table->item(row, column));
            if (item && item->interface() && QString::fromStdString(item->interface()->make_id()) == interface_id) {
                item->set_interface(nullptr);
                // Takes the interface out of the replay as well; during a measurement, losing the
                // first one also disables the button.
                value_changed(row, column);
            }
        }
}

void VyrCanReplay::interface_configuration_changed(const QString &interface_id)
{
    m_table->end_edit();
    for (int row = 0; row < m_table->rowCount(); ++row)
        for (int column : {int(CanReplayTable::Channel), int(CanReplayTable::Channel2)}) {
            auto *item = dynamic_cast<ReplayChannelItem *>(m_table->item(row, column));
            if (item && item->interface() && QString::fromStdString(item->interface()->make_id()) == interface_id) {
                // Setting the same interface again refreshes the displayed name, which may have
                // changed with the configuration.
                item->set_interface(item->interface());
                value_changed(row, column);
            }
        }
}

// --- Columns and menu --------------------------------------------------------------------

void VyrCanReplay::toggle_column_visibility(int column)
{
    if (column >= 0 && column < CanReplayTable::column_count)
        show_column(column, !m_columns[column].visible);
}

void VyrCanReplay::show_column(int column)
{
    show_column(column, true);
}

void VyrCanReplay::show_column(int column, bool visible)
{
    // A call with the present state must do nothing: hiding a hidden column again would save its
    // width as 0.
    if (column < 0 || column >= CanReplayTable::column_count || m_columns[column].visible == visible)
        return;
    m_columns[column].visible = visible;
    if (!visible) {
        m_columns[column].saved_width = m_table->columnWidth(column);
        m_table->setColumnHidden(column, true);
    } else {
        m_table->setColumnHidden(column, false);
        const int width = m_columns[column].saved_width;
        // A saved width under 5 would leave a column that is hard to see or grab: 3 becomes 20,
        // while 5 is kept.
        m_table->setColumnWidth(column, width < 5 ? 20 : width);
    }
    // A nudge of the Action column makes the table lay itself out anew.
    const int width = m_table->columnWidth(CanReplayTable::Action);
    m_table->setColumnWidth(CanReplayTable::Action, width + 1);
    m_table->setColumnWidth(CanReplayTable::Action, width);
}

void VyrCanReplay::show_context_menu(int row, int column, const QPoint &position)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("replay_context_menu"));
    menu.addAction(tr("Properties"), this, &VyrDataWindow::open_properties_dialog);
    if (detached())
        menu.addAction(tr("Attach to Workspace"), this, &VyrDataWindow::attach_to_workspace);
    else
        menu.addAction(tr("Detach from Workspace"), this, &VyrDataWindow::detach_from_workspace);
    // Shown but disabled for a click below the rows, where row is -1.
    menu.addAction(tr("Remove this Line"), this, [this, row] { delete_line(row); })
        ->setEnabled(row >= 0 && row < m_table->rowCount());
    menu.addAction(tr("Add Line"), this, qOverload<>(&VyrCanReplay::add_message));
    const bool column_valid = column >= 0 && column < CanReplayTable::column_count;
    menu.addAction(tr("Hide this Column"), this, [this, column] { show_column(column, false); })
        ->setEnabled(column_valid && m_columns[column].visible);
    menu.addSeparator();
    QMenu *columns = menu.addMenu(tr("Columns"));
    for (int n = 0; n < CanReplayTable::column_count; ++n) {
        QAction *action = columns->addAction(m_columns[n].menu_name);
        action->setCheckable(true);
        action->setChecked(m_columns[n].visible);
        connect(action, &QAction::triggered, this, [this, n] { toggle_column_visibility(n); });
    }
    menu.exec(position);
}

// --- File dialog -------------------------------------------------------------------------

QString VyrCanReplay::replay_filter(QString *format_list)
{
    QString filter;
    QStringList items;
    // Formats without the Readable flag are left out. A format named X with extension abc adds "X
    // (*.abc);;", the double semicolon being Qt's separator, so the closing entry for all files
    // needs none.
    for (const LogFileFormat *format = LogFileFormat::first(); format; format = format->next()) {
        if (!(format->flags() & LogFileFormat::Readable))
            continue;
        const QString name = QString::fromStdString(format->name());
        const QString extension = QString::fromStdString(format->extension());
        filter += QStringLiteral("%1 (*.%2);;").arg(name, extension);
        items << QStringLiteral("<li>%1 (*.%2)</li>").arg(name, extension);
    }
    filter += tr("All files (*)");
    if (format_list)
        *format_list = QStringLiteral("<ul>") + items.join(QStringLiteral(", ")) + QStringLiteral("</ul>");
    return filter;
}

QString VyrCanReplay::choose_replay_file(const QString &current)
{
    QString format_list;
    const QString filter = replay_filter(&format_list);
    const QFileInfo current_file(current);
    // A current file that exists opens the dialog in its own folder; an empty or vanished one
    // falls back to the current directory.
    const QString start = !current.isEmpty() && current_file.exists() ? current_file.absolutePath() : QDir::currentPath();
    const QString chosen = desktop().choose_open_file(this, tr("Select File for Replay"), start, filter);
    if (chosen.isEmpty())
        return QString();
    // Opened only to test that it can be read, and closed again; startup() has the replay open it
    // for sending.
    QFile file(chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        desktop().show_error(this, tr("Error"), tr("Unable to open file '%1' for replay !").arg(chosen));
        return QString();
    }
    file.close();
    // Only the part after the last dot counts, in lower case: "run.1.ABC" gives "abc". A name
    // without a dot gives an empty extension, which ends as an unknown type below. The check is
    // needed because the filter also lets the user pick any file.
    const QString extension = QFileInfo(chosen).suffix().toLower();
    const LogFileFormat *format =
        extension.isEmpty() ? nullptr : LogFileFormat::find_by_extension(extension.toLocal8Bit().constData());
    if (!format) {
        desktop().show_error(this, tr("Error"),
                             tr("Unknown extension of log-file&nbsp;'.%1'.<br>Expected one of these: %2")
                                 .arg(extension, format_list));
        return QString();
    }
    if (!(format->flags() & LogFileFormat::Readable)) {
        desktop().show_error(this, tr("Error"),
                             tr("Log-file type '%1' can't be replayed.").arg(QString::fromStdString(format->name())));
        return QString();
    }
    return stored_chosen_path(chosen);
}

// --- Measurement -------------------------------------------------------------------------

void VyrCanReplay::startup()
{
    // Rows without an active first interface keep their button disabled and don't get their file
    // opened here; a second interface alone doesn't enable a row. The count is reset and the
    // caption marked stale for disabled rows too, so that update_signals() refreshes them as well.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        ReplayTableButton *row_button = button(row);
        if (!row_button)
            continue;
        CanReplayFile &replay = row_button->replay();
        VyrCanIf *can = replay.first_interface();
        const bool enabled = can && can->active();
        row_button->setEnabled(enabled);
        replay.reset_sent_count();
        replay.mark_label_dirty();
        if (enabled)
            replay.open_file();
    }
    VyrDataWindow::startup();
}

void VyrCanReplay::stop()
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        ReplayTableButton *row_button = button(row);
        if (!row_button)
            continue;
        row_button->setEnabled(false);
        CanReplayFile &replay = row_button->replay();
        // A one-message button keeps its "Send" caption, as it has no running state to show.
        if (replay.timing() != CanReplayFile::OneMessage)
            row_button->setText(tr("Start"));
        // Off the wheel before the reader closes.
        replay.halt();
    }
    VyrDataWindow::stop();
}

void VyrCanReplay::update_signals()
{
    // While paused the table keeps its last values; the replays go on holding their counts, and
    // the first update after the pause shows them.
    if (is_paused())
        return;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        ReplayTableButton *row_button = button(row);
        if (!row_button)
            continue;
        CanReplayFile &replay = row_button->replay();
        // Read once, so that the number shown and the one noted as shown are the same even if the
        // replay sends in between.
        const uint32_t sent = replay.sent_count();
        if (sent != replay.shown_count()) {
            if (QTableWidgetItem *progress = m_table->item(row, CanReplayTable::Progress))
                progress->setText(QString::number(sent));
            replay.set_shown_count(sent);
        }
        if (replay.take_label_dirty())
            row_button->setText(caption_for(*row_button));
    }
}

// --- Configuration -----------------------------------------------------------------------

void VyrCanReplay::write_configuration(QtbConfig *config)
{
    // Accepts an open edit first, so that what the user sees in the editor is what gets saved.
    m_table->end_edit();
    QtbConfigGroup *group = write_base_configuration(config);
    group->write_int("number_of_messages", m_table->rowCount());
    for (int n = 0; n < CanReplayTable::column_count; ++n) {
        const int column = key_columns[n];
        group->write_int(key("col_width_", n),
                         m_columns[column].visible ? m_table->columnWidth(column) : m_columns[column].saved_width);
    }
    for (int n = 0; n < CanReplayTable::column_count; ++n)
        group->write_bool(key("col_visible_", n), m_columns[key_columns[n]].visible);
    QtbConfigGroup *messages = group->add_group("messages");
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QtbConfigGroup *message = messages->append_entry(QtbConfigValue(std::make_unique<QtbConfigGroup>()), nullptr)->group();
        const QString file = m_table->item(row, CanReplayTable::File)->text();
        // The name is stored twice; read_configuration() prefers the UTF-8 entry and falls back on
        // this one.
        message->write_string("filename", file);
        message->write_string_utf8("filename_utf8", file);
        // Texts are turned back into numbers for storage: "File Timing" is saved as -2 and "One
        // Message" as -1.
        message->write_int("timing", replay_text::timing_value(m_table->item(row, CanReplayTable::Timing)->text()));
        message->write_int("mode", replay_text::mode_value(m_table->item(row, CanReplayTable::Mode)->text()));
        for (auto [column, name] : {std::pair<int, const char *>{CanReplayTable::Channel, "canif"},
                                    std::pair<int, const char *>{CanReplayTable::Channel2, "canif2"}}) {
            auto *item = dynamic_cast<ReplayChannelItem *>(m_table->item(row, column));
            // A row without an interface gets no entry, which reads back as an empty id and so as
            // none.
            if (item && item->interface())
                message->write_string(name, QString::fromStdString(item->interface()->make_id()));
        }
        message->write_string("comment", m_table->item(row, CanReplayTable::Comment)->text());
        message->write_string("trigger", m_table->item(row, CanReplayTable::Trigger)->text());
    }
}

void VyrCanReplay::read_configuration(QtbConfigGroup *group)
{
    read_base_configuration(group);
    // Rows come before the column widths: the first row added to an empty table fits the columns
    // to their contents and would undo widths set earlier.
    if (QtbConfigGroup *messages = group->get_group("messages")) {
        for (QtbConfigGroup *message = messages->first_group(); message; message = messages->next_group()) {
            const QString latin = message->read_string("filename", QString());
            const QString file = message->read_string_utf8("filename_utf8", latin);
            VyrTriggerList *triggers = VyrTriggerList::instance();
            const QString trigger_name = message->read_string("trigger", QString());
            // A missing mode reads as 0, is shown as "Invalid" and reaches the replay as 2, since
            // mode_value() gives 2 for all but "Endless".
            const int row = add_message(can_interface_by_id(message->read_string("canif", QString())),
                                        can_interface_by_id(message->read_string("canif2", QString())), file,
                                        message->read_int("timing", 0), message->read_int("mode", 0),
                                        message->read_string("comment", QString()),
                                        triggers && !trigger_name.isEmpty() ? triggers->find(trigger_name) : nullptr);
            for (int column = 0; column < CanReplayTable::column_count; ++column)
                value_changed(row, column);
        }
    }
    for (int n = 0; n < CanReplayTable::column_count; ++n) {
        const int column = key_columns[n];
        // A hidden column's table width is 0: its own width is the one it keeps.
        const int width = group->read_int(key("col_width_", n), m_columns[column].visible ? m_table->columnWidth(column)
                                                                                           : m_columns[column].saved_width);
        if (m_columns[column].visible)
            m_table->setColumnWidth(column, width);
        else
            m_columns[column].saved_width = width;
    }
    // Done after the widths, because show_column() sizes a newly shown column from saved_width:
    // with a stored width of 120, a column still hidden keeps 120 in the loop above and opens at
    // 120 here.
    for (int n = 0; n < CanReplayTable::column_count; ++n) {
        const int column = key_columns[n];
        const bool hidden_by_default = column == CanReplayTable::Comment || column == CanReplayTable::Trigger;
        show_column(column, group->read_bool(key("col_visible_", n), !hidden_by_default));
    }
}

VyrDataWindow *VyrCanReplay::create(QWidget *parent, QtbConfigGroup *group)
{
    auto *window = new VyrCanReplay(parent);
    // Without a group the window starts with no rows and with the columns as the constructor set
    // them.
    if (group)
        window->read_configuration(group);
    return window;
}
