// A2L numbers at the ends of 32 bits, and the error of an included file
// that goes wrong after its first line.
#include "tests/description/a2l_test_fixture.h"

namespace {

using namespace a2l_test;

// An address written in decimal reads up to both ends of 32 bits as the
// same bits as in hexadecimal, also a whole number written as a real; one
// more on either side is out of range, and a fraction is no address.
TEST_F(A2lTest, AnAddressWrittenInDecimalReadsUpToBothEndsOf32Bits)
{
    const auto read_address = [this](const std::string &address) {
        sink.errors.clear();
        sink.warnings.clear();
        return read_module("/begin MEASUREMENT m \"\" ULONG NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS " + address +
                           " /end MEASUREMENT");
    };
    const struct
    {
        const char *written;
        uint32_t bits;
    } reads[] = {{"4294967295", 0xFFFFFFFFu},    {"0xFFFFFFFF", 0xFFFFFFFFu}, {"-2147483648", 0x80000000u},
                 {"-2147483648.0", 0x80000000u}, {"4096.0", 0x1000u}};
    for (const auto &r : reads) {
        SCOPED_TRACE(r.written);
        ASSERT_EQ(read_address(r.written), 0) << joined(sink.errors);
        EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
        ASSERT_NE(object("m"), nullptr);
        ASSERT_NE(object("m")->data_ref(DescriptionObject::address_word), nullptr);
        EXPECT_EQ(uint32_t(static_cast<DescriptionValue *>(object("m")->data_ref(DescriptionObject::address_word))
                               ->int_value()),
                  r.bits);
    }
    for (const std::string beyond : {"4294967296", "-2147483649"}) {
        SCOPED_TRACE(beyond);
        EXPECT_EQ(read_address(beyond), -1);
        EXPECT_EQ(joined(sink.errors),
                  "File '" + m_dir.path().toStdString() + "/test.a2l', Line 4: Number " + beyond + " out of range\n");
        EXPECT_EQ(object("m")->data_ref(DescriptionObject::address_word), nullptr);
    }
    // A fraction is a word out of place: warned about, and the read goes on.
    EXPECT_EQ(read_address("4096.5"), 0) << joined(sink.errors);
    EXPECT_NE(joined(sink.warnings).find("Line 4: Unexpected token"), std::string::npos) << joined(sink.warnings);
    EXPECT_EQ(object("m")->data_ref(DescriptionObject::address_word), nullptr);
}

// A text table's value is the nearest 32-bit integer to the number written,
// on both sides of zero and up to both ends of 32 bits; a row beyond them is
// out of range and left out.
TEST_F(A2lTest, TextTableRowsTakeTheNearestIntegerUpToBothEndsOf32Bits)
{
    ASSERT_EQ(read_module("/begin COMPU_VTAB T \"\" TAB_VERB 6 -2147483648 \"lowest\" 2147483647 \"highest\""
                          " -3.0 \"minus three\" -1.6 \"about minus two\" 1.6 \"about two\""
                          " -2147483648.4 \"lowest again\" /end COMPU_VTAB"),
              0)
        << joined(sink.errors);
    DescriptionConversion *table = conversion("TAB::T");
    ASSERT_NE(table, nullptr);
    const DescriptionList *scales = table->data_list(DescriptionConversion::scales_word);
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int i = 0; i < scales->count(); ++i) {
        const auto *scale = static_cast<const DescriptionScale *>(scales->at(i));
        EXPECT_EQ(scale->lower_limit().int_value(), scale->upper_limit().int_value());
        rows.emplace_back(scale->lower_limit().int_value(), scale->value().string_value().c_str());
    }
    EXPECT_EQ(rows,
              (std::vector<std::pair<int32_t, std::string>>{{INT32_MIN, "lowest"},
                                                            {INT32_MAX, "highest"},
                                                            {-3, "minus three"},
                                                            {-2, "about minus two"},
                                                            {2, "about two"},
                                                            {INT32_MIN, "lowest again"}}));

    for (const char *beyond : {"-2147483649", "2147483648", "-2147483648.6"}) {
        SCOPED_TRACE(beyond);
        sink.errors.clear();
        EXPECT_EQ(read_module(std::string("/begin COMPU_VTAB T \"\" TAB_VERB 2 ") + beyond +
                              " \"beyond\" 0 \"zero\" /end COMPU_VTAB"),
                  -1);
        EXPECT_EQ(joined(sink.errors),
                  "File '" + m_dir.path().toStdString() + "/test.a2l', Line 4: Number " + beyond + " out of range\n");
        EXPECT_EQ(conversion("TAB::T")->data_list(DescriptionConversion::scales_word)->count(), 1);
    }
}

