#include "recording_sink.h"
#include "tests/description/a2l_listing_support.h"
#include "tests/description/a2l_test_fixture.h"
#include "description/a2l/asap2_importer.h"
#include "description/a2l/keyword_table.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_log_sink.h"
#include "tests/common/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace a2l_test;

// The values of a coefficient list as doubles.
std::vector<double> values(const DescriptionList *list)
{
    // The iterator takes a list that is not const, hence the cast; nothing is changed through it.
    // The order of the list is kept, which matters for coefficients, since their place tells the
    // power they belong to.
    std::vector<double> out;
    DescriptionListIterator it(const_cast<DescriptionList *>(list));
    for (DescriptionNode *node = it.first(); node; node = it.next())
        out.push_back(static_cast<DescriptionValue *>(node)->to_double());
    return out;
}

const char *const measurement_head = "/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 255\n";

// ---------------------------------------------------------------- keyword tables

TEST(A2lKeywordTableTest, TablesFindTheirOwnWordsOnly)
{
    // The numeric codes are compared as literals here, because the lexer and the readers pass
    // plain integers around. Words are found through a hash, so a slot that fits is not enough:
    // the text must be compared too, and letter for letter, or a word of the same hash would turn
    // into a keyword.
    const KeywordTable &main = KeywordTable::main_table();
    EXPECT_EQ(main.slot_count(), 401);
    EXPECT_EQ(main.lookup("/begin"), 1);
    EXPECT_EQ(main.lookup("/end"), 2);
    EXPECT_EQ(main.lookup("A2ML"), 17);
    EXPECT_EQ(main.lookup("MEASUREMENT"), a2l_main::kw_MEASUREMENT);
    EXPECT_EQ(main.lookup("measurement"), 0) << "comparison is case-sensitive";
    EXPECT_EQ(main.lookup("NCASUREMENT"), 0) << "a name of the same hash is no keyword";
    EXPECT_EQ(main.lookup("UBYTE"), 0) << "an enumeration word is no main keyword";
    EXPECT_STREQ(main.name_of(a2l_main::kw_SYMBOLIC_LINK), "SYMBOLIC_LINK");
    // A code that no entry carries still gives a printable text, so a message can be put together
    // for any code without a null check.
    EXPECT_STREQ(main.name_of(4711), "token=4711");

    const KeywordTable &enumeration = KeywordTable::enumeration_table();
    EXPECT_EQ(enumeration.lookup("BIG_ENDIAN"), 1001);
    EXPECT_EQ(enumeration.lookup("A_INT64"), 1046);
    // The enumeration table has no /end of its own. A reader that leaves this table set would get
    // the end of a block as an ordinary identifier, as the raw mode test below shows.
    EXPECT_EQ(enumeration.lookup("/end"), 0);

    const KeywordTable &xcp = KeywordTable::xcp_table();
    EXPECT_EQ(xcp.slot_count(), 401);
    EXPECT_EQ(xcp.lookup("ADDRESS"), 2001);
    // Two spellings share the code 2274, so the reader treats them alike. The way back from code
    // to name is not unique then, and a message names the first spelling even where the file used
    // the second.
    EXPECT_EQ(xcp.lookup("MAX_BITRATE"), 2274);
    EXPECT_EQ(xcp.lookup("MAX_BIT_RATE"), 2274);
    EXPECT_STREQ(xcp.name_of(2274), "MAX_BITRATE") << "the first name of a shared code";
    EXPECT_EQ(xcp.lookup("UNIT_10PS"), 2288);
    EXPECT_EQ(xcp.lookup("UNIT_1PS"), 2289) << "picoseconds take the last code";
    EXPECT_EQ(xcp.lookup(""), 0);
    EXPECT_EQ(KeywordTable::ccp_table().lookup("DAQ_RESUME_SUPPORTED"), 3053);
    // Interface tables repeat /begin and /end with the main table's codes, so the checks for the
    // end of a block work the same whichever of them is set.
    EXPECT_EQ(KeywordTable::ccp_table().lookup("/end"), 2);
    EXPECT_EQ(KeywordTable::gmlan_table().lookup("AVAILABLE_PARAMETER_IDENTIFIER_RANGE"), 5045);
}

// The reader goes by the codes the header names; each of them must be the
// code its table gives the word, or the word reads as another keyword (or
// none). The header's constants are read from its text.
TEST(A2lKeywordTableTest, EachWordOfTheHeaderHasItsCodeInItsTable)
{
    // The header is opened from the source tree and read as text, since C++ gives no way to list
    // the constants of a namespace. The test therefore depends on the header's place and on the
    // form of its lines, not only on its meaning.
    QFile header(vyr_test::source_dir() + "/description/a2l/keyword_table.h");
    ASSERT_TRUE(header.open(QIODevice::ReadOnly | QIODevice::Text));
    const std::pair<QString, const KeywordTable *> tables[] = {
        {"a2l_main", &KeywordTable::main_table()},    {"a2l_enum", &KeywordTable::enumeration_table()},
        {"a2l_xcp", &KeywordTable::xcp_table()},      {"a2l_ccp", &KeywordTable::ccp_table()},
        {"a2l_gmlan", &KeywordTable::gmlan_table()},
    };
    // A namespace must start at the first column, and a constant must be written as kw_NAME = 123,
    // with a decimal value and a comma after it. A constant in any other form is passed over
    // without a word, so new ones should keep to this form to be covered.
    const QRegularExpression namespace_line(R"(^namespace (\w+) \{)"), constant_line(R"(^\s*kw_(\w+) = (\d+),)");
    const KeywordTable *table = nullptr;
    std::set<QString> tables_seen;
    while (!header.atEnd()) {
        const QString line = QString::fromUtf8(header.readLine());
        if (const QRegularExpressionMatch match = namespace_line.match(line); match.hasMatch()) {
            // The table is forgotten before the new one is looked up. Otherwise an unknown
            // namespace would leave the table of the one before it in place, and its constants
            // would be checked against the wrong words.
            table = nullptr;
            for (const auto &[name, candidate] : tables) {
                if (name == match.captured(1))
                    table = candidate;
            }
            ASSERT_NE(table, nullptr) << line.toStdString();
            tables_seen.insert(match.captured(1));
        } else if (const QRegularExpressionMatch match = constant_line.match(line); match.hasMatch()) {
            // A constant that stands before any known namespace has no table to be checked
            // against, so the test stops here instead of calling lookup through a null pointer.
            ASSERT_NE(table, nullptr) << line.toStdString();
            QString word = match.captured(1);
            // An identifier in C++ cannot hold a slash, so these three words stand in the header
            // without it. The slash is put back, since the tables hold "/begin", "/end" and
            // "/include" as the file writes them.
            if (word == "begin" || word == "end" || word == "include")
                word.prepend('/');
            EXPECT_EQ(table->lookup(word.toUtf8().constData()), match.captured(2).toInt()) << word.toStdString();
        }
    }
    // Without this count the test would also pass if the expressions matched nothing at all, for
    // example after the header was laid out anew. Five namespaces must have been met, one for each
    // table.
    EXPECT_EQ(tables_seen.size(), std::size(tables)) << "every table's constants were read";
}

TEST(A2lKeywordTableTest, LooksUpLinearlyUntilBuiltAndAfterRelease)
{
    // The array closes with a null entry that the count of 3 leaves out. A table made this way
    // finds its words by walking the entries; build adds the hash slots, release takes them away
    // again, and the lookup must give the same codes in all three states.
    static const KeywordTable::Entry entries[] = {{"ONE", 1}, {"TWO", 2}, {"THREE", 3}, {nullptr, 0}};
    KeywordTable table(entries, 3);
    EXPECT_EQ(table.slot_count(), 0) << "no slots until built";
    EXPECT_EQ(table.lookup("TWO"), 2);
    EXPECT_EQ(table.build(), 0);
    // Three entries take four slots, so at least one slot stays empty. A search for an absent word
    // relies on that: it probes on from slot to slot and would find no place to stop in a table
    // filled to the last slot.
    EXPECT_EQ(table.slot_count(), 4);
    EXPECT_EQ(table.lookup("THREE"), 3);
    EXPECT_EQ(table.lookup("FOUR"), 0) << "a full probe ends at the empty slot";
    table.release();
    EXPECT_EQ(table.slot_count(), 0);
    // Release drops the slots but not the entries, so the table falls back to the walk and still
    // knows its words.
    EXPECT_EQ(table.lookup("ONE"), 1);
}

// ---------------------------------------------------------------- lexer

struct LexerCase {
    // The whole content of the file for this case; only the first token of it is read and
    // compared.
    const char *input;
    // Token codes: 300 is an integer, 301 a real, 302 a string, 303 an identifier, 304 the end of
    // the file, and -1 a piece the lexer cannot make a token of. A keyword gives its code in the
    // current table, such as 17 for A2ML, and a single character gives its own value, such as
    // 0x7f.
    int code;
    // The integer, real or text the token must carry (by code).
    int32_t integer;
    // Compared for code 301 only. A number lands here when it has a point or an exponent, or when
    // it does not fit the 32-bit integer.
    double real;
    // Null where the text is not compared; for strings it is the text after the escapes are
    // resolved, without the quotes around it.
    const char *text;
};

TEST_F(A2lTest, LexerReadsEachKindOfToken)
{
    // The edge between integer and real lies at 32 bits. In decimal 2147483647 stays an integer
    // while 4294967295 becomes a real. In hexadecimal all 32 bits still fit, as a bit pattern:
    // 0xFFFFFFFF is the integer -1, and 0x100000000 is the first to become a real, 4294967296. In
    // the row with two bytes of 0xFF the literal is split before A2ML, since a hexadecimal escape
    // would otherwise take the following A and 2 as further digits.
    const LexerCase cases[] = {
        {"0x10", 300, 16, 0, nullptr},
        {"-0x10", 300, -16, 0, nullptr},
        {"0xFFFFFFFF", 300, -1, 0, nullptr},
        // Hex digits in either case, each end of both letter ranges a row.
        {"0xc0de", 300, 0xc0de, 0, nullptr},
        {"0xa", 300, 10, 0, nullptr},
        {"0xf", 300, 15, 0, nullptr},
        {"0xA", 300, 10, 0, nullptr},
        {"0xF", 300, 15, 0, nullptr},
        {"00x1", -1, 0, 0, nullptr},
        {"1.5e", -1, 0, 0, nullptr},
        {"1e5", 301, 0, 100000.0, nullptr},
        {"-2.5E-1", 301, 0, -0.25, nullptr},
        {".5", 301, 0, 0.5, nullptr},
        {"-", -1, 0, 0, nullptr},
        {"12abc", 303, 0, 0, "12abc"},
        {"0x1g", 303, 0, 0, "0x1g"},
        {"-2147483648", 300, INT32_MIN, 0, nullptr},
        {"2147483647", 300, INT32_MAX, 0, nullptr},
        // ULONG and 64-bit limits keep their value instead of wrapping.
        {"4294967295", 301, 0, 4294967295.0, nullptr},
        {"18446744073709551615", 301, 0, 18446744073709551615.0, nullptr},
        {"0x1FFFFFFFF", 301, 0, 8589934591.0, nullptr},
        {"0x100000000", 301, 0, 4294967296.0, nullptr},
        {"-0x100000000", 301, 0, -4294967296.0, nullptr},
        // Beyond 64 bits too: the digits are read as a real number.
        {"0x10000000000000000", 301, 0, 18446744073709551616.0, nullptr},
        // No digits: the "0" before the x, as C's number readers take it.
        {"0x", 300, 0, 0, nullptr},
        {"\"a\"\"b\"", 302, 0, 0, "a\"b"},
        {"\"x\\ty\\n\\q\"", 302, 0, 0, "x\ty\nq"},
        {"/begin", 1, 0, 0, nullptr},
        {"/*x*/ A2ML", 17, 0, 0, nullptr},
        // Only "*/" ends a comment: a star before another byte does not.
        {"/* 2*3 */ A2ML", 17, 0, 0, nullptr},
        {"// comment\nA2ML", 17, 0, 0, nullptr},
        // The end of the file ends a comment on the last line.
        {"// last line", 304, 0, 0, nullptr},
        {"Name.x[1]|y", 303, 0, 0, "Name.x[1]|y"},
        {"\xFF\xFF" "A2ML", 17, 0, 0, nullptr},
        {"{", '{', 0, 0, nullptr},
        {"\x01\x02\x11\x7f", 0x7f, 0, 0, nullptr},
        {"", 304, 0, 0, nullptr},
    };
    // Every case gets its own importer on a freshly written file, so neither the place in the file
    // nor the current table carries over from the case before.
    for (const LexerCase &c : cases) {
        SCOPED_TRACE(c.input);
        Asap2Importer importer(write("lex.a2l", c.input).c_str());
        importer.set_sink(&sink);
        ASSERT_EQ(importer.open_file(), 0);
        A2lToken token;
        EXPECT_EQ(importer.next_token(token), c.code);
        // Only the field that belongs to the code is compared. The lexer may leave an older number
        // in the other fields of a token, so their content means nothing here.
        if (c.code == 300) {
            EXPECT_EQ(token.integer, c.integer);
        }
        if (c.code == 301) {
            EXPECT_DOUBLE_EQ(token.real, c.real);
        }
        if (c.text) {
            EXPECT_STREQ(token.text, c.text);
        }
    }
    // The rows that give -1 put nothing in the sink either: for a malformed number the lexer only
    // returns the code, and the message is left to the reader that wanted something else.
    EXPECT_TRUE(sink.errors.empty()) << joined(sink.errors);
}

