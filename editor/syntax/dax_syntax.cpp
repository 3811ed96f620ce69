/*
 * Splits a line of text into runs of attribute classes in one walk from left to right. The setters
 * store the delimiters and mark their first bytes, which lets highlight_line pass over most other
 * text without comparing delimiters. Text that belongs to no token is only counted, and is written
 * as one run when a token or the end of the walk is reached. Two flags owned by the caller carry
 * an open block comment and a continued preprocessor line into the next line, so lines must be
 * walked in order.
 */
#include "editor/syntax/dax_syntax.h"

namespace {

unsigned char fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Collects the runs of one line; always keeps room for the final 0. A run
// longer than a run word holds is split into several of the same class.
class RunWriter
{
public:
    // One word of the capacity is held back for the final 0.
    RunWriter(uint32_t *runs, int capacity) : m_runs(runs), m_limit(capacity - 1) {}

    // True while two more runs fit: the pending text before a token and the token itself. With a
    // capacity of 10 the limit is 9, and the walk goes on up to a count of 7.
    bool room() const { return m_count < m_limit - 1; }
    void put(uint32_t run_class, int length)
    {
        // The length has only 16 bits in a run word: 70000 becomes runs of 65535 and 4465.
        while (length > 0xffff) {
            put_one(run_class, 0xffff);
            length -= 0xffff;
        }
        // A length of 0 still writes a word, and its class in the high bits keeps it apart from
        // the final 0.
        put_one(run_class, uint32_t(length));
    }
    int finish()
    {
        m_runs[m_count] = 0;
        return m_count + 1;
    }

private:
    void put_one(uint32_t run_class, uint32_t length)
    {
        if (m_count < m_limit)
            m_runs[m_count++] = dax_run(run_class, length);
    }

    uint32_t *m_runs;
    int m_limit;
    int m_count = 0;
};

} // namespace

DaxSyntax::DaxSyntax(int keyword_slots) : m_keywords(keyword_slots) {}

// Null becomes an empty string, which the matching methods below take as a delimiter that is not
// set.
static void assign(std::string &target, const char *text)
{
    target = text ? text : "";
}

void DaxSyntax::note_first_char(const std::string &delimiter)
{
    if (delimiter.empty())
        return;
    const unsigned char c = static_cast<unsigned char>(delimiter[0]);
    // Marks are only added: one left by a replaced delimiter costs a failed comparison but does
    // not change the runs.
    m_delimiter_first[c] = true;
    if (c >= 'a' && c <= 'z')
        m_delimiter_first[c - ('a' - 'A')] = true; // a case-blind definition meets either case
}

void DaxSyntax::set_line_comment(const char *text)
{
    assign(m_line_comment, text);
    note_first_char(m_line_comment);
}

void DaxSyntax::set_preprocessor(const char *text)
{
    assign(m_preprocessor, text);
    note_first_char(m_preprocessor);
}

void DaxSyntax::set_block_comment(const char *start, const char *middle, const char *end)
{
    assign(m_block_start, start);
    assign(m_block_middle, start ? middle : nullptr);
    assign(m_block_end, start ? end : nullptr);
    note_first_char(m_block_start);
}

void DaxSyntax::set_string_delimiters(const char *start, const char *end)
{
    assign(m_string_start, start);
    assign(m_string_end, end);
    note_first_char(m_string_start);
}

void DaxSyntax::set_character_delimiters(const char *start, const char *end)
{
    assign(m_char_start, start);
    assign(m_char_end, end);
    note_first_char(m_char_start);
}

void DaxSyntax::set_name(const char *text)
{
    assign(m_name, text);
}

bool DaxSyntax::first_char_matches(unsigned char c, const std::string &delimiter) const
{
    if (delimiter.empty())
        return false;
    // Only the character of the line is folded, so a definition that ignores case needs its
    // delimiters in lower case.
    return (m_case_insensitive ? fold(c) : c) == static_cast<unsigned char>(delimiter[0]);
}

bool DaxSyntax::matches(const char *at, const char *end, const std::string &delimiter) const
{
    // The length check comes first, so that a delimiter cut off by the end of the line is not read
    // past it.
    if (delimiter.empty() || size_t(end - at) < delimiter.size())
        return false;
    for (size_t i = 0; i < delimiter.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(at[i]);
        if (m_case_insensitive)
            c = fold(c);
        if (c != static_cast<unsigned char>(delimiter[i]))
            return false;
    }
    return true;
}

int DaxSyntax::find_end(const char *text, int length, int from, const std::string &delimiter) const
{
    if (delimiter.empty())
        return -1;
    for (int i = from; i + int(delimiter.size()) <= length; ++i) {
        if (matches(text + i, text + length, delimiter))
            return i + int(delimiter.size());
    }
    return -1;
}

// Works as find_end does but passes over escaped delimiters: in "a\"b", counted with its outer
// quotes, the quote at 3 is skipped and the one at 5 gives 6.
int DaxSyntax::find_quote_end(const char *text, int length, int from, const std::string &delimiter) const
{
    if (delimiter.empty())
        return -1;
    for (int i = from; i + int(delimiter.size()) <= length; ++i) {
        if (!matches(text + i, text + length, delimiter))
            continue;
        // An escaped delimiter does not end it, unless the backslash is itself escaped.
        const bool escaped = i >= 1 && text[i - 1] == '\\';
        const bool escaped_backslash = i >= 2 && text[i - 1] == '\\' && text[i - 2] == '\\';
        if (!escaped || escaped_backslash)
            return i + int(delimiter.size());
    }
    return -1;
}

