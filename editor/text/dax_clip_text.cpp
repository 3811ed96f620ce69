/*
 * Packs text pieces into one buffer, each ended by a NUL, with a parallel list of encoding flags.
 * Reading steps over the pieces by strlen, so none may hold a NUL of its own. The walk's position
 * lives in the object: first_piece must start it before next_piece gives anything.
 */
#include "editor/text/dax_clip_text.h"

#include "editor/text/dax_utf8.h"

#include <cstring>

DaxClipText::DaxClipText(const char *text, bool utf8) : stream(true)
{
    const char *at = text ? text : "";
    for (;;) {
        const char *newline = std::strchr(at, '\n');
        const int length = newline ? int(newline - at) : int(std::strlen(at));
        add_piece(at, length, utf8);
        // Tested after the piece is added: "a\n" gives "a" and an empty piece, null text one empty
        // piece.
        if (!newline)
            break;
        at = newline + 1;
    }
}

void DaxClipText::add_piece(const char *text, int length, bool utf8)
{
    m_text.append(text, size_t(length));
    m_text += '\0';
    m_utf8.push_back(utf8);
    ++m_count;
}

QString DaxClipText::decoded(const char *piece, int index) const
{
    const int length = int(std::strlen(piece));
    // A piece cut inside a UTF-8 character is taken byte by byte.
    return piece_utf8(index) ? dax_decode_shown(piece, length) : QString::fromLatin1(piece, length);
}

std::unique_ptr<DaxClipText> DaxClipText::reencoded(const std::function<bool(int index)> &utf8_of,
                                                     QString &unwritable) const
{
    auto converted = std::make_unique<DaxClipText>();
    converted->stream = stream;
    converted->lines = lines;
    unwritable.clear();
    const char *piece = m_text.c_str();
    for (int index = 0; index < m_count; ++index) {
        const int length = int(std::strlen(piece));
        const bool utf8 = utf8_of(index);
        const std::string bytes = dax_reencoded(piece, length, piece_utf8(index), utf8, unwritable);
        converted->add_piece(bytes.data(), int(bytes.size()), utf8);
        piece += length + 1;
    }
    // Checked only after the loop, so that unwritable covers every piece.
    if (!unwritable.isEmpty())
        return nullptr;
    return converted;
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
    // Points into m_text: a later add_piece may move the buffer and leave it dangling.
    return piece;
}
