/*
 * Checks memory pages, the image that collects them, and the reader that fills an image from a
 * file of 512-byte records. An access to the image goes to the first page that holds the start
 * address within the wanted address extension, and that page then applies its own limits: a read
 * must fit completely, a write is clipped. Values pass through the same byte access, shaped by
 * width and byte order. The file tests build records by hand, load them and inspect the page's
 * bytes.
 */
#include "core/memory_image.h"
#include "tests/common/open_descriptors.h"
#include "settings/debug_trace.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<uint8_t> page_bytes(const MemoryPage &page)
{
    return std::vector<uint8_t>(page.data(), page.data() + page.length());
}

TEST(MemoryRegionTest, ValuesFollowTheRegionsByteOrder)
{
    struct Case {
        bool little_endian;
        uint32_t width;
        // Widths below 4 store the low part of the value: with width 2 only 0x3344 is written, in
        // the region's byte order, and the two bytes after it stay 0.
        std::vector<uint8_t> bytes; // at the address, for the value 0x11223344
        uint32_t read_back;
    };
    const Case cases[] = {
        {false, 4, {0x11, 0x22, 0x33, 0x44}, 0x11223344},
        {true, 4, {0x44, 0x33, 0x22, 0x11}, 0x11223344},
        {false, 2, {0x33, 0x44, 0x00, 0x00}, 0x3344},
        {true, 2, {0x44, 0x33, 0x00, 0x00}, 0x3344},
        {false, 1, {0x44, 0x00, 0x00, 0x00}, 0x44},
        {true, 8, {0x44, 0x33, 0x22, 0x11}, 0x11223344}, // wider values use 4 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "little_endian=" << c.little_endian << " width=" << c.width);
        MemoryPage page(0x100, 8);
        page.set_little_endian(c.little_endian);
        page.set_width(c.width);
        EXPECT_EQ(page.write_value(0x102, 0x11223344), 0);
        // The write starts at offset 2 of an 8-byte page, so the zeros on both sides reveal a byte
        // stored too early or too late.
        const std::vector<uint8_t> expected = {0, 0, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0, 0};
        EXPECT_EQ(page_bytes(page), expected);
        EXPECT_EQ(page.read_value(0x102), c.read_back);
    }
}

TEST(MemoryRegionTest, DefaultsAreOneByteBigEndian)
{
    MemoryPage page(0, 4);
    EXPECT_EQ(page.width(), 1u);
    EXPECT_FALSE(page.little_endian());
    EXPECT_EQ(page.user_word(), 1u);
}

TEST(MemoryPageTest, ReadMustLieWhollyInsideThePage)
{
    MemoryPage page(0x1000, 16);
    page.fill(0xAB);
    uint8_t out[4] = {};
    EXPECT_EQ(page.read(0x100C, out, 4), 0);
    EXPECT_EQ(out[3], 0xAB);
    // The page ends at 0x100F. Four bytes from 0x100C just fit, while from 0x100D the last one
    // would be at 0x1010.
    EXPECT_EQ(page.read(0x100D, out, 4), -1);
    EXPECT_EQ(page.read(0x0FFF, out, 2), -1);
    page.set_width(4);
    // The value needs 0x100E to 0x1011, two bytes past the end. Since 0 is also a possible value,
    // callers cannot tell a failure from the result alone.
    EXPECT_EQ(page.read_value(0x100E), 0u); // a failed read yields 0
}

TEST(MemoryPageTest, RangeAtTheTopOfTheAddressSpaceDoesNotWrapAround)
{
    // The page ends exactly at 2^32, so its start plus its length is 0 in 32 bits. A limit
    // computed that way would refuse valid accesses.
    MemoryPage page(0xFFFFFFF0u, 16);
    uint8_t out[32] = {};
    EXPECT_EQ(page.read(0xFFFFFFF0u, out, 16), 0);
    // In 32 bits the end of this read wraps to 0x18, which a plain comparison of ends could take
    // for a place before the page's end.
    EXPECT_EQ(page.read(0xFFFFFFF8u, out, 32), -1);
    const uint8_t source[4] = {1, 2, 3, 4};
    EXPECT_EQ(page.write(0xFFFFFFFEu, source, 4), 0);
    // Only two of the four bytes fit: 1 goes to offset 14 and 2 to offset 15, the last one.
    EXPECT_EQ(page.data()[15], 2);
}

