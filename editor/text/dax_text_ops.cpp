// The text operations that the editor window's commands run on a DaxText:
// line splitting and joining, block copy, move, delete and paste, block text
// for the clipboard, sorting, block comments, case and tab conversion, and
// keeping the cursor inside the window. Each change is one undo group.

#include "editor/text/dax_text.h"
#include "editor/text/dax_utf8.h"

#include "editor/syntax/dax_syntax.h"
#include "editor/text/dax_editor_view.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <numeric>

namespace {

// The first line of a block that holds text: a block stretched up onto the
// begin line takes nothing of its marker.
int first_text_line(const DaxBlockExtent &block)
{
    return std::max(block.start_line, 2);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether the line holds only blanks before the given column (1-based).
bool only_blanks_before(const DaxTextLine *line, int column)
{
    const int count = std::min(column - 1, line->length);
    return std::all_of(line->text(), line->text() + count, is_blank);
}

// The range in the other case, in the line's encoding: characters whose
// other case is longer or shorter change too (ß's capitals are "SS"). On a
// valid UTF-8 line a range that is not (a cut character) changes its ASCII
// letters alone; on any other line every Latin-1 character changes whose
// other case Latin-1 holds (the capitals of ÿ and µ lie beyond it).
std::string converted_case(const std::string &range, bool utf8_line, bool upper)
{
    auto other_case = [upper](const QString &text) { return upper ? text.toUpper() : text.toLower(); };
    if (utf8_line && dax_valid_utf8(range.data(), int(range.size())))
        return other_case(QString::fromUtf8(range.data(), int(range.size()))).toUtf8().toStdString();
    std::string converted;
    converted.reserve(range.size());
    for (const char c : range) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            const bool other = upper ? byte >= 'a' && byte <= 'z' : byte >= 'A' && byte <= 'Z';
            converted += other ? char(byte ^ 0x20) : c; // ASCII, whatever the C locale says
            continue;
        }
        const QString other = other_case(QString(QChar(byte)));
        if (utf8_line || !dax_unwritable(other, false).isEmpty())
            converted += c;
        else
            converted += other.toLatin1().toStdString();
    }
    return converted;
}

// A part of a line (bytes of a line in UTF-8 or Latin-1, part_utf8) in the
// encoding of the line it joins (dax_reencoded): the line's own when it
// holds characters above ASCII (into_utf8), else the part's.
std::string joined_part(const std::string &part, bool part_utf8, const char *into, int into_length, bool into_utf8,
                        QString &unwritable)
{
    return dax_reencoded(part.data(), int(part.size()), part_utf8,
                         dax_above_ascii(into, into_length) ? into_utf8 : part_utf8, unwritable);
}

// Turns the line's blanks that fill up to a tab stop into a TAB and its
// fill. cells has room for the line's cells when its characters take other
// than one column a byte.
void blanks_to_tabs(DaxTextLine *line, int tab_width, unsigned char *cells)
{
    char *text = line->text();
    if (cells)
        dax_byte_cells(text, line->length, true, cells);
    const auto cells_at = [&](int p) { return cells ? int(cells[p]) : 1; };
    int screen = 1; // the screen column of text[p]
    for (int p = 0; p < line->length; screen += cells_at(p), ++p) {
        // A TAB starts a run as a blank does, so that its fill stays its fill.
        if (!is_blank(text[p]))
            continue;
        const int stop = std::min(p + 1 + dax_tab_fill(screen, tab_width), line->length);
        // A blank that carries a mark shows the mark: it is no blank.
        bool blank = stop == line->length || cells_at(stop) > 0;
        for (int k = p; blank && k < stop; ++k)
            blank = is_blank(text[k]);
        if (blank) {
            text[p] = '\t';
            std::replace(text + p + 1, text + stop, '\t', ' '); // a TAB among the blanks is fill now
            screen += stop - 1 - p;                             // blanks: one column each
            p = stop - 1;
        }
    }
}

} // namespace

// ---- helpers

// The byte columns of a block line that block-wide operations work on
// (1-based, inclusive; last < first when none). Returns the block kind.
int DaxText::block_range(int line, int length, int &first, int &last) const
{
    const DaxBlockExtent block = block_extent();
    first = 1;
    last = length;
    switch (block.kind) {
    case DaxColumnBlock:
        // What the screen marks: a wide character with a cell inside goes whole.
        cells_to_bytes_at(line, block.start_column, block.end_column, first, last);
        last = std::min(last - 1, length);
        break;
    case DaxStreamBlock:
        // An end inside a TAB's fill or a character is theirs: they go whole or stay.
        if (line == block.start_line)
            first = stream_edge(line, block.start_column);
        if (line == block.end_line)
            last = std::min(stream_edge(line, block.end_column) - 1, length);
        break;
    default:
        break;
    }
    return block.kind;
}

