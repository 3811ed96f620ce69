// The DBC lexer: its statement keywords, and reading a file through a window
// that moves through it, which gives the tokens, errors and line count of the
// whole file in memory wherever the window's edges fall.
#include "description/dbc/dbc_file_io.h"
#include "description/dbc/dbc_lexer.h"
#include "description/file_bytes.h"
#include "tests/tools/candb_json.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every token with what it carries, the errors, and the final line count.
// The text of the last identifier or string is taken as a view after every
// token, so that it must outlive the window's moves until the next word.
std::vector<std::string> lexed(DbcLexer &lexer, const int &line, const candb_json::Collector &log)
{
    std::vector<std::string> out;
    for (;;) {
        const int token = lexer.next_token();
        char value[64] = "";
        if (token == kDbcInt)
            std::snprintf(value, sizeof value, " %lld", static_cast<long long>(lexer.int_value()));
        else if (token == kDbcFloat)
            std::snprintf(value, sizeof value, " %.17g", lexer.number());
        std::string entry = std::to_string(token) + value;
        entry += " [" + std::string(lexer.text_view()) + "]";
        out.push_back(entry + " line " + std::to_string(line));
        if (token == kDbcEof || token == kDbcError)
            break;
    }
    for (const QString &error : log.errors)
        out.push_back("error " + error.toStdString());
    for (const QString &warning : log.warnings)
        out.push_back("warning " + warning.toStdString());
    return out;
}

TEST(DbcLexerWindow, TokensAreThoseOfTheWholeFileForEveryWindowSize)
{
    const std::string long_word(1500, 'w');
    const struct
    {
        const char *what;
        std::string text;
        DbcLexer::Mode mode = DbcLexer::kDbcMode;
    } cases[] = {
        {"LDF line comments across windows",
         "A // a comment of some length\nB // another one\rC // \n// the last, which the file ends in", DbcLexer::kLdfMode},
        {"statements with CR LF line ends",
         "BO_ 100 M: 8 Vector__XXX\r\n SG_ S m3 : 7|16@0- (0.5,-40) [-40|100] \"\xB0"
         "C\" A,B\r\n\r\n   \r\nCM_ SG_ 100 S \"two\r\nlines\";\r\n"},
        {"strings with escapes, doubled quotes and a backslash before a blank",
         "CM_ \"a\\\"b\\n\\t\\r\\x \"\"quoted\"\" \\\n end\"; VAL_ 1 S 0 \"\" 1 \"one\" ;"},
        {"block comments across lines and windows", "NS_ /* one\r\n two ** / */ BU_: /**/ X /* three\n\n*/ Y\n"},
        {"numbers: hexadecimal, exponents, signs, wide and names that begin with a digit",
         "0x1F 1e-5 -1.5E+3 +.25 18446744073709551616 2017_5 1e5x 3e 12-34 1.\n"},
        {"a word beyond the longest one", "BU_: " + std::string(1009, 'n') + " " + long_word + " tail\n"},
        {"line ends in a string at every offset", "CM_ \"a\r\nbb\r\nccc\r\n\r\ndddd e\r\nf g\r\n\";\r\n"},
        {"a string that the file ends in", "CM_ \"never closed\r\n   still open"},
        {"a comment that the file ends in", "BU_: A /* never closed\n"},
        {"a run of blanks with several line ends and high bytes", "A\x80\xFF \t\n\n\x01\r\n \nB"},
        {"carriage returns alone in blanks, strings and comments",
         "BU_: A\rB\r\r\nCM_ \"x\ry\r\";\r/* c\r\r */ Z\r\r"},
        {"a carriage return that ends the file after line feeds, whatever the window held after it",
         "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL\r"},
        // A window of 8 bytes holds "/* ////x" first, then "////x*" with a stale "/" behind it.
        {"a comment that the file ends in after a star, whatever the window held after it", "/* ////x*"},
    };
    QTemporaryDir dir;
    const std::string path = dir.filePath("lexed.dbc").toStdString();
    for (const auto &c : cases) {
        std::ofstream(path, std::ios::binary) << c.text;
        DbcFileIo io;
        candb_json::Collector whole_log;
        io.set_reporter(&whole_log);
        int whole_line = 1;
        DbcLexer whole(c.text.data(), c.text.data() + c.text.size(), whole_line, io, c.mode);
        const std::vector<std::string> expected = lexed(whole, whole_line, whole_log);

        // A window asked for with no room holds one byte.
        for (size_t capacity : {0, 1, 2, 3, 5, 8, 13, 21, 34, 1008, 1011, 1500, 4096}) {
            FileWindow window(capacity);
            ASSERT_TRUE(window.open(path.c_str()));
            candb_json::Collector log;
            io.set_reporter(&log);
            int line = 1;
            DbcLexer lexer(window, line, io, c.mode);
            EXPECT_EQ(lexed(lexer, line, log), expected) << c.what << ", window of " << capacity << " bytes";
            EXPECT_FALSE(window.failed());
        }
    }
}