TEST(MemoryPageTest, WritesAreClippedToThePage)
{
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    MemoryPage head(0x100, 8);
    // The source covers 0xFE to 0x105. Its first two bytes fall before the page, so the copy must
    // start at the third source byte and at offset 0.
    EXPECT_EQ(head.write(0xFE, source, 8), 0);
    EXPECT_EQ(page_bytes(head), (std::vector<uint8_t>{3, 4, 5, 6, 7, 8, 0, 0}));

    MemoryPage tail(0x100, 8);
    EXPECT_EQ(tail.write(0x105, source, 8), 0);
    EXPECT_EQ(page_bytes(tail), (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 2, 3}));

    MemoryPage both(0x100, 4);
    // Clipped at both ends: 1 falls before the page, 2 to 5 fill it, and 6 to 8 fall behind it.
    EXPECT_EQ(both.write(0xFF, source, 8), 0);
    EXPECT_EQ(page_bytes(both), (std::vector<uint8_t>{2, 3, 4, 5}));

    MemoryPage outside(0x100, 8);
    // Nothing overlaps here: the first write ends at 0xF7, and the second starts at 0x108, one
    // past the last address. Only such writes fail; a partly clipped one returns 0.
    EXPECT_EQ(outside.write(0xF0, source, 8), -1);
    EXPECT_EQ(outside.write(0x108, source, 1), -1);
    EXPECT_EQ(page_bytes(outside), std::vector<uint8_t>(8, 0));
    outside.set_width(4);
    EXPECT_EQ(outside.write_value(0x200, 1), -1); // a failed write is not reported as done
}

