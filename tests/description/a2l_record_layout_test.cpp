// The place of a characteristic's value in its record: past the elements its
// record layout puts before FNC_VALUES, in position order and with their
// alignments, and the layouts whose value has no place the reader can give.
#include "tests/description/a2l_test_fixture.h"

#include <cstdint>
#include <cstring>

namespace {

using a2l_test::A2lTest;
using a2l_test::joined;

struct PlaceCase
{
    const char *what;
    const char *mod_common; // its alignment words
    uint32_t record;        // the address the file gives
    const char *layout;     // the words of the record layout
    uint32_t value;         // the value's address; 0 when the object is refused
    const char *reason;     // what the refusal says
};

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

TEST_F(A2lTest, CharacteristicValueLiesPastTheElementsBeforeFncValues)
{
    const PlaceCase cases[] = {
        {"RESERVED before the value, as reported", "ALIGNMENT_WORD 1", 0x80010004,
         "RESERVED 1 WORD FNC_VALUES 2 UWORD ROW_DIR DIRECT", 0x80010006, nullptr},
        {"positions, not the file's order, and the natural alignments", "", 0x1000,
         "FNC_VALUES 3 ULONG ROW_DIR DIRECT RESERVED 1 BYTE IDENTIFICATION 2 UWORD", 0x1004, nullptr},
        {"the module's alignments", "ALIGNMENT_WORD 1 ALIGNMENT_LONG 1", 0x1000,
         "FNC_VALUES 3 ULONG ROW_DIR DIRECT RESERVED 1 BYTE IDENTIFICATION 2 UWORD", 0x1003, nullptr},
        {"the layout's alignment before the module's", "ALIGNMENT_LONG 8", 0x1000,
         "RESERVED 1 BYTE FNC_VALUES 2 ULONG ROW_DIR DIRECT ALIGNMENT_LONG 2", 0x1002, nullptr},
        {"aligned in memory, not in the record", "", 0x1001,
         "RESERVED 1 BYTE FNC_VALUES 2 UWORD ROW_DIR DIRECT", 0x1002, nullptr},
        {"16-bit floats align by their own word", "ALIGNMENT_FLOAT16_IEEE 4", 0x1000,
         "RESERVED 1 BYTE FNC_VALUES 2 FLOAT16_IEEE ROW_DIR DIRECT", 0x1004, nullptr},
        {"axis point counts and addresses have their size", "", 0x1000,
         "NO_AXIS_PTS_X 1 UBYTE SRC_ADDR_X 2 ULONG FNC_VALUES 3 A_INT64 ROW_DIR DIRECT ALIGNMENT_LONG 1", 0x1008,
         nullptr},
        {"a 64-bit element before the value", "", 0x1000,
         "IDENTIFICATION 1 A_UINT64 FNC_VALUES 2 UBYTE ROW_DIR DIRECT", 0x1008, nullptr},
        {"elements after the value move nothing", "", 0x1000,
         "FNC_VALUES 1 UWORD ROW_DIR DIRECT RESERVED 2 LONG AXIS_PTS_X 3 UWORD INDEX_INCR DIRECT", 0x1000, nullptr},
        {"elements after a value that is not first move nothing", "", 0x1000,
         "RESERVED 1 BYTE FNC_VALUES 2 UWORD ROW_DIR DIRECT RESERVED 3 LONG", 0x1002, nullptr},
        {"an element at the value's own position is not before it", "", 0x1000,
         "FNC_VALUES 1 UWORD ROW_DIR DIRECT RESERVED 1 LONG", 0x1000, nullptr},
        {"the record starts where the file says", "", 0x1001, "FNC_VALUES 1 ULONG ROW_DIR DIRECT", 0x1001, nullptr},
        {"a record at address 0", "", 0, "RESERVED 1 BYTE FNC_VALUES 2 UWORD ROW_DIR DIRECT", 2, nullptr},
        {"elements written against their positions' order", "", 0x1000,
         "IDENTIFICATION 2 ULONG RESERVED 1 BYTE FNC_VALUES 3 UBYTE ROW_DIR DIRECT", 0x1008, nullptr},
        {"two elements at one position keep the file's order", "", 0x1000,
         "RESERVED 1 BYTE IDENTIFICATION 1 ULONG FNC_VALUES 2 UBYTE ROW_DIR DIRECT", 0x1008, nullptr},
        // A border of the file's choice, a prime well past the record's
        // address: the next address it allows is a multiple of it.
        {"a border that is no power of two", "", 0x20000,
         "RESERVED 1 BYTE FNC_VALUES 2 ULONG ROW_DIR DIRECT ALIGNMENT_LONG 65521", 3 * 65521, nullptr},
        {"an element at position 0", "", 0x1000, "RESERVED 0 BYTE FNC_VALUES 1 UWORD ROW_DIR DIRECT", 0x1002, nullptr},
        {"no FNC_VALUES: the address is the value's", "", 0x1001, "NO_AXIS_PTS_X 1 ULONG ALIGNMENT_BYTE 1", 0x1001,
         nullptr},
        {"FNC_VALUES without a position", "", 0x1000, "RESERVED 1 BYTE FNC_VALUES x UWORD ROW_DIR DIRECT", 0,
         "gives an element no position"},
        {"an element without a position", "", 0x1000, "RESERVED y BYTE FNC_VALUES 2 UWORD ROW_DIR DIRECT", 0,
         "gives an element no position"},
        {"axis points before the value", "", 0x1000,
         "NO_AXIS_PTS_X 1 UWORD AXIS_PTS_X 2 UWORD INDEX_INCR DIRECT FNC_VALUES 3 UWORD ROW_DIR DIRECT", 0,
         "puts axis points before FNC_VALUES"},
        {"rescale pairs before the value", "", 0x1000,
         "AXIS_RESCALE_X 1 UWORD 4 INDEX_INCR DIRECT FNC_VALUES 2 UWORD ROW_DIR DIRECT", 0,
         "puts axis points before FNC_VALUES"},
        {"two values", "", 0x1000, "FNC_VALUES 1 UWORD ROW_DIR DIRECT FNC_VALUES 2 UWORD ROW_DIR DIRECT", 0,
         "gives FNC_VALUES more than once"},
        {"an element of no known size", "", 0x1000, "RESERVED 1 UWORD FNC_VALUES 2 UWORD ROW_DIR DIRECT", 0,
         "puts an element of no known size before FNC_VALUES"},
        {"an element type that no table names", "", 0x1000,
         "IDENTIFICATION 1 FLOAT17_IEEE FNC_VALUES 2 UWORD ROW_DIR DIRECT", 0,
         "puts an element of no known size before FNC_VALUES"},
        // RESERVED's size words: a byte, a word and a long of the standard,
        // each at its own alignment.
        {"a reserved word after a byte", "", 0x1000, "RESERVED 1 BYTE RESERVED 2 WORD FNC_VALUES 3 UBYTE ROW_DIR DIRECT",
         0x1004, nullptr},
        {"a reserved long after a byte", "", 0x1000, "RESERVED 1 BYTE RESERVED 2 LONG FNC_VALUES 3 UBYTE ROW_DIR DIRECT",
         0x1008, nullptr},
        {"a reserved byte after a word", "", 0x1000, "RESERVED 1 WORD RESERVED 2 BYTE FNC_VALUES 3 UBYTE ROW_DIR DIRECT",
         0x1003, nullptr},
    };
    for (const PlaceCase &c : cases) {
        for (const bool layout_after : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (layout_after ? ", layout after the characteristic" : ""));
            sink.warnings.clear();
            const std::string layout = "/begin RECORD_LAYOUT L " + std::string(c.layout) + " /end RECORD_LAYOUT\n";
            const std::string characteristic = "/begin CHARACTERISTIC c \"\" VALUE " + hex(c.record) +
                " L 0 NO_COMPU_METHOD 0 100\n/end CHARACTERISTIC\n";
            ASSERT_EQ(read_module("/begin MOD_COMMON \"\" " + std::string(c.mod_common) + " /end MOD_COMMON\n" +
                                  (layout_after ? characteristic + layout : layout + characteristic) +
                                  "/begin CHARACTERISTIC other \"\" VALUE 0x10 P 0 NO_COMPU_METHOD 0 1"
                                  " /end CHARACTERISTIC\n"),
                      0)
                << joined(sink.errors);
            EXPECT_NE(object("other"), nullptr) << "the module reads on";
            DescriptionObject *value = object("c");
            if (c.reason) {
                EXPECT_EQ(value, nullptr);
                // The line of the characteristic's name, after MOD_COMMON (line 4) and a layout before it.
                const std::string line = layout_after ? "Line 5: " : "Line 6: ";
                EXPECT_NE(joined(sink.warnings)
                              .find(line + "CHARACTERISTIC 'c' is not read: its record layout 'L' " + c.reason),
                          std::string::npos)
                    << joined(sink.warnings);
                continue;
            }
            ASSERT_NE(value, nullptr) << joined(sink.warnings);
            EXPECT_EQ(uint32_t(static_cast<DescriptionValue *>(value->data_ref(DescriptionObject::address_word))
                                   ->int_value()),
                      c.value);
            const auto *offset = static_cast<DescriptionValue *>(value->data_ref(DescriptionObject::value_offset_word));
            EXPECT_EQ(offset ? uint32_t(offset->int_value()) : 0u, c.value - c.record) << "for a symbol's address";
            EXPECT_EQ(joined(sink.warnings), "");
        }
    }
}

