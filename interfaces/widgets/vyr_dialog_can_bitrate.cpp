/*
 * Edits the settings of one CAN interface: channel, bit timing, CAN FD data phase, acceptance
 * filters and files. The caller fills it through the setters, calls run and reads the getters. The
 * timing lives in members; slots change them through find_timing or, in chip-parameter mode, by
 * decoding the typed registers, and show_status then writes them to the widgets and ends in
 * update_ok. The clock has to be set before the timing, because a changed clock starts a new
 * search that replaces it. An earlier interface on the same channel supplies the timing and locks
 * its widgets.
 */
#include "interfaces/widgets/vyr_dialog_can_bitrate.h"

#include "core/candb_file_format.h"
#include "core/path_util.h"
#include "forms/vyr_bit_pattern_edit.h"
#include "forms/vyr_help_request.h"
#include "interfaces/can/id_formatter.h"
#include "interfaces/can/vyr_acceptance_filter.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/widgets/acceptance_filter_fields.h"
#include "interfaces/widgets/channel_choice.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "settings/debug_trace.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <cmath>

namespace {

// The text of item 0 in the plugin list; protocol_plugin recognises it by its index and reports an
// empty name.
constexpr const char *no_plugin = "*** None ***";

// Pairs a radio button with its bitrate. The button is a pointer to a member of the form, so the
// table can be constant and is applied to a dialog with this->*button.
struct FixedBitrate
{
    QRadioButton *DialogCANBitrateBase::*button;
    int bitrate;
};
// One table serves connecting, reading and showing the buttons. Bitrates are compared exactly:
// 83333 selects the 83 kbit/s button, 83300 goes to the free field.
constexpr FixedBitrate fixed_bitrates[] = {
    {&DialogCANBitrateBase::rb_1mb, 1000000},  {&DialogCANBitrateBase::rb_500kb, 500000},
    {&DialogCANBitrateBase::rb_250kb, 250000}, {&DialogCANBitrateBase::rb_125kb, 125000},
    {&DialogCANBitrateBase::rb_100kb, 100000}, {&DialogCANBitrateBase::rb_83kb, 83333},
};

// Makes the item whose text reads as the number current; none leaves the current one.
void select_number(QComboBox *combo, int number)
{
    const int index = combo->findText(QString::number(number));
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// As select_number, adding the number as an item when it is missing, so that a
// stored value that the list does not offer is read back unchanged.
void select_or_add_number(QComboBox *combo, int number)
{
    if (combo->findText(QString::number(number)) < 0)
        combo->addItem(QString::number(number));
    select_number(combo, number);
}

// The combo box's current text as a number; 0 for "ANY" and for text that is no number.
int current_number(const QComboBox *combo)
{
    return qMax(0, combo->currentText().toInt());
}

// Both ends are included. With first = 1 the number n stands at index n - 1, which show_sjw relies
// on.
void fill_numbers(QComboBox *combo, int first, int last)
{
    combo->clear();
    for (int i = first; i <= last; ++i)
        combo->addItem(QString::number(i));
    // As wide as its widest number: the form sized it for one digit.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

// The interfaces that share a channel or are partners of a CAN interface.
const QStringList &can_types()
{
    static const QStringList types{QStringLiteral("CAN"), QStringLiteral("CAN-RX")};
    return types;
}

} // namespace

// The partner list gets widgets of the form in the initialiser list; this works because the base
// class is constructed before the members.
VyrDialogCANBitrate::VyrDialogCANBitrate(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : DialogCANBitrateBase(parent, name, modal, flags),
      m_partners(combo_connect_channel_list, cb_connect_to_can_channel, can_types())
{
    if (parent)
        setWindowIcon(parent->windowIcon());
    le_script_file->setReadOnly(true);
    lb_candb_files->clear();
    fill_channel_list(cb_can_channel, VyrCanIf::channel_name_list(0, true));
    // The field is read with a decimal point whatever the user's locale.
    auto *kbits_validator = new QDoubleValidator(le_other_bitrate);
    kbits_validator->setLocale(QLocale::c());
    le_other_bitrate->setValidator(kbits_validator);
    // Each bus timing register is one byte, hence at most two hex digits.
    for (QLineEdit *field : {le_btr0, le_btr1}) {
        field->setValidator(new HexIdValidator(field));
        field->setMaxLength(2);
    }
    for (bool extended : {false, true})
        filter_fields(extended).set_up();
    rb_bus_params->setChecked(true);
    rb_1mb->setChecked(true);
    rb_sam1->setChecked(true);
    rb_normal_mode->setChecked(true);
    cb_protocol_plugin->addItem(QString::fromLatin1(no_plugin));
    for (const char *formatter = first_id_formatter_name(); formatter; formatter = next_id_formatter_name())
        cb_protocol_plugin->addItem(QString::fromUtf8(formatter));
    connect_slots();

    cb_brs_clock->clear();
    for (int mhz : brs_clocks_mhz)
        cb_brs_clock->addItem(QStringLiteral("%1MHz").arg(mhz));
    fill_numbers(cb_brs_prescaler, 1, 2);
    fill_numbers(cb_brs_tseg1, 1, 255);
    fill_numbers(cb_brs_tseg2, 1, 255);
    brs_settings_changed();
    // Every tab in sight: the dialog grows to its row of tabs instead of hiding some behind arrows.
    tab_settings->setUsesScrollButtons(false);
    m_partners.fill(m_interface);
    // Settles m_primary before active_changed below derives from it which timing widgets are
    // enabled.
    can_channel_changed();
    enter_bus_params();
    find_timing(0, 75);
    bitrate_changed();
    active_changed();
    show_status();
    connect_help_to_main_widget(this);
}

// The buttons and combo boxes are connected by clicked and activated, which setChecked and
// setCurrentIndex do not emit. Filling the dialog from code therefore runs none of these slots,
// and the setters call the follow-up methods themselves. textChanged is different: it also comes
// when code changes a text.
void VyrDialogCANBitrate::connect_slots()
{
    for (const FixedBitrate &fixed : fixed_bitrates)
        connect(this->*fixed.button, &QRadioButton::clicked, this, &VyrDialogCANBitrate::bitrate_changed);
    connect(rb_other_bitrate, &QRadioButton::clicked, this, &VyrDialogCANBitrate::bitrate_changed);
    connect(le_other_bitrate, &QLineEdit::textChanged, this, &VyrDialogCANBitrate::bitrate_changed);
    connect(rb_bus_params, &QRadioButton::clicked, this, &VyrDialogCANBitrate::enter_bus_params);
    connect(rb_chip_params, &QRadioButton::clicked, this, &VyrDialogCANBitrate::enter_chip_params);
    connect(rb_normal_mode, &QRadioButton::clicked, this, &VyrDialogCANBitrate::normal_clicked);
    connect(rb_silent_mode, &QRadioButton::clicked, this, &VyrDialogCANBitrate::silent_clicked);
    connect(cb_prescaler, qOverload<int>(&QComboBox::activated), this, &VyrDialogCANBitrate::prescaler_changed);
    connect(cb_sample_point, qOverload<int>(&QComboBox::activated), this, &VyrDialogCANBitrate::sample_point_changed);
    connect(cb_sjw, qOverload<int>(&QComboBox::activated), this, &VyrDialogCANBitrate::sjw_changed);
    connect(cb_can_channel, qOverload<int>(&QComboBox::activated), this, &VyrDialogCANBitrate::can_channel_changed);
    connect(rb_sam1, &QRadioButton::clicked, this, &VyrDialogCANBitrate::samples_changed);
    connect(rb_sam3, &QRadioButton::clicked, this, &VyrDialogCANBitrate::samples_changed);
    connect(cb_activate, &QCheckBox::clicked, this, &VyrDialogCANBitrate::active_changed);
    connect(cb_connect_to_can_channel, &QCheckBox::clicked, this, &VyrDialogCANBitrate::active_changed);
    connect(le_btr0, &QLineEdit::textChanged, this, &VyrDialogCANBitrate::show_status);
    connect(le_btr1, &QLineEdit::textChanged, this, &VyrDialogCANBitrate::show_status);
    connect(cb_std_block_all, &QCheckBox::clicked, this, &VyrDialogCANBitrate::show_status);
    connect(cb_ext_block_all, &QCheckBox::clicked, this, &VyrDialogCANBitrate::show_status);
    // The bit field is of a class derived from QLineEdit; the cast gives the list one element
    // type.
    for (QLineEdit *field : {static_cast<QLineEdit *>(le_std_bits), le_std_code, le_std_mask})
        connect(field, &QLineEdit::textChanged, this, &VyrDialogCANBitrate::std_filter_changed);
    for (QLineEdit *field : {static_cast<QLineEdit *>(le_ext_bits), le_ext_code, le_ext_mask})
        connect(field, &QLineEdit::textChanged, this, &VyrDialogCANBitrate::ext_filter_changed);
    connect(pb_std_pass_all, &QPushButton::clicked, this, &VyrDialogCANBitrate::std_pass_all);
    connect(pb_ext_pass_all, &QPushButton::clicked, this, &VyrDialogCANBitrate::ext_pass_all);
    connect(pb_std_extend, &QPushButton::clicked, this, &VyrDialogCANBitrate::std_extend_by_id);
    connect(pb_ext_extend, &QPushButton::clicked, this, &VyrDialogCANBitrate::ext_extend_by_id);
    connect(pb_select_script, &QPushButton::clicked, this, &VyrDialogCANBitrate::open_script_file_dialog);
    connect(pb_select_candb, &QPushButton::clicked, this, &VyrDialogCANBitrate::open_candb_file_dialog);
    connect(pb_popup_script, &QPushButton::clicked, this, &VyrDialogCANBitrate::open_script_context_menu);
    connect(pb_popup_candb, &QPushButton::clicked, this, &VyrDialogCANBitrate::open_candb_context_menu);
    // Without this policy the list does not emit customContextMenuRequested, and the right click
    // would do nothing here.
    lb_candb_files->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lb_candb_files, &QListWidget::customContextMenuRequested, this,
            &VyrDialogCANBitrate::open_candb_listbox_context_menu);
    connect(cb_canfd_enable, &QCheckBox::clicked, this, &VyrDialogCANBitrate::brs_settings_changed);
    for (QComboBox *combo : {cb_brs_clock, cb_brs_prescaler, cb_brs_tseg1, cb_brs_tseg2, cb_brs_sjw})
        connect(combo, qOverload<int>(&QComboBox::activated), this, &VyrDialogCANBitrate::brs_settings_changed);
    connect(pb_help, &QPushButton::clicked, this, &VyrDialogCANBitrate::help_context);
}

// --- Filling and reading back -----------------------------------------------------------

void VyrDialogCANBitrate::set_caption(const QString &caption)
{
    setWindowTitle(caption);
}

void VyrDialogCANBitrate::set_canfd_mode(int mode)
{
    cb_canfd_mode->setCurrentIndex(mode == 1 ? 1 : 0);
}

// With CAN FD on, brs_settings_changed reads the combo boxes back into the m_brs members, so every
// number has to be in its list before that call. With it off that method returns early and the
// members keep the values given here.
void VyrDialogCANBitrate::set_brs_timing(bool enabled, int clock, int prescaler, int tseg1, int tseg2, int sjw)
{
    cb_canfd_enable->setChecked(enabled);
    m_brs_clock = clock;
    m_brs_prescaler = prescaler;
    m_brs_tseg1 = tseg1;
    m_brs_tseg2 = tseg2;
    m_brs_sjw = sjw;
    // Compared in whole MHz: 80000000 selects the entry 80 if there is one. A clock without an
    // entry leaves the current item.
    for (int i = 0; i < int(std::size(brs_clocks_mhz)); ++i)
        if (brs_clocks_mhz[i] == clock / 1000000)
            cb_brs_clock->setCurrentIndex(i);
    select_or_add_number(cb_brs_prescaler, prescaler);
    select_or_add_number(cb_brs_tseg1, tseg1);
    select_or_add_number(cb_brs_tseg2, tseg2);
    select_or_add_number(cb_brs_sjw, sjw);
    brs_settings_changed();
    set_clock(enabled ? unsigned(clock) : classic_clock, enabled);
}

// Takes over a stored timing. The clock must be right by now, since the prescaler is not passed in
// but worked out from clock, bitrate and segments.
void VyrDialogCANBitrate::set_timing(int bitrate, int tseg1, int tseg2, int sjw, int samples)
{
    const int target = m_sample_point;
    m_bitrate = bitrate;
    m_tseg1 = tseg1;
    m_tseg2 = tseg2;
    m_sjw = sjw;
    m_samples = samples;
    // A search over all prescalers, done first because only such a search refills the prescaler
    // list for the new bitrate; the second search below then settles on one of them.
    find_timing(0, target);
    // The added 1 is the synchronisation segment, which the CAN bit has besides the two segments.
    // For tseg1 = 13 and tseg2 = 2 there are 16 quanta and the sample point is 14 * 100 / 16 = 87,
    // truncated.
    const int quanta = tseg1 + tseg2 + 1;
    const int given_sample_point = quanta > 0 ? ((tseg1 + 1) * 100) / quanta : 0;
    int prescaler = 0;
    if (quanta > 0 && bitrate > 0) {
        // Formed in 64 bits, so that the product of two ints cannot overflow. With a clock of
        // 16000000, 500000 bit/s and 16 quanta the divisor is 8000000 and the prescaler 2.
        const uint64_t divisor = uint64_t(bitrate) * uint64_t(quanta);
        // The cap at 65 keeps the quotient within an int and still marks it as out of range, so
        // that the next check turns it into 0, the search over all prescalers.
        prescaler = int(qMin<uint64_t>(m_clock / divisor, 65));
    }
    if (prescaler < 1 || prescaler > 64)
        prescaler = 0;
    find_timing(prescaler, given_sample_point);
    // The search may pick another split with the same truncated sample
    // point; a given timing that reaches the bitrate stays as it was.
    if (m_timing_found && prescaler != 0 &&
        can_bitrate_from_timing(long(m_clock), prescaler, tseg1, tseg2) == bitrate &&
        uint64_t(prescaler) * uint64_t(quanta) * uint64_t(bitrate) == m_clock) {
        m_tseg1 = tseg1;
        m_tseg2 = tseg2;
        m_prescaler = prescaler;
        m_sample_point = given_sample_point;
    }
    select_number(cb_prescaler, m_prescaler);
    select_number(cb_sample_point, m_sample_point);
    show_bitrate();
    // Limits m_sjw to the list, which has to happen before show_status prints it and encodes it
    // into the registers.
    show_sjw();
    show_samples();
    show_status();
}

void VyrDialogCANBitrate::set_silent(bool silent)
{
    m_silent = silent;
    show_status();
}

// Selecting from code emits no activated, so check_primary does not run here; set_interface runs
// it for the channel that is selected by then.
void VyrDialogCANBitrate::select_channel(const QString &channel, const QString &user_name)
{
    select_channel_item(cb_can_channel, channel, user_name);
}

void VyrDialogCANBitrate::show_script_file(const QString &file)
{
    le_script_file->setText(file);
}

void VyrDialogCANBitrate::add_database_file(const QString &file)
{
    if (!file.isEmpty())
        lb_candb_files->addItem(file);
}

// The interface decides which others count as earlier on the channel and which are partners. The
// partner list is filled before active_changed, because an empty list disables the connect box;
// that call is needed even when check_primary made one, as the partners were not known then.
void VyrDialogCANBitrate::set_interface(VyrCanIf *signal_if)
{
    m_interface = signal_if;
    can_channel_changed();
    m_partners.fill(m_interface);
    active_changed();
}

void VyrDialogCANBitrate::set_connect_to(const QString &interface_id)
{
    if (m_partners.select(interface_id))
        active_changed();
}

void VyrDialogCANBitrate::set_active(bool active)
{
    // setChecked emits no clicked, so the enabled states are brought up to date by hand.
    cb_activate->setChecked(active);
    active_changed();
}

void VyrDialogCANBitrate::set_filters(const VyrAcceptanceFilter *standard, const VyrAcceptanceFilter *extended)
{
    // A null filter leaves its fields as they are. The pointer comparison picks the field set, so
    // the two filters have to be separate objects.
    for (const VyrAcceptanceFilter *filter : {standard, extended}) {
        if (!filter)
            continue;
        filter_fields(filter == extended).show(*filter);
    }
    show_status();
}

void VyrDialogCANBitrate::set_protocol_plugin(const QString &name)
{
    // A name that is not in the list leaves the selection as it was.
    const int index = cb_protocol_plugin->findText(name);
    if (index >= 0)
        cb_protocol_plugin->setCurrentIndex(index);
}

bool VyrDialogCANBitrate::run()
{
    // Blocks until the dialog is closed. The widgets outlive that, so the getters can be read
    // after a true result.
    return exec() == QDialog::Accepted;
}

void VyrDialogCANBitrate::get_filters(VyrAcceptanceFilter &standard, VyrAcceptanceFilter &extended) const
{
    // As in set_filters the address tells the extended filter from the standard one.
    for (VyrAcceptanceFilter *filter : {&standard, &extended})
        filter_fields(filter == &extended).read(*filter);
}

bool VyrDialogCANBitrate::canfd_enabled() const
{
    return cb_canfd_enable->isChecked();
}

int VyrDialogCANBitrate::canfd_mode() const
{
    return cb_canfd_mode->currentIndex() == 1 ? 1 : 0;
}

bool VyrDialogCANBitrate::active() const
{
    return cb_activate->isChecked();
}

QString VyrDialogCANBitrate::channel(QString &user_name) const
{
    return current_channel(cb_can_channel, user_name);
}

QString VyrDialogCANBitrate::script_file() const
{
    return le_script_file->text();
}

QString VyrDialogCANBitrate::connect_to() const
{
    return m_partners.chosen_id();
}

QString VyrDialogCANBitrate::protocol_plugin() const
{
    // Index 0 is the "none" item and -1 an empty selection; both mean no plugin.
    if (cb_protocol_plugin->currentIndex() <= 0)
        return QString();
    return cb_protocol_plugin->currentText();
}

int VyrDialogCANBitrate::database_file_count() const
{
    return lb_candb_files->count();
}

QString VyrDialogCANBitrate::database_file(int index) const
{
    // item returns null for an index outside the list, which becomes an empty name.
    const QListWidgetItem *item = lb_candb_files->item(index);
    return item ? item->text() : QString();
}

// --- Bit timing -------------------------------------------------------------------------

void VyrDialogCANBitrate::show_timing_lists(const CanTimingSearch &search, bool prescalers, int selected_sample_point)
{
    cb_sample_point->clear();
    for (int sample_point : search.sample_points)
        cb_sample_point->addItem(QString::number(sample_point));
    // A sample point that the search does not offer falls back to the first entry of the list.
    const int index = cb_sample_point->findText(QString::number(selected_sample_point));
    cb_sample_point->setCurrentIndex(index >= 0 ? index : 0);
    // The prescaler list is kept unless the search covered all prescalers; after a search for a
    // single one the user could otherwise not pick another.
    if (!prescalers)
        return;
    cb_prescaler->clear();
    // "ANY" is offered only where there is a choice. As the first item added to the empty box it
    // also becomes the current one.
    if (search.prescalers.size() > 1)
        cb_prescaler->addItem(QStringLiteral("ANY"));
    for (int prescaler : search.prescalers)
        cb_prescaler->addItem(QString::number(prescaler));
}

// Searches a timing for m_bitrate at the current clock and stores it in the members; prescaler 0
// means all prescalers. Returns 0 when one is found and -1 otherwise. It refreshes the lists but
// not the labels, so callers go on to show_status.
int VyrDialogCANBitrate::find_timing(int prescaler, int target_sample_point)
{
    // Outside the search limits the lists and segments stay as they were; m_timing_found alone
    // makes show_status print zeros and keeps OK off for an active interface.
    if (m_bitrate < can_min_search_bitrate || m_bitrate > can_max_search_bitrate) {
        m_timing_found = false;
        return -1;
    }
    const CanTimingSearch search =
        can_find_timing(m_clock, m_bitrate, prescaler, target_sample_point, cb_canfd_enable->isChecked());
    show_timing_lists(search, prescaler == 0, search.sample_point);
    m_timing_found = search.found;
    // The segments and the prescaler are cleared, while m_bitrate and m_sample_point keep their
    // values for the next search.
    if (!search.found) {
        m_tseg1 = m_tseg2 = m_prescaler = 0;
        return -1;
    }
    m_tseg1 = search.tseg1;
    m_tseg2 = search.tseg2;
    m_prescaler = search.prescaler;
    m_bitrate = search.bitrate;
    m_sample_point = search.sample_point;
    return 0;
}

void VyrDialogCANBitrate::bitrate_changed()
{
    // In chip-parameter mode the bitrate follows from the registers, so the buttons and the free
    // field must not overrule it.
    if (!rb_bus_params->isChecked())
        return;
    le_other_bitrate->setEnabled(rb_other_bitrate->isChecked());
    int bitrate = 0;
    for (const FixedBitrate &fixed : fixed_bitrates)
        if ((this->*fixed.button)->isChecked())
            bitrate = fixed.bitrate;
    if (rb_other_bitrate->isChecked()) {
        // Only 5 to 1000 kbit/s are taken, so that no typed number
        // overflows the conversion; the small addend keeps a decimal
        // fraction such as 33.333 from losing its last bit/s.
        bool ok = false;
        const double kbits = le_other_bitrate->text().toDouble(&ok);
        bitrate = ok && kbits >= 5.0 && kbits <= 1000.0 ? int(std::floor(kbits * 1000.0 + 1e-6)) : 0;
    }
    // Clicking the chosen bitrate again changes nothing; a new search would throw away the
    // prescaler and sample point that the user picked.
    if (bitrate == m_bitrate && m_timing_found)
        return;
    // Without a timing the bitrate stays as asked: another clock may reach it.
    m_bitrate = bitrate;
    // Starts over with all prescalers and a sample point near 75 percent, since the earlier
    // choices belong to the old bitrate.
    find_timing(0, 75);
    update_ok();
    show_status();
}

void VyrDialogCANBitrate::prescaler_changed()
{
    // "ANY" reads as 0, which searches all prescalers and rebuilds their list; a number keeps the
    // list and changes the sample points alone. The sample point goes back to the 75 percent
    // target.
    find_timing(current_number(cb_prescaler), 75);
    show_status();
}

void VyrDialogCANBitrate::sample_point_changed()
{
    find_timing(current_number(cb_prescaler), current_number(cb_sample_point));
    show_status();
}

void VyrDialogCANBitrate::sjw_changed()
{
    // In chip-parameter mode the value comes from the typed registers, and show_status would
    // overwrite a choice made here.
    if (rb_chip_params->isChecked())
        return;
    m_sjw = qMax(1, current_number(cb_sjw));
    show_status();
}

void VyrDialogCANBitrate::samples_changed()
{
    if (rb_chip_params->isChecked())
        return;
    m_samples = rb_sam1->isChecked() ? 1 : 3;
    show_status();
}

void VyrDialogCANBitrate::normal_clicked()
{
    // m_silent is the state; the two radio buttons are set from it in show_status.
    m_silent = false;
    show_status();
}

void VyrDialogCANBitrate::silent_clicked()
{
    m_silent = true;
    show_status();
}

// Checks the button whose bitrate matches exactly, else the free one with the value in kbit/s:
// 33333 becomes "33.333".
void VyrDialogCANBitrate::show_bitrate()
{
    for (const FixedBitrate &fixed : fixed_bitrates) {
        if (fixed.bitrate == m_bitrate) {
            (this->*fixed.button)->setChecked(true);
            return;
        }
    }
    rb_other_bitrate->setChecked(true);
    // Without the blocker the new text would run bitrate_changed, whose search could replace the
    // timing that is just being shown.
    const QSignalBlocker blocker(le_other_bitrate);
    le_other_bitrate->setText(QString::number(m_bitrate * 0.001, 'g', 6));
    le_other_bitrate->setEnabled(rb_bus_params->isChecked());
}

void VyrDialogCANBitrate::show_sjw()
{
    // After a change from the wide list to the narrow one a stored 8 becomes 4, the largest entry;
    // the items count from 1, hence the index one lower.
    m_sjw = qBound(1, m_sjw, cb_sjw->count());
    cb_sjw->setCurrentIndex(m_sjw - 1);
}

void VyrDialogCANBitrate::show_samples()
{
    (m_samples == 3 ? rb_sam3 : rb_sam1)->setChecked(true);
}

// Switches the clock that all searches use and the range of the jump width. A real change replaces
// the current timing by a new search, so a stored timing has to be set after it; a call with the
// same values leaves the timing alone.
void VyrDialogCANBitrate::set_clock(unsigned clock, bool wide_sjw)
{
    const bool mode_changed = wide_sjw != m_wide_sjw;
    if (mode_changed) {
        m_wide_sjw = wide_sjw;
        // Classic CAN registers hold the jump width in two bits, hence 1 to 4. Refilling loses the
        // selection, which show_sjw puts back.
        fill_numbers(cb_sjw, 1, wide_sjw ? 16 : 4);
        show_sjw();
    }
    // The limits of the search follow CAN FD too, so a changed mode searches again.
    if (clock != m_clock || mode_changed) {
        m_clock = clock;
        find_timing(0, 75);
        show_status();
    }
}

void VyrDialogCANBitrate::brs_settings_changed()
{
    const bool fd = cb_canfd_enable->isChecked();
    // The registers describe a classic timing, so they cannot be chosen while CAN FD is on. The
    // state of the other radio button stands for an active interface with a timing of its own.
    rb_chip_params->setEnabled(!fd && rb_bus_params->isEnabled());
    for (QComboBox *combo : {cb_brs_clock, cb_brs_prescaler, cb_brs_tseg1, cb_brs_tseg2, cb_brs_sjw})
        combo->setEnabled(fd);
    if (!fd) {
        tl_brs_bitrate->setText(QStringLiteral(" --- "));
        tl_brs_sample_point->setText(QStringLiteral(" --- "));
        // Leaving CAN FD goes back to the classic clock and the narrow jump width, with a new
        // search if either was different.
        set_clock(classic_clock, false);
        return;
    }
    const int clock_index = cb_brs_clock->currentIndex();
    // Falls back to 16 MHz when no listed clock is selected, so that the table is not read outside
    // its bounds.
    const int mhz = clock_index >= 0 && clock_index < int(std::size(brs_clocks_mhz)) ? brs_clocks_mhz[clock_index] : 16;
    m_brs_clock = mhz * 1000000;
    m_brs_tseg1 = current_number(cb_brs_tseg1);
    m_brs_tseg2 = current_number(cb_brs_tseg2);
    m_brs_prescaler = current_number(cb_brs_prescaler);
    m_brs_sjw = current_number(cb_brs_sjw);
    debug_trace("BRS: clock=%d prescaler=%d tseg1=%d tseg2=%d sjw=%d", m_brs_clock, m_brs_prescaler, m_brs_tseg1,
                m_brs_tseg2, m_brs_sjw);
    const long data_bitrate = can_bitrate_from_timing(m_brs_clock, m_brs_prescaler, m_brs_tseg1, m_brs_tseg2);
    const QString number = QString::number(data_bitrate);
    QString text;
    // The unit follows from the trailing zeros: 2000000 reads "2 Mbit/s  (2000000)", 2500000 reads
    // "2500 kbit/s  (2500000)", and 1333333 stays in bit/s. Six zeros are tested first, because
    // such a number also ends in three.
    if (number.endsWith(QLatin1String("000000")))
        text = number.left(number.length() - 6) + QStringLiteral(" Mbit/s");
    else if (number.endsWith(QLatin1String("000")))
        text = number.left(number.length() - 3) + QStringLiteral(" kbit/s");
    else
        text = number + QStringLiteral(" bit/s");
    tl_brs_bitrate->setText(text + QStringLiteral("  (") + number + QLatin1Char(')'));
    tl_brs_sample_point->setText(QStringLiteral("%1 %").arg(can_sample_point(m_brs_tseg1, m_brs_tseg2)));
    set_clock(unsigned(m_brs_clock), true);
}

// Brings all timing widgets in line with the members. In chip-parameter mode the members are first
// taken from the registers; in bus-parameter mode the registers are written from the members.
void VyrDialogCANBitrate::show_status()
{
    const bool chip = rb_chip_params->isChecked();
    if (chip) {
        uint32_t btr0 = 0;
        uint32_t btr1 = 0;
        m_btr_valid = read_hex_field(le_btr0, btr0) && read_hex_field(le_btr1, btr1);
        // Valid registers are a timing to go on from in bus-parameter mode.
        m_timing_found = m_btr_valid;
        if (!m_btr_valid) {
            m_bitrate = m_tseg1 = m_tseg2 = m_prescaler = 0;
        } else {
            const CanBusTiming timing = can_decode_btr(btr0, btr1);
            m_prescaler = timing.prescaler;
            m_sjw = timing.sjw;
            m_tseg1 = timing.tseg1;
            m_tseg2 = timing.tseg2;
            m_samples = timing.samples;
            const int quanta = m_tseg1 + m_tseg2 + 1;
            // The division needs a prescaler of at least 1 from can_decode_btr. For a clock of
            // 8000000, prescaler 1 and 16 quanta it gives 500000.
            m_bitrate = int((m_clock / unsigned(m_prescaler)) / unsigned(quanta));
            m_sample_point = ((m_tseg1 + 1) * 100) / quanta;
            // The lists follow the registers; the typed split stays as it is.
            const CanTimingSearch search =
                can_find_timing(m_clock, m_bitrate, m_prescaler, m_sample_point, cb_canfd_enable->isChecked());
            // Only the sample points are refilled; the prescaler list stays, and a decoded
            // prescaler that it lacks leaves its selection unchanged.
            show_timing_lists(search, false, m_sample_point);
            select_number(cb_prescaler, m_prescaler);
            show_bitrate();
            show_sjw();
            show_samples();
        }
    }
    const bool shown = chip ? m_btr_valid : m_timing_found;
    l_bitrate->setText(QString::number(shown ? m_bitrate : 0));
    l_tseg1->setText(QString::number(shown ? m_tseg1 : 0));
    l_tseg2->setText(QString::number(shown ? m_tseg2 : 0));
    l_prescaler->setText(QString::number(shown ? m_prescaler : 0));
    l_sample_point->setText(QStringLiteral("%1 %").arg(m_sample_point));
    l_sjw->setText(QString::number(m_sjw));
    l_samples->setText(QString::number(m_samples));
    rb_normal_mode->setChecked(!m_silent);
    rb_silent_mode->setChecked(m_silent);
    // Not done in chip-parameter mode, where it would rewrite the text under the user's cursor.
    // The values in braces follow the member order of the timing type.
    if (!chip) {
        unsigned btr0 = 0;
        unsigned btr1 = 0;
        can_encode_btr({m_prescaler, m_sjw, m_tseg1, m_tseg2, m_samples}, btr0, btr1);
        write_hex_field(le_btr0, btr0);
        write_hex_field(le_btr1, btr1);
    }
    show_filter_status();
}

// The mode buttons are set before show_status, which reads the mode from them. active_changed
// comes last, because the boxes enabled here may still have to go off for an inactive interface or
// one that shares its channel's timing. A timing decoded from valid registers is carried over.
void VyrDialogCANBitrate::enter_bus_params()
{
    gb_canfd->setEnabled(true);
    rb_bus_params->setChecked(true);
    rb_chip_params->setChecked(false);
    gb_bitrate->setEnabled(true);
    gb_timing->setEnabled(true);
    gb_samples->setEnabled(true);
    gb_chip_params->setEnabled(false);
    show_status();
    active_changed();
}

void VyrDialogCANBitrate::enter_chip_params()
{
    // The registers start with what show_status last encoded in bus-parameter mode, so the user
    // edits the current timing rather than empty fields.
    gb_canfd->setEnabled(false);
    rb_bus_params->setChecked(false);
    rb_chip_params->setChecked(true);
    gb_bitrate->setEnabled(false);
    gb_timing->setEnabled(false);
    gb_samples->setEnabled(false);
    gb_chip_params->setEnabled(true);
    show_status();
    active_changed();
}

// Derives all enabled states from the activation, the partner choice, m_primary and the timing
// mode. The connect box is settled first, since the file widgets depend on its final state.
void VyrDialogCANBitrate::active_changed()
{
    const bool is_active = cb_activate->isChecked();
    cb_connect_to_can_channel->setEnabled(is_active && !m_partners.empty());
    // A disabled box is also unchecked, so that connect_to gives no partner for an inactive
    // interface.
    if (!cb_connect_to_can_channel->isEnabled())
        cb_connect_to_can_channel->setChecked(false);
    const bool connected = cb_connect_to_can_channel->isChecked();
    combo_connect_channel_list->setEnabled(is_active && connected);
    // The element type is spelled out because the widgets are of different classes and the
    // compiler could not deduce a common one.
    for (QWidget *widget : std::initializer_list<QWidget *>{lb_candb_files, le_script_file, pb_select_script,
                                                            pb_select_candb, pb_popup_script, pb_popup_candb})
        widget->setEnabled(is_active && !connected);
    for (QWidget *widget : std::initializer_list<QWidget *>{cb_can_channel, gb_std, gb_ext, rb_normal_mode,
                                                            rb_silent_mode, cb_protocol_plugin})
        widget->setEnabled(is_active);
    // An interface that is not the first on its channel shows the timing of the first one and may
    // not edit it.
    const bool own_timing = is_active && m_primary;
    rb_bus_params->setEnabled(own_timing);
    for (QWidget *widget : std::initializer_list<QWidget *>{gb_bitrate, gb_timing, gb_samples})
        widget->setEnabled(own_timing && rb_bus_params->isChecked());
    gb_canfd->setEnabled(is_active && !rb_chip_params->isChecked());
    rb_chip_params->setEnabled(own_timing && !cb_canfd_enable->isChecked());
    gb_chip_params->setEnabled(own_timing && rb_chip_params->isChecked());
    update_ok();
}

bool VyrDialogCANBitrate::valid() const
{
    // Each mode has its own flag: whether both registers could be read, or whether the search
    // found a timing. The filters count in both modes.
    const bool timing = rb_chip_params->isChecked() ? m_btr_valid : m_timing_found;
    return timing && filter_fields(false).valid() && filter_fields(true).valid();
}

void VyrDialogCANBitrate::update_ok()
{
    // An inactive interface can be accepted whatever its fields hold.
    pb_ok->setEnabled(!cb_activate->isChecked() || valid());
}

void VyrDialogCANBitrate::can_channel_changed()
{
    check_primary();
}

// Looks for an earlier interface on the selected channel. If there is one, its timing is taken
// over and m_primary becomes false, which locks the timing widgets; on a channel of its own the
// interface keeps the timing shown last as a start. active_changed runs only when that role
// changes.
void VyrDialogCANBitrate::check_primary()
{
    QString user_name;
    VyrCanIf *first = first_interface_on_channel(m_interface, channel(user_name), can_types());
    if (first)
        set_timing(first->bitrate(), first->tseg1(), first->tseg2(), first->sjw(), first->samples());
    const bool primary = !first;
    if (primary != m_primary) {
        m_primary = primary;
        active_changed();
    }
}

// --- Filters ----------------------------------------------------------------------------

AcceptanceFilterFields VyrDialogCANBitrate::filter_fields(bool extended) const
{
    // Bundles the widgets of one filter so that standard and extended IDs share their code. The
    // bundle is made anew for each call and holds pointers, so it can change widgets even from a
    // const method.
    if (extended)
        return {cb_ext_block_all, le_ext_code, le_ext_mask, le_ext_bits, pb_ext_extend, true};
    return {cb_std_block_all, le_std_code, le_std_mask, le_std_bits, pb_std_extend, false};
}

void VyrDialogCANBitrate::std_filter_changed()
{
    // sender names the field that was edited, so this slot has to be reached through its signal
    // connections; in a direct call sender would be null.
    filter_fields(false).follow_change(sender());
    show_filter_status();
}

void VyrDialogCANBitrate::ext_filter_changed()
{
    filter_fields(true).follow_change(sender());
    show_filter_status();
}

void VyrDialogCANBitrate::show_filter_status()
{
    for (bool extended : {false, true})
        filter_fields(extended).show_status();
    // Filter validity counts for the OK button, so it is looked at again after each filter change.
    update_ok();
}

void VyrDialogCANBitrate::std_pass_all()
{
    filter_fields(false).pass_all();
    show_status();
}

void VyrDialogCANBitrate::ext_pass_all()
{
    filter_fields(true).pass_all();
    show_status();
}

void VyrDialogCANBitrate::std_extend_by_id()
{
    filter_fields(false).extend_by_id(this);
    show_filter_status();
}

void VyrDialogCANBitrate::ext_extend_by_id()
{
    filter_fields(true).extend_by_id(this);
    show_filter_status();
}

// --- Files ------------------------------------------------------------------------------

void VyrDialogCANBitrate::open_script_file_dialog()
{
    choose_script_file(this, le_script_file);
}

void VyrDialogCANBitrate::open_candb_file_dialog()
{
    choose_description_file(this, lb_candb_files);
}

QMenu *VyrDialogCANBitrate::make_script_menu()
{
    // The same name and editor as in exec_script_path_menu, which the button runs; a change to one
    // belongs in the other too. The caller deletes the menu.
    return make_path_menu(this, le_script_file, "menu_script", QStringLiteral("dax"));
}

QMenu *VyrDialogCANBitrate::make_candb_menu()
{
    return make_description_list_menu(this, lb_candb_files);
}

void VyrDialogCANBitrate::open_script_context_menu()
{
    exec_script_path_menu(this, le_script_file);
}

void VyrDialogCANBitrate::open_candb_context_menu()
{
    exec_description_list_menu(this, lb_candb_files, QCursor::pos());
}

void VyrDialogCANBitrate::open_candb_listbox_context_menu(const QPoint &point)
{
    // The signal gives the point in coordinates of the viewport, the inner area of the list;
    // mapping it from the list itself would shift the menu by the frame.
    exec_description_list_menu(this, lb_candb_files, lb_candb_files->viewport()->mapToGlobal(point));
}

void VyrDialogCANBitrate::help_context()
{
    // Only the topic is sent out here; showing the help is left to the receiver of the signal.
    emit activate_help_context(QStringLiteral("CanBitrateDialog"));
}