TEST(MemoryPageTest, LoadCopiesWhatFitsAndToBytesCopiesThePage)
{
    MemoryPage page(0, 4);
    page.load(QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    EXPECT_EQ(page.to_bytes(), QByteArray("\x01\x02\x03\x04", 4));
    // A shorter load replaces the front alone; the bytes behind it keep their earlier contents.
    page.load(QByteArray("\x09", 1));
    EXPECT_EQ(page.to_bytes(), QByteArray("\x09\x02\x03\x04", 4));
}

TEST(MemoryPageTest, UploadCountMovesOnlyFromWhereItStands)
{
    MemoryPage page(0, 512);
    EXPECT_FALSE(page.upload_mark());
    EXPECT_EQ(page.uploaded(), 0u);
    // The first argument is where the caller believes the count stands, the second where it should
    // go. The count moves only if it still equals the first.
    EXPECT_TRUE(page.advance_uploaded(0, 256));
    // A new upload set the count back meanwhile: the piece of the old one does not count.
    page.set_uploaded(0);
    // The count is 0 again and not 256, so this step is refused and leaves it at 0.
    EXPECT_FALSE(page.advance_uploaded(256, 512));
    EXPECT_EQ(page.uploaded(), 0u);
}

class MemoryImageTest : public testing::Test
{
protected:
    MemoryImageTest() : image(0, 0x10000)
    {
        // The two pages adjoin without a gap: flash ends at 0x10FF and ram begins at 0x1100. The
        // tests use this border for accesses that run from one page into the next.
        flash = image.add_page("flash", 3, 0x1000, 0x100);
        ram = image.add_page("ram", 1, 0x1100, 0x100);
    }
    MemoryImage image;
    NamedMemoryPage *flash;
    NamedMemoryPage *ram;
};

// The debug trace names each page as it is added.
TEST_F(MemoryImageTest, AnAddedPageIsNamedInTheDebugTrace)
{
    set_debug_trace_enabled(true);
    // The capture has to start before add_page, which writes the trace line to stderr. The trace
    // is switched off again afterwards so that later tests do not print it.
    testing::internal::CaptureStderr();
    image.add_page("cal", 2, 0x2000, 0x400, 1);
    const std::string trace = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    EXPECT_NE(trace.find("add_page: name=cal, type=2, start=00002000, len=00000400, ext=1"), std::string::npos)
        << trace;
}

TEST_F(MemoryImageTest, PagesAreFoundByNameAndAddress)
{
    EXPECT_EQ(image.page_count(), 2);
    EXPECT_EQ(image.first_page(), flash);
    EXPECT_EQ(flash->next(), ram);
    EXPECT_EQ(ram->next(), nullptr);
    EXPECT_EQ(image.find_page("ram"), ram);
    EXPECT_EQ(image.find_page("RAM"), nullptr);
    EXPECT_EQ(image.find_page_at(0x10FF), flash);
    EXPECT_EQ(image.find_page_at(0x1100), ram);
    EXPECT_EQ(image.find_page_at(0x1200), nullptr);
    EXPECT_EQ(image.find_page_at(0x0FFF), nullptr);
    // The new page lies wholly inside flash, from 0x1080 to 0x108F, so the address alone does not
    // decide between them.
    image.add_page("shadow", 1, 0x1080, 0x10);
    EXPECT_EQ(image.find_page_at(0x1080), flash); // the first page in list order wins
    // The fixture's flash and ram pointers are not used after this call.
    image.clear_pages();
    EXPECT_EQ(image.page_count(), 0);
    EXPECT_EQ(image.first_page(), nullptr);
}

TEST_F(MemoryImageTest, AccessGoesToThePageThatHoldsTheAddress)
{
    image.fill(0x5A);
    image.set_width(2);
    // Reading 0x5A5A at ram's first address shows that both fill and set_width on the image reach
    // its pages, here the second one.
    EXPECT_EQ(image.read_value(0x1100), 0x5A5Au);
    EXPECT_EQ(image.write_value(0x1110, 0xBEEF), 0);
    // The pages are big-endian by default, so the high byte 0xBE comes first, at 0x1110 - 0x1100 =
    // 0x10.
    EXPECT_EQ(ram->data()[0x10], 0xBE);
    EXPECT_EQ(image.read_value(0x1110), 0xBEEFu);

    uint8_t out[4];
    EXPECT_EQ(image.read(0x10FE, out, 4), -1); // the rest lies in the next page
    EXPECT_EQ(image.read(0x2000, out, 1), -1);
    const uint8_t source[4] = {1, 2, 3, 4};
    EXPECT_EQ(image.write(0x2000, source, 4), -1);
    // Bytes 1 and 2 go to 0x10FE and 0x10FF. Bytes 3 and 4 are dropped and not passed on to ram,
    // yet the write returns 0.
    EXPECT_EQ(image.write(0x10FE, source, 4), 0); // clipped to the first page
    EXPECT_EQ(flash->data()[0xFF], 2);
    EXPECT_EQ(ram->data()[0], 0x5A);
}

// Each address extension is an address space of its own: a page of
// extension 1 over the flash's addresses neither hides the flash from
// accesses without an extension nor takes their bytes.
TEST_F(MemoryImageTest, PagesOfAnotherAddressExtensionAreAnotherMemory)
{
    NamedMemoryPage *absolute = image.add_page("absolute", 1, 0x1000, 0x10, 1);
    EXPECT_EQ(absolute->extension(), 1);
    EXPECT_EQ(flash->extension(), 0);
    EXPECT_EQ(image.find_page_at(0x1000), flash);
    EXPECT_EQ(image.find_page_at(0x1000, 1), absolute);
    EXPECT_EQ(image.find_page_at(0x1100, 1), nullptr);
    EXPECT_EQ(image.find_page_at(0x1000, 2), nullptr);

    const uint8_t in_flash[2] = {0x11, 0x22};
    const uint8_t in_absolute[2] = {0xA1, 0xA2};
    EXPECT_EQ(image.write(0x1004, in_flash, 2), 0);
    // In this form the extension comes before the address; the shorter form above works on
    // extension 0.
    EXPECT_EQ(image.write(1, 0x1004, in_absolute, 2), 0);
    // Address 0x1100 belongs to ram in extension 0, but the only page of extension 1 ends at
    // 0x100F, so there is no falling back to the other memory.
    EXPECT_EQ(image.write(1, 0x1100, in_absolute, 2), -1);
    uint8_t out[2] = {};
    EXPECT_EQ(image.read(0x1004, out, 2), 0);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1], 0x22);
    EXPECT_EQ(image.read(1, 0x1004, out, 2), 0);
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_EQ(out[1], 0xA2);
    EXPECT_EQ(image.read(1, 0x1100, out, 1), -1);
}