// Each token leaves the byte after it to the next one, and the line count as
// it stands after its own last byte. A case lists every token to the end of
// the file as "code@line", with the text of numbers, words and strings
// (readers print it in their messages) as "code'text'".
TEST_F(A2lTest, LexerLeavesTheByteAfterATokenToTheNext)
{
    // Longer than the importer's text buffer at its start (1 KiB), so the
    // buffer moves while the number is read.
    const std::string zeros(1100, '0');
    const std::pair<std::string, std::string> cases[] = {
        // A byte of 0 is a blank, as every control character is.
        {std::string("\0A2ML", 5), "17@1 304@1"},
        {std::string("ab\0cd", 5), "303'ab'@1 303'cd'@1 304@1"},
        // The German letters of Latin-1 go on a word.
        {"x\xFC\xE4\xF6\xDC\xC4\xD6\xDFy", "303'x\xFC\xE4\xF6\xDC\xC4\xD6\xDFy'@1 304@1"},
        {"*x", "303'*x'@1 304@1"},
        {"ab{", "303'ab'@1 123@1 304@1"},
        // A number that turns into a word goes on with digits, those letters and "_.-[]|".
        {"12a3\xFC.b", "303'12a3\xFC.b'@1 304@1"},
        {"-\nA2ML", "-1'-'@1 17@2 304@2"},
        {"-", "-1'-'@1 304@1"},
        {".x", "-1'.'@1 303'x'@1 304@1"},
        {"00x1", "-1'00'@1 303'x1'@1 304@1"},
        {zeros + "x1", "-1'" + zeros + "'@1 303'x1'@1 304@1"},
        {"0x1_a", "303'0x1_a'@1 304@1"},
        {"0x1f{", "300'0x1f'@1 123@1 304@1"},
        // A real has one point: a second starts the next number.
        {".5.3", "301'.5'@1 301'.3'@1 304@1"},
        // A letter or "_" after the exponent's "e" makes the whole a word.
        {"1ex", "303'1ex'@1 304@1"},
        {"1e_", "303'1e_'@1 304@1"},
        {zeros + "e+{", "-1'" + zeros + "e+'@1 123@1 304@1"},
        {"12_a", "303'12_a'@1 304@1"},
        {zeros + "a", "303'" + zeros + "a'@1 304@1"},
        {zeros + "12", "300'" + zeros + "12'@1 304@1"},
        {"\"" + zeros + "\"", "302'" + zeros + "'@1 304@1"},
        // A string the file ends in keeps what it read.
        {"\"" + zeros, "-1'" + zeros + "'@1 304@1"},
        {"0x" + zeros + "1", "300'0x" + zeros + "1'@1 304@1"},
    };
    for (const auto &[input, expected] : cases) {
        SCOPED_TRACE(input);
        Asap2Importer importer(write("lex.a2l", input).c_str());
        importer.set_sink(&sink);
        ASSERT_EQ(importer.open_file(), 0);
        // The whole run of tokens is written into one string, so a byte that is lost, read twice
        // or counted on the wrong line shows up as a difference in a single comparison.
        std::string seen;
        A2lToken token;
        // Bounded: a byte read twice would give tokens without end.
        for (int code = 0, count = 0; code != 304 && code != 305 && count < 10; ++count) {
            code = importer.next_token(token);
            seen += (seen.empty() ? "" : " ") + std::to_string(code);
            // The text is listed for strings, words, numbers and refused pieces only. Keywords,
            // single characters and the end of the file are told by their code alone.
            if ((code >= 300 && code <= 303) || code == -1)
                seen += "'" + std::string(token.text) + "'";
            // The line is taken after the token was read, so it is the line of the token's last
            // byte: for a lone minus before a line end it is still 1, and the next token moves it
            // to 2.
            seen += "@" + std::to_string(importer.line());
        }
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(A2lTest, LexerReportsOpenCommentsAndStringsWithTheirLines)
{
    Asap2Importer comment(write("comment.a2l", "A2ML\n/* open\n\n\n").c_str());
    comment.set_sink(&sink);
    ASSERT_EQ(comment.open_file(), 0);
    A2lToken token;
    EXPECT_EQ(comment.next_token(token), 17);
    EXPECT_EQ(comment.next_token(token), 305);
    EXPECT_EQ(comment.next_token(token), 305) << "nothing is read after the refused comment";
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_NE(sink.errors[0].find("Error: Unexpected EOF in Comment (Line 2)"), std::string::npos) << sink.errors[0];
    // Opened again, the file is read from its start.
    ASSERT_EQ(comment.open_file(), 0);
    // The refusal of an open comment lasts until the file is opened anew: next_token gives 305
    // again and again without a second message, and open_file clears that state together with the
    // position.
    EXPECT_EQ(comment.next_token(token), 17);

    Asap2Importer string(write("string.a2l", "\n\"open\nstring").c_str());
    string.set_sink(&sink);
    ASSERT_EQ(string.open_file(), 0);
    EXPECT_EQ(string.next_token(token), -1);
    ASSERT_EQ(sink.errors.size(), 2u);
    EXPECT_NE(sink.errors[1].find("Line 3: Unexpected EOF in string"), std::string::npos) << sink.errors[1];

    // Each line end counts once whatever its form; a "//" comment ends with
    // its line, and a line end in a string reads as a line feed.
    for (const char *end : {"\r\n", "\r"}) {
        // The trace shows the last byte of the line end as a number, 10 for the pair and 13 for
        // the lone carriage return, since the characters themselves would not be visible in the
        // output.
        SCOPED_TRACE(int(end[std::strlen(end) - 1]));
        const std::string text = std::string("// note") + end + "\"a" + end + "b\"" + end + end + "/* open" + end;
        Asap2Importer lines(write("lines.a2l", text).c_str());
        lines.set_sink(&sink);
        sink.errors.clear();
        ASSERT_EQ(lines.open_file(), 0);
        EXPECT_EQ(lines.next_token(token), 302);
        // Both forms give a single line feed in the text, so the value of a string does not depend
        // on the system the file was saved on.
        EXPECT_STREQ(token.text, "a\nb");
        EXPECT_EQ(lines.next_token(token), 305);
        ASSERT_EQ(sink.errors.size(), 1u);
        EXPECT_NE(sink.errors[0].find("Unexpected EOF in Comment (Line 5)"), std::string::npos) << sink.errors[0];
    }
}

TEST_F(A2lTest, RawModeAndTablesDecideWhatAWordIs)
{
    // One file serves both modes in turn. With the second argument true, next_token reads a raw
    // word: it looks up no keyword and gives a string token even without quotes, which is how a
    // format or unit written bare can be read.
    Asap2Importer importer(write("raw.a2l", "%8.3 \"\xb0" "C\" ) /end /end UBYTE").c_str());
    ASSERT_EQ(importer.open_file(), 0);
    A2lToken token;
    EXPECT_EQ(importer.next_token(token, true), 302);
    EXPECT_STREQ(token.text, "%8.3");
    EXPECT_EQ(importer.next_token(token, true), 302);
    EXPECT_STREQ(token.text, "\xb0" "C");
    // The closing parenthesis is not consumed by the raw call. It yields an empty text and leaves
    // the byte in place, so the ordinary call after it still finds the parenthesis.
    EXPECT_EQ(importer.next_token(token, true), 302) << "a character no raw word starts with";
    EXPECT_STREQ(token.text, "");
    EXPECT_EQ(importer.next_token(token), ')');
    // The table is consulted when a word is read, so a change acts from the next token on. The
    // file holds /end twice: under the enumeration table the first is an identifier, under the
    // main table the second is the keyword with code 2.
    importer.set_current_table(KeywordTable::enumeration_table());
    EXPECT_EQ(importer.next_token(token), 303) << "/end is no word of the enumeration table";
    importer.set_current_table(KeywordTable::main_table());
    EXPECT_EQ(importer.next_token(token), 2);
    EXPECT_EQ(importer.next_token(token), 303) << "UBYTE is an identifier in the main table";
    // A raw word starts with a letter, a digit, "_", "-" or "%".
    Asap2Importer starts(write("raw3.a2l", "_a -b 5c").c_str());
    ASSERT_EQ(starts.open_file(), 0);
    for (const char *word : {"_a", "-b", "5c"}) {
        EXPECT_EQ(starts.next_token(token, true), 302);
        EXPECT_STREQ(token.text, word);
    }
    // The empty word is the text of its own token, whatever the token held before.
    Asap2Importer other(write("raw2.a2l", ")").c_str());
    ASSERT_EQ(other.open_file(), 0);
    // The token is the one the loop above filled, last with "5c". An empty word must replace that
    // text, or a caller would take the word before for the one it asked for.
    EXPECT_EQ(other.next_token(token, true), 302);
    EXPECT_STREQ(token.text, "");
    // A raw word goes on over the German letters of Latin-1, leaves the byte
    // after it to the next token, and may be longer than the importer's text
    // buffer at its start (1 KiB). A byte that goes on a raw word but starts
    // none (".") is left whole to the next token, on its line.
    const std::string long_word = "%" + std::string(1100, '9');
    // The words cover, in order, a letter of Latin-1 inside a word, a quote directly after a word,
    // a word longer than the first buffer, and a byte that can go on a raw word but not begin one.
    // Raw and ordinary calls alternate, to show that each leaves the file where the other can go
    // on.
    Asap2Importer words(write("raw4.a2l", "_\xFCx %8.3\"x\" " + long_word + "\n.5").c_str());
    ASSERT_EQ(words.open_file(), 0);
    EXPECT_EQ(words.next_token(token, true), 302);
    EXPECT_STREQ(token.text, "_\xFCx");
    EXPECT_EQ(words.next_token(token, true), 302);
    EXPECT_STREQ(token.text, "%8.3");
    // The quote that ended the raw word was left in the file, so the ordinary call reads the
    // complete string "x" from it.
    EXPECT_EQ(words.next_token(token), 302);
    EXPECT_STREQ(token.text, "x");
    EXPECT_EQ(words.next_token(token, true), 302);
    EXPECT_EQ(token.text, long_word);
    EXPECT_EQ(words.next_token(token, true), 302);
    EXPECT_STREQ(token.text, "");
    // The raw call passed the blanks and the line end before it met the point, so the line already
    // counts 2 although the word it gave is empty.
    EXPECT_EQ(words.line(), 2);
    EXPECT_EQ(words.next_token(token), 301);
    EXPECT_EQ(token.real, 0.5);
}

TEST_F(A2lTest, UnexpectedTokensAreNamedByKind)
{
    // The file is empty and never read from; it only gives the messages a name and a line. The
    // token is filled by hand with a text, an integer and a real at once, so each message shows
    // which of the three its code selects.
    Asap2Importer importer(write("u.a2l", "").c_str());
    importer.set_sink(&sink);
    ASSERT_EQ(importer.open_file(), 0);
    A2lToken token;
    token.text = "word";
    token.integer = 42;
    token.real = 1.5;
    // The call returns 305, the code that next_token gives for a refused comment, so a reader can
    // hand the result straight on as its own failure.
    EXPECT_EQ(importer.report_unexpected(token, a2l_main::kw_MODULE), 305);
    importer.report_unexpected(token, 304);
    importer.report_unexpected(token, 302);
    importer.report_unexpected(token, 303);
    importer.report_unexpected(token, 300);
    importer.warn_unexpected(token, 301);
    importer.warn_unexpected(token, '{');
    const std::vector<std::string> expected_errors = {
        "File '" + std::string(importer.file_name()) + "', Line 1: Unexpected token 'MODULE' found\n",
        "File '" + std::string(importer.file_name()) + "', Line 1: Unexpected token EOF\n",
        "File '" + std::string(importer.file_name()) + "', Line 1: Unexpected token \"word\"\n",
        "File '" + std::string(importer.file_name()) + "', Line 1: Unexpected token 'word'\n",
        "File '" + std::string(importer.file_name()) + "', Line 1: Unexpected token 42\n",
    };
    // The list is compared whole: the two calls to warn_unexpected after the five reports must not
    // have added an error. A string is shown in double quotes and an identifier in single ones, so
    // the user can tell the two apart.
    EXPECT_EQ(sink.errors, expected_errors);
    ASSERT_EQ(sink.warnings.size(), 2u);
    // A real is printed with six decimals, so 1.5 appears as 1.500000. A code with neither a name
    // nor a value of its own is shown as a number after "t=", and the brace is 123.
    EXPECT_NE(sink.warnings[0].find("Unexpected token 1.500000"), std::string::npos);
    EXPECT_NE(sink.warnings[1].find("Unexpected token t=123"), std::string::npos);
}

// A message keeps its first 500 bytes, says the importer's file and line 1
// where no file is open (an importer without a file name says none), and
// goes to standard output, marked, where the importer has no sink.
TEST_F(A2lTest, MessagesKeepTheirFirst500BytesAndSayWhere)
{
    Asap2Importer importer(write("u.a2l", "").c_str());
    importer.set_sink(&sink);
    ASSERT_EQ(importer.open_file(), 0);
    // With 600 letters the word alone is longer than the limit, so each of the three calls below
    // has something to cut.
    const std::string word(600, 'w');
    A2lToken token;
    token.text = word.c_str();
    importer.report_unexpected(token, 303);
    importer.warn_unexpected(token, 303);
    importer.error("%s", word.c_str());
    const std::string place = "File '" + std::string(importer.file_name()) + "', Line 1: ";
    // The limit counts the message text, not the place before it or the line feed after it. The
    // words "Unexpected token" with blanks and quote take 18 characters, so 482 of the letters
    // remain, and the closing quote and the rest of the sentence are cut off.
    const std::string unexpected = ("Unexpected token '" + word).substr(0, 500);
    EXPECT_EQ(sink.errors, (std::vector<std::string>{place + unexpected + "\n", place + word.substr(0, 500) + "\n"}));
    EXPECT_EQ(sink.warnings, std::vector<std::string>{place + unexpected + "\n"});

    sink.errors.clear();
    // An importer without a file name can still report: the name is shown as empty and the line as
    // 1, and the arguments of the format are filled in as usual.
    Asap2Importer nameless(nullptr);
    nameless.set_sink(&sink);
    nameless.error("lost %d", 7);
    EXPECT_EQ(sink.errors, std::vector<std::string>{"File '', Line 1: lost 7\n"});

    // No sink is set on this one. The capture must begin before the first message, since text that
    // has gone to standard output by then cannot be fetched back.
    Asap2Importer unsunk(importer.file_name());
    testing::internal::CaptureStdout();
    unsunk.error("bad %d", 1);
    unsunk.warning("odd %d", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-: Error (" + std::string(importer.file_name()) +
                                                          ":1): bad 1\n-: Warning (" + importer.file_name() +
                                                          ":1): odd 2\n");
}

// ---------------------------------------------------------------- the project

TEST_F(A2lTest, ReadsTheStructureAndReportsFailures)
{
    // A project without a module is complete. Its list of child layers stays null rather than
    // empty, so code that walks the modules has to test the pointer first.
    EXPECT_EQ(read("ASAP2_VERSION 1 61\n/begin PROJECT P \"the project\" /end PROJECT"), 0);
    ASSERT_EQ(m_workspace->data_list(DescriptionWorkspace::layers_word)->count(), 1);
    // Word 0 of a layer tells its kind: 7 here for the project and 8 further below for a module.
    EXPECT_EQ(project()->data_word(0), 7);
    EXPECT_STREQ(project()->name().c_str(), "P");
    EXPECT_STREQ(project()->long_name().c_str(), "the project");
    EXPECT_EQ(project()->data_list(DescriptionLayer::child_layers_word), nullptr);

    // Each ends the read with one error; of the layers, those whose head was
    // read are kept.
    const struct
    {
        // The second text is a part of the one error expected, with its line. Several inputs hold
        // a line feed just before the wrong word, so the line number proves that the error names
        // the word and not the start of the block.
        const char *text, *error;
        int modules; // -1: no project
    } failures[] = {
        {"A2ML_VERSION 1 31\n", "Line 1: Unexpected token 'A2ML_VERSION'", -1},
        {"ASAP2_VERSION 1 61\n/begin PROJECT P 12 /begin MODULE M \"\" /end MODULE /end PROJECT",
         "Line 2: String expected", 0},
        {"/begin PROJECT 5 \"\" /end PROJECT", "Line 1: Identifier expected", -1},
        // A block other than a project at the top, or other than a header
        // or a module in a project, is refused, not read as one.
        {"/begin MODULE M \"\" /end PROJECT", "Line 1: Unexpected token 'MODULE'", -1},
        {"/begin PROJECT P \"\"\n/begin FUNCTION F \"\" /end FUNCTION /end PROJECT", "Line 2: Unexpected token 'FUNCTION'",
         0},
        {"/begin PROJECT P \"\"\nSTRAY /end PROJECT", "Line 2: Unexpected token 'STRAY'", 0},
        {"/begin PROJECT P \"\"\n/begin /end PROJECT", "Line 2: Unexpected token", 0},
        {"/begin PROJECT P \"\"\n/begin HEADER 5 /end HEADER /end PROJECT", "Line 2: String expected", 0},
        {"/begin PROJECT P \"\" /begin HEADER \"h\"\nSTRAY /end HEADER /end PROJECT", "Line 2: Unexpected token 'STRAY'",
         0},
        {"/begin PROJECT P \"\"\n/begin MODULE 5 \"\" /end MODULE /end PROJECT", "Line 2: Identifier expected", 0},
        {"/begin PROJECT P \"\"\n/begin MODULE M 5 /end MODULE /end PROJECT", "Line 2: String expected", 1},
        // A skipped block that the file ends in, before or after its /end.
        {"/begin PROJECT P \"\"\n/begin MODULE M \"\" /begin A2ML struct x;", "Line 2: Unexpected token EOF", 1},
        {"/begin PROJECT P \"\"\n/begin MODULE M \"\" /begin ANNOTATION x\n/end", "Line 3: Unexpected token EOF", 1},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.text);
        // The count of errors below has to belong to this case alone, so the sink is emptied
        // before the read.
        sink.errors.clear();
        EXPECT_EQ(read(failure.text), -1);
        ASSERT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
        EXPECT_NE(sink.errors[0].find(failure.error), std::string::npos) << sink.errors[0];
        const DescriptionList *layers = m_workspace->data_list(DescriptionWorkspace::layers_word);
        // The workspace has no list of layers at all when not even the project's head could be
        // read, so a null pointer stands for zero. Otherwise one project is there, even though the
        // read failed after it.
        ASSERT_EQ(layers ? layers->count() : 0, failure.modules < 0 ? 0 : 1);
        if (failure.modules >= 0) {
            // A module whose name was read is kept although its long name is wrong: the case with
            // the number 5 in place of the long name expects one module, the one with 5 in place
            // of the name none.
            const DescriptionList *modules = project()->data_list(DescriptionLayer::child_layers_word);
            EXPECT_EQ(modules ? modules->count() : 0, failure.modules);
        }
    }

    EXPECT_EQ(read("/begin PROJECT P \"\" /begin MODULE M \"the module\" /end MODULE /end PROJECT"), 0);
    EXPECT_EQ(module()->data_word(0), 8);
    EXPECT_STREQ(module()->long_name().c_str(), "the module");
    EXPECT_STREQ(module()->name().c_str(), "M");
    EXPECT_STREQ(project()->name().c_str(), "P");
    // The link from module to project is set by the read, so code that starts at a module can
    // climb to its project.
    EXPECT_EQ(module()->parent(), project());

    sink.infos.clear();
    // A file that cannot be found gives -2, apart from the -1 of a file with wrong content or of
    // an importer with nothing to read. No note about the kind of file may appear, since that note
    // is for things that exist but are no regular files.
    EXPECT_EQ(read_file(m_dir.path().toStdString() + "/missing.a2l"), -2);
    EXPECT_EQ(joined(sink.infos).find("not a regular file"), std::string::npos) << "a missing file is none of another kind";
    Asap2Importer nameless(nullptr);
    EXPECT_EQ(nameless.read_a2l(m_workspace), -1);
    Asap2Importer homeless(write("homeless.a2l", "/begin PROJECT P \"\" /end PROJECT").c_str());
    EXPECT_EQ(homeless.read_a2l(nullptr), -1) << "no workspace to read into";
    EXPECT_STREQ(nameless.format_name(), "ASAP2");
}

// A read begins at the file's first byte in the main table, whatever the
// importer was left at (an opened file half read, another table set), and
// keeps nothing of an earlier read by the same importer: neither its faults
// nor the record layouts it read (whose memory the next read's layouts are
// likely to take, many of them being made).
TEST_F(A2lTest, AReadStartsAfreshWhereverTheImporterWasLeft)
{
    // Forty layouts, each with a characteristic that uses it, make many nodes that are freed and
    // made anew from one read to the next. A pointer kept from an earlier read would very likely
    // meet such reused memory, and the clean second read would go wrong.
    std::string good = "ASAP2_VERSION 1 61\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n";
    for (int index = 0; index < 40; ++index) {
        const std::string number = std::to_string(index);
        good += "/begin RECORD_LAYOUT L" + number + " FNC_VALUES 1 UBYTE ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                "/begin CHARACTERISTIC c" + number + " \"\" VALUE 0x1000 L" + number +
                " 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC\n";
    }
    good += "/end MODULE\n/end PROJECT\n";
    const std::string path = write("again.a2l", good);
    Asap2Importer importer(path.c_str());
    importer.set_sink(&sink);
    // The text goes to the path the importer was built with, so one importer reads changing
    // content. The old workspace is released and a new one takes its place with a reference held
    // for the fixture, so whatever the checks find there comes from this read.
    const auto read_again = [&](const std::string &text) {
        write("again.a2l", text);
        sink.warnings.clear();
        sink.errors.clear();
        DescriptionNode::release(m_workspace);
        m_workspace = new DescriptionWorkspace;
        m_workspace->add_ref();
        return importer.read_a2l(m_workspace);
    };
    // The importer is put in an awkward state first: opened by hand, one token taken, and the XCP
    // table set. A read that went on from there would miss the version keyword or look up every
    // later word in the wrong table.
    ASSERT_EQ(importer.open_file(), 0);
    A2lToken token;
    EXPECT_EQ(importer.next_token(token), a2l_main::kw_ASAP2_VERSION);
    importer.set_current_table(KeywordTable::xcp_table());
    EXPECT_EQ(read_again(good), 0) << joined(sink.errors);
    // The two faults fail in different places. The first gives a quoted text where the reader
    // wants an identifier; the second gives a number that the lexer itself refuses. Each must
    // leave the importer able to read a whole file afterwards.
    const char *const faults[] = {
        "/begin MEASUREMENT \"m\" \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT",
        "/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 255 EXTENDED_LIMITS 0 1e400 /end MEASUREMENT"};
    for (const char *fault : faults) {
        SCOPED_TRACE(fault);
        EXPECT_EQ(read_again("ASAP2_VERSION 1 61\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n" + std::string(fault) +
                             "\n/end MODULE\n/end PROJECT\n"),
                  -1);
        EXPECT_EQ(read_again(good), 0) << joined(sink.errors);
        // Both lists were emptied at the start of the second read, so an empty result here says
        // that the clean read repeats no message of the failed one.
        EXPECT_TRUE(sink.errors.empty() && sink.warnings.empty()) << joined(sink.errors) << joined(sink.warnings);
        EXPECT_EQ(m_workspace->data_list(DescriptionWorkspace::layers_word)->count(), 1);
    }
}

TEST_F(A2lTest, MeasurementKeepsItsTypeAddressLimitsAndDimensions)
{
    // The measurement uses nearly every optional word at once, mixed with blocks that are read
    // past. The last checks then show that a block between two words neither ends the measurement
    // nor swallows what follows it.
    ASSERT_EQ(read_module("/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST ALIGNMENT_FLOAT16_IEEE 2 /end MOD_COMMON\n"
                          "/begin COMPU_METHOD CM \"\" LINEAR \"%6.2\" \"km/h\" COEFFS_LINEAR 0.5 -10 /end COMPU_METHOD\n"
                          "/begin MEASUREMENT Speed \"Vehicle speed\" UWORD CM 0 0 -10 4294967295\n"
                          "  ECU_ADDRESS 0x80001000 ECU_ADDRESS_EXTENSION 1 BIT_MASK 0xFFF\n"
                          "  MATRIX_DIM 2 3 1 ARRAY_SIZE 6 LAYOUT COLUMN_DIR DISCRETE READ_WRITE\n"
                          "  FORMAT \"%5.1\" SYMBOL_LINK \"speed\" 0 FUNCTION_LIST f1 f2\n"
                          "  /begin IF_DATA XCP /begin DAQ_EVENT FIXED_EVENT_LIST EVENT 1 /end DAQ_EVENT /end IF_DATA\n"
                          "  /begin ANNOTATION ANNOTATION_LABEL \"l\" /begin ANNOTATION_TEXT \"a\" \"b\" /end ANNOTATION_TEXT"
                          " /end ANNOTATION\n"
                          "  /begin BIT_OPERATION RIGHT_SHIFT 4 SIGN_EXTEND /end BIT_OPERATION\n"
                          "  /begin VIRTUAL Other /end VIRTUAL\n"
                          "/end MEASUREMENT\n"),
              0)
        << joined(sink.errors);
    EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
    DescriptionObject *speed = object("Speed");
    ASSERT_TRUE(speed);
    EXPECT_STREQ(speed->long_name(0).c_str(), "Vehicle speed");
    // A measurement is object type 1; the kinds of characteristic have the numbers from 2 on.
    EXPECT_EQ(speed->data_word(DescriptionObject::object_type_word), 1);
    // The measurement gives no byte order. The 2 comes from MSB_LAST in MOD_COMMON, and it reaches
    // both the object and its data type, which is checked further below.
    EXPECT_EQ(speed->data_word(DescriptionObject::byte_order_word), 2);
    EXPECT_EQ(speed->data_word(DescriptionObject::layout_word), 2);
    EXPECT_EQ(speed->data_word(DescriptionObject::flags_word),
              DescriptionObject::discrete_flag | DescriptionObject::read_write_flag);
    // Words 4 to 6 hold the three sizes of MATRIX_DIM 2 3 1. The array size of 6 agrees with their
    // product, so it draws no warning and changes none of them.
    EXPECT_EQ(speed->data_word(4), 2);
    EXPECT_EQ(speed->data_word(5), 3);
    EXPECT_EQ(speed->data_word(6), 1);
    auto value = [speed](int word) { return static_cast<DescriptionValue *>(speed->data_ref(word)); };
    // An address is kept in a signed 32-bit value as a bit pattern. 0x80001000 is negative there,
    // so a comparison has to go through the unsigned type.
    EXPECT_EQ(uint32_t(value(DescriptionObject::address_word)->int_value()), 0x80001000u);
    EXPECT_EQ(value(DescriptionObject::address_extension_word)->int_value(), 1);
    EXPECT_EQ(value(DescriptionObject::lower_limit_word)->int_value(), -10);
    // The lower limit fits an integer and stays one. 4294967295 is above the signed range, so it
    // is kept as a double, which holds it exactly; an integer would have turned it into -1.
    ASSERT_TRUE(value(DescriptionObject::upper_limit_word)->is_double());
    EXPECT_EQ(value(DescriptionObject::upper_limit_word)->double_value(), 4294967295.0);
    DescriptionNode *data_type = speed->data_type();
    // UWORD gives base type 2 with 16 bits. A signed type has base type 1, as the record layout
    // with SWORD shows in a later test.
    EXPECT_EQ(data_type->data_word(DescriptionDataType::base_type_word), 2);
    EXPECT_EQ(data_type->data_word(DescriptionDataType::bit_length_word), 16);
    EXPECT_EQ(data_type->data_word(DescriptionDataType::byte_order_word), 2);
    EXPECT_EQ(static_cast<DescriptionValue *>(data_type->data_ref(DescriptionDataType::bit_mask_word))->int_value(), 0xFFF);
    // The same node is compared, not just the name: the conversion stands before the measurement
    // in the file, so the link can be made at once, without a placeholder.
    EXPECT_EQ(data_type->data_ref(DescriptionDataType::conversion_word), conversion("CM"));
    const DescriptionList *virtuals = speed->data_list(DescriptionObject::virtual_sources_word);
    ASSERT_TRUE(virtuals);
    // No object named Other exists in the file. The source is kept as a placeholder with that
    // name, so the reference is not lost and can be resolved or reported later.
    EXPECT_TRUE(virtuals->first()->is_placeholder());
    EXPECT_STREQ(virtuals->first()->name().c_str(), "Other");

    double factor, offset;
    // The two numbers of COEFFS_LINEAR are factor and offset in this order, so a raw value of 20
    // would be shown as 0.5 * 20 - 10 = 0 km/h.
    ASSERT_TRUE(conversion("CM")->linear_coefficients(factor, offset));
    EXPECT_EQ(factor, 0.5);
    EXPECT_EQ(offset, -10.0);
    EXPECT_STREQ(static_cast<DescriptionUnit *>(conversion("CM")->data_ref(1))->data().c_str(), "km/h");
}

// The name index of a list the reader fills grows as the list doubles: a
// file of N conversions costs about log N index builds, not one per append
// past some length (N²/2 entries made), and the buckets keep pace with the
// names, so a lookup stays a short probe rather than a walk along a chain.
TEST_F(A2lTest, TheNameIndexOfALongListGrowsAsTheListDoubles)
{
    const int names = 1000;
    std::string body;
    for (int index = 0; index < names; ++index)
        body += "/begin COMPU_METHOD CM" + std::to_string(index) + " \"\" IDENTICAL \"%d\" \"\" /end COMPU_METHOD\n";
    ASSERT_EQ(read_module(body), 0) << joined(sink.errors);
    const DescriptionList *conversions = module()->data_list(DescriptionLayer::conversions_word);
    ASSERT_EQ(conversions->count(), names);
    EXPECT_GE(conversions->index_builds(), 1);
    // With a build at each doubling, at the lengths 1, 2, 4 and so on up to 512, a list of 1000
    // names takes ten builds. A build for each append past some length would be far above this
    // bound.
    EXPECT_LE(conversions->index_builds(), 10) << "about log2 of 1000 builds";
    // At least 500 buckets for 1000 names keep the average at two names a bucket. Were the number
    // of buckets fixed, the lookups would pass the check for builds and still slow down as the
    // list grows.
    EXPECT_GE(conversions->index_bucket_count(), size_t(names / 2));
    // The last name and the first are both looked up: the last may have been added after the final
    // build, and the first has gone through every one of them.
    ASSERT_TRUE(conversion("CM999"));
    EXPECT_STREQ(conversion("CM999")->name().c_str(), "CM999");
    ASSERT_TRUE(conversion("CM0"));
    EXPECT_STREQ(conversion("CM0")->name().c_str(), "CM0");

    // A short list is indexed once, by its first append.
    ASSERT_EQ(read_module("/begin COMPU_METHOD CM \"\" IDENTICAL \"%d\" \"\" /end COMPU_METHOD\n"), 0);
    EXPECT_EQ(module()->data_list(DescriptionLayer::conversions_word)->index_builds(), 1);
}

// A measurement's dimensions as the file gives them, each up to the last
// that is not 1 (the others start at 1); an array size stands for the first
// where no matrix is given.

// A name defined twice links to its later definition, in a short list as in
// a long one.
TEST_F(A2lTest, ALaterDefinitionOfANameIsTheOneLinked)
{
    // Both definitions stand before the measurement, so the link is made while two nodes of the
    // same name are in the list. The long names tell which of them was taken.
    ASSERT_EQ(read_module("/begin COMPU_METHOD CM \"first\" IDENTICAL \"%d\" \"\" /end COMPU_METHOD\n"
                          "/begin COMPU_METHOD CM \"second\" LINEAR \"%d\" \"\" COEFFS_LINEAR 2 0 /end COMPU_METHOD\n"
                          "/begin MEASUREMENT m \"\" UBYTE CM 0 0 0 255 /end MEASUREMENT\n"),
              0)
        << joined(sink.errors);
    const DescriptionNode *linked = object("m")->data_type()->data_ref(DescriptionDataType::conversion_word);
    ASSERT_TRUE(linked);
    EXPECT_STREQ(linked->long_name().c_str(), "second");
}
TEST_F(A2lTest, MeasurementDimensionsEndAtTheLastThatIsNotOne)
{
    // Each pair holds the words and the three sizes expected. With ARRAY_SIZE alone the number is
    // the first size; beside a matrix it changes nothing. A second MATRIX_DIM replaces the first
    // completely: 2 3 4 followed by 5 gives 5 1 1, with nothing left of the 3 and the 4. A size of
    // 0 is kept as written, so only 1 may stand for a size that was not given.
    const std::pair<const char *, std::vector<int32_t>> cases[] = {
        {"MATRIX_DIM 2 3 4", {2, 3, 4}}, {"MATRIX_DIM 1 1 4", {1, 1, 4}}, {"MATRIX_DIM 1 3", {1, 3, 1}},
        {"MATRIX_DIM 5 1 1", {5, 1, 1}}, {"MATRIX_DIM 1 1 1", {1, 1, 1}}, {"ARRAY_SIZE 7", {7, 1, 1}},
        {"ARRAY_SIZE 2", {2, 1, 1}},     {"ARRAY_SIZE 0", {0, 1, 1}},
        {"MATRIX_DIM 2 2 1 ARRAY_SIZE 4", {2, 2, 1}}, {"MATRIX_DIM 2 2 2 ARRAY_SIZE 8", {2, 2, 2}},
        {"MATRIX_DIM 2 3 4 MATRIX_DIM 5", {5, 1, 1}},
        // Sizes of 0 and 2 in each place: only 1 is no size of its own.
        {"MATRIX_DIM 1 1 2", {1, 1, 2}}, {"MATRIX_DIM 1 1 0", {1, 1, 0}}, {"MATRIX_DIM 1 2", {1, 2, 1}},
        {"MATRIX_DIM 1 0", {1, 0, 1}}, {"MATRIX_DIM 2", {2, 1, 1}}, {"MATRIX_DIM 0", {0, 1, 1}}};
    for (const auto &[words, sizes] : cases) {
        SCOPED_TRACE(words);
        ASSERT_EQ(read_module(std::string(measurement_head) + words + " /end MEASUREMENT"), 0) << joined(sink.errors);
        EXPECT_EQ(joined(sink.warnings), "");
        // The three sizes lie in consecutive words, so the index is simply added to the word of
        // the first.
        std::vector<int32_t> read;
        for (int index = 0; index < 3; ++index)
            read.push_back(object("m")->data_word(DescriptionObject::first_dimension_word + index));
        EXPECT_EQ(read, sizes);
    }
}

// Each layout word gives its own layout, and only as a word: a text that
// reads like one is none. Each flag word of an object sets its own flag.
TEST_F(A2lTest, EachLayoutAndFlagWordOfAnObjectGivesItsOwnValue)
{
    // The record layout RL is defined nowhere. That does no harm here, since an open reference is
    // not reported while the file is read, only when the references are resolved.
    const std::string characteristic = "/begin CHARACTERISTIC m \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1 ";
    const struct
    {
        std::string object;
        // Both words are checked in every case, so a word that sets its own value but also
        // disturbs the other one is noticed. A layout of 0 means that none was given or that the
        // word was refused.
        int32_t layout, flags;
        const char *warning;
    } cases[] = {
        {measurement_head + std::string("LAYOUT ROW_DIR /end MEASUREMENT"), 1, 0, ""},
        {measurement_head + std::string("LAYOUT COLUMN_DIR /end MEASUREMENT"), 2, 0, ""},
        {measurement_head + std::string("LAYOUT \"ROW_DIR\" /end MEASUREMENT"), 0, 0, "Unexpected LAYOUT 'ROW_DIR'"},
        {measurement_head + std::string("LAYOUT \"COLUMN_DIR\" /end MEASUREMENT"), 0, 0,
         "Unexpected LAYOUT 'COLUMN_DIR'"},
        {measurement_head + std::string("LAYOUT DIAGONAL /end MEASUREMENT"), 0, 0, "Unexpected LAYOUT 'DIAGONAL'"},
        {measurement_head + std::string("DISCRETE /end MEASUREMENT"), 0, DescriptionObject::discrete_flag, ""},
        {measurement_head + std::string("READ_WRITE /end MEASUREMENT"), 0, DescriptionObject::read_write_flag, ""},
        {characteristic + "READ_ONLY /end CHARACTERISTIC", 0, DescriptionObject::read_only_flag, ""},
        {characteristic + "GUARD_RAILS /end CHARACTERISTIC", 0, DescriptionObject::guard_rails_flag, ""},
        {characteristic + "DISCRETE /end CHARACTERISTIC", 0, DescriptionObject::discrete_flag, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.object);
        sink.warnings.clear();
        ASSERT_EQ(read_module(c.object), 0) << joined(sink.errors);
        // For a case without a warning the text is empty, and searching for an empty text always
        // succeeds. The line after this one does the work there: it demands that the list of
        // warnings is empty exactly when no warning is expected.
        EXPECT_NE(joined(sink.warnings).find(c.warning), std::string::npos) << joined(sink.warnings);
        EXPECT_EQ(sink.warnings.empty(), *c.warning == 0) << joined(sink.warnings);
        EXPECT_EQ(object("m")->data_word(DescriptionObject::layout_word), c.layout);
        EXPECT_EQ(object("m")->data_word(DescriptionObject::flags_word), c.flags);
    }
}

// An object's symbol is a text or a word; a number is reported and links
// nothing.
TEST_F(A2lTest, ASymbolLinkIsATextOrAWord)
{
    const std::pair<const char *, const char *> cases[] = {
        {"SYMBOL_LINK \"_speed\" 0", "_speed"}, {"SYMBOL_LINK _speed 0", "_speed"}, {"SYMBOL_LINK 5 0", ""}};
    for (const auto &[words, symbol] : cases) {
        SCOPED_TRACE(words);
        sink.warnings.clear();
        ASSERT_EQ(read_module(measurement_head + std::string(words) + " /end MEASUREMENT"), 0) << joined(sink.errors);
        const DescriptionString kept = object("m")->data_text(DescriptionObject::symbol_link_word);
        // A measurement without a link may give a text whose pointer is null, so an empty literal
        // is put in its place before the comparison.
        EXPECT_STREQ(kept.c_str() ? kept.c_str() : "", symbol);
        EXPECT_EQ(joined(sink.warnings), *symbol ? "" : "File '" + m_dir.path().toStdString() +
                                                          "/test.a2l', Line 5: Unexpected token 5\n");
    }
}

// One row for a module body read on its own. The result decides where the message is looked for:
// among the warnings when the read succeeds, among the errors when it fails.
struct ModuleCase {
    const char *name;
    std::string body;
    // 0 where the reader can go on after a warning, -1 where the read ends at the wrong word.
    int result;
    // A text that must be among the warnings (or errors, for result -1).
    const char *message;
};

TEST_F(A2lTest, ModuleCases)
{
    // Two plain literals cannot be joined with a plus at run time, so the head is turned into a
    // std::string first and every row can append to it.
    const std::string head = measurement_head;
    // The rows mark the line between what is tolerated and what is not. A wrong value in a known
    // place, such as a size of 2.5 or the limit "low", is mostly warned of and left unset; a
    // missing name or text, an unknown word or a wrong /end stops the read. A block of an unknown
    // name is skipped as a whole. As an example with numbers, MATRIX_DIM 2 3 1 means 6 elements:
    // ARRAY_SIZE 6 passes silently, while 5 gives the mismatch warning and the file is still read.
    const ModuleCase cases[] = {
        {"matrix fits array size", head + "MATRIX_DIM 2 3 1 ARRAY_SIZE 6 /end MEASUREMENT", 0, nullptr},
        {"matrix against array size", head + "MATRIX_DIM 2 3 1 ARRAY_SIZE 5 /end MEASUREMENT", 0,
         "Array-size mismatch (5)."},
        {"one matrix size, keyword after it", head + "MATRIX_DIM 5 ECU_ADDRESS 0x10 /end MEASUREMENT", 0, nullptr},
        {"matrix without its sizes", head + "MATRIX_DIM ECU_ADDRESS 0x10 /end MEASUREMENT", 0,
         "Unexpected token 'ECU_ADDRESS'"},
        {"four matrix sizes", head + "MATRIX_DIM 2 3 4 5 /end MEASUREMENT", -1, "Unexpected token 5"},
        // Optional keywords of a measurement and a characteristic that are
        // read past with their parameters.
        {"extended limits in a measurement",
         head + "EXTENDED_LIMITS -10 300.5 DISPLAY_IDENTIFIER m_display /end MEASUREMENT", 0, nullptr},
        {"map list block in a characteristic",
         "/begin CHARACTERISTIC c \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1 /begin MAP_LIST a b /end MAP_LIST"
         " STEP_SIZE 1 /end CHARACTERISTIC",
         0, nullptr},
        {"extended limit beyond a double", head + "EXTENDED_LIMITS 0 1e400 /end MEASUREMENT", -1,
         "Number 1e400 out of range"},
        {"unknown data type", "/begin MEASUREMENT m \"\" UBYTEX NO_COMPU_METHOD 0 0 0 255 /end MEASUREMENT", -1,
         "Unexpected token 'UBYTEX'"},
        {"bad limits", "/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 low \"high\" /end MEASUREMENT", 0,
         "Unexpected type for upper limit."},
        {"bad lower limit", "/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 low 255 /end MEASUREMENT", 0,
         "Unexpected type for lower limit."},
        {"unknown layout", head + "LAYOUT DIAGONAL /end MEASUREMENT", 0, "Unexpected LAYOUT 'DIAGONAL'"},
        {"array size that is no integer", head + "ARRAY_SIZE 2.5 /end MEASUREMENT", 0, "Unexpected token 2.500000"},
        {"unknown block skipped",
         "/begin TYPEDEF_STRUCTURE T \"\" 4 /begin STRUCTURE_COMPONENT c m 0 /end STRUCTURE_COMPONENT"
         " /end TYPEDEF_STRUCTURE\n" +
             head + "/end MEASUREMENT",
         0, "Block 'TYPEDEF_STRUCTURE' skipped"},
        // Any word names a block that is skipped, a keyword read elsewhere
        // or /begin itself; a number or a character names none.
        {"block of a word read elsewhere", "/begin ANNOTATION ANNOTATION_LABEL \"l\" /end ANNOTATION", 0,
         "Block 'ANNOTATION' skipped"},
        {"block named /begin", "/begin /begin x /end /begin", 0, "Block '/begin' skipped"},
        {"block named by a number", "/begin 5 /end 5", -1, "Unexpected token 5"},
        {"block named by a lone minus", "/begin - /end MODULE", -1, "Unexpected token t=-1"},
        {"unknown block closed wrongly", "/begin INSTANCE i \"\" T 0 /end BLOB", -1,
         "Keyword 'INSTANCE' expected after /end (IGN)"},
        {"unknown block closed by a keyword", "/begin INSTANCE i /end FUNCTION", -1,
         "Keyword 'INSTANCE' expected after /end (IGN)"},
        {"block of a word read elsewhere closed wrongly", "/begin ANNOTATION x /end FUNCTION", -1,
         "Keyword 'ANNOTATION' expected after /end (IGN)"},
        // A2ML is read past up to the first /end, which must close it; a
        // number beyond a double in it ends the read there.
        {"A2ML closed by another /end", "/begin A2ML struct x;", -1, "Keyword 'A2ML' expected after /end"},
        {"A2ML with a number beyond a double", "/begin A2ML 1e400 /end A2ML STRAY", -1, "Number 1e400 out of range"},
        {"unknown word in a module", "STRAY 1", -1, "Unexpected token 'STRAY'"},
        {"stray character in a module", "{ }", -1, "Unexpected token t=123"},
        {"unknown word in a measurement", head + "ADDRESS_TYPE PLONG /end MEASUREMENT", -1,
         "Unexpected token 'ADDRESS_TYPE'"},
        {"wrong end keyword", head + "/end CHARACTERISTIC", -1, "Keyword 'MEASUREMENT' expected after /end"},
        {"include without a name", "/include Name", -1, "Filename expected"},
        {"missing include", "/include \"nowhere.a2l\"", 0, "Included file 'nowhere.a2l' not read"},
        {"storage type", "/begin CHARACTERISTIC c \"\" SCALAR 0 RL 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC", 0,
         "Unexpected storage type 'SCALAR'."},
        {"characteristic's record layout that is no name",
         "/begin CHARACTERISTIC c \"\" VALUE 0 \"RL\" 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC", -1,
         "Unexpected token \"RL\""},
        {"address that is no number", head + "ECU_ADDRESS high /end MEASUREMENT", 0, "Unexpected token 'high'"},
        {"compu table of strings", "/begin COMPU_VTAB T \"\" TAB_VERB 2 0 \"a\" one \"b\" /end COMPU_VTAB", -1,
         "Double or integer value expected"},
        {"compu table count", "/begin COMPU_TAB T \"\" TAB_INTP two 0 1 /end COMPU_TAB", -1,
         "Integer value (element count) expected"},
        // The unit read so far is let go (a sanitizer build sees a leak), and
        // the words after the one missed are not read on as a whole unit.
        {"unit without its name", "/begin UNIT \"u\" \"long\" \"x\" DERIVED /end UNIT", -1, "Identifier expected"},
        {"unit without its long name", "/begin UNIT u 1 \"x\" DERIVED /end UNIT", -1, "String expected"},
        {"unit without its display text", "/begin UNIT u \"long\" 1 DERIVED /end UNIT", -1, "String expected"},
        {"unit without its type", "/begin UNIT u \"long\" \"x\" 1 /end UNIT", -1, "Identifier expected"},
        {"alignment of zero", "/begin MOD_COMMON \"\" ALIGNMENT_WORD 0 /end MOD_COMMON", 0, "Unexpected token 0"},
        // The number before it leaves its integer in the token: a real is no alignment.
        {"alignment that is no whole number", "/begin MOD_COMMON \"\" ALIGNMENT_WORD 4 ALIGNMENT_LONG 2.5 /end MOD_COMMON",
         0, "Unexpected token 2.5"},
        // A block whose head lacks a word ends the read with the word it wanted.
        {"record layout without its name",
         "/begin RECORD_LAYOUT 5 FNC_VALUES 1 UBYTE ROW_DIR DIRECT /end RECORD_LAYOUT", -1, "Identifier expected"},
        {"conversion without its name", "/begin COMPU_METHOD \"C\" \"\" IDENTICAL \"%d\" \"\" /end COMPU_METHOD", -1,
         "Identifier expected"},
        {"conversion without its long name", "/begin COMPU_METHOD C x IDENTICAL \"%d\" \"\" /end COMPU_METHOD", -1,
         "String expected"},
        {"conversion's format and unit written bare", "/begin COMPU_METHOD C \"\" IDENTICAL %8.3 rpm /end COMPU_METHOD",
         0, nullptr},
        {"conversion's unit that is no name",
         "/begin COMPU_METHOD C \"\" IDENTICAL \"%d\" \"\" REF_UNIT \"u\" /end COMPU_METHOD", -1,
         "Identifier expected"},
        {"conversion's table that is no name",
         "/begin COMPU_METHOD C \"\" TAB_VERB \"%d\" \"\" COMPU_TAB_REF \"T\" /end COMPU_METHOD", -1,
         "Identifier expected"},
        {"unknown word in a conversion", "/begin COMPU_METHOD C \"\" IDENTICAL \"%d\" \"\" STRAY 1 /end COMPU_METHOD", -1,
         "Unexpected token 'STRAY'"},
        {"block other than a formula in a conversion",
         "/begin COMPU_METHOD C \"\" FORM \"%d\" \"\" /begin ANNOTATION /end ANNOTATION /end COMPU_METHOD", -1,
         "Unexpected token 'ANNOTATION'"},
        {"coefficient that is no number",
         "/begin COMPU_METHOD C \"\" RAT_FUNC \"%d\" \"\" COEFFS 0 1 x 0 0 1 /end COMPU_METHOD", 0,
         "Unexpected token 'x'"},
        {"formula without its text",
         "/begin COMPU_METHOD C \"\" FORM \"%d\" \"\" /begin FORMULA FORMULA_INV \"y\" /end FORMULA /end COMPU_METHOD", 0,
         nullptr},
        {"inverse formula without its text",
         "/begin COMPU_METHOD C \"\" FORM \"%d\" \"\" /begin FORMULA \"x\" FORMULA_INV y /end FORMULA /end "
         "COMPU_METHOD",
         -1, "String expected"},
        {"table without its name", "/begin COMPU_TAB \"T\" \"\" TAB_INTP 1 0 1 /end COMPU_TAB", -1,
         "Identifier expected"},
        {"table without its long name", "/begin COMPU_VTAB V x TAB_VERB 1 0 \"a\" /end COMPU_VTAB", -1,
         "String expected"},
        {"table value that is no number", "/begin COMPU_TAB T \"\" TAB_INTP 1 0 \"a\" /end COMPU_TAB", -1,
         "Double or integer value expected"},
        {"text table value that is no text", "/begin COMPU_VTAB V \"\" TAB_VERB 1 0 1 /end COMPU_VTAB", -1,
         "String value expected"},
        {"range table's upper end that is no number",
         "/begin COMPU_VTAB_RANGE R \"\" 1 0 x \"a\" /end COMPU_VTAB_RANGE", -1, "Double or integer value expected"},
        {"text table default that is no text",
         "/begin COMPU_VTAB V \"\" TAB_VERB 1 0 \"a\" DEFAULT_VALUE 1 /end COMPU_VTAB", -1, "String expected"},
        // Only a text table's default must be a text.
        {"range table default that is a number",
         "/begin COMPU_VTAB_RANGE R \"\" 1 0 1 \"a\" DEFAULT_VALUE 1 /end COMPU_VTAB_RANGE", 0, nullptr},
        {"module parameters without their comment", "/begin MOD_PAR VERSION \"v\" /end MOD_PAR", -1, "String expected"},
        {"module defaults without their comment", "/begin MOD_COMMON BYTE_ORDER MSB_LAST /end MOD_COMMON", -1,
         "String expected"},
        {"memory segment with a word after its numbers",
         "/begin MOD_PAR \"\" /begin MEMORY_SEGMENT S \"\" DATA FLASH INTERN 0 1 -1 -1 -1 -1 -1 stray"
         " /end MEMORY_SEGMENT /end MOD_PAR",
         -1, "Unexpected token 'stray'"},
        {"memory segment with a block other than IF_DATA",
         "/begin MOD_PAR \"\" /begin MEMORY_SEGMENT S \"\" DATA FLASH INTERN 0 1 -1 -1 -1 -1 -1"
         " /begin ANNOTATION /end ANNOTATION /end MEMORY_SEGMENT /end MOD_PAR",
         -1, "Unexpected token 'ANNOTATION'"},
        {"module parameters with a block other than a segment or a calibration method",
         "/begin MOD_PAR \"\" /begin ANNOTATION /end ANNOTATION /end MOD_PAR", -1, "Unexpected token 'ANNOTATION'"},
        {"memory segment without its long name",
         "/begin MOD_PAR \"\" /begin MEMORY_SEGMENT S x DATA FLASH INTERN 0 1 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT"
         " /end MOD_PAR",
         -1, "String expected"},
        {"measurement without its name", "/begin MEASUREMENT \"m\" \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT",
         -1, "Identifier expected"},
        {"measurement's conversion that is no name", "/begin MEASUREMENT m \"\" UBYTE \"C\" 0 0 0 1 /end MEASUREMENT",
         -1, "Identifier expected"},
        {"characteristic without its long name",
         "/begin CHARACTERISTIC c x VALUE 0 RL 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC", -1, "String expected"},
        {"function without its name", "/begin FUNCTION \"F\" \"\" /end FUNCTION", -1, "Identifier expected"},
        // The 16-bit float's words are no keywords of the tables: they are
        // taken from identifiers only, never from a quoted text.
        {"quoted data type", "/begin MEASUREMENT m \"\" \"FLOAT16_IEEE\" NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT", -1,
         "Unexpected token \"FLOAT16_IEEE\""},
        {"quoted element type",
         "/begin RECORD_LAYOUT L IDENTIFICATION 1 \"FLOAT16_IEEE\" FNC_VALUES 2 UBYTE ROW_DIR DIRECT /end "
         "RECORD_LAYOUT\n"
         "/begin CHARACTERISTIC c \"\" VALUE 0x1000 L 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC",
         0, "'L' puts an element of no known size before FNC_VALUES"},
        {"quoted alignment word", "/begin MOD_COMMON \"\" \"ALIGNMENT_FLOAT16_IEEE\" 2 /end MOD_COMMON", -1,
         "Unexpected token \"ALIGNMENT_FLOAT16_IEEE\""},
        {"frame with its measurements and an interface's data",
         "/begin FRAME F \"\" 1 2 FRAME_MEASUREMENT a b /begin IF_DATA CANAPE 1 /end IF_DATA /end FRAME", 0, nullptr},
        {"frame with a block other than IF_DATA", "/begin FRAME F \"\" 1 2 /begin ANNOTATION /end ANNOTATION /end FRAME",
         -1, "Unexpected token 'ANNOTATION'"},
        {"user rights with a reference group",
         "/begin USER_RIGHTS u READ_ONLY /begin REF_GROUP g h /end REF_GROUP"
         " /end USER_RIGHTS",
         0, nullptr},
        {"user rights with a block other than a reference group",
         "/begin USER_RIGHTS u /begin ANNOTATION /end ANNOTATION /end USER_RIGHTS", -1, "Unexpected token 'ANNOTATION'"},
        {"user rights with a stray word", "/begin USER_RIGHTS u STRAY /end USER_RIGHTS", -1, "Unexpected token 'STRAY'"},
        {"annotation with its origin", head + "/begin ANNOTATION ANNOTATION_ORIGIN \"o\" /end ANNOTATION /end MEASUREMENT", 0,
         nullptr},
        {"annotation with a block other than its text",
         head + "/begin ANNOTATION /begin FORMULA /end FORMULA /end ANNOTATION /end MEASUREMENT", -1,
         "Unexpected token 'FORMULA'"},
        {"bit operation shifting left", head + "/begin BIT_OPERATION LEFT_SHIFT 4 /end BIT_OPERATION /end MEASUREMENT", 0,
         nullptr},
        {"bit operation with a stray word", head + "/begin BIT_OPERATION STRAY /end BIT_OPERATION /end MEASUREMENT", -1,
         "Unexpected token 'STRAY'"},
        {"annotation with a stray word", head + "/begin ANNOTATION STRAY /end ANNOTATION /end MEASUREMENT", -1,
         "Unexpected token 'STRAY'"},
        {"reference group closed wrongly", "/begin USER_RIGHTS u /begin REF_GROUP g /end GROUP /end USER_RIGHTS", -1,
         "Keyword 'REF_GROUP' expected after /end"},
    };
    for (const ModuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        sink.warnings.clear();
        sink.errors.clear();
        // The errors are attached to this check because an unexpected failure would otherwise show
        // only the two numbers.
        EXPECT_EQ(read_module(c.body), c.result) << joined(sink.errors);
        if (c.message) {
            EXPECT_NE(joined(c.result ? sink.errors : sink.warnings).find(c.message), std::string::npos)
                << joined(sink.warnings) << joined(sink.errors);
            // A read that fails reports where it failed, and nothing after.
            if (c.result) {
                EXPECT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
            }
        } else {
            // A row without a message is a claim of silence: neither a warning nor an error may
            // appear, so a block that is read past must not be reported as skipped.
            EXPECT_TRUE(sink.warnings.empty() && sink.errors.empty()) << joined(sink.warnings) << joined(sink.errors);
        }
    }
}

TEST_F(A2lTest, StoresNothingWhereANumberWasNotGiven)
{
    // The limit before it must not become the address, nor a stale integer the size.
    ASSERT_EQ(read_module(std::string(measurement_head) +
                          "ECU_ADDRESS high BIT_MASK mask /end MEASUREMENT\n"
                          "/begin MOD_PAR \"\" /begin MEMORY_SEGMENT S \"\" DATA FLASH INTERN start size -1 -1 -1 -1 -1"
                          " /end MEMORY_SEGMENT /end MOD_PAR"),
              0);
    DescriptionObject *m = object("m");
    // The address stays null, which is different from an address of 0. Code that uses it can thus
    // tell that none was given.
    EXPECT_EQ(m->data_ref(DescriptionObject::address_word), nullptr);
    EXPECT_EQ(m->data_type()->data_ref(DescriptionDataType::bit_mask_word), nullptr);
    auto *segment = static_cast<DescriptionMemorySegment *>(
        module()->data_list(DescriptionLayer::memory_segments_word)->first());
    // Neither start nor size is a number, and both places stay empty, though the segment itself is
    // kept with its name.
    EXPECT_EQ(segment->address(), nullptr);
    EXPECT_EQ(segment->size(), nullptr);
    // One warning for each of the four words that are no numbers: high, mask, start and size.
    EXPECT_EQ(sink.warnings.size(), 4u) << joined(sink.warnings);

    // Module parameters that are texts keep nothing written bare.
    ASSERT_EQ(read_module("/begin MOD_PAR \"\" VERSION 5 EPK epk ECU 1.5 /end MOD_PAR"), 0) << joined(sink.errors);
    // The values of MOD_PAR lie in one parameter set at reference 2 of the module, under names
    // that begin with "mod_par/". A value that was refused has no entry, so find gives null for
    // it.
    auto *params = static_cast<DescriptionParamSet *>(module()->data_ref(2));
    for (const char *name : {"mod_par/version", "mod_par/epk", "mod_par/ecu"})
        EXPECT_EQ(params->find(name), nullptr) << name;

    // Half a line is no mapping: neither half is kept.
    for (const char *coefficients : {"2 x", "x 2"}) {
        SCOPED_TRACE(coefficients);
        ASSERT_EQ(read_module(std::string("/begin COMPU_METHOD L \"\" LINEAR \"%d\" \"\" COEFFS_LINEAR ") + coefficients +
                              " /end COMPU_METHOD"),
                  0);
        // The list is not made at all when one of the two numbers is wrong. A list with the one
        // good number in it would be taken for a complete conversion.
        EXPECT_EQ(conversion("L")->data_list(DescriptionConversion::numerators_word), nullptr);
    }
}

// A number out of range for its place is an error naming its line and the
// number as written; nothing is stored for it and the read ends with -1.
TEST_F(A2lTest, NumbersOutOfRangeAreErrors)
{
    // Unlike a word of the wrong kind, a number that cannot be stored ends the read. Going on
    // would mean using a wrapped address or an infinite limit without the user knowing. Several
    // bodies put a line feed before the number or a stray word after it: the first checks the line
    // in the message, the second that nothing further was read, since it would add another error.
    const struct {
        const char *what;
        std::string body;
        const char *error;
        int unset_word; // of the measurement m, -1 for none
    } cases[] = {
        {"address beyond 32 bits", std::string(measurement_head) + "ECU_ADDRESS 0x100002000 /end MEASUREMENT",
         "Line 5: Number 0x100002000 out of range", DescriptionObject::address_word},
        {"decimal address beyond 32 bits", std::string(measurement_head) + "ECU_ADDRESS 4294975488 /end MEASUREMENT",
         "Line 5: Number 4294975488 out of range", DescriptionObject::address_word},
        {"limit beyond a double", "/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0\n1e400 /end MEASUREMENT",
         "Line 5: Number 1e400 out of range", DescriptionObject::upper_limit_word},
        {"number beyond a double after /end", std::string(measurement_head) + "/end\n1e400",
         "Line 6: Number 1e400 out of range", -1},
        {"negative segment size",
         "/begin MOD_PAR \"\" /begin MEMORY_SEGMENT S \"\" DATA FLASH INTERN 0x1000\n-16 -1 -1 -1 -1 -1"
         " /end MEMORY_SEGMENT /end MOD_PAR",
         "Line 5: Number -16 out of range", -1},
        {"text table value beyond 32 bits",
         "/begin COMPU_VTAB T \"\" TAB_VERB 2 -1e12 \"far\" 1 \"one\" /end COMPU_VTAB", "Line 4: Number -1e12 out of range",
         -1},
        // A coefficient the lexer refuses fails the read; the reader does not
        // go on with another conversion as if the file were whole.
        {"coefficient beyond a double", "/begin COMPU_METHOD CM \"\" RAT_FUNC \"%4.2\" \"\"\nCOEFFS 0 1 1e400 0 0 1 /end COMPU_METHOD",
         "Line 5: Number 1e400 out of range", -1},
        {"table type word beyond a double", "/begin COMPU_TAB T \"\" 1e400 x /end COMPU_TAB",
         "Line 4: Number 1e400 out of range", -1},
        {"linear factor beyond a double",
         "/begin COMPU_METHOD CM \"\" LINEAR \"%4.2\" \"\"\nCOEFFS_LINEAR 1e400 0 /end COMPU_METHOD",
         "Line 5: Number 1e400 out of range", -1},
        // Module parameters: the word after the number is not read on.
        {"module version beyond a double", "/begin MOD_PAR \"\" VERSION\n1e400 STRAY /end MOD_PAR",
         "Line 5: Number 1e400 out of range", -1},
        {"EPK address beyond a double", "/begin MOD_PAR \"\" ADDR_EPK\n1e400 STRAY /end MOD_PAR",
         "Line 5: Number 1e400 out of range", -1},
        {"group name beyond a double", "/begin GROUP\n1e400 \"\" /end GROUP STRAY", "Line 5: Number 1e400 out of range", -1},
        {"dependent characteristic's formula beyond a double",
         "/begin CHARACTERISTIC c \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1 /begin DEPENDENT_CHARACTERISTIC\n1e400 a"
         " /end DEPENDENT_CHARACTERISTIC STRAY /end CHARACTERISTIC",
         "Line 5: Number 1e400 out of range", -1},
        {"frame name beyond a double", "/begin FRAME\n1e400 \"\" 1 2 /end FRAME STRAY", "Line 5: Number 1e400 out of range",
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sink.errors.clear();
        sink.warnings.clear();
        EXPECT_EQ(read_module(c.body), -1);
        ASSERT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
        EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
        EXPECT_NE(sink.errors[0].find(c.error), std::string::npos) << sink.errors[0];
        if (c.unset_word >= 0) {
            // The measurement itself is in the module although the read failed inside it. Only the
            // word whose number was refused stays empty.
            ASSERT_NE(object("m"), nullptr);
            EXPECT_EQ(object("m")->data_ref(c.unset_word), nullptr);
        }
        // Of these cases only the one with the size of -16 makes a segment. Its address was fine
        // and the size was refused, so the size must be null rather than a huge number.
        if (DescriptionList *segments = module()->data_list(DescriptionLayer::memory_segments_word)) {
            EXPECT_EQ(static_cast<DescriptionMemorySegment *>(segments->first())->size(), nullptr);
        }
    }
}

TEST_F(A2lTest, ModParAndMemorySegments)
{
    // Here every text is quoted and every number fits, so this is the counterpart to the refused
    // forms above: the same names in the parameter set now have values. The interface data and the
    // calibration method inside the block are read past.
    ASSERT_EQ(read_module("/begin MOD_PAR \"comment\" VERSION \"1.0\" ADDR_EPK 0x80000000 EPK \"EPK_1\" ECU \"Engine\"\n"
                          "  SUPPLIER \"s\" SYSTEM_CONSTANT \"c\" \"1\"\n"
                          "  /begin MEMORY_SEGMENT Cal \"cal page\" DATA FLASH EXTERN 0x80010000 0x1000 -1 -1 -1 -1 -1\n"
                          "    /begin IF_DATA XCP /begin SEGMENT 1 2 0 0 0 /end SEGMENT /end IF_DATA\n"
                          "  /end MEMORY_SEGMENT\n"
                          "  /begin CALIBRATION_METHOD \"InCircuit\" 2 /begin CALIBRATION_HANDLE 0 /end CALIBRATION_HANDLE"
                          " /end CALIBRATION_METHOD\n"
                          "/end MOD_PAR"),
              0)
        << joined(sink.errors);
    auto *params = static_cast<DescriptionParamSet *>(module()->data_ref(2));
    ASSERT_TRUE(params);
    EXPECT_STREQ(params->find("mod_par/version")->string_value().c_str(), "1.0");
    // The address of the EPK lies in the upper half of the 32-bit space and is negative as a
    // signed value, hence the cast.
    EXPECT_EQ(uint32_t(params->find("mod_par/addr_epk")->int_value()), 0x80000000u);
    EXPECT_STREQ(params->find("mod_par/epk")->string_value().c_str(), "EPK_1");
    EXPECT_STREQ(params->find("mod_par/ecu")->string_value().c_str(), "Engine");
    auto *segment = static_cast<DescriptionMemorySegment *>(
        module()->data_list(DescriptionLayer::memory_segments_word)->first());
    EXPECT_STREQ(segment->name().c_str(), "Cal");
    EXPECT_STREQ(segment->long_name().c_str(), "cal page");
    // The three words are, in this order, the memory type (5 for FLASH), the attribute (2 for
    // EXTERN) and the segment type (4 for DATA). This is not the order of the file, which gives
    // the segment type first.
    EXPECT_EQ(segment->data_word(0), 5);
    EXPECT_EQ(segment->data_word(1), 2);
    EXPECT_EQ(segment->data_word(2), 4);
    EXPECT_EQ(uint32_t(static_cast<DescriptionValue *>(segment->address())->int_value()), 0x80010000u);
    EXPECT_EQ(static_cast<DescriptionValue *>(segment->size())->int_value(), 0x1000);

    // An address is a bit pattern: written negative it is the top of the
    // 32-bit space, where only a size written so is out of range.
    ASSERT_EQ(read_module("/begin MOD_PAR \"\" /begin MEMORY_SEGMENT S \"\" DATA FLASH INTERN -16 16 -1 -1 -1 -1 -1"
                          " /end MEMORY_SEGMENT /end MOD_PAR"),
              0)
        << joined(sink.errors);
    segment =
        static_cast<DescriptionMemorySegment *>(module()->data_list(DescriptionLayer::memory_segments_word)->first());
    // -16 as a 32-bit pattern is 0xFFFFFFF0, the last sixteen bytes of the address space, and the
    // segment's size of 16 fills them exactly.
    EXPECT_EQ(uint32_t(static_cast<DescriptionValue *>(segment->address())->int_value()), 0xFFFFFFF0u);

    // Each memory type word gives its code, 1 to 6 in this order.
    std::string segments;
    for (const char *type : {"RAM", "ROM", "EPROM", "EEPROM", "FLASH", "REGISTER"})
        segments += std::string("/begin MEMORY_SEGMENT seg_") + type + " \"\" DATA " + type +
            " INTERN 0 1 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n";
    ASSERT_EQ(read_module("/begin MOD_PAR \"\"\n" + segments + "/end MOD_PAR"), 0) << joined(sink.errors);
    EXPECT_EQ(joined(sink.warnings), "");
    // The segments come back in the order of the file, so the expected code can simply count up
    // along with the iterator.
    DescriptionListIterator listed(module()->data_list(DescriptionLayer::memory_segments_word));
    int32_t memory_type = 1;
    for (DescriptionNode *typed = listed.first(); typed; typed = listed.next(), ++memory_type) {
        SCOPED_TRACE(typed->name().c_str());
        EXPECT_EQ(typed->data_word(0), memory_type);
        EXPECT_EQ(typed->data_word(1), 1) << "INTERN";
    }
    // The counter ends one past the last code. With an empty list the loop would not run and the
    // counter would still be 1, so this also proves that all six segments were there.
    EXPECT_EQ(memory_type, 7);

    // A second MOD_PAR block of a module adds to the first's values.
    ASSERT_EQ(read_module("/begin MOD_PAR \"\" VERSION \"1.0\" /end MOD_PAR\n/begin MOD_PAR \"\" EPK \"EPK_2\" /end MOD_PAR"),
              0)
        << joined(sink.errors);
    // The set is fetched again, because the pointer taken earlier belongs to the tree of an
    // earlier read.
    params = static_cast<DescriptionParamSet *>(module()->data_ref(2));
    EXPECT_STREQ(params->find("mod_par/version")->string_value().c_str(), "1.0");
    EXPECT_STREQ(params->find("mod_par/epk")->string_value().c_str(), "EPK_2");
}

// The coefficients a to f describe the raw value y from the physical value x as y = (axx + bx + c)
// / (dxx + ex + f). A master needs the other direction, x from y, so the reader stores the inverse
// as two polynomials in y where it can find one.
struct CoeffsCase {
    // The six numbers as the file writes them, a first. The test also parses this text itself, to
    // compare the function kept beside the inverse.
    const char *coeffs;
    // The inverse's numerator, highest power first: {1, -3} is y - 3. It is empty where no inverse
    // is found.
    std::vector<double> numerator;
    // The inverse's denominator in the same order: {2, 0} is 2y and {2} is the constant 2.
    std::vector<double> denominator;
    // Whether the reader must say that it found no inverse; the read itself succeeds either way.
    bool warned;
};

TEST_F(A2lTest, CoeffsAreStoredAsTheInverse)
{
    // Two rows worked through. For 0 0 4 0 2 3 the function is y = 4 / (2x + 3), so 2xy = 4 - 3y
    // and x = (-3y + 4) / (2y), stored as {-3, 4} and {2, 0}. For 0 2 4 0 3 0 it is y = (2x + 4) /
    // (3x), so x(3y - 2) = 4 and x = 4 / (3y - 2), stored as {4} and {3, -2}.
    const CoeffsCase cases[] = {
        {"0 1 0 0 0 1", {1, 0}, {1}, false},   // the identity
        {"0 2 3 0 0 1", {1, -3}, {2}, false},  // y = 2x + 3: x = (y - 3) / 2
        {"0 0 4 0 2 3", {-3, 4}, {2, 0}, false},
        {"0 2 4 0 3 0", {4}, {3, -2}, false},
        {"1 0 0 0 0 1", {}, {}, true},
        // With a, d or f not zero there is no inverse of the forms above,
        // even where the other coefficients alone would give one.
        {"0 1 0 1 0 1", {}, {}, true},
        {"1 0 0 0 1 0", {}, {}, true},
        {"0 0 4 1 2 0", {}, {}, true},
        {"0 2 4 0 3 1", {}, {}, true},
    };
    for (const CoeffsCase &c : cases) {
        SCOPED_TRACE(c.coeffs);
        sink.warnings.clear();
        ASSERT_EQ(read_module(std::string("/begin COMPU_METHOD CM \"\" RAT_FUNC \"%4.2\" \"\" COEFFS ") + c.coeffs +
                              " /end COMPU_METHOD"),
                  0);
        DescriptionConversion *cm = conversion("CM");
        // The conversion is rational also where no inverse was found, so its type alone does not
        // say that raw values can be converted.
        EXPECT_EQ(cm->conversion_type(), DescriptionConversion::rational);
        EXPECT_EQ(values(cm->data_list(DescriptionConversion::numerators_word)), c.numerator);
        EXPECT_EQ(values(cm->data_list(DescriptionConversion::denominators_word)), c.denominator);
        // The warning names the conversion. The equality with the flag checks both directions: it
        // must be there where no inverse exists and must be absent for the others.
        EXPECT_EQ(joined(sink.warnings).find("Unable to compute inverse function in conversion 'CM'") != std::string::npos,
                  c.warned);
        // The function itself is kept as written, for the calibration side.
        DescriptionRationalFunction function;
        ASSERT_TRUE(cm->rational_function(function));
        // The text of the case is parsed a second time with the C library, so the expected six
        // numbers do not depend on the importer's own lexer.
        double written[6];
        ASSERT_EQ(std::sscanf(c.coeffs, "%lf %lf %lf %lf %lf %lf", &written[0], &written[1], &written[2], &written[3],
                              &written[4], &written[5]),
                  6);
        EXPECT_EQ((std::vector<double>{function.a, function.b, function.c, function.d, function.e, function.f}),
                  std::vector<double>(std::begin(written), std::end(written)));
    }
    // A coefficient that is no number is kept as 0, the rest in their places.
    ASSERT_EQ(read_module("/begin COMPU_METHOD CM \"\" RAT_FUNC \"%4.2\" \"\" COEFFS 0 2 x 0 0 5 /end COMPU_METHOD"),
              0);
    DescriptionRationalFunction function;
    ASSERT_TRUE(conversion("CM")->rational_function(function));
    EXPECT_EQ((std::vector<double>{function.a, function.b, function.c, function.d, function.e, function.f}),
              (std::vector<double>{0, 2, 0, 0, 0, 5}));
    // With c taken as 0 the function is y = 2x / 5, and its inverse x = 5y / 2 has the numerator
    // {5, 0}. A coefficient that was dropped instead of zeroed would shift the 5 into another
    // place and give a different formula.
    EXPECT_EQ(values(conversion("CM")->data_list(DescriptionConversion::numerators_word)), (std::vector<double>{5, 0}));
}

// Each conversion word of the standard gives its kind of conversion; a word
// that names none is reported and leaves the kind open.
TEST_F(A2lTest, EveryConversionWordGivesItsKind)
{
    // TAB_NOINTP and TAB_VERB share one kind, since both take a row as it stands; only TAB_INTP
    // interpolates. CURVE is a word the format uses for a characteristic, so it is known to the
    // lexer's tables and yet names no conversion.
    const std::pair<const char *, int32_t> kinds[] = {
        {"IDENTICAL", DescriptionConversion::identity}, {"RAT_FUNC", DescriptionConversion::rational},
        {"LINEAR", DescriptionConversion::linear},      {"TAB_NOINTP", DescriptionConversion::table},
        {"TAB_VERB", DescriptionConversion::table},     {"FORM", DescriptionConversion::formula},
        {"TAB_INTP", DescriptionConversion::interpolation}, {"CURVE", 0}};
    for (const auto &[word, kind] : kinds) {
        SCOPED_TRACE(word);
        sink.warnings.clear();
        ASSERT_EQ(read_module(std::string("/begin COMPU_METHOD C \"\" ") + word + " \"%d\" \"\" /end COMPU_METHOD"), 0)
            << joined(sink.errors);
        EXPECT_EQ(conversion("C")->data_word(0), kind);
        EXPECT_EQ(joined(sink.warnings).find("Unexpected token 'CURVE'") != std::string::npos, kind == 0)
            << joined(sink.warnings);
    }
}

TEST_F(A2lTest, TablesFormulasAndReferences)
{
    // The conversion refers to a table and a unit that the file defines only afterwards, so both
    // links begin as placeholders. The test looks at them before and after resolve_references,
    // which is the call that turns names into nodes.
    ASSERT_EQ(read_module("/begin COMPU_METHOD Gear \"\" TAB_VERB \"%d\" \"\" COMPU_TAB_REF Gears REF_UNIT rpm\n"
                          "  /begin FORMULA \"X1\" FORMULA_INV \"X1\" /end FORMULA /end COMPU_METHOD\n"
                          "/begin COMPU_VTAB Gears \"\" TAB_VERB 2 0 \"N\" 1.6 \"1st\" DEFAULT_VALUE \"?\" /end COMPU_VTAB\n"
                          "/begin COMPU_TAB Curve \"\" TAB_INTP 2 0 0.5 10 20 /end COMPU_TAB\n"
                          "/begin COMPU_VTAB_RANGE Ranges \"\" 1 0 9.5 \"low\" /end COMPU_VTAB_RANGE\n"
                          "/begin UNIT rpm \"revolutions\" \"1/min\" DERIVED REF_UNIT Hz /end UNIT"),
              0)
        << joined(sink.errors);
    DescriptionConversion *gear = conversion("Gear");
    // Tables live in the same list as the conversions, under a name with the prefix "TAB::". A
    // conversion and a table may therefore have the same name in the file without one hiding the
    // other.
    DescriptionConversion *gears = conversion("TAB::Gears");
    ASSERT_TRUE(gears);
    DescriptionNode *forward = gear->data_ref(DescriptionConversion::sub_conversion_word);
    EXPECT_TRUE(forward->is_placeholder()) << "the table is defined later";
    EXPECT_STREQ(forward->name().c_str(), "TAB::Gears");
    DescriptionNode *unit = gear->data_ref(DescriptionConversion::unit_word);
    EXPECT_TRUE(unit->is_placeholder());
    EXPECT_STREQ(unit->name().c_str(), "rpm");

    // Picks one row of a table by its index; rows keep the order of the file.
    auto scale = [](DescriptionConversion *table, int index) {
        return static_cast<DescriptionScale *>(table->data_list(DescriptionConversion::scales_word)->at(index));
    };
    EXPECT_EQ(gears->conversion_type(), DescriptionConversion::table);
    EXPECT_EQ(scale(gears, 1)->lower_limit().int_value(), 2) << "1.6 rounds to 2";
    // A row of a text table matches a single number, so its two limits are equal and both must
    // belong to the range. With an open end on either side the row would match nothing.
    EXPECT_TRUE(scale(gears, 1)->lower_closed() && scale(gears, 1)->upper_closed());
    EXPECT_STREQ(scale(gears, 1)->value().string_value().c_str(), "1st");
    EXPECT_EQ(scale(conversion("TAB::Curve"), 1)->value().double_value(), 20.0);
    EXPECT_EQ(scale(conversion("TAB::Ranges"), 0)->upper_limit().double_value(), 9.5);

    // From here on the references lead to the real nodes. The two placeholder pointers taken above
    // are not used again after this call.
    m_workspace->resolve_references();
    // The same node must be found, not a copy, so a change to the table would be seen through the
    // conversion.
    EXPECT_EQ(gear->data_ref(DescriptionConversion::sub_conversion_word), gears);
    EXPECT_STREQ(static_cast<DescriptionUnit *>(gear->data_ref(DescriptionConversion::unit_word))->data().c_str(),
                 "1/min");
    EXPECT_STREQ(gear->data_ref(DescriptionConversion::unit_word)->long_name().c_str(), "revolutions");
}

// Each table block takes its own type words only: another is reported and
// the table is read all the same.
TEST_F(A2lTest, EachTableBlockTakesItsOwnTypeWords)
{
    const struct
    {
        const char *block, *word;
        // Whether the type word belongs to this block; if not, exactly this word must be named in
        // a warning.
        bool fits;
    } cases[] = {{"COMPU_TAB", "TAB_INTP", true},   {"COMPU_TAB", "TAB_NOINTP", true}, {"COMPU_TAB", "TAB_VERB", false},
                 {"COMPU_VTAB", "TAB_VERB", true},  {"COMPU_VTAB", "TAB_INTP", false}, {"COMPU_VTAB", "TAB_NOINTP", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + c.word);
        sink.warnings.clear();
        // The value has to suit the block, a number for COMPU_TAB and a text for COMPU_VTAB.
        // Otherwise the read would end at the value, and the type word would not be what is
        // tested.
        const std::string value = std::strcmp(c.block, "COMPU_TAB") == 0 ? "5" : "\"five\"";
        ASSERT_EQ(read_module(std::string("/begin ") + c.block + " T \"\" " + c.word + " 1 0 " + value + " /end " +
                              c.block),
                  0)
            << joined(sink.errors);
        EXPECT_EQ(joined(sink.warnings).find(std::string("Unexpected token '") + c.word + "'") != std::string::npos,
                  !c.fits)
            << joined(sink.warnings);
        // The row is there in all six cases, so a wrong type word costs the user a warning but not
        // the table.
        EXPECT_EQ(conversion("TAB::T")->data_list(DescriptionConversion::scales_word)->count(), 1);
    }
}

// A text table's value is the integer nearest to the number written: one
// that rounds into 32 bits is kept at the edges of the range, one that
// rounds beyond is an error and its row is left out. The ends of a range
// table and the results of a number table, integer or real, are theirs.
TEST_F(A2lTest, TableRowsKeepTheirNumbersToTheEdgesOf32Bits)
{
    // The six keys worked through: -2147483648.5 rounds to -2147483649 and is out; -2147483648.4
    // rounds to the lowest integer; -2.5 rounds away from zero to -3; 1.6 gives 2; 2147483647.4
    // gives the highest integer; 2147483647.5 rounds to 2147483648 and is out. Four of the six
    // rows remain.
    EXPECT_EQ(read_module("/begin COMPU_VTAB V \"\" TAB_VERB 6 -2147483648.5 \"below\" -2147483648.4 \"lowest\" -2.5 \"m\""
                          " 1.6 \"n\" 2147483647.4 \"highest\" 2147483647.5 \"above\" /end COMPU_VTAB\n"
                          "/begin COMPU_VTAB_RANGE R \"\" 1 -3 7 \"r\" /end COMPU_VTAB_RANGE\n"
                          "/begin COMPU_TAB T \"\" TAB_NOINTP 2 0.5 -9 1 2.5 /end COMPU_TAB"),
              -1);
    // These two errors do not stop the read: both are reported, and the tables after this one are
    // read as well. Only the result, -1, says at the end that something was left out.
    EXPECT_EQ(sink.errors.size(), 2u) << joined(sink.errors);
    EXPECT_NE(joined(sink.errors).find("Number -2147483648.5 out of range"), std::string::npos) << joined(sink.errors);
    EXPECT_NE(joined(sink.errors).find("Number 2147483647.5 out of range"), std::string::npos) << joined(sink.errors);
    const DescriptionList *rows = conversion("TAB::V")->data_list(DescriptionConversion::scales_word);
    ASSERT_EQ(rows->count(), 4);
    const std::pair<int32_t, const char *> kept[] = {{INT32_MIN, "lowest"}, {-3, "m"}, {2, "n"}, {INT32_MAX, "highest"}};
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const auto *row = static_cast<const DescriptionScale *>(rows->at(index));
        // Both limits are integers holding the rounded key, so a comparison with an integer raw
        // value is exact.
        EXPECT_TRUE(row->lower_limit().is_int() && row->upper_limit().is_int());
        EXPECT_EQ(row->lower_limit().int_value(), kept[index].first);
        EXPECT_EQ(row->upper_limit().int_value(), kept[index].first);
        EXPECT_STREQ(row->value().string_value().c_str(), kept[index].second);
    }
    const auto *range = static_cast<const DescriptionScale *>(
        conversion("TAB::R")->data_list(DescriptionConversion::scales_word)->at(0));
    // A range table keeps its two different ends as they were written, here -3 and 7.
    EXPECT_EQ(range->lower_limit().to_double(), -3.0);
    EXPECT_EQ(range->upper_limit().to_double(), 7.0);
    const auto *number = static_cast<const DescriptionScale *>(
        conversion("TAB::T")->data_list(DescriptionConversion::scales_word)->at(0));
    // A number table's row is one point: both its limits are that number.
    EXPECT_EQ(number->lower_limit().to_double(), 0.5);
    EXPECT_TRUE(number->upper_limit().is_set());
    EXPECT_EQ(number->upper_limit().to_double(), 0.5);
    // The numbers after the count are pairs of key and result: 0.5 gives -9 and 1 gives 2.5. The
    // two rows check an integer and a real result.
    EXPECT_EQ(number->value().to_double(), -9.0);
    const auto *real_result = static_cast<const DescriptionScale *>(
        conversion("TAB::T")->data_list(DescriptionConversion::scales_word)->at(1));
    EXPECT_EQ(real_result->value().to_double(), 2.5);
}

TEST_F(A2lTest, CharacteristicAndForwardRecordLayout)
{
    // The characteristic uses a record layout that follows it in the file. Words and blocks that
    // are read past stand between the ones that are kept, so the flags are found only if each of
    // the others takes exactly its own values.
    ASSERT_EQ(read_module("/begin MOD_COMMON \"\" BYTE_ORDER LITTLE_ENDIAN /end MOD_COMMON\n"
                          "/begin CHARACTERISTIC Map \"a map\" MAP 0x4000 Layout 0 NO_COMPU_METHOD 0 100\n"
                          "  MATRIX_DIM 4 4 READ_ONLY GUARD_RAILS EXTENDED_LIMITS 0 200 MAP_LIST a b\n"
                          "  /begin AXIS_DESCR STD_AXIS x NO_COMPU_METHOD 4 0 10 /begin ANNOTATION /end ANNOTATION"
                          " /end AXIS_DESCR\n"
                          "  /begin DEPENDENT_CHARACTERISTIC \"X1+1\" Other /end DEPENDENT_CHARACTERISTIC\n"
                          "  /begin IF_DATA CANAPE_EXT 100 /end IF_DATA\n"
                          "/end CHARACTERISTIC\n"
                          "/begin RECORD_LAYOUT Layout FNC_VALUES 1 SWORD COLUMN_DIR DIRECT ALIGNMENT_WORD 2"
                          " AXIS_PTS_X 2 UWORD INDEX_INCR DIRECT /end RECORD_LAYOUT"),
              0)
        << joined(sink.errors);
    DescriptionObject *map = object("Map");
    // MAP is the third of the storage types, which count from 2, so its number is 4.
    EXPECT_EQ(map->data_word(DescriptionObject::object_type_word), 4);
    EXPECT_EQ(map->data_word(DescriptionObject::byte_order_word), 1) << "LITTLE_ENDIAN gives the order of MSB_FIRST";
    EXPECT_EQ(map->data_word(DescriptionObject::flags_word),
              DescriptionObject::read_only_flag | DescriptionObject::guard_rails_flag);
    EXPECT_EQ(static_cast<DescriptionValue *>(map->data_ref(DescriptionObject::address_word))->int_value(), 0x4000);
    DescriptionNode *forward = map->record_layout();
    // A layout is linked even though it is not known yet: the placeholder carries the name until
    // the references are resolved.
    ASSERT_TRUE(forward);
    EXPECT_TRUE(forward->is_placeholder());
    // The word NO_COMPU_METHOD leaves the link empty. Were it kept as a placeholder, resolving
    // would report a conversion of that name as not found.
    EXPECT_EQ(map->data_type()->data_ref(DescriptionDataType::conversion_word), nullptr);

    m_workspace->resolve_references();
    EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings) << "NO_COMPU_METHOD names no conversion";
    DescriptionNode *layout = map->record_layout();
    ASSERT_FALSE(layout->is_placeholder());
    // Reference 0 of the layout is the data type of its FNC_VALUES. SWORD gives base type 1,
    // signed, with 16 bits; the unsigned axis type that follows in the layout must not replace it.
    EXPECT_EQ(layout->data_ref(0)->data_word(DescriptionDataType::base_type_word), 1);
    EXPECT_EQ(layout->data_ref(0)->data_word(DescriptionDataType::bit_length_word), 16);
}

// The module's MOD_COMMON byte order holds for each of its objects that
// gives none, wherever MOD_COMMON stands; an object's own order is kept, and
// a module without MOD_COMMON takes nothing from the module before it.
TEST_F(A2lTest, ModuleByteOrderHoldsWhereverModCommonStands)
{
    // Four objects, one of each kind with an order of its own and one without. The orders they
    // give are the opposite of the module's, so a value that was overwritten would show.
    const std::string objects =
        "/begin CHARACTERISTIC c_default \"\" VALUE 0x10 RL 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC\n"
        "/begin CHARACTERISTIC c_own \"\" VALUE 0x10 RL 0 NO_COMPU_METHOD 0 1 BYTE_ORDER BIG_ENDIAN"
        " /end CHARACTERISTIC\n"
        "/begin MEASUREMENT m_default \"\" UWORD NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n"
        "/begin MEASUREMENT m_own \"\" UWORD NO_COMPU_METHOD 0 0 0 1 BYTE_ORDER MSB_LAST /end MEASUREMENT\n";
    const std::string mod_common = "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n";
    // With MOD_COMMON at the end the objects already exist when the order becomes known, so it has
    // to be filled in afterwards, and only where an object left it open.
    for (const std::string &body : {mod_common + objects, objects + mod_common}) {
        SCOPED_TRACE(body);
        ASSERT_EQ(read_module(body), 0) << joined(sink.errors);
        // 1 big endian (MSB_FIRST), 2 little endian (MSB_LAST and BIG_ENDIAN).
        for (const auto &[name, order] : {std::pair{"c_default", 1}, {"c_own", 2}, {"m_default", 1}, {"m_own", 2}}) {
            EXPECT_EQ(object(name)->data_word(DescriptionObject::byte_order_word), order) << name;
            // The order is stored twice, in the object and in its data type, and code may read
            // either of them, so both must agree.
            EXPECT_EQ(object(name)->data_type()->data_word(DescriptionDataType::byte_order_word), order) << name;
        }
    }

    // The first module sets an order and the second does not. An importer that kept the order in a
    // member without clearing it would hand it on to the second module.
    ASSERT_EQ(read("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE A \"\"\n" + mod_common +
                   "/end MODULE\n/begin MODULE B \"\"\n" + objects + "/end MODULE\n/end PROJECT\n"),
              0)
        << joined(sink.errors);
    // The helper for objects is not used here; the second module is taken as the last child layer
    // and searched directly.
    auto *second = static_cast<DescriptionLayer *>(project()->data_list(DescriptionLayer::child_layers_word)->last());
    DescriptionNode *m_default = second->data_list(DescriptionLayer::objects_word)->find_by_name("m_default");
    ASSERT_TRUE(m_default);
    EXPECT_EQ(m_default->data_word(DescriptionObject::byte_order_word), 0) << "the first module's order";
}

// MOD_COMMON's byte order reaches every protocol read before it or after it,
// and a word that names no order is reported and changes nothing.
TEST_F(A2lTest, ModuleByteOrderReachesEveryProtocolAndAnUnknownWordKeepsIt)
{
    // Two interfaces that give no byte order of their own, XCP without a PROTOCOL_LAYER and CCP
    // without a TP_BLOB, so the order found in their parameters can only come from the module.
    const std::string protocols_text =
        "/begin IF_DATA XCP /begin DAQ DYNAMIC 0 2 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE"
        " IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8"
        " NO_OVERLOAD_INDICATION /end DAQ /end IF_DATA\n"
        "/begin IF_DATA ASAP1B_CCP /begin RASTER \"fast\" \"r0\" 0 1 1 /end RASTER /end IF_DATA\n";
    // In the first row the protocols stand before MOD_COMMON, in the second after it. In both an
    // unknown word follows the good one, so the order could be lost at two moments.
    const struct
    {
        std::string body;
        int32_t order;
    } rows[] = {
        {protocols_text + "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST BYTE_ORDER SIDEWAYS /end MOD_COMMON\n", 1},
        {"/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST BYTE_ORDER SIDEWAYS /end MOD_COMMON\n" + protocols_text, 2}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.body);
        sink.warnings.clear();
        ASSERT_EQ(read_module(row.body + "/begin MEASUREMENT m \"\" UWORD NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n"),
                  0)
            << joined(sink.errors);
        EXPECT_NE(joined(sink.warnings).find("SIDEWAYS"), std::string::npos) << joined(sink.warnings);
        EXPECT_EQ(object("m")->data_word(DescriptionObject::byte_order_word), row.order) << "the order before, kept";
        DescriptionListIterator protocols(module()->data_list(DescriptionLayer::protocols_word));
        int count = 0;
        for (DescriptionNode *node = protocols.first(); node; node = protocols.next(), ++count) {
            SCOPED_TRACE(node->name().c_str());
            EXPECT_EQ(static_cast<DescriptionProtocol *>(node)->params()->data_word(
                          DescriptionProtocolParams::byte_order_word),
                      row.order);
        }
        // Both protocols must have been visited, or the loop could pass with one or none of them
        // in the list.
        EXPECT_EQ(count, 2);
    }
}

