#pragma once
// One syntax definition (the comment, preprocessor, string and character
// delimiters of a language and its keyword set) and the one-pass line
// highlighter that turns a line into runs of attribute classes.

#include "editor/syntax/dax_keyword_set.h"

#include <cstdint>
#include <string>

// Attribute classes of the runs.
enum DaxRunClass : uint32_t {
    DaxNormal = 1,
    DaxKeyword = 2,
    DaxString = 3,
    DaxCharacter = 4,
    DaxPreprocessor = 5,
    DaxLineComment = 6,
    DaxBlockComment = 7,
};

// A run word: class in the high 16 bits, length in the low 16 bits; a run
// list ends with a word 0.
inline uint32_t dax_run(uint32_t run_class, uint32_t length)
{
    return run_class << 16 | length;
}
inline uint32_t dax_run_class(uint32_t word)
{
    return word >> 16;
}
inline uint32_t dax_run_length(uint32_t word)
{
    return word & 0xffff;
}

class DaxSyntax
{
public:
    explicit DaxSyntax(int keyword_slots);

    // Delimiters compare letters A-Z of the line in lower case.
    void set_case_insensitive(bool on) { m_case_insensitive = on; }
    // Each setter replaces the previous text; null clears it.
    void set_line_comment(const char *text);
    void set_preprocessor(const char *text);
    // All three or none (null start clears them).
    void set_block_comment(const char *start, const char *middle, const char *end);
    void set_string_delimiters(const char *start, const char *end);
    void set_character_delimiters(const char *start, const char *end);
    void set_name(const char *text);

    DaxKeywordSet &keywords() { return m_keywords; }
    const DaxKeywordSet &keywords() const { return m_keywords; }

    const std::string &name() const { return m_name; }
    const std::string &line_comment() const { return m_line_comment; }
    const std::string &block_comment_start() const { return m_block_start; }
    const std::string &block_comment_middle() const { return m_block_middle; }
    const std::string &block_comment_end() const { return m_block_end; }

    // Writes the runs of one line into runs (capacity words, at least 1) and
    // returns the number of words written including the final 0. in_comment:
    // the line starts (in) and ends (out) inside a block comment; continues:
    // the line continues a preprocessor line (in) and is continued (out). A line
    // with more runs than fit ends early: the rest of it has no runs.
    int highlight_line(const char *text, int length, uint32_t *runs, int capacity, bool &in_comment,
                       bool &continues) const;

private:
    bool matches(const char *at, const char *end, const std::string &delimiter) const;
    bool first_char_matches(unsigned char c, const std::string &delimiter) const;
    // Position just past the end delimiter found from from, or -1.
    int find_end(const char *text, int length, int from, const std::string &delimiter) const;
    int find_quote_end(const char *text, int length, int from, const std::string &delimiter) const;
    void note_first_char(const std::string &delimiter);

    bool m_case_insensitive = false;
    std::string m_line_comment;
    std::string m_preprocessor;
    std::string m_block_start, m_block_middle, m_block_end;
    std::string m_string_start, m_string_end;
    std::string m_char_start, m_char_end;
    std::string m_name;
    DaxKeywordSet m_keywords;
    // Bytes that may start a delimiter (both cases where delimiters ignore
    // case), so that the walk passes plain text quickly.
    bool m_delimiter_first[256] = {};
};
