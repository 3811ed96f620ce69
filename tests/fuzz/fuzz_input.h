#pragma once
// An input of a fuzz target written to a file of this process, for the
// readers that read files by name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_input {

// The file the inputs are written to, one per fuzzing process and extension.
inline std::string input_path(const char *extension)
{
    return "/tmp/vyr_fuzz_" + std::to_string(getpid()) + "." + extension;
}

inline void write_input(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();
}

// Writes the input to the file of that extension; its name.
inline std::string written(const char *extension, const uint8_t *data, size_t size)
{
    const std::string path = input_path(extension);
    write_input(path, data, size);
    return path;
}

} // namespace fuzz_input
