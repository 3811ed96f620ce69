// The format registry on rows of its own: the core library registers no
// format, so the rows below are the whole registry of this program. Their
// extensions sit at the letters' ends and beside them, where a case-blind
// compare that folds one letter too few or one sign too many shows.
#include "core/candb_file_format.h"
#include "core/candb_file_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NullIo : public CANdbFileIo {
public:
    int read(CANdbNetwork *) override { return 0; }
    int write(CANdbNetwork *) override { return -1; }
};

CANdbFileIo *make_null_io() { return new NullIo; }
CANdbFileIo *make_no_io() { return nullptr; }

// Every optional text is absent in one row and present in another, in a pattern
// where no two texts are absent in the same rows.
CANdbFileFormat letters("AZ", "Both ends", "Both ends of the alphabet", "az", 3, make_null_io);
CANdbFileFormat bare("Bare", nullptr, "A name and a long text", nullptr, 0, nullptr);
CANdbFileFormat signs(nullptr, nullptr, nullptr, "`{", 1, make_null_io);
CANdbFileFormat refusing("Refusing", nullptr, nullptr, nullptr, 1, make_no_io);

std::string text(const char *s) { return s ? "\"" + std::string(s) + "\"" : "null"; }

TEST(CANdbFileFormatRegistry, RowsKeepTheirTextsAndTheOrderTheyRegisteredIn)
{
    std::vector<std::string> rows;
    for (const CANdbFileFormat *f = CANdbFileFormat::first(); f; f = f->next())
        rows.push_back(text(f->name()) + " " + text(f->description()) + " " + text(f->long_description()) + " " +
                       text(f->extension()) + " " + std::to_string(f->flags()) + (f->factory() ? " made" : ""));
    EXPECT_EQ(rows, (std::vector<std::string>{
                        R"("AZ" "Both ends" "Both ends of the alphabet" "az" 3 made)",
                        R"("Bare" null "A name and a long text" null 0)",
                        R"("" null null "`{" 1 made)",
                        R"("Refusing" null null null 1 made)",
                    }));
}

TEST(CANdbFileFormatRegistry, ExtensionsCompareWithoutCaseOfLettersOnly)
{
    struct {
        const char *extension;
        const CANdbFileFormat *found;
    } cases[] = {
        {"az", &letters}, {"AZ", &letters}, {"aZ", &letters}, {"Az", &letters},
        // '@' and '[' are the signs beside 'A' and 'Z', '`' and '{' beside 'a' and 'z'.
        {"`{", &signs},   {"@[", nullptr},  {"@{", nullptr},  {"`[", nullptr},
        // Prefixes, longer texts and other letters of the same length.
        {"a", nullptr},   {"azz", nullptr}, {"by", nullptr},  {"`", nullptr},
        // The row without an extension is not found by an empty one.
        {"", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CANdbFileFormat::find_by_extension(c.extension), c.found) << c.extension;
}

TEST(CANdbFileFormatRegistry, NamesCompareExactlyAndOnlyAFactoryThatMakesOneGivesAReader)
{
    EXPECT_EQ(CANdbFileFormat::find_by_name("AZ"), &letters);
    EXPECT_EQ(CANdbFileFormat::find_by_name("Bare"), &bare);
    EXPECT_EQ(CANdbFileFormat::find_by_name("bare"), nullptr);
    EXPECT_EQ(CANdbFileFormat::find_by_name(""), &signs);

    std::unique_ptr<CANdbFileIo> io = CANdbFileFormat::create_io("AZ");
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->format(), &letters);
    EXPECT_EQ(CANdbFileFormat::create_io("Bare"), nullptr);
    EXPECT_EQ(CANdbFileFormat::create_io("Refusing"), nullptr) << "a factory that makes no reader";
}

} // namespace
