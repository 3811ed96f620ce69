// libFuzzer target of the IEEE-695 symbol reader: any input is read as an
// object file. Seeds: seeds/ieee695 (the test's fixtures as
// ieee695_fixtures.py writes them).
#include "fuzz_input.h"

#include "description/symbols/ieee695_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Ieee695Reader reader(fuzz_input::written("695", data, size).c_str());
    reader.read();
    return 0;
}
