/*
 * Creates the items a panel can hold and carries values between their Qt widgets and the bound
 * signals. A constructor makes the widget, hands it over with set_widget and adds the script
 * properties, event lists and bindings its kind needs. update_display then polls: a two-way item
 * posts its state when that differs from m_last_value and otherwise shows a changed received
 * value, a gauge just shows it, and a line edit posts when a typed text is committed. The item
 * counters and the radio button groups are shared by the items of the whole program, whichever
 * panel they are on.
 */
#include "windows/panel/panel_item_kinds.h"

#include "core/memory_region.h"
#include "core/signal_record.h"
#include "core/vyr_signal_if.h"
#include "core/widgets/widget_util.h"
#include "settings/debug_trace.h"
#include "settings/text_util.h"
#include "widgets/gauges/qledmeter.h"
#include "widgets/gauges/qtbar.h"
#include "widgets/gauges/qtled.h"
#include "widgets/gauges/qttacho.h"
#include "widgets/hexedit/qhexedit.h"
#include "widgets/lcd/qtlcdnumber.h"
#include "windows/base/vyr_data_window.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/vyr_script_activation.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The numbers of the kinds' new items: 1, 2, 3, ... per kind.
struct ItemCounter
{
    // Hands out the current number and moves on. The number of a deleted item does not come back.
    uint32_t take() { return m_next++; }
    uint32_t m_next = 1;
};
// At file scope, so the numbering runs on across panels: the first push button of a second panel
// may well be number 2 or higher.
ItemCounter g_push_buttons, g_panel_buttons, g_radio_buttons, g_check_boxes, g_line_edits, g_text_browsers,
    g_combo_boxes, g_text_labels, g_group_boxes, g_lines;

// The type name is the translation key and the number is added afterwards, so one translation
// serves every number: "PushButton" and 3 give "PushButton 3" when no translation is loaded.
QString caption(const char *type_name, uint32_t number)
{
    return QCoreApplication::translate("VyrPanelWindow", type_name) + QLatin1Char(' ') + QString::number(number);
}

// An integer goes through double, which holds whole numbers exactly up to 2^53. The line edit,
// which has to show every digit, uses SignalNumber instead.
double value_of(const SignalValue &value)
{
    return value.type == SignalValue::Int ? double(value.int_value) : value.double_value;
}

// A signal of direction InputOutput passes both this test and has_input. Neither accepts null, so
// callers test binding->signal() first.
bool has_output(const SignalRecord *signal)
{
    return signal->direction() == SignalRecord::Output || signal->direction() == SignalRecord::InputOutput;
}

bool has_input(const SignalRecord *signal)
{
    return signal->direction() == SignalRecord::Input || signal->direction() == SignalRecord::InputOutput;
}

// The signal's range, or the binding's own; -10 to 10 when it is empty.
void binding_range(const PanelSignalBinding *binding, double &minimum, double &maximum)
{
    minimum = binding->override_range ? binding->range_minimum : binding->signal()->min();
    maximum = binding->override_range ? binding->range_maximum : binding->signal()->max();
    // Written as a negation so that a NaN limit, for which the comparison is false, gets the
    // fallback range as well as an equal or reversed pair. Afterwards maximum - minimum is above
    // zero, and the LED meter divides by it.
    if (!(maximum > minimum)) {
        minimum = -10.0;
        maximum = 10.0;
    }
}

// Leaves the item with exactly one binding, which the item owns; the returned pointer is just a
// view of it. The flags say whether the kind has a value for its on and its off state: push button
// and check box have both, a radio button the active one, a line edit neither.
PanelSignalBinding *make_single_binding(VyrPanelItem *item, bool active, bool inactive)
{
    item->clear_bindings();
    auto binding = std::make_unique<PanelSignalBinding>(item);
    binding->has_active_value = active;
    binding->has_inactive_value = inactive;
    return item->add_binding(std::move(binding));
}

// Adds an event list and connects the widget signal that fires it.
template <typename Signal>
void add_event_list(VyrScriptActivationGroup &group, const char *name, const char *title,
                    const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal)
{
    // The sender's type is taken from the signal, not deduced from the argument:
    // &QPushButton::clicked really belongs to QAbstractButton, and deducing both would conflict.
    // The list lives on the heap, so the connected pointer stays valid when the group is moved
    // into the item later.
    VyrScriptActivationList *list = group.add_list(std::make_unique<VyrScriptActivationList>(name, title));
    QObject::connect(sender, signal, list, &VyrScriptActivationList::activated);
}

// The index is the position in which the constructor added the list, so the order of the add_list
// calls must match the numbers used by the callers. An item without a group or without that list
// does nothing.
void fire_list(const VyrPanelItem *item, size_t index)
{
    VyrScriptActivationGroup *group = item->activation_group();
    if (group && index < group->lists().size())
        group->lists()[index]->activated();
}

// A group goes when its last button leaves it; those still held at exit are freed then.
std::vector<std::unique_ptr<RadioButtonGroup>> &radio_groups()
{
    // The vector holds pointers, so when it grows or shrinks the other groups stay where they are
    // and the m_group pointers of the buttons remain valid.
    static std::vector<std::unique_ptr<RadioButtonGroup>> groups;
    return groups;
}

} // namespace

// Sets a to a - b, borrowing one second when the microseconds fall short: 5 s 200000 us less 3 s
// 700000 us becomes 4 s 1200000 us first and then 1 s 500000 us. The caller makes sure that a is
// not the earlier time.
void time_subtract(TimeValue &a, const TimeValue &b)
{
    if (a.microseconds < b.microseconds) {
        a.seconds -= 1;
        a.microseconds += 1000000;
    }
    a.seconds -= b.seconds;
    a.microseconds -= b.microseconds;
}

