#pragma once
// The keywords of one syntax definition, held only as hashes in an open
// addressing table of a fixed slot count, with bit sets over byte values for
// the characters that start keywords, occur in them and separate words.

#include <bitset>
#include <cstdint>
#include <vector>

class DaxKeywordSet
{
public:
    // slots: 111, 500 or 553 in the registered definitions; one slot stays
    // unused (the modulus is slots - 1).
    explicit DaxKeywordSet(int slots);

    // Set before keywords are added: words are then hashed in lower case and
    // both cases of their letters join the character sets.
    void set_case_insensitive(bool on) { m_case_insensitive = on; }
    bool case_insensitive() const { return m_case_insensitive; }

    // Every byte of the text joins the separator set.
    void add_separators(const char *text);
    // False when the set is full (count >= modulus). A word added twice is
    // stored twice.
    bool add_keyword(const char *word);
    bool is_keyword(const char *word, int length) const;

    bool is_first_char(unsigned char c) const { return m_first_chars[c]; }
    bool is_keyword_char(unsigned char c) const { return m_keyword_chars[c]; }
    bool is_separator(unsigned char c) const { return m_separators[c]; }

    int count() const { return m_count; }
    int longest() const { return m_longest; }

private:
    uint32_t hash(const char *word, int length) const;

    bool m_case_insensitive = false;
    uint32_t m_modulus;
    int m_count = 0;
    int m_longest = 0;
    std::vector<uint32_t> m_hashes; // 0 marks a free slot
    std::bitset<256> m_first_chars;
    std::bitset<256> m_keyword_chars;
    std::bitset<256> m_separators;
};
