/*
 * Supports the channel and partner choices in interface settings dialogs. Channel items read
 * either "channel" or "channel [user name]"; select_channel_item() writes that form and
 * current_channel() takes it apart again, so the two must stay in agreement. VyrPartnerList offers
 * the other interfaces of given types: fill() has to run before select() or chosen_id(), which
 * both use the map from combo index to interface that it builds.
 */
#include "interfaces/widgets/channel_choice.h"

#include "core/vyr_signal_if.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/widgets/interface_dialog_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>

#include <memory>

namespace {

// This test guards the casts to VyrCanIf below, so the type lists passed in may name only
// interfaces derived from that class.
bool has_type(const VyrSignalIf *signal_if, const QStringList &types)
{
    return types.contains(QString::fromStdString(signal_if->type_name()));
}

} // namespace

// Appends without clearing, so the combo must be empty for the unassigned entry to come first.
void fill_channel_list(QComboBox *combo, const QStringList &channels)
{
    combo->addItem(QString::fromLatin1(VyrCanIf::not_assigned_channel));
    combo->addItems(channels);
}

void select_channel_item(QComboBox *combo, const QString &channel, const QString &user_name)
{
    // The user name takes precedence over the channel. With the name "Engine", the item "CAN 2
    // [Engine]" is selected even if the channel given is "CAN 1".
    if (!user_name.isEmpty()) {
        const QString suffix = QStringLiteral(" [%1]").arg(user_name);
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).endsWith(suffix)) {
                combo->setCurrentIndex(i);
                return;
            }
        }
    }
    for (int i = 0; i < combo->count(); ++i) {
        const QString item = combo->itemText(i);
        // The " [" after the channel keeps "CAN 1" from matching "CAN 10" while still finding "CAN
        // 1 [Body]".
        if (item == channel || item.startsWith(channel + QStringLiteral(" ["))) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    if (channel.isEmpty())
        return;
    // A channel that is not in the list is added and selected, so a configured choice stays
    // visible. An empty channel returns above and leaves the selection alone.
    const QString item = user_name.isEmpty() ? channel : QStringLiteral("%1 [%2]").arg(channel, user_name);
    combo->addItem(item);
    combo->setCurrentIndex(combo->count() - 1);
}

QString current_channel(const QComboBox *combo, QString &user_name)
{
    // The user name may hold only the listed characters, and no brackets among them. "A [B] [C]"
    // therefore splits into channel "A [B]" and name "C". An item that does not match is returned
    // whole, with user_name cleared.
    static const QRegularExpression with_user_name(QStringLiteral("^(.*) \\[([a-zA-Z0-9_ \\?\\-$!.:,;%#+\\*]*)\\]$"));
    const QString item = combo->currentText();
    const QRegularExpressionMatch match = with_user_name.match(item);
    if (!match.hasMatch()) {
        user_name.clear();
        return item;
    }
    user_name = match.captured(2);
    return match.captured(1);
}

VyrCanIf *first_interface_on_channel(const VyrCanIf *configured, const QString &channel, const QStringList &types)
{
    // Unassigned interfaces share no channel, so none of them counts as the first.
    if (channel == QLatin1String(VyrCanIf::not_assigned_channel))
        return nullptr;
    // Stops at the configured interface, so only those ahead of it in the list are found. If it is
    // null or not in the list, the whole list is searched.
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if && signal_if != configured;
         signal_if = signal_if->next()) {
        if (!has_type(signal_if, types))
            continue;
        auto *first = static_cast<VyrCanIf *>(signal_if);
        if (first->channel_name() == channel)
            return first;
    }
    return nullptr;
}

VyrPartnerList::VyrPartnerList(QComboBox *combo, QCheckBox *connect, QStringList types)
    : m_combo(combo), m_connect(connect), m_types(std::move(types))
{}

void VyrPartnerList::fill(const VyrCanIf *configured)
{
    m_combo->clear();
    m_partners.clear();
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next()) {
        if (!has_type(signal_if, m_types) || signal_if == configured)
            continue;
        // The count before the item is added is the index that item will get, so the insertion
        // must come before addItem(). The map holds plain pointers, which are valid only as long
        // as the interfaces exist.
        m_partners.insert(m_combo->count(), static_cast<VyrCanIf *>(signal_if));
        m_combo->addItem(QString::fromStdString(signal_if->name()));
    }
}

// An empty id means no partner and counts as success. An unknown id returns false and leaves both
// the combo and the box as they were.
bool VyrPartnerList::select(const QString &interface_id)
{
    if (interface_id.isEmpty()) {
        m_connect->setChecked(false);
        return true;
    }
    for (auto partner = m_partners.cbegin(); partner != m_partners.cend(); ++partner) {
        if (QString::fromStdString(partner.value()->make_id()) == interface_id) {
            m_combo->setCurrentIndex(partner.key());
            m_connect->setChecked(true);
            return true;
        }
    }
    return false;
}

QString VyrPartnerList::chosen_id() const
{
    if (!m_connect->isChecked())
        return QString();
    // An empty combo has index -1, which is not in the map; value() then gives null and the result
    // is an empty id.
    VyrCanIf *partner = m_partners.value(m_combo->currentIndex());
    return partner ? QString::fromStdString(partner->make_id()) : QString();
}

void exec_description_list_menu(QWidget *parent, QListWidget *list, const QPoint &position)
{
    // exec() returns only once the menu has closed, so the menu lives long enough and is deleted
    // on return.
    std::unique_ptr<QMenu> menu(make_description_list_menu(parent, list));
    menu->exec(position);
}