// Squares the base for each bit of the exponent and multiplies it in where the bit is set. For 10
// to the 5th (binary 101) the result goes 10, stays 10, then becomes 10 * 10000 = 100000. An
// exponent of 0 gives 1, a negative one the reciprocal.
double int_power(double x, int n)
{
    // The magnitude as unsigned, so that the smallest int negates cleanly.
    uint32_t exponent = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    double result = 1.0;
    double base = x;
    while (exponent) {
        if (exponent & 1u)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return n < 0 ? 1.0 / result : result;
}

// ---- widget subclasses ----

QStringList VyrPanelComboBox::items() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << itemText(i);
    return texts;
}

void VyrPanelComboBox::set_items(const QStringList &items)
{
    // addItems appends, so the old entries have to go first.
    clear();
    addItems(items);
}

void VyrPanelComboBox::setCurrentText(const QString &text)
{
    // A text starting with "_@" replaces the entries instead of choosing one, which lets a script
    // fill the list through the same property. "_@low|mid|high" gives three entries, and "_@a||b"
    // keeps the empty one in the middle.
    if (text.startsWith(QLatin1String("_@"))) {
        const QStringList parts = text.mid(2).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        clear();
        if (!parts.isEmpty())
            addItems(parts);
        return;
    }
    select_combo_item_by_text(this, text);
}

// Does not redraw the number. Clearing the flag makes the next display_number set the length limit
// again, as the same number has another length in another base: 255 takes three places in decimal
// and eight in binary.
void VyrPanelLineEdit::set_mode(Mode mode)
{
    m_mode = mode;
    m_max_length_applied = false;
}

void VyrPanelLineEdit::apply_max_length(int shown_length)
{
    // The limit is the configured digit count, raised to the length of the text about to be shown.
    // With 4 digits a text of 6 characters raises it to 6, and a following text of 3 brings it
    // back to 4. A count of zero or less leaves the widget's own limit alone.
    if (m_num_digits > 0 && (!m_max_length_applied || maxLength() != std::max(m_num_digits, shown_length)))
        setMaxLength(std::max(m_num_digits, shown_length));
    m_max_length_applied = true;
}

namespace {

// Any mode other than Hex, Oct and Bin counts as decimal.
int base_of(VyrPanelLineEdit::Mode mode)
{
    switch (mode) {
    case VyrPanelLineEdit::Hex: return 16;
    case VyrPanelLineEdit::Oct: return 8;
    case VyrPanelLineEdit::Bin: return 2;
    default: return 10;
    }
}

} // namespace

// The mode's base applies to whole numbers. A number with a fraction is shown with its own text,
// whatever the mode.
void VyrPanelLineEdit::display_number(const SignalNumber &number)
{
    QString text;
    if (number.is_whole()) {
        const WholeNumber whole = number.whole();
        // Negated as unsigned, because the most negative value has no positive counterpart in the
        // signed type.
        unsigned __int128 magnitude = whole < 0 ? 0 - (unsigned __int128)whole : (unsigned __int128)whole;
        const unsigned base = unsigned(base_of(m_mode));
        // Takes the digits from the lowest up and puts each in front: 255 in hex gives "f", then
        // "ff", and -10 in binary gives "1010" before the sign is added. The test stands at the
        // end so that zero still yields "0".
        do {
            text.prepend(QLatin1Char("0123456789abcdef"[unsigned(magnitude % base)]));
            magnitude /= base;
        } while (magnitude != 0);
        if (whole < 0)
            text.prepend(QLatin1Char('-'));
    } else {
        text = QString::fromStdString(number.text());
    }
    // Must come before setText, since a line edit cuts a text longer than its maximum length.
    apply_max_length(text.size());
    setText(text);
}

// Reads the text in the base of the mode, the counterpart of display_number. Decimal text is left
// to SignalNumber::read. The other bases take an optional minus and digits of either case; a plus
// sign, a "0x" prefix, a decimal point or an empty text is refused, and number then stays as it
// was.
bool VyrPanelLineEdit::read_number(SignalNumber &number) const
{
    const std::string typed = text().trimmed().toStdString();
    const int base = base_of(m_mode);
    if (base == 10)
        return SignalNumber::read(typed, number);
    const bool negative = !typed.empty() && typed[0] == '-';
    const size_t first = negative ? 1 : 0;
    if (first == typed.size())
        return false;
    // Held below 2^126, the end of what a number carries; no digits go past it.
    constexpr WholeNumber largest = WholeNumber(1) << 126;
    WholeNumber magnitude = 0;
    for (size_t i = first; i < typed.size(); ++i) {
        // The cast matters because bytes of a non-ASCII character can be negative as char, which
        // tolower does not accept.
        const char c = char(std::tolower(static_cast<unsigned char>(typed[i])));
        // A character that is no digit gets the value of the base itself, so the one test below
        // refuses it together with digits too large for the base, such as 9 in octal.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : base;
        // Tested before multiplying, so the next line cannot overflow. "1f" in hex runs 0 * 16 + 1
        // = 1 and then 1 * 16 + 15 = 31.
        if (digit >= base || magnitude > (largest - digit) / base)
            return false;
        magnitude = magnitude * base + digit;
    }
    number = SignalNumber::of_whole(negative ? -magnitude : magnitude);
    return true;
}

void VyrPanelTextBrowser::set_text(const QString &text)
{
    // Stored before setText, which emits textChanged while it runs: a slot reading m_text then
    // finds the new text. The widget itself keeps a parsed document, not the source with its
    // markup.
    m_text = text;
    setText(text);
}