int DaxText::stream_edge(int line, int column) const
{
    const bool edited = line == m_cursor_line;
    const DaxTextLine *node = edited || line <= 1 ? nullptr : node_at(line);
    const char *text = edited ? current_text() : node ? node->text() : "";
    const int length = edited ? current_length() : node ? node->length : 0;
    const bool utf8 = edited ? shows_utf8(m_current_line) : !node || shows_utf8(node);
    int tab_column = 0; // the TAB whose fill holds the column, if one does
    dax_for_each_tab(text, std::min(column - 1, length), utf8, [&](int i, int screen) {
        const int fill = dax_tab_fill(screen, m_tab_width);
        int end = i + 1; // behind the fill's blanks
        while (end <= i + fill && end < length && text[end] == ' ')
            ++end;
        if (column - 1 > i && column - 1 < end)
            tab_column = i + 1;
        return tab_column == 0;
    });
    if (tab_column > 0)
        return tab_column;
    // Edits on the lines of a block move its characters under its edges.
    int start = column;
    while (utf8 && start > 1 && start <= length && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    return start;
}

void DaxText::restore_view(const DaxViewPlace &place)
{
    window_left(place.left, false);
    window_top(place.top, false);
    cursor_line(place.line);
    cursor_column(place.column);
}

// Replaces count bytes of line `line` from column from on by replacement,
// recording the old bytes so that undo restores them. False when the line
// finds no memory to be edited.
bool DaxText::change_range(int line, int from, int count, const std::string &replacement)
{
    cursor_line(line);
    cursor_column(from);
    return replace_bytes(count, replacement) == 0;
}

// Appends empty lines until line exists. -1 when memory runs out.
int DaxText::extend_to(int line)
{
    if (line <= m_line_count)
        return 0;
    const int column = m_cursor_column, cursor = m_cursor_line;
    cursor_line(m_line_count);
    const int result = insert_lines(line - m_line_count, "", true);
    cursor_line(cursor);
    cursor_column(column);
    return result;
}

// ---- lines

int DaxText::split_line()
{
    if (refused())
        return 0;
    const int column = m_cursor_column;
    if (column > current_length())
        return insert_lines(1, "", false);
    // The line is read where it is, in the edit buffer: only its rest is copied.
    load_line();
    if (!m_buffer_active)
        return -1;
    const char *text = current_text();
    const int length = current_length();
    const bool latin1 = !shows_utf8(m_current_line);
    const int encoding = own_encoding(); // the rest keeps it on its new line
    int indent = 0;
    while (indent < length && is_blank(text[indent]))
        ++indent;
    int from = column;
    while (from <= length && text[from - 1] == ' ')
        ++from;
    int cut = column;
    while (cut > 1 && text[cut - 2] == ' ')
        --cut;
    std::string next;
    try {
        // The rest's TABs get the fill of the column they move to.
        const std::string moved = std::string(size_t(indent), ' ') +
            file_text(text + from - 1, length - from + 1, screen_column_at(m_cursor_line, from), latin1);
        next = stored_text(moved.data(), int(moved.size()), 1, latin1);
    } catch (const std::bad_alloc &) {
        message(MemoryExhausted, nullptr);
        return -1;
    }
    begin_change();
    int result = insert_lines(1, next.c_str(), false);
    if (result == 0) {
        cursor_line(m_cursor_line + 1);
        keep_encoding(encoding);
        cursor_line(m_cursor_line - 1);
    }
    cursor_column(cut);
    if (result == 0)
        result = delete_chars(length - cut + 1);
    cursor_column(column);
    end_group();
    return result;
}

int DaxText::join_next_line(bool trim)
{
    if (refused() || m_cursor_line >= m_line_count)
        return 0;
    if (!commit_line())
        return -1;
    const int column = m_cursor_column, line = m_cursor_line;
    const DaxTextLine *next = m_current_line->next;
    const char *appended = next->text();
    std::string gap;
    if (trim && *appended == ' ') {
        while (*appended == ' ')
            ++appended;
        gap = " ";
    }
    // The appended text's TABs get the fill of the column they move to, its
    // characters the encoding of the line they join.
    QString unwritable;
    const int end = m_current_line->length + 1;
    const bool next_utf8 = shows_utf8(next);
    const bool joined_utf8 = dax_above_ascii(m_current_line->text(), m_current_line->length)
        ? shows_utf8(m_current_line)
        : next_utf8;
    std::string tail;
    try {
        const std::string bytes =
            joined_part(gap + file_text(appended, int(std::strlen(appended)), 1 + int(appended - next->text()),
                                        !next_utf8),
                        next_utf8, m_current_line->text(), m_current_line->length, joined_utf8, unwritable);
        if (unwritable.isEmpty())
            tail = stored_text(bytes.data(), int(bytes.size()), screen_column_at(line, end), !joined_utf8);
    } catch (const std::bad_alloc &) {
        message(MemoryExhausted, nullptr);
        return -1;
    }
    if (!unwritable.isEmpty()) {
        message(Unjoinable, unwritable.toUtf8().constData());
        return -1;
    }
    begin_change();
    cursor_column(end);
    int result = insert_string(tail.c_str(), false);
    keep_encoding(joined_utf8 ? 1 : 0); // a Latin-1 part stays Latin-1 on a line of ASCII
    cursor_line(line + 1);
    if (result == 0)
        result = delete_lines(1);
    cursor_line(line);
    cursor_column(column);
    end_group();
    return result;
}

// ---- blocks

// The clip holds a copy of what it takes: with no memory for that there is
// no clip, and the user is told.
std::unique_ptr<DaxClipText> DaxText::copy_block(int mode, int first, int count)
try {
    const bool pad = mode & 16;
    mode &= ~16;
    commit_line();
    auto clip = std::make_unique<DaxClipText>();
    // The pieces are kept as a file holds them (TABs without their fill):
    // where they land, their TABs get that place's fill. Each keeps the
    // encoding of its line.
    auto add_piece = [&](const char *stored, int length, int screen_column, const DaxTextLine *from) {
        const bool utf8 = shows_utf8(from);
        const std::string bytes = file_text(stored, length, screen_column, !utf8);
        clip->add_piece(bytes.data(), int(bytes.size()), utf8);
    };
    auto add_lines = [&](int from, int n) {
        clip->lines = true;
        DaxTextLine *line = node_at(from);
        for (int i = 0; i < n && line; ++i, line = line->next)
            add_piece(line->text(), line->length, 1, line);
    };
    if (mode == 4) {
        if (m_cursor_line <= 1)
            return nullptr;
        add_lines(m_cursor_line, 1);
        return clip;
    }
    if (mode == 5) {
        add_lines(std::max(first, 2), count);
        return clip;
    }
    const DaxBlockExtent block = block_extent();
    if (block.kind == DaxNoBlock) {
        if (mode != 0)
            return nullptr;
        add_lines(2, m_line_count - 1);
        return clip;
    }
    clip->lines = block.kind == DaxLineBlock;
    clip->stream = block.kind == DaxStreamBlock;
    const bool padded = pad && block.kind == DaxColumnBlock;
    // Padded, column pieces are as wide as the widest: a wide character that
    // a column block's edge cuts comes whole and widens its piece.
    int width = m_block_width;
    if (padded)
        for_each_block_piece(
            [&](const char *text, int length) { width = std::max(width, dax_screen_width(text, length)); });
    int n = first_text_line(block);
    const DaxTextLine *from = node_at(n);
    for_each_block_piece([&](const char *text, int length) {
        std::string padded_piece;
        if (padded) {
            padded_piece.assign(text, size_t(length)).append(size_t(width - dax_screen_width(text, length)), ' ');
            text = padded_piece.data();
            length = int(padded_piece.size());
        }
        int column = 1; // the screen column where the piece starts
        if (block.kind == DaxColumnBlock)
            column = screen_column_at(n, byte_column_at(n, block.start_column));
        else if (block.kind == DaxStreamBlock && n == block.start_line)
            column = screen_column_at(n, stream_edge(n, block.start_column));
        add_piece(text, length, column, from);
        ++n;
        from = from->next;
    });
    return clip;
} catch (const std::bad_alloc &) {
    message(MemoryExhausted, nullptr);
    return nullptr;
}

void DaxText::for_each_block_piece(const std::function<void(const char *text, int length)> &visit)
{
    commit_line();
    const DaxBlockExtent block = block_extent();
    if (block.kind == DaxNoBlock)
        return;
    const int first = first_text_line(block);
    const DaxTextLine *line = node_at(first);
    for (int n = first; n <= block.end_line && line; ++n, line = line->next) {
        int from, to;
        block_range(n, line->length, from, to);
        if (to >= from)
            visit(line->text() + from - 1, to - from + 1);
        else
            visit("", 0);
    }
}

// A block operation is logged as the block and cursor before it (9, 3), what
// undoes it and, once it is done, where block and cursor are (3, 9). Whole
// lines that move or go in are undone by the operation's inverse (10 or 11),
// replayed from the recorded places with the log suspended in between. Text
// put into or taken out of lines is undone by the records of the primitives
// that change it: they also give back the fill of a TAB behind it, which
// deleting the pieces again does not. Runs inside the caller's group.
void DaxText::begin_block_change(BlockUndo undone_by)
{
    record_block();
    record_position();
    if (undone_by == UndoneByPrimitives)
        return;
    if (undone_by == UndoneByMovingBack)
        m_undo.add_block_moved();
    else
        m_undo.add_block_inserted();
    m_undo.set_suspended(true);
}

// after_column is a byte column of after_line in the changed text.
void DaxText::end_block_change(const DaxBlockExtent &after_block, int after_column, int after_line)
{
    m_undo.set_suspended(false);
    m_undo.add_position(after_column, after_line, m_window_left, m_window_top);
    const int third = after_block.kind == DaxStreamBlock ? after_block.end_column
                                                         : after_block.end_column - after_block.start_column + 1;
    m_undo.add_block(after_block.start_column, after_block.start_line, third,
                     after_block.end_line - after_block.start_line + 1, after_block.kind);
}

// A clip piece (as a file holds it) as the text keeps it at that screen
// column: its TABs with the fill of that place.
std::string DaxText::landed(const char *piece, int screen_column) const
{
    return stored_text(piece, int(std::strlen(piece)), screen_column);
}

int DaxText::copy_block_to_cursor(DaxText *source)
{
    DaxText &from = source ? *source : *this;
    if (!from.has_block()) {
        message(NoBlock, "No block marked");
        return -1;
    }
    if (from.block_kind() == DaxStreamBlock || m_read_only || (m_cursor_line <= 1 && !from.m_line_block))
        return 0;
    if (!commit_line())
        return -1;
    const DaxBlockExtent block = from.block_extent();
    std::unique_ptr<DaxClipText> copied = from.copy_block(2 | 16);
    if (!copied)
        return -1;
    const int column = m_cursor_column, line = m_cursor_line;
    // Each piece in the encoding of the line it goes into, or none goes in.
    QString unwritable;
    const std::unique_ptr<DaxClipText> clip = clip_for_lines(*copied, line_takes_utf8(line), line + 1, unwritable);
    if (!clip) {
        message(Uninsertable, unwritable.toUtf8().constData());
        return -1;
    }
    const int screen = cursor_screen_column();
    const int rows = clip->line_count();
    const bool lines = block.kind == DaxLineBlock;
    begin_change();
    // Lines added to hold the copy are undone on their own records.
    int result = lines ? 0 : extend_to(line + rows - 1);
    begin_block_change(lines ? UndoneByDeleting : UndoneByPrimitives);
    const unsigned char mode = *s_insert_mode;
    *s_insert_mode = 1;
    int width = 1; // the widest piece as it landed, with the TAB fills of its place
    int n = line;
    for (const char *piece = clip->first_piece(); piece && result == 0; piece = clip->next_piece(), ++n) {
        cursor_line(n);
        const std::string stored = landed(piece, lines ? 1 : screen);
        if (lines) {
            result = insert_lines(1, stored.c_str(), false);
        } else {
            width = std::max(width, dax_screen_width(stored.data(), int(stored.size())));
            cursor_to_screen_column(screen);
            result = insert_string(stored.c_str(), false);
        }
    }
    *s_insert_mode = mode;
    restore_view({column, line, m_window_left, m_window_top});
    const DaxBlockExtent copy = lines ? DaxBlockExtent{DaxLineBlock, 1, line + 1, 1, line + rows}
                                      : DaxBlockExtent{DaxColumnBlock, screen, line, screen + width - 1,
                                                       line + rows - 1};
    end_block_change(copy, column, line);
    set_block(copy.start_column, copy.start_line, lines ? 1 : width, rows);
    set_block_kind(copy.kind);
    end_group(); // the edits that put the copy in marked the text modified
    return result;
}

// Deletes the characters of width screen columns from screen_column on count
// lines from first.
int DaxText::delete_column_rows(int screen_column, int first, int width, int count)
{
    for (int n = first; n < first + count; ++n) {
        cursor_line(n);
        int from, end;
        cells_to_bytes_at(n, screen_column, screen_column + width - 1, from, end);
        cursor_column(from);
        if (delete_chars(end - from) != 0)
            return -1;
    }
    return 0;
}

int DaxText::move_block()
{
    if (!has_block()) {
        message(NoBlock, "No block marked");
        return -1;
    }
    const DaxBlockExtent block = block_extent();
    if (block.kind == DaxStreamBlock || m_read_only || (m_cursor_line <= 1 && block.kind != DaxLineBlock))
        return 0;
    if (!commit_line())
        return -1;
    const int rows = block.end_line - block.start_line + 1;
    const int column = m_cursor_column, line = m_cursor_line;
    if (block.kind == DaxLineBlock) {
        if (line >= block.start_line - 1 && line <= block.end_line)
            return 0; // the lines would land where they are
        const bool below = line > block.end_line;
        const int target = below ? line - rows : line;
        // Moving back: behind the line before the block's old place.
        const int back = below ? block.start_line - 1 : block.end_line;
        begin_change();
        begin_block_change(UndoneByMovingBack);
        DaxTextLine *first = node_at(block.start_line);
        DaxTextLine *last = node_at(block.end_line);
        DaxTextLine *after = node_at(line);
        for (DaxTextLine *moved = first;; moved = moved->next) {
            // Their bookmarks and diff marks go with the old place.
            for (DaxLineMark **link = &moved->marks; *link;) {
                if (dynamic_cast<DaxListedMark *>(*link)) {
                    DaxLineMark *gone = *link;
                    *link = gone->next_on_line;
                    delete gone;
                } else {
                    link = &(*link)->next_on_line;
                }
            }
            if (moved == last)
                break;
        }
        first->prev->next = last->next;
        if (last->next)
            last->next->prev = first->prev;
        shift_marks(block.end_line, -rows);
        shift_marks(target, rows);
        last->next = after->next;
        if (after->next)
            after->next->prev = last;
        after->next = first;
        first->prev = after;
        m_cursor_line = target;
        if (below)
            m_window_top = std::max(1, m_window_top - rows);
        refind_lines();
        end_block_change({DaxLineBlock, block.start_column, target + 1, block.end_column, target + rows}, column,
                         back);
        set_block(block.start_column, target + 1, m_block_width, rows);
        set_block_kind(DaxLineBlock);
        highlight_from(std::min(block.start_line, target + 1), std::max(block.end_line, target + rows));
    } else {
        // Screen columns: the block's rectangle and the cursor's column on screen.
        const int width = m_block_width;
        const int screen = cursor_screen_column();
        const bool on_block_rows = line >= block.start_line && line <= block.end_line;
        if (on_block_rows && screen >= block.start_column && screen <= block.end_column)
            return 0; // into itself
        const int target = on_block_rows && screen > block.end_column ? screen - width : screen;
        const std::unique_ptr<DaxClipText> copied = copy_block(2 | 16);
        if (!copied)
            return -1;
        // Each piece in the encoding of the line it goes into, or none moves.
        QString unwritable;
        const std::unique_ptr<DaxClipText> clip = clip_for_lines(*copied, line_takes_utf8(line), line + 1, unwritable);
        if (!clip) {
            message(Uninsertable, unwritable.toUtf8().constData());
            return -1;
        }
        begin_change();
        int result = extend_to(line + rows - 1);
        begin_block_change(UndoneByPrimitives);
        const unsigned char mode = *s_insert_mode;
        *s_insert_mode = 1;
        if (result == 0)
            result = delete_column_rows(block.start_column, block.start_line, width, rows);
        int n = line;
        for (const char *piece = clip->first_piece(); piece && result == 0; piece = clip->next_piece(), ++n) {
            cursor_line(n);
            cursor_to_screen_column(target);
            result = insert_string(landed(piece, target).c_str(), false);
        }
        *s_insert_mode = mode;
        const int after_column = byte_column_at(line, target);
        restore_view({after_column, line, m_window_left, m_window_top});
        end_block_change({DaxColumnBlock, target, line, target + width - 1, line + rows - 1}, after_column, line);
        set_block(target, line, width, rows);
        set_block_kind(DaxColumnBlock);
        if (result != 0) {
            end_group();
            return result;
        }
    }
    end_group();
    m_modified = true;
    redraw();
    return 0;
}

bool DaxText::line_after_stream(bool &utf8, int &length, QString &unwritable)
{
    commit_line();
    const DaxBlockExtent block = block_extent();
    const DaxTextLine *first = node_at(block.start_line);
    const DaxTextLine *last = node_at(block.end_line);
    if (!first || !last)
        return true;
    const int start = std::min(stream_edge(block.start_line, block.start_column) - 1, first->length);
    const int end = std::min(stream_edge(block.end_line, block.end_column) - 1, last->length);
    const char *behind = last->text() + end;
    int behind_length = last->length - end;
    std::string converted; // the last line's part, where it joins a line of the other encoding
    if (first != last) {
        const bool part_utf8 = shows_utf8(last);
        const bool first_utf8 = !first->held_latin1 && dax_valid_utf8(first->text(), start);
        if (dax_above_ascii(behind, behind_length) &&
            (dax_above_ascii(first->text(), start) ? first_utf8 : part_utf8) != part_utf8) {
            try {
                converted = joined_part(std::string(behind, size_t(behind_length)), part_utf8, first->text(), start,
                                        first_utf8, unwritable);
            } catch (const std::bad_alloc &) {
                return false;
            }
            behind = converted.data();
            behind_length = int(converted.size());
        }
    }
    utf8 = dax_joined_takes_utf8(first->text(), start, behind, behind_length, m_utf8) &&
        !(first->held_latin1 && dax_above_ascii(first->text(), start));
    length = start + behind_length;
    return true;
}

bool DaxText::stream_start_takes_utf8()
{
    // With no memory to convert the last line's part this answers the text's
    // encoding: deleting the stream then finds none either and refuses.
    bool utf8 = m_utf8;
    int length;
    QString unwritable;
    line_after_stream(utf8, length, unwritable);
    return utf8;
}

int DaxText::delete_block()
{
    if (!has_block() || m_read_only)
        return 0;
    if (!commit_line())
        return -1;
    const DaxBlockExtent block = block_extent();
    const int column = m_cursor_column, line = m_cursor_line;
    const int rows = block.end_line - block.start_line + 1;
    if (block.kind == DaxStreamBlock && rows > 1) {
        QString unwritable;
        bool utf8;
        int joined;
        if (!line_after_stream(utf8, joined, unwritable)) {
            message(MemoryExhausted, nullptr);
            return -1;
        }
        if (!unwritable.isEmpty()) {
            message(Unjoinable, unwritable.toUtf8().constData());
            return -1;
        }
        // Each end line and the line they join go through the edit buffer:
        // room for the longest before anything changes.
        const DaxTextLine *first = node_at(block.start_line);
        const DaxTextLine *last = node_at(block.end_line);
        if (!grow_buffer(std::max({first->length, last->length, joined})))
            return -1;
    }
    begin_change();
    record_block();
    int result = 0;
    switch (block.kind) {
    case DaxStreamBlock: {
        // A start or end inside a TAB's fill or a character is theirs; the rest of the
        // last line joins the first as it was, blanks and TABs.
        const int start = stream_edge(block.start_line, block.start_column);
        const int end = stream_edge(block.end_line, block.end_column);
        cursor_line(block.start_line);
        cursor_column(start);
        if (rows == 1) {
            result = delete_chars(end - start);
            restore_view({start, block.start_line, m_window_left, m_window_top});
            break;
        }
        result = delete_chars(current_length() - start + 1);
        if (result == 0 && rows > 2) {
            cursor_line(block.start_line + 1);
            result = delete_lines(rows - 2);
        }
        if (result == 0) {
            cursor_line(block.start_line + 1);
            cursor_column(1);
            result = delete_chars(end - 1);
        }
        if (result == 0) {
            cursor_line(block.start_line);
            result = join_next_line(false);
        }
        restore_view({start, block.start_line, m_window_left, m_window_top});
        break;
    }
    case DaxLineBlock: {
        cursor_line(block.start_line);
        result = delete_lines(rows);
        int after = line;
        if (line > block.end_line)
            after = line - rows;
        else if (line >= block.start_line)
            after = block.start_line - 1;
        cursor_line(std::max(after, 1));
        if (m_window_top > m_cursor_line)
            window_top(m_cursor_line, false);
        break;
    }
    default: {
        // The cursor keeps its place on screen beside the removed rectangle.
        const int screen = cursor_screen_column();
        const int width = block.end_column - block.start_column + 1;
        result = delete_column_rows(block.start_column, block.start_line, width, rows);
        cursor_line(line);
        const bool on_block_rows = line >= block.start_line && line <= block.end_line;
        if (on_block_rows && screen >= block.start_column && screen <= block.end_column)
            cursor_to_screen_column(block.start_column);
        else if (on_block_rows && screen > block.end_column)
            cursor_to_screen_column(screen - width);
        else
            cursor_column(column);
        break;
    }
    }
    clear_block();
    end_group();
    redraw();
    return result;
}

std::unique_ptr<DaxClipText> DaxText::clip_for_lines(DaxClipText &clip, bool first_utf8, int next, QString &unwritable)
{
    commit_line();
    // Consecutive lines from line next on; a line past the end is yet to come.
    std::vector<bool> encodings;
    const DaxTextLine *next_line = node_at(next);
    for (int index = 0; index < clip.line_count(); ++index) {
        bool utf8 = m_utf8;
        if (clip.stream || index == 0) {
            utf8 = clip.lines ? m_utf8 : first_utf8;
        } else if (!clip.lines) {
            utf8 = next_line ? takes_utf8(next_line) : m_utf8;
            next_line = next_line ? next_line->next : nullptr;
        }
        encodings.push_back(utf8);
    }
    return clip.reencoded([&](int index) { return encodings[size_t(index)]; }, unwritable);
}

int DaxText::paste(DaxClipText &clip)
{
    if (clip.line_count() == 0 || m_read_only)
        return 0;
    if (m_cursor_line <= 1 && !clip.lines)
        return 0;
    if (!commit_line())
        return -1;
    cursor_to_character_start();
    const int column = m_cursor_column, line = m_cursor_line;
    const int screen = cursor_screen_column(); // where the first piece goes, and a column piece on each line
    const int rows = clip.line_count();
    int result = 0;
    if (clip.stream) {
        begin_change();
        std::string stored = landed(clip.first_piece(), screen);
        result = insert_string(stored.c_str(), false);
        int piece_end = column + int(stored.size()); // where the next break goes
        for (const char *piece; result == 0 && (piece = clip.next_piece());) {
            // A plain break behind the piece before, then this piece at the new line's start.
            cursor_column(piece_end);
            const int at = m_cursor_column;
            // The rest of the line goes to the new line's start, its TABs
            // with the fill of that place (a stale fill saves as a blank).
            const int rest_length = std::max(0, current_length() - at + 1);
            const std::string rest =
                rest_length > 0 ? file_text(current_text() + at - 1, rest_length, cursor_screen_column()) : "";
            if (rest_length > 0)
                result = delete_chars(rest_length);
            if (result == 0)
                result = insert_lines(1, landed(rest.c_str(), 1).c_str(), false);
            cursor_line(m_cursor_line + 1);
            cursor_column(1);
            stored = landed(piece, 1);
            if (result == 0)
                result = insert_string(stored.c_str(), false);
            piece_end = 1 + int(stored.size());
        }
        end_group();
        return result;
    }
    const int start = std::max(line, 2);
    const unsigned char mode = *s_insert_mode;
    const bool overwrite = mode == 0;
    int widest = 0; // the screen columns of the widest column piece as it landed
    // A column piece goes in at the screen column on its line (taking the
    // place of as many characters as it shows when overwriting).
    auto put_column_piece = [&](const char *piece) {
        const std::string stored = landed(piece, screen);
        const int width = dax_screen_width(stored.data(), int(stored.size()));
        widest = std::max(widest, width);
        int done = overwrite && width > 0 ? delete_column_rows(screen, m_cursor_line, width, 1) : 0;
        cursor_to_screen_column(screen);
        *s_insert_mode = 1;
        if (done == 0)
            done = insert_string(stored.c_str(), false);
        *s_insert_mode = mode;
        return done;
    };
    if (overwrite) {
        // The primitives record what the pieces replace, so undo restores it.
        begin_change();
        record_block();
        if (clip.lines)
            result = extend_to(start + rows - 1);
        else
            result = extend_to(line + rows - 1);
        int n = start;
        for (const char *piece = clip.first_piece(); piece && result == 0; piece = clip.next_piece(), ++n) {
            cursor_line(n);
            if (clip.lines) {
                cursor_column(1);
                *s_insert_mode = 1;
                result = delete_chars(current_length());
                if (result == 0)
                    result = insert_string(landed(piece, 1).c_str(), false);
                *s_insert_mode = mode;
            } else {
                result = put_column_piece(piece);
            }
        }
        restore_view({column, line, m_window_left, m_window_top});
    } else {
        begin_change();
        if (!clip.lines)
            result = extend_to(line + rows - 1);
        begin_block_change(clip.lines ? UndoneByDeleting : UndoneByPrimitives);
        int n = start;
        for (const char *piece = clip.first_piece(); piece && result == 0; piece = clip.next_piece(), ++n) {
            cursor_line(n - (clip.lines ? 1 : 0));
            if (clip.lines)
                result = insert_lines(1, landed(piece, 1).c_str(), false);
            else
                result = put_column_piece(piece);
        }
        restore_view({column, line, m_window_left, m_window_top});
    }
    const DaxBlockExtent pasted = clip.lines
        ? DaxBlockExtent{DaxLineBlock, 1, start, 1, start + rows - 1}
        : DaxBlockExtent{DaxColumnBlock, screen, line, screen + std::max(widest, 1) - 1, line + rows - 1};
    if (!overwrite)
        end_block_change(pasted, column, line);
    set_block(pasted.start_column, pasted.start_line,
              clip.lines ? 1 : pasted.end_column - pasted.start_column + 1, rows);
    set_block_kind(pasted.kind);
    end_group();
    // The edits that changed the text marked it modified: a paste of empty
    // pieces leaves it as it was.
    redraw();
    return result;
}

// ---- sorting

int DaxText::sort_lines(bool ascending)
{
    if (m_read_only)
        return 0;
    if (!commit_line())
        return -1;
    const DaxBlockExtent block = block_extent();
    const int first = block.kind == DaxNoBlock ? 2 : block.start_line;
    // A block grown by lines may reach past the text's end: the lines up to the end sort.
    const int count =
        block.kind == DaxNoBlock ? m_line_count - 1 : std::min(block.end_line, m_line_count) - block.start_line + 1;
    if (count < 2)
        return 0;
    // A column block sorts by the text from its left screen column on. Lines
    // compare by their characters: a Latin-1 line's key is taken in UTF-8,
    // whose bytes compare in the order of the characters.
    std::vector<const char *> keys(static_cast<size_t>(count));
    std::vector<std::string> converted_keys;
    try {
        DaxTextLine *line = node_at(first);
        for (int i = 0; i < count; ++i, line = line->next) {
            const int key_column =
                block.kind == DaxColumnBlock
                ? dax_byte_column(line->text(), line->length, block.start_column, shows_utf8(line))
                : 1;
            const char *key = key_column <= line->length ? line->text() + key_column - 1 : "";
            const int key_length = std::max(0, line->length - key_column + 1);
            keys[size_t(i)] = key;
            if (dax_above_ascii(key, key_length) && !shows_utf8(line)) {
                QString unwritable;
                converted_keys.push_back(dax_reencoded(key, key_length, false, true, unwritable));
                keys[size_t(i)] = nullptr; // the next converted key
            }
        }
    } catch (const std::bad_alloc &) {
        message(MemoryExhausted, nullptr);
        return -1;
    }
    for (size_t i = 0, next = 0; i < keys.size(); ++i) {
        if (!keys[i])
            keys[i] = converted_keys[next++].c_str();
    }
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int compared = std::strcmp(keys[size_t(a)], keys[size_t(b)]);
        return ascending ? compared < 0 : compared > 0;
    });
    std::vector<int32_t> ranks(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ranks[size_t(order[size_t(i)])] = i;
    begin_change();
    record_position();
    record_block();
    const int result = reorder_lines(first, count, ranks.data());
    end_group();
    return result;
}

