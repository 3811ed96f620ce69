/*
 * Links a panel item to a signal record in both directions. resolve turns the stored names into a
 * record, holds a use of it and refreshes the item. Incoming values are collected by value_changed
 * and fetched with values or take_values; the mutex covers those fields, not the names or the
 * signal pointer. Outgoing numbers pass through the two post functions, which shape them to the
 * signal, stamp them and hand them to its owner.
 */
#include "windows/panel/panel_signal_binding.h"

#include "core/candb_signal.h"
#include "core/db_signal_record.h"
#include "core/signal_number.h"
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_list.h"
#include "windows/panel/panel_widget_properties.h"
#include "windows/panel/vyr_panel_item.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The name without its dotted prefix: cut after the last '.' when that lies
// after the first character.
QString short_signal_name(const char *name)
{
    // "Engine.Speed" gives "Speed", while ".Speed" stays whole because its only dot is the first
    // character.
    const char *dot = std::strrchr(name, '.');
    return QString::fromUtf8(dot && dot > name ? dot + 1 : name);
}

QString unit_of(const SignalRecord *signal)
{
    const auto *db_record = dynamic_cast<const DbSignalRecord *>(signal);
    const CANdbSignal *db_signal = db_record ? db_record->db_signal() : nullptr;
    return db_signal ? QString::fromStdString(db_signal->unit) : QString();
}

} // namespace

PanelSignalBinding::PanelSignalBinding(VyrPanelItem *item) : m_item(item) {}

PanelSignalBinding::~PanelSignalBinding()
{
    detach();
    if (m_signal)
        m_signal->release_use();
}

void PanelSignalBinding::value_changed(const SignalValue &value)
{
    TimeValue now;
    get_timer_time(now);
    std::lock_guard<std::mutex> lock(m_values_mutex);
    m_values.previous = m_values.current;
    m_values.current = value;
    // Before the first value, or after a reset, current holds nothing to compare with, so that
    // value counts as changed. A repeated value leaves a mark that was not yet taken in place.
    if (!(m_values.has_value && m_values.previous.same_value(value)))
        m_values.changed = true;
    m_values.has_value = true;
    m_values.time = now;
}

void PanelSignalBinding::reset()
{
    std::lock_guard<std::mutex> lock(m_values_mutex);
    m_values.changed = true;
    m_values.has_value = false;
    m_values.time = TimeValue();
}

PanelSignalBinding::Values PanelSignalBinding::values() const
{
    std::lock_guard<std::mutex> lock(m_values_mutex);
    return m_values;
}

PanelSignalBinding::Values PanelSignalBinding::take_values()
{
    // Copy and clear share one lock, so a value arriving in between cannot lose its changed mark.
    std::lock_guard<std::mutex> lock(m_values_mutex);
    Values taken = m_values;
    m_values.changed = false;
    return taken;
}

void PanelSignalBinding::set_names(const QString &interface_id, const QString &signal_name)
{
    // signal() stays the old record until resolve runs.
    m_interface_id = interface_id;
    m_signal_name = signal_name;
}

bool PanelSignalBinding::resolve()
{
    SignalRecord *found = nullptr;
    if (VyrSignalIf *signal_if = find_signal_if_by_id(m_interface_id.toLatin1().constData()))
        if (VyrSignalList *list = signal_if->signal_list())
            found = list->find(m_signal_name.toUtf8().constData());
    // Added before the old use is released, so the record keeps a use throughout when both are the
    // same.
    if (found)
        found->add_use();
    if (m_signal)
        m_signal->release_use();
    SignalRecord *previous = m_signal;
    m_signal = found;
    // Losing the signal returns true but leaves the item's display as it was; the same signal
    // again, or none twice, returns false.
    if (!found || found == previous)
        return found != previous;

    // Needs m_signal already set, because the Qwt items read their range through signal().
    m_item->refresh_display();
    if (QWidget *widget = m_item->widget()) {
        if (panel_properties::has(widget, "signalName"))
            panel_properties::write(widget, "signalName", short_signal_name(found->name() ? found->name() : ""));
        if (panel_properties::has(widget, "unit"))
            panel_properties::write(widget, "unit", unit_of(found));
    }
    return true;
}

namespace {

void post_stamped(SignalRecord *signal, SignalValue record)
{
    const TimeValue now = get_current_time();
    record.seconds = now.seconds;
    record.microseconds = now.microseconds;
    if (VyrSignalIf *owner = signal->owner())
        owner->post_write_request(signal, record);
}

} // namespace

bool post_control_value(SignalRecord *signal, double value)
{
    SignalValue record;
    if (signal->value_type() == SignalValue::Int) {
        // A text that reads as "nan" writes 0, as the int would hold it.
        const double whole = std::isnan(value) ? 0.0 : std::trunc(value);
        // Tested as a double, since casting a value beyond int32_t is undefined: 3000000000.7 goes
        // as the double 3000000000, -2.9 as the int -2.
        if (whole >= double(std::numeric_limits<int32_t>::min()) && whole <= double(std::numeric_limits<int32_t>::max()))
            record.set_int(int32_t(whole));
        else
            record.set_double(whole);
    } else if (signal->value_type() == SignalValue::Double) {
        record.set_double(value);
    } else {
        return false;
    }
    post_stamped(signal, record);
    return true;
}

bool post_committed_number(SignalRecord *signal, const SignalNumber &number, std::string &why)
{
    SignalValue record;
    bool exact = true;
    // The reason depends on the number: a refused fraction is called not a whole number, a refused
    // whole one not a value the signal takes.
    if (!signal->value_of_number(number, record, exact)) {
        why = "Value " + number.text() + " of signal '" + (signal->name() ? signal->name() : "") + "' is not " +
            (number.is_whole() ? "a value it takes" : "a whole number") + ": not written";
        return false;
    }
    post_stamped(signal, record);
    return true;
}
