/*
 * Runs a settings dialog for one LIN interface: setters fill the widgets, run shows them modally
 * and the getters read them back. The bitrate is held apart in m_lin_bitrate: show_bitrate writes
 * it to the radio buttons and the edit field, and bitrate_changed carries user input the other
 * way. show_status derives enabled states, OK's included, from the check boxes, m_primary and
 * m_partners, so code that changes one of these has to call it afterwards. check_primary looks for
 * another LIN interface that comes first on the chosen channel, whose bitrate then replaces the
 * dialog's own.
 */
#include "interfaces/widgets/vyr_dialog_lin_bitrate.h"

#include "forms/vyr_help_request.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/widgets/interface_dialog_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace {

// Pairs a radio button with the rate it stands for. A pointer to member needs no dialog object, so
// the table can be constexpr and is applied to a dialog with this->*button.
struct FixedLinBitrate
{
    QRadioButton *DialogLINBitrateBase::*button;
    int bitrate;
};
// Read in both directions: bitrate_changed looks for the checked button, show_bitrate for the
// equal number. A rate that is not listed, such as 10400, goes through rb_other_bitrate and the
// edit field. connect_slots walks the table too, so a new row also wires its button.
constexpr FixedLinBitrate fixed_lin_bitrates[] = {
    {&DialogLINBitrateBase::rb_1000b, 1000},   {&DialogLINBitrateBase::rb_1200b, 1200},
    {&DialogLINBitrateBase::rb_2400b, 2400},   {&DialogLINBitrateBase::rb_4800b, 4800},
    {&DialogLINBitrateBase::rb_9600b, 9600},   {&DialogLINBitrateBase::rb_10000b, 10000},
    {&DialogLINBitrateBase::rb_19200b, 19200}, {&DialogLINBitrateBase::rb_20000b, 20000},
};

// The identifiers of the diagnostic frames (master request, slave response)
// keep the classic checksum.
constexpr int master_request_id = 0x3C;
constexpr int slave_response_id = 0x3D;

// A LIN interface shares its channel's bitrate with the LIN interfaces
// before it; its partners may be CAN or LIN interfaces.
const QStringList &lin_types()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList types{QStringLiteral("LIN")};
    return types;
}

const QStringList &partner_types()
{
    static const QStringList types{QStringLiteral("CAN"), QStringLiteral("LIN")};
    return types;
}

} // namespace

VyrDialogLINBitrate::VyrDialogLINBitrate(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : DialogLINBitrateBase(parent, name, modal, flags),
      m_partners(combo_connect_channel_list, cb_connect_to_can_channel, partner_types())
{
    if (parent)
        setWindowIcon(parent->windowIcon());
    le_script_file->setReadOnly(true);
    fill_channel_list(cb_can_channel, VyrCanIf::channel_name_list(1, true));
    // A validator lets unfinished input such as 19 stand while it is typed, and setText goes past
    // it, so bus_settings_valid checks the range again.
    le_other_bitrate->setValidator(new QIntValidator(min_bitrate, max_bitrate, le_other_bitrate));
    le_break_length->setValidator(new QIntValidator(1, max_break_length, le_break_length));
    rb_20000b->setChecked(true);
    rb_master->setChecked(true);
    // Sorting would go by text and put 10 before 2.
    lv_enhanced_csum->setSortingEnabled(false);
    for (int id = 0; id < lin_ids; ++id) {
        // The tree owns the item. m_csum_items only keeps a pointer to it, at the index of its
        // identifier, which the mask functions rely on.
        auto *item = new QTreeWidgetItem(lv_enhanced_csum, {QString::number(id)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // In the decimal numbers shown, these are the rows 60 and 61, which start unchecked.
        const bool classic = id == master_request_id || id == slave_response_id;
        item->setCheckState(0, classic ? Qt::Unchecked : Qt::Checked);
        m_csum_items[size_t(id)] = item;
    }
    connect_slots();
    fill_partner_list();
    can_channel_changed();
    bitrate_changed();
    // Needed after the calls above: bitrate_changed refreshes only on a changed rate, and the
    // checked 20000 button equals the initial m_lin_bitrate.
    show_status();
    lb_candb_files->clear();
    connect_help_to_main_widget(this);
}

// Buttons are connected by clicked and the channel box by activated, which setChecked and
// setCurrentIndex do not raise. Setters can therefore change widgets without entering these slots,
// and call show_status themselves. The textChanged of the edit fields does fire on setText.
void VyrDialogLINBitrate::connect_slots()
{
    connect(cb_can_channel, qOverload<int>(&QComboBox::activated), this, &VyrDialogLINBitrate::can_channel_changed);
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             cb_enhanced_csum, rb_master, rb_slave, cb_break_length, cb_activate, cb_connect_to_can_channel})
        connect(button, &QAbstractButton::clicked, this, &VyrDialogLINBitrate::show_status);
    // The OK rule reads the break length as it is typed.
    connect(le_break_length, &QLineEdit::textChanged, this, &VyrDialogLINBitrate::show_status);
    for (const FixedLinBitrate &fixed : fixed_lin_bitrates)
        connect(this->*fixed.button, &QRadioButton::clicked, this, &VyrDialogLINBitrate::bitrate_changed);
    connect(rb_other_bitrate, &QRadioButton::clicked, this, &VyrDialogLINBitrate::bitrate_changed);
    connect(le_other_bitrate, &QLineEdit::textChanged, this, &VyrDialogLINBitrate::bitrate_changed);
    connect(pb_select_script, &QPushButton::clicked, this, &VyrDialogLINBitrate::open_script_file_dialog);
    connect(pb_select_candb, &QPushButton::clicked, this, &VyrDialogLINBitrate::open_candb_file_dialog);
    connect(pb_popup_script, &QPushButton::clicked, this, &VyrDialogLINBitrate::open_script_context_menu);
    connect(pb_popup_candb, &QPushButton::clicked, this, &VyrDialogLINBitrate::open_candb_context_menu);
    lb_candb_files->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lb_candb_files, &QListWidget::customContextMenuRequested, this,
            &VyrDialogLINBitrate::open_candb_listbox_context_menu);
    connect(pb_help, &QPushButton::clicked, this, &VyrDialogLINBitrate::help_context);
}

