/*
 * Edits the cells of a send table, with an item class for each kind of content. The delegate asks
 * the cell's item for an editor, which starts with the item's content, and on commit gives the
 * editor back to the item to read; then the table emits valueChanged. Choice editors end the edit
 * once an entry is picked, while line editors rely on validators to keep their text well formed.
 * An editor must return to the item class that made it, since set_content_from_editor() casts it
 * without a check.
 */
#include "windows/send/can_send_table.h"

#include "core/candb_cluster.h"
#include "core/key_codes.h"
#include "core/vyr_trigger.h"
#include "core/widgets/widget_util.h"
#include "interfaces/can/vyr_can_if.h"
#include "windows/base/vyr_select_key.h"
#include "windows/send/send_cell_syntax.h"

#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QIntValidator>
#include <QKeyEvent>

#include <cctype>

// --- Tables ------------------------------------------------------------------------------------

CanSendTable::CanSendTable(int rows, int columns, QWidget *parent, const char *name, int action_column)
    : VyrKeyboardAwareTable(rows, columns, parent, name), m_action_column(action_column)
{
    setItemDelegate(new SendCellDelegate(this));
}

bool CanSendTable::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Cells of the action column refuse to open an editor, whatever triggers the edit.
    if (index.column() == m_action_column)
        return false;
    return QTableWidget::edit(index, trigger, event);
}

// --- Delegate ----------------------------------------------------------------------------------

SendCellDelegate::SendCellDelegate(CanSendTable *table) : QStyledItemDelegate(table), m_table(table) {}

SendCellItem *SendCellDelegate::send_item(const QModelIndex &index) const
{
    QTableWidgetItem *item = m_table->item(index.row(), index.column());
    // The item type is what justifies the static_cast: an item of another class placed in this
    // table must not use UserType.
    return item && item->type() == QTableWidgetItem::UserType ? static_cast<SendCellItem *>(item) : nullptr;
}

QWidget *SendCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QWidget *editor = nullptr;
    if (SendCellItem *item = send_item(index))
        editor = item->create_editor(parent, m_table);
    // Plain items, and send items that offer no editor, get Qt's standard one.
    if (!editor)
        editor = QStyledItemDelegate::createEditor(parent, option, index);
    m_table->set_open_editor(editor);
    return editor;
}

void SendCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The item editors start with the cell's content.
    SendCellItem *item = send_item(index);
    if (!item || !item->has_editor())
        QStyledItemDelegate::setEditorData(editor, index);
}

void SendCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    SendCellItem *item = send_item(index);
    if (item && item->has_editor())
        item->set_content_from_editor(editor);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
    // Sent for both paths and without comparing, so listeners also hear of an edit that left the
    // cell as it was, for example when an identifier was not accepted.
    emit m_table->valueChanged(index.row(), index.column());
}

void SendCellDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    // The base sets the editor's geometry from the cell, so widening has to come after it.
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    widen_choice_editor(editor);
}

namespace {

template <typename Editor>
Editor *own_editor(Editor *editor, const char *name)
{
    editor->setObjectName(QString::fromLatin1(name));
    return editor;
}

// A choice is committed as soon as it is picked.

void commit_on_activation(QComboBox *combo, CanSendTable *table)
{
    // Queued, because the signal comes from inside the editor: the edit ends once the combo box
    // has finished handling the pick, not in the middle of it.
    if (table)
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), table, &CanSendTable::end_edit,
                         Qt::QueuedConnection);
}

QString interface_name(VyrCanIf *can)
{
    return can ? QString::fromStdString(can->name()) : QString();
}

} // namespace

// --- Items -------------------------------------------------------------------------------------

ChannelItem::ChannelItem(VyrCanIf *can) : m_interface(nullptr)
{
    set_interface(can);
}

void ChannelItem::set_interface(VyrCanIf *can)
{
    m_interface = can;
    setText(interface_name(can));
}

QWidget *ChannelItem::create_editor(QWidget *parent, CanSendTable *table) const
{
    auto *combo = own_editor(new QComboBox(parent), "channel_editor");
    // The first entry added becomes the current one, so the empty choice stays selected when the
    // cell has no interface or its interface is not in the list. Picking it clears the channel.
    combo->addItem(QString(), QVariant::fromValue<void *>(nullptr));
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next()) {
        const std::string type = signal_if->type_name();
        if (type != "CAN" && type != "LIN")
            continue;
        VyrCanIf *can = VyrCanIf::of(signal_if);
        if (!can)
            continue;
        // The pointer travels as void * and set_content_from_editor() casts it back to VyrCanIf *,
        // so exactly that type must go in. Reading the pointer instead of the name keeps channels
        // apart that share a name.
        combo->addItem(interface_name(can), QVariant::fromValue<void *>(can));
        if (can == m_interface)
            combo->setCurrentIndex(combo->count() - 1);
    }
    commit_on_activation(combo, table);
    return combo;
}

