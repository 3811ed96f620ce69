#pragma once
// The lexer of DBC files: statement keywords, identifiers, numbers, strings
// and single characters, with line ends as tokens of their own. In its LDF
// mode it lexes LIN description files: section keywords of their own, no
// line-end tokens, "//" comments, "-" ends a word, and a word that begins
// with a digit is a name only where the reader asks for one.
//
// It works on the bytes of the file, independently of the process locale:
// all of them in memory, or a window that moves through the file. A carriage
// return before a line feed is dropped, so files with CR LF line ends read
// like the others; a carriage return alone ends a line as a line feed does
// (old Mac files). Every other byte value is an ordinary byte.
#include "core/whole_number.h"
#include "description/file_bytes.h"
#include "settings/line_ends.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

class CANdbFileIo;

enum DbcToken : int {
    // 0..255: a single character, the byte's value.
    kDbcEof = 256,
    kDbcError,
    kDbcEol,
    kDbcIdent,
    kDbcInt,
    kDbcFloat,
    kDbcString,
    // Statement keywords.
    kDbcNs,          // NS_
    kDbcBu,          // BU_
    kDbcBo,          // BO_
    kDbcSg,          // SG_
    kDbcEv,          // EV_
    kDbcEnvVarData,  // ENVVAR_DATA_
    kDbcCm,          // CM_
    kDbcBaDef,       // BA_DEF_
    kDbcBaDefDef,    // BA_DEF_DEF_
    kDbcBa,          // BA_
    kDbcVal,         // VAL_
    kDbcValTable,    // VAL_TABLE_
    kDbcCat,         // CAT_
    kDbcSigValType,  // SIG_VALTYPE_
    kDbcSgMulVal,    // SG_MUL_VAL_
    // The other words of the format's new-symbols list: statements the
    // reader passes over, but whose keyword ends one that lacks its ";".
    kDbcNsDesc,         // NS_DESC_
    kDbcCatDef,         // CAT_DEF_
    kDbcFilter,         // FILTER, a keyword only where it begins a line (the reader makes it one)
    kDbcEvData,         // EV_DATA_
    kDbcSgType,         // SGTYPE_
    kDbcSgTypeVal,      // SGTYPE_VAL_
    kDbcBaDefSgType,    // BA_DEF_SGTYPE_
    kDbcBaSgType,       // BA_SGTYPE_
    kDbcSigTypeRef,     // SIG_TYPE_REF_
    kDbcSigGroup,       // SIG_GROUP_
    kDbcSigTypeValType, // SIGTYPE_VALTYPE_
    kDbcBoTxBu,         // BO_TX_BU_
    kDbcBaDefRel,       // BA_DEF_REL_
    kDbcBaRel,          // BA_REL_
    kDbcBaDefDefRel,    // BA_DEF_DEF_REL_
    kDbcBuSgRel,        // BU_SG_REL_
    kDbcBuEvRel,        // BU_EV_REL_
    kDbcBuBoRel,        // BU_BO_REL_
    kDbcLastKeyword = kDbcBuBoRel,
    // Section keywords of LDF files.
    kLdfNodes,
    kLdfSignals,
    kLdfFrames,
    kLdfSignalEncodingTypes,
    kLdfSignalRepresentations, // also the singular Signal_representation
    kLdfScheduleTables,
    kLdfDiagnosticFrames,
    kLdfDiagnosticSignals,
    kLdfSporadicFrames,
    kLdfEventTriggeredFrames,
    kLdfDescriptionFile,   // LIN_description_file
    kLdfProtocolVersion,   // LIN_protocol_version
    kLdfLanguageVersion,   // LIN_language_version
    kLdfSpeed,             // LIN_speed
};

class DbcLexer {
public:
    // Longest string text kept; the rest of a longer string is read and dropped.
    static constexpr size_t kMaxStringLength = 999;
    // Longest identifier or number; a longer one is an error.
    static constexpr size_t kMaxWordLength = 1009;

    enum Mode { kDbcMode, kLdfMode };

    // Lexes [begin, end); line is the reader's line counter, raised at every
    // line end (LF, CR LF or CR alone); errors go to io.
    DbcLexer(const char *begin, const char *end, int &line, CANdbFileIo &io, Mode mode = kDbcMode);
    // Lexes the opened file of the window, moving the window on as it goes.
    DbcLexer(FileWindow &window, int &line, CANdbFileIo &io, Mode mode = kDbcMode);

    // The next token. With minus_is_char, "-" is always a character token
    // (for ranges such as 1-5).
    int next_token(bool minus_is_char = false);
    // The next token where the reader expects a name: in LDF mode a digit
    // then starts an identifier ("1_Node"); in DBC mode as next_token().
    int next_name();

