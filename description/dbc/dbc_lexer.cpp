#include "description/dbc/dbc_lexer.h"

#include "core/candb_file_io.h"
#include "core/keyword_hash.h"
#include "settings/text_util.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr bool is_ascii_letter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool is_ascii_digit(int c)
{
    return c >= '0' && c <= '9';
}

// What each byte value can be, looked up once per byte in the loops that
// skip blanks and scan identifiers.
enum ByteClass : uint8_t {
    kBlank = 1,       // the bytes up to the blank and from 0x80 on separate tokens (DEL is a token)
    kWordByte = 2,    // the bytes a DBC identifier continues with
    kLdfWordByte = 4, // the bytes an LDF identifier continues with ("-" ends it)
    kWordStart = 8,   // the bytes an identifier begins with: letters and "_"
    kDigit = 16,
};

struct ByteClasses
{
    uint8_t of[256] = {};
    constexpr ByteClasses()
    {
        for (int c = 0; c < 256; ++c) {
            if (c <= 0x20 || c >= 0x80)
                of[c] = kBlank;
            else if (is_ascii_letter(c) || is_ascii_digit(c) || c == '_')
                of[c] = kWordByte | kLdfWordByte;
            else if (c == '-')
                of[c] = kWordByte;
            if (is_ascii_letter(c) || c == '_')
                of[c] |= kWordStart;
            if (is_ascii_digit(c))
                of[c] |= kDigit;
        }
    }
};
constexpr ByteClasses byte_classes;

bool is_blank(unsigned char c)
{
    return byte_classes.of[c] & kBlank;
}

#ifdef __SSE2__
// The bit of each of the 16 bytes at p that is a letter, digit or "_" (or
// "-" with minus): the word bytes, found without a branch per byte. Bytes
// from 0x80 on are negative as signed bytes and fail the range tests.
inline unsigned word_byte_mask(const char *p, bool minus)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20)); // "A".."Z" to "a".."z"
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    __m128i word = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
    if (minus)
        word = _mm_or_si128(word, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
    return static_cast<unsigned>(_mm_movemask_epi8(word));
}

// The bit of each of the 16 bytes at p that ends a run of plain string
// bytes: '"', backslash, line feed or carriage return.
inline unsigned string_stop_mask(const char *p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i quote_or_backslash =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    const __m128i line_end =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quote_or_backslash, line_end)));
}
#endif

// The first byte from p on (before end) that does not continue a word: 16
// bytes a step while as many remain, then byte by byte.
inline const char *skip_word_bytes(const char *p, const char *end, uint8_t continues)
{
#ifdef __SSE2__
    const bool minus = continues == kWordByte;
    for (; end - p >= 16; p += 16) {
        const unsigned stops = ~word_byte_mask(p, minus) & 0xffffu;
        if (stops)
            return p + __builtin_ctz(stops);
    }
#endif
    while (p < end && (byte_classes.of[static_cast<unsigned char>(*p)] & continues))
        ++p;
    return p;
}