// The tokens of a line, names with their text, the same whether a token lies
// in the last 15 bytes of the buffer (read byte by byte) or has 16 and more
// after it (read 16 bytes a step).
TEST(DbcLexerBytes, WhatEndsAWordAndWhatSeparatesTokens)
{
    const struct
    {
        const char *what;
        std::string text;
        std::vector<std::string> tokens;
        DbcLexer::Mode mode = DbcLexer::kDbcMode;
    } cases[] = {
        {"a blank after other blanks that end no line", "A\x0b B\x80 \x01\t C", {"A", "B", "C"}},
        {"the control bytes that differ from digits by one bit end a name", "A\x10" "B\x19" "C\x1f" "D",
         {"A", "B", "C", "D"}},
        {"the first and the last byte value are blanks, \"!\" is not", std::string("A\0B\xff" "C!D", 7),
         {"A", "B", "C", "33", "D"}},
        {"\"/\" and \":\" next to the digits end a name", "ab/c d:e", {"ab", "47", "c", "d", "58", "e"}},
        {"an LDF name ends at \"-\"", "A-B", {"A", "45", "B"}, DbcLexer::kLdfMode},
        {"an LDF line comment begins with two slashes only", "A / B -/ C", {"A", "47", "B", "45", "47", "C"},
         DbcLexer::kLdfMode},
        {"only \"/*\" begins a block comment, and its \"*\" ends none", "(*A*) -*B /*/ C */ D", {"40", "42", "A", "42", "41", "45", "42", "B", "D"}},
        {"a block comment ends at \"*/\" only, and a zero byte in it is no end",
         std::string("A /* x * y / \0 z **/ B", 22), {"A", "B"}},
        {"DEL is no blank but a byte of its own", "A\x7f B", {"A", "127", "B"}},
        {"a DBC name goes on over \"-\"", "A-B c_2", {"A-B", "c_2"}},
        {"brackets and braces end a name", "ab[x] yz{", {"ab", "91", "x", "93", "yz", "123"}},
        {"so do the bytes next to the letters", "Az@ aZ` \\ zA^", {"Az", "64", "aZ", "96", "92", "zA", "94"}},
        {"\"//\" begins no comment in a DBC file", "A // B", {"A", "47", "47", "B"}},
        {"a hexadecimal number and names that begin with a digit", "0x1 1x5 0ab1", {"int 1", "1x5", "0ab1"}},
        {"an exponent without its digits makes a name", "1e-A", {"1e-A"}},
        {"a signed number right after another", "1+1.5", {"int 1", "float 1.5"}},
        {"a negative integer keeps its sign", "-5 -0x10 -0", {"int -5", "int -16", "int 0"}},
    };
    for (const auto &c : cases) {
        for (const size_t after : {0, 16, 40}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(after) + " blanks after it");
            const std::string text = c.text + std::string(after, ' ');
            DbcFileIo io;
            candb_json::Collector log;
            io.set_reporter(&log);
            int line = 1;
            DbcLexer lexer(text.data(), text.data() + text.size(), line, io, c.mode);
            std::vector<std::string> tokens;
            for (int token = lexer.next_token(); token != kDbcEol && token != kDbcEof; token = lexer.next_token())
                tokens.push_back(token == kDbcIdent ? std::string(lexer.text_view())
                                 : token == kDbcInt   ? "int " + std::to_string(lexer.int_value())
                                 : token == kDbcFloat ? "float " + QString::number(lexer.number()).toStdString()
                                                      : std::to_string(token));
            EXPECT_EQ(tokens, c.tokens);
            EXPECT_TRUE(log.errors.isEmpty());
        }
    }
}

// A name that runs to the end of the bytes lexed ends there, whatever
// bytes follow them in memory, at every length the scan takes in steps.
TEST(DbcLexerBytes, ANameEndsAtTheEndOfTheBytes)
{
    for (size_t length = 1; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const std::string text = std::string(length, 'a') + "bbbbbbbbbbbbbbbbbbbb";
        DbcFileIo io;
        int line = 1;
        DbcLexer lexer(text.data(), text.data() + length, line, io);
        ASSERT_EQ(lexer.next_token(), kDbcIdent);
        EXPECT_EQ(lexer.text_view().size(), length);
        EXPECT_EQ(lexer.next_token(), kDbcEol); // the end of the bytes ends the last line
        EXPECT_EQ(lexer.next_token(), kDbcEof);
    }
}

