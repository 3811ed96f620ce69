// libFuzzer target of the map file reader: any input is read as a linker
// map, and its symbols are walked. Seeds: seeds/map_file.
#include "fuzz_input.h"

#include "description/symbols/map_file_reader.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MapFileReader reader(fuzz_input::written("map", data, size).c_str());
    if (reader.read() == 0)
        for (const MapSymbol *symbol = reader.first_symbol(); symbol; symbol = reader.next_symbol())
            if (std::strlen(symbol->name) > size)
                abort(); // a name the input cannot hold
    return 0;
}
