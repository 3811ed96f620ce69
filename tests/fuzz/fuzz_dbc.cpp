// libFuzzer target of the DBC reader: any input is read into a network.
// Seeds: seeds/dbc and the DBC files of the shared test data.
#include "description_fuzz_support.h"

#include "description/dbc/dbc_file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    description_fuzz::read_network<DbcFileIo>("dbc", data, size);
    return 0;
}
