// The token reader of the A2L importer, its messages and the operations that
// skip what the model does not keep.
#include "description/a2l/asap2_importer.h"

#include "core/description_log_sink.h"
#include "description/a2l/keyword_table.h"
#include "settings/line_ends.h"
#include "settings/text_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool is_letter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_digit(int c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// strchr would also find the terminator for a byte of 0.
bool is_one_of(int c, const char *set)
{
    return c > 0 && std::strchr(set, c);
}

// ü ä ö Ü Ä Ö ß in Latin-1.
bool is_latin1_letter(int c)
{
    return c == 0xFC || c == 0xE4 || c == 0xF6 || c == 0xDC || c == 0xC4 || c == 0xD6 || c == 0xDF;
}

bool is_word_start(int c)
{
    // The slash lets /begin arrive as one word for the keyword lookup; read_token has ruled out a
    // comment before it asks here.
    return is_letter(c) || c == '_' || c == '/' || c == '*';
}

bool is_word_part(int c)
{
    return is_letter(c) || is_digit(c) || is_latin1_letter(c) || is_one_of(c, "*_().-+/[]|");
}

// The rest of a number that turned out to be a word.
bool is_number_word_part(int c)
{
    // Narrower than is_word_part: a slash, star, plus or parenthesis ends such a word, so 12ab/
    // gives 12ab and leaves the slash for the next token.
    return is_letter(c) || is_digit(c) || is_latin1_letter(c) || is_one_of(c, "_.-[]|");
}

bool is_raw_start(int c)
{
    return is_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '%';
}

bool is_raw_part(int c)
{
    return is_letter(c) || is_digit(c) || is_latin1_letter(c) || is_one_of(c, "%*-_.[]|");
}

// A text the longest message of the reader fits in.
constexpr size_t message_size = 500;

} // namespace

int Asap2Importer::line() const
{
    // The innermost open file counts, so a message inside an include names the include's own line.
    return m_sources.empty() ? 1 : m_sources.back()->line;
}

void Asap2Importer::report(bool is_error, const char *name, int line, const char *format, va_list arguments)
{
    char text[message_size + 1];
    // A longer message is cut at 500 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, arguments);
    if (!name)
        name = "";
    if (DescriptionLogSink *log = sink()) {
        log->set_level(line);
        if (is_error)
            log->error("File '%s', Line %d: %s\n", name, line, text);
        else
            log->warning("File '%s', Line %d: %s\n", name, line, text);
    } else {
        message(is_error ? "Error (%s:%d): %s\n" : "Warning (%s:%d): %s\n", name, line, text);
    }
}

void Asap2Importer::warning(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(false, m_sources.empty() ? file_name() : m_sources.back()->file_name.c_str(), line(), format, arguments);
    va_end(arguments);
}

// Names a place remembered earlier, not the reader's present position, for findings that come up
// after the reading has moved on.
void Asap2Importer::warning_at(const CharacteristicPlace &place, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(false, place.file_name.c_str(), place.line, format, arguments);
    va_end(arguments);
}

void Asap2Importer::error(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(true, m_sources.empty() ? file_name() : m_sources.back()->file_name.c_str(), line(), format, arguments);
    va_end(arguments);
}

int Asap2Importer::get_byte()
{
    // Needs an open source: back() on an empty m_sources is undefined.
    Source &source = *m_sources.back();
    while (source.position < source.end) {
        // Without the cast a byte such as 0xFC could be negative where char is signed, and the
        // Latin-1 tests would miss it.
        const int c = static_cast<unsigned char>(*source.position++);
        // 0xFF stands for the end of a file in the format's own readers: a
        // byte of that value inside the file is left out.
        if (c == 0xFF)
            continue;
        // Every line end (LF, CR LF or CR alone) reads as one "\n".
        if (const size_t line_end = line_ends::line_end_length(source.position - 1, source.end)) {
            // The first byte of the line end is already taken: CR LF has length 2 and moves on by
            // one more, a lone LF by none.
            source.position += line_end - 1;
            ++source.line;
            return '\n';
        }
        return c;
    }
    return end_of_input;
}

