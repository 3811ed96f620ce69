// The line highlighter, the keyword sets and the registry of the file types.

#include "editor/syntax/dax_syntax_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the line highlighter against a table of lines, the keyword set when it is full or its
// words collide, and the registry's order, names and extensions. highlight() unpacks the
// highlighter's run words into pairs of class and length, so that a table row can state them as
// plain numbers. The comment and continuation states go into a line and come out changed, which is
// how one line affects the next. The registry is static, so the tests build it before they look up
// a type.
struct Runs
{
    std::vector<std::pair<int, int>> runs; // class, length
    bool in_comment;
    bool continues;
};

// The two states are copies that highlight_line changes through references, so the result is put
// together only after the call. The returned count includes a closing zero word: a line of one run
// gives 2, and the loop stops one short of the count to leave the zero out.
Runs highlight(const char *type, const char *line, bool in_comment = false, bool continues = false)
{
    DaxSyntaxRegistry::build();
    const DaxSyntax *syntax = DaxSyntaxRegistry::find_by_name(type);
    EXPECT_NE(syntax, nullptr) << type;
    uint32_t words[1001];
    const int count = syntax->highlight_line(line, int(std::strlen(line)), words, 1001, in_comment, continues);
    Runs result{{}, in_comment, continues};
    EXPECT_EQ(words[count - 1], 0u);
    for (int i = 0; i + 1 < count; ++i)
        result.runs.emplace_back(int(dax_run_class(words[i])), int(dax_run_length(words[i])));
    return result;
}

// One line with the states before it, the expected runs as class and length, and the states after
// it; what names the row when it fails.
struct LineCase
{
    const char *what;
    const char *type;
    const char *line;
    bool in_comment, continues;
    std::vector<std::pair<int, int>> runs;
    bool in_comment_after, continues_after;
};

const LineCase line_cases[] = {
    {"comment opens", "ANSI C", "x = 1; /* a", false, false, {{1, 7}, {7, 4}}, true, false},
    {"comment closes at the end", "ANSI C", "b */", true, false, {{7, 4}, {1, 1}}, false, false},
    {"comment goes on", "ANSI C", "inside", true, false, {{7, 6}}, true, false},
    {"empty line inside a comment", "ANSI C", "", true, false, {{7, 0}}, true, false},
    {"comment closes mid-line", "ANSI C", "a */ int x", true, false, {{7, 4}, {1, 1}, {2, 3}, {1, 2}}, false, false},
    {"one-line comment at the end", "ANSI C", "x /* y */", false, false, {{1, 2}, {7, 7}, {1, 1}}, false, false},
    {"define continued", "ANSI C", "  #define X \\", false, false, {{1, 2}, {5, 11}}, false, true},
    {"continuation line ends it", "ANSI C", "  (1 + 2)", false, true, {{5, 9}, {1, 1}}, false, false},
    {"continuation line continues", "ANSI C", "  1 \\  ", false, true, {{5, 7}}, false, true},
    {"a lone backslash continues", "ANSI C", "\\", false, true, {{5, 1}}, false, true},
    {"preprocessor only after blanks", "ANSI C", "x # y", false, false, {{1, 5}}, false, false},
    {"escaped quote stays in the string",
     "ANSI C",
     "s = \"a\\\"b\";",
     false,
     false,
     {{1, 4}, {3, 6}, {1, 1}},
     false,
     false},
    {"two backslashes end the string",
     "ANSI C",
     "s = \"ab\\\\\" + 1",
     false,
     false,
     {{1, 4}, {3, 6}, {1, 4}},
     false,
     false},
    {"unended string runs to the end", "ANSI C", "s = \"abc", false, false, {{1, 4}, {3, 4}}, false, false},
    {"character constant", "ANSI C", "c = '\\'';", false, false, {{1, 4}, {4, 4}, {1, 1}}, false, false},
    {"ifdef is no keyword", "ANSI C", "ifdef", false, false, {{1, 5}}, false, false},
    {"if between parentheses", "ANSI C", "(if)", false, false, {{1, 1}, {2, 2}, {1, 1}}, false, false},
    {"keyword needs separators", "ANSI C", "x=if;", false, false, {{1, 5}}, false, false},
    {"line comment", "ANSI C", "int x; // if", false, false, {{2, 3}, {1, 4}, {6, 5}}, false, false},
    {"a slash at the end is no comment", "ANSI C", "x /", false, false, {{1, 3}}, false, false},
    {"Batch REM without case", "Batch", "REM x", false, false, {{6, 5}}, false, false},
    {"Batch keyword without case", "Batch", "ECHO on", false, false, {{2, 4}, {1, 3}}, false, false},
    {"Batch string", "Batch", "echo \"x\"", false, false, {{2, 4}, {1, 1}, {3, 3}}, false, false},
    {"VHDL ENTITY", "VHDL", "ENTITY x", false, false, {{2, 6}, {1, 2}}, false, false},
    // The first and last letters of the alphabet fold too.
    {"VHDL ARCHITECTURE", "VHDL", "ARCHITECTURE", false, false, {{2, 12}}, false, false},
    {"C167 CC_NZ", "Siemens C167", "CC_NZ", false, false, {{2, 5}}, false, false},
    {"Z80 LD is no keyword", "Z80 Assembler", "LD a", false, false, {{1, 4}}, false, false},
    {"Z80 ld", "Z80 Assembler", "ld a ; load", false, false, {{2, 2}, {1, 3}, {6, 6}}, false, false},
    {"Java import is its preprocessor", "Java", "import x;", false, false, {{5, 9}, {1, 1}}, false, false},
    {"HTML tags are its comments", "HTML", "a <b> c", false, false, {{1, 2}, {7, 3}, {1, 2}}, false, false},
    {"ASAP2 /begin", "ASAP2", "  /begin MEASUREMENT", false, false, {{1, 2}, {2, 6}, {1, 1}, {2, 11}}, false, false},
};