// An included file that begins as A2L text and goes wrong on its third
// line: the error names that line and the token, as in any file.
TEST_F(A2lTest, AnIncludedFileWrongAfterItsFirstLineSaysWhere)
{
    const std::string part = write("part.a2l",
                                   "/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 255\n"
                                   "/end MEASUREMENT\n"
                                   "mistake 12\n");
    EXPECT_EQ(read_module("/include \"part.a2l\""), -1);
    EXPECT_EQ(joined(sink.errors), "File '" + part + "', Line 3: Unexpected token 'mistake'\n");
}

} // namespace

namespace {

using namespace a2l_test;

// An included file whose first word is a number or a malformed word is no
// A2L text either, and says so without quoting the word.
TEST_F(A2lTest, AnIncludedFileBeginningWithANumberIsNoA2lText)
{
    const struct
    {
        const char *text;
        const char *error;
    } files[] = {
        {"3.25 secret\n", "Unexpected token: the file does not begin as A2L text does"},
        {"12 secret\n", "Unexpected token: the file does not begin as A2L text does"},
        {"-x secret\n", "Unexpected token: the file does not begin as A2L text does"},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.text);
        sink.errors.clear();
        const std::string part = write("first.a2l", f.text);
        EXPECT_EQ(read_module("/include \"first.a2l\""), -1);
        ASSERT_FALSE(sink.errors.empty());
        EXPECT_EQ(sink.errors[0], "File '" + part + "', Line 1: " + f.error + "\n");
    }
}

// A memory segment named by a number beyond a double ends the read there:
// the module is not read on as if the segment had a name.
TEST_F(A2lTest, AMemorySegmentNamedByANumberBeyondADoubleEndsTheRead)
{
    EXPECT_EQ(read_module("/begin MOD_PAR \"\" /begin MEMORY_SEGMENT 1e400 \"s\" DATA FLASH INTERN 0 1 -1 -1 -1 -1 -1"
                          " /end MEMORY_SEGMENT /end MOD_PAR\n/begin UNIT U \"u\" \"x\" DERIVED /end UNIT"),
              -1);
    ASSERT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
    EXPECT_NE(sink.errors[0].find("Number 1e400 out of range"), std::string::npos) << sink.errors[0];
    const DescriptionList *segments = module()->data_list(DescriptionLayer::memory_segments_word);
    EXPECT_TRUE(!segments || segments->count() == 0);
    const DescriptionList *units = module()->data_list(DescriptionLayer::units_word);
    EXPECT_TRUE(!units || units->count() == 0) << "the unit after the segment was read";
}

// A number beyond a double in the head of a measurement or characteristic,
// or as its byte order, symbol or calibration access, ends the read there
// with its message alone: the words after it are not read as the next ones,
// and the block after the object is not read.
TEST_F(A2lTest, ANumberBeyondADoubleInAnObjectsHeadEndsTheRead)
{
    const std::string measurement = "/begin MEASUREMENT m \"\" UBYTE ";
    const std::string characteristic = "/begin CHARACTERISTIC c \"\" VALUE 0x10 L ";
    const std::string objects[] = {
        measurement + "1e400 0 0 0 255 /end MEASUREMENT",                 // conversion
        measurement + "NO_COMPU_METHOD 1e400 0 0 255 /end MEASUREMENT",   // resolution
        measurement + "NO_COMPU_METHOD 0 1e400 0 255 /end MEASUREMENT",   // accuracy
        measurement + "NO_COMPU_METHOD 0 0 1e400 255 /end MEASUREMENT",   // lower limit
        measurement + "NO_COMPU_METHOD 0 0 0 1e400 /end MEASUREMENT",     // upper limit
        measurement + "NO_COMPU_METHOD 0 0 0 255 BYTE_ORDER 1e400 /end MEASUREMENT",
        measurement + "NO_COMPU_METHOD 0 0 0 255 SYMBOL_LINK 1e400 0 /end MEASUREMENT",
        characteristic + "1e400 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC", // maximum difference
        characteristic + "0 1e400 0 1 /end CHARACTERISTIC",
        characteristic + "0 NO_COMPU_METHOD 1e400 1 /end CHARACTERISTIC",
        characteristic + "0 NO_COMPU_METHOD 0 1e400 /end CHARACTERISTIC",
        characteristic + "0 NO_COMPU_METHOD 0 1 BYTE_ORDER 1e400 /end CHARACTERISTIC",
        characteristic + "0 NO_COMPU_METHOD 0 1 CALIBRATION_ACCESS 1e400 /end CHARACTERISTIC"};
    for (const std::string &object : objects) {
        SCOPED_TRACE(object);
        sink.warnings.clear();
        sink.errors.clear();
        EXPECT_EQ(read_module(object + "\n/begin UNIT U \"u\" \"x\" DERIVED /end UNIT"), -1);
        ASSERT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
        EXPECT_NE(sink.errors[0].find("Number 1e400 out of range"), std::string::npos) << sink.errors[0];
        EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
        const DescriptionList *units = module()->data_list(DescriptionLayer::units_word);
        EXPECT_TRUE(!units || units->count() == 0) << "the unit after the object was read";
    }
}

} // namespace