    // The fields of a signal line after its ":" in their usual form,
    // "start|length@order sign (factor,offset) [min|max]".
    struct SignalLayout {
        int32_t start = 0;
        int32_t length = 0;
        int32_t order = 0; // 0: Motorola
        bool is_signed = false;
        double factor = 0.0;
        double offset = 0.0;
        double minimum = 0.0;
        double maximum = 0.0;
    };
    // Reads the fields of a signal line that follow its ":" in one scan,
    // where they stand in that form within the line: decimal numbers without
    // exponent, blanks and tabs between them. Answers false, with nothing
    // read, for any other form, which the reader then takes token by token
    // (the scan gives exactly what the tokens would give).
    bool scan_signal_layout(SignalLayout &layout);

    // Of the last identifier or string token.
    const std::string &text() const
    {
        keep_word();
        return text_;
    }
    // The same without a copy; valid until the next token.
    std::string_view text_view() const { return word_in_bytes_ ? word_ : std::string_view(text_); }
    // Of the last integer token: its value, cut to 64 bits. Fields of 32 bits
    // take the low 32 bits of it.
    int64_t int_value() const { return static_cast<int64_t>(negative_ ? 0 - magnitude_ : magnitude_); }
    // Of the last integer token: true, with its value, where a raw value of a
    // signal of up to 64 bits, signed or unsigned, can be it (-2^63 to
    // 2^64 - 1); false for any other.
    bool raw_value(WholeNumber &value) const;
    // Of the last integer token: its value in decimal digits, every one of
    // them (a double would round those past 2^53), with its sign as written;
    // also beyond 64 bits.
    std::string integer_text() const;
    // Of the last integer or floating-point token, for fields that hold a
    // double: integers keep their full value (4294967295 stays 4294967295,
    // 18446744073709552000 does not wrap).
    double number() const;

    // The keyword token of the word [word, word + length) in a DBC (or LDF)
    // file, or kDbcIdent.
    static int keyword(const char *word, size_t length);
    // The word of a DBC keyword token (kDbcNs to kDbcLastKeyword).
    static const char *keyword_text(int token);
    static int ldf_keyword(const char *word, size_t length);

private:
    // The next byte (-1 at the end); every line end (LF, CR LF or CR alone)
    // gives one LF.
    int get()
    {
        if (pos_ >= end_)
            return -1;
        if (const size_t line_end = line_ends::line_end_length(pos_, end_)) {
            pos_ += line_end;
            return '\n';
        }
        return static_cast<unsigned char>(*pos_++);
    }
    int peek() const
    {
        if (pos_ >= end_)
            return -1;
        return line_ends::begins_line_end(*pos_) ? '\n' : static_cast<unsigned char>(*pos_);
    }
    // True when the byte at p (before end_) is the last of a line end: a
    // line feed, or a carriage return that no line feed follows. The window
    // never ends between the two bytes of a CR LF.
    bool ends_line(const char *p) const { return *p == '\n' || line_ends::line_end_length(p, end_) == 1; }
    // Steps back over the byte that get() returned (nothing at the end).
    void unget(int c)
    {
        if (c >= 0)
            --pos_;
    }
    // Where lexing of the window's bytes stops until the window moves on:
    // after its last blank, so that no word or number runs past it (a
    // carriage return stays with the line feed that may follow it).
    const char *window_end() const;
    // Copies the last identifier from the lexer's bytes into text_, as
    // text() asks for it and before the window moves on.
    void keep_word() const
    {
        if (word_in_bytes_) {
            text_.assign(word_);
            word_in_bytes_ = false;
        }
    }
    // Moves the window on when pos_ has reached end_, so that [pos_, end_)
    // holds more bytes; false at the end of the file.
    bool refill();
    // Skips blanks, also across windows; answers the line feeds among them.
    int skip_blanks();
    // next_token() for every case; next_token() itself takes the usual ones
    // (blanks within the line, then a word, number, string or plain
    // character) without it.
    int next_token_general(bool minus_is_char);
    // True when the word at `word` (which begins with a digit) is a name:
    // its run of letters, digits and "_" holds a letter or "_" and is no
    // hexadecimal number or number with an exponent.
    bool begins_name(const char *word) const;
    // An identifier or keyword.
    int lex_word();
    // A word that begins with a digit: a name or a number.
    int lex_digit_word();
    int lex_number();
    int lex_string();
    bool skip_block_comment();
    // Skips a "//" comment up to its line end (or the end of the file).
    void skip_line_comment();

    FileWindow *window_ = nullptr; // null for bytes in memory
    const char *pos_;
    const char *end_;
    int &line_;
    CANdbFileIo &io_;
    const Mode mode_;
    bool name_expected_ = false; // set by next_name() for one token
    bool eof_seen_ = false;
    // The last identifier stays in the lexer's bytes (word_) until text()
    // or a move of the window copies it into text_; strings go to text_.
    mutable std::string text_;
    std::string_view word_;
    mutable bool word_in_bytes_ = false;
    // The names that begin with a digit, each warned about once.
    std::unordered_set<std::string> digit_names_;
    uint64_t magnitude_ = 0; // of an integer token
    bool negative_ = false;  // of an integer token
    double float_value_ = 0.0;
    bool is_int_ = false;    // an integer token that 64 bits hold
    // The digits of an integer token beyond 64 bits, without leading zeros.
    std::string wide_digits_;
};
