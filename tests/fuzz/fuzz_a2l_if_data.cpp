// libFuzzer target of the A2L interface data readers: any input is the
// body of an IF_DATA block of a module, so that the fuzzer spends its time
// in the protocol readers (XCP, CCP, ...) rather than on the file's frame.
// Seeds: seeds/a2l_if_data.
#include "description_fuzz_support.h"

#include "description/a2l/asap2_importer.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string file = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n/begin IF_DATA " +
                             std::string(reinterpret_cast<const char *>(data), size) +
                             "\n/end IF_DATA\n/end MODULE\n/end PROJECT\n";
    description_fuzz::import<Asap2Importer>(
        fuzz_input::written("a2l", reinterpret_cast<const uint8_t *>(file.data()), file.size()));
    return 0;
}
