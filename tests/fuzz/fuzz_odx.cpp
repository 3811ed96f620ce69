// libFuzzer target of the XML parser and the ODX reader: any input is read
// as an ODX file. Seeds: seeds/odx, the ODX files of the shared test data
// and the files of somersault.pdx.
#include "description_fuzz_support.h"

#include "description/odx/odx_importer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    description_fuzz::import<OdxImporter>(fuzz_input::written("odx-d", data, size));
    return 0;
}
