// libFuzzer target of the A2L reader: any input is read as a whole file
// (an /include of it names a file of the fuzzer's, read as well).
// Seeds: seeds/a2l and the A2L files of the shared test data.
#include "description_fuzz_support.h"

#include "description/a2l/asap2_importer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    description_fuzz::import<Asap2Importer>(fuzz_input::written("a2l", data, size));
    return 0;
}