// The data types of the standard's table, written out apart from the
// reader's: the kind and bits of a value, its bytes, and the ALIGNMENT_ word
// of MOD_COMMON or a record layout that aligns it (a value's own size where
// the file gives none).
struct StandardDataType
{
    const char *word;
    int32_t base_type; // of the model: 1 signed, 2 unsigned, 3 IEEE float of up to 32 bits, 4 of 64 bits
    int32_t bits;
    uint32_t bytes;
    const char *alignment;
};
const StandardDataType standard_data_types[] = {
    {"UBYTE", 2, 8, 1, "ALIGNMENT_BYTE"},
    {"SBYTE", 1, 8, 1, "ALIGNMENT_BYTE"},
    {"UWORD", 2, 16, 2, "ALIGNMENT_WORD"},
    {"SWORD", 1, 16, 2, "ALIGNMENT_WORD"},
    {"ULONG", 2, 32, 4, "ALIGNMENT_LONG"},
    {"SLONG", 1, 32, 4, "ALIGNMENT_LONG"},
    {"A_UINT64", 2, 64, 8, "ALIGNMENT_INT64"},
    {"A_INT64", 1, 64, 8, "ALIGNMENT_INT64"},
    {"FLOAT16_IEEE", 3, 16, 2, "ALIGNMENT_FLOAT16_IEEE"},
    {"FLOAT32_IEEE", 3, 32, 4, "ALIGNMENT_FLOAT32_IEEE"},
    {"FLOAT64_IEEE", 4, 64, 8, "ALIGNMENT_FLOAT64_IEEE"},
};
const char *const alignment_words[] = {"ALIGNMENT_BYTE",        "ALIGNMENT_WORD",         "ALIGNMENT_LONG",
                                       "ALIGNMENT_INT64",       "ALIGNMENT_FLOAT16_IEEE", "ALIGNMENT_FLOAT32_IEEE",
                                       "ALIGNMENT_FLOAT64_IEEE"};