// ---- comments

int DaxText::insert_block_comment(bool line_comments)
{
    if (!has_block() || m_read_only)
        return 0;
    if (!commit_line())
        return -1;
    const DaxBlockExtent block = block_extent();
    std::string line_comment = "//", begin = "{*", end = "*}";
    if (m_syntax && !m_syntax->line_comment().empty())
        line_comment = m_syntax->line_comment();
    if (m_syntax && !m_syntax->block_comment_start().empty() && !m_syntax->block_comment_end().empty()) {
        begin = m_syntax->block_comment_start();
        end = m_syntax->block_comment_end();
    }
    int longest = 0;
    DaxTextLine *line = node_at(block.start_line);
    for (int n = block.start_line; n <= block.end_line && line; ++n, line = line->next)
        longest = std::max(longest, line->length);
    const int blen = int(begin.size());
    const int end_column = longest + blen + 1;
    // A stream block that ends in the indentation of its last line (one
    // marked by whole lines ends at the next line's first column) holds no
    // text of that line: the line keeps its code uncommented, and "Remove
    // comment" over the same block finds nothing there either.
    int last_line = block.end_line;
    if (block.kind == DaxStreamBlock && last_line > block.start_line &&
        only_blanks_before(node_at(last_line), block.end_column))
        --last_line;
    const DaxViewPlace place = view_place();
    begin_change();
    record_block(); // undo gives back the block as it was marked
    int result = 0;
    for (int n = block.start_line; n <= last_line && result == 0; ++n) {
        cursor_line(n);
        // A column block's edges are screen columns.
        if (block.kind == DaxColumnBlock)
            cursor_to_screen_column(block.start_column);
        else if (block.kind == DaxStreamBlock)
            cursor_column(n == block.start_line ? block.start_column : indent_column());
        else
            cursor_column(1);
        if (line_comments) {
            result = insert_string(line_comment.c_str(), false);
            continue;
        }
        result = insert_string(begin.c_str(), false);
        if (block.kind == DaxColumnBlock) {
            cursor_to_screen_column(dax_screen_width(begin.data(), blen) + block.start_column + m_block_width);
        } else if (block.kind == DaxStreamBlock && n == block.end_line) {
            cursor_column(blen + block.end_column);
        } else {
            cursor_column(end_column);
        }
        if (result == 0)
            result = insert_string(end.c_str(), false);
    }
    if (block.kind == DaxColumnBlock) {
        const std::string &opened = line_comments ? line_comment : begin;
        m_block_column += dax_screen_width(opened.data(), int(opened.size()));
    } else if (block.kind == DaxStreamBlock && last_line == block.end_line) {
        // The block's end follows its last line's text past the line comment
        // put in there (as a one-line block follows typing); a box there ends
        // where the block did, behind its begin mark, and the block takes its
        // end mark too, so that "Remove comment" over the same block finds it.
        if (!line_comments)
            m_block_width = blen + block.end_column + int(end.size());
        else if (insert_mode())
            m_block_width = block.end_column + int(line_comment.size());
    }
    record_block(); // redo ends with the block that holds the marks
    restore_view(place);
    end_group();
    return result;
}

