/*
 * Collects the address and name of each symbol line in a linker's map file. read() fills a buffer
 * in large pieces, has it cut into lines and passes them to parse_line(), which stores what fits
 * the pattern and silently skips the rest. The names lie in blocks that do not move while symbols
 * are added, so pointers into them last until the next read(). first_symbol() and next_symbol()
 * then walk the list with one shared cursor, so two walks cannot overlap.
 */
#include "description/symbols/map_file_reader.h"

#include "description/file_bytes.h"
#include "settings/debug_trace.h"
#include "settings/line_ends.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr std::string_view kBlanks = " \t";
// "a 0 defined in m" and its line end.
constexpr size_t kShortestSymbolLine = 17;

size_t skip_blanks(std::string_view text, size_t pos)
{
    // With nothing but blanks left the result is the text's length, which callers can still use as
    // a position.
    const size_t found = text.find_first_not_of(kBlanks, pos);
    return found == std::string_view::npos ? text.size() : found;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A hexadecimal number at pos, "0x" allowed, whose value fits in 32 bits
// (leading zeros may make it longer than eight digits). Moves pos past it.
bool read_address(std::string_view text, size_t &pos, uint32_t &address)
{
    // Works on a copy, so pos is unchanged when there is no number.
    size_t at = pos;
    // The prefix counts only with a digit behind it; otherwise its 0 is read as the number and the
    // x ends it.
    if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        hex_digit(text[at + 2]) >= 0)
        at += 2;
    uint64_t value = 0;
    const size_t first_digit = at;
    for (int digit; at < text.size() && (digit = hex_digit(text[at])) >= 0; ++at) {
        value = (value << 4) | static_cast<unsigned>(digit);
        // Tested after each digit, so the 64-bit value cannot overflow: 100000000 is refused at
        // its ninth digit, while 000001234 passes.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    if (at == first_digit)
        return false;
    address = static_cast<uint32_t>(value);
    pos = at;
    return true;
}

// The section class of the text after "section ": ".text" 1, ".data" and
// ".bss" 2, ".const" 3, tested in this order so that the last match wins.
int section_class(std::string_view section)
{
    // A name with several matches takes the later class: .text.const gives 3.
    int found = 0;
    const std::pair<std::string_view, int> kClasses[] = {{".text", 1}, {".data", 2}, {".bss", 2}, {".const", 3}};
    for (const auto &[name, number] : kClasses)
        if (section.find(name) != std::string_view::npos)
            found = number;
    return found;
}

} // namespace

MapFileReader::MapFileReader(const char *file_name)
    : m_file_name(file_name ? file_name : ""), m_has_file_name(file_name && *file_name)
{
}

int MapFileReader::read()
{
    // Symbols and name blocks are dropped together, so pointers from an earlier read end here.
    m_symbols.clear();
    m_name_blocks.clear();
    m_cursor = 0;
    m_last_error.clear();
    if (!m_has_file_name) {
        m_last_error = "Error: No file name";
        debug_trace("MapFileReader::read: %s", m_last_error.c_str());
        return -1;
    }
    debug_trace("MapFileReader::read: fopen (%s)", m_file_name.c_str());
    const int fd = open_regular_file(m_file_name.c_str());
    std::unique_ptr<FILE, int (*)(FILE *)> file(fd >= 0 ? fdopen(fd, "r") : nullptr, &std::fclose);
    if (!file) {
        // The reason is fetched before close(), which may change errno.
        const std::string reason = refused_as_not_regular() ? "not a regular file" : std::strerror(errno);
        // Open here only if fdopen() failed; once a stream exists, fclose() closes the descriptor
        // with it.
        if (fd >= 0)
            ::close(fd);
        m_last_error = "Error: Cannot open \"" + m_file_name + "\" (" + reason + ")";
        debug_trace("MapFileReader::read: %s", m_last_error.c_str());
        return -2;
    }
    // Room for as many symbols and names as the file could hold (untouched
    // room costs no memory), so that neither is copied while it grows.
    struct stat info;
    if (fstat(fileno(file.get()), &info) == 0 && info.st_size > 0) {
        // A file of 1700 bytes gets room for 101 symbols. One block of the file's size holds the
        // names, as a name and its final zero are shorter than the line they come from.
        m_symbols.reserve(static_cast<size_t>(info.st_size) / kShortestSymbolLine + 1);
        m_name_blocks.emplace_back().reserve(static_cast<size_t>(info.st_size) + 1);
    }
    // Whole lines, however long: the buffer grows to hold the longest one.
    std::vector<char> buffer(1 << 20);
    size_t filled = 0;
    line_ends::LineCutter cutter;
    for (;;) {
        // Full only when one unfinished line takes up the whole buffer. Without more room fread()
        // would be asked for no bytes, and its 0 would pass for the end of the file.
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2);
        const size_t count = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file.get());
        if (count == 0)
            break;
        filled += count;
        // Taken anew in each round, as resize() may have moved the buffer.
        const char *const end = buffer.data() + filled;
        const char *line;
        const char *line_end;
        const char *next;
        for (const char *at = buffer.data(); cutter.cut(at, end, line, line_end, next); at = next)
            parse_line(std::string_view(line, size_t(line_end - line)));
        // The start of a line that the next read goes on with.
        filled = size_t(end - line);
        // The rest may overlap its new place, hence memmove. If 30 bytes are left over, the next
        // read fills in from position 30.
        std::memmove(buffer.data(), line, filled);
    }
    // fread() also gives 0 on an error, so only this test tells it from the end of the file. A
    // list that was read in part is not kept.
    if (std::ferror(file.get())) {
        m_last_error = "Error: Cannot read \"" + m_file_name + "\" (" + std::strerror(errno) + ")";
        debug_trace("MapFileReader::read: %s", m_last_error.c_str());
        m_symbols.clear();
        m_name_blocks.clear();
        return -2;
    }
    // The last line may have no line end and is still waiting in the buffer.
    if (filled > 0)
        parse_line(std::string_view(buffer.data(), filled));
    return 0;
}