void Asap2Importer::unget_byte(int byte)
{
    // The end moved no position, so there is nothing to step back over.
    if (byte == end_of_input)
        return;
    Source &source = *m_sources.back();
    // Takes back only the byte read last. After CR LF this lands on the LF, which by itself reads
    // as one line end again, so the line count taken down here is restored by the next read.
    --source.position;
    if (byte == '\n')
        --source.line;
}

int Asap2Importer::next_token(A2lToken &token, bool raw)
{
    // Once set, the refusal is final for the calls that follow: each gets error_token without a
    // byte being read, and report_unexpected stays silent on it.
    if (m_input_refused)
        return error_token;
    const int code = read_token(token, raw);
    // The count stops at 2, since unexpected_token_text only asks whether the token just read was
    // the first of its source.
    if (!m_sources.empty() && m_sources.back()->tokens < 2)
        ++m_sources.back()->tokens;
    return code;
}

int Asap2Importer::read_token(A2lToken &token, bool raw)
{
    m_text.clear();
    // Gives single-character tokens an empty text. Branches that fill m_text set the pointer
    // again, because push_back may move the buffer.
    token.text = m_text.c_str();
    int c;
    for (;;) {
        c = get_byte();
        // Control characters are blanks too: as tokens of their own, bytes 1,
        // 2 and 17 would read as /begin, /end and A2ML.
        if (c == ' ' || (c >= 0 && c < ' '))
            continue;
        if (c == end_of_input) {
            // An included file ends; reading goes on in the file that named it.
            if (m_sources.size() > 1) {
                // The outermost source is never popped here, so get_byte keeps a source to read
                // and repeated calls go on returning end_of_file_token.
                m_sources.pop_back();
                continue;
            }
            return end_of_file_token;
        }
        if (c != '/')
            break;
        // Kept because error() reports the line where the input ran out, while the useful one is
        // where the comment opened.
        const int first_line = line();
        const int next = get_byte();
        if (next == '*') {
            int previous = 0;
            for (;;) {
                const int d = get_byte();
                if (d == end_of_input) {
                    error("Error: Unexpected EOF in Comment (Line %d)", first_line);
                    m_input_refused = true;
                    return error_token;
                }
                if (previous == '*' && d == '/')
                    break;
                previous = d;
            }
        } else if (next == '/') {
            // The end of the file ends a comment on the last line as a line feed does.
            int d;
            do
                d = get_byte();
            while (d != '\n' && d != end_of_input);
        } else {
            // Not a comment: the byte goes back and c is still the slash, which then starts a word
            // such as /begin.
            unget_byte(next);
            break;
        }
    }

    if (raw && c != '"') {
        if (!is_raw_start(c)) {
            // A character no raw text can start with is left for the next call, and the caller
            // gets an empty string instead of an error.
            unget_byte(c);
            return string_token;
        }
        for (; is_raw_part(c); c = get_byte())
            m_text.push_back(char(c));
        unget_byte(c);
        token.text = m_text.c_str();
        return string_token;
    }
    if (is_word_start(c)) {
        for (; c != end_of_input && is_word_part(c); c = get_byte())
            m_text.push_back(char(c));
        unget_byte(c);
        token.text = m_text.c_str();
        const int32_t code = m_table->lookup(token.text);
        // The lookup gives 0 for a word the current table lacks, so the same word can be a keyword
        // under one table and an identifier under another.
        return code ? code : identifier_token;
    }
    // A plus sign is not among the starts: +5 reads as the character token + followed by the
    // integer 5.
    if (is_digit(c) || c == '.' || c == '-')
        return read_number(c, token);
    if (c == '"')
        return read_string(token);
    // Bytes from 128 up must turn negative to stay clear of keyword codes: 0xE4 is 228, the code
    // of kw_AXIS_RESCALE_4, but leaves here as -28.
    return static_cast<signed char>(c);
}