// The interface id and the signal name together are the key, so buttons on different panels bound
// to the same signal share a group. A new group has no members yet; reset_display adds the button.
// The pointer holds until the last member leaves.
RadioButtonGroup *RadioButtonGroup::find_or_create(const QString &interface_id, const QString &name)
{
    for (const auto &group : radio_groups()) {
        if (group->interface_id == interface_id && group->name == name)
            return group.get();
    }
    radio_groups().push_back(std::make_unique<RadioButtonGroup>());
    RadioButtonGroup *group = radio_groups().back().get();
    group->interface_id = interface_id;
    group->name = name;
    return group;
}

// ---- items that write their signal ----

void VyrPanelTwoWayItem::reset_display()
{
    // With no valid last value the next update_display writes or shows again, even if the number
    // has not changed.
    if (first_binding())
        m_last_value_valid = false;
}

bool VyrPanelTwoWayItem::write_if_changed(PanelSignalBinding *binding, double value)
{
    // m_last_value holds the number last posted or last received, as the display code of the radio
    // button and the check box stores received values there too. A check box set by a received 1
    // whose active value is 1 therefore does not send that 1 back.
    if (m_last_value_valid && same_number(value, m_last_value))
        return false;
    m_last_value = value;
    m_last_value_valid = true;
    post_control_value(binding->signal(), value);
    return true;
}

VyrPanelItemPushButton::VyrPanelItemPushButton(QWidget *parent)
{
    const uint32_t number = g_push_buttons.take();
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("push_button_%1").arg(number));
    button->setText(caption("PushButton", number));
    button->resize(button->sizeHint());
    set_widget(button);
    add_property_value(PanelItemValue::String, 0, "text", 128);
    auto group = std::make_unique<VyrScriptActivationGroup>();
    // These lists hang directly on the button's own signals and do not go through fire_list, so no
    // slot of the item runs in between.
    add_event_list(*group, "clicked", "On Button Clicked", button, &QPushButton::clicked);
    add_event_list(*group, "pressed", "On Button Pressed", button, &QPushButton::pressed);
    add_event_list(*group, "released", "On Button Released", button, &QPushButton::released);
    set_activation_group(std::move(group));
    make_single_binding(this, true, true);
}

// The factories share one signature. Its second argument is the variant, which the line and the
// bar read as vertical when it is not zero; the other kinds ignore it.
VyrPanelItem *VyrPanelItemPushButton::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemPushButton(parent);
}

void VyrPanelItemPushButton::update_display(const TimeValue &)
{
    PanelSignalBinding *binding = first_binding();
    if (!binding || !binding->signal() || !has_output(binding->signal()))
        return;
    // The state is sampled at each update and not taken from the pressed and released signals. The
    // first update after a reset posts the current state even if the button was never touched.
    const bool down = static_cast<QPushButton *>(widget())->isDown();
    write_if_changed(binding, down ? binding->active_value : binding->inactive_value);
}

VyrPanelItemPanelButton::VyrPanelItemPanelButton(QWidget *parent)
{
    const uint32_t number = g_panel_buttons.take();
    auto *button = new VyrPanelPushButton(parent);
    button->setObjectName(QStringLiteral("panel_button_%1").arg(number));
    button->setText(caption("PanelButton", number));
    button->resize(button->sizeHint());
    set_widget(button);
    connect(button, &QPushButton::clicked, this, &VyrPanelItemPanelButton::button_clicked);
}

VyrPanelItem *VyrPanelItemPanelButton::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemPanelButton(parent);
}

void VyrPanelItemPanelButton::button_clicked()
{
    const auto *button = static_cast<VyrPanelPushButton *>(widget());
    // The activation list is a text of window identifiers separated by "|". Empty parts are
    // dropped, so "a||b" names two windows.
    const QStringList identifiers = button->activation_list().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString &identifier : identifiers) {
        // The walk goes on after a match, so every window with this identifier is shown. An
        // identifier without a window has no effect.
        for (VyrDataWindow *window = first_window(); window; window = window->next_window()) {
            if (window->window_identifier() != identifier)
                continue;
            // Inside an MDI area the window sits in a frame, and showing the content alone would
            // leave it invisible while that frame is hidden.
            if (QMdiSubWindow *sub_window = window->sub_window())
                sub_window->show();
            window->show();
        }
    }
}

VyrPanelItemRadioButton::VyrPanelItemRadioButton(QWidget *parent)
{
    const uint32_t number = g_radio_buttons.take();
    auto *button = new QRadioButton(parent);
    // Exclusive only within the group of its signal, not among all buttons of the panel.
    button->setAutoExclusive(false);
    button->setText(caption("RadioButton", number));
    button->resize(button->sizeHint());
    set_widget(button);
    add_property_value(PanelItemValue::String, 0, "text", 128);
    add_property_value(PanelItemValue::Integer, 1, "checked", 128);
    auto group = std::make_unique<VyrScriptActivationGroup>();
    // Not connected to a widget signal: button_clicked fires it as list 0, after the property
    // values have been loaded.
    group->add_list(std::make_unique<VyrScriptActivationList>("stateChanged", "On State Changed"));
    set_activation_group(std::move(group));
    connect(button, &QRadioButton::clicked, this, &VyrPanelItemRadioButton::button_clicked);
    // There is no inactive value, because a button that goes off writes nothing; the button chosen
    // instead writes its own active value.
    make_single_binding(this, true, false);
}

VyrPanelItemRadioButton::~VyrPanelItemRadioButton()
{
    // The group keeps plain pointers to its members, so a button must not be destroyed while still
    // listed.
    leave_group();
}

VyrPanelItem *VyrPanelItemRadioButton::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemRadioButton(parent);
}

