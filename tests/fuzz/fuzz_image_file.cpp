// libFuzzer target of the image file reader: any input is read as an image
// file into an image with a page at a low address and one at the top of the
// address space, where the running address wraps. Seeds: seeds/image_file.
#include "fuzz_input.h"

#include "core/memory_image.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryImage image(0, 0);
    image.add_page("low", 0, 0x2000, 0x1000);
    image.add_page("top", 0, 0xFFFFFF00u, 0x100);
    uint32_t start = 0, second_word = 0;
    read_image_file(fuzz_input::written("img", data, size).c_str(), &image, &start, &second_word);
    uint8_t byte;
    for (uint32_t address : {0x2000u, 0x2FFFu, 0xFFFFFF00u, 0xFFFFFFFFu})
        image.read(address, &byte, 1);
    return 0;
}
