// libFuzzer target of the LDF reader: any input is read into a network.
// Seeds: seeds/ldf and the LIN description files of the shared test data.
#include "description_fuzz_support.h"

#include "description/ldf/ldf_file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    description_fuzz::read_network<LdfFileIo>("ldf", data, size);
    return 0;
}