void VyrPanelItemRadioButton::leave_group()
{
    if (!m_group)
        return;
    auto &members = m_group->members;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
    // Erasing the group frees it together with the members vector referred to above, so neither
    // may be touched after this block.
    if (members.empty()) {
        auto &groups = radio_groups();
        RadioButtonGroup *left = m_group;
        groups.erase(std::remove_if(groups.begin(), groups.end(),
                                    [left](const std::unique_ptr<RadioButtonGroup> &group) { return group.get() == left; }),
                     groups.end());
    }
    m_group = nullptr;
}

void VyrPanelItemRadioButton::reset_display()
{
    // The binding may name another signal by now, so the old membership ends before the group is
    // looked up again. Without a binding or a signal the button stays without a group.
    leave_group();
    PanelSignalBinding *binding = first_binding();
    if (!binding)
        return;
    m_last_value_valid = false;
    if (!binding->signal())
        return;
    m_group = RadioButtonGroup::find_or_create(binding->interface_id(), binding->signal_name());
    if (std::find(m_group->members.begin(), m_group->members.end(), this) == m_group->members.end())
        m_group->members.push_back(this);
    // Forgets an earlier click in this group, so a received value may again decide which button is
    // on.
    m_group->written = false;
}

void VyrPanelItemRadioButton::button_clicked()
{
    auto *button = static_cast<QRadioButton *>(widget());
    // With auto-exclusive off, a click on a button that is already on would switch it off. A radio
    // button has to stay on until another one is chosen.
    button->setChecked(true);
    load_property_values();
    fire_list(this, 0);
    // The other buttons are switched off through the group, so without a bound signal a click
    // leaves them as they are.
    if (!m_group)
        return;
    for (VyrPanelItemRadioButton *member : m_group->members) {
        if (member != this)
            static_cast<QRadioButton *>(member->widget())->setChecked(false);
    }
    // The two flags work together in the next update_display: no valid last value forces a write
    // even of an unchanged number, and written marks the state as the user's choice, which goes
    // before a received value.
    m_last_value_valid = false;
    m_group->written = true;
}

void VyrPanelItemRadioButton::update_display(const TimeValue &)
{
    PanelSignalBinding *binding = first_binding();
    if (!binding || !binding->signal())
        return;
    SignalRecord *signal = binding->signal();
    auto *button = static_cast<QRadioButton *>(widget());
    if (has_output(signal) && button->isChecked()) {
        // After a reset, a button on an InputOutput signal lets a value already received win over
        // its own state. If it is on with active value 1 and 2 was received, nothing is posted and
        // the button goes off below. After a click written is true, so the 1 is posted.
        const bool show_received_first = signal->direction() == SignalRecord::InputOutput && !m_last_value_valid &&
                                         binding->values().has_value && m_group && !m_group->written;
        // Ends the update after a write, so that a value received before it does not undo the
        // user's choice in the same pass.
        if (!show_received_first && write_if_changed(binding, binding->active_value)) {
            if (m_group)
                m_group->written = false;
            return;
        }
    }
    if (!has_input(signal))
        return;
    const PanelSignalBinding::Values values = binding->take_values();
    if (values.changed && values.has_value) {
        const double value = value_of(values.current);
        // The match is exact. Each button of the group compares the received value with its own
        // active value, so a value that belongs to none of them switches them all off.
        button->setChecked(value == binding->active_value);
        // Remembered as if written, so the next update does not post the received value back.
        m_last_value = value;
        m_last_value_valid = true;
    }
}

VyrPanelItemCheckBox::VyrPanelItemCheckBox(QWidget *parent)
{
    const uint32_t number = g_check_boxes.take();
    auto *box = new QCheckBox(parent);
    box->setText(caption("CheckBox", number));
    box->resize(box->sizeHint());
    set_widget(box);
    add_property_value(PanelItemValue::String, 0, "text", 128);
    add_property_value(PanelItemValue::Integer, 1, "checked", 128);
    auto group = std::make_unique<VyrScriptActivationGroup>();
    group->add_list(std::make_unique<VyrScriptActivationList>("stateChanged", "On State Changed"));
    set_activation_group(std::move(group));
    // toggled also comes when update_display changes the box, so a received value fires the list
    // too. The radio button uses clicked, which its setChecked calls do not emit.
    connect(box, &QCheckBox::toggled, this, &VyrPanelItemCheckBox::state_changed);
    make_single_binding(this, true, true);
}

VyrPanelItem *VyrPanelItemCheckBox::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemCheckBox(parent);
}

void VyrPanelItemCheckBox::state_changed()
{
    load_property_values();
    fire_list(this, 0);
}

void VyrPanelItemCheckBox::update_display(const TimeValue &)
{
    PanelSignalBinding *binding = first_binding();
    if (!binding || !binding->signal())
        return;
    SignalRecord *signal = binding->signal();
    auto *box = static_cast<QCheckBox *>(widget());
    if (has_output(signal)) {
        // After a reset an InputOutput box first shows a value already received; if there is none,
        // it posts its own state. Later changes of the box are posted as they are found.
        const bool show_received_first =
            signal->direction() == SignalRecord::InputOutput && !m_last_value_valid && binding->values().has_value;
        const double value = box->isChecked() ? binding->active_value : binding->inactive_value;
        if (!show_received_first && write_if_changed(binding, value))
            return;
    }
    if (!has_input(signal))
        return;
    const PanelSignalBinding::Values values = binding->take_values();
    if (values.changed && values.has_value) {
        const double value = value_of(values.current);
        // Any value but the inactive one ticks the box: with inactive 0 and active 1, a received 5
        // ticks it. The radio button instead asks for its active value.
        box->setChecked(value != binding->inactive_value);
        m_last_value = value;
        m_last_value_valid = true;
    }
}