// What the settings dialog and the trace name a measurement's type and byte
// order by, from each word of the standard: MSB_FIRST is big endian and
// MSB_LAST little endian; the deprecated LITTLE_ENDIAN and BIG_ENDIAN mean
// MSB_FIRST and MSB_LAST (the standard's note on their inverted meaning).
TEST_F(A2lTest, ByteOrderWordsAndDataTypesGiveTheTextsTheUserSees)
{
    const struct
    {
        const char *word, *order, *short_order;
    } orders[] = {{"MSB_FIRST", "BigEndian", "BE"},
                  {"MSB_LAST", "LittleEndian", "LE"},
                  {"LITTLE_ENDIAN", "BigEndian", "BE"},
                  {"BIG_ENDIAN", "LittleEndian", "LE"}};
    // An integer type is named without its size while a float carries it, so three float types
    // give three texts, and the eight integer types only two.
    const std::pair<const char *, const char *> types[] = {
        {"UBYTE", "UInt"},          {"SBYTE", "Int"},           {"UWORD", "UInt"},         {"SWORD", "Int"},
        {"ULONG", "UInt"},          {"SLONG", "Int"},           {"A_UINT64", "UInt"},      {"A_INT64", "Int"},
        {"FLOAT16_IEEE", "IEEE16"}, {"FLOAT32_IEEE", "IEEE32"}, {"FLOAT64_IEEE", "IEEE64"}};
    // A word of no byte order is reported, and the order stays open for the
    // module's to fill.
    ASSERT_EQ(read_module("/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 BYTE_ORDER MSB_FIRST_MSW_LAST"
                          " /end MEASUREMENT"),
              0);
    // The word is left at 0, which means open. Were it given some default instead, the module's
    // order could no longer be told to apply.
    EXPECT_EQ(object("m")->data_word(DescriptionObject::byte_order_word), 0);
    EXPECT_NE(joined(sink.warnings).find("Unexpected token 'MSB_FIRST_MSW_LAST'"), std::string::npos)
        << joined(sink.warnings);
    // Every order is read with every type, 44 small files, since the short text puts both together
    // and a float has its own path through it.
    for (const auto &order : orders) {
        for (const auto &[type, base] : types) {
            SCOPED_TRACE(std::string(order.word) + " " + type);
            ASSERT_EQ(read_module(std::string("/begin MEASUREMENT m \"\" ") + type +
                                  " NO_COMPU_METHOD 0 0 0 1 BYTE_ORDER " + order.word + " /end MEASUREMENT"),
                      0)
                << joined(sink.errors);
            const DescriptionNode *data_type = object("m")->data_type();
            const int32_t byte_order = data_type->data_word(DescriptionDataType::byte_order_word);
            EXPECT_STREQ(description_byte_order_text(byte_order), order.order);
            // The bit length has to be passed along, since it alone tells IEEE16, IEEE32 and
            // IEEE64 apart. An example of the result is "UInt/BE".
            EXPECT_EQ(description_type_short_text(data_type->data_word(DescriptionDataType::base_type_word),
                                                  data_type->data_word(DescriptionDataType::bit_length_word),
                                                  byte_order),
                      std::string(base) + "/" + order.short_order);
        }
    }
}

