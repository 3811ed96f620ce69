#pragma once
// Block text for the clipboard and for pasting: pieces (one per line of the
// block), each NUL-terminated, one after the other, as a file holds them
// (TABs without the fill they have in a text).

#include <string>

class DaxClipText
{
public:
    DaxClipText() = default;
    // A stream text split at each LF.
    explicit DaxClipText(const char *text);

    void add_piece(const char *text, int length);

    bool stream = false; // taken from a stream block
    bool lines = false;  // whole lines (line block, cursor line or whole text)

    int line_count() const { return m_count; }
    int size() const { return int(m_text.size()); } // all pieces with their NULs
    const char *text() const { return m_text.c_str(); }

    // The pieces in order; null after the last.
    const char *first_piece();
    const char *next_piece();

private:
    std::string m_text;
    int m_count = 0;
    int m_remaining = 0;
    size_t m_at = 0;
};
