/*
 * Passes a measured sample from the DAQ list to the windows: on_sample decodes the bytes by the
 * coding stored at construction, and the signal's entry hands the value to its listeners.
 */
#include "interfaces/diag/diag_daq_signal.h"

#include "core/description_kinds.h"
#include "core/vyr_signal_entry.h"

DiagDaqSignal::DiagDaqSignal(uint32_t address, uint8_t extension, uint32_t size, uint32_t event_channel,
                             SignalRecord *signal, DescriptionObject *object, const DiagValueCoding &coding,
                             DiagSampleDecoder &decoder)
    : DaqOdtEntry(event_channel, address, 0, size), m_signal(signal), m_coding(coding), m_decoder(decoder)
{
    set_extension(extension);
    set_name(object->name().c_str());
    set_bound_object(object);
}

void DiagDaqSignal::on_sample(const uint8_t *data, uint32_t size, int, uint32_t time_low, uint32_t time_high)
{
    SignalValue value;
    value.seconds = time_low;
    value.microseconds = time_high;
    bool shown_raw = false;
    // A sample shorter than the coding needs, such as 2 bytes for a 4-byte value, is dropped
    // before the decoder could read past its end.
    if (size < m_coding.size() || !m_decoder.decode(m_signal->name(), m_coding, data, value, &shown_raw))
        return;
    // The entry comes with the first window that follows the signal.
    if (VyrSignalEntry *entry = m_signal->entry()) {
        // Set before the listeners run, so they find the flag that belongs to this value.
        entry->set_value_shown_raw(shown_raw);
        entry->notify_listeners(value);
    }
}