// The first '"', backslash, line feed or carriage return from p on, or end.
inline const char *skip_plain_string_bytes(const char *p, const char *end)
{
#ifdef __SSE2__
    for (; end - p >= 16; p += 16) {
        if (const unsigned stops = string_stop_mask(p))
            return p + __builtin_ctz(stops);
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// The bytes of a run that decides whether a word that begins with a digit
// is a number or a name.
bool is_name_byte(int c)
{
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

struct Keyword {
    const char *word;
    int token;
};

// Every keyword of the format's new-symbols list, and the statements before
// it. FILTER, the one without a trailing "_", is never looked up by the
// lexer (a name may be FILTER); the reader takes it as the keyword where it
// begins a line.
constexpr Keyword kDbcKeywords[] = {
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
};

// One word per keyword token, in the order of the tokens (keyword_text
// indexes the table by token).
constexpr bool in_token_order(const Keyword (&words)[std::size(kDbcKeywords)])
{
    for (size_t i = 0; i < std::size(kDbcKeywords); ++i)
        if (words[i].token != kDbcNs + int(i))
            return false;
    return true;
}
static_assert(std::size(kDbcKeywords) == kDbcLastKeyword - kDbcNs + 1 && in_token_order(kDbcKeywords));

constexpr Keyword kLdfKeywords[] = {
    {"Nodes", kLdfNodes},
    {"Signals", kLdfSignals},
    {"Frames", kLdfFrames},
    {"Signal_encoding_types", kLdfSignalEncodingTypes},
    {"Signal_representations", kLdfSignalRepresentations},
    {"Signal_representation", kLdfSignalRepresentations},
    {"Schedule_tables", kLdfScheduleTables},
    {"Diagnostic_frames", kLdfDiagnosticFrames},
    {"Diagnostic_signals", kLdfDiagnosticSignals},
    {"Sporadic_frames", kLdfSporadicFrames},
    {"Event_triggered_frames", kLdfEventTriggeredFrames},
    {"LIN_description_file", kLdfDescriptionFile},
    {"LIN_protocol_version", kLdfProtocolVersion},
    {"LIN_language_version", kLdfLanguageVersion},
    {"LIN_speed", kLdfSpeed},
};

// The keywords of a format in a table of 2n + 1 slots placed with
// keyword_hash and linear probing; built once, read only afterwards.
template <size_t kCount> class DbcKeywordTable
{
public:
    explicit DbcKeywordTable(const Keyword (&words)[kCount])
    {
        for (const Keyword &w : words) {
            const size_t length = std::strlen(w.word);
            const uint32_t hash = keyword_hash(w.word, length);
            size_t slot = hash % kSlots;
            while (slots_[slot].word)
                slot = (slot + 1) % kSlots;
            slots_[slot] = {w.word, length, hash, w.token};
            lengths_ |= uint64_t(1) << length;
        }
    }

    // The word [word, word + length), found on the bytes of the file.
    int find(const char *word, size_t length) const
    {
        // Most words of a file are names: their length alone rules them out.
        if (length >= 64 || !((lengths_ >> length) & 1))
            return kDbcIdent;
        const uint32_t hash = keyword_hash(word, length);
        for (size_t slot = hash % kSlots; slots_[slot].word; slot = (slot + 1) % kSlots)
            if (slots_[slot].hash == hash && slots_[slot].length == length &&
                std::memcmp(slots_[slot].word, word, length) == 0)
                return slots_[slot].token;
        return kDbcIdent;
    }

private:
    static constexpr size_t kSlots = 2 * kCount + 1;
    struct Slot {
        const char *word = nullptr;
        size_t length = 0;
        uint32_t hash = 0;
        int token = kDbcIdent;
    };
    Slot slots_[kSlots];
    uint64_t lengths_ = 0; // bit n set: a keyword has n bytes (all have fewer than 64)
};

// Scans the layout fields of a signal line from `begin` up to the line feed
// that ends its line, which stops every loop (none is in the form); each step
// answers false where the bytes leave the usual form.
class LayoutScan
{
public:
    explicit LayoutScan(const char *begin) : p_(begin) {}
    const char *position() const { return p_; }

    [[gnu::always_inline]] bool character(char c)
    {
        skip_spaces();
        if (*p_ != c)
            return false;
        ++p_;
        return true;
    }
    // A decimal integer of at most 9 digits that no byte continues as a word
    // or a number.
    bool integer(int32_t &value)
    {
        skip_spaces();
        const char *start = p_;
        int32_t v = 0;
        for (; is_ascii_digit(*p_) && p_ - start < 9; ++p_)
            v = v * 10 + (*p_ - '0');
        // A tenth digit is left to the tokens (ends_number() fails on it).
        if (p_ == start || !ends_number())
            return false;
        value = v;
        return true;
    }
    // "+" or "-" that no digit follows (a digit would make it a number).
    bool sign(bool &negative)
    {
        skip_spaces();
        if (*p_ != '+' && *p_ != '-')
            return false;
        negative = *p_++ == '-';
        return !is_ascii_digit(*p_);
    }
    // A decimal number with an optional sign and fraction, of at most 18
    // digits. A fraction is converted where the conversion is exact: digits
    // below 2^53 divided by a power of ten up to 10^17, both exact doubles,
    // give the correctly rounded value in one division, as from_chars does.
    [[gnu::always_inline]] bool number(double &value)
    {
        skip_spaces();
        bool negative = false;
        if (*p_ == '-' || *p_ == '+')
            negative = *p_++ == '-';
        const char *digits = p_;
        uint64_t mantissa = 0;
        for (; is_ascii_digit(*p_); ++p_)
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p_ - '0');
        if (p_ == digits)
            return false;
        const bool fraction = *p_ == '.';
        const char *fraction_digits = p_ + 1;
        if (fraction)
            for (++p_; is_ascii_digit(*p_); ++p_)
                mantissa = mantissa * 10 + static_cast<uint64_t>(*p_ - '0');
        const ptrdiff_t fraction_length = fraction ? p_ - fraction_digits : 0;
        if (p_ - digits - fraction > 18 || !ends_number())
            return false;
        // At least one digit before the point: at most 17 after it.
        static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                                  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
        if (fraction && mantissa > (uint64_t(1) << 53))
            return false;
        const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[fraction_length];
        value = negative ? -magnitude : magnitude;
        return true;
    }

private:
    // Most fields follow their separator directly: one test passes them.
    [[gnu::always_inline]] void skip_spaces()
    {
        if (*p_ != ' ' && *p_ != '\t')
            return;
        do
            ++p_;
        while (*p_ == ' ' || *p_ == '\t');
    }
    // No letter, digit, "_" or "." continues the number.
    [[gnu::always_inline]] bool ends_number() const
    {
        return !(byte_classes.of[static_cast<unsigned char>(*p_)] & kLdfWordByte) && *p_ != '.';
    }

    const char *p_;
};

} // namespace

bool DbcLexer::scan_signal_layout(SignalLayout &layout)
{
    // A line that runs past the window is left to the tokens. The line end
    // stops every loop of the scan (a carriage return alone ends a line too).
    const size_t left = static_cast<size_t>(end_ - pos_);
    if (!std::memchr(pos_, '\n', left) && !std::memchr(pos_, '\r', left))
        return false;
    LayoutScan scan(pos_);
    SignalLayout read;
    bool negative = false;
    if (!(scan.integer(read.start) && scan.character('|') && scan.integer(read.length) && scan.character('@') &&
          scan.integer(read.order) && scan.sign(negative) && scan.character('(') && scan.number(read.factor) &&
          scan.character(',') && scan.number(read.offset) && scan.character(')') && scan.character('[') &&
          scan.number(read.minimum) && scan.character('|') && scan.number(read.maximum) && scan.character(']')))
        return false;
    read.is_signed = negative;
    layout = read;
    pos_ = scan.position();
    return true;
}

DbcLexer::DbcLexer(const char *begin, const char *end, int &line, CANdbFileIo &io, Mode mode)
    : pos_(begin), end_(end), line_(line), io_(io), mode_(mode)
{
    text_.reserve(kMaxWordLength + 1);
}

DbcLexer::DbcLexer(FileWindow &window, int &line, CANdbFileIo &io, Mode mode)
    : DbcLexer(window.begin(), window.begin(), line, io, mode)
{
    window_ = &window;
    end_ = window_end();
}

const char *DbcLexer::window_end() const
{
    const char *end = window_->end();
    if (window_->at_file_end())
        return end;
    while (end > window_->begin() && !(is_blank(static_cast<unsigned char>(end[-1])) && end[-1] != '\r'))
        --end;
    return end;
}

bool DbcLexer::refill()
{
    if (!window_)
        return false;
    // A window without a blank is read on until one comes (the window grows).
    keep_word();
    while (!window_->at_file_end()) {
        window_->advance(pos_);
        pos_ = window_->begin();
        end_ = window_end();
        if (end_ > pos_)
            return true;
    }
    return false;
}

inline int DbcLexer::skip_blanks()
{
    // The scan runs on a local pointer and count, which stay in registers.
    int line_ends = 0;
    for (;;) {
        const char *p = pos_;
        while (p < end_ && is_blank(static_cast<unsigned char>(*p))) {
            line_ends += ends_line(p);
            ++p;
        }
        pos_ = p;
        if (p < end_ || !refill())
            break;
    }
    line_ += line_ends;
    return line_ends;
}

int DbcLexer::keyword(const char *word, size_t length)
{
    // The words of three bytes, "SG_" of every signal line most of all, are
    // told apart by their first two.
    if (length == 3) {
        if (word[2] != '_')
            return kDbcIdent;
        switch (word[0] << 8 | word[1]) {
        case 'S' << 8 | 'G':
            return kDbcSg;
        case 'B' << 8 | 'O':
            return kDbcBo;
        case 'B' << 8 | 'A':
            return kDbcBa;
        case 'C' << 8 | 'M':
            return kDbcCm;
        case 'B' << 8 | 'U':
            return kDbcBu;
        case 'N' << 8 | 'S':
            return kDbcNs;
        case 'E' << 8 | 'V':
            return kDbcEv;
        default:
            return kDbcIdent;
        }
    }
    static const DbcKeywordTable table(kDbcKeywords);
    return table.find(word, length);
}

const char *DbcLexer::keyword_text(int token)
{
    return kDbcKeywords[token - kDbcNs].word;
}

int DbcLexer::ldf_keyword(const char *word, size_t length)
{
    static const DbcKeywordTable table(kLdfKeywords);
    return table.find(word, length);
}

bool DbcLexer::raw_value(WholeNumber &value) const
{
    if (!is_int_ || (negative_ && magnitude_ > uint64_t(INT64_MAX) + 1))
        return false;
    value = negative_ ? -WholeNumber(magnitude_) : WholeNumber(magnitude_);
    return true;
}

std::string DbcLexer::integer_text() const
{
    return (negative_ ? "-" : "") + (is_int_ ? std::to_string(magnitude_) : wide_digits_);
}

double DbcLexer::number() const
{
    if (!is_int_)
        return float_value_;
    const double magnitude = static_cast<double>(magnitude_);
    return negative_ ? -magnitude : magnitude;
}

bool DbcLexer::skip_block_comment()
{
    for (;;) {
        const int c = get();
        if (c < 0) {
            if (refill())
                continue;
            return false;
        }
        if (c == '\n')
            ++line_;
        else if (c == '*' && peek() == '/') {
            get();
            return true;
        }
    }
}

void DbcLexer::skip_line_comment()
{
    do
        while (pos_ < end_ && *pos_ != '\n' && *pos_ != '\r')
            ++pos_;
    while (pos_ == end_ && refill());
}

int DbcLexer::next_name()
{
    name_expected_ = true;
    const int token = next_token();
    name_expected_ = false;
    return token;
}

int DbcLexer::next_token(bool minus_is_char)
{
    // Most tokens of a file follow a few blanks within their line and are
    // words or single characters: taken here with only tail calls, so that
    // the common step costs no saving of registers.
    const char *p = pos_;
    while (p < end_ && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end_) {
        const int c = static_cast<unsigned char>(*p);
        const uint8_t first = byte_classes.of[c];
        if (first & kWordStart) {
            pos_ = p + 1;
            return lex_word();
        }
        if (first & kDigit) {
            pos_ = p + 1;
            return lex_digit_word();
        }
        if (c == '"') {
            pos_ = p + 1;
            return lex_string();
        }
        // Other blanks, comments and signs take the general way.
        if (!(first & kBlank) && c != '/' && c != '.' && c != '-' && c != '+') {
            pos_ = p + 1;
            return c;
        }
    }
    pos_ = p;
    return next_token_general(minus_is_char);
}

int DbcLexer::next_token_general(bool minus_is_char)
{
    const bool ldf = mode_ == kLdfMode;
    for (;;) {
        // Blanks, the carriage return of CR LF among them; in a DBC file a
        // run of them that crosses a line end is one line-end token.
        if (skip_blanks() > 0 && !ldf)
            return kDbcEol;
        if (pos_ == end_) {
            if (eof_seen_ || ldf)
                return kDbcEof;
            eof_seen_ = true;
            return kDbcEol;
        }
        // Not a blank, so no carriage return: the byte is the token's first.
        // The window ends after a blank, so the token and the byte after it
        // are in [pos_, end_).
        const int c = static_cast<unsigned char>(*pos_++);
        const uint8_t first = byte_classes.of[c];
        if (first & kWordStart)
            return lex_word();
        if (first & kDigit)
            return lex_digit_word();
        if (c == '/' && peek() == '*') {
            get();
            if (!skip_block_comment()) {
                io_.error("Unexpected eof in comment");
                return kDbcError;
            }
            continue;
        }
        if (ldf && c == '/' && peek() == '/') {
            skip_line_comment();
            continue;
        }
        if (minus_is_char && c == '-')
            return c;
        if ((c == '.' || c == '-' || c == '+') && is_ascii_digit(peek()))
            return lex_number();
        if (c == '"')
            return lex_string();
        return c;
    }
}

// The word starts at the byte before pos_.
int DbcLexer::lex_digit_word()
{
    if (mode_ == kLdfMode)
        return name_expected_ ? lex_word() : lex_number();
    // Most such words are decimal integers (bit positions, lengths, ids):
    // their value is gathered by the scan that tells names from numbers.
    const char *start = pos_ - 1;
    const char *p = pos_;
    uint64_t magnitude = static_cast<uint64_t>(*start - '0');
    for (; p < end_ && is_ascii_digit(*p); ++p)
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    const int after = p < end_ ? static_cast<unsigned char>(*p) : -1;
    if (is_name_byte(after)) // a name, or a number with letters (hexadecimal, exponent)
        return begins_name(start) ? lex_word() : lex_number();
    if (p - start > 19 || after == '.')
        return lex_number();
    pos_ = p;
    negative_ = false;
    magnitude_ = magnitude;
    is_int_ = true;
    return kDbcInt;
}

bool DbcLexer::begins_name(const char *word) const
{
    auto at = [this](const char *q) { return q < end_ ? static_cast<unsigned char>(*q) : -1; };
    const char *end = word;
    bool letters = false;
    for (; is_name_byte(at(end)); ++end)
        letters = letters || !is_ascii_digit(at(end));
    if (!letters)
        return false;
    // Numbers with letters: hexadecimal ones and exponents.
    const char *p = word;
    if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') && end > p + 2) {
        for (p += 2; p < end && hex_digit_value(at(p)) >= 0; ++p) {
        }
        return p != end;
    }
    while (is_ascii_digit(at(p)))
        ++p;
    if (at(p) != 'e' && at(p) != 'E')
        return true;
    ++p;
    if (p == end) // "1e-5": the sign breaks the run
        return !((at(p) == '-' || at(p) == '+') && is_ascii_digit(at(p + 1)));
    while (p < end && is_ascii_digit(at(p)))
        ++p;
    return p != end;
}

