// libFuzzer target of the LDF reader: any input is read into a network.
// Seeds: seeds/ldf and the LIN description files of the shared test data.
#include "description_fuzz_support.h"

#include "core/candb_network.h"
#include "description/ldf/ldf_file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static description_fuzz::QuietReporter reporter;
    CANdbNetwork network;
    LdfFileIo io(fuzz_input::written("ldf", data, size).c_str());
    io.set_reporter(&reporter);
    io.read(&network);
    return 0;
}
