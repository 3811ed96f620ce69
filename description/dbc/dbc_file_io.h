#pragma once
// Reader and writer of DBC files, registered as the format "DBC".
//
// read() fills a network with nodes, messages and signals (Motorola start
// bits converted to the least significant bit), multiplexing, comments,
// attribute definitions, defaults and values, value tables and descriptions,
// environment variables, signal value types and extended multiplexing, and
// runs the post-load passes. Errors go to the reporter with their line. A
// statement that cannot be parsed costs itself alone: it is skipped up to its
// ";" (a signal line to its line end, a message with its signal lines) with
// a warning that names its line, and the reading goes on.
// write() stores a network as a DBC file that read() gives back.
#include "core/candb_file_io.h"
#include "description/dbc/dbc_lexer.h"

#include <QString>

#include <cstdint>
#include <set>
#include <string>

class CANdbAttributeDef;
class CANdbMessage;
class CANdbNetwork;
class CANdbSignal;

class DbcFileIo : public CANdbFileIo {
public:
    explicit DbcFileIo(const char *file_name = nullptr);

    // 0 once the whole file was read, also when errors were reported on the
    // way; kReadInPart when statements that could not be parsed were skipped
    // (the network holds the rest); -1 without a file name or when the file
    // cannot be opened or read.
    int read(CANdbNetwork *network) override;
    // 0 on success; -1 when the file cannot be written (the old file stays,
    // write_error() says why); 1 for an attribute definition of an unknown
    // object kind (nothing is written).
    int write(CANdbNetwork *network) override;
    const QString &write_error() const { return write_error_; }
    // read() with its diagnostics suppressed: attribute definitions are
    // parsed and dropped, defaults are not looked up.
    virtual int read_quiet(CANdbNetwork *network);

    // Messages are dropped while a quiet read runs.
    void info(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void error(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void warning(const char *format, ...) override __attribute__((format(printf, 2, 3)));

private:
    // Statement parsers: each starts after its keyword and returns the token
    // to dispatch next; kDbcError with statement_failed_ set when the
    // statement cannot be parsed (failed() and expected()). A statement that
    // names an object the file lacks is read with an error or warning that
    // names it, and counts as read.
    int parse_nodes();
    int parse_message();
    int parse_signal(CANdbMessage &message, bool &failed);
    int parse_signal_layout(DbcLexer::SignalLayout &layout);
    int parse_env_var();
    int parse_env_var_data();
    int parse_comment();
    int parse_attribute_def();
    int parse_attribute_default();
    int parse_attribute_value();
    int parse_value_descriptions();
    int parse_value_table();
    int parse_signal_value_type();
    int parse_extended_multiplexing();
    // The lexer's next token, kept as the last one read; FILTER at the start
    // of a line is its statement keyword.
    int next_token(bool minus_is_char = false)
    {
        previous_token_ = last_token_;
        last_token_ = lexer_->next_token(minus_is_char);
        if (last_token_ == kDbcIdent && previous_token_ == kDbcEol && lexer_->text_view() == "FILTER")
            last_token_ = kDbcFilter;
        return last_token_;
    }
    static bool is_keyword(int token) { return token >= kDbcNs && token <= kDbcLastKeyword; }
    // The statements of the new-symbols list that the reader does not keep.
    static bool is_passed_over(int token)
    {
        return token == kDbcCat || (token >= kDbcNsDesc && token <= kDbcLastKeyword);
    }
    // After the parser of the statement `keyword` failed: warns
    // that the statement is skipped, counts it, and skips from the token the
    // parser stopped at as skip_statement does (the signal lines of a message
    // skipped so are passed over).
    int skip_unparsed(int keyword);
    // A signal line that cannot be parsed: warned about, counted and skipped
    // up to its line end, which is returned.
    int skip_unparsed_signal(int signal_line);
    // An integer of an INT, HEX or ENUM attribute (limit, default or value)
    // from the last number token, `token`: whole from -2^63 to 2^64 - 1, the
    // numbers of 64 bits signed or unsigned; a number with a fraction or
    // exponent ("1E+3") by its integer part, with a warning where it had a
    // fraction; held to that range with a warning beyond it. `which` names
    // the number in the warnings.
    WholeNumber attribute_integer(const CANdbAttributeDef &def, const char *which, int token);
    // True when the token, the last one read, is a statement keyword at the
    // start of a line: where a statement that lacks its ";" ends.
    bool starts_statement(int token) const { return is_keyword(token) && previous_token_ == kDbcEol; }
    // Skips tokens up to the next ";" (the current token included) and
    // returns the token after it; a statement keyword at the start of a line
    // ends the skipping first and is returned.
    int skip_statement(int token);
    // skip_statement for the end of a comment: a statement keyword before the
    // ";" is warned about and returned.
    int skip_comment(int token);
    // For a statement that lacks its ";" where the next one begins (`token`):
    // warns "';' expected after the <what> of line <n>" and answers the
    // token. What the statement held is kept.
    int unended(const char *what, int token);
    // Hands each token of the rest of an attribute definition up to its ";"
    // to take(token) (line ends aside); answers the ";", or the token where
    // a definition without it ends (said by unended()).
    template <typename Take> int take_definition_rest(int token, Take take);
    // The last token as a DBC file writes it: a name, a quoted string, a
    // number that reads back equal, a keyword or a character; nothing for a
    // line end, the file's end or an error, which stand for no text.
    std::string token_text(int token) const;
    // Reads the value pairs of VAL_ and VAL_TABLE_ into add(value, text);
    // `where` ends their error texts.
    template <typename Add> int parse_value_pairs(Add add, const char *where);
    // Reports the error, marks the statement failed and answers kDbcError:
    // the dispatch skips the statement with skip_unparsed, so that every
    // statement the grammar refuses is named and makes the read "in part".
    int failed(const char *text);
    // failed() with the error "<what> expected", followed by " <where>" when given.
    int expected(const char *what, const char *where = nullptr);

    DbcLexer *lexer_ = nullptr;
    CANdbNetwork *network_ = nullptr;
    bool quiet_ = false;
    QString write_error_;
    int last_token_ = 0;
    int previous_token_ = 0;
    int skipped_statements_ = 0; // and values dropped: the read is one in part
    int statement_line_ = 0; // where the statement being read begins
    std::set<std::string> other_types_warned_; // attribute types of other tool chains, each said once per read
    bool statement_failed_ = false; // set where a parser gives up on its statement
};
