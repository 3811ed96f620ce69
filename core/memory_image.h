#pragma once
// An ECU's memory image: named pages (flash, EEPROM, RAM, ...) found by name
// or by address, and the reader of image files made of 512-byte records.
#include "core/memory_region.h"

#include <memory>
#include <string>
#include <vector>

// Name of a memory type code: "EMPTY", "RAM", "ROM", "FLASH", "EEPROM", "EPROM",
// "MEM_MAPPED_IO", "IO", "REGISTER", "RESERVED"; "UNDEF" for other codes.
const char *memory_type_name(int type);

// A page of an image: a named segment of one of the ECU's address spaces,
// which the address extension names (0 for the segments of a description).
class NamedMemoryPage : public MemoryPage
{
public:
    NamedMemoryPage(const std::string &name, int type, uint32_t start, uint32_t length, uint8_t extension);

    const std::string &name() const { return m_name; }
    int type() const { return m_type; }
    uint8_t extension() const { return m_extension; }
    NamedMemoryPage *next() const { return m_next; }

private:
    friend class MemoryImage;
    std::string m_name;
    int m_type;
    uint8_t m_extension;
    NamedMemoryPage *m_next = nullptr;
};

// A region without bytes of its own: reads and writes go to the page that
// holds the address.
class MemoryImage : public MemoryRegion
{
public:
    MemoryImage(uint32_t start, uint32_t length);
    ~MemoryImage() override;

    void fill(uint8_t byte) override;
    // Served by the page of the address space `extension` that holds address
    // alone (a range running into the next page fails to read and is clipped
    // on writing); -1 when no page holds it.
    int read(uint8_t extension, uint32_t address, uint8_t *destination, uint32_t count) const;
    int write(uint8_t extension, uint32_t address, const uint8_t *source, uint32_t count);
    // The same in address space 0.
    int read(uint32_t address, uint8_t *destination, uint32_t count) const override;
    int write(uint32_t address, const uint8_t *source, uint32_t count) override;
    // An image cannot be loaded as a whole: answers 4 and does nothing.
    int load(const QByteArray &bytes) override;
    // Empty: an image has no bytes of its own.
    QByteArray to_bytes() const override;

    NamedMemoryPage *add_page(const std::string &name, int type, uint32_t start, uint32_t length,
                              uint8_t extension = 0);
    NamedMemoryPage *find_page(const std::string &name) const;
    // The first page in list order of the address space `extension` with
    // start <= address < start + length.
    NamedMemoryPage *find_page_at(uint32_t address, uint8_t extension = 0) const;
    NamedMemoryPage *first_page() const;
    int page_count() const { return int(m_pages.size()); }
    void clear_pages();

private:
    std::vector<std::unique_ptr<NamedMemoryPage>> m_pages;
};

// Loads an image file into image (when not null). The file is a sequence of
// 512-byte records, numbers big-endian: "BEG " sets the running address to the
// start address at bytes 12..15 (handed back through start, with the word at
// bytes 20..23 through second_word, when asked for); "DATA" holds a 16-bit
// length n at bytes 4..5 and n data bytes from byte 6, written at the running
// address, which then advances by n. Other records are skipped.
// Results: 0 once the file was read; -1 no file name; -2 the file cannot be
// opened; -3 a data record claimed more than 506 bytes (that record is
// skipped with a message, the others are loaded). Messages go to the error output.
int read_image_file(const char *path, MemoryImage *image, uint32_t *start = nullptr,
                    uint32_t *second_word = nullptr);
