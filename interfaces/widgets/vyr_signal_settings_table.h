#pragma once
// The table of the "Signal Settings" page of the diagnostics settings
// dialog: one row per followed object with its name, raster (a DAQ event of
// the protocol, or "POLLING"), polling rate and description.
#include "core/widgets/vyr_keyboard_aware_table.h"

#include <QStyledItemDelegate>
#include <QTableWidgetItem>

class DescriptionProtocol;

class VyrSignalSettingsTable : public VyrKeyboardAwareTable
{
    Q_OBJECT
public:
    enum Column { name_column = 0, raster_column = 1, rate_column = 2, description_column = 3 };

    explicit VyrSignalSettingsTable(QWidget *parent);

public slots:
    // Deletes every cell item and leaves no row.
    void clear();
};

// The Raster cell: the event's name, or "POLLING" without a raster. With a
// raster it spans the Rate cell too, so that no rate shows; its editor is a
// combo box of "POLLING" and the events of the protocol.
class DiagRasterItem : public QTableWidgetItem
{
public:
    static constexpr int item_type = QTableWidgetItem::UserType + 1;
    static const QString polling;

    DiagRasterItem(const QString &raster, DescriptionProtocol *protocol);

    const QString &raster() const { return m_raster; }
    // Sets the raster (empty: polling), the text and the span of its row.
    void set_raster(const QString &raster);
    // The names of the protocol's DAQ events.
    QStringList event_names() const;

private:
    void update_span();

    QString m_raster;
    DescriptionProtocol *m_protocol;
};

// Opens the raster combo box in the Raster column; every cell the user
// changes is reported as the table's valueChanged.
class SignalSettingsDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SignalSettingsDelegate(VyrSignalSettingsTable *table);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    DiagRasterItem *raster_item(const QModelIndex &index) const;

    VyrSignalSettingsTable *m_table;
};