// Completes a word that began like a number, such as 12abc. Callers have put the letter that
// decided it into m_text; no keyword lookup follows, so the result is always an identifier.
int Asap2Importer::continue_as_identifier(A2lToken &token)
{
    int c = get_byte();
    for (; c != end_of_input && is_number_word_part(c); c = get_byte())
        m_text.push_back(char(c));
    unget_byte(c);
    token.text = m_text.c_str();
    return identifier_token;
}

int Asap2Importer::read_number(int first, A2lToken &token)
{
    m_text.push_back(char(first));
    int c = get_byte();
    // A sign or a point needs a digit right behind it: .5 is a number, while -x gives a malformed
    // token of just the sign and leaves the x unread.
    if (!is_digit(first) && !is_digit(c)) {
        unget_byte(c);
        token.text = m_text.c_str();
        return malformed_token;
    }
    const bool negative = first == '-';
    // A leading point counts as the number's only one, so .5.2 ends after .5 and the second point
    // starts the next token.
    bool real = first == '.';
    for (; is_digit(c); c = get_byte())
        m_text.push_back(char(c));

    if (c == 'x' || c == 'X') {
        // Only a lone zero, with or without a sign, can open a hexadecimal number; 12x4 is
        // malformed and reading resumes at the x.
        if (m_text != "0" && m_text != "-0") {
            unget_byte(c);
            token.text = m_text.c_str();
            return malformed_token;
        }
        m_text.push_back(char(c));
        const size_t digits_start = m_text.size();
        for (c = get_byte(); is_hex_digit(c); c = get_byte())
            m_text.push_back(char(c));
        if (is_letter(c) || c == '_') {
            m_text.push_back(char(c));
            return continue_as_identifier(token);
        }
        unget_byte(c);
        token.text = m_text.c_str();
        // Up to 32 bits the digits are a bit pattern (0xFFFFFFFF is -1);
        // wider values are kept as a real number rather than cut.
        uint64_t value = 0;
        const char *digits = m_text.c_str() + digits_start;
        const auto parsed = std::from_chars(digits, m_text.c_str() + m_text.size(), value, 16);
        if (parsed.ec == std::errc::result_out_of_range || value > 0xFFFFFFFFull) {
            // On overflow from_chars leaves value at 0, so the text is converted instead. It is
            // rebuilt from the digits without the sign, which is applied below for both cases.
            token.real = parsed.ec == std::errc() ? double(value) : c_locale_atof(("0x" + std::string(digits)).c_str());
            if (negative)
                token.real = -token.real;
            return real_token;
        }
        const uint32_t pattern = uint32_t(value);
        // Negating in unsigned arithmetic wraps instead of overflowing: -0x1 becomes 0xFFFFFFFF
        // and is stored as -1.
        token.integer = int32_t(negative ? 0u - pattern : pattern);
        return integer_token;
    }

    if (c == '.' && !real) {
        real = true;
        for (m_text.push_back('.'), c = get_byte(); is_digit(c); c = get_byte())
            m_text.push_back(char(c));
    }
    if (c == 'e' || c == 'E') {
        // The byte after the e decides: 1e5 is a number, 12east a word, and 1e+ without digits
        // malformed.
        const int after = get_byte();
        if (is_letter(after) || after == '_') {
            m_text.push_back(char(c));
            m_text.push_back(char(after));
            return continue_as_identifier(token);
        }
        m_text.push_back(char(c));
        c = after;
        if (c == '+' || c == '-') {
            m_text.push_back(char(c));
            c = get_byte();
        }
        if (!is_digit(c)) {
            unget_byte(c);
            token.text = m_text.c_str();
            return malformed_token;
        }
        for (; is_digit(c); c = get_byte())
            m_text.push_back(char(c));
        real = true;
    }
    if (is_letter(c) || c == '_') {
        m_text.push_back(char(c));
        return continue_as_identifier(token);
    }
    unget_byte(c);
    token.text = m_text.c_str();
    if (real)
        return finite_real(token);
    // Decimal integers beyond 32 bits (ULONG and 64-bit limits) stay exact
    // as far as a double holds them instead of wrapping.
    int64_t value = 0;
    // Plain decimals are not bit patterns: 4294967295 passes INT32_MAX and becomes the real
    // 4294967295.0, whereas 0xFFFFFFFF above became the integer -1.
    const auto parsed = std::from_chars(token.text, token.text + m_text.size(), value);
    if (parsed.ec == std::errc() && value >= INT32_MIN && value <= INT32_MAX) {
        token.integer = int32_t(value);
        return integer_token;
    }
    return finite_real(token);
}

