// Search and replace in a DaxText: plain text or a regular expression,
// forwards or backwards, optionally ignoring case (Latin-1 rules), by whole
// words or only inside the marked block. Searches never wrap around.

#include "editor/text/dax_text.h"
#include "editor/text/dax_utf8.h"

#include "editor/text/dax_editor_view.h"

#include <QRegExp>
#include <QString>

#include <algorithm>
#include <cstring>

namespace {

unsigned char lower(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0xC4:
        return 0xE4;
    case 0xD6:
        return 0xF6;
    case 0xDC:
        return 0xFC;
    }
    return c;
}

bool matches_at(const char *text, const std::string &needle, bool ignore_case)
{
    if (!ignore_case)
        return std::memcmp(text, needle.data(), needle.size()) == 0;
    for (size_t i = 0; i < needle.size(); ++i) {
        if (lower(static_cast<unsigned char>(text[i])) != lower(static_cast<unsigned char>(needle[i])))
            return false;
    }
    return true;
}

// The hit of size bytes at byte index at is a word of its own: the character
// before it cannot start a word (a digit may stand there) and the one behind
// it belongs to none, judged in the line's encoding.
bool whole_word_at(const char *text, int length, bool utf8, int at, int size)
{
    if (at > 0 && dax_word_start_at(text, length, dax_previous_character(text, at, utf8), utf8))
        return false;
    return at + size >= length || !dax_word_character_at(text, length, at + size, utf8);
}

// Whether a hit at byte index at starts or ends inside a UTF-8 sequence:
// on a valid UTF-8 line it would cut a character (a needle of other bytes
// never matches half of one, nor would its replace cut one).
bool cuts_sequence(const char *text, int length, int at, int size)
{
    auto continues = [&](int i) { return i < length && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    return continues(at) || continues(at + size);
}

} // namespace

DaxSearchState &DaxText::search_state()
{
    static DaxSearchState state; // one for the program: a search is repeated in any text
    return state;
}

// The columns of a line that a search looks at (1-based, inclusive); false
// when the line lies outside the block that bounds the search.
bool DaxText::search_range(int line, int length, int &first, int &last) const
{
    first = 1;
    last = length;
    const int flags = search_state().flags;
    if (!(flags & DaxInBlock) || !has_block())
        return true;
    const DaxBlockExtent block = block_extent();
    if (line < block.start_line || line > block.end_line)
        return false;
    if (block.kind == DaxColumnBlock) {
        block_range(line, length, first, last);
        first = std::min(first, length + 1);
    } else if (block.kind == DaxStreamBlock) {
        // A stream block's end column serves as the width.
        first = std::min(block.start_column, length + 1);
        last = std::min(block.start_column + m_block_width - 1, length);
    }
    return true;
}

void DaxText::found(int line, int column, int length, const std::string &needle)
{
    message(SearchHit, needle.c_str());
    cursor_line(line);
    cursor_column(column);
    set_match(line, column, length);
}

bool DaxText::search(int flags, const char *text)
{
    DaxSearchState &state = search_state();
    if (flags & DaxRepeat)
        flags = (state.flags & ~DaxBackward) | (flags & (DaxBackward | DaxAtCursor));
    if (text) {
        if (!*text)
            return false;
        state.text = text;
        state.has_text = true;
    } else if (!state.has_text || state.text.empty()) {
        return false;
    }
    state.flags = flags & ~(DaxAtCursor | DaxRepeat);
    commit_line();
    // The search text is characters (UTF-8, or Latin-1 bytes that are not):
    // each line is searched for them in its own encoding.
    const QString characters = dax_decode_shown(state.text.data(), int(state.text.size()));
    const std::string needle = characters.toUtf8().toStdString();
    const Qt::CaseSensitivity sensitivity = flags & DaxIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (flags & DaxRegExp)
        return search_regexp(needle, QRegExp(characters, sensitivity), flags);
    // The byte search folds the case of ASCII only: a needle with other
    // characters is looked for as characters when case does not count.
    const bool ascii = !dax_above_ascii(needle.data(), int(needle.size()));
    if ((flags & DaxIgnoreCase) && !ascii) {
        const QString escaped = QRegExp::escape(characters);
        return search_regexp(needle, QRegExp(escaped, sensitivity), flags);
    }
    // A Latin-1 line has no bytes for characters beyond Latin-1: no hit there.
    const bool latin1_holds = dax_unwritable(characters, false).isEmpty();
    const std::string latin1_needle = latin1_holds ? characters.toLatin1().toStdString() : std::string();
    return search_plain(needle, latin1_holds ? &latin1_needle : nullptr, flags);
}

