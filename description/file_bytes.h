#pragma once
// The bytes of a whole description file, read into memory at once: the
// readers of the text formats lex from the buffer.
#include <cstddef>
#include <memory>

// The bytes of a whole file, in a buffer left uninitialised until read into.
struct FileBytes
{
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

// Reads the whole file; false when it cannot be opened or read.
bool read_file(const char *name, FileBytes &bytes);