// --- Filling and reading back -----------------------------------------------------------

void VyrDialogLINBitrate::set_caption(const QString &caption)
{
    setWindowTitle(caption);
}

// Takes any number: one that has no button is shown in the edit field, and one outside 1000 to
// 20000 disables OK while the dialog is an active master.
void VyrDialogLINBitrate::set_lin_bitrate(int bitrate)
{
    m_lin_bitrate = bitrate;
    show_bitrate();
    show_status();
}

// Zero or a negative number switches the extension off and empties the field. In slave mode
// show_status clears the check at once, so a change to master has to come before this call.
void VyrDialogLINBitrate::set_break_length(int bit_times)
{
    bit_times = qMax(0, bit_times);
    cb_break_length->setChecked(bit_times != 0);
    le_break_length->setText(bit_times != 0 ? QString::number(bit_times) : QString());
    show_status();
}

// 0 is master and 1 is slave; another value leaves the buttons as they are. Going to slave also
// drops a checked break extension.
void VyrDialogLINBitrate::set_operation_mode(int mode)
{
    if (mode == 0)
        rb_master->setChecked(true);
    else if (mode == 1)
        rb_slave->setChecked(true);
    show_status();
}

// Changing a combo box from code does not raise activated, so m_primary follows the new channel
// only once set_interface or can_channel_changed runs.
void VyrDialogLINBitrate::select_channel(const QString &channel, const QString &user_name)
{
    select_channel_item(cb_can_channel, channel, user_name);
}

void VyrDialogLINBitrate::show_script_file(const QString &file)
{
    le_script_file->setText(file);
}

void VyrDialogLINBitrate::set_enhanced_csum(bool enabled)
{
    cb_enhanced_csum->setChecked(enabled);
    show_status();
}

// The character at position n belongs to identifier n: "10" checks 0 and unchecks 1. Characters
// beyond the 64th are ignored, and one other than 1 counts as 0.
void VyrDialogLINBitrate::set_enhanced_csum_mask(const QString &mask)
{
    // A short mask leaves the identifiers beyond it as they are.
    for (int id = 0; id < qMin(int(mask.size()), lin_ids); ++id)
        m_csum_items[size_t(id)]->setCheckState(0, mask[id] == QLatin1Char('1') ? Qt::Checked : Qt::Unchecked);
}

void VyrDialogLINBitrate::add_database_file(const QString &file)
{
    if (!file.isEmpty())
        lb_candb_files->addItem(file);
}