TEST_F(MemoryImageTest, ImageHasNoBytesOfItsOwn)
{
    // The image answers 4 and stores nothing; loading bytes is left to the single pages.
    EXPECT_EQ(image.load(QByteArray("abc")), 4);
    EXPECT_TRUE(image.to_bytes().isEmpty());
}

TEST(MemoryTypeTest, Names)
{
    const char *names[] = {"EMPTY", "RAM", "ROM", "FLASH", "EEPROM", "EPROM",
                           "MEM_MAPPED_IO", "IO", "REGISTER", "RESERVED"};
    for (int code = 0; code < 10; ++code)
        EXPECT_STREQ(memory_type_name(code), names[code]);
    EXPECT_STREQ(memory_type_name(10), "UNDEF");
    EXPECT_STREQ(memory_type_name(-1), "UNDEF");
}

// Builds image files record by record.
class ImageFileTest : public testing::Test
{
protected:
    using Record = std::vector<uint8_t>;

    // Stores the value with its highest byte first: for i = 0 it is shifted by 24 bits, for i = 3
    // by none.
    static void put_u32(Record &record, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            record[at + i] = uint8_t(value >> (24 - 8 * i));
    }
    // The start address goes to offset 12 and the second word to offset 20, both big-endian,
    // behind the four-character tag.
    static Record begin_record(uint32_t start, uint32_t word)
    {
        // Only the tag and the two words count: the bytes between are not zero.
        Record record(512, 0x33);
        std::copy_n("BEG ", 4, record.begin());
        put_u32(record, 12, start);
        put_u32(record, 20, word);
        return record;
    }
    // The length is stored separately from the data so that a test can claim more than the record
    // holds. Bytes 4 and 5 take it high byte first, 507 as 0x01 and 0xFB, and the data starts at
    // byte 6. At most 506 data bytes may be passed, since the copy does not check the record's
    // end.
    static Record data_record(const std::vector<uint8_t> &data, size_t claimed_length)
    {
        Record record(512, 0xEE);
        std::copy_n("DATA", 4, record.begin());
        record[4] = uint8_t(claimed_length >> 8);
        record[5] = uint8_t(claimed_length);
        std::copy(data.begin(), data.end(), record.begin() + 6);
        return record;
    }
    static Record data_record(const std::vector<uint8_t> &data) { return data_record(data, data.size()); }

    // The file has the same name on each call, so a second call within one test replaces the first
    // file. The extra bytes form an incomplete record at the end.
    std::string write_file(const std::vector<Record> &records, size_t extra_bytes = 0)
    {
        const std::string path = dir.filePath("image.bin").toStdString();
        std::FILE *file = std::fopen(path.c_str(), "wb");
        for (const Record &record : records)
            std::fwrite(record.data(), 1, record.size(), file);
        for (size_t i = 0; i < extra_bytes; ++i)
            std::fputc('D', file);
        std::fclose(file);
        return path;
    }

    ImageFileTest() : image(0, 0x10000)
    {
        page = image.add_page("ram", 1, 0x2000, 0x400);
        // Filling with 0xFF makes bytes that were never loaded differ from loaded zeros.
        page->fill(0xFF);
    }

    QTemporaryDir dir;
    MemoryImage image;
    NamedMemoryPage *page;
};