int DaxText::remove_block_comment()
{
    if (!has_block() || m_read_only || !m_syntax)
        return 0;
    if (!commit_line())
        return -1;
    const DaxBlockExtent block = block_extent();
    const std::string &line_comment = m_syntax->line_comment();
    const std::string &begin = m_syntax->block_comment_start();
    const std::string &end = m_syntax->block_comment_end();
    const DaxViewPlace place = view_place();
    begin_change();
    int result = 0;
    for (int n = block.start_line; n <= block.end_line && result == 0; ++n) {
        const DaxTextLine *line = node_at(n);
        if (!line || !line->attributes)
            continue;
        int first, last;
        block_range(n, line->length, first, last);
        bool line_done = line_comment.empty(), block_done = begin.empty() || end.empty();
        // Removals run from the right so that earlier columns stay valid.
        std::vector<std::pair<int, int>> cuts; // column, count
        int at = 1;
        // A block comment goes only with both its marks on this line. Comments
        // do not nest: the rest of one opened on a line above is comment text
        // even where it starts with the begin mark. A comment longer than a run
        // goes on in the next runs.
        int comment_from = starts_in_block_comment(line) ? 0 : -1; // its begin's column; 0: above; -1: none
        for (const uint32_t *run = line->attributes; *run && !(line_done && block_done); ++run) {
            const int length = int(dax_run_length(*run));
            const uint32_t kind = dax_run_class(*run);
            const int run_end = at + length - 1;
            if (!line_done && kind == DaxLineComment && at >= first && at <= last) {
                cuts.emplace_back(at, int(line_comment.size()));
                line_done = true;
            }
            if (kind == DaxBlockComment) {
                if (comment_from < 0)
                    comment_from = at;
                const int marks = int((comment_from > 0 ? begin.size() : 0) + end.size());
                const bool closes = run_end - std::max(comment_from, 1) + 1 >= marks &&
                    std::memcmp(line->text() + run_end - end.size(), end.data(), end.size()) == 0;
                if (closes && !block_done && comment_from >= first && run_end <= last &&
                    std::memcmp(line->text() + comment_from - 1, begin.data(), begin.size()) == 0) {
                    cuts.emplace_back(comment_from, int(begin.size()));
                    cuts.emplace_back(run_end - int(end.size()) + 1, int(end.size()));
                    block_done = true;
                }
                if (closes)
                    comment_from = -1;
            }
            at += length;
        }
        std::sort(cuts.begin(), cuts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &cut : cuts) {
            cursor_line(n);
            cursor_column(cut.first);
            result = delete_chars(cut.second);
        }
    }
    restore_view(place);
    end_group();
    return result;
}

