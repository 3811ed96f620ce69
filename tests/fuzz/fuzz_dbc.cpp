// libFuzzer target of the DBC reader: any input is read into a network.
// Seeds: seeds/dbc and the DBC files of the shared test data.
#include "description_fuzz_support.h"

#include "core/candb_network.h"
#include "description/dbc/dbc_file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static description_fuzz::QuietReporter reporter;
    CANdbNetwork network;
    DbcFileIo io(fuzz_input::written("dbc", data, size).c_str());
    io.set_reporter(&reporter);
    io.read(&network);
    return 0;
}