// Each data type row by row: a measurement of it gets its kind and bits; an
// element of it before the value takes its bytes, lies at its natural
// alignment, and moves to 16 under its own alignment word only (in
// MOD_COMMON, and in the record layout).
TEST_F(A2lTest, EachDataTypeHasTheSizeAndAlignmentOfTheStandardsTable)
{
    for (const StandardDataType &type : standard_data_types) {
        SCOPED_TRACE(type.word);
        ASSERT_EQ(read_module(std::string("/begin MEASUREMENT m \"\" ") + type.word +
                              " NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT"),
                  0)
            << joined(sink.errors);
        EXPECT_EQ(object("m")->data_type()->data_word(DescriptionDataType::base_type_word), type.base_type);
        EXPECT_EQ(object("m")->data_type()->data_word(DescriptionDataType::bit_length_word), type.bits);

        // A byte at the record's address, the element after it, then the
        // value (a byte). After 0x1008 each natural alignment differs from a
        // border one byte more or less; after 0x1000 an own alignment of 16
        // differs from the natural one of 8 bytes.
        const std::string layout =
            std::string("RESERVED 1 BYTE IDENTIFICATION 2 ") + type.word + " FNC_VALUES 3 UBYTE ROW_DIR DIRECT";
        const auto aligned = [](uint32_t address, uint32_t border) { return (address + border - 1) / border * border; };
        for (const uint32_t record : {0x1000u, 0x1008u}) {
            for (const char *word : alignment_words) {
                const uint32_t element = aligned(record + 1, std::strcmp(word, type.alignment) == 0 ? 16 : type.bytes);
                // The value, a byte, moves to 16 under ALIGNMENT_BYTE itself.
                uint32_t value = element + type.bytes;
                if (std::strcmp(word, "ALIGNMENT_BYTE") == 0)
                    value = aligned(value, 16);
                for (const bool in_layout : {false, true}) {
                    SCOPED_TRACE(hex(record) + " " + word +
                                 (in_layout ? " 16 in the record layout" : " 16 in MOD_COMMON"));
                    const std::string alignment = std::string(word) + " 16";
                    ASSERT_EQ(read_module("/begin MOD_COMMON \"\" " + (in_layout ? std::string() : alignment) +
                                          " /end MOD_COMMON\n/begin RECORD_LAYOUT L " + layout + " " +
                                          (in_layout ? alignment : std::string()) +
                                          " /end RECORD_LAYOUT\n"
                                          "/begin CHARACTERISTIC c \"\" VALUE " + hex(record) +
                                          " L 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n"),
                              0)
                        << joined(sink.errors);
                    ASSERT_NE(object("c"), nullptr) << joined(sink.warnings);
                    EXPECT_EQ(static_cast<DescriptionValue *>(object("c")->data_ref(DescriptionObject::address_word))
                                  ->int_value(),
                              value);
                }
            }
        }
    }
}