// ---- case and tabs

int DaxText::convert_case(bool upper)
{
    if (!has_block() || m_read_only)
        return 0;
    if (!commit_line())
        return -1;
    const DaxBlockExtent block = block_extent();
    DaxViewPlace place = view_place();
    begin_change();
    // A character's other case may be longer or shorter: the block keeps its
    // text, the bytes behind it move, and so do the block's end and a cursor
    // behind it on that line. The text between two TABs changes on its own,
    // so that the TAB behind it gets the fill its new columns need.
    int least_growth = INT_MAX; // in screen columns, of the rows where the block holds text
    int stream_end = block.end_column;
    bool any = false; // a text without letters to change leaves no step to undo
    bool changed = true;
    for (int n = first_text_line(block); n <= block.end_line && n <= m_line_count && changed; ++n) {
        cursor_line(n);
        int first, last;
        block_range(n, current_length(), first, last);
        if (last < first)
            continue;
        const std::string range(current_text() + first - 1, size_t(last - first + 1));
        const bool utf8 = shows_utf8(m_current_line);
        const int old_length = current_length();
        const int old_end = screen_column_at(n, last + 1);
        const char *tail = current_text() + last;
        const auto *tail_tab = static_cast<const char *>(std::memchr(tail, '\t', size_t(old_length - last)));
        const int tail_tab_offset = tail_tab ? int(tail_tab - tail) : -1;
        const auto tabs_before = std::count(current_text(), tail, '\t');
        int shift = 0; // the bytes the line grew by in front of the next piece
        for (size_t at = 0; at < range.size() && changed;) {
            // A piece starts behind the fill of the TAB before it, which the
            // change of the piece before may have laid anew.
            at = std::min(range.find_first_not_of(' ', at), range.size());
            const size_t tab = std::min(range.find('\t', at), range.size());
            const std::string piece = range.substr(at, tab - at);
            const std::string converted = converted_case(piece, utf8, upper);
            if (converted != piece) {
                if (!any)
                    begin_block_change(UndoneByPrimitives);
                any = true;
                const int length = current_length();
                changed = change_range(n, first + int(at) + shift, int(piece.size()), converted);
                shift += current_length() - length;
            }
            at = tab + 1;
        }
        // The bytes behind the range keep theirs up to their first TAB, which
        // keeps its place among the line's TABs: where they start now.
        int end = last + 1 + current_length() - old_length;
        if (tail_tab_offset >= 0) {
            const char *text = current_text();
            const char *tab = text;
            for (auto k = tabs_before; k >= 0; --k)
                tab = static_cast<const char *>(std::memchr(tab, '\t', size_t(text + current_length() - tab))) + 1;
            end = int(tab - text) - tail_tab_offset;
        }
        if (n == block.end_line)
            stream_end += end - (last + 1);
        if (n == place.line && place.column > last)
            place.column += end - (last + 1);
        least_growth = std::min(least_growth, screen_column_at(n, end) - old_end);
    }
    restore_view(place);
    if (any) {
        // A column block follows its rows' text: where they grew apart it
        // grows as the least of them did, so that it never takes in a
        // character that was not converted.
        DaxBlockExtent after = block;
        if (block.kind == DaxStreamBlock)
            after.end_column = stream_end;
        else if (block.kind == DaxColumnBlock)
            after.end_column = std::max(block.start_column, block.end_column + least_growth);
        end_block_change(after, place.column, place.line);
        const int third = after.kind == DaxStreamBlock ? after.end_column : after.end_column - after.start_column + 1;
        set_block(after.start_column, after.start_line, third, after.end_line - after.start_line + 1);
        set_block_kind(after.kind);
    }
    end_group();
    return changed ? 0 : -1;
}

