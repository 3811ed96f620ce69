#pragma once
// What the CAN and LIN settings dialogs share about channels: the channel
// list with its "--- Not Assigned ---" item and the user names in brackets,
// the first interface of a channel (whose bus settings a later one on the
// same channel shows), and the partner interfaces whose channel an interface
// may share instead of its own.
#include <QMap>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPoint;
class QWidget;
class VyrCanIf;

// "--- Not Assigned ---", then the channels.
void fill_channel_list(QComboBox *combo, const QStringList &channels);
// Selects the item of the user name, else the first item of the channel. A
// configured channel that is missing now (its card is not plugged in) is
// added and selected, so that it stays the interface's channel unless the
// user picks another.
void select_channel_item(QComboBox *combo, const QString &channel, const QString &user_name);
// The channel of the current item without its user name, which goes to user_name.
QString current_channel(const QComboBox *combo, QString &user_name);
// The first interface of one of the types that uses the channel and comes
// before `configured` in the interface list (the whole list when it is
// null); null when there is none. Interfaces without a channel share nothing.
VyrCanIf *first_interface_on_channel(const VyrCanIf *configured, const QString &channel, const QStringList &types);

// The interfaces of the given types, other than the configured one, in the
// combo box of the partner choice; the check box says whether the
// interface shares the chosen partner's channel.
class VyrPartnerList
{
public:
    VyrPartnerList(QComboBox *combo, QCheckBox *connect, QStringList types);

    void fill(const VyrCanIf *configured);
    // Checks the box and selects the partner of the id; an empty id unchecks
    // the box. False, with nothing changed, when no partner has the id.
    bool select(const QString &interface_id);
    // The chosen partner's id while the box is checked, else empty.
    QString chosen_id() const;
    bool empty() const { return m_partners.isEmpty(); }

private:
    QComboBox *m_combo;
    QCheckBox *m_connect;
    const QStringList m_types;
    // Item of the combo box to the interface it names.
    QMap<int, VyrCanIf *> m_partners;
};

// Runs the menu of a description-file list (make_description_list_menu) at
// the global position.
void exec_description_list_menu(QWidget *parent, QListWidget *list, const QPoint &position);