// A byte that needs the next one to say which token it begins or ends (a
// sign or "." before a digit, "/" before "*", "*" before "/" in a comment, a
// quote before a doubled quote) looks at nothing when it ends the bytes,
// whatever follows them in memory.
TEST(DbcLexerBytes, TheLastByteLooksAtNothingAfterTheBytes)
{
    const struct
    {
        const char *what;
        std::string text;
        size_t length; // of the bytes lexed
        std::vector<std::string> tokens;
    } cases[] = {
        {"a minus before a digit", "A -5", 3, {"A", "45"}},
        {"a point before a digit", "A .5", 3, {"A", "46"}},
        {"a slash before a star", "A /* x */", 3, {"A", "47"}},
        {"a star before a slash in a comment", "A /* x */ B", 8, {"A", "error", "line 1: Unexpected eof in comment"}},
        {"a closing quote before another", "A \"x\"\"y\"", 5, {"A", "string x"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DbcFileIo io;
        candb_json::Collector log;
        io.set_reporter(&log);
        int line = 1;
        DbcLexer lexer(c.text.data(), c.text.data() + c.length, line, io);
        std::vector<std::string> tokens;
        for (int token = lexer.next_token(); token != kDbcEol && token != kDbcEof; token = lexer.next_token()) {
            tokens.push_back(token == kDbcIdent    ? std::string(lexer.text_view())
                             : token == kDbcString ? "string " + lexer.text()
                             : token == kDbcError  ? "error"
                                                   : std::to_string(token));
            if (token == kDbcError)
                break;
        }
        for (const QString &error : log.errors)
            tokens.push_back(error.toStdString());
        EXPECT_EQ(tokens, c.tokens);
    }
}

// A word of a DBC file that begins with a digit is a number where a
// number's form covers its whole run of name bytes (decimal digits, "0x" and
// hexadecimal digits, digits "e" digits), and a name otherwise. Every such
// word of a small alphabet up to five bytes, against that rule written out
// here on its own, followed by a blank or ending the bytes lexed.
TEST(DbcLexerBytes, WordsThatBeginWithADigitAgainstTheRule)
{
    const std::string alphabet = "019aexX_";
    std::vector<std::string> words = {"0", "1", "9"};
    for (size_t from = 0; from < words.size(); ++from)
        if (words[from].size() < 5)
            for (char c : alphabet)
                words.push_back(words[from] + c);
    const auto all_of = [](const std::string &text, size_t from, const char *bytes) {
        return from < text.size() && text.find_first_not_of(bytes, from) == std::string::npos;
    };
    for (const std::string &word : words) {
        const size_t e = word.find_first_not_of("0123456789");
        const bool decimal = e == std::string::npos;
        const bool hexadecimal = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') &&
            all_of(word, 2, "0123456789abcdefABCDEF");
        const bool exponent = !decimal && (word[e] == 'e' || word[e] == 'E') && all_of(word, e + 1, "0123456789");
        for (const bool at_the_end : {false, true}) {
            SCOPED_TRACE(word + (at_the_end ? " at the end of the bytes" : " before a blank"));
            const std::string text = word + (at_the_end ? "x1" : " x1");
            DbcFileIo io;
            candb_json::Collector log;
            io.set_reporter(&log);
            int line = 1;
            DbcLexer lexer(text.data(), text.data() + word.size() + (at_the_end ? 0 : 1), line, io);
            const int token = lexer.next_token();
            if (decimal) {
                ASSERT_EQ(token, kDbcInt);
                EXPECT_EQ(lexer.int_value(), std::stoll(word));
            } else if (hexadecimal) {
                ASSERT_EQ(token, kDbcInt);
                EXPECT_EQ(lexer.int_value(), std::stoll(word.substr(2), nullptr, 16));
            } else if (exponent) {
                ASSERT_EQ(token, kDbcFloat);
                EXPECT_EQ(lexer.number(), std::strtod(word.c_str(), nullptr));
            } else {
                ASSERT_EQ(token, kDbcIdent);
                EXPECT_EQ(lexer.text_view(), word);
            }
            EXPECT_EQ(lexer.next_token(), kDbcEol); // nothing of the word is left
            EXPECT_TRUE(log.errors.isEmpty());
        }
    }
}

// A name of the longest length, 1009 bytes, is one; a byte more is an error.
TEST(DbcLexerBytes, TheLongestNameAndOneByteMore)
{
    for (const size_t length : {size_t(1009), size_t(1010)}) {
        SCOPED_TRACE(length);
        const std::string text = std::string(length, 'n') + " x";
        DbcFileIo io;
        candb_json::Collector log;
        io.set_reporter(&log);
        int line = 1;
        DbcLexer lexer(text.data(), text.data() + text.size(), line, io);
        EXPECT_EQ(lexer.next_token(), length == 1009 ? kDbcIdent : kDbcError);
        EXPECT_EQ(log.errors.isEmpty(), length == 1009);
    }
}

// A string keeps its first kMaxStringLength bytes, a zero byte among them
// (taken with the plain bytes, so no end of the bytes).
TEST(DbcLexerBytes, StringsKeepTheirLongestLengthAndAnyByte)
{
    // An escape before the long run: the run is cut by what the text holds already.
    const std::string inner = std::string("a\0b\n", 4) + std::string(DbcLexer::kMaxStringLength + 100, 's');
    const std::string text = "\"" + std::string("a\0b\\n", 5) + inner.substr(4) + "\" x";
    DbcFileIo io;
    candb_json::Collector log;
    io.set_reporter(&log);
    int line = 1;
    DbcLexer lexer(text.data(), text.data() + text.size(), line, io);
    ASSERT_EQ(lexer.next_token(), kDbcString);
    EXPECT_EQ(lexer.text(), inner.substr(0, DbcLexer::kMaxStringLength));
    EXPECT_EQ(lexer.next_token(), kDbcIdent);
    EXPECT_TRUE(log.errors.isEmpty());

    // A zero byte after a backslash is no escape: the backslash stays, and so does the zero byte.
    const std::string zero_escape("\"\\\0z\" x", 7);
    DbcLexer zero(zero_escape.data(), zero_escape.data() + zero_escape.size(), line, io);
    ASSERT_EQ(zero.next_token(), kDbcString);
    EXPECT_EQ(zero.text(), std::string("\\\0z", 3));
    EXPECT_TRUE(log.errors.isEmpty());
}

// An LDF file has line comments and no line-end tokens: its end is the end.
TEST(DbcLexerBytes, LdfLineCommentsAndItsEnd)
{
    const std::string text = "A // c\nB\n";
    DbcFileIo io;
    int line = 1;
    DbcLexer lexer(text.data(), text.data() + text.size(), line, io, DbcLexer::kLdfMode);
    std::vector<int> tokens;
    for (int token = 0; token != kDbcEof && tokens.size() < 5;)
        tokens.push_back(token = lexer.next_token());
    EXPECT_EQ(tokens, (std::vector<int>{kDbcIdent, kDbcIdent, kDbcEof}));

    // Where a name is asked for, a word that begins with a digit is one; elsewhere it is a number.
    const std::string digits = "12ab 12ab";
    DbcLexer names(digits.data(), digits.data() + digits.size(), line, io, DbcLexer::kLdfMode);
    EXPECT_EQ(names.next_name(), kDbcIdent);
    EXPECT_EQ(names.text(), "12ab");
    EXPECT_NE(names.next_token(), kDbcIdent);

    // A block comment that the bytes end in is an error token.
    const std::string open_comment = "A /* never closed";
    DbcLexer unclosed(open_comment.data(), open_comment.data() + open_comment.size(), line, io, DbcLexer::kLdfMode);
    EXPECT_EQ(unclosed.next_token(), kDbcIdent);
    EXPECT_EQ(unclosed.next_token(), kDbcError);

    // Where a minus is asked for as a character, only "-" is one: ".5" is still a number.
    const std::string signs = "-5 .5";
    DbcLexer minus(signs.data(), signs.data() + signs.size(), line, io, DbcLexer::kLdfMode);
    EXPECT_EQ(minus.next_token(true), '-');
    EXPECT_EQ(minus.next_token(true), kDbcInt);
    EXPECT_EQ(minus.next_token(true), kDbcFloat);

    // A comment that runs to the end of the bytes ends there, whatever follows in memory.
    const std::string cut = "A // c" "B\n";
    DbcLexer short_lexer(cut.data(), cut.data() + 6, line, io, DbcLexer::kLdfMode);
    EXPECT_EQ(short_lexer.next_token(), kDbcIdent);
    EXPECT_EQ(short_lexer.next_token(), kDbcEof);
}

// Each line end counts once, CR LF as one, a carriage return alone as one,
// wherever it stands: between tokens, in a string, in a block comment.
TEST(DbcLexerLines, EveryKindOfLineEndCountsOnce)
{
    const struct {
        const char *text;
        int lines; // at the end
    } cases[] = {
        {"A\nB\nC", 3},         {"A\r\nB\r\nC", 3},         {"A\rB\rC", 3},
        {"A\r\rB", 3},          {"A\n\rB\r\n\r\nC\r", 6}, {"CM_ \"a\rb\r\nc\nd\";", 4},
        {"/* a\rb\r\nc */ X\r", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        DbcFileIo io;
        candb_json::Collector log;
        io.set_reporter(&log);
        int line = 1;
        const std::string text = c.text;
        DbcLexer lexer(text.data(), text.data() + text.size(), line, io);
        while (lexer.next_token() != kDbcEof) {
        }
        EXPECT_EQ(line, c.lines);
        EXPECT_TRUE(log.errors.isEmpty());
    }
    // In a string every line end reads as a line feed.
    {
        DbcFileIo io;
        int line = 1;
        const std::string text = "\"a\rb\r\nc\nd\r\re\"";
        DbcLexer lexer(text.data(), text.data() + text.size(), line, io);
        ASSERT_EQ(lexer.next_token(), kDbcString);
        EXPECT_EQ(lexer.text(), "a\nb\nc\nd\n\ne");
        EXPECT_EQ(line, 6);
    }
    // A carriage return that ends the bytes lexed ends its line, whatever
    // byte follows them in memory (here a line feed beyond the end).
    DbcFileIo io;
    candb_json::Collector log;
    io.set_reporter(&log);
    int line = 1;
    const std::string text = "A\r\n";
    DbcLexer lexer(text.data(), text.data() + 2, line, io);
    while (lexer.next_token() != kDbcEof) {
    }
    EXPECT_EQ(line, 2);
    // The same for one after a backslash in a string that the bytes end in.
    const std::string in_string = "CM_ \"x\\\r\n";
    int string_line = 1;
    DbcLexer string_lexer(in_string.data(), in_string.data() + in_string.size() - 1, string_line, io);
    while (string_lexer.next_token() != kDbcEof) {
    }
    EXPECT_EQ(string_line, 2);
    // Bytes that end in a line end after a byte at which the lexer looks at
    // the next one (a closing quote, "/", "-"): no byte beyond them is read
    // (the sanitizer build sees a read past the buffer, which holds the bytes
    // alone) and the line ends. A backslash that ends the bytes in a string
    // ends the string as the end of the file does.
    const struct {
        const char *text;
        int lines;
        int errors;
    } ends[] = {{"CM_ \"a\"\r", 2, 0}, {"CM_ \"a\"\r\n", 2, 0}, {"A /\r", 2, 0}, {"A -\r", 2, 0},
                {"CM_ \"a\\", 1, 1}};
    for (const auto &e : ends) {
        SCOPED_TRACE(e.text);
        const size_t size = std::strlen(e.text);
        const std::unique_ptr<char[]> bytes(new char[size]);
        std::memcpy(bytes.get(), e.text, size);
        candb_json::Collector end_log;
        io.set_reporter(&end_log);
        int end_line = 1;
        DbcLexer end_lexer(bytes.get(), bytes.get() + size, end_line, io);
        while (end_lexer.next_token() != kDbcEof) {
        }
        EXPECT_EQ(end_line, e.lines);
        EXPECT_EQ(end_log.errors.size(), e.errors) << end_log.errors.join("; ").toStdString();
    }
    // In LIN description files a "//" comment ends with its line, a carriage
    // return alone too: the section after it is read.
    for (const std::string ldf : {"// one\rNodes // two\r{", "// one\r\nNodes // two\n{"}) {
        SCOPED_TRACE(ldf);
        int ldf_line = 1;
        DbcLexer ldf_lexer(ldf.data(), ldf.data() + ldf.size(), ldf_line, io, DbcLexer::kLdfMode);
        EXPECT_EQ(ldf_lexer.next_token(), kLdfNodes);
        EXPECT_EQ(ldf_lexer.next_token(), '{');
        EXPECT_EQ(ldf_line, 3);
    }
}

TEST(DbcLexerKeywords, EveryStatementKeywordAndNearMisses)
{
    const struct
    {
        const char *word;
        int token;
    } cases[] = {
        {"NS_", kDbcNs},
        {"BU_", kDbcBu},
        {"BO_", kDbcBo},
        {"SG_", kDbcSg},
        {"EV_", kDbcEv},
        {"ENVVAR_DATA_", kDbcEnvVarData},
        {"CM_", kDbcCm},
        {"BA_DEF_", kDbcBaDef},
        {"BA_DEF_DEF_", kDbcBaDefDef},
        {"BA_", kDbcBa},
        {"VAL_", kDbcVal},
        {"VAL_TABLE_", kDbcValTable},
        {"CAT_", kDbcCat},
        {"SIG_VALTYPE_", kDbcSigValType},
        {"SG_MUL_VAL_", kDbcSgMulVal},
        {"NS_DESC_", kDbcNsDesc},
        {"CAT_DEF_", kDbcCatDef},
        {"FILTER", kDbcFilter},
        {"EV_DATA_", kDbcEvData},
        {"SGTYPE_", kDbcSgType},
        {"SGTYPE_VAL_", kDbcSgTypeVal},
        {"BA_DEF_SGTYPE_", kDbcBaDefSgType},
        {"BA_SGTYPE_", kDbcBaSgType},
        {"SIG_TYPE_REF_", kDbcSigTypeRef},
        {"SIG_GROUP_", kDbcSigGroup},
        {"SIGTYPE_VALTYPE_", kDbcSigTypeValType},
        {"BO_TX_BU_", kDbcBoTxBu},
        {"BA_DEF_REL_", kDbcBaDefRel},
        {"BA_REL_", kDbcBaRel},
        {"BA_DEF_DEF_REL_", kDbcBaDefDefRel},
        {"BU_SG_REL_", kDbcBuSgRel},
        {"BU_EV_REL_", kDbcBuEvRel},
        {"BU_BO_REL_", kDbcBuBoRel},
        {"SG", kDbcIdent},
        {"SGX", kDbcIdent},
        {"GS_", kDbcIdent},
        {"sg_", kDbcIdent},
        {"BS_", kDbcIdent},
        {"SG__", kDbcIdent},
        {"VAL_TABLE", kDbcIdent},
        {"BU_SG_REL", kDbcIdent},
        {"FILTER_", kDbcIdent},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DbcLexer::keyword(c.word, std::strlen(c.word)), c.token) << c.word;
        if (c.token != kDbcIdent) {
            EXPECT_STREQ(DbcLexer::keyword_text(c.token), c.word);
        }
    }
}

// The keywords of both formats, written out from their documents apart from
// the lexer's tables: the statements of a DBC file with the words its NS_
// list names, and the sections and header words of a LIN description file
// (LIN 2.x). Each word, read from a file's bytes and looked up alone, is its
// keyword in its own format and a name in the other; a word the lexer has no
// keyword of is a name in both. Every word of the NS_ list is a DBC keyword:
// it ends a statement that lacks its ";".
TEST(DbcLexerKeywords, EveryWordOfBothFormatsRowByRow)
{
    const struct
    {
        const char *word;
        int dbc, ldf;
    } words[] = {
        // DBC statements.
        {"VERSION", kDbcIdent, kDbcIdent},
        {"NS_", kDbcNs, kDbcIdent},
        {"BS_", kDbcIdent, kDbcIdent},
        {"BU_", kDbcBu, kDbcIdent},
        {"BO_", kDbcBo, kDbcIdent},
        {"SG_", kDbcSg, kDbcIdent},
        {"EV_", kDbcEv, kDbcIdent},
        // The NS_ list of new symbols, in its usual order.
        {"NS_DESC_", kDbcNsDesc, kDbcIdent},
        {"CM_", kDbcCm, kDbcIdent},
        {"BA_DEF_", kDbcBaDef, kDbcIdent},
        {"BA_", kDbcBa, kDbcIdent},
        {"VAL_", kDbcVal, kDbcIdent},
        {"CAT_DEF_", kDbcCatDef, kDbcIdent},
        {"CAT_", kDbcCat, kDbcIdent},
        {"FILTER", kDbcFilter, kDbcIdent},
        {"BA_DEF_DEF_", kDbcBaDefDef, kDbcIdent},
        {"EV_DATA_", kDbcEvData, kDbcIdent},
        {"ENVVAR_DATA_", kDbcEnvVarData, kDbcIdent},
        {"SGTYPE_", kDbcSgType, kDbcIdent},
        {"SGTYPE_VAL_", kDbcSgTypeVal, kDbcIdent},
        {"BA_DEF_SGTYPE_", kDbcBaDefSgType, kDbcIdent},
        {"BA_SGTYPE_", kDbcBaSgType, kDbcIdent},
        {"SIG_TYPE_REF_", kDbcSigTypeRef, kDbcIdent},
        {"VAL_TABLE_", kDbcValTable, kDbcIdent},
        {"SIG_GROUP_", kDbcSigGroup, kDbcIdent},
        {"SIG_VALTYPE_", kDbcSigValType, kDbcIdent},
        {"SIGTYPE_VALTYPE_", kDbcSigTypeValType, kDbcIdent},
        {"BO_TX_BU_", kDbcBoTxBu, kDbcIdent},
        {"BA_DEF_REL_", kDbcBaDefRel, kDbcIdent},
        {"BA_REL_", kDbcBaRel, kDbcIdent},
        {"BA_DEF_DEF_REL_", kDbcBaDefDefRel, kDbcIdent},
        {"BU_SG_REL_", kDbcBuSgRel, kDbcIdent},
        {"BU_EV_REL_", kDbcBuEvRel, kDbcIdent},
        {"BU_BO_REL_", kDbcBuBoRel, kDbcIdent},
        {"SG_MUL_VAL_", kDbcSgMulVal, kDbcIdent},
        // LIN description file: header words and sections.
        {"LIN_description_file", kDbcIdent, kLdfDescriptionFile},
        {"LIN_protocol_version", kDbcIdent, kLdfProtocolVersion},
        {"LIN_language_version", kDbcIdent, kLdfLanguageVersion},
        {"LIN_speed", kDbcIdent, kLdfSpeed},
        {"Channel_name", kDbcIdent, kDbcIdent},
        {"Nodes", kDbcIdent, kLdfNodes},
        {"Node_composition", kDbcIdent, kDbcIdent},
        {"Signals", kDbcIdent, kLdfSignals},
        {"Diagnostic_signals", kDbcIdent, kLdfDiagnosticSignals},
        {"Frames", kDbcIdent, kLdfFrames},
        {"Sporadic_frames", kDbcIdent, kLdfSporadicFrames},
        {"Event_triggered_frames", kDbcIdent, kLdfEventTriggeredFrames},
        {"Diagnostic_frames", kDbcIdent, kLdfDiagnosticFrames},
        {"Node_attributes", kDbcIdent, kDbcIdent},
        {"Schedule_tables", kDbcIdent, kLdfScheduleTables},
        {"Signal_groups", kDbcIdent, kDbcIdent},
        {"Signal_encoding_types", kDbcIdent, kLdfSignalEncodingTypes},
        {"Signal_representation", kDbcIdent, kLdfSignalRepresentations},
        // The plural that files write as well.
        {"Signal_representations", kDbcIdent, kLdfSignalRepresentations},
    };
    DbcFileIo io;
    candb_json::Collector log;
    io.set_reporter(&log);
    for (const auto &w : words) {
        SCOPED_TRACE(w.word);
        const std::string bytes = std::string(w.word) + " x";
        for (const auto &[mode, token] : {std::pair{DbcLexer::kDbcMode, w.dbc}, std::pair{DbcLexer::kLdfMode, w.ldf}}) {
            int line = 1;
            DbcLexer lexer(bytes.data(), bytes.data() + bytes.size(), line, io, mode);
            // FILTER, a word a signal or node may be named, is the keyword
            // only where the reader finds it at a line's start: the lexer
            // gives it as a name.
            const int lexed = token == kDbcFilter ? kDbcIdent : token;
            EXPECT_EQ(lexer.next_token(), lexed) << (mode == DbcLexer::kDbcMode ? "DBC" : "LDF");
        }
        EXPECT_EQ(DbcLexer::keyword(w.word, std::strlen(w.word)), w.dbc);
        EXPECT_EQ(DbcLexer::ldf_keyword(w.word, std::strlen(w.word)), w.ldf);
    }
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
}

// Each written form of a number gives its value and ends where the bytes
// lexed end, whatever follows them in memory: a byte that would go on the
// number (a digit, a fraction, an exponent, a hexadecimal "x") is not read.
// With nothing after them the bytes fill their buffer, so that the sanitizer
// build sees any read past it.
TEST(DbcLexerNumbers, EveryFormGivesItsValueAndEndsWithTheBytes)
{
    const struct
    {
        const char *text;
        int token;
        const char *value; // integer_text() of an integer, else the text strtod reads
    } cases[] = {
        {"12", kDbcInt, "12"},
        {"0", kDbcInt, "0"},
        {"007", kDbcInt, "7"},
        {"-5", kDbcInt, "-5"},
        {"0x1F", kDbcInt, "31"},
        {"0X1F", kDbcInt, "31"},
        {"-0X10", kDbcInt, "-16"},
        {"9999999999999999999", kDbcInt, "9999999999999999999"},
        {"18446744073709551616", kDbcInt, "18446744073709551616"},
        // 2^64 wraps to 0, and its last digit then adds without overflowing again.
        {"184467440737095516160", kDbcInt, "184467440737095516160"},
        // More digits than the short path takes, all zeros: the zeros skipped stop at the number's end.
        {"00000000000000000000", kDbcInt, "0"},
        {"1.5", kDbcFloat, "1.5"},
        {".25", kDbcFloat, ".25"},
        {"-1.5E+3", kDbcFloat, "-1.5E+3"},
        // Beyond a double, with its "+": strtod reads the number's own bytes and no byte after them.
        {"+1e999", kDbcFloat, "+1e999"},
    };
    for (const auto &c : cases) {
        for (const char *beyond : {"", "0", "5", ".5", "e3", "x1"}) {
            for (const DbcLexer::Mode mode : {DbcLexer::kDbcMode, DbcLexer::kLdfMode}) {
                SCOPED_TRACE(std::string(c.text) + " before " + beyond + (mode == DbcLexer::kLdfMode ? " (LDF)" : ""));
                const std::string memory = std::string(c.text) + beyond;
                const std::unique_ptr<char[]> bytes(new char[memory.size()]);
                std::memcpy(bytes.get(), memory.data(), memory.size());
                DbcFileIo io;
                candb_json::Collector log;
                io.set_reporter(&log);
                int line = 1;
                DbcLexer lexer(bytes.get(), bytes.get() + std::strlen(c.text), line, io, mode);
                ASSERT_EQ(lexer.next_token(), c.token);
                if (c.token == kDbcInt)
                    EXPECT_EQ(lexer.integer_text(), c.value);
                else
                    EXPECT_EQ(lexer.number(), std::strtod(c.value, nullptr));
                int after = lexer.next_token();
                if (after == kDbcEol) // the end of the bytes ends the line
                    after = lexer.next_token();
                EXPECT_EQ(after, kDbcEof);
                EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
            }
        }
    }
    // The longest number is read whole; one digit more is an error.
    for (const size_t digits : {DbcLexer::kMaxWordLength, DbcLexer::kMaxWordLength + 1}) {
        const bool longest = digits == DbcLexer::kMaxWordLength;
        SCOPED_TRACE(longest ? "the longest number" : "one digit more");
        const std::string number(digits, '7');
        DbcFileIo io;
        candb_json::Collector log;
        io.set_reporter(&log);
        int line = 1;
        DbcLexer lexer(number.data(), number.data() + number.size(), line, io);
        ASSERT_EQ(lexer.next_token(), longest ? kDbcInt : kDbcError);
        if (longest) {
            EXPECT_EQ(lexer.integer_text(), number);
        }
        EXPECT_EQ(log.errors.size(), longest ? 0 : 1);
    }
}

TEST(DbcLexerWindow, FilesThatCannotBeRead)
{
    QTemporaryDir dir;
    FileWindow missing;
    EXPECT_FALSE(missing.open(dir.filePath("missing.dbc").toLocal8Bit().constData()));
    FileWindow folder;
    EXPECT_FALSE(folder.open(dir.path().toLocal8Bit().constData())) << "a folder is no regular file";
}

} // namespace

namespace {

// The usual layout of a signal line is read in one scan, to the byte the
// tokens would read; any other form is left to the tokens untouched.
TEST(DbcLexerLayout, TheUsualFormIsReadInOneScan)
{
    struct Case
    {
        const char *layout;
        bool scanned;
        DbcLexer::SignalLayout fields; // start, length, order, signed, factor, offset, minimum, maximum
    };
    const Case cases[] = {
        {"0|8@1+ (0.1,-40) [-40|215]", true, {0, 8, 1, false, 0.1, -40, -40, 215}},
        {"7|12@0- (1.,-0) [-0.0|00.5]", true, {7, 12, 0, true, 1, -0.0, -0.0, 0.5}},
        {"3|4@1+(3.14159265358979,2.5)[0|1]", true, {3, 4, 1, false, 3.14159265358979, 2.5, 0, 1}},
        {"123456789|8@1+\t(+1,-0.25)\t[ -1 | +1 ]", true, {123456789, 8, 1, false, 1, -0.25, -1, 1}},
        {"5 | 1 @ 1 + (0.00000000000000001,1.5) [0|1]", true, {5, 1, 1, false, 1e-17, 1.5, 0, 1}},
        {"0|8@1+ (1,0) [0|1]", true, {0, 8, 1, false, 1, 0, 0, 1}},
        {"0  |\t\t8 \t@ \t1\t +  (1,0) [0|1]", true, {0, 8, 1, false, 1, 0, 0, 1}},
        // Digits up to 2^53 with a point, and any 18 digits without one, convert exactly.
        {"0|8@1+ (900719925474099.2,0) [0|9007199254740993]", true,
         {0, 8, 1, false, 900719925474099.2, 0, 0, 9007199254740992.0}},
        {"0|8@1+ (123456789012345678,0) [0|1]", true, {0, 8, 1, false, 123456789012345678.0, 0, 0, 1}},
        // Left to the tokens: an exponent, a hexadecimal number, a tenth digit,
        // a sign or a point without digits, a missing sign or bracket.
        {"1|2@1+ (1e-3,0) [0|1E2]", false, {}},
        {"0|8@1+ (0x10,.5) [0|1]", false, {}},
        {"1234567890|8@1+ (1,0) [0|1]", false, {}},
        {"0|8@1+ (-,0) [0|1]", false, {}},
        {"0|8@1+ (1,.) [0|1]", false, {}},
        {"0|8@1 (1,0) [0|1]", false, {}},
        {"0|8@1+ (1,0 [0|1]", false, {}},
        {"0|8@1+ (1,0) [|1]", false, {}},
        {"0|8@1+ (1,0) [0|1", false, {}},
        {"0|8@1+ (1,0)x[0|1]", false, {}},
        {"0|8x@1+ (1,0) [0|1]", false, {}},
        {"0|8@1+ (1.5.5,0) [0|1]", false, {}},
        {"0|8@1*(1,0) [0|1]", false, {}},
        // More digits than a division converts exactly: the tokens round them.
        {"0|8@1+ (900719925474099.7,0) [0|1]", false, {}},
        {"0|8@1+ (1234567890123456789,0) [0|1]", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string text = std::string(" ") + c.layout + " \"\" X\n";
        DbcFileIo io;
        int line = 1;
        DbcLexer lexer(text.data(), text.data() + text.size(), line, io);
        DbcLexer::SignalLayout read;
        read.start = -7; // what a refused scan leaves alone
        ASSERT_EQ(lexer.scan_signal_layout(read), c.scanned);
        if (!c.scanned) {
            EXPECT_EQ(read.start, -7);
            EXPECT_EQ(lexer.next_token(), kDbcInt); // the layout's first number, to the tokens
            continue;
        }
        const DbcLexer::SignalLayout &e = c.fields;
        EXPECT_EQ(std::vector<int>({read.start, read.length, read.order, read.is_signed}),
                  std::vector<int>({e.start, e.length, e.order, e.is_signed}));
        const double got[] = {read.factor, read.offset, read.minimum, read.maximum};
        const double expected[] = {e.factor, e.offset, e.minimum, e.maximum};
        EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0)
            << read.factor << " " << read.offset << " " << read.minimum << " " << read.maximum;
        EXPECT_EQ(lexer.next_token(), kDbcString); // the unit after the layout
    }

    // The scan runs to a line end: bytes lexed that end before one are left to
    // the tokens; a carriage return alone ends a line as well.
    for (const std::string line_end : {"", "\r", "\n"}) {
        SCOPED_TRACE(line_end.empty() ? "no line end" : line_end == "\r" ? "CR" : "LF");
        const std::string text = " 0|8@1+ (1,0) [0|1]" + line_end;
        DbcFileIo io;
        int line = 1;
        DbcLexer lexer(text.data(), text.data() + text.size(), line, io);
        DbcLexer::SignalLayout read;
        EXPECT_EQ(lexer.scan_signal_layout(read), !line_end.empty());
    }
}

} // namespace
