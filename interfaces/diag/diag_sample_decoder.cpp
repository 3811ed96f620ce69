/*
 * Turns a sample's bytes into a value through its coding and, for a value shown raw, warns once
 * per signal name until clear_said() empties the set of names already warned about.
 */
#include "interfaces/diag/diag_sample_decoder.h"

#include "core/signal_number.h"

bool DiagSampleDecoder::decode(const char *signal_name, const DiagValueCoding &coding, const uint8_t *bytes,
                               SignalValue &value, bool *is_shown_raw)
{
    bool shown_raw = false;
    if (!coding.decode(bytes, value, &shown_raw))
        return false;
    if (is_shown_raw)
        *is_shown_raw = shown_raw;
    // Checked before anything is built: a DAQ list delivers thousands of
    // samples a second.
    if (shown_raw) {
        const std::string name = signal_name ? signal_name : "";
        bool first;
        {
            // The lock covers the insert alone, so m_say runs with it released and cannot hold up
            // the other thread's samples.
            std::lock_guard<std::mutex> lock(m_lock);
            first = m_said.insert(name).second;
        }
        if (first)
            m_say("Raw value " + SignalNumber::of_value(value).text() + " of signal '" + name +
                  "' stands for no physical value: shown raw");
    }
    return true;
}

void DiagSampleDecoder::clear_said()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_said.clear();
}