// Every word of the standard's MEMORY_SEGMENT (program type, memory type and
// attribute), written out with the text the settings dialog's memory list
// shows for it: "memory type/segment type/attribute".
TEST_F(A2lTest, EveryMemorySegmentWordGivesTheTextTheUserSees)
{
    using Words = std::vector<std::pair<const char *, const char *>>;
    // Several words of the standard fall together here: eight program types give four texts. The
    // mapping is written out by hand, apart from the importer's, so an error in either is seen.
    const Words program_types = {{"CALIBRATION_VARIABLES", "Variables"},
                                 {"CODE", "Code"},
                                 {"DATA", "Data"},
                                 {"EXCLUDE_FROM_FLASH", "Data"},
                                 {"OFFLINE_DATA", "Variables"},
                                 {"RESERVED", "Reserved"},
                                 {"SERAM", "Code"},
                                 {"VARIABLES", "Variables"}};
    const Words memory_types = {{"EEPROM", "Eeprom"}, {"EPROM", "Eprom"}, {"FLASH", "Flash"},
                                {"RAM", "Ram"},       {"ROM", "Rom"},     {"REGISTER", "Register"}};
    const Words attributes = {{"INTERN", "Intern"}, {"EXTERN", "Extern"}};
    std::string segments;
    // The expected lines are built in the same loops as the file, so entry n belongs to segment n.
    // All 8 * 6 * 2 = 96 combinations are covered in a single read.
    std::vector<std::string> expected;
    for (const auto &[program_type, segment_text] : program_types)
        for (const auto &[memory_type, memory_text] : memory_types)
            for (const auto &[attribute, attribute_text] : attributes) {
                segments += std::string("/begin MEMORY_SEGMENT s \"\" ") + program_type + " " + memory_type + " " +
                    attribute + " 0 1 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n";
                expected.push_back(std::string(program_type) + " " + memory_type + " " + attribute + ": " +
                                   memory_text + "/" + segment_text + "/" + attribute_text);
            }
    ASSERT_EQ(read_module("/begin MOD_PAR \"\"\n" + segments + "/end MOD_PAR"), 0) << joined(sink.errors);
    EXPECT_EQ(joined(sink.warnings), "");
    std::vector<std::string> shown;
    DescriptionListIterator listed(module()->data_list(DescriptionLayer::memory_segments_word));
    for (DescriptionNode *segment = listed.first(); segment; segment = listed.next()) {
        // The words before the colon are taken from the expected line of the same position, since
        // all segments have the same name and the node does not keep the words of the file. What
        // follows the colon comes from the node, so only that part can differ.
        const std::string words = expected[shown.size()].substr(0, expected[shown.size()].find(':'));
        shown.push_back(words + ": " + description_memory_type_text(segment->data_word(0)) + "/" +
                        description_segment_type_text(segment->data_word(2)) + "/" +
                        description_memory_attribute_text(segment->data_word(1)));
    }
    EXPECT_EQ(shown, expected);
}

// CALIBRATION_ACCESS: the accesses that forbid an online write become flags.
TEST_F(A2lTest, CalibrationAccessForbiddingOnlineWritesIsKept)
{
    // Only two of the four accesses set a flag, because only these forbid writing while the device
    // is connected. The quoted rows show that an access is taken from a word of the file and not
    // from a text that reads like it.
    const struct
    {
        const char *access;
        int32_t flags;
    } cases[] = {
        {"CALIBRATION", 0},
        {"NO_CALIBRATION", DescriptionObject::no_calibration_flag},
        {"OFFLINE_CALIBRATION", DescriptionObject::offline_calibration_flag},
        {"NOT_IN_MCD_SYSTEM", 0},
        // A text is no access word.
        {"\"NO_CALIBRATION\"", 0},
        {"\"OFFLINE_CALIBRATION\"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.access);
        ASSERT_EQ(read_module(std::string("/begin CHARACTERISTIC c \"\" VALUE 0x10 RL 0 NO_COMPU_METHOD 0 1"
                                          " CALIBRATION_ACCESS ") +
                              c.access + " GUARD_RAILS /end CHARACTERISTIC"),
                  0)
            << joined(sink.errors);
        // GUARD_RAILS follows the access in every file. Its flag must be set too, which shows that
        // the access takes exactly one token, also when that token is refused.
        EXPECT_EQ(object("c")->data_word(DescriptionObject::flags_word), c.flags | DescriptionObject::guard_rails_flag);
    }
}

// Each storage type word gives its object type, 2 to 9 in this order; a
// characteristic's symbol link is kept for the address update.
TEST_F(A2lTest, CharacteristicKeepsItsStorageTypeAndSymbolLink)
{
    // The order of this array is what the test relies on: the first word must give type 2, and
    // each following one the next number.
    const char *const storage_types[] = {"VALUE", "CURVE", "MAP", "CUBOID", "VAL_BLK", "ASCII", "CUBE_4", "CUBE_5"};
    std::string characteristics;
    for (const char *type : storage_types)
        characteristics += std::string("/begin CHARACTERISTIC c_") + type + " \"\" " + type +
            " 0x10 RL 0 NO_COMPU_METHOD 0 1 SYMBOL_LINK \"s_" + type + "\" 0 /end CHARACTERISTIC\n";
    ASSERT_EQ(read_module(characteristics), 0) << joined(sink.errors);
    EXPECT_EQ(joined(sink.warnings), "");
    int32_t object_type = 2;
    for (const char *type : storage_types) {
        SCOPED_TRACE(type);
        DescriptionObject *typed = object(("c_" + std::string(type)).c_str());
        ASSERT_NE(typed, nullptr);
        // The counter moves on with each word, so a type left out or given twice would shift all
        // that follow.
        EXPECT_EQ(typed->data_word(DescriptionObject::object_type_word), object_type++);
        EXPECT_STREQ(typed->data_text(DescriptionObject::symbol_link_word).c_str(), ("s_" + std::string(type)).c_str());
    }
    // A word of no storage type, or one quoted, is warned about and leaves
    // the object's type as it was.
    for (const char *type : {"SCALAR", "\"VALUE\""}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(read_module(std::string("/begin CHARACTERISTIC c \"\" ") + type +
                              " 0x10 RL 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC\n"),
                  0)
            << joined(sink.errors);
        EXPECT_NE(joined(sink.warnings).find("Unexpected storage type"), std::string::npos) << joined(sink.warnings);
        sink.warnings.clear();
        // Type 1 is what an object has before any storage type is set. The characteristic thus
        // stays in the module and is not thrown away for a wrong word.
        EXPECT_EQ(object("c")->data_word(DescriptionObject::object_type_word), 1);
    }
}

// A characteristic keeps its address extension, and its bit mask on its own
// data type: the record layout's is shared with every other user of it.
TEST_F(A2lTest, CharacteristicKeepsItsAddressExtensionAndBitMask)
{
    ASSERT_EQ(
        read_module("/begin RECORD_LAYOUT U8 FNC_VALUES 1 UBYTE ROW_DIR DIRECT /end RECORD_LAYOUT\n"
                    "/begin CHARACTERISTIC Flags \"\" VALUE 0x4000 U8 0 NO_COMPU_METHOD 0 15\n"
                    "  ECU_ADDRESS_EXTENSION 3 BIT_MASK 0xF0 /end CHARACTERISTIC\n"
                    "/begin CHARACTERISTIC Whole \"\" VALUE 0x4001 U8 0 NO_COMPU_METHOD 0 255 /end CHARACTERISTIC"),
        0)
        << joined(sink.errors);
    DescriptionObject *flags = object("Flags");
    // The extension is tested for null before it is read, since an object without the word has no
    // node there at all, as the second characteristic shows.
    ASSERT_NE(flags->data_ref(DescriptionObject::address_extension_word), nullptr);
    EXPECT_EQ(static_cast<DescriptionValue *>(flags->data_ref(DescriptionObject::address_extension_word))->int_value(),
              3);
    ASSERT_NE(flags->data_type()->data_ref(DescriptionDataType::bit_mask_word), nullptr);
    EXPECT_EQ(
        static_cast<DescriptionValue *>(flags->data_type()->data_ref(DescriptionDataType::bit_mask_word))->int_value(),
        0xF0);
    // Both characteristics use the layout U8. A mask stored in the layout's own data type would
    // also cut the values of the second one, so it must be found only in the type that belongs to
    // Flags.
    EXPECT_EQ(flags->record_layout()->data_ref(0)->data_ref(DescriptionDataType::bit_mask_word), nullptr);
    EXPECT_EQ(object("Whole")->data_type()->data_ref(DescriptionDataType::bit_mask_word), nullptr);
    EXPECT_EQ(object("Whole")->data_ref(DescriptionObject::address_extension_word), nullptr);
}

// A bit mask of a 64-bit object keeps all 64 bits, written in hexadecimal or
// decimal, on a measurement and a characteristic; one past 64 bits leaves
// its object out with a warning naming its line, and the file is read. The
// measurement's lower limit underflows to 0 as it is read, which leaves the
// C library's range error set: the mask is read apart from it.
TEST_F(A2lTest, BitMasksKeepAll64BitsAndOneBeyondLeavesItsObjectAlone)
{
    // The lexer gives a number above 32 bits as a double, which cannot hold every 64-bit mask.
    // 0x8000000000000001 is in the list for that reason: as a double it would lose its lowest bit
    // and become 0x8000000000000000, so the mask must be taken from the digits themselves.
    const struct {
        const char *mask;
        uint64_t bits; // 0: the object is left out
    } cases[] = {
        {"0xF0", 0xF0},
        {"0xFFFFFFFF", 0xFFFFFFFF},
        {"0xFFFF00000000", 0xFFFF00000000},
        {"0XFFFF00000000", 0xFFFF00000000},
        {"0x8000000000000001", 0x8000000000000001},
        {"9223372036854775809", 0x8000000000000001},
        {"09223372036854775809", 0x8000000000000001}, // decimal, though it starts with 0
        {"0xFFFFFFFFFFFFFFFF", ~uint64_t(0)},
        {"0x10000000000000000", 0},
        {"18446744073709551616", 0},
        {"-4294967296", 0},  // no mask below zero
        {"4294967296.5", 0}, // nor a fraction
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        sink.errors.clear();
        sink.warnings.clear();
        ASSERT_EQ(read_module(std::string("/begin RECORD_LAYOUT U64 FNC_VALUES 1 A_UINT64 ROW_DIR DIRECT /end "
                                          "RECORD_LAYOUT\n"
                                          "/begin MEASUREMENT m \"\" A_UINT64 NO_COMPU_METHOD 0 0 1e-400 1\nBIT_MASK ") +
                              c.mask +
                              " /end MEASUREMENT\n"
                              "/begin CHARACTERISTIC c \"\" VALUE 0x10 U64 0 NO_COMPU_METHOD 0 1\nBIT_MASK " +
                              c.mask +
                              " /end CHARACTERISTIC\n"
                              "/begin MEASUREMENT other \"\" UBYTE NO_COMPU_METHOD 0 0 0 255 /end MEASUREMENT"),
                  0)
            << joined(sink.errors);
        EXPECT_TRUE(sink.errors.empty()) << joined(sink.errors);
        // An object with an ordinary mask or none must not be affected by its neighbours, so this
        // one has to be there in every case.
        ASSERT_NE(object("other"), nullptr);
        uint64_t none = 1;
        // Without a mask the call returns false, so a caller can tell "no mask" from any mask
        // value and keep all bits.
        EXPECT_FALSE(DescriptionDataType::bit_mask(
            object("other")->data_type()->data_ref(DescriptionDataType::bit_mask_word), none));
        for (const char *name : {"m", "c"}) {
            if (!c.bits) {
                // The whole object is left out rather than kept without its mask, since it would
                // otherwise show bits that belong to something else.
                EXPECT_EQ(object(name), nullptr) << name;
                continue;
            }
            ASSERT_NE(object(name), nullptr) << name;
            uint64_t mask = 0;
            EXPECT_TRUE(DescriptionDataType::bit_mask(
                object(name)->data_type()->data_ref(DescriptionDataType::bit_mask_word), mask));
            EXPECT_EQ(mask, c.bits) << name;
        }
        if (!c.bits) {
            // One warning for the measurement and one for the characteristic, each with its own
            // line; the read still gives 0.
            ASSERT_EQ(sink.warnings.size(), 2u) << joined(sink.warnings);
            EXPECT_NE(sink.warnings[0].find("Line 6"), std::string::npos) << sink.warnings[0];
            EXPECT_NE(sink.warnings[0].find(std::string("BIT_MASK ") + c.mask + " of 'm' is beyond 64 bits"),
                      std::string::npos)
                << sink.warnings[0];
            EXPECT_NE(sink.warnings[1].find("Line 8"), std::string::npos) << sink.warnings[1];
        }
    }
    // An object of a later module is not taken for one left out before it.
    ASSERT_EQ(read_module("/begin MEASUREMENT m \"\" A_UINT64 NO_COMPU_METHOD 0 0 0 1\nBIT_MASK 0x10000000000000000 "
                          "/end MEASUREMENT\n/end MODULE\n/begin MODULE N \"\"\n"
                          "/begin MEASUREMENT n \"\" A_UINT64 NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n"
                          "/begin MEASUREMENT o \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT"),
              0);
    DescriptionListIterator modules(project()->data_list(DescriptionLayer::child_layers_word));
    // The iterator has no position until first is called, so this call is needed even though the
    // first module is not looked at.
    modules.first();
    const auto *second = static_cast<DescriptionLayer *>(modules.next());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->data_list(DescriptionLayer::objects_word)->count(), 2);
    // A mask word that holds no number holds no mask.
    const DescriptionValue text("0xFF");
    uint64_t mask = 1;
    EXPECT_FALSE(DescriptionDataType::bit_mask(&text, mask));
}

// A table of two rows maps a value between them when it interpolates, and
// not at all when it does not.
TEST_F(A2lTest, TableConversionInterpolatesOnlyWithTabIntp)
{
    for (const char *kind : {"TAB_INTP", "TAB_NOINTP"}) {
        SCOPED_TRACE(kind);
        // The table has the rows 0 to 0 and 10 to 100 and stands after the conversion that names
        // it, so the link must be resolved before it can be used.
        const std::string text = std::string("/begin COMPU_METHOD Curve \"\" ") + kind +
            " \"%6.3\" \"\" COMPU_TAB_REF Rows /end COMPU_METHOD\n"
            "/begin COMPU_TAB Rows \"\" " +
            kind + " 2 0 0 10 100 /end COMPU_TAB";
        ASSERT_EQ(read_module(text.c_str()), 0) << joined(sink.errors);
        m_workspace->resolve_references();
        DescriptionValue converted;
        conversion("Curve")->apply_linear(DescriptionValue(4), converted);
        // Interpolated, 4 lies four tenths of the way from 0 to 100 and gives 40. Without
        // interpolation there is no row for 4, and the value comes out unchanged as 4 rather than
        // as the nearest row's result.
        EXPECT_EQ(converted.to_double(), std::string(kind) == "TAB_INTP" ? 40.0 : 4.0);
        conversion("Curve")->apply_linear(DescriptionValue(2.5), converted);
        // The same with a real input, so that the result does not depend on whether the raw value
        // is an integer: 2.5 gives 25.
        EXPECT_EQ(converted.to_double(), std::string(kind) == "TAB_INTP" ? 25.0 : 2.5);
    }
}

TEST_F(A2lTest, SkippedBlocksKeepTheirNesting)
{
    // The inner /end of the last block before the measurement names another word than its /begin.
    // That is accepted, since inside a skipped block only the depth counts; the name is checked
    // for the outermost block alone.
    ASSERT_EQ(read_module("/begin A2ML struct { int; }; /end A2ML\n"
                          "/begin GROUP G \"g\" ROOT /begin REF_MEASUREMENT m /end REF_MEASUREMENT"
                          " /begin SUB_GROUP H /end SUB_GROUP /end GROUP\n"
                          "/begin FUNCTION F \"f\" FUNCTION_VERSION \"1\" /begin IN_MEASUREMENT a b /end IN_MEASUREMENT"
                          " DEF_CHARACTERISTIC c /end FUNCTION\n"
                          "/begin FRAME Fr \"\" 1 10 FRAME_MEASUREMENT a b /end FRAME\n"
                          "/begin USER_RIGHTS calibration READ_ONLY /begin REF_GROUP G /end REF_GROUP /end USER_RIGHTS\n"
                          "/begin AXIS_PTS X \"\" 0 NO_INPUT_QUANTITY L 0 NO_COMPU_METHOD 4 0 1 /end AXIS_PTS\n"
                          "/begin VARIANT_CODING VAR_SEPARATOR \".\" /begin VAR_CRITERION V \"\" a b /end VAR_CRITERION"
                          " /end VARIANT_CODING\n"
                          "/begin HEADERLESS 1 /begin X /end Y /end HEADERLESS\n" +
                          std::string(measurement_head) + "/end MEASUREMENT"),
              0)
        << joined(sink.errors);
    // The measurement stands behind all the blocks. It can be found only if each of them ended
    // where it should, since one level too many or too few would swallow it or end the module
    // early.
    EXPECT_TRUE(object("m"));
    EXPECT_EQ(sink.warnings, std::vector<std::string>{"File '" + m_dir.path().toStdString() +
                                                      "/test.a2l', Line 11: Block 'HEADERLESS' skipped\n"});
}

TEST_F(A2lTest, TraceLinesGoThroughTheMessageOperation)
{
    const std::string path = write("trace.a2l", "/begin PROJECT P \"\" /begin HEADER \"h\" /end HEADER "
                                                "/begin MODULE M \"\" "
                                                "/begin A2ML block \"IF_DATA\" taggedunion { }; /end A2ML "
                                                "/begin MOD_PAR \"p\" /end MOD_PAR "
                                                "/begin MOD_COMMON \"c\" /end MOD_COMMON "
                                                "/begin RECORD_LAYOUT L FNC_VALUES 1 UBYTE ROW_DIR DIRECT "
                                                "/end RECORD_LAYOUT "
                                                "/begin COMPU_METHOD C \"\" IDENTICAL \"%d\" \"\" /end COMPU_METHOD "
                                                "/begin GROUP G \"\" /end GROUP "
                                                "/begin FUNCTION F \"\" /end FUNCTION "
                                                "/begin FRAME Fr \"\" 1 2 /end FRAME "
                                                "/begin USER_RIGHTS u /end USER_RIGHTS " +
                                                    std::string(measurement_head) +
                                                    "/end MEASUREMENT "
                                                    "/begin CHARACTERISTIC c \"\" VALUE 0 L 0 C 0 1 "
                                                    "/end CHARACTERISTIC "
                                                    "/begin COMPU_TAB T \"\" TAB_INTP 1 0 1 DEFAULT_VALUE \"t\" "
                                                    "/end COMPU_TAB "
                                                    "/begin COMPU_VTAB V \"\" TAB_VERB 1 0 \"a\" DEFAULT_VALUE \"d\" "
                                                    "/end COMPU_VTAB "
                                                    "/begin COMPU_VTAB_RANGE R \"\" 1 0 1 \"a\" /end COMPU_VTAB_RANGE "
                                                    "/end MODULE /end PROJECT");
    // Every call uses a new importer and a workspace of its own, created with one reference and
    // released with it, so the fixture's workspace is not touched. The lines recorded during this
    // one read are returned.
    auto read_with = [&](bool trace, bool detail) {
        sink.infos.clear();
        auto *workspace = new DescriptionWorkspace;
        workspace->add_ref();
        Asap2Importer importer(path.c_str());
        importer.set_sink(&sink);
        importer.set_trace(trace);
        importer.set_detail(detail);
        EXPECT_EQ(importer.read_a2l(workspace), 0);
        DescriptionNode::release(workspace);
        return sink.infos;
    };
    // The trace names blocks; a verbal table's default value is named only in
    // detail, and detail names nothing else.
    EXPECT_EQ(read_with(true, false),
              (std::vector<std::string>{"  Parse PROJECT 'P'\n", "  Parse HEADER 'h'\n", "  Parse MODULE 'M'\n",
                                        "  Parse A2ML \n", "  Parse MOD_PAR 'p'\n", "  Parse MOD_COMMON 'c'\n",
                                        "  Parse RECORD_LAYOUT\n", "  Parse COMPU_METHOD 'C'\n", "  Parse GROUP 'G'\n",
                                        "  Parse FUNCTION 'F'\n", "  Parse FRAME 'Fr'\n", "  Parse USER_RIGHTS\n",
                                        "  Parse MEASUREMENT 'm'\n", "  Parse CHARACTERISTIC 'c'\n",
                                        "  Parse COMPU_TAB 'T'\n", "  Parse COMPU_VTAB 'V'\n",
                                        "  Parse COMPU_VTAB_RANGE 'R'\n"}));
    EXPECT_EQ(read_with(false, true), std::vector<std::string>{"T_DEFAULT_VALUE: 'd'\n"});
}

// ---------------------------------------------------------------- /include

TEST_F(A2lTest, IncludedFilesAreReadInPlace)
{
    // Three levels in two folders: test.a2l includes a file in a folder below it, and that one
    // includes a file beside itself by its bare name. The bare name can only be found if it is
    // looked up from the including file's folder, not from the top one.
    QDir(m_dir.path()).mkdir("sub");
    write("sub/part.a2l", std::string(measurement_head) + "/end MEASUREMENT\n/include \"deeper.a2l\"");
    // The deepest file tries to include the file at the top and then itself. Either would lead to
    // a read without end, so both must be recognised, the first through a path that is written
    // differently from the one the read began with.
    write("sub/deeper.a2l", "/begin MEASUREMENT d \"\" SLONG NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n"
                            "/include \"../test.a2l\"\n/include \"deeper.a2l\"");
    // A measurement after the include shows that the reader comes back to the including file and
    // goes on behind the included name.
    ASSERT_EQ(read_module("/include \"sub/part.a2l\"\n/begin MEASUREMENT after \"\" UBYTE NO_COMPU_METHOD 0 0 0 1"
                          " /end MEASUREMENT"),
              0)
        << joined(sink.errors);
    EXPECT_TRUE(object("m"));
    EXPECT_TRUE(object("d"));
    EXPECT_TRUE(object("after"));
    // A file already being read is not read again; the warning names the
    // including file and its line.
    const std::string deeper = m_dir.path().toStdString() + "/sub/deeper.a2l";
    EXPECT_EQ(sink.warnings, (std::vector<std::string>{
                                 "File '" + deeper + "', Line 2: Included file '../test.a2l' not read\n",
                                 "File '" + deeper + "', Line 3: Included file 'deeper.a2l' not read\n",
                             }));

    // A name from the root is taken as it is; an empty name names no file.
    sink.warnings.clear();
    write("sub/lone.a2l", std::string(measurement_head) + "/end MEASUREMENT\n");
    ASSERT_EQ(read_module("/include \"" + m_dir.path().toStdString() + "/sub/lone.a2l\"\n/include \"\""), 0)
        << joined(sink.errors);
    ASSERT_EQ(sink.warnings.size(), 1u) << joined(sink.warnings);
    EXPECT_NE(sink.warnings[0].find("Line 5: Included file '' not read\n"), std::string::npos) << sink.warnings[0];
    EXPECT_TRUE(object("m"));
}

// A file that is gone from its folder while it is read (an editor saving
// it anew) still takes its includes: the check for a file included twice
// passes over the one whose place it cannot find.
TEST_F(A2lTest, AnIncludeIsReadAfterTheIncludingFileIsGone)
{
    // A subclass that deletes the file it reads as soon as it is warned of something. The override
    // takes the place of the message, so nothing of it reaches the sink.
    class DeletingImporter : public Asap2Importer
    {
    public:
        using Asap2Importer::Asap2Importer;
        void warning(const char *, ...) override { QFile::remove(file_name()); }
    };
    write("part.a2l", "/begin MEASUREMENT p \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT");
    const std::string path =
        write("gone.a2l", "/begin PROJECT P \"\" /begin MODULE M \"\"\n"
                          "/begin TYPEDEF_STRUCTURE T \"\" 4 /end TYPEDEF_STRUCTURE\n/include \"part.a2l\"\n"
                          "/end MODULE /end PROJECT");
    // The workspace is made here because the fixture's own way of reading would use an ordinary
    // importer. It is put into the fixture's member, so object can search it afterwards.
    m_workspace = new DescriptionWorkspace;
    m_workspace->add_ref();
    DeletingImporter importer(path.c_str());
    importer.set_sink(&sink);
    ASSERT_EQ(importer.read_a2l(m_workspace), 0) << joined(sink.errors);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "the warning of the skipped block removed it";
    EXPECT_TRUE(object("p"));
}

// An included file that is no A2L text (a password file, a text) is named
// with its line; its words are not quoted.
TEST_F(A2lTest, AnIncludedFileThatIsNoA2lTextIsNamedNotQuoted)
{
    // Each text comes with the line of its first token. In the second the empty line and the
    // comment are passed over first, so the message must say 3.
    const std::vector<std::pair<std::string, int>> files = {
        {"root:$6$Kq1.secret:19700:0:99999:7:::\n", 1},
        {"\n// a comment first\n\"secret text\" follows\n", 3},
        {"1234secret\n", 1},
    };
    for (const auto &[text, line] : files) {
        SCOPED_TRACE(text);
        sink.errors.clear();
        const std::string path = write("shadow", text);
        EXPECT_EQ(read_module("/include \"shadow\""), -1);
        // The error names the included file with its full path, not the one that includes it, and
        // the whole message is compared, so no word of the content can slip into it.
        EXPECT_EQ(sink.errors,
                  (std::vector<std::string>{"File '" + path + "', Line " + std::to_string(line) +
                                            ": Unexpected token: the file does not begin as A2L text does\n"}));
    }
}

TEST_F(A2lTest, IncludesNestAtMostEightDeep)
{
    // Each file holds a measurement with its level in the name and includes the next one. Ten
    // files are written, more than may be nested, so the chain ends through the limit and not
    // because a file is absent.
    for (int level = 1; level <= 10; ++level)
        write("level" + std::to_string(level) + ".a2l",
              "/begin MEASUREMENT m" + std::to_string(level) + " \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n" +
                  "/include \"level" + std::to_string(level + 1) + ".a2l\"\n");
    // The limit costs a warning, not the read: the files down to the eighth are kept with all they
    // define, and the ninth is named as not read.
    ASSERT_EQ(read_module("/include \"level1.a2l\""), 0);
    EXPECT_TRUE(object("m8"));
    EXPECT_FALSE(object("m9"));
    EXPECT_NE(joined(sink.warnings).find("Included file 'level9.a2l' not read"), std::string::npos);
}

// ---------------------------------------------------------------- real files

std::string a2ltool_file(const char *name)
{
    // Builds a path below the folder of test data; the file itself is not looked for here.
    return vyr_test::testdata_dir() + "/a2l/a2ltool/fixtures/a2l/" + name;
}

QByteArray file_bytes(const std::string &path)
{
    // Gives the raw bytes without any change of line ends or encoding, so a fixture that is copied
    // into the test's folder stays identical.
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST_F(A2lTest, CheckTestReportsItsDanglingReferencesOnce)
{
    VYR_REQUIRE_TESTDATA();
    ASSERT_EQ(read_file(a2ltool_file("check_test.a2l")), 0) << joined(sink.errors);
    // References that lead nowhere are no matter for the read itself, which cannot know whether a
    // definition still follows. They are reported by resolve_references, once everything is known.
    EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
    m_workspace->resolve_references();
    // A sorted copy is compared, so the test does not depend on the order in which the references
    // are gone through.
    std::vector<std::string> sorted = sink.warnings;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"Conversion 'float_Compu' unresolved.\n",
                                                "RecordLayout 'Curve_ExternalAxis_RecordLayout' unresolved.\n"}));
    sink.warnings.clear();
    // A second call must not repeat the reports. Code that resolves after every file it loads
    // would otherwise tell the user the same thing each time.
    m_workspace->resolve_references();
    EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
}

TEST_F(A2lTest, IncludedFragmentThroughAFixture)
{
    VYR_REQUIRE_TESTDATA();
    // The fragment is copied beside test.a2l, since an include by its bare name is looked for in
    // the folder of the including file.
    const QByteArray fragment = file_bytes(a2ltool_file("included.a2l"));
    write("included.a2l", fragment.toStdString());
    ASSERT_EQ(read_module("/include \"included.a2l\"\n"), 0) << joined(sink.errors);
    DescriptionObject *m = object("Measurement_Value");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data_type()->data_word(DescriptionDataType::bit_length_word), 16);
    // An address of 0 that the file gives is stored like any other. It is not the same as an
    // address that was never given, where the reference itself would be null.
    EXPECT_EQ(static_cast<DescriptionValue *>(m->data_ref(DescriptionObject::address_word))->int_value(), 0);
}

TEST_F(A2lTest, GeneratedFilesReadTheirA2mlBesideThem)
{
    VYR_REQUIRE_TESTDATA();
    const std::string xcplite = vyr_test::testdata_dir() + "/a2l/xcplite/";
    // The file is copied alone at first, without the description of its interface that it
    // includes. The read must succeed all the same with a warning, since users often get such a
    // file by itself.
    const std::string demo = write("c_demo.a2l", file_bytes(xcplite + "test/fixtures/c_demo.a2l").toStdString());
    EXPECT_EQ(read_file(demo), 0) << joined(sink.errors);
    EXPECT_NE(joined(sink.warnings).find("Line 8: Included file 'XCP_104.aml' not read"), std::string::npos);

    // Now the included file lies beside it under the name the warning gave, and the same file is
    // read again. The count of 19 objects shows that the text of the include did not swallow what
    // follows it.
    write("XCP_104.aml", file_bytes(xcplite + "XCP_104.aml").toStdString());
    sink.warnings.clear();
    EXPECT_EQ(read_file(demo), 0) << joined(sink.errors);
    EXPECT_EQ(joined(sink.warnings).find("Included file"), std::string::npos);
    EXPECT_EQ(module()->data_list(DescriptionLayer::objects_word)->count(), 19);
}

// ---------------------------------------------------------------- hostile input

TEST_F(A2lTest, CutFilesEndWithAnErrorOnTheirLastLine)
{
    VYR_REQUIRE_TESTDATA();
    const QByteArray whole = file_bytes(a2ltool_file("from_source.a2l"));
    // Guards the loop below: with an empty or very short file it would never run, and the test
    // would pass without having cut anything.
    ASSERT_GT(whole.size(), 20000);
    // A cut every 500 bytes falls in the middle of words, numbers, texts and comments alike,
    // wherever it happens to land.
    for (int length = 500; length < whole.size(); length += 500) {
        SCOPED_TRACE(length);
        sink.errors.clear();
        const QByteArray cut = whole.left(length);
        const int result = read(cut.toStdString());
        // Only these two results are allowed. A cut may fall where the text read so far is
        // complete, so a 0 is accepted as well.
        ASSERT_TRUE(result == 0 || result == -1);
        if (result == -1) {
            ASSERT_FALSE(sink.errors.empty());
            // The last line of the cut text is the number of its line feeds plus one. The last
            // error must name that line, so the user sees that the file ends too early and where.
            const std::string line = "Line " + std::to_string(cut.count('\n') + 1) + ":";
            EXPECT_NE(sink.errors.back().find(line), std::string::npos) << sink.errors.back();
        }
    }
}

