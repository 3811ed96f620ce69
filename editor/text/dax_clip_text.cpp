#include "editor/text/dax_clip_text.h"

#include <cstring>

DaxClipText::DaxClipText(const char *text) : stream(true)
{
    const char *at = text ? text : "";
    for (;;) {
        const char *newline = std::strchr(at, '\n');
        const int length = newline ? int(newline - at) : int(std::strlen(at));
        add_piece(at, length);
        if (!newline)
            break;
        at = newline + 1;
    }
}

void DaxClipText::add_piece(const char *text, int length)
{
    m_text.append(text, size_t(length));
    m_text += '\0';
    ++m_count;
}

const char *DaxClipText::first_piece()
{
    m_at = 0;
    m_remaining = m_count;
    return next_piece();
}

const char *DaxClipText::next_piece()
{
    if (m_remaining <= 0)
        return nullptr;
    --m_remaining;
    const char *piece = m_text.c_str() + m_at;
    m_at += std::strlen(piece) + 1;
    return piece;
}
