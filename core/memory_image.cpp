/*
 * Models memory as an ordered set of named pages and fills it from a file of fixed-size records.
 * Each read or write picks one page by extension and start address and hands the whole access to
 * it; the overloads without an extension use extension 0. Loading a file creates no pages, so the
 * caller adds them before read_image_file, which reaches only those of extension 0.
 */
#include "core/memory_image.h"

#include "settings/debug_trace.h"

#include <cstdio>
#include <cstring>

const char *memory_type_name(int type)
{
    static const char *const names[] = {"EMPTY", "RAM", "ROM", "FLASH", "EEPROM", "EPROM",
                                        "MEM_MAPPED_IO", "IO", "REGISTER", "RESERVED"};
    // Checks both ends, so a negative or too large type never indexes the table.
    if (type < 0 || type >= int(sizeof(names) / sizeof(names[0])))
        return "UNDEF";
    return names[type];
}

NamedMemoryPage::NamedMemoryPage(const std::string &name, int type, uint32_t start, uint32_t length,
                                 uint8_t extension)
    : MemoryPage(start, length), m_name(name), m_type(type), m_extension(extension)
{
}

MemoryImage::MemoryImage(uint32_t start, uint32_t length) : MemoryRegion(start, length) {}

MemoryImage::~MemoryImage() = default;

void MemoryImage::fill(uint8_t byte)
{
    for (auto &page : m_pages)
        page->fill(byte);
}

int MemoryImage::read(uint8_t extension, uint32_t address, uint8_t *destination, uint32_t count) const
{
    const NamedMemoryPage *page = find_page_at(address, extension);
    return page ? page->read(address, destination, count) : -1;
}

int MemoryImage::write(uint8_t extension, uint32_t address, const uint8_t *source, uint32_t count)
{
    NamedMemoryPage *page = find_page_at(address, extension);
    return page ? page->write(address, source, count) : -1;
}

int MemoryImage::read(uint32_t address, uint8_t *destination, uint32_t count) const
{
    return read(0, address, destination, count);
}

int MemoryImage::write(uint32_t address, const uint8_t *source, uint32_t count)
{
    return write(0, address, source, count);
}

int MemoryImage::load(const QByteArray &)
{
    return 4;
}

QByteArray MemoryImage::to_bytes() const
{
    return QByteArray();
}

NamedMemoryPage *MemoryImage::add_page(const std::string &name, int type, uint32_t start, uint32_t length,
                                       uint8_t extension)
{
    debug_trace("add_page: name=%s, type=%d, start=%08x, len=%08x, ext=%d", name.c_str(), type, start, length,
                extension);
    auto page = std::make_unique<NamedMemoryPage>(name, type, start, length, extension);
    // The link must be set before push_back, while back() is still the previous page. Pages are
    // allocated one by one, so the links and the returned pointer stay valid as the list grows.
    if (!m_pages.empty())
        m_pages.back()->m_next = page.get();
    m_pages.push_back(std::move(page));
    return m_pages.back().get();
}

NamedMemoryPage *MemoryImage::find_page(const std::string &name) const
{
    for (const auto &page : m_pages)
        if (page->name() == name)
            return page.get();
    return nullptr;
}

NamedMemoryPage *MemoryImage::find_page_at(uint32_t address, uint8_t extension) const
{
    // The extension tells apart pages that share addresses. Where pages of one extension overlap,
    // the one added first wins.
    for (const auto &page : m_pages)
        if (page->extension() == extension && page->contains(address))
            return page.get();
    return nullptr;
}

NamedMemoryPage *MemoryImage::first_page() const
{
    return m_pages.empty() ? nullptr : m_pages.front().get();
}

void MemoryImage::clear_pages()
{
    // Pointers obtained from add_page, find_page, find_page_at or first_page must not be used
    // after this.
    m_pages.clear();
}

namespace {

constexpr size_t image_record_size = 512;
// A four-byte tag and a two-byte length come before the data, which leaves room for 506 bytes.
constexpr size_t data_offset = 6;
constexpr size_t max_data_length = image_record_size - data_offset;

uint32_t big_endian_u32(const uint8_t *bytes)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. The result does not depend on the byte order of the host.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

// The image and both output pointers may be null. The outputs are written only when a "BEG "
// record is met, so the caller should preset them; with several such records the last one stays.
int read_image_file(const char *path, MemoryImage *image, uint32_t *start, uint32_t *second_word)
{
    if (!path) {
        std::fprintf(stderr, "No file name given --> Exit\n");
        return -1;
    }
    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "Can't open input file %s\n", path);
        return -2;
    }
    int result = 0;
    uint32_t address = 0;
    uint8_t record[image_record_size];
    // A short chunk at the end of the file is no whole record and is ignored.
    // Records are numbered from 1 in messages, as a user counts them.
    for (long number = 1; std::fread(record, 1, sizeof record, file) == sizeof record; ++number) {
        // Sets the address for the "DATA" records that follow; before the first "BEG " it is 0.
        // Records with any other tag are skipped.
        if (std::memcmp(record, "BEG ", 4) == 0) {
            address = big_endian_u32(record + 12);
            if (start)
                *start = address;
            if (second_word)
                *second_word = big_endian_u32(record + 20);
        } else if (std::memcmp(record, "DATA", 4) == 0) {
            // Big-endian: bytes 0x01 0xFA give 506, the largest length accepted, and 0x01 0xFB is
            // refused.
            const size_t length = size_t(record[4]) << 8 | record[5];
            if (length > max_data_length) {
                // The length would run past the record: nothing of it can be trusted.
                std::fprintf(stderr, "Invalid data length %zu in record %ld of %s\n", length, number, path);
                // Remembered rather than returned, so the remaining records are still read and the
                // file is closed.
                result = -3;
                continue;
            }
            if (image && length)
                image->write(address, record + data_offset, uint32_t(length));
            // Consecutive records continue each other: after "BEG " at 0x8000 and 506 bytes, the
            // next data goes to 0x81FA.
            address += uint32_t(length);
        }
    }
    std::fclose(file);
    return result;
}
