#pragma once
// The one string hash behind every keyword table of the program: the statement
// keywords of the description-file lexers, the static keyword tables of the
// calibration-file importer and the keyword table of the script compiler all
// place and find their words with it, so they must agree bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>

// Each byte (taken unsigned) is added to twice the running value, and the
// bits above 24 are folded back into the low ones after every byte, so the
// value never reaches 2^25. This form hashes the bytes of a word inside a
// larger text, which a lexer finds without copying them out.
inline uint32_t keyword_hash(const char *text, size_t length)
{
    uint32_t h = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (const unsigned char *end = p + length; p < end; ++p) {
        const uint32_t t = 2 * h + *p;
        h = (t >> 24) + (t & 0xFFFFFF);
    }
    return h;
}

// The hash of a null-terminated text; 0 for a null pointer.
inline uint32_t keyword_hash(const char *text)
{
    return text ? keyword_hash(text, std::strlen(text)) : 0;
}