void ChannelItem::set_content_from_editor(QWidget *editor)
{
    auto *combo = static_cast<QComboBox *>(editor);
    set_interface(static_cast<VyrCanIf *>(combo->currentData().value<void *>()));
}

QWidget *IdItem::create_editor(QWidget *parent, CanSendTable *table) const
{
    auto *combo = own_editor(new QComboBox(parent), "id_editor");
    combo->setEditable(true);
    // Text typed and confirmed with Enter must not become a new entry of the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItem(QStringLiteral("Error Frame"));
    combo->insertSeparator(combo->count());
    CANdbCluster *cluster = m_interface ? m_interface->databases() : nullptr;
    if (cluster) {
        // A separator already follows the error frame, so the first network adds none; later
        // networks are each set off by one.
        bool first = true;
        for (CANdbNetwork *network = cluster->first_network(); network; network = cluster->next_network()) {
            if (!first)
                combo->insertSeparator(combo->count());
            first = false;
            for (CANdbMessage *message = network->first_message(); message; message = network->next_message())
                combo->addItem(QString::fromStdString(message->name));
        }
    }
    combo->setValidator(new IdValidator(combo, cluster));
    // Typing completes message names only: an error frame is picked from
    // the list or typed out, never completed from a first letter.
    auto *completer = new QCompleter(send_cell::message_names(cluster), combo);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    // This replaces the completer an editable combo box brings along, which would offer the list's
    // entries, the error frame included. It needs the line edit, so setEditable() has to come
    // earlier.
    combo->setCompleter(completer);
    // Adding the first entry made it current and put its text in the field; the cell's own text
    // therefore goes in after the list is filled.
    combo->setEditText(text());
    commit_on_activation(combo, table);
    return combo;
}

void IdItem::set_content_from_editor(QWidget *editor)
{
    // The start of a name left in the editor is no identifier: the cell keeps its own.
    auto *combo = static_cast<QComboBox *>(editor);
    if (combo->lineEdit()->hasAcceptableInput())
        setText(combo->currentText());
}

DlcItem::DlcItem(int dlc, VyrCanIf *can) : m_dlc(0), m_interface(can)
{
    set_dlc(dlc);
}

void DlcItem::set_dlc(int dlc)
{
    m_dlc = dlc;
    setText(QString::number(dlc));
}

QWidget *DlcItem::create_editor(QWidget *parent, CanSendTable *table) const
{
    auto *combo = own_editor(new QComboBox(parent), "dlc_editor");
    combo->addItems(send_cell::dlc_choices(m_interface && m_interface->canfd_enabled()));
    // In a list that is not editable this selects the matching entry; a length that is not among
    // the choices leaves the first one selected.
    combo->setCurrentText(QString::number(m_dlc));
    commit_on_activation(combo, table);
    return combo;
}

void DlcItem::set_content_from_editor(QWidget *editor)
{
    set_dlc(static_cast<QComboBox *>(editor)->currentText().toInt());
}

DataItem::DataItem(const QString &text, int dlc) : SendCellItem(send_cell::resize_data_text(text, dlc)), m_dlc(dlc)
{
}

void DataItem::set_dlc(int dlc)
{
    // The length is stored as well as applied, since the next editor and the text read back from
    // it are both sized by it.
    m_dlc = dlc;
    setText(send_cell::resize_data_text(text(), dlc));
}

QWidget *DataItem::create_editor(QWidget *parent, CanSendTable *) const
{
    return own_editor(new DataLineEdit(parent, text(), m_dlc), "data_editor");
}

void DataItem::set_content_from_editor(QWidget *editor)
{
    setText(send_cell::resize_data_text(static_cast<QLineEdit *>(editor)->text(), m_dlc));
}

NumberItem::NumberItem(unsigned value) : SendCellItem(QString::number(value)) {}

QWidget *NumberItem::create_editor(QWidget *parent, CanSendTable *) const
{
    auto *line = own_editor(new QLineEdit(text(), parent), "number_editor");
    line->setValidator(new QIntValidator(0, 10000000, line));
    return line;
}

void NumberItem::set_content_from_editor(QWidget *editor)
{
    // toUInt() yields 0 for text it cannot read, so an emptied field becomes 0.
    setText(QString::number(static_cast<QLineEdit *>(editor)->text().toUInt()));
}

KeyItem::KeyItem(int code) : SendCellItem(QString::fromStdString(key_code_to_text(code))), m_code(code) {}

