// A2L numbers at the ends of 32 bits, and the error of an included file
// that goes wrong after its first line.
#include "tests/description/a2l_test_fixture.h"

namespace {

using namespace a2l_test;

// An address written in decimal reads up to the top of 32 bits, the same
// bits as 0xFFFFFFFF; one more is out of range.
TEST_F(A2lTest, TheTop32BitAddressWrittenInDecimalReads)
{
    for (const char *address : {"4294967295", "0xFFFFFFFF"}) {
        SCOPED_TRACE(address);
        ASSERT_EQ(read_module(std::string("/begin MEASUREMENT m \"\" ULONG NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS ") +
                              address + " /end MEASUREMENT"),
                  0)
            << joined(sink.errors);
        DescriptionObject *m = object("m");
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->data_ref(DescriptionObject::address_word), nullptr);
        EXPECT_EQ(uint32_t(static_cast<DescriptionValue *>(m->data_ref(DescriptionObject::address_word))->int_value()),
                  0xFFFFFFFFu);
    }
    read_module("/begin MEASUREMENT m \"\" ULONG NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 4294967296 /end MEASUREMENT");
    EXPECT_EQ(joined(sink.errors),
              "File '" + m_dir.path().toStdString() + "/test.a2l', Line 4: Number 4294967296 out of range\n");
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

} // namespace