int DaxText::convert_tabs_in_block(bool to_tabs)
{
    if (m_read_only)
        return 0;
    if (!commit_line())
        return -1;
    const bool whole = !has_block();
    const DaxBlockExtent block = block_extent();
    const int from_line = whole ? 2 : block.start_line;
    const int to_line = whole ? m_line_count : block.end_line;
    const DaxViewPlace place = view_place();
    begin_change();
    bool changed = true; // every change so far found memory for its line
    for (int n = from_line; n <= to_line && changed; ++n) {
        const DaxTextLine *node = node_at(n);
        if (!node)
            break;
        int first = 1, last = node->length;
        if (!whole)
            block_range(n, node->length, first, last);
        // The changes go to the edit buffer: the node keeps the line as it was.
        const char *text = node->text();
        const bool utf8 = !node->held_latin1 && dax_valid_utf8(text, node->length);
        for (int c = first; c <= last && changed; ++c) {
            const char here = text[c - 1];
            if (!to_tabs) {
                if (here == '\t')
                    changed = change_range(n, c, 1, " ");
                continue;
            }
            if (!is_blank(here))
                continue;
            const int span = dax_tab_fill(dax_screen_column(text, node->length, c, utf8), m_tab_width) + 1;
            bool blank = c + span - 1 <= last;
            for (int k = c; blank && k < c + span; ++k)
                blank = is_blank(text[k - 1]);
            // A blank that carries a mark shows the mark: it is no blank. Past
            // the line's end a byte takes a column, so a run up to it stays one.
            if (blank)
                blank = dax_screen_column(text, node->length, c + span, utf8) >
                    dax_screen_column(text, node->length, c + span - 1, utf8);
            if (!blank) {
                while (c < last && is_blank(text[c]))
                    ++c;
                continue;
            }
            if (here != '\t')
                changed = change_range(n, c, 1, "\t");
            for (int k = c + 1; k < c + span && changed; ++k) {
                if (text[k - 1] == '\t')
                    changed = change_range(n, k, 1, " ");
            }
            c += span - 1;
        }
    }
    restore_view(place);
    end_group();
    return changed ? 0 : -1;
}