QWidget *KeyItem::create_editor(QWidget *parent, CanSendTable *table) const
{
    auto *select = own_editor(new VyrSelectKey(parent, m_code), "key_editor");
    // Either box ends the edit, so changing both modifier and key takes two edits of the cell.
    commit_on_activation(select->modifier_box(), table);
    commit_on_activation(select->key_box(), table);
    return select;
}

void KeyItem::set_content_from_editor(QWidget *editor)
{
    auto *select = static_cast<VyrSelectKey *>(editor);
    // Code and text are taken from the same editor, which keeps the shown key and the stored one
    // in step.
    m_code = select->key();
    setText(select->text());
}

TriggerItem::TriggerItem(VyrTrigger *trigger) : m_trigger(nullptr)
{
    set_trigger(trigger);
}

void TriggerItem::set_trigger(VyrTrigger *trigger)
{
    m_trigger = trigger;
    setText(trigger ? trigger->name() : QStringLiteral(" --- "));
}

QWidget *TriggerItem::create_editor(QWidget *parent, CanSendTable *table) const
{
    auto *combo = own_editor(new QComboBox(parent), "trigger_editor");
    // The null pointer behind this entry removes the trigger from the cell, and set_trigger()
    // shows the same dashes for it.
    combo->addItem(QStringLiteral(" --- "), QVariant::fromValue<void *>(nullptr));
    if (VyrTriggerList *triggers = VyrTriggerList::instance()) {
        for (VyrTrigger *trigger = triggers->first(); trigger; trigger = triggers->next()) {
            combo->addItem(trigger->name(), QVariant::fromValue<void *>(trigger));
            if (trigger == m_trigger)
                combo->setCurrentIndex(combo->count() - 1);
        }
    }
    commit_on_activation(combo, table);
    return combo;
}

void TriggerItem::set_content_from_editor(QWidget *editor)
{
    set_trigger(static_cast<VyrTrigger *>(static_cast<QComboBox *>(editor)->currentData().value<void *>()));
}

// --- Validators and the data editor --------------------------------------------------------------

QValidator::State IdValidator::validate(QString &input, int &) const
{
    if (send_cell::id_text_acceptable(input, m_cluster))
        return Acceptable;
    // An emptied field and the start of a message name are on the way to an identifier.
    return input.isEmpty() || send_cell::starts_message_name(input, m_cluster) ? Intermediate : Invalid;
}

QValidator::State DataValidator::validate(QString &input, int &position) const
{
    // Too short is Invalid rather than Intermediate, so the line edit rejects any change that
    // removes characters, including one character typed over a selection of two.
    if (input.size() < m_length)
        return Invalid;
    if (input.size() > m_length) {
        // Typed characters replace the ones that follow them.
        input.remove(position, input.size() - m_length);
        input.truncate(m_length);
    }
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        // Places 2, 5, 8 and so on are the blanks between bytes. A digit typed onto a blank fails
        // here, so the layout of pairs holds.
        const bool blank_place = i % 3 == 2;
        if (blank_place ? c != QLatin1Char(' ') : !isxdigit(c.toLatin1()))
            return Invalid;
    }
    // Typing B next gives "AB 22 33" with position 2, a blank; the cursor moves on to 3, so digits
    // can be typed without a break.
    if (position < input.size() && input.at(position) == QLatin1Char(' '))
        ++position;
    return Acceptable;
}

DataLineEdit::DataLineEdit(QWidget *parent, const QString &text, int dlc) : QLineEdit(text, parent)
{
    setValidator(new DataValidator(this, send_cell::data_text_length(dlc)));
    // Typing overwrites from the first digit on.
    setCursorPosition(0);
}

void DataLineEdit::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int key = event->key();
    // Backspace only moves, as the text keeps its length. In "11 22" a cursor at 3 would land on
    // the blank at 2 and so goes on to 1; at 0 it stays. Left takes the same path, so with Shift
    // it does not extend a selection.
    if (key == Qt::Key_Backspace || (ctrl && key == Qt::Key_H) || key == Qt::Key_Left) {
        int position = cursorPosition() - 1;
        if (position > 0 && text().at(position) == QLatin1Char(' '))
            --position;
        if (position >= 0)
            setCursorPosition(position);
        return;
    }
    if (ctrl && key == Qt::Key_D)
        return;
    // Cutting would shorten the text, so it copies the selection and leaves the text alone.
    if ((shift && key == Qt::Key_Delete) || (ctrl && key == Qt::Key_X)) {
        if (!isReadOnly() && hasSelectedText() && echoMode() == Normal)
            QApplication::clipboard()->setText(selectedText());
        return;
    }
    QLineEdit::keyPressEvent(event);
}