bool DaxText::search_plain(const std::string &utf8_needle, const std::string *latin1_needle, int flags)
{
    message(SearchStarts, utf8_needle.c_str());
    const bool backward = flags & DaxBackward;
    const bool ignore_case = flags & DaxIgnoreCase;
    const bool whole_word = flags & DaxWholeWord;
    const bool ascii = !dax_above_ascii(utf8_needle.data(), int(utf8_needle.size()));
    int start_line, cursor;
    bool move_on;
    search_start(flags, start_line, cursor, move_on);
    DaxTextLine *line = node_at(start_line);
    for (int n = start_line; line && n >= 2; n += backward ? -1 : 1, line = backward ? line->prev : line->next) {
        int first, last, from;
        if (!search_range(n, line->length, first, last))
            break; // past the block
        if (!scan_start(n == start_line ? cursor : 0, backward, move_on, first, last, from))
            continue;
        const char *text = line->text();
        // The line's encoding, looked at only where a hit needs it.
        int utf8_known = -1;
        auto utf8 = [&] {
            if (utf8_known < 0)
                utf8_known = shows_utf8(line);
            return utf8_known == 1;
        };
        // The needle in the encoding the line is shown in.
        const std::string *in_line = ascii || utf8() ? &utf8_needle : latin1_needle;
        if (!in_line)
            continue;
        const std::string &needle = *in_line;
        const int size = int(needle.size());
        auto fits = [&](int at) { // at: the hit's 1-based column
            if (cuts_sequence(text, line->length, at - 1, size) && utf8())
                return false;
            return !whole_word || whole_word_at(text, line->length, utf8(), at - 1, size);
        };
        const unsigned char first_lower = lower(static_cast<unsigned char>(needle[0]));
        const int last_start = last - size + 1; // the last column a hit fits at
        if (backward) {
            for (int at = std::min(from, last_start); at >= first; --at) {
                if ((ignore_case ? lower(static_cast<unsigned char>(text[at - 1])) == first_lower
                                 : text[at - 1] == needle[0]) &&
                    matches_at(text + at - 1, needle, ignore_case) && fits(at)) {
                    found(n, at, size, utf8_needle);
                    return true;
                }
            }
        } else if (!ignore_case) {
            for (int at = from; at <= last_start;) {
                const void *hit = memmem(text + at - 1, size_t(last - at + 1), needle.data(), needle.size());
                if (!hit)
                    break;
                at = int(static_cast<const char *>(hit) - text) + 1;
                if (fits(at)) {
                    found(n, at, size, utf8_needle);
                    return true;
                }
                ++at;
            }
        } else {
            for (int at = from; at <= last_start; ++at) {
                if (lower(static_cast<unsigned char>(text[at - 1])) == first_lower &&
                    matches_at(text + at - 1, needle, true) && fits(at)) {
                    found(n, at, size, utf8_needle);
                    return true;
                }
            }
        }
    }
    message(SearchMiss, utf8_needle.c_str());
    return false;
}

// The start line and the cursor column of a search: line 2 from column 1 on
// the start sentinel; the block's near end, from its near column, when the
// search is bound to a block that does not hold the cursor line.
void DaxText::search_start(int flags, int &line, int &cursor, bool &move_on) const
{
    line = m_cursor_line;
    cursor = m_cursor_column;
    move_on = !(flags & DaxAtCursor);
    if (line <= 1) {
        line = 2;
        cursor = 1;
        move_on = false;
    }
    if ((flags & DaxInBlock) && has_block()) {
        const DaxBlockExtent block = block_extent();
        if (line < block.start_line || line > block.end_line) {
            line = flags & DaxBackward ? block.end_line : block.start_line;
            cursor = 0;
        }
    }
}

// Where the scan of a line begins: the cursor column (one further without
// flag 32) on the start line, else the range's near end. False when the
// cursor lies beyond the range in the direction of the search.
bool DaxText::scan_start(int cursor, bool backward, bool move_on, int first, int last, int &from)
{
    if (cursor <= 0) {
        from = backward ? last : first;
        return true;
    }
    if (backward ? cursor < first : cursor > last)
        return false;
    from = backward ? std::min(cursor, last) : std::max(cursor, first);
    if (move_on && cursor >= first && cursor <= last)
        from += backward ? -1 : 1;
    return true;
}

