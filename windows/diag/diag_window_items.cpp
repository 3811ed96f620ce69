/*
 * Items that tie list rows to description nodes and signals. Service items supply their own sort
 * order, which Qt uses through operator<. A value item owns a listener that keeps the latest value
 * under a mutex until take_value() fetches it, and holds a use of its signal for as long as it
 * exists.
 */
#include "windows/diag/diag_window_items.h"

#include "core/description_node.h"

#include <QHeaderView>
#include <QTreeWidget>

DiagServiceItem::DiagServiceItem(QTreeWidgetItem *parent, DescriptionNode *service, DescriptionNode *request,
                                 DescriptionNode *response)
    : QTreeWidgetItem(parent), m_service(service), m_request(request), m_response(response)
{}

QString DiagServiceItem::sort_key(int column, Qt::SortOrder order) const
{
    // The prefix groups rows as request, positive response, negative response in both directions.
    // A descending list puts the largest key first, so the letters A and C swap while B stays in
    // the middle. The column text decides within a group.
    const bool ascending = order == Qt::AscendingOrder;
    QString prefix;
    if (m_request)
        prefix = ascending ? "A" : "C";
    else if (m_response && m_response->data_word(1) == positive_response)
        prefix = "B";
    else if (m_response && m_response->data_word(1) == negative_response)
        prefix = ascending ? "C" : "A";
    return prefix + text(column);
}

bool DiagServiceItem::operator<(const QTreeWidgetItem &other) const
{
    QTreeWidget *list = treeWidget();
    // An item outside a tree has no header to ask, so it compares by column 0 ascending.
    const int column = list ? list->sortColumn() : 0;
    const Qt::SortOrder order = list ? list->header()->sortIndicatorOrder() : Qt::AscendingOrder;
    if (const auto *service_item = dynamic_cast<const DiagServiceItem *>(&other))
        return sort_key(column, order) < service_item->sort_key(column, order);
    return QTreeWidgetItem::operator<(other);
}

DiagEntityItem::DiagEntityItem(QTreeWidgetItem *parent, DescriptionNode *object)
    : QTreeWidgetItem(parent), m_object(object)
{}

DiagParameterItem::DiagParameterItem(DescriptionNode *parameter)
    : QTableWidgetItem(QString::fromUtf8(parameter->name().c_str())), m_parameter(parameter)
{}

void DiagValueListener::value_changed(const SignalValue &value)
{
    // The value and its flag change under one lock, so take_value() cannot see a new value with an
    // old flag.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = value;
    m_changed = true;
}

SignalValue DiagValueListener::take_value(bool *changed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *changed = m_changed;
    // Clearing the flag makes a later call report a change only after another value_changed(). The
    // value stays and is returned again.
    m_changed = false;
    return m_value;
}

DiagValueItem::DiagValueItem(QTreeWidget *list, SignalRecord *signal)
    : QTreeWidgetItem(list), m_signal(signal), m_listener(std::make_unique<DiagValueListener>(signal))
{
    if (m_signal)
        m_signal->add_use();
}

DiagValueItem::~DiagValueItem()
{
    // The listener goes before the use is released. Left to member destruction, it would outlive
    // the release and still refer to the signal.
    m_listener.reset();
    if (m_signal)
        m_signal->release_use();
}