// A characteristic whose address is no number keeps none: the elements
// before its value give it none either.
TEST_F(A2lTest, ACharacteristicWithoutAnAddressGetsNoneFromItsLayout)
{
    ASSERT_EQ(read_module("/begin RECORD_LAYOUT L RESERVED 1 BYTE FNC_VALUES 2 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                          "/begin CHARACTERISTIC c \"\" VALUE start L 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n"),
              0)
        << joined(sink.errors);
    DescriptionObject *value = object("c");
    ASSERT_NE(value, nullptr) << joined(sink.warnings);
    EXPECT_EQ(value->data_ref(DescriptionObject::address_word), nullptr);
    EXPECT_EQ(value->data_ref(DescriptionObject::value_offset_word), nullptr);
}

// A value of a data type word that names none is reported and the read goes
// on: it keeps base type and bits 0 and is placed as bytes, straight after a
// reserved byte, where a word would move it to the next even address.
TEST_F(A2lTest, AValueOfNoKnownDataTypeIsReportedAndPlacedAsBytes)
{
    ASSERT_EQ(read_module("/begin RECORD_LAYOUT L RESERVED 1 BYTE FNC_VALUES 2 UWORDX ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                          "/begin CHARACTERISTIC c \"\" VALUE 0x1000 L 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n"),
              0)
        << joined(sink.errors);
    EXPECT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
    EXPECT_NE(joined(sink.errors).find("Unexpected token 'UWORDX'"), std::string::npos) << joined(sink.errors);
    DescriptionObject *value = object("c");
    ASSERT_NE(value, nullptr) << joined(sink.warnings);
    EXPECT_EQ(static_cast<DescriptionValue *>(value->data_ref(DescriptionObject::address_word))->int_value(), 0x1001);
    m_workspace->resolve_references();
    const DescriptionNode *data_type = value->record_layout()->data_ref(0);
    EXPECT_EQ(data_type->data_word(DescriptionDataType::base_type_word), 0);
    EXPECT_EQ(data_type->data_word(DescriptionDataType::bit_length_word), 0);
}