VyrPanelItemLineEdit::VyrPanelItemLineEdit(QWidget *parent)
{
    const uint32_t number = g_line_edits.take();
    auto *edit = new VyrPanelLineEdit(parent);
    edit->setText(caption("LineEdit", number));
    edit->resize(edit->sizeHint());
    set_widget(edit);
    // The same widget property is offered under two keys, 0 and 1.
    add_property_value(PanelItemValue::String, 0, "text", 128);
    add_property_value(PanelItemValue::String, 1, "text", 128);
    auto group = std::make_unique<VyrScriptActivationGroup>();
    // Positions matter here: text_changed fires list 0 and return_pressed list 1.
    group->add_list(std::make_unique<VyrScriptActivationList>("textChanged", "On Text Changed"));
    group->add_list(std::make_unique<VyrScriptActivationList>("returnPressed", "Return(Enter) Pressed"));
    set_activation_group(std::move(group));
    connect(edit, &QLineEdit::textChanged, this, &VyrPanelItemLineEdit::text_changed);
    connect(edit, &QLineEdit::returnPressed, this, &VyrPanelItemLineEdit::return_pressed);
    // Only the user's keys make a text typed: a script's text or a value
    // shown is nothing to write.
    connect(edit, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    connect(edit, &QLineEdit::editingFinished, this, &VyrPanelItemLineEdit::editing_finished);
    // Needs neither value, as the typed number itself is written.
    make_single_binding(this, false, false);
}

VyrPanelItem *VyrPanelItemLineEdit::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemLineEdit(parent);
}

void VyrPanelItemLineEdit::text_changed()
{
    // Runs for every change of the text, including one made by display_number, so a newly shown
    // signal value fires the list as well.
    load_property_values();
    fire_list(this, 0);
}

void VyrPanelItemLineEdit::return_pressed()
{
    load_property_values();
    fire_list(this, 1);
    // Commits even if nothing was typed, so Return posts the shown number again. Qt emits
    // editingFinished after returnPressed; commit has cleared m_typed by then, which keeps the
    // number from being posted twice.
    commit();
}

void VyrPanelItemLineEdit::editing_finished()
{
    // Return has committed already; leaving the field commits what was typed.
    if (m_typed)
        commit();
}

void VyrPanelItemLineEdit::reset_display()
{
    // Drops a pending edit and the remembered value, so a refused text is not replaced by a value
    // from before the reset. The text in the field stays.
    m_typed = false;
    m_has_shown = false;
}

SignalNumber VyrPanelItemLineEdit::shown_number(const SignalValue &value) const
{
    // A decimal signal's record carries its decimal exactly; any other its
    // whole number or its double.
    const PanelSignalBinding *binding = first_binding();
    const SignalRecord *signal = binding ? binding->signal() : nullptr;
    WholeNumber scaled = 0;
    // A negative number of places means the signal is not decimal. With 2 places, 12.34 travels as
    // the whole number 1234, so no digit is lost in a double.
    if (signal && signal->decimal_places() >= 0 && value.decimal(signal->decimal_places(), scaled))
        return SignalNumber::of_decimal(scaled, signal->decimal_places());
    return SignalNumber::of_value(value);
}

void VyrPanelItemLineEdit::commit()
{
    // Cleared first, so that on every way out of here received values may be shown in the field
    // again.
    m_typed = false;
    PanelSignalBinding *binding = first_binding();
    SignalRecord *signal = binding ? binding->signal() : nullptr;
    if (!signal || !has_output(signal))
        return;
    auto *edit = static_cast<VyrPanelLineEdit *>(widget());
    SignalNumber number;
    std::string why;
    // Three outcomes: the text is no number, the number is refused with the reason in why, or it
    // is posted and the field keeps the text as typed. The first two go on to the warning and the
    // restored value.
    if (!edit->read_number(number))
        why = "\"" + edit->text().toStdString() + "\" is not a number: signal '" + (signal->name() ? signal->name() : "") +
            "' keeps its value";
    else if (post_committed_number(signal, number, why))
        return;
    // Without an owner there is nobody to report to, but the field is still restored.
    if (VyrSignalIf *owner = signal->owner())
        owner->warning(why);
    // The field shows the signal's value again.
    if (m_has_shown)
        edit->display_number(shown_number(m_shown));
}

void VyrPanelItemLineEdit::update_display(const TimeValue &)
{
    PanelSignalBinding *binding = first_binding();
    if (!binding || !binding->signal() || !has_input(binding->signal()))
        return;
    const PanelSignalBinding::Values values = binding->take_values();
    if (!values.changed || !values.has_value)
        return;
    // Kept even while the user is typing, so that a refused commit restores the newest value and
    // not the one from before the edit.
    m_shown = values.current;
    m_has_shown = true;
    // A text being typed is the user's until it is committed.
    if (!m_typed)
        static_cast<VyrPanelLineEdit *>(widget())->display_number(shown_number(m_shown));
}

// ---- text and static items ----

VyrPanelItemTextBrowser::VyrPanelItemTextBrowser(QWidget *parent)
{
    const uint32_t number = g_text_browsers.take();
    auto *browser = new VyrPanelTextBrowser(parent);
    browser->set_text(caption("TextBrowser", number));
    browser->resize(browser->sizeHint());
    set_widget(browser);
    add_property_value(PanelItemValue::String, 0, "text", 65536);
    add_property_value(PanelItemValue::String, 1, "text", 65536);
    connect(browser, &QTextEdit::textChanged, this, &VyrPanelItemTextBrowser::text_changed);
}

VyrPanelItem *VyrPanelItemTextBrowser::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemTextBrowser(parent);
}