int DaxText::convert_tabs(bool to_spaces)
{
    if (m_read_only)
        return 0;
    if (!commit_line())
        return -1;
    // Bytes change in place, so the undo records around it keep their columns.
    if (to_spaces) {
        for (DaxTextLine *line = m_first_line->next; line; line = line->next)
            std::replace(line->text(), line->text() + line->length, '\t', ' ');
    } else {
        // A byte takes a column but on a valid UTF-8 line with characters
        // above ASCII, whose cells one table holds, taken before anything
        // changes for the longest such line.
        const auto has_cells = [](const DaxTextLine *line) {
            return dax_above_ascii(line->text(), line->length) && !line->held_latin1 &&
                dax_valid_utf8(line->text(), line->length);
        };
        int longest = 0;
        for (const DaxTextLine *line = m_first_line->next; line; line = line->next) {
            if (has_cells(line))
                longest = std::max(longest, line->length);
        }
        std::vector<unsigned char> cells;
        try {
            cells.resize(size_t(longest));
        } catch (const std::bad_alloc &) {
            message(MemoryExhausted, nullptr);
            return -1;
        }
        for (DaxTextLine *line = m_first_line->next; line; line = line->next)
            blanks_to_tabs(line, m_tab_width, has_cells(line) ? cells.data() : nullptr);
    }
    highlight_from(1, -1);
    m_modified = true;
    redraw();
    return 0;
}