// The word starts at the byte before pos_.
int DbcLexer::lex_word()
{
    const char *word = pos_ - 1;
    const char *after = skip_word_bytes(pos_, end_, mode_ == kLdfMode ? kLdfWordByte : kWordByte);
    pos_ = after;
    const size_t length = static_cast<size_t>(after - word);
    if (length > kMaxWordLength) {
        io_.error("Identifier too long");
        return kDbcError;
    }
    if (mode_ == kLdfMode) {
        word_ = std::string_view(word, length);
        word_in_bytes_ = true;
        return ldf_keyword(word, length);
    }
    // Every statement keyword ends with "_": other words need no look-up. A
    // keyword carries no text, so only names set it.
    const int token = word[length - 1] == '_' ? keyword(word, length) : kDbcIdent;
    if (token != kDbcIdent)
        return token;
    word_ = std::string_view(word, length);
    word_in_bytes_ = true;
    if (is_ascii_digit(*word)) {
        // Peer readers take names that begin with a digit ("2017_5"), which
        // the format does not allow: read as names, each one said once.
        if (digit_names_.insert(text()).second)
            io_.warning("The name '%s' begins with a digit; it is read as a name", text_.c_str());
    }
    return kDbcIdent;
}

// The number starts at the byte before pos_ (a digit, or a sign or "."
// before one). Its bytes are scanned in place, its value gathered in locals.
int DbcLexer::lex_number()
{
    const char *start = pos_ - 1;
    const char *p = start;
    auto at = [this](const char *q) { return q < end_ ? static_cast<unsigned char>(*q) : -1; };
    bool negative = false;
    uint64_t magnitude = 0;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // Most numbers: at most 19 decimal digits (no 64-bit overflow), not
    // hexadecimal, with neither fraction nor exponent after them.
    if (!(*p == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X'))) {
        const char *q = p;
        for (; q < end_ && is_ascii_digit(*q); ++q)
            magnitude = magnitude * 10 + static_cast<uint64_t>(*q - '0');
        const int after = at(q);
        if (q - p <= 19 && after != '.' && after != 'e' && after != 'E') {
            pos_ = q;
            negative_ = negative;
            magnitude_ = magnitude;
            is_int_ = true;
            return kDbcInt;
        }
        magnitude = 0;
    }
    bool is_float = false;
    // A decimal integer beyond 64 bits: its value as a double is the exact one.
    bool wide = false;
    if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X')) {
        for (p += 2; hex_digit_value(at(p)) >= 0; ++p)
            magnitude = magnitude * 16 + static_cast<uint64_t>(hex_digit_value(at(p)));
    } else {
        const char *digits = p;
        for (; p < end_ && is_ascii_digit(*p); ++p) {
            // The value keeps its low 64 bits, as the wrapping arithmetic gives them.
            const bool past_64_bits = __builtin_mul_overflow(magnitude, 10u, &magnitude) |
                                      __builtin_add_overflow(magnitude, static_cast<uint64_t>(*p - '0'), &magnitude);
            wide = wide || past_64_bits;
        }
        if (wide) {
            while (*digits == '0')
                ++digits;
            wide_digits_.assign(digits, p);
        }
        if (at(p) == '.') {
            is_float = true;
            for (++p; is_ascii_digit(at(p)); ++p) {}
        }
        if (at(p) == 'e' || at(p) == 'E') {
            is_float = true;
            ++p;
            if (at(p) == '-' || at(p) == '+')
                ++p;
            if (!is_ascii_digit(at(p))) {
                // The error token ends the reading; said, so that the cut is not silent.
                pos_ = p;
                io_.error("Exponent digits expected");
                return kDbcError;
            }
            for (; is_ascii_digit(at(p)); ++p) {}
        }
    }
    pos_ = p;
    negative_ = negative;
    magnitude_ = magnitude;
    const size_t length = static_cast<size_t>(p - start);
    if (length > kMaxWordLength) {
        io_.error("Number too long");
        return kDbcError;
    }
    is_int_ = !is_float && !wide;
    if (!is_int_) {
        // from_chars is the "C" locale's strtod without its leading "+"; out
        // of range it leaves the value, and strtod gives the infinity or zero.
        const char *digits = *start == '+' ? start + 1 : start;
        if (std::from_chars(digits, p, float_value_).ec != std::errc())
            float_value_ = c_locale_atof(std::string(start, length).c_str());
    }
    return is_float ? kDbcFloat : kDbcInt;
}