int Asap2Importer::finite_real(A2lToken &token)
{
    token.real = c_locale_atof(token.text);
    if (std::isfinite(token.real))
        return real_token;
    // Beyond a double (1e400): an infinity would pass for a limit or factor.
    // Readers that go on past a bad value (a coefficient, a skipped
    // parameter) still end with -1, as for any number out of range.
    out_of_range(token);
    return error_token;
}

// Entered with the opening quote already taken. A line end inside the string is kept as a line
// feed, and an escape other than n, r or t stands for the escaped character itself.
int Asap2Importer::read_string(A2lToken &token)
{
    for (;;) {
        int c = get_byte();
        if (c == end_of_input) {
            error("Unexpected EOF in string");
            token.text = m_text.c_str();
            return malformed_token;
        }
        if (c == '"') {
            // A doubled quote is one quote of the text ("a""b" reads as a"b), so a closing quote
            // is known only from the byte after it, which goes back if it is something else.
            const int next = get_byte();
            if (next != '"') {
                unget_byte(next);
                break;
            }
        } else if (c == '\\') {
            c = get_byte();
            // The next pass meets the end of the input again and reports it there.
            if (c == end_of_input)
                continue;
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        m_text.push_back(char(c));
    }
    token.text = m_text.c_str();
    return string_token;
}

namespace {

// The text of an unexpected token, formatted once for both severities.
void unexpected_text(const KeywordTable &table, const A2lToken &token, int code, char *text, size_t size)
{
    const char *name = table.name_of(code);
    // name_of falls back to "token=" and the code for anything that is no keyword, so this prefix
    // separates keywords from the other tokens.
    if (std::strncmp(name, "token=", 6) != 0)
        std::snprintf(text, size, "Unexpected token '%s' found", name);
    else if (code == Asap2Importer::end_of_file_token)
        std::snprintf(text, size, "Unexpected token EOF");
    else if (code == Asap2Importer::string_token)
        std::snprintf(text, size, "Unexpected token \"%s\"", token.text);
    else if (code == Asap2Importer::identifier_token)
        std::snprintf(text, size, "Unexpected token '%s'", token.text);
    else if (code == Asap2Importer::integer_token)
        std::snprintf(text, size, "Unexpected token %d", token.integer);
    else if (code == Asap2Importer::real_token)
        std::snprintf(text, size, "Unexpected token %lf", token.real);
    else
        std::snprintf(text, size, "Unexpected token t=%d", code);
}

} // namespace

int Asap2Importer::report_unexpected(const A2lToken &token, int code)
{
    // A token the lexer already reported is not reported twice.
    if (code == error_token)
        return error_token;
    char text[message_size + 1];
    unexpected_token_text(token, code, text, sizeof text);
    // Passed as an argument, not as the format: the text can quote the file, and a percent sign in
    // it would be taken for a conversion.
    error("%s", text);
    return error_token;
}

void Asap2Importer::unexpected_token_text(const A2lToken &token, int code, char *text, size_t size) const
{
    // Only an included file: the file read was chosen as A2L text itself.
    const bool first_word = m_sources.size() > 1 && m_sources.back()->tokens == 1;
    // An unexpected keyword is still reported by name, even as the first token, because a file
    // that starts with one does look like A2L.
    if (first_word &&
        (code == identifier_token || code == string_token || code == integer_token || code == real_token ||
         code == malformed_token)) {
        std::snprintf(text, size, "Unexpected token: the file does not begin as A2L text does");
        return;
    }
    unexpected_text(*m_table, token, code, text, size);
}

void Asap2Importer::warn_unexpected(const A2lToken &token, int code)
{
    // The lexer reported it already.
    if (code == error_token)
        return;
    char text[message_size + 1];
    unexpected_token_text(token, code, text, sizeof text);
    warning("%s", text);
}

int Asap2Importer::skip_a2ml(A2lToken &token)
{
    if (m_flags[0])
        message("  Parse A2ML \n");
    int code;
    do {
        // Tokens up to the first /end are dropped unchecked, malformed ones included; no nesting
        // is counted, so that /end has to be the one of A2ML.
        code = next_token(token);
        if (code == end_of_file_token || code == error_token)
            return report_unexpected(token, code);
    } while (code != a2l_main::kw_end);
    code = next_token(token);
    if (code != a2l_main::kw_A2ML) {
        error("Keyword 'A2ML' expected after /end");
        return error_token;
    }
    return next_token(token);
}

// Starts inside the block, after its name, and returns the token behind the matching /end and
// name. An end of file or a refused token is handed back unreported, for the caller to deal with.
int Asap2Importer::skip_nested(A2lToken &token, int keyword, const std::string &identifier)
{
    int depth = 0;
    for (;;) {
        int code = next_token(token);
        if (code == end_of_file_token || code == error_token)
            return code;
        if (code == a2l_main::kw_begin) {
            ++depth;
        } else if (code == a2l_main::kw_end) {
            code = next_token(token);
            if (code == end_of_file_token || code == error_token)
                return code;
            // The name after an inner /end is consumed but not compared; only the /end that closes
            // the skipped block itself has to carry the right name.
            if (depth > 0) {
                --depth;
                continue;
            }
            if (code != keyword || (keyword == identifier_token && identifier != token.text)) {
                error("Keyword '%s' expected after /end (IGN)",
                      keyword == identifier_token ? identifier.c_str() : m_table->name_of(keyword));
                return error_token;
            }
            return next_token(token);
        }
    }
}

int Asap2Importer::skip_block(A2lToken &token, int keyword)
{
    return skip_nested(token, keyword, std::string());
}

int Asap2Importer::skip_unknown_block(A2lToken &token)
{
    // Entered with the block's name as the current token.
    const std::string name = token.text;
    // The closing name is read through the same table, so it comes back as a keyword code or as an
    // identifier just as the opening one does; only an identifier is then compared by its text.
    const int keyword = m_table->lookup(token.text) ? m_table->lookup(token.text) : identifier_token;
    warning("Block '%s' skipped", name.c_str());
    return skip_nested(token, keyword, name);
}

// Returns the code that matched, so a caller allowing several can branch on it; otherwise
// error_token, with the message already given.
int Asap2Importer::read_expected(A2lToken &token, std::initializer_list<int> wanted, const char *missing, bool raw)
{
    const int code = next_token(token, raw);
    if (std::find(wanted.begin(), wanted.end(), code) != wanted.end())
        return code;
    // After a token the lexer refused, its message is the one that counts.
    if (code != error_token)
        error("%s", missing);
    return error_token;
}

// Takes the code of a token already read, which must be /end, and checks the name behind it. On
// success the result is the following token, ready for the enclosing parser.
int Asap2Importer::expect_end(int code, int keyword, A2lToken &token)
{
    if (code != a2l_main::kw_end)
        return report_unexpected(token, code);
    code = next_token(token);
    if (code != keyword) {
        if (code != error_token)
            error("Keyword '%s' expected after /end", m_table->name_of(keyword));
        return error_token;
    }
    return next_token(token);
}