// Every block the module reader knows, each keyword of it used once, its
// words one blank apart (no text holds a blank).
const char *const every_module_block =
    "/begin MOD_PAR \"p\" VERSION \"v\" EPK \"e\" ECU \"u\" ADDR_EPK 0x100 SUPPLIER \"s\" SYSTEM_CONSTANT \"a\" \"1\" "
    "/begin MEMORY_SEGMENT S \"s\" DATA FLASH INTERN 0x1000 0x100 -1 -1 -1 -1 -1 "
    "/begin IF_DATA OTHER 1 /end IF_DATA /end MEMORY_SEGMENT "
    "/begin CALIBRATION_METHOD \"m\" 1 /end CALIBRATION_METHOD /end MOD_PAR "
    "/begin MOD_COMMON \"c\" BYTE_ORDER MSB_LAST ALIGNMENT_WORD 2 DEPOSIT ABSOLUTE /end MOD_COMMON "
    "/begin UNIT U \"u\" \"x\" DERIVED REF_UNIT V SI_EXPONENTS 1 0 0 0 0 0 0 UNIT_CONVERSION 1 0 /end UNIT "
    "/begin RECORD_LAYOUT L IDENTIFICATION 1 UWORD FNC_VALUES 2 UBYTE ROW_DIR DIRECT "
    "AXIS_PTS_X 3 UBYTE INDEX_INCR DIRECT AXIS_RESCALE_X 4 UBYTE 2 INDEX_INCR DIRECT FIX_NO_AXIS_PTS_X 2 "
    "STATIC_RECORD_LAYOUT ALIGNMENT_BYTE 1 RESERVED 5 BYTE /end RECORD_LAYOUT "
    "/begin COMPU_METHOD C \"c\" RAT_FUNC \"%d\" \"u\" COEFFS 0 1 0 0 0 1 REF_UNIT U COMPU_TAB_REF T "
    "STATUS_STRING_REF V /begin FORMULA \"x\" FORMULA_INV \"x\" /end FORMULA /end COMPU_METHOD "
    "/begin COMPU_METHOD D \"\" LINEAR \"%d\" \"\" COEFFS_LINEAR 2 1 /end COMPU_METHOD "
    "/begin COMPU_TAB T \"\" TAB_INTP 1 0 1 DEFAULT_VALUE \"x\" /end COMPU_TAB "
    "/begin COMPU_VTAB V \"\" TAB_VERB 1 0 \"a\" DEFAULT_VALUE \"d\" /end COMPU_VTAB "
    "/begin COMPU_VTAB_RANGE R \"\" 1 0 1 \"a\" DEFAULT_VALUE \"d\" /end COMPU_VTAB_RANGE "
    "/begin MEASUREMENT m \"\" UBYTE C 0 0 0 255 ECU_ADDRESS 0x10 ECU_ADDRESS_EXTENSION 1 BIT_MASK 0xF "
    "BYTE_ORDER MSB_FIRST ARRAY_SIZE 2 MATRIX_DIM 2 1 1 LAYOUT ROW_DIR DISCRETE READ_WRITE FORMAT \"%d\" "
    "EXTENDED_LIMITS 0 1 SYMBOL_LINK \"s\" 0 FUNCTION_LIST f /begin IF_DATA OTHER 1 /end IF_DATA "
    "/begin ANNOTATION ANNOTATION_LABEL \"l\" /begin ANNOTATION_TEXT \"t\" /end ANNOTATION_TEXT /end ANNOTATION "
    "/begin BIT_OPERATION RIGHT_SHIFT 1 SIGN_EXTEND /end BIT_OPERATION "
    "/begin FUNCTION_LIST f /end FUNCTION_LIST /begin VIRTUAL a /end VIRTUAL /end MEASUREMENT "
    "/begin CHARACTERISTIC c \"\" VALUE 0x20 L 0 C 0 1 BYTE_ORDER MSB_LAST READ_ONLY GUARD_RAILS "
    "CALIBRATION_ACCESS CALIBRATION ECU_ADDRESS_EXTENSION 0 BIT_MASK 0xFF NUMBER 1 EXTENDED_LIMITS 0 1 "
    "SYMBOL_LINK \"c\" 0 MATRIX_DIM 1 MAP_LIST a /begin AXIS_DESCR STD_AXIS m C 2 0 1 /end AXIS_DESCR "
    "/begin DEPENDENT_CHARACTERISTIC \"X1\" a /end DEPENDENT_CHARACTERISTIC /begin MAP_LIST a /end MAP_LIST "
    "/end CHARACTERISTIC "
    "/begin GROUP G \"\" ROOT /begin REF_MEASUREMENT m /end REF_MEASUREMENT /begin SUB_GROUP H /end SUB_GROUP "
    "/end GROUP "
    "/begin FUNCTION F \"\" FUNCTION_VERSION \"1\" /begin DEF_CHARACTERISTIC c /end DEF_CHARACTERISTIC "
    "/begin ANNOTATION /end ANNOTATION /end FUNCTION "
    "/begin FRAME Fr \"\" 1 2 FRAME_MEASUREMENT m /end FRAME "
    "/begin USER_RIGHTS u READ_ONLY /begin REF_GROUP G /end REF_GROUP /end USER_RIGHTS";

// A comment left open after any word of a module fails the read there with
// the lexer's message alone: no reader reports success, or a word it missed
// before or after it.
TEST_F(A2lTest, AnOpenCommentAfterAnyWordOfAModuleFailsTheReadWithTheLexersMessageAlone)
{
    // The complete text must read without any message first. Otherwise an error found in the loop
    // could come from the text itself and not from the cut.
    ASSERT_EQ(read_module(every_module_block), 0) << joined(sink.errors);
    EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
    const std::string whole = every_module_block;
    // Every blank is the end of a whole word, because no text in the block holds one. Each round
    // therefore offers a different reader the refused token in the very place where it waits for
    // its next word.
    for (size_t blank = whole.find(' '); blank != std::string::npos; blank = whole.find(' ', blank + 1)) {
        const std::string cut = whole.substr(0, blank);
        // The whole text would fill the output, so the trace shows only its last 60 characters,
        // which is enough to find the place.
        SCOPED_TRACE(cut.substr(cut.size() > 60 ? cut.size() - 60 : 0));
        sink.errors.clear();
        sink.warnings.clear();
        // The text is given to read with its own head and without anything behind it, so that the
        // comment really runs to the end of the file.
        EXPECT_EQ(read("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n" + cut + " /* open"), -1);
        ASSERT_FALSE(sink.errors.empty());
        EXPECT_NE(sink.errors[0].find("Unexpected EOF in Comment"), std::string::npos) << sink.errors[0];
        // Exactly one error: the reader that gets the refused token must pass the failure on
        // without a message of its own, and so must each reader around it.
        EXPECT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
        EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
    }
}

TEST_F(A2lTest, HugeWordsAndDeepNestingAreRead)
{
    // A name of ten mebibytes checks that the buffer for a token grows as far as needed and that
    // nothing cuts the name on its way into the node.
    const std::string word(10 * 1024 * 1024, 'w');
    ASSERT_EQ(read("/begin PROJECT " + word + " \"\" /end PROJECT"), 0);
    EXPECT_EQ(project()->name().length(), word.size());

    // With 100000 levels a skip that called itself for each level could exhaust the stack. The
    // first read closes them all and must succeed; the second leaves them open and must end with
    // one plain error.
    std::string nested = "/begin DEEP ";
    for (int level = 0; level < 100000; ++level)
        nested += "/begin X\n";
    std::string closing;
    for (int level = 0; level < 100000; ++level)
        closing += "/end X ";
    EXPECT_EQ(read_module(nested + closing + "/end DEEP"), 0) << joined(sink.errors);
    sink.errors.clear();
    EXPECT_EQ(read_module(nested), -1);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_NE(sink.errors[0].find("Line 100007: Unexpected token EOF"), std::string::npos) << sink.errors[0];
}

} // namespace

namespace {

TEST_F(A2lTest, IfDataXcpFillsOneProtocolNodePerModule)
{
    // The text gives XCP data in three places: inside a characteristic and twice in the module
    // itself. The characteristic's DAQ block says STATIC and the module's says DYNAMIC, so the
    // value found later tells which of them was used. The transports stand in another block than
    // the DAQ settings, and both must arrive in the same node.
    ASSERT_EQ(read_module("/begin CHARACTERISTIC c \"\" VALUE 0x10 L 0 NO_COMPU_METHOD 0 1 "
                          "/begin IF_DATA XCP /begin DAQ STATIC 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                          "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                          "NO_OVERLOAD_INDICATION /end DAQ /end IF_DATA /end CHARACTERISTIC\n"
                          "/begin IF_DATA XCP /begin DAQ DYNAMIC 0 2 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                          "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION\n"
                          "FUTURE_FLAG 1 2 /begin TIMESTAMP_SUPPORTED 3 SIZE_WORD UNIT_1PS /end TIMESTAMP_SUPPORTED\n"
                          "/begin EVENT \"ten ms\" NULL 1 DAQ 255 5 7 0 /end EVENT /end DAQ /end IF_DATA\n"
                          "/begin IF_DATA XCP /begin XCP_ON_UDP_IP 0x104 \"not a port\" ADDRESS \"127.0.0.1\" "
                          "/end XCP_ON_UDP_IP\n"
                          "/begin XCP_ON_FLX 0x100 10 \"f.xml\" \"C1\" 3 HEADER_NAX PACKET_ALIGNMENT_8\n"
                          "/begin INITIAL_CMD_BUFFER 1 MAX_FLX_LEN_BUF FIXED 254 /begin LPDU_ID FLX_SLOT_ID FIXED 31 "
                          "OFFSET FIXED 0 CYCLE_REPETITION FIXED 1 CHANNEL FIXED A /end LPDU_ID "
                          "/begin XCP_PACKET CMD FIXED /end XCP_PACKET /end INITIAL_CMD_BUFFER\n"
                          "/begin INITIAL_RES_ERR_BUFFER 2 MAX_FLX_LEN_BUF VARIABLE 254 /begin LPDU_ID FLX_SLOT_ID "
                          "VARIABLE INITIAL_VALUE 32 /end LPDU_ID /end INITIAL_RES_ERR_BUFFER /end XCP_ON_FLX"
                          " /end IF_DATA\n"
                          "/begin IF_DATA OTHER /begin X 1 /end X /end IF_DATA"),
              0)
        << joined(sink.errors);
    DescriptionList *protocols = module()->data_list(DescriptionLayer::protocols_word);
    ASSERT_EQ(protocols->count(), 1) << "both module blocks share one node, the characteristic's builds none";
    auto *xcp = static_cast<DescriptionProtocol *>(protocols->first());
    EXPECT_STREQ(description_protocol_type_text(xcp->data_word(0)), "XCP") << "the kind the diagnostics windows show";
    DescriptionProtocolParams *params = xcp->params();
    EXPECT_EQ(params->data_word(5), 2) << "the module's DAQ, not the characteristic's";
    DescriptionNode *timestamp = params->data_ref(0);
    ASSERT_NE(timestamp, nullptr);
    // Reference 0 of the parameters is the timestamp's event; its word 0 is the unit and its word
    // 1 the ticks, 3 of them here.
    EXPECT_EQ(timestamp->data_word(0), 5) << "UNIT_1PS is picoseconds";
    EXPECT_EQ(timestamp->data_word(1), 3);

    DescriptionNode *group = xcp->events()->first();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->name().c_str(), "ten ms");
    EXPECT_STREQ(group->data_text(1).c_str(), "") << "NULL is an empty short name";
    EXPECT_EQ(group->data_ref(6)->data_word(0), 2) << "unit code 7 is 10 ms";
    // The event gives a cycle of 5 in units of 10 ms. The model knows only whole units such as
    // milliseconds, so the factor goes into the number: 5 * 10 = 50.
    EXPECT_EQ(group->data_ref(6)->data_word(1), 50);

    DescriptionList *transports = xcp->data_list(DescriptionProtocol::transports_word);
    ASSERT_EQ(transports->count(), 2);
    auto *udp = static_cast<DescriptionTransport *>(transports->first());
    // The text in place of the port is warned of and the port left unset. The address after it is
    // still read, which shows that exactly one token was taken for the port.
    EXPECT_EQ(udp->data_ref(DescriptionTransport::port_word), nullptr) << "a string is no port";
    EXPECT_STREQ(udp->param_set()->find("ip")->string_value().c_str(), "127.0.0.1");
    // Transports are looked up by their kind: 9 is FlexRay, and in other tests 1 is CAN, 5 is UDP
    // and 6 is TCP.
    auto *flexray = static_cast<DescriptionTransport *>(xcp->find_transport(9));
    ASSERT_NE(flexray, nullptr);
    // The two identifiers are taken from the slots of the command and the response buffer. It
    // makes no difference that the first slot is fixed at 31 and the second only starts at 32.
    EXPECT_EQ(flexray->data_word(DescriptionTransport::command_id_word), 31);
    EXPECT_EQ(flexray->data_word(DescriptionTransport::response_id_word), 32);
    EXPECT_EQ(flexray->data_list(DescriptionTransport::buffers_word)->count(), 2);

    const std::string warnings = joined(sink.warnings);
    // An unknown word is skipped together with the two numbers behind it, up to the next word or
    // block that the reader knows, so the timestamp that follows is not lost.
    EXPECT_NE(warnings.find("Unknown keyword 'FUTURE_FLAG' skipped"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Unexpected token \"not a port\""), std::string::npos) << warnings;
}

} // namespace

// ---------------------------------------------------------------- CCP and GMLAN interface data

namespace {

DescriptionValue *param(DescriptionNode *params_or_transport, const char *name)
{
    // A transport and the protocol's parameters both carry a parameter set, but they are different
    // classes without a shared way to it. The node's kind number decides which cast is the right
    // one; any node that is not a transport is taken for protocol parameters.
    if (params_or_transport->kind() == DescriptionTransport::kind_number)
        return static_cast<DescriptionTransport *>(params_or_transport)->param_set()->find(name);
    return static_cast<DescriptionProtocolParams *>(params_or_transport)->param_set()->find(name);
}

// The named value of an entry of a list parameter ("sources", "event_groups").
DescriptionValue *entry_value(DescriptionProtocolParams *params, const char *list, const char *entry,
                              const char *name)
{
    // These parameters are lists of lists: the parameter holds named entries, and each entry holds
    // named values. The outer parameter must exist, since its pointer is used without a test.
    auto *found = static_cast<DescriptionValue *>(param(params, list)->list_value()->find_by_name(entry));
    // An entry that is not in the list gives null, as a value absent from the entry does, so a
    // caller sees the two alike.
    if (!found)
        return nullptr;
    return static_cast<DescriptionValue *>(found->list_value()->find_by_name(name));
}

int32_t value_int(DescriptionNode *node, int word)
{
    // An empty reference comes back as -1, which keeps the comparisons on one line. Where -1 could
    // be a real value the reference has to be tested by itself.
    auto *value = static_cast<DescriptionValue *>(node->data_ref(word));
    return value ? value->int_value() : -1;
}

std::vector<int32_t> ints(DescriptionValue *list_value)
{
    // Collects a list parameter in its order, so a test can compare the whole list at once,
    // including its length.
    std::vector<int32_t> out;
    DescriptionListIterator it(list_value->list_value());
    for (DescriptionNode *node = it.first(); node; node = it.next())
        out.push_back(static_cast<DescriptionValue *>(node)->int_value());
    return out;
}

// Written from the CCP grammar: every block once, QP_BLOB as a block and bare
// (the first with two rasters, of which the last is the source's).
const char *const ccp_fixture =
    "/begin MEASUREMENT placed \"\" UBYTE NO_COMPU_METHOD 0 0 0 255\n"
    "  /begin IF_DATA ASAP1B_CCP KP_BLOB 1 0x4000 1 RASTER 0 RASTER 1 /end IF_DATA\n"
    "/end MEASUREMENT\n"
    "/begin MEASUREMENT unplaced \"\" UBYTE NO_COMPU_METHOD 0 0 0 255\n"
    "  /begin IF_DATA ASAP1B_CCP /begin KP_BLOB 1 0x5000 1 /end KP_BLOB /end IF_DATA\n"
    "/end MEASUREMENT\n"
    "/begin IF_DATA ASAP1B_CCP\n"
    "  ADDRESS_MAPPING 0x1000 0x2000 0x100 DP_BLOB 0 0x100 4\n"
    "  /begin SOURCE \"10 ms\" 1 10\n"
    "    DISPLAY_IDENTIFIER ten_ms\n"
    "    /begin QP_BLOB 0 LENGTH 8 CAN_ID_FIXED 0x7F0 FIRST_PID 0 RASTER 1 RASTER 2 EXCLUSIVE 1\n"
    "      REDUCTION_ALLOWED /end QP_BLOB\n"
    "  /end SOURCE\n"
    "  /begin SOURCE \"sync\" 3 0 QP_BLOB 1 LENGTH 4 CAN_ID_VARIABLE RASTER \"sync raster\" FIRST_PID 8\n"
    "    DISPLAY_IDENTIFIER sync /end SOURCE\n"
    "  /begin RASTER \"fast\" \"r0\" 0 1 1 /end RASTER\n"
    "  /begin RASTER \"ten ms\" r1 1 4 1 EXCLUSIVE 0 /end RASTER\n"
    "  /begin RASTER \"slow\" \"r2\" 2 6 -3 /end RASTER\n"
    "  /begin EVENT_GROUP \"both rasters\" both RASTER 0 RASTER 1 /end EVENT_GROUP\n"
    "  /begin SEED_KEY \"cal_key.so\" \"../daq key.so\" \"\" /end SEED_KEY\n"
    "  /begin CHECKSUM \"crc.so\" /end CHECKSUM\n"
    "  /begin KP_BLOB 0 0x100 1 /end KP_BLOB\n"
    "  /begin TP_BLOB 0x201 0x205 0x7E0 0x7E8 0x0001 MSB_LAST\n"
    "    BAUDRATE 500000 SAMPLE_POINT 75 SAMPLE_RATE SINGLE BTL_CYCLES 8 SJW 1 SYNC_EDGE SINGLE\n"
    "    CONSISTENCY DAQ DAQ_MODE BURST BYTES_ONLY RESUME_SUPPORTED STORE_SUPPORTED\n"
    "    DAQ_RESUME_SUPPORTED ADDRESS_EXTENSION ODT OPTIONAL_CMD 0x05 OPTIONAL_CMD 0x0C\n"
    "    /begin CAN_PARAM 0x3E8 0x40 0x0F /end CAN_PARAM\n"
    "    /begin DEFINED_PAGES 1 \"reference\" 0 0x8000 0x1000 ROM RAM_INIT_BY_ECU /end DEFINED_PAGES\n"
    "    /begin DEFINED_PAGES 2 \"working\" 0 0x9000 0x1000 RAM FLASH EEPROM RAM_INIT_BY_TOOL AUTO_FLASH_BACK\n"
    "      FLASH_BACK DEFAULT /end DEFINED_PAGES\n"
    "    /begin CHECKSUM_PARAM 0xC001 0xFFFF CHECKSUM_CALCULATION ACTIVE_PAGE /end CHECKSUM_PARAM\n"
    "  /end TP_BLOB\n"
    "/end IF_DATA";

// Written from the GMLAN grammar: every block once.
const char *const gmlan_fixture =
    "/begin IF_DATA ASAP1B_GMLAN\n"
    "  /begin TP_BLOB 0x100 0x01 BYTEORDER_MSB_FIRST\n"
    "    /begin SESSION 0x02 0x03 /end SESSION\n"
    "    /begin DATA_ACCESS 1 2 3 4 5 6 /end DATA_ACCESS\n"
    "    /begin DIAG_BAUD 1 2 3 4 /end DIAG_BAUD\n"
    "    /begin CAN 500000 SamplePoint 80 SamplesPerBit 1 BTL_CYCLES 16 SJW 2 SYNC_EDGE 1\n"
    "      NETWORK_LIMITS 8 8 USDTP_TIMING 1 2 3 4 5 6 USDTP_TIMING_DEFAULTS 1 2 3 4 5 6\n"
    "      /begin ADDRESS 0x7E8 0x7E0 TransportProtocolVersion ISO15765_2_2003 /end ADDRESS\n"
    "      /begin ADDRESS_AND_LENGTH_FORMAT_IDENTIFIER 0x44 /end ADDRESS_AND_LENGTH_FORMAT_IDENTIFIER\n"
    "    /end CAN\n"
    "  /end TP_BLOB\n"
    "  /begin SOURCE \"fast\" 1 0\n"
    "    QP_BLOB QP_BLOB_VERSION 0x0100 TRANSMISSION_MODE TRANSMISSION_MODE_FAST FREERUNNINGMODE\n"
    "    AVAILABLE_ON 1 RDBPI_PARAMETER 1 2\n"
    "    /begin CAN /begin UUDT_CAN_IDs FIRST_CAN_ID 0x5E8 LAST_CAN_ID 0x5EF /end UUDT_CAN_IDs /end CAN\n"
    "    /begin AVAILABLE_PERIODIC_IDENTIFIER_RANGE FIRST_ID 0xF0 LAST_ID 0xFE\n"
    "    /end AVAILABLE_PERIODIC_IDENTIFIER_RANGE\n"
    "    /begin AVAILABLE_PARAMETER_IDENTIFIER_RANGE FIRST_ID 0x100 LAST_ID 0x1FF\n"
    "    /end AVAILABLE_PARAMETER_IDENTIFIER_RANGE\n"
    "  /end SOURCE\n"
    "/end IF_DATA";

// XCP with every transport, FlexRay's buffers among them.
const char *const xcp_fixture =
    "/begin IF_DATA XCP\n"
    "  /begin PROTOCOL_LAYER 0x0104 10 20 30 40 50 60 70 16 255 BYTE_ORDER_MSB_FIRST ADDRESS_GRANULARITY_DWORD\n"
    "    OPTIONAL_CMD GET_ID COMMUNICATION_MODE_SUPPORTED BLOCK SLAVE MASTER 8 2 INTERLEAVED 4\n"
    "    SEED_AND_KEY_EXTERNAL_FUNCTION \"key.so\" MAX_DTO_STIM 8 /end PROTOCOL_LAYER\n"
    "  /begin DAQ DYNAMIC 3 4 1 OPTIMISATION_TYPE_ODT_TYPE_32 ADDRESS_EXTENSION_ODT\n"
    "    IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD 7 OVERLOAD_INDICATION_EVENT\n"
    "    PRESCALER_SUPPORTED RESUME_SUPPORTED PID_OFF_SUPPORTED STORE_DAQ_SUPPORTED MAX_DAQ_TOTAL 4\n"
    "    /begin STIM GRANULARITY_ODT_ENTRY_SIZE_STIM_WORD 6 BIT_STIM_SUPPORTED /end STIM\n"
    "    /begin TIMESTAMP_SUPPORTED 10 SIZE_DWORD UNIT_100US TIMESTAMP_FIXED /end TIMESTAMP_SUPPORTED\n"
    "    /begin DAQ_LIST 0 DAQ_LIST_TYPE DAQ_STIM MAX_ODT 2 MAX_ODT_ENTRIES 3 FIRST_PID 4 EVENT_FIXED 1\n"
    "      /begin ODT 0 ODT_ENTRY 0 0x1000 0 1 /end ODT /end DAQ_LIST\n"
    "    /begin EVENT \"both\" \"b\" 1 DAQ_STIM 2 10 7 3 CONSISTENCY DAQ /end EVENT\n"
    "  /end DAQ\n"
    "  /begin XCP_ON_UDP_IP 0x0104 5556 ADDRESS \"10.0.0.2\" /end XCP_ON_UDP_IP\n"
    "  /begin XCP_ON_TCP_IP 0x0104 5557 HOST_NAME \"ecu\" /end XCP_ON_TCP_IP\n"
    "  /begin XCP_ON_CAN 0x0104 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E1 BAUDRATE 500000 MAX_DLC_REQUIRED\n"
    "    /begin DAQ_LIST_CAN_ID 0 FIXED 0x300 /end DAQ_LIST_CAN_ID /end XCP_ON_CAN\n"
    "  /begin XCP_ON_FLX 0x0104 10 \"f.xml\" \"C1\" 3 HEADER_NAX_CTR PACKET_ALIGNMENT_16\n"
    "    /begin INITIAL_CMD_BUFFER 1 MAX_FLX_LEN_BUF FIXED 254\n"
    "      /begin LPDU_ID FLX_SLOT_ID FIXED 31 OFFSET FIXED 0 CYCLE_REPETITION FIXED 1 CHANNEL FIXED A /end LPDU_ID\n"
    "      /begin XCP_PACKET CMD FIXED RES_ERR NOT_ALLOWED /end XCP_PACKET /end INITIAL_CMD_BUFFER\n"
    "    /begin INITIAL_RES_ERR_BUFFER 2 MAX_FLX_LEN_BUF VARIABLE 254\n"
    "      /begin LPDU_ID FLX_SLOT_ID VARIABLE INITIAL_VALUE 32 CHANNEL VARIABLE INITIAL_VALUE B /end LPDU_ID\n"
    "    /end INITIAL_RES_ERR_BUFFER\n"
    "    /begin POOL_BUFFER 3 MAX_FLX_LEN_BUF FIXED 64 /end POOL_BUFFER\n"
    "  /end XCP_ON_FLX\n"
    "/end IF_DATA";

TEST_F(A2lTest, IfDataCcpThroughEveryBlock)
{
    // The fixture gives one word or block after the other, each value different from its
    // neighbours where it can be, so a value stored in the wrong place is seen. No warning may
    // appear, since every word in it belongs to the grammar.
    ASSERT_EQ(read_module(ccp_fixture),
              0)
        << joined(sink.errors);
    EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);

    // KP_BLOB gives the extension first and the address second, 1 and 0x4000. The bare form places
    // the measurement although the measurement itself gives no ECU_ADDRESS.
    EXPECT_EQ(value_int(object("placed"), DescriptionObject::address_word), 0x4000);
    EXPECT_EQ(value_int(object("placed"), DescriptionObject::address_extension_word), 1);
    EXPECT_EQ(object("unplaced")->data_ref(DescriptionObject::address_word), nullptr) << "the block form is skipped";

    DescriptionList *protocols = module()->data_list(DescriptionLayer::protocols_word);
    ASSERT_EQ(protocols->count(), 1) << "measurements build no protocol node";
    auto *ccp = static_cast<DescriptionProtocol *>(protocols->first());
    EXPECT_STREQ(ccp->name().c_str(), "CCP");
    // Word 0 of a protocol is its type: 2 for CCP here, and 4 for GMLAN in the test for that
    // interface.
    EXPECT_EQ(ccp->data_word(0), 2);
    DescriptionProtocolParams *params = ccp->params();

    // TP_BLOB: the transport, byte order and settings.
    auto *can = ccp->find_transport(1);
    ASSERT_NE(can, nullptr);
    EXPECT_STREQ(can->name().c_str(), "CAN");
    // TP_BLOB begins with five numbers and the byte order. The third number is the identifier of
    // the commands, the fourth that of the responses, and the fifth the station address; the first
    // two are versions that have no place among these.
    EXPECT_EQ(can->data_word(DescriptionTransport::command_id_word), 0x7E0);
    EXPECT_EQ(can->data_word(DescriptionTransport::response_id_word), 0x7E8);
    EXPECT_EQ(value_int(can, DescriptionTransport::station_address_word), 1);
    EXPECT_EQ(param(can, "bitrate")->int_value(), 500000);
    EXPECT_EQ(param(can, "bytes_only")->int_value(), 1);
    // MSB_LAST gives 2. It is kept both as the protocol's byte order and as a parameter of its
    // own, and the two must agree.
    EXPECT_EQ(ccp->byte_order(), 2);
    EXPECT_EQ(param(params, "ccp_byteorder_code")->int_value(), 2);
    EXPECT_EQ(param(params, "daq_mode")->int_value(), 1);
    EXPECT_EQ(param(params, "address_extension")->int_value(), 1);
    EXPECT_EQ(params->data_word(7), 2) << "ODT address extension mode";
    // OPTIONAL_CMD stands twice in the fixture. Each adds its code to the list and replaces
    // nothing.
    EXPECT_EQ(ints(param(params, "optional_cmd")), (std::vector<int32_t>{5, 12}));

    // Library names as written.
    EXPECT_STREQ(param(params, "seed_key_dll_name_cal")->string_value().c_str(), "cal_key.so");
    // The name is kept with its folder part and its blank, so what the user sees is what the file
    // says.
    EXPECT_STREQ(param(params, "seed_key_dll_name_daq")->string_value().c_str(), "../daq key.so");
    // An empty text was written for the third library, so the parameter exists and is empty; it is
    // not left out.
    EXPECT_STREQ(param(params, "seed_key_dll_name_pgm")->string_value().c_str(), "");
    EXPECT_STREQ(param(params, "checksum_dll_name")->string_value().c_str(), "crc.so");

    // SOURCE and QP_BLOB, as a block and bare.
    DescriptionList *daq_lists = ccp->daq_lists();
    ASSERT_EQ(daq_lists->count(), 2);
    DescriptionNode *ten = daq_lists->find_by_name("10 ms");
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(value_int(ten, DescriptionDaqList::number_word), 0);
    EXPECT_EQ(value_int(ten, 2), 8) << "length";
    // The block names raster 1 and then raster 2, and the later one stays as the event of the
    // list.
    EXPECT_EQ(value_int(ten, 4), 2) << "raster number as event";
    EXPECT_EQ(value_int(ten, 5), 0) << "first PID";
    EXPECT_EQ(value_int(ten, 6), 0x7F0) << "CAN identifier";
    DescriptionNode *sync = daq_lists->find_by_name("sync");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(value_int(sync, DescriptionDaqList::number_word), 1);
    EXPECT_EQ(value_int(sync, 2), 4);
    // With CAN_ID_VARIABLE there is no identifier to store, so the reference stays null. The
    // parameters of the source record the fact separately, as can_id_variable.
    EXPECT_EQ(sync->data_ref(6), nullptr) << "a variable CAN identifier";
    EXPECT_EQ(value_int(sync, 5), 8);
    // The two numbers after a source's name are the unit and the period, 1 and 10. The words of
    // QP_BLOB are added to the same entry, so one name leads to everything known about the source.
    EXPECT_EQ(entry_value(params, "sources", "10 ms", "scaling_unit")->int_value(), 1);
    EXPECT_EQ(entry_value(params, "sources", "10 ms", "period")->int_value(), 10);
    EXPECT_EQ(entry_value(params, "sources", "10 ms", "daq_number")->int_value(), 0);
    EXPECT_EQ(entry_value(params, "sources", "10 ms", "can_id_fixed")->int_value(), 0x7F0);
    EXPECT_EQ(entry_value(params, "sources", "10 ms", "source_id")->int_value(), 2);
    EXPECT_EQ(entry_value(params, "sources", "sync", "can_id_variable")->int_value(), 1);
    // A raster may be given by its name in place of a number; the name is then kept as a text, and
    // the first PID behind it is still read.
    EXPECT_STREQ(entry_value(params, "sources", "sync", "raster")->string_value().c_str(), "sync raster");
    EXPECT_EQ(entry_value(params, "sources", "sync", "first_pid")->int_value(), 8);

    // RASTER units: 0-2 µs, 3-5 ms, others s; a negative rate is 0.
    struct Raster {
        const char *name, *short_name;
        int32_t channel, unit, cycle;
    };
    // Worked through from the fixture: "fast" has unit code 1 and rate 1, which is 10 µs, so unit
    // 3 and cycle 10. "ten ms" has code 4 and rate 1, which is 10 ms, so unit 2 and cycle 10.
    // "slow" has code 6, seconds, and a rate of -3, which gives unit 1 and cycle 0.
    const Raster rasters[] = {{"fast", "r0", 0, 3, 10}, {"ten ms", "r1", 1, 2, 10}, {"slow", "r2", 2, 1, 0}};
    ASSERT_EQ(ccp->events()->count(), 3);
    for (const Raster &raster : rasters) {
        SCOPED_TRACE(raster.name);
        DescriptionNode *group = ccp->events()->find_by_name(raster.name);
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(group->data_text(1).c_str(), raster.short_name);
        EXPECT_EQ(value_int(group, 2), raster.channel);
        // Reference 6 of an event group is its cycle, a node with the unit in word 0 and the
        // number of units in word 1.
        EXPECT_EQ(group->data_ref(6)->data_word(0), raster.unit);
        EXPECT_EQ(group->data_ref(6)->data_word(1), raster.cycle);
    }
    EXPECT_EQ(ints(entry_value(params, "event_groups", "both", "rasters")), (std::vector<int32_t>{0, 1}));
}

// The time unit codes of the standards, written out apart from the reader's
// tables, each row read on its own: an XCP event's TIME_UNIT byte beside the
// timestamp's UNIT_ word of the same unit, and a CCP raster's unit code.
// The cycle (3 units) and the timestamp's ticks (3) come in the model's unit:
// 1 s, 2 ms, 3 µs, 4 ns, 5 ps.
TEST_F(A2lTest, EveryTimeUnitCodeGivesTheUnitOfTheStandardsTable)
{
    // Names for the unit numbers of the model, so the rows below can be read beside the standard's
    // table. The numbers rise as the units get shorter.
    enum ModelUnit : int32_t { s = 1, ms = 2, us = 3, ns = 4, ps = 5 };
    const struct
    {
        int code;
        const char *timestamp_word;
        int32_t unit, factor;
    } xcp_units[] = {
        {0, "UNIT_1NS", ns, 1},      {1, "UNIT_10NS", ns, 10},   {2, "UNIT_100NS", ns, 100}, {3, "UNIT_1US", us, 1},
        {4, "UNIT_10US", us, 10},    {5, "UNIT_100US", us, 100}, {6, "UNIT_1MS", ms, 1},     {7, "UNIT_10MS", ms, 10},
        {8, "UNIT_100MS", ms, 100},  {9, "UNIT_1S", s, 1},       {10, "UNIT_1PS", ps, 1},    {11, "UNIT_10PS", ps, 10},
        {12, "UNIT_100PS", ps, 100},
    };
    for (const auto &row : xcp_units) {
        SCOPED_TRACE(row.timestamp_word);
        // One file carries the same unit twice, as a word in the timestamp block and as a code in
        // the event, so one row checks two separate ways of reading it.
        ASSERT_EQ(read_module("/begin IF_DATA XCP /begin DAQ DYNAMIC 0 2 0 OPTIMISATION_TYPE_DEFAULT"
                              " ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE"
                              " GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION"
                              " /begin TIMESTAMP_SUPPORTED 3 SIZE_WORD " +
                              std::string(row.timestamp_word) +
                              " /end TIMESTAMP_SUPPORTED /begin EVENT \"e\" e 1 DAQ 255 3 " + std::to_string(row.code) +
                              " 0 /end EVENT /end DAQ /end IF_DATA"),
                  0)
            << joined(sink.errors);
        auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        DescriptionNode *timestamp = xcp->params()->data_ref(0);
        ASSERT_NE(timestamp, nullptr);
        EXPECT_EQ(timestamp->data_word(0), row.unit);
        // Three ticks in a unit of 10 ms are 30 ms, and in a unit of 100 ps they are 300 ps. The
        // factor goes into the number, because the model has no unit between the powers of a
        // thousand.
        EXPECT_EQ(timestamp->data_word(1), 3 * row.factor);
        DescriptionNode *cycle = xcp->events()->first()->data_ref(6);
        EXPECT_EQ(cycle->data_word(0), row.unit);
        EXPECT_EQ(cycle->data_word(1), 3 * row.factor);
    }
    // CCP numbers its units differently from XCP: code 0 is a microsecond here and a nanosecond
    // there. A table shared between the two would be wrong by a factor for every code.
    const struct
    {
        int code;
        int32_t unit, factor;
    } ccp_units[] = {{0, us, 1}, {1, us, 10}, {2, us, 100}, {3, ms, 1}, {4, ms, 10}, {5, ms, 100}, {6, s, 1}};
    for (const auto &row : ccp_units) {
        SCOPED_TRACE("CCP raster unit " + std::to_string(row.code));
        ASSERT_EQ(read_module("/begin IF_DATA ASAP1B_CCP /begin RASTER \"r\" r 0 " + std::to_string(row.code) +
                              " 3 /end RASTER /end IF_DATA"),
                  0)
            << joined(sink.errors);
        auto *ccp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        DescriptionNode *cycle = ccp->events()->first()->data_ref(6);
        EXPECT_EQ(cycle->data_word(0), row.unit);
        EXPECT_EQ(cycle->data_word(1), 3 * row.factor);
    }
}