void VyrPanelItemTextBrowser::text_changed()
{
    auto *browser = static_cast<VyrPanelTextBrowser *>(widget());
    // The anchor at the end of a text asks for the view to follow to the bottom, as a growing log
    // does. A text without it is not scrolled here.
    if (!browser->text().endsWith(QLatin1String("<a name=\"END\"></a>")))
        return;
    // The document lays itself out lazily: moving the cursor to the end lays
    // it out that far, so the scroll range is whole before scrolling.
    browser->moveCursor(QTextCursor::End);
    browser->ensureCursorVisible();
    browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());
}

VyrPanelItemComboBox::VyrPanelItemComboBox(QWidget *parent)
{
    const uint32_t number = g_combo_boxes.take();
    auto *box = new VyrPanelComboBox(parent);
    box->setObjectName(QStringLiteral("combo_box_%1").arg(number));
    box->resize(box->sizeHint());
    set_widget(box);
    add_property_value(PanelItemValue::String, 0, "currentText", 4096);
    add_property_value(PanelItemValue::String, 1, "currentText", 4096);
    auto group = std::make_unique<VyrScriptActivationGroup>();
    group->add_list(std::make_unique<VyrScriptActivationList>("stateChanged", "On State Changed"));
    set_activation_group(std::move(group));
    // activated comes from a choice by the user, not from code that fills the list or selects an
    // entry, so a script setting currentText does not fire the list. QOverload picks the variant
    // with the index.
    connect(box, QOverload<int>::of(&QComboBox::activated), this, &VyrPanelItemComboBox::text_changed);
}

VyrPanelItem *VyrPanelItemComboBox::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemComboBox(parent);
}

void VyrPanelItemComboBox::text_changed()
{
    load_property_values();
    fire_list(this, 0);
}

VyrPanelItemTextLabel::VyrPanelItemTextLabel(QWidget *parent)
{
    const uint32_t number = g_text_labels.take();
    auto *label = new QLabel(caption("TextLabel", number), parent);
    label->resize(label->sizeHint());
    set_widget(label);
}

VyrPanelItem *VyrPanelItemTextLabel::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemTextLabel(parent);
}

VyrPanelItemGroupBox::VyrPanelItemGroupBox(QWidget *parent)
{
    const uint32_t number = g_group_boxes.take();
    auto *box = new QGroupBox(caption("GroupBox", number), parent);
    box->resize(box->sizeHint());
    // Behind the items placed on it.
    box->lower();
    set_widget(box);
}

VyrPanelItem *VyrPanelItemGroupBox::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemGroupBox(parent);
}

VyrPanelItemBitmap::VyrPanelItemBitmap(QWidget *parent)
{
    auto *bitmap = new QtBitmap(parent);
    bitmap->resize(bitmap->sizeHint());
    set_widget(bitmap);
}

VyrPanelItem *VyrPanelItemBitmap::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemBitmap(parent);
}

VyrPanelItemLine::VyrPanelItemLine(QWidget *parent, uint32_t vertical)
{
    const uint32_t number = g_lines.take();
    auto *line = new QFrame(parent);
    // Both orientations draw from one counter, so a horizontal line followed by a vertical one
    // gives hline_1 and vline_2.
    line->setObjectName(QStringLiteral("%1_%2").arg(vertical ? "vline" : "hline").arg(number));
    line->setFrameShadow(QFrame::Sunken);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->resize(line->sizeHint());
    set_widget(line);
}

VyrPanelItem *VyrPanelItemLine::create(QWidget *parent, uint32_t variant)
{
    return new VyrPanelItemLine(parent, variant);
}

// ---- gauges ----

void VyrPanelGaugeItem::add_bindings(int count)
{
    // The position of a binding is its meaning for show_value and set_range: 0 is the gauge's main
    // value and 1 the second one of the kinds that have two.
    clear_bindings();
    for (int i = 0; i < count; ++i)
        add_binding(std::make_unique<PanelSignalBinding>(this));
}

// The cast is unchecked, so a kind whose widget is not a QtScale has to override this. Other
// binding numbers are ignored here; kinds with two bindings handle 1 themselves and pass the rest
// on.
void VyrPanelGaugeItem::show_value(size_t binding, double value)
{
    if (binding == 0)
        static_cast<QtScale *>(widget())->setValue(value);
}

void VyrPanelGaugeItem::set_range(size_t binding, double minimum, double maximum)
{
    if (binding == 0)
        static_cast<QtScale *>(widget())->setRange(minimum, maximum);
}

// Gauges just show: nothing here posts to a signal. Bindings without a signal are skipped and keep
// what they last showed.
void VyrPanelGaugeItem::update_display(const TimeValue &)
{
    for (size_t k = 0; k < bindings().size(); ++k) {
        PanelSignalBinding *binding = bindings()[k].get();
        if (!binding->signal())
            continue;
        const PanelSignalBinding::Values values = binding->take_values();
        if (values.changed && values.has_value)
            show_value(k, value_of(values.current));
    }
}

// Applies the ranges again from the signals or from the bindings' own limits. A binding without a
// signal keeps its present range.
void VyrPanelGaugeItem::refresh_display()
{
    for (size_t k = 0; k < bindings().size(); ++k) {
        const PanelSignalBinding *binding = bindings()[k].get();
        if (!binding->signal())
            continue;
        double minimum, maximum;
        binding_range(binding, minimum, maximum);
        set_range(k, minimum, maximum);
    }
}

// Shows the default, or 0 without one, also for bindings that have no signal. The range is left
// alone.
void VyrPanelGaugeItem::reset_display()
{
    for (size_t k = 0; k < bindings().size(); ++k) {
        const PanelSignalBinding *binding = bindings()[k].get();
        show_value(k, binding->default_value_valid ? binding->default_value : 0.0);
    }
}

