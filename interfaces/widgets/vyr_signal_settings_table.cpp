/*
 * Shows the followed signals in a table and lets the user edit them in place. A raster cell is a
 * DiagRasterItem, recognised by its item type; the delegate gives it a combo box and leaves other
 * cells to Qt's standard editor. On commit the delegate writes the choice back through set_raster,
 * which also adjusts the cell's span, and then emits valueChanged for either kind of cell.
 */
#include "interfaces/widgets/vyr_signal_settings_table.h"

#include "core/description_kinds.h"
#include "core/description_list.h"

#include <QComboBox>
#include <QHeaderView>

VyrSignalSettingsTable::VyrSignalSettingsTable(QWidget *parent)
    : VyrKeyboardAwareTable(0, 4, parent, "table_signal_settings")
{
    // The view does not own its delegate; the table is passed as its parent, so it is deleted with
    // the table.
    setItemDelegate(new SignalSettingsDelegate(this));
    horizontalHeader()->setStretchLastSection(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void VyrSignalSettingsTable::clear()
{
    clearContents();
    // Spans belong to the view and not to the items, so deleting the items does not undo them.
    clearSpans();
    setRowCount(0);
}

const QString DiagRasterItem::polling = QStringLiteral("POLLING");

DiagRasterItem::DiagRasterItem(const QString &raster, DescriptionProtocol *protocol)
    : QTableWidgetItem(item_type), m_protocol(protocol)
{
    m_raster = raster;
    // No span is set here, as the item is in no table yet; set_raster does it once the item has
    // been inserted.
    setText(raster.isEmpty() ? polling : raster);
}

void DiagRasterItem::set_raster(const QString &raster)
{
    m_raster = raster;
    setText(raster.isEmpty() ? polling : raster);
    update_span();
}

void DiagRasterItem::update_span()
{
    QTableWidget *table = tableWidget();
    if (!table)
        return;
    const int span = m_raster.isEmpty() ? 1 : 2;
    // Only a change is set, since Qt warns about a span of one cell where none was.
    if (table->columnSpan(row(), column()) != span)
        table->setSpan(row(), column(), 1, span);
}

QStringList DiagRasterItem::event_names() const
{
    QStringList names;
    DescriptionList *events = m_protocol ? m_protocol->events() : nullptr;
    for (int i = 0; events && i < events->count(); ++i)
        names << QString::fromUtf8(events->at(i)->name().c_str());
    return names;
}

SignalSettingsDelegate::SignalSettingsDelegate(VyrSignalSettingsTable *table)
    : QStyledItemDelegate(table), m_table(table)
{}

DiagRasterItem *SignalSettingsDelegate::raster_item(const QModelIndex &index) const
{
    QTableWidgetItem *item = m_table->item(index.row(), index.column());
    // The type check is what permits the static_cast; an empty cell gives null as well.
    return item && item->type() == DiagRasterItem::item_type ? static_cast<DiagRasterItem *>(item) : nullptr;
}

QWidget *SignalSettingsDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    QWidget *editor = nullptr;
    if (DiagRasterItem *item = raster_item(index)) {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("combo_raster"));
        combo->addItem(DiagRasterItem::polling);
        combo->addItems(item->event_names());
        // A raster that the protocol does not list leaves the box on its first entry, "POLLING".
        combo->setCurrentText(item->text());
        // Choosing an entry ends the edit.
        connect(combo, qOverload<int>(&QComboBox::activated), m_table, &VyrKeyboardAwareTable::end_edit);
        editor = combo;
    } else {
        editor = QStyledItemDelegate::createEditor(parent, option, index);
    }
    m_table->set_open_editor(editor);
    return editor;
}

void SignalSettingsDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The combo box already got its entry in createEditor.
    if (!raster_item(index))
        QStyledItemDelegate::setEditorData(editor, index);
}

void SignalSettingsDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (DiagRasterItem *item = raster_item(index)) {
        auto *combo = static_cast<QComboBox *>(editor);
        // Entry 0 is "POLLING" and is stored as an empty raster; the index decides, not the text.
        item->set_raster(combo->currentIndex() <= 0 ? QString() : combo->currentText());
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
    }
    // Sent after the write, so that a listener finds the new value.
    emit m_table->valueChanged(index.row(), index.column());
}