TEST(DaxHighlighter, TheLineCases)
{
    for (const LineCase &c : line_cases) {
        const Runs got = highlight(c.type, c.line, c.in_comment, c.continues);
        EXPECT_EQ(got.runs, c.runs) << c.what;
        EXPECT_EQ(got.in_comment, c.in_comment_after) << c.what;
        EXPECT_EQ(got.continues, c.continues_after) << c.what;
    }
}

TEST(DaxHighlighter, AShortRunArrayEndsTheLineEarlyAndLongRunsSplit)
{
    DaxSyntaxRegistry::build();
    const DaxSyntax *c = DaxSyntaxRegistry::find_by_name("ANSI C");
    const char *line = "if if if if if if";
    // Too small on purpose: the six keywords and the blanks between them would need 11 runs and
    // the closing zero, so at most four runs fit here.
    uint32_t words[5];
    // Passed by reference to each call below, so a call starts with the states the one before it
    // left; the ordinary runs expected further down need both to be still false.
    bool in_comment = false, continues = false;
    const int count = c->highlight_line(line, int(std::strlen(line)), words, 5, in_comment, continues);
    ASSERT_LE(count, 5);
    EXPECT_EQ(words[count - 1], 0u);
    EXPECT_EQ(words[0], dax_run(DaxKeyword, 2));

    // A preprocessor line that fills the array: its closing run does not
    // write past the capacity.
    const char *directive = "# if if if if";
    // One element more than the capacity of 5 that is passed, so a write past the end hits the
    // guard in index 5, which the test owns.
    uint32_t guarded[6];
    guarded[5] = 0xdeadbeef;
    const int directive_count =
        c->highlight_line(directive, int(std::strlen(directive)), guarded, 5, in_comment, continues);
    EXPECT_LE(directive_count, 5);
    EXPECT_EQ(guarded[5], 0xdeadbeefu);

    // The line ends at its length, whatever the bytes after it hold.
    uint32_t cut[4];
    // Only "x /" counts. Reading the fourth byte would turn the slash into a line comment; the 2
    // is one run and the closing zero.
    EXPECT_EQ(c->highlight_line("x //", 3, cut, 4, in_comment, continues), 2);
    EXPECT_EQ(cut[0], dax_run(DaxNormal, 3));
    // Within the length stands "if", a keyword; with the x it would be an ordinary word.
    EXPECT_EQ(c->highlight_line("ifx", 2, cut, 4, in_comment, continues), 2);
    EXPECT_EQ(cut[0], dax_run(DaxKeyword, 2));

    // A run longer than a run word holds goes on in further runs of its class.
    const std::string comment = "// " + std::string(70000, 'x');
    uint32_t long_words[8];
    // The comment has 70003 characters: a run of 65535, one of the remaining 4468, and the closing
    // zero make 3.
    EXPECT_EQ(c->highlight_line(comment.data(), int(comment.size()), long_words, 8, in_comment, continues), 3);
    EXPECT_EQ(long_words[0], dax_run(DaxLineComment, 0xffff));
    EXPECT_EQ(long_words[1], dax_run(DaxLineComment, uint32_t(comment.size()) - 0xffff));
}