TEST_F(A2lTest, IfDataGmlanThroughEveryBlock)
{
    ASSERT_EQ(read_module(gmlan_fixture),
              0)
        << joined(sink.errors);
    // Every word of this fixture is part of the grammar, the bare ones without values among them,
    // so a warning would mean that one of them took too many or too few values.
    EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
    DescriptionList *protocols = module()->data_list(DescriptionLayer::protocols_word);
    ASSERT_EQ(protocols->count(), 1);
    auto *gmlan = static_cast<DescriptionProtocol *>(protocols->first());
    EXPECT_STREQ(gmlan->name().c_str(), "GMLAN");
    EXPECT_EQ(gmlan->data_word(0), 4);
    // BYTEORDER_MSB_FIRST gives 1, the same code that XCP and CCP use for their own words.
    EXPECT_EQ(gmlan->byte_order(), 1);

    auto *can = gmlan->find_transport(1);
    ASSERT_NE(can, nullptr);
    // CCP gives the command's identifier first and GMLAN the response's, so two numbers that look
    // alike are stored the other way round here.
    EXPECT_EQ(can->data_word(DescriptionTransport::response_id_word), 0x7E8) << "ADDRESS gives the response first";
    EXPECT_EQ(can->data_word(DescriptionTransport::command_id_word), 0x7E0);
    EXPECT_EQ(param(can, "bitrate")->int_value(), 500000);

    DescriptionProtocolParams *params = gmlan->params();
    DescriptionNode *daq_list = gmlan->daq_lists()->find_by_name("fast");
    ASSERT_NE(daq_list, nullptr);
    EXPECT_EQ(value_int(daq_list, DescriptionDaqList::number_word), 1);
    // The list's identifier is the first of the range that the source gives for its messages,
    // 0x5E8. The whole range is kept among the parameters.
    EXPECT_EQ(value_int(daq_list, 6), 0x5E8);
    DescriptionNode *group = gmlan->events()->find_by_name("fast");
    ASSERT_NE(group, nullptr);
    // A GMLAN source has only one name, so the event group made from it carries that name in both
    // places.
    EXPECT_STREQ(group->data_text(1).c_str(), "fast");
    EXPECT_EQ(value_int(group, 2), 1);
    EXPECT_EQ(group->data_byte(1), 1) << "DAQ flag";
    EXPECT_NE(param(params, "sources")->list_value()->find_by_name("fast"), nullptr);
    // Three pairs of first and last values stand in three blocks of the same form. All six numbers
    // differ, so a pair stored under another block's name would be found.
    const std::pair<const char *, int32_t> ranges[] = {
        {"can_id_first", 0x5E8},      {"can_id_last", 0x5EF},        {"packet_id_first", 0xF0},
        {"packet_id_last", 0xFE},     {"parameter_id_first", 0x100}, {"parameter_id_last", 0x1FF}};
    for (const auto &range : ranges)
        EXPECT_EQ(param(params, range.first)->int_value(), range.second) << range.first;
}

// The XCP values a master takes from the file to talk to the slave: block
// mode, the predefined DAQ lists and the CAN identifiers that XCP on CAN
// gives them.
TEST_F(A2lTest, IfDataXcpBlockModeDaqListsAndTheirCanIds)
{
    // The file gives the DAQ lists in one block and the CAN identifier for list 0 in another,
    // behind them. Only after the whole interface was read can the two be brought together.
    ASSERT_EQ(read_module("/begin IF_DATA XCP\n"
                          "/begin PROTOCOL_LAYER 0x104 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE\n"
                          "COMMUNICATION_MODE_SUPPORTED BLOCK SLAVE MASTER 8 2 INTERLEAVED 4 /end PROTOCOL_LAYER\n"
                          "/begin DAQ STATIC 2 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                          "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION\n"
                          "/begin DAQ_LIST 0 DAQ_LIST_TYPE DAQ MAX_ODT 3 MAX_ODT_ENTRIES 7 FIRST_PID 0x10 EVENT_FIXED 1\n"
                          "/begin ODT 0 ODT_ENTRY 0 0x1000 0 1 /end ODT /end DAQ_LIST\n"
                          "/begin DAQ_LIST 1 DAQ_LIST_TYPE STIM MAX_ODT 1 MAX_ODT_ENTRIES 2 FIRST_PID 0x20 /end DAQ_LIST\n"
                          "/begin DAQ_LIST 2 DAQ_LIST_TYPE DAQ_STIM /end DAQ_LIST\n"
                          "/end DAQ\n"
                          "/begin XCP_ON_TCP_IP 0x100 5555 ADDRESS 7 /end XCP_ON_TCP_IP\n"
                          "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E1 BAUDRATE 500000\n"
                          "/begin DAQ_LIST_CAN_ID 0 FIXED 0x300 /end DAQ_LIST_CAN_ID\n"
                          "TRANSPORT_LAYER_INSTANCE \"powertrain CAN\" /end XCP_ON_CAN\n"
                          "/end IF_DATA"),
              0)
        << joined(sink.errors);
    auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
    ASSERT_NE(xcp, nullptr);
    DescriptionProtocolParams *params = xcp->params();
    EXPECT_EQ(params->data_word(5), 1) << "a STATIC DAQ configuration";
    // The transport's text word (w1) is its layer instance.
    ASSERT_NE(xcp->find_transport(1), nullptr);
    EXPECT_STREQ(xcp->find_transport(1)->data_text(1).c_str(), "powertrain CAN");
    EXPECT_EQ(param(params, "slave_block_mode_supported")->int_value(), 1);
    // MASTER takes two numbers, the largest block and the shortest separation time, here 8 and 2,
    // and INTERLEAVED one, the queue size of 4. SLAVE takes none.
    EXPECT_EQ(param(params, "max_bs")->int_value(), 8);
    EXPECT_EQ(param(params, "min_st")->int_value(), 2);
    ASSERT_NE(param(params, "queue_size"), nullptr);
    EXPECT_EQ(param(params, "queue_size")->int_value(), 4);

    DescriptionNode *daq = params->find_daq_list(0);
    ASSERT_NE(daq, nullptr);
    // Byte 0 of a DAQ list is its flag for STIM and byte 1 that for DAQ. The three lists set one,
    // the other and both, which covers the three words of DAQ_LIST_TYPE.
    EXPECT_EQ(daq->data_byte(1), 1) << "DAQ direction";
    EXPECT_EQ(daq->data_byte(0), 0) << "no STIM";
    EXPECT_EQ(value_int(daq, 2), 3) << "MAX_ODT";
    EXPECT_EQ(value_int(daq, 3), 7) << "MAX_ODT_ENTRIES";
    EXPECT_EQ(value_int(daq, 4), 1) << "EVENT_FIXED";
    EXPECT_EQ(value_int(daq, 5), 0x10) << "FIRST_PID";
    // This value comes from DAQ_LIST_CAN_ID in the transport block and was put into the protocol's
    // list of the same number.
    EXPECT_EQ(value_int(daq, 6), 0x300) << "the CAN identifier of XCP on CAN";
    DescriptionNode *stim = params->find_daq_list(1);
    ASSERT_NE(stim, nullptr);
    EXPECT_EQ(stim->data_byte(0), 1);
    EXPECT_EQ(stim->data_byte(1), 0);
    // FIRST_PID differs between the lists, so a value that ended up in the wrong list would show.
    EXPECT_EQ(value_int(stim, 5), 0x20);
    EXPECT_EQ(value_int(stim, 6), -1) << "no CAN identifier given";
    DescriptionNode *both = params->find_daq_list(2);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->data_byte(0), 1) << "DAQ_STIM is STIM";
    EXPECT_EQ(both->data_byte(1), 1) << "and DAQ";

    auto *tcp = static_cast<DescriptionTransport *>(xcp->data_list(DescriptionProtocol::transports_word)->first());
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(value_int(tcp, DescriptionTransport::port_word), 5555);
    // The number in place of the address is warned of and no parameter is made of it, while the
    // port before it keeps its value.
    EXPECT_EQ(tcp->param_set()->find("ip"), nullptr) << "a number is no address";
    EXPECT_NE(joined(sink.warnings).find("String expected"), std::string::npos) << joined(sink.warnings);
    // The message collected so far must come from the address alone: all three list types are
    // known words and may not be warned of.
    EXPECT_EQ(joined(sink.warnings).find("DAQ_LIST_TYPE"), std::string::npos) << joined(sink.warnings);
}

// OPTIONAL_CMD names a command by its word, kept as the command's code: the
// codes run down from GET_COMM_MODE_INFO (0xFB) to WRITE_DAQ_MULTIPLE (0xC7)
// in this order. A word that names no command is warned of and left out, and
// so is an unknown word, whose values end at the first OPTIONAL_CMD.
TEST_F(A2lTest, IfDataXcpOptionalCommandsAreKeptAsTheirCodes)
{
    static const char *const commands[] = {
        "GET_COMM_MODE_INFO", "GET_ID", "SET_REQUEST", "GET_SEED", "UNLOCK", "SET_MTA", "UPLOAD", "SHORT_UPLOAD",
        "BUILD_CHECKSUM", "TRANSPORT_LAYER_CMD", "USER_CMD", "DOWNLOAD", "DOWNLOAD_NEXT", "DOWNLOAD_MAX",
        "SHORT_DOWNLOAD", "MODIFY_BITS", "SET_CAL_PAGE", "GET_CAL_PAGE", "GET_PAG_PROCESSOR_INFO", "GET_SEGMENT_INFO",
        "GET_PAGE_INFO", "SET_SEGMENT_MODE", "GET_SEGMENT_MODE", "COPY_CAL_PAGE", "CLEAR_DAQ_LIST", "SET_DAQ_PTR",
        "WRITE_DAQ", "SET_DAQ_LIST_MODE", "GET_DAQ_LIST_MODE", "START_STOP_DAQ_LIST", "START_STOP_SYNCH",
        "GET_DAQ_CLOCK", "READ_DAQ", "GET_DAQ_PROCESSOR_INFO", "GET_DAQ_RESOLUTION_INFO", "GET_DAQ_LIST_INFO",
        "GET_DAQ_EVENT_INFO", "FREE_DAQ", "ALLOC_DAQ", "ALLOC_ODT", "ALLOC_ODT_ENTRY", "PROGRAM_START",
        "PROGRAM_CLEAR", "PROGRAM", "PROGRAM_RESET", "GET_PGM_PROCESSOR_INFO", "GET_SECTOR_INFO", "PROGRAM_PREPARE",
        "PROGRAM_FORMAT", "PROGRAM_NEXT", "PROGRAM_MAX", "PROGRAM_VERIFY", "WRITE_DAQ_MULTIPLE"};
    std::string text = "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_FIRST "
                       "ADDRESS_GRANULARITY_BYTE\n";
    // An unknown word's values end at the next word the block knows.
    text += "FUTURE_FLAG 1 2\n";
    // The expected codes are worked out from the position in the array: the first is 0xFB, and
    // each following one is lower by one. The order of the names above is therefore part of the
    // test.
    std::vector<int32_t> codes;
    for (const char *command : commands) {
        text += std::string("OPTIONAL_CMD ") + command + "\n";
        codes.push_back(0xFB - int32_t(codes.size()));
    }
    // Checks the array itself before the importer is tried. From 0xFB down to 0xC7 there are 53
    // codes, so a name left out or written twice would move the last code and stop the test here.
    ASSERT_EQ(codes.back(), 0xC7);
    // The last word is known to the XCP table but names no command. It has to be refused by what
    // it means, not because the lexer does not know it.
    text += "OPTIONAL_CMD ADDRESS_GRANULARITY_WORD /end PROTOCOL_LAYER /end IF_DATA";
    ASSERT_EQ(read_module(text), 0) << joined(sink.errors);
    const DescriptionList *protocols = module()->data_list(DescriptionLayer::protocols_word);
    ASSERT_NE(protocols, nullptr);
    auto *xcp = static_cast<DescriptionProtocol *>(protocols->first());
    ASSERT_NE(xcp, nullptr);
    ASSERT_NE(param(xcp->params(), "optional_cmd"), nullptr);
    // The whole list is compared, so the refused word has left no entry behind, neither a zero nor
    // its own keyword code.
    EXPECT_EQ(ints(param(xcp->params(), "optional_cmd")), codes);
    EXPECT_NE(joined(sink.warnings).find("ADDRESS_GRANULARITY_WORD"), std::string::npos) << joined(sink.warnings);
    EXPECT_NE(joined(sink.warnings).find("Unknown keyword 'FUTURE_FLAG' skipped"), std::string::npos)
        << joined(sink.warnings);
}

// PROTOCOL_LAYER: the ten numbers in their parameters, and the codes of the
// byte order (MSB_FIRST 1, MSB_LAST 2) and of the address granularity (the
// bytes of one address: BYTE 1, WORD 2, DWORD 4), each row read on its own.
TEST_F(A2lTest, IfDataXcpProtocolLayerKeepsItsNumbersAndCodes)
{
    const struct
    {
        const char *byte_order, *granularity;
        // The code of the byte order and the number of bytes for one address; for a double word
        // these are 4 bytes, not 3, so the granularity is no running number.
        int32_t byte_order_code, granularity_bytes;
    } rows[] = {{"BYTE_ORDER_MSB_FIRST", "ADDRESS_GRANULARITY_BYTE", 1, 1},
                {"BYTE_ORDER_MSB_LAST", "ADDRESS_GRANULARITY_WORD", 2, 2},
                {"BYTE_ORDER_MSB_LAST", "ADDRESS_GRANULARITY_DWORD", 2, 4}};
    // The seven timeouts differ from each other, so two of them exchanged would be noticed. The
    // version comes first in the file and the two packet sizes last.
    const std::pair<const char *, int32_t> numbers[] = {
        {"xcp_version", 0x104}, {"t1", 11}, {"t2", 12}, {"t3", 13}, {"t4", 14},
        {"t5", 15},             {"t6", 16}, {"t7", 17}, {"max_cto", 8}, {"max_dto", 255}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.byte_order) + " " + row.granularity);
        ASSERT_EQ(read_module(std::string("/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x104 11 12 13 14 15 16 17 8 255 ") +
                              row.byte_order + " " + row.granularity + " /end PROTOCOL_LAYER /end IF_DATA"),
                  0)
            << joined(sink.errors);
        auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        // The order is found in two places: as the protocol's own value and as a parameter under
        // its name. Both come from the same word and have to agree.
        EXPECT_EQ(xcp->byte_order(), row.byte_order_code);
        EXPECT_EQ(param(xcp->params(), "xcp_byteorder_code")->int_value(), row.byte_order_code);
        EXPECT_EQ(param(xcp->params(), "address_granularity")->int_value(), row.granularity_bytes);
        for (const auto &number : numbers) {
            ASSERT_NE(param(xcp->params(), number.first), nullptr) << number.first;
            EXPECT_EQ(param(xcp->params(), number.first)->int_value(), number.second) << number.first;
        }
    }
}

// COMMUNICATION_MODE_SUPPORTED is written bare or as a block; both give the
// same block mode values, and what follows the block is read on.
TEST_F(A2lTest, IfDataXcpCommunicationModeBareOrAsABlock)
{
    // The block form has its own /end inside PROTOCOL_LAYER. The two settings that follow it in
    // each file are read only if the reader takes exactly that end and no more.
    for (const char *mode : {"COMMUNICATION_MODE_SUPPORTED BLOCK SLAVE MASTER 8 2 INTERLEAVED 4",
                             "/begin COMMUNICATION_MODE_SUPPORTED BLOCK SLAVE MASTER 8 2 INTERLEAVED 4 "
                             "/end COMMUNICATION_MODE_SUPPORTED"}) {
        SCOPED_TRACE(mode);
        sink.warnings.clear();
        ASSERT_EQ(read_module(std::string("/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x104 1 2 3 4 5 6 7 8 8 "
                                          "BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE ") +
                              mode + " MAX_DTO_STIM 8 SEED_AND_KEY_EXTERNAL_FUNCTION \"key.so\" "
                                     "/end PROTOCOL_LAYER /end IF_DATA"),
                  0)
            << joined(sink.errors);
        EXPECT_EQ(joined(sink.warnings), "");
        auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        DescriptionProtocolParams *params = xcp->params();
        // The name of the list hides the helper of the same name within this loop; here it is a
        // table of parameter names and the numbers expected.
        const std::pair<const char *, int32_t> values[] = {{"slave_block_mode_supported", 1},
                                                           {"master_block_mode_supported", 1},
                                                           {"max_bs", 8},
                                                           {"min_st", 2},
                                                           {"queue_size", 4}};
        for (const auto &value : values) {
            ASSERT_NE(param(params, value.first), nullptr) << value.first;
            EXPECT_EQ(param(params, value.first)->int_value(), value.second) << value.first;
        }
        ASSERT_NE(param(params, "seed_and_key_external_function"), nullptr);
        // This setting stands last in the block. Its presence shows that the reader went on after
        // the communication mode in both forms.
        EXPECT_STREQ(param(params, "seed_and_key_external_function")->string_value().c_str(), "key.so");
    }
}