VyrPanelItemTacho::VyrPanelItemTacho(QWidget *parent)
{
    auto *tacho = new QtTacho(parent);
    tacho->setReadOnly(true);
    tacho->setArc(315, 270);
    tacho->resize(tacho->sizeHint());
    set_widget(tacho);
    add_bindings(1);
}

VyrPanelItem *VyrPanelItemTacho::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemTacho(parent);
}

VyrPanelItemCompass::VyrPanelItemCompass(QWidget *parent)
{
    auto *compass = new QtCompass(parent);
    compass->setReadOnly(true);
    compass->resize(compass->sizeHint());
    set_widget(compass);
    add_bindings(1);
}

VyrPanelItem *VyrPanelItemCompass::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemCompass(parent);
}

VyrPanelItemBar::VyrPanelItemBar(QWidget *parent, uint32_t vertical)
{
    auto *bar = new QtBar(parent, QStringLiteral("qtbar"), {}, vertical ? QtBar::Vertical : QtBar::Horizontal);
    bar->setObjectName(QStringLiteral("qtbar"));
    bar->setReadOnly(true);
    bar->resize(bar->sizeHint());
    set_widget(bar);
    add_bindings(1);
}

VyrPanelItem *VyrPanelItemBar::create(QWidget *parent, uint32_t variant)
{
    return new VyrPanelItemBar(parent, variant);
}

VyrPanelItemHorizont::VyrPanelItemHorizont(QWidget *parent)
{
    auto *horizont = new QtHorizont(parent);
    horizont->setReadOnly(true);
    horizont->resize(horizont->sizeHint());
    horizont->setArc(315, 270);
    set_widget(horizont);
    // Binding 0 drives the scale value and binding 1 the gradient, as show_value and set_range
    // below tell them apart.
    add_bindings(2);
}

VyrPanelItem *VyrPanelItemHorizont::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemHorizont(parent);
}

void VyrPanelItemHorizont::show_value(size_t binding, double value)
{
    if (binding == 1)
        static_cast<QtHorizont *>(widget())->setGradientValue(value);
    else
        VyrPanelGaugeItem::show_value(binding, value);
}

void VyrPanelItemHorizont::set_range(size_t binding, double minimum, double maximum)
{
    if (binding == 1)
        static_cast<QtHorizont *>(widget())->setGradientRange(minimum, maximum);
    else
        VyrPanelGaugeItem::set_range(binding, minimum, maximum);
}

VyrPanelItemXyIndicator::VyrPanelItemXyIndicator(QWidget *parent)
{
    auto *indicator = new VyrPanelXyIndicator(parent);
    indicator->setReadOnly(true);
    indicator->resize(indicator->sizeHint());
    set_widget(indicator);
    add_bindings(2);
}

VyrPanelItem *VyrPanelItemXyIndicator::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemXyIndicator(parent);
}

// Binding 1 is the Y value; binding 0 goes through the common scale value.
void VyrPanelItemXyIndicator::show_value(size_t binding, double value)
{
    if (binding == 1)
        static_cast<QtXyIndicator *>(widget())->setYValue(value);
    else
        VyrPanelGaugeItem::show_value(binding, value);
}

void VyrPanelItemXyIndicator::set_range(size_t binding, double minimum, double maximum)
{
    if (binding == 1)
        static_cast<QtXyIndicator *>(widget())->setYRange(minimum, maximum);
    else
        VyrPanelGaugeItem::set_range(binding, minimum, maximum);
}

VyrPanelItemLed::VyrPanelItemLed(QWidget *parent)
{
    auto *led = new QtLed(parent);
    led->resize(led->sizeHint());
    set_widget(led);
    add_bindings(1);
}

VyrPanelItem *VyrPanelItemLed::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemLed(parent);
}

void VyrPanelItemLed::show_value(size_t binding, double value)
{
    if (binding == 0)
        static_cast<QtLed *>(widget())->setValue(value);
}

VyrPanelItemLedMeter::VyrPanelItemLedMeter(QWidget *parent)
{
    auto *meter = new QLedMeter(parent);
    meter->setLedCount(50);
    // The three numbers add up to the maximum of 100 set below, and show_value converts each value
    // to this scale of 0 to 100.
    meter->addColorRange(50, Qt::green);
    meter->addColorRange(30, Qt::yellow);
    meter->addColorRange(20, Qt::red);
    meter->setMaxValue(100);
    meter->setValue(100);
    meter->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    meter->resize(meter->sizeHint());
    set_widget(meter);
    add_bindings(1);
}

VyrPanelItem *VyrPanelItemLedMeter::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemLedMeter(parent);
}

// Converts the value to a percentage of the range: 50 in a range of 0 to 200 gives 25, and 0 in
// the default range gives 50. The range is read anew each time. A value outside it gives less than
// 0 or more than 100, which is handed to the meter as it is; the clamp just keeps the conversion
// to int defined.
void VyrPanelItemLedMeter::show_value(size_t binding, double value)
{
    const PanelSignalBinding *bound = bindings()[binding].get();
    double minimum = -10.0, maximum = 10.0;
    if (bound->signal())
        binding_range(bound, minimum, maximum);
    static_cast<QLedMeter *>(widget())->setValue(clamp_to_int32((value - minimum) / (maximum - minimum) * 100.0));
}

VyrPanelItemLcdNumber::VyrPanelItemLcdNumber(QWidget *parent)
{
    auto *lcd = new QtLCDNumber(parent);
    lcd->setSegmentStyle(QtLCDNumber::Flat);
    lcd->setNumDigits(6);
    lcd->resize(lcd->sizeHint());
    set_widget(lcd);
    add_binding(std::make_unique<PanelSignalBinding>(this));
}

VyrPanelItem *VyrPanelItemLcdNumber::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemLcdNumber(parent);
}