TEST(DaxKeywordSetTest, HashesOnlyAndAFullSetStillAnswers)
{
    DaxKeywordSet set(4); // modulus 3
    EXPECT_TRUE(set.add_keyword("a"));
    EXPECT_TRUE(set.add_keyword("bb"));
    EXPECT_TRUE(set.add_keyword("a")); // stored twice
    // The repeated "a" took the third and last slot, so a new word is refused and the count stays
    // at 3.
    EXPECT_FALSE(set.add_keyword("c"));
    EXPECT_EQ(set.count(), 3);
    EXPECT_TRUE(set.is_keyword("bb", 2));
    EXPECT_FALSE(set.is_keyword("c", 1));   // every slot taken: the probe must still end
    EXPECT_FALSE(set.is_keyword("bbb", 3)); // longer than the longest
    EXPECT_FALSE(set.is_keyword("A", 1));

    // "a" and "d" hash to the same slot: the second is found one slot on.
    DaxKeywordSet shared(4);
    shared.add_keyword("a");
    shared.add_keyword("d");
    EXPECT_TRUE(shared.is_keyword("a", 1));
    // A lookup that gave up at the first taken slot without a match would miss this word.
    EXPECT_TRUE(shared.is_keyword("d", 1));

    DaxKeywordSet blind(111);
    blind.set_case_insensitive(true);
    blind.add_keyword("Entity");
    // Each letter differs in case from the stored "Entity", so a match needs the whole word
    // folded, not just its first letter.
    EXPECT_TRUE(blind.is_keyword("eNTITY", 6));
    EXPECT_TRUE(blind.is_first_char('e') && blind.is_first_char('E'));
}

struct Registration
{
    const char *name;
    // -1 leaves the count unchecked, while 0, as for HTML, is checked. A word added twice counts
    // twice, as the keyword set test shows.
    int keywords; // add-keyword steps
};

TEST(DaxSyntaxRegistryTest, TheSixteenTypesInOrder)
{
    DaxSyntaxRegistry::build();
    DaxSyntaxRegistry::build(); // a second build adds nothing
    const Registration rows[] = {
        {"ANSI C", 31},
        {"C/C++", 50},
        {"VHDL", 104},
        {"YACC", 51},
        {"Vyr Signal", 54},
        {"VINDRA R-Script", -1},
        {"VINDRA Pelmora Script", 43},
        {"Batch", 53},
        {"Shell", 7},
        {"Java", 80},
        {"ASAP2", -1},
        {"HTML", 0},
        {"Siemens C167", -1},
        {"CAPL", -1},
        {"Python", 31},
        {"Z80 Assembler", 67},
    };
    const QStringList names = DaxSyntaxRegistry::type_names();
    // The sixteen types and "Plain text" in front of them, which is why row i is compared with
    // names[i + 1].
    ASSERT_EQ(names.size(), 17);
    EXPECT_EQ(names[0], "Plain text");
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(names[i + 1], rows[i].name);
        const DaxSyntax *syntax = DaxSyntaxRegistry::find_by_name(rows[i].name);
        ASSERT_NE(syntax, nullptr) << rows[i].name;
        if (rows[i].keywords >= 0) {
            EXPECT_EQ(syntax->keywords().count(), rows[i].keywords) << rows[i].name;
        }
    }
    // "Plain text" is listed as a name but has no syntax object, so its lookup gives null just as
    // a null name does.
    EXPECT_EQ(DaxSyntaxRegistry::find_by_name("Plain text"), nullptr);
    EXPECT_EQ(DaxSyntaxRegistry::find_by_name(nullptr), nullptr);

    const QString filter = DaxSyntaxRegistry::filter_text();
    EXPECT_TRUE(filter.startsWith("All Files (*);;ANSI C Files (*.c);;C/C++ Files")) << filter.toStdString();
    EXPECT_TRUE(filter.endsWith(";;Z80 Assembler Files (*.z80)")) << filter.toStdString();
    // Sixteen separators make seventeen entries: "All Files" and one for each type.
    EXPECT_EQ(filter.count(";;"), 16);
}

TEST(DaxSyntaxRegistryTest, ExtensionsIgnoreCase)
{
    DaxSyntaxRegistry::build();
    const struct
    {
        const char *extension;
        const char *type; // null: plain text
    } rows[] = {{"XPM", "ANSI C"}, {"H", "C/C++"},     {"c++", "C/C++"}, {"txt", nullptr},
                {"Vhdl", "VHDL"},  {"aml", "ASAP2"},   {"xml", "HTML"},  {"a66", "Siemens C167"},
                {"", nullptr},     {nullptr, nullptr}, {"A2L", "ASAP2"}, {"Z80", "Z80 Assembler"}};
    for (const auto &row : rows) {
        const DaxSyntax *found = DaxSyntaxRegistry::find_by_extension(row.extension);
        // Compares pointers: the extension must lead to the very object the name leads to.
        // Unknown, empty and null extensions must give null, and a null one is printed as "(null)"
        // because it cannot be streamed as a string.
        EXPECT_EQ(found, row.type ? DaxSyntaxRegistry::find_by_name(row.type) : nullptr)
            << (row.extension ? row.extension : "(null)");
    }
}

} // namespace