// Each number is one DAQ list, however often the file names it: a module
// whose IF_DATA XCP blocks (one per transport) each repeat the DAQ lists
// has each list once, with the settings of both.
TEST_F(A2lTest, IfDataXcpDaqListOfANumberIsOne)
{
    // Makes one complete interface block with the lists 0 and 1. What varies is the setting of
    // list 0 and the transport, which is the way files for several transports repeat themselves.
    const auto if_data = [](const char *daq_list_0, const char *transport) {
        return std::string("/begin IF_DATA XCP /begin DAQ STATIC 2 1 0 OPTIMISATION_TYPE_DEFAULT "
                           "ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
                           "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION\n"
                           "/begin DAQ_LIST 0 ") +
               daq_list_0 + " /end DAQ_LIST /begin DAQ_LIST 1 MAX_ODT 1 /end DAQ_LIST /end DAQ\n" + transport +
               " /end IF_DATA\n";
    };
    // The first block gives list 0 its MAX_ODT, the second an EVENT_FIXED. Each leaves out what
    // the other gives, so the checks below find both only if the second block adds to the list and
    // does not replace it.
    ASSERT_EQ(read_module(if_data("MAX_ODT 3", "/begin XCP_ON_UDP_IP 0x100 5555 ADDRESS \"10.0.0.1\" "
                                               "/end XCP_ON_UDP_IP") +
                          if_data("EVENT_FIXED 2", "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E1 "
                                                   "/end XCP_ON_CAN")),
              0)
        << joined(sink.errors);
    auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
    ASSERT_NE(xcp, nullptr);
    // Two blocks with two lists each must still give two lists. A lookup by number would otherwise
    // depend on which of two equal entries came first.
    EXPECT_EQ(xcp->daq_lists()->count(), 2);
    DescriptionNode *first = xcp->params()->find_daq_list(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(value_int(first, 2), 3) << "MAX_ODT";
    EXPECT_EQ(value_int(first, 4), 2) << "EVENT_FIXED";
}

// The DAQ block's head: each code word in its own word of the parameter node
// (5 configuration, 6 optimisation, 7 address extension, 8 identification
// field, 9 granularity, 10 overload), each row read on its own, and the four
// numbers as values in words 11-14.
TEST_F(A2lTest, IfDataXcpDaqHeadWordsKeepTheirCodes)
{
    // The entry at index i belongs to word i + 5 of the parameter node, and the order is the one
    // in which the file gives them. The loop below uses this to place the word under test.
    const char *const defaults[] = {"DYNAMIC",
                                    "OPTIMISATION_TYPE_DEFAULT",
                                    "ADDRESS_EXTENSION_FREE",
                                    "IDENTIFICATION_FIELD_TYPE_ABSOLUTE",
                                    "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE",
                                    "NO_OVERLOAD_INDICATION"};
    const struct
    {
        // The word of the parameter node where the code must be found, from 5 for the
        // configuration to 10 for the overload indication.
        int word;
        const char *keyword;
        int32_t code;
    } rows[] = {
        {5, "STATIC", 1},
        {5, "DYNAMIC", 2},
        {6, "OPTIMISATION_TYPE_DEFAULT", 1},
        {6, "OPTIMISATION_TYPE_ODT_TYPE_16", 2},
        {6, "OPTIMISATION_TYPE_ODT_TYPE_32", 3},
        {6, "OPTIMISATION_TYPE_ODT_TYPE_64", 4},
        {6, "OPTIMISATION_TYPE_ODT_TYPE_ALIGNMENT", 5},
        {6, "OPTIMISATION_TYPE_MAX_ENTRY_SIZE", 6},
        {7, "ADDRESS_EXTENSION_FREE", 1},
        {7, "ADDRESS_EXTENSION_ODT", 2},
        {7, "ADDRESS_EXTENSION_DAQ", 3},
        {8, "IDENTIFICATION_FIELD_TYPE_ABSOLUTE", 1},
        {8, "IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE", 2},
        {8, "IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD", 3},
        {8, "IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD_ALIGNED", 4},
        {9, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE", 1},
        {9, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD", 2},
        {9, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD", 3},
        {9, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_DLONG", 4},
        {10, "NO_OVERLOAD_INDICATION", 1},
        {10, "OVERLOAD_INDICATION_PID", 2},
        {10, "OVERLOAD_INDICATION_EVENT", 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keyword);
        // All words but one are the defaults, so a difference in the result can only come from the
        // word of this row. With word 7, for example, index 2 takes the keyword and the other five
        // stay.
        std::string words[6];
        for (int i = 0; i < 6; ++i)
            words[i] = i == row.word - 5 ? row.keyword : defaults[i];
        // The numbers stand between the words: three after the configuration and one after the
        // granularity. They are the same in each row, so a keyword that took a number too many
        // would shift them.
        ASSERT_EQ(read_module("/begin IF_DATA XCP /begin DAQ " + words[0] + " 3 4 1 " + words[1] + " " + words[2] +
                              " " + words[3] + " " + words[4] + " 7 " + words[5] + " /end DAQ /end IF_DATA"),
                  0)
            << joined(sink.errors);
        EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
        auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        DescriptionProtocolParams *params = xcp->params();
        EXPECT_EQ(params->data_word(row.word), row.code);
        // These four are values of their own and not words of the node, since a file may leave
        // them out, and an empty reference can say so.
        EXPECT_EQ(value_int(params, 11), 3) << "MAX_DAQ";
        EXPECT_EQ(value_int(params, 12), 4) << "MAX_EVENT_CHANNEL";
        EXPECT_EQ(value_int(params, 13), 1) << "MIN_DAQ";
        EXPECT_EQ(value_int(params, 14), 7) << "MAX_ODT_ENTRY_SIZE_DAQ";
    }
}

// STIM: the granularity word gives the bytes of an ODT entry (BYTE 1, WORD 2,
// DWORD 4, DLONG 8), each row read on its own, beside the largest entry size.
TEST_F(A2lTest, IfDataXcpStimGranularityGivesItsBytes)
{
    // The codes are numbers of bytes here, while the similar words of the DAQ block are kept as
    // running codes from 1 to 4. The two differ from the third word on.
    const std::pair<const char *, int32_t> rows[] = {{"GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE", 1},
                                                     {"GRANULARITY_ODT_ENTRY_SIZE_STIM_WORD", 2},
                                                     {"GRANULARITY_ODT_ENTRY_SIZE_STIM_DWORD", 4},
                                                     {"GRANULARITY_ODT_ENTRY_SIZE_STIM_DLONG", 8}};
    for (const auto &[word, bytes] : rows) {
        SCOPED_TRACE(word);
        ASSERT_EQ(read_module(std::string("/begin IF_DATA XCP /begin DAQ DYNAMIC 0 1 0 OPTIMISATION_TYPE_DEFAULT "
                                          "ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
                                          "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION /begin STIM ") +
                              word + " 6 /end STIM /end DAQ /end IF_DATA"),
                  0)
            << joined(sink.errors);
        auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        ASSERT_NE(param(xcp->params(), "granularity_odt_entry_size_stim"), nullptr);
        EXPECT_EQ(param(xcp->params(), "granularity_odt_entry_size_stim")->int_value(), bytes);
        // The number after the granularity word is the largest entry, 6 in every row.
        EXPECT_EQ(param(xcp->params(), "max_odt_entry_size_stim")->int_value(), 6);
    }
}

// The DAQ block's flag words, each read alone, set their own flag byte of the
// parameter node and no other: prescaler 0, resume 1, timestamp 2, PID off 3,
// store DAQ 4. The limits the reader passes over take one value each, and the
// blocks it passes over are passed whole: the flag word after them is read.
TEST_F(A2lTest, IfDataXcpDaqFlagWordsSetTheirOwnBytes)
{
    // Rows with a limit or a block before PRESCALER_SUPPORTED check the length of what is passed
    // over: one value too few or too many would make the flag word part of it, or leave a number
    // standing where a word must come.
    const struct
    {
        const char *words;
        // The one byte that must be set, or -1 when no flag word stands in the row.
        int byte;
    } rows[] = {{"", -1},
                {"PRESCALER_SUPPORTED", 0},
                {"RESUME_SUPPORTED", 1},
                {"DAQ_RESUME_SUPPORTED", 1},
                {"/begin TIMESTAMP_SUPPORTED 1 SIZE_BYTE UNIT_1MS /end TIMESTAMP_SUPPORTED", 2},
                {"PID_OFF_SUPPORTED", 3},
                {"STORE_DAQ_SUPPORTED", 4},
                {"CPU_LOAD_MAX 1.5 PRESCALER_SUPPORTED", 0},
                {"MAX_DAQ_TOTAL 4 PRESCALER_SUPPORTED", 0},
                {"MAX_ODT_TOTAL 4 PRESCALER_SUPPORTED", 0},
                {"MAX_ODT_DAQ_TOTAL 4 PRESCALER_SUPPORTED", 0},
                {"MAX_ODT_STIM_TOTAL 4 PRESCALER_SUPPORTED", 0},
                {"MAX_ODT_ENTRIES_TOTAL 4 PRESCALER_SUPPORTED", 0},
                {"MAX_ODT_ENTRIES_DAQ_TOTAL 4 PRESCALER_SUPPORTED", 0},
                {"MAX_ODT_ENTRIES_STIM_TOTAL 4 PRESCALER_SUPPORTED", 0},
                {"CPU_LOAD_MAX_TOTAL 1.5 PRESCALER_SUPPORTED", 0},
                {"/begin CPU_LOAD_CONSUMPTION_DAQ 1.0 0.5 /end CPU_LOAD_CONSUMPTION_DAQ PRESCALER_SUPPORTED", 0},
                {"/begin CPU_LOAD_CONSUMPTION_STIM 1.0 0.5 /end CPU_LOAD_CONSUMPTION_STIM PRESCALER_SUPPORTED", 0},
                {"/begin CPU_LOAD_CONSUMPTION_QUEUE 1.0 0.5 /end CPU_LOAD_CONSUMPTION_QUEUE PRESCALER_SUPPORTED", 0},
                {"/begin DAQ_MEMORY_CONSUMPTION 100 1 1 /end DAQ_MEMORY_CONSUMPTION PRESCALER_SUPPORTED", 0},
                {"/begin MIN_CYCLE_TIME 10 6 /end MIN_CYCLE_TIME PRESCALER_SUPPORTED", 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.words);
        ASSERT_EQ(read_module(std::string("/begin IF_DATA XCP /begin DAQ DYNAMIC 0 1 0 OPTIMISATION_TYPE_DEFAULT "
                                          "ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
                                          "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION ") +
                              row.words + " /end DAQ /end IF_DATA"),
                  0)
            << joined(sink.errors);
        auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        // All six bytes are looked at in every row, so a word that sets a second flag besides its
        // own is found. Byte 5 is not set by any of these rows.
        for (int byte = 0; byte < 6; ++byte)
            EXPECT_EQ(xcp->params()->data_byte(byte), byte == row.byte ? 1 : 0) << "byte " << byte;
    }
}

// A CAN identifier is a ULONG whose bit 31 marks an extended one. Written in
// decimal it is the same identifier as in hexadecimal, though a decimal above
// 2^31 comes from the lexer as a real number: the XCP master and slave, a DAQ
// list's fixed identifier, CCP's CRO and DTO and a source's fixed identifier,
// and the GMLAN addresses.
TEST_F(A2lTest, CanIdentifiersInDecimalAreTheSameAsInHex)
{
    // A small interface with each of the places in XCP where a CAN identifier can stand: master,
    // slave and a DAQ list. Bit 31 is set in all three.
    const std::string xcp = "/begin IF_DATA XCP\n"
                            "/begin PROTOCOL_LAYER 0x104 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
                            "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
                            "/begin DAQ STATIC 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                            "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                            "NO_OVERLOAD_INDICATION\n"
                            "/begin DAQ_LIST 0 DAQ_LIST_TYPE DAQ MAX_ODT 1 MAX_ODT_ENTRIES 1 /end DAQ_LIST /end DAQ\n"
                            "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x800007E0 CAN_ID_SLAVE 0x800007E8\n"
                            "/begin DAQ_LIST_CAN_ID 0 FIXED 0x800007F0 /end DAQ_LIST_CAN_ID /end XCP_ON_CAN\n"
                            "/end IF_DATA";
    // Copies of the shared fixtures, since the identifiers in them are short ones and have to be
    // changed for this test only.
    std::string ccp = ccp_fixture, gmlan = gmlan_fixture;
    // The search must succeed: were a fixture reworded, the replacement would otherwise do nothing
    // and the test would go on with identifiers that fit into 31 bits. The ASSERT leaves only the
    // lambda, but the test is marked as failed.
    const auto replace = [](std::string &text, const std::string &from, const std::string &to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace(ccp, "0x205 0x7E0 0x7E8", "0x205 0x800007E0 0x800007E8");
    replace(ccp, "CAN_ID_FIXED 0x7F0", "CAN_ID_FIXED 0x800007F0");
    replace(gmlan, "ADDRESS 0x7E8 0x7E0", "ADDRESS 0x800007E8 0x800007E0");
    // With bit 31 set the identifiers are negative as signed 32-bit numbers. The expected values
    // are converted the same way, so the comparison is one of bit patterns.
    const int32_t command = int32_t(0x800007E0u), response = int32_t(0x800007E8u), fixed = int32_t(0x800007F0u);
    // The text is taken by value, because the loop below rewrites it.
    for (std::string text : {xcp, ccp, gmlan}) {
        // 0x800007E0 = 2147485664, 0x800007E8 = 2147485672, 0x800007F0 = 2147485680.
        for (const auto &[hex, decimal] : {std::pair<std::string, std::string>{"0x800007E0", "2147485664"},
                                           {"0x800007E8", "2147485672"},
                                           {"0x800007F0", "2147485680"}}) {
            // Replaces every place, not only the first. The decimal text holds no hexadecimal one,
            // so the search ends after the last of them.
            for (size_t at; (at = text.find(hex)) != std::string::npos;)
                text.replace(at, hex.size(), decimal);
        }
        SCOPED_TRACE(text.substr(0, 40));
        sink.warnings.clear();
        ASSERT_EQ(read_module(text), 0) << joined(sink.errors);
        EXPECT_EQ(joined(sink.warnings).find("out of range"), std::string::npos) << joined(sink.warnings);
        auto *protocol = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        ASSERT_NE(protocol, nullptr);
        auto *can = protocol->find_transport(1);
        ASSERT_NE(can, nullptr);
        EXPECT_EQ(can->data_word(DescriptionTransport::command_id_word), command);
        EXPECT_EQ(can->data_word(DescriptionTransport::response_id_word), response);
        // The three texts share the checks of the transport; what is looked at beyond that depends
        // on the interface, which is told from a word in its text.
        if (text.find("XCP_ON_CAN") != std::string::npos) {
            DescriptionNode *daq_list = protocol->params()->find_daq_list(0);
            ASSERT_NE(daq_list, nullptr);
            EXPECT_EQ(value_int(daq_list, 6), fixed) << "the DAQ list's identifier";
        } else if (text.find("ASAP1B_CCP") != std::string::npos) {
            const DescriptionValue *source_id = entry_value(protocol->params(), "sources", "10 ms", "can_id_fixed");
            ASSERT_NE(source_id, nullptr);
            EXPECT_EQ(source_id->int_value(), fixed);
        }
    }
}

// IF_DATA cases that differ only in their text: the result, a message that
// must be there, one that must not, and the module's protocol node count.
struct IfDataCase {
    // The name is shown when a check of the row fails.
    const char *name;
    // A module body, usually made of complete interface blocks joined one after the other.
    std::string body;
    // What the read gives: 0 when it went on to the end, -1 when it stopped.
    int result;
    // A text that must appear among the warnings or errors. Null together with the result 0
    // demands that there are no messages at all; null with -1 makes no claim.
    const char *message;
    // A text that may not appear, mostly the name of an unknown word placed behind the point where
    // the read has to stop. Null where nothing is ruled out.
    const char *absent;
    // How many protocol nodes the module has afterwards, or -1 where this is not checked.
    int protocols;
};

// A complete block that sets the byte order to 1. Some rows cut off its beginning and put another
// in front, to read the same content under a different interface name.
const char *const xcp_protocol_layer_msb_first =
    "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_FIRST ADDRESS_GRANULARITY_BYTE "
    "/end PROTOCOL_LAYER /end IF_DATA\n";

std::string ccp_tp_blob(const char *byte_order, const char *body = "")
{
    // The order and whatever follows it can be chosen; the identifiers are fixed. The block closes
    // itself and ends with a line feed, so several can be joined, and the body may even hold an
    // open comment that swallows the rest.
    return std::string("/begin IF_DATA ASAP1B_CCP /begin TP_BLOB 0x201 0x205 0x7E0 0x7E8 1 ") + byte_order + " " +
           body + " /end TP_BLOB /end IF_DATA\n";
}

std::string gmlan_tp_blob(const char *byte_order)
{
    // The order is inserted as it is, so a word that belongs to CCP can be tried here and must be
    // refused.
    return std::string("/begin IF_DATA ASAP1B_GMLAN /begin TP_BLOB 1 1 ") + byte_order + " /end TP_BLOB /end IF_DATA\n";
}

// An XCP on FlexRay block holding `body`, in an IF_DATA of its own.
std::string xcp_on_flexray(const std::string &body)
{
    return "/begin IF_DATA XCP /begin XCP_ON_FLX " + body + " /end XCP_ON_FLX /end IF_DATA\n";
}

// The fixed part of an XCP_ON_FLX block, all of it valid, for the rows that test what stands
// behind it.
const std::string flexray_head = "0x100 10 \"f.xml\" \"C1\" 3 HEADER_NAX PACKET_ALIGNMENT_8 ";

TEST_F(A2lTest, IfDataCases)
{
    // The change is from 1 to 2, MSB_FIRST to MSB_LAST. It is reported when a block gives another
    // order than the one already known, which may come from an earlier block of the same interface
    // or from the module, but not from another interface.
    const char *const changed = "Encoding changed in CCP/TP_BLOB (1 -> 2)";
    // Rows come in pairs where the difference matters: an order that changes and one that stays
    // the same, a block with an unknown word and one cut off behind it. Where a read has to stop,
    // a second block with the unknown word FUTURE_SETTING often follows; its warning would betray
    // that the read went on. The count tells whether a node was made: an interface without any
    // block makes none, and neither does one inside a characteristic.
    const IfDataCase cases[] = {
        {"XCP byte order stays in the XCP node", xcp_protocol_layer_msb_first + ccp_tp_blob("MSB_LAST"), 0, nullptr,
         changed, 2},
        {"second TP_BLOB in the same CCP node", ccp_tp_blob("MSB_FIRST") + ccp_tp_blob("MSB_LAST"), 0, changed,
         nullptr, 1},
        {"the module's byte order", "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n" + ccp_tp_blob("2"),
         0, changed, nullptr, 1},
        {"the module's byte order, the same",
         "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n" + ccp_tp_blob("MSB_FIRST"), 0, nullptr,
         nullptr, 1},
        {"GMLAN order change", gmlan_tp_blob("BYTEORDER_MSB_FIRST") + gmlan_tp_blob("BYTEORDER_MSB_LAST"), 0,
         "Encoding changed in GMLAN/TP_BLOB (1 -> 2)", nullptr, 1},
        {"CCP order word", ccp_tp_blob("MIDDLE"), 0, "Invalid Byteorder 'MIDDLE' in ASAP1B_CCP/TP_BLOB", nullptr, 1},
        {"CCP order number", ccp_tp_blob("3"), 0, "Invalid Byteorder 3 in ASAP1B_CCP/TP_BLOB", nullptr, 1},
        {"CCP order neither a word nor a number keeps the module's",
         "/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST /end MOD_COMMON\n" + ccp_tp_blob("\"MSB_FIRST\""), 0,
         "Unexpected token", "Encoding changed", 1},
        {"GMLAN order", gmlan_tp_blob("MSB_FIRST"), 0, "Invalid Byteorder 0 in ASAP1B_GMLAN/TP_BLOB", nullptr, 1},
        {"CCP DAQ mode", ccp_tp_blob("MSB_FIRST", "DAQ_MODE ODT"), 0, "Unexpected token 'ODT' found", nullptr, 1},
        {"unknown CCP word", ccp_tp_blob("MSB_FIRST", "FUTURE_SETTING 1 2 BAUDRATE 250000"), 0,
         "Unknown keyword 'FUTURE_SETTING' skipped", nullptr, 1},
        {"unknown GMLAN block",
         "/begin IF_DATA ASAP1B_GMLAN /begin SOURCE \"s\" 1 0 /begin FUTURE 1 /begin X /end X /end FUTURE "
         "/end SOURCE /end IF_DATA",
         0, "Unknown keyword 'FUTURE' skipped", nullptr, 1},
        {"CCP source name", "/begin IF_DATA ASAP1B_CCP /begin SOURCE src 1 1 /end SOURCE /end IF_DATA", 0,
         "String expected", nullptr, 1},
        {"CCP raster short name", "/begin IF_DATA ASAP1B_CCP /begin RASTER \"r\" 7 0 3 1 /end RASTER /end IF_DATA", 0,
         "String or Identifier expected", nullptr, 1},
        {"CCP wrong end", "/begin IF_DATA ASAP1B_CCP /begin SOURCE \"s\" 1 1 /end RASTER /end IF_DATA", -1,
         "Keyword 'SOURCE' expected after /end", "'IF_DATA'", -1},
        {"unknown CCP word before an open comment", ccp_tp_blob("MSB_FIRST", "FUTURE_SETTING 1 /* open"), -1,
         "Unexpected EOF in Comment", "Unexpected token", -1},
        {"GMLAN address closes with its own word",
         "/begin IF_DATA ASAP1B_GMLAN /begin TP_BLOB 1 1 BYTEORDER_MSB_FIRST /begin CAN 500000 /begin ADDRESS 1 2 "
         "TransportProtocolVersion 1 /end TransportProtocolVersion /end CAN /end TP_BLOB /end IF_DATA",
         -1, "Keyword 'ADDRESS' expected after /end", nullptr, -1},
        {"GMLAN address without a protocol version",
         "/begin IF_DATA ASAP1B_GMLAN /begin TP_BLOB 1 1 BYTEORDER_MSB_FIRST /begin CAN 500000 /begin ADDRESS 1 2 "
         "/end ADDRESS /end CAN /end TP_BLOB /end IF_DATA",
         0, nullptr, nullptr, 1},
        {"XCP order change within a characteristic's block",
         "/begin CHARACTERISTIC c \"\" VALUE 0x10 L 0 NO_COMPU_METHOD 0 1 /begin IF_DATA XCP "
         "/begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_FIRST ADDRESS_GRANULARITY_BYTE "
         "/end PROTOCOL_LAYER "
         "/begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE "
         "/end PROTOCOL_LAYER "
         "/end IF_DATA /end CHARACTERISTIC",
         0, "Encoding changed in XCP/PROTOCOL_LAYER (1 -> 2)", nullptr, 0},
        {"CCP in a characteristic builds nothing",
         "/begin CHARACTERISTIC c \"\" VALUE 0x10 L 0 NO_COMPU_METHOD 0 1 " + ccp_tp_blob("MSB_FIRST") +
             "/end CHARACTERISTIC",
         0, nullptr, nullptr, 0},
        {"XCP STIM granularity of another list",
         "/begin IF_DATA XCP /begin DAQ DYNAMIC 0 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
         "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION "
         "/begin STIM GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 /end STIM /end DAQ /end IF_DATA",
         0, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE", nullptr, 1},
        {"an IF_DATA named by a string is skipped",
         "/begin IF_DATA \"XCP\" " +
             std::string(xcp_protocol_layer_msb_first).substr(std::strlen("/begin IF_DATA XCP ")),
         0, nullptr, nullptr, 0},
        {"XCPplus is XCP after its version", "/begin IF_DATA XCPplus 0x0103 " +
             std::string(xcp_protocol_layer_msb_first).substr(std::strlen("/begin IF_DATA XCP ")),
         0, nullptr, nullptr, 1},
        {"an IF_DATA named by a number out of range ends the read",
         "/begin IF_DATA 1e400 /end IF_DATA\n" + ccp_tp_blob("MSB_FIRST", "FUTURE_SETTING 1"), -1, "out of range",
         "FUTURE_SETTING", -1},
        {"an unknown IF_DATA ends the read at a number out of range",
         "/begin IF_DATA OTHER 1e400 /end IF_DATA\n" + ccp_tp_blob("MSB_FIRST", "FUTURE_SETTING 1"), -1,
         "out of range", "FUTURE_SETTING", -1},
        {"XCP DAQ list of an unknown type",
         "/begin IF_DATA XCP /begin DAQ DYNAMIC 0 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
         "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION "
         "/begin DAQ_LIST 0 DAQ_LIST_TYPE EVENT /end DAQ_LIST /end DAQ /end IF_DATA",
         0, "Unexpected token for DAQ_LIST_TYPE", nullptr, 1},
        {"XCP event short name neither a string nor NULL",
         "/begin IF_DATA XCP /begin DAQ DYNAMIC 0 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
         "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION "
         "/begin EVENT \"e\" e 1 DAQ 1 10 6 0 /end EVENT /end DAQ /end IF_DATA",
         0, "String expected", nullptr, 1},
        {"XCP on FlexRay header of another word",
         "/begin IF_DATA XCP /begin XCP_ON_FLX 0x100 10 \"f.xml\" \"C1\" 3 HEADER_NAX_LONG PACKET_ALIGNMENT_8 "
         "/end XCP_ON_FLX /end IF_DATA",
         0, "Unexpected token for Header-Type", nullptr, 1},
        {"XCP on FlexRay alignment of another word",
         "/begin IF_DATA XCP /begin XCP_ON_FLX 0x100 10 \"f.xml\" \"C1\" 3 HEADER_NAX PACKET_ALIGNMENT_64 "
         "/end XCP_ON_FLX /end IF_DATA",
         0, "Unexpected token for Packet-Alignment", nullptr, 1},
        {"XCP on FlexRay buffer length neither FIXED nor VARIABLE",
         "/begin IF_DATA XCP /begin XCP_ON_FLX 0x100 10 \"f.xml\" \"C1\" 3 HEADER_NAX PACKET_ALIGNMENT_8 "
         "/begin POOL_BUFFER 3 MAX_FLX_LEN_BUF 254 /end POOL_BUFFER /end XCP_ON_FLX /end IF_DATA",
         0, "Unexpected token", nullptr, 1},
        {"CCP QP_BLOB EXCLUSIVE takes one value",
         "/begin IF_DATA ASAP1B_CCP /begin SOURCE \"s\" 1 1 /begin QP_BLOB 0 EXCLUSIVE 1 LENGTH 8 /end QP_BLOB "
         "/end SOURCE /end IF_DATA",
         0, nullptr, nullptr, 1},
        {"GMLAN TRANSMISSION_MODE takes one value",
         "/begin IF_DATA ASAP1B_GMLAN /begin SOURCE \"s\" 1 0 TRANSMISSION_MODE TRANSMISSION_MODE_FAST /end SOURCE "
         "/end IF_DATA",
         0, nullptr, nullptr, 1},
        {"XCP without blocks builds nothing", "/begin IF_DATA XCP /end IF_DATA", 0, nullptr, nullptr, 0},
        {"XCP paging, programming, segment and event blocks are passed over whole",
         "/begin IF_DATA XCP /begin PAG 1 FREEZE_SUPPORTED /end PAG "
         "/begin PGM PGM_MODE_ABSOLUTE 1 0 /begin SECTOR \"s\" 0 0 0 0 0 0 /end SECTOR /end PGM "
         "/begin SEGMENT 0 2 0 0 0 /begin PAGE 0 ECU_ACCESS_DONT_CARE XCP_READ_ACCESS_DONT_CARE "
         "XCP_WRITE_ACCESS_DONT_CARE /end PAGE /end SEGMENT /begin DAQ_EVENT FIXED_EVENT_LIST EVENT 1 /end DAQ_EVENT " +
             std::string(xcp_protocol_layer_msb_first).substr(std::strlen("/begin IF_DATA XCP ")),
         0, nullptr, nullptr, 1},
        {"CCP without blocks builds nothing", "/begin IF_DATA ASAP1B_CCP ADDR_MAPPING 0 0 0 /end IF_DATA", 0,
         nullptr, nullptr, 0},
        {"CCP unclosed", "/begin IF_DATA ASAP1B_CCP /begin TP_BLOB 1 1", -1, "Unexpected token EOF", nullptr, -1},
        // XCP on FlexRay: a number the lexer refuses ends the read where it
        // stands, wherever it stands; a wrong word in a slot is passed over.
        {"XCP on FlexRay version out of range",
         xcp_on_flexray("1e400 10 \"f.xml\" \"C1\" 3 HEADER_NAX PACKET_ALIGNMENT_8 FUTURE_SETTING 1"), -1,
         "out of range", "FUTURE_SETTING", -1},
        {"XCP on FlexRay node address out of range",
         xcp_on_flexray("0x100 10 \"f.xml\" \"C1\" 1e400 HEADER_NAX PACKET_ALIGNMENT_8 FUTURE_SETTING 1"), -1,
         "out of range", "FUTURE_SETTING", -1},
        {"XCP on FlexRay header out of range",
         xcp_on_flexray("0x100 10 \"f.xml\" \"C1\" 3 1e400 PACKET_ALIGNMENT_8 FUTURE_SETTING 1"), -1,
         "out of range", "Header-Type", -1},
        {"XCP on FlexRay alignment out of range",
         xcp_on_flexray("0x100 10 \"f.xml\" \"C1\" 3 HEADER_NAX 1e400 FUTURE_SETTING 1"), -1, "out of range",
         "Packet-Alignment", -1},
        {"XCP on FlexRay buffer number out of range",
         xcp_on_flexray(flexray_head + "/begin POOL_BUFFER 1e400 FUTURE_SETTING 1 /end POOL_BUFFER"), -1,
         "out of range", "FUTURE_SETTING", -1},
        {"XCP on FlexRay slot value out of range",
         xcp_on_flexray(flexray_head + "/begin POOL_BUFFER 3 /begin LPDU_ID FLX_SLOT_ID FIXED 1e400 FUTURE_SETTING 1 "
                                       "/end LPDU_ID /end POOL_BUFFER"),
         -1, "out of range", "FUTURE_SETTING", -1},
        {"XCP on FlexRay slot id given as a channel",
         xcp_on_flexray(flexray_head +
                        "/begin POOL_BUFFER 3 /begin LPDU_ID FLX_SLOT_ID FIXED A /end LPDU_ID /end POOL_BUFFER"),
         0, "Unexpected token 'A'", nullptr, 1},
        {"XCP on FlexRay channel given as a number",
         xcp_on_flexray(flexray_head +
                        "/begin POOL_BUFFER 3 /begin LPDU_ID CHANNEL FIXED 5 /end LPDU_ID /end POOL_BUFFER"),
         0, "Unexpected token", nullptr, 1},
        // The slot's word missing ends the read, though the number after it
        // would read as its value.
        {"XCP on FlexRay slot VARIABLE without INITIAL_VALUE",
         xcp_on_flexray(flexray_head +
                        "/begin POOL_BUFFER 3 /begin LPDU_ID FLX_SLOT_ID VARIABLE 32 33 /end LPDU_ID /end POOL_BUFFER"),
         -1, "Unexpected token", nullptr, -1},
        {"XCP on FlexRay slot neither FIXED nor VARIABLE",
         xcp_on_flexray(flexray_head +
                        "/begin POOL_BUFFER 3 /begin LPDU_ID FLX_SLOT_ID 32 33 /end LPDU_ID /end POOL_BUFFER"),
         -1, "Unexpected token", nullptr, -1},
    };
    for (const IfDataCase &c : cases) {
        SCOPED_TRACE(c.name);
        sink.warnings.clear();
        sink.errors.clear();
        EXPECT_EQ(read_module(c.body), c.result) << joined(sink.errors);
        // Warnings and errors are joined, since a row only says that a text must or must not
        // appear. Whether the read failed is already told by the result.
        const std::string messages = joined(sink.warnings) + joined(sink.errors);
        if (c.message) {
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        } else if (c.result == 0) {
            // No message was announced for a read that succeeds, so there may be none.
            EXPECT_TRUE(messages.empty()) << messages;
        }
        if (c.absent) {
            EXPECT_EQ(messages.find(c.absent), std::string::npos) << messages;
        }
        if (c.protocols >= 0) {
            const DescriptionList *protocols = module()->data_list(DescriptionLayer::protocols_word);
            // A module without any interface has no list at all, which counts as zero nodes.
            EXPECT_EQ(protocols ? protocols->count() : 0, c.protocols);
        }
    }
}

// The CCP transport words that carry no value take none: the word after
// each is read as a word of its own.
TEST_F(A2lTest, CcpTransportFlagWordsTakeNoValue)
{
    for (const char *flag : {"RESUME_SUPPORTED", "STORE_SUPPORTED", "DAQ_RESUME_SUPPORTED", "BYTES_ONLY"}) {
        SCOPED_TRACE(flag);
        sink.warnings.clear();
        // The bit rate follows the flag directly. A flag that took a value would swallow the word
        // BAUDRATE, and the number behind it would then be refused as a stray one.
        ASSERT_EQ(read_module(ccp_tp_blob("MSB_FIRST", (std::string(flag) + " BAUDRATE 250000").c_str())), 0)
            << joined(sink.errors);
        EXPECT_EQ(joined(sink.warnings), "");
        auto *ccp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        const DescriptionValue *bitrate = param(ccp->find_transport(1), "bitrate");
        ASSERT_NE(bitrate, nullptr);
        EXPECT_EQ(bitrate->int_value(), 250000);
    }
}

// A CCP address extension word gives the parameter and the mode the master
// takes: ODT 1 and mode 2, DAQ 0 and mode 3.
TEST_F(A2lTest, CcpAddressExtensionWordsGiveTheirModes)
{
    // The parameter and the mode say the same thing in two codings, and the second is the one
    // shared with XCP, where 2 and 3 mean one extension for each ODT or for each DAQ list.
    const struct
    {
        const char *word;
        int32_t parameter, mode;
    } rows[] = {{"ODT", 1, 2}, {"DAQ", 0, 3}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.word);
        ASSERT_EQ(read_module(ccp_tp_blob("MSB_FIRST", (std::string("ADDRESS_EXTENSION ") + row.word).c_str())), 0)
            << joined(sink.errors);
        DescriptionProtocolParams *params =
            static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first())->params();
        EXPECT_EQ(param(params, "address_extension")->int_value(), row.parameter);
        EXPECT_EQ(params->data_word(7), row.mode);
    }
}

// Each page kind of a CCP DEFINED_PAGES block is a word alone, the last one
// before the block's end too, and the block takes its five values before
// them.
TEST_F(A2lTest, CcpDefinedPagesKindsTakeNoValue)
{
    // The empty entry tries the block with its five values alone. Two of the words begin with
    // another one, such as RAM_INIT_BY_ECU with RAM, so they must be recognised as a whole.
    for (const char *kind : {"", "RAM", "ROM", "FLASH", "EEPROM", "RAM_INIT_BY_ECU", "RAM_INIT_BY_TOOL",
                             "AUTO_FLASH_BACK", "FLASH_BACK", "DEFAULT"}) {
        SCOPED_TRACE(kind);
        sink.warnings.clear();
        sink.errors.clear();
        EXPECT_EQ(read_module(ccp_tp_blob("MSB_FIRST", (std::string("/begin DEFINED_PAGES 1 \"p\" 0 0x8000 0x1000 ") +
                                                         kind + " /end DEFINED_PAGES BAUDRATE 250000")
                                                            .c_str())),
                  0);
        EXPECT_EQ(joined(sink.warnings) + joined(sink.errors), "");
        auto *ccp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        const DescriptionValue *bitrate = param(ccp->find_transport(1), "bitrate");
        ASSERT_NE(bitrate, nullptr);
        // The bit rate stands behind the block's end. It is read only if the last word before /end
        // did not take that /end for its value.
        EXPECT_EQ(bitrate->int_value(), 250000);
    }
}

// The transport blocks of XCP keep every value they give, each in its own
// place: identifiers, bit rate, ports, addresses and the FlexRay settings,
// every header type and packet alignment word with its code. The settings
// that are not kept are passed over with their one value each.
TEST_F(A2lTest, IfDataXcpTransportsKeepEveryValueInItsPlace)
{
    // The settings that are kept and those that are passed over alternate, so each kept value
    // follows one whose length has to be right. Each of the numbers that count is different.
    ASSERT_EQ(read_module("/begin IF_DATA XCP\n"
                          "/begin XCP_ON_CAN 0x0100 CAN_ID_BROADCAST 0x100 BAUDRATE 500000 SAMPLE_POINT 75 "
                          "CAN_ID_MASTER 0x7E0 SAMPLE_RATE SINGLE MAX_DLC_REQUIRED BTL_CYCLES 8 CAN_ID_SLAVE 0x7E8 "
                          "SJW 2 TRANSPORT_LAYER_INSTANCE \"bus 2\" SYNC_EDGE SINGLE MAX_BUS_LOAD 50 "
                          "MAX_BITRATE 1000000 /end XCP_ON_CAN\n"
                          "/begin XCP_ON_TCP_IP 0x0100 5555 HOST_NAME \"ecu.local\" /end XCP_ON_TCP_IP\n"
                          "/begin XCP_ON_UDP_IP 0x0100 5556 IPV6 \"::1\" /end XCP_ON_UDP_IP\n"
                          "/end IF_DATA"),
              0)
        << joined(sink.errors);
    EXPECT_EQ(joined(sink.warnings), "");
    auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
    DescriptionTransport *can = xcp->find_transport(1);
    ASSERT_NE(can, nullptr);
    EXPECT_EQ(can->data_word(DescriptionTransport::command_id_word), 0x7E0);
    EXPECT_EQ(can->data_word(DescriptionTransport::response_id_word), 0x7E8);
    EXPECT_EQ(param(can, "bitrate")->int_value(), 500000);
    EXPECT_EQ(param(can, "max_dlc_required")->int_value(), 1);
    EXPECT_STREQ(can->data_text(DescriptionTransport::instance_word).c_str(), "bus 2");
    // Both IP transports have the same form in the file and are told apart by their kind, 6 for
    // TCP and 5 for UDP. One gives a host name and the other an IPv6 address, and the other's
    // parameter must be absent in each.
    DescriptionTransport *tcp = xcp->find_transport(6), *udp = xcp->find_transport(5);
    ASSERT_NE(tcp, nullptr);
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(value_int(tcp, DescriptionTransport::port_word), 5555);
    EXPECT_STREQ(param(tcp, "hostname")->string_value().c_str(), "ecu.local");
    EXPECT_EQ(param(tcp, "ipv6"), nullptr);
    EXPECT_EQ(value_int(udp, DescriptionTransport::port_word), 5556);
    EXPECT_STREQ(param(udp, "ipv6")->string_value().c_str(), "::1");
    EXPECT_EQ(param(udp, "hostname"), nullptr);

    // The order gives the code: the first word is 1 and the last 9.
    const char *const headers[] = {"HEADER_NAX",           "HEADER_NAX_FILL",     "HEADER_NAX_CTR",
                                   "HEADER_NAX_FILL3",     "HEADER_NAX_CTR_FILL2", "HEADER_NAX_LEN",
                                   "HEADER_NAX_CTR_LEN",   "HEADER_NAX_FILL2_LEN", "HEADER_NAX_CTR_FILL_LEN"};
    const char *const alignments[] = {"PACKET_ALIGNMENT_8", "PACKET_ALIGNMENT_16", "PACKET_ALIGNMENT_32"};
    for (int header = 1; header <= 9; ++header) {
        // The alignment runs along with the header type, so nine reads are enough to try each
        // alignment three times: header 1 goes with alignment 2, header 2 with 3, and header 3
        // with 1.
        const int alignment = 1 + header % 3;
        SCOPED_TRACE(std::string(headers[header - 1]) + " " + alignments[alignment - 1]);
        sink.warnings.clear();
        ASSERT_EQ(read_module(xcp_on_flexray(std::string("0x0100 25 \"c.xml\" \"Cluster\" 7 ") + headers[header - 1] +
                                             " " + alignments[alignment - 1])),
                  0)
            << joined(sink.errors);
        EXPECT_EQ(joined(sink.warnings), "");
        auto *protocol =
            static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        DescriptionTransport *flexray = protocol->find_transport(9);
        ASSERT_NE(flexray, nullptr);
        EXPECT_EQ(param(flexray, "header_type")->int_value(), header);
        EXPECT_EQ(param(flexray, "packet_alignment")->int_value(), alignment);
        EXPECT_EQ(param(flexray, "T1_FLX")->int_value(), 25);
        EXPECT_STREQ(param(flexray, "FIBEX_FILE")->string_value().c_str(), "c.xml");
        EXPECT_STREQ(param(flexray, "CLUSTER_ID")->string_value().c_str(), "Cluster");
        // The node address, 7 here, lies in the same word that holds the station address of CCP.
        EXPECT_EQ(value_int(flexray, DescriptionTransport::station_address_word), 7);
    }
}

// A FlexRay buffer keeps its kind, number and maximum length, the four slot
// values with their variable flags, and the setting of each packet kind.
TEST_F(A2lTest, XcpOnFlexrayBuffersKeepTheirSlotsAndPackets)
{
    // The pool buffer uses each form once: fixed and variable slots in turn, a variable length,
    // and every setting that a packet can have. The second buffer gives only a length and a
    // channel, to show what stays unset.
    ASSERT_EQ(read_module(xcp_on_flexray(
                  flexray_head +
                  "/begin POOL_BUFFER 6 MAX_FLX_LEN_BUF VARIABLE 200\n"
                  "  /begin LPDU_ID FLX_SLOT_ID FIXED 40 OFFSET VARIABLE INITIAL_VALUE 3 CYCLE_REPETITION FIXED 16 "
                  "CHANNEL VARIABLE INITIAL_VALUE B /end LPDU_ID\n"
                  "  /begin XCP_PACKET CMD NOT_ALLOWED RES_ERR FIXED EV_SERV VARIABLE_INITIALISED DAQ VARIABLE "
                  "STIM FIXED /end XCP_PACKET\n"
                  "/end POOL_BUFFER\n"
                  "/begin INITIAL_RES_ERR_BUFFER 2 MAX_FLX_LEN_BUF FIXED 48 /begin LPDU_ID CHANNEL FIXED A /end LPDU_ID\n"
                  "/end INITIAL_RES_ERR_BUFFER\n")),
              0)
        << joined(sink.errors);
    auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
    DescriptionTransport *flexray = xcp->find_transport(9);
    ASSERT_NE(flexray, nullptr);
    DescriptionList *buffers = flexray->data_list(DescriptionTransport::buffers_word);
    ASSERT_EQ(buffers->count(), 2);
    DescriptionListIterator it(buffers);
    DescriptionNode *pool = it.first();
    EXPECT_EQ(std::vector<int32_t>({pool->data_word(0), pool->data_word(1), pool->data_word(2)}),
              std::vector<int32_t>({3, 6, 200}))
        << "kind, number, maximum length";
    // A variable slot is stored with its initial value, so the offset is 3. The channel letters
    // become numbers, A is 1 and B is 2.
    EXPECT_EQ(std::vector<int32_t>({value_int(pool, 3), value_int(pool, 4), value_int(pool, 5), value_int(pool, 6)}),
              std::vector<int32_t>({40, 3, 16, 2}))
        << "slot id, offset, cycle repetition, channel B";
    // Bytes 0 to 3 belong to the slot values in the order above, and byte 4 to the length. Only
    // the offset, the channel and the length were written as variable.
    EXPECT_EQ(std::vector<int>({pool->data_byte(0), pool->data_byte(1), pool->data_byte(2), pool->data_byte(3),
                                pool->data_byte(4)}),
              std::vector<int>({0, 1, 0, 1, 1}))
        << "the variable flags of the four slot values and of the length";
    // The settings have the codes NOT_ALLOWED 1, FIXED 2, VARIABLE_INITIALISED 3 and VARIABLE 4.
    // They lie in words 9 to 13 in a fixed order of packet kinds, whatever order the file uses.
    EXPECT_EQ(std::vector<int32_t>({pool->data_word(9), pool->data_word(10), pool->data_word(11), pool->data_word(12),
                                    pool->data_word(13)}),
              std::vector<int32_t>({1, 2, 3, 4, 2}))
        << "CMD, RES_ERR, EV_SERV, DAQ, STIM";
    DescriptionNode *response = it.next();
    EXPECT_EQ(std::vector<int32_t>({response->data_word(0), response->data_word(1), response->data_word(2)}),
              std::vector<int32_t>({2, 2, 48}));
    EXPECT_EQ(response->data_byte(4), 0);
    EXPECT_EQ(value_int(response, 6), 1) << "channel A";
    EXPECT_EQ(response->data_byte(3), 0) << "a fixed channel";
    // The response buffer gives a channel but no FLX_SLOT_ID, so the transport's identifier stays
    // 0 and does not pick up the channel's number.
    EXPECT_EQ(flexray->data_word(DescriptionTransport::response_id_word), 0) << "a buffer without slot sets no id";
}

// An IF_DATA of another interface is passed over up to its /end IF_DATA,
// one without a name too: what follows it is read.
TEST_F(A2lTest, AnUnknownIfDataEndsAtItsOwnEnd)
{
    // The word IF_DATA ends the skip only after /end.
    for (const char *if_data : {"/begin IF_DATA OTHER /begin X 1 /end X /end IF_DATA\n",
                                "/begin IF_DATA /end IF_DATA\n",
                                "/begin IF_DATA OTHER /begin X IF_DATA 1 /end X /end IF_DATA\n"}) {
        SCOPED_TRACE(if_data);
        // A measurement and one more unknown block follow. If the skip went past its own end it
        // would run on to the next /end IF_DATA, which would also close it in good order, and the
        // measurement would be gone without any message.
        ASSERT_EQ(read_module(if_data + std::string(measurement_head) +
                              "/end MEASUREMENT\n/begin IF_DATA OTHER 1 /end IF_DATA"),
                  0)
            << joined(sink.errors);
        // Without any object the module has no list, so the list is tested before it is searched.
        ASSERT_NE(module()->data_list(DescriptionLayer::objects_word), nullptr);
        EXPECT_NE(object("m"), nullptr);
    }
}

// With the trace on, each interface block read says so, in the order of the
// file; a module's XCP DAQ lists that take their CAN identifiers from XCP on
// CAN say so whether or not the trace is on.
TEST_F(A2lTest, IfDataTraceLinesNameEachBlock)
{
    const std::string xcp =
        "/begin IF_DATA XCP\n"
        "/begin PROTOCOL_LAYER 0x104 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
        "/begin DAQ STATIC 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
        "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION\n"
        "/begin DAQ_LIST 0 MAX_ODT 1 /end DAQ_LIST /begin EVENT \"e\" \"e\" 0 DAQ 1 10 6 0 /end EVENT /end DAQ\n"
        "/begin XCP_ON_UDP_IP 0x100 5555 /end XCP_ON_UDP_IP\n"
        "/begin XCP_ON_CAN 0x100 /begin DAQ_LIST_CAN_ID 0 FIXED 0x300 /end DAQ_LIST_CAN_ID /end XCP_ON_CAN\n"
        "/end IF_DATA\n";
    // The CCP fixture holds two measurements with interface data of their own, so its block is
    // named three times in the expected lines: twice for them and once for the module.
    const std::string text = xcp + ccp_fixture + "\n" + gmlan_fixture + "\n/begin IF_DATA OTHER 1 /end IF_DATA\n";
    for (const bool trace : {false, true}) {
        SCOPED_TRACE(trace);
        const std::string path =
            write("trace.a2l", "/begin PROJECT P \"\" /begin MODULE M \"\" " + text + "/end MODULE /end PROJECT");
        auto *workspace = new DescriptionWorkspace;
        workspace->add_ref();
        Asap2Importer importer(path.c_str());
        importer.set_sink(&sink);
        if (trace) // a new importer traces nothing
            importer.set_trace(true);
        sink.infos.clear();
        EXPECT_EQ(importer.read_a2l(workspace), 0) << joined(sink.errors);
        DescriptionNode::release(workspace);
        std::vector<std::string> lines;
        // Only the lines about interface data are kept; the module's other blocks also report
        // themselves and are the subject of another test.
        for (const std::string &line : sink.infos) {
            if (line.find("IF_DATA") != std::string::npos || line.find("Daq") != std::string::npos ||
                line.find("DAQ") != std::string::npos)
                lines.push_back(line);
        }
        // These two lines come from bringing the CAN identifiers into the protocol's lists. They
        // are written without the trace, so they are expected in both rounds.
        const std::vector<std::string> merge = {"Merging DAQ-Lists ... \n", "Delete PhDaqCapabilities\n"};
        if (!trace) {
            EXPECT_EQ(lines, merge);
            continue;
        }
        // The merge comes directly after the last XCP transport and before the CCP data: it is
        // done when the XCP block ends, not at the end of the module.
        const std::vector<std::string> expected = {
            "  Parse IF_DATA XCP\n",
            "  Parse IF_DATA DAQ\n",
            "  Parse IF_DATA DAQ_LIST\n",
            "  Parse IF_DATA EVENT\n",
            "  Parse IF_DATA XCP_ON_UDP_IP\n",
            "  Parse IF_DATA XCP_ON_CAN\n",
            "Merging DAQ-Lists ... \n",
            "Delete PhDaqCapabilities\n",
            "  Parse IF_DATA ASAP1B_CCP\n",
            "  Parse IF_DATA ASAP1B_CCP\n",
            "  Parse IF_DATA ASAP1B_CCP\n",
            "  Parse IF_DATA ASAP1B_CCP/SOURCE\n",
            "  Parse IF_DATA ASAP1B_CCP/SOURCE/QP_BLOB\n",
            "  Parse IF_DATA ASAP1B_CCP/SOURCE\n",
            "  Parse IF_DATA ASAP1B_CCP/SOURCE/QP_BLOB\n",
            "  Parse IF_DATA ASAP1B_CCP/RASTER\n",
            "  Parse IF_DATA ASAP1B_CCP/RASTER\n",
            "  Parse IF_DATA ASAP1B_CCP/RASTER\n",
            "  Parse IF_DATA ASAP1B_CCP/EVENT_GROUP\n",
            "  Parse IF_DATA ASAP1B_CCP/SEED_KEY\n",
            "  Parse IF_DATA ASAP1B_CCP/CHECKSUM\n",
            "  Parse IF_DATA ASAP1B_CCP/TP_BLOB\n",
            "  Parse IF_DATA ASAP1B_CCP/TP_BLOB/DEFINED_PAGES\n",
            "  Parse IF_DATA ASAP1B_CCP/TP_BLOB/DEFINED_PAGES\n",
            "  Parse IF_DATA ASAP1B_CCP/TP_BLOB/CHECKSUM_PARAM\n",
            "  Parse IF_DATA ASAP1B_GMLAN\n",
            "  Parse IF_DATA ASAP1B_GMLAN/TP_BLOB\n",
            "  Parse IF_DATA ASAP1B_GMLAN/SOURCE\n",
            "  Parse unknown IF_DATA 'OTHER'\n",
        };
        EXPECT_EQ(lines, expected);
    }
}

// The DAQ lists of XCP on CAN give their identifiers to the protocol's lists
// of the same numbers; the transport's own parameters are dropped then,
// unless they hold more than those lists (events or values of their own).
// Lists of numbers the protocol lacks, and lists without an identifier,
// give nothing.
TEST_F(A2lTest, IfDataXcpOnCanDaqListsMergeIntoTheProtocols)
{
    // The text pieces are combined differently in each case. The same protocol layer can stand in
    // the protocol itself or inside the CAN transport, where it gives the transport values of its
    // own.
    const std::string protocol_layer =
        "/begin PROTOCOL_LAYER 0x104 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n";
    const std::string daq_head = "/begin DAQ STATIC 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                                 "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                                 "NO_OVERLOAD_INDICATION\n";
    // The protocol has the lists 0 and 2, and no list 1, so one of the identifiers below has
    // nowhere to go.
    const std::string daq =
        daq_head + "/begin DAQ_LIST 0 MAX_ODT 1 /end DAQ_LIST /begin DAQ_LIST 2 MAX_ODT 1 /end DAQ_LIST /end DAQ\n";
    // Three lists for three outcomes: number 0 has an identifier and a partner in the protocol,
    // number 1 has an identifier but no partner, and number 2 has a partner but only the word
    // VARIABLE.
    const std::string can_ids = "/begin DAQ_LIST_CAN_ID 0 FIXED 0x300 /end DAQ_LIST_CAN_ID\n"
                                "/begin DAQ_LIST_CAN_ID 1 FIXED 0x301 /end DAQ_LIST_CAN_ID\n"
                                "/begin DAQ_LIST_CAN_ID 2 VARIABLE /end DAQ_LIST_CAN_ID\n";
    const struct {
        const char *name;
        std::string if_data;
        // Whether the lists are brought together, and whether the transport's own parameters are
        // let go afterwards. The second never happens without the first.
        bool merged, dropped;
        // The identifier that list 0 of the protocol must have in the end, or -1 when it has none
        // or does not exist.
        int32_t can_id;
    } cases[] = {
        {"the transport's lists alone", protocol_layer + daq + "/begin XCP_ON_CAN 0x100 " + can_ids + "/end XCP_ON_CAN",
         true, true, 0x300},
        {"with values of its own",
         protocol_layer + daq + "/begin XCP_ON_CAN 0x100 " + protocol_layer + can_ids + "/end XCP_ON_CAN", true,
         false, 0x300},
        {"with events of its own",
         protocol_layer + daq + "/begin XCP_ON_CAN 0x100 " + daq_head +
             "/begin EVENT \"e\" \"e\" 0 DAQ 1 10 6 0 /end EVENT /end DAQ\n" + can_ids + "/end XCP_ON_CAN",
         true, false, 0x300},
        {"a protocol without DAQ lists", protocol_layer + "/begin XCP_ON_CAN 0x100 " + can_ids + "/end XCP_ON_CAN",
         false, false, -1},
        {"DAQ lists without a protocol layer", daq + "/begin XCP_ON_CAN 0x100 " + can_ids + "/end XCP_ON_CAN", false,
         false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sink.infos.clear();
        ASSERT_EQ(read_module("/begin IF_DATA XCP\n" + c.if_data + "\n/end IF_DATA"), 0) << joined(sink.errors);
        EXPECT_TRUE(sink.warnings.empty()) << joined(sink.warnings);
        const std::string infos = joined(sink.infos);
        EXPECT_EQ(infos.find("Merging DAQ-Lists") != std::string::npos, c.merged) << infos;
        EXPECT_EQ(infos.find("Delete PhDaqCapabilities") != std::string::npos, c.dropped) << infos;
        auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
        ASSERT_NE(xcp, nullptr);
        auto *can = xcp->find_transport(1);
        ASSERT_NE(can, nullptr);
        // The transport's reference to parameters of its own is empty exactly when the sink was
        // told that they were dropped. Everything in them has moved to the protocol by then.
        EXPECT_EQ(can->data_ref(DescriptionTransport::protocol_params_word) == nullptr, c.dropped);
        DescriptionNode *list = xcp->params()->find_daq_list(0);
        EXPECT_EQ(list ? value_int(list, 6) : -1, c.can_id);
        // The merge fills in lists that exist and makes no new ones, otherwise the protocol would
        // have more lists than its own DAQ block declares.
        EXPECT_EQ(xcp->params()->find_daq_list(1), nullptr) << "no list comes from the transport's";
        if (DescriptionNode *variable = xcp->params()->find_daq_list(2)) {
            // List 2 takes part in the merge, but VARIABLE gives no number, so its reference must
            // stay empty rather than hold a 0.
            EXPECT_EQ(variable->data_ref(6), nullptr);
        }
    }
}

// An IF_DATA XCP whose read fails says so once and ends the read: nothing
// after it is read (the CCP block's unknown word would be warned of). A value
// of another kind where the read can go on is warned of, and the read goes on.
TEST_F(A2lTest, IfDataXcpReadEndsAtItsFirstError)
{
    // The valid values of a protocol layer, for cases whose error comes later in the block.
    const std::string settings = "1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE";
    // The helpers wrap a body in its block so that each case shows only the part that is wrong.
    // They return the block without the interface around it, which the loop adds.
    const auto protocol_layer = [](const std::string &body) {
        return "/begin PROTOCOL_LAYER 0x104 " + body + " /end PROTOCOL_LAYER";
    };
    // The first word and the last of the DAQ block's head are left out, because some cases replace
    // just these.
    const std::string daq_settings = "1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                                     "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8";
    const auto daq = [&daq_settings](const std::string &body) {
        return "/begin DAQ STATIC " + daq_settings + " NO_OVERLOAD_INDICATION " + body + " /end DAQ";
    };
    const auto event = [&daq](const std::string &values) {
        return daq("/begin EVENT " + values + " /end EVENT");
    };
    // Stands behind every case. Its unknown word draws a warning if, and only if, the reader gets
    // that far, so the warning is the sign that the read went on.
    const std::string after = ccp_tp_blob("MSB_FIRST", "FUTURE_SETTING 1");
    const std::string read_on = "Unknown keyword 'FUTURE_SETTING' skipped";
    const std::string zero = "Unexpected token \"zero\"";
    const struct {
        // Two ways to meet a wrong value: some places warn and go on with the next word, others
        // stop with an error. Which of them applies depends on the place, so each is written down
        // here.
        const char *name;
        std::string xcp;
        const char *error; // the one error, none where the read goes on
        std::string warnings; // their texts after the place, joined by '|'
    } cases[] = {
        {"a timing out of range", protocol_layer("1 1e400 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE"),
         "out of range", ""},
        {"a byte order of another word",
         protocol_layer("1 2 3 4 5 6 7 8 8 BYTE_ORDER_MIDDLE ADDRESS_GRANULARITY_BYTE"),
         "Unexpected token 'BYTE_ORDER_MIDDLE'", ""},
        {"an address granularity of another word",
         protocol_layer("1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_QWORD"),
         "Unexpected token 'ADDRESS_GRANULARITY_QWORD'", ""},
        {"an optional command out of range", protocol_layer(settings + " OPTIONAL_CMD 1e400"), "out of range", ""},
        {"a master block size out of range",
         protocol_layer(settings + " COMMUNICATION_MODE_SUPPORTED BLOCK MASTER 1e400 2"), "out of range", ""},
        {"a master separation time out of range",
         protocol_layer(settings + " COMMUNICATION_MODE_SUPPORTED BLOCK MASTER 8 1e400"), "out of range", ""},
        {"a DAQ configuration of another word",
         "/begin DAQ FLEXIBLE " + daq_settings + " NO_OVERLOAD_INDICATION /end DAQ", nullptr,
         "Unexpected token 'FLEXIBLE'|" + read_on},
        {"a DAQ overload indication out of range", "/begin DAQ STATIC " + daq_settings + " 1e400 /end DAQ",
         "out of range", ""},
        {"a DAQ's total CPU load", daq("CPU_LOAD_MAX_TOTAL 0.5"), nullptr, read_on},
        {"a STIM entry size out of range",
         daq("/begin STIM GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE 1e400 /end STIM"), "out of range", ""},
        {"a timestamp size of another word",
         daq("/begin TIMESTAMP_SUPPORTED 1 SIZE_NIBBLE UNIT_1MS /end TIMESTAMP_SUPPORTED"),
         "Unexpected token 'SIZE_NIBBLE'", ""},
        {"a DAQ list number of another kind", daq("/begin DAQ_LIST \"zero\" MAX_ODT 1 /end DAQ_LIST"), zero.c_str(),
         zero},
        {"a DAQ list type out of range", daq("/begin DAQ_LIST 0 DAQ_LIST_TYPE 1e400 /end DAQ_LIST"), "out of range",
         ""},
        {"an event name out of range", event("1e400 \"e\" 1 DAQ 1 10 6 0"), "out of range", ""},
        {"an event short name out of range", event("\"e\" 1e400 1 DAQ 1 10 6 0"), "out of range", ""},
        {"an event channel out of range", event("\"e\" \"e\" 1e400 DAQ 1 10 6 0"), "out of range", ""},
        {"an event direction of another word", event("\"e\" \"e\" 1 NONE 1 10 6 0"), "Unexpected token 'NONE'", ""},
        {"an event priority out of range", event("\"e\" \"e\" 1 DAQ 1 10 6 1e400"), "out of range", ""},
        {"an event's complementary bypass channel",
         event("\"e\" \"e\" 1 DAQ 1 10 6 0 COMPLEMENTARY_BYPASS_EVENT_CHANNEL_NUMBER 2"), nullptr, read_on},
        {"a CAN DAQ list number of another kind",
         "/begin XCP_ON_CAN 0x100 /begin DAQ_LIST_CAN_ID \"zero\" FIXED 0x300 /end DAQ_LIST_CAN_ID /end XCP_ON_CAN",
         zero.c_str(), zero},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sink.warnings.clear();
        sink.errors.clear();
        // A case with an error must give -1 and one without must give 0, so the result needs no
        // column of its own.
        EXPECT_EQ(read_module("/begin IF_DATA XCP " + c.xcp + " /end IF_DATA\n" + after), c.error ? -1 : 0);
        if (c.error) {
            // One error only, though the failure passes through several nested readers on its way
            // out; none of them may add its own.
            ASSERT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
            EXPECT_NE(sink.errors[0].find(c.error), std::string::npos) << sink.errors[0];
        } else {
            EXPECT_TRUE(sink.errors.empty()) << joined(sink.errors);
        }
        std::string warnings;
        for (const std::string &warning : sink.warnings) {
            // The place ends at the first ": " behind the word "Line". The search starts there and
            // not at the beginning of the message, because the file name stands before it and
            // could hold the same characters.
            const size_t place = warning.find(": ", warning.find("Line "));
            const size_t text = place == std::string::npos ? 0 : place + 2;
            // The line feed is dropped, so the texts can be joined with a bar and compared with
            // the short form in the table.
            const size_t end = warning.back() == '\n' ? warning.size() - 1 : warning.size();
            warnings += (warnings.empty() ? "" : "|") + warning.substr(text, end - text);
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

// An IF_DATA XCP that does not end as it should gives its transport's DAQ
// list identifiers to no list: the read stops at the error.
TEST_F(A2lTest, IfDataXcpOfAWrongEndMergesNoDaqLists)
{
    // All of the content is valid, and list 0 has an identifier waiting in the CAN transport. Only
    // the last word is wrong: the block is closed as DAQ where IF_DATA must stand.
    ASSERT_EQ(read_module("/begin IF_DATA XCP\n"
                          "/begin PROTOCOL_LAYER 0x104 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE "
                          "/end PROTOCOL_LAYER\n"
                          "/begin DAQ STATIC 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                          "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                          "NO_OVERLOAD_INDICATION /begin DAQ_LIST 0 MAX_ODT 1 /end DAQ_LIST /end DAQ\n"
                          "/begin XCP_ON_CAN 0x100 /begin DAQ_LIST_CAN_ID 0 FIXED 0x300 /end DAQ_LIST_CAN_ID "
                          "/end XCP_ON_CAN\n"
                          "/end DAQ"),
              -1);
    ASSERT_EQ(sink.errors.size(), 1u) << joined(sink.errors);
    EXPECT_NE(sink.errors[0].find("Keyword 'IF_DATA' expected after /end"), std::string::npos) << sink.errors[0];
    // The merge waits until the end of the block was found in order. Done earlier, it would change
    // the protocol's lists for a block that is then refused.
    EXPECT_EQ(joined(sink.infos).find("Merging DAQ-Lists"), std::string::npos) << joined(sink.infos);
}

// A file that ends in an open string "NULL as an event's short name: the
// lexer reports the string, and the short name, which is no identifier NULL,
// is warned of as any other that is no string.
TEST_F(A2lTest, IfDataXcpEventShortNameOfAnOpenStringIsNoNull)
{
    // The text ends inside the quotes, with exactly the letters that would mean an empty short
    // name if they stood there as a word. The lexer gives such a piece the code -1 and keeps what
    // it read, so the reader has to look at the code and not only at the letters.
    EXPECT_EQ(read("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n"
                   "/begin IF_DATA XCP /begin DAQ STATIC 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                   "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION\n"
                   "/begin EVENT \"e\" \"NULL"),
              -1);
    EXPECT_NE(joined(sink.errors).find("Unexpected EOF in string"), std::string::npos) << joined(sink.errors);
    EXPECT_NE(joined(sink.warnings).find("String expected"), std::string::npos) << joined(sink.warnings);
}

// An XCP interface whose settings all differ from the first of their kind:
// the protocol layer, every DAQ word and flag the listing knows, the
// timestamp, events of each direction and both IP transports; the other
// optimisation words and timestamp units each in a file of their own.
TEST(A2lListing, XcpSettingsOfEveryKindReadAsThePythonListingSees)
{
    // The comparison runs a script, so the test is skipped, not failed, on a machine without the
    // interpreter.
    if (!QFileInfo::exists(vyr_test::system_python))
        GTEST_SKIP() << "the listing needs /usr/bin/python3";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The optimisation word and the timestamp unit are independent of each other and are varied
    // together, so five files are enough for the five words and five of the units.
    const struct {
        const char *optimisation, *timestamp_unit;
    } variants[] = {
        {"OPTIMISATION_TYPE_ODT_TYPE_32", "UNIT_100US"},
        {"OPTIMISATION_TYPE_ODT_TYPE_16", "UNIT_100PS"},
        {"OPTIMISATION_TYPE_ODT_TYPE_64", "UNIT_10NS"},
        {"OPTIMISATION_TYPE_ODT_TYPE_ALIGNMENT", "UNIT_1MS"},
        {"OPTIMISATION_TYPE_MAX_ENTRY_SIZE", "UNIT_100MS"},
    };
    for (const auto &variant : variants) {
        SCOPED_TRACE(std::string(variant.optimisation) + ", " + variant.timestamp_unit);
        const QString path = dir.filePath("xcp.a2l");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The marks %1 and %2 are filled with the two words of the variant. The settings avoid the
        // first word of each kind, since a listing that always showed the first would otherwise
        // agree by chance.
        file.write(QString("ASAP2_VERSION 1 71\n/begin PROJECT p \"\"\n/begin MODULE m \"\"\n"
                           "/begin IF_DATA XCP\n"
                           "/begin PROTOCOL_LAYER 0x0104 10 20 30 40 50 60 70 16 255 BYTE_ORDER_MSB_FIRST "
                           "ADDRESS_GRANULARITY_DWORD\n"
                           "  OPTIONAL_CMD GET_ID OPTIONAL_CMD PROGRAM /end PROTOCOL_LAYER\n"
                           "/begin DAQ DYNAMIC 3 4 1 %1 ADDRESS_EXTENSION_ODT\n"
                           "  IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD 7 "
                           "OVERLOAD_INDICATION_EVENT\n"
                           "  PRESCALER_SUPPORTED DAQ_RESUME_SUPPORTED\n"
                           "  /begin TIMESTAMP_SUPPORTED 10 SIZE_DWORD %2 TIMESTAMP_FIXED /end TIMESTAMP_SUPPORTED\n"
                           "  /begin EVENT \"both\" \"b\" 1 DAQ_STIM 2 10 7 3 /end EVENT\n"
                           "  /begin EVENT \"stim\" NULL 2 STIM 1 5 4 0 /end EVENT\n"
                           "  /begin EVENT \"daq\" \"d\" 3 DAQ 255 1 11 1 /end EVENT\n"
                           "/end DAQ\n"
                           "/begin XCP_ON_TCP_IP 0x0104 5557 ADDRESS \"10.0.0.3\" /end XCP_ON_TCP_IP\n"
                           "/begin XCP_ON_UDP_IP 0x0104 5556 ADDRESS \"10.0.0.2\" /end XCP_ON_UDP_IP\n"
                           "/end IF_DATA\n/end MODULE\n/end PROJECT\n")
                       .arg(variant.optimisation, variant.timestamp_unit)
                       .toUtf8());
        // The file must be closed before it is listed, so that everything written has left the
        // buffer.
        file.close();
        // The file is listed in two ways, from its text and from a dump, and the two results are
        // compared with each other.
        const a2l_listing::Listings read = a2l_listing::listings(path, dir);
        ASSERT_TRUE(read.from_file["xcp"].isObject());
        // A count that is known from the text above. Without it, two listings that both found
        // nothing would count as equal.
        EXPECT_EQ(read.from_file["xcp"]["events"].toArray().size(), 3);
        EXPECT_EQ(a2l_listing::differences(read.from_file, read.from_dump), "");
    }
}

TEST_F(A2lTest, IfDataFixturesCutAnywhereEndWithAnErrorOrRead)
{
    for (const std::string &whole : {std::string(ccp_fixture), std::string(gmlan_fixture), std::string(xcp_fixture)}) {
        sink.errors.clear();
        // The fixture must be valid as a whole before it is cut, or the errors found below would
        // prove nothing.
        ASSERT_EQ(read_module(whole), 0) << joined(sink.errors);
        // Steps of three bytes keep the number of reads down. Since words have all kinds of
        // lengths, the cuts still fall at their beginnings, in their middles and between them.
        for (size_t length = 1; length < whole.size(); length += 3) {
            SCOPED_TRACE(whole.substr(0, length));
            sink.errors.clear();
            // The cut text is followed by the ends of the module and the project, so the reader
            // meets those words in places where it waits for something else, or finds them inside
            // an open string.
            const int result = read_module(whole.substr(0, length));
            ASSERT_TRUE(result == 0 || result == -1);
            // A failure without any message and a message in a read that claims success are both
            // ruled out by this one comparison.
            EXPECT_EQ(result == -1, !sink.errors.empty());
            // The read stops at its first error: one message, or two where
            // the lexer's for an open string is followed by the reader's for
            // the token it gives.
            EXPECT_TRUE(sink.errors.size() <= 1 || (sink.errors.size() == 2 && sink.errors[0].find("EOF in string") !=
                                                                                   std::string::npos))
                << joined(sink.errors);
        }
    }
}

// A FlexRay transport read without a word out of place warns of nothing, each
// channel letter and packet setting among them; its command and response
// identifiers are the slot ids of its own command and response buffers,
// whatever order the buffers come in and whatever else their slots give.
TEST_F(A2lTest, XcpOnFlexrayIdentifiersComeFromTheirOwnBuffersSlots)
{
    // The response buffer comes first and its slot id is followed by an offset and a channel,
    // while in the command buffer the repetition comes before the slot id. An identifier taken
    // from whichever value came last would be wrong in both.
    ASSERT_EQ(read_module(xcp_on_flexray(
                  flexray_head +
                  "/begin INITIAL_RES_ERR_BUFFER 2 MAX_FLX_LEN_BUF VARIABLE 254\n"
                  "  /begin LPDU_ID FLX_SLOT_ID VARIABLE INITIAL_VALUE 32 OFFSET FIXED 7 CHANNEL FIXED B /end LPDU_ID\n"
                  "  /begin XCP_PACKET RES_ERR VARIABLE EV_SERV NOT_ALLOWED DAQ VARIABLE_INITIALISED /end XCP_PACKET\n"
                  "/end INITIAL_RES_ERR_BUFFER\n"
                  "/begin INITIAL_CMD_BUFFER 1 /begin LPDU_ID CYCLE_REPETITION FIXED 4 FLX_SLOT_ID FIXED 31\n"
                  "  CHANNEL VARIABLE INITIAL_VALUE A /end LPDU_ID /end INITIAL_CMD_BUFFER\n"
                  "/begin POOL_BUFFER 3 MAX_FLX_LEN_BUF FIXED 64 /begin LPDU_ID FLX_SLOT_ID FIXED 40 /end LPDU_ID\n"
                  "  /begin XCP_PACKET CMD FIXED STIM VARIABLE /end XCP_PACKET /end POOL_BUFFER\n"
                  "/begin INITIAL_CMD_BUFFER 4 /begin LPDU_ID FLX_SLOT_ID FIXED CHANNEL /end LPDU_ID "
                  "/end INITIAL_CMD_BUFFER\n")),
              0)
        << joined(sink.errors);
    const std::string warnings = joined(sink.warnings);
    // The one warning comes from the last buffer, where the word CHANNEL stands in place of the
    // slot's number. Everything else in the text is in order.
    EXPECT_EQ(sink.warnings.size(), 1u) << warnings;
    EXPECT_NE(warnings.find("Unexpected token 'CHANNEL'"), std::string::npos) << warnings;
    auto *xcp = static_cast<DescriptionProtocol *>(module()->data_list(DescriptionLayer::protocols_word)->first());
    auto *flexray = static_cast<DescriptionTransport *>(xcp->find_transport(9));
    ASSERT_NE(flexray, nullptr);
    EXPECT_EQ(flexray->data_word(DescriptionTransport::command_id_word), 31)
        << "a slot id of the wrong word leaves the first buffer's";
    EXPECT_EQ(flexray->data_word(DescriptionTransport::response_id_word), 32)
        << "neither the offset nor the command buffer's slot";
    // The buffer with the wrong slot is kept like the others, so the count is four.
    EXPECT_EQ(flexray->data_list(DescriptionTransport::buffers_word)->count(), 4);
}

// A CCP KP_BLOB places the measurement it stands in only where its address
// extension and address are both numbers; in a characteristic it places
// nothing.
TEST_F(A2lTest, CcpKpBlobPlacesAMeasurementOnlyByTwoNumbers)
{
    // One owner with one blob, and what the object holds afterwards.
    struct Case
    {
        const char *owner, *blob;
        // The values stored in the object, which may come from the blob or from the object's own
        // words.
        int32_t address, extension; // -1: none stored
    };
    // A blob is read as extension, address and size: "2 0x4000 1" gives extension 2 and address
    // 0x4000. When either of the two is a word, neither is taken, since an address without its
    // extension could point into another memory. The characteristic keeps its own address 0x10,
    // and in the last two rows a 0 in the blob leaves the measurement's 0x1234 or 3 in force.
    const Case cases[] = {
        {"MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 255", "2 0x4000 1", 0x4000, 2},
        {"MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 255", "2 SYMBOL 1", -1, -1},
        {"MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 255", "SYMBOL 0x4000 1", -1, -1},
        {"CHARACTERISTIC m \"\" VALUE 0x10 L 0 NO_COMPU_METHOD 0 1", "2 0x4000 1", 0x10, -1},
        // A zero leaves the measurement's own value, the other is placed.
        {"MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 255 ECU_ADDRESS 0x1234 ECU_ADDRESS_EXTENSION 3", "5 0 1",
         0x1234, 5},
        {"MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 0 0 0 255 ECU_ADDRESS 0x1234 ECU_ADDRESS_EXTENSION 3", "0 0x4000 1",
         0x4000, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " / " + c.blob);
        // The first word of the owner is also the word that closes the block, so it is cut from
        // the owner's text up to the first blank.
        ASSERT_EQ(read_module(std::string("/begin ") + c.owner + " /begin IF_DATA ASAP1B_CCP KP_BLOB " + c.blob +
                              " /end IF_DATA /end " + std::string(c.owner).substr(0, std::string(c.owner).find(' '))),
                  0)
            << joined(sink.errors);
        DescriptionObject *placed = object("m");
        ASSERT_NE(placed, nullptr);
        // Both words are checked in each case, since the interesting outcomes are those where one
        // of them changes and the other must not.
        for (const auto &[word, expected] : {std::pair<int, int32_t>{DescriptionObject::address_word, c.address},
                                             {DescriptionObject::address_extension_word, c.extension}}) {
            const auto *value = static_cast<const DescriptionValue *>(placed->data_ref(word));
            EXPECT_EQ(value ? value->int_value() : -1, expected) << "word " << word;
        }
    }
}

// Messages without the "File '...', " that names the test's own file.
std::string without_file_names(std::string messages)
{
    // Cuts from "File '" through the quote, comma and blank behind the name, three characters, and
    // repeats until no message has a name left. What remains begins with "Line".
    for (size_t at; (at = messages.find("File '")) != std::string::npos;)
        messages.erase(at, messages.find("', ", at) + 3 - at);
    return messages;
}

// The messages of CCP, GMLAN and XCP_PACKET inputs, each once and nothing
// more: warnings that let the read go on, and the first error, after which
// nothing further is read (the IF_DATA behind it would warn of its unknown
// word).
TEST_F(A2lTest, IfDataMessagesAreGivenOnceAndTheReadStopsAtTheFirstError)
{
    // Appended to most of the cases that stop. If the reader came as far as this block, the
    // warning about its unknown word would appear in the comparison.
    const std::string behind = ccp_tp_blob("MSB_FIRST", "FUTURE_SETTING 1");
    const std::string ccp = "/begin IF_DATA ASAP1B_CCP ";
    const std::string gmlan = "/begin IF_DATA ASAP1B_GMLAN ";
    const std::string out_of_range = "|Line 4: Number 1e400 out of range\n";
    const std::string gmlan_can = gmlan + "/begin TP_BLOB 1 1 BYTEORDER_MSB_FIRST /begin CAN ";
    struct Case
    {
        const char *name;
        std::string body;
        std::string messages; // the warnings, then "|", then the errors, each without its file name
        // Set for a text that must end with its last character. read_module would add the ends of
        // the module and the project, and the reader would then meet those words and not the end
        // of the file.
        bool file_ends_here = false;
    };
    const Case cases[] = {
        {"XCP packet setting of another word",
         "/begin IF_DATA XCP /begin XCP_ON_FLX 0x100 10 \"f.xml\" \"C1\" 3 HEADER_NAX PACKET_ALIGNMENT_8 "
         "/begin INITIAL_CMD_BUFFER 1 MAX_FLX_LEN_BUF FIXED 254 /begin XCP_PACKET CMD SOMETIMES /end XCP_PACKET "
         "/end INITIAL_CMD_BUFFER /end XCP_ON_FLX /end IF_DATA",
         "Line 4: Unexpected token 'SOMETIMES'\n|"},
        {"XCP on FlexRay buffer length out of range",
         xcp_on_flexray(flexray_head + "/begin POOL_BUFFER 3 MAX_FLX_LEN_BUF FIXED 1e400 /end POOL_BUFFER") + behind,
         out_of_range},
        {"XCP on FlexRay buffer length neither FIXED nor VARIABLE",
         xcp_on_flexray(flexray_head + "/begin POOL_BUFFER 3 MAX_FLX_LEN_BUF 254 /end POOL_BUFFER"),
         "Line 4: Unexpected token 254\n|"},
        {"XCP on FlexRay buffer's end word out of range",
         xcp_on_flexray(flexray_head + "/begin POOL_BUFFER 3 /end 1e400") + behind, out_of_range},
        {"XCP on FlexRay packet setting out of range",
         xcp_on_flexray(flexray_head + "/begin POOL_BUFFER 3 /begin XCP_PACKET CMD 1e400 /end XCP_PACKET /end POOL_BUFFER") +
             behind,
         out_of_range},
        {"XCP DAQ configuration out of range",
         "/begin IF_DATA XCP /begin DAQ 1e400 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
         "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION /end DAQ "
         "/end IF_DATA\n" + behind,
         out_of_range},
        {"XCP DAQ maximum out of range",
         "/begin IF_DATA XCP /begin DAQ STATIC 1e400 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
         "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION /end DAQ "
         "/end IF_DATA\n" + behind,
         out_of_range},
        {"XCP DAQ minimum out of range",
         "/begin IF_DATA XCP /begin DAQ STATIC 1 1 1e400 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
         "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION /end DAQ "
         "/end IF_DATA\n" + behind,
         out_of_range},
        {"XCP DAQ optimisation out of range",
         "/begin IF_DATA XCP /begin DAQ STATIC 1 1 0 1e400 ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
         "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION /end DAQ /end IF_DATA\n" + behind,
         out_of_range},
        {"XCP protocol layer timeout out of range",
         "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1e400 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_FIRST "
         "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER /end IF_DATA\n" + behind,
         out_of_range},
        {"XCP block mode's maximum block size out of range",
         "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_FIRST "
         "ADDRESS_GRANULARITY_BYTE COMMUNICATION_MODE_SUPPORTED BLOCK MASTER 1e400 2 /end PROTOCOL_LAYER "
         "/end IF_DATA\n" + behind,
         out_of_range},
        {"IF_DATA's end word out of range", "/begin IF_DATA XCP /end 1e400\n" + behind, out_of_range},
        {"KP_BLOB extension out of range",
         std::string(measurement_head) + ccp + "KP_BLOB 1e400 0x4000 1 /end IF_DATA /end MEASUREMENT\n" + behind,
         "|Line 5: Number 1e400 out of range\n"},
        {"SOURCE name out of range", ccp + "/begin SOURCE 1e400 1 1 /end SOURCE /end IF_DATA\n" + behind, out_of_range},
        {"SOURCE period out of range", ccp + "/begin SOURCE \"s\" 1 1e400 /end SOURCE /end IF_DATA\n" + behind,
         out_of_range},
        {"QP_BLOB number out of range",
         ccp + "/begin SOURCE \"s\" 1 1 /begin QP_BLOB 1e400 LENGTH 8 /end QP_BLOB /end SOURCE /end IF_DATA\n" + behind,
         out_of_range},
        {"QP_BLOB raster out of range",
         ccp + "/begin SOURCE \"s\" 1 1 /begin QP_BLOB 0 RASTER 1e400 /end QP_BLOB /end SOURCE /end IF_DATA\n" + behind,
         out_of_range},
        {"QP_BLOB raster neither name nor number",
         ccp + "/begin SOURCE \"s\" 1 1 /begin QP_BLOB 0 RASTER 1.5 /end QP_BLOB /end SOURCE /end IF_DATA",
         "Line 4: Unexpected token 1.500000\n|"},
        {"RASTER name out of range", ccp + "/begin RASTER 1e400 \"r\" 0 3 1 /end RASTER /end IF_DATA\n" + behind,
         out_of_range},
        {"RASTER short name out of range", ccp + "/begin RASTER \"r\" 1e400 0 3 1 /end RASTER /end IF_DATA\n" + behind,
         out_of_range},
        {"RASTER rate out of range", ccp + "/begin RASTER \"r\" \"s\" 0 3 1e400 /end RASTER /end IF_DATA\n" + behind,
         out_of_range},
        {"EVENT_GROUP name out of range",
         ccp + "/begin EVENT_GROUP 1e400 \"g\" /end EVENT_GROUP /end IF_DATA\n" + behind, out_of_range},
        {"EVENT_GROUP short name in an open comment", ccp + "/begin EVENT_GROUP \"g\" /* open",
         "|Line 7: Error: Unexpected EOF in Comment (Line 4)\n"},
        {"EVENT_GROUP cut before its short name", ccp + "/begin EVENT_GROUP \"g\"",
         "Line 4: String expected\n|Line 4: Unexpected token EOF\n", true},
        {"SEED_KEY name out of range", ccp + "/begin SEED_KEY \"a\" 1e400 \"c\" /end SEED_KEY /end IF_DATA\n" + behind,
         out_of_range},
        {"TP_BLOB identifier out of range",
         ccp + "/begin TP_BLOB 0x201 0x205 1e400 0x7E8 1 MSB_FIRST /end TP_BLOB /end IF_DATA\n" + behind, out_of_range},
        {"TP_BLOB byte order out of range", ccp_tp_blob("1e400") + behind, out_of_range},
        {"TP_BLOB byte order 1", ccp_tp_blob("1"), "|"},
        {"TP_BLOB byte order 2", ccp_tp_blob("2"), "|"},
        {"TP_BLOB byte order a string", ccp_tp_blob("\"MSB_FIRST\""), "Line 4: Unexpected token \"MSB_FIRST\"\n|"},
        {"DAQ_MODE ALTERNATING", ccp_tp_blob("MSB_FIRST", "DAQ_MODE ALTERNATING"), "|"},
        {"DAQ_MODE out of range", ccp_tp_blob("MSB_FIRST", "DAQ_MODE 1e400") + behind, out_of_range},
        {"ADDRESS_EXTENSION DAQ", ccp_tp_blob("MSB_FIRST", "ADDRESS_EXTENSION DAQ"), "|"},
        {"ADDRESS_EXTENSION out of range", ccp_tp_blob("MSB_FIRST", "ADDRESS_EXTENSION 1e400") + behind,
         out_of_range},
        {"ADDRESS_EXTENSION of another word", ccp_tp_blob("MSB_FIRST", "ADDRESS_EXTENSION BYTE"),
         "Line 4: Unexpected token 'BYTE'\n|"},
        {"GMLAN TP_BLOB version out of range",
         gmlan + "/begin TP_BLOB 1 1e400 BYTEORDER_MSB_FIRST /end TP_BLOB /end IF_DATA\n" + behind, out_of_range},
        {"GMLAN bit rate out of range", gmlan_can + "1e400 /end CAN /end TP_BLOB /end IF_DATA\n" + behind,
         out_of_range},
        {"GMLAN address out of range",
         gmlan_can + "500000 /begin ADDRESS 1e400 2 /end ADDRESS /end CAN /end TP_BLOB /end IF_DATA\n" + behind,
         out_of_range},
        {"GMLAN source name out of range", gmlan + "/begin SOURCE 1e400 1 /end SOURCE /end IF_DATA\n" + behind,
         out_of_range},
        {"GMLAN source number out of range", gmlan + "/begin SOURCE \"s\" 1e400 /end SOURCE /end IF_DATA\n" + behind,
         out_of_range},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink.warnings.clear();
        sink.errors.clear();
        if (c.file_ends_here)
            read("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n" + c.body);
        else
            read_module(c.body);
        // The comparison covers order and number as well: a message given twice, or one in the
        // wrong list, makes the strings differ.
        EXPECT_EQ(without_file_names(joined(sink.warnings) + "|" + joined(sink.errors)), c.messages);
    }
}

} // namespace

namespace {

// A text left open at the end of the file, in any place of a module where a
// text stands, fails the read with the lexer's message and at most the
// reader's word for what it missed: nothing is read on past it.
TEST_F(A2lTest, ATextLeftOpenInAnyPlaceOfAModuleFailsTheReadThere)
{
    // The block is the one used for the open comments. It holds texts in nearly every place where
    // the grammar allows one, so each round leaves another reader with an open string.
    const std::string whole = every_module_block;
    int places = 0;
    // A blank followed by a quote is always the start of a text: the closing quotes follow a
    // letter or another quote, since no text in the block holds a blank.
    for (size_t quote = whole.find(" \""); quote != std::string::npos; quote = whole.find(" \"", quote + 1)) {
        const std::string cut = whole.substr(0, quote);
        SCOPED_TRACE(cut.substr(cut.size() > 60 ? cut.size() - 60 : 0));
        sink.errors.clear();
        sink.warnings.clear();
        // The original text is cut off before its quote and an unclosed one is put in its place,
        // so the reader waits for a text and the lexer finds the end of the file inside it.
        EXPECT_EQ(read("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n" + cut + " \"open"), -1);
        ASSERT_FALSE(sink.errors.empty());
        EXPECT_NE(sink.errors[0].find("Unexpected EOF in string"), std::string::npos) << sink.errors[0];
        // Two errors are allowed here, unlike for an open comment. The lexer reports the string
        // and gives -1, and the reader may then name what it had expected; a third would mean that
        // reading went on.
        EXPECT_LE(sink.errors.size(), 2u) << joined(sink.errors);
        ++places;
    }
    // Makes sure that the search found its places. With another way of writing the block it could
    // match nothing, and the loop would pass without a single read.
    EXPECT_GT(places, 20);
}

} // namespace