// A second layout of a name already taken does not move the value of a
// characteristic read with the first.
TEST_F(A2lTest, ACharacteristicKeepsTheLayoutItWasReadWith)
{
    ASSERT_EQ(read_module("/begin RECORD_LAYOUT L RESERVED 1 BYTE FNC_VALUES 2 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                          "/begin CHARACTERISTIC c \"\" VALUE 0x1000 L 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n"
                          "/begin RECORD_LAYOUT L FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"),
              0)
        << joined(sink.errors);
    DescriptionObject *value = object("c");
    ASSERT_NE(value, nullptr) << joined(sink.warnings);
    EXPECT_EQ(static_cast<DescriptionValue *>(value->data_ref(DescriptionObject::address_word))->int_value(), 0x1002);
}

// Each module moves its own characteristics' values once, by its own
// alignments: a later module does not move the earlier one's again, nor
// take the earlier one's MOD_COMMON alignments.
TEST_F(A2lTest, EachModulePlacesOnlyItsOwnCharacteristics)
{
    const std::string characteristic =
        "/begin RECORD_LAYOUT L RESERVED 1 BYTE FNC_VALUES 2 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
        "/begin CHARACTERISTIC c \"\" VALUE 0x1000 L 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n";
    ASSERT_EQ(read_module("/begin MOD_COMMON \"\" ALIGNMENT_WORD 1 /end MOD_COMMON\n" + characteristic +
                          "/end MODULE\n/begin MODULE N \"\"\n" + characteristic),
              0)
        << joined(sink.errors);
    DescriptionListIterator modules(project()->data_list(DescriptionLayer::child_layers_word));
    int count = 0;
    for (DescriptionNode *layer = modules.first(); layer; layer = modules.next(), ++count) {
        SCOPED_TRACE(layer->name().c_str());
        const DescriptionNode *value =
            static_cast<DescriptionLayer *>(layer)->data_list(DescriptionLayer::objects_word)->find_by_name("c");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(static_cast<DescriptionValue *>(value->data_ref(DescriptionObject::address_word))->int_value(),
                  count == 0 ? 0x1001 : 0x1002);
    }
    EXPECT_EQ(count, 2);
}