void MapFileReader::parse_line(std::string_view line)
{
    // From "main 0x8000 defined in a.o" come the name main, the address 0x8000 and the module a.o.
    // A line that begins with a blank has an empty name and is skipped.
    size_t name_end = 0;
    while (name_end < line.size() && line[name_end] != ' ' && line[name_end] != '\t')
        ++name_end;
    if (name_end == 0)
        return;
    size_t pos = skip_blanks(line, name_end);
    uint32_t address;
    if (!read_address(line, pos, address))
        return;
    constexpr std::string_view kDefinedIn = " defined in ";
    // The line is a view without a final zero, so the search is bounded by its length. Other text
    // may stand between the address and these words.
    const void *defined_in = memmem(line.data() + pos, line.size() - pos, kDefinedIn.data(), kDefinedIn.size());
    if (!defined_in)
        return;
    const size_t module_begin = static_cast<const char *>(defined_in) - line.data() + kDefinedIn.size();
    // A module name that runs to the end of the line gives npos, which min() turns into the line's
    // length.
    const size_t module_end = std::min(line.find_first_of(kBlanks, module_begin), line.size());
    if (module_end == module_begin)
        return;
    const std::string_view name = line.substr(0, name_end);
    append_symbol(address, name);
    // Module and section go only into the trace, so they are not worked out without it.
    if (debug_trace_enabled()) {
        const std::string_view module = line.substr(module_begin, module_end - module_begin);
        const size_t section = line.find("section ", module_end);
        const int section_number = section == std::string_view::npos ? 0 : section_class(line.substr(section + 8));
        debug_trace("MapFileReader::parse_line: sym=%.*s, addr=0x%08x, mod=%.*s, st=%d", int(name.size()),
                    name.data(), address, int(module.size()), module.data(), section_number);
    }
}

void MapFileReader::append_symbol(uint32_t address, std::string_view name)
{
    m_symbols.push_back({address, store_name(name)});
}

const char *MapFileReader::store_name(std::string_view name)
{
    // A file that grew while it was read gets further blocks.
    if (m_name_blocks.empty() || m_name_blocks.back().capacity() - m_name_blocks.back().size() < name.size() + 1)
        m_name_blocks.emplace_back().reserve(std::max<size_t>(1 << 20, name.size() + 1));
    // The room was reserved beforehand, so adding the name does not move the block and earlier
    // names keep their addresses.
    NameBlock &block = m_name_blocks.back();
    const size_t at = block.size();
    block.insert(block.end(), name.begin(), name.end());
    block.push_back('\0');
    return block.data() + at;
}

const MapSymbol *MapFileReader::first_symbol()
{
    m_cursor = 0;
    return next_symbol();
}

const MapSymbol *MapFileReader::next_symbol()
{
    // At the end the cursor stays put, so further calls go on returning null until first_symbol()
    // or read() resets it.
    return m_cursor < m_symbols.size() ? &m_symbols[m_cursor++] : nullptr;
}