// The runs written and the pending count together cover the text before pos, so each token must
// flush the pending text before it writes its own run, or the runs would lose their order.
int DaxSyntax::highlight_line(const char *text, int length, uint32_t *runs, int capacity, bool &in_comment,
                              bool &continues) const
{
    RunWriter out(runs, capacity);
    const char *const end = text + length;
    bool preprocessor_line = false;
    int pos = 0;
    int pending = 0; // normal characters before pos not yet written
    auto flush = [&](uint32_t run_class) {
        if (pending > 0)
            out.put(run_class, pending);
        pending = 0;
    };
    // Asked anew at each flush, since the line may turn into a preprocessor line partway through.
    auto pending_class = [&] { return preprocessor_line ? DaxPreprocessor : DaxNormal; };
    // Blanks after the backslash are ignored; an empty or blank line does not continue.
    auto line_continues = [&] {
        int last = length - 1;
        while (last >= 0 && is_blank(text[last]))
            --last;
        return last >= 0 && text[last] == '\\';
    };

    if (in_comment) {
        const int stop = find_end(text, length, 0, m_block_end);
        if (stop < 0) {
            out.put(DaxBlockComment, length); // also an empty line: it carries the state
            pos = length;
        } else {
            out.put(DaxBlockComment, stop);
            in_comment = false;
            pos = stop;
            if (pos == length)
                out.put(DaxNormal, 1);
        }
    }
    if (continues) {
        // The flag is read as the state of the line before and then replaced with the state for
        // the line after.
        preprocessor_line = true;
        continues = line_continues();
    }
    int first_nonblank = 0;
    while (first_nonblank < length && is_blank(text[first_nonblank]))
        ++first_nonblank;

    while (pos < length && out.room()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        // A byte that starts neither a delimiter nor a keyword joins the pending text at once.
        if (!m_delimiter_first[c]) {
            if (!m_keywords.is_first_char(c)) {
                ++pending;
                ++pos;
                continue;
            }
        } else {
            // The order of the tests decides where several delimiters match at one place: line
            // comment, preprocessor, block comment, string, character, and keywords last.
            if (first_char_matches(c, m_line_comment) && matches(text + pos, end, m_line_comment)) {
                flush(pending_class());
                out.put(DaxLineComment, length - pos);
                pos = length;
                break;
            }
            if (first_char_matches(c, m_preprocessor) && pos == first_nonblank &&
                matches(text + pos, end, m_preprocessor)) {
                // The blanks before the delimiter stay normal, so they are written before the line
                // changes its class.
                flush(DaxNormal);
                preprocessor_line = true;
                continues = line_continues();
                // The delimiter is left pending to share a run with the text after it: "  #x"
                // without keywords gives normal 2, preprocessor 2 and the closing normal 1.
                pending = int(m_preprocessor.size());
                pos += pending;
                continue;
            }
            if (first_char_matches(c, m_block_start) && matches(text + pos, end, m_block_start)) {
                flush(pending_class());
                const int stop = find_end(text, length, pos + int(m_block_start.size()), m_block_end);
                if (stop < 0) {
                    out.put(DaxBlockComment, length - pos);
                    in_comment = true;
                    pos = length;
                } else {
                    out.put(DaxBlockComment, stop - pos);
                    pos = stop;
                    if (pos == length)
                        out.put(DaxNormal, 1);
                }
                continue;
            }
            const std::string *quote_end = nullptr;
            uint32_t quote_class = 0;
            if (first_char_matches(c, m_string_start) && matches(text + pos, end, m_string_start)) {
                quote_end = &m_string_end;
                quote_class = DaxString;
            } else if (first_char_matches(c, m_char_start) && matches(text + pos, end, m_char_start)) {
                quote_end = &m_char_end;
                quote_class = DaxCharacter;
            }
            if (quote_end) {
                flush(pending_class());
                const std::string &start = quote_class == DaxString ? m_string_start : m_char_start;
                const int stop = find_quote_end(text, length, pos + int(start.size()), *quote_end);
                // An unclosed string or character takes the rest of the line, and no state of it
                // reaches the next line.
                const int stop_at = stop < 0 ? length : stop;
                out.put(quote_class, stop_at - pos);
                pos = stop_at;
                continue;
            }
            // A byte that may start a delimiter but matched none can still begin a keyword.
            if (!m_keywords.is_first_char(c)) {
                ++pending;
                ++pos;
                continue;
            }
        }
        int word_end = pos + 1;
        while (word_end < length && m_keywords.is_keyword_char(static_cast<unsigned char>(text[word_end])))
            ++word_end;
        // Both neighbours must be separators or line ends. If "in" is the only keyword and t is no
        // separator, "int" stops the word after 2 characters and these go to the pending text.
        const bool starts_free = pos == 0 || m_keywords.is_separator(static_cast<unsigned char>(text[pos - 1]));
        const bool ends_free =
            word_end == length || m_keywords.is_separator(static_cast<unsigned char>(text[word_end]));
        if (starts_free && ends_free && m_keywords.is_keyword(text + pos, word_end - pos)) {
            flush(pending_class());
            out.put(DaxKeyword, word_end - pos);
        } else {
            pending += word_end - pos;
        }
        pos = word_end;
    }
    // Writes what is left when the walk ends, whether at the end of the line or for lack of room.
    flush(pending_class());
    if (preprocessor_line && !continues)
        out.put(DaxNormal, 1);
    return out.finish();
}
