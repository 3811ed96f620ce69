#pragma once
// A signal of the diagnostics interface measured by DAQ: an entry of one of
// the master's DAQ lists whose samples, arriving on the carrier's receive
// thread, are decoded as polled reads are (the interface's sample decoder)
// and handed to the listeners of the signal.
#include "diag/calibration/daq_list.h"
#include "interfaces/diag/diag_sample_decoder.h"
#include "interfaces/diag/diag_value_coding.h"

class DescriptionObject;
class SignalRecord;

class DiagDaqSignal : public DaqOdtEntry
{
public:
    // Named after the object and bound to it; the coding is taken now, as the
    // description does not change while the list lives.
    DiagDaqSignal(uint32_t address, uint8_t extension, uint32_t size, uint32_t event_channel, SignalRecord *signal,
                  DescriptionObject *object, const DiagValueCoding &coding, DiagSampleDecoder &decoder);

    // DAQ samples leave the shadow memory as it is.
    void on_sample(const uint8_t *data, uint32_t size, int flag, uint32_t time_low, uint32_t time_high) override;

    SignalRecord *signal() const { return m_signal; }

private:
    SignalRecord *m_signal;
    DiagValueCoding m_coding;
    DiagSampleDecoder &m_decoder;
};