TEST_F(ImageFileTest, LoadsDataAtTheRunningAddress)
{
    Record other(512, 0x11);
    std::copy_n("INFO", 4, other.begin());
    // Tags that differ from "BEG " and "DATA" in their last letter alone.
    Record near_begin = begin_record(0x9000, 0);
    near_begin[3] = 'X';
    Record near_data = data_record({0x77});
    near_data[3] = 'Z';
    // The records 1, 2, 3 move the address from 0x2000 to 0x2003, and the skipped records must
    // leave it there. If near_begin counted, 4 and 5 would miss the page; if near_data counted,
    // 0x77 would stand before them.
    const std::string path = write_file({
        data_record({0xA0}), // before any begin record: written at address 0, outside every page
        begin_record(0x2000, 0xCAFEF00D),
        data_record({1, 2, 3}),
        other,
        near_begin,
        near_data,
        data_record({4, 5}), // the last record is a data record
    });
    uint32_t start = 0, word = 0;
    // The result is 0 although the first data record hit no page: a write outside the pages does
    // not make the load fail.
    EXPECT_EQ(read_image_file(path.c_str(), &image, &start, &word), 0);
    EXPECT_EQ(start, 0x2000u);
    EXPECT_EQ(word, 0xCAFEF00Du);
    const std::vector<uint8_t> head(page->data(), page->data() + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ImageFileTest, FullRecordAndTrailingPartOfARecord)
{
    // 506 is the most a record can carry, 512 less the 4 bytes of tag and 2 of length.
    std::vector<uint8_t> full(506);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = uint8_t(i);
    // The trailing bytes are no whole record and change nothing.
    const std::string path = write_file({begin_record(0x2000, 0), data_record(full)}, 100);
    EXPECT_EQ(read_image_file(path.c_str(), &image), 0);
    EXPECT_EQ(page->data()[505], uint8_t(505));
    EXPECT_EQ(page->data()[506], 0xFF);
}

// The message counts records from 1: the bad one is the second.
TEST_F(ImageFileTest, DataRecordLongerThanItsRecordIsRejected)
{
    const std::string path = write_file({
        begin_record(0x2000, 0),
        data_record({9, 9, 9}, 507),
        data_record({7}),
    });
    testing::internal::CaptureStderr();
    // The bad record also leaves the running address alone, so the 7 of the third record goes to
    // 0x2000 itself. The error is still returned at the end.
    EXPECT_EQ(read_image_file(path.c_str(), &image), -3);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("Invalid data length 507 in record 2 of "), std::string::npos) << message;
    // Nothing of the bad record is stored; the next record is still loaded.
    EXPECT_EQ(page->data()[0], 7);
    EXPECT_EQ(page->data()[1], 0xFF);
}

TEST_F(ImageFileTest, MissingNameOrFile)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_image_file(nullptr, &image), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No file name given --> Exit\n");
    const std::string path = dir.filePath("absent.bin").toStdString();
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_image_file(path.c_str(), &image), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open input file " + path + "\n");
}

// A data record before any begin record writes from address 0.
TEST_F(ImageFileTest, DataBeforeAnyBeginRecordGoesToAddressZero)
{
    NamedMemoryPage *low = image.add_page("low", 1, 0, 0x10);
    const std::string path = write_file({data_record({0x5A, 0x5B})});
    EXPECT_EQ(read_image_file(path.c_str(), &image), 0);
    EXPECT_EQ(page_bytes(*low)[0], 0x5A);
    EXPECT_EQ(page_bytes(*low)[1], 0x5B);
}

// A read, whole or failed, leaves no file open.
TEST_F(ImageFileTest, AReadLeavesNoFileOpen)
{
    const std::string good = write_file({begin_record(0x2000, 0), data_record({1})});
    const std::string bad = dir.filePath("bad.bin").toStdString();
    {
        // Written by hand, because write_file would overwrite the good file.
        std::FILE *file = std::fopen(bad.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::vector<uint8_t> record = data_record({9}, 507);
        std::fwrite(record.data(), 1, record.size(), file);
        std::fclose(file);
    }
    // Counted before the capture starts and again after it has ended, so that descriptors used by
    // the capture itself do not enter the comparison.
    const int before = vyr_test::open_descriptors();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read_image_file(good.c_str(), &image), 0);
        EXPECT_EQ(read_image_file(bad.c_str(), &image), -3);
    }
    // Ends the capture and discards the messages of the four failed reads.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vyr_test::open_descriptors(), before);
}

TEST_F(ImageFileTest, WithoutAnImageOnlyTheStartIsReported)
{
    const std::string path = write_file({begin_record(0x1234, 7), data_record({1})});
    uint32_t start = 0;
    // With a null image the data record has nowhere to go and is no error; the fourth argument may
    // be left out.
    EXPECT_EQ(read_image_file(path.c_str(), nullptr, &start), 0);
    EXPECT_EQ(start, 0x1234u);
}

} // namespace