// The pointer is kept, not owned, and used again whenever the channel changes, so the interface
// has to outlive that use. Call this after select_channel and set_lin_bitrate: a later
// set_lin_bitrate would overwrite a bitrate taken from the channel's first interface.
void VyrDialogLINBitrate::set_interface(VyrCanIf *signal_if)
{
    m_interface = signal_if;
    can_channel_changed();
    fill_partner_list();
    show_status();
}

// show_status unchecks the connection while the dialog is inactive, so set_active(true) has to
// come before this call for the partner to stay.
void VyrDialogLINBitrate::set_connect_to(const QString &interface_id)
{
    if (m_partners.select(interface_id))
        show_status();
}

void VyrDialogLINBitrate::set_active(bool active)
{
    cb_activate->setChecked(active);
    show_status();
}

bool VyrDialogLINBitrate::run()
{
    // Blocks until the dialog is closed. After a false the getters still return the edited values,
    // so the caller has to discard them.
    return exec() == QDialog::Accepted;
}

bool VyrDialogLINBitrate::active() const
{
    return cb_activate->isChecked();
}

// 0 means no extension, as in set_break_length. An empty field reads as 0, and 300 is cut to 255.
int VyrDialogLINBitrate::break_length() const
{
    if (!cb_break_length->isChecked())
        return 0;
    return qBound(0, le_break_length->text().toInt(), max_break_length);
}

QString VyrDialogLINBitrate::channel(QString &user_name) const
{
    return current_channel(cb_can_channel, user_name);
}

QString VyrDialogLINBitrate::script_file() const
{
    return le_script_file->text();
}

QString VyrDialogLINBitrate::connect_to() const
{
    return m_partners.chosen_id();
}

int VyrDialogLINBitrate::operation_mode() const
{
    return rb_master->isChecked() ? 0 : 1;
}

// Gives 64 characters in identifier order, whether or not the enhanced checksum is switched on, in
// the form that set_enhanced_csum_mask takes.
QString VyrDialogLINBitrate::enhanced_csum_mask() const
{
    QString mask;
    mask.reserve(lin_ids);
    for (const QTreeWidgetItem *item : m_csum_items)
        mask += item->checkState(0) == Qt::Checked ? QLatin1Char('1') : QLatin1Char('0');
    return mask;
}

bool VyrDialogLINBitrate::enhanced_csum_enabled() const
{
    return cb_enhanced_csum->isChecked();
}

int VyrDialogLINBitrate::database_file_count() const
{
    return lb_candb_files->count();
}

QString VyrDialogLINBitrate::database_file(int index) const
{
    // An index out of range gives a null item and so an empty string.
    const QListWidgetItem *item = lb_candb_files->item(index);
    return item ? item->text() : QString();
}

// --- Channel, bitrate and enable states -------------------------------------------------

void VyrDialogLINBitrate::fill_partner_list()
{
    m_partners.fill(m_interface);
}

void VyrDialogLINBitrate::can_channel_changed()
{
    check_primary();
}

// set_lin_bitrate refreshes the widgets while m_primary still has its old value, so a change of
// m_primary needs the second show_status; without it the mode and bitrate boxes would keep their
// former state. Moving on to a channel without such an interface keeps the bitrate last shown.
void VyrDialogLINBitrate::check_primary()
{
    QString user_name;
    VyrCanIf *first = first_interface_on_channel(m_interface, channel(user_name), lin_types());
    if (first)
        set_lin_bitrate(first->subsystem_bitrate());
    const bool primary = !first;
    if (primary != m_primary) {
        m_primary = primary;
        show_status();
    }
}

// Only a changed rate reaches show_status. Clearing the edit field takes 19200 to 0, for example,
// and OK is then disabled for an active master.
void VyrDialogLINBitrate::bitrate_changed()
{
    le_other_bitrate->setEnabled(rb_other_bitrate->isChecked());
    int bitrate = 0;
    for (const FixedLinBitrate &fixed : fixed_lin_bitrates) {
        if ((this->*fixed.button)->isChecked()) {
            bitrate = fixed.bitrate;
            break;
        }
    }
    if (rb_other_bitrate->isChecked())
        bitrate = le_other_bitrate->text().toInt();
    if (bitrate != m_lin_bitrate) {
        m_lin_bitrate = bitrate;
        show_status();
    }
}

