#pragma once
// Reads the symbols of a linker map file: lines of the form
// "name address ... defined in module [section name]", with the address in
// hexadecimal. Lines of any other form are passed over.
#include "description/symbols/huge_page_allocator.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MapSymbol
{
    uint32_t address;
    // Zero-terminated; owned by the reader, valid until it reads again or goes.
    const char *name;
};

class MapFileReader
{
public:
    explicit MapFileReader(const char *file_name);
    virtual ~MapFileReader() = default;

    // 0 once the file is read (also when no line held a symbol), -1 without a
    // file name, -2 when the file cannot be opened or read.
    int read();

    // The error line of a failed read, empty when there was none.
    const std::string &last_error() const { return m_last_error; }

    // Rewinds to the first symbol of the file; null when there is none.
    const MapSymbol *first_symbol();
    // The symbol after the last one returned; null at the end.
    const MapSymbol *next_symbol();

protected:
    // One line without its line end; appends the symbol it defines.
    virtual void parse_line(std::string_view line);

    void append_symbol(uint32_t address, std::string_view name);

private:
    using NameBlock = std::vector<char, HugePageAllocator<char>>;
    // The names, one after the other in blocks that never move, so that a
    // map of a million symbols costs no allocation per symbol. The first
    // block has room for the whole file.
    const char *store_name(std::string_view name);
    std::vector<NameBlock> m_name_blocks;
    std::vector<MapSymbol, HugePageAllocator<MapSymbol>> m_symbols;

    std::string m_file_name;
    bool m_has_file_name;
    std::string m_last_error;
    size_t m_cursor = 0;
};