// A record layout whose read ends at an error after FNC_VALUES places no
// value by the element it did not finish: one without its position, or
// without its size.
TEST_F(A2lTest, ARecordLayoutCutByAnErrorPlacesNoValueByItsLastElement)
{
    const struct
    {
        const char *element, *reason;
    } cases[] = {
        {"RESERVED 1e400", "gives an element no position"},
        {"RESERVED 1 1e400", "puts an element of no known size before FNC_VALUES"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        sink.warnings.clear();
        sink.errors.clear();
        EXPECT_EQ(read_module("/begin CHARACTERISTIC c \"\" VALUE 0x1000 L 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n"
                              "/begin RECORD_LAYOUT L FNC_VALUES 2 UWORD ROW_DIR DIRECT " +
                              std::string(c.element) + " /end RECORD_LAYOUT"),
                  -1);
        EXPECT_NE(joined(sink.errors).find("Number 1e400 out of range"), std::string::npos) << joined(sink.errors);
        EXPECT_EQ(object("c"), nullptr);
        EXPECT_NE(joined(sink.warnings).find("CHARACTERISTIC 'c' is not read: its record layout 'L' " +
                                             std::string(c.reason)),
                  std::string::npos)
            << joined(sink.warnings);
    }
}

// A number beyond a double anywhere in a record layout ends the read there,
// with its message alone: the block after the layout is not read as if the
// file were whole.
TEST_F(A2lTest, ANumberBeyondADoubleInARecordLayoutEndsTheRead)
{
    for (const char *words : {"FNC_VALUES 1e400 UWORD ROW_DIR DIRECT", "FNC_VALUES 1 1e400 ROW_DIR DIRECT",
                              "AXIS_PTS_X 1e400 UWORD INDEX_INCR DIRECT", "AXIS_PTS_X 1 1e400 INDEX_INCR DIRECT",
                              "AXIS_RESCALE_X 1 1e400 4 INDEX_INCR DIRECT", "RESERVED 1 1e400"}) {
        SCOPED_TRACE(words);
        sink.warnings.clear();
        sink.errors.clear();
        EXPECT_EQ(read_module(std::string("/begin RECORD_LAYOUT L ") + words +
                              " /end RECORD_LAYOUT\n/begin UNIT U \"u\" \"x\" DERIVED /end UNIT"),
                  -1);
        ASSERT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
        EXPECT_NE(sink.errors[0].find("Line 4: Number 1e400 out of range"), std::string::npos) << sink.errors[0];
        EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
        const DescriptionList *units = module()->data_list(DescriptionLayer::units_word);
        EXPECT_TRUE(!units || units->count() == 0) << "the unit after the layout was read";
    }
}

// A word the layout does not know is no alignment of a 16-bit float.
TEST_F(A2lTest, AnUnknownWordOfARecordLayoutIsAnError)
{
    EXPECT_EQ(read_module("/begin RECORD_LAYOUT L FNC_VALUES 1 UWORD ROW_DIR DIRECT ALIGNMENT_FLOAT16_IEEE 2"
                          " ALIGNMENT_FLOAT17_IEEE 2 /end RECORD_LAYOUT"),
              -1);
    EXPECT_NE(joined(sink.errors).find("Line 4: "), std::string::npos) << joined(sink.errors);
}

// Each axis of the standard, X to 5: its axis points and rescale pairs take
// their own count of words (the pairs one more, their largest count), and
// either one before FNC_VALUES leaves the value without a place.
TEST_F(A2lTest, EveryAxisTakesItsWordsAndHasNoPlaceBeforeTheValue)
{
    for (const char *axis : {"X", "Y", "Z", "4", "5"}) {
        const std::string points = std::string("AXIS_PTS_") + axis + " 1 UWORD INDEX_INCR DIRECT ";
        const std::string rescale = std::string("AXIS_RESCALE_") + axis + " 1 UWORD 4 INDEX_INCR DIRECT ";
        for (const std::string &element : {points, rescale}) {
            SCOPED_TRACE(element);
            sink.warnings.clear();
            ASSERT_EQ(read_module("/begin RECORD_LAYOUT Before " + element +
                                  "FNC_VALUES 2 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                                  "/begin RECORD_LAYOUT After FNC_VALUES 1 UWORD ROW_DIR DIRECT " + element +
                                  "FIX_NO_AXIS_PTS_" + axis + " 3 /end RECORD_LAYOUT\n"
                                  "/begin CHARACTERISTIC b \"\" CURVE 0x1000 Before 0 NO_COMPU_METHOD 0 1"
                                  " /end CHARACTERISTIC\n"
                                  "/begin CHARACTERISTIC a \"\" CURVE 0x2000 After 0 NO_COMPU_METHOD 0 1"
                                  " /end CHARACTERISTIC\n"),
                      0)
                << joined(sink.errors);
            EXPECT_EQ(object("b"), nullptr);
            EXPECT_NE(joined(sink.warnings).find("'Before' puts axis points before FNC_VALUES"), std::string::npos)
                << joined(sink.warnings);
            ASSERT_NE(object("a"), nullptr) << joined(sink.warnings);
            EXPECT_EQ(static_cast<DescriptionValue *>(object("a")->data_ref(DescriptionObject::address_word))->int_value(),
                      0x2000);
        }
    }
}

} // namespace