void VyrDialogLINBitrate::show_bitrate()
{
    for (const FixedLinBitrate &fixed : fixed_lin_bitrates) {
        if (fixed.bitrate == m_lin_bitrate) {
            (this->*fixed.button)->setChecked(true);
            le_other_bitrate->setEnabled(false);
            return;
        }
    }
    rb_other_bitrate->setChecked(true);
    le_other_bitrate->setEnabled(true);
    // setText would otherwise raise textChanged and run bitrate_changed in the middle of showing
    // the rate.
    const QSignalBlocker blocker(le_other_bitrate);
    le_other_bitrate->setText(QString::number(m_lin_bitrate));
}

// An inactive dialog or a slave passes at once. For an active master at 19200 with the extension
// checked, an empty length fails as no number, 0 and 256 fail the range, and 13 passes.
bool VyrDialogLINBitrate::bus_settings_valid() const
{
    if (!cb_activate->isChecked() || !rb_master->isChecked())
        return true;
    if (m_lin_bitrate < min_bitrate || m_lin_bitrate > max_bitrate)
        return false;
    if (!cb_break_length->isChecked())
        return true;
    bool number = false;
    const int bit_times = le_break_length->text().toInt(&number);
    return number && bit_times >= 1 && bit_times <= max_break_length;
}

// The order matters: the partner box is settled before connected is read from it, and the break
// box before its edit field and the OK rule, which both depend on it. setChecked raises no
// clicked, so this slot does not call itself. A check cleared here does not come back when the
// dialog is active or master again.
void VyrDialogLINBitrate::show_status()
{
    const bool is_active = cb_activate->isChecked();
    cb_connect_to_can_channel->setEnabled(is_active && !m_partners.empty());
    if (!cb_connect_to_can_channel->isEnabled())
        cb_connect_to_can_channel->setChecked(false);
    const bool connected = cb_connect_to_can_channel->isChecked();
    combo_connect_channel_list->setEnabled(is_active && connected);
    cb_enhanced_csum->setEnabled(is_active);
    cb_can_channel->setEnabled(is_active);
    lv_enhanced_csum->setEnabled(is_active && cb_enhanced_csum->isChecked());
    for (QWidget *widget : std::initializer_list<QWidget *>{lb_candb_files, le_script_file, pb_select_script,
                                                            pb_select_candb, pb_popup_script, pb_popup_candb})
        widget->setEnabled(is_active && !connected);
    gb_mode->setEnabled(is_active && m_primary);
    gb_bitrate->setEnabled(is_active && m_primary && rb_master->isChecked());

    // The break extension is the master's, active or not.
    const bool master = rb_master->isChecked();
    if (!master)
        cb_break_length->setChecked(false);
    cb_break_length->setEnabled(master);
    le_break_length->setEnabled(master && cb_break_length->isChecked());

    pb_ok->setEnabled(bus_settings_valid());
}

// --- Files ------------------------------------------------------------------------------

void VyrDialogLINBitrate::open_script_file_dialog()
{
    // The CAN dialog's filter: "Signal files (*.sig)" alone would hide the
    // program's scripts (.vys).
    choose_file_into(this, le_script_file, tr("Select Script File"), script_file_filter());
}

void VyrDialogLINBitrate::open_candb_file_dialog()
{
    choose_description_file(this, lb_candb_files,
                            description_file_filter(tr("LIN Description Files")) + tr(";;All Files (*)"),
                            tr("Select LIN Description File"));
}

QMenu *VyrDialogLINBitrate::make_script_menu()
{
    return make_path_menu(this, le_script_file, "menu_script", QStringLiteral("dax"));
}

QMenu *VyrDialogLINBitrate::make_candb_menu()
{
    return make_description_list_menu(this, lb_candb_files);
}

void VyrDialogLINBitrate::open_script_context_menu()
{
    exec_script_path_menu(this, le_script_file);
}

void VyrDialogLINBitrate::open_candb_context_menu()
{
    exec_description_list_menu(this, lb_candb_files, QCursor::pos());
}

void VyrDialogLINBitrate::open_candb_listbox_context_menu(const QPoint &point)
{
    // The list reports the point in its viewport's coordinates, while the menu needs a screen
    // position.
    exec_description_list_menu(this, lb_candb_files, lb_candb_files->viewport()->mapToGlobal(point));
}

void VyrDialogLINBitrate::help_context()
{
    emit activate_help_context(QStringLiteral("LinBitrateDialog"));
}