// ---- window following

void DaxText::follow_cursor_vertically()
{
    const int rows = m_display ? m_display->rows() : 0;
    // A window of one row has no half to move by: a move would hide the cursor's line.
    const int half = rows / 2;
    if (half <= 0)
        return;
    const int row = m_cursor_line - m_window_top + 1;
    if (row <= 1 && m_window_top > 1)
        window_top(std::max(1, m_window_top - half), false);
    else if (row >= rows && m_window_top < m_line_count)
        window_top(std::min(m_line_count, m_window_top + half), false);
}

void DaxText::follow_cursor_horizontally()
{
    const int columns = m_display ? m_display->columns() : 0;
    const int half = columns / 2; // none in a window of one column
    if (half <= 0)
        return;
    const int column = cursor_screen_column() - m_window_left + 1;
    if (column <= 1 && m_window_left > 1)
        window_left(std::max(1, m_window_left - half), false);
    else if (column >= columns)
        window_left(m_window_left + half, false);
}

void DaxText::save_window_origin()
{
    if (m_origin_saved)
        return;
    m_saved_left = m_window_left;
    m_saved_top = m_window_top;
    m_origin_saved = true;
}

bool DaxText::restore_window_origin()
{
    if (!m_origin_saved)
        return false;
    m_origin_saved = false;
    const int rows = m_display ? m_display->rows() : 0;
    const int columns = m_display ? m_display->columns() : 0;
    const bool inside = m_cursor_line >= m_window_top && m_cursor_line < m_window_top + rows &&
        cursor_screen_column() >= m_window_left && cursor_screen_column() < m_window_left + columns;
    if (inside)
        return false;
    window_left(m_saved_left, false);
    window_top(m_saved_top, false);
    return true;
}
