// libFuzzer target of the LDF reader: any input is read into a network, and
// the signals coded by several physical ranges code the raw values of their
// ranges' bounds and the physical values those show.
// Seeds: seeds/ldf and the LIN description files of the shared test data.
#include "description_fuzz_support.h"

#include "description/ldf/ldf_file_io.h"

namespace {

void code_piecewise_signals(CANdbNetwork &network)
{
    for (const CANdbMessage *message : network.messages)
        for (const CANdbSignal *signal : message->signal_list)
            for (const CANdbPhysicalRange &range : signal->physical_ranges)
                for (const double raw : {double(range.minimum), double(range.maximum), range.maximum + 1.0}) {
                    bool held = false;
                    const double physical = signal->physical_value(raw);
                    truncate_to_raw(signal->raw_value(physical, held));
                    signal->unit_of_raw(raw);
                }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    description_fuzz::read_network<LdfFileIo>("ldf", data, size, code_piecewise_signals);
    return 0;
}