void VyrPanelItemLcdNumber::update_display(const TimeValue &now)
{
    PanelSignalBinding *binding = first_binding();
    if (!binding)
        return;
    auto *lcd = static_cast<QtLCDNumber *>(widget());
    PanelSignalBinding::Values values = binding->values();
    // A value can time out if it has already been shown and nothing newer came. A changed value is
    // displayed first, however old its time stamp is.
    if (!values.changed && values.has_value && lcd->timeoutEnabled()) {
        TimeValue elapsed = now;
        // A value stamped after now (another clock's rounding) has not timed out.
        const bool later = values.time.seconds > now.seconds ||
                           (values.time.seconds == now.seconds && values.time.microseconds > now.microseconds);
        if (!later) {
            time_subtract(elapsed, values.time);
            // Widened to 64 bits before multiplying, so a long gap cannot overflow. 1 s 500000 us
            // gives 1500 ms; a value exactly as old as the timeout still counts as current.
            const int64_t elapsed_ms = elapsed.microseconds / 1000 + int64_t(elapsed.seconds) * 1000;
            if (elapsed_ms > lcd->timeout())
                binding->reset();
        }
    }
    // Read again after the possible reset, so that its effect is seen in this same update.
    values = binding->take_values();
    if (!values.changed)
        return;
    if (!values.has_value) {
        if (binding->default_value_valid)
            lcd->display(binding->default_value);
        else
            lcd->display(QStringLiteral("---"));
        return;
    }
    // At least 2, so that one digit remains in decimal mode after the place for the sign is taken.
    int digits = std::max(2, lcd->numDigits());
    int base = 10;
    switch (lcd->mode()) {
    case QtLCDNumber::Hex: base = 16; break;
    case QtLCDNumber::Oct: base = 8; break;
    case QtLCDNumber::Bin: base = 2; break;
    default: --digits; break; // one place for the sign
    }
    // The largest number that fits: 6 digits give 99999 in decimal (5 places and the sign) and
    // 16777215 in hex. Values beyond it are shown as the limit, with their sign.
    const double limit = int_power(base, digits) - 1.0;
    // Limited a second time because the digits can hold more than an int: eight hex digits reach
    // 4294967295.
    if (values.current.type == SignalValue::Int)
        lcd->display(clamp_to_int32(std::clamp(double(values.current.int_value), -limit, limit)));
    else
        lcd->display(std::clamp(values.current.double_value, -limit, limit));
}

void VyrPanelItemLcdNumber::reset_display()
{
    const PanelSignalBinding *binding = first_binding();
    auto *lcd = static_cast<QtLCDNumber *>(widget());
    // Shows 0 when there is no default, whereas a value lost while running is shown as dashes by
    // update_display.
    lcd->display(binding && binding->default_value_valid ? binding->default_value : 0.0);
}

// ---- hex editor ----

VyrPanelItemHexEdit::VyrPanelItemHexEdit(QWidget *parent)
    : m_page(std::make_unique<MemoryPage>(0, page_size)), m_pending(page_size)
{
    auto *edit = new QHexEdit(parent);
    // The view works on the item's page through a plain pointer, so the page has to outlive it;
    // the destructor deletes the view first for this reason.
    edit->set_page(m_page.get());
    edit->set_line_count(32);
    edit->resize(edit->sizeHint());
    set_widget(edit);
    // Key 3 is the one set_property_value_data accepts.
    add_property_value(PanelItemValue::Data, 3, "data", 128);
}

VyrPanelItemHexEdit::~VyrPanelItemHexEdit()
{
    // A script that still runs must not reach the buffer as it goes.
    unregister_item();
    // The view refers to the page: it goes first.
    delete widget();
}

VyrPanelItem *VyrPanelItemHexEdit::create(QWidget *parent, uint32_t)
{
    return new VyrPanelItemHexEdit(parent);
}

// Leaves the bytes in m_pending and touches neither the page nor the widget, as a script may call
// it while the window is in use. sync_signals carries them over.
void VyrPanelItemHexEdit::set_property_value_data(int32_t key, const void *data, uint32_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    // Names only the bytes given (up to four).
    QByteArray shown;
    // The bytes 1, 10 and 255 are traced as "01 0a ff", with no blank after the last.
    for (uint32_t i = 0; i < std::min<uint32_t>(size, 4); ++i)
        shown += QByteArray::number(bytes[i], 16).rightJustified(2, '0') + (i + 1 < std::min<uint32_t>(size, 4) ? " " : "");
    debug_trace("VyrPanelItemHexEdit::set_property_value_data: data=(%s)", shown.constData());
    if (key != 3)
        return;
    // A script chooses the size: never more than the page holds.
    const uint32_t count = std::min(size, page_size);
    std::lock_guard<std::mutex> lock(m_pending_mutex);
    if (count > 0)
        std::memcpy(m_pending.data(), bytes, count);
    // A second call before the next sync replaces the first: after 8 bytes and then 2, just the 2
    // reach the page. A size of 0 writes nothing but still causes a repaint.
    m_pending_size = count;
    m_dirty = true;
}

void VyrPanelItemHexEdit::sync_signals()
{
    VyrPanelItem::sync_signals();
    {
        // Held while the pending bytes are copied, so a script cannot change them halfway. The
        // block ends before the repaint is requested, which needs no lock.
        std::lock_guard<std::mutex> lock(m_pending_mutex);
        if (!m_dirty)
            return;
        // Writes from the start of the page; bytes beyond the given size keep their former
        // contents.
        if (m_pending_size > 0)
            m_page->write(0, m_pending.data(), m_pending_size);
        m_pending_size = 0;
        m_dirty = false;
    }
    static_cast<QHexEdit *>(widget())->viewport()->update();
}
