/*
 * Hashes the words of a syntax definition into a probed table and tells whether a stretch of text
 * is one of them. add_keyword and is_keyword share hash() and the same probe steps, so a lookup
 * retraces the insertion. The words themselves are not kept: equal hashes count as equal words.
 */
#include "editor/syntax/dax_keyword_set.h"

#include <cstring>

namespace {

unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

} // namespace

// The modulus is at least 1, so that the remainder is defined for any slot count.
DaxKeywordSet::DaxKeywordSet(int slots)
    : m_modulus(uint32_t(slots > 1 ? slots - 1 : 1)), m_hashes(size_t(slots > 1 ? slots : 2), 0)
{}

void DaxKeywordSet::add_separators(const char *text)
{
    for (; text && *text; ++text)
        m_separators.set(static_cast<unsigned char>(*text));
}

uint32_t DaxKeywordSet::hash(const char *word, int length) const
{
    uint32_t h = 0;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (m_case_insensitive)
            c = lower(c);
        // Without case folding "if" gives 105 * 16 = 1680, then 1680 * 32 + 102 * 16 = 55392, and
        // 55394 with its length; a modulus of 110 puts it in slot 64.
        h = h * 32 + ((h >> 23) & 15) + uint32_t(c) * 16;
    }
    return h + uint32_t(length);
}

bool DaxKeywordSet::add_keyword(const char *word)
{
    if (uint32_t(m_count) >= m_modulus || !word || !*word)
        return false;
    const int length = int(std::strlen(word));
    if (length > m_longest)
        m_longest = length;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        const unsigned char forms[2] = {c, m_case_insensitive ? (lower(c) == c ? upper(c) : lower(c)) : c};
        for (unsigned char form : forms) {
            m_keyword_chars.set(form);
            if (i == 0)
                m_first_chars.set(form);
        }
    }
    const uint32_t h = hash(word, length);
    uint32_t slot = h % m_modulus;
    // The count check above leaves at least one free slot below the modulus, so this probe ends.
    while (m_hashes[slot] != 0)
        slot = (slot + 1) % m_modulus;
    m_hashes[slot] = h;
    ++m_count;
    return true;
}

bool DaxKeywordSet::is_keyword(const char *word, int length) const
{
    if (length <= 0 || length > m_longest)
        return false;
    const uint32_t h = hash(word, length);
    uint32_t slot = h % m_modulus;
    // Bounded by the slot count: a set filled to its modulus has no free
    // slot left to end the probe.
    for (uint32_t probes = 0; probes < m_modulus && m_hashes[slot] != 0; ++probes) {
        if (m_hashes[slot] == h)
            return true;
        slot = (slot + 1) % m_modulus;
    }
    return false;
}
