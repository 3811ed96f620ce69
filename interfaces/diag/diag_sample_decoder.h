#pragma once
// The one road from the bytes of a sampled ECU variable to the value its
// windows show, whatever brought the bytes: a polled read on the
// interface's thread or a DAQ sample on the carrier's receive thread. A raw
// value that stands for no physical value (one a rational function never
// gives between the limits) is shown as the raw value it is, and the word
// that says so is said once per signal and measurement, on either road.
#include "interfaces/diag/diag_value_coding.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>

class DiagSampleDecoder
{
public:
    // `say` gives the word (the interface's warning); it may be called on
    // any thread.
    explicit DiagSampleDecoder(std::function<void(const std::string &)> say) : m_say(std::move(say)) {}

    // Fills the value from the coding's size() bytes, as
    // DiagValueCoding::decode does, and tells `shown_raw` (when given)
    // whether it is shown raw; false, and nothing set, for an unsupported
    // coding.
    bool decode(const char *signal_name, const DiagValueCoding &coding, const uint8_t *bytes, SignalValue &value,
                bool *shown_raw = nullptr);
    // A new measurement: each signal's word is said again.
    void clear_said();

private:
    std::function<void(const std::string &)> m_say;
    std::mutex m_lock;
    std::set<std::string> m_said;
};