// Lines are matched as the characters they show: a UTF-8 line's hits are
// turned back into its byte columns. The pattern names the search in the
// messages.
bool DaxText::search_regexp(const std::string &pattern, QRegExp regexp, int flags)
{
    const bool backward = flags & DaxBackward;
    const bool whole_word = (flags & DaxWholeWord) && !(flags & DaxRegExp); // whole words are a plain search's
    if (!regexp.isValid()) {
        message(SearchMiss, pattern.c_str());
        return false;
    }
    int start_line, cursor;
    bool move_on;
    search_start(flags, start_line, cursor, move_on);
    DaxTextLine *line = node_at(start_line);
    QString subject;
    for (int n = start_line; line && n >= 2; n += backward ? -1 : 1, line = backward ? line->prev : line->next) {
        int first, last, from;
        if (!search_range(n, line->length, first, last))
            break;
        if (!scan_start(n == start_line ? cursor : 0, backward, move_on, first, last, from))
            continue;
        // The range alone is matched: a block's columns bound the regular expression.
        const char *range = line->text() + first - 1;
        const bool utf8 = shows_utf8(line);
        subject = utf8 ? QString::fromUtf8(range, std::max(0, last - first + 1))
                       : QString::fromLatin1(range, std::max(0, last - first + 1));
        // Bytes of the range to characters of the subject and back.
        auto index_of = [&](int bytes) { return utf8 ? QString::fromUtf8(range, bytes).size() : bytes; };
        auto bytes_of = [&](int index) { return utf8 ? subject.left(index).toUtf8().size() : index; };
        const int start = index_of(std::min(std::max(0, from - first), last - first + 1));
        // A plain search by whole words (here when case does not count) takes
        // the hits that are words of their own in the line.
        auto accepted = [&](int at, int matched) {
            if (!whole_word)
                return true;
            const int at_byte = bytes_of(at);
            return whole_word_at(line->text(), line->length, utf8, first - 1 + at_byte,
                                 bytes_of(at + matched) - at_byte);
        };
        int hit = -1, length = 0;
        if (!backward) {
            for (int at = regexp.indexIn(subject, start); at >= 0; at = regexp.indexIn(subject, at + 1)) {
                if (accepted(at, regexp.matchedLength())) {
                    hit = at;
                    length = regexp.matchedLength();
                    break;
                }
            }
        } else {
            for (int at = regexp.indexIn(subject, 0); at >= 0 && at <= start;
                 at = regexp.indexIn(subject, at + std::max(1, whole_word ? 1 : regexp.matchedLength()))) {
                if (accepted(at, regexp.matchedLength())) {
                    hit = at;
                    length = regexp.matchedLength();
                }
            }
        }
        if (hit >= 0) {
            const int hit_byte = bytes_of(hit);
            found(n, first + hit_byte, bytes_of(hit + length) - hit_byte, pattern);
            return true;
        }
    }
    message(SearchMiss, pattern.c_str());
    return false;
}

bool DaxText::search_text(const char *text, bool backward, bool match_case, bool whole_word, bool in_selection,
                          bool regexp)
{
    const int flags = (match_case ? 0 : DaxIgnoreCase) | (backward ? DaxBackward : 0) |
        (whole_word ? DaxWholeWord : 0) | (in_selection ? DaxInBlock : 0) | (regexp ? DaxRegExp : 0);
    if (!search(flags, text))
        return false;
    follow_cursor_vertically();
    follow_cursor_horizontally();
    return true;
}

bool DaxText::replace_text(const char *text, const char *replacement, bool match_case, bool whole_word,
                           bool in_selection, bool regexp, bool utf8_replacement)
{
    const int flags = DaxAtCursor | (match_case ? 0 : DaxIgnoreCase) | (whole_word ? DaxWholeWord : 0) |
        (in_selection ? DaxInBlock : 0) | (regexp ? DaxRegExp : 0);
    if (m_read_only || !search(flags, text))
        return false;
    std::string encoded;
    if (utf8_replacement && replacement) {
        // In the encoding of the hit's line; a line that cannot hold it keeps
        // its hit, and the next replace goes on behind it.
        QString unwritable;
        encoded = dax_reencoded(replacement, int(std::strlen(replacement)), true, line_takes_utf8(m_cursor_line),
                                unwritable);
        if (!unwritable.isEmpty()) {
            message(Unwritable, unwritable.toUtf8().constData());
            cursor_column(m_match_column + m_match_length);
            return false;
        }
        replacement = encoded.c_str();
    }
    const unsigned char mode = *s_insert_mode;
    *s_insert_mode = 1;
    begin_group();
    delete_chars(m_match_length);
    insert_string(replacement, false);
    end_group();
    *s_insert_mode = mode;
    // Behind the replacement: "a" to "ab" must not find its own "a" again.
    cursor_column(m_cursor_column + int(std::strlen(replacement ? replacement : "")));
    follow_cursor_vertically();
    follow_cursor_horizontally();
    return true;
}
