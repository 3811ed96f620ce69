/*
 * Shows documents as rows of a tree widget and turns clicks into signals. Whether a parent is
 * given decides the layout, a docked panel or a separate window, but both keep the same four
 * columns and hide those not shown. The full path stored with each row is the key: the update
 * slots find the row by it, and item_selected() carries it. Changes made by the owner through
 * clear() and set_active_item() block the view's signals, so that they do not come back as a
 * user's selection.
 */
#include "editor/view/dax_document_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The path of a row.
constexpr int PathRole = Qt::UserRole;

// Draws four list rows, at y = 6, 12, 18 and 24, each a small box followed by a line.
QIcon list_icon()
{
    QPixmap icon(32, 32);
    icon.fill(Qt::white);
    QPainter painter(&icon);
    painter.setPen(Qt::black);
    for (int y = 6; y < 30; y += 6) {
        painter.drawRect(3, y - 2, 3, 3);
        painter.drawLine(10, y, 28, y);
    }
    return QIcon(icon);
}

// Qt::NoArrow stands for the close button, which shows an "x" instead of an arrow.
QToolButton *tool_button(QWidget *parent, const char *name, Qt::ArrowType arrow, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(tip);
    if (arrow != Qt::NoArrow)
        button->setArrowType(arrow);
    else
        button->setText("x");
    return button;
}

} // namespace

DaxDocumentList::DaxDocumentList(QWidget *parent, const char *name) : QWidget(parent)
{
    setObjectName(name ? name : "DaxDocumentList");
    m_view = new QTreeWidget(this);
    m_view->setObjectName("document_list_view");
    m_view->setRootIsDecorated(false);
    m_view->setSortingEnabled(false);
    m_view->header()->setSectionsClickable(false);
    m_view->header()->setStretchLastSection(false);
    // Set in both layouts, so the update slots can write to a column whether it is shown or
    // hidden.
    m_view->setColumnCount(4);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!parent) {
        setWindowTitle("Document List");
        setWindowIconText("Document List");
        setWindowIcon(list_icon());
        m_view->setHeaderLabels({"Name", "Lines"});
        m_view->setColumnWidth(NameColumn, 300);
        m_view->setColumnWidth(LinesColumn, 80);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(m_view, 50);
        layout->addSpacing(4);
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setLineWidth(2);
        layout->addWidget(line);
        layout->addSpacing(4);
        auto *row = new QHBoxLayout;
        row->addStretch(10);
        auto *close = new QPushButton("Close", this);
        close->setObjectName("Close");
        connect(close, &QPushButton::clicked, this, &DaxDocumentList::close_clicked);
        row->addWidget(close);
        row->addStretch(10);
        layout->addLayout(row);
    } else {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        auto *up = tool_button(this, "up", Qt::UpArrow, "Move current text up in document list");
        auto *down = tool_button(this, "down", Qt::DownArrow, "Move current text down in document list");
        auto *close = tool_button(this, "close", Qt::NoArrow, "Close document window");
        connect(up, &QToolButton::clicked, this, &DaxDocumentList::button_up_clicked);
        connect(down, &QToolButton::clicked, this, &DaxDocumentList::button_down_clicked);
        connect(close, &QToolButton::clicked, this, &DaxDocumentList::close_clicked);
        row->addWidget(up);
        row->addWidget(down);
        row->addStretch(1);
        row->addWidget(close);
        layout->addLayout(row);
        m_view->setHeaderLabels({"Name"});
        m_view->setColumnWidth(NameColumn, 300);
        layout->addWidget(m_view);
    }
    // Lines (docked), size and type are kept in their columns without being shown.
    for (int column = parent ? LinesColumn : SizeColumn; column <= TypeColumn; ++column)
        m_view->setColumnHidden(column, true);
    // The signal also passes the previous row, which the lambda drops.
    connect(m_view, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) { selection_changed(item); });
}

// For "src/main.cpp", modified, the slash is at index 3 and the result is "main.cpp *". A slash at
// index 0 fails the test, so "/notes" stays whole.
QString DaxDocumentList::name_text(const QString &path, bool modified)
{
    const int slash = path.lastIndexOf('/');
    const QString name = slash > 0 ? path.mid(slash + 1) : path;
    return modified ? name + " *" : name;
}

// Compares the stored path, not the visible name, which two documents in different directories may
// share. The match is exact and case-sensitive; among equal paths the first row wins.
QTreeWidgetItem *DaxDocumentList::find_item(const QString &path) const
{
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_view->topLevelItem(i);
        if (item->data(NameColumn, PathRole).toString() == path)
            return item;
    }
    return nullptr;
}

// A path without a row is ignored, so updates may arrive for documents that are not listed.
void DaxDocumentList::set_column(const QString &path, int column, const QString &text)
{
    if (QTreeWidgetItem *item = find_item(path))
        item->setText(column, text);
}

// Sends the request and nothing more: the rows stay as they are until the owner rebuilds or
// changes the list.
void DaxDocumentList::button_up_clicked()
{
    emit text_up();
}

void DaxDocumentList::button_down_clicked()
{
    emit text_down();
}

void DaxDocumentList::update_item_type(const QString &path, const QString &type)
{
    set_column(path, TypeColumn, type);
}

void DaxDocumentList::update_item_lines(const QString &path, int lines)
{
    set_column(path, LinesColumn, QString::number(lines));
}

void DaxDocumentList::update_item_size(const QString &path, int size)
{
    set_column(path, SizeColumn, QString::number(size));
}

void DaxDocumentList::update_item_modified(const QString &path, bool modified)
{
    set_column(path, NameColumn, name_text(path, modified));
}

// Constructing the item with the view appends it as the last row and gives it to the view. Paths
// are not checked for duplicates; of two equal ones, the update slots would reach the first only.
void DaxDocumentList::add_item(const QString &path, const QString &type, unsigned int lines, unsigned int size,
                               bool modified)
{
    auto *item = new QTreeWidgetItem(m_view);
    item->setData(NameColumn, PathRole, path);
    item->setText(NameColumn, name_text(path, modified));
    item->setText(LinesColumn, QString::number(lines));
    item->setText(SizeColumn, QString::number(size));
    item->setText(TypeColumn, type);
}

void DaxDocumentList::clear()
{
    // Without the blocker, removing the rows could move the current item and report documents as
    // selected while the list empties.
    const QSignalBlocker quiet(m_view);
    m_view->clear();
}

void DaxDocumentList::set_active_item(const QString &path)
{
    QTreeWidgetItem *item = find_item(path);
    if (!item)
        return;
    // The owner calls this to show which document is active; unblocked, it would be answered by
    // item_selected() for the same document. An unknown path leaves the current row as it is.
    const QSignalBlocker quiet(m_view);
    m_view->setCurrentItem(item);
    item->setSelected(true);
    m_view->scrollToItem(item);
}

// The item is null when the view has no current row any more, and nothing is reported then.
void DaxDocumentList::selection_changed(QTreeWidgetItem *item)
{
    if (item)
        emit item_selected(item->data(NameColumn, PathRole).toString());
}

// Closes the list widget itself in both layouts; no signal about a document is sent.
void DaxDocumentList::close_clicked()
{
    close();
}