int DbcLexer::lex_string()
{
    word_in_bytes_ = false; // the string replaces the last identifier
    text_.clear();
    auto append = [this](const char *bytes, size_t count) {
        text_.append(bytes, std::min(count, kMaxStringLength - text_.size()));
    };
    auto append_byte = [&append](int ch) {
        const char byte = static_cast<char>(ch);
        append(&byte, 1);
    };
    for (;;) {
        // A run of plain bytes goes in at once.
        const char *run = pos_;
        pos_ = skip_plain_string_bytes(pos_, end_);
        append(run, static_cast<size_t>(pos_ - run));
        if (pos_ == end_ && refill())
            continue;
        const int c = get();
        if (c < 0) {
            io_.error("EOF in string detected");
            return kDbcString;
        }
        if (c == '"') {
            if (peek() != '"')
                return kDbcString;
            get();
            append_byte('"');
            continue;
        }
        if (c == '\\') {
            const int escaped = get();
            switch (escaped) {
            case 'n':
                append_byte('\n');
                continue;
            case 't':
                append_byte('\t');
                continue;
            case 'r':
                append_byte('\r');
                continue;
            case '"':
                append_byte('"');
                continue;
            default:
                // Any other escape keeps its backslash; the byte after it is
                // read as usual.
                append_byte('\\');
                unget(escaped);
                continue;
            }
        }
        if (c == '\n')
            ++line_;
        append_byte(c);
    }
}

