#pragma once
// Block text for the clipboard and for pasting: pieces (one per line of the
// block), each NUL-terminated, one after the other, as a file holds them
// (TABs without the fill they have in a text), each with the encoding of
// its bytes: UTF-8 or Latin-1, as the line it was taken from holds them.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DaxClipText
{
public:
    DaxClipText() = default;
    // A stream text split at each LF, in UTF-8 or Latin-1.
    explicit DaxClipText(const char *text, bool utf8 = true);

    void add_piece(const char *text, int length, bool utf8 = true);

    bool stream = false; // taken from a stream block
    bool lines = false;  // whole lines (line block, cursor line or whole text)

    int line_count() const { return m_count; }
    int size() const { return int(m_text.size()); } // all pieces with their NULs
    const char *text() const { return m_text.c_str(); }

    // The pieces in order; null after the last.
    const char *first_piece();
    const char *next_piece();
    // Whether piece `index` (0-based) is UTF-8, and the characters of its
    // bytes (as first_piece and next_piece give them).
    bool piece_utf8(int index) const { return m_utf8[size_t(index)]; }
    QString decoded(const char *piece, int index) const;
    // The clip with piece `index` in the encoding utf8_of(index) names (the
    // encoding of the line it goes into; see dax_reencoded). Null when a
    // piece holds characters its encoding cannot: unwritable then holds
    // those, each once.
    std::unique_ptr<DaxClipText> reencoded(const std::function<bool(int index)> &utf8_of, QString &unwritable) const;

private:
    std::string m_text;
    std::vector<bool> m_utf8;
    int m_count = 0;
    int m_remaining = 0;
    size_t m_at = 0;
};
